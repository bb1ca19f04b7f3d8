/*
 * Lays out instance, scene, interior and collision data as byte images, and builds a small set of
 * rooms to feed them. Each writer counts its variable parts first, derives the table offsets from
 * those counts, then fills a zeroed buffer in one pass with running indices. Nodes and rooms refer
 * to their slices of the shared tables by first index and count, so the order of writing the
 * entries must match the order of the owners. SceneSection and CollisionRecord take the same node
 * descriptions but store different headers and list entries.
 */
#include "kit/city/SectorWriters.h"

#include <cmath>

namespace citykit {

Bytes InstanceSection(int32_t k0, int32_t k1, const std::vector<InstanceDesc>& instances, InstanceRanges ranges) {
    const int32_t count = int32_t(instances.size());
    Bytes b(64 + 32 * instances.size(), 0);
    PutU32(b, 0, uint32_t(count));
    PutU32(b, 4, uint32_t(k0));
    PutU32(b, 8, uint32_t(k1));
    // A negative bound stands for the instance count, so with the default ranges and 3 instances
    // the words are 0, 0, 0, 3, 3.
    for (int i = 0; i < 5; ++i) PutU32(b, 16 + 4 * size_t(i), uint32_t(ranges.w[i] < 0 ? count : ranges.w[i]));
    for (size_t i = 0; i < instances.size(); ++i) {
        const size_t at = 64 + 32 * i;
        PutF32(b, at, instances[i].x);
        PutF32(b, at + 4, instances[i].y);
        PutF32(b, at + 8, instances[i].z);
        PutU16(b, at + 12, instances[i].handle);
        // Rotation in the yaw form: cos, sin, marker above 100.
        PutF32(b, at + 16, instances[i].yaw == 0.0f ? 1.0f : std::cos(instances[i].yaw));
        PutF32(b, at + 20, instances[i].yaw == 0.0f ? 0.0f : std::sin(instances[i].yaw));
        PutF32(b, at + 28, 200.0f);
    }
    return b;
}

Bytes SceneSection(int32_t k0, int32_t k1, float rootSize, float originX, float originZ,
                   const std::vector<SceneNodeDesc>& nodes) {
    size_t leaves = 0;
    for (const SceneNodeDesc& n : nodes) leaves += n.instances.size();
    const size_t nodesAt = 40, leavesAt = nodesAt + 16 * nodes.size();
    Bytes b(leavesAt + 8 * leaves, 0);
    PutU32(b, 0, uint32_t(nodesAt));
    // With no leaves the offset is 0 rather than the end of the nodes.
    PutU32(b, 4, leaves ? uint32_t(leavesAt) : 0u);
    PutU32(b, 8, 8);
    PutU32(b, 12, uint32_t(leaves));
    PutU32(b, 16, uint32_t(nodes.size()));
    PutF32(b, 20, rootSize);
    PutF32(b, 24, originX);
    PutF32(b, 28, originZ);
    PutU32(b, 32, uint32_t(k0));
    PutU32(b, 36, uint32_t(k1));
    size_t leaf = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const SceneNodeDesc& n = nodes[i];
        const size_t at = nodesAt + 16 * i;
        // The count sits in the top 4 bits and the first leaf index in the low 12: 3 instances
        // starting at leaf 5 give 0x3005. A node can therefore hold at most 15 instances, and its
        // first index must stay below 4096. leaf still has its starting value here; the loop below
        // advances it.
        PutU16(b, at, uint16_t((n.instances.size() << 12) | leaf));
        PutU16(b, at + 2, n.level);
        PutU16(b, at + 4, n.cellX);
        PutU16(b, at + 6, n.cellZ);
        for (int c = 0; c < 4; ++c) PutU16(b, at + 8 + 2 * size_t(c), n.children[c]);
        // Entries are 8 bytes apart, matching the stride in the header; the second word stays
        // zero.
        for (int32_t u : n.instances) PutU32(b, leavesAt + 8 * leaf++, uint32_t(u));
    }
    return b;
}

Bytes InteriorSection(int32_t k0, int32_t k1, float originX, float originZ, const std::vector<RoomDesc>& rooms) {
    size_t entries = 0, portals = 0, boxes = 0;
    for (const RoomDesc& r : rooms) {
        entries += r.entries.size();
        portals += r.portals.size();
        boxes += r.boxes.size();
    }
    const size_t roomsAt = 56;
    const size_t entriesAt = roomsAt + 24 * rooms.size();
    // Entries are 2 bytes each, so an odd number would leave the portals off a 4-byte boundary.
    // One room with 3 entries: entries at 80, ending at 86, portals at 88.
    const size_t portalsAt = (entriesAt + 2 * entries + 3) & ~size_t(3);
    const size_t boxesAt = portalsAt + 52 * portals;
    Bytes b(boxesAt + 64 * boxes, 0);
    PutU32(b, 0, uint32_t(k0));
    PutU32(b, 4, uint32_t(k1));
    PutF32(b, 8, originX);
    PutF32(b, 12, originZ);
    PutU32(b, 20, uint32_t(rooms.size()));
    PutU32(b, 24, uint32_t(roomsAt));
    PutU32(b, 32, uint32_t(entriesAt));
    PutU32(b, 40, uint32_t(portalsAt));
    PutU32(b, 48, uint32_t(boxesAt));
    // Running indices into the entry, portal and box tables. Each room stores their current values
    // as its first indices before its own items advance them.
    size_t e = 0, p = 0, x = 0;
    for (size_t i = 0; i < rooms.size(); ++i) {
        const RoomDesc& r = rooms[i];
        const size_t at = roomsAt + 24 * i;
        PutU32(b, at, uint32_t(r.entries.size()));
        PutU32(b, at + 4, uint32_t(e));
        PutU32(b, at + 8, uint32_t(r.portals.size()));
        PutU32(b, at + 12, uint32_t(p));
        PutU32(b, at + 16, uint32_t(r.boxes.size()));
        PutU32(b, at + 20, uint32_t(x));
        for (uint16_t entry : r.entries) PutU16(b, entriesAt + 2 * e++, entry);
        for (const PortalDesc& portal : r.portals) {
            const size_t pa = portalsAt + 52 * p++;
            for (int c = 0; c < 4; ++c)
                for (int k = 0; k < 3; ++k) PutF32(b, pa + 12 * size_t(c) + 4 * size_t(k), portal.corners[c][k]);
            PutU32(b, pa + 48, uint32_t(portal.behind));
        }
        for (const BoxDesc& box : r.boxes) {
            const size_t ba = boxesAt + 64 * x++;
            // Unlike BoxVolume's matrix, this form keeps the half sizes as they are and the
            // negated centre unscaled; row 0 holds the sizes, not a rotation axis.
            const float rows[4][4] = {{box.hx, box.hy, box.hz, 1.0f},
                                      {0.0f, 1.0f, 0.0f, 0.0f},
                                      {0.0f, 0.0f, 1.0f, 0.0f},
                                      {-box.cx, -box.cy, -box.cz, 1.0f}};
            for (int row = 0; row < 4; ++row)
                for (int k = 0; k < 4; ++k) PutF32(b, ba + 16 * size_t(row) + 4 * size_t(k), rows[row][k]);
        }
    }
    return b;
}

Bytes CollisionRecord(int32_t k0, int32_t k1, float rootSize, float originX, float originZ,
                      const std::vector<SceneNodeDesc>& nodes, uint16_t shapeId) {
    size_t items = 0;
    for (const SceneNodeDesc& n : nodes) items += n.instances.size();
    const size_t nodesAt = 40, itemsAt = nodesAt + 16 * nodes.size();
    Bytes b(itemsAt + 4 * items, 0);
    PutU32(b, 0, uint32_t(nodesAt));
    PutU32(b, 4, uint32_t(nodes.size()));
    PutU32(b, 8, items ? uint32_t(itemsAt) : 0u);
    PutU32(b, 12, uint32_t(items));
    PutF32(b, 16, rootSize);
    PutF32(b, 20, originX);
    PutF32(b, 24, originZ);
    PutU32(b, 28, uint32_t(k0));
    PutU32(b, 32, uint32_t(k1));
    size_t item = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const SceneNodeDesc& n = nodes[i];
        const size_t at = nodesAt + 16 * i;
        // Packed as in SceneSection, with the same limits of 15 items and 4095 for the first
        // index, but counting 4-byte items.
        PutU16(b, at, uint16_t((n.instances.size() << 12) | item));
        // The level is a single byte here, where SceneSection stores 16 bits.
        b[at + 2] = uint8_t(n.level);
        PutU16(b, at + 4, n.cellX);
        PutU16(b, at + 6, n.cellZ);
        for (int c = 0; c < 4; ++c) PutU16(b, at + 8 + 2 * size_t(c), n.children[c]);
        for (int32_t u : n.instances) {
            PutU16(b, itemsAt + 4 * item, shapeId);
            PutU16(b, itemsAt + 4 * item + 2, uint16_t(u));
            ++item;
        }
    }
    return b;
}

// The corners run counter-clockwise as seen from +z: the first edge goes along +x and the second
// along +y, and their cross product points to +z.
PortalDesc PortalFacingPlusZ(float cx, float cy, float z, float half, int32_t behind) {
    return PortalDesc{{{cx - half, cy - half, z}, {cx + half, cy - half, z}, {cx + half, cy + half, z},
                       {cx - half, cy + half, z}},
                      behind};
}

// The same square with its top edge first, which reverses the winding and turns the normal to -z.
PortalDesc PortalFacingMinusZ(float cx, float cy, float z, float half, int32_t behind) {
    return PortalDesc{{{cx - half, cy + half, z}, {cx + half, cy + half, z}, {cx + half, cy - half, z},
                       {cx - half, cy - half, z}},
                      behind};
}

// Index 0 is the outside and gets no box or entry, hence four elements. For r = 2 the box is
// centred at z = -15 with half depth 5, so it spans -10 to -20. The portals lead one way, 0 to 1
// to 2; room 3 has a box and an entry but no portal leading to it.
std::vector<RoomDesc> ThreeRooms() {
    std::vector<RoomDesc> rooms(4);
    rooms[0].portals.push_back(PortalFacingPlusZ(0.0f, 3.0f, 0.0f, 2.0f, 1));
    rooms[1].portals.push_back(PortalFacingPlusZ(0.0f, 3.0f, -10.0f, 2.0f, 2));
    for (int r = 1; r <= 3; ++r) {
        rooms[size_t(r)].boxes.push_back(BoxDesc{0.0f, 3.0f, -5.0f - 10.0f * float(r - 1), 5.0f, 3.0f, 5.0f});
        rooms[size_t(r)].entries.push_back(uint16_t(r - 1));
    }
    return rooms;
}

}  // namespace citykit
