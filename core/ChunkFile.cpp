#include "core/ChunkFile.h"

#include <cstring>

#include "platform/Debug.h"
#include "platform/Memory.h"

namespace {

// Copies of chunks are aligned as their entry asks, at least to 16 and at most to a page.
std::size_t CopyAlignment(uint8_t alignLog2) {
    std::size_t alignment = std::size_t(1) << (alignLog2 > 12 ? 12 : alignLog2);
    return alignment < 16 ? 16 : alignment;
}

uint8_t* AllocateChunk(std::size_t bytes, uint8_t alignLog2) {
    return static_cast<uint8_t*>(platform::AlignedAlloc(bytes ? bytes : 1, CopyAlignment(alignLog2)));
}

}  // namespace

ChunkFile::ChunkFile() {
    std::memset(directory_, 0, sizeof directory_);
    for (auto& d : data_) d = nullptr;
}

ChunkFile::~ChunkFile() { Reset(); }

bool ChunkFile::Refuse(const char* why) {
    platform::DebugPrintf("ChunkFile: %s\n", why);
    Reset();
    return false;
}

void ChunkFile::Reset() {
    if (form_ == Form::Image) {
        for (int i = 0; i < dataCount_; ++i) {
            if (data_[i] != nullptr && directory_[i].keptInPlace != 1) platform::AlignedFree(data_[i]);
        }
    }
    for (int i = 0; i < dataCount_; ++i) data_[i] = nullptr;
    form_ = Form::Empty;
    compressed_ = 0;
    directoryCount_ = 0;
    dataCount_ = 0;
}

bool ChunkFile::OpenFromMemory(const void* image, uint32_t length, bool keep) {
    Reset();
    const BlockView view(image, length);
    ChunkHeader header;
    if (!view.Read(0, &header)) return Refuse("image shorter than its header");
    if (header.magic != kMagic) return Refuse("not a CHNK container");
    const uint32_t version = header.version & ~kCompressedBit;
    if (version != 2 && version != 3) return Refuse("only version 2 and 3 images are read");
    if (header.count > uint32_t(kMaxChunks)) return Refuse("more than 272 chunks");
    // Images are used as they are: their chunks are never decoded.
    const uint8_t compressed = (header.version & kCompressedBit) ? 1 : 0;
    form_ = Form::Image;
    const uint8_t* bytes = static_cast<const uint8_t*>(image);
    if (!(version == 3 ? OpenImageV3(bytes, length, header.count, keep) : OpenImageV2(bytes, length, header.count)))
        return false;
    compressed_ = compressed;
    return true;
}

bool ChunkFile::OpenImageV3(const uint8_t* image, uint32_t length, uint32_t count, bool keep) {
    const BlockView view(image, length);
    if (!view.Contains(sizeof(ChunkHeader), uint64_t(count) * sizeof(ChunkDirEntry)))
        return Refuse("directory runs past the image");
    std::memcpy(directory_, image + sizeof(ChunkHeader), count * sizeof(ChunkDirEntry));
    directoryCount_ = int(count);
    for (int i = 0; i < directoryCount_; ++i) {
        ChunkDirEntry& entry = directory_[i];
        const uint64_t bytes = uint64_t(entry.size) + entry.nameLength;
        if (!view.Contains(entry.offset, bytes)) return Refuse("chunk lies outside the image");
        if (keep) {
            entry.keptInPlace = 1;
            data_[i] = const_cast<uint8_t*>(image + entry.offset);
        } else {
            entry.keptInPlace = 0;
            data_[i] = AllocateChunk(bytes, entry.alignLog2);
            if (data_[i] == nullptr) return Refuse("out of memory for a chunk copy");
            std::memcpy(data_[i], image + entry.offset, bytes);
        }
        dataCount_ = i + 1;
    }
    return true;
}

bool ChunkFile::OpenImageV2(const uint8_t* image, uint32_t length, uint32_t count) {
    const BlockView view(image, length);
    uint64_t position = sizeof(ChunkHeader);
    for (uint32_t i = 0; i < count; ++i) {
        ChunkV2Record record;
        if (!view.Read(position, &record)) return Refuse("record runs past the image");
        if (record.nameLength > 255) return Refuse("chunk name longer than 255 bytes");
        const uint64_t contents = sizeof(ChunkV2Record) + uint64_t(record.nameLength) + record.size;
        if (record.recordLength < contents) return Refuse("record shorter than its contents");
        if (!view.Contains(position, contents)) return Refuse("record runs past the image");

        ChunkDirEntry& entry = directory_[i];
        entry = ChunkDirEntry{};
        entry.tag = record.tag;
        entry.version = record.version;
        entry.size = record.size;
        // The copy holds the data with the name appended, as version-3 chunks do.
        uint8_t* copy = AllocateChunk(uint64_t(record.size) + record.nameLength, 0);
        if (copy == nullptr) return Refuse("out of memory for a chunk copy");
        const uint8_t* name = image + position + sizeof(ChunkV2Record);
        std::memcpy(copy, name + record.nameLength, record.size);
        std::memcpy(copy + record.size, name, record.nameLength);
        entry.nameLength = uint8_t(record.nameLength);
        data_[i] = copy;
        directoryCount_ = int(i) + 1;
        dataCount_ = int(i) + 1;
        position += record.recordLength;
    }
    return true;
}

uint32_t ChunkFile::GetChunkId(int i) const { return ValidIndex(i) ? directory_[i].tag : 0; }

uint8_t ChunkFile::GetChunkVersion(int i) const { return ValidIndex(i) ? directory_[i].version : 0; }

uint32_t ChunkFile::GetChunkSize(int i) const { return ValidIndex(i) ? directory_[i].size : 0; }

const uint8_t* ChunkFile::GetChunkData(int i) const {
    return ValidIndex(i) && i < dataCount_ ? data_[i] : nullptr;
}

BlockView ChunkFile::GetChunkView(int i) const {
    const uint8_t* data = GetChunkData(i);
    return data ? BlockView(data, directory_[i].size) : BlockView();
}

uint32_t ChunkFile::ChunkSize(int i) const {
    if (!ValidIndex(i)) return 0;
    return directory_[i].size;
}
