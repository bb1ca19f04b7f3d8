#pragma once
// Decoding of the bank's compressed keys and sampling of one track at a phase (the fraction
// 0..1 of the animation's length). Rotations blend with Quat::Slerp, positions with Vec4::Lerp.
#include <cstdint>

#include "animation/AnimInstance.h"
#include "core/Quat.h"
#include "core/Vec4.h"

// The two keys around a sample time and how far between them it lies.
struct KeyPair {
    uint32_t first = 0;
    uint32_t second = 0;
    float fraction = 0.0f;
};

// The key pair of keys at phase. The sample time is phase x 256, times the block's last key
// time / 256 when scaled (every sampler here), so it moves in steps of 1/256 of the track; a
// time at or past the last key gives the last pair and a fraction of 1. A phase outside 0..1
// (NaN included) is taken as the nearer end. One key (or none) gives (0, 0, 0).
KeyPair FindKey(const KeyBlock& keys, float phase, bool scaled);

// Three words of a rotation key: the component (s1 & 1) x 2 + (s0 & 1) of x, y, z, w is 16383,
// the other three in order are s0 >> 1, s1 >> 1, s2 >> 1; the four are then normalised.
Quat DecodeQuat(const int16_t* words);
// Three words of a position key, in steps of 1/128: (x, y, z, 1).
Vec4 DecodePosition(const int16_t* words);

// The track's rotation at phase (identity for an empty track).
Quat* SampleRotation(const AnimTrack& track, float phase, Quat* out);
struct PoseEntry;
// The rotation of every track of the list at phase into out[i].rotation: the same values as
// SampleRotation track by track.
void SampleRotations(const AnimTrackList& tracks, float phase, PoseEntry* out);

// The track's position at phase ((0, 0, 0, 1) for an empty track).
Vec4* SamplePosition(const AnimTrack& track, float phase, Vec4* out);

// The decoded key pairs one sampler last used on one track: samples that move a little at a time
// mostly fall between the same keys.
struct TrackCursor {
    const Ab3Track* track = nullptr;
    uint32_t rotationKey = 0;  // second key of the decoded pair; 0 none
    Quat rotationFrom = Quat::Identity(), rotationTo = Quat::Identity();
    uint32_t positionKey = 0;
    Vec4 positionFrom = Vec4(0.0f, 0.0f, 0.0f, 1.0f), positionTo = Vec4(0.0f, 0.0f, 0.0f, 1.0f);

    // Starts over when the track is another.
    void Follow(const AnimTrack& track);
};
// SampleRotation and SamplePosition through a cursor: the same values, the keys decoded once.
Quat* SampleRotation(const AnimTrack& track, float phase, Quat* out, TrackCursor* cursor);
Vec4* SamplePosition(const AnimTrack& track, float phase, Vec4* out, TrackCursor* cursor);

// The track's position now and before, where a repeating animation may have wrapped between
// them: after a forward wrap (previous > current) the current output is P(previous) +
// (P(1) - P(previous)) + (P(current) - P(0)), after a backward one P(previous) + (P(0) -
// P(previous)) + (P(current) - P(1)), so the difference of the outputs is the way travelled.
void PositionDelta(const AnimTrack& track, float current, float previous, bool repeating, bool forward,
                   Vec4* currentOut, Vec4* previousOut);
// The wrap step of PositionDelta: currentOut and previousOut hold the track's positions at
// current and previous; after a wrap currentOut becomes the output above.
void WrapPositionDelta(const AnimTrack& track, float current, float previous, bool repeating, bool forward,
                       Vec4* currentOut, const Vec4& previousOut);
