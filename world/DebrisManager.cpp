/*
 * Keeps broken-off things moving and draws them: loose pieces and vehicle parts backed by physics
 * bodies, and fragments moved by simple arithmetic. They live in fixed rings where a new entry
 * replaces the one at the write cursor, and the two body rings own their bodies and destroy them
 * on removal. Tick does its work on every second call, saving previous poses and dropping what is
 * out of range. Draw blends from the previous pose to the current one, using halfStep_ to tell
 * which half of the step it is in. Init empties the rings and picks the mission's limits.
 */
#include "world/DebrisManager.h"

#include "core/Factory.h"
#include "core/GameClock.h"
#include "core/ScalarMath.h"
#include "core/WholeNumber.h"
#include "physics/PhysQuery.h"
#include "physics/PhysWorld.h"
#include "render/SceneRenderer.h"
#include "world/InteriorLighting.h"
#include "world/LevelSetupQueries.h"
#include "world/NightLightingSource.h"
#include "world/ProximityRegistry.h"
#include "world/StreamScheduler.h"

VELKOR_REGISTER_SERVICE(DebrisManager, CreateOnHeap<DebrisManager>);

namespace {
constexpr int32_t kNight = 3;
constexpr float kRange = 100.0f;
constexpr float kInteriorRange = 160.0f;
constexpr int32_t kWideInteriorType = 29;
constexpr float kStepsPerSecond = 60.0f;
constexpr float kGravityStep = 0.16333333f;  // 9.8 / 60
// A speed of 0.5, squared to match LengthSquaredXyz.
constexpr float kRestSpeedSquared = 0.25f;
constexpr float kSpinThreshold = 0.001f;

bool SmallRingMission(int32_t mission) { return mission == 6 || mission == 110 || mission == 111; }
bool ShortFuseMission(int32_t mission) { return mission == 180 || mission == 131; }

// local x ((1 - f) previous + f current), element by element.
Mat44 BlendDraw(const Mat44& local, const Mat44& previous, const Mat44& current, float f) {
    Mat44 blend;
    // With f = 0 the result is the previous pose, with f = 1 the current one. Rotation is blended
    // as plain numbers too, which suits poses that lie close together.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) blend.m[r][c] = (1.0f - f) * previous.m[r][c] + f * current.m[r][c];
    Mat44 out;
    out.Multiply(local, blend);
    return out;
}

// The colour word of a part record: RGBA8, red in the top byte.
uint32_t ColourWord(const float c[4]) {
    // Clamps to 0..1 and rounds to the nearest step, so 0.5 becomes 128 and 1.0 becomes 255.
    auto byte = [](float v) { return WholePartOr<uint32_t>((v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v)) * 255.0f + 0.5f, 0u); };
    return byte(c[0]) << 24 | byte(c[1]) << 16 | byte(c[2]) << 8 | byte(c[3]);
}

// Both deformation weights w as 16-bit halves.
uint32_t DeformWord(float w) {
    // w is not clamped and must lie in 0..1: 1.0 gives 65535 in both halves, 0.0 gives 0.
    const uint32_t half = WholePartOr<uint32_t>(w * 65535.0f + 0.5f, 0u);
    return half << 16 | half;
}

// The larger root of -4.9 t^2 + b t + h = 0; false when there is none.
bool LandingTime(float b, float h, float* t) {
    // Here b is the upward speed and h the height. With b = 0 and h = 4.9 the root of disc is 9.8,
    // the solutions are -1 and 1, and the landing comes after 1 second.
    const float disc = b * b + 19.6f * h;
    if (!(disc >= 0.0f)) return false;
    const float s = SqrtF(disc);
    const float r0 = (-b + s) / -9.8f, r1 = (-b - s) / -9.8f;
    *t = r0 > r1 ? r0 : r1;
    return true;
}
}  // namespace

// ---- The level's answers ----

int32_t DebrisWorld::MissionNumber() {
    LevelSetupQueries* setup = LevelSetupQueries::Live();
    // Without a live setup the mission is 0, which selects the normal ring size and the long fuse.
    return setup ? setup->MissionNumber() : 0;
}

int32_t DebrisWorld::TimeOfDay() {
    LevelSetupQueries* setup = LevelSetupQueries::Live();
    // The fallback of 1 is not the night value, so drawing takes the day path.
    return setup ? setup->GetTimeOfDay() : 1;
}

float DebrisWorld::ClockFraction() {
    auto* clock = ServiceTable::Get<GameClock>(ServiceId::GameClock);
    return clock ? clock->Interpolation() : 0.0f;
}

float DebrisWorld::Range() {
    auto* scheduler = ServiceTable::Get<StreamScheduler>(ServiceId::StreamScheduler);
    if (scheduler == nullptr) return kRange;
    bool active = false, companion = false;
    scheduler->InteriorFlags(&active, &companion);
    // The wider range needs both an active interior and the matching interior type.
    return active && scheduler->ActiveInteriorType() == kWideInteriorType ? kInteriorRange : kRange;
}

bool DebrisWorld::IsNearAnyRegion(const Vec4& position, float range) {
    const ProximityRegistry* registry = ProximityRegistry::Get();
    // Without a registry every position counts as near, so nothing is removed for distance.
    return registry == nullptr || registry->IsNearAnyRegion(position.x, position.z, 0.0f, range);
}

bool DebrisWorld::LightInstance(ExtendedInstance& instance) {
    auto* lighting = ServiceTable::Get<InteriorLighting>(ServiceId::InteriorLighting);
    if (lighting == nullptr) return false;
    InteriorLight light;
    // On failure the instance's colours are left alone, and the draw methods send it through the
    // shared batch instead.
    if (!lighting->LightInstance(instance.instance, &light, nullptr)) return false;
    instance.colours.rows[0] = light.ambient;
    instance.colours.rows[1] = light.direction;
    instance.colours.rows[2] = light.colour;
    instance.colours.extra = light.day;
    return true;
}

void DebrisWorld::QueryLighting(const Vec4& position, ColourBlock* out) {
    NightLighting night;
    NightLightingSource::Installed().QueryLighting(position, &night);
    *out = ColourBlock{};
    out->rows[0] = night.ambient;
    out->rows[1] = night.direction;
    out->rows[2] = night.colour;
}

void RendererDebrisPartSink::SubmitPartInstanceNoRange(RenderView* view, const PartInstance& part,
                                                       const ColourBlock& colours) {
    if (view) SceneRenderer(*view).SubmitPartInstanceNoRange(part, colours);
}

void RendererDebrisPartSink::SubmitPartArray(RenderView* view, const PartInstance* parts, uint32_t count) {
    if (view == nullptr) return;
    PartArray array{};
    // The array points at the caller's records rather than copying them here, so they must stay
    // alive during the submit.
    array.records = parts;
    array.count = count;
    SceneRenderer(*view).SubmitPartArray(array);
}

// ---- Rings ----

DebrisManager::DebrisManager()
    : world_(&defaultWorld_), partSink_(&rendererPartSink_), sink_(&rendererSink_) {}

DebrisManager::~DebrisManager() {
    // Clears the ring's full size, not just the capacity in use for the current mission.
    EmptyRing(loose_, kLooseCapacity);
    EmptyRing(parts_, kVehiclePartCapacity);
    if (carried_ != nullptr) carried_->Release();
}

template <class Entry>
void DebrisManager::EmptyRing(Entry* ring, int32_t size) {
    for (int32_t i = 0; i < size; ++i) {
        PhysWorld::DestroyBody(ring[i].body);
        ring[i].body = nullptr;
    }
}

// Hands out the slot at the cursor after destroying the body it held, then moves the cursor on;
// with size 4 it goes from 3 to 0. Only the body is cleared, so the caller has to fill in the
// rest.
template <class Entry>
Entry& DebrisManager::NextSlot(Entry* ring, int32_t size, int32_t* write) {
    Entry& entry = ring[*write];
    PhysWorld::DestroyBody(entry.body);
    entry.body = nullptr;
    *write = *write + 1 == size ? 0 : *write + 1;
    return entry;
}

void DebrisManager::Init() {
    // Must cover the full ring, because looseCapacity_ may shrink below and later loops would miss
    // bodies past the new limit.
    EmptyRing(loose_, kLooseCapacity);
    EmptyRing(parts_, kVehiclePartCapacity);
    for (Fragment& f : fragments_) f = Fragment{};
    const int32_t mission = world_->MissionNumber();
    looseCapacity_ = SmallRingMission(mission) ? kLooseCapacitySmall : kLooseCapacity;
    fuseLength_ = ShortFuseMission(mission) ? kFuseShort : kFuseLong;
    looseWrite_ = partWrite_ = fragmentWrite_ = 0;
    // A set half step makes the next Tick do a full step.
    halfStep_ = 1;
}

// Takes over an existing body, which from here on is destroyed by this ring. A null body returns
// before any older piece is pushed out.
void DebrisManager::AdoptBody(PhysBody* body, uint16_t modelHandle, const Mat44& localDraw) {
    if (body == nullptr) return;
    LoosePiece& e = NextSlot(loose_, looseCapacity_, &looseWrite_);
    e.modelHandle = modelHandle;
    e.localDraw = localDraw;
    e.body = body;
    PhysBody::SetFlags(body, kAdoptedFlags);
    PhysBody::SetListener(body, listener_);
    // Starting from the body's present pose keeps the first draw from blending out of the slot's
    // former occupant.
    e.previous = *PhysBody::GetMatrix(body);
}

void DebrisManager::AddPiece(const PieceTemplate& piece, const uint8_t* filter) {
    LoosePiece& e = NextSlot(loose_, looseCapacity_, &looseWrite_);
    e.modelHandle = piece.modelHandle;
    e.localDraw = piece.localDraw;
    PhysBody* body = nullptr;
    // Any result other than 2 counts as failure, and then the whole loose ring is emptied, not
    // just the slot that was being filled.
    if (g_phys.world == nullptr ||
        PhysWorld::CreateBody(g_phys.world, piece.shape, &piece.position, &piece.orientation, &body) != 2) {
        EmptyRing(loose_, kLooseCapacity);
        return;
    }
    PhysBody::SetListener(body, listener_);
    PhysBody::SetMass(body, piece.mass);
    PhysBody::SetInverseInertia(body, &piece.inverseInertia);
    // Either the manager's own setting or the piece's flag is enough to choose the collide-all
    // group.
    PhysBody::SetCollisionGroup(body, collideWithAll_ || piece.collideWithAll ? kCollideAllGroup : kLooseGroup);
    PhysBody::SetLinearVelocity(body, &piece.linearVelocity);
    PhysBody::SetAngularVelocity(body, &piece.angularVelocity);
    PhysBody::SetFlags(body, kPieceFlags);
    // The address is stored as a plain number; null leaves the body's filter word as created.
    if (filter != nullptr) PhysBody::SetFilterWord(body, reinterpret_cast<intptr_t>(filter));
    e.previous = *PhysBody::GetMatrix(body);
    // The slot takes the body last, so until here it reads as empty.
    e.body = body;
}

void DebrisManager::AdoptVehiclePart(PhysBody* body, const Mat44& localDraw, const DebrisPartRecord& part,
                                     bool deformed) {
    if (body == nullptr) return;
    // Vehicle parts have their own ring, so they do not push out loose world pieces.
    VehiclePartPiece& e = NextSlot(parts_, kVehiclePartCapacity, &partWrite_);
    e.modelHandle = part.modelHandle;
    for (int c = 0; c < 4; ++c) e.colour[c] = part.colour[c];
    e.glass = part.glass;
    e.localDraw = localDraw;
    e.body = body;
    e.deformed = deformed ? 1 : 0;
    PhysBody::SetFlags(body, kAdoptedFlags);
    PhysBody::SetListener(body, listener_);
    e.previous = *PhysBody::GetMatrix(body);
}

void DebrisManager::AddVehiclePiece(const PieceTemplate& piece) {
    VehiclePartPiece& e = NextSlot(parts_, kVehiclePartCapacity, &partWrite_);
    e.modelHandle = piece.modelHandle;
    e.localDraw = piece.localDraw;
    e.deformed = 0;
    PhysBody* body = nullptr;
    if (g_phys.world == nullptr ||
        PhysWorld::CreateBody(g_phys.world, piece.shape, &piece.position, &piece.orientation, &body) != 2) {
        // A failed creation clears the vehicle-part ring but leaves the loose pieces alone.
        EmptyRing(parts_, kVehiclePartCapacity);
        return;
    }
    PhysBody::SetListener(body, listener_);
    PhysBody::SetMass(body, piece.mass);
    PhysBody::SetInverseInertia(body, &piece.inverseInertia);
    PhysBody::SetCollisionGroup(body, kVehiclePartGroup);
    PhysBody::SetFlags(body, kAdoptedFlags);
    e.previous = *PhysBody::GetMatrix(body);
    e.body = body;
}

void DebrisManager::AddFragment(const FragmentRecord& record) {
    // The slot is reused even if its fragment is still active; there is no body to destroy.
    Fragment& f = fragments_[fragmentWrite_];
    fragmentWrite_ = fragmentWrite_ + 1 == kFragmentCapacity ? 0 : fragmentWrite_ + 1;
    f.active = 1;
    f.modelHandle = record.modelHandle;
    f.current = f.previous = record.matrix;
    f.linearVelocity = Vec4(record.linearVelocity.x, record.linearVelocity.y, record.linearVelocity.z, 0.0f);
    f.angularVelocity = Vec4(record.angularVelocity.x, record.angularVelocity.y, record.angularVelocity.z, 0.0f);
    // Zero means the landing time is not yet known, so the fragment waits for a ground probe.
    f.timer = 0;
}

// Looks through the loose ring only. A body that is not there is left untouched, not destroyed.
void DebrisManager::RemoveBody(PhysBody* body) {
    if (body == nullptr) return;
    for (int32_t i = 0; i < looseCapacity_; ++i) {
        if (loose_[i].body != body) continue;
        PhysWorld::DestroyBody(body);
        loose_[i].body = nullptr;
        return;
    }
}

void DebrisManager::RemovePiecesOfContainer(int32_t container) {
    for (int32_t i = 0; i < looseCapacity_; ++i) {
        // The handle's bits above the lowest ten give the container, so handle 5130 belongs to
        // container 5.
        if (loose_[i].body == nullptr || loose_[i].modelHandle >> 10 != container) continue;
        PhysWorld::DestroyBody(loose_[i].body);
        loose_[i].body = nullptr;
    }
}

void DebrisManager::RemoveVehiclePartsOfContainer(int32_t container) {
    for (VehiclePartPiece& e : parts_) {
        if (e.body == nullptr || e.modelHandle >> 10 != container) continue;
        PhysWorld::DestroyBody(e.body);
        e.body = nullptr;
    }
}

void DebrisManager::RemoveFragmentsOfContainer(int32_t container) {
    // Fragments hold no physics body, so clearing the flag is enough to free them.
    for (Fragment& f : fragments_)
        if (f.active && f.modelHandle >> 10 == container) f.active = 0;
}

// ---- Stepping ----

void DebrisManager::Tick() {
    // Work happens when the flag was set on entry. The next call just sets it again, which gives
    // one step for every two ticks.
    const bool wasSet = halfStep_ != 0;
    halfStep_ = wasSet ? 0 : 1;
    if (!wasSet) return;
    const float range = world_->Range();
    StepPieces(range);
    if (carried_ != nullptr) carried_->Tick(*this, range);
    StepFragments(range);
}

void DebrisManager::StepPieces(float range) {
    // Taking the body by reference lets the ring's own pointer be cleared when the piece is
    // dropped.
    auto step = [&](PhysBody*& body, Mat44& previous) {
        if (body == nullptr) return;
        // The pose is saved before the range test because the test uses its position.
        previous = *PhysBody::GetMatrix(body);
        if (world_->IsNearAnyRegion(previous.Row(3), range)) return;
        PhysWorld::DestroyBody(body);
        body = nullptr;
    };
    for (int32_t i = 0; i < looseCapacity_; ++i) step(loose_[i].body, loose_[i].previous);
    for (VehiclePartPiece& e : parts_) step(e.body, e.previous);
}

// A fragment's timer carries its state: zero waits for a probe, a positive value counts steps down
// to landing, and a negative one counts how long it has been at rest.
void DebrisManager::StepFragments(float range) {
    probesLastStep_ = 0;
    for (Fragment& f : fragments_) {
        if (!f.active) continue;
        // A resting fragment's timer keeps falling, so this limit ends its life even while it is
        // in range.
        if (!world_->IsNearAnyRegion(f.current.Row(3), range) || f.timer < -kNoGroundSteps) {
            f.active = 0;
            continue;
        }
        // Done before any skip below, so a resting fragment has equal poses and is drawn standing
        // still.
        f.previous = f.current;
        if (f.timer != 0 && --f.timer == 0) {
            // On landing, a slow fragment comes to rest. A faster one bounces at half speed with
            // its spin halved and reversed: (2, -6, 0) becomes (1, 3, 0).
            if (f.linearVelocity.LengthSquaredXyz() < kRestSpeedSquared) {
                f.timer = -1;
            } else {
                f.linearVelocity.y = -f.linearVelocity.y;
                f.linearVelocity = f.linearVelocity.ScaleXyz(0.5f);
                f.angularVelocity = f.angularVelocity.ScaleXyz(-0.5f);
            }
        }
        // At most one ray is cast per step for all fragments together. Others with a zero timer
        // keep moving and get their turn in a later step.
        if (f.timer == 0 && probesLastStep_ == 0) {
            GroundProbe(f);
            probesLastStep_ = 1;
        }
        if (f.timer < 0) continue;
        StepFragment(f);
    }
}

void DebrisManager::GroundProbe(Fragment& f) {
    PhysRayHit hit;
    // Gives the hit defined values for the case where there is no physics world and no ray is
    // cast.
    PhysRayHit::Reset(&hit, kGroundProbeLength);
    if (g_phys.world != nullptr) {
        PhysRay ray{};
        ray.origin = f.current.Row(3);
        ray.direction = Vec4(0.0f, -1.0f, 0.0f, 0.0f);
        ray.length = kGroundProbeLength;
        ray.mask = kGroundMask;
        PhysWorld::RayCast(g_phys.world, &ray, &hit, 1, 0.0f, nullptr, nullptr);
    }
    const Vec4& n = hit.normal;
    const Vec4& v = f.linearVelocity;
    float t = 0.0f;
    // The first argument is how fast the height above the surface grows, slope included. On flat
    // ground it is just v.y; with a normal of (0.6, 0.8, 0) and a velocity of (4, 0, 0) it is 3,
    // because the ground falls away. The test on n.y keeps out steep walls and a division by
    // nearly zero.
    if (hit.result == PhysRayHit::kHit && n.y > 0.0001f && LandingTime((n.x * v.x + n.z * v.z) / n.y + v.y, hit.distance, &t)) {
        // Seconds become whole steps, so 0.5 gives 30. Less than two steps counts as already
        // landed.
        f.timer = WholePartOr<int32_t>(t * kStepsPerSecond, 0);
        if (f.timer < 2) f.timer = -1;
        return;
    }
    f.timer = kNoGroundSteps;
    // With no usable landing point the fragment turns back horizontally and falls from zero
    // vertical speed until the long timer runs out. v refers to the velocity being replaced, but
    // the new vector is complete before it is assigned.
    f.linearVelocity = Vec4(-v.x, 0.0f, -v.z, 0.0f);
}

void DebrisManager::StepFragment(Fragment& f) {
    const float spin = f.angularVelocity.LengthXyz();
    // Skips a negligible spin and with it a division by zero below.
    if (spin > kSpinThreshold) {
        const float half = 0.5f * (spin / 120.0f);
        // Dividing by spin here makes the products below equal the unit axis times the sine.
        const float s = SinApprox(half) / spin;
        const Quat q(f.angularVelocity.x * s, f.angularVelocity.y * s, f.angularVelocity.z * s, CosApprox(half));
        // The rotation goes in front and has no translation, so the fragment turns about its own
        // origin and keeps its position.
        f.current.Multiply(Mat44::FromQuatTranslation(q, 0.0f, 0.0f, 0.0f), f.current);
    }
    const Vec4 at = f.current.Row(3);
    // Moves with the speed from the start of the step; gravity is added afterwards and first shows
    // in the next step.
    f.current.SetRow(3, Vec4(at.x + f.linearVelocity.x / kStepsPerSecond, at.y + f.linearVelocity.y / kStepsPerSecond,
                             at.z + f.linearVelocity.z / kStepsPerSecond, at.w));
    f.linearVelocity.y -= kGravityStep;
}

// ---- Drawing ----

void DebrisManager::AddToBatch(const InstanceParams& entry) {
    // Flushing before the write keeps pending_ from running past the array.
    if (pending_ == kBatchEntries) FlushBatch();
    batch_[pending_++] = entry;
}

void DebrisManager::FlushBatch() {
    // Sends out a part-filled batch as well, and does nothing when it is empty.
    if (pending_ == 0) return;
    sink_->SubmitBatch(view_, batch_, uint32_t(pending_));
    pending_ = 0;
}

void DebrisManager::Draw(const Mat44& camera, RenderView* view) {
    // The helpers read view_ and night_ from the object, so both are set before any drawing
    // starts.
    view_ = view;
    pending_ = 0;
    night_ = world_->TimeOfDay() == kNight;
    const float clock = world_->ClockFraction();
    // Pieces blend towards the live body matrix, fragments towards a pose already moved by a whole
    // step, so the fragments' first half runs from 0 to 0.5. With a clock of 0.5, a clear flag
    // gives 0.5 for pieces and 0.25 for fragments, and a set flag gives 0.75 for both.
    const float pieces = halfStep_ ? 0.5f * clock + 0.5f : clock;
    const float fragments = halfStep_ ? 0.5f * clock + 0.5f : 0.5f * clock;
    DrawLoose(pieces);
    DrawVehicleParts(pieces);
    DrawFragments(fragments);
    if (carried_ != nullptr) carried_->Draw(*this, camera, view, pieces);
    // Sends what is left in the batch, and must run while view_ is still set.
    FlushBatch();
    view_ = nullptr;
}

void DebrisManager::DrawLoose(float f) {
    for (int32_t i = 0; i < looseCapacity_; ++i) {
        const LoosePiece& e = loose_[i];
        if (e.body == nullptr) continue;
        ExtendedInstance lit{};
        lit.instance.Init();
        lit.instance.worldMatrix = BlendDraw(e.localDraw, e.previous, *PhysBody::GetMatrix(e.body), f);
        lit.instance.modelHandle = e.modelHandle;
        lit.instance.flags = InstanceFlags();
        lit.instance.alpha = 1.0f;
        // An instance that gets interior light carries its own colours and is submitted alone; the
        // others share batches.
        if (world_->LightInstance(lit))
            sink_->SubmitInstanceSimple(view_, lit);
        else
            AddToBatch(lit.instance);
    }
}

void DebrisManager::DrawVehicleParts(float f) {
    // Day parts gather here and go out in groups. At night each part needs light for its own
    // position, so it is submitted singly.
    PartInstance day[kPartArrayLimit];
    uint32_t count = 0;
    for (const VehiclePartPiece& e : parts_) {
        if (e.body == nullptr) continue;
        PartInstance p{};
        p.instance.Init();
        p.instance.worldMatrix = BlendDraw(e.localDraw, e.previous, *PhysBody::GetMatrix(e.body), f);
        p.instance.modelHandle = e.modelHandle;
        // Night adds bit 64 to the day flags; fragments do the same with 4 and 68.
        p.instance.flags = night_ ? 66u : 2u;
        p.instance.alpha = 1.0f;
        p.words[0] = ColourWord(e.colour);
        p.words[1] = DeformWord(e.deformed ? 1.0f : 0.0f);
        p.extraFlag = e.glass;
        p.matrixIndex = -1;
        if (night_) {
            ColourBlock light{};
            world_->QueryLighting(p.instance.worldMatrix.Row(3), &light);
            partSink_->SubmitPartInstanceNoRange(view_, p, light);
            continue;
        }
        day[count++] = p;
        if (count == uint32_t(kPartArrayLimit)) {
            partSink_->SubmitPartArray(view_, day, count);
            count = 0;
        }
    }
    // Submits the last group, which did not fill the array.
    if (count > 0) partSink_->SubmitPartArray(view_, day, count);
}

void DebrisManager::DrawFragments(float f) {
    for (const Fragment& e : fragments_) {
        if (!e.active) continue;
        ExtendedInstance lit{};
        lit.instance.Init();
        // A fragment's matrix is already its drawing matrix, so no local offset applies.
        lit.instance.worldMatrix = BlendDraw(Mat44::Identity(), e.previous, e.current, f);
        lit.instance.modelHandle = e.modelHandle;
        lit.instance.flags = night_ ? 68u : 4u;
        lit.instance.alpha = 1.0f;
        if (e.timer < kFadeFrom) {
            lit.instance.flags |= 0x82u;
            // The timer is negative here, so alpha drops with each step and reaches 0 at
            // -kNoGroundSteps, just before StepFragments removes the fragment.
            lit.instance.alpha = float(kNoGroundSteps + e.timer) / 600.0f;
        }
        if (world_->LightInstance(lit))
            sink_->SubmitInstanceSimple(view_, lit);
        else
            AddToBatch(lit.instance);
    }
}
