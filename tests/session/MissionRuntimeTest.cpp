#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/TaskList.h"
#include "session/MissionEndController.h"
#include "session/MissionMessages.h"
#include "session/MissionObjectSet.h"
#include "session/MissionRuntime.h"
#include "session/MissionTickLists.h"
#include "session/kit/MissionFileWriter.h"
#include "session/kit/MissionRunKit.h"

namespace {

using testkit::AlignedBytes;
using testkit::BusRecorder;
using testkit::EmobStream;
using testkit::KitDrivingPlayer;
using testkit::KitPlayerSession;
using testkit::KitTextPrinter;
using testkit::PlayMode;
using Log = std::vector<std::string>;

// A mission loaded: two placed objects (a zone and a camera), the script's stand-ins, the
// run's own services noted, a player driving, live play.
class MissionRuntimeTest : public ::testing::Test {
protected:
    MissionRuntimeTest() : stream(EmobStream({{3, {}, {1, 2}}, {7, {}, {}}})), session(&player) {
        objects = CreateService<MissionObjectSet>(ServiceId::MissionObjectSet);
        objects->Load(stream.data(), stream.size(), nullptr);
        // Drops whatever was logged up to here, so a test's log begins with the run's own first
        // entry.
        stand.log.clear();
    }
    // The body runs while the members still exist, so services being destroyed can still reach the
    // log, bus and player. The run goes before the object set. Some tests have destroyed their run
    // already, so Destroy has to accept an id with no service.
    ~MissionRuntimeTest() override {
        ServiceTable::Destroy(ServiceId::MissionRuntime);
        ServiceTable::Destroy(ServiceId::MissionObjectSet);
    }
    MissionRuntime* StartRun() {
        runtime = CreateService<MissionRuntime>(ServiceId::MissionRuntime);
        runtime->Start(ObjectId::MissionEndController);
        controller = runtime->GetEndController();
        return runtime;
    }
    // One game tick and one drawn frame.
    void Step() {
        // Raised before Update, so whatever this tick posts carries its number; the first Step of
        // a test is tick 1.
        ++bus.tick;
        runtime->Update();
        runtime->FrameArg(nullptr);
    }
    std::vector<std::string> Commands() const {
        std::vector<std::string> out;
        for (const auto& p : bus.posted) out.push_back(p.command + " " + std::to_string(p.tick));
        return out;
    }
    Log LogFrom(size_t from) const { return {stand.log.begin() + std::ptrdiff_t(from), stand.log.end()}; }
    // The outcome texts drawn, one entry per drawn frame.
    size_t OutcomeTextsDrawn(int32_t text) const {
        size_t n = 0;
        for (const auto& p : printer.printed) n += p.text == text;
        return n;
    }

    PlayMode live{0};
    BusRecorder bus;
    KitTextPrinter printer;
    testkit::ScriptStandIns stand;
    // Members are built in the order declared: run takes stand, and the constructor gives session
    // the address of player, so each must stay below what it uses.
    testkit::RuntimeStandIns run{stand};
    testkit::NotedRunServices noted;
    AlignedBytes stream;
    KitDrivingPlayer player;
    KitPlayerSession session;
    MissionObjectSet* objects = nullptr;
    MissionRuntime* runtime = nullptr;
    MissionEndController* controller = nullptr;
};

TEST_F(MissionRuntimeTest, StartAndDestructionFollowTheirOrders) {
    StartRun();
    // Actors are created before nodes, both before their properties are read, and entities 200 and
    // 201 only after all of that.
    EXPECT_EQ(stand.log, (Log{"create 38",         "create 45",         "begin 43",        "begin 49",
                              "create 46",         "create 41",         "create 50",         "create 39",       "create 125",
                              "create actors",     "create nodes",      "actor properties", "node properties",
                              "create 104",        "make 200",          "make 201",        "create 164"}));
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->OutcomeType(), 0);
    EXPECT_EQ(ServiceTable::Get(ServiceId::MissionRuntime), runtime);

    const size_t from = stand.log.size();
    ServiceTable::Destroy(ServiceId::MissionRuntime);
    // This is not the creation order reversed: 46 was created before 41 and 39 after 50, yet 41
    // and 46 go next to each other and 39 goes before 50. The entities do go newest first.
    EXPECT_EQ(LogFrom(from), (Log{"destroy 164", "erase 41", "destroy 41", "destroy 46", "destroy 39", "destroy 50",
                                  "destroy 104", "destroy entity 201", "destroy entity 200", "destroy 38",
                                  "destroy 125", "destroy 45"}))
        << "the node pool is released before the actor table goes";
    for (ServiceId id : {ServiceId::MissionRuntime, ServiceId::MissionMessages, ServiceId::ScriptUpdateLists,
                         ServiceId::ScriptSignalQueue, ServiceId::ScriptService41, ServiceId::NodeTable,
                         ServiceId::ActorTable, ServiceId::MissionTickLists, ServiceId::MissionObjectList})
        EXPECT_EQ(ServiceTable::Get(id), nullptr) << int(id);
    EXPECT_NE(ServiceTable::Get(ServiceId::NodeDataSection), nullptr) << "the mission file's sections stay";
    EXPECT_EQ(objects->EntryCount(), 2u);
}

TEST_F(MissionRuntimeTest, ACompleteOutcomeFreezesTheScriptAndEndsInThe181stTick) {
    StartRun();
    run.entities = 2;
    int nodeCalls = 0;
    // Sets the outcome from inside a node update, in the middle of tick 3, so the freeze has to
    // work while the scheduled calls are being run.
    run.scheduled.push_back([&] {
        if (++nodeCalls == 3) controller->SetOutcomeDefault(2, 42);
    });
    for (int i = 0; i < 3; ++i) Step();
    // Tick 3: "complete" at once; the same tick froze the script and the player.
    EXPECT_EQ(Commands(), (std::vector<std::string>{"complete 3"}));
    EXPECT_TRUE(controller->IsComplete());
    EXPECT_TRUE(run.scheduled.empty());
    EXPECT_EQ(player.releases, 1);
    ASSERT_EQ(player.controls.size(), 1u);
    for (float v : player.controls[0].values) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(player.controls[0].flags, 1);
    EXPECT_EQ(OutcomeTextsDrawn(42), 1u) << "drawn from the frame after the outcome";
    const TextStyle& style = printer.printed.back().style;
    EXPECT_FLOAT_EQ(style.x, 0.1f);
    EXPECT_FLOAT_EQ(style.y, 0.25f);
    EXPECT_FLOAT_EQ(style.wrapWidth, 0.8f);
    EXPECT_EQ(style.scaleX, 1.0f);
    EXPECT_EQ(style.alignment, 2);

    for (int tick = 4; tick <= 183; ++tick) Step();
    // Tick 3 counts as the first, so the 181st is 3 + 180 = 183.
    EXPECT_EQ(Commands(), (std::vector<std::string>{"complete 3", "missionend 183"})) << "181st tick from tick 3";
    EXPECT_EQ(nodeCalls, 3) << "no node update after the outcome";
    // Both entities are updated in ticks 1 to 182; in tick 183 their list is reset before its turn
    // comes.
    EXPECT_EQ(run.entityUpdates, 2 * 182) << "entities run until \"MissionEnd\" resets their list";
    // Frames 3 to 182 make 180. In Step 183 the Update ends the outcome before the frame is drawn.
    EXPECT_EQ(OutcomeTextsDrawn(42), 180u) << "drawn to the end, not after";
    EXPECT_TRUE(controller->TextHidden());
    EXPECT_EQ(player.releases, 1);

    for (int i = 0; i < 200; ++i) Step();
    EXPECT_EQ(bus.posted.size(), 2u) << "\"MissionEnd\" once per outcome";
}

TEST_F(MissionRuntimeTest, OtherOutcomesAnnounceByTypeAndEndAfterTheirDelay) {
    struct Case {
        int32_t type;
        float delay;
        std::vector<std::string> posted;
    };
    // SetOutcome itself posts the announcement, before any Step, hence tick 0. Type 3 has none. A
    // negative delay ends in the first tick, as 0 does, and 0.02 in the third.
    const Case cases[] = {
        {1, 0.0f, {"fail 0", "missionend 1"}},
        {3, 0.0f, {"missionend 1"}},
        {2, -1.0f, {"complete 0", "missionend 1"}},
        {1, 0.02f, {"fail 0", "missionend 3"}},
    };
    for (const Case& c : cases) {
        StartRun();
        // The bus outlives each run, so posts and tick number are reset to keep the cases apart.
        bus.posted.clear();
        bus.tick = 0;
        controller->SetOutcome(c.type, 5, c.delay);
        // Ten steps go well past the latest expected end, tick 3, so a repeated post would show.
        for (int i = 0; i < 10; ++i) Step();
        EXPECT_EQ(Commands(), c.posted) << c.type << " " << c.delay;
        ServiceTable::Destroy(ServiceId::MissionRuntime);
    }
}

TEST_F(MissionRuntimeTest, WithoutAPlayerVehicleOrOutsideLivePlayTheOutcomeTouchesLess) {
    player.inVehicle = false;
    StartRun();
    controller->SetOutcome(2, 42, 1.0f);
    Step();
    // On foot the player is still released, but there is no vehicle to receive the zeroed
    // controls.
    EXPECT_EQ(player.releases, 1);
    EXPECT_TRUE(player.controls.empty());
    ServiceTable::Destroy(ServiceId::MissionRuntime);

    session.player = nullptr;
    // The run above may have drawn text 42 too, and the count below must start from nothing.
    printer.printed.clear();
    {
        // The replay lasts only for this block, so the run is created in it but gets its outcome
        // and its frames in live play. The text stays away all the same: the mode at creation
        // decides.
        PlayMode replay(2);
        StartRun();
    }
    controller->SetOutcome(2, 42, 1.0f);
    for (int i = 0; i < 10; ++i) Step();
    EXPECT_EQ(OutcomeTextsDrawn(42), 0u) << "made during a replay: never drawn";
    EXPECT_EQ(player.releases, 1);
    ServiceTable::Destroy(ServiceId::MissionRuntime);

    // The opposite case: created in live play, with the replay chosen before the first frame. The
    // mode is therefore also looked at when drawing.
    StartRun();
    controller->SetOutcome(1, 42, 1.0f);
    PlayMode replay(2);
    Step();
    EXPECT_EQ(OutcomeTextsDrawn(42), 0u) << "a replay selected later";
}

// The listener destroys the runtime from within the runtime's own Update, so after posting
// "missionend" Update must not touch its members again.
TEST_F(MissionRuntimeTest, AMissionEndListenerMayEndTheRunAtOnce) {
    struct Ender : MessageListener {
        void OnMessage(const char* command, const char*) override {
            if (std::string(command) == "missionend") ServiceTable::Destroy(ServiceId::MissionRuntime);
        }
    } ender;
    bus.bus.Subscribe(&ender);
    for (float delay : {0.0f, 0.01f}) {
        StartRun();
        controller->SetOutcome(2, 1, delay);
        // Calls Update alone, since Step would go on to draw a frame on a runtime that may be
        // gone. The table is asked before each pass because the kept pointer does not tell.
        for (int i = 0; i < 3 && ServiceTable::Get(ServiceId::MissionRuntime); ++i) runtime->Update();
        EXPECT_EQ(ServiceTable::Get(ServiceId::MissionRuntime), nullptr) << delay;
    }
    // The listener is a local and the bus is not, so it has to leave before the test returns.
    bus.bus.Unsubscribe(&ender);
}

TEST_F(MissionRuntimeTest, RestartStartsAFreshRunWithoutTheLevelStartSteps) {
    TaskList tasks;
    ServiceTable::Set(ServiceId::TaskList, &tasks);
    struct Noting : DeferredTask {
        bool Run() override { return ran = true; }
        bool ran = false;
    } queued;
    // A waiting task that would note being run; it shows below that the restart leaves the task
    // list alone.
    tasks.AddTask(&queued);

    StartRun();
    controller->SetOutcome(1, 5, 0.0f);
    Step();
    auto* restart = static_cast<RestartMission*>(ObjectFactory::Create(ObjectId::RestartMission));
    ASSERT_NE(restart, nullptr);
    const size_t from = stand.log.size();
    restart->Restart();
    const Log log = LogFrom(from);
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log.front(), "destroy 164") << "the old run goes first";
    EXPECT_EQ((Log{log.end() - 3, log.end()}), (Log{"create 164", "limits 5 5", "start node 0"}));
    // Restart has replaced the run, so runtime and controller now point at destroyed objects; the
    // new one is found through the table.
    auto* fresh = ServiceTable::Get<MissionRuntime>(ServiceId::MissionRuntime);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetEndController()->OutcomeType(), 0);
    EXPECT_FALSE(queued.ran) << "no task-list drain";

    run.entities = 1;
    restart->UpdateOnce();
    EXPECT_EQ(run.entityUpdates, 1);
    // Deleting the restart object also ends the run it started.
    delete restart;
    EXPECT_EQ(ServiceTable::Get(ServiceId::MissionRuntime), nullptr);
    // Clear and not Destroy: the task list lives on this test's stack and only its table entry may
    // go.
    ServiceTable::Clear(ServiceId::TaskList);
}

TEST(MissionRuntimeAlone, MissingScriptServicesAreSkipped) {
    BusRecorder bus;
    auto* runtime = CreateService<MissionRuntime>(ServiceId::MissionRuntime);
    runtime->Start(ObjectId::MissionEndController);
    ASSERT_NE(runtime->GetEndController(), nullptr);
    runtime->GetEndController()->SetOutcomeDefault(2, 1);
    // 200 updates are more than the 181 ticks a default outcome takes.
    for (int i = 0; i < 200; ++i) {
        runtime->Update();
        runtime->FrameArg(nullptr);
    }
    EXPECT_EQ(bus.posted.size(), 2u);
    ServiceTable::Destroy(ServiceId::MissionRuntime);

    runtime = CreateService<MissionRuntime>(ServiceId::MissionRuntime);
    // Any other class leaves the run without an end controller, and Update has to cope with that.
    runtime->Start(ObjectId::MissionRoute);
    EXPECT_EQ(runtime->GetEndController(), nullptr) << "only the end controller class";
    runtime->Update();
    ServiceTable::Destroy(ServiceId::MissionRuntime);
}

struct Listener : MissionTickListener, MissionDrawListener {
    Listener(std::vector<std::string>* log_, std::string name_) : log(log_), name(std::move(name_)) {}
    void OnTick() override {
        // Logged before the hook runs, so the entry stands ahead of anything the hook causes.
        log->push_back("tick " + name);
        if (onTick) onTick();
    }
    void OnDraw(RenderView*) override { log->push_back("draw " + name); }
    std::vector<std::string>* log;
    std::string name;
    std::function<void()> onTick;
};

TEST(MissionTickListsTest, NewListenersComeFirstAndEachListIsLeftOnItsOwn) {
    MissionTickLists lists;
    std::vector<std::string> log;
    Listener a(&log, "a"), b(&log, "b"), c(&log, "c");
    lists.AddTick(&a);
    lists.AddTick(&b);
    lists.AddDraw(&a);
    lists.AddDraw(&b);
    lists.TickAll();
    lists.DrawAll(nullptr);
    EXPECT_EQ(log, (Log{"tick b", "tick a", "draw b", "draw a"}));

    log.clear();
    lists.RemoveTick(&a);
    lists.TickAll();
    lists.DrawAll(nullptr);
    EXPECT_EQ(log, (Log{"tick b", "draw b", "draw a"})) << "still drawn until it leaves the draw list";

    // Within a pass: one that leaves is not called after, one that joins waits for the next.
    log.clear();
    lists.AddTick(&a);  // a, b
    // In the first pass a is called, b leaves before its turn and c joins too late. The second
    // pass calls c, the newest, and then a. The hook clears itself so that it does not add c
    // again; this destroys the running lambda, so it must stay the last statement.
    a.onTick = [&] {
        lists.RemoveTick(&b);
        lists.AddTick(&c);
        a.onTick = nullptr;
    };
    lists.TickAll();
    lists.TickAll();
    EXPECT_EQ(log, (Log{"tick a", "tick c", "tick a"}));

    // Two places are taken by a and b, so of these kCapacity + 1 calls the last 3 find the list
    // full and are dropped. The same listener may be added repeatedly, and one RemoveDraw takes
    // out all its entries, which leaves 2.
    for (int i = 0; i < MissionTickLists::kCapacity + 1; ++i) lists.AddDraw(&c);
    EXPECT_EQ(lists.DrawCount(), MissionTickLists::kCapacity);
    lists.RemoveDraw(&c);
    EXPECT_EQ(lists.DrawCount(), 2);
}

}  // namespace
