/*
 * Runs the looping train's cars along a closed road in both directions. Init builds one line per
 * direction with its stops and enters the cars in the proximity registry, whose OnEnter and
 * OnLeave calls give a car a real vehicle or take it away. Update moves each car's fraction, which
 * decides stops and speed, and its cursor, which gives the place in the world, by the same
 * distance. TrackPose then turns two points on the track into a body pose. The roads and vehicles
 * have to be installed before a system is created.
 */
#include "dynamics/LoopTrackSystem.h"

#include <cmath>

#include "core/Factory.h"
#include "core/Matrix.h"
#include "core/Quat.h"
#include "core/ScalarMath.h"
#include "dynamics/DynamicsModelBase.h"
#include "dynamics/TrackVehicles.h"
#include "physics/PhysBody.h"
#include "vehicles/VehicleEntityBase.h"

VELKOR_REGISTER_SERVICE(LoopTrackSystem, CreateOnHeap<LoopTrackSystem>);

namespace {

// Both pointers are borrowed. Init copies the roads into the system, so installing others later
// does not reach a system already set up.
TrackRoads* g_roads = nullptr;
TrackVehicles* g_vehicles = nullptr;

constexpr int32_t kMaxLoopSteps = 33;

}  // namespace

void SetTrackRoads(TrackRoads* roads) { g_roads = roads; }
TrackRoads* GetTrackRoads() { return g_roads; }
void SetTrackVehicles(TrackVehicles* vehicles) { g_vehicles = vehicles; }
TrackVehicles* GetTrackVehicles() { return g_vehicles; }

// The finite check also turns a length so tiny that its reciprocal overflows into 0.
float Reciprocal(float length) {
    const float r = length != 0.0f ? 1.0f / length : 0.0f;
    return std::isfinite(r) ? r : 0.0f;
}

// Points closer together than about 0.003 units give no usable direction, so +z is returned
// instead; the negated test sends NaN the same way.
Vec4 TrackForward(const Vec4& a) {
    const Vec4 d(a.x, a.y, a.z, 0.0f);
    const float lengthSquared = d.LengthSquaredXyz();
    if (!(lengthSquared > 0.00001f)) return Vec4(0, 0, 1, 0);
    return d.ScaleXyz(1.0f / SqrtF(lengthSquared));
}

// p is the front point and q the rear one; the body sits midway, raised by the ride height. r is
// the reciprocal of the time since the last placement. Without a given velocity the motion comes
// from the previous pose, so hasPrevious must be cleared after a break, or the jump would become a
// huge velocity. model must not be null, though its body may be.
void TrackPose::Place(DynamicsModel* model, const Vec4& p, const Vec4& q, float rideHeight, float r,
                      const Vec4* velocity, float speed) {
    PhysBody* body = model->GetPhysBody();
    Vec4 delta;
    delta.SubXyz(p, q);
    const Vec4 forward = TrackForward(delta);
    const Vec4 centre((p.x + q.x) * 0.5f, (p.y + q.y) * 0.5f, (p.z + q.z) * 0.5f, 1.0f);
    if (body != nullptr) {
        Vec4 right;
        right.Cross(Vec4(0, 1, 0, 0), forward);
        right.NormaliseXyz(right);
        Vec4 up;
        up.Cross(forward, right);
        Mat44 rotation = Mat44::Identity();
        rotation.SetRow(0, right);
        rotation.SetRow(1, up);
        rotation.SetRow(2, forward);
        Quat orientation;
        orientation.FromMatrix(rotation);
        const Vec4 at(centre.x, centre.y + rideHeight, centre.z, 1.0f);
        PhysBody::SetPositionOrientation(body, &at, &orientation);
        Vec4 linear(0, 0, 0, 0);
        if (velocity != nullptr) {
            linear = *velocity;
        } else if (hasPrevious) {
            linear.SubXyz(centre, previousPosition);
            linear = linear.ScaleXyz(r);
        }
        PhysBody::SetLinearVelocity(body, &linear);
        Vec4 angular(0, 0, 0, 0);
        if (hasPrevious) {
            Vec4 c;
            // For unit vectors the cross product's length is the sine of the angle turned and its
            // direction the axis. A turn of 0.1 rad with r = 25 (0.04 s) gives 2.5 rad/s; dividing
            // by length makes the axis a unit vector.
            c.Cross(previousForward, forward);
            const float lengthSquared = c.LengthSquaredXyz();
            const float length = SqrtF(lengthSquared);
            if (lengthSquared > 0.00001f && length > 0.00001f)
                angular = c.ScaleXyz(LibAsin(ClampF(length, -1.0f, 1.0f)) * r / length);
        }
        PhysBody::SetAngularVelocity(body, &angular);
    }
    // Every track model is a DynamicsModelBase (types 129 and 130).
    static_cast<DynamicsModelBase*>(model)->SetSpeed(speed);
    previousPosition = centre;
    previousForward = forward;
    hasPrevious = 1;
}

// ---- Lines ----

void LoopTrackLine::Append(TrackRoads* roads, const TrackRange& r) {
    // Only the first range counts, so later steps of BuildLoopTrackLine leave the length
    // unchanged.
    if (hasRange) return;
    range = r;
    hasRange = true;
    length += roads->RangeLength(r);
    invLength = Reciprocal(length);
}

// Inserts in ascending order, which NextStop relies on; a stop beyond the capacity is dropped.
void LoopTrackLine::AddStop(float fraction) {
    if (stopCount >= kMaxStops) return;
    int32_t at = stopCount;
    while (at > 0 && stops[at - 1] > fraction) {
        stops[at] = stops[at - 1];
        --at;
    }
    stops[at] = fraction;
    ++stopCount;
}

// The test is strict, so a car exactly on a stop is already heading for the next one. Past the
// last stop the distance wraps: from 0.9 to a first stop at 0.1 it is 0.2. Without stops the
// answer is index 0 and the rest of the lap.
int32_t LoopTrackLine::NextStop(float f, float* distance) const {
    for (int32_t i = 0; i < stopCount; ++i) {
        if (stops[i] > f) {
            *distance = stops[i] - f;
            return i;
        }
    }
    *distance = 1.0f - f + (stopCount > 0 ? stops[0] : 0.0f);
    return 0;
}

// Accepts only a road with one lane in this direction that leads straight back to itself. A longer
// circuit is refused, and the step limit ends walks that never return to the start. line may be
// null for a pure check, and may already hold a range when the answer is false.
bool BuildLoopTrackLine(TrackRoads* roads, const void* loopRoad, int32_t direction, LoopTrackLine* line) {
    if (roads == nullptr || loopRoad == nullptr) return false;
    if (roads->LaneCount(loopRoad, direction) != 1) return false;
    const void* start = roads->GetLane(loopRoad, direction, 0);
    if (start == nullptr) return false;
    const void* lane = start;
    int32_t travel = direction;
    int32_t steps = 0;
    for (int32_t i = 0; i < kMaxLoopSteps && roads->IsConnected(lane, travel); ++i) {
        if (line != nullptr) {
            TrackRange r;
            r.object = lane;
            r.kind = TrackRange::kLane;
            r.reversed = direction == 1 ? 1 : 0;
            line->Append(roads, r);
        }
        bool backwards = false;
        const void* next = roads->ListedLane(lane, travel, 0, &backwards);
        if (next == nullptr) return false;
        lane = next;
        travel = backwards ? 1 : 0;
        ++steps;
        if (lane == start) return steps == 1;
    }
    return false;
}

bool CanBuildLoopTrack(const void* loopRoad) {
    if (loopRoad == nullptr || g_vehicles == nullptr || g_roads == nullptr) return false;
    if (!g_vehicles->IsModelLoaded(kLoopTrackModel)) return false;
    return BuildLoopTrackLine(g_roads, loopRoad, 0, nullptr) && BuildLoopTrackLine(g_roads, loopRoad, 1, nullptr);
}

// ---- The system ----

LoopTrackSystem::~LoopTrackSystem() {
    ProximityRegistry* registry = ProximityRegistry::Get();
    for (LoopTrackCar& car : cars) {
        // The registry entry goes first, so that no entry refers to a car once this object is
        // gone.
        if (registry != nullptr) registry->RemoveEntry(&car, this);
        Release(car);
    }
}

void LoopTrackSystem::Init(const void* loopRoad, float rangeA, float rangeB) {
    road_ = loopRoad;
    roads_ = g_roads;
    for (int32_t i = 0; i < 2; ++i) {
        lines[i] = LoopTrackLine{};
        BuildLoopTrackLine(roads_, loopRoad, i, &lines[i]);
        for (float stop : kLine0Stops) lines[i].AddStop(i == 0 ? stop : 1.0f - stop);
    }
    const float ride = g_vehicles != nullptr ? g_vehicles->ModelRideHeight(kLoopTrackModel) : 0.0f;
    ProximityRegistry* registry = ProximityRegistry::Get();
    for (int32_t k = 0; k < kCars; ++k) {
        cars[k].rideHeight = ride;
        SetUpCar(k);
        if (registry != nullptr) registry->AddEntry(&cars[k], this, 10, rangeB, rangeA, true);
    }
}

void LoopTrackSystem::SetUpCar(int32_t k) {
    LoopTrackCar& car = cars[k];
    const int32_t i = k / 4;
    const float x = static_cast<float>(k % 4) * 0.25f;
    car.line = &lines[i];
    car.direction = i;
    car.fraction = x;
    car.lane = roads_ != nullptr ? roads_->GetLane(road_, i, 0) : nullptr;
    // Starts at the limit so that the first update moves the car at once instead of waiting 60
    // ticks.
    car.ticks = 60;
    car.time = 0.0f;
    if (car.lane != nullptr) car.cursor.Setup(roads_, car.lane, i == 0 ? x : 1.0f - x);
    float distance;
    car.nextStop = car.line->NextStop(car.fraction, &distance);
    car.speed = 0.0f;
    car.dwell = 0.0f;
    car.vehicle = nullptr;
    car.model = nullptr;
    car.pose.hasPrevious = 0;
}

void LoopTrackSystem::Reset() {
    for (int32_t k = 0; k < kCars; ++k) {
        Release(cars[k]);
        SetUpCar(k);
    }
}

void LoopTrackSystem::Update(float dt) {
    for (LoopTrackCar& car : cars) UpdateCar(car, dt);
}

void LoopTrackSystem::UpdateCar(LoopTrackCar& car, float dt) {
    car.time += dt;
    bool coarse = false;
    if (car.vehicle == nullptr) {
        // A car without a vehicle moves once every 60 ticks, using all the time gathered since: at
        // 1/30 s a tick that is one step of 2 s.
        if (++car.ticks < 60) return;
        car.ticks = 0;
        coarse = true;
    }
    const float t = car.time;
    const float r = t > 0.00001f ? 1.0f / t : 0.0f;
    LoopTrackLine& line = *car.line;
    // speed is 0 while the car dwells, so the movement below leaves it in place.
    if (car.dwell > 0.0f) {
        car.dwell -= t;
    } else {
        float distance = 0.0f;
        const int32_t index = line.NextStop(car.fraction, &distance);
        if (index == car.nextStop) {
            // Braking from 10 to 1 at 0.3 takes (100 - 1) / 0.6 = 165 units, which fits into the
            // last 170. The floor of 1 keeps the car moving until it passes the stop, seen as a
            // change of index.
            if (line.length * distance > 170.0f) {
                car.speed = MinF(car.speed + 0.5f * t, 10.0f);
            } else {
                car.speed = MaxF(car.speed - 0.3f * t, 1.0f);
            }
        } else {
            // Passed a stop.
            car.speed = 0.0f;
            car.dwell = 4.0f;
        }
        car.nextStop = index;
    }
    car.fraction += t * car.speed * line.invLength;
    // Bounds the work after a very long step: 6.3 drops to 2.3 in four rounds, then the floor
    // leaves 0.3.
    for (int32_t i = 0; car.fraction > 1.0f; ++i) {
        if (i >= 4) {
            car.fraction -= std::floor(car.fraction);
            break;
        }
        car.fraction -= 1.0f;
    }
    const float step = car.speed * t;
    car.cursor.Walk(step, car.direction);
    // A car without a vehicle is tracked on the centre line, leaving out the lane offsets.
    const Vec4 now = coarse ? car.cursor.CentrePoint() : car.cursor.LanePoint();
    car.velocity.SubXyz(now, car.position);
    car.velocity = car.velocity.ScaleXyz(r);
    car.position = Vec4(now.x, now.y, now.z, 1.0f);
    if (car.vehicle == nullptr || car.model == nullptr) {
        car.pose.hasPrevious = 0;
        car.time = 0.0f;
        return;
    }
    // Walks copies so that the car's own cursor stays put. In both directions ahead lies 5 units
    // up the curve and behind 5 units down it; the negative distance extrapolates along the
    // current piece.
    LoopTrackCursor ahead = car.cursor;
    LoopTrackCursor behind = car.cursor;
    ahead.Walk(car.direction == 0 ? 5.0f : -5.0f, car.direction);
    behind.Walk(car.direction == 0 ? -5.0f : 5.0f, car.direction);
    car.pose.Place(car.model, ahead.LanePoint(), behind.LanePoint(), car.rideHeight, r, nullptr, car.speed);
    car.time = 0.0f;
}

// The model pointer is dropped along with the vehicle it came from. Calling this on a car without
// a vehicle does no harm.
void LoopTrackSystem::Release(LoopTrackCar& car) {
    car.model = nullptr;
    if (car.vehicle != nullptr && g_vehicles != nullptr) g_vehicles->RemoveVehicle(car.vehicle);
    car.vehicle = nullptr;
    car.pose.hasPrevious = 0;
}

void LoopTrackSystem::OnEnter(ProximityTracked* object) {
    for (LoopTrackCar& car : cars) {
        if (&car != object || car.vehicle != nullptr) continue;
        // A refusal leaves the car virtual until it next comes within range.
        if (SpawnTrackVehicle(kLoopTrackModel, car.position, &car.vehicle, &car.model)) car.pose.hasPrevious = 0;
        return;
    }
}

// On failure the outputs are left untouched. On success the model may still be null, and UpdateCar
// then moves the car without placing a body.
bool SpawnTrackVehicle(int32_t modelCode, const Vec4& position, VehicleEntityBase** vehicle, DynamicsModel** model) {
    if (g_vehicles == nullptr) return false;
    VehicleEntityBase* made = g_vehicles->CreateVehicleAt(modelCode, position, 0.0f, 1, 0);
    if (made == nullptr) return false;
    DynamicsModel* dynamics = nullptr;
    made->GetDynamics(&dynamics);
    *vehicle = made;
    *model = dynamics;
    made->DisableDynamics();
    // Only the track system moves the body.
    if (dynamics != nullptr && dynamics->GetPhysBody() != nullptr) PhysBody::Freeze(dynamics->GetPhysBody());
    return true;
}

// Fraction and cursor are kept, so the car travels on without a vehicle and reappears further
// along.
void LoopTrackSystem::OnLeave(ProximityTracked* object) {
    for (LoopTrackCar& car : cars) {
        if (&car != object || car.vehicle == nullptr) continue;
        Release(car);
        return;
    }
}

LoopTrackSystem* CreateLoopTrackSystem(const void* loopRoad, float rangeA, float rangeB) {
    auto* system = CreateService<LoopTrackSystem>(ServiceId::LoopTrackSystem);
    if (system == nullptr) return nullptr;
    system->Init(loopRoad, rangeA, rangeB);
    return system;
}

// Does nothing while no system exists, as does UpdateLoopTrack.
void ResetLoopTrack() {
    auto* system = ServiceTable::Get<LoopTrackSystem>(ServiceId::LoopTrackSystem);
    if (system != nullptr) system->Reset();
}

void UpdateLoopTrack(float dt) {
    auto* system = ServiceTable::Get<LoopTrackSystem>(ServiceId::LoopTrackSystem);
    if (system != nullptr) system->Update(dt);
}

void DestroyLoopTrackSystem() { ServiceTable::Destroy(ServiceId::LoopTrackSystem); }

// Gives a translation without rotation, whichever way the object faces.
void TrackObject::GetMatrix(Mat44* out) {
    out->SetIdentity();
    out->SetRow(3, position);
}
