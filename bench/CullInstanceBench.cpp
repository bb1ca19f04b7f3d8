// Scene culling of 10,000 unit boxes scattered in and around a 90-degree view: CullInstance
// with the view volume alone, then with the view volume and a wall of occluders in front of
// the camera, beside a plain test of the eight transformed corners against the six frustum
// planes. Each reports "ns/box" and the boxes it kept; the plain test also reports how many
// boxes it and CullInstance without occluders judge differently (what still differs).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "BenchRatio.h"
#include "core/InstanceParams.h"
#include "core/Matrix.h"
#include "core/Vec4.h"
#include "render/CullVolumes.h"
#include "render/DrawRecord.h"
#include "render/RenderSettings.h"
#include "render/RenderView.h"
#include "render/RendererGlobals.h"
#include "render/SceneRenderer.h"

namespace {

constexpr int kBoxes = 10000;
constexpr float kFieldOfView = 1.5707964f;  // 90 degrees across
constexpr float kAspect = 4.0f / 3.0f;
constexpr float kNear = 0.25f;
constexpr float kFar = 8000.0f;

struct Plane {
    float x, y, z, d;  // inside when x px + y py + z pz + d >= 0
};

struct Boxes {
    ModelDrawLists model{};
    std::vector<InstanceParams> instances;
    Plane planes[6];

    Boxes() {
        const float h = 0.5f;
        for (int i = 0; i < 8; ++i)
            model.corners[i] = Vec4(i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h, 1.0f);
        std::uint32_t seed = 12345;
        auto next = [&seed](float low, float high) {
            seed = seed * 1664525u + 1013904223u;
            return low + (high - low) * static_cast<float>(seed >> 8) / 16777216.0f;
        };
        instances.resize(kBoxes);
        for (InstanceParams& instance : instances) {
            instance.Init();
            instance.worldMatrix = Mat44::Translation(next(-120.0f, 120.0f), next(-40.0f, 40.0f), next(-150.0f, 20.0f));
            instance.modelHandle = 0x0401;
            instance.flags = 1;
            instance.alpha = 1.0f;
        }
        // The camera at the origin looking down -z: side planes through the origin.
        const float tx = std::tan(kFieldOfView * 0.5f);
        const float ty = std::tan(kFieldOfView / kAspect * 0.5f);
        planes[0] = {0, 0, -1, -kNear};
        planes[1] = {0, 0, 1, kFar};
        planes[2] = {1, 0, -tx, 0};
        planes[3] = {-1, 0, -tx, 0};
        planes[4] = {0, 1, -ty, 0};
        planes[5] = {0, -1, -ty, 0};
    }

    // The plain test: outside when all eight corners are outside one plane.
    bool PlainVisible(const InstanceParams& instance) const {
        Vec4 corners[8];
        for (int i = 0; i < 8; ++i) corners[i] = Mat44::Transform(instance.worldMatrix, model.corners[i]);
        for (const Plane& p : planes) {
            int outside = 0;
            for (const Vec4& c : corners) outside += p.x * c.x + p.y * c.y + p.z * c.z + p.d < 0.0f;
            if (outside == 8) return false;
        }
        return true;
    }
};

const Boxes& SharedBoxes() {
    static const Boxes boxes;
    return boxes;
}

// The view volume, and with walls a 5 x 4 grid of 8 x 8 walls 40 units ahead (added before the
// view volume is marked, so their small size does not refuse them); the context takes 19.
void SetUpVolumes(CullVolumes& volumes, bool walls) {
    volumes.Setup(Mat44::Identity(), kFieldOfView, kAspect);
    if (walls) {
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 5; ++column) {
                const float x = -50.0f + 20.0f * static_cast<float>(column);
                const float y = -30.0f + 16.0f * static_cast<float>(row);
                volumes.AddOccluder(Vec4(x, y, -40, 1), Vec4(x + 8, y, -40, 1), Vec4(x + 8, y + 8, -40, 1),
                                    Vec4(x, y + 8, -40, 1));
            }
        }
    }
    volumes.EnableViewVolume();
}

// A view at the origin with its culling context.
struct Culler {
    RenderView view;
    CullVolumes volumes;
    SceneRenderer scene{view, &volumes};

    explicit Culler(bool walls) {
        OcclusionTestEnabled = 1;
        // The debug ranges as the display device starts them: every model.
        SetDebugVariableValue(static_cast<std::int32_t>(DebugVar::HighestModelContainer), 64);
        SetDebugVariableValue(static_cast<std::int32_t>(DebugVar::HighestModelHandle), 65535);
        view.SetCamera(Mat44::Identity());
        SetUpVolumes(volumes, walls);
    }
    bool Visible(const Boxes& boxes, const InstanceParams& instance) const {
        return scene.CullInstance(&boxes.model, instance) == 0;
    }
};

void CullWith(benchmark::State& state, bool walls) {
    const Boxes& boxes = SharedBoxes();
    Culler culler(walls);
    int kept = 0;
    for (auto _ : state) {
        kept = 0;
        for (const InstanceParams& instance : boxes.instances) kept += culler.Visible(boxes, instance);
        benchmark::DoNotOptimize(kept);
    }
    state.counters["ns/box"] =
        benchmark::Counter(kBoxes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["kept"] = kept;
    state.counters["occluders"] = culler.volumes.VolumeCount() - 1 - culler.volumes.FreeCount();
}

void BM_CullInstanceViewVolume(benchmark::State& state) { CullWith(state, false); }
void BM_CullInstanceTwentyVolumes(benchmark::State& state) { CullWith(state, true); }

void BM_PlainSixPlaneTest(benchmark::State& state) {
    const Boxes& boxes = SharedBoxes();
    int kept = 0;
    for (auto _ : state) {
        kept = 0;
        for (const InstanceParams& instance : boxes.instances) kept += boxes.PlainVisible(instance);
        benchmark::DoNotOptimize(kept);
    }
    state.counters["ns/box"] =
        benchmark::Counter(kBoxes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["kept"] = kept;
    // Boxes the two tests judge differently: the view volume's near rectangle sits at 0.51,
    // the plain near plane at 0.25, and CullInstance keeps boxes whose shadow reaches the view.
    const Culler culler(false);
    int differ = 0;
    for (const InstanceParams& instance : boxes.instances)
        differ += boxes.PlainVisible(instance) != culler.Visible(boxes, instance);
    state.counters["differ"] = differ;
}

BENCHMARK(BM_PlainSixPlaneTest);
BENCHMARK(BM_CullInstanceViewVolume);
BENCHMARK(BM_CullInstanceTwentyVolumes);

}  // namespace

int main(int argc, char** argv) {
    return benchratio::Main(argc, argv, [](const benchratio::Reporter& r) {
        r.Ratio("one view volume", "BM_CullInstanceViewVolume", "BM_PlainSixPlaneTest", benchratio::AtMost(1.5),
                "CullInstance goes through the model's draw lists and the scene's volume list, tests the instance's "
                "shadow against the view and writes its cull value; the plain test only takes eight corners against "
                "six planes");
        r.Ratio("twenty volumes", "BM_CullInstanceTwentyVolumes", "BM_PlainSixPlaneTest", benchratio::AtMost(3.0),
                "with the wall of occluders each box that passes the view volume is tested against every occluder "
                "volume's planes as well");
    });
}
