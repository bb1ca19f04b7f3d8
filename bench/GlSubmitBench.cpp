// The CPU time to submit one frame of 2,000 indexed draws over 40 materials (an effect, a texture
// and render states each) through the display interface: on the desktop backend's OpenGL (an SDL
// window; needs a display, e.g. xvfb-run) beside the headless backend with its effect log off, in
// one run. The same buffers, declaration, materials and draws on both sides. Presenting and the
// GPU's own work (glFinish) run outside the timed region; on Mesa's llvmpipe the driver still
// shades vertices, bins triangles and validates state on the submitting thread, and that is
// counted; a third run times the GL side with the driver's entry points doing nothing, which is
// our own share of that time. Each side reports what still differs: draws sent and refused, and
// render states that reached the backend per frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "desktop/ColouredVertex.h"
#include "platform/Debug.h"
#include "platform/Display.h"
#include "platform/Window.h"
#include "render/effects/EffectLibrary.h"

#if VELKOR_HAVE_DESKTOP
#include "platform/desktop/Desktop.h"
#include "platform/desktop/GlFunctions.h"
#endif

namespace {

namespace hl = platform::headless;
namespace df = platform::display_format;
namespace rs = platform::rs;
using platform::kDisplayOk;

constexpr int kMaterials = 40;
constexpr int kDrawsPerMaterial = 50;
constexpr int kShapes = 50;  // rectangles in the vertex buffer, one per draw of a material
constexpr int kWidth = 640;
constexpr int kHeight = 480;
// The effects the materials take in turn: sprite, plain, fixed function, lit model.
constexpr int kEffectIds[] = {41, 42, 47, 1};
constexpr int kEffects = sizeof kEffectIds / sizeof kEffectIds[0];

using gl_draw::kElements;
using gl_draw::Vertex;

std::intptr_t QuietProcedure(platform::WindowId, std::uint32_t, std::uintptr_t, std::intptr_t) { return 0; }

// The device, its window and the frame's objects, made the same way on either backend.
class Scene {
public:
    bool Make() {
        platform::RegisterWindowClass({0, &QuietProcedure, platform::ProcessInstance(), "GlSubmitWnd"});
        m_window = platform::CreateWindow({0, "GlSubmitWnd", "gl submit", platform::kStylePopup, 0, 0, kWidth, kHeight,
                                           platform::kNoWindow, platform::ProcessInstance()});
        platform::ShowWindow(m_window, platform::kShowNormal);
        m_system = platform::CreateDisplaySystem(32);
        if (!m_system) return false;
        platform::PresentParameters parameters{};
        parameters.backBufferWidth = kWidth;
        parameters.backBufferHeight = kHeight;
        parameters.backBufferFormat = df::kX8R8G8B8;
        parameters.windowed = 1;
        parameters.deviceWindow = m_window;
        parameters.enableAutoDepthStencil = 1;
        parameters.autoDepthStencilFormat = df::kD24S8;
        parameters.presentationInterval = platform::kPresentIntervalImmediate;
        if (platform::CreateDevice(m_system, 0, platform::DeviceType::Hardware, m_window, 0, &parameters, &m_device) !=
            kDisplayOk)
            return false;
        return MakeGeometry() && MakeMaterials();
    }

    void Release() {
        if (m_device) {
            platform::SetVertexDeclaration(m_device, nullptr);
            platform::SetStreamSource(m_device, 0, nullptr, 0, 0);
            platform::SetIndices(m_device, nullptr);
            platform::SetTexture(m_device, 0, nullptr);
        }
        for (platform::GpuEffect* effect : m_effects)
            if (effect) platform::Release(effect);
        if (m_pool) platform::Release(m_pool);
        for (platform::GpuTexture* texture : m_textures)
            if (texture) platform::Release(texture);
        if (m_vertices) platform::Release(m_vertices);
        if (m_indices) platform::Release(m_indices);
        if (m_declaration) platform::Release(m_declaration);
        if (m_device) platform::Release(m_device);
        if (m_system) platform::Release(m_system);
        *this = Scene{};
    }

    // Submits one frame; answers the draws refused.
    int SubmitFrame() {
        int refused = 0;
        platform::BeginScene(m_device);
        platform::Clear(m_device, 0, nullptr, platform::kClearTarget | platform::kClearDepth, 0xFF203040u, 1.0f, 0);
        platform::SetVertexDeclaration(m_device, m_declaration);
        platform::SetStreamSource(m_device, 0, m_vertices, 0, sizeof(Vertex));
        platform::SetIndices(m_device, m_indices);
        for (int m = 0; m < kMaterials; ++m) {
            const Material& material = m_materials[m];
            for (const auto& [state, value] : material.states) platform::SetRenderState(m_device, state, value);
            platform::GpuEffect* effect = m_effects[material.effect];
            platform::SetTexture(m_device, 0, m_textures[m]);
            platform::SetEffectTexture(effect, m_diffuse[material.effect], m_textures[m]);
            std::uint32_t passes = 0;
            platform::BeginEffect(effect, &passes, platform::kEffectDoNotSaveState);
            platform::BeginEffectPass(effect, 0);
            for (int d = 0; d < kDrawsPerMaterial; ++d) {
                float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.001f * d, 0, 0, 1};
                platform::SetEffectMatrix(effect, m_world[material.effect], world);
                platform::SetEffectFloat(effect, m_alpha[material.effect], 0.5f + 0.01f * d);
                platform::CommitChanges(effect);
                if (platform::DrawIndexedPrimitive(m_device, platform::PrimTriangleList, d % kShapes * 4, 0, 4, 0, 2) < 0)
                    ++refused;
            }
            platform::EndEffectPass(effect);
            platform::EndEffect(effect);
        }
        platform::EndScene(m_device);
        return refused;
    }

    void Present() { platform::Present(m_device, nullptr, nullptr, platform::kNoWindow); }

private:
    struct Material {
        int effect;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> states;
    };

    bool MakeGeometry() {
        if (platform::CreateVertexDeclaration(m_device, kElements, 3, &m_declaration) != kDisplayOk) return false;
        // Rectangles across the screen, corners clockwise on it.
        std::vector<Vertex> vertices;
        for (int s = 0; s < kShapes; ++s) {
            const float left = -0.95f + 0.037f * s, top = 0.9f - 0.03f * s;
            const float right = left + 0.4f, bottom = top - 0.5f, z = 0.02f * (s % 40);
            const std::uint32_t colour = 0xFF000000u | static_cast<std::uint32_t>(s * 5000);
            vertices.push_back({left, top, z, colour, 0, 0});
            vertices.push_back({right, top, z, colour, 1, 0});
            vertices.push_back({left, bottom, z, colour, 0, 1});
            vertices.push_back({right, bottom, z, colour, 1, 1});
        }
        const std::uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        const std::uint32_t vertexBytes = static_cast<std::uint32_t>(vertices.size() * sizeof(Vertex));
        void* data = nullptr;
        if (platform::CreateVertexBuffer(m_device, vertexBytes, platform::kUsageWriteOnly, platform::kPoolManaged,
                                         &m_vertices) != kDisplayOk ||
            platform::LockVertexBuffer(m_vertices, 0, vertexBytes, 0, &data) != kDisplayOk)
            return false;
        std::memcpy(data, vertices.data(), vertexBytes);
        platform::UnlockVertexBuffer(m_vertices);
        if (platform::CreateIndexBuffer(m_device, sizeof indices, platform::kUsageWriteOnly, df::kIndex16,
                                        platform::kPoolManaged, &m_indices) != kDisplayOk ||
            platform::LockIndexBuffer(m_indices, 0, 0, 0, &data) != kDisplayOk)
            return false;
        std::memcpy(data, indices, sizeof indices);
        platform::UnlockIndexBuffer(m_indices);
        return true;
    }

    bool MakeMaterials() {
        if (platform::CreateEffectPool(&m_pool) != kDisplayOk) return false;
        for (int e = 0; e < kEffects; ++e) {
            const platform::EffectDesc* desc = EffectLibrary::Standard().Find(kEffectIds[e]);
            if (!desc || platform::CreateEffect(m_device, desc, m_pool, 0, &m_effects[e]) != kDisplayOk) return false;
            platform::EffectHandle technique = 0;
            if (platform::FindNextValidTechnique(m_effects[e], 0, &technique) != kDisplayOk ||
                platform::SetTechnique(m_effects[e], technique) != kDisplayOk)
                return false;
            m_world[e] = platform::GetParameterByName(m_effects[e], "g_ObjectToWorld");
            m_alpha[e] = platform::GetParameterByName(m_effects[e], "g_fAlpha");
            m_diffuse[e] = platform::GetParameterByName(m_effects[e], "g_TextureDiffuse");
        }
        std::vector<std::uint32_t> texels(16 * 16);
        for (int m = 0; m < kMaterials; ++m) {
            if (platform::CreateTexture(m_device, 16, 16, 1, 0, df::kA8R8G8B8, platform::kPoolManaged, &m_textures[m]) !=
                kDisplayOk)
                return false;
            for (std::size_t t = 0; t < texels.size(); ++t)
                texels[t] = 0x80000000u | static_cast<std::uint32_t>(m * 0x0605u + t * 0x010203u);
            if (platform::WriteTextureLevel(m_textures[m], 0, 0, texels.data(), 16 * 16 * 4) != kDisplayOk)
                return false;
            // Blending, alpha test, culling and depth vary between materials as they do in a frame.
            Material& material = m_materials[m];
            material.effect = m % kEffects;
            material.states = {{rs::AlphaBlendEnable, static_cast<std::uint32_t>(m & 1)},
                               {rs::SrcBlend, 5},
                               {rs::DestBlend, (m & 2) ? 2u : 6u},
                               {rs::AlphaTestEnable, static_cast<std::uint32_t>(m % 3 == 0)},
                               {rs::AlphaRef, static_cast<std::uint32_t>(m * 6)},
                               {rs::CullMode, static_cast<std::uint32_t>(1 + m % 3)},
                               {rs::ZEnable, 1},
                               {rs::ZWriteEnable, static_cast<std::uint32_t>(m % 4 != 3)},
                               {rs::ZFunc, (m % 5 == 4) ? 8u : 4u}};
        }
        return true;
    }

    platform::WindowId m_window = platform::kNoWindow;
    platform::DisplaySystem* m_system = nullptr;
    platform::GpuDevice* m_device = nullptr;
    platform::GpuVertexDeclaration* m_declaration = nullptr;
    platform::GpuVertexBuffer* m_vertices = nullptr;
    platform::GpuIndexBuffer* m_indices = nullptr;
    platform::GpuEffectPool* m_pool = nullptr;
    platform::GpuEffect* m_effects[kEffects] = {};
    platform::EffectHandle m_world[kEffects] = {};
    platform::EffectHandle m_alpha[kEffects] = {};
    platform::EffectHandle m_diffuse[kEffects] = {};
    platform::GpuTexture* m_textures[kMaterials] = {};
    Material m_materials[kMaterials];
};

// Sent and refused draws and the render states that reached the backend, per frame.
void ReportFrames(benchmark::State& state, double frames, double refused, double draws, double stateSends) {
    state.counters["draws/frame"] = draws / frames;
    state.counters["refused/frame"] = refused / frames;
    state.counters["states sent/frame"] = stateSends / frames;
}

void BM_HeadlessSubmitFrame(benchmark::State& state) {
#if VELKOR_HAVE_DESKTOP
    platform::desktop::Stop();
#endif
    hl::ResetWindowLayer();
    hl::ResetWindows();
    hl::ResetDisplay(hl::StandardDisplayScript());
    Scene scene;
    if (!scene.Make()) {
        state.SkipWithError("the headless device or its objects could not be made");
        scene.Release();
        return;
    }
    scene.SubmitFrame();
    double frames = 0, refused = 0;
    const int drawsBefore = hl::CountDisplayCalls(hl::DisplayCall::DrawIndexedPrimitive);
    const int statesBefore = hl::CountDisplayCalls(hl::DisplayCall::SetRenderState);
    for (auto _ : state) {
        refused += scene.SubmitFrame();
        frames += 1;
        state.PauseTiming();
        scene.Present();
        state.ResumeTiming();
    }
    // The model takes every draw and every state it is given.
    ReportFrames(state, frames, refused,
                 hl::CountDisplayCalls(hl::DisplayCall::DrawIndexedPrimitive) - drawsBefore - refused,
                 hl::CountDisplayCalls(hl::DisplayCall::SetRenderState) - statesBefore);
    state.SetLabel("headless");
    scene.Release();
}
BENCHMARK(BM_HeadlessSubmitFrame)->Unit(benchmark::kMillisecond);

#if VELKOR_HAVE_DESKTOP
// The desktop backend started and the scene made on its GL display; false (the benchmark
// skipped, everything stopped) when either fails.
bool StartGlScene(benchmark::State& state, Scene* scene) {
    hl::ResetWindowLayer();
    hl::ResetWindows();
    hl::ResetDisplay(hl::StandardDisplayScript());
    hl::ClearDebugLog();
    if (!platform::desktop::Start()) {
        state.SkipWithError("no display for the desktop backend (run under xvfb-run)");
        return false;
    }
    platform::desktop::RecordMessageBoxesOnly(true);
    if (!scene->Make()) {
        state.SkipWithError("the GL device or its objects could not be made");
        scene->Release();
        platform::desktop::Stop();
        return false;
    }
    return true;
}

void StopGlScene(benchmark::State& state, Scene* scene, const char* label) {
    const bool glErrors = hl::DebugLog().find("GL error") != std::string::npos;
    state.SetLabel(glErrors ? std::string(label) + ", with GL errors (see the debug log)" : std::string(label));
    scene->Release();
    platform::desktop::Stop();
}

void BM_GlSubmitFrame(benchmark::State& state) {
    Scene scene;
    platform::desktop::GlFunctions gl;
    if (!StartGlScene(state, &scene)) return;
    if (!platform::desktop::LoadGlFunctions(&gl)) {
        state.SkipWithError("no GL entry points");
        StopGlScene(state, &scene, "OpenGL");
        return;
    }
    // One frame first: programs linked and buffers placed before the timing.
    scene.SubmitFrame();
    scene.Present();
    gl.Finish();
    double frames = 0, refused = 0;
    const platform::desktop::GlDisplayCounts before = platform::desktop::DisplayCounts();
    for (auto _ : state) {
        refused += scene.SubmitFrame();
        frames += 1;
        state.PauseTiming();
        scene.Present();
        gl.Finish();
        state.ResumeTiming();
    }
    const platform::desktop::GlDisplayCounts after = platform::desktop::DisplayCounts();
    ReportFrames(state, frames, refused, static_cast<double>(after.draws - before.draws),
                 static_cast<double>(after.stateSends - before.stateSends));
    StopGlScene(state, &scene, "OpenGL");
}
BENCHMARK(BM_GlSubmitFrame)->Unit(benchmark::kMillisecond);

// The same GL submission with the driver's entry points doing nothing: our own share of the
// CPU time above (state filtering, program and uniform choice, draw checks), without the
// driver's validation and llvmpipe's vertex work, which a GPU driver does elsewhere.
void BM_GlSubmitFrameOwnShare(benchmark::State& state) {
    Scene scene;
    if (!StartGlScene(state, &scene)) return;
    scene.SubmitFrame();
    scene.Present();
    platform::desktop::UseNullGlDriver(true);
    double frames = 0, refused = 0;
    const platform::desktop::GlDisplayCounts before = platform::desktop::DisplayCounts();
    for (auto _ : state) {
        refused += scene.SubmitFrame();
        frames += 1;
    }
    const platform::desktop::GlDisplayCounts after = platform::desktop::DisplayCounts();
    platform::desktop::UseNullGlDriver(false);
    ReportFrames(state, frames, refused, static_cast<double>(after.draws - before.draws),
                 static_cast<double>(after.stateSends - before.stateSends));
    StopGlScene(state, &scene, "OpenGL, our own share (driver entry points do nothing)");
}
BENCHMARK(BM_GlSubmitFrameOwnShare)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) {
    return benchratio::Main(argc, argv, [](const benchratio::Reporter& r) {
        r.Ratio("GL submission against headless", "BM_GlSubmitFrame", "BM_HeadlessSubmitFrame", benchratio::AtMost(10.0),
                "the driver validates state, binds and shades vertices on the submitting thread (llvmpipe), which "
                "the headless backend does not");
        r.Ratio("GL with the driver doing nothing against headless", "BM_GlSubmitFrameOwnShare",
                "BM_HeadlessSubmitFrame", benchratio::AtMost(2.0),
                "our GL backend turns each effect's parameters into uniforms, each declaration into attribute "
                "bindings and each render state into GL state, where the headless backend only stores them");
    });
}
