/*
 * Runs a storage write, read or folder delete as a counter that moves on with each Step call. The
 * counter passes through the idle values, starts the operation once, polls it through Await and
 * ends on a value that stands for the outcome. Success is reported one call after the poll that
 * saw it, while a failure is reported at once.
 */
#include "frontend/SaveStorageSteps.h"

#include <cstdio>
#include <cstring>

#include "core/SaveStorage.h"

namespace {

// Counter values of the idle run; the operation follows the last one.
constexpr int kLastIdle = 10;

// Taking the array by reference keeps sizeof at the full 32 bytes. A null name is kept as an empty
// one.
void KeepFolder(char (&folder)[kStepFolderCapacity], const char* name) {
    // Longer names are cut to the folder field.
    std::snprintf(folder, sizeof folder, "%.*s", int(sizeof folder - 1), name != nullptr ? name : "");
}

// Waits for an accepted operation: counter = done and 0 when it succeeded, counter = failed and
// 2 when it did not, 0 while it runs. Every machine answers 0 working and 2 failed.
int Await(const SaveStorage* storage, int& counter, int done, int failed) {
    // Without a storage there is nothing to wait for, so the code falls through and counts it as a
    // failure.
    if (storage != nullptr && !storage->IsComplete()) return 0;
    const bool ok = storage != nullptr && storage->IsOk();
    counter = ok ? done : failed;
    return ok ? 0 : 2;
}

}  // namespace

bool SaveFileWriter::SetFolder(const char* name) {
    KeepFolder(folder_, name);
    return storage_ != nullptr && storage_->SelectFolder(folder_);
}

int SaveFileWriter::Step(const char* fileName, const void* data, std::uint32_t size) {
    if (counter_ >= 0 && counter_ < kLastIdle) {
        ++counter_;
        return kWorking;
    }
    switch (counter_) {
    case kLastIdle:
        // Calls 1 to 10 raise the counter from 0 to 10, call 11 lands here, and call 12 starts the
        // write.
        counter_ = 12;
        return kWorking;
    case 12:
        if (storage_ != nullptr && storage_->WriteFile(fileName, data, size)) {
            counter_ = 13;
            return kWorking;
        }
        counter_ = 15;
        return kFailed;
    case 13:
        return Await(storage_, counter_, 14, 15);
    case 14:
        return kWritten;
    default:
        return kFailed;
    }
}

bool SaveFileReader::FileExists(const char* fileName, std::uint32_t size) const {
    if (storage_ == nullptr || fileName == nullptr) return false;
    SaveDirEntry entry;
    int handle = storage_->FindFirstFile(&entry);
    bool found = false;
    while (handle >= 0) {
        if (std::strcmp(entry.name, fileName) == 0) {
            // The first file of that name settles the answer: with another size the result is
            // false and the search ends.
            found = entry.size == size;
            break;
        }
        if (!storage_->FindNextFile(handle, &entry)) break;
    }
    storage_->FindClose(handle);
    return found;
}

int SaveFileReader::Step(const char* fileName, void* buffer, std::uint32_t size) {
    switch (counter_) {
    case 0:
        // Checked before the idle run, so a missing file is reported on the first call instead of
        // the twelfth.
        if (FileExists(fileName, size)) {
            counter_ = 1;
            return kWorking;
        }
        counter_ = 14;
        return kNoSuchFile;
    case kLastIdle:
        counter_ = 11;
        return kWorking;
    case 11:
        if (storage_ == nullptr) {
            counter_ = 15;
            return kFailed;
        }
        if (storage_->ReadFile(fileName, buffer, size)) {
            counter_ = 12;
            return kWorking;
        }
        // The file can be gone by the time the idle run ends; this keeps that case apart from a
        // real read failure.
        if (storage_->LastError() == kErrorNoSuchFile) {
            counter_ = 14;
            return kNoSuchFile;
        }
        counter_ = 15;
        return kFailed;
    case 12:
        return Await(storage_, counter_, 13, 15);
    case 13:
        return kRead;
    case 14:
        return kNoSuchFile;
    default:
        // Counters 1 to 9 are the rest of the idle run, since 0 was used for the existence check;
        // 15 falls through to kFailed.
        if (counter_ > 0 && counter_ < kLastIdle) {
            ++counter_;
            return kWorking;
        }
        return kFailed;
    }
}

void SaveFolderDeleter::SetFolder(const char* name) { KeepFolder(folder_, name); }

int SaveFolderDeleter::Step() {
    if (counter_ >= 0 && counter_ < kLastIdle) {
        ++counter_;
        return kWorking;
    }
    switch (counter_) {
    case kLastIdle:
        counter_ = 11;
        return kWorking;
    case 11:
        if (storage_ != nullptr && storage_->DeleteFolder(folder_)) {
            counter_ = 12;
            return kWorking;
        }
        // The counter stays at 11, so a further Step without Reset asks for the delete again.
        return kFailed;
    case 12:
        return Await(storage_, counter_, 13, 12);
    case 13:
        return kDeleted;
    default:
        return kFailed;
    }
}
