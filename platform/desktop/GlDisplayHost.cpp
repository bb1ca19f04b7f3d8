/*
 * Renders the game's frames into an offscreen target with OpenGL and presents each by drawing it,
 * scaled and through a gamma ramp, into the window. One context serves the probe window and the
 * device's window; EnsureContext makes it on first need, and MakeCurrent picks the window before
 * GL work. Device calls first check that they come from the current device. ApplyWindow sets the
 * window up and has BuildTarget make the target, and BindTarget brings back the state drawing
 * expects. Once the display connection is lost, GL calls go to a table of functions that do
 * nothing.
 */
#include "platform/desktop/GlDisplayHost.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/Debug.h"
#include "platform/desktop/Desktop.h"
#include "platform/desktop/SdlWindowHost.h"

namespace platform::desktop {
namespace {

namespace df = display_format;

// Sampler state numbers, handled in SetSamplerState.
constexpr std::uint32_t kSamplerAddressU = 1;
constexpr std::uint32_t kSamplerAddressV = 2;
constexpr std::uint32_t kSamplerAddressW = 3;

// The display format of an SDL pixel format; 0 for formats outside 20-35.
std::uint32_t DisplayFormatOf(Uint32 format) {
    // A mode whose format gives 0 is left out of the list Describe builds.
    switch (format) {
        case SDL_PIXELFORMAT_RGB24: return df::kR8G8B8;
        case SDL_PIXELFORMAT_ARGB8888: return df::kA8R8G8B8;
        case SDL_PIXELFORMAT_RGB888: return df::kX8R8G8B8;
        case SDL_PIXELFORMAT_RGB565: return df::kR5G6B5;
        case SDL_PIXELFORMAT_RGB555: return df::kX1R5G5B5;
        case SDL_PIXELFORMAT_ARGB1555: return df::kA1R5G5B5;
        case SDL_PIXELFORMAT_ARGB2101010: return df::kA2R10G10B10;
        default: return 0;
    }
}

// The window system resizes a window in its own time: the first frame after a mode change is
// presented into the new client area only once SDL has heard of it (waits at most half a second).
void SettleWindowSize(SDL_Window* window, int width, int height) {
    // Pumping events lets SDL learn the new size. After about 100 tries of 5 ms it gives up
    // without an error, and Present works with whatever size the window has by then.
    for (int waited = 0; waited < 500; waited += 5) {
        SDL_PumpEvents();
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window, &w, &h);
        if (w == width && h == height) return;
        SDL_Delay(5);
    }
}

// Logs SDL's own message and gives one result for all such failures, so callers can return it
// directly. Where the failure does not matter, the result is ignored.
DisplayResult SdlFailure(const char* what) {
    DebugPrintf("desktop display: %s failed: %s\n", what, SDL_GetError());
    return kDisplayNotAvailable;
}

// A triangle over the whole window; the frame passes each channel through its ramp.
constexpr const char* kPresentVertex = R"(#version 330 core
out vec2 uv;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    uv = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";
// The ramp lookup aims at texel centres: a channel of 1.0 becomes 255.5 / 256, the middle of the
// last texel, and 0 becomes 0.5 / 256, the middle of the first. Each channel reads its own column
// of the ramp, and alpha is always 1.
constexpr const char* kPresentFragment = R"(#version 330 core
in vec2 uv;
out vec4 colour;
uniform sampler2D frame;
uniform sampler2D ramp;
float Ramp(float c, int channel) { return texture(ramp, vec2((c * 255.0 + 0.5) / 256.0, 0.5))[channel]; }
void main() {
    vec4 c = texture(frame, uv);
    colour = vec4(Ramp(c.r, 0), Ramp(c.g, 1), Ramp(c.b, 2), 1.0);
}
)";

// GL has one setting for what the device keeps as two, the filter within a level and the filter
// between levels. Without a mip filter the result is a mode that reads the base level only, so a
// texture without further levels still samples.
GLint MinFilter(std::uint32_t min, std::uint32_t mip) {
    bool linear = min >= kFilterLinear;
    if (mip == kFilterNone) return linear ? GL_LINEAR : GL_NEAREST;
    if (mip == kFilterPoint) return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
}

// Any value other than 2, 3 and 4, zero included, repeats.
GLint AddressMode(std::uint32_t value) {
    switch (value) {
        case 2: return GL_MIRRORED_REPEAT;
        case 3: return GL_CLAMP_TO_EDGE;
        case 4: return GL_CLAMP_TO_BORDER;
        default: return GL_REPEAT;
    }
}

// An entry point of the null driver: does nothing; answers zero (GL_NO_ERROR, no object).
template <class F>
struct NullEntry;
template <class R, class... A>
struct NullEntry<R (*)(A...)> {
    static R Call(A...) {
        if constexpr (!std::is_void_v<R>) return R{};
    }
};

}  // namespace

// Swaps the whole function table, so the other methods can go on calling m_gl without checking for
// a lost display.
void GlDisplayHost::UseNullDriver(bool on) {
    // Switching on twice must do nothing: a second pass would save the empty functions as the real
    // ones, and the real ones would be gone.
    if (on == m_nullDriver) return;
    m_nullDriver = on;
    if (!on) {
        m_gl = m_realGl;
        return;
    }
    m_realGl = m_gl;
// Expanded once for each function in the VELKOR_GL_FUNCTIONS list, which gives its type and its
// name.
#define VELKOR_GL_NULL(type, name) m_gl.name = &NullEntry<type>::Call;
    VELKOR_GL_FUNCTIONS(VELKOR_GL_NULL)
#undef VELKOR_GL_NULL
}

// Makes the context on the first call and does nothing once there is one. A failure is remembered,
// so later calls return false at once and do not try again.
bool GlDisplayHost::EnsureContext() {
    if (m_context) return true;
    if (m_contextFailed) return false;
    // SDL reads these attributes when it creates the window and the context, so they must be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The window needs no depth or stencil of its own: the game draws into the offscreen target,
    // which has both.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    // The context outlives every game window: it is made on a hidden window of its own.
    m_probe = SDL_CreateWindow("velkor-gl", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!m_probe) {
        SdlFailure("SDL_CreateWindow (OpenGL)");
        m_contextFailed = true;
        return false;
    }
    m_context = SDL_GL_CreateContext(m_probe);
    if (!m_context) {
        SdlFailure("an OpenGL 3.3 core context");
        SDL_DestroyWindow(m_probe);
        m_probe = nullptr;
        m_contextFailed = true;
        return false;
    }
    // The order matters: the two build steps call GL through the functions loaded first, and
    // creating the context has already made it current.
    if (!LoadGlFunctions(&m_gl) || !BuildPresenter() || !BuildDrawProgram()) {
        Shutdown();
        // Set after Shutdown, not before, because Shutdown resets the whole object and would clear
        // the flag.
        m_contextFailed = true;
        return false;
    }
    return true;
}

bool GlDisplayHost::BuildPresenter() {
    m_program = LinkGlProgram(m_gl, kPresentVertex, kPresentFragment, "present");
    if (!m_program) return false;
    m_gl.UseProgram(m_program);
    // The frame is read from unit 0 and the ramp from unit 1; Present and SetGammaRamp use the
    // same units.
    m_gl.Uniform1i(m_gl.GetUniformLocation(m_program, "frame"), 0);
    m_gl.Uniform1i(m_gl.GetUniformLocation(m_program, "ramp"), 1);
    m_gl.UseProgram(0);
    m_gl.GenVertexArrays(1, &m_vertexArray);
    m_gl.GenSamplers(kSamplers, m_samplers);
    // Each device sampler sits on the unit of its own number. Present lifts the first two for its
    // own draw and puts them back.
    for (int i = 0; i < kSamplers; ++i) m_gl.BindSampler(static_cast<GLuint>(i), m_samplers[i]);
    // An identity ramp until the game sets one.
    GammaRamp identity;
    // 257 spreads 8 bits evenly over 16: 255 becomes 65535 and 128 becomes 32896, which is again
    // 128/255 of full scale.
    for (int i = 0; i < 256; ++i)
        identity.red[i] = identity.green[i] = identity.blue[i] = static_cast<std::uint16_t>(i * 257);
    m_gl.GenTextures(1, &m_rampTexture);
    ForgetBindings();
    m_gl.BindTexture(GL_TEXTURE_2D, m_rampTexture);
    m_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    m_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    m_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    m_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // There is no device yet, so null equals m_device and passes SetGammaRamp's device check.
    return SetGammaRamp(nullptr, identity) == kDisplayOk;
}

// Lists the displays, modes and abilities of the real system. The result is put together in a
// local value, so on failure the caller's script is untouched.
bool GlDisplayHost::Describe(headless::DisplayScript* script) {
    if (!EnsureContext()) return false;
    headless::DisplayScript described{};
    int displays = SDL_GetNumVideoDisplays();
    if (displays < 1) {
        SdlFailure("SDL_GetNumVideoDisplays");
        return false;
    }
    // The identifier names the GL driver: its vendor and version as the driver, the renderer as
    // the adapter, the SDL display as the device.
    const auto glString = [this](GLenum name) {
        // The string can be null, for instance from the null driver; it then counts as empty.
        const char* text = reinterpret_cast<const char*>(m_gl.GetString(name));
        return std::string(text ? text : "");
    };
    const std::string vendor = glString(GL_VENDOR), version = glString(GL_VERSION), renderer = glString(GL_RENDERER);
    for (int d = 0; d < displays; ++d) {
        headless::ScriptedAdapter adapter;
        const char* name = SDL_GetDisplayName(d);
        adapter.description = renderer.empty() ? "OpenGL" : renderer;
        adapter.driver = (vendor.empty() ? std::string("OpenGL") : vendor) + " OpenGL " + version;
        adapter.deviceName = name ? name : "display";
        // SDL lists the largest mode first; the list reads smallest first.
        for (int m = SDL_GetNumDisplayModes(d) - 1; m >= 0; --m) {
            SDL_DisplayMode mode;
            if (SDL_GetDisplayMode(d, m, &mode) != 0) continue;
            std::uint32_t format = DisplayFormatOf(mode.format);
            if (format == 0) continue;
            DisplayMode listed{static_cast<std::uint32_t>(mode.w), static_cast<std::uint32_t>(mode.h),
                               static_cast<std::uint32_t>(mode.refresh_rate), format};
            // Several SDL modes can end up equal once reduced to size, rate and format; each is
            // listed once.
            if (std::find(adapter.modes.begin(), adapter.modes.end(), listed) == adapter.modes.end())
                adapter.modes.push_back(listed);
        }
        // Full screen shows a back buffer of a size the display lacks scaled over it: the
        // smaller 4:3 picture sizes are offered as modes of the largest one's format and rate.
        if (!adapter.modes.empty()) {
            // Taken as a copy, since adding modes below may move the list's storage.
            const DisplayMode largest = *std::max_element(
                adapter.modes.begin(), adapter.modes.end(),
                [](const DisplayMode& a, const DisplayMode& b) { return a.width * a.height < b.width * b.height; });
            for (const auto& size : {std::pair<std::uint32_t, std::uint32_t>{640, 480}, {800, 600}, {1024, 768}}) {
                // Named copies: clang 14 cannot capture structured bindings in the lambda below.
                const std::uint32_t w = size.first, h = size.second;
                const DisplayMode scaled{w, h, largest.refreshRate, largest.format};
                // Size and format decide, whatever the refresh rate, so a size the display offers
                // at another rate is not added again.
                const bool listed = std::any_of(adapter.modes.begin(), adapter.modes.end(), [&](const DisplayMode& m) {
                    return m.width == w && m.height == h && m.format == largest.format;
                });
                // Only sizes that fit within the largest mode are added: a 1280 x 720 display
                // gains 640 x 480 and 800 x 600 as needed but gets no 1024 x 768, which would fit
                // in width but not in height.
                if (!listed && w <= largest.width && h <= largest.height) adapter.modes.push_back(scaled);
            }
            // The added sizes went to the end, so the list is sorted again by width, then height.
            // The sort is stable: modes of equal size keep the order they had.
            std::stable_sort(adapter.modes.begin(), adapter.modes.end(), [](const DisplayMode& a, const DisplayMode& b) {
                return a.width != b.width ? a.width < b.width : a.height < b.height;
            });
        }
        // The display is still listed, with no modes; the log line helps to tell why.
        if (adapter.modes.empty()) {
            SDL_DisplayMode first{};
            SDL_GetDisplayMode(d, 0, &first);
            DebugPrintf("desktop display: display %d (%s) lists no mode in a known format (%d modes, %s)\n", d,
                        adapter.deviceName.c_str(), SDL_GetNumDisplayModes(d), SDL_GetPixelFormatName(first.format));
        }
        described.adapters.push_back(adapter);
    }
    // Render targets in the formats GL 3.3 must render to; DXT filtering through S3TC.
    const std::uint32_t any = headless::kAnyValue;
    for (std::uint32_t format : {df::kA8R8G8B8, df::kX8R8G8B8, df::kA2R10G10B10})
        described.formatChecks.push_back({-1, any, kUsageRenderTarget, any, format, kDisplayOk});
    described.formatChecks.push_back({-1, any, kUsageRenderTarget, any, any, kDisplayNotAvailable});
    if (!HasGlExtension(m_gl, "GL_EXT_texture_compression_s3tc")) {
        for (std::uint32_t format : {df::kDxt1, df::kDxt2, df::kDxt3, df::kDxt4, df::kDxt5})
            described.formatChecks.push_back({-1, any, any, any, format, kDisplayNotAvailable});
    }
    // GLSL 3.30 does what shader model 3 does.
    described.caps.caps2 = kCaps2FullScreenGamma;
    described.caps.vertexShaderVersion = VertexShaderVersion(3, 0);
    described.caps.pixelShaderVersion = PixelShaderVersion(3, 0);
    GLint units = 0;
    m_gl.GetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    // At most eight, the number of stage samplers LinkFile sets up, even when the driver has more
    // units.
    described.caps.maxTextureStages = static_cast<std::uint32_t>(std::min(units, 8));
    GLint maxSamples = 0;
    m_gl.GetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    described.multisampleTypes = 1;
    // Bit n stands for n samples, and bit 0, set above, for none. With a maximum of 4, bits 2, 3
    // and 4 join it and the mask is 29.
    for (int n = 2; n <= std::min(maxSamples, 16); ++n) described.multisampleTypes |= 1u << n;
    described.multisampleQualityLevels = 1;
    *script = described;
    return true;
}

bool GlDisplayHost::ConnectionLost() { return DisplayLost(); }

SDL_Window* GlDisplayHost::DeviceWindow() const { return m_device ? SdlWindowOf(m_window) : nullptr; }

// Needed before GL work, since the context can be current on only one window. It returns false
// without a context, after a lost display, or when SDL refuses.
bool GlDisplayHost::MakeCurrent() {
    if (!m_context) return false;
    // GLX would talk to the dead server: what is still released after the loss is only forgotten.
    if (DisplayLost()) {
        UseNullDriver(true);
        return false;
    }
    // Without a device, or once the device's window is gone, the hidden window takes its place, so
    // GL objects can still be made and deleted.
    SDL_Window* window = m_device ? SdlWindowOf(m_window) : nullptr;
    if (SDL_GL_MakeCurrent(window ? window : m_probe, m_context) == 0) return true;
    SdlFailure("SDL_GL_MakeCurrent");
    return false;
}

// Brings window, swap interval and offscreen target in line with the parameters; CreateDevice and
// Reset share it. It works on m_window, which has to be set first. A failure part way leaves the
// steps already done as they are.
DisplayResult GlDisplayHost::ApplyWindow(const PresentParameters& parameters) {
    SDL_Window* window = SdlWindowOf(m_window);
    if (!window) {
        DebugPrintf("desktop display: window %u has no desktop window\n", static_cast<unsigned>(m_window));
        return kDisplayInvalidCall;
    }
    int width = static_cast<int>(parameters.backBufferWidth);
    int height = static_cast<int>(parameters.backBufferHeight);
    // If either side of the back buffer is zero, both sides come from the window.
    if (width <= 0 || height <= 0) SDL_GetWindowSize(window, &width, &height);
    if (parameters.windowed) {
        // Full screen is left first, so that the new size applies to the ordinary window.
        if (SDL_SetWindowFullscreen(window, 0) != 0) return SdlFailure("SDL_SetWindowFullscreen (windowed)");
        SDL_SetWindowSize(window, width, height);
    } else {
        // The display's own mode of the back buffer's size when it offers one; otherwise the
        // window covers the display as it is and the picture is scaled into it.
        SDL_DisplayMode mode{0, width, height, static_cast<int>(parameters.fullScreenRefreshRate), nullptr};
        SDL_DisplayMode closest{};
        const int display = SDL_GetWindowDisplayIndex(window);
        // SDL returns the closest mode, which may be larger than asked, so only an exact match in
        // size counts as offered.
        const bool offered = display >= 0 && SDL_GetClosestDisplayMode(display, &mode, &closest) &&
                             closest.w == width && closest.h == height;
        if (offered) {
            SDL_SetWindowSize(window, width, height);
            if (SDL_SetWindowDisplayMode(window, &closest) != 0) return SdlFailure("SDL_SetWindowDisplayMode");
            if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) != 0)
                return SdlFailure("SDL_SetWindowFullscreen");
        } else {
            if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
                return SdlFailure("SDL_SetWindowFullscreen (desktop)");
            SDL_DisplayMode desktop{};
            if (display >= 0 && SDL_GetDesktopDisplayMode(display, &desktop) == 0)
                SettleWindowSize(window, desktop.w, desktop.h);
        }
    }
    // Called directly and not through MakeCurrent: during CreateDevice m_device is still null, and
    // MakeCurrent would choose the hidden window. The swap interval set below applies to the
    // context that is current.
    if (SDL_GL_MakeCurrent(window, m_context) != 0) return SdlFailure("SDL_GL_MakeCurrent");
    // Some drivers cannot change the interval: the frame still presents.
    int interval = parameters.presentationInterval == kPresentIntervalImmediate ? 0 : 1;
    if (SDL_GL_SetSwapInterval(interval) != 0) SdlFailure("SDL_GL_SetSwapInterval");
    // Types 0 and 1 both mean no multisampling here and become 0 samples.
    int samples = parameters.multisampleType >= 2 ? static_cast<int>(parameters.multisampleType) : 0;
    if (!BuildTarget(width, height, samples)) return kDisplayOutOfVideoMemory;
    return kDisplayOk;
}

DisplayResult GlDisplayHost::CreateDevice(GpuDevice* device, WindowId focusWindow,
                                          const PresentParameters& parameters) {
    if (!EnsureContext()) return kDisplayNotAvailable;
    // The window, target and states exist once in this object, so a second device would overwrite
    // those of the first.
    if (m_device) {
        DebugOutput("desktop display: a second device is not supported\n");
        return kDisplayNotAvailable;
    }
    m_window = parameters.deviceWindow != kNoWindow ? parameters.deviceWindow : focusWindow;
    DisplayResult result = ApplyWindow(parameters);
    if (result < 0) {
        // Back to having no window, with the context on the hidden one, so the caller can try
        // again with other parameters.
        m_window = kNoWindow;
        MakeCurrent();
        return result;
    }
    // Set only once the window and target are ready; until then calls naming this device are
    // refused.
    m_device = device;
    ResetStates();
    return kDisplayOk;
}

void GlDisplayHost::ReleaseDevice(GpuDevice* device) {
    if (device != m_device) return;
    // The window may be gone already (it is destroyed before the device is released).
    if (SDL_Window* window = DisplayLost() ? nullptr : DeviceWindow()) SDL_SetWindowFullscreen(window, 0);
    // Window and device are cleared before MakeCurrent so that it picks the hidden window. After a
    // lost display MakeCurrent installs the null driver instead, and the two drops below only
    // forget their objects.
    m_window = kNoWindow;
    m_device = nullptr;
    MakeCurrent();
    DropResources();
    DropTarget();
}

DisplayResult GlDisplayHost::Reset(GpuDevice* device, const PresentParameters& parameters) {
    if (device != m_device) return kDisplayInvalidCall;
    return ApplyWindow(parameters);
}

// Makes the texture that holds the frame, the depth buffer and, for multisampling, a separate
// colour buffer that Present resolves into the texture. False means the driver refused the
// combination, and then no target is left.
bool GlDisplayHost::BuildTarget(int width, int height, int samples) {
    // A target of the same size and sample count is kept, so a reset that changes neither does not
    // allocate again.
    if (m_drawFbo && width == m_width && height == m_height && samples == m_samples) {
        BindTarget();
        return true;
    }
    DropTarget();
    // Stored after DropTarget, which sets all three to zero.
    m_width = width;
    m_height = height;
    m_samples = samples;
    m_gl.GenTextures(1, &m_frameTexture);
    ForgetBindings();
    m_gl.ActiveTexture(GL_TEXTURE0);
    m_gl.BindTexture(GL_TEXTURE_2D, m_frameTexture);
    m_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    m_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    m_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    m_gl.GenFramebuffers(1, &m_resolveFbo);
    m_gl.BindFramebuffer(GL_FRAMEBUFFER, m_resolveFbo);
    m_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_frameTexture, 0);
    // Without multisampling both names mean the same framebuffer. Present and DropTarget compare
    // them to see whether there is anything to resolve or a second one to delete.
    m_drawFbo = m_resolveFbo;
    if (samples > 0) {
        m_gl.GenFramebuffers(1, &m_drawFbo);
        m_gl.BindFramebuffer(GL_FRAMEBUFFER, m_drawFbo);
        m_gl.GenRenderbuffers(1, &m_colourBuffer);
        m_gl.BindRenderbuffer(GL_RENDERBUFFER, m_colourBuffer);
        m_gl.RenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, width, height);
        m_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colourBuffer);
    }
    m_gl.GenRenderbuffers(1, &m_depthBuffer);
    m_gl.BindRenderbuffer(GL_RENDERBUFFER, m_depthBuffer);
    // With 0 samples this is the same as ordinary storage, so one call serves both cases. Depth
    // must have as many samples as colour, or the framebuffer is incomplete.
    m_gl.RenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, width, height);
    m_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_depthBuffer);
    GLenum status = m_gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        DebugPrintf("desktop display: offscreen frame %d x %d (%d samples) incomplete: 0x%x\n", width, height, samples,
                    status);
        DropTarget();
        return false;
    }
    // A new target starts with a viewport over all of it and the full depth range.
    m_viewport = {0, 0, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 0.0f, 1.0f};
    BindTarget();
    return true;
}

// Also works on a target that was only half built, since GL ignores the name 0 when deleting. The
// names are zeroed afterwards, so a second call does no harm.
void GlDisplayHost::DropTarget() {
    if (!m_context) return;
    // Deleted separately only when it is a framebuffer of its own; otherwise the next line deletes
    // it.
    if (m_drawFbo != m_resolveFbo) m_gl.DeleteFramebuffers(1, &m_drawFbo);
    m_gl.DeleteFramebuffers(1, &m_resolveFbo);
    m_gl.DeleteRenderbuffers(1, &m_colourBuffer);
    m_gl.DeleteRenderbuffers(1, &m_depthBuffer);
    m_gl.DeleteTextures(1, &m_frameTexture);
    ForgetBindings();
    m_drawFbo = m_resolveFbo = m_colourBuffer = m_depthBuffer = m_frameTexture = 0;
    m_width = m_height = m_samples = 0;
}

// The offscreen frame with the game's viewport: the state every drawing call expects.
void GlDisplayHost::BindTarget() {
    m_gl.BindFramebuffer(GL_FRAMEBUFFER, m_drawFbo);
    // The game's viewport has its origin top left, GL's bottom left.
    GLint y = m_height - static_cast<GLint>(m_viewport.y + m_viewport.height);
    // With a target 480 high, a viewport at y 20 and 100 high starts at 360 from the bottom.
    m_gl.Viewport(static_cast<GLint>(m_viewport.x), y, static_cast<GLsizei>(m_viewport.width),
                  static_cast<GLsizei>(m_viewport.height));
    m_gl.DepthRange(m_viewport.minZ, m_viewport.maxZ);
}

// The largest rectangle with the picture's proportions that fits the area, centred, with y counted
// from the top. If any size is zero or negative, it returns the whole area, with negative sides
// taken as 0.
PresentRect FitPicture(int pictureWidth, int pictureHeight, int areaWidth, int areaHeight) {
    if (pictureWidth <= 0 || pictureHeight <= 0 || areaWidth <= 0 || areaHeight <= 0)
        return {0, 0, areaWidth > 0 ? areaWidth : 0, areaHeight > 0 ? areaHeight : 0};
    // Width-bound when the area is relatively wider than the picture is not: compare cross products.
    const std::int64_t across = std::int64_t{areaWidth} * pictureHeight;
    // The products are 64-bit because two large sizes could overflow an int. For 640 x 480 in 1920
    // x 1080 across is 921600 and down 691200, so the height is filled, the width is 691200 / 480
    // = 1440, and bars of 240 stand left and right.
    const std::int64_t down = std::int64_t{areaHeight} * pictureWidth;
    int width = areaWidth, height = areaHeight;
    if (across > down)
        width = static_cast<int>(down / pictureHeight);
    else
        height = static_cast<int>(across / pictureWidth);
    return {(areaWidth - width) / 2, (areaHeight - height) / 2, width, height};
}

// Shows the finished frame, then puts back the target and the states so the game can draw on
// without setting them again.
DisplayResult GlDisplayHost::Present(GpuDevice* device, WindowId) {
    SDL_Window* window = DeviceWindow();
    if (device != m_device || !m_drawFbo || !window) return kDisplayInvalidCall;
    if (!MakeCurrent()) return kDisplayNotAvailable;
    if (m_drawFbo != m_resolveFbo) {
        // Multisampled colour cannot be sampled as a plain texture, so it is first resolved into
        // the frame's texture. Source and destination are the same size, as a multisample resolve
        // requires.
        m_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_drawFbo);
        m_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_resolveFbo);
        m_gl.BlitFramebuffer(0, 0, m_width, m_height, 0, 0, m_width, m_height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    int drawableWidth = 0, drawableHeight = 0;
    SDL_GL_GetDrawableSize(window, &drawableWidth, &drawableHeight);
    m_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    m_gl.Disable(GL_SCISSOR_TEST);
    // The bars: the whole client area black, then the picture scaled into its fitted part.
    m_gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    m_gl.Viewport(0, 0, drawableWidth, drawableHeight);
    m_gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    m_gl.Clear(GL_COLOR_BUFFER_BIT);
    const PresentRect fitted = FitPicture(m_width, m_height, drawableWidth, drawableHeight);
    // FitPicture counts from the top and GL from the bottom. In an area 1025 high, a picture 720
    // high has y 152 and starts at 153 from the bottom.
    m_gl.Viewport(fitted.x, drawableHeight - fitted.y - fitted.height, fitted.width, fitted.height);
    m_gl.Disable(GL_CULL_FACE);
    m_gl.Disable(GL_DEPTH_TEST);
    m_gl.Disable(GL_BLEND);
    m_gl.Disable(GL_STENCIL_TEST);
    m_gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The raw binds below bypass the cache. Emptying it here is enough, because nothing in between
    // fills it again.
    ForgetBindings();
    m_gl.UseProgram(m_program);
    m_gl.BindVertexArray(m_vertexArray);
    m_gl.ActiveTexture(GL_TEXTURE0);
    m_gl.BindTexture(GL_TEXTURE_2D, m_frameTexture);
    // With no sampler bound, the textures' own filters apply: linear for the frame and nearest for
    // the ramp, whatever the game has set for samplers 0 and 1.
    m_gl.BindSampler(0, 0);
    m_gl.ActiveTexture(GL_TEXTURE1);
    m_gl.BindTexture(GL_TEXTURE_2D, m_rampTexture);
    m_gl.BindSampler(1, 0);
    m_gl.DrawArrays(GL_TRIANGLES, 0, 3);
    m_gl.BindSampler(0, m_samplers[0]);
    m_gl.BindSampler(1, m_samplers[1]);
    m_gl.ActiveTexture(GL_TEXTURE0);
    m_gl.BindVertexArray(0);
    m_gl.UseProgram(0);
    SDL_GL_SwapWindow(window);
    BindTarget();
    // Culling, depth test, blending, stencil test and the colour mask were changed for the copy,
    // so the stored states are sent again.
    ApplyStates();
    return kDisplayOk;
}

DisplayResult GlDisplayHost::Clear(GpuDevice* device, std::uint32_t rectCount, const DisplayRect* rects,
                                   std::uint32_t flags, std::uint32_t colour, float depth, std::uint32_t stencil) {
    if (device != m_device || !m_drawFbo) return kDisplayInvalidCall;
    if (!MakeCurrent()) return kDisplayNotAvailable;
    GLbitfield mask = 0;
    if (flags & kClearTarget) {
        mask |= GL_COLOR_BUFFER_BIT;
        // GL applies the write masks to clears too, so a colour write mask set by the game would
        // hold back part of the clear. Depth and stencil get the same treatment below.
        m_gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        m_gl.ClearColor(static_cast<float>(colour >> 16 & 0xff) / 255.0f, static_cast<float>(colour >> 8 & 0xff) / 255.0f,
                        static_cast<float>(colour & 0xff) / 255.0f, static_cast<float>(colour >> 24) / 255.0f);
    }
    if (flags & kClearDepth) {
        mask |= GL_DEPTH_BUFFER_BIT;
        m_gl.DepthMask(GL_TRUE);
        m_gl.ClearDepth(depth);
    }
    if (flags & kClearStencil) {
        mask |= GL_STENCIL_BUFFER_BIT;
        m_gl.StencilMask(0xff);
        m_gl.ClearStencil(static_cast<GLint>(stencil));
    }
    if (!mask) return kDisplayOk;
    // Clearing stays inside the viewport, and inside each rectangle when there are any.
    const DisplayRect whole{static_cast<std::int32_t>(m_viewport.x), static_cast<std::int32_t>(m_viewport.y),
                            static_cast<std::int32_t>(m_viewport.x + m_viewport.width),
                            static_cast<std::int32_t>(m_viewport.y + m_viewport.height)};
    m_gl.Enable(GL_SCISSOR_TEST);
    // Runs once with the whole viewport when no rectangles are given.
    for (std::uint32_t i = 0; i < (rects && rectCount ? rectCount : 1); ++i) {
        DisplayRect r = rects && rectCount ? rects[i] : whole;
        r.left = std::max(r.left, whole.left);
        r.top = std::max(r.top, whole.top);
        r.right = std::min(r.right, whole.right);
        r.bottom = std::min(r.bottom, whole.bottom);
        // Nothing is left of this rectangle inside the viewport; a negative width or height would
        // be a GL error.
        if (r.right <= r.left || r.bottom <= r.top) continue;
        // Flipped to GL's bottom-left origin: with a target 480 high, a rectangle from 10 to 110
        // starts at 370 and is 100 high.
        m_gl.Scissor(r.left, m_height - r.bottom, r.right - r.left, r.bottom - r.top);
        m_gl.Clear(mask);
    }
    m_gl.Disable(GL_SCISSOR_TEST);
    // The masks clearing needed go back to what the states say.
    ApplyState(rs::ColourWriteEnable);
    ApplyState(rs::ZWriteEnable);
    ApplyState(rs::StencilWriteMask);
    return kDisplayOk;
}

// The viewport is stored before BindTarget, which reads it from there and also flips it for GL.
DisplayResult GlDisplayHost::SetViewport(GpuDevice* device, const Viewport& viewport) {
    if (device != m_device || !m_drawFbo) return kDisplayInvalidCall;
    if (!MakeCurrent()) return kDisplayNotAvailable;
    m_viewport = viewport;
    BindTarget();
    return kDisplayOk;
}

DisplayResult GlDisplayHost::SetRenderState(GpuDevice* device, std::uint32_t state, std::uint32_t value) {
    if (device != m_device) return kDisplayInvalidCall;
    // State numbers outside the table are accepted and ignored, not reported as an error.
    if (state >= kRenderStateCount) return kDisplayOk;
    // GL hears of a state only when it changes.
    if (m_states[state] == value) return kDisplayOk;
    if (!MakeCurrent()) return kDisplayNotAvailable;
    // Stored first because ApplyState is given only the state's number. If the context cannot be
    // made current, the old value stays, so setting the same value later is not mistaken for no
    // change.
    m_states[state] = value;
    ApplyState(state);
    ++m_counts.stateSends;
    return kDisplayOk;
}

DisplayResult GlDisplayHost::SetSamplerState(GpuDevice* device, std::uint32_t sampler, std::uint32_t state,
                                             std::uint32_t value) {
    if (device != m_device) return kDisplayInvalidCall;
    if (sampler >= kSamplers) return kDisplayOk;
    if (!MakeCurrent()) return kDisplayNotAvailable;
    GLuint s = m_samplers[sampler];
    switch (state) {
        case kSamplerMagFilter:
            m_gl.SamplerParameteri(s, GL_TEXTURE_MAG_FILTER, value >= kFilterLinear ? GL_LINEAR : GL_NEAREST);
            break;
        case kSamplerMinFilter:
        case kSamplerMipFilter: {
            // GL's minify setting depends on two device states, but only one arrives per call. The
            // other is read from the device's record.
            std::uint32_t min = state == kSamplerMinFilter ? value : headless::DeviceSamplerState(sampler, kSamplerMinFilter);
            std::uint32_t mip = state == kSamplerMipFilter ? value : headless::DeviceSamplerState(sampler, kSamplerMipFilter);
            m_gl.SamplerParameteri(s, GL_TEXTURE_MIN_FILTER, MinFilter(min, mip));
            break;
        }
        case kSamplerAddressU: m_gl.SamplerParameteri(s, GL_TEXTURE_WRAP_S, AddressMode(value)); break;
        case kSamplerAddressV: m_gl.SamplerParameteri(s, GL_TEXTURE_WRAP_T, AddressMode(value)); break;
        case kSamplerAddressW: m_gl.SamplerParameteri(s, GL_TEXTURE_WRAP_R, AddressMode(value)); break;
        default: break;
    }
    return kDisplayOk;
}

// The ramp is applied when a frame is presented, so a change shows from the next Present on and
// the display's own settings are not touched.
DisplayResult GlDisplayHost::SetGammaRamp(GpuDevice* device, const GammaRamp& ramp) {
    if (device != m_device || !m_rampTexture) return kDisplayInvalidCall;
    if (!MakeCurrent()) return kDisplayNotAvailable;
    std::uint16_t texels[256 * 3];
    for (int i = 0; i < 256; ++i) {
        // Red, green and blue are interleaved per step, so one texel holds all three curves, as
        // the present shader expects.
        texels[i * 3] = ramp.red[i];
        texels[i * 3 + 1] = ramp.green[i];
        texels[i * 3 + 2] = ramp.blue[i];
    }
    ForgetBindings();
    m_gl.ActiveTexture(GL_TEXTURE1);
    m_gl.BindTexture(GL_TEXTURE_2D, m_rampTexture);
    m_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 2);
    m_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGB16, 256, 1, 0, GL_RGB, GL_UNSIGNED_SHORT, texels);
    // Back to GL's default, which other uploads may count on.
    m_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    m_gl.ActiveTexture(GL_TEXTURE0);
    return kDisplayOk;
}

void GlDisplayHost::Shutdown() {
    // Neither the context nor its window can be torn down without the server.
    if (DisplayLost()) {
        *this = GlDisplayHost();
        // The reset above forgets all names and handles without a call to GL or SDL.
        return;
    }
    // If the null driver is on, the deletions below would do nothing; the real functions have to
    // come back first.
    UseNullDriver(false);
    if (m_context) {
        // The device's resources and target go while the context still exists.
        if (m_device) ReleaseDevice(m_device);
        MakeCurrent();
        // The checks matter when EnsureContext gives up early: if loading the functions failed, no
        // object was made and none of these entry points is called.
        if (m_program) m_gl.DeleteProgram(m_program);
        if (m_drawProgram) m_gl.DeleteProgram(m_drawProgram);
        if (m_sharedBlock) m_gl.DeleteBuffers(1, &m_sharedBlock);
        if (m_vertexArray) m_gl.DeleteVertexArrays(1, &m_vertexArray);
        if (m_rampTexture) m_gl.DeleteTextures(1, &m_rampTexture);
        if (m_samplers[0]) m_gl.DeleteSamplers(kSamplers, m_samplers);
        // The context is released from its window before it is deleted, and the hidden window goes
        // last.
        SDL_GL_MakeCurrent(nullptr, nullptr);
        SDL_GL_DeleteContext(m_context);
    }
    if (m_probe) SDL_DestroyWindow(m_probe);
    *this = GlDisplayHost();
}

}  // namespace platform::desktop
