#pragma once
// The control stand-ins' call log, an on-foot character and the control state machine over the
// cameras' KitControlContext (scripted state, events 0-7 sent to its listeners, the driving
// kit's exit handler as its seat interface). Kept apart from the driving kit, whose character
// stand-in shares the cameras' name.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "session/ControlStateMachine.h"
#include "vehicles/PlayerDrivingController.h"

class KitControlContext;

// Answers every exit request silently.
class KitSeatInterface : public VehicleExitHandler {
public:
    bool RequestExit(int32_t, int32_t) override { return true; }
};

struct ControlLog {
    void Add(const std::string& line) { lines.push_back(line); }
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }
    bool Has(const std::string& line) const;
    std::vector<std::string> lines;
};

// The log the stand-ins made by the factory write to (set by ControlStandIns).
ControlLog* KitControlLog();
ControlLog*& KitControlLogSlot();
class KitStateMachine;
// The last state machine the factory made, or null.
KitStateMachine*& KitLastMachine();

class KitControlledCharacter : public ControlledCharacter {
public:
    explicit KitControlledCharacter(ControlLog* log_ = nullptr) : log(log_) {}
    void GetPosition(Vec4* out) override { *out = position; }
    void GetMatrix(Mat44* out) override { *out = matrix; }
    float GetHeading() override { return heading; }
    void GetDirection(Vec4* out) override { out->Set(0.0f, 0.0f, 1.0f, 0.0f); }
    void GetLookDirection(Vec4* out) override { out->Set(0.0f, 0.0f, 1.0f, 0.0f); }
    ViewModeHolder* GetViewModes() override { return nullptr; }
    void SetAmmoValue(int32_t value, int32_t mode) override;

    ControlLog* log;
    Vec4 position{0, 0, 0, 1};
    float heading = 0.0f;
    Mat44 matrix = Mat44::Identity();
};

class KitStateMachine : public ControlStateMachine {
public:
    KitStateMachine();
    ~KitStateMachine() override;
    // CameraControlContext, over the cameras' kit context.
    bool CanExit() override;
    VehicleEntityBase* GetVehicle() override;
    void GetPosition(Vec4* out) override;
    void AddListener(ControlEventListener* listener) override;
    void RemoveListener(ControlEventListener* listener) override;
    // ControlStateMachine.
    void AttachOnFoot(ControlledCharacter* character) override;
    void AttachInVehicle(VehicleEntityBase* vehicle, ControlledCharacter* character) override;
    void Update() override { Log("machine Update"); }
    int32_t GetStateKind() override { return state; }
    AiPositionedObject* GetFollowObject() override { return follow; }
    ControlledCharacter* GetCharacter() override { return character; }
    VehicleExitHandler* GetSeatInterface() override { return &exitHandler; }
    void AbortEnter() override { Log("AbortEnter"); }
    void CancelExit() override { Log("CancelExit"); }

    // Event type to every listener (a = 0 unless given).
    void Send(int32_t type, int32_t a = 0);
    size_t ListenerCount() const;
    // Seats the machine in the vehicle (null: on foot) without an event.
    void SetVehicle(VehicleEntityBase* vehicle);
    void SetCharacter(ControlledCharacter* c);
    void Log(const std::string& line);

    std::unique_ptr<KitControlContext> camera;
    int32_t state = 0;
    ControlledCharacter* character = nullptr;
    AiPositionedObject* follow = nullptr;
    KitSeatInterface exitHandler;
    ControlLog* log = nullptr;
};

