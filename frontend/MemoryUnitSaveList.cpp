#include "frontend/MemoryUnitSaveList.h"

#include <cstring>

#include "core/SaveStorage.h"
#include "frontend/SaveText.h"

SaveListEntry SaveList::entries_[SaveList::kCapacity] = {};

namespace {

// The folder's 8-bit name widened unit by unit, as the storage reports it.
void SaveListWiden(const char* narrow, char16_t* wide, std::size_t capacity) {
    std::size_t i = 0;
    for (; narrow[i] && i + 1 < capacity; ++i) wide[i] = char16_t(static_cast<unsigned char>(narrow[i]));
    wide[i] = 0;
}

// True when the folder name is a listed save of prefix; its player's name in name. The prefix
// is compared in the 8-bit form BuildFolderName gives it, so the listed save is the folder that
// prefix and name build again.
bool SaveListAccepts(const SaveDirEntry& record, const char16_t* prefix, char16_t* name) {
    const std::size_t length = strnlen(record.name, sizeof record.name);
    if (length == 0 || length > std::size_t(kMaxSaveNameLength)) return false;
    char narrowPrefix[kMaxSaveNameLength + 2];
    WideToNarrow(narrowPrefix, prefix, sizeof narrowPrefix);
    const std::size_t prefixLength = std::strlen(narrowPrefix);
    if (WideLength(prefix) != prefixLength || std::strncmp(record.name, narrowPrefix, prefixLength) != 0) return false;
    SaveListWiden(record.name + prefixLength, name, 32);
    return IsValidSaveName(name);
}

}  // namespace

int SaveList::Enumerate(SaveStorage& storage, const char16_t* prefix) {
    static const char16_t kNoPrefix[] = {0};
    if (!prefix) prefix = kNoPrefix;
    int count = 0;
    SaveDirEntry record{};
    int handle = storage.FindFirstSave(&record);
    for (bool more = handle != -1; more && count < kCapacity; more = storage.FindNextSave(handle, &record)) {
        SaveListEntry& entry = entries_[count];
        if (!SaveListAccepts(record, prefix, entry.name)) continue;
        std::memcpy(entry.folder, record.name, std::strlen(record.name) + 1);
        ++count;
    }
    if (handle != -1) storage.FindClose(handle);
    return count;
}

int SaveList::Find(const char16_t* name, int count) {
    for (int i = 0; i < count && i < kCapacity; ++i)
        if (CompareWideNoCase(entries_[i].name, name) == 0) return i;
    return -1;
}
