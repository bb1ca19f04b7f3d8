/*
 * Turns an actor's properties and saved records into a running mission character, and the running
 * character back into records. Load reads the properties and enters the actor in the state store,
 * Spawn builds the entity, and Activate applies properties and saved state to it. Restoring is
 * split around the character's Start: vehicles and seat come before it, everything else after it,
 * so that saved values replace the ones from the properties. SaveState writes the same record
 * kinds that TakesRecord checks and the two restore methods read, so a change to one layout has to
 * be made in all of them.
 */
#include "session/MissionCharacterTemplate.h"

#include <cmath>
#include <cstring>

#include "dynamics/DynamicsModel.h"
#include "physics/PhysBody.h"
#include "platform/Debug.h"
#include "session/MissionCharacter.h"
#include "session/MissionCharacterVehicles.h"
#include "session/MissionVehicle.h"
#include "session/PropertySource.h"
#include "vehicles/VehicleEntityBase.h"
#include "vehicles/VehicleManager.h"

VELKOR_REGISTER_OBJECT(MissionCharacterTemplate, CreateOnHeap<MissionCharacterTemplate>);

namespace {

using namespace InterfaceKind;

// Gives the float's bit pattern, not its rounded value, since AddRecordValue is handed a 32-bit
// word: 1.0f becomes 0x3F800000. RestoreState reads the same four bytes back as a float.
uint32_t FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Copies the bytes out instead of casting the pointer, so the offset need not be aligned for T. It
// checks no bounds: the caller must already know that offset + sizeof(T) lies within the record.
template <class T>
T ReadAt(const uint8_t* data, uint32_t offset) {
    T value;
    std::memcpy(&value, data + offset, sizeof(T));
    return value;
}

// The stored weapons record: nine ammunition counts, the active kind, the no-commit flag.
struct SavedWeapons {
    // The nine counts take bytes 0-35, the kind 36-39 and the flag byte 40; 27 bytes of padding
    // bring the record to 68. The asserts below hold this layout, as the struct is written to and
    // read from saves byte for byte.
    int32_t ammo[MissionCharacterFace::kWeaponKinds];
    int32_t activeKind;
    uint8_t noCommit;
    uint8_t padding[27];
};
static_assert(sizeof(SavedWeapons) == MissionCharacterTemplate::kWeaponsSize);
static_assert(offsetof(SavedWeapons, activeKind) == 36 && offsetof(SavedWeapons, noCommit) == 40);

// One count and four model ids, 4 + 16 = 20 bytes. Changing kRecentModels changes the stored size
// and trips the assert.
struct SavedModels {
    int32_t count;
    int32_t models[MissionCharacterTemplate::kRecentModels];
};
static_assert(sizeof(SavedModels) == MissionCharacterTemplate::kRecentModelsSize);

// The record's data when it holds at least size bytes, else null.
const uint8_t* DataOf(const StateRecord* record, uint32_t size) {
    // A longer record is accepted and its tail ignored; only a short or empty one gives null.
    return record && record->GetData() && record->GetSize() >= size ? record->GetData() : nullptr;
}

// Moves the physics body itself to the matrix, taking rotation and position from it. A vehicle
// without dynamics or without a body is left where it is.
void PlaceBody(VehicleEntityBase* vehicle, const Mat44& matrix) {
    DynamicsModel* dynamics = nullptr;
    vehicle->GetDynamics(&dynamics);
    PhysBody* body = dynamics ? dynamics->GetPhysBody() : nullptr;
    if (!body) return;
    Quat orientation;
    orientation.FromMatrix(matrix);
    const Vec4 position = matrix.TranslationRow();
    PhysBody::SetPositionOrientation(body, &position, &orientation);
}

}  // namespace

int32_t MissionCharacterTemplate::CategoryOfRole(int32_t role) {
    // Role 5 lies between the two ranges and so falls through to 12. The ranges join without a
    // gap: role 4 gives 3 and role 6 gives 4.
    if (role >= 1 && role <= 4) return role - 1;
    if (role >= 6 && role <= 13) return role - 2;
    return 12;
}

MissionCharacterTemplate::MissionCharacterTemplate()
    : MissionEntityTemplate(
          Kinds({kEntity, kCharacterAgent, kDamage, kFelony, kDamageQuery, kBodyQuery, kPosition, kPositioned, kWeapons})) {}

MissionCharacterTemplate::~MissionCharacterTemplate() {
    // Load gave the store this object's address, so it has to leave both tables before it goes.
    // Both removals run without consulting flags, which is public and may have changed since Load.
    if (auto* store = ServiceTable::Get<MissionStateStore>(ServiceId::MissionStateStore)) {
        store->RemoveParticipant(this);
        store->RemoveRestorer(this);
    }
}

// Decides by kind and size first, and reads a record's contents only once its size is known to
// cover them. A kind not listed is refused, among them kRecentModelsKind, which SaveState stores
// under an object id of its own.
bool MissionCharacterTemplate::TakesRecord(uint32_t kind, const uint8_t* data, uint32_t size) const {
    switch (kind) {
        case kDamageKind:
        case kFelonyKind:
            return size == 4;
        case kMatrixKind:
            return size == sizeof(Mat44);
        case kWeaponsKind: {
            if (size != kWeaponsSize) return false;
            const auto saved = ReadAt<SavedWeapons>(data, 0);
            for (int32_t count : saved.ammo)
                if (count < 0) return false;
            // An active kind below 0 is refused, which is why SaveState stores 0 with the
            // no-commit flag when no weapon is active.
            return saved.activeKind >= 0 && saved.activeKind < MissionCharacterFace::kWeaponKinds && saved.noCommit <= 1;
        }
        case kOnFootKind:
            return size == 4 && ReadAt<uint32_t>(data, 0) <= 1;
        case kVehicleKind:
            // An 8-byte record carries no vehicle state, just the two halves of an actor id, so it
            // is worth taking only if that actor can be found now.
            if (size == kActorRecordSize) return FindActorById(ReadAt<uint32_t>(data, 0), ReadAt<uint32_t>(data, 4)) != nullptr;
            // The first test keeps the subtraction in the second from wrapping below zero.
            // Together they leave sizes from 84 to 336 bytes in steps of 4, so the float loop
            // below ends exactly at the end of the record.
            if (size <= kVehicleHeaderSize || size - kVehicleHeaderSize > kMaxSnapshotSize || size % 4 != 0) return false;
            // The head is the model id at 0, three words that must be zero at 4, 8 and 12, and the
            // placement matrix from 16 to 79.
            if (ReadAt<uint32_t>(data, 4) != 0 || ReadAt<uint32_t>(data, 8) != 0 || ReadAt<uint32_t>(data, 12) != 0)
                return false;
            // The snapshot is made of floats: every one finite.
            for (uint32_t at = kVehicleHeaderSize; at < size; at += 4) {
                if (std::isfinite(ReadAt<float>(data, at))) continue;
                platform::DebugPrintf("MissionCharacterTemplate: saved vehicle record: state snapshot float at offset %u "
                                      "is not a finite number\n", at);
                return false;
            }
            return true;
        default:
            return false;
    }
}

void MissionCharacterTemplate::ReadProperties(PropertySource* reader) {
    GetFiniteFloat(reader, "pHealth", &health);
    GetFiniteFloat(reader, "pVulnerability", &vulnerability);
    GetFiniteFloat(reader, "pFelony", &felony);
    reader->GetInt("pWeapon", &weapon);
    reader->GetInt("pPersonalityIndex", &personality);
    reader->GetInt("pRole", &role);
    reader->GetFlags("pFlags", &flags);
}

MissionEntityTemplate* MissionCharacterTemplate::Load(PropertySource* reader, uint32_t emobIndex, int64_t actorId) {
    // The defaults go in before the base Load, which is handed the property reader; setting them
    // afterwards would wipe out what was read.
    health = 1.0f;
    vulnerability = 1.0f;
    felony = 0.0f;
    weapon = -1;
    personality = -1;
    MissionEntityTemplate::Load(reader, emobIndex, actorId);
    actorId_ = actorId;
    if (auto* store = ServiceTable::Get<MissionStateStore>(ServiceId::MissionStateStore)) {
        // Any one of the save bits is enough to take part in saving, while restoring depends on
        // its own bit. An actor can therefore do one without the other.
        if (flags & kSaveBits) store->AddParticipant(this);
        if (flags & kRestore) store->AddRestorer(this);
    }
    // Both values follow from role, so they are worked out after the properties are in. Spawn
    // passes them on to the character's Init.
    playerWord = role == 1 ? MissionCharacter::kPlayerWord : MissionCharacter::kOtherWord;
    category = CategoryOfRole(role);
    return this;
}

MissionCharacter* MissionCharacterTemplate::Character() const {
    return entity_ ? MissionCharacter::FromAgent(entity_->GetInterface(kCharacterAgent)) : nullptr;
}

MissionStreamObject* MissionCharacterTemplate::Spawn(ObjectId, MissionRecordReader* record,
                                                     MissionStreamCursor& cursor) {
    MissionEntity* entity = Make(ObjectId::MissionCharacter);
    auto* character = entity ? MissionCharacter::FromAgent(entity->GetInterface(kCharacterAgent)) : nullptr;
    // A missing entity or agent makes read false without calling Init, and Keep then decides on
    // the entity with that result.
    const bool read = character && character->Init(record, cursor, playerWord, category, personality,
                                                    (flags & kRandomModel) ? 1 : 0);
    if (!Keep(entity, read)) return nullptr;
    // Activate finds its character through entity_, so it can run only after Keep has accepted the
    // entity.
    if (flags & kActivateAtSpawn) Activate();
    // Set here as well as in Activate, so that a character that is not activated at spawn has the
    // flag too.
    character->Agent()->SetFlagB((flags & kFlagB) ? 1 : 0);
    return entity_;
}

StoredObject* MissionCharacterTemplate::StoredSelf() {
    auto* store = ServiceTable::Get<MissionStateStore>(ServiceId::MissionStateStore);
    // The store keys objects by two 32-bit halves, low first: id 0x0000000100000002 is looked up
    // as 2 and 1. SaveState splits the id the same way, and the two must agree for a saved object
    // to be found again.
    const auto id = static_cast<uint64_t>(actorId_);
    return store ? store->FindObject(static_cast<uint32_t>(id), static_cast<uint32_t>(id >> 32)) : nullptr;
}

void MissionCharacterTemplate::RestoreVehicle(MissionCharacter* character, StoredObject* object) {
    // Both carry over from one record to the next: an on-foot record refers to the last vehicle
    // record before it. SaveState keeps to that order by writing the vehicles first.
    VehicleEntityBase* seat = nullptr;
    MissionVehicleBase* found = nullptr;
    for (uint32_t i = 0; i < object->GetRecordCount(); ++i) {
        const StateRecord* record = object->GetRecord(i);
        const uint8_t* data = record->GetData();
        const uint32_t size = record->GetSize();
        if (!data) continue;
        if (record->GetKind() == kVehicleKind && size == kActorRecordSize) {
            MissionEntityTemplate* actor = FindActorById(ReadAt<uint32_t>(data, 0), ReadAt<uint32_t>(data, 4));
            found = actor ? AsMissionVehicle(actor->Entity()) : nullptr;
            auto* control = QueryInterface<VehicleControlInterface>(actor);
            // An actor without the vehicle control interface clears seat, so a vehicle from an
            // earlier record is not used by mistake.
            seat = control ? control->GetVehicle() : nullptr;
        } else if (record->GetKind() == kVehicleKind && size > kVehicleHeaderSize) {
            // The record holds the vehicle's state snapshot, not a vehicle record: the vehicle is
            // made at the stored place, then given the snapshot when it is of the vehicle's size.
            const auto model = ReadAt<int32_t>(data, 0);
            const Mat44 placed = ReadAt<Mat44>(data, 16);
            // Only the translation of the stored matrix is used here, with heading 0; the stored
            // rotation arrives with PlaceBody below.
            VehicleEntityBase* vehicle = CreateMissionVehicleAt(model, placed.TranslationRow(), 0.0f, 0, 0);
            found = nullptr;
            seat = vehicle;
            // seat is already null at this point, so a following on-foot record of 0 seats the
            // character nowhere.
            if (!vehicle) continue;
            // A snapshot of another size is skipped, and the vehicle then keeps the state it was
            // created with.
            if (vehicle->GetSnapshotSize() == static_cast<int32_t>(size - kVehicleHeaderSize))
                vehicle->ReadSnapshot(data + kVehicleHeaderSize);
            vehicle->SetOwnerKind(0);
            vehicle->SetRecycleFlag(0);
            TrafficAddVehicle(vehicle);
            // Comes after the snapshot, so the stored matrix has the last word on where the body
            // stands.
            PlaceBody(vehicle, ReadAt<Mat44>(data, 16));
        } else if (record->GetKind() == kOnFootKind && size >= 4) {
            if (ReadAt<int32_t>(data, 0) == 1) {
                character->SetSeat(nullptr);
                character->SetOnFoot();
            } else if (seat && found != character->StartVehicle()) {
                character->SetSeat(seat);
            }
        }
    }
}

// Runs after Start and after the properties were applied, so a saved value replaces the one from
// the properties. A record that is too short changes nothing, and vehicle and on-foot records are
// passed over because RestoreVehicle has dealt with them.
void MissionCharacterTemplate::RestoreState(MissionCharacter* character, StoredObject* object) {
    for (uint32_t i = 0; i < object->GetRecordCount(); ++i) {
        const StateRecord* record = object->GetRecord(i);
        switch (record->GetKind()) {
            case kDamageKind:
                if (const uint8_t* data = DataOf(record, 4)) character->Damage()->SetDamage(ReadAt<float>(data, 0));
                break;
            case kMatrixKind:
                if (const uint8_t* data = DataOf(record, sizeof(Mat44)))
                    character->PlaceCharacter(ReadAt<Mat44>(data, 0));
                break;
            case kFelonyKind:
                if (const uint8_t* data = DataOf(record, 4))
                    character->Felony()->SetFelony(ReadAt<float>(data, 0), 0);
                break;
            case kWeaponsKind: {
                const uint8_t* data = DataOf(record, kWeaponsSize);
                if (!data) break;
                const auto saved = ReadAt<SavedWeapons>(data, 0);
                for (int32_t kind = 0; kind < MissionCharacterFace::kWeaponKinds; ++kind)
                    if (saved.ammo[kind] > 0) character->Weapons()->AddAmmo(kind, saved.ammo[kind]);
                MissionCharacterFace* real = character->RealCharacter();
                if (!real) break;
                // The selection can only be stepped forward, so it is advanced until it shows the
                // saved kind. The limit of 16 steps ends the loop when that kind can't be reached,
                // for instance because its weapon is missing.
                for (int32_t step = 0; step < kSelectionSteps && real->GetCurrentKind() != saved.activeKind; ++step)
                    real->SelectNextUsable();
                if (!saved.noCommit) real->CommitSelection();
                break;
            }
            default: break;
        }
    }
}

// The order carries meaning: the saved vehicle and seat are set before Start, then the properties
// are applied, then the saved state on top of them. It does nothing before an entity has been
// spawned.
void MissionCharacterTemplate::Activate() {
    MissionCharacter* character = Character();
    if (!character) return;
    StoredObject* stored = (flags & kRestore) ? StoredSelf() : nullptr;
    if (stored) RestoreVehicle(character, stored);
    character->Start();
    character->Agent()->SetReducedDamage(ReducesDamage() ? 1 : 0);
    character->Agent()->SetFlagB((flags & kFlagB) ? 1 : 0);
    // Damage is the complement of health: a health of 0.75 sets damage 0.25.
    character->Damage()->SetDamage(1.0f - health);
    character->Damage()->SetVulnerability(vulnerability);
    character->SetActorId(actorId_);
    if (EnablesPursuit()) {
        character->Felony()->EnablePursuit();
        if (felony != 0.0f) character->Felony()->SetFelony(felony, 0);
    }
    if (stored) RestoreState(character, stored);
    // The property counts weapons from 1 and the agent from 0, so 1-9 become kinds 0-8 and the
    // default -1 gives none. This comes after RestoreState, so the property's weapon is also set
    // on a restored character.
    if (weapon >= 1 && weapon <= 9) character->Agent()->SetWeapon(weapon - 1);
}

void MissionCharacterTemplate::Deactivate() {
    if (MissionCharacter* character = Character()) character->Stop();
}

void MissionCharacterTemplate::SaveState(MissionStateStore* store) {
    MissionCharacter* character = Character();
    if (!store || !character) return;
    const auto id = static_cast<uint64_t>(actorId_);
    StoredObject* object = store->CreateObject(static_cast<uint32_t>(id), static_cast<uint32_t>(id >> 32));
    if (!object) return;
    if (flags & kSaveDamage) store->AddRecordValue(object, kDamageKind, FloatBits(character->Damage()->GetDamage()));
    if (flags & kSaveFelony) store->AddRecordValue(object, kFelonyKind, FloatBits(character->Felony()->GetFelony(0)));
    if (flags & kSaveVehicle) {
        // The recent models go into a separate object under a fixed id, not the actor's, so every
        // actor that saves its vehicle writes to the same key. Without a vehicle manager the
        // record is still written, with a count of 0.
        if (StoredObject* models = store->CreateObject(kModelsIdLow, 0)) {
            SavedModels saved{};
            if (auto* manager = ServiceTable::Get<VehicleManager>(ServiceId::VehicleManager))
                saved.count = manager->RecentModels(saved.models, kRecentModels);
            store->AddSizedRecord(models, kRecentModelsKind, &saved, sizeof(saved));
            store->WriteObject(models);
        }
        const bool inVehicle = character->Agent()->IsInVehicle();
        ControlStateMachine* context = character->GetControlContext();
        // Null when the character is on foot or has no control context; the vehicle list is
        // written in either case.
        VehicleEntityBase* vehicle = inVehicle && context ? context->GetVehicle() : nullptr;
        store->WriteVehicles(object, mission_vehicles::FindInStore(vehicle));
        // Only the player gets an on-foot record. For other characters RestoreVehicle brings the
        // vehicles back but never reaches the code that changes the seat.
        if (character->IsPlayer()) {
            const int32_t onFoot = inVehicle ? 0 : 1;
            store->AddSizedRecord(object, kOnFootKind, &onFoot, sizeof(onFoot));
        }
    }
    if (flags & kSavePosition) {
        Mat44 matrix;
        character->Positioned()->GetMatrix(&matrix);
        store->AddRecord(object, kMatrixKind, &matrix);
    }
    if (MissionCharacterFace* real = character->RealCharacter(); real && (flags & kSaveWeapons)) {
        // Zeroed first, so the padding that goes into the save holds no stray bytes.
        SavedWeapons saved{};
        for (int32_t kind = 0; kind < MissionCharacterFace::kWeaponKinds; ++kind) saved.ammo[kind] = real->GetAmmo(kind);
        const int32_t active = real->GetActiveKind();
        saved.activeKind = active < 0 ? 0 : active;
        // The whole || is the condition of the ?:, so the flag is 1 when there is no active weapon
        // or its state value is 1. With active -1 the record holds kind 0 and flag 1, and
        // restoring selects kind 0 at most without committing to it.
        saved.noCommit = active < 0 || real->GetActiveStateValue() == 1 ? 1 : 0;
        store->AddSizedRecord(object, kWeaponsKind, &saved, sizeof(saved));
    }
    store->WriteObject(object);
}
