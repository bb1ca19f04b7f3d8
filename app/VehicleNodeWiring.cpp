/*
 * Carries out what the vehicle nodes ask of the rest of the game: player and character state,
 * charges, gunmen, HUD, texts, sounds, traffic and area counts. Most calls find the live service
 * or object first, and do nothing or return a neutral value when it is missing. Install publishes
 * one object as the node ports and as the receiver of charge throws; Uninstall withdraws it.
 * Between calls the object keeps its charge carrier, the gunner camera and the records of started
 * warnings.
 */
#include "app/VehicleNodeWiring.h"

#include <climits>

#include "ai/CBehaviourManager.h"
#include "audio/SoundEngine.h"
#include "audio/SoundVoice.h"
#include "cameras/CameraView.h"
#include "cameras/PlacedCameras.h"
#include "cameras/PlayerControlHook.h"
#include "characters/Character.h"
#include "characters/PedPopulation.h"
#include "characters/PopulationPorts.h"
#include "characters/Weapon.h"
#include "characters/WeaponInventory.h"
#include "core/ImplementationSwitch.h"
#include "core/TextManager.h"
#include "frontend/HudManager.h"
#include "frontend/HudOverlay.h"
#include "render/FontManager.h"
#include "render/RenderView.h"
#include "script/HudMeterNodes.h"
#include "script/ScriptNodePorts.h"
#include "session/ControlStateMachine.h"
#include "session/GroupLink.h"
#include "session/ImpactFaces.h"
#include "session/MissionCharacter.h"
#include "session/MissionChunkHandler.h"
#include "session/MissionEntityTemplate.h"
#include "session/MissionVehicle.h"
#include "session/WorldSession.h"
#include "traffic/TrafficAccess.h"
#include "world/AnimatedObjectManager.h"
#include "world/DebrisManager.h"
#include "world/SectorDrawing.h"
#include "world/SectorTables.h"
#include "world/WorldManager.h"
#include "world/WorldSector.h"

namespace {

// The player's control machine: the camera-facing context of player 0 is its state machine.
ControlStateMachine* VehicleNodePlayerMachine() {
    // Session, player and context may each be absent; any gap makes the result null, which the
    // callers test for.
    WorldSession* session = WorldSession::Live();
    PlayerControlHook* player = session ? session->GetPlayer(0) : nullptr;
    CameraControlContext* context = player ? player->GetControlContext() : nullptr;
    return static_cast<ControlStateMachine*>(context);
}

// The link of a mission vehicle or character entity. Only mission vehicles answer the
// vehicle-control kind and only mission characters the character-agent kind.
GroupLink* VehicleNodeLinkOf(MissionEntity* entity) {
    if (!entity) return nullptr;
    // The interface arrives as void*, so it is cast to the interface type first and then down to
    // the vehicle. Casting straight to MissionVehicleBase would skip any pointer adjustment
    // between the two.
    if (void* control = entity->GetInterface(InterfaceKind::kVehicleControl))
        return static_cast<MissionVehicleBase*>(static_cast<VehicleControlInterface*>(control))->GetGroupLink();
    if (MissionCharacter* character = MissionCharacter::FromAgent(entity->GetInterface(InterfaceKind::kCharacterAgent)))
        return character->GetGroupLink();
    return nullptr;
}

HudManager* VehicleNodeHud() { return HudManager::Of(ServiceTable::Get(ServiceId::HudManager)); }

SoundEngine* VehicleNodeSound() { return ServiceTable::Get<SoundEngine>(ServiceId::SoundEngine); }

// The rear gunner's camera level of the world session.
constexpr int32_t kVehicleNodeGunnerLevel = 3;

// Throws that reach the debris manager's slot (the impact resolver's charges) land in the
// installed wiring's carried charges.
VehicleNodeWiring* g_vehicleNodeThrows = nullptr;

// Charges are given out just for the object now in the debris manager's slot while a wiring is
// installed; a throw naming another object is dropped.
ThrownCharges* VehicleNodeChargesOf(RootObject* debris) {
    return g_vehicleNodeThrows && debris == ServiceTable::Get(ServiceId::DebrisManager) ? g_vehicleNodeThrows->Charges()
                                                                                        : nullptr;
}

// The lambdas capture nothing, so they reach the wiring through the file's pointer, which Install
// must have set.
const ChargeThrowFace kVehicleNodeChargeFace = {
    [](RootObject* debris, const Vec4& position, const Vec4& direction) {
        if (ThrownCharges* charges = VehicleNodeChargesOf(debris)) charges->ThrowFusedCharge(position, direction);
    },
    [](RootObject* debris, const Vec4& position, const Vec4& direction, const ProximityChargeParams& params) {
        if (ThrownCharges* charges = VehicleNodeChargesOf(debris)) charges->ThrowProximityCharge(position, direction, params);
    },
};

// The draw methods' style argument arrives here as the alignment, and the single scale fills two
// neighbouring fields of the style.
void VehicleNodeTextStyle(TextStyle* style, float x, float y, int32_t alignment, float scale) {
    *style = TextStyle{1.0f, 1.0f, 1.0f, 1.0f, 0, 0, x, y, 0.0f, scale, scale, alignment, 0u};
}

// Where the nodes' texts go: the default font into the HUD's view, outside replay playback.
bool VehicleNodeTextTarget(FontManager** fonts, RenderView** view) {
    // This exit leaves both outputs unwritten, so callers start them at null and use them only
    // after a true result.
    if (ImplementationSwitch::Current(GetGlobalSwitchId()) != 0) return false;
    HudManager* hud = VehicleNodeHud();
    *fonts = ServiceTable::Get<FontManager>(ServiceId::FontManager);
    *view = hud ? hud->View() : nullptr;
    return *fonts && *view;
}

}  // namespace

void VehicleNodeWiring::Install() {
    SetVehicleNodePorts(this);
    AreaClearanceNode::SetObjectCounter(&VehicleNodeWiring::CountAreaObjects);
    // The pointer goes in before the face whose functions read it, so a throw coming through the
    // face finds its wiring.
    g_vehicleNodeThrows = this;
    LevelFaces<ChargeThrowFace>::Set(ServiceId::DebrisManager, &kVehicleNodeChargeFace);
}

void VehicleNodeWiring::Uninstall() {
    // If a later Install has put another object in place, this call leaves that object's ports
    // alone.
    if (GetVehicleNodePorts() != this) return;
    SetVehicleNodePorts(nullptr);
    AreaClearanceNode::SetObjectCounter(nullptr);
    if (g_vehicleNodeThrows == this) {
        g_vehicleNodeThrows = nullptr;
        LevelFaces<ChargeThrowFace>::Set(ServiceId::DebrisManager, nullptr);
    }
    carrier_.Detach();
    // The pointer is only forgotten here; the camera itself stays with the camera level that holds
    // it.
    gunnerCamera_ = nullptr;
}

int32_t VehicleNodeWiring::PlayerStateKind() {
    ControlStateMachine* machine = VehicleNodePlayerMachine();
    return machine ? machine->GetStateKind() : 0;
}

VehicleEntityBase* VehicleNodeWiring::PlayerVehicle() {
    ControlStateMachine* machine = VehicleNodePlayerMachine();
    // The vehicle is reported only while the machine's state allows an exit; otherwise the answer
    // is null even if the machine has a vehicle.
    return machine && machine->CanExit() ? machine->GetVehicle() : nullptr;
}

Character* VehicleNodeWiring::PlayerCharacter() {
    ControlStateMachine* machine = VehicleNodePlayerMachine();
    // Every on-foot character a control machine holds is a Character.
    return machine ? static_cast<Character*>(machine->GetCharacter()) : nullptr;
}

void VehicleNodeWiring::SetTransformOverride(Character* character, const Mat44& matrix) {
    if (character) character->SetTransformOverride(matrix);
}

bool VehicleNodeWiring::CharacterPosition(Character* character, Vec4* out) {
    if (!character) return false;
    character->GetPosition(out);
    return true;
}

void VehicleNodeWiring::StartAction(Character* character, int32_t action) {
    if (!character) return;
    ActionRequest request;
    // Only the action is chosen here; the other fields stay as the request's construction leaves
    // them.
    request.action = action;
    character->RequestAction(request);
}

void VehicleNodeWiring::StandFree(Character* character) {
    if (character) character->Detach();
}

void VehicleNodeWiring::AttachTo(Character* character, PositionedObject* object, const Vec4& offset) {
    if (character && object) character->AttachToObject(object, offset);
}

void VehicleNodeWiring::GiveWeapon(Character* character, int32_t kind, int32_t clips, bool limited) {
    if (!character) return;
    WeaponInventory* inventory = nullptr;
    character->GetWeaponInventory(&inventory);
    // The inventory's last argument has the opposite sense to limited: limited = true passes
    // false.
    if (inventory) inventory->AddWeapon(kind, clips, !limited);
}

void VehicleNodeWiring::RemoveWeapon(Character* character, int32_t kind) {
    if (character) character->RemoveWeaponOfKind(kind);
}

float VehicleNodeWiring::CharacterHealth(Character* character) { return character ? character->GetHealth() : 0.0f; }

void VehicleNodeWiring::SetCharacterHealth(Character* character, float health) {
    if (character) character->SetHealth(health);
}

Character* VehicleNodeWiring::CharacterOf(MissionEntityTemplate* actor) {
    // Goes from the actor to its agent interface, the mission character, its face and finally the
    // controlled character. A break at any step gives null.
    MissionCharacter* mission = actor ? MissionCharacter::FromAgent(actor->GetInterface(InterfaceKind::kCharacterAgent)) : nullptr;
    MissionCharacterFace* face = mission ? mission->RealCharacter() : nullptr;
    // Every character a mission character controls is a Character.
    return face ? static_cast<Character*>(face->GetControlled()) : nullptr;
}

void VehicleNodeWiring::PressButton(Character* character) {
    if (character) character->PressButton(0);
}

void VehicleNodeWiring::StandUpright(Character* character) {
    // The same Detach as in StandFree, so either call lets go of a character placed with AttachTo.
    if (character) character->Detach();
}

int32_t VehicleNodeWiring::GetVariant(Character* character) { return character ? character->GetDriveMode() : 0; }

void VehicleNodeWiring::SetVariant(Character* character, int32_t variant) {
    if (character) character->SetDriveMode(variant);
}

Vec4 VehicleNodeWiring::GetSeatOffset(Character* character) {
    // The origin with w = 1 is the answer for a null character.
    Vec4 offset(0, 0, 0, 1);
    if (character) character->GetAttachOffset(&offset);
    return offset;
}

void VehicleNodeWiring::SetSeatOffset(Character* character, const Vec4& offset) {
    if (character) character->SetAttachOffset(offset);
}

// Shows, moves or removes the gunner camera. The first call with an eye creates it and puts it in
// the level, later calls only aim it again, and a null eye takes it out.
void VehicleNodeWiring::PlaceGunnerCamera(const Vec4* eye, const Vec4& target) {
    WorldSession* session = WorldSession::Live();
    // Levels are read by zero-based index but set by number: level 3 is read at index 3 - 1 = 2
    // and set as 3.
    CameraView* level = session ? session->GetCameraLevel(kVehicleNodeGunnerLevel - 1) : nullptr;
    // Ours only while the level still holds it: anything else may have replaced (and freed) it.
    if (!level || level->Override() != gunnerCamera_) gunnerCamera_ = nullptr;
    if (!eye) {
        // The level is cleared only if the check above found this camera still in it, so a camera
        // placed there by something else is left in place.
        if (gunnerCamera_ && session) session->SetCameraLevel(kVehicleNodeGunnerLevel, nullptr);
        gunnerCamera_ = nullptr;
        return;
    }
    if (!level) return;
    if (!gunnerCamera_) {
        auto* camera = static_cast<StaticLookCamera*>(ObjectFactory::Create(ObjectId::StaticLookCamera));
        if (!camera) return;
        camera->SetDefault();
        session->SetCameraLevel(kVehicleNodeGunnerLevel, camera);
        // Reading the override back shows whether the level took the camera. If it did not, the
        // pointer is not kept and the next call tries again.
        if (level->Override() != camera) return;
        gunnerCamera_ = camera;
    }
    gunnerCamera_->SetLookAt(*eye, target);
}

// ---- thrown charges ----

ThrownCharges* VehicleNodeWiring::Charges() {
    // The charge methods and the throw face all come through here, so the carrier is given the
    // debris manager now in the slot before each use. The result can be null, and each caller
    // checks it.
    return carrier_.On(ServiceTable::Get<DebrisManager>(ServiceId::DebrisManager));
}

int32_t VehicleNodeWiring::CountProximityCharges() {
    ThrownCharges* charges = Charges();
    return charges ? charges->CountProximityCharges() : 0;
}

Vec4 VehicleNodeWiring::ProximityChargePosition(int32_t n) {
    // This default, the origin with w = 1, is returned when there are no charges to ask.
    Vec4 at(0, 0, 0, 1);
    if (ThrownCharges* charges = Charges()) charges->ProximityChargePosition(&at, n);
    return at;
}

void VehicleNodeWiring::TriggerProximityCharge(int32_t n) {
    if (ThrownCharges* charges = Charges()) charges->TriggerProximityCharge(n);
}

// ---- gunmen ----

Character* VehicleNodeWiring::SpawnGunman(VehicleEntityBase* vehicle, const Vec4& offset, uint32_t typeMask,
                                          uint32_t word) {
    PedPopulation* people = PedPopulation::Live();
    if (!people || !vehicle) return nullptr;
    // The word comes before the type mask in this call, the reverse of this method's own parameter
    // order.
    const uint32_t model = people->ChooseModel(word, typeMask, 0, false, false);
    // Seated: condition 1, drive mode 0, first action 2, category 10.
    return people->SpawnAttached(model, static_cast<PositionedObject*>(vehicle), offset, 1, 0, 2, 10);
}

void VehicleNodeWiring::ArmGunman(Character* character, float yaw, int32_t weaponKind, float armour) {
    if (!character) return;
    character->SetYaw(yaw);
    character->AddWeapon(weaponKind, 4, 1);
    // The character's timer is reset only if a behaviour manager is live and it accepts
    // personality 3 for the character.
    if (CBehaviourManager* behaviours = CBehaviourManager::Live())
        if (behaviours->AssociatePersonalityByIndex(character, 3, nullptr)) GetPopulationPorts().ResetCharacterTimer(character);
    // The armour value is used directly as the damage scale, with no conversion.
    character->SetDamageScale(armour);
}

void VehicleNodeWiring::ReleaseCharacter(Character* character) {
    // The character goes back through the live population; with none, nothing is done to it.
    if (PedPopulation* people = PedPopulation::Live(); people && character) people->Release(character);
}

void VehicleNodeWiring::PlayReloadSound(Character* character) {
    if (!character) return;
    Weapon* weapon = nullptr;
    character->GetSelectedWeapon(&weapon);
    // The sound depends on the kind of the selected weapon, so a character with none selected
    // makes no sound.
    if (!weapon) return;
    Vec4 at;
    character->GetPosition(&at);
    GetPopulationPorts().PlayReload(at, weapon->GetKind());
}

// ---- link groups ----

void VehicleNodeWiring::MergeLinks(MissionEntity* into, MissionEntity* joining) {
    GroupLink* host = VehicleNodeLinkOf(into);
    GroupLink* other = VehicleNodeLinkOf(joining);
    // Both entities need a link, and two that resolve to the same link are left alone, so a link
    // is never merged with itself.
    if (host && other && host != other) host->MergeInto(other);
}

void VehicleNodeWiring::SplitLinks(MissionEntity* entity) {
    if (GroupLink* link = VehicleNodeLinkOf(entity)) link->SplitOff();
}

// ---- HUD, overlay 0 ----

void VehicleNodeWiring::ShowElement(int32_t element) {
    if (HudManager* hud = VehicleNodeHud()) hud->ShowElement(0, element);
}

void VehicleNodeWiring::HideElement(int32_t element) {
    if (HudManager* hud = VehicleNodeHud()) hud->HideElement(0, element);
}

void VehicleNodeWiring::SetElementValue(int32_t element, float fraction) {
    if (HudManager* hud = VehicleNodeHud()) hud->SetElementValue(0, element, fraction);
}

void VehicleNodeWiring::SetElementText(int32_t element, TextRef text) {
    HudManager* hud = VehicleNodeHud();
    auto* texts = ServiceTable::Get<TextManager>(ServiceId::TextManager);
    // All three are checked before the lookup; if one is missing, the element keeps the text it
    // had.
    if (!hud || !texts || !text.IsValid()) return;
    hud->SetElementText(0, element, texts->GetText(GetMissionTextHandle(), text.id));
}

void VehicleNodeWiring::SetAmmoDisplay(bool on, int32_t kind, int32_t rounds, int32_t total) {
    HudManager* hud = VehicleNodeHud();
    if (HudOverlay* overlay = hud ? hud->Overlay() : nullptr) overlay->SetAmmoDisplay(on, kind, rounds, total);
}

void VehicleNodeWiring::SetTargetArrow(bool on) {
    if (HudManager* hud = VehicleNodeHud()) hud->SetTargetArrow(on);
}

void VehicleNodeWiring::UpdateTargetArrow(RenderView* view, const Vec4& origin, const Vec4& direction) {
    static constexpr float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    HudManager* hud = VehicleNodeHud();
    if (!hud || !view) return;
    Vec4 at;
    // The marker sits at origin + direction * kArrowReach. The reach is exact only for a unit
    // direction: one of length 2 would put the marker twice as far away.
    at.Add(origin, direction.Scale(kArrowReach));
    // Adding the vectors may leave another value in w, and the marker is drawn at a point, so w is
    // set to 1.
    at.w = 1.0f;
    hud->DrawTargetMarker(view, at, kWhite, false);
}

void VehicleNodeWiring::DrawText(TextRef text, float x, float y, int32_t style, float scale) {
    FontManager* fonts = nullptr;
    RenderView* view = nullptr;
    auto* texts = ServiceTable::Get<TextManager>(ServiceId::TextManager);
    // The text target is asked for last, so fonts and view are both set once this line is passed.
    if (!texts || !text.IsValid() || !VehicleNodeTextTarget(&fonts, &view)) return;
    const char16_t* wide = texts->GetText(GetMissionTextHandle(), text.id);
    if (!wide) return;
    TextStyle textStyle;
    VehicleNodeTextStyle(&textStyle, x, y, style, scale);
    // The text is passed as an argument to a fixed format, so a percent sign inside it prints as
    // itself and is not read as a format code.
    const TextArg args[] = {TextArg::Wide(wide)};
    fonts->PrintWide(view, textStyle, u"%S", TextArgs(args));
}

void VehicleNodeWiring::DrawString(const char* text, float x, float y, int32_t style, float scale) {
    FontManager* fonts = nullptr;
    RenderView* view = nullptr;
    if (!text || !VehicleNodeTextTarget(&fonts, &view)) return;
    TextStyle textStyle;
    VehicleNodeTextStyle(&textStyle, x, y, style, scale);
    // As in DrawText, the caller's string is an argument and not the format.
    const TextArg args[] = {TextArg::Narrow(text)};
    fonts->PrintNarrow(view, textStyle, "%s", TextArgs(args));
}

// ---- animated world objects ----

bool VehicleNodeWiring::PlayAnimatedObject(uintptr_t index, bool forward) {
    auto* world = ServiceTable::Get<WorldManager>(ServiceId::WorldManager);
    auto* animated = ServiceTable::Get<AnimatedObjectManager>(ServiceId::AnimatedObjectManager);
    WorldSector* cell = world ? world->FindSector(kAnimatedCell, kAnimatedCell) : nullptr;
    // The size test has to come before the cast: an index of 2147483648 would not fit in int32_t.
    // The sector then decides whether the index lies in its ranges.
    if (!cell || !animated || index > uintptr_t(INT32_MAX) || !cell->InRanges(int32_t(index))) return false;
    animated->StartInstance(cell, int32_t(index), forward, false, 1.0f, -1);
    return true;
}

// ---- options and traffic ----

bool VehicleNodeWiring::UsesMiles() { return NodePort().SpeedInMph(); }

bool VehicleNodeWiring::SetTrafficRoute(const Vec4* points, int32_t count) {
    if (!TrafficExists()) return false;
    // A negative count becomes 0; cast directly, -1 would turn into 4294967295 points.
    TrafficSetRouteList(points, count > 0 ? uint32_t(count) : 0u);
    return true;
}

// ---- warnings ----

uint32_t VehicleNodeWiring::PlayWarning(uint8_t bank, uint8_t sample) {
    // Starts a warning and returns a handle for StopWarning. The handle is the voice's index plus
    // 1, so voice 5 gives 6 and 0 is free to mean that nothing was started.
    SoundEngine* engine = VehicleNodeSound();
    SoundVoice* voice = engine ? engine->PlaySample(bank, sample) : nullptr;
    if (!voice) return 0;
    // The index comes from the voice's distance to voice 0, which relies on the engine keeping its
    // voices in one array.
    const auto index = static_cast<int32_t>(voice - engine->Voice(0));
    if (index < 0 || index >= kSoundVoiceCount) return 0;
    voice->Play(1.0f, 1.0f);
    // The bank and sample are noted under the voice's index, wrapped to the table size.
    // StopWarning finds the record by the same rule and compares both values with what the voice
    // then holds.
    Warning& w = warnings_[index % kWarningCount];
    w.bank = bank;
    w.sample = sample;
    w.playing = true;
    return uint32_t(index) + 1u;
}

void VehicleNodeWiring::StopWarning(uint32_t handle) {
    SoundEngine* engine = VehicleNodeSound();
    // Handle 0 is PlayWarning's failure value, and one above kSoundVoiceCount cannot have come
    // from it; neither reaches the index arithmetic below.
    if (!engine || handle == 0 || handle > uint32_t(kSoundVoiceCount)) return;
    const int32_t index = int32_t(handle) - 1;
    Warning& w = warnings_[index % kWarningCount];
    SoundVoice* voice = engine->Voice(index);
    if (!w.playing || !voice) return;
    // The mark is cleared whether or not the voice is released, so stopping the same handle again
    // does nothing until a new warning sets it.
    w.playing = false;
    // The voice may have ended and been taken for another sound since. It is released only if it
    // is in use and still holds the bank and sample noted at the start.
    if (!voice->IsFree() && voice->Bank() == w.bank && voice->Sample() == w.sample) voice->Release();
}

// ---- the area clearance count ----

int32_t VehicleNodeWiring::CountAreaObjects(MissionEntityTemplate* area) {
    // Counts in two passes: a radius query around the area's centre gathers candidates, then the
    // zone's own test decides which count. Without a world, or if the area lacks a zone or a
    // position, the count is 0.
    auto* world = ServiceTable::Get<WorldManager>(ServiceId::WorldManager);
    auto* zone = QueryInterface<ZoneInterface>(area);
    auto* placed = QueryInterface<PositionedObject>(area);
    if (!world || !zone || !placed) return 0;
    Vec4 centre;
    placed->GetPosition(&centre);
    static constexpr int32_t kMost = 256;
    // One buffer serves all calls, so a count has to finish before the next begins.
    static SectorQueryHit hits[kMost];
    int32_t found = 0;
    // The buffer's size goes along as the limit, so the count tops out at 256.
    world->QueryObjects(centre, zone->GetRadius(), hits, &found, kMost, 3);
    int32_t count = 0;
    for (int32_t i = 0; i < found; ++i) {
        WorldSector* sector = nullptr;
        int32_t index = 0;
        // The sector and index are not used afterwards; the lookup serves to skip hits whose
        // instance belongs to no sector.
        if (!hits[i].instance || !world->SectorOfInstance(hits[i].instance, &sector, &index)) continue;
        // An object within the query radius but outside the zone's shape is left out here.
        if (zone->Contains(InstancePosition(hits[i].instance))) ++count;
    }
    return count;
}
