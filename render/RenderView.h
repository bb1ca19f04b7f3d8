#pragma once
// A RenderView is one camera's view into the render target: its viewport, its render-target
// size, its frame listener and the ViewRenderer the world renderer flushes once per presented
// frame. The display device keeps up to 16, indexed by the view id the world renderer gives.
// The views share the sprite buffers: the first view that takes a reference creates them, the
// last one that drops its reference releases them.
#include <cstdint>

#include "core/RootObject.h"
#include "platform/Display.h"

class RenderView;

// Told once at the start of each view frame, before game code submits into the view.
class FrameListener {
public:
    virtual ~FrameListener() = default;
    virtual void OnFrame(RenderView* view) = 0;
};

// The per-view part of the world renderer's frame.
class ViewRenderer {
public:
    std::int32_t ViewId() const { return m_viewId; }
    void SetViewId(std::int32_t id) { m_viewId = id; }
    bool IsPending() const { return m_pending; }
    // Every submission marks the view, so only views with queued draws are flushed.
    void MarkPending() { m_pending = true; }
    bool FirstFrame() const { return m_firstFrame; }
    void SetFirstFrame() { m_firstFrame = true; }
    // Opens the next frame: the queued work is dropped.
    void BeginViewFrame() { m_pending = false; }
    // Draws what was queued; the first-frame flag lasts for one flush.
    void Flush() { m_firstFrame = false; }

private:
    std::int32_t m_viewId = -1;
    bool m_pending = false;
    bool m_firstFrame = false;
};

class RenderView : public RootObject {
public:
    // 640 x 480 viewport at the origin on a 640 x 480 target; registers with the world renderer.
    RenderView();
    ~RenderView() override;

    // Clears the frame listener and unregisters from the world renderer.
    void Shutdown();
    // Drops the sprite-buffer reference, then ends the world renderer's frame.
    void Release();

    void SetFrameListener(FrameListener* listener) { m_frameListener = listener; }
    FrameListener* GetFrameListener() const { return m_frameListener; }

    // Stores the size and rescales the requested viewport by new / old per axis. A size with a
    // zero (or not positive) axis is ignored: it would later divide.
    void SetRenderTargetSize(float width, float height);
    float TargetWidth() const { return m_targetWidth; }
    float TargetHeight() const { return m_targetHeight; }

    // Takes a shared-sprite-buffer reference unless the view holds one.
    void AcquireSpriteBuffers();
    // Drops the view's device buffers (its sprite-buffer reference) before a device reset.
    void ReleaseDeviceBuffers();

    // View frame start: resets the shared sprite cursor when asked, tells the frame listener,
    // and makes the requested viewport active.
    void BeginFrame(bool resetSpriteCursor);

    std::int32_t Index() const { return m_viewRenderer.ViewId(); }
    ViewRenderer& GetViewRenderer() { return m_viewRenderer; }
    const platform::Viewport& RequestedViewport() const { return m_requestedViewport; }
    const platform::Viewport& ActiveViewport() const { return m_activeViewport; }
    void SetRequestedViewport(const platform::Viewport& viewport) { m_requestedViewport = viewport; }

    // References held on the shared sprite buffers, and the shared vertex cursor (-1 while
    // the buffers do not exist).
    static int SharedSpriteReferences();
    static std::int32_t SpriteCursor();

private:
    platform::Viewport m_requestedViewport{0, 0, 640, 480, 0.0f, 1.0f};
    platform::Viewport m_activeViewport{0, 0, 640, 480, 0.0f, 1.0f};
    float m_targetWidth = 640.0f;
    float m_targetHeight = 480.0f;
    FrameListener* m_frameListener = nullptr;
    ViewRenderer m_viewRenderer;
    bool m_holdsSpriteBuffers = false;
    bool m_registered = false;
};
