// Mission script nodes. The input is a mission's "EM__" container holding its "LELD" logic; the
// real script services load it, a real mission runtime creates stage actors (every interface kind
// answered) and every node class, each node reads its properties; node 0 is started, then each
// node is started, 240 game ticks run, each is stopped, and the run is destroyed. The node port
// answers as the logging stage port does. Every read stays inside the input (ASan), the
// scheduling list stays in bounds, the run ends and everything is freed.
#include <cstdlib>
#include <cstring>

#include "core/GameClock.h"
#include "core/ImplementationSwitch.h"
#include "kit/ChunkImage.h"
#include "kit/FuzzKit.h"
#include "kit/MissionFuzzRun.h"
#include "script/MissionSections.h"
#include "script/ScriptNode.h"
#include "session/MissionChunkHandler.h"
#include "session/MissionRuntime.h"
#include "session/MissionStateStore.h"
#include "session/MissionTimer.h"
// The stage actors and port of the script tests, compiled into this target alone.
#include "script/kit/ScriptActorKit.cpp"

namespace {

NodeTable* ScriptFuzzNodes() { return ServiceTable::Get<NodeTable>(ServiceId::NodeTable); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    if (size > (1u << 20)) return 0;
    ChunkImage image("EM__", 0, std::string(reinterpret_cast<const char*>(data), size));
    if (!image.Opened()) return 0;
    testkit::StageLog log;
    testkit::StageActors actors(nullptr);
    testkit::StagePort port(nullptr);
    port.madeVehicles.clear();
    MissionFuzzRun run(image);
    NodeTable* nodes = ScriptFuzzNodes();
    FUZZ_CHECK(nodes != nullptr && nodes->Count() <= nodes->Capacity());
    if (ScriptNode* first = nodes->GetAt(0)) first->Start();
    for (uint32_t i = 0; i < nodes->Count(); ++i)
        if (ScriptNode* node = nodes->GetAt(i)) node->Start();
    for (int tick = 0; tick < 240; ++tick) {
        run.Tick();
        if (auto* list = NodeSchedulingList()) FUZZ_CHECK(list->Count() <= list->Capacity());
    }
    for (uint32_t i = 0; i < nodes->Count(); ++i)
        if (ScriptNode* node = nodes->GetAt(i)) node->Stop();
    run.Tick();
    run.EndRuntime();
    FUZZ_CHECK(ServiceTable::Get(ServiceId::NodeTable) == nullptr);
    run.Unload();
    return 0;
}
