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
//   SetSamplerState: sampler, state, value
//   GetBackBuffer: swap chain, index, kind
//   SetGammaRamp: swap chain, flags, red[0], red[255]
#include "platform/Display.h"

#include <cstring>
#include <initializer_list>
#include <memory>

#include "platform/Backend.h"
#include "platform/Debug.h"

struct platform::DisplaySystem {
    int refs;
};
struct platform::GpuDevice {
    int refs;
};
struct platform::GpuSurface {
    int refs;
    platform::GpuDevice* device;
};

namespace platform {
namespace {
using headless::DisplayCall;

constexpr int kSamplers = 16;
constexpr int kSamplerStates = 14;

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
    std::vector<Injection> injections;
    Loss loss = Loss::None;
    int lostAnswers = 0;
    PresentParameters parameters{};
    std::uint32_t renderStates[kRenderStateCount]{};
    std::uint32_t samplerStates[kSamplers][kSamplerStates]{};
    bool hasRamp = false;
    GammaRamp ramp{};
};

DisplayState& State() {
    static DisplayState state;
    return state;
}

DisplayHost* g_host = nullptr;

DisplayResult Record(DisplayCall call, DisplayResult result, std::initializer_list<std::uint32_t> args) {
    headless::DisplayCallRecord record{call, {}, result};
    int i = 0;
    for (std::uint32_t arg : args) {
        if (i < 6) record.args[i++] = arg;
    }
    State().trace.push_back(record);
    return result;
}

// True when an injected answer replaces this call's own.
bool Injected(DisplayCall call, DisplayResult* result) {
    std::vector<Injection>& injections = State().injections;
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
    const std::vector<headless::ScriptedAdapter>& adapters = State().script.adapters;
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
    } else if (!Injected(call, &result) && g_host) {
        result = draw(*g_host);
    }
    return Record(call, result, args);
}

DisplayResult DeviceCall(DisplayCall call, GpuDevice* device, std::initializer_list<std::uint32_t> args) {
    return DeviceCall(call, device, args, [](DisplayHost&) { return kDisplayOk; });
}

GpuSurface* NewSurface(GpuDevice* device) {
    State().surfaces.push_back(std::make_unique<GpuSurface>(GpuSurface{1, device}));
    return State().surfaces.back().get();
}
}  // namespace

void AttachDisplayHost(DisplayHost* host) { g_host = host; }

DisplayHost* AttachedDisplayHost() { return g_host; }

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
    if (g_host && !g_host->Describe(&State().script)) {
        Record(DisplayCall::CreateDisplaySystem, kDisplayNotAvailable, {version});
        return nullptr;
    }
    State().systems.push_back(std::make_unique<DisplaySystem>(DisplaySystem{1}));
    Record(DisplayCall::CreateDisplaySystem, kDisplayOk, {version});
    return State().systems.back().get();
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
    std::uint32_t count = static_cast<std::uint32_t>(State().script.adapters.size());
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
    std::strncpy(identifier->driver, "headless", sizeof identifier->driver - 1);
    std::strncpy(identifier->description, scripted->description.c_str(), sizeof identifier->description - 1);
    std::strncpy(identifier->deviceName, "HEADLESS", sizeof identifier->deviceName - 1);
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
    for (const headless::FormatCheckRule& rule : State().script.formatChecks) {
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
    const headless::DisplayScript& script = State().script;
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
    DisplayState& state = State();
    auto created = std::make_unique<GpuDevice>(GpuDevice{1});
    if (g_host) {
        result = g_host->CreateDevice(created.get(), focusWindow, *parameters);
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
    *caps = State().script.caps;
    return Record(call, kDisplayOk, {});
}

DisplayResult TestCooperativeLevel(GpuDevice* device) {
    const DisplayCall call = DisplayCall::TestCooperativeLevel;
    if (!Alive(device)) return Record(call, Misuse(call), {});
    DisplayResult result = kDisplayOk;
    if (Injected(call, &result)) return Record(call, result, {});
    DisplayState& state = State();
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
    DisplayState& state = State();
    if (state.loss == Loss::Lost) return Record(call, kDisplayDeviceLost, args);
    for (const std::unique_ptr<GpuSurface>& surface : state.surfaces) {
        if (surface->device == device && surface->refs > 0) {
            DebugOutput("headless display: Reset while a surface of the device is still referenced\n");
            return Record(call, kDisplayInvalidCall, args);
        }
    }
    if (g_host) {
        result = g_host->Reset(device, *parameters);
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
    if (State().loss != Loss::None) return Record(call, kDisplayDeviceLost, {destinationWindow});
    if (g_host) result = g_host->Present(device, destinationWindow);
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
    if (result >= 0 && state < kRenderStateCount) State().renderStates[state] = value;
    return result;
}

DisplayResult SetSamplerState(GpuDevice* device, std::uint32_t sampler, std::uint32_t state,
                              std::uint32_t value) {
    DisplayResult result =
        DeviceCall(DisplayCall::SetSamplerState, device, {sampler, state, value},
                   [&](DisplayHost& host) { return host.SetSamplerState(device, sampler, state, value); });
    if (result >= 0 && sampler < kSamplers && state < kSamplerStates)
        State().samplerStates[sampler][state] = value;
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
    if (g_host) {
        result = g_host->SetGammaRamp(device, *ramp);
        if (result < 0) return Record(call, result, args);
    }
    State().ramp = *ramp;
    State().hasRamp = true;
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
                                         "ReleaseSurface"};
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
    DisplayState& state = State();
    state = DisplayState{};
    state.script = script;
}

const std::vector<DisplayCallRecord>& DisplayTrace() { return State().trace; }

void ClearDisplayTrace() { State().trace.clear(); }

int CountDisplayCalls(DisplayCall call) {
    int count = 0;
    for (const DisplayCallRecord& record : State().trace) count += record.call == call ? 1 : 0;
    return count;
}

void FailDisplayCall(DisplayCall call, DisplayResult result, int skip, int times) {
    if (times == 0) return;
    State().injections.push_back({call, result, skip < 0 ? 0 : skip, times < 0 ? -1 : times});
}

void LoseDisplayDevice(int lostAnswers) {
    DisplayState& state = State();
    state.lostAnswers = lostAnswers;
    state.loss = lostAnswers > 0 ? Loss::Lost : Loss::NotReset;
}

int LiveDisplayObjects() {
    int live = 0;
    for (const auto& system : State().systems) live += system->refs > 0 ? 1 : 0;
    for (const auto& device : State().devices) live += device->refs > 0 ? 1 : 0;
    for (const auto& surface : State().surfaces) live += surface->refs > 0 ? 1 : 0;
    return live;
}

const PresentParameters& DevicePresentParameters() { return State().parameters; }

std::uint32_t DeviceRenderState(std::uint32_t state) {
    return state < kRenderStateCount ? State().renderStates[state] : 0;
}

std::uint32_t DeviceSamplerState(std::uint32_t sampler, std::uint32_t state) {
    return sampler < kSamplers && state < kSamplerStates ? State().samplerStates[sampler][state] : 0;
}

bool HasGammaRamp() { return State().hasRamp; }

const GammaRamp& LastGammaRamp() { return State().ramp; }

}  // namespace headless
}  // namespace platform
