/*
 * Answers questions about the player, ground, water, mission and interiors, and passes listener
 * updates on to the audio root. Player, water, mission and world manager are looked up afresh on
 * each call, and a missing one gives a neutral answer. Install hands out raw pointers to this
 * object's own ports, so the object must stay alive until Uninstall has withdrawn them.
 */
#include "app/SessionViewPorts.h"

#include "audio/AudioRoot.h"
#include "cameras/PlayerControlHook.h"
#include "core/Factory.h"
#include "frontend/FlashTask.h"
#include "frontend/OverlayTaskList.h"
#include "session/SessionFaces.h"
#include "session/WorldSession.h"
#include "world/LevelSetupQueries.h"
#include "world/TerrainHeight.h"
#include "world/WaterSystem.h"
#include "world/WorldManager.h"

namespace {

OverlayTaskList* List(RootObject* service) { return static_cast<OverlayTaskList*>(service); }

// Entries are matched by position, so the nulls hold the places of operations this list does not
// offer; dropping one would shift the later functions into the wrong members.
const SessionServiceFace kOverlayTaskFace = {
    nullptr,
    nullptr,
    [](RootObject* list) { List(list)->ReleaseAll(); },
    [](RootObject* list, ViewFrameContext*, RenderView* view) { List(list)->Draw(view); },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    [](RootObject* list, const float rgba[4], float seconds, bool keepOthers, bool realTime) {
        // A null task from AddTask becomes false, so the caller learns whether the flash was
        // accepted but gets no pointer to it.
        return List(list)->AddTask(FlashTask(rgba[0], rgba[1], rgba[2], rgba[3], seconds), keepOthers, realTime) !=
               nullptr;
    },
};

}  // namespace

PhysBody* SessionPlayerPort::PlayerBody() {
    PlayerControlHook* player = WorldSession::LivePlayer();
    // The body is the vehicle's, so a player without a vehicle gives null here although
    // PlayerPosition still succeeds.
    CameraControlContext* context = player ? player->GetControlContext() : nullptr;
    VehicleEntityBase* vehicle = context ? context->GetVehicle() : nullptr;
    return vehicle ? VehicleRayTag(vehicle) : nullptr;
}

bool SessionPlayerPort::PlayerPosition(Vec4* out) {
    PlayerControlHook* player = WorldSession::LivePlayer();
    // On false, out is left unwritten, so the caller must test the result before reading it.
    if (!player) return false;
    player->GetPosition(out);
    return true;
}

void AudioRootListenerPort::SetListener(const Mat44& matrix, const Vec4& velocity) {
    if (AudioRoot* audio = ServiceTable::Get<AudioRoot>(ServiceId::AudioRoot)) audio->SetListener(matrix, velocity);
}

void AudioRootListenerPort::ForceListenerUpdate() {
    if (AudioRoot* audio = ServiceTable::Get<AudioRoot>(ServiceId::AudioRoot)) audio->ForceListenerUpdate();
}

float CameraLevelPort::GroundHeight(const Vec4& point) { return TerrainHeight::GetGroundHeight(point); }

float CameraLevelPort::WaterHeight() {
    const WaterSystem* water = ServiceTable::Get<WaterSystem>(ServiceId::WaterSystem);
    return water ? water->WaterHeight() : kDefaultWaterHeight;
}

int32_t CameraLevelPort::MissionNumber() {
    LevelSetupQueries* setup = LevelSetupQueries::Live();
    // Zero is also the answer while no level setup is live.
    return setup ? setup->MissionNumber() : 0;
}

bool CameraLevelPort::IsPointEnclosed(const Vec4& point) {
    WorldManager* world = ServiceTable::Get<WorldManager>(ServiceId::WorldManager);
    return world && world->IsInInterior(point);
}

void SessionViewPorts::Install() {
    // Editing a copy of the installed set keeps the ports that others have put there; starting
    // from an empty one would drop them.
    GameplayPorts ports = GameplayPorts::Installed();
    ports.player = &player_;
    GameplayPorts::Install(ports);
    SetCameraAudioListener(&audio_);
    audioInstalled_ = true;
    SetCameraLevelQueries(&level_);
    levelInstalled_ = true;
    LevelFaces<SessionServiceFace>::Set(ServiceId::OverlayTaskList, &kOverlayTaskFace);
}

void SessionViewPorts::Uninstall() {
    GameplayPorts ports = GameplayPorts::Installed();
    if (ports.player == &player_) ports.player = nullptr;
    GameplayPorts::Install(ports);
    // The listener is cleared only if this object installed it and it is still the current one.
    if (audioInstalled_ && GetCameraAudioListener() == &audio_) SetCameraAudioListener(nullptr);
    audioInstalled_ = false;
    if (levelInstalled_) SetCameraLevelQueries(nullptr);
    levelInstalled_ = false;
    if (LevelFaces<SessionServiceFace>::Get(ServiceId::OverlayTaskList) == &kOverlayTaskFace)
        LevelFaces<SessionServiceFace>::Set(ServiceId::OverlayTaskList, nullptr);
}
