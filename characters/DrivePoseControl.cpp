/*
 * Picks and blends the seated driver's animations from the vehicle's dynamics. Init arms it,
 * Update poses on one call in four, and Stop ends the seated actions and keeps Update idle until
 * the next Init. When the dynamics deliver a rider frame the pose goes to BikePose, otherwise to
 * StartCar. The smoothed lean carries over from one pose to the next.
 */
#include "characters/DrivePoseControl.h"

#include "characters/Character.h"
#include "core/Factory.h"
#include "core/ScalarMath.h"
#include "dynamics/DynamicsModelBase.h"
#include "dynamics/VehicleBody.h"
#include "vehicles/VehicleEntityBase.h"

VELKOR_REGISTER_OBJECT(CharacterDriveControl, CreateOnHeap<CharacterDriveControl>);

namespace {
constexpr float kSteerToPhase = 1.9098593f;  // 6 / pi: 30 degrees of steering is the full phase
// kPoseScale is 1 / 0.7, which spreads a pitch of 0.3 to 1.0 over 0 to 1.
constexpr float kPitchLimit = 0.3f, kLeanLimit = 0.3f, kPoseScale = 1.4285715f;
constexpr float kFastSpeed = 23.0f, kLeanBlend = 0.075f;
constexpr int32_t kHandlingLean = 108;
constexpr int32_t kStoppedActions[7] = {2, 76, 77, 146, 147, 148, 149};
}  // namespace

void CharacterDriveControl::Init(VehicleEntityBase* vehicle, Character* character) {
    vehicle_ = vehicle;
    character_ = character;
    actions_ = character;
    smoothedLean_ = 0.0f;
    // Starting at 4 poses the driver on the first Update. After that the counter runs from 0 and
    // the calls that make it 1, 2 and 3 return early.
    counter_ = 4;
    active_ = 1;
}

void CharacterDriveControl::Stop() {
    // A second Stop finds active_ cleared and stops nothing, so the death branch of Update and the
    // owner may both call it.
    if (active_ && actions_)
        for (int32_t a : kStoppedActions) actions_->StopAction(a);
    active_ = 0;
}

// The opposite action is stopped first, so driving and reversing do not run together.
void CharacterDriveControl::StartCar(int32_t stopped, int32_t started, float phase) {
    actions_->StopAction(stopped);
    ActionRequest request;
    request.action = started;
    request.turn = 0.0f;
    request.pitchStep = 0.0f;
    request.groundCheck = 0;
    actions_->RequestAction(request);
    actions_->StartInputAnim(started, phase);
}

void CharacterDriveControl::Update() {
    if (!active_) return;
    if (++counter_ <= 3) return;
    counter_ = 0;
    if (!actions_ || !vehicle_) return;
    if (character_->IsDead()) {
        Stop();
        return;
    }
    DynamicsModel* model = nullptr;
    vehicle_->GetDynamics(&model);
    if (!model) return;
    auto* d = static_cast<DynamicsModelBase*>(model);
    float pose[4];
    if (d->GetRiderFrame(pose)) {
        BikePose(pose);
        return;
    }
    if (character_->GetDriveMode() == kPassengerHardCoded) return;
    // Half the full angle, 0.2618 radians, gives x = 0.5 and phase 0.75; straight wheels give 0.5,
    // the middle of the animation.
    const float x = ClampF(model->GetSteeringAngle() * kSteerToPhase, -1.0f, 1.0f);
    const float phase = (x + 1.0f) / 2.0f;
    if (d->IsStationary())
        StartCar(kActReverse, kActDrive, phase);
    else if (d->IsReversing())
        StartCar(kActDrive, kActReverse, phase);
    else
        StartCar(kActReverse, kActDrive, phase);
}

// The order of the tests is the priority: rider mode, then wheelie or stoppie while nearly
// upright, then the fast lean, then slow steering.
void CharacterDriveControl::BikePose(const float pose[4]) {
    auto* d = [this] {
        DynamicsModel* model = nullptr;
        vehicle_->GetDynamics(&model);
        return static_cast<DynamicsModelBase*>(model);
    }();
    const float p = pose[0], s = pose[2], l = pose[3];
    const int32_t rider = d->GetRiderMode();
    if (rider == 2) {
        actions_->StartVehicleAnim(2, s + 0.5f, 1.0f);
    } else if (rider == 1) {
        actions_->StartVehicleAnim(kActReverse, s + 0.5f, 1.0f);
    } else if (p > kPitchLimit && FabsF(l) < kLeanLimit) {
        actions_->StartVehicleAnim(kActWheelie, s + 0.5f, (p - kPitchLimit) * kPoseScale);
    } else if (p < -kPitchLimit && FabsF(l) < kLeanLimit) {
        actions_->StartVehicleAnim(kActStoppie, s + 0.5f, (kPitchLimit - p) * kPoseScale);
    } else if (d->GetSpeed() > kFastSpeed || FabsF(l) > kLeanLimit) {
        VehicleBody* body = nullptr;
        vehicle_->GetBody(&body);
        const float* hp = body ? body->HandlingParams() : nullptr;
        // With a handling value of 1, e is 0.7 and a lean of 0.5 gives t = 0.2 / 0.4 = 0.5. If e
        // is 0.3 or less, the full-lean tests catch the value first, so the divisions never see a
        // zero or negative span.
        const float e = 0.7f * (hp ? hp[kHandlingLean] : 1.0f);
        float t = 0.0f;
        if (l >= e)
            t = 1.0f;
        else if (l > kLeanLimit)
            t = (l - kLeanLimit) / (e - kLeanLimit);
        else if (l <= -e)
            t = -1.0f;
        else if (l < -kLeanLimit)
            t = (l + kLeanLimit) / (e - kLeanLimit);
        // Closes 7.5% of the gap per pose: from 0 towards 1 the first step is 0.075, phase 0.5375.
        smoothedLean_ += (t - smoothedLean_) * kLeanBlend;
        actions_->StartVehicleAnim(kActSteerFast, (smoothedLean_ + 1.0f) * 0.5f, 1.0f);
        return;
    } else {
        actions_->StartVehicleAnim(kActSteerSlow, s + 0.5f, 1.0f);
    }
    // Every other bike pose lets the lean fade, so the next fast lean starts near upright; the
    // lean branch returns before this.
    smoothedLean_ -= smoothedLean_ * kLeanBlend;
}
