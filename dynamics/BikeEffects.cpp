// The motorbike's wheel and exhaust effects: tyre smoke, spray, the skid-mark trail and the
// exhaust puffs, all pooled effects held by handle.
#include <initializer_list>

#include "dynamics/BikeDynamics.h"
#include "dynamics/BikeMath.h"
#include "dynamics/BikeServices.h"
#include "dynamics/VehicleBody.h"
#include "physics/PhysBody.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/VehiclePart.h"

using namespace bike;

namespace {

constexpr float kSlowKmh = 1.388889f;  // 5 km/h
// Turns metres per second into miles per hour; the 5 mph limit in ExhaustEffects is therefore
// about 2.24 m/s.
constexpr float kMph = 2.23704f;
constexpr float kSkidWidth = 0.07f;

// Decides whether a bike in condition 3 still reaches ExhaustEffects; for codes outside the list
// TickEffects returns before it.
bool KeepsExhaustWhenDestroyed(int32_t code) {
    for (int32_t c : {16, 19, 35, 36, 50, 60, 64, 76, 79})
        if (c == code) return true;
    return false;
}

}  // namespace

// Each effect follows one pattern: its emitter is acquired the first time it is needed, kept in a
// member, and then only switched on and off until DetachController releases it. The pool pointer
// may be null, so each handle is tested again after an acquire.
void BikeDynamics::TickEffects() {
    if (body_ == nullptr) return;
    // The factor 25 is 1 / kSubStep. With 0.02 s left in the accumulator f is 0.5, and the effects
    // sit halfway between the last two rear contacts instead of jumping once per sub-step.
    const float f = accumulator * 25.0f;
    const float s = GetSkidAmount(1);
    const Vec4 p = Vec4::LerpXyz(previousRearContact, rearContact, f);
    const Mat44 m = *PhysBody::GetMatrix(body_);
    const Vec4 r2 = RowOf(m, 2);
    const bool damaged = WheelDamaged(3);
    const int32_t surface = rearWheel.surface;
    DynamicsEffectPort* pools = effectManager;

    bool skipDecay = false;
    if (s >= 0.8f && !damaged && (surface == 0 || surface == 1 || surface == 6 || surface == 23)) {
        if (smokeEmitter == nullptr && pools != nullptr) pools->AcquireWheelToggleEmitter(controller_, &smokeEmitter);
        if (smokeEmitter != nullptr) {
            smokeEmitter->SetIntensity(smokeDensity / 64.0f);
            smokeEmitter->SetPosition(p);
            smokeEmitter->SetEmitting(true);
        }
        // Density grows only below 5 km/h, so a burnout on the spot thickens the smoke while a
        // moving skid thins it. From 12 to 127 takes 720 calls; the way back takes 120.
        if (forwardSpeed < kSlowKmh) {
            smokeDensity = Min(smokeDensity + kSmokeBuild, 127.0f);
            skipDecay = true;
        }
    } else if (smokeEmitter != nullptr) {
        smokeEmitter->SetEmitting(false);
    }
    if (!skipDecay) smokeDensity = Max(smokeDensity - kSmokeDecay, 12.0f);

    // All three are switched off first, so a wheel that leaves the ground or a loose surface stops
    // spraying without a branch of its own.
    if (sprayEmitters != nullptr)
        for (int32_t e = 0; e < 3; ++e) sprayEmitters->SetEmitting(e, false);
    bool moving = false, spin = false, deep = false;
    // The threshold is kTouching plus 0.001: a wheel that merely touches, without load on its
    // spring, throws up nothing.
    if (rearWheel.compression > 0.0011234f && (surface == 2 || surface == 3 || surface == 5 || surface == 8)) {
        if (GetRearSpin() >= 49.999f) {
            spin = true;
            deep = surface == 3;
            moving = true;
        } else if (((surface == 2 || surface == 5) && speed > 10.0f) || (speed > 1.0f && handbrake)) {
            moving = true;
        }
        if (moving && sprayEmitters == nullptr && pools != nullptr) pools->AcquireWheelEmitterSet(controller_, &sprayEmitters);
    }
    if (sprayEmitters != nullptr && (moving || spin || deep)) {
        // The spray starts 0.2 behind the contact and points backwards. Its strength is the rear
        // spin / 32, about 1.56 at the spin threshold.
        const Vec4 at = Sub(p, Mul(r2, 0.2f));
        sprayEmitters->SetPosition(at.x, at.y, at.z);
        sprayEmitters->SetDirection(-r2.x, -r2.y, -r2.z, GetRearSpin() * 0.03125f);
        sprayEmitters->SetEmitting(0, moving);
        sprayEmitters->SetEmitting(1, spin);
        sprayEmitters->SetEmitting(2, deep);
    }

    // No mark is laid while the rear wheel stands on another physics body, because the trail's
    // points are world positions and would not move with it.
    const bool mark = s > 0.3f && !damaged && rearBodyContact == 0;
    if (mark && skidTrail == nullptr && pools != nullptr) {
        pools->AcquireSkidMarkTrail(controller_, &skidTrail);
        if (skidTrail != nullptr) skidTrail->SetWidth(kSkidWidth);
    }
    if (skidTrail != nullptr) {
        const float fade = 1.0f - s;
        // Opacity rises quickly with the skid: 0.5 gives 1 - 0.25 = 0.75. The floor of 0.5 keeps a
        // fading trail visible.
        skidTrail->SetAlpha(Max(1.0f - fade * fade, 0.5f));
        if (mark) skidTrail->Start();
        else skidTrail->Stop();
    }

    if (controller_ != nullptr && controller_->GetCondition() == 3 && !KeepsExhaustWhenDestroyed(vehicleBody->ModelCode()))
        return;
    if (sunk) return;
    Vec4 v;
    PhysBody::GetLinearVelocity(body_, &v);
    ExhaustEffects(m, v);
}

void BikeDynamics::ExhaustEffects(const Mat44& m, const Vec4& v) {
    const float mph = v.LengthXyz() * kMph;
    const bool idle = mph <= 5.0f &&
                      (controller_ == nullptr || (!controller_->IsWrecked() && controller_->GetState() != 2 &&
                                                  controller_->GetState() != 4));
    // Fades the puffs out as the bike pulls away: 1 at rest, 0.6 at 2 mph and 0 at 5 mph, where
    // idle ends too.
    const float alpha = 1.0f - mph * 0.2f;
    if (idle && effectManager != nullptr) {
        for (int32_t i = 0; i < 4; ++i)
            if (exhaustRecords[i].present && exhaustEmitters[i] == nullptr)
                effectManager->AcquireWheelEmitter(controller_, &exhaustEmitters[i]);
    }
    const Vec4 r2 = RowOf(m, 2);
    for (int32_t i = 0; i < 4; ++i) {
        const BikeExhaustRecord& r = exhaustRecords[i];
        WheelEmitter* e = exhaustEmitters[i];
        if (!r.present || e == nullptr) continue;
        // Off by default on every call; only an idling bike with its engine running and the
        // exhaust's part absent or below state 3 turns it on again.
        e->SetEmitting(false);
        if (r.part == -1) continue;
        VehiclePart* part = controller_ != nullptr ? controller_->GetPart(r.part) : nullptr;
        if (idle && (part == nullptr || part->GetState() < 3) && IsEngineRunning()) {
            e->SetAlpha(alpha);
            e->SetEmitting(true);
        }
        e->SetPosition(Mat44::TransformPoint(m, r.point));
        e->SetDirection(-r2.x, -r2.y, -r2.z);
    }
}

void BikeDynamics::UpdateEffects(int32_t, const Mat44*) {
    if (skidTrail == nullptr) return;
    // The same interpolation as in TickEffects, so the trail's points line up with the smoke. The
    // axes are those RidingStep stored from the rear wheel's probe.
    const Vec4 p = Vec4::LerpXyz(previousRearContact, rearContact, accumulator * 25.0f);
    skidTrail->AddPoint(p, upAxis, sideAxis, forwardAxis);
}

void BikeDynamics::DetachController() {
    controller_ = nullptr;
    controllerKey = nullptr;
    DynamicsEffectPort* pools = effectManager;
    if (pools == nullptr) return;
    if (smokeEmitter != nullptr) pools->ReleaseWheelToggleEmitter(&smokeEmitter);
    if (sprayEmitters != nullptr) pools->ReleaseWheelEmitterSet(&sprayEmitters);
    if (skidTrail != nullptr) pools->ReleaseSkidMarkTrail(&skidTrail);
    // Taken by reference so that the pool gets the address of the member itself, not of a loop
    // copy.
    for (WheelEmitter*& e : exhaustEmitters)
        if (e != nullptr) pools->ReleaseWheelEmitter(&e);
}

void BikeDynamics::OnVehicleState(int32_t state) {
    if (state != 2 && state != 4) return;
    // Only emission stops; the emitters stay held until DetachController.
    for (WheelEmitter* e : exhaustEmitters)
        if (e != nullptr) e->SetEmitting(false);
}
