#pragma once
// The display model's drawing on OpenGL 3.3 core. One context lives from the first description
// to Shutdown: the device draws into an offscreen framebuffer (multisampled when asked) that
// Present copies to the window through the gamma ramp, so a reset only rebuilds the framebuffer
// and brightness works in a window too. The device is never lost; once the display's connection
// is (the X server gone), the model stops calling it but for releases (platform/Backend.h).
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Backend.h"
#include "platform/desktop/Desktop.h"
#include "platform/desktop/GlFunctions.h"

struct SDL_Window;
typedef void* SDL_GLContext;

namespace platform::desktop {

class GlDisplayHost final : public DisplayHost {
public:
    bool ConnectionLost() override;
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
    DisplayResult SetTextureStageState(GpuDevice* device, std::uint32_t stage, std::uint32_t state,
                                       std::uint32_t value) override;
    DisplayResult CreateDepthStencilSurface(const GpuSurface* surface, const SurfaceDesc& desc) override;
    DisplayResult SurfaceCopied(const SurfaceRef& to, const SurfaceRef& from) override;
    DisplayResult SurfaceFilled(const SurfaceRef& surface, std::uint32_t colour) override;
    DisplayResult IssueQuery(const GpuQuery* query) override;
    DisplayResult QueryReached(const GpuQuery* query) override;
    DisplayResult CreateEffect(const GpuEffect* effect, const EffectDesc& desc) override;
    bool TechniqueValid(const GpuEffect* effect, std::uint32_t technique) override;
    void EffectReleased(const GpuEffect* effect) override;

    // Whether depth reaches GL in 0..1 through glClipControl (else every vertex program remaps it).
    bool ClipControlled() const { return m_clipControlled; }

    const GlDisplayCounts& Counts() const { return m_counts; }
    // Swaps GL's entry points for ones that do nothing and report no error (on), or back (off).
    void UseNullDriver(bool on);

    // Drops every GL object, the context and its probe window.
    void Shutdown();

private:
    DisplayResult SubmitDraw(GpuDevice* device, const DrawCall& draw);
    void ForgetBindings();
    void UseProgram(GLuint program);
    void BindVertexArray(GLuint vertexArray);
    void BindUnitTexture(GLuint unit, bool cube, GLuint name);
    void BindUnitSampler(GLuint unit, GLuint sampler);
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
    // The device's conventions and fixed-function inputs as uniforms of one program.
    struct DeviceUniforms {
        GLint registers = -1, fixup = -1, alphaFunc = -1, alphaRef = -1, fogEnable = -1, fogColour = -1,
              fogTable = -1, fogRange = -1, stageOps = -1, stageArgs = -1, textureFactor = -1;
    };
    // One technique's program: per effect parameter its uniform location and texture unit.
    struct EffectProgram {
        GLuint program = 0;  // 0: the technique cannot run (or has no passes)
        bool fixed = false;  // draws through the fixed-function program
        DeviceUniforms device;
        std::vector<GLint> locations;
        std::vector<int> units;
    };
    struct EffectMirror {
        std::vector<EffectProgram> techniques;
        std::vector<bool> valid;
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
    // The embedded GLSL file with its includes resolved, preceded by the version and `defines`;
    // empty when the file (or an include) is missing.
    std::string ProgramSource(const char* file, const std::string& defines) const;
    // Links the vertex and fragment stages of one GLSL file; 0 when either fails.
    GLuint LinkFile(const char* file, const std::string& defines, const char* what);
    void FindDeviceUniforms(GLuint program, DeviceUniforms* uniforms);
    void SetDeviceUniforms(const DeviceUniforms& uniforms, const DrawCall& draw);
    // Binds the stage textures the fixed-function stages read.
    void BindStageTextures(const DrawCall& draw);
    // Uploads the committed effect values into the program's uniforms and the shared block.
    void ApplyEffectValues(const EffectProgram& program, const DrawCall& draw);
    // A framebuffer for one surface (colour texture level or depth-stencil renderbuffer).
    GLuint SurfaceFramebuffer(const SurfaceRef& surface, GLbitfield* buffers);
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
    GlFunctions m_realGl;  // while the null driver is in use
    bool m_nullDriver = false;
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
    DeviceUniforms m_drawUniforms;
    std::uint32_t m_states[kRenderStateCount] = {};
    GlDisplayCounts m_counts{};
    std::uint32_t m_stageStates[kTextureStages][kTextureStageStateCount] = {};
    bool m_clipControlled = false;
    // Depth-stencil surfaces, event queries (fences) and effects.
    std::unordered_map<const void*, GLuint> m_depthSurfaces;
    std::unordered_map<const void*, GLsync> m_fences;
    std::unordered_map<const void*, EffectMirror> m_effects;
    GLuint m_sharedBlock = 0;
    // The shared values last uploaded into m_sharedBlock (valid while m_sharedKnown).
    std::vector<float> m_sharedUploaded;
    bool m_sharedKnown = false;
    // What consecutive draws left bound, so the next draw sends only what differs; forgotten
    // whenever anything else binds a program, vertex array, texture or sampler, or deletes one.
    static constexpr GLuint kUnknown = 0xFFFFFFFFu;
    GLuint m_boundProgram = kUnknown, m_boundVertexArray = kUnknown, m_activeUnit = kUnknown;
    GLuint m_unitTextures[kSamplers][2] = {};  // 2D, cube
    GLuint m_unitSamplers[kSamplers] = {};
};

}  // namespace platform::desktop
