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

#include "core/RootObject.h"
#include "platform/Display.h"
#include "render/RenderTargetTexture.h"

class RenderPackage;
class RenderView;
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
                      public OcclusionSwitch,
                      public RenderTargetListener {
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
    void CreatePackage(RenderPackage** out, std::int32_t type, const std::uint32_t* descriptor);
    void ReleasePackage(RenderPackage** package);
    void CreateView(RenderView** out, FrameListener* listener);
    void ReleaseView(RenderView** view);
    void CreateViewForward(RenderView** out, FrameListener* listener) { CreateView(out, listener); }
    void ReleaseViewForward(RenderView** view) { ReleaseView(view); }
    // Null when the render target exists already.
    void CreateRenderTarget(RenderTargetTexture** out, RenderTargetListener* listener);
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
    platform::WindowId GetWindow() const { return window_; }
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

    // "ToggleOccluders" (any case) flips the occlusion test; other commands are ignored.
    void OnMessage(const char* command, const char* argument);

    // OcclusionSwitch
    bool IsOcclusionEnabled() const override;
    bool IsSwitchAvailable() const override { return true; }

    // RenderTargetListener: the device does not render into the target itself.
    void OnRenderTarget(RenderTargetTexture*) override {}

    std::int32_t LoadMode() const { return loadMode_; }
    bool PresentingEnabled() const { return presentingEnabled_ != 0; }
    std::uint32_t PresentSkipCount() const { return presentSkipCount_; }
    bool IsCreated() const { return created_ != 0; }
    bool SurfacesHeld() const { return surfacesHeld_ != 0; }
    bool IsLost() const { return lost_ != 0; }
    bool IsResetRequested() const { return resetRequested_ != 0; }
    bool Antialias() const { return antialias_ != 0; }
    bool SyncEveryFrame() const { return syncEveryFrame_ != 0; }
    std::int32_t FilterLevel() const { return filterLevel_; }
    float Brightness() const { return brightness_; }
    std::int32_t DisplayModeIndex() const { return displayModeIndex_; }
    const platform::Viewport& GetViewport() const { return viewport_; }
    RenderView* View(int slot) const { return slot >= 0 && slot < kMaxViews ? views_[slot] : nullptr; }
    RenderPackage* Package(int slot) const { return slot >= 0 && slot < kMaxPackages ? packages_[slot] : nullptr; }
    CaptureTexture* Capture(int slot) const {
        return slot >= 0 && slot < kMaxCaptureTextures ? captures_[slot] : nullptr;
    }
    RenderTargetTexture* RenderTarget() const { return renderTarget_; }

private:
    std::int32_t Fail(platform::WindowId owner, const char* text);
    void PublishSurfaces();

    platform::WindowId window_ = platform::kNoWindow;
    platform::DisplaySystem* direct3D_ = nullptr;
    platform::GpuSurface* backBuffer_ = nullptr;
    platform::GpuSurface* depthSurface_ = nullptr;
    platform::GpuDevice* device_ = nullptr;
    RenderView* views_[kMaxViews] = {};
    RenderPackage* packages_[kMaxPackages] = {};
    CaptureTexture* captures_[kMaxCaptureTextures] = {};
    RenderTargetTexture* renderTarget_ = nullptr;
    std::int32_t loadMode_ = kInitialLoadMode;
    platform::Viewport viewport_{0, 0, 0, 0, 0.0f, 1.0f};
    std::uint32_t presentingEnabled_ = 1;
    std::uint32_t presentSkipCount_ = 0;
    std::uint8_t created_ = 0;
    std::uint32_t frameMark_ = 0;
    bool frameMarkSet_ = false;
    std::uint8_t surfacesHeld_ = 0;
    std::uint8_t lost_ = 1;
    std::uint8_t resetRequested_ = 0;
    std::uint8_t antialias_ = 0;
    std::uint8_t syncEveryFrame_ = 1;
    std::int32_t filterLevel_ = 1;
    float brightness_ = 1.0f;
    std::int32_t displayModeIndex_ = 0;
    bool holdsSettings_ = false;  // this device set up the shared display settings
};
