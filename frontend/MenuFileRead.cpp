#include "frontend/MenuFileRead.h"

#include <new>

#include "core/DiskFile.h"
#include "core/FileSystem.h"

int32_t MenuFileRead::Start(const char* path) {
    Forget();
    file_ = FileSystem::Open(path, 0);
    if (file_ < 0) return -1;
    const int32_t size = FileSystem::Size(file_);
    if (size <= 0) {
        Forget();
        return size;
    }
    buffer_ = new (std::nothrow) uint8_t[uint32_t(size)]();
    // Sectors are read whole, but only the file's own bytes are handed over: a file cut short
    // must not pass for a whole one padded with zeros.
    const DiskFile* disk = FileSystem::Lookup(file_);
    size_ = disk ? disk->FileSize() : uint32_t(size);
    if (!buffer_ || !FileSystem::Read(file_, buffer_, size_)) {
        Forget();
        return 0;
    }
    return size;
}

bool MenuFileRead::Poll(const uint8_t** bytes, uint32_t* size) {
    if (file_ >= 0 && FileSystem::IsBusy(file_)) return false;
    const bool read = file_ >= 0 && !FileSystem::HasFailed(file_);
    *bytes = read ? buffer_ : nullptr;
    *size = read ? size_ : 0;
    return true;
}

void MenuFileRead::Forget() {
    if (file_ >= 0) FileSystem::Close(file_);
    file_ = -1;
    delete[] buffer_;
    buffer_ = nullptr;
    size_ = 0;
}
