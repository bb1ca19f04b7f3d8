#include "app/VehicleNodeWiring.h"

#include "cameras/PlayerControlHook.h"
#include "characters/Character.h"
#include "session/ControlStateMachine.h"
#include "session/WorldSession.h"

namespace {

// The player's control machine: the camera-facing context of player 0 is its state machine.
ControlStateMachine* VehicleNodePlayerMachine() {
    WorldSession* session = WorldSession::Live();
    PlayerControlHook* player = session ? session->GetPlayer(0) : nullptr;
    CameraControlContext* context = player ? player->GetControlContext() : nullptr;
    return static_cast<ControlStateMachine*>(context);
}

}  // namespace

void VehicleNodeWiring::Install() { SetVehicleNodePorts(this); }

void VehicleNodeWiring::Uninstall() {
    if (GetVehicleNodePorts() == this) SetVehicleNodePorts(nullptr);
}

int32_t VehicleNodeWiring::PlayerStateKind() {
    ControlStateMachine* machine = VehicleNodePlayerMachine();
    return machine ? machine->GetStateKind() : 0;
}

VehicleEntityBase* VehicleNodeWiring::PlayerVehicle() {
    ControlStateMachine* machine = VehicleNodePlayerMachine();
    return machine && machine->CanExit() ? machine->GetVehicle() : nullptr;
}

Character* VehicleNodeWiring::PlayerCharacter() {
    ControlStateMachine* machine = VehicleNodePlayerMachine();
    // Every on-foot character a control machine holds is a Character.
    return machine ? static_cast<Character*>(machine->GetCharacter()) : nullptr;
}

void VehicleNodeWiring::SetTransformOverride(Character* character, const Mat44& matrix) {
    if (character) character->SetTransformOverride(matrix);
}

bool VehicleNodeWiring::CharacterPosition(Character* character, Vec4* out) {
    if (!character) return false;
    character->GetPosition(out);
    return true;
}

void VehicleNodeWiring::StartAction(Character* character, int32_t action) {
    if (!character) return;
    ActionRequest request;
    request.action = action;
    character->RequestAction(request);
}

void VehicleNodeWiring::StandFree(Character* character) {
    if (character) character->Detach();
}

void VehicleNodeWiring::AttachTo(Character* character, PositionedObject* object, const Vec4& offset) {
    if (character && object) character->AttachToObject(object, offset);
}
