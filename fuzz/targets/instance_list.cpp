// Geometry instance lists. The input gives an instance list as the world data fills it: counts
// and grid kind (4 bytes), root cell size and origin (3 floats), the quadtree nodes (16 bytes
// each), the items (4 bytes each), the placement records (32 bytes each), the three exclusion
// words and five mask bounds, a query box centre and size (4 values), then the collision blob
// its shape ids name (static slots 0 and 1). The list is entered into a world (validated there);
// an accepted list is walked as the world does: static-instance cache look-ups with a ray test
// and a contact for each instance found, box queries that build the cell sets, ray walks over
// the tree (one at a time and batched) and through the cell sets, a box cast and the circle
// query. Then the cell sets give their blocks back and the list and the blob are taken out again.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kit/FuzzKit.h"
#include "physics/PhysBroadphase.h"
#include "physics/PhysContact.h"
#include "physics/PhysQuadtree.h"
#include "physics/PhysQuery.h"
#include "physics/PhysShape.h"
#include "physics/PhysStaticGeometry.h"
#include "physics/PhysWorld.h"
#include "platform/Memory.h"

namespace {

constexpr int kMaxNodes = 32;
constexpr int kMaxItems = 64;
constexpr int kMaxPlacements = 32;
PhysWorld* g_world = nullptr;


// Copies n stored records of T out of the input (zero past its end).
template <class T>
void Fill(FuzzInput& input, T* records, int n) {
    for (int i = 0; i < n; ++i) {
        std::string record = input.Bytes(sizeof(T));
        record.resize(sizeof(T), 0);
        std::memcpy(&records[i], record.data(), sizeof(T));
    }
}

// Every item through the static-instance cache, twice, as contact and ray walks meet them.
void LookUpItems(PhysInstanceListSlot* slot, const PhysQuadItem* items, int itemCount, int placementCount,
                 const PhysInstanceMasks& masks, const PdlBlob* blob) {
    PhysBroadphase* broadphase = g_world->broadphase;
    PhysInstanceCache* cache = g_phys.instanceCache;
    FUZZ_CHECK(cache != nullptr);
    for (int pass = 0; pass < 2; ++pass) {
        PhysInstanceCache::ClearUsed(cache);
        for (int i = 0; i < itemCount; ++i) {
            const PhysQuadItem& item = items[i];
            PhysBodyHead* body = PhysInstanceCache::Lookup(cache, &item, slot, broadphase, i & 1);
            if (body == nullptr) continue;
            // Only an instance that is switched on, with a shape of an installed blob, is found.
            FUZZ_CHECK(item.placement < placementCount && !PhysInstanceMasks::IsExcluded(&masks, item.placement));
            FUZZ_CHECK(blob != nullptr && (item.shapeId >> 12) <= 1);
            FUZZ_CHECK(body->shape == PdlBlob::GetEntry(blob, item.shapeId & 0xFFF) && body->shape != nullptr);
            FUZZ_CHECK(body >= cache->bodies && body <= cache->bodies + kPhysInstanceSlots);
            // What a ray walk and a contact walk do with a candidate instance.
            const Vec4 above(body->matrix.m[3][0], body->matrix.m[3][1] + 50.0f, body->matrix.m[3][2], 0.0f);
            const Vec4 down(0.0f, -1.0f, 0.0f, 0.0f);
            std::int32_t surface = -1;
            Vec4 normal;
            PhysShape::RayTest(body->shape, body->matrix, &above, &down, 100.0f, &surface, &normal, 0.0f);
            PhysBodyHead probe = *body;
            probe.matrix.m[3][1] += 0.5f;
            PhysContact* contact = nullptr;
            PhysContact::FindDeepest(&contact, body, &probe);
            FUZZ_CHECK(contact != nullptr);
        }
    }
}

// The walks over the list: box queries through fresh cell sets and without, rays over the tree
// and through the cell sets, a box cast and the circle query.
void Walk(const PhysInstanceList& list, const Vec4& centre, float extent) {
    PhysBroadphase* broadphase = g_world->broadphase;
    const Vec4 half(extent, extent * 0.25f, extent, 0.0f);
    const Vec4 low(centre.x - half.x, centre.y - half.y, centre.z - half.z, 0.0f);
    const Vec4 high(centre.x + half.x, centre.y + half.y, centre.z + half.z, 0.0f);
    PhysCellSet setA, setB;
    PhysCellSet::Init(&setA);
    PhysCellSet::Init(&setB);
    for (PhysCellSet* a : {static_cast<PhysCellSet*>(nullptr), &setA}) {
        PhysBroadphase::BeginBoxQuery(&low, &high, broadphase, &g_world->queryBody, kPhysCollectAll, a,
                                      a ? &setB : nullptr);
        PhysCandidatePair pair{};
        int candidates = 0;
        while (PhysBroadphase::NextQueryCandidate(a, broadphase, &pair, a ? &setB : nullptr)) {
            FUZZ_CHECK(++candidates <= 1 << 20);
            if (pair.kind & kPhysCandidateStatic) {
                const auto* item = static_cast<const PhysQuadItem*>(pair.second);
                FUZZ_CHECK(item >= list.items && item < list.items + list.itemCount);
            }
        }
    }
    PhysRay ray{};
    ray.origin = Vec4(low.x, centre.y + 20.0f, low.z, 0.0f);
    const float dx = high.x - low.x, dz = high.z - low.z;
    const float length = std::sqrt(dx * dx + dz * dz + 400.0f);
    ray.direction = Vec4(dx / length, -20.0f / length, dz / length, 0.0f);
    ray.length = length;
    ray.mask = 0xFFFF;
    PhysRayHit hit;
    PhysWorld::RayCast(g_world, &ray, &hit, 0, 0.0f, nullptr, nullptr);
    FUZZ_CHECK(hit.result == PhysRayHit::kMiss || hit.result == PhysRayHit::kHit);
    FUZZ_CHECK(!(hit.distance > ray.length));
    PhysWorld::RayCast(g_world, &ray, &hit, 0, 0.5f, &setA, &setB);
    FUZZ_CHECK(!(hit.distance > ray.length));
    // The batched walk: the box's diagonals both ways, a vertical ray and the ray above; none
    // reaches past its length, and the first ray finds in the batch what it finds alone.
    PhysRay rays[6];
    for (PhysRay& r : rays) r = ray;
    rays[1].origin = Vec4(high.x, centre.y + 20.0f, high.z, 0.0f);
    rays[1].direction = Vec4(-ray.direction.x, ray.direction.y, -ray.direction.z, 0.0f);
    rays[2].origin = Vec4(low.x, centre.y + 20.0f, high.z, 0.0f);
    rays[2].direction = Vec4(ray.direction.x, ray.direction.y, -ray.direction.z, 0.0f);
    rays[3].origin = Vec4(high.x, centre.y + 20.0f, low.z, 0.0f);
    rays[3].direction = Vec4(-ray.direction.x, ray.direction.y, ray.direction.z, 0.0f);
    rays[4].origin = Vec4(centre.x, centre.y + 60.0f, centre.z, 0.0f);
    rays[4].direction = Vec4(0.0f, -1.0f, 0.0f, 0.0f);
    rays[4].length = 120.0f;
    rays[5].mask = 0x80;
    PhysRayHit hits[6];
    PhysWorld::RayCastBatch(g_world, rays, hits, 6, 0);
    PhysRayHit single;
    PhysWorld::RayCast(g_world, &rays[0], &single, 0, 0.0f, nullptr, nullptr);
    FUZZ_CHECK(single.result == hits[0].result && (single.distance == hits[0].distance || std::isnan(single.distance)));
    for (int i = 0; i < 6; ++i) {
        FUZZ_CHECK(hits[i].result == PhysRayHit::kMiss || hits[i].result == PhysRayHit::kHit);
        FUZZ_CHECK(!(hits[i].distance > rays[i].length));
    }
    const Mat44 placement = Mat44::FromQuatTranslation(Quat(0, 0, 0, 1), centre.x, centre.y, centre.z);
    PhysSweepHit sweeps[8];
    const std::int32_t found = PhysWorld::BoxCastQuery(g_world, &placement, nullptr, 0, &half, sweeps, 8);
    FUZZ_CHECK(found >= 0 && found <= 8);
    PhysSphereHit spheres[32];
    std::int32_t count = 0;
    PhysInstanceTree::QuerySphere(&list, &centre, extent, spheres, &count, 32);
    FUZZ_CHECK(count >= 0 && count <= 32);
    for (std::int32_t i = 0; i < count; ++i)
        FUZZ_CHECK(spheres[i].item >= list.items && spheres[i].item < list.items + list.itemCount);
    // Every cell block goes back to the pool: nothing else in this world holds one.
    PhysCellSet::Reset(&setA, broadphase);
    PhysCellSet::Reset(&setB, broadphase);
    FUZZ_CHECK(broadphase->cellBlocks.usedHead == -1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_world = CreateFuzzPhysWorld();
    BeginInput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    FuzzInput input(data, size);
    const int nodeCount = input.Byte() % (kMaxNodes + 1);
    const int itemCount = input.Byte() % (kMaxItems + 1);
    const int placementCount = input.Byte() % (kMaxPlacements + 1);
    const std::uint8_t grid = input.Byte();

    PhysInstanceList list{};
    list.rootCellSize = input.Float();
    list.originX = input.Float();
    list.originZ = input.Float();
    std::vector<PhysQuadNode> nodes(static_cast<std::size_t>(nodeCount) + 1);
    Fill(input, nodes.data(), nodeCount);
    std::vector<PhysQuadItem> items(static_cast<std::size_t>(itemCount) + 1);
    Fill(input, items.data(), itemCount);
    std::vector<PhysGeom> placements(static_cast<std::size_t>(placementCount) + 1);
    Fill(input, placements.data(), placementCount);
    std::uint32_t excluded[3] = {input.U32(), input.U32(), input.U32()};
    list.nodes = nodes.data();
    list.items = items.data();
    list.nodeCount = nodeCount;
    list.itemCount = itemCount;
    list.gridCount = grid & 1 ? 1 : (grid >> 1) % 8;
    list.marker[0] = list.marker[1] = grid & 2 ? kPhysLocalListMarker : (grid & 4 ? kPhysGlobalListMarker : 0);
    PhysInstanceMasks masks{};
    for (int set = 0; set < 3; ++set) masks.excluded[set] = grid & (8 << set) ? &excluded[set] : nullptr;
    // The world manager's bounds ascend within the instances.
    std::int32_t bound = 0;
    for (std::int32_t& b : masks.bound) b = bound = bound + input.Byte() % (placementCount + 1 - bound);
    masks.end = placementCount;
    const Vec4 centre(input.FloatIn(-500, 500), input.FloatIn(-50, 50), input.FloatIn(-500, 500), 0.0f);
    const float extent = input.FloatIn(0.5f, 300.0f);

    const std::string bytes = input.Rest();
    const std::uint32_t blobSize = static_cast<std::uint32_t>(bytes.size());
    auto* block = static_cast<std::uint8_t*>(platform::AlignedAlloc(blobSize ? blobSize : 1, 16));
    std::memcpy(block, bytes.data(), blobSize);
    PdlBlob* blob = nullptr;
    PdlBlob::Resolve(block, blobSize, &blob);
    if (blob != nullptr) {
        FUZZ_CHECK(PhysWorld::SetStaticGeometry(g_world, blob, 0) == 2);
        FUZZ_CHECK(PhysWorld::SetStaticGeometry(g_world, blob, 1) == 2);
    }

    PhysWorld::ResetMatrixCache();
    PhysBroadphase* broadphase = g_world->broadphase;
    PhysInstanceListSlot* slot = PhysBroadphase::AddInstanceList(&list, broadphase, placements.data(), &masks);
    FUZZ_CHECK(slot == nullptr || PhysInstanceList::Validate(&list));
    if (slot != nullptr) {
        CountAccepted();
        LookUpItems(slot, items.data(), itemCount, placementCount, masks, blob);
        Walk(list, centre, extent);
        FUZZ_CHECK(PhysWorld::RemoveGeometryInstances(g_world, &list) == 2);
    }
    PhysWorld::ClearStaticGeometry(g_world, nullptr, 0);
    PhysWorld::ClearStaticGeometry(g_world, nullptr, 1);
    PhysWorld::ResetInstanceCache();
    platform::AlignedFree(block);
    return 0;
}
