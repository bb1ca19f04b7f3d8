#pragma once
// Checked access to loaded blocks. Stored records keep their 32-bit offsets (a 64-bit pointer
// does not fit in them); a loader validates the whole block once through a BlockView and
// resolves each offset on access through the same view, so no stored offset is ever followed
// without a bounds and alignment check.
#include <cstddef>
#include <cstdint>
#include <cstring>

// A 32-bit offset stored in a record, relative to the start of the block that holds it.
template <class T>
struct Offset32 {
    uint32_t value;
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
// against it; an empty view answers every question with "no".
class BlockView {
public:
    BlockView() = default;
    BlockView(const void* data, std::size_t size)
        : data_(static_cast<const uint8_t*>(data)), size_(data ? size : 0) {}

    const uint8_t* Data() const { return data_; }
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
    const T* At(uint64_t offset, uint64_t count = 1) const {
        return CanRead<T>(offset, count) ? reinterpret_cast<const T*>(data_ + offset) : nullptr;
    }
    template <class T>
    const T* Resolve(Offset32<T> offset, uint64_t count = 1) const {
        return At<T>(offset.value, count);
    }
    // Copies one value out (no alignment needed); false when it does not fit.
    template <class T>
    bool Read(uint64_t offset, T* out) const {
        if (!Contains(offset, sizeof(T))) return false;
        std::memcpy(out, data_ + offset, sizeof(T));
        return true;
    }
    // The sub-range [offset, offset + bytes), or an empty view when it does not fit.
    BlockView Sub(uint64_t offset, uint64_t bytes) const {
        return Contains(offset, bytes) ? BlockView(data_ + offset, static_cast<std::size_t>(bytes))
                                       : BlockView();
    }

private:
    const uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};
