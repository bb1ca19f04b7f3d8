#include "app/VehicleNodeWiring.h"

#include "ai/CBehaviourManager.h"
#include "audio/SoundEngine.h"
#include "audio/SoundVoice.h"
#include "cameras/PlayerControlHook.h"
#include "characters/Character.h"
#include "characters/PedPopulation.h"
#include "characters/PopulationPorts.h"
#include "characters/Weapon.h"
#include "characters/WeaponInventory.h"
#include "core/TextManager.h"
#include "frontend/HudManager.h"
#include "script/HudMeterNodes.h"
#include "session/ControlStateMachine.h"
#include "session/GroupLink.h"
#include "session/MissionCharacter.h"
#include "session/MissionChunkHandler.h"
#include "session/MissionEntityTemplate.h"
#include "session/MissionVehicle.h"
#include "session/WorldSession.h"
#include "world/SectorDrawing.h"
#include "world/SectorTables.h"
#include "world/WorldManager.h"

namespace {

// The player's control machine: the camera-facing context of player 0 is its state machine.
ControlStateMachine* VehicleNodePlayerMachine() {
    WorldSession* session = WorldSession::Live();
    PlayerControlHook* player = session ? session->GetPlayer(0) : nullptr;
    CameraControlContext* context = player ? player->GetControlContext() : nullptr;
    return static_cast<ControlStateMachine*>(context);
}

// The link of a mission vehicle or character entity. Only mission vehicles answer the
// vehicle-control kind and only mission characters the character-agent kind.
GroupLink* VehicleNodeLinkOf(MissionEntity* entity) {
    if (!entity) return nullptr;
    if (void* control = entity->GetInterface(InterfaceKind::kVehicleControl))
        return static_cast<MissionVehicleBase*>(static_cast<VehicleControlInterface*>(control))->GetGroupLink();
    if (MissionCharacter* character = MissionCharacter::FromAgent(entity->GetInterface(InterfaceKind::kCharacterAgent)))
        return character->GetGroupLink();
    return nullptr;
}

HudManager* VehicleNodeHud() { return HudManager::Of(ServiceTable::Get(ServiceId::HudManager)); }

SoundEngine* VehicleNodeSound() { return ServiceTable::Get<SoundEngine>(ServiceId::SoundEngine); }

}  // namespace

void VehicleNodeWiring::Install() {
    SetVehicleNodePorts(this);
    AreaClearanceNode::SetObjectCounter(&VehicleNodeWiring::CountAreaObjects);
}

void VehicleNodeWiring::Uninstall() {
    if (GetVehicleNodePorts() != this) return;
    SetVehicleNodePorts(nullptr);
    AreaClearanceNode::SetObjectCounter(nullptr);
}

int32_t VehicleNodeWiring::PlayerStateKind() {
    ControlStateMachine* machine = VehicleNodePlayerMachine();
    return machine ? machine->GetStateKind() : 0;
}

VehicleEntityBase* VehicleNodeWiring::PlayerVehicle() {
    ControlStateMachine* machine = VehicleNodePlayerMachine();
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
    if (inventory) inventory->AddWeapon(kind, clips, !limited);
}

void VehicleNodeWiring::RemoveWeapon(Character* character, int32_t kind) {
    if (character) character->RemoveWeaponOfKind(kind);
}

float VehicleNodeWiring::CharacterHealth(Character* character) { return character ? character->GetHealth() : 0.0f; }

void VehicleNodeWiring::SetCharacterHealth(Character* character, float health) {
    if (character) character->SetHealth(health);
}

// ---- gunmen ----

Character* VehicleNodeWiring::SpawnGunman(VehicleEntityBase* vehicle, const Vec4& offset, uint32_t typeMask,
                                          uint32_t word) {
    PedPopulation* people = PedPopulation::Live();
    if (!people || !vehicle) return nullptr;
    const uint32_t model = people->ChooseModel(word, typeMask, 0, false, false);
    // Seated: condition 1, drive mode 0, first action 2, category 10.
    return people->SpawnAttached(model, static_cast<PositionedObject*>(vehicle), offset, 1, 0, 2, 10);
}

void VehicleNodeWiring::ArmGunman(Character* character, float yaw, int32_t weaponKind, float armour) {
    if (!character) return;
    character->SetYaw(yaw);
    character->AddWeapon(weaponKind, 4, 1);
    if (CBehaviourManager* behaviours = CBehaviourManager::Live())
        if (behaviours->AssociatePersonalityByIndex(character, 3, nullptr)) GetPopulationPorts().ResetCharacterTimer(character);
    character->SetDamageScale(armour);
}

void VehicleNodeWiring::ReleaseCharacter(Character* character) {
    if (PedPopulation* people = PedPopulation::Live(); people && character) people->Release(character);
}

void VehicleNodeWiring::PlayReloadSound(Character* character) {
    if (!character) return;
    Weapon* weapon = nullptr;
    character->GetSelectedWeapon(&weapon);
    if (!weapon) return;
    Vec4 at;
    character->GetPosition(&at);
    GetPopulationPorts().PlayReload(at, weapon->GetKind());
}

// ---- link groups ----

void VehicleNodeWiring::MergeLinks(MissionEntity* into, MissionEntity* joining) {
    GroupLink* host = VehicleNodeLinkOf(into);
    GroupLink* other = VehicleNodeLinkOf(joining);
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
    if (!hud || !texts || !text.IsValid()) return;
    hud->SetElementText(0, element, texts->GetText(GetMissionTextHandle(), text.id));
}

// ---- warnings ----

uint32_t VehicleNodeWiring::PlayWarning(uint8_t bank, uint8_t sample) {
    SoundEngine* engine = VehicleNodeSound();
    SoundVoice* voice = engine ? engine->PlaySample(bank, sample) : nullptr;
    if (!voice) return 0;
    const auto index = static_cast<int32_t>(voice - engine->Voice(0));
    if (index < 0 || index >= kSoundVoiceCount) return 0;
    voice->Play(1.0f, 1.0f);
    Warning& w = warnings_[index % kWarningCount];
    w.bank = bank;
    w.sample = sample;
    w.playing = true;
    return uint32_t(index) + 1u;
}

void VehicleNodeWiring::StopWarning(uint32_t handle) {
    SoundEngine* engine = VehicleNodeSound();
    if (!engine || handle == 0 || handle > uint32_t(kSoundVoiceCount)) return;
    const int32_t index = int32_t(handle) - 1;
    Warning& w = warnings_[index % kWarningCount];
    SoundVoice* voice = engine->Voice(index);
    if (!w.playing || !voice) return;
    w.playing = false;
    if (!voice->IsFree() && voice->Bank() == w.bank && voice->Sample() == w.sample) voice->Release();
}

// ---- the area clearance count ----

int32_t VehicleNodeWiring::CountAreaObjects(MissionEntityTemplate* area) {
    auto* world = ServiceTable::Get<WorldManager>(ServiceId::WorldManager);
    auto* zone = QueryInterface<ZoneInterface>(area);
    auto* placed = QueryInterface<PositionedObject>(area);
    if (!world || !zone || !placed) return 0;
    Vec4 centre;
    placed->GetPosition(&centre);
    static constexpr int32_t kMost = 256;
    static SectorQueryHit hits[kMost];
    int32_t found = 0;
    world->QueryObjects(centre, zone->GetRadius(), hits, &found, kMost, 3);
    int32_t count = 0;
    for (int32_t i = 0; i < found; ++i) {
        WorldSector* sector = nullptr;
        int32_t index = 0;
        if (!hits[i].instance || !world->SectorOfInstance(hits[i].instance, &sector, &index)) continue;
        if (zone->Contains(InstancePosition(hits[i].instance))) ++count;
    }
    return count;
}
