// CarDynamics: wheel, spray, skid-mark, spark and exhaust effects.
#include <initializer_list>

#include "core/ScalarMath.h"
#include "dynamics/CarDynamics.h"
#include "dynamics/VehicleBody.h"
#include "dynamics/VehicleModelCodes.h"
#include "physics/PhysBody.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/VehiclePart.h"

namespace {

// Turns the wheel and gearbox state left by the drive sub-update into smoke, spray, skid marks,
// sparks and exhaust. WheelEffects works out one skid intensity for the car, decides for each
// wheel what is active, and leaves the results in skidding_, sparks_ and the emitter and trail
// slots. UpdateEffects then places the trail points with the render matrix and uses up the spark
// marks. Slots are filled through effects_ on first need and kept for later passes.
bool OneOf(int32_t id, std::initializer_list<int32_t> ids) {
    for (int32_t v : ids)
        if (v == id) return true;
    return false;
}

}  // namespace

void CarDynamics::WheelEffects() {
    const int32_t level = controller_ ? controller_->GetRecycleFlag() : 0;
    const int32_t mode = chassis_.ownerCollisionMode;
    // Both values must reach 5 before the effects are given up; without a controller level is 0,
    // so this never happens. Skid marks stop one step earlier, when both reach 4.
    if (level >= 5 && mode >= 5) {
        ReleaseWheelEffects();
        return;
    }
    const float* hp = ActiveHandling();
    const float f = GetSubStepFraction();
    Vec4 velocity;
    PhysBody::GetLinearVelocity(body_, &velocity);
    const float v = velocity.LengthXyz();

    // 1. Skid intensity.
    Vec4 rv;
    rv.AddXyz(chassis_.wheels[1].contactVelocity, chassis_.wheels[3].contactVelocity);
    rv = rv.ScaleXyz(0.5f);
    // Share of the motion along the body's row 2 axis: 1 when moving straight, 0 when sliding
    // fully sideways. The test on v avoids dividing by zero at rest.
    const float along = v > 0.0f ? FabsF(Vec4::DotXyz(velocity, previousTick_.Row(2))) / v : 0.0f;
    const float a2 = along * along;
    const float rvLength = rv.LengthXyz();
    const float x = rvLength < 1e-5f ? 1e-5f : (2.0f - a2) * rvLength;
    const float rear = chassis_.rearWheelSpeed;
    // A braked wheel 1 counts as not turning, so the whole contact speed becomes slip.
    const float y = (chassis_.wheels[1].flags & CarWheel::kBraked) || FabsF(rear) < 1e-5f ? 1e-5f : a2 * rear;
    // Straight and braked with contact speed 20: x = 20, y is about 0, so s = (20 - 5) * 0.04 =
    // 0.6. A difference up to 5 gives 0, and 30 or more gives 1.
    const float s = ClampF((FabsF(FabsF(x) - FabsF(y)) - 5.0f) * 0.04f, 0.0f, 1.0f);
    // Ease-out curve for the smoke alpha, which rises quickly at small s: s = 0.6 gives 1 - 0.4^3
    // = 0.936.
    const float t = 1.0f - (1.0f - s) * (1.0f - s) * (1.0f - s);

    // Cleared before the disabled test, so a disabled car reports no skidding wheel.
    for (uint8_t& mark : skidding_) mark = 0;
    if (!chassis_.disabled) {
        for (int32_t i = 0; i < 6; ++i) {
            if (!PresentWheel(i)) continue;
            const CarWheel& w = chassis_.wheels[i];
            const bool rearWheel = i == 1 || i == 3;
            // Blended between the last two sub-updates, otherwise the effects would jump every
            // 0.04 s.
            const Vec4 point = Vec4::LerpXyz(previous_[i].contactPoint, w.contactPoint, f);
            const bool loaded = w.suspension > 0.001f;
            const bool detached = (w.flags & CarWheel::kDetached) != 0;
            const bool intact = !detached && !(w.flags & CarWheel::kDamaged);
            const bool shallow = chassis_.water.DepthOfWheel(i) <= 0.2f;

            // 4. Smoke.
            const bool smokes = s > 0.0f && loaded && intact && shallow && OneOf(w.surface, {0, 1, 6, 8, 9, 18, 23});
            // Marked for any present wheel, although only wheels 1 and 3 own emitters and trails.
            if (smokes && s >= 0.5f) skidding_[i] = 1;
            if (rearWheel) {
                if (smokes && smoke_[i] == nullptr && effects_) effects_->AcquireWheelToggleEmitter(EffectOwner(), &smoke_[i]);
                // Tested again after the request because the slot may still be null. The position
                // is updated even while the emitter is off.
                if (WheelEmitter* e = smoke_[i]) {
                    e->SetEmitting(false);
                    if (smokes) {
                        e->SetEmitting(true);
                        e->SetAlpha(t * 0.1875f);
                    }
                    e->SetPosition(point);
                }
            }

            // 5. Spray and dust.
            bool on[3] = {false, false, false};
            bool lightLaunch = false;
            const int32_t surface = w.surface;
            if (OneOf(surface, {2, 3, 5, 7, 8})) {
                const bool driven = (w.flags & CarWheel::kDriven) != 0;
                const float ratio = FabsF(w.sideLoadRatio);
                // Under launch a driven wheel uses up to three emitters: surface 3 turns on all of
                // them, surface 7 the first and third, the others the first two.
                if (driven && chassis_.launch > 0.0f) {
                    on[0] = true;
                    on[1] = surface != 7;
                    on[2] = surface == 3 || surface == 7;
                    // A launch below 0.5 still throws spray but does not mark the wheel as
                    // skidding, so it lays no skid mark by itself.
                    lightLaunch = chassis_.launch < 0.5f;
                } else if (surface == 2 || surface == 5) {
                    on[0] = v > 10.0f || ratio > 1.0f;
                } else if (v > 10.0f && (w.flags & CarWheel::kBraked)) {
                    on[0] = true;
                } else {
                    // An undriven wheel needs four times the side load ratio of a driven one.
                    on[0] = driven ? ratio > 1.0f : ratio > 4.0f;
                }
                for (bool& e : on) e = e && loaded && !detached;
            }
            const bool anyOn = on[0] || on[1] || on[2];
            if (anyOn && !lightLaunch) skidding_[i] = 1;
            if (rearWheel) {
                const bool show = anyOn && shallow;
                if (show && spray_[i] == nullptr && effects_) effects_->AcquireWheelEmitterSet(EffectOwner(), &spray_[i]);
                if (WheelEmitterSet* set = spray_[i]) {
                    // The same index reads on[], which has three entries, so kEmitters must not
                    // exceed 3.
                    for (int32_t e = 0; e < WheelEmitterSet::kEmitters; ++e) set->SetEmitting(e, false);
                    for (int32_t e = 0; e < WheelEmitterSet::kEmitters; ++e)
                        if (shallow && on[e]) set->SetEmitting(e, true);
                    set->SetSurfaceMode(surface == 2 ? 1 : 0);
                    Vec4 direction = w.contactVelocity;
                    // A contact velocity too short to normalise is replaced by the wheel's rolling
                    // direction.
                    if (direction.LengthSquaredXyz() >= 1e-10f)
                        direction.NormaliseXyz(direction);
                    else
                        direction = w.frame.Row(0);
                    set->SetDirection(direction.x, direction.y, direction.z, rear * 0.03125f);
                    set->SetPosition(point.x, point.y, point.z);
                }
            }

            // 6. Skid marks.
            if (rearWheel) {
                const bool ownerIntact =
                    controller_ == nullptr || (!controller_->GetWheelFlagA(i) && !controller_->GetWheelFlagB(i));
                // Needs skidding_[i] already set by the smoke and spray steps above, so this step
                // must follow them.
                const bool lay = (level < 4 || mode < 4) && ownerIntact && skidding_[i] && loaded &&
                                 !(w.flags & CarWheel::kOnBody);
                if (lay && trails_[i] == nullptr && effects_) effects_->AcquireSkidMarkTrail(EffectOwner(), &trails_[i]);
                if (SkidMarkTrail* trail = trails_[i]) {
                    trail->SetAlpha((chassis_.launch > 0.0f ? 0.9f : 0.75f) * s);
                    if (lay)
                        trail->Start();
                    else
                        trail->Stop();
                }
            }

            // 7. Sparks.
            if (v > 5.0f && controller_ != nullptr && controller_->GetWheelFlagA(i) && !controller_->GetWheelFlagB(i) &&
                !OneOf(w.surface, {3, 4, 5, 10, 19}))
                sparks_[i] = 1;
        }
    }

    // 8. Exhaust.
    if (chassis_.disabled) return;
    const int32_t code = vehicleBody_ ? vehicleBody_->ModelCode() : 0;
    // Returning here leaves the exhaust emitters as the previous pass set them.
    if (controller_ != nullptr && controller_->GetCondition() == 3 && !IsModelSetB(code)) return;
    const float mph = v * 2.23704f;
    const int32_t state = controller_ ? controller_->GetState() : 0;
    const bool show = mph <= 5.0f && !(controller_ && controller_->IsWrecked()) && state != 4 && state != 2;
    const bool engine = (hp != nullptr && chassis_.gearbox.engineSpeed() > hp[40]) || (chassis_.engineOn && !chassis_.disabled);
    for (int32_t k = 0; k < 4; ++k) {
        const CarExhaust& ex = exhausts_[k];
        if (show && ex.enabled && exhaustEmitters_[k] == nullptr && effects_)
            effects_->AcquireWheelEmitter(EffectOwner(), &exhaustEmitters_[k]);
        WheelEmitter* e = exhaustEmitters_[k];
        if (e == nullptr) continue;
        e->SetEmitting(false);
        bool partIntact = true;
        // An exhaust with no part, or whose part is not found, counts as intact.
        if (ex.part != -1 && controller_ != nullptr)
            if (VehiclePart* part = controller_->GetPart(ex.part)) partIntact = part->GetState() < 3;
        if (show && partIntact && engine) {
            e->SetEmitting(true);
            // Fades from 1 at standstill to 0 at 5 mph, for example 0.6 at 2 mph; show keeps it
            // from going negative.
            e->SetAlpha(1.0f - mph * 0.2f);
        }
        e->SetPosition(Mat44::TransformPoint(previousTick_, ex.point));
        const Vec4 back = previousTick_.Row(2).NegateXyz();
        e->SetDirection(back.x, back.y, back.z);
    }
}

void CarDynamics::UpdateEffects(int32_t, const Mat44* renderMatrix) {
    if (renderMatrix == nullptr || vehicleBody_ == nullptr) return;
    const Mat44& M = *renderMatrix;
    const Vec4 right = M.Row(0), up = M.Row(1);
    const bool raised = IsModel35Or59(vehicleBody_->ModelCode());
    Vec4 points[6];
    for (int32_t i = 0; i < 6; ++i) {
        if (!PresentWheel(i)) continue;
        Vec4 local;
        if (controller_ != nullptr)
            controller_->GetWheelPoint(&local, i);
        else
            vehicleBody_->WheelPoint(&local, i, false);
        // Lowers the wheel point by the blended suspension value after LimitWheelDrop, so the
        // marks follow the drawn wheel.
        local.y += vehicleBody_->LimitWheelDrop(Blend(previous_[i].suspension, chassis_.wheels[i].suspension));
        local.w = 1.0f;
        points[i] = Mat44::TransformPoint(M, local);
        if (trails_[i] == nullptr) continue;
        // Wheels 2, 3 and 5 lie on the negative side of right, so the sign moves the point outward
        // on either side.
        const float outward = (i == 2 || i == 3 || i == 5 ? -1.0f : 1.0f) * halfWidths_[i];
        Vec4 p(points[i].x + right.x * outward, points[i].y + right.y * outward, points[i].z + right.z * outward, 1.0f);
        if (raised) p.Set(p.x + up.x * 0.1f, p.y + up.y * 0.1f, p.z + up.z * 0.1f, 1.0f);
        const Mat44& frame = chassis_.wheels[i].frame;
        // Row 2 of the frame holds the negated contact normal, so negating it passes the normal
        // itself.
        trails_[i]->AddPoint(p, frame.Row(2).NegateXyz(), frame.Row(1), frame.Row(0));
    }
    // Spark marks stay pending while the state is 5, since they are cleared only below.
    if (controller_ != nullptr && controller_->GetState() == 5) return;
    Vec4 velocity;
    PhysBody::GetLinearVelocity(body_, &velocity);
    for (int32_t i = 0; i < 6; ++i) {
        if (!sparks_[i]) continue;
        // Cleared before the checks, so a mark is used once even when no puff can be started. The
        // wheel check also matters because points[i] was filled only for present wheels.
        sparks_[i] = 0;
        if (!PresentWheel(i) || effects_ == nullptr) continue;
        OneShotEmitterEffect* puff = nullptr;
        effects_->AcquireDustPuff(EffectOwner(), &puff);
        if (puff == nullptr) continue;
        // Towards the centre line: wheels on the positive side point along -right.
        const float inward = i == 2 || i == 3 || i == 5 ? 1.0f : -1.0f;
        // Leans against the motion by a sixteenth of the velocity: at speed 16 that part is as
        // long as the inward one.
        Vec4 d(right.x * inward - 0.0625f * velocity.x, right.y * inward - 0.0625f * velocity.y,
               right.z * inward - 0.0625f * velocity.z, 0.0f);
        if (d.LengthSquaredXyz() >= 1e-10f) d.NormaliseXyz(d);
        puff->StartWithDirection(points[i], d, 1.0f);
    }
}
