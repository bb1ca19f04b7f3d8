#pragma once
// LoopTrackSystem (ServiceFactory 63): the looping train. Eight virtual cars, four per
// direction, run along a closed loop of road and halt at fixed stations; a car holds a real
// vehicle of model 49 only while the proximity registry finds it near a streamed region, and
// the system then places that vehicle's body on the track every tick. The traffic manager
// creates, resets, ticks and destroys it; road data comes through TrackRoads, vehicles through
// TrackVehicles, proximity from the world's ProximityRegistry.
#include <cstdint>

#include "core/RootObject.h"
#include "core/Vec4.h"
#include "dynamics/LoopTrackCursor.h"
#include "dynamics/TrackRoads.h"
#include "vehicles/VehicleInterfaces.h"
#include "world/ProximityRegistry.h"

class DynamicsModel;
class VehicleEntityBase;

inline constexpr int32_t kLoopTrackModel = 49;

// The previous pose of a placed track vehicle and the placing itself (shared by both systems).
struct TrackPose {
    uint8_t hasPrevious = 0;
    Vec4 previousPosition{0, 0, 0, 1};
    Vec4 previousForward{0, 0, 1, 0};

    // Poses model's body midway between p and q, facing from q to p, raised by rideHeight.
    // velocity null: the linear velocity from the previous pose. r: 1 / elapsed time (0 none).
    void Place(DynamicsModel* model, const Vec4& p, const Vec4& q, float rideHeight, float r, const Vec4* velocity,
               float speed);
};

// A line: its path (one lane range), length and stops.
struct LoopTrackLine {
    static constexpr int32_t kMaxStops = 8;
    TrackRange range;
    bool hasRange = false;
    float length = 0.0f;
    float invLength = 0.0f;
    float stops[kMaxStops] = {};
    int32_t stopCount = 0;

    // Keeps only the first range appended.
    void Append(TrackRoads* roads, const TrackRange& r);
    // Inserts keeping ascending order; refused past 8.
    void AddStop(float fraction);
    // The first stop above f and its distance, else stop 0 around the loop's end.
    int32_t NextStop(float f, float* distance) const;
};

// A moving track object (loop car or path shuttle) as the proximity registry and AI code see
// it: a positioned object at its position with the identity rotation, heading 0, its speed and
// velocity, 10 for every size and range value, radius 10 in the registry.
class TrackObject : public ProximityTracked, public PositionedObject {
public:
    static constexpr float kRadius = 10.0f;

    void Position(float* x, float* z) override {
        *x = position.x;
        *z = position.z;
    }
    float ExtraRadius() override { return kRadius; }

    void GetPosition(Vec4* out) override { *out = position; }
    void GetMatrix(Mat44* out) override;
    float GetHeading() override { return 0.0f; }
    void GetDirection(Vec4* out) override { out->Set(0.0f, 0.0f, 1.0f, 0.0f); }
    float GetScalarState() override { return speed; }
    void GetVelocity(Vec4* out) override { *out = velocity; }
    float GetRange() override { return kRadius; }
    float GetRadius() override { return kRadius; }
    float GetLength() override { return kRadius; }
    float GetHeight() override { return kRadius; }
    float GetWidth() override { return kRadius; }

    float speed = 0.0f;
    Vec4 position{0, 0, 0, 1};
    Vec4 velocity{0, 0, 0, 0};
    VehicleEntityBase* vehicle = nullptr;
    DynamicsModel* model = nullptr;
    TrackPose pose;
};

class LoopTrackCar : public TrackObject {
public:
    int32_t ticks = 60;
    float time = 0.0f;
    LoopTrackLine* line = nullptr;
    float fraction = 0.0f;
    const void* lane = nullptr;
    int32_t direction = 0;
    LoopTrackCursor cursor;
    int32_t nextStop = 0;
    float dwell = 0.0f;
    float rideHeight = 0.0f;
};

class LoopTrackSystem : public RootObject, public ProximityListener {
public:
    static constexpr int32_t kCars = 8;
    static constexpr int32_t kStopCount = 7;
    static constexpr float kLine0Stops[kStopCount] = {0.0032f, 0.1438f, 0.2603f, 0.369f, 0.59f, 0.6452f, 0.951f};

    LoopTrackSystem() = default;
    // Leaves the proximity registry and hands every vehicle back.
    ~LoopTrackSystem() override;

    // Builds both lines, sets the cars up and registers them (rangeA while away, rangeB while near).
    void Init(const void* loopRoad, float rangeA, float rangeB);
    void Reset();
    void Update(float dt);

    void OnLeave(ProximityTracked* object) override;
    void OnEnter(ProximityTracked* object) override;

    LoopTrackLine lines[2];
    LoopTrackCar cars[kCars];

private:
    void SetUpCar(int32_t k);
    void UpdateCar(LoopTrackCar& car, float dt);
    void Release(LoopTrackCar& car);

    const void* road_ = nullptr;
    TrackRoads* roads_ = nullptr;
};

// Walks the loop of direction d from the road's first lane; fills line when given.
bool BuildLoopTrackLine(TrackRoads* roads, const void* loopRoad, int32_t direction, LoopTrackLine* line);
// The road exists, model 49 is loaded and both directions form a loop of one lane.
bool CanBuildLoopTrack(const void* loopRoad);
// Creates the service in its slot and initialises it; null when it cannot be made.
LoopTrackSystem* CreateLoopTrackSystem(const void* loopRoad, float rangeA, float rangeB);
void ResetLoopTrack();
void UpdateLoopTrack(float dt);
void DestroyLoopTrackSystem();

// Creates a vehicle of the model at position (heading 0) through TrackVehicles, disables its
// dynamics and freezes its body; false when refused.
bool SpawnTrackVehicle(int32_t model, const Vec4& position, VehicleEntityBase** vehicle, DynamicsModel** dynamics);
// 1 / length; 0 for a zero length or one too small to divide by (road data is untrusted).
float Reciprocal(float length);
// Unit-length a; (0, 0, 1) for a squared length of at most 0.00001.
Vec4 TrackForward(const Vec4& a);
