#pragma once
// The display model's drawing on OpenGL 3.3 core. One context lives from the first description
// to Shutdown: the device draws into an offscreen framebuffer (multisampled when asked) that
// Present copies to the window through the gamma ramp, so a reset only rebuilds the framebuffer
// and brightness works in a window too. The device is never lost.
#include <cstdint>
#include <unordered_map>
#include <vector>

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
    DisplayResult CreateBuffer(const void* buffer, bool index, std::uint32_t length, std::uint32_t usage) override;
    DisplayResult BufferWritten(const void* buffer, bool index, std::uint32_t offset, std::uint32_t size,
                                std::uint32_t flags, const std::uint8_t* bytes, std::uint32_t length) override;
    DisplayResult CreateTexture(const GpuTexture* texture, const TextureDesc& desc) override;
    DisplayResult TextureWritten(const GpuTexture* texture, std::uint32_t face, std::uint32_t level,
                                 const std::uint8_t* bytes, std::uint32_t size) override;
    void ResourceReleased(const void* object) override;
    DisplayResult Draw(GpuDevice* device, const DrawCall& draw) override;
    DisplayResult CopyBackBufferToTexture(GpuDevice* device, const GpuTexture* texture) override;

    // Drops every GL object, the context and its probe window.
    void Shutdown();

private:
    static constexpr int kSamplers = 16;
    // Attribute slots of the vertex formats: one per usage (and index) of a declaration.
    static constexpr int kAttributes = 16;

    struct Buffer {
        GLuint name;
        bool index;
        std::uint32_t length;
        GLenum usage;
    };
    struct Texture {
        GLuint name;
        TextureDesc desc;
    };
    // A declaration's vertex array, with the buffer ranges its attributes point at now.
    struct Format {
        GLuint vertexArray;
        GLuint attributeBuffer[kAttributes];
        std::uint32_t attributeOffset[kAttributes];
        std::uint32_t attributeStride[kAttributes];
        GLuint indexBuffer;
    };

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
    bool BuildDrawProgram();
    // Every GL object mirrored for the model's resources.
    void DropResources();
    // The GL state of one render state as cached; all of them after anything else touched GL.
    void ApplyState(std::uint32_t state);
    void ApplyStates();
    void ResetStates();
    // Whether GL reported no error since the last check; an error goes to the debug output.
    bool GlSucceeded(const char* what);
    Format* FormatOf(const DrawCall& draw);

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
    // Drawing: the mirrored objects, the program that draws the vertex streams and the states.
    std::unordered_map<const void*, Buffer> m_buffers;
    std::unordered_map<const void*, Texture> m_textures;
    std::unordered_map<const void*, Format> m_formats;
    GLuint m_drawProgram = 0;
    GLint m_registersAt = -1, m_texturedAt = -1, m_alphaTestAt = -1, m_alphaRefAt = -1;
    std::uint32_t m_states[kRenderStateCount] = {};
};

}  // namespace platform::desktop
