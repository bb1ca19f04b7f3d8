#pragma once
// DiskFile (ObjectFactory 0): one open file, read or written asynchronously in whole sectors
// of 2048 bytes. Read and Write only queue a request on the FileSystem; the request moves
// when the queue is pumped (IsIdle, FileSystem::IsBusy / Wait) and completes there. Callers
// queue one request per file at a time.
#include <cstdint>

#include "core/RootObject.h"
#include "platform/File.h"

class FileSystem;

class DiskFile : public RootObject {
public:
    static constexpr std::uint32_t kOpenRead = 1;
    static constexpr std::uint32_t kOpenWrite = 2;
    static constexpr std::uint32_t kSeekStart = 0;
    static constexpr std::uint32_t kSeekCurrent = 1;
    static constexpr std::uint32_t kSeekFromEnd = 2;
    // Whence bit asking to move the operating system's file pointer too. Transfers here always
    // name their offset, so the bit is accepted and has nothing further to move.
    static constexpr std::uint32_t kSeekMoveSystemPointer = 0x80000000u;
    // A failed transfer is handed over again after this many milliseconds of the platform clock,
    // so that a passing fault can clear; each failure posts "filesys_error".
    static constexpr std::uint32_t kRetryDelayMs = 250;
    // A request still failing this long after its first error is given up: it completes as
    // failed instead of being retried for ever. A hand-over refused with no-access is retried at
    // the next pump without a message, within the same bound.
    static constexpr std::uint32_t kGiveUpMs = 2000;

    enum class Kind : std::int32_t { Read = 0, Write = 1 };

    DiskFile();
    // When open, waits until idle and closes.
    ~DiskFile() override;

    // flags bit 0: read an existing file; else bit 1: write (created or truncated); else false.
    // The path goes through FileSystem::ResolvePath.
    virtual bool Open(const char* path, std::uint32_t flags);
    // Waits until idle, then closes. False when not open.
    virtual bool Close();
    // Queues a read of n bytes rounded up to whole sectors, from the sector holding the
    // position. Refused unless open for reading and position + rounded n fits the rounded size.
    // The buffer must hold the rounded size; bytes past the end of the file read as 0.
    virtual bool Read(void* buffer, std::uint32_t n);
    // Queues a write of n bytes from the sector holding the position. Whole sectors are
    // written; the last one is padded with zeros, and the file ends at the true length.
    virtual bool Write(const void* buffer, std::uint32_t n);
    // whence (low 31 bits): 0 from the start, 1 from the position, 2 back from the rounded
    // size. The result is clamped to [0, rounded size]; -1 when not open or whence is unknown.
    virtual std::int32_t Seek(std::int32_t offset, std::uint32_t whence);
    // The size rounded up to a multiple of 2048, or -1 when not open.
    virtual std::int32_t Size() const;
    // True when not open; otherwise pumps the FileSystem queue and answers whether no request
    // of this file is pending.
    virtual bool IsIdle();
    // True while the pending request has met an error and waits to be tried again: the clock
    // has to move before it can end, so waiting loops sleep instead of spinning.
    bool IsRetrying() const { return pending_ != 0 && errorSeen_ != 0; }

    // Called by the pump for the head of the queue: true when the request is finished.
    bool Progress();
    // The FileSystem is going away: any queued request is dropped.
    void DetachFileSystem();
    // True when the last request was given up after kGiveUpMs of errors. Cleared by the next
    // Read or Write.
    bool HasFailed() const { return failed_ != 0; }
    bool IsOpen() const { return open_ != 0; }
    std::uint32_t Position() const { return position_; }
    // The true size in bytes.
    std::uint32_t FileSize() const { return fileSize_; }

private:
    // The file system this file was made under, while it is still the live service.
    FileSystem* Service() const;
    bool Queue(Kind kind, void* buffer, std::uint32_t n);
    // Hands the rest of the request to the platform; false when it is not in flight.
    bool Issue();
    // Notes one error and paces the next attempt; true once the request is to be given up.
    bool NoteError(platform::FileError error);
    // Ends the request; always answers true (finished).
    bool Complete(bool success);

    FileSystem* fileSystem_ = nullptr;
    Kind kind_ = Kind::Read;
    std::uint64_t offset_ = 0;      // byte offset of the request, a multiple of 2048
    unsigned char* buffer_ = nullptr;
    std::uint32_t requestSize_ = 0;  // n rounded up to a multiple of 2048
    std::uint32_t bytes_ = 0;        // n as the caller asked
    std::uint32_t callerBytes_ = 0;  // bytes written straight from the caller's buffer
    std::uint32_t transferred_ = 0;  // bytes of the request already moved
    platform::FileHandle handle_ = platform::kInvalidFile;
    std::uint32_t fileSize_ = 0;
    std::uint32_t roundedSize_ = 0;
    std::uint32_t position_ = 0;
    std::uint32_t openFlags_ = 0;
    std::uint8_t open_ = 0;
    std::uint8_t toBeIssued_ = 0;
    std::uint8_t pending_ = 0;
    std::uint8_t failed_ = 0;
    std::uint8_t errorSeen_ = 0;
    std::uint8_t waitingRetry_ = 0;   // the next hand-over waits for retryAtMs_
    std::uint32_t firstErrorMs_ = 0;  // platform ticks of the request's first error
    std::uint32_t retryAtMs_ = 0;
    // The last, partial sector of a write, padded with zeros.
    unsigned char padding_[2048] = {};
};
