#pragma once
// The target planner (ObjectFactory 118) of one registered drive target: it tracks the target
// on navigation grid 0, records cached routes where the target leaves the drivable cells,
// classifies the target every tick (slow, moving, fast), sends its drivers (at most five) into
// formation slots around it through small tactics drawn from three templates, and gives every
// driver a DriveOrder each tick.
#include <cstdint>

#include "ai/AiDriver.h"
#include "ai/NavGrid.h"
#include "ai/RoutePlanner.h"
#include "core/Random.h"

class AiDriveTarget;

// One step of a formation plan: a slot (row s / 3, column s % 3) and how to get there.
struct PlanStep {
    int32_t slot = 1;
    float throttleScale = 1.0f;
    float steeringScale = 1.0f;
    int32_t reachTicks = 999999999;
    int32_t holdTicks = 999999999;
};

// A template step (kind, a, b, c, d, e); a = 4, b = 3, c = 3, d = 3 are filled when chosen.
struct TacticStep {
    int8_t kind, a, b, c, d, e;
};

struct TacticTemplate {
    TacticStep steps[3];
    uint8_t drivers;
    float w1, w2, w3;
};

class AiTargetPlanner {
public:
    static constexpr int kMaxDrivers = 5;
    static constexpr int kMaxAssigned = 3;
    static constexpr int kPlanCapacity = 6;
    static constexpr int32_t kForever = 999999999;
    static constexpr uint32_t kSeed = 123435;
    enum Motion : uint8_t { kNeither = 0, kSlow = 1, kMoving = 2, kFast = 3 };

    AiTargetPlanner() = default;
    ~AiTargetPlanner();
    AiTargetPlanner(const AiTargetPlanner&) = delete;
    AiTargetPlanner& operator=(const AiTargetPlanner&) = delete;

    void Init(NavGrid* grid0, RouteCache* cache, GridNodePool* pool, AiDriveTarget* target);
    // False at five drivers or for null.
    bool AddDriver(AiDriver* driver);
    // Stops it; false when it was not one of the planner's.
    bool RemoveDriver(AiDriver* driver);
    void ReleaseAll();
    void Update();
    // The heat and the four pursuit weights its owner sets.
    void SetTactics(float heat, float q1, float q2, float q3, float q4);

    AiDriveTarget* Target() const { return target_; }
    const AiTargetView& View() const { return view_; }
    int32_t DriverCount() const { return driverCount_; }
    int32_t AssignedCount() const { return assignedCount_; }
    int32_t UnassignedCount() const { return unassignedCount_; }
    AiDriver* Unassigned(int32_t i) const { return unassigned_[i]; }
    AiDriver* AssignedDriver(int32_t i) const { return assigned_[i].driver; }
    const PlanStep& AssignedPlanStep(int32_t i, int32_t step) const { return assigned_[i].plan[step]; }
    int32_t AssignedPlanLength(int32_t i) const { return assigned_[i].planCount; }
    int32_t AssignedCurrent(int32_t i) const { return assigned_[i].current; }
    int32_t WaitingCount() const { return waiting_; }
    Motion LastMotion() const { return motion_; }
    int32_t Age() const { return age_; }
    const GridLocation& Tracked() const { return tracked_; }
    uint8_t OpenRoute() const { return openRoute_; }

    // The plan a step gives a driver starting in slot 1; the number of steps written.
    static int32_t BuildPlan(const TacticStep& step, PlanStep* out);
    // Longitudinal and lateral offsets of a formation slot.
    static void SlotOffsets(int32_t slot, float* x, float* z);
    static const TacticTemplate& Template(int32_t row);

private:
    struct Assigned {
        AiDriver* driver = nullptr;
        PlanStep plan[kPlanCapacity];
        int32_t planCount = 0;
        int32_t current = 0;
        int32_t reach = 0, hold = 0;
        uint8_t last = 0, done = 0;
    };

    void Observe();
    void TrackTarget(float heading, float speed);
    Motion Classify() const;
    void Dissolve();
    void Assign(AiDriver* driver, const TacticStep& step);
    void PopUnassignedFront();
    DriveOrder BaseOrder() const;

    AiDriveTarget* target_ = nullptr;
    NavGrid* grid0_ = nullptr;
    RouteCache* cache_ = nullptr;
    GridNodePool* pool_ = nullptr;
    Assigned assigned_[kMaxAssigned];
    int32_t assignedCount_ = 0;
    AiDriver* unassigned_[kMaxDrivers] = {};
    int32_t unassignedCount_ = 0;
    float heat_ = 0.0f, q1_ = 0.0f, q2_ = 0.0f, q3_ = 0.0f, q4_ = 0.0f;
    uint16_t age_ = 0;
    int32_t waiting_ = 0;
    int32_t driverCount_ = 0;
    uint8_t tileHint_ = 9;
    GridLocation tracked_;
    float countdown_ = 7.5f;
    uint8_t openRoute_ = 255;
    LaggedFibRng rng_;
    AiTargetView view_;
    Vec4 lastPosition_{0.0f, 0.0f, 0.0f, 1.0f};
    uint8_t seen_ = 0;
    Motion motion_ = kNeither;
};
