#include "session/MissionChunkHandler.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/ImplementationSwitch.h"
#include "core/TextManager.h"
#include "platform/Debug.h"
#include "session/MissionObjectSet.h"
#include "session/MissionScriptFaces.h"
#include "world/LevelSetup.h"
#include "world/ProviderFaces.h"

VELKOR_REGISTER_SWITCH_SERVICE(GetMissionSwitchSlot, ImplementationSwitch::kDefault, MissionChunkHandler,
                               CreateOnHeap<MissionChunkHandler>);
VELKOR_REGISTER_PROVIDER_FACE(MissionChunkHandler, MissionChunkHandler);
VELKOR_REGISTER_SERVICE(LevelSectionForwarder, CreateOnHeap<LevelSectionForwarder>);

namespace {

constexpr uint32_t kEmprRecordsOffset = 4;

// The world-data service of a forwarded section; ServiceId(0) for any other tag.
bool SectionService(uint32_t tag, ServiceId* out) {
    if (tag == MakeTag("JNR!")) *out = ServiceId::WorldChunkHandler71;
    else if (tag == MakeTag("SCND")) *out = ServiceId::WorldChunkHandler79;
    else if (tag == MakeTag("GEBI")) *out = ServiceId::WorldChunkHandler68;
    else return false;
    return true;
}

// Script services destroyed by Unload, in order.
constexpr ServiceId kUnloadOrder[] = {ServiceId::MissionCounterTable, ServiceId::NodePropertyReader,
                                      ServiceId::NodeDataSection,     ServiceId::MissionWireTable,
                                      ServiceId::ActorPropertyReader, ServiceId::ActorDataSection,
                                      ServiceId::MissionSoundBanks,   ServiceId::MissionStringTable,
                                      ServiceId::MissionObjectSet};

bool Overlap(const uint8_t* a, uint32_t aSize, const uint8_t* b, uint32_t bSize) {
    return a && b && aSize && bSize && a < b + bSize && b < a + aSize;
}

// True when chunk i of the container shares bytes with another of its chunks (a container kept
// in place can point two directory entries at one place).
bool OverlapsAnother(const ChunkFile& container, int i) {
    for (int j = 0; j < container.GetChunkCount(); ++j)
        if (j != i && Overlap(container.GetChunkData(i), container.GetChunkSize(i), container.GetChunkData(j),
                              container.GetChunkSize(j)))
            return true;
    return false;
}

bool OverlapsAny(const ChunkFile& container) {
    for (int i = 0; i < container.GetChunkCount(); ++i)
        if (OverlapsAnother(container, i)) return true;
    return false;
}

// True when a chunk of the container kept in place at base shares bytes with its directory: a
// count past the directory reads chunk bytes as entries.
bool OverlapsDirectory(const ChunkFile& container, const uint8_t* base) {
    const uint32_t directory = uint32_t(container.GetChunkCount()) * uint32_t(sizeof(ChunkDirEntry));
    for (int i = 0; i < container.GetChunkCount(); ++i)
        if (Overlap(container.GetChunkData(i), container.GetChunkSize(i), base + sizeof(ChunkHeader), directory))
            return true;
    return false;
}

// The logic service receiving a sub-chunk of "LELD" (depth 0), of its actor group "LEAC" (1) or of
// its node group "LENC" (2); false for a tag nothing receives there.
bool LogicReceiver(uint32_t tag, int depth, ServiceId* out) {
    if (depth == 0 && tag == MakeTag("LESB")) *out = ServiceId::MissionSoundBanks;
    else if (depth == 0 && tag == MakeTag("LESC")) *out = ServiceId::MissionStringTable;
    else if (depth == 0 && tag == MakeTag("LEWC")) *out = ServiceId::MissionWireTable;
    else if (depth == 0 && tag == MakeTag("LECO")) *out = ServiceId::MissionCounterTable;
    else if (depth == 1 && tag == MakeTag("LEAD")) *out = ServiceId::ActorDataSection;
    else if (depth == 2 && tag == MakeTag("LEND")) *out = ServiceId::NodeDataSection;
    else if (depth != 0 && tag == MakeTag("LEPR")) *out = depth == 1 ? ServiceId::ActorPropertyReader : ServiceId::NodePropertyReader;
    else return false;
    return true;
}

int LogicGroupDepth(uint32_t tag) { return tag == MakeTag("LEAC") ? 1 : tag == MakeTag("LENC") ? 2 : 0; }

// Fault text of a logic table, prefixed with its tag, in one buffer (one load at a time).
const char* TableFault(uint32_t tag, const char* fault) {
    static char text[96];
    char name[5] = {};
    std::memcpy(name, &tag, 4);
    std::snprintf(text, sizeof(text), "\"%s\": %s", name, fault);
    return text;
}

// True when a version-3 container kept in place at base holds 16 bytes or more after its
// directory and its last chunk: chunks a lowered count left out (alignment pads only before a chunk).
bool BytesPastLastChunk(const ChunkFile& container, const uint8_t* base, uint32_t size) {
    ChunkHeader header;
    std::memcpy(&header, base, sizeof header);
    if ((header.version & 0x7FFFFFFFu) != 3) return false;
    uint64_t end = sizeof(ChunkHeader) + uint64_t(container.GetChunkCount()) * sizeof(ChunkDirEntry);
    for (int i = 0; i < container.GetChunkCount(); ++i) {
        const uint8_t* chunk = container.GetChunkData(i);
        if (chunk) end = std::max<uint64_t>(end, uint64_t(chunk - base) + container.GetChunkSize(i));
    }
    return end < size && size - end >= 16;
}

// Where a table of the logic is noted for the check across tables.
MissionLogicTables::Table* TableOf(MissionLogicTables& tables, ServiceId receiver) {
    switch (receiver) {
        case ServiceId::MissionStringTable: return &tables.strings;
        case ServiceId::MissionWireTable: return &tables.wires;
        case ServiceId::MissionCounterTable: return &tables.counters;
        case ServiceId::MissionSoundBanks: return &tables.banks;
        case ServiceId::ActorDataSection: return &tables.actors;
        case ServiceId::ActorPropertyReader: return &tables.actorProperties;
        case ServiceId::NodeDataSection: return &tables.nodes;
        case ServiceId::NodePropertyReader: return &tables.nodeProperties;
        default: return nullptr;
    }
}

// Null when every table of the container (and of its actor and node groups) is whole and apart
// from the others, as its receiver judges it; else what is wrong. Notes each table in *tables and
// adds the nested containers that dispatching it opens to *containers; file names the containers
// in their own lines.
const char* LogicFault(const uint8_t* data, uint32_t size, int depth, int* containers, MissionLogicTables* tables,
                       const char* file) {
    ChunkFile logic;
    logic.SetName(file);
    if (!data || !logic.OpenFromMemory(data, size, true))
        return depth == 0 ? "\"LELD\" does not open" : "a logic group does not open";
    if (OverlapsAny(logic) || OverlapsDirectory(logic, data))
        return depth == 0 ? "overlapping chunks in \"LELD\"" : "overlapping chunks in a logic group";
    if (BytesPastLastChunk(logic, data, size))
        return depth == 0 ? "bytes past the last chunk of \"LELD\"" : "bytes past the last chunk of a logic group";
    ++*containers;
    for (int i = 0; i < logic.GetChunkCount(); ++i) {
        const uint32_t tag = logic.GetChunkId(i);
        ServiceId receiver;
        if (depth == 0 && LogicGroupDepth(tag) != 0) {
            if (const char* fault = LogicFault(logic.GetChunkData(i), logic.GetChunkSize(i), LogicGroupDepth(tag),
                                               containers, tables, file))
                return fault;
        } else if (LogicReceiver(tag, depth, &receiver)) {
            const MissionSectionCheckFace* check = LevelFaces<MissionSectionCheckFace>::Get(receiver);
            if (check && check->fault)
                if (const char* fault = check->fault(logic.GetChunkData(i), logic.GetChunkSize(i)))
                    return TableFault(tag, fault);
            if (MissionLogicTables::Table* table = TableOf(*tables, receiver)) {
                // A second table of a kind would take the first one's place when dispatched.
                if (table->data) return TableFault(tag, "a second table of this kind");
                *table = {logic.GetChunkData(i), logic.GetChunkSize(i)};
            }
        }
    }
    return nullptr;
}

// Null when every mission chunk of the section ("EMOB", "LELD" with every table in it, "EMPR")
// is whole and apart from the others, and the nested containers it opens fit; else what is wrong.
// Checked before anything of the section is handed out, so that a damaged section makes no part of
// a mission.
const char* SectionFault(const ChunkFile& container, const uint8_t* base, int containerCapacity) {
    if (OverlapsDirectory(container, base)) return "a chunk overlapping the directory";
    int containers = 1;
    MissionLogicTables tables;
    bool logic = false;
    for (int i = 0; i < container.GetChunkCount(); ++i) {
        const uint32_t tag = container.GetChunkId(i);
        const uint8_t* data = container.GetChunkData(i);
        const uint32_t size = container.GetChunkSize(i);
        const bool mission = tag == MakeTag("EMOB") || tag == MakeTag("LELD") || tag == MakeTag("EMPR");
        if (!mission) continue;
        if (OverlapsAnother(container, i)) return "a mission chunk overlapping another";
        // Dispatching a second one would replace the first. A second "EMPR" replaces the first by
        // design: its records are all a set piece reads.
        if ((tag == MakeTag("EMOB") && tables.objectSet) || (tag == MakeTag("LELD") && logic))
            return TableFault(tag, "a second chunk of this kind");
        if (tag == MakeTag("EMOB")) {
            if (const char* fault = MissionObjectSet::StreamFault(data, size)) return fault;
            tables.objectSet = true;
            std::memcpy(&tables.objectCount, data, 4);
        } else if (tag == MakeTag("EMPR")) {
            if (!data || size < kEmprRecordsOffset) return "\"EMPR\" cut short";
            if ((size - kEmprRecordsOffset) % sizeof(EmprRecord) != 0) return "\"EMPR\" ends inside a record";
        } else if (const char* fault = LogicFault(data, size, 0, &containers, &tables, container.Name())) {
            return fault;
        } else {
            logic = true;
        }
    }
    if (containers > containerCapacity) return "more logic containers than the handler keeps open";
    // Objects are made through the logic's actors: without it none stands for them.
    if (!logic && tables.objectSet && tables.objectCount > 0) return "mission objects, and no logic (\"LELD\")";
    if (logic) {
        const MissionLogicCheckFace* check = LevelFaces<MissionLogicCheckFace>::Get(ServiceId::NodeTable);
        if (check && check->fault)
            if (const char* fault = check->fault(tables)) return fault;
    }
    return nullptr;
}

}  // namespace

int32_t GetMissionTextHandle() {
    const auto* handler = ServiceTable::Get<MissionChunkHandler>(ServiceId::MissionChunkHandler);
    return handler ? handler->GetTextHandle() : -1;
}

// ---- forwarder ----

LevelSectionForwarder::~LevelSectionForwarder() {
    for (int i = 0; i < count_; ++i) {
        Entry& entry = entries_[i];
        entry.handler->Unload();
        // A provider already gone took its handlers with it.
        if (ProviderFaces::Of(entry.service) == entry.provider)
            entry.provider->DestroyHandler(entry.handler);
        else
            platform::DebugPrintf("LevelSectionForwarder: provider %d gone before its section\n", int(entry.service));
    }
    count_ = 0;
    if (ServiceTable::Get(ServiceId::LevelSectionForwarder) == this) ServiceTable::Clear(ServiceId::LevelSectionForwarder);
}

void LevelSectionForwarder::Forward(ChunkFile& file, int index) {
    ServiceId service;
    if (!SectionService(file.GetChunkId(index), &service)) return;
    ChunkHandlerProvider* provider = ProviderFaces::Of(service);
    if (!provider) return;
    if (count_ >= kCapacity) {
        platform::DebugPrintf("LevelSectionForwarder: %s: more than 5 sections, the rest skipped\n", file.Name());
        return;
    }
    ChunkHandler* handler = provider->CreateHandler();
    if (!handler) return;
    handler->Load(file, index);
    entries_[count_++] = {handler, provider, service};
}

void LevelSectionForwarder::Start() {
    for (int i = 0; i < count_; ++i) entries_[i].provider->Activate(entries_[i].handler, kStartArgument);
}

void LevelSectionForwarder::Stop() {
    for (int i = 0; i < count_; ++i) entries_[i].provider->Deactivate(entries_[i].handler);
}

// ---- handler ----

MissionChunkHandler::~MissionChunkHandler() {
    Unload();
    if (ServiceTable::Get(ServiceId::MissionChunkHandler) == this) ServiceTable::Clear(ServiceId::MissionChunkHandler);
}

EmprRecord MissionChunkHandler::GetEmprRecord(uint32_t index) const {
    EmprRecord record = {{kNoProp, 0, 0}};
    if (emprPresent_ && index < emprCount_) std::memcpy(&record, emprRecords_ + index * sizeof(EmprRecord), sizeof(record));
    return record;
}

ChunkFile* MissionChunkHandler::OpenNested(const uint8_t* data, uint32_t size) {
    if (containerCount_ >= kContainerCapacity) {
        platform::DebugPrintf("MissionChunkHandler: %s: too many nested containers\n", source_.text);
        return nullptr;
    }
    ChunkFile& file = containers_[containerCount_];
    // The forwarded world sections name their file from the container they are handed.
    file.SetName(source_.text);
    // The nested containers were checked with the section; the section's own is said by Load.
    if (!data || !file.OpenFromMemory(data, size, true)) {
        file.Reset();
        return nullptr;
    }
    ++containerCount_;
    return &file;
}

void MissionChunkHandler::Deliver(ServiceId id, const uint8_t* data, uint32_t size) {
    RootObject* service = ServiceTable::Get(id);
    if (!service) {
        service = ServiceFactory::Create(id);
        ServiceTable::Set(id, service);
    }
    const MissionSectionFace* face = LevelFaces<MissionSectionFace>::Get(id);
    if (service && face && face->setData) face->setData(service, data, size, source_.text);
}

void MissionChunkHandler::Load(ChunkFile& file, int index) {
    if (!ServiceTable::Get(ServiceId::LevelSectionForwarder))
        ServiceTable::Set(ServiceId::LevelSectionForwarder, ServiceFactory::Create(ServiceId::LevelSectionForwarder));
    // The file the section came from, for the lines below: the level's mission file.
    char missionFile[64] = "";
    if (LevelSetupQueries* level = LevelSetupQueries::Live()) level->MissionMpcPath(missionFile);
    if (missionFile[0] == '\0') std::snprintf(missionFile, sizeof missionFile, "the mission file");
    // Kept for the receivers' lines, written while the section is resident.
    source_.Set(missionFile);
    if (ChunkFile* container = OpenNested(file.GetChunkData(index), file.GetChunkSize(index))) {
        if (const char* fault = SectionFault(*container, file.GetChunkData(index), kContainerCapacity)) {
            platform::DebugPrintf("MissionChunkHandler: %s: mission section refused (%s), the level plays without a mission\n",
                                  missionFile, fault);
            container->Reset();
            containerCount_ = 0;
        } else {
            // An "LELD" whose tag was damaged is skipped like any unknown chunk: say so, as for a refusal.
            bool logic = false;
            for (int i = 0; i < container->GetChunkCount(); ++i) logic = logic || container->GetChunkId(i) == MakeTag("LELD");
            if (!logic)
                platform::DebugPrintf("MissionChunkHandler: %s: no logic (\"LELD\") in the mission section, the level plays "
                                      "without a mission\n", missionFile);
            Dispatch(*container);
        }
    } else {
        platform::DebugPrintf("MissionChunkHandler: %s: mission section refused (it does not open as a chunk container), "
                              "the level plays without a mission\n", missionFile);
    }

    char path[64];
    LevelSetupQueries* level = LevelSetupQueries::Live();
    const int32_t mission = level ? LevelSetup::BaseMission(level->MissionNumber()) : 0;
    std::snprintf(path, sizeof(path), "Lang:Missions\\Mission%.2d.txt", static_cast<int>(mission));
    auto* texts = ServiceTable::Get<TextManager>(ServiceId::TextManager);
    if (texts) textHandle_ = texts->Load(path);
}

void MissionChunkHandler::Dispatch(ChunkFile& container) {
    auto* forwarder = ServiceTable::Get<LevelSectionForwarder>(ServiceId::LevelSectionForwarder);
    for (int i = 0; i < container.GetChunkCount(); ++i) {
        const uint32_t tag = container.GetChunkId(i);
        const uint8_t* data = container.GetChunkData(i);
        const uint32_t size = container.GetChunkSize(i);
        ServiceId section;
        if (SectionService(tag, &section)) {
            if (forwarder) forwarder->Forward(container, i);
        } else if (tag == MakeTag("EMOB")) {
            auto* set = ServiceTable::Get<MissionObjectSet>(ServiceId::MissionObjectSet);
            if (!set) set = CreateService<MissionObjectSet>(ServiceId::MissionObjectSet);
            if (set) set->Load(data, size, source_.text);
        } else if (tag == MakeTag("LELD")) {
            if (ChunkFile* logic = OpenNested(data, size)) DispatchLogic(*logic, 0);
        } else if (tag == MakeTag("EMPR")) {
            emprPresent_ = true;
            emprRecords_ = data ? data + kEmprRecordsOffset : nullptr;
            emprCount_ = data && size >= kEmprRecordsOffset ? (size - kEmprRecordsOffset) / sizeof(EmprRecord) : 0;
        }
    }
}

// depth 0: "LELD"; 1: inside "LEAC" (actors); 2: inside "LENC" (nodes).
void MissionChunkHandler::DispatchLogic(ChunkFile& container, int depth) {
    for (int i = 0; i < container.GetChunkCount(); ++i) {
        const uint32_t tag = container.GetChunkId(i);
        const uint8_t* data = container.GetChunkData(i);
        const uint32_t size = container.GetChunkSize(i);
        ServiceId receiver;
        if (depth == 0 && LogicGroupDepth(tag) != 0) {
            if (ChunkFile* nested = OpenNested(data, size)) DispatchLogic(*nested, LogicGroupDepth(tag));
        } else if (LogicReceiver(tag, depth, &receiver)) {
            Deliver(receiver, data, size);
        }
    }
}

void MissionChunkHandler::Unload() {
    if (textHandle_ != -1) {
        if (auto* texts = ServiceTable::Get<TextManager>(ServiceId::TextManager)) texts->Release(textHandle_);
        textHandle_ = -1;
    }
    for (ServiceId id : kUnloadOrder) ServiceTable::Destroy(id);
    ServiceTable::Destroy(ServiceId::LevelSectionForwarder);
    for (int i = 0; i < containerCount_; ++i) containers_[i].Reset();
    containerCount_ = 0;
    emprPresent_ = false;
    emprRecords_ = nullptr;
    emprCount_ = 0;
}
