// Geometry instance lists. The input gives an instance list as the world data fills it: counts
// and grid kind (3 bytes), the items (4 bytes each), the placement records (32 bytes each), the
// three exclusion words, then the collision blob its shape ids name (static slots 0 and 1). The
// list is added to a world and every item looked up in the static-instance cache, as contact
// and ray walks do, twice; each instance found is ray-tested and brought into contact with a
// copy of itself. Then the list and the blob are taken out again.
#include <cstring>
#include <string>
#include <vector>

#include "kit/FuzzKit.h"
#include "physics/PhysBroadphase.h"
#include "physics/PhysContact.h"
#include "physics/PhysShape.h"
#include "physics/PhysStaticGeometry.h"
#include "physics/PhysWorld.h"
#include "platform/Memory.h"

namespace {

constexpr int kMaxItems = 64;
constexpr int kMaxPlacements = 32;
PhysWorld* g_world = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::int32_t size = PhysWorld::ComputeArenaSize(16, 9, 4, 4, 4, 0);
    void* block = platform::AlignedAlloc(static_cast<std::size_t>(size), 64);
    const Vec4 gravity(0, -10, 0, 0);
    PhysWorld::Create(block, size, 16, 9, &gravity, 1.0f / 120.0f, &g_world, 4, 4, 4, 0);
    FUZZ_CHECK(g_world != nullptr);
    BeginInput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    FuzzInput input(data, size);
    const int itemCount = input.Byte() % (kMaxItems + 1);
    const int placementCount = input.Byte() % (kMaxPlacements + 1);
    const std::uint8_t grid = input.Byte();

    std::vector<PhysQuadItem> items(static_cast<std::size_t>(itemCount) + 1);
    for (int i = 0; i < itemCount; ++i) items[i] = PhysQuadItem{input.U16(), input.U16()};
    std::vector<PhysGeom> placements(static_cast<std::size_t>(placementCount) + 1);
    for (int i = 0; i < placementCount; ++i) {
        std::string record = input.Bytes(sizeof(PhysGeom));
        record.resize(sizeof(PhysGeom), 0);
        std::memcpy(&placements[i], record.data(), sizeof(PhysGeom));
    }
    std::uint32_t excluded[3] = {input.U32(), input.U32(), input.U32()};

    PhysInstanceList list{};
    list.nodes = nullptr;
    list.items = items.data();
    list.rootCellSize = 480.0f;
    list.gridCount = grid & 1 ? 1 : (grid >> 1) % 8;
    list.marker[0] = list.marker[1] = grid & 2 ? -3 : -4;
    PhysInstanceMasks masks{};
    for (int set = 0; set < 3; ++set) masks.excluded[set] = grid & (4 << set) ? &excluded[set] : nullptr;
    for (std::int32_t& bound : masks.bound) bound = placementCount;
    masks.end = placementCount;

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
    FUZZ_CHECK(slot != nullptr);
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
    FUZZ_CHECK(PhysWorld::RemoveGeometryInstances(g_world, &list) == 2);
    PhysWorld::ClearStaticGeometry(g_world, nullptr, 0);
    PhysWorld::ClearStaticGeometry(g_world, nullptr, 1);
    PhysWorld::ResetInstanceCache();
    platform::AlignedFree(block);
    return 0;
}
