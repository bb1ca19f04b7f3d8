#include "app/TrafficAiWiring.h"

#include "app/PursuitWiring.h"
#include <memory>

#include "ai/PathFollowers.h"
#include "traffic/PathSegmentRange.h"
#include "traffic/WaypointPath.h"

namespace {

// A waypoint path with the follower that drives its vehicle along it.
class FollowerMover : public TrafficPathMover {
public:
    FollowerMover(const Vec4* points, uint32_t count, const TrafficFollowerArgs& a) {
        path_.Build(points, count);
        segment_.InitWaypointPath(&path_);
        PathFollower::Options o;
        o.cruise = a.cruise;
        o.giveInitialVelocity = a.giveInitialVelocity;
        o.stopByTime = a.stopByTime;
        o.approachBrake = a.approachBrake;
        o.stopByDistance = a.stopByDistance;
        o.claimVehicle = a.claimVehicle;
        o.holdTime = a.holdTime;
        follower_.Setup(segment_, a.vehicle, o);
    }
    void Advance(float dt, float) override { follower_.Update(dt); }
    float Speed() const override { return 0.0f; }
    float Distance() const override { return path_.Length() * (1.0f - follower_.GetParameter()); }
    float Parameter() const override { return follower_.GetParameter(); }
    bool Arrived() const override { return follower_.Arrived(); }
    float VehicleSpeed() const override { return follower_.HasStopped() ? 0.0f : 1.0f; }

private:
    WaypointPath path_;
    PathSegment segment_;
    PathFollower follower_;
};

// A waypoint path with the point moved along it.
class PathVehicleMover : public TrafficPathMover {
public:
    PathVehicleMover(const Vec4* points, uint32_t count, const TrafficPathVehicleArgs& a) {
        path_.Build(points, count);
        segment_.InitWaypointPath(&path_);
        follower_.Setup(segment_, a.t, a.cruise, a.linearRamp, a.stopDistanceRamp);
    }
    void Advance(float dt, float) override { follower_.Advance(dt); }
    float Speed() const override { return follower_.Speed(); }
    float Distance() const override { return follower_.StopDistance(); }
    float Parameter() const override { return follower_.Parameter(); }
    bool Arrived() const override { return follower_.Parameter() >= 1.0f; }
    float VehicleSpeed() const override { return follower_.Speed(); }

private:
    WaypointPath path_;
    PathSegment segment_;
    VehiclePathFollower follower_;
};

}  // namespace

TrafficPathMover* TrafficAiWiring::MakePathFollower(const Vec4* points, uint32_t count, const TrafficFollowerArgs& args) {
    return count > 0 ? new FollowerMover(points, count, args) : nullptr;
}

TrafficPathMover* TrafficAiWiring::MakePathVehicle(const Vec4* points, uint32_t count,
                                                   const TrafficPathVehicleArgs& args) {
    return count > 0 ? new PathVehicleMover(points, count, args) : nullptr;
}

void TrafficAiWiring::PursuitUnregister(TrafficDriverKey driver) {
    PursuitWiring::DriverRemoved(static_cast<Character*>(driver));
}
