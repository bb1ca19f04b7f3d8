#pragma once
// Reads one file whole through the FileSystem in the background: Start opens it, allocates
// its size in whole sectors and starts the read; Finish, once Busy answers false, closes the
// file and hands over the bytes (null when the file did not open or the read failed) and the
// file's true length; the buffer itself is rounded up to whole sectors.
#include <cstdint>
#include <memory>

class WholeFileRead {
public:
    WholeFileRead() = default;
    WholeFileRead(const WholeFileRead&) = delete;
    WholeFileRead& operator=(const WholeFileRead&) = delete;
    ~WholeFileRead();

    // False (handle -1) when the file does not open.
    bool Start(const char* path);
    bool Busy() const;
    std::unique_ptr<std::uint8_t[]> Finish(std::uint32_t* size);
    int Handle() const { return file_; }

private:
    int file_ = -1;
    bool readStarted_ = false;
    std::uint32_t size_ = 0;
    std::unique_ptr<std::uint8_t[]> bytes_;
};
