#pragma once
// Pose buffers and the sampling of a whole animation into one: the rotations of every bone
// track and the position of the root bone come from the keys; the other bones keep their
// skeleton's bind translation. Pose evaluations share scratch buffers and run one at a time.
#include <cstdint>

#include "core/Quat.h"
#include "core/Vec4.h"

class AnimInstance;
class AnimTrackList;
struct AnimTrack;

// One bone of a pose: rotation (x, y, z, w) and position (x, y, z, 1), eight floats.
struct PoseEntry {
    Quat rotation;
    Vec4 position;
};
static_assert(sizeof(PoseEntry) == 32);

// A pose: entry i is bone i (entry 0 the root); at most 22 are used.
struct PoseBuffer {
    static constexpr int kEntries = 23;
    PoseEntry entries[kEntries];

    // Identity rotations, positions (0, 0, 0, 1): a fresh local pose.
    void Reset();
};

// What sampling needs of a skeleton: its bone count and the translation row of a bone's local
// bind matrix (rotation rows 0-2, translation elements 12-14, element 15 = 1).
class SkeletonBindPose {
public:
    virtual int32_t BoneCount() const = 0;
    // Writes the translation row of bone i's local bind matrix into out and answers out;
    // called only for 0 <= i < BoneCount().
    virtual Vec4* BoneOffset(int32_t i, Vec4* out) const = 0;

protected:
    ~SkeletonBindPose() = default;
};

// The track's rotation and position at phase.
PoseEntry* SamplePose(const AnimTrack& track, float phase, PoseEntry* out);

// Fills entries 0 .. count - 1 of out at phase: entry 0 the root track's rotation and position,
// every further entry its track's rotation and the skeleton's bind translation of that bone;
// a track past the skeleton's bones (or with no skeleton) gets position (0, 0, 0, 1).
void SampleInstance(const AnimTrackList& tracks, const SkeletonBindPose* skeleton, float phase, PoseBuffer* out);

// Rotation slerped from entry's to other's by t, position lerped by t.
void BlendPoseEntry(PoseEntry* entry, const PoseEntry& other, float t);

enum class PoseCombine : int32_t {
    Copy = 0,      // the source entry
    Blend = 1,     // BlendPoseEntry (destination, source, weight)
    Multiply = 2,  // destination rotation x source rotation; position kept
};
// Combines the first Count() entries of source into destination.
void CombinePose(const AnimTrackList& tracks, PoseCombine mode, PoseBuffer* destination, const PoseBuffer& source,
                 float weight);

// The root-motion track's positions at phase 0 and phase 1 ((0, 0, 0, 1) for both when the
// animation has none).
void RootMotionEnds(const AnimInstance& instance, Vec4* start, Vec4* end);
