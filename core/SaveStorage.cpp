/*
 * Keeps saves as folders of plain files below the program folder. Init supplies the root path,
 * then SelectFolder fixes the save that file listing, reading and writing use. The selection is
 * held in two forms that change together: currentFolder_ is the full path and tells whether a save
 * is selected, while currentSave_ is relative and goes to the platform calls beside the root.
 * Names pass IsValidSaveName before they become part of a path. A search hands out an open handle,
 * which the caller runs to its end or closes.
 */
#include "core/SaveStorage.h"

#include <cstdio>
#include <cstring>

#include "core/Factory.h"
#include "core/PlatformInfo.h"
#include "platform/Debug.h"
#include "platform/File.h"

VELKOR_REGISTER_SERVICE(SaveStorage, CreateOnHeap<SaveStorage>);

namespace {

// Suffix of the file a save is written to before it replaces the real one.
constexpr const char* kTemporarySuffix = ".tmp";

SaveTime ToSaveTime(const platform::FileTime& time) {
    // Starting from zero keeps the unused byte 0, so records of the same entry compare equal byte
    // for byte.
    SaveTime result{};
    result.second = time.second;
    result.minute = time.minute;
    result.hour = time.hour;
    result.day = time.day;
    result.month = time.month;
    result.year = time.year;
    return result;
}

void FillRecord(const platform::FolderEntry& entry, SaveDirEntry* record) {
    // Clearing the record supplies the terminators and zeroes the tails behind the names. The full
    // name fits because Wanted has already turned away names of 260 characters or more.
    std::memset(record, 0, sizeof *record);
    std::size_t length = strnlen(entry.name, sizeof entry.name - 1);
    std::memcpy(record->name, entry.name, length);
    // The short copies keep 31 characters and their terminator; longer names are cut.
    std::size_t shortLength = length < sizeof record->nameCopy - 1 ? length : sizeof record->nameCopy - 1;
    std::memcpy(record->nameCopy, entry.name, shortLength);
    // The cast stops a signed char from sign-extending: byte 0xE9 becomes 0x00E9, not 0xFFE9.
    for (std::size_t i = 0; i < shortLength; ++i) record->wideName[i] = static_cast<unsigned char>(entry.name[i]);
    record->size = static_cast<std::uint32_t>(entry.size);
    record->attributes = entry.attributes;
    record->created = ToSaveTime(entry.created);
    record->modified = ToSaveTime(entry.modified);
}

// Chooses either folders or everything else. A name too long for the record is skipped, not cut,
// since a cut name would no longer lead to the entry.
bool Wanted(const platform::FolderEntry& entry, bool folders) {
    bool isFolder = (entry.attributes & platform::kAttributeFolder) != 0;
    return isFolder == folders && std::strlen(entry.name) < sizeof SaveDirEntry{}.name;
}

}  // namespace

bool IsValidSaveName(const char* name) {
    if (!name || !name[0]) return false;
    std::size_t length = std::strlen(name);
    if (length > static_cast<std::size_t>(kMaxSaveNameLength)) return false;
    for (std::size_t i = 0; i < length; ++i) {
        char c = name[i];
        // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it
        // is unsigned they fail the second. A space passes.
        if (c < 0x20 || c > 0x7e || c == '\\' || c == '/' || c == ':') return false;
    }
    // "." would name the save area itself, ".." anything above it.
    return std::strcmp(name, ".") != 0 && std::strstr(name, "..") == nullptr;
}

SaveStorage::SaveStorage() = default;
SaveStorage::~SaveStorage() = default;

bool SaveStorage::Init(int) {
    // PlatformInfo must already be in the service table. Only the pointer to its folder string is
    // kept, so that string has to stay alive while this object uses it.
    const PlatformInfo* info = ServiceTable::Get<PlatformInfo>(ServiceId::PlatformInfo);
    if (!info) {
        platform::DebugOutput("SaveStorage::Init: no PlatformInfo\n");
        return false;
    }
    programFolder_ = info->GetProgramFolder();
    initialised_ = 1;
    return true;
}

void SaveStorage::Shutdown() { initialised_ = 0; }
void SaveStorage::Update() {}

bool SaveStorage::SelectFolder(const char* name) {
    // Both paths are emptied first, so that a refused name leaves no save selected instead of the
    // previous one.
    currentFolder_[0] = 0;
    currentSave_[0] = 0;
    if (!IsValidSaveName(name)) {
        platform::DebugPrintf("SaveStorage: save name \"%s\" refused\n", name ? name : "");
        return Fail();
    }
    // The root has to end with its own separator: "D:\game\" and "Slot1" give
    // "D:\game\Saves\Slot1". snprintf answers the length it wanted, so 260 or more means the path
    // was cut.
    int n = std::snprintf(currentFolder_, sizeof currentFolder_, "%sSaves\\%s", Root(), name);
    if (n < 0 || n >= static_cast<int>(sizeof currentFolder_)) {
        currentFolder_[0] = 0;
        return Fail();
    }
    // Needs no length check: 6 characters and a name of at most 31 fit. The folder is not looked
    // for or created here.
    std::snprintf(currentSave_, sizeof currentSave_, "Saves\\%s", name);
    return true;
}

void SaveStorage::SelectUnit(int) {}
bool SaveStorage::IsBusy() const { return false; }
bool SaveStorage::IsComplete() const { return true; }
bool SaveStorage::IsUnitPresent() const { return true; }
bool SaveStorage::IsUnitChanged() const { return false; }
void SaveStorage::Refresh() {}
float SaveStorage::GetProgress() const { return 0.0f; }
std::int32_t SaveStorage::BlockSize() const { return kBlockSize; }
// A fixed figure, not measured on the disk.
std::int32_t SaveStorage::FreeBlocks() const { return kFreeBlocks; }
bool SaveStorage::IsOk() const { return lastError_ == kErrorNone; }
std::int32_t SaveStorage::LastError() const { return lastError_; }

// Rounds up to whole blocks: 1500 gives (1500 + 1023) / 1024 = 2 blocks, so 2048; 1024 stays 1024
// and 0 stays 0.
std::int32_t SaveStorage::RoundToBlocks(std::int32_t n) const {
    std::int64_t blocks = (static_cast<std::int64_t>(n) + kBlockSize - 1) / kBlockSize;
    return static_cast<std::int32_t>(blocks * kBlockSize);
}

bool SaveStorage::Succeed() {
    lastError_ = kErrorNone;
    return true;
}

bool SaveStorage::Fail() {
    lastError_ = kErrorFailed;
    return false;
}

// Any answer other than -1 is an open search that the caller must finish or close. With -1 nothing
// matched and the record is untouched.
int SaveStorage::FindFirst(const char* inside, bool folders, SaveDirEntry* record) {
    platform::FolderEntry entry;
    int handle = platform::FindFirstBeneath(Root(), inside, &entry);
    if (handle == platform::kInvalidFind) return -1;
    do {
        if (Wanted(entry, folders)) {
            FillRecord(entry, record);
            return handle;
        }
    } while (platform::FindNext(handle, &entry));
    platform::FindClose(handle);
    return -1;
}

bool SaveStorage::FindNext(int& handle, bool folders, SaveDirEntry* record) {
    if (handle < 0) return false;
    platform::FolderEntry entry;
    while (platform::FindNext(handle, &entry)) {
        if (Wanted(entry, folders)) {
            FillRecord(entry, record);
            return true;
        }
    }
    // Resets the caller's handle to -1, so a further call after the end answers false at once.
    FindClose(handle);
    return false;
}

int SaveStorage::FindFirstFile(SaveDirEntry* record) {
    if (!currentFolder_[0]) return -1;
    return FindFirst(currentSave_, false, record);
}

bool SaveStorage::FindNextFile(int& handle, SaveDirEntry* record) { return FindNext(handle, false, record); }

void SaveStorage::FindClose(int& handle) {
    if (handle >= 0) platform::FindClose(handle);
    handle = -1;
}

int SaveStorage::FindFirstSave(SaveDirEntry* record) { return FindFirst("Saves", true, record); }

bool SaveStorage::FindNextSave(int& handle, SaveDirEntry* record) { return FindNext(handle, true, record); }

// Leaves lastError_ to its callers. After false, out may hold a cut path and must not be used.
bool SaveStorage::FilePath(const char* fileName, char* out, int capacity) {
    if (!currentFolder_[0]) return false;
    if (!IsValidSaveName(fileName)) {
        platform::DebugPrintf("SaveStorage: file name \"%s\" refused\n", fileName ? fileName : "");
        return false;
    }
    int n = std::snprintf(out, static_cast<std::size_t>(capacity), "%s\\%s", currentSave_, fileName);
    // The whole path, current folder + file name, must fit too.
    return n > 0 && n < capacity && std::strlen(currentFolder_) + 1 + std::strlen(fileName) < static_cast<std::size_t>(capacity);
}

bool SaveStorage::ReadFile(const char* fileName, void* buffer, std::uint32_t n) {
    char path[platform::kMaxPath];
    if (!FilePath(fileName, path, sizeof path) || (!buffer && n > 0)) return Fail();
    platform::FileHandle file = platform::OpenFileBeneath(Root(), path, platform::FileMode::Read);
    if (file == platform::kInvalidFile) return Fail();
    // Success is exactly n bytes read, whatever the file's length: the screens' reader checks a
    // save's size before asking for it.
    std::uint32_t got = 0;
    // A short read fails even without an error code, so the buffer's contents must not be used
    // after false.
    bool ok = platform::ReadAt(file, 0, buffer, n, &got) == platform::FileError::None && got == n;
    platform::CloseFile(file);
    return ok ? Succeed() : Fail();
}

bool SaveStorage::WriteFile(const char* fileName, const void* buffer, std::uint32_t n) {
    char path[platform::kMaxPath];
    char temporary[platform::kMaxPath];
    if (!FilePath(fileName, path, sizeof path) || (!buffer && n > 0)) return Fail();
    int length = std::snprintf(temporary, sizeof temporary, "%s%s", path, kTemporarySuffix);
    if (length < 0 || length >= static_cast<int>(sizeof temporary)) return Fail();

    // Parent first, then child. The results are ignored because the folders may already exist; if
    // one is really absent, opening the temporary file fails below.
    platform::CreateFolderBeneath(Root(), "Saves");
    platform::CreateFolderBeneath(Root(), currentSave_);

    // The temporary file is always made new: an existing name is never opened, so a link
    // planted there cannot carry the write elsewhere. A plain file left by an interrupted
    // write is removed first; anything else there refuses the write.
    platform::FileError error = platform::FileError::None;
    platform::FileHandle file = platform::OpenFileBeneath(Root(), temporary, platform::FileMode::CreateNew, &error);
    // Removal and the second attempt happen once, and only for Exists; another error or a failed
    // removal ends in the refusal below.
    if (file == platform::kInvalidFile && error == platform::FileError::Exists &&
        platform::DeleteFileBeneath(Root(), temporary) == platform::FileError::None)
        file = platform::OpenFileBeneath(Root(), temporary, platform::FileMode::CreateNew, &error);
    if (file == platform::kInvalidFile) {
        platform::DebugPrintf("SaveStorage: \"%s\" cannot be made new (%s)\n", temporary, platform::FileErrorName(error));
        return Fail();
    }
    std::uint32_t written = 0;
    bool ok = platform::WriteAt(file, 0, buffer, n, &written) == platform::FileError::None && written == n;
    // Each step runs only if those before it succeeded, but the file is closed either way.
    // Flushing comes before the replacement, so the old save is not given up for data still
    // waiting to be written.
    ok = ok && platform::SetFileEnd(file, n) == platform::FileError::None;
    ok = ok && platform::FlushFile(file) == platform::FileError::None;
    platform::CloseFile(file);
    // Only a complete copy replaces the save; a failed one leaves the old save as it was.
    ok = ok && platform::ReplaceFileBeneath(Root(), temporary, path) == platform::FileError::None;
    if (!ok) {
        platform::DeleteFileBeneath(Root(), temporary);
        platform::DebugPrintf("SaveStorage: writing \"%s\" failed\n", path);
        return Fail();
    }
    return Succeed();
}

bool SaveStorage::CopyFile(const char*, const char*) { return Fail(); }

bool SaveStorage::DeleteFolder(const char* saveName) {
    char folder[kFolderCapacity];
    if (!IsValidSaveName(saveName)) return Fail();
    // Builds its own path, so the current selection is neither needed nor changed; a later
    // WriteFile to a deleted current save creates the folder again.
    int n = std::snprintf(folder, sizeof folder, "Saves\\%s", saveName);
    if (n < 0 || n >= static_cast<int>(sizeof folder) ||
        std::strlen(Root()) + static_cast<std::size_t>(n) >= sizeof folder)
        return Fail();
    // Every entry that is not a folder: plain files, and links and FIFOs as entries of their own
    // (never what a link names). A folder inside stays, and the folder's removal then fails.
    platform::DeleteNonFoldersBeneath(Root(), folder);
    return platform::DeleteFolderBeneath(Root(), folder) == platform::FileError::None ? Succeed() : Fail();
}

bool SaveStorage::FormatUnit() { return Fail(); }
// Answers true so that callers have no reason to ask for FormatUnit, which can only fail.
bool SaveStorage::IsUnitFormatted() const { return true; }
