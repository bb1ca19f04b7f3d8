/*
 * Hands out aligned blocks from the C library's allocator and lets a caller make the next few
 * allocations return null.
 */
#include "platform/Memory.h"

#include <cstdlib>

namespace platform {

namespace {
int g_failingAllocs = 0;
}  // namespace

void* AlignedAlloc(std::size_t size, std::size_t alignment) {
    if (g_failingAllocs > 0) {
        --g_failingAllocs;
        return nullptr;
    }
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    // Rounds up to a multiple of alignment, as aligned_alloc expects: 20 at 16 gives 32.
    std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    if (rounded == 0) rounded = alignment;
    return std::aligned_alloc(alignment, rounded);
}

void AlignedFree(void* block) { std::free(block); }

namespace headless {
void FailAlignedAllocs(int count) { g_failingAllocs = count > 0 ? count : 0; }
}  // namespace headless

}  // namespace platform
