/*
 * Watches conditions on mission actors and fires wires when they change. The area, object and
 * character nodes take a first reading in Start and compare later ones in Update. The impact node
 * is called by the port it registers with, and the switch node polls a button and then tests where
 * the player stands and looks. In the nodes that keep flags_, bit 0 ends the watch after a firing.
 */
#include "script/WatchNodes.h"

#include <cmath>

#include "cameras/PlayerControlHook.h"
#include "input/InputRecorder.h"
#include "input/InputStream.h"
#include "script/NodeSupport.h"
#include "script/PropertyReader.h"
#include "core/WholeNumber.h"
#include "script/Wires.h"
#include "session/MissionEntityTemplate.h"
#include "session/MissionVehicle.h"
#include "vehicles/VehicleEntityBase.h"

VELKOR_REGISTER_OBJECT(ActorAreaNode, &CreateNodeInPool<ActorAreaNode>);
VELKOR_REGISTER_OBJECT(ObjectWatchNode, &CreateNodeInPool<ObjectWatchNode>);
VELKOR_REGISTER_OBJECT(CharacterWatchNode, &CreateNodeInPool<CharacterWatchNode>);
VELKOR_REGISTER_OBJECT(ImpactWatchNode, &CreateNodeInPool<ImpactWatchNode>);
VELKOR_REGISTER_OBJECT(SwitchPressNode, &CreateNodeInPool<SwitchPressNode>);
VELKOR_DECLARE_POOLED(ActorAreaNode, kScriptNodePool);
VELKOR_DECLARE_POOLED(ObjectWatchNode, kScriptNodePool);
VELKOR_DECLARE_POOLED(CharacterWatchNode, kScriptNodePool);
VELKOR_DECLARE_POOLED(ImpactWatchNode, kScriptNodePool);
VELKOR_DECLARE_POOLED(SwitchPressNode, kScriptNodePool);

// Turns the body pointer into a plain number, so impacts can be matched to an actor by identity
// alone.
int64_t ActorImpactId(MissionEntityTemplate* actor) {
    auto* query = actor ? static_cast<BodyQuery*>(actor->GetInterface(InterfaceKind::kBodyQuery)) : nullptr;
    return query ? int64_t(reinterpret_cast<uintptr_t>(query->GetBody())) : 0;
}

// ---- actor area ----

void ActorAreaNode::LoadProperties(PropertyReader& reader) {
    // Stays unloaded unless both indices are read, which makes Start and Stop do nothing. A
    // negative index still loads, with a null actor.
    state_ = kUnloaded;
    int32_t area = -1, actor = -1;
    if (!reader.GetInt("pArea", &area) || !reader.GetInt("pActor", &actor)) return;
    reader.GetWireCollection("pWireCollection", &wires_);
    reader.GetFlags("pFlags", &flags_);
    startOnce_.SetFromFlags(flags_);
    auto* table = ServiceTable::Get<ActorTable>(ServiceId::ActorTable);
    area_ = table && area >= 0 ? table->GetAt(uint32_t(area)) : nullptr;
    actor_ = table && actor >= 0 ? table->GetAt(uint32_t(actor)) : nullptr;
    state_ = 0;
}

bool ActorAreaNode::Inside() {
    auto* zone = QueryInterface<ZoneInterface>(area_);
    Vec4 position;
    // Without a zone or a position the actor counts as outside and is asked again next tick.
    if (!zone || !NodeActorPosition(actor_, &position)) {
        cooldown_ = 0;
        return false;
    }
    const float d = zone->SignedDistance(position);
    // Exactly on the border counts as inside.
    if (d <= 0.0f) {
        cooldown_ = 0;
        return true;
    }
    // A distance that is no number counts as outside, asked again next tick.
    int32_t whole = 0;
    // Comparing with the cap first keeps huge distances away from the conversion: 400 gives 120.
    cooldown_ = d >= float(kMaxCooldown) ? kMaxCooldown : WholePart(d, &whole) ? whole : 0;
    return false;
}

void ActorAreaNode::Start() {
    if (state_ == kUnloaded || !startOnce_.Allow(IsRunning())) return;
    const bool inside = Inside();
    state_ = inside ? 1u : 2u;
    // A one-shot node that has already fired here is not scheduled at all.
    if (FireAtStart(wires_, inside, flags_) && (flags_ & 1u)) return;
    ScriptNode::Start();
}

int32_t ActorAreaNode::Update() {
    if (cooldown_ > 0) {
        --cooldown_;
        return 1;
    }
    // State 0 means stopped and has no earlier reading to compare with.
    if (state_ != 1 && state_ != 2) return 1;
    const uint32_t now = Inside() ? 1u : 2u;
    if (now != state_) {
        FireCondition(wires_, now == 1);
        state_ = now;
        // Calls the base Stop directly, so state_ keeps the last reading instead of going back to
        // 0.
        if (flags_ & 1u) ScriptNode::Stop();
    }
    return 1;
}

void ActorAreaNode::Stop() {
    if (state_ == kUnloaded) return;
    state_ = 0;
    ScriptNode::Stop();
}

// ---- object watch ----

void ObjectWatchNode::LoadProperties(PropertyReader& reader) {
    loaded_ = false;
    uint32_t kind = 0;
    // Wires, object and kind are all required; the flags are optional.
    if (!reader.GetWireCollection("pWireCollection", &wires_) || !reader.GetActor("pObject", &object_) ||
        !reader.GetEnum("pWatchOver", &kind))
        return;
    kind_ = int32_t(kind);
    reader.GetFlags("pFlags", &flags_);
    startOnce_.SetFromFlags(flags_);
    loaded_ = true;
}

// A missing interface or an unknown kind reads as false, so an unknown kind brings no change to
// fire on.
bool ObjectWatchNode::Evaluate() const {
    if (kind_ == 1) {
        auto* clip = QueryInterface<ClipInterface>(object_);
        return clip && clip->IsCollected();
    }
    if (kind_ == 2) {
        auto* prop = QueryInterface<AnimatedPropControl>(object_);
        return prop && prop->IsOn();
    }
    return false;
}

void ObjectWatchNode::Start() {
    if (!loaded_ || !startOnce_.Allow(IsRunning())) return;
    last_ = Evaluate();
    if (FireAtStart(wires_, last_, flags_) && (flags_ & 1u)) return;
    ScriptNode::Start();
}

int32_t ObjectWatchNode::Update() {
    const bool now = Evaluate();
    if (now != last_) {
        // Stored before the wires run, so that a Start they cause does not get its own reading
        // overwritten.
        last_ = now;
        FireCondition(wires_, now);
        if (flags_ & 1u) ScriptNode::Stop();
    }
    return 10;
}

void ObjectWatchNode::Stop() {
    if (loaded_ && IsRunning()) ScriptNode::Stop();
}

// ---- character watch ----

void CharacterWatchNode::LoadProperties(PropertyReader& reader) {
    reader.GetWireCollection("pWireCollection", &wires_);
    uint32_t kind = 0;
    if (reader.GetEnum("pWatchOver", &kind)) kind_ = int32_t(kind);
    reader.GetActor("pCharacter", &character_);
    reader.GetActorOrNone("pObject", &object_);
    reader.GetFloat("pValue", &value_);
    reader.GetFlags("pFlags", &flags_);
    startOnce_.SetFromFlags(flags_);
}

bool CharacterWatchNode::SameVehicle() const {
    // Without an object the vehicle does not matter, and even a character on foot passes.
    if (!object_) return true;
    VehicleEntityBase* mine = NodePort().CharacterVehicle(character_);
    return mine && mine == NodeActorVehicle(object_);
}

// Uses character_ without a null check, so callers must test it first, as Start and Update do.
bool CharacterWatchNode::Evaluate() const {
    ScriptNodePort& port = NodePort();
    // A character that has not spawned evaluates false.
    if (!character_->GetInterface(InterfaceKind::kEntity)) return false;
    auto* felony = QueryInterface<FelonyInterface>(character_);
    switch (kind_) {
    case 1: {
        float health = 0.0f;
        return port.GetHealth(character_, &health) && health <= value_;
    }
    // Without a felony interface the rating is 0, which still satisfies a pValue of 0 or less.
    case 2: return (felony ? felony->GetFelony(0) : 0.0f) >= value_;
    case 10: return (felony ? felony->GetFelony(1) : 0.0f) >= value_;
    case 3: return port.IsLocked(character_);
    case 5: return port.HasSelectedWeapon(character_);
    case 9: return felony && (felony->GetSideFlag(0) || felony->GetSideFlag(1));
    case 4:
    case 6:
    case 7: {
        if (!SameVehicle()) return false;
        const int32_t state = port.ControlStateKind(character_);
        // A driver who is getting out (state 6) still counts as driving while the exit can be
        // cancelled.
        const bool driving = state == 4 || (state == 6 && port.MayCancelExit(character_));
        const bool passenger = state == 5;
        return kind_ == 4 ? driving : kind_ == 6 ? passenger : driving || passenger;
    }
    // With an object given, sitting in some other vehicle also counts as being out of it; without
    // one, only state 1 does.
    case 8: return !SameVehicle() || port.ControlStateKind(character_) == 1;
    case 11: {
        VehicleEntityBase* vehicle = port.CharacterVehicle(character_);
        return vehicle && vehicle->GetScalarState() < value_;
    }
    case 12: return port.AnimCondition(character_) == 5;
    // Returning the previous reading means an unknown kind shows no change in Update.
    default: return last_;
    }
}

void CharacterWatchNode::Start() {
    if (!character_ || !startOnce_.Allow(IsRunning())) return;
    ScriptNode::Start();
    if (!IsRunning()) return;  // start refused: none of its effects
    evaluatingAtStart_ = true;
    last_ = Evaluate();
    FireAtStart(wires_, last_, flags_);
    evaluatingAtStart_ = false;
}

int32_t CharacterWatchNode::Update() {
    if (!character_) return 10;
    const bool now = Evaluate();
    if (now != last_) {
        FireCondition(wires_, now);
        last_ = now;
        if (flags_ & 1u) ScriptNode::Stop();
    }
    return 10;
}

// ---- impact watch ----

void ImpactWatchNode::LoadProperties(PropertyReader& reader) {
    loaded_ = false;
    if (!reader.GetWireCollection("pWireCollection", &wires_) || !reader.GetActor("pActor", &actor_) ||
        !reader.GetActorOrNone("pSecondActor", &second_))
        return;
    reader.GetFloat("pImpactForce", &force_);
    reader.GetFlags("pFlags", &flags_);
    startOnce_.SetFromFlags(flags_);
    loaded_ = true;
}

ImpactWatchNode::~ImpactWatchNode() {
    // The port holds a pointer to this node, which would dangle if the node died while registered.
    if (listening_) NodePort().RemoveImpactListener(this);
}

void ImpactWatchNode::Start() {
    if (!loaded_ || !startOnce_.Allow(IsRunning())) return;
    // Scheduled first: a refused start leaves no listener behind that no stop would take away.
    ScriptNode::Start();
    if (!IsRunning()) return;
    // Remembers whether the port accepted the listener, so that only a successful registration is
    // undone.
    listening_ = NodePort().AddImpactListener(this);
}

void ImpactWatchNode::Stop() {
    if (!IsRunning()) return;
    ScriptNode::Stop();
    if (listening_) NodePort().RemoveImpactListener(this);
    listening_ = false;
}

int64_t ImpactWatchNode::WatchedId() { return ActorImpactId(actor_); }

void ImpactWatchNode::OnImpact(int64_t otherId, float force) {
    // The force must be strictly greater: with a limit of 5, an impact of 5 is ignored. Written as
    // a negation, the test also turns away a force that is not a number.
    if (!(force > force_)) return;
    if (second_ && otherId != ActorImpactId(second_)) return;
    FireOn(wires_);
    // This removes the listener from within the port's own callback, so the port must cope with
    // removal while it reports impacts.
    if (flags_ & 1u) Stop();
}

// ---- switch press ----

void SwitchPressNode::LoadProperties(PropertyReader& reader) {
    reader.GetWireCollection("pWireCollection", &wires_);
    reader.GetActorOrNone("pSwitch", &switch_);
    uint32_t flags = 0;
    reader.GetFlags("pFlags", &flags);
    startOnce_.SetFromFlags(flags);
    // The map lives as long as the node, across starts and stops, so loading again must not make a
    // second one.
    if (map_) return;
    if (auto* recorder = ServiceTable::Get<InputRecorder>(ServiceId::InputRecorder))
        map_ = recorder->CreateChannelMap(0, ObjectId::SwitchActionSet214);
}

SwitchPressNode::~SwitchPressNode() {
    auto* recorder = ServiceTable::Get<InputRecorder>(ServiceId::InputRecorder);
    if (map_ && recorder) recorder->ReleaseChannelMap(map_);
}

void SwitchPressNode::Start() {
    if (startOnce_.Allow(IsRunning())) ScriptNode::Start();
}

void SwitchPressNode::Stop() {
    if (IsRunning()) ScriptNode::Stop();
}

void SwitchPressNode::Press() {
    FireOn(wires_);
    ScriptNode::Stop();
    // With a switch set, a button still down after a restart is ignored until it is let go.
    held_ = 1;
}

int32_t SwitchPressNode::Update() {
    if (!map_) return 1;
    if (!map_->IsActive(kAction)) {
        held_ = 0;
        return 1;
    }
    // Without a switch, the action counts wherever the player is.
    if (!switch_) {
        Press();
        return 1;
    }
    if (held_) return 1;
    // Set before the tests below, so a press that fails them is used up; walking into range with
    // the button down does nothing.
    held_ = 1;
    PlayerControlHook* player = NodePlayer();
    Vec4 at, from;
    if (!player || !NodeActorPosition(switch_, &at)) return 1;
    player->GetPosition(&from);
    Vec4 d(at.x - from.x, 0.0f, at.z - from.z, 0.0f);
    auto* zone = QueryInterface<ZoneInterface>(switch_);
    PositionedObject* moving = NodeActorMoving(switch_);
    // The zone's radius goes before the object's. With neither, the radius is 0 and no press
    // passes: any distance is too far, and at distance 0 the check on g refuses it.
    const float radius = zone ? zone->GetRadius() : moving ? moving->GetRadius() : 0.0f;
    // Height counts for the range, though the angle tests below use only x and z.
    if (radius < std::sqrt(d.x * d.x + (at.y - from.y) * (at.y - from.y) + d.z * d.z)) return 1;
    Vec4 forward;
    player->GetDirection(&forward);
    const float dot = forward.x * d.x + forward.z * d.z;
    const float g = std::sqrt(d.x * d.x + d.z * d.z);
    // Guards the division by g and drops switches beside or behind the player.
    if (g <= 0.0f || dot <= 0.0f) return 1;
    // Rounding can lift the quotient just above 1, where acos gives no number.
    const float cosine = dot / g > 1.0f ? 1.0f : dot / g;
    // The limit is about 30 degrees to either side. A switch 2 ahead and 1 aside lies at 0.464 and
    // passes; at 1.2 aside it is 0.540 and fails.
    if (!(std::acos(cosine) < kMaxAngle)) return 1;
    Vec4 facing(0.0f, 0.0f, 1.0f, 0.0f);
    if (moving) moving->GetDirection(&facing);
    // d points from player to switch, so a negative product means the switch faces the player.
    // Without a moving object the facing is +z, and the player must stand on that side.
    if (facing.x * d.x + facing.z * d.z >= 0.0f) return 1;
    NodePort().PlayerPressButton();
    Press();
    return 1;
}
