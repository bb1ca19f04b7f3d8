/*
 * Plays the described motions of world instances from a fixed pool of slots. StartChain claims
 * slots for an instance and those linked to it, SetupObject fills their two channels, and Tick
 * steps the running ones and poses their bodies, while Draw interpolates between steps. Bodies
 * come and go with the proximity callbacks; Hinge can hand one over to a physics joint until
 * ResumeFromHinge takes the motion back. Slot states, usedCount_ and the sectors' animated bits
 * describe the same objects and have to change together. Slots set up before Start wait for it.
 */
#include "world/AnimatedObjectManager.h"

#include "core/Factory.h"
#include "core/GameClock.h"
#include "core/ScalarMath.h"
#include "physics/PhysBody.h"
#include "physics/PhysChainPool.h"
#include "physics/PhysShape.h"
#include "physics/PhysStaticGeometry.h"
#include "physics/PhysWorld.h"
#include "render/SceneRenderer.h"
#include "world/AnodProvider.h"
#include "world/GepmChunkHandler.h"
#include "world/InteriorLighting.h"
#include "world/SectorTables.h"
#include "world/WorldManager.h"
#include "world/WorldSector.h"

VELKOR_REGISTER_SERVICE(AnimatedObjectManager, CreateOnHeap<AnimatedObjectManager>);

namespace {

// The rotation by angle about the axis (normalised here; a zero axis gives no turn).
Quat AxisAngle(const Vec4& axis, float angle) {
    Vec4 n;
    n.NormaliseXyz(axis);
    // A quaternion holds half the turn: for an angle of 3.14 the sine and cosine are taken at
    // 1.57.
    const float s = SinApprox(angle * 0.5f);
    return Quat(n.x * s, n.y * s, n.z * s, CosApprox(angle * 0.5f));
}

// The description's normalised rotation axis (w = 0).
Vec4 DescAxis(const AnimatedObjectDesc& desc) {
    Vec4 axis;
    axis.NormaliseXyz(Vec4(desc.rotation[0], desc.rotation[1], desc.rotation[2], 0.0f));
    return axis;
}

// The full turn of a hinge: 2 acos |w|.
float HingeAngle(const AnimatedObjectDesc& desc) { return 2.0f * AcosApprox(FabsF(desc.rotation[3])); }

Mat44 InstanceMatrix(const uint8_t* record) {
    Mat44 m;
    PhysGeom::GetMatrix(reinterpret_cast<const PhysGeom*>(record), &m);
    return m;
}

Mat44 Product(const Mat44& a, const Mat44& b) {
    Mat44 out;
    out.Multiply(a, b);
    return out;
}

WorldManager* LiveWorld() { return ServiceTable::Get<WorldManager>(ServiceId::WorldManager); }

// Returns null for a missing sector, a missing instance array or an index out of range, so callers
// use it as their bounds check before touching the sector.
const uint8_t* AnimatedObjectManagerRecordOf(const WorldSector* sector, int32_t index) {
    if (sector == nullptr || sector->instanceArray == nullptr || index < 0 || index >= sector->InstanceCount())
        return nullptr;
    return sector->instanceArray + WorldSector::kInstanceRecordSize * uint32_t(index);
}

}  // namespace

AnimatedObjectManager::AnimatedObjectManager() {
    // The proximity callbacks reach the manager through this pointer, so it has to be set before a
    // slot is registered.
    for (AnimatedObject& object : slots_) object.owner = this;
}

AnimatedObjectManager::~AnimatedObjectManager() {
    // Normally stopped first. The sectors may be gone already: only the proximity entries and
    // the bodies are given back.
    for (AnimatedObject& object : slots_) {
        if (object.state == AnimatedObject::kFree) continue;
        Unregister(object);
        // Bodies belong to the physics world; once that is gone there is nothing left to give them
        // back to.
        if (g_phys.world != nullptr) DestroyBody(object);
    }
}

AnimatedObjectManager* AnimatedObjectManager::Live() {
    return ServiceTable::Get<AnimatedObjectManager>(ServiceId::AnimatedObjectManager);
}

int32_t AnimatedObjectManager::Init() {
    usedCount_ = 0;
    stepCounter_ = 0;
    return 0;
}

const AnimatedObjectDesc* AnimatedObjectManager::FindDesc(uint16_t handle) const {
    // The world-data container makes and destroys the provider on its own schedule: its slot is
    // read on every look-up rather than kept.
    const AnodProvider* provider =
        descriptions_ ? descriptions_ : ServiceTable::Get<AnodProvider>(ServiceId::WorldChunkHandler73);
    return provider ? provider->FindDesc(handle) : nullptr;
}

// Gives -1 when the handle has no description, which keeps that case apart from mode 0.
int32_t AnimatedObjectManager::DescriptionMode(uint16_t handle) const {
    const AnimatedObjectDesc* desc = FindDesc(handle);
    return desc ? int32_t(desc->mode) : -1;
}

void AnimatedObjectManager::Start() {
    stepCounter_ = 0;
    // From here on StartChain activates new slots itself; those set up earlier are still waiting
    // and are caught up by the loop.
    running_ = 1;
    for (AnimatedObject& object : slots_)
        if (object.state == AnimatedObject::kWaiting) ActivateObject(object);
}

// Slots are freed in place and usedCount_ stays as it was. StartChain looks for free slots below
// that count first, so they are used again.
void AnimatedObjectManager::Stop() {
    for (AnimatedObject& object : slots_)
        if (object.state != AnimatedObject::kFree) ReleaseObject(object, true);
    running_ = 0;
}

void AnimatedObjectManager::AddSector(WorldSector* sector) {
    // Shown sectors reach here before their sections are checked for drawing.
    if (sector == nullptr || !SectorTables::CheckInstances(*sector)) return;
    const int32_t count = sector->InstanceCount();
    for (int32_t i = 0; i < count && i < WorldSector::kMaxInstances; ++i) {
        if (!sector->InRanges(i)) continue;
        // Only the two repeating modes start by themselves with their sector. A mode 0 motion
        // waits for StartInstance or StartRecord.
        const AnimatedObjectDesc* desc = FindDesc(InstanceModelHandle(AnimatedObjectManagerRecordOf(sector, i)));
        if (desc == nullptr || (desc->mode != AnimChannel::kThereAndBack && desc->mode != AnimChannel::kLoop))
            continue;
        // The -1 takes the mode from the description. An instance already started as another's
        // chain partner is met again by this loop, but then StartChain only sets the same
        // direction and no second slot is taken.
        StartChain(sector, i, desc, true, false, 1.0f, -1);
    }
}

void AnimatedObjectManager::RemoveSector(WorldSector* sector) {
    // RemoveObject can lower usedCount_ during the loop. That is harmless, as only free slots at
    // the end are cut off and the condition reads the count again.
    for (uint32_t i = 0; i < usedCount_; ++i) {
        AnimatedObject& object = slots_[i];
        if (object.state != AnimatedObject::kFree && object.sector == sector) RemoveObject(object, true);
    }
}

void AnimatedObjectManager::Tick() {
    // Ticks are counted up to kTicksPerStep before the channels move; Draw uses the count in
    // between as its fraction of a step.
    if (++stepCounter_ < kTicksPerStep) return;
    stepCounter_ = 0;
    for (AnimatedObject& object : slots_)
        if (object.state == AnimatedObject::kRunning) StepObject(object);
}

void AnimatedObjectManager::QueryInstances(const Vec4& centre, float radius, SectorQueryHit* out, int32_t* count,
                                           int32_t capacity) {
    *count = 0;
    if (WorldManager* world = LiveWorld()) world->QueryObjects(centre, radius, out, count, capacity, kQueryMode);
}

void AnimatedObjectManager::StartInstance(WorldSector* sector, int32_t index, bool forward, bool negated, float speed,
                                          int32_t mode) {
    const uint8_t* record = AnimatedObjectManagerRecordOf(sector, index);
    // The record test comes first because it also rules out a null sector, which is dereferenced
    // in the second condition.
    if (record == nullptr || !SectorTables::CheckInstances(*sector)) return;
    if (const AnimatedObjectDesc* desc = FindDesc(InstanceModelHandle(record)))
        StartChain(sector, index, desc, forward, negated, speed, mode);
}

void AnimatedObjectManager::StartRecord(const uint8_t* record, bool forward, bool negated, float speed,
                                        int32_t mode) {
    WorldSector* sector = nullptr;
    int32_t index = 0;
    WorldManager* world = LiveWorld();
    if (world != nullptr && world->SectorOfInstance(record, &sector, &index))
        StartInstance(sector, index, forward, negated, speed, mode);
}

void AnimatedObjectManager::FinishInstance(WorldSector* sector, int32_t index) {
    if (const uint8_t* record = AnimatedObjectManagerRecordOf(sector, index)) FinishRecord(record);
}

// Marks both channels finished without moving them. The next step frees the slot only if both are
// at rest; an object caught midway keeps its slot and holds its pose.
void AnimatedObjectManager::FinishRecord(const uint8_t* record) {
    if (AnimatedObject* object = FirstOf(record)) {
        object->translation.flags |= AnimChannel::kFinished;
        object->rotation.flags |= AnimChannel::kFinished;
    }
}

void AnimatedObjectManager::StopInstance(WorldSector* sector, int32_t index, bool destroyBody) {
    if (const uint8_t* record = AnimatedObjectManagerRecordOf(sector, index)) StopRecord(record, destroyBody);
}

void AnimatedObjectManager::StopRecord(const uint8_t* record, bool destroyBody) {
    // Goes through all used slots rather than stopping at the first match, so no slot for this
    // record is left behind.
    for (uint32_t i = 0; i < usedCount_; ++i) {
        AnimatedObject& object = slots_[i];
        if (object.state != AnimatedObject::kFree && object.record == record) RemoveObject(object, destroyBody);
    }
}

// Answers from the sector's bit, not from the slots. Hinge clears that bit, so a hinged object
// counts as not animating although it still holds a slot.
bool AnimatedObjectManager::IsAnimating(const uint8_t* record) {
    WorldSector* sector = nullptr;
    int32_t index = 0;
    WorldManager* world = LiveWorld();
    return world != nullptr && world->SectorOfInstance(record, &sector, &index) && sector->Animated(index);
}

float AnimatedObjectManager::Progress(const uint8_t* record) {
    const AnimatedObject* object = FirstOf(record);
    if (object == nullptr) return 0.0f;
    if (object->chain != nullptr) return HingeProgress(*object);
    // An inactive channel counts as 1 so that it never holds the result back; the smaller value is
    // that of the channel lagging behind. With fractions 0.4 and 0.7 the progress is 0.4. The
    // values are taken before easing and at the time before the last step.
    const float a = object->translation.Active() ? object->translation.ValueAtPrevious() : 1.0f;
    const float b = object->rotation.Active() ? object->rotation.ValueAtPrevious() : 1.0f;
    return MinF(a, b);
}

float AnimatedObjectManager::HingeProgress(const AnimatedObject& object) const {
    const float full = HingeAngle(*object.desc);
    // A hinge without a turn has no progress (0 / 0).
    if (!(full > 0.0f)) return 0.0f;
    // The sign of the angle is dropped, so swinging either way counts: a full turn of 1.5 and an
    // angle of -0.75 give 0.5. An overshoot is held at 1.
    return MinF(FabsF(PhysLink::GetAngle(object.body) / full), 1.0f);
}

bool AnimatedObjectManager::MakeHinged(WorldSector* sector, int32_t index, const Mat44& hingeFrame) {
    AnimatedObject* object = FirstOf(sector, index);
    return object != nullptr && Hinge(*object, hingeFrame);
}

PhysBody* AnimatedObjectManager::BodyOf(WorldSector* sector, int32_t index) {
    AnimatedObject* object = FirstOf(sector, index);
    return object ? object->body : nullptr;
}

float AnimatedObjectManager::Ease(uint8_t curve, float x) {
    // Curve 2 starts and ends slowly: x = 0.25 gives about 0.146 and x = 0.5 gives 0.5. Other
    // curve values pass x through unchanged.
    return curve == 2 ? 0.5f - 0.5f * CosApprox(kPi * x) : x;
}

// This is the derivative of Ease and has to change with it, or body velocities would no longer
// match the poses. At x = 0.5 curve 2 runs at about 1.57 times the even rate, and at both ends at
// 0.
float AnimatedObjectManager::EaseRate(uint8_t curve, float x) { return curve == 2 ? kHalfPi * SinApprox(kPi * x) : 1.0f; }

AnimatedObject* AnimatedObjectManager::FirstOf(const WorldSector* sector, int32_t index) {
    for (uint32_t i = 0; i < usedCount_; ++i) {
        AnimatedObject& object = slots_[i];
        if (object.state != AnimatedObject::kFree && object.sector == sector && int32_t(object.index) == index)
            return &object;
    }
    return nullptr;
}

AnimatedObject* AnimatedObjectManager::FirstOf(const uint8_t* record) {
    for (uint32_t i = 0; i < usedCount_; ++i) {
        AnimatedObject& object = slots_[i];
        if (object.state != AnimatedObject::kFree && object.record == record) return &object;
    }
    return nullptr;
}

bool AnimatedObjectManager::Collides(const AnimatedObject& object) const {
    // Instances at or above this word of the sector get no proximity entry from Register, and so
    // no body through it; they are still stepped and drawn.
    return int32_t(object.index) < object.sector->InstanceWord(7);
}

void AnimatedObjectManager::StartChain(WorldSector* sector, int32_t first, const AnimatedObjectDesc* desc,
                                       bool forward, bool negated, float speed, int32_t mode) {
    // Follows the links from the first instance and handles each by its state: a broken one
    // resumes from its hinge, an animated one only changes direction, and an idle one gets a slot.
    // The walk ends at a link out of range or back at the first instance.
    const int32_t count = sector->InstanceCount();
    int32_t i = first;
    // A chain never closing (or naming an index outside the sector) ends after the sector's count,
    // and never walks more records than a sector can hold.
    for (int32_t walked = 0; walked < count && walked < WorldSector::kMaxInstances; ++walked) {
        const uint8_t* record = AnimatedObjectManagerRecordOf(sector, i);
        // The caller has already looked up the first description. Partners use their own, and one
        // without a description is skipped while the walk goes on.
        if (i != first) desc = FindDesc(InstanceModelHandle(record));
        if (desc != nullptr) {
            if (sector->Broken(i)) {
                if (AnimatedObject* object = FirstOf(sector, i)) ResumeFromHinge(*object, forward, negated);
            } else if (sector->Animated(i)) {
                if (AnimatedObject* object = FirstOf(sector, i)) {
                    // Speed and mode are not applied to an object already in motion; its channels
                    // keep their period and only turn round.
                    object->translation.SetDirection(forward, negated);
                    object->rotation.SetDirection(forward, negated);
                }
            } else {
                AnimatedObject* object = nullptr;
                // Gaps below usedCount_ are filled before the range grows, which keeps the loops
                // over used slots short.
                for (uint32_t s = 0; s < usedCount_ && object == nullptr; ++s)
                    if (slots_[s].state == AnimatedObject::kFree) object = &slots_[s];
                if (object == nullptr) {
                    if (usedCount_ < kSlots) {
                        object = &slots_[usedCount_++];
                    } else {
                        // With the pool full, slot 0 gives way whatever it is doing. It is
                        // released first so that its proximity entry, body and animated bit do not
                        // outlive it. ReleaseObject is used because usedCount_ must not shrink for
                        // a slot refilled at once.
                        object = &slots_[0];
                        ReleaseObject(*object, true);
                    }
                }
                SetupObject(*object, sector, i, desc, forward, negated, speed, mode);
                if (running_) ActivateObject(*object);
            }
        }
        const int32_t next = InstanceChainNext(record);
        if (next < 0 || next >= count || next == first) break;
        i = next;
    }
}

void AnimatedObjectManager::SetupObject(AnimatedObject& object, WorldSector* sector, int32_t index,
                                        const AnimatedObjectDesc* desc, bool forward, bool negated, float speed,
                                        int32_t mode) {
    object.sector = sector;
    object.index = uint16_t(index);
    object.record = AnimatedObjectManagerRecordOf(sector, index);
    object.desc = desc;
    object.body = nullptr;
    object.chain = nullptr;
    // A mode of -1 means the description's own; any other value replaces it for both channels.
    const uint8_t channelMode = mode == -1 ? desc->mode : uint8_t(mode);
    const uint8_t direction =
        uint8_t((forward ? AnimChannel::kForward : 0) | (negated ? AnimChannel::kNegated : 0));
    auto setup = [&](AnimChannel& channel, uint8_t curve, float period) {
        channel = AnimChannel{};
        channel.mode = channelMode;
        channel.curve = curve;
        // The factor multiplies the period, so a larger speed value makes the motion longer: 2
        // with a period of 1.5 s takes 3 s.
        channel.period = speed * period;
        channel.flags = direction;
        // A channel too short to count stays inactive. Evaluate returns early for it, which also
        // keeps a period of 0 from being a divisor.
        if (channel.period > kActivePeriod) channel.flags |= AnimChannel::kActive;
    };
    // The two curve numbers share a byte, translation in the high half and rotation in the low
    // half: 0x21 gives curve 2 for translation and 1 for rotation.
    setup(object.translation, uint8_t(desc->curves >> 4), desc->translationPeriod);
    if (object.translation.Active())
        object.translation.vector = Vec4(desc->translation[0], desc->translation[1], desc->translation[2], 0.0f);
    setup(object.rotation, uint8_t(desc->curves & 0x0F), desc->rotationPeriod);
    if (object.rotation.Active()) {
        // A loop turns through the whole circle, so the jump from 1 back to 0 cannot be seen. The
        // description's mode decides this, even when the caller passed another one.
        const float angle = desc->mode == AnimChannel::kLoop ? kTwoPi : HingeAngle(*desc);
        // The vector's direction is the axis and its length the full angle; PoseMatrix recovers
        // the angle from that length.
        object.rotation.vector = DescAxis(*desc).ScaleXyz(angle);
    }
    // There and back is two legs in one period, so 1.5 s becomes 3 s. This comes after the
    // activity test, which judges the length of a single leg.
    for (AnimChannel* channel : {&object.translation, &object.rotation})
        if (channel->mode == AnimChannel::kThereAndBack) channel->period *= 2.0f;
    sector->animated.set(size_t(index));
    object.state = AnimatedObject::kWaiting;
}

void AnimatedObjectManager::Register(AnimatedObject& object) {
    ProximityRegistry* registry = ProximityRegistry::Get();
    if (registry == nullptr || !Collides(object)) return;
    const Vec4 p = InstancePosition(object.record);
    // An instance already near a region gets its body straight away; otherwise the body waits for
    // OnEnter.
    const bool inside = registry->IsNearAnyRegion(p.x, p.z, 0.0f, kEnterRange);
    registry->AddEntry(&object, &object, 0, kLeaveRange, kEnterRange, inside);
    object.registered = 1;
    if (inside) CreateBody(object);
}

void AnimatedObjectManager::Unregister(AnimatedObject& object) {
    // The flag makes repeated calls harmless, which matters because Hinge, ResumeFromHinge and
    // ReleaseObject may each call this for one object.
    if (!object.registered) return;
    if (ProximityRegistry* registry = ProximityRegistry::Get()) registry->RemoveEntry(&object, &object);
    object.registered = 0;
}

void AnimatedObjectManager::ActivateObject(AnimatedObject& object) {
    Register(object);
    object.translation.flags &= uint8_t(~AnimChannel::kFinished);
    object.rotation.flags &= uint8_t(~AnimChannel::kFinished);
    object.state = AnimatedObject::kRunning;
}

void AnimatedObjectManager::CreateBody(AnimatedObject& object) {
    // An existing body ends the call, so Register and OnEnter can both ask without making a second
    // one.
    if (object.body != nullptr || g_phys.world == nullptr || object.desc == nullptr) return;
    const auto* types = ServiceTable::Get<ObjectTypeRegistry>(ServiceId::ObjectTypeRegistry);
    // The bits above the low ten of the model handle select the container: 0x0C05 gives 3.
    const GepmChunkHandler* container = types ? types->FindByType(object.desc->modelHandle >> 10) : nullptr;
    if (container == nullptr || container->Blob() == nullptr) return;
    PhysShape* shape = PdlBlob::GetEntry(container->Blob(), int32_t(object.desc->shapeIndex));
    if (shape == nullptr) return;
    const Mat44 placed = InstanceMatrix(object.record);
    const Vec4 position = placed.Row(3);
    Quat orientation;
    orientation.FromMatrix(placed);
    PhysBody* body = nullptr;
    // Any result other than 2 counts as failure, and the slot goes on without a body; its motion
    // is still stepped and drawn.
    if (PhysWorld::CreateBody(g_phys.world, shape, &position, &orientation, &body) != 2) return;
    PhysBody::Freeze(body);
    PhysBody::SetCollisionGroup(body, 0);
    PhysBody::SetFlags(body, kBodyFlags);
    // The filter word carries the address of the instance record, tying the body to its instance.
    PhysBody::SetFilterWord(body, reinterpret_cast<intptr_t>(object.record));
    object.body = body;
    // The body was made at the rest placement, but the motion may be well under way when a region
    // comes near, so it is moved to the current pose at once.
    ApplyPose(object, object.translation.ValueAtPrevious(), object.rotation.ValueAtPrevious());
}

// A hinged body goes together with its chain, so just one of the two calls may run. Clearing both
// pointers lets CreateBody make a new body later.
void AnimatedObjectManager::DestroyBody(AnimatedObject& object) {
    if (object.chain != nullptr)
        PhysWorld::DestroyArticulationWithBodies(object.chain);
    else
        PhysWorld::DestroyBody(object.body);
    object.chain = nullptr;
    object.body = nullptr;
}

Mat44 AnimatedObjectManager::PoseMatrix(const AnimatedObject& object, float a, float b) {
    const AnimChannel& A = object.translation;
    const AnimChannel& B = object.rotation;
    Vec4 translation(0.0f, 0.0f, 0.0f, 0.0f);
    if (A.Active()) {
        translation = A.vector.ScaleXyz(Ease(A.curve, a));
        if (A.Negated()) translation = translation.ScaleXyz(-1.0f);
    }
    Quat rotation = Quat::Identity();
    if (B.Active()) {
        // Negation flips the axis and leaves the angle positive. The length is read from the
        // unflipped vector: a full angle of 1.5 at an eased share of 0.5 turns by 0.75.
        const Vec4 axis = B.Negated() ? B.vector.ScaleXyz(-1.0f) : B.vector;
        rotation = AxisAngle(axis, B.vector.LengthXyz() * Ease(B.curve, b));
    }
    // The motion is applied before the placement, so offset and axis are in the model's own frame
    // and follow the instance's orientation.
    return Product(Mat44::FromQuatTranslation(rotation, translation), InstanceMatrix(object.record));
}

Vec4 AnimatedObjectManager::ChannelRate(const AnimChannel& channel, float x) {
    // An ended channel has no rate, so a body held at its end pose is not left with a velocity.
    if (channel.Ended()) return Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    Vec4 rate = channel.vector.ScaleXyz(EaseRate(channel.curve, x) / channel.period);
    // The sign flips when exactly one of backwards and negated holds; with both, the two reversals
    // cancel out.
    if (channel.Forward() == channel.Negated()) rate = rate.ScaleXyz(-1.0f);
    return rate;
}

void AnimatedObjectManager::ApplyPose(AnimatedObject& object, float a, float b) {
    const Mat44 world = PoseMatrix(object, a, b);
    const Vec4 position = world.Row(3);
    Quat orientation;
    orientation.FromMatrix(world);
    PhysBody::SetPositionOrientation(object.body, &position, &orientation);
    // The rates are in the model's frame; the body's matrix turns them into world space.
    const Mat44& now = *PhysBody::GetMatrix(object.body);
    const Vec4 velocity = Mat44::TransformNormal(now, ChannelRate(object.translation, a));
    const Vec4 spin = Mat44::TransformNormal(now, ChannelRate(object.rotation, b));
    PhysBody::SetLinearVelocity(object.body, &velocity);
    PhysBody::SetAngularMomentum(object.body, &spin);
}

void AnimatedObjectManager::StepObject(AnimatedObject& object) {
    if (object.chain != nullptr) return;  // its motion is the hinge's
    const float a = object.translation.Step();
    const float b = object.rotation.Step();
    // Ending is not enough to free the slot. A mode 0 motion that ran forward stops at t == period
    // in its moved pose and must keep the slot to be drawn there; one that ran backwards is at its
    // placement again and can go.
    if (object.translation.Ended() && object.rotation.Ended() && object.translation.AtRest() &&
        object.rotation.AtRest()) {
        ReleaseObject(object, true);
        return;
    }
    // A channel that ended on this step still poses the body once, so it reaches the end pose
    // that is drawn.
    if (object.body != nullptr) ApplyPose(object, a, b);
}

void AnimatedObjectManager::ReleaseObject(AnimatedObject& object, bool destroyBody) {
    // The proximity entry goes first, so that no callback can reach a slot already freed.
    Unregister(object);
    // With destroyBody false the slot merely forgets the body, which stays in the physics world; a
    // caller that still needs it must have fetched it beforehand, for instance with BodyOf.
    if (destroyBody) DestroyBody(object);
    object.body = nullptr;
    object.chain = nullptr;
    if (object.sector != nullptr) object.sector->animated.set(object.index, false);
    object.desc = nullptr;
    object.state = AnimatedObject::kFree;
}

void AnimatedObjectManager::RemoveObject(AnimatedObject& object, bool destroyBody) {
    // Cuts free slots off the end of the used range: with five in use and slots 3 and 4 free, the
    // count drops to 3. Gaps further down stay for StartChain to fill.
    ReleaseObject(object, destroyBody);
    while (usedCount_ > 0 && slots_[usedCount_ - 1].state == AnimatedObject::kFree) --usedCount_;
}

bool AnimatedObjectManager::Hinge(AnimatedObject& object, const Mat44& hingeFrame) {
    if (object.body == nullptr || object.chain != nullptr) return false;
    // A hinged body can swing free of its animation, so the proximity callbacks must no longer
    // destroy it when the regions move away.
    Unregister(object);
    const AnimatedObjectDesc& desc = *object.desc;
    if (desc.rotationPeriod <= kActivePeriod) return false;
    object.inverseHinge.RigidInverse(hingeFrame);
    const Mat44 placed = InstanceMatrix(object.record);
    const Mat44 worldHinge = Product(hingeFrame, placed);
    const Vec4 axis = DescAxis(desc);
    const Vec4 worldAxis = Mat44::TransformNormal(placed, axis);
    PhysChain* chain = nullptr;
    if (PhysWorld::CreateArticulation(object.body, &chain) != 2) return false;
    // The reference must not run along the hinge axis. An upright axis (0, 1, 0) takes x; an axis
    // along x or z takes y.
    const Vec4 worldReference = FabsF(worldAxis.y) > FabsF(worldAxis.x) ? Vec4(1.0f, 0.0f, 0.0f, 0.0f)
                                                                          : Vec4(0.0f, 1.0f, 0.0f, 0.0f);
    // The body keeps the model's own frame: its joint frame is the hinge at the instance's rest
    // placement, so joint angle 0 is the rest pose.
    Mat44 toModel;
    toModel.RigidInverse(placed);
    const Vec4 anchor = hingeFrame.Row(3);
    const Vec4 reference = Mat44::TransformNormal(toModel, worldReference);
    const Vec4 worldAnchor = worldHinge.Row(3);
    // Anchor, axis and reference are passed twice, in the model's frame and in world space. Both
    // sets must describe the same hinge, or the rest pose would not be at joint angle 0.
    PhysBody::AttachLinkAtPoint(chain, &anchor, &axis, &reference, &worldAnchor, &worldAxis, &worldReference, 1);
    object.chain = chain;
    PhysBody::Activate(object.body);
    const float angle = HingeAngle(desc);
    // The limits are symmetric, so the hinge may swing as far against the described turn as along
    // it.
    PhysLink::SetMinAngle(object.body, -angle);
    PhysLink::SetMaxAngle(object.body, angle);
    // The joint starts from the channel's fraction at the last step: a share of 0.5 of a 1.5 turn
    // gives 0.75, or -0.75 when negated.
    float share = object.rotation.ValueBetween(0.0f);
    if (object.rotation.Negated()) share = -share;
    PhysLink::SetAngle(object.body, share * angle);
    PhysLink::RefreshJointTransform(object.body);
    PhysLink::UpdateBody(object.body);
    PhysLink::SetStiffness(object.body, kHingeStiffness);
    PhysLink::SetDamping(object.body, kHingeDamping);
    PhysLink::SetSpeedDrag(object.body, kHingeSpeedDrag);
    // The slot stays in use. Only the animated bit is cleared here, not the broken bit, by which
    // StartChain later recognises a hinged instance.
    object.sector->animated.set(object.index, false);
    return true;
}

void AnimatedObjectManager::ResumeFromHinge(AnimatedObject& object, bool forward, bool negated) {
    object.sector->animated.set(object.index);
    object.sector->broken.set(object.index, false);
    AnimChannel& B = object.rotation;
    // The flags are built afresh, which also drops the finished bit and makes the rotation active.
    B.flags = uint8_t(AnimChannel::kActive | (forward ? AnimChannel::kForward : 0) |
                      (negated ? AnimChannel::kNegated : 0));
    float share = 0.0f;
    const float full = HingeAngle(*object.desc);
    // The angle has to be read before DestroyBody below. Without a body or a turn the share stays
    // 0 and the rotation restarts at time 0.
    if (object.body != nullptr && full > 0.0f)
        share = ClampF(PhysLink::GetAngle(object.body) / full, -1.0f, 1.0f);
    if (B.Negated()) share = -share;
    B.t = B.previousT = share * B.period;
    DestroyBody(object);
    Unregister(object);
    // Hinge had removed the entry, so it is added again. This comes after the times are set,
    // because Register may create a body at once and pose it from previousT.
    Register(object);
}

void AnimatedObjectManager::Draw(const Mat44& camera, RenderView* view) {
    const GameClock* clock = ServiceTable::Get<GameClock>(ServiceId::GameClock);
    // The fraction of a step gone by, a quarter for each tick: a counter of 2 and an interpolation
    // of 0.5 give 0.625.
    const float x = (float(stepCounter_) + (clock ? clock->Interpolation() : 0.0f)) * 0.25f;
    const Vec4 eye = camera.Row(3);
    InteriorLighting* lighting =
        lighting_ ? lighting_ : ServiceTable::Get<InteriorLighting>(ServiceId::InteriorLighting);
    for (AnimatedObject& object : slots_) {
        if (object.state != AnimatedObject::kRunning) continue;
        InstanceParams instance = {};
        instance.Init();
        // A hinged object is drawn from its body at any distance, because its channels no longer
        // describe where it is.
        bool fromBody = object.chain != nullptr;
        if (object.body != nullptr && !fromBody) {
            const Vec4 p = PhysBody::GetMatrix(object.body)->Row(3);
            const Vec4 d(p.x - eye.x, p.y - eye.y, p.z - eye.z, 0.0f);
            // Far objects take the body's matrix, which moves once per step; nearer ones, and
            // those without a body, get a pose interpolated between steps.
            fromBody = d.LengthSquaredXyz() > kBodyDrawDistanceSquared;
        }
        if (!fromBody)
            instance.worldMatrix = PoseMatrix(object, object.translation.ValueBetween(x), object.rotation.ValueBetween(x));
        else if (object.chain != nullptr)
            instance.worldMatrix = Product(object.inverseHinge, *PhysBody::GetMatrix(object.body));
        else
            instance.worldMatrix = *PhysBody::GetMatrix(object.body);
        instance.modelHandle = InstanceModelHandle(object.record);
        instance.flags = kDrawFlags;
        instance.alpha = 1.0f;
        InteriorLight light;
        float weight = 0.0f;
        // Where interior lighting answers for the instance, its colours travel with the draw;
        // otherwise the plain instance is submitted.
        if (lighting != nullptr && lighting->LightInstance(instance, &light, &weight)) {
            ExtendedInstance lit = {};
            lit.instance = instance;
            lit.colours.rows[0] = light.ambient;
            lit.colours.rows[1] = light.direction;
            lit.colours.rows[2] = light.colour;
            lit.colours.extra = light.day;
            sink_->SubmitInstanceSimple(view, lit);
        } else {
            sink_->SubmitInstance(view, instance);
        }
    }
}
