/*
 * Resolves logical paths under a root folder, maps integer handles to DiskFile objects and drives
 * the queue through which their transfers go. The handle table belongs to the process, not to a
 * FileSystem instance, and owns the files in it; the queue holds pointers without owning them.
 * PumpRequests asks the head request to progress and moves on only when it has finished. Transfer
 * errors are counted first and posted to the MessageBus after the lock is released. Enqueue
 * refuses requests until Init has succeeded.
 */
#include "core/FileSystem.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>

#include "core/DiskFile.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "core/MessageBus.h"
#include "core/PlatformInfo.h"
#include "platform/Debug.h"

VELKOR_REGISTER_SERVICE(FileSystem, CreateOnHeap<FileSystem>);

namespace {

// The handle table: built on first use; at process exit the files still open are closed.
struct FileHandleTable {
    std::map<int, DiskFile*> files;
    int next = 0;
    ~FileHandleTable() {
        for (auto& entry : files) DestroyPooled(entry.second);
    }
};

FileHandleTable& Handles() {
    static FileHandleTable table;
    return table;
}

struct Prefix {
    const char* text;
    std::size_t length;
};
constexpr Prefix kTerritory{"TERR:", 5};
constexpr Prefix kLanguage{"LANG:", 5};
constexpr Prefix kAudio{"AUDIO:", 6};
constexpr Prefix kLive{"LIVE:", 5};

// The prefix text must be upper-case, since only the path's letters are converted. A path shorter
// than the prefix stops at its terminator, which matches no prefix character.
bool HasPrefix(const char* path, const Prefix& prefix) {
    for (std::size_t i = 0; i < prefix.length; ++i) {
        if (std::toupper(static_cast<unsigned char>(path[i])) != prefix.text[i]) return false;
    }
    return true;
}

void PostErrorMessage() {
    MessageBus* bus = ServiceTable::Get<MessageBus>(ServiceId::MessageBus);
    if (bus) bus->Post("filesys_error", 0);
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A path that stays below the folder it is appended to: not absolute (no leading separator,
// no drive letter) and no ".." component.
bool StaysInside(const char* path) {
    if (IsSeparator(path[0])) return false;
    if (std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') return false;
    const char* component = path;
    for (const char* c = path;; ++c) {
        if (*c == 0 || IsSeparator(*c)) {
            // Only a component of exactly two dots is refused: in a\..\b the second separator is
            // two characters past the component's start, while a component of three dots passes.
            if (c - component == 2 && component[0] == '.' && component[1] == '.') return false;
            if (*c == 0) return true;
            component = c + 1;
        }
    }
}

}  // namespace

FileSystem::FileSystem() = default;

FileSystem::~FileSystem() {
    DetachAll();
    if (initialised_) lock_.Delete();
}

bool FileSystem::Init(int mode, const char* root) {
    // Spin count with the high bit set: the lock's event exists from the start.
    if (!lock_.Init(kLockSpinCount | 0x80000000u)) return false;
    if (mode < 0 || mode > 2) return false;
    if (!root || std::strlen(root) >= static_cast<std::size_t>(kRootCapacity)) {
        platform::DebugOutput("FileSystem::Init: root folder does not fit\n");
        return false;
    }
    DetachAll();
    std::memcpy(root_, root, std::strlen(root) + 1);
    busy_ = 0;
    initialised_ = 1;
    return true;
}

void FileSystem::Shutdown() {
    if (!initialised_) return;
    DetachAll();
    lock_.Delete();
    initialised_ = 0;
}

std::uint32_t FileSystem::SectorSize() const { return kSectorSize; }

bool FileSystem::ResolvePath(const char* path, char* out) const {
    out[0] = 0;
    if (!path) return false;
    const PlatformInfo* info = ServiceTable::Get<PlatformInfo>(ServiceId::PlatformInfo);
    // Without a PlatformInfo service the names of index 0 stand in for the region and both
    // languages.
    const char* region = info ? info->RegionName() : RegionName(0);
    const char* text = info ? info->TextLanguageName() : LanguageName(0);
    const char* audio = info ? info->AudioLanguageName() : LanguageName(0);

    const char* rest = path;
    bool upperCase = true;
    int n;
    if (HasPrefix(path, kTerritory)) {
        rest = path + kTerritory.length;
        n = std::snprintf(out, kPathCapacity, "%sTERRITORY\\%s\\%s", root_, region, rest);
    } else if (HasPrefix(path, kLanguage)) {
        rest = path + kLanguage.length;
        n = std::snprintf(out, kPathCapacity, "%sTERRITORY\\%s\\LOCALE\\%s\\%s", root_, region, text, rest);
    } else if (HasPrefix(path, kAudio)) {
        rest = path + kAudio.length;
        n = std::snprintf(out, kPathCapacity, "%sTERRITORY\\%s\\LOCALE\\%s\\%s", root_, region, audio, rest);
    } else if (HasPrefix(path, kLive)) {
        rest = path + kLive.length;
        upperCase = false;
        n = std::snprintf(out, kPathCapacity, "%s", path);
    } else {
        n = std::snprintf(out, kPathCapacity, "%s%s", root_, path);
    }
    // Tests only the caller's part after the prefix, because root_ itself may hold a drive letter.
    // Leaving the prefix out also catches TERR:..\x, whose first component would otherwise read as
    // TERR:.. and pass.
    if (!StaysInside(rest)) {
        out[0] = 0;
        platform::DebugPrintf("FileSystem: path \"%s\" leaves the data folder, refused\n", path);
        return false;
    }
    // snprintf answers the length the whole text needs, so 260 or more means it was cut; 259
    // characters and the terminator just fit.
    if (n < 0 || n >= kPathCapacity) {
        out[0] = 0;
        platform::DebugPrintf("FileSystem: path \"%s\" is too long, refused\n", path);
        return false;
    }
    if (upperCase) {
        for (char* c = out; *c; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    }
    return true;
}

void FileSystem::PumpRequests() {
    // A request's progress never pumps again, but a debug hook or listener might: stay flat.
    if (pumping_) return;
    pumping_ = 1;
    lock_.Enter();
    while (count_ > 0) {
        if (!queue_[0]->Progress()) break;
        // Lowered first so that it counts the entries behind the head: with three queued it
        // becomes 2, two pointers move down and queue_[2] is cleared.
        --count_;
        std::memmove(queue_, queue_ + 1, sizeof(DiskFile*) * static_cast<std::size_t>(count_));
        queue_[count_] = nullptr;
    }
    lock_.Leave();
    // Cleared before the posts, so a listener that uses a file can pump the queue again from
    // inside Post.
    pumping_ = 0;
    // Posted outside the lock so that listeners may use files again.
    while (errorsToPost_ > 0) {
        // Lowered before the post: a nested pump from a listener then posts just the errors that
        // are left, and none goes out twice.
        --errorsToPost_;
        PostErrorMessage();
    }
}

bool FileSystem::Enqueue(DiskFile* file) {
    if (!initialised_) {
        platform::DebugOutput("FileSystem: not initialised, request refused\n");
        return false;
    }
    platform::ScopedLock hold(lock_);
    if (count_ >= kQueueCapacity) {
        platform::DebugPrintf("FileSystem: request queue full (%d), request refused\n", kQueueCapacity);
        return false;
    }
    queue_[count_++] = file;
    return true;
}

void FileSystem::PostError() { ++errorsToPost_; }

// Empties the queue without destroying the files: each is told through DetachFileSystem and stays
// with its owner.
void FileSystem::DetachAll() {
    lock_.Enter();
    for (int i = 0; i < count_; ++i) {
        queue_[i]->DetachFileSystem();
        queue_[i] = nullptr;
    }
    count_ = 0;
    lock_.Leave();
    busy_ = 0;
}

int FileSystem::Open(const char* path, int mode) {
    RootObject* object = ObjectFactory::Create(ObjectId::DiskFile);
    if (!object) return -1;
    DiskFile* file = static_cast<DiskFile*>(object);
    if (!file->Open(path, mode == 1 ? DiskFile::kOpenWrite : DiskFile::kOpenRead)) {
        // A failed open takes no handle number, and the object is not in the table yet, so it has
        // to be destroyed here.
        DestroyPooled(object);
        return -1;
    }
    FileHandleTable& table = Handles();
    int handle = table.next++;
    table.files[handle] = file;
    return handle;
}

DiskFile* FileSystem::Lookup(int handle) {
    FileHandleTable& table = Handles();
    auto found = table.files.find(handle);
    return found == table.files.end() ? nullptr : found->second;
}

bool FileSystem::Close(int handle) {
    FileHandleTable& table = Handles();
    auto found = table.files.find(handle);
    if (found == table.files.end()) return false;
    DiskFile* file = found->second;
    // The pointer is copied out first because erase invalidates found. From here on Lookup no
    // longer knows the handle, even while the file's Close waits for a pending request.
    table.files.erase(found);
    file->Close();
    DestroyPooled(file);
    return true;
}

bool FileSystem::Read(int handle, void* buffer, std::uint32_t n) {
    DiskFile* file = Lookup(handle);
    return file && file->Read(buffer, n);
}

bool FileSystem::Write(int handle, const void* buffer, std::uint32_t n) {
    DiskFile* file = Lookup(handle);
    return file && file->Write(buffer, n);
}

std::int32_t FileSystem::Size(int handle) {
    DiskFile* file = Lookup(handle);
    return file ? file->Size() : -1;
}

std::int32_t FileSystem::Seek(int handle, std::int32_t offset) {
    DiskFile* file = Lookup(handle);
    return file ? file->Seek(offset, DiskFile::kSeekStart) : -1;
}

// A handle that is not open answers false, like an idle file, so a loop polling it ends.
bool FileSystem::IsBusy(int handle) {
    DiskFile* file = Lookup(handle);
    return file && !file->IsIdle();
}

// The IsIdle calls pump the queue themselves, so the wait also works off the requests queued ahead
// of this file's.
void FileSystem::Wait(int handle) {
    DiskFile* file = Lookup(handle);
    if (!file) return;
    // A request waiting to retry an error needs the clock to move.
    while (!file->IsIdle()) platform::Sleep(file->IsRetrying() ? 1 : 0);
}

bool FileSystem::HasFailed(int handle) {
    DiskFile* file = Lookup(handle);
    return file && file->HasFailed();
}
