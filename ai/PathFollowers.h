#pragma once
// Two ways of moving a vehicle along a PathSegment. PathFollower (ObjectFactory 132) drives a
// physical vehicle: it steers at a point ahead on the segment and throttles at a cruise speed,
// stopping at the end by distance, by time or by a braking approach. VehiclePathFollower
// (ObjectFactory 133) moves a point kinematically along a segment, slowing near the end, and
// gives the position and frame a vehicle is placed on.
#include <cstdint>

#include "core/Vec4.h"
#include "dynamics/DynamicsModel.h"
#include "traffic/PathSegmentRange.h"
#include "vehicles/VehicleInterfaces.h"

class VehicleEntityBase;

namespace follow {
// Cruise speed to throttle for boats: toward the target speed, clamped to [-1, 1].
float ThrottleToward(float current, float target);
// A braking pulse at speed v: -1 or 0.
float PulsedBrake(float v, float k);
// h minus the heading of (dx, dz), wrapped into [-pi, pi].
float HeadingError(float dx, float dz, float h);
}  // namespace follow

class PathFollower {
public:
    static constexpr int32_t kBoatDynamicsType = 278;

    struct Options {
        float cruise = 0.0f;
        bool giveInitialVelocity = false;
        bool stopByTime = false;
        bool approachBrake = false;
        bool stopByDistance = false;
        bool claimVehicle = false;
        float holdTime = 0.0f;
    };

    PathFollower() = default;
    // Releases the vehicle's drive interface (when claimed) and takes it out of the
    // CollisionRegistry.
    ~PathFollower() { Detach(); }
    // It holds a claim and a registry entry: never two followers for one set-up.
    PathFollower(const PathFollower&) = delete;
    PathFollower& operator=(const PathFollower&) = delete;

    // Adds the vehicle to the CollisionRegistry (when there is one) and, with claimVehicle,
    // claims its drive interface; a second Setup first lets the previous vehicle go.
    void Setup(const PathSegment& segment, VehicleEntityBase* vehicle, const Options& options);
    void Update(float dt);
    float GetParameter() const { return t_; }
    // Arrived and slower than 0.5.
    bool HasStopped() const;
    bool Arrived() const { return arrived_ != 0; }
    const DriveControls& LastControls() const { return last_; }

    bool HoldsClaim() const { return claimed_ != 0; }

private:
    bool MayDrive() const;
    void Detach();

    PathSegment segment_;
    VehicleEntityBase* vehicle_ = nullptr;
    uint8_t claimed_ = 0;
    uint8_t registered_ = 0;
    uint8_t isBoat_ = 0;
    Options options_;
    uint8_t latch_ = 0;
    uint8_t arrived_ = 0;
    float t_ = 0.0f;
    float holdTimer_ = 0.0f;
    DriveControls last_{};
};

class VehiclePathFollower {
public:
    void Setup(const PathSegment& segment, float t, float cruise, bool linearRamp, bool stopDistanceRamp);
    void Advance(float dt);

    float Parameter() const { return t_; }
    float Speed() const { return speed_; }
    float StopDistance() const { return stopDistance_; }
    const Vec4& Position() const { return position_; }
    const RoadFrame& Frame() const { return frame_; }
    // Matrix columns -side, up, forward, position (the placed vehicle's world matrix).
    void GetMatrix(Mat44* out) const;
    // speed x forward.
    Vec4 Velocity() const;

private:
    void Place();

    PathSegment segment_;
    float t_ = 0.0f;
    float cruise_ = 0.0f;
    float speed_ = 0.0f;
    uint8_t linearRamp_ = 0;
    uint8_t stopDistanceRamp_ = 0;
    float stopDistance_ = 5.0f;
    Vec4 position_{0.0f, 0.0f, 0.0f, 1.0f};
    RoadFrame frame_{};
};

// The path vehicle as the AI and traffic see it: a positioned object over a VehiclePathFollower
// (position, forward, speed and matrix are the follower's; the size answers are fixed).
class PathVehicleObject : public PositionedObject {
public:
    static constexpr float kRange = 37.499855f;
    static constexpr float kSize = 3.0f;

    explicit PathVehicleObject(const VehiclePathFollower* follower = nullptr) : follower_(follower) {}
    void Attach(const VehiclePathFollower* follower) { follower_ = follower; }

    void GetPosition(Vec4* out) override;
    void GetMatrix(Mat44* out) override;
    // atan2 of the forward x and z.
    float GetHeading() override;
    void GetDirection(Vec4* out) override;
    float GetScalarState() override { return follower_ != nullptr ? follower_->Speed() : 0.0f; }
    void GetVelocity(Vec4* out) override;
    float GetRange() override { return kRange; }
    float GetRadius() override { return kSize; }
    float GetLength() override { return kSize; }
    float GetHeight() override { return kSize; }
    float GetWidth() override { return kSize; }

private:
    const VehiclePathFollower* follower_ = nullptr;
};
