// A tick of character animation: 64 characters on the kit's 22-bone rig, each with a clip in the
// middle of handing over to the next in layer 0 and the locomotion pair (forward and lateral
// cross nodes, each between two of its three clips) in layers 1 and 2, mixed by push weights and
// a collapse. Per character and tick: LocomotionBlender Update, AnimLayerStack Update, Evaluate
// and Skeleton ComposeSkinning of the pose matrices.
// The plain reference in the same run does the same work on the same keys decoded to floats
// beforehand in flat arrays: a linear key search, glm::slerp and glm::mix, glm matrices for the
// bone chain. Target: within 3x of the reference.
// The hand-over is kept in its middle: a character whose fade passes 0.9 is put back to 0.1
// (outside the timed work's allocation-free path, a store of one float).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "BenchRatio.h"
#include "animation/AnimLayerStack.h"
#include "animation/AnimRegistry.h"
#include "animation/ClipNode.h"
#include "animation/KeyframeDecode.h"
#include "animation/LocomotionBlender.h"
#include "animation/Skeleton.h"
#include "animation/kit/LocomotionKit.h"
#include "core/MemoryPools.h"

#if VELKOR_HAVE_GLM
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#endif

namespace {

// Calls walk the characters in turn, index i picking i % 64, so each character advances one tick
// every 64 calls.
constexpr int kCharacters = 64;
constexpr int kBones = 22;
// The reference reads entries 0 and 1 as the speeds between which the locomotion weight ramps up,
// and entries 5 and 4 as the ends of the clip blend within a trio. The blender gets the same
// array, so a changed value reaches both sides.
constexpr float kLimits[LocomotionBlender::kLimitCount] = {1.0f, 3.5f, -0.3f, 0.7f, 6.0f, 0.5f};

std::vector<animkit::Ab3RecordDesc> BenchClips() {
    std::vector<animkit::Ab3RecordDesc> clips = animkit::LocomotionTrios();
    clips.push_back(animkit::BoneClip("HAND_A", kBones, 16, 512, true, 0.15f, 0.3f));
    clips.push_back(animkit::BoneClip("HAND_B", kBones, 16, 512, true, 0.25f, 0.2f));
    return clips;
}

animkit::ClipShelf& Shelf() {
    // Two cross nodes a character: more than one level's pool holds for 64 locomotion characters.
    static const bool pools = [] {
        // Each of the five pools gets 4 * 64 = 256 entries, once, before the shelf is built and
        // before Characters creates a node.
        for (int pool = 1; pool <= 5; ++pool)
            if (MemoryPools::CreatePool(pool, 4 * kCharacters) != 0) std::abort();
        return true;
    }();
    (void)pools;
    static animkit::ClipShelf shelf(BenchClips());
    return shelf;
}

// A fixed function of the index, so both sides steer the same character alike. The sideways part x
// stays within -1.5 to 1.5 and the forward part z within 0 to 4; character 0 gets (0, 0, 4, 0), a
// speed of 4.
Vec4 InputOf(int c) { return Vec4(1.5f * std::sin(float(c)), 0.0f, 2.0f + 2.0f * std::cos(float(c) * 0.7f), 0.0f); }

struct Character {
    AnimLayerStack stack;
    // The blender is given the address of stack, so stack must stay declared above it, and a
    // Character must stay where it was built; Characters therefore holds them by unique_ptr.
    LocomotionBlender blender{&stack, Shelf().Male()};
    // The outgoing clip's node, kept only so that KeepHandingOver can reach its clock; nothing
    // here frees it.
    AnimNode* fading = nullptr;
    Vec4 input;
};

// Built on the first call and shared from then on: clocks and fades carry on from the one-run
// comparison into the timed benchmark. A failed node, push or setup aborts, as a character without
// its full load would make the timing meaningless.
std::vector<std::unique_ptr<Character>>& Characters() {
    static std::vector<std::unique_ptr<Character>> all = [] {
        std::vector<std::unique_ptr<Character>> out;
        const std::vector<std::string> names = animkit::LocomotionClipNames();
        const char* pointers[LocomotionBlender::kClipCount];
        for (int i = 0; i < LocomotionBlender::kClipCount; ++i) pointers[i] = names[size_t(i)].c_str();
        animkit::ClipShelf& shelf = Shelf();
        for (int c = 0; c < kCharacters; ++c) {
            auto ch = std::make_unique<Character>();
            ch->input = InputOf(c);
            ch->fading = CreateNode(NodeKind::Clip, shelf.Clip("HAND_A"), PlayClock::kUpdateStep, -1, -1, nullptr,
                                    shelf.Male());
            AnimNode* next = CreateNode(NodeKind::Clip, shelf.Clip("HAND_B"), PlayClock::kUpdateStep, 1.0f, -1,
                                        nullptr, shelf.Male());
            if (ch->fading == nullptr || next == nullptr) std::abort();
            ch->fading->Clock().repeat = 1;
            // HAND_A becomes the stack's content first, and HAND_B is then pushed onto layer 0
            // over it, which starts the hand-over being measured.
            ch->stack.Reset(ch->fading);
            if (ch->stack.Push(next, 0) != 0) std::abort();
            next->Clock().repeat = 1;
            if (!ch->blender.Setup(pointers, &shelf.Registry())) std::abort();
            ch->blender.SetLimits(kLimits);
            out.push_back(std::move(ch));
        }
        return out;
    }();
    return all;
}

void KeepHandingOver(AnimNode* node) {
    // The new time lies a tenth of the way through the forward span: with a start of 2 and an end
    // of 3 it becomes 2.1. Left alone, the hand-over would finish and later ticks would time less
    // blending than the reference does.
    PlayClock& c = node->Clock();
    if (c.FadeOut() > 0.9f) c.time = c.forwardStart + 0.1f * (c.forwardEnd - c.forwardStart);
}

// Runs one character's tick. The blender goes first because it steers the layers that the stack
// then updates and evaluates; the fade is put back between those two, so Evaluate works on a
// hand-over still in progress. skin needs room for every bone of the stack.
void OursTick(int i, Mat44* skin) {
    Character& ch = *Characters()[size_t(i % kCharacters)];
    ch.blender.Update(ch.input, true);
    ch.stack.Update();
    KeepHandingOver(ch.fading);
    ch.stack.Evaluate();
    const int32_t bones = ch.stack.BoneCount();
    // skin holds the pose matrices first, and ComposeSkinning then works on the same array in
    // place.
    for (int32_t b = 0; b < bones; ++b) skin[b] = ch.stack.PoseMatrix(b);
    Shelf().Male()->ComposeSkinning(skin);
    benchmark::DoNotOptimize(skin[kBones - 1]);
}

// One iteration is the tick of a single character, not of all 64.
void BM_AnimStackTick(benchmark::State& state) {
    Mat44 skin[kBones];
    int i = 0;
    for (auto _ : state) OursTick(i++, skin);
    state.counters["bones"] = kBones;
}
BENCHMARK(BM_AnimStackTick);

#if VELKOR_HAVE_GLM
// One clip's keys as floats in flat arrays: track t's keys at [start[t], start[t] + count[t]).
struct FlatClip {
    std::vector<float> rotationTimes, positionTimes;
    std::vector<glm::quat> rotations;
    std::vector<glm::vec3> positions;
    std::vector<int> rotationStart, rotationCount, positionStart, positionCount;
    // The latest key time over all tracks, in the keys' own units; Sample multiplies a phase of 0
    // to 1 by it.
    float lastTime = 0.0f;
    // The playing length, by which ReferenceTick divides its 1/60 step to get a phase step.
    float length = 0.0f;
};

// Appends the tracks one after another and notes the array size before each as its start: two
// tracks of 16 keys start at 0 and 16. The back() calls need at least one key of each kind.
FlatClip Flatten(const AnimInstance& instance) {
    FlatClip f;
    f.length = instance.tracks.Length();
    for (int32_t t = 0; t < instance.tracks.Count(); ++t) {
        const KeyBlock r = instance.tracks.Get(t)->RotationKeys();
        const KeyBlock p = instance.tracks.Get(t)->PositionKeys();
        f.rotationStart.push_back(int(f.rotationTimes.size()));
        f.rotationCount.push_back(int(r.count));
        for (uint32_t k = 0; k < r.count; ++k) {
            f.rotationTimes.push_back(float(r.times[k]));
            // A key takes three packed values, so key k begins at 3 * k; the glm constructor takes
            // w first.
            const Quat q = DecodeQuat(r.values + 3 * k);
            f.rotations.push_back(glm::quat(q.w, q.x, q.y, q.z));
        }
        f.positionStart.push_back(int(f.positionTimes.size()));
        f.positionCount.push_back(int(p.count));
        for (uint32_t k = 0; k < p.count; ++k) {
            f.positionTimes.push_back(float(p.times[k]));
            const Vec4 v = DecodePosition(p.values + 3 * k);
            f.positions.push_back(glm::vec3(v.x, v.y, v.z));
        }
        f.lastTime = std::max(f.lastTime, std::max(f.rotationTimes.back(), f.positionTimes.back()));
    }
    return f;
}

// The key after t by a linear search, and the fraction.
inline int Linear(const float* times, int count, float t, float* fraction) {
    // Starting at 1 keeps hi - 1 valid, so a track needs at least two keys. For times 0, 10, 20
    // and t = 15 the loop stops at hi = 2 with a fraction of 0.5; past the last key it stays on
    // the last pair and the fraction is clamped to 1.
    int hi = 1;
    while (hi < count - 1 && times[hi] < t) ++hi;
    // Two keys at the same time give a zero span, and the fraction is then 0 instead of a division
    // by zero.
    const float span = times[hi] - times[hi - 1];
    *fraction = span > 0.0f ? std::min(1.0f, std::max(0.0f, (t - times[hi - 1]) / span)) : 0.0f;
    return hi;
}

struct FlatPose {
    glm::quat rotation[kBones];
    glm::vec3 position[kBones];
};

struct Reference {
    std::vector<FlatClip> clips;  // 12 locomotion clips, then HAND_A, HAND_B
    glm::vec3 offset[kBones];
    glm::mat4 inverseBind[kBones];
    int parent[kBones];
    Reference() {
        animkit::ClipShelf& shelf = Shelf();
        std::vector<std::string> names = animkit::LocomotionClipNames();
        names.push_back("HAND_A");
        names.push_back("HAND_B");
        for (const std::string& name : names) clips.push_back(Flatten(*shelf.Clip(name)));
        const Skeleton& s = *shelf.Male();
        for (int b = 0; b < kBones; ++b) {
            const Vec4 o = s.BoneOffset(b);
            offset[b] = glm::vec3(o.x, o.y, o.z);
            const Mat44 m = s.InverseBind(b);
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) inverseBind[b][r][c] = m.m[r][c];  // row-vector rows as glm columns
            parent[b] = s.Parent(b);
        }
    }
    // Takes track t as the keys of bone t, so a clip needs at least kBones tracks. Rotations come
    // from the keys for each bone, but positions only for bone 0; the others keep the rig's fixed
    // offsets.
    void Sample(const FlatClip& clip, float phase, FlatPose* out) const {
        const float time = phase * clip.lastTime;
        for (int t = 0; t < kBones; ++t) {
            float f;
            const int r0 = clip.rotationStart[size_t(t)];
            const int hi = Linear(&clip.rotationTimes[size_t(r0)], clip.rotationCount[size_t(t)], time, &f);
            out->rotation[t] = glm::slerp(clip.rotations[size_t(r0 + hi - 1)], clip.rotations[size_t(r0 + hi)], f);
            out->position[t] = offset[t];
        }
        float f;
        const int p0 = clip.positionStart[0];
        const int hi = Linear(&clip.positionTimes[size_t(p0)], clip.positionCount[0], time, &f);
        out->position[0] = glm::mix(clip.positions[size_t(p0 + hi - 1)], clip.positions[size_t(p0 + hi)], f);
    }
};

const Reference& TheReference() {
    static const Reference reference;
    return reference;
}

// Blends in place: t = 0 keeps into, t = 1 replaces it with other.
inline void Blend(FlatPose* into, const FlatPose& other, float t) {
    for (int b = 0; b < kBones; ++b) {
        into->rotation[b] = glm::slerp(into->rotation[b], other.rotation[b], t);
        into->position[b] = glm::mix(into->position[b], other.position[b], t);
    }
}

// A character's reference state: the phases of its five playing clips, the hand-over fade and
// the weights.
struct RefCharacter {
    float handA = 0.0f, handB = 0.0f, fade = 0.1f;
    float forward = 0.0f, lateral = 0.0f;
    // base persists between ticks because ReferenceTick lets it move only a little towards its
    // target each time.
    float base = 0.0f, forwardBlend = 0.0f;
    glm::vec2 input;
};

std::vector<RefCharacter>& RefCharacters() {
    static std::vector<RefCharacter> all = [] {
        std::vector<RefCharacter> out(kCharacters);
        // The two-component input drops the height, so its y is the forward part z.
        for (int c = 0; c < kCharacters; ++c) out[size_t(c)].input = glm::vec2(InputOf(c).x, InputOf(c).z);
        return out;
    }();
    return all;
}

// Keeps the fractional part, so 1.25 becomes 0.25 and a loop loses no time at the seam.
inline float Wrap(float phase) { return phase >= 1.0f ? phase - std::floor(phase) : phase; }

// The cross pair of a trio at parameter p, blended into out.
void CrossPair(const Reference& ref, int slow, float p, float phase, FlatPose* out, FlatPose* scratch) {
    // p runs over three neighbouring clips: 0.25 is halfway between the first and second, 0.75
    // halfway between the second and third. At 0.5 u is 1, which gives the second clip alone, so
    // the switch of pair makes no jump.
    const int from = p <= 0.5f ? slow : slow + 1;
    const float u = p <= 0.5f ? 2.0f * p : 2.0f * (p - 0.5f);
    ref.Sample(ref.clips[size_t(from)], phase, out);
    ref.Sample(ref.clips[size_t(from + 1)], phase, scratch);
    Blend(out, *scratch, u);
}

void ReferenceTick(int i, glm::mat4* skin) {
    const Reference& ref = TheReference();
    RefCharacter& ch = RefCharacters()[size_t(i % kCharacters)];
    // Weights from speed, as the blender takes them.
    const float s = glm::length(ch.input);
    // Speed 0.5 gives 0, 3.25 gives 0.5, and 6 or more gives 1.
    const float fb = std::min(1.0f, std::max(0.0f, (s - kLimits[5]) / (kLimits[4] - kLimits[5])));
    const float ramp = std::min(1.0f, std::max(0.0f, (s - kLimits[0]) / (kLimits[1] - kLimits[0])));
    // A half sine wave eases the ramp at both ends while keeping 0, 0.5 and 1 in place: speed 2.25
    // has ramp 0.5 and wants a weight of 0.5.
    const float wanted = std::sin(ramp * 3.14159265f - 1.5707963f) * 0.5f + 0.5f;
    // The weight moves by at most 0.05 a tick, so going from 0 to 1 takes about 20 ticks.
    ch.base = std::min(ch.base + 0.05f, std::max(ch.base - 0.05f, wanted));
    ch.forwardBlend = fb;
    // The sideways share of the speed, 0.6 for an input of (3, 4); a standing character gets 0
    // rather than a division by zero.
    const float lateralWeight = s > 0.00001f ? std::fabs(ch.input.x) / s : 0.0f;
    const float ratio = ref.clips[0].length / ref.clips[2].length;
    // At fb = 0 the phase advances at the rate of clip 0; at fb = 1 the factor is the length
    // ratio, which turns step / length of clip 0 into step / length of clip 2. Both clips of a
    // pair thus share one phase.
    const float speed = (ratio - 1.0f) * fb + 1.0f;
    const float step = 1.0f / 60.0f;
    ch.forward = Wrap(ch.forward + step * speed / ref.clips[0].length);
    ch.lateral = Wrap(ch.lateral + step * speed / ref.clips[6].length);
    ch.handA = Wrap(ch.handA + step / ref.clips[12].length);
    ch.handB = Wrap(ch.handB + step / ref.clips[13].length);
    ch.fade += step;
    // At 1/60 a tick, the way from 0.1 to 0.9 takes about 48 ticks.
    if (ch.fade > 0.9f) ch.fade = 0.1f;

    FlatPose buffers[3], scratch;
    ref.Sample(ref.clips[12], ch.handA, &buffers[0]);
    ref.Sample(ref.clips[13], ch.handB, &scratch);
    Blend(&buffers[0], scratch, ch.fade);
    // Trios start at clips 0, 3, 6 and 9; the signs of the input choose between the first two and
    // between the last two.
    CrossPair(ref, ch.input.y < 0.0f ? 3 : 0, fb, ch.forward, &buffers[1], &scratch);
    CrossPair(ref, ch.input.x < 0.0f ? 9 : 6, fb, ch.lateral, &buffers[2], &scratch);
    // The collapse runs from the top down: lateral into forward first, then that locomotion pose
    // into the hand-over by base. Swapping the two would change the weights.
    Blend(&buffers[1], buffers[2], lateralWeight);
    Blend(&buffers[0], buffers[1], ch.base);

    glm::mat4 world[kBones];
    for (int b = 0; b < kBones; ++b) {
        glm::mat4 local = glm::mat4_cast(buffers[0].rotation[b]);
        local[3] = glm::vec4(buffers[0].position[b], 1.0f);
        // Reads the parent's finished matrix, so a parent must have a lower index than its
        // children.
        world[b] = b == 0 ? local : world[ref.parent[b]] * local;
        skin[b] = world[b] * ref.inverseBind[b];
    }
    benchmark::DoNotOptimize(skin[kBones - 1]);
}

void BM_ReferenceTick(benchmark::State& state) {
    glm::mat4 skin[kBones];
    int i = 0;
    for (auto _ : state) ReferenceTick(i++, skin);
    state.counters["bones"] = kBones;
}
BENCHMARK(BM_ReferenceTick);
#endif

const char* const kTickDiffers =
    "ours decodes the bank's compressed keys through the layer stack, the locomotion blender's cross nodes and "
    "the collapse; the reference reads keys decoded to floats beforehand from flat arrays";

void OneRunComparison() {
#if VELKOR_HAVE_GLM
    Mat44 skin[kBones];
    glm::mat4 reference[kBones];
    double ours = 0, theirs = 0;
    // The count of 64 * 60 = 3840 calls gives each character 60 ticks, so the cost is averaged
    // over many phases and inputs.
    benchratio::BestPerCall(
        kCharacters * 60, [&](int i) { OursTick(i, skin); }, [&](int i) { ReferenceTick(i, reference); }, &ours,
        &theirs);
    std::printf("character tick (%d characters, %d bones, hand-over + locomotion pair) %.0f ns, pre-decoded floats + "
                "linear search + glm %.0f ns, best of ten batches: %.2fx",
                kCharacters, kBones, ours * 1e9, theirs * 1e9, ours / theirs);
    benchratio::Verdict(ours / theirs, benchratio::AtMost(3.0), kTickDiffers);
#else
    std::printf("character tick: glm not installed, no comparison\n");
#endif
}

}  // namespace

// The names passed to Ratio must match the registered benchmark functions; the reference is
// registered only when glm is available.
int main(int argc, char** argv) {
    OneRunComparison();
    return benchratio::Main(argc, argv, [](const benchratio::Reporter& r) {
        r.Ratio("Character tick", "BM_AnimStackTick", "BM_ReferenceTick", benchratio::AtMost(3.0), kTickDiffers);
    });
}
