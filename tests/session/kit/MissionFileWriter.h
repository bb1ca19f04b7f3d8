#pragma once
// Writes mission file pieces from the documented layouts: the "EMOB" object stream (count,
// type words at multiples of 4, record headers size | alignment << 24 at multiples of 2, the
// object's own data), "EMPR" (a word, then 12-byte records) and "EM__" containers on
// ChunkWriter, sub-chunks in any order and nesting.
#include <cstdint>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "kit/ChunkWriter.h"

namespace testkit {

struct EmobRecord {
    std::vector<uint8_t> data;
    uint8_t alignment = 0;
};

struct EmobObject {
    uint32_t type = 3;
    std::optional<EmobRecord> record;
    // The object's own data, as the stand-in classes read it: a length word, then the bytes,
    // padded with zeros to the words the type's class reads (types 4 and 5 read none: no bytes).
    std::vector<uint8_t> own;
};

// The words of its own data the class of an object type reads after its record; by class id
// (1 for a class outside the table: the stand-in's length word).
uint32_t EmobOwnWords(uint32_t type);
uint32_t EmobOwnWordsOfClass(int classId);

// The stream as it lies from a 64-aligned address.
std::vector<uint8_t> EmobStream(const std::vector<EmobObject>& objects, int64_t countField = -1);
std::vector<uint8_t> EmprSection(const std::vector<std::array<uint32_t, 3>>& records, uint32_t lead = 0);

// A mission file ("CHNK" container) holding an "EMMS" record and the "EM__" container.
std::vector<uint8_t> MissionFileWith(const std::vector<uint8_t>& emms, const ChunkWriter& em);

// A copy of bytes at a 64-aligned address.
class AlignedBytes {
public:
    explicit AlignedBytes(const std::vector<uint8_t>& bytes);
    ~AlignedBytes();
    AlignedBytes(const AlignedBytes&) = delete;
    AlignedBytes& operator=(const AlignedBytes&) = delete;
    const uint8_t* data() const { return data_; }
    uint32_t size() const { return size_; }

private:
    uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
};

}  // namespace testkit
