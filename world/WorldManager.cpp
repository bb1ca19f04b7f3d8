/*
 * Gathers streamed sections into sectors, draws them and decides which physics contacts count.
 * RegisterChunk collects sections of one key in a WorldSector; ActivateSector and DeactivateSector
 * keep the sorted active list that the lookups, queries and object contacts search. Update works
 * on the registered sectors instead: it sorts them by distance and passes them to drawing_,
 * carrying the level-of-detail scale from one call to the next. PairFilter is the static callback
 * that Init gives the physics world; it reaches the manager through the service table and may
 * rewrite the surface types of a contact.
 */
#include "world/WorldManager.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Factory.h"
#include "core/Quat.h"
#include "physics/PhysBody.h"
#include "physics/PhysContact.h"
#include "physics/PhysShape.h"
#include "physics/PhysWorld.h"
#include "platform/Debug.h"
#include "render/DisplayDevice.h"
#include "render/RenderView.h"
#include "world/ContactListener.h"
#include "world/GameplayPorts.h"
#include "world/ImpactSoundSink.h"
#include "world/MoodSettings.h"
#include "world/SectionHandler.h"
#include "world/StreamScheduler.h"

VELKOR_REGISTER_SERVICE(WorldManager, CreateOnHeap<WorldManager>);

namespace {
// Only section handlers register: instance sections are two-section handlers, the others one.
OneSectionHandler* Sections(ChunkHandler* handler) { return static_cast<OneSectionHandler*>(handler); }

// Byte offsets of the two key words in each section kind: scene, interior, collision, instance.
constexpr uint32_t kKeyOffset[4] = {32, 0, 28, 4};
// Equals 1/21000, so a mass times speed of 21000 becomes an impulse of 1.
constexpr float kImpulseScale = 0.000047619047f;

// A vector of zero length comes back unchanged, which avoids a division by zero.
Vec4 Normalised(const Vec4& v) {
    const float length = v.LengthXyz();
    return length > 0.0f ? v.Scale(1.0f / length) : v;
}

// File-wide because the static contact callback uses it. It is borrowed, and while it is null no
// impact is reported.
ImpactSoundSink* g_impactSink = nullptr;

// Where a side's lever is measured from: the centre of mass of a dynamic body, else its placement.
Vec4 LeverOrigin(const PhysBodyHead* body) {
    if (body->kind == kPhysKindDynamic) return static_cast<const PhysBody*>(body)->dyn.position;
    const Vec4 t = body->matrix.Row(3);
    return Vec4(t.x, t.y, t.z, 0.0f);
}

// The ignored contact as an impact: the contact point on a's side (b's without a), the normal
// scaled by the closing speed, and the normal's vertical part as steepness.
void ReportImpact(PhysBody* a, PhysBodyHead* b, const PhysContactFrame* frame) {
    if (g_impactSink == nullptr || frame == nullptr) return;
    ImpactRecord record;
    record.surfaceA = frame->surfaceA;
    record.surfaceB = frame->surfaceB;
    const PhysBodyHead* side = a != nullptr ? static_cast<PhysBodyHead*>(a) : b;
    if (side != nullptr) {
        // The levers are stored in the contact's own frame, so they are turned to world axes
        // before the side's origin is added.
        const Vec4 lever = PhysContactFrame::ToWorld(frame, a != nullptr ? frame->leverA : frame->leverB);
        const Vec4 origin = LeverOrigin(side);
        record.point = Vec4(origin.x + lever.x, origin.y + lever.y, origin.z + lever.z, 0.0f);
    }
    const Vec4& n = frame->contactToWorld[2];
    // The contact's z axis is the normal, so z of the relative velocity is the speed along it, and
    // the sign is dropped. With normal (0, 1, 0) and z = -4 the impact is (0, 4, 0) and the
    // steepness 1.
    const float speed = std::fabs(frame->relativeVelocity.z);
    record.impact = Vec4(n.x * speed, n.y * speed, n.z * speed, 0.0f);
    record.steepness = n.y;
    g_impactSink->OnImpact(record);
}

bool SameKey(const int32_t a[2], const int32_t b[2]) { return a[0] == b[0] && a[1] == b[1]; }

// Part types the pair filter acts on: the city's turn-back walls, the parts an owner stands on,
// and what those become above the footing and on steep enough ground.
constexpr int32_t kTurnBackSurface = 27;
constexpr int32_t kFootingSurface = 11;
constexpr int32_t kAboveFootingSurface = 24;
constexpr int32_t kStandingSurface = 28;
constexpr float kTurnBackDistance = 5.0f;
constexpr float kFlashSeconds = 3.0f;
constexpr float kFootingMargin = 0.025f;
// For a unit normal this is a slope of about 22.5 degrees from level ground; steeper ground does
// not count as standing.
constexpr float kStandingNormal = 0.924f;
constexpr uint32_t kWorldBodyId = 0xFFFFFFFFu;

// The cast is unchecked, so a listener set on a body that reaches this filter must be an
// OwnerLink. A body without a listener has no owner.
ContactOwner* OwnerOf(const PhysBodyHead* body) {
    if (body == nullptr || body->listener == nullptr) return nullptr;
    return static_cast<const OwnerLink*>(body->listener)->GetContactOwner();
}

// The owner ran into a turn-back wall: stopped, set back from it along the normal and turned
// about the world's up axis to face away, with a white flash.
void TurnBack(PhysBody* body, const PhysContactFrame& frame) {
    const Vec4 still(0.0f, 0.0f, 0.0f, 0.0f);
    PhysBody::SetLinearVelocity(body, &still);
    const Vec4& n = frame.contactToWorld[2];
    const Vec4 p = *PhysBody::GetPosition(body);
    // The normal points from side b to side a, so adding it moves a away from the wall.
    const Vec4 moved(p.x + kTurnBackDistance * n.x, p.y + kTurnBackDistance * n.y, p.z + kTurnBackDistance * n.z,
                     0.0f);
    Quat turned;
    // A half turn about y: the heading is reversed whatever the angle of the wall, so an owner
    // that came in at a slant leaves the way it came.
    turned.Multiply(Quat(0.0f, 1.0f, 0.0f, 0.0f), *PhysBody::GetOrientation(body));
    PhysBody::SetPositionOrientation(body, &moved, &turned);
    if (ScreenFlashSink* flash = GameplayPorts::Installed().flash) flash->Flash(1.0f, 1.0f, 1.0f, kFlashSeconds);
}

// A footing part of one side: above the owner's footing height it becomes 24; below it, standing
// on the world's ground with a steep enough normal, 28.
void SortFooting(const PhysBodyHead* body, const PhysBodyHead* other, PhysContactFrame* frame, bool sideA) {
    // A reference into the frame, so the assignments below change the contact the solver goes on
    // with.
    int32_t& surface = sideA ? frame->surfaceA : frame->surfaceB;
    if (surface != kFootingSurface) return;
    ContactOwner* owner = OwnerOf(body);
    if (owner == nullptr) return;
    const float height = owner->OwnerHeight() + kFootingMargin;
    Mat44 ownerFrame;
    owner->OwnerFrame(&ownerFrame);
    Mat44 toOwner;
    // The height is compared in the owner's own axes, so a tilted owner is judged along its own up
    // direction. With an owner height of 1.0 the limit is 1.025: a point at 1.1 becomes 24, one at
    // 1.0 goes on to the ground test.
    toOwner.RigidInverse(ownerFrame);
    const Vec4 lever = PhysContactFrame::ToWorld(frame, sideA ? frame->leverA : frame->leverB);
    const Vec4 origin = LeverOrigin(body);
    const Vec4 point(origin.x + lever.x, origin.y + lever.y, origin.z + lever.z, 1.0f);
    if (Mat44::TransformPoint(toOwner, point).y >= height) {
        surface = kAboveFootingSurface;
        return;
    }
    // The normal points towards a, so it is negated to give the upward direction as seen from b.
    const float up = sideA ? frame->contactToWorld[2].y : -frame->contactToWorld[2].y;
    if (other != nullptr && other->id == kWorldBodyId && up > kStandingNormal) surface = kStandingSurface;
}
}  // namespace

WorldManager::WorldManager() = default;

WorldManager::~WorldManager() {
    // Removes the filter only if it is still this one, so a filter set by someone else stays in
    // place.
    if (g_phys.world != nullptr && g_phys.world->pairFilter == &WorldManager::PairFilter)
        PhysWorld::SetPairFilter(g_phys.world, nullptr);
}

void WorldManager::Init() {
    interior_ = nullptr;
    fill_ = nullptr;
    // Needs the physics world to exist already; called earlier, it installs nothing and has to be
    // called again.
    if (g_phys.world != nullptr) PhysWorld::SetPairFilter(g_phys.world, &WorldManager::PairFilter);
}

void WorldManager::Tick() {
    if (interior_ != nullptr && drawing_ != nullptr) drawing_->UpdateInteriorState(*interior_);
}

void WorldManager::SectionKey(ChunkHandler* handler, int kind, int32_t key[2]) {
    // The key stays (0, 0) whenever it cannot be read, and the caller gets no other sign of it.
    key[0] = key[1] = 0;
    if (handler == nullptr || kind < 0 || kind > 3) return;
    OneSectionHandler* sections = Sections(handler);
    const BlockView view = sections->SectionView();
    // A collision handler's section is its record A, which holds the key after its offsets.
    const uint8_t* base = sections->Section();
    if (base == nullptr || view.Data() == nullptr || base < view.Data()) return;
    // Measured from the start of the view so that the bounds test covers the key's eight bytes. A
    // collision section 100 bytes into the view has its key at bytes 128 to 135.
    const uint64_t offset = uint64_t(base - view.Data()) + kKeyOffset[kind];
    if (!view.Contains(offset, 8)) return;
    std::memcpy(key, view.Data() + offset, 8);
}

WorldSector* WorldManager::FindRegistered(const int32_t key[2]) {
    for (int i = 0; i < registeredCount_; ++i)
        if (SameKey(registered_[i]->key, key)) return registered_[i];
    return nullptr;
}

void WorldManager::RegisterChunk(ChunkHandler* handler, int kind) {
    int32_t key[2];
    SectionKey(handler, kind, key);
    // Only the sector being filled is compared, not the registered ones, so the sections of one
    // key must arrive in an unbroken run. A section with another key closes the run and takes an
    // empty sector.
    if (fill_ == nullptr || !SameKey(fill_->key, key)) {
        fill_ = nullptr;
        for (WorldSector& sector : sectors_) {
            if (sector.IsEmpty()) {
                fill_ = &sector;
                break;
            }
        }
        if (fill_ == nullptr) {
            // The scheduler keeps at most 11 chunks; a 12th key has nowhere to go.
            platform::DebugOutput("WorldManager: all 11 sectors are in use, section refused\n");
            return;
        }
        registered_[registeredCount_++] = fill_;
    }
    WorldSector& sector = *fill_;
    OneSectionHandler* sections = handler ? Sections(handler) : nullptr;
    const uint8_t* section = sections ? sections->Section() : nullptr;
    const BlockView view = sections ? sections->SectionView() : BlockView();
    // Bytes from the section to the end of its view: a section at 200 in a view of 1000 gets 800.
    // Without a section the size is 0.
    const uint32_t rest = section && view.Data() ? uint32_t(view.Size() - size_t(section - view.Data())) : 0;
    if (sections) sector.source.Set(sections->Source());
    switch (kind) {
    case kSceneSection:
        sector.scene = section;
        sector.sceneSize = rest;
        break;
    case kInteriorSection:
        sector.interior = section;
        sector.interiorSize = rest;
        // The latest interior section wins; Update and the room tests look at this one sector
        // only.
        interior_ = &sector;
        break;
    case kCollisionSection:
        sector.collision = section;
        sector.collisionSize = rest;
        break;
    case kInstanceSection: {
        // The cast follows from kind alone, so an instance section must come from a two-section
        // handler.
        auto* two = static_cast<TwoSectionHandler*>(sections);
        sector.instances = section;
        sector.instancesSize = rest;
        sector.instanceArray = two ? two->SecondSection() : nullptr;
        break;
    }
    default:
        break;
    }
    sector.key[0] = key[0];
    sector.key[1] = key[1];
    // A collision section never triggers the setup below. Any other section that finds the sector
    // ready does, so the setup can run more than once for a sector.
    if (kind == kCollisionSection || !sector.IsReady()) return;
    if (drawing_) drawing_->ResetInstanceState(sector);
    // Tested before the interior, so the key (-2, -2) makes a whole-city sector even when it holds
    // an interior section. The kind is settled before ApplyLodTable receives the sector.
    if (key[0] == -2 && key[1] == -2)
        sector.kind = WorldSector::kWholeCity;
    else if (&sector == interior_)
        sector.kind = WorldSector::kInterior;
    else
        sector.kind = WorldSector::kExterior;
    if (drawing_) drawing_->ApplyLodTable(sector);
}

void WorldManager::UnregisterChunk(ChunkHandler* handler, int kind) {
    // Ends the current run: the next section registered takes an empty sector, even if its key is
    // the same.
    fill_ = nullptr;
    int32_t key[2];
    SectionKey(handler, kind, key);
    for (int i = 0; i < registeredCount_; ++i) {
        WorldSector* sector = registered_[i];
        if (!SameKey(sector->key, key)) continue;
        // Still switched on: its sections are about to go, so it leaves the physics world and
        // the active list first.
        for (int a = 0; a < kSectorCount; ++a) {
            if (active_[a] != sector) continue;
            platform::DebugOutput("WorldManager: an active sector is unregistered, switched off first\n");
            SwitchOff(a);
            break;
        }
        if (sector == interior_) interior_ = nullptr;
        // The first section to go takes the whole sector with it. Calls for its other sections
        // then find no such key and do nothing.
        sector->Clear();
        // Closing the gap keeps registration order, which decides between equal distances in
        // Update.
        for (int j = i + 1; j < registeredCount_; ++j) registered_[j - 1] = registered_[j];
        registered_[--registeredCount_] = nullptr;
        return;
    }
}

WorldSector* WorldManager::RegisteredOf(ChunkHandler* handler, const char* what) {
    int32_t key[2];
    // Reads the key at the instance offset, so callers must pass the sector's instance handler,
    // not one of its other sections.
    SectionKey(handler, kInstanceSection, key);
    WorldSector* sector = FindRegistered(key);
    if (sector == nullptr) platform::DebugPrintf("WorldManager: %s of an unregistered sector ignored\n", what);
    return sector;
}

void WorldManager::ActivateSector(ChunkHandler* handler, int argument) {
    WorldSector* sector = RegisteredOf(handler, "activation");
    if (sector == nullptr) return;
    int count = 0;
    // The active list is packed from the front, so the first null ends it.
    while (count < kSectorCount && active_[count] != nullptr) {
        // A second activation keeps the sector's old place; its new argument is not taken over.
        if (active_[count] == sector) return;  // already on
        ++count;
    }
    if (count == kSectorCount) return;
    int at = count;
    // Insertion in ascending order, equal arguments after the earlier ones: with 1, 3, 3 active,
    // argument 2 goes to index 1 and argument 3 to index 3. Lookups scan from the front, so a
    // lower argument is found first.
    while (at > 0 && activeKeys_[at - 1] > argument) {
        active_[at] = active_[at - 1];
        activeKeys_[at] = activeKeys_[at - 1];
        --at;
    }
    active_[at] = sector;
    activeKeys_[at] = argument;
    if (drawing_) drawing_->Show(*sector);
}

void WorldManager::DeactivateSector(ChunkHandler* handler) {
    WorldSector* sector = RegisteredOf(handler, "deactivation");
    if (sector == nullptr) return;
    int at = 0;
    while (at < kSectorCount && active_[at] != sector) ++at;
    if (at == kSectorCount) return;  // not on
    SwitchOff(at);
}

void WorldManager::SwitchOff(int at) {
    // Must come before the shift, which overwrites this slot. The index has to be an occupied one.
    if (drawing_) drawing_->Hide(*active_[at]);
    for (int j = at + 1; j < kSectorCount; ++j) {
        active_[j - 1] = active_[j];
        activeKeys_[j - 1] = activeKeys_[j];
    }
    active_[kSectorCount - 1] = nullptr;
    activeKeys_[kSectorCount - 1] = 0;
}

WorldSector* WorldManager::FindSector(int32_t key0, int32_t key1) {
    for (WorldSector* sector : active_)
        if (sector != nullptr && sector->HasKey(key0, key1)) return sector;
    return nullptr;
}

// Finds the active sector whose instance array holds the record. On failure both outputs keep
// their old values.
bool WorldManager::SectorOfInstance(const uint8_t* record, WorldSector** sector, int32_t* index) {
    for (WorldSector* s : active_) {
        if (s == nullptr) continue;
        const int32_t i = s->IndexOf(record);
        if (i < 0) continue;
        *sector = s;
        *index = i;
        return true;
    }
    return false;
}

void WorldManager::QueryObjects(const Vec4& centre, float radius, SectorQueryHit* out, int32_t* count,
                                int32_t capacity, int32_t mode) {
    *count = 0;
    if (drawing_ == nullptr) return;
    for (WorldSector* sector : active_) {
        // The running count goes in and comes back with each call, so every sector appends after
        // the hits of the ones before.
        if (sector == nullptr || *count >= capacity) continue;
        *count = drawing_->QueryObjects(*sector, centre, radius, out, *count, capacity, mode);
    }
}

void WorldManager::QueryCollisionObjects(const Vec4& centre, float radius, const uint8_t** out, int32_t* count,
                                         int32_t capacity) {
    *count = 0;
    if (drawing_ == nullptr || capacity <= 0) return;
    uint16_t indices[64];
    for (WorldSector* sector : active_) {
        if (sector == nullptr || sector->collision == nullptr) continue;
        while (*count < capacity) {
            // A sector gives at most 64 hits. With a capacity of 100, a first sector that fills 64
            // leaves room for 36 in the next.
            const int32_t room = capacity - *count < 64 ? capacity - *count : 64;
            const int32_t found = drawing_->QueryPlacements(*sector, centre, radius, indices, room);
            // The number found may exceed the room given, so both limits are tested. The pointers
            // stored lead into the sector's own section and are good only while it stays
            // registered.
            for (int32_t k = 0; k < found && k < room; ++k)
                out[(*count)++] = sector->instanceArray + WorldSector::kInstanceRecordSize * indices[k];
            break;  // one query per sector
        }
    }
}

int32_t WorldManager::ActiveInteriorType() const {
    // A negative override means none is set, and the scheduler's type is used.
    if (interiorTypeOverride_ >= 0) return interiorTypeOverride_;
    auto* scheduler = static_cast<StreamScheduler*>(ServiceTable::Get(ServiceId::StreamScheduler));
    return scheduler ? scheduler->ActiveInteriorType() : 0;
}

bool WorldManager::IsInInterior(const Vec4& point) {
    if (interior_ == nullptr || drawing_ == nullptr) return false;
    // Room 0 stands for being outside the rooms, so only higher numbers count.
    return drawing_->FindRoom(*interior_, point, 0) > 0;
}

bool WorldManager::IsInInteriorRooms(const Vec4& point) {
    if (interior_ == nullptr || drawing_ == nullptr) return false;
    // The interior type decides which rooms count. The first group never counts as inside; types 4
    // and 20 also leave out room 1, and type 21 leaves out room 7.
    switch (ActiveInteriorType()) {
    case 1: case 2: case 14: case 17: case 26: case 28: case 29:
        return false;
    case 4: case 20: {
        const int32_t room = drawing_->FindRoom(*interior_, point, 0);
        return room != 0 && room != 1;
    }
    case 21: {
        const int32_t room = drawing_->FindRoom(*interior_, point, 0);
        return room != 0 && room != 7;
    }
    default:
        return drawing_->FindRoom(*interior_, point, 0) > 0;
    }
}

uint32_t WorldManager::VisibleRoomMask() {
    // Bit 0 alone, which Update reads as the outside being visible.
    if (interior_ == nullptr || drawing_ == nullptr) return 1;
    return drawing_->VisibleRoomMask(*interior_);
}

void WorldManager::BuildCullPlanes(const Mat44& camera, float fieldOfView, float aspect, Vec4 planes[3],
                                   Vec4* back) {
    const Vec4 third = camera.Row(2);
    // The camera's third axis laid flat, so the side planes stand upright and ignore height. Its
    // length shrinks as the camera tilts up or down.
    const Vec4 b(third.x, 0.0f, third.z, 0.0f);
    const float length = b.LengthXyz();
    const float h = std::tan(fieldOfView * 0.5f);
    if (length > 0.05f) {
        const Vec4 c1 = b.Scale(1.0f / length);
        // Half the picture's width measured out to its corner, widened as the view tilts. At 90
        // degrees and 4:3 it is 1.25 for a level camera and 2.5 when the flattened axis is 0.5
        // long.
        const float k = h * std::sqrt(1.0f + 1.0f / (aspect * aspect)) / length;
        const Vec4 s(-c1.z, 0.0f, c1.x, 0.0f);
        planes[0] = c1;
        // The plane passes through the direction -c1 + k * s, the edge of the widened view; the
        // next one mirrors it.
        planes[1] = Normalised(Vec4(-s.x - k * c1.x, -s.y - k * c1.y, -s.z - k * c1.z, 0.0f));
        planes[2] = Normalised(Vec4(s.x - k * c1.x, s.y - k * c1.y, s.z - k * c1.z, 0.0f));
    } else {
        // Looking nearly straight up or down: the side planes come from the camera's own axes.
        const Vec4 m0 = camera.Row(0);
        const Vec4 m1 = camera.Row(1);
        // At most 0.05 long here and not normalised, unlike in the other branch.
        planes[0] = b;
        planes[1] = Normalised(Vec4(-m0.x - h * m1.x, -m0.y - h * m1.y, -m0.z - h * m1.z, -m0.w - h * m1.w));
        planes[2] = Normalised(Vec4(m0.x - h * m1.x, m0.y - h * m1.y, m0.z - h * m1.z, m0.w - h * m1.w));
    }
    *back = b;
}

bool WorldManager::InInteriorOnlyRoot(WorldSector& sector, const Vec4& camera) {
    if (sector.kind != WorldSector::kExterior || drawing_ == nullptr) return false;
    float x, z, c, ox, oz;
    if (!drawing_->RootCell(sector, &x, &z, &c, &ox, &oz)) return false;
    // The root cell grown by half a cell and 30 units on each side: x = 2, c = 100 and ox = 0 give
    // a range from 120 to 380.
    return (x - 0.5f) * c + ox - 30.0f <= camera.x && camera.x <= (x + 1.5f) * c + ox + 30.0f &&
           (z - 0.5f) * c + oz - 30.0f <= camera.z && camera.z <= (z + 1.5f) * c + oz + 30.0f;
}

void WorldManager::Update(const Mat44& camera, RenderView* view) {
    PhysWorld::RefreshMatrixCache();
    auto* mood = static_cast<MoodSettings*>(ServiceTable::Get(ServiceId::MoodSettings));
    pass_.shadowOffset = mood ? mood->ShadowVector()->Scale(20.0f) : Vec4(0.0f, 0.0f, 0.0f, 0.0f);

    // Nearest first; equal distances keep registration order.
    const Vec4 eye = camera.Row(3);
    float distance[kSectorCount];
    sortedCount_ = 0;
    for (int i = 0; i < registeredCount_; ++i) {
        WorldSector* sector = registered_[i];
        // The interior is drawn by itself before the others, so it stays out of the sorted list.
        if (sector == interior_) continue;
        const Vec4 c = sector->Centre();
        const float dx = eye.x - c.x, dy = eye.y - c.y, dz = eye.z - c.z;
        // The squared distance sorts the same way and saves the root.
        const float d = dx * dx + dy * dy + dz * dz;
        int at = sortedCount_++;
        while (at > 0 && distance[at - 1] > d) {
            sorted_[at] = sorted_[at - 1];
            distance[at] = distance[at - 1];
            --at;
        }
        sorted_[at] = sector;
        distance[at] = d;
    }

    const float fov = view ? view->GetFieldOfView() : 1.5707964f;
    const float aspect = view ? view->GetAspectRatio() : 4.0f / 3.0f;
    Vec4 back;
    BuildCullPlanes(camera, fov, aspect, pass_.planes, &back);
    if (sortedCount_ > 0) pass_.childOrderFrom = back;
    // A narrower view gives a larger factor: 0.66 at 90 degrees, 1.32 at 45.
    pass_.distanceFactor = 1.04f / fov;
    pass_.interiorMode = false;
    pass_.drawnCount = 0;
    pass_.camera = camera;
    pass_.view = view;

    bool outside = true;
    if (interior_ != nullptr && drawing_ != nullptr) {
        // The interior still uses the scale left by the previous call; the ramp below applies to
        // the sectors drawn after it.
        pass_.lodScale = lodScale_;
        drawing_->Draw(*interior_, pass_);
        auto* scheduler = static_cast<StreamScheduler*>(ServiceTable::Get(ServiceId::StreamScheduler));
        if (scheduler) scheduler->ActiveInterior(&pass_.interiorRadius, &pass_.interiorX, &pass_.interiorZ);
        outside = (drawing_->VisibleRoomMask(*interior_) & 1u) != 0;
    }

    // After the camera leaves an interior the exterior comes back with w rising from 0.5.
    if (outside && IsInInterior(eye)) rampCounter_ = 0;
    // The first call after a reset gives 0.5, the third 0.52. While the eye stays in a room that
    // shows the outside, the counter is reset each time and the scale holds at 0.5. Once the ramp
    // has run out, only AdaptLodScale changes it.
    if (rampCounter_ <= kRampFrames - 1) {
        lodScale_ = 0.5f + 0.01f * float(rampCounter_);
        ++rampCounter_;
    }
    pass_.lodScale = lodScale_;

    for (int i = 0; i < sortedCount_; ++i) {
        WorldSector& sector = *sorted_[i];
        if (drawing_ == nullptr) break;
        // With the outside hidden, just the sector keyed (-4, -4) is still drawn in full; others
        // need the eye near their root cell and are drawn in interior mode.
        if (outside || sector.HasKey(-4, -4)) {
            pass_.interiorMode = false;
            drawing_->Draw(sector, pass_);
        } else if (InInteriorOnlyRoot(sector, eye)) {
            pass_.interiorMode = true;
            drawing_->Draw(sector, pass_);
            pass_.interiorMode = false;
        }
    }

    if (drawing_ != nullptr) {
        drawing_->FlushBatch(pass_);
        // The count covers the interior and all sectors of this call, so the adapted scale takes
        // effect from the next one.
        lodScale_ = drawing_->AdaptLodScale(lodScale_, pass_.drawnCount);
        pass_.lodScale = lodScale_;
    }

    char text[64];
    // A scale of 0.5 is written as 100.0.
    const int length = std::snprintf(text, sizeof text, "HYPERLOW_DISTANCE: %6.1f", double(200.0f * lodScale_));
    lastSetting_.assign(text, size_t(length > 0 ? length : 0));
    if (auto* display = static_cast<DisplayDevice*>(ServiceTable::Get(ServiceId::DisplayDevice)))
        display->ApplyRenderSetting(text, length);
}

int32_t WorldManager::ObjectContact(PhysBodyHead* body, PhysBodyHead* other) {
    // For a placed object the filter word is the address of its instance record. A word that no
    // active sector recognises leaves the contact as an ordinary collision.
    const auto* record = reinterpret_cast<const uint8_t*>(body->filterWord);
    WorldSector* sector = nullptr;
    int32_t index = -1;
    for (WorldSector* s : active_) {
        if (s == nullptr) continue;
        const int32_t i = s->IndexOf(record);
        // Only indices from word 5 up to but not including word 7 are accepted.
        if (i >= 0 && i >= s->InstanceWord(5) && i < s->InstanceWord(7)) {
            sector = s;
            index = i;
            break;
        }
    }
    if (sector == nullptr) return kCollide;

    // Each sector has one record, overwritten by every contact, so it describes the latest one
    // only.
    DamageRecord& damage = sector->damage;
    damage.instance = record;
    damage.index = index;
    const bool otherDynamic = other != nullptr && other->kind == kPhysKindDynamic;
    auto* self = body->kind == kPhysKindDynamic ? static_cast<PhysBody*>(body) : nullptr;
    const auto* otherBody = otherDynamic ? static_cast<const PhysBody*>(other) : nullptr;
    damage.velocity = otherBody ? otherBody->dyn.velocity : Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    // Mass times speed of both bodies is added up, and a body that is not dynamic adds nothing. A
    // mass of 1500 at speed 14 against a fixed object gives 21000, scaled to 1.
    float impulse = 0.0f;
    if (otherBody) impulse += otherBody->dyn.velocity.LengthXyz() * otherBody->dyn.mass;
    if (self) impulse += self->dyn.velocity.LengthXyz() * self->dyn.mass;
    damage.impulse = impulse * kImpulseScale;
    damage.dynamicBody = self;
    const bool selfDynamic = self != nullptr;
    damage.flags[0] = damage.flags[1] = 0;

    if (sector->Hidden(index)) return kIgnore;
    // A broken object that is still fixed lets things pass, while one that has become a dynamic
    // body goes on taking damage.
    if (!sector->Broken(index) || selfDynamic)
        return drawing_ ? drawing_->ApplyDamage(*sector, damage) : kCollide;
    return kIgnore;
}

void WorldManager::SetImpactSink(ImpactSoundSink* sink) { g_impactSink = sink; }
ImpactSoundSink* WorldManager::ImpactSink() { return g_impactSink; }

int32_t WorldManager::PairFilter(PhysBody* a, PhysBodyHead* b, PhysContactFrame* frame) {
    const bool aDynamic = a != nullptr && a->kind == kPhysKindDynamic;
    const bool bDynamic = b != nullptr && b->kind == kPhysKindDynamic;
    const intptr_t aWord = a ? a->filterWord : 0;
    const intptr_t bWord = b ? b->filterWord : 0;
    // A body's filter word can name the one body it must not touch. The value 2 instead skips
    // every dynamic body but still lets fixed ones collide.
    if ((a && aWord == reinterpret_cast<intptr_t>(b)) || (b && bWord == reinterpret_cast<intptr_t>(a)) ||
        (aWord == 2 && bDynamic) || (bWord == 2 && aDynamic))
        return kIgnore;
    // Only side b is tested for the wall, and the contact is ignored in any case: either the owner
    // is turned back or the body passes through. It returns before the object and impact handling.
    if (frame != nullptr && frame->surfaceB == kTurnBackSurface) {
        ContactOwner* owner = a ? OwnerOf(a) : nullptr;
        if (owner != nullptr && owner->OwnerState() == 0 && PhysPart::GetGameWord(frame->partB) == 0)
            TurnBack(a, *frame);
        return kIgnore;
    }
    auto* self = static_cast<WorldManager*>(
        static_cast<WorldSectorRegistry*>(ServiceTable::Get(ServiceId::WorldManager)));
    int32_t result = kCollide;
    if (self != nullptr) {
        // Both sides are asked even if the first already ignores the contact, so each object takes
        // its damage. One refusal is enough to ignore the pair.
        if (a && aWord != 0 && self->ObjectContact(a, b) == kIgnore) result = kIgnore;
        if (b && bWord != 0 && self->ObjectContact(b, a) == kIgnore)
            result = kIgnore;
    }
    // Runs before the footing parts are sorted, so the sink sees the original surface types.
    if (result == kIgnore) ReportImpact(a, b, frame);
    // Two footing parts against each other keep their type; otherwise each side is sorted by its
    // own owner.
    if (frame != nullptr && !(frame->surfaceA == kFootingSurface && frame->surfaceB == kFootingSurface)) {
        if (a != nullptr) SortFooting(a, b, frame, true);
        if (b != nullptr) SortFooting(b, a, frame, false);
    }
    return result;
}
