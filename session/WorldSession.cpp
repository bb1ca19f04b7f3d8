/*
 * Runs one level's play session from start to shut-down. Start builds the camera chain, creates
 * and starts the session services and drains the queued loads; Update then ticks services, player
 * and cameras in a fixed order, and the destructor undoes a started session. AttachPlayer and
 * DetachPlayer connect the player to the stream focus and to the chain's innermost position. The
 * camera-level methods work by setting or testing overrides on the chain's views. Mission code
 * reaches the player through one shared adapter object that is filled in at each lookup.
 */
#include "session/WorldSession.h"

#include "cameras/CameraView.h"
#include "cameras/PlacedCameras.h"
#include "cameras/PlayerControlHook.h"
#include "core/Factory.h"
#include "core/FrameScheduler.h"
#include "core/ImplementationSwitch.h"
#include "core/MemoryPools.h"
#include "core/MessageBus.h"
#include "core/TaskList.h"
#include "session/MissionChunkHandler.h"
#include "session/MissionEffects.h"
#include "session/MissionRuntime.h"
#include "session/MissionScriptFaces.h"
#include "session/MissionStateStore.h"
#include "session/AiEntity.h"
#include "session/ControlHook.h"
#include "session/PlayerCameraController.h"
#include "session/SessionFaces.h"
#include "session/TrackedObjectRegistry.h"
#include "session/WorldRoot.h"
#include "vehicles/VehicleEntityBase.h"
#include "world/StreamScheduler.h"

VELKOR_REGISTER_SWITCH_SERVICE(GetMissionSwitchSlot, ImplementationSwitch::kDefault, WorldSession,
                               CreateOnHeap<WorldSession>);

namespace {

// Without a message bus the text is dropped, so callers need no check of their own.
void WorldSessionPost(const char* text) {
    if (MessageBus* bus = ServiceTable::Get<MessageBus>(ServiceId::MessageBus)) bus->Post(text, 0);
}

template <class T>
T* Created(ServiceId id) {
    return CreateService<T>(id);
}

// The player as the mission code sees it (a ControlHook): the hook's vehicle; characters are
// not reached through the cameras' context.
class PlayerSubjects : public ControlSubjects, public ControlHook {
public:
    // Goes through the player's control context on each call instead of keeping the vehicle, so
    // the answer follows the player in and out of vehicles.
    VehicleEntityBase* GetVehicle() override {
        CameraControlContext* context = player ? player->GetControlContext() : nullptr;
        return context ? context->GetVehicle() : nullptr;
    }
    Character* GetCharacter() override { return nullptr; }
    // The adapter is its own context: code that asks the hook for its subjects lands in GetVehicle
    // and GetCharacter above.
    ControlSubjects* GetControlContext() override { return this; }
    // Not owned; written by the lookup in kPlayerFace.
    PlayerControlHook* player = nullptr;
};

// Hooks handed to mission code all point at this one object, so a new lookup also changes what an
// earlier hook refers to.
PlayerSubjects g_missionPlayer;

const SessionPlayerFace kPlayerFace = {
    [](RootObject* session, int32_t index) -> ControlHook* {
        // The cast needs session to be a WorldSession; the table is registered under that service
        // id below.
        g_missionPlayer.player = static_cast<WorldSession*>(session)->GetPlayer(index);
        return g_missionPlayer.player ? &g_missionPlayer : nullptr;
    },
    [](ControlHook* hook) {
        // The downcast holds only for a hook that came from the lookup above.
        if (PlayerControlHook* player = static_cast<PlayerSubjects*>(hook)->player) player->ReleaseControl();
    },
};
// The comma expression registers the table during static initialisation and yields true; the
// constant exists only to give that call a place to run.
const bool g_playerFace [[maybe_unused]] = (LevelFaces<SessionPlayerFace>::Set(ServiceId::WorldSession, &kPlayerFace), true);

// Kept outside the class instance, so a listener set before a session exists still applies to it
// and to later ones.
WorldSession::TickListener g_sessionTickListener = nullptr;

}  // namespace

void WorldSession::SetTickListener(TickListener listener) { g_sessionTickListener = listener; }

WorldSession* WorldSession::Live() { return ServiceTable::Get<WorldSession>(ServiceId::WorldSession); }

PlayerControlHook* WorldSession::LivePlayer() {
    WorldSession* session = Live();
    return session ? session->GetPlayer(0) : nullptr;
}

void WorldSession::Start() {
    // The flag makes a second call harmless and tells the destructor whether there is anything to
    // undo.
    if (started_) return;
    started_ = true;
    SetDirectorWorld(this);
    // 1. The camera chain over a fixed identity camera.
    auto* fixed = static_cast<FixedCamera*>(ObjectFactory::Create(ObjectId::FixedCamera));
    if (fixed) fixed->SetTransform(Mat44::Identity(), 1.0f, 0.0f, 1.0f);
    CameraInterface* below = fixed;
    // Built from the inside out because Init needs the view below: position 4 gets the fixed
    // camera, 3 gets 4, and so on to 0. If a view cannot be created the loop stops and the lower
    // numbers stay null; a failure at 2 leaves only 3 and 4 set. That is why other methods test
    // the chain entry before using it.
    for (int position = kChainLength - 1; position >= 0; --position) {
        auto* view = static_cast<CameraView*>(ObjectFactory::Create(ObjectId::CameraView));
        if (!view) break;
        view->Init(below, nullptr);
        chain_[position] = view;
        below = view;
    }
    // AttachPlayer belongs after Start: earlier there is no view to take the camera, and the
    // player would be dropped here.
    player_ = nullptr;
    // 2-5. Session services.
    if (auto* tracked = Created<TrackedObjectRegistry>(ServiceId::TrackedObjectRegistry)) tracked->Clear();
    // Handled only as a RootObject here, so starting it goes through its face table and not
    // through a direct call.
    CreateService<RootObject>(ServiceId::EffectManager);
    session_faces::Start(ServiceId::EffectManager);
    if (auto* effects = Created<MissionEffects>(ServiceId::MissionEffects)) effects->Init();
    CreateService<RootObject>(ServiceId::WorldRoot);
    session_faces::Start(ServiceId::WorldRoot);
    // 6-7.
    sessionFlag_ = 0;
    // The game mode sits in no service slot; this pointer owns it until the destructor returns it
    // to its pool.
    gameMode_ = ObjectFactory::Create(ObjectId::GameMode);
    if (const SessionServiceFace* face = GameModeFaceSlot(); gameMode_ && face && face->start) face->start(gameMode_);
    // 8. Both band radii from the band-0 inner radius the world root gives the traffic.
    uint32_t record[WorldRoot::kTrafficWords];
    WorldRoot::ReadTrafficRecord(record);
    // Both radii start equal, so GetTrafficBand answers the same number twice until SetTrafficBand
    // stores a real pair.
    trafficBand_[0] = trafficBand_[1] = WorldRoot::MakeTrafficSetup(0, record).band0Inner;
    // 9-12.
    if (auto* forwarder = ServiceTable::Get<LevelSectionForwarder>(ServiceId::LevelSectionForwarder))
        forwarder->Start();
    if (auto* runtime = Created<MissionRuntime>(ServiceId::MissionRuntime))
        runtime->Start(static_cast<ObjectId>(kEndControllerType));
    CallFace(ServiceId::AiDriverManager, &AiDriverLimitsFace::setLimits, 5, 5);
    session_faces::Start(ServiceId::LevelSoundManager143);
    // 13. Queued loads finish before play.
    if (TaskList* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList))
        while (!tasks->IsEmpty()) tasks->Run();
    // 14-20.
    CallFace(ServiceId::NodeTable, &NodeTableFace::startNode, 0u);
    session_faces::Start(ServiceId::HudManager);
    if (auto* scheduler = ServiceTable::Get<StreamScheduler>(ServiceId::StreamScheduler)) scheduler->RefreshProximity();
    session_faces::Start(ServiceId::TrafficManager);
    session_faces::Start(ServiceId::PedPopulation);
    // Second step of the mission effects' set-up: Init ran before the queued loads were finished,
    // this runs after them.
    if (auto* effects = ServiceTable::Get<MissionEffects>(ServiceId::MissionEffects)) effects->StartResource();
    // Comes last, after the blocking load loop and the service starts.
    if (auto* frames = ServiceTable::Get<FrameScheduler>(ServiceId::FrameScheduler)) frames->RebaseNow();
}

void WorldSession::Update() {
    // Mission script and game mode run before the player's control, and the camera chain after it,
    // so the views update with this tick's control already applied.
    session_faces::Update(ServiceId::EffectManager);
    if (auto* effects = ServiceTable::Get<MissionEffects>(ServiceId::MissionEffects)) effects->Update();
    if (auto* runtime = ServiceTable::Get<MissionRuntime>(ServiceId::MissionRuntime)) runtime->Update();
    if (const SessionServiceFace* face = GameModeFaceSlot(); gameMode_ && face && face->update) face->update(gameMode_);
    if (player_) player_->UpdateControl();
    session_faces::Update(ServiceId::StreamFocusSet);
    session_faces::Update(ServiceId::WorldRoot);
    if (chain_[0]) chain_[0]->Update();
    if (g_sessionTickListener) g_sessionTickListener(*this);
}

WorldSession::~WorldSession() {
    if (!started_) return;
    // Another session may have made itself the director's world since, and its registration must
    // stay.
    if (GetDirectorWorld() == this) SetDirectorWorld(nullptr);
    if (auto* store = ServiceTable::Get<MissionStateStore>(ServiceId::MissionStateStore)) store->Clear();
    // The mission runtime destroys the player its characters made, and his hook cannot find
    // the session (its slot is already empty) to leave it: his camera, which listens to his
    // control, goes first, and the session lets go of him.
    if (chain_[kPlayerCameraPosition]) chain_[kPlayerCameraPosition]->SetOverride(nullptr);
    player_ = nullptr;
    playerEntity_ = nullptr;
    ServiceTable::Destroy(ServiceId::MissionRuntime);
    if (auto* forwarder = ServiceTable::Get<LevelSectionForwarder>(ServiceId::LevelSectionForwarder))
        forwarder->Stop();
    if (gameMode_) DestroyPooled(gameMode_);
    gameMode_ = nullptr;
    session_faces::Stop(ServiceId::HudManager);
    session_faces::Stop(ServiceId::StreamFocusSet);
    // With the mission runtime and game mode above, these go in the reverse of the order in which
    // Start created them.
    ServiceTable::Destroy(ServiceId::WorldRoot);
    ServiceTable::Destroy(ServiceId::MissionEffects);
    ServiceTable::Destroy(ServiceId::EffectManager);
    ServiceTable::Destroy(ServiceId::TrackedObjectRegistry);
    // The outermost view owns the chain below it, the overrides and the fixed camera.
    CameraView* outer = chain_[0];
    // The slots are emptied before the views die, so a call that comes back during destruction
    // finds null and not a dying view. Only the outermost is destroyed; doing the same to the
    // inner ones would free them twice.
    for (CameraView*& view : chain_) view = nullptr;
    if (outer) DestroyPooled(outer);
    session_faces::Stop(ServiceId::OverlayTaskList);
}

void WorldSession::AttachPlayer(PlayerControlHook* player) {
    // The player stays attached even when no camera can be made for him below.
    player_ = player;
    const SessionServiceFace* face = nullptr;
    if (RootObject* focus = session_faces::Service(ServiceId::StreamFocusSet, &face); focus && face->setPlayer)
        face->setPlayer(focus, player);
    auto* controller = static_cast<PlayerCameraController*>(ObjectFactory::Create(ObjectId::PlayerCameraController));
    CameraInterface* camera = controller ? controller->Init(player, 0) : nullptr;
    if (!camera) return;
    auto* view = static_cast<CameraView*>(ObjectFactory::Create(ObjectId::CameraView));
    if (!view) {
        // No view has taken the camera over yet, so it has to be released here.
        DestroyPooled(camera);
        return;
    }
    // From here the view owns the camera, so destroying the view in the last branch releases both.
    view->Init(camera, nullptr);
    if (chain_[kPlayerCameraPosition])
        chain_[kPlayerCameraPosition]->SetOverride(view);
    else
        DestroyPooled(view);
}

void WorldSession::DetachPlayer() {
    // The camera listens to the player's control, so it goes before the player is forgotten.
    if (chain_[kPlayerCameraPosition]) chain_[kPlayerCameraPosition]->SetOverride(nullptr);
    player_ = nullptr;
    playerEntity_ = nullptr;
    const SessionServiceFace* face = nullptr;
    if (RootObject* focus = session_faces::Service(ServiceId::StreamFocusSet, &face); focus && face->setPlayer)
        face->setPlayer(focus, nullptr);
}

float* WorldSession::GetTrafficBand(float out[2]) {
    out[0] = trafficBand_[0];
    out[1] = trafficBand_[1];
    return out;
}

// The radii are stored even when no traffic service takes them, so GetTrafficBand reports the last
// request.
void WorldSession::SetTrafficBand(float inner, float outer) {
    const SessionServiceFace* face = nullptr;
    if (RootObject* traffic = session_faces::Service(ServiceId::TrafficManager, &face); traffic && face->setBand)
        face->setBand(traffic, 0, inner, outer);
    trafficBand_[0] = inner;
    trafficBand_[1] = outer;
}

CameraView* WorldSession::GetViewCamera(int32_t) { return chain_[0]; }

CameraView* WorldSession::GetCameraLevel(int32_t index) {
    // Shifted by one from the other methods, which take chain positions: index -1 is position 0,
    // index 3 is position 4, and index 4 gives null.
    return ValidPosition(index + 1) ? chain_[index + 1] : nullptr;
}

// Takes ownership of camera in every case, shown or not.
void WorldSession::SetCameraLevel(int32_t position, CameraInterface* camera) {
    if (!ValidPosition(position) || !chain_[position]) {
        // Nothing to show it in: the caller handed it over, so it goes.
        if (camera) DestroyPooled(camera);
        return;
    }
    // Compared around the change so that a message goes out only on a real switch. With 0 and 3
    // empty, a camera set at 3 turns true into false and posts "disablecamchange"; replacing it
    // with another leaves false on both sides and posts nothing.
    const bool before = CanChangeCamera();
    chain_[position]->SetOverride(camera);
    const bool after = CanChangeCamera();
    if (before != after) WorldSessionPost(before ? "disablecamchange" : "enablecamchange");
}

int32_t WorldSession::ForwardToCameraLevel(int32_t position, CameraInterface* camera, uint32_t duration) {
    // Unlike SetCameraLevel, a refused camera is not destroyed: on 0 the caller still has it. No
    // camera-change message is posted here either.
    if (!ValidPosition(position) || !chain_[position]) return 0;
    chain_[position]->BlendOverride(camera, duration);
    return 1;
}

bool WorldSession::IsCameraLevelSet(int32_t position) {
    return ValidPosition(position) && chain_[position] && chain_[position]->HasOverride();
}

bool WorldSession::IsCameraLevelInControl(int32_t position) {
    if (!IsCameraLevelSet(position)) return false;
    // With overrides at 1 and 3, position 3 answers false and 1 true; for position 0 the loop has
    // nothing to test.
    for (int lower = 0; lower < position; ++lower)
        if (IsCameraLevelSet(lower)) return false;
    return true;
}

bool WorldSession::CanChangeCamera() { return !IsCameraLevelSet(0) && !IsCameraLevelSet(3); }

PlayerControlHook* WorldSession::GetPlayer(int32_t) { return player_; }

AiPositionedObject* WorldSession::GetPlayerFocus(int32_t) {
    if (!player_) return nullptr;
    // A player without a control context falls through to his subject, as one on foot does.
    CameraControlContext* context = player_->GetControlContext();
    if (context && context->GetVehicle() != nullptr) return context->GetVehicle();
    return player_->GetSubject();
}

AiPositionedObject* WorldSession::GetPlayerSubject() { return player_ ? player_->GetSubject() : nullptr; }

bool WorldSession::GetPlayerKey(uint32_t* key) const {
    // On false, key is left untouched.
    if (playerEntity_ == nullptr) return false;
    *key = playerEntity_->GetKey();
    return true;
}
