#include "session/kit/MissionRunKit.h"

#include "core/ImplementationSwitch.h"
#include "core/MemoryPools.h"
#include "session/MissionEndController.h"
#include "session/MissionObjectSet.h"
#include "session/MissionScriptFaces.h"
#include "session/MissionTickLists.h"
#include "session/SessionFaces.h"

namespace testkit {

namespace {

// Set for the lifetime of a RuntimeStandIns. The queue, scheduling and update list faces use it
// without a null check, so they may be called only while one lives.
RuntimeStandIns* g_run = nullptr;
KitDrivingPlayer* g_player = nullptr;

void MissionRunKitNote(const std::string& line) { ScriptStandIns::Live().log.push_back(line); }
std::string MissionRunKitId(ServiceId id) { return std::to_string(int(id)); }

// The node section creates this pool, the actor table's destroy note tells whether it still
// exists, and ~RuntimeStandIns releases it.
constexpr int kNodePool = 14;

// A script service that notes its life.
class ScriptService : public RootObject {
public:
    explicit ScriptService(ServiceId id) : id_(id) { MissionRunKitNote("create " + MissionRunKitId(id)); }
    ~ScriptService() override {
        // The actor table goes after the nodes' pool is released.
        const bool pool = id_ == ServiceId::ActorTable && MemoryPools::Table().Exists(kNodePool);
        MissionRunKitNote("destroy " + MissionRunKitId(id_) + (pool ? " (node pool alive)" : ""));
    }
    ServiceId id_;
};

// The signal queue owns the scheduling list, as the script's does.
class SignalQueue : public ScriptService {
public:
    // The base constructor notes the queue first, then service 41 is made. On destruction the body
    // below runs before the base's note, so the log shows 41 created and destroyed inside the
    // queue's life.
    SignalQueue() : ScriptService(ServiceId::ScriptSignalQueue) {
        ServiceTable::Set(ServiceId::ScriptService41, new ScriptService(ServiceId::ScriptService41));
    }
    ~SignalQueue() override { ServiceTable::Destroy(ServiceId::ScriptService41); }
};

// The id is a template argument because the creator is a plain function without parameters: one
// instance per service.
template <ServiceId kId>
RootObject* MakeScriptService() {
    return new ScriptService(kId);
}
RootObject* MakeSignalQueue() { return new SignalQueue(); }

// One face per id, so that a lambda without captures can still note which reader was begun.
template <ServiceId kId>
const PropertyReaderFace kReaderFace = {[](RootObject*) { MissionRunKitNote("begin " + MissionRunKitId(kId)); }};

const DataSectionFace kActorSectionFace = {[](RootObject*) { MissionRunKitNote("create actors"); },
                                           [](RootObject*) { MissionRunKitNote("actor properties"); }};
const DataSectionFace kNodeSectionFace = {[](RootObject*) {
                                              MissionRunKitNote("create nodes");
                                              MemoryPools::CreatePool(kNodePool, 4);
                                          },
                                          [](RootObject*) { MissionRunKitNote("node properties"); }};
const SignalQueueFace kQueueFace = {[](RootObject*) { ++g_run->flushes; }};
const ScheduledListFace kScheduledFace = {[](RootObject*) {
                                              // A node may end the run from its update: copy first.
                                              const auto due = g_run->scheduled;
                                              // Runs the copy, so a node that clears or extends
                                              // the list does not disturb this loop; nodes erased
                                              // during the tick still run to its end.
                                              for (const auto& node : due) {
                                                  ++g_run->nodeUpdates;
                                                  node();
                                              }
                                          },
                                          [](RootObject*) {
                                              g_run->scheduled.clear();
                                              MissionRunKitNote("erase 41");
                                          }};
const NodeTableFace kNodeTableFace = {[](RootObject*, uint32_t index) { MissionRunKitNote("start node " + std::to_string(index)); }};
const ScriptUpdateListsFace kUpdateListsFace = {[](RootObject*) {
                                                    // The count stands for the listed objects: with
                                                    // entities at 3, two update calls add 6 to
                                                    // entityUpdates, and after a reset further calls add
                                                    // 0.
                                                    g_run->entities = 0;
                                                    MissionRunKitNote("reset 45");
                                                },
                                                [](RootObject*) { g_run->entityUpdates += g_run->entities; },
                                                [](RootObject*, RenderView*) { ++g_run->listDraws; }};
const AiDriverLimitsFace kLimitsFace = {
    [](RootObject*, int32_t a, int32_t b) { MissionRunKitNote("limits " + std::to_string(a) + " " + std::to_string(b)); }};

// The run's services as the game makes them, noting their life.
template <class T, int kId>
class Noted : public T {
public:
    // T's own constructor has finished before this note, and its destructor starts after the
    // destroy note, so lines logged by T itself fall outside the pair.
    Noted() { MissionRunKitNote("create " + std::to_string(kId)); }
    ~Noted() override { MissionRunKitNote("destroy " + std::to_string(kId)); }
};

template <class T, int kId>
RootObject* MakeNoted() {
    return new Noted<T, kId>();
}

const ViewportOverlayFace kOverlayFace = {
    [](RootObject* service, OverlayDrawer** previous, OverlayDrawer* drawer, int32_t index) {
        // The cast holds because KitViewports puts itself in this slot. The old drawer is handed
        // out before it is replaced, so the caller can put it back later; the index is masked to
        // the two drawers.
        auto* viewports = static_cast<KitViewports*>(service);
        *previous = viewports->drawers[index & 1];
        viewports->drawers[index & 1] = drawer;
        return previous;
    },
    [](RootObject*, uint8_t enabled, int32_t) -> uint8_t { return enabled ? 0 : 1; }};

const SessionPlayerFace kPlayerFace = {
    [](RootObject* session, int32_t) -> ControlHook* { return static_cast<KitPlayerSession*>(session)->player; },
    [](ControlHook*) {
        // Counts on the session's player, whichever hook was passed; without a player the release
        // goes uncounted.
        if (g_player) ++g_player->releases;
    }};

// Notes the drive controls it is given.
class NotingVehicle : public KitCameraVehicle {
public:
    using KitCameraVehicle::KitCameraVehicle;
    // Records the controls without passing them to the base vehicle. They are kept only while a
    // KitPlayerSession with a player lives, since that is what sets g_player.
    void SetDriveControls(const DriveControls& given) override {
        if (g_player) g_player->controls.push_back(given);
    }
};

}  // namespace

// The unnamed argument makes the caller have a ScriptStandIns first, as the notes made here need
// its log.
RuntimeStandIns::RuntimeStandIns(ScriptStandIns&) {
    g_run = this;
    borrowed_.Borrow(ServiceId::NodeTable, &MakeScriptService<ServiceId::NodeTable>);
    borrowed_.Borrow(ServiceId::ScriptUpdateLists, &MakeScriptService<ServiceId::ScriptUpdateLists>);
    borrowed_.Borrow(ServiceId::ScriptSignalQueue, &MakeSignalQueue);
    borrowed_.Borrow(ServiceId::ActorTable, &MakeScriptService<ServiceId::ActorTable>);
    faces_.Lend<PropertyReaderFace>(ServiceId::NodePropertyReader, &kReaderFace<ServiceId::NodePropertyReader>);
    faces_.Lend<PropertyReaderFace>(ServiceId::ActorPropertyReader, &kReaderFace<ServiceId::ActorPropertyReader>);
    faces_.Lend<DataSectionFace>(ServiceId::ActorDataSection, &kActorSectionFace);
    faces_.Lend<DataSectionFace>(ServiceId::NodeDataSection, &kNodeSectionFace);
    faces_.Lend<SignalQueueFace>(ServiceId::ScriptSignalQueue, &kQueueFace);
    faces_.Lend<ScheduledListFace>(ServiceId::ScriptService41, &kScheduledFace);
    faces_.Lend<NodeTableFace>(ServiceId::NodeTable, &kNodeTableFace);
    faces_.Lend<ScriptUpdateListsFace>(ServiceId::ScriptUpdateLists, &kUpdateListsFace);
    faces_.Lend<AiDriverLimitsFace>(ServiceId::AiDriverManager, &kLimitsFace);
    // Made directly and not through a borrowed creator, so this object must destroy it itself.
    ServiceTable::Set(ServiceId::AiDriverManager, new ScriptService(ServiceId::AiDriverManager));
    // The data sections and readers are those of a loaded mission file.
    for (ServiceId id : {ServiceId::NodePropertyReader, ServiceId::ActorPropertyReader, ServiceId::ActorDataSection,
                         ServiceId::NodeDataSection})
        ServiceTable::Set(id, ServiceFactory::Create(id));
    // Drops the lines noted during setup, such as the AI driver manager's creation, so a test's
    // log starts with the run.
    ScriptStandIns::Live().log.clear();
}

// The services go first, while the log can still take their notes. The faces are put back before
// g_run is cleared, so no lent face is left registered that would follow a null g_run.
RuntimeStandIns::~RuntimeStandIns() {
    for (ServiceId id : {ServiceId::NodePropertyReader, ServiceId::ActorPropertyReader, ServiceId::ActorDataSection,
                         ServiceId::NodeDataSection, ServiceId::AiDriverManager})
        ServiceTable::Destroy(id);
    faces_.Restore();
    MemoryPools::ReleasePool(kNodePool);
    g_run = nullptr;
}

NotedRunServices::NotedRunServices() {
    borrowed_.Borrow(ServiceId::MissionMessages, &MakeNoted<MissionMessages, 38>);
    borrowed_.Borrow(ServiceId::MissionObjectList, &MakeNoted<MissionObjectList, 104>);
    borrowed_.Borrow(ServiceId::MissionTickLists, &MakeNoted<MissionTickLists, 125>);
    // Must be read before the registration below replaces it; the destructor registers it again.
    savedController_ = ObjectFactory::Entry(int(ObjectId::MissionEndController)).create;
    ObjectFactory::Register(&MakeNoted<MissionEndController, 164>, ObjectId::MissionEndController);
}

NotedRunServices::~NotedRunServices() { ObjectFactory::Register(savedController_, ObjectId::MissionEndController); }

void KitTextPrinter::Print(RenderView*, const TextStyle& style, int32_t text) { printed.push_back({style, text}); }

// The width is fixed, while the height comes from the field, so a test can change it between
// calls.
void KitTextPrinter::Measure(float* width, float* h, const TextStyle& style, int32_t text) {
    measured.push_back({style, text});
    *width = 0.3f;
    *h = height;
}

namespace {
// The real services register their faces for the whole process: a kit lends its own and puts
// theirs back.
const ViewportOverlayFace* g_savedOverlayFace = nullptr;
// One saved pointer per face for the whole process: a second session made while the first lives
// would overwrite it with the kit's own face.
const SessionPlayerFace* g_savedPlayerFace = nullptr;
}  // namespace

KitViewports::KitViewports() {
    g_savedOverlayFace = LevelFaces<ViewportOverlayFace>::Get(ServiceId::ViewportService);
    LevelFaces<ViewportOverlayFace>::Set(ServiceId::ViewportService, &kOverlayFace);
    ServiceTable::Set(ServiceId::ViewportService, this);
}

// Clears the slot instead of destroying its service, because the service is this object, already
// on its way out and owned by the test.
KitViewports::~KitViewports() {
    ServiceTable::Clear(ServiceId::ViewportService);
    LevelFaces<ViewportOverlayFace>::Set(ServiceId::ViewportService, g_savedOverlayFace);
}

// The fleet owns the vehicle; the plain pointer kept here stays good as long as the fleet holds
// it.
KitDrivingPlayer::KitDrivingPlayer() {
    KitModel* model = fleet.models.Add(kKitCarCode, KitModelPoints{});
    fleet.vehicles.push_back(std::make_unique<NotingVehicle>(model, nullptr, Vec4(0, 0, 0, 1)));
    vehicle = fleet.vehicles.back().get();
}

// With a null player the face answers no hook, and neither releases nor drive controls are
// recorded.
KitPlayerSession::KitPlayerSession(KitDrivingPlayer* player_) : player(player_) {
    g_player = player_;
    g_savedPlayerFace = LevelFaces<SessionPlayerFace>::Get(ServiceId::WorldSession);
    LevelFaces<SessionPlayerFace>::Set(ServiceId::WorldSession, &kPlayerFace);
    ServiceTable::Set(ServiceId::WorldSession, this);
}

KitPlayerSession::~KitPlayerSession() {
    ServiceTable::Clear(ServiceId::WorldSession);
    LevelFaces<SessionPlayerFace>::Set(ServiceId::WorldSession, g_savedPlayerFace);
    g_player = nullptr;
}

BusRecorder::BusRecorder() {
    bus.Subscribe(this);
    ServiceTable::Set(ServiceId::MessageBus, &bus);
}

// The slot is emptied in the body, before the bus member it points to is destroyed.
BusRecorder::~BusRecorder() { ServiceTable::Clear(ServiceId::MessageBus); }

// Copies the command, drops the argument and stamps the tick field, which the test has to advance
// itself.
void BusRecorder::OnMessage(const char* command, const char*) { posted.push_back({command, tick}); }

// The initializer reads the current mode before the body selects the new one, so nested instances
// unwind to the outer mode.
PlayMode::PlayMode(uint32_t mode) : saved_(ImplementationSwitch::Current(GetGlobalSwitchId())) {
    ImplementationSwitch::Select(GetGlobalSwitchId(), mode);
}

PlayMode::~PlayMode() { ImplementationSwitch::Select(GetGlobalSwitchId(), saved_); }

}  // namespace testkit
