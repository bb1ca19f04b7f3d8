/*
 * Turns movement input into layer weights and clip choices for walking and running. Setup looks up
 * twelve clips, builds a forward node and a lateral node and leaves both in the stack. Update, run
 * once per tick, derives a base weight and a forward blend from the input's length, writes them to
 * the stack and to both nodes, and swaps clips when a direction reverses. The previous input and
 * base weight carry over between ticks, so they are stored last. GaitState only reads the results,
 * and Release takes the layers down.
 */
#include "animation/LocomotionBlender.h"

#include <cmath>
#include <utility>

#include "animation/AnimLayerStack.h"
#include "animation/AnimRegistry.h"
#include "animation/ClipNode.h"
#include "animation/SkeletonMacro.h"
#include "core/ScalarMath.h"
#include "platform/Debug.h"

namespace {
constexpr uint32_t kForwardLayer = 1, kLateralLayer = 2;
constexpr int32_t kForwardAction = 1, kLateralAction = 2;
// Squared speeds below this are standing still.
constexpr float kStillSquared = 9.9999994e-11f;
constexpr float kNoDirection = 0.00001f;

// 0 below min, 1 above max, else the fraction between them. Equal (or crossed) limits make a
// step at max instead of a division by zero.
float Ramp(float s, float min, float max) {
    if (s < min) return 0.0f;
    if (s > max) return 1.0f;
    // With equal limits this is reached only when s equals both: limits 3 and 3 give 0 at 2.9 by
    // the first test and 1 at exactly 3.
    if (!(max > min)) return s >= max ? 1.0f : 0.0f;
    return (s - min) / (max - min);
}

// True when the sign changes and also when the value leaves or reaches zero: 0 to 2 and 2 to 0
// both count, 0 to 0 does not. Callers test the new sign as well, so arriving at zero swaps no
// clips.
bool Flipped(float before, float now) { return before * now <= 0.0f && !(before == 0.0f && now == 0.0f); }

void Drive(CrossClipNode* node, float forwardBlend, float speed) {
    NodeWeight& record = node->ParameterRecord();
    record.value = forwardBlend;
    record.first = 1.0f;
    record.second = 0.0f;
    record.active = 1;
    node->Clock().speed = speed;
}
}  // namespace

LocomotionBlender::LocomotionBlender(AnimLayerStack* stack, const Skeleton* skeleton)
    : stack_(stack), skeleton_(skeleton) {}

// Makes a node for the trio that starts at slow; the jog and fast clips are found at slow + 1 and
// slow + 2, so the order of the Clip enum must hold. The caller takes the node, or null when none
// could be made.
CrossClipNode* LocomotionBlender::MakeNode(int slow, int32_t actionId) {
    AnimNode* made = CreateNode(NodeKind::CrossClip, clips_[slow], PlayClock::kUpdateStep, 0.0f, 0.0f, nullptr,
                                skeleton_, 1.0f, clips_[slow + 2]);
    if (made == nullptr) return nullptr;
    auto* node = static_cast<CrossClipNode*>(made);
    node->SetClipB(clips_[slow + 1]);
    node->ParameterRecord().userByte = 1;
    node->Clock().repeat = 1;
    node->Clock().actionId = actionId;
    return node;
}

// A name that isn't found is reported and leaves a null clip, but doesn't by itself make the
// result false. Without a stack the clips are still looked up before false is returned.
bool LocomotionBlender::Setup(const char* const names[kClipCount], const AnimRegistry* registry) {
    registry_ = registry;
    for (int c = 0; c < kClipCount; ++c) {
        clips_[c] = registry != nullptr && names != nullptr && names[c] != nullptr ? registry->Find(HashName(names[c]))
                                                                                    : nullptr;
        if (clips_[c] == nullptr)
            platform::DebugPrintf("LocomotionBlender: no clip %s\n", names != nullptr && names[c] != nullptr ? names[c] : "(none)");
    }
    if (stack_ == nullptr) return false;
    bool placed = true;
    for (const auto& [slow, action] : {std::pair{int(kSlowForwards), kForwardAction}, {int(kSlowLeft), kLateralAction}}) {
        CrossClipNode* node = MakeNode(slow, action);
        // The forward node goes first because Update looks for it in slot 1 and for the lateral
        // node in slot 2. placed is tested last so that the second node is pushed even after the
        // first has failed.
        placed = node != nullptr && stack_->Push(node, -1) < AnimLayerStack::kSlots && placed;
    }
    stack_->SetPush(0, 0.0f);
    stack_->SetPush(kForwardLayer, 0.0f);
    stack_->SetCollapse(kLateralLayer);
    inactive_ = true;
    return placed;
}

bool LocomotionBlender::Setup(const SkeletonMacro& macro, const AnimRegistry* registry) {
    using M = SkeletonMacro;
    // The order must match the Clip enum, since trios are addressed by the index of their slow
    // clip.
    const char* names[kClipCount] = {
        macro.movement[M::kSlowForwards],  macro.movement[M::kJogForwards],  macro.movement[M::kFastForwards],
        macro.movement[M::kSlowBackwards], macro.movement[M::kJogBackwards], macro.movement[M::kFastBackwards],
        macro.movement[M::kSlowLeft],      macro.movement[M::kJogLeft],      macro.movement[M::kFastLeft],
        macro.movement[M::kSlowRight],     macro.movement[M::kJogRight],     macro.movement[M::kFastRight]};
    const bool placed = Setup(names, registry);
    SetLimits(macro);
    return placed;
}

void LocomotionBlender::SetLimits(const float limits[kLimitCount]) {
    for (int i = 0; i < kLimitCount; ++i) limits_[i] = limits[i];
}

void LocomotionBlender::SetLimits(const SkeletonMacro& macro) {
    const float limits[kLimitCount] = {macro.minBaseBlendSpeed,    macro.maxBaseBlendSpeed,
                                       macro.minVerticalBlend,     macro.maxVerticalBlend,
                                       macro.maxBlendForwardsSpeed, macro.minBlendForwardsSpeed};
    SetLimits(limits);
}

// The kind is checked before the cast because the layer may hold another node or none; Update then
// skips that layer.
CrossClipNode* LocomotionBlender::LayerNode(uint32_t slot) const {
    AnimNode* node = stack_ != nullptr ? stack_->TopOfLayer(slot, false) : nullptr;
    return node != nullptr && node->Kind() == NodeKind::CrossClip ? static_cast<CrossClipNode*>(node) : nullptr;
}

void LocomotionBlender::SetTrio(CrossClipNode* node, int slow) const {
    node->SetInstance(clips_[slow]);
    node->SetClipB(clips_[slow + 1]);
    node->SetClipC(clips_[slow + 2]);
}

// The forward layer is handled before the lateral one because its speed is reused there. With no
// stack the weights are still computed, but no layer is touched.
void LocomotionBlender::Update(const Vec4& input, bool continuouslyBlended) {
    inactive_ = !continuouslyBlended;
    const float x = input.x, z = input.z;
    const bool forwardFlip = Flipped(previousInput_.z, z);
    const bool lateralFlip = Flipped(previousInput_.x * 1000.0f, x * 1000.0f);

    const float s2 = x * x + z * z;
    // Standing still drops the forward blend at once, while the base weight fades by 0.05 a tick,
    // so a full weight takes about 20 ticks to vanish.
    if (s2 < kStillSquared) {
        forwardBlend_ = 0.0f;
        baseWeight_ = baseWeight_ - kBaseWeightStep < 0.0f ? 0.0f : baseWeight_ - kBaseWeightStep;
    } else {
        const float s = SqrtF(s2);
        forwardBlend_ = Ramp(s, limits_[kMinBlendForwardsSpeed], limits_[kMaxBlendForwardsSpeed]);
        const float ramp = Ramp(s, limits_[kMinBaseBlendSpeed], limits_[kMaxBaseBlendSpeed]);
        // Eases the ramp with half a sine wave so the weight starts and ends gently: a ramp of
        // 0.25 gives about 0.15, 0.5 gives 0.5 and 0.75 about 0.85. The ends are returned exactly
        // instead of through the approximation.
        float weight = ramp <= 0.0f ? 0.0f : ramp >= 1.0f ? 1.0f : SinApprox(ramp * kPi - kPi / 2.0f) * 0.5f + 0.5f;
        // Limits the change to one step either way: from 0.30, a wanted 0.80 becomes 0.35.
        if (weight > previousBaseWeight_ + kBaseWeightStep) weight = previousBaseWeight_ + kBaseWeightStep;
        if (weight < previousBaseWeight_ - kBaseWeightStep) weight = previousBaseWeight_ - kBaseWeightStep;
        baseWeight_ = weight;
    }

    const AnimNode* main = stack_ != nullptr ? stack_->TopOfLayer(0, true) : nullptr;
    if (main != nullptr) {
        // The top bit is masked off so that a flag stored there doesn't hide a jump action. The
        // jump sets the weight to 0 without the step limit, and afterwards it climbs from 0 again.
        const int32_t action = main->Clock().actionId & 0x7FFFFFFF;
        for (int32_t jump : kJumpActions)
            if (action == jump) baseWeight_ = 0.0f;
    }

    const float length = SqrtF(s2);
    // The sideways share of the direction: 0 straight ahead, 1 purely sideways, and 3 / 5 = 0.6
    // for the input (3, 4). Very short inputs skip the division.
    const float lateral = length <= kNoDirection ? -0.0f : std::fabs(x) / length;

    if (stack_ != nullptr) {
        stack_->SetPush(0, baseWeight_);
        float speed = 1.0f;
        if (CrossClipNode* a = LayerNode(kForwardLayer)) {
            // previousInput_ starts positive on both axes, matching the forward and left trios of
            // Setup, so a first positive input needs no swap.
            if (forwardFlip && z < 0.0f) SetTrio(a, kSlowBackwards);
            if (forwardFlip && z > 0.0f) SetTrio(a, kSlowForwards);
            // Read after the swap so that the ratio belongs to the clips now playing. A ratio of
            // 1.5 at a forward blend of 0.5 gives a speed of 1.25.
            speed = (a->LengthRatio() - 1.0f) * forwardBlend_ + 1.0f;
            Drive(a, forwardBlend_, speed);
        }
        stack_->SetPush(kForwardLayer, lateral);
        if (CrossClipNode* b = LayerNode(kLateralLayer)) {
            Drive(b, forwardBlend_, speed);
            if (lateralFlip && x > 0.0f) SetTrio(b, kSlowLeft);
            if (lateralFlip && x < 0.0f) SetTrio(b, kSlowRight);
        }
    }
    previousInput_ = Vec4(x, 0.0f, z, 0.0f);
    previousBaseWeight_ = baseWeight_;
}

int32_t LocomotionBlender::GaitState(float* baseWeight, float* forwardBlend) const {
    *baseWeight = baseWeight_;
    *forwardBlend = forwardBlend_;
    if (inactive_) return 0;
    // Later tests override earlier ones: a base weight of 0.4 with a forward blend of 0.3 is first
    // 1, then 3. A full base weight with a blend of 0.1 or less stays 0.
    int32_t gait = baseWeight_ > 0.0f && baseWeight_ < 1.0f ? 1 : 0;
    if (forwardBlend_ > 0.1f && forwardBlend_ < 0.25f) gait = 2;
    if (forwardBlend_ >= 0.25f && forwardBlend_ < 0.6f) gait = 3;
    if (forwardBlend_ >= 0.6f) gait = 4;
    return gait;
}

// Pops the higher layer first. Clearing stack_ makes a second call harmless and turns later
// updates into plain weight calculations.
void LocomotionBlender::Release() {
    registry_ = nullptr;
    if (stack_ != nullptr) {
        stack_->PopLayer(kLateralLayer);
        stack_->PopLayer(kForwardLayer);
    }
    stack_ = nullptr;
    skeleton_ = nullptr;
}
