#pragma once
// The characters' vehicle use as the running game connects it: riders of disabled cars and of
// crashing or sinking bikes are ordered out through their control state machines, the player's
// boat driving gets a CharacterWeaponControl and the seated character as its weapon occupant,
// walks to doors go through the behaviour manager and door sounds through the vehicles' tracked
// sounds (slot 142), occupants are ordered out and people found at exits through the pedestrian
// population. A vehicle the manager removes is let go first by every control state machine
// that holds it. Installed by GameBootstrap for the run.
#include "characters/VehicleUse.h"
#include "dynamics/BikeServices.h"
#include "dynamics/CarDynamics.h"
#include "vehicles/PlayerDrivingController.h"
#include "vehicles/VehicleManager.h"

class VehicleUseWiring : public CarRiderHooks,
                         public DynamicsOwnerQueries,
                         public DrivingServices,
                         public VehicleUsePorts,
                         public VehicleRemovalListener {
public:
    // VehicleRemovalListener: entries aborted, characters in it put on foot where they are;
    // population characters attached to it without a machine are detached where they are; the
    // vehicle leaves the candidates offered for entry.
    void OnVehicleRemoving(VehicleEntityBase* vehicle) override;
    // CarRiderHooks: a dead rider passes; event 5 (the car sank) orders a live one out (kind 0).
    bool RiderPassesCheck(void* rider) override;
    void SendRiderEvent(void* rider, int32_t event, int32_t argument) override;
    void NotifyAllB(CoreVehicle** ownerRef) override;
    // DynamicsOwnerQueries: the controller's rider events; a sunk bike needs nothing more; the
    // collision mode is the vehicle's owner kind.
    RiderEvents* GetRider(CoreVehicle* vehicle) override;
    void OnSunk(CoreVehicle*) override {}
    int32_t GetCollisionMode(CoreVehicle* vehicle) override;
    // DrivingServices: the boat's weapon control and occupant.
    VehicleWeaponControl* CreateWeaponControl() override;
    void DestroyWeaponControl(VehicleWeaponControl* control) override;
    VehicleWeaponOccupant* WeaponOccupantOf(void* controller) override;
    // VehicleUsePorts.
    void AssociatePersonality(Character* character) override;
    bool SetWaypoint(Character* character, const Vec4& point) override;
    void RemoveCharacter(Character* character) override;
    void StopBehaviours(Character* character) override;
    void DoorSoundA(VehicleEntityBase* vehicle) override;
    void DoorSoundB(VehicleEntityBase* vehicle) override;
    // Through the pedestrian population (its tracked characters then walk off); directly without
    // one.
    void OrderOccupantOut(OccupantControl* occupant, int32_t kind, int32_t side) override;
    // A character of the population's 13 lists, not the excluded one and not seated, within
    // radius x sqrt 2 horizontally and less than 2.0 above or below.
    bool IsPersonNear(const Vec4& point, float radius, Character* excluded) override;

    void Install();
    // Removes each part where it is still the installed one.
    void Uninstall();
};
