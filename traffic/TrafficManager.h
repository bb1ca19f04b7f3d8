#pragma once
// TrafficManager (ServiceFactory 58): ambient traffic around the viewer. Nine vehicle
// categories (0 moving cars with drivers, 1 kerb-parked cars, 2-8 cars parked at attractor
// points of types 3, 23, 24, 25, 26, 27, 31) are filled to their wanted counts by the spawn pass
// every 30 ticks, driven by the driver pool, watched by three 40-tick passes (drivers, armed
// characters, pursuers), removed when they leave the streaming range and lent to other systems
// through the vehicle-provider interface. It also owns the area service, the driver pool, the
// two optional track systems, the vehicles handed to traffic, scripted path movers and the
// mission lane restrictions. Everything outside reaches it through the free functions of
// traffic/TrafficAccess.h. Main thread only.
#include <cstdint>
#include <new>

#include "core/Random.h"
#include "core/Vec4.h"
#include "session/VehicleProvider.h"
#include "traffic/AiVehicleHandle.h"
#include "traffic/RoadGrid.h"
#include "traffic/TrafficManagerHost.h"
#include "traffic/TrafficModelChoice.h"
#include "traffic/WaypointPath.h"
#include "world/ProximityRegistry.h"

class RenderView;
class TrackRoads;
class TrackVehicles;
class SectorRenderSink;
class TrafficAreaService;
class TrafficDriverPool;
struct RoadLane;
struct RoadSection;

// A managed vehicle's handle as the proximity registry tracks it.
class TrafficTrackedHandle : public ProximityTracked {
public:
    explicit TrafficTrackedHandle(uint32_t seed) : handle(seed) {}
    void Position(float* x, float* z) override { handle.GetPositionXZ(x, z); }
    // The car's own size, as a character's: the registry takes it off the band radii, so a
    // larger margin would drop cars well inside the band they were spawned on.
    float ExtraRadius() override { return handle.GetVehicle() != nullptr ? handle.GetRadius() : 0.0f; }

    AiVehicleHandle handle;
    int32_t model = kTrafficNoModel;
};

// At most N handles kept in place (the registries hold their addresses), in insertion order.
template <int N>
class TrafficHandleList {
public:
    TrafficHandleList() = default;
    TrafficHandleList(const TrafficHandleList&) = delete;
    TrafficHandleList& operator=(const TrafficHandleList&) = delete;
    ~TrafficHandleList() { Clear(); }

    // Null when full.
    TrafficTrackedHandle* Add(uint32_t seed) {
        if (count_ >= N) return nullptr;
        for (int s = 0; s < N; ++s) {
            if (used_[s]) continue;
            used_[s] = true;
            order_[count_++] = s;
            return new (storage_[s]) TrafficTrackedHandle(seed);
        }
        return nullptr;
    }
    // Destroys the handle; an unknown address changes nothing.
    bool Remove(const TrafficTrackedHandle* h) {
        for (int i = 0; i < count_; ++i) {
            if (At(i) != h) continue;
            const int s = order_[i];
            for (int j = i + 1; j < count_; ++j) order_[j - 1] = order_[j];
            --count_;
            At(s, true)->~TrafficTrackedHandle();
            used_[s] = false;
            return true;
        }
        return false;
    }
    void Clear() {
        while (count_ > 0) Remove(At(count_ - 1));
    }
    int Count() const { return count_; }
    bool Full() const { return count_ >= N; }
    TrafficTrackedHandle* At(int i) const { return At(order_[i], true); }
    bool Contains(const TrafficTrackedHandle* h) const {
        for (int i = 0; i < count_; ++i)
            if (At(i) == h) return true;
        return false;
    }
    TrafficTrackedHandle* FindVehicle(const void* vehicle) const {
        for (int i = 0; i < count_; ++i)
            if (At(i)->handle.IsVehicle(vehicle)) return At(i);
        return nullptr;
    }

private:
    TrafficTrackedHandle* At(int slot, bool) const {
        return std::launder(reinterpret_cast<TrafficTrackedHandle*>(const_cast<unsigned char*>(storage_[slot])));
    }
    alignas(TrafficTrackedHandle) unsigned char storage_[N][sizeof(TrafficTrackedHandle)];
    bool used_[N] = {};
    int order_[N] = {};
    int count_ = 0;
};

// One moving car's driver.
struct TrafficDriverRecord {
    TrafficDriverKey driver = nullptr;
    uint8_t reacts = 0;
    float delay = 3.4028235e38f;
    uint8_t special = 0;
    bool operator==(const TrafficDriverRecord&) const = default;
};

// The recording block's records once checked (see TrafficStart).
struct TrafficRecording {
    const uint8_t* moving = nullptr;
    uint32_t movingCount = 0;
    const uint8_t* parked = nullptr;
    uint32_t parkedCount = 0;
};

class TrafficManager : public VehicleProvider, public ProximityListener, public ProximityClient {
public:
    static constexpr int kCategories = 9;
    static constexpr int kPerCategory = 12;
    static constexpr int kRecords = 12;
    static constexpr int kLent = 8;
    static constexpr int kPathMovers = 10;
    static constexpr int kSpawnTypes = 7;
    static constexpr int kSeenPoints = 64;
    static constexpr uint32_t kConstructSeed = 123435;
    static constexpr uint32_t kSignalPeriod = 480, kSpawnPeriod = 30, kPassPeriod = 40;
    static constexpr float kTick = 0.008333334f;
    static constexpr uint32_t kMovingRecordSize = 100, kParkedRecordSize = 68;
    static constexpr int32_t kSpawnType[kSpawnTypes] = {3, 23, 24, 25, 26, 27, 31};
    static constexpr float kAcceptance[kSpawnTypes] = {0.4f, 1.0f, 1.0f, 0.4f, 0.4f, 0.4f, 1.0f};

    TrafficManager();
    ~TrafficManager() override;
    TrafficManager(const TrafficManager&) = delete;
    TrafficManager& operator=(const TrafficManager&) = delete;

    // The live manager (made by TrafficManagerCreate, gone with TrafficManagerDestroy), or null.
    static TrafficManager* Live();

    void Init(uint32_t seed, const int32_t counts[kCategories], float band0Inner, float band0Outer, float band1Inner,
              float band1Outer);
    void Start(uint32_t seed, const int32_t counts[kCategories]);
    void Update();
    void Draw(RenderView* view, SectorRenderSink* sink);

    void SpawnPass(bool force);
    void ReleaseAll(bool force);
    bool DespawnFarthest();
    void SetRadiusBand(int band, float inner, float outer);

    // ---- Spawning (also the recording's replay) ----
    bool SpawnParkedVehicle(uint32_t seed, const Vec4& position, const Vec4& forward, const Vec4& side, const Vec4& up,
                            int32_t model, int32_t category, uint32_t word, bool asPlaced);
    bool SpawnMovingVehicle(uint32_t seed, const Vec4& position, const Vec4& forward, const Vec4& side, const Vec4& up,
                            const Vec4& velocity, int32_t model, const RoadLane* lane, bool forwardFlag,
                            uint32_t driverModel, bool reacts, float delay, uint32_t word, bool asPlaced, bool special);

    // ---- Removal and lending ----
    void RemoveManagedVehicle(TrafficTrackedHandle* handle, int category);
    void RemoveDriverRecord(TrafficDriverRecord record);
    bool AddVehicle(VehicleEntityBase* vehicle);
    bool AddDriverVehicle(VehicleEntityBase* vehicle, const RoadLane* lane, bool direction, uint32_t seed, bool a, bool b);
    void AddDriverVehicleAtNearestLane(VehicleEntityBase* vehicle, uint32_t seed, bool b);
    bool RemoveDriverVehicle(VehicleEntityBase* vehicle);
    // A vehicle another owner is removing: every handle naming it goes (driven-car entry, category
    // handle with its driver's machine and record, added handle), none asking for its removal
    // again. False when traffic held none.
    bool ForgetVehicle(VehicleEntityBase* vehicle);
    void SetVehicleTarget(VehicleEntityBase* vehicle, void* target);
    void ClearVehicleTargets();
    uint32_t CollectVehicles(float x, float y, float z, float radiusSq, float halfHeight, VehicleEntityBase** out,
                             uint32_t capacity);
    void AlarmVehicles(const Vec4& point, const Vec4& direction);
    // The record of a driver, dropped with its machine and (unless released) its car; false when none.
    bool DropDriver(TrafficDriverKey driver);

    // ---- Vehicle provider ----
    uint32_t Count() override;
    VehicleEntityBase* Get(uint32_t index) override;
    VehicleHolder* FindByKey(VehicleEntityBase* vehicle) override;
    // word: the vehicle.
    void Release(void* word) override;
    // address: a VehicleEntityBase* that is cleared when the vehicle leaves traffic.
    void Remove(void* address) override;
    bool ReleaseVehicle(VehicleEntityBase* vehicle);
    bool ReturnVehicle(VehicleEntityBase** vehicle);

    // ---- Proximity ----
    void OnLeave(ProximityTracked* object) override;
    void OnEnter(ProximityTracked* object) override { (void)object; }
    void OnRegionsChanged() override { refreshRequested_ = 1; }

    // ---- Path movers and lane restrictions ----
    TrafficPathMover* AddPathFollower(const Vec4* points, uint32_t count, const TrafficFollowerArgs& args);
    bool RemovePathFollower(const TrafficPathMover* follower);
    TrafficPathMover* AddPathVehicle(const Vec4* points, uint32_t count, const TrafficPathVehicleArgs& args);
    bool RemovePathVehicle(const TrafficPathMover* vehicle);
    // Whether the path vehicle is still one of this manager's (it goes with the manager).
    bool HoldsPathVehicle(const TrafficPathMover* vehicle) const;
    void SetExcludedLanesA();
    void SetExcludedLanesB();
    void ClearExcludedLanes() { excludedLanes_ = nullptr, excludedLaneCount_ = 0; }
    void SetMissionSection();
    void ClearMissionSection() { missionSection_ = nullptr; }
    const WaypointPath& FixedRoute() const { return fixedRoute_; }
    // A mission's route: up to kRouteLanes lanes in order (more are cut); count 0 clears it.
    static constexpr uint32_t kRouteLanes = 12;
    uint32_t SetRouteLanes(const RoadLane* const* lanes, uint32_t count);
    uint32_t RouteLaneCount() const { return routeLaneCount_; }
    const RoadLane* RouteLane(uint32_t i) const { return i < routeLaneCount_ ? routeLanes_[i] : nullptr; }

    // Checks a recording block of `size` bytes (records inside it, sane values) and keeps its
    // records to replay from the next spawn pass; null or a refused header plays nothing.
    void SetRecording(const uint8_t* block, uint32_t size);

    // ---- State (accessors and tests) ----
    uint32_t WantedCount(int c) const { return wantedCount_[c]; }
    uint32_t SetWantedCount(int c, uint32_t n) { return wantedCount_[c] = n > 11 ? 12 : n; }
    int32_t CategoryCounter(int c) const { return categoryCounter_[c]; }
    void SetCategoryCounter(int c, int32_t v) { categoryCounter_[c] = v; }
    uint32_t SpawnTypeCount(int k) const { return spawnTypeCount_[k]; }
    int LiveCount(int c) const { return category_[c].Count(); }
    TrafficTrackedHandle* HandleAt(int c, int i) const { return category_[c].At(i); }
    int RecordCount() const { return recordCount_; }
    const TrafficDriverRecord& Record(int i) const { return records_[i]; }
    int MachineCount() const { return machineCount_; }
    TrafficMachineKey Machine(int i) const { return machines_[i]; }
    uint32_t SpecialDriverCount() const { return specialDriverCount_; }
    uint8_t ModelCount(int32_t m) const { return modelCount_[m]; }
    uint32_t LiveTotal() const { return liveTotal_; }
    uint32_t RecentCount() const { return recentCount_; }
    uint32_t RecentModel(uint32_t i) const { return recent_[i]; }
    float BandInner(int b) const { return bands_[b].inner; }
    float BandOuter(int b) const { return bands_[b].outer; }
    bool ForceSpawn() const { return forceSpawn_ != 0; }
    bool RefreshRequested() const { return refreshRequested_ != 0; }
    uint32_t SpawnPassCount() const { return spawnPassCount_; }
    bool ArmedSeen() const { return armedSeen_ != 0; }
    const Vec4& ArmedPosition() const { return armedPosition_; }
    bool PursuerSeen() const { return pursuerSeen_ != 0; }
    const Vec4& PursuerPosition() const { return pursuerPosition_; }
    float AssignTimer() const { return assignTimer_; }
    TrafficTrackedHandle* AssignTarget() const { return assignTarget_; }
    TrafficAreaService* AreaService() const { return areaService_; }
    TrafficDriverPool* DriverPool() const { return driverPool_; }
    bool HasTrackSystemA() const { return railA_; }
    bool HasTrackSystemB() const { return railB_; }
    const RoadLane* const* ExcludedLanes() const { return excludedLanes_; }
    uint32_t ExcludedLaneCount() const { return excludedLaneCount_; }
    const RoadSection* MissionSection() const { return missionSection_; }
    bool RecordingActive() const { return recordingActive_; }
    int AddedCount() const { return added_.Count(); }
    int DriverVehicleCount() const { return driverVehicles_.Count(); }
    int PathFollowerCount() const { return followerCount_; }
    int PathVehicleCount() const { return pathVehicleCount_; }
    LaggedFibRng& Rng() { return rng_; }
    TrafficModelState ModelState() const { return {recent_, recentCount_, modelCount_, liveTotal_}; }
    void RequestRefresh() { refreshRequested_ = 1; }

private:
    struct Band {
        float inner, invInner, outer, invOuter;
    };

    void ResetSeenLists();
    void ClearModels();
    void StoreCounts(const int32_t counts[kCategories]);
    void UpdateSimulationLevels();
    void DriverPass();
    void DriverStep(TrafficDriverRecord& record);
    void ArmedPass();
    void PursuerPass();
    void RebuildCandidates(bool force);
    void ReplayRecording();
    void AttractorSpawns();
    void MovingLoop(bool force, uint32_t avail);
    void KerbLoop(bool force, uint32_t avail);
    void CountSpawn(int32_t model);
    void Track(TrafficTrackedHandle* h);
    void RemoveMachine(TrafficMachineKey machine);
    void RemoveRecord(const TrafficDriverRecord& record);
    void RemoveHandle(TrafficTrackedHandle* h, int category);
    void RemoveByHandle(TrafficTrackedHandle* h);
    void RemoveAdded(TrafficTrackedHandle* h);
    TrafficMachineKey MachineOfVehicle(const VehicleEntityBase* vehicle) const;
    TrafficMachineKey MachineOfDriver(TrafficDriverKey driver) const;
    TrafficTrackedHandle* CategoryHandle(const VehicleEntityBase* vehicle, int* category) const;
    TrafficTrackedHandle* CategoryHandleAt(const ProximityTracked* object, int* category) const;
    int RecordOf(TrafficDriverKey driver) const;
    RoadPickExclusions Exclusions() const { return {excludedLanes_, excludedLaneCount_, missionSection_}; }
    bool Recording() const { return recordingActive_ || GetTrafficHost().RecordingPlaying(); }
    void ForgetTargets(const TrafficTrackedHandle* h);

private:
    LaggedFibRng rng_;
    TrafficAreaService* areaService_ = nullptr;
    TrafficDriverPool* driverPool_ = nullptr;
    bool railA_ = false, railB_ = false;
    TrackRoads* trackRoads_ = nullptr;
    TrackVehicles* trackVehicles_ = nullptr;
    uint32_t signalCounter_ = kSignalPeriod, spawnCounter_ = kSpawnPeriod, driverPassCounter_ = 0;
    uint32_t armedPassCounter_ = kPassPeriod, pursuerPassCounter_ = kPassPeriod, spawnPassCount_ = 0;
    Band bands_[2];
    uint32_t wantedCount_[kCategories] = {};
    int32_t categoryCounter_[kCategories] = {};
    TrafficHandleList<kPerCategory> category_[kCategories];
    TrafficDriverRecord records_[kRecords];
    int recordCount_ = 0;
    uint32_t specialDriverCount_ = 0;
    TrafficMachineKey machines_[kRecords] = {};
    int machineCount_ = 0;
    uint8_t forceSpawn_ = 0, parkingStyle_ = 0, refreshRequested_ = 0;
    uint8_t armedSeen_ = 0, pursuerSeen_ = 0;
    Vec4 armedPosition_{0, 0, 0, 1}, pursuerPosition_{0, 0, 0, 1}, assignPosition_{0, 0, 0, 1};
    float assignTimer_ = 0.0f;
    uint32_t spawnTypeCount_[kSpawnTypes] = {};
    TrafficHandleList<kLent> driverVehicles_;
    TrafficHandleList<kLent> added_;
    TrafficPathMover* followers_[kPathMovers] = {};
    int followerCount_ = 0;
    TrafficPathMover* pathVehicles_[kPathMovers] = {};
    int pathVehicleCount_ = 0;
    WaypointPath fixedRoute_;
    TrafficTrackedHandle* lastTargetHandle_ = nullptr;
    uint32_t recent_[kRecords] = {};
    uint32_t recentCount_ = 0;
    uint8_t modelCount_[kTrafficModelSlots] = {};
    uint32_t liveTotal_ = 0;
    const RoadLane* const* excludedLanes_ = nullptr;
    uint32_t excludedLaneCount_ = 0;
    const RoadSection* missionSection_ = nullptr;
    const RoadLane* routeLanes_[kRouteLanes] = {};
    uint32_t routeLaneCount_ = 0;
    TrafficTrackedHandle* assignTarget_ = nullptr;
    TrafficRecording recording_;
    bool recordingActive_ = false;
    uint32_t movingCursor_ = 0, parkedCursor_ = 0;
    // Candidates of a pass and the seen lists of the last two rebuilds.
    TrafficAttractorPoint candidates_[kSpawnTypes][kPerCategory];
    int candidateCount_[kSpawnTypes] = {};
    const void* seen_[2][kSeenPoints] = {};
    int seenCount_[2] = {};
    int seenCurrent_ = 0;
};

// The network the manager's lookups read (the current one), null without.
const RoadNet* TrafficRoadNet();
