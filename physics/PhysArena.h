#pragma once
// The one block of memory a physics world lives in. The first 16 bytes are this header; the
// rest is handed out front to back in 16-byte steps and never given back. The header keeps
// offsets from the block start so it stays 16 bytes on every platform.
#include <cstdint>

struct PhysArena {
    uint32_t base;        // offset of the usable area (16)
    uint32_t cursor;      // offset of the next free byte, a multiple of 16
    uint32_t end;         // block size
    uint32_t usableSize;  // block size - 16

    static constexpr uint32_t kAlign = 16;
    static constexpr uint32_t RoundUp(uint64_t n) {
        return static_cast<uint32_t>((n + kAlign - 1) & ~uint64_t{kAlign - 1});
    }

    // Sets the header up over a block of size bytes and zeroes the usable area.
    static PhysArena* Init(void* block, uint32_t size);
    // n bytes at the cursor, or null (cursor unchanged) when they do not fit. The cursor then
    // moves past them, rounded up to the next multiple of 16.
    static void* Alloc(PhysArena* arena, uint32_t n);
    // count records of T, or null once anything has failed to fit (*ok then turns false), so
    // a run of allocations needs one check at its end.
    template <class T>
    static T* Take(PhysArena* arena, uint64_t count, bool* ok) {
        void* p = *ok ? Alloc(arena, static_cast<uint32_t>(sizeof(T) * count)) : nullptr;
        if (p == nullptr) *ok = false;
        return static_cast<T*>(p);
    }
    // The arena bytes Take uses for count records of T.
    template <class T>
    static constexpr uint32_t SizeOf(uint64_t count) {
        return RoundUp(sizeof(T) * count);
    }
    // Start of the block (the header itself).
    char* Block() { return reinterpret_cast<char*>(this); }
    const char* Block() const { return reinterpret_cast<const char*>(this); }
    // Bytes still free.
    uint32_t Remaining() const { return cursor <= end ? end - cursor : 0; }
    // True when p points into the usable area.
    bool Contains(const void* p) const;
};
static_assert(sizeof(PhysArena) == 16);
