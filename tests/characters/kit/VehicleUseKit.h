#pragma once
// What the vehicle-use tests drive: a character whose operations the controllers and states call
// are logged in order (and partly scripted: death, weapon commit, the running action, root
// travel), a vehicle whose pose, speed and state are scripted and whose commands and drive inputs
// are recorded, a listener logging control events, and a channel map whose values the test sets.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "characters/Character.h"
#include "characters/ControlStateMachine.h"
#include "characters/VehicleUse.h"
#include "characters/kit/CharacterWorld.h"
#include "cameras/CameraSubjects.h"
#include "input/ActionTarget.h"
#include "dynamics/DynamicsModelBase.h"
#include "vehicles/CoreVehicle.h"

namespace charkit {

class LoggedCharacter : public Character {
public:
    std::vector<std::string> log;
    bool dead = false;
    bool needsCommit = false;
    bool actionRunning = false;
    int32_t drive = 0;
    int32_t condition = 1;
    Weapon* active = nullptr;
    int32_t carryClass = 1;
    float heading = 0.0f;
    Vec4 position{0, 0, 0, 1};
    int32_t scriptedAction = 0;
    float scriptedPhase = 0.0f;
    bool switching = false;
    // Root travel by action (end - start); zero for others.
    std::map<int32_t, Vec4> travel;

    void Note(const std::string& s) { log.push_back(s); }
    // Entries starting with the prefix.
    std::vector<std::string> With(const std::string& prefix) const;
    int Count(const std::string& entry) const;

    bool IsDead() override { return dead; }
    int32_t GetDriveMode() override { return drive; }
    void SetDriveMode(int32_t d) override;
    int32_t GetAnimCondition() override { return condition; }
    void SetAnimCondition(int32_t c) override;
    bool NeedsWeaponCommit() override { return needsCommit; }
    void GetActiveWeapon(Weapon** out) override { *out = active; }
    int32_t GetActiveWeaponCarryClass() override { return carryClass; }
    bool IsSwitchingWeapon() override { return switching; }
    void GetPosition(Vec4* out) override { *out = position; }
    float GetHeading() override { return heading; }
    Mat44* GetTransform(Mat44* out) override;

    int32_t RequestAction(const ActionRequest& r) override;
    void StopAction(int32_t a) override;
    void StartInputAnim(int32_t a, float v) override;
    void StartVehicleAnim(int32_t a, float v, float s) override;
    void SetMoveInput(const Vec4& v) override;
    bool IsActionRunning(int32_t) override { return actionRunning; }
    void SetTransformOverride(const Mat44& m) override;
    void AttachToObject(AiPositionedObject* source, const Vec4& offset) override;
    void Detach() override { Note("Detach"); }
    void SetExtraDisplacement(const Vec4&) override {}
    void GetActionRootTravel(int32_t action, Vec4* start, Vec4* end) override;
    void GetScriptedActionState(int32_t* action, float* phase, bool* backwards) override;

    void MoveStep(const Vec4& d, int32_t mode, float turn) override;
    bool Fire(uint8_t shoot, float advance) override;
    void DrawWeapon() override { Note("DrawWeapon"); }
    void HolsterWeapon() override { Note("HolsterWeapon"); }
    void SwitchWeapon() override { Note("SwitchWeapon"); }
    int32_t SelectNextWeapon() override;
    void Reload() override { Note("Reload"); }
    int32_t StartRunJump() override;
    int32_t StartSpotJump() override;
    void SetCrouch(bool on) override;
    bool IsCrouching() override { return condition == kCrouched; }
    void UpdateTargets() override { Note("UpdateTargets"); }
    void AddTurn(float) override {}
    void MountLadderAtBottom(const void*) override { Note("MountLadderAtBottom"); }
    void MountLadderAtTop(const void*) override { Note("MountLadderAtTop"); }
    void SetFilterOverride(uint8_t f) override;
    void SetDeferDamage(uint8_t f) override;
    void SetDrawOverride(uint8_t f) override;
    void ThrownFromVehicle(VehicleEntityBase*) override { Note("ThrownFromVehicle"); }
    void ThrownFromBike(VehicleEntityBase*) override { Note("ThrownFromBike"); }
    void BailOut() override { Note("BailOut"); }
    int32_t ProbeCapsule(void* probe) override;
    void ApplyDamage(float amount, const Vec4& position, HittableCharacter* object, uint8_t oneShot) override;

    // Capsule probes answer a contact while set.
    bool blocked = false;
    // Capsule probes run the character's own probe against the physics world (still logged).
    bool realProbe = false;
};

// A dynamics model whose answers the test sets.
class KitSeatDynamics : public DynamicsModelBase {
public:
    bool IsHandbrakeOn() override { return false; }
    float GetSteeringAngle() override { return steer; }
    bool IsStationary() override { return stationary; }
    bool IsReversing() override { return reversing; }
    float GetSpeed() override { return forwardSpeed; }
    int32_t GetRiderState() override { return riderState; }
    int32_t GetRiderMode() override { return riderMode; }
    bool GetRiderFrame(void* out) override;

    float steer = 0.0f;
    bool stationary = false, reversing = false;
    float forwardSpeed = 0.0f;
    int32_t riderState = 8, riderMode = 3;
    bool bike = false;
    float pose[4] = {};
    // The vehicle's own body in the physics world (none by default).
    void UseBody(PhysBody* body) { body_ = body; }
};

// A vehicle whose pose and answers the test sets; records commands and drive inputs.
class KitSeatVehicle : public CoreVehicle {
public:
    struct Command {
        int32_t kind;
        int32_t part;
        float a, b, c, d;
    };
    std::vector<Command> commands;
    std::vector<DriveControls> inputs;
    Mat44 matrix = Mat44::Identity();
    Vec4 velocity{0, 0, 0, 0};
    float speed = 0.0f;
    bool wrecked = false;
    bool stopped = false;

    void Place(const Vec4& at);
    void GetPosition(Vec4* out) override { *out = matrix.Row(3); }
    void GetMatrix(Mat44* out) override { *out = matrix; }
    float GetHeading() override { return heading; }
    float heading = 0.0f;
    void GetVelocity(Vec4* out) override { *out = velocity; }
    float GetScalarState() override { return speed; }
    bool IsWrecked() override { return wrecked; }
    bool IsStopped() override { return stopped; }
    void HandleEvent(VehicleEvent* event) override;
    void SetDriveControls(const DriveControls& c) override { inputs.push_back(c); }
    // Kinds of the commands, in order.
    std::vector<int32_t> Kinds() const;
    std::vector<Command> DoorCommands() const;
};

// Logs "event flag value".
class EventLog : public ControlEventListener {
public:
    void OnControlEvent(int32_t type, int32_t a, CameraControlContext*, int32_t b) override {
        events.push_back(std::to_string(type) + " " + std::to_string(a) + " " + std::to_string(b));
    }
    std::vector<std::string> events;
};

// A channel map whose values the test sets; active is a value above 0.
class KitChannels : public ActionTarget {
public:
    std::map<int, float> values;
    void Set(int action, float v) { values[action] = v; }
    bool IsActive(int action) override { return GetValue(action) > 0.0f; }
    bool IsPressed(int action) override { return IsActive(action); }
    float GetValue(int action) override;
    int GetPlayer() override { return 0; }
    void Poll() override {}
    void Bind(int, ObjectId) override {}
    void AddAxis(ActionRecordInterface*, int, int) override {}
    void AddAxisFromCode(int, int, int) override {}
    void AddButton(ActionRecordInterface*, int, int) override {}
    void AddButtonFromCode(uint32_t, int, int) override {}
};

// Stands in for the behaviour manager's walk to a door: a logged character asked to walk to a
// point stands there, facing the heading (w), on the same call. The kit has no behaviour manager.
class KitDoorWalk : public VehicleUsePorts {
public:
    bool SetWaypoint(Character* character, const Vec4& point) override;
    int walks = 0;
};

// Stands a character whose machine has just begun an entry at its door, facing along the car,
// as the behaviour manager's walk would leave it (for scenes where nothing can walk it there).
void PutAtDoor(ControlStateMachineImpl* machine, VehicleEntityBase* car, Character* character);

// Characters, machines and one kit vehicle (at (10, 0, 0), with its dynamics) over the
// character services; all go at tear-down.
class VehicleUseWorld : public CharacterWorld {
protected:
    void SetUp() override;
    void TearDown() override;
    // A logged character standing at the position: the player (0) or another category.
    LoggedCharacter* NewCharacter(const Vec4& at, int32_t category = 0);
    ControlStateMachineImpl* NewMachine();
    ControlStateMachineImpl* OnFoot(LoggedCharacter* c, ControlEventListener* log = nullptr);
    // Attached in the kit vehicle with the drive mode.
    ControlStateMachineImpl* Seated(LoggedCharacter* c, int32_t drive);
    // Updates until the state kind is the wanted one; the updates taken, -1 past the bound.
    static int UpdateUntil(ControlStateMachineImpl* m, int32_t kind, int bound = 200);

    // Installed for the test; fixtures with their own ports derive them from it.
    KitDoorWalk walk;
    KitSeatVehicle vehicle;
    KitSeatDynamics model;
    std::vector<LoggedCharacter*> characters;
    std::vector<std::unique_ptr<ControlStateMachineImpl>> machines;
};

}  // namespace charkit
