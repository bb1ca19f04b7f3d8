#pragma once
// Text helpers of the memory-unit screens: player names are UTF-16, save folders 8-bit.
#include <cstddef>

#include "frontend/SaveStorageSteps.h"

class SaveStorage;

// Copies src with its terminator into dst, cut to capacity - 1 units.
void CopyWide(char16_t* dst, const char16_t* src, std::size_t capacity);
// 8-bit copy of src into dst (cut to capacity - 1 characters); units of 128 and above become '?'.
void WideToNarrow(char* dst, const char16_t* src, std::size_t capacity);
std::size_t WideLength(const char16_t* text);
// ASCII letters compared without regard to case. 0 equal, 1 a unit differs, -1 one text is a
// proper prefix of the other.
int CompareWideNoCase(const char16_t* a, const char16_t* b);
// The first n units compared exactly, with the same results.
int CompareWideN(const char16_t* a, const char16_t* b, std::size_t n);
// A player name: not empty, only ASCII letters, digits and '_'.
bool IsValidSaveName(const char16_t* name);

// The storage steps of one memory-unit screen and the save they work on.
struct SaveSteps {
    explicit SaveSteps(SaveStorage* storage = nullptr) : storage(storage), reader(storage), writer(storage), deleter(storage) {}

    SaveStorage* storage;
    SaveFileReader reader;
    SaveFileWriter writer;
    SaveFolderDeleter deleter;
    char folder[kStepFolderCapacity] = {};
};

// Folder = 8-bit prefix + name (at most 31 characters): kept as the steps' folder (the writer's
// and the deleter's too) and made the storage's current folder. The name is copied into
// nameBuffer (capacity units with the terminator). The result is SelectFolder's.
bool BuildFolderName(SaveSteps& steps, const char16_t* prefix, const char16_t* name, char16_t* nameBuffer,
                     std::size_t nameCapacity);
