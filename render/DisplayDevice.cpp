/*
 * Creates the display device, draws each frame, hands out packages, views and textures, and
 * carries its surfaces and views through a device reset. Create sets up the shared DeviceSettings
 * and publishes the surfaces in g_displayObjects; Destroy gives them back. DrawFrame begins with
 * CheckDeviceLost, which puts ReleaseForReset and RestoreAfterReset around the reset, with
 * m_surfacesHeld keeping the two in step. SetAntialias and SetSyncEveryFrame only raise
 * m_resetRequested and wait for the next frame. Packages and views sit in slot arrays that the
 * frame walks over, so they must go back through the matching release method.
 */
#include "render/DisplayDevice.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "core/WholeNumber.h"
#include "platform/Debug.h"
#include "platform/MessageBox.h"
#include "platform/Thread.h"
#include "platform/WindowId.h"
#include "render/DeviceSettings.h"
#include "render/FontManager.h"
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

DisplayDevice::~DisplayDevice() {
    // Fonts whose glyph pages this device holds give them back while it can still take them.
    if (FontManager* fonts = ServiceTable::Get<FontManager>(ServiceId::FontManager)) fonts->DropProvider(this);
    Destroy();
}

// ---- Chunk-handler provider -------------------------------------------------------------------

void DisplayDevice::CreatePackageDefault(RenderPackage** out) {
    CreatePackage(out, RenderPackage::kTypeChunk, nullptr);
}

void DisplayDevice::ReleasePackageRef(RenderPackage** package) { ReleasePackage(package); }

void DisplayDevice::AssignPackageContainer(RenderPackage* package, std::int32_t containerId) {
    if (package) package->AssignContainer(containerId);
}

void DisplayDevice::DetachPackage(RenderPackage* package) { AssignPackageContainer(package, -1); }

// The handlers handed out are always packages.
ChunkHandler* DisplayDevice::CreateHandler() {
    RenderPackage* package = nullptr;
    CreatePackageDefault(&package);
    return package;
}

void DisplayDevice::DestroyHandler(ChunkHandler* handler) {
    // The downcast relies on CreateHandler, which makes nothing but RenderPackage objects; a
    // handler from another provider must not come here.
    RenderPackage* package = static_cast<RenderPackage*>(handler);
    if (package) ReleasePackageRef(&package);
}

void DisplayDevice::Activate(ChunkHandler* handler, int containerId) {
    AssignPackageContainer(static_cast<RenderPackage*>(handler), containerId);
}

void DisplayDevice::Deactivate(ChunkHandler* handler) { DetachPackage(static_cast<RenderPackage*>(handler)); }

// ---- Creation -----------------------------------------------------------------------------------

std::int32_t DisplayDevice::Fail(WindowId owner, const char* text) {
    ShowMessageBox(owner, text, kCaption, MessageBoxIcon::Error);
    return -1;
}

// Other rendering code, such as DeviceSettings::CreateTextureResource, reads these shared
// pointers. They carry no references of their own, so they have to be republished or cleared
// whenever the surfaces change.
void DisplayDevice::PublishSurfaces() {
    g_displayObjects.direct3D = m_direct3D;
    g_displayObjects.device = m_device;
    g_displayObjects.backBuffer = m_backBuffer;
    g_displayObjects.depthSurface = m_depthSurface;
}

// Returns 0, or -1 after showing a message box. The steps build on each other: window, display
// system, an adapter with a usable mode, device, capability checks, surfaces, then the world
// renderer.
std::int32_t DisplayDevice::Create() {
    const WindowId window = MainWindow();
    if (window == kNoWindow) return Fail(kNoWindow, kUnknownError);
    m_window = window;
    m_created = 1;
    // Set before the first step that can take hold of anything, so Destroy also cleans up after a
    // Create that stopped half way.
    m_holdsSettings = true;
    // The device starts in its initial load mode, which loads and unloads nothing at once,
    // whatever a device before it in the process was left in (a program's exit ends in mode 3).
    SynchronousLoading = 0;
    SynchronousUnloading = 0;

    DeviceSettings& settings = DeviceSettings::Instance();
    if (settings.Init(m_window) < 0) return Fail(m_window, kRuntimeMissing);

    std::uint32_t adapterCount = 0;
    if (AdapterList::Instance().GetCount(&adapterCount) < 0) return Fail(m_window, kNoAdapter);
    std::uint32_t adapter = 0;
    bool found = false;
    // Takes the first adapter with at least one usable mode. Each Build replaces the list, also
    // the one settings.Init made, so after the break it describes the adapter found and listIndex
    // below refers to it.
    for (; adapter < adapterCount; ++adapter) {
        if (DisplayModeList::Instance().Build(adapter, 640, 480, 2048, 1536) >= 0) {
            found = true;
            break;
        }
    }
    if (!found) return Fail(m_window, kNoAdapter);

    const DisplayMode wanted{640, 480, 60, display_format::kX8R8G8B8};
    std::uint32_t listIndex = 0;
    // If the wanted 640x480 mode at 60 Hz is not listed, the first entry is used, which exists
    // because Build succeeded.
    m_displayModeIndex = DisplayModeList::Instance().FindMode(adapter, wanted, &listIndex) >= 0
                             ? static_cast<std::int32_t>(listIndex)
                             : 0;

    if (settings.CreateDevice(adapter, m_displayModeIndex, false) < 0) return Fail(m_window, kNoAdapter);
    if (settings.CheckDxtFiltering(adapter, m_displayModeIndex) < 0) return Fail(m_window, kNoFiltering);
    if (settings.CheckShaderVersions() != 0) return Fail(m_window, kNoShaders);
    settings.ChooseMultisample();

    // These two pointers are borrowed from DeviceSettings without a reference; that is why Destroy
    // only nulls them.
    settings.GetDirect3D(&m_direct3D);
    settings.GetDevice(&m_device);
    if (!m_direct3D || !m_device) return Fail(m_window, kNoAdapter);

    std::int32_t width = 640;
    std::int32_t height = 480;
    if (!GetClientSize(m_window, &width, &height)) {
        width = 640;
        height = 480;
    }
    // Negative sizes become 0 before the unsigned casts. A side of 0 can be filled in later by
    // SetWindowSize, which acts only in that case.
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    m_viewport = {0, 0, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 0.0f, 1.0f};

    GetDepthStencilSurface(m_device, &m_depthSurface);
    GetBackBuffer(m_device, 0, 0, kBackBufferMono, &m_backBuffer);
    PublishSurfaces();
    m_surfacesHeld = 1;
    m_lost = 1;

    if (!WorldRenderer::Instance().Init(m_device, m_backBuffer, m_depthSurface))
        return Fail(m_window, kUnknownError);

    platform::Clear(m_device, 0, nullptr, kClearTarget | kClearDepth | kClearStencil, kClearColour, 1.0f, 0);
    platform::Present(m_device, nullptr, nullptr, m_window);
    return 0;
}

// Does nothing unless Create got as far as setting m_holdsSettings, and nothing on a second call.
// The surfaces are released before DeviceSettings lets the device go, and the adapter list then
// drops its own references to the display system.
void DisplayDevice::Destroy() {
    if (!m_holdsSettings) return;
    m_holdsSettings = false;
    while (!WorldRenderer::Instance().Shutdown()) {
    }
    if (m_depthSurface) platform::Release(m_depthSurface);
    if (m_backBuffer) platform::Release(m_backBuffer);
    m_depthSurface = nullptr;
    m_backBuffer = nullptr;
    m_device = nullptr;
    m_direct3D = nullptr;
    g_displayObjects = {};
    m_surfacesHeld = 0;
    DeviceSettings::Instance().Release();
    AdapterList::Instance().Release();
    DisplayModeList::Instance().Clear();
}

// ---- Frame --------------------------------------------------------------------------------------

bool DisplayDevice::SetLoadMode(std::int32_t mode) {
    // Modes 0 to 3 choose how resources load and unload; 4 and 5 switch presenting off and on and
    // leave m_loadMode as it was. False means the change was not made yet and the caller has to
    // ask again.
    switch (mode) {
        case 0: {
            if (m_loadMode == 1) {
                const std::uint32_t frame = WorldRenderer::Instance().FrameNumber();
                if (!m_frameMarkSet) {
                    m_frameMark = frame;
                    m_frameMarkSet = true;
                }
                // Leaving mode 1 waits until the frame number is 3 past the first request: asked
                // at frame 10, it refuses at 11 and 12 and agrees at 13. The unsigned difference
                // also holds when the counter wraps.
                if (frame - m_frameMark < 3) return false;
                m_frameMarkSet = false;
            }
            m_loadMode = 0;
            SynchronousLoading = 0;
            SynchronousUnloading = 0;
            return true;
        }
        case 1: m_loadMode = 1; return true;
        case 2:
            m_loadMode = 2;
            SynchronousLoading = 1;
            return true;
        case 3:
            m_loadMode = 3;
            WorldRenderer::Instance().EndFrame();
            SynchronousUnloading = 1;
            return true;
        case 4: m_presentingEnabled = 0; return true;
        case 5:
            // After a pause the next two frames are drawn without presenting, since DrawFrame
            // counts this down at its end; the third one presents again. Asking while presenting
            // is already on skips nothing.
            if (!m_presentingEnabled) m_presentSkipCount = 2;
            m_presentingEnabled = 1;
            return true;
        default: m_loadMode = mode; return true;
    }
}

void DisplayDevice::DrawFrame() {
    if (CheckDeviceLost() < 0) return;
    if (m_loadMode == 1 && m_renderTarget) m_renderTarget->Render();
    WorldRenderer& renderer = WorldRenderer::Instance();
    // Presenting comes before drawing, so the window gets the picture finished by the previous
    // call.
    if (m_created && m_presentSkipCount == 0 && m_presentingEnabled) {
        if (renderer.Present(kNoWindow) < 0) {
            m_lost = 1;
            return;
        }
    }
    platform::SetViewport(m_device, &m_viewport);
    renderer.SetFullViewport(m_viewport);
    if (m_presentingEnabled) renderer.ClearTargets();
    for (RenderPackage* package : m_packages) {
        if (package) package->OnFrame();
    }
    renderer.BeginScene();
    renderer.RenderViews();
    renderer.EndScene();
    renderer.EndFrame();
    bool first = true;
    for (RenderView* view : m_views) {
        if (!view) continue;
        view->BeginFrame(first);
        first = false;
    }
    if (m_presentSkipCount > 0) --m_presentSkipCount;
}

// ---- Slots --------------------------------------------------------------------------------------

void DisplayDevice::CreatePackage(RenderPackage** out, std::int32_t type, const DynamicPackageDescriptor* descriptor) {
    RenderPackage* package = static_cast<RenderPackage*>(ObjectFactory::Create(ObjectId::RenderPackage));
    if (out) *out = package;
    if (!package) return;
    package->Init(type, descriptor);
    // The caller has the package even when no slot is free. It then gets no OnFrame, which
    // DrawFrame calls only for packages in a slot.
    for (RenderPackage*& slot : m_packages) {
        if (!slot) {
            slot = package;
            return;
        }
    }
    DebugOutput("DisplayDevice: all 1000 package slots are taken; the package is not updated by the frame\n");
}

void DisplayDevice::ReleasePackage(RenderPackage** reference) {
    if (!reference || !*reference) return;
    // The caller's pointer is nulled first and the slots are cleared before the memory goes back,
    // so no later frame reaches a destroyed package.
    RenderPackage* package = *reference;
    *reference = nullptr;
    package->Teardown();
    for (RenderPackage*& slot : m_packages) {
        if (slot == package) slot = nullptr;
    }
    DestroyPooled(package);
}

void DisplayDevice::CreateView(RenderView** out, FrameListener* listener) {
    RenderView* view = static_cast<RenderView*>(ObjectFactory::Create(ObjectId::RenderView));
    if (out) *out = view;
    if (!view) return;
    view->AcquireSpriteBuffers();
    view->SetRenderTargetSize(static_cast<float>(m_viewport.width), static_cast<float>(m_viewport.height));
    const std::int32_t index = view->Index();
    // The slot is the index the view itself reports, not the first free one. A view with an index
    // out of range still goes to the caller, but the frame and reset loops here pass it by.
    if (index >= 0 && index < kMaxViews) {
        m_views[index] = view;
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
    for (RenderView*& slot : m_views) {
        if (slot == view) slot = nullptr;
    }
    DestroyPooled(view);
}

void DisplayDevice::CreateRenderTarget(RenderTargetTexture** out, MovieTextureSource* source) {
    if (!out) return;
    *out = nullptr;
    if (m_renderTarget) return;
    RenderTargetTexture* target =
        static_cast<RenderTargetTexture*>(ObjectFactory::Create(ObjectId::RenderTargetTexture));
    if (!target) return;
    target->SetListener(source);
    target->SetIndex(0);
    m_renderTarget = target;
    *out = target;
}

void DisplayDevice::ReleaseRenderTarget(RenderTargetTexture** reference) {
    if (!reference || !*reference) return;
    RenderTargetTexture* target = *reference;
    *reference = nullptr;
    if (target->GetIndex() == 0 && m_renderTarget == target) m_renderTarget = nullptr;
    DestroyPooled(target);
}

void DisplayDevice::CreateCaptureTexture(CaptureTexture** out, const CaptureDescriptor& descriptor) {
    if (!out) return;
    *out = nullptr;
    // Takes the lowest free slot and uses its number as the texture's index, which the release
    // relies on to find it. With all slots taken the caller keeps the null written above.
    for (int slot = 0; slot < kMaxCaptureTextures; ++slot) {
        if (m_captures[slot]) continue;
        CaptureTexture* texture =
            static_cast<CaptureTexture*>(ObjectFactory::Create(ObjectId::CaptureTexture));
        if (!texture) return;
        texture->SetIndex(slot);
        texture->Init(descriptor);
        m_captures[slot] = texture;
        *out = texture;
        return;
    }
}

void DisplayDevice::ReleaseCaptureTexture(CaptureTexture** reference) {
    if (!reference || !*reference) return;
    CaptureTexture* texture = *reference;
    *reference = nullptr;
    const std::int32_t slot = texture->GetIndex();
    if (slot >= 0 && slot < kMaxCaptureTextures && m_captures[slot] == texture) m_captures[slot] = nullptr;
    texture->ReleaseResource();
    DestroyPooled(texture);
}

void DisplayDevice::ApplyRenderSetting(const char* text, std::int32_t) {
    WorldRenderer::Instance().ApplyRenderSetting(text);
}

void DisplayDevice::SetRenderTime(float seconds) { WorldRenderer::Instance().SetRenderTime(seconds); }

// Every view in a slot loses its listener, and only the one in the lowest occupied slot gets the
// new one. Without views, out receives null and the listener is not kept.
void DisplayDevice::SetPrimaryFrameListener(RenderView** out, FrameListener* listener) {
    RenderView* first = nullptr;
    for (RenderView* view : m_views) {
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
    // For an unknown model a huge box stands in, built from the bits of i: bit 2 picks the sign of
    // x, bit 1 of y and bit 0 of z, so corner 5 is +x, -y, +z.
    for (int i = 0; i < 8; ++i) {
        corners[i][0] = (i & 4) ? kUnknownModelExtent : -kUnknownModelExtent;
        corners[i][1] = (i & 2) ? kUnknownModelExtent : -kUnknownModelExtent;
        corners[i][2] = (i & 1) ? kUnknownModelExtent : -kUnknownModelExtent;
        corners[i][3] = 1.0f;
    }
}

// ---- Settings that need a reset -----------------------------------------------------------------

bool DisplayDevice::SetAntialias(const std::uint8_t* flag) {
    // A null flag or an unchanged value asks for no reset. The new value reaches the present
    // parameters in ReleaseForReset, when the next frame carries out the reset.
    if (flag && *flag != m_antialias) {
        m_antialias = *flag;
        m_resetRequested = 1;
    }
    return true;
}

bool DisplayDevice::SetSyncEveryFrame(const std::uint8_t* flag) {
    if (flag && *flag != m_syncEveryFrame) {
        m_syncEveryFrame = *flag;
        m_resetRequested = 1;
    }
    return true;
}

bool DisplayDevice::SetFilterLevel(const std::int32_t* level) {
    if (!level || *level == m_filterLevel) return true;
    // Takes effect at once, without a reset. The level is stored even when setting it fails, and
    // RestoreAfterReset sends it again because a reset clears the sampler states.
    m_filterLevel = *level;
    return DeviceSettings::Instance().SetFilterLevel(m_filterLevel) >= 0;
}

bool DisplayDevice::SetBrightness(float brightness) {
    // NaN equals nothing, so it is applied on every call; BuildGammaRamp treats it as 1.0.
    if (!(brightness == m_brightness)) {
        m_brightness = brightness;
        ApplyGamma(brightness);
    }
    return true;
}

// ---- Device loss and reset ----------------------------------------------------------------------

DisplayResult DisplayDevice::CheckDeviceLost() {
    // Returns early on an ordinary frame. Otherwise the order is fixed: test, release, wait if
    // still lost, reset, restore. A failure on the way leaves the flags standing, so the next
    // frame starts over, and ReleaseForReset then finds nothing left to do.
    if (!m_lost && !m_resetRequested) return kDisplayOk;
    if (!m_device) return kDisplayFail;
    const DisplayResult result = TestCooperativeLevel(m_device);
    if (result < 0 || m_resetRequested) ReleaseForReset();
    if (result == kDisplayDeviceLost) {
        platform::Sleep(kLostWaitMilliseconds);
        return result;
    }
    if (result < 0 || m_resetRequested) {
        const DisplayResult reset = DeviceSettings::Instance().Reset();
        if (reset < 0) return reset;
    }
    RestoreAfterReset();
    m_lost = 0;
    m_resetRequested = 0;
    return kDisplayOk;
}

// Lets go of what would make Direct3D refuse a reset: the views' device buffers, both surfaces and
// what the renderer releases. m_surfacesHeld turns a repeated call into one that only returns
// false, so each release is matched by one restore.
bool DisplayDevice::ReleaseForReset() {
    if (!m_surfacesHeld) return false;
    m_surfacesHeld = 0;
    m_lost = 1;
    for (RenderView* view : m_views) {
        if (!view) continue;
        view->SetRenderTargetSize(static_cast<float>(m_viewport.width),
                                  static_cast<float>(m_viewport.height));
        view->ReleaseDeviceBuffers();
    }
    WorldRenderer& renderer = WorldRenderer::Instance();
    renderer.EndFrame();
    g_displayObjects.backBuffer = nullptr;
    g_displayObjects.depthSurface = nullptr;
    if (m_depthSurface) platform::Release(m_depthSurface);
    if (m_backBuffer) platform::Release(m_backBuffer);
    m_depthSurface = nullptr;
    m_backBuffer = nullptr;
    renderer.ReleaseForReset();
    DeviceSettings& settings = DeviceSettings::Instance();
    settings.SetAntialias(m_antialias != 0);
    settings.SetSyncEveryFrame(m_syncEveryFrame != 0);
    return true;
}

bool DisplayDevice::RestoreAfterReset() {
    if (m_surfacesHeld) return false;
    m_surfacesHeld = 1;
    DeviceSettings& settings = DeviceSettings::Instance();
    // A reset returns the device to its defaults. The cache is refreshed first, since
    // ApplyAntialiasState goes through it; the filter level and gamma are sent straight to the
    // device.
    settings.ResetStateCache();
    settings.SetFilterLevel(m_filterLevel);
    settings.ApplyAntialiasState(m_antialias != 0);
    ApplyGamma(m_brightness);
    // The surfaces come first: resources restored below bind them or take the back buffer's size.
    GetDepthStencilSurface(m_device, &m_depthSurface);
    GetBackBuffer(m_device, 0, 0, kBackBufferMono, &m_backBuffer);
    PublishSurfaces();
    WorldRenderer::Instance().RestoreAfterReset();
    for (RenderView* view : m_views) {
        if (view) view->AcquireSpriteBuffers();
    }
    return true;
}

std::int32_t DisplayDevice::DetachWindow() {
    WorldRenderer::Instance().EndFrame();
    m_created = 0;
    m_window = kNoWindow;
    return 0;
}

void DisplayDevice::SetWindowSize(std::uint32_t width, std::uint32_t height) {
    // Works only while a side of the viewport is 0, as for a window that had no area when Create
    // ran; later size changes are ignored here.
    if (m_viewport.width != 0 && m_viewport.height != 0) return;
    m_viewport.width = width;
    m_viewport.height = height;
    ReleaseForReset();
    if (DeviceSettings::Instance().ResizeBackBuffer(width, height) >= 0) RestoreAfterReset();
}

void DisplayDevice::SetDisplayMode(std::uint32_t width, std::uint32_t height, std::int32_t modeIndex) {
    if (modeIndex == m_displayModeIndex) return;
    std::uint32_t count = 0;
    DisplayModeList::Instance().GetCount(&count);
    if (modeIndex < 0 || static_cast<std::uint32_t>(modeIndex) >= count) {
        DebugPrintf("DisplayDevice: display mode %d is not one of the %u listed\n", modeIndex, count);
        return;
    }
    ReleaseForReset();
    // Failure leaves the old size and index in force. ReleaseForReset has set m_lost, so
    // CheckDeviceLost tries to restore the surfaces at the next frame.
    if (DeviceSettings::Instance().ResetWithMode(modeIndex, false) < 0) return;
    // The new mode counts only once the device runs in it.
    m_viewport.width = width;
    m_viewport.height = height;
    m_displayModeIndex = modeIndex;
    // Views got the old size in ReleaseForReset, so they need the new one before RestoreAfterReset
    // has them take their buffers again.
    for (RenderView* view : m_views) {
        if (view) view->SetRenderTargetSize(static_cast<float>(width), static_cast<float>(height));
    }
    RestoreAfterReset();
}

void DisplayDevice::CollectViewRects(ViewRectList& list) const {
    for (RenderView* view : m_views) {
        // Rectangles are fractions of the view's target: x 160 in a target 640 wide gives 0.25. A
        // target side of 0 gives 0 instead of a division by zero, and views past the list's
        // capacity are left out.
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
    // NaN is tested first, as every ordered comparison with it is false and it would end in the
    // last branch. Positive infinity becomes kMaxBrightness; zero and negative values become
    // kMinBrightness.
    if (std::isnan(brightness)) {
        brightness = 1.0f;
    } else if (std::isinf(brightness) && brightness > 0.0f) {
        brightness = kMaxBrightness;
    } else if (!(brightness > 0.0f)) {
        brightness = kMinBrightness;
    }
    const float exponent = 1.0f / brightness;
    for (int i = 0; i < 256; ++i) {
        // The position runs from 1/256 to 1, so the last entry is 65535 at any brightness.
        // Brightness above 1 lifts the middle: at 2 the exponent is 0.5, and entry 63 is the root
        // of 0.25, half of full scale, against a quarter at 1.
        const float v = std::pow(static_cast<float>(i + 1) / 256.0f, exponent) * 65535.0f;
        std::uint16_t entry = 0;
        if (!(v > 0.0f)) {
            entry = 0;
        } else if (!(v < 65535.0f)) {
            entry = 65535;
        } else {
            entry = WholePartOr<std::uint16_t>(v, 0);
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
    // Leaves quietly without a device or without full-screen gamma support. Calibration is
    // requested only where the capabilities offer it.
    if (!m_device || GetDeviceCaps(m_device, &caps) < 0) return;
    if (!(caps.caps2 & kCaps2FullScreenGamma)) return;
    const std::uint32_t flags =
        (caps.caps2 & kCaps2CanCalibrateGamma) ? kGammaCalibrate : kGammaNoCalibration;
    SetGammaRamp(m_device, 0, flags, &ramp);
}

// ---- Debug variables, messages, occlusion -------------------------------------------------------

std::int32_t DisplayDevice::Count() const { return kDebugVariableCount; }

const char* DisplayDevice::Name(std::int32_t index) const {
    // An index that matches no variable gives null here and 0 in the three numeric getters below.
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
    // The command name is matched without regard to case and flips the switch that
    // IsOcclusionEnabled reads; other commands are ignored.
    if (command && EqualsNoCase(command, "ToggleOccluders"))
        OcclusionTestEnabled = OcclusionTestEnabled ? 0 : 1;
}

bool DisplayDevice::IsOcclusionEnabled() const { return OcclusionTestEnabled != 0; }
