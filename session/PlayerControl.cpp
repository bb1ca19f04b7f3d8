/*
 * Gives the player the control that fits the state machine: walking, driving, or none during a
 * change. Init builds the first control from the current state, and events from the context then
 * replace it. While the player gets in or out, Update watches an idle map and asks the context to
 * call the change off when a channel is pushed far enough.
 */
#include "session/PlayerControl.h"

#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "input/ActionTarget.h"
#include "session/ControlStateMachine.h"
#include "session/PlayerCharacterControl.h"
#include "vehicles/PlayerDrivingController.h"
#include "vehicles/VehicleEntityBase.h"

VELKOR_REGISTER_OBJECT(PlayerControl, CreateOnHeap<PlayerControl>);

namespace {

// The vehicle's collision mode and level (owner kind and recycle flag of its body control).
void SetCollision(VehicleEntityBase* vehicle, int32_t value) {
    if (!vehicle) return;
    vehicle->SetOwnerKind(value);
    vehicle->SetRecycleFlag(value);
}

bool AnyAtThreshold(ActionTarget* map, const int (&channels)[3]) {
    for (int channel : channels) {
        const float v = map->GetValue(channel);
        // The sign is dropped, so -0.6 counts like 0.6, and exactly 0.5 is enough.
        if ((v < 0.0f ? -v : v) >= PlayerControl::kIdleThreshold) return true;
    }
    return false;
}

}  // namespace

PlayerControl::~PlayerControl() {
    // Listening ends first, so no event can build a control while the rest is taken down.
    if (listening_ && context_) context_->RemoveListener(this);
    DestroyFoot();
    DestroyDriving();
    ReleaseMap(&idleFoot_);
    ReleaseMap(&idleVehicle_);
}

void PlayerControl::ReleaseMap(ActionTarget** map) {
    if (*map) DrivingServices::Current()->ReleaseChannelMap(*map);
    *map = nullptr;
}

ActionTarget* PlayerControl::TakeMap(ActionTarget* held, int scheme) {
    // A map already held is kept, so a repeated event does not open a second one and lose the
    // first.
    if (held) return held;
    return DrivingServices::Current()->CreateChannelMap(kPlayer, static_cast<ObjectId>(scheme));
}

void PlayerControl::DestroyFoot() {
    if (foot_) DestroyPooled(static_cast<RootObject*>(foot_));
    foot_ = nullptr;
}

void PlayerControl::DestroyDriving() {
    if (driving_) DestroyPooled(static_cast<RootObject*>(driving_));
    driving_ = nullptr;
}

void PlayerControl::Init(ControlStateMachine* context) {
    // Everything from an earlier context goes first, so Init can be called again. With a null
    // context the object stays idle.
    if (listening_ && context_) context_->RemoveListener(this);
    listening_ = false;
    DestroyFoot();
    DestroyDriving();
    ReleaseMap(&idleFoot_);
    ReleaseMap(&idleVehicle_);
    context_ = context;
    if (!context) return;
    const int32_t state = context->GetStateKind();
    if (state == ControlStateMachine::kInVehicle)
        StartDriving();
    else if (state == ControlStateMachine::kOnFoot)
        StartWalking();
    context->AddListener(this);
    listening_ = true;
}

void PlayerControl::StartDriving() {
    // Closes an exit map that is still open, as when the player is seated again without having
    // left the seat.
    ReleaseMap(&idleVehicle_);
    DestroyDriving();
    VehicleEntityBase* vehicle = context_->GetVehicle();
    if (!vehicle) return;
    driving_ = static_cast<PlayerDrivingController*>(ObjectFactory::Create(ObjectId::PlayerDrivingController));
    // A controller that cannot attach is dropped at once, so driving_ is either attached or null.
    // The collision values are set to 0 in both cases, and StartWalking puts them back to 1.
    if (driving_ && !driving_->Attach(vehicle, context_->GetSeatInterface(), kPlayer)) DestroyDriving();
    SetCollision(vehicle, 0);
}

void PlayerControl::StartWalking() {
    ReleaseMap(&idleFoot_);
    DestroyFoot();
    foot_ = static_cast<PlayerCharacterControl*>(ObjectFactory::Create(ObjectId::PlayerCharacterControl));
    if (foot_) foot_->Init(context_->GetCharacter(), context_);
    SetCollision(context_->GetVehicle(), 1);
}

void PlayerControl::OnControlEvent(int32_t type, int32_t, CameraControlContext*, int32_t) { OnContextEvent(type); }

void PlayerControl::OnContextEvent(int32_t event) {
    if (!context_) return;
    switch (event) {
        // Getting in runs from here through kReachedVehicle to kSeated; the foot control goes now,
        // and only the idle map reads input until the vehicle is reached.
        case ControlStateMachine::kEnterBegun:
            DestroyFoot();
            idleFoot_ = TakeMap(idleFoot_, static_cast<int>(ObjectId::FootControlScheme));
            break;
        case ControlStateMachine::kReachedVehicle:
            ReleaseMap(&idleFoot_);
            break;
        case ControlStateMachine::kExitBegun:
            DestroyDriving();
            idleVehicle_ = TakeMap(idleVehicle_, static_cast<int>(ObjectId::CarControlScheme));
            break;
        case ControlStateMachine::kLeftSeat:
            ReleaseMap(&idleVehicle_);
            break;
        case ControlStateMachine::kSeated:
            StartDriving();
            break;
        case ControlStateMachine::kBackOnFoot:
        case ControlStateMachine::kBoardBoatEnded:
            StartWalking();
            break;
        case ControlStateMachine::kBoardBoatBegun:
            DestroyFoot();
            break;
        default:
            break;
    }
}

void PlayerControl::Update() {
    // Pointers are tested one by one just before use, so a control replaced by an event during
    // these calls is not used after it is gone.
    if (idleFoot_ && context_ && AnyAtThreshold(idleFoot_, kFootChannels)) context_->AbortEnter();
    if (idleVehicle_ && context_ && AnyAtThreshold(idleVehicle_, kVehicleChannels)) context_->CancelExit();
    if (foot_) foot_->Update();
    if (driving_) driving_->Update();
}
