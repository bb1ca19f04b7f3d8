#pragma once
// The whole-skeleton node kinds: ClipNode (kind 2) replaces the pose with its clip,
// WeightedClipNode (3) blends its clip in by a fade-away weight, CrossClipNode (4) blends up
// to three clips by a parameter (the locomotion blender's walk, jog and run). These three
// also give the layer stack its root motion (RootMotionSample).
#include "animation/AnimInstance.h"
#include "animation/AnimNode.h"
#include "animation/KeyframeDecode.h"

// The root-motion part a layer's leading clip node hands the stack: rotations of the root
// track now and before the last update, its positions (wrap-aware) and the root height.
struct RootSample {
    Quat current = Quat::Identity();
    Quat previous = Quat::Identity();
    Vec4 currentPosition = Vec4(0.0f, 0.0f, 0.0f, 1.0f);
    Vec4 previousPosition = Vec4(0.0f, 0.0f, 0.0f, 1.0f);
    float height = 0.0f;
};

// What kinds 2, 3 and 4 share.
class RootClipNode : public AnimNode {
public:
    // Negative blend times become the instance's defaults; the skeleton is kept.
    void Init(AnimInstance* instance, float step, float blendIn, float blendOut, AnimNode* next,
              const Skeleton* skeleton, float spare, AnimInstance* extra) override;
    bool IsPlayingKind() const override { return true; }
    RootClipNode* AsRootClip() override { return this; }

    // The instance's root-motion track (an empty handle with no instance or no track).
    const AnimTrack& RootTrack() const;
    // The root track at the clock's phase now and before; while this clock fades out (by f of
    // at least 0.001) into a next clip node, blended with that node's own sample: rotations and
    // the position change weigh this node by f, the height weighs it by 1 - f.
    void RootMotionSample(RootSample* out) const;

protected:
    // The instance sampled at the phase into local; while the clock fades out into a next node,
    // each bone turns towards next's clip at next's phase by the fade and the root moves with it.
    void SampleLocal(PoseBuffer* local) const;

private:
    // The root track's rotation and position at one phase, kept from the last root-motion
    // sample: the next update's phase before is this one's phase now.
    struct RootKeySample {
        const Ab3Track* track = nullptr;
        float phase = 0.0f;
        Quat rotation = Quat::Identity();
        Vec4 position = Vec4(0.0f, 0.0f, 0.0f, 1.0f);
    };

    void SampleDepth(RootSample* out, int depth) const;
    // The root track at phase, from the kept sample when it is of this track and phase.
    void SampleRootAt(const AnimTrack& track, float phase, Quat* rotation, Vec4* position) const;

    mutable RootKeySample rootKept_;
    mutable TrackCursor rootCursor_;
};

class ClipNode final : public RootClipNode {
public:
    NodeKind Kind() const override { return NodeKind::Clip; }
    // The local pose copied over the buffer.
    void Evaluate(PoseBuffer& pose) override;
};

class WeightedClipNode final : public RootClipNode {
public:
    NodeKind Kind() const override { return NodeKind::WeightedClip; }
    // Each buffer entry becomes local x (1 - w) + entry x w, w the weight's value (0: the clip
    // replaces the pose; 1: no effect).
    void Evaluate(PoseBuffer& pose) override;
    void ChainTo(AnimNode*, float, float) override {}
    // Next, instance and skeleton cleared (the events and hooks stay).
    void Reset() override;
    NodeWeight& WeightRecord() { return weight_; }

private:
    NodeWeight weight_;
};

class CrossClipNode final : public RootClipNode {
public:
    NodeKind Kind() const override { return NodeKind::CrossClip; }
    // extra becomes clip C, clip B is cleared.
    void Init(AnimInstance* instance, float step, float blendIn, float blendOut, AnimNode* next,
              const Skeleton* skeleton, float spare, AnimInstance* extra) override;
    // With p the parameter's value: p <= 0.5 the own clip towards B by 2p, else B towards C by
    // 2 (p - 0.5), both at the node's phase, written over the buffer. A missing clip is left
    // out (the other of the pair alone); with neither the buffer stays.
    void Evaluate(PoseBuffer& pose) override;
    void ChainTo(AnimNode*, float, float) override {}
    // Also clears B and C.
    void Reset() override;

    NodeWeight& ParameterRecord() { return parameter_; }
    // Own length / length of C; 1 when either is missing or C has no length.
    float LengthRatio() const { return lengthRatio_; }
    void SetClipC(AnimInstance* clip);
    void SetClipB(AnimInstance* clip) { clipB_ = clip; }
    AnimInstance* ClipB() const { return clipB_; }
    AnimInstance* ClipC() const { return clipC_; }

private:
    NodeWeight parameter_;
    AnimInstance* clipB_ = nullptr;
    AnimInstance* clipC_ = nullptr;
    float lengthRatio_ = 1.0f;
};
