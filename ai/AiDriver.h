#pragma once
// An AI driver (ObjectFactory 117) drives one registered vehicle for the driver manager. Its
// planner gives it a DriveOrder (where to go, how fast, how to approach); the driver keeps four
// layers: a road route (road-graph search), a strategic route (grid 0 cells along the roads),
// a tactical route (a short grid 1 search around nearby vehicles) and a lead point running
// ahead along the tactical route that a steering and speed controller chases, with obstacle
// probing, reversing and recovery when stuck. An entry without a vehicle is moved directly
// along its road route (the object mover).
#include <cstdint>

#include "ai/NavGrid.h"
#include "ai/RoadSearchSpace.h"
#include "ai/RoutePlanner.h"
#include "core/Vec4.h"
#include "dynamics/DynamicsModel.h"

class AiDriveTarget;
class AiTargetPlanner;
class AiVehicleEntry;
class PositionedObject;
class VehicleEntityBase;
struct RoadSection;

struct DriveOrder {
    Vec4 reference{0.0f, 0.0f, 0.0f, 1.0f};
    Vec4 destination{0.0f, 0.0f, 0.0f, 1.0f};
    float approachHeading = 0.0f;
    float approachSpeed = 0.0f;
    uint8_t destinationKind = 7;
    float throttleScale = 1.0f;
    float steeringScale = 1.0f;
    uint8_t newOrder = 0;
};

// A drive target as seen at one tick.
struct AiTargetView {
    Vec4 position{0.0f, 0.0f, 0.0f, 1.0f};
    Vec4 direction{0.0f, 0.0f, 0.0f, 1.0f};
    float heading = 0.0f;
    float speed = 0.0f;  // signed
    float speedLimit = 50.0f;
    uint8_t flags = 0;
    int32_t kind = 3;
};

namespace aidrive {
// The target now; an object target (kind 1) reports speed 0 here (its planner measures it).
AiTargetView ViewTarget(const AiDriveTarget* target);
// The pursuit system's close-quarters flag (every target then counts as moving).
bool& CloseQuarters();
float Wrap(float a);
// Throttle limits: drifting fast it stays in [0, 1.1]; otherwise within +-1.1 with braking
// pulsed over ten calls (brake while the call count mod 10 is at most -10 x throttle).
float ShapeThrottle(float throttle, float bias, float v, int32_t* counter);
// Grid route output: which of n route nodes become points (about eight cells apart, the last
// node always among them); the count written, at most capacity.
int32_t RouteOutputNodes(int32_t n, int32_t* out, int32_t capacity);
// A tracked location moved to (x, z) once it is more than sqrt(2.88) away; a point outside every
// loaded tile, left from inside one, becomes the end of a 10-step search towards it.
GridLocation TrackLocation(const NavGrid* grid, GridNodePool* pool, const GridLocation& old, float x, float z,
                           float heading, uint8_t* hint);
}  // namespace aidrive

// The traffic manager's nearby-vehicle query as the drivers use it; without an installed
// query no vehicle is near.
class AiNearbyVehicles {
public:
    using Collect = int32_t (*)(const Vec4& position, float radiusSq, float scale, PositionedObject** out,
                                int32_t capacity);
    static void Install(Collect collect) { Slot() = collect; }
    static int32_t Query(const Vec4& position, float radiusSq, float scale, PositionedObject** out, int32_t capacity) {
        return Slot() != nullptr ? Slot()(position, radiusSq, scale, out, capacity) : 0;
    }

private:
    static Collect& Slot() {
        static Collect collect = nullptr;
        return collect;
    }
};

class AiDriver {
public:
    static constexpr int kRouteCapacity = 200;
    static constexpr int32_t kBoatDynamicsType = 278;
    enum Arrival : int32_t { kApproaching = 0, kArrived = 1, kMovingAway = 2 };

    AiDriver() = default;
    ~AiDriver();
    AiDriver(const AiDriver&) = delete;
    AiDriver& operator=(const AiDriver&) = delete;

    void Init(AiVehicleEntry* entry, const RoadSearchSpace* roads, NavGrid* grid0, NavGrid* grid1, RouteCache* cache,
              SearchNodePool<RoadStretch>* roadPool, GridNodePool* nodePool);
    void Update(bool rebuildStrategic, bool replanTactical, bool steer);
    void ApplyOrder(const DriveOrder& order);
    int32_t GetArrivalState() const { return arrival_; }
    AiDriveTarget* GetTarget() const { return target_; }
    void SetTarget(AiDriveTarget* target) { target_ = target; }
    AiTargetPlanner* GetPlanner() const { return planner_; }
    void SetPlanner(AiTargetPlanner* planner) { planner_ = planner; }
    // Abandons every route and search and the target.
    void Stop();
    void ResetRoutes();
    void AnchorOnRoadRoute();
    void EnableControls() { controlsEnabled_ = 1; }
    void DisableControls() { controlsEnabled_ = 0; }

    AiVehicleEntry* Entry() const { return entry_; }
    bool IsBoat() const { return boat_ != 0; }
    bool ControlsEnabled() const { return controlsEnabled_ != 0; }
    const DriveOrder& Order() const { return order_; }
    float SteeringMemory() const { return steerMemory_; }
    int32_t RoadCount() const { return roadCount_; }
    int32_t StrategicCount() const { return strategicCount_; }
    int32_t TacticalCount() const { return tacticalCount_; }
    const GridLocation& TacticalPoint(int32_t i) const { return tactical_[i]; }
    float LeadX() const { return leadX_; }
    float LeadZ() const { return leadZ_; }
    float LeadSpeed() const { return leadSpeed_; }
    bool Stuck() const { return stuck_ != 0; }
    // The current position of the entry (object or vehicle), for the planner.
    Vec4 Position() const;
    float Speed() const;
    float Heading() const;
    // How often each kind of work was handed to it.
    int32_t steerCalls = 0, strategicCalls = 0, tacticalCalls = 0;
    // The last input record sent (tests and the replay hash read it).
    const DriveControls& LastControls() const { return last_; }

    // Steering alone, with the lead point, route and flags as they are (tests drive it).
    void SteerForTest() { Steer(Sense()); }
    void SetLeadForTest(float x, float z, float speed) {
        leadX_ = x;
        leadZ_ = z;
        leadSpeed_ = speed;
        tacticalReset_ = 0;
    }
    void SetArrivalForTest(int32_t state) { arrival_ = state; }
    // Grid route output into the strategic points.
    void WriteGridRouteForTest(const GridSearch& search) { WriteGridRoute(search, strategic_, &strategicCount_); }
    const GridLocation& StrategicPoint(int32_t i) const { return strategic_[i]; }

private:
    struct Sensed {
        Vec4 position, velocity, direction;
        float signedSpeed = 0.0f, heading = 0.0f, moveHeading = 0.0f, planarSpeed = 0.0f;
        float dP2 = 0.0f, dT2 = 0.0f, relP = 0.0f, dL2 = 0.0f;
        AiTargetView target;
    };

    PositionedObject* Object() const;
    VehicleEntityBase* Vehicle() const;
    Sensed Sense() const;
    void Track(const Sensed& s);
    void UpdateRoadRoute(const Vec4& from);
    void PlanRoadRoute();
    void RebuildStrategic(const Sensed& s);
    void ContinueStrategic();
    bool PlanTactical(const Sensed& s);
    void ContinueTactical(const Sensed& s);
    void Snapshot(const Sensed& s);
    void AdvanceLead(const Sensed& s);
    void Steer(const Sensed& s);
    void Send(float throttle, float steering, float third, uint8_t hold);
    void MoveObject(const Sensed& s);
    const RoadSection* NearestSection(const Vec4& p, float* t, float* d2) const;
    // Lane or curve position of a stretch at t, and its travel heading.
    Vec4 StretchPoint(const RoadStretch& s, float t, float* heading) const;
    void AppendRoad(const RoadStretch& s);
    void WriteGridRoute(const GridSearch& search, GridLocation* list, int32_t* count);
    bool AppendPoint(GridLocation* list, int32_t* count, const GridLocation& l);
    void ClearTactical() {
        tacticalCount_ = tacticalCurrent_ = 0;
        straight_ = 0;
        deviation_ = 0.0f;
    }
    void ClearStrategic() { strategicCount_ = strategicCurrent_ = 0; }

    AiVehicleEntry* entry_ = nullptr;
    float invMass_ = 0.00079365f;
    uint8_t boat_ = 0, controlsEnabled_ = 1;
    float bestReference_ = 999999.0f;
    int32_t arrival_ = kApproaching;
    GridLocation location_;
    uint8_t tileHint_ = 9;
    uint8_t cachedMode_ = 0, cachedRouteId_ = 255;
    int32_t cachedIndex_ = 0;
    int32_t brakeCounter_ = 0;
    float steerMemory_ = 0.0f;
    uint8_t stuckCounter_ = 0, stuck_ = 0;
    uint8_t noProgress_ = 0;
    float throttleSum_ = 0.0f, speedAtReset_ = 0.0f;
    int32_t blockedAheadCountdown_ = 0, blockedBehindCountdown_ = 0;
    uint8_t forceForward_ = 0, forceReverse_ = 0;
    uint8_t newOrder_ = 1;
    DriveOrder order_;
    AiDriveTarget* target_ = nullptr;
    AiTargetPlanner* planner_ = nullptr;

    const RoadSearchSpace* roads_ = nullptr;
    RoadSearch roadSearch_;
    RoadStretch roadStarts_[2], roadGoals_[2];
    uint8_t roadRequested_ = 0;
    RoutePlanner strategicPlanner_, tacticalPlanner_;
    ObstacleList obstacles_;
    uint8_t replanBudget_ = 12, blockedAhead_ = 0, blockedBehind_ = 0;

    RoadStretch road_[kRouteCapacity];
    int32_t roadCount_ = 0, roadCurrent_ = 0;
    GridLocation strategic_[kRouteCapacity];
    int32_t strategicCount_ = 0, strategicCurrent_ = 0;
    GridLocation tactical_[kRouteCapacity];
    int32_t tacticalCount_ = 0, tacticalCurrent_ = 0;
    uint8_t straight_ = 0;
    float deviation_ = 0.0f;

    NavGrid* grid0_ = nullptr;
    NavGrid* grid1_ = nullptr;
    RouteCache* cache_ = nullptr;

    float leadX_ = 0.0f, leadZ_ = 0.0f, leadVX_ = 0.0f, leadVZ_ = 0.0f;
    float leadSpeed_ = 0.0f, leadHeading_ = 0.0f, leadDirX_ = 0.0f, leadDirZ_ = 1.0f, leadHeadingCopy_ = 0.0f;
    float bias_ = 0.0f;
    uint8_t tacticalReset_ = 1, direct_ = 0;
    Vec4 anchor_{0.0f, 0.0f, 0.0f, 1.0f};
    uint8_t anchorValid_ = 0;
    DriveControls last_{};
};
