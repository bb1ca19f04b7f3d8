/*
 * Sets up a small window with a device for each test and reads back single pixels of what the
 * window shows. A test uploads corners through Vertices, and indices through Indices when it needs
 * them, clears, draws with the platform calls, then calls Present before it asks Pixel for a
 * colour, since Pixel reads the window and not the device's back buffer. The uploads bind what
 * they create, so the latest call decides what the next draw reads. Objects stay in the fixture's
 * members until TearDown, which releases them and checks that none is left alive.
 */
#pragma once
// The drawing fixture of the desktop display tests: a 64 x 64 window with a device on the
// desktop backend's OpenGL, vertices of position, colour and texture coordinates, and pixels
// read back from the presented window (Xvfb with Mesa's software OpenGL). Tests run only with
// VELKOR_DESKTOP_TESTS=1.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Debug.h"
#include "platform/Display.h"
#include "platform/Window.h"
#include "platform/desktop/Desktop.h"
#include "platform/desktop/GlFunctions.h"
#include "ColouredVertex.h"
#include "DesktopFixture.h"

namespace gl_draw {

namespace hl = platform::headless;
namespace df = platform::display_format;
using platform::kDisplayOk;

// Side of both the window and the back buffer. Clip x maps to column (x + 1) * 32, so clip 0 is
// the edge between columns 31 and 32.
constexpr int kSize = 64;

// The channels are signed ints, so that Near can subtract them without wrapping round below zero.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};
// GoogleTest finds this by argument-dependent lookup when it prints a failed comparison, so it has
// to stay in the namespace of Rgb.
inline void PrintTo(const Rgb& c, std::ostream* out) { *out << "(" << c.r << ", " << c.g << ", " << c.b << ")"; }
// Each channel is judged by itself: with the default tolerance 127 matches 128, but 126 does not.
// Meant for blended or widened colours, whose rounding may fall either way.
inline bool Near(const Rgb& a, const Rgb& b, int tolerance = 1) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}


// A rectangle in clip coordinates, its corners top left, top right, bottom left, bottom right:
// as a strip, or as the list 0 1 2, 2 1 3, both clockwise on the screen.
inline void Rectangle(Vertex* out, float left, float top, float right, float bottom, std::uint32_t colour) {
    // Depth 0.5 is a middle value that a depth test can overwrite afterwards. Texture row 0 lies
    // at the top edge, so the first texel written appears top left.
    out[0] = {left, top, 0.5f, colour, 0.0f, 0.0f};
    out[1] = {right, top, 0.5f, colour, 1.0f, 0.0f};
    out[2] = {left, bottom, 0.5f, colour, 0.0f, 1.0f};
    out[3] = {right, bottom, 0.5f, colour, 1.0f, 1.0f};
}

inline std::intptr_t QuietProcedure(platform::WindowId, std::uint32_t, std::uintptr_t, std::intptr_t) { return 0; }

class GlDrawTest : public DesktopFixture {
protected:
    // An ASSERT that fails here ends SetUp early, yet TearDown still runs; the members therefore
    // start out null and are tested there before they are released.
    void SetUp() override {
        DesktopFixture::SetUp();
        if (!Started()) return;
        platform::RegisterWindowClass({0, &QuietProcedure, platform::ProcessInstance(), "GlDrawWnd"});
        m_window = platform::CreateWindow({0, "GlDrawWnd", "gl draw test", platform::kStylePopup, 0, 0, kSize, kSize,
                                           platform::kNoWindow, platform::ProcessInstance()});
        platform::ShowWindow(m_window, platform::kShowNormal);
        m_system = platform::CreateDisplaySystem(32);
        ASSERT_NE(m_system, nullptr) << hl::DebugLog();
        platform::PresentParameters parameters{};
        parameters.backBufferWidth = kSize;
        parameters.backBufferHeight = kSize;
        parameters.backBufferFormat = df::kX8R8G8B8;
        parameters.windowed = 1;
        parameters.deviceWindow = m_window;
        parameters.presentationInterval = platform::kPresentIntervalImmediate;
        ASSERT_EQ(platform::CreateDevice(m_system, 0, platform::DeviceType::Hardware, m_window, 0, &parameters,
                                         &m_device),
                  kDisplayOk)
            << hl::DebugLog();
        ASSERT_TRUE(platform::desktop::LoadGlFunctions(&m_gl));
        // Four registers of four floats, a unit matrix: positions pass through unchanged, which is
        // why Rectangle can take clip coordinates.
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        ASSERT_EQ(platform::SetVertexConstants(m_device, 0, identity, 4), kDisplayOk);
        ASSERT_EQ(platform::CreateVertexDeclaration(m_device, kElements, 3, &m_declaration), kDisplayOk);
        ASSERT_EQ(platform::SetVertexDeclaration(m_device, m_declaration), kDisplayOk);
        // Point sampling keeps each texel's colour whole up to its edge; a linear filter would mix
        // neighbours into the values the tests compare.
        for (std::uint32_t state : {platform::kSamplerMagFilter, platform::kSamplerMinFilter})
            platform::SetSamplerState(m_device, 0, state, platform::kFilterPoint);
        platform::SetSamplerState(m_device, 0, platform::kSamplerMipFilter, platform::kFilterPoint);
        // With the depth test off, later draws cover earlier ones whatever their z. A test of
        // depth turns it on itself.
        platform::SetRenderState(m_device, platform::rs::ZEnable, 0);
    }
    void TearDown() override {
        if (m_device) {
            // The bindings are undone first, so that the device refers to none of the objects when
            // they are released, and the device goes after them.
            platform::SetVertexDeclaration(m_device, nullptr);
            platform::SetStreamSource(m_device, 0, nullptr, 0, 0);
            platform::SetIndices(m_device, nullptr);
            platform::SetTexture(m_device, 0, nullptr);
            for (platform::GpuVertexBuffer* buffer : m_vertexBuffers) platform::Release(buffer);
            for (platform::GpuTexture* texture : m_textures) platform::Release(texture);
            if (m_indices) platform::Release(m_indices);
            if (m_declaration) platform::Release(m_declaration);
            platform::Release(m_device);
        }
        if (m_system) {
            platform::Release(m_system);
            // An object a test creates and does not hand to one of the members is still counted
            // here and fails the test.
            EXPECT_EQ(hl::LiveDisplayObjects(), 0);
        }
        platform::desktop::Stop();
    }

    // Creates a new buffer, fills it from its start and binds it to stream 0 in place of the
    // previous one, which lives on until TearDown. The extra is in bytes, not vertices, and is
    // left unwritten at the end. Returns null when creation fails.
    platform::GpuVertexBuffer* Vertices(const std::vector<Vertex>& vertices, std::uint32_t usage = 0,
                                        std::uint32_t extra = 0) {
        platform::GpuVertexBuffer* buffer = nullptr;
        const std::uint32_t length = static_cast<std::uint32_t>(vertices.size() * sizeof(Vertex)) + extra;
        // EXPECT and not ASSERT, because an ASSERT can only stand in a function returning void.
        EXPECT_EQ(platform::CreateVertexBuffer(m_device, length, usage, platform::kPoolManaged, &buffer), kDisplayOk);
        if (!buffer) return nullptr;
        m_vertexBuffers.push_back(buffer);
        if (!vertices.empty()) Write(buffer, 0, vertices, usage & platform::kUsageDynamic ? platform::kLockDiscard : 0);
        platform::SetStreamSource(m_device, 0, buffer, 0, sizeof(Vertex));
        return buffer;
    }
    // firstVertex counts vertices, so 4 starts at byte 4 * sizeof(Vertex). A failed ASSERT leaves
    // only this function; the calling test goes on.
    static void Write(platform::GpuVertexBuffer* buffer, std::uint32_t firstVertex, const std::vector<Vertex>& vertices,
                      std::uint32_t flags) {
        void* data = nullptr;
        const std::uint32_t size = static_cast<std::uint32_t>(vertices.size() * sizeof(Vertex));
        ASSERT_EQ(platform::LockVertexBuffer(buffer, firstVertex * sizeof(Vertex), size, flags, &data), kDisplayOk);
        std::memcpy(data, vertices.data(), size);
        ASSERT_EQ(platform::UnlockVertexBuffer(buffer), kDisplayOk) << hl::DebugLog();
    }
    // To be called once in a test: m_indices holds a single buffer, and TearDown releases just
    // that one.
    void Indices(const std::vector<std::uint16_t>& indices) {
        const std::uint32_t length = static_cast<std::uint32_t>(indices.size() * 2);
        ASSERT_EQ(platform::CreateIndexBuffer(m_device, length, 0, df::kIndex16, platform::kPoolManaged, &m_indices),
                  kDisplayOk);
        void* data = nullptr;
        ASSERT_EQ(platform::LockIndexBuffer(m_indices, 0, 0, 0, &data), kDisplayOk);
        std::memcpy(data, indices.data(), length);
        ASSERT_EQ(platform::UnlockIndexBuffer(m_indices), kDisplayOk);
        ASSERT_EQ(platform::SetIndices(m_device, m_indices), kDisplayOk);
    }
    // Clears the colour alone, given as 0xAARRGGBB. Depth and stencil keep their contents, so
    // tests using them need a clear of their own.
    void ClearTo(std::uint32_t colour) {
        ASSERT_EQ(platform::Clear(m_device, 0, nullptr, platform::kClearTarget, colour, 1.0f, 0), kDisplayOk);
    }
    void Present() { ASSERT_EQ(platform::Present(m_device, nullptr, nullptr, platform::kNoWindow), kDisplayOk); }
    // The presented pixel of the picture's pixel (x from the left, y from the top), wherever
    // the picture lies scaled in the window's client area (the middle of its scaled texel).
    Rgb Pixel(int x, int y) {
        // The half added to x and y aims at the middle of the scaled pixel: in a picture fitted to
        // 128 columns, x = 1 reads column 1.5 * 128 / 64 = 3 of columns 2 and 3.
        int width = 0, height = 0;
        SDL_GL_GetDrawableSize(platform::desktop::SdlWindowOf(m_window), &width, &height);
        const platform::desktop::PresentRect fit = platform::desktop::FitPicture(kSize, kSize, width, height);
        const int wx = fit.x + static_cast<int>((x + 0.5) * fit.width / kSize);
        const int wy = fit.y + static_cast<int>((y + 0.5) * fit.height / kSize);
        unsigned char pixel[4] = {};
        m_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        m_gl.ReadBuffer(GL_BACK);
        // GL counts rows from the bottom, so the row is turned over: in a window 64 high, y = 0
        // reads row 63.
        m_gl.ReadPixels(wx, height - 1 - wy, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        return Rgb{pixel[0], pixel[1], pixel[2]};
    }

    platform::WindowId m_window = platform::kNoWindow;
    platform::DisplaySystem* m_system = nullptr;
    platform::GpuDevice* m_device = nullptr;
    platform::GpuVertexDeclaration* m_declaration = nullptr;
    platform::GpuIndexBuffer* m_indices = nullptr;
    std::vector<platform::GpuVertexBuffer*> m_vertexBuffers;
    // Tests add a texture right after creating it, so that it is released even if a later ASSERT
    // ends the test.
    std::vector<platform::GpuTexture*> m_textures;
    platform::desktop::GlFunctions m_gl;
};

}  // namespace gl_draw
