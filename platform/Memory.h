#pragma once
// Aligned block allocation for pools and arenas.
#include <cstddef>

namespace platform {

// Returns null when the allocation fails; alignment must be a power of two.
void* AlignedAlloc(std::size_t size, std::size_t alignment);
void AlignedFree(void* block);

namespace headless {
// The next count calls of AlignedAlloc fail (answer null); 0 ends a pending script.
void FailAlignedAllocs(int count);
}  // namespace headless

}  // namespace platform
