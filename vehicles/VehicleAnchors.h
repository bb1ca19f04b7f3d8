#pragma once
// Damage-mark anchor data of a vehicle model, read in place after one check of the whole
// block: an 8-byte header (total anchors, groups), the first anchor index of each group,
// padding to 16 bytes, then 20-byte anchor records.
#include <cstddef>
#include <cstdint>

#include "core/Vec4.h"

struct AnchorRecord {
    uint32_t pointA;  // packed: x bits 0-9, y bits 10-19 (x 0.005859375), z bits 20-31 (x 0.00732421875)
    uint32_t pointB;
    uint8_t normalA[3];
    uint8_t glass;  // non-zero: on glass
    uint8_t normalB[3];
    uint8_t unused15;
    uint16_t blend;  // t = value / 65535
    uint16_t unused18;
};
static_assert(sizeof(AnchorRecord) == 20);
static_assert(offsetof(AnchorRecord, normalA) == 8 && offsetof(AnchorRecord, glass) == 11);
static_assert(offsetof(AnchorRecord, normalB) == 12 && offsetof(AnchorRecord, blend) == 16);

// A checked view of one anchor block; empty (no anchors) when absent or malformed.
class AnchorData {
public:
    static constexpr uint32_t kMaxAnchors = 800;

    // Checks the block: total at most 800, groups within the block, first indices ascending and
    // not beyond the total, every record inside. False (with a debug message) leaves it empty.
    bool Open(const uint8_t* data, uint32_t size);
    bool IsOpen() const { return records_ != nullptr; }
    uint32_t Total() const { return total_; }
    uint32_t GroupCount() const { return groups_; }
    uint32_t GroupFirst(uint32_t group) const;
    // The next group's first index minus this one's (the total for the last); 0 for a bad group.
    uint32_t GroupSize(uint32_t group) const;
    const AnchorRecord* Record(uint32_t index) const { return index < total_ ? &records_[index] : nullptr; }
    // Offset of the first record from the block start.
    static uint32_t RecordsOffset(uint32_t groups) { return (8 + 4 * groups + 15) & ~15u; }

private:
    const uint8_t* data_ = nullptr;
    const AnchorRecord* records_ = nullptr;
    uint32_t total_ = 0;
    uint32_t groups_ = 0;
};

Vec4 DecodeNormalA(const AnchorRecord& anchor);
Vec4 DecodeNormalB(const AnchorRecord& anchor);
Vec4 DecodePositionA(const AnchorRecord& anchor);
Vec4 DecodePositionB(const AnchorRecord& anchor);
