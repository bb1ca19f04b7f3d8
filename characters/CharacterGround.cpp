// The character's on-foot movement, its ground probes through the physics world, the contact
// resolutions and what a probe result does to the character.
#include <cmath>

#include "characters/Character.h"
#include "characters/CharacterCollisionQueue.h"
#include "characters/CharacterEventPorts.h"
#include "core/ScalarMath.h"
#include "physics/PhysBody.h"
#include "physics/PhysWorld.h"
#include "world/ContactListener.h"

namespace {

constexpr float kTicksPerSecond = 120.0f;
constexpr float kCharacterGroundZeroSquared = 1e-10f;
constexpr float kSmall = 0.00001f;
constexpr float kPushDecay = 0.3f;
constexpr float kGravityPerTick = 0.125f;
constexpr float kFastFall = 5.0f, kFastFallDrag = 0.995f;
constexpr float kMaxRise = 5.0f;
constexpr float kReuseDistanceSquared = 0.010000001f;
constexpr float kStepDownGrowth = 0.006f;
constexpr float kKnockDownMass = 50.0f;
constexpr float kStandOnMass = 500.0f;
constexpr float kStandImpulseScale = 80.0f, kStandImpulseDown = 10.0f;
constexpr float kStuckMove = 0.008f;
constexpr uint32_t kStuckTicks = 100, kStuckStepTicks = 20;
constexpr float kSwimGroundDepth = 1.3f;
constexpr float kPlayerRayReach = 0.5f, kOtherRayReach = 0.35f;
constexpr uint16_t kPlayerRayMask = 383, kOtherRayMask = 32;
constexpr int32_t kStepQueryFlags = 7;
constexpr int32_t kInactiveBodyState = 101;
constexpr float kWallNormalY = 0.1f;
constexpr float kPushFactor = 1.6f, kWallPushFactor = 1.01f;
constexpr float kMinPush = 0.005f;
constexpr int32_t kShallowSurface = 19;
constexpr float kProbeCapsuleRay = 1.4125f;

Vec4 Xyz(const Vec4& v) { return Vec4(v.x, v.y, v.z, 0.0f); }

// Premultiplies the rotation rows by a turn about the vertical axis.
void TurnRows(Mat44* t, float m) {
    const float c = CosApprox(m), s = SinApprox(m);
    // Both rows are copied first because each new row needs both old ones. A quarter turn (c 0, s
    // 1) makes the right row -forward and the forward row the old right.
    const Vec4 right = t->Row(0), forward = t->Row(2);
    t->SetRow(0, Vec4(c * right.x - s * forward.x, c * right.y - s * forward.y, c * right.z - s * forward.z,
                      c * right.w - s * forward.w));
    t->SetRow(2, Vec4(s * right.x + c * forward.x, s * right.y + c * forward.y, s * right.z + c * forward.z,
                      s * right.w + c * forward.w));
}

Vec4 PointVelocity(PhysBody* body, const Vec4& point) {
    Vec4 arm;
    arm.SubXyz(point, *PhysBody::GetPosition(body));
    return Xyz(*PhysBody::GetPointVelocity(body, &arm));
}

void MissGround(PhysRayHit* hit) {
    PhysRayHit::Reset(hit, -1.0f);
    hit->result = PhysRayHit::kMiss;
    hit->distance = -1.0f;
}

}  // namespace

// Queues this character and runs the shared queue at once instead of leaving the probe for a later
// run.
void Character::ProbeGroundNow() {
    CharacterCollisionQueue& queue = CharacterCollisionQueue::Shared();
    queue.Push(this);
    queue.Run();
}

// ---- The on-foot movement step ----

void Character::MoveOnFoot() {
    // Kept from before this step because ApplyGroundResult turns the change in velocity into an
    // impulse on a heavy body underfoot.
    previousAirVelocity_ = airVelocity_;
    pushVelocity_ = pushVelocity_.Scale(kPushDecay);
    Vec4 position = transform_.Row(3);
    if (airState_ == 2) {
        // Velocities are in units per second, so 0.125 per tick is 15 per second squared. Above a
        // speed of 5 the 0.5% loss per tick grows with speed, and a straight fall levels off near
        // 25.
        airVelocity_.y -= kGravityPerTick;
        if (airVelocity_.LengthXyz() > kFastFall) airVelocity_ = airVelocity_.Scale(kFastFallDrag);
        Vec4 step;
        step.Add(airVelocity_, pushVelocity_);
        position.AddXyzInPlace(step.Scale(1.0f / kTicksPerSecond));
        position.AddXyzInPlace(extraDisplacement_);
        position.w = 1.0f;
        transform_.SetRow(3, position);
        // With a queued probe the result is applied later, from RunGroundProbe. Otherwise control
        // drops to the end, where the last result is applied again.
        if (probeReuse_ == 0) {
            CharacterCollisionQueue::Shared().Push(this);
            return;
        }
    } else {
        // Of the moves a dead body plays only its death move carries it: once that has ended (or
        // with none in the set) a move left playing (a walk, a swim) must not drift it along.
        Vec4 d = moveInput_;
        // Explicit input wins; root motion is taken only when that input is practically zero. Both
        // are displacements per tick in the body's own frame.
        if (d.LengthSquared() < kCharacterGroundZeroSquared && (GetAnimCondition() != kDead || DeathMoveRunning())) {
            Quat rotation;
            animation_.GetRootMotion(&d, &rotation);
        }
        // The rows turn before d is transformed, so this step already follows the new heading. The
        // two requests are used once, while groundYawRate_ lasts until the next ground result.
        const float m = groundYawRate_ + externalTurn_ + turnRequest_;
        if (std::fabs(m) > kSmall) TurnRows(&transform_, m);
        turnRequest_ = 0.0f;
        externalTurn_ = 0.0f;
        const Vec4 world = Mat44::TransformNormal(transform_, d);
        airVelocity_ = world.Scale(kTicksPerSecond);
        airVelocity_.AddXyzInPlace(groundVelocity_);
        airVelocity_.AddXyzInPlace(pushVelocity_);
        airVelocity_.y = MinF(airVelocity_.y, kMaxRise);
        position.AddXyzInPlace(world);
        position.AddXyzInPlace(groundVelocity_.Scale(1.0f / kTicksPerSecond));
        position.AddXyzInPlace(collisionCorrection_);
        position.AddXyzInPlace(extraDisplacement_);
        position.w = 1.0f;
        // The correction belongs to this one step.
        collisionCorrection_ = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
        transform_.SetRow(3, position);

        const bool due = snapshotTicks_ + 1 >= snapshotPeriod_ || forceGroundCheck_ != 0;
        if (!due) {
            const int32_t condition = GetAnimCondition();
            // Between probes the height comes from the last ground plane, solved for y at the new
            // x and z. With normal (0.6, 0.8, 0), distance 4 and x 2 the ground is at (4 - 1.2) /
            // 0.8 = 3.5, and the root height is added. The test on normal[1] keeps the division
            // away from zero.
            if (groundSnapOn_ != 0 && condition != kSitting && condition != kSwimming &&
                groundPlane_.normal[1] > kSmall) {
                transform_.m[3][1] = animation_.GetRootHeight() +
                                     (groundPlane_.distance - groundPlane_.normal[0] * position.x -
                                      groundPlane_.normal[2] * position.z) /
                                         groundPlane_.normal[1];
            }
            return;
        }
        forceGroundCheck_ = 0;
        if (probeReuse_ == 0) {
            CharacterCollisionQueue::Shared().Push(this);
            return;
        }
    }
    ApplyGroundResult(lastProbe_);
    // Once the character is about 0.1 or more from the last probed spot, measured flat, the next
    // due step probes again.
    const Vec4 now = transform_.Row(3);
    const float dx = now.x - lastProbedPosition_.x, dz = now.z - lastProbedPosition_.z;
    probeReuse_ = dx * dx + dz * dz < kReuseDistanceSquared ? 1 : 0;
}

// The displacement already carries the vehicle's motion; a ground velocity left in place would be
// added on top of it by MoveOnFoot.
void Character::RideWithVehicle(const Vec4& displacement) {
    SetExtraDisplacement(displacement);
    groundVelocity_ = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
}

// ---- Probe requests ----

void Character::MakeProbeRequest(CharacterProbeRequest* out) {
    *out = CharacterProbeRequest();
    const int32_t condition = GetAnimCondition();
    int32_t kind = CharacterProbeRequest::kNone;
    if (groundCheckOn_ != 0)
        kind = capsuleMode_ != 0 ? CharacterProbeRequest::kSweep : CharacterProbeRequest::kRay;
    else if (groundSnapOn_ != 0)
        kind = CharacterProbeRequest::kRay;
    if (condition == kSitting) kind = CharacterProbeRequest::kNone;
    out->kind = kind;
    if (kind == CharacterProbeRequest::kNone) return;

    const bool player = category_ == kPlayerCategory;
    const bool airborne = airState_ == 2;
    // stepFlag selects the resolution of several contacts at once. The player gets it when dead,
    // when airborne with more than 20 stuck ticks or in air kinds 3 to 6; others get it when dead
    // or whenever airState_ is not 0.
    if (player)
        out->stepFlag = condition == kDead || (airborne && stuckCounter_ > kStuckStepTicks) ||
                        (airborne && airKind_ >= 3 && airKind_ <= 6);
    else
        out->stepFlag = condition == kDead || airState_ != 0;
    out->playerFlag = player ? 1 : 0;
    out->filter = filterOverride_ != 0 ? kOverrideFilter : collisionFilter_;
    const Vec4 position = transform_.Row(3);
    out->centre = Vec4(position.x, position.y + capsuleLift_, position.z, position.w);
    out->length = capsuleLength_;
    out->radius = capsuleRadius_;
    out->ray.ignored = nullptr;
    out->ray.origin = Xyz(position);
    out->ray.direction = Vec4(0.0f, -1.0f, 0.0f, 0.0f);
    // Standing places the position one root height above the ground, so the extra reach is how far
    // the ground may drop away and still be found.
    out->ray.length = animation_.GetRootHeight() + (player ? kPlayerRayReach : kOtherRayReach);
    out->ray.mask = player ? kPlayerRayMask : kOtherRayMask;
    out->ray.spare = 0;
    out->sets[0] = &cellSets_[0];
    out->sets[1] = &cellSets_[1];
    // While falling, the ray is only as long as the landing height, so a hit means it is time to
    // land. While rising, kStep leaves the ground out, so a jump cannot land on its way up.
    if (airborne) {
        if (airVelocity_.y <= kSmall)
            out->ray.length = landingHeight_;
        else
            out->kind = CharacterProbeRequest::kStep;
    }
}

// ---- One queued probe ----

void Character::RunGroundProbe(CharacterCollisionQueue& queue) {
    CharacterProbeRequest request;
    MakeProbeRequest(&request);
    PhysWorld* world = g_phys.world;
    if (request.kind == CharacterProbeRequest::kNone || world == nullptr) return;

    PhysRayHit ground;
    PhysRayHit::Reset(&ground, request.ray.length);
    // Code 1 with no contacts is the starting state; code 2 marks contacts in all the sweeps
    // below.
    int32_t code = 1, count = 0;
    PhysSweepHit* contacts = queue.contacts;
    switch (request.kind) {
        case CharacterProbeRequest::kSweep: {
            PhysMoveQuery query{};
            query.flags = request.filter;
            query.centre = request.centre;
            query.height = request.length;
            query.radius = request.radius;
            query.ignored = nullptr;
            // Without the step flag only the deepest contact is resolved.
            query.capacity = request.stepFlag != 0 ? CharacterCollisionQueue::kContacts : 1;
            query.ray = request.ray;
            PhysMoveResult result{};
            result.contacts = contacts;
            PhysWorld::SweepCapsuleMove(world, &query, &result, request.sets[0], request.sets[1]);
            code = result.result;
            count = result.count;
            ground = result.hit;
            break;
        }
        case CharacterProbeRequest::kRay:
            PhysWorld::RayCast(world, &request.ray, &ground, 1, 0.0f, request.sets[0], request.sets[1]);
            break;
        default: {
            if (request.stepFlag != 0) {
                PhysSweepQuery query{kStepQueryFlags, request.centre, request.length, request.radius, contacts,
                                     CharacterCollisionQueue::kContacts};
                PhysSweepResult result{};
                PhysWorld::SweepCapsuleAll(world, &query, &result, request.sets[0], request.sets[1]);
                if (result.result == 2) {
                    code = 2;
                    count = result.count;
                }
            } else if (PhysWorld::SweepCapsuleStep(world, &request.centre, request.length, request.radius, &contacts[0],
                                                   1, request.filter, request.sets[0], request.sets[1]) != 0) {
                code = 2;
                count = 1;
            }
            MissGround(&ground);
            break;
        }
    }

    if (request.kind != CharacterProbeRequest::kRay && code == 2 && count > 0) {
        const bool handled = request.stepFlag != 0
                                 ? ResolveContacts(request, contacts, count, code == 2, ground)
                                 : ResolveSingleContact(request, contacts[0]);
        if (!handled) {
            // A knock-down ended the probe: no ground this time.
            request.kind = CharacterProbeRequest::kStep;
            MissGround(&ground);
        } else if (request.kind != CharacterProbeRequest::kStep) {
            // The first ground hit was measured before the contacts moved the character, so the
            // ray is cast again from the new position.
            request.ray.origin = Xyz(transform_.Row(3));
            PhysRayHit::Reset(&ground, request.ray.length);
            PhysWorld::RayCast(world, &request.ray, &ground, 1, 0.0f, request.sets[0], request.sets[1]);
        }
    }

    GroundProbeResult result;
    result.hit = ground.result == PhysRayHit::kHit ? 1 : 0;
    result.groundHeight = request.ray.origin.y - ground.distance;
    result.normal = Xyz(ground.normal);
    result.contactPoint = request.ray.origin;
    result.contactPoint.AddXyzInPlace(request.ray.direction.Scale(ground.distance));
    result.contactPoint.w = 1.0f;
    if (result.hit != 0 && ground.body != nullptr) {
        result.groundVelocity = PointVelocity(ground.body, result.contactPoint);
        PhysBody::GetAngularVelocity(ground.body, &result.groundSpin);
        result.groundSpin.w = 0.0f;
        result.groundBody = ground.body;
    } else {
        result.groundVelocity = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
        result.groundSpin = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
        result.groundBody = nullptr;
    }
    result.waterDistance = ground.seeThrough;
    result.surface = ground.surface;
    ApplyGroundResult(result);
    airVelocity_.y = MinF(airVelocity_.y, kMaxRise);
}

// ---- Contact resolutions ----

bool Character::ResolveSingleContact(const CharacterProbeRequest& request, const PhysSweepHit& contact) {
    Vec4 p = transform_.Row(3);
    const Vec4 q = previousTransform_.Row(3);
    Vec4 dp;
    dp.SubXyz(p, q);
    // The time that the move since previousTransform_ is taken to span: a period of 5 gives 5 /
    // 120, about 0.042 seconds.
    const float dt = float(snapshotPeriod_) / kTicksPerSecond;
    const Vec4 n = Xyz(contact.normal);
    PhysBody* body = contact.body;
    if (body != nullptr && !(PhysBody::GetMass(body) > kKnockDownMass)) body = nullptr;
    if (body != nullptr) {
        Vec4 relative;
        // The body's velocity as the character feels it goes into the knock-down test. Returning
        // false tells RunGroundProbe to report no ground.
        relative.SubXyz(PointVelocity(body, p), airVelocity_);
        if (KnockDown(relative, nullptr, body)) return false;
    }
    if (request.stepFlag != 0 || body != nullptr) {
        const float dn = Vec4::DotXyz(dp, n);
        // Negative dn is movement into the surface. A dn of -0.05 gives a push of 1.6 * 0.05 =
        // 0.08, which leaves 0.03 of clearance; 0.005 is the least depth assumed.
        if (dn <= kSmall) p.AddXyzInPlace(n.Scale(kPushFactor * MaxF(kMinPush, -dn)));
        if (body != nullptr) {
            Vec4 v;
            PhysBody::GetLinearVelocity(body, &v);
            const float vn = Vec4::DotXyz(v, n);
            if (vn > -kSmall) p.AddXyzInPlace(n.Scale(vn * dt));
        }
        p.w = 1.0f;
        transform_.SetRow(3, p);
        Vec4 moved;
        moved.SubXyz(p, q);
        airVelocity_ = moved.Scale(1.0f / dt);
    } else if (Vec4::DotXyz(dp, n) < kSmall) {
        transform_.SetRow(3, Vec4(q.x, q.y, q.z, 1.0f));
    }
    wallContact_ = 1;
    contact_.probePosition = request.centre;
    contact_.normal = n;
    contact_.point = Vec4(contact.point.x, contact.point.y, contact.point.z, 1.0f);
    return true;
}

bool Character::ResolveContacts(const CharacterProbeRequest& request, PhysSweepHit* contacts, int32_t count,
                                bool sweepReported, const PhysRayHit& ground) {
    Vec4 p = transform_.Row(3);
    const Vec4 q = previousTransform_.Row(3);
    Vec4 dp;
    dp.SubXyz(p, q);
    auto active = [](PhysBody* b) {
        return b != nullptr && PhysBody::GetState(b) != kInactiveBodyState ? b : nullptr;
    };
    PhysBody* first = active(contacts[0].body);
    // Only the first contact can knock the character down. Against a heavy body the relative
    // velocity counts; against something fixed, the character's own speed into it does: dn -0.1
    // gives 12 along the normal. An active body of mass 50 or less gets neither test.
    if (first != nullptr && PhysBody::GetMass(first) > kKnockDownMass) {
        Vec4 relative;
        relative.SubXyz(PointVelocity(first, p), dp.Scale(kTicksPerSecond));
        if (KnockDown(relative, nullptr, first)) return false;
    } else if (first == nullptr) {
        const Vec4 n = Xyz(contacts[0].normal);
        const float dn = Vec4::DotXyz(dp, n);
        if (dn < -kSmall && KnockDown(n.Scale(dn * -kTicksPerSecond), nullptr, nullptr)) return false;
    }

    float length = dp.LengthXyz();
    // Limits the move to one radius, then to the span between the point half a capsule length
    // below the centre and the end of the ground ray. With lift 0.2, ray 1.4 and length 2.0 that
    // reach is 0.6.
    if (length > capsuleRadius_) {
        dp = dp.Scale(capsuleRadius_ / length);
        length = capsuleRadius_;
    }
    const float reach = capsuleLift_ + request.ray.length - capsuleLength_ * 0.5f;
    if (reach > 0.0f && length > reach) dp = dp.Scale(reach / length);
    p = Vec4(q.x + dp.x, q.y + dp.y, q.z + dp.z, 1.0f);

    // The ground joins as one more contact, so a push from another surface is checked against it
    // too. It carries no body, since its motion comes in through groundVelocity_. A full buffer
    // leaves it out.
    if (request.kind != CharacterProbeRequest::kStep && sweepReported && airState_ != 2 &&
        ground.result == PhysRayHit::kHit && count < CharacterCollisionQueue::kContacts) {
        PhysSweepHit floor;
        floor.point = request.ray.origin;
        floor.point.y -= ground.distance;
        floor.normal = ground.normal;
        floor.body = nullptr;
        contacts[count++] = floor;
    }

    Vec4 normals[CharacterCollisionQueue::kContacts];
    bool wall = false, revert = false;
    for (int32_t i = 0; i < count && !revert; ++i) {
        Vec4 n = Xyz(contacts[i].normal);
        float factor = kPushFactor;
        // Near-vertical surfaces are flattened so that they push sideways only, and barely past
        // the surface (1.01), so the character slides along them.
        if (std::fabs(n.y) < kWallNormalY && request.kind != CharacterProbeRequest::kStep) {
            n.y = 0.0f;
            factor = kWallPushFactor;
            wall = true;
        }
        normals[i] = n;
        const float dn = Vec4::DotXyz(dp, n);
        if (dn <= kSmall) {
            // Both the position and dp move, so later contacts test the move as already corrected.
            // For a wall, dn -0.1 gives a shift of 0.101.
            const Vec4 shift = n.Scale(-MinF(dn, -kMinPush) * factor);
            p.AddXyzInPlace(shift);
            dp.AddXyzInPlace(shift);
        }
        PhysBody* body = active(contacts[i].body);
        bool seen = false;
        for (int32_t j = 0; j < i && body != nullptr; ++j) seen = seen || active(contacts[j].body) == body;
        if (body != nullptr && !seen) {
            const float vn = Vec4::DotXyz(PointVelocity(body, p), n);
            if (vn > -kSmall) {
                const Vec4 shift = n.Scale(vn * kPushFactor / kTicksPerSecond);
                p.AddXyzInPlace(shift);
                dp.AddXyzInPlace(shift);
            }
        }
        // If the corrected move now runs into an earlier surface, the character is wedged. Between
        // walls facing +x and -x, a dp.x of -0.1 becomes 0.001 after the first and about -0.004
        // after the second, which enters the first again, so the whole move is undone.
        for (int32_t j = 0; j < i; ++j)
            if (Vec4::DotXyz(dp, normals[j]) < kSmall) revert = true;
    }
    if (revert) {
        p = q;
        dp = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    }
    p.w = 1.0f;
    transform_.SetRow(3, p);
    const float rise = (p.y - q.y) * kTicksPerSecond;
    if (!wall) {
        airVelocity_ = Vec4(dp.x * kTicksPerSecond, rise, dp.z * kTicksPerSecond, 0.0f);
    } else {
        // Along a wall the old speed and flat heading are kept, and the difference goes into
        // pushVelocity_, which fades. From (3, 0, 4) with a corrected (0, 0, 4), the push is (-3,
        // 0, 0): together they follow the wall.
        const float speed = airVelocity_.LengthXyz();
        Vec4 kept(airVelocity_.x, rise, airVelocity_.z, 0.0f);
        const float keptLength = kept.LengthXyz();
        if (keptLength > 0.0f) kept = kept.Scale(speed / keptLength);
        Vec4 rest;
        rest.SubXyz(dp.Scale(kTicksPerSecond), kept);
        pushVelocity_.AddXyzInPlace(rest);
        pushVelocity_.w = 0.0f;
        airVelocity_ = kept;
    }
    return true;
}

// ---- Probe results ----

void Character::ApplyGroundResult(const GroundProbeResult& r) {
    // Set first, because WaterSurface reads it further down.
    waterDistance_ = r.waterDistance;
    groundSurface_ = shallowWater_ != 0 ? kShallowSurface : r.surface;
    groundVelocity_ = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    const int32_t condition = GetAnimCondition();
    const bool airborne = airState_ == 2;
    // A body that died swimming floats, so it is neither set on the ground nor made to fall.
    const bool deadAfterSwim = condition == kDead && previousCondition_ == kSwimming;
    Vec4 position = transform_.Row(3);
    if (r.hit != 0) {
        groundPlane_.normal[0] = r.normal.x;
        groundPlane_.normal[1] = r.normal.y;
        groundPlane_.normal[2] = r.normal.z;
        groundPlane_.distance = r.normal.x * position.x + r.normal.y * r.groundHeight + r.normal.z * position.z;
        groundVelocity_ = r.groundVelocity;
        // Only the spin about the character's own up row turns it, converted from per second to
        // per tick.
        groundYawRate_ = Vec4::DotXyz(r.groundSpin, transform_.Row(1)) / kTicksPerSecond;
        if (!airborne && !deadAfterSwim) {
            float h = animation_.GetRootHeight() + r.groundHeight;
            const float y = position.y;
            // A swimmer is lifted by rising ground but never pulled down to it.
            if (!(condition == kSwimming && !(h > y))) {
                if (h < y) {
                    // Going down is eased in: from -1 the first result sets 0 and holds the
                    // height, then the largest drop per result grows by 0.006 (0.006, 0.012 and so
                    // on) until the ground is reached. Level or rising ground is followed at once.
                    stepDownSpeed_ = stepDownSpeed_ < 0.0f ? 0.0f : stepDownSpeed_ + kStepDownGrowth;
                    h = MaxF(h, y - stepDownSpeed_);
                } else {
                    stepDownSpeed_ = -1.0f;
                }
                transform_.m[3][1] = h;
            }
            if (r.groundBody != nullptr && PhysBody::GetMass(r.groundBody) > kStandOnMass) {
                Vec4 impulse;
                // The velocity lost in the step presses on the body: stopping a fall of 2 gives
                // -160, and the constant 10 makes it -170.
                impulse.SubXyz(previousAirVelocity_, airVelocity_);
                impulse = impulse.Scale(kStandImpulseScale);
                impulse.y -= kStandImpulseDown;
                Vec4 arm;
                arm.SubXyz(r.contactPoint, *PhysBody::GetPosition(r.groundBody));
                PhysBody::ApplyImpulseAtPoint(r.groundBody, &impulse, &arm);
                VehicleEntityBase* owner = nullptr;
                if (const void* listener = PhysBody::GetListener(r.groundBody))
                    static_cast<const OwnerLink*>(listener)->GetOwner(&owner);
                CharacterEventPorts* ports = GetCharacterEventPorts();
                if (owner != nullptr && ports != nullptr) ports->OnStruckByUnitCar(owner, this);
                // Traffic has no use for the stand yet.
            }
        }
        // Lands within the landing height and sets the position exactly there: with ground 2 and
        // landing height 1, a body at 2.9 is put at 3.
        if (airborne && transform_.m[3][1] - r.groundHeight <= landingHeight_) {
            transform_.m[3][1] = r.groundHeight + landingHeight_;
            BeginLanding();
        }
        bool fromRay = false;
        // The condition is read again because landing may have changed it. With a surface of 5 the
        // swimmer stands up once the ground is above 3.7.
        if (GetAnimCondition() == kSwimming && WaterSurface(&fromRay) - kSwimGroundDepth < r.groundHeight)
            SetAnimCondition(kStanding);
        return;
    }
    groundYawRate_ = 0.0f;
    const bool landingFromJump =
        airState_ == 3 && (airKind_ == 0 || airKind_ == 1 || airKind_ == 2 || airKind_ == 7);
    // StartFall must not restart a jump or fall in progress, nor take hold of swimmers, whose
    // height SwimInWater sets.
    if (!(airState_ == 1 || airState_ == 2 || landingFromJump || deadAfterSwim || condition == kBoardingBoat ||
          condition == kSwimming))
        StartFall();
    // An airborne character that hardly changes height is caught on something. After more than 100
    // such results a level ground is made up exactly one landing height below and stored with
    // probeReuse_ set, so the next MoveOnFoot applies it instead of probing and can land.
    if (airState_ == 2 && std::fabs(transform_.m[3][1] - previousTransform_.m[3][1]) < kStuckMove) {
        if (++stuckCounter_ > kStuckTicks) {
            probeReuse_ = 1;
            lastProbedPosition_ = transform_.Row(3);
            GroundProbeResult put;
            put.hit = 1;
            put.groundHeight = transform_.m[3][1] - landingHeight_;
            put.normal = Vec4(0.0f, 1.0f, 0.0f, 0.0f);
            put.groundBody = nullptr;
            put.waterDistance = -1.0f;
            put.contactPoint = transform_.Row(3);
            put.surface = groundSurface_;
            lastProbe_ = put;
        }
    } else {
        stuckCounter_ = 0;
    }
}

// Results come back through the probe, not the return value, which is 2 on all paths. Without a
// world both flags are 0 and resultHeight is left as it was.
int32_t Character::ProbeCapsule(void* probe) {
    auto* p = static_cast<CapsuleProbe*>(probe);
    PhysWorld* world = g_phys.world;
    if (p == nullptr) return 2;
    p->hit = 0;
    p->second = 0;
    if (world == nullptr) return 2;
    PhysMoveQuery query{};
    query.flags = kPlayerFilter;
    query.centre = Vec4(p->position.x, p->position.y + p->lift, p->position.z, 1.0f);
    query.height = p->length;
    query.radius = p->radius;
    query.ignored = p->ignored;
    query.capacity = CharacterCollisionQueue::kContacts;
    query.ray.origin = Xyz(p->position);
    query.ray.direction = Vec4(0.0f, -1.0f, 0.0f, 0.0f);
    query.ray.length = kProbeCapsuleRay;
    query.ray.mask = kPlayerRayMask;
    query.ray.ignored = p->ignored;
    PhysSweepHit contacts[CharacterCollisionQueue::kContacts];
    PhysMoveResult result{};
    result.contacts = contacts;
    PhysWorld::SweepCapsuleMove(world, &query, &result, &cellSets_[0], &cellSets_[1]);
    p->hit = result.result == 2 ? 1 : 0;
    p->second = result.hit.result == PhysRayHit::kHit ? 1 : 0;
    p->resultHeight = p->position.y - result.hit.distance;
    return 2;
}
