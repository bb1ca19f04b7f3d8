#pragma once
// The display: adapters and their modes, capability checks, the one rendering device with its
// reset and loss, presenting, clearing, scenes, viewport, the back-buffer and depth surfaces,
// and the gamma ramp. Objects are opaque and reference counted (AddRef / Release); every call
// that can fail answers a DisplayResult (0 success, negative failure).
//
// The headless backend answers from a scripted description, records every call in order,
// can fail any call and can lose the device.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/WindowId.h"

namespace platform {

// ---- Result codes ---------------------------------------------------------------------------
using DisplayResult = std::int32_t;
inline constexpr DisplayResult kDisplayOk = 0;
inline constexpr DisplayResult kDisplayFail = static_cast<DisplayResult>(0x80004005u);
inline constexpr DisplayResult kDisplayOutOfMemory = static_cast<DisplayResult>(0x8007000Eu);
inline constexpr DisplayResult kDisplayOutOfVideoMemory = static_cast<DisplayResult>(0x8876017Cu);
inline constexpr DisplayResult kDisplayDeviceLost = static_cast<DisplayResult>(0x88760868u);
inline constexpr DisplayResult kDisplayDeviceNotReset = static_cast<DisplayResult>(0x88760869u);
inline constexpr DisplayResult kDisplayNotAvailable = static_cast<DisplayResult>(0x8876086Au);
inline constexpr DisplayResult kDisplayInvalidCall = static_cast<DisplayResult>(0x8876086Cu);
inline constexpr DisplayResult kDisplayDriverInternalError = static_cast<DisplayResult>(0x88760827u);

// The name of a result for debug output ("DeviceLost", ...); unknown codes give "Unknown".
const char* DisplayResultName(DisplayResult result);

// ---- Values ---------------------------------------------------------------------------------
// Pixel formats by their numbers; 20 to 35 are the display formats an adapter can list.
namespace display_format {
inline constexpr std::uint32_t kR8G8B8 = 20;
inline constexpr std::uint32_t kA8R8G8B8 = 21;
inline constexpr std::uint32_t kX8R8G8B8 = 22;
inline constexpr std::uint32_t kR5G6B5 = 23;
inline constexpr std::uint32_t kX1R5G5B5 = 24;
inline constexpr std::uint32_t kA1R5G5B5 = 25;
inline constexpr std::uint32_t kA2R10G10B10 = 35;
inline constexpr std::uint32_t kFirstDisplay = 20;
inline constexpr std::uint32_t kLastDisplay = 35;
inline constexpr std::uint32_t kL8 = 50;
inline constexpr std::uint32_t kD24S8 = 75;
inline constexpr std::uint32_t kIndex16 = 101;
// Compressed texture formats are four-character codes.
inline constexpr std::uint32_t FourCc(char a, char b, char c, char d) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24;
}
inline constexpr std::uint32_t kDxt1 = FourCc('D', 'X', 'T', '1');
inline constexpr std::uint32_t kDxt2 = FourCc('D', 'X', 'T', '2');
inline constexpr std::uint32_t kDxt3 = FourCc('D', 'X', 'T', '3');
inline constexpr std::uint32_t kDxt4 = FourCc('D', 'X', 'T', '4');
inline constexpr std::uint32_t kDxt5 = FourCc('D', 'X', 'T', '5');
}  // namespace display_format

enum class DeviceType : std::uint32_t { Hardware = 1, Reference = 2, Software = 3 };

// Usage bits of a format check.
inline constexpr std::uint32_t kUsageRenderTarget = 0x1;
inline constexpr std::uint32_t kUsageQueryFilter = 0x20000;
// Resource kinds of a format check.
inline constexpr std::uint32_t kResourceSurface = 1;
inline constexpr std::uint32_t kResourceTexture = 3;

// Device creation behaviour.
inline constexpr std::uint32_t kCreateHardwareVertexProcessing = 0x40;

// Present parameter values.
inline constexpr std::uint32_t kSwapEffectDiscard = 1;
inline constexpr std::uint32_t kPresentIntervalDefault = 0;
inline constexpr std::uint32_t kPresentIntervalImmediate = 0x80000000u;

// Clear flags.
inline constexpr std::uint32_t kClearTarget = 1;
inline constexpr std::uint32_t kClearDepth = 2;
inline constexpr std::uint32_t kClearStencil = 4;

// Capability bits (DeviceCaps::caps2).
inline constexpr std::uint32_t kCaps2FullScreenGamma = 0x20000;
inline constexpr std::uint32_t kCaps2CanCalibrateGamma = 0x100000;
// Shader version words: vertex shaders 0xFFFE major.minor, pixel shaders 0xFFFF major.minor.
inline constexpr std::uint32_t VertexShaderVersion(std::uint32_t major, std::uint32_t minor) {
    return 0xFFFE0000u | major << 8 | minor;
}
inline constexpr std::uint32_t PixelShaderVersion(std::uint32_t major, std::uint32_t minor) {
    return 0xFFFF0000u | major << 8 | minor;
}

// Gamma ramp flags.
inline constexpr std::uint32_t kGammaNoCalibration = 0;
inline constexpr std::uint32_t kGammaCalibrate = 1;

// Back-buffer kind.
inline constexpr std::uint32_t kBackBufferMono = 0;

// Render states and sampler states the renderer sets by number.
inline constexpr std::uint32_t kRenderStateCullMode = 22;
inline constexpr std::uint32_t kRenderStateMultisampleAntialias = 161;
inline constexpr std::uint32_t kRenderStateCount = 220;
inline constexpr std::uint32_t kSamplerMagFilter = 5;
inline constexpr std::uint32_t kSamplerMinFilter = 6;
inline constexpr std::uint32_t kSamplerMipFilter = 7;
inline constexpr std::uint32_t kFilterNone = 0;
inline constexpr std::uint32_t kFilterPoint = 1;
inline constexpr std::uint32_t kFilterLinear = 2;

// ---- Records --------------------------------------------------------------------------------
struct DisplayMode {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t refreshRate;
    std::uint32_t format;
    bool operator==(const DisplayMode&) const = default;
};
static_assert(sizeof(DisplayMode) == 16);

struct AdapterIdentifier {
    char driver[512];
    char description[512];
    char deviceName[32];
    std::uint32_t vendorId;
    std::uint32_t deviceId;
};

struct DeviceCaps {
    std::uint32_t caps2;
    std::uint32_t vertexShaderVersion;
    std::uint32_t pixelShaderVersion;
    std::uint32_t maxTextureStages;
};

struct PresentParameters {
    std::uint32_t backBufferWidth;
    std::uint32_t backBufferHeight;
    std::uint32_t backBufferFormat;
    std::uint32_t backBufferCount;
    std::uint32_t multisampleType;
    std::uint32_t multisampleQuality;
    std::uint32_t swapEffect;
    WindowId deviceWindow;
    std::uint32_t windowed;
    std::uint32_t enableAutoDepthStencil;
    std::uint32_t autoDepthStencilFormat;
    std::uint32_t flags;
    std::uint32_t fullScreenRefreshRate;
    std::uint32_t presentationInterval;
};

struct Viewport {
    std::uint32_t x;
    std::uint32_t y;
    std::uint32_t width;
    std::uint32_t height;
    float minZ;
    float maxZ;
};

struct GammaRamp {
    std::uint16_t red[256];
    std::uint16_t green[256];
    std::uint16_t blue[256];
};

struct DisplayRect {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};

// ---- Objects --------------------------------------------------------------------------------
struct DisplaySystem;  // the display system: adapters, checks, device creation
struct GpuDevice;      // the rendering device
struct GpuSurface;     // a surface of the device (back buffer, depth-stencil)

// The display system for the given interface version; null when there is none.
DisplaySystem* CreateDisplaySystem(std::uint32_t version);
void AddRef(DisplaySystem* system);
void Release(DisplaySystem* system);

std::uint32_t GetAdapterCount(DisplaySystem* system);
DisplayResult GetAdapterIdentifier(DisplaySystem* system, std::uint32_t adapter, std::uint32_t flags,
                                   AdapterIdentifier* identifier);
// Number of modes the adapter offers in the given display format.
std::uint32_t GetAdapterModeCount(DisplaySystem* system, std::uint32_t adapter, std::uint32_t format);
DisplayResult EnumAdapterModes(DisplaySystem* system, std::uint32_t adapter, std::uint32_t format,
                               std::uint32_t mode, DisplayMode* out);
// Whether a resource of checkFormat with the given usage works on the adapter in adapterFormat.
DisplayResult CheckDeviceFormat(DisplaySystem* system, std::uint32_t adapter, DeviceType type,
                                std::uint32_t adapterFormat, std::uint32_t usage, std::uint32_t resourceType,
                                std::uint32_t checkFormat);
DisplayResult CheckDeviceMultisampleType(DisplaySystem* system, std::uint32_t adapter, DeviceType type,
                                         std::uint32_t surfaceFormat, bool windowed,
                                         std::uint32_t multisampleType, std::uint32_t* qualityLevels);
// Creates the device; the device may adjust the parameters it was given.
DisplayResult CreateDevice(DisplaySystem* system, std::uint32_t adapter, DeviceType type,
                           WindowId focusWindow, std::uint32_t behaviourFlags, PresentParameters* parameters,
                           GpuDevice** device);

void AddRef(GpuDevice* device);
void Release(GpuDevice* device);
DisplayResult GetDeviceCaps(GpuDevice* device, DeviceCaps* caps);
// kDisplayOk, kDisplayDeviceLost (cannot be reset yet) or kDisplayDeviceNotReset (reset now).
DisplayResult TestCooperativeLevel(GpuDevice* device);
// Fails while the device is lost or while any of its surfaces is still referenced.
DisplayResult Reset(GpuDevice* device, PresentParameters* parameters);
DisplayResult Present(GpuDevice* device, const DisplayRect* source, const DisplayRect* destination,
                      WindowId destinationWindow);
DisplayResult Clear(GpuDevice* device, std::uint32_t rectCount, const DisplayRect* rects, std::uint32_t flags,
                    std::uint32_t colour, float depth, std::uint32_t stencil);
DisplayResult BeginScene(GpuDevice* device);
DisplayResult EndScene(GpuDevice* device);
DisplayResult SetViewport(GpuDevice* device, const Viewport* viewport);
DisplayResult SetRenderState(GpuDevice* device, std::uint32_t state, std::uint32_t value);
DisplayResult SetSamplerState(GpuDevice* device, std::uint32_t sampler, std::uint32_t state,
                              std::uint32_t value);
DisplayResult GetBackBuffer(GpuDevice* device, std::uint32_t swapChain, std::uint32_t index,
                            std::uint32_t kind, GpuSurface** surface);
DisplayResult GetDepthStencilSurface(GpuDevice* device, GpuSurface** surface);
DisplayResult SetGammaRamp(GpuDevice* device, std::uint32_t swapChain, std::uint32_t flags,
                           const GammaRamp* ramp);

void AddRef(GpuSurface* surface);
void Release(GpuSurface* surface);

// ---- Headless backend -----------------------------------------------------------------------
namespace headless {

// Every call of this interface, for the trace and for failure injection.
enum class DisplayCall : std::uint8_t {
    CreateDisplaySystem,
    AddRefSystem,
    ReleaseSystem,
    GetAdapterCount,
    GetAdapterIdentifier,
    GetAdapterModeCount,
    EnumAdapterModes,
    CheckDeviceFormat,
    CheckDeviceMultisampleType,
    CreateDevice,
    AddRefDevice,
    ReleaseDevice,
    GetDeviceCaps,
    TestCooperativeLevel,
    Reset,
    Present,
    Clear,
    BeginScene,
    EndScene,
    SetViewport,
    SetRenderState,
    SetSamplerState,
    GetBackBuffer,
    GetDepthStencilSurface,
    SetGammaRamp,
    AddRefSurface,
    ReleaseSurface,
    Count
};
const char* DisplayCallName(DisplayCall call);

// One traced call: its main arguments in call order (meaning per call, see the backend) and
// what it answered.
struct DisplayCallRecord {
    DisplayCall call;
    std::uint32_t args[6];
    DisplayResult result;
};

struct ScriptedAdapter {
    std::string description;
    std::vector<DisplayMode> modes;  // listed per format in this order
};

// Answer of CheckDeviceFormat for matching queries; 0xFFFFFFFF fields and adapter -1 match
// anything. The first matching rule answers; with none the check succeeds.
struct FormatCheckRule {
    std::int32_t adapter;
    std::uint32_t adapterFormat;
    std::uint32_t usage;
    std::uint32_t resourceType;
    std::uint32_t checkFormat;
    DisplayResult result;
};
inline constexpr std::uint32_t kAnyValue = 0xFFFFFFFFu;

struct DisplayScript {
    std::vector<ScriptedAdapter> adapters;
    std::vector<FormatCheckRule> formatChecks;
    DeviceCaps caps;
    std::uint32_t multisampleTypes;          // bit n: type n supported (type 0 always is)
    std::uint32_t multisampleQualityLevels;  // answered for every supported type
};

// One adapter with 640 x 480, 800 x 600 and 1024 x 768 at 60 Hz in X8R8G8B8 (and 640 x 480
// in R5G6B5), shader model 2.0, full-screen gamma, multisample types 0 and 2 to 4.
DisplayScript StandardDisplayScript();

// Drops every object, the trace, injected failures and loss, then answers from the script.
void ResetDisplay(const DisplayScript& script);

// The most recent calls, oldest first. Past kDisplayTraceLimit records the older half is
// dropped, so a long headless run stays flat; counts are kept for every call.
inline constexpr std::size_t kDisplayTraceLimit = 65536;
const std::vector<DisplayCallRecord>& DisplayTrace();
// Empties the trace and the counts.
void ClearDisplayTrace();
// Number of calls of one kind since the last clear or reset, dropped records included.
int CountDisplayCalls(DisplayCall call);

// The next `times` calls of this kind after skipping `skip` answer `result` (times -1: every
// one). A creating call answering an injected result hands out no object, even on success.
void FailDisplayCall(DisplayCall call, DisplayResult result, int skip = 0, int times = 1);

// TestCooperativeLevel answers kDisplayDeviceLost for the next `lostAnswers` calls (while lost
// Reset and Present fail too), then kDisplayDeviceNotReset until a Reset succeeds.
void LoseDisplayDevice(int lostAnswers);

// Objects (systems, devices, surfaces) still referenced.
int LiveDisplayObjects();
// The present parameters the device last accepted (creation or reset).
const PresentParameters& DevicePresentParameters();
// Current device state values, as last set.
std::uint32_t DeviceRenderState(std::uint32_t state);
std::uint32_t DeviceSamplerState(std::uint32_t sampler, std::uint32_t state);
// The last gamma ramp set, and whether one was set.
bool HasGammaRamp();
const GammaRamp& LastGammaRamp();

}  // namespace headless

}  // namespace platform
