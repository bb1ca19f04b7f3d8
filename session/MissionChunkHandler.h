#pragma once
// The mission file's "EM__" chunk: hands its world sections to the LevelSectionForwarder,
// the object stream to the MissionObjectSet, the logic sections to the script services,
// keeps the prop model references ("EMPR") and loads the mission's text file; Unload
// releases all of it. A section whose mission chunks are damaged is refused whole: nothing of
// it is handed out and the level plays without a mission. Damaged includes any logic table of
// "LELD" (strings, wires, counters, sound banks, actor and node records, property blocks) cut
// short, counting past its bytes or overlapping another. It is the level load sequencer's provider and handler of "EM__"
// (ServiceFactory slot 87, through the mission implementation switch); the forwarder is
// slot 88.
#include <cstdint>

#include "core/ChunkFile.h"
#include "core/ChunkHandler.h"
#include "core/Factory.h"
#include "core/RootObject.h"

// One prop model reference: word 0's low 16 bits a model handle, words 1 and 2 the node's.
struct EmprRecord {
    uint32_t words[3];
};
static_assert(sizeof(EmprRecord) == 12);

// What the handler asks of a logic section's receiver (a script service, a layer above) before any
// section is handed out: null when the bytes are whole, else what is wrong. Registered by the
// receiver's ServiceFactory id (LevelFaces); a receiver without one accepts any bytes.
struct MissionSectionCheckFace {
    const char* (*fault)(const uint8_t* data, uint32_t size);
};

// The logic tables of a mission section as dispatching it would leave them (the last of each tag);
// a table that is absent has no data.
struct MissionLogicTables {
    struct Table {
        const uint8_t* data = nullptr;
        uint32_t size = 0;
    };
    Table strings, wires, counters, banks, actors, actorProperties, nodes, nodeProperties;
    // The section's mission object set ("EMOB") and its entries.
    bool objectSet = false;
    uint32_t objectCount = 0;
};

// What the handler asks of the script once every table is whole on its own: null when the tables
// agree with each other (blocks for records, tables that records name), else what is wrong.
// Registered under the NodeTable's ServiceFactory id; without one the tables are taken as they are.
struct MissionLogicCheckFace {
    const char* (*fault)(const MissionLogicTables& tables);
};

// The world sections a mission adds to the level: up to 5 handlers of the world-data
// services 71 ("JNR!"), 79 ("SCND") and 68 ("GEBI").
class LevelSectionForwarder : public RootObject {
public:
    static constexpr int kCapacity = 5;
    static constexpr int kStartArgument = -8739;

    ~LevelSectionForwarder() override;
    virtual void Forward(ChunkFile& file, int index);
    virtual void Start();
    virtual void Stop();
    int EntryCount() const { return count_; }

private:
    struct Entry {
        ChunkHandler* handler;
        ChunkHandlerProvider* provider;
        ServiceId service;
    };
    Entry entries_[kCapacity] = {};
    int count_ = 0;
};

class MissionChunkHandler : public RootObject, public ChunkHandlerProvider, public ChunkHandler {
public:
    static constexpr uint32_t kNoProp = 1023;

    ~MissionChunkHandler() override;

    virtual int32_t GetTextHandle() const { return textHandle_; }
    // {1023, 0, 0} without "EMPR" or for an index past its records.
    virtual EmprRecord GetEmprRecord(uint32_t index) const;
    bool EmprPresent() const { return emprPresent_; }
    uint32_t EmprCount() const { return emprCount_; }

    // ChunkHandlerProvider: the handler is the service itself.
    ChunkHandler* CreateHandler() override { return this; }
    void DestroyHandler(ChunkHandler*) override {}

    // ChunkHandler.
    void Load(ChunkFile& file, int index) override;
    void Unload() override;
    uint32_t Tag() const override { return MakeTag("EM__"); }

private:
    static constexpr int kContainerCapacity = 8;

    ChunkFile* OpenNested(const uint8_t* data, uint32_t size);
    void Dispatch(ChunkFile& container);
    void DispatchLogic(ChunkFile& container, int depth);
    void Deliver(ServiceId id, const uint8_t* data, uint32_t size);

    int32_t textHandle_ = -1;
    // The file the section came from, named in the lines of whatever it is handed to.
    ChunkSourceName source_;
    bool emprPresent_ = false;
    const uint8_t* emprRecords_ = nullptr;
    uint32_t emprCount_ = 0;
    // Nested containers stay open while their receivers point into them (version-2 chunks
    // are copies owned by the reader).
    ChunkFile containers_[kContainerCapacity];
    int containerCount_ = 0;
};

// The text handle of the mission text file (-1 without a handler).
int32_t GetMissionTextHandle();
