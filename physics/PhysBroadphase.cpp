#include "physics/PhysBroadphase.h"

#include <cmath>

#include "physics/PhysArena.h"
#include "physics/PhysBody.h"
#include "physics/PhysShape.h"
#include "physics/PhysStaticGeometry.h"
#include "physics/PhysWorld.h"
#include "platform/Debug.h"

namespace {

uint64_t OverlapEntries(int32_t n) { return n > 1 ? uint64_t(n) * uint64_t(n - 1) / 2 : 0; }

}  // namespace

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
    // Slots are 8-bit numbers in the sweep lists and pair records: bodies past 256 get none.
    const int32_t usable = bodyCount < kPhysMaxBodySlots ? bodyCount : kPhysMaxBodySlots;
    if (usable < bodyCount)
        platform::DebugPrintf("physics: %d bodies but only %d broadphase slots\n", bodyCount, usable);
    bp->bodySlotCount = usable;
    for (int32_t i = 0; i < usable; ++i) {
        bodySlots[i].next = i + 1 < usable ? &bodySlots[i + 1] : nullptr;
        PhysCellSet::Init(&bodySlots[i].cellsA);
        PhysCellSet::Init(&bodySlots[i].cellsB);
    }
    bp->freeSlots = usable > 0 ? bodySlots : nullptr;
    bp->sweepX = PhysSweepList{arena, 2 * usable, nodesX, nullptr, nullptr, nullptr, nullptr};
    bp->sweepZ = PhysSweepList{arena, 2 * usable, nodesZ, nullptr, nullptr, nullptr, nullptr};
    PhysSweepList::Init(&bp->sweepX);
    PhysSweepList::Init(&bp->sweepZ);
    PhysPairTable::Init(bodySlots, &bp->pairs, usable, arena, overlap, world);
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
    if (list == nullptr || masks == nullptr || !PhysInstanceList::Validate(list)) {
        platform::DebugOutput("physics: instance list refused\n");
        return nullptr;
    }
    if (placements == nullptr && masks->end > 0 && list->itemCount > 0) {
        platform::DebugOutput("physics: instance list refused: items without placement records\n");
        return nullptr;
    }
    // The slot first, so that a refused list leaves the grid as it was.
    PhysInstanceListSlot* slot = nullptr;
    for (int32_t i = 0; i < bp->slotCount && slot == nullptr; ++i)
        if (bp->slots[i].list == nullptr) slot = &bp->slots[i];
    if (slot == nullptr) {
        platform::DebugPrintf("physics: no free instance-list slot (%d taken)\n", bp->slotCount);
        return nullptr;
    }
    if (list->gridCount != 1) {
        bp->originX = bp->originZ = -240.0f * static_cast<float>(list->gridCount) - 480.0f;
        bp->cellSize = list->rootCellSize;
    } else if (PhysInstanceList::IsLocal(list)) {
        bp->localOriginX = list->originX - 10.0f * list->rootCellSize;
        bp->localOriginZ = list->originZ - 10.0f * list->rootCellSize;
        bp->localCellSize = list->rootCellSize;
    }
    ++bp->listChanges;
    *slot = PhysInstanceListSlot{};
    slot->owner = bp;
    slot->list = list;
    slot->placements = placements;
    slot->masks = masks;
    return slot;
}

int PhysBroadphase::RemoveInstanceList(PhysBroadphase* bp, const PhysInstanceList* list) {
    if (list == nullptr) return 1;
    for (int32_t i = 0; i < bp->slotCount; ++i) {
        if (bp->slots[i].list != list) continue;
        ++bp->listChanges;
        bp->slots[i].list = nullptr;
        // Cached pseudo-bodies are keyed by list slot: a later list in this slot must not find them.
        PhysInstanceCache::Forget(bp->instanceCache);
        return 2;
    }
    return 1;
}

PhysShape* PhysGeomSlots::GetShape(const PhysBroadphase* bp, uint32_t shapeId) {
    const PdlBlob* blob = bp->staticSlots[(shapeId >> 12) & 0xF];
    if (blob == nullptr) return nullptr;
    return PdlBlob::GetEntry(blob, static_cast<int32_t>(shapeId & 0xFFF));
}

// ---- Counters ----

void PhysBroadphase::CountRefusal(int32_t* counter, const char* what) {
    if ((*counter)++ == 0) platform::DebugPrintf("physics: %s full, further entries refused\n", what);
}

namespace {

void Refuse(int32_t* counter, const char* what) { PhysBroadphase::CountRefusal(counter, what); }

}  // namespace

// ---- Cell blocks ----

PhysCellBlock* PhysCellBlockPool::Alloc(PhysCellBlockPool* pool) {
    const int32_t h = pool->freeHead;
    if (h < 0) return nullptr;
    if (pool->next[h] == h) {
        pool->freeHead = -1;
    } else {
        pool->next[pool->previous[h]] = pool->next[h];
        pool->previous[pool->next[h]] = pool->previous[h];
        pool->freeHead = pool->next[h];
    }
    if (pool->usedHead < 0) {
        pool->next[h] = pool->previous[h] = static_cast<int16_t>(h);
    } else {
        const int32_t u = pool->usedHead;
        pool->next[h] = static_cast<int16_t>(u);
        pool->previous[h] = pool->previous[u];
        pool->next[pool->previous[u]] = static_cast<int16_t>(h);
        pool->previous[u] = static_cast<int16_t>(h);
    }
    pool->usedHead = h;
    return &pool->blocks[h];
}

void PhysCellBlockPool::Free(PhysCellBlockPool* pool, PhysCellBlock* block) {
    const int32_t b = static_cast<int32_t>(block - pool->blocks);
    if (pool->next[b] == b) {
        pool->usedHead = -1;
    } else {
        pool->next[pool->previous[b]] = pool->next[b];
        pool->previous[pool->next[b]] = pool->previous[b];
        if (pool->usedHead == b) pool->usedHead = pool->next[b];
    }
    if (pool->freeHead < 0) {
        pool->next[b] = pool->previous[b] = static_cast<int16_t>(b);
    } else {
        const int32_t f = pool->freeHead;
        pool->next[b] = static_cast<int16_t>(f);
        pool->previous[b] = pool->previous[f];
        pool->next[pool->previous[f]] = static_cast<int16_t>(b);
        pool->previous[f] = static_cast<int16_t>(b);
    }
    pool->freeHead = b;
}

// ---- Cell sets ----

namespace {

// A level box that holds nothing.
void InvalidateLevelBox(float box[4]) {
    box[0] = box[1] = -1.0e30f;
    box[2] = box[3] = 1.0e30f;
}

bool LevelBoxHolds(const float box[4], const Vec4& low, const Vec4& high) {
    return low.x >= box[2] && low.z >= box[3] && high.x <= box[0] && high.z <= box[1];
}

float SnapLow(float v, float origin, float cell) {
    return (std::trunc((v - origin) / cell - 0.5f) + 0.5f) * cell + origin;
}

float SnapHigh(float v, float origin, float cell) {
    return (std::trunc((v - origin) / cell + 1.5f) - 0.5f) * cell + origin;
}

void SnappedBox(const Vec4& low, const Vec4& high, float originX, float originZ, float cell, float out[4]) {
    out[0] = SnapHigh(high.x, originX, cell);
    out[1] = SnapHigh(high.z, originZ, cell);
    out[2] = SnapLow(low.x, originX, cell);
    out[3] = SnapLow(low.z, originZ, cell);
}

// Level 0 only, empty.
void EmptyToLevelZero(PhysCellSet* set, PhysBroadphase* bp) {
    set->top = 0;
    set->nodeEnd[0] = 0;
    set->pairEnd[0] = 0;
    set->parent[0] = 0;
    InvalidateLevelBox(set->levelBox[0]);
    PhysCellSet::FreeBlocksFrom(set, bp, 0);
}

bool ListOfKind(const PhysInstanceList* list, int32_t kinds) {
    if (list == nullptr) return false;
    if (PhysInstanceList::IsGlobal(list)) return (kinds & kPhysListGlobal) != 0;
    if (PhysInstanceList::IsLocal(list)) return (kinds & kPhysListLocal) != 0;
    return (kinds & kPhysListOrdinary) != 0;
}

}  // namespace

void PhysCellSet::Init(PhysCellSet* set) {
    *set = PhysCellSet{};
    set->top = -1;
    set->stamp = -1;
}

void PhysCellSet::FreeBlocksFrom(PhysCellSet* set, PhysBroadphase* bp, int32_t pairCount) {
    for (int32_t b = 0; b < kPhysCellLevels; ++b) {
        if (set->blocks[b] == nullptr || b * kPhysCellBlockPairs < pairCount) continue;
        PhysCellBlockPool::Free(&bp->cellBlocks, set->blocks[b]);
        set->blocks[b] = nullptr;
    }
}

void PhysCellSet::Reset(PhysCellSet* set, PhysBroadphase* bp) {
    set->top = -1;
    for (int32_t l = 0; l < kPhysCellLevels; ++l) set->nodeEnd[l] = set->pairEnd[l] = set->parent[l] = 0;
    FreeBlocksFrom(set, bp, 0);
    set->stamp = bp->listChanges;
}

const PhysCandidatePair* PhysCellSet::Pair(const PhysCellSet* set, int32_t i) {
    const PhysCellBlock* block = set->blocks[i / kPhysCellBlockPairs];
    return block != nullptr ? &block->pairs[i % kPhysCellBlockPairs] : nullptr;
}

bool PhysItemBuckets::Add(PhysItemBuckets* buckets, int32_t level, const PhysCandidatePair* record) {
    PhysCellSet* set = buckets->set;
    PhysBroadphase* bp = buckets->broadphase;
    const int32_t index = set->pairEnd[level];
    if (index >= kPhysCellPairs) {
        Refuse(&bp->refused.pairs, "cell set candidate records");
        return false;
    }
    PhysCellBlock*& block = set->blocks[index / kPhysCellBlockPairs];
    if (block == nullptr) block = PhysCellBlockPool::Alloc(&bp->cellBlocks);
    if (block == nullptr) {
        Refuse(&bp->refused.blocks, "cell-block pool");
        return false;
    }
    block->pairs[index % kPhysCellBlockPairs] = *record;
    ++set->pairEnd[level];
    return true;
}

void PhysCellSet::Build(PhysBroadphase* bp, const PhysBodyHead* body, const Vec4* low, const Vec4* high,
                        PhysCellSet* set, int32_t flags, int32_t kind) {
    const PhysWorld* world = bp->world;
    if (body->shape == nullptr || (PhysWorld::GetGroupPairMode(world, body->group, 0) == 0 &&
                                   PhysWorld::GetGroupPairMode(world, body->group, 6) == 0)) {
        EmptyToLevelZero(set, bp);
        return;
    }
    if (set->stamp != bp->listChanges) Reset(set, bp);
    int32_t valid = -1;
    for (int32_t l = set->top; l >= 0; --l) {
        if (LevelBoxHolds(set->levelBox[l], *low, *high)) {
            valid = l;
            break;
        }
    }
    if (set->top >= 0 && valid == set->top) return;
    int32_t c = valid + 1;
    const float originX = kind == 0 ? bp->originX : bp->localOriginX;
    const float originZ = kind == 0 ? bp->originZ : bp->localOriginZ;
    const float cell = kind == 0 ? bp->cellSize : bp->localCellSize;
    const int32_t listKind = kind == 0 ? kPhysListOrdinary : kPhysListLocal;

    PhysNodeQueue queue{};
    PhysLevelContext context{bp, body, *low, *high, PhysItemBuckets{set, bp}, &queue, flags};
    if (c == 0) {
        EmptyToLevelZero(set, bp);
        for (int32_t i = 0; i < bp->slotCount; ++i)
            if (ListOfKind(bp->slots[i].list, listKind)) PhysQuadTree::CollectLevel(&context, 0, &bp->slots[i], -1, 0);
        if (set->nodeEnd[0] == 0 && queue.count == 0) return;
        SnappedBox(*low, *high, originX, originZ, cell, set->levelBox[0]);
        c = 1;
    }
    float e = cell;
    for (int32_t i = 0; i < c; ++i) e *= 0.5f;
    for (;; ++c) {
        if (c >= kPhysCellLevels) {
            // Nodes are below level 16, so only waiting frontier entries are lost here.
            if (queue.count > 0) Refuse(&bp->refused.levels, "cell set levels");
            return;
        }
        set->top = c;
        set->nodeEnd[c] = set->nodeEnd[c - 1];
        set->pairEnd[c] = set->pairEnd[c - 1];
        set->parent[c] = c - 1;
        FreeBlocksFrom(set, bp, set->pairEnd[c]);
        const int32_t from = c >= 2 ? set->nodeEnd[c - 2] : 0;
        const int32_t to = set->nodeEnd[c - 1];
        for (int32_t i = from; i < to; ++i) {
            const PhysCellSet::NodeEntry entry = set->nodes[i];
            PhysQuadTree::CollectLevel(&context, c, entry.slot, entry.node & (kPhysSelfEntry - 1),
                                       (entry.node & kPhysSelfEntry) != 0 ? 1 : 0);
        }
        // The frontier's nodes become entries of this level, so that the next level examines
        // them again; a node waiting for two deeper levels is entered once.
        for (int32_t q = 0; q < queue.count; ++q) {
            const PhysNodeQueue::Entry& f = PhysNodeQueue::At(&queue, q);
            bool seen = false;
            for (int32_t r = 0; r < q && !seen; ++r) {
                const PhysNodeQueue::Entry& g = PhysNodeQueue::At(&queue, r);
                seen = g.slot == f.slot && g.node == f.node && g.value == f.value;
            }
            if (seen) continue;
            if (set->nodeEnd[c] >= kPhysCellNodes) {
                Refuse(&bp->refused.nodeEntries, "cell set node entries");
                continue;
            }
            set->nodes[set->nodeEnd[c]++] = PhysCellSet::NodeEntry{f.slot, f.node | (f.value ? kPhysSelfEntry : 0)};
        }
        while (queue.count > 0 && PhysNodeQueue::At(&queue, 0).level <= c + 1) {
            queue.head = (queue.head + 1) % PhysNodeQueue::kCapacity;
            --queue.count;
        }
        float box[4];
        SnappedBox(*low, *high, originX, originZ, e, box);
        const float* up = set->levelBox[c - 1];
        set->levelBox[c][0] = MinF(box[0], up[0]);
        set->levelBox[c][1] = MinF(box[1], up[1]);
        set->levelBox[c][2] = MaxF(box[2], up[2]);
        set->levelBox[c][3] = MaxF(box[3], up[3]);
        e *= 0.5f;
        if (set->nodeEnd[c] == set->nodeEnd[c - 1] && queue.count == 0) return;
    }
}

// ---- Body slots ----

bool PhysBroadphase::InsertBody(PhysBody* body, PhysBroadphase* bp) {
    PhysBodySlot* slot = bp->freeSlots;
    if (slot == nullptr) {
        Refuse(&bp->refused.bodySlots, "broadphase body slots");
        return false;
    }
    bp->freeSlots = slot->next;
    slot->body = body;
    body->proxy = slot;
    PhysCellSet::Reset(&slot->cellsA, bp);
    PhysCellSet::Reset(&slot->cellsB, bp);
    slot->previous = nullptr;
    slot->next = bp->usedSlots;
    if (bp->usedSlots != nullptr) bp->usedSlots->previous = slot;
    bp->usedSlots = slot;
    bp->pendingMerge = 1;
    const auto index = static_cast<uint8_t>(SlotIndex(bp, slot));
    slot->endpoints[0] = PhysSweepList::InsertPending(&bp->sweepX, body->boxMin.x, index, 0);
    slot->endpoints[1] = PhysSweepList::InsertPending(&bp->sweepX, body->boxMax.x, index, 1);
    slot->endpoints[2] = PhysSweepList::InsertPending(&bp->sweepZ, body->boxMin.z, index, 2);
    slot->endpoints[3] = PhysSweepList::InsertPending(&bp->sweepZ, body->boxMax.z, index, 3);
    ++bp->usedCount;
    return true;
}

void PhysBroadphase::RemoveBody(PhysBody* body, PhysBroadphase* bp) {
    PhysBodySlot* slot = body->proxy;
    if (slot == nullptr) return;
    PhysPairTable::RemoveBody(&bp->pairs, SlotIndex(bp, slot));
    PhysSweepList::Remove(&bp->sweepX, slot->endpoints[0]);
    PhysSweepList::Remove(&bp->sweepX, slot->endpoints[1]);
    PhysSweepList::Remove(&bp->sweepZ, slot->endpoints[2]);
    PhysSweepList::Remove(&bp->sweepZ, slot->endpoints[3]);
    for (PhysEndpoint*& e : slot->endpoints) e = nullptr;
    if (slot->previous != nullptr)
        slot->previous->next = slot->next;
    else
        bp->usedSlots = slot->next;
    if (slot->next != nullptr) slot->next->previous = slot->previous;
    slot->previous = nullptr;
    slot->next = bp->freeSlots;
    bp->freeSlots = slot;
    PhysCellSet::Reset(&slot->cellsA, bp);
    PhysCellSet::Reset(&slot->cellsB, bp);
    slot->body = nullptr;
    body->proxy = nullptr;
    --bp->usedCount;
}

void PhysBroadphase::MoveBody(PhysBroadphase* bp, PhysBody* body) {
    PhysBodySlot* slot = body->proxy;
    if (slot == nullptr) return;
    PhysSweepList::MoveEndpoint(slot->endpoints[0], body->boxMin.x, &bp->sweepX, &bp->pairs);
    PhysSweepList::MoveEndpoint(slot->endpoints[1], body->boxMax.x, &bp->sweepX, &bp->pairs);
    PhysSweepList::MoveEndpoint(slot->endpoints[2], body->boxMin.z, &bp->sweepZ, &bp->pairs);
    PhysSweepList::MoveEndpoint(slot->endpoints[3], body->boxMax.z, &bp->sweepZ, &bp->pairs);
}

void PhysBroadphase::ResetBodyCells(PhysBody* body, PhysBroadphase* bp) {
    PhysBodySlot* slot = body->proxy;
    if (slot == nullptr) return;
    PhysCellSet::Reset(&slot->cellsA, bp);
    PhysCellSet::Reset(&slot->cellsB, bp);
}

void PhysBroadphase::RelinkPairs(PhysBroadphase* bp, const PhysBody* body) {
    if (body->proxy != nullptr) PhysPairTable::RelinkBody(&bp->pairs, SlotIndex(bp, body->proxy));
}

void PhysBroadphase::DropDormantPairs(PhysBroadphase* bp, const PhysBody* body) {
    if (body->proxy != nullptr) PhysPairTable::DropDormantPairs(&bp->pairs, SlotIndex(bp, body->proxy));
}

void PhysBroadphase::ResetSlotOrder(PhysBroadphase* bp) {
    PhysBodySlot* last = nullptr;
    bp->freeSlots = nullptr;
    for (int32_t i = 0; i < bp->bodySlotCount; ++i) {
        PhysBodySlot* slot = &bp->bodySlots[i];
        PhysCellSet::Reset(&slot->cellsA, bp);
        PhysCellSet::Reset(&slot->cellsB, bp);
        if (slot->body != nullptr) continue;
        slot->previous = nullptr;
        slot->next = nullptr;
        if (last != nullptr)
            last->next = slot;
        else
            bp->freeSlots = slot;
        last = slot;
    }
}

// ---- Update and pair enumeration ----

void PhysBroadphase::CollectLists(PhysBroadphase* bp, const PhysBodyHead* body, const Vec4* low, const Vec4* high,
                                  int32_t flags, int32_t kinds) {
    for (int32_t i = 0; i < bp->slotCount; ++i) {
        PhysInstanceListSlot* slot = &bp->slots[i];
        if (!ListOfKind(slot->list, kinds)) continue;
        slot->queryBody = body;
        slot->queryMin = *low;
        slot->queryMax = *high;
        slot->queryFlags = flags;
        PhysQuadTree::CollectInBox(slot, 0, bp->candidates, &bp->candidateCount, kPhysGlobalCandidates,
                                   &bp->refused.globalCandidates);
    }
}

void PhysBroadphase::Update(PhysBroadphase* bp) {
    bp->candidateCount = 0;
    for (PhysBodySlot* slot = bp->usedSlots; slot != nullptr; slot = slot->next) {
        PhysBody* body = slot->body;
        const int32_t state = body->dyn.state;
        if ((state == kPhysActive || state == kPhysDriven) && body->shape != nullptr) {
            PhysCellSet::Build(bp, body, &body->boxMin, &body->boxMax, &slot->cellsA, kPhysCollectAll, 0);
            PhysCellSet::Build(bp, body, &body->boxMin, &body->boxMax, &slot->cellsB, kPhysCollectAll, 1);
            CollectLists(bp, body, &body->boxMin, &body->boxMax, kPhysCollectAll, kPhysListGlobal);
        } else {
            if (slot->cellsA.top >= 0) PhysCellSet::Reset(&slot->cellsA, bp);
            if (slot->cellsB.top >= 0) PhysCellSet::Reset(&slot->cellsB, bp);
        }
    }
    UpdateSweep(bp);
}

void PhysBroadphase::UpdateSweep(PhysBroadphase* bp) {
    if (bp->pendingMerge) {
        PhysSweepList::MergePending(&bp->sweepX, &bp->pairs);
        PhysSweepList::MergePending(&bp->sweepZ, &bp->pairs);
        bp->pendingMerge = 0;
    }
    for (PhysBodySlot* slot = bp->usedSlots; slot != nullptr; slot = slot->next) MoveBody(bp, slot->body);
}

void PhysWorld::RefreshBroadphaseBounds(PhysWorld* world) { PhysBroadphase::UpdateSweep(world->broadphase); }

void PhysBroadphase::BeginPairs(PhysBroadphase* bp) {
    bp->phase = 1;
    bp->phaseIndex = 0;
    bp->phaseSlot = nullptr;
}

bool PhysBroadphase::NextPair(PhysBroadphase* bp, PhysCandidatePair* out) {
    for (;;) {
        switch (bp->phase) {
            case 1:
                if (bp->phaseIndex < bp->candidateCount) {
                    *out = bp->candidates[bp->phaseIndex++];
                    return true;
                }
                bp->phase = 2;
                bp->phaseSlot = bp->usedSlots;
                bp->phaseIndex = 0;
                break;
            case 2:
            case 3: {
                PhysBodySlot* slot = bp->phaseSlot;
                if (slot == nullptr) {
                    bp->phase += 1;
                    bp->phaseSlot = bp->usedSlots;
                    bp->phaseIndex = 0;
                    if (bp->phase == 4) PhysPairTable::Rewind(&bp->pairs);
                    break;
                }
                const PhysCellSet* set = bp->phase == 2 ? &slot->cellsA : &slot->cellsB;
                if (bp->phaseIndex >= PhysCellSet::PairCount(set)) {
                    bp->phaseSlot = slot->next;
                    bp->phaseIndex = 0;
                    break;
                }
                // A record whose block could not be had is skipped.
                const PhysCandidatePair* pair = PhysCellSet::Pair(set, bp->phaseIndex++);
                if (pair != nullptr) {
                    *out = *pair;
                    return true;
                }
                break;
            }
            case 4: {
                PhysBodyPair* pair = nullptr;
                if (PhysPairTable::Next(&bp->pairs, &pair)) {
                    *out = PhysCandidatePair{pair->first, pair->second, 0, nullptr};
                    return true;
                }
                bp->phase = 0;
                return false;
            }
            default:
                return false;
        }
    }
}

// ---- Box queries ----

void PhysBroadphase::BeginBoxQuery(const Vec4* low, const Vec4* high, PhysBroadphase* bp, const PhysBodyHead* body,
                                   int32_t flags, PhysCellSet* setA, PhysCellSet* setB) {
    bp->candidateCount = 0;
    bp->queryCount = 0;
    bp->queryBody = body;
    bp->querySetA = setA;
    bp->querySetB = setB;
    if (setA != nullptr && body != nullptr) {
        if (setB != nullptr) PhysCellSet::Build(bp, body, low, high, setB, flags, 1);
        PhysCellSet::Build(bp, body, low, high, setA, flags, 0);
        CollectLists(bp, body, low, high, kPhysCollectAll, kPhysListGlobal);
    } else {
        bp->querySetA = bp->querySetB = nullptr;
        CollectLists(bp, nullptr, low, high, flags, kPhysListOrdinary | kPhysListLocal | kPhysListGlobal);
    }
    if (flags & kPhysCollectBodies) QueryBodiesInBox(bp, high, low);
    bp->queryPhase = 1;
    bp->queryIndex = 0;
}

bool PhysBroadphase::NextQueryCandidate(PhysCellSet* setA, PhysBroadphase* bp, PhysCandidatePair* out,
                                        PhysCellSet* setB) {
    for (;;) {
        switch (bp->queryPhase) {
            case 1:
                if (bp->queryIndex < bp->candidateCount) {
                    *out = bp->candidates[bp->queryIndex++];
                    return true;
                }
                bp->queryPhase = 2;
                bp->queryIndex = 0;
                break;
            case 2:
            case 3: {
                const PhysCellSet* set = bp->queryPhase == 2 ? setA : setB;
                if (set == nullptr || bp->queryIndex >= PhysCellSet::PairCount(set)) {
                    ++bp->queryPhase;
                    bp->queryIndex = 0;
                    break;
                }
                const PhysCandidatePair* pair = PhysCellSet::Pair(set, bp->queryIndex++);
                if (pair != nullptr) {
                    *out = *pair;
                    return true;
                }
                break;
            }
            case 4:
                if (bp->queryIndex < bp->queryCount) {
                    *out = PhysCandidatePair{bp->queryBody, bp->queryResults[bp->queryIndex++], 0, nullptr};
                    return true;
                }
                bp->queryPhase = 0;
                return false;
            default:
                return false;
        }
    }
}

void PhysBroadphase::WalkBodiesInBox(PhysBroadphase* bp, Vec4* low, Vec4* high, PhysBodyVisitor visit,
                                     void* context) {
    const PhysSweepList& xs = bp->sweepX;
    const PhysSweepList& zs = bp->sweepZ;
    if (xs.sortedHead == nullptr || zs.sortedHead == nullptr) return;
    if (high->x < xs.sortedHead->value || low->x > xs.sortedTail->value || high->z < zs.sortedHead->value ||
        low->z > zs.sortedTail->value)
        return;
    const float lengths[4] = {high->x - xs.sortedHead->value, xs.sortedTail->value - low->x,
                              high->z - zs.sortedHead->value, zs.sortedTail->value - low->z};
    int walk = 0;
    for (int i = 1; i < 4; ++i)
        if (lengths[i] < lengths[walk]) walk = i;
    // Forward walks meet minimum end points, backward walks maximum ones.
    const bool forward = walk == 0 || walk == 2;
    const PhysSweepList& list = walk < 2 ? xs : zs;
    PhysEndpoint* e = forward ? list.sortedHead : list.sortedTail;
    while (e != nullptr) {
        const float bound = walk == 0 ? high->x : walk == 1 ? low->x : walk == 2 ? high->z : low->z;
        if (forward ? e->value > bound : e->value < bound) break;
        PhysEndpoint* following = forward ? e->next : e->previous;
        if (PhysEndpoint::IsMax(e) != forward) {
            const PhysBodySlot& slot = bp->bodySlots[e->slot];
            PhysEndpoint* const* ep = slot.endpoints;
            if (slot.body != nullptr && ep[0]->value <= high->x && ep[1]->value >= low->x && ep[2]->value <= high->z &&
                ep[3]->value >= low->z) {
                if (!visit(context, slot.body, low, high)) return;
            }
        }
        e = following;
    }
}

namespace {

bool AppendQueryBody(void* context, PhysBody* body, Vec4*, Vec4*) {
    auto* bp = static_cast<PhysBroadphase*>(context);
    if (bp->queryCount >= kPhysQueryResults) {
        Refuse(&bp->refused.queryBodies, "box query body results");
        return true;
    }
    bp->queryResults[bp->queryCount++] = body;
    return true;
}

}  // namespace

void PhysBroadphase::QueryBodiesInBox(PhysBroadphase* bp, const Vec4* high, const Vec4* low) {
    bp->queryCount = 0;
    Vec4 lo = *low;
    Vec4 hi = *high;
    WalkBodiesInBox(bp, &lo, &hi, &AppendQueryBody, bp);
}
