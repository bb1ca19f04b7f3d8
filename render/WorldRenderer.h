#pragma once
// The one object that owns the renderer's per-frame machinery: the registered view renderers,
// the render variables, the frame counter, the capture countdown and the per-container table
// through which model handles (container << 10 | model) reach model records. The display
// device drives its frame: clear, begin the scene, render the views, end the scene, present
// on the next frame, end the frame; and its release and restore around a device reset.
#include <cstdint>

#include "platform/Display.h"
#include "render/RenderSettings.h"

class ViewRenderer;
struct TextureRecord;

// The models a container's drawing entry offers: consecutive model records.
struct ModelTable {
    const std::uint8_t* models;
    std::uint32_t modelCount;
};

class WorldRenderer {
public:
    static constexpr int kMaxViews = 16;
    static constexpr int kContainerKinds = 4;
    static constexpr int kContainers = 64;
    static constexpr std::uint32_t kModelRecordSize = 392;
    static constexpr std::uint32_t kModelBoundsOffset = 0x28;

    static WorldRenderer& Instance();

    // Needs the device and the frame's back-buffer and depth surfaces; false without them.
    // Resets the render variables and fills the debug variables.
    bool Init(platform::GpuDevice* device, platform::GpuSurface* backBuffer,
              platform::GpuSurface* depthSurface);
    // Releases what Init took; true once everything is released.
    bool Shutdown();

    void ClearTargets();
    void BeginScene();
    // Runs the capture countdown, flushes every registered view (slot 15 down to 0) and counts
    // the frame.
    void RenderViews();
    void EndScene();
    platform::DisplayResult Present(platform::WindowId window);
    // Resets every registered view for the next frame.
    void EndFrame();

    // Gives the view the first free slot as its id; false (view stays unregistered) when full.
    bool RegisterView(ViewRenderer* view);
    void UnregisterView(ViewRenderer* view);
    ViewRenderer* GetViewRenderer(std::int32_t viewId) const;

    // Around a device reset: drop and recreate the device objects the renderer owns.
    void ReleaseForReset();
    void RestoreAfterReset();

    std::uint32_t FrameNumber() const { return m_frameNumber; }

    // Capture list 0 or 1: answers its current entry and starts a two-frame countdown.
    TextureRecord* RequestCapture(int list);
    std::int32_t CaptureCountdown() const { return m_captureCountdown; }

    void SetRenderTime(float seconds) { m_renderTime = seconds; }
    float RenderTime() const { return m_renderTime; }

    // Drawing entries by kind 0-3 and container 0-63; null clears.
    void SetDrawingEntry(int kind, int container, const ModelTable* table);
    // The model record of a handle, or null when its container has no such model.
    const std::uint8_t* FindModel(std::uint16_t handle) const;

    RenderVariables& Variables() { return m_variables; }
    void ApplyRenderSetting(const char* text) { ApplyRenderSettings(m_variables, text); }

private:
    platform::GpuDevice* m_device = nullptr;  // the cache holds the reference
    ViewRenderer* m_views[kMaxViews] = {};
    const ModelTable* m_drawing[kContainerKinds * kContainers] = {};
    TextureRecord* m_captureEntries[2] = {};
    RenderVariables m_variables{};
    std::int32_t m_captureCountdown = 0;
    std::uint32_t m_frameNumber = 0;
    float m_renderTime = 0.0f;
};
