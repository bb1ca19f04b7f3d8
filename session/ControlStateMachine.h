#pragma once
// The control state machine of a player or mission character (ObjectFactory 258) as the
// session's control code drives it: set up for a character on foot or for a seat in a vehicle,
// it moves the character between on foot, entering, driving, passenger, exiting and boarding a
// boat and tells its listeners of every step. The characters layer implements it; the cameras
// see it as their CameraControlContext.
#include <cstdint>

#include "cameras/CameraSubjects.h"
#include "core/RootObject.h"

class AiEntity;
class VehicleEntityBase;
class VehicleExitHandler;

// The on-foot character as control code reaches it.
class ControlledCharacter : public FollowedCharacter {
public:
    // The ammunition setting a control hook forwards (mode 0).
    virtual void SetAmmoValue(int32_t value, int32_t mode) = 0;
};

class ControlStateMachine : public RootObject, public CameraControlContext {
public:
    // GetStateKind: 5 and 6 are two further states.
    static constexpr int32_t kOnFoot = 1;
    static constexpr int32_t kInVehicle = 4;
    // Listener events (OnControlEvent's type).
    enum Event : int32_t {
        kEnterBegun = 0,
        kReachedVehicle = 1,
        kExitBegun = 2,
        kLeftSeat = 3,
        kSeated = 4,
        kBackOnFoot = 5,
        kBoardBoatBegun = 6,
        kBoardBoatEnded = 7,
    };

    // Set up for the character alone / for a seat in the vehicle and the character.
    virtual void AttachOnFoot(ControlledCharacter* character) = 0;
    virtual void AttachInVehicle(VehicleEntityBase* vehicle, ControlledCharacter* character) = 0;
    // Once per tick.
    virtual void Update() = 0;
    virtual int32_t GetStateKind() = 0;
    // The vehicle's positioned object while driving, else the character's.
    virtual AiPositionedObject* GetFollowObject() = 0;
    ControlledCharacter* GetCharacter() override = 0;
    // The machine's seat interface: who the driving controller tells that the player wants out.
    virtual VehicleExitHandler* GetSeatInterface() = 0;
    // Requests from the idle foot channels (abandon entering) and the idle vehicle channels
    // (abandon leaving).
    virtual void AbortEnter() = 0;
    virtual void CancelExit() = 0;
    // Out of the vehicle at once (the exit value is the side); exits allowed or refused.
    virtual void ForceExit(int32_t value) { (void)value; }
    virtual void SetExitAllowed(uint8_t flag) { (void)flag; }
};

// A mission character as control code sees it: its state machine and its on-foot character.
class ControlSubject {
public:
    virtual ~ControlSubject() = default;
    virtual ControlStateMachine* GetControlContext() = 0;
    virtual ControlledCharacter* GetCharacter() = 0;
    // The entity the pursuit system and the AI know the subject by, or null.
    virtual AiEntity* GetAiEntity() { return nullptr; }
};
