#pragma once
// Checked 32-bit offsets inside loaded blocks. Stored records keep their offsets; a loader checks
// every range once with InBlock before anything is read, and afterwards resolves offsets with At.
#include <cstdint>
#include <type_traits>

struct PhysOffset {
    // True when count records of stride bytes starting at byte 'at' lie inside a block of
    // blockSize bytes and 'at' is a multiple of align. Wide arithmetic: no wrap-around.
    static bool InBlock(int64_t at, uint64_t count, uint64_t stride, uint64_t blockSize, uint32_t align) {
        if (at < 0 || static_cast<uint64_t>(at) > blockSize) return false;
        if (align > 1 && static_cast<uint64_t>(at) % align != 0) return false;
        if (stride != 0 && count > (blockSize - static_cast<uint64_t>(at)) / stride) return false;
        return true;
    }
    // base + offset as a T*; only for ranges that InBlock has accepted.
    template <class T, class B>
    static T* At(B* base, int64_t offset) {
        using Byte = std::conditional_t<std::is_const_v<B>, const char, char>;
        return reinterpret_cast<T*>(reinterpret_cast<Byte*>(base) + offset);
    }
};
