/*
 * Rewrites one remembered save file with the current profile block, provided its directory entry
 * still matches the remembered one. SetTarget stores folder and entry; Begin and then repeated
 * Step calls look the file up again and compare it. SaveProfileNow runs that check to its end,
 * drives the writer, and keeps the new entry as the reference for the next save.
 */
#include "frontend/ProfileAutosaveTarget.h"

#include <cstdio>
#include <cstring>

#include "core/Factory.h"
#include "frontend/ProfileBlockSource.h"

VELKOR_REGISTER_SERVICE(ProfileAutosaveTarget, CreateOnHeap<ProfileAutosaveTarget>);

namespace {

bool SameTime(const SaveTime& a, const SaveTime& b) {
    return a.second == b.second && a.minute == b.minute && a.hour == b.hour && a.day == b.day && a.month == b.month &&
           a.year == b.year;
}

bool SameEntry(const SaveDirEntry& a, const SaveDirEntry& b) {
    // strncmp stops at the NUL, so leftover bytes behind a shorter name do not count as a change,
    // as they would with memcmp.
    return std::strncmp(a.name, b.name, sizeof a.name) == 0 &&
           std::strncmp(a.nameCopy, b.nameCopy, sizeof a.nameCopy) == 0 && a.size == b.size &&
           a.attributes == b.attributes && SameTime(a.created, b.created) && SameTime(a.modified, b.modified);
}

}  // namespace

ProfileAutosaveTarget::ProfileAutosaveTarget(SaveStorage* storage) : storage_(storage), writer_(storage) {}

ProfileAutosaveTarget::~ProfileAutosaveTarget() = default;

SaveStorage* ProfileAutosaveTarget::Storage() {
    SaveStorage* storage = storage_ != nullptr ? storage_ : ServiceTable::Get<SaveStorage>(ServiceId::SaveStorage);
    // The writer gets the same storage as the check, also when the service lookup answers
    // differently from last time.
    writer_.SetStorage(storage);
    return storage;
}

const char* ProfileAutosaveTarget::SetTarget(const char* folder, const SaveDirEntry* entry) {
    if (folder == nullptr || entry == nullptr) {
        set_ = 0;
        return folder;
    }
    // Measured on the caller's string, so the result is right even when the kept copy is cut to 34
    // characters.
    const std::size_t length = std::strlen(folder);
    // The folder may be this target's own name (rewritten after a save).
    if (folder != folder_) std::snprintf(folder_, sizeof folder_, "%s", folder);
    if (entry != &entry_) std::memcpy(&entry_, entry, sizeof entry_);
    set_ = 1;
    return folder + length + 1;
}

const char* ProfileAutosaveTarget::GetFolderName() const { return folder_; }

bool ProfileAutosaveTarget::IsSet() const { return set_ != 0; }

void ProfileAutosaveTarget::Begin() { state_ = set_ != 0 ? 0 : 3; }

// On true, found holds the match, because the loop stops before FindNextFile can overwrite it; on
// false its content must not be used.
bool ProfileAutosaveTarget::FindTargetFile(SaveStorage& storage, SaveDirEntry* found) {
    int handle = storage.FindFirstFile(found);
    bool match = false;
    while (handle >= 0) {
        if (std::strncmp(found->name, entry_.name, sizeof entry_.name) == 0) {
            match = true;
            break;
        }
        if (!storage.FindNextFile(handle, found)) break;
    }
    storage.FindClose(handle);
    return match;
}

int ProfileAutosaveTarget::Step() {
    switch (state_) {
    case 0:
    case 1: {
        SaveStorage* storage = Storage();
        if (storage == nullptr) {
            state_ = 3;
            return kMissingOrChanged;
        }
        if (storage->IsBusy()) return kWorking;
        if (state_ == 0) {
            storage->SelectFolder(folder_);
            state_ = 1;
            if (storage->IsBusy()) return kWorking;
        }
        // Presume a mismatch; only a full match moves on to state 2. The next Step reports the
        // verdict, so this call still answers kWorking.
        state_ = 3;
        SaveDirEntry found;
        if (FindTargetFile(*storage, &found) && SameEntry(found, entry_)) state_ = 2;
        return kWorking;
    }
    case 2:
        return kUnchanged;
    default:
        return kMissingOrChanged;
    }
}

bool ProfileAutosaveTarget::SaveProfileNow() {
    if (set_ == 0) return true;
    Begin();
    int result;
    while ((result = Step()) == kWorking) {
    }
    if (result != kUnchanged) return false;

    const void* block = profileSource_ != nullptr ? profileSource_->GetProfileBlock() : nullptr;
    if (block == nullptr) return false;

    SaveStorage* storage = Storage();
    writer_.SetFolder(folder_);
    writer_.Reset();
    while ((result = writer_.Step(entry_.name, block, kProfileBlockSize)) == SaveFileWriter::kWorking) {
    }
    if (result == SaveFileWriter::kFailed) return false;

    storage->SelectFolder(folder_);
    SaveDirEntry written;
    if (!FindTargetFile(*storage, &written)) return false;
    // The write can alter size and times; without the fresh entry the next check would take this
    // save for a foreign change.
    SetTarget(folder_, &written);
    return true;
}
