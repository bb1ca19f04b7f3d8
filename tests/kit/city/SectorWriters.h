#pragma once
// Writers of the sector sections the world sectors draw: instance sections ("GEBI" with its
// 32-byte instance records), scene quadtrees ("SCND") and interiors ("IRDT": rooms, instance
// lists, portals and boxes). Bytes are put at their stored offsets, not through the engine's
// declarations. Fixtures: an exterior sector, and three rooms joined by two portals.
#include <cstdint>
#include <vector>

#include "kit/city/CityWriters.h"

namespace citykit {

struct InstanceDesc {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    uint16_t handle = 0x0401;  // container 1, model 1
    float yaw = 0.0f;          // turned about the up axis (radians)
};
// Words: 0 the count, 1-2 the key, 4-8 the range bounds; the records from byte 64.
struct InstanceRanges {
    int32_t w[5] = {0, 0, 0, -1, -1};  // w4..w8; -1: the count
};
Bytes InstanceSection(int32_t k0, int32_t k1, const std::vector<InstanceDesc>& instances,
                      InstanceRanges ranges = {});

struct SceneNodeDesc {
    uint16_t level = 0, cellX = 0, cellZ = 0;
    std::vector<int32_t> instances;  // leaf entries of the node
    uint16_t children[4] = {0, 0, 0, 0};
};
// Header 40 bytes (nodes, leaves, stride 8, leaf count, node count, root size, origin, key at
// 32/36), then the 16-byte nodes, then the leaf list.
Bytes SceneSection(int32_t k0, int32_t k1, float rootSize, float originX, float originZ,
                   const std::vector<SceneNodeDesc>& nodes);

struct PortalDesc {
    float corners[4][3];
    int32_t behind;
};
// An axis-aligned box in the loaded form: half sizes, rotation rows 2 and 3, position term.
struct BoxDesc {
    float cx, cy, cz, hx, hy, hz;
};
struct RoomDesc {
    std::vector<uint16_t> entries;
    std::vector<PortalDesc> portals;
    std::vector<BoxDesc> boxes;
};
// Header 56 bytes, 52 used (key at 0/4, origin at 8/12, room count at 20, offsets of rooms 24, entries
// 32, portals 40, boxes 48), then the tables in that order.
Bytes InteriorSection(int32_t k0, int32_t k1, float originX, float originZ, const std::vector<RoomDesc>& rooms);

// The collision section's record A: header 40 bytes (nodes at 0 with their count at 4, items at 8
// with their count at 12, root cell size 16, origin 20/24, key 28/32, grid count 36), then the
// quadtree nodes, then the 4-byte items (shape id, placement); each node's `instances` are the
// placements of its items.
Bytes CollisionRecord(int32_t k0, int32_t k1, float rootSize, float originX, float originZ,
                      const std::vector<SceneNodeDesc>& nodes, uint16_t shapeId);

// A square portal in the plane z = const, corners ordered so that it faces +z viewers (seen
// from larger z looking down -z).
PortalDesc PortalFacingPlusZ(float cx, float cy, float z, float half, int32_t behind);
PortalDesc PortalFacingMinusZ(float cx, float cy, float z, float half, int32_t behind);

// Three rooms in a row along -z (room 1: z 0..-10, room 2: -10..-20, room 3: -20..-30, each
// 10 wide and 6 high), the outside (room 0) seeing room 1 through a portal at z = 0 and room 1
// seeing room 2 through one at z = -10; one instance in each room (indices 0, 1, 2, the third
// of container 59).
std::vector<RoomDesc> ThreeRooms();

}  // namespace citykit
