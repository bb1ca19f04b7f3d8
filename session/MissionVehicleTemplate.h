#pragma once
// MissionVehicleTemplate (ObjectFactory 90, actor type 3): the actor through which scripts own a
// mission vehicle. It reads the vehicle's properties, spawns the MissionVehicle of its "EMOB"
// entry with them, and takes part in the MissionStateStore snapshot: the vehicle's state record
// (kind 1) and its matrix (kind 3) are saved when the mission completes and restored at the
// next spawn and activation. Saved blocks are untrusted: records reach the vehicle with their
// sizes and a matrix record shorter than 64 bytes places nothing.
#include <cstdint>

#include "core/Matrix.h"
#include "session/MissionEntityTemplate.h"
#include "session/MissionStateStore.h"

class MissionVehicleBase;

class MissionVehicleTemplate : public MissionEntityTemplate, public StateParticipant, public StateRestorer {
public:
    static constexpr uint32_t kActivateAtSpawn = 1u << 0;
    static constexpr uint32_t kCandidate = 1u << 16;
    static constexpr uint32_t kTintNormalise = 1u << 17;
    static constexpr uint32_t kFlag19 = 1u << 19;
    static constexpr uint32_t kFlag20 = 1u << 20;
    static constexpr uint32_t kKeepState = 1u << 21;
    static constexpr uint32_t kRestore = 1u << 24;
    static constexpr uint32_t kSavePosition = 1u << 25;
    static constexpr uint32_t kSaveState = 1u << 28;
    static constexpr uint32_t kStateKind = 1;
    static constexpr uint32_t kMatrixKind = 3;
    static constexpr uint32_t kScratchSize = 4096;

    MissionVehicleTemplate();
    // Leaves the state store's tables.
    ~MissionVehicleTemplate() override;
    // Binds, reads the properties, keeps the actor id and registers with the state store when
    // bit 25 or 28 asks for a record.
    MissionEntityTemplate* Load(PropertySource* reader, uint32_t emobIndex, int64_t actorId) override;
    int64_t GetId() override { return actorId_; }
    // A MissionVehicle with the saved kind-1 records (bit 24), the entry's data and the
    // template's settings; activated at once with bit 0.
    MissionStreamObject* Spawn(ObjectId classId, MissionRecordReader* record, MissionStreamCursor& cursor) override;
    // Starts the vehicle, offers it (bit 16) and places it by the saved kind-3 records (bit 24).
    void Activate() override;
    // The vehicle's Stop.
    void Deactivate() override;
    // Kind 1 (bit 28, live vehicle only) and kind 3 (bit 25) of the actor's object.
    void SaveState(MissionStateStore* store) override;
    // StateRestorer (registered with bit 24): a whole vehicle record (kind 1), a matrix (kind 3).
    uint64_t RestoreId() const override { return static_cast<uint64_t>(actorId_); }
    bool TakesRecord(uint32_t kind, const uint8_t* data, uint32_t size) const override;

    MissionVehicleBase* Vehicle() const;

    uint32_t flags = 1;
    float softness = 1.0f;
    float explosionSoftness = 0.0f;  // 1 - "pDemoOnlyExplosionSoftness", within 0..1
    float fragility = 1.0f;
    int32_t tint = -1;

protected:
    void ReadProperties(PropertySource* reader) override;

private:
    uint32_t IdLow() const { return static_cast<uint32_t>(static_cast<uint64_t>(actorId_)); }
    uint32_t IdHigh() const { return static_cast<uint32_t>(static_cast<uint64_t>(actorId_) >> 32); }
    // The actor's saved object when bit 24 asks for it, else null.
    StoredObject* SavedObject() const;

    int64_t actorId_ = 0;
};
