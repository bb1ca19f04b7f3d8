/*
 * Turns an aim direction and the blend's overall weight into fades and phases on a fixed set of
 * layers. Setup finds the clips and places one node per layer; after that the setters swap clips
 * on those nodes instead of placing new ones. Overlays show through a fade-away value, where 1
 * hides them, while additives are set by holding their clock at a phase. TakeLayers ends this by
 * handing the layers to the caller.
 */
#include "animation/GunAimBlend.h"

#include <new>

#include "animation/AnimInstance.h"
#include "animation/AnimLayerStack.h"
#include "animation/AnimPlayer.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"

namespace {
// Used by both the create function and the pooled declaration, so that the two name the same pool.
constexpr int kAimPool = 6;

RootObject* CreateGunAimBlend() {
    void* block = MemoryPools::Alloc(kAimPool);
    return block != nullptr ? new (block) GunAimBlend() : nullptr;
}
}  // namespace

VELKOR_REGISTER_OBJECT(GunAimBlend, &CreateGunAimBlend);
VELKOR_DECLARE_POOLED(GunAimBlend, kAimPool);

void GunAimBlend::Setup(const char* baseName, bool reverse) {
    // The order must match the Clip enum, because the loop stores each result under its suffix's
    // index.
    static const char* const kSuffix[kClipCount] = {"ahead", "ahead_v2", "up", "down", "up_a", "down_a", "left", "right"};
    for (int c = 0; c < kClipCount; ++c) clips_[c] = FindCorner(baseName, kSuffix[c]);
    // One node serves both directions, so it starts with whichever clip exists; SetVertical and
    // SetHorizontal put in the right one later.
    auto either = [&](int a, int b) { return clips_[a] != nullptr ? clips_[a] : clips_[b]; };
    nodes_[kAhead] = PlaceNode(NodeKind::OverlayClip, clips_[kClipAhead], reverse, &layers_[kAhead]);
    nodes_[kAheadV2] = PlaceNode(NodeKind::OverlayClip, clips_[kClipAheadV2], reverse, &layers_[kAheadV2]);
    nodes_[kVerticalOverlay] = PlaceNode(NodeKind::OverlayClip, either(kClipUp, kClipDown), reverse, &layers_[kVerticalOverlay]);
    nodes_[kVerticalAdditive] =
        PlaceNode(NodeKind::AdditiveClip, either(kClipUpA, kClipDownA), reverse, &layers_[kVerticalAdditive]);
    nodes_[kHorizontalAdditive] =
        PlaceNode(NodeKind::AdditiveClip, either(kClipLeft, kClipRight), reverse, &layers_[kHorizontalAdditive]);
    // SetAheadPhase leaves this node out, so its clip stays held at its start.
    SetManualPhase(nodes_[kAhead], 0.0f);
    if (NodeWeight* fade = WeightOf(nodes_[kVerticalOverlay])) fade->userByte = 1;
}

// Without a horizontal layer, the highest layer in use is returned, or kNoLayer when there is
// none.
uint32_t GunAimBlend::LastLayer() const {
    if (layers_[kHorizontalAdditive] != kNoLayer) return layers_[kHorizontalAdditive];
    uint32_t last = kNoLayer;
    for (uint32_t layer : layers_)
        if (layer != kNoLayer && (last == kNoLayer || layer > last)) last = layer;
    return last;
}

// Index 0 is up and any other value is down. An amount of 0.5 at weight 0.8 gives a = 0.4: the
// overlay's fade becomes 0.6 and the additive is held at phase 0.4.
void GunAimBlend::SetVertical(int index, float amount) {
    const float a = amount * weight_;
    AnimInstance* overlay = clips_[index == 0 ? kClipUp : kClipDown];
    AnimInstance* additive = clips_[index == 0 ? kClipUpA : kClipDownA];
    if (AnimNode* node = nodes_[kVerticalOverlay]) {
        // A missing corner shows nothing of the overlay.
        if (overlay != nullptr) node->SetInstance(overlay);
        SetOverlayFade(node, overlay != nullptr ? 1.0f - a : 1.0f);
    }
    if (AnimNode* node = nodes_[kVerticalAdditive]) {
        if (additive != nullptr) node->SetInstance(additive);
        // With no clip for this direction the node keeps its earlier one, so the phase goes back
        // to 0.
        SetManualPhase(node, additive != nullptr ? a : 0.0f);
    }
}

void GunAimBlend::SetHorizontal(int index, float amount) {
    AnimInstance* clip = clips_[index == 0 ? kClipLeft : kClipRight];
    if (AnimNode* node = nodes_[kHorizontalAdditive]) {
        if (clip != nullptr) node->SetInstance(clip);
        SetManualPhase(node, clip != nullptr ? amount * weight_ : 0.0f);
    }
}

void GunAimBlend::SetAheadPhase(float phase) {
    if (stack_ == nullptr) return;
    for (int n : {int(kAheadV2), int(kVerticalOverlay)})
        if (layers_[n] != kNoLayer) SetManualPhase(stack_->TopOfLayer(layers_[n], false), phase);
}

// The base update runs first so that the fades use the weight it leaves behind.
void GunAimBlend::Update() {
    AimBlend::Update();
    SetOverlayFade(nodes_[kAhead], 1.0f - weight_);
    SetOverlayFade(nodes_[kAheadV2], 1.0f - weight_);
}

// The caller's array needs room for kNodeCount entries, some of which may be kNoLayer. Clearing
// the records turns later setter calls into no-ops.
int GunAimBlend::TakeLayers(uint32_t* layers) {
    for (int n = 0; n < kNodeCount; ++n) {
        layers[n] = layers_[n];
        layers_[n] = kNoLayer;
        nodes_[n] = nullptr;
    }
    return kNodeCount;
}
