#pragma once
// The list of saves shown by the memory-unit screens: the save folders whose name is the
// screen's prefix followed by a player's name. One table shared by every screen; the screens
// keep their own count and page offset and refill it on every pass through their listing.
#include <cstdint>

class SaveStorage;

struct SaveListEntry {
    // The folder's name (at most 31 characters and the NUL).
    char folder[32];
    // The folder's name without the prefix (at most 31 units and the terminator).
    char16_t name[32];
};

class SaveList {
public:
    static constexpr int kCapacity = 100;

    // Walks the save folders and lists, in the storage's order, those whose name is prefix
    // followed by a valid player name, stopping after kCapacity. A folder is listed only when
    // its whole name fits the entry and the name built from prefix and player's name
    // (BuildFolderName) is that folder again, so a listed save is the one acted on. Returns
    // the count.
    static int Enumerate(SaveStorage& storage, const char16_t* prefix);

    static const SaveListEntry& At(int index) { return entries_[index]; }
    // True when index is a listed entry of a list of count.
    static bool Has(int index, int count) { return index >= 0 && index < count && count <= kCapacity; }
    // The first of the count entries whose player's name equals name, letters compared
    // without regard to case; -1 when none.
    static int Find(const char16_t* name, int count);

private:
    static SaveListEntry entries_[kCapacity];
};
