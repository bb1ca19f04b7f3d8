/*
 * Passes the game's traffic calls on to the live manager, which is looked up at each call, so no
 * pointer to it is stored here. Nearest-road queries and chase data come from the current road
 * network, yet they too require a manager with an area service. Lane picks go to that area service
 * along with the manager's exclusions. The route list joins both sides: the nearest-lane query
 * turns points into lanes, and the manager takes the lanes found. The mover queries at the end
 * work on the caller's pointer and ask for no manager.
 */
#include "traffic/TrafficAccess.h"

#include "core/Factory.h"
#include "traffic/RoadNet.h"
#include "traffic/TrafficAreaService.h"
#include "traffic/TrafficManager.h"

namespace {

TrafficManager* M() { return TrafficManager::Live(); }
// Categories run from 0 to kCategories - 1; the functions taking one check it here first, so the
// manager is not called with an index outside that range.
bool ValidCategory(int32_t c) { return c >= 0 && c < TrafficManager::kCategories; }
// Differs from the 3.4028235e38 given when a search finds nothing, so a caller can tell a missing
// manager from an empty result.
constexpr float kNoManagerDistance = 999800.06f;

}  // namespace

VELKOR_REGISTER_SERVICE(TrafficManager, CreateOnHeap<TrafficManager>);

TrafficManager* TrafficManagerCreate(uint32_t seed, const int32_t counts[9], float band0Inner, float band0Outer,
                                     float band1Inner, float band1Outer) {
    auto* manager = CreateService<TrafficManager>(ServiceId::TrafficManager);
    if (manager != nullptr) manager->Init(seed, counts, band0Inner, band0Outer, band1Inner, band1Outer);
    return manager;
}

void TrafficManagerDestroy(TrafficManager** out) {
    if (out != nullptr) *out = nullptr;
    // A manager held by the service slot is destroyed through the table; one outside the slot is
    // deleted directly. With neither, both pointers compare equal as null, so the second test
    // sends the call to delete, which does nothing on null. A null out skips only the zeroing; the
    // manager is still destroyed.
    if (ServiceTable::Get(ServiceId::TrafficManager) == static_cast<RootObject*>(M()) && M() != nullptr)
        ServiceTable::Destroy(ServiceId::TrafficManager);
    else
        delete M();
}

bool TrafficExists() { return M() != nullptr; }

void TrafficStart(uint32_t seed, const uint8_t* recording, uint32_t size) {
    if (M() == nullptr) return;
    // The nine counts are fixed here and add up to 36; a caller chooses only the seed and the
    // recording.
    static constexpr int32_t kStartCounts[9] = {7, 1, 4, 2, 5, 4, 4, 4, 5};
    M()->SetRecording(recording, size);
    M()->Start(seed, kStartCounts);
}

void TrafficSpawnNow(bool force) {
    if (M() != nullptr) M()->SpawnPass(force);
}

int32_t TrafficReleaseAll(bool force) {
    if (M() != nullptr) M()->ReleaseAll(force);
    return 0;
}

bool TrafficDespawnFarthest() { return M() != nullptr && M()->DespawnFarthest(); }

uint32_t TrafficSetCategoryCount(int32_t category, uint32_t count) {
    return M() != nullptr && ValidCategory(category) ? M()->SetWantedCount(category, count) : 0u;
}

uint32_t TrafficGetCategoryCount(int32_t category) {
    return M() != nullptr && ValidCategory(category) ? M()->WantedCount(category) : 0u;
}

int32_t TrafficSetCategoryCounter(int32_t category, int32_t value) {
    if (M() != nullptr && ValidCategory(category)) M()->SetCategoryCounter(category, value);
    return 0;
}

int32_t TrafficGetCategoryCounter(int32_t category) {
    return M() != nullptr && ValidCategory(category) ? M()->CategoryCounter(category) : 0;
}

void TrafficSetRadiusBand(int32_t band, float inner, float outer) {
    if (M() != nullptr) M()->SetRadiusBand(band, inner, outer);
}

uint32_t TrafficGetSpawnTypeCount(int32_t pointType) {
    if (M() == nullptr) return 0;
    // Turns the point type into its index in kSpawnType, since the manager counts by index. The
    // first match is used, and a type missing from the table answers 0.
    for (int k = 0; k < TrafficManager::kSpawnTypes; ++k)
        if (TrafficManager::kSpawnType[k] == pointType) return M()->SpawnTypeCount(k);
    return 0;
}

void TrafficAddDriverVehicle(VehicleEntityBase* vehicle, const RoadLane* lane, bool direction, uint32_t seed, bool a,
                             bool b) {
    if (M() != nullptr) M()->AddDriverVehicle(vehicle, lane, direction, seed, a, b);
}

void TrafficAddDriverVehicleAtNearestLane(VehicleEntityBase* vehicle, uint32_t seed, bool b) {
    if (M() != nullptr) M()->AddDriverVehicleAtNearestLane(vehicle, seed, b);
}

void TrafficRemoveDriverVehicle(VehicleEntityBase* vehicle) {
    if (M() != nullptr) M()->RemoveDriverVehicle(vehicle);
}

void TrafficForgetVehicle(VehicleEntityBase* vehicle) {
    if (M() != nullptr) M()->ForgetVehicle(vehicle);
}

bool TrafficDropDriver(TrafficDriverKey driver) { return M() != nullptr && M()->DropDriver(driver); }

void TrafficSetVehicleTarget(VehicleEntityBase* vehicle, void* target) {
    if (M() != nullptr) M()->SetVehicleTarget(vehicle, target);
}

void TrafficClearVehicleTargets() {
    if (M() != nullptr) M()->ClearVehicleTargets();
}

void TrafficAlarmVehicles(const Vec4& point, const Vec4& direction) {
    if (M() != nullptr) M()->AlarmVehicles(point, direction);
}

uint32_t TrafficCollectVehicles(float x, float y, float z, float radiusSq, float halfHeight, VehicleEntityBase** out,
                                uint32_t capacity) {
    return M() != nullptr && out != nullptr ? M()->CollectVehicles(x, y, z, radiusSq, halfHeight, out, capacity) : 0u;
}

uint32_t TrafficCountManagedVehicles() { return M() != nullptr ? M()->Count() : 0u; }

VehicleEntityBase* TrafficGetManagedVehicle(VehicleEntityBase** out, uint32_t index) {
    VehicleEntityBase* v = M() != nullptr ? M()->Get(index) : nullptr;
    // *out is written even when the result is null, so a caller's old pointer does not survive a
    // failed lookup.
    if (out != nullptr) *out = v;
    return v;
}

VehicleHolder* TrafficFindByKey(VehicleHolder** out, VehicleEntityBase* vehicle) {
    VehicleHolder* h = M() != nullptr ? M()->FindByKey(vehicle) : nullptr;
    if (out != nullptr) *out = h;
    return h;
}

bool TrafficReleaseVehicle(VehicleEntityBase* vehicle) { return M() != nullptr && M()->ReleaseVehicle(vehicle); }

bool TrafficReturnVehicle(VehicleEntityBase** vehicle) { return M() != nullptr && M()->ReturnVehicle(vehicle); }

const RoadSection* TrafficFindNearestSection(const Vec4& point, float* distance, Vec4* position, float* t) {
    RoadSectionHit hit{nullptr, kNoManagerDistance, Vec4(0, 0, 0, 1), 0.5f};
    if (M() != nullptr) {
        hit.distanceSq = 3.4028235e38f;
        // The whole record is put back after a failed search, so the answer is the same whatever
        // the search left in it.
        if (M()->AreaService() != nullptr && !RoadNetFindNearestSection(point, &hit))
            hit = RoadSectionHit{nullptr, 3.4028235e38f, Vec4(0, 0, 0, 1), 0.5f};
    }
    // No square root is taken: the caller receives the hit's distanceSq as it is, so a limit of 30
    // must be compared as 900.
    if (distance != nullptr) *distance = hit.distanceSq;
    if (position != nullptr) *position = hit.point;
    if (t != nullptr) *t = hit.t;
    return hit.section;
}

const RoadLane* TrafficFindNearestLane(const Vec4& point, bool directions, bool kind1, bool kind2, float* distance,
                                       Vec4* position, float* t, int32_t* direction) {
    // Follows the same cases as TrafficFindNearestSection; direction is 0 unless the search finds
    // a lane.
    RoadLaneHit hit{nullptr, kNoManagerDistance, Vec4(0, 0, 0, 1), 0.5f, 0};
    if (M() != nullptr) {
        hit.distanceSq = 3.4028235e38f;
        if (M()->AreaService() != nullptr &&
            !RoadNetFindNearestLane(point, RoadLaneLists{directions, kind1, kind2}, &hit))
            hit = RoadLaneHit{nullptr, 3.4028235e38f, Vec4(0, 0, 0, 1), 0.5f, 0};
    }
    if (distance != nullptr) *distance = hit.distanceSq;
    if (position != nullptr) *position = hit.point;
    if (t != nullptr) *t = hit.t;
    if (direction != nullptr) *direction = hit.direction;
    return hit.lane;
}

bool TrafficPickLanePoint(int32_t band, int32_t kind, RoadLanePick* out, LaggedFibRng& rng) {
    // Refused before out or rng is touched, so a false from here leaves the random sequence where
    // it was.
    if (M() == nullptr || M()->AreaService() == nullptr || out == nullptr) return false;
    const RoadPickExclusions ex{M()->ExcludedLanes(), M()->ExcludedLaneCount(), M()->MissionSection()};
    return M()->AreaService()->PickLanePoint(band, kind, out, rng, ex);
}

bool TrafficPickLanePointForced(int32_t band, int32_t kind, RoadLanePick* out, LaggedFibRng& rng) {
    if (M() == nullptr || M()->AreaService() == nullptr || out == nullptr) return false;
    // The exclusions are passed on here too: the forced pick differs in drawing from the band's
    // stretches instead of its crossings.
    const RoadPickExclusions ex{M()->ExcludedLanes(), M()->ExcludedLaneCount(), M()->MissionSection()};
    return M()->AreaService()->PickLanePointForced(band, kind, out, rng, ex);
}

void TrafficSetExcludedLanesA() {
    if (M() != nullptr) M()->SetExcludedLanesA();
}
void TrafficSetExcludedLanesB() {
    if (M() != nullptr) M()->SetExcludedLanesB();
}
int32_t TrafficClearExcludedLanes() {
    if (M() != nullptr) M()->ClearExcludedLanes();
    return 0;
}
int32_t TrafficSetMissionSection() {
    if (M() != nullptr) M()->SetMissionSection();
    return 0;
}
int32_t TrafficClearMissionSection() {
    if (M() != nullptr) M()->ClearMissionSection();
    return 0;
}

const WaypointPath* TrafficGetFixedRoute() { return M() != nullptr ? &M()->FixedRoute() : nullptr; }

uint32_t TrafficSetRouteList(const Vec4* points, uint32_t count) {
    if (M() == nullptr) return 0;
    const RoadLane* lanes[TrafficManager::kRouteLanes] = {};
    uint32_t found = 0;
    // Stops at kRouteLanes lanes found, not at that many points. With three points of which the
    // second has no lane, lanes[0] and lanes[1] hold the first and third and found is 2. Two
    // points nearest to the same lane enter it twice.
    for (uint32_t i = 0; points != nullptr && i < count && found < TrafficManager::kRouteLanes; ++i)
        if (const RoadLane* lane = TrafficFindNearestLane(points[i], true, false, false, nullptr, nullptr, nullptr, nullptr))
            lanes[found++] = lane;
    // Called even when found is 0, so null points or a missing area service clear the list just as
    // a count of 0 does.
    return M()->SetRouteLanes(lanes, found);
}

uint32_t TrafficRouteListCount() { return M() != nullptr ? M()->RouteLaneCount() : 0; }

const RoadLane* TrafficRouteListLane(uint32_t index) { return M() != nullptr ? M()->RouteLane(index) : nullptr; }

// The second and third chase blocks are handed out the other way round.
const uint8_t* TrafficChaseData1() { return M() != nullptr && M()->AreaService() ? RoadNetChaseData(1) : nullptr; }
// Asks for k 3, which RoadNetChaseData turns into index 2 of the network's chase data;
// TrafficChaseData3 asks for k 2 and gets index 1.
const uint8_t* TrafficChaseData2() { return M() != nullptr && M()->AreaService() ? RoadNetChaseData(3) : nullptr; }
const uint8_t* TrafficChaseData3() { return M() != nullptr && M()->AreaService() ? RoadNetChaseData(2) : nullptr; }

TrafficPathMover* TrafficAddPathFollower(const Vec4* points, uint32_t count, const TrafficFollowerArgs& args) {
    return M() != nullptr && points != nullptr ? M()->AddPathFollower(points, count, args) : nullptr;
}

void TrafficRemovePathFollower(TrafficPathMover* follower) {
    if (M() != nullptr) M()->RemovePathFollower(follower);
}

TrafficPathMover* TrafficAddPathVehicle(const Vec4* points, uint32_t count, const TrafficPathVehicleArgs& args) {
    return M() != nullptr && points != nullptr ? M()->AddPathVehicle(points, count, args) : nullptr;
}

int32_t TrafficDropPathVehicle(TrafficPathMover* vehicle) {
    if (M() != nullptr) M()->RemovePathVehicle(vehicle);
    return 0;
}

float PathFollowerSpeed(const TrafficPathMover* f) { return f != nullptr ? f->Speed() : 0.0f; }
// Both tests are needed: a mover that waits on its way has not arrived, and one that has arrived
// may still be rolling at 0.5 or more. Null is neither stopped nor before its end, so the two
// answers are not opposites.
bool PathFollowerStopped(const TrafficPathMover* f) { return f != nullptr && f->Arrived() && f->VehicleSpeed() < 0.5f; }
float PathFollowerDistance(const TrafficPathMover* f) { return f != nullptr ? f->Distance() : 0.0f; }
bool PathFollowerBeforeEnd(const TrafficPathMover* f) { return f != nullptr && f->Parameter() < 1.0f; }
