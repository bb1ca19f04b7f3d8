#pragma once
// MissionCharacterTemplate (ObjectFactory 91, actor type 2): the actor through which scripts own
// a mission character. It reads the character's properties, spawns the MissionCharacter of its
// entry, gives it health, vulnerability, pursuit, felony and weapon when activated, and takes
// part in the MissionStateStore: it saves damage, felony, position, weapons and vehicle and
// restores them on activation (pFlags bit 24). Stored records come from saves: a record too
// short for its kind is skipped.
#include <cstdint>

#include "session/MissionEntityTemplate.h"
#include "session/MissionStateStore.h"

class MissionCharacter;
class VehicleEntityBase;

class MissionCharacterTemplate : public MissionEntityTemplate, public StateParticipant, public StateRestorer {
public:
    // pFlags bits.
    static constexpr uint32_t kActivateAtSpawn = 1u << 0;
    static constexpr uint32_t kReducedDamage = 1u << 18;
    static constexpr uint32_t kPursuit = 1u << 19;
    static constexpr uint32_t kRandomModel = 1u << 20;
    static constexpr uint32_t kFlagB = 1u << 21;
    static constexpr uint32_t kRestore = 1u << 24;
    static constexpr uint32_t kSavePosition = 1u << 25;
    static constexpr uint32_t kSaveFelony = 1u << 26;
    static constexpr uint32_t kSaveDamage = 1u << 27;
    static constexpr uint32_t kSaveWeapons = 1u << 29;
    static constexpr uint32_t kSaveVehicle = 1u << 30;
    static constexpr uint32_t kSaveBits = kSavePosition | kSaveFelony | kSaveDamage | kSaveWeapons | kSaveVehicle;
    // Record kinds.
    static constexpr uint32_t kDamageKind = 2;
    static constexpr uint32_t kMatrixKind = 3;
    static constexpr uint32_t kFelonyKind = 4;
    static constexpr uint32_t kWeaponsKind = 5;
    static constexpr uint32_t kVehicleKind = 7;
    static constexpr uint32_t kOnFootKind = 8;
    static constexpr uint32_t kRecentModelsKind = 10;
    static constexpr uint32_t kWeaponsSize = 68;
    static constexpr uint32_t kActorRecordSize = 8;
    static constexpr uint32_t kVehicleHeaderSize = 80;
    static constexpr uint32_t kRecentModelsSize = 20;
    static constexpr uint32_t kMaxSnapshotSize = 256;
    static constexpr uint32_t kModelsIdLow = 129;
    static constexpr int32_t kSelectionSteps = 16;
    static constexpr int32_t kRecentModels = 4;

    // The object category of a "pRole": 1-4 give 0-3, 6-13 give 4-11, anything else 12.
    static int32_t CategoryOfRole(int32_t role);

    MissionCharacterTemplate();
    // Leaves the state store's tables.
    ~MissionCharacterTemplate() override;

    MissionEntityTemplate* Load(PropertySource* reader, uint32_t emobIndex, int64_t actorId) override;
    int64_t GetId() override { return actorId_; }
    MissionStreamObject* Spawn(ObjectId classId, MissionRecordReader* record, MissionStreamCursor& cursor) override;
    void Activate() override;
    // The character's Stop.
    void Deactivate() override;
    void SaveState(MissionStateStore* store) override;
    // StateRestorer (registered with bit 24): damage and felony (4 bytes), the matrix (64), the
    // weapons (68, no count below 0, an active kind 0-8, a no-commit byte 0 or 1), on foot (4 bytes, 0 or 1), and
    // vehicles (8 bytes naming an actor of the mission, or 80 bytes of head and a snapshot of
    // finite floats, at most 256 bytes).
    uint64_t RestoreId() const override { return static_cast<uint64_t>(actorId_); }
    bool TakesRecord(uint32_t kind, const uint8_t* data, uint32_t size) const override;
    // The vehicles the character used are one kind-7 record each.
    bool TakesRepeatedKind(uint32_t kind) const override { return kind == kVehicleKind; }

    MissionCharacter* Character() const;
    bool EnablesPursuit() const { return (flags & kPursuit) || category == 0; }
    bool ReducesDamage() const { return (flags & kReducedDamage) || category == 0; }

    float health = 1.0f;
    float vulnerability = 1.0f;
    float felony = 0.0f;
    int32_t weapon = -1;
    int32_t personality = -1;
    int32_t role = 0;
    uint32_t flags = 0;
    uint32_t playerWord = 0x0EFCDAB0u;
    int32_t category = 12;

protected:
    void ReadProperties(PropertySource* reader) override;

private:
    // The vehicle records (kinds 7 and 8), then the rest after the character started.
    void RestoreVehicle(MissionCharacter* character, StoredObject* object);
    void RestoreState(MissionCharacter* character, StoredObject* object);
    StoredObject* StoredSelf();

    int64_t actorId_ = 0;
};
