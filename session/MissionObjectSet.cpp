/*
 * Checks, then reads, a stream of typed objects and owns the objects and records made from it.
 * Load walks the whole stream with StreamFault and accepts it only if every object fits; templates
 * may then bind to entries, and CreateObjects walks the same bytes again to build the objects.
 * Both walks take their layout from one type table and count alignment from the stream's first
 * byte, so they must be changed together. The stream itself is never copied and has to outlive the
 * set's use of it and of the records.
 */
#include "session/MissionObjectSet.h"

#include <cstring>

#include "platform/Debug.h"

VELKOR_REGISTER_SERVICE(MissionObjectSet, CreateOnHeap<MissionObjectSet>);
VELKOR_REGISTER_SERVICE(MissionObjectList, CreateOnHeap<MissionObjectList>);
VELKOR_REGISTER_OBJECT(MissionRecordReader, CreateOnHeap<MissionRecordReader>);

namespace {

// words: the 32-bit words of the object's own data that its class reads after the record
// (from the next multiple of 4; none: nothing read, no rounding).
struct TypeRow {
    ObjectId classId;
    bool record;
    // Must match what the class's LoadFromStream consumes, or the check in StreamFault and the
    // real read drift apart.
    uint32_t words;
};
constexpr TypeRow kTypes[12] = {
    {ObjectId::MissionVehicle, true, 4},       {ObjectId::MissionCharacter, true, 5},
    {ObjectId::MissionZone, false, 4},         {ObjectId::ShapeZone, true, 0},
    {ObjectId::MissionRoute, true, 0},         {ObjectId::AdaptiveMarker, false, 6},
    {ObjectId::MissionCameraEntity, false, 13}, {ObjectId::WorldPartToggle, false, 6},
    {ObjectId::MissionMarker, false, 8},       {ObjectId::ClipPickup, false, 5},
    {ObjectId::AnimatedPropSwitch, false, 3},  {ObjectId::PlacedObject, false, 6},
};

// Types count from 1 and rows from 0: type 4 uses row 3, ShapeZone, with a record and no words of
// its own.
bool ValidType(uint32_t type) { return type >= 1 && type <= 12; }

}  // namespace

// ---- cursor ----

bool MissionStreamCursor::Align(uint32_t alignment) {
    // Also keeps a zero alignment, which a record header can contain, away from the modulo below.
    if (alignment <= 1) return true;
    const uintptr_t at = uintptr_t(position - start);
    // At offset 6 with alignment 4 this is (4 - 2) % 4 = 2. At offset 8 the inner term is 4, and
    // the outer modulo turns it into 0.
    const uintptr_t padding = (alignment - at % alignment) % alignment;
    if (padding > Left()) return false;
    position += padding;
    return true;
}

bool MissionStreamCursor::Read(void* out, uint32_t size) {
    if (size > Left()) return false;
    std::memcpy(out, position, size);
    position += size;
    return true;
}

bool MissionStreamCursor::Skip(uint32_t size) {
    if (size > Left()) return false;
    position += size;
    return true;
}

// ---- record reader ----

MissionRecordReader::~MissionRecordReader() = default;

bool MissionRecordReader::Read(MissionStreamCursor& cursor) {
    // Works on a copy, so a failure at any step leaves both the caller's cursor and the previous
    // record as they were.
    MissionStreamCursor at = cursor;
    uint32_t header = 0;
    if (!at.Align(2) || !at.Read(&header, 4)) return false;
    // A header of 0x04000010 means 16 bytes of data starting at the next multiple of 4. Bits 16-23
    // are ignored.
    const uint32_t size = header & 0xFFFFu;
    if (!at.Align(header >> 24)) return false;
    const uint8_t* data = at.position;
    if (!at.Skip(size)) return false;
    // Points into the stream; the reader owns no data.
    data_ = data;
    size_ = size;
    cursor = at;
    return true;
}

// ---- list ----

MissionObjectList::~MissionObjectList() {
    if (ServiceTable::Get(ServiceId::MissionObjectList) == this) ServiceTable::Clear(ServiceId::MissionObjectList);
}

bool MissionObjectList::Add(RootObject* object) {
    if (count_ >= kCapacity) {
        platform::DebugOutput("MissionObjectList: full\n");
        return false;
    }
    objects_[count_++] = object;
    return true;
}

// ---- set ----

ObjectId MissionObjectSet::ClassOfType(uint32_t type) {
    return ValidType(type) ? kTypes[type - 1].classId : ObjectId(0xFFFF);
}
bool MissionObjectSet::TypeHasRecord(uint32_t type) { return ValidType(type) && kTypes[type - 1].record; }
uint32_t MissionObjectSet::WordsOfType(uint32_t type) { return ValidType(type) ? kTypes[type - 1].words : 0; }

const char* MissionObjectSet::StreamFault(const uint8_t* data, uint32_t size) {
    if (!data || size < 4) return "object stream cut short";
    uint32_t count = 0;
    // Copied bytewise because the buffer need not be aligned for a 32-bit read.
    std::memcpy(&count, data, 4);
    // This bound keeps later indexing inside entries_.
    if (count > kCapacity) return "more objects than the set holds";
    // Walked as CreateObjects will read it, each class taking its own words.
    MissionStreamCursor cursor{data, data + size};
    // The results can be ignored: the cursor stands at offset 0, and four bytes are known to be
    // there.
    cursor.Align(4);
    cursor.Skip(4);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t type = 0;
        if (!cursor.Align(4) || !cursor.Read(&type, 4)) return "an object past the stream's end";
        if (!ValidType(type)) return "an object of an unknown type";
        MissionRecordReader record;
        if (TypeHasRecord(type) && !record.Read(cursor)) return "a record past the stream's end";
        const uint32_t words = WordsOfType(type);
        // A class without words skips the alignment too. The words are only stepped over here,
        // their values not checked.
        if (words != 0 && (!cursor.Align(4) || !cursor.Skip(4 * words))) return "an object past the stream's end";
    }
    return nullptr;
}

MissionObjectSet::~MissionObjectSet() {
    DestroyObjects();
    if (ServiceTable::Get(ServiceId::MissionObjectSet) == this) ServiceTable::Clear(ServiceId::MissionObjectSet);
}

bool MissionObjectSet::Load(const uint8_t* data, uint32_t size, const char* file) {
    // Has to run before count_ is reset, since it walks that many entries.
    DestroyObjects();
    // Stays zero if the stream is refused, so later binding and creation do nothing.
    count_ = 0;
    data_ = data;
    size_ = size;
    file_.Set(file);
    if (const char* fault = StreamFault(data, size)) {
        platform::DebugPrintf("MissionObjectSet: %s: stream refused (%s)\n", file_.text, fault);
        return false;
    }
    uint32_t count = 0;
    std::memcpy(&count, data, 4);
    // This drops old bindings as well, so templates must bind after Load.
    for (uint32_t i = 0; i < count; ++i) entries_[i] = Entry{};
    count_ = count;
    return true;
}

void MissionObjectSet::BindTemplate(MissionSpawnTemplate* bound, uint32_t index) {
    if (index < count_) entries_[index].bound = bound;
}

// Before a second run DestroyObjects must be called, or the entries' old objects and records would
// be overwritten without being deleted.
uint32_t MissionObjectSet::CreateObjects() {
    if (count_ == 0) return 0;
    auto* list = ServiceTable::Get<MissionObjectList>(ServiceId::MissionObjectList);
    MissionStreamCursor cursor{data_, data_ + size_};
    cursor.file = file_.text;
    cursor.Align(4);
    cursor.Skip(4);
    for (uint32_t i = 0; i < count_; ++i) {
        Entry& entry = entries_[i];
        cursor.object = i;
        uint32_t type = 0;
        if (!cursor.Align(4) || !cursor.Read(&type, 4) || !ValidType(type)) {
            platform::DebugPrintf("MissionObjectSet: %s: object %u has no valid type, creation stops\n", file_.text, i);
            // Objects 0 to i - 1 exist and stay in the set, so the index is also the number
            // created.
            return i;
        }
        if (TypeHasRecord(type)) {
            auto* record = static_cast<MissionRecordReader*>(ObjectFactory::Create(ObjectId::MissionRecordReader));
            if (!record || !record->Read(cursor)) {
                delete record;
                platform::DebugPrintf("MissionObjectSet: %s: object %u record overruns the stream\n", file_.text, i);
                return i;
            }
            // Stored before the object is made, so that DestroyObjects still frees the record if
            // the object fails.
            entry.record = record;
        }
        const ObjectId classId = ClassOfType(type);
        MissionStreamObject* object = nullptr;
        if (entry.bound) {
            // Spawn must leave the cursor just behind this object's data, because the next object
            // is read from there.
            object = entry.bound->Spawn(classId, entry.record, cursor);
        } else {
            object = static_cast<MissionStreamObject*>(ObjectFactory::Create(classId));
            if (object && !object->LoadFromStream(entry.record, cursor)) {
                delete object;
                object = nullptr;
            }
        }
        if (!object) {
            platform::DebugPrintf("MissionObjectSet: %s: object %u could not be made, creation stops\n", file_.text, i);
            return i;
        }
        entry.object = object;
        // The set remains the owner; an object that a full list turns away still exists in its
        // entry.
        if (list) list->Add(object);
    }
    return count_;
}

void MissionObjectSet::DestroyObjects() {
    for (uint32_t i = count_; i-- > 0;) {
        Entry& entry = entries_[i];
        // The object goes before its record, which it was handed when loading.
        delete entry.object;
        entry.object = nullptr;
        delete entry.record;
        entry.record = nullptr;
    }
}
