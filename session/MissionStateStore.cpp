/*
 * Saves and restores mission state through one fixed block of objects, each a header followed by
 * records padded to 16 bytes. Writers create an object, add records whose data lies in a shared
 * storage buffer, and append it with WriteObject. Readers go through FindObject, which parses the
 * block first if it was loaded or written since the last parse. CheckRestore compares a loaded
 * block with the registered restorers and empties it on the first mismatch, so it has to run after
 * they register and before they read. Vehicles and the mission timer have their own writing paths
 * on top of this.
 */
#include "session/MissionStateStore.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Factory.h"
#include "platform/Debug.h"
#include "session/MissionEntity.h"
#include "session/MissionTimer.h"

VELKOR_REGISTER_SERVICE(MissionStateStore, CreateOnHeap<MissionStateStore>);
VELKOR_REGISTER_OBJECT(StoredObject, CreateOnHeap<StoredObject>);
VELKOR_REGISTER_OBJECT(StateRecord, CreateOnHeap<StateRecord>);

// Matrix records and the vehicle header copy a Mat44 as 64 raw bytes.
static_assert(sizeof(Mat44) == 64);

namespace {

// Kind gives type, and type gives bytes: kind 3 is type 4, so 64 bytes, and kind 2 is type 1, so 4
// bytes. Type 6 has size 0 here because such a record brings its own size.
constexpr uint32_t kTypeOfKind[StateRecord::kKindCount] = {0, 6, 1, 4, 1, 6, 1, 6, 6, 6, 6};
constexpr uint32_t kSizeOfType[7] = {0, 4, 4, 12, 64, 8, 0};
// 16 bytes that begin with the model id, then the 64-byte matrix; the snapshot starts after them.
constexpr uint32_t kVehicleHeaderSize = 80;

// 16 stays 16, 17 becomes 32.
uint32_t RoundUp16(uint32_t value) { return (value + 15u) & ~15u; }

// The stored floats of a record that are read back as floats (damage, felony, timer, the
// matrices of kinds 3 and 7): null when every one is finite and a matrix places its object in the
// city (as a mission file's record must), else the refusal naming the field.
const char* StoredFloatFault(uint32_t kind, const uint8_t* data, uint32_t size) {
    uint32_t first = 0, count = 0;
    const char* field = "";
    if (kind == 2 || kind == 4 || kind == MissionStateStore::kTimerKind) {
        count = 1;
        field = kind == 2 ? "damage" : (kind == 4 ? "felony" : "timer");
    } else if (kind == 3) {
        count = 16;
        field = "transform";
    } else if (kind == MissionStateStore::kVehicleKind && size >= kVehicleHeaderSize) {
        // The matrix fills bytes 16 to 79. A shorter vehicle record, such as the 8-byte driver one
        // from WriteVehicles, has no matrix and passes with count 0.
        first = 16;
        count = 16;
        field = "vehicle transform";
    }
    // Keeps the reads below inside the record.
    if (first + 4 * count > size) return "a record too short for its stored values";
    // Read at once by the caller's line, before any other refusal is formed.
    static char said[160];
    for (uint32_t i = 0; i < count; ++i) {
        float value;
        std::memcpy(&value, data + first + 4 * i, 4);
        if (std::isfinite(value)) continue;
        std::snprintf(said, sizeof said, "record kind %u: %s word %u (offset %u) is not a finite number", kind, field,
                      i, first + 4 * i);
        return said;
    }
    // A count of 16 means a matrix here. Its position is words 12 to 14, 48 bytes in, which for a
    // vehicle record is offset 64.
    if (count == 16) {
        float position[3];
        std::memcpy(position, data + first + 48, sizeof position);
        if (const char* fault = StoredVectorFault("position", position, kWithinCity)) {
            std::snprintf(said, sizeof said, "record kind %u: %s %s", kind, field, fault);
            return said;
        }
    }
    return nullptr;
}

}  // namespace

// ---- StateRecord ----

StateRecord::~StateRecord() = default;

uint32_t StateRecord::TypeOfKind(uint32_t kind) { return kind < kKindCount ? kTypeOfKind[kind] : 0; }
uint32_t StateRecord::SizeOfType(uint32_t type) { return type < 7 ? kSizeOfType[type] : 0; }

void StateRecord::Init() {
    type_ = 0;
    size_ = 0;
}

// When the storage is full data_ is null but size_ keeps the wanted size; WriteObject then writes
// zeros of that length.
void StateRecord::Allocate(MissionStateStore* store, uint32_t size) {
    type_ = kVariableType;
    size_ = size;
    data_ = store->AllocateStorage(size);
}

// A fixed-size kind takes its storage here. A variable one keeps the size and data it has, so
// Allocate may run before this call, as in AddSizedRecord, or after it, as in Parse.
void StateRecord::SetKind(MissionStateStore* store, uint32_t kind) {
    kind_ = kind;
    type_ = TypeOfKind(kind);
    if (type_ == kVariableType) return;
    size_ = SizeOfType(type_);
    data_ = store->AllocateStorage(size_);
}

// A null source is allowed: AddVehicleRecord passes none and fills the data itself.
void StateRecord::CopyIn(const void* source) {
    if (data_ && source && size_) std::memcpy(data_, source, size_);
}

// ---- StoredObject ----

StoredObject::~StoredObject() {
    for (uint32_t i = 0; i < count_; ++i) delete records_[i];
}

// Takes ownership even on failure: a record that does not fit is deleted, so the caller must not
// touch it after false.
bool StoredObject::AddRecord(StateRecord* record) {
    if (count_ >= kMaxRecords) {
        platform::DebugOutput("StoredObject: record table full\n");
        delete record;
        return false;
    }
    records_[count_++] = record;
    return true;
}

// ---- MissionStateStore ----

MissionStateStore::~MissionStateStore() {
    DestroyParsed();
    if (ServiceTable::Get(ServiceId::MissionStateStore) == this) ServiceTable::Clear(ServiceId::MissionStateStore);
}

// Deletes objects made by CreateObject as well as parsed ones, so pointers to either end here.
void MissionStateStore::DestroyParsed() {
    for (uint32_t i = 0; i < parsedCount_; ++i) delete parsed_[i];
    parsedCount_ = 0;
}

// Leaves a hole instead of closing the gap, because the places of the other vehicles were given to
// the VehicleManager.
void MissionStateStore::UnregisterVehicleAt(uint32_t index) {
    if (index < vehicleCount_) vehicles_[index] = nullptr;
}

void MissionStateStore::Reset(uint32_t size) {
    blockSize_ = size <= kBlockSize ? size : kBlockSize;
    // The first 16 bytes are kept for the block header, which starts with the object count.
    writePosition_ = 16;
    readPosition_ = 0;
    storageFill_ = 0;
    timerWord_ = 0;
    extra_ = 0;
    std::memset(block_, 0, blockSize_);
    std::memset(storage_, 0, kStorageSize);
}

// Starts at the next multiple of 16 strictly above the fill: 0 gives 16, 20 gives 32, and 32 gives
// 48. BlockFault repeats this sum to predict whether Parse will fit, so the two must change
// together.
uint8_t* MissionStateStore::AllocateStorage(uint32_t size) {
    const uint32_t start = (storageFill_ / 16u + 1u) * 16u;
    if (start > kStorageSize || size > kStorageSize - start) {
        platform::DebugOutput("MissionStateStore: record storage full\n");
        return nullptr;
    }
    storageFill_ = start + size;
    return storage_ + start;
}

// For kinds of at most 4 bytes: CopyIn reads the kind's full size from the address of value.
StateRecord* MissionStateStore::AddRecordValue(StoredObject* object, uint32_t kind, uint32_t value) {
    return AddRecord(object, kind, &value);
}

// The source must hold as many bytes as the kind's type says. Returns null when the object is
// full, with the record already deleted.
StateRecord* MissionStateStore::AddRecord(StoredObject* object, uint32_t kind, const void* source) {
    auto* record = new StateRecord();
    record->Init();
    record->SetKind(this, kind);
    record->CopyIn(source);
    return object->AddRecord(record) ? record : nullptr;
}

StateRecord* MissionStateStore::AddSizedRecord(StoredObject* object, uint32_t kind, const void* source,
                                               uint32_t size) {
    auto* record = new StateRecord();
    record->Init();
    // Allocate marks the record as variable and SetKind then sets the type from the kind. The kind
    // must be a variable one, or SetKind would replace this size and storage with its own.
    record->Allocate(this, size);
    record->SetKind(this, kind);
    record->CopyIn(source);
    return object->AddRecord(record) ? record : nullptr;
}

// The store owns the object. It lasts until the next parse or Clear, and since WriteObject asks
// for a parse, a FindObject after it ends the pointer.
StoredObject* MissionStateStore::CreateObject(uint32_t idLow, uint32_t idHigh) {
    if (parsedCount_ >= kTableSize) {
        platform::DebugOutput("MissionStateStore: object table full\n");
        return nullptr;
    }
    auto* object = new StoredObject();
    object->SetId(idLow, idHigh);
    parsed_[parsedCount_++] = object;
    return object;
}

// Returns the object's index in the block, or -1 if nothing was written. An object with one 4-byte
// record written at 16 has its record header at 32 and its data at 48, and the next object starts
// at 64.
int32_t MissionStateStore::WriteObject(StoredObject* object) {
    if (!object || object->GetRecordCount() == 0) return -1;
    uint32_t needed = sizeof(StateObjectHeader);
    for (uint32_t i = 0; i < object->GetRecordCount(); ++i)
        needed += sizeof(StateRecordHeader) + RoundUp16(object->GetRecord(i)->GetSize());
    // Tested for the whole object before the first byte is written, so a refused one leaves the
    // block as it was.
    if (writePosition_ > kBlockSize || needed > kBlockSize - writePosition_) {
        platform::DebugOutput("MissionStateStore: object does not fit in the block\n");
        return -1;
    }
    // The parsed objects no longer match the block, so the next FindObject rebuilds them.
    needsParse_ = true;
    StateObjectHeader header{};
    const uint64_t id = object->GetId();
    header.idLow = static_cast<uint32_t>(id);
    header.idHigh = static_cast<uint32_t>(id >> 32);
    header.recordCount = object->GetRecordCount();
    std::memcpy(block_ + writePosition_, &header, 12);
    writePosition_ += 16;
    for (uint32_t i = 0; i < object->GetRecordCount(); ++i) {
        const StateRecord* record = object->GetRecord(i);
        const uint32_t words[2] = {record->GetKind(), record->GetSize()};
        std::memcpy(block_ + writePosition_, words, sizeof(words));
        writePosition_ += 16;
        // A record whose storage ran out still takes its full length, as zeros, so that the
        // records behind it are found.
        if (record->GetData())
            std::memcpy(block_ + writePosition_, record->GetData(), record->GetSize());
        else
            std::memset(block_ + writePosition_, 0, record->GetSize());
        writePosition_ = RoundUp16(writePosition_ + record->GetSize());
    }
    StateBlockHeader blockHeader;
    std::memcpy(&blockHeader, block_, sizeof(blockHeader));
    // Raised after the object's bytes are in place; the first object makes the count 1 and returns
    // index 0.
    ++blockHeader.objectCount;
    std::memcpy(block_, &blockHeader, 4);
    return static_cast<int32_t>(blockHeader.objectCount) - 1;
}

// Counts the objects in the block itself, including those with the dropped id, which Parse does
// not keep.
uint32_t MissionStateStore::GetObjectCount() const {
    uint32_t count;
    std::memcpy(&count, block_, 4);
    return count;
}

// Walks the block as Parse will, checking every count, kind and size against the block, the
// tables and the record storage, and every stored float, before anything is created. Null for
// a sound block, else what is wrong with it.
const char* MissionStateStore::BlockFault() const {
    const uint32_t count = GetObjectCount();
    if (count > kTableSize) return "more objects than the table holds";
    uint32_t position = 16;
    uint32_t fill = 0;
    for (uint32_t o = 0; o < count; ++o) {
        // Compared by subtraction after the first test, so that a large position cannot wrap
        // around.
        if (position > blockSize_ || blockSize_ - position < sizeof(StateObjectHeader)) return "an object past its end";
        StateObjectHeader header;
        std::memcpy(&header, block_ + position, sizeof(header));
        if (header.recordCount > StoredObject::kMaxRecords) return "an object with more than 30 records";
        position += 16;
        for (uint32_t r = 0; r < header.recordCount; ++r) {
            if (position > blockSize_ || blockSize_ - position < sizeof(StateRecordHeader)) return "a record past its end";
            StateRecordHeader record;
            std::memcpy(&record, block_ + position, sizeof(record));
            if (record.kind >= StateRecord::kKindCount) return "a record of an unknown kind";
            const uint32_t type = StateRecord::TypeOfKind(record.kind);
            // A fixed-size kind is measured by the table, as Parse does, whatever its size field
            // says; RestoreFault compares the two.
            const uint32_t size = type == StateRecord::kVariableType ? record.size : StateRecord::SizeOfType(type);
            position += 16;
            if (size > blockSize_ - position) return "a record past its end";
            // The same step as AllocateStorage: two 4-byte records lie at 16 and 32 and leave the
            // fill at 36.
            fill = (fill / 16u + 1u) * 16u;
            if (size > kStorageSize || fill > kStorageSize - size) return "more record data than the storage holds";
            fill += size;
            if (const char* fault = StoredFloatFault(record.kind, block_ + position, size)) return fault;
            // Rounding may step past a block whose size is not a multiple of 16; the test at the
            // head of the next object or record catches that.
            position = RoundUp16(position + size);
        }
    }
    return nullptr;
}

void MissionStateStore::Parse() {
    DestroyParsed();
    // Cleared before the check, so a refused block is reported once here and later lookups find
    // nothing instead of parsing again.
    needsParse_ = false;
    // The storage is reused from its start, so record data handed out earlier is overwritten.
    storageFill_ = 0;
    readPosition_ = 16;
    if (const char* fault = BlockFault()) {
        platform::DebugPrintf("MissionStateStore: state block refused (%s), no objects read\n", fault);
        return;
    }
    // BlockFault has walked the same path, so the loops below read without bounds tests and fit
    // both the object table and the storage.
    const uint32_t count = GetObjectCount();
    for (uint32_t o = 0; o < count; ++o) {
        StateObjectHeader header;
        std::memcpy(&header, block_ + readPosition_, sizeof(header));
        readPosition_ += 16;
        auto* object = new StoredObject();
        object->SetId(header.idLow, header.idHigh);
        for (uint32_t r = 0; r < header.recordCount; ++r) {
            StateRecordHeader recordHeader;
            std::memcpy(&recordHeader, block_ + readPosition_, sizeof(recordHeader));
            readPosition_ += 16;
            auto* record = new StateRecord();
            record->Init();
            // SetKind tells whether the type is variable; such a record then takes the size stored
            // in its header.
            record->SetKind(this, recordHeader.kind);
            if (record->GetType() == StateRecord::kVariableType) record->Allocate(this, recordHeader.size);
            record->CopyIn(block_ + readPosition_);
            readPosition_ = RoundUp16(readPosition_ + record->GetSize());
            object->AddRecord(record);
        }
        // A dropped object is still read to its end, since that is how the next one is found.
        if (header.idLow == kDroppedIdLow && header.idHigh == 0)
            delete object;
        else
            parsed_[parsedCount_++] = object;
    }
}

// Returns the first object with that id, or null. The pointer holds until the next parse.
StoredObject* MissionStateStore::FindObject(uint32_t idLow, uint32_t idHigh) {
    if (needsParse_) Parse();
    const uint64_t id = (static_cast<uint64_t>(idHigh) << 32) | idLow;
    for (uint32_t i = 0; i < parsedCount_; ++i)
        if (parsed_[i]->GetId() == id) return parsed_[i];
    return nullptr;
}

// The returned place is good until RemoveParticipant closes a gap below it.
int32_t MissionStateStore::AddParticipant(StateParticipant* participant) {
    if (participantCount_ >= kTableSize) {
        platform::DebugOutput("MissionStateStore: participant table full\n");
        return -1;
    }
    participants_[participantCount_] = participant;
    return static_cast<int32_t>(participantCount_++);
}

// Keeps the order of the rest, in which FillForCompletion calls them, and removes a participant
// added twice in one pass.
void MissionStateStore::RemoveParticipant(StateParticipant* participant) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < participantCount_; ++i)
        if (participants_[i] != participant) participants_[kept++] = participants_[i];
    participantCount_ = kept;
}

bool MissionStateStore::AddRestorer(StateRestorer* restorer) {
    if (restorerCount_ >= kTableSize) {
        platform::DebugOutput("MissionStateStore: restorer table full\n");
        return false;
    }
    restorers_[restorerCount_++] = restorer;
    return true;
}

void MissionStateStore::RemoveRestorer(StateRestorer* restorer) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < restorerCount_; ++i)
        if (restorers_[i] != restorer) restorers_[kept++] = restorers_[i];
    restorerCount_ = kept;
}

// Checks that the block is not merely well formed but can be restored in full by the registered
// restorers. Nothing is restored here; the result is null or the first reason for refusal.
const char* MissionStateStore::RestoreFault() {
    // The block's own checks first.
    if (needsParse_) Parse();
    // Once this passes, the counts and sizes hold, so the walk below needs no bounds tests and
    // seen cannot overflow.
    if (const char* fault = BlockFault()) return fault;
    const uint32_t count = GetObjectCount();
    uint32_t position = 16;
    uint64_t seen[kTableSize];
    uint32_t seenCount = 0;
    bool timerSeen = false;
    for (uint32_t o = 0; o < count; ++o) {
        StateObjectHeader header;
        std::memcpy(&header, block_ + position, sizeof(header));
        position += 16;
        const uint64_t id = (static_cast<uint64_t>(header.idHigh) << 32) | header.idLow;
        // These three ids need no restorer; any other id must have exactly one.
        const bool dropped = id == kDroppedIdLow, timer = id == kTimerIdLow, models = id == kModelsIdLow;
        const StateRestorer* owner = nullptr;
        if (!dropped && !timer && !models) {
            for (uint32_t i = 0; i < seenCount; ++i)
                if (seen[i] == id) return "an id stored twice";
            seen[seenCount++] = id;
            // Runs on after a match, because a second restorer for the same id is a fault as well.
            for (uint32_t i = 0; i < restorerCount_; ++i) {
                if (restorers_[i]->RestoreId() != id) continue;
                if (owner) return "an id two actors restore from";
                owner = restorers_[i];
            }
            if (!owner) return "an id no actor of the mission restores from";
        }
        if (timer) {
            if (timerSeen) return "two timer objects";
            timerSeen = true;
        }
        uint32_t kindsSeen = 0;
        for (uint32_t r = 0; r < header.recordCount; ++r) {
            StateRecordHeader record;
            std::memcpy(&record, block_ + position, sizeof(record));
            position += 16;
            const uint32_t type = StateRecord::TypeOfKind(record.kind);
            const uint32_t stored = type == StateRecord::kVariableType ? record.size : StateRecord::SizeOfType(type);
            // A fixed-size kind's size field must say its size too.
            if (record.size != stored) return "a record whose size is not its kind's";
            const uint8_t* data = block_ + position;
            position = RoundUp16(position + stored);
            // The position has already moved on, so a dropped object's records are stepped over
            // with just their size checked.
            if (dropped) continue;
            // One bit per kind, so kind 3 sets 8. A repeat is refused unless the owner accepts it,
            // as one object may hold a record for each of several vehicles.
            const uint32_t bit = record.kind < 32 ? 1u << record.kind : 0u;
            if ((kindsSeen & bit) != 0 && !(owner && owner->TakesRepeatedKind(record.kind)))
                return "two records of one kind in one object";
            kindsSeen |= bit;
            if (timer && (record.kind != kTimerKind || record.size != 4)) return "a timer record of another kind";
            if (models && (record.kind != kModelsKind || record.size != kModelsSize))
                return "a recent models record of another kind or size";
            if (owner && !owner->TakesRecord(record.kind, data, record.size))
                return "a record its actor does not restore";
        }
    }
    // Past the last object the block is empty: a count cut short would drop objects.
    for (uint32_t at = position; at < blockSize_; ++at)
        if (block_[at] != 0) return "bytes past its last object";
    return nullptr;
}

// On refusal the block is zeroed, so later lookups find nothing and no actor restores a part of
// the state. An empty block passes.
bool MissionStateStore::CheckRestore() {
    const char* fault = RestoreFault();
    if (fault == nullptr) return true;
    platform::DebugPrintf("MissionStateStore: saved state refused (%s), nothing restored\n", fault);
    std::memset(block_, 0, kBlockSize);
    DestroyParsed();
    storageFill_ = 0;
    needsParse_ = false;
    return false;
}

void MissionStateStore::LoadBlock(const void* source, uint32_t size) {
    const auto* bytes = static_cast<const uint8_t*>(source);
    if (size > kBlockSize) {
        platform::DebugOutput("MissionStateStore: state block too large, read as empty\n");
        bytes = nullptr;
        size = kBlockSize;
    }
    // Becomes the bound for BlockFault and for the search for bytes behind the last object.
    blockSize_ = size;
    // A null source, a zero size or a first byte of 0xCD gives an empty block.
    if (!bytes || size == 0 || bytes[0] == 0xCD)
        std::memset(block_, 0, kBlockSize);
    else if (bytes != block_) {
        // The source may overlap the block, hence memmove. The rest is zeroed so that nothing of
        // an earlier, longer block remains.
        std::memmove(block_, bytes, size);
        std::memset(block_ + size, 0, kBlockSize - size);
    }
    writePosition_ = 16;
    // Parsing waits for the first FindObject or CheckRestore.
    needsParse_ = true;
}

// Forgets vehicles, participants and restorers without deleting them, as the store does not own
// them; they must register again.
void MissionStateStore::Clear() {
    std::memset(block_, 0, kBlockSize);
    DestroyParsed();
    storageFill_ = 0;
    readPosition_ = 0;
    vehicleCount_ = 0;
    extra_ = 0;
    participantCount_ = 0;
    restorerCount_ = 0;
    needsParse_ = false;
    // The slots were given places in the vehicle table, which is now empty.
    if (auto* manager = ServiceTable::Get<VehicleManager>(ServiceId::VehicleManager)) manager->ResetSlots();
    writePosition_ = 16;
}

bool MissionStateStore::RegisterVehicle(StoredVehicle* vehicle) {
    if (!vehicle) return false;
    uint32_t place = vehicleCount_;
    // Looks through the whole table even after finding a hole, since the vehicle may stand behind
    // it. With A, a hole and C, a new vehicle takes place 1 and the count stays 3.
    for (uint32_t i = 0; i < vehicleCount_; ++i) {
        if (vehicles_[i] == vehicle) return true;
        if (!vehicles_[i] && place == vehicleCount_) place = i;
    }
    if (place == vehicleCount_) {
        if (vehicleCount_ >= kTableSize) {
            platform::DebugOutput("MissionStateStore: vehicle table full\n");
            return false;
        }
        ++vehicleCount_;
    }
    vehicles_[place] = vehicle;
    if (auto* manager = ServiceTable::Get<VehicleManager>(ServiceId::VehicleManager))
        manager->SetSlotOwner(vehicle->Entity(), this, static_cast<int32_t>(place));
    return true;
}

// The value is used as a place in the vehicle table; a negative one is ignored.
void MissionStateStore::OnVehicleRemoved(int32_t value, int32_t) {
    if (value >= 0) UnregisterVehicleAt(static_cast<uint32_t>(value));
}

// Builds the record in place: the model id at 0, the matrix at 16 and the snapshot at 80. A
// 100-byte snapshot makes a 180-byte record, and a negative snapshot size counts as none.
void MissionStateStore::AddVehicleRecord(StoredObject* object, StoredVehicle* vehicle) {
    const int32_t snapshot = vehicle->GetSnapshotSize();
    const uint32_t snapshotSize = snapshot > 0 ? static_cast<uint32_t>(snapshot) : 0u;
    StateRecord* record = AddSizedRecord(object, kVehicleKind, nullptr, snapshotSize + kVehicleHeaderSize);
    uint8_t* data = record ? record->GetData() : nullptr;
    if (!data) return;
    const uint32_t head[4] = {vehicle->ModelId(), 0, 0, 0};
    std::memcpy(data, head, sizeof(head));
    Mat44 matrix;
    vehicle->GetMatrix(&matrix);
    std::memcpy(data + 16, &matrix, sizeof(matrix));
    if (snapshotSize) vehicle->WriteSnapshot(data + kVehicleHeaderSize);
}

// The player's vehicle goes last: with A, the player's and B registered, the records are A, B,
// player's. Returns 1 when it was added as a full vehicle record and -1 otherwise.
int32_t MissionStateStore::WriteVehicles(StoredObject* object, StoredVehicle* playerVehicle) {
    uint8_t driver[8];
    bool playerRegistered = false;
    for (uint32_t i = 0; i < vehicleCount_; ++i) {
        StoredVehicle* vehicle = vehicles_[i];
        if (!vehicle) continue;
        if (vehicle == playerVehicle) {
            playerRegistered = true;
            continue;
        }
        // A vehicle held by an AI driver is left out here; for the player's vehicle the 8 driver
        // bytes are stored instead.
        if (!vehicle->HeldByAiDriver(driver)) AddVehicleRecord(object, vehicle);
    }
    int32_t result = -1;
    if (playerRegistered) {
        if (!playerVehicle->HeldByAiDriver(driver)) {
            AddVehicleRecord(object, playerVehicle);
            result = 1;
        } else {
            AddSizedRecord(object, kVehicleKind, driver, sizeof(driver));
        }
    }
    if (auto* manager = ServiceTable::Get<VehicleManager>(ServiceId::VehicleManager)) manager->ResetSlots();
    return result;
}

// The timer decides whether a record is written, but the value comes from timerWord_. RestoreTimer
// reads those 4 bytes back as a float.
void MissionStateStore::WriteTimer() {
    const auto* timer = ServiceTable::Get<MissionTimer>(ServiceId::MissionTimer);
    if (!timer || !timer->IsStored()) return;
    StoredObject* object = CreateObject(kTimerIdLow, 0);
    if (!object) return;
    AddRecordValue(object, kTimerKind, timerWord_);
    WriteObject(object);
}

void MissionStateStore::RestoreTimer() {
    auto* timer = ServiceTable::Get<MissionTimer>(ServiceId::MissionTimer);
    StoredObject* object = FindObject(kTimerIdLow, 0);
    const StateRecord* record = object ? object->GetRecord(0) : nullptr;
    if (!timer || !record || !record->GetData() || record->GetSize() < 4) return;
    float stored;
    std::memcpy(&stored, record->GetData(), 4);
    // The stored value is added to the current one: 30 on the timer and 12.5 stored give 42.5.
    timer->SetValue(timer->GetValue() + stored);
}

// Starts from an empty block, lets the participants save in the order they were added, and writes
// the timer last.
void MissionStateStore::FillForCompletion() {
    LoadBlock(nullptr, kBlockSize);
    for (uint32_t i = 0; i < participantCount_; ++i)
        if (participants_[i]) participants_[i]->SaveState(this);
    WriteTimer();
}

// Looks up the key as the low id word with a high word of 0 and returns the data of the object's
// first record. The pointer leads into the shared storage, so it must be used before the next
// parse; size is not written when null is returned.
const uint8_t* MissionStateStore::FindRecord(int32_t key, uint32_t* size) {
    StoredObject* object = FindObject(static_cast<uint32_t>(key), 0);
    const StateRecord* record = object ? object->GetRecord(0) : nullptr;
    if (!record || !record->GetData()) return nullptr;
    if (size) *size = record->GetSize();
    return record->GetData();
}
