/*
 * Checks how script wires and flow nodes pass signals on, by building small scripts in memory and
 * reading back what reached their target nodes. A test writes nodes and wire blocks with
 * LeldWriter, hands the built bytes to ScriptRun, then starts nodes, fires blocks or ticks the
 * run. The targets are recording nodes, which append lines such as "r0 start" to the fixture's log
 * through a global pointer. Nodes and blocks are addressed by the order they were written in, so
 * moving a writer call shifts the indexes used later in that test. The log grows until it is
 * cleared, so many checks depend on the clear just before them.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Debug.h"
#include "script/FlowNodes.h"
#include "script/Wires.h"
#include "script/kit/LeldWriter.h"
#include "script/kit/ScriptKit.h"
#include "session/MissionEndController.h"
#include "session/MissionRuntime.h"
#include "session/MissionStateStore.h"
#include "session/MissionTimer.h"

namespace {

using testkit::LeldBytes;
using testkit::LeldWriter;
using testkit::RecordingNode;
using testkit::ScriptRun;
using Log = std::vector<std::string>;

// The node creator is a plain function pointer and can't capture the fixture, so the current
// test's log is reached through this global. It is null outside SetUp to TearDown.
Log* g_log = nullptr;
// Numbers recording nodes in order of creation, not by table index: if nodes 0 and 1 have no
// class, node 2 is "r0". It restarts per test, not per ScriptRun, so tests that build several runs
// can't rely on the names.
int g_made = 0;
// The starts and stops only.
Log Signals(const Log& log) {
    Log out;
    for (const std::string& line : log)
        if (line.find(" update") == std::string::npos) out.push_back(line);
    return out;
}

RootObject* CreateRecording() { return new RecordingNode("r" + std::to_string(g_made++), g_log); }

// Runs whose target nodes are recording nodes (code 7, the plain node's id 47, borrowed).
class WiresAndFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_log = &log;
        g_made = 0;
    }
    void TearDown() override { g_log = nullptr; }
    static NodeTable* Nodes() { return ServiceTable::Get<NodeTable>(ServiceId::NodeTable); }
    // Looks a block up in the loaded script's wire table, so a ScriptRun must be alive. The index
    // is the position of the WireBlock call, counted from 0.
    static WireCollection Block(uint32_t index) {
        WireCollection wires;
        ServiceTable::Get<MissionWireTable>(ServiceId::MissionWireTable)->GetBlock(int32_t(index), &wires);
        return wires;
    }
    Log log;
    // Being a fixture member, the borrowed class is in place before a test body builds its
    // ScriptRun, which is when the nodes get created.
    testkit::BorrowedNodeClass recording{ObjectId::ScriptNode, &CreateRecording};
};

TEST_F(WiresAndFlowTest, EachKindAnswersItsOperations) {
    // Targets 0..3 are recording nodes; each wire block holds one wire of one kind to node 1.
    const uint8_t kinds[] = {1, 2, 3, 4, 5, 6, 11, 12, 7, 0};
    LeldWriter w;
    for (int i = 0; i < 2; ++i) w.Node(7);
    // One block per kind, so block k belongs to kinds[k] and to expected[k].
    for (uint8_t kind : kinds) w.WireBlock({{kind, 1}});
    ScriptRun run(w.Build());
    using Fire = void (*)(const WireCollection&);
    // The columns of the expected table follow this order. Row "--tsts" for kind 12 thus reads: on
    // and off do nothing, true stops, false starts, random on stops, random off starts.
    const Fire ops[] = {&FireOn, &FireOff, &FireTrue, &FireFalse,
                        [](const WireCollection& c) { FireRandomOn(c, 0); },
                        [](const WireCollection& c) { FireRandomOff(c, 0); }};
    // Per kind, per operation: 's' start, 't' stop, '-' nothing.
    const char* expected[] = {"s---s-", "t----t", "-s--s-", "-t---t", "ss----", "tt----",
                              "--stst", "--tsts", "------", "------"};
    for (size_t k = 0; k < std::size(kinds); ++k) {
        for (size_t op = 0; op < std::size(ops); ++op) {
            log.clear();
            ops[op](Block(uint32_t(k)));
            const char got = log.empty() ? '-' : log[0] == "r1 start" ? 's' : log[0] == "r1 stop" ? 't' : '?';
            EXPECT_EQ(got, expected[k][op]) << "kind " << int(kinds[k]) << " op " << op;
            // The qualified call runs the base version and skips the recording override, so the
            // target is back at rest before the next operation.
            Nodes()->GetAt(1)->ScriptNode::Stop();
        }
    }
}

TEST_F(WiresAndFlowTest, RandomFiringPicksOneCandidateInBlockOrder) {
    LeldWriter w;
    for (int i = 0; i < 5; ++i) w.Node(7);
    // Kinds 1, 3 and 11 answer a random on, kind 2 does not, which leaves nodes 2, 3 and 4 as
    // candidates. 7 divided by 3 leaves 1, the zero-based place of node 3.
    w.WireBlock({{2, 1}, {1, 2}, {3, 3}, {11, 4}});
    // None of these kinds answers a random on, so the candidate list is empty and nothing may
    // fire.
    w.WireBlock({{2, 1}, {4, 2}, {6, 3}});
    ScriptRun run(w.Build());
    FireRandomOn(Block(0), 7);
    EXPECT_EQ(log, (Log{"r3 start"}));
    log.clear();
    FireRandomOn(Block(1), 7);
    EXPECT_TRUE(log.empty());
}

TEST_F(WiresAndFlowTest, TwoWiresToOneNodeStartItOnceAndUnknownTargetsAreSkipped) {
    LeldWriter w;
    for (int i = 0; i < 2; ++i) w.Node(9);  // node 0, 1: no class
    w.Node(7);
    // The wire to node 0 points at a slot without a class; 900 and 65535 lie beyond the three
    // nodes.
    w.WireBlock({{1, 2}, {1, 2}, {1, 0}, {1, 900}, {1, 65535}});
    ScriptRun run(w.Build());
    FireOn(Block(0));
    // Both wires call Start and the recording node logs each call; it is the queue, checked next,
    // that holds the node only once.
    EXPECT_EQ(log, (Log{"r0 start", "r0 start"}));
    EXPECT_EQ(ServiceTable::Get<ScriptSignalQueue>(ServiceId::ScriptSignalQueue)->Count(), 1u);
}

TEST_F(WiresAndFlowTest, ARelayCycleAndASelfWiredRelayEndWithADebugLine) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint8_t, std::vector<std::pair<uint8_t, uint16_t>>>> nodes;  // code, wires
    };
    // The fan-out case needs more than a depth limit: three wires back to the same relay triple
    // the calls per level, which is already 59049 at the tenth.
    const Case cases[] = {
        {"self-wired relay", {{1, {{1, 0}}}}},
        {"two relays", {{1, {{1, 1}}}, {1, {{1, 0}}}}},
        {"relay fan-out", {{1, {{1, 0}, {1, 0}, {1, 0}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LeldWriter w;
        for (const auto& [code, wires] : c.nodes) w.Node(code).Wires("pWireCollection", w.WireBlock(wires));
        ScriptRun run(w.Build());
        // Cleared per case, so that the line found below can't be left over from the previous one.
        platform::headless::ClearDebugLog();
        Nodes()->GetAt(0)->Start();
        EXPECT_NE(platform::headless::DebugLog().find("Wires: firing"), std::string::npos);
    }
}

// ---- flow nodes ----

struct FlowRun {
    LeldWriter w;
    uint16_t target = 0;
};

TEST_F(WiresAndFlowTest, ThresholdFiresOnItsCountThenNeverOrAgain) {
    struct Case {
        uint32_t threshold;
        uint32_t flags;
        std::vector<int> firingStarts;  // 1-based start numbers that fire, of 7
    };
    const Case cases[] = {{3, 0, {3}}, {3, 1, {3, 6}}, {0, 0, {1}}, {1, 0, {1}}, {1, 1, {1, 2, 3, 4, 5, 6, 7}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threshold * 10 + c.flags);
        LeldWriter w;
        // A firing starts the target through kind 1 and then stops it through kind 2, so the
        // target is at rest again before the next start.
        w.Node(15).Wires("pWireCollection", w.WireBlock({{1, 1}, {2, 1}})).Word("pThreshold", c.threshold).Word("pFlags", c.flags);
        w.Node(7);
        ScriptRun run(w.Build());
        std::vector<int> fired;
        for (int i = 1; i <= 7; ++i) {
            log.clear();
            Nodes()->GetAt(0)->Start();
            if (!log.empty()) fired.push_back(i);
            EXPECT_FALSE(Nodes()->GetAt(0)->IsRunning());
        }
        EXPECT_EQ(fired, c.firingStarts);
    }
}

// Leaves the stack below the caller full of 0xFF, where the next calls' locals will lie.
[[gnu::noinline]] void DirtyTheStack() {
    // Volatile keeps the compiler from dropping writes to an array that is never read, and
    // noinline gives the array a frame of its own that is released on return.
    volatile uint8_t bytes[64 * 1024];
    for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = 0xFF;
}

TEST_F(WiresAndFlowTest, AShortThresholdRecordKeepsTheDefaultsOtherBytes) {
    // One or two bytes are stored for a value otherwise written as a full word. The missing bytes
    // must come out as zero to give 2; taken from the dirtied stack they would make a huge
    // threshold, and the second start would not fire.
    for (const LeldBytes& stored : {LeldBytes{2}, LeldBytes{2, 0}}) {
        SCOPED_TRACE(stored.size());
        LeldWriter w;
        w.Node(15).Wires("pWireCollection", w.WireBlock({{1, 1}})).Raw(0, "pThreshold", stored);
        w.Node(7);
        DirtyTheStack();
        ScriptRun run(w.Build());
        log.clear();
        Nodes()->GetAt(0)->Start();
        EXPECT_TRUE(log.empty());
        Nodes()->GetAt(0)->Start();
        EXPECT_EQ(log.size(), 1u);  // the target's start
    }
}

TEST_F(WiresAndFlowTest, FrameDelayPassesStartsAndStopsOnLater) {
    LeldWriter w;
    // Kind 4 answers only an off signal. The exact log below therefore also shows that a delayed
    // start is passed on as on.
    w.Node(11).Wires("pWireCollection", w.WireBlock({{1, 1}, {4, 1}})).Word("pFrameDelay", 120);
    w.Node(7);
    w.Node(11).Wires("pWireCollection", w.WireBlock({{1, 1}})).Word("pFrameDelay", 0);
    ScriptRun run(w.Build());
    ScriptNode* delay = Nodes()->GetAt(0);
    // Delay 0 fires inside Start and is never scheduled.
    Nodes()->GetAt(2)->Start();
    EXPECT_EQ(log, (Log{"r0 start"}));
    EXPECT_FALSE(Nodes()->GetAt(2)->IsRunning());
    // A target left running would log its updates, and the loop below would take the first of them
    // for the delayed firing.
    Nodes()->GetAt(1)->ScriptNode::Stop();
    log.clear();
    delay->Start();
    int firedAt = 0;
    for (int t = 1; t <= 130 && !firedAt; ++t) {
        run.Tick();
        if (!log.empty()) firedAt = t;
    }
    EXPECT_EQ(firedAt, 120);
    EXPECT_EQ(log, (Log{"r0 start"}));
    run.Tick();
    EXPECT_FALSE(delay->IsRunning());
}

TEST_F(WiresAndFlowTest, FrameDelayWithFlagsOneTakesOneRequestAndASixthIsDropped) {
    LeldWriter w;
    // Kind 5 starts the target on both on and off, so a stop request that got through would show
    // up as an extra start.
    w.Node(11).Wires("pWireCollection", w.WireBlock({{5, 1}})).Word("pFrameDelay", 3).Word("pFlags", 1);
    w.Node(7);
    // Reuses block 0, written for the first delay node, so both delays drive the same target.
    w.Node(11).Wires("pWireCollection", 0).Word("pFrameDelay", 3);
    ScriptRun run(w.Build());
    ScriptNode* once = Nodes()->GetAt(0);
    once->Start();
    once->Stop();
    once->Start();
    for (int t = 0; t < 5; ++t) run.Tick();
    EXPECT_EQ(Signals(log), (Log{"r0 start"}));
    // Six requests in one tick: five pass on, the sixth is dropped; the node stays scheduled.
    ScriptNode* many = Nodes()->GetAt(2);
    log.clear();
    for (int i = 0; i < 6; ++i) {
        many->Start();
        Nodes()->GetAt(1)->ScriptNode::Stop();
    }
    EXPECT_TRUE(many->IsRunning());
    for (int t = 0; t < 5; ++t) {
        run.Tick();
        Nodes()->GetAt(1)->ScriptNode::Stop();  // so that each firing is seen as a start
    }
    EXPECT_EQ(std::count(log.begin(), log.end(), "r0 start"), 5);
}

TEST_F(WiresAndFlowTest, CounterConditionFiresOnEachChange) {
    LeldWriter w;
    const uint32_t counter = w.Counter(2);
    // Kind 11 turns true into a start and false into a stop. From 2 the counter goes to 3 (start),
    // is set to 3 again (no change, no signal), then goes to 4 (stop).
    w.Node(4)
        .Counter("pCounterIndex", counter)
        .Wires("pWireCollection", w.WireBlock({{11, 1}}))
        .Word("pCondition", 6)
        .Word("pValue", 3);
    w.Node(7);
    ScriptRun run(w.Build());
    Nodes()->GetAt(0)->Start();
    const int16_t values[] = {3, 3, 4};
    for (int16_t v : values) {
        run.Counter(counter).Set(v);
        for (int t = 0; t < 10; ++t) run.Tick();
    }
    EXPECT_EQ(Signals(log), (Log{"r0 start", "r0 stop"}));
    EXPECT_TRUE(Nodes()->GetAt(0)->IsRunning());
}

TEST_F(WiresAndFlowTest, CounterActionSetsAddsAndSubtracts) {
    struct Case {
        uint32_t action;
        int32_t value;
        int16_t start;
        int32_t expected;
    };
    // The fourth case wraps at 16 bits: 32767 + 1 gives -32768. The last has an action that
    // matches none of the three and leaves 40 as it was.
    const Case cases[] = {{1, 15, 40, 15}, {2, 15, 40, 55}, {3, 15, 40, 25}, {2, 1, 32767, -32768}, {9, 15, 40, 40}};
    for (const Case& c : cases) {
        LeldWriter w;
        const uint32_t counter = w.Counter(c.start);
        w.Node(17).Counter("pCounterIndex", counter).Wires("pWireCollection", w.WireBlock({})).Word("pValue", uint32_t(c.value)).Word("pAction", c.action);
        ScriptRun run(w.Build());
        Nodes()->GetAt(0)->Start();
        // Were it to act again, the add case would end at 70 instead of 55.
        Nodes()->GetAt(0)->Start();  // start-once: the second start does nothing
        EXPECT_EQ(run.Counter(counter).Get(), c.expected) << c.action;
        EXPECT_FALSE(Nodes()->GetAt(0)->IsRunning());
    }
}

TEST_F(WiresAndFlowTest, TimerCommandsDriveTheMissionTimer) {
    LeldWriter w;
    const uint32_t none = w.WireBlock({});
    w.Node(28).Word("pCommand", 4).Word("pValue", 0).Word("pFlags", 2).Wires("pWireCollection", none);
    w.Node(28).Word("pCommand", 2).Word("pValue", 15).Word("pFlags", 2);
    w.Node(28).Word("pCommand", 7).Word("pValue", 0).Word("pFlags", 2);
    w.Node(28).Word("pCommand", 8).Word("pValue", 0).Word("pFlags", 2);
    w.Node(28).Word("pCommand", 1).Word("pValue", 0).Word("pFlags", 2);  // no wires: unloaded
    w.Node(28).Word("pCommand", 6).Word("pValue", 0).Word("pFlags", 2);
    ScriptRun run(w.Build());
    MissionTimer* timer = run.Timer();
    timer->SetValue(40.0f);
    Nodes()->GetAt(1)->Start();
    EXPECT_FLOAT_EQ(timer->GetValue(), 55.0f);
    Nodes()->GetAt(0)->Start();
    EXPECT_TRUE(timer->IsVisible());
    EXPECT_FALSE(timer->IsPaused());
    EXPECT_FALSE(timer->IsCountingUp());
    Nodes()->GetAt(4)->Start();
    EXPECT_FALSE(timer->IsCountingUp());
    // 7 stores the value through the state store; 8 adds it back to the timer.
    auto* store = ServiceTable::Get<MissionStateStore>(ServiceId::MissionStateStore);
    Nodes()->GetAt(2)->Start();
    EXPECT_TRUE(timer->IsStored());
    store->LoadBlock(nullptr, 4096);
    store->WriteTimer();
    // Zeroing the timer first means the 55 read at the end can only have come from the store,
    // since 0 + 55 is 55.
    Nodes()->GetAt(5)->Start();
    EXPECT_FLOAT_EQ(timer->GetValue(), 0.0f);
    Nodes()->GetAt(3)->Start();
    EXPECT_FALSE(timer->IsStored());
    EXPECT_NEAR(timer->GetValue(), 55.0f, 0.01f);
}

TEST_F(WiresAndFlowTest, TimerWatchFiresOnReachingOrPassingItsValue) {
    LeldWriter w;
    w.Node(29).Wires("pWireCollection", w.WireBlock({{1, 1}})).Word("pValue", 60).Word("pFlags", 0);
    w.Node(7);
    ScriptRun run(w.Build());
    MissionTimer* timer = run.Timer();
    timer->SetPaused(false);
    timer->SetVisible(true);
    timer->SetValue(60.5f);
    Nodes()->GetAt(0)->Start();
    int firedAt = 0;
    for (int t = 1; t <= 120 && !firedAt; ++t) {
        run.Tick();
        if (!log.empty()) firedAt = t;
    }
    // 0.5 s down from 60.5: the reading reaches 60 at the 60th tick.
    EXPECT_NEAR(firedAt, 60, 1);
    // Held exactly at 60 it fires at every update.
    timer->SetPaused(true);
    // With the timer paused nothing can pass the value any more, so only an exact match can fire.
    // The watch was started once, so these firings also show that it stays scheduled after the
    // first.
    timer->SetValue(60.0f);
    log.clear();
    for (int t = 0; t < 3; ++t) {
        run.Tick();
        Nodes()->GetAt(1)->ScriptNode::Stop();
    }
    EXPECT_EQ(std::count(log.begin(), log.end(), "r0 start"), 3);
}

// ---- the run ----

TEST_F(WiresAndFlowTest, NodeZeroStartedBeforeTheFirstTickRunsInItAndAnOutcomeEndsAllUpdates) {
    LeldWriter w;
    w.Node(7);
    w.Node(7);
    ScriptRun run(w.Build());
    // The casts hold because both nodes use code 7, which the fixture's creator fills with
    // recording nodes.
    auto* zero = static_cast<RecordingNode*>(Nodes()->GetAt(0));
    auto* one = static_cast<RecordingNode*>(Nodes()->GetAt(1));
    run.StartNode0();
    one->Start();
    run.Tick();
    EXPECT_EQ(zero->updates, 1);
    EXPECT_EQ(one->updates, 1);
    run.Runtime()->GetEndController()->SetOutcome(3, -1, 1.0f);
    for (int t = 0; t < 10; ++t) run.Tick();
    EXPECT_EQ(zero->updates, 2);  // the outcome is acted on after the scheduled updates of its tick
    EXPECT_TRUE(zero->IsRunning());
    // Ending the mission empties the schedule without stopping the nodes, which is why node 0
    // still reports running while it gets no more updates.
    EXPECT_EQ(NodeSchedulingList()->Count(), 0u);
}

}  // namespace
