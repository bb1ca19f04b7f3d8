#pragma once
// Traffic test kit: the traffic junction (the road kit's junction with a four-lane east arm,
// turning successors at the arm ends and a kerb lane list), a scripted car (pose, speed, sizes,
// model, wheels, sub-step phase) that logs what traffic sends it, its dynamics model on an
// optional KitWorld body, scripted colliders, and a scripted world source (model bodies, focus,
// region motion).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dynamics/DynamicsModelBase.h"
#include "dynamics/VehicleBody.h"
#include "session/kit/ColliderKit.h"
#include "traffic/TrafficWorldSource.h"
#include "traffic/kit/RoadNetWriter.h"
#include "vehicles/CoreVehicle.h"

class CameraScene;
class TrafficDriverPool;

// JunctionWriter plus: lanes 8 (forward, lateral -6) and 9 (backward, lateral +6) on the east
// arm's section 0, so that arm has four direction lanes; lane 10, a kerb lane (kind 1, lateral
// -9) of section 0; every outbound lane 2a turns at its far end into inbound lane 2a + 1
// (driven backwards). Connections run tangent to the lanes they join: the right turns are
// quarter circles of radius 8, the left ones of radius 12. With giveWayTurns the turns are in
// the give-way class, whose speed is the one at which a car makes such a turn.
RoadNetWriter TrafficJunctionWriter(bool giveWayTurns = false);
std::vector<uint8_t> WriteTrafficJunction();

// A one-way road along +x with two lanes 3.5 apart: section 0 (x 0 to 200) holds lanes 0
// (z -2) and 1 (z -5.5) and ends at signal 0 (phase 0 ours, phase 1 a crossing nobody drives,
// which goes first); straight connections 0 and 1 carry each lane on into lanes 2 (z -2) and 3
// (z -5.5) of section 1 (x 215 to 1400).
std::vector<uint8_t> WriteSignalledTwoLaneRoad();

// A vehicle body of a model code and dynamics type with the first `wheels` wheels.
class KitTrafficBody : public VehicleBody {
public:
    KitTrafficBody(int32_t code, int32_t dynamicsType = 283, int32_t wheels = 4) : code_(code), type_(dynamicsType), wheels_(wheels) {}
    int32_t ModelCode() override { return code_; }
    int32_t ModelId() override { return code_; }
    int32_t DynamicsType() override { return type_; }
    float RideHeight() override { return 0.5f; }
    float BoundingRadius() override { return 2.5f; }
    bool HasWheel(int32_t wheel) override { return wheel >= 0 && wheel < wheels_; }

private:
    int32_t code_, type_, wheels_;
};

// The scripted model: sub-step phase and share, rider mode, and the wheel data it was sent.
class KitTrafficDynamics : public DynamicsModelBase {
public:
    ~KitTrafficDynamics() override { body_ = nullptr; }
    bool IsHandbrakeOn() override { return false; }
    float GetSubStepFraction() override { return phase; }
    float GetTickShare() override { return share; }
    int32_t GetRiderMode() override { return riderMode; }
    void SetWheelInputs(const float* heights, const Vec4* normals, const int32_t* flags) override;
    void SetBody(PhysBody* body) { body_ = body; }
    // Steps the sub-step clock by one world tick of dt seconds as a car's 25 Hz dynamics does,
    // so that one tick in about 4.8 is a sub-step tick; tests that set the phase leave it alone.
    void StepClock(float dt);

    float phase = 0.9f;  // 0.9 + 0.20833334 > 1: every tick is a sub-step tick
    float subStepTime = 0.0f;  // seconds into the current 0.04 s sub-step, read by StepClock
    float share = 0.20833334f;
    int32_t riderMode = 3;
    int wheelSends = 0;
    float heights[6] = {};
    Vec4 normals[6] = {};
    int32_t flags[6] = {};
};

// A vehicle whose pose and motion the test scripts; it logs its drive controls and channels.
class KitTrafficCar : public CoreVehicle {
public:
    // A car of the body at the position facing the heading; with a scene, a unit box body.
    KitTrafficCar(VehicleBody* model, const Vec4& position, float heading, CameraScene* scene = nullptr);
    ~KitTrafficCar() override;

    void GetPosition(Vec4* out) override { *out = position; }
    void GetMatrix(Mat44* out) override;
    float GetHeading() override { return heading; }
    float GetScalarState() override { return speed; }
    void GetVelocity(Vec4* out) override;
    float GetRadius() override { return radius; }
    float GetWidth() override { return width; }
    float GetLength() override { return length; }
    float GetHeight() override { return height; }
    void GetWheelPoint(Vec4* out, int32_t wheel) override;
    void SetDriveControls(const DriveControls& controls) override;
    void SetControl(int32_t channel, int32_t value, int32_t forced) override;
    void SetOwnerKind(int32_t kind) override { ownerKind = kind; }
    void SetRecycleFlag(int32_t value) override { recycle = value; }
    void SetStatusSuppressed(uint8_t value) override { setting = value; }

    // Moves along the heading by speed for dt seconds.
    void Drive(float dt);
    // Puts the car at the position facing the heading.
    void Place(const Vec4& p, float h);

    // Written by Drive and Place, or directly: a pose written here is seen at the next GetMatrix.
    Vec4 position;
    float heading;
    float speed = 0.0f;
    float radius = 2.5f, width = 2.0f, length = 5.0f, height = 1.5f;
    KitTrafficDynamics model;
    std::vector<DriveControls> drives;
    std::map<int32_t, int32_t> channels;  // last value per channel
    std::string channelLog;               // "70=1;12=1;..."
    int32_t ownerKind = 0, recycle = 0;
    uint8_t setting = 0;

private:
    // Like a vehicle's body, the car keeps its matrix; it is built again when the pose changed.
    void BuildMatrix();
    bool HoldsPose() const;

    Mat44 matrix_;
    Vec4 matrixPosition_;
    float matrixHeading_ = 0.0f;
};

// A collider the test places: the session kit's collider with a heading and a box.
class KitTrafficCollider : public KitCollider {
public:
    KitTrafficCollider(const Vec4& p, float h, float speed = 0.0f);
    float GetHeading() override { return heading; }
    float GetLength() override { return length; }
    float GetWidth() override { return width; }

    float heading;
    float length = 5.0f, width = 2.0f;
};

// Model bodies by code, a focus and a region motion; installed for its lifetime.
class KitTrafficWorld : public TrafficWorldSource {
public:
    KitTrafficWorld();
    ~KitTrafficWorld() override;
    VehicleBody* GetBody(int32_t model) override;
    bool GetFocus(float* x, float* z, float* radius) override;
    void RegionMotion(float* speed, float* dx, float* dz) override;
    // A body of the code and dynamics type, kept by the world.
    KitTrafficBody* Add(int32_t code, int32_t dynamicsType = 283, int32_t wheels = 4);

    std::vector<std::unique_ptr<KitTrafficBody>> bodies;
    bool hasFocus = false;
    float focusX = 0.0f, focusZ = 0.0f, focusRadius = 0.0f;
    float regionSpeed = 0.0f, regionDx = 0.0f, regionDz = 0.0f;
};

// What a 60 s drive on the traffic junction shows: the east car (signal phase 0, green first)
// and the north car (phase 1, red for the first 20 s) observed every 1/120 s tick.
struct KitJunctionWatch {
    // The pool's route distances (outside lane changes and the arms' far ends, whose turns are
    // U-turns no car makes on its lane), then the cars' positions in the junction box (both
    // relative to the centre).
    void Observe(int tick, const TrafficDriverPool& pool, const Vec4& east, const Vec4& north, float northSpeed);
    // FNV-1a of the value's bits into hash.
    void Hash(float v);
    // Empty when the east car crossed on its green, the north car stood still 10-25 short of
    // the centre when its red ended and crossed on its green, and both kept within 4 of their
    // routes; else what failed.
    std::string Faults() const;

    // The crossing's centre (x, 0) and how far out along x and z routes are still watched.
    float centreX = 0.0f;
    float reachX = 150.0f, reachZ = 150.0f;
    uint64_t hash = 1469598103934665603ull;
    float worstRouteDistanceSq = 0.0f;
    float worstAt = 0.0f;
    int worstDriver = -1;
    float northAtRed = 0.0f;  // z of the north car when its red ends; -1: it ran the red
    float northSpeedAtRed = 99.0f;
    bool eastCrossedOnGreen = false;
    bool northCrossedOnGreen = false;
};
