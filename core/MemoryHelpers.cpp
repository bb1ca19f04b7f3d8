/*
 * Clears words with a plain loop and passes 64-byte-aligned blocks straight through to the
 * platform allocator.
 */
#include "core/MemoryHelpers.h"

#include "platform/Memory.h"

void ZeroWords(uint32_t* buffer, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        buffer[i] = 0;
    }
}

void* AlignedAlloc64(std::size_t n) { return platform::AlignedAlloc(n, 64); }

void AlignedFree64(void* block) { platform::AlignedFree(block); }
