#pragma once
// A whole small file read asynchronously into a buffer of its own (the menu sound and music
// files): the owner queues itself on the task list and asks Poll from its Run.
#include <cstdint>

class MenuFileRead {
public:
    ~MenuFileRead() { Forget(); }
    // -1 when the file does not open, its size when that is 0 or less, 0 when no buffer or the
    // read is refused; otherwise the (sector-rounded) size with the read queued.
    int32_t Start(const char* path);
    // False while the read is pending; then bytes holds the file (null after a failed read)
    // and size its true length.
    bool Poll(const uint8_t** bytes, uint32_t* size);
    // Closes the file and frees the buffer.
    void Forget();
    bool IsOpen() const { return file_ >= 0; }

private:
    int file_ = -1;
    uint8_t* buffer_ = nullptr;
    uint32_t size_ = 0;
};
