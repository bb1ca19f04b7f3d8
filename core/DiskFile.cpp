/*
 * Moves data between an open file and a caller's buffer in whole sectors, without blocking the
 * caller. Read and Write go through Queue, which checks and records one request; the file system's
 * pump then calls Progress, which hands the transfer over through Issue, polls it and ends it in
 * Complete. Errors pass through NoteError, which decides between another attempt and giving up.
 * The request keeps the caller's pointer, so the buffer must stay valid and unchanged until the
 * file is idle again.
 */
#include "core/DiskFile.h"

#include <cstring>

#include "core/Factory.h"
#include "core/FileSystem.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/Thread.h"

VELKOR_REGISTER_OBJECT(DiskFile, CreateOnHeap<DiskFile>);

namespace {

constexpr std::uint64_t kSector = FileSystem::kSectorSize;
// Largest size whose rounded value still answers as a positive 32-bit size.
constexpr std::uint64_t kMaxFileSize = 0x80000000ull - kSector;

// Works in 64 bits so that sizes near the 32-bit limit do not wrap. 0 stays 0, 1 becomes 2048 and
// 2049 becomes 4096.
std::uint64_t RoundUp(std::uint64_t n) { return (n + kSector - 1) / kSector * kSector; }

}  // namespace

DiskFile::DiskFile() : fileSystem_(ServiceTable::Get<FileSystem>(ServiceId::FileSystem)) {}

FileSystem* DiskFile::Service() const {
    // A destroyed service has left its slot; never follow a reference that outlived it.
    RootObject* live = ServiceTable::Get(ServiceId::FileSystem);
    // Only addresses are compared, so a stale pointer is not followed. A file made under an
    // earlier service does not move over to a new one at another address.
    return fileSystem_ && live == static_cast<RootObject*>(fileSystem_) ? fileSystem_ : nullptr;
}

DiskFile::~DiskFile() {
    // Waits for a pending request, since the request points into this object and its padding
    // buffer.
    if (open_) Close();
}

bool DiskFile::Open(const char* path, std::uint32_t flags) {
    if (open_) {
        platform::DebugPrintf("DiskFile::Open: already open, \"%s\" refused\n", path ? path : "");
        return false;
    }
    platform::FileMode mode;
    std::uint32_t recorded;
    // Reading wins when both bits are set: flags 3 records only kOpenRead, and Write is then
    // refused.
    if (flags & kOpenRead) {
        mode = platform::FileMode::Read;
        recorded = kOpenRead;
    } else if (flags & kOpenWrite) {
        mode = platform::FileMode::Write;
        recorded = kOpenWrite;
    } else {
        return false;
    }
    FileSystem* fileSystem = Service();
    if (!fileSystem) {
        platform::DebugOutput("DiskFile::Open: no file system\n");
        return false;
    }
    char resolved[FileSystem::kPathCapacity];
    if (!fileSystem->ResolvePath(path, resolved)) return false;
    platform::FileHandle handle = platform::OpenFile(resolved, mode);
    if (handle == platform::kInvalidFile) return false;
    std::uint64_t size = 0;
    // The limit is 0x7FFFF800, itself a multiple of 2048, so the rounded size still fits the
    // signed results of Size and Seek.
    if (!platform::GetFileSize(handle, &size) || size > kMaxFileSize) {
        platform::DebugPrintf("DiskFile::Open: \"%s\" is too large\n", resolved);
        platform::CloseFile(handle);
        return false;
    }
    // The members change only after every check has passed, so a refused open leaves the object
    // closed as it was.
    handle_ = handle;
    openFlags_ = recorded;
    fileSize_ = static_cast<std::uint32_t>(size);
    roundedSize_ = static_cast<std::uint32_t>(RoundUp(size));
    position_ = 0;
    pending_ = 0;
    toBeIssued_ = 0;
    failed_ = 0;
    open_ = 1;
    return true;
}

bool DiskFile::Close() {
    if (!open_) return false;
    // Ends: every request either completes or is given up kGiveUpMs after its first error.
    while (!IsIdle()) {
        if (IsRetrying()) platform::Sleep(1);
    }
    platform::CloseFile(handle_);
    handle_ = platform::kInvalidFile;
    open_ = 0;
    return true;
}

bool DiskFile::Read(void* buffer, std::uint32_t n) { return Queue(Kind::Read, buffer, n); }

bool DiskFile::Write(const void* buffer, std::uint32_t n) {
    // Only read from: the request keeps one pointer for both directions.
    return Queue(Kind::Write, const_cast<void*>(buffer), n);
}

bool DiskFile::Queue(Kind kind, void* buffer, std::uint32_t n) {
    std::uint32_t needed = kind == Kind::Read ? kOpenRead : kOpenWrite;
    FileSystem* fileSystem = Service();
    if (!open_ || !(openFlags_ & needed) || !fileSystem) return false;
    if (!buffer && n > 0) return false;
    if (pending_) {
        platform::DebugOutput("DiskFile: a request is already pending on this file\n");
        return false;
    }
    std::uint64_t size = RoundUp(n);
    // The transfer starts at the sector that holds the position: position 3000 gives offset 2048.
    std::uint64_t offset = position_ / kSector * kSector;
    // With a rounded size of 4096 and position 2048, n = 2000 needs 2048 bytes and fits, while n =
    // 2049 needs 4096 and is refused.
    if (kind == Kind::Read && position_ + size > roundedSize_) return false;
    if (kind == Kind::Write && offset + size > kMaxFileSize) return false;

    kind_ = kind;
    buffer_ = static_cast<unsigned char*>(buffer);
    offset_ = offset;
    requestSize_ = static_cast<std::uint32_t>(size);
    bytes_ = n;
    callerBytes_ = requestSize_;
    // For n = 5000 the request is 6144 bytes: 4096 go straight from the caller's buffer, and
    // padding_ holds the last 904 followed by 1144 zeros.
    if (kind == Kind::Write && n % kSector != 0) {
        // The caller's buffer ends inside the last sector: that sector goes out from a copy.
        callerBytes_ = n - n % kSector;
        std::memset(padding_, 0, sizeof padding_);
        std::memcpy(padding_, buffer_ + callerBytes_, n - callerBytes_);
    }
    transferred_ = 0;
    failed_ = 0;
    errorSeen_ = 0;
    waitingRetry_ = 0;
    // The request counts as pending only once the queue has taken it, so a refusal leaves the file
    // idle and ready for another try.
    if (!fileSystem->Enqueue(this)) return false;
    toBeIssued_ = 1;
    pending_ = 1;
    return true;
}

std::int32_t DiskFile::Seek(std::int32_t offset, std::uint32_t whence) {
    if (!open_) return -1;
    std::int64_t result;
    switch (whence & ~kSeekMoveSystemPointer) {
        case kSeekStart: result = offset; break;
        case kSeekCurrent: result = static_cast<std::int64_t>(position_) + offset; break;
        // A positive offset moves back from the end: with a rounded size of 6144, offset 2048
        // gives 4096.
        case kSeekFromEnd: result = static_cast<std::int64_t>(roundedSize_) - offset; break;
        default: return -1;
    }
    if (result < 0) result = 0;
    if (result > roundedSize_) result = roundedSize_;
    // A pending request keeps the offset it was queued with, and its completion adds its size to
    // whatever position is set here, so seek while the file is idle.
    position_ = static_cast<std::uint32_t>(result);
    return static_cast<std::int32_t>(result);
}

std::int32_t DiskFile::Size() const { return open_ ? static_cast<std::int32_t>(roundedSize_) : -1; }

bool DiskFile::IsIdle() {
    if (!open_) return true;
    // This is more than a query: it drives the shared queue, so a loop on it makes progress by
    // itself.
    if (FileSystem* fileSystem = Service()) {
        fileSystem->PumpRequests();
    } else if (pending_) {
        // Its file system is gone: nothing will ever move the request.
        DetachFileSystem();
    }
    return !pending_;
}

// Answers true when the pump can drop the request. One call can both hand over a transfer and poll
// it; false means the request needs another pump.
bool DiskFile::Progress() {
    if (!open_ || !pending_) return true;
    if (waitingRetry_) {
        // Signed difference: the tick count wraps.
        if (static_cast<std::int32_t>(platform::TickCount() - retryAtMs_) < 0) return false;
        waitingRetry_ = 0;
    }
    if (toBeIssued_) {
        fileSystem_->SetBusyFlag(true);
        // Issue may have given the request up, which clears pending_; otherwise it stays queued
        // for the next attempt.
        if (!Issue()) return !pending_;
    }
    std::uint32_t moved = 0;
    platform::FileError error = platform::FileError::None;
    bool endOfFile = false;
    switch (platform::PollTransfer(handle_, &moved, &error)) {
        case platform::TransferStatus::Pending:
            return false;
        case platform::TransferStatus::Error:
            // transferred_ is kept, so the next attempt resumes after the bytes that have already
            // moved.
            toBeIssued_ = 1;
            return NoteError(error) ? Complete(false) : false;
        case platform::TransferStatus::EndOfFile:
            moved = 0;
            endOfFile = true;
            break;
        case platform::TransferStatus::Done:
            break;
    }
    transferred_ += moved;
    if (transferred_ < requestSize_) {
        // Reading 4096 bytes from the start of a 3000-byte file moves 3000 bytes; the other 1096
        // are then filled with zeros and the request succeeds.
        if (kind_ == Kind::Read && (endOfFile || offset_ + transferred_ >= fileSize_)) {
            // Past the end of the file: the rest of the request reads as zeros.
            std::memset(buffer_ + transferred_, 0, requestSize_ - transferred_);
            transferred_ = requestSize_;
        } else if (moved == 0) {
            // Nothing moved although the file goes on: a transfer error.
            toBeIssued_ = 1;
            return NoteError(platform::FileError::IoError) ? Complete(false) : false;
        } else {
            // A short transfer: hand over the rest.
            return Issue() ? false : !pending_;
        }
    }
    return Complete(true);
}

bool DiskFile::Issue() {
    std::uint64_t at = offset_ + transferred_;
    platform::FileError error;
    if (kind_ == Kind::Read) {
        error = platform::BeginRead(handle_, at, buffer_ + transferred_, requestSize_ - transferred_);
    } else if (transferred_ < callerBytes_) {
        error = platform::BeginWrite(handle_, at, buffer_ + transferred_, callerBytes_ - transferred_);
    } else {
        // The padded sector lies in another buffer and needs a hand-over of its own. In the
        // 5000-byte example it starts once transferred_ reaches 4096, when Progress sees the
        // request unfinished and calls Issue again.
        error = platform::BeginWrite(handle_, at, padding_ + (transferred_ - callerBytes_),
                                     requestSize_ - transferred_);
    }
    if (error == platform::FileError::None) {
        toBeIssued_ = 0;
        return true;
    }
    toBeIssued_ = 1;
    if (NoteError(error)) Complete(false);
    return false;
}

bool DiskFile::NoteError(platform::FileError error) {
    std::uint32_t now = platform::TickCount();
    // The time is taken once per request and not reset by partial progress, so kGiveUpMs covers
    // all its errors together.
    if (!errorSeen_) {
        errorSeen_ = 1;
        firstErrorMs_ = now;
    }
    // The buffer cannot be used right now: the hand-over is tried again at the next pump, quietly.
    bool noAccess = error == platform::FileError::NoAccess;
    if (!noAccess) {
        platform::DebugPrintf("DiskFile: transfer error (%s)\n", platform::FileErrorName(error));
        if (fileSystem_) fileSystem_->PostError();  // called from its own pump: alive
    }
    // The unsigned difference stays right when the tick count wraps. With a first error at 1000,
    // an error at 3000 or later ends the request.
    if (now - firstErrorMs_ >= kGiveUpMs) return true;
    if (!noAccess) {
        waitingRetry_ = 1;
        retryAtMs_ = now + kRetryDelayMs;
    }
    return false;
}

bool DiskFile::Complete(bool success) {
    if (success) {
        if (kind_ == Kind::Write) {
            // Uses the caller's n, not the padded size. Writing 5000 bytes to an empty file gives
            // a size of 5000 and a rounded size of 6144, and the file is cut back from 6144 to
            // 5000. Inside a longer file nothing is cut, and the padding zeros replace what
            // followed in that sector.
            std::uint64_t end = offset_ + bytes_;
            if (end > fileSize_) {
                fileSize_ = static_cast<std::uint32_t>(end);
                roundedSize_ = static_cast<std::uint32_t>(RoundUp(end));
            }
            // The zero padding of the last sector may reach past the true end.
            if (offset_ + requestSize_ > fileSize_) platform::SetFileEnd(handle_, fileSize_);
        }
        // Advances by whole sectors, so after a 5000-byte write at 0 the next request starts at
        // 6144. A failed request leaves the position where it was.
        position_ += requestSize_;
    } else {
        failed_ = 1;
        platform::DebugPrintf("DiskFile: request given up after %u ms of errors\n", kGiveUpMs);
    }
    pending_ = 0;
    toBeIssued_ = 0;
    waitingRetry_ = 0;
    if (fileSystem_) fileSystem_->SetBusyFlag(false);
    return true;
}

// Afterwards Service answers null, so Open, Read and Write are refused, while Seek, Size and Close
// still work.
void DiskFile::DetachFileSystem() {
    if (pending_) failed_ = 1;
    pending_ = 0;
    toBeIssued_ = 0;
    fileSystem_ = nullptr;
}
