/*
 * Moves three shuttles along road paths and keeps a real vehicle on whichever of them the
 * proximity registry reports near. Paths are built once in Init by walking lanes and connections,
 * and from then on a shuttle's place is a single fraction between 0 and 1 of its path length.
 * Update advances that fraction from stop to stop, turns it into a world position and poses the
 * vehicle's body if there is one. OnEnter and OnLeave only attach and detach vehicles, so a
 * shuttle keeps travelling without one. Init has to run before Update, because it supplies the
 * roads, paths and stops that Update reads.
 */
#include "dynamics/PathTrackSystem.h"

#include <initializer_list>

#include "core/Factory.h"
#include "core/ScalarMath.h"
#include "dynamics/TrackVehicles.h"
#include "vehicles/VehicleEntityBase.h"

VELKOR_REGISTER_SERVICE(PathTrackSystem, CreateOnHeap<PathTrackSystem>);

namespace {

// Lanes a path walk remembers to notice a chain that comes back on itself; a longer chain is
// refused as well (road data is untrusted).
constexpr int32_t kMaxWalkedLanes = 1024;

// The lanes a walk has been on.
class WalkedLanes {
public:
    // False when lane was walked before or there is no more room.
    bool Add(const void* lane) {
        // The search comes before the room check, and only the first count_ entries are read,
        // since the rest of the array is never initialised.
        for (int32_t i = 0; i < count_; ++i)
            if (lanes_[i] == lane) return false;
        if (count_ >= kMaxWalkedLanes) return false;
        lanes_[count_++] = lane;
        return true;
    }

private:
    const void* lanes_[kMaxWalkedLanes];
    int32_t count_ = 0;
};

TrackRange Range(const void* object, int32_t kind, bool reversed) {
    TrackRange r;
    r.object = object;
    r.kind = kind;
    r.reversed = reversed ? 1 : 0;
    return r;
}

void AppendTo(TrackRoads* roads, PathTrackPath* path, const TrackRange& range) {
    if (path != nullptr) path->Append(roads, range);
}

// Appends lane after lane until one has no successor, which is success. A repeated lane, a missing
// connection or a connection without a target is failure, and ranges appended before the failure
// stay in path. With a null path the same walk is a dry run that only answers whether it succeeds.
bool ContinuePath(TrackRoads* roads, const void* lane, PathTrackPath* path, WalkedLanes* walked) {
    while (lane != nullptr) {
        if (!walked->Add(lane)) return false;
        AppendTo(roads, path, Range(lane, TrackRange::kLane, false));
        const bool direct = roads->IsConnected(lane, 0);
        // A direct successor wins over a junction: the connection is used only when the flags
        // value is above 1023 and the lane is not directly connected.
        if (roads->LaneFlags(lane) > 1023 && !direct) {
            const void* connection = roads->FirstConnection(lane);
            if (connection == nullptr) return false;
            AppendTo(roads, path, Range(connection, TrackRange::kConnection, false));
            lane = roads->ConnectionTarget(connection);
            if (lane == nullptr) return false;
            continue;
        }
        if (!direct) return true;
        bool backwards = false;
        lane = roads->ListedLane(lane, 0, 0, &backwards);
    }
    return true;
}

// Bits 10 to 15 of the flags must hold exactly 1: 0x0403 passes, while 0x0800 and 0x0C00 do not.
// This is stricter than the test in ContinuePath, which accepts every value above 1023.
bool TakesJunction(TrackRoads* roads, const void* lane) { return (roads->LaneFlags(lane) & 0xFC00u) == 0x400u; }

TrackRoads* Roads() { return GetTrackRoads(); }
TrackVehicles* Vehicles() { return GetTrackVehicles(); }

}  // namespace

// ---- Paths ----

void PathTrackPath::Append(TrackRoads* roads, const TrackRange& range) {
    if (count >= kMaxRanges) return;
    ranges[count++] = range;
    // The total grows with every range, so all earlier shares are stale and the loop below
    // recomputes them. Ranges of 100 and then 300 first give a share of 1, then 0.25 and 0.75.
    length += roads->RangeLength(range);
    invLength = Reciprocal(length);
    for (int32_t i = 0; i < count; ++i) {
        shares[i] = roads->RangeLength(ranges[i]) * invLength;
        scaledInverse[i] = length * roads->RangeScaledInverseLength(ranges[i]);
    }
}

Vec4 PathTrackPath::PositionAt(TrackRoads* roads, float f) const {
    if (count == 0) return Vec4(0, 0, 0, 0);
    // Here f is zero or negative, so s is a distance backwards from the start. This lets a caller
    // ask for a point slightly outside the path, as UpdateShuttle does for the two ends of a
    // vehicle.
    if (f <= 0.0f) {
        const Vec4 p = roads->RangeEndPosition(ranges[0], 0);
        const Vec4 d = roads->RangeEndDirection(ranges[0], 0);
        const float s = f * length;
        return Vec4(p.x + d.x * s, p.y + d.y * s, p.z + d.z * s, p.w);
    }
    if (f >= 1.0f) {
        const Vec4 p = roads->RangeEndPosition(ranges[count - 1], 1);
        const Vec4 d = roads->RangeEndDirection(ranges[count - 1], 1);
        const float s = (f - 1.0f) * length;
        return Vec4(p.x + d.x * s, p.y + d.y * s, p.z + d.z * s, p.w);
    }
    float c = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        // c is the path fraction where range i begins, and the scaled inverse turns the remainder
        // into a fraction of that range alone. With ranges of 100 and 300 and f = 0.5, c is 0.25
        // and the result is 0.25 * 400 / 300 = 0.333, which is 100 units into the second range.
        if (f <= c + shares[i]) return roads->RangePositionAt(ranges[i], (f - c) * scaledInverse[i]);
        c += shares[i];
    }
    // Rounding left f past the last share.
    return roads->RangeEndPosition(ranges[count - 1], 1);
}

bool BuildPath(TrackRoads* roads, const void* lane, PathTrackPath* path) {
    if (roads == nullptr || lane == nullptr) return false;
    WalkedLanes walked;
    return ContinuePath(roads, lane, path, &walked);
}

// Looks up both junctions ahead of lane first, giving lane, first, lane2, second, lane3, and then
// appends that chain from its far end with every range reversed. The path thus starts at lane3,
// comes back to lane, crosses the given connection and continues forwards from next. All lookups
// precede the first append, so a failure among them leaves path untouched.
bool BuildPathVia(TrackRoads* roads, const void* lane, const void* connection, const void* next,
                  PathTrackPath* path) {
    if (roads == nullptr || lane == nullptr || connection == nullptr || next == nullptr) return false;
    if (!TakesJunction(roads, lane)) return false;
    const void* first = roads->FirstConnection(lane);
    const void* lane2 = first ? roads->ConnectionTarget(first) : nullptr;
    if (lane2 == nullptr || !TakesJunction(roads, lane2)) return false;
    const void* second = roads->FirstConnection(lane2);
    const void* lane3 = second ? roads->ConnectionTarget(second) : nullptr;
    if (lane3 == nullptr) return false;
    // The three reversed lanes count as walked, so the forward part fails if it runs into one of
    // them.
    WalkedLanes walked;
    for (const void* l : {lane3, lane2, lane})
        if (!walked.Add(l)) return false;
    AppendTo(roads, path, Range(lane3, TrackRange::kLane, true));
    AppendTo(roads, path, Range(second, TrackRange::kConnection, true));
    AppendTo(roads, path, Range(lane2, TrackRange::kLane, true));
    AppendTo(roads, path, Range(first, TrackRange::kConnection, true));
    AppendTo(roads, path, Range(lane, TrackRange::kLane, true));
    AppendTo(roads, path, Range(connection, TrackRange::kConnection, false));
    return ContinuePath(roads, next, path, &walked);
}

bool CanBuildPathTrack(const void* const o[7]) {
    for (int32_t i = 0; i < 7; ++i)
        if (o[i] == nullptr) return false;
    TrackRoads* roads = Roads();
    TrackVehicles* vehicles = Vehicles();
    if (roads == nullptr || vehicles == nullptr || !vehicles->IsModelLoaded(kPathTrackModel)) return false;
    // Both pairings: the ones checked as written and the ones the shuttles are built from.
    return BuildPath(roads, o[0], nullptr) && BuildPathVia(roads, o[1], o[3], o[5], nullptr) &&
           BuildPathVia(roads, o[2], o[4], o[6], nullptr) && BuildPathVia(roads, o[2], o[3], o[5], nullptr) &&
           BuildPathVia(roads, o[1], o[4], o[6], nullptr);
}

// ---- Shuttles ----

void PathTrackShuttle::AddStop(float f, int32_t kind) {
    if (stopCount >= kMaxStops) return;
    int32_t at = stopCount;
    // Shifts larger stops up by one until f fits. The comparison is strict, so a stop with an
    // equal fraction goes after the one already there.
    while (at > 0 && stops[at - 1].fraction > f) {
        stops[at] = stops[at - 1];
        --at;
    }
    stops[at] = Stop{f, kind};
    ++stopCount;
}

PathTrackSystem::~PathTrackSystem() {
    ProximityRegistry* registry = ProximityRegistry::Get();
    for (PathTrackShuttle& s : shuttles) {
        // The registry entry goes first, so that the registry no longer refers to a shuttle that
        // is being torn down.
        if (registry != nullptr) registry->RemoveEntry(&s, this);
        Release(s);
    }
}

void PathTrackSystem::Init(const void* const o[7], float rangeA, float rangeB) {
    roads_ = Roads();
    TrackVehicles* vehicles = Vehicles();
    float ride = vehicles != nullptr ? vehicles->ModelRideHeight(kPathTrackModel) : -1.0f;
    // Written as a negated comparison so that a NaN falls back to the default as well as the -1
    // used when there is no vehicle service.
    if (!(ride >= 0.0f)) ride = PathTrackShuttle::kDefaultRideHeight;
    ProximityRegistry* registry = ProximityRegistry::Get();
    for (int32_t i = 0; i < kShuttles; ++i) {
        PathTrackShuttle& s = shuttles[i];
        // Clears path and stops, which the builders and AddStop only ever add to. It also
        // overwrites the vehicle pointer without releasing it, so Init expects shuttles that hold
        // no vehicle.
        s = PathTrackShuttle{};
        s.rideHeight = ride;
        if (i == 0) {
            BuildPath(roads_, o[0], &s.path);
        } else if (i == 1) {
            BuildPathVia(roads_, o[2], o[3], o[5], &s.path);
        } else {
            BuildPathVia(roads_, o[1], o[4], o[6], &s.path);
        }
        // Path fraction of 10 units: a path of 2000 gives 0.005, which puts the first shuttle's
        // two stops at 0.005 and 0.995.
        s.span = 10.0f * Reciprocal(s.path.length);
        if (i == 0) {
            s.AddStop(s.span, 1);
            s.AddStop(1.0f - s.span, 1);
        } else {
            const float* list = i == 1 ? kShuttle2Stops : kShuttle3Stops;
            // Only the first and last entries are termini, where the shuttle turns round; at the
            // others it halts and carries on.
            for (int32_t k = 0; k < kStopCount; ++k) s.AddStop(list[k], k == 0 || k == kStopCount - 1 ? 1 : 0);
        }
        // Must follow the AddStop calls, because the starting fraction and next stop are taken
        // from the finished list.
        ResetShuttle(s, i == 2);
        if (registry != nullptr) registry->AddEntry(&s, this, 10, rangeB, rangeA, true);
    }
}

void PathTrackSystem::ResetShuttle(PathTrackShuttle& s, bool backwards) {
    Release(s);
    // Starting at 60 makes the very next Update process the shuttle instead of waiting out the
    // interval used without a vehicle.
    s.ticks = 60;
    s.time = 0.0f;
    s.speed = 0.0f;
    s.dwell = 0.0f;
    s.position = Vec4(0, 0, 0, 1);
    s.velocity = Vec4(0, 0, 0, 0);
    s.pose = TrackPose{};
    if (s.stopCount < 2) {
        s.direction = 0;
        s.fraction = 0.5f;
        s.nextStop = PathTrackShuttle::kUnset;
    } else if (!backwards) {
        s.direction = 0;
        s.fraction = s.stops[0].fraction;
        s.nextStop = 1;
    } else {
        // The third shuttle starts at its last stop and runs down: with seven stops it stands at
        // stop 6 and heads for stop 5.
        s.direction = 1;
        s.fraction = s.stops[s.stopCount - 1].fraction;
        s.nextStop = s.stopCount - 2;
    }
}

void PathTrackSystem::Reset() {
    ResetShuttle(shuttles[0], false);
    ResetShuttle(shuttles[1], false);
    ResetShuttle(shuttles[2], true);
}

void PathTrackSystem::Update(float dt) {
    for (PathTrackShuttle& s : shuttles) UpdateShuttle(s, dt);
}

void PathTrackSystem::UpdateShuttle(PathTrackShuttle& s, float dt) {
    s.time += dt;
    if (s.vehicle == nullptr) {
        // Without a vehicle only one call in 60 does the work. The time keeps adding up meanwhile,
        // so the step below covers the whole gap and no travel is lost.
        if (++s.ticks < 60) return;
        s.ticks = 0;
    }
    const float t = s.time;
    const float r = t > 0.00001f ? 1.0f / t : 0.0f;
    if (s.nextStop < 0 || s.nextStop >= s.stopCount) s.nextStop = PathTrackShuttle::kUnset;
    if (s.nextStop == PathTrackShuttle::kUnset) {
        if (s.direction == 0) {
            // Finds the nearest stop strictly ahead in the direction of travel, so a stop exactly
            // at the current fraction is not chosen. If there is none, nextStop stays unset and
            // the end of the path serves as a terminus.
            for (int32_t i = 0; i < s.stopCount; ++i)
                if (s.stops[i].fraction > s.fraction) {
                    s.nextStop = i;
                    break;
                }
        } else {
            for (int32_t i = s.stopCount - 1; i >= 0; --i)
                if (s.stops[i].fraction < s.fraction) {
                    s.nextStop = i;
                    break;
                }
        }
    }
    if (s.dwell > 0.0f) {
        s.dwell -= t;
    } else {
        const bool known = s.nextStop != PathTrackShuttle::kUnset;
        float target;
        bool terminus;
        if (known) {
            target = s.stops[s.nextStop].fraction;
            terminus = s.stops[s.nextStop].kind == 1;
        } else {
            target = s.direction == 0 ? 1.0f : 0.0f;
            terminus = true;
        }
        const bool arrived = s.direction == 0 ? s.fraction >= target : s.fraction <= target;
        const float distance = FabsF(target - s.fraction);
        if (arrived) {
            s.speed = 0.0f;
            s.dwell = 10.0f;
            // The turn has to come before the step: arriving at terminus 6 flips the direction to
            // 1, so nextStop becomes 5. At station 3 going up nothing flips and it becomes 4.
            if (terminus) s.direction = 1 - s.direction;
            if (known) s.nextStop += s.direction == 0 ? 1 : -1;
        } else {
            // The distance is converted from a fraction to units. Slowing from 10 to 1 at 0.3 per
            // unit of time takes 30 and covers about 165 units, which fits into 170; the floor of
            // 1 keeps the shuttle moving until it arrives.
            if (distance * s.path.length <= 170.0f) {
                s.speed = MaxF(s.speed - 0.3f * t, 1.0f);
            } else {
                s.speed = MinF(s.speed + 0.5f * t, 10.0f);
            }
            const float move = t * s.speed * s.path.invLength;
            s.fraction += s.direction == 0 ? move : -move;
        }
    }
    const Vec4 now = s.path.PositionAt(roads_, s.fraction);
    s.velocity.SubXyz(now, s.position);
    s.velocity = s.velocity.ScaleXyz(r);
    s.position = Vec4(now.x, now.y, now.z, 1.0f);
    if (s.vehicle == nullptr || s.model == nullptr) {
        // Forgets the previous pose, so that a vehicle attached later is not measured against an
        // old one.
        s.pose.hasPrevious = 0;
        s.time = 0.0f;
        return;
    }
    // p and q lie half a span ahead and behind, so they are 10 units apart along the path and the
    // body is centred on the shuttle's fraction.
    const Vec4 p = s.path.PositionAt(roads_, s.fraction + s.span * 0.5f);
    const Vec4 q = s.path.PositionAt(roads_, s.fraction - s.span * 0.5f);
    Vec4 delta;
    delta.SubXyz(p, q);
    // The vehicle faces increasing fraction and runs backwards on the way back.
    const Vec4 linear = TrackForward(delta).ScaleXyz(s.direction == 0 ? s.speed : -s.speed);
    s.pose.Place(s.model, p, q, s.rideHeight, r, &linear, s.speed);
    s.time = 0.0f;
}

void PathTrackSystem::Release(PathTrackShuttle& s) {
    s.model = nullptr;
    TrackVehicles* vehicles = Vehicles();
    if (s.vehicle != nullptr && vehicles != nullptr) {
        // Both calls need the vehicle pointer, so it is cleared only afterwards. The collision
        // registry lets go of the vehicle before it is removed.
        vehicles->RemoveFromCollisionRegistry(s.vehicle);
        vehicles->RemoveVehicle(s.vehicle);
    }
    s.vehicle = nullptr;
    s.pose.hasPrevious = 0;
}

void PathTrackSystem::OnEnter(ProximityTracked* object) {
    for (PathTrackShuttle& s : shuttles) {
        if (&s != object || s.vehicle != nullptr) continue;
        // The vehicle appears at the position from the last processed Update. If spawning is
        // refused, the shuttle simply travels on without one.
        if (SpawnTrackVehicle(kPathTrackModel, s.position, &s.vehicle, &s.model)) {
            s.pose.hasPrevious = 0;
            Vehicles()->AddToCollisionRegistry(s.vehicle);
        }
        return;
    }
}

void PathTrackSystem::OnLeave(ProximityTracked* object) {
    for (PathTrackShuttle& s : shuttles) {
        if (&s != object || s.vehicle == nullptr) continue;
        Release(s);
        return;
    }
}

// CanBuildPathTrack should have accepted the same objects beforehand, since Init does not look at
// the results of the path builders.
PathTrackSystem* CreatePathTrackSystem(const void* const objects[7], float rangeA, float rangeB) {
    auto* system = CreateService<PathTrackSystem>(ServiceId::PathTrackSystem);
    if (system == nullptr) return nullptr;
    system->Init(objects, rangeA, rangeB);
    return system;
}

void ResetPathTrack() {
    auto* system = ServiceTable::Get<PathTrackSystem>(ServiceId::PathTrackSystem);
    if (system != nullptr) system->Reset();
}

// Does nothing while the service does not exist, as does ResetPathTrack, so callers need not track
// its lifetime.
void UpdatePathTrack(float dt) {
    auto* system = ServiceTable::Get<PathTrackSystem>(ServiceId::PathTrackSystem);
    if (system != nullptr) system->Update(dt);
}

void DestroyPathTrackSystem() { ServiceTable::Destroy(ServiceId::PathTrackSystem); }
