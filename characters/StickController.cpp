/*
 * Builds its direction table at Init, then works through each tick in a fixed order: smooth the
 * movement axes, look up a gait, adjust the boosts, shape turn and pitch, and send the action
 * request followed by the move input. Gaits come from the smoothed axes and so lag the stick,
 * while turning uses the raw values. Smoothing and boosts carry state between calls, so their
 * speed depends on the tick rate.
 */
#include "characters/StickController.h"

#include "characters/CharacterActionInterface.h"
#include "core/Factory.h"
#include "core/ScalarMath.h"
#include "input/ReplayBuffer.h"

VELKOR_REGISTER_OBJECT(StickController, CreateOnHeap<StickController>);

namespace {

constexpr float kDegrees = 0.017453292f;
constexpr float kSmoothing = 0.1f;
constexpr float kBoostOn = 0.9f, kBoostUp = 0.005f, kBoostDown = 0.01f, kBoostMax = 1.5f;
constexpr float kNoGait = 0.001f;
constexpr float kTurnDeadZone = 0.00001f;
constexpr int32_t kIdle = 2, kStickControllerTurnLeft = 8, kStickControllerTurnRight = 9;

struct SectorRow {
    float from, to;
    int32_t walk, run;
};
// From, to (degrees), the action below 0.5 and the one from 0.5 on.
constexpr SectorRow kTable[StickController::kSectors] = {
    {355.5f, 5.5f, 4, 6},     {5.5f, 67.5f, 31, 27},    {67.5f, 112.5f, 10, 30},  {112.5f, 157.5f, 33, 26},
    {157.5f, 202.5f, 5, 7},   {202.5f, 247.5f, 34, 25}, {247.5f, 292.5f, 11, 29}, {292.5f, 355.5f, 32, 28},
};

float ToRadians(float degrees) {
    float r = degrees * kDegrees;
    if (r > kTwoPi) r -= kTwoPi;
    return r;
}

bool NearlyEqual(float x, float y) { return FabsF(x - y) < 5e-6f * MaxF(1.0f, FabsF(2.0f * x)); }

// Closes a tenth of the gap per call: with raw held at 1, a start of 0 gives 0.1, then 0.19. It
// stops once the two are nearly equal.
float Smooth(float smoothed, float raw) {
    return NearlyEqual(smoothed, raw) ? smoothed : smoothed + (raw - smoothed) * kSmoothing;
}

}  // namespace

void StickController::Init(CharacterActionInterface* actions) {
    actions_ = actions;
    sectorCount_ = kSectors;
    for (int i = 0; i < kSectors; ++i) {
        Sector& s = sectors_[i];
        s.rangeCount = 2;
        s.from = ToRadians(kTable[i].from);
        s.to = ToRadians(kTable[i].to);
        s.ranges[0] = {kTable[i].walk, 0.01f, 0.5f};
        s.ranges[1] = {kTable[i].run, 0.5f, 4.0f};
    }
    smoothedForward_ = rawForward_ = smoothedRight_ = rawRight_ = 0.0f;
    turnBoost_ = pitchBoost_ = 1.0f;
    sensitivity_ = float(RunGameplayOptions().sensitivity) * 0.01f;
}

int32_t StickController::GaitFor(float angle, float magnitude) const {
    for (int i = 0; i < sectorCount_; ++i) {
        const Sector& s = sectors_[i];
        // The straight-ahead sector runs from 355.5 to 5.5 degrees, so its start exceeds its end
        // and it is tested as two pieces around zero.
        const bool inside = s.from > s.to ? (angle >= s.from && angle <= kTwoPi) || (angle < s.to && angle >= 0.0f)
                                          : (angle >= s.from && angle < s.to);
        if (!inside) continue;
        for (int r = 0; r < s.rangeCount; ++r)
            if (s.ranges[r].lower <= magnitude && magnitude < s.ranges[r].upper) return s.ranges[r].action;
        return 0;
    }
    return 0;
}

float StickController::Curve(float x, float k) {
    const float t = FabsF(x);
    const float u = 1.0f - t;
    // At full deflection the first term vanishes and the result is k. Halfway, with k at 1.2, it
    // is 0.1125 + 0.15 = 0.2625.
    const float v = 0.9f * t * u * u + k * t * t * t;
    return x < 0.0f ? -v : v;
}

void StickController::Update(float right, float forward, float turn, float pitch) {
    rawForward_ = forward;
    smoothedForward_ = Smooth(smoothedForward_, forward);
    rawRight_ = right;
    smoothedRight_ = Smooth(smoothedRight_, right);
    const float sf = smoothedForward_, sr = smoothedRight_;

    float angle = Atan2Approx(sr, sf);
    if (angle < 0.0f) angle += kTwoPi;
    const float magnitude = SqrtF(sr * sr + sf * sf);
    int32_t action = (FabsF(angle) >= kNoGait || magnitude >= kNoGait) ? GaitFor(angle, magnitude) : 0;

    // The test is on the squared length, so it needs a deflection of about 0.95. The boost takes
    // 100 ticks to climb from 1.0 to 1.5 and 50 to fall back.
    if (turn * turn + pitch * pitch >= kBoostOn) {
        turnBoost_ = MinF(turnBoost_ + kBoostUp, kBoostMax);
        pitchBoost_ = MinF(pitchBoost_ + kBoostUp, kBoostMax);
    } else {
        turnBoost_ = MaxF(turnBoost_ - kBoostDown, 1.0f);
        pitchBoost_ = MaxF(pitchBoost_ - kBoostDown, 1.0f);
    }
    // A sensitivity of 0 gives a top value of 0.6, 0.5 gives 1.2 and 1 gives 1.8.
    const float k = sensitivity_ * 1.1999999f + 0.6f;
    const float turnStep = Curve(turn * turnBoost_, k) * kTurnScale;
    const float pitchStep = Curve(pitch * pitchBoost_, k);

    // Turning on the spot is chosen only when no gait applies; a walking character still turns
    // through request.turn.
    if (action == 0) action = turnStep >= kTurnDeadZone ? kStickControllerTurnRight : turnStep <= -kTurnDeadZone ? kStickControllerTurnLeft : kIdle;
    if (!actions_) return;
    ActionRequest request;
    request.action = action;
    request.turn = -turnStep;
    request.pitchStep = pitchStep;
    request.groundCheck = 1;
    actions_->RequestAction(request);

    // Sideways input lowers the scale of both axes: sr at 0 gives 7, sr at 120 gives 4.
    const float scale = 7.0f - 3.0f * FabsF(sr / 120.0f);
    actions_->SetMoveInput(Vec4(-sr / 120.0f * scale, 0.0f, sf / 120.0f * scale, 0.0f));
}
