/*
 * Carries an actor's vehicle settings from its properties to a mission vehicle, and the vehicle's
 * state to and from the MissionStateStore. Load registers the actor with the store by its flag
 * bits. Spawn then makes the vehicle, giving it a saved state record before the mission data and
 * the settings after both, and Activate starts it and applies the saved matrix. SaveState runs the
 * other way, writing both records under the same actor id that SavedObject later looks up. The
 * flag word ties these steps together, so it must be read before the others run.
 */
#include "session/MissionVehicleTemplate.h"

#include <cstring>

#include "session/MissionVehicle.h"
#include "session/PropertySource.h"

VELKOR_REGISTER_OBJECT(MissionVehicleTemplate, CreateOnHeap<MissionVehicleTemplate>);

namespace {

using namespace InterfaceKind;

MissionStateStore* MissionVehicleTemplateStore() { return ServiceTable::Get<MissionStateStore>(ServiceId::MissionStateStore); }

}  // namespace

MissionVehicleTemplate::MissionVehicleTemplate()
    : MissionEntityTemplate(
          Kinds({kEntity, kDamageQuery, kBodyQuery, kPosition, kPlacement, kVehicleChannels, kPositioned, kVehicleControl})) {}

MissionVehicleTemplate::~MissionVehicleTemplate() {
    // The store is looked up anew and may already be gone; both removals run whatever the flags
    // say.
    if (MissionStateStore* store = MissionVehicleTemplateStore()) {
        store->RemoveParticipant(this);
        store->RemoveRestorer(this);
    }
}

MissionEntityTemplate* MissionVehicleTemplate::Load(PropertySource* reader, uint32_t emobIndex, int64_t actorId) {
    // The base Load comes first because the flags tested below come from the properties.
    MissionEntityTemplate::Load(reader, emobIndex, actorId);
    actorId_ = actorId;
    if (MissionStateStore* store = MissionVehicleTemplateStore()) {
        if (flags & (kSavePosition | kSaveState)) store->AddParticipant(this);
        if (flags & kRestore) store->AddRestorer(this);
    }
    return this;
}

bool MissionVehicleTemplate::TakesRecord(uint32_t kind, const uint8_t* data, uint32_t size) const {
    // A matrix must match the size exactly here, while Activate also accepts a longer record and
    // copies just its start.
    if (kind == kMatrixKind) return size == sizeof(Mat44);
    return kind == kStateKind && VehicleRecordWhole(data, size);
}

void MissionVehicleTemplate::ReadProperties(PropertySource* reader) {
    // Defaults are set again before reading, so a property the source lacks does not keep a value
    // from an earlier read.
    flags = 1;
    softness = 1.0f;
    float explosion = 1.0f;
    fragility = 1.0f;
    tint = -1;
    reader->GetFlags("pFlags", &flags);
    GetFiniteFloat(reader, "pSoftness", &softness);
    GetFiniteFloat(reader, "pDemoOnlyExplosionSoftness", &explosion);
    GetFiniteFloat(reader, "pIFragility", &fragility);
    reader->GetInt("pTintValue", &tint);
    // Written so that a NaN takes the safe end too.
    if (!(softness >= 0.0f)) softness = 0.0f;
    // The property counts the other way round: 0.25 gives 0.75, and the default 1 gives 0. Out of
    // range values are clamped, so 1.5 gives -0.5 and then 0, and -1 gives 2 and then 1.
    explosionSoftness = 1.0f - explosion;
    if (!(explosionSoftness >= 0.0f)) explosionSoftness = 0.0f;
    if (explosionSoftness > 1.0f) explosionSoftness = 1.0f;
    if (flags & kTintNormalise) {
        reader->GetInt("pTintValue", &tint);
        // Every negative tint becomes -1, the value that is stored but not sent to the vehicle; -5
        // ends as -1.
        if (tint < 0) tint = -1;
    }
}

MissionVehicleBase* MissionVehicleTemplate::Vehicle() const { return AsMissionVehicle(entity_); }

StoredObject* MissionVehicleTemplate::SavedObject() const {
    if (!(flags & kRestore)) return nullptr;
    MissionStateStore* store = MissionVehicleTemplateStore();
    return store ? store->FindObject(IdLow(), IdHigh()) : nullptr;
}

MissionStreamObject* MissionVehicleTemplate::Spawn(ObjectId, MissionRecordReader* record, MissionStreamCursor& cursor) {
    MissionEntity* made = Make(ObjectId::MissionVehicle);
    MissionVehicleBase* vehicle = AsMissionVehicle(made);
    if (made != nullptr && vehicle == nullptr) {
        // Not a mission vehicle: the id's class answers no vehicle control.
        Keep(made, false);
        return nullptr;
    }
    if (vehicle != nullptr) {
        // This has to precede Load, which takes the record's data as configuration when none is
        // set; the saved state therefore wins. With several state records the last one stays. The
        // vehicle keeps a pointer into the store's record, so that storage must outlive its use.
        if (StoredObject* saved = SavedObject()) {
            for (uint32_t i = 0; i < saved->GetRecordCount(); ++i) {
                const StateRecord* r = saved->GetRecord(i);
                if (r && r->GetKind() == kStateKind && r->GetData()) vehicle->SetConfiguration(r->GetData(), r->GetSize());
            }
        }
    }
    // A null vehicle gives false here, and the settings below rely on Keep refusing it, since they
    // use the pointer untested.
    const bool loaded = vehicle != nullptr && vehicle->Load(record, cursor, (flags & kKeepState) ? 1u : 0u);
    if (!Keep(made, loaded)) return nullptr;
    vehicle->SetSoftness(softness);
    vehicle->SetExplosionSoftness(explosionSoftness);
    vehicle->SetFragility(fragility);
    vehicle->SetTint(tint);
    vehicle->SetFlag19((flags & kFlag19) ? 1 : 0);
    vehicle->SetFlag20((flags & kFlag20) ? 1 : 0);
    vehicle->SetStateWord((flags & kFlag20) ? 1 : 4);
    vehicle->SetActorId(IdLow(), IdHigh());
    // Activation comes last so that the vehicle starts with its settings and actor id in place.
    if (flags & kActivateAtSpawn) Activate();
    return entity_;
}

void MissionVehicleTemplate::Activate() {
    MissionVehicleBase* vehicle = Vehicle();
    if (vehicle == nullptr) return;
    vehicle->SetActorId(IdLow(), IdHigh());
    vehicle->Start();
    const uint8_t candidate = (flags & kCandidate) ? 1 : 0;
    vehicle->SetCandidate(candidate);
    if (StoredObject* saved = SavedObject()) {
        for (uint32_t i = 0; i < saved->GetRecordCount(); ++i) {
            const StateRecord* r = saved->GetRecord(i);
            // The size test guards the copy below, which reads a full Mat44; a record that fails
            // it is skipped and the loop goes on.
            if (!r || r->GetKind() != kMatrixKind || !r->GetData() || r->GetSize() < sizeof(Mat44)) continue;
            Mat44 matrix;
            // Copied out because the record's bytes need not be aligned for a Mat44.
            std::memcpy(&matrix, r->GetData(), sizeof matrix);
            vehicle->PlaceAt(matrix);
        }
    }
    vehicle->SetCandidate(candidate);
}

void MissionVehicleTemplate::Deactivate() {
    if (MissionVehicleBase* vehicle = Vehicle()) vehicle->Stop();
}

void MissionVehicleTemplate::SaveState(MissionStateStore* store) {
    if (store == nullptr) return;
    StoredObject* object = store->CreateObject(IdLow(), IdHigh());
    if (object == nullptr) return;
    MissionVehicleBase* vehicle = Vehicle();
    if ((flags & kSaveState) && vehicle != nullptr && vehicle->GetVehicle() != nullptr) {
        const int32_t size = vehicle->GetStateRecordSize();
        // A size of zero or above the buffer skips the state record, but the matrix below is still
        // saved.
        if (size > 0 && static_cast<uint32_t>(size) <= kScratchSize) {
            alignas(16) static uint8_t scratch[kScratchSize];
            // The buffer is static and shared by all templates, so clearing it keeps bytes of an
            // earlier vehicle out of this record.
            std::memset(scratch, 0, sizeof scratch);
            vehicle->WriteStateRecord(scratch);
            store->AddSizedRecord(object, kStateKind, scratch, static_cast<uint32_t>(size));
        }
    }
    // Needs no live vehicle: without one, GetMatrix answers from the placement the mission vehicle
    // keeps.
    if ((flags & kSavePosition) && vehicle != nullptr) {
        Mat44 matrix;
        vehicle->GetMatrix(&matrix);
        store->AddRecord(object, kMatrixKind, &matrix);
    }
    store->WriteObject(object);
}
