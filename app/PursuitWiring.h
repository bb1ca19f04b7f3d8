#pragma once
// The pursuit system's connections in the running game: vehicle and world contacts from the
// physics contact dispatch (GameplayPorts::pursuit), shots and explosions from the impact
// resolver (its face for slot 60), struck pedestrians from the characters, removals from
// traffic, and the police radio on the level's SoundEffectPlayer (slot 150). Each call reads
// the system in slot 60 when made; without one nothing happens. Installed by the bootstrap.
#include <cstdint>

#include "ai/PoliceRadio.h"
#include "world/GameplayPorts.h"

class Character;
class PursuitSystem;
class VehicleEntityBase;

class PursuitWiring : public PursuitContactSink, public PoliceRadioPort {
public:
    void OnVehicleContact(VehicleEntityBase* vehicle, VehicleEntityBase* other, const Vec4& impact) override;
    void OnWorldContact(VehicleEntityBase* vehicle, const Vec4& impact) override;
    void PlayById(int32_t message, int32_t followUp) override;

    void Install();
    void Uninstall();

    // The system in slot 60, or null.
    static PursuitSystem* Current();
    // The reports of the characters and traffic (the wiring of those layers forwards them).
    static void CharacterStruck(VehicleEntityBase* vehicle, Character* character);
    static void StruckByUnitCar(VehicleEntityBase* vehicle, Character* character);
    static void DriverRemoved(Character* driver);

private:
    bool installed_ = false;
};
