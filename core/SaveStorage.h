#pragma once
// SaveStorage (ServiceFactory 35): player profiles and replays on disk, presented as a memory
// unit. Every save is a folder inside "Saves" beside the program; the files inside it are the
// save's contents ("ProfileData", "ReplayData"). Every call completes before it returns.
// The loading state creates it; the save enumeration task and the memory-unit screens call it.
//
// Save and file names come from players and shared saves: only plain names are accepted (see
// IsValidSaveName), and a file is replaced as a whole or not at all. Below the program folder
// nothing is reached through a link: "Saves", a save and its files are walked without
// following one, and only plain files are read.
#include <cstdint>

#include "core/RootObject.h"

// Calendar time of a save entry (8 bytes).
struct SaveTime {
    std::uint8_t unused;
    std::uint8_t second;
    std::uint8_t minute;
    std::uint8_t hour;
    std::uint8_t day;
    std::uint8_t month;  // 1-12
    std::uint16_t year;
};
static_assert(sizeof(SaveTime) == 8);
static_assert(__builtin_offsetof(SaveTime, second) == 1);
static_assert(__builtin_offsetof(SaveTime, month) == 5);
static_assert(__builtin_offsetof(SaveTime, year) == 6);

// One entry of a save listing (380 bytes; the front end keeps and compares whole records).
struct SaveDirEntry {
    char name[260];
    char nameCopy[32];           // at most 31 characters
    std::uint16_t wideName[32];  // each byte of the name widened, at most 31 units
    std::uint32_t size;          // low 32 bits of the file size
    std::uint32_t attributes;    // platform::kAttribute* bits
    SaveTime created;
    SaveTime modified;
};
static_assert(sizeof(SaveDirEntry) == 380);
static_assert(__builtin_offsetof(SaveDirEntry, nameCopy) == 260);
static_assert(__builtin_offsetof(SaveDirEntry, wideName) == 292);
static_assert(__builtin_offsetof(SaveDirEntry, size) == 356);
static_assert(__builtin_offsetof(SaveDirEntry, attributes) == 360);
static_assert(__builtin_offsetof(SaveDirEntry, created) == 364);
static_assert(__builtin_offsetof(SaveDirEntry, modified) == 372);

// A save folder or save file name: 1 to kMaxSaveNameLength printable ASCII characters, none
// of \ / :, not ".", and no "..". Such a name cannot leave its folder.
constexpr int kMaxSaveNameLength = 31;
bool IsValidSaveName(const char* name);

class SaveStorage : public RootObject {
public:
    static constexpr std::int32_t kErrorNone = 0;
    static constexpr std::int32_t kErrorFailed = 21;
    static constexpr std::int32_t kBlockSize = 1024;
    static constexpr std::int32_t kFreeBlocks = 50001;
    static constexpr int kFolderCapacity = 260;

    SaveStorage();
    ~SaveStorage() override;

    // Takes the program folder from PlatformInfo (false without it). The unit number is unused.
    virtual bool Init(int unit = 1);
    virtual void Shutdown();
    virtual void Update();
    // Current folder = program folder + "Saves\" + name. A name that is not a valid save name
    // (or does not fit) is refused: false, error 21, and no folder is current.
    virtual bool SelectFolder(const char* name);
    virtual void SelectUnit(int unit);
    virtual bool IsBusy() const;
    virtual bool IsComplete() const;
    virtual bool IsUnitPresent() const;
    virtual bool IsUnitChanged() const;
    virtual void Refresh();
    virtual float GetProgress() const;
    virtual std::int32_t BlockSize() const;
    virtual std::int32_t FreeBlocks() const;
    virtual bool IsOk() const;
    virtual std::int32_t LastError() const;
    virtual std::int32_t RoundToBlocks(std::int32_t n) const;
    // Files of the current save (folders skipped). -1 when there is none or no folder is current.
    virtual int FindFirstFile(SaveDirEntry* record);
    // At the end the search is closed and the handle set to -1.
    virtual bool FindNextFile(int& handle, SaveDirEntry* record);
    // Closes a search that is still open and sets the handle to -1.
    virtual void FindClose(int& handle);
    // Save folders inside "Saves" (files skipped).
    virtual int FindFirstSave(SaveDirEntry* record);
    virtual bool FindNextSave(int& handle, SaveDirEntry* record);
    // True when exactly n bytes were read from the start of the file (a longer file gives its
    // first n bytes; a shorter one fails).
    virtual bool ReadFile(const char* fileName, void* buffer, std::uint32_t n);
    // Creates "Saves" and the current folder when missing, then replaces the file with the n
    // bytes: written to a temporary file beside it, flushed, then moved over it.
    virtual bool WriteFile(const char* fileName, const void* buffer, std::uint32_t n);
    // Not supported here: error 21, false.
    virtual bool CopyFile(const char* source, const char* target);
    // Deletes the files of the save, then its folder; error 21 when the folder stays.
    virtual bool DeleteFolder(const char* saveName);
    // Not supported here: error 21, false.
    virtual bool FormatUnit();
    virtual bool IsUnitFormatted() const;

    const char* CurrentFolder() const { return currentFolder_; }
    bool IsInitialised() const { return initialised_ != 0; }

private:
    bool Succeed();
    bool Fail();
    // "Saves\" + save + "\" + file name into out, relative to the program folder; false when
    // no save is current, or the name is refused or too long.
    bool FilePath(const char* fileName, char* out, int capacity);
    const char* Root() const { return programFolder_ ? programFolder_ : ""; }
    // The folder inside the program folder ("Saves" or "Saves\" + save).
    int FindFirst(const char* inside, bool folders, SaveDirEntry* record);
    bool FindNext(int& handle, bool folders, SaveDirEntry* record);

    std::uint8_t initialised_ = 0;
    const char* programFolder_ = nullptr;
    char currentFolder_[kFolderCapacity] = {};
    char currentSave_[kFolderCapacity] = {};  // "Saves\" + the selected save's name
    std::int32_t lastError_ = kErrorNone;
};
