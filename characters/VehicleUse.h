#pragma once
// The behaviours the control states run to get a character into, out of and onto vehicles:
// EnterVehicleBehaviour (ObjectFactory 314) walks to the door and hands over to the vehicle
// kind's entry action; ExitVehicleBehaviour (315) runs the ExitVehicleAction (309) or finishes
// on the spot; BoardBoatBehaviour (316) runs the BoardBoatAction (310). Each is created, begun,
// updated and destroyed by its control state. Main thread.
#include <cstdint>

#include "core/RootObject.h"
#include "core/Vec4.h"

class Character;
class ControlStateMachineImpl;
class DynamicsModelBase;
class OccupantControl;
class VehicleEntityBase;
class VehicleEntryAction;
class ExitVehicleAction;
class BoardBoatAction;

class EnterVehicleBehaviour : public RootObject {
public:
    ~EnterVehicleBehaviour() override;
    virtual void Update();
    // No wait, walk or arrival step pending and the action has seated the character.
    virtual bool IsSeated();
    // The walk is over (true while waiting to stand up).
    virtual bool IsAtVehicle() { return walking_ == 0; }
    virtual void Begin(Character* character, VehicleEntityBase* vehicle, OccupantControl* occupant, int32_t seat);
    virtual bool IsDriverSeat();
    // The entry action has been started (no wait, walk or arrival step pending).
    bool HasStartedAction() const { return !waitingToStand_ && !walking_ && !arrived_ && action_ != nullptr; }

    // Read by tests.
    const Vec4& DoorOffset() const { return doorOffset_; }
    const Vec4& SeatPoint() const { return seatPoint_; }
    int32_t Seat() const { return seat_; }
    int32_t VehicleClass() const { return class_; }
    VehicleEntryAction* Action() const { return action_; }

private:
    void Walk();
    void StartAction();

    VehicleEntryAction* action_ = nullptr;
    Character* character_ = nullptr;
    VehicleEntityBase* vehicle_ = nullptr;
    OccupantControl* occupant_ = nullptr;
    Vec4 doorOffset_{0, 0, 0, 0};
    Vec4 seatPoint_{0, 0, 0, 0};
    Vec4 lastPosition_{0, 0, 0, 0};
    Vec4 doorSidePoint_{0, 0, 0, 0};
    int32_t seat_ = 0;
    uint8_t holstering_ = 0, arrived_ = 0, waitingToStand_ = 0, walking_ = 0;
    int32_t class_ = 0;
    int32_t form_ = 0;
};

class ExitVehicleBehaviour : public RootObject {
public:
    ~ExitVehicleBehaviour() override;
    virtual void Update();
    virtual bool IsDone() { return done_ != 0; }
    virtual bool HasLeftSeat() { return leftSeat_ != 0; }
    virtual void Begin(ControlStateMachineImpl* machine, VehicleEntityBase* vehicle, int32_t kind, int32_t side);
    // The action's current side, or the default without an action.
    virtual int32_t GetSide(int32_t fallback);
    virtual bool HasStarted();
    ExitVehicleAction* Action() const { return action_; }

private:
    ExitVehicleAction* action_ = nullptr;
    Character* character_ = nullptr;
    VehicleEntityBase* vehicle_ = nullptr;
    int32_t class_ = 0;
    int32_t kind_ = 0;
    Vec4 lastPosition_{0, 0, 0, 0};
    uint8_t done_ = 0, leftSeat_ = 0;
};

class BoardBoatBehaviour : public RootObject {
public:
    ~BoardBoatBehaviour() override;
    virtual void Update();
    // Stays true once the action reported done.
    virtual bool IsDone() { return done_ != 0; }
    virtual void Begin(Character* character, VehicleEntityBase* boat);
    virtual bool HasStarted() { return true; }
    BoardBoatAction* Action() const { return action_; }
    // The boat goes before the boarding ends: the action lets go of the character.
    void Abandon();

private:
    BoardBoatAction* action_ = nullptr;
    uint8_t done_ = 0;
};

// Vehicle queries shared by the entry and exit code.
namespace vehicleuse {
// The vehicle model table's type of the vehicle's model code (-1 without a body); 0 without a table.
int32_t TypeOf(VehicleEntityBase* vehicle);
int32_t ModelCode(VehicleEntityBase* vehicle);
// The dynamics model's state (8 for everything but a motorbike).
int32_t DynamicsState(VehicleEntityBase* vehicle);
// The vehicle's dynamics model (every model the game makes is a DynamicsModelBase), or null.
DynamicsModelBase* Dynamics(VehicleEntityBase* vehicle);
// The door's opening 0..1; missing is set when the door part is gone.
float DoorOpening(VehicleEntityBase* vehicle, int32_t doorId, uint8_t* missing);
// Seat node 10 or 11 (group 3), zero when the body lacks it.
Vec4 SeatNode(VehicleEntityBase* vehicle, int32_t key);
// A boat node (group 3, key 42 or 43); false when the body lacks it.
bool BoatNode(VehicleEntityBase* vehicle, int32_t key, Vec4* out);
// Whether a character other than the excluded one, not seated, stands within radius x sqrt 2
// horizontally and less than 2.0 above or below (the pedestrian population answers).
bool IsPersonNearPoint(const Vec4& point, float radius, Character* excluded);
// The n-th node of type 41 (rear seats); false when the body lacks it.
bool RearSeatNode(VehicleEntityBase* vehicle, int32_t n, Vec4* out);
// A door command (kind 6) to the vehicle: part, delay a, duration b, factors c and d.
void DoorCommand(VehicleEntityBase* vehicle, int32_t part, float a, float b, float c, float d);
// A command without parameters (13 or 14).
void FlagCommand(VehicleEntityBase* vehicle, int32_t kind);
// The door sounds of the vehicle (none installed: silent).
void DoorSoundA(VehicleEntityBase* vehicle);
void DoorSoundB(VehicleEntityBase* vehicle);
// The vehicle's matrix reduced to its heading (rotation about y) at its position.
void HeadingFrame(VehicleEntityBase* vehicle, float m[4][4]);
// Whether the model has no doors (43, 54, 79).
bool IsDoorless(int32_t modelCode);
// Back to the standing condition, walking off with a ground check (eAct_Walk).
void WalkOff(Character* character);
}  // namespace vehicleuse

// The layers above that the vehicle use calls: the walk to a point (the behaviour manager), the
// door sounds, and the pedestrian population's order for an occupant to get out. app/ installs
// them; without them nobody walks the character (it stays where it is until its entry is
// aborted), no sound plays and an occupant is asked directly.
class VehicleUsePorts {
public:
    virtual ~VehicleUsePorts() = default;
    virtual void AssociatePersonality(Character* character) { (void)character; }
    // The walk to the point (w: the heading); answers false when nobody walks the character.
    virtual bool SetWaypoint(Character* character, const Vec4& point) {
        (void)character, (void)point;
        return false;
    }
    virtual void RemoveCharacter(Character* character) { (void)character; }
    virtual void StopBehaviours(Character* character) { (void)character; }
    virtual void DoorSoundA(VehicleEntityBase* vehicle) { (void)vehicle; }
    virtual void DoorSoundB(VehicleEntityBase* vehicle) { (void)vehicle; }
    virtual void OrderOccupantOut(OccupantControl* occupant, int32_t kind, int32_t side);
    // The people of the pedestrian population near the point (none without a population).
    virtual bool IsPersonNear(const Vec4& point, float radius, Character* excluded) {
        (void)point, (void)radius, (void)excluded;
        return false;
    }
};
VehicleUsePorts* GetVehicleUsePorts();
// Null restores the defaults.
void SetVehicleUsePorts(VehicleUsePorts* ports);
