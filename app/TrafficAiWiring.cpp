/*
 * Joins traffic to the AI layer, the physics world and the pursuit, in both directions. Downwards,
 * movers made here each bundle a waypoint path with the follower that runs along it, and are
 * stepped through Advance and then queried. Upwards, a mission route takes a slot of a fixed
 * table; the slot refers to a path vehicle held by the traffic manager and copies its state
 * whenever it is asked something. A slot stays taken until it is dropped, and Uninstall drops all
 * that remain.
 */
#include "app/TrafficAiWiring.h"

#include "app/PursuitWiring.h"
#include <cmath>
#include <memory>

#include "ai/AiDriverManagerService.h"
#include "ai/PathFollowers.h"
#include "physics/PhysQuery.h"
#include "physics/PhysWorld.h"
#include "session/MissionCharacterPorts.h"
#include "traffic/TrafficAccess.h"
#include "traffic/TrafficManager.h"
#include "world/LevelServiceFaces.h"
#include "world/LevelSetup.h"
#include "traffic/PathSegmentRange.h"
#include "traffic/WaypointPath.h"

namespace {

// Collision groups 0-2.
constexpr uint16_t kKerbSweepGroups = 7;

// A waypoint path with the follower that drives its vehicle along it.
class FollowerMover : public TrafficPathMover {
public:
    // The order matters: the path is filled first, the segment is set on that path's address, and
    // the follower is set up on the segment. All three are members, so they live and die together.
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
    // This mover reports no speed of its own; VehicleSpeed below gives just 0 for stopped and 1
    // for not stopped, a flag to be compared with a threshold and not a measured speed.
    float Speed() const override { return 0.0f; }
    // What is left of the path, taken from the share already covered: a path of length 200 at
    // parameter 0.75 leaves 200 * 0.25 = 50.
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
        // The point starts at parameter a.t, not at the path's beginning, so a route can be taken
        // up halfway.
        follower_.Setup(segment_, a.t, a.cruise, a.linearRamp, a.stopDistanceRamp);
    }
    void Advance(float dt, float) override { follower_.Advance(dt); }
    float Speed() const override { return follower_.Speed(); }
    float Distance() const override { return follower_.StopDistance(); }
    float Parameter() const override { return follower_.Parameter(); }
    bool Arrived() const override { return follower_.Parameter() >= 1.0f; }
    float VehicleSpeed() const override { return follower_.Speed(); }
    // RouteFollower gets its position and heading from here, through Refresh.
    bool GetPoint(Vec4* position, Vec4* forward) const override {
        *position = follower_.Position();
        *forward = follower_.Frame().forward;
        return true;
    }

private:
    WaypointPath path_;
    PathSegment segment_;
    VehiclePathFollower follower_;
};

// A mission route carried on by traffic while its group is out of play: the path vehicle and
// the point it stands for. Once the traffic manager has gone (and its path vehicles with it) the
// last answers hold.
class RouteFollower : public TrafficPathFollower, public PositionedObject {
public:
    // The progress given stands only if the traffic manager does not hold the mover; otherwise
    // Refresh replaces it at once with the mover's own parameter.
    void Take(TrafficPathMover* mover, float progress) {
        mover_ = mover;
        progress_ = progress;
        finished_ = false;
        Refresh();
    }
    // The stored pointer may outlive its path vehicle, so the live manager is asked whether it
    // still holds it before the pointer is handed out. Code here reaches the mover through this
    // method instead of using mover_ directly.
    TrafficPathMover* Mover() const {
        TrafficManager* traffic = TrafficManager::Live();
        return mover_ != nullptr && traffic != nullptr && traffic->HoldsPathVehicle(mover_) ? mover_ : nullptr;
    }
    void Drop() {
        if (TrafficPathMover* m = Mover()) TrafficDropPathVehicle(m);
        mover_ = nullptr;
    }
    // Tests the stored pointer and not Mover(): a slot whose path vehicle has gone stays taken
    // until Drop, so its holder can go on reading the last answers and no other route overwrites
    // them.
    bool InUse() const { return mover_ != nullptr; }

    // TrafficPathFollower.
    float GetProgress() override {
        Refresh();
        return progress_;
    }
    bool IsFinished() override {
        Refresh();
        return finished_;
    }
    PositionedObject* GetPositioned() override { return this; }

    // PositionedObject: a point moving along the route.
    void GetPosition(Vec4* out) override {
        Refresh();
        *out = position_;
    }
    void GetMatrix(Mat44* out) override {
        Refresh();
        // Up is the world's and is not tilted on a climb; the side row is derived from it and the
        // heading.
        Vec4 up(0.0f, 1.0f, 0.0f, 0.0f), side;
        side.Cross(up, forward_);
        *out = Mat44::Identity();
        out->SetRow(0, side);
        out->SetRow(1, up);
        out->SetRow(2, forward_);
        out->SetRow(3, position_);
    }
    void GetDirection(Vec4* out) override {
        Refresh();
        *out = forward_;
    }
    float GetScalarState() override { return 0.0f; }
    void GetVelocity(Vec4* out) override {
        Refresh();
        out->Set(forward_.x * speed_, forward_.y * speed_, forward_.z * speed_, 0.0f);
    }
    float GetLength() override { return 0.0f; }
    float GetHeight() override { return 0.0f; }
    float GetWidth() override { return 0.0f; }

private:
    void Refresh() {
        const TrafficPathMover* m = Mover();
        if (m == nullptr) return;
        // Progress is capped at 1 while the end test uses the mover's own answers. With parameter
        // 1.02 and speed 3, progress is 1 but the route is not finished; once the speed falls to
        // 0.4 it is.
        progress_ = m->Parameter() < 1.0f ? m->Parameter() : 1.0f;
        finished_ = m->Arrived() && m->VehicleSpeed() < 0.5f;
        speed_ = m->VehicleSpeed();
        m->GetPoint(&position_, &forward_);
    }

    TrafficPathMover* mover_ = nullptr;
    float progress_ = 0.0f;
    float speed_ = 0.0f;
    bool finished_ = false;
    Vec4 position_{0.0f, 0.0f, 0.0f, 1.0f};
    Vec4 forward_{0.0f, 0.0f, 1.0f, 0.0f};
};

// As many as the traffic manager keeps path vehicles.
RouteFollower g_routeFollowers[TrafficManager::kPathMovers];

// The first function starts a route and the second gives it up. The follower returned points into
// the fixed table, so the caller must hand it back through the second function and never delete
// it.
const TrafficFollowerFace kRouteFollowerFace = {
    [](RootObject*, const Vec4* points, int32_t count, float progress, float speed, uint8_t finishedTest,
       uint8_t flag17) -> TrafficPathFollower* {
        (void)finishedTest;
        RouteFollower* free = nullptr;
        for (RouteFollower& f : g_routeFollowers) {
            if (!f.InUse() && free == nullptr) free = &f;
        }
        // A full table, missing points or an empty route yields null. The slot is claimed only by
        // Take, so a path vehicle that could not be added leaves it free.
        if (free == nullptr || points == nullptr || count <= 0) return nullptr;
        TrafficPathVehicleArgs args;
        args.t = progress;
        args.cruise = speed;
        // Bit 17 of the route slows the point down before the route's end.
        args.stopDistanceRamp = flag17 != 0;
        TrafficPathMover* mover = TrafficAddPathVehicle(points, uint32_t(count), args);
        if (mover == nullptr) return nullptr;
        free->Take(mover, progress);
        return free;
    },
    [](RootObject*, TrafficPathFollower* follower) {
        // Matched by address, so a null or foreign pointer drops nothing.
        for (RouteFollower& f : g_routeFollowers) {
            if (&f == follower) f.Drop();
        }
    },
};

}  // namespace

// The new mover passes to the caller, as no record of it is kept here; an empty path gives null.
TrafficPathMover* TrafficAiWiring::MakePathFollower(const Vec4* points, uint32_t count, const TrafficFollowerArgs& args) {
    return count > 0 ? new FollowerMover(points, count, args) : nullptr;
}

TrafficPathMover* TrafficAiWiring::MakePathVehicle(const Vec4* points, uint32_t count,
                                                   const TrafficPathVehicleArgs& args) {
    return count > 0 ? new PathVehicleMover(points, count, args) : nullptr;
}

void TrafficAiWiring::PursuitUnregister(TrafficDriverKey driver) {
    // The cast is unchecked, so the key has to stand for a Character.
    PursuitWiring::DriverRemoved(static_cast<Character*>(driver));
}

bool TrafficAiWiring::FindPursuer(Vec4* position) {
    AiDriverManagerService* drivers = AiDriverManagerService::Live();
    if (drivers == nullptr) return false;
    // Starting from the largest float lets the first measured distance win. Squared distances keep
    // the same order without a root: drivers 30 and 12 away from their targets compare as 900 and
    // 144, and the second is chosen. On a tie the earlier one stays, and position is left
    // untouched when nothing is found.
    float best = 3.4028235e38f;
    bool found = false;
    for (int32_t g = 0; g < AiDriverManagerService::kGroups; ++g) {
        const AiDriverGroup* group = drivers->GetGroup(g);
        for (int32_t i = 0; group != nullptr && i < group->vehicles.count; ++i) {
            const AiDriver* driver = group->GetDriverAt(i);
            if (driver == nullptr || driver->GetTarget() == nullptr) continue;
            const Vec4 at = driver->Position();
            const Vec4 target = aidrive::ViewTarget(driver->GetTarget()).position;
            const float dx = at.x - target.x, dy = at.y - target.y, dz = at.z - target.z;
            const float d2 = dx * dx + dy * dy + dz * dz;
            if (d2 < best) {
                best = d2;
                *position = at;
                found = true;
            }
        }
    }
    return found;
}

bool TrafficAiWiring::SweepHits(const Vec4& from, const Vec4& direction, float length, float radius) {
    PhysWorld* world = g_phys.world;
    // The direction may have any length but zero, which is refused before the division. (3, 0, 4)
    // has n = 5 and becomes (0.6, 0, 0.8), so the reach of the sweep depends on length alone.
    const float n = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    if (world == nullptr || n <= 0.0f || length <= 0.0f) return false;
    PhysRay ray{};
    ray.origin = Vec4(from.x, from.y, from.z, 1.0f);
    ray.direction = Vec4(direction.x / n, direction.y / n, direction.z / n, 0.0f);
    ray.length = length;
    ray.mask = kKerbSweepGroups;
    PhysRayHit hit{};
    PhysWorld::RayCast(world, &ray, &hit, 0, radius, nullptr, nullptr);
    return hit.result == PhysRayHit::kHit;
}

bool TrafficAiWiring::IsModelBarred(int32_t model) {
    auto* level = ServiceTable::Get<LevelSetup>(ServiceId::LevelSetup);
    return level != nullptr && level->IsMissionModel(model);
}

bool TrafficAiWiring::RemoveDriverVehicle(VehicleEntityBase* vehicle) {
    TrafficManager* traffic = TrafficManager::Live();
    return traffic != nullptr && traffic->RemoveDriverVehicle(vehicle);
}

void TrafficAiWiring::Install() {
    SetTrafficAiFace(this);
    TrafficManagerPort::Install(this);
    LevelFaces<TrafficFollowerFace>::Set(ServiceId::TrafficManager, &kRouteFollowerFace);
}

void TrafficAiWiring::Uninstall() {
    if (GetTrafficAiFace() == this) SetTrafficAiFace(nullptr);
    if (TrafficManagerPort::Installed() == this) TrafficManagerPort::Install(nullptr);
    if (LevelFaces<TrafficFollowerFace>::Get(ServiceId::TrafficManager) == &kRouteFollowerFace)
        LevelFaces<TrafficFollowerFace>::Set(ServiceId::TrafficManager, nullptr);
    // Done last, when this face is out of the slot and can start no further route. Drop asks for
    // the live manager itself, so it also works after the manager has gone.
    for (RouteFollower& f : g_routeFollowers) f.Drop();
}
