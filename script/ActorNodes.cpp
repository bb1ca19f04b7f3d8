/*
 * Applies scripted changes to mission actors, each node class reading its settings in
 * LoadProperties and acting on them in Start. Loading has to come first: when a required property
 * is missing, the field that Start tests stays unset and the node stays inert. The path, playback
 * and look-at nodes enter the running state through ScriptNode::Start and do their work, or watch
 * for its end, in Update. The other three finish inside Start and never enter that state. Effects
 * reach the game through the actor itself, through interfaces queried from it, or through the
 * shared NodePort.
 */
#include "script/ActorNodes.h"

#include "script/NodeSupport.h"
#include "script/PropertyReader.h"
#include "script/ScriptNodePorts.h"
#include "script/WholeNumber.h"
#include "script/Wires.h"
#include "session/MissionEntityTemplate.h"
#include "session/MissionVehicle.h"
#include "vehicles/VehicleEntityBase.h"

VELKOR_REGISTER_OBJECT(ActorActivityNode, &CreateNodeInPool<ActorActivityNode>);
VELKOR_REGISTER_OBJECT(PathRunNode, &CreateNodeInPool<PathRunNode>);
VELKOR_REGISTER_OBJECT(PlaybackNode, &CreateNodeInPool<PlaybackNode>);
VELKOR_REGISTER_OBJECT(ObjectActivityNode, &CreateNodeInPool<ObjectActivityNode>);
// Made on the heap, unlike the other five nodes, so it has no pooled declaration below.
VELKOR_REGISTER_OBJECT(CharacterPropertyNode, CreateOnHeap<CharacterPropertyNode>);
VELKOR_REGISTER_OBJECT(LookAtNode, &CreateNodeInPool<LookAtNode>);
VELKOR_DECLARE_POOLED(ActorActivityNode, kScriptNodePool);
VELKOR_DECLARE_POOLED(PathRunNode, kScriptNodePool);
VELKOR_DECLARE_POOLED(PlaybackNode, kScriptNodePool);
VELKOR_DECLARE_POOLED(ObjectActivityNode, kScriptNodePool);
VELKOR_DECLARE_POOLED(LookAtNode, kScriptNodePool);

// ---- actor activity ----

void ActorActivityNode::LoadProperties(PropertyReader& reader) {
    // Cleared first, so that an early return leaves a node that Start ignores. Loading again also
    // rearms a node that was used up.
    use_ = 0;
    uint32_t activity = 1, flags = 0;
    if (!reader.GetActor("pActor", &actor_)) return;
    reader.GetEnum("pActivity", &activity);
    activate_ = activity == 1;
    if (!reader.GetFlags("pFlags", &flags)) return;
    // Flags 2 give use_ 1, which Start leaves as it is. Flags 0 give 2, which the first Start
    // turns into 3, so the second returns at once.
    use_ = (flags & 2u) ? 1u : 2u;
}

void ActorActivityNode::Start() {
    if (use_ == 0 || use_ == 3 || !actor_) return;
    if (activate_) actor_->Activate();
    else actor_->Deactivate();
    if (use_ == 2) use_ = 3;
}

// ---- path run ----

void PathRunNode::LoadProperties(PropertyReader& reader) {
    // Without its wires the node keeps a null path_, which Start refuses.
    if (!reader.GetWireCollection("pWireCollection", &wires_)) return;
    reader.GetActor("pPath", &path_);
}

PathRunNode::~PathRunNode() {
    // Destruction does not pass through Stop, so a path that is still active is switched off here.
    if (IsRunning() && path_) path_->Deactivate();
}

void PathRunNode::Start() {
    if (!path_ || IsRunning()) return;
    ScriptNode::Start();
    if (!IsRunning()) return;  // start refused: none of its effects
    // Activated after the base class has accepted the start, so that an active path has a running
    // node whose Stop or destructor switches it off.
    path_->Activate();
}

void PathRunNode::Stop() {
    if (!IsRunning()) return;
    if (path_) path_->Deactivate();
    ScriptNode::Stop();
}

int32_t PathRunNode::Update() {
    auto* entity = path_ ? static_cast<MissionEntity*>(path_->GetInterface(InterfaceKind::kEntity)) : nullptr;
    if (!entity) return 10;
    // Failure is asked about first, so it wins if both queries answer yes.
    if (entity->CompletionQuery(1)) {
        // Stopping comes before the wires fire: whatever they trigger finds the path off and this
        // node idle, so a wire that leads back to Start can run it again.
        Stop();
        FireOff(wires_);
    } else if (entity->CompletionQuery(0)) {
        Stop();
        FireOn(wires_);
    }
    return 10;
}

// ---- playback ----

void PlaybackNode::LoadProperties(PropertyReader& reader) {
    MissionEntityTemplate* actor = nullptr;
    // The actor goes into a local and is stored last, so a non-null actor_ tells Start that the
    // whole set of properties was read.
    if (!reader.GetWireCollection("pWireCollection", &wires_) || !reader.GetActor("pActor", &actor) ||
        !reader.GetEnum("pActivity", &activity_) || !reader.GetFlags("pFlags", &flags_) ||
        !reader.GetFloat("pSpeed", &speed_))
        return;
    startOnce_.SetFromFlags(flags_);
    actor_ = actor;
}

void PlaybackNode::Start() {
    if (!actor_ || !startOnce_.Allow(IsRunning())) return;
    ScriptNode::Start();
    if (!IsRunning()) return;
    auto* prop = QueryInterface<AnimatedPropControl>(actor_);
    // Bit 1 of the activity asks for a stop. The base Stop is called instead of this class's own,
    // which would fire the wires as if the animation had ended.
    if (activity_ & 2u) {
        if (prop) prop->Stop();
        ScriptNode::Stop();
        return;
    }
    if (prop) prop->Play(speed_, (flags_ & kReverse) ? 1 : 0, (flags_ & kLoop) ? 1 : 0);
}

int32_t PlaybackNode::Update() {
    // A looped animation has no end to reach, so the node runs until something else stops it.
    if (flags_ & kLoop) return 10;
    auto* prop = QueryInterface<AnimatedPropControl>(actor_);
    if (!prop) return 10;
    const float end = (flags_ & kReverse) ? 0.0f : 1.0f;
    if (prop->Progress() == end) Stop();
    return 10;
}

void PlaybackNode::Stop() {
    if (!IsRunning()) return;
    // The wires fire while the node still counts as running, the reverse of the order in
    // PathRunNode. They also fire when a running node is stopped from outside before the animation
    // has ended.
    FireOn(wires_);
    ScriptNode::Stop();
}

// ---- object activity ----

void ObjectActivityNode::LoadProperties(PropertyReader& reader) {
    // Stays false after an early return or for an activity outside 3 to 22. Apply relies on this
    // when it uses object_ without a null check.
    loaded_ = false;
    uint32_t activity = 0;
    if (!reader.GetActor("pObject", &object_) || !reader.GetEnum("pActivity", &activity)) return;
    activity_ = int32_t(activity);
    reader.GetFlags("pTyres", &tyres_);
    reader.GetFlags("pFlags", &flags_);
    loaded_ = activity_ >= 3 && activity_ <= 22;
}

void ObjectActivityNode::Start() {
    // Bit 1 of the flags allows repeats; otherwise done_ lets one start through. That start is
    // spent even if Apply finds no vehicle or interface to act on.
    if (!loaded_ || IsRunning() || (done_ && !(flags_ & 2u))) return;
    Apply();
    done_ = true;
}

void ObjectActivityNode::BurstTyres() {
    VehicleEntityBase* vehicle = NodeActorVehicle(object_);
    if (!vehicle) return;
    ScriptNodePort& port = NodePort();
    // Bit 6 means all six wheels and overrides the rest. Otherwise bits 0 to 5 pick single wheels:
    // 0x05 bursts wheels 0 and 2.
    if (tyres_ & 0x40u) {
        for (int32_t wheel = 0; wheel < 6; ++wheel) port.BurstTyre(vehicle, wheel);
        return;
    }
    for (int32_t wheel = 0; wheel < 6; ++wheel)
        if (tyres_ & (1u << wheel)) port.BurstTyre(vehicle, wheel);
}

void ObjectActivityNode::Apply() {
    ScriptNodePort& port = NodePort();
    switch (activity_) {
    case 3:
    case 4: {
        auto* control = static_cast<VehicleControlInterface*>(object_->GetInterface(InterfaceKind::kVehicleControl));
        if (control) control->SetCandidate(activity_ == 3 ? 1 : 0);
        return;
    }
    case 5:
    case 6: {
        auto* channels = static_cast<ChannelGroupInterface*>(object_->GetInterface(InterfaceKind::kVehicleChannels));
        if (channels) channels->SetChannelGroup(activity_ == 5 ? 1 : 0);
        return;
    }
    case 8: port.AddMissionPosition(object_); return;
    case 9: port.RemoveMissionPosition(object_); return;
    case 20: BurstTyres(); return;
    case 21: port.TrafficSetMissionSection(); return;
    case 22: port.TrafficClearMissionSection(); return;
    // Activities in range without a case of their own, such as 7 or 10, are passed on by number if
    // the object is a vehicle, and dropped if it is not.
    default:
        if (VehicleEntityBase* vehicle = NodeActorVehicle(object_)) port.VehicleActivity(vehicle, activity_);
        return;
    }
}

// ---- character property ----

int32_t CharacterPropertyNode::SlotOfRole(int32_t role) {
    if (role >= 1 && role <= 8) return role - 1;
    if (role == 9) return 8;
    if (role == 10) return 12;
    return -1;
}

// State 4 gives 0 whatever the drive mode, while state 5 depends on it: (5, 15) gives 3 and (5, 7)
// gives 1. RequestExit takes the -1 of other states as a reason to do nothing.
int32_t CharacterPropertyNode::ExitValue(int32_t stateKind, int32_t driveMode) {
    if (stateKind == 4) return 0;
    if (stateKind != 5) return -1;
    return driveMode == 14 ? 2 : driveMode == 15 ? 3 : 1;
}

void CharacterPropertyNode::LoadProperties(PropertyReader& reader) {
    // Held in a local until everything that property_ needs has been read; an early return leaves
    // character_ null, and Start then does nothing.
    MissionEntityTemplate* character = nullptr;
    uint32_t value = 0;
    if (!reader.GetActor("pCharacter", &character)) return;
    if (reader.GetEnum("pRole", &value)) role_ = int32_t(value);
    if (!reader.GetEnum("pProperty", &value)) return;
    property_ = int32_t(value);
    if (reader.GetEnum("pWeapon", &value)) weapon_ = int32_t(value);
    reader.GetFloat("pValue", &value_);
    count_ = 0;
    // A value of -1 gives a count of 1, and 2.7 gives 2.
    if (property_ == 9) {
        if (value_ < 0.0f) count_ = 1;
        else PropertyWholePart(value_, &count_, "CharacterPropertyNode", "pValue");
    }
    reader.GetInt("pPersonalityIndex", &personality_);
    reader.GetFlags("pFlags", &flags_);
    startOnce_.SetFromFlags(flags_);
    if (property_ == 8) {
        int32_t count = 1;
        const char* file = nullptr;
        MissionEntityTemplate* vehicle = nullptr;
        reader.GetInt("pNumPadRecordings", &count);
        if (count > kMaxPadRecordings) count = kMaxPadRecordings;
        if (!reader.GetString("pPadFilename", &file) || !reader.GetActorOrNone("pVehicle", &vehicle)) return;
        // Created once: loading again keeps the existing player, since overwriting the pointer
        // would lose the one the destructor has to give back.
        if (!padPlayer_) padPlayer_ = NodePort().CreatePadPlayer(vehicle, file, count, (flags_ & 1u) != 0);
    } else if (property_ == 14 || property_ == 15) {
        IdPair pair;
        if (!reader.GetIdPair("pAnimation", &pair)) return;
        // An invalid pair does not fail the load: animation_ keeps its default of -1 and Start
        // skips the request. A valid pair whose second id is 6 gives 200.
        if (pair.IsValid()) animation_ = pair.second + kAnimationBase;
    } else if (property_ == 17 || property_ == 18) {
        if (!reader.GetActor("pTarget", &target_)) return;
    }
    character_ = character;
}

CharacterPropertyNode::~CharacterPropertyNode() {
    // Destroyed here even after it was attached to the character, because ownership stays with the
    // node.
    if (padPlayer_) NodePort().DestroyPadPlayer(padPlayer_);
}

// Moves the character to the target, alone or with its vehicle. Without a control state, or in a
// state other than 5 that it cannot exit, the character is placed directly. Otherwise property 17
// takes it out first, and property 18 moves the vehicle it is in.
void CharacterPropertyNode::MoveToTarget() {
    ScriptNodePort& port = NodePort();
    PositionedObject* target = NodeActorMoving(target_);
    if (!target) return;
    Vec4 p;
    target->GetPosition(&p);
    const int32_t state = port.ControlStateKind(character_);
    const bool canExit = port.CanExit(character_);
    if (state < 0 || (state != 5 && !canExit)) {
        port.PlaceCharacterAt(character_, p);
        return;
    }
    if (property_ == 17) {
        // The flag can be true in state 5 alone, because the check above has already dealt with
        // other states that cannot exit.
        port.ForceExit(character_, !canExit);
        port.PlaceCharacterAt(character_, p);
        return;
    }
    VehicleEntityBase* vehicle = port.CharacterVehicle(character_);
    if (!vehicle) return;
    Mat44 orientation;
    target->GetMatrix(&orientation);
    Vec4 direction;
    target->GetDirection(&direction);
    // The value acts as a speed along the target's direction: direction (0, 0, 1) with value 20
    // gives the vehicle a velocity of (0, 0, 20).
    const Vec4 velocity(direction.x * value_, direction.y * value_, direction.z * value_, 0.0f);
    port.SetVehicleState(vehicle, p, orientation, velocity, (flags_ & (1u << 17)) != 0);
}

void CharacterPropertyNode::RequestExit() {
    ScriptNodePort& port = NodePort();
    if (port.IsSeated(character_)) return;
    const int32_t value = ExitValue(port.ControlStateKind(character_), port.DriveMode(character_));
    if (value < 0) return;
    port.RequestExit(character_, property_ == 21 ? 5 : 0, value);
}

void CharacterPropertyNode::Start() {
    if (!character_ || !startOnce_.Allow(IsRunning())) return;
    ScriptNodePort& port = NodePort();
    auto clamp01 = [](float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; };
    auto* felony = QueryInterface<FelonyInterface>(character_);
    float health = 0.0f;
    switch (property_) {
    // Skipped when the health cannot be read. The result is held between 0 and 1: health 0.3 less
    // 0.5 gives 0, and 0.8 plus 0.5 gives 1. Cases 3 and 7 pass their value on unclamped.
    case 1:
    case 2:
        if (port.GetHealth(character_, &health))
            port.SetHealth(character_, clamp01(property_ == 1 ? health - value_ : health + value_));
        return;
    case 3: port.SetHealth(character_, value_); return;
    case 4:
    case 5:
        if (felony) felony->AddFelony(property_ == 4 ? value_ : -value_);
        return;
    case 6:
    case 16:
        if (felony) felony->SetFelony(value_, property_ == 6 ? 0 : 1);
        return;
    case 7: port.SetHealthDirect(character_, value_); return;
    case 8:
        // The flag keeps a repeated start from attaching the same player twice.
        if (padPlayer_ && !padHandedOver_) port.AttachPadPlayer(character_, padPlayer_);
        padHandedOver_ = true;
        return;
    case 9: {
        const int32_t slot = SlotOfRole(role_);
        if (slot >= 0) port.AddEquipment(character_, slot, count_);
        return;
    }
    case 11:
    case 12: port.SetControlSwitch(character_, property_ == 11); return;
    case 13: port.StopPadPlayback(character_); return;
    case 14:
        if (animation_ >= 0) port.RequestAnimation(character_, animation_, 1);
        return;
    case 15:
        if (animation_ >= 0) port.SetSecondAnimation(character_, animation_);
        return;
    case 17:
    case 18: MoveToTarget(); return;
    case 19: {
        auto* agent = QueryInterface<CharacterAgentInterface>(character_);
        if (agent) agent->SetPersonality(personality_);
        return;
    }
    case 20:
    case 21: RequestExit(); return;
    case 22:
    case 23: port.CharacterSwitch(character_, property_ - 22); return;
    case 24: port.HandToAiDrivers(character_); return;
    default: return;
    }
}

// ---- look at ----

void LookAtNode::LoadProperties(PropertyReader& reader) {
    MissionEntityTemplate* character = nullptr;
    if (!reader.GetActor("pCharacter", &character)) return;
    // Not required for the load, but Start refuses to run while interest_ is null.
    reader.GetActor("pInterest", &interest_);
    character_ = character;
}

LookAtNode::~LookAtNode() {
    // Ends a look that is still in progress when the node is destroyed.
    if (IsRunning()) NodePort().StopLookAt(character_);
}

void LookAtNode::Start() {
    if (!character_ || !interest_) return;
    ScriptNode::Start();
}

int32_t LookAtNode::Update() {
    // Looked up afresh on each update, so an interest without a moving object is skipped for that
    // update and the node keeps running.
    PositionedObject* interest = NodeActorMoving(interest_);
    if (interest) {
        Vec4 at;
        interest->GetAimPosition(&at, 2);
        NodePort().LookAt(character_, at);
    }
    return 1;
}

void LookAtNode::Stop() {
    if (!IsRunning()) return;
    NodePort().StopLookAt(character_);
    ScriptNode::Stop();
}
