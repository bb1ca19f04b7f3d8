#pragma once
// The walk/jog/run blend of a character with a loaded SkeletonMacro: two CrossClipNodes in
// layers 1 and 2 of its AnimLayerStack, one forwards or backwards and one left or right, each
// blending a slow, a jog and a fast clip by speed; the stack's push weights mix them by direction
// and with layer 0's main move by speed. Made and updated by the animation controller; it owns
// no node after set-up and finds its nodes in the stack each update.
#include <cstdint>

#include "core/Vec4.h"

class AnimInstance;
class AnimLayerStack;
class AnimRegistry;
class CrossClipNode;
class Skeleton;
struct SkeletonMacro;

class LocomotionBlender {
public:
    // The twelve clips, in the blender's order.
    enum Clip : int {
        kSlowForwards, kJogForwards, kFastForwards,
        kSlowBackwards, kJogBackwards, kFastBackwards,
        kSlowLeft, kJogLeft, kFastLeft,
        kSlowRight, kJogRight, kFastRight,
        kClipCount
    };
    // Speed limits, in the blender's order.
    enum Limit : int {
        kMinBaseBlendSpeed, kMaxBaseBlendSpeed, kMinVerticalBlend, kMaxVerticalBlend,
        kMaxBlendForwardsSpeed, kMinBlendForwardsSpeed, kLimitCount
    };
    // How far the base weight moves in one update.
    static constexpr float kBaseWeightStep = 0.05f;
    // Actions of layer 0 that hold the base weight at 0 (the jump starts).
    static constexpr int32_t kJumpActions[] = {15, 16, 19, 20};

    LocomotionBlender(AnimLayerStack* stack, const Skeleton* skeleton);

    // Finds the twelve clips by the hash of each name (null for a name the registry lacks),
    // pushes the forward node (layer 1) and the lateral node (layer 2) and sets the stack's
    // push and collapse weights. False when a node could not be made or placed.
    bool Setup(const char* const names[kClipCount], const AnimRegistry* registry);
    // The macro's twelve names, then its six speeds.
    bool Setup(const SkeletonMacro& macro, const AnimRegistry* registry);
    void SetLimits(const float limits[kLimitCount]);
    void SetLimits(const SkeletonMacro& macro);

    // One tick of movement input (x lateral, z forward).
    void Update(const Vec4& input, bool continuouslyBlended);
    // Gait class 0 .. 4 with the base weight and forward blend.
    int32_t GaitState(float* baseWeight, float* forwardBlend) const;
    // Pops layers 2 and 1 and forgets the stack, skeleton and registry.
    void Release();

    float BaseWeight() const { return baseWeight_; }
    float ForwardBlend() const { return forwardBlend_; }
    float PreviousBaseWeight() const { return previousBaseWeight_; }
    bool Inactive() const { return inactive_; }
    const AnimInstance* ClipAt(int clip) const { return clip >= 0 && clip < kClipCount ? clips_[clip] : nullptr; }
    float LimitAt(int limit) const { return limit >= 0 && limit < kLimitCount ? limits_[limit] : 0.0f; }

private:
    CrossClipNode* MakeNode(int slow, int32_t actionId);
    CrossClipNode* LayerNode(uint32_t slot) const;
    void SetTrio(CrossClipNode* node, int slow) const;

    Vec4 previousInput_ = Vec4(0.1f, 0.0f, 0.1f, 0.0f);
    AnimLayerStack* stack_ = nullptr;
    const Skeleton* skeleton_ = nullptr;
    float limits_[kLimitCount] = {};
    const AnimRegistry* registry_ = nullptr;
    AnimInstance* clips_[kClipCount] = {};
    float baseWeight_ = 0.0f;
    float forwardBlend_ = 0.0f;
    float previousBaseWeight_ = 0.0f;
    bool inactive_ = false;
};
