/*
 * Aims the head by scrubbing two additive clips instead of playing them. Setup finds four corner
 * clips and places a vertical and a horizontal node; the setters then pick the corner for a
 * direction and use the amount, scaled by the blend's weight, as the clip's phase.
 */
#include "animation/LookAimBlend.h"

#include <new>

#include "animation/AnimInstance.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"

namespace {
constexpr int kLookAimBlendAimPool = 6;

RootObject* CreateLookAimBlend() {
    void* block = MemoryPools::Alloc(kLookAimBlendAimPool);
    return block != nullptr ? new (block) LookAimBlend() : nullptr;
}

// The corner of the pair to show; a missing one leaves the node on its clip at phase 0.
void ShowCorner(AnimNode* node, AnimInstance* corner, float phase) {
    if (node == nullptr) return;
    if (corner == nullptr) {
        SetManualPhase(node, 0.0f);
        return;
    }
    node->SetInstance(corner);
    SetManualPhase(node, phase);
}
}  // namespace

VELKOR_REGISTER_OBJECT(LookAimBlend, &CreateLookAimBlend);
VELKOR_DECLARE_POOLED(LookAimBlend, kLookAimBlendAimPool);

void LookAimBlend::Setup(const char* baseName, bool reverse) {
    static const char* const kSuffix[kAimCornerCount] = {"up", "down", "left", "right"};
    for (int x = 0; x < kAimCornerCount; ++x) corner_[x] = FindCorner(baseName, kSuffix[x]);
    // A node needs some clip to start on, so the opposite corner stands in when the first is
    // missing.
    AnimInstance* up = corner_[kAimUp] != nullptr ? corner_[kAimUp] : corner_[kAimDown];
    AnimInstance* left = corner_[kAimLeft] != nullptr ? corner_[kAimLeft] : corner_[kAimRight];
    vertical_ = PlaceNode(NodeKind::AdditiveClip, up, reverse, &verticalLayer_);
    horizontal_ = PlaceNode(NodeKind::AdditiveClip, left, reverse, &horizontalLayer_);
}

void LookAimBlend::SetVertical(int index, float amount) {
    // The weight scales the phase: an amount of 0.8 at weight 0.5 shows the corner at phase 0.4,
    // so fading the weight moves the head back towards phase 0.
    ShowCorner(vertical_, corner_[index == 0 ? kAimUp : kAimDown], amount * weight_);
}

void LookAimBlend::SetHorizontal(int index, float amount) {
    ShowCorner(horizontal_, corner_[index == 0 ? kAimLeft : kAimRight], amount * weight_);
}

// Gives the layer numbers to the caller and forgets the nodes, so later setter calls do nothing.
// An entry may be kNoLayer.
int LookAimBlend::TakeLayers(uint32_t* layers) {
    layers[0] = verticalLayer_;
    layers[1] = horizontalLayer_;
    vertical_ = horizontal_ = nullptr;
    verticalLayer_ = horizontalLayer_ = kNoLayer;
    return 2;
}
