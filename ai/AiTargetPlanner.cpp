/*
 * Works out, once per update, where the drivers chasing one target should go, and hands each a
 * DriveOrder. Update measures the target, follows it on the grid while recording parts of its
 * path, and classes its motion. Assigned drivers then work through a plan of slots around the
 * target, while unassigned ones queue behind it or make straight for it. Assign and Dissolve move
 * drivers between the two lists. Init must come first, since it sets the target, grid and random
 * seed.
 */
#include "ai/AiTargetPlanner.h"

#include "core/ScalarMath.h"
#include "session/AiEntity.h"
#include "session/DriveTargetFactory.h"
#include "vehicles/VehicleEntityBase.h"

namespace {
// Slots are numbered 3 * row + column. The row offset runs along the target's heading, negative
// being behind it, and the column offset runs sideways: slot 5 is row 1, column 2, thus -2.5 along
// and -2.5 across.
constexpr float kRowOffset[5] = {-10.0f, -2.5f, 1.0f, 4.0f, 7.0f};
constexpr float kColumnOffset[3] = {2.5f, 0.0f, -2.5f};
constexpr int8_t kKindRows[6][2] = {{0, 1}, {0, 3}, {1, 1}, {2, 2}, {3, 3}, {4, 4}};
constexpr TacticStep kEmptyStep{7, 4, 3, 3, 3, 5};
// Row 0 needs no drivers, so drawing it leaves everybody unassigned. The values 4 and 3 inside a
// step are open choices that Update fills in when it draws a row at random.
const TacticTemplate kTemplates[3] = {
    {{kEmptyStep, kEmptyStep, kEmptyStep}, 0, 0.0f, 0.0f, 0.0f},
    {{{1, 1, 1, 0, 3, 0}, kEmptyStep, kEmptyStep}, 1, 0.5f, 0.0f, 1.0f},
    {{{2, 4, 3, 3, 3, 0}, kEmptyStep, kEmptyStep}, 1, 0.5f, 0.0f, 0.6f},
};
constexpr float kFar = 1000.0f;

float AiTargetPlannerDist2(float ax, float az, float bx, float bz) {
    const float dx = ax - bx, dz = az - bz;
    return dx * dx + dz * dz;
}
}  // namespace

const TacticTemplate& AiTargetPlanner::Template(int32_t row) { return kTemplates[row < 0 || row > 2 ? 0 : row]; }

void AiTargetPlanner::SlotOffsets(int32_t slot, float* x, float* z) {
    const int32_t s = slot < 0 ? 0 : (slot > 14 ? 14 : slot);
    *x = kRowOffset[s / 3];
    *z = kColumnOffset[s % 3];
}

// Writes the approach slots, then one final slot, and returns the number of steps; a kind outside
// 0 to 5 gives 0. With a at 1 the plan keeps to the middle column: kind 1 gives slots 1 and 10.
// Otherwise it comes up one side: kind 2 with a at 0 gives slot 3, then 5, or 4 if b is 0.
int32_t AiTargetPlanner::BuildPlan(const TacticStep& step, PlanStep* out) {
    if (step.kind < 0 || step.kind > 5) return 0;
    const int32_t r1 = kKindRows[step.kind][0], r2 = kKindRows[step.kind][1];
    const int32_t a = step.a < 0 || step.a > 2 ? 1 : step.a;
    int32_t n = 0;
    auto approach = [&](int32_t slot) {
        // Keeps one place free for the final step, which is written without a test.
        if (n < kPlanCapacity - 1) out[n++] = PlanStep{slot, 1.5f, 1.0f, kForever, 10};
    };
    if (a == 1) {
        approach(3 * r1 + a);
    } else {
        for (int32_t r = 1; r <= r1; ++r) approach(3 * r + a);
    }
    const int32_t column = a == 1 || step.b == 0 ? 1 : (a == 0 ? 2 : 0);
    PlanStep last;
    last.slot = 3 * r2 + column;
    last.throttleScale = a == 1 ? 2.0f : 1.0f;
    last.steeringScale = a == 1 ? 1.0f : 1.5f;
    last.reachTicks = step.c != 0 ? 600 : 240;
    last.holdTicks = step.e != 0 ? kForever : 0;
    out[n++] = last;
    return n;
}

AiTargetPlanner::~AiTargetPlanner() { ReleaseAll(); }

void AiTargetPlanner::Init(NavGrid* grid0, RouteCache* cache, GridNodePool* pool, AiDriveTarget* target) {
    grid0_ = grid0;
    cache_ = cache;
    pool_ = pool;
    target_ = target;
    heat_ = q1_ = q2_ = q3_ = q4_ = 0.0f;
    countdown_ = 7.5f;
    openRoute_ = 255;
    rng_.Seed(kSeed);
    // Cleared before Observe, so the first sight of a followed object does not measure a speed
    // from a stale position.
    seen_ = 0;
    Observe();
    if (grid0_ != nullptr)
        tracked_ = grid0_->Locate(view_.position.x, view_.position.z, 7, view_.heading, &tileHint_, 0);
}

void AiTargetPlanner::SetTactics(float heat, float q1, float q2, float q3, float q4) {
    heat_ = heat;
    q1_ = q1;
    q2_ = q2;
    q3_ = q3;
    q4_ = q4;
}

bool AiTargetPlanner::AddDriver(AiDriver* driver) {
    if (driver == nullptr || driverCount_ >= kMaxDrivers || unassignedCount_ >= kMaxDrivers) return false;
    // One planner per driver: a driver that stopped on its own (its vehicle gone) still sits in
    // its old planner, which would go on steering it through an entry its owner may free.
    if (AiTargetPlanner* old = driver->GetPlanner(); old != nullptr && old != this) old->RemoveDriver(driver);
    unassigned_[unassignedCount_++] = driver;
    // Set only after the old planner has let go, since its RemoveDriver ends by clearing the
    // driver's planner.
    driver->SetPlanner(this);
    driver->SetTarget(target_);
    ++driverCount_;
    return true;
}

bool AiTargetPlanner::RemoveDriver(AiDriver* driver) {
    bool found = false;
    for (int32_t i = 0; i < unassignedCount_ && !found; ++i) {
        if (unassigned_[i] != driver) continue;
        for (int32_t j = i + 1; j < unassignedCount_; ++j) unassigned_[j - 1] = unassigned_[j];
        unassigned_[--unassignedCount_] = nullptr;
        found = true;
    }
    for (int32_t i = 0; i < assignedCount_ && !found; ++i) {
        if (assigned_[i].driver != driver) continue;
        // waiting_ counts assigned drivers not yet ready for their final step. One that leaves
        // unready must come off it, or the rest would go on waiting for it.
        if (!assigned_[i].done && waiting_ > 0) --waiting_;
        for (int32_t j = i + 1; j < assignedCount_; ++j) assigned_[j - 1] = assigned_[j];
        assigned_[--assignedCount_] = Assigned{};
        found = true;
    }
    if (!found) return false;
    driver->Stop();
    driver->SetPlanner(nullptr);
    --driverCount_;
    return true;
}

void AiTargetPlanner::ReleaseAll() {
    while (assignedCount_ > 0) RemoveDriver(assigned_[assignedCount_ - 1].driver);
    while (unassignedCount_ > 0) RemoveDriver(unassigned_[unassignedCount_ - 1]);
    driverCount_ = 0;
    waiting_ = 0;
}

// The target now; an object without a speed of its own is measured from tick to tick.
void AiTargetPlanner::Observe() {
    view_ = aidrive::ViewTarget(target_);
    if (view_.kind == AiDriveTarget::kFollowObject) {
        if (seen_) {
            // The movement since the last update times 120, then taken along the target's
            // direction: 0.25 units forward in one update gives 30, and backward movement gives a
            // negative speed.
            const float vx = (view_.position.x - lastPosition_.x) * 120.0f;
            const float vz = (view_.position.z - lastPosition_.z) * 120.0f;
            view_.speed = vx * view_.direction.x + vz * view_.direction.z;
        }
        seen_ = 1;
    }
    lastPosition_ = view_.position;
}

void AiTargetPlanner::TrackTarget(float heading, float speed) {
    if (grid0_ == nullptr) return;
    const Vec4& T = view_.position;
    if (AiTargetPlannerDist2(tracked_.x, tracked_.z, T.x, T.z) <= 2.88f) return;
    GridLocation now = aidrive::TrackLocation(grid0_, pool_, tracked_, T.x, T.z, heading, &tileHint_);
    CachedRoute* open = openRoute_ != 255 && cache_ != nullptr ? cache_->Edit(openRoute_) : nullptr;
    if (openRoute_ != 255 && open == nullptr) openRoute_ = 255;
    if (now.kind == 0) {
        if (tracked_.kind != 0 && cache_ != nullptr) {
            // Passing from a nonzero kind to kind 0 opens a route that begins at the last tracked
            // location. Its id is known only after Add, so the stored point is stamped afterwards.
            CachedRoute r;
            r.Append(tracked_);
            openRoute_ = cache_->Add(r);
            if (CachedRoute* made = cache_->Edit(openRoute_)) made->points[0].routeId = openRoute_;
            countdown_ = 7.5f;
        } else if (open != nullptr) {
            if (countdown_ > 0.0f) {
                // Reached only on calls that pass the distance test above: at speed 30 each takes
                // off 0.25, so 7.5 lasts 30 such calls and the next one appends a point.
                countdown_ -= speed / 120.0f;
            } else {
                now.routeId = openRoute_;
                open->Append(now);
                countdown_ = 7.5f;
                // A full route is followed by a new one that starts with the same point, so the
                // recorded pieces join up.
                if (open->count >= CachedRoute::kCapacity) {
                    CachedRoute r;
                    r.Append(now);
                    openRoute_ = cache_->Add(r);
                    if (CachedRoute* made = cache_->Edit(openRoute_)) made->points[0].routeId = openRoute_;
                }
            }
        }
    } else if (tracked_.kind == 0 && open != nullptr) {
        now.routeId = openRoute_;
        open->Append(now);
        openRoute_ = 255;
    }
    now.routeId = 255;
    tracked_ = now;
}

// Later tests override earlier ones, close quarters last of all. For a usable target, speed 12 is
// kFast or kNeither by flag 0x10, speed 6 is kMoving, and speed 2 is kSlow unless flag 0x08 is
// set. A missing or wrecked vehicle leaves flag 0x04 to decide.
AiTargetPlanner::Motion AiTargetPlanner::Classify() const {
    Motion m = kNeither;
    const float v = FabsF(view_.speed);
    const uint8_t f = view_.flags;
    bool usable = view_.kind == AiDriveTarget::kFollowObject;
    if (view_.kind == AiDriveTarget::kFollowEntity && target_ != nullptr && target_->entity != nullptr) {
        VehicleEntityBase* vehicle = nullptr;
        target_->entity->GetVehicleInterface(&vehicle);
        usable = vehicle != nullptr && !vehicle->IsWrecked();
        if (!usable) m = (f & 0x04u) ? kMoving : kSlow;
    }
    if (usable) {
        if (v > 10.0f) m = (f & 0x10u) ? kFast : kNeither;
        else m = ((f & 0x08u) == 0 && v <= 2.5f) ? kSlow : kMoving;
    }
    if (view_.kind == AiDriveTarget::kGoToPosition) m = (f & 0x01u) ? kSlow : kMoving;
    if (aidrive::CloseQuarters()) m = kMoving;
    return m;
}

// Moves the drivers back before their slots are cleared. waiting_ is left alone, because Update
// sets it to 0 before the next assignment.
void AiTargetPlanner::Dissolve() {
    for (int32_t i = 0; i < assignedCount_; ++i)
        if (unassignedCount_ < kMaxDrivers) unassigned_[unassignedCount_++] = assigned_[i].driver;
    for (int32_t i = 0; i < assignedCount_; ++i) assigned_[i] = Assigned{};
    assignedCount_ = 0;
}

// Needs at least one unassigned driver, since the lowered count is used as an index.
void AiTargetPlanner::PopUnassignedFront() {
    for (int32_t j = 1; j < unassignedCount_; ++j) unassigned_[j - 1] = unassigned_[j];
    unassigned_[--unassignedCount_] = nullptr;
}

void AiTargetPlanner::Assign(AiDriver* driver, const TacticStep& step) {
    if (assignedCount_ >= kMaxAssigned) return;
    Assigned& a = assigned_[assignedCount_++];
    a = Assigned{};
    a.driver = driver;
    a.planCount = BuildPlan(step, a.plan);
    a.current = 0;
    a.last = a.planCount == 1 ? 1 : 0;
    ++waiting_;
}

DriveOrder AiTargetPlanner::BaseOrder() const {
    DriveOrder o;
    o.approachHeading = view_.heading;
    o.approachSpeed = view_.speed;
    o.destinationKind = tracked_.kind;
    o.steeringScale = 1.0f;
    o.throttleScale = 1.0f;
    o.newOrder = 1;
    return o;
}

void AiTargetPlanner::Update() {
    if (age_ < 21600) ++age_;
    Observe();
    const Vec4 T = view_.position;
    const float h = view_.heading, v = view_.speed, speed = FabsF(v);
    if (v != 0.0f) TrackTarget(h, v);
    motion_ = Classify();
    const bool slow = motion_ == kSlow, moving = motion_ == kMoving, fast = motion_ == kFast;
    const bool tacticsAllowed = view_.flags & 0x20u;
    // F points along the target's heading and S to its side: at heading 0 they are about (0, 1)
    // and (1, 0) in x and z.
    const float F[2] = {SinApprox(h), CosApprox(h)};
    const float S[2] = {CosApprox(h), -SinApprox(h)};
    bool built = false;
    // Tactics.
    if (assignedCount_ > 0) {
        bool away = false;
        for (int32_t i = 0; i < assignedCount_; ++i)
            away = away || assigned_[i].driver->GetArrivalState() == AiDriver::kMovingAway;
        // One driver moving away breaks up the whole formation. A missing flag 0x20 is tolerated
        // as long as the target is fast.
        if ((!tacticsAllowed && !fast) || moving || slow || away) Dissolve();
    } else {
        // Counts the arrived drivers at the front, up to four, which relies on the previous update
        // having gathered them there.
        int32_t n = 0;
        while (n < unassignedCount_ && n < 4 && unassigned_[n]->GetArrivalState() == AiDriver::kArrived) ++n;
        if (n >= 1 && fast) {
            AiDriver* d = unassigned_[0];
            PopUnassignedFront();
            waiting_ = 0;
            Assign(d, kTemplates[1].steps[0]);
            built = true;
        } else if (n >= 1 && tacticsAllowed && !moving && !slow) {
            const float x = rng_.NextFloat();
            // The threshold is a fifth power of heat: 0.6 gives 0.5 to the fifth, about 0.03, and
            // 1 gives 1. The odd power keeps the sign, so heat below 0.2 gives a negative
            // threshold.
            const float base = (heat_ - 0.2f) * 1.25f;
            const float m = base * base * base * base * base;
            if (x < m) {
                float weights[3] = {};
                float total = 0.0f;
                for (int32_t r = 0; r < 3; ++r) {
                    if (kTemplates[r].drivers > n) break;
                    float k = q4_ - kTemplates[r].w1;
                    if (k < 0.1f) k = 0.005f;
                    weights[r] = k * ((1.0f - FabsF(kTemplates[r].w3 - q2_)) + (1.0f - FabsF(kTemplates[r].w2 - q1_)));
                    total += weights[r];
                }
                const float f = rng_.NextFloat();
                int32_t row = 0;
                float sum = 0.0f;
                for (int32_t r = 0; r < 3; ++r) {
                    sum += weights[r];
                    // Weighted draw: with weights 1, 1 and 0.8 and f at 0.5 the mark is 1.4, which
                    // the sum passes at row 1. If it is not passed at all, row 0 stays.
                    if (sum > f * total) {
                        row = r;
                        break;
                    }
                }
                // Each draw advances the one seeded generator, including the draw thrown away
                // below, so changing their number or order changes later choices too.
                const int8_t d = rng_.NextFloat() < q2_ ? 1 : 0;
                (void)rng_.NextFloat();
                const int8_t b = rng_.NextFloat() < q3_ ? 1 : 0;
                const int8_t a = rng_.NextBool() ? 0 : 2;
                waiting_ = 0;
                for (int32_t i = 0; i < kTemplates[row].drivers && unassignedCount_ > 0; ++i) {
                    TacticStep st = kTemplates[row].steps[i];
                    if (st.a == 4) st.a = a;
                    if (st.b == 3) st.b = b;
                    if (st.c == 3) st.c = 0;
                    if (st.d == 3) st.d = d;
                    AiDriver* drv = unassigned_[0];
                    PopUnassignedFront();
                    Assign(drv, st);
                }
                built = true;
            }
        }
    }
    // Assigned drivers.
    const float lead = v > 0.0f ? v * 0.5f : 0.0f;
    for (int32_t i = 0; i < assignedCount_; ++i) {
        Assigned& a = assigned_[i];
        bool changed = false;
        const int32_t state = a.driver->GetArrivalState();
        if (state == AiDriver::kApproaching) {
            a.hold = 0;
            if (++a.reach > a.plan[a.current].reachTicks) {
                // Taking too long to reach an earlier step dissolves the formation, and its
                // drivers get unassigned orders below in this same update. On the final step the
                // driver falls back one slot instead.
                if (!a.last) {
                    Dissolve();
                    break;
                }
                if (a.current > 0) --a.current;
                a.last = a.current == a.planCount - 1;
                ++waiting_;
                a.done = 0;
                a.reach = 0;
                changed = true;
            }
        } else if (state == AiDriver::kArrived) {
            a.reach = 0;
            if (++a.hold > a.plan[a.current].holdTicks) {
                if (a.last) {
                    if (a.current > 0) --a.current;
                    ++waiting_;
                    a.done = 0;
                } else {
                    ++a.current;
                }
                a.last = a.current == a.planCount - 1;
                if (a.last) {
                    // Drivers start the final step together. A ready one is counted off waiting_
                    // once and stepped back while others are missing; its hold is kept, so it
                    // tries again next update. With waiting_ at 2, the first to be ready brings it
                    // to 1 and stays, the second brings it to 0 and goes, and the first can follow
                    // on its next update.
                    if (!a.done) {
                        --waiting_;
                        a.done = 1;
                    }
                    if (waiting_ > 0 && a.current > 0) {
                        --a.current;
                        a.last = 0;
                    } else {
                        a.hold = 0;
                        changed = true;
                    }
                } else {
                    a.hold = 0;
                    changed = true;
                }
            }
        }
        float X = 0.0f, Z = 0.0f;
        SlotOffsets(a.plan[a.current].slot, &X, &Z);
        const float l = a.driver->IsBoat() && v > 0.0f ? v * 1.5f : lead;
        DriveOrder o = BaseOrder();
        // The lead goes only into the destination. For a target at z 50 with heading 0 and speed
        // 20, slot 10 puts the reference at about z 54 and, except for a boat, the destination at
        // z 64.
        o.destination = Vec4(T.x + (X + l) * F[0] + Z * S[0], T.y, T.z + (X + l) * F[1] + Z * S[1], 1.0f);
        o.reference = Vec4(T.x + X * F[0] + Z * S[0], T.y, T.z + X * F[1] + Z * S[1], 1.0f);
        o.throttleScale = a.plan[a.current].throttleScale;
        o.steeringScale = a.plan[a.current].steeringScale;
        o.newOrder = changed || built ? 1 : 0;
        a.driver->ApplyOrder(o);
    }
    if (unassignedCount_ == 0) return;
    // Unassigned drivers.
    const float l = unassigned_[0]->IsBoat() && v > 0.0f ? v * 1.5f : lead;
    // The point the queue forms behind. It starts at the target and moves to each arrived driver
    // while all before it have arrived, so the next car aims 10 units behind that driver, plus the
    // lead.
    float Bx = T.x, By = T.y, Bz = T.z;
    bool allArrived = true;
    int32_t firstNotArrived = -1;
    for (int32_t i = 0; i < unassignedCount_; ++i) {
        AiDriver* d = unassigned_[i];
        const Vec4 D = d->Position();
        DriveOrder o = BaseOrder();
        if (slow) {
            const float d2 = AiTargetPlannerDist2(T.x, T.z, D.x, D.z) + (T.y - D.y) * (T.y - D.y);
            const float u = FabsF(d->Speed());
            // Both bounds meet at 5 when the distance is 10, so within 10 units the car is told to
            // stay put whatever its speed. At 20 units that holds from 18.125 up or from 3.125
            // down; in between it drives to the target at half throttle scale.
            if (u >= 0.04375f * d2 + 0.625f || u <= 5.625f - 0.00625f * d2) {
                o.reference = o.destination = Vec4(D.x, D.y, D.z, 1.0f);
                o.approachSpeed = 0.0f;
            } else {
                o.reference = o.destination = T;
                o.throttleScale = 0.5f;
            }
        } else if (moving) {
            o.reference = o.destination = T;
            o.approachHeading = 6.0f;
            if (aidrive::CloseQuarters() && AiTargetPlannerDist2(T.x, T.z, D.x, D.z) < 100.0f) o.approachHeading = 3.0f;
        } else {
            const Vec4 delta(D.x - T.x, D.y - T.y, D.z - T.z, 0.0f - T.w);
            const float d2 = delta.LengthSquared();
            const float len = SqrtF(d2);
            const float dot = len > 0.0f ? Vec4::Dot(view_.direction, delta) / len : 0.0f;
            const float dh = aidrive::Wrap(h - d->Heading());
            // Nearly straight ahead of the target, within about 11 degrees, and closer than half
            // its speed, the car is given its own position: at speed 20 that means less than 10
            // units.
            if (dot > 0.98f && d2 < 0.25f * v * v) {
                o.reference = Vec4(kFar, kFar, kFar, 1.0f);
                o.destination = Vec4(D.x, D.y, D.z, 1.0f);
                o.approachSpeed = 0.0f;
            } else if (dot > 0.7f && FabsF(dh) > kPi * 0.5f) {
                // Ahead but facing the other way: the car is sent to a point twice the speed ahead
                // of the target, 40 units at speed 20.
                o.reference = Vec4(kFar, kFar, kFar, 1.0f);
                o.destination = Vec4(T.x + 2.0f * v * F[0], T.y, T.z + 2.0f * v * F[1], 1.0f);
            } else {
                o.destination = Vec4(Bx + (l - 10.0f) * F[0], By, Bz + (l - 10.0f) * F[1], 1.0f);
                o.reference = Vec4(Bx - 10.0f * F[0], By, Bz - 10.0f * F[1], 1.0f);
            }
        }
        d->ApplyOrder(o);
        const bool arrived = d->GetArrivalState() == AiDriver::kArrived;
        if (allArrived && arrived) {
            Bx = D.x;
            By = D.y;
            Bz = D.z;
        } else if (!arrived) {
            allArrived = false;
            if (firstNotArrived < 0) firstNotArrived = i;
        } else if (firstNotArrived >= 0) {
            // Arrived drivers gather at the front, where the tactics pick them.
            for (int32_t j = i; j > firstNotArrived; --j) unassigned_[j] = unassigned_[j - 1];
            // Order is kept within both kinds: N1, A1, N2, A2, with A for arrived, becomes A1, A2,
            // N1, N2. Only places up to i change, so the loop can go on.
            unassigned_[firstNotArrived] = d;
            ++firstNotArrived;
        }
    }
    (void)speed;
}
