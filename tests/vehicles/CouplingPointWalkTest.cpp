/*
 * Checks the search for a tractor's coupling point in a flat table of node records. Small trees
 * are written as raw bytes, copied into records and walked, with a vector table supplying the
 * coordinates. A span gives the distance to the next sibling, and the flag word decides whether a
 * subtree is entered or stepped over. The cases cover both the choice of point and malformed spans
 * or indices.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vehicles/TractorUnit.h"

namespace {

// Node records written as raw bytes from the record layout: kind u16 at 0, type u16 at 2, flag
// word u32 at 4, span u16 at 12, vector index i16 at 22; 32 bytes each.
struct RawNode {
    uint16_t kind, type;
    uint32_t flags;
    uint16_t span;
    int16_t vector;
};

// Fields that are not written stay zero. The final copy needs VehicleNodeRecord to be exactly 32
// bytes and plainly copyable; another size would shift the records or overrun the output.
std::vector<VehicleNodeRecord> Raw(const std::vector<RawNode>& nodes) {
    std::vector<uint8_t> bytes(32 * nodes.size(), 0);
    for (size_t i = 0; i < nodes.size(); ++i) {
        uint8_t* r = bytes.data() + 32 * i;
        std::memcpy(r + 0, &nodes[i].kind, 2);
        std::memcpy(r + 2, &nodes[i].type, 2);
        std::memcpy(r + 4, &nodes[i].flags, 4);
        std::memcpy(r + 12, &nodes[i].span, 2);
        std::memcpy(r + 22, &nodes[i].vector, 2);
    }
    std::vector<VehicleNodeRecord> out(nodes.size());
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

// The z values 3, 6 and 9 identify which vector was chosen. The table is 48 bytes long, so index 3
// would begin right at its end and must be rejected.
const float kVectors[3][4] = {{1, 2, 3, 1}, {4, 5, 6, 1}, {7, 8, 9, 1}};
const VehicleBodyTable kTable{reinterpret_cast<const uint8_t*>(kVectors), sizeof kVectors};

// In the points-only case, record 1 has flags 0x4 and span 2, so the walk jumps from it to record
// 3 and finds z = 6; entering the subtree would have given 3. A span of 0 has to advance by one
// record, or the walk would never move on.
TEST(CouplingPointWalk, StepsOverSubtreesWithoutPartsOrWheelsAndTakesTheFirstPointWithAVector) {
    struct Case {
        const char* name;
        std::vector<RawNode> nodes;
        bool found;
        float z;
    } const cases[] = {
        {"direct child", {{1, 1, 0x5, 2, -1}, {3, 34, 0, 1, 1}}, true, 6},
        {"first without a vector is passed", {{1, 1, 0x5, 3, -1}, {3, 34, 0, 1, -1}, {3, 34, 0, 1, 2}}, true, 9},
        {"a subtree of points only is skipped", {{1, 1, 0x5, 4, -1}, {3, 5, 0x4, 2, -1}, {3, 34, 0, 1, 0}, {3, 34, 0, 1, 1}}, true, 6},
        {"the root's span ends the walk", {{1, 1, 0x5, 1, -1}, {3, 34, 0, 1, 0}}, false, 0},
        {"a root without parts or wheels below is skipped whole", {{1, 1, 0x4, 2, -1}, {3, 34, 0, 1, 0}}, false, 0},
        {"span 0 steps one record", {{1, 1, 0x5, 3, -1}, {3, 5, 0, 0, -1}, {3, 34, 0, 0, 0}}, true, 3},
        {"a span past the end stops at the table's end", {{1, 1, 0x5, 900, -1}, {3, 5, 0, 700, -1}}, false, 0},
        {"a vector past the table is none", {{1, 1, 0x5, 2, -1}, {3, 34, 0, 1, 3}}, false, 0},
    };
    for (const Case& c : cases) {
        const std::vector<VehicleNodeRecord> nodes = Raw(c.nodes);
        Vec4 point(0, 0, 0, 1);
        EXPECT_EQ(FindTractorCouplingPoint(nodes.data(), static_cast<int32_t>(nodes.size()), kTable, &point), c.found)
            << c.name;
        EXPECT_EQ(point.z, c.z) << c.name;
    }
    Vec4 point(0, 0, 0, 1);
    EXPECT_FALSE(FindTractorCouplingPoint(nullptr, 0, kTable, &point));
    // The nodes alone would give a match, so the failure comes from the empty vector table.
    const std::vector<VehicleNodeRecord> one = Raw({{1, 1, 0x5, 2, -1}, {3, 34, 0, 1, 0}});
    EXPECT_FALSE(FindTractorCouplingPoint(one.data(), 2, VehicleBodyTable{nullptr, 0}, &point));
}

}  // namespace
