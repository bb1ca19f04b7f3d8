#include "platform/Memory.h"

#include <cstdlib>

namespace platform {

void* AlignedAlloc(std::size_t size, std::size_t alignment) {
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    if (rounded == 0) rounded = alignment;
    return std::aligned_alloc(alignment, rounded);
}

void AlignedFree(void* block) { std::free(block); }

}  // namespace platform
