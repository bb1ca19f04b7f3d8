/*
 * Applies clips on top of a pose that is already filled in, using a per-bone table of track
 * numbers. Init builds the table once from the clip and skeleton, and Evaluate walks it to change
 * just the bones that have a track. Overlay nodes replace rotations by a fade value and can cross
 * into a following node; additive nodes multiply their rotation onto the pose.
 */
#include "animation/OverlayClipNode.h"

#include "animation/KeyframeDecode.h"
#include "animation/Skeleton.h"

namespace {
// At or above this fade-away value an overlay shows nothing.
constexpr float kInvisibleFade = 0.99f;
}  // namespace

uint8_t BoneMapNode::BoneMapEntry(int32_t bone) const {
    return bone >= 0 && bone < kMapBones ? boneMap_[bone] : kNoTrack;
}

void BoneMapNode::SetBoneMapEntry(int32_t bone, uint8_t track) {
    if (bone >= 0 && bone < kMapBones) boneMap_[bone] = track;
}

void BoneMapNode::BuildBoneMap() {
    // Cleared first so that bones without a track read as kNoTrack, even when the clip or skeleton
    // is null.
    for (uint8_t& entry : boneMap_) entry = kNoTrack;
    boneMap_[kMapBones] = 0;
    if (instance_ == nullptr || skeleton_ == nullptr) return;
    const AnimTrackList& tracks = instance_->tracks;
    for (int32_t t = 0; t < tracks.Count(); ++t) {
        const uint32_t bone = skeleton_->FindBone(tracks.Get(t)->NameHash());
        // Bones outside the table are dropped, and if two tracks name the same bone the later one
        // wins.
        if (bone < uint32_t(kMapBones)) boneMap_[bone] = uint8_t(t);
    }
}

int32_t BoneMapNode::MappedBones() const {
    const int32_t bones = skeleton_ != nullptr ? skeleton_->BoneCount() : 0;
    return bones < kMapBones ? bones : kMapBones;
}

const AnimTrack* BoneMapNode::MappedTrack(int32_t bone) const {
    const uint8_t t = BoneMapEntry(bone);
    return t != kNoTrack && instance_ != nullptr ? instance_->tracks.Get(t) : nullptr;
}

void OverlayClipNode::Init(AnimInstance* instance, float step, float blendIn, float blendOut, AnimNode* next,
                           const Skeleton* skeleton, float spare, AnimInstance* extra) {
    fade_ = {};
    fade_.active = 1;
    AnimNode::Init(instance, step, blendIn, blendOut, next, skeleton, spare, extra);
    // Built after the base Init because it reads the node's instance and skeleton.
    BuildBoneMap();
}

void OverlayClipNode::Evaluate(PoseBuffer& pose) {
    // The share of the existing pose that stays: 0 shows the overlay fully, 0.25 keeps a quarter
    // of the pose. When the overlay is invisible, the cross-fade below is skipped too.
    const float v = fade_.value;
    if (v > kInvisibleFade) return;
    const float phase = Phase();
    const int32_t bones = MappedBones();
    // Bone 0 is left out, so the overlay's own clip doesn't move or turn it.
    for (int32_t b = 1; b < bones; ++b) {
        const AnimTrack* track = MappedTrack(b);
        if (track == nullptr) continue;
        PoseEntry sample;
        SampleRotation(*track, phase, &sample.rotation);
        // Takes the skeleton's fixed offset instead of the track's position, so the clip
        // contributes only rotation.
        sample.position = skeleton_->BoneOffset(b);
        BlendPoseEntry(&sample, pose.entries[b], v);
        pose.entries[b] = sample;
    }
    // During a fade-out the following node's clip is mixed over the result, using that node's own
    // bone table and phase. This pass includes bone 0 and samples whole poses.
    if (clock_.blendOutState != PlayClock::kFadingOut || next_ == nullptr || next_->Instance() == nullptr) return;
    const float f = clock_.FadeOut();
    const float nextPhase = next_->Clock().Phase();
    for (int32_t b = 0; b < bones; ++b) {
        const uint8_t t = next_->BoneMapEntry(b);
        const AnimTrack* track = t != kNoTrack ? next_->Instance()->tracks.Get(t) : nullptr;
        if (track == nullptr) continue;
        PoseEntry sample;
        SamplePose(*track, nextPhase, &sample);
        BlendPoseEntry(&pose.entries[b], sample, f);
    }
}

void OverlayClipNode::ChainTo(AnimNode* next, float startPhase, float t) {
    AnimNode::ChainTo(next, startPhase, t);
    // Hands on the fade state so that a following overlay continues at the same visibility instead
    // of starting afresh.
    if (next != nullptr && next->Kind() == NodeKind::OverlayClip) static_cast<OverlayClipNode*>(next)->fade_ = fade_;
}

void OverlayClipNode::StartFadeUp(float t) {
    fade_.first = t;
    fade_.second = t;
    fade_.active = 1;
}

void AdditiveClipNode::Init(AnimInstance* instance, float step, float blendIn, float blendOut, AnimNode* next,
                            const Skeleton* skeleton, float spare, AnimInstance* extra) {
    // May change the blend times through the pointers, so it has to run before the base Init
    // receives them.
    DefaultBlendTimes(instance, &blendIn, &blendOut);
    AnimNode::Init(instance, step, blendIn, blendOut, next, skeleton, spare, extra);
    BuildBoneMap();
}

void AdditiveClipNode::Evaluate(PoseBuffer& pose) {
    const float phase = Phase();
    const int32_t bones = MappedBones();
    for (int32_t b = 0; b < bones; ++b) {
        const AnimTrack* track = MappedTrack(b);
        if (track == nullptr) continue;
        Quat sample;
        SampleRotation(*track, phase, &sample);
        // The sample goes on the right of the pose's rotation, and swapping the two would turn
        // about different axes. No weight is applied: the strength lies in the phase, which
        // LookAimBlend scales. Positions stay as they are.
        pose.entries[b].rotation.Multiply(pose.entries[b].rotation, sample);
    }
}
