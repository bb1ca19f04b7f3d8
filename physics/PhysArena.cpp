/*
 * Hands out one caller-supplied block front to back: Init writes the header into the block's own
 * first bytes, and Alloc only moves the cursor forward.
 */
#include "physics/PhysArena.h"

#include <cstring>

PhysArena* PhysArena::Init(void* block, uint32_t size) {
    PhysArena* arena = static_cast<PhysArena*>(block);
    arena->base = sizeof(PhysArena);
    arena->cursor = sizeof(PhysArena);
    arena->end = size;
    arena->usableSize = size - static_cast<uint32_t>(sizeof(PhysArena));
    std::memset(arena->Block() + arena->base, 0, arena->usableSize);
    return arena;
}

void* PhysArena::Alloc(PhysArena* arena, uint32_t n) {
    // Added in 64 bits, so a huge n cannot wrap round and pass the check.
    const uint64_t next = uint64_t{arena->cursor} + n;
    if (next > arena->end) return nullptr;
    void* p = arena->Block() + arena->cursor;
    arena->cursor = RoundUp(next);
    return p;
}

bool PhysArena::Contains(const void* p) const {
    const char* c = static_cast<const char*>(p);
    return c >= Block() + base && c < Block() + end;
}
