#pragma once
// The partial node kinds: OverlayClipNode (kind 6) blends the bones its tracks name into the
// pose by a fade-away value; AdditiveClipNode (7) multiplies its tracks' rotations onto them.
// Both map bones to tracks by the tracks' bone names when they are initialised.
#include "animation/AnimInstance.h"
#include "animation/AnimNode.h"

// Bones the bone map covers, and the map's track for a bone.
class BoneMapNode : public AnimNode {
public:
    static constexpr int kMapBones = 22;

    bool IsPlayingKind() const override { return true; }
    uint8_t BoneMapEntry(int32_t bone) const override;
    // Ignored for a bone outside the map.
    void SetBoneMapEntry(int32_t bone, uint8_t track) override;

protected:
    // All entries kNoTrack, then each track's bone (found by its name on the skeleton) mapped to
    // the track.
    void BuildBoneMap();
    // Bones evaluated: below both the skeleton's bone count and the map.
    int32_t MappedBones() const;
    const AnimTrack* MappedTrack(int32_t bone) const;

    uint8_t boneMap_[kMapBones + 1] = {};
};

class OverlayClipNode final : public BoneMapNode {
public:
    NodeKind Kind() const override { return NodeKind::OverlayClip; }
    // Fade record reset (value 0, active 1), then the base Init and the bone map. Blend times
    // stay as given.
    void Init(AnimInstance* instance, float step, float blendIn, float blendOut, AnimNode* next,
              const Skeleton* skeleton, float spare, AnimInstance* extra) override;
    // With v the fade value: nothing when v > 0.99; else each mapped bone but the root becomes
    // sample x (1 - v) + entry x v (rotation from the track, position from the skeleton). While
    // fading out into a next node, each bone next maps moves towards next's sample by the fade.
    void Evaluate(PoseBuffer& pose) override;
    // Also hands the fade record to next.
    void ChainTo(AnimNode* next, float startPhase, float t) override;
    // Both floats of the fade record set to t and the record made active.
    void StartFadeUp(float t) override;
    NodeWeight& FadeRecord() { return fade_; }

private:
    NodeWeight fade_;
};

class AdditiveClipNode final : public BoneMapNode {
public:
    NodeKind Kind() const override { return NodeKind::AdditiveClip; }
    // Negative blend times become the instance's defaults, then the base Init and the bone map.
    void Init(AnimInstance* instance, float step, float blendIn, float blendOut, AnimNode* next,
              const Skeleton* skeleton, float spare, AnimInstance* extra) override;
    // Each mapped bone's rotation becomes entry x sample; positions stay.
    void Evaluate(PoseBuffer& pose) override;
};
