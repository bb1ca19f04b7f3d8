#pragma once
// TrafficDriver (ObjectFactory 127): drives one ambient traffic car along its TrafficRoute. A
// per-tick pass keeps track of where the car is on the route and lays a cheap road plane under
// the wheels of cars running the reduced simulation; a decision step (one driver per tick, run
// by the TrafficDriverPool) sets pedal, steering, handbrake, horn, standing lights and
// indicators from the road's speed profile, junction signals and priorities, the cars ahead
// and the player. Random numbers come from the car's handle.
#include <cstdint>

#include "core/Factory.h"
#include "core/Vec4.h"
#include "traffic/AiVehicleHandle.h"
#include "traffic/TrafficRoute.h"

class DynamicsModelBase;
class RoadNet;
class TrafficAreaService;
class TrafficDriver;
class VehicleBody;

// The live drivers in the pool's list order (the crossing rule depends on it).
struct TrafficDriverList {
    TrafficDriver* const* drivers = nullptr;
    uint32_t count = 0;
};

// What one decision step is given besides the driver.
struct TrafficDecisionInput {
    float dt30 = 0.25f;
    TrafficAreaService* service = nullptr;
    bool playerKnown = false;
    Vec4 playerPosition{0, 0, 0, 1};
    const RoadLane* const* excludedLanes = nullptr;
    uint32_t excludedCount = 0;
    const RoadSection* fastSection = nullptr;
    TrafficDriverList others;
};

// What the last decision step computed on the way to its controls.
struct TrafficDecisionTrace {
    float profileSpeed = 0.0f;  // X after the cap
    float targetSpeed = 0.0f;   // T
    float stopDistance = 0.0f;  // Z before the car-ahead margin
    float obstacleSpeed = 0.0f; // Y
    float brake = 0.0f;
    float factor = 1.0f;        // f
    bool applied = false;
};

class TrafficDriver : public RootObject {
public:
    static constexpr float kNoJunction = -99.9f;
    static constexpr int32_t kLeft = 1;
    static constexpr int32_t kRight = 2;

    // A stand-alone default driver: no handle, empty route, trackPhase 2.
    TrafficDriver() = default;
    // Tracks the car onto its start lane (driven backwards unless forward).
    TrafficDriver(AiVehicleHandle* handle, const RoadLane* lane, bool forward, bool approachCheck, bool hornEnabled);
    ~TrafficDriver() override = default;
    TrafficDriver(const TrafficDriver&) = default;
    TrafficDriver& operator=(const TrafficDriver&) = default;

    // The per-tick pass: tracking and road plane, on the car's dynamics sub-step ticks only.
    void Update(bool enabled, const RoadSection* section);
    // Where the car is on the route, and whether it is off it (not while on a lane of the
    // mission's section); the pass does this every second run.
    void Track(const RoadSection* section = nullptr);
    void Decide(const TrafficDecisionInput& in);

    void UpdateIndicators(float dt30);
    void HornStep(float dt30, bool blocked, bool obstacleNear);
    float HornValue() const { return hornEnabled_ && hornOn_ ? 1.0f : 0.0f; }

    // Extends the route to 30 units ahead by random choices at lane ends and junctions.
    void ChooseRoute(TrafficAreaService* service, const RoadLane* const* excluded, uint32_t excludedCount);
    void ChangeLane(const RoadLane* lane, bool reversed);
    // Drops the route's first element, mapping routeT and the junction mark.
    void PopFront();

    AiVehicleHandle* GetHandle() const { return handle_; }
    const RoadLane* GetReservedLane() const { return reservedLane_; }
    void ClearReservedLane() { reservedLane_ = nullptr; }
    // The first lane mark's lane, else the first connection's to-lane, else null.
    const RoadLane* CurrentLane() const;
    float GetSpeedFactor() const { return speedFactor_; }
    const TrafficRoute& Route() const { return route_; }
    TrafficRoute& Route() { return route_; }
    float RouteT() const { return routeT_; }
    float RouteDistanceSquared() const { return routeDistanceSquared_; }
    const Vec4& NearestRoutePoint() const { return nearestRoutePoint_; }
    const Vec4& RouteUp() const { return routeUp_; }
    const Vec4& SmoothedUp() const { return smoothedUp_; }
    uint32_t TrackPhase() const { return trackPhase_; }
    bool IsLaneChanging() const { return laneChanging_ != 0; }
    bool IsNearJunction() const { return nearJunction_ != 0; }
    float JunctionMark() const { return junctionMark_; }
    float LaneChangeCooldown() const { return laneChangeCooldown_; }
    float LaneChangeTimer() const { return laneChangeTimer_; }
    int32_t LaneChangeSide() const { return laneChangeSide_; }
    bool IndicatorOn() const { return indicatorOn_ != 0; }
    float HornTimer() const { return hornTimer_; }
    float StandingTime() const { return standingTime_; }
    bool ApproachCheck() const { return approachCheck_ != 0; }
    // The control record of the last decision step.
    const AiControls& LastControls() const { return controls_; }
    // Where a signal stopped the last decision (route units from the front), or < 0.
    float SignalStopDistance() const { return signalStop_; }
    bool WasBlocked() const { return blocked_ != 0; }

    const TrafficDecisionTrace& LastTrace() const { return trace_; }
    // Speed of a road piece of length l and of a connection class, by the car's rules.
    static float PieceSpeedFor(bool special, float l);
    static float ClassSpeedFor(bool special, int32_t connectionClass);

    // The piece or class speeds of the road under routeT and the next one (Decide's step 8).
    float TargetSpeed() const;
    // The signal state governing the element before route element k: -1 none, else 0-2.
    int32_t SignalStateBefore(uint32_t k) const;
    // The cooldown and timer of a lane change (tests and the fuzz target set them).
    void SetLaneChangeCooldown(float value) { laneChangeCooldown_ = value; }
    void SetRouteT(float t) { routeT_ = t; }

private:
    // routeT, the distance and nearest point, and the frame there, for the point p.
    void FindOnRoute(const Vec4& p);
    // The heading's direction (sine, 0, cosine), kept for the last heading asked.
    Vec4 KeptHeadingDirection(float heading);
    void SmoothUp();
    // Hands the wheel heights to the model the pass found.
    void RoadPlane(DynamicsModelBase* model);
    // Bit i set when the body has wheel i.
    uint32_t WheelMask(VehicleBody* body);
    bool IsSpecial() const { return handle_->IsSpecialModel(); }
    float Front() const;
    void Reserve(TrafficAreaService* service, const RoadLane* lane);
    void Rescale(float factor);
    const RoadNet* Net() const;
    float PieceSpeed(float length) const;
    float ClassSpeed(int32_t c) const;
    // Speed of the first piece of route element k in its driving direction; -1 when none.
    float ElementEntrySpeed(uint32_t k) const;
    void TryLaneChange(const TrafficDecisionInput& in);
    float Steering(float speed, float front) const;
    void Obstacles(const TrafficDecisionInput& in, bool yielding, float front, float speed, float* z, float* y,
                   bool* carAhead, bool* contact);
    bool MustYieldAt(const TrafficDecisionInput& in, uint32_t k, uint32_t mark) const;
    int32_t OwnIndex(const TrafficDriverList& list) const;

    AiVehicleHandle* handle_ = nullptr;
    const RoadNet* net_ = nullptr;
    float routeT_ = 0.0f;
    uint32_t trackPhase_ = 2;
    float routeDistanceSquared_ = 0.0f;
    Vec4 nearestRoutePoint_{0, 0, 0, 0};
    Vec4 routeForward_{0, 0, 0, 0};
    Vec4 routeSide_{0, 0, 0, 0};
    Vec4 routeUp_{0, 0, 0, 0};
    Vec4 smoothedUp_{0, 0, 0, 0};
    uint32_t zeroWord_ = 0;
    const RoadLane* reservedLane_ = nullptr;
    float junctionMark_ = kNoJunction;
    uint8_t nearJunction_ = 0;
    uint8_t hornEnabled_ = 0;
    uint8_t zeroByte_ = 0;
    float hornTimer_ = 0.0f;
    float standingTime_ = 0.0f;
    uint8_t approachCheck_ = 0;
    float indicatorTimer_ = 0.0f;
    uint8_t indicatorOn_ = 0;
    float laneChangeCooldown_ = 0.0f;
    float laneChangeTimer_ = 0.0f;
    int32_t laneChangeSide_ = 0;
    uint32_t clearedWord_ = 0;
    uint8_t laneChanging_ = 0;
    float speedFactor_ = 1.0f;
    uint8_t hornOn_ = 0;
    uint8_t blocked_ = 0;
    float signalStop_ = -1.0f;
    AiControls controls_{};
    TrafficDecisionTrace trace_;
    uint8_t haveHeading_ = 0;
    uint32_t headingBits_ = 0;
    Vec4 headingDirection_{0, 0, 0, 0};
    VehicleBody* wheelBody_ = nullptr;
    uint8_t wheelMask_ = 0;
    // Last: the route's segment records are read only where the car is.
    TrafficRoute route_;
};
