#pragma once
// Character state records as raw little-endian bytes, laid out by hand from the record's table
// (not through the game's record structs): the free form (28 bytes: flags, condition, category,
// position, forward) and the attached form (20 bytes: flags, condition, category, offset, drive
// mode). Any byte can be overridden and the record cut short, for the readers' refusals.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace charkit {

class CharacterStateWriter {
public:
    static constexpr size_t kFreeSize = 28, kAttachedSize = 20;
    static constexpr size_t kFlags = 0, kCondition = 2, kCategory = 3, kVector = 4, kForward = 16, kDrive = 16;

    static CharacterStateWriter Free(uint8_t condition, uint8_t category, const float position[3],
                                     const float forward[3]);
    static CharacterStateWriter Attached(uint8_t condition, uint8_t category, const float offset[3], int32_t drive);

    CharacterStateWriter& Byte(size_t offset, uint8_t value);
    CharacterStateWriter& Float(size_t offset, float value);
    CharacterStateWriter& Word(size_t offset, uint32_t value);
    // Keeps the first n bytes.
    CharacterStateWriter& Cut(size_t n);

    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    const uint8_t* Data() const { return bytes_.data(); }
    size_t Size() const { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace charkit
