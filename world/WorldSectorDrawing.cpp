/*
 * Walks a sector's quadtree from node 0, picks a draw state per cell and gathers drawable
 * instances into a batch for the sink; interiors go to InteriorSectors instead. The batch outlives
 * a Draw call, so FlushBatch must run after the last sector to send the remainder. Draw and
 * QueryObjects leave their parameters in members (cameraRelative_, childOrder_, query_) that the
 * recursive walks read, so one object can serve only one walk of a kind at a time. Show lends the
 * sector's bit sets to the physics world and Hide withdraws them before resetting them.
 */
#include "world/WorldSectorDrawing.h"

#include <cmath>

#include "physics/PhysStaticGeometry.h"
#include "physics/PhysWorld.h"
#include "render/RenderView.h"
#include "render/SceneRenderer.h"
#include "world/LevelSetupQueries.h"
#include "world/SectorTables.h"
#include "world/WorldSector.h"

namespace {
constexpr float kCellRadius = 1.2071f;
constexpr float kVisibleFrom = -0.00001f;
constexpr uint32_t kShadowOnly = 32;

// Each level halves the edge: a root size of 1000 gives 250 at level 2.
float CellSize(const ScndHeader* h, const ScndNode* node) { return std::ldexp(h->rootSize, -int(node->level)); }
}  // namespace

WorldSectorDrawing::WorldSectorDrawing() : sink_(&rendererSink_), services_(&defaultServices_) {}

// The result is cached in the sector, so a check made before the sections are in place stays false
// until ResetInstanceState or WorldSector::Clear drops it. IsReady comes first so that the table
// checks run only with sections present.
bool WorldSectorDrawing::Usable(const WorldSector& sector) {
    if (!sector.checked) {
        sector.checked = true;
        sector.valid = sector.IsReady() && SectorTables::CheckInstances(sector) &&
                       (sector.kind == WorldSector::kInterior ? SectorTables::CheckInterior(sector)
                                                              : SectorTables::CheckScene(sector));
    }
    return sector.valid;
}

// Returns every instance to drawable and unbroken. Index -1 in the damage memory matches no
// instance, and clearing checked makes the next Usable call test the sections again.
void WorldSectorDrawing::ResetInstanceState(WorldSector& sector) {
    sector.hidden.reset();
    sector.broken.reset();
    sector.animated.reset();
    sector.flagBlockInstances = sector.instances;
    for (uint8_t i = 0; i < 4; ++i) childOrder_[i] = i;
    for (auto& entry : sector.damageMemory) entry = {-1, 0};
    sector.damageWrite = 0;
    sector.checked = false;
}

void WorldSectorDrawing::ApplyLodTable(WorldSector& sector) {
    LevelSetupQueries* setup = LevelSetupQueries::Live();
    // Without a live level setup, index 1 is used.
    SectorLod::ApplyTable(sector, sector.kind, setup ? setup->DayNightIndex() : 1, drawDistance_);
}

// Tells the services about the sector even when it has no collision section. listValid is set
// independently of the physics world, so QueryPlacements also works when there is none.
void WorldSectorDrawing::Show(WorldSector& sector) {
    services_->AddSector(sector);
    if (sector.collision == nullptr) return;
    sector.listValid = sector.instances != nullptr && SectorTables::CheckInstances(sector) &&
                       SectorTables::BuildCollisionList(sector, &sector.collisionList);
    if (!sector.listValid) return;
    // The masks point at the sector's own words rather than a copy, so later changes to the bits
    // show through them; the sector must stay in place while it is in the physics world.
    sector.masks.excluded[0] = sector.hidden.words;
    sector.masks.excluded[1] = sector.broken.words;
    sector.masks.excluded[2] = sector.animated.words;
    for (int i = 0; i < 5; ++i) sector.masks.bound[i] = sector.InstanceWord(4 + i);
    sector.masks.end = sector.InstanceCount();
    // Only a return of 2 counts as added; otherwise Hide will not try to remove the list.
    if (g_phys.world != nullptr)
        sector.inPhysics =
            PhysWorld::AddGeometryInstances(g_phys.world, &sector.collisionList,
                                            reinterpret_cast<const PhysGeom*>(sector.instanceArray), &sector.masks) == 2;
}

// The order matters: the interior state and the physics world are released while the sector's bits
// and collision list are still intact, and the reset comes last. Broken instances are therefore
// whole again the next time the sector is shown.
void WorldSectorDrawing::Hide(WorldSector& sector) {
    services_->RemoveSector(sector);
    if (sector.kind == WorldSector::kInterior) interiors_.EndState(sector, *services_);
    if (sector.inPhysics && g_phys.world != nullptr) PhysWorld::RemoveGeometryInstances(g_phys.world, &sector.collisionList);
    sector.inPhysics = false;
    sector.listValid = false;
    ResetInstanceState(sector);
}

// Needs cameraRelative_ from Draw. Returns false when neither the cell nor its shadow reaches the
// view, which makes DrawNode drop the whole subtree.
bool WorldSectorDrawing::CellLod(const WorldSector& sector, const WorldDrawPass& pass, int32_t n,
                                 LodDrawState* state) const {
    const ScndHeader* h = SectorTables::Scene(sector);
    const ScndNode* node = SectorTables::Node(sector, n);
    const float size = CellSize(h, node);
    // Cells above 480 skip the cull test, so the walk always gets down to the smaller cells.
    if (sector.kind == WorldSector::kWholeCity && size > kWholeCityNearCell) {
        *state = LodDrawState{2, 0.0f, 0.0f};
        return true;
    }
    // Both terms are relative to the scene origin, with the cell at height 0. With size 100, cellX
    // 3 and the camera at 300, the centre lies at 350 - 300 = 50 on x.
    const Vec4 centre((float(node->cellX) + 0.5f) * size - cameraRelative_.x, -cameraRelative_.y,
                      (float(node->cellZ) + 0.5f) * size - cameraRelative_.z, 0.0f);
    const float f = pass.distanceFactor * sector.categoryScales[node->level];
    const float value = SectorLod::CullValue(sector, pass, centre, size * kCellRadius, f);
    if (value >= kVisibleFrom) {
        *state = SectorLod::SelectBand(sector, value);
        return true;
    }
    // The cell's shadow may still reach the view.
    const Vec4 shifted(centre.x + pass.shadowOffset.x, centre.y + pass.shadowOffset.y, centre.z + pass.shadowOffset.z,
                       0.0f);
    // This test uses the plain cell size as radius, tighter than the one above.
    if (SectorLod::CullValue(sector, pass, shifted, size, f) >= kVisibleFrom) {
        *state = LodDrawState{kShadowOnly, 0.0f, 0.0f};
        return true;
    }
    return false;
}

// Flushing before the write keeps pending_ a valid index: the 65th entry sends the first 64 and
// lands in slot 0.
void WorldSectorDrawing::Append(WorldDrawPass& pass, const InstanceParams& entry) {
    if (pending_ == kBatchEntries) FlushBatch(pass);
    batch_[pending_++] = entry;
}

// The sink's return value, not pending_, goes into drawnCount. An empty batch makes no sink call.
void WorldSectorDrawing::FlushBatch(WorldDrawPass& pass) {
    if (pending_ == 0) return;
    pass.drawnCount += int32_t(sink_->SubmitBatch(pass.view, batch_, uint32_t(pending_)));
    pending_ = 0;
}

// Draws the cell's own items, then recurses into its children in childOrder_. With override set,
// each instance is submitted at once and bypasses the batch, the interior radius test and
// drawnCount.
void WorldSectorDrawing::DrawNode(WorldSector& sector, WorldDrawPass& pass, int32_t n, bool override) {
    LodDrawState cell;
    if (!CellLod(sector, pass, n, &cell)) return;
    const ScndNode* node = SectorTables::Node(sector, n);
    const float size = CellSize(SectorTables::Scene(sector), node);
    const Vec4 eye = pass.camera.Row(3);
    for (int32_t k = 0; k < node->ItemCount(); ++k) {
        const int32_t u = SectorTables::LeafInstance(sector, node->FirstItem() + k);
        if (!sector.Drawable(u)) continue;
        const uint8_t* record = sector.instanceArray + WorldSector::kInstanceRecordSize * uint32_t(u);
        const Vec4 position = InstancePosition(record);
        LodDrawState state = cell;
        // Small whole-city cells choose the band per instance, by distance measured in cell sizes:
        // 900 units away in a 300 cell gives 3. A cell of exactly 480 keeps the cell's state.
        if (sector.kind == WorldSector::kWholeCity && size < kWholeCityNearCell) {
            const Vec4 d(position.x - eye.x, position.y - eye.y, position.z - eye.z, 0.0f);
            state = SectorLod::SelectBand(sector, d.LengthXyz() / size);
        }
        InstanceParams entry = {};
        entry.Init();
        PhysGeom::GetMatrix(reinterpret_cast<const PhysGeom*>(record), &entry.worldMatrix);
        entry.modelHandle = InstanceModelHandle(record);
        entry.flags = pass.interiorMode ? kShadowOnly : state.flags;
        entry.alpha = state.alpha;
        if (override) {
            ExtendedInstance lit = {};
            lit.instance = entry;
            float weight = 0.0f;
            // An instance the services cannot light is still drawn, as a plain entry.
            if (services_->LightInstance(lit, &weight))
                sink_->SubmitInstanceSimple(pass.view, lit);
            else
                sink_->SubmitInstance(pass.view, entry);
            continue;
        }
        if (pass.interiorMode) {
            const float dx = position.x - pass.interiorX, dz = position.z - pass.interiorZ;
            // Written as a negated <= so that a NaN distance is skipped too.
            if (!(dx * dx + dz * dz <= pass.interiorRadius * pass.interiorRadius)) continue;
        }
        if (state.extra != 0.0f) {
            // Pushed further from the camera along the line of sight.
            const Vec4 from = pass.view ? pass.view->GetCameraMatrix().Row(3) : eye;
            Vec4 d(position.x - from.x, position.y - from.y, position.z - from.z, 0.0f);
            const float length = d.LengthXyz();
            // Guards the division when the instance sits at the camera. With extra 2 at distance
            // 50 the offset is scaled by 0.04, a shift of 2 units.
            if (length > 0.0f) {
                d = d.ScaleXyz(state.extra / length);
                entry.worldMatrix.m[3][0] += d.x;
                entry.worldMatrix.m[3][1] += d.y;
                entry.worldMatrix.m[3][2] += d.z;
            }
        }
        Append(pass, entry);
    }
    for (uint8_t slot : childOrder_) {
        // Child 0 means none, since node 0 is the root.
        const uint16_t child = node->children[slot];
        if (child != 0) DrawNode(sector, pass, child, override);
    }
}

void WorldSectorDrawing::Draw(WorldSector& sector, WorldDrawPass& pass) {
    if (!Usable(sector)) return;
    if (sector.kind == WorldSector::kInterior) {
        interiors_.Draw(sector, pass, *sink_, *services_);
        return;
    }
    if (sector.kind != WorldSector::kExterior && sector.kind != WorldSector::kWholeCity) return;
    const ScndHeader* h = SectorTables::Scene(sector);
    const Vec4 eye = pass.camera.Row(3);
    // Only x and z are shifted by the origin; the height stays absolute because CellLod places
    // cells at height 0. This and the child order must be set before DrawNode runs.
    cameraRelative_ = Vec4(eye.x - h->originX, eye.y, eye.z - h->originZ, 0.0f);
    SectorLod::ChildOrder(pass.childOrderFrom.x, pass.childOrderFrom.z, childOrder_);
    DrawNode(sector, pass, 0, sector.HasKey(-4, -4));
}

// Modes 0, 1, 3 and 4 reject broken instances, while mode 2 judges by the animated description's
// mode and ignores the broken bit. The hidden and animated bits are not consulted, and an unknown
// mode matches nothing.
bool WorldSectorDrawing::Qualifies(const WorldSector& sector, int32_t u) const {
    switch (query_.mode) {
    case 0: return !sector.Broken(u);
    case 1: return sector.InRanges(u) && !sector.Broken(u);
    case 2: {
        if (!sector.InRanges(u)) return false;
        const int32_t mode = services_->AnimatedDescMode(
            InstanceModelHandle(sector.instanceArray + WorldSector::kInstanceRecordSize * uint32_t(u)));
        return mode != 1 && mode != 2;
    }
    case 3: return u >= sector.InstanceWord(5) && u < sector.InstanceWord(7) && !sector.Broken(u);
    case 4: return u < sector.InstanceWord(7) && !sector.Broken(u);
    default: return false;
    }
}

// Visits children before the node's own items, so hits from deeper cells fill the output first
// when capacity runs short.
void WorldSectorDrawing::QueryNode(const WorldSector& sector, int32_t n) {
    if (query_.count >= query_.capacity) return;
    const ScndHeader* h = SectorTables::Scene(sector);
    const ScndNode* node = SectorTables::Node(sector, n);
    const float s = CellSize(h, node);
    const float r = query_.radius;
    const Vec4& c = query_.centre;
    // The box is the cell grown by half its size on each side, so instances overhanging their cell
    // are still reached: cellX 2 at size 100 covers 150 to 350 from the origin, not 200 to 300.
    const float x0 = (float(node->cellX) - 0.5f) * s + h->originX, x1 = (float(node->cellX) + 1.5f) * s + h->originX;
    const float z0 = (float(node->cellZ) - 0.5f) * s + h->originZ, z1 = (float(node->cellZ) + 1.5f) * s + h->originZ;
    if (x1 < c.x - r || x0 > c.x + r || z1 < c.z - r || z0 > c.z + r) return;
    for (uint16_t child : node->children)
        if (child != 0) QueryNode(sector, child);
    for (int32_t k = 0; k < node->ItemCount() && query_.count < query_.capacity; ++k) {
        const int32_t u = SectorTables::LeafInstance(sector, node->FirstItem() + k);
        if (!Qualifies(sector, u)) continue;
        const uint8_t* record = sector.instanceArray + WorldSector::kInstanceRecordSize * uint32_t(u);
        const Vec4 p = InstancePosition(record);
        // A square test on x and z that ignores height: with radius 10, an offset of (9, 9) passes
        // although it is about 12.7 away.
        if (std::fabs(p.x - c.x) < r && std::fabs(p.z - c.z) < r) query_.out[query_.count++] = {record, s * 0.5f};
    }
}

// Hits are appended from count on and the new total is returned, so calls for several sectors can
// share one output array.
int32_t WorldSectorDrawing::QueryObjects(WorldSector& sector, const Vec4& centre, float radius, SectorQueryHit* out,
                                         int32_t count, int32_t capacity, int32_t mode) {
    if (!Usable(sector) || count >= capacity) return count;
    if (sector.kind == WorldSector::kInterior)
        return interiors_.Query(sector, centre, radius, out, count, capacity, mode, *services_);
    if (sector.kind != WorldSector::kExterior && sector.kind != WorldSector::kWholeCity) return count;
    query_ = Query{centre, radius, out, count, capacity, mode};
    QueryNode(sector, 0);
    return query_.count;
}

int32_t WorldSectorDrawing::FindRoom(WorldSector& interior, const Vec4& point, int32_t start) {
    if (!Usable(interior) || interior.kind != WorldSector::kInterior) return 0;
    return InteriorSectors::FindRoom(interior, point, start);
}

void WorldSectorDrawing::UpdateInteriorState(WorldSector& interior) { interiors_.UpdateState(interior, *services_); }

uint32_t WorldSectorDrawing::VisibleRoomMask(const WorldSector& interior) { return interiors_.VisibleRoomMask(interior); }

bool WorldSectorDrawing::RootCell(const WorldSector& sector, float* x, float* z, float* size, float* ox, float* oz) {
    // An interior can be usable without a scene section, hence the second test. On false the
    // outputs are left untouched.
    if (!Usable(sector) || sector.scene == nullptr) return false;
    const ScndHeader* h = SectorTables::Scene(sector);
    const ScndNode* root = SectorTables::Node(sector, 0);
    *x = float(root->cellX);
    *z = float(root->cellZ);
    *size = CellSize(h, root);
    *ox = h->originX;
    *oz = h->originZ;
    return true;
}

int32_t WorldSectorDrawing::ApplyDamage(WorldSector& sector, DamageRecord& record) {
    return services_->ApplyDamage(sector, record);
}

// Answers only between a successful Show and the next Hide, and asks for 64 hits at most, so a
// capacity of 100 still yields no more than 64.
int32_t WorldSectorDrawing::QueryPlacements(WorldSector& sector, const Vec4& centre, float radius, uint16_t* out,
                                            int32_t capacity) {
    if (!sector.listValid) return 0;
    PhysSphereHit hits[64];
    int32_t found = 0;
    PhysInstanceTree::QuerySphere(&sector.collisionList, &centre, radius, hits, &found, capacity < 64 ? capacity : 64);
    for (int32_t i = 0; i < found; ++i) out[i] = hits[i].item->placement;
    return found;
}
