#pragma once
// Stored 32-bit offsets inside a loaded data block, resolved on access.
// A loader checks its whole block once; the resolvers below still check every address they
// make against the block, so an offset that was never validated gives null (or an empty span)
// instead of a read outside the buffer. Stored records keep their offsets: nothing is rewritten.
#include <cstdint>
#include <span>

// The one value stored data uses for "no index" (also a null pointer-table entry).
inline constexpr uint32_t kNoIndex = 0x7FFFFFF8u;

// The bytes of one loaded block.
class BlockRange {
public:
    BlockRange() = default;
    BlockRange(void* base, uint32_t size) : base_(static_cast<uint8_t*>(base)), size_(size) {}

    uint8_t* Base() const { return base_; }
    uint32_t Size() const { return size_; }
    bool IsEmpty() const { return base_ == nullptr; }

    // Byte position of p inside the block, or -1 when p lies outside it.
    int64_t PositionOf(const void* p) const {
        auto at = reinterpret_cast<uintptr_t>(p);
        auto base = reinterpret_cast<uintptr_t>(base_);
        if (base_ == nullptr || at < base || at - base >= size_) return -1;
        return static_cast<int64_t>(at - base);
    }

    // origin + offset, when count objects of T fit there inside the block at T's alignment;
    // null otherwise. origin must itself lie inside the block.
    template <class T>
    T* Resolve(const void* origin, int32_t offset, uint32_t count = 1) const {
        int64_t at = PositionOf(origin);
        if (at < 0) return nullptr;
        at += offset;
        uint64_t bytes = static_cast<uint64_t>(count) * sizeof(T);
        if (at < 0 || static_cast<uint64_t>(at) + bytes > size_) return nullptr;
        if ((reinterpret_cast<uintptr_t>(base_) + static_cast<uintptr_t>(at)) % alignof(T) != 0) return nullptr;
        return reinterpret_cast<T*>(base_ + at);
    }

private:
    uint8_t* base_ = nullptr;
    uint32_t size_ = 0;
};

// A stored int32 byte offset to a T. Which byte it counts from (the field itself or the first
// byte of the record holding it) is part of each record's layout, so the caller names the origin.
template <class T>
struct StoredOffset {
    int32_t value;

    bool IsZero() const { return value == 0; }
    // Target, with 0 meaning absent.
    T* Resolve(const BlockRange& block, const void* origin, uint32_t count = 1) const {
        return value == 0 ? nullptr : block.Resolve<T>(origin, value, count);
    }
    // Target, with 0 resolving to the origin itself (for offsets the format never leaves absent).
    T* ResolveAlways(const BlockRange& block, const void* origin, uint32_t count = 1) const {
        return block.Resolve<T>(origin, value, count);
    }
};

// A stored (count, offset) pair; the offset counts from the pair's first byte. A count of 0 is
// an empty array whatever the offset holds. Must be read where it lies in the block.
template <class T>
struct StoredArray {
    uint32_t count;
    int32_t offset;

    std::span<T> Resolve(const BlockRange& block) const {
        if (count == 0) return {};
        T* first = block.Resolve<T>(this, offset, count);
        return first ? std::span<T>(first, count) : std::span<T>();
    }
};

// One entry of a stored pointer table: a field offset counted from the entry itself; 0 and
// kNoIndex are null. The answer is the target's first byte, inside the block, or null.
inline const uint8_t* ResolvePointerEntry(const BlockRange& block, const uint32_t* entry) {
    uint32_t value = *entry;
    if (value == 0 || value == kNoIndex) return nullptr;
    return block.Resolve<const uint8_t>(entry, static_cast<int32_t>(value));
}

// The record of array that p points at, or null when p is not the first byte of one of them.
template <class T>
T* RecordAt(std::span<T> array, const void* p) {
    if (p == nullptr || array.empty()) return nullptr;
    auto at = reinterpret_cast<uintptr_t>(p);
    auto first = reinterpret_cast<uintptr_t>(array.data());
    if (at < first) return nullptr;
    uintptr_t delta = at - first;
    if (delta % sizeof(T) != 0 || delta / sizeof(T) >= array.size()) return nullptr;
    return &array[delta / sizeof(T)];
}

// Position of record in array, or kNoIndex when it is not one of its records.
template <class T>
uint32_t IndexIn(std::span<T> array, const void* record) {
    T* found = RecordAt(array, record);
    return found ? static_cast<uint32_t>(found - array.data()) : kNoIndex;
}
