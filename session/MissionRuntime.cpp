#include "session/MissionRuntime.h"

#include "core/MemoryPools.h"
#include "platform/Debug.h"
#include "session/MissionEndController.h"
#include "session/MissionMessages.h"
#include "session/MissionObjectSet.h"
#include "session/MissionScriptFaces.h"
#include "session/MissionStateStore.h"
#include "session/MissionTickLists.h"
#include "session/SessionFaces.h"

VELKOR_REGISTER_SERVICE(MissionRuntime, CreateOnHeap<MissionRuntime>);
VELKOR_REGISTER_OBJECT(RestartMission, CreateOnHeap<RestartMission>);

namespace {

// The small-node pool the node data section sizes for the script's nodes.
constexpr int kNodePool = 14;

// Creates a service of the run into its slot. A service left in the slot by an earlier run
// goes first; a missing one skips the step.
RootObject* MakeService(ServiceId id) {
    if (ServiceTable::Get(id)) {
        platform::DebugPrintf("MissionRuntime: service %d left from an earlier run destroyed\n", int(id));
        ServiceTable::Destroy(id);
    }
    RootObject* service = ServiceFactory::Create(id);
    if (!service) platform::DebugPrintf("MissionRuntime: no service %d, its step skipped\n", int(id));
    ServiceTable::Set(id, service);
    return service;
}

void ScriptStep(ServiceId id, void (*DataSectionFace::*operation)(RootObject*), const char* step) {
    if (!CallFace(id, operation)) platform::DebugPrintf("MissionRuntime: %s skipped (no service %d or face)\n", step, int(id));
}

void BeginBlocks(ServiceId id) {
    if (!CallFace(id, &PropertyReaderFace::beginBlocks))
        platform::DebugPrintf("MissionRuntime: property reader %d missing, not rewound\n", int(id));
}

}  // namespace

// ---- runtime ----

MissionRuntime::~MissionRuntime() {
    DestroyPooled<RootObject>(endController_);
    endController_ = nullptr;
    if (started_) {
        ServiceTable::Destroy(ServiceId::ScriptSignalQueue);
        ServiceTable::Destroy(ServiceId::NodeTable);
        MemoryPools::ReleasePool(kNodePool);
        ServiceTable::Destroy(ServiceId::ActorTable);
        ServiceTable::Destroy(ServiceId::MissionObjectList);
        if (auto* objects = ServiceTable::Get<MissionObjectSet>(ServiceId::MissionObjectSet)) objects->DestroyObjects();
        ServiceTable::Destroy(ServiceId::MissionMessages);
        ServiceTable::Destroy(ServiceId::MissionTickLists);
        ServiceTable::Destroy(ServiceId::ScriptUpdateLists);
    }
    if (ServiceTable::Get(ServiceId::MissionRuntime) == this) ServiceTable::Clear(ServiceId::MissionRuntime);
}

void MissionRuntime::Start(ObjectId endControllerType) {
    if (started_) {
        platform::DebugOutput("MissionRuntime: already started\n");
        return;
    }
    started_ = true;
    // A level without a mission (none loaded, or its section refused, which was said then) has
    // nothing to make: its missing services are not worth a line each.
    const bool mission = ServiceTable::Get(ServiceId::NodeDataSection) || ServiceTable::Get(ServiceId::ActorDataSection) ||
                         ServiceTable::Get(ServiceId::MissionObjectSet);
    if (auto* messages = static_cast<MissionMessages*>(MakeService(ServiceId::MissionMessages))) messages->Init();
    MakeService(ServiceId::ScriptUpdateLists);
    if (mission) {
        BeginBlocks(ServiceId::NodePropertyReader);
        BeginBlocks(ServiceId::ActorPropertyReader);
    }
    MakeService(ServiceId::ScriptSignalQueue);
    MakeService(ServiceId::ActorTable);
    MakeService(ServiceId::NodeTable);
    MakeService(ServiceId::MissionTickLists);

    if (mission) {
        ScriptStep(ServiceId::ActorDataSection, &DataSectionFace::create, "CreateActors");
        ScriptStep(ServiceId::NodeDataSection, &DataSectionFace::create, "CreateNodes");
        ScriptStep(ServiceId::ActorDataSection, &DataSectionFace::loadProperties, "LoadActorProperties");
        ScriptStep(ServiceId::NodeDataSection, &DataSectionFace::loadProperties, "LoadNodeProperties");
    }
    // A saved block is restored whole or not at all: checked against the actors now known,
    // before any object restores from it.
    if (auto* store = ServiceTable::Get<MissionStateStore>(ServiceId::MissionStateStore)) store->CheckRestore();

    MakeService(ServiceId::MissionObjectList);
    if (auto* objects = ServiceTable::Get<MissionObjectSet>(ServiceId::MissionObjectSet))
        objects->CreateObjects();
    else if (mission)
        platform::DebugOutput("MissionRuntime: no mission object set, no objects made\n");

    // Only the end controller class can stand behind the controller's operations.
    if (endControllerType != ObjectId::MissionEndController) {
        platform::DebugPrintf("MissionRuntime: end controller type %d refused\n", int(endControllerType));
        return;
    }
    endController_ = static_cast<MissionEndController*>(ObjectFactory::Create(endControllerType));
    if (endController_) endController_->Reset();
}

void MissionRuntime::Update() {
    if (endController_) endController_->Tick();
    CallFace(ServiceId::ScriptUpdateLists, &ScriptUpdateListsFace::updateAll);
    if (auto* lists = ServiceTable::Get<MissionTickLists>(ServiceId::MissionTickLists)) lists->TickAll();
}

void MissionRuntime::FrameArg(RenderView* view) {
    CallFace(ServiceId::ScriptUpdateLists, &ScriptUpdateListsFace::drawAll, view);
    if (endController_) endController_->DrawOutcome(view);
    if (auto* lists = ServiceTable::Get<MissionTickLists>(ServiceId::MissionTickLists)) lists->DrawAll(view);
}

void MissionRuntime::RefreshTextHidden() {
    if (endController_) endController_->RefreshTextHidden();
}

// ---- restart ----

RestartMission::~RestartMission() { ServiceTable::Destroy(ServiceId::MissionRuntime); }

void RestartMission::Restart() {
    // Two runs never live at once: the one in the slot would be lost with its services.
    ServiceTable::Destroy(ServiceId::MissionRuntime);
    if (auto* runtime = CreateService<MissionRuntime>(ServiceId::MissionRuntime))
        runtime->Start(ObjectId::MissionEndController);
    CallFace(ServiceId::AiDriverManager, &AiDriverLimitsFace::setLimits, 5, 5);
    CallFace(ServiceId::NodeTable, &NodeTableFace::startNode, 0u);
}

void RestartMission::UpdateOnce() {
    if (auto* runtime = ServiceTable::Get<MissionRuntime>(ServiceId::MissionRuntime)) runtime->Update();
}
