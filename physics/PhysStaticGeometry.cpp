/*
 * Supplies placed static shapes as pseudo-bodies that contact code can treat like any other side.
 * Lookup tries a small slot table first, then a larger table of stored matrices and boxes, and
 * only then computes them from the placement record. Used marks protect slots already handed out
 * until ClearUsed runs, while Forget drops the keys of both tables. The PhysWorld calls at the end
 * manage the geometry slots and instance lists.
 */
#include "physics/PhysStaticGeometry.h"

#include <cstring>

#include "physics/PhysBroadphase.h"
#include "physics/PhysMatrixCache.h"
#include "physics/PhysShape.h"
#include "physics/PhysWorld.h"
#include "platform/Debug.h"

// Rounds up to whole words: 258 bits clear (258 + 31) / 32 = 9 words.
void PhysBitSet::ClearAll(PhysBitSet& set) { std::memset(set.bits, 0, sizeof(uint32_t) * ((set.count + 31) / 32)); }

Mat44 PhysGeom::BuildMatrix(const PhysGeom* placement) {
    const Quat q(placement->rotation[0], placement->rotation[1], placement->rotation[2], placement->rotation[3]);
    return Mat44::FromQuatTranslation(q, placement->position[0], placement->position[1], placement->position[2]);
}

void PhysGeom::GetMatrix(const PhysGeom* placement, Mat44* out) {
    // A unit quaternion's w never exceeds 1, so a value above the marker can only mean the yaw
    // form, whose first two numbers go straight into the matrix.
    if (placement->rotation[3] > kYawMarker) {
        const float c = placement->rotation[0];
        const float s = placement->rotation[1];
        out->SetRow(0, Vec4(c, 0.0f, s, 0.0f));
        out->SetRow(1, Vec4(0.0f, 1.0f, 0.0f, 0.0f));
        out->SetRow(2, Vec4(-s, 0.0f, c, 0.0f));
        out->SetRow(3, Vec4(placement->position[0], placement->position[1], placement->position[2], 1.0f));
        return;
    }
    // Without a world there is no cache: build the matrix directly.
    if (g_phys.matrixCache == nullptr) {
        *out = BuildMatrix(placement);
        return;
    }
    *out = *PhysMatrixCache::Lookup(g_phys.matrixCache, placement);
}

void PhysInstanceCache::Init(PhysInstanceCache* cache) {
    for (PhysBodyHead& body : cache->bodies) {
        body = PhysBodyHead{};
        body.kind = kPhysKindStatic;
        body.matrix = Mat44::Identity();
        body.flags = kPhysDefaultFlags;
    }
    Forget(cache);
    // The set points into this same object, so a cache copied as a plain struct would still mark
    // the original's words. The extra bit belongs to the overflow slot.
    cache->used = PhysBitSet{cache->usedBits, kPhysInstanceSlots + 1};
    PhysBitSet::ClearAll(cache->used);
}

// Keys survive, so an instance seen in the last step can still hit its slot in the next one.
void PhysInstanceCache::ClearUsed(PhysInstanceCache* cache) { PhysBitSet::ClearAll(cache->used); }

void PhysInstanceCache::Forget(PhysInstanceCache* cache) {
    for (uint64_t& key : cache->keys) key = kEmpty;
    for (Placed& placed : cache->placed) placed.key = kEmpty;
}

namespace {

// One entry per hash and no probing, so a newcomer replaces the old entry. In list 0, items 904
// and 5000 share entry 904. The mask requires kPlacedSlots to be a power of two.
PhysInstanceCache::Placed& PlacedOf(PhysInstanceCache* cache, uint64_t key) {
    const uint32_t mixed = static_cast<uint32_t>(key) ^ (static_cast<uint32_t>(key >> 32) * 0x9E3779B1u);
    return cache->placed[mixed & (PhysInstanceCache::kPlacedSlots - 1)];
}

}  // namespace

// Both subtractions need pointers into the matching arrays: slot into the broadphase's slots, item
// into that slot's list. List 2, item 7 gives 0x200000007.
uint64_t PhysInstanceCache::KeyOf(const PhysQuadItem* item, const PhysInstanceListSlot* slot,
                                  const PhysBroadphase* broadphase) {
    const uint64_t list = static_cast<uint64_t>(slot - broadphase->slots);
    const uint64_t index = static_cast<uint64_t>(item - slot->list->items);
    return (list << 32) | (index & 0xFFFFFFFFu);
}

PhysBodyHead* PhysInstanceCache::Lookup(PhysInstanceCache* cache, const PhysQuadItem* item,
                                        const PhysInstanceListSlot* slot, const PhysBroadphase* broadphase,
                                        int32_t marked) {
    const int32_t placement = item->placement;
    if (PhysInstanceMasks::IsExcluded(slot->masks, placement)) return nullptr;
    const uint64_t key = PhysInstanceCache::KeyOf(item, slot, broadphase);
    // Different keys can share a slot: list 0 item 1 and list 1 item 0 both land on slot 1.
    int32_t index = static_cast<int32_t>(key % kPhysInstanceSlots);
    if (cache->keys[index] == key) {
        PhysBitSet::Set(cache->used, index);
        if (marked) cache->bodies[index].group = 6;
        return &cache->bodies[index];
    }
    const int32_t home = index;
    // The slot's body was handed out since the last ClearUsed and may still be in use, so it is
    // not overwritten. The overflow body is shared and has no key, so its contents last only until
    // the next look-up that overflows.
    if (PhysBitSet::Test(cache->used, index)) {
        index = kPhysInstanceSlots;
        cache->bodies[index].kind = kPhysKindStatic;
    } else {
        cache->keys[index] = key;
        PhysBitSet::Set(cache->used, index);
    }
    PhysBodyHead& body = cache->bodies[index];
    const PhysGeom* record = slot->placements + placement;
    body.shape = PhysGeomSlots::GetShape(broadphase, item->shapeId);
    Placed& placed = PlacedOf(cache, key);
    // The shape is compared too, because the stored box was computed for that shape and would be
    // wrong for another one under the same id.
    if (body.shape != nullptr && placed.key == key && placed.shape == body.shape) {
        body.matrix = placed.matrix;
        body.boxMin = placed.boxMin;
        body.boxMax = placed.boxMax;
    } else {
        PhysGeom::GetMatrix(record, &body.matrix);
        if (body.shape == nullptr) {
            // A key left in place would let the next look-up hit and return a pseudo-body with a
            // null shape.
            cache->keys[home] = kEmpty;
            return nullptr;
        }
        PhysShape::ComputeBounds(body.shape, body.matrix, &body.boxMin, &body.boxMax);
        placed = Placed{key, body.shape, body.matrix, body.boxMin, body.boxMax};
    }
    // A nonzero filter word makes the solver consult the pair filter. Slots are reused, so the
    // unmarked case must clear what an earlier instance left.
    if (marked) {
        body.filterWord = reinterpret_cast<intptr_t>(record);
        body.group = 6;
    } else {
        body.filterWord = 0;
        body.group = 0;
    }
    return &body;
}

int PhysWorld::SetStaticGeometry(PhysWorld* world, const PdlBlob* blob, int32_t slot) {
    if (slot < 0 || slot >= kPhysStaticSlots) {
        platform::DebugPrintf("physics: static geometry slot %d out of range\n", slot);
        return 1;
    }
    // Only the pointer is kept, so the blob must stay alive until the slot is cleared or replaced.
    world->broadphase->staticSlots[slot] = blob;
    return 2;
}

// The pointer argument is ignored: whatever occupies the slot is removed.
int PhysWorld::ClearStaticGeometry(PhysWorld* world, const void*, int32_t slot) {
    if (slot < 0 || slot >= kPhysStaticSlots) {
        platform::DebugPrintf("physics: static geometry slot %d out of range\n", slot);
        return 1;
    }
    world->broadphase->staticSlots[slot] = nullptr;
    return 2;
}

int PhysWorld::AddGeometryInstances(PhysWorld* world, const PhysInstanceList* list, const PhysGeom* placements,
                                    const PhysInstanceMasks* masks) {
    return PhysBroadphase::AddInstanceList(list, world->broadphase, placements, masks) != nullptr ? 2 : 1;
}

int PhysWorld::RemoveGeometryInstances(PhysWorld* world, const PhysInstanceList* list) {
    return PhysBroadphase::RemoveInstanceList(world->broadphase, list);
}

// Answers 0 when there is no cache and -1 once it has been emptied. Used marks stay set, so slots
// already handed out remain protected until ClearUsed.
int PhysWorld::ResetInstanceCache() {
    if (g_phys.instanceCache == nullptr) return 0;
    PhysInstanceCache::Forget(g_phys.instanceCache);
    return -1;
}
