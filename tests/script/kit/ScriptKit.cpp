/*
 * Builds a mission image in memory, loads it through the real chunk handler and drives the runtime
 * tick by tick for script tests. ScriptRun wraps the script chunks, sets up the services, loads
 * the mission and takes it all down again in its destructor. KitActors and BorrowedNodeClass
 * replace factory creators for their lifetime, so they must be in place before a ScriptRun loads.
 * Replacements are global and should be undone in reverse order.
 */
#include "ScriptKit.h"

#include "core/GameClock.h"
#include "script/PropertyReader.h"
#include "session/MissionChunkHandler.h"
#include "session/MissionRuntime.h"
#include "session/MissionScriptFaces.h"
#include "session/MissionStateStore.h"
#include "session/MissionTimer.h"

namespace testkit {

int32_t RecordingNode::Update() {
    Note("update");
    // Uses one interval per update and then repeats the last: {5, 2} returns 5, 2, 2 and so on,
    // and an empty list returns 1. It is picked before onUpdate runs, so a callback that edits the
    // list affects the next update, while the updates count it sees already includes this one.
    const int32_t interval = intervals.empty() ? 1 : intervals[size_t(updates) < intervals.size() ? size_t(updates) : intervals.size() - 1];
    ++updates;
    if (onUpdate) onUpdate(this);
    return interval;
}

// ---- actors ----

int KitActors::live = 0;

namespace {

// Counting sits in this subclass, so KitActors::live covers factory-made actors and not a KitActor
// a test builds directly. Back at zero means they were all destroyed.
class CountedActor : public KitActor {
public:
    explicit CountedActor(int classId) : KitActor(classId) { ++KitActors::live; }
    ~CountedActor() override { --KitActors::live; }
};

// A creator receives no arguments, so the class id is baked into a separate function for each id.
template <int kClass>
RootObject* CreateActor() {
    return new CountedActor(kClass);
}

template <int... kClasses>
struct ActorCreators {
    // Entry i must create class 87 + i, because KitActors registers by position. Keep the id list
    // consecutive and in step with the 14 used in the loops.
    static constexpr CreateFunction table[] = {&CreateActor<kClasses>...};
};
using Creators = ActorCreators<87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100>;

const MissionActorFace kKitActorFace = {
    [](RootObject* object) { return KitActors::AsTemplate(static_cast<KitActor*>(object)); },
    [](MissionEntityTemplate* actor) { return static_cast<RootObject*>(KitActors::Of(actor)); },
    [](MissionEntityTemplate* actor, PropertySource* reader, uint32_t emobIndex, int64_t id) {
        // Records what the loader passed in, so tests can check it; loads reveals an actor loaded
        // more than once.
        KitActor* kit = KitActors::Of(actor);
        ++kit->loads;
        kit->emobIndex = emobIndex;
        kit->id = id;
        reader->GetFlags("pFlags", &kit->flags);
    },
    [](MissionEntityTemplate* actor) { return KitActors::Of(actor)->id; },
};

}  // namespace

// Saves both the creators and the actor face before replacing them. The two belong together: the
// face casts objects to KitActor, which holds only for those these creators make.
KitActors::KitActors() {
    for (int i = 0; i < 14; ++i) {
        saved_[i] = ObjectFactory::Entry(87 + i).create;
        ObjectFactory::Register(Creators::table[i], ObjectId(87 + i));
    }
    savedFace_ = GetMissionActorFace();
    SetMissionActorFace(&kKitActorFace);
}

KitActors::~KitActors() {
    for (int i = 0; i < 14; ++i) ObjectFactory::Register(saved_[i], ObjectId(87 + i));
    SetMissionActorFace(savedFace_);
}

// ---- run ----

ScriptRun::ScriptRun(const ChunkWriter& leld, bool start) { Load(leld.BuildImageV3(), nullptr, start); }

ScriptRun::ScriptRun(const ChunkWriter& leld, const std::vector<uint8_t>& empr) { Load(leld.BuildImageV3(), &empr, true); }

ScriptRun::ScriptRun(const std::vector<uint8_t>& leldImage) { Load(leldImage, nullptr, true); }

ScriptRun::ScriptRun(const std::vector<uint8_t>& missionImage, WholeMission) { LoadMission(missionImage, true); }

std::vector<uint8_t> ScriptRun::MissionImage(const ChunkWriter& leld, const std::vector<uint8_t>* empr) {
    ChunkWriter em;
    em.Add("LELD", leld.BuildImageV3());
    if (empr) em.Add("EMPR", *empr);
    return em.BuildImageV3();
}

void ScriptRun::Load(const std::vector<uint8_t>& leldImage, const std::vector<uint8_t>* empr, bool start) {
    ChunkWriter em;
    em.Add("LELD", leldImage);
    if (empr) em.Add("EMPR", *empr);
    LoadMission(em.BuildImageV3(), start);
}

// Wraps the mission in an outer EM__ chunk and loads it from memory. image_ is a member so that
// the bytes given to file_ last as long as the run. Clock, timer and state store are created
// before the handler loads, and the runtime starts last, once the mission is there.
void ScriptRun::LoadMission(const std::vector<uint8_t>& missionImage, bool start) {
    ChunkWriter outer;
    outer.Add("EM__", missionImage, 0, {}, 6);
    image_ = outer.BuildImageV3();
    file_.OpenFromMemory(image_.data(), uint32_t(image_.size()), true);
    CreateService<GameClock>(ServiceId::GameClock);
    if (auto* timer = CreateService<MissionTimer>(ServiceId::MissionTimer)) timer->Init();
    if (auto* store = CreateService<MissionStateStore>(ServiceId::MissionStateStore)) store->Reset(4096);
    handler_ = new MissionChunkHandler();
    ServiceTable::Set(ServiceId::MissionChunkHandler, handler_);
    handler_->Load(file_, 0);
    if (start) StartRuntime();
}

// Takes things down in the reverse of their creation. The runtime goes first so nothing is
// updating when the handler unloads, and the handler unloads while the other services still exist.
ScriptRun::~ScriptRun() {
    StopRuntime();
    handler_->Unload();
    ServiceTable::Destroy(ServiceId::MissionChunkHandler);
    ServiceTable::Destroy(ServiceId::MissionStateStore);
    ServiceTable::Destroy(ServiceId::MissionTimer);
    ServiceTable::Destroy(ServiceId::GameClock);
}

void ScriptRun::StartRuntime() {
    if (auto* runtime = CreateService<MissionRuntime>(ServiceId::MissionRuntime))
        runtime->Start(ObjectId::MissionEndController);
}

void ScriptRun::StopRuntime() { ServiceTable::Destroy(ServiceId::MissionRuntime); }

void ScriptRun::StartNode0() {
    if (ScriptNode* node = Node(0)) node->Start();
}

// Advances the clock first, so the update already sees the new tick. If the runtime was not
// started, only the clock moves.
void ScriptRun::Tick() {
    if (auto* clock = ServiceTable::Get<GameClock>(ServiceId::GameClock)) clock->AddTick();
    if (auto* runtime = Runtime()) runtime->Update();
}

ScriptNode* ScriptRun::Node(uint32_t index) const {
    auto* table = ServiceTable::Get<NodeTable>(ServiceId::NodeTable);
    return table ? table->GetAt(index) : nullptr;
}

// Without a counter table this returns a default CounterRef, where Node returns null for a missing
// node table.
CounterRef ScriptRun::Counter(uint32_t index) const {
    auto* counters = ServiceTable::Get<MissionCounterTable>(ServiceId::MissionCounterTable);
    return counters ? counters->GetCounter(index) : CounterRef();
}

MissionTimer* ScriptRun::Timer() const { return ServiceTable::Get<MissionTimer>(ServiceId::MissionTimer); }
MissionRuntime* ScriptRun::Runtime() const { return ServiceTable::Get<MissionRuntime>(ServiceId::MissionRuntime); }

// The old creator is read in the initialiser list, before the body overwrites it; swapping the two
// would save the replacement instead.
BorrowedNodeClass::BorrowedNodeClass(ObjectId id, CreateFunction create) : id_(id), saved_(ObjectFactory::Entry(int(id)).create) {
    ObjectFactory::Register(create, id);
}

BorrowedNodeClass::~BorrowedNodeClass() { ObjectFactory::Register(saved_, id_); }

}  // namespace testkit
