#pragma once
// FileSystem (ServiceFactory 0, ServiceTable slot 0): the process-wide file service. It keeps
// the root folder (the program's folder), turns logical paths with region and language
// prefixes into file names under it, and owns the one first-in, first-out queue through which
// every asynchronous DiskFile transfer is issued. Only the head request is ever in flight.
//
// The static functions are the file-handle interface: small integer handles for DiskFile
// objects, used by every data loader.
#include <cstdint>

#include "core/RootObject.h"
#include "platform/Thread.h"

class DiskFile;

class FileSystem : public RootObject {
public:
    static constexpr int kQueueCapacity = 32;
    static constexpr std::uint32_t kSectorSize = 2048;
    // Room for a resolved file name, terminator included.
    static constexpr int kPathCapacity = 260;
    // Room for the root folder: 261 characters and a terminator.
    static constexpr int kRootCapacity = 262;
    // The queue's critical section spins this often before it blocks.
    static constexpr std::uint32_t kLockSpinCount = 1024;

    FileSystem();
    ~FileSystem() override;

    // mode must be 0, 1 or 2 (not kept). Copies the root (with its trailing backslash); false
    // when the lock cannot be created, the mode is out of range or the root does not fit.
    virtual bool Init(int mode, const char* root);
    virtual void Shutdown();
    virtual std::uint32_t SectorSize() const;
    // Writes the file name of a logical path into out (kPathCapacity characters):
    //   "TERR:x"  -> root + "TERRITORY\<region>\x"
    //   "LANG:x"  -> root + "TERRITORY\<region>\LOCALE\<text language>\x"
    //   "AUDIO:x" -> root + "TERRITORY\<region>\LOCALE\<audio language>\x"
    //   "LIVE:x"  -> unchanged;  any other path -> root + path.
    // Prefixes match in any case; every result but LIVE: is upper-cased. A path that would
    // leave the root (absolute, or with a ".." component) or a result that does not fit is
    // refused: false, and out is left empty.
    virtual bool ResolvePath(const char* path, char* out) const;

    // Asks the head request to progress until one is not finished; never waits.
    void PumpRequests();
    // Appends a request; false (and a debug message) when the queue is full.
    bool Enqueue(DiskFile* file);
    // "filesys_error" for the MessageBus, once per transfer error.
    void PostError();

    bool IsInitialised() const { return initialised_ != 0; }
    bool IsBusyFlag() const { return busy_ != 0; }
    void SetBusyFlag(bool busy) { busy_ = busy ? 1 : 0; }
    const char* Root() const { return root_; }
    int PendingCount() const { return count_; }

    // File-handle interface. Handles are 0, 1, 2, ... in order of successful opens, never reused.
    // mode 1 opens for writing (created or truncated), any other mode for reading.
    static int Open(const char* path, int mode);
    // Waits for the file's pending request, closes it and forgets the handle.
    static bool Close(int handle);
    // Queues a read of n bytes rounded up to whole sectors at the current position.
    static bool Read(int handle, void* buffer, std::uint32_t n);
    // Queues a write of n bytes at the current position.
    static bool Write(int handle, const void* buffer, std::uint32_t n);
    // The size rounded up to a multiple of 2048, or -1.
    static std::int32_t Size(int handle);
    // Sets the position from the start; answers it, or -1.
    static std::int32_t Seek(int handle, std::int32_t offset);
    // Pumps the queue; true while the file has a pending request.
    static bool IsBusy(int handle);
    // Returns once the file is idle, yielding the time slice between tests.
    static void Wait(int handle);
    // True when the file's last request was given up after repeated errors.
    static bool HasFailed(int handle);
    // The file of a handle, or null for a handle that is not open.
    static DiskFile* Lookup(int handle);

private:
    void DetachAll();

    std::uint8_t initialised_ = 0;
    std::uint8_t busy_ = 0;
    std::uint8_t pumping_ = 0;
    char root_[kRootCapacity] = {};
    DiskFile* queue_[kQueueCapacity] = {};
    std::int32_t count_ = 0;
    int errorsToPost_ = 0;
    platform::CriticalSection lock_;
};
