/*
 * Finds the rooms a camera can see in one sector and submits their instances. Draw seeds the walk
 * with the rooms around two points near the eye, MarkRoom recurses through the portals and leaves
 * its result in visited_ and distance_, and DrawRoom reads the entry list of each marked room. The
 * sector, pass and sink pointers are set in Draw, so both helpers work only beneath it.
 * UpdateState and EndState use the sector's stored container flags to notice when debris has to
 * go. Query stands apart and scans the instance array without regard to rooms.
 */
#include "world/InteriorSectors.h"

#include <cfloat>
#include <cmath>

#include "core/Factory.h"
#include "physics/PhysStaticGeometry.h"
#include "platform/Debug.h"
#include "render/RenderView.h"
#include "render/SceneRenderer.h"
#include "world/MoodSettings.h"
#include "world/SectorLod.h"
#include "world/SectorRenderSink.h"
#include "world/SectorServices.h"
#include "world/WorldSector.h"

namespace {

// Rooms 32 apart share a bit: room 33 gives 33 & 31 = 1, the bit of room 1. The masking also keeps
// the shift count below 32, where the shift is defined.
uint32_t RoomBit(int32_t room) { return 1u << (uint32_t(room) & 31u); }

// The room record used when the lighting has none.
Mat44 DefaultRoomRecord() {
    // These are the initial numbers of defaultRoom in InteriorLightSettings, so a change to one
    // belongs in the other too. Row 3 stays zero from the initialiser.
    Mat44 m = {};
    m.SetRow(0, Vec4(1.0f, 0.5f, 0.0f, 0.0f));
    m.SetRow(1, Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    m.SetRow(2, Vec4(0.0f, 0.5f, 1.0f, 0.0f));
    return m;
}

}  // namespace

// The point is taken into box space as a row vector times the box matrix, with the translation in
// m[3]. Row 0 of the record holds the half extents instead of an axis, so the first axis is
// rebuilt as the cross product of rows 1 and 2.
bool InteriorSectors::InBox(const IrdtBox& box, const Vec4& point) {
    const Vec4 r1(box.m[1][0], box.m[1][1], box.m[1][2], 0.0f);
    const Vec4 r2(box.m[2][0], box.m[2][1], box.m[2][2], 0.0f);
    Vec4 r0;
    r0.Cross(r1, r2);
    const float local[3] = {point.x * r0.x + point.y * r1.x + point.z * r2.x + box.m[3][0],
                            point.x * r0.y + point.y * r1.y + point.z * r2.y + box.m[3][1],
                            point.x * r0.z + point.y * r1.z + point.z * r2.z + box.m[3][2]};
    // The faces belong to the box: with a half extent of 2, local values of -2 and 2 pass and 2.01
    // fails. Negating the whole condition makes a NaN coordinate fail as well.
    for (int k = 0; k < 3; ++k) {
        const float half = box.m[0][k];
        if (!(local[k] >= -half && local[k] <= half)) return false;
    }
    return true;
}

// Room 0 is never tested, because 0 is also the answer for "no room". Feeding the last answer back
// as after lists overlapping rooms in rising order: for a point in rooms 2 and 5, after = 0, 2, 5
// answers 2, 5, 0.
int32_t InteriorSectors::FindRoom(const WorldSector& sector, const Vec4& point, int32_t after) {
    if (!sector.valid || sector.interior == nullptr) return 0;
    const int32_t count = SectorTables::Interior(sector)->roomCount;
    for (int32_t r = after + 1 > 1 ? after + 1 : 1; r < count; ++r) {
        const IrdtRoom* room = SectorTables::Room(sector, r);
        for (uint32_t b = 0; b < room->boxCount; ++b)
            if (InBox(*SectorTables::Box(sector, room->firstBox + b), point)) return r;
    }
    return 0;
}

// A visited room is deliberately not a reason to stop: a second portal may open a different window
// on it, which can reveal further portals or a smaller distance. Only an empty window, the depth
// limit and the step budget end the recursion.
void InteriorSectors::MarkRoom(int32_t room, const ViewWindow& window) {
    if (depth_ > kMaxDepth) return;
    // steps_ is reset once per Draw, so all seeds of a frame share the budget. Rooms marked before
    // it runs out are still drawn.
    if (steps_ >= kWalkBudget) {
        if (!budgetLogged_) platform::DebugOutput("InteriorSectors: portal walk over budget, stopped\n");
        budgetLogged_ = true;
        return;
    }
    ++steps_;
    const WorldSector& sector = *sector_;
    visited_[room] = true;
    // The near depth is divided by the category scale, so a depth of 30 at scale 2 counts as 15. A
    // zero scale gives distance 0 rather than a division by zero, and the smallest distance over
    // all paths is kept.
    const float scale = sector.categoryScales[0];
    const float distance = scale != 0.0f ? window.nearDepth / scale : 0.0f;
    if (distance < distance_[room]) distance_[room] = distance;
    const IrdtRoom* record = SectorTables::Room(sector, room);
    for (uint32_t p = 0; p < record->portalCount; ++p) {
        const IrdtPortal* portal = SectorTables::Portal(sector, record->firstPortal + p);
        Vec4 corners[4];
        for (int i = 0; i < 4; ++i) corners[i] = Vec4(portal->corners[i][0], portal->corners[i][1], portal->corners[i][2], 1.0f);
        // Seen from outside, a portal must first pass the sink's visibility test. That test takes
        // eight box corners, so the flat quad is passed twice as a box without thickness.
        if (room == 0) {
            const Vec4 box[8] = {corners[0], corners[1], corners[2], corners[3],
                                 corners[0], corners[1], corners[2], corners[3]};
            if (!sink_->IsVisible(pass_->view, box)) continue;
        }
        ViewWindow narrowed;
        ViewWindow::ClipThroughPortal(window, corners, &narrowed);
        if (narrowed.empty) continue;
        // depth_ is raised only around the recursive call and lowered again after it, so it equals
        // the number of portals crossed to reach the current room.
        ++depth_;
        sink_->AddAreaPortal(corners, RoomBit(portal->roomBehind));
        MarkRoom(portal->roomBehind, narrowed);
        --depth_;
    }
}

void InteriorSectors::Draw(WorldSector& sector, WorldDrawPass& pass, SectorRenderSink& sink, SectorServices& services) {
    seedMask_ = 0;
    // Set before the early return, so that a sector without a usable interior still reports the
    // outside as visible. Past the check the mask starts at 0 and is built from the visited rooms.
    sector.visibleRoomMask = 1;
    if (!sector.valid || sector.interior == nullptr) return;
    sector.visibleRoomMask = 0;
    sector_ = &sector;
    pass_ = &pass;
    sink_ = &sink;
    depth_ = 0;
    steps_ = 0;
    budgetLogged_ = false;
    const int32_t count = SectorTables::Interior(sector)->roomCount;
    for (int32_t r = 0; r < count; ++r) {
        visited_[r] = false;
        distance_[r] = FLT_MAX;
    }

    // The room boxes hold world coordinates, so the walk is seeded from the camera's world
    // position and the point half a unit ahead of it.
    ViewWindow whole;
    if (pass.view != nullptr)
        ViewWindow::InitFromView(*pass.view, &whole);
    else
        ViewWindow::InitFromView(kHalfPi, 4.0f / 3.0f, pass.camera, &whole);
    const Vec4 eye = pass.camera.Row(3);
    const Vec4 back = pass.camera.Row(2);
    // Row 2 of the camera points backwards, so subtracting half of it moves the second seed
    // forward. This covers an eye that is just about to pass a doorway.
    const Vec4 seeds[2] = {Vec4(eye.x, eye.y, eye.z, 1.0f),
                           Vec4(eye.x - 0.5f * back.x, eye.y - 0.5f * back.y, eye.z - 0.5f * back.z, 1.0f)};
    // No room is numbered -1, so the first seed is always marked, even when it is outside. With
    // the eye outside and the forward point in room 3, rooms 0 and 3 are both walked and seedMask_
    // becomes 1 | 8 = 9.
    int32_t previous = -1;
    for (const Vec4& point : seeds) {
        int32_t r = FindRoom(sector, point, 0);
        if (r != previous) {
            MarkRoom(r, whole);
            seedMask_ |= RoomBit(r);
        }
        previous = r;
        // Overlapping rooms beyond the first are walked only if nothing has reached them yet; one
        // already reached through a portal gets no seed bit here.
        while (r != 0) {
            r = FindRoom(sector, point, r);
            if (r != 0 && !visited_[r]) {
                MarkRoom(r, whole);
                seedMask_ |= RoomBit(r);
            }
        }
    }
    // The sink receives only the seed rooms here; the rooms behind portals were announced during
    // the walk by AddAreaPortal.
    sink.SetVisibleAreaMask(seedMask_);

    // Without a mood service the added colour is black, and the room records are still scaled by
    // 1.2.
    auto* mood = static_cast<MoodSettings*>(ServiceTable::Get(ServiceId::MoodSettings));
    const Vec4 colour = mood ? *mood->LightAmbientColour() : Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    Mat44 scale = {};
    scale.SetRow(0, Vec4(1.2f, 0.0f, 0.0f, 0.0f));
    scale.SetRow(1, Vec4(0.0f, 1.2f, 0.0f, 0.0f));
    scale.SetRow(2, Vec4(0.0f, 0.0f, 1.2f, 0.0f));
    scale.SetRow(3, Vec4(1.2f * colour.x, 1.2f * colour.y, 1.2f * colour.z, 1.0f));
    bool active = false, companion = false;
    services.InteriorFlags(&active, &companion);
    const Mat44 fallback = DefaultRoomRecord();
    for (int32_t r = 0; r < count; ++r) {
        if (!visited_[r]) continue;
        sector.visibleRoomMask |= RoomBit(r);
        const Mat44* record = services.RoomTransform(r);
        Mat44 light;
        light.Multiply(scale, record ? *record : fallback);
        // The detail band is chosen once per room from its nearest portal distance, so all
        // instances of a room share the same flags.
        const LodDrawState state = SectorLod::SelectBand(sector, distance_[r]);
        DrawRoom(r, light, state.flags, active, companion);
    }
}

void InteriorSectors::DrawRoom(int32_t room, const Mat44& light, uint32_t flags, bool interiorActive,
                               bool companionLoaded) {
    const WorldSector& sector = *sector_;
    const IrdtRoom* record = SectorTables::Room(sector, room);
    for (uint32_t e = 0; e < record->entryCount; ++e) {
        const uint16_t entry = SectorTables::Entry(sector, record->firstEntry + e);
        // An entry packs the instance index together with flag bits, so it must be masked before
        // it indexes anything.
        const int32_t u = entry & kEntryIndexMask;
        if (!sector.Drawable(u)) continue;
        const uint8_t* instance = sector.instanceArray + WorldSector::kInstanceRecordSize * uint32_t(u);
        const uint16_t handle = InstanceModelHandle(instance);
        // The container number sits above the low ten bits of the handle: handles 60416 to 61439
        // belong to container 59. Instances of a container whose flag is off are skipped, as their
        // models cannot be counted on.
        const int32_t container = handle >> 10;
        if (container == kInteriorContainer && !interiorActive) continue;
        if (container == kCompanionContainer && !companionLoaded) continue;
        Mat44 world;
        PhysGeom::GetMatrix(reinterpret_cast<const PhysGeom*>(instance), &world);
        if (entry & kEntryLitPath) {
            ExtendedInstance lit = {};
            lit.instance.Init();
            lit.instance.worldMatrix = world;
            lit.instance.modelHandle = handle;
            lit.instance.areaMask = RoomBit(room);
            lit.instance.flags = flags;
            lit.instance.alpha = 1.0f;
            // This path carries three rows of the light matrix and a variant flag, while the other
            // one passes all four rows.
            for (int i = 0; i < 3; ++i) lit.colours.rows[i] = light.Row(i);
            lit.colours.extra = (entry & kEntryLitVariant) ? 1u : 0u;
            sink_->SubmitInstanceSimple(pass_->view, lit);
        } else {
            SectorInstance lit = {};
            lit.worldMatrix = world;
            lit.scale = Vec4(1.0f, 1.0f, 1.0f, 0.0f);
            lit.modelHandle = handle;
            lit.areaMask = RoomBit(room);
            for (int i = 0; i < 4; ++i) lit.lighting[i] = light.Row(i);
            lit.flags = flags;
            sink_->SubmitSectorInstance(pass_->view, lit);
        }
    }
}

// Debris is dropped only when a flag goes from set to clear, which is why the old values in the
// sector are compared before being overwritten at the end.
void InteriorSectors::UpdateState(WorldSector& sector, SectorServices& services) {
    bool active = false, companion = false;
    services.InteriorFlags(&active, &companion);
    if (!active && sector.interiorActive) {
        services.RemovePiecesOfContainer(kInteriorContainer);
        services.RemoveFragmentsOfContainer(kInteriorContainer);
    }
    if (!companion && sector.companionLoaded) {
        services.RemovePiecesOfContainer(kCompanionContainer);
        services.RemoveFragmentsOfContainer(kCompanionContainer);
    }
    sector.interiorActive = active ? 1 : 0;
    sector.companionLoaded = companion ? 1 : 0;
}

void InteriorSectors::EndState(WorldSector& sector, SectorServices& services) {
    if (sector.interiorActive) {
        services.RemovePiecesOfContainer(kInteriorContainer);
        services.RemoveFragmentsOfContainer(kInteriorContainer);
    }
    if (sector.companionLoaded) {
        services.RemovePiecesOfContainer(kCompanionContainer);
        services.RemoveFragmentsOfContainer(kCompanionContainer);
    }
    // Clearing both flags makes a second call do nothing and lets the next UpdateState start from
    // "not loaded".
    sector.interiorActive = sector.companionLoaded = 0;
}

uint32_t InteriorSectors::VisibleRoomMask(const WorldSector& sector) const { return sector.visibleRoomMask; }

// Hits are appended after the count already in out and the new total is returned, so several
// sectors can fill one array in turn. The hits point into the sector's instance array and are
// valid only as long as it is.
int32_t InteriorSectors::Query(const WorldSector& sector, const Vec4& centre, float radius, SectorQueryHit* out,
                               int32_t count, int32_t capacity, int32_t mode, SectorServices& services) const {
    const int32_t instances = sector.InstanceCount();
    for (int32_t u = 0; u < instances && count < capacity; ++u) {
        bool qualifies = false;
        switch (mode) {
        case 0: qualifies = !sector.Broken(u); break;
        case 1: qualifies = sector.InRanges(u); break;
        case 2: {
            // This break leaves the switch with qualifies still false, so the descriptor mode is
            // asked only for instances in range.
            if (!sector.InRanges(u)) break;
            const int32_t m =
                services.AnimatedDescMode(InstanceModelHandle(sector.instanceArray + WorldSector::kInstanceRecordSize * uint32_t(u)));
            qualifies = m >= 0 && m != 1 && m != 2;
            break;
        }
        case 3: qualifies = u >= sector.InstanceWord(5) && u < sector.InstanceWord(7) && !sector.Broken(u); break;
        case 4: qualifies = u < sector.InstanceWord(7) && !sector.Broken(u); break;
        default: return count;
        }
        if (!qualifies) continue;
        const uint8_t* record = sector.instanceArray + WorldSector::kInstanceRecordSize * uint32_t(u);
        const Vec4 p = InstancePosition(record);
        // The area is a square in x and z, and height is ignored: with radius 10, an offset of (9,
        // 50, 9) is a hit although it lies about 12.7 away on the ground.
        if (std::fabs(p.x - centre.x) < radius && std::fabs(p.z - centre.z) < radius) out[count++] = {record, -1.0f};
    }
    return count;
}
