/*
 * Validates a block of packed anchors once and then reads it in place. Open publishes its pointers
 * and counts only after every check has passed, which lets the group lookups work without checking
 * the block again. The block is not copied, so it must outlive the view. The decode functions
 * expand a record's packed points and normals into vectors.
 */
#include "vehicles/VehicleAnchors.h"

#include <cstring>

#include "platform/Debug.h"

namespace {

uint32_t ReadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

float SignedBits(uint32_t word, int first, int count, float scale) {
    // Sign-extends the field by hand: in 10 bits, raw 512 becomes -512, which at 0.005859375 is
    // -3.0, and 511 stays positive.
    const uint32_t raw = (word >> first) & ((1u << count) - 1u);
    const int32_t value = (raw & (1u << (count - 1))) ? static_cast<int32_t>(raw) - (1 << count) : static_cast<int32_t>(raw);
    return static_cast<float>(value) * scale;
}

Vec4 DecodePoint(uint32_t packed) {
    return Vec4(SignedBits(packed, 0, 10, 0.005859375f), SignedBits(packed, 10, 10, 0.005859375f),
                SignedBits(packed, 20, 12, 0.00732421875f), 1.0f);
}

Vec4 DecodeNormal(const uint8_t b[3]) {
    // Maps 0 to -1 and 255 to 1. No byte gives exactly 0 (127 and 128 give about -0.004 and
    // 0.004), and the result is not renormalised.
    auto c = [](uint8_t v) { return (static_cast<float>(v) / 255.0f - 0.5f) * 2.0f; };
    return Vec4(c(b[0]), c(b[1]), c(b[2]), 0.0f);
}

}  // namespace

bool AnchorData::Open(const uint8_t* data, uint32_t size) {
    *this = AnchorData();
    if (!data) return false;
    if (size < 8) {
        platform::DebugOutput("AnchorData: block shorter than its header\n");
        return false;
    }
    const uint32_t total = ReadU32(data);
    const uint32_t groups = ReadU32(data + 4);
    if (total > kMaxAnchors || groups > kMaxAnchors) {
        platform::DebugPrintf("AnchorData: %u anchors in %u groups exceed the limit\n", total, groups);
        return false;
    }
    const uint32_t first = RecordsOffset(groups);
    // Three groups put the records at offset 32, so 10 anchors need 232 bytes. This also covers
    // the group table, which ends before the records.
    if (static_cast<uint64_t>(first) + 20ull * total > size) {
        platform::DebugOutput("AnchorData: records run past the block\n");
        return false;
    }
    uint32_t previous = 0;
    for (uint32_t g = 0; g < groups; ++g) {
        const uint32_t start = ReadU32(data + 8 + 4 * g);
        // Ascending starts keep the subtraction in GroupSize from wrapping. Equal starts are
        // allowed and mean an empty group: starts 0, 4, 4 with total 10 give sizes 4, 0 and 6.
        if (start < previous || start > total) {
            platform::DebugPrintf("AnchorData: group %u starts at %u\n", g, start);
            return false;
        }
        previous = start;
    }
    data_ = data;
    records_ = reinterpret_cast<const AnchorRecord*>(data + first);
    total_ = total;
    groups_ = groups;
    return true;
}

uint32_t AnchorData::GroupFirst(uint32_t group) const {
    return group < groups_ ? ReadU32(data_ + 8 + 4 * group) : total_;
}

uint32_t AnchorData::GroupSize(uint32_t group) const {
    if (group >= groups_) return 0;
    const uint32_t next = group + 1 < groups_ ? GroupFirst(group + 1) : total_;
    return next - GroupFirst(group);
}

Vec4 DecodeNormalA(const AnchorRecord& anchor) { return DecodeNormal(anchor.normalA); }
Vec4 DecodeNormalB(const AnchorRecord& anchor) { return DecodeNormal(anchor.normalB); }
Vec4 DecodePositionA(const AnchorRecord& anchor) { return DecodePoint(anchor.pointA); }
Vec4 DecodePositionB(const AnchorRecord& anchor) { return DecodePoint(anchor.pointB); }
