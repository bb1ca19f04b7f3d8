/*
 * Carries out what mission script nodes ask of the game: traffic, pedestrians, sound, options,
 * HUD, fades, pursuit, characters, vehicles, cameras and pad recordings. The small helpers at the
 * top turn a service id or an actor into the object behind it, and where they find none the
 * request is usually dropped or given a fallback answer. Fades, player listeners, impact relays
 * and pad recordings live in arrays inside the wiring; an entry is claimed by scanning for a free
 * one, and its address is handed to other systems. The wiring must therefore stay in place while
 * entries are in use, and Uninstall takes listeners and recordings back before it withdraws the
 * port.
 */
#include "app/ScriptNodeWiring.h"

#include "ai/PursuitSystem.h"
#include "app/PursuitWiring.h"
#include "audio/MusicManager.h"
#include "core/Factory.h"
#include "audio/SoundEngine.h"
#include "audio/SoundVoice.h"
#include "characters/PedPopulation.h"
#include "frontend/GameOptions.h"
#include "input/ReplayBuffer.h"
#include "frontend/HudManager.h"
#include "frontend/OverlayTaskList.h"
#include "frontend/StorySequencer.h"
#include "traffic/TrafficAccess.h"
#include "world/LevelSetupQueries.h"
#include "cameras/PlayerControlHook.h"
#include "characters/ControlStateMachine.h"
#include "session/ControlStateMachine.h"
#include "session/MissionCharacter.h"
#include "session/MissionCharacterFaces.h"
#include "session/MissionEntityTemplate.h"
#include "session/WorldSession.h"
#include "vehicles/VehicleAttachment.h"
#include "vehicles/VehicleEntityBase.h"
#include "vehicles/VehicleManager.h"
#include "characters/Character.h"
#include "cameras/CameraFactories.h"
#include "cameras/PlayerKindCameras.h"
#include "cameras/RotatingCamera.h"
#include "world/TerrainHeight.h"
#include "dynamics/DynamicsModel.h"
#include "dynamics/VehicleBody.h"
#include "script/NodeSupport.h"
#include "session/PointFlagSet.h"
#include "vehicles/PlayerDrivingController.h"
#include "app/VehicleModelServices.h"

namespace {

SoundEngine* WiringSound() { return ServiceTable::Get<SoundEngine>(ServiceId::SoundEngine); }
GameOptions* WiringOptions() { return ServiceTable::Get<GameOptions>(ServiceId::GameOptions); }
// What a mission sees of the options: the replay's snapshot while one exists (a replay plays
// with the options it was recorded with), else the live block.
const GameplayOptions* WiringSnapshot() {
    // A replay buffer that exists but holds no options falls through to the live block.
    if (auto* replay = ServiceTable::Get<ReplayBuffer>(ServiceId::ReplayBuffer))
        if (const GameplayOptions* options = replay->GetOptions()) return options;
    GameOptions* options = WiringOptions();
    return options ? options->GetGameplayOptions() : nullptr;
}

PedPopulation* WiringPedestrians() { return ServiceTable::Get<PedPopulation>(ServiceId::PedPopulation); }
// The player's record key, while the system has a record of the player.
bool PlayerKey(PursuitSystem* pursuit, uint32_t* key) {
    // Pursuit must not be null; callers test it first. The key is written before the last test, so
    // it may hold a value even when the result is false.
    return pursuit->HasPlayerRecord() && pursuit->World().PlayerKey(key) && pursuit->IsRegistered(*key);
}

// The mission character an actor spawned, or null.
MissionCharacter* WiringCharacter(MissionEntityTemplate* actor) {
    return actor ? MissionCharacter::FromAgent(actor->GetInterface(InterfaceKind::kCharacterAgent)) : nullptr;
}

MissionCharacterFace* WiringFace(MissionEntityTemplate* actor) {
    MissionCharacter* character = WiringCharacter(actor);
    return character ? character->RealCharacter() : nullptr;
}

ControlStateMachine* WiringMachine(MissionEntityTemplate* actor) {
    MissionCharacter* character = WiringCharacter(actor);
    return character ? character->GetControlContext() : nullptr;
}

// The on-foot character a camera follows for an actor, or null.
FollowedCharacter* WiringFollowedCharacter(MissionEntityTemplate* actor) {
    // This route uses the actor's entity interface, not the character agent that WiringCharacter
    // asks for.
    auto* entity = actor ? static_cast<MissionEntity*>(actor->GetInterface(InterfaceKind::kEntity)) : nullptr;
    return entity ? entity->GetRealCharacter() : nullptr;
}

// The camera-facing context of player 0.
CameraControlContext* WiringPlayerContext() {
    WorldSession* session = WorldSession::Live();
    PlayerControlHook* player = session ? session->GetPlayer(0) : nullptr;
    return player ? player->GetControlContext() : nullptr;
}

// The characters layer's own object behind an actor's spawned character, or null.
Character* WiringRealCharacter(MissionEntityTemplate* actor) {
    MissionCharacterFace* face = WiringFace(actor);
    return face ? face->GetCharacterObject() : nullptr;
}

// The player's on-foot character as the characters layer's object, or null.
Character* WiringPlayerCharacter() {
    CameraControlContext* context = WiringPlayerContext();
    FollowedCharacter* character = context ? context->GetCharacter() : nullptr;
    return character ? character->GetCharacterObject() : nullptr;
}

HudManager* WiringHud() { return HudManager::Of(ServiceTable::Get(ServiceId::HudManager)); }

// Steps a node's fade record once per simulation step and draws it over the whole screen.
class ScriptNodeFadeTask : public OverlayTask {
public:
    explicit ScriptNodeFadeTask(ScriptNodeWiring::Fade* fade) : fade_(fade) {}
    // Builds a fresh base and shares only the fade pointer, so a copy steps and draws the same
    // record as its source.
    ScriptNodeFadeTask(const ScriptNodeFadeTask& other) : OverlayTask(), fade_(other.fade_) {}
    // Tells the pool that no task uses the entry any more. This runs for every copy that dies,
    // including the temporary BeginFade passes to AddTask, which is why BeginFade sets the flag
    // only after that call.
    ~ScriptNodeFadeTask() override {
        if (fade_) fade_->stepped = false;
    }
    bool Step() override { return fade_->record.Step(); }
    void Draw(OverlayTaskList& list) override {
        const ScriptFadeRecord& r = fade_->record;
        // The rectangle is in screen fractions, and the record's progress scales the colour's own
        // opacity: alpha 0.5 with a colour alpha of 0.8 draws at 0.4.
        list.DrawRect(0.0f, 0.0f, 1.0f, 1.0f, r.colour[0], r.colour[1], r.colour[2], r.alpha * r.colour[3]);
    }

private:
    ScriptNodeWiring::Fade* fade_;
};

}  // namespace

// DestroyPadPlayer takes the pointer by value and ignores null, so it can clear the very slot it
// was read from and skip free ones. Relays are taken out of the contact set before their nodes are
// cleared, because the node is what marks a relay as registered.
void ScriptNodeWiring::Uninstall() {
    for (PadSlot& pad : pads_) DestroyPadPlayer(pad.recording);
    if (ContactListenerSet* contacts = ContactListenerSet::Instance())
        for (ImpactRelay& relay : impacts_)
            if (relay.node) contacts->RemoveListener(&relay);
    for (ImpactRelay& relay : impacts_) relay.node = nullptr;
    // The stored machine is only compared until it proves to be the player's current context; a
    // machine the player has lost may no longer exist and must not be called.
    for (PlayerListener& l : listeners_)
        if (l.node && l.machine && l.machine == WiringPlayerContext()) l.machine->RemoveListener(&l);
    for (PlayerListener& l : listeners_) l = PlayerListener{};
    // A port that someone else has installed in the meantime stays.
    if (&NodePort() == this) SetScriptNodePort(nullptr);
}

// The leading :: here and in the traffic methods below selects the free function of the same name;
// without it the method would call itself.
int32_t ScriptNodeWiring::TrafficGetCategoryCount(int32_t category) {
    return TrafficExists() ? int32_t(::TrafficGetCategoryCount(category)) : 0;
}

void ScriptNodeWiring::TrafficSetCategoryCount(int32_t category, int32_t count) {
    // A negative count becomes 0 before the conversion, since -1 as an unsigned number would ask
    // for 4294967295 vehicles.
    if (TrafficExists()) ::TrafficSetCategoryCount(category, count < 0 ? 0u : uint32_t(count));
}

void ScriptNodeWiring::TrafficReleaseAll(int32_t mode) {
    if (TrafficExists()) ::TrafficReleaseAll(mode != 0);
}

void ScriptNodeWiring::TrafficSetExcludedLanesB() { ::TrafficSetExcludedLanesB(); }
void ScriptNodeWiring::TrafficClearExcludedLanes() { ::TrafficClearExcludedLanes(); }
void ScriptNodeWiring::TrafficSetMissionSection() { ::TrafficSetMissionSection(); }
void ScriptNodeWiring::TrafficClearMissionSection() { ::TrafficClearMissionSection(); }

void ScriptNodeWiring::TrafficDespawnFarthest() {
    if (TrafficExists()) ::TrafficDespawnFarthest();
}

void ScriptNodeWiring::TrafficAddVehicle(VehicleEntityBase* vehicle) {
    if (TrafficExists() && vehicle) TrafficAddDriverVehicleAtNearestLane(vehicle, 0, false);
}

void ScriptNodeWiring::SetPedestrianLevels(uint32_t high, uint32_t normal, uint32_t low, uint32_t none) {
    if (PedPopulation* people = WiringPedestrians()) people->SetModelWeights(high, normal, low, none);
}

void ScriptNodeWiring::SetPedestrianAlternativeMode() {
    if (PedPopulation* people = WiringPedestrians()) people->SetAlternativeMode();
}

// The result is the handle that the Voice methods below cast back to SoundVoice. It can be null,
// at the latest when there is no engine, and those methods use it without a test, so the caller
// has to check it first.
void* ScriptNodeWiring::PlaySample(int32_t bank, int32_t sample, bool positioned) {
    SoundEngine* engine = WiringSound();
    if (!engine) return nullptr;
    return positioned ? engine->PlaySample3D(bank, sample) : engine->PlaySample(bank, sample);
}

void ScriptNodeWiring::VoiceSetCompletion(void* voice, ScriptVoiceDone done, void* user) {
    static_cast<SoundVoice*>(voice)->SetCompletionCallback(done, user);
}

void ScriptNodeWiring::VoicePlay(void* voice, float pitch, float volume) {
    static_cast<SoundVoice*>(voice)->Play(pitch, volume);
}

void ScriptNodeWiring::VoicePlayAt(void* voice, const Vec4* position, const Vec4* velocity) {
    static_cast<SoundVoice*>(voice)->PlayAt(1.0f, 1.0f, position, velocity);
}

void ScriptNodeWiring::VoiceSetVolume(void* voice, float volume) { static_cast<SoundVoice*>(voice)->SetVolume(volume); }

void ScriptNodeWiring::VoiceRelease(void* voice) { static_cast<SoundVoice*>(voice)->Release(); }

void ScriptNodeWiring::SetCategoryVolume(int32_t category, float volume) {
    if (SoundEngine* engine = WiringSound()) engine->SetCategoryVolume(category, volume);
}

void ScriptNodeWiring::SetMusicType(int32_t type) {
    if (auto* music = ServiceTable::Get<MusicManager>(ServiceId::MusicManager)) music->SetMode(type);
}

bool ScriptNodeWiring::HasGameOptions() { return WiringOptions() != nullptr; }

// The query also fills in a flag, which is not passed on to the node.
int32_t ScriptNodeWiring::DefaultCameraText() {
    int32_t flag = 0;
    GameOptions* options = WiringOptions();
    return options ? options->GetDefaultCameraText(&flag) : 0;
}

int32_t ScriptNodeWiring::ControlSetting() {
    GameOptions* options = WiringOptions();
    return options ? options->GetControlSetting() : 0;
}

// Without options the answer is full volume, so a missing service is not mistaken for silence.
int32_t ScriptNodeWiring::OverallVolume() {
    GameOptions* options = WiringOptions();
    return options ? options->GetSfxVolumePercent() : 100;
}

// Writes to the live options and knows only kind 0, the vehicles; other kinds are ignored.
// IsUnlocked reads the replay's snapshot while there is one, so it need not reflect an unlock made
// here during a replay.
void ScriptNodeWiring::Unlock(int32_t kind, int32_t code) {
    GameOptions* options = WiringOptions();
    if (options && kind == 0) options->UnlockVehicle(code);
}

bool ScriptNodeWiring::SpeedInMph() {
    const GameplayOptions* options = WiringSnapshot();
    return options && options->milesPerHour != 0;
}

bool ScriptNodeWiring::IsUnlocked(int32_t kind, int32_t code) {
    const GameplayOptions* options = WiringSnapshot();
    if (!options) return false;
    // For kind 1 the code is split: 35 gives city 35 / 16 = 2 and index 35 % 16 = 3. Negative
    // codes are turned away there because division and remainder would give negative parts.
    if (kind == 0) return options->IsVehicleUnlocked(code);
    // A city item is a level of the city's game mode: code = city x 16 + index.
    if (kind == 1 && code >= 0) return options->IsLevelCompleted(code / 16, code % 16);
    return false;
}

bool ScriptNodeWiring::IsWeaponAvailable(int32_t index) {
    const GameplayOptions* options = WiringSnapshot();
    return options && options->IsWeaponAvailable(index);
}

int32_t ScriptNodeWiring::CurrentCity() {
    LevelSetupQueries* level = LevelSetupQueries::Live();
    return level ? level->CityId() : 0;
}

void ScriptNodeWiring::StoreMissionState(const uint8_t* block, uint32_t size) {
    if (StorySequencer* story = StorySequencer::Live()) story->SetSnapshot(block, size);
}

// ---- HUD ----

void ScriptNodeWiring::HudLayoutElement(int32_t element, bool show) {
    HudManager* hud = WiringHud();
    if (!hud) return;
    if (show) hud->ShowGroup(element);
    else hud->HideGroup(element);
}

void ScriptNodeWiring::HudElement(int32_t overlay, int32_t type, bool show) {
    HudManager* hud = WiringHud();
    if (!hud) return;
    if (show) hud->ShowElement(overlay, type);
    else hud->HideElement(overlay, type);
}

void ScriptNodeWiring::HudRadar(bool on) {
    if (HudManager* hud = WiringHud()) hud->ShowRadar(on);
}

// ---- fades ----

void* ScriptNodeWiring::BeginFade(const float colour[4], float time) {
    // The overlay list draws the fade, so without it no entry is claimed and the node gets null.
    auto* overlays = ServiceTable::Get<OverlayTaskList>(ServiceId::OverlayTaskList);
    if (!overlays) return nullptr;
    for (Fade& fade : fades_) {
        // An entry has two users, the node holding the handle and the task stepping the record. It
        // is free again only when both have finished, in whichever order that happens.
        if (fade.held || fade.stepped) continue;
        fade.record = ScriptFadeRecord{};
        for (int i = 0; i < 4; ++i) fade.record.colour[i] = colour[i];
        fade.record.time = time;
        fade.record.fadingIn = true;
        // A fade with no duration starts fully covered; others start from transparent and are
        // brought up by the record's steps.
        fade.record.alpha = time == 0.0f ? 1.0f : 0.0f;
        // If the list refuses the task, the entry has not been marked yet and stays free for the
        // next request.
        if (!overlays->AddTask(ScriptNodeFadeTask(&fade), true, false)) return nullptr;
        // Both flags are set after AddTask because the temporary task is destroyed at the end of
        // that condition and its destructor clears the stepped flag. Set earlier, the flag would
        // be lost and a running fade could be claimed twice.
        fade.held = fade.stepped = true;
        return &fade;
    }
    return nullptr;
}

// Only direction and duration change. The alpha is left alone, so a fade turned round halfway
// continues from where it stands.
void ScriptNodeWiring::FadeOut(void* handle, float time) {
    auto* fade = static_cast<Fade*>(handle);
    if (!fade) return;
    fade->record.fadingIn = false;
    fade->record.time = time;
}

// Gives up the node's share only. The task may still be running, and the entry stays taken until
// that task is destroyed.
void ScriptNodeWiring::LetGoFade(void* handle) {
    if (auto* fade = static_cast<Fade*>(handle)) fade->held = false;
}

// ---- pursuit set-up (side 0 the police, 1 the second side) ----

void ScriptNodeWiring::PursuitClearSide(int32_t side) {
    if (PursuitSystem* pursuit = PursuitWiring::Current()) pursuit->ClearSide(side);
}

void ScriptNodeWiring::PursuitResetSide(int32_t side) {
    PursuitSystem* pursuit = PursuitWiring::Current();
    // The look-up also checks the side: if it yields null, nothing is cleared and no timer is
    // touched.
    PursuitSide* s = pursuit ? pursuit->Side(side) : nullptr;
    if (!s) return;
    pursuit->ClearSide(side);
    // The side waits a full period before its next unit.
    s->spawnTimer = s->spawnInterval;
}

// Replaces the side's set-up instead of adding to it. Both unit model lists are emptied, though
// only the first receives the new model, and the officer list is refilled from the hashes that are
// not 0, so a node may fill in fewer than three.
void ScriptNodeWiring::PursuitSideUnits(int32_t side, int32_t model, const uint32_t hashes[3], int32_t unitNumber) {
    PursuitSystem* pursuit = PursuitWiring::Current();
    if (!pursuit || !pursuit->Side(side)) return;
    pursuit->ClearUnitModels(side, false);
    pursuit->ClearUnitModels(side, true);
    pursuit->AddUnitModel(uint32_t(model), side, false);
    pursuit->ClearList(PursuitSide::kOfficerModels, side);
    for (int i = 0; i < 3; ++i)
        if (hashes[i] != 0) pursuit->AddToList(PursuitSide::kOfficerModels, hashes[i], side);
    // The limit is held in 8 bits, so the number is clamped first: -5 becomes 0 and 300 becomes
    // 255, where a bare cast would turn 300 into 44.
    pursuit->SetUnitLimit(uint8_t(unitNumber < 0 ? 0 : unitNumber > 255 ? 255 : unitNumber), side);
}

void ScriptNodeWiring::PursuitSetArmour(int32_t side, float factor) {
    if (PursuitSystem* pursuit = PursuitWiring::Current()) pursuit->SetUnitDamageScale(factor, side);
}

void ScriptNodeWiring::PursuitSetChasers(int32_t side, float value) {
    if (PursuitSystem* pursuit = PursuitWiring::Current()) pursuit->SetSpawnRate(value, side);
}

bool ScriptNodeWiring::PursuitKnowsPlayer() {
    PursuitSystem* pursuit = PursuitWiring::Current();
    return pursuit && pursuit->HasPlayerRecord();
}

void ScriptNodeWiring::PursuitPlayerOption(int32_t side, uint32_t option, bool on) {
    PursuitSystem* pursuit = PursuitWiring::Current();
    uint32_t key = 0;
    // The option is narrowed to 8 bits, so only bits 0 to 7 reach the record. Without a registered
    // player nothing is set.
    if (pursuit && PlayerKey(pursuit, &key)) pursuit->SetTargetFlags(key, on ? 1 : 0, uint8_t(option), side);
}

void ScriptNodeWiring::PursuitPlayerValue(int32_t side, float value) {
    PursuitSystem* pursuit = PursuitWiring::Current();
    uint32_t key = 0;
    if (pursuit && PlayerKey(pursuit, &key)) pursuit->SetHeat(key, value, side);
}

void ScriptNodeWiring::PursuitWeapon(int32_t side, int32_t which, int32_t weaponClass) {
    PursuitSystem* pursuit = PursuitWiring::Current();
    // The third choice is the second side's weapon.
    const int32_t target = which == 2 ? 1 : side;
    // Choice 2 ignores the side that was passed and always addresses side 1. A negative weapon
    // class means there is nothing to set and leaves the list as it was.
    PursuitSide* s = pursuit ? pursuit->Side(target) : nullptr;
    if (!s || weaponClass < 0) return;
    PursuitSide::ValueList& weapons = s->lists[PursuitSide::kWeapons];
    const int32_t slot = which == 1 ? 1 : 0;
    // Setting the first weapon empties the list, so a second weapon has to be set after it. With
    // one entry, choice 1 appends; with two, it overwrites values[1]; on an empty list it would
    // land in first place.
    if (slot == 0) weapons.count = 0;
    if (weapons.count > slot) weapons.values[slot] = uint32_t(weaponClass);
    else weapons.Add(uint32_t(weaponClass));
}

// ---- characters ----

bool ScriptNodeWiring::GetHealth(MissionEntityTemplate* actor, float* out) {
    MissionCharacterFace* face = WiringFace(actor);
    // On false the output is left untouched, so the caller must not read it.
    if (!face) return false;
    *out = face->GetHealth();
    return true;
}

void ScriptNodeWiring::SetHealth(MissionEntityTemplate* actor, float health) {
    if (MissionCharacterFace* face = WiringFace(actor)) face->SetHealth(health);
}

void ScriptNodeWiring::SetHealthDirect(MissionEntityTemplate* actor, float health) {
    if (MissionCharacterFace* face = WiringFace(actor)) face->SetHealth(health);
}

bool ScriptNodeWiring::HasSelectedWeapon(MissionEntityTemplate* actor) {
    MissionCharacterFace* face = WiringFace(actor);
    return face && face->HasWeapon();
}

// Gives -1 when the actor has no machine, which keeps that case apart from a machine in state 0.
int32_t ScriptNodeWiring::ControlStateKind(MissionEntityTemplate* actor) {
    ControlStateMachine* machine = WiringMachine(actor);
    return machine ? machine->GetStateKind() : -1;
}

bool ScriptNodeWiring::CanExit(MissionEntityTemplate* actor) {
    ControlStateMachine* machine = WiringMachine(actor);
    return machine && machine->CanExit();
}

VehicleEntityBase* ScriptNodeWiring::CharacterVehicle(MissionEntityTemplate* actor) {
    ControlStateMachine* machine = WiringMachine(actor);
    return machine ? machine->GetVehicle() : nullptr;
}

// A context that cannot exit yields null here, even if it still knows a vehicle.
VehicleEntityBase* ScriptNodeWiring::PlayerVehicle() {
    CameraControlContext* context = WiringPlayerContext();
    return context && context->CanExit() ? context->GetVehicle() : nullptr;
}

// The vehicle is taken from the context that raised the event, not looked up through the player
// again. The other event values are not passed to the node.
void ScriptNodeWiring::PlayerListener::OnControlEvent(int32_t type, int32_t, CameraControlContext* context, int32_t) {
    if (node) node->OnControlEvent(type, context ? context->GetVehicle() : nullptr);
}

// False means there is no player context, no listener or no free entry, and the node will then
// hear nothing. The entry is filled in before it is registered, so it is complete by the time the
// context can call it.
bool ScriptNodeWiring::AddPlayerListener(ScriptVehicleListener* listener) {
    CameraControlContext* context = WiringPlayerContext();
    if (!context || !listener) return false;
    for (PlayerListener& l : listeners_) {
        if (l.node) continue;
        l.node = listener;
        // The context is remembered because the player may have another one by the time the
        // listener is removed.
        l.machine = context;
        context->AddListener(&l);
        return true;
    }
    return false;
}

void ScriptNodeWiring::RemovePlayerListener(ScriptVehicleListener* listener) {
    for (PlayerListener& l : listeners_) {
        // Free entries hold a null node, so a null listener would match them; the second test
        // rules that out. The loop runs to the end, so a listener added more than once is removed
        // completely.
        if (l.node != listener || !listener) continue;
        // A machine the player no longer has is gone with its listeners.
        if (l.machine == WiringPlayerContext()) l.machine->RemoveListener(&l);
        l = PlayerListener{};
    }
}

// ---- vehicles ----

void ScriptNodeWiring::SetPace(VehicleEntityBase* vehicle, float factor) {
    if (vehicle) vehicle->SetDynamicsParamA(factor);
}

bool ScriptNodeWiring::HasAttachment(VehicleEntityBase* vehicle) { return vehicle && vehicle->IsCoupled(); }

int32_t ScriptNodeWiring::DamageState(VehicleEntityBase* vehicle) { return vehicle ? vehicle->GetCondition() : 0; }

// Contacts no longer scale the vehicle's damage and effects.
void ScriptNodeWiring::CheatTreatment(VehicleEntityBase* vehicle) {
    if (vehicle) vehicle->SetAppearanceValue0(0.0f);
}

bool ScriptNodeWiring::HasVehicleManager() { return ServiceTable::Get<VehicleManager>(ServiceId::VehicleManager) != nullptr; }

// The manager takes the kind first and the model second, the reverse of this method's order.
bool ScriptNodeWiring::RequestModel(int32_t model, int32_t kind) {
    auto* manager = ServiceTable::Get<VehicleManager>(ServiceId::VehicleManager);
    return manager && manager->RequestModel(kind, model);
}

// Asks the model bank itself. RequestModel only passes on the manager's answer to the request, so
// a node that needs the model present has to ask here.
bool ScriptNodeWiring::IsModelLoaded(int32_t model) {
    RotationModelBank* bank = VehicleModelServices::Installed().bank;
    return bank && bank->IsLoaded(model);
}

// The owner kind, recycle flag and colour are set before the vehicle is returned, so the caller
// never sees it without them. Null means there was no manager or it created nothing.
VehicleEntityBase* ScriptNodeWiring::CreateVehicle(int32_t model, const Vec4& position, float heading, int32_t tint) {
    auto* manager = ServiceTable::Get<VehicleManager>(ServiceId::VehicleManager);
    VehicleEntityBase* vehicle = manager ? manager->CreateVehicleAt(model, position, heading, 1, 1) : nullptr;
    if (!vehicle) return nullptr;
    vehicle->SetOwnerKind(4);
    vehicle->SetRecycleFlag(4);
    vehicle->SetColour(tint);
    return vehicle;
}

// ---- characters: state, exits, look-at, placement ----

bool ScriptNodeWiring::IsLocked(MissionEntityTemplate* actor) {
    Character* character = WiringRealCharacter(actor);
    return character && character->IsLocked();
}

bool ScriptNodeWiring::MayCancelExit(MissionEntityTemplate* actor) {
    // Leaving, and the seat not yet left.
    ControlStateMachine* machine = WiringMachine(actor);
    return machine && machine->GetStateKind() == 6 && machine->CanExit();
}

int32_t ScriptNodeWiring::AnimCondition(MissionEntityTemplate* actor) {
    Character* character = WiringRealCharacter(actor);
    return character ? character->GetAnimCondition() : 0;
}

int32_t ScriptNodeWiring::DriveMode(MissionEntityTemplate* actor) {
    Character* character = WiringRealCharacter(actor);
    return character ? character->GetDriveMode() : 0;
}

// Sitting down (a bench, a wall): a character in a vehicle is not seated in this sense, or no
// passenger could ever be asked out.
bool ScriptNodeWiring::IsSeated(MissionEntityTemplate* actor) {
    Character* character = WiringRealCharacter(actor);
    return character && character->IsSitting();
}

void ScriptNodeWiring::SetControlSwitch(MissionEntityTemplate* actor, bool on) {
    if (ControlStateMachine* machine = WiringMachine(actor)) machine->SetExitAllowed(on ? 1 : 0);
}

void ScriptNodeWiring::PlaceCharacterAt(MissionEntityTemplate* actor, const Vec4& position) {
    if (Character* character = WiringRealCharacter(actor)) character->SetPosition(position);
}

void ScriptNodeWiring::ForceExit(MissionEntityTemplate* actor, bool value) {
    if (ControlStateMachine* machine = WiringMachine(actor)) machine->ForceExit(value ? 1 : 0);
}

// The request goes to the seat, not the machine. A machine without a seat interface has nothing to
// leave, and the request is dropped.
void ScriptNodeWiring::RequestExit(MissionEntityTemplate* actor, int32_t exitKind, int32_t value) {
    ControlStateMachine* machine = WiringMachine(actor);
    VehicleExitHandler* seat = machine ? machine->GetSeatInterface() : nullptr;
    if (seat) seat->RequestExit(exitKind, value);
}

void ScriptNodeWiring::LookAt(MissionEntityTemplate* actor, const Vec4& point) {
    if (Character* character = WiringRealCharacter(actor)) character->LookAt(point, -1.0f, 1);
}

void ScriptNodeWiring::StopLookAt(MissionEntityTemplate* actor) {
    if (Character* character = WiringRealCharacter(actor)) character->StopLookAt();
}

// ---- the player ----

void ScriptNodeWiring::PlayerPressButton() {
    if (Character* character = WiringPlayerCharacter()) character->PressButton(0);
}

// As the mission end halts it: no control object, and the vehicle's input zeroed.
void ScriptNodeWiring::HaltPlayer() {
    // Control is released before the vehicle is looked for, so a player on foot is halted too. The
    // value-initialised controls zero all inputs, and only the flags are then set.
    PlayerControlHook* player = WorldSession::LivePlayer();
    if (!player) return;
    player->ReleaseControl();
    CameraControlContext* context = player->GetControlContext();
    VehicleEntityBase* vehicle = context ? context->GetVehicle() : nullptr;
    if (!vehicle) return;
    DriveControls released{};
    released.flags = 1;
    vehicle->SetDriveControls(released);
}

// The counterpart of HaltPlayer: EnsureControl gives the player a control object again, where
// HaltPlayer called ReleaseControl. The zeroed vehicle input is not restored here.
void ScriptNodeWiring::ReleasePlayer() {
    if (PlayerControlHook* player = WorldSession::LivePlayer()) player->EnsureControl();
}

// ---- vehicle activities and tyres ----

void ScriptNodeWiring::VehicleActivity(VehicleEntityBase* vehicle, int32_t activity) {
    if (!vehicle) return;
    // Activity numbers without a case fall to the default and change nothing.
    switch (activity) {
    // Sends the same zeroed controls as HaltPlayer, but leaves the player's control object alone.
    case 7: {
        DriveControls stopped{};
        stopped.flags = 1;
        vehicle->SetDriveControls(stopped);
        return;
    }
    case 10:
    case 11: vehicle->SetBodyFlag(activity == 10 ? 1 : 0); return;
    case 12: vehicle->SetOverrideControls(0, nullptr); return;
    case 13:
    case 14: {
        // The model's engine flag; variants pass these kinds on to their core vehicle.
        VehicleEvent event{activity == 13 ? kEventFlagOn : kEventFlagOff, nullptr, 0};
        vehicle->HandleEvent(&event);
        return;
    }
    case 15: {
        // Parked: the model lets go of its controller and the dynamics sleep.
        DynamicsModel* dynamics = nullptr;
        // The model is optional: without one there is no controller to detach, but the vehicle's
        // dynamics are still disabled.
        vehicle->GetDynamics(&dynamics);
        if (dynamics) dynamics->DetachController();
        vehicle->DisableDynamics();
        return;
    }
    case 16: vehicle->ResetColour(); return;
    case 17:
    case 18:
    case 19: {
        // The three kinds drive the same four channels: 17 sends value 1 with 1 as last argument,
        // 18 sends 0 with 1, and 19 sends 0 with 0. So 18 and 19 differ only in the last argument.
        const int32_t value = activity == 17 ? 1 : 0;
        const int32_t forced = activity == 19 ? 0 : 1;
        for (int32_t channel : {50, 51, 78, 79}) vehicle->SetControl(channel, value, forced);
        return;
    }
    default: return;
    }
}

// The hit lands on the wheel's own point: the body keeps each wheel's point on its own side.
bool ScriptNodeWiring::BurstTyre(VehicleEntityBase* vehicle, int32_t wheel) {
    // Wheel numbers run from 0 to 5; the body then decides which of them this vehicle really has.
    if (!vehicle || wheel < 0 || wheel >= 6) return false;
    VehicleBody* body = nullptr;
    vehicle->GetBody(&body);
    // A wheel whose flag A is already set is refused, so no second hit is sent to it.
    if (!body || !body->HasWheel(wheel) || vehicle->GetWheelFlagA(wheel)) return false;
    // The fourth component is 1 so that the transform applies the frame's translation as well as
    // its rotation; with 0 the hit would land near the world's origin.
    Vec4 local(0.0f, 0.0f, 0.0f, 1.0f);
    vehicle->GetWheelPoint(&local, wheel);
    DynamicsModel* dynamics = nullptr;
    vehicle->GetDynamics(&dynamics);
    // The identity stands in when there is no dynamics model, which leaves the wheel's point
    // untransformed.
    Mat44 frame = Mat44::Identity();
    if (dynamics) dynamics->GetMatrix(&frame);
    // The hit carries a zero vector and a zero amount; its position alone selects the wheel. The
    // true below means that the hit was sent, not that the tyre was seen to burst.
    vehicle->ApplyPointHit(Mat44::TransformPoint(frame, local), Vec4(0.0f, 0.0f, 0.0f, 0.0f), 0.0f);
    return true;
}

// ---- mission lists ----

PhysBody* ScriptNodeWiring::ImpactRelay::GetWatchedObject() {
    // The node keeps the watched body's address as an integer, which is turned back into a pointer
    // here. The id must therefore come from a PhysBody that still exists.
    return node ? reinterpret_cast<PhysBody*>(uintptr_t(node->WatchedId())) : nullptr;
}

void ScriptNodeWiring::ImpactRelay::OnContact(ContactEvent event) {
    // The other body travels as its address in integer form, the same form WatchedId uses, so a
    // node can compare the two directly.
    if (node) node->OnImpact(int64_t(reinterpret_cast<uintptr_t>(event.other)), event.speed);
}

bool ScriptNodeWiring::AddImpactListener(ScriptImpactListener* listener) {
    // The set's room is checked before a relay is claimed; otherwise a relay would stay occupied
    // for a listener that never hears a contact.
    ContactListenerSet* contacts = ContactListenerSet::Instance();
    // The set drops a listener beyond its capacity without a word.
    if (!contacts || !listener || contacts->Count() >= uint32_t(ContactListenerSet::kCapacity)) return false;
    // The relays are a limit of their own: even with room in the set, the result is false once
    // each of them has a node.
    for (ImpactRelay& relay : impacts_) {
        if (relay.node) continue;
        relay.node = listener;
        contacts->AddListener(&relay);
        return true;
    }
    return false;
}

void ScriptNodeWiring::RemoveImpactListener(ScriptImpactListener* listener) {
    ContactListenerSet* contacts = ContactListenerSet::Instance();
    for (ImpactRelay& relay : impacts_) {
        if (!listener || relay.node != listener) continue;
        // The relay is freed even when the contact set is already gone, so that it can be claimed
        // again.
        if (contacts) contacts->RemoveListener(&relay);
        relay.node = nullptr;
    }
}

void ScriptNodeWiring::AddMissionPosition(MissionEntityTemplate* object) {
    PointFlagSet* points = PointFlagSet::Instance();
    Vec4 at;
    // The set receives the place where the object is now, not the object, so the entry does not
    // follow it when it moves.
    if (points && NodeActorPosition(object, &at)) points->Add(at, 0);
}

void ScriptNodeWiring::RemoveMissionPosition(MissionEntityTemplate* object) {
    PointFlagSet* points = PointFlagSet::Instance();
    Vec4 at;
    if (points && NodeActorPosition(object, &at)) points->Remove(at);
}

// ---- equipment, animations ----

// The role's slot is a weapon kind; a negative count has become 1 already.
void ScriptNodeWiring::AddEquipment(MissionEntityTemplate* actor, int32_t slot, int32_t count) {
    if (MissionCharacterFace* face = WiringFace(actor)) face->AddWeapon(slot, count, 0);
}

// The entity's animation request {id, 0, 0, 1}: the action with no turn or pitch, ground checked.
void ScriptNodeWiring::RequestAnimation(MissionEntityTemplate* actor, int32_t id, int32_t) {
    Character* character = WiringRealCharacter(actor);
    if (!character) return;
    ActionRequest request;
    request.action = id;
    request.turn = 0.0f;
    request.pitchStep = 0.0f;
    request.groundCheck = 1;
    character->RequestAction(request);
}

// ---- pad recordings ----

bool ScriptNodeWiring::PadContext::CanExit() {
    // The context stores no machine. Each of its methods resolves the slot's attached actor again,
    // so a recording always works on the machine that character has now, and gets a neutral answer
    // while it has none.
    ControlStateMachine* machine = WiringMachine(slot->attachedTo);
    return machine && machine->CanExit();
}

VehicleEntityBase* ScriptNodeWiring::PadContext::GetVehicle() {
    ControlStateMachine* machine = WiringMachine(slot->attachedTo);
    return machine ? machine->GetVehicle() : nullptr;
}

FollowedCharacter* ScriptNodeWiring::PadContext::GetCharacter() {
    ControlStateMachine* machine = WiringMachine(slot->attachedTo);
    return machine ? machine->GetCharacter() : nullptr;
}

void ScriptNodeWiring::PadContext::GetPosition(Vec4* out) {
    if (ControlStateMachine* machine = WiringMachine(slot->attachedTo)) machine->GetPosition(out);
}

// The player also hears the machine going: the vehicle it drives may go right after.
void ScriptNodeWiring::PadContext::AddListener(ControlEventListener* listener) {
    // The listener goes on two lists, control events and release, and both have to be undone in
    // RemoveListener. The cast requires the actor's machine to be the session's
    // ControlStateMachineImpl.
    ControlStateMachine* machine = WiringMachine(slot->attachedTo);
    if (!machine) return;
    machine->AddListener(listener);
    static_cast<ControlStateMachineImpl*>(machine)->AddReleaseListener(listener);
}

void ScriptNodeWiring::PadContext::RemoveListener(ControlEventListener* listener) {
    ControlStateMachine* machine = WiringMachine(slot->attachedTo);
    if (!machine) return;
    machine->RemoveListener(listener);
    static_cast<ControlStateMachineImpl*>(machine)->RemoveReleaseListener(listener);
}

// Without a machine this gives 0, unlike ControlStateKind, which gives -1.
int32_t ScriptNodeWiring::PadContext::GetStateKind() {
    ControlStateMachine* machine = WiringMachine(slot->attachedTo);
    return machine ? machine->GetStateKind() : 0;
}

VehicleExitHandler* ScriptNodeWiring::PadContext::GetExitHandler() {
    ControlStateMachine* machine = WiringMachine(slot->attachedTo);
    return machine ? machine->GetSeatInterface() : nullptr;
}

// The context is part of the slot and always exists, so the machine is tested to let the recording
// see null when the character cannot be controlled.
DrivenControlContext* ScriptNodeWiring::PadCharacter::GetControlContext() {
    return WiringMachine(slot->attachedTo) ? &slot->context : nullptr;
}

void ScriptNodeWiring::PadCharacter::Refresh() {
    MissionCharacter* character = WiringCharacter(slot->attachedTo);
    if (character) character->GetGroupLink()->Refresh();
}

// Uses the actor given to CreatePadPlayer, not the attached character: the recording's vehicle and
// the character it plays on are separate actors.
void ScriptNodeWiring::PadVehicle::UseConfiguration() {
    auto* entity = actor ? static_cast<MissionEntity*>(actor->GetInterface(InterfaceKind::kEntity)) : nullptr;
    if (entity) entity->UseConfiguration();
}

RootObject* ScriptNodeWiring::CreatePadPlayer(MissionEntityTemplate* vehicle, const char* file, int32_t count,
                                              bool flag) {
    for (PadSlot& pad : pads_) {
        // A slot is free while it has no recording, which is also the state DestroyPadPlayer
        // restores.
        if (pad.recording) continue;
        auto* recording = static_cast<PadRecording*>(ObjectFactory::Create(ObjectId::PadRecording));
        if (!recording) return nullptr;
        // The slot is filled in before Init because Init receives the address of its vehicle part,
        // which reads the actor stored there.
        pad.recording = recording;
        pad.attachedTo = nullptr;
        pad.vehicle.actor = vehicle;
        // Both parts point back at their own slot to find the attached actor. DestroyPadPlayer
        // clears these pointers along with the slot, so they are set again for each new recording.
        pad.character.slot = &pad;
        pad.context.slot = &pad;
        recording->Init(vehicle ? &pad.vehicle : nullptr, file, count, flag);
        return recording;
    }
    return nullptr;
}

void ScriptNodeWiring::AttachPadPlayer(MissionEntityTemplate* actor, RootObject* player) {
    if (!actor || !player) return;
    // One playback per character: an earlier one stops.
    StopPadPlayback(actor);
    // A player that is not in the pool starts nothing, though the actor's earlier playback has
    // already been stopped by then.
    for (PadSlot& pad : pads_) {
        if (pad.recording != player) continue;
        // The order matters. Stop runs while the slot still names the previous character, so
        // whatever it undoes through the context reaches that character's machine; the new actor
        // is entered before Start, which receives a character that resolves through it.
        pad.recording->Stop();
        pad.attachedTo = actor;
        pad.recording->Start(&pad.character);
        return;
    }
}

void ScriptNodeWiring::StopPadPlayback(MissionEntityTemplate* actor) {
    for (PadSlot& pad : pads_) {
        // A null actor would match the slots that are attached to nobody, so it is ruled out here.
        if (!pad.recording || !actor || pad.attachedTo != actor) continue;
        pad.recording->Stop();
        // Cleared only after Stop, which may still need the actor through the context. The
        // recording keeps its slot and can be attached again.
        pad.attachedTo = nullptr;
    }
}

void ScriptNodeWiring::DestroyPadPlayer(RootObject* player) {
    for (PadSlot& pad : pads_) {
        if (!player || pad.recording != player) continue;
        // The recording goes first, while the vehicle, character and context parts it was given
        // are still intact; resetting the slot then marks it free.
        DestroyPooled(pad.recording);
        pad = PadSlot{};
    }
}

// ---- placement and script cameras ----

void ScriptNodeWiring::SetVehicleState(VehicleEntityBase* vehicle, const Vec4& position, const Mat44& orientation,
                                       const Vec4& velocity, bool projectToGround) {
    DynamicsModel* dynamics = nullptr;
    if (vehicle) vehicle->GetDynamics(&dynamics);
    // Without a dynamics model there is nothing to place, so the vehicle stays as it is.
    if (!dynamics) return;
    Vec4 at(position.x, position.y, position.z, 1.0f);
    // The ground is asked for from kGroundProbeHeight above the given point. The ride height is
    // added to the answer: ground at 12.0 with a ride height of 0.5 places the vehicle at 12.5,
    // and without a body it is placed at ground level.
    if (projectToGround) {
        // Where no terrain answers the vehicle keeps the height it was given.
        const float ground = TerrainHeight::GetGroundHeight(Vec4(at.x, at.y + kGroundProbeHeight, at.z, 1.0f));
        VehicleBody* body = nullptr;
        vehicle->GetBody(&body);
        if (ground > TerrainHeight::kNoGround) at.y = ground + (body ? body->RideHeight() : 0.0f);
    }
    Quat rotation;
    rotation.FromMatrix(orientation);
    // A body that is not active takes the place but no speed.
    const bool moving = dynamics->GetBodyState() == DynamicsModel::kModeActive;
    dynamics->Teleport(at, rotation, moving ? Vec4(velocity.x, velocity.y, velocity.z, 0.0f) : Vec4(0.0f, 0.0f, 0.0f, 0.0f));
}

CameraInterface* ScriptNodeWiring::MakeCamera(int32_t type, int32_t kind, MissionEntityTemplate* target, float zoom,
                                              float blur, float speed) {
    if (!target) return nullptr;
    VehicleEntityBase* vehicle = NodeActorVehicle(target);
    // A kind of 0 or more decides alone, and type, zoom, blur and speed are then ignored. The
    // vehicle and the followed character are both passed on, and either may be null.
    if (kind >= 0) return MakePlayerKindCamera(kind, vehicle, WiringFollowedCharacter(target));
    if (type == 2) {
        // The orbiting camera needs a vehicle to turn about; a target on foot gets none.
        if (!vehicle) return nullptr;
        auto* camera = static_cast<RotatingCamera*>(ObjectFactory::Create(ObjectId::RotatingCamera));
        return camera ? camera->Attach(vehicle, VehicleMarker(vehicle, 17), VehicleCameraPoint(vehicle).y, kScriptOrbitRate)
                      : nullptr;
    }
    if (type != 13) return nullptr;
    // The vehicle takes precedence: the character is looked up only when the target yields no
    // vehicle, and with neither the result is null.
    if (vehicle) return MakeZoomTargetCamera(vehicle, zoom, blur, speed, 0.0f);
    FollowedCharacter* character = WiringFollowedCharacter(target);
    return character ? MakeTargetCameraNear(character, zoom, blur, speed, 0.0f) : nullptr;
}
