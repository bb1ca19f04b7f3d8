/*
 * Lays out a 32-byte header and the payload in one aligned block, then opens a ChunkFile over it
 * and records whether that worked.
 */
#include "kit/ChunkImage.h"

#include <cstring>

#include "platform/Memory.h"

ChunkImage::ChunkImage(const char (&tag)[5], std::uint8_t version, const std::string& bytes) {
    const std::size_t size = 32 + bytes.size();
    image_ = static_cast<std::uint8_t*>(platform::AlignedAlloc(size, 64));
    std::memset(image_, 0, 32);
    const std::uint32_t words[8] = {ChunkFile::kMagic, 0, 1, 3, MakeTag(tag), 32, version, std::uint32_t(bytes.size())};
    std::memcpy(image_, words, sizeof words);
    // Comes after the memcpy, which leaves this byte zero.
    image_[26] = 4;  // alignment 16: the version byte sits at 24, then name length and alignment
    if (!bytes.empty()) std::memcpy(image_ + 32, bytes.data(), bytes.size());
    opened_ = file_.OpenFromMemory(image_, std::uint32_t(size), true);
}

ChunkImage::~ChunkImage() {
    // The file was opened over image_, so it is reset before the block goes.
    file_.Reset();
    platform::AlignedFree(image_);
}
