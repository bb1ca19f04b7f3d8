// The effects' game tick with every pooled emitter full (269 emitters, 10,964 particles) on the
// headless display: the manager's update, half a step on every emitter, then a draw that runs
// the whole steps (expiry, emission, records) and submits every block. Beside it a plain CPU
// particle system that moves every live particle each step and rewrites its six 80-byte
// vertices, at the same step cadence (one step every second tick).
// Target: the effects' tick at least 5x faster than the CPU system and under 5% of a 1/120 s
// tick.
// Most of an emitter's step is the renderer's queueing of its block (record, frame block, texture,
// key, list entry), then emission; the rest of the gap is memory: the emitters, their blocks'
// table entries and records are spread out, where the CPU system walks one array.
//
// Beside them four skid trails with full rings, one point each a tick, every point re-sending
// its ring, against a plain memcpy of the four rings (4 x 76,800 bytes). Target: within 2x.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "BenchRatio.h"
#include "effects/EffectManager.h"
#include "effects/kit/EffectKit.h"
#include "render/PackageStream.h"

namespace {

constexpr float kLife = 200.0f;

struct EffectsScene {
    effects_kit::EffectStage stage;
    RenderView* view = nullptr;
    effects::EffectManager* manager = nullptr;
    uint32_t live = 0;

    EffectsScene() {
        view = stage.MakeView();
        manager = stage.StartManager();
        effects::SetParticleRecordObserver(nullptr);  // the stage's test recorder
        // Every emitter kept full: long lives, a rate that refills what dies.
        manager->ForEachEmitter([](effects::ParticleEmitter& e) {
            e.life = kLife;
            e.lifeSpread = 0.0f;
            e.rate = static_cast<float>(e.Capacity()) / kLife * 1.25f;
            e.rateSpread = 0.0f;
            e.emitting = 1;
        });
        for (int i = 0; i < 2 * static_cast<int>(kLife) + 20; ++i) {
            Tick();
            EndFrame();
        }
        live = 0;
        manager->ForEachEmitter([this](effects::ParticleEmitter& e) { live += e.LiveCount(); });
    }
    void Tick() {
        manager->Update();
        manager->ForEachEmitter([](effects::ParticleEmitter& e) { e.Advance(); });
        manager->ForEachEmitter([this](effects::ParticleEmitter& e) { e.Step(view, 0.5f); });
    }
    // The renderer's end of frame, not part of the effects' tick.
    void EndFrame() { effects_kit::NewViewFrame(view); }
};

// A particle the CPU moves itself.
struct CpuParticle {
    float position[3], velocity[3], acceleration[3];
    float size[2], growth[2];
    float colour[4], colourStep[4];
    float age, life;
};

struct CpuScene {
    std::vector<CpuParticle> particles;
    std::vector<BillboardVertex> vertices;
    int tick = 0;

    explicit CpuScene(uint32_t count) : particles(count), vertices(count * 6) {
        for (uint32_t i = 0; i < count; ++i) {
            CpuParticle& p = particles[i];
            std::memset(&p, 0, sizeof p);
            p.position[0] = static_cast<float>(i % 100);
            p.velocity[1] = 0.01f;
            p.acceleration[1] = -0.0001f;
            p.size[0] = p.size[1] = 0.2f;
            p.growth[0] = p.growth[1] = 0.01f;
            p.colour[0] = p.colour[3] = 1.0f;
            p.colourStep[3] = -1.0f / kLife;
            p.life = kLife;
            p.age = static_cast<float>(i % 200);
        }
    }
    void Step() {
        for (size_t i = 0; i < particles.size(); ++i) {
            CpuParticle& p = particles[i];
            if (p.age >= p.life) p.age = 0.0f;  // reborn in place
            for (int k = 0; k < 3; ++k) {
                p.position[k] += p.velocity[k];
                p.velocity[k] += p.acceleration[k];
            }
            for (int k = 0; k < 2; ++k) p.size[k] += p.growth[k];
            for (int k = 0; k < 4; ++k) p.colour[k] += p.colourStep[k];
            p.age += 1.0f;
            const float w = p.size[0] * 0.5f, h = p.size[1] * 0.5f;
            const float corners[6][4] = {{-w, h, 0, 0}, {-w, -h, 0, 1}, {w, h, 1, 0},
                                         {w, h, 1, 0},  {-w, -h, 0, 1}, {w, -h, 1, 1}};
            const std::uint32_t colour = PackStreamColour(p.colour);
            for (int c = 0; c < 6; ++c) {
                BillboardVertex& v = vertices[i * 6 + c];
                v.offset[0] = corners[c][0];
                v.offset[1] = corners[c][1];
                v.offset[2] = 0.0f;
                v.colour = colour;
                v.uv[0] = corners[c][2];
                v.uv[1] = corners[c][3];
                std::memcpy(v.position, p.position, sizeof v.position);
            }
        }
    }
    void Tick() {
        if (++tick % 2 == 0) Step();
    }
};

uint32_t g_live = 0;

void BM_EffectsTick(benchmark::State& state) {
    EffectsScene scene;
    g_live = scene.live;
    for (auto _ : state) {
        scene.Tick();
        state.PauseTiming();
        scene.EndFrame();
        state.ResumeTiming();
    }
    state.counters["particles"] = static_cast<double>(scene.live);
    state.counters["emitters"] = 269;
}
BENCHMARK(BM_EffectsTick)->Unit(benchmark::kMicrosecond);

void BM_CpuParticlesTick(benchmark::State& state) {
    CpuScene scene(g_live ? g_live : 10964u);
    for (auto _ : state) {
        scene.Tick();
        benchmark::DoNotOptimize(scene.vertices.data());
    }
    state.counters["particles"] = static_cast<double>(scene.particles.size());
}
BENCHMARK(BM_CpuParticlesTick)->Unit(benchmark::kMicrosecond);

// Four skid trails with full rings (1600 vertices each), each fed one point a tick on a curve
// that turns a little more than six degrees a point, so every point adds a pair and re-sends
// the whole ring (76,800 bytes) to the trail package.
struct TrailsScene {
    effects_kit::EffectStage stage;
    effects::EffectManager* manager = nullptr;
    effects_kit::KitOwner owner;
    ::SkidMarkTrail* trails[4] = {};
    float angle = 0.0f;
    Vec4 at[4];

    TrailsScene() {
        manager = stage.StartManager();
        for (int i = 0; i < 4; ++i) {
            manager->AcquireSkidMarkTrail(&owner, &trails[i]);
            trails[i]->SetAlpha(1.0f);
            trails[i]->Start();
            at[i] = Vec4(static_cast<float>(i) * 100.0f, 0.0f, 0.0f, 1.0f);
        }
        while (Filled() < 4 * effects::SkidMarkTrail::kVertices) Tick();
    }
    uint32_t Filled() const {
        uint32_t n = 0;
        for (::SkidMarkTrail* t : trails) n += static_cast<effects::SkidMarkTrail*>(t)->filled;
        return n;
    }
    void Tick() {
        angle += 0.125f;  // about 7.2 degrees a point
        const Vec4 d(std::cos(angle), 0.0f, std::sin(angle), 0.0f);
        for (int i = 0; i < 4; ++i) {
            at[i] = Vec4(at[i].x + d.x, 0.0f, at[i].z + d.z, 1.0f);
            trails[i]->AddPoint(at[i], Vec4(0.0f, 1.0f, 0.0f, 0.0f), Vec4(0.0f, 0.0f, 0.0f, 0.0f), d);
        }
    }
};

void BM_SkidTrailsTick(benchmark::State& state) {
    TrailsScene scene;
    for (auto _ : state) scene.Tick();
    state.counters["vertices"] = static_cast<double>(scene.Filled());
}
BENCHMARK(BM_SkidTrailsTick)->Unit(benchmark::kMicrosecond);

// The least the trails can cost: their four rings copied once.
void BM_TrailRingsMemcpy(benchmark::State& state) {
    constexpr size_t kRing = effects::SkidMarkTrail::kVertices * sizeof(effects::TrailVertex);
    static_assert(kRing == 76800);
    std::vector<unsigned char> from(4 * kRing, 1), to(4 * kRing);
    for (auto _ : state) {
        for (int i = 0; i < 4; ++i) std::memcpy(to.data() + i * kRing, from.data() + i * kRing, kRing);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TrailRingsMemcpy)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return benchratio::Main(argc, argv, [](const benchratio::Reporter& r) {
        const char* const differs =
            "each of the 269 emitters queues its block through the renderer (record pool, frame memory, texture, "
            "key, list) and reaches its own memory, where the CPU system walks one array";
        r.Ratio("CPU particles against the effects tick", "BM_CpuParticlesTick", "BM_EffectsTick",
                benchratio::AtLeast(5.0), differs);
        const double tick = r.Seconds("BM_EffectsTick");
        if (tick > 0.0)
            benchratio::Judge("effects tick, share of a 1/120 s tick", tick * 120.0 * 100.0, "%.2f%%",
                              benchratio::AtMost(5.0, "%"), differs);
        r.Ratio("skid trails", "BM_SkidTrailsTick", "BM_TrailRingsMemcpy", benchratio::AtMost(2.0),
                "each trail point re-sends its ring through the trail's segment records, where the reference "
                "copies the four rings whole");
    });
}
