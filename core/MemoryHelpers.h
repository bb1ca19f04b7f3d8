#pragma once
// Small memory helpers shared by the loaders and managers.
#include <cstddef>
#include <cstdint>

// Sets n 32-bit words to 0; nothing when n is 0.
void ZeroWords(uint32_t* buffer, std::size_t n);

// n bytes aligned to 64, or null when the allocation fails; release with AlignedFree64.
void* AlignedAlloc64(std::size_t n);
void AlignedFree64(void* block);

struct PointerVector {
    // Removes the first element of the pointer array [begin, end) equal to value: the later
    // elements move down by one and the last becomes null. The element at the same position
    // of the parallel array (when given) is removed the same way; its last element keeps its
    // old value. A value that is not present changes nothing and answers false.
    template <class T, class P>
    static bool EraseValue(T* value, T** begin, T** end, P* parallel) {
        T** found = begin;
        while (found != end && *found != value) {
            ++found;
        }
        if (found == end) {
            return false;
        }
        const std::ptrdiff_t index = found - begin;
        const std::ptrdiff_t count = end - begin;
        for (std::ptrdiff_t i = index; i + 1 < count; ++i) {
            begin[i] = begin[i + 1];
            if (parallel != nullptr) {
                parallel[i] = parallel[i + 1];
            }
        }
        begin[count - 1] = nullptr;
        return true;
    }
};
