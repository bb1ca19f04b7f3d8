#pragma once
// The stored layouts the world sectors read: the scene quadtree ("SCND"), the interior rooms and
// portals ("IRDT"), the instance records ("GEBI") and the collision section's instance list
// ("JNR!" record A). Offsets stay as stored, relative to the section start; each section is
// checked whole once before the sectors walk it, so the walks read nothing outside it and visit
// every node at most once.
#include <cstddef>
#include <cstdint>

#include "core/Matrix.h"
#include "core/Vec4.h"
#include "physics/PhysQuadtree.h"

class WorldSector;

// Scene section header.
struct ScndHeader {
    uint32_t nodesOffset;   // 16-byte quadtree nodes, the root first
    uint32_t leavesOffset;  // leaf-list entries; 0 without entries
    uint32_t leafStride;    // bytes per leaf-list entry (at least 4)
    uint32_t leafCount;
    uint32_t nodeCount;
    float rootSize;  // world units
    float originX;
    float originZ;
    int32_t key[2];
};
static_assert(sizeof(ScndHeader) == 40);
static_assert(offsetof(ScndHeader, leafCount) == 12 && offsetof(ScndHeader, key) == 32);

struct ScndNode {
    uint16_t items;  // bits 12-15 item count, bits 0-11 first leaf-list entry
    uint16_t level;  // cell size = root size / 2^level
    uint16_t cellX;
    uint16_t cellZ;
    uint16_t children[4];  // node numbers, 0 = none

    int32_t ItemCount() const { return items >> 12; }
    int32_t FirstItem() const { return items & 0xFFF; }
};
static_assert(sizeof(ScndNode) == 16);

// Interior section header.
struct IrdtHeader {
    int32_t key[2];
    float originX;
    float originZ;
    uint32_t reserved16;
    int32_t roomCount;  // room 0 is the outside
    uint32_t roomsOffset;
    uint32_t reserved28;
    uint32_t entriesOffset;  // 16-bit instance-list entries
    uint32_t reserved36;
    uint32_t portalsOffset;
    uint32_t reserved44;
    uint32_t boxesOffset;
};
static_assert(sizeof(IrdtHeader) == 52);
static_assert(offsetof(IrdtHeader, roomCount) == 20 && offsetof(IrdtHeader, roomsOffset) == 24);
static_assert(offsetof(IrdtHeader, entriesOffset) == 32 && offsetof(IrdtHeader, portalsOffset) == 40);
static_assert(offsetof(IrdtHeader, boxesOffset) == 48);

struct IrdtRoom {
    uint32_t entryCount;
    uint32_t firstEntry;
    uint32_t portalCount;
    uint32_t firstPortal;
    uint32_t boxCount;
    uint32_t firstBox;
};
static_assert(sizeof(IrdtRoom) == 24);

struct IrdtPortal {
    float corners[4][3];
    int32_t roomBehind;
};
static_assert(sizeof(IrdtPortal) == 52);

// An oriented box as the interior section holds it once loaded: half sizes (x, y, z, 1), the
// second and third rows of the box rotation, then the position term, in world units.
struct IrdtBox {
    float m[4][4];
};
static_assert(sizeof(IrdtBox) == 64);

// Instance-list entry bits.
inline constexpr uint16_t kEntryIndexMask = 0x3FFF;
inline constexpr uint16_t kEntryLitPath = 0x8000;
inline constexpr uint16_t kEntryLitVariant = 0x4000;

// Model handle of an instance record, at byte 12.
inline constexpr uint32_t kInstanceHandleOffset = 12;
uint16_t InstanceModelHandle(const uint8_t* record);
// Index of the next instance of the record's part chain (-1 none), the 16-bit word at byte 14.
inline constexpr uint32_t kInstanceChainOffset = 14;
int32_t InstanceChainNext(const uint8_t* record);
Vec4 InstancePosition(const uint8_t* record);

struct SectorTables {
    static constexpr int32_t kMaxRooms = 256;

    // The instance section: a count of at most 4096, range words ascending within the count,
    // the records inside the section.
    static bool CheckInstances(const WorldSector& sector);
    // Scene quadtree: header, nodes and leaves inside the section, levels below 16, items within
    // the leaf list, children inside the node table, no node reached twice and the root never a
    // child, and every leaf naming an instance below the count.
    static bool CheckScene(const WorldSector& sector);
    // Interior: rooms, entries, portals and boxes inside the section, portals naming rooms,
    // entries naming instances below the count, at most kMaxRooms rooms, finite portals.
    static bool CheckInterior(const WorldSector& sector);
    // The physics instance list of the collision section (record A: nodes at offset 0 with their
    // count at 4, items at 8 with their count at 12, root cell size at 16, origin at 20 and 24,
    // markers at 28 and 32, grid count at 36); false when it does not fit or does not pass the
    // physics checks, a node is reached twice, or an item names a placement past the count.
    static bool BuildCollisionList(const WorldSector& sector, PhysInstanceList* list);

    // Readers over checked sections.
    static const ScndHeader* Scene(const WorldSector& sector);
    static const ScndNode* Node(const WorldSector& sector, int32_t node);
    static int32_t LeafInstance(const WorldSector& sector, int32_t entry);
    static const IrdtHeader* Interior(const WorldSector& sector);
    static const IrdtRoom* Room(const WorldSector& sector, int32_t room);
    static uint16_t Entry(const WorldSector& sector, uint32_t entry);
    static const IrdtPortal* Portal(const WorldSector& sector, uint32_t portal);
    static const IrdtBox* Box(const WorldSector& sector, uint32_t box);
};
