#pragma once
// The six control states of a ControlStateMachineImpl, built in place in its slot: on foot,
// entering (EnterVehicleBehaviour), driving (CharacterDriveControl, the machine the vehicle's
// controller), passenger (the machine among the vehicle's occupants), exiting
// (ExitVehicleBehaviour) and boarding a boat (BoardBoatBehaviour). A state that cannot do its
// job asks for the next transition instead. Main thread.
#include <cstdint>

#include "characters/ControlStateMachine.h"

class CharacterDriveControl;
class EnterVehicleBehaviour;
class ExitVehicleBehaviour;
class BoardBoatBehaviour;

class OnFootState : public ControlState {
public:
    explicit OnFootState(Character* character) : character_(character) {}
    int32_t GetKind() override { return 1; }
    bool CanExit() override { return false; }
    AiPositionedObject* GetFollowObject() override;

private:
    Character* character_;
};

class EnterVehicleState : public ControlState {
public:
    EnterVehicleState(ControlStateMachineImpl* machine, OccupantControl* occupant, int32_t seat);
    ~EnterVehicleState() override;
    void Update() override;
    // 0 until at the vehicle, then 2 with an occupant to pull out, 3 without.
    int32_t GetKind() override;
    bool CanExit() override { return false; }
    AiPositionedObject* GetFollowObject() override;
    // Back on foot: the walk stops and the behaviour goes.
    void Abort();
    // The getting-in animations have begun (the walk and the holster wait are over).
    bool HasStartedAction() const;
    EnterVehicleBehaviour* Behaviour() const { return behaviour_; }

private:
    EnterVehicleBehaviour* behaviour_ = nullptr;
    ControlStateMachineImpl* machine_;
    OccupantControl* occupant_;
    int32_t seat_;
    uint8_t reached_ = 0;
};

class DriveState : public ControlState {
public:
    explicit DriveState(ControlStateMachineImpl* machine);
    ~DriveState() override;
    void Update() override;
    int32_t GetKind() override { return 4; }
    bool CanExit() override { return true; }
    AiPositionedObject* GetFollowObject() override;
    CharacterDriveControl* DriveControl() const { return control_; }

private:
    ControlStateMachineImpl* machine_;
    CharacterDriveControl* control_ = nullptr;
    uint8_t alreadyControlled_ = 0;
};

class PassengerState : public ControlState {
public:
    explicit PassengerState(ControlStateMachineImpl* machine);
    ~PassengerState() override;
    int32_t GetKind() override { return 5; }
    bool CanExit() override { return true; }
    AiPositionedObject* GetFollowObject() override;

private:
    ControlStateMachineImpl* machine_;
};

class ExitVehicleState : public ControlState {
public:
    // Exit mode by kind: 7 gives 3, 5 gives 1, 1 gives 2, others 0.
    static int32_t ExitModeOf(int32_t kind);

    ExitVehicleState(ControlStateMachineImpl* machine, int32_t kind, int32_t side);
    ~ExitVehicleState() override;
    void Update() override;
    int32_t GetKind() override { return 6; }
    bool CanExit() override { return leftSeat_ == 0; }
    AiPositionedObject* GetFollowObject() override;
    // Back to driving unless pulled out or out of the seat already.
    void Cancel();
    ExitVehicleBehaviour* Behaviour() const { return behaviour_; }
    int32_t ExitMode() const { return mode_; }

private:
    void HoldInput(float throttle);

    ExitVehicleBehaviour* behaviour_ = nullptr;
    ControlStateMachineImpl* machine_;
    int32_t side_;
    int32_t mode_;
    uint8_t hold_;
    uint8_t leftSeat_ = 0;
};

class BoardBoatState : public ControlState {
public:
    explicit BoardBoatState(ControlStateMachineImpl* machine);
    ~BoardBoatState() override;
    void Update() override;
    // The boat goes: the walk stops, the character stands as on foot and the behaviour goes.
    void Abandon();
    int32_t GetKind() override { return 1; }
    bool CanExit() override { return false; }
    AiPositionedObject* GetFollowObject() override;

private:
    BoardBoatBehaviour* behaviour_ = nullptr;
    ControlStateMachineImpl* machine_;
    uint8_t started_ = 0;
};
