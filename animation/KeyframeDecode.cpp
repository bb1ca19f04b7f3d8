#include "animation/KeyframeDecode.h"

namespace {
constexpr float kKeptScale = 16383.0f;

// A NaN or negative phase reads as 0 and one past the end as 1: the key search relies on a
// time at or after the first key, and a float-to-integer conversion must stay in range.
float ClampPhase(float phase) {
    if (!(phase > 0.0f)) return 0.0f;
    return phase < 1.0f ? phase : 1.0f;
}
}  // namespace

KeyPair FindKey(const KeyBlock& keys, float phase, bool scaled) {
    const uint32_t n = keys.count;
    if (n <= 1) return {};
    const uint16_t* time = keys.times;
    int32_t d = int32_t(ClampPhase(phase) * 256.0f);
    if (scaled) d = (d * int32_t(time[n - 1])) >> 8;
    uint32_t low = 0;
    uint32_t high = n;
    uint32_t middle = n >> 1;
    while (middle != low) {
        if (int32_t(time[middle]) > d) {
            if (int32_t(time[middle - 1]) <= d) break;
            high = middle;
        } else {
            low = middle;
        }
        middle = (low + high) >> 1;
    }
    const int32_t from = time[middle - 1];
    const int32_t to = time[middle];
    const float fraction = to != from ? float(d - from) / float(to - from) : 0.0f;
    return {middle - 1, middle, fraction};
}

Quat DecodeQuat(const int16_t* words) {
    const int dropped = (words[1] & 1) * 2 + (words[0] & 1);
    float c[4];
    int kept = 0;
    for (int i = 0; i < 4; ++i) c[i] = i == dropped ? kKeptScale : float(words[kept++] >> 1);
    const float length = SqrtF(c[0] * c[0] + c[1] * c[1] + c[2] * c[2] + c[3] * c[3]);
    return Quat(c[0] / length, c[1] / length, c[2] / length, c[3] / length);
}

Vec4 DecodePosition(const int16_t* words) {
    return Vec4(float(words[0]) / 128.0f, float(words[1]) / 128.0f, float(words[2]) / 128.0f, 1.0f);
}

Quat* SampleRotation(const AnimTrack& track, float phase, Quat* out) {
    const KeyBlock keys = track.RotationKeys();
    if (keys.count == 0) {
        *out = Quat::Identity();
        return out;
    }
    const KeyPair pair = FindKey(keys, phase, true);
    *out = DecodeQuat(keys.values + 3 * pair.first);
    if (pair.fraction != 0.0f) *out = Quat::Slerp(*out, DecodeQuat(keys.values + 3 * pair.second), pair.fraction);
    return out;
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
    toEdge.Sub(reached, *previousOut);
    fromEdge.Sub(*currentOut, restart);
    sum.Add(*previousOut, toEdge);
    currentOut->Add(sum, fromEdge);
}
