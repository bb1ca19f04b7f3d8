#pragma once
// The display model's drawing on OpenGL 3.3 core. One context lives from the first description
// to Shutdown: the device draws into an offscreen framebuffer (multisampled when asked) that
// Present copies to the window through the gamma ramp, so a reset only rebuilds the framebuffer
// and brightness works in a window too. The device is never lost.
#include <cstdint>

#include "platform/Backend.h"
#include "platform/desktop/GlFunctions.h"

struct SDL_Window;
typedef void* SDL_GLContext;

namespace platform::desktop {

class GlDisplayHost final : public DisplayHost {
public:
    bool Describe(headless::DisplayScript* script) override;
    DisplayResult CreateDevice(GpuDevice* device, WindowId focusWindow, const PresentParameters& parameters) override;
    void ReleaseDevice(GpuDevice* device) override;
    DisplayResult Reset(GpuDevice* device, const PresentParameters& parameters) override;
    DisplayResult Present(GpuDevice* device, WindowId destinationWindow) override;
    DisplayResult Clear(GpuDevice* device, std::uint32_t rectCount, const DisplayRect* rects, std::uint32_t flags,
                        std::uint32_t colour, float depth, std::uint32_t stencil) override;
    DisplayResult SetViewport(GpuDevice* device, const Viewport& viewport) override;
    DisplayResult SetRenderState(GpuDevice* device, std::uint32_t state, std::uint32_t value) override;
    DisplayResult SetSamplerState(GpuDevice* device, std::uint32_t sampler, std::uint32_t state,
                                  std::uint32_t value) override;
    DisplayResult SetGammaRamp(GpuDevice* device, const GammaRamp& ramp) override;

    // Drops every GL object, the context and its probe window.
    void Shutdown();

private:
    static constexpr int kSamplers = 16;

    bool EnsureContext();
    // The device's window; null without a device or once the window is gone.
    SDL_Window* DeviceWindow() const;
    // The context current on the device's window, or on its own window when there is none.
    bool MakeCurrent();
    DisplayResult ApplyWindow(const PresentParameters& parameters);
    bool BuildTarget(int width, int height, int samples);
    void DropTarget();
    bool BuildPresenter();
    void BindTarget();

    GlFunctions m_gl;
    SDL_Window* m_probe = nullptr;
    SDL_GLContext m_context = nullptr;
    bool m_contextFailed = false;
    GpuDevice* m_device = nullptr;
    WindowId m_window = kNoWindow;
    // Offscreen target: drawn into through m_drawFbo; m_frameTexture holds the resolved frame.
    int m_width = 0, m_height = 0, m_samples = 0;
    GLuint m_drawFbo = 0, m_resolveFbo = 0;
    GLuint m_colourBuffer = 0, m_depthBuffer = 0, m_frameTexture = 0;
    // Presenting.
    GLuint m_program = 0, m_vertexArray = 0, m_rampTexture = 0;
    GLuint m_samplers[kSamplers] = {};
    Viewport m_viewport{};
    bool m_cull = false;
};

}  // namespace platform::desktop
