#pragma once
// The three storage step machines shared by the autosave target and the memory-unit screens.
// Each performs one SaveStorage operation after a fixed run of idle steps (so the status page
// is on screen before the operation runs) and then reports the outcome. Callers drive them once
// per tick and call Reset before the first Step; a finished machine stays where it stopped.
#include <cstdint>

class SaveStorage;

// Folder names kept by the steps: a save name of at most 31 characters and its NUL.
constexpr int kStepFolderCapacity = 32;

class SaveFileWriter {
public:
    enum Result { kWorking = 0, kWritten = 1, kFailed = 2 };

    explicit SaveFileWriter(SaveStorage* storage = nullptr) : storage_(storage) {}

    void SetStorage(SaveStorage* storage) { storage_ = storage; }
    // Keeps the name (cut to 31 characters) and makes it the storage's current folder
    // (SelectFolder's result).
    bool SetFolder(const char* name);
    const char* Folder() const { return folder_; }
    void Reset() { counter_ = 0; }
    int Counter() const { return counter_; }
    // Writes on the 12th call after Reset; 1 on the 14th when the write succeeded.
    int Step(const char* fileName, const void* data, std::uint32_t size);

private:
    SaveStorage* storage_;
    int counter_ = 0;
    char folder_[kStepFolderCapacity] = {};
};

class SaveFileReader {
public:
    enum Result { kWorking = 0, kRead = 1, kFailed = 2, kNoSuchFile = 3 };
    // The storage's "no such file" error.
    static constexpr std::int32_t kErrorNoSuchFile = 20;

    explicit SaveFileReader(SaveStorage* storage = nullptr) : storage_(storage) {}

    void SetStorage(SaveStorage* storage) { storage_ = storage; }
    void Reset() { counter_ = 0; }
    int Counter() const { return counter_; }
    // First call: 3 at once when the current folder has no file of that name and size.
    // Otherwise reads on the 12th call and reports 1 on the 14th when the read succeeded.
    int Step(const char* fileName, void* buffer, std::uint32_t size);
    // True when a file of the current folder has exactly this name and this size.
    bool FileExists(const char* fileName, std::uint32_t size) const;

private:
    SaveStorage* storage_;
    int counter_ = 0;
};

class SaveFolderDeleter {
public:
    enum Result { kWorking = 0, kDeleted = 1, kFailed = 2 };

    explicit SaveFolderDeleter(SaveStorage* storage = nullptr) : storage_(storage) {}

    void SetStorage(SaveStorage* storage) { storage_ = storage; }
    // Keeps the name of the save to delete (cut to 31 characters).
    void SetFolder(const char* name);
    const char* Folder() const { return folder_; }
    void Reset() { counter_ = 0; }
    int Counter() const { return counter_; }
    // Deletes on the 12th call after Reset; 1 on the 14th when the folder is gone.
    int Step();

private:
    SaveStorage* storage_;
    int counter_ = 0;
    char folder_[kStepFolderCapacity] = {};
};
