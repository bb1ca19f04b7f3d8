#pragma once
// The AI driver manager (ServiceFactory 59): owns every AI-driven vehicle of the level and the
// planners choosing where they go. Three groups (0 and 1 the pursuit sides, 2 the scripted
// vehicles) map registered vehicle entries to their drivers and registered drive targets to
// their planners. It owns the two navigation grids, the route cache and the search-node pools,
// and spreads the drivers' work over successive ticks. The world root creates, updates and
// destroys it; the session reaches it through its AiDriverManager interface and faces.
#include <cstdint>

#include "ai/AiDriver.h"
#include "ai/AiTargetPlanner.h"
#include "ai/NavGrid.h"
#include "ai/RoadSearchSpace.h"
#include "ai/RoutePlanner.h"
#include "core/RootObject.h"
#include "core/Vec4.h"
#include "session/AiDriverManager.h"

class AiDriveTarget;
class VehicleEntityBase;

// A group's registered vehicles or targets. Kept in registration order, not by address: a replay
// must visit them in the order the recorded run did, and heap addresses differ between runs.
template <class Key, class Value>
struct RegisteredPairs {
    static constexpr int kCapacity = 5;
    Key keys[kCapacity] = {};
    Value values[kCapacity] = {};
    int32_t count = 0;
    int32_t Find(const Key k) const {
        for (int32_t i = 0; i < count; ++i)
            if (keys[i] == k) return i;
        return -1;
    }
    bool Insert(Key k) {
        if (count >= kCapacity) return false;
        keys[count] = k;
        values[count] = nullptr;
        ++count;
        return true;
    }
    void RemoveAt(int32_t i) {
        for (int32_t j = i + 1; j < count; ++j) {
            keys[j - 1] = keys[j];
            values[j - 1] = values[j];
        }
        --count;
        keys[count] = nullptr;
        values[count] = nullptr;
    }
};

struct AiDriverGroup {
    RegisteredPairs<AiVehicleEntry*, AiDriver*> vehicles;
    RegisteredPairs<AiDriveTarget*, AiTargetPlanner*> targets;
    uint8_t driverCount = 0;
    uint8_t plannerCount = 0;
    AiDriver* GetDriverAt(int32_t i) const { return i >= 0 && i < vehicles.count ? vehicles.values[i] : nullptr; }
    AiDriver* FindDriver(AiVehicleEntry* entry) const;
};

class AiDriverManagerService : public RootObject, public AiDriverManager {
public:
    static constexpr int kGroups = 3;
    static constexpr uint8_t kVehicleLimit = 5;
    static constexpr uint8_t kTargetLimit = 5;
    static constexpr int kMaxDrivers = 5;
    static constexpr int kMaxPlanners = 5;

    AiDriverManagerService();
    ~AiDriverManagerService() override;

    void SetLimits(int32_t drivers, int32_t planners);
    void RefreshGrids();
    void Update();
    bool RegisterTarget(AiDriveTarget* target, int32_t group);
    void UnregisterTarget(AiDriveTarget* target, int32_t group);
    bool AddPlanner(AiDriveTarget* target, int32_t group);
    void RemovePlanner(AiDriveTarget* target, int32_t group);
    bool RegisterEntry(AiVehicleEntry* entry, int32_t group);
    void UnregisterEntry(AiVehicleEntry* entry, int32_t group);
    bool AddDriverTo(AiVehicleEntry* entry, int32_t group);
    void RemoveDriverOf(AiVehicleEntry* entry, int32_t group);
    AiTargetPlanner* SetTarget(AiVehicleEntry* entry, AiDriveTarget* target, int32_t group);
    AiTargetPlanner* GetDriverTarget(AiVehicleEntry* entry, int32_t group) const;
    void ClearPursuitGroups();
    void EnableDriverControls(AiVehicleEntry* entry, int32_t group);
    void DisableDriverControls(AiVehicleEntry* entry, int32_t group);
    void PrepareVehicle(AiVehicleEntry* entry, int32_t group) override;
    AiVehicleEntry* GetVehicle(int32_t i, int32_t group) const;
    int32_t GetVehicleCount(int32_t group) const;
    AiVehicleEntry* FindNearestVehicle(const Vec4& position, float* outSquaredDistance, int32_t group) const;
    const AiDriverGroup* GetGroup(int32_t group) const { return ValidGroup(group) ? &groups_[group] : nullptr; }

    // The session's interface.
    void RegisterVehicle(AiVehicleEntry* entry, int32_t group) override { RegisterEntry(entry, group); }
    void UnregisterVehicle(AiVehicleEntry* entry, int32_t group) override { UnregisterEntry(entry, group); }
    void AddEntry(AiVehicleEntry* entry, int32_t group) override { RegisterEntry(entry, group); }
    void RemoveEntry(AiVehicleEntry* entry, int32_t group) override { UnregisterEntry(entry, group); }
    void AddDriver(AiVehicleEntry* entry, int32_t group) override { AddDriverTo(entry, group); }
    void RemoveDriver(AiVehicleEntry* entry, int32_t group) override { RemoveDriverOf(entry, group); }
    void SetDriverTarget(AiVehicleEntry* entry, AiDriveTarget* target, int32_t group) override {
        SetTarget(entry, target, group);
    }

    uint8_t VehicleCount() const { return vehicleCount_; }
    uint8_t DriverCount() const { return driverCount_; }
    uint8_t DriverLimit() const { return driverLimit_; }
    uint8_t TargetCount() const { return targetCount_; }
    uint8_t PlannerCount() const { return plannerCount_; }
    uint8_t PlannerLimit() const { return plannerLimit_; }
    uint32_t PoolSize() const { return gridPool_.Size(); }
    const GridNodePool& GridPool() const { return gridPool_; }
    const SearchNodePool<RoadStretch>& RoadPool() const { return roadPool_; }
    const NavGrid& Grid(int i) const { return grids_[i & 1]; }
    RouteCache& Routes() { return routeCache_; }
    // Sets the heat and pursuit weights of the target's planner (false without one).
    bool SetPlannerTactics(AiDriveTarget* target, int32_t group, float heat, float q1, float q2, float q3, float q4);
    void ResetDriverRoute(AiVehicleEntry* entry, int32_t group) override;
    bool DriversExist() const { return driversExist_ != 0; }
    bool PlannersExist() const { return plannersExist_ != 0; }
    int32_t LiveDrivers() const;
    int32_t LivePlanners() const;

    // A vehicle is about to go (still whole): entries given it directly, or it as their object,
    // forget it, so their drivers hold no vehicle.
    void ForgetVehicle(VehicleEntityBase* vehicle);

    // The live manager (the one in slot 59), or null.
    static AiDriverManagerService* Live();

private:
    static bool ValidGroup(int32_t g) { return g >= 0 && g < kGroups; }
    AiDriver* NewDriver();
    void FreeDriver(AiDriver* d);
    AiTargetPlanner* NewPlanner();
    void FreePlanner(AiTargetPlanner* p);
    void DestroyDriverAt(AiDriverGroup& g, int32_t i);
    void DestroyPlannerAt(AiDriverGroup& g, int32_t i);
    AiTargetPlanner* AttachTo(AiDriver* driver, AiDriveTarget* target, int32_t group);
    void TakeOver(VehicleEntityBase* vehicle, int32_t group);
    void HandBack(VehicleEntityBase* vehicle);

    AiDriverGroup groups_[kGroups];
    uint8_t vehicleCount_ = 0, driverLimit_ = 0, driverCount_ = 0;
    uint8_t targetCount_ = 0, plannerLimit_ = 0, plannerCount_ = 0;
    uint8_t spreadTick_ = 0, spreadPhase_ = 0;
    uint8_t plannersExist_ = 0, driversExist_ = 0;
    RoadSearchSpace roadSpace_;
    NavGrid grids_[2];
    GridNodePool gridPool_;
    SearchNodePool<RoadStretch> roadPool_;
    RouteCache routeCache_;
    // Blocks the drivers and planners are made in (no allocation once the level runs).
    alignas(AiDriver) unsigned char driverStore_[kMaxDrivers][sizeof(AiDriver)];
    bool driverUsed_[kMaxDrivers] = {};
    alignas(AiTargetPlanner) unsigned char plannerStore_[kMaxPlanners][sizeof(AiTargetPlanner)];
    bool plannerUsed_[kMaxPlanners] = {};
};
