// The damage numbers: how a contact deforms and weakens a part, tears it off or swings it
// open, knocks wheels off, and how the fire fuse burns down to an explosion.
#include <cmath>

#include "core/Random.h"
#include "dynamics/VehicleBody.h"
#include "physics/PhysBody.h"
#include "physics/PhysChainPool.h"
#include "physics/PhysShape.h"
#include "physics/PhysWorld.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/VehicleClassifiers.h"
#include "vehicles/VehicleEffectPort.h"
#include "vehicles/VehicleServices.h"

namespace {

constexpr int32_t kBoatDynamics = 278;
constexpr int32_t kBikeDynamics = 277;
constexpr float kPartCooldown = 0.25f;
constexpr float kWheelCooldown = 0.25f;
constexpr float kWheelKnockLimit = 1.5f;
constexpr float kPanelOpenAngle = -0.68722343f;
constexpr float kMilesPerHour = 2.23704f;
constexpr float kSmokeGap = 0.3f;

float Min(float a, float b) { return a < b ? a : b; }
float Max(float a, float b) { return a > b ? a : b; }

}  // namespace

// a is the strength, b the distance, c the radius and e a scale. The weight m is full out to two
// thirds of the radius and falls to zero at four thirds: with c = 3, b = 3 gives 0.5. A zero
// radius gives full weight only at distance zero.
float CoreVehicle::AccumulatePartDamage(VehiclePart* target, float a, float b, float c, float t, float e, bool deform,
                                        bool count) {
    const float reach = c * 0.6666667f;
    const float l = reach > 0.0f ? b / reach : (b > 0.0f ? 2.0f : 0.0f);
    const float m = l <= 1.0f ? 1.0f : Max(0.0f, 2.0f - l);
    const float o = a * e * 0.005f;
    if (deform && target) {
        const float k = 1.0f - Min(o, 1.0f);
        // The cube lets weak hits show early and levels off at o = 1. With a = 40, e = 1, m = 1
        // and t = 0.25, o is 0.2 and u is 1 - 0.512 = 0.488, so deformA gains 0.732 and deformB
        // 0.244.
        const float u = (1.0f - k * k * k) * m;
        target->deformA = Min(1.0f, target->deformA + u * (1.0f - t) * 2.0f);
        target->deformB = Min(1.0f, target->deformB + u * t * 2.0f);
        // Takes o without the distance weight. Neither this nor deformTotal is capped at 1, as the
        // two deform values are.
        target->hitStrength += o * 0.25f;
        target->deformTotal += u * 0.25f;
    }
    if (!count) return 0.0f;
    // Split over the part count because PartContactDamage comes here once for each part in range;
    // a contact reaching every part adds o in all.
    if (!PlayerInvincible() && model.partCount > 0) AccumulateDamage(o / static_cast<float>(model.partCount));
    // The larger of this hit and the part's accumulated strength, so many light hits can reach a
    // limit that otherwise takes one heavy hit.
    return Max(o, target ? target->hitStrength : 0.0f);
}

// Measures the contact's distance to one part in the vehicle's frame and passes it on as damage if
// it is in range. The cooldown starts only after the range tests, so a contact too far away does
// not shield the part from the next one.
void CoreVehicle::PartContactDamage(int32_t partIndex, const Mat44& placement, const Vec4& localPoint, float s,
                                    const Vec4& direction, float t, bool mainBody) {
    VehiclePart* part = GetPart(partIndex);
    const VehicleNodeRecord* node = model.PartNode(partIndex);
    if (!part || !node || part->contactCooldown > 0.0f) return;
    const PhysShape* shapes = model.NodeShapes(*node);
    if (!shapes || shapes->partCount < 1) return;
    const PhysPart* box = PhysShape::GetPart(shapes, 0);
    const Vec4 h = PhysPart::Dimensions(box);
    Vec4 d;
    if (!part->body) {
        const Mat44* rest = model.PartRestMatrix(partIndex);
        const Vec4 centre = Mat44::TransformPoint(rest ? *rest : Mat44::Identity(), PhysPart::Matrix(box).Row(3));
        d.SubXyz(localPoint, centre);
    } else {
        // The part's own body: its world position taken into the vehicle's frame.
        Mat44 vehicleMatrix, inverse;
        GetMatrixAndInverse(&vehicleMatrix, &inverse);
        d.SubXyz(localPoint, Mat44::TransformPoint(inverse, placement.Row(3)));
    }
    if (std::fabs(d.x) > 0.75f * size.x || std::fabs(d.z) > 0.675f * size.z) return;
    // Shrinks the offset along the direction of the hit, so damage reaches further that way: a
    // fully sideways hit divides d.x by 1.75, a fully lengthwise one divides d.z by 3.
    if (std::fabs(direction.x) > 5e-6f) d.x /= 0.75f * std::fabs(direction.x) + 1.0f;
    if (std::fabs(direction.z) > 5e-6f) d.z /= 2.0f * std::fabs(direction.z) + 1.0f;
    const float r = h.LengthXyz() * model.Handling(138) * 1.5f;
    // What passes lies within r, so the weight in AccumulatePartDamage stays between 0.5 and 1.
    if (d.LengthSquaredXyz() > r * r) return;
    part->contactCooldown = kPartCooldown;
    VehiclePart* target = part;
    const bool redirected = node->kind == 1 && (node->type == 2 || node->type == 33 || node->type == 34 || node->type == 37);
    // Damage to these types goes into the type 112 part as long as that one is not detached. The
    // cooldown stays with the part that was hit, so several of them can feed it in one contact.
    if (redirected && type112Part >= 0 && type112Part < model.partCount && parts[type112Part].state <= VehiclePart::PartHinged)
        target = &parts[type112Part];
    const float x = AccumulatePartDamage(target, s, d.LengthXyz(), r, t, model.Handling(139) * appearanceValues[0],
                                         mainBody, true);
    // A contact taken by a hinged part's own body only counts towards the overall damage here;
    // deforming that part is left to OnContact.
    if (!mainBody) return;
    CrackGlassByDeformation(partIndex);
    const float k = node->type == 112 ? 0.5f : 1.0f;
    const float q = 1.0f - k * appearanceValues[2] * model.Handling(37);
    // Both limits must be met: with k at 1 and a product of 0.2, q is 0.8 and they are 0.075 and
    // 1.2. One call adds at most 0.25 to deformTotal, so with q near 1 a tear-off takes repeated
    // hits. It is tried first and returns, so the same hit does not also swing the part open.
    if (x >= 0.09375f * q && part->deformTotal > 1.5f * q && IsDetachableNode(node->kind, node->type, node->flags)) {
        SetPartState(partIndex, VehiclePart::PartDetached, placement, true);
        return;
    }
    const float k2 = node->kind == 1 && (node->type == 1 || (node->type >= 31 && node->type <= 57)) ? 2.0f : 1.0f;
    if (x >= 0.09375f * k2 && IsHingeableNode(node->kind, node->type, node->flags))
        SetPartState(partIndex, VehiclePart::PartHinged, placement, true);
}

void CoreVehicle::KnockWheel(const Vec4& p, float s) {
    if (model.modelCode == 19 && rules && rules->IsMode14()) return;
    // w is capped at 1 and anything under 0.25 is ignored, so the 1.5 limit takes at least two
    // hits, a cooldown apart. At 0.4 a time the fourth hit takes the wheel off.
    const float w = Min(1.0f, model.Handling(189) * appearanceValues[0] * model.Handling(139) * s * 0.01f);
    if (w < 0.25f || !body) return;
    int32_t chosen = -1;
    float best = 2.0f * 2.0f;
    for (int32_t n = 0; n < model.nodeCount; ++n) {
        if (model.nodes[n].kind != 2) continue;
        Vec4 point;
        body->WheelPoint(&point, WheelOfType(model.nodes[n].type), false);
        Vec4 d;
        d.SubXyz(point, p);
        const float distance = d.LengthSquaredXyz();
        // best starts at the square of 2, so a wheel further than 2 from the point is not
        // considered; on a tie the later node wins.
        if (distance <= best) {
            best = distance;
            chosen = n;
        }
    }
    if (chosen < 0) return;
    WheelHit& wheel = wheelHits[WheelOfType(model.nodes[chosen].type)];
    if (wheel.flagB || wheel.cooldown > 0.0f) return;
    wheel.cooldown = kWheelCooldown;
    wheel.knock += w;
    if (wheel.knock < kWheelKnockLimit) return;
    Mat44 m;
    AdjustedMatrix(&m);
    KnockOffWheel(chosen, m);
    if (body->DynamicsType() == kBikeDynamics) {
        damage = 1.0f;
        damageCached = 0;
    }
}

// Turns the wheel into a loose body and hands it on as debris. flagB is set even when no body
// could be made, so the wheel still counts as lost; only a missing node or attachment leaves it as
// it was.
void CoreVehicle::KnockOffWheel(int32_t wheelNode, const Mat44& vehicleMatrix) {
    const VehicleNodeRecord* node = model.Node(wheelNode);
    if (!node) return;
    const int32_t slot = model.AttachmentOf(*node);
    if (slot < 0) return;
    const int32_t wheel = WheelOfType(node->type);
    WheelHit& hit = wheelHits[wheel];
    BuildPartMatrices();
    const Mat44 pose = partMatrices[slot];
    const VehicleNodeRecord* flat = hit.flagA ? model.Node(flatTyreNode) : nullptr;
    const VehicleNodeRecord* shapeNode = flat ? flat : node;
    const PhysShape* shape = model.NodeShapes(*shapeNode);
    PhysBody* vehicleBody = dynamics ? dynamics->GetPhysBody() : nullptr;
    if (shape && shape->partCount > 0 && vehicleBody && g_phys.world) {
        const Quat orientation = OrientationOf(pose);
        const Vec4 position = pose.Row(3);
        PhysBody* created = nullptr;
        if (PhysWorld::CreateBody(g_phys.world, const_cast<PhysShape*>(shape), &position, &orientation, &created) == 2 &&
            created) {
            PhysBody::SetMass(created, 10.0f);
            const Vec4 unit(1.0f, 1.0f, 1.0f, 0.0f);
            PhysBody::SetInverseInertia(created, &unit);
            const int32_t group = PhysBody::GetCollisionGroup(vehicleBody);
            PhysBody::SetCollisionGroup(created, group == 4 ? 5 : group);
            PhysBody::SetFlags(created, PhysBody::GetFlags(vehicleBody) & ~0x02u);
            Vec4 v, w, r, spin;
            PhysBody::GetLinearVelocity(vehicleBody, &v);
            PhysBody::GetAngularVelocity(vehicleBody, &w);
            // A point on a turning body moves at v plus w crossed with its offset, so the loose
            // wheel starts with the speed its place on the vehicle had.
            r.SubXyz(position, *PhysBody::GetPosition(vehicleBody));
            spin.Cross(w, r);
            const bool secondSide = wheel == 2 || wheel == 3 || wheel == 5;
            const float wheelSpin = dynamics ? (wheel == 0 || wheel == 2 ? dynamics->GetFrontSpin() : dynamics->GetRearSpin()) : 0.0f;
            const float sideways = (secondSide ? 2.5f : -2.5f) + wheelSpin;
            const Vec4 side = vehicleMatrix.Row(0);
            const Vec4 launch(v.x + spin.x + side.x * sideways, v.y + spin.y + side.y * sideways,
                              v.z + spin.z + side.z * sideways, 0.0f);
            PhysBody::SetLinearVelocity(created, &launch);
            // Read now because the body is handed to the sink or destroyed just below.
            attachments[slot].matrixA = *PhysBody::GetMatrix(created);
            attachments[slot].matrixB = attachments[slot].matrixA;
            VehiclePieceRecord piece{};
            piece.modelId = shapeNode->modelHandle;  // the node drawn: the flat tyre when used
            for (int32_t c = 0; c < 4; ++c) piece.colour[c] = colour[c];
            // The sink takes over the body. Without one it is destroyed, so that none is left in
            // the world with no owner.
            if (VehicleDebrisSink* sink = VehicleDebrisSink::For(debris))
                sink->AdoptVehiclePart(created, pose, piece, false);
            else
                PhysWorld::DestroyBody(created);
        }
    }
    hit.flagB = 1;
}

// Lights the fuse that UpdateFire counts down; one already burning is not restarted. The chance is
// 0.375 for a contact and 0.075 for a point hit, and a second roll of 0.5 gives a fuse of 5.
void CoreVehicle::MaybeStartEffect(bool fromPointHit) {
    if (!effectEnabled || effectTimer > 0.0f || destroyed || PlayerInvincible()) return;
    float (*random)() = randomFloat ? randomFloat : &FastRandomFloat;
    const float chance = 0.15f * (fromPointHit ? 0.5f : 2.5f);
    if (random() >= chance || (body && body->DynamicsType() == kBoatDynamics)) return;
    effectTimer = random() * 2.0f + 4.0f;
}

void CoreVehicle::UpdateFire() {
    fireCooldown -= kTick;
    if (fireCooldown < 0.0f) fireCooldown = 0.0f;
    // Invincibility pauses a lit fuse rather than putting it out.
    if (effectTimer <= 0.0f || PlayerInvincible()) return;
    effectTimer -= kTick;
    if (effectTimer > 0.0f) return;
    // Zeroed before the explosion, so the fuse is spent even if FuelExplosion turns it down
    // because of the body state.
    effectTimer = 0.0f;
    if (!(body && body->DynamicsType() == kBoatDynamics)) FuelExplosion();
}

void CoreVehicle::FuelExplosion() {
    if (destroyed) return;
    const int32_t mode = dynamics ? dynamics->GetBodyState() : DynamicsModel::kModeActive;
    if (mode == 1 || mode >= 3) return;
    Mat44 m;
    AdjustedMatrix(&m);
    Vec4 centre = effectEnabled ? Mat44::TransformPoint(m, firePoint) : m.Row(3);
    // Forced contacts in OnContact multiply their added damage by this value, so at zero they
    // would add nothing.
    if (appearanceValues[1] == 0.0f) appearanceValues[1] = 0.1f;
    float (*random)() = randomFloat ? randomFloat : &FastRandomFloat;
    const float r1 = random();
    const float r2 = random();
    centre.x += r1 - 0.5f;
    centre.z += r2 - 0.5f;
    if (blasts) blasts->Explode(centre, 0.8f, 7.5f, 8, 2);
    if (!destroyed) Explode();
}

void CoreVehicle::UpdateDamageSmoke() {
    VehicleSmokeSet* set = ownedEffect;
    // The emitters are switched off before the set goes back, and both pointers are cleared so
    // that a later step acquires a set again instead of using the returned one.
    auto release = [&]() {
        if (!set) return;
        for (int32_t e = 0; e < VehicleSmokeSet::kEmitters; ++e) set->SetEmitterOn(e, false);
        if (effects) effects->ReleaseVehicleSmokeSet(&ownedEffect);
        ownedEffect = nullptr;
        set = nullptr;
    };
    if (GetCondition() == 1) release();
    const float level = DamageLevel();
    if (level == 0.0f) return;
    if (destroyed) {
        if (firePoint.LengthSquaredXyz() > 1.0f) release();
        return;
    }
    if (!parts || (dynamics && dynamics->IsInSpecialState()) || !effectEnabled || effectPart < 0 ||
        effectPart >= model.partCount || parts[effectPart].state == VehiclePart::PartDetached)
        return;
    VehiclePart& firePart = parts[effectPart];
    const float v = Max(firePart.GetHitLevel(), Min(firePart.bulletDamage, 0.9f));
    Vec4 velocityNow;
    GetVelocity(&velocityNow);
    const float mph = velocityNow.LengthXyz() * kMilesPerHour;
    const bool smokeCondition = v > 0.1f && mph <= 50.0f;
    // Smoke thins with speed and is gone at 50 mph: a v of 0.5 at 25 mph gives 0.25.
    const float intensity = smokeCondition ? Min(1.0f, v) * (1.0f - mph * 0.02f) : 0.0f;
    // MaybeStartEffect lights no fuse on a boat, so a boat counts as burning once its damage is
    // full.
    const bool burning = effectTimer > 0.0f || (level >= 1.0f && body && body->DynamicsType() == kBoatDynamics);
    if (burning)
        fireIntensity = intensity;
    else if (smokeCondition)
        fireIntensity = 0.0f;
    else
        return;
    if (!set && effects) {
        effects->AcquireVehicleSmokeSet(this, &ownedEffect);
        set = ownedEffect;
    }
    if (!set) return;
    for (int32_t e = 0; e < VehicleSmokeSet::kEmitters; ++e) set->SetEmitterOn(e, false);
    Mat44 m;
    AdjustedMatrix(&m);
    const Vec4 at = Mat44::TransformPoint(m, firePoint);
    // Under a closed bonnet or boot the smoke leaks from the panel's gap, either side of the point.
    const VehicleNodeRecord* fireNode = model.PartNode(effectPart);
    const int32_t panel = !fireNode ? -1 : (fireNode->type == 37 ? type4Part : (fireNode->type == 39 ? type5Part : -1));
    bool closedPanel = false;
    if (panel >= 0 && panel < model.partCount) {
        const VehiclePart& p = parts[panel];
        const bool open = p.state == VehiclePart::PartHinged && p.body && PhysLink::GetAngle(p.body) >= kPanelOpenAngle;
        // A hinged panel that has not reached the opening angle, about -39 degrees, still counts
        // as closed; a detached one does not.
        closedPanel = p.state != VehiclePart::PartDetached && !open;
    }
    if (closedPanel) {
        const Vec4 side = m.Row(0).ScaleXyz(kSmokeGap);
        const Vec4 points[2] = {Vec4(at.x - side.x, at.y - side.y, at.z - side.z, 1.0f),
                                Vec4(at.x + side.x, at.y + side.y, at.z + side.z, 1.0f)};
        set->SetSecondPosition(points);
    } else {
        set->SetPosition(at);
    }
    set->SetIntensity(intensity);
    // Emitters 0, 3 and so on are for smoke alone and the rest for fire, so the two groups are not
    // on together.
    for (int32_t e = 0; e < VehicleSmokeSet::kEmitters; ++e) set->SetEmitterOn(e, burning ? (e % 3 != 0) : (e % 3 == 0));
}
