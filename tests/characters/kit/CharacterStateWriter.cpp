/*
 * Builds a character state record byte by byte: a factory makes a zero-filled buffer of the form's
 * full size and sets its fields, then chained calls can alter or shorten it. Float goes through
 * Word and Word through Byte, so the bounds check in Byte covers every write.
 */
#include "characters/kit/CharacterStateWriter.h"

#include <cstring>

namespace charkit {

CharacterStateWriter CharacterStateWriter::Free(uint8_t condition, uint8_t category, const float position[3],
                                                const float forward[3]) {
    CharacterStateWriter w;
    w.bytes_.assign(kFreeSize, 0);
    w.Byte(kCondition, condition).Byte(kCategory, category);
    for (size_t i = 0; i < 3; ++i) w.Float(kVector + 4 * i, position[i]).Float(kForward + 4 * i, forward[i]);
    return w;
}

CharacterStateWriter CharacterStateWriter::Attached(uint8_t condition, uint8_t category, const float offset[3],
                                                    int32_t drive) {
    CharacterStateWriter w;
    w.bytes_.assign(kAttachedSize, 0);
    w.Byte(kFlags, 1).Byte(kCondition, condition).Byte(kCategory, category);
    for (size_t i = 0; i < 3; ++i) w.Float(kVector + 4 * i, offset[i]);
    // The drive mode sits at offset 16, where the free form keeps its forward vector.
    w.Word(kDrive, uint32_t(drive));
    return w;
}

CharacterStateWriter& CharacterStateWriter::Byte(size_t offset, uint8_t value) {
    // A write past the end is dropped, so after Cut(6) a Word at offset 4 stores just its two low
    // bytes.
    if (offset < bytes_.size()) bytes_[offset] = value;
    return *this;
}

CharacterStateWriter& CharacterStateWriter::Word(size_t offset, uint32_t value) {
    // Low byte first whatever the host's order: 0x12345678 at offset 4 becomes 78 56 34 12.
    for (size_t i = 0; i < 4; ++i) Byte(offset + i, uint8_t(value >> (8 * i)));
    return *this;
}

CharacterStateWriter& CharacterStateWriter::Float(size_t offset, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return Word(offset, bits);
}

CharacterStateWriter& CharacterStateWriter::Cut(size_t n) {
    // Can only shorten; a larger n leaves the record as it is.
    if (n < bytes_.size()) bytes_.resize(n);
    return *this;
}

}  // namespace charkit
