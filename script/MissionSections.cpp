/*
 * Validates a mission file's logic sections, reads them in place, and makes the run's nodes and
 * actors from their records. Each section class runs its own fault check once at load and then
 * keeps only a pointer and a count, so the file's bytes must outlive these services and keep their
 * layout. Creation comes before property loading: record i, table slot i and property block i
 * belong together, and empty slots are kept to preserve that match. Actors are reached through a
 * replaceable set of functions, which the table, the creation pass and the final check share. That
 * last check compares the sections with one another, and it relies on each having passed its own
 * check.
 */
#include "script/MissionSections.h"

#include "session/MissionEntityTemplate.h"

#include <cstdio>
#include <cstring>

#include "core/MemoryPools.h"
#include "platform/Debug.h"
#include "script/PropertyReader.h"
#include "session/MissionChunkHandler.h"
#include "session/MissionEntity.h"
#include "session/MissionObjectSet.h"
#include "world/LevelSetup.h"

VELKOR_REGISTER_SERVICE(MissionStringTable, CreateOnHeap<MissionStringTable>);
VELKOR_REGISTER_SERVICE(MissionWireTable, CreateOnHeap<MissionWireTable>);
VELKOR_REGISTER_SERVICE(MissionCounterTable, CreateOnHeap<MissionCounterTable>);
VELKOR_REGISTER_SERVICE(MissionSoundBanks, CreateOnHeap<MissionSoundBanks>);
VELKOR_REGISTER_SERVICE(NodeTable, CreateOnHeap<NodeTable>);
VELKOR_REGISTER_SERVICE(ActorTable, CreateOnHeap<ActorTable>);
VELKOR_REGISTER_SERVICE(NodeDataSection, CreateOnHeap<NodeDataSection>);
VELKOR_REGISTER_SERVICE(ActorDataSection, CreateOnHeap<ActorDataSection>);
VELKOR_REGISTER_OBJECT(ScheduledUpdateList1024, [] { return static_cast<RootObject*>(new ScheduledUpdateList(1024, true)); });

namespace {

constexpr int32_t kLargeTableMission = 178;

// Null when a count word and that many records of recordSize bytes fit in the section, else what
// is wrong.
const char* CountedFault(const uint8_t* data, uint32_t size, uint32_t recordSize) {
    // Tested first because the next line subtracts 4 from an unsigned size, which would wrap for
    // anything shorter.
    if (!data || size < 4) return "no count word";
    // The product is taken in 64 bits. In 32 bits a count of 0x40000001 with 4-byte records would
    // wrap to 4 and pass.
    if (uint64_t(LoadU32(data)) * recordSize > size - 4u) return "records past the section's bytes";
    return nullptr;
}

// The same, and no bytes after the records: a lowered count would leave records unread.
const char* ExactCountFault(const uint8_t* data, uint32_t size, uint32_t recordSize) {
    if (const char* fault = CountedFault(data, size, recordSize)) return fault;
    // For example, a count of 3 with 4-byte records needs 12 bytes; a 20-byte section has 16 after
    // the count word and is refused.
    if (uint64_t(LoadU32(data)) * recordSize != size - 4u) return "bytes past its counted records";
    return nullptr;
}

// The stored count of a section that passed its check; 0, with a debug line naming the file and
// the fault, for one that did not (silently for no section at all).
uint32_t CheckedCount(const uint8_t* data, uint32_t size, const char* fault, const char* what, const char* file) {
    if (fault) {
        if (data || size)
            platform::DebugPrintf("%s: %s: section of %u bytes: %s, left empty\n", what, SourceNameOr(file), size, fault);
        return 0;
    }
    // A whole section may also store 0, so a caller that must tell empty from damaged has to keep
    // the fault itself, as ActorDataSection::Init does.
    return LoadU32(data);
}

// Changes only A to Z, whatever the locale; bytes outside that range compare as they are.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// The game's actors are the session's templates; tests and fuzzing put their own in place.
const MissionActorFace kTemplateFace = {
    [](RootObject* object) { return static_cast<MissionEntityTemplate*>(object); },
    [](MissionEntityTemplate* actor) { return static_cast<RootObject*>(actor); },
    [](MissionEntityTemplate* actor, PropertySource* reader, uint32_t emobIndex, int64_t id) {
        actor->Load(reader, emobIndex, id);
    },
    [](MissionEntityTemplate* actor) { return actor->GetId(); },
    true,
};

// Stays non-null, because SetMissionActorFace, its one writer, replaces null with the templates'
// own face.
const MissionActorFace* g_actorFace = &kTemplateFace;

}  // namespace

bool NamesEqual(const char* a, const char* b) {
    // A null name equals nothing, not even another null, so a lookup by null finds no entry.
    if (!a || !b) return false;
    for (;; ++a, ++b) {
        // Strings of different length part here at the shorter one's terminator ("ab" against
        // "abc" compares 0 with 'c'), so neither pointer runs past its end.
        if (Lower(*a) != Lower(*b)) return false;
        if (*a == '\0') return true;
    }
}

// ---- strings ----

const char* MissionStringTable::Fault(const uint8_t* data, uint32_t size) {
    if (const char* fault = CountedFault(data, size, 4)) return fault;
    const uint32_t count = LoadU32(data);
    const BlockView view(data, size);
    // Cannot overflow: CountedFault has shown that count * 4 fits in the bytes after the count
    // word.
    const uint32_t stringsStart = 4 + count * 4;
    uint64_t stringsEnd = stringsStart;
    uint64_t firstString = size;
    for (uint32_t i = 0; i < count; ++i) {
        const Offset32<char> offset{int32_t(LoadU32(data + 4 + i * 4))};
        // Each string lies after the offsets, inside the section, and ends inside it.
        const char* text = offset.value >= int32_t(stringsStart) ? offset.ResolveAlways(view, data) : nullptr;
        const uint64_t at = uint64_t(uint32_t(offset.value));
        // The search is limited to the bytes left in the section, so a last string without a
        // terminator gives null instead of reading on.
        const void* end = text ? std::memchr(text, 0, size - at) : nullptr;
        if (!end) return "a string outside the section or unterminated";
        const uint64_t after = uint64_t(static_cast<const uint8_t*>(end) - data) + 1;
        // Offsets may come in any order or share a string, so the lowest start and the highest end
        // are tracked rather than assuming the first and last entries hold them. With two offsets,
        // 12 and 15, to "ab" and "cd", the strings run from 12 to 18; a 20-byte section then
        // leaves 2 bytes of padding and passes.
        if (after > stringsEnd) stringsEnd = after;
        if (at < firstString) firstString = at;
    }
    // The strings fill what follows the offsets (the section may end in up to 3 bytes of padding):
    // bytes before or after them are strings a lowered count left out.
    if (count > 0 && firstString != stringsStart) return "bytes between its offsets and its strings";
    // With a count of 0 the end is still 4, so such a section may hold at most 3 bytes after its
    // count word.
    if (size - stringsEnd > 3) return "bytes past its last string";
    return nullptr;
}

void MissionStringTable::Init(const uint8_t* data, uint32_t size, const char* file) {
    count_ = CheckedCount(data, size, Fault(data, size), "MissionStringTable", file);
    // The bytes are referenced, not copied. An empty or damaged section drops the pointer as well,
    // so a repeated Init leaves nothing of the earlier section behind.
    data_ = count_ ? data : nullptr;
    size_ = count_ ? size : 0;
}

const char* MissionStringTable::Get(uint32_t index) const {
    if (index >= count_) return nullptr;
    const Offset32<char> offset{int32_t(LoadU32(data_ + 4 + index * 4))};
    // Offsets count from the start of the section. Fault has already shown that this one lands on
    // a terminated string inside it, so only the index needs checking here.
    return offset.Trusted(data_);
}

// Compares in stored order, so among names differing only in case the lowest index wins. The cost
// grows with the table, as nothing is indexed.
int32_t MissionStringTable::Find(const char* name) const {
    for (uint32_t i = 0; i < count_; ++i)
        if (NamesEqual(Get(i), name)) return int32_t(i);
    return -1;
}

// ---- wires ----

const char* MissionWireTable::Fault(const uint8_t* data, uint32_t size) {
    // Each block holds at least its own 4-byte count word, so this first test also bounds the loop
    // below by the section's size.
    if (const char* fault = CountedFault(data, size, 4)) return fault;
    const uint32_t count = LoadU32(data);
    uint64_t at = 4;
    for (uint32_t i = 0; i < count; ++i) {
        if (at + 4 > size) return "a wire block outside the section";
        const uint32_t wires = LoadU32(data + at);
        at += 4;
        // The subtraction cannot wrap, since the test above left room for the count word just
        // passed. Dividing the work this way keeps a huge wire count from moving the position
        // outside the section.
        if (uint64_t(wires) * 4 > size - at) return "a wire block's wires outside the section";
        at += uint64_t(wires) * 4;
    }
    // For example, two blocks of 2 and 0 wires take 4 + 12 + 4 = 20 bytes, and the section must be
    // exactly that long.
    if (at != size) return "bytes past its last wire block";
    return nullptr;
}

void MissionWireTable::Init(const uint8_t* data, uint32_t size, const char* file) {
    count_ = CheckedCount(data, size, Fault(data, size), "MissionWireTable", file);
    data_ = count_ ? data : nullptr;
    size_ = count_ ? size : 0;
}

bool MissionWireTable::GetBlock(int32_t index, WireCollection* out) const {
    if (index < 0 || uint32_t(index) >= count_) return false;
    const uint8_t* block = data_ + 4;
    // Blocks vary in length, so the one wanted is reached by stepping over those before it: a
    // count word plus 4 bytes per wire. After a first block of 2 wires, block 1 starts at byte 4 +
    // 12 = 16. No bounds are tested, because Fault has walked the same path.
    for (int32_t i = 0; i < index; ++i) block += 4 + uint64_t(LoadU32(block)) * 4;
    // Points at the block's count word, not at its first wire. When the index is refused, the
    // caller's collection is left as it was.
    out->block = block;
    return true;
}

// ---- counters ----

void CounterRef::Add(int16_t delta) {
    // Added as unsigned words so that overflow wraps instead of being undefined: 32767 plus 1
    // becomes -32768.
    if (counter_) Set(int16_t(uint16_t(uint16_t(Get()) + uint16_t(delta))));
}

void CounterRef::Set(int16_t value) {
    // Writes only bytes 2-3 of the 4-byte record. References to the same counter share these
    // bytes, so each sees the change at once.
    if (counter_) StoreU16(counter_ + 2, uint16_t(value));
}

// Passing through int16_t restores the sign: a stored 0xFFFF reads as -1, not 65535.
int32_t CounterRef::Get() const { return counter_ ? int32_t(int16_t(LoadU16(counter_ + 2))) : 0; }

const char* MissionCounterTable::Fault(const uint8_t* data, uint32_t size) { return ExactCountFault(data, size, 4); }

void MissionCounterTable::Init(const uint8_t* data, uint32_t size, const char* file) {
    count_ = CheckedCount(data, size, Fault(data, size), "MissionCounterTable", file);
    // The const is cast away because counters are written in place, so the section must lie in
    // writable memory. A second Init over the same bytes finds the changed values, not the first
    // ones.
    data_ = count_ ? const_cast<uint8_t*>(data) : nullptr;
}

CounterRef MissionCounterTable::GetCounter(uint32_t index) const {
    return index < count_ ? CounterRef(data_ + 4 + index * 4) : CounterRef();
}

// ---- sound banks ----

MissionSoundBanks::~MissionSoundBanks() { ReleaseAll(); }

// Runs from the destructor and before each new list. The archive is looked up at the time of the
// call; if it or its face is absent, the ids are simply forgotten.
void MissionSoundBanks::ReleaseAll() {
    RootObject* archive;
    const SoundBankUseFace* face = LevelFaces<SoundBankUseFace>::Get(ServiceId::SoundBankArchive);
    archive = ServiceTable::Get(ServiceId::SoundBankArchive);
    for (uint32_t i = 0; i < count_; ++i)
        if (face && archive) face->release(archive, ids_[i]);
    count_ = 0;
}

const char* MissionSoundBanks::Fault(const uint8_t* data, uint32_t size) { return ExactCountFault(data, size, 4); }

void MissionSoundBanks::Load(const uint8_t* data, uint32_t size, const char* file) {
    // Must come before the loop below, which appends from count_ and relies on its having been
    // reset to 0.
    ReleaseAll();
    const char* name = SourceNameOr(file);
    // A damaged section gives 0 here, so the loop does not run and data, which may be null, is not
    // read.
    uint32_t count = CheckedCount(data, size, Fault(data, size), "MissionSoundBanks", name);
    if (count > kCapacity) {
        platform::DebugPrintf("MissionSoundBanks: %s: %u banks listed, the first %u used\n", name, count, kCapacity);
        count = kCapacity;
    }
    const SoundBankUseFace* face = LevelFaces<SoundBankUseFace>::Get(ServiceId::SoundBankArchive);
    RootObject* archive = ServiceTable::Get(ServiceId::SoundBankArchive);
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t id = int32_t(LoadU32(data + 4 + i * 4));
        // Only a use actually taken is given back later.
        if (!face || !archive || !face->addRef(archive, id)) {
            platform::DebugPrintf("MissionSoundBanks: %s: bank %d not taken\n", name, id);
            continue;
        }
        // Ids are packed as they are taken: if the second of three banks is refused, count_ is 2
        // and IdAt(1) is the third one listed. A bank listed twice and taken twice is also given
        // back twice.
        ids_[count_++] = id;
    }
}

// ---- node table ----

namespace {
// Read once, when the NodeTable is constructed, so LevelSetup must already hold the mission number
// by then. Without a LevelSetup the smaller size applies.
uint32_t NodeTableCapacity() {
    auto* level = ServiceTable::Get<LevelSetup>(ServiceId::LevelSetup);
    return level && level->MissionNumber() == kLargeTableMission ? 2048 : 1024;
}
}  // namespace

NodeTable::NodeTable() : list_(NodeTableCapacity(), true) {}

// ---- actor table ----

void SetMissionActorFace(const MissionActorFace* face) { g_actorFace = face ? face : &kTemplateFace; }
const MissionActorFace* GetMissionActorFace() { return g_actorFace; }

ActorTable::~ActorTable() {
    while (count_ > 0) {
        // The entry leaves the table before its actor is destroyed, so code run by that
        // destruction no longer finds it there. Actors go in reverse order of their slots.
        MissionEntityTemplate* actor = actors_[--count_];
        actors_[count_] = nullptr;
        if (actor && g_actorFace) DestroyPooled(g_actorFace->toObject(actor));
    }
    // The service slot is cleared only while it still names this table; a different table
    // registered since then stays in place.
    if (ServiceTable::Get(ServiceId::ActorTable) == this) ServiceTable::Clear(ServiceId::ActorTable);
}

uint32_t ActorTable::FindIndex(MissionEntityTemplate* actor) const {
    for (uint32_t i = 0; i < count_; ++i)
        if (actors_[i] == actor) return i;
    // The count serves as "not found", and RemoveAt ignores it, so the result can be passed
    // straight on. A search for null finds the first empty slot.
    return count_;
}

void ActorTable::RemoveAt(uint32_t index) {
    if (index >= count_) return;
    // Fills the gap with the last entry, so order is not kept: removing index 1 from A, B, C, D
    // leaves A, D, C. Slots then no longer match their records, so nothing may be removed before
    // LoadActorProperties has run. The removed actor is not destroyed.
    actors_[index] = actors_[count_ - 1];
    actors_[--count_] = nullptr;
}

bool ActorTable::Append(MissionEntityTemplate* actor) {
    if (count_ >= kCapacity) {
        platform::DebugPrintf("ActorTable: full at %u actors, actor refused\n", kCapacity);
        return false;
    }
    // Null is accepted on purpose: it holds the place of a record that made no actor.
    actors_[count_++] = actor;
    return true;
}

MissionEntityTemplate* ActorTable::FindById(uint32_t low, uint32_t high) const {
    if (!g_actorFace) return nullptr;
    for (uint32_t i = 0; i < count_; ++i) {
        // Records without an actor leave null slots, which must be skipped before the face asks
        // for an id.
        if (!actors_[i]) continue;
        const uint64_t id = uint64_t(g_actorFace->getId(actors_[i]));
        if (uint32_t(id) == low && uint32_t(id >> 32) == high) return actors_[i];
    }
    return nullptr;
}

// ---- type tables ----

bool NodeTypeToClass(uint32_t code, ObjectId* out) {
    // Code -> ObjectFactory id; 0 for none (codes 9, 127 and every unlisted code).
    static constexpr uint16_t kLow[31] = {0,  59, 53, 45, 60, 67, 56, 47, 63, 0,  46, 51, 52, 72, 57, 55,
                                          58, 66, 69, 64, 68, 54, 65, 61, 62, 48, 49, 50, 70, 71, 73};
    // Indexed by code minus 100, so code 103 gives id 236. Codes 105 and 108 share id 75.
    static constexpr uint16_t kHigh[46] = {231, 234, 235, 236, 237, 75,  81,  74,  75,  76,  77,  78,
                                           80,  224, 223, 84,  79,  238, 225, 226, 254, 239, 85,  227,
                                           232, 228, 230, 0,   242, 240, 247, 241, 248, 243, 244, 86,
                                           249, 250, 245, 251, 252, 233, 246, 253, 229, 255};
    // Codes between the two ranges (31 to 99) or from 146 up match neither branch and keep this 0,
    // which is refused below.
    uint16_t id = 0;
    if (code < 31) id = kLow[code];
    else if (code >= 100 && code < 146) id = kHigh[code - 100];
    // Ids 49 and 80 have no class.
    if (id == 0 || id == 49 || id == 80) return false;
    *out = ObjectId(id);
    // The output is written only on success; callers must test the result before using the id.
    return true;
}

bool ActorTypeToClass(uint32_t type, ObjectId* out) {
    // Types 0 and 1 have no class; type 2 gives id 91. The second table starts at type 100, which
    // gives 95.
    static constexpr uint16_t kLow[10] = {0, 0, 91, 90, 92, 93, 89, 94, 87, 96};
    static constexpr uint16_t kHigh[6] = {95, 97, 88, 98, 99, 100};
    uint16_t id = 0;
    if (type < 10) id = kLow[type];
    else if (type >= 100 && type < 106) id = kHigh[type - 100];
    if (id == 0) return false;
    *out = ObjectId(id);
    return true;
}

// ---- node data section ----

const char* NodeDataSection::Fault(const uint8_t* data, uint32_t size) { return ExactCountFault(data, size, kRecordSize); }

void NodeDataSection::Init(const uint8_t* data, uint32_t size, const char* file) {
    // Set before the check, because both the line below and the later creation pass name the file
    // from here.
    file_.Set(file);
    count_ = CheckedCount(data, size, Fault(data, size), "NodeDataSection", file_.text);
    data_ = count_ ? data : nullptr;
}

void NodeDataSection::CreateNodes() {
    auto* table = ServiceTable::Get<NodeTable>(ServiceId::NodeTable);
    if (!table) {
        platform::DebugPrintf("NodeDataSection: %s: no node table, no nodes made\n", file_.text);
        return;
    }
    uint32_t count = count_;
    // Cut to the table's capacity first, so that no node is made that the table would have to
    // refuse.
    if (count > table->Capacity()) {
        platform::DebugPrintf("NodeDataSection: %s: %u node records, the first %u made\n", file_.text, count, table->Capacity());
        count = table->Capacity();
    }
    // The pool is sized before the first node is made, with room for each record used, even one
    // whose code names no class. With no records it is not created.
    if (count > 0) MemoryPools::CreatePool(kScriptNodePool, count);
    for (uint32_t i = 0; i < count; ++i) {
        ObjectId id;
        // Only byte 0 of the 12-byte record is used as the code. A code without a class still
        // appends null, which keeps slot i equal to record i for LoadNodeProperties.
        RootObject* made = NodeTypeToClass(data_[4 + i * kRecordSize], &id) ? ObjectFactory::Create(id) : nullptr;
        // Every class behind the node codes is a ScriptNode.
        table->Append(static_cast<ScriptNode*>(made));
    }
}

// A separate pass after CreateNodes, so the whole set of nodes exists before the first one loads.
// It pairs slots with blocks by position, so the table must not be reordered in between.
void NodeDataSection::LoadNodeProperties() {
    auto* reader = ServiceTable::Get<PropertyReader>(ServiceId::NodePropertyReader);
    auto* table = ServiceTable::Get<NodeTable>(ServiceId::NodeTable);
    if (!reader || !table) return;
    reader->BeginBlocks();
    for (uint32_t i = 0; i < table->Count(); ++i) {
        if (ScriptNode* node = table->GetAt(i)) node->LoadProperties(*reader);
        // Advances for empty slots too: a record that made no node still has its block, and
        // skipping this step would give the following nodes the wrong properties.
        reader->NextBlock();
    }
}

// ---- actor data section ----

const char* ActorDataSection::Fault(const uint8_t* data, uint32_t size) { return ExactCountFault(data, size, kRecordSize); }

void ActorDataSection::Init(const uint8_t* data, uint32_t size, const char* file) {
    file_.Set(file);
    // Kept apart from the count, since a count of 0 alone would not tell a whole, empty section
    // from a damaged one.
    const char* fault = Fault(data, size);
    count_ = CheckedCount(data, size, fault, "ActorDataSection", file_.text);
    data_ = count_ ? data : nullptr;
    // Whole and empty: the mission runs, with no player.
    if (!fault && count_ == 0)
        platform::DebugPrintf("ActorDataSection: %s: no actor records, no player or other actor made\n", file_.text);
}

int64_t ActorDataSection::RecordId(uint32_t index) const {
    if (index >= count_) return 0;
    const uint8_t* record = data_ + 4 + index * kRecordSize;
    // Word B sign-extended and added with 64-bit wrap-around: the sum in signed arithmetic
    // overflows for word A 0x80000000 with a negative word B.
    const uint64_t high = uint64_t(LoadU32(record + 8)) << 32;
    // Sign extension makes a negative word B borrow from the high half. Word A 1 with word B
    // 0xFFFFFFFF gives 0x100000000 - 1, so the id's high word is 0, not 1.
    const uint64_t low = uint64_t(int64_t(int32_t(LoadU32(record + 12))));
    return int64_t(high + low);
}

uint32_t ActorDataSection::RecordObjectIndex(uint32_t index) const {
    // Record layout: type in byte 0, object index at byte 4, the two id words at bytes 8 and 12.
    // The 0 returned past the end looks the same as a record naming object 0, so callers should
    // keep the index below the count.
    return index < count_ ? LoadU32(data_ + 4 + index * kRecordSize + 4) : 0;
}

void ActorDataSection::CreateActors() {
    auto* table = ServiceTable::Get<ActorTable>(ServiceId::ActorTable);
    if (!table) {
        platform::DebugPrintf("ActorDataSection: %s: no actor table, no actors made\n", file_.text);
        return;
    }
    uint32_t count = count_;
    if (count > ActorTable::kCapacity) {
        platform::DebugPrintf("ActorDataSection: %s: %u actor records, the first %u made\n", file_.text, count,
                              ActorTable::kCapacity);
        count = ActorTable::kCapacity;
    }
    for (uint32_t i = 0; i < count; ++i) {
        ObjectId id;
        RootObject* made = ActorTypeToClass(data_[4 + i * kRecordSize], &id) ? ObjectFactory::Create(id) : nullptr;
        MissionEntityTemplate* actor = nullptr;
        // The default face only casts, so it gives a non-null actor for any object made; the drop
        // below applies to an installed face that returns null.
        if (made && g_actorFace) actor = g_actorFace->fromObject(made);
        if (made && !actor) {
            platform::DebugPrintf("ActorDataSection: %s: actor %u is no mission entity template, dropped\n", file_.text, i);
            // Nothing else holds the object at this point, so it is destroyed here; the null
            // appended afterwards keeps the slot for its record.
            DestroyPooled(made);
        }
        table->Append(actor);
    }
}

void ActorDataSection::LoadActorProperties() {
    auto* reader = ServiceTable::Get<PropertyReader>(ServiceId::ActorPropertyReader);
    auto* table = ServiceTable::Get<ActorTable>(ServiceId::ActorTable);
    if (!reader || !table) return;
    reader->BeginBlocks();
    for (uint32_t i = 0; i < table->Count(); ++i) {
        MissionEntityTemplate* actor = table->GetAt(i);
        // The slot number doubles as the record number for the object index and id, which holds
        // only while the table is still in creation order.
        if (actor && g_actorFace && g_actorFace->load)
            g_actorFace->load(actor, reader, RecordObjectIndex(i), RecordId(i));
        // Outside the test above, so that an empty slot also uses up its block.
        reader->NextBlock();
    }
}

// ---- the tables together ----

namespace {

// The wires of a whole "LEWC" section, all blocks together.
uint64_t WireCount(const MissionLogicTables::Table& table) {
    // Steps through the blocks without bounds tests, so the section must already have passed
    // MissionWireTable::Fault. A section that is not there counts as no wires.
    if (!table.data) return 0;
    uint64_t wires = 0;
    uint64_t at = 4;
    for (uint32_t i = 0; i < LoadU32(table.data); ++i) {
        const uint32_t count = LoadU32(table.data + at);
        wires += count;
        at += 4 + uint64_t(count) * 4;
    }
    return wires;
}

uint32_t RecordCount(const MissionLogicTables::Table& table) { return table.data ? LoadU32(table.data) : 0; }

}  // namespace

const char* LogicTablesFault(const MissionLogicTables& tables) {
    // Static so that the message outlives the call. Each formatted message overwrites the one
    // before, and calls from several threads would share this buffer.
    static char text[112];
    PropertyReader::Contents nodeBlocks, actorBlocks;
    // Called for the totals it fills in; its verdict is ignored because each section is expected
    // to have been checked before this.
    if (tables.nodeProperties.data) PropertyReader::Fault(tables.nodeProperties.data, tables.nodeProperties.size, &nodeBlocks);
    if (tables.actorProperties.data)
        PropertyReader::Fault(tables.actorProperties.data, tables.actorProperties.size, &actorBlocks);
    // One property block per record, records that make nothing included.
    const uint32_t nodes = RecordCount(tables.nodes), actors = RecordCount(tables.actors);
    // Blocks and records are matched by position alone, so with 9 blocks for 10 records the loader
    // could not tell which node lacks its own.
    if (nodeBlocks.blocks != nodes) {
        std::snprintf(text, sizeof text, "\"LENC\": %u property blocks for %u node records", nodeBlocks.blocks, nodes);
        return text;
    }
    if (actorBlocks.blocks != actors) {
        std::snprintf(text, sizeof text, "\"LEAC\": %u property blocks for %u actor records", actorBlocks.blocks, actors);
        return text;
    }
    if ((nodeBlocks.records || actorBlocks.records) && !tables.strings.data)
        return "property records name their properties, and no string table (\"LESC\")";
    // This and the neighbouring tests ask only whether the table's section is there; one with no
    // entries passes.
    if ((nodeBlocks.counters || actorBlocks.counters) && !tables.counters.data)
        return "counter records, and no counter table (\"LECO\")";
    if ((nodeBlocks.wires || actorBlocks.wires) && !tables.wires.data) return "wire records, and no wire table (\"LEWC\")";
    if ((nodeBlocks.actors || actorBlocks.actors) && !tables.actors.data)
        return "actor references, and no actor records (\"LEAD\")";
    // Blocks that are all empty add up to 0 and are accepted without nodes; a single wire is
    // enough to fail.
    if (nodes == 0 && WireCount(tables.wires) > 0) return "wires to nodes, and no node records (\"LEND\")";
    if (g_actorFace && g_actorFace->bindsObjects) {
        // Without the actor section (a damaged tag) no actor stands for the objects; with it, an
        // empty one makes each object by its class alone.
        if (!tables.actors.data && tables.objectCount > 0) {
            std::snprintf(text, sizeof text, "%u mission objects (\"EMOB\"), and no actor records (\"LEAD\")",
                          tables.objectCount);
            return text;
        }
        // The actor that names an object; an entry stands for one actor only (a second would take it).
        uint32_t namedBy[MissionObjectSet::kCapacity];
        // UINT32_MAX marks an object that no actor has named yet. It cannot be a real record
        // index, since 16-byte records in a section with a 32-bit size number far fewer.
        for (uint32_t i = 0; i < tables.objectCount && i < MissionObjectSet::kCapacity; ++i) namedBy[i] = UINT32_MAX;
        for (uint32_t i = 0; i < actors; ++i) {
            ObjectId made;
            const uint8_t* record = tables.actors.data + 4 + i * ActorDataSection::kRecordSize;
            const uint32_t object = LoadU32(record + 4);
            // The word that means no object names none on purpose.
            if (!ActorTypeToClass(record[0], &made) || object == kNoMissionObject) continue;
            if (object < tables.objectCount && object < MissionObjectSet::kCapacity) {
                // The first actor claims the entry and a second one is reported: if records 2 and
                // 5 both name object 7, the text names 2, 5 and 7. Objects that no actor names are
                // not reported.
                if (namedBy[object] == UINT32_MAX) {
                    namedBy[object] = i;
                    continue;
                }
                std::snprintf(text, sizeof text, "actors %u and %u both name mission object %u", namedBy[object], i, object);
            } else if (!tables.objectSet)
                std::snprintf(text, sizeof text, "actor %u names mission object %u, and no object set (\"EMOB\")", i, object);
            else
                std::snprintf(text, sizeof text, "actor %u names mission object %u, past the %u of \"EMOB\"", i, object,
                              tables.objectCount);
            return text;
        }
    }
    return nullptr;
}
