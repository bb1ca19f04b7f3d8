/*
 * Drives one traffic car along a route of lanes and junction connections. Update is the frequent
 * pass: it projects the car onto the route and hands the dynamics model a road plane for its
 * wheels. Decide is the control pass: it changes lanes, extends the route, then turns target
 * speed, steering and obstacles into pedal, steering, handbrake and horn. Both share routeT_, the
 * car's place as a fraction of the whole route, so each change to the route must remap it. Decide
 * relies on the nearest point and route frame left by the latest projection.
 */
#include "traffic/TrafficDriver.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "core/Matrix.h"
#include "core/ScalarMath.h"
#include "dynamics/DynamicsModelBase.h"
#include "dynamics/VehicleBody.h"
#include "session/CollisionRegistry.h"
#include "traffic/RoadNet.h"
#include "traffic/TrafficAreaService.h"
#include "vehicles/VehicleEntityBase.h"
#include "vehicles/VehicleInterfaces.h"
#include "vehicles/VehicleVariant.h"
#include "world/ProximityRegistry.h"

namespace {

// Start value for the nearest-point search in Obstacles, so that the first distance found is
// smaller.
constexpr float kTrafficDriverLargest = 3.4028235e38f;
constexpr int32_t kWheels = 6;
constexpr int32_t kPlaneFlags = 6;
constexpr float kTrackReach = 210.0f;

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Brings an angle into -pi..pi by whole turns, so a heading difference takes the short way round:
// 3.5 becomes about -2.78.
float Wrap(float a) {
    while (a > kPi) a -= 2.0f * kPi;
    while (a < -kPi) a += 2.0f * kPi;
    return a;
}

// Heading 0 points along +z and a quarter turn along +x. Steering relies on the same convention
// when it calls Atan2Approx with x before z.
Vec4 HeadingDirection(float h) { return Vec4(SinApprox(h), 0.0f, CosApprox(h), 0.0f); }

// Mat44::TransformPoint's sums in the same order, on whole rows at once (w is left as the rows
// give it).
typedef float TrafficDriverRow __attribute__((vector_size(16)));
// rows[3] is added unscaled, so p counts as a point and its own w is ignored.
Vec4 TrafficDriverWheelInWorld(const Mat44& m, const Vec4& p) {
    TrafficDriverRow rows[4];
    std::memcpy(rows, m.m, sizeof(rows));
    const TrafficDriverRow out = ((p.x * rows[0] + p.y * rows[1]) + p.z * rows[2]) + rows[3];
    return Vec4(out[0], out[1], out[2], out[3]);
}

// The collider's attached object: a vehicle's answer to the attachment query (a tractor's
// trailer, a trailer's tractor), none for a plain car and for every collider that is no vehicle.
// A car is not its own attachment: contact and blocking ask for something hooked onto it.
VehicleEntityBase* AttachedObjectOf(PositionedObject* collider) {
    VehicleEntityBase* vehicle = collider->GetVehicle();
    if (vehicle == nullptr) return nullptr;
    // Stays null if the vehicle does not answer the query, which callers read as nothing attached.
    VehicleEntityBase* attached = nullptr;
    VehicleEvent query{VehicleVariant::kEventPartnerQuery, &attached, 0};
    vehicle->HandleEvent(&query);
    return attached;
}

bool ListContains(const RoadLane* lane, const RoadLane* const* list, uint32_t count) {
    return LaneListContains(lane, list, count);
}

// The state of phase `phase` of a signal, -1 when there is none.
int32_t PhaseState(const RoadNet& net, const JunctionSignal* signal, uint32_t phase) {
    if (signal == nullptr) return -1;
    std::span<uint32_t> phases = signal->Phases(net);
    // A phase index past the signal's list counts as no signal instead of reading beyond the span.
    return phase < phases.size() ? int32_t(phases[phase]) : -1;
}

// The signal state at the end a lane is driven towards.
int32_t LaneEndSignal(const RoadNet& net, const RoadLane* lane, bool reversed) {
    const LanePath* path = lane ? lane->GetLanePath(net) : nullptr;
    const RoadCurve* curve = path ? path->GetCurve(net) : nullptr;
    if (curve == nullptr) return -1;
    // A lane driven backwards is left at its curve's start, so end 0 and startPhase belong
    // together, as do end 1 and endPhase.
    const int end = reversed ? 0 : 1;
    return PhaseState(net, curve->GetSignal(net, end), reversed ? curve->startPhase : curve->endPhase);
}

// Looks for x in c's conflict list, not the reverse, so the order of the arguments matters. On a
// match, first tells whether x is entry 0 of that list; without one it is left untouched.
bool ConflictsWith(const RoadNet& net, const LaneConnection* c, const LaneConnection* x, bool* first) {
    const uint32_t n = c->ConflictCount();
    for (uint32_t i = 0; i < n; ++i) {
        if (c->GetConflict(net, i) == x) {
            *first = i == 0;
            return true;
        }
    }
    return false;
}

constexpr uint32_t kNoEntry = 0xFFFFFFFFu;

// The entry taken of `total` choices of which the first min(total, 16) are looked at, through
// `blocked(k)`: uniformly among the free ones when some but not all are blocked, else any of
// the total, by one random draw. With none free and noneFreeStops: kNoEntry, drawing nothing.
template <class Blocked>
uint32_t PickEntry(uint32_t total, const Blocked& blocked, bool noneFreeStops, LaggedFibRng& rng) {
    // total must not be zero, because it is used as a divisor below; both callers check that
    // first.
    const uint32_t m = total < 16 ? total : 16;
    bool taken[16] = {};
    uint32_t free = 0;
    for (uint32_t k = 0; k < m; ++k) {
        taken[k] = blocked(k);
        if (!taken[k]) ++free;
    }
    if (free == 0 && noneFreeStops) return kNoEntry;
    // The draw covers all of total, so with 20 choices and the first 16 free it can also return 16
    // to 19, which blocked() was not asked about.
    if (free == 0 || free == m) return rng.Next() % total;
    // Picks the want-th free entry. With three choices and entry 1 blocked, free is 2; a want of 2
    // passes entry 0, skips entry 1 and returns 2.
    uint32_t want = rng.Next() % free + 1;
    for (uint32_t k = 0; k < m; ++k)
        if (!taken[k] && --want == 0) return k;
    return 0;
}

}  // namespace

TrafficDriver::TrafficDriver(AiVehicleHandle* handle, const RoadLane* lane, bool forward, bool approachCheck,
                             bool hornEnabled)
    : handle_(handle), net_(RoadNet_Current()) {
    // Only a start value: Decide sets it again on each step from whether the car is on its route.
    approachCheck_ = approachCheck ? 1 : 0;
    hornEnabled_ = hornEnabled ? 1 : 0;
    if (net_ != nullptr && lane != nullptr) route_.AppendLane(*net_, lane, !forward);
    // The lane must be on the route before the car is projected onto it. Special drivers are
    // tracked by their front point, others by their position, here and in Track.
    FindOnRoute(IsSpecial() ? handle_->GetFrontPoint() : handle_->GetPosition());
    // Starts level with the route, so SmoothUp has no old direction to creep away from.
    smoothedUp_ = routeUp_;
    // Spread by the car's own random stream, so cars created together do not become ready to
    // change lanes together. The order of the two draws decides which value gets which number.
    laneChangeCooldown_ = handle_->Random().NextFloat() * 30.0f;
    speedFactor_ = 0.9f + handle_->Random().NextFloat() * 0.15f;
}

const RoadNet* TrafficDriver::Net() const { return net_; }

float TrafficDriver::Front() const {
    // A zero-length route has no reciprocal: the front is the car's own parameter.
    return routeT_ + handle_->GetRadius() * route_.InverseLength();
}

// Appending makes the route longer, so the same place becomes a smaller fraction. If 100 grows to
// 150 the factor is 2/3 and a routeT_ of 0.6 becomes 0.4, still 60 along. The junction mark is a
// fraction of the same route and must move with it, unless it holds the kNoJunction marker.
void TrafficDriver::Rescale(float factor) {
    routeT_ *= factor;
    if (junctionMark_ != kNoJunction) junctionMark_ *= factor;
}

void TrafficDriver::PopFront() {
    // Both fractions are mapped while the route still holds the element about to go; popping first
    // would map them against the wrong element.
    routeT_ = route_.MapPop(routeT_);
    if (junctionMark_ != kNoJunction) junctionMark_ = route_.MapPop(junctionMark_);
    route_.PopFront();
}

// The first lane on the route, which is the lane ahead when the car is still on a connection at
// the front. TryLaneChange checks the kind of element 0 to tell the two apart.
const RoadLane* TrafficDriver::CurrentLane() const {
    if (route_.LaneCount() > 0) return route_.LaneAt(0);
    if (route_.ConnectionCount() > 0 && net_ != nullptr) return route_.ConnectionAt(0)->GetToLane(*net_);
    return nullptr;
}

// Holds at most one lane: further calls do nothing until Decide gives the lane back. Other drivers
// avoid reserved lanes in ChooseRoute and TryLaneChange.
void TrafficDriver::Reserve(TrafficAreaService* service, const RoadLane* lane) {
    if (service == nullptr || lane == nullptr || reservedLane_ != nullptr) return;
    service->ReserveLane(lane);
    reservedLane_ = lane;
}

// ---- Per-tick pass ----

void TrafficDriver::FindOnRoute(const Vec4& p) {
    RoadFrame frame;
    bool framed = false;
    routeT_ = route_.NearestWithFrame(p, &routeDistanceSquared_, &nearestRoutePoint_, &frame, &framed);
    if (framed) {
        routeForward_ = frame.forward;
        routeSide_ = frame.side;
        routeUp_ = frame.up;
    }
}

Vec4 TrafficDriver::KeptHeadingDirection(float heading) {
    // A car standing still asks for the same heading every tick.
    uint32_t bits;
    // Compares the bit pattern, so only an identical heading reuses the stored direction.
    // haveHeading_ covers the first call, when there is nothing stored to compare with.
    std::memcpy(&bits, &heading, sizeof(bits));
    if (!haveHeading_ || bits != headingBits_) {
        headingDirection_ = HeadingDirection(heading);
        headingBits_ = bits;
        haveHeading_ = 1;
    }
    return headingDirection_;
}

// Decides afresh whether the car is off its route: more than 4 units away, or pointing too far
// from the route's direction. During a lane change neither test sets the flag, since the car
// starts out beside its new lane; laneChanging_ ends once the car is both close and aligned.
void TrafficDriver::Track(const RoadSection* section) {
    if (handle_ == nullptr || net_ == nullptr) return;
    FindOnRoute(IsSpecial() ? handle_->GetFrontPoint() : handle_->GetPosition());
    handle_->ClearOffRoute();
    if (routeDistanceSquared_ > 16.0f) {
        if (!laneChanging_) handle_->SetOffRoute();
    } else {
        const Vec4 heading = KeptHeadingDirection(handle_->GetHeading());
        Vec4 flat(routeForward_.x, 0.0f, routeForward_.z, 0.0f);
        const float lengthSq = flat.LengthSquaredXyz();
        // A route direction with almost no horizontal part cannot be normalised or compared with a
        // heading, so it counts as aligned.
        if (lengthSq <= 0.00001f) {
            laneChanging_ = 0;
        } else {
            flat.NormaliseXyz(flat);
            // Both vectors are flat and of unit length, so 0.75 allows a difference of about 41
            // degrees.
            if (Vec4::DotXyz(heading, flat) < 0.75f) {
                if (!laneChanging_) handle_->SetOffRoute();
            } else {
                laneChanging_ = 0;
            }
        }
    }
    // A car judged off route is accepted after all when its nearest route element is a lane of the
    // section passed in.
    if (handle_->IsOffRoute() && section != nullptr) {
        const uint32_t k = route_.SegmentIndexAt(routeT_);
        if (k < route_.Count() && route_.KindAt(k) == TrafficRoute::kLane) {
            const RoadLane* lane = route_.LaneAt(route_.MarkIndexOf(k));
            if (lane != nullptr && lane->GetSection(*net_) == section) handle_->ClearOffRoute();
        }
    }
}

// Moves the up vector by at most one small step per call, so a change of slope between route
// elements does not tilt the wheel plane at once.
void TrafficDriver::SmoothUp() {
    // Once caught up it stays until the route's up changes.
    if (std::memcmp(&smoothedUp_, &routeUp_, sizeof(Vec4)) == 0) return;
    Vec4 d;
    d.SubXyz(smoothedUp_, routeUp_);
    // 6.25e-6 is the square of the 0.0025 step. A gap of one step or less is closed exactly, which
    // avoids overshooting; a gap of 0.01 takes about four calls.
    if (d.LengthSquaredXyz() > 6.25e-6f) {
        d.NormaliseXyz(d);
        Vec4 moved;
        moved.SubXyz(smoothedUp_, d.ScaleXyz(0.0025f));
        // Stepping between nearly opposite vectors could leave almost nothing to normalise, so the
        // target is taken directly.
        if (moved.LengthSquaredXyz() < 0.00001f * 0.00001f) {
            smoothedUp_ = routeUp_;
        } else {
            smoothedUp_.NormaliseXyz(moved);
        }
    } else {
        smoothedUp_ = routeUp_;
    }
}

uint32_t TrafficDriver::WheelMask(VehicleBody* body) {
    // A body's wheels are its model's: asked again only for another body.
    if (body != wheelBody_) {
        wheelBody_ = body;
        wheelMask_ = 0;
        // Bit i stands for wheel i. A null body ends the loop at once and leaves the mask empty.
        for (int32_t i = 0; body != nullptr && i < kWheels; ++i)
            if (body->HasWheel(i)) wheelMask_ |= uint8_t(1u << i);
    }
    return wheelMask_;
}

void TrafficDriver::RoadPlane(DynamicsModelBase* model) {
    Vec4 n(0.0f, 1.0f, 0.0f, 0.0f);
    Vec4 through = nearestRoutePoint_;
    bool inConnection = false;
    for (uint32_t i = 0; i < route_.ConnectionCount(); ++i) {
        const TrafficConnectionMark& m = route_.ConnectionMark(i);
        // Both ends are inclusive and the first match wins, so a car exactly on a shared boundary
        // gets the earlier connection.
        if (!(m.start <= routeT_ && routeT_ <= m.end)) continue;
        const uint32_t k = route_.ConnectionElement(i);
        if (k >= route_.Count()) break;
        // The route's segment keeps the connection's start point.
        const PathSegment& segment = route_.SegmentAt(k).segment;
        through = segment.kind == PathSegment::kConnection && segment.connection != nullptr
                      ? segment.connectionEnds[0]
                      : segment.EndPosition(0);
        inConnection = true;
        break;
    }
    if (!inConnection) n = smoothedUp_;
    // The plane is n.p + d = 0; d is chosen so that it holds at the point picked above.
    const float d = -(n.x * through.x + n.y * through.y + n.z * through.z);
    // A plane standing upright has no single height at a given x and z; 1 replaces the reciprocal
    // to avoid dividing by zero.
    const float inverseY = n.y != 0.0f ? 1.0f / n.y : 1.0f;
    // Wheels the body lacks keep height 0 and flags 0, though the normal is filled in for all six.
    float heights[kWheels] = {};
    Vec4 normals[kWheels];
    int32_t flags[kWheels] = {};
    const Vec4 normal(n.x, n.y, n.z, 1.0f);
    for (int32_t i = 0; i < kWheels; ++i) normals[i] = normal;
    const uint32_t wheels = WheelMask(handle_->GetBody());
    if (wheels != 0) {
        const Mat44 m = handle_->GetMatrix();
        // Each round clears the lowest set bit, so a mask of binary 1011 visits wheels 0, 1 and 3.
        for (uint32_t left = wheels; left != 0; left &= left - 1) {
            const int32_t i = std::countr_zero(left);
            const Vec4 w = TrafficDriverWheelInWorld(m, handle_->WheelPoint(i));
            // Plane height under the wheel point minus the point's own y, so negative means the
            // point is above the road. With a level plane at 5 and a wheel point at 5.3, d is -5
            // and the result is -0.3.
            heights[i] = -(n.x * w.x + n.z * w.z + d) * inverseY - w.y;
            flags[i] = kPlaneFlags;
        }
    }
    model->SetWheelInputs(heights, normals, flags);
}

// Runs once per tick. Projection comes first, because smoothing, the lane flags and the plane all
// read what it leaves behind.
void TrafficDriver::Update(bool enabled, const RoadSection* section) {
    if (handle_ == nullptr || net_ == nullptr) return;
    // Nothing in the pass replaces the car's model, so the one found here takes the plane.
    DynamicsModelBase* const model = handle_->SubStepTickModel();
    if (model == nullptr) return;
    handle_->ClearOnFullSimulationCurve();
    // The car is projected on every second call only; the calls between reuse the last routeT_ and
    // frame.
    if ((trackPhase_++ & 1u) == 0) Track(section);
    SmoothUp();
    for (uint32_t i = 0; route_.FullSimulationLaneCount() > 0 && i < route_.LaneCount(); ++i) {
        const TrafficLaneMark& m = route_.LaneMark(i);
        if (m.start <= routeT_ && routeT_ <= m.end && m.fullSimulation) handle_->SetOnFullSimulationCurve();
    }
    // Set when the car may take the plane without the proximity test: checked, enabled, not held,
    // not on a full-simulation lane and not near a junction.
    bool goToPlane = false;
    if (approachCheck_ && enabled && !handle_->IsHeld() && !handle_->IsOnFullSimulationCurve()) {
        const float length = route_.Length();
        // Being near a junction is remembered until the car is more than 8 beyond the junction's
        // end mark. On a route of length 100 with the mark at 0.5, it clears just past 0.58.
        if (nearJunction_ && (routeT_ - junctionMark_) * length > 8.0f) nearJunction_ = 0;
        if (!nearJunction_) {
            for (uint32_t i = 0; i < route_.ConnectionCount(); ++i) {
                const TrafficConnectionMark& m = route_.ConnectionMark(i);
                // Plain connections do not count as junctions. Only the first other one is
                // examined, as the break below ends the search either way.
                if (m.connection->IsPlain()) continue;
                if ((m.start - routeT_) * length < 8.0f) {
                    nearJunction_ = 1;
                    junctionMark_ = m.end;
                }
                break;
            }
        }
        goToPlane = !nearJunction_;
    }
    if (!goToPlane) {
        if (ProximityRegistry* proximity = ProximityRegistry::Get()) {
            float x = 0.0f, z = 0.0f;
            handle_->GetPositionXZ(&x, &z);
            // Leaves the model without plane input for this tick when a registered region lies
            // within reach.
            if (proximity->IsNearAnyRegion(x, z, handle_->GetRadius(), kTrackReach)) return;
        }
    }
    RoadPlane(model);
}

// ---- Route extension and lane change ----

void TrafficDriver::ChooseRoute(TrafficAreaService* service, const RoadLane* const* excluded, uint32_t excludedCount) {
    if (net_ == nullptr || handle_ == nullptr) return;
    const bool special = IsSpecial();
    LaggedFibRng& rng = handle_->Random();
    auto reserved = [&](const RoadLane* lane) { return service != nullptr && service->IsLaneReserved(lane); };
    auto directionLanes = [&](const RoadLane* lane) {
        const RoadSection* s = lane ? lane->GetSection(*net_) : nullptr;
        return s ? s->LaneCount(0) + s->LaneCount(1) : 0u;
    };
    // Measured from the car, not from the route's start: at 0.8 of a route of length 100 only 20
    // remain, so it is extended. The element and connection limits stop the loop when storage is
    // full.
    while ((1.0f - routeT_) * route_.Length() < 30.0f && route_.Count() < TrafficRoute::kMaxElements &&
           route_.ConnectionCount() < TrafficRoute::kMaxElements && route_.LaneCount() > 0) {
        const uint32_t lastLane = route_.LaneCount() - 1;
        const RoadLane* lane = route_.LaneAt(lastLane);
        const bool reversed = route_.ReversedAt(lastLane);
        const uint32_t n = lane->ConnectionCount();
        if (n > 0) {
            // A junction takes two entries: the connection and the lane after it.
            if (route_.Count() + 2 > TrafficRoute::kMaxElements) return;
            const uint32_t chosen = PickEntry(
                n,
                [&](uint32_t k) {
                    const LaneConnection* c = lane->GetConnection(*net_, k);
                    const RoadLane* to = c ? c->GetToLane(*net_) : nullptr;
                    return c == nullptr || to == nullptr || reserved(to) ||
                           (special && ((c->conflicts & 0x80) != 0 || directionLanes(to) < 4));
                },
                special, rng);
            if (chosen == kNoEntry) return;
            const LaneConnection* c = lane->GetConnection(*net_, chosen);
            const RoadLane* to = c ? c->GetToLane(*net_) : nullptr;
            // Exclusion is tested after the draw and not while choosing, so hitting an excluded
            // lane ends this attempt; a later call draws again.
            if (to == nullptr || ListContains(to, excluded, excludedCount)) return;
            // Each append returns a factor for the length at that moment, so it must be applied
            // before the next append.
            Rescale(route_.AppendConnection(*net_, c));
            Rescale(route_.AppendLane(*net_, to, (c->flags & LaneConnection::kEnterToLaneAtEnd) != 0));
            continue;
        }
        const int end = reversed ? 0 : 1;
        const uint32_t s = lane->SuccessorCount(end);
        if (s == 0) return;
        const uint32_t chosen = PickEntry(
            s,
            [&](uint32_t k) {
                const RoadLane* next = net_->Lane(lane->Successor(*net_, end, k).lane);
                return next == nullptr || reserved(next) || (special && directionLanes(next) < 4);
            },
            false, rng);
        const LaneLink link = lane->Successor(*net_, end, chosen);
        const RoadLane* next = net_->Lane(link.lane);
        if (next == nullptr || ListContains(next, excluded, excludedCount)) return;
        Rescale(route_.AppendLane(*net_, next, link.backwards));
    }
    while (route_.Count() > 0 && routeT_ > route_.SpanAt(0)) PopFront();
}

// Replaces the whole route by a single lane and projects the car onto it. The rest of the route is
// lost; ChooseRoute, called next in Decide, builds it up again.
void TrafficDriver::ChangeLane(const RoadLane* lane, bool reversed) {
    laneChanging_ = 1;
    while (route_.Count() > 0) route_.PopFront();
    route_.Clear();
    if (net_ != nullptr && lane != nullptr) route_.AppendLane(*net_, lane, reversed);
    FindOnRoute(handle_->GetPosition());
    smoothedUp_ = routeUp_;
    // The old mark was a fraction of the discarded route and means nothing on the new one.
    junctionMark_ = kNoJunction;
    nearJunction_ = 0;
}

// Moves the car to a neighbouring lane of the same direction when its speed is moderate, the curve
// qualifies, more than 100 units of it remain and the target lane is free nearby.
void TrafficDriver::TryLaneChange(const TrafficDecisionInput& in) {
    if (IsSpecial() || handle_->IsBike() || laneChangeCooldown_ > 0.0f) return;
    const float speed = handle_->GetSpeed();
    // Written as a negated range so that a NaN speed is refused as well.
    if (!(speed > 12.0f && speed < 25.0f) || route_.Count() == 0) return;
    const uint32_t k = route_.SegmentIndexAt(routeT_);
    if (route_.KindAt(k) != TrafficRoute::kLane) return;
    const uint32_t mark = route_.MarkIndexOf(k);
    const RoadLane* r = route_.LaneAt(mark);
    const RoadSection* section = r->GetSection(*net_);
    const RoadCurve* curve = section ? section->GetCurve(*net_) : nullptr;
    if (curve == nullptr || curve->ClassifySpan(*net_, 0.0f, 1.0f) != 0) return;
    const float local = route_.LocalParameterAt(routeT_);
    if (!((1.0f - local) * curve->length > 100.0f)) return;
    int direction = 0;
    // The section lists lanes by direction, so the lane is sought in direction 0 and then in 1.
    // That direction later decides whether the new lane is driven in reverse.
    uint32_t n = section->LaneIndexIn(*net_, r, 0);
    if (n == RoadSection::kNotListed) {
        direction = 1;
        n = section->LaneIndexIn(*net_, r, 1);
    }
    if (n == RoadSection::kNotListed) return;
    const uint32_t v = section->LaneCount(direction);
    if (v < 2) return;
    uint32_t target;
    int32_t side;
    // A higher index lies to the right. The outermost lanes have one neighbour, so only a middle
    // lane needs a random draw; with two lanes, 0 goes to 1 and 1 goes to 0.
    if (n == 0) {
        target = 1;
        side = kRight;
    } else if (n == v - 1) {
        target = v - 2;
        side = kLeft;
    } else if (handle_->Random().NextBool()) {
        target = n + 1;
        side = kRight;
    } else {
        target = n - 1;
        side = kLeft;
    }
    // Written before the last checks, so it may change without a lane change following. The
    // indicators read it only while laneChangeTimer_ runs, and that has run out by the time the
    // longer cooldown allows another attempt.
    laneChangeSide_ = side;
    const RoadLane* w = section->GetLane(*net_, direction, target);
    if (w == nullptr || (in.service != nullptr && in.service->IsLaneReserved(w))) return;
    // 30 units as a fraction of the curve: on a length of 300 it is 0.1, so a car at 0.55 blocks a
    // change made at 0.5.
    const float window = curve->invLength * 30.0f;
    for (uint32_t i = 0; i < in.others.count; ++i) {
        const TrafficDriver* d = in.others.drivers[i];
        if (d == this || d->route_.Count() == 0 || d->CurrentLane() != w) continue;
        // A car still on the connection into the lane is at its start: two cars leaving a
        // junction side by side would otherwise swap lanes and each stop for the other.
        const float theirs = d->route_.KindAt(0) == TrafficRoute::kLane ? d->route_.LocalParameterAt(d->routeT_) : 0.0f;
        if (std::fabs(theirs - local) < window) return;
    }
    ChangeLane(w, direction == 1);
    // At least 6 units of time pass between changes. The shorter timer below keeps the indicator
    // on and lengthens the steering look-ahead.
    laneChangeCooldown_ = handle_->Random().NextFloat() * 30.0f + 6.0f;
    laneChangeTimer_ = 3.5f;
}

// ---- Speed profile ----

float TrafficDriver::PieceSpeedFor(bool special, float l) {
    // Short curve pieces are driven slowly and long ones fast, within limits. A piece of length 20
    // gives 16 for an ordinary driver and 6 for a special one; at length 50 the ordinary speed is
    // capped at 27.
    return special ? Clamp(0.3f * l, 0.5f, 9.0f) : Clamp(0.8f * l, 3.0f, 27.0f);
}

float TrafficDriver::ClassSpeedFor(bool special, int32_t c) {
    static constexpr float kNormal[3] = {27.0f, 20.0f, 5.0f};
    static constexpr float kSpecial[3] = {9.0f, 5.0f, 0.5f};
    // Classes below 0 use the first entry and those above 2 the last, which keeps the table index
    // in range.
    const int32_t i = c < 0 ? 0 : (c > 2 ? 2 : c);
    return special ? kSpecial[i] : kNormal[i];
}

float TrafficDriver::PieceSpeed(float l) const { return PieceSpeedFor(IsSpecial(), l); }
float TrafficDriver::ClassSpeed(int32_t c) const { return ClassSpeedFor(IsSpecial(), c); }

// Speed at which route element k should be entered, or -1 when there is no such element or its
// curve has no shape. Zero is a usable speed, so callers test for a negative value.
float TrafficDriver::ElementEntrySpeed(uint32_t k) const {
    if (k >= route_.Count()) return -1.0f;
    if (route_.KindAt(k) == TrafficRoute::kConnection)
        return ClassSpeed(route_.ConnectionAt(route_.MarkIndexOf(k))->Class());
    const uint32_t mark = route_.MarkIndexOf(k);
    const LanePath* path = route_.LaneAt(mark)->GetLanePath(*net_);
    const RoadCurve* curve = path ? path->GetCurve(*net_) : nullptr;
    if (curve == nullptr || curve->shapeCount == 0) return -1.0f;
    if (!route_.ReversedAt(mark)) return PieceSpeed(curve->PieceLength(*net_, 0, 0));
    // A reversed lane is entered at the far end of its curve, hence the last piece of the last
    // shape. The check on pieces below keeps the unsigned subtraction from wrapping.
    const uint32_t shape = curve->shapeCount - 1u;
    const uint32_t pieces = curve->PieceCount(*net_, shape);
    return PieceSpeed(curve->PieceLength(*net_, shape, pieces > 0 ? pieces - 1 : 0));
}

// Blends the speed for the piece under the car with that of the piece after it, so the car slows
// before a tighter piece and speeds up gradually before a faster one. A lane without a curve
// yields 0.
float TrafficDriver::TargetSpeed() const {
    if (route_.Count() == 0 || net_ == nullptr) return 0.0f;
    const uint32_t k = route_.SegmentIndexAt(routeT_);
    float current = 0.0f, next = -1.0f, pieceLength = 0.0f, covered = 0.0f;
    if (route_.KindAt(k) == TrafficRoute::kConnection) {
        current = ClassSpeed(route_.ConnectionAt(route_.MarkIndexOf(k))->Class());
        pieceLength = TrafficRoute::kConnectionLength;
        covered = route_.LocalParameterAt(routeT_) * TrafficRoute::kConnectionLength;
    } else {
        const uint32_t mark = route_.MarkIndexOf(k);
        const bool reversed = route_.ReversedAt(mark);
        const LanePath* path = route_.LaneAt(mark)->GetLanePath(*net_);
        const RoadCurve* curve = path ? path->GetCurve(*net_) : nullptr;
        if (curve != nullptr) {
            const float x = route_.LocalParameterAt(routeT_);
            // Route parameters run in the driving direction, curve parameters from the curve's
            // start, so a reversed lane is mirrored here and again for the distance covered.
            const float t = reversed ? 1.0f - x : x;
            const uint32_t shape = curve->ShapeIndexAt(*net_, t);
            const float u = curve->LocalParameterAt(*net_, t);
            const uint32_t piece = curve->PieceIndexAt(*net_, shape, u);
            const float p = curve->PieceLocalParameterAt(*net_, shape, u);
            pieceLength = curve->PieceLength(*net_, shape, piece);
            current = PieceSpeed(pieceLength);
            covered = (reversed ? 1.0f - p : p) * pieceLength;
            const uint32_t pieces = curve->PieceCount(*net_, shape);
            // The next piece is sought in driving order: within this shape, then in the
            // neighbouring shape. If neither has one, next stays negative and the following route
            // element supplies it.
            if (!reversed && piece + 1 < pieces) {
                next = PieceSpeed(curve->PieceLength(*net_, shape, piece + 1));
            } else if (reversed && piece > 0) {
                next = PieceSpeed(curve->PieceLength(*net_, shape, piece - 1));
            } else if (!reversed && shape + 1 < curve->shapeCount) {
                next = PieceSpeed(curve->PieceLength(*net_, shape + 1, 0));
            } else if (reversed && shape > 0) {
                const uint32_t before = curve->PieceCount(*net_, shape - 1);
                next = PieceSpeed(curve->PieceLength(*net_, shape - 1, before > 0 ? before - 1 : 0));
            }
        }
    }
    if (next < 0.0f) next = ElementEntrySpeed(k + 1);
    // The end of the route: nothing known beyond it, so slow towards it.
    if (next < 0.0f) next = 0.0f;
    const float rise = IsSpecial() ? 0.01f : 0.05f;
    if (current > next) {
        // Slows by 0.25 per unit left in the piece. With current 27, next 11 and 20 units to go,
        // the result is 16, reaching 11 at the piece's end.
        const float approach = next + (pieceLength - covered) * 0.25f;
        return current < approach ? current : approach;
    }
    // Gains a little for each unit covered and stops at the next speed: from 11 after 40 units an
    // ordinary driver gets 13.
    const float grow = current + covered * rise;
    return next < grow ? next : grow;
}

// State at the end of the last lane before element k. It is -1 when no lane precedes k, which
// MustYieldAt does not mistake for the stopping state 0.
int32_t TrafficDriver::SignalStateBefore(uint32_t k) const {
    int32_t state = -1;
    for (uint32_t i = 0; i < k && i < route_.Count(); ++i) {
        if (route_.KindAt(i) != TrafficRoute::kLane) continue;
        const uint32_t mark = route_.MarkIndexOf(i);
        state = LaneEndSignal(*net_, route_.LaneAt(mark), route_.ReversedAt(mark));
    }
    return state;
}

// Aims at a route point ahead of the front and returns the heading error. The look-ahead grows
// with speed, 15 units at speed 20, and is 40 during a lane change so that a car crosses over
// gently.
float TrafficDriver::Steering(float speed, float front) const {
    const float h = handle_->GetHeading();
    const Vec4 car = handle_->GetPosition();
    float lookAhead;
    if (handle_->IsBike())
        lookAhead = Clamp(0.5f * speed, 2.0f, 50.0f);
    else
        lookAhead = laneChangeTimer_ > 0.0f ? 40.0f : Clamp(0.75f * speed, 2.0f, 50.0f);
    const Vec4 target = route_.PositionAt(front + lookAhead * route_.InverseLength());
    // Without wrapping, a heading of 3.0 and a bearing of -3.0 would read as 6.0 and turn the car
    // the long way; wrapped it is about -0.28.
    const float e = Wrap(h - Atan2Approx(target.x - car.x, target.z - car.z));
    // The yaw rate damps the turn, so a bike does not swing past its target.
    if (handle_->IsBike()) return (handle_->GetYawRate() + 3.0f * e) * 1.3f;
    float correction = 0.0f;
    if (speed < 8.0f) {
        const float dx = car.x - nearestRoutePoint_.x, dz = car.z - nearestRoutePoint_.z;
        const float d2 = dx * dx + dz * dz;
        // At low speed the sideways offset is corrected too, but only from 0.2 units on. It grows
        // with the squared distance, 0.65 at one unit, and its sign depends on which side of the
        // route the car is.
        if (d2 >= 0.04f) {
            correction = 0.65f * d2;
            if (dx * routeSide_.x + dz * routeSide_.z > 0.0f) correction = -correction;
        }
    }
    return e + correction;
}

int32_t TrafficDriver::OwnIndex(const TrafficDriverList& list) const {
    for (uint32_t i = 0; i < list.count; ++i)
        if (list.drivers[i] == this) return int32_t(i);
    return -1;
}

// Decides whether another listed driver goes first at connection `mark`. Class 2 has precedence
// over class 1, and class 1 over the rest; equals are settled by waiting time and then by list
// position.
bool TrafficDriver::MustYieldAt(const TrafficDecisionInput& in, uint32_t k, uint32_t mark) const {
    const LaneConnection* x = route_.ConnectionAt(mark);
    const int32_t q = x->Class();
    const float ours = route_.WaitTimeAt(mark);
    const int32_t own = OwnIndex(in.others);
    for (uint32_t i = 0; i < in.others.count; ++i) {
        const TrafficDriver* d = in.others.drivers[i];
        if (d == this || d->handle_ == nullptr) continue;
        const TrafficRoute& other = d->route_;
        uint32_t connection = 0;
        for (uint32_t e = 0; e < other.Count(); ++e) {
            if (other.KindAt(e) != TrafficRoute::kConnection) continue;
            // Counts connections alone, because connection marks are numbered separately from
            // route elements.
            const uint32_t cm = connection++;
            const LaneConnection* c = other.ConnectionAt(cm);
            bool first = false;
            if (!ConflictsWith(*net_, c, x, &first)) continue;
            // Comes before the speed test, so a car whose route starts on a connection keeps its
            // precedence here even when standing still.
            if (first && other.KindAt(0) == TrafficRoute::kConnection) return true;
            // Cars that stand still, or are held by a signal in state 0, are not waited for;
            // otherwise two stopped cars could each wait for the other.
            if (!(d->handle_->GetSpeed() > 0.1f) || d->SignalStateBefore(e) == 0) continue;
            const int32_t cc = c->Class();
            bool compare = false;
            if (q == 1) {
                if (cc == 2) return true;
                compare = cc == 1;
            } else if (q == 2) {
                compare = cc == 2;
            } else {
                if (cc == 1 || cc == 2) return true;
                compare = true;
            }
            if (!compare) continue;
            const float theirs = other.WaitTimeAt(cm);
            // The longer wait goes first and a tie goes to the higher index. With equal waits at 3
            // and 5, car 3 yields and car 5, making the same comparison, does not, so exactly one
            // of them moves.
            if (theirs > ours || (theirs == ours && int32_t(i) > own)) return true;
        }
    }
    (void)k;
    return false;
}

// Shortens *z to the nearest reason to stop, measured from the car's front, with *y the speed of
// that reason along our heading. Junction stops are looked at first and colliders second, so
// *carAhead means the final *z belongs to a collider.
void TrafficDriver::Obstacles(const TrafficDecisionInput& in, bool yielding, float front, float speed, float* z,
                              float* y, bool* carAhead, bool* contact) {
    const float length = route_.Length();
    // Negative means no signal stop was found; the blocking test below depends on it.
    signalStop_ = -1.0f;
    if (yielding) {
        int32_t state = -1;
        uint32_t connection = 0;
        for (uint32_t k = 0; k < route_.Count(); ++k) {
            if (route_.KindAt(k) == TrafficRoute::kLane) {
                const uint32_t mark = route_.MarkIndexOf(k);
                state = LaneEndSignal(*net_, route_.LaneAt(mark), route_.ReversedAt(mark));
                continue;
            }
            const uint32_t mark = connection++;
            // A connection at the front of the route is one the car is already on, and it must not
            // stop in the middle of it. The counter has moved on by then, so later marks still
            // match.
            if (k == 0) continue;
            const TrafficConnectionMark& m = route_.ConnectionMark(mark);
            const float distance = (m.start - front) * length;
            bool stop = false;
            if ((m.connection->conflicts & 0x80) != 0 && !m.released) {
                stop = true;
            } else if (state == 0) {
                stop = true;
                signalStop_ = distance;
            } else if (state == 2 && Clamp(0.5f * speed, 2.0f, 18.0f) < distance) {
                stop = true;
                signalStop_ = distance;
            } else {
                stop = MustYieldAt(in, k, mark);
            }
            if (stop) {
                if (distance < *z) {
                    *z = distance;
                    *y = 0.0f;
                }
                // Later connections lie farther along the route, so the first stop is the nearest.
                break;
            }
        }
    }
    CollisionRegistry* colliders = CollisionRegistry::Instance();
    if (colliders == nullptr) return;
    const Vec4 car = handle_->GetPosition();
    const float ourRadius = handle_->GetRadius();
    const float ourHeight = handle_->GetHeight();
    const Vec4 ourDirection = HeadingDirection(handle_->GetHeading());
    const float rear = routeT_ - ourRadius * route_.InverseLength();
    const AiPositionedObject* self = handle_->GetPositionedObject();
    for (uint32_t i = 0; i < colliders->Count(); ++i) {
        PositionedObject* other = colliders->GetAt(i);
        if (other == nullptr || other == self) continue;
        Vec4 p(0, 0, 0, 1);
        other->GetPosition(&p);
        const float r = other->GetRadius();
        Vec4 delta;
        delta.SubXyz(p, car);
        const float reach = r + ourRadius + 30.0f;
        const float d2 = delta.LengthSquaredXyz();
        // Cheap distance test that drops far colliders before the attachment query and the route
        // search.
        if (!(d2 < reach * reach)) continue;
        const bool attached = AttachedObjectOf(other) != nullptr;
        // Something with an attachment, centred within 4 units. Decide answers with the handbrake
        // when the car is nearly stopped.
        if (attached && d2 < 16.0f) *contact = true;
        float dsq = kTrafficDriverLargest;
        Vec4 routePoint(0, 0, 0, 0);
        const float a = route_.NearestParameter(p, &dsq, &routePoint);
        const float dx = routePoint.x - p.x, dz = routePoint.z - p.z;
        const float xzReach = r + 4.5f;
        if (!(dx * dx + dz * dz < xzReach * xzReach)) continue;
        // Ignores colliders well above or below the route, such as traffic on a road crossing over
        // it.
        if (!(std::fabs(routePoint.y - p.y) < other->GetHeight() + ourHeight)) continue;
        if (!(r + (a - rear) * length > 0.0f)) continue;
        Vec4 direction;
        other->GetDirection(&direction);
        // Offsets between collider and route point in the collider's own forward and side axes, so
        // a long vehicle standing across the road is judged by its shape and not by its radius
        // alone.
        const float forwardOffset = -(dx * direction.x + dz * direction.z);
        const float sideOffset = -(dx * direction.z - dz * direction.x);
        if (!(std::fabs(forwardOffset) < other->GetLength() + 0.75f)) continue;
        if (!(std::fabs(sideOffset) < 0.8f * other->GetWidth() + 0.75f)) continue;
        // The collider's far edge must reach beyond the car's own place on the route; anything
        // wholly behind that is no obstacle.
        if (!(r + (a - routeT_) * length > 0.0f)) continue;
        // From our front to the collider's near edge: at 0.5 with our front at 0.3, length 100 and
        // radius 3, the gap is 17.
        const float gap = (a - front) * length - r;
        if (gap < *z) {
            *z = gap;
            // Oncoming traffic gives a negative speed here, which makes Decide brake harder than
            // for something standing still.
            Vec4 velocity(0, 0, 0, 0);
            other->GetVelocity(&velocity);
            *y = Vec4::DotXyz(velocity, ourDirection);
            *carAhead = true;
        }
        const TrafficDriver* driver = nullptr;
        for (uint32_t j = 0; j < in.others.count; ++j) {
            const TrafficDriver* d = in.others.drivers[j];
            if (d != this && d->handle_ != nullptr && d->handle_->IsPositionedObject(other)) driver = d;
        }
        if (driver != nullptr) {
            blocked_ = 0;
            // A car with a working driver counts as moving traffic. Its gap still slows us, but it
            // gives no cause to reserve the lane.
            if (!driver->handle_->IsHeld() && !driver->handle_->IsOffRoute()) continue;
        }
        bool block;
        // Near a signal stop a vehicle with an attachment may just be queueing, so within 30 units
        // it counts as a blockage only when it faces against us.
        if (!attached || signalStop_ < 0.0f || signalStop_ > 30.0f) {
            block = true;
        } else {
            block = Vec4::DotXyz(direction, ourDirection) < 0.0f;
        }
        if (block) {
            blocked_ = 1;
            Reserve(in.service, CurrentLane());
        }
    }
}

// ---- Decision step ----

void TrafficDriver::UpdateIndicators(float dt30) {
    // All four channels are cleared first, so each return below leaves the indicators dark. Left
    // uses 70 and 12, right 71 and 13.
    for (int32_t channel : {70, 71, 12, 13}) handle_->SetControl(channel, 0, 0);
    int32_t side = 0;
    // A lane change takes precedence over the next turn, which is signalled from 100 units before
    // its connection.
    if (laneChangeTimer_ > 0.0f) {
        side = laneChangeSide_;
    } else if (route_.ConnectionCount() > 0) {
        const TrafficConnectionMark& m = route_.ConnectionMark(0);
        const float ahead = (m.start - routeT_) * route_.Length();
        if (ahead >= 0.0f && ahead <= 100.0f) {
            const uint32_t turn = m.connection->TurnIndicator();
            side = turn == 0 ? kLeft : (turn == 1 ? kRight : 0);
        }
    }
    if (side == 0) return;
    indicatorTimer_ += dt30;
    // Lit and dark phases last just over 0.3 each. The timer advances only while there is a side
    // to signal.
    if (indicatorTimer_ > 0.3f) {
        indicatorTimer_ = 0.0f;
        indicatorOn_ = indicatorOn_ ? 0 : 1;
    }
    if (!indicatorOn_) return;
    if (side == kLeft) {
        handle_->SetControl(70, 1, 1);
        handle_->SetControl(12, 1, 1);
    } else {
        handle_->SetControl(71, 1, 1);
        handle_->SetControl(13, 1, 1);
    }
}

void TrafficDriver::HornStep(float dt30, bool blocked, bool obstacleNear) {
    if (hornTimer_ > 0.0f) hornTimer_ -= dt30;
    bool condition;
    if (std::fabs(handle_->GetSpeed()) < 0.1f) {
        standingTime_ += dt30;
        // A standing car waits for more than 8 before it sounds the horn; a moving one may do so
        // at once.
        condition = blocked && obstacleNear && standingTime_ > 8.0f;
    } else {
        standingTime_ = 0.0f;
        condition = blocked && obstacleNear;
    }
    LaggedFibRng& rng = handle_->Random();
    if (condition) {
        if (hornTimer_ <= 0.0f) {
            // Reads hornOn_ before it is flipped: a horn now sounding gets a pause of 1 to 7, a
            // silent one a blast of 1 to 2.
            hornTimer_ = hornOn_ ? rng.NextFloat() * 6.0f + 1.0f : rng.NextFloat() + 1.0f;
            hornOn_ = hornOn_ ? 0 : 1;
        }
    } else if (hornTimer_ <= 0.0f) {
        hornOn_ = 0;
        hornTimer_ = rng.NextFloat() * 1.5f;
    }
}

// Computes and applies the controls for one step. Timers and lane changes come before route
// extension, and that before speed, steering and obstacles, because each stage reads the route the
// previous one leaves.
void TrafficDriver::Decide(const TrafficDecisionInput& in) {
    if (handle_ == nullptr || net_ == nullptr) return;
    const float dt30 = in.dt30;
    // A reservation lasts for one step; it is taken again below if the car is still stopped or
    // blocked.
    if (reservedLane_ != nullptr) {
        if (in.service != nullptr) in.service->ReleaseLane(reservedLane_);
        reservedLane_ = nullptr;
    }
    approachCheck_ = handle_->IsOffRoute() ? 0 : 1;
    clearedWord_ = 0;
    const float speed = handle_->GetSpeed();
    route_.UpdateConnectionTimers(dt30, routeT_, IsSpecial(), speed);
    AiControls c{};
    float standing = 0.0f;
    bool blocked = false, obstacleNear = false, contact = false;
    // Held, claimed, off route, or hit with an impulse above 5000, given here as its square.
    const bool stopped = handle_->IsHeld() || handle_->GetClaim() != nullptr || handle_->IsOffRoute() ||
                         handle_->MaxImpulseSquared() > 2.5e7f;
    if (stopped) {
        const bool holding = handle_->IsHeld() || handle_->GetClaim() != nullptr;
        // A held or claimed car is left to roll freely, while one off its route or struck is kept
        // in place.
        c.handbrake = holding ? 0.0f : 1.0f;
        Reserve(in.service, CurrentLane());
        UpdateIndicators(dt30);
    } else {
        float f = 1.0f;
        bool applied = false, yielding = true;
        const bool special = IsSpecial();
        if (handle_->IsAlarmed() || handle_->IsPanicked() || handle_->MaxImpulseSquared() > 4e6f) {
            // An ordinary driver hurries and ignores junction rules. A special one keeps its
            // normal speed and also skips the player test below.
            if (!special) {
                f = 1.5f;
                applied = true;
                yielding = false;
            }
        } else if (in.playerKnown) {
            const Vec4 car = handle_->GetPosition();
            Vec4 toPlayer;
            toPlayer.SubXyz(in.playerPosition, car);
            const float d2 = toPlayer.LengthSquaredXyz();
            // Reacts to the player within 40 units; at less than 3 the wanted speed is 0.
            if (d2 < 1600.0f) {
                if (d2 < 9.0f) {
                    f = 0.0f;
                    applied = true;
                } else if (Vec4::DotXyz(HeadingDirection(handle_->GetHeading()), toPlayer) > 0.0f) {
                    // The constant is 1/1591, the range from 9 to 1600, so the factor rises from 0
                    // to 1. With the player 20 units ahead, d2 is 400 and f about 0.25.
                    f = (d2 - 9.0f) * 0.0006285355f;
                    applied = true;
                } else if (!special) {
                    // With the player behind, the factor falls from 1.5 close by to 1 at 40 units;
                    // at 20 units it is about 1.38.
                    f = (1.0f - (d2 - 9.0f) * 0.0006285355f) * 0.5f + 1.0f;
                    applied = true;
                    yielding = false;
                }
            }
        }
        if (laneChangeCooldown_ > 0.0f) laneChangeCooldown_ -= dt30;
        if (laneChangeTimer_ > 0.0f) laneChangeTimer_ -= dt30;
        // Must run before ChooseRoute, since a change leaves one lane on the route that then needs
        // extending.
        TryLaneChange(in);
        ChooseRoute(in.service, in.excludedLanes, in.excludedCount);
        bool onLane = false;
        if (route_.Count() > 0) {
            const uint32_t k = route_.SegmentIndexAt(routeT_);
            onLane = route_.KindAt(k) == TrafficRoute::kLane;
            if (onLane && in.fastSection != nullptr &&
                route_.LaneAt(route_.MarkIndexOf(k))->GetSection(*net_) == in.fastSection) {
                f = 3.0f;
                applied = true;
            }
        }
        float x = TargetSpeed();
        float cap = 27.0f;
        if (route_.Count() > 0) {
            const RoadLane* first = route_.KindAt(0) == TrafficRoute::kLane ? route_.LaneAt(0)
                                                                             : route_.ConnectionAt(0)->GetToLane(*net_);
            const RoadSection* section = first ? first->GetSection(*net_) : nullptr;
            const RoadCurve* curve = section ? section->GetCurve(*net_) : nullptr;
            cap = curve != nullptr && curve->IsFast() ? 27.0f : 18.0f;
        }
        // The cap comes before the factor f, so a hurrying car can exceed it: 18 times 1.5 is 27.
        if (x > cap) x = cap;
        const float front = Front();
        c.steering = Steering(speed, front);
        // The end of the route is the first obstacle, with speed 0; Obstacles can only bring it
        // closer.
        float z = (1.0f - front) * route_.Length();
        float y = 0.0f;
        bool carAhead = false;
        blocked_ = 0;
        Obstacles(in, yielding, front, speed, &z, &y, &carAhead, &contact);
        blocked = blocked_ != 0;
        obstacleNear = z < 45.0f;
        trace_ = TrafficDecisionTrace{x, 0.0f, z, y, 0.0f, f, applied};
        // Keeps 5 more units behind another object than at a stop line. The trace and obstacleNear
        // use the distance without this margin.
        if (carAhead) z -= 5.0f;
        if (z <= 3.0f) {
            c.pedal = -1.0f;
            c.steering = 0.0f;
            c.handbrake = handle_->IsBike() ? 0.0f : 1.0f;
        } else {
            float brake = 0.0f;
            // Brakes in proportion to closing speed over distance: 15 towards something still at
            // 20 units gives 1.5, or 3.75 for a special driver. z is above 3 here, so the division
            // is bounded.
            if (speed > y) brake = (speed - y) / z * 2.0f * (special ? 2.5f : 1.0f);
            float t;
            if (applied)
                t = (f < 1.0f || onLane) ? f * x : x;
            else
                t = speedFactor_ * x;
            float a;
            // Three bands around the target: extra throttle below 90 percent, braking above 110
            // percent, a steady throttle between. At a target of 20 the steady value is about
            // 0.53, and a speed of 24 gives -1.
            if (speed < 0.9f * t)
                a = t * 0.02666677f * (t - speed > 5.0f ? 2.0f : 2.0f * (t - speed) + 1.0f);
            else if (speed > 1.1f * t)
                a = (t - speed) * 0.25f;
            else
                a = t * 0.02666677f;
            a = Clamp(a, -1.0f, 1.0f);
            trace_.targetSpeed = t;
            trace_.brake = brake;
            c.pedal = a - brake;
            if (c.pedal > 1.0f) c.pedal = 1.0f;
            // Braking demand beyond full pedal adds the handbrake, except on bikes: a throttle of
            // 0.5 less a brake of 1.7 is -1.2.
            if (c.pedal < -1.0f) {
                c.pedal = -1.0f;
                if (!handle_->IsBike()) c.handbrake = 1.0f;
            }
        }
        standing = std::fabs(speed) < 0.5f ? 1.0f : 0.0f;
    }
    UpdateIndicators(dt30);
    if (hornEnabled_) HornStep(dt30, blocked, obstacleNear);
    c.horn = handle_->IsHeld() ? 0.0f : HornValue();
    const int32_t model = handle_->GetModelNumber();
    const bool wide = model == 36 || model == 39 || model == 58 || model == 60 || model == 73 || model == 76;
    const float limit = wide ? 1.8f : 1.0f;
    c.steering = Clamp(c.steering, -limit, limit);
    // At a standstill a braking pedal becomes handbrake with no pedal. The same holds for a slow
    // car touching an attached vehicle, unless it is alarmed or panicked.
    if ((std::fabs(speed) < 0.5f && c.pedal < 0.0f) ||
        (contact && speed < 1.0f && !handle_->IsAlarmed() && !handle_->IsPanicked())) {
        c.handbrake = 1.0f;
        c.pedal = 0.0f;
    }
    // Road data far out of range can overflow the geometry; a car is never sent NaN.
    for (float* v : {&c.pedal, &c.steering, &c.handbrake, &c.horn})
        if (!std::isfinite(*v)) *v = 0.0f;
    controls_ = c;
    handle_->ApplyControls(c);
    // Set only on the driving branch, so a car stopped by being held, claimed, struck or off route
    // does not switch these channels on.
    const int32_t on = standing != 0.0f ? 1 : 0;
    handle_->SetControl(46, on, on);
    handle_->SetControl(47, on, on);
}

namespace {
// Builds a driver without a car or route for the object registry; Update and Decide return early
// while the handle or road net is null.
RootObject* CreateTrafficDriver() { return new TrafficDriver(); }
}  // namespace

VELKOR_REGISTER_OBJECT(TrafficDriver, CreateTrafficDriver);
