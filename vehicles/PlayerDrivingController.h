#pragma once
// The player's driving: PlayerDrivingController (ObjectFactory 282) takes a channel map of the
// car or motorbike scheme from the input recorder and hands it to a VehicleControlBehaviour
// (ObjectFactory 274), which every game tick turns the channel values into the vehicle's drive
// controls, handles the leave-vehicle action and, in boats, runs the occupant's weapon mode.
// The values come from the channel map only, so a replay drives with the recorded input.
// SeatExitPoint is where a character gets out.
#include <cstdint>

#include "core/Matrix.h"
#include "core/RegistrationTable.h"
#include "core/RootObject.h"
#include "core/Vec4.h"

class ActionTarget;
class VehicleEntityBase;

// Who is told that the player wants out: mode 5 at speed, else 0; flags 4 in boats. The answer
// says whether the exit was taken up (the driving control does not need it).
class VehicleExitHandler {
public:
    virtual ~VehicleExitHandler() = default;
    virtual bool RequestExit(int32_t mode, int32_t flags) = 0;
};

// An aim in the layout the character takes for an external aim.
struct VehicleAimRecord {
    Vec4 first;  // not written here
    Vec4 target;
    uint8_t valid;
};

// The character side of the boat weapon mode (the occupant).
class VehicleWeaponOccupant {
public:
    virtual ~VehicleWeaponOccupant() = default;
    virtual uint32_t GetAnimationFlags() = 0;
    virtual void SetAnimationFlags(uint32_t flags) = 0;
    // The animation node applies the flags word just set.
    virtual void ApplyAnimationFlags() = 0;
    // Null records end the external aim.
    virtual void SetExternalAim(VehicleAimRecord* aim, VehicleAimRecord* second) = 0;
    virtual void UpdateAim() = 0;
    virtual bool HasCurrentWeapon() = 0;
    virtual bool IsWeaponBusy() = 0;
    // The current weapon's state (0: ready to raise).
    virtual int32_t CurrentWeaponState() = 0;
    virtual void RaiseWeapon() = 0;
    virtual void SendAnimationEvent(int32_t event) = 0;
    virtual void RunIdle() = 0;
};

// The character's weapon control (ObjectFactory 136) as the weapon mode drives it.
class VehicleWeaponControl {
public:
    virtual ~VehicleWeaponControl() = default;
    virtual void SetCharacter(VehicleWeaponOccupant* occupant) = 0;
    // Event 48 switches or raises the weapon, 49 fires (argument = first press).
    virtual void Command(int32_t event, int32_t argument, float value) = 0;
    // Cool-down; always answers false.
    virtual bool Tick() = 0;
};

// What the driving objects take from input and the character subsystem. The default answers
// from the input recorder (ServiceTable slot 138) and the replay options; weapon controls and
// occupants come from the character subsystem when it installs them (none by default).
class DrivingServices {
public:
    virtual ~DrivingServices() = default;
    virtual ActionTarget* CreateChannelMap(int player, ObjectId scheme);
    virtual void ReleaseChannelMap(ActionTarget* map);
    virtual bool IsLookInverted();
    virtual VehicleWeaponControl* CreateWeaponControl() { return nullptr; }
    virtual void DestroyWeaponControl(VehicleWeaponControl* control) { delete control; }
    // The weapon-mode side of a controller's occupant (the pointer GetController answers).
    virtual VehicleWeaponOccupant* WeaponOccupantOf(void*) { return nullptr; }
    // The services in use (never null); null restores the default.
    static DrivingServices* Current();
    static void Install(DrivingServices* services);
};

class VehicleControlBehaviour : public RootObject {
public:
    static constexpr float kExitSpeed = 13.3f;
    static constexpr float kSteerGain = 0.45454547f;
    static constexpr int32_t kIdleRaise = 100;
    static constexpr int32_t kIdleLimit = 500;

    VehicleControlBehaviour() = default;
    // In boats: the weapon control and both weapon maps go back, the occupant's animation
    // flags and aim are restored.
    ~VehicleControlBehaviour() override;
    VehicleControlBehaviour(const VehicleControlBehaviour&) = delete;
    VehicleControlBehaviour& operator=(const VehicleControlBehaviour&) = delete;

    void Attach(VehicleEntityBase* vehicle, VehicleExitHandler* exitHandler, ActionTarget* map);
    void Update();

    // State, read by tests and the owner.
    bool IsBoat() const { return boat_ != 0; }
    bool IsMotorbike() const { return motorbike_ != 0; }
    bool WeaponModeStarted() const { return occupant_ != nullptr; }
    int32_t IdleCounter() const { return idleCounter_; }
    float AimPitch() const { return aimPitch_; }
    const VehicleAimRecord& Aim() const { return aim_; }

private:
    bool OccupantDead();
    void SendControls();
    void WeaponMode();
    bool StartWeaponMode();

    VehicleEntityBase* vehicle_ = nullptr;
    VehicleExitHandler* exitHandler_ = nullptr;
    uint8_t exitEnabled_ = 0;
    ActionTarget* map_ = nullptr;
    ActionTarget* footMap_ = nullptr;
    ActionTarget* aimMap_ = nullptr;
    VehicleWeaponControl* weaponControl_ = nullptr;
    VehicleWeaponOccupant* occupant_ = nullptr;
    uint8_t motorbike_ = 0;
    uint8_t boat_ = 0;
    uint8_t previous38_ = 0;
    uint8_t weaponRaised_ = 0;
    uint8_t released48_ = 0;
    uint8_t released32_ = 0;
    int32_t idleCounter_ = 0;
    uint32_t savedFlags_ = 0;
    float aimPitch_ = 0.0f;
    VehicleAimRecord aim_{};
    VehicleAimRecord second_{};
};

class PlayerDrivingController : public RootObject {
public:
    PlayerDrivingController() = default;
    // Destroys the behaviour, then returns the channel map.
    ~PlayerDrivingController() override;
    PlayerDrivingController(const PlayerDrivingController&) = delete;
    PlayerDrivingController& operator=(const PlayerDrivingController&) = delete;

    // Map of scheme 267 for a motorbike body, else 266; false when no map or behaviour.
    bool Attach(VehicleEntityBase* vehicle, VehicleExitHandler* exitHandler, int player);
    // Once per game tick.
    void Update();
    VehicleControlBehaviour* Behaviour() const { return behaviour_; }
    ActionTarget* Map() const { return map_; }

private:
    ActionTarget* map_ = nullptr;
    VehicleControlBehaviour* behaviour_ = nullptr;
};

// The magnitude the character's vehicle actions compare with.
inline constexpr float kVehicleControlThreshold = 0.8f;
inline float VehicleControlThreshold() { return kVehicleControlThreshold; }

// Where a character leaves the vehicle on a side (1 right, else left); false for boats unless
// bailing out. extra is 1.5 when bailing out, else 0.
bool SeatExitPoint(VehicleEntityBase* vehicle, int32_t side, Vec4* point, float* extra, bool bailOut);
