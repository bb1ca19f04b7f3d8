#include "app/HudWiring.h"

#include "dynamics/DynamicsModel.h"
#include "frontend/FrontEndFaces.h"
#include "frontend/HudManager.h"
#include "session/ImpactFaces.h"
#include "session/MissionDisplayList.h"
#include "session/SessionFaces.h"
#include "session/WorldSession.h"
#include "cameras/CameraView.h"
#include "cameras/PlayerControlHook.h"
#include "vehicles/VehicleEntityBase.h"
#include "world/LevelServiceFaces.h"

namespace {

HudManager* Hud(RootObject* service) { return HudManager::Of(service); }

// The radar only when it is the live HUD's (a stand-in HUD answers something else).
HudRadar* LiveRadar(RootObject* radar) {
    HudManager* hud = Hud(ServiceTable::Get(ServiceId::HudManager));
    HudRadar* live = hud ? hud->GetRadar(0) : nullptr;
    return live && static_cast<RootObject*>(live) == radar ? live : nullptr;
}

const LevelServiceFace kHudLevelFace = {
    [](RootObject* service, const char*) {
        if (HudManager* hud = Hud(service)) hud->LoadForLevel();
    },
    [](RootObject* service) {
        if (HudManager* hud = Hud(service)) hud->Unload();
    },
};

SessionServiceFace MakeHudSessionFace() {
    SessionServiceFace face{};
    face.start = [](RootObject* service) {
        if (HudManager* hud = Hud(service)) hud->Start();
    };
    face.stop = [](RootObject* service) {
        if (HudManager* hud = Hud(service)) hud->Stop();
    };
    return face;
}
const SessionServiceFace kHudSessionFace = MakeHudSessionFace();

const HudFace kHudFeedFace = {
    [](RootObject* service, int32_t player) -> RootObject* {
        HudManager* hud = Hud(service);
        return hud ? hud->GetRadar(player) : nullptr;
    },
    [](RootObject* radar) {
        if (HudRadar* r = LiveRadar(radar)) r->ClearBlips();
    },
    [](RootObject* radar, const HudRadarBlip& blip) {
        if (HudRadar* r = LiveRadar(radar)) r->AddBlip(RadarBlip{blip.kind, blip.position, blip.heading, blip.flag});
    },
    [](RootObject* service, int32_t player, CameraControlContext* context) {
        HudManager* hud = Hud(service);
        if (!hud || player != 0) return;
        const HudPlayerState state = HudPlayerFromContext(context);
        hud->UpdateOverlay(&state);
    },
    [](RootObject* service) {
        if (HudManager* hud = Hud(service)) hud->Tick();
    },
};

const HitDirectionFace kHudFlashFace = {
    [](RootObject* service, int32_t player, int32_t side) {
        if (HudManager* hud = Hud(service)) hud->FlashSide(player, side);
    },
};

const HudVisibilityFace kHudVisibilityFace = {
    [](RootObject* service, bool visible) {
        if (HudManager* hud = Hud(service)) hud->SetVisible(visible);
    },
    [](RootObject* service, bool show) {
        if (HudManager* hud = Hud(service)) hud->ShowRadar(show);
    },
};

// The mission display list's face with its radar step added (its other operations kept).
SessionServiceFace g_hudDisplayListFace{};

void HudDisplayListRadar(RootObject* list, RootObject* radar) {
    HudRadar* r = LiveRadar(radar);
    if (r && list) static_cast<MissionDisplayList*>(list)->AddRadarBlips(r);
}

HudWorldWiring g_hudWorld;

const bool g_hudFacesInstalled [[maybe_unused]] = (InstallHudFaces(), true);

}  // namespace

void InstallHudFaces() {
    LevelFaces<LevelServiceFace>::Set(ServiceId::HudManager, &kHudLevelFace);
    LevelFaces<SessionServiceFace>::Set(ServiceId::HudManager, &kHudSessionFace);
    LevelFaces<HudFace>::Set(ServiceId::HudManager, &kHudFeedFace);
    LevelFaces<HitDirectionFace>::Set(ServiceId::HudManager, &kHudFlashFace);
    LevelFaces<HudVisibilityFace>::Set(ServiceId::HudManager, &kHudVisibilityFace);
    const SessionServiceFace* list = LevelFaces<SessionServiceFace>::Get(ServiceId::MissionDisplayList);
    if (list != &g_hudDisplayListFace) {
        g_hudDisplayListFace = list ? *list : SessionServiceFace{};
        g_hudDisplayListFace.radar = &HudDisplayListRadar;
        LevelFaces<SessionServiceFace>::Set(ServiceId::MissionDisplayList, &g_hudDisplayListFace);
    }
    HudWorldPort::Install(&g_hudWorld);
}

HudPlayerState HudPlayerFromContext(CameraControlContext* context) {
    HudPlayerState state;
    VehicleEntityBase* vehicle = context ? context->GetVehicle() : nullptr;
    if (!vehicle) return state;
    state.hasVehicle = true;
    state.vehicleKey = vehicle;
    // Vehicles carry no mission status of their own: the status code reads "none".
    state.hasStatus = false;
    state.health = 1.0f - vehicle->GetDamageOrFull();
    DynamicsModel* dynamics = nullptr;
    vehicle->GetDynamics(&dynamics);
    if (dynamics) {
        state.hasSpeedSource = true;
        state.speed = dynamics->GetScalarState();
        state.gauge = 0.0f;
    }
    return state;
}

bool HudWorldWiring::IsViewMode(int32_t mode) {
    PlayerControlHook* player = WorldSession::LivePlayer();
    CameraControlContext* context = player ? player->GetControlContext() : nullptr;
    FollowedCharacter* character = context ? context->GetCharacter() : nullptr;
    ViewModeHolder* modes = character ? character->GetViewModes() : nullptr;
    return modes && modes->GetViewMode() == mode;
}

bool HudWorldWiring::PlayerCamera(Mat44* out) {
    WorldSession* session = WorldSession::Live();
    CameraView* camera = session ? session->GetViewCamera(0) : nullptr;
    if (!camera || !out) return false;
    camera->GetMatrix(out);
    return true;
}

// The pursuit system is not built yet: no heat, so the pursuit bar stays empty and the pursuit
// sides' AI markers stay hidden until these ask PursuitSystem::GetPoliceHeat.
float HudWorldWiring::PoliceHeat(const void*) { return 0.0f; }

float HudWorldWiring::PlayerSideHeat(int32_t) { return 0.0f; }
