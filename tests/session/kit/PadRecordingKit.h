#pragma once
// Stand-ins for what a pad recording asks above the session: the driven character's control
// context (state, vehicle, exit handler, listeners; Enter and Leave tell them as the characters
// layer will), the mission character with its group link, the "pVehicle" actor and the ports
// (traffic restart, stream focus), all writing to one log; and a driven vehicle of the vehicle
// kit (a KitModel body of the car's or the motorbike's dynamics type, a KitDynamics model).
#include <memory>
#include <string>
#include <vector>

#include "session/PadRecording.h"
#include "world/WaterSurface.h"
#include "vehicles/kit/DrivingKit.h"
#include "vehicles/kit/VehicleKit.h"

namespace testkit {

class KitDrivenContext : public DrivenControlContext {
public:
    explicit KitDrivenContext(std::vector<std::string>* log) : log_(log) {}
    bool CanExit() override { return state == kSeated; }
    VehicleEntityBase* GetVehicle() override { return vehicle; }
    FollowedCharacter* GetCharacter() override { return nullptr; }
    void GetPosition(Vec4* out) override { *out = Vec4(0, 0, 0, 1); }
    void AddListener(ControlEventListener* listener) override;
    void RemoveListener(ControlEventListener* listener) override;
    int32_t GetStateKind() override { return state; }
    VehicleExitHandler* GetExitHandler() override { return &exit; }

    // Seated in the vehicle, then event 4 to the listeners.
    void Enter(VehicleEntityBase* seat);
    // Event 2 to the listeners, then on foot.
    void Leave();
    void Tell(int32_t event, int32_t argument);

    int32_t state = 0;
    VehicleEntityBase* vehicle = nullptr;
    KitExitHandler exit;
    std::vector<ControlEventListener*> listeners;

private:
    std::vector<std::string>* log_;
};

class KitGroupLink : public PadGroupRefresh {
public:
    explicit KitGroupLink(std::vector<std::string>* log) : log_(log) {}
    void Refresh() override { log_->push_back("group.Refresh"); }

private:
    std::vector<std::string>* log_;
};

class KitPadCharacter : public PadRecordingCharacter {
public:
    explicit KitPadCharacter(std::vector<std::string>* log) : context(log), group(log) {}
    DrivenControlContext* GetControlContext() override { return &context; }
    PadGroupRefresh* GetGroupLink() override { return hasGroup ? &group : nullptr; }
    KitDrivenContext context;
    KitGroupLink group;
    bool hasGroup = true;
};

class KitPadVehicleActor : public PadRecordingVehicle {
public:
    explicit KitPadVehicleActor(std::vector<std::string>* log) : log_(log) {}
    void UseConfiguration() override { log_->push_back("vehicle.UseConfiguration"); }

private:
    std::vector<std::string>* log_;
};

// Installed while it lives. Logs "traffic.Start <seed> <first word of the record>" and
// "focus.SetSecondTarget <set|none>".
class KitPadPorts : public PadRecordingPorts {
public:
    explicit KitPadPorts(std::vector<std::string>* log) : log_(log) { Install(this); }
    ~KitPadPorts() override { Install(nullptr); }
    void TrafficStart(int32_t seed, const uint8_t* record, uint32_t size) override;
    void SetSecondTarget(CameraControlContext* target) override;
    CameraControlContext* secondTarget = nullptr;

private:
    std::vector<std::string>* log_;
};

// The water surface (slot WorldChunkHandler84) logging "water.SetWaveTime <t>".
class KitWaveClock : public WaterSurface {
public:
    explicit KitWaveClock(std::vector<std::string>* log) : log_(log) {}
    void SetWaveTime(float t) override { log_->push_back("water.SetWaveTime " + std::to_string(static_cast<int>(t))); }

private:
    std::vector<std::string>* log_;
};

// A scripted model whose snapshots are size bytes; it keeps every snapshot it is given.
class KitPadDynamics : public KitDynamics {
public:
    struct Snapshots : DynamicsSnapshot {
        int32_t GetSnapshotSize() override { return size; }
        void WriteSnapshot(void*) override {}
        void ReadSnapshot(const void* in) override;
        int32_t size = 88;
        std::vector<std::vector<uint8_t>> read;
    } snapshots;
    DynamicsSnapshot* GetSnapshotInterface() override { return &snapshots; }
};

// A vehicle of the kit with a body of that dynamics type (283 car, 277 motorbike) and a
// scripted model; it records the drive controls it is sent.
struct KitPadVehicle {
    explicit KitPadVehicle(int32_t dynamicsType = 283);
    KitDrivenVehicle vehicle;
    std::unique_ptr<KitModel> model;
    KitPadDynamics dynamics;
};

}  // namespace testkit
