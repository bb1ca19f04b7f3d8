/*
 * Connects vehicle code that knows riders only as opaque controllers to the characters' state
 * machines, and character code that needs walks, sounds and crowds to the behaviour manager, sound
 * set and pedestrian population. One object serves five interfaces, all set in Install. It keeps
 * no state: services are looked up on each call, and a missing one turns the call into a no-op, a
 * null or false, or the base class's answer. When a vehicle is removed, the state machines release
 * it before the population lists are searched for anyone still linked to it.
 */
#include "app/VehicleUseWiring.h"

#include "ai/BehaviourState.h"
#include "ai/CBehaviourManager.h"
#include "audio/TrackedSoundSet.h"
#include "characters/Character.h"
#include "characters/CommandControllers.h"
#include "characters/ControlStateMachine.h"
#include "characters/PedPopulation.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "session/VehicleCandidates.h"
#include "vehicles/CoreVehicle.h"

namespace {

// The personality whose waypoint behaviour walks a character to a door.
constexpr int32_t kWalkPersonality = 1;

ControlStateMachineImpl* MachineOf(void* controller) { return ControlStateMachineImpl::FromController(controller); }

TrackedSoundSet* Sounds() { return ServiceTable::Get<TrackedSoundSet>(ServiceId::LevelSoundManager142); }

}  // namespace

// A controller without a machine, or a machine without a character, passes as well, so false means
// that a living character is there.
bool VehicleUseWiring::RiderPassesCheck(void* rider) {
    ControlStateMachineImpl* m = MachineOf(rider);
    Character* c = m ? m->GetCharacterObject() : nullptr;
    return c == nullptr || c->IsDead();
}

void VehicleUseWiring::SendRiderEvent(void* rider, int32_t event, int32_t argument) {
    if (ControlStateMachineImpl* m = MachineOf(rider)) m->GetVehicleOccupantFace()->OnRiderEvent(event, argument);
}

void VehicleUseWiring::NotifyAllB(CoreVehicle** ownerRef) {
    if (EntityListNotifier* lists = EntityListNotifier::Live()) lists->NotifyAllB(ownerRef);
}

// With no vehicle the controller stays null and goes through the same lookup, so callers have one
// null result to test for.
RiderEvents* VehicleUseWiring::GetRider(CoreVehicle* vehicle) {
    void* controller = nullptr;
    if (vehicle) vehicle->GetController(&controller);
    ControlStateMachineImpl* m = MachineOf(controller);
    return m ? m->GetVehicleOccupantFace() : nullptr;
}

int32_t VehicleUseWiring::GetCollisionMode(CoreVehicle* vehicle) { return vehicle ? vehicle->GetOwnerKind() : 0; }

VehicleWeaponControl* VehicleUseWiring::CreateWeaponControl() {
    return static_cast<CharacterWeaponControl*>(ObjectFactory::Create(ObjectId::CharacterWeaponControl));
}

// The control must be one that CreateWeaponControl made, as the cast down to the concrete class is
// unchecked. Going through that class lets the compiler adjust the pointer correctly on its way to
// RootObject.
void VehicleUseWiring::DestroyWeaponControl(VehicleWeaponControl* control) {
    if (control) DestroyPooled(static_cast<RootObject*>(static_cast<CharacterWeaponControl*>(control)));
}

VehicleWeaponOccupant* VehicleUseWiring::WeaponOccupantOf(void* controller) {
    ControlStateMachineImpl* m = MachineOf(controller);
    return m ? m->GetWeaponOccupant() : nullptr;
}

// The walk to a door: the character takes personality 1, whose waypoint behaviour walks it.
void VehicleUseWiring::AssociatePersonality(Character* character) {
    if (CBehaviourManager* manager = CBehaviourManager::Live())
        manager->AssociatePersonalityDirect(character, kWalkPersonality, nullptr);
}

// False tells the caller that no walk was ordered: there is no manager, no record for the
// character, no behaviour state, or a state reporting 0 waypoints. The single point is passed as
// an array of one.
bool VehicleUseWiring::SetWaypoint(Character* character, const Vec4& point) {
    CBehaviourManager* manager = CBehaviourManager::Live();
    AiCharacterRecord* record = manager ? manager->FindRecord(character) : nullptr;
    if (record == nullptr || record->state == nullptr || record->state->WaypointCount() == 0) return false;
    manager->SetWaypoints(character, &point, 1);
    return true;
}

void VehicleUseWiring::RemoveCharacter(Character* character) {
    if (CBehaviourManager* manager = CBehaviourManager::Live()) manager->RemoveCharacter(character);
}

void VehicleUseWiring::StopBehaviours(Character* character) {
    if (CBehaviourManager* manager = CBehaviourManager::Live()) manager->ClearWaypoints(character, 1);
}

void VehicleUseWiring::DoorSoundA(VehicleEntityBase* vehicle) {
    if (TrackedSoundSet* s = Sounds()) s->TriggerA(vehicle);
}

void VehicleUseWiring::DoorSoundB(VehicleEntityBase* vehicle) {
    if (TrackedSoundSet* s = Sounds()) s->TriggerB(vehicle);
}

// Falls back on the base class when there is no population or no occupant; the qualified call
// keeps it from coming back to this override. Otherwise the population is given the exit order
// held by the occupant's machine.
void VehicleUseWiring::OrderOccupantOut(OccupantControl* occupant, int32_t kind, int32_t side) {
    auto* population = PedPopulation::Live();
    if (!population || !occupant) {
        VehicleUsePorts::OrderOccupantOut(occupant, kind, side);
        return;
    }
    population->DriverLeaveVehicle(occupant->Machine()->GetExitOrder(), kind, side, 0, nullptr, nullptr);
}

// Stops at the first match. Without a population nobody counts as near.
bool VehicleUseWiring::IsPersonNear(const Vec4& point, float radius, Character* excluded) {
    auto* population = PedPopulation::Live();
    if (!population) return false;
    for (int32_t category = 0; category < PedPopulation::kLists; ++category) {
        Character* const* list = nullptr;
        const int32_t count = population->GetCategoryList(category, &list);
        for (int32_t i = 0; i < count; ++i) {
            Character* c = list[i];
            if (!c || c == excluded || c->IsSeated()) continue;
            Vec4 at;
            c->GetPosition(&at);
            const float dx = at.x - point.x, dy = at.y - point.y, dz = at.z - point.z;
            // Compares squares to avoid a root, and tests height separately with a fixed limit
            // that does not grow with the radius. With radius 1 the horizontal limit is 2: offsets
            // of 1.0 and 0.9 give 1.81 and count, while 1.0 and 1.0 give exactly 2 and do not.
            if (2.0f * radius * radius > dx * dx + dz * dz && (dy < 0.0f ? -dy : dy) < 2.0f) return true;
        }
    }
    return false;
}

// The state machines come first, so that the search of the population below only has to deal with
// characters they did not release.
void VehicleUseWiring::OnVehicleRemoving(VehicleEntityBase* vehicle) {
    ControlStateMachineImpl::LetGoOfVehicle(vehicle);
    // No longer offered to anyone getting in.
    if (VehicleCandidateList* candidates = VehicleCandidateList::Instance()) candidates->Remove(vehicle);
    // A character of the population riding on it without a machine of its own stays behind.
    auto* population = PedPopulation::Live();
    if (!population) return;
    // Goes through every list without stopping early, since several characters can be linked to
    // the same vehicle.
    for (int32_t category = 0; category < PedPopulation::kLists; ++category) {
        Character* const* list = nullptr;
        const int32_t count = population->GetCategoryList(category, &list);
        for (int32_t i = 0; i < count; ++i) {
            Character* c = list[i];
            if (!c) continue;
            // The attachment and the vehicle link are tested apart, because clearing one is not
            // relied on to clear the other. Each is touched only when it names this vehicle, so
            // riders of other vehicles are unaffected.
            if (c->AttachedTo() == static_cast<AiPositionedObject*>(vehicle)) c->Detach();
            if (c->Vehicle() == vehicle) c->SetVehicle(nullptr);
        }
    }
}

// Each call receives the same object as a different base class. The object must stay alive until
// Uninstall, since these places go on calling it.
void VehicleUseWiring::Install() {
    AddVehicleRemovalListener(this);
    SetCarRiderHooks(this);
    SetDynamicsOwnerQueries(this);
    DrivingServices::Install(this);
    SetVehicleUsePorts(this);
}

void VehicleUseWiring::Uninstall() {
    RemoveVehicleRemovalListener(this);
    SetCarRiderHooks(nullptr);
    // From here on a slot is emptied only while it still holds this object, so a replacement
    // installed later stays in use.
    if (GetDynamicsOwnerQueries() == this) SetDynamicsOwnerQueries(nullptr);
    if (DrivingServices::Current() == this) DrivingServices::Install(nullptr);
    if (GetVehicleUsePorts() == this) SetVehicleUsePorts(nullptr);
}
