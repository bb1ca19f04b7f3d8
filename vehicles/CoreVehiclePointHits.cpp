// Point hits (bullets): tyres, marks and glass cracks on the nearest anchor, nearby lights,
// the fuel tank and doors shot open or off.
#include <cstring>

#include "dynamics/VehicleBody.h"
#include "physics/PhysBody.h"
#include "physics/PhysShape.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/DeformDataBlock.h"
#include "vehicles/VehicleMarkEffects.h"
#include "vehicles/VehicleServices.h"

namespace {

// Takes one point hit in world space, brings it into the vehicle's own space and works out what it
// damages. Tyres are tried first, and a burst tyre ends the hit. Otherwise one pass over the parts
// finds the nearest unmarked and marked anchors and notes whether the fuel tank is in reach. The
// later steps act on those results: tank damage, then a new mark or more damage at a marked spot,
// then the state of a door that was struck. The Sq limits are squared, so distances are compared
// without a square root.
constexpr float kTyreStrengthLimit = 30.0f;
// 0.375 squared: an anchor 0.375 or more from the hit is not considered.
constexpr float kAnchorCatchSq = 0.140625f;
// 1.5 squared, multiplied by the square of the part's size; a size of 2 lets hits within 3 of the
// part's origin through.
constexpr float kShapeReachSq = 2.25f;
constexpr float kFuelTankReachSq = 1.5625f;
// From zero, six hits pass kDoorOpens (6 * 0.0463 = 0.278) and fifteen pass kDoorTearsOff (15 *
// 0.0463 = 0.694).
constexpr float kBulletDamage = 0.0462963f;
constexpr float kPointHitDamage = 0.018518519f;
constexpr float kLightBreakSq = 0.0225f;
constexpr float kDoorOpens = 0.25f;
constexpr float kDoorTearsOff = 0.675f;
constexpr float kDoorStep = 0.1f;

float DistanceSq(const Vec4& a, const Vec4& b) {
    Vec4 d;
    d.SubXyz(a, b);
    return d.LengthSquaredXyz();
}

}  // namespace

// A special model gets false on every path. For other models a burst tyre gives false, no anchor
// data or no anchor in range gives true, and otherwise the answer is the glass flag of the last
// anchor that passed the range tests.
bool CoreVehicle::ApplyPointHit(const Vec4& point, const Vec4& normal, float strength) {
    const bool special = body && body->IsSpecialModel();
    if (!model.anchors.IsOpen()) return !special;
    BuildPartMatrices();
    Mat44 matrix, inverse;
    GetMatrixAndInverse(&matrix, &inverse);
    const Vec4 q = Mat44::TransformPoint(inverse, point);
    PhysBody* vehicleBody = dynamics ? dynamics->GetPhysBody() : nullptr;

    if (!partsQuery && strength <= kTyreStrengthLimit && flatTyreNode >= 0 && body) {
        bool burst = false;
        for (int32_t w = 0; w < 6; ++w) {
            WheelHit& wheel = wheelHits[w];
            if (!body->HasWheel(w) || wheel.flagA || wheel.flagB) continue;
            Vec4 local;
            body->WheelPoint(&local, w, false);
            const Vec4 at = Mat44::TransformPoint(matrix, local);
            const float radius = body->WheelRadius(w);
            const Vec4 d(point.x - at.x, point.y - at.y, point.z - at.z, point.w - at.w);
            // A sphere of the wheel's radius stands for the tyre, so one hit can burst more than
            // one.
            if (Vec4::Dot(d, d) >= radius * radius) continue;
            // Set before an effect is sought, so the tyre is burst even when no effect can be had.
            wheel.flagA = 1;
            burst = true;
            VehiclePartBurst* effect = contactCountdown < 1 && bursts ? bursts->AcquireVehicleBurst() : nullptr;
            if (effect) {
                const bool plus = w == 2 || w == 3 || w == 5;
                const Vec4 side = matrix.Row(0).ScaleXyz(plus ? 1.0f : -1.0f);
                const Vec4 corners[4] = {at, at, at, at};
                effect->Start(at, side, corners);
            }
            if (vehicleBody) PhysBody::Wake(vehicleBody);
        }
        // A burst ends the hit here: no part gets a mark or damage.
        if (burst) return false;
    }

    if (!deformData) AcquireDeformData();
    if (!deformData || !EnsureParts()) return !special;

    int32_t freeAnchor = -1, freePart = -1, markedAnchor = -1, markedPart = -1;
    float bestFree = 10000.0f, bestMarked = 10000.0f;
    bool accepted = false, glass = false, fuelTank = false;
    for (int32_t p = 0; p < model.partCount; ++p) {
        const VehicleNodeRecord* node = model.PartNode(p);
        VehiclePart& part = parts[p];
        if (!node || node->kind != 1 || part.state == VehiclePart::PartDetached) continue;
        const PhysShape* shape = model.NodeShapes(*node);
        if (!shape || shape->partCount < 1) continue;
        const float reach = PhysPart::Dimensions(PhysShape::GetPart(shape, 0)).LengthXyz();
        const Mat44* rest = model.PartRestMatrix(p);
        Mat44 frame = rest ? *rest : Mat44::Identity();
        if (part.body) {
            // The body carries the part's displacement from its rest placement.
            Mat44 moved;
            moved.Multiply(*PhysBody::GetMatrix(part.body), inverse);
            frame.Multiply(rest ? *rest : Mat44::Identity(), moved);
        }
        const float d2 = DistanceSq(q, frame.Row(3));
        // Tested before the anchor group check below, so a tank part without anchors still counts.
        if (p == effectPart && d2 <= kFuelTankReachSq * reach * reach) fuelTank = true;
        if (d2 > kShapeReachSq * reach * reach) continue;
        const int32_t group = model.partAnchorGroup[p];
        if (group < 0) continue;
        Mat44 toPart;
        toPart.RigidInverse(frame);
        const Vec4 inPart = Mat44::TransformPoint(toPart, q);
        const uint32_t first = model.anchors.GroupFirst(static_cast<uint32_t>(group));
        const uint32_t n = model.anchors.GroupSize(static_cast<uint32_t>(group));
        for (uint32_t k = first; k < first + n && k < static_cast<uint32_t>(DeformDataBlock::kMaxAnchors); ++k) {
            const AnchorRecord* anchor = model.anchors.Record(k);
            if (!anchor) continue;
            const float e = DistanceSq(DecodePositionA(*anchor), inPart);
            // A marked anchor has to be closer than the best free one so far to be noted, yet any
            // free anchor found is the one used below. With a free one at 0.04 and a marked one at
            // 0.01, the free one takes the mark.
            if (e >= kAnchorCatchSq || e >= bestFree) continue;
            accepted = true;
            glass = anchor->glass != 0;
            if (deformData->anchorSlot[k] == DeformDataBlock::kNoSlot) {
                bestFree = e;
                freeAnchor = static_cast<int32_t>(k);
                freePart = p;
            } else if (e < bestMarked) {
                bestMarked = e;
                markedAnchor = static_cast<int32_t>(k);
                markedPart = p;
            }
        }
    }

    if (fuelTank && effectPart >= 0 && effectPart < model.partCount) {
        VehiclePart& tank = parts[effectPart];
        if (tank.bulletDamage < 1.0f) tank.bulletDamage += kBulletDamage;
        if (!PlayerInvincible()) {
            const float k = model.modelCode == 19 ? 0.375f : 1.0f;
            // With strength 30 and the other factors at 1 this adds 30 * 0.0185 = 0.556; modelCode
            // 19 gets 0.208.
            damageOffset += k * appearanceValues[0] * strength * kPointHitDamage;
            damageOffset = damageOffset < 0.0f ? 0.0f : (damageOffset > 1.0f ? 1.0f : damageOffset);
            damageCached = 0;
        }
        if (DamageLevel() > 0.9f) MaybeStartEffect(true);
    }

    VehicleImpactEffect* puff = contactCountdown < 1 && dustPuffs ? dustPuffs->AcquireImpactPuff() : nullptr;
    int32_t concerned = -1;
    if (freeAnchor >= 0) {
        parts[freePart].bulletDamage += kBulletDamage;
        AddMark(freeAnchor, freePart, puff);
        // Lights within reach of the mark break.
        const AnchorRecord* anchor = model.anchors.Record(static_cast<uint32_t>(freeAnchor));
        const Mat44* rest = model.PartRestMatrix(freePart);
        // Uses the rest placement, not the displaced frame of the search above, so the distance to
        // a light ignores any movement of the part's body.
        const Vec4 at = Mat44::TransformPoint(rest ? *rest : Mat44::Identity(), DecodePositionA(*anchor));
        const VehicleNodeList& lightList = model.lists[VehicleModelBinding::kLightList];
        for (int32_t i = 0; i < lightList.pairCount && i < kMaxParts; ++i) {
            const Vec4 lightPoint = LightPosition(i);
            if (lightSetup[i].entry.flag && DistanceSq(lightPoint, at) < kLightBreakSq) BreakLight(i, 1, lightSetup[i].type);
        }
        concerned = freePart;
    } else if (markedAnchor >= 0) {
        VehiclePart& part = parts[markedPart];
        part.bulletDamage += kBulletDamage;
        const bool onGlass = model.anchors.Record(static_cast<uint32_t>(markedAnchor))->glass != 0;
        // Runs before glassState is read below, so any change it makes to the state decides
        // whether the puff starts.
        if (onGlass) CrackGlassByHit(markedPart);
        if (puff) {
            puff->SetSurfacePreset(3);
            if (!(onGlass && part.glassState >= 2)) {
                puff->Start(point, normal);
                // A non-null puff means dustPuffs was non-null too.
                if (!onGlass) dustPuffs->StartWhenIdle(point, normal, 1.0f);
            }
        }
        concerned = markedPart;
    }

    const VehicleNodeRecord* node = concerned >= 0 ? model.PartNode(concerned) : nullptr;
    if (node && node->kind == 1 && (node->type == 35 || node->type == 36) && parts[concerned].bulletDamage > kDoorOpens) {
        VehiclePart& door = parts[concerned];
        bool changed = false;
        // One hit moves a door by one state at most, from attached to hinged or from hinged to
        // detached.
        if (door.state == VehiclePart::PartAttached) {
            // The sign of q.x picks which of the pair leads by 0.1: with q.x at 0 or above and
            // deformA at 0.3, deformB becomes 0.4. The result is capped at 1.
            if (q.x >= 0.0f)
                door.deformB = door.deformA + kDoorStep < 1.0f ? door.deformA + kDoorStep : 1.0f;
            else
                door.deformA = door.deformB + kDoorStep < 1.0f ? door.deformB + kDoorStep : 1.0f;
            DetachPart(concerned, VehiclePart::PartHinged);
            changed = true;
        } else if (door.state == VehiclePart::PartHinged && door.bulletDamage > kDoorTearsOff &&
                   ((door.partFlags & VehiclePart::kHingeMirrored) || q.x >= 0.0f)) {
            DetachPart(concerned, VehiclePart::PartDetached);
            changed = true;
        }
        if (changed && vehicleBody) PhysBody::Wake(vehicleBody);
    }
    if (special) return false;
    if (!accepted) return true;
    return glass;
}
