#pragma once
// PathTrackSystem (ServiceFactory 64): three shuttles running back and forth along open paths
// of road lanes and junction connections, halting at stations. A shuttle holds a real vehicle
// of model 86 only while near a streamed region; the system then places its body on the path
// every tick and keeps it in the collision registry. Created, reset, ticked and destroyed by
// the traffic manager; roads through TrackRoads, vehicles through TrackVehicles.
#include <cstdint>

#include "core/RootObject.h"
#include "core/Vec4.h"
#include "dynamics/LoopTrackSystem.h"
#include "dynamics/TrackRoads.h"
#include "world/ProximityRegistry.h"

class DynamicsModel;
class VehicleEntityBase;

inline constexpr int32_t kPathTrackModel = 86;

// A path of at most 52 ranges with each range's share of the total.
struct PathTrackPath {
    static constexpr int32_t kMaxRanges = 52;
    TrackRange ranges[kMaxRanges];
    float shares[kMaxRanges] = {};
    float scaledInverse[kMaxRanges] = {};  // total length / range length
    int32_t count = 0;
    float length = 0.0f;
    float invLength = 0.0f;

    // Appends (silently refused once 52 are held) and recomputes the shares.
    void Append(TrackRoads* roads, const TrackRange& range);
    // The point at path fraction f; beyond either end along that end's direction.
    Vec4 PositionAt(TrackRoads* roads, float f) const;
};

class PathTrackShuttle : public TrackObject {
public:
    static constexpr int32_t kMaxStops = 8;
    static constexpr int32_t kUnset = 0x7FFFFFF8;
    // Ride height of a model without wheels.
    static constexpr float kDefaultRideHeight = 1.53f;

    struct Stop {
        float fraction;
        int32_t kind;  // 1 terminus, 0 station
    };

    // Inserts keeping the fractions ascending; refused past 8.
    void AddStop(float fraction, int32_t kind);
    // The shuttle's vehicle while it holds one.
    VehicleEntityBase* GetVehicle() override { return vehicle; }

    int32_t ticks = 60;
    float time = 0.0f;
    PathTrackPath path;
    Stop stops[kMaxStops] = {};
    int32_t stopCount = 0;
    int32_t direction = 0;
    float fraction = 0.0f;
    int32_t nextStop = kUnset;
    float dwell = 0.0f;
    float rideHeight = kDefaultRideHeight;
    float span = 0.0f;  // the fraction covering 10 units
};

class PathTrackSystem : public RootObject, public ProximityListener {
public:
    static constexpr int32_t kShuttles = 3;
    static constexpr int32_t kStopCount = 7;
    static constexpr float kShuttle2Stops[kStopCount] = {0.005f, 0.123f, 0.2215f, 0.338f, 0.4133f, 0.4753f, 0.997f};
    static constexpr float kShuttle3Stops[kStopCount] = {0.005f, 0.123f, 0.2215f, 0.338f, 0.4133f, 0.4895f, 0.997f};

    PathTrackSystem() = default;
    ~PathTrackSystem() override;

    // Road objects A, B, C, F, G are lanes, D and E connections.
    void Init(const void* const objects[7], float rangeA, float rangeB);
    void Reset();
    void Update(float dt);

    void OnLeave(ProximityTracked* object) override;
    void OnEnter(ProximityTracked* object) override;

    PathTrackShuttle shuttles[kShuttles];

private:
    void ResetShuttle(PathTrackShuttle& s, bool backwards);
    void UpdateShuttle(PathTrackShuttle& s, float dt);
    void Release(PathTrackShuttle& s);

    TrackRoads* roads_ = nullptr;
};

// Lane L and its successors, crossing a junction through the first connection where a lane
// has no direct successor. Fails when the chain comes back to a lane already on the path.
bool BuildPath(TrackRoads* roads, const void* lane, PathTrackPath* path);
// Back from L over two junctions (reversed), then connection X and lane M onwards.
bool BuildPathVia(TrackRoads* roads, const void* lane, const void* connection, const void* next,
                  PathTrackPath* path);
// objects: lanes A, B, C, connections D, E, lanes F, G.
bool CanBuildPathTrack(const void* const objects[7]);
PathTrackSystem* CreatePathTrackSystem(const void* const objects[7], float rangeA, float rangeB);
void ResetPathTrack();
void UpdatePathTrack(float dt);
void DestroyPathTrackSystem();
