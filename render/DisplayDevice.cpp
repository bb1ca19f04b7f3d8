#include "render/DisplayDevice.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "platform/Debug.h"
#include "platform/MessageBox.h"
#include "render/DeviceSettings.h"
#include "render/RenderPackage.h"
#include "render/RenderSettings.h"
#include "render/RenderView.h"
#include "render/RendererGlobals.h"
#include "render/WorldRenderer.h"

using namespace platform;

VELKOR_REGISTER_SERVICE(DisplayDevice, CreateOnHeap<DisplayDevice>);

namespace {
constexpr const char* kCaption = "ERROR";
constexpr const char* kUnknownError = "Failed to create DirectX.\n\nUnknown error occurred.";
constexpr const char* kRuntimeMissing =
    "Failed to create DirectX.\n\nPlease ensure latest DirectX runtime is installed.";
constexpr const char* kNoAdapter = "Failed to create DirectX.\n\nNo supported display adapter present.";
constexpr const char* kNoFiltering =
    "Failed to create DirectX.\n\nYour display adapter does not support the required filtering levels.";
constexpr const char* kNoShaders =
    "Failed to create DirectX.\n\nYour display adapter does not support pixel shader v1.1 or higher.";

constexpr float kUnknownModelExtent = 1000000.0f;

bool EqualsNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 'a' + 'A') : *a;
        char y = *b >= 'a' && *b <= 'z' ? static_cast<char>(*b - 'a' + 'A') : *b;
        if (x != y) return false;
    }
    return *a == *b;
}
}  // namespace

DisplayDevice::~DisplayDevice() { Destroy(); }

// ---- Chunk-handler provider -------------------------------------------------------------------

void DisplayDevice::CreatePackageDefault(RenderPackage** out) { CreatePackage(out, RenderPackage::kTypeChunk, nullptr); }

void DisplayDevice::ReleasePackageRef(RenderPackage** package) { ReleasePackage(package); }

void DisplayDevice::AssignPackageContainer(RenderPackage* package, std::int32_t containerId) {
    if (package) package->AssignContainer(containerId);
}

void DisplayDevice::DetachPackage(RenderPackage* package) { AssignPackageContainer(package, -1); }

// ---- Creation -----------------------------------------------------------------------------------

std::int32_t DisplayDevice::Fail(WindowId owner, const char* text) {
    ShowMessageBox(owner, text, kCaption, MessageBoxIcon::Error);
    return -1;
}

void DisplayDevice::PublishSurfaces() {
    g_displayObjects.direct3D = direct3D_;
    g_displayObjects.device = device_;
    g_displayObjects.backBuffer = backBuffer_;
    g_displayObjects.depthSurface = depthSurface_;
}

std::int32_t DisplayDevice::Create() {
    const WindowId window = MainWindow();
    if (window == kNoWindow) return Fail(kNoWindow, kUnknownError);
    window_ = window;
    created_ = 1;
    holdsSettings_ = true;

    DeviceSettings& settings = DeviceSettings::Instance();
    if (settings.Init(window_) < 0) return Fail(window_, kRuntimeMissing);

    std::uint32_t adapterCount = 0;
    if (AdapterList::Instance().GetCount(&adapterCount) < 0) return Fail(window_, kNoAdapter);
    std::uint32_t adapter = 0;
    bool found = false;
    for (; adapter < adapterCount; ++adapter) {
        if (DisplayModeList::Instance().Build(adapter, 640, 480, 2048, 1536) >= 0) {
            found = true;
            break;
        }
    }
    if (!found) return Fail(window_, kNoAdapter);

    const DisplayMode wanted{640, 480, 60, display_format::kX8R8G8B8};
    std::uint32_t listIndex = 0;
    displayModeIndex_ = DisplayModeList::Instance().FindMode(adapter, wanted, &listIndex) >= 0
                            ? static_cast<std::int32_t>(listIndex)
                            : 0;

    if (settings.CreateDevice(adapter, displayModeIndex_, false) < 0) return Fail(window_, kNoAdapter);
    if (settings.CheckDxtFiltering(adapter, displayModeIndex_) < 0) return Fail(window_, kNoFiltering);
    if (settings.CheckShaderVersions() != 0) return Fail(window_, kNoShaders);
    settings.ChooseMultisample();

    settings.GetDirect3D(&direct3D_);
    settings.GetDevice(&device_);
    if (!direct3D_ || !device_) return Fail(window_, kNoAdapter);

    std::int32_t width = 640;
    std::int32_t height = 480;
    if (!GetClientSize(window_, &width, &height)) {
        width = 640;
        height = 480;
    }
    viewport_ = {0, 0, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 0.0f, 1.0f};

    GetDepthStencilSurface(device_, &depthSurface_);
    GetBackBuffer(device_, 0, 0, kBackBufferMono, &backBuffer_);
    PublishSurfaces();
    surfacesHeld_ = 1;
    lost_ = 1;

    if (!WorldRenderer::Instance().Init(device_, backBuffer_, depthSurface_)) return Fail(window_, kUnknownError);

    platform::Clear(device_, 0, nullptr, kClearTarget | kClearDepth | kClearStencil, kClearColour, 1.0f, 0);
    platform::Present(device_, nullptr, nullptr, window_);
    return 0;
}

void DisplayDevice::Destroy() {
    if (!holdsSettings_) return;
    holdsSettings_ = false;
    while (!WorldRenderer::Instance().Shutdown()) {
    }
    if (depthSurface_) platform::Release(depthSurface_);
    if (backBuffer_) platform::Release(backBuffer_);
    depthSurface_ = nullptr;
    backBuffer_ = nullptr;
    device_ = nullptr;
    direct3D_ = nullptr;
    g_displayObjects = {};
    surfacesHeld_ = 0;
    DeviceSettings::Instance().Release();
    AdapterList::Instance().Release();
    DisplayModeList::Instance().Clear();
}

// ---- Frame --------------------------------------------------------------------------------------

bool DisplayDevice::SetLoadMode(std::int32_t mode) {
    switch (mode) {
        case 0: {
            if (loadMode_ == 1) {
                const std::uint32_t frame = WorldRenderer::Instance().FrameNumber();
                if (!frameMarkSet_) {
                    frameMark_ = frame;
                    frameMarkSet_ = true;
                }
                if (frame - frameMark_ < 3) return false;
                frameMarkSet_ = false;
            }
            loadMode_ = 0;
            SynchronousLoading = 0;
            SynchronousUnloading = 0;
            return true;
        }
        case 1: loadMode_ = 1; return true;
        case 2:
            loadMode_ = 2;
            SynchronousLoading = 1;
            return true;
        case 3:
            loadMode_ = 3;
            WorldRenderer::Instance().EndFrame();
            SynchronousUnloading = 1;
            return true;
        case 4: presentingEnabled_ = 0; return true;
        case 5:
            if (!presentingEnabled_) presentSkipCount_ = 2;
            presentingEnabled_ = 1;
            return true;
        default: loadMode_ = mode; return true;
    }
}

void DisplayDevice::DrawFrame() {
    if (CheckDeviceLost() < 0) return;
    if (loadMode_ == 1 && renderTarget_) renderTarget_->Render();
    WorldRenderer& renderer = WorldRenderer::Instance();
    if (created_ && presentSkipCount_ == 0 && presentingEnabled_) {
        if (renderer.Present(kNoWindow) < 0) {
            lost_ = 1;
            return;
        }
    }
    platform::SetViewport(device_, &viewport_);
    if (presentingEnabled_) renderer.ClearTargets();
    for (RenderPackage* package : packages_) {
        if (package) package->OnFrame();
    }
    renderer.BeginScene();
    renderer.RenderViews();
    renderer.EndScene();
    renderer.EndFrame();
    bool first = true;
    for (RenderView* view : views_) {
        if (!view) continue;
        view->BeginFrame(first);
        first = false;
    }
    if (presentSkipCount_ > 0) --presentSkipCount_;
}

// ---- Slots --------------------------------------------------------------------------------------

void DisplayDevice::CreatePackage(RenderPackage** out, std::int32_t type, const std::uint32_t* descriptor) {
    RenderPackage* package = static_cast<RenderPackage*>(ObjectFactory::Create(ObjectId::RenderPackage));
    if (out) *out = package;
    if (!package) return;
    package->Init(type, descriptor);
    for (RenderPackage*& slot : packages_) {
        if (!slot) {
            slot = package;
            return;
        }
    }
    DebugOutput("DisplayDevice: all 1000 package slots are taken; the package is not updated by the frame\n");
}

void DisplayDevice::ReleasePackage(RenderPackage** reference) {
    if (!reference || !*reference) return;
    RenderPackage* package = *reference;
    *reference = nullptr;
    package->Teardown();
    for (RenderPackage*& slot : packages_) {
        if (slot == package) slot = nullptr;
    }
    DestroyPooled(package);
}

void DisplayDevice::CreateView(RenderView** out, FrameListener* listener) {
    RenderView* view = static_cast<RenderView*>(ObjectFactory::Create(ObjectId::RenderView));
    if (out) *out = view;
    if (!view) return;
    view->AcquireSpriteBuffers();
    view->SetRenderTargetSize(static_cast<float>(viewport_.width), static_cast<float>(viewport_.height));
    const std::int32_t index = view->Index();
    if (index >= 0 && index < kMaxViews) {
        views_[index] = view;
    } else {
        DebugOutput("DisplayDevice: a view without a renderer slot is not drawn\n");
    }
    view->SetFrameListener(listener);
}

void DisplayDevice::ReleaseView(RenderView** reference) {
    if (!reference || !*reference) return;
    RenderView* view = *reference;
    *reference = nullptr;
    view->Release();
    for (RenderView*& slot : views_) {
        if (slot == view) slot = nullptr;
    }
    DestroyPooled(view);
}

void DisplayDevice::CreateRenderTarget(RenderTargetTexture** out, RenderTargetListener* listener) {
    if (!out) return;
    *out = nullptr;
    if (renderTarget_) return;
    RenderTargetTexture* target =
        static_cast<RenderTargetTexture*>(ObjectFactory::Create(ObjectId::RenderTargetTexture));
    if (!target) return;
    target->SetListener(listener);
    target->SetIndex(0);
    renderTarget_ = target;
    *out = target;
}

void DisplayDevice::ReleaseRenderTarget(RenderTargetTexture** reference) {
    if (!reference || !*reference) return;
    RenderTargetTexture* target = *reference;
    *reference = nullptr;
    if (target->GetIndex() == 0 && renderTarget_ == target) renderTarget_ = nullptr;
    DestroyPooled(target);
}

void DisplayDevice::CreateCaptureTexture(CaptureTexture** out, const CaptureDescriptor& descriptor) {
    if (!out) return;
    *out = nullptr;
    for (int slot = 0; slot < kMaxCaptureTextures; ++slot) {
        if (captures_[slot]) continue;
        CaptureTexture* texture = static_cast<CaptureTexture*>(ObjectFactory::Create(ObjectId::CaptureTexture));
        if (!texture) return;
        texture->SetIndex(slot);
        texture->Init(descriptor);
        captures_[slot] = texture;
        *out = texture;
        return;
    }
}

void DisplayDevice::ReleaseCaptureTexture(CaptureTexture** reference) {
    if (!reference || !*reference) return;
    CaptureTexture* texture = *reference;
    *reference = nullptr;
    const std::int32_t slot = texture->GetIndex();
    if (slot >= 0 && slot < kMaxCaptureTextures && captures_[slot] == texture) captures_[slot] = nullptr;
    texture->ReleaseResource();
    DestroyPooled(texture);
}

void DisplayDevice::ApplyRenderSetting(const char* text, std::int32_t) { WorldRenderer::Instance().ApplyRenderSetting(text); }

void DisplayDevice::SetRenderTime(float seconds) { WorldRenderer::Instance().SetRenderTime(seconds); }

void DisplayDevice::SetPrimaryFrameListener(RenderView** out, FrameListener* listener) {
    RenderView* first = nullptr;
    for (RenderView* view : views_) {
        if (!view) continue;
        view->SetFrameListener(nullptr);
        if (!first) first = view;
    }
    if (first) first->SetFrameListener(listener);
    if (out) *out = first;
}

void* DisplayDevice::Alloc(std::size_t size) { return std::malloc(size); }

void DisplayDevice::Free(void* block) { std::free(block); }

void DisplayDevice::GetModelBounds(std::uint16_t modelHandle, float corners[8][4]) const {
    if (const std::uint8_t* model = WorldRenderer::Instance().FindModel(modelHandle)) {
        std::memcpy(corners, model + WorldRenderer::kModelBoundsOffset, sizeof(float) * 8 * 4);
        return;
    }
    for (int i = 0; i < 8; ++i) {
        corners[i][0] = (i & 4) ? kUnknownModelExtent : -kUnknownModelExtent;
        corners[i][1] = (i & 2) ? kUnknownModelExtent : -kUnknownModelExtent;
        corners[i][2] = (i & 1) ? kUnknownModelExtent : -kUnknownModelExtent;
        corners[i][3] = 1.0f;
    }
}

// ---- Settings that need a reset -----------------------------------------------------------------

bool DisplayDevice::SetAntialias(const std::uint8_t* flag) {
    if (flag && *flag != antialias_) {
        antialias_ = *flag;
        resetRequested_ = 1;
    }
    return true;
}

bool DisplayDevice::SetSyncEveryFrame(const std::uint8_t* flag) {
    if (flag && *flag != syncEveryFrame_) {
        syncEveryFrame_ = *flag;
        resetRequested_ = 1;
    }
    return true;
}

bool DisplayDevice::SetFilterLevel(const std::int32_t* level) {
    if (!level || *level == filterLevel_) return true;
    filterLevel_ = *level;
    return DeviceSettings::Instance().SetFilterLevel(filterLevel_) >= 0;
}

bool DisplayDevice::SetBrightness(float brightness) {
    if (!(brightness == brightness_)) {
        brightness_ = brightness;
        ApplyGamma(brightness);
    }
    return true;
}

// ---- Device loss and reset ----------------------------------------------------------------------

DisplayResult DisplayDevice::CheckDeviceLost() {
    if (!lost_ && !resetRequested_) return kDisplayOk;
    if (!device_) return kDisplayFail;
    const DisplayResult result = TestCooperativeLevel(device_);
    if (result < 0 || resetRequested_) ReleaseForReset();
    if (result == kDisplayDeviceLost) {
        WaitForDisplay(kLostWaitMilliseconds);
        return result;
    }
    if (result < 0 || resetRequested_) {
        const DisplayResult reset = DeviceSettings::Instance().Reset();
        if (reset < 0) return reset;
    }
    RestoreAfterReset();
    lost_ = 0;
    resetRequested_ = 0;
    return kDisplayOk;
}

bool DisplayDevice::ReleaseForReset() {
    if (!surfacesHeld_) return false;
    surfacesHeld_ = 0;
    lost_ = 1;
    for (RenderView* view : views_) {
        if (!view) continue;
        view->SetRenderTargetSize(static_cast<float>(viewport_.width), static_cast<float>(viewport_.height));
        view->ReleaseDeviceBuffers();
    }
    WorldRenderer& renderer = WorldRenderer::Instance();
    renderer.EndFrame();
    g_displayObjects.backBuffer = nullptr;
    g_displayObjects.depthSurface = nullptr;
    if (depthSurface_) platform::Release(depthSurface_);
    if (backBuffer_) platform::Release(backBuffer_);
    depthSurface_ = nullptr;
    backBuffer_ = nullptr;
    renderer.ReleaseForReset();
    DeviceSettings& settings = DeviceSettings::Instance();
    settings.SetAntialias(antialias_ != 0);
    settings.SetSyncEveryFrame(syncEveryFrame_ != 0);
    return true;
}

bool DisplayDevice::RestoreAfterReset() {
    if (surfacesHeld_) return false;
    surfacesHeld_ = 1;
    DeviceSettings& settings = DeviceSettings::Instance();
    settings.ResetStateCache();
    settings.SetFilterLevel(filterLevel_);
    settings.ApplyAntialiasState(antialias_ != 0);
    ApplyGamma(brightness_);
    WorldRenderer::Instance().RestoreAfterReset();
    GetDepthStencilSurface(device_, &depthSurface_);
    GetBackBuffer(device_, 0, 0, kBackBufferMono, &backBuffer_);
    PublishSurfaces();
    for (RenderView* view : views_) {
        if (view) view->AcquireSpriteBuffers();
    }
    return true;
}

std::int32_t DisplayDevice::DetachWindow() {
    WorldRenderer::Instance().EndFrame();
    created_ = 0;
    window_ = kNoWindow;
    return 0;
}

void DisplayDevice::SetWindowSize(std::uint32_t width, std::uint32_t height) {
    if (viewport_.width != 0 && viewport_.height != 0) return;
    viewport_.width = width;
    viewport_.height = height;
    ReleaseForReset();
    if (DeviceSettings::Instance().ResizeBackBuffer(width, height) >= 0) RestoreAfterReset();
}

void DisplayDevice::SetDisplayMode(std::uint32_t width, std::uint32_t height, std::int32_t modeIndex) {
    if (modeIndex == displayModeIndex_) return;
    std::uint32_t count = 0;
    DisplayModeList::Instance().GetCount(&count);
    if (modeIndex < 0 || static_cast<std::uint32_t>(modeIndex) >= count) {
        DebugPrintf("DisplayDevice: display mode %d is not one of the %u listed\n", modeIndex, count);
        return;
    }
    ReleaseForReset();
    if (DeviceSettings::Instance().ResetWithMode(modeIndex, false) < 0) return;
    // The new mode counts only once the device runs in it.
    viewport_.width = width;
    viewport_.height = height;
    displayModeIndex_ = modeIndex;
    for (RenderView* view : views_) {
        if (view) view->SetRenderTargetSize(static_cast<float>(width), static_cast<float>(height));
    }
    RestoreAfterReset();
}

void DisplayDevice::CollectViewRects(ViewRectList& list) const {
    for (RenderView* view : views_) {
        if (!view || list.count >= ViewRectList::kCapacity) continue;
        const Viewport& viewport = view->RequestedViewport();
        const float width = view->TargetWidth();
        const float height = view->TargetHeight();
        ViewRect& rect = list.rects[list.count++];
        rect.x = width > 0.0f ? static_cast<float>(viewport.x) / width : 0.0f;
        rect.y = height > 0.0f ? static_cast<float>(viewport.y) / height : 0.0f;
        rect.width = width > 0.0f ? static_cast<float>(viewport.width) / width : 0.0f;
        rect.height = height > 0.0f ? static_cast<float>(viewport.height) / height : 0.0f;
        rect.view = view;
    }
}

// ---- Gamma --------------------------------------------------------------------------------------

void DisplayDevice::BuildGammaRamp(float brightness, GammaRamp* ramp) {
    if (std::isnan(brightness)) {
        brightness = 1.0f;
    } else if (std::isinf(brightness) && brightness > 0.0f) {
        brightness = kMaxBrightness;
    } else if (!(brightness > 0.0f)) {
        brightness = kMinBrightness;
    }
    const float exponent = 1.0f / brightness;
    for (int i = 0; i < 256; ++i) {
        const float v = std::pow(static_cast<float>(i + 1) / 256.0f, exponent) * 65535.0f;
        std::uint16_t entry = 0;
        if (!(v > 0.0f)) {
            entry = 0;
        } else if (!(v < 65535.0f)) {
            entry = 65535;
        } else {
            entry = static_cast<std::uint16_t>(v);
        }
        ramp->red[i] = entry;
        ramp->green[i] = entry;
        ramp->blue[i] = entry;
    }
}

void DisplayDevice::ApplyGamma(float brightness) {
    GammaRamp ramp;
    BuildGammaRamp(brightness, &ramp);
    DeviceCaps caps{};
    if (!device_ || GetDeviceCaps(device_, &caps) < 0) return;
    if (!(caps.caps2 & kCaps2FullScreenGamma)) return;
    const std::uint32_t flags = (caps.caps2 & kCaps2CanCalibrateGamma) ? kGammaCalibrate : kGammaNoCalibration;
    SetGammaRamp(device_, 0, flags, &ramp);
}

// ---- Debug variables, messages, occlusion -------------------------------------------------------

std::int32_t DisplayDevice::Count() const { return kDebugVariableCount; }

const char* DisplayDevice::Name(std::int32_t index) const {
    const DebugVariable* variable = FindDebugVariable(index);
    return variable ? variable->name : nullptr;
}

std::int32_t DisplayDevice::Minimum(std::int32_t index) const {
    const DebugVariable* variable = FindDebugVariable(index);
    return variable ? variable->minimum : 0;
}

std::int32_t DisplayDevice::Maximum(std::int32_t index) const {
    const DebugVariable* variable = FindDebugVariable(index);
    return variable ? variable->maximum : 0;
}

std::int32_t DisplayDevice::Value(std::int32_t index) const {
    const DebugVariable* variable = FindDebugVariable(index);
    return variable ? variable->value : 0;
}

void DisplayDevice::SetValue(std::int32_t index, std::int32_t value) { SetDebugVariableValue(index, value); }

void DisplayDevice::OnMessage(const char* command, const char*) {
    if (command && EqualsNoCase(command, "ToggleOccluders")) OcclusionTestEnabled = OcclusionTestEnabled ? 0 : 1;
}

bool DisplayDevice::IsOcclusionEnabled() const { return OcclusionTestEnabled != 0; }
