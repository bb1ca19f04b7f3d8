/*
 * Draws one camera's view of the world and feeds the HUD radar and audio listener. RenderSceneView
 * fills a frame context from the camera, hands it to the world layers, the sky and the optional
 * overlays, then restores the view mode that the camera had changed. Services are looked up on
 * each call, and a missing one drops its own step. Two values outlive a call: the listener's last
 * eye position and the pending lightning flash.
 */
#include "session/SceneDrawing.h"

#include <cstring>

#include "cameras/CameraInterface.h"
#include "cameras/CameraWorld.h"
#include "cameras/PlayerControlHook.h"
#include "cameras/TimeScaleControl.h"
#include "core/Factory.h"
#include "core/GameClock.h"
#include "render/DisplayDevice.h"
#include "render/OccluderManager.h"
#include "render/RenderView.h"
#include "session/MissionEffects.h"
#include "session/MissionRuntime.h"
#include "session/SessionFaces.h"
#include "session/WorldSession.h"
#include "world/LightingView.h"
#include "world/MoodSettings.h"

namespace {

// The mood's lighting setters on a render view.
class ViewLighting : public LightingView {
public:
    // The directional light callback brings only a direction and a shadow, so the light's colour
    // is handed over here and added when the call arrives.
    ViewLighting(RenderView* view, const Vec4& colour) : view_(view), colour_(colour) {}
    void SetLightMode(uint32_t mode) override { view_->SetLightLock(mode); }
    void SetAmbientColour(const Vec4& colour) override { view_->SetAmbientColour(colour); }
    void SetDirectionalLight(const Vec4& direction, const Vec4& shadow) override {
        view_->SetDirectionalLight(DirectionalLight{direction, colour_}, &shadow);
    }
    void SetFog(const float fog[8]) override {
        FogBlock block;
        // The copy takes the size of FogBlock, which therefore must not exceed the eight floats
        // (32 bytes) of the source.
        std::memcpy(&block, fog, sizeof block);
        view_->SetFog(block);
    }

private:
    RenderView* view_;
    Vec4 colour_;
};

// One position shared by all callers of UpdateAudioListener; calls that alternate between two
// cameras would read the distance between them as speed.
Vec4 g_listenerEye(0.0f, 0.0f, 0.0f, 1.0f);

}  // namespace

ViewFrameContext* ApplyCameraToView(ViewFrameContext* context, RenderView* view, CameraInterface* camera) {
    context->view = view;
    context->camera = camera;
    CameraViewRecord record;
    // With a null camera these reset values are what the view receives.
    record.Reset();
    if (camera) camera->GetView(&record);
    context->matrix = record.matrix;
    if (view) {
        view->SetAspectRatio(CameraWideDisplay() ? kWideAspect : kNarrowAspect);
        view->SetFieldOfView(record.fieldOfView);
        view->SetCamera(record.matrix);
    }
    context->modeHolder = record.viewMode.holder;
    if (context->modeHolder) {
        // The old mode has to be read before the new one is set, since RestoreViewMode has no
        // other source for it.
        context->savedMode = context->modeHolder->GetViewMode();
        context->modeHolder->SetViewMode(record.viewMode.mode);
    }
    SetTimeScaleFirst(record.timeScale);
    if (view) view->SetFadeAmount(TimeScalePaused() ? 0.0f : record.motionBlur);
    return context;
}

// Each ApplyCameraToView needs one matching call; without it the followed object keeps this
// camera's mode after the frame.
void RestoreViewMode(const ViewFrameContext& context) {
    if (context.modeHolder) context.modeHolder->SetViewMode(context.savedMode);
}

void RenderSceneView(RenderView* view, CameraInterface* camera, uint8_t skipDisplayList, uint8_t clearBlur,
                     uint8_t skipOverlayTasks) {
    if (auto* device = ServiceTable::Get<DisplayDevice>(ServiceId::DisplayDevice)) {
        const auto* clock = ServiceTable::Get<GameClock>(ServiceId::GameClock);
        // Ticks count 120 to the second and the interpolation adds the part of a tick: 240 ticks
        // and 0.5 give about 2.004 seconds.
        const float seconds =
            clock ? (static_cast<float>(clock->Ticks()) + clock->Interpolation()) / 120.0f : 0.0f;
        device->SetRenderTime(seconds);
    }
    ViewFrameContext context;
    ApplyCameraToView(&context, view, camera);
    // Must follow ApplyCameraToView, which sets the fade amount from the camera's motion blur.
    if (clearBlur && view) view->SetFadeAmount(0.0f);
    DrawWorldLayers(view, &context);
    DrawSky(view, context);
    if (auto* runtime = ServiceTable::Get<MissionRuntime>(ServiceId::MissionRuntime)) runtime->FrameArg(view);
    if (!skipDisplayList) session_faces::Draw(ServiceId::MissionDisplayList, &context, view);
    if (!skipOverlayTasks) session_faces::Draw(ServiceId::OverlayTaskList, &context, view);
    RestoreViewMode(context);
}

void DrawWorldLayers(RenderView* view, ViewFrameContext* context) {
    const SessionServiceFace* effects = nullptr;
    RootObject* manager = session_faces::Service(ServiceId::EffectManager, &effects);
    if (manager && effects->drawLights) effects->drawLights(manager, view);
    if (const auto* mood = ServiceTable::Get<MoodSettings>(ServiceId::MoodSettings); mood && view) {
        // The adapter lives on the stack for this one call, so ApplyLighting must not keep its
        // address.
        ViewLighting lighting(view, mood->LightDirectionalColour());
        mood->ApplyLighting(&lighting);
    }
    auto* occluders = ServiceTable::Get<OccluderManager>(ServiceId::OccluderManager);
    // Update and EndView bracket the world root's drawing under the same condition, so a view that
    // was opened is also closed.
    if (occluders && view) occluders->Update(view);
    session_faces::Draw(ServiceId::WorldRoot, context, view);
    if (occluders && view) occluders->EndView(view);
    if (manager && effects->draw) effects->draw(manager, context, view);
    if (auto* missionEffects = ServiceTable::Get<MissionEffects>(ServiceId::MissionEffects); missionEffects && view)
        missionEffects->Draw(view);
}

ExtendedInstance BuildSkyInstance(const ViewFrameContext& context) {
    ExtendedInstance sky{};
    Mat44 placement = Mat44::Identity();
    const auto* mood = ServiceTable::Get<MoodSettings>(ServiceId::MoodSettings);
    if (mood)
        for (int r = 0; r < 4; ++r) placement.SetRow(r, mood->SkyMatrix()[r]);
    const Vec4 eye = context.matrix.Row(3);
    // Replaces the mood matrix's last row, keeping its other three. An eye at (100, 20, 50, 1)
    // puts the sky at (100, -5, 50, 1), so it follows the camera sideways but not in height.
    placement.SetRow(3, Vec4(eye.x, kSkyHeight, eye.z, eye.w));
    sky.instance.worldMatrix = placement;
    sky.instance.Init();
    sky.instance.modelHandle = kSkyModelHandle;
    sky.instance.flags = 2;
    // Taking the level also clears it, so one flash colours one sky instance. Any extra call to
    // this function would use it up.
    const float flash = LightningFlash::Take();
    Vec4 colour = mood ? *mood->SkyColour() : Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    // The flash replaces the mood colour instead of adding to it: 0.5 gives (0.5, 0.5, 0.5, 0).
    if (flash != 0.0f) colour = Vec4(flash, flash, flash, 0.0f);
    sky.colours.rows[0] = colour;
    sky.colours.rows[1] = Vec4(0.0f, -1.0f, 0.0f, 0.0f);
    sky.colours.rows[2] = Vec4(0.0f, 0.0f, 0.0f, 1.0f);
    sky.colours.extra = 0;
    return sky;
}

void DrawSky(RenderView* view, const ViewFrameContext& context) {
    // Built even without a view, so a pending flash is consumed then too.
    const ExtendedInstance sky = BuildSkyInstance(context);
    if (view) SceneRenderer(*view).SubmitInstanceSimple(sky);
}

void UpdateHudRadar(int32_t player) {
    RootObject* hud = ServiceTable::Get(ServiceId::HudManager);
    const HudFace* face = LevelFaces<HudFace>::Get(ServiceId::HudManager);
    RootObject* radar = hud && face && face->getRadar ? face->getRadar(hud, player) : nullptr;
    // A non-null radar implies a non-null face, because it was obtained through that face.
    // Clearing comes before any blip is added, or the new ones would be wiped.
    if (radar && face->clearRadar) face->clearRadar(radar);
    PlayerControlHook* target = WorldSession::Live() ? WorldSession::Live()->GetPlayer(player) : nullptr;
    if (target && radar && face->addBlip) {
        HudRadarBlip blip;
        blip.heading = target->GetHeading();
        target->GetPosition(&blip.position);
        // The player is entered twice at the same place and heading, first as kind 2 and then as
        // kind 1.
        blip.kind = 2;
        face->addBlip(radar, blip);
        blip.kind = 1;
        face->addBlip(radar, blip);
    }
    const SessionServiceFace* listFace = nullptr;
    if (RootObject* list = session_faces::Service(ServiceId::MissionDisplayList, &listFace); list && listFace->radar && radar)
        listFace->radar(list, radar);
    if (target && hud && face && face->updatePlayerPanel)
        face->updatePlayerPanel(hud, player, target->GetControlContext());
    const SessionServiceFace* pursuitFace = nullptr;
    if (RootObject* pursuit = session_faces::Service(ServiceId::PursuitSystem, &pursuitFace); pursuit && pursuitFace->radar)
        pursuitFace->radar(pursuit, radar);
    if (hud && face && face->tick) face->tick(hud);
}

void UpdateAudioListener(CameraInterface* camera) {
    if (!camera) return;
    Mat44 m = Mat44::Identity();
    camera->GetMatrix(&m);
    const Vec4 eye = m.Row(3);
    // Scales the movement since the last call to a second, which holds for one call per tick at
    // 120 ticks: 0.25 units of movement gives 30 a second.
    const Vec4 velocity((eye.x - g_listenerEye.x) * 120.0f, (eye.y - g_listenerEye.y) * 120.0f,
                        (eye.z - g_listenerEye.z) * 120.0f, (eye.w - g_listenerEye.w) * 120.0f);
    // Stored even when no listener is set, so one that appears later starts with the movement of a
    // single call and not a long jump.
    g_listenerEye = eye;
    if (CameraAudioListener* listener = GetCameraAudioListener()) listener->SetListener(m, velocity);
}

void ResetAudioListenerHistory() { g_listenerEye = Vec4(0.0f, 0.0f, 0.0f, 1.0f); }
