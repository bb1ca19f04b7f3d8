#pragma once
// TextManager (ServiceFactory 8): keeps up to 16 localised text files loaded and hands out a
// slot per file; texts are fetched by (slot, entry number). The loading state creates it;
// the mission loader, HUD, GUI pages, subtitles and menus load and release their files.
#include <cstdint>

#include "core/RootObject.h"

class LocalisedTextFile;

class TextManager : public RootObject {
public:
    static constexpr int kSlotCount = 16;

    TextManager() = default;
    // Destroys every loaded file (pool-aware).
    ~TextManager() override;

    // Loads the file into the first empty slot: the slot, or -1 when none is free or the
    // file cannot be loaded. Its texts are there once the TaskList has finished the read.
    virtual int Load(const char* path);
    // Destroys the slot's file; an empty or unknown slot stays as it is.
    virtual void Release(int slot);
    // The slot's entry text; the empty text for an empty or unknown slot.
    virtual const char16_t* GetText(int slot, int number) const;
    // The slot's entry count; 0 for an empty or unknown slot.
    virtual int GetCount(int slot) const;

private:
    LocalisedTextFile* File(int slot) const;

    LocalisedTextFile* slots_[kSlotCount] = {};
};
