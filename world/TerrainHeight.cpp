/*
 * Finds the ground under a point by asking the listed terrain blocks in turn until one answers.
 * QueryGround writes the result to the single record g_result and returns its address, so a caller
 * that needs the values later must copy them before the next query. GroundCallback does such a
 * copy for the physics world, and GetGroundHeight runs the same search without touching the
 * record.
 */
#include "world/TerrainHeight.h"

#include "core/Factory.h"
#include "physics/PhysContact.h"
#include "physics/PhysWorld.h"
#include "world/GrtdChunkHandler.h"
#include "world/ThdBlock.h"

VELKOR_REGISTER_SERVICE(TerrainHeight, CreateOnHeap<TerrainHeight>);

namespace {
GroundQueryResult g_result;
TerrainHeight* g_installed = nullptr;

// The first block that answers, its height and plane; null when none does.
inline ThdBlock* FindGround(const Vec4& point, float* height, const ThdPlane** plane) {
    // The list is looked up on each query, so a missing service reads as no ground.
    const TerrainBlockList* list = ServiceTable::Get<TerrainBlockList>(ServiceId::TerrainBlockList);
    if (list == nullptr) return nullptr;
    int count = 0;
    ThdBlock* const* blocks = list->Listed(&count);
    for (int i = 0; i < count; ++i)
        if (blocks[i]->Lookup(point.x, point.y, point.z, height, plane) == ThdBlock::kFound) return blocks[i];
    return nullptr;
}
}  // namespace

TerrainHeight::~TerrainHeight() {
    // Deleting an instance that a later Install has replaced must not clear the newer pointer.
    if (g_installed == this) g_installed = nullptr;
}

const GroundQueryResult* TerrainHeight::QueryGround(const Vec4& point) {
    float height = kNoGround;
    const ThdPlane* plane = nullptr;
    if (FindGround(point, &height, &plane) != nullptr && plane != nullptr) {
        g_result.height = height;
        g_result.normal = Vec4(plane->a, plane->b, plane->c, 0.0f);
        g_result.surface = plane->surface;
        g_result.extra = plane->extra;
    } else {
        // No ground: the extra word keeps its last value.
        g_result.height = kNoGround;
        g_result.normal = Vec4(0.0f, 1.0f, 0.0f, 0.0f);
        g_result.surface = 0;
    }
    return &g_result;
}

float TerrainHeight::GetGroundHeight(const Vec4& point) {
    float height = kNoGround;
    const ThdPlane* plane = nullptr;
    return FindGround(point, &height, &plane) != nullptr ? height : kNoGround;
}

void TerrainHeight::Install() {
    g_installed = this;
    // Without a physics world the instance is still recorded but no callback is set, so Install
    // has to run after the world exists for physics to get its ground from here.
    if (g_phys.world != nullptr) PhysWorld::SetGroundCallback(g_phys.world, &TerrainHeight::GroundCallback);
}

TerrainHeight* TerrainHeight::Installed() { return g_installed; }

void TerrainHeight::GroundCallback(const Vec4* point, PhysGroundSample* out) {
    const GroundQueryResult* r = QueryGround(*point);
    out->normal = Vec4(r->normal.x, r->normal.y, r->normal.z, 0.0f);
    out->height = r->height;
    out->surface = int32_t(r->surface);
}
