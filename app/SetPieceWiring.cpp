/*
 * Gives set pieces their access to the running game: level data, actors, the player, vehicles,
 * characters, paths, cones, sounds and drawing. One static object is registered at start-up, and
 * its calls look up the service or live session they need at that moment, so a missing one
 * generally gives null, zero, false or no action. Vehicles and characters cross the interface as
 * opaque handles, which are recast pointers; cones and sounds are numbers from 1, with 0 for none.
 * Control maps, the crane camera, anchor sources, voice records and mesh buffers are kept between
 * calls.
 */
#include "app/SetPieceWiring.h"

#include <cstring>

#include "ai/CBehaviourManager.h"
#include "ai/PursuitSystem.h"
#include "app/PursuitWiring.h"
#include "audio/SoundEngine.h"
#include "audio/SoundVoice.h"
#include "cameras/CameraView.h"
#include "cameras/ChaseCamera.h"
#include "cameras/MountCameras.h"
#include "cameras/PlayerControlHook.h"
#include "characters/Character.h"
#include "characters/PedPopulation.h"
#include "characters/PopulationPorts.h"
#include "core/TextManager.h"
#include "dynamics/VehicleBody.h"
#include "effects/EffectKinds.h"
#include "effects/EffectManager.h"
#include "input/InputRecorder.h"
#include "input/InputStream.h"
#include "frontend/HudManager.h"
#include "physics/PhysShape.h"
#include "physics/PhysicsWorldSetup.h"
#include "render/FontManager.h"
#include "render/PackageStream.h"
#include "render/RenderBuffer.h"
#include "render/SceneRenderer.h"
#include "script/VehicleActors.h"
#include "session/ControlStateMachine.h"
#include "session/ImpactResolver.h"
#include "session/MissionEntity.h"
#include "session/MissionEffects.h"
#include "session/MissionEntityTemplate.h"
#include "session/MissionMessages.h"
#include "session/WorldSession.h"
#include "traffic/PathSegmentRange.h"
#include "traffic/RoadNet.h"
#include "traffic/TrafficAccess.h"
#include "vehicles/VehicleEntityBase.h"
#include "vehicles/VehicleManager.h"
#include "world/DamageableParts.h"
#include "world/DebrisManager.h"
#include "world/GepmChunkHandler.h"
#include "world/LevelSetupQueries.h"
#include "world/ModelBank.h"
#include "world/SectorDrawing.h"
#include "world/SectorTables.h"
#include "world/WorldManager.h"
#include "world/WorldSector.h"

namespace {
GameSetPieces g_gameSetPieces;
// The comma expression runs the registration during static initialisation and then yields true.
// The object must stay declared above this line: within one source file statics are built in
// order, so its address is registered only after it has been constructed.
const bool g_setPiecesInstalled [[maybe_unused]] = (InstallSetPieces(&g_gameSetPieces), true);

HudManager* SetPieceHud() { return HudManager::Of(ServiceTable::Get(ServiceId::HudManager)); }

// The handle is the vehicle's own pointer under another type, so it may only be turned back with
// this function, never dereferenced as a SetPieceVehicle. Null stays null in both directions.
VehicleEntityBase* SetPieceVehicleOf(SetPieceVehicle* vehicle) { return reinterpret_cast<VehicleEntityBase*>(vehicle); }
SetPieceVehicle* SetPieceHandleOf(VehicleEntityBase* vehicle) { return reinterpret_cast<SetPieceVehicle*>(vehicle); }
Character* SetPieceCharacterOf(SetPieceCharacter* character) { return reinterpret_cast<Character*>(character); }

// A channel map of player 0 from the started recorder, or null.
InputChannelMap* SetPieceChannelMap(ObjectId scheme) {
    auto* recorder = ServiceTable::Get<InputRecorder>(ServiceId::InputRecorder);
    return recorder ? recorder->CreateChannelMap(0, scheme) : nullptr;
}

// The recorder takes its map back when it is there; otherwise the map is destroyed directly. The
// caller's pointer is cleared either way, so a second release returns at the first test.
void SetPieceReleaseChannelMap(InputChannelMap** map) {
    if (!*map) return;
    if (auto* recorder = ServiceTable::Get<InputRecorder>(ServiceId::InputRecorder)) recorder->ReleaseChannelMap(*map);
    else DestroyPooled(*map);
    *map = nullptr;
}

VehicleManager* SetPieceVehicles() { return ServiceTable::Get<VehicleManager>(ServiceId::VehicleManager); }

// The player's control machine: the camera-facing context of player 0 is its state machine.
ControlStateMachine* SetPiecePlayerMachine() {
    WorldSession* session = WorldSession::Live();
    PlayerControlHook* player = session ? session->GetPlayer(0) : nullptr;
    CameraControlContext* context = player ? player->GetControlContext() : nullptr;
    // The cast is unchecked and holds only while player 0's context really is a
    // ControlStateMachine. A null context stays null, which covers no session and no player as
    // well.
    return static_cast<ControlStateMachine*>(context);
}

// Every on-foot character a control machine holds is a Character.
Character* SetPiecePlayerCharacter() {
    ControlStateMachine* machine = SetPiecePlayerMachine();
    return machine ? static_cast<Character*>(machine->GetCharacter()) : nullptr;
}

// The vehicle counts as driven only while the machine's CanExit holds. With CanExit false this
// gives null even if the machine has a vehicle, unlike PlayerPosition, which reads GetVehicle
// directly.
VehicleEntityBase* SetPiecePlayerDriven() {
    ControlStateMachine* machine = SetPiecePlayerMachine();
    return machine && machine->CanExit() ? machine->GetVehicle() : nullptr;
}

// The body of a loaded model of the bank; never another model's (the bank's own fallback).
VehicleBody* SetPieceModel(int32_t model) {
    auto* bank = ServiceTable::Get<ModelBank>(ServiceId::ModelBank);
    const ModelBank::Entry* entry = bank ? bank->Find(model) : nullptr;
    // Finding an entry is not enough: the body is handed out only once the bank reports this same
    // model number as loaded.
    return entry && bank->IsLoaded(model) ? entry->body : nullptr;
}

// Route segments 0-3: the first and second chase lanes, the fixed route, the third chase lane.
bool SetPiecePath(int32_t segment, PathSegment* out) {
    // Segment 2 is a waypoint path and needs no road net, so it is settled before the lane cases.
    // On failure the output segment has not been initialised and must not be measured.
    if (segment == 2) {
        const WaypointPath* route = TrafficGetFixedRoute();
        if (!route) return false;
        out->InitWaypointPath(route);
        return true;
    }
    const uint8_t* lane = segment == 0 ? TrafficChaseData1() : segment == 1 ? TrafficChaseData2()
                                                          : segment == 3 ? TrafficChaseData3()
                                                                         : nullptr;
    const RoadNet* net = RoadNet_Current();
    // A segment outside 0-3 has a null lane and ends here, as does a chase lane that is not
    // available or a level without a road net.
    if (!lane || !net) return false;
    out->InitLane(*net, reinterpret_cast<const RoadLane*>(lane));
    return true;
}
}  // namespace

// ---- level data ----

PhysWorld* GameSetPieces::World() {
    auto* setup = ServiceTable::Get<PhysicsWorldSetup>(ServiceId::PhysicsWorldSetup);
    return setup ? setup->GetWorld() : nullptr;
}

// The record's words choose the shape in steps: word 0 can say there is no prop, word 1 names the
// object type and word 2 the entry in that type's blob. A type that is not registered or has no
// blob gives null, the same answer as no prop.
PhysShape* GameSetPieces::PropShape(const EmprRecord& record) {
    if (record.words[0] == MissionChunkHandler::kNoProp) return nullptr;
    auto* types = ServiceTable::Get<ObjectTypeRegistry>(ServiceId::ObjectTypeRegistry);
    GepmChunkHandler* type = types ? types->FindByType(int32_t(record.words[1])) : nullptr;
    const PdlBlob* blob = type ? type->Blob() : nullptr;
    return blob ? PdlBlob::GetEntry(blob, int32_t(record.words[2])) : nullptr;
}

int32_t GameSetPieces::TimeOfDay() {
    LevelSetupQueries* level = LevelSetupQueries::Live();
    return level ? level->GetTimeOfDay() : 0;
}

// Looks up the n-th node of the given kind and key in a loaded model. The output is written only
// on success, so after false it still holds what the caller put there.
bool GameSetPieces::ModelNode(int32_t model, int32_t kind, int32_t key, int32_t n, SetPieceModelNode* out) {
    VehicleBody* body = SetPieceModel(model);
    uint16_t handle = 0;
    Mat44 transform;
    const PhysShape* shape = nullptr;
    if (!body || !out || !body->NodeTransform(kind, key, n, &handle, &transform, &shape)) return false;
    // A node without a shape of its own borrows the model's root collision object, so the shape
    // may cover more than the node. It can still be null if the root has none.
    if (!shape) shape = body->RootCollisionObject();
    out->model = handle;
    out->transform = transform;
    // The set pieces only build bodies from it; the model keeps the shape.
    out->shape = const_cast<PhysShape*>(shape);
    return true;
}

bool GameSetPieces::ModelColourWord(int32_t model, uint32_t* out) {
    static constexpr int kColourValue = 148;
    VehicleBody* body = SetPieceModel(model);
    const float* values = body ? body->HandlingParams() : nullptr;
    if (!values || !out) return false;
    // The four bytes are copied as they stand, because this slot of the float table holds a packed
    // word; a numeric conversion would change its bits. Index 148 lies 592 bytes into the table.
    std::memcpy(out, &values[kColourValue], sizeof *out);
    return true;
}

int32_t GameSetPieces::ModelSeats(int32_t model, Vec4* out, int32_t capacity) {
    VehicleBody* body = SetPieceModel(model);
    int32_t count = 0;
    VehicleNodeDescription seat{};
    // The count is also the number of the next seat to ask for, so the scan ends at the first seat
    // not found. With two seats and a capacity of 4, seats 0 and 1 are stored, the request for
    // seat 2 fails and 2 is returned. A missing model or null output gives 0.
    while (body && out && count < capacity && body->FindNodeByType(kSeatKind, kSeatType, &seat, count) >= 0 && seat.found) {
        out[count] = Vec4(seat.vector.x, seat.vector.y, seat.vector.z, 1.0f);
        ++count;
    }
    return count;
}

// ---- actors ----

bool GameSetPieces::ActorMatrix(MissionEntityTemplate* actor, Mat44* out) {
    auto* positioned = QueryInterface<PositionedObject>(actor);
    if (!positioned) return false;
    positioned->GetMatrix(out);
    return true;
}

bool GameSetPieces::ActorPosition(MissionEntityTemplate* actor, Vec4* out) {
    Mat44 m;
    if (!ActorMatrix(actor, &m)) return false;
    *out = m.TranslationRow();
    return true;
}

// The answer has three values: 1 inside, 0 outside and -1 when the actor is not a zone. Compare it
// with 1, since a plain truth test would take -1 for inside.
int32_t GameSetPieces::ZoneContains(MissionEntityTemplate* actor, const Vec4& point) {
    auto* zone = QueryInterface<ZoneInterface>(actor);
    return zone ? (zone->Contains(point) ? 1 : 0) : -1;
}

SetPieceVehicle* GameSetPieces::ActorVehicle(MissionEntityTemplate* actor) {
    // The leading colons are needed: inside the class the bare name would find this member, not
    // the free function that looks up the actor's vehicle.
    return SetPieceHandleOf(::ActorVehicle(actor));
}

PhysBody* GameSetPieces::ActorBody(MissionEntityTemplate* actor) { return VehiclePhysBody(::ActorVehicle(actor)); }

void GameSetPieces::PlayAnimation(MissionEntityTemplate* actor, float speed, bool reverse) {
    if (auto* prop = QueryInterface<AnimatedPropControl>(actor)) prop->Play(speed, reverse ? 1 : 0, 0);
}

// An actor without an animated prop reports 0, which cannot be told apart from an animation that
// has not advanced.
float GameSetPieces::AnimationProgress(MissionEntityTemplate* actor) {
    auto* prop = QueryInterface<AnimatedPropControl>(actor);
    return prop ? prop->Progress() : 0.0f;
}

// ---- the player ----

bool GameSetPieces::PlayerPosition(Vec4* out) {
    // The character on foot is asked first and the machine's vehicle second, whether or not
    // CanExit holds. This therefore still finds a position in cases where PlayerFocus gives false.
    ControlStateMachine* machine = SetPiecePlayerMachine();
    if (!machine) return false;
    if (Character* character = SetPiecePlayerCharacter()) {
        character->GetPosition(out);
        return true;
    }
    VehicleEntityBase* vehicle = machine->GetVehicle();
    if (!vehicle) return false;
    vehicle->GetPosition(out);
    return true;
}

SetPieceVehicle* GameSetPieces::PlayerVehicle() { return SetPieceHandleOf(SetPiecePlayerDriven()); }

// Takes the opposite order to PlayerPosition: the driven vehicle wins, and the character is used
// only when there is none. A vehicle whose machine has CanExit false is passed over.
bool GameSetPieces::PlayerFocus(Vec4* out) {
    if (VehicleEntityBase* vehicle = SetPiecePlayerDriven()) {
        vehicle->GetPosition(out);
        return true;
    }
    Character* character = SetPiecePlayerCharacter();
    if (!character) return false;
    character->GetPosition(out);
    return true;
}

bool GameSetPieces::HasPlayerCharacter() { return SetPiecePlayerCharacter() != nullptr; }

void GameSetPieces::HolsterWeapon() {
    if (Character* character = SetPiecePlayerCharacter()) character->HolsterWeapon();
}

bool GameSetPieces::IsSwitchingWeapon() {
    Character* character = SetPiecePlayerCharacter();
    return character && character->IsSwitchingWeapon();
}

bool GameSetPieces::CharacterTransform(Mat44* out) {
    Character* character = SetPiecePlayerCharacter();
    if (!character) return false;
    character->GetMatrix(out);
    return true;
}

void GameSetPieces::SetTransformOverride(const Mat44& matrix) {
    if (Character* character = SetPiecePlayerCharacter()) character->SetTransformOverride(matrix);
}

void GameSetPieces::AttachPlayer(SetPieceAnchor* anchor, const Vec4& offset) {
    Character* character = SetPiecePlayerCharacter();
    // The character is given the adapter kept in anchors_, not a temporary, so the source still
    // exists after this call. The anchor itself must outlive the attachment, because the adapter
    // reads it on each request.
    if (character && anchor) character->AttachToObject(SourceOf(anchor), offset);
}

void GameSetPieces::DetachPlayer() {
    if (Character* character = SetPiecePlayerCharacter()) character->Detach();
}

void GameSetPieces::SetPlayerYaw(float yaw) {
    if (Character* character = SetPiecePlayerCharacter()) character->SetYaw(yaw);
}

// The player object's own halt and release: the crane keeps the player on foot in its cab, so
// there is no vehicle input to clear.
void GameSetPieces::HaltPlayer() {
    if (PlayerControlHook* player = WorldSession::LivePlayer()) player->ReleaseControl();
}

void GameSetPieces::ReleasePlayer() {
    if (PlayerControlHook* player = WorldSession::LivePlayer()) player->EnsureControl();
}

// Sends a control set with its five axis values at zero, so input given earlier does not stay in
// force. A null handle is ignored.
void GameSetPieces::ClearDriveInput(SetPieceVehicle* vehicle) {
    if (!vehicle) return;
    const DriveControls none{{0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 1};
    SetPieceVehicleOf(vehicle)->SetDriveControls(none);
}

// ---- the crane's controls and camera ----

void GameSetPieces::TakeCraneControls() {
    // Each map is created only if it is not already held, so repeated calls do not pile up maps.
    // If the recorder was missing, the pointer stays null and the next call tries again; until
    // then the actions read as inactive and the heading as 0.
    if (!craneControls_) craneControls_ = SetPieceChannelMap(ObjectId::CraneActionSet);
    if (!lookControls_) lookControls_ = SetPieceChannelMap(ObjectId::LookControlScheme);
}

void GameSetPieces::ReleaseCraneControls() {
    SetPieceReleaseChannelMap(&craneControls_);
    SetPieceReleaseChannelMap(&lookControls_);
}

bool GameSetPieces::CraneActionActive(int32_t action) { return craneControls_ && craneControls_->IsActive(action); }

bool GameSetPieces::CraneActionHeld(int32_t action) {
    return craneControls_ && craneControls_->IsPressed(action);
}

float GameSetPieces::LookHeading() { return lookControls_ ? HeadingFollower::TargetAngle(lookControls_) : 0.0f; }

void GameSetPieces::SetCameraAnchor(SetPieceAnchor* anchor, const Mat44* offset) {
    WorldSession* session = WorldSession::Live();
    if (!session) return;
    static constexpr int32_t kCraneCameraLevel = 3;
    // The session reads camera levels from 0 but sets them from 1: level 3 is read here as index 2
    // and set below as 3. Changing one without the other would test one level and replace another.
    CameraView* level = session->GetCameraLevel(kCraneCameraLevel - 1);
    if (!anchor) {
        // A camera that took the level since is someone else's (ours went with it).
        if (level && craneCamera_ && level->Override() == craneCamera_) session->SetCameraLevel(kCraneCameraLevel, nullptr);
        craneCamera_ = nullptr;
        return;
    }
    // Each call with an anchor creates a new camera, even when one is already in place. It is
    // attached before it is given to the level, so the level does not receive a camera without a
    // target. A null offset means the anchor's own frame.
    auto* camera = static_cast<MarkerCamera*>(ObjectFactory::Create(ObjectId::MarkerCamera));
    if (!camera) return;
    camera->AttachRigid(SourceOf(anchor), offset ? *offset : Mat44::Identity());
    session->SetCameraLevel(kCraneCameraLevel, camera);
    // The pointer is remembered only if the level was found, since the clearing branch above
    // recognises the camera through that level's override. There it is compared, not dereferenced,
    // so it may outlast the camera.
    craneCamera_ = level ? camera : nullptr;
}

// ---- vehicles ----

bool GameSetPieces::VehicleMatrix(SetPieceVehicle* vehicle, Mat44* out) {
    if (!vehicle) return false;
    SetPieceVehicleOf(vehicle)->GetMatrix(out);
    return true;
}

void GameSetPieces::Wreck(SetPieceVehicle* vehicle) {
    if (vehicle) SetPieceVehicleOf(vehicle)->Explode();
}

void GameSetPieces::Park(SetPieceVehicle* vehicle) {
    if (vehicle) SetPieceVehicleOf(vehicle)->DisableDynamics();
}

void GameSetPieces::Unpark(SetPieceVehicle* vehicle) {
    if (vehicle) SetPieceVehicleOf(vehicle)->ActivateDynamics();
}

bool GameSetPieces::IsDisabled(SetPieceVehicle* vehicle) { return vehicle && SetPieceVehicleOf(vehicle)->IsWrecked(); }

// A wider test than IsDisabled: condition 3 counts here even when the vehicle does not report
// itself wrecked.
bool GameSetPieces::IsDestroyedOrWrecked(SetPieceVehicle* vehicle) {
    if (!vehicle) return false;
    VehicleEntityBase* v = SetPieceVehicleOf(vehicle);
    return v->GetCondition() == 3 || v->IsWrecked();
}

void GameSetPieces::SetCollisionClass(SetPieceVehicle* vehicle, int32_t kind) {
    if (vehicle) SetPieceVehicleOf(vehicle)->SetOwnerKind(kind);
}

SetPieceVehicle* GameSetPieces::CreateVehicle(int32_t model, const Vec4& at, float heading) {
    VehicleManager* manager = SetPieceVehicles();
    return manager ? SetPieceHandleOf(manager->CreateVehicleAt(model, at, heading, 1, 1)) : nullptr;
}

void GameSetPieces::DespawnFarthest() {
    if (TrafficExists()) TrafficDespawnFarthest();
}

void GameSetPieces::ReleaseVehicle(SetPieceVehicle* vehicle) {
    VehicleManager* manager = SetPieceVehicles();
    VehicleEntityBase* v = SetPieceVehicleOf(vehicle);
    // The manager receives the address of a local copy, so the caller's handle is not cleared. The
    // caller must drop it after this call.
    if (manager && v) manager->RemoveVehicle(&v);
}

void GameSetPieces::SetAuxState(SetPieceVehicle* vehicle, bool shown) {
    if (vehicle) SetPieceVehicleOf(vehicle)->SetAuxState(shown ? 1 : 0);
}

void GameSetPieces::ResetColour(SetPieceVehicle* vehicle) {
    if (vehicle) SetPieceVehicleOf(vehicle)->ResetColour();
}

void GameSetPieces::SetColour(SetPieceVehicle* vehicle, int32_t index) {
    if (vehicle) SetPieceVehicleOf(vehicle)->SetColour(index);
}

void GameSetPieces::SetWheelHitProof(SetPieceVehicle* vehicle, bool on) {
    if (vehicle) SetPieceVehicleOf(vehicle)->SetPartsQuery(on ? 1 : 0);
}

bool GameSetPieces::IsCoupled(SetPieceVehicle* vehicle) { return vehicle && SetPieceVehicleOf(vehicle)->IsCoupled(); }

void GameSetPieces::SetDrawWord(SetPieceVehicle* vehicle, int32_t word) {
    if (vehicle) SetPieceVehicleOf(vehicle)->SetRecycleFlag(word);
}

// Both appearance values take the same scale, so the pair stays equal after this call.
void GameSetPieces::SetContactScales(SetPieceVehicle* vehicle, float scale) {
    if (!vehicle) return;
    SetPieceVehicleOf(vehicle)->SetAppearanceValue1(scale);
    SetPieceVehicleOf(vehicle)->SetAppearanceValue0(scale);
}

int32_t GameSetPieces::FindNearby(const Vec4& at, SetPieceVehicle** out, int32_t capacity) {
    VehicleManager* manager = SetPieceVehicles();
    if (!manager || !out || capacity <= 0) return 0;
    static constexpr int32_t kMost = 16;
    VehicleEntityBase* found[kMost] = {};
    // Results pass through a local array, so each pointer can be turned into a handle one by one.
    // The array limits a request to 16: a capacity of 40 asks for 16, a capacity of 5 asks for 5.
    const int32_t n = manager->FindNearby(at, found, capacity < kMost ? capacity : kMost, 0.0f);
    for (int32_t i = 0; i < n; ++i) out[i] = SetPieceHandleOf(found[i]);
    return n;
}

// ---- characters ----

void GameSetPieces::AnchorSource::GetPosition(Vec4* out) { *out = anchor_->AnchorMatrix().TranslationRow(); }

// The matrix is fetched from the anchor at each request instead of being stored, so whatever is
// attached follows the anchor as it moves.
void GameSetPieces::AnchorSource::GetMatrix(Mat44* out) { *out = anchor_->AnchorMatrix(); }

// Row 2 of the anchor's matrix serves as its forward axis. The fourth component is set to 0
// because this is a direction, which a translation must not shift.
void GameSetPieces::AnchorSource::GetDirection(Vec4* out) {
    const Vec4 forward = anchor_->AnchorMatrix().Row(2);
    out->Set(forward.x, forward.y, forward.z, 0.0f);
}

// Returns the one adapter belonging to an anchor, creating it on first use. The map holds it by
// unique_ptr, so its address stays the same when other anchors are added; characters and cameras
// keep using that address.
GameSetPieces::AnchorSource* GameSetPieces::SourceOf(SetPieceAnchor* anchor) {
    std::unique_ptr<AnchorSource>& source = anchors_[anchor];
    if (!source) source = std::make_unique<AnchorSource>(anchor);
    return source.get();
}

// Without a live population or an anchor nothing is spawned and null is returned. The anchor must
// outlive the character's attachment, as with AttachPlayer.
SetPieceCharacter* GameSetPieces::SpawnAttached(uint32_t model, SetPieceAnchor* anchor, const Vec4& offset,
                                                int32_t condition, int32_t action) {
    PedPopulation* people = PedPopulation::Live();
    if (!people || !anchor) return nullptr;
    Character* character = people->SpawnAttached(model, SourceOf(anchor), offset, condition, 0, action, 10);
    return reinterpret_cast<SetPieceCharacter*>(character);
}

void GameSetPieces::ReleaseCharacter(SetPieceCharacter* character) {
    if (PedPopulation* people = PedPopulation::Live(); people && character) people->Release(SetPieceCharacterOf(character));
}

float GameSetPieces::CharacterHealth(SetPieceCharacter* character) {
    return character ? SetPieceCharacterOf(character)->GetHealth() : 0.0f;
}

void GameSetPieces::SetCharacterHealth(SetPieceCharacter* character, float health) {
    if (character) SetPieceCharacterOf(character)->SetHealth(health);
}

bool GameSetPieces::CharacterPosition(SetPieceCharacter* character, Vec4* out) {
    if (!character) return false;
    SetPieceCharacterOf(character)->GetPosition(out);
    return true;
}

void GameSetPieces::ArmCharacter(SetPieceCharacter* handle, float yaw, float damageScale, int32_t weapon,
                                 int32_t personality) {
    Character* character = SetPieceCharacterOf(handle);
    if (!character) return;
    character->SetYaw(yaw);
    character->SetDamageScale(damageScale);
    character->AddWeapon(weapon, 0, 1);
    // The timer is reset only when the personality was really associated. Without a behaviour
    // manager the character still keeps the yaw, damage scale and weapon set above.
    if (CBehaviourManager* behaviours = CBehaviourManager::Live())
        if (behaviours->AssociatePersonalityByIndex(character, personality, nullptr))
            GetPopulationPorts().ResetCharacterTimer(character);
}

// ---- rail paths ----

float GameSetPieces::PathLength(int32_t segment) {
    PathSegment path;
    return SetPiecePath(segment, &path) ? path.GetLength() : 0.0f;
}

bool GameSetPieces::PathPositionAt(int32_t segment, float t, Vec4* out) {
    PathSegment path;
    if (!SetPiecePath(segment, &path)) return false;
    *out = path.PositionAt(t);
    return true;
}

// ---- world cones ----

uint32_t GameSetPieces::FindCone(const Vec4& at, float radius) {
    // Finds the nearest cone within the radius and returns its handle, which is its place in
    // cones_ plus 1. The search is limited to instances of the sector with the cone key; if that
    // sector is not there, the result is 0.
    auto* world = ServiceTable::Get<WorldManager>(ServiceId::WorldManager);
    WorldSector* cones = world ? world->FindSector(kConeCell, kConeCell) : nullptr;
    if (!cones) return 0;
    static constexpr int32_t kMost = 10;
    SectorQueryHit hits[kMost];
    int32_t found = 0;
    // The caller's radius is not part of this query; it is applied to the hits afterwards. No more
    // than 10 hits come back, and those from other sectors use up places too.
    world->QueryObjects(at, kConeQuery, hits, &found, kMost, 3);
    const uint8_t* best = nullptr;
    // Starting at the radius makes one comparison serve as both limit and nearest test. With
    // radius 5 and cones at 6, 4 and 3, the first is rejected, the second is taken and the third
    // replaces it. A cone at exactly 5 is not found.
    float bestDistance = radius;
    for (int32_t i = 0; i < found; ++i) {
        WorldSector* sector = nullptr;
        int32_t index = 0;
        if (!hits[i].instance || !world->SectorOfInstance(hits[i].instance, &sector, &index) || sector != cones) continue;
        Vec4 d;
        d.SubXyz(InstancePosition(hits[i].instance), at);
        const float distance = d.LengthXyz();
        if (distance < bestDistance) bestDistance = distance, best = hits[i].instance;
    }
    if (!best) return 0;
    // A cone already listed gets its old number back, so handles stay stable and one cone has one
    // handle. With two cones listed, a new one is added and returns 3, while finding the first
    // again returns 1.
    for (size_t i = 0; i < cones_.size(); ++i)
        if (cones_[i] == best) return uint32_t(i + 1);
    cones_.push_back(best);
    return uint32_t(cones_.size());
}

// Resolves a handle afresh for each use instead of trusting the stored pointer. It fails if the
// world no longer finds the instance in a sector, or if that sector does not carry the cone key.
bool GameSetPieces::ConeOf(uint32_t cone, WorldSector** sector, int32_t* index) const {
    auto* world = ServiceTable::Get<WorldManager>(ServiceId::WorldManager);
    // Zero has to be refused before the subtraction below, because the handle is unsigned and 0 -
    // 1 would wrap to a huge index.
    if (!world || cone == 0 || cone > cones_.size()) return false;
    return world->SectorOfInstance(cones_[cone - 1], sector, index) && (*sector)->HasKey(kConeCell, kConeCell);
}

bool GameSetPieces::ConeKnocked(uint32_t cone) {
    WorldSector* sector = nullptr;
    int32_t index = 0;
    return ConeOf(cone, &sector, &index) && sector->Broken(index);
}

// Sets or clears the cone's hidden bit in its sector, so passing false brings it back. A handle
// that no longer resolves is ignored.
void GameSetPieces::SetConeRetired(uint32_t cone, bool retired) {
    WorldSector* sector = nullptr;
    int32_t index = 0;
    if (ConeOf(cone, &sector, &index)) sector->hidden.set(size_t(index), retired);
}

void GameSetPieces::SetSideRate(float rate, int32_t side) {
    if (PursuitSystem* pursuit = PursuitWiring::Current()) pursuit->SetSpawnRate(rate, side);
}

// ---- sounds ----

SoundVoice* GameSetPieces::OurVoice(SetPieceVoice handle, Voice** record) {
    // Turns a handle into its voice only while that voice still plays what StartSound put on it.
    // Voices are shared with the rest of the game, so a slot that is free or now has another bank
    // or sample gives null, and UpdateSound and StopSound then leave it alone.
    auto* engine = ServiceTable::Get<SoundEngine>(ServiceId::SoundEngine);
    if (!engine || !voices_ || handle == 0 || handle > uint32_t(kSoundVoiceCount)) return nullptr;
    Voice& r = voices_[handle - 1];
    SoundVoice* voice = engine->Voice(int32_t(handle) - 1);
    if (!r.playing || !voice || voice->IsFree() || voice->Bank() != r.bank || voice->Sample() != r.sample) return nullptr;
    *record = &r;
    return voice;
}

SetPieceVoice GameSetPieces::StartSound(int32_t bank, int32_t sample, float pitch, float volume, const Vec4& at,
                                        const Vec4& velocity) {
    auto* engine = ServiceTable::Get<SoundEngine>(ServiceId::SoundEngine);
    SoundVoice* voice = engine ? engine->PlaySample3D(bank, sample) : nullptr;
    if (!voice) return 0;
    // The voice's number is its distance from voice 0, which relies on the engine keeping its
    // voices in one array. Voice 7 gives handle 8, leaving 0 to mean that no sound started.
    const auto index = static_cast<int32_t>(voice - engine->Voice(0));
    if (index < 0 || index >= kSoundVoiceCount) return 0;
    // The records are allocated once, at full size, on the first sound. They must not move
    // afterwards, because playing voices are given addresses inside them.
    if (!voices_) voices_ = std::make_unique<Voice[]>(kSoundVoiceCount);
    Voice& r = voices_[index];
    r.position = at;
    r.velocity = velocity;
    r.bank = bank;
    r.sample = sample;
    r.playing = true;
    // The voice gets pointers to the record's position and velocity, not to the caller's
    // arguments, which may be gone after the call. The record is filled beforehand so the sound
    // starts in the right place.
    voice->PlayAt(pitch, volume, &r.position, &r.velocity);
    return SetPieceVoice(index + 1);
}

void GameSetPieces::UpdateSound(SetPieceVoice handle, float pitch, float volume, const Vec4& at, const Vec4& velocity) {
    Voice* record = nullptr;
    SoundVoice* voice = OurVoice(handle, &record);
    if (!voice) return;
    // Writing the record is the whole position update, since the voice was given these addresses
    // at the start. Pitch and volume do need a call, which is skipped when the value has not
    // changed.
    record->position = at;
    record->velocity = velocity;
    if (voice->Pitch() != pitch) voice->SetPitch(pitch);
    if (voice->Volume() != volume) voice->SetVolume(volume);
}

void GameSetPieces::StopSound(SetPieceVoice handle) {
    Voice* record = nullptr;
    if (SoundVoice* voice = OurVoice(handle, &record)) {
        // Clearing the flag makes the handle dead for OurVoice, so stopping the same sound twice
        // does nothing until StartSound uses the slot again.
        record->playing = false;
        voice->Release();
    }
}

// ---- effects, HUD, messages, drawing ----

void GameSetPieces::Explode(const Vec4& at, float strength, float range, uint32_t kind, uint32_t flags) {
    auto* resolver = ServiceTable::Get<ImpactResolver>(ServiceId::ImpactResolver);
    if (!resolver) return;
    // The names differ between the two sides: the range becomes the blast's radius and the flags
    // become its variant.
    BlastRecord blast;
    blast.position = at;
    blast.strength = strength;
    blast.radius = range;
    blast.kind = kind;
    blast.variant = flags;
    resolver->Explode(blast);
}

void GameSetPieces::ShowHud(int32_t element, bool show) {
    HudManager* hud = SetPieceHud();
    if (!hud) return;
    if (show) hud->ShowElement(0, element);
    else hud->HideElement(0, element);
}

void GameSetPieces::SetHudValue(int32_t element, float value) {
    if (HudManager* hud = SetPieceHud()) hud->SetElementValue(0, element, value);
}

void GameSetPieces::SetHudText(int32_t element, int32_t text) {
    HudManager* hud = SetPieceHud();
    auto* texts = ServiceTable::Get<TextManager>(ServiceId::TextManager);
    // A text of -1 leaves the element's present text as it is; it does not blank it.
    if (hud && texts && text != -1) hud->SetElementText(0, element, texts->GetText(GetMissionTextHandle(), text));
}

void GameSetPieces::ShowMessage(int32_t text, float seconds, int32_t priority) {
    if (auto* messages = ServiceTable::Get<MissionMessages>(ServiceId::MissionMessages)) messages->Add(text, seconds, priority);
}

// False means that no puff was available or that there is no effect manager, and nothing was
// started.
bool GameSetPieces::StartSparks(const Vec4& at, const Vec4& direction, float speed) {
    auto* manager = ServiceTable::Get<effects::EffectManager>(ServiceId::EffectManager);
    effects::DustPuff* puff = manager ? manager->AcquireDustPuff() : nullptr;
    if (!puff) return false;
    puff->StartWithDirection(at, direction, speed);
    return true;
}

void GameSetPieces::SubmitInstance(RenderView* view, uint16_t model, const Mat44& matrix, uint32_t flags) {
    if (!view) return;
    InstanceParams instance{};
    // Init comes before the assignments so that its defaults cannot overwrite them. Fields not set
    // below keep what Init gave them.
    instance.Init();
    instance.worldMatrix = matrix;
    instance.modelHandle = model;
    instance.flags = flags;
    instance.alpha = 1.0f;
    SceneRenderer(*view).SubmitInstance(instance);
}

// ---- trails, thrown props, texts, meshes ----

namespace {
// Asks for the single trail to be created before each move or start, so MoveTrail and StartTrail
// work in either order and need no separate set-up call.
MissionEffects* SetPieceTrails() {
    auto* effects = ServiceTable::Get<MissionEffects>(ServiceId::MissionEffects);
    if (effects) effects->CreateSingle();
    return effects;
}
}  // namespace

void GameSetPieces::MoveTrail(const Vec4& at) {
    if (MissionEffects* effects = SetPieceTrails()) effects->PlaceSingle(at.x, at.y, at.z);
}

void GameSetPieces::StartTrail(const Vec4& emission) {
    if (MissionEffects* effects = SetPieceTrails()) effects->StartSingle(emission.x, emission.y, emission.z);
}

void GameSetPieces::StopTrail() {
    // Goes to the service directly and not through SetPieceTrails, so stopping does not create a
    // trail just to stop it.
    if (auto* effects = ServiceTable::Get<MissionEffects>(ServiceId::MissionEffects)) effects->StopSingle();
}

// Throws only the first piece of the model's damage type. The result is false, with nothing added,
// when the model has no damage type, no pieces or no shape for piece 0.
bool GameSetPieces::ThrowDebris(uint16_t model, const Mat44& frame, const Vec4& velocity) {
    auto* debris = ServiceTable::Get<DebrisManager>(ServiceId::DebrisManager);
    PartDamageTypes models;
    PartDamageType found;
    if (!debris || !models.Find(model, &found) || found.PieceCount() < 1) return false;
    PhysShape* shape = found.PieceShape(0);
    if (!shape) return false;
    Mat44 world;
    // The piece's frame within the model comes first and the model's world frame second. The order
    // matters: swapped, a piece set away from the model's origin would land in the wrong place
    // once the model is turned.
    world.Multiply(found.PieceFrame(0), frame);
    PieceTemplate piece;
    piece.position = world.Row(3);
    piece.orientation.FromMatrix(world);
    found.PieceProperties(0, &piece.inverseInertia, &piece.mass);
    piece.linearVelocity = Vec4(velocity.x, velocity.y, velocity.z, 0.0f);
    piece.collideWithAll = 1;
    piece.modelHandle = found.PieceModel(0);
    piece.shape = shape;
    debris->AddPiece(piece, nullptr);
    return true;
}

// The view passed in is ignored and the text goes to the HUD's own view, so nothing is drawn
// without a HUD. Negative text numbers are refused, and the value fills the format's single
// integer argument.
void GameSetPieces::DrawText(RenderView*, int32_t text, int32_t value, float alpha, float scale) {
    HudManager* hud = SetPieceHud();
    RenderView* view = hud ? hud->View() : nullptr;
    auto* fonts = ServiceTable::Get<FontManager>(ServiceId::FontManager);
    auto* texts = ServiceTable::Get<TextManager>(ServiceId::TextManager);
    if (!view || !fonts || !texts || text < 0) return;
    const char16_t* format = texts->GetText(GetMissionTextHandle(), text);
    if (!format) return;
    const SetPieceTextPlacement at = SetPieceTextPlace(text);
    // The text is white and fades through alpha alone. The second scale is the first times the
    // fixed aspect, so the letters keep their proportions at any size.
    const TextStyle style{1.0f, 1.0f, 1.0f, alpha, 0, 0, at.x, at.y, 0.0f, scale, scale * kSetPieceTextAspect,
                          at.alignment, 0u};
    const TextArg args[] = {TextArg::Int(value)};
    fonts->PrintWide(view, style, format, TextArgs(args));
}

// Returns the buffer for this mesh kind, creating it on first use or after the level's manager has
// dropped the old one. It can return null, which DrawMesh takes as nothing to draw.
RenderBuffer* GameSetPieces::MeshBuffer(uint32_t kind) {
    if (kind >= kMeshKinds) return nullptr;
    MeshItems& mesh = meshes_[kind];
    auto* manager = ServiceTable::Get<RenderBufferManager>(ServiceId::RenderBufferManager);
    // The level's buffer manager releases its buffers when it goes: ours only while it holds it.
    if (mesh.buffer && (!manager || manager->Slot(mesh.container) != mesh.buffer)) {
        mesh.buffer = nullptr;
        mesh.container = -1;
    }
    if (!mesh.buffer && manager &&
        manager->Create(&mesh.buffer, PackageStream::kElementBytes, kMeshItems, kSetPieceMeshVertices, kind)) {
        mesh.container = mesh.buffer->Container();
        // The keys describe items of the previous buffer, so they are cleared along with the turn
        // counter. Otherwise a mesh would be matched to an item belonging to a buffer that no
        // longer exists.
        for (const Vec4*& key : mesh.keys) key = nullptr;
        mesh.next = 0;
    }
    return mesh.buffer;
}

void GameSetPieces::DrawMesh(RenderView* view, uint32_t kind, const Vec4* vertices, int32_t count,
                             const Mat44& matrix) {
    // A mesh with too many vertices is skipped whole, not cut short, since each item was created
    // with room for kSetPieceMeshVertices.
    if (!view || !vertices || count < 1 || count > kSetPieceMeshVertices) return;
    RenderBuffer* buffer = MeshBuffer(kind);
    if (!buffer) return;
    MeshItems& mesh = meshes_[kind];
    int32_t item = -1;
    for (int32_t i = 0; i < kMeshItems && item < 0; ++i)
        if (mesh.keys[i] == vertices) item = i;
    // Items are matched by the address of the vertices, so a mesh drawn from the same array keeps
    // its item. A new address takes the next item in turn and wraps round: with 4 items, 3 is
    // followed by 0, and the mesh that held that item loses it.
    if (item < 0) {
        item = mesh.next;
        mesh.next = (mesh.next + 1) % kMeshItems;
        mesh.keys[item] = vertices;
    }
    // The vertices are written again on every draw, so changing an array's contents in place is
    // enough to change the mesh. SetItem receives only the item and the count, so this fill must
    // come directly before it.
    StreamElement* out = RenderBuffer::GetDescriptor();
    for (int32_t k = 0; k < count; ++k) {
        // Position, normal out of the plane, no texture offset, colour.
        const float words[12] = {vertices[k].x,           vertices[k].y,          vertices[k].z,
                                 0.0f,                    0.0f,                   1.0f,
                                 0.0f,                    0.0f,                   kSetPieceMeshColour[0],
                                 kSetPieceMeshColour[1], kSetPieceMeshColour[2], kSetPieceMeshColour[3]};
        // Twelve words make one vertex: three for position, three for the normal, two for texture
        // and four for colour. The order must match the element layout the buffer was created
        // with.
        for (int n = 0; n < 12; ++n) out[k].words[n] = words[n];
    }
    buffer->SetItem(item, uint32_t(count));
    buffer->DrawItem(item, matrix, view);
}
