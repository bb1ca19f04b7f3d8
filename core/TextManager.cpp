/*
 * Keeps loaded text files in a fixed table where a null entry means free. Load fills the first
 * free entry and returns its index; Release and the lookups go through File, which turns an empty
 * or out-of-range index into null.
 */
#include "core/TextManager.h"

#include "core/Factory.h"
#include "core/LocalisedTextFile.h"
#include "core/MemoryPools.h"
#include "platform/Debug.h"

VELKOR_REGISTER_SERVICE(TextManager, CreateOnHeap<TextManager>);

TextManager::~TextManager() {
    for (LocalisedTextFile*& file : slots_) {
        if (file != nullptr) DestroyPooled(static_cast<RootObject*>(file));
        file = nullptr;
    }
}

LocalisedTextFile* TextManager::File(int slot) const {
    return slot >= 0 && slot < kSlotCount ? slots_[slot] : nullptr;
}

int TextManager::Load(const char* path) {
    int slot = 0;
    while (slot < kSlotCount && slots_[slot] != nullptr) ++slot;
    if (slot == kSlotCount) {
        platform::DebugPrintf("TextManager: all %d slots in use, %s not loaded\n", kSlotCount, path ? path : "");
        return -1;
    }
    LocalisedTextFile* file = static_cast<LocalisedTextFile*>(ObjectFactory::Create(ObjectId::LocalisedTextFile));
    if (file == nullptr) return -1;
    // The entry is taken before the file is read, so a failed read must destroy the file and null
    // the entry again.
    slots_[slot] = file;
    if (file->Load(path)) return slot;
    DestroyPooled(static_cast<RootObject*>(file));
    slots_[slot] = nullptr;
    return -1;
}

void TextManager::Release(int slot) {
    LocalisedTextFile* file = File(slot);
    if (file == nullptr) return;
    DestroyPooled(static_cast<RootObject*>(file));
    // The next Load may give this index to another file, so callers must forget it here.
    slots_[slot] = nullptr;
}

const char16_t* TextManager::GetText(int slot, int number) const {
    const LocalisedTextFile* file = File(slot);
    return file ? file->GetText(number) : LocalisedTextFile::EmptyText();
}

int TextManager::GetCount(int slot) const {
    const LocalisedTextFile* file = File(slot);
    return file ? file->GetCount() : 0;
}
