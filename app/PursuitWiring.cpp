/*
 * Feeds the pursuit system with what happens in the game and answers questions about its records.
 * Function tables for shots, the radar step and mission characters are filed under the pursuit
 * service's id during static initialisation, while the contact sink, the radio and the player key
 * source are connected by Install and withdrawn by Uninstall. Reports look up the system at the
 * moment of the call and, where the system wants a key, turn the character into its record key
 * first. When the slot holds no system, reports are dropped and questions get a neutral answer.
 */
#include "app/PursuitWiring.h"

#include "ai/PursuitLiveWorld.h"
#include "ai/PursuitSystem.h"
#include "app/PopulationWiring.h"
#include "audio/SoundEffectPlayer.h"
#include "core/Factory.h"
#include "dynamics/DynamicsModelBase.h"
#include "session/ImpactFaces.h"
#include "session/MissionCharacterFaces.h"
#include "session/MissionCharacterPorts.h"
#include "session/SessionFaces.h"
#include "session/WorldSession.h"
#include "vehicles/VehicleEntityBase.h"
#include "world/LevelServiceFaces.h"

namespace {
// The shooter's record key through the character behind its hittable face.
bool PursuitShooterKey(PursuitSystem* pursuit, HittableCharacter* shooter, uint32_t* key) {
    // The null test comes first so that callers may pass the result of PursuitInSlot unchecked.
    // Callers use the key only when this returns true.
    return pursuit != nullptr && pursuit->KeyOfCharacter(CharacterFromHittable(shooter), key);
}

// Accepts the service a face was called with only if it is the current system. The cast by way of
// VehicleProvider fixes which base address is compared; it must be the same route as in Current,
// or equal objects could compare unequal.
PursuitSystem* PursuitInSlot(RootObject* service) {
    PursuitSystem* live = PursuitWiring::Current();
    return live != nullptr && service == static_cast<RootObject*>(static_cast<VehicleProvider*>(live)) ? live : nullptr;
}

// The entries are positional, so their order must follow the members of PursuitShotFace. Two of
// them still report an unknown shooter, as key 0; the hit and the explosion are dropped without a
// key.
const PursuitShotFace kPursuitShotFace = {
    [](RootObject* service, HittableCharacter* shooter) {
        PursuitSystem* p = PursuitInSlot(service);
        if (p == nullptr) return;
        uint32_t key = 0;
        // An unregistered shooter still shortens the police's wait (key 0 is nobody's).
        p->OnShotFired(PursuitShooterKey(p, shooter, &key) ? key : 0u);
    },
    [](RootObject* service, HittableCharacter* shooter) {
        PursuitSystem* p = PursuitInSlot(service);
        uint32_t key = 0;
        if (PursuitShooterKey(p, shooter, &key)) p->OnShotHit(key);
    },
    [](RootObject* service, HittableCharacter* shooter, HittableCharacter* victim) {
        PursuitSystem* p = PursuitInSlot(service);
        if (p == nullptr) return;
        uint32_t key = 0;
        // The victim is reported even when the shooter has no key, so the system still learns who
        // was shot.
        p->OnCharacterShot(PursuitShooterKey(p, shooter, &key) ? key : 0u, CharacterFromHittable(victim));
    },
    [](RootObject* service, HittableCharacter* shooter) {
        PursuitSystem* p = PursuitInSlot(service);
        uint32_t key = 0;
        if (PursuitShooterKey(p, shooter, &key)) p->OnExplosion(key);
    },
};

// The session's radar step: the units' blips go to the installed radar port (the HUD's radar).
SessionServiceFace MakePursuitSessionFace() {
    // Value-initialisation leaves the members that are not set here empty, so the radar step is
    // the one entry this service supplies.
    SessionServiceFace f{};
    f.radar = [](RootObject* service, RootObject*) {
        if (PursuitSystem* p = PursuitInSlot(service)) p->AddRadarBlips();
    };
    return f;
}
const SessionServiceFace kPursuitSessionFace = MakePursuitSessionFace();

// The comma expression runs both Set calls while this constant is initialised. It has to stay
// below the two tables, because objects in one source file are initialised from top to bottom and
// the session table is built by a call.
[[maybe_unused]] const bool kPursuitWiringFaces =
    (LevelFaces<PursuitShotFace>::Set(ServiceId::PursuitSystem, &kPursuitShotFace),
     LevelFaces<SessionServiceFace>::Set(ServiceId::PursuitSystem, &kPursuitSessionFace), true);
}  // namespace

// A live system counts only while the service slot holds that same object; one that exists but is
// not in the slot is treated as absent.
PursuitSystem* PursuitWiring::Current() {
    PursuitSystem* live = PursuitSystem::Live();
    RootObject* slot = ServiceTable::Get(ServiceId::PursuitSystem);
    return live != nullptr && slot == static_cast<RootObject*>(static_cast<VehicleProvider*>(live)) ? live : nullptr;
}

void PursuitWiring::OnVehicleContact(VehicleEntityBase* vehicle, VehicleEntityBase* other, const Vec4& impact) {
    if (PursuitSystem* p = Current()) p->OnVehicleContact(vehicle, other, impact);
}

void PursuitWiring::OnWorldContact(VehicleEntityBase* vehicle, const Vec4& impact) {
    if (PursuitSystem* p = Current()) p->OnWorldContact(vehicle, impact);
}

// The slot yields a plain RootObject and the cast is unchecked, so the service under this id must
// be a SoundEffectPlayer. Without one the message is dropped.
void PursuitWiring::PlayById(int32_t message, int32_t followUp) {
    if (auto* radio = static_cast<SoundEffectPlayer*>(ServiceTable::Get(ServiceId::LevelSoundManager150)))
        radio->PlayById(message, followUp);
}

void PursuitWiring::CharacterStruck(VehicleEntityBase* vehicle, Character* character) {
    if (PursuitSystem* p = Current()) p->OnCharacterStruck(vehicle, character);
}

// The system wants the struck character's key and the car's physics body, not the two objects. The
// model starts as null and is tested after GetDynamics, so a vehicle without dynamics reports
// nothing.
void PursuitWiring::StruckByUnitCar(VehicleEntityBase* vehicle, Character* character) {
    PursuitSystem* p = Current();
    uint32_t key = 0;
    if (p == nullptr || vehicle == nullptr || !p->KeyOfCharacter(character, &key)) return;
    DynamicsModel* model = nullptr;
    vehicle->GetDynamics(&model);
    if (model != nullptr) p->OnStruckByUnitCar(key, static_cast<DynamicsModelBase*>(model)->GetPhysBody());
}

// A driver can have a key without having a record, so the record is checked before it is removed.
void PursuitWiring::DriverRemoved(Character* driver) {
    PursuitSystem* p = Current();
    uint32_t key = 0;
    if (p != nullptr && p->KeyOfCharacter(driver, &key) && p->IsRegistered(key)) p->UnregisterVehicle(key);
}

namespace {
// The player's key is its mission character's entity key, which the session keeps while the
// player's hook is attached.
bool PursuitWiringPlayerKey(uint32_t* key) {
    WorldSession* session = WorldSession::Live();
    return session != nullptr && session->GetPlayerKey(key);
}
}  // namespace

// The installed ports are read, changed in one member and written back, so the other ports keep
// their owners; the radar is carried over in the same way. Raw pointers to this object are handed
// out, so it must outlive them until Uninstall.
void PursuitWiring::Install() {
    PursuitLiveWorld::InstallPlayerKeySource(&PursuitWiringPlayerKey);
    GameplayPorts ports = GameplayPorts::Installed();
    ports.pursuit = this;
    GameplayPorts::Install(ports);
    PursuitSystem::InstallPorts(this, PursuitSystem::InstalledRadar());
    installed_ = true;
}

// Contact sink and radio are cleared only where they still point here, so a successor installed
// meanwhile keeps its place. A second call returns at once.
void PursuitWiring::Uninstall() {
    if (!installed_) return;
    PursuitLiveWorld::InstallPlayerKeySource(nullptr);
    GameplayPorts ports = GameplayPorts::Installed();
    if (ports.pursuit == this) ports.pursuit = nullptr;
    GameplayPorts::Install(ports);
    if (PursuitSystem::InstalledRadio() == this) PursuitSystem::InstallPorts(nullptr, PursuitSystem::InstalledRadar());
    installed_ = false;
}

// ---- Mission characters' levels (slot 60) ----

namespace {
// The system is written even when the result is false, so callers must go by the result and not by
// the pointer.
bool PursuitMissionKey(RootObject* service, MissionCharacterFace* character, PursuitSystem** system, uint32_t* key) {
    *system = PursuitInSlot(service);
    return *system != nullptr && character != nullptr &&
           (*system)->KeyOfCharacter(CharacterFromHittable(character->GetHittable()), key);
}

// Without a system or key the index is -1, the heat 0 and the character not pursued, while the
// setters do nothing.
const PursuitLevelFace kPursuitLevelFace = {
    [](RootObject* service, MissionCharacterFace* character) -> int32_t {
        PursuitSystem* p = nullptr;
        uint32_t key = 0;
        return PursuitMissionKey(service, character, &p, &key) ? p->IndexOf(key) : -1;
    },
    [](RootObject* service, MissionCharacterFace* character, int32_t which) -> float {
        PursuitSystem* p = nullptr;
        uint32_t key = 0;
        return PursuitMissionKey(service, character, &p, &key) ? p->GetHeat(key, which) : 0.0f;
    },
    [](RootObject* service, MissionCharacterFace* character, float value, int32_t which) {
        PursuitSystem* p = nullptr;
        uint32_t key = 0;
        if (PursuitMissionKey(service, character, &p, &key)) p->SetHeat(key, value, which);
    },
    [](RootObject* service, MissionCharacterFace* character, int32_t which) -> bool {
        PursuitSystem* p = nullptr;
        uint32_t key = 0;
        return PursuitMissionKey(service, character, &p, &key) && p->IsPursued(key, which);
    },
    [](RootObject* service, ControlStateMachine*, AiEntity* entity, float level, int32_t a, int32_t b, int32_t c,
       int32_t d) {
        // The casts keep only the low bits: b and c have to lie within 0 to 65535 and d within 0
        // to 255 to arrive unchanged.
        PursuitSystem* p = PursuitInSlot(service);
        // The caller asked IndexOf first; a second record of one key is refused anyway.
        if (p != nullptr && entity != nullptr && !p->IsRegistered(entity->GetKey()))
            p->RegisterVehicle(entity, level, static_cast<float>(a), static_cast<uint16_t>(b),
                               static_cast<uint16_t>(c), static_cast<uint8_t>(d));
    },
    [](RootObject* service, MissionCharacterFace* character) {
        PursuitSystem* p = nullptr;
        uint32_t key = 0;
        if (PursuitMissionKey(service, character, &p, &key)) p->UnregisterVehicle(key);
    },
};

[[maybe_unused]] const bool kPursuitLevelFaceSet =
    (LevelFaces<PursuitLevelFace>::Set(ServiceId::PursuitSystem, &kPursuitLevelFace), true);
}  // namespace
