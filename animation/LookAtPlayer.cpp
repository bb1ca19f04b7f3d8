/*
 * Runs one pooled LookAimBlend through starting, fading and stopping. SetLookTarget starts it and
 * raises its target weight, Update advances it and stops it once faded, and Notify and OnEvent
 * count suppressing actions in and out. The blend object is kept between looks and destroyed only
 * in Release.
 */
#include "animation/LookAtPlayer.h"

#include "animation/LookAimBlend.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"

namespace {
// Rolls, falls, bales, crashes, "eAct_Shoot" and "eAct_Die".
constexpr uint32_t kSuppressing[] = {38, 40, 41, 52, 54, 90, 91, 92, 95, 96, 139, 142};

// A rotation by -90 degrees about x: the head's look axis onto the frame's z.
Mat44 HeadFrame() {
    Mat44 m = Mat44::Identity();
    m.m[1][1] = 0.0f;
    m.m[1][2] = -1.0f;
    m.m[2][1] = 1.0f;
    m.m[2][2] = 0.0f;
    return m;
}
}  // namespace

bool LookAtPlayer::Suppresses(uint32_t action) {
    for (uint32_t a : kSuppressing)
        if (a == action) return true;
    return false;
}

void LookAtPlayer::Init(AnimLayerStack* stack, const Skeleton* skeleton) {
    stack_ = stack;
    skeleton_ = skeleton;
    active_ = 0;
    count_ = 0;
    wasVisible_ = 0;
}

void LookAtPlayer::Start() {
    if (active_ != 0 && blend_ != nullptr) blend_->Stop();
    if (blend_ == nullptr) blend_ = static_cast<LookAimBlend*>(ObjectFactory::Create(ObjectId::LookAimBlend));
    if (blend_ == nullptr) return;
    blend_->Start(stack_, skeleton_, kHeadBone, HeadFrame(), kBaseName, false);
    active_ = 1;
}

void LookAtPlayer::SetLookTarget(const Vec4& target) {
    // While an action suppresses the look, the target is still passed on to an existing blend, but
    // the weight isn't raised.
    if (count_ == 0) {
        if (active_ == 0) Start();
        if (blend_ != nullptr) blend_->SetTargetWeight(1.0f);
    }
    if (blend_ == nullptr) return;
    blend_->SetConeLimit(kCone);
    blend_->SetTarget(target);
}

void LookAtPlayer::StopLook() {
    if (blend_ == nullptr) return;
    blend_->ResetTarget();
    blend_->SetTargetWeight(0.0f);
}

void LookAtPlayer::Notify(uint32_t action) {
    if (active_ == 0 || blend_ == nullptr || !Suppresses(action)) return;
    // Only the first suppressing action records whether the look was visible; by the second, the
    // weight may already be fading. Actions 38 and 90 together give a count of 2, and the look
    // returns after both have ended.
    if (count_ == 0) {
        wasVisible_ = blend_->Weight() > AimBlend::kVisible;
        blend_->SetTargetWeight(0.0f);
    }
    ++count_;
}

void LookAtPlayer::OnEvent(uint32_t action) {
    if (!Suppresses(action) || count_ == 0) return;
    if (--count_ > 0 || wasVisible_ == 0) return;
    // Update may have stopped the faded blend during the suppression, so it is started again
    // first.
    if (active_ == 0) Start();
    if (blend_ != nullptr) blend_->SetTargetWeight(1.0f);
}

void LookAtPlayer::Update() {
    if (active_ == 0 || blend_ == nullptr) return;
    // Both tests are needed: a look that is just fading in also has a low weight, but it isn't at
    // its target yet.
    if (blend_->Weight() <= AimBlend::kVisible && blend_->AtTargetWeight()) {
        blend_->Stop();
        active_ = 0;
        return;
    }
    blend_->Update();
}

void LookAtPlayer::Release() {
    if (blend_ != nullptr) {
        if (active_ != 0) blend_->Stop();
        DestroyPooled(blend_);
    }
    blend_ = nullptr;
    active_ = 0;
    count_ = 0;
}
