/*
 * Turns the road contact of up to six wheels into one linear and one angular impulse on the car
 * body per sub-step. CarDynamics::TyreForces lays out the rays and casts them as a batch, then
 * visits the wheels again, adding suspension, side, drive and slip forces into chassis_ until one
 * ApplyImpulse at the end. Suspension travel, slip, wheel speeds, brake flags and steering effort
 * stay in chassis_ between passes, so the order of the steps decides whether a value is last
 * pass's or this one's. Callers that supply heights, normals and surfaces bypass the ray cast.
 */
#include "dynamics/TyreForces.h"

#include <cmath>

#include "core/ScalarMath.h"
#include "dynamics/CarDynamics.h"
#include "dynamics/VehicleBody.h"
#include "dynamics/VehicleModelCodes.h"
#include "physics/PhysBody.h"
#include "physics/PhysQuery.h"
#include "physics/PhysShape.h"
#include "physics/PhysWorld.h"
#include "physics/PhysicsWorldSetup.h"

namespace {

float g_roadGrip = 0.0f;

// These helpers write w = 0, so positions and directions mix freely; Point puts w back to 1 where
// a translation has to count.
Vec4 TyreForcesAdd(const Vec4& a, const Vec4& b) { return Vec4(a.x + b.x, a.y + b.y, a.z + b.z, 0.0f); }
Vec4 TyreForcesSub(const Vec4& a, const Vec4& b) { return Vec4(a.x - b.x, a.y - b.y, a.z - b.z, 0.0f); }
Vec4 TyreForcesMul(const Vec4& a, float s) { return Vec4(a.x * s, a.y * s, a.z * s, 0.0f); }
float TyreForcesDot(const Vec4& a, const Vec4& b) { return Vec4::DotXyz(a, b); }
Vec4 TyreForcesCross(const Vec4& a, const Vec4& b) {
    Vec4 c;
    c.Cross(a, b);
    return c;
}

// Unit vector, or (1, 0, 0) below squared length 1e-10.
Vec4 UnitOrX(const Vec4& v) {
    const float l2 = v.LengthSquaredXyz();
    if (l2 < 1e-10f) return Vec4(1, 0, 0, 0);
    return TyreForcesMul(v, 1.0f / SqrtF(l2));
}

// The braked wheel's sliding direction: long vectors directly, small ones scaled up first,
// tiny ones divided by their smallest positive component, else zero.
Vec4 UnitOfSlide(Vec4 v) {
    float l2 = v.LengthSquaredXyz();
    if (l2 > 0.25f) return TyreForcesMul(v, 1.0f / SqrtF(l2));
    if (l2 > 1e-30f) {
        // Length 1e-15 becomes 10 here, and 0.5, the longest that reaches this branch, becomes
        // 5e15, whose square still fits a float.
        v = TyreForcesMul(v, 1e16f);
        l2 = v.LengthSquaredXyz();
        return l2 > 0.0f && std::isfinite(l2) ? TyreForcesMul(v, 1.0f / SqrtF(l2)) : Vec4(0, 0, 0, 0);
    }
    const float smallest = MinF(FabsF(v.x), MinF(FabsF(v.y), FabsF(v.z)));
    if (smallest > 0.0f) {
        // (1e-16, 2e-16, 2e-16) becomes (1, 2, 2), then (1/3, 2/3, 2/3).
        v = TyreForcesMul(v, 1.0f / smallest);
        l2 = v.LengthSquaredXyz();
        if (l2 > 0.0f && std::isfinite(l2)) return TyreForcesMul(v, 1.0f / SqrtF(l2));
    }
    return Vec4(0, 0, 0, 0);
}

// Compares squares, so the root is taken just for vectors that are cut. Direction is kept: length
// 0.06 with limit 0.03 is scaled by 0.5.
Vec4 LimitLength(const Vec4& v, float limit) {
    const float l2 = v.LengthSquaredXyz();
    if (l2 <= limit * limit) return v;
    return TyreForcesMul(v, limit / SqrtF(l2));
}

Vec4 Point(const Vec4& v) { return Vec4(v.x, v.y, v.z, 1.0f); }

}  // namespace

void SetRoadGripLevel(float value) { g_roadGrip = value; }
float RoadGripLevel() { return g_roadGrip; }

bool IsGripNeutralSurface(int32_t id) { return id == 0 || id == 6 || id == 23; }

float SurfaceGripFactor(int32_t id) {
    // The wheel pass uses surface -1 for a ray that met nothing, which lands here.
    if (id < 0 || id >= kPhysSurfaceCount) return 1.0f;
    return kPhysSurfaceTable[static_cast<size_t>(id)].carFactor;
}

// With factor 1 the grip runs from 1.1108398 at level 0, which equals kDriveBoost, down to about
// 0.897 at level 1: a higher level means less grip.
float WheelGrip(int32_t surface, float roadGrip) {
    return SurfaceGripFactor(surface) * (32400.0f - 7000.0f * roadGrip) / 32768.0f + 0.1220703f;
}

float TopSpeedFade(float frontSpeed, float driveDemand, bool unlimited, const float* hp) {
    if (unlimited) return 1.0f;
    const float top = driveDemand > 0.0f ? hp[160] * 0.44701925f : -hp[187] * 0.44701925f;
    // A speed against the driving direction gives a negative quotient, clamped to 0, so full drive
    // remains. A zero top speed also gives 0 and so no fade.
    float r = ClampF(SafeQuotient(frontSpeed, top), 0.0f, 1.0f);
    // Six squarings make r^64, which bites just below the top speed: r = 0.9 leaves 0.999 of the
    // drive, 0.99 leaves 0.47 and 1 leaves none.
    for (int32_t i = 0; i < 6; ++i) r *= r;
    return 1.0f - r;
}

float SafeQuotient(float a, float b) {
    if (b == 0.0f || !std::isfinite(b)) return 0.0f;
    const float q = a / b;
    return std::isfinite(q) ? q : 0.0f;
}

// Gives the body a purely angular kick about its right axis, larger the higher the forward axis
// points; the null argument is the linear impulse.
void CarDynamics::TakeOffPitch(const float*) {
    const Mat44& m = *PhysBody::GetMatrix(body_);
    const Vec4 right = m.Row(0), forward = m.Row(2);
    Vec4 w;
    PhysBody::GetAngularVelocity(body_, &w);
    const Vec4 inertia = *PhysBody::GetInverseInertia(body_);
    const bool mode0 = chassis_.ownerCollisionMode == 0;
    float a = forward.y;
    // In mode 0 the slope is raised by 0.1 but not past 0.3: 0.15 becomes 0.25, 0.25 becomes 0.3,
    // and 0.4 stays.
    if (mode0 && a < 0.3f) a = MinF(a + 0.1f, 0.3f);
    a = MaxF(0.0f, a * 0.88235295f);
    // The factor is 0.5 without spin about the right axis and grows for negative spin: -1 rad/s
    // gives 2.
    if (mode0) a *= MaxF(0.0f, -1.5f * TyreForcesDot(right, w)) + 0.5f;
    const Vec4 impulse = TyreForcesMul(right, a * inertia.x);
    PhysBody::ApplyImpulse(body_, nullptr, &impulse);
}

// The handling block hp is read up to index 187. The three ground arrays are indexed by wheel, 0
// to 5, and are used together or not at all. The returned steering effort also stays in chassis_
// and shifts the grip shares of the next pass.
float CarDynamics::TyreForces(const float* hp, uint8_t wheelMode, const float* heights, const Vec4* normals,
                              const int32_t* surfaces) {
    CarChassis& c = chassis_;
    VehicleBody* vb = vehicleBody_;
    // 1. Take-off pitch on the first sub-step without contact.
    if (c.airborne == 1) TakeOffPitch(hp);

    // 2. Reset.
    c.linearImpulse = Vec4(0, 0, 0, 0);
    c.angularImpulse = Vec4(0, 0, 0, 0);
    c.matrix = *PhysBody::GetMatrix(body_);
    const Vec4 right = c.matrix.Row(0), up = c.matrix.Row(1), forward = c.matrix.Row(2);
    const Vec4 bodyPosition(c.matrix.m[3][0], c.matrix.m[3][1], c.matrix.m[3][2], 0.0f);
    Vec4 linearVelocity, angularVelocity;
    PhysBody::GetLinearVelocity(body_, &linearVelocity);
    PhysBody::GetAngularVelocity(body_, &angularVelocity);
    {
        const float ax = FabsF(linearVelocity.x), az = FabsF(linearVelocity.z);
        // Approximates the horizontal speed without a root: (3, 4) gives 4 + 1.5 = 5.5 instead of
        // 5.
        c.planarSpeed = MaxF(ax, az) + 0.5f * MinF(ax, az);
    }

    // 3. Stiffness scale and cornering stiffness.
    const float v = c.planarSpeed;
    // Stiffness falls with speed along one of two lines, chosen by hp[6]. At rest the first gives
    // 0.902, which the next line caps at 0.806.
    float s = v < hp[6] ? 0.90234375f - SafeQuotient(v, hp[7]) : 0.34765625f - SafeQuotient(v, hp[8]);
    s = MinF(s, 0.8056641f);
    const float k = hp[10] * s;

    // 4. Gearbox.
    if (!c.gearboxBypass) {
        // Suspension, brake flags and front wheel speed are still those of the last pass here.
        // Moving this below step 5 would show the gearbox the new brake flags.
        const bool declutched =
            c.forcedNeutral || (c.wheels[1].suspension <= 0.0f && c.wheels[3].suspension <= 0.0f);
        const bool reset = (c.wheels[1].flags & CarWheel::kBraked) && (c.wheels[3].flags & CarWheel::kBraked);
        c.gearbox.Update(c.frontWheelSpeed, c.gearboxThrottle, declutched, reset, c.engineOn != 0);
    }
    // The bypass lasts one pass and has to be set again to skip the next update.
    c.gearboxBypass = 0;

    // 5. Grip shares and drive values.
    float b = c.driveDemand < 0.0f ? 0.3547363f : c.driveDemand > 0.0f ? 0.2001953f : 0.2287598f;
    if (c.steeringEffort > 0.0f && c.rearWheelSpeed > 0.0f) b += (1.0f - c.launch) * c.steeringEffort * 0.146f;
    const bool reverseBraking =
        c.driveDemand < 0.0f && c.launch == 0.0f && c.rearWheelSpeed > hp[24] && c.reverse != 0;
    // Rewrites the brake flag on all six wheels, so a hold from the last pass does not linger. The
    // hold branch must come after this loop.
    for (CarWheel& w : c.wheels) w.flags = reverseBraking ? w.flags | CarWheel::kBraked : w.flags & ~CarWheel::kBraked;
    if (c.hold) {
        if (c.driveDemand >= 0.0f) c.driveDemand = 0.0f;
        b += c.rearWheelSpeed > 0.0f ? 0.1601563f : -0.09155273f;
        for (int32_t i : {1, 3, 4, 5}) c.wheels[i].flags |= CarWheel::kBraked;
        c.launch = 0.0f;
    } else if (c.launch > 0.0f) {
        b += c.launch * 0.1464844f;
    }
    if (c.rearWheelSpeed < 0.0f && c.driveDemand >= 0.0f && !c.hold) b -= 0.09765625f;
    float a = 0.46875f - b;
    if (c.driveDemand < 0.0f && c.rearWheelSpeed > hp[24] && c.reverse) {
        b *= 1.25f;
        a *= 1.25f;
    } else {
        b *= (c.wheels[0].flags & CarWheel::kFrontBoost) ? 1.21875f : 1.09375f;
    }
    // Taken before the front wheel speed decays below, so the fade sees the speed measured at the
    // last contact.
    const float fade = TopSpeedFade(c.frontWheelSpeed, c.driveDemand, c.unlimited != 0, hp);
    // These are stand-by values: without launch, a grounded rear wheel replaces them with its
    // measured contact speed in the wheel pass.
    if (c.launch > 0.0f)
        c.rearWheelSpeed = hp[11] * c.launch;
    else if (c.driveDemand > 0.0f)
        c.rearWheelSpeed = hp[11];
    else if (c.driveDemand < 0.0f)
        c.rearWheelSpeed = -hp[12];
    else
        c.rearWheelSpeed *= 0.85f;
    c.frontWheelSpeed *= 0.85f;
    // Stops at 100, so a long flight cannot bring the counter round to 1 and repeat the take-off
    // kick.
    if (c.airborne < 100) ++c.airborne;

    // 6. Enabled main wheels.
    int32_t n = 0;
    // n divides the rolling damping hp[13] in step 8.14. It counts fitted main wheels, whether or
    // not they touch the ground.
    for (const CarWheel& w : c.wheels)
        if ((w.flags & CarWheel::kMain) && !(w.flags & CarWheel::kDetached)) ++n;

    // 7. Ray pass.
    const bool supplied = heights != nullptr && normals != nullptr && surfaces != nullptr;
    const float k2 = vb && IsModelSetD(vb->ModelCode()) ? 1.0f : 0.5f;
    // The ray starts 0.5 above the wheel bottom. An upright car casts 3.0, reaching 2.5 below it;
    // a car on its side casts 0.6, reaching 0.1.
    const float rayLength = 0.6f + 2.4f * FabsF(up.y);
    PhysRay rays[6];
    PhysRayHit hits[6];
    int32_t rayOf[6];
    Vec4 attach[6], offset[6], origin[6];
    int32_t rayCount = 0;
    for (int32_t i = 5; i >= 0; --i) {
        CarWheel& w = c.wheels[i];
        // Rays are packed without gaps, so rayOf maps wheel to ray. -1 marks a wheel that the
        // wheel pass must skip, as its attach, offset and origin stay unset.
        rayOf[i] = -1;
        if (!(w.flags & CarWheel::kPresent) || (w.flags & CarWheel::kDetached)) continue;
        w.flags &= ~(CarWheel::kRayA | CarWheel::kRayB);
        w.overload = 0.0f;
        const Vec4 local = (w.flags & CarWheel::kDamaged) ? vb->WheelBottomCommon(i) : vb->WheelBottom(i);
        const Vec4 p = Mat44::TransformPoint(c.matrix, Point(local));
        attach[i] = Vec4(p.x, p.y, p.z, 0.0f);
        // Wheels 2, 3 and 5 sit on the negative right side. The ray is shifted sideways by a share
        // of the wheel's half width, and the contact is shifted back by the same offset later.
        const float side = (i == 2 || i == 3 || i == 5) ? -1.0f : 1.0f;
        offset[i] = TyreForcesMul(right, side * k2 * halfWidths_[i]);
        origin[i] = TyreForcesAdd(TyreForcesAdd(attach[i], offset[i]), TyreForcesMul(up, 0.5f));
        PhysRay& ray = rays[rayCount];
        ray.ignored = body_;
        ray.origin = origin[i];
        ray.direction = up.NegateXyz();
        ray.length = rayLength;
        ray.mask = static_cast<uint16_t>(c.rayMask);
        ray.spare = 0;
        rayOf[i] = rayCount++;
    }
    if (!supplied && rayCount > 0 && g_phys.world != nullptr) PhysWorld::RayCastBatch(g_phys.world, rays, hits, rayCount, 1);
    if (!supplied && g_phys.world == nullptr)
        for (int32_t r = 0; r < rayCount; ++r) PhysRayHit::Reset(&hits[r], rays[r].length);

    // 8. Wheel pass.
    const float t = c.steeringTarget * TyreConstants::kAngleScale;
    const float cosT = CosApprox(t), sinT = SinApprox(t);
    const float roadGrip = g_roadGrip;
    const float carMass = PhysBody::GetMass(body_);
    bool effortBlocked = false;
    bool waterRay = false;
    int32_t grounded = 0;
    // Going from 5 to 0 means wheel 0 writes frontWheelSpeed last and wheel 1 writes
    // rearWheelSpeed last when they are grounded.
    for (int32_t i = 5; i >= 0; --i) {
        CarWheel& w = c.wheels[i];
        if (rayOf[i] < 0) continue;
        const bool front = i == 0 || i == 2;
        // 8.1 Contact.
        Vec4 contact, normal;
        int32_t surface;
        PhysBody* other = nullptr;
        if (supplied) {
            // A supplied height is measured from the wheel bottom along the body's up axis, so 0
            // is just touching and a positive one presses the wheel in.
            contact = TyreForcesAdd(TyreForcesSub(origin[i], TyreForcesMul(up, 0.5f)), TyreForcesMul(up, heights[i]));
            normal = Vec4(normals[i].x, normals[i].y, normals[i].z, 0.0f);
            surface = surfaces[i];
        } else {
            const PhysRayHit& hit = hits[rayOf[i]];
            if (hit.result == PhysRayHit::kHit) {
                contact = TyreForcesSub(origin[i], TyreForcesMul(up, hit.distance));
                normal = Vec4(hit.normal.x, hit.normal.y, hit.normal.z, 0.0f);
                surface = hit.surface;
                other = hit.body;
                if (hit.seeThrough >= 0.0f) w.flags |= CarWheel::kRayHit;
                if (hit.seeThrough == 0.0f) waterRay = true;
            } else {
                // A miss places the ground 2.5 below the wheel bottom, with a level normal and
                // surface -1, whose grip factor is 1.
                surface = -1;
                normal = Vec4(0, 1, 0, 0);
                contact = TyreForcesSub(origin[i], TyreForcesMul(up, 3.0f));
            }
        }
        w.surface = surface;
        contact = TyreForcesSub(contact, offset[i]);
        w.flags = other ? w.flags | CarWheel::kOnBody : w.flags & ~CarWheel::kOnBody;

        // 8.2 Axes.
        const Vec4 L = UnitOrX(TyreForcesCross(normal, forward));
        const Vec4 R = TyreForcesCross(L, normal);
        const Vec4 lateral = front ? TyreForcesAdd(TyreForcesMul(L, cosT), TyreForcesMul(R, sinT)) : L;

        // 8.3 Wheel frame.
        const Vec4 rightTurned = front ? TyreForcesAdd(TyreForcesMul(right, cosT), TyreForcesMul(forward, sinT)) : right;
        Vec4 row0 = TyreForcesCross(rightTurned, normal);
        // A squared length below 0.01 means the right axis is within about 6 degrees of the
        // normal, too close for a steady cross product, so the forward axis laid into the plane is
        // used.
        if (row0.LengthSquaredXyz() < 0.01f)
            row0 = UnitOrX(TyreForcesSub(TyreForcesMul(forward, -1.0f), TyreForcesMul(normal, TyreForcesDot(TyreForcesMul(forward, -1.0f), normal))));
        else
            row0 = UnitOrX(row0);
        // The frame is written before the contact test, so a wheel in the air has a current one
        // too. Row 2 points into the ground.
        const Vec4 down = TyreForcesMul(normal, -1.0f);
        w.frame.SetRow(0, row0);
        w.frame.SetRow(1, TyreForcesCross(down, row0));
        w.frame.SetRow(2, down);
        w.frame.SetRow(3, Point(contact));

        // 8.4-8.6 Grip, slope and suspension direction.
        const float g = WheelGrip(surface, roadGrip);
        float slope = 1.0f;
        const float upY = FabsF(up.y);
        // Up to about 30 degrees of tilt nothing is lost; at upY = 0.8 the factor is 0.512. It is
        // applied before the suspension force is added, so support is not reduced.
        if (!IsGripNeutralSurface(surface) && upY <= 0.866f) slope = upY * upY * upY;
        // While held, support acts straight up in the world and has no horizontal part that could
        // move the car.
        const Vec4 D = c.hold ? Vec4(0, 1, 0, 0) : up;
        w.flags &= ~CarWheel::kFrontBoost;

        // 8.7 Compression.
        float comp = TyreForcesDot(TyreForcesSub(contact, attach[i]), up) + hp[4];
        // A gap of less than 0.3 still counts as contact: the tiny positive value passes the test
        // below but gives practically no spring force.
        if (comp <= 0.0f) comp = comp > -0.3f ? TyreConstants::kNearZeroCompression : 0.0f;
        comp = MinF(comp, hp[3]);

        // 8.8 Out of contact.
        const float previousSuspension = w.suspension;
        // A wheel that has just left the ground passes once more, because its last suspension is
        // positive; that pass stores 0, and the next one ends here.
        if (!(comp > 0.0f || previousSuspension > 0.0f)) {
            w.suspension = 0.0f;
            w.lateralSlip = 0.0f;
            w.contactPoint = Point(contact);
            w.normal = up;
            w.lateral = right;
            continue;
        }
        // 8.9
        ++grounded;
        c.airborne = 0;

        // 8.10 Suspension force.
        float Q = MaxF(upY, TyreForcesDot(normal, up)) * (comp * (hp[1] + hp[2]) - hp[2] * previousSuspension);
        Q = ClampF(Q, 0.0f, hp[1]);

        // 8.11 Relative contact velocity.
        Vec4 vel = TyreForcesAdd(linearVelocity, TyreForcesCross(angularVelocity, TyreForcesSub(attach[i], bodyPosition)));
        // Taking off the velocity of the body under the wheel makes a car resting on a moving
        // platform show no slip.
        if (other != nullptr) {
            const Vec4* op = PhysBody::GetPosition(other);
            Vec4 l = TyreForcesSub(contact, Vec4(op->x, op->y, op->z, 0.0f));
            Vec4 ow, ov;
            PhysBody::GetAngularVelocity(other, &ow);
            PhysBody::GetLinearVelocity(other, &ov);
            if (ow.LengthSquaredXyz() >= 1e-10f) {
                const Vec4 axis = TyreForcesMul(ow, 1.0f / ow.LengthXyz());
                l = TyreForcesSub(l, TyreForcesMul(axis, TyreForcesDot(l, axis)));
            }
            vel = TyreForcesSub(vel, TyreForcesAdd(ov, TyreForcesCross(ow, l)));
        }
        w.contactVelocity = vel;

        // 8.12 Side force.
        const bool braked = (w.flags & CarWheel::kBraked) != 0;
        Vec4 S;
        if (braked) {
            const Vec4 A = w.frame.Row(2);
            // The double cross product removes the part along the normal: (3, -1, 4) over level
            // ground becomes (3, 0, 4), so S = (0.6, 0, 0.8).
            S = UnitOfSlide(TyreForcesCross(A, TyreForcesCross(vel, A)));
        } else {
            S = lateral;
        }
        const float u = TyreForcesDot(vel, S);
        w.lateralSlip = u * s;
        float W = u * k;
        w.sideLoadRatio = SafeQuotient(FabsF(W), hp[9]);
        // Overload starts at ratio 1 and is full at 8: 4.5 gives 0.5. The ratio uses the load
        // before it is clamped.
        if (w.sideLoadRatio > 1.0f) w.overload = MinF(1.0f, (w.sideLoadRatio - 1.0f) * 0.14285715f);
        const float limit = hp[9] * c.sideGripMultiplier;
        W = ClampF(W, -FabsF(limit), FabsF(limit));

        // 8.13 Drive force.
        float Z = c.gearbox.Engagement() * c.driveMultiplier * c.driveDemand * fade;
        // Dividing by g here cancels the multiplication of F by g below, so forward drive does not
        // depend on the surface.
        if (c.driveDemand > 0.0f && g != 0.0f) Z = Z / g * TyreConstants::kDriveBoost;

        // 8.14 Wheel force.
        Vec4 F(0, 0, 0, 0);
        float side;
        if (front) {
            side = W * b;
            if (braked) {
                side *= 0.75f;
                // With the wheels straight and the car sliding straight ahead the dot product is
                // 0; with turned wheels this adds a sideways push, so steering still acts under
                // braking.
                F = TyreForcesAdd(F, TyreForcesMul(lateral, -2.0f * side * TyreForcesDot(lateral, S)));
            }
            c.frontWheelSpeed = TyreForcesDot(vel, R);
        } else {
            if (braked) {
                side = W * b * 0.25f;
            } else {
                side = W * a;
                F = TyreForcesAdd(F, TyreForcesMul(R, Z));
                if (side * c.steeringAngle < 0.0f) effortBlocked = true;
            }
            if (c.launch == 0.0f) c.rearWheelSpeed = TyreForcesDot(vel, R);
        }
        F = TyreForcesAdd(F, TyreForcesMul(S, -side));
        const bool damaged = (w.flags & CarWheel::kDamaged) != 0;
        if (damaged) F = TyreForcesMul(F, 0.5f);
        const float damping = n > 0 ? -hp[13] / static_cast<float>(n) : 0.0f;
        const float damageScale = damaged ? 1.25f : 1.0f;
        F = TyreForcesAdd(F, TyreForcesMul(vel, damageScale * damping));
        F = TyreForcesMul(F, g);
        if (c.driveDemand > 0.0f)
            F = TyreForcesAdd(F, TyreForcesMul(R, damageScale * damping * TyreForcesDot(vel, R) * (TyreConstants::kDriveBoost - g)));
        F = TyreForcesMul(F, slope);
        // Added after the damage, grip and slope factors, which therefore do not weaken the
        // support.
        F = TyreForcesAdd(F, TyreForcesMul(D, Q));

        // 8.15 Slip.
        Vec4 P = w.slip;
        const Vec4 row0f = w.frame.Row(0), row2f = w.frame.Row(2);
        if (FabsF(Z) > 0.002f && !braked && !front) {
            P = Vec4(0, 0, 0, 0);
        } else {
            // Slip is a small stored displacement that holds a slow car in place. It decays faster
            // with speed: rolling at 5 m/s gives m = 1.6 and keeps 0.2 of it, and from 6.25 m/s it
            // is dropped.
            const float m = braked ? vel.LengthXyz() * TyreConstants::kBrakedSlipGain * TyreConstants::kSubStep
                                   : FabsF(TyreForcesDot(vel, R)) * TyreConstants::kSlipGain * TyreConstants::kSubStep;
            Vec4 e = vel;
            if (!braked) e = TyreForcesSub(e, TyreForcesMul(row0f, TyreForcesDot(e, row0f)));
            e = LimitLength(e, TyreConstants::kSlipLimit);
            P = TyreForcesAdd(P, TyreForcesMul(e, TyreConstants::kSubStep));
            P = m < 2.0f ? TyreForcesMul(P, FastExp(-m)) : Vec4(0, 0, 0, 0);
            P = LimitLength(P, TyreConstants::kSlipLimit);
            if (!braked) P = TyreForcesSub(P, TyreForcesMul(row0f, TyreForcesDot(P, row0f)));
            P = TyreForcesSub(P, TyreForcesMul(row2f, TyreForcesDot(P, row2f)));
        }
        w.slip = P;
        F = TyreForcesAdd(F, TyreForcesMul(P, TyreConstants::kSlipForceScale * (-TyreConstants::kSubStep * hp[0]) * g));

        // 8.16 Tilt fade.
        if (up.y < 0.5f) {
            const float d = 1.0f - up.y;
            // The fade is 0.75 just below up.y = 0.5, 0.44 at 0.25 and 0 on the side or upside
            // down; it covers the suspension force as well.
            F = up.y < 0.0f ? Vec4(0, 0, 0, 0) : TyreForcesMul(F, 1.0f - d * d);
        }

        // 8.17 Lever arm.
        Vec4 r = TyreForcesSub(attach[i], bodyPosition);
        // Replaces the lever's height with -hp[30], whatever the wheel's own height. With hp[30] =
        // 0, forces in the body's horizontal plane would cause no roll or pitch.
        r = TyreForcesSub(r, TyreForcesMul(up, hp[30] + TyreForcesDot(r, up)));
        r = TyreForcesSub(r, TyreForcesMul(forward, hp[32]));

        // 8.18-8.19
        if (wheelMode) F = TyreForcesMul(up, TyreForcesDot(F, up));
        c.linearImpulse = TyreForcesAdd(c.linearImpulse, F);
        c.angularImpulse = TyreForcesAdd(c.angularImpulse, TyreForcesCross(r, F));

        // 8.20 Push the body under the wheel.
        if (other != nullptr && carMass > 0.0f) {
            const float q = PhysBody::GetMass(other) / carMass;
            const float share = ClampF(1.0f - q, 0.0f, 1.0f);
            // A lighter body gets a reduced push: mass ratio 0.5 gives 0.5, 0.1 gives 4 * 0.81 *
            // 0.1 = 0.324, and from 1 upwards the full force.
            const float scale = MaxF(1.0f, 4.0f * share * share) * MinF(q, 1.0f);
            const Vec4 impulse = TyreForcesMul(F, -scale);
            const Vec4* op = PhysBody::GetPosition(other);
            const Vec4 lever = TyreForcesSub(contact, Vec4(op->x, op->y, op->z, 0.0f));
            PhysBody::ApplyImpulseAtPoint(other, &impulse, &lever);
            if (impulse.LengthSquaredXyz() > 0.0f && g_phys.world != nullptr) {
                if (PhysContactCallback callback = PhysWorld::GetContactCallback(g_phys.world)) {
                    PhysContactFrame frame{};
                    for (int32_t row = 0; row < 3; ++row) frame.contactToWorld[row] = w.frame.Row(row);
                    for (int32_t row = 0; row < 3; ++row)
                        frame.worldToContact[row] =
                            Vec4(w.frame.m[0][row], w.frame.m[1][row], w.frame.m[2][row], 0.0f);
                    frame.leverB = lever;
                    const PhysShape* shape = PhysBody::GetShape(other);
                    // The reported part: 1 when the other shape has two or more parts.
                    if (shape != nullptr && shape->partCount > 0)
                        frame.surfaceB = PhysShape::GetPart(shape, shape->partCount >= 2 ? 1 : 0)->surface;
                    frame.surfaceA = surface;
                    callback(other, nullptr, &frame, &impulse);
                }
            }
        }

        // 8.21
        w.suspension = comp;
        w.contactPoint = Point(contact);
        w.normal = normal;
        w.lateral = lateral;
    }

    // 9-10. Steering effort.
    if (FabsF(c.steeringAngle) > 3.0f && !effortBlocked && hp[29] != 0.0f) {
        // Full effort needs an angle of 270, and it builds up by a thirteenth of e per pass: 135
        // reaches 0.5 after 13 passes. A smaller angle lowers it at once.
        const float e = MinF(1.0f, FabsF(c.steeringAngle) * 0.0037037036f);
        c.steeringEffort = MinF(e, c.steeringEffort + e * 0.07692308f);
    } else {
        c.steeringEffort = 0.0f;
    }

    // 11. Angular damping.
    const Vec4 moments = *PhysBody::GetInverseInertia(body_);
    // Divided by hp[26] because the whole angular sum is multiplied by hp[26] in step 13, so this
    // damping comes out unscaled.
    const Vec4 ip(SafeQuotient(moments.x, hp[26]), SafeQuotient(moments.y, hp[26]), SafeQuotient(moments.z, hp[26]), 0.0f);
    const float d = grounded >= 3 ? hp[14] : 0.0f;
    const Vec4 axisZ(right.z, up.z, forward.z, 0.0f);
    c.angularImpulse = TyreForcesAdd(c.angularImpulse, TyreForcesAdd(TyreForcesMul(angularVelocity, -d * ip.y),
                                                 TyreForcesMul(axisZ, TyreForcesDot(angularVelocity, axisZ) * d * (ip.y - ip.x))));

    // 12. Gravity and downforce.
    if (grounded >= 1) {
        // Grounded cars get their downward pull through the impulse, airborne ones through the
        // body's extra acceleration. Both branches set the latter, so the two do not add up.
        const Vec4 zero(0, 0, 0, 0);
        PhysBody::SetExtraAcceleration(body_, &zero);
        c.linearImpulse.y += carMass * hp[140] * TyreConstants::kSubStep;
    } else {
        const Vec4 fall(0, hp[141], 0, 0);
        PhysBody::SetExtraAcceleration(body_, &fall);
    }
    c.groundedWheels = static_cast<uint8_t>(grounded);

    // 13. Water.
    c.angularImpulse = TyreForcesMul(c.angularImpulse, hp[26]);
    c.waterPoints = 0;
    if (c.water.Apply(&c.linearImpulse, &c.angularImpulse, waterRay, &c.waterPoints) > 0.95f) c.disabled = 1;

    // 14. One impulse pair.
    PhysBody::ApplyImpulse(body_, &c.linearImpulse, &c.angularImpulse);
    return c.steeringEffort;
}
