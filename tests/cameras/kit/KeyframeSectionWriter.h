#pragma once
// A replay block written byte by byte from the stored tables, with a director section of any
// size (set by the set-up block's length) and any field, loaded through LoadReplay.
#include <array>
#include <cstdint>
#include <vector>

class ReplayBuffer;

class KeyframeSectionWriter {
public:
    // A block laid out for a set-up block of that length (0: a 6,384-byte director section,
    // 50,960: none), mission 1, everything else 0.
    explicit KeyframeSectionWriter(uint32_t setupLength = 0);
    uint32_t SectionSize() const { return sectionSize_; }
    uint32_t Capacity() const { return sectionSize_ < 48 ? 0 : (sectionSize_ - 4) / 44; }

    void Count(uint32_t count);
    // Record i written field by field at 4 + 44 i (only inside the section).
    void Record(uint32_t i, uint32_t type, int32_t time, float speed, float blur, uint32_t target,
                const std::array<float, 6>& shot = {});
    // One 32-bit word at a byte offset of the section (only inside it).
    void Word(uint32_t offset, uint32_t value);
    void Float(uint32_t offset, float value);
    // A chase record at each tick, count set.
    void Chases(const std::vector<int32_t>& ticks, uint32_t target);

    const std::vector<uint8_t>& Block() const { return block_; }
    std::vector<uint8_t> Section() const;
    bool Load(ReplayBuffer* replay) const;

private:
    std::vector<uint8_t> block_;
    uint32_t sectionOffset_ = 0;  // in the block
    uint32_t sectionSize_ = 0;
};

