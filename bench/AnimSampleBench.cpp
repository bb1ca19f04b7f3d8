// Pose sampling of whole animations.
// - SampleInstance of 22-bone-track kit clips (16 keys of each kind per track, a root-motion
//   track beside them) at 1,000 phases, straight from the bank's compressed keys, beside a
//   plain reference in the same run: the same keys decoded to floats beforehand, the key pair
//   found with std::upper_bound, rotations blended with glm::slerp and positions with glm::mix.
//   Target: at most 2x the reference.
// The one-run comparison printed before the timings states the ratio and the largest
// difference between the two poses (ours quantises the sample time to 1/256 of the track).
// Decoding every key pair before the first blend was worth about a third: the square roots and
// divisions of different tracks overlap.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "BenchRatio.h"
#include "animation/AnimBank.h"
#include "animation/AnimInstance.h"
#include "animation/KeyframeDecode.h"
#include "animation/PoseSampling.h"
#include "animation/kit/Ab3Writer.h"

#if VELKOR_HAVE_GLM
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#endif

namespace {

constexpr int kClips = 8;
constexpr int kBones = 22;
constexpr int kKeys = 16;
constexpr int kPhases = 1000;
constexpr uint16_t kLastTime = 7680;

class BindPose : public SkeletonBindPose {
public:
    int32_t BoneCount() const override { return kBones; }
    Vec4* BoneOffset(int32_t i, Vec4* out) const override {
        *out = Vec4(0.0f, 0.1f * float(i), 0.02f * float(i), 1.0f);
        return out;
    }
};

// The kit clips as a checked bank image, with a handle per bone track.
struct Clips {
    animkit::Bytes image;
    std::vector<AnimTrack> handles;
    std::vector<AnimTrackList> lists;
    Clips() {
        animkit::Ab3BankDesc desc;
        for (int c = 0; c < kClips; ++c)
            desc.records.push_back(animkit::TurningClip("CLIP" + std::to_string(c), kBones, kKeys, kLastTime, true));
        image = animkit::Ab3Bank(desc);
        uint32_t boneTracks = 0;
        if (!AnimBank::Check(image.data(), image.size(), &boneTracks)) std::abort();
        handles.resize(boneTracks);
        lists.resize(kClips);
        size_t at = sizeof(Ab3Header), next = 0;
        for (int c = 0; c < kClips; ++c) {
            const auto* record = reinterpret_cast<const Ab3Record*>(image.data() + at);
            at += sizeof(Ab3Record);
            for (uint32_t t = 0; t < record->trackCount; ++t) {
                const auto* track = reinterpret_cast<const Ab3Track*>(image.data() + at);
                if (t + 1 < record->trackCount) {
                    handles[next].header = track;
                    lists[size_t(c)].Add(&handles[next++]);
                }
                at += Ab3TrackSize(track->rotationKeyCount, track->positionKeyCount);
            }
        }
    }
};

Clips& TheClips() {
    static Clips clips;
    return clips;
}

float PhaseOf(int i) { return float(i) / float(kPhases - 1); }

void OursSample(int i, PoseBuffer* pose) {
    static const BindPose bind;
    SampleInstance(TheClips().lists[size_t(i % kClips)], &bind, PhaseOf(i % kPhases), pose);
    benchmark::DoNotOptimize(pose->entries[kBones - 1]);
}

void BM_SampleInstance(benchmark::State& state) {
    PoseBuffer pose;
    pose.Reset();
    int i = 0;
    for (auto _ : state) OursSample(i++, &pose);
    state.counters["tracks"] = kBones;
}
BENCHMARK(BM_SampleInstance);

#if VELKOR_HAVE_GLM
// The reference's keys: float times and decoded values.
struct FloatTrack {
    std::vector<float> rotationTimes, positionTimes;
    std::vector<glm::quat> rotations;
    std::vector<glm::vec3> positions;
};
struct FloatClip {
    std::vector<FloatTrack> tracks;
    float lastTime = 0.0f;
};
struct FloatPose {
    glm::quat rotation[kBones];
    glm::vec3 position[kBones];
};

std::vector<FloatClip>& TheFloatClips() {
    static std::vector<FloatClip> clips = [] {
        std::vector<FloatClip> out;
        for (const AnimTrackList& list : TheClips().lists) {
            FloatClip clip;
            for (int32_t t = 0; t < list.Count(); ++t) {
                FloatTrack ft;
                const KeyBlock r = list.Get(t)->RotationKeys();
                const KeyBlock p = list.Get(t)->PositionKeys();
                for (uint32_t k = 0; k < r.count; ++k) {
                    ft.rotationTimes.push_back(float(r.times[k]));
                    const Quat q = DecodeQuat(r.values + 3 * k);
                    ft.rotations.push_back(glm::quat(q.w, q.x, q.y, q.z));
                }
                for (uint32_t k = 0; k < p.count; ++k) {
                    ft.positionTimes.push_back(float(p.times[k]));
                    const Vec4 v = DecodePosition(p.values + 3 * k);
                    ft.positions.push_back(glm::vec3(v.x, v.y, v.z));
                }
                clip.lastTime = std::max(clip.lastTime, std::max(ft.rotationTimes.back(), ft.positionTimes.back()));
                clip.tracks.push_back(std::move(ft));
            }
            out.push_back(std::move(clip));
        }
        return out;
    }();
    return clips;
}

// The pair around t and the fraction, by std::upper_bound.
inline size_t Pair(const std::vector<float>& times, float t, float* fraction) {
    size_t hi = size_t(std::upper_bound(times.begin(), times.end(), t) - times.begin());
    if (hi >= times.size()) hi = times.size() - 1;
    if (hi == 0) hi = 1;
    const float span = times[hi] - times[hi - 1];
    *fraction = span > 0.0f ? (t - times[hi - 1]) / span : 0.0f;
    return hi;
}

void ReferenceSample(int i, FloatPose* pose) {
    static const BindPose bind;
    const FloatClip& clip = TheFloatClips()[size_t(i % kClips)];
    const float phase = PhaseOf(i % kPhases);
    for (size_t t = 0; t < clip.tracks.size(); ++t) {
        const FloatTrack& track = clip.tracks[t];
        const float time = phase * track.rotationTimes.back();
        float f;
        const size_t hi = Pair(track.rotationTimes, time, &f);
        pose->rotation[t] = glm::slerp(track.rotations[hi - 1], track.rotations[hi], f);
        if (t == 0) {
            const size_t p = Pair(track.positionTimes, phase * track.positionTimes.back(), &f);
            pose->position[t] = glm::mix(track.positions[p - 1], track.positions[p], f);
        } else {
            Vec4 offset;
            bind.BoneOffset(int32_t(t), &offset);
            pose->position[t] = glm::vec3(offset.x, offset.y, offset.z);
        }
    }
    benchmark::DoNotOptimize(pose->rotation[kBones - 1]);
}

void BM_ReferenceSample(benchmark::State& state) {
    FloatPose pose;
    int i = 0;
    for (auto _ : state) ReferenceSample(i++, &pose);
    state.counters["tracks"] = kBones;
}
BENCHMARK(BM_ReferenceSample);

// The largest difference of a rotation component (up to sign) or a root position between the
// two over every clip and phase. Ours quantises the sample time to 1/256 of the track.
float LargestDifference() {
    float largest = 0.0f;
    PoseBuffer ours;
    FloatPose theirs;
    for (int i = 0; i < kClips * kPhases; ++i) {
        OursSample(i, &ours);
        ReferenceSample(i, &theirs);
        for (int b = 0; b < kBones; ++b) {
            const Quat& q = ours.entries[b].rotation;
            const glm::quat& g = theirs.rotation[b];
            const float sign = q.x * g.x + q.y * g.y + q.z * g.z + q.w * g.w < 0.0f ? -1.0f : 1.0f;
            largest = std::max({largest, std::fabs(q.x - sign * g.x), std::fabs(q.y - sign * g.y),
                                std::fabs(q.z - sign * g.z), std::fabs(q.w - sign * g.w)});
        }
        largest = std::max(largest, std::fabs(ours.entries[0].position.z - theirs.position[0].z));
    }
    return largest;
}
#endif

const char* const kSampleDiffers =
    "ours decodes the bank's compressed keys at every sample and slerps with the system's approximations "
    "(Quat::Slerp about a third of the time); the reference reads keys decoded to floats beforehand";

void OneRunComparison() {
#if VELKOR_HAVE_GLM
    PoseBuffer pose;
    pose.Reset();
    FloatPose reference;
    double ours = 0, theirs = 0;
    benchratio::BestPerCall(
        kClips * kPhases, [&](int i) { OursSample(i, &pose); }, [&](int i) { ReferenceSample(i, &reference); }, &ours,
        &theirs);
    std::printf("SampleInstance (%d bone tracks, %d keys) %.0f ns, pre-decoded floats + upper_bound + glm slerp "
                "%.0f ns, best of ten batches: %.2fx",
                kBones, kKeys, ours * 1e9, theirs * 1e9, ours / theirs);
    benchratio::Verdict(ours / theirs, benchratio::AtMost(2.0), kSampleDiffers);
    std::printf("largest difference of the two poses: %.5f\n", LargestDifference());
#else
    std::printf("SampleInstance: glm not installed, no comparison\n");
#endif
}

}  // namespace

int main(int argc, char** argv) {
    OneRunComparison();
    return benchratio::Main(argc, argv, [](const benchratio::Reporter& r) {
        r.Ratio("SampleInstance", "BM_SampleInstance", "BM_ReferenceSample", benchratio::AtMost(2.0), kSampleDiffers);
    });
}
