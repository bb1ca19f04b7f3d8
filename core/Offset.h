#pragma once
// Checked access to loaded blocks. Stored records keep their 32-bit offsets (a 64-bit pointer
// does not fit in them); a loader validates the whole block once through a BlockView and
// resolves each offset on access through the same view, so no stored offset is ever followed
// without a bounds and alignment check. Blocks whose records the game also writes at run time
// (signal state in the road network) are viewed through a WritableBlockView.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// A 32-bit byte offset stored in a record. Where it counts from (the block's first byte, the
// record that holds it, the field itself) is part of each layout, so the resolver is told.
template <class T>
struct Offset32 {
    int32_t value;

    bool IsZero() const { return value == 0; }
    // The target counted from origin, 0 meaning absent; null when absent or when count records
    // of T do not fit there inside the block at T's alignment. View is a BlockView or a
    // WritableBlockView; the answer is writable only through the latter.
    template <class View>
    auto Resolve(const View& block, const void* origin, uint64_t count = 1) const {
        return value == 0 ? nullptr : block.template ResolveFrom<T>(origin, value, count);
    }
    // The same for offsets a layout never leaves absent: 0 resolves to origin itself.
    template <class View>
    auto ResolveAlways(const View& block, const void* origin, uint64_t count = 1) const {
        return block.template ResolveFrom<T>(origin, value, count);
    }
    // The target counted from origin with no check, for blocks kept in place after their loader
    // has resolved every such offset through a view once (no size is at hand at run time).
    T* Trusted(void* origin) const { return reinterpret_cast<T*>(static_cast<uint8_t*>(origin) + value); }
    const T* Trusted(const void* origin) const {
        return reinterpret_cast<const T*>(static_cast<const uint8_t*>(origin) + value);
    }
};
static_assert(sizeof(Offset32<int>) == 4);

// Unaligned little-endian loads and stores (the build targets little-endian x86-64 only).
inline uint16_t LoadU16(const void* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline uint32_t LoadU32(const void* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void StoreU16(void* p, uint16_t v) { std::memcpy(p, &v, sizeof v); }
inline void StoreU32(void* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

// Rounds up to a multiple of a power of two, in 64 bits so stored sizes cannot wrap.
constexpr uint64_t RoundUpPow2(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}

// A byte range that a loader has in hand (a chunk, a file image). Every access is checked
// against it; an empty view answers every question with "no". Byte is const uint8_t for a
// read-only view (BlockView) and uint8_t for a writable one (WritableBlockView), which converts
// to the read-only view.
template <class Byte>
class BasicBlockView {
    static_assert(std::is_same_v<std::remove_const_t<Byte>, uint8_t>);
    static constexpr bool kReadOnly = std::is_const_v<Byte>;

public:
    // T as this view hands it out: const in a read-only view.
    template <class T>
    using Access = std::conditional_t<kReadOnly, const T, T>;

    BasicBlockView() = default;
    BasicBlockView(Access<void>* data, std::size_t size)
        : data_(static_cast<Byte*>(data)), size_(data ? size : 0) {}
    operator BasicBlockView<const uint8_t>() const
        requires(!kReadOnly)
    {
        return BasicBlockView<const uint8_t>(data_, size_);
    }

    Byte* Data() const { return data_; }
    std::size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }

    // True when [offset, offset + bytes) lies inside the block.
    bool Contains(uint64_t offset, uint64_t bytes) const {
        return offset <= size_ && bytes <= size_ - offset;
    }
    // True when count records of T start at offset, inside the block and aligned for T.
    template <class T>
    bool CanRead(uint64_t offset, uint64_t count = 1) const {
        if (count > (UINT64_MAX / sizeof(T))) return false;
        if (!Contains(offset, count * sizeof(T))) return false;
        return (reinterpret_cast<uintptr_t>(data_ + offset) % alignof(T)) == 0;
    }
    // The records at offset, or null when they do not fit or are misaligned.
    template <class T>
    Access<T>* At(uint64_t offset, uint64_t count = 1) const {
        return CanRead<T>(offset, count) ? reinterpret_cast<Access<T>*>(data_ + offset) : nullptr;
    }
    // Byte position of p inside the block, or -1 when p lies outside it.
    int64_t PositionOf(const void* p) const {
        auto at = reinterpret_cast<uintptr_t>(p);
        auto base = reinterpret_cast<uintptr_t>(data_);
        if (data_ == nullptr || at < base || at - base >= size_) return -1;
        return static_cast<int64_t>(at - base);
    }
    // The records origin + offset, as At; origin must itself lie inside the block.
    template <class T>
    Access<T>* ResolveFrom(const void* origin, int64_t offset, uint64_t count = 1) const {
        int64_t at = PositionOf(origin);
        if (at < 0 || offset < -at) return nullptr;
        return At<T>(static_cast<uint64_t>(at + offset), count);
    }
    // Copies one value out (no alignment needed); false when it does not fit.
    template <class T>
    bool Read(uint64_t offset, T* out) const {
        if (!Contains(offset, sizeof(T))) return false;
        std::memcpy(out, data_ + offset, sizeof(T));
        return true;
    }
    // The sub-range [offset, offset + bytes), or an empty view when it does not fit.
    BasicBlockView Sub(uint64_t offset, uint64_t bytes) const {
        return Contains(offset, bytes) ? BasicBlockView(data_ + offset, static_cast<std::size_t>(bytes))
                                       : BasicBlockView();
    }

private:
    Byte* data_ = nullptr;
    std::size_t size_ = 0;
};

using BlockView = BasicBlockView<const uint8_t>;
using WritableBlockView = BasicBlockView<uint8_t>;
