/*
 * Checks the raw instance, scene, interior and collision sections of a sector and gives typed
 * access to their records. The accessors cast and add offsets without any test, so the matching
 * check must have succeeded first. CheckInstances comes before the others, because they compare
 * their indices with the instance count it limits. A failed check logs its reason and answers
 * false, and the tree checks also make sure that a walk ends and meets no node twice.
 */
#include "world/SectorTables.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/Offset.h"
#include "platform/Debug.h"
#include "world/WorldSector.h"

namespace {
// count records of size bytes at offset lie inside a section of sectionSize bytes, aligned.
bool Inside(const uint8_t* base, uint32_t sectionSize, uint64_t offset, uint64_t count, uint64_t size,
            uint64_t alignment) {
    if (base == nullptr) return false;
    // The real address is tested, not just the offset, because the records are read through cast
    // pointers.
    if ((reinterpret_cast<uintptr_t>(base) + offset) % alignment != 0) return false;
    // The offset is compared first so that the subtraction cannot wrap. In a section of 100 bytes,
    // two records of 12 at offset 80 need 24 bytes where 20 remain and are refused.
    return offset <= sectionSize && count * size <= sectionSize - offset;
}

// The answer is always false, so a check can log and fail in one return statement.
bool Refuse(const WorldSector& sector, const char* tag, const char* what) {
    platform::DebugPrintf("%s chunk of %s: %s, sector not drawn\n", tag, sector.source.text, what);
    return false;
}

bool Finite(float v) { return std::isfinite(v); }
}  // namespace

uint16_t InstanceModelHandle(const uint8_t* record) { return LoadU16(record + kInstanceHandleOffset); }

// The stored 16 bits are signed: 0xFFFF comes back as -1.
int32_t InstanceChainNext(const uint8_t* record) { return int16_t(LoadU16(record + kInstanceChainOffset)); }

// The position is the first 12 bytes of the record; w is 1 so that matrices translate it as a
// point.
Vec4 InstancePosition(const uint8_t* record) {
    float p[3];
    std::memcpy(p, record, sizeof p);
    return Vec4(p[0], p[1], p[2], 1.0f);
}

bool SectorTables::CheckInstances(const WorldSector& sector) {
    if (sector.instances == nullptr || sector.instanceArray == nullptr) return Refuse(sector, "GEBI", "no instance section");
    // 36 bytes are nine words, enough for words 4 to 8 read below.
    if (sector.instancesSize < 36) return Refuse(sector, "GEBI", "instance section too short");
    const int32_t count = sector.InstanceCount();
    if (count < 0 || count > WorldSector::kMaxInstances) return Refuse(sector, "GEBI", "instance count above 4096");
    int32_t previous = 0;
    // Words 4 to 8 are range ends that may not fall or pass the count. With 100 instances 10, 40,
    // 40, 70, 100 is accepted, the equal pair being an empty range; 10, 40, 30 is refused.
    for (int w = 4; w <= 8; ++w) {
        const int32_t bound = sector.InstanceWord(w);
        if (bound < previous || bound > count) return Refuse(sector, "GEBI", "instance ranges outside the count");
        previous = bound;
    }
    const uint64_t arrayOffset = uint64_t(sector.instanceArray - sector.instances);
    // A pointer before the section would wrap arrayOffset, so this comparison has to come first.
    if (sector.instanceArray < sector.instances ||
        !Inside(sector.instances, sector.instancesSize, arrayOffset, uint64_t(count), WorldSector::kInstanceRecordSize,
                4))
        return Refuse(sector, "GEBI", "instance records outside the section");
    return true;
}

const ScndHeader* SectorTables::Scene(const WorldSector& sector) {
    return reinterpret_cast<const ScndHeader*>(sector.scene);
}

const ScndNode* SectorTables::Node(const WorldSector& sector, int32_t node) {
    const ScndHeader* h = Scene(sector);
    return reinterpret_cast<const ScndNode*>(sector.scene + h->nodesOffset) + node;
}

// The instance index is the first four bytes of an entry. It is copied out because leafStride may
// be any number from 4 to 4096 and entries need not be aligned.
int32_t SectorTables::LeafInstance(const WorldSector& sector, int32_t entry) {
    const ScndHeader* h = Scene(sector);
    int32_t index;
    std::memcpy(&index, sector.scene + h->leavesOffset + uint64_t(entry) * h->leafStride, 4);
    return index;
}

bool SectorTables::CheckScene(const WorldSector& sector) {
    if (!Inside(sector.scene, sector.sceneSize, 0, 1, sizeof(ScndHeader), 4)) return Refuse(sector, "SCND", "scene header outside");
    const ScndHeader* h = Scene(sector);
    // Testing for finite values as well keeps out infinity, which would pass the comparison with
    // 0.
    if (!(Finite(h->rootSize) && h->rootSize > 0.0f && Finite(h->originX) && Finite(h->originZ)))
        return Refuse(sector, "SCND", "scene root size or origin not usable");
    // Children are 16-bit indices, so no more than 65536 nodes could be addressed.
    if (h->nodeCount == 0 || h->nodeCount > 65536 ||
        !Inside(sector.scene, sector.sceneSize, h->nodesOffset, h->nodeCount, sizeof(ScndNode), 2))
        return Refuse(sector, "SCND", "scene nodes outside the section");
    // An empty leaf list is accepted whatever its offset and stride; otherwise a stride below 4
    // could not hold the index.
    if (h->leafCount > 0 && (h->leafStride < 4 || h->leafStride > 4096 ||
                             !Inside(sector.scene, sector.sceneSize, h->leavesOffset, h->leafCount, h->leafStride, 1)))
        return Refuse(sector, "SCND", "scene leaf list outside the section");
    const int32_t count = sector.InstanceCount();
    std::vector<uint8_t> reached(h->nodeCount, 0);
    reached[0] = 1;
    for (uint32_t n = 0; n < h->nodeCount; ++n) {
        const ScndNode* node = Node(sector, int32_t(n));
        if (node->level >= 16) return Refuse(sector, "SCND", "scene node level above 15");
        // Must precede the loop, as LeafInstance does not check its entry. A node with first item
        // 6 and 3 items needs at least 9 leaves.
        if (uint32_t(node->FirstItem() + node->ItemCount()) > h->leafCount) return Refuse(sector, "SCND", "scene items outside");
        for (int32_t k = 0; k < node->ItemCount(); ++k) {
            const int32_t u = LeafInstance(sector, node->FirstItem() + k);
            if (u < 0 || u >= count) return Refuse(sector, "SCND", "scene leaf names no instance");
        }
        for (uint16_t child : node->children) {
            // 0 means no child, which also keeps the root from being anyone's child.
            if (child == 0) continue;
            if (child >= h->nodeCount) return Refuse(sector, "SCND", "scene child outside the node table");
            // Levels rise at every step and end at 15, so a path has at most 16 nodes and cannot
            // loop.
            if (Node(sector, child)->level <= node->level) return Refuse(sector, "SCND", "scene child not deeper than its node");
            // The count is 0 at the first visit and passes; a second parent finds 1 and is
            // refused. A walk therefore meets each node at most once.
            if (reached[child]++) return Refuse(sector, "SCND", "scene node reached twice");
        }
    }
    return true;
}

const IrdtHeader* SectorTables::Interior(const WorldSector& sector) {
    return reinterpret_cast<const IrdtHeader*>(sector.interior);
}

const IrdtRoom* SectorTables::Room(const WorldSector& sector, int32_t room) {
    return reinterpret_cast<const IrdtRoom*>(sector.interior + Interior(sector)->roomsOffset) + room;
}

// The factor is 64 bits wide so that a large entry number cannot wrap the offset.
uint16_t SectorTables::Entry(const WorldSector& sector, uint32_t entry) {
    return LoadU16(sector.interior + Interior(sector)->entriesOffset + 2ull * entry);
}

const IrdtPortal* SectorTables::Portal(const WorldSector& sector, uint32_t portal) {
    return reinterpret_cast<const IrdtPortal*>(sector.interior + Interior(sector)->portalsOffset) + portal;
}

const IrdtBox* SectorTables::Box(const WorldSector& sector, uint32_t box) {
    return reinterpret_cast<const IrdtBox*>(sector.interior + Interior(sector)->boxesOffset) + box;
}

// Room 0 is checked like the others. A list with count 0 is skipped, so its first index may hold
// anything.
bool SectorTables::CheckInterior(const WorldSector& sector) {
    if (!Inside(sector.interior, sector.interiorSize, 0, 1, sizeof(IrdtHeader), 4))
        return Refuse(sector, "IRDT", "interior header outside");
    const IrdtHeader* h = Interior(sector);
    if (!Finite(h->originX) || !Finite(h->originZ)) return Refuse(sector, "IRDT", "interior origin not usable");
    if (h->roomCount < 1 || h->roomCount > kMaxRooms) return Refuse(sector, "IRDT", "interior room count outside 1-256");
    if (!Inside(sector.interior, sector.interiorSize, h->roomsOffset, uint64_t(h->roomCount), sizeof(IrdtRoom), 4))
        return Refuse(sector, "IRDT", "interior rooms outside the section");
    const int32_t count = sector.InstanceCount();
    for (int32_t r = 0; r < h->roomCount; ++r) {
        const IrdtRoom* room = Room(sector, r);
        if (room->entryCount > 0 &&
            !Inside(sector.interior, sector.interiorSize, h->entriesOffset + 2ull * room->firstEntry, room->entryCount,
                    2, 2))
            return Refuse(sector, "IRDT", "interior instance list outside the section");
        // Only the bits under kEntryIndexMask name the instance; the rest of the entry plays no
        // part in this test.
        for (uint32_t e = 0; e < room->entryCount; ++e)
            if ((Entry(sector, room->firstEntry + e) & kEntryIndexMask) >= count)
                return Refuse(sector, "IRDT", "interior entry names no instance");
        // The first portal is counted in records of 52 bytes: portal 3 starts 156 bytes after
        // portalsOffset.
        if (room->portalCount > 0 &&
            !Inside(sector.interior, sector.interiorSize, h->portalsOffset + uint64_t(room->firstPortal) * 52,
                    room->portalCount, sizeof(IrdtPortal), 4))
            return Refuse(sector, "IRDT", "interior portals outside the section");
        for (uint32_t p = 0; p < room->portalCount; ++p) {
            const IrdtPortal* portal = Portal(sector, room->firstPortal + p);
            // roomBehind is signed, so both ends are tested: with 5 rooms, 0 to 4 are accepted.
            if (portal->roomBehind < 0 || portal->roomBehind >= h->roomCount) return Refuse(sector, "IRDT", "portal names no room");
            for (const auto& corner : portal->corners)
                if (!Finite(corner[0]) || !Finite(corner[1]) || !Finite(corner[2]))
                    return Refuse(sector, "IRDT", "portal corner not finite");
        }
        if (room->boxCount > 0 &&
            !Inside(sector.interior, sector.interiorSize, h->boxesOffset + uint64_t(room->firstBox) * 64,
                    room->boxCount, sizeof(IrdtBox), 4))
            return Refuse(sector, "IRDT", "interior boxes outside the section");
    }
    return true;
}

// Fills the list with pointers into the collision section, not copies, so it is usable only while
// that section stays loaded. A late refusal leaves fields filled in, so the return value alone
// tells whether the list may be used.
bool SectorTables::BuildCollisionList(const WorldSector& sector, PhysInstanceList* list) {
    *list = PhysInstanceList{};
    const uint8_t* a = sector.collision;
    const uint32_t size = sector.collisionSize;
    // The fixed part ends with the four bytes at 36, hence 40.
    if (!Inside(a, size, 0, 1, 40, 4)) return Refuse(sector, "JNR!", "collision record too short");
    const uint32_t nodesOffset = LoadU32(a), nodeCount = LoadU32(a + 4);
    const uint32_t itemsOffset = LoadU32(a + 8);
    const int32_t itemCount = int32_t(LoadU32(a + 12));
    if (nodeCount == 0 || nodeCount > 65536 || !Inside(a, size, nodesOffset, nodeCount, sizeof(PhysQuadNode), 2))
        return Refuse(sector, "JNR!", "collision nodes outside the section");
    // The count is read as signed, so a stored value of 0x80000000 or more is refused as negative.
    if (itemCount < 0 ||
        (itemCount > 0 && !Inside(a, size, itemsOffset, uint64_t(itemCount), sizeof(PhysQuadItem), 2)))
        return Refuse(sector, "JNR!", "collision items outside the section");
    list->nodes = reinterpret_cast<const PhysQuadNode*>(a + nodesOffset);
    // An empty list gets null instead of an offset that was not checked.
    list->items = itemCount > 0 ? reinterpret_cast<const PhysQuadItem*>(a + itemsOffset) : nullptr;
    std::memcpy(&list->rootCellSize, a + 16, 4);
    std::memcpy(&list->originX, a + 20, 4);
    std::memcpy(&list->originZ, a + 24, 4);
    std::memcpy(list->marker, a + 28, 8);
    std::memcpy(&list->gridCount, a + 36, 4);
    list->nodeCount = int32_t(nodeCount);
    list->itemCount = itemCount;
    if (!PhysInstanceList::Validate(list, sector.source.text)) return Refuse(sector, "JNR!", "collision list refused by the physics checks");
    // A node shared by two parents would be walked once per path.
    std::vector<uint8_t> reached(nodeCount, 0);
    for (uint32_t n = 0; n < nodeCount; ++n)
        for (uint16_t child : list->nodes[n].children)
            if (child != 0 && reached[child]++) return Refuse(sector, "JNR!", "collision node reached twice");
    const int32_t count = sector.InstanceCount();
    // Ensures that a placement found in the tree can index the sector's instances; an index equal
    // to the count is already outside.
    for (int32_t i = 0; i < itemCount; ++i)
        if (list->items[i].placement >= count) return Refuse(sector, "JNR!", "collision item names no instance");
    return true;
}
