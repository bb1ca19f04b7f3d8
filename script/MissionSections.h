#pragma once
// The mission's logic sections, used in place inside the loaded mission file, and the tables of
// the objects made from them. Each receiver's Init checks its whole section once (counts x
// sizes, "LESC" offsets and terminators, "LEWC" blocks): a section that fails leaves its service
// empty with a debug line, and its getters answer as if nothing were there.
//   MissionStringTable (SF 40, "LESC"), MissionWireTable (42, "LEWC"), MissionCounterTable
//   (44, "LECO"), MissionSoundBanks (51, "LESB"), NodeDataSection (47, "LEND"), ActorDataSection
//   (48, "LEAD"); NodeTable (39) and ActorTable (50) hold one run's nodes and actors.
#include <cstdint>

#include "core/ChunkFile.h"
#include "core/Factory.h"
#include "core/Offset.h"
#include "world/LevelServiceFaces.h"
#include "script/ScriptNode.h"

class MissionEntityTemplate;
class PropertySource;
struct MissionLogicTables;

// The words of a stored section tag: "LEND" is the bytes L, E, N, D.
constexpr uint32_t SectionTag(const char (&tag)[5]) {
    return uint32_t(uint8_t(tag[0])) | uint32_t(uint8_t(tag[1])) << 8 | uint32_t(uint8_t(tag[2])) << 16 |
           uint32_t(uint8_t(tag[3])) << 24;
}

// ---- strings ----

class MissionStringTable : public RootObject {
public:
    virtual uint32_t Count() const { return count_; }
    // Null when the index is not below the count.
    virtual const char* Get(uint32_t index) const;
    // Null when the section is whole (the check Init makes), else what is wrong with it.
    static const char* Fault(const uint8_t* data, uint32_t size);
    virtual void Init(const uint8_t* data, uint32_t size, const char* file);
    // The first string equal to name, ASCII case ignored; -1 when none.
    virtual int32_t Find(const char* name) const;

private:
    const uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
    uint32_t count_ = 0;
};

// ASCII case-insensitive equality of two terminated strings.
bool NamesEqual(const char* a, const char* b);

// ---- wires ----

// A node's output wires: a block inside the loaded "LEWC" section, null for none.
struct WireCollection {
    const uint8_t* block = nullptr;
};

class MissionWireTable : public RootObject {
public:
    virtual uint32_t Count() const { return count_; }
    // Null when the section is whole (the check Init makes), else what is wrong with it.
    static const char* Fault(const uint8_t* data, uint32_t size);
    virtual void Init(const uint8_t* data, uint32_t size, const char* file);
    // False for an index below 0 or not below the block count.
    virtual bool GetBlock(int32_t index, WireCollection* out) const;

private:
    const uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
    uint32_t count_ = 0;
};

// ---- counters ----

// One counter of the "LECO" section (its value is bytes 2-3, signed 16-bit, changed in place);
// empty reads 0 and ignores changes.
class CounterRef {
public:
    CounterRef() = default;
    explicit CounterRef(uint8_t* counter) : counter_(counter) {}
    void Add(int16_t delta);
    void Set(int16_t value);
    int32_t Get() const;
    bool IsEmpty() const { return counter_ == nullptr; }

private:
    uint8_t* counter_ = nullptr;
};

class MissionCounterTable : public RootObject {
public:
    virtual uint32_t Count() const { return count_; }
    // The section stays the mission file's; its counters change in place.
    // Null when the section is whole (the check Init makes), else what is wrong with it.
    static const char* Fault(const uint8_t* data, uint32_t size);
    virtual void Init(const uint8_t* data, uint32_t size, const char* file);
    virtual CounterRef GetCounter(uint32_t index) const;

private:
    uint8_t* data_ = nullptr;
    uint32_t count_ = 0;
};

// ---- sound banks ----

// What the script asks of the sound bank archive (a layer above it), registered by the archive's
// ServiceFactory id: a use of a bank, and giving it back.
struct SoundBankUseFace {
    bool (*addRef)(RootObject* archive, int id);
    void (*release)(RootObject* archive, int id);
};

class MissionSoundBanks : public RootObject {
public:
    static constexpr uint32_t kCapacity = 8;
    // Gives back one use of every remembered bank.
    ~MissionSoundBanks() override;
    // Takes one use of each listed bank (the first 8); a new list gives back the old one's.
    // Null when the section is whole (the check Init makes), else what is wrong with it.
    static const char* Fault(const uint8_t* data, uint32_t size);
    virtual void Load(const uint8_t* data, uint32_t size, const char* file);
    uint32_t Count() const { return count_; }
    int32_t IdAt(uint32_t i) const { return i < count_ ? ids_[i] : -1; }

private:
    void ReleaseAll();
    int32_t ids_[kCapacity] = {};
    uint32_t count_ = 0;
};

// ---- tables ----

// The run's nodes in "LEND" order; an entry is null where a record's code names no class.
// 2048 entries for mission 178, 1024 otherwise. Destroying it destroys the nodes.
class NodeTable : public RootObject {
public:
    NodeTable();
    virtual uint32_t Count() const { return list_.Count(); }
    virtual void Remove(ScriptNode* node) { list_.Remove(node); }
    virtual void RemoveAt(uint32_t index) { list_.RemoveAt(index); }
    virtual bool Append(ScriptNode* node) { return list_.Append(node); }
    virtual ScriptNode* GetAt(uint32_t index) const { return list_.GetAt(index); }
    virtual void Tick() { list_.Tick(); }
    virtual void DrawAll(RenderView* view) { list_.DrawAll(view); }
    uint32_t Capacity() const { return list_.Capacity(); }

private:
    ScheduledUpdateList list_;
};

// How the script reaches the mission entity templates (the session's actor classes) it creates
// and holds: their object, their property loading and their id. The templates' own by default;
// installing null puts them back.
struct MissionActorFace {
    MissionEntityTemplate* (*fromObject)(RootObject* object);
    RootObject* (*toObject)(MissionEntityTemplate* actor);
    void (*load)(MissionEntityTemplate* actor, PropertySource* reader, uint32_t emobIndex, int64_t id);
    int64_t (*getId)(MissionEntityTemplate* actor);
    // The actors stand each for one entry of the mission object set ("EMOB"): a record naming no
    // entry there makes an actor that stands for nothing.
    bool bindsObjects = false;
};
void SetMissionActorFace(const MissionActorFace* face);
const MissionActorFace* GetMissionActorFace();

// The run's actors in "LEAD" order (1024). Destroying it destroys the actors.
class ActorTable : public RootObject {
public:
    static constexpr uint32_t kCapacity = 1024;
    ~ActorTable() override;
    virtual uint32_t Count() const { return count_; }
    // Index of the first entry holding it, else the count.
    virtual uint32_t FindIndex(MissionEntityTemplate* actor) const;
    virtual void RemoveAt(uint32_t index);
    // False (debug line) when full.
    virtual bool Append(MissionEntityTemplate* actor);
    virtual MissionEntityTemplate* GetAt(uint32_t index) const { return index < count_ ? actors_[index] : nullptr; }
    // The first actor whose 64-bit id has these words; empty entries skipped.
    virtual MissionEntityTemplate* FindById(uint32_t low, uint32_t high) const;

private:
    MissionEntityTemplate* actors_[kCapacity] = {};
    uint32_t count_ = 0;
};

// ---- data sections ----

// The ObjectFactory id of a node code's class, or false for none.
bool NodeTypeToClass(uint32_t code, ObjectId* out);
// The ObjectFactory id of an actor type's class, or false for none.
bool ActorTypeToClass(uint32_t type, ObjectId* out);

class NodeDataSection : public RootObject {
public:
    static constexpr uint32_t kRecordSize = 12;
    // Sizes pool 14 for the records, then makes each record's node into the NodeTable.
    virtual void CreateNodes();
    // Each node reads its block of the node property reader (SF 43).
    virtual void LoadNodeProperties();
    // Null when the section is whole (the check Init makes), else what is wrong with it.
    static const char* Fault(const uint8_t* data, uint32_t size);
    virtual void Init(const uint8_t* data, uint32_t size, const char* file);
    uint32_t RecordCount() const { return count_; }

private:
    const uint8_t* data_ = nullptr;
    uint32_t count_ = 0;
    // The mission file, for the lines written when the records are made.
    ChunkSourceName file_;
};

class ActorDataSection : public RootObject {
public:
    static constexpr uint32_t kRecordSize = 16;
    virtual void CreateActors();
    // Each actor loads from its block of the actor property reader (SF 49), with its record's
    // mission object index and id.
    virtual void LoadActorProperties();
    // Null when the section is whole (the check Init makes), else what is wrong with it.
    static const char* Fault(const uint8_t* data, uint32_t size);
    virtual void Init(const uint8_t* data, uint32_t size, const char* file);
    uint32_t RecordCount() const { return count_; }
    // Word A x 2^32 plus word B taken as signed.
    int64_t RecordId(uint32_t index) const;
    uint32_t RecordObjectIndex(uint32_t index) const;

private:
    const uint8_t* data_ = nullptr;
    uint32_t count_ = 0;
    // The mission file, for the lines written when the records are made.
    ChunkSourceName file_;
};

// Null when the logic's tables, each whole on its own, agree with each other: one property block
// per node and per actor record, and every table a record names (strings for the records' names,
// counters, wires, actors; nodes for wires) present; with actors that bind objects, every actor
// record names an entry of the object set and a set with entries has an actor section (one of no
// records makes each object by its class). A name outside the string table is not a fault: it
// never matches. Else what is wrong (text kept until the next call).
const char* LogicTablesFault(const MissionLogicTables& tables);
