#pragma once
// Wraps fuzz bytes as the only chunk of an in-memory version-3 image, so handlers receive them
// the way a load job hands over a sub-chunk. The image (and so the chunk) is writable and
// 64-aligned; it lives as long as the object.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ChunkFile.h"

class ChunkImage {
public:
    ChunkImage(const char (&tag)[5], std::uint8_t version, const std::string& bytes);
    ~ChunkImage();
    ChunkImage(const ChunkImage&) = delete;
    ChunkImage& operator=(const ChunkImage&) = delete;
    bool Opened() const { return opened_; }
    ChunkFile& File() { return file_; }

private:
    std::uint8_t* image_ = nullptr;
    ChunkFile file_;
    bool opened_ = false;
};
