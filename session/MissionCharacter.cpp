#include "session/MissionCharacter.h"

#include "core/MemoryPools.h"
#include "session/CollisionRegistry.h"
#include "session/EntityListSet.h"
#include "session/MissionCharacterPorts.h"
#include "session/MissionCharacterVehicles.h"
#include "session/MissionStateStore.h"
#include "session/PlayerControlHooks.h"
#include "session/SessionFaces.h"
#include "session/VehicleCandidates.h"
#include "dynamics/VehicleBody.h"
#include "platform/Debug.h"
#include "world/LevelSetup.h"
#include "world/VehicleConfigBank.h"

namespace {

RootObject* CreateCharacter() {
    auto* character = new MissionCharacter();
    return character;
}

float Clamp01(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

const MissionPopulationFace* Population(RootObject** service) {
    return FaceFor<MissionPopulationFace>(ServiceId::PedPopulation, service);
}

// The mission vehicle at an "EMOB" reference: none past the list, for a later entry or for
// anything that is not a mission vehicle.
MissionVehicleBase* VehicleAt(uint32_t reference) {
    RootObject* object = ResolveMissionObject(reference);
    if (!object) return nullptr;
    return AsMissionVehicle(static_cast<MissionEntity*>(static_cast<MissionStreamObject*>(object)));
}

}  // namespace

VELKOR_REGISTER_OBJECT(MissionCharacter, CreateCharacter);

MissionCharacter::MissionCharacter() {
    agent_.owner = this;
    damage_.owner = this;
    damageQuery_.owner = this;
    body_.owner = this;
    felony_.owner = this;
    positioned_.owner = this;
    weapons_.owner = this;
    ai_.owner = this;
    listener_.owner = this;
    holder_.owner = this;
}

MissionCharacter::~MissionCharacter() {
    // Orders that joined behind it (their data is its kind 10) point at it: they stop first.
    for (int guard = 0; guard < EntityGroup::kCapacity; ++guard) {
        EntityGroup* group = link_.Group();
        EntityGroup::Node* node = group ? group->First() : nullptr;
        while (node && node != group->End() && (node->member == this || node->data != &positioned_)) node = node->next;
        if (!node || node == group->End()) break;
        node->member->Stop();
    }
    Unlink();
    // The group's last member leaves without being released: never keep a pooled character.
    ReleaseOrder();
}

MissionCharacter* MissionCharacter::FromAgent(void* agent) {
    return agent ? static_cast<AgentFace*>(static_cast<CharacterAgentInterface*>(agent))->owner : nullptr;
}

void* MissionCharacter::GetInterface(int32_t kind) {
    switch (kind) {
        case InterfaceKind::kEntity: return static_cast<MissionEntity*>(this);
        case InterfaceKind::kCharacterAgent: return static_cast<CharacterAgentInterface*>(&agent_);
        case InterfaceKind::kDamage: return static_cast<DamageInterface*>(&damage_);
        case InterfaceKind::kFelony: return static_cast<FelonyInterface*>(&felony_);
        case InterfaceKind::kDamageQuery: return static_cast<DamageQuery*>(&damageQuery_);
        case InterfaceKind::kBodyQuery: return static_cast<BodyQuery*>(&body_);
        case InterfaceKind::kPosition: return static_cast<AiObjectInterface*>(&positioned_);
        case InterfaceKind::kPositioned: return static_cast<PositionedObject*>(&positioned_);
        case InterfaceKind::kWeapons: return static_cast<WeaponsInterface*>(&weapons_);
        default: return nullptr;
    }
}

// ---- load and start ----

bool MissionCharacter::Load(MissionRecordReader* record, MissionStreamCursor& cursor, uint8_t randomModel) {
    EntityWordReader words(cursor);
    float x = 0.0f, y = 0.0f, z = 0.0f;
    uint32_t model = 0, vehicle = kNoMissionObject;
    words.Float(&x, "character position x", kWithinCity);
    words.Float(&y, "character position y", kWithinCity);
    words.Float(&z, "character position z", kWithinCity);
    words.Word(&model);
    words.Word(&vehicle);
    if (words.Short()) return false;
    position_ = Vec4(x, y, z, 1.0f);
    model_ = model;
    if (randomModel) {
        RootObject* population;
        const MissionPopulationFace* face = Population(&population);
        if (face && face->pickModel)
            model_ = face->pickModel(population, ServiceTable::Get(ServiceId::MissionRandom), kModelTries);
    }
    startVehicle_ = VehicleAt(vehicle);
    record_ = record;
    sourceFile_ = cursor.file;
    sourceObject_ = cursor.object;
    character_ = nullptr;
    firstOrder_ = nullptr;
    currentOrder_ = nullptr;
    thirdOrder_ = nullptr;
    seat_ = nullptr;
    linked_ = 0;
    return true;
}

bool MissionCharacter::LoadFromStream(MissionRecordReader* record, MissionStreamCursor& cursor) {
    if (!Load(record, cursor, 0)) return false;
    Start();
    return true;
}

bool MissionCharacter::Init(MissionRecordReader* record, MissionStreamCursor& cursor, uint32_t playerWord,
                            int32_t category, int32_t personality, uint8_t randomModel) {
    playerWord_ = playerWord;
    category_ = category;
    settings_.personality = personality;
    // The state store's extra word is 32 bits wide and cannot name this object; nothing reads it.
    return Load(record, cursor, randomModel);
}

void MissionCharacter::Start() {
    if (linked_) return;
    if (presence_ != kOnFoot) presence_ = kStartPlacement;
    AiPositionedObject* data = IsPlayer() ? nullptr : &positioned_;
    const uint8_t flag = IsPlayer() ? 0 : 1;
    if (startVehicle_)
        link_.Join(this, data, startVehicle_, nullptr, flag);
    else
        link_.Found(this, data, position_);
    linked_ = 1;
}

void MissionCharacter::Unlink() {
    if (!linked_) return;
    linked_ = 0;
    link_.Leave(0);
    presence_ = kStartPlacement;
}

void MissionCharacter::Stop() {
    if (!linked_) return;
    Unlink();
    ReleaseOrder();
}

int32_t MissionCharacter::UseStartVehiclePlacement() {
    if (startVehicle_) return startVehicle_->UseGroupPlacement();
    presence_ = kGroupPlace;
    return 0;
}

bool MissionCharacter::GetCharacterPosition(Vec4* out) {
    if (!character_) return false;
    if (ControlledCharacter* c = character_->GetControlled()) c->GetPosition(out);
    return true;
}

void MissionCharacter::PlaceCharacter(const Mat44& matrix) {
    if (character_) character_->PlaceCharacter(matrix, 1, 0);
}

void MissionCharacter::GetStateRecordSize(int32_t* size, int32_t* alignment) {
    *size = 0;
    *alignment = 4;
    if (character_) character_->GetStateRecordSize(size, alignment);
}

void MissionCharacter::WriteStateRecord(uint8_t* out) {
    if (character_) character_->WriteStateRecord(out);
}

// ---- in and out of play ----

inline bool MissionCharacter::MakeContext(VehicleEntityBase* vehicle) {
    auto* context = static_cast<ControlStateMachine*>(ObjectFactory::Create(ObjectId::ControlStateMachine));
    if (!context) {
        // Without a context the character cannot be controlled: give it back.
        RootObject* population;
        const MissionPopulationFace* face = Population(&population);
        if (face && face->release) face->release(population, character_);
        character_ = nullptr;
        return false;
    }
    if (vehicle)
        context->AttachInVehicle(vehicle, character_->GetControlled());
    else
        context->AttachOnFoot(character_->GetControlled());
    context_ = context;
    return true;
}

inline void MissionCharacter::MakeOther() {
    RootObject* population;
    const MissionPopulationFace* face = Population(&population);
    if (!face) return;
    VehicleEntityBase* seat = nullptr;
    if (presence_ == kStartPlacement) {
        const void* description = record_ ? record_->GetData() : nullptr;
        const uint32_t size = record_ ? record_->GetSize() : 0;
        // A record that would place him nowhere in the city (or nowhere at all) makes no character.
        const auto* check = LevelFaces<CharacterRecordCheckFace>::Get(ServiceId::PedPopulation);
        if (const char* fault = check && check->fault ? check->fault(population, description, size) : nullptr) {
            platform::DebugPrintf("MissionCharacter: %s: object %u: state record refused (%s), no character made\n",
                                  SourceNameOr(sourceFile_), sourceObject_, fault);
            return;
        }
        if (!startVehicle_ && !seat_) {
            if (face->spawnFromData) character_ = face->spawnFromData(population, description, size, model_, category_);
        } else {
            seat = seat_;
            if (startVehicle_) {
                startVehicle_->UseGroupPlacement();
                if (!seat) {
                    seat = startVehicle_->GetVehicle();
                    seatOwner_ = seat ? startVehicle_ : nullptr;
                    seatVehicle_ = seat;
                }
            }
            if (face->spawnInSeat)
                character_ = face->spawnInSeat(population, description, size, model_, seat, category_);
        }
    } else {
        float heading = 0.0f;
        if (presence_ == kGroupPlace) {
            GroupPosition(&position_);
            position_.w = 1.0f;
            PositionedObject* focus = HeldFocus();
            heading = focus ? focus->GetHeading() : (link_.Group() ? link_.Group()->SavedHeading() : 0.0f);
        }
        if (face->spawnAtPosition)
            character_ = face->spawnAtPosition(population, model_, position_, heading, 1, 2, category_);
    }
    if (character_) MakeContext(seat);
}

void MissionCharacter::MakePlayer() {
    auto* setup = ServiceTable::Get<LevelSetup>(ServiceId::LevelSetup);
    VehicleEntityBase* vehicle = nullptr;
    if (setup && setup->IsFreeRideMode()) {
        Vec4 start;
        setup->StartPosition(&start);
        const int32_t model = setup->VehicleModel();
        vehicle = CreateMissionVehicleAt(model, start, start.w, setup->IsBoatModel(model) ? 0 : 1, 0);
    }
    if (!vehicle) {
        // Not a free ride, or no vehicle even after freeing one: on foot as any other.
        MakeOther();
        return;
    }
    TrafficAddVehicle(vehicle);
    RootObject* population;
    const MissionPopulationFace* face = Population(&population);
    if (!face || !face->spawnCharacter) return;
    Vec4 seat(0.0f, 0.0f, 0.0f, 1.0f);
    int32_t modelClass = 0;
    VehicleBody* body = nullptr;
    vehicle->GetBody(&body);
    if (body) {
        body->NodePosition(&seat, kSeatNodeKind, kSeatNodeKey);
        if (auto* table = ServiceTable::Get<VehicleModelTable>(ServiceId::VehicleModelTable))
            modelClass = table->ModelClass(body->ModelCode());
    }
    character_ = face->spawnCharacter(population, kPlayerModel, vehicle, seat, 1, modelClass, kPlayerAction, 0);
    if (character_) MakeContext(vehicle);
}

inline void MissionCharacter::ApplySettings() {
    // Called with a character just made: the settings go straight to it, each once.
    MissionCharacterFace* character = character_;
    const CharacterSettings s = settings_;
    // Health goes through the damage it stands for (1 - (1 - h) is not always h in floats), as
    // the damage face stores it.
    character->SetHealth(Clamp01(1.0f - (1.0f - s.health)));
    character->SetReducedDamage(s.reducedDamage);
    character->SetFlagB(s.flagB);
    if (s.pursuit) {
        felony_.EnablePursuit();
        if (felony_.Registered()) {
            mission_ports::PursuitSetLevel(character, s.felony[0], 0);
            mission_ports::PursuitSetLevel(character, s.felony[1], 1);
        }
    } else if (mission_ports::PursuitFindEntry(character) != -1) {
        mission_ports::PursuitUnregister(character);
    }
    const float vulnerability = Clamp01(s.vulnerability);
    character->SetVulnerability(vulnerability);
    settings_.vulnerability = vulnerability;
    agent_.SetPersonality(s.personality);
    agent_.SetWeapon(s.weapon);
}

void MissionCharacter::MakeOrder() {
    if (character_) {
        // Already in play: its flag B is given again.
        character_->SetFlagB(settings_.flagB);
        return;
    }
    if (presence_ == kRiding) return;
    if (IsPlayer()) {
        MakePlayer();
    } else {
        MakeOther();
        if (character_)
            if (auto* states = PeriodicEntityStates::Instance(); states && !states->AddEntity(this))
                return UndoMake("the periodic entity states");
    }
    // The population ran dry: the character stays out of play until the next time.
    if (!character_) return;
    // Unlisted, its context would never be ticked: it could not get into or out of a vehicle.
    RootObject* list;
    if (const ControlUpdateFace* face = FaceFor<ControlUpdateFace>(ServiceId::ControlUpdateList, &list);
        face && face->add && !face->add(list, context_)) {
        if (!IsPlayer())
            if (auto* states = PeriodicEntityStates::Instance()) states->RemoveEntity(this);
        return UndoMake("the control update list");
    }
    context_->AddListener(&listener_);
    // Flag B among them.
    ApplySettings();
    if (auto* registry = CollisionRegistry::Instance()) {
        registry->Add(&positioned_);
        inRegistry_ = true;
    }
    if (IsPlayer()) {
        hook_ = static_cast<PlayerControlHookA*>(ObjectFactory::Create(ObjectId::PlayerControlHookA));
        if (hook_) hook_->Attach(this);
        // The hook's attachment may have changed the character: flag B once more.
        if (character_) character_->SetFlagB(settings_.flagB);
    }
}

void MissionCharacter::UndoMake(const char* refusedBy) {
    platform::DebugPrintf("MissionCharacter: %s is full; the character is not made\n", refusedBy);
    RootObject* population;
    const MissionPopulationFace* face = Population(&population);
    if (face && face->release) face->release(population, character_);
    character_ = nullptr;
    seatOwner_ = nullptr;
    seatVehicle_ = nullptr;
    if (context_) {
        DestroyPooled(static_cast<RootObject*>(context_));
        context_ = nullptr;
    }
}

VehicleEntityBase* MissionCharacter::RidingIn() {
    // The player keeps his character whatever happens to the vehicle he is in.
    return character_ && context_ && !IsPlayer() ? context_->GetVehicle() : nullptr;
}

void MissionCharacter::ReleaseOrder() {
    if (!character_) return;
    // Its order (the member right behind it) drives the context destroyed below: it goes first.
    if (EntityGroup* group = link_.Group(); group && link_.OrderFlag() && link_.Node()->next != group->End())
        link_.Node()->next->member->ReleaseOrder();
    MissionCharacterFace* character = character_;
    if (inRegistry_) {
        if (auto* registry = CollisionRegistry::Instance()) registry->Remove(&positioned_);
        inRegistry_ = false;
    }
    // The vulnerability setting is kept up to date as it is set: only health is read back.
    settings_.health = 1.0f - (1.0f - character->GetHealth());  // through the damage, as above
    // One look-up of the pursuit entry serves both levels and the unregistering below.
    const bool registered = mission_ports::PursuitFindEntry(character) != -1;
    settings_.felony[0] = registered ? mission_ports::PursuitGetLevel(character, 0) : 0.0f;
    settings_.felony[1] = registered ? mission_ports::PursuitGetLevel(character, 1) : 0.0f;
    // Where it stands (the context's place; the group's once its seat's vehicle is gone).
    if ((seatOwner_ && seatOwner_->GetVehicle() != seatVehicle_) || !context_)
        GroupPosition(&position_);
    else
        context_->GetPosition(&position_);
    position_.w = 1.0f;
    seatOwner_ = nullptr;
    seatVehicle_ = nullptr;
    if (registered) mission_ports::PursuitUnregister(character);
    if (!IsPlayer()) {
        if (auto* states = PeriodicEntityStates::Instance()) states->RemoveEntity(this);
    } else if (hook_) {
        DestroyPooled(static_cast<RootObject*>(hook_));
        hook_ = nullptr;
    }
    RootObject* population;
    const MissionPopulationFace* face = Population(&population);
    if (face && face->release) face->release(population, character);
    character_ = nullptr;
    if (context_) {
        context_->RemoveListener(&listener_);
        CallFace<ControlUpdateFace>(ServiceId::ControlUpdateList, &ControlUpdateFace::remove, context_);
        DestroyPooled(static_cast<RootObject*>(context_));
        context_ = nullptr;
    }
}

// ---- events ----

void MissionCharacter::OnControlEvent(int32_t code) {
    if (code != ControlStateMachine::kEnterBegun && code != ControlStateMachine::kBackOnFoot) return;
    VehicleEntityBase* vehicle = context_ ? context_->GetVehicle() : nullptr;
    auto* candidates = VehicleCandidateList::Instance();
    MissionEntity* entity = candidates && vehicle ? candidates->FindEntity(vehicle) : nullptr;
    if (code == ControlStateMachine::kEnterBegun) {
        if (MissionVehicleBase* owner = AsMissionVehicle(entity)) {
            owner->UseGroupPlacement();
            owner->GetGroupLink()->MergeInto(&link_);
        }
        presence_ = kRiding;
        if (IsPlayer() && vehicle) {
            if (!entity) {
                if (candidates) candidates->Add(vehicle, &holder_, nullptr);
                if (auto* lists = EntityListSet::Instance()) lists->NotifyAll(vehicle);
            }
            mission_vehicles::RegisterWithStore(vehicle);
        }
        return;
    }
    if (IsPlayer() && vehicle && !entity) {
        // The lists take the address of a pointer to the vehicle (traffic clears it when it
        // drops a car out of range), not the vehicle itself.
        VehicleEntityBase* given = vehicle;
        if (auto* lists = EntityListSet::Instance()) lists->NotifyAllB(&given);
        if (candidates) candidates->Remove(vehicle);
    }
    link_.SplitOff();
    presence_ = kGroupPlace;
}

// ---- position ----

void MissionCharacter::GroupPosition(Vec4* out) {
    if (link_.Empty())
        *out = position_;
    else
        link_.GetPosition(out);
}

PositionedObject* MissionCharacter::HeldFocus() const {
    return link_.Group() ? link_.Group()->HeldFocus() : nullptr;
}

PositionedObject* MissionCharacter::ForwardTarget() {
    if (!character_) return HeldFocus();
    if (context_ && context_->GetStateKind() == ControlStateMachine::kInVehicle) return context_->GetVehicle();
    return nullptr;
}

void MissionCharacter::PositionedFace::GetPosition(Vec4* out) {
    if (owner->character_ && owner->context_)
        owner->context_->GetPosition(out);
    else
        owner->GroupPosition(out);
}

void MissionCharacter::PositionedFace::GetAimPosition(Vec4* out, int32_t mode) {
    GetPosition(out);
    if (mode == 2) out->y += kAimRaise;
}

void MissionCharacter::PositionedFace::GetMatrix(Mat44* out) {
    if (owner->character_ && owner->context_) {
        if (AiPositionedObject* follow = owner->context_->GetFollowObject()) {
            follow->GetMatrix(out);
            return;
        }
    } else if (PositionedObject* focus = owner->HeldFocus()) {
        focus->GetMatrix(out);
        return;
    }
    Vec4 place;
    GetPosition(&place);
    *out = Mat44::Identity();
    out->SetRow(3, Vec4(place.x, place.y, place.z, 1.0f));
}

void MissionCharacter::PositionedFace::GetDirection(Vec4* out) {
    AiPositionedObject* source = nullptr;
    if (owner->character_ && owner->context_)
        source = owner->context_->GetFollowObject();
    else
        source = owner->HeldFocus();
    if (source)
        source->GetDirection(out);
    else
        out->Set(1.0f, 0.0f, 0.0f, 0.0f);
}

float MissionCharacter::PositionedFace::GetScalarState() {
    PositionedObject* target = owner->ForwardTarget();
    return target ? target->GetScalarState() : 0.0f;
}

void MissionCharacter::PositionedFace::GetVelocity(Vec4* out) {
    if (PositionedObject* target = owner->ForwardTarget())
        target->GetVelocity(out);
    else
        out->Set(0.0f, 0.0f, 0.0f, 0.0f);
}

float MissionCharacter::PositionedFace::GetLength() {
    PositionedObject* target = owner->ForwardTarget();
    return target ? target->GetLength() : 0.0f;
}

float MissionCharacter::PositionedFace::GetHeight() {
    PositionedObject* target = owner->ForwardTarget();
    return target ? target->GetHeight() : 0.0f;
}

float MissionCharacter::PositionedFace::GetWidth() {
    PositionedObject* target = owner->ForwardTarget();
    return target ? target->GetWidth() : 0.0f;
}

Character* MissionCharacter::PositionedFace::GetCharacter() {
    return owner->character_ ? owner->character_->GetCharacterObject() : nullptr;
}

// ---- kind 1 ----

void MissionCharacter::AgentFace::SetPersonality(int32_t index) {
    if (index == -1) return;
    owner->settings_.personality = index;
    if (owner->character_) mission_ports::AssociatePersonality(owner->character_, index, owner->context_);
}

bool MissionCharacter::AgentFace::IsInVehicle() {
    ControlStateMachine* context = owner->GetControlContext();
    if (!context) return false;
    const int32_t state = context->GetStateKind();
    return state == ControlStateMachine::kInVehicle || (state == 6 && context->GetVehicle() != nullptr);
}

int32_t MissionCharacter::AgentFace::GetControlState() {
    ControlStateMachine* context = owner->GetControlContext();
    return context && context->GetStateKind() == 5 ? 1 : 0;
}

bool MissionCharacter::AgentFace::IsOnFoot() {
    ControlStateMachine* context = owner->GetControlContext();
    return context && context->GetStateKind() == ControlStateMachine::kOnFoot;
}

bool MissionCharacter::AgentFace::HasWeapon() { return owner->character_ && owner->character_->HasWeapon(); }

bool MissionCharacter::AgentFace::GetCharacterFlag() {
    return owner->character_ && owner->character_->HasReacted();
}

void MissionCharacter::AgentFace::SetWeapon(int32_t kind) {
    if (kind < 0) return;
    owner->settings_.weapon = kind;
    if (owner->character_) owner->character_->AddWeapon(kind, 0, 1);
}

void MissionCharacter::AgentFace::SetReducedDamage(uint8_t value) {
    owner->settings_.reducedDamage = value;
    if (owner->character_) owner->character_->SetReducedDamage(value);
}

void MissionCharacter::AgentFace::SetFlagB(uint8_t value) {
    owner->settings_.flagB = value;
    if (owner->character_) owner->character_->SetFlagB(value);
}

// ---- kinds 2, 4, 5 ----

float MissionCharacter::DamageFace::GetDamage() {
    return 1.0f - (owner->character_ ? owner->character_->GetHealth() : owner->settings_.health);
}

void MissionCharacter::DamageFace::SetHealth(float health) {
    if (owner->character_)
        owner->character_->SetHealth(health);
    else
        owner->settings_.health = health;
}

void MissionCharacter::DamageFace::SetDamage(float damage) { SetHealth(Clamp01(1.0f - damage)); }

void MissionCharacter::DamageFace::ApplyDamage(float damage) { SetHealth(Clamp01((1.0f - GetDamage()) - damage)); }

void MissionCharacter::DamageFace::SetVulnerability(float vulnerability) {
    const float v = Clamp01(vulnerability);
    if (owner->character_) owner->character_->SetVulnerability(v);
    owner->settings_.vulnerability = v;
}

PhysBody* MissionCharacter::BodyFace::GetBody() {
    return owner->startVehicle_ ? owner->startVehicle_->GetBody() : nullptr;
}

// ---- kind 3 ----

bool MissionCharacter::FelonyFace::Registered() {
    return owner->character_ && mission_ports::PursuitFindEntry(owner->character_) != -1;
}

float MissionCharacter::FelonyFace::GetFelony(int32_t which) {
    return Registered() ? mission_ports::PursuitGetLevel(owner->character_, which) : 0.0f;
}

void MissionCharacter::FelonyFace::SetFelony(float value, int32_t which) {
    if (owner->settings_.pursuit && Registered()) mission_ports::PursuitSetLevel(owner->character_, value, which);
    owner->settings_.felony[which == 0 ? 0 : 1] = value;
}

bool MissionCharacter::FelonyFace::GetSideFlag(int32_t which) {
    return owner->character_ && mission_ports::PursuitGetSideFlag(owner->character_, which);
}

void MissionCharacter::FelonyFace::AddFelony(float amount) {
    if (owner->character_ && owner->settings_.pursuit) {
        if (Registered())
            mission_ports::PursuitSetLevel(owner->character_,
                                           mission_ports::PursuitGetLevel(owner->character_, 0) + amount, 0);
        else
            mission_ports::PursuitRegister(owner->context_, &owner->ai_, amount);
    }
    owner->settings_.felony[0] = Clamp01(owner->settings_.felony[0] + amount);
}

void MissionCharacter::FelonyFace::EnablePursuit() {
    if (owner->character_ && !Registered()) mission_ports::PursuitRegister(owner->context_, &owner->ai_, 0.0f);
    owner->settings_.pursuit = 1;
}

void MissionCharacter::FelonyFace::DisablePursuit() {
    if (Registered()) mission_ports::PursuitUnregister(owner->character_);
    owner->settings_.pursuit = 0;
}

// ---- kind 13 ----

void MissionCharacter::WeaponsFace::AddWeapon(int32_t kind, int32_t clips) {
    if (owner->character_) owner->character_->AddWeapon(kind, clips, 0);
}

void MissionCharacter::WeaponsFace::AddAmmo(int32_t kind, int32_t rounds) {
    if (owner->character_) owner->character_->AddAmmo(kind, rounds);
}

void MissionCharacter::WeaponsFace::RemoveAllWeapons() {
    if (owner->character_) owner->character_->RemoveAllWeapons();
}

void MissionCharacter::AiFace::GetVehicle(VehicleEntityBase** out) {
    PositionedObject* driven = owner->ForwardTarget();
    *out = driven != nullptr ? driven->GetVehicle() : nullptr;
}
