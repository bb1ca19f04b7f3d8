#pragma once
// The gun aim (ObjectFactory GunAimBlend, pool 6): two whole-pose overlays "ahead" and
// "ahead_v2", a vertical overlay ("up"/"down"), a vertical additive ("up_a"/"down_a") and a
// horizontal additive ("left"/"right"), hooked on the second ahead overlay. The aim player aims
// the gun hand with it; its ramp after a shot drives the ahead phase.
#include "animation/AimBlend.h"

class GunAimBlend : public AimBlend {
public:
    enum Node : int { kAhead = 0, kAheadV2, kVerticalOverlay, kVerticalAdditive, kHorizontalAdditive, kNodeCount };

    void Update() override;
    void SetAheadPhase(float phase);
    void Setup(const char* baseName, bool reverse) override;
    uint32_t LastLayer() const override;
    void SetVertical(int index, float amount) override;
    void SetHorizontal(int index, float amount) override;

    AnimNode* NodeOf(int node) const { return nodes_[node]; }
    uint32_t LayerOf(int node) const { return layers_[node]; }

protected:
    AnimNode* HookedNode() const override { return nodes_[kAheadV2]; }
    int TakeLayers(uint32_t* layers) override;

private:
    enum Clip : int { kClipAhead, kClipAheadV2, kClipUp, kClipDown, kClipUpA, kClipDownA, kClipLeft, kClipRight, kClipCount };

    AnimNode* nodes_[kNodeCount] = {};
    uint32_t layers_[kNodeCount] = {kNoLayer, kNoLayer, kNoLayer, kNoLayer, kNoLayer};
    AnimInstance* clips_[kClipCount] = {};
};
