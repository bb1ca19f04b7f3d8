/*
 * Turns mission conditions into wire signals. LoadProperties reads a node's settings and wires,
 * Start decides whether the node may begin, and in the polling nodes Update tests the condition
 * and fires. The vehicle and distance watchers keep their last answer, so a steady condition does
 * not fire again on each tick. The random and option nodes do no polling and fire straight from
 * Start, the random one from Stop as well. Where bit 0 of the flags is read, it ends the work
 * after one firing.
 */
#include "script/ConditionNodes.h"

#include <cmath>

#include "input/InputRecorder.h"
#include "input/InputStream.h"
#include "script/NodeSupport.h"
#include "script/PropertyReader.h"
#include "script/ScriptNodePorts.h"
#include "script/Wires.h"
#include "session/MissionEntityTemplate.h"
#include "session/MissionRandom.h"
#include "session/MissionVehicle.h"

VELKOR_REGISTER_OBJECT(IntervalTimerNode, &CreateNodeInPool<IntervalTimerNode>);
VELKOR_REGISTER_OBJECT(RandomWireNode, &CreateNodeInPool<RandomWireNode>);
VELKOR_REGISTER_OBJECT(VehicleWatchNode, &CreateNodeInPool<VehicleWatchNode>);
VELKOR_REGISTER_OBJECT(ActorProximityNode, &CreateNodeInPool<ActorProximityNode>);
VELKOR_REGISTER_OBJECT(ButtonPressNode, &CreateNodeInPool<ButtonPressNode>);
VELKOR_REGISTER_OBJECT(OptionQueryNode, &CreateNodeInPool<OptionQueryNode>);
VELKOR_DECLARE_POOLED(IntervalTimerNode, kScriptNodePool);
VELKOR_DECLARE_POOLED(RandomWireNode, kScriptNodePool);
VELKOR_DECLARE_POOLED(VehicleWatchNode, kScriptNodePool);
VELKOR_DECLARE_POOLED(ActorProximityNode, kScriptNodePool);
VELKOR_DECLARE_POOLED(ButtonPressNode, kScriptNodePool);
VELKOR_DECLARE_POOLED(OptionQueryNode, kScriptNodePool);

// ---- interval timer ----

void IntervalTimerNode::LoadProperties(PropertyReader& reader) {
    // Cleared first and set last, so a load that finds no wires leaves Start and Stop without
    // effect.
    loaded_ = false;
    if (!reader.GetWireCollection("pWireCollection", &wires_)) return;
    uint32_t flags = 0;
    reader.GetFlags("pFlags", &flags);
    once_ = (flags & 1u) != 0;
    startOnce_.SetFromFlags(flags);
    reader.GetFloat("pInterval", &interval_);
    loaded_ = true;
}

void IntervalTimerNode::Start() {
    if (!loaded_ || !startOnce_.Allow(IsRunning())) return;
    startTime_ = NodeGameSeconds();
    ScriptNode::Start();
}

void IntervalTimerNode::Stop() {
    if (loaded_) ScriptNode::Stop();
}

int32_t IntervalTimerNode::Update() {
    const float now = NodeGameSeconds();
    // Started at 10 with an interval of 2, nothing happens at 12.0 and the first tick after it
    // fires. The next period counts from that tick and not from 12, so the overshoot adds up over
    // many periods.
    if (now > startTime_ + interval_) {
        // The node is stopped, or its next period begun, before the wires fire, so whatever they
        // trigger finds the timer in its new state.
        if (once_) ScriptNode::Stop();
        else startTime_ = now;
        FireOn(wires_);
    }
    return 1;
}

// ---- random wire ----

void RandomWireNode::LoadProperties(PropertyReader& reader) {
    reader.GetWireCollection("pWireCollection", &wires_);
    uint32_t flags = 0;
    reader.GetFlags("pFlags", &flags);
    once_ = (flags & 1u) != 0;
    fired_ = false;
}

bool RandomWireNode::Pick(bool on) {
    // fired_ serves both directions: with bit 0 set, one Start uses up the single pick and a later
    // Stop fires nothing until LoadProperties clears it.
    if (once_ && fired_) return false;
    auto* random = ServiceTable::Get<MissionRandom>(ServiceId::MissionRandom);
    // The low four bits are dropped, so a word of 0x25 gives 2. Without the random service n is 0
    // and a wire is still asked for.
    const uint32_t n = (random ? random->NextWord() : 0u) >> 4;
    if (on) FireRandomOn(wires_, n);
    else FireRandomOff(wires_, n);
    fired_ = true;
    return true;
}

void RandomWireNode::Start() { Pick(true); }
void RandomWireNode::Stop() { Pick(false); }

// ---- vehicle watch ----

void VehicleWatchNode::LoadProperties(PropertyReader& reader) {
    loaded_ = false;
    MissionEntityTemplate* vehicle = nullptr;
    uint32_t kind = 0;
    // All four values are required; when one is missing loaded_ stays false and the node cannot
    // start.
    if (!reader.GetActor("pVehicle", &vehicle) || !reader.GetEnum("pWatchOver", &kind) ||
        !reader.GetFloat("pValue", &value_) || !reader.GetWireCollection("pWireCollection", &wires_))
        return;
    uint32_t flags = 0;
    reader.GetFlags("pFlags", &flags);
    once_ = (flags & 1u) != 0;
    fireOnTrue_ = (flags & 4u) != 0;
    fireOnFalse_ = (flags & 8u) != 0;
    startOnce_.SetFromFlags(flags);
    vehicle_ = vehicle;
    kind_ = int32_t(kind);
    loaded_ = true;
}

bool VehicleWatchNode::Evaluate() const {
    // An actor that has not spawned its entity answers false whatever the kind.
    if (!vehicle_ || !vehicle_->GetInterface(InterfaceKind::kEntity)) return false;
    switch (kind_) {
    case 1: {
        auto* damage = QueryInterface<DamageQuery>(vehicle_);
        // Reaching the value is enough: damage 50 against a value of 50 is true.
        return damage && damage->GetDamage() >= value_;
    }
    case 2: {
        auto* control = static_cast<VehicleControlInterface*>(vehicle_->GetInterface(InterfaceKind::kVehicleControl));
        return control && control->IsWrecked();
    }
    case 3: {
        PositionedObject* moving = NodeActorMoving(vehicle_);
        if (!moving) return false;
        Vec4 v;
        moving->GetVelocity(&v);
        // 2.237 turns metres per second into miles per hour: a velocity of length 10 gives 22.37,
        // which is true for a value of 25 and false for 20.
        return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) * 2.237f < value_;
    }
    case 4:
    case 5: {
        VehicleEntityBase* vehicle = NodeActorVehicle(vehicle_);
        if (!vehicle) return false;
        // Kind 4 asks for an attachment, kind 5 for none. Both are false without a vehicle, so 5
        // is not the plain opposite of 4.
        return NodePort().HasAttachment(vehicle) == (kind_ == 4);
    }
    case 6:
    case 7: {
        VehicleEntityBase* vehicle = NodeActorVehicle(vehicle_);
        return vehicle && NodePort().DamageState(vehicle) == (kind_ == 6 ? 3 : 1);
    }
    default: return false;
    }
}

void VehicleWatchNode::Start() {
    if (!loaded_ || !startOnce_.Allow(IsRunning())) return;
    // The baseline for Update: only a later change from this answer fires there.
    last_ = Evaluate();
    if (last_ && fireOnTrue_) {
        FireCondition(wires_, true);
        // Returning before the base Start means the node never runs. With bits 0 and 2 set, a true
        // condition fires here and ends; a false one lets the node run until it turns true.
        if (once_) return;
    } else if (!last_ && fireOnFalse_) {
        FireCondition(wires_, false);
        if (once_) return;
    }
    ScriptNode::Start();
}

void VehicleWatchNode::Stop() {
    if (loaded_) ScriptNode::Stop();
}

int32_t VehicleWatchNode::Update() {
    const bool now = Evaluate();
    // Fires on both edges, true and false, whatever fireOnTrue_ and fireOnFalse_ say; those two
    // matter only in Start.
    if (now != last_) {
        FireCondition(wires_, now);
        if (once_) Stop();
    }
    last_ = now;
    return 1;
}

// ---- actor proximity ----

void ActorProximityNode::LoadProperties(PropertyReader& reader) {
    MissionEntityTemplate* first = nullptr;
    MissionEntityTemplate* second = nullptr;
    uint32_t check = 0;
    // On a first load that fails, state_ keeps kUnloaded, which blocks Start and Stop. Only a
    // complete load sets it to 0, the idle state.
    if (!reader.GetActor("pActor1", &first) || !reader.GetActor("pActor2", &second) ||
        !reader.GetFloat("pThreshold", &threshold_) || !reader.GetFlags("pFlags", &flags_) ||
        !reader.GetEnum("pCheckType", &check))
        return;
    check_ = int32_t(check);
    if (!reader.GetWireCollection("pWireCollection", &wires_)) return;
    first_ = first;
    second_ = second;
    state_ = lastState_ = 0;
}

bool ActorProximityNode::Within() const {
    Vec4 a, b;
    if (!NodeActorPosition(first_, &a) || !NodeActorPosition(second_, &b)) return false;
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z, dw = a.w - b.w;
    // A distance equal to the threshold is outside: with a threshold of 5, 4.9 is within and 5.0
    // is not.
    return std::sqrt(dx * dx + dy * dy + dz * dz + dw * dw) < threshold_;
}

bool ActorProximityNode::Holds() const {
    // Without both positions the condition holds for neither kind.
    Vec4 a, b;
    // Within also answers false when a position is missing, which kind 2 would take for far apart,
    // so the positions are tested here first.
    if (!NodeActorPosition(first_, &a) || !NodeActorPosition(second_, &b)) return false;
    const bool within = Within();
    return (check_ == 1 && within) || (check_ == 2 && !within);
}

void ActorProximityNode::Start() {
    if (state_ == kUnloaded || IsRunning()) return;
    // Bit 1 allows further starts; without it the node starts once in its life, since
    // LoadProperties does not reset startedBefore_.
    if (startedBefore_ && !(flags_ & 2u)) return;
    startedBefore_ = true;
    // 1 is within and 2 is outside. Both fields are set so that the first Update sees no false
    // crossing.
    state_ = lastState_ = Within() ? 1u : 2u;
    if (Holds() && (flags_ & 4u)) {
        FireCondition(wires_, true);
        if (flags_ & 1u) return;
    }
    if (!Holds() && (flags_ & 8u)) {
        FireCondition(wires_, false);
        if (flags_ & 1u) return;
    }
    ScriptNode::Start();
}

void ActorProximityNode::Stop() {
    if (state_ == kUnloaded || !IsRunning()) return;
    // State 0 makes Update return early, and the next Start measures afresh.
    state_ = 0;
    ScriptNode::Stop();
}

int32_t ActorProximityNode::Update() {
    if (state_ == 0) return 10;
    state_ = Within() ? 1u : 2u;
    if (state_ == lastState_) return 10;
    lastState_ = state_;
    // The wire value follows the check type: going from 6 to 4 with a threshold of 5 changes state
    // 2 to 1, which sends true for kind 1 and false for kind 2.
    FireCondition(wires_, Holds());
    if (flags_ & 1u) Stop();
    return 10;
}

// ---- button press ----

void ButtonPressNode::LoadProperties(PropertyReader& reader) {
    reader.GetWireCollection("pWireCollection", &wires_);
    uint32_t flags = 0;
    reader.GetFlags("pFlags", &flags);
    startOnce_.SetFromFlags(flags);
    // Treats the button as already down, so one held since before the load must be released before
    // it can count as a press.
    wasDown_ = true;
    // The channel map is made once and kept over later loads; the destructor gives it back.
    if (map_) return;
    if (auto* recorder = ServiceTable::Get<InputRecorder>(ServiceId::InputRecorder))
        map_ = recorder->CreateChannelMap(0, ObjectId::ScriptButtonActionSet);
}

ButtonPressNode::~ButtonPressNode() {
    auto* recorder = ServiceTable::Get<InputRecorder>(ServiceId::InputRecorder);
    if (map_ && recorder) recorder->ReleaseChannelMap(map_);
    map_ = nullptr;
}

void ButtonPressNode::Start() {
    if (!startOnce_.Allow(IsRunning())) return;
    ScriptNode::Start();
}

void ButtonPressNode::Stop() {
    if (IsRunning()) ScriptNode::Stop();
}

int32_t ButtonPressNode::Update() {
    if (!map_) return 1;
    const bool down = map_->IsActive(kAction);
    if (down && !wasDown_) {
        FireOn(wires_);
        Stop();
    }
    // Also runs after a press has stopped the node and leaves wasDown_ true, so a restarted node
    // must see a release first.
    wasDown_ = down;
    return 1;
}

// ---- option query ----

void OptionQueryNode::LoadProperties(PropertyReader& reader) {
    reader.GetWireCollection("pWireCollection", &wires_);
    uint32_t query = uint32_t(-1);
    if (reader.GetEnum("pQuery", &query)) query_ = int32_t(query);
}

void OptionQueryNode::Start() {
    // Covers the initial -1, so a node whose query was not read fires neither way.
    if (query_ <= 0) return;
    ScriptNodePort& port = NodePort();
    // Without options the answer is off for each query, even 2, which negates a setting, and 9,
    // which is otherwise on.
    if (!port.HasGameOptions()) {
        FireOff(wires_);
        return;
    }
    bool on = false;
    switch (query_) {
    case 1: on = port.SpeedInMph(); break;
    case 2: on = !port.SpeedInMph(); break;
    case 3: on = port.DefaultCameraText() == 334; break;
    case 4: on = port.DefaultCameraText() == 333; break;
    case 5: on = port.ControlSetting() == 0; break;
    case 6: on = port.ControlSetting() == 1; break;
    case 9: on = true; break;
    // Queries 7, 8 and those above 9 end up here and answer off.
    default: break;
    }
    if (on) FireOn(wires_);
    else FireOff(wires_);
}
