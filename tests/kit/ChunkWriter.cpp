/*
 * Turns the collected chunk layouts into container bytes. Both version 3 builders reserve a zeroed
 * directory behind the header, append the chunks and fill each directory entry once the chunk's
 * offset is known. Version 2 has no directory and puts a record in front of each chunk instead.
 * Building leaves the collected chunks as they are, so one writer can give several forms.
 */
#include "kit/ChunkWriter.h"

#include <cassert>
#include <cstring>

#include "core/ChunkFile.h"
#include "core/Offset.h"
#include "kit/LzEncoder.h"

namespace testkit {

namespace {

using Bytes = std::vector<uint8_t>;

// Grows the buffer with zeros when the word would end past it: a write at 12 into 8 bytes makes it
// 16 long.
void ChunkWriterPut32(Bytes& out, std::size_t at, uint32_t value) {
    if (out.size() < at + 4) out.resize(at + 4, 0);
    StoreU32(&out[at], value);
}

// The name follows the data directly, with no padding or terminator between them. Version 2 puts
// the name first and does not use this.
Bytes Payload(const ChunkLayout& chunk) {
    Bytes payload(chunk.data);
    payload.insert(payload.end(), chunk.name.begin(), chunk.name.end());
    return payload;
}

// Replaces whatever the buffer held, so it has to run before anything is appended. The word at
// byte 4 stays zero.
void WriteHeader(Bytes& out, uint32_t count, uint32_t version) {
    out.assign(sizeof(ChunkHeader), 0);
    ChunkWriterPut32(out, 0, ChunkFile::kMagic);
    ChunkWriterPut32(out, 8, count);
    ChunkWriterPut32(out, 12, version);
}

// The directory must already have been reserved, as the copy does not grow the buffer. The size
// field counts the data alone, without name or padding, and in a compressed file it is still the
// unpacked length.
void WriteEntry(Bytes& out, std::size_t index, const ChunkLayout& chunk, uint32_t offset) {
    ChunkDirEntry entry{};
    entry.tag = chunk.tag;
    entry.offset = offset;
    entry.version = chunk.version;
    entry.nameLength = uint8_t(chunk.name.size());
    entry.alignLog2 = chunk.alignLog2;
    entry.size = uint32_t(chunk.data.size());
    std::memcpy(&out[sizeof(ChunkHeader) + index * sizeof(ChunkDirEntry)], &entry, sizeof entry);
}

// The stored bytes of a chunk in a compressed streamed container, before sector padding.
Bytes CompressedStoredBytes(const ChunkLayout& chunk) {
    const uint32_t need = ChunkWriter::CompressedNeed(chunk);
    const Bytes payload = Payload(chunk);
    auto rounded = [](std::size_t n) { return RoundUpPow2(n, ChunkFile::kSectorSize); };
    // The plain form is padded with zeros up to the full buffer size, because its length is what
    // marks it as plain.
    auto raw = [&] {
        Bytes bytes(payload);
        bytes.resize(need, 0);
        return bytes;
    };
    // The reader takes a chunk whose stored sectors span exactly its buffer as it is.
    const bool rawPossible = need % ChunkFile::kSectorSize == 0;
    Bytes block;
    switch (chunk.storage) {
        case ChunkStorage::Stored:
            block = EncodeStoredBlock(payload);
            break;
        case ChunkStorage::Lz:
            block = EncodeLzBlockForChunk(payload, need);
            break;
        case ChunkStorage::Auto: {
            block = EncodeLzBlockForChunk(payload, need);
            Bytes stored = EncodeStoredBlock(payload);
            // Sizes are compared in whole sectors, so a few bytes saved within a sector count for
            // nothing and a tie keeps the LZ block. With a need of 4096, a block of 3000 bytes
            // still takes 4096 and the plain bytes are used, while one of 2000 takes 2048 and
            // stays.
            if (rounded(stored.size()) < rounded(block.size())) block = std::move(stored);
            if (rawPossible && rounded(block.size()) >= need) return raw();
            break;
        }
    }
    // This also overrides an explicit Stored or Lz choice: with a need of 2048, a block of 1500
    // bytes fills one sector, and the reader would take its header and contents for the plain
    // bytes.
    if (rawPossible && rounded(block.size()) == need) return raw();
    return block;
}

}  // namespace

uint32_t ChunkWriter::Tag(std::string_view tag) {
    assert(tag.size() == 4);
    // The first character lands in the lowest byte, so "MDPC" becomes 0x4350444D. The casts to
    // uint8_t keep characters above 0x7F from spreading their sign into the higher bytes.
    return uint32_t(uint8_t(tag[0])) | (uint32_t(uint8_t(tag[1])) << 8) | (uint32_t(uint8_t(tag[2])) << 16) |
           (uint32_t(uint8_t(tag[3])) << 24);
}

uint32_t ChunkWriter::CompressedNeed(const ChunkLayout& chunk) {
    // Only the name is rounded to 4, not the sum: 10 data bytes and a 5-letter name give 10 + 8 =
    // 18, which an alignLog2 of 4 raises to 32.
    const uint64_t padded = chunk.data.size() + RoundUpPow2(chunk.name.size(), 4);
    return uint32_t(RoundUpPow2(padded, uint64_t(1) << chunk.alignLog2));
}

ChunkWriter& ChunkWriter::Add(std::string_view tag, std::span<const uint8_t> data, uint8_t version,
                              std::string_view name, uint8_t alignLog2) {
    ChunkLayout desc;
    desc.tag = Tag(tag);
    desc.version = version;
    desc.alignLog2 = alignLog2;
    desc.data.assign(data.begin(), data.end());
    desc.name.assign(name);
    return Add(std::move(desc));
}

ChunkWriter& ChunkWriter::Add(ChunkLayout desc) {
    // The directory entry keeps the name length in one byte, hence the limit of 255.
    assert(desc.name.size() <= 255 && chunks_.size() < std::size_t(ChunkFile::kMaxChunks));
    chunks_.push_back(std::move(desc));
    return *this;
}

ChunkWriter& ChunkWriter::AddContainer(std::string_view tag, const ChunkWriter& inner, uint8_t version) {
    // The inner image is built here and copied, so chunks added to the inner writer later do not
    // appear in this one.
    return Add(tag, inner.BuildImageV3(), version);
}

std::vector<uint8_t> ChunkWriter::BuildImageV3(bool compressedBit) const {
    Bytes out;
    const uint32_t count = uint32_t(chunks_.size());
    // The flag changes only the version word. The payloads are written unpacked either way.
    WriteHeader(out, count, 3 | (compressedBit ? ChunkFile::kCompressedBit : 0));
    out.resize(sizeof(ChunkHeader) + count * sizeof(ChunkDirEntry), 0);
    for (std::size_t i = 0; i < chunks_.size(); ++i) {
        const ChunkLayout& chunk = chunks_[i];
        const uint64_t alignment = std::max<uint64_t>(16, uint64_t(1) << chunk.alignLog2);
        // With 100 bytes written, a chunk of default alignment starts at 112 and one with
        // alignLog2 7 at 128. The gap is filled with zeros.
        const uint32_t offset = uint32_t(RoundUpPow2(out.size(), alignment));
        out.resize(offset, 0);
        const Bytes payload = Payload(chunk);
        out.insert(out.end(), payload.begin(), payload.end());
        WriteEntry(out, i, chunk, offset);
    }
    return out;
}

std::vector<uint8_t> ChunkWriter::BuildImageV2() const {
    Bytes out;
    WriteHeader(out, uint32_t(chunks_.size()), 2);
    for (const ChunkLayout& chunk : chunks_) {
        const std::size_t at = out.size();
        const uint32_t contents = uint32_t(sizeof(ChunkV2Record) + chunk.name.size() + chunk.data.size());
        ChunkV2Record record{};
        // The record length covers record, name, data and the zero padding behind them, so
        // contents of 41 bytes give 44 and the next record starts on a multiple of 4 from this
        // one. Alignment and storage choice have no place in this form.
        record.recordLength = uint32_t(RoundUpPow2(contents, 4));
        record.version = chunk.version;
        record.tag = chunk.tag;
        record.size = uint32_t(chunk.data.size());
        record.nameLength = uint32_t(chunk.name.size());
        out.resize(at + record.recordLength, 0);
        std::memcpy(&out[at], &record, sizeof record);
        std::memcpy(&out[at + sizeof record], chunk.name.data(), chunk.name.size());
        if (!chunk.data.empty())
            std::memcpy(&out[at + sizeof record + chunk.name.size()], chunk.data.data(), chunk.data.size());
    }
    return out;
}

std::vector<uint8_t> ChunkWriter::BuildStreamed(bool compressed) const {
    Bytes out;
    const uint32_t count = uint32_t(chunks_.size());
    WriteHeader(out, count, 3 | (compressed ? ChunkFile::kCompressedBit : 0));
    // The header and directory are padded to whole sectors together, so the first chunk's offset
    // is known before anything is appended.
    out.resize(RoundUpPow2(sizeof(ChunkHeader) + count * sizeof(ChunkDirEntry), ChunkFile::kSectorSize), 0);
    for (std::size_t i = 0; i < chunks_.size(); ++i) {
        const ChunkLayout& chunk = chunks_[i];
        // The storage choice matters only in a compressed file. Otherwise the payload goes in
        // unchanged.
        const Bytes stored = compressed ? CompressedStoredBytes(chunk) : Payload(chunk);
        // Every chunk starts on a sector; the last one ends at the end of the file, unpadded.
        out.resize(RoundUpPow2(out.size(), ChunkFile::kSectorSize), 0);
        const uint32_t offset = uint32_t(out.size());
        out.insert(out.end(), stored.begin(), stored.end());
        WriteEntry(out, i, chunk, offset);
    }
    return out;
}

}  // namespace testkit
