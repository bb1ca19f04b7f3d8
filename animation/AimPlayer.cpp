/*
 * Runs one gun aim blend from request to fade-out. Request starts it and raises its target weight,
 * OnEvent lowers that weight again, and Update moves the blend along and stops it once it has
 * faded out. The blend object is created on the first Start and reused until Release.
 */
#include "animation/AimPlayer.h"

#include "animation/AnimPlayer.h"
#include "animation/AttachPoint.h"
#include "animation/GunAimBlend.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"

using namespace anim_action;

void AimPlayer::Init(AnimLayerStack* stack, const Skeleton* skeleton, const AttachPoint* gunHand) {
    stack_ = stack;
    skeleton_ = skeleton;
    gunHand_ = gunHand;
    active_ = 0;
    ramp_ = 0.0f;
    running_ = 0;
    count_ = 0;
    playing_ = nullptr;
}

int32_t AimPlayer::Request(uint32_t condition, uint32_t action, uint32_t carry, uint32_t drive) {
    if (action != kShoot || gunHand_ == nullptr) return -1;
    const AnimLookupEntry* entry = FindAnimEntry(AnimationLookup::kAiming, condition, drive, carry, kShoot, 0);
    if (entry == nullptr) return -1;
    // Names are compared by pointer; a repeated request for the running animation only raises the
    // weight again, without a restart.
    if (!(active_ != 0 && playing_ == entry->name)) Start(entry, action);
    if (active_ != 0 && blend_ != nullptr) blend_->SetTargetWeight(1.0f);
    return 0;
}

void AimPlayer::Start(const AnimLookupEntry* entry, uint32_t action) {
    if (gunHand_ == nullptr || entry == nullptr) return;
    if (active_ != 0 && blend_ != nullptr) blend_->Stop();
    action_ = action;
    if (blend_ == nullptr) {
        blend_ = static_cast<GunAimBlend*>(ObjectFactory::Create(ObjectId::GunAimBlend));
        if (blend_ == nullptr) {
            active_ = 0;
            return;
        }
        blend_->SetConeLimit(kCone);
    }
    playing_ = entry->name;
    blend_->Start(stack_, skeleton_, gunHand_->BoneIndex(), Mat44::Identity(), entry->name,
                  (entry->flags & kAnimFlagReverse) != 0);
    active_ = 1;
}

void AimPlayer::SetAimTarget(const Vec4& target) {
    if (blend_ != nullptr && blend_->Weight() > AimBlend::kVisible) blend_->SetTarget(target);
}

void AimPlayer::StartRamp() {
    running_ = 1;
    ramp_ = 0.0f;
    count_ = 0;
}

void AimPlayer::Update() {
    if (active_ == 0 || blend_ == nullptr) return;
    if (running_ != 0) {
        ramp_ += kRampStep;
        // Ticks 1 to 62 give 1/64 up to 62/64 (0.96875); the 63rd puts the ramp back to 0 before
        // SetAheadPhase sees it.
        if (++count_ > kRampTicks) {
            running_ = 0;
            ramp_ = 0.0f;
        }
    }
    // Both tests are needed: a blend just requested may still have no weight, but its target is 1,
    // so it is not stopped.
    if (blend_->Weight() <= AimBlend::kVisible && blend_->AtTargetWeight()) {
        blend_->Stop();
        active_ = 0;
        return;
    }
    blend_->Update();
    blend_->SetAheadPhase(ramp_);
}

void AimPlayer::OnEvent(uint32_t action) {
    if (active_ == 0 || action != action_ || blend_ == nullptr) return;
    blend_->SetTargetWeight(0.0f);
    blend_->ResetTarget();
}

void AimPlayer::Release() {
    if (blend_ != nullptr) {
        // Stop comes before the destruction because it takes the blend's hook and layers out of
        // the stack.
        if (active_ != 0) blend_->Stop();
        DestroyPooled(blend_);
    }
    blend_ = nullptr;
    active_ = 0;
    playing_ = nullptr;
}
