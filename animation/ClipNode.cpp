/*
 * Samples clips into poses and works out the root motion that goes with them. The single-clip
 * nodes evaluate through SampleLocal, which mixes in the next node's clip during a fade, and
 * CombinePose then writes the result to the caller's buffer; the cross-clip node samples a pair of
 * its own clips instead. Root motion takes a separate path through SampleDepth, which reads the
 * clock's present and previous phases and follows the chain of next nodes. That path keeps its
 * last sample and a key cursor in mutable members, so even const calls change the node.
 */
#include "animation/ClipNode.h"

#include "animation/KeyframeDecode.h"
#include "animation/Skeleton.h"

namespace {
// A fade below this hands nothing to the next node's root motion.
constexpr float kRootFadeFloor = 0.001f;
// Chains longer than this are not followed for root motion (a chain never loops, but a
// hand-built one could).
constexpr int kMaxRootDepth = 16;

// RootTrack returns a reference, so the empty result must be an object that outlives the call.
const AnimTrack kEmptyTrack;

// Backwards: a reversed clock, or a ping-pong clock on its way back.
bool PlaysForward(const PlayClock& clock) { return clock.pingPong ? clock.Segment() < 2 : clock.forward != 0; }

int32_t MinCount(int32_t a, int32_t b) { return a < b ? a : b; }
}  // namespace

void RootClipNode::Init(AnimInstance* instance, float step, float blendIn, float blendOut, AnimNode* next,
                        const Skeleton* skeleton, float spare, AnimInstance* extra) {
    DefaultBlendTimes(instance, &blendIn, &blendOut);
    AnimNode::Init(instance, step, blendIn, blendOut, next, skeleton, spare, extra);
    // Both are matched by track header alone, so nothing from an earlier use of the node may carry
    // over.
    rootKept_ = {};
    rootCursor_ = {};
}

const AnimTrack& RootClipNode::RootTrack() const { return instance_ != nullptr ? instance_->rootMotion : kEmptyTrack; }

void RootClipNode::SampleLocal(PoseBuffer* local) const {
    local->Reset();
    if (instance_ == nullptr) return;
    SampleInstance(instance_->tracks, skeleton_, Phase(), local);
    if (next_ == nullptr || next_->Instance() == nullptr) return;
    const float f = clock_.FadeOut();
    // The negated test makes a NaN fade leave the clip unmixed too.
    if (!(f > 0.0f)) return;
    PoseBuffer other;
    other.Reset();
    SampleInstance(next_->Instance()->tracks, skeleton_, next_->Clock().Phase(), &other);
    // Only entries that both clips have and the buffer can hold are mixed; the rest keep this
    // clip's sample.
    const int32_t count = MinCount(MinCount(instance_->tracks.Count(), next_->Instance()->tracks.Count()),
                                   PoseBuffer::kEntries);
    for (int32_t i = 0; i < count; ++i)
        local->entries[i].rotation = Quat::Slerp(local->entries[i].rotation, other.entries[i].rotation, f);
    if (count > 0) local->entries[0].position = local->entries[0].position.Lerp(f, other.entries[0].position);
}

void RootClipNode::RootMotionSample(RootSample* out) const { SampleDepth(out, 0); }

void RootClipNode::SampleRootAt(const AnimTrack& track, float phase, Quat* rotation, Vec4* position) const {
    // The phase must match exactly, so a hit returns the very value sampled before. A fresh kept
    // sample has a null track and holds the identity and the origin, which is also what the
    // samplers give for a track without keys.
    if (rootKept_.track == track.header && rootKept_.phase == phase) {
        *rotation = rootKept_.rotation;
        *position = rootKept_.position;
        return;
    }
    SampleRotation(track, phase, rotation, &rootCursor_);
    SamplePosition(track, phase, position, &rootCursor_);
}

void RootClipNode::SampleDepth(RootSample* out, int depth) const {
    const AnimTrack& track = RootTrack();
    const float now = clock_.Phase();
    const float before = clock_.previousPhase;
    SampleRootAt(track, now, &out->current, &out->currentPosition);
    if (before == now) {
        out->previous = out->current;
        out->previousPosition = out->currentPosition;
    } else {
        SampleRootAt(track, before, &out->previous, &out->previousPosition);
    }
    // Stored only after the sample at the previous phase, which may still need the old kept value,
    // and before the wrap below, which moves currentPosition off the track's own value.
    rootKept_ = {track.header, now, out->current, out->currentPosition};
    // Across a loop the current position is carried past the end. On a forward track running
    // evenly from 0 to 10, going from phase 0.9 to 0.1 gives 9 and 1; the 1 becomes 11, a change
    // of 2 instead of -8.
    WrapPositionDelta(track, now, before, clock_.repeat != 0, PlaysForward(clock_), &out->currentPosition,
                      out->previousPosition);
    out->height = out->currentPosition.y;

    const float f = clock_.FadeOut();
    const RootClipNode* next = next_ != nullptr ? next_->AsRootClip() : nullptr;
    // The depth test ends the recursion on a looping chain: the node at depth 16 still gives its
    // own sample but asks no further node.
    if (!(f >= kRootFadeFloor) || next == nullptr || depth >= kMaxRootDepth) return;
    RootSample theirs;
    next->SampleDepth(&theirs, depth + 1);
    out->current = Quat::Slerp(out->current, theirs.current, 1.0f - f);
    out->previous = Quat::Slerp(out->previous, theirs.previous, 1.0f - f);
    Vec4 ours, delta;
    // Changes are blended rather than positions, because each position is relative to its own
    // clip's track.
    ours.Sub(out->currentPosition, out->previousPosition);
    delta.Sub(theirs.currentPosition, theirs.previousPosition);
    delta = delta.Scale(1.0f - f);
    delta.AddInPlace(ours.Scale(f));
    // The current position stays this clip's own and the previous one is moved to fit the blended
    // change: at 10 with a change of 3, previous becomes 7.
    out->previousPosition.Sub(out->currentPosition, delta);
    out->height = out->height * (1.0f - f) + theirs.height * f;
}

void ClipNode::Evaluate(PoseBuffer& pose) {
    if (instance_ == nullptr) return;
    PoseBuffer local;
    SampleLocal(&local);
    CombinePose(instance_->tracks, PoseCombine::Copy, &pose, local, 0.0f);
}

void WeightedClipNode::Evaluate(PoseBuffer& pose) {
    if (instance_ == nullptr) return;
    PoseBuffer local;
    SampleLocal(&local);
    // The buffer moves towards the clip by what the fade-away weight leaves of it.
    CombinePose(instance_->tracks, PoseCombine::Blend, &pose, local, 1.0f - weight_.value);
}

void WeightedClipNode::Reset() {
    next_ = nullptr;
    instance_ = nullptr;
    skeleton_ = nullptr;
}

void CrossClipNode::Init(AnimInstance* instance, float step, float blendIn, float blendOut, AnimNode* next,
                         const Skeleton* skeleton, float spare, AnimInstance* extra) {
    RootClipNode::Init(instance, step, blendIn, blendOut, next, skeleton, spare, extra);
    parameter_ = {};
    // Must follow the base Init, since the length ratio reads instance_ and Length().
    SetClipC(extra);
    clipB_ = nullptr;
}

void CrossClipNode::SetClipC(AnimInstance* clip) {
    clipC_ = clip;
    const float own = Length();
    const float theirs = clip != nullptr ? clip->tracks.Length() : 0.0f;
    // A missing or empty clip gives no ratio to keep in step with.
    lengthRatio_ = instance_ != nullptr && own > 0.0f && theirs > 0.0f ? own / theirs : 1.0f;
}

// Does not go through SampleLocal, so a fade into the next node leaves this pose unmixed. Root
// motion still comes from the own clip's track, whatever the parameter is.
void CrossClipNode::Evaluate(PoseBuffer& pose) {
    const float p = parameter_.value;
    const AnimInstance* from = p <= 0.5f ? instance_ : clipB_;
    const AnimInstance* to = p <= 0.5f ? clipB_ : clipC_;
    // The halves meet at clip B: p = 0.5 gives u = 1 on the first pair, and just above it u starts
    // near 0 on the second. At p = 0.75, B and C are mixed evenly.
    const float u = p <= 0.5f ? 2.0f * p : 2.0f * (p - 0.5f);
    if (from == nullptr && to == nullptr) return;
    const float phase = Phase();
    if (from == nullptr || to == nullptr) {
        const AnimInstance* alone = from != nullptr ? from : to;
        PoseBuffer local;
        local.Reset();
        SampleInstance(alone->tracks, skeleton_, phase, &local);
        CombinePose(alone->tracks, PoseCombine::Copy, &pose, local, 0.0f);
        return;
    }
    PoseBuffer a, b;
    a.Reset();
    b.Reset();
    SampleInstance(from->tracks, skeleton_, phase, &a);
    SampleInstance(to->tracks, skeleton_, phase, &b);
    const int32_t both = MinCount(MinCount(from->tracks.Count(), to->tracks.Count()), PoseBuffer::kEntries);
    for (int32_t i = 0; i < both; ++i) BlendPoseEntry(&a.entries[i], b.entries[i], u);
    // Bones only one clip animates come from that clip.
    const AnimInstance* longer = from->tracks.Count() >= to->tracks.Count() ? from : to;
    // When from is the longer clip, its tail is already in a and the copy changes nothing. With 40
    // and 60 tracks, entries 0 to 39 are blended and the others come from the 60-track clip, as
    // far as the buffer reaches.
    const PoseBuffer& rest = longer == from ? a : b;
    for (int32_t i = both; i < MinCount(longer->tracks.Count(), PoseBuffer::kEntries); ++i) a.entries[i] = rest.entries[i];
    CombinePose(longer->tracks, PoseCombine::Copy, &pose, a, 0.0f);
}

void CrossClipNode::Reset() {
    RootClipNode::Reset();
    clipB_ = nullptr;
    clipC_ = nullptr;
}
