/*
 * Answers the behaviours' questions about the world and carries out their commands, by passing
 * each call to the character, the pedestrian population, physics, the road net or the collision
 * registry. Services are looked up again on every call, and when one is absent the caller gets a
 * neutral answer such as 0, false, null or -1. Calls that act on a character need a live pointer,
 * except where a null has a meaning of its own. Probes take several steps: submit a batch, keep
 * the id, then poll with it or cancel it.
 */
#include "ai/LiveBehaviourWorld.h"

#include "characters/Character.h"
#include "characters/CharacterMotionRecords.h"
#include "characters/CharacterTask.h"
#include "characters/CommandControllers.h"
#include "characters/PedPopulation.h"
#include "characters/TargetFinder.h"
#include "characters/Weapon.h"
#include "core/Factory.h"
#include "physics/PhysWorld.h"
#include "physics/PhysicsWorldSetup.h"
#include "session/CollisionRegistry.h"
#include "session/ImpactResolver.h"
#include "traffic/RoadGrid.h"
#include "traffic/RoadNetChunkHandler.h"
#include "traffic/TrafficAreaService.h"
#include "world/GameplayPorts.h"
#include "world/SectorDrawing.h"
#include "world/SectorTables.h"
#include "world/WorldManager.h"

namespace {
BehaviourPorts g_defaultPorts;
BehaviourPorts* g_ports = nullptr;

PedPopulation* Population() { return PedPopulation::Live(); }
}  // namespace

// Falls back to the default ports, so the reference is valid even before an Install and after
// Install(nullptr).
BehaviourPorts& BehaviourPorts::Installed() { return g_ports != nullptr ? *g_ports : g_defaultPorts; }
// Only the pointer is kept. The caller owns the object and must install null or another one before
// destroying it.
void BehaviourPorts::Install(BehaviourPorts* ports) { g_ports = ports; }

LiveBehaviourWorld& LiveBehaviourWorld::Instance() {
    // Built on first use and shared by the whole program.
    static LiveBehaviourWorld world;
    return world;
}

Vec4 LiveBehaviourWorld::Position(Character* c) { return c->GetPosition(); }
float LiveBehaviourWorld::Heading(Character* c) { return c->GetHeading(); }
Vec4 LiveBehaviourWorld::Forward(Character* c) {
    Vec4 f;
    c->GetForward(&f);
    return f;
}
float LiveBehaviourWorld::Speed(Character* c) { return c->GetSpeed(); }
Vec4 LiveBehaviourWorld::UpVector(Character* c) {
    // Row 1 of the transform is the up axis. The w is cleared so that the result is a pure
    // direction.
    const Vec4 up = c->Transform().Row(1);
    return Vec4(up.x, up.y, up.z, 0.0f);
}
bool LiveBehaviourWorld::IsDead(Character* c) { return c->IsDead(); }
float LiveBehaviourWorld::Health(Character* c) { return c->GetHealth(); }
bool LiveBehaviourWorld::IsInAction(Character* c) { return c->IsRunningAction(); }
bool LiveBehaviourWorld::InAnimationSet(Character* c, int32_t set) { return c->GetAnimCondition() == set; }
bool LiveBehaviourWorld::HasWeapon(Character* c) { return c->HasWeapon(); }
// Every on-foot AI character aims through its own weapon control.
bool LiveBehaviourWorld::HasController(Character* c) { return !c->IsSeated(); }
bool LiveBehaviourWorld::HasAction(Character* c) { return c->IsRunningAction(); }
int32_t LiveBehaviourWorld::Category(Character* c) { return c->GetCategory(); }
uint32_t LiveBehaviourWorld::ModelKey(Character* c) { return c->GetVoice(); }
// Copies the primary target record into the behaviours' own structure, so the result is a snapshot
// that later target updates do not change.
AiTargetInfo LiveBehaviourWorld::TargetInfo(Character* c) {
    const TargetRecord& r = c->PrimaryTarget();
    AiTargetInfo info;
    info.valid = r.valid;
    info.target = r.object;
    info.point = r.aimPoint;
    return info;
}
AiWeaponInfo LiveBehaviourWorld::CurrentWeapon(Character* c) {
    Weapon* weapon = nullptr;
    c->GetActiveWeapon(&weapon);
    AiWeaponInfo info;
    // An unarmed character gets the default info, so callers should look at present before using
    // the other fields.
    if (weapon == nullptr) return info;
    info.present = true;
    info.roundsInClip = weapon->GetRoundsInClip();
    info.typeId = weapon->GetKind();
    info.fireRate = weapon->GetMaxAmmo();
    return info;
}
int32_t LiveBehaviourWorld::ControlState(Character*) { return 0; }
bool LiveBehaviourWorld::IsHeld(Character* c) { return c->IsLocked(); }
float LiveBehaviourWorld::SpeedLimit(Character* c) { return c->GetMaxSpeed(); }
void LiveBehaviourWorld::RefreshTargetInfo(Character* c) { c->UpdateTargets(); }
void LiveBehaviourWorld::ResetTargeting(Character* c) { c->ClearTargets(); }
void LiveBehaviourWorld::SetTargetingHint(Character* c, const AiAimHint* hint) {
    // A null hint removes the forced target. Otherwise only the aim point and its valid flag are
    // filled in, and the remaining fields keep the record's defaults.
    if (hint == nullptr) {
        c->SetForcedTargets(nullptr, nullptr);
        return;
    }
    TargetRecord record;
    record.aimPoint = hint->aimPoint;
    record.valid = hint->aimFlag;
    c->SetForcedTargets(&record, nullptr);
}
void LiveBehaviourWorld::SetStance(Character* c, int32_t flag) { c->SetCrouch(flag != 0); }
void LiveBehaviourWorld::SetActive(Character* c) { c->SetNoIdleChoice(0); }
void LiveBehaviourWorld::SetHoldFlag(Character* c, int32_t flag) { c->SetStoredFlag(uint8_t(flag)); }
void LiveBehaviourWorld::SetAnimationSet(Character* c, int32_t set) { c->SetAnimCondition(set); }
void LiveBehaviourWorld::PlayReaction(Character* c) { c->RequestAction(ActionRequest{Character::kActIdle, 0.0f, 0.0f, 1}); }
void LiveBehaviourWorld::UseObject(Character* c) { c->PressButton(0); }
void LiveBehaviourWorld::SetHeld(Character* c, int32_t flag) { c->SetLocked(uint8_t(flag)); }
void LiveBehaviourWorld::SetDodging(Character* c, int32_t flag) { c->SetDeferDamage(uint8_t(flag)); }
void LiveBehaviourWorld::ResetMove(Character* c) { c->SetMoveInput(Vec4(0.0f, 0.0f, 0.0f, 0.0f)); }
void LiveBehaviourWorld::LookAtThreat(Character* c, const Vec4& at) { c->LookAt(at, 12.0f, 1); }
void LiveBehaviourWorld::DrawWeapon(Character* c) { c->DrawWeapon(); }
// A null character means unbind. Both objects are optional, but a non-null one must really be a
// CharacterWeaponControl or a CharacterTask, because the casts are unchecked.
void LiveBehaviourWorld::BindWeaponControl(RootObject* control, RootObject* task, Character* c) {
    auto* weapons = static_cast<CharacterWeaponControl*>(control);
    auto* t = static_cast<CharacterTask*>(task);
    if (c == nullptr) {
        // The task was initialised with the weapon control, so it is reset before that control is
        // detached.
        if (t) t->Reset();
        if (weapons) weapons->Detach();
        return;
    }
    // Binding goes the other way round: the control is tied to the character first, because the
    // task is then given it.
    if (weapons) weapons->Init(c);
    if (t) t->Init(c, weapons);
}
void LiveBehaviourWorld::SetWeaponMoving(RootObject* control, RootObject* task, bool moving) {
    // The control ticks before the task updates, so the task's step comes after the control's for
    // the same update.
    if (auto* weapons = static_cast<CharacterWeaponControl*>(control)) weapons->TickControl();
    if (auto* t = static_cast<CharacterTask*>(task)) t->Update(moving ? 1 : 0);
}
void LiveBehaviourWorld::SetTrigger(Character* c, RootObject* control, bool pressed) {
    // The control may be null or may have been rebound since the command was queued, so its
    // present owner is compared with the character before firing.
    auto* weapons = static_cast<CharacterWeaponControl*>(control);
    // A control bound to someone else (or stopped) does not shoot for this character.
    if (!pressed || weapons == nullptr || weapons->GetCharacter() != c) return;
    // Each press sends one fire command. A release sends nothing, as the early return above also
    // covers pressed being false.
    weapons->Command(CharacterWeaponControl::kFire, 1, 0.0f);
}
void LiveBehaviourWorld::RequestAction(Character* c, const ActionRequest& request) { c->RequestAction(request); }
void LiveBehaviourWorld::MoveStep(Character* c, const Vec4& steering, int32_t mode, float turn) {
    c->MoveStep(steering, mode, turn);
}
void LiveBehaviourWorld::RequestSpeedLimit(Character* c, float v) { c->RequestMaxSpeed(v); }
void LiveBehaviourWorld::RequestAccelerationLimit(Character* c, float v) { c->RequestAcceleration(v); }
void LiveBehaviourWorld::RequestDefaultSpeedLimit(Character* c) { c->RequestBaseMaxSpeed(); }
void LiveBehaviourWorld::RequestDefaultAccelerationLimit(Character* c) { c->RequestBaseAcceleration(); }
void LiveBehaviourWorld::SetDefaultSpeedLimit(Character* c, float v) { c->SetMaxSpeed(v); }
void LiveBehaviourWorld::SetDefaultAccelerationLimit(Character* c, float v) { c->SetAcceleration(v); }

// The filtering and the capacity limit are the population's work. Without a population no one is
// in range and out is left untouched.
int32_t LiveBehaviourWorld::CollectInRange(Character* self, float inner, float outer, float cosine, uint32_t mask,
                                           Character** out, int32_t capacity, bool includeDead) {
    PedPopulation* p = Population();
    return p != nullptr ? p->CollectInRange(self, inner, outer, cosine, mask, out, capacity, includeDead) : 0;
}

// Queues n rays as one request and returns the population's id for it. A batch that is empty or
// larger than kRaysPerRequest is refused with -1 instead of being shortened.
int32_t LiveBehaviourWorld::SubmitProbes(const AiProbeRequest* probes, int32_t n) {
    PedPopulation* p = Population();
    if (p == nullptr || n < 1 || n > RayQueue::kRaysPerRequest) return -1;
    PhysRay rays[RayQueue::kRaysPerRequest] = {};
    for (int32_t i = 0; i < n; ++i) {
        // No object is excluded from the ray, so the mask alone decides what a probe can meet.
        rays[i].ignored = nullptr;
        rays[i].origin = probes[i].start;
        rays[i].direction = probes[i].direction;
        rays[i].length = probes[i].length;
        rays[i].mask = probes[i].mask;
    }
    return p->SubmitRays(rays, n);
}

// False means that there are no results to read, and out is then unchanged. The caller should pass
// the same n as it submitted, since the id does not bring the count back.
bool LiveBehaviourWorld::PollProbes(int32_t id, AiProbeResult* out, int32_t n) {
    PedPopulation* p = Population();
    if (p == nullptr || n < 1 || n > RayQueue::kRaysPerRequest) return false;
    // Sized for a full request whatever n is, because CollectRays is not told how many entries the
    // caller wants.
    PhysRayHit hits[RayQueue::kRaysPerRequest] = {};
    if (!p->CollectRays(id, hits)) return false;
    for (int32_t i = 0; i < n; ++i) {
        out[i].state = hits[i].result;
        out[i].normal = Vec4(hits[i].normal.x, hits[i].normal.y, hits[i].normal.z, 0.0f);
    }
    return true;
}

// The whole request is cancelled by its id, so the count is not needed.
void LiveBehaviourWorld::CancelProbes(int32_t id, int32_t) {
    if (PedPopulation* p = Population()) p->CancelRays(id);
}

void LiveBehaviourWorld::DeliverMotionRecords() {
    MotionRecordList& list = MotionRecordList::Shared();
    for (int32_t i = 0; i < list.Count(); ++i) {
        const MotionRecord& r = list.At(i);
        // Records without input, or without a character side to receive them, are skipped here and
        // still removed by the Clear below.
        if (!r.hasInput || r.actions == nullptr) continue;
        // The move input is set before the action request, so the request is handled with this
        // update's input already in place.
        r.actions->SetMoveInput(r.moveInput);
        r.actions->RequestAction(r.request);
    }
    // Emptying the shared list keeps a record from being delivered again on the next update.
    list.Clear();
}

// Fills out with at most capacity obstacles and returns how many were written. The local buffer
// also caps the answer at 64: a capacity of 100 still yields no more than 64, and one of 10 no
// more than 10.
int32_t LiveBehaviourWorld::QueryStaticObstacles(const Vec4& centre, float radius, StaticObstacle* out,
                                                 int32_t capacity) {
    auto* world = ServiceTable::Get<WorldManager>(ServiceId::WorldManager);
    if (world == nullptr || capacity <= 0) return 0;
    SectorQueryHit hits[64];
    int32_t n = 0;
    world->QueryObjects(centre, radius, hits, &n, capacity < 64 ? capacity : 64, 0);
    for (int32_t i = 0; i < n; ++i) {
        out[i].word = 0;
        // A hit without an instance has no position of its own, so the centre of the query stands
        // in for it.
        out[i].centre = hits[i].instance != nullptr ? InstancePosition(hits[i].instance) : centre;
        out[i].centre.w = 1.0f;
        out[i].radius = hits[i].value;
    }
    return n;
}

int32_t LiveBehaviourWorld::ColliderCount() {
    CollisionRegistry* registry = CollisionRegistry::Instance();
    // The count holds only for the moment of the call. If the registry shrinks before ColliderAt
    // is reached, that method still has to cope with an index that yields no object.
    return registry != nullptr ? int32_t(registry->Count()) : 0;
}

AiCollider LiveBehaviourWorld::ColliderAt(int32_t i) {
    AiCollider c;
    CollisionRegistry* registry = CollisionRegistry::Instance();
    PositionedObject* o = registry != nullptr ? registry->GetAt(uint32_t(i)) : nullptr;
    if (o == nullptr) {
        // An absent object is reported with ownerWord 1, the same value as a collider that belongs
        // to a character. Only ownerWord 0 therefore marks a real object without a character.
        c.ownerWord = 1;
        return c;
    }
    o->GetPosition(&c.position);
    o->GetDirection(&c.direction);
    c.speed = o->GetScalarState();
    c.ownerWord = o->GetCharacter() != nullptr ? 1u : 0u;
    return c;
}

// Returns the distance to the hit, or -1 both for a miss and for an absent physics world. Callers
// must test the sign before comparing distances, or a miss would look closer than any hit.
float LiveBehaviourWorld::RayCast(const Vec4& origin, const Vec4& direction, float length, uint16_t mask) {
    auto* setup = ServiceTable::Get<PhysicsWorldSetup>(ServiceId::PhysicsWorldSetup);
    PhysWorld* world = setup != nullptr ? setup->GetWorld() : nullptr;
    if (world == nullptr) return -1.0f;
    PhysRay ray{};
    ray.origin = origin;
    ray.direction = direction;
    ray.length = length;
    ray.mask = mask;
    PhysRayHit hit{};
    PhysWorld::RayCast(world, &ray, &hit, 0, 0.0f, nullptr, nullptr);
    return hit.result == PhysRayHit::kHit ? hit.distance : -1.0f;
}

// Returns the resolver's classification of the shot, or -1 without a resolver.
int32_t LiveBehaviourWorld::TraceShot(const Vec4& origin, const Vec4& direction, int32_t weaponType,
                                      Character* shooter) {
    auto* resolver = ServiceTable::Get<ImpactResolver>(ServiceId::ImpactResolver);
    if (resolver == nullptr) return -1;
    // The record holds an unsigned weapon type. A negative value would become a huge number in the
    // cast, so it is replaced by 0.
    ShotRecord shot{origin, direction, uint32_t(weaponType < 0 ? 0 : weaponType), shooter, nullptr};
    return resolver->ClassifyShot(shot);
}

uint8_t LiveBehaviourWorld::CategoryRelation(int32_t a, int32_t b) { return CategoryRelationTable::Get(a, b); }

// The result may be null, for example while no handler is registered, so callers must check it
// before looking up lanes.
const RoadNet* LiveBehaviourWorld::Roads() {
    auto* handler = ServiceTable::Get<RoadNetChunkHandler>(ServiceId::RoadNetChunkHandler);
    return handler != nullptr ? handler->GetRoadNet() : nullptr;
}

// Searches just the first of the three lane lists. The outputs are written only on success, so on
// false the caller's lane and parameter keep their old values.
bool LiveBehaviourWorld::NearestLane(const Vec4& point, const RoadLane** lane, float* t) {
    RoadLaneHit hit{};
    if (!RoadNetFindNearestLane(point, RoadLaneLists{true, false, false}, &hit) || hit.lane == nullptr) return false;
    *lane = hit.lane;
    *t = hit.t;
    return true;
}

// False means that no position is available, either because no player source is installed or
// because the source itself has none to give.
bool LiveBehaviourWorld::PlayerPosition(Vec4* out) {
    PlayerObjectSource* player = GameplayPorts::Installed().player;
    return player != nullptr && player->PlayerPosition(out);
}
