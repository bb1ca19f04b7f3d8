/*
 * Holds the shared log slot and the scripted control state machine. The machine keeps the state
 * kind, character and follow object itself and leaves vehicle, position, exit and listener
 * questions to its camera context. The attach and set methods therefore write to both sides, which
 * must agree on the character. The attach calls are logged, the setters are not.
 */
#include "session/kit/ControlKitMachine.h"

#include <algorithm>

#include "cameras/kit/CameraSubjectKit.h"

// The static is made on first call, so globals in other source files can bind to it during their
// own initialisation.
ControlLog*& KitControlLogSlot() {
    static ControlLog* log = nullptr;
    return log;
}

KitStateMachine*& KitLastMachine() {
    static KitStateMachine* machine = nullptr;
    return machine;
}

ControlLog* KitControlLog() { return KitControlLogSlot(); }

bool ControlLog::Has(const std::string& line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

void KitControlledCharacter::SetAmmoValue(int32_t value, int32_t mode) {
    if (log) log->Add("SetAmmoValue " + std::to_string(value) + " " + std::to_string(mode));
}

// The log pointer is copied here: a machine made while the slot is null stays silent, and one made
// under a ControlStandIns must be deleted before it.
KitStateMachine::KitStateMachine() : camera(std::make_unique<KitControlContext>()), log(KitControlLog()) {}

KitStateMachine::~KitStateMachine() {
    Log("machine gone");
    // A newer machine may already have taken the slot, and deleting an older one must not clear
    // it.
    if (KitLastMachine() == this) KitLastMachine() = nullptr;
}

void KitStateMachine::Log(const std::string& line) {
    if (log) log->Add(line);
}

void KitStateMachine::AttachOnFoot(ControlledCharacter* c) {
    character = c;
    camera->character = c;
    follow = c;
    state = kOnFoot;
    Log("AttachOnFoot");
}

void KitStateMachine::AttachInVehicle(VehicleEntityBase* vehicle, ControlledCharacter* c) {
    character = c;
    camera->character = c;
    SetVehicle(vehicle);
    follow = vehicle;
    state = kInVehicle;
    Log("AttachInVehicle");
}

bool KitStateMachine::CanExit() { return camera->CanExit(); }
VehicleEntityBase* KitStateMachine::GetVehicle() { return camera->GetVehicle(); }
void KitStateMachine::GetPosition(Vec4* out) { camera->GetPosition(out); }
void KitStateMachine::AddListener(ControlEventListener* listener) { camera->AddListener(listener); }
void KitStateMachine::RemoveListener(ControlEventListener* listener) { camera->RemoveListener(listener); }
void KitStateMachine::Send(int32_t type, int32_t a) { camera->Send(type, a, 0); }
size_t KitStateMachine::ListenerCount() const { return camera->listeners.size(); }

// Leaves state, follow and character as they were; AttachInVehicle sets those itself.
void KitStateMachine::SetVehicle(VehicleEntityBase* vehicle) {
    camera->vehicle = vehicle;
    camera->inVehicle = vehicle != nullptr;
}

void KitStateMachine::SetCharacter(ControlledCharacter* c) {
    character = c;
    camera->character = c;
    follow = c;
}
