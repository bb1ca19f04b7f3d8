/*
 * Connects the HUD to the layers below it by registering tables of functions under service ids,
 * along with one port for world queries and one for pursuit blips. The table functions receive a
 * plain RootObject, resolve it to the HUD or its radar and do nothing if that fails.
 * InstallHudFaces does all the registering; it runs once during static initialisation and can be
 * called again, so it has to be repeatable. HudPlayerFromContext turns the player's control
 * context into the values the overlay shows.
 */
#include "app/HudWiring.h"
#include "ai/PursuitSystem.h"
#include "ai/PursuitWorld.h"
#include "dynamics/DynamicsModel.h"
#include "frontend/FrontEndFaces.h"
#include "frontend/HudManager.h"
#include "frontend/HudRadar.h"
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
    // The pointer passed in is only compared, as a RootObject, and the radar returned is the HUD's
    // own, so an unknown object is never downcast. Only player 0's radar can match.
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
    // Value-initialised, so the operations not assigned below stay null.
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

// The entries are matched to HudFace's members by position, so their order here must follow the
// struct's.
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
        // The overlay shows player 0 alone; contexts of other players are ignored.
        if (!hud || player != 0) return;
        // The state is a local, so the pointer given to UpdateOverlay is good only for that call.
        // Without a vehicle the overlay is still updated, with the default state.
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
    // The cast is unchecked and relies on this function being registered only under the
    // MissionDisplayList service.
    if (r && list) static_cast<MissionDisplayList*>(list)->AddRadarBlips(r);
}

HudWorldWiring g_hudWorld;

// The pursuit units' blips and the wanted pulse on the live HUD's radar.
class HudPursuitRadar : public PursuitRadarPort {
public:
    void AddBlip(int32_t kind, const Vec4& position, float heading, uint32_t flags) override {
        if (HudRadar* r = Radar()) r->AddBlip(RadarBlip{static_cast<uint32_t>(kind), position, heading, flags});
    }
    void SetPulse(bool on) override {
        if (HudRadar* r = Radar()) r->SetPulse(on);
    }

private:
    // No radar is passed in by the pursuit side, so the current HUD is asked each time and a blip
    // or pulse without one is dropped.
    static HudRadar* Radar() {
        HudManager* hud = HudManager::Of(ServiceTable::Get(ServiceId::HudManager));
        return hud ? hud->GetRadar(0) : nullptr;
    }
};
HudPursuitRadar g_hudPursuitRadar;

// Has to stay below the tables and objects above: initialisers in one source file run from top to
// bottom, and this one hands out their addresses and writes to g_hudDisplayListFace.
const bool g_hudFacesInstalled [[maybe_unused]] = (InstallHudFaces(), true);

}  // namespace

void InstallHudFaces() {
    LevelFaces<LevelServiceFace>::Set(ServiceId::HudManager, &kHudLevelFace);
    LevelFaces<SessionServiceFace>::Set(ServiceId::HudManager, &kHudSessionFace);
    LevelFaces<HudFace>::Set(ServiceId::HudManager, &kHudFeedFace);
    LevelFaces<HitDirectionFace>::Set(ServiceId::HudManager, &kHudFlashFace);
    LevelFaces<HudVisibilityFace>::Set(ServiceId::HudManager, &kHudVisibilityFace);
    const SessionServiceFace* list = LevelFaces<SessionServiceFace>::Get(ServiceId::MissionDisplayList);
    // On a repeated call the registered face is usually this one already, and there is nothing to
    // do. If another face was registered in between, it is copied afresh, so its operations are
    // kept and the radar step is added again.
    if (list != &g_hudDisplayListFace) {
        // With no face registered yet, the radar step is the only operation set.
        g_hudDisplayListFace = list ? *list : SessionServiceFace{};
        g_hudDisplayListFace.radar = &HudDisplayListRadar;
        LevelFaces<SessionServiceFace>::Set(ServiceId::MissionDisplayList, &g_hudDisplayListFace);
    }
    HudWorldPort::Install(&g_hudWorld);
    // InstallPorts takes both ports together, so the radio already installed is passed back in to
    // keep it.
    PursuitSystem::InstallPorts(PursuitSystem::InstalledRadio(), &g_hudPursuitRadar);
}

HudPlayerState HudPlayerFromContext(CameraControlContext* context) {
    HudPlayerState state;
    VehicleEntityBase* vehicle = context ? context->GetVehicle() : nullptr;
    if (!vehicle) return state;
    state.hasVehicle = true;
    // The vehicle's address serves as its key. PoliceHeat casts its key back to VehicleEntityBase,
    // so it must be a pointer of exactly that type.
    state.vehicleKey = vehicle;
    // Vehicles carry no mission status of their own: the status code reads "none".
    state.hasStatus = false;
    // Damage is turned round into health: damage of 0.25 gives health of 0.75.
    state.health = 1.0f - vehicle->GetDamageOrFull();
    DynamicsModel* dynamics = nullptr;
    vehicle->GetDynamics(&dynamics);
    // Without a dynamics model the speed fields keep their defaults, while the vehicle and its
    // health are still reported.
    if (dynamics) {
        state.hasSpeedSource = true;
        state.speed = dynamics->GetScalarState();
        state.gauge = 0.0f;
    }
    return state;
}

// Any missing link from the player to the view modes gives false, whichever mode is asked for.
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
    // On false the caller's matrix is left unwritten.
    if (!camera || !out) return false;
    camera->GetMatrix(out);
    return true;
}

// The heat of the record whose entity drives the vehicle; none without a pursuit system or record.
float HudWorldWiring::PoliceHeat(const void* key) {
    PursuitSystem* pursuit = PursuitSystem::Live();
    uint32_t record = 0;
    // The null tests come first because the key is then used as a vehicle. The const_cast is there
    // only because KeyOfVehicle takes a non-const pointer.
    if (!pursuit || !key ||
        !pursuit->KeyOfVehicle(const_cast<VehicleEntityBase*>(static_cast<const VehicleEntityBase*>(key)), &record))
        return 0.0f;
    return pursuit->GetPoliceHeat(record);
}

float HudWorldWiring::PlayerSideHeat(int32_t side) {
    PursuitSystem* pursuit = PursuitSystem::Live();
    return pursuit ? pursuit->PlayerHeat(side) : 0.0f;
}
