// Headless display: answers from a scripted description of adapters, modes and capabilities,
// traces every call with its main arguments, and lets tests fail calls and lose the device.
//
// Traced arguments per call:
//   CreateDisplaySystem: version
//   GetAdapterIdentifier: adapter, flags          GetAdapterModeCount: adapter, format
//   EnumAdapterModes: adapter, format, mode
//   CheckDeviceFormat: adapter, type, adapter format, usage, resource type, check format
//   CheckDeviceMultisampleType: adapter, type, surface format, windowed, multisample type
//   CreateDevice: adapter, type, focus window, behaviour, back-buffer width, height
//   Reset: back-buffer width, height, windowed, multisample type, presentation interval
//   Present: destination window          Clear: rect count, flags, colour, depth bits, stencil
//   SetViewport: x, y, width, height     SetRenderState: state, value
//   SetSamplerState: sampler, state, value   SetTextureStageState: stage, state, value
//   GetBackBuffer: swap chain, index, kind
//   SetGammaRamp: swap chain, flags, red[0], red[255]
#include "platform/Display.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <memory>

#include "platform/Backend.h"
#include "platform/Debug.h"
#include "platform/headless/EffectDraws.h"

struct platform::DisplaySystem {
    int refs;
};
struct platform::GpuDevice {
    int refs;
};
struct platform::GpuSurface {
    int refs;
    platform::GpuDevice* device;
    // Set for surfaces of textures and created depth-stencil surfaces; the device's own
    // surfaces describe themselves from the present parameters.
    platform::GpuTexture* texture = nullptr;
    std::uint32_t face = 0;
    std::uint32_t level = 0;
    bool created = false;
    bool deviceDepth = false;  // the device's own depth-stencil surface
    platform::SurfaceDesc desc{};
    std::vector<std::uint8_t> bytes;  // a created depth-stencil surface's own texels
};

namespace platform {
namespace {
using headless::DisplayCall;

constexpr int kSamplers = 16;
constexpr int kSamplerStates = 14;
constexpr std::uint32_t kStages = 8;

enum class Loss : std::uint8_t { None, Lost, NotReset };

struct Injection {
    DisplayCall call;
    DisplayResult result;
    int skip;
    int times;
};

struct DisplayState {
    headless::DisplayScript script = headless::StandardDisplayScript();
    std::vector<std::unique_ptr<DisplaySystem>> systems;
    std::vector<std::unique_ptr<GpuDevice>> devices;
    std::vector<std::unique_ptr<GpuSurface>> surfaces;
    std::vector<headless::DisplayCallRecord> trace;
    std::uint64_t callCounts[static_cast<std::size_t>(DisplayCall::Count)]{};  // since the last clear
    std::vector<Injection> injections;
    Loss loss = Loss::None;
    int lostAnswers = 0;
    PresentParameters parameters{};
    std::uint32_t renderStates[kRenderStateCount]{};
    std::uint32_t samplerStates[kSamplers][kSamplerStates]{};
    std::uint32_t stageStates[kStages][kTextureStageStateCount]{};
    bool hasRamp = false;
    GammaRamp ramp{};
};

DisplayState& HeadlessDisplayState() {
    static DisplayState state;
    return state;
}

DisplayHost* g_host = nullptr;
// Tests that read the trace switch it on: it costs several times a frame's own work.
bool g_callRecording = false;

DisplayResult Record(DisplayCall call, DisplayResult result, std::initializer_list<std::uint32_t> args) {
    DisplayState& state = HeadlessDisplayState();
    ++state.callCounts[static_cast<std::size_t>(call)];
    if (!g_callRecording) return result;
    headless::DisplayCallRecord record{call, {}, result};
    int i = 0;
    for (std::uint32_t arg : args) {
        if (i < 6) record.args[i++] = arg;
    }
    // A long run keeps only the recent calls: dropping the older half at the limit keeps the
    // memory flat at an amortised cost of one move per call.
    if (state.trace.size() >= headless::kDisplayTraceLimit)
        state.trace.erase(state.trace.begin(), state.trace.begin() + headless::kDisplayTraceLimit / 2);
    state.trace.push_back(record);
    return result;
}

// True when an injected answer replaces this call's own.
bool Injected(DisplayCall call, DisplayResult* result) {
    std::vector<Injection>& injections = HeadlessDisplayState().injections;
    for (std::size_t i = 0; i < injections.size(); ++i) {
        Injection& injection = injections[i];
        if (injection.call != call) continue;
        if (injection.skip > 0) {
            --injection.skip;
            return false;
        }
        *result = injection.result;
        if (injection.times > 0 && --injection.times == 0) injections.erase(injections.begin() + i);
        return true;
    }
    return false;
}

bool Alive(const DisplaySystem* system) { return system && system->refs > 0; }
bool Alive(const GpuDevice* device) { return device && device->refs > 0; }
bool Alive(const GpuSurface* surface) { return surface && surface->refs > 0; }

DisplayResult Misuse(DisplayCall call) {
    DebugPrintf("headless display: %s on a missing or released object\n", headless::DisplayCallName(call));
    return kDisplayInvalidCall;
}

const headless::ScriptedAdapter* Adapter(std::uint32_t adapter) {
    const std::vector<headless::ScriptedAdapter>& adapters = HeadlessDisplayState().script.adapters;
    return adapter < adapters.size() ? &adapters[adapter] : nullptr;
}

bool Matches(std::uint32_t rule, std::uint32_t value) { return rule == headless::kAnyValue || rule == value; }

std::uint32_t FloatBits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A simple-call helper: misuse check, injection, the host's drawing, trace.
template <class Draw>
DisplayResult DeviceCall(DisplayCall call, GpuDevice* device, std::initializer_list<std::uint32_t> args, Draw draw) {
    DisplayResult result = kDisplayOk;
    if (!Alive(device)) {
        result = Misuse(call);
    } else if (DisplayHost* host = headless::DrawingHost(); !Injected(call, &result) && host) {
        result = draw(*host);
    }
    return Record(call, result, args);
}

DisplayResult DeviceCall(DisplayCall call, GpuDevice* device, std::initializer_list<std::uint32_t> args) {
    return DeviceCall(call, device, args, [](DisplayHost&) { return kDisplayOk; });
}

GpuSurface* NewSurface(GpuDevice* device) {
    auto surface = std::make_unique<GpuSurface>();
    surface->refs = 1;
    surface->device = device;
    HeadlessDisplayState().surfaces.push_back(std::move(surface));
    return HeadlessDisplayState().surfaces.back().get();
}
// Resource objects (below): whether a surface keeps its contents through a reset, and the
// default-pool objects of a device still referenced.
bool SurfaceSurvivesReset(const GpuSurface& surface);
int DefaultPoolObjectsOf(const GpuDevice* device);
void ResetResources();
int LiveResources();
}  // namespace

void AttachDisplayHost(DisplayHost* host) { g_host = host; }

DisplayHost* AttachedDisplayHost() { return g_host; }

DisplayHost* headless::DrawingHost() { return g_host && !g_host->ConnectionLost() ? g_host : nullptr; }

const char* DisplayResultName(DisplayResult result) {
    switch (result) {
        case kDisplayOk: return "Ok";
        case kDisplayFail: return "Fail";
        case kDisplayOutOfMemory: return "OutOfMemory";
        case kDisplayOutOfVideoMemory: return "OutOfVideoMemory";
        case kDisplayDeviceLost: return "DeviceLost";
        case kDisplayDeviceNotReset: return "DeviceNotReset";
        case kDisplayNotAvailable: return "NotAvailable";
        case kDisplayInvalidCall: return "InvalidCall";
        case kDisplayDriverInternalError: return "DriverInternalError";
        default: return "Unknown";
    }
}

DisplaySystem* CreateDisplaySystem(std::uint32_t version) {
    DisplayResult result = kDisplayOk;
    if (Injected(DisplayCall::CreateDisplaySystem, &result)) {
        Record(DisplayCall::CreateDisplaySystem, result, {version});
        return nullptr;
    }
    if (DisplayHost* host = headless::DrawingHost(); host && !host->Describe(&HeadlessDisplayState().script)) {
        Record(DisplayCall::CreateDisplaySystem, kDisplayNotAvailable, {version});
        return nullptr;
    }
    HeadlessDisplayState().systems.push_back(std::make_unique<DisplaySystem>(DisplaySystem{1}));
    Record(DisplayCall::CreateDisplaySystem, kDisplayOk, {version});
    return HeadlessDisplayState().systems.back().get();
}

void AddRef(DisplaySystem* system) {
    if (Alive(system)) ++system->refs;
    Record(DisplayCall::AddRefSystem, Alive(system) ? kDisplayOk : Misuse(DisplayCall::AddRefSystem), {});
}

void Release(DisplaySystem* system) {
    if (!Alive(system)) {
        Record(DisplayCall::ReleaseSystem, Misuse(DisplayCall::ReleaseSystem), {});
        return;
    }
    --system->refs;
    Record(DisplayCall::ReleaseSystem, kDisplayOk, {static_cast<std::uint32_t>(system->refs)});
}

std::uint32_t GetAdapterCount(DisplaySystem* system) {
    if (!Alive(system)) {
        Record(DisplayCall::GetAdapterCount, Misuse(DisplayCall::GetAdapterCount), {});
        return 0;
    }
    DisplayResult result = kDisplayOk;
    std::uint32_t count = static_cast<std::uint32_t>(HeadlessDisplayState().script.adapters.size());
    if (Injected(DisplayCall::GetAdapterCount, &result)) count = 0;
    Record(DisplayCall::GetAdapterCount, result, {count});
    return count;
}

DisplayResult GetAdapterIdentifier(DisplaySystem* system, std::uint32_t adapter, std::uint32_t flags,
                                   AdapterIdentifier* identifier) {
    const DisplayCall call = DisplayCall::GetAdapterIdentifier;
    if (!Alive(system) || !identifier) return Record(call, Misuse(call), {adapter, flags});
    DisplayResult result = kDisplayOk;
    if (Injected(call, &result)) return Record(call, result, {adapter, flags});
    const headless::ScriptedAdapter* scripted = Adapter(adapter);
    if (!scripted) return Record(call, kDisplayInvalidCall, {adapter, flags});
    std::memset(identifier, 0, sizeof *identifier);
    std::strncpy(identifier->driver, scripted->driver.c_str(), sizeof identifier->driver - 1);
    std::strncpy(identifier->description, scripted->description.c_str(), sizeof identifier->description - 1);
    std::strncpy(identifier->deviceName, scripted->deviceName.c_str(), sizeof identifier->deviceName - 1);
    return Record(call, kDisplayOk, {adapter, flags});
}

std::uint32_t GetAdapterModeCount(DisplaySystem* system, std::uint32_t adapter, std::uint32_t format) {
    const DisplayCall call = DisplayCall::GetAdapterModeCount;
    if (!Alive(system)) {
        Record(call, Misuse(call), {adapter, format});
        return 0;
    }
    DisplayResult result = kDisplayOk;
    std::uint32_t count = 0;
    if (const headless::ScriptedAdapter* scripted = Adapter(adapter)) {
        for (const DisplayMode& mode : scripted->modes) count += mode.format == format ? 1 : 0;
    }
    if (Injected(call, &result)) count = 0;
    Record(call, result, {adapter, format, count});
    return count;
}

DisplayResult EnumAdapterModes(DisplaySystem* system, std::uint32_t adapter, std::uint32_t format,
                               std::uint32_t mode, DisplayMode* out) {
    const DisplayCall call = DisplayCall::EnumAdapterModes;
    if (!Alive(system) || !out) return Record(call, Misuse(call), {adapter, format, mode});
    DisplayResult result = kDisplayOk;
    if (Injected(call, &result)) return Record(call, result, {adapter, format, mode});
    if (const headless::ScriptedAdapter* scripted = Adapter(adapter)) {
        std::uint32_t seen = 0;
        for (const DisplayMode& candidate : scripted->modes) {
            if (candidate.format != format) continue;
            if (seen++ == mode) {
                *out = candidate;
                return Record(call, kDisplayOk, {adapter, format, mode});
            }
        }
    }
    return Record(call, kDisplayInvalidCall, {adapter, format, mode});
}

DisplayResult CheckDeviceFormat(DisplaySystem* system, std::uint32_t adapter, DeviceType type,
                                std::uint32_t adapterFormat, std::uint32_t usage, std::uint32_t resourceType,
                                std::uint32_t checkFormat) {
    const DisplayCall call = DisplayCall::CheckDeviceFormat;
    std::initializer_list<std::uint32_t> args = {
        adapter, static_cast<std::uint32_t>(type), adapterFormat, usage, resourceType, checkFormat};
    if (!Alive(system)) return Record(call, Misuse(call), args);
    DisplayResult result = kDisplayOk;
    if (Injected(call, &result)) return Record(call, result, args);
    if (!Adapter(adapter)) return Record(call, kDisplayInvalidCall, args);
    for (const headless::FormatCheckRule& rule : HeadlessDisplayState().script.formatChecks) {
        if (rule.adapter >= 0 && static_cast<std::uint32_t>(rule.adapter) != adapter) continue;
        if (!Matches(rule.adapterFormat, adapterFormat) || !Matches(rule.usage, usage) ||
            !Matches(rule.resourceType, resourceType) || !Matches(rule.checkFormat, checkFormat)) {
            continue;
        }
        return Record(call, rule.result, args);
    }
    return Record(call, kDisplayOk, args);
}

DisplayResult CheckDeviceMultisampleType(DisplaySystem* system, std::uint32_t adapter, DeviceType type,
                                         std::uint32_t surfaceFormat, bool windowed,
                                         std::uint32_t multisampleType, std::uint32_t* qualityLevels) {
    const DisplayCall call = DisplayCall::CheckDeviceMultisampleType;
    std::initializer_list<std::uint32_t> args = {adapter, static_cast<std::uint32_t>(type), surfaceFormat,
                                                 windowed ? 1u : 0u, multisampleType};
    if (!Alive(system)) return Record(call, Misuse(call), args);
    DisplayResult result = kDisplayOk;
    if (Injected(call, &result)) return Record(call, result, args);
    if (!Adapter(adapter)) return Record(call, kDisplayInvalidCall, args);
    const headless::DisplayScript& script = HeadlessDisplayState().script;
    bool supported = multisampleType == 0 ||
                     (multisampleType < 32 && (script.multisampleTypes >> multisampleType & 1u) != 0);
    if (!supported) return Record(call, kDisplayNotAvailable, args);
    if (qualityLevels) *qualityLevels = multisampleType == 0 ? 1 : script.multisampleQualityLevels;
    return Record(call, kDisplayOk, args);
}

DisplayResult CreateDevice(DisplaySystem* system, std::uint32_t adapter, DeviceType type,
                           WindowId focusWindow, std::uint32_t behaviourFlags, PresentParameters* parameters,
                           GpuDevice** device) {
    const DisplayCall call = DisplayCall::CreateDevice;
    std::initializer_list<std::uint32_t> args = {adapter,
                                                 static_cast<std::uint32_t>(type),
                                                 focusWindow,
                                                 behaviourFlags,
                                                 parameters ? parameters->backBufferWidth : 0,
                                                 parameters ? parameters->backBufferHeight : 0};
    if (device) *device = nullptr;
    if (!Alive(system) || !parameters || !device) return Record(call, Misuse(call), args);
    DisplayResult result = kDisplayOk;
    if (Injected(call, &result)) return Record(call, result, args);
    if (!Adapter(adapter)) return Record(call, kDisplayInvalidCall, args);
    DisplayState& state = HeadlessDisplayState();
    auto created = std::make_unique<GpuDevice>(GpuDevice{1});
    if (DisplayHost* host = headless::DrawingHost()) {
        result = host->CreateDevice(created.get(), focusWindow, *parameters);
        if (result < 0) return Record(call, result, args);
    }
    state.devices.push_back(std::move(created));
    state.parameters = *parameters;
    state.loss = Loss::None;
    *device = state.devices.back().get();
    return Record(call, kDisplayOk, args);
}

void AddRef(GpuDevice* device) {
    if (Alive(device)) ++device->refs;
    Record(DisplayCall::AddRefDevice, Alive(device) ? kDisplayOk : Misuse(DisplayCall::AddRefDevice), {});
}

void Release(GpuDevice* device) {
    if (!Alive(device)) {
        Record(DisplayCall::ReleaseDevice, Misuse(DisplayCall::ReleaseDevice), {});
        return;
    }
    --device->refs;
    if (device->refs == 0 && g_host) g_host->ReleaseDevice(device);
    Record(DisplayCall::ReleaseDevice, kDisplayOk, {static_cast<std::uint32_t>(device->refs)});
}

DisplayResult GetDeviceCaps(GpuDevice* device, DeviceCaps* caps) {
    const DisplayCall call = DisplayCall::GetDeviceCaps;
    if (!Alive(device) || !caps) return Record(call, Misuse(call), {});
    DisplayResult result = kDisplayOk;
    if (Injected(call, &result)) return Record(call, result, {});
    *caps = HeadlessDisplayState().script.caps;
    return Record(call, kDisplayOk, {});
}

DisplayResult TestCooperativeLevel(GpuDevice* device) {
    const DisplayCall call = DisplayCall::TestCooperativeLevel;
    if (!Alive(device)) return Record(call, Misuse(call), {});
    DisplayResult result = kDisplayOk;
    if (Injected(call, &result)) return Record(call, result, {});
    DisplayState& state = HeadlessDisplayState();
    if (state.loss == Loss::Lost) {
        if (--state.lostAnswers <= 0) state.loss = Loss::NotReset;
        return Record(call, kDisplayDeviceLost, {});
    }
    if (state.loss == Loss::NotReset) return Record(call, kDisplayDeviceNotReset, {});
    return Record(call, kDisplayOk, {});
}

DisplayResult Reset(GpuDevice* device, PresentParameters* parameters) {
    const DisplayCall call = DisplayCall::Reset;
    std::initializer_list<std::uint32_t> args = {
        parameters ? parameters->backBufferWidth : 0, parameters ? parameters->backBufferHeight : 0,
        parameters ? parameters->windowed : 0, parameters ? parameters->multisampleType : 0,
        parameters ? parameters->presentationInterval : 0};
    if (!Alive(device) || !parameters) return Record(call, Misuse(call), args);
    DisplayResult result = kDisplayOk;
    if (Injected(call, &result)) return Record(call, result, args);
    DisplayState& state = HeadlessDisplayState();
    if (state.loss == Loss::Lost) return Record(call, kDisplayDeviceLost, args);
    for (const std::unique_ptr<GpuSurface>& surface : state.surfaces) {
        if (surface->device == device && surface->refs > 0 && !SurfaceSurvivesReset(*surface)) {
            DebugOutput("headless display: Reset while a surface of the device is still referenced\n");
            return Record(call, kDisplayInvalidCall, args);
        }
    }
    if (DefaultPoolObjectsOf(device) > 0) {
        DebugOutput("headless display: Reset while a default-pool object of the device is still referenced\n");
        return Record(call, kDisplayInvalidCall, args);
    }
    if (headless::EffectsHoldingDeviceObjects() > 0) {
        DebugOutput("headless display: Reset while an effect was not told of the loss\n");
        return Record(call, kDisplayInvalidCall, args);
    }
    if (DisplayHost* host = headless::DrawingHost()) {
        result = host->Reset(device, *parameters);
        if (result < 0) return Record(call, result, args);
    }
    state.loss = Loss::None;
    state.parameters = *parameters;
    return Record(call, kDisplayOk, args);
}

DisplayResult Present(GpuDevice* device, const DisplayRect*, const DisplayRect*, WindowId destinationWindow) {
    const DisplayCall call = DisplayCall::Present;
    if (!Alive(device)) return Record(call, Misuse(call), {destinationWindow});
    DisplayResult result = kDisplayOk;
    if (Injected(call, &result)) return Record(call, result, {destinationWindow});
    if (HeadlessDisplayState().loss != Loss::None) return Record(call, kDisplayDeviceLost, {destinationWindow});
    if (DisplayHost* host = headless::DrawingHost()) result = host->Present(device, destinationWindow);
    return Record(call, result, {destinationWindow});
}

DisplayResult Clear(GpuDevice* device, std::uint32_t rectCount, const DisplayRect* rects, std::uint32_t flags,
                    std::uint32_t colour, float depth, std::uint32_t stencil) {
    return DeviceCall(DisplayCall::Clear, device, {rectCount, flags, colour, FloatBits(depth), stencil},
                      [&](DisplayHost& host) {
                          return host.Clear(device, rectCount, rects, flags, colour, depth, stencil);
                      });
}

DisplayResult BeginScene(GpuDevice* device) { return DeviceCall(DisplayCall::BeginScene, device, {}); }

DisplayResult EndScene(GpuDevice* device) { return DeviceCall(DisplayCall::EndScene, device, {}); }

DisplayResult SetViewport(GpuDevice* device, const Viewport* viewport) {
    if (!viewport) return Record(DisplayCall::SetViewport, Misuse(DisplayCall::SetViewport), {});
    return DeviceCall(DisplayCall::SetViewport, device,
                      {viewport->x, viewport->y, viewport->width, viewport->height},
                      [&](DisplayHost& host) { return host.SetViewport(device, *viewport); });
}

DisplayResult SetRenderState(GpuDevice* device, std::uint32_t state, std::uint32_t value) {
    DisplayResult result = DeviceCall(DisplayCall::SetRenderState, device, {state, value},
                                      [&](DisplayHost& host) { return host.SetRenderState(device, state, value); });
    if (result >= 0 && state < kRenderStateCount) HeadlessDisplayState().renderStates[state] = value;
    return result;
}

DisplayResult SetSamplerState(GpuDevice* device, std::uint32_t sampler, std::uint32_t state,
                              std::uint32_t value) {
    DisplayResult result =
        DeviceCall(DisplayCall::SetSamplerState, device, {sampler, state, value},
                   [&](DisplayHost& host) { return host.SetSamplerState(device, sampler, state, value); });
    if (result >= 0 && sampler < kSamplers && state < kSamplerStates)
        HeadlessDisplayState().samplerStates[sampler][state] = value;
    return result;
}

DisplayResult SetTextureStageState(GpuDevice* device, std::uint32_t stage, std::uint32_t state,
                                   std::uint32_t value) {
    DisplayResult result =
        DeviceCall(DisplayCall::SetTextureStageState, device, {stage, state, value},
                   [&](DisplayHost& host) { return host.SetTextureStageState(device, stage, state, value); });
    if (result >= 0 && stage < kStages && state < kTextureStageStateCount)
        HeadlessDisplayState().stageStates[stage][state] = value;
    return result;
}

DisplayResult GetBackBuffer(GpuDevice* device, std::uint32_t swapChain, std::uint32_t index,
                            std::uint32_t kind, GpuSurface** surface) {
    const DisplayCall call = DisplayCall::GetBackBuffer;
    if (surface) *surface = nullptr;
    if (!Alive(device) || !surface) return Record(call, Misuse(call), {swapChain, index, kind});
    DisplayResult result = kDisplayOk;
    if (Injected(call, &result)) return Record(call, result, {swapChain, index, kind});
    if (swapChain != 0 || index != 0) return Record(call, kDisplayInvalidCall, {swapChain, index, kind});
    *surface = NewSurface(device);
    return Record(call, kDisplayOk, {swapChain, index, kind});
}

DisplayResult GetDepthStencilSurface(GpuDevice* device, GpuSurface** surface) {
    const DisplayCall call = DisplayCall::GetDepthStencilSurface;
    if (surface) *surface = nullptr;
    if (!Alive(device) || !surface) return Record(call, Misuse(call), {});
    DisplayResult result = kDisplayOk;
    if (Injected(call, &result)) return Record(call, result, {});
    *surface = NewSurface(device);
    (*surface)->deviceDepth = true;
    return Record(call, kDisplayOk, {});
}

DisplayResult SetGammaRamp(GpuDevice* device, std::uint32_t swapChain, std::uint32_t flags,
                           const GammaRamp* ramp) {
    const DisplayCall call = DisplayCall::SetGammaRamp;
    std::initializer_list<std::uint32_t> args = {swapChain, flags, ramp ? ramp->red[0] : 0u,
                                                 ramp ? ramp->red[255] : 0u};
    if (!Alive(device) || !ramp) return Record(call, Misuse(call), args);
    DisplayResult result = kDisplayOk;
    if (Injected(call, &result)) return Record(call, result, args);
    if (DisplayHost* host = headless::DrawingHost()) {
        result = host->SetGammaRamp(device, *ramp);
        if (result < 0) return Record(call, result, args);
    }
    HeadlessDisplayState().ramp = *ramp;
    HeadlessDisplayState().hasRamp = true;
    return Record(call, kDisplayOk, args);
}

void AddRef(GpuSurface* surface) {
    if (Alive(surface)) ++surface->refs;
    Record(DisplayCall::AddRefSurface, Alive(surface) ? kDisplayOk : Misuse(DisplayCall::AddRefSurface), {});
}

void Release(GpuSurface* surface) {
    if (!Alive(surface)) {
        Record(DisplayCall::ReleaseSurface, Misuse(DisplayCall::ReleaseSurface), {});
        return;
    }
    --surface->refs;
    if (surface->refs == 0 && g_host) g_host->ResourceReleased(surface);
    Record(DisplayCall::ReleaseSurface, kDisplayOk, {static_cast<std::uint32_t>(surface->refs)});
}

namespace headless {

const char* DisplayCallName(DisplayCall call) {
    static const char* const kNames[] = {"CreateDisplaySystem",
                                         "AddRefSystem",
                                         "ReleaseSystem",
                                         "GetAdapterCount",
                                         "GetAdapterIdentifier",
                                         "GetAdapterModeCount",
                                         "EnumAdapterModes",
                                         "CheckDeviceFormat",
                                         "CheckDeviceMultisampleType",
                                         "CreateDevice",
                                         "AddRefDevice",
                                         "ReleaseDevice",
                                         "GetDeviceCaps",
                                         "TestCooperativeLevel",
                                         "Reset",
                                         "Present",
                                         "Clear",
                                         "BeginScene",
                                         "EndScene",
                                         "SetViewport",
                                         "SetRenderState",
                                         "SetSamplerState",
                                         "GetBackBuffer",
                                         "GetDepthStencilSurface",
                                         "SetGammaRamp",
                                         "AddRefSurface",
                                         "ReleaseSurface",
                                         "CreateVertexBuffer",
                                         "LockVertexBuffer",
                                         "UnlockVertexBuffer",
                                         "CreateIndexBuffer",
                                         "LockIndexBuffer",
                                         "UnlockIndexBuffer",
                                         "CreateTexture",
                                         "CreateCubeTexture",
                                         "GetTextureDesc",
                                         "WriteTextureLevel",
                                         "GetTextureSurface",
                                         "GetSurfaceDesc",
                                         "CreateDepthStencilSurface",
                                         "CopySurface",
                                         "FillSurface",
                                         "CreateVertexDeclaration",
                                         "CreateVertexProgram",
                                         "CreatePixelProgram",
                                         "SetVertexDeclaration",
                                         "SetVertexProgram",
                                         "SetPixelProgram",
                                         "SetVertexConstants",
                                         "SetPixelConstants",
                                         "SetStreamSource",
                                         "SetIndices",
                                         "SetTexture",
                                         "CreateEventQuery",
                                         "IssueQuery",
                                         "GetQueryData",
                                         "ReleaseResource",
                                         "SetTextureStageState",
                                         "DrawPrimitive",
                                         "DrawIndexedPrimitive",
                                         "CopyBackBufferToTexture"};
    static_assert(sizeof kNames / sizeof kNames[0] == static_cast<std::size_t>(DisplayCall::Count));
    std::size_t index = static_cast<std::size_t>(call);
    return index < sizeof kNames / sizeof kNames[0] ? kNames[index] : "?";
}

DisplayScript StandardDisplayScript() {
    DisplayScript script{};
    ScriptedAdapter adapter;
    adapter.description = "Headless display adapter";
    adapter.modes = {{640, 480, 60, display_format::kX8R8G8B8},
                     {800, 600, 60, display_format::kX8R8G8B8},
                     {1024, 768, 60, display_format::kX8R8G8B8},
                     {640, 480, 60, display_format::kR5G6B5}};
    script.adapters.push_back(adapter);
    script.caps.caps2 = kCaps2FullScreenGamma;
    script.caps.vertexShaderVersion = VertexShaderVersion(2, 0);
    script.caps.pixelShaderVersion = PixelShaderVersion(2, 0);
    script.caps.maxTextureStages = 8;
    script.multisampleTypes = 0x1Du;  // 0, 2, 3, 4
    script.multisampleQualityLevels = 1;
    return script;
}

void ResetDisplay(const DisplayScript& script) {
    ResetResources();
    DropAllEffects();
    DisplayState& state = HeadlessDisplayState();
    state = DisplayState{};
    state.script = script;
}

const std::vector<DisplayCallRecord>& DisplayTrace() { return HeadlessDisplayState().trace; }

void ClearDisplayTrace() {
    DisplayState& state = HeadlessDisplayState();
    state.trace.clear();
    for (std::uint64_t& count : state.callCounts) count = 0;
}

int CountDisplayCalls(DisplayCall call) {
    const std::size_t i = static_cast<std::size_t>(call);
    return i < static_cast<std::size_t>(DisplayCall::Count) ? static_cast<int>(HeadlessDisplayState().callCounts[i]) : 0;
}

void SetCallRecording(bool on) {
    g_callRecording = on;
    SetEffectLogEnabled(on);
}

bool CallRecording() { return g_callRecording; }

void FailDisplayCall(DisplayCall call, DisplayResult result, int skip, int times) {
    if (times == 0) return;
    HeadlessDisplayState().injections.push_back({call, result, skip < 0 ? 0 : skip, times < 0 ? -1 : times});
}

void LoseDisplayDevice(int lostAnswers) {
    DisplayState& state = HeadlessDisplayState();
    state.lostAnswers = lostAnswers;
    state.loss = lostAnswers > 0 ? Loss::Lost : Loss::NotReset;
}

int LiveDisplayObjects() {
    int live = 0;
    for (const auto& system : HeadlessDisplayState().systems) live += system->refs > 0 ? 1 : 0;
    for (const auto& device : HeadlessDisplayState().devices) live += device->refs > 0 ? 1 : 0;
    for (const auto& surface : HeadlessDisplayState().surfaces) live += surface->refs > 0 ? 1 : 0;
    return live + LiveResources();
}

const PresentParameters& DevicePresentParameters() { return HeadlessDisplayState().parameters; }

std::uint32_t DeviceRenderState(std::uint32_t state) {
    return state < kRenderStateCount ? HeadlessDisplayState().renderStates[state] : 0;
}

std::uint32_t DeviceTextureStageState(std::uint32_t stage, std::uint32_t state) {
    return stage < kStages && state < kTextureStageStateCount ? HeadlessDisplayState().stageStates[stage][state] : 0;
}

std::uint32_t DeviceSamplerState(std::uint32_t sampler, std::uint32_t state) {
    return sampler < kSamplers && state < kSamplerStates ? HeadlessDisplayState().samplerStates[sampler][state] : 0;
}

bool HasGammaRamp() { return HeadlessDisplayState().hasRamp; }

const GammaRamp& LastGammaRamp() { return HeadlessDisplayState().ramp; }

}  // namespace headless
}  // namespace platform

// ---- Resources ----------------------------------------------------------------------------------
// Traced arguments per call:
//   CreateVertexBuffer / CreateIndexBuffer: length, usage, pool (index: format after usage)
//   Lock*: offset, size, flags          Unlock*: -
//   CreateTexture: width, height, levels, usage, format, pool
//   CreateCubeTexture: edge, levels, usage, format, pool
//   WriteTextureLevel: face, level, size          GetTextureSurface: face, level
//   CreateDepthStencilSurface: width, height, format          FillSurface: colour
//   CreateVertexDeclaration: element count        Create*Program: program id
//   Set*Constants: start register, vector count   SetStreamSource: stream, offset, stride
//   SetTexture: stage, bound (1) or unbound (0)   ReleaseResource: kind, references left
namespace {
enum class ResourceKind : std::uint8_t { VertexBuffer, IndexBuffer, Texture, Declaration, VertexProgram, PixelProgram, Query };
}  // namespace

struct platform::GpuVertexBuffer {
    int refs;
    platform::GpuDevice* device;
    std::uint32_t usage;
    std::uint32_t pool;
    std::vector<std::uint8_t> bytes;
    bool locked;
    std::uint32_t lockOffset, lockSize, lockFlags;
};
struct platform::GpuIndexBuffer {
    int refs;
    platform::GpuDevice* device;
    std::uint32_t usage;
    std::uint32_t pool;
    std::vector<std::uint8_t> bytes;
    bool locked;
    std::uint32_t lockOffset, lockSize, lockFlags;
};
struct platform::GpuTexture {
    int refs;
    platform::GpuDevice* device;
    platform::TextureDesc desc;
    std::vector<std::vector<std::uint8_t>> levels;  // face-major: face * levels + level
};
struct platform::GpuVertexDeclaration {
    int refs;
    platform::GpuDevice* device;
    std::vector<platform::VertexElement> elements;
};
struct platform::GpuVertexProgram {
    int refs;
    platform::GpuDevice* device;
    std::uint32_t id;
};
struct platform::GpuPixelProgram {
    int refs;
    platform::GpuDevice* device;
    std::uint32_t id;
};
struct platform::GpuQuery {
    int refs;
    platform::GpuDevice* device;
    bool issued;
};

namespace platform {
namespace {

struct ResourceState {
    std::vector<std::unique_ptr<GpuVertexBuffer>> vertexBuffers;
    std::vector<std::unique_ptr<GpuIndexBuffer>> indexBuffers;
    std::vector<std::unique_ptr<GpuTexture>> textures;
    std::vector<std::unique_ptr<GpuVertexDeclaration>> declarations;
    std::vector<std::unique_ptr<GpuVertexProgram>> vertexPrograms;
    std::vector<std::unique_ptr<GpuPixelProgram>> pixelPrograms;
    std::vector<std::unique_ptr<GpuQuery>> queries;
    const GpuTexture* stages[kTextureStages] = {};
    const GpuVertexBuffer* streams[kVertexStreams] = {};
    std::uint32_t streamOffsets[kVertexStreams] = {};
    std::uint32_t streamStrides[kVertexStreams] = {};
    const GpuIndexBuffer* indices = nullptr;
    const GpuVertexDeclaration* declaration = nullptr;
    const GpuVertexProgram* vertexProgram = nullptr;
    const GpuPixelProgram* pixelProgram = nullptr;
    float vertexConstants[kVertexConstantRegisters][4] = {};
    float pixelConstants[kPixelConstantRegisters][4] = {};
};

ResourceState& Resources() {
    static ResourceState state;
    return state;
}

const std::vector<std::uint8_t>& NoBytes() {
    static const std::vector<std::uint8_t> none;
    return none;
}

template <class T>
bool Alive(const T* object) {
    return object && object->refs > 0;
}

template <class T>
int CountLive(const std::vector<std::unique_ptr<T>>& objects) {
    int live = 0;
    for (const auto& object : objects) live += object->refs > 0 ? 1 : 0;
    return live;
}

// Misuse check, then an injected answer; kDisplayOk when the call may go on.
DisplayResult Admit(DisplayCall call, bool valid) {
    DisplayResult result = kDisplayOk;
    if (!valid) return Misuse(call);
    Injected(call, &result);
    return result;
}

// A released object keeps its shell (so misuse is still caught) but not its bytes.
template <class T>
void DropStorage(T*) {}
void DropStorage(GpuVertexBuffer* buffer) { std::vector<std::uint8_t>().swap(buffer->bytes); }
void DropStorage(GpuIndexBuffer* buffer) { std::vector<std::uint8_t>().swap(buffer->bytes); }
void DropStorage(GpuTexture* texture) { std::vector<std::vector<std::uint8_t>>().swap(texture->levels); }

template <class T>
void ReleaseObject(T* object, ResourceKind kind) {
    if (!Alive(object)) {
        Record(DisplayCall::ReleaseResource, Misuse(DisplayCall::ReleaseResource), {static_cast<std::uint32_t>(kind)});
        return;
    }
    if (--object->refs == 0) {
        DropStorage(object);
        if (g_host) g_host->ResourceReleased(object);
    }
    Record(DisplayCall::ReleaseResource, kDisplayOk,
           {static_cast<std::uint32_t>(kind), static_cast<std::uint32_t>(object->refs)});
}

std::uint32_t BytesPerTexel(std::uint32_t format) {
    switch (format) {
        case display_format::kA8:
        case display_format::kL8: return 1;
        case display_format::kR5G6B5: return 2;
        case display_format::kX8R8G8B8:
        case display_format::kA8R8G8B8:
        case display_format::kD24S8: return 4;
        default: return 0;
    }
}

bool TextureFormatKnown(std::uint32_t format) {
    return format == display_format::kA8 || format == display_format::kL8 || format == display_format::kR5G6B5 ||
           format == display_format::kX8R8G8B8 || format == display_format::kA8R8G8B8 ||
           format == display_format::kDxt1 || format == display_format::kDxt2 || format == display_format::kDxt3 ||
           format == display_format::kDxt4 || format == display_format::kDxt5;
}

std::uint32_t FullChain(std::uint32_t width, std::uint32_t height) {
    std::uint32_t levels = 1;
    while (width > 1 || height > 1) {
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
        ++levels;
    }
    return levels;
}

std::uint32_t LevelEdge(std::uint32_t edge, std::uint32_t level) {
    edge >>= level < 32 ? level : 31;
    return edge ? edge : 1;
}

template <class Buffer>
DisplayResult LockBuffer(DisplayCall call, Buffer* buffer, std::uint32_t offset, std::uint32_t size,
                         std::uint32_t flags, void** data) {
    if (data) *data = nullptr;
    std::initializer_list<std::uint32_t> args = {offset, size, flags};
    DisplayResult result = Admit(call, Alive(buffer) && data && !buffer->locked);
    if (result < 0) return Record(call, result, args);
    const std::uint64_t length = buffer->bytes.size();
    const std::uint64_t end = size == 0 ? length : std::uint64_t{offset} + size;
    if (offset > length || end > length) return Record(call, kDisplayInvalidCall, args);
    if ((flags & kLockDiscard) && !(buffer->usage & kUsageDynamic)) return Record(call, kDisplayInvalidCall, args);
    buffer->locked = true;
    buffer->lockOffset = offset;
    buffer->lockSize = static_cast<std::uint32_t>(end - offset);
    buffer->lockFlags = flags;
    *data = buffer->bytes.data() + offset;
    return Record(call, kDisplayOk, args);
}

template <class Buffer>
DisplayResult UnlockBuffer(DisplayCall call, Buffer* buffer) {
    DisplayResult result = Admit(call, Alive(buffer) && buffer->locked);
    if (result >= 0) {
        buffer->locked = false;
        if (DisplayHost* host = headless::DrawingHost()) {
            result = host->BufferWritten(buffer, std::is_same_v<Buffer, GpuIndexBuffer>, buffer->lockOffset,
                                         buffer->lockSize, buffer->lockFlags, buffer->bytes.data(),
                                         static_cast<std::uint32_t>(buffer->bytes.size()));
        }
    }
    return Record(call, result, {});
}

DisplayResult NewTexture(DisplayCall call, GpuDevice* device, const TextureDesc& desc,
                         std::initializer_list<std::uint32_t> args, GpuTexture** texture) {
    if (texture) *texture = nullptr;
    DisplayResult result = Admit(call, Alive(device) && texture);
    if (result < 0) return Record(call, result, args);
    if (desc.width == 0 || desc.height == 0 || desc.width > 8192 || desc.height > 8192 ||
        !TextureFormatKnown(desc.format))
        return Record(call, kDisplayInvalidCall, args);
    TextureDesc made = desc;
    const std::uint32_t chain = FullChain(desc.width, desc.height);
    made.levels = desc.levels == 0 || desc.levels > chain ? chain : desc.levels;
    if (desc.usage & kUsageRenderTarget) {
        made.levels = 1;
        made.pool = kPoolDefault;
    }
    auto object = std::make_unique<GpuTexture>(GpuTexture{1, device, made, {}});
    const std::uint32_t faces = made.cube ? kCubeFaces : 1;
    for (std::uint32_t face = 0; face < faces; ++face) {
        for (std::uint32_t level = 0; level < made.levels; ++level) {
            object->levels.emplace_back(
                TextureLevelSize(made.format, LevelEdge(made.width, level), LevelEdge(made.height, level)), 0);
        }
    }
    if (DisplayHost* host = headless::DrawingHost()) {
        DisplayResult made = host->CreateTexture(object.get(), object->desc);
        if (made < 0) return Record(call, made, args);
    }
    Resources().textures.push_back(std::move(object));
    *texture = Resources().textures.back().get();
    return Record(call, kDisplayOk, args);
}

std::vector<std::uint8_t>* LevelBytes(GpuTexture* texture, std::uint32_t face, std::uint32_t level) {
    if (!texture || level >= texture->desc.levels || face >= (texture->desc.cube ? kCubeFaces : 1)) return nullptr;
    const std::size_t index = std::size_t{face} * texture->desc.levels + level;
    return index < texture->levels.size() ? &texture->levels[index] : nullptr;
}

std::vector<std::uint8_t>* SurfaceStore(GpuSurface* surface) {
    if (surface->texture) return LevelBytes(surface->texture, surface->face, surface->level);
    return surface->created ? &surface->bytes : nullptr;
}

SurfaceDesc DescribeSurface(const GpuSurface& surface) {
    if (surface.texture || surface.created) return surface.desc;
    const PresentParameters& parameters = HeadlessDisplayState().parameters;
    return SurfaceDesc{parameters.backBufferWidth, parameters.backBufferHeight, parameters.backBufferFormat,
                       kUsageRenderTarget, kPoolDefault};
}

// A surface as the host sees it.
DisplayHost::SurfaceRef HostSurface(GpuSurface* surface) {
    using Kind = DisplayHost::SurfaceKind;
    const Kind kind = surface->texture   ? Kind::TextureLevel
                      : surface->created ? Kind::DepthStencil
                      : surface->deviceDepth ? Kind::DeviceDepth
                                             : Kind::BackBuffer;
    const std::vector<std::uint8_t>* bytes = SurfaceStore(surface);
    return {surface, kind, surface->texture, surface->face, surface->level, DescribeSurface(*surface),
            bytes ? bytes->data() : nullptr, bytes ? static_cast<std::uint32_t>(bytes->size()) : 0};
}

template <class T>
DisplayResult Bind(DisplayCall call, GpuDevice* device, T* object, const T** slot,
                   std::initializer_list<std::uint32_t> args) {
    DisplayResult result = Admit(call, Alive(device) && (!object || Alive(object)));
    if (result >= 0) *slot = object;
    return Record(call, result, args);
}

DisplayResult SetConstants(DisplayCall call, GpuDevice* device, std::uint32_t start, const float* data,
                           std::uint32_t count, float (*registers)[4], std::uint32_t capacity) {
    DisplayResult result = Admit(call, Alive(device) && (data || count == 0));
    if (result >= 0 && (start > capacity || count > capacity - start)) result = kDisplayInvalidCall;
    if (result >= 0 && count > 0) std::memcpy(registers[start], data, sizeof(float) * 4 * count);
    return Record(call, result, {start, count});
}

template <class T>
DisplayResult NewObject(DisplayCall call, GpuDevice* device, T** out, std::vector<std::unique_ptr<T>>& store,
                        std::initializer_list<std::uint32_t> args, T value) {
    if (out) *out = nullptr;
    DisplayResult result = Admit(call, Alive(device) && out);
    if (result < 0) return Record(call, result, args);
    store.push_back(std::make_unique<T>(std::move(value)));
    *out = store.back().get();
    return Record(call, kDisplayOk, args);
}

// A made buffer gets its device copy; when the host cannot make one the buffer is not handed out.
template <class Buffer>
DisplayResult MirrorBuffer(DisplayResult result, Buffer** buffer, bool index) {
    DisplayHost* host = headless::DrawingHost();
    if (result < 0 || !host || !buffer || !*buffer) return result;
    Buffer* made = *buffer;
    DisplayResult mirrored = host->CreateBuffer(made, index, static_cast<std::uint32_t>(made->bytes.size()), made->usage);
    if (mirrored >= 0) return result;
    made->refs = 0;
    DropStorage(made);
    host->ResourceReleased(made);
    *buffer = nullptr;
    return mirrored;
}

// Everything bound, for the host's drawing.
DisplayHost::DrawCall BoundDraw(bool indexed, std::uint32_t type, std::int32_t baseVertex, std::uint32_t minIndex,
                                std::uint32_t vertexCount, std::uint32_t start, std::uint32_t primitives) {
    const ResourceState& state = Resources();
    DisplayHost::DrawCall draw{};
    draw.indexed = indexed;
    draw.type = type;
    draw.baseVertex = baseVertex;
    draw.minIndex = minIndex;
    draw.vertexCount = vertexCount;
    draw.start = start;
    draw.primitives = primitives;
    for (std::uint32_t i = 0; i < kVertexStreams; ++i) {
        const GpuVertexBuffer* buffer = Alive(state.streams[i]) ? state.streams[i] : nullptr;
        draw.streams[i] = {buffer, buffer ? buffer->bytes.data() : nullptr,
                           buffer ? static_cast<std::uint32_t>(buffer->bytes.size()) : 0, state.streamOffsets[i],
                           state.streamStrides[i]};
    }
    if (Alive(state.indices)) {
        draw.indices = state.indices;
        draw.indexBytes = state.indices->bytes.data();
        draw.indexLength = static_cast<std::uint32_t>(state.indices->bytes.size());
    }
    if (Alive(state.declaration)) {
        draw.declaration = state.declaration;
        draw.elements = state.declaration->elements.data();
        draw.elementCount = static_cast<std::uint32_t>(state.declaration->elements.size());
    }
    for (std::uint32_t i = 0; i < kTextureStages; ++i) draw.textures[i] = Alive(state.stages[i]) ? state.stages[i] : nullptr;
    draw.vertexConstants = &state.vertexConstants[0][0];
    draw.pixelConstants = &state.pixelConstants[0][0];
    headless::ActiveEffectForHost(&draw);
    return draw;
}
}  // namespace

std::uint32_t TextureLevelSize(std::uint32_t format, std::uint32_t width, std::uint32_t height) {
    if (format == display_format::kDxt1 || format == display_format::kDxt2 || format == display_format::kDxt3 ||
        format == display_format::kDxt4 || format == display_format::kDxt5) {
        const std::uint64_t blocks = std::uint64_t{(width + 3) / 4 ? (width + 3) / 4 : 1} *
                                     ((height + 3) / 4 ? (height + 3) / 4 : 1);
        const std::uint64_t size = blocks * (format == display_format::kDxt1 ? 8 : 16);
        return size > 0xFFFFFFFFu ? 0 : static_cast<std::uint32_t>(size);
    }
    const std::uint64_t size = std::uint64_t{width} * height * BytesPerTexel(format);
    return size > 0xFFFFFFFFu ? 0 : static_cast<std::uint32_t>(size);
}

std::uint32_t VertexTypeSize(VertexType type) {
    switch (type) {
        case VertexType::Float1: return 4;
        case VertexType::Float2: return 8;
        case VertexType::Float3: return 12;
        case VertexType::Float4: return 16;
        case VertexType::Colour: return 4;
    }
    return 0;
}

DisplayResult CreateVertexBuffer(GpuDevice* device, std::uint32_t length, std::uint32_t usage, std::uint32_t pool,
                                 GpuVertexBuffer** buffer) {
    const DisplayCall call = DisplayCall::CreateVertexBuffer;
    if (buffer) *buffer = nullptr;
    if (length == 0 || length > (1u << 28)) {
        return Record(call, Alive(device) && buffer ? kDisplayInvalidCall : Misuse(call), {length, usage, pool});
    }
    return MirrorBuffer(NewObject(call, device, buffer, Resources().vertexBuffers, {length, usage, pool},
                                  GpuVertexBuffer{1, device, usage, pool, std::vector<std::uint8_t>(length, 0), false,
                                                  0, 0, 0}),
                        buffer, false);
}

DisplayResult LockVertexBuffer(GpuVertexBuffer* buffer, std::uint32_t offset, std::uint32_t size,
                               std::uint32_t flags, void** data) {
    return LockBuffer(DisplayCall::LockVertexBuffer, buffer, offset, size, flags, data);
}

DisplayResult UnlockVertexBuffer(GpuVertexBuffer* buffer) {
    return UnlockBuffer(DisplayCall::UnlockVertexBuffer, buffer);
}

DisplayResult CreateIndexBuffer(GpuDevice* device, std::uint32_t length, std::uint32_t usage, std::uint32_t format,
                                std::uint32_t pool, GpuIndexBuffer** buffer) {
    const DisplayCall call = DisplayCall::CreateIndexBuffer;
    if (buffer) *buffer = nullptr;
    if (length == 0 || length > (1u << 28) || format != display_format::kIndex16) {
        return Record(call, Alive(device) && buffer ? kDisplayInvalidCall : Misuse(call),
                      {length, usage, format, pool});
    }
    return MirrorBuffer(NewObject(call, device, buffer, Resources().indexBuffers, {length, usage, format, pool},
                                  GpuIndexBuffer{1, device, usage, pool, std::vector<std::uint8_t>(length, 0), false,
                                                 0, 0, 0}),
                        buffer, true);
}

DisplayResult LockIndexBuffer(GpuIndexBuffer* buffer, std::uint32_t offset, std::uint32_t size, std::uint32_t flags,
                              void** data) {
    return LockBuffer(DisplayCall::LockIndexBuffer, buffer, offset, size, flags, data);
}

DisplayResult UnlockIndexBuffer(GpuIndexBuffer* buffer) { return UnlockBuffer(DisplayCall::UnlockIndexBuffer, buffer); }

DisplayResult CreateTexture(GpuDevice* device, std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                            std::uint32_t usage, std::uint32_t format, std::uint32_t pool, GpuTexture** texture) {
    return NewTexture(DisplayCall::CreateTexture, device, TextureDesc{width, height, format, levels, usage, pool, 0},
                      {width, height, levels, usage, format, pool}, texture);
}

DisplayResult CreateCubeTexture(GpuDevice* device, std::uint32_t edge, std::uint32_t levels, std::uint32_t usage,
                                std::uint32_t format, std::uint32_t pool, GpuTexture** texture) {
    return NewTexture(DisplayCall::CreateCubeTexture, device, TextureDesc{edge, edge, format, levels, usage, pool, 1},
                      {edge, levels, usage, format, pool}, texture);
}

DisplayResult GetTextureDesc(GpuTexture* texture, TextureDesc* desc) {
    const DisplayCall call = DisplayCall::GetTextureDesc;
    DisplayResult result = Admit(call, Alive(texture) && desc);
    if (result >= 0) *desc = texture->desc;
    return Record(call, result, {});
}

DisplayResult WriteTextureLevel(GpuTexture* texture, std::uint32_t face, std::uint32_t level, const void* data,
                                std::uint32_t size) {
    const DisplayCall call = DisplayCall::WriteTextureLevel;
    DisplayResult result = Admit(call, Alive(texture) && data);
    if (result < 0) return Record(call, result, {face, level, size});
    std::vector<std::uint8_t>* bytes = LevelBytes(texture, face, level);
    if (!bytes || bytes->size() != size) return Record(call, kDisplayInvalidCall, {face, level, size});
    std::memcpy(bytes->data(), data, size);
    if (DisplayHost* host = headless::DrawingHost())
        result = host->TextureWritten(texture, face, level, bytes->data(), size);
    return Record(call, result, {face, level, size});
}

DisplayResult GetTextureSurface(GpuTexture* texture, std::uint32_t face, std::uint32_t level,
                                GpuSurface** surface) {
    const DisplayCall call = DisplayCall::GetTextureSurface;
    if (surface) *surface = nullptr;
    DisplayResult result = Admit(call, Alive(texture) && surface);
    if (result < 0) return Record(call, result, {face, level});
    if (!LevelBytes(texture, face, level)) return Record(call, kDisplayInvalidCall, {face, level});
    GpuSurface* made = NewSurface(texture->device);
    made->texture = texture;
    made->face = face;
    made->level = level;
    made->desc = SurfaceDesc{LevelEdge(texture->desc.width, level), LevelEdge(texture->desc.height, level),
                             texture->desc.format, texture->desc.usage, texture->desc.pool};
    *surface = made;
    return Record(call, kDisplayOk, {face, level});
}

DisplayResult GetSurfaceDesc(GpuSurface* surface, SurfaceDesc* desc) {
    const DisplayCall call = DisplayCall::GetSurfaceDesc;
    DisplayResult result = Admit(call, Alive(surface) && desc);
    if (result >= 0) *desc = DescribeSurface(*surface);
    return Record(call, result, {});
}

DisplayResult CreateDepthStencilSurface(GpuDevice* device, std::uint32_t width, std::uint32_t height,
                                        std::uint32_t format, GpuSurface** surface) {
    const DisplayCall call = DisplayCall::CreateDepthStencilSurface;
    if (surface) *surface = nullptr;
    DisplayResult result = Admit(call, Alive(device) && surface);
    if (result < 0) return Record(call, result, {width, height, format});
    if (width == 0 || height == 0 || width > 8192 || height > 8192 || format != display_format::kD24S8)
        return Record(call, kDisplayInvalidCall, {width, height, format});
    GpuSurface* made = NewSurface(device);
    made->created = true;
    made->desc = SurfaceDesc{width, height, format, kUsageDepthStencil, kPoolDefault};
    made->bytes.assign(TextureLevelSize(format, width, height), 0);
    if (DisplayHost* host = headless::DrawingHost()) {
        DisplayResult mirrored = host->CreateDepthStencilSurface(made, made->desc);
        if (mirrored < 0) {
            made->refs = 0;
            made->bytes.clear();
            host->ResourceReleased(made);
            return Record(call, mirrored, {width, height, format});
        }
    }
    *surface = made;
    return Record(call, kDisplayOk, {width, height, format});
}

DisplayResult CopySurface(GpuSurface* destination, GpuSurface* source) {
    const DisplayCall call = DisplayCall::CopySurface;
    DisplayResult result = Admit(call, Alive(destination) && Alive(source));
    if (result < 0) return Record(call, result, {});
    const SurfaceDesc to = DescribeSurface(*destination);
    const SurfaceDesc from = DescribeSurface(*source);
    std::vector<std::uint8_t>* target = SurfaceStore(destination);
    std::vector<std::uint8_t>* origin = SurfaceStore(source);
    if (to.width != from.width || to.height != from.height || to.format != from.format)
        return Record(call, kDisplayInvalidCall, {});
    if (target && origin && target->size() == origin->size()) *target = *origin;
    if (DisplayHost* host = headless::DrawingHost())
        result = host->SurfaceCopied(HostSurface(destination), HostSurface(source));
    return Record(call, result, {});
}

DisplayResult FillSurface(GpuSurface* surface, std::uint32_t colour) {
    const DisplayCall call = DisplayCall::FillSurface;
    DisplayResult result = Admit(call, Alive(surface));
    if (result < 0) return Record(call, result, {colour});
    std::vector<std::uint8_t>* bytes = SurfaceStore(surface);
    const SurfaceDesc desc = DescribeSurface(*surface);
    const std::uint32_t texel = BytesPerTexel(desc.format);
    if (bytes && (colour == 0 || texel == 0)) {
        std::fill(bytes->begin(), bytes->end(), std::uint8_t{0});
    } else if (bytes) {
        std::uint8_t pattern[4];
        std::uint32_t value = colour;
        if (desc.format == display_format::kA8) {
            value = colour >> 24;
        } else if (desc.format == display_format::kL8) {
            value = ((colour >> 16 & 0xFF) * 77 + (colour >> 8 & 0xFF) * 150 + (colour & 0xFF) * 29) >> 8;
        } else if (desc.format == display_format::kR5G6B5) {
            value = (colour >> 19 & 0x1F) << 11 | (colour >> 10 & 0x3F) << 5 | (colour >> 3 & 0x1F);
        }
        std::memcpy(pattern, &value, sizeof pattern);
        for (std::size_t i = 0; i < bytes->size(); ++i) (*bytes)[i] = pattern[i % texel];
    }
    if (DisplayHost* host = headless::DrawingHost()) result = host->SurfaceFilled(HostSurface(surface), colour);
    return Record(call, result, {colour});
}

DisplayResult CreateVertexDeclaration(GpuDevice* device, const VertexElement* elements, std::uint32_t count,
                                      GpuVertexDeclaration** declaration) {
    const DisplayCall call = DisplayCall::CreateVertexDeclaration;
    if (!elements || count == 0 || count > 16) {
        if (declaration) *declaration = nullptr;
        return Record(call, Alive(device) && declaration ? kDisplayInvalidCall : Misuse(call), {count});
    }
    return NewObject(call, device, declaration, Resources().declarations, {count},
                     GpuVertexDeclaration{1, device, std::vector<VertexElement>(elements, elements + count)});
}

DisplayResult CreateVertexProgram(GpuDevice* device, std::uint32_t programId, GpuVertexProgram** program) {
    return NewObject(DisplayCall::CreateVertexProgram, device, program, Resources().vertexPrograms, {programId},
                     GpuVertexProgram{1, device, programId});
}

DisplayResult CreatePixelProgram(GpuDevice* device, std::uint32_t programId, GpuPixelProgram** program) {
    return NewObject(DisplayCall::CreatePixelProgram, device, program, Resources().pixelPrograms, {programId},
                     GpuPixelProgram{1, device, programId});
}

DisplayResult SetVertexDeclaration(GpuDevice* device, GpuVertexDeclaration* declaration) {
    return Bind(DisplayCall::SetVertexDeclaration, device, declaration, &Resources().declaration,
                {declaration ? 1u : 0u});
}

DisplayResult SetVertexProgram(GpuDevice* device, GpuVertexProgram* program) {
    return Bind(DisplayCall::SetVertexProgram, device, program, &Resources().vertexProgram,
                {program ? program->id : 0xFFFFFFFFu});
}

DisplayResult SetPixelProgram(GpuDevice* device, GpuPixelProgram* program) {
    return Bind(DisplayCall::SetPixelProgram, device, program, &Resources().pixelProgram,
                {program ? program->id : 0xFFFFFFFFu});
}

DisplayResult SetVertexConstants(GpuDevice* device, std::uint32_t startRegister, const float* data,
                                 std::uint32_t vectorCount) {
    return SetConstants(DisplayCall::SetVertexConstants, device, startRegister, data, vectorCount,
                        Resources().vertexConstants, kVertexConstantRegisters);
}

DisplayResult SetPixelConstants(GpuDevice* device, std::uint32_t startRegister, const float* data,
                                std::uint32_t vectorCount) {
    return SetConstants(DisplayCall::SetPixelConstants, device, startRegister, data, vectorCount,
                        Resources().pixelConstants, kPixelConstantRegisters);
}

DisplayResult SetStreamSource(GpuDevice* device, std::uint32_t stream, GpuVertexBuffer* buffer,
                              std::uint32_t offset, std::uint32_t stride) {
    const DisplayCall call = DisplayCall::SetStreamSource;
    if (stream >= kVertexStreams) return Record(call, Misuse(call), {stream, offset, stride});
    DisplayResult result = Bind(call, device, buffer, &Resources().streams[stream], {stream, offset, stride});
    if (result >= 0) {
        Resources().streamOffsets[stream] = offset;
        Resources().streamStrides[stream] = stride;
    }
    return result;
}

DisplayResult SetIndices(GpuDevice* device, GpuIndexBuffer* buffer) {
    return Bind(DisplayCall::SetIndices, device, buffer, &Resources().indices, {buffer ? 1u : 0u});
}

DisplayResult SetTexture(GpuDevice* device, std::uint32_t stage, GpuTexture* texture) {
    const DisplayCall call = DisplayCall::SetTexture;
    if (stage >= kTextureStages) return Record(call, Misuse(call), {stage, texture ? 1u : 0u});
    return Bind(call, device, texture, &Resources().stages[stage], {stage, texture ? 1u : 0u});
}

DisplayResult CreateEventQuery(GpuDevice* device, GpuQuery** query) {
    return NewObject(DisplayCall::CreateEventQuery, device, query, Resources().queries, {},
                     GpuQuery{1, device, false});
}

DisplayResult IssueQuery(GpuQuery* query) {
    DisplayResult result = Admit(DisplayCall::IssueQuery, Alive(query));
    if (DisplayHost* host = headless::DrawingHost(); host && result >= 0) result = host->IssueQuery(query);
    if (result >= 0) query->issued = true;
    return Record(DisplayCall::IssueQuery, result, {});
}

DisplayResult GetQueryData(GpuQuery* query) {
    // The headless device has done its work at once: an issued query is always reached.
    DisplayResult result = Admit(DisplayCall::GetQueryData, Alive(query));
    if (result >= 0 && !query->issued) result = kDisplayNotYet;
    else if (DisplayHost* host = headless::DrawingHost(); host && result >= 0) result = host->QueryReached(query);
    return Record(DisplayCall::GetQueryData, result, {});
}

DisplayResult DrawPrimitive(GpuDevice* device, std::uint32_t type, std::uint32_t startVertex,
                            std::uint32_t primitiveCount) {
    const DisplayCall call = DisplayCall::DrawPrimitive;
    DisplayResult result = Admit(call, Alive(device) && type >= PrimPointList && type <= PrimTriangleFan);
    if (DisplayHost* host = headless::DrawingHost(); host && result >= 0)
        result = host->Draw(device, BoundDraw(false, type, 0, 0, 0, startVertex, primitiveCount));
    if (result >= 0) headless::NoteEffectDraw({0, type, 0, 0, 0, startVertex, primitiveCount});
    return Record(call, result, {type, startVertex, primitiveCount});
}

DisplayResult DrawIndexedPrimitive(GpuDevice* device, std::uint32_t type, std::int32_t baseVertex,
                                   std::uint32_t minIndex, std::uint32_t vertexCount, std::uint32_t startIndex,
                                   std::uint32_t primitiveCount) {
    const DisplayCall call = DisplayCall::DrawIndexedPrimitive;
    DisplayResult result = Admit(call, Alive(device) && type >= PrimPointList && type <= PrimTriangleFan);
    const std::uint32_t base = static_cast<std::uint32_t>(baseVertex);
    if (DisplayHost* host = headless::DrawingHost(); host && result >= 0)
        result = host->Draw(device,
                            BoundDraw(true, type, baseVertex, minIndex, vertexCount, startIndex, primitiveCount));
    if (result >= 0) headless::NoteEffectDraw({1, type, base, minIndex, vertexCount, startIndex, primitiveCount});
    return Record(call, result, {type, base, minIndex, vertexCount, startIndex, primitiveCount});
}

DisplayResult CopyBackBufferToTexture(GpuDevice* device, GpuTexture* texture) {
    const DisplayCall call = DisplayCall::CopyBackBufferToTexture;
    // The headless back buffer holds no picture: the copy is traced, nothing is written.
    DisplayResult result = Admit(call, Alive(device) && Alive(texture));
    if (DisplayHost* host = headless::DrawingHost(); host && result >= 0)
        result = host->CopyBackBufferToTexture(device, texture);
    return Record(call, result, {});
}

void AddRef(GpuVertexBuffer* object) { if (Alive(object)) ++object->refs; }
void Release(GpuVertexBuffer* object) { ReleaseObject(object, ResourceKind::VertexBuffer); }
void AddRef(GpuIndexBuffer* object) { if (Alive(object)) ++object->refs; }
void Release(GpuIndexBuffer* object) { ReleaseObject(object, ResourceKind::IndexBuffer); }
void AddRef(GpuTexture* object) { if (Alive(object)) ++object->refs; }
void Release(GpuTexture* object) { ReleaseObject(object, ResourceKind::Texture); }
void AddRef(GpuVertexDeclaration* object) { if (Alive(object)) ++object->refs; }
void Release(GpuVertexDeclaration* object) { ReleaseObject(object, ResourceKind::Declaration); }
void AddRef(GpuVertexProgram* object) { if (Alive(object)) ++object->refs; }
void Release(GpuVertexProgram* object) { ReleaseObject(object, ResourceKind::VertexProgram); }
void AddRef(GpuPixelProgram* object) { if (Alive(object)) ++object->refs; }
void Release(GpuPixelProgram* object) { ReleaseObject(object, ResourceKind::PixelProgram); }
void AddRef(GpuQuery* object) { if (Alive(object)) ++object->refs; }
void Release(GpuQuery* object) { ReleaseObject(object, ResourceKind::Query); }

namespace {
bool SurfaceSurvivesReset(const GpuSurface& surface) {
    return surface.texture && surface.texture->desc.pool == kPoolManaged;
}

int DefaultPoolObjectsOf(const GpuDevice* device) {
    const ResourceState& state = Resources();
    int live = 0;
    for (const auto& buffer : state.vertexBuffers)
        live += buffer->refs > 0 && buffer->device == device && buffer->pool == kPoolDefault ? 1 : 0;
    for (const auto& buffer : state.indexBuffers)
        live += buffer->refs > 0 && buffer->device == device && buffer->pool == kPoolDefault ? 1 : 0;
    for (const auto& texture : state.textures)
        live += texture->refs > 0 && texture->device == device && texture->desc.pool == kPoolDefault ? 1 : 0;
    for (const auto& query : state.queries) live += query->refs > 0 && query->device == device ? 1 : 0;
    return live;
}

void ResetResources() { Resources() = ResourceState{}; }

int LiveResources() {
    const ResourceState& state = Resources();
    return CountLive(state.vertexBuffers) + CountLive(state.indexBuffers) + CountLive(state.textures) +
           CountLive(state.declarations) + CountLive(state.vertexPrograms) + CountLive(state.pixelPrograms) +
           CountLive(state.queries);
}
}  // namespace

namespace headless {

const std::vector<std::uint8_t>& VertexBufferBytes(const GpuVertexBuffer* buffer) {
    return buffer ? buffer->bytes : NoBytes();
}

const std::vector<std::uint8_t>& IndexBufferBytes(const GpuIndexBuffer* buffer) {
    return buffer ? buffer->bytes : NoBytes();
}

const std::vector<std::uint8_t>& TextureLevelBytes(const GpuTexture* texture, std::uint32_t face,
                                                   std::uint32_t level) {
    const std::vector<std::uint8_t>* bytes = LevelBytes(const_cast<GpuTexture*>(texture), face, level);
    return bytes ? *bytes : NoBytes();
}

const std::vector<std::uint8_t>& SurfaceBytes(const GpuSurface* surface) {
    if (!surface) return NoBytes();
    const std::vector<std::uint8_t>* bytes = SurfaceStore(const_cast<GpuSurface*>(surface));
    return bytes ? *bytes : NoBytes();
}

int LiveVertexBuffers() { return CountLive(Resources().vertexBuffers); }
int LiveIndexBuffers() { return CountLive(Resources().indexBuffers); }
int LiveTextures() { return CountLive(Resources().textures); }

int LiveDefaultPoolObjects() {
    int live = 0;
    for (const auto& device : HeadlessDisplayState().devices) live += DefaultPoolObjectsOf(device.get());
    return live;
}

const GpuTexture* BoundTexture(std::uint32_t stage) {
    return stage < kTextureStages ? Resources().stages[stage] : nullptr;
}
const GpuVertexBuffer* BoundStream(std::uint32_t stream) {
    return stream < kVertexStreams ? Resources().streams[stream] : nullptr;
}
const GpuIndexBuffer* BoundIndices() { return Resources().indices; }
const GpuVertexDeclaration* BoundDeclaration() { return Resources().declaration; }
const GpuVertexProgram* BoundVertexProgram() { return Resources().vertexProgram; }
const GpuPixelProgram* BoundPixelProgram() { return Resources().pixelProgram; }

std::vector<VertexElement> DeclarationElements(const GpuVertexDeclaration* declaration) {
    return declaration ? declaration->elements : std::vector<VertexElement>{};
}
std::uint32_t ProgramId(const GpuVertexProgram* program) { return program ? program->id : 0xFFFFFFFFu; }
std::uint32_t ProgramId(const GpuPixelProgram* program) { return program ? program->id : 0xFFFFFFFFu; }

const float* VertexConstant(std::uint32_t reg) {
    return reg < kVertexConstantRegisters ? Resources().vertexConstants[reg] : nullptr;
}

}  // namespace headless
}  // namespace platform
