/*
 * Builds a 51,200-byte replay block in memory: an 80-byte header holding a table of sections, then
 * their data. The constructor fixes the layout and leaves the rest zero. After that the setters
 * fill the director section through Word, which drops what falls outside it, and Section and Load
 * hand the result on.
 */
#include "cameras/kit/KeyframeSectionWriter.h"

#include <cstring>

#include "input/ReplayBuffer.h"

namespace {

constexpr uint32_t kHeaderBytes = 80;
constexpr uint32_t kDataBytes = 51200 - kHeaderBytes;
constexpr uint32_t kSetupOffset = 160;

constexpr uint32_t Round16(uint32_t n) { return (n + 15u) & ~15u; }

void Put32(std::vector<uint8_t>& bytes, uint32_t at, uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

}  // namespace

KeyframeSectionWriter::KeyframeSectionWriter(uint32_t setupLength) : block_(51200, 0) {
    // The five sections (offset, size) from offset 4 of the header, then the mission at 54.
    const uint32_t rest = kDataBytes - kSetupOffset - Round16(setupLength);
    // With setupLength 0, rest is 50,960: the director section gets 6,370 rounded up to 6,384
    // bytes at 160, the input section 33,440 at 6,544 and the last one 11,136 at 39,984, ending
    // exactly at 51,120. The length must not pass 50,960, or the unsigned rest wraps.
    const uint32_t directorOffset = Round16(kSetupOffset + setupLength);
    const uint32_t directorSize = Round16(rest / 8);
    const uint32_t inputOffset = Round16(directorOffset + directorSize);
    const uint32_t inputSize = Round16((rest - directorSize) * 3 / 4);
    const uint32_t lastOffset = Round16(inputOffset + inputSize);
    const uint32_t lastSize = rest - directorSize - inputSize;
    const uint32_t words[10] = {0,           148,       kSetupOffset, setupLength, inputOffset,
                                inputSize,   directorOffset, directorSize, lastOffset, lastSize};
    // The table names the input section before the director section, although the director's data
    // lies first.
    for (uint32_t i = 0; i < 10; ++i) Put32(block_, 4 + 4 * i, words[i]);
    block_[54] = 1;  // mission 1
    sectionOffset_ = kHeaderBytes + directorOffset;
    sectionSize_ = directorSize;
}

void KeyframeSectionWriter::Word(uint32_t offset, uint32_t value) {
    // In a section of 6,384 bytes the last word of record 144 sits at 6,380 and just fits; record
    // 145 is dropped whole.
    if (offset + 4 <= sectionSize_) Put32(block_, sectionOffset_ + offset, value);
}

void KeyframeSectionWriter::Float(uint32_t offset, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    Word(offset, bits);
}

void KeyframeSectionWriter::Count(uint32_t count) { Word(0, count); }

void KeyframeSectionWriter::Record(uint32_t i, uint32_t type, int32_t time, float speed, float blur, uint32_t target,
                                   const std::array<float, 6>& shot) {
    const uint32_t at = 4 + 44 * i;
    Word(at + 0, type);
    Word(at + 4, static_cast<uint32_t>(time));
    Float(at + 8, speed);
    Float(at + 12, blur);
    Word(at + 16, target);
    for (uint32_t w = 0; w < 6; ++w) Float(at + 20 + 4 * w, shot[w]);
}

void KeyframeSectionWriter::Chases(const std::vector<int32_t>& ticks, uint32_t target) {
    for (uint32_t i = 0; i < ticks.size(); ++i) Record(i, 1, ticks[i], 1.0f, 0.0f, target);
    // The count is the number of ticks given, even where records past the section's end were
    // dropped.
    Count(static_cast<uint32_t>(ticks.size()));
}

std::vector<uint8_t> KeyframeSectionWriter::Section() const {
    return std::vector<uint8_t>(block_.begin() + sectionOffset_, block_.begin() + sectionOffset_ + sectionSize_);
}

bool KeyframeSectionWriter::Load(ReplayBuffer* replay) const { return replay->LoadReplay(block_.data(), block_.size()); }

