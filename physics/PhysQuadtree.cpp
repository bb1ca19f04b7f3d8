/*
 * Searches a loose quadtree of placed static instances, where a node's items may reach half a cell
 * beyond its cell on each side. Ray walks are filled by Begin and then descend from a node,
 * testing its items before its children. A hit shortens the walk's box, so later nodes behind it
 * are dropped. Near-vertical rays take a shorter route that skips the line test. Body queries
 * instead gather candidate pairs, either in one recursive pass over a box or level by level with a
 * sorted queue that defers deeper nodes. The instance masks decide which placements each search
 * may see.
 */
#include "physics/PhysQuadtree.h"

#include <bit>
#include <cmath>

#include "physics/PhysBroadphase.h"
#include "physics/PhysQuery.h"
#include "physics/PhysShape.h"
#include "physics/PhysStaticGeometry.h"
#include "physics/PhysVec.h"
#include "physics/PhysWorld.h"
#include "platform/Debug.h"

using V = PhysVec;

// ---- Lists and masks ----

bool PhysInstanceList::Validate(const PhysInstanceList* l, const char* source) {
    // Written as a negation around isfinite so that NaN and infinity fail together with zero and
    // negative sizes.
    if (!(std::isfinite(l->rootCellSize) && l->rootCellSize > 0.0f)) {
        platform::DebugPrintf("instance list of %s: root cell size not positive\n", source);
        return false;
    }
    // Child links are 16-bit, so 65535 is the highest index they can name and 65536 nodes the
    // largest useful table.
    if (l->nodeCount < 0 || l->nodeCount > 65536 || l->itemCount < 0 || (l->nodeCount > 0 && l->nodes == nullptr) ||
        (l->itemCount > 0 && l->items == nullptr)) {
        platform::DebugPrintf("instance list of %s: bad tables (%d nodes, %d items)\n", source, l->nodeCount, l->itemCount);
        return false;
    }
    for (int32_t i = 0; i < l->nodeCount; ++i) {
        const PhysQuadNode& n = l->nodes[i];
        if (n.level >= kPhysQuadLevels) {
            platform::DebugPrintf("instance list of %s: node %d at level %d\n", source, i, n.level);
            return false;
        }
        if (PhysQuadNode::FirstItem(&n) + PhysQuadNode::ItemCount(&n) > l->itemCount) {
            platform::DebugPrintf("instance list of %s: items of node %d outside the item table\n", source, i);
            return false;
        }
        for (uint16_t c : n.children) {
            if (c == 0) continue;
            // A child must lie strictly deeper than its parent. That rules out cycles, so the
            // recursive walks end after at most kPhysQuadLevels nodes on a path. Index 0 means no
            // child, which also keeps the root from being linked as one.
            if (c >= l->nodeCount || l->nodes[c].level <= n.level) {
                platform::DebugPrintf("instance list of %s: child %d of node %d out of range or not deeper\n", source, c, i);
                return false;
            }
        }
    }
    return true;
}

// Null masks exclude nothing, while an index outside 0..end-1 counts as excluded, which also
// guards the bit reads. A set bit in either table is enough. Index 37, for example, reads word 37
// >> 5 = 1, bit 37 & 31 = 5.
bool PhysInstanceMasks::IsExcluded(const PhysInstanceMasks* masks, int32_t i) {
    if (masks == nullptr) return false;
    if (i < 0 || i >= masks->end) return true;
    for (const uint32_t* bits : masks->excluded)
        if (bits != nullptr && ((bits[i >> 5] >> (i & 31)) & 1u) != 0) return true;
    return false;
}

// Looks at the second table alone. CollectNode uses this form, so an instance set just in the
// first table is still collected there, though the ray walks and CollectInBox skip it.
bool PhysInstanceMasks::IsExcludedSecond(const PhysInstanceMasks* masks, int32_t i) {
    if (masks == nullptr) return false;
    if (i < 0 || i >= masks->end) return true;
    const uint32_t* bits = masks->excluded[1];
    return bits != nullptr && ((bits[i >> 5] >> (i & 31)) & 1u) != 0;
}

int32_t PhysInstanceMasks::GroupOf(const PhysInstanceMasks* masks, int32_t i) {
    return masks != nullptr && i >= masks->bound[1] ? 6 : 0;
}

// The half-open range bound[1]..bound[3] is side 1 and the rest is side 0. The queries shift 1 by
// this value to test their flags, so the result must stay a small bit index.
int32_t PhysInstanceMasks::SideOf(const PhysInstanceMasks* masks, int32_t i) {
    return masks != nullptr && i >= masks->bound[1] && i < masks->bound[3] ? 1 : 0;
}

uint32_t PhysInstanceMasks::KindOf(const PhysInstanceMasks* masks, int32_t i) {
    if (masks == nullptr) return kPhysCandidateStatic;
    const int32_t* b = masks->bound;
    // If the bounds ascend, the ranges join up: SideOf fills the gap between b[1] and b[2], so
    // b[0]..b[3]-1 and b[4]..end-1 are marked, and b[3]..b[4]-1 is not.
    const bool marked = (i >= b[0] && i < b[1]) || (i >= b[2] && i < b[3]) || (i >= b[4] && i < masks->end) ||
                        SideOf(masks, i) != 0;
    return kPhysCandidateStatic | (marked ? kPhysCandidateMarked : 0u);
}

uint32_t PhysInstanceMasks::CategoryOf(const PhysInstanceMasks* masks, int32_t i) {
    // The two values differ in bit 0x2 alone, so a ray whose mask is just 0x2 meets side 0 and
    // passes side 1. Neither holds 0x80, so that ray bit selects no instance by itself; TestItems
    // reads it as a separate filter.
    return SideOf(masks, i) != 0 ? 0x17Du : 0x17Fu;
}

// ---- Ray walks ----

void PhysRayWalk::ChooseOrder(PhysRayWalk* walk, float dx, float dz) {
    // The signs of dx and dz pick the first child position, the last is its opposite (the two add
    // up to 3), and the larger component orders the middle pair. Direction (3, 1) gives 0, 2, 1, 3
    // and (-3, 1) gives 1, 3, 0, 2. All four positions are listed in each case, so the order
    // decides how early a near hit can shrink the box, not which children are considered.
    uint8_t* o = walk->order;
    if (dx >= 0.0f && dz >= 0.0f) {
        const bool xFirst = dx > dz;
        o[0] = 0, o[1] = xFirst ? 2 : 1, o[2] = xFirst ? 1 : 2, o[3] = 3;
    } else if (dz >= 0.0f) {
        const bool first = -dx > dz;
        o[0] = 1, o[1] = first ? 3 : 0, o[2] = first ? 0 : 3, o[3] = 2;
    } else if (dx >= 0.0f) {
        const bool first = -dz < dx;
        o[0] = 2, o[1] = first ? 0 : 3, o[2] = first ? 3 : 0, o[3] = 1;
    } else {
        const bool first = -dz < -dx;
        o[0] = 3, o[1] = first ? 1 : 2, o[2] = first ? 2 : 1, o[3] = 0;
    }
}

namespace {

// Bounds are laid out as low x, low z, high x, high z. Height is not compared, and boxes that
// merely touch count as meeting.
bool BoundsMiss(const float b[4], const Vec4& low, const Vec4& high) {
    return b[0] > high.x || b[2] < low.x || b[1] > high.z || b[3] < low.z;
}

// Steps 1 and 2 of the ray walk: the node's loose bounds against the ray box and the ray's line.
bool NodePasses(const PhysRayWalk* walk, const float b[4]) {
    // The box follows the nearest hit and limits the reach along the ray. The line test knows no
    // ends, so both are needed to reject a node.
    if (BoundsMiss(b, walk->boxMin, walk->boxMax)) return false;
    return PhysRayWalk::LineCrosses(walk->ray, b[0], b[1], b[2], b[3]);
}

// Step 3: the node's items; true when the ray starts inside a solid shape.
bool TestItems(PhysRayWalk* walk, const PhysQuadNode* node) {
    const PhysInstanceListSlot* slot = walk->slot;
    const PhysInstanceList* list = slot->list;
    const PhysRay* ray = walk->ray;
    PhysRayHit* hit = walk->hit;
    const int32_t first = PhysQuadNode::FirstItem(node);
    const int32_t end = first + PhysQuadNode::ItemCount(node);
    for (int32_t i = first; i < end && i < list->itemCount; ++i) {
        const PhysQuadItem* item = &list->items[i];
        const int32_t instance = item->placement;
        // The cheap mask and exclusion tests come before the shape lookup and the matrix build.
        if ((PhysInstanceMasks::CategoryOf(slot->masks, instance) & ray->mask) == 0) continue;
        if (PhysInstanceMasks::IsExcluded(slot->masks, instance)) continue;
        PhysShape* shape = PhysGeomSlots::GetShape(walk->broadphase, item->shapeId);
        if (shape == nullptr) continue;
        // With mask bit 0x80 set, shapes carrying flag 1 are skipped unless their first part has
        // the see-through surface. A flagged shape without parts is skipped too.
        if ((ray->mask & 0x80) != 0 && (shape->flags & 1) != 0 &&
            !(shape->partCount > 0 &&
              PhysPart::GetSurface(PhysShape::GetPart(shape, 0)) == PhysRayHit::kSeeThroughSurface))
            continue;
        const PhysGeom* placement = slot->placements + instance;
        Mat44 m;
        PhysGeom::GetMatrix(placement, &m);
        int32_t surface = -1;
        Vec4 normal = V::FallbackAxis();
        const float t = PhysShape::RayTest(shape, m, &ray->origin, &ray->direction, hit->distance, &surface, &normal,
                                           walk->radius);
        // The negated comparison also rejects NaN. On equal distances the earlier item keeps the
        // hit, so visiting order settles ties.
        if (!(t < hit->distance)) continue;
        // A see-through surface leaves its distance but does not become the hit: the limit and the
        // box stay as they were, and the search goes on behind it.
        if (surface == PhysRayHit::kSeeThroughSurface) {
            hit->seeThrough = t;
            continue;
        }
        PhysRayHit::Take(hit, t, nullptr, placement, surface, normal, shape);
        // At zero or less the ray begins inside the shape and nothing nearer can matter, so the
        // caller is told to end the walk.
        if (t <= 0.0f) return true;
        // Shrinks the box to the part of the ray before the hit. For a ray from x = 0 along +x
        // with length 100, a hit at 30 moves boxMax.x from 100 to 30, and nodes starting beyond 30
        // then fail.
        PhysRayWalk::SegmentBox(ray, t, &walk->boxMin, &walk->boxMax);
    }
    return false;
}

const PhysQuadNode* NodeAt(const PhysInstanceList* list, int32_t index) {
    return index >= 0 && index < list->nodeCount ? &list->nodes[index] : nullptr;
}

}  // namespace

// Direction components may be negative, so each axis sorts the start and end points separately.
void PhysRayWalk::SegmentBox(const PhysRay* ray, float t, Vec4* low, Vec4* high) {
    const Vec4& o = ray->origin;
    const Vec4 e = V::Add(o, V::Scale(ray->direction, t));
    *low = V::V3(MinF(o.x, e.x), MinF(o.y, e.y), MinF(o.z, e.z));
    *high = V::V3(MaxF(o.x, e.x), MaxF(o.y, e.y), MaxF(o.z, e.z));
}

// The limit applies to the raw components, so it presumes a direction of about unit length. Over
// 100 units such a ray drifts less than 0.1 along x and along z.
bool PhysRayWalk::IsNearVertical(const PhysRay* ray) {
    const Vec4& d = ray->direction;
    return FabsF(d.x) < 0.001f && FabsF(d.z) < 0.001f;
}

bool PhysRayWalk::LineCrosses(const PhysRay* ray, float xLow, float zLow, float xHigh, float zHigh) {
    // With almost no horizontal direction, the products below shrink toward zero and their signs
    // say nothing. Answering true leaves the decision to the box test.
    if (IsNearVertical(ray)) return true;
    const Vec4& d = ray->direction;
    const Vec4& o = ray->origin;
    const float cx[4] = {xLow, xHigh, xLow, xHigh};
    const float cz[4] = {zLow, zLow, zHigh, zHigh};
    int positive = 0;
    for (int i = 0; i < 4; ++i)
        if ((cx[i] - o.x) * d.z - (cz[i] - o.z) * d.x > 0.0f) ++positive;
    // Each corner's sign tells its side of the line, and the line crosses when the corners
    // disagree. For a ray from the origin along +x, bounds with z from -1 to 1 give two positive
    // corners and cross; z from 1 to 3 gives none and misses. A corner exactly on the line counts
    // as not positive.
    return positive != 0 && positive != 4;
}

// Keeps pointers to the ray, hit, slot and broadphase, so these must outlive the walk. The hit is
// not reset here: its distance must already hold the search limit, because TestItems compares
// against it.
void PhysRayWalk::Begin(PhysRayWalk* walk, const PhysRay* ray, PhysRayHit* hit, float radius,
                        const PhysInstanceListSlot* slot, const PhysBroadphase* broadphase) {
    walk->ray = ray;
    walk->hit = hit;
    SegmentBox(ray, ray->length, &walk->boxMin, &walk->boxMax);
    ChooseOrder(walk, ray->direction.x, ray->direction.z);
    walk->radius = radius;
    walk->slot = slot;
    walk->broadphase = broadphase;
    walk->finished = 0;
}

namespace {

// 2^-level for every level whose scale is a normal float: multiplying by it is exact, the same
// bits as ldexp and without its call on the hot walk.
struct LevelScales {
    // Entries cover levels 0 to 126, since 2^-126 is the smallest normal float.
    float scale[127];
    constexpr LevelScales() : scale() {
        float s = 1.0f;
        for (float& v : scale) {
            v = s;
            s *= 0.5f;
        }
    }
};
constexpr LevelScales kLevelScales;

float CellSize(float rootCellSize, uint8_t level) {
    // A level is a byte and can exceed the table, hence the ldexp branch. A root size of 1024 at
    // level 3 gives 1024 * 0.125 = 128.
    return level < 127 ? rootCellSize * kLevelScales.scale[level] : std::ldexp(rootCellSize, -static_cast<int>(level));
}

}  // namespace

// The result is two cells wide, centred on the cell. With size 128, cellX 2 and origin 0, the cell
// spans 256 to 384 and the loose bounds 192 to 448.
void PhysQuadTree::LooseBounds(const PhysInstanceList* list, const PhysQuadNode* node, float out[4]) {
    const float size = CellSize(list->rootCellSize, node->level);
    out[0] = (static_cast<float>(node->cellX) - 0.5f) * size + list->originX;
    out[1] = (static_cast<float>(node->cellZ) - 0.5f) * size + list->originZ;
    out[2] = (static_cast<float>(node->cellX) + 1.5f) * size + list->originX;
    out[3] = (static_cast<float>(node->cellZ) + 1.5f) * size + list->originZ;
}

// True means the ray began inside a shape, not that it hit something. Ordinary hits are left in
// walk->hit and the answer stays false, so the siblings still get their turn.
bool PhysQuadTree::RayCastGeneral(PhysRayWalk* walk, int32_t index) {
    const PhysInstanceList* list = walk->slot->list;
    const PhysQuadNode* node = NodeAt(list, index);
    if (node == nullptr) return false;
    float b[4];
    LooseBounds(list, node, b);
    if (!NodePasses(walk, b)) return false;
    // Own items go first, so that a hit here shortens the box before the children are tested.
    if (TestItems(walk, node)) {
        walk->finished = 1;
        return true;
    }
    for (uint8_t position : walk->order) {
        const uint16_t child = node->children[position];
        if (child != 0 && RayCastGeneral(walk, child)) return true;
    }
    return false;
}

// Bit i of active stands for walks[i], so a batch holds at most 32 rays. The tree is taken from
// walks[0], so the walks must share one list.
void PhysQuadTree::RayCastBatchGeneral(PhysRayWalk* walks, int32_t index, uint32_t active) {
    const PhysInstanceList* list = walks[0].slot->list;
    const PhysQuadNode* node = NodeAt(list, index);
    if (node == nullptr) return;
    float b[4];
    LooseBounds(list, node, b);
    // Only the active rays are visited, lowest first.
    uint32_t pass = 0;
    // rest & (rest - 1) clears the lowest set bit: 1010 yields ray 1, then 1000 yields ray 3.
    for (uint32_t rest = active; rest != 0; rest &= rest - 1) {
        const int32_t i = std::countr_zero(rest);
        if (!walks[i].finished && NodePasses(&walks[i], b)) pass |= 1u << i;
    }
    if (pass == 0) return;
    const int32_t firstRay = std::countr_zero(pass);
    // A power of two means one ray is left. It goes on alone with its own child order, and the
    // node test is simply repeated there.
    if ((pass & (pass - 1)) == 0) {
        RayCastGeneral(&walks[firstRay], index);
        return;
    }
    for (uint32_t rest = pass; rest != 0; rest &= rest - 1) {
        const int32_t i = std::countr_zero(rest);
        // A ray finished here stays in pass, but the finished check at the start of each child
        // call drops it.
        if (TestItems(&walks[i], node)) walks[i].finished = 1;
    }
    // Nearly parallel rays share the first passing ray's child order.
    for (uint8_t position : walks[firstRay].order) {
        const uint16_t child = node->children[position];
        if (child != 0) RayCastBatchGeneral(walks, child, pass);
    }
}

namespace {

// The rays of active that are not finished and whose box meets the bounds: for near-vertical
// rays the whole node test, as their line crosses every cell.
uint32_t BoxPasses(const PhysRayWalk* walks, const float b[4], uint32_t active) {
    uint32_t pass = 0;
    for (uint32_t rest = active; rest != 0; rest &= rest - 1) {
        const int32_t i = std::countr_zero(rest);
        const PhysRayWalk& w = walks[i];
        // The non-short-circuit operators evaluate all four comparisons, which avoids a branch for
        // each side.
        const bool miss = (b[0] > w.boxMax.x) | (b[2] < w.boxMin.x) | (b[1] > w.boxMax.z) | (b[3] < w.boxMin.z);
        pass |= static_cast<uint32_t>(!miss && w.finished == 0) << i;
    }
    return pass;
}

// The general walk for near-vertical rays (pass: the rays that passed the node): the same
// nodes, items and order, but a child is tested in its parent's loop, once for all rays, and
// a ray found inside a shape simply drops out of the children's tests.
void NearVerticalWalk(PhysRayWalk* walks, const PhysInstanceList* list, const PhysQuadNode* node, uint32_t pass) {
    // The caller must pass a non-zero mask: the order lookup below takes its lowest set bit, and a
    // zero mask would give index 32.
    if (PhysQuadNode::ItemCount(node) != 0)
        for (uint32_t rest = pass; rest != 0; rest &= rest - 1) {
            const int32_t i = std::countr_zero(rest);
            if (TestItems(&walks[i], node)) walks[i].finished = 1;
        }
    const uint8_t* order = walks[std::countr_zero(pass)].order;
    for (int32_t k = 0; k < 4; ++k) {
        const uint16_t index = node->children[order[k]];
        const PhysQuadNode* child = index != 0 ? NodeAt(list, index) : nullptr;
        if (child == nullptr) continue;
        float b[4];
        PhysQuadTree::LooseBounds(list, child, b);
        // Tested only when this child's turn comes, so hits and finished flags from its earlier
        // siblings already count.
        const uint32_t childPass = BoxPasses(walks, b, pass);
        if (childPass != 0) NearVerticalWalk(walks, list, child, childPass);
    }
}

// An empty mask answers true, which is harmless because BoxPasses then yields no rays.
bool AllNearVertical(const PhysRayWalk* walks, uint32_t active) {
    for (uint32_t rest = active; rest != 0; rest &= rest - 1)
        if (!PhysRayWalk::IsNearVertical(walks[std::countr_zero(rest)].ray)) return false;
    return true;
}

}  // namespace

bool PhysQuadTree::RayCast(PhysRayWalk* walk, int32_t index) {
    // BoxPasses turns away a finished walk, whereas the general walk does not look at that flag on
    // entry. Sending finished walks there keeps its behaviour for them.
    if (walk->finished != 0 || !PhysRayWalk::IsNearVertical(walk->ray)) return RayCastGeneral(walk, index);
    const PhysInstanceList* list = walk->slot->list;
    const PhysQuadNode* node = NodeAt(list, index);
    if (node == nullptr) return false;
    float b[4];
    LooseBounds(list, node, b);
    if (BoxPasses(walk, b, 1u) == 0) return false;
    NearVerticalWalk(walk, list, node, 1u);
    // The flag is set just when TestItems reports a start inside a shape, so the answer means the
    // same as in RayCastGeneral.
    return walk->finished != 0;
}

void PhysQuadTree::RayCastBatch(PhysRayWalk* walks, int32_t index, uint32_t active) {
    // A single slanted ray sends the whole batch to the general walk, because the short route has
    // no line test.
    if (!AllNearVertical(walks, active)) {
        RayCastBatchGeneral(walks, index, active);
        return;
    }
    const PhysInstanceList* list = walks[0].slot->list;
    const PhysQuadNode* node = NodeAt(list, index);
    if (node == nullptr) return;
    float b[4];
    LooseBounds(list, node, b);
    const uint32_t pass = BoxPasses(walks, b, active);
    if (pass != 0) NearVerticalWalk(walks, list, node, pass);
}

// ---- Box and level-ordered collection ----

void PhysQuadTree::CollectInBox(PhysInstanceListSlot* slot, int32_t index, PhysCandidatePair* out, int32_t* count,
                                int32_t capacity, int32_t* refused) {
    const PhysInstanceList* list = slot->list;
    const PhysQuadNode* node = NodeAt(list, index);
    if (node == nullptr) return;
    float b[4];
    LooseBounds(list, node, b);
    // A miss drops the whole subtree. This relies on child cells lying within the parent's cell,
    // so that their loose bounds lie within the parent's too.
    if (BoundsMiss(b, slot->queryMin, slot->queryMax)) return;
    const PhysBodyHead* body = slot->queryBody;
    const PhysWorld* world = slot->owner->world;
    const int32_t first = PhysQuadNode::FirstItem(node);
    const int32_t end = first + PhysQuadNode::ItemCount(node);
    for (int32_t i = first; i < end && i < list->itemCount; ++i) {
        const PhysQuadItem* item = &list->items[i];
        const int32_t instance = item->placement;
        // Without a body there is no group to compare, so the group filter is skipped and the
        // pairs carry a null body.
        if (body != nullptr &&
            PhysWorld::GetGroupPairMode(world, body->group, PhysInstanceMasks::GroupOf(slot->masks, instance)) == 0)
            continue;
        if (PhysInstanceMasks::IsExcluded(slot->masks, instance)) continue;
        // Bit 0 of the flags admits side 0 and bit 1 admits side 1; flags of 2 collect side 1
        // alone.
        if ((slot->queryFlags & (1 << PhysInstanceMasks::SideOf(slot->masks, instance))) == 0) continue;
        // Goes on instead of returning, so that each further candidate that finds no room is
        // reported as refused as well.
        if (*count >= capacity) {
            PhysBroadphase::CountRefusal(refused, "global-list candidates");
            continue;
        }
        out[(*count)++] = PhysCandidatePair{body, item, PhysInstanceMasks::KindOf(slot->masks, instance), slot};
    }
    for (uint16_t child : node->children)
        if (child != 0) CollectInBox(slot, child, out, count, capacity, refused);
}

// Keeps the queue ascending by level, with equal levels in order of arrival. Pushing level 3 into
// 2, 3, 3, 5 lands at index 3 and moves the 5 back.
bool PhysNodeQueue::Push(PhysNodeQueue* queue, int32_t level, PhysInstanceListSlot* slot, int32_t node,
                         int32_t value) {
    int32_t i = 0;
    for (; i < queue->count && At(queue, i).level <= level; ++i) {
        const Entry& e = At(queue, i);
        // A node already queued at this level counts as success and keeps its old value, even when
        // the queue is full, as the capacity test comes later.
        if (e.level == level && e.slot == slot && e.node == node) return true;
    }
    if (queue->count >= kCapacity) return false;
    // Moves entries from the back so that none is overwritten before it is copied.
    for (int32_t j = queue->count; j > i; --j) At(queue, j) = At(queue, j - 1);
    At(queue, i) = Entry{level, slot, node, value};
    ++queue->count;
    return true;
}

namespace {

void PushFrontier(PhysLevelContext* context, int32_t level, PhysInstanceListSlot* slot, int32_t node,
                  int32_t value) {
    if (!PhysNodeQueue::Push(context->queue, level, slot, node, value))
        PhysBroadphase::CountRefusal(&context->broadphase->refused.nodeQueue, "frontier ring");
}

}  // namespace

// Reads the node without a range check, so the index must be valid; CollectLevel looks it up
// through NodeAt first. The answer tells whether the node met the box, not whether items were
// added.
bool PhysQuadTree::CollectNode(PhysLevelContext* context, int32_t level, PhysInstanceListSlot* slot, int32_t index) {
    const PhysInstanceList* list = slot->list;
    const PhysQuadNode* node = &list->nodes[index];
    float b[4];
    LooseBounds(list, node, b);
    if (BoundsMiss(b, context->boxMin, context->boxMax)) return false;
    PhysCellSet* set = context->buckets.set;
    PhysBroadphase* bp = context->broadphase;
    // A full node table loses just this entry; the node's items are still collected below.
    if (set->nodeEnd[level] < kPhysCellNodes)
        set->nodes[set->nodeEnd[level]++] = PhysCellSet::NodeEntry{slot, index};
    else
        PhysBroadphase::CountRefusal(&bp->refused.nodeEntries, "cell set node entries");
    const PhysBodyHead* body = context->body;
    const int32_t first = PhysQuadNode::FirstItem(node);
    const int32_t end = first + PhysQuadNode::ItemCount(node);
    for (int32_t i = first; i < end && i < list->itemCount; ++i) {
        const PhysQuadItem* item = &list->items[i];
        const int32_t instance = item->placement;
        // The body is read without a null test, so this collection needs one, unlike CollectInBox.
        if (PhysWorld::GetGroupPairMode(bp->world, body->group, PhysInstanceMasks::GroupOf(slot->masks, instance)) ==
            0)
            continue;
        if (PhysInstanceMasks::IsExcludedSecond(slot->masks, instance)) continue;
        if ((context->flags & (1 << PhysInstanceMasks::SideOf(slot->masks, instance))) == 0) continue;
        const PhysCandidatePair record{body, item, PhysInstanceMasks::KindOf(slot->masks, instance), slot};
        PhysItemBuckets::Add(&context->buckets, level, &record);
    }
    return true;
}

// Handles a single level. With self set, the node itself is examined, otherwise its children;
// deeper nodes are queued for their own level. The result counts the nodes that met the box. A
// negative index starts at the root.
int32_t PhysQuadTree::CollectLevel(PhysLevelContext* context, int32_t level, PhysInstanceListSlot* slot,
                                   int32_t index, int32_t self) {
    const PhysInstanceList* list = slot->list;
    if (list == nullptr || list->nodeCount <= 0) return 0;
    if (index < 0) {
        index = 0;
        self = 1;
    }
    const PhysQuadNode* node = NodeAt(list, index);
    if (node == nullptr) return 0;
    if (self) {
        if (node->level == level) return CollectNode(context, level, slot, index) ? 1 : 0;
        // Value 1 marks the node itself as due, matching the self argument.
        if (node->level > level) PushFrontier(context, node->level, slot, index, 1);
        return 0;
    }
    int32_t collected = 0;
    // Children may skip levels. At level 2, with children at levels 2, 4, 4 and 5, the first is
    // collected and this node is queued for levels 4 and 5; Push absorbs the second 4. The entry
    // names the parent with value 0, so one entry serves all its children at that level. Shallower
    // children are ignored.
    for (uint16_t c : node->children) {
        const PhysQuadNode* child = c != 0 ? NodeAt(list, c) : nullptr;
        if (child == nullptr) continue;
        if (child->level == level)
            collected += CollectNode(context, level, slot, c) ? 1 : 0;
        else if (child->level > level)
            PushFrontier(context, child->level, slot, index, 0);
    }
    return collected;
}

// ---- Circle query ----

namespace {

// Index 0 of low and high is x and index 1 is z. The count belongs to the caller and is shared by
// the whole recursion.
struct SphereQuery {
    const PhysInstanceList* list;
    float low[2];
    float high[2];
    PhysSphereHit* out;
    int32_t* count;
    int32_t capacity;
};

void SphereWalk(SphereQuery* q, int32_t index, int32_t depth) {
    const PhysQuadNode* node = NodeAt(q->list, index);
    // The depth limit ends the recursion even if the child links form a loop.
    if (node == nullptr || depth > kPhysQuadLevels || *q->count >= q->capacity) return;
    float b[4];
    PhysQuadTree::LooseBounds(q->list, node, b);
    if (b[0] > q->high[0] || b[2] < q->low[0] || b[1] > q->high[1] || b[3] < q->low[1]) return;
    // Children come before the node's own items, so when the output fills up, it is the items of
    // larger cells that are left out.
    for (uint16_t child : node->children)
        if (child != 0) SphereWalk(q, child, depth + 1);
    const float half = CellSize(q->list->rootCellSize, node->level) * 0.5f;
    const int32_t first = PhysQuadNode::FirstItem(node);
    const int32_t end = first + PhysQuadNode::ItemCount(node);
    for (int32_t i = first; i < end && i < q->list->itemCount; ++i) {
        if (*q->count >= q->capacity) return;
        q->out[(*q->count)++] = PhysSphereHit{&q->list->items[i], 0, half};
    }
}

}  // namespace

// Tests node bounds against the square around the circle and ignores height, so the output can
// hold items outside the radius. With radius 10 at the origin, a node starting at (9, 9) passes
// although that corner is about 12.7 away. Masks are not consulted.
int32_t PhysInstanceTree::QuerySphere(const PhysInstanceList* list, const Vec4* centre, float radius,
                                      PhysSphereHit* out, int32_t* count, int32_t capacity) {
    SphereQuery q{list, {centre->x - radius, centre->z - radius}, {centre->x + radius, centre->z + radius},
                  out, count, capacity};
    SphereWalk(&q, 0, 0);
    // The count is not reset, so results are appended to what the caller already has and the total
    // is returned.
    return *count;
}
