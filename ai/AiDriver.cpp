/*
 * Drives one AI vehicle towards its current order. Update senses the vehicle once, then works from
 * coarse to fine: a road route of section stretches, a strategic list of grid points, and a short
 * tactical route round obstacles. AdvanceLead moves a lead point along the tactical route, and
 * Steer turns the vehicle towards it and sends the controls. The grid searches are spread over
 * several calls, with the earlier strategic route kept until a new one is ready. An entry with
 * only a plain object is moved along the roads by MoveObject instead. Init must run before Update.
 */
#include "ai/AiDriver.h"

#include "ai/AiTargetPlanner.h"
#include "core/Factory.h"
#include "core/ScalarMath.h"
#include "core/WholeNumber.h"
#include "dynamics/VehicleBody.h"
#include "dynamics/DynamicsModelBase.h"
#include "physics/PhysBody.h"
#include "session/AiDriverManager.h"
#include "session/AiEntity.h"
#include "session/DriveTargetFactory.h"
#include "traffic/RoadGrid.h"
#include "traffic/RoadNet.h"
#include "vehicles/VehicleEntityBase.h"
#include "world/StreamRegion.h"
#include "world/StreamScheduler.h"

namespace {
// An angle error of pi / 4 thus gives a steering value of 1.
constexpr float kToSteer = 1.2732395f;  // 4 / pi
constexpr uint8_t kAnyKind = 7;

// Distances are compared squared throughout, which saves the root: a limit of 400 means 20 units
// and 2.88 about 1.7 units.
float Dist2(float ax, float az, float bx, float bz) {
    const float dx = ax - bx, dz = az - bz;
    return dx * dx + dz * dz;
}

// Heading 0 points along +z and grows towards +x, matching the sine for x and cosine for z used
// elsewhere. A zero vector has no direction and gives 0.
float Bearing(float dx, float dz) { return dx == 0.0f && dz == 0.0f ? 0.0f : Atan2Approx(dx, dz); }

const RoadNet* Net(const RoadSearchSpace* roads) { return roads != nullptr ? roads->Net() : nullptr; }
}  // namespace

// ---- shared helpers ----

float aidrive::Wrap(float a) {
    // NaN is the only value unequal to itself. It would fail both loop tests, come out unchanged
    // and spread into the steering. The loops take off one turn at a time, which suits angles only
    // a few turns out.
    if (!(a == a)) return 0.0f;
    while (a > kPi) a -= kTwoPi;
    while (a < -kPi) a += kTwoPi;
    return a;
}

// One flag is shared by all drivers, and callers change it through the returned reference.
bool& aidrive::CloseQuarters() {
    static bool flag = false;
    return flag;
}

AiTargetView aidrive::ViewTarget(const AiDriveTarget* t) {
    AiTargetView v;
    if (t == nullptr) return v;
    // This is the speed the driver may use, not the target's own motion; that goes into v.speed
    // and is filled in only when an entity is followed.
    v.speedLimit = t->speed;
    v.flags = t->flags;
    v.kind = t->kind;
    switch (t->kind) {
        case AiDriveTarget::kFollowEntity: {
            // A missing entity or object turns the kind into kNone, so callers need to test only
            // the kind and not the pointers behind it.
            if (t->entity == nullptr) {
                v.kind = AiDriveTarget::kNone;
                break;
            }
            t->entity->GetPosition(&v.position);
            t->entity->GetDirection(&v.direction);
            v.speed = t->entity->GetSpeed();
            v.heading = Atan2Approx(v.direction.x, v.direction.z);
            break;
        }
        case AiDriveTarget::kFollowObject: {
            auto* o = static_cast<AiPositionedObject*>(t->target);
            if (o == nullptr) {
                v.kind = AiDriveTarget::kNone;
                break;
            }
            o->GetPosition(&v.position);
            o->GetDirection(&v.direction);
            v.direction.w = 0.0f;
            v.heading = o->GetHeading();
            break;
        }
        case AiDriveTarget::kGoToPosition:
            v.position = t->position;
            break;
        default:
            v.kind = AiDriveTarget::kNone;
            break;
    }
    return v;
}

float aidrive::ShapeThrottle(float throttle, float bias, float v, int32_t* counter) {
    // With more than 10 degrees of bias above speed 20, braking is ruled out and the throttle is
    // held between 0 and 1.1.
    if (FabsF(bias) > 0.17453294f && v > 20.0f) {
        *counter = 0;
        return ClampF(throttle, 0.0f, 1.1f);
    }
    throttle = ClampF(throttle, -1.1f, 1.1f);
    if (throttle >= 0.0f) {
        *counter = 0;
        return throttle;
    }
    // Partial braking is made of full pulses over a cycle of ten calls. A throttle of -0.35 gives
    // -1 while k is 0 to 3 and 0 for the other six calls. Any call without braking clears the
    // counter, so a new braking phase starts with a pulse.
    const int32_t k = *counter % 10;
    ++*counter;
    return float(k) <= -10.0f * throttle ? -1.0f : 0.0f;
}

int32_t aidrive::RouteOutputNodes(int32_t n, int32_t* out, int32_t capacity) {
    if (n <= 0) return 0;
    // Picks about one node in eight, spaced so that the last node is included. For 20 nodes k is
    // 3, the step rounds to 7 and the first pick is 5, giving 5, 12 and 19.
    int32_t k = n / 8 + 1;
    const int32_t step = WholePartOr<int32_t>(float(n) / float(k) + 0.5f, 1);
    int32_t skip = n - (k - 1) * step - 1;
    // Rounding can make the steps cover the full count: 120 nodes give k 16 and step 8, so the
    // first pick would be -1. Starting at 7 with one pick fewer gives 7, 15 and so on up to 119.
    if (skip == -1) {
        skip = 7;
        --k;
    }
    int32_t written = 0;
    int32_t at = skip;
    for (int32_t i = 0; i < k && written < capacity && at < n; ++i, at += step) out[written++] = at;
    return written;
}

namespace {
// The end of a short grid search from a location in a loaded tile towards one outside every
// tile: where the tracked object left the grid.
GridLocation RecoverOutside(const NavGrid* grid, GridNodePool* pool, const GridLocation& from, const GridLocation& to) {
    if (grid == nullptr || pool == nullptr) return to;
    GridSearch search;
    search.Init(grid, pool);
    search.Begin(from, from, to, to);
    // Ten expansions are enough for a nearby edge; after that the best node so far is used. When
    // nothing better than the start was found the end is the target location itself.
    if (search.Run(10) != SearchState::Found) search.FinishWithBest(false);
    const GridLocation* end = search.GoalLocation();
    // GoalLocation points into a pool node, so the location is copied out before Reset gives the
    // node back. If the pool was too empty to begin, the pointer is null and the outside location
    // is returned.
    const GridLocation found = end != nullptr ? *end : to;
    search.Reset();
    return found;
}
}  // namespace

GridLocation aidrive::TrackLocation(const NavGrid* grid, GridNodePool* pool, const GridLocation& old, float x, float z,
                             float heading, uint8_t* hint) {
    // Within about 1.7 units the old location is kept, which avoids a grid lookup for a vehicle
    // that has hardly moved. A tileId of -1 means outside the tiles, and such a location is looked
    // up again however small the move.
    if (Dist2(old.x, old.z, x, z) <= 2.88f && old.tileId != -1) return old;
    const GridLocation now = grid->Locate(x, z, kAnyKind, heading, hint, 0);
    if (now.tileId == -1 && old.tileId != -1) return RecoverOutside(grid, pool, old, now);
    return now;
}

// ---- the driver ----

AiDriver::~AiDriver() {
    // The searches hold nodes from shared pools and do not give them back on destruction. The
    // pools must therefore outlive the driver.
    roadSearch_.Reset();
    strategicPlanner_.Reset();
    tacticalPlanner_.Reset();
}

void AiDriver::Init(AiVehicleEntry* entry, const RoadSearchSpace* roads, NavGrid* grid0, NavGrid* grid1,
                    RouteCache* cache, SearchNodePool<RoadStretch>* roadPool, GridNodePool* nodePool) {
    // Set first, because Vehicle, Position and Heading below all go through entry_.
    entry_ = entry;
    roads_ = roads;
    grid0_ = grid0;
    grid1_ = grid1;
    cache_ = cache;
    boat_ = 0;
    // About 1 / 1260, used until a physics body with a positive mass supplies the real value. The
    // no-progress test in Steer scales its limit by this.
    invMass_ = 0.00079365f;
    if (VehicleEntityBase* v = Vehicle()) {
        VehicleBody* body = nullptr;
        v->GetBody(&body);
        boat_ = body != nullptr && body->DynamicsType() == kBoatDynamicsType ? 1 : 0;
        DynamicsModel* model = nullptr;
        v->GetDynamics(&model);
        PhysBody* phys = model != nullptr ? static_cast<DynamicsModelBase*>(model)->GetPhysBody() : nullptr;
        if (phys != nullptr && PhysBody::GetMass(phys) > 0.0f) invMass_ = 1.0f / PhysBody::GetMass(phys);
    }
    roadSearch_.Init(roads, roadPool);
    strategicPlanner_.Init(grid0, nodePool);
    tacticalPlanner_.Init(grid1, nodePool);
    const Vec4 p = Position();
    // The lead starts on the vehicle itself, so the first update sees no gap between them.
    leadX_ = p.x;
    leadZ_ = p.z;
    if (grid0_ != nullptr) location_ = grid0_->Locate(p.x, p.z, kAnyKind, Heading(), &tileHint_, 0);
}

PositionedObject* AiDriver::Object() const {
    if (entry_ == nullptr) return nullptr;
    // An entry with an entity uses whatever object that entity gives, even null, and does not fall
    // back on the vehicle or the plain object.
    if (entry_->entity != nullptr) {
        PositionedObject* o = nullptr;
        entry_->entity->GetPositionedObject(&o);
        return o;
    }
    if (VehicleEntityBase* v = entry_->CurrentVehicle()) return v;
    return entry_->object;
}

VehicleEntityBase* AiDriver::Vehicle() const { return entry_ != nullptr ? entry_->CurrentVehicle() : nullptr; }

Vec4 AiDriver::Position() const {
    Vec4 p(0.0f, 0.0f, 0.0f, 1.0f);
    if (PositionedObject* o = Object()) o->GetPosition(&p);
    return p;
}

float AiDriver::Speed() const {
    PositionedObject* o = Object();
    return o != nullptr ? o->GetScalarState() : 0.0f;
}

float AiDriver::Heading() const {
    PositionedObject* o = Object();
    return o != nullptr ? o->GetHeading() : 0.0f;
}

AiDriver::Sensed AiDriver::Sense() const {
    Sensed s;
    s.position = Vec4(0.0f, 0.0f, 0.0f, 1.0f);
    s.velocity = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    s.direction = Vec4(0.0f, 0.0f, 1.0f, 0.0f);
    if (PositionedObject* o = Object()) {
        o->GetPosition(&s.position);
        o->GetVelocity(&s.velocity);
        o->GetDirection(&s.direction);
        s.signedSpeed = o->GetScalarState();
        s.heading = o->GetHeading();
    }
    // Below a signed speed of 1, and when reversing, the direction of the velocity says little
    // about the nose or points the opposite way. The heading is used instead, which makes the slip
    // angle taken in Steer zero.
    s.moveHeading = s.signedSpeed > 1.0f ? Atan2Approx(s.velocity.x, s.velocity.z) : s.heading;
    s.planarSpeed = SqrtF(s.velocity.x * s.velocity.x + s.velocity.z * s.velocity.z);
    // The root is never negative, so the sign of the signed speed is put back to tell reversing
    // from driving forward.
    if (s.signedSpeed < 0.0f) s.planarSpeed = -s.planarSpeed;
    s.target = planner_ != nullptr ? planner_->View() : aidrive::ViewTarget(target_);
    const Vec4& P = order_.destination;
    s.dP2 = Dist2(P.x, P.z, s.position.x, s.position.z);
    // The destination is moved ahead by one unit of time of the target's travel: a target moving
    // at 10 shifts the point by 10 units along its direction.
    const float tx = P.x + s.target.direction.x * s.target.speed, tz = P.z + s.target.direction.z * s.target.speed;
    s.dT2 = Dist2(tx, tz, s.position.x, s.position.z);
    // The angle from the nose to the destination, wrapped to the range from -pi to pi.
    s.relP = aidrive::Wrap(Bearing(P.x - s.position.x, P.z - s.position.z) - s.heading);
    s.dL2 = Dist2(leadX_, leadZ_, s.position.x, s.position.z);
    return s;
}

void AiDriver::ApplyOrder(const DriveOrder& order) {
    order_ = order;
    // The flag is only raised here and is cleared in Steer, so a later order that is not new
    // cannot hide one that has not been acted on.
    if (order.newOrder) newOrder_ = 1;
}

void AiDriver::ResetRoutes() {
    // Both grid searches go back to the pool along with the point lists they feed. The road route
    // is left alone, so the strategic list can be rebuilt from it.
    strategicPlanner_.Reset();
    tacticalPlanner_.Reset();
    ClearStrategic();
    ClearTactical();
}

void AiDriver::Stop() {
    // Drops all three levels of route and the target. No controls are sent, so the last ones given
    // to the vehicle are not changed here.
    ResetRoutes();
    roadSearch_.Reset();
    roadRequested_ = 0;
    roadCount_ = roadCurrent_ = 0;
    target_ = nullptr;
}

void AiDriver::Update(bool rebuildStrategic, bool replanTactical, bool steer) {
    strategicCalls += rebuildStrategic ? 1 : 0;
    tacticalCalls += replanTactical ? 1 : 0;
    steerCalls += steer ? 1 : 0;
    if (entry_ == nullptr) return;
    if (Vehicle() == nullptr) {
        // A plain object has no driving model and is placed directly. An entry whose entity has no
        // vehicle at the moment only loses its routes.
        if (entry_->entity == nullptr && entry_->object != nullptr) return MoveObject(Sense());
        return Stop();
    }
    Sensed s = Sense();
    if (rebuildStrategic) {
        Track(s);
        UpdateRoadRoute(s.position);
    }
    // Runs before the strategic rebuild, so that a road route asked for just above is already
    // there when the grid points are laid along it.
    PlanRoadRoute();
    if (rebuildStrategic) RebuildStrategic(s);
    ContinueStrategic();
    if (replanTactical) {
        const float speed = FabsF(s.signedSpeed);
        // Brings the lead back when it has drifted too far from the vehicle. The limit grows with
        // speed: at rest it is 25, or 5 units, and at speed 20 it is 655, or about 25.6 units.
        // This precedes PlanTactical, which starts from the lead when the route is empty.
        if ((s.dL2 > 400.0f && tacticalCount_ < 2 && cachedMode_ == 0) || s.dL2 > 31.5f * speed + 25.0f) Snapshot(s);
        // False means that planning has gone on too long without a goal outside the near corridor.
        // The whole plan is dropped, and the next strategic rebuild starts afresh.
        if (!PlanTactical(s)) {
            roadSearch_.Reset();
            roadRequested_ = 0;
            roadCount_ = roadCurrent_ = 0;
            ResetRoutes();
        }
    }
    ContinueTactical(s);
    if (steer) {
        AdvanceLead(s);
        s.dL2 = Dist2(leadX_, leadZ_, s.position.x, s.position.z);
        Steer(s);
    }
}

void AiDriver::Track(const Sensed& s) {
    if (grid0_ == nullptr) return;
    // The recovery search borrows nodes from the strategic planner's pool and gives them back
    // before it returns.
    location_ = aidrive::TrackLocation(grid0_, strategicPlanner_.Search().GetPool(), location_, s.position.x, s.position.z,
                                s.heading, &tileHint_);
}

// ---- road route ----

const RoadSection* AiDriver::NearestSection(const Vec4& p, float* t, float* d2) const {
    // The outputs get their defaults before any early return, because UpdateRoadRoute reads t even
    // when no section is found; it then works with the middle of the section.
    RoadSectionHit hit{};
    *t = 0.5f;
    *d2 = 999999.0f;
    if (Net(roads_) == nullptr || !RoadNet_FindNearestSectionGrowing(Vec4(p.x, p.y, p.z, 1.0f), &hit)) return nullptr;
    if (hit.section == nullptr) return nullptr;
    *t = hit.t;
    *d2 = hit.distanceSq;
    return hit.section;
}

void AiDriver::AppendRoad(const RoadStretch& s) {
    // Stretches beyond the capacity are dropped without a word, so a long route is simply cut
    // short.
    if (roadCount_ < kRouteCapacity) road_[roadCount_++] = s;
}

void AiDriver::UpdateRoadRoute(const Vec4& from) {
    const Vec4& P = order_.destination;
    float tP = 0.5f, dP = 0.0f;
    const RoadSection* c = NearestSection(P, &tP, &dP);
    // With no section near the destination the route's own last section stands in for it. The
    // comparison below then matches and the present route is kept.
    if (c == nullptr && roadCount_ > 0) c = road_[roadCount_ - 1].section;
    if (roadCount_ > 0) {
        if (roadCurrent_ > 0) {
            // Moves the remaining stretches to the front, so that index 0 is the one being driven
            // and the capacity is free for the rest.
            for (int32_t i = roadCurrent_; i < roadCount_; ++i) road_[i - roadCurrent_] = road_[i];
            roadCount_ -= roadCurrent_;
            roadCurrent_ = 0;
        }
        if (c == road_[roadCount_ - 1].section) return;
        const float m = 150.0f;
        // Within 150 units no search is made and the destination's section alone becomes the
        // route. A destination in the second half of the section selects the reversed stretch.
        if (Dist2(P.x, P.z, from.x, from.z) < m * m) {
            road_[0] = RoadStretch::Whole(c, tP >= 0.5f);
            roadCount_ = 1;
            return;
        }
        roadStarts_[0] = road_[0];
        // With one stretch left the vehicle may leave it by either end, so the second start is the
        // same stretch turned round. With more left both starts are equal, and the search treats
        // equal starts as one.
        roadStarts_[1] = roadCount_ == 1 ? RoadStretch{road_[0].section, uint8_t(road_[0].reverse ^ 1u), road_[0].t1,
                                                       road_[0].t0}
                                         : road_[0];
        roadGoals_[0] = RoadStretch::Whole(c, false);
        roadGoals_[1] = RoadStretch::Whole(c, true);
        roadRequested_ = 1;
        return;
    }
    float tw = 0.5f, dw = 0.0f;
    const RoadSection* w = NearestSection(from, &tw, &dw);
    if (c == nullptr || w == nullptr) {
        if (c != nullptr) AppendRoad(RoadStretch::Whole(c, false));
        return;
    }
    const RoadCurve* curve = w->GetCurve(*Net(roads_));
    // Turns the distance from the road into a step of the curve parameter: 10 units off with an
    // invLength of 0.01 gives 0.1, so a vehicle at 0.4 gets the limits 0.3 and 0.5.
    const float delta = curve != nullptr ? SqrtF(dw) * curve->invLength : 0.0f;
    const float tlo = MaxF(0.0f, tw - delta), thi = MinF(1.0f, tw + delta);
    if (c != w) {
        // Vehicle and destination are on different sections. The two starts cover the vehicle's
        // section from either end to a little past the vehicle, and the goals are the
        // destination's section in both directions, so the search picks the way round.
        roadStarts_[0] = RoadStretch::Partial(w, 0.0f, thi);
        roadStarts_[1] = RoadStretch::Partial(w, 1.0f, tlo);
        roadGoals_[0] = RoadStretch::Whole(c, false);
        roadGoals_[1] = RoadStretch::Whole(c, true);
        roadRequested_ = 1;
    } else if (Dist2(P.x, P.z, from.x, from.z) < 2500.0f) {
        AppendRoad(RoadStretch::Whole(c, tw >= tP));
    } else if (tw < tP) {
        // On one long section the route is split near the vehicle. The part from the section's
        // beginning ends there and the second part leads on past the destination; the last branch
        // does the same in reverse.
        AppendRoad(RoadStretch::Partial(c, 0.0f, thi));
        AppendRoad(RoadStretch::Partial(c, thi, 1.0f));
    } else {
        AppendRoad(RoadStretch::Partial(c, 1.0f, tlo));
        AppendRoad(RoadStretch::Partial(c, tlo, 0.0f));
    }
}

void AiDriver::PlanRoadRoute() {
    if (!roadRequested_ || roads_ == nullptr) return;
    // Cleared before the work, so one request leads to one attempt; UpdateRoadRoute must ask again
    // for another.
    roadRequested_ = 0;
    if (roadCount_ > 0) {
        const RoadStretch& last = road_[roadCount_ - 1];
        for (const RoadStretch& goal : roadGoals_) {
            // If the last stretch links straight to one of the goals, that goal is added and no
            // search is needed.
            if (roads_->LinkCost(last, goal) < 999998.0f) {
                AppendRoad(goal);
                return;
            }
        }
    }
    roadSearch_.Begin(roadStarts_[0], roadStarts_[1], roadGoals_[0], roadGoals_[1]);
    // Run to its end within this call, for at most 100 expansions. On failure an existing route
    // stays as it is, and an empty one gets the first start so that there is at least a road to
    // follow.
    if (roadSearch_.Run(100) == SearchState::Found) {
        roadCount_ = roadSearch_.CopyRoute(road_, kRouteCapacity);
        roadCurrent_ = 0;
    } else if (roadCount_ == 0) {
        AppendRoad(roadStarts_[0]);
    }
    roadSearch_.Reset();
}

Vec4 AiDriver::StretchPoint(const RoadStretch& s, float t, float* heading) const {
    const RoadNet* net = Net(roads_);
    Vec4 p(0.0f, 0.0f, 0.0f, 1.0f);
    // On this return the heading is not written, so callers set it beforehand.
    if (net == nullptr || s.section == nullptr) return p;
    const int dir = s.reverse ? 1 : 0;
    const RoadLane* lane = nullptr;
    // Takes the highest-numbered lane in the direction of travel, then the one in the other
    // direction, and only without either lane the curve itself.
    if (s.section->LaneCount(dir) > 0) lane = s.section->GetLane(*net, dir, s.section->LaneCount(dir) - 1);
    else if (s.section->LaneCount(1 - dir) > 0) lane = s.section->GetLane(*net, 1 - dir, s.section->LaneCount(1 - dir) - 1);
    const LanePath* path = lane != nullptr ? lane->GetLanePath(*net) : nullptr;
    const RoadCurve* curve = s.section->GetCurve(*net);
    if (path != nullptr) p = path->PositionAt(*net, t);
    else if (curve != nullptr) p = curve->PositionAt(*net, t);
    if (heading != nullptr) {
        Vec4 tg = curve != nullptr ? curve->TangentAt(*net, t) : Vec4(0.0f, 0.0f, 1.0f, 0.0f);
        // The curve runs in one fixed direction, so its tangent is turned round for a stretch
        // driven the other way.
        if (s.reverse) tg = tg.Negate();
        *heading = Bearing(tg.x, tg.z);
    }
    return p;
}

// ---- strategic route ----

bool AiDriver::AppendPoint(GridLocation* list, int32_t* count, const GridLocation& l) {
    // A full list refuses the point. Most callers ignore that and go on with a shorter route.
    if (*count >= kRouteCapacity) return false;
    list[(*count)++] = l;
    return true;
}

void AiDriver::WriteGridRoute(const GridSearch& search, GridLocation* list, int32_t* count) {
    int32_t picks[kRouteCapacity];
    const int32_t n = search.RouteLength();
    const int32_t k = aidrive::RouteOutputNodes(n, picks, kRouteCapacity);
    int32_t at = 0, p = 0;
    for (const SearchNode<GridLocation>* node = search.RouteStart(); node != nullptr && p < k; node = node->child, ++at) {
        // The picks are in rising order, so one walk along the child links finds them all.
        if (at != picks[p]) continue;
        if (!AppendPoint(list, count, node->location)) return;
        ++p;
    }
}

void AiDriver::RebuildStrategic(const Sensed& s) {
    if (grid0_ == nullptr) return;
    const Vec4& P = order_.destination;
    // Lookups use a copy of the hint. Those far from the vehicle would otherwise change the tile
    // that tracking starts from.
    uint8_t hint = tileHint_;
    const GridLocation goal = grid0_->Locate(P.x, P.z, order_.destinationKind, order_.approachHeading, &hint, 0);
    const RoadNet* net = Net(roads_);
    if (roadCount_ > 0 && net != nullptr) {
        // Past the end of the current stretch: on to the next.
        const RoadStretch& cur = road_[roadCurrent_];
        const RoadCurve* curve = cur.section->GetCurve(*net);
        if (curve != nullptr && roadCurrent_ + 1 < roadCount_) {
            const float t = curve->NearestParameter(*net, s.position).t;
            // Within 0.05 of the end parameter the stretch counts as driven. The absolute
            // difference serves both directions.
            if (FabsF(t - cur.t1) < 0.05f) ++roadCurrent_;
        }
        // The point list is laid out anew from the current stretch, so the points always start on
        // the stretch in hand.
        ClearStrategic();
        float lastX = 0.0f, lastZ = 0.0f, lastH = 0.0f;
        bool haveLast = false;
        for (int32_t i = roadCurrent_; i < roadCount_ && strategicCount_ < kRouteCapacity; ++i) {
            const RoadStretch& st = road_[i];
            const RoadCurve* c = st.section->GetCurve(*net);
            if (c == nullptr) continue;
            float h0 = 0.0f;
            const Vec4 start = StretchPoint(st, st.t0, &h0);
            // Ends more than 20 units apart are bridged. For a gap of 30, one point lies 10 units
            // past the last end and another 10 units before the next start.
            const float gap2 = Dist2(start.x, start.z, lastX, lastZ);
            if (haveLast && gap2 > 400.0f) {
                // Bridging points a third of the gap along each end's tangent.
                const float third = SqrtF(gap2) / 3.0f;
                hint = tileHint_;
                AppendPoint(strategic_, &strategicCount_,
                            grid0_->Locate(lastX + SinApprox(lastH) * third, lastZ + CosApprox(lastH) * third,
                                           kAnyKind, lastH, &hint, 0));
                AppendPoint(strategic_, &strategicCount_,
                            grid0_->Locate(start.x - SinApprox(h0) * third, start.z - CosApprox(h0) * third,
                                           kAnyKind, h0, &hint, 0));
            }
            // Spaces points at about 15 units: 100 units of curve give 6 points, some 16.7 apart.
            // The loop starts at 1, leaving out the start itself, and less than 15 units gives no
            // points.
            const int32_t n = WholePartOr<int32_t>(c->length * FabsF(st.t1 - st.t0) / 15.0f, 0);
            for (int32_t k = 1; k <= n; ++k) {
                const float t = st.t0 + (st.t1 - st.t0) * float(k) / float(n);
                float h = 0.0f;
                const Vec4 q = StretchPoint(st, t, &h);
                if (!AppendPoint(strategic_, &strategicCount_, grid0_->Locate(q.x, q.z, kAnyKind, h, &hint, 0))) break;
            }
            const Vec4 end = StretchPoint(st, st.t1, &lastH);
            lastX = end.x;
            lastZ = end.z;
            haveLast = true;
        }
        AppendPoint(strategic_, &strategicCount_, goal);
        strategicCurrent_ = 0;
        return;
    }
    // A search still under way within 1000 expansions is left to finish; starting again on each
    // rebuild would keep it from ever getting far.
    const bool busy = strategicPlanner_.Active() && strategicPlanner_.Search().Expansions() <= 1000;
    if (strategicCount_ == 0) {
        // Closer than about 38 units the goal alone is the route.
        if (Dist2(goal.x, goal.z, s.position.x, s.position.z) < 1475.0f) {
            AppendPoint(strategic_, &strategicCount_, goal);
            return;
        }
        if (busy) return;
        strategicPlanner_.SetStart(s.position.x, s.position.z, location_.kind, s.heading, s.signedSpeed);
    } else {
        int32_t first = strategicCurrent_;
        const float gx = goal.x - s.position.x, gz = goal.z - s.position.z;
        // Skips points within 20 units of the goal and points that lie behind the vehicle as seen
        // towards the goal, but keeps at least one. The new search starts from the point found, so
        // its route joins the one being driven.
        while (strategicCount_ - first > 1) {
            const GridLocation& p = strategic_[first];
            const bool near = Dist2(p.x, p.z, goal.x, goal.z) < 400.0f;
            const bool behind = (p.x - s.position.x) * gx + (p.z - s.position.z) * gz < 0.0f;
            if (!near && !behind) break;
            ++first;
        }
        if (busy) return;
        strategicPlanner_.SetStarts(strategic_[first], strategic_[first]);
    }
    strategicPlanner_.SetGoalLocation(goal);
    strategicPlanner_.Begin();
}

void AiDriver::ContinueStrategic() {
    if (!strategicPlanner_.Active()) return;
    GridSearch& search = strategicPlanner_.Search();
    // Spreads the search over updates. If each call uses its 51 expansions, the total reaches 204
    // on the fourth, and the best node found so far ends the route.
    SearchState st = strategicPlanner_.Run(51);
    if (st != SearchState::Found && (st != SearchState::Searching || search.Expansions() > 200))
        st = search.FinishWithBest(false);
    if (st == SearchState::Found) {
        // The old points are cleared only now, so the vehicle had a route to follow during the
        // search.
        ClearStrategic();
        WriteGridRoute(search, strategic_, &strategicCount_);
        strategicPlanner_.Reset();
    } else if (st != SearchState::Searching) {
        // A search that could not even be finished with a best node is put away, which lets the
        // next rebuild start another.
        strategicPlanner_.Reset();
    }
}

// ---- tactical route ----

bool AiDriver::PlanTactical(const Sensed& s) {
    if (grid1_ == nullptr) return true;
    // Obstacles: the own vehicle first, then the nearest others.
    obstacles_.count = 0;
    PositionedObject* self = Object();
    Obstacle own;
    own.x = s.position.x;
    own.z = s.position.z;
    own.velocityX = s.velocity.x;
    own.velocityZ = s.velocity.z;
    own.speed = s.signedSpeed;
    own.vehicleClass = order_.destinationKind;
    own.halfLength = self != nullptr ? self->GetLength() * 0.5f : 0.0f;
    own.halfWidth = self != nullptr ? self->GetWidth() * 0.5f : 0.0f;
    obstacles_.Add(own);
    PositionedObject* near[24];
    const int32_t n = AiNearbyVehicles::Query(s.position, 1024.0f, 8.0f, near, 24);
    const void* targetObject = target_ != nullptr ? target_->target : nullptr;
    for (int32_t i = 0; i < n && i < 24; ++i) {
        PositionedObject* o = near[i];
        // The own vehicle is already the first entry. The target is left out, as otherwise the
        // route would bend round the very thing it should reach.
        if (o == nullptr || o == self || static_cast<const void*>(o) == targetObject) continue;
        Obstacle r;
        Vec4 p, v;
        o->GetPosition(&p);
        o->GetVelocity(&v);
        r.x = p.x;
        r.z = p.z;
        r.velocityX = v.x;
        r.velocityZ = v.z;
        r.speed = o->GetScalarState();
        r.vehicleClass = 1;
        r.halfLength = o->GetLength() * 0.5f;
        r.halfWidth = o->GetWidth() * 0.5f;
        obstacles_.Add(r);
    }
    grid1_->SetObstacles(&obstacles_);
    // Starts.
    uint8_t hint = tileHint_;
    if (tacticalCount_ > 0) {
        // Planning on from the point being driven to joins the new route to the old one without a
        // jump.
        tacticalPlanner_.SetStarts(tactical_[tacticalCurrent_], tactical_[tacticalCurrent_]);
    } else {
        // The starts lie ahead of and behind the lead, 4.8 units at rest and 1.5 at speed 10. From
        // about 14.5 on they fall on the same spot and differ only in direction.
        const float ahead = MaxF(0.0f, 4.8f - 0.33f * FabsF(leadSpeed_));
        const float sx = SinApprox(leadHeading_), cz = CosApprox(leadHeading_);
        GridLocation a = grid1_->Locate(leadX_ + sx * ahead, leadZ_ + cz * ahead, location_.kind, leadHeading_, &hint, 0);
        GridLocation b = grid1_->Locate(leadX_ - sx * ahead, leadZ_ - cz * ahead, location_.kind, leadHeading_, &hint, 0);
        a.kind = b.kind = location_.kind;
        a.turn = b.turn = 0;
        a.direction = navgrid::DirectionOfHeading(leadHeading_);
        // There are six directions, so the opposite one is three steps on: 4 becomes 1.
        b.direction = uint8_t((a.direction + 3) % 6);
        tacticalPlanner_.SetStarts(a, b);
    }
    // Goal: the first strategic point outside the corridor ahead.
    const float fx = SinApprox(s.heading), fz = CosApprox(s.heading);
    // Position in the vehicle's own frame: forward along the heading, and lateral positive on the
    // side the heading grows towards.
    auto forward = [&](const GridLocation& p) { return (p.x - s.position.x) * fx + (p.z - s.position.z) * fz; };
    auto lateral = [&](const GridLocation& p) { return (p.x - s.position.x) * fz - (p.z - s.position.z) * fx; };
    // Points more than 20 units behind are passed over for good, but the last one is kept so that
    // a goal remains.
    while (strategicCurrent_ + 1 < strategicCount_ && forward(strategic_[strategicCurrent_]) < -20.0f)
        ++strategicCurrent_;
    bool outside = false;
    GridLocation goal;
    if (strategicCount_ > 0) {
        int32_t i = strategicCurrent_;
        for (; i < strategicCount_; ++i) {
            const float f = forward(strategic_[i]), l = lateral(strategic_[i]);
            // The corridor reaches from 20 units behind to 30 ahead and 20 to either side. A point
            // inside is too near to be a useful goal; if all are inside, the last one is taken and
            // outside stays false.
            if (!(f > -20.0f && f < 30.0f && l * l < 400.0f)) {
                outside = true;
                break;
            }
        }
        goal = strategic_[i < strategicCount_ ? i : strategicCount_ - 1];
    } else {
        goal = grid1_->Locate(order_.destination.x, order_.destination.z, order_.destinationKind,
                              order_.approachHeading, &hint, 0);
    }
    const float px = s.target.position.x + s.target.direction.x * s.target.speed;
    const float pz = s.target.position.z + s.target.direction.z * s.target.speed;
    // When the target, moved ahead by its own motion, is within about 22 units of the goal, the
    // plan goes to the target's present position and heading instead.
    if (s.target.kind != AiDriveTarget::kNone && Dist2(px, pz, goal.x, goal.z) < 500.0f) {
        goal = grid1_->Locate(s.target.position.x, s.target.position.z, order_.destinationKind, s.target.heading,
                              &hint, 0);
        AppendPoint(strategic_, &strategicCount_, goal);
    }
    tacticalPlanner_.SetGoalLocation(goal);
    tacticalPlanner_.Begin();
    if (outside) {
        replanBudget_ = 12;
        return true;
    }
    // Counts plans in a row whose goal was still inside the corridor. From 12, the twelfth such
    // plan returns false and Update throws the routes away; a goal outside fills the count again.
    if (--replanBudget_ == 0) {
        replanBudget_ = 12;
        return false;
    }
    return true;
}

void AiDriver::ContinueTactical(const Sensed& s) {
    if (tacticalPlanner_.Active()) {
        GridSearch& search = tacticalPlanner_.Search();
        SearchState st = tacticalPlanner_.Run(21);
        // With 21 expansions a call the limit is passed on the tenth, at 210. When the vehicle is
        // blocked, a search that got no nearer yields the start rather than the bare goal, so no
        // line is drawn straight through the obstacle.
        if (st != SearchState::Found && (st != SearchState::Searching || search.Expansions() > 199))
            st = search.FinishWithBest(blockedAhead_ != 0 || blockedBehind_ != 0);
        if (st == SearchState::Found) {
            ClearTactical();
            tacticalCount_ = search.CopyRoute(tactical_, kRouteCapacity);
            tacticalPlanner_.Reset();
            tacticalReset_ = 0;
            if (tacticalCount_ >= 6) {
                const GridLocation& a = tactical_[0];
                const GridLocation& b = tactical_[tacticalCount_ - 1];
                const float cx = b.x - a.x, cz = b.z - a.z;
                const float c2 = cx * cx + cz * cz;
                // A route whose ends are less than about 7.4 units apart says nothing useful about
                // its shape and shrinks to its end point.
                if (c2 < 55.0f) {
                    tactical_[0] = b;
                    tacticalCount_ = 1;
                } else {
                    float hi = -1e30f, lo = 1e30f;
                    for (int32_t i = 0; i < tacticalCount_; ++i) {
                        const float d = (tactical_[i].x - a.x) * cz - (tactical_[i].z - a.z) * cx;
                        // The square of the sideways offset over the chord length, with its sign
                        // kept so that bends to both sides add up. On a chord of 50, a bulge of 5
                        // to one side gives 0.01 and counts as straight; one of 15 gives 0.09 and
                        // does not.
                        const float v = d * FabsF(d) / (c2 * c2);
                        hi = MaxF(hi, v);
                        lo = MinF(lo, v);
                    }
                    deviation_ = hi - lo;
                    straight_ = deviation_ <= 0.04f ? 1 : 0;
                }
            }
        } else if (st != SearchState::Searching) {
            tacticalPlanner_.Reset();
        }
    }
    // The flag stays up after Snapshot until a new route is found, which keeps the list empty and
    // Steer idle in the meantime.
    if (tacticalReset_) ClearTactical();
    if (!tacticalPlanner_.Active() && tacticalCount_ > 0 && grid1_ != nullptr) {
        const GridLocation& last = tactical_[tacticalCount_ - 1];
        const float d2 = Dist2(last.x, last.z, s.position.x, s.position.z);
        // The route ends between 1.7 and 4.3 units from the vehicle. If the destination lies more
        // than 1.7 units beyond that end, it is added so that the vehicle does not run out of
        // route just short of it.
        if (d2 > 2.88f && d2 < 18.72f) {
            const Vec4& P = order_.destination;
            if (Dist2(last.x, last.z, P.x, P.z) > 2.88f) {
                uint8_t hint = tileHint_;
                AppendPoint(tactical_, &tacticalCount_,
                            grid1_->Locate(P.x, P.z, order_.destinationKind, order_.approachHeading, &hint, 0));
            }
        }
    }
}

// Puts the lead back in front of the vehicle, 0.3125 times its velocity away, which is 6.25 units
// at speed 20. The tactical plan hung on the old lead and is dropped, and until the next one is
// found Steer sends zero controls.
void AiDriver::Snapshot(const Sensed& s) {
    leadX_ = s.position.x + 0.3125f * s.velocity.x;
    leadZ_ = s.position.z + 0.3125f * s.velocity.z;
    leadVX_ = s.velocity.x;
    leadVZ_ = s.velocity.z;
    leadSpeed_ = FabsF(s.signedSpeed);
    leadHeading_ = leadHeadingCopy_ = s.heading;
    leadDirX_ = s.direction.x;
    leadDirZ_ = s.direction.z;
    tacticalPlanner_.Reset();
    ClearTactical();
    tacticalReset_ = 1;
}

// ---- lead point ----

void AiDriver::AdvanceLead(const Sensed& s) {
    direct_ = 0;
    const Vec4& P = order_.destination;
    const float c = order_.approachSpeed, v = s.planarSpeed, h = s.heading;
    // The final approach: near enough for the wanted speed and facing within 90 degrees of the
    // approach heading. At an approach speed of 10 the limit is 315, about 17.7 units. The lead
    // then jumps to the destination and the route is cut to that one point.
    if (3.0f * c * c + 15.0f > s.dP2 && s.dP2 < 700.0f && FabsF(aidrive::Wrap(order_.approachHeading - h)) < kPi * 0.5f &&
        (v > 5.0f || straight_ || cachedMode_)) {
        leadX_ = P.x;
        leadZ_ = P.z;
        leadSpeed_ = FabsF(c);
        direct_ = 1;
        if (!cachedMode_ && grid1_ != nullptr) {
            uint8_t hint = tileHint_;
            ClearTactical();
            tactical_[0] = grid1_->Locate(P.x, P.z, order_.destinationKind, order_.approachHeading, &hint, 0);
            tacticalCount_ = 1;
        }
        return;
    }
    // The cached route is looked up anew on each call, and if it has gone the tactical route takes
    // over again.
    const CachedRoute* route = cachedMode_ && cache_ != nullptr ? cache_->Find(cachedRouteId_) : nullptr;
    if (cachedMode_ && route == nullptr) cachedMode_ = 0;
    if (tacticalCount_ == 0 && !cachedMode_) return;
    const GridLocation* cur = cachedMode_ ? cache_->PointAt(route, cachedIndex_) : &tactical_[tacticalCurrent_];
    if (cur == nullptr) {
        cachedMode_ = 0;
        return;
    }
    float dx = cur->x - leadX_, dz = cur->z - leadZ_;
    float dist = SqrtF(dx * dx + dz * dz);
    if (dist > 0.0f) {
        leadDirX_ = dx / dist;
        leadDirZ_ = dz / dist;
        leadHeading_ = leadHeadingCopy_ = Atan2Approx(dx, dz);
    }
    // Leash: the lead waits for the vehicle unless it has to swing round.
    const float k = boat_ ? (v >= 0.0f ? 6.25f : 2.5f) : (v >= 0.0f ? 0.390625f : 0.25f);
    // The allowed squared distance grows with speed and with the bias. A car at 20 without bias
    // gets 160.25, about 12.7 units; at rest it is 2 units. A boat at 20 gets about 50 units.
    const float leash = (v * v * k + 4.0f) * (2.0f * FabsF(bias_) + 1.0f);
    const float bearingLead = Bearing(leadX_ - s.position.x, leadZ_ - s.position.z);
    const float off = FabsF(aidrive::Wrap(bearingLead - leadHeading_));
    // These cases mean that the lead lies beside or behind the vehicle as seen along the path.
    // Waiting would not bring the two together, so the lead moves on even at the end of its leash.
    const bool swing = (off > 0.2f * kPi && (v > 15.0f || FabsF(bias_) > 0.1f)) || off > kPi * 0.5f ||
                       (FabsF(aidrive::Wrap(leadHeading_ - h)) < 0.7f && FabsF(aidrive::Wrap(bearingLead - h)) > 0.8f);
    if (s.dL2 >= leash && !swing) return;
    // Point advance.
    if (dist < 2.0f) {
        if (cachedMode_) {
            // Past its last point the cached route is left and the lead stays where it is until
            // the next call.
            if (++cachedIndex_ >= route->count) {
                const GridLocation& last = route->points[route->count - 1];
                cachedMode_ = 0;
                (void)last;
                return;
            }
            cur = cache_->PointAt(route, cachedIndex_);
        } else if (tacticalCurrent_ + 1 < tacticalCount_) {
            ++tacticalCurrent_;
            cur = &tactical_[tacticalCurrent_];
            // An id of 255 marks a point without a cached route. Any other id that the cache still
            // knows switches over to that route, entering at its second point.
            if (cur->routeId != 255 && cache_ != nullptr && cache_->Find(cur->routeId) != nullptr) {
                cachedMode_ = 1;
                cachedRouteId_ = cur->routeId;
                cachedIndex_ = 1;
                const GridLocation* first = cache_->PointAt(cache_->Find(cachedRouteId_), 1);
                if (first != nullptr) cur = first;
                else cachedMode_ = 0;
            }
        } else {
            // At the last tactical point, a destination near enough takes the lead directly: for
            // an approach speed of 10 that is within about 12.2 units. Otherwise the lead rests on
            // the point with zero velocity until another route arrives.
            if (Dist2(P.x, P.z, cur->x, cur->z) < 14.0f * c + 9.0f) {
                leadX_ = P.x;
                leadZ_ = P.z;
                leadSpeed_ = c;
                ClearTactical();
            } else {
                leadX_ = cur->x;
                leadZ_ = cur->z;
                leadVX_ = leadVZ_ = 0.0f;
            }
            return;
        }
        dx = cur->x - leadX_;
        dz = cur->z - leadZ_;
        dist = SqrtF(dx * dx + dz * dz);
    }
    // Move towards the current point at the capped speed.
    const bool floor = (s.target.flags & 1u) == 0 || (s.target.flags & 2u) != 0;
    // The speed falls as the target comes nearer: 50 units away gives 38 and 10 units gives 1.52.
    // The floor of 37.5 lifts that unless flag 1 is set without flag 2.
    float cap = s.dT2 * 0.0152f;
    if (floor) cap = MaxF(cap, 37.5f);
    // Winding routes are slower: a deviation of 0.5 allows 40, and from 1 on it is 25. The
    // target's own limit applies on top and may go below either.
    cap = MinF(MinF(100.0f, cap), MinF(MaxF(55.0f - 30.0f * deviation_, 25.0f), s.target.speedLimit));
    // Guards the divisions below when the lead already sits on the point.
    if (dist <= 0.0f) return;
    leadVX_ = cap * dx / dist;
    leadVZ_ = cap * dz / dist;
    leadSpeed_ = cap;
    // A step never passes the point, so the lead cannot circle round it.
    const float step = MinF(cap / 24.0f, dist);
    leadX_ += dx / dist * step;
    leadZ_ += dz / dist * step;
}

// ---- steering ----

void AiDriver::Send(float throttle, float steering, float third, uint8_t hold) {
    DriveControls c{};
    // With controls disabled the vehicle gets zeros and flag 1, the same value that Steer passes
    // as hold at the destination.
    if (controlsEnabled_) {
        c.values[0] = throttle;
        c.values[1] = steering;
        c.values[2] = third;
        c.flags = hold;
    } else {
        c.flags = 1;
    }
    last_ = c;
    if (VehicleEntityBase* v = Vehicle()) v->SetDriveControls(c);
}

void AiDriver::Steer(const Sensed& s) {
    // Cleared on each call, so the mark holds only while the vehicle still stands at the
    // destination.
    entry_->arrivedStopped = 0;
    if (tacticalReset_) {
        Send(0.0f, 0.0f, 0.0f, 0);
        arrival_ = kApproaching;
        return;
    }
    const float v = s.planarSpeed, h = s.heading;
    const float px = s.position.x, pz = s.position.z;
    float aimX = leadX_, aimZ = leadZ_;
    float relL = aidrive::Wrap(Bearing(aimX - px, aimZ - pz) - h);
    const float leadD2 = Dist2(leadX_, leadZ_, px, pz);
    // Obstacle probing towards the lead.
    if (leadD2 > 36.0f && !cachedMode_ && grid1_ != nullptr) {
        // The list is handed over again before CellCost is asked, because the grid comes from
        // outside and may have been given another list since the last plan.
        grid1_->SetObstacles(&obstacles_);
        const float w = direct_ && order_.approachSpeed > 7.5f ? 0.45f : 0.9f;
        const float L = SqrtF(leadD2);
        const float ux = (leadX_ - px) / L, uz = (leadZ_ - pz) / L;
        const float rx = uz, rz = -ux;  // across the direction
        // Looks 1.2 units to either side of the line to the lead, nearest distance first, and
        // stops at the first blocked one, as that needs the earliest reaction.
        for (float d : {8.4f, 13.2f, 18.0f}) {
            if (!(d < 20.4f && d < L)) break;
            const float bx = px + ux * d, bz = pz + uz * d;
            uint8_t hint = tileHint_;
            GridLocation left = grid1_->Locate(bx - rx * 1.2f, bz - rz * 1.2f, location_.kind, h, &hint, 0);
            GridLocation right = grid1_->Locate(bx + rx * 1.2f, bz + rz * 1.2f, location_.kind, h, &hint, 0);
            const bool lb = grid1_->CellCost(&left, location_.kind, d) > navgrid::kBlockedAbove;
            const bool rb = grid1_->CellCost(&right, location_.kind, d) > navgrid::kBlockedAbove;
            if (!lb && !rb) continue;
            // One blocked side moves the aim a little to the other; two blocked sides move it
            // three times as far, against the side the lead lies on.
            const float o = lb && rb ? (relL > 0.0f ? -1.5f : 1.5f) : (lb ? 0.5f : -0.5f);
            // The shift is applied at the lead, so it is scaled by L / d to have the right size at
            // the obstacle. With d 8.4, L 16.8, o 0.5 and w 0.9 the aim moves 1.08 units, and the
            // line passes the obstacle 0.54 units aside.
            const float shift = o * (L / d) * 1.2f * w;
            aimX = leadX_ + rx * shift;
            aimZ = leadZ_ + rz * shift;
            relL = aidrive::Wrap(Bearing(aimX - px, aimZ - pz) - h);
            break;
        }
    }
    float nx = aimX, nz = aimZ;
    if (tacticalCount_ > 0) {
        nx = tactical_[tacticalCurrent_].x;
        nz = tactical_[tacticalCurrent_].z;
    }
    // Very close to the next point the direction from lead to point is unsteady, so within about
    // 2.4 units it is taken from the vehicle.
    const float pathBearing = Dist2(leadX_, leadZ_, nx, nz) < 6.0f ? Bearing(nx - px, nz - pz)
                                                                     : Bearing(nx - leadX_, nz - leadZ_);
    const float relN = aidrive::Wrap(Bearing(nx - px, nz - pz) - h);
    const float relS = aidrive::Wrap(leadHeadingCopy_ - h);
    const float pathTurn = FabsF(aidrive::Wrap(pathBearing - Bearing(leadX_ - px, leadZ_ - pz)));
    // The square of the distance covered in half a time unit by a car, or one and a half by a
    // boat. Below it is the gap to the aim at which the vehicle just matches the lead's speed.
    const float b = (boat_ ? 2.25f : 0.25f) * v * v;
    // Arrival against the order's reference point.
    const float D = Dist2(order_.reference.x, order_.reference.z, px, pz);
    // A new order has its own reference point, so the closest distance so far must start again
    // from here.
    if (newOrder_) {
        bestReference_ = D;
        newOrder_ = 0;
    }
    // Arrival needs 2.4 units but is kept up to 3.2, so small movements at the edge do not make
    // the state flicker.
    if ((arrival_ == kApproaching && D < 5.76f) || (arrival_ == kArrived && D < 10.24f)) {
        arrival_ = kArrived;
    } else if (D <= bestReference_) {
        bestReference_ = D;
        arrival_ = kApproaching;
    } else if (D > bestReference_ + 5.0f) {
        arrival_ = kMovingAway;
        // With the best distance at 0, the state stays at moving away until the squared distance
        // falls to 5 or a new order comes.
        bestReference_ = 0.0f;
    } else {
        arrival_ = kApproaching;
    }
    float A = boat_ ? 1.25f : 1.0f, B = 1.25f;
    float throttle = 0.0f, steering = 0.0f, third = 0.0f;
    const bool leadTowardsAim = leadVX_ * (aimX - px) + leadVZ_ * (aimZ - pz) > 0.0f || leadSpeed_ < 2.5f;
    const float t = FabsF(relL) * kToSteer - 1.0f;
    // The speed range for reversing grows with the angle. With the lead straight behind t is 3 and
    // speeds from -10 to 5 qualify; at 90 degrees it is -3.3 to 1.7, and at 45 degrees or less no
    // speed does.
    if (-3.3333333f * t < v && v < 1.6666666f * t && !stuck_ && leadTowardsAim) {
        // Reverse out towards a lead behind.
        A = 1.5f;
        throttle = FabsF(steerMemory_) <= 0.5f ? -1.5f : -1.0f;
    } else if (v < 0.0f && leadTowardsAim) {
        A = B = 1.5f;
        // Already rolling backwards: within 60 degrees of the aim it is time to drive forward,
        // otherwise backing goes on up to a speed of 7.
        if (FabsF(relL) <= 1.0471976f) {
            throttle = 1.5f;
            steering = relL * kToSteer;
        } else {
            throttle = v <= -7.0f ? 0.0f : -1.0f;
            steering = relL >= 0.0f ? 1.1f : -1.1f;
        }
    } else {
        bool behind = false;
        // The path runs along the heading but the aim lies behind, so the vehicle has overrun it.
        // It steers by the path's heading instead of turning back, and the negated distance below
        // lowers the target speed until the lead is in front again.
        if (FabsF(relS) < 0.7853982f && FabsF(relL) > 1.5707964f) {
            relL = relS;
            behind = true;
        }
        float bias = 0.0f;
        if (boat_) {
            Mat44 m;
            Object()->GetMatrix(&m);
            // For a boat the bias comes from its tilt, zero when upright, and takes its sign from
            // the last steering.
            bias = (1.0f - m.m[1][1]) * 4.6199894f * (steerMemory_ < 0.0f ? -1.0f : 1.0f);
        } else {
            bias = s.moveHeading - h;
        }
        bias = aidrive::Wrap(bias);
        // More than 100 degrees is no ordinary slide, so no correction is made for it.
        if (FabsF(bias) > 1.7453293f) bias = 0.0f;
        bias_ = bias;
        // Three shares that slow or sharpen the turn: a counts from speed 25 up, p from a path
        // turn of 22.5 degrees up, and q within 50 units of the target. A turn of 45 degrees gives
        // p 1, which halves the speed limit to 25; at speed 50 it also doubles the steering.
        const float a = MaxF(0.0f, 0.04f * v - 1.0f);
        const float p = MaxF(0.0f, 2.546479f * pathTurn - 1.0f);
        const float q = MaxF(0.0f, 1.0f - 0.0004f * s.dT2);
        steering = -(0.7f * bias + relL) * kToSteer * (a * p + 1.0f);
        const float slow = 1.0f / (MaxF(p, q) + 1.0f);
        float aim2 = Dist2(aimX, aimZ, px, pz);
        if (behind) aim2 = -aim2;
        float target = 0.0f;
        if (aidrive::CloseQuarters() && s.dP2 < 1600.0f && s.relP < 0.5890486f) {
            target = s.target.speedLimit;
        } else {
            // At rest with the aim on the vehicle the ratio is 0/0: taken as -1 (lead speed - 10).
            const float ratio = b > 0.0f ? (aim2 - b) / b : (aim2 > 0.0f ? 1e30f : -1.0f);
            // A car at speed 20 has b 100: with the aim 10 units off it keeps the lead's speed,
            // and at a squared distance of 150 it may go 5 faster.
            target = MinF(50.0f * slow, ratio * 10.0f + leadSpeed_);
        }
        target = ClampF(target, 0.0f, 100.0f);
        const float forward = Vec4::Dot(s.direction, s.velocity);
        // The result is zero when the forward speed is 1.2 times the target, and negative above
        // that. At a target of 20, braking starts beyond 24, and holding 20 gives a throttle of
        // about 0.52.
        throttle = (6.0f * target - 5.0f * forward) * 0.025974026f;
        throttle = aidrive::ShapeThrottle(throttle, bias, v, &brakeCounter_);
        if (FabsF(relL) > 0.7853982f) B = 1.75f;
        // Slow vehicles that face the aim get a firm push whatever was worked out above: below
        // speed 10 when pointing straight at it, below 5 at 22.5 degrees off.
        if (v < (1.0f - kToSteer * FabsF(relL)) * 10.0f) throttle = 1.25f;
        if (!boat_ && tacticalCount_ > 0) {
            // The next point lies behind, or well to the side with the aim off to the same side.
            // Two such calls in a row start the turning manoeuvre, so a single odd reading does
            // not.
            const bool turned = FabsF(relN) > kPi * 0.5f ||
                                (FabsF(relN) > 0.232f * kPi && FabsF(relL) > 0.1166667f * kPi && relN * relL > 0.0f);
            if (turned) {
                if (++stuckCounter_ > 1) stuck_ = 1;
            } else {
                stuckCounter_ = 0;
            }
        }
        if (stuck_) {
            // The wheel goes hard to the side opposite the aim. Writing steerMemory_ as well gets
            // past the rate limit below, which would otherwise take several calls to reach this
            // value.
            steerMemory_ = relL >= 0.0f ? -1.0f : 1.0f;
            steering = steerMemory_;
            if (v > 25.0f) {
                throttle = -1.0f;
            } else if (v > 7.5f) {
                throttle = 0.0f;
            } else {
                throttle = 1.0f;
                third = 1.0f;
            }
            if ((FabsF(bias) > 0.002f * v && v > 7.5f) || FabsF(relN) < 0.4f) stuck_ = 0;
        }
    }
    // The steering changes by at most 0.25 a call, so going from 0 to 1 takes four calls.
    steering = ClampF(ClampF(steering, steerMemory_ - 0.25f, steerMemory_ + 0.25f), -1.1f, 1.1f);
    // Stored before the scaling further down, so the rate limit works on unscaled values.
    steerMemory_ = steering;
    uint8_t hold = 0;
    if (s.dP2 < 1.0f) {
        // Within one unit of the destination the throttle only works against the remaining speed.
        // Under speed 2 it would be less than 0.05, and the vehicle is held instead.
        throttle = -0.025f * v;
        third = 0.0f;
        if (FabsF(throttle) < 0.05f) {
            throttle = steering = 0.0f;
            hold = 1;
            if (FabsF(v) < 0.5f) {
                // Returning here also skips the no-progress watch, which would take a vehicle
                // waiting at its destination for a blocked one.
                Send(0.0f, 0.0f, 0.0f, 1);
                if (FabsF(v) < 0.05f) entry_->arrivedStopped = 1;
                return;
            }
        }
    }
    // On a straight route with small errors a car's steering is halved to avoid weaving, and the
    // order's scales are not applied.
    if (straight_ && FabsF(steerMemory_) < 0.25f && !stuck_ && FabsF(s.relP) < 0.31415927f) {
        steering *= boat_ ? 1.0f : 0.5f;
        const float a2 = 2.0f - 6.0f * FabsF(relN);
        if (a2 > 1.0f) A = a2;
    } else {
        steering *= order_.steeringScale;
        throttle *= order_.throttleScale;
    }
    if (forceReverse_) {
        // Set by the watch below when the vehicle is jammed within 5 units of the destination. It
        // overrides all of the above until the destination is more than about 7.7 units away.
        throttle = -1.0f;
        steering = 0.0f;
        if (s.dP2 > 60.0f) forceReverse_ = 0;
    } else if (forceForward_) {
        throttle = 1.0f;
        steering = 0.0f;
        if (s.dP2 > 60.0f) forceForward_ = 0;
    }
    if (VehicleEntityBase* veh = Vehicle()) {
        veh->SetDynamicsParamA(A);
        veh->SetDynamicsParamB(B);
    }
    Send(throttle, steering, third, hold);
    // No-progress watch.
    if (!blockedAhead_ && !blockedBehind_ && !forceForward_ && !forceReverse_) {
        // Near the destination a higher speed still counts as slow, as the vehicle is expected to
        // brake there.
        const bool slowNow = FabsF(v) < 2.5f || (FabsF(v) < 7.5f && s.dP2 < 25.0f);
        if (!slowNow) {
            noProgress_ = 0;
            throttleSum_ = 0.0f;
            speedAtReset_ = v;
        } else if (noProgress_ >= 7) {
            // Judged on the eighth slow call in a row. For a car of mass 1260 the limit is a speed
            // change of 1, and a heavier one gets a smaller limit since it gains speed more
            // slowly.
            if (FabsF(v - speedAtReset_) < invMass_ * (boat_ ? 63.0f : 1260.0f)) {
                // The sign of the summed throttle tells which way the vehicle was pushing, and so
                // on which side it is blocked. A sum between -0.5 and 0.5 means it hardly tried,
                // and no side is marked.
                if (throttleSum_ < -0.5f) {
                    if (s.dP2 >= 25.0f) {
                        blockedBehind_ = 1;
                        blockedBehindCountdown_ = 240;
                    } else {
                        forceForward_ = 1;
                    }
                } else if (throttleSum_ > 0.5f) {
                    if (s.dP2 >= 25.0f) {
                        blockedAhead_ = 1;
                        blockedAheadCountdown_ = 240;
                    } else {
                        forceReverse_ = 1;
                    }
                }
                if (cachedMode_) {
                    // The cached route stays valid, so only the lead is brought back to the
                    // vehicle; Snapshot would also clear the tactical route.
                    leadX_ = px;
                    leadZ_ = pz;
                    leadVX_ = s.velocity.x;
                    leadVZ_ = s.velocity.z;
                    leadSpeed_ = FabsF(s.signedSpeed);
                    leadHeading_ = leadHeadingCopy_ = h;
                } else {
                    Snapshot(s);
                }
            }
            noProgress_ = 0;
            throttleSum_ = 0.0f;
            speedAtReset_ = v;
        } else {
            ++noProgress_;
            throttleSum_ += throttle;
        }
    }
    // Takes 5 off per call that gets this far, so 240 lasts 48 calls. The watch is off meanwhile,
    // because the marks it would set are already up.
    if (blockedAheadCountdown_ > 0 && (blockedAheadCountdown_ -= 5) <= 0) blockedAhead_ = 0;
    if (blockedBehindCountdown_ > 0 && (blockedBehindCountdown_ -= 5) <= 0) blockedBehind_ = 0;
}

// ---- moving an object along the roads ----

void AiDriver::AnchorOnRoadRoute() {
    if (roadCount_ == 0) return;
    const RoadStretch& s = road_[roadCurrent_];
    const RoadNet* net = Net(roads_);
    const RoadCurve* c = net != nullptr && s.section != nullptr ? s.section->GetCurve(*net) : nullptr;
    if (c == nullptr) return;
    // Places the anchor on the lane next to the object's nearest point of the current stretch.
    // MoveObject then heads straight for it before following the curve.
    const float t = c->NearestParameter(*net, Position()).t;
    anchor_ = StretchPoint(s, t, nullptr);
    anchorValid_ = 1;
}

namespace {
// Some streaming region lies within 200 of the point in the plane.
bool AiDriverNearStreamRegion(const Vec4& point) {
    auto* scheduler = ServiceTable::Get<StreamScheduler>(ServiceId::StreamScheduler);
    // Without a scheduler no region can be near, and MoveObject then puts the object on the
    // destination itself.
    if (scheduler == nullptr) return false;
    for (int i = 0; i < scheduler->RegionCount(); ++i) {
        const StreamRegion* region = scheduler->Region(i);
        if (region == nullptr) continue;
        float x = 0.0f, z = 0.0f;
        region->Position(&x, &z);
        if (Dist2(x, z, point.x, point.z) < 40000.0f) return true;
    }
    return false;
}
}  // namespace

// Moves an object without physics by one step of 1 / 120 per call, either straight towards an
// anchor or along the current curve. Position, velocity and heading are worked out here and
// written to the placeable.
void AiDriver::MoveObject(const Sensed& s) {
    const Vec4 V = s.position;
    const Vec4& P = order_.destination;
    UpdateRoadRoute(V);
    PlanRoadRoute();
    const RoadNet* net = Net(roads_);
    Vec4 E = P;
    if (roadCount_ > 0 && net != nullptr) {
        // E is the point of the last section nearest to the destination. Reaching either E or P
        // within about 1.4 units ends the movement.
        if (const RoadCurve* c = road_[roadCount_ - 1].section->GetCurve(*net)) E = c->NearestParameter(*net, P).point;
    }
    if (Dist2(V.x, V.z, E.x, E.z) < 2.0f || Dist2(V.x, V.z, P.x, P.z) < 2.0f) return;
    const RoadStretch* cur = roadCount_ > 0 ? &road_[roadCurrent_] : nullptr;
    const RoadCurve* curve = cur != nullptr && net != nullptr ? cur->section->GetCurve(*net) : nullptr;
    float t = curve != nullptr ? curve->NearestParameter(*net, V).t : 0.0f;
    const bool hadAnchor = anchorValid_ != 0;
    // An anchor reached in this call is dropped, but hadAnchor keeps a new one from being chosen
    // at once, so the object goes on along the curve first.
    if (hadAnchor && Dist2(V.x, V.z, anchor_.x, anchor_.z) < 2.0f) anchorValid_ = 0;
    if (!hadAnchor) {
        // The parameter runs down on a reversed stretch, so the test for its end is turned round
        // too.
        const bool atEnd = curve == nullptr || (cur->reverse ? t <= cur->t1 + 0.01f : t >= cur->t1 - 0.01f);
        if (atEnd) {
            if (roadCurrent_ + 1 < roadCount_) {
                ++roadCurrent_;
                // The gap to the next stretch is crossed in a straight line to its start. After
                // the last stretch the line leads to the destination.
                anchor_ = StretchPoint(road_[roadCurrent_], road_[roadCurrent_].t0, nullptr);
            } else {
                anchor_ = P;
            }
            anchorValid_ = 1;
        }
    }
    const float speed = (entry_->group == 0 && !aidrive::CloseQuarters()) ? 30.0f : s.target.speedLimit;
    Vec4 pos = V, vel(0.0f, 0.0f, 0.0f, 0.0f);
    float turn = 0.0f;
    if (anchorValid_) {
        const float dx = anchor_.x - V.x, dy = anchor_.y - V.y, dz = anchor_.z - V.z;
        const float L = SqrtF(dx * dx + dy * dy + dz * dz);
        // An object exactly on the anchor has no direction to move in and keeps zero velocity.
        if (L > 0.0f) vel = Vec4(dx / L * speed, dy / L * speed, dz / L * speed, 0.0f);
        pos = Vec4(V.x + vel.x / 120.0f, V.y + vel.y / 120.0f, V.z + vel.z / 120.0f, 1.0f);
        // At most 0.75 degrees of turning per call; on a curve it depends on the speed, about 0.56
        // degrees at 30.
        turn = 0.01308997f;
    } else if (curve != nullptr) {
        cur = &road_[roadCurrent_];
        curve = cur->section->GetCurve(*net);
        // Turns the distance of one step into curve parameter: speed 30 on a curve of length 100
        // gives 0.0025.
        const float dt = curve->length > 0.0f ? speed / (curve->length * 120.0f) : 0.0f;
        t = ClampF(cur->reverse ? t - dt : t + dt, 0.0f, 1.0f);
        pos = StretchPoint(*cur, t, nullptr);
        pos.w = 1.0f;
        Vec4 d = curve->DirectionAt(*net, t);
        if (cur->reverse) d = d.Negate();
        vel = Vec4(d.x * speed, d.y * speed, d.z * speed, 0.0f);
        turn = 0.00032724923f * speed;
    }
    const float theta = Bearing(vel.x, vel.z);
    float diff = aidrive::Wrap(s.heading - theta);
    // Brings the heading towards the direction of travel by at most one turn step and never past
    // it: an error of 0.1 with a step of 0.013 leaves 0.087.
    diff = diff > 0.0f ? MaxF(0.0f, diff - turn) : MinF(0.0f, diff + turn);
    const float heading = theta + diff;
    if (Dist2(pos.x, pos.z, E.x, E.z) < 2.0f || Dist2(pos.x, pos.z, P.x, P.z) < 2.0f) {
        // Near the streamed neighbourhood the object stays on its road; far from it, where
        // nothing would show the jump, it lands on the point itself.
        pos = AiDriverNearStreamRegion(P) ? Vec4(E.x, E.y, E.z, 1.0f) : Vec4(P.x, P.y, P.z, 1.0f);
        vel = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    }
    if (entry_->placeable != nullptr) {
        entry_->placeable->SetPosition(pos);
        entry_->placeable->SetVelocity(Vec4(vel.x, vel.y, vel.z, 1.0f));
        entry_->placeable->SetHeading(heading);
    }
    // The lead is kept half a time unit ahead of the object, so the lead fields stay in line with
    // its movement although no steering is done.
    leadX_ = pos.x + 0.5f * vel.x;
    leadZ_ = pos.z + 0.5f * vel.z;
    leadVX_ = vel.x;
    leadVZ_ = vel.z;
    leadSpeed_ = s.target.speedLimit;
}
