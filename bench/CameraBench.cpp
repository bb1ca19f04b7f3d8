// Camera placement and frame blending.
// - PlaceCameraClear at the worst of 256 subject positions in the ray benchmark's city (the one
//   that casts the most rays), beside the very rays it casts, cast bare through the physics
//   query: the placement logic should add at most 20% and one placement should stay under 1 ms.
// - BlendMatrix (rotation check, matrix to quaternion, slerp, quaternion to matrix, basis
//   completion) beside glm's quat_cast, slerp and mat3_cast with a position mix: at most 2x.
// The one-run comparison printed before the timings states both ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "BenchRatio.h"
#include "RayBenchCity.h"
#include "cameras/CameraGeometry.h"
#include "cameras/CameraPlacement.h"
#include "core/Random.h"

#if VELKOR_HAVE_GLM
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#endif

namespace {

using namespace raybench;

struct RecordedRay {
    PhysRay ray;
    int32_t steps;
    float radius;
};
// Shared by the placement and bare sides: filled through the tap during the search, then left
// holding the worst subject's rays. CastBare and the "rays" counters read it, so Worst must have
// run before they do.
std::vector<RecordedRay> g_recorded;

void Record(const PhysRay& ray, int32_t steps, float radius) { g_recorded.push_back({ray, steps, radius}); }

// Reseeding before each placement makes the random side and jitter repeat, so a timed placement of
// the worst subject tries the same candidates, and casts the same rays, as the recorded one.
constexpr uint32_t kSeed = 4242;
constexpr float kDistance = 20.0f;

struct Subject {
    Vec4 position, facing, velocity;
};

// Only the ray's horizontal part is used, without renormalising, so a steep ray gives a short
// facing and a slow subject: direction (0.6, -0.8, 0) becomes facing (0.6, 0, 0) and velocity
// (2.4, 0, 0).
Subject SubjectAt(const PhysRay& r) {
    return Subject{Vec4(r.origin.x, 1.0f, r.origin.z, 1.0f), Vec4(r.direction.x, 0.0f, r.direction.z, 0.0f),
                   Vec4(4.0f * r.direction.x, 0.0f, 4.0f * r.direction.z, 0.0f)};
}

void Place(const Subject& s) {
    SetFastRandomSeedForTesting(kSeed);
    Vec4 eye;
    PlaceCameraClear(&eye, s.position, s.facing, s.velocity, kDistance, nullptr, 0);
    benchmark::DoNotOptimize(eye);
}

// The subject whose placement casts the most rays; its rays are left in g_recorded.
Subject WorstSubject() {
    City& city = TheCity();
    SetCameraRayTap(&Record);
    Subject worst{};
    size_t most = 0;
    for (int i = 0; i < 256; ++i) {
        // Emptied for each subject, so that the size below counts this placement's rays alone.
        g_recorded.clear();
        const Subject s = SubjectAt(city.rays[size_t(i)]);
        Place(s);
        // Strictly greater: among subjects with equal counts the first is kept.
        if (g_recorded.size() > most) {
            most = g_recorded.size();
            worst = s;
        }
    }
    // By now the list holds the last subject's rays, not the worst one's. Placing the worst again,
    // with the tap still set, records its rays for CastBare.
    g_recorded.clear();
    Place(worst);
    // The tap has to come off before anything is timed: left on, each timed placement would also
    // pay for recording, and g_recorded would grow, giving CastBare more rays than one placement
    // casts.
    SetCameraRayTap(nullptr);
    return worst;
}

// One call replays a whole placement's rays in their recorded order, with the same steps and
// radius, so its time compares directly with one call of Place.
void CastBare() {
    City& city = TheCity();
    for (const RecordedRay& r : g_recorded) {
        PhysRayHit hit;
        PhysWorld::RayCast(city.world, &r.ray, &hit, r.steps, r.radius, nullptr, nullptr);
        benchmark::DoNotOptimize(hit.distance);
    }
}

// The search over 256 subjects runs on the first call only; later calls return the stored subject
// and leave g_recorded untouched.
Subject& Worst() {
    static Subject worst = WorstSubject();
    return worst;
}

void BM_PlaceCameraClearWorst(benchmark::State& state) {
    const Subject s = Worst();
    for (auto _ : state) Place(s);
    state.counters["rays"] = double(g_recorded.size());
}
BENCHMARK(BM_PlaceCameraClearWorst);

void BM_PlaceCameraClearRaysBare(benchmark::State& state) {
    // Called for its side effect, filling g_recorded, and ahead of the loop so that the search is
    // never timed.
    Worst();
    for (auto _ : state) CastBare();
    state.counters["rays"] = double(g_recorded.size());
}
BENCHMARK(BM_PlaceCameraClearRaysBare);

// Pairs of camera frames: rotations about tilted axes with positions.
struct Frames {
    std::vector<Mat44> a, b;
    Frames() {
        Sequence seq;
        for (int i = 0; i < 256; ++i) {
            for (std::vector<Mat44>* side : {&a, &b}) {
                Vec4 axis(seq.Next(-1, 1), seq.Next(-1, 1), seq.Next(-1, 1), 0);
                axis.Normalise(axis);
                const float angle = seq.Next(-3, 3);
                // Half the angle about a unit axis gives a unit quaternion: for an angle of 3 the
                // axis is scaled by sin 1.5 = 0.997 and w is cos 1.5 = 0.071.
                const float s = std::sin(angle * 0.5f);
                const Quat q(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
                side->push_back(Mat44::FromQuatTranslation(q, seq.Next(-50, 50), seq.Next(0, 10), seq.Next(-50, 50)));
            }
        }
    }
};

Frames& TheFrames() {
    static Frames frames;
    return frames;
}

void OursBlend(size_t i, float t) {
    Frames& f = TheFrames();
    Mat44 out;
    BlendMatrix(&out, f.a[i], f.b[i], t);
    benchmark::DoNotOptimize(out);
}

void BM_BlendMatrix(benchmark::State& state) {
    size_t i = 0;
    // The mask walks the 256 pairs and wraps from 255 to 0; it relies on the pair count being that
    // power of two.
    for (auto _ : state) OursBlend(i++ & 255, 0.37f);
}
BENCHMARK(BM_BlendMatrix);

#if VELKOR_HAVE_GLM
// Row-vector rows become glm's columns.
glm::mat3 ToGlm(const Mat44& m) {
    // The constructor takes its values column by column, so row 0 here lands in column 0 there.
    // The rotation stays the same, since glm multiplies column vectors, and m[row][c] matches
    // glm's [row][c].
    return glm::mat3(m.m[0][0], m.m[0][1], m.m[0][2], m.m[1][0], m.m[1][1], m.m[1][2], m.m[2][0], m.m[2][1],
                     m.m[2][2]);
}

// Converted once, up front, so that GlmBlend's time holds no conversion.
struct GlmFrames {
    std::vector<glm::mat3> a, b;
    std::vector<glm::vec3> pa, pb;
    GlmFrames() {
        Frames& f = TheFrames();
        for (size_t i = 0; i < f.a.size(); ++i) {
            a.push_back(ToGlm(f.a[i]));
            b.push_back(ToGlm(f.b[i]));
            pa.push_back(glm::vec3(f.a[i].m[3][0], f.a[i].m[3][1], f.a[i].m[3][2]));
            pb.push_back(glm::vec3(f.b[i].m[3][0], f.b[i].m[3][1], f.b[i].m[3][2]));
        }
    }
};

GlmFrames& TheGlmFrames() {
    static GlmFrames frames;
    return frames;
}

void GlmBlend(size_t i, float t) {
    GlmFrames& g = TheGlmFrames();
    const glm::quat q = glm::slerp(glm::quat_cast(g.a[i]), glm::quat_cast(g.b[i]), t);
    glm::mat4 out(glm::mat3_cast(q));
    // The widened matrix has no translation yet; its fourth column takes the mixed position,
    // matching row 3 of ours.
    out[3] = glm::vec4(glm::mix(g.pa[i], g.pb[i], t), 1.0f);
    benchmark::DoNotOptimize(out);
}

// Frame pairs whose blends (at 0.37) differ from glm's by more than 1e-4 in a rotation or
// position element, and the largest difference. Ours slerps with the approximated arc cosine
// and sine, and blends close rotations (dot above 0.95) linearly; glm's slerp is exact.
int DifferingBlends(float* largest) {
    Frames& f = TheFrames();
    GlmFrames& g = TheGlmFrames();
    int differ = 0;
    *largest = 0.0f;
    for (size_t i = 0; i < f.a.size(); ++i) {
        Mat44 ours;
        BlendMatrix(&ours, f.a[i], f.b[i], 0.37f);
        const glm::quat q = glm::slerp(glm::quat_cast(g.a[i]), glm::quat_cast(g.b[i]), 0.37f);
        const glm::mat3 rotation = glm::mat3_cast(q);
        const glm::vec3 position = glm::mix(g.pa[i], g.pb[i], 0.37f);
        float worst = 0.0f;
        for (int row = 0; row < 3; ++row) {
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(ours.m[row][c] - rotation[row][c]));
            // Here row serves as the axis: the translation x, y, z sits in row 3 of ours.
            worst = std::max(worst, std::fabs(ours.m[3][row] - position[row]));
        }
        // Adds 0 or 1, so a pair counts once however many of its elements differ.
        differ += worst > 1e-4f;
        *largest = std::max(*largest, worst);
    }
    return differ;
}

void BM_GlmBlend(benchmark::State& state) {
    size_t i = 0;
    for (auto _ : state) GlmBlend(i++ & 255, 0.37f);
}
BENCHMARK(BM_GlmBlend);
#endif

const char* const kPlaceDiffers =
    "the placement also works out its candidates (ahead within a right angle of the travel, side and jitter "
    "drawn at random), the water plane for each ray and the choice between them; the bare side only casts";
const char* const kBlendDiffers =
    "ours checks the rotation, turns both matrices to quaternions, slerps by the system's approximations and "
    "completes the basis; glm's quat_cast, slerp and mat3_cast do no check and no completion";

void OneRunComparison() {
    const Subject s = Worst();
    double place = 0, bare = 0;
    // The index is ignored because each call repeats the same work, a full placement against a
    // full replay of its rays.
    benchratio::BestPerCall(50, [&](int) { Place(s); }, [](int) { CastBare(); }, &place, &bare);
    std::printf("PlaceCameraClear worst case: %zu rays, %.1f us a call, the same rays bare %.1f us, best of ten "
                "batches: %.2fx",
                g_recorded.size(), place * 1e6, bare * 1e6, place / bare);
    benchratio::Verdict(place / bare, benchratio::AtMost(1.2), kPlaceDiffers);
    benchratio::Judge("PlaceCameraClear worst case, one call", place * 1e6, "%.1f us", benchratio::AtMost(1000.0, " us"),
                      "the worst subject position casts too many rays");
#if VELKOR_HAVE_GLM
    double ours = 0, theirs = 0;
    // A blend is far shorter than a clock reading, hence the large batches. The frames are built
    // within each side's first batch, which the best of ten leaves out.
    benchratio::BestPerCall(
        20000, [](int i) { OursBlend(size_t(i) & 255, 0.37f); }, [](int i) { GlmBlend(size_t(i) & 255, 0.37f); },
        &ours, &theirs);
    std::printf("BlendMatrix %.1f ns, glm quat_cast + slerp + mat3_cast %.1f ns, best of ten batches: %.2fx",
                ours * 1e9, theirs * 1e9, ours / theirs);
    benchratio::Verdict(ours / theirs, benchratio::AtMost(2.0), kBlendDiffers);
#else
    std::printf("BlendMatrix: glm not installed, no comparison\n");
#endif
}

}  // namespace

int main(int argc, char** argv) {
    // Runs before the arguments are parsed, so it prints whatever benchmarks are selected. It also
    // leaves the worst subject, its rays and the frames ready for the benchmarks that follow.
    OneRunComparison();
    return benchratio::Main(argc, argv, [](const benchratio::Reporter& r) {
        r.Ratio("placement against its rays bare", "BM_PlaceCameraClearWorst", "BM_PlaceCameraClearRaysBare",
                benchratio::AtMost(1.2), kPlaceDiffers);
#if VELKOR_HAVE_GLM
        r.Ratio("BlendMatrix against glm", "BM_BlendMatrix", "BM_GlmBlend", benchratio::AtMost(2.0), kBlendDiffers);
        float largest = 0.0f;
        // Compares results rather than times, so it runs even when the blend benchmarks were
        // filtered out.
        const int differ = DifferingBlends(&largest);
        std::printf("blends: %d of 256 frame pairs differ from glm's by more than 1e-4 in an element (largest %.2g; "
                    "ours approximates the slerp)\n",
                    differ, largest);
#endif
    });
}
