// Drawing 14 close vehicles at night as the game draws them: each vehicle's Render queues its spot
// lights, flares, ground glow and every wheel, part and light instance (in arrays of 16) through
// the game's own port into a RenderView on the headless display device: the scene renderer looks
// each part's model up, picks its level of detail, culls it against the view's volumes and queues
// a record from the frame's pools into the view's draw lists, lit by the manager's lighting
// record; the frame ends as the world renderer ends one (pools and lists started again). Beside
// it, a memcpy of the records of a settled frame (after 60 frames; each frame from then on
// submits the same records, which the run checks field by field through a view that only keeps
// them, leaving out the padding). The draw should stay within 20x of the copy; the ratios
// (separate runs, and alternating batches on the thread's CPU clock) are printed after the runs
// with what still differs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "render/CullVolumes.h"
#include "render/DisplayDevice.h"
#include "render/DrawList.h"
#include "render/RenderView.h"
#include "render/WorldRenderer.h"
#include "render/kit/DrawRecordKit.h"
#include "render/kit/HeadlessDisplay.h"
#include "render/kit/MaterialBuilder.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/VehicleManager.h"
#include "vehicles/VehicleRenderer.h"
#include "vehicles/kit/ContactKit.h"
#include "vehicles/kit/ManagerKit.h"
#include "vehicles/kit/VehicleKit.h"

namespace {

constexpr int kVehicles = 14;
// Frames drawn before the reference records are taken: the lights' lit-frame counts and the
// flares settle in the first frames, after which every frame submits the same records.
constexpr int kSettleFrames = 60;

// The fields of a part record, compared bit for bit; the padding is left out.
struct RecordField {
    const char* name;
    size_t offset, size;
};
constexpr RecordField kFields[] = {
    {"matrix", offsetof(PartInstance, instance) + offsetof(InstanceParams, worldMatrix), sizeof(Mat44)},
    {"scale", offsetof(PartInstance, instance) + offsetof(InstanceParams, scale), sizeof(Vec4)},
    {"texture variant", offsetof(PartInstance, instance) + offsetof(InstanceParams, textureVariant), 4},
    {"model handle", offsetof(PartInstance, instance) + offsetof(InstanceParams, modelHandle), 2},
    {"reserved", offsetof(PartInstance, instance) + offsetof(InstanceParams, reserved), 2},
    {"area mask", offsetof(PartInstance, instance) + offsetof(InstanceParams, areaMask), 4},
    {"flags", offsetof(PartInstance, instance) + offsetof(InstanceParams, flags), 4},
    {"alpha", offsetof(PartInstance, instance) + offsetof(InstanceParams, alpha), 4},
    {"words", offsetof(PartInstance, words), 8},
    {"extra flag", offsetof(PartInstance, extraFlag), 4},
    {"matrix index", offsetof(PartInstance, matrixIndex), 4},
};
// A field added to either record must join the table: only alpha's 12 padding bytes are left out.
constexpr size_t kPadding = sizeof(InstanceParams) - (offsetof(InstanceParams, alpha) + sizeof(float));
static_assert(kPadding == 12 && offsetof(PartInstance, words) == sizeof(InstanceParams) &&
              offsetof(PartInstance, matrixIndex) + sizeof(int32_t) == sizeof(PartInstance));

// A view that only keeps the last frame's instances (every box visible), for the settled frame the
// copy moves and the check that later frames submit the same; Clear starts the next frame.
class FrameView : public VehicleDrawView {
public:
    FrameView() { records.reserve(4096); }
    const Mat44& CameraMatrix() override { return camera; }
    float FieldOfView() override { return 1.0f; }
    bool IsVisible(const Vec4*) override {
        ++boxTests;
        return true;
    }
    void AddSpotLight(const Vec4&, const Vec4&, float) override { ++spots; }
    void SubmitPartInstance(const PartInstance& instance) override { records.push_back(instance); }
    void SubmitPartArray(const PartInstance* first, uint32_t count, const ColourBlock&, bool) override {
        records.insert(records.end(), first, first + count);
    }
    void Clear() {
        records.clear();
        boxTests = spots = 0;
    }
    // Looking along +z from the point (the camera's z row points back at it).
    void LookFrom(const Vec4& at) {
        camera = Mat44::Identity();
        camera.SetRow(0, Vec4(-1, 0, 0, 0));
        camera.SetRow(2, Vec4(0, 0, -1, 0));
        camera.SetRow(3, Vec4(at.x, at.y, at.z, 1));
    }

    Mat44 camera = Mat44::Identity();
    std::vector<PartInstance> records;
    int boxTests = 0, spots = 0;
};

// Light effects that only count what one frame asks for.
class CountingEffects : public VehicleLightEffects {
public:
    CountingEffects() { Install(this); }
    ~CountingEffects() override { Install(nullptr); }
    void AddLightBeam(const Vec4&, const Vec4&, float, float, uint32_t, float) override { ++beams; }
    void AddDirectionalFlare(const Vec4&, float, float, const Vec4&) override { ++directionalFlares; }
    void AddFlare(const Vec4&, float, float, const Vec4&) override { ++flares; }
    void AddCorona(const Vec4&, const Mat44&, float, float, float) override { ++coronas; }
    void Clear() { beams = directionalFlares = flares = coronas = 0; }
    int beams = 0, directionalFlares = 0, flares = 0, coronas = 0;
};

// The kit's world port with its lighting answers, minus the call log: drawing asks for the
// lighting of every vehicle every frame, and a log that grows for the whole run would be timed.
class QuietWorldPort : public KitWorldPort {
public:
    bool LightInstance(const InstanceParams&, VehicleLightValues* out) override {
        if (!interiorLit) return false;
        *out = interior;
        return true;
    }
    void NightLight(const Mat44&, VehicleLightValues* out) override { *out = night; }
};

struct Scene {
    std::unique_ptr<KitModel> model;
    std::unique_ptr<KitBodyWithVectors> body;
    std::vector<std::unique_ptr<KitDynamics>> dynamics;
    std::vector<std::unique_ptr<CoreVehicle>> vehicles;
    QuietWorldPort port;
    VehicleManager manager;
    FrameView view;
    CountingEffects effects;
    std::vector<PartInstance> steady;  // the records of a settled frame
    // The game's side: the headless device, a view on it with its culling volumes, and the
    // parts' models (one material each) where the scene renderer looks them up.
    render_kit::HeadlessDisplay display;
    DisplayDevice* device = nullptr;
    RenderView* renderView = nullptr;
    CullVolumes volumes;
    render_kit::KitModels models;
    MaterialRecord material = render_kit::MakeClassified(8);

    Scene() {
        KitModelBuilder b = KitCar::Builder();
        b.nodes[b.AddNode(8, 50, 0, KitCar::kShell)].record.vectorIndex = 0;
        b.nodes[b.AddNode(8, 51, 0, KitCar::kShell)].record.vectorIndex = 1;
        model = b.Build();
        body = std::make_unique<KitBodyWithVectors>(*model);
        body->SetVector(0, Vec4(-0.7f, 0.5f, 2.0f, 1));
        body->SetVector(1, Vec4(0.7f, 0.5f, 2.0f, 1));
        port.timeOfDay = 3;
        port.interiorLit = true;
        manager.SetWorldPort(&port);
        manager.LevelInit();
        view.LookFrom(Vec4(0, 0, -40, 1));
        for (int i = 0; i < kVehicles; ++i) {
            const Vec4 at(static_cast<float>(i % 7) * 3.0f - 9.0f, 0.0f, static_cast<float>(i / 7) * 6.0f, 1.0f);
            dynamics.push_back(std::make_unique<KitDynamics>(nullptr, at));
            for (int w = 0; w < 4; ++w) {
                dynamics.back()->wheelFlags[w] = 1;
                dynamics.back()->wheelMatrices[w] =
                    Mat44::Translation(at.x + (w % 2 ? 0.8f : -0.8f), -0.5f, at.z + (w < 2 ? 1.5f : -1.5f));
            }
            auto v = std::make_unique<CoreVehicle>();
            v->SetupCommon(dynamics.back().get(), body.get());
            v->AttachServices(&manager, nullptr);
            v->timeOfDay = 3;
            v->sizeRadius = 2.0f;
            for (int e : {v->lightTypeNodes[1], v->lightTypeNodes[3]}) v->lights[e].on = 1;
            manager.AddVehicle(v.get());
            vehicles.push_back(std::move(v));
        }
        for (int i = 0; i < kSettleFrames; ++i) RecordAll();
        steady = view.records;
        device = display.Start();
        if (!device) return;
        device->CreateView(&renderView, nullptr);
        if (!renderView) return;
        for (const PartInstance& record : steady)
            if (!models.FindModelLists(record.instance.modelHandle))
                models.AddModel(record.instance.modelHandle, &material, {0x1F, 0, 0, 0, 0, 0x20}, 1, 1);
        renderView->SetFieldOfView(view.FieldOfView());
        renderView->SetCamera(view.camera);
        renderView->SetupView(&volumes);
        volumes.EnableViewVolume();
    }
    ~Scene() {
        for (auto& v : vehicles) manager.RemoveVehicle(v.get());
        if (renderView) {
            renderView->SetupView(nullptr);
            device->ReleaseView(&renderView);
        }
        display.Stop();
    }
    bool Ready() const { return renderView != nullptr; }
    // A frame into the keeping view.
    void RecordAll() {
        view.Clear();
        effects.Clear();
        for (auto& v : vehicles) v->RenderTo(&view);
    }
    // A frame as the game draws it: the world renderer's frame end, then every vehicle's Render.
    void DrawAll() {
        WorldRenderer::Instance().EndFrame();
        effects.Clear();
        for (auto& v : vehicles) v->Render(renderView);
    }
    // Draw-list entries the last frame queued.
    uint32_t Queued() {
        uint32_t queued = 0;
        for (int list = 0; list < 3; ++list) queued += renderView->GetViewRenderer().List(list)->EntriesRequested();
        return queued;
    }
    // Compares the last frame's records with the settled frame's field by field, counting a
    // length difference as differing records. Only the fields count: the 12 bytes after alpha
    // (InstanceParams is rounded up to its matrix's 16-byte alignment) are never read, and the
    // batch fills its slots in place on the stack, so they hold whatever was there.
    int DifferFromSteady(std::string* fields, int* paddingOnly) const {
        const size_t n = std::min(view.records.size(), steady.size());
        int differ = int(std::max(view.records.size(), steady.size()) - n);
        int perField[std::size(kFields)] = {};
        *paddingOnly = 0;
        for (size_t i = 0; i < n; ++i) {
            const auto* a = reinterpret_cast<const unsigned char*>(&view.records[i]);
            const auto* b = reinterpret_cast<const unsigned char*>(&steady[i]);
            bool any = false;
            for (size_t f = 0; f < std::size(kFields); ++f) {
                const bool d = std::memcmp(a + kFields[f].offset, b + kFields[f].offset, kFields[f].size) != 0;
                perField[f] += d;
                any |= d;
            }
            differ += any;
            *paddingOnly += !any && std::memcmp(a, b, sizeof(PartInstance)) != 0;
        }
        fields->clear();
        for (size_t f = 0; f < std::size(kFields); ++f)
            if (perField[f])
                *fields += std::string(fields->empty() ? "" : ", ") + kFields[f].name + " " +
                           std::to_string(perField[f]);
        if (fields->empty()) *fields = "none";
        return differ;
    }
};

// The last draw run's comparison, printed after the runs.
std::string g_differingFields = "not compared";

void BM_DrawFourteenAtNight(benchmark::State& state) {
    Scene scene;
    if (!scene.Ready()) {
        state.SkipWithError("no headless device or view");
        return;
    }
    for (auto _ : state) scene.DrawAll();
    state.counters["queued"] = scene.Queued();
    scene.RecordAll();
    state.counters["instances"] = static_cast<double>(scene.view.records.size());
    int paddingOnly = 0;
    state.counters["differ"] = scene.DifferFromSteady(&g_differingFields, &paddingOnly);
    state.counters["padding only"] = paddingOnly;
    state.counters["settled"] = static_cast<double>(scene.steady.size());
    state.counters["flares"] = scene.effects.directionalFlares;
}
BENCHMARK(BM_DrawFourteenAtNight)->Unit(benchmark::kMicrosecond);

void BM_CopySameRecords(benchmark::State& state) {
    Scene scene;
    const std::vector<PartInstance>& records = scene.steady;
    std::vector<PartInstance> out(records.size());
    for (auto _ : state) {
        std::memcpy(out.data(), records.data(), records.size() * sizeof(PartInstance));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["instances"] = static_cast<double>(records.size());
}
BENCHMARK(BM_CopySameRecords)->Unit(benchmark::kMicrosecond);

// Both sides in alternating batches of one iteration (steadier on a shared machine).
void BM_DrawThenCopy(benchmark::State& state) {
    Scene scene;
    if (!scene.Ready()) {
        state.SkipWithError("no headless device or view");
        return;
    }
    const std::vector<PartInstance>& records = scene.steady;
    std::vector<PartInstance> out(records.size());
    double drawNs = 0.0, copyNs = 0.0;
    // Batches long enough for the thread's CPU clock: the copy is far shorter than a frame.
    constexpr int kDraws = 100, kCopies = 2000;
    for (auto _ : state) {
        const double t0 = benchratio::ThreadSeconds();
        for (int i = 0; i < kDraws; ++i) scene.DrawAll();
        const double t1 = benchratio::ThreadSeconds();
        for (int i = 0; i < kCopies; ++i) {
            std::memcpy(out.data(), records.data(), records.size() * sizeof(PartInstance));
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
        const double t2 = benchratio::ThreadSeconds();
        drawNs += (t1 - t0) * 1e9 / kDraws;
        copyNs += (t2 - t1) * 1e9 / kCopies;
    }
    state.counters["draw ns"] = drawNs / double(state.iterations());
    state.counters["copy ns"] = copyNs / double(state.iterations());
}
BENCHMARK(BM_DrawThenCopy)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    return benchratio::Main(argc, argv, [](const benchratio::Reporter& r) {
        const char* const differs =
            "the draw also culls (distance cone, view cone, box), picks the level of detail, asks the manager for "
            "lighting, walks the node table with the part filter, builds every node and wheel matrix and packs "
            "colour and deformation, and the scene renderer looks each part's model up, culls it again against the "
            "view's volumes and queues a record from the frame's pools into the draw lists; the copy only moves "
            "bytes";
        r.Ratio("draw of 14 vehicles against a copy of its records", "BM_DrawFourteenAtNight", "BM_CopySameRecords",
                benchratio::AtMost(20.0), differs);
        const double draw = r.Counter("BM_DrawThenCopy", "draw ns"), copy = r.Counter("BM_DrawThenCopy", "copy ns");
        if (draw > 0.0 && copy > 0.0) {
            std::printf("alternating batches: draw %.2f us, copy %.3f us, %.1fx", draw / 1000.0, copy / 1000.0,
                        draw / copy);
            benchratio::Verdict(draw / copy, benchratio::AtMost(20.0), differs);
        }
        if (r.Ran("BM_DrawFourteenAtNight"))
            std::printf("records: %.0f a frame, %.0f draw-list entries queued (the settled frame, which the copy "
                        "moves, %.0f); %.0f of them differ from the settled frame in a field (%s), %.0f only in the "
                        "padding after alpha\n",
                        r.Counter("BM_DrawFourteenAtNight", "instances"), r.Counter("BM_DrawFourteenAtNight", "queued"),
                        r.Counter("BM_DrawFourteenAtNight", "settled"), r.Counter("BM_DrawFourteenAtNight", "differ"),
                        g_differingFields.c_str(), r.Counter("BM_DrawFourteenAtNight", "padding only"));
    });
}
