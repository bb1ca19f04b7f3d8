// Mission logic. The input is a mission's "EM__" container holding its "LELD" logic; the mission
// data handler hands the sections to the real script services, a real mission runtime creates the
// actors (stand-in templates without entities, reading "pFlags") and the flow, counter and timer nodes and lets
// them read their properties; node 0 is started, then every node is started and stopped, and 600
// game ticks run. The run ends, every read stays inside the input (ASan) and everything is freed.
// A section the handler refuses makes nothing (no table service, actor or node); one it accepts
// has no table left empty, so nothing is ever half-loaded.
#include <cstdlib>
#include <cstring>

#include "core/GameClock.h"
#include "platform/Debug.h"
#include "kit/ChunkImage.h"
#include "kit/FuzzKit.h"
#include "kit/MissionFuzzRun.h"
#include "script/MissionSections.h"
#include "script/ScriptNode.h"
#include "session/MissionChunkHandler.h"
#include "session/MissionRuntime.h"
#include "session/MissionStateStore.h"
#include "session/MissionTimer.h"
#include "session/MissionEntityTemplate.h"
#include "session/PropertySource.h"

namespace {

// A real actor template without an entity: the node classes ask it for interfaces, all absent.
class FuzzActor : public MissionEntityTemplate {
public:
    FuzzActor() : MissionEntityTemplate(0) {}
    MissionEntityTemplate* Load(PropertySource* reader, uint32_t, int64_t actorId) override {
        id = actorId;
        reader->GetFlags("pFlags", &flags);
        MissionEntityTemplate* other = nullptr;
        reader->GetActorOrNone("pAttachTo", &other);
        return this;
    }
    MissionStreamObject* Spawn(ObjectId, MissionRecordReader*, MissionStreamCursor&) override { return nullptr; }
    int64_t id = 0;
    uint32_t flags = 0;
};

NodeTable* Nodes() { return ServiceTable::Get<NodeTable>(ServiceId::NodeTable); }

constexpr ServiceId kLogicServices[] = {ServiceId::MissionStringTable, ServiceId::MissionWireTable,
                                        ServiceId::MissionCounterTable, ServiceId::MissionSoundBanks,
                                        ServiceId::ActorDataSection,   ServiceId::NodeDataSection,
                                        ServiceId::ActorPropertyReader, ServiceId::NodePropertyReader,
                                        ServiceId::MissionObjectSet};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (int id = 87; id <= 100; ++id) ObjectFactory::Register(&CreateOnHeap<FuzzActor>, ObjectId(id));
    SetMissionActorFace(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    if (size > (1u << 20)) return 0;
    ChunkImage image("EM__", 0, std::string(reinterpret_cast<const char*>(data), size));
    if (!image.Opened()) return 0;
    MissionFuzzRun run(image);
    NodeTable* nodes = Nodes();
    FUZZ_CHECK(nodes != nullptr && nodes->Count() <= nodes->Capacity());
    auto* actors = ServiceTable::Get<ActorTable>(ServiceId::ActorTable);
    if (actors) FUZZ_CHECK(actors->Count() <= ActorTable::kCapacity);
    const std::string& said = platform::headless::DebugLog();
    if (said.find("mission section refused") != std::string::npos) {
        for (ServiceId id : kLogicServices) FUZZ_CHECK(ServiceTable::Get(id) == nullptr);
        FUZZ_CHECK(nodes->Count() == 0);
        FUZZ_CHECK(!actors || actors->Count() == 0);
    } else {
        FUZZ_CHECK(said.find("left empty") == std::string::npos);
        CountAccepted();
    }
    if (ScriptNode* first = nodes->GetAt(0)) first->Start();
    for (uint32_t i = 0; i < nodes->Count(); ++i)
        if (ScriptNode* node = nodes->GetAt(i)) {
            node->Start();
            node->Stop();
            node->Start();
        }
    for (int tick = 0; tick < 600; ++tick) {
        run.Tick();
        if (auto* list = NodeSchedulingList()) FUZZ_CHECK(list->Count() <= list->Capacity());
    }
    run.EndRuntime();
    FUZZ_CHECK(ServiceTable::Get(ServiceId::NodeTable) == nullptr);
    run.Unload();
    FUZZ_CHECK(ServiceTable::Get(ServiceId::NodePropertyReader) == nullptr);
    return 0;
}
