#include "animation/KeyframeDecode.h"

#include <cstring>

#include "core/WholeNumber.h"
#include "animation/PoseSampling.h"

namespace {
constexpr float kKeptScale = 16383.0f;

// A NaN or negative phase reads as 0 and one past the end as 1: the key search relies on a
// time at or after the first key, and a float-to-integer conversion must stay in range.
float ClampPhase(float phase) {
    if (!(phase > 0.0f)) return 0.0f;
    return phase < 1.0f ? phase : 1.0f;
}

// Inlined into the samplers: the two decodes of a key pair then overlap.
[[gnu::always_inline]] inline Quat Decode(const int16_t* words) {
    const float a = float(words[0] >> 1);
    const float b = float(words[1] >> 1);
    const float c = float(words[2] >> 1);
    // The dropped component takes its place in x, y, z, w order; the others keep theirs. Selects
    // rather than a switch: the index changes from key to key and a branch on it mispredicts.
    const int dropped = (words[1] & 1) * 2 + (words[0] & 1);
    const Quat q(dropped == 0 ? kKeptScale : a, dropped == 0 ? a : (dropped == 1 ? kKeptScale : b),
                 dropped <= 1 ? b : (dropped == 2 ? kKeptScale : c), dropped == 3 ? kKeptScale : c);
    // The kept component alone makes the length at least 16383: never a division by zero. Each
    // component is divided by the length: times its reciprocal is 1 ulp off in about 2 of 5 keys.
    const float length = SqrtF(((q.x * q.x + q.y * q.y) + q.z * q.z) + q.w * q.w);
    return Quat(q.x / length, q.y / length, q.z / length, q.w / length);
}
}  // namespace

namespace {
// The sample time of phase in the block's key times (n > 1).
int32_t SampleTime(const KeyBlock& keys, float phase, bool scaled) {
    int32_t d = WholePartOr<int32_t>(ClampPhase(phase) * 256.0f, 0);
    if (scaled) d = (d * int32_t(keys.times[keys.count - 1])) >> 8;
    return d;
}

// The index of the second key of the pair around d (n > 1).
uint32_t SecondKey(const KeyBlock& keys, int32_t d) {
    const uint32_t n = keys.count;
    const uint16_t* time = keys.times;
    // The first key after d: with times from 0 and never falling (the bank checks both) this is
    // the pair the halving search of the stored format finds. Branch-free halving: the outcome of
    // each comparison changes from track to track.
    const uint16_t* base = time;
    for (uint32_t length = n; length > 1;) {
        const uint32_t half = length / 2;
        base = int32_t(base[half]) <= d ? base + half : base;
        length -= half;
    }
    uint32_t middle = uint32_t(base - time) + (int32_t(*base) <= d ? 1u : 0u);
    // Past the last key the last pair; before the first (never in a checked bank) the first.
    if (middle > n - 1) middle = n - 1;
    if (middle < 1) middle = 1;
    return middle;
}

// Whether second (1 .. n - 1) is what SecondKey gives for d: the keys around it enclose d, an
// end pair taking everything beyond its end.
bool SecondKeyHolds(const KeyBlock& keys, int32_t d, uint32_t second) {
    const uint32_t n = keys.count;
    if (second < 1 || second > n - 1) return false;
    return (second == 1 || int32_t(keys.times[second - 1]) <= d) && (second == n - 1 || int32_t(keys.times[second]) > d);
}

KeyPair PairAt(const KeyBlock& keys, int32_t d, uint32_t middle) {
    const int32_t from = keys.times[middle - 1];
    const int32_t to = keys.times[middle];
    const float fraction = to != from ? float(d - from) / float(to - from) : 0.0f;
    return {middle - 1, middle, fraction};
}
}  // namespace

KeyPair FindKey(const KeyBlock& keys, float phase, bool scaled) {
    if (keys.count <= 1) return {};
    const int32_t d = SampleTime(keys, phase, scaled);
    return PairAt(keys, d, SecondKey(keys, d));
}

Quat DecodeQuat(const int16_t* words) { return Decode(words); }

Vec4 DecodePosition(const int16_t* words) {
    // Times 1/128 is exact: the same as dividing.
    return Vec4(float(words[0]) * (1.0f / 128.0f), float(words[1]) * (1.0f / 128.0f), float(words[2]) * (1.0f / 128.0f), 1.0f);
}

namespace {
// The decoded keys around phase and the fraction between them; the second key only when the
// fraction is not 0. An empty track gives the identity.
float DecodePair(const AnimTrack* track, float phase, Quat* from, Quat* to) {
    const KeyBlock keys = track != nullptr ? track->RotationKeys() : KeyBlock{};
    if (keys.count == 0) {
        *from = Quat::Identity();
        return 0.0f;
    }
    const KeyPair pair = FindKey(keys, phase, true);
    *from = Decode(keys.values + 3 * pair.first);
    if (pair.fraction != 0.0f) *to = Decode(keys.values + 3 * pair.second);
    return pair.fraction;
}
}  // namespace

Quat* SampleRotation(const AnimTrack& track, float phase, Quat* out) {
    Quat to;
    const float fraction = DecodePair(&track, phase, out, &to);
    if (fraction != 0.0f) *out = Quat::Slerp(*out, to, fraction);
    return out;
}

void SampleRotations(const AnimTrackList& tracks, float phase, PoseEntry* out) {
    const int32_t count = tracks.Count();
    Quat to[AnimTrackList::kCapacity];
    float fraction[AnimTrackList::kCapacity];
    // Every key pair is decoded before the first blend: the decodes of different tracks are
    // independent, so their square roots and divisions overlap instead of waiting in turn.
    for (int32_t i = 0; i < count; ++i) fraction[i] = DecodePair(tracks.Get(i), phase, &out[i].rotation, &to[i]);
    for (int32_t i = 0; i < count; ++i)
        if (fraction[i] != 0.0f) out[i].rotation = Quat::Slerp(out[i].rotation, to[i], fraction[i]);
}

Vec4* SamplePosition(const AnimTrack& track, float phase, Vec4* out) {
    const KeyBlock keys = track.PositionKeys();
    if (keys.count == 0) {
        *out = Vec4(0.0f, 0.0f, 0.0f, 1.0f);
        return out;
    }
    const KeyPair pair = FindKey(keys, phase, true);
    *out = DecodePosition(keys.values + 3 * pair.first).Lerp(pair.fraction, DecodePosition(keys.values + 3 * pair.second));
    return out;
}

void PositionDelta(const AnimTrack& track, float current, float previous, bool repeating, bool forward,
                   Vec4* currentOut, Vec4* previousOut) {
    SamplePosition(track, current, currentOut);
    if (current == previous) {
        *previousOut = *currentOut;
        return;
    }
    SamplePosition(track, previous, previousOut);
    WrapPositionDelta(track, current, previous, repeating, forward, currentOut, *previousOut);
}

void WrapPositionDelta(const AnimTrack& track, float current, float previous, bool repeating, bool forward,
                       Vec4* currentOut, const Vec4& previousOut) {
    if (!repeating) return;
    const bool wrapped = forward ? previous > current : previous < current;
    if (!wrapped) return;
    Vec4 start, end;
    SamplePosition(track, 0.0f, &start);
    SamplePosition(track, 1.0f, &end);
    // Forward: up to the end, then from the start; backward: down to the start, then from the end.
    const Vec4& reached = forward ? end : start;
    const Vec4& restart = forward ? start : end;
    Vec4 toEdge, fromEdge, sum;
    toEdge.Sub(reached, previousOut);
    fromEdge.Sub(*currentOut, restart);
    sum.Add(previousOut, toEdge);
    currentOut->Add(sum, fromEdge);
}

void TrackCursor::Follow(const AnimTrack& track) {
    if (this->track == track.header) return;
    *this = TrackCursor();
    this->track = track.header;
}

// The cursor's decoded pair for the sample at d: decoded again only when d lies between
// other keys.
template <class Value, class DecodeKey>
static void KeyframeKeepKeyPair(const KeyBlock& keys, int32_t d, uint32_t* key, Value* from, Value* to,
                                DecodeKey decode) {
    if (SecondKeyHolds(keys, d, *key)) return;
    const uint32_t second = SecondKey(keys, d);
    if (second == *key) return;
    *key = second;
    *from = decode(keys.values + 3 * (second - 1));
    *to = decode(keys.values + 3 * second);
}

namespace {
// The last rotation key pair a cursor decoded and the last blend between a pair, on this
// thread: characters placed one after another with the same clip start their root motion
// between the same keys at the same phases, each with a new cursor. Both are pure functions of
// what they are kept by (the key words; the pair and the fraction, bit for bit).
struct KeyframeRotationMemo {
    int16_t words[6] = {};
    Quat from = Quat::Identity(), to = Quat::Identity();
    bool decoded = false;
    Quat blendFrom = Quat::Identity(), blendTo = Quat::Identity(), blended = Quat::Identity();
    float fraction = 0.0f;
    bool blendKept = false;
};
thread_local KeyframeRotationMemo t_rotationMemo;

// The two keys from words on (six words, in order).
void KeyframeDecodeRotationPair(const int16_t* words, Quat* from, Quat* to) {
    KeyframeRotationMemo& m = t_rotationMemo;
    if (!m.decoded || std::memcmp(m.words, words, sizeof(m.words)) != 0) {
        std::memcpy(m.words, words, sizeof(m.words));
        m.from = Decode(words);
        m.to = Decode(words + 3);
        m.decoded = true;
    }
    *from = m.from;
    *to = m.to;
}

bool KeyframeSameBits(const Quat& a, const Quat& b) { return std::memcmp(&a, &b, sizeof(Quat)) == 0; }

Quat KeyframeBlendRotation(const Quat& from, const Quat& to, float fraction) {
    KeyframeRotationMemo& m = t_rotationMemo;
    if (!(m.blendKept && std::memcmp(&m.fraction, &fraction, sizeof(float)) == 0 && KeyframeSameBits(m.blendFrom, from) &&
          KeyframeSameBits(m.blendTo, to))) {
        m.blended = Quat::Slerp(from, to, fraction);
        m.blendFrom = from;
        m.blendTo = to;
        m.fraction = fraction;
        m.blendKept = true;
    }
    return m.blended;
}
}  // namespace

Quat* SampleRotation(const AnimTrack& track, float phase, Quat* out, TrackCursor* cursor) {
    const KeyBlock keys = track.RotationKeys();
    if (keys.count <= 1) return SampleRotation(track, phase, out);
    cursor->Follow(track);
    const int32_t d = SampleTime(keys, phase, true);
    if (!SecondKeyHolds(keys, d, cursor->rotationKey)) {
        const uint32_t second = SecondKey(keys, d);
        if (second != cursor->rotationKey) {
            cursor->rotationKey = second;
            KeyframeDecodeRotationPair(keys.values + 3 * (second - 1), &cursor->rotationFrom, &cursor->rotationTo);
        }
    }
    const float fraction = PairAt(keys, d, cursor->rotationKey).fraction;
    *out = fraction != 0.0f ? KeyframeBlendRotation(cursor->rotationFrom, cursor->rotationTo, fraction)
                            : cursor->rotationFrom;
    return out;
}

Vec4* SamplePosition(const AnimTrack& track, float phase, Vec4* out, TrackCursor* cursor) {
    const KeyBlock keys = track.PositionKeys();
    if (keys.count <= 1) return SamplePosition(track, phase, out);
    cursor->Follow(track);
    const int32_t d = SampleTime(keys, phase, true);
    KeyframeKeepKeyPair(keys, d, &cursor->positionKey, &cursor->positionFrom, &cursor->positionTo,
                        [](const int16_t* v) { return DecodePosition(v); });
    *out = cursor->positionFrom.Lerp(PairAt(keys, d, cursor->positionKey).fraction, cursor->positionTo);
    return out;
}
