/*
 * Draws into whole-screen render views through frame listeners: each service asks the display
 * device for a view, registers itself on it and does its drawing in OnFrame. ViewportService
 * passes the view to the drawers installed in its two slots. DirectorViewport renders the session
 * camera's scene, steered by bus messages, and needs Start before it has a view or hears messages.
 */
#include "session/ViewportService.h"

#include <cstring>

#include "cameras/CameraView.h"
#include "cameras/TimeScaleControl.h"
#include "core/Factory.h"
#include "render/DisplayDevice.h"
#include "session/SceneDrawing.h"
#include "session/WorldSession.h"

VELKOR_REGISTER_SERVICE(ViewportService, CreateOnHeap<ViewportService>);
VELKOR_REGISTER_SERVICE(DirectorViewport, CreateOnHeap<DirectorViewport>);

namespace {

ViewportService* AsService(RootObject* service) { return static_cast<ViewportService*>(service); }

// The mission messages reach the overlays through this face.
const ViewportOverlayFace kOverlayFace = {
    [](RootObject* service, OverlayDrawer** previous, OverlayDrawer* drawer, int32_t index) {
        return AsService(service)->SetOverlay(previous, drawer, index);
    },
    [](RootObject* service, uint8_t enabled, int32_t index) { return AsService(service)->EnableOverlay(enabled, index); },
};
// The initialiser exists for its side effect: it registers the face during static initialisation,
// and the comma expression merely yields true.
const bool g_overlayFace [[maybe_unused]] = (LevelFaces<ViewportOverlayFace>::Set(ServiceId::ViewportService, &kOverlayFace), true);

DisplayDevice* ViewportServiceDevice() { return ServiceTable::Get<DisplayDevice>(ServiceId::DisplayDevice); }

// Answers null without a display device or when the device makes no view, so callers must cope
// with a null view_. The flag only changes the order of the two calls; origin and size come out
// the same.
RenderView* WholeScreenView(FrameListener* listener, bool sizeFirst) {
    RenderView* view = nullptr;
    if (DisplayDevice* device = ViewportServiceDevice()) device->CreateViewForward(&view, listener);
    if (!view) return nullptr;
    if (sizeFirst) {
        view->SetViewportSize(1.0f, 1.0f);
        view->SetViewportOrigin(0.0f, 0.0f);
    } else {
        view->SetViewportOrigin(0.0f, 0.0f);
        view->SetViewportSize(1.0f, 1.0f);
    }
    return view;
}

void ReleaseView(RenderView** view) {
    // Clearing the pointer at the end makes a second release do nothing.
    if (!*view) return;
    if (DisplayDevice* device = ViewportServiceDevice()) device->ReleaseViewForward(view);
    *view = nullptr;
}

CameraInterface* SessionViewCamera() {
    WorldSession* session = WorldSession::Live();
    return session ? session->GetViewCamera(0) : nullptr;
}

}  // namespace

// ---- ViewportService ----

ViewportService::ViewportService() { view_ = WholeScreenView(this, false); }

ViewportService::~ViewportService() { ReleaseView(&view_); }

ViewportService* ViewportService::Live() { return ServiceTable::Get<ViewportService>(ServiceId::ViewportService); }

OverlayDrawer** ViewportService::SetOverlay(OverlayDrawer** out, OverlayDrawer* drawer, int32_t index) {
    Overlay& slot = overlays_[index & 1];
    // The old drawer is reported before it is overwritten, so a borrower can put it back later. A
    // null out means the caller does not need it.
    if (out) *out = slot.drawer;
    slot.drawer = drawer;
    // Installing also lifts an earlier suspension; a caller that wants the new drawer hidden must
    // call EnableOverlay afterwards.
    slot.suspended = 0;
    return out;
}

uint8_t ViewportService::EnableOverlay(uint8_t enabled, int32_t index) {
    Overlay& slot = overlays_[index & 1];
    // The answer is the inverse of the request: enabling gives 0, disabling gives 1. The drawer
    // stays installed either way.
    slot.suspended = enabled == 0 ? 1 : 0;
    return slot.suspended;
}

void ViewportService::OnFrame(RenderView* view) {
    for (Overlay& slot : overlays_)
        if (slot.drawer && slot.suspended == 0) slot.drawer->Draw(view);
}

void EnableViewportOverlay(bool enabled, int32_t index) {
    if (ViewportService* service = ViewportService::Live()) service->EnableOverlay(enabled ? 1 : 0, index);
}

// ---- DirectorViewport ----

DirectorViewport::~DirectorViewport() {
    // The bus must forget this listener before the object is gone, or a later message would reach
    // a dead object.
    if (subscribed_)
        if (auto* bus = ServiceTable::Get<MessageBus>(ServiceId::MessageBus)) bus->Unsubscribe(this);
    subscribed_ = false;
    ReleaseView(&view_);
}

void DirectorViewport::Start() {
    if (!view_) view_ = WholeScreenView(this, true);
    inCutScene_ = 0;
    // The flag takes Subscribe's answer, so a repeated Start does not subscribe twice, but tries
    // again if there was no bus or the subscription failed.
    if (!subscribed_)
        if (auto* bus = ServiceTable::Get<MessageBus>(ServiceId::MessageBus)) subscribed_ = bus->Subscribe(this);
}

void DirectorViewport::UpdateListener() { UpdateAudioListener(SessionViewCamera()); }

void DirectorViewport::OnMessage(const char* command, const char* argument) {
    if (std::strcmp(command, "suspendviewports") == 0) {
        const bool suspend = argument != nullptr && std::strcmp(argument, "true") == 0;
        // Only the listener is detached; the view itself is kept, so resuming just sets the
        // listener again.
        if (view_) view_->SetFrameListener(suspend ? nullptr : this);
    } else if (std::strcmp(command, "igcs_enter") == 0) {
        inCutScene_ = 1;
    } else if (std::strcmp(command, "igcs_leave") == 0) {
        inCutScene_ = 0;
    }
}

void DirectorViewport::OnFrame(RenderView* view) {
    // Paused is 1 only when both hold: no cut-scene is running and the time scale is exactly 0.
    // Inside a cut-scene it stays 0 even at time scale 0.
    const uint8_t paused = inCutScene_ == 0 && TimeScaleSecond() == 0.0f ? 1 : 0;
    RenderSceneView(view, SessionViewCamera(), 1, 0, paused);
}
