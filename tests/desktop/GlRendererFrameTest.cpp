// The renderer's frames on the desktop backend's OpenGL: the display manager's device on a real
// window, the shader manager's effects made as GLSL programs, and whole frames (a model with its
// shadow volume, the shadow and fade quads, the screen copy) drawn with no GL error. The kit's
// model has no geometry of its own: its draws are refused before GL, the quads draw. Run only
// with VELKOR_DESKTOP_TESTS=1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Factory.h"
#include "platform/Debug.h"
#include "platform/Display.h"
#include "platform/Window.h"
#include "platform/desktop/Desktop.h"
#include "render/DisplayDevice.h"
#include "render/DisplayManager.h"
#include "render/RenderView.h"
#include "render/RendererGlobals.h"
#include "render/ShaderEffect.h"
#include "render/ShaderManager.h"
#include "render/WorldRenderer.h"
#include "render/effects/EffectLibrary.h"
#include "render/kit/DrawRecordKit.h"
#include "render/kit/MaterialBuilder.h"
#include "MesaDriver.h"

namespace {

namespace hl = platform::headless;

std::intptr_t FrameProcedure(platform::WindowId, std::uint32_t, std::uintptr_t, std::intptr_t) { return 0; }

class GlRendererFrame : public ::testing::Test {
protected:
    void SetUp() override {
        const char* wanted = std::getenv("VELKOR_DESKTOP_TESTS");
        if (!wanted || std::strcmp(wanted, "1") != 0) GTEST_SKIP() << "VELKOR_DESKTOP_TESTS=1 runs them";
        KeepSoftwareDriverLoaded();
        hl::ResetWindowLayer();
        hl::ResetWindows();
        hl::ResetDisplay(hl::StandardDisplayScript());
        hl::ClearDebugLog();
        ASSERT_TRUE(platform::desktop::Start()) << hl::DebugLog();
        platform::desktop::RecordMessageBoxesOnly(true);
        platform::RegisterWindowClass({0, &FrameProcedure, platform::ProcessInstance(), "GlFrameWnd"});
        m_window = platform::CreateWindow({0, "GlFrameWnd", "renderer frame", platform::kStylePopup, 0, 0, 640, 480,
                                           platform::kNoWindow, platform::ProcessInstance()});
        platform::ShowWindow(m_window, platform::kShowNormal);
        platform::SetMainWindow(m_window);
        SynchronousLoading = 0;
        SynchronousUnloading = 0;
        m_manager = CreateService<DisplayManager>(ServiceId::DisplayManager);
        m_manager->Init();
        m_device = m_manager->CreateDevice();
        ASSERT_NE(m_device, nullptr) << hl::DebugLog();
        m_device->CreateView(&m_view, nullptr);
        ASSERT_NE(m_view, nullptr);
    }
    void TearDown() override {
        if (m_view) m_device->ReleaseView(&m_view);
        ShaderManager::Instance().SetShadowsEnabled(1);
        if (m_manager) ServiceTable::Destroy(ServiceId::DisplayManager);
        EXPECT_EQ(hl::LiveDisplayObjects(), 0);
        platform::desktop::Stop();
    }
    ViewRenderer& Renderer() { return m_view->GetViewRenderer(); }

    platform::WindowId m_window = platform::kNoWindow;
    DisplayManager* m_manager = nullptr;
    DisplayDevice* m_device = nullptr;
    RenderView* m_view = nullptr;
    render_kit::KitModels m_models;
    render_kit::RecordStore m_records;
};

TEST_F(GlRendererFrame, EveryEffectIsMadeOnGlAndStartsOnItsFirstTechnique) {
    ShaderManager& manager = ShaderManager::Instance();
    for (int id = 1; id < 48; ++id) {
        ShaderEffect* effect = manager.GetEffectSlot(id);
        if (id == 15) {
            EXPECT_EQ(effect, nullptr);
            continue;
        }
        ASSERT_NE(effect, nullptr) << id << hl::DebugLog();
        // Effects with "t_2x" start on it: GL runs every technique.
        const platform::EffectDesc* desc = EffectLibrary::Standard().Find(id);
        ASSERT_NE(desc, nullptr);
        EXPECT_EQ(platform::GetCurrentTechnique(effect->Effect()), 1u) << id;
    }
    EXPECT_EQ(hl::DebugLog().find("does not"), std::string::npos) << hl::DebugLog();
}

TEST_F(GlRendererFrame, AModelItsShadowTheOverlaysAndTheScreenCopyDrawWithoutGlErrors) {
    MaterialRecord material = render_kit::MakeClassified(8);
    m_models.AddModel(0x0401, &material, {0x01, 0, 0, 0, 0, 0x20});
    // The quads' 20-byte vertices are the sprite declaration's; the pipeline binds no declaration
    // for them, so the frame starts with it bound.
    ASSERT_EQ(WorldRenderer::Instance().BindDeclaration(0), platform::kDisplayOk);
    for (int frame = 0; frame < 3; ++frame) {
        ShaderManager::Instance().RouteModel(
            m_records.Model(kRecordModel, 1, 0x0401, 0x21, static_cast<std::uint32_t>(Renderer().ViewId())),
            Renderer().Lists());
        Renderer().MarkPending();
        Renderer().SetFadeAmount(0.5f);
        m_device->DrawFrame();
    }
    const std::string log = hl::DebugLog();
    EXPECT_EQ(log.find("GL error"), std::string::npos) << log;
    EXPECT_EQ(log.find("cannot run"), std::string::npos) << log;
    EXPECT_EQ(log.find("without a vertex declaration"), std::string::npos) << log;
    EXPECT_GT(hl::CountDisplayCalls(hl::DisplayCall::CopyBackBufferToTexture), 0) << "the screen copy ran";
}

}  // namespace
