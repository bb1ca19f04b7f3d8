#pragma once
// Carries mission objects' state from one story mission to the next in one 4096-byte block of
// objects and typed records: participants write into it when a mission completes, the story
// sequencer keeps a copy, the next mission loads it back and looks objects up by 64-bit id.
// Blocks come from saves, so a loaded block is checked whole before any object is read.
// ServiceFactory MissionStateStore (slot 108), created and Reset(4096) by the level bootstrap.
// It is also the world data's MissionRecordSource.
#include <cstddef>
#include <cstdint>

#include "core/Matrix.h"
#include "core/RootObject.h"
#include "vehicles/VehicleManager.h"
#include "world/MissionRecordSource.h"

class MissionStateStore;
class VehicleEntityBase;

// Stored layout: block header, object header, record header (little-endian).
struct StateBlockHeader {
    uint32_t objectCount;
    uint32_t reserved[3];
};
struct StateObjectHeader {
    uint32_t idLow;
    uint32_t idHigh;
    uint32_t recordCount;
    uint32_t reserved;
};
struct StateRecordHeader {
    uint32_t kind;
    uint32_t size;
    uint32_t reserved[2];
};
static_assert(sizeof(StateBlockHeader) == 16 && sizeof(StateObjectHeader) == 16 && sizeof(StateRecordHeader) == 16);
static_assert(offsetof(StateObjectHeader, recordCount) == 8 && offsetof(StateRecordHeader, size) == 4);

// One typed record; its data lives in the store's record storage. ObjectFactory StateRecord.
class StateRecord : public RootObject {
public:
    static constexpr uint32_t kKindCount = 11;
    static constexpr uint32_t kVariableType = 6;

    ~StateRecord() override;
    virtual void Init();
    virtual uint32_t GetType() const { return type_; }
    virtual uint32_t GetKind() const { return kind_; }
    virtual uint32_t GetSize() const { return size_; }
    // Null when the store's storage could not hold the data.
    virtual uint8_t* GetData() const { return data_; }
    virtual void Allocate(MissionStateStore* store, uint32_t size);
    virtual void SetKind(MissionStateStore* store, uint32_t kind);
    virtual void CopyIn(const void* source);

    // The value type of a kind (0 outside 0-10) and the data size of a fixed-size type.
    static uint32_t TypeOfKind(uint32_t kind);
    static uint32_t SizeOfType(uint32_t type);

private:
    uint32_t kind_ = 0;
    uint32_t type_ = 0;
    uint32_t size_ = 0;
    uint8_t* data_ = nullptr;
};

// A stored object: its id and up to 30 owned records. ObjectFactory StoredObject.
class StoredObject : public RootObject {
public:
    static constexpr uint32_t kMaxRecords = 30;

    ~StoredObject() override;
    // Forgets the records without destroying them.
    virtual void ClearRecords() { count_ = 0; }
    virtual uint64_t GetId() const { return (static_cast<uint64_t>(idHigh_) << 32) | idLow_; }
    virtual void SetId(uint32_t low, uint32_t high) {
        idLow_ = low;
        idHigh_ = high;
    }
    // Takes ownership; false (and the record destroyed) when the object is full.
    virtual bool AddRecord(StateRecord* record);
    virtual StateRecord* GetRecord(uint32_t index) const { return index < count_ ? records_[index] : nullptr; }
    virtual uint32_t GetRecordCount() const { return count_; }

private:
    StateRecord* records_[kMaxRecords] = {};
    uint32_t count_ = 0;
    uint32_t idLow_ = 0;
    uint32_t idHigh_ = 0;
};

// A vehicle the store can write as a kind-7 record; the mission vehicle entities implement it.
class StoredVehicle {
public:
    virtual ~StoredVehicle() = default;
    virtual VehicleEntityBase* Entity() = 0;
    virtual uint32_t ModelId() = 0;
    virtual void GetMatrix(Mat44* out) = 0;
    virtual int32_t GetSnapshotSize() = 0;
    virtual void WriteSnapshot(void* out) = 0;
    // True when an AI driver holds the vehicle; then out gets the driver's 8 bytes.
    virtual bool HeldByAiDriver(uint8_t out[8]) = 0;
};

// A mission object that writes its state when the mission completes.
class StateParticipant {
public:
    virtual ~StateParticipant() = default;
    virtual void SaveState(MissionStateStore* store) = 0;
};

// An actor that restores itself from the loaded block (pFlags bit 24): its id and the records it
// takes. A block is applied only when every record belongs to one of these (or to the timer's or
// the recent models' object) and is one its actor takes.
class StateRestorer {
public:
    virtual ~StateRestorer() = default;
    virtual uint64_t RestoreId() const = 0;
    // True when a record of this kind with these bytes is one the actor restores.
    virtual bool TakesRecord(uint32_t kind, const uint8_t* data, uint32_t size) const = 0;
    // True for a kind the actor writes more than once in its object (a list); any other kind
    // stored twice in one object is refused, since only one of the two could be restored.
    virtual bool TakesRepeatedKind(uint32_t) const { return false; }
};

class MissionStateStore : public MissionRecordSource, public VehicleSlotOwner {
public:
    static constexpr uint32_t kBlockSize = 4096;
    static constexpr uint32_t kStorageSize = 8192;
    static constexpr uint32_t kTableSize = 256;
    static constexpr uint32_t kTimerIdLow = 128;
    static constexpr uint32_t kDroppedIdLow = 666;
    static constexpr uint32_t kVehicleKind = 7;
    static constexpr uint32_t kTimerKind = 6;
    static constexpr uint32_t kModelsIdLow = 129;
    static constexpr uint32_t kModelsKind = 10;
    static constexpr uint32_t kModelsSize = 20;

    ~MissionStateStore() override;

    virtual void UnregisterVehicleAt(uint32_t index);
    virtual void Reset(uint32_t size);
    virtual StateRecord* AddRecordValue(StoredObject* object, uint32_t kind, uint32_t value);
    // A record of the kind's fixed size copied from source.
    virtual StateRecord* AddRecord(StoredObject* object, uint32_t kind, const void* source);
    virtual StateRecord* AddSizedRecord(StoredObject* object, uint32_t kind, const void* source, uint32_t size);
    // A new parsed object with that id; null when the 256 places are taken.
    virtual StoredObject* CreateObject(uint32_t idLow, uint32_t idHigh);
    // Appends the object to the block: its index, or -1 when it has no records or does not fit.
    virtual int32_t WriteObject(StoredObject* object);
    virtual StoredObject* FindObject(uint32_t idLow, uint32_t idHigh);
    virtual uint32_t GetObjectCount() const;
    virtual uint32_t GetParticipantCount() const { return participantCount_; }
    virtual StateParticipant* GetParticipant(uint32_t index) const {
        return index < participantCount_ ? participants_[index] : nullptr;
    }
    // Its index, or -1 when the table is full.
    virtual int32_t AddParticipant(StateParticipant* participant);
    // An actor going away leaves both tables (later entries move up).
    void RemoveParticipant(StateParticipant* participant);
    // False when the table is full.
    bool AddRestorer(StateRestorer* restorer);
    void RemoveRestorer(StateRestorer* restorer);
    uint32_t RestorerCount() const { return restorerCount_; }
    // Before the mission's objects are made: the loaded block is kept only when every object
    // names one restoring actor of the running mission (or is the timer's, the recent models' or
    // a dropped one), no id twice, and every record is one its actor takes with its kind's size.
    // Otherwise the block is refused whole (emptied, one line said) and false answered.
    bool CheckRestore();
    virtual uint8_t* GetBlock() { return block_; }
    // A null source, one starting with 0xCD or one over 4096 bytes is no data: a zeroed block.
    virtual void LoadBlock(const void* source, uint32_t size);
    virtual void Clear();
    virtual uint32_t GetExtra() const { return extra_; }
    virtual void SetExtra(uint32_t word) { extra_ = word; }
    // Nothing when already registered; false when the table is full.
    virtual bool RegisterVehicle(StoredVehicle* vehicle);
    // 1 when the player vehicle was written in full, else -1.
    virtual int32_t WriteVehicles(StoredObject* object, StoredVehicle* playerVehicle);
    virtual void WriteTimer();
    virtual void RestoreTimer();
    virtual void SetTimerWord(uint32_t word) { timerWord_ = word; }
    // The complete node's hand-over: every participant's state and the timer into a fresh block.
    void FillForCompletion();

    // Record storage for a record's data: null when the 8192 bytes are used up.
    uint8_t* AllocateStorage(uint32_t size);
    uint32_t VehicleCount() const { return vehicleCount_; }
    StoredVehicle* VehicleAt(uint32_t index) const { return index < vehicleCount_ ? vehicles_[index] : nullptr; }
    uint32_t WritePosition() const { return writePosition_; }

    // MissionRecordSource: the first record of object (key, 0).
    const uint8_t* FindRecord(int32_t key, uint32_t* size) override;
    // VehicleSlotOwner: the vehicle manager removed a registered vehicle.
    void OnVehicleRemoved(int32_t value, int32_t again) override;

private:
    void DestroyParsed();
    // Null when the block may be restored into the running mission, else what is wrong.
    const char* RestoreFault();
    const char* BlockFault() const;
    void Parse();
    void AddVehicleRecord(StoredObject* object, StoredVehicle* vehicle);

    alignas(16) uint8_t block_[kBlockSize] = {};
    alignas(16) uint8_t storage_[kStorageSize] = {};
    uint32_t storageFill_ = 0;
    uint32_t timerWord_ = 0;
    uint32_t blockSize_ = kBlockSize;
    uint32_t writePosition_ = 16;
    uint32_t readPosition_ = 0;
    bool needsParse_ = false;
    StoredVehicle* vehicles_[kTableSize] = {};
    uint32_t vehicleCount_ = 0;
    StoredObject* parsed_[kTableSize] = {};
    uint32_t parsedCount_ = 0;
    StateParticipant* participants_[kTableSize] = {};
    uint32_t participantCount_ = 0;
    StateRestorer* restorers_[kTableSize] = {};
    uint32_t restorerCount_ = 0;
    uint32_t extra_ = 0;
};
