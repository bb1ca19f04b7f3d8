#pragma once
// Remembers the profile file last loaded from or saved to the save storage (the autosave
// target) and rewrites it with the current profile block on request, but only while the file
// on the storage is still exactly the one remembered: same name, size, attributes and times.
// Registered as ServiceFactory ProfileAutosaveTarget; created by the root loading state. The
// target is not stored anywhere: a new process starts with autosave off.
#include <cstdint>

#include "core/RootObject.h"
#include "core/SaveStorage.h"
#include "frontend/SaveStorageSteps.h"

class ProfileBlockSource;

class ProfileAutosaveTarget : public RootObject {
public:
    enum StepResult { kWorking = 0, kUnchanged = 1, kMissingOrChanged = 2 };
    static constexpr int kFolderCapacity = 35;

    // Without a storage the SaveStorage service is used.
    explicit ProfileAutosaveTarget(SaveStorage* storage = nullptr);
    ~ProfileAutosaveTarget() override;

    // With both given: remembers the folder and the entry, autosave on; the result points just
    // past the folder name's NUL. With either missing: autosave off; the result is folder.
    virtual const char* SetTarget(const char* folder, const SaveDirEntry* entry);
    virtual const char* GetFolderName() const;
    virtual bool IsSet() const;
    virtual void Begin();
    // 0 working, 1 the target file is unchanged, 2 it is missing, changed or not set.
    virtual int Step();
    // Rewrites the target with the profile block. True when there is no target; false when
    // the file changed, the block is missing, the write fails or the file is not found again.
    virtual bool SaveProfileNow();

    void SetProfileSource(ProfileBlockSource* source) { profileSource_ = source; }
    const SaveDirEntry& Entry() const { return entry_; }

private:
    SaveStorage* Storage();
    // Walks the current folder to the first file named like the target; true when one was
    // found (its entry in found).
    bool FindTargetFile(SaveStorage& storage, SaveDirEntry* found);

    SaveStorage* storage_;
    SaveFileWriter writer_;
    int state_ = 3;
    std::uint8_t set_ = 0;
    char folder_[kFolderCapacity] = {};
    SaveDirEntry entry_{};
    ProfileBlockSource* profileSource_ = nullptr;
};
