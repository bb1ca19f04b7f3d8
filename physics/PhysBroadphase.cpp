#include "physics/PhysBroadphase.h"

#include "physics/PhysArena.h"
#include "physics/PhysShape.h"
#include "physics/PhysStaticGeometry.h"
#include "platform/Debug.h"

namespace {

uint64_t OverlapEntries(int32_t n) { return n > 1 ? uint64_t(n) * uint64_t(n - 1) / 2 : 0; }

void InitSweepList(PhysSweepList* list, PhysEndpoint* nodes, int32_t count, void* block) {
    list->block = block;
    list->nodeCount = count;
    list->nodes = nodes;
    for (int32_t i = 0; i < count; ++i) {
        nodes[i].next = i + 1 < count ? &nodes[i + 1] : nullptr;
        nodes[i].previous = i > 0 ? &nodes[i - 1] : nullptr;
    }
    list->freeHead = count > 0 ? nodes : nullptr;
    list->pendingHead = list->sortedHead = list->sortedTail = nullptr;
}

}  // namespace

bool PhysInstanceMasks::IsExcluded(const PhysInstanceMasks* masks, int32_t i) {
    if (masks == nullptr) return false;
    if (i < 0 || i >= masks->end) return true;
    for (const uint32_t* bits : masks->excluded)
        if (bits != nullptr && ((bits[i >> 5] >> (i & 31)) & 1u) != 0) return true;
    return false;
}

uint32_t PhysBroadphase::BodySlotStorage(int32_t n) {
    return PhysArena::SizeOf<PhysBodySlot>(n) + 2 * PhysArena::SizeOf<PhysEndpoint>(2 * uint64_t(n)) +
           PhysArena::SizeOf<uint16_t>(OverlapEntries(n));
}

uint32_t PhysBroadphase::ArenaSize(int32_t slotCount, int32_t bodyCount) {
    return PhysArena::SizeOf<PhysBroadphase>(1) + PhysArena::SizeOf<PhysInstanceListSlot>(slotCount) +
           BodySlotStorage(bodyCount) + PhysArena::SizeOf<PhysInstanceCache>(1) +
           PhysArena::SizeOf<PhysCandidatePair>(kPhysGlobalCandidates);
}

PhysBroadphase* PhysBroadphase::Init(int32_t slotCount, PhysWorld* world, PhysArena* arena, int32_t bodyCount) {
    bool ok = true;
    PhysBroadphase* bp = PhysArena::Take<PhysBroadphase>(arena, 1, &ok);
    PhysInstanceListSlot* slots = PhysArena::Take<PhysInstanceListSlot>(arena, slotCount, &ok);
    PhysBodySlot* bodySlots = PhysArena::Take<PhysBodySlot>(arena, bodyCount, &ok);
    PhysEndpoint* nodesX = PhysArena::Take<PhysEndpoint>(arena, 2 * uint64_t(bodyCount), &ok);
    PhysEndpoint* nodesZ = PhysArena::Take<PhysEndpoint>(arena, 2 * uint64_t(bodyCount), &ok);
    uint16_t* overlap = PhysArena::Take<uint16_t>(arena, OverlapEntries(bodyCount), &ok);
    PhysInstanceCache* cache = PhysArena::Take<PhysInstanceCache>(arena, 1, &ok);
    PhysCandidatePair* candidates = PhysArena::Take<PhysCandidatePair>(arena, kPhysGlobalCandidates, &ok);
    if (!ok) return nullptr;

    bp->arena = arena;
    bp->slotCount = slotCount;
    bp->slots = slots;
    bp->world = world;
    bp->bodySlots = bodySlots;
    bp->bodySlotCount = bodyCount;
    for (int32_t i = 0; i < bodyCount; ++i) {
        bodySlots[i].next = i + 1 < bodyCount ? &bodySlots[i + 1] : nullptr;
        bodySlots[i].cellsA.top = -1;
        bodySlots[i].cellsB.top = -1;
    }
    bp->freeSlots = bodyCount > 0 ? bodySlots : nullptr;
    InitSweepList(&bp->sweepX, nodesX, 2 * bodyCount, arena);
    InitSweepList(&bp->sweepZ, nodesZ, 2 * bodyCount, arena);
    PhysPairTable& pairs = bp->pairs;
    pairs.block = arena;
    pairs.slotTable = bodySlots;
    pairs.slotCount = bodyCount;
    pairs.overlap = overlap;
    for (int i = 1; i < kPhysPairRecords; ++i) {
        pairs.records[i].next = static_cast<uint16_t>(i + 1 < kPhysPairRecords ? i + 1 : 0);
        pairs.records[i].previous = static_cast<uint16_t>(i - 1);
    }
    pairs.freeHead = 1;
    bp->originX = -240.0f;
    bp->originZ = -240.0f;
    bp->cellSize = 480.0f;
    bp->instanceCache = cache;
    PhysInstanceCache::Init(cache);
    PhysCellBlockPool& blocks = bp->cellBlocks;
    for (int i = 0; i < kPhysCellBlocks; ++i) {
        blocks.next[i] = static_cast<int16_t>((i + 1) % kPhysCellBlocks);
        blocks.previous[i] = static_cast<int16_t>((i + kPhysCellBlocks - 1) % kPhysCellBlocks);
    }
    blocks.freeHead = 0;
    blocks.usedHead = -1;
    bp->candidates = candidates;
    return bp;
}

PhysInstanceListSlot* PhysBroadphase::AddInstanceList(const PhysInstanceList* list, PhysBroadphase* bp,
                                                      const PhysGeom* placements, const PhysInstanceMasks* masks) {
    if (list->gridCount != 1) {
        bp->originX = bp->originZ = -240.0f * static_cast<float>(list->gridCount) - 480.0f;
        bp->cellSize = list->rootCellSize;
    } else if (list->marker[0] == -3 && list->marker[1] == -3) {
        bp->localOriginX = list->originX - 10.0f * list->rootCellSize;
        bp->localOriginZ = list->originZ - 10.0f * list->rootCellSize;
        bp->localCellSize = list->rootCellSize;
    }
    for (int32_t i = 0; i < bp->slotCount; ++i) {
        PhysInstanceListSlot& slot = bp->slots[i];
        if (slot.list != nullptr) continue;
        ++bp->listChanges;
        slot.owner = bp;
        slot.list = list;
        slot.placements = placements;
        slot.masks = masks;
        return &slot;
    }
    platform::DebugPrintf("physics: no free instance-list slot (%d taken)\n", bp->slotCount);
    return nullptr;
}

int PhysBroadphase::RemoveInstanceList(PhysBroadphase* bp, const PhysInstanceList* list) {
    if (list == nullptr) return 1;
    for (int32_t i = 0; i < bp->slotCount; ++i) {
        if (bp->slots[i].list != list) continue;
        ++bp->listChanges;
        bp->slots[i].list = nullptr;
        return 2;
    }
    return 1;
}

PhysShape* PhysGeomSlots::GetShape(const PhysBroadphase* bp, uint32_t shapeId) {
    const PdlBlob* blob = bp->staticSlots[(shapeId >> 12) & 0xF];
    if (blob == nullptr) return nullptr;
    return PdlBlob::GetEntry(blob, static_cast<int32_t>(shapeId & 0xFFF));
}
