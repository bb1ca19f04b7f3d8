#pragma once
// Mission vehicle actors for a level's own mission: the "EMOB" stream of placed vehicles written
// from the documented layouts as raw bytes (each with a car configuration record that places the
// car), the actors read back from the level's actor table once the mission runs, and the player
// seated in a car with a control state machine for his control context, as the game's player
// has (the nodes' player queries read the context as that machine).
#include <cstdint>
#include <vector>

#include "cameras/PlayerControlHook.h"
#include "session/kit/CharacterKit.h"
#include "vehicles/PlayerDrivingController.h"
#include "vehicles/VehicleEntityBase.h"

class CarDynamics;
class TempFolder;
class MissionEntityTemplate;
class MissionVehicleBase;

namespace testkit {

// A mission vehicle placed at (x, y, z), facing `heading` (radians about +y, pi/2 along +x).
struct LevelMissionVehicle {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float heading = 0.0f;
    int32_t model = 0;
};

// A mission character placed riding in the mission vehicle of "EMOB" entry `vehicle` (an
// earlier one), in the seat at `seat` (the car's frame).
struct LevelMissionRider {
    uint32_t model = 0;
    uint32_t vehicle = 0;
    float seat[3] = {0.4f, 0.5f, 0.2f};
};

// The car's configuration container: a 12-byte head (bytes 4-5 the car state's offset, 6-7 the
// end), then the car state record (28-byte header, 36-byte pose) at rest.
std::vector<uint8_t> LevelMissionCarRecord(const LevelMissionVehicle& vehicle);
// The rider's character state record in its attached form (20 bytes: flags 1, condition 1,
// category 12, the seat offset, drive mode 0).
std::vector<uint8_t> LevelMissionRiderRecord(const LevelMissionRider& rider);
// The "EMOB" stream: the count, then per vehicle type 1, its record (header size | alignment 4
// << 24, the configuration) and the words x, y, z, model; then per rider type 2, its record and
// the words x, y, z (its vehicle's place), model, vehicle entry.
std::vector<uint8_t> LevelMissionObjects(const std::vector<LevelMissionVehicle>& vehicles,
                                         const std::vector<LevelMissionRider>& riders = {});

// MiniCity's vehicle package and vehicle sounds written again with `model` as one more drivable
// car (the city's car record and seats under that code, no render package): a model the
// mission can ask for beyond the city's own.
void WriteLevelMissionModel(const TempFolder& folder, int32_t model);

// The level mission's actor `index` (null outside the table or without it).
MissionEntityTemplate* LevelMissionActor(uint32_t index);
MissionVehicleBase* LevelMissionActorVehicle(uint32_t index);
// The live car of that actor, and its car dynamics (null without).
VehicleEntityBase* LevelMissionActorCar(uint32_t index);
CarDynamics* LevelMissionCarDynamics(VehicleEntityBase* car);

// The player in `car`, seated: his control context is a control state machine in the vehicle.
class LevelMissionPlayer : public PlayerControlHook, public VehicleExitHandler {
public:
    explicit LevelMissionPlayer(VehicleEntityBase* car) : car_(car) {
        machine_.state = ControlStateMachine::kInVehicle;
        machine_.vehicle = car;
    }
    bool Drive() { return driving_.Attach(car_, this, 0); }
    VehicleEntityBase* Car() const { return car_; }

    void GetPosition(Vec4* out) override { car_->GetPosition(out); }
    void GetMatrix(Mat44* out) override { car_->GetMatrix(out); }
    void GetDirection(Vec4* out) override { car_->GetDirection(out); }
    void UpdateControl() override { driving_.Update(); }
    AiPositionedObject* GetSubject() override { return nullptr; }
    CameraControlContext* GetControlContext() override { return &machine_; }
    void ReleaseControl() override {}
    void SetCameraAimProvider(CameraAimProvider*) override {}
    bool RequestExit(int32_t, int32_t) override { return true; }

private:
    VehicleEntityBase* car_;
    KitQuietMachine machine_;
    PlayerDrivingController driving_;
};

}  // namespace testkit
