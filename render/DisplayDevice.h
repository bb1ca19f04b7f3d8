#pragma once
// The display device (service 2) owns the one rendering device of the process. It checks the
// hardware and creates the device full screen at 640 x 480; from then on every other part of
// the game reaches the renderer through it: render views, render packages, the render target
// and capture textures, render-setting texts, the debug-variable table, window size and
// display-mode changes, device loss and brightness, and one drawn frame whenever the frame
// scheduler asks the display manager to present. Only a failed creation is shown to the
// player, in a message box captioned "ERROR".
#include <cstddef>
#include <cstdint>

#include "core/ChunkHandler.h"
#include "core/MessageBus.h"
#include "core/RootObject.h"
#include "platform/Display.h"
#include "render/RenderTargetTexture.h"

class RenderPackage;
class RenderView;
struct DynamicPackageDescriptor;
class FrameListener;

// Named integer settings offered by index for viewing and editing. An index outside the table
// answers null or 0, and a set does nothing.
class DebugVariableSource {
public:
    virtual ~DebugVariableSource() = default;
    virtual std::int32_t Count() const = 0;
    virtual const char* Name(std::int32_t index) const = 0;
    virtual std::int32_t Minimum(std::int32_t index) const = 0;
    virtual std::int32_t Maximum(std::int32_t index) const = 0;
    virtual std::int32_t Value(std::int32_t index) const = 0;
    virtual void SetValue(std::int32_t index, std::int32_t value) = 0;
};

// Whether culling tests occluders.
class OcclusionSwitch {
public:
    virtual ~OcclusionSwitch() = default;
    virtual bool IsOcclusionEnabled() const = 0;
    // Always true.
    virtual bool IsSwitchAvailable() const = 0;
};

// A view's viewport as fractions of its render target.
struct ViewRect {
    float x;
    float y;
    float width;
    float height;
    RenderView* view;
};

struct ViewRectList {
    static constexpr int kCapacity = 16;
    ViewRect rects[kCapacity];
    int count;
};

class DisplayDevice : public RootObject,
                      public DebugVariableSource,
                      public MessageListener,
                      public OcclusionSwitch,
                      public MovieTextureSource,
                      public ChunkHandlerProvider {
public:
    static constexpr int kMaxViews = 16;
    static constexpr int kMaxPackages = 1000;
    static constexpr int kMaxCaptureTextures = 6;
    static constexpr std::int32_t kInitialLoadMode = 6;
    static constexpr std::uint32_t kClearColour = 0xFF000000u;
    static constexpr std::uint32_t kLostWaitMilliseconds = 1000;
    // Brightness the gamma ramp falls back to when given one that is not usable.
    static constexpr float kMinBrightness = 0.1f;
    static constexpr float kMaxBrightness = 10.0f;

    ~DisplayDevice() override;

    // Chunk-handler provider: hand out, take back and move render packages.
    void CreatePackageDefault(RenderPackage** out);
    void ReleasePackageRef(RenderPackage** package);
    void AssignPackageContainer(RenderPackage* package, std::int32_t containerId);
    void DetachPackage(RenderPackage* package);
    // ChunkHandlerProvider: the four above. Activate moves the package to the container given
    // as the argument, Deactivate detaches it.
    ChunkHandler* CreateHandler() override;
    void DestroyHandler(ChunkHandler* handler) override;
    void Activate(ChunkHandler* handler, int containerId) override;
    void Deactivate(ChunkHandler* handler) override;

    // The checked creation: 0 on success, -1 after the message box.
    std::int32_t Create();
    // Releases the renderer's hold on the device, the surfaces, the device and the system.
    void Destroy();
    // Load modes: 0 normal (leaving 1 only after 3 drawn frames), 1 render-target screen,
    // 2 synchronous loading, 3 synchronous unloading, 4 stop presenting, 5 present again after
    // two drawn frames; any other value is stored.
    bool SetLoadMode(std::int32_t mode);
    // One frame: device-loss check, present the previous frame, clear, draw, open the next.
    void DrawFrame();

    // A package of the type, stored in the first free of the 1000 slots (returned unstored
    // when all are taken).
    void CreatePackage(RenderPackage** out, std::int32_t type, const DynamicPackageDescriptor* descriptor);
    void ReleasePackage(RenderPackage** package);
    void CreateView(RenderView** out, FrameListener* listener);
    void ReleaseView(RenderView** view);
    void CreateViewForward(RenderView** out, FrameListener* listener) { CreateView(out, listener); }
    void ReleaseViewForward(RenderView** view) { ReleaseView(view); }
    // The render target fed by the source (the movie player; null: none); null when the render
    // target exists already.
    void CreateRenderTarget(RenderTargetTexture** out, MovieTextureSource* source);
    void ReleaseRenderTarget(RenderTargetTexture** target);
    // Null when all 6 capture slots are taken.
    void CreateCaptureTexture(CaptureTexture** out, const CaptureDescriptor& descriptor);
    void ReleaseCaptureTexture(CaptureTexture** texture);
    // Runs the render-settings parser; the text ends at its zero terminator.
    void ApplyRenderSetting(const char* text, std::int32_t length);
    // (tick count + interpolation fraction) / 120, for the effects.
    void SetRenderTime(float seconds);
    // Clears every view's frame listener and gives this one to the first view.
    void SetPrimaryFrameListener(RenderView** out, FrameListener* listener);
    void* Alloc(std::size_t size);
    void Free(void* block);
    // The model's eight bounding-box corners; a cube of half-size 1,000,000 for an unknown handle.
    void GetModelBounds(std::uint16_t modelHandle, float corners[8][4]) const;
    // Anti-aliasing and sync-every-frame take effect through a reset on the next frame.
    bool SetAntialias(const std::uint8_t* flag);
    bool SetSyncEveryFrame(const std::uint8_t* flag);
    // Applies at once; false when applying fails.
    bool SetFilterLevel(const std::int32_t* level);
    bool SetBrightness(float brightness);
    bool ReleaseForReset();
    bool RestoreAfterReset();
    platform::WindowId GetWindow() const { return m_window; }
    // The window is going away: end the frame and forget it.
    std::int32_t DetachWindow();
    // Applies only while the viewport has no size yet.
    void SetWindowSize(std::uint32_t width, std::uint32_t height);
    void SetDisplayMode(std::uint32_t width, std::uint32_t height, std::int32_t modeIndex);
    void CollectViewRects(ViewRectList& list) const;

    // The first step of every frame; negative when the frame must not be drawn.
    platform::DisplayResult CheckDeviceLost();
    // Builds the ramp for the brightness and sets it where the hardware has full-screen gamma.
    void ApplyGamma(float brightness);
    // The gamma ramp of a brightness (clamped first when it is not a usable number).
    static void BuildGammaRamp(float brightness, platform::GammaRamp* ramp);

    // DebugVariableSource
    std::int32_t Count() const override;
    const char* Name(std::int32_t index) const override;
    std::int32_t Minimum(std::int32_t index) const override;
    std::int32_t Maximum(std::int32_t index) const override;
    std::int32_t Value(std::int32_t index) const override;
    void SetValue(std::int32_t index, std::int32_t value) override;

    // MessageListener: "ToggleOccluders" (any case) flips the occlusion test; other commands
    // are ignored.
    void OnMessage(const char* command, const char* argument) override;

    // OcclusionSwitch
    bool IsOcclusionEnabled() const override;
    bool IsSwitchAvailable() const override { return true; }

    // MovieTextureSource: the device does not feed the target itself.
    void UpdateTexture(MovieTextureServices*) override {}

    std::int32_t LoadMode() const { return m_loadMode; }
    bool PresentingEnabled() const { return m_presentingEnabled != 0; }
    std::uint32_t PresentSkipCount() const { return m_presentSkipCount; }
    bool IsCreated() const { return m_created != 0; }
    bool SurfacesHeld() const { return m_surfacesHeld != 0; }
    bool IsLost() const { return m_lost != 0; }
    bool IsResetRequested() const { return m_resetRequested != 0; }
    bool Antialias() const { return m_antialias != 0; }
    bool SyncEveryFrame() const { return m_syncEveryFrame != 0; }
    std::int32_t FilterLevel() const { return m_filterLevel; }
    float Brightness() const { return m_brightness; }
    std::int32_t DisplayModeIndex() const { return m_displayModeIndex; }
    const platform::Viewport& GetViewport() const { return m_viewport; }
    RenderView* View(int slot) const { return slot >= 0 && slot < kMaxViews ? m_views[slot] : nullptr; }
    RenderPackage* Package(int slot) const {
        return slot >= 0 && slot < kMaxPackages ? m_packages[slot] : nullptr;
    }
    CaptureTexture* Capture(int slot) const {
        return slot >= 0 && slot < kMaxCaptureTextures ? m_captures[slot] : nullptr;
    }
    RenderTargetTexture* RenderTarget() const { return m_renderTarget; }

private:
    std::int32_t Fail(platform::WindowId owner, const char* text);
    void PublishSurfaces();

    platform::WindowId m_window = platform::kNoWindow;
    platform::DisplaySystem* m_direct3D = nullptr;
    platform::GpuSurface* m_backBuffer = nullptr;
    platform::GpuSurface* m_depthSurface = nullptr;
    platform::GpuDevice* m_device = nullptr;
    RenderView* m_views[kMaxViews] = {};
    RenderPackage* m_packages[kMaxPackages] = {};
    CaptureTexture* m_captures[kMaxCaptureTextures] = {};
    RenderTargetTexture* m_renderTarget = nullptr;
    std::int32_t m_loadMode = kInitialLoadMode;
    platform::Viewport m_viewport{0, 0, 0, 0, 0.0f, 1.0f};
    std::uint32_t m_presentingEnabled = 1;
    std::uint32_t m_presentSkipCount = 0;
    std::uint8_t m_created = 0;
    std::uint32_t m_frameMark = 0;
    bool m_frameMarkSet = false;
    std::uint8_t m_surfacesHeld = 0;
    std::uint8_t m_lost = 1;
    std::uint8_t m_resetRequested = 0;
    std::uint8_t m_antialias = 0;
    std::uint8_t m_syncEveryFrame = 1;
    std::int32_t m_filterLevel = 1;
    float m_brightness = 1.0f;
    std::int32_t m_displayModeIndex = 0;
    bool m_holdsSettings = false;  // this device set up the shared display settings
};
