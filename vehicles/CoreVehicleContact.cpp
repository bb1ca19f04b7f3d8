// Contact handling: what a physics contact on the vehicle's body, or on one of its hinged
// parts, does to the driver, the controls, the fire, the parts, the marks and the effects.
#include <cmath>

#include "physics/PhysBody.h"
#include "physics/PhysChainPool.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/VehicleClassifiers.h"
#include "vehicles/VehicleEffectPort.h"
#include "vehicles/VehicleServices.h"

namespace {

constexpr uint32_t kIgnoredSurface = 28;
// Compared with dot products of unit vectors, so this takes in angles up to about 45 degrees;
// kFrontalCone asks for about 165 or more.
constexpr float kPlatformCone = 0.7071f;
constexpr float kDriverKnockSpeed = 10.0f;
constexpr float kFrontalCone = -0.966f;
constexpr float kHingeStop = 0.7853982f;
constexpr float kGlancing = 0.94f;

bool IsSoftSurface(uint32_t code) { return code == 11 || code == 24; }

// NaN (from stored bytes) reads as 0.
float Clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// v normalised, zero when near zero; the length through length.
Vec4 UnitOrZero(const Vec4& v, float* length = nullptr) {
    const float sq = v.LengthSquaredXyz();
    if (sq < 1e-10f) {
        if (length) *length = 0.0f;
        return Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    }
    const float l = std::sqrt(sq);
    if (length) *length = l;
    return Vec4(v.x / l, v.y / l, v.z / l, 0.0f);
}

float Dot(const Vec4& a, const Vec4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

// An ignored surface or a carrying platform ends everything, while a weak contact still gets past
// the driver's share before it stops. From there s is the working strength and grows on the way:
// the soft-surface, fire and wheel steps see the plain impact speed, the part steps see it after
// the forced and side-hit scaling.
void CoreVehicle::OnContact(const VehicleContact& contact) {
    if (contact.surface == kIgnoredSurface) return;
    const Vec4& impulse = contact.impulse;
    float impulseLength = 0.0f;
    const Vec4 impulseUnit = UnitOrZero(impulse, &impulseLength);

    // A raised or moving platform carries the vehicle: pushes along its up axis do not count.
    // Body listeners are owner links (the game objects' listener members).
    if (contact.otherBody && contact.otherBody->listener) {
        VehicleEntityBase* owner = nullptr;
        static_cast<OwnerLink*>(contact.otherBody->listener)->GetOwner(&owner);
        if (owner) {
            VehicleEvent event{23, contact.otherBody, 0};
            owner->HandleEvent(&event);
            if (event.answer & 0xff) {
                Mat44 m;
                owner->GetMatrix(&m);
                // A zero impulse gives a zero unit vector, so its dot is 0 and the contact carries
                // on. Returning here also spares the driver.
                if (Dot(impulseUnit, m.Row(1)) >= kPlatformCone) return;
            }
        }
    }

    // A hard knock hurts the driver, significant for the vehicle or not.
    if (controller) {
        VehicleCharacter* driver = static_cast<VehicleOccupant*>(controller)->GetCharacter();
        const float mass = model.Handling(0);
        if (driver && driver->GetHurtState() == 0 && mass != 0.0f) {
            // Impulse over mass is a change of speed. At 22.5 the driver takes 0.5 * 0.07 = 0.035,
            // and from 45 upwards the full 0.07.
            const float v = impulseLength / mass;
            if (v > kDriverKnockSpeed) driver->TakeDamage((v / 45.0f < 1.0f ? v / 45.0f : 1.0f) * 0.07f, this);
        }
    }

    Mat44 matrix, inverse;
    GetMatrixAndInverse(&matrix, &inverse);
    PhysBody* vehicleBody = dynamics ? dynamics->GetPhysBody() : nullptr;
    float s = 0.0f;
    Vec4 d(0.0f, 0.0f, 0.0f, 0.0f);
    Vec4 point = contact.worldPoint;
    uint8_t mainBody = contact.ownBody && contact.ownBody == vehicleBody ? 1 : 0;
    // ImpactSpeed fills in s and d even for a contact it then finds too weak, and a forced contact
    // below the threshold goes on with those values. It can clear mainBody but not set it.
    const bool significant = ImpactSpeed(contact.ownBody, contact, impulse, &s, &d, &point, &mainBody);
    const bool forced = (contact.flags & 1u) != 0;
    if (forced) point = contact.worldPoint;
    if ((!significant && !forced) || !parts || model.partCount <= 0) return;

    // The impulse has to point almost straight against row 2. A fade already running is left
    // alone, so a run of contacts cannot keep lengthening it; an s of 8 gives 0.6.
    if (IsSoftSurface(contact.otherSurface) && s > 5.0f && Dot(d, matrix.Row(2)) < kFrontalCone && ownerKind != 2 &&
        controlFadeTotal <= 0.0f) {
        controlFadeTimer = s * 0.075f;
        controlFadeTotal = controlFadeTimer;
    }

    if (DamageLevel() >= 0.9f && model.Handling(139) * appearanceValues[0] * s >= 75.0f && fireCooldown <= 0.0f) {
        MaybeStartEffect(false);
        // Set whether or not the roll in MaybeStartEffect succeeded, so a burst of contacts gets
        // one roll until UpdateFire has counted this down.
        fireCooldown = 0.25f;
    }

    Vec4 p = Mat44::TransformPoint(inverse, point);
    if (mainBody) KnockWheel(p, s);

    float zForSide = p.z;
    bool keepDamage = false;
    float forcedDamage = damage;
    if (forced) {
        // A forced contact is moved onto the ellipsoid inside the size box, along the line from
        // the vehicle's origin: with size.x 2, a unit of (1, 0, 0) lands at x = 1. Too near the
        // origin there is no usable direction, so the small coordinates stand in for it.
        const Vec4 unit = p.LengthSquaredXyz() < 1e-10f ? Vec4(p.x, p.y, p.z, 0.0f) : UnitOrZero(p);
        zForSide = unit.z;
        p.Set(unit.x * size.x * 0.5f, unit.y * size.y * 0.5f, unit.z * size.z * 0.5f, 1.0f);
        s *= 8.0f;
        if (!PlayerInvincible()) {
            keepDamage = true;
            // Worked out from the damage before the part passes and stored after them, so what
            // they add to the overall damage does not stack on top.
            forcedDamage = Clamp01(damage + appearanceValues[1] * appearanceValues[0] * model.Handling(139) * 0.25f);
        }
    }

    // Side hits near the middle count up to twice.
    const float along = size.z != 0.0f ? 2.0f * zForSide / size.z : 0.0f;
    // w is 1 at the middle of the length and 0 at or beyond either end. A fully sideways hit with
    // along at 0.5 multiplies s by 1.5.
    const float w = Clamp01(1.0f - std::fabs(along));
    const Vec4 localDirection = Mat44::TransformNormal(inverse, d);
    s *= std::fabs(w * localDirection.x) + 1.0f;

    // The hinged part whose own body took the contact.
    if (!mainBody) {
        WalkNodes([&](int32_t, const VehicleNodeRecord& node) {
            const int32_t index = model.PartOf(node);
            if (index < 0) return WalkStep::Descend;
            VehiclePart& part = parts[index];
            if (part.state == VehiclePart::PartDetached) return WalkStep::Skip;
            if (part.body != contact.ownBody || part.state < VehiclePart::PartHinged) return WalkStep::Descend;
            if (part.contactCooldown <= 0.0f) {
                const bool door = node.kind == 1 && (node.type == 35 || node.type == 36);
                // Except for doors, a part already turned 45 degrees or more gets its strength
                // multiplied by 7500. With the damage scale at 1, an s of 1 then adds about 9.4 to
                // hitStrength, far past the limit below.
                const float f = !door && std::fabs(PhysLink::GetAngle(part.body)) >= kHingeStop ? s * 7500.0f : s;
                // Distance 1 against radius 1 gives a fixed half weight, and 0.5 splits the
                // deformation evenly. Counting is off because the walk over the parts below adds
                // to the overall damage.
                AccumulatePartDamage(&part, f, 1.0f, 1.0f, 0.5f, model.Handling(139) * appearanceValues[0], true, false);
                const float k = node.type == 112 ? 0.5f : 1.0f;
                if (part.hitStrength > (1.0f - model.Handling(37) * appearanceValues[2] * k) * 1.5f)
                    SetPartState(index, VehiclePart::PartDetached, *PhysBody::GetMatrix(part.body), true);
            }
            return WalkStep::Stop;
        });
    }

    // Every part's share of the contact.
    const float t = SideFactor(p, size.x);
    WalkNodes([&](int32_t n, const VehicleNodeRecord& node) {
        const int32_t index = model.PartOf(node);
        if (index < 0) return WalkStep::Descend;
        const VehiclePart& part = parts[index];
        if (part.state == VehiclePart::PartDetached) return WalkStep::Skip;
        // A hinged part moves apart from the vehicle, so its own body gives its place; the others
        // are placed by their node matrix and then the vehicle's.
        if (part.state == VehiclePart::PartHinged && part.body) {
            PartContactDamage(index, *PhysBody::GetMatrix(part.body), p, s, localDirection, t, mainBody != 0);
            return WalkStep::Skip;
        }
        Mat44 local, world;
        GetNodeMatrix(n, &local);
        world.Multiply(local, matrix);
        PartContactDamage(index, world, p, s, localDirection, t, mainBody != 0);
        return WalkStep::Descend;
    });

    UpdateDamageZones(true);
    if (forced && keepDamage) {
        damage = forcedDamage;
        damageCached = 0;
    }

    if (deformData && model.anchors.IsOpen()) {
        WalkNodes([&](int32_t, const VehicleNodeRecord& node) {
            const int32_t index = model.PartOf(node);
            if (node.kind == 1 && index >= 0) RelayMarks(index);
            return WalkStep::Descend;
        });
    }

    if (significant && contactCountdown < 1 && !forced) StartContactEffects(contact, point, d, s, mainBody != 0);
}

void CoreVehicle::StartContactEffects(const VehicleContact& contact, const Vec4& point, const Vec4& d, float s,
                                      bool mainBody) {
    const float c[4] = {0.75f * colour[0] + 0.125f, 0.75f * colour[1] + 0.125f, 0.75f * colour[2] + 0.1625f,
                        0.75f * colour[3] + 1.0f};
    VehicleOneShotEffect* dust = effects && IsSoftSurface(contact.otherSurface) ? effects->AcquireDustPuff() : nullptr;
    VehicleContactEffect* sparks = effects ? effects->AcquireContactEffect() : nullptr;
    if (dust || sparks) {
        float length = 0.0f;
        Vec4 e;
        e.SubXyz(velocity, d);
        e = UnitOrZero(e, &length);
        if (sparks) {
            sparks->SetColour(c[0], c[1], c[2]);
            sparks->SetRate(mainBody ? 1.0f : 0.125f);
            sparks->SetStrength(0.4f * length);
            sparks->Start(point, e);
        }
        if (dust) dust->StartIfIdle(point, Vec4(velocity.x, std::fabs(velocity.y) + 5.0f, velocity.z, 0.0f), 1.0f);
    }
    if (VehicleContactBurst* burst = effects ? effects->AcquireContactBurst() : nullptr) {
        burst->SetStrength(1.2f);
        burst->Start(point);
    }
    DebrisRing* ring = effects ? effects->GetDebrisRing() : nullptr;
    if (!ring) return;
    SetScaledColour(c[0], c[1], c[2]);
    // Full from an s of about 16.7 upwards; the 0.04 branch begins at 25, where it gives 1 as
    // well.
    const float r = Clamp01(s >= 25.0f ? s * 0.04f : s * 0.06f);
    SpawnGlassDebris(point, UnitOrZero(velocity), r);

    float impulseLength = 0.0f;
    const Vec4 impulseUnit = UnitOrZero(contact.impulse, &impulseLength);
    PhysBody* vehicleBody = dynamics ? dynamics->GetPhysBody() : nullptr;
    // Below 0.94 the impulse leans more than about 20 degrees off the contact normal, which is
    // what counts as glancing.
    if (impulseLength == 0.0f || std::fabs(Dot(impulseUnit, contact.normal)) >= kGlancing || !vehicleBody) return;
    // A glancing contact scrapes: two pieces move off with the body's velocity at the point.
    Vec4 v, spin, offset, pointVelocity;
    PhysBody::GetLinearVelocity(vehicleBody, &v);
    PhysBody::GetAngularVelocity(vehicleBody, &spin);
    const Vec4* centre = PhysBody::GetPosition(vehicleBody);
    offset.SubXyz(point, *centre);
    pointVelocity.Cross(spin, offset);
    pointVelocity.AddXyzInPlace(v);
    pointVelocity = pointVelocity.ScaleXyz(0.125f);
    if (pointVelocity.y < 0.0f && point.y < centre->y) pointVelocity.y = -pointVelocity.y;
    SpawnDebris(point, pointVelocity, 2);
}
