/*
 * Converts, compares and checks UTF-16 player names and turns them into 8-bit save folder names.
 * Both public comparisons share one loop and differ only in their length limit and unit test.
 * BuildFolderName joins prefix and name and hands the result to the deleter and the writer, whose
 * SetFolder also selects it on the storage.
 */
#include "frontend/SaveText.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/SaveStorage.h"

namespace {

char16_t FoldAscii(char16_t unit) { return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit - u'A' + u'a') : unit; }

template <class Same>
int Compare(const char16_t* a, const char16_t* b, std::size_t n, Same same) {
    for (std::size_t i = 0; i < n; ++i) {
        // Must come before the unit test, or a prefix would count as a difference: "ab" against
        // "abc" gives -1, "abd" against "abc" gives 1. The sign is no sort order.
        if (a[i] == 0 || b[i] == 0) return a[i] == b[i] ? 0 : -1;
        if (!same(a[i], b[i])) return 1;
    }
    return 0;
}

}  // namespace

void CopyWide(char16_t* dst, const char16_t* src, std::size_t capacity) {
    if (capacity == 0) return;
    std::size_t i = 0;
    for (; i + 1 < capacity && src[i] != 0; ++i) dst[i] = src[i];
    dst[i] = 0;
}

void WideToNarrow(char* dst, const char16_t* src, std::size_t capacity) {
    if (capacity == 0) return;
    std::size_t i = 0;
    // A character stored as a surrogate pair becomes two question marks.
    for (; i + 1 < capacity && src[i] != 0; ++i) dst[i] = src[i] < 128 ? static_cast<char>(src[i]) : '?';
    dst[i] = 0;
}

std::size_t WideLength(const char16_t* text) {
    std::size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

int CompareWideNoCase(const char16_t* a, const char16_t* b) {
    // The largest size_t lifts the length limit, so both texts must be terminated.
    return Compare(a, b, static_cast<std::size_t>(-1), [](char16_t x, char16_t y) { return FoldAscii(x) == FoldAscii(y); });
}

int CompareWideN(const char16_t* a, const char16_t* b, std::size_t n) {
    return Compare(a, b, n, [](char16_t x, char16_t y) { return x == y; });
}

bool IsValidSaveName(const char16_t* name) {
    if (name == nullptr || name[0] == 0) return false;
    for (; *name != 0; ++name) {
        // The C library's test is only defined for 8-bit values; no wider unit is a letter here.
        const bool alnum = *name < 128 && std::isalnum(static_cast<unsigned char>(*name));
        if (!alnum && *name != u'_') return false;
    }
    return true;
}

bool BuildFolderName(SaveSteps& steps, const char16_t* prefix, const char16_t* name, char16_t* nameBuffer,
                     std::size_t nameCapacity) {
    char narrowPrefix[kStepFolderCapacity];
    char narrowName[kStepFolderCapacity];
    WideToNarrow(narrowPrefix, prefix, sizeof narrowPrefix);
    WideToNarrow(narrowName, name, sizeof narrowName);
    // Two parts of at most 31 characters and a NUL fit in 64 bytes. The cut comes afterwards: a
    // prefix of 10 and a name of 25 lose the last 4 characters of the name.
    char joined[2 * kStepFolderCapacity];
    std::snprintf(joined, sizeof joined, "%s%s", narrowPrefix, narrowName);
    const std::size_t length = strnlen(joined, sizeof steps.folder - 1);
    std::memcpy(steps.folder, joined, length);
    steps.folder[length] = 0;
    steps.deleter.SetFolder(steps.folder);
    CopyWide(nameBuffer, name, nameCapacity);
    // SetFolder selects on the writer's own storage, so it must be given the current one first.
    steps.writer.SetStorage(steps.storage);
    return steps.writer.SetFolder(steps.folder);
}
