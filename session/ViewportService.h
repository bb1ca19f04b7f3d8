#pragma once
// Two services that own a full-screen render view and draw into it once per rendered frame:
// - ViewportService (ServiceFactory 165, created at program start, lives for the run): the
//   overlay view with two overlay slots: 0 the mission messages (game states borrow it for a
//   while), 1 the cut-scene subtitles. It does not own its drawers.
// - DirectorViewport (ServiceFactory 164): the film director's scene view through the world
//   session's view camera; "suspendviewports true" stops drawing it, any other argument resumes;
//   overlay tasks are not drawn while the replay is stopped outside an in-game cut-scene.
#include <cstdint>

#include "core/MessageBus.h"
#include "core/RootObject.h"
#include "render/RenderView.h"
#include "session/SessionFaces.h"

class ViewportService : public RootObject, public FrameListener {
public:
    static constexpr int kSlots = 2;

    // Both slots empty and suspended; a whole-screen view with this service as its listener.
    ViewportService();
    // Releases the view; the drawers are left alone.
    ~ViewportService() override;

    // Installs drawer in slot index & 1 (null removes it) and shows the slot; answers the drawer
    // it replaced through out.
    virtual OverlayDrawer** SetOverlay(OverlayDrawer** out, OverlayDrawer* drawer, int32_t index);
    // Suspends (0) or shows the slot index & 1; answers the new suspended byte.
    virtual uint8_t EnableOverlay(uint8_t enabled, int32_t index);

    // Draws slot 0 then slot 1 where a drawer is set and not suspended.
    void OnFrame(RenderView* view) override;

    RenderView* View() const { return view_; }
    OverlayDrawer* Drawer(int32_t index) const { return overlays_[index & 1].drawer; }
    bool Suspended(int32_t index) const { return overlays_[index & 1].suspended != 0; }

    // The service in its slot, or null.
    static ViewportService* Live();

private:
    struct Overlay {
        OverlayDrawer* drawer = nullptr;
        uint8_t suspended = 1;
    };
    RenderView* view_ = nullptr;
    Overlay overlays_[kSlots];
};

// EnableOverlay on the live service; nothing without one.
void EnableViewportOverlay(bool enabled, int32_t index);

class DirectorViewport : public RootObject, public MessageListener, public FrameListener {
public:
    ~DirectorViewport() override;
    // Takes a whole-screen view, clears the cut-scene flag and subscribes to the message bus.
    virtual void Start();
    // The audio listener follows the view camera (once per tick).
    virtual void UpdateListener();

    void OnMessage(const char* command, const char* argument) override;
    void OnFrame(RenderView* view) override;

    RenderView* View() const { return view_; }
    bool InCutScene() const { return inCutScene_ != 0; }

private:
    RenderView* view_ = nullptr;
    uint8_t inCutScene_ = 0;
    bool subscribed_ = false;
};
