// The renderer's frames on the desktop backend's OpenGL: the display manager's device on a real
// window, the shader manager's effects made as GLSL programs, and whole frames (a model of a
// loaded render package with its geometry and shadow volume, the shadow and fade quads, the
// screen copy) drawn with no GL error, the model read back where its vertices put it and gone
// once its package unloads. Run only with VELKOR_DESKTOP_TESTS=1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/ChunkFile.h"
#include "core/Factory.h"
#include "kit/ChunkWriter.h"
#include "platform/Debug.h"
#include "platform/Display.h"
#include "platform/Window.h"
#include "platform/desktop/Desktop.h"
#include "platform/desktop/GlFunctions.h"
#include "render/DisplayDevice.h"
#include "render/DisplayManager.h"
#include "render/RenderBuffer.h"
#include "render/RenderPackage.h"
#include "render/RenderView.h"
#include "render/RendererGlobals.h"
#include "render/SceneRenderer.h"
#include "render/ShaderEffect.h"
#include "render/ShaderManager.h"
#include "render/WorldRenderer.h"
#include "render/effects/EffectLibrary.h"
#include "world/WaterDrawing.h"
#include "render/kit/PackageKit.h"
#include "DesktopFixture.h"
#include "kit/DrawTrace.h"

namespace {

namespace hl = platform::headless;

std::intptr_t FrameProcedure(platform::WindowId, std::uint32_t, std::uintptr_t, std::intptr_t) { return 0; }

class GlRendererFrame : public DesktopFixture {
protected:
    void SetUp() override {
        DesktopFixture::SetUp();
        if (!Started()) return;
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
        if (m_package) m_device->DestroyHandler(m_package);
        if (m_view) m_device->ReleaseView(&m_view);
        ShaderManager::Instance().SetShadowsEnabled(1);
        SynchronousUnloading = 0;
        if (m_manager) ServiceTable::Destroy(ServiceId::DisplayManager);
        EXPECT_EQ(hl::LiveDisplayObjects(), 0);
        platform::desktop::Stop();
    }
    ViewRenderer& Renderer() { return m_view->GetViewRenderer(); }
    // The colour (0xRRGGBB) at a pixel of the back buffer the device drew into, before gamma
    // (the frame is presented when the next one starts). Rows count from the bottom in GL.
    std::uint32_t BackBufferPixel(platform::desktop::GlFunctions& gl, int x, int y) {
        GLint backBuffer = 0;
        gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &backBuffer);
        const int height = static_cast<int>(hl::DevicePresentParameters().backBufferHeight);
        unsigned char rgba[4] = {};
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(backBuffer));
        gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
        gl.ReadPixels(x, height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return std::uint32_t{rgba[0]} << 16 | std::uint32_t{rgba[1]} << 8 | rgba[2];
    }
    // A package of real geometry loaded as level data is: its model is the square [-0.5, 0.5] at
    // depth 0.5 in white texels, in list 0 and in the shadow-volume list 5.
    // With a colour, its texture is texels of that colour (0xRRGGBB) instead.
    void LoadSquarePackage(std::uint32_t colour = 0) {
        testkit::MdpcLayout layout = render_kit::RectanglePackage(
            kContainer, render_kit::ModelGeometry::Rectangle(-0.5f, 0.5f, 0.5f, -0.5f, 0.5f), 0xFF);
        if (colour) layout.textureBlock = render_kit::ColouredTextureBlock({colour});
        testkit::ChunkWriter writer;
        writer.Add("MDPC", testkit::WriteMdpc(layout).bytes, 6);
        m_image = writer.BuildImageV3();
        ASSERT_TRUE(m_file.OpenFromMemory(m_image.data(), static_cast<std::uint32_t>(m_image.size()), true));
        m_package = m_device->CreateHandler();
        ASSERT_NE(m_package, nullptr);
        m_package->Load(m_file, 0);
        ASSERT_TRUE(m_package->IsReady());
        ASSERT_NE(WorldRenderer::Instance().FindModel(kModel), nullptr) << hl::DebugLog();
    }
    void SubmitSquare(std::uint32_t flags) {
        InstanceParams instance{};
        instance.Init();
        instance.worldMatrix = Mat44::Identity();
        instance.modelHandle = kModel;
        instance.flags = flags;
        instance.alpha = 1.0f;
        SceneRenderer(*m_view, nullptr).SubmitInstance(instance);
    }

    static constexpr std::int32_t kContainer = 1;
    static constexpr std::uint16_t kModel = kContainer << 10;

    platform::WindowId m_window = platform::kNoWindow;
    DisplayManager* m_manager = nullptr;
    DisplayDevice* m_device = nullptr;
    RenderView* m_view = nullptr;
    std::vector<std::uint8_t> m_image;
    ChunkFile m_file;
    ChunkHandler* m_package = nullptr;
};

// The device made with advanced shaders on, then off (the options before the device, or a game
// before this one in the process): each case sets the state it judges.
class GlRendererFrameTechnique : public GlRendererFrame, public ::testing::WithParamInterface<std::uint8_t> {
protected:
    void SetUp() override {
        m_before = ShaderManager::Instance().AdvancedShaders();
        ShaderManager::Instance().SetAdvancedShaders(GetParam());
        GlRendererFrame::SetUp();
    }
    void TearDown() override {
        GlRendererFrame::TearDown();
        ShaderManager::Instance().SetAdvancedShaders(m_before);
    }
    std::uint8_t m_before = 1;
};

TEST_P(GlRendererFrameTechnique, EveryEffectIsMadeOnGlAndStartsOnItsTechnique) {
    ShaderManager& manager = ShaderManager::Instance();
    ASSERT_EQ(manager.AdvancedShaders(), GetParam()) << "the device keeps the state set before it";
    for (int id = 1; id < 48; ++id) {
        ShaderEffect* effect = manager.GetEffectSlot(id);
        if (id == 15) {
            EXPECT_EQ(effect, nullptr);
            continue;
        }
        ASSERT_NE(effect, nullptr) << id << hl::DebugLog();
        ASSERT_NE(EffectLibrary::Standard().Find(id), nullptr);
        // With advanced shaders, effects with "t_2x" start on it (GL runs every technique);
        // without, on the plain "t_11".
        if (GetParam())
            EXPECT_EQ(platform::GetCurrentTechnique(effect->Effect()), 1u) << id;
        else
            EXPECT_EQ(platform::GetCurrentTechnique(effect->Effect()),
                      platform::GetTechniqueByName(effect->Effect(), "t_11")) << id;
    }
    EXPECT_EQ(hl::DebugLog().find("does not"), std::string::npos) << hl::DebugLog();
}

INSTANTIATE_TEST_SUITE_P(AdvancedOnAndOff, GlRendererFrameTechnique, ::testing::Values(std::uint8_t{1}, std::uint8_t{0}));

TEST_F(GlRendererFrame, AModelItsShadowTheOverlaysAndTheScreenCopyDrawWithoutGlErrors) {
    LoadSquarePackage();
    for (int frame = 0; frame < 3; ++frame) {
        SubmitSquare(0x21);
        Renderer().SetFadeAmount(0.5f);
        m_device->DrawFrame();
    }
    const std::string log = hl::DebugLog();
    EXPECT_EQ(log.find("GL error"), std::string::npos) << log;
    EXPECT_EQ(log.find("cannot run"), std::string::npos) << log;
    EXPECT_EQ(log.find("refused"), std::string::npos) << log;
    EXPECT_EQ(log.find("a draw reads"), std::string::npos) << log;
    // Per frame: the model in passes 2 and 7, its shadow volume twice.
    EXPECT_EQ(hl::CountDisplayCalls(hl::DisplayCall::DrawIndexedPrimitive), 12);
    EXPECT_GT(hl::CountDisplayCalls(hl::DisplayCall::CopyBackBufferToTexture), 0) << "the screen copy ran";
}

TEST_F(GlRendererFrame, AModelsGeometryCoversTheScreenWhereItsVerticesLie) {
    const testkit::DisplayTraceOn traceOn;
    LoadSquarePackage();
    // Identity view and projection: the square's vertices are clip positions, so in the view's
    // 640 x 480 viewport it covers pixels 160-479 across and 120-359 down.
    const Mat44 identity = Mat44::Identity();
    Renderer().SetMatrices(identity, identity, identity, identity);
    m_view->SetAmbientColour(Vec4(1.0f, 1.0f, 1.0f, 1.0f));
    SubmitSquare(0x01);
    m_device->DrawFrame();
    EXPECT_EQ(hl::DebugLog().find("refused"), std::string::npos) << hl::DebugLog();
    EXPECT_EQ(hl::DebugLog().find("GL error"), std::string::npos) << hl::DebugLog();
    ASSERT_EQ(hl::CountDisplayCalls(hl::DisplayCall::DrawIndexedPrimitive), 1);

    platform::desktop::GlFunctions gl;
    ASSERT_TRUE(platform::desktop::LoadGlFunctions(&gl));
    const auto pixel = [this, &gl](int x, int y) { return BackBufferPixel(gl, x, y); };
    // White texels under a white ambient light, times 2 x 166/255, saturate to white; the device
    // clears to black. The distance fog starts beyond the square.
    constexpr std::uint32_t kWhite = 0xFFFFFF, kBackground = 0x000000;
    struct Probe {
        int x, y;
        bool inside;
    };
    for (const Probe& p : {Probe{320, 240, true}, Probe{160, 120, true}, Probe{479, 359, true}, Probe{160, 359, true},
                           Probe{479, 120, true}, Probe{159, 240, false}, Probe{480, 240, false},
                           Probe{320, 119, false}, Probe{320, 360, false}, Probe{5, 5, false}})
        EXPECT_EQ(pixel(p.x, p.y), p.inside ? kWhite : kBackground) << p.x << ", " << p.y;
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Unloaded, the package's model is found no more and the next frame leaves the screen clear.
    SynchronousUnloading = 1;
    m_package->Unload();
    EXPECT_TRUE(m_package->IsReady());
    EXPECT_EQ(WorldRenderer::Instance().FindModel(kModel), nullptr);
    hl::ClearDisplayTrace();
    SubmitSquare(0x01);
    m_device->DrawFrame();
    EXPECT_EQ(hl::CountDisplayCalls(hl::DisplayCall::DrawIndexedPrimitive), 0);
    EXPECT_EQ(pixel(320, 240), kBackground);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Render-buffer items' vertices carry a colour: a bare item and a water surface each draw their
// vertex colour times their texture.
TEST_F(GlRendererFrame, RenderBufferItemsAndWaterDrawTheirVertexColourTimesTheirTexture) {
    // The package's texture, named by the container's texture id, in one colour.
    constexpr std::uint32_t kTexel = 0xC08040;
    LoadSquarePackage(kTexel);
    auto* buffers = CreateService<RenderBufferManager>(ServiceId::RenderBufferManager);
    ASSERT_NE(buffers, nullptr);
    constexpr std::uint32_t kTexture = std::uint32_t{kContainer} << 16;
    // The square [-0.5, 0.5] at depth 0.5 as a strip of four vertices in one colour (a buffer of
    // kind 0, as the water's, draws as a strip).
    const auto square = [](StreamElement* out, const float colour[4]) {
        const float corners[4][2] = {{-0.5f, 0.5f}, {0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}};
        const int order[4] = {0, 2, 1, 3};
        for (int i = 0; i < 4; ++i) {
            const float* c = corners[order[i]];
            out[i] = StreamElement{{c[0], c[1], 0.5f, 0.0f, 0.0f, -1.0f, 0.5f, 0.5f, colour[0], colour[1], colour[2], colour[3]}};
        }
    };
    // Identity matrices put the vertices in clip space; no directional light, and an ambient
    // light that the effect's gain of 332/255 brings to one: the texel times the vertex colour.
    const Mat44 identity = Mat44::Identity();
    const float ambient = 255.0f / 332.0f;
    platform::desktop::GlFunctions gl;
    ASSERT_TRUE(platform::desktop::LoadGlFunctions(&gl));
    const auto expectFrame = [&](const char* what, const float colour[4]) {
        Renderer().SetMatrices(identity, identity, identity, identity);
        m_view->SetAmbientColour(Vec4(ambient, ambient, ambient, 1.0f));
        m_view->SetDirectionalLight(DirectionalLight{Vec4(0.0f, -1.0f, 0.0f, 0.0f), Vec4(0.0f, 0.0f, 0.0f, 0.0f)},
                                    nullptr);
        m_device->DrawFrame();
        EXPECT_EQ(hl::DebugLog().find("refused"), std::string::npos) << hl::DebugLog();
        EXPECT_EQ(hl::DebugLog().find("GL error"), std::string::npos) << hl::DebugLog();
        const std::uint32_t inside = BackBufferPixel(gl, 320, 240);
        for (int channel = 0; channel < 3; ++channel) {
            const float texel = static_cast<float>(kTexel >> (16 - 8 * channel) & 0xFFu);
            EXPECT_NEAR(static_cast<float>(inside >> (16 - 8 * channel) & 0xFFu), texel * colour[channel], 2.0f)
                << what << ", channel " << channel << " of " << std::hex << inside;
        }
        EXPECT_EQ(BackBufferPixel(gl, 100, 240), 0x000000u) << what << ": outside the item";
        EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
    };

    RenderBuffer* buffer = nullptr;
    ASSERT_NE(buffers->Create(&buffer, kTexture, 1, 6, 0), nullptr);
    buffer->SetTexture(kTexture);
    const float orange[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    square(RenderBuffer::GetDescriptor(), orange);
    buffer->SetItem(0, 4);
    buffer->DrawItem(0, identity, m_view);
    expectFrame("a render-buffer item", orange);
    buffers->Release(&buffer);

    // A water surface of the same square, its texture named by its render resource.
    WaterBuffer water;
    ASSERT_TRUE(water.Create(kTexture, 1, 6, nullptr));
    const float blue[4] = {0.25f, 0.5f, 1.0f, 1.0f};
    StreamElement elements[4];
    square(elements, blue);
    static_assert(sizeof(WaterVertex) == sizeof(StreamElement));
    std::memcpy(water.Model(0), elements, sizeof elements);
    water.SetCount(0, 4);
    WaterDrawTarget::Current().DrawModel(m_view, water, 0, identity);
    expectFrame("a water surface", blue);
    water.Release();
    ServiceTable::Destroy(ServiceId::RenderBufferManager);
}


// Two views' sprites in one frame: the view flushed first lays a sprite over the whole screen,
// the one flushed after it a green-tinted sprite in the middle; the second shows over the first
// (its draw reads its own vertices of the shared sprite buffer).
TEST_F(GlRendererFrame, TheSecondViewsSpritesDrawOverTheFirstViews) {
    constexpr std::uint32_t kTexel = 0xC08040;
    LoadSquarePackage(kTexel);
    constexpr std::uint32_t kTexture = std::uint32_t{kContainer} << 16;
    RenderView* first = nullptr;
    m_device->CreateView(&first, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_GT(first->Index(), m_view->Index()) << "views flush from the highest slot down";
    platform::desktop::GlFunctions gl;
    ASSERT_TRUE(platform::desktop::LoadGlFunctions(&gl));
    for (int frame = 0; frame < 2; ++frame) {
        SpriteBatch whole{};
        whole.texture = kTexture;
        whole.count = 1;
        whole.sprites[0] = Sprite{1, 1, 1, 1, 0.0f, 0.0f, 1.0f, 1.0f, 0, 0, 1, 1};
        first->DrawSpriteBatch(whole);
        SpriteBatch middle{};
        middle.texture = kTexture;
        middle.count = 1;
        middle.sprites[0] = Sprite{0, 1, 0, 1, 0.25f, 0.25f, 0.5f, 0.5f, 0, 0, 1, 1};
        m_view->DrawSpriteBatch(middle);
        m_device->DrawFrame();
        EXPECT_EQ(BackBufferPixel(gl, 320, 240), 0x008000u) << "frame " << frame << ": the second view's sprite";
        EXPECT_EQ(BackBufferPixel(gl, 20, 20), kTexel) << "frame " << frame << ": the first view's sprite";
    }
    EXPECT_EQ(hl::DebugLog().find("GL error"), std::string::npos) << hl::DebugLog();
    m_device->ReleaseView(&first);
}

}  // namespace
