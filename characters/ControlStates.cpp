/*
 * Carries a character through getting in, driving, riding, getting out and boarding. Building a
 * state starts its work, Update advances a pooled behaviour or drive control, and destruction
 * gives back what was taken. A state does not replace itself: it records the next transition with
 * SetPending and stands until the machine acts on it. The vehicle pointer belongs to the machine,
 * and destructors read it afresh, so once it is cleared they leave the vehicle alone. An entry or
 * exit reports its end before clearing that pointer. With no behaviour from the factory, Update
 * returns at once and the state waits.
 */
#include "characters/ControlStates.h"

#include "characters/Character.h"
#include "characters/DrivePoseControl.h"
#include "characters/VehicleUse.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "dynamics/DynamicsModelBase.h"
#include "vehicles/VehicleAttachment.h"
#include "vehicles/VehicleEntityBase.h"

namespace {

// The cast is unchecked, so the id must be the one registered for T. Callers test the result for
// null before using it.
template <class T>
T* Make(ObjectId id) {
    return static_cast<T*>(ObjectFactory::Create(id));
}

AiPositionedObject* VehicleFollow(ControlStateMachineImpl* m) { return m->GetVehicle(); }

// The controls start zeroed, so every value but the first reaches the vehicle as 0 and replaces
// whatever the driver last gave.
void GiveInput(VehicleEntityBase* vehicle, float first, uint8_t flag) {
    if (!vehicle) return;
    DriveControls c{};
    c.values[0] = first;
    c.flags = flag;
    vehicle->SetDriveControls(c);
}

}  // namespace

AiPositionedObject* OnFootState::GetFollowObject() { return character_; }

// ---- Entering ----

EnterVehicleState::EnterVehicleState(ControlStateMachineImpl* machine, OccupantControl* occupant, int32_t seat)
    : machine_(machine), occupant_(occupant), seat_(seat) {
    behaviour_ = Make<EnterVehicleBehaviour>(ObjectId::EnterVehicleBehaviour);
    if (behaviour_) behaviour_->Begin(machine->GetCharacterObject(), machine->GetVehicle(), occupant, seat);
    machine_->SendEvent(ControlStateMachine::kEnterBegun, occupant_ ? 1 : 0, seat_);
}

// Abort may have destroyed the behaviour already and left null here, which is what prevents a
// second destruction.
EnterVehicleState::~EnterVehicleState() {
    if (behaviour_) DestroyPooled(static_cast<RootObject*>(behaviour_));
}

int32_t EnterVehicleState::GetKind() {
    if (!reached_) return 0;
    return occupant_ ? 2 : 3;
}

AiPositionedObject* EnterVehicleState::GetFollowObject() { return machine_->GetCharacterObject(); }

void EnterVehicleState::Update() {
    if (!behaviour_) return;
    behaviour_->Update();
    const int32_t flag = occupant_ ? 1 : 0;
    if (!reached_ && behaviour_->IsAtVehicle()) {
        // The event goes out before reached_ is set, so a listener that asks for the kind while
        // hearing it still gets 0. The flag then keeps the event from repeating on later ticks.
        machine_->SendEvent(ControlStateMachine::kReachedVehicle, flag, seat_);
        reached_ = 1;
    }
    const bool seated = behaviour_->IsSeated();
    if (seated) {
        const bool driver = behaviour_->IsDriverSeat();
        // Only a request: this state and its behaviour are still in use below, so the switch has
        // to wait for the machine.
        machine_->SetPending(driver ? ControlStateMachineImpl::kDrive : ControlStateMachineImpl::kPassenger);
        machine_->SendEvent(ControlStateMachine::kSeated, driver ? 0 : 1, seat_);
    }
    // Damage is deferred from reaching the vehicle until seated. The tick that seats the character
    // also ends the deferral, so it does not leak into the next state.
    if (Character* c = machine_->GetCharacterObject()) c->SetDeferDamage(behaviour_->IsAtVehicle() && !seated);
}

// Listeners hear kBackOnFoot while the machine still has its vehicle; the pointer is cleared after
// that. The behaviour goes last and is nulled, so a further Update does nothing and
// HasStartedAction answers false.
void EnterVehicleState::Abort() {
    Character* c = machine_->GetCharacterObject();
    if (c) c->SetDeferDamage(0);
    machine_->SendEvent(ControlStateMachine::kBackOnFoot, 1, seat_);
    machine_->SetVehicle(nullptr);
    machine_->SetPending(ControlStateMachineImpl::kFoot);
    if (c) GetVehicleUsePorts()->RemoveCharacter(c);
    if (behaviour_) DestroyPooled(static_cast<RootObject*>(behaviour_));
    behaviour_ = nullptr;
}

bool EnterVehicleState::HasStartedAction() const { return behaviour_ && behaviour_->HasStartedAction(); }

// ---- Driving ----

DriveState::DriveState(ControlStateMachineImpl* machine) : machine_(machine) {
    VehicleEntityBase* vehicle = machine->GetVehicle();
    void* controller = nullptr;
    if (vehicle) vehicle->GetController(&controller);
    // Somebody else already controls the vehicle, so no drive control is made and an exit is
    // requested with zeroed arguments. alreadyControlled_ tells the destructor that nothing was
    // taken here.
    if (controller) {
        alreadyControlled_ = 1;
        machine->Args().third = 0;
        machine->Args().second = 0;
        machine->SetPending(ControlStateMachineImpl::kExit);
        return;
    }
    Character* c = machine->GetCharacterObject();
    const uint8_t off = 0;
    if (c) c->SetDaylightFlag(&off);
    control_ = Make<CharacterDriveControl>(ObjectId::CharacterDriveControl);
    if (control_) control_->Init(vehicle, c);
    if (vehicle) {
        vehicleuse::FlagCommand(vehicle, kEventFlagOn);
        vehicle->SetController(machine->GetVehicleOccupant(), 1);
    }
}

DriveState::~DriveState() {
    // Without this return the destructor would clear the controller that belongs to the other
    // driver.
    if (alreadyControlled_) return;
    if (VehicleEntityBase* vehicle = machine_->GetVehicle()) vehicle->SetController(nullptr, 0);
    if (control_) {
        control_->Stop();
        DestroyPooled(static_cast<RootObject*>(control_));
    }
    const uint8_t on = 1;
    if (Character* c = machine_->GetCharacterObject()) c->SetDaylightFlag(&on);
}

void DriveState::Update() {
    if (control_) control_->Update();
}

AiPositionedObject* DriveState::GetFollowObject() { return VehicleFollow(machine_); }

// ---- Passenger ----

PassengerState::PassengerState(ControlStateMachineImpl* machine) : machine_(machine) {
    // Being in the vehicle's listener list is what marks the seat as taken:
    // ExitVehicleAction::FirstPart lets a driver slide across to the other side only when that
    // list is empty.
    if (VehicleEntityBase* vehicle = machine->GetVehicle()) {
        vehicleuse::FlagCommand(vehicle, kEventFlagOn);
        vehicle->AddListener(machine->GetVehicleOccupant(), 1);
    }
}

PassengerState::~PassengerState() {
    if (VehicleEntityBase* vehicle = machine_->GetVehicle()) vehicle->RemoveListener(machine_->GetVehicleOccupant());
}

AiPositionedObject* PassengerState::GetFollowObject() { return VehicleFollow(machine_); }

// ---- Exiting ----

int32_t ExitVehicleState::ExitModeOf(int32_t kind) {
    switch (kind) {
        case 7:
            return 3;
        case 5:
            return 1;
        case 1:
            return 2;
        default:
            return 0;
    }
}

// hold_ is 0 for kinds 4, 5 and 6 and 1 for the rest. It is sent as the control flag, and it
// decides whether Update brakes the vehicle while the character is still seated.
ExitVehicleState::ExitVehicleState(ControlStateMachineImpl* machine, int32_t kind, int32_t side)
    : machine_(machine), side_(side), mode_(ExitModeOf(kind)), hold_(uint8_t(kind != 4 && kind != 5 && kind != 6)) {
    VehicleEntityBase* vehicle = machine->GetVehicle();
    GiveInput(vehicle, 0.0f, hold_);
    if (vehicle) vehicleuse::FlagCommand(vehicle, kEventFlagOff);
    behaviour_ = Make<ExitVehicleBehaviour>(ObjectId::ExitVehicleBehaviour);
    if (behaviour_) behaviour_->Begin(machine, vehicle, kind, side);
    machine_->SendEvent(ControlStateMachine::kExitBegun, side_ != 0 ? 1 : 0, side_);
}

ExitVehicleState::~ExitVehicleState() {
    if (behaviour_) DestroyPooled(static_cast<RootObject*>(behaviour_));
}

AiPositionedObject* ExitVehicleState::GetFollowObject() { return machine_->GetCharacterObject(); }

void ExitVehicleState::HoldInput(float throttle) { GiveInput(machine_->GetVehicle(), throttle, hold_); }

void ExitVehicleState::Update() {
    if (!behaviour_) return;
    behaviour_->Update();
    VehicleEntityBase* vehicle = machine_->GetVehicle();
    if (!behaviour_->HasLeftSeat()) {
        float first = 0.0f;
        if (hold_ && vehicle) {
            Mat44 m;
            vehicle->GetMatrix(&m);
            Vec4 v;
            vehicle->GetVelocity(&v);
            const Vec4 f = m.Row(2);
            DynamicsModel* model = nullptr;
            vehicle->GetDynamics(&model);
            // The dot product is the speed along the vehicle's forward axis times its length.
            // Forward (0,0,1) with velocity (0,0,5) gives 5, so -1 is sent against the motion;
            // rolling back at -2 sends 0, or 1 when the rider state is 8.
            if (f.x * v.x + f.y * v.y + f.z * v.z > 0.0f)
                first = -1.0f;
            else if (model && static_cast<DynamicsModelBase*>(model)->GetRiderState() == 8)
                first = 1.0f;
        }
        HoldInput(first);
    } else {
        if (!leftSeat_) {
            leftSeat_ = 1;
            // The behaviour may have changed sides since the request, so the side is read again
            // before listeners hear it. leftSeat_ makes this a single event and turns CanExit
            // false.
            side_ = behaviour_->GetSide(side_);
            machine_->SendEvent(ControlStateMachine::kLeftSeat, mode_, side_);
        }
        HoldInput(0.0f);
    }
    const bool done = behaviour_->IsDone();
    if (done) {
        // The event precedes SetVehicle(nullptr), so listeners can still ask the machine which
        // vehicle was left.
        machine_->SendEvent(ControlStateMachine::kBackOnFoot, 0, side_);
        machine_->SetVehicle(nullptr);
        machine_->SetPending(ControlStateMachineImpl::kFoot);
    }
    if (Character* c = machine_->GetCharacterObject()) c->SetDeferDamage(behaviour_->HasLeftSeat() && !done);
}

// Possible until the seat is left. The pending kDrive builds a new DriveState, which claims the
// vehicle's controller again because the earlier one released it when destroyed.
void ExitVehicleState::Cancel() {
    if (mode_ == 2 || (behaviour_ && behaviour_->HasLeftSeat())) return;
    if (Character* c = machine_->GetCharacterObject()) c->SetDeferDamage(0);
    machine_->SetPending(ControlStateMachineImpl::kDrive);
    machine_->SendEvent(ControlStateMachine::kSeated, 2, side_);
}

// ---- Boarding a boat ----

BoardBoatState::BoardBoatState(ControlStateMachineImpl* machine) : machine_(machine) {
    behaviour_ = Make<BoardBoatBehaviour>(ObjectId::BoardBoatBehaviour);
    if (behaviour_) behaviour_->Begin(machine->GetCharacterObject(), machine->GetVehicle());
    machine_->SendEvent(ControlStateMachine::kBoardBoatBegun, 0, 0);
}

BoardBoatState::~BoardBoatState() {
    if (behaviour_) DestroyPooled(static_cast<RootObject*>(behaviour_));
    // Sent on destruction, so listeners hear the end of boarding whether it was completed or
    // abandoned.
    machine_->SendEvent(ControlStateMachine::kBoardBoatEnded, 0, 0);
}

void BoardBoatState::Update() {
    if (!behaviour_) return;
    behaviour_->Update();
    if (behaviour_->HasStarted()) started_ = 1;
    if (behaviour_->IsDone()) {
        machine_->SetVehicle(nullptr);
        machine_->SetPending(ControlStateMachineImpl::kFoot);
    }
}

// The behaviour must abandon its work before it is destroyed. No transition is requested here: the
// caller has to put the character on foot.
void BoardBoatState::Abandon() {
    if (!behaviour_) return;
    behaviour_->Abandon();
    DestroyPooled(static_cast<RootObject*>(behaviour_));
    behaviour_ = nullptr;
}

AiPositionedObject* BoardBoatState::GetFollowObject() { return machine_->GetCharacterObject(); }
