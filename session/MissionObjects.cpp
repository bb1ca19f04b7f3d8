/*
 * Implements five kinds of mission object that are built through the object factory, filled from a
 * word stream or a binary record, and then switched, queried or ticked by the mission code.
 * Loading comes first, since the shapes, part index and model handles used later derive from the
 * loaded values. The pickup and the marker join shared update and draw lists in Activate and leave
 * them in Deactivate, which their destructors also call so that no list keeps a pointer to a dead
 * object. A zone or marker attached to an actor asks it for its matrix at each query, so it
 * follows the actor without storing a moved position.
 */
#include "session/MissionObjects.h"

#include <cstdio>
#include <cstring>

#include "cameras/CameraSubjects.h"
#include "cameras/PlayerControlHook.h"
#include "core/Factory.h"
#include "core/GameClock.h"
#include "core/InstanceParams.h"
#include "core/ScalarMath.h"
#include "core/WholeNumber.h"
#include "session/ImpactFaces.h"
#include "session/MissionCharacterFaces.h"
#include "session/MissionEntityTemplate.h"
#include "session/SceneDrawing.h"
#include "session/WorldSession.h"
#include "world/AnimatedObjectManager.h"
#include "world/LevelSetupQueries.h"
#include "world/SectorRenderSink.h"
#include "world/SectorTables.h"
#include "world/WorldManager.h"
#include "world/WorldSector.h"

VELKOR_REGISTER_OBJECT(ShapeZone, CreateOnHeap<ShapeZone>);
VELKOR_REGISTER_OBJECT(WorldPartToggle, CreateOnHeap<WorldPartToggle>);
VELKOR_REGISTER_OBJECT(ClipPickup, CreateOnHeap<ClipPickup>);
VELKOR_REGISTER_OBJECT(PlacedObject, CreateOnHeap<PlacedObject>);
VELKOR_REGISTER_OBJECT(AdaptiveMarker, CreateOnHeap<AdaptiveMarker>);

namespace {

// Rotation about the vertical axis: rows (cos a, 0, -sin a), (0, 1, 0), (sin a, 0, cos a), so
// that row 2 is the heading's forward (sin a, 0, cos a).
Mat44 RotY(float a) {
    const float c = CosApprox(a), s = SinApprox(a);
    Mat44 m = Mat44::Identity();
    m.SetRow(0, Vec4(c, 0.0f, -s, 0.0f));
    m.SetRow(2, Vec4(s, 0.0f, c, 0.0f));
    return m;
}

// Rotation about x: rows (1, 0, 0), (0, cos a, sin a), (0, -sin a, cos a).
Mat44 RotX(float a) {
    const float c = CosApprox(a), s = SinApprox(a);
    Mat44 m = Mat44::Identity();
    m.SetRow(1, Vec4(0.0f, c, s, 0.0f));
    m.SetRow(2, Vec4(0.0f, -s, c, 0.0f));
    return m;
}

PositionedObject* CarrierOf(MissionEntityTemplate* actor) { return QueryInterface<PositionedObject>(actor); }

// Flags of 0 mean there is nothing to draw, so such an instance never reaches the sink.
void Submit(RenderView* view, const InstanceParams& instance) {
    if (instance.flags != 0) MissionObjectSink()->SubmitInstance(view, instance);
}

InstanceParams MakeInstance(const Mat44& matrix, uint16_t handle, uint32_t flags) {
    InstanceParams instance{};
    // Init runs before the assignments below, so nothing it sets can replace the caller's values.
    instance.Init();
    instance.worldMatrix = matrix;
    instance.modelHandle = handle;
    instance.flags = flags;
    instance.alpha = 1.0f;
    return instance;
}

}  // namespace

// ---- ShapeZone ----

void ShapeZone::Keep(MissionRecordReader* record, const MissionStreamCursor& where) {
    // The old entries go first, so a record rejected below leaves an empty zone and not the shapes
    // of an earlier load.
    entries_.reset();
    count_ = 0;
    if (record == nullptr || record->GetData() == nullptr || record->GetSize() < kHeaderSize) return;
    uint32_t count = 0;
    std::memcpy(&count, record->GetData(), 4);
    // The sum is made in 64 bits so that a huge count cannot wrap round and pass. A count of 2
    // needs 16 + 2 * 48 = 112 bytes; a longer record is accepted and its tail ignored.
    if (uint64_t(kHeaderSize) + uint64_t(count) * sizeof(ShapeEntryRecord) > record->GetSize()) return;
    if (count == 0) return;
    entries_.reset(new ShapeEntryRecord[count]);
    std::memcpy(static_cast<void*>(entries_.get()), record->GetData() + kHeaderSize,
                size_t(count) * sizeof(ShapeEntryRecord));
    // The count is set only once the entries are in place, as Entry relies on it alone to decide
    // whether an index may be read.
    count_ = count;
    static const char* const kNames[8] = {"width", "height", "depth", "heading",
                                          "position x", "position y", "position z", "position w"};
    for (uint32_t i = 0; i < count_; ++i) {
        ShapeEntryRecord& e = entries_[i];
        float* fields[8] = {&e.width, &e.height, &e.depth, &e.heading,
                            &e.position[0], &e.position[1], &e.position[2], &e.position[3]};
        for (int k = 0; k < 8; ++k) {
            char field[40];
            std::snprintf(field, sizeof field, "shape entry %u %s", i, kNames[k]);
            // The first three fields are sizes and get the stricter range; heading and position
            // may be negative. A rejected value is replaced in the copy only, and the rest of the
            // entry stays in use.
            if (!CheckStoredFloat(where, field, *fields[k], k < 3 ? kSizeWithinCity : kWithinCity, 0.0f))
                *fields[k] = 0.0f;
        }
    }
}

bool ShapeZone::LoadFromStream(MissionRecordReader* record, MissionStreamCursor& cursor) {
    Keep(record, cursor);
    // A zone loaded this way stands on its own, so an attachment from an earlier InitAttached is
    // dropped.
    attachTo_ = nullptr;
    return true;
}

bool ShapeZone::InitAttached(MissionRecordReader* record, MissionStreamCursor& cursor, MissionEntityTemplate* attachTo,
                             float) {
    // The radius argument is unused, because the sizes come from the record's entries.
    Keep(record, cursor);
    attachTo_ = attachTo;
    return true;
}

bool ShapeZone::Entry(uint32_t index, ShapeEntryRecord* out) const {
    if (index >= count_) return false;
    *out = entries_[index];
    return true;
}

bool ShapeZone::GetEntryPoint(uint32_t index, Vec4* out) const {
    ShapeEntryRecord e;
    if (!Entry(index, &e)) return false;
    *out = Vec4(e.position[0], e.position[1], e.position[2], e.position[3]);
    return true;
}

void ShapeZone::GetPosition(Vec4* out) {
    ShapeEntryRecord e;
    // The stored w is replaced by 1 so that a carrier's translation takes full effect. With an
    // unrotated carrier at (10, 0, 0), a stored (2, 0, 0) becomes (12, 0, 0).
    const Vec4 stored = Entry(0, &e) ? Vec4(e.position[0], e.position[1], e.position[2], 1.0f)
                                     : Vec4(0.0f, 0.0f, 0.0f, 1.0f);
    Carried c(this);
    if (c.carrier == nullptr) {
        *out = stored;
        return;
    }
    Mat44 m;
    c.carrier->GetMatrix(&m);
    *out = Mat44::Transform(m, stored);
}

void ShapeZone::GetMatrix(Mat44* out) {
    Vec4 p;
    GetPosition(&p);
    {
        Carried c(this);
        if (c.carrier != nullptr) {
            c.carrier->GetMatrix(out);
        } else {
            *out = RotY(0.0f);
        }
    }
    // This replaces the carrier's own translation, since p already holds the stored offset taken
    // through the carrier's whole matrix.
    out->SetRow(3, p);
}

float ShapeZone::GetRadius() {
    ShapeEntryRecord e;
    if (!Entry(0, &e)) return 0.0f;
    // For a box this is the longer full side, not half of it or the diagonal: width 3 and depth 8
    // give 8.
    return e.width > e.depth ? e.width : e.depth;
}

float ShapeZone::GetWidth() {
    ShapeEntryRecord e;
    if (!Entry(0, &e)) return 0.0f;
    return e.type == kCylinder ? 2.0f * e.width : e.type == kBox ? e.width : 0.0f;
}

float ShapeZone::GetLength() {
    ShapeEntryRecord e;
    if (!Entry(0, &e)) return 0.0f;
    return e.type == kCylinder ? 2.0f * e.width : e.type == kBox ? e.depth : 0.0f;
}

float ShapeZone::GetHeight() {
    ShapeEntryRecord e;
    if (!Entry(0, &e)) return 0.0f;
    return e.type == kCylinder ? 2.0f * e.width : e.type == kBox ? e.height : 0.0f;
}

// Builds the box's world matrix and takes the point through its inverse, so that callers can
// compare each axis with a half size. Only the sizes and heading are taken from e; the centre
// comes from GetPosition.
Vec4 ShapeZone::InBoxFrame(const ShapeEntryRecord& e, const Vec4& point) {
    Vec4 c;
    GetPosition(&c);
    Mat44 frame = RotY(e.heading);
    if (Carried carried(this); carried.carrier != nullptr) {
        Mat44 m;
        carried.carrier->GetMatrix(&m);
        // Only the carrier's rotation is wanted here. Its translation is already part of c, and
        // keeping it would count it twice.
        m.SetRow(3, Vec4(0.0f, 0.0f, 0.0f, 1.0f));
        frame.Multiply(frame, m);
    }
    // The stored point lies at the bottom of the box, while the frame needs its middle. A box of
    // height 4 stored at y = 10 is centred at y = 12 and, when upright, spans 10 to 14.
    c.y += e.height * 0.5f;
    frame.SetRow(3, Vec4(c.x, c.y, c.z, 1.0f));
    Mat44 inverse;
    inverse.Invert(frame);
    return Mat44::Transform(inverse, Vec4(point.x, point.y, point.z, 1.0f));
}

bool ShapeZone::InsideCylinder(const ShapeEntryRecord& e, const Vec4& point) {
    Vec4 c;
    GetPosition(&c);
    const float dx = point.x - c.x, dz = point.z - c.z;
    // The radius test is strict and the height test inclusive, so a point exactly on the side is
    // outside but one on the top or bottom face counts as inside. The cylinder stays upright
    // whatever the carrier's tilt.
    return e.width * e.width > dx * dx + dz * dz && c.y <= point.y && point.y <= c.y + e.height;
}

bool ShapeZone::Contains(const Vec4& point) {
    ShapeEntryRecord e;
    // Entries of other types are skipped, but the first box or cylinder returns its answer at
    // once, so later shapes are not combined with it.
    for (uint32_t i = 0; Entry(i, &e); ++i) {
        if (e.type == kBox) {
            const Vec4 p = InBoxFrame(e, point);
            const float hw = e.width * 0.5f, hh = e.height * 0.5f, hd = e.depth * 0.5f;
            return -hw <= p.x && p.x <= hw && -hh <= p.y && p.y <= hh && -hd <= p.z && p.z <= hd;
        }
        if (e.type == kCylinder) return InsideCylinder(e, point);
    }
    return false;
}

float ShapeZone::SignedDistance(const Vec4& point) {
    ShapeEntryRecord e;
    if (!Entry(0, &e)) return 0.0f;
    if (e.type == kBox) {
        const Vec4 p = InBoxFrame(e, point);
        const float half[3] = {e.width * 0.5f, e.height * 0.5f, e.depth * 0.5f};
        const float at[3] = {p.x, p.y, p.z};
        float sum = 0.0f;
        bool inside = true;
        for (int k = 0; k < 3; ++k) {
            // How far the point lies beyond the face on this axis; zero or less means within it.
            // Only positive excesses add to the sum, which gives the distance to the nearest face,
            // edge or corner.
            const float over = (at[k] < 0.0f ? -at[k] : at[k]) - half[k];
            if (over > 0.0f) {
                sum += over * over;
                inside = false;
            }
        }
        // The added 1 makes the result jump from 0 inside to more than 1 outside. A point 3 beyond
        // one face gives sqrt(1 + 9), about 3.16.
        return inside ? 0.0f : SqrtF(1.0f + sum);
    }
    if (e.type == kCylinder) {
        Vec4 c;
        GetPosition(&c);
        const float dx = point.x - c.x, dz = point.z - c.z;
        // The 1 under the root keeps the result slightly above the true distance. With radius 5, a
        // point 3 from the axis gives sqrt(10) - 5, about -1.84, and one on the axis gives -4.
        const float d = SqrtF(dx * dx + dz * dz + 1.0f) - e.width;
        // Within the radius but above or below the cylinder, d would be negative and read as
        // inside, so a positive 1 is returned. Farther out, height plays no part.
        if (d <= 0.0f && (point.y < c.y || point.y > c.y + e.height)) return 1.0f;
        return d;
    }
    return 0.0f;
}

// ---- WorldPartToggle ----

bool WorldPartToggle::LoadFromStream(MissionRecordReader*, MissionStreamCursor& cursor) {
    EntityWordReader reader(cursor);
    uint32_t index = kNoPart;
    reader.Word(&index);
    // These words have no use here but are still read, so that the cursor moves past them.
    for (int i = 0; i < 5; ++i) {
        uint32_t skipped = 0;
        reader.Word(&skipped);
    }
    // An index of 1000 is kept and 1001 becomes kNoPart, which makes Locate fail and turns every
    // operation on the part into a no-op or a zero answer.
    part = index > kHighestPart ? kNoPart : index;
    return !reader.Short();
}

void* WorldPartToggle::GetInterface(int32_t kind) {
    // The cast selects the base before the pointer becomes void*. With several bases their
    // addresses can differ, so the caller must cast back to this same type.
    if (kind == InterfaceKind::kAnimatedProp) return static_cast<AnimatedPropControl*>(this);
    return MissionEntity::GetInterface(kind);
}

// Looks the sector up anew on each call and keeps no pointer, so the object holds no reference to
// a sector between calls. The record is null whenever the result is null.
WorldSector* WorldPartToggle::Locate(const uint8_t** record) const {
    *record = nullptr;
    auto* world = ServiceTable::Get<WorldManager>(ServiceId::WorldManager);
    if (world == nullptr || part == kNoPart) return nullptr;
    WorldSector* sector = world->FindSector(kSectorKey, kSectorKey);
    // The instance table is checked before its count is used to bound the part index and before a
    // record address is formed from it.
    if (sector == nullptr || sector->instanceArray == nullptr || !SectorTables::CheckInstances(*sector)) return nullptr;
    if (int32_t(part) >= sector->InstanceCount()) return nullptr;
    *record = sector->instanceArray + size_t(part) * WorldSector::kInstanceRecordSize;
    return sector;
}

WorldSector* WorldPartToggle::LocateInRanges(const uint8_t** record) const {
    WorldSector* sector = Locate(record);
    return sector && sector->InRanges(int32_t(part)) ? sector : nullptr;
}

void WorldPartToggle::Activate() {
    const uint8_t* record;
    // The state lives in the sector, not in this object. If the sector cannot be found at this
    // moment, the request is dropped and not repeated later.
    if (WorldSector* sector = Locate(&record)) sector->hidden.set(part, false);
}

void WorldPartToggle::Deactivate() {
    const uint8_t* record;
    if (WorldSector* sector = Locate(&record)) sector->hidden.set(part, true);
}

bool WorldPartToggle::IsOn() {
    const uint8_t* record;
    WorldSector* sector = Locate(&record);
    // This answer comes from Broken and not from the hidden bit that Activate and Deactivate
    // write.
    return sector != nullptr && sector->Broken(int32_t(part));
}

void WorldPartToggle::Play(float value, uint8_t flag, int32_t flag2) {
    const uint8_t* record;
    if (WorldSector* sector = LocateInRanges(&record))
        AnimatedObjectManager::Live()->StartInstance(sector, int32_t(part), flag == 0, false, value, flag2 != 0 ? 1 : 0);
}

bool WorldPartToggle::IsAnimating() {
    const uint8_t* record;
    return LocateInRanges(&record) != nullptr && AnimatedObjectManager::Live()->IsAnimating(record);
}

void WorldPartToggle::Stop() {
    const uint8_t* record;
    if (WorldSector* sector = LocateInRanges(&record))
        AnimatedObjectManager::Live()->StopInstance(sector, int32_t(part), false);
}

float WorldPartToggle::Progress() {
    const uint8_t* record;
    return LocateInRanges(&record) != nullptr ? AnimatedObjectManager::Live()->Progress(record) : 0.0f;
}

// ---- ClipPickup ----

ClipPickup::~ClipPickup() { Deactivate(); }

bool ClipPickup::LoadFromStream(MissionRecordReader*, MissionStreamCursor& cursor) {
    EntityWordReader reader(cursor);
    float p[3] = {};
    reader.Word(&kind);
    heading = 0.0f;
    reader.Float(&heading, "pickup heading");
    reader.Float(&p[0], "pickup position x", kWithinCity);
    reader.Float(&p[1], "pickup position y", kWithinCity);
    reader.Float(&p[2], "pickup position z", kWithinCity);
    position = Vec4(p[0], p[1], p[2], 1.0f);
    // The flags are cleared without touching the lists, so loading belongs before Activate or
    // after Deactivate.
    active = 0;
    collected = 0;
    return !reader.Short();
}

void* ClipPickup::GetInterface(int32_t k) {
    if (k == InterfaceKind::kPosition) return static_cast<AiObjectInterface*>(this);
    if (k == InterfaceKind::kClip) return static_cast<ClipInterface*>(this);
    return MissionEntity::GetInterface(k);
}

void ClipPickup::Activate() {
    // A collected pickup is still active, so calling Activate again does not bring it back; it
    // needs Deactivate first.
    if (active) return;
    active = 1;
    collected = 0;
    entity_lists::AddUpdate(this);
    entity_lists::AddDraw(this);
}

void ClipPickup::Deactivate() {
    if (!active) return;
    entity_lists::RemoveUpdate(this);
    entity_lists::RemoveDraw(this);
    active = 0;
    collected = 0;
}

// Gives the pickup's contents once the player is within reach, and answers how long to wait before
// the next call. Each early return of 1 leaves collected at 0, so the offer is repeated on the
// next tick.
int32_t ClipPickup::Update() {
    if (!active || collected) return kIdleTicks;
    PlayerControlHook* player = WorldSession::LivePlayer();
    if (player == nullptr) return 1;
    Vec4 at, d;
    player->GetPosition(&at);
    d.Sub(at, position);
    const float distance = d.Length();
    if (distance >= kReach) {
        // The farther the player, the longer the wait. A distance of 10 gives 11.5, cut to 11
        // ticks, and from 118.5 on the wait stays at 120.
        const float ticks = distance + kReach;
        return ticks < float(kIdleTicks) ? WholePartOr<int32_t>(ticks, kIdleTicks) : kIdleTicks;
    }
    CameraControlContext* context = player->GetControlContext();
    // A player in a vehicle is given nothing, and collected stays 0 so the pickup remains.
    const bool inVehicle = context != nullptr && context->GetVehicle() != nullptr;
    if (!inVehicle) {
        const auto population = Faced<PlayerCharacterFace>(ServiceId::PedPopulation);
        MissionCharacterFace* character =
            population && population.face->characterOf
                ? population.face->characterOf(population.service, player->GetSubject())
                : nullptr;
        // Nothing to give to: the pickup waits for a character.
        if (character == nullptr) return 1;
        if (kind <= kHighestWeapon) {
            character->AddWeapon(int32_t(kind), int32_t(clips), 0);
        } else if (kind == kHealth) {
            const float health = character->GetHealth();
            // Full health has no room for more and zero health is not revived, so the pickup is
            // kept in both cases. Otherwise 0.9 + 0.25 is clamped to 1.
            if (health == 1.0f || health == 0.0f) return 1;
            character->SetHealth(ClampF(health + kHealAmount, 0.0f, 1.0f));
            const auto voices = Faced<HealSoundFace>(ServiceId::LevelSoundManager143);
            if (voices && voices.face->playHeal) voices.face->playHeal(voices.service, at);
        }
        // From here Update and Draw return early, but the pickup stays on both lists until
        // Deactivate.
        collected = 1;
    }
    if (kind <= kHighestSounding) {
        const auto sounds = Faced<PickupSoundFace>(ServiceId::LevelSoundManager146);
        if (sounds && sounds.face->playPickup) sounds.face->playPickup(sounds.service);
    }
    return 1;
}

void ClipPickup::Draw(RenderView* view) {
    if (!active || collected) return;
    Mat44 m = RotY(heading);
    m.SetRow(3, position);
    uint32_t flags = kDrawFlags;
    if (LevelSetupQueries* level = LevelSetupQueries::Live(); level && level->DayNightIndex() == 2)
        flags |= kNightFlag;
    // The model field holds 10 bits: a kind past them never reaches the container bits.
    Submit(view, MakeInstance(m, uint16_t(kModelBase | (kind & 0x3FFu)), flags));
}

// ---- PlacedObject ----

bool PlacedObject::LoadFromStream(MissionRecordReader*, MissionStreamCursor& cursor) {
    EntityWordReader reader(cursor);
    float v[6] = {};
    static const char* const kFields[6] = {"object angle x", "object angle y", "object angle z",
                                           "object position x", "object position y", "object position z"};
    for (int i = 0; i < 6; ++i) reader.Float(&v[i], kFields[i], i < 3 ? kAnyFinite : kWithinCity);
    // The third angle is stored but takes no part in GetMatrix.
    angles = Vec4(v[0], v[1], v[2], 1.0f);
    position = Vec4(v[3], v[4], v[5], 1.0f);
    return !reader.Short();
}

void* PlacedObject::GetInterface(int32_t kind) {
    if (kind == InterfaceKind::kPosition) return static_cast<AiObjectInterface*>(static_cast<PositionedObject*>(this));
    if (kind == InterfaceKind::kPositioned) return static_cast<PositionedObject*>(this);
    return MissionEntity::GetInterface(kind);
}

void PlacedObject::GetMatrix(Mat44* out) {
    // Vectors are rows, so the left factor acts first: the tilt about x, then the turn about the
    // vertical. Swapping them would tilt about a world axis instead.
    out->Multiply(RotX(angles.x), RotY(angles.y));
    out->SetRow(3, position);
}

// ---- AdaptiveMarker ----

AdaptiveMarker::~AdaptiveMarker() { Deactivate(); }

bool AdaptiveMarker::LoadFromStream(MissionRecordReader*, MissionStreamCursor& cursor) {
    EntityWordReader reader(cursor);
    float p[3] = {};
    reader.Float(&p[0], "marker position x", kWithinCity);
    reader.Float(&p[1], "marker position y", kWithinCity);
    reader.Float(&p[2], "marker position z", kWithinCity);
    angle1 = 0.0f;
    angle2 = 0.0f;
    reader.Float(&angle1, "marker angle 1");
    reader.Float(&angle2, "marker angle 2");
    reader.Word(&markerType);
    position = Vec4(p[0], p[1], p[2], 1.0f);
    return !reader.Short();
}

void* AdaptiveMarker::GetInterface(int32_t kind) {
    if (kind == InterfaceKind::kPosition) return static_cast<AiObjectInterface*>(this);
    return MissionEntity::GetInterface(kind);
}

// An index outside the four truths is ignored.
void AdaptiveMarker::SetAdaptiveFlag(int32_t which, bool value) {
    if (which >= 0 && which < 4) truths[which] = value;
}

PositionedObject* AdaptiveMarker::Carrier() const { return CarrierOf(attachTo_); }

Vec4 AdaptiveMarker::GetAttachedPosition() { return attachTo_ ? position : Vec4(0.0f, 0.0f, 0.0f, 0.0f); }

void AdaptiveMarker::GetPosition(Vec4* out) {
    PositionedObject* carrier = Carrier();
    if (carrier == nullptr) {
        *out = position;
        return;
    }
    Mat44 m;
    carrier->GetMatrix(&m);
    *out = Vec4(m.m[3][0], m.m[3][1] + position.y, m.m[3][2], 1.0f);
}

void AdaptiveMarker::Activate() {
    if (active) return;
    active = 1;
    // This truth chooses between two lists, and Deactivate reads it again to know which one to
    // leave. It must therefore not change while the marker is active.
    if (truths[kListed]) {
        if (MissionDisplayList* list = MissionDisplayList::Instance())
            list->Add(&display_, kBlipKind, truths[kBlipFlag] ? 1u : 0u);
    } else {
        entity_lists::AddDraw(this);
    }
    entity_lists::AddUpdate(this);
}

void AdaptiveMarker::Deactivate() {
    if (!active) return;
    active = 0;
    if (truths[kListed]) {
        if (MissionDisplayList* list = MissionDisplayList::Instance()) list->Remove(&display_);
    } else {
        entity_lists::RemoveDraw(this);
    }
    entity_lists::RemoveUpdate(this);
}

// Computes only the two height offsets. Instance adds them when drawing, so GetPosition and the
// distance measured here are free of the bobbing.
int32_t AdaptiveMarker::Update() {
    if (markerType != 0) {
        bob = 0.0f;
    } else {
        const auto* clock = ServiceTable::Get<GameClock>(ServiceId::GameClock);
        const float seconds = clock ? float(clock->Ticks()) / 120.0f : 0.0f;
        // The bob swings between -0.5 and 0.5 at 7 radians per second, about 0.9 seconds a cycle.
        // Without a clock it rests at 0.5, as the cosine of 0 is 1.
        bob = kBobHeight * CosApprox(kBobRate * seconds);
    }
    WorldSession* session = WorldSession::Live();
    AiPositionedObject* subject = session ? session->GetPlayerSubject() : nullptr;
    // Without a player the last height is kept. Instance ignores it while the adaptive truth is
    // off.
    if (truths[kAdaptive] && subject != nullptr) {
        Vec4 player, here;
        subject->GetPosition(&player);
        GetPosition(&here);
        const float dx = player.x - here.x, dz = player.z - here.z;
        float d = SqrtF(dx * dx + dz * dz);
        // Written so that a NaN distance takes the far end.
        d = d >= 0.0f ? d : kFarthest;
        if (d > kFarthest) d = kFarthest;
        // At a distance of 50 a maximum of 4 gives 4 * 50 * 0.01 = 2, reaching 4 at 100. With no
        // maximum set the height is a tenth of the distance, here 5.
        adaptiveHeight = maxAdaptiveHeight > 0.0f ? maxAdaptiveHeight * d * 0.01f : d * 0.1f;
    }
    return 1;
}

InstanceParams AdaptiveMarker::Instance() {
    // Types 1 to 3 select the models after the base, 0x7C01 to 0x7C03; type 0 and unknown types
    // share the base model.
    const uint16_t handle = markerType >= 1 && markerType <= 3 ? uint16_t(kModelBase + markerType) : kModelBase;
    Mat44 m;
    // The order is the reverse of PlacedObject's: the turn acts first, then the tilt.
    m.Multiply(RotY(angle2), RotX(angle1));
    Vec4 p;
    GetPosition(&p);
    p.y += bob;
    if (truths[kAdaptive]) p.y += adaptiveHeight;
    if (Carrier() != nullptr) p.y += position.y;
    m.SetRow(3, Vec4(p.x, p.y, p.z, 1.0f));
    return MakeInstance(m, handle, kDrawFlags);
}

void AdaptiveMarker::Draw(RenderView* view) {
    if (!truths[kHidden]) Submit(view, Instance());
}

void AdaptiveMarker::Display::Draw(ViewFrameContext* context) {
    // Both draw routes end in the marker's own Draw, so the hidden truth applies to listed markers
    // too.
    if (context != nullptr) marker_->Draw(context->view);
}
