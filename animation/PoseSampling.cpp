/*
 * Samples animation tracks into pose entries and mixes one pose into another. SampleInstance fills
 * a buffer from a track list, and CombinePose then works through two such buffers entry by entry,
 * using BlendPoseEntry for the weighted case.
 */
#include "animation/PoseSampling.h"

#include "animation/AnimInstance.h"
#include "animation/KeyframeDecode.h"

void PoseBuffer::Reset() {
    for (PoseEntry& e : entries) {
        e.rotation = Quat::Identity();
        e.position = Vec4(0.0f, 0.0f, 0.0f, 1.0f);
    }
}

namespace {
// A default track used when the list has no root track, so that SamplePosition still gets a valid
// reference.
const AnimTrack kNoTrack;
const AnimTrack& TrackOrNone(const AnimTrackList& tracks, int32_t i) {
    const AnimTrack* track = tracks.Get(i);
    return track != nullptr ? *track : kNoTrack;
}
}  // namespace

PoseEntry* SamplePose(const AnimTrack& track, float phase, PoseEntry* out) {
    SampleRotation(track, phase, &out->rotation);
    SamplePosition(track, phase, &out->position);
    return out;
}

void SampleInstance(const AnimTrackList& tracks, const SkeletonBindPose* skeleton, float phase, PoseBuffer* out) {
    const int32_t count = tracks.Count();
    // Without tracks the buffer keeps its previous contents; it is not reset.
    if (count <= 0) return;
    PoseEntry* entries = out->entries;
    SampleRotations(tracks, phase, entries);
    SamplePosition(TrackOrNone(tracks, 0), phase, &entries[0].position);
    const int32_t bones = skeleton != nullptr ? skeleton->BoneCount() : 0;
    for (int32_t i = 1; i < count; ++i) {
        if (i < bones)
            skeleton->BoneOffset(i, &entries[i].position);
        else
            entries[i].position = Vec4(0.0f, 0.0f, 0.0f, 1.0f);
    }
}

void BlendPoseEntry(PoseEntry* entry, const PoseEntry& other, float t) {
    entry->rotation = Quat::Slerp(entry->rotation, other.rotation, t);
    // Lerp takes the weight first, while Slerp takes it last.
    entry->position = entry->position.Lerp(t, other.position);
}

void CombinePose(const AnimTrackList& tracks, PoseCombine mode, PoseBuffer* destination, const PoseBuffer& source,
                 float weight) {
    // Capped at the 23 entries a buffer holds, so a longer track list cannot run past either pose.
    const int32_t count = tracks.Count() < PoseBuffer::kEntries ? tracks.Count() : PoseBuffer::kEntries;
    for (int32_t i = 0; i < count; ++i) {
        PoseEntry& to = destination->entries[i];
        const PoseEntry& from = source.entries[i];
        switch (mode) {
            case PoseCombine::Copy:
                to = from;
                break;
            case PoseCombine::Blend:
                BlendPoseEntry(&to, from, weight);
                break;
            case PoseCombine::Multiply:
                // Quaternion products depend on order, so swapping the operands would give a
                // different pose. The weight plays no part here or in Copy.
                to.rotation.Multiply(to.rotation, from.rotation);
                break;
        }
    }
}

void RootMotionEnds(const AnimInstance& instance, Vec4* start, Vec4* end) {
    SamplePosition(instance.rootMotion, 0.0f, start);
    SamplePosition(instance.rootMotion, 1.0f, end);
}
