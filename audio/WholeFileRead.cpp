#include "audio/WholeFileRead.h"

#include <new>

#include "core/DiskFile.h"
#include "core/FileSystem.h"

WholeFileRead::~WholeFileRead() {
    // Closing waits for a read in flight, so the buffer goes only afterwards.
    if (file_ >= 0) FileSystem::Close(file_);
}

bool WholeFileRead::Start(const char* path) {
    if (file_ >= 0) return false;
    bytes_.reset();
    size_ = 0;
    readStarted_ = false;
    file_ = FileSystem::Open(path, 0);
    if (file_ < 0) {
        file_ = -1;
        return false;
    }
    // The read fills whole sectors, but only the file's own bytes are handed over: the zeros
    // past its end must not pass for data a loader checks offsets against.
    const DiskFile* disk = FileSystem::Lookup(file_);
    const std::int32_t rounded = FileSystem::Size(file_);
    if (!disk || rounded <= 0) return true;
    bytes_.reset(new (std::nothrow) std::uint8_t[static_cast<std::uint32_t>(rounded)]());
    if (!bytes_) return true;
    size_ = disk->FileSize();
    readStarted_ = FileSystem::Read(file_, bytes_.get(), size_);
    return true;
}

bool WholeFileRead::Busy() const { return file_ >= 0 && FileSystem::IsBusy(file_); }

std::unique_ptr<std::uint8_t[]> WholeFileRead::Finish(std::uint32_t* size) {
    *size = 0;
    if (file_ < 0) return nullptr;
    const bool ok = readStarted_ && !FileSystem::HasFailed(file_);
    FileSystem::Close(file_);
    file_ = -1;
    if (!ok) {
        bytes_.reset();
        return nullptr;
    }
    *size = size_;
    return std::move(bytes_);
}
