// The effect list drawer over 10,000 parts of 40 materials (sorted as a flattened list would
// be), headless effect log off (as it is unless a test asks for it), beside a naive drawer that, for every part, begins its effect,
// applies whole state blocks with nothing cached and sets every parameter again. Each reports
// "ns/part"; the naive one also reports the device state sends per part (what still differs).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "BenchRatio.h"
#include "platform/Display.h"
#include "render/DrawList.h"
#include "render/EffectListDrawer.h"
#include "render/Material.h"
#include "render/RenderStateCache.h"
#include "render/RendererGlobals.h"
#include "render/ShaderEffect.h"
#include "render/ShaderManager.h"
#include "render/ViewRenderer.h"

namespace {

// Builds a sorted list of drawable parts on a headless device and times two ways of drawing it.
// Scene::Open creates the device, hands it to the shared render state cache and shader manager,
// and fills the arrays that the list entries point into. One benchmark passes the whole list to
// EffectListDrawer, the other walks the same entries and drives effects and state blocks itself.
// Because the cache, the shader manager and the global device pointer are shared by the whole
// process, each benchmark opens its own scene and closes it before it returns.
constexpr int kParts = 10000;
constexpr int kMaterials = 40;
// Picked by material number modulo 8, so each shader serves five of the 40 materials and all parts
// of one material use the same shader.
constexpr std::uint32_t kShaders[] = {1, 4, 8, 10, 12, 13, 14, 17};

// Owns the arrays behind the draw list. Entries point into parts and records, parts into geometry,
// and geometry into materials, so none of these vectors may reallocate once an address in it has
// been taken.
struct Scene {
    platform::DisplaySystem* system = nullptr;
    platform::GpuDevice* device = nullptr;
    std::vector<MaterialRecord> materials;
    std::vector<PartGeometry> geometry;
    std::vector<DrawPart> parts;
    std::vector<ModelDrawRecord> records;
    std::vector<FlatEntry> entries;
    ViewRenderer view;

    bool Open() {
        platform::headless::ResetDisplay(platform::headless::StandardDisplayScript());
        system = platform::CreateDisplaySystem(32);
        platform::PresentParameters parameters{};
        parameters.backBufferWidth = 640;
        parameters.backBufferHeight = 480;
        parameters.windowed = 1;
        // A null system short-circuits the test, so CreateDevice is never called with one.
        // Negative results mean failure.
        if (!system || platform::CreateDevice(system, 0, platform::DeviceType::Hardware, 1, 0, &parameters, &device) < 0)
            return false;
        g_displayObjects.device = device;
        RenderStateCache::Instance().SetDevice(device);
        DefineStateBlocks(RenderStateCache::Instance());
        if (ShaderManager::Instance().Init() < 0) return false;
        materials.resize(kMaterials);
        for (int i = 0; i < kMaterials; ++i) {
            MaterialRecord& m = materials[static_cast<std::size_t>(i)];
            m = MaterialRecord{};
            // Odd materials get type 8 and even ones type 12, while the blend mode cycles through
            // 0, 1, 2: material 7 has type 8 and blend mode 1.
            m.type = static_cast<std::uint8_t>(i % 2 ? 8 : 12);
            m.blendMode = static_cast<std::uint8_t>(i % 3);
            m.stateA = 1;
        }
        // The loop below stores &geometry.back() in each part. Without this reserve a growing
        // vector would move the elements and leave the earlier parts with dangling pointers.
        geometry.reserve(kParts);
        parts.reserve(kParts);
        records.resize(kParts);
        for (int i = 0; i < kParts; ++i) {
            PartGeometry g{};
            g.material = &materials[static_cast<std::size_t>(i % kMaterials)];
            g.primitiveType = platform::PrimTriangleList;
            g.vertexCount = 6;
            g.primitiveCount = 2;
            // One handle per material: the material number is at most 39 and stays clear of bit
            // 0x0400, so material 39 gives 0x0427.
            g.buffer = static_cast<std::uint16_t>(0x0400 | (i % kMaterials));
            geometry.push_back(g);
            ModelDrawRecord& r = records[static_cast<std::size_t>(i)];
            r = ModelDrawRecord{};
            r.kind = kRecordModel;
            r.effectId = kShaders[(i % kMaterials) % std::size(kShaders)];
            r.world = Mat44::Identity();
            r.alpha = 1.0f;
            r.modelHandle = g.buffer;
            // Everything that goes into the key depends only on i % kMaterials, so the 250 parts
            // of a material get equal keys and end up together after sorting.
            parts.push_back(DrawPart{MakeDrawKey(g.material->type, r.effectId, r.modelHandle, 0), &geometry.back()});
        }
        for (int i = 0; i < kParts; ++i) entries.push_back({&parts[static_cast<std::size_t>(i)], &records[static_cast<std::size_t>(i)]});
        // Stable, so parts with equal keys keep their build order (3, 43, 83 and so on) and both
        // benchmarks draw the same sequence.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const FlatEntry& a, const FlatEntry& b) { return a.part->key < b.part->key; });
        return true;
    }
    // Undoes Open from the top down: the shader manager lets go and the cache and global pointer
    // are cleared while the device still exists, then the device is released before its system.
    void Close() {
        ShaderManager::Instance().Release();
        RenderStateCache::Instance().SetDevice(nullptr);
        g_displayObjects.device = nullptr;
        if (device) platform::Release(device);
        if (system) platform::Release(system);
        platform::headless::ResetEffects();
    }
};

void BM_EffectListDrawer(benchmark::State& state) {
    Scene scene;
    if (!scene.Open()) {
        state.SkipWithError("no headless device");
        return;
    }
    EffectListDrawer drawer;
    for (auto _ : state) {
        // Cleared on each iteration so that the trace doesn't grow with the run and holds just the
        // last list when the states are counted below.
        platform::headless::ClearDisplayTrace();
        drawer.DrawList(scene.view, 0, 2, scene.entries.data(), static_cast<std::uint32_t>(scene.entries.size()));
    }
    // The invariant rate multiplies the parts by the iterations and divides by time; kInvert turns
    // that into seconds per part. An iteration of 5 ms gives 5e-3 / 10000 = 500 ns.
    state.counters["ns/part"] = benchmark::Counter(static_cast<double>(kParts), benchmark::Counter::kIsIterationInvariantRate |
                                                                                  benchmark::Counter::kInvert);
    state.counters["states/part"] =
        static_cast<double>(platform::headless::CountDisplayCalls(platform::headless::DisplayCall::SetRenderState)) / kParts;
    scene.Close();
}

void BM_NaiveDrawer(benchmark::State& state) {
    Scene scene;
    if (!scene.Open()) {
        state.SkipWithError("no headless device");
        return;
    }
    ShaderManager& manager = ShaderManager::Instance();
    RenderStateCache& cache = RenderStateCache::Instance();
    for (auto _ : state) {
        platform::headless::ClearDisplayTrace();
        for (const FlatEntry& entry : scene.entries) {
            // The part carries its data untyped. The cast is valid because Open stored
            // PartGeometry pointers in every part.
            const auto* part = static_cast<const PartGeometry*>(entry.part->data);
            ShaderEffect* effect = manager.GetEffect(entry.owner->effectId, part->material);
            // A part without an effect is skipped, yet it still counts in kParts when the per-part
            // figures are worked out.
            if (!effect) continue;
            effect->Begin();
            effect->BeginPass(0);
            // Whole blocks with nothing remembered, and every parameter again.
            cache.Forget();
            cache.ApplyRenderStates(MaterialStateBlock(part->material->type), false);
            cache.ApplyTextureStageStates(RenderStateCache::kAll, MaterialStateBlock(part->material->type), false);
            manager.SharedEffect()->SetViewParameters(scene.view);
            effect->BeforeDraw(entry.owner, part->material, part);
            effect->Draw(entry.owner, part);
            effect->AfterDraw();
            effect->EndPass();
            effect->End();
        }
    }
    state.counters["ns/part"] = benchmark::Counter(static_cast<double>(kParts), benchmark::Counter::kIsIterationInvariantRate |
                                                                                  benchmark::Counter::kInvert);
    state.counters["states/part"] =
        static_cast<double>(platform::headless::CountDisplayCalls(platform::headless::DisplayCall::SetRenderState)) / kParts;
    scene.Close();
}

BENCHMARK(BM_EffectListDrawer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaiveDrawer)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return benchratio::Main(argc, argv, [](const benchratio::Reporter& r) {
        // The benchmarks are looked up by name, so these strings have to match the registered
        // functions. A ratio of 0.5 means the drawer takes half the naive time.
        r.Ratio("list drawer against the naive drawer", "BM_EffectListDrawer", "BM_NaiveDrawer", benchratio::AtMost(0.5),
                "the drawer still begins an effect and sends the state that changed at every material change; the "
                "naive drawer sends everything for every part");
    });
}
