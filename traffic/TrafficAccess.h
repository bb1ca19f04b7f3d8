#pragma once
// The traffic manager as the rest of the game reaches it: free functions that do nothing and
// answer their neutral value while no manager exists (levels without traffic, after its
// destruction), else forward to the live manager. Main thread only.
#include <cstdint>

#include "core/Vec4.h"
#include "traffic/RoadGrid.h"
#include "traffic/TrafficManagerHost.h"

class TrafficManager;
class VehicleEntityBase;
class WaypointPath;
struct RoadLane;
struct RoadSection;

// ---- Service level (world root) ----
// Creates service 58 into its slot and calls Init with the arguments; null when refused.
TrafficManager* TrafficManagerCreate(uint32_t seed, const int32_t counts[9], float band0Inner, float band0Outer,
                                     float band1Inner, float band1Outer);
// Zeroes *out and destroys the manager in the slot.
void TrafficManagerDestroy(TrafficManager** out);
bool TrafficExists();

// ---- Accessors ----
// The block is `size` bytes; records reaching past it are not replayed.
void TrafficStart(uint32_t seed, const uint8_t* recording, uint32_t size);
void TrafficSpawnNow(bool force);
int32_t TrafficReleaseAll(bool force);
bool TrafficDespawnFarthest();
uint32_t TrafficSetCategoryCount(int32_t category, uint32_t count);
uint32_t TrafficGetCategoryCount(int32_t category);
int32_t TrafficSetCategoryCounter(int32_t category, int32_t value);
int32_t TrafficGetCategoryCounter(int32_t category);
void TrafficSetRadiusBand(int32_t band, float inner, float outer);
uint32_t TrafficGetSpawnTypeCount(int32_t pointType);
// (TrafficAddVehicle is the session's, through MissionTrafficFace.)
void TrafficAddDriverVehicle(VehicleEntityBase* vehicle, const RoadLane* lane, bool direction, uint32_t seed, bool a,
                             bool b);
void TrafficAddDriverVehicleAtNearestLane(VehicleEntityBase* vehicle, uint32_t seed, bool b);
void TrafficRemoveDriverVehicle(VehicleEntityBase* vehicle);
// The vehicle is going out of the vehicle manager (whoever removes it): traffic keeps no handle
// naming it.
void TrafficForgetVehicle(VehicleEntityBase* vehicle);
// True when the driver had a record (dropped with its machine and, unless lent, its car).
bool TrafficDropDriver(TrafficDriverKey driver);
void TrafficSetVehicleTarget(VehicleEntityBase* vehicle, void* target);
void TrafficClearVehicleTargets();
void TrafficAlarmVehicles(const Vec4& point, const Vec4& direction);
uint32_t TrafficCollectVehicles(float x, float y, float z, float radiusSq, float halfHeight, VehicleEntityBase** out,
                                uint32_t capacity);
uint32_t TrafficCountManagedVehicles();
VehicleEntityBase* TrafficGetManagedVehicle(VehicleEntityBase** out, uint32_t index);
VehicleHolder* TrafficFindByKey(VehicleHolder** out, VehicleEntityBase* vehicle);
bool TrafficReleaseVehicle(VehicleEntityBase* vehicle);
bool TrafficReturnVehicle(VehicleEntityBase** vehicle);
// Without a manager: null, 999800.06, (0, 0, 0, 1), 0.5; with one but no area service:
// null, 3.4028235e38, (0, 0, 0, 1), 0.5.
const RoadSection* TrafficFindNearestSection(const Vec4& point, float* distance, Vec4* position, float* t);
const RoadLane* TrafficFindNearestLane(const Vec4& point, bool directions, bool kind1, bool kind2, float* distance,
                                       Vec4* position, float* t, int32_t* direction);
bool TrafficPickLanePoint(int32_t band, int32_t kind, RoadLanePick* out, LaggedFibRng& rng);
bool TrafficPickLanePointForced(int32_t band, int32_t kind, RoadLanePick* out, LaggedFibRng& rng);
void TrafficSetExcludedLanesA();
void TrafficSetExcludedLanesB();
int32_t TrafficClearExcludedLanes();
int32_t TrafficSetMissionSection();
int32_t TrafficClearMissionSection();
const WaypointPath* TrafficGetFixedRoute();
// The route list: the nearest lane of either direction to each point, in order (at most
// TrafficManager::kRouteLanes; points without a lane are skipped); count 0 clears it. The lanes
// taken, 0 without a traffic manager.
uint32_t TrafficSetRouteList(const Vec4* points, uint32_t count);
uint32_t TrafficRouteListCount();
const RoadLane* TrafficRouteListLane(uint32_t index);
const uint8_t* TrafficChaseData1();
const uint8_t* TrafficChaseData2();
const uint8_t* TrafficChaseData3();
TrafficPathMover* TrafficAddPathFollower(const Vec4* points, uint32_t count, const TrafficFollowerArgs& args);
void TrafficRemovePathFollower(TrafficPathMover* follower);
TrafficPathMover* TrafficAddPathVehicle(const Vec4* points, uint32_t count, const TrafficPathVehicleArgs& args);
int32_t TrafficDropPathVehicle(TrafficPathMover* vehicle);

// The path mover queries.
float PathFollowerSpeed(const TrafficPathMover* follower);
bool PathFollowerStopped(const TrafficPathMover* follower);
float PathFollowerDistance(const TrafficPathMover* follower);
bool PathFollowerBeforeEnd(const TrafficPathMover* follower);
