#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "core/kit/FileServices.h"
#include "kit/LevelStandIns.h"
#include "kit/city/MiniCity.h"
#include "script/FlowNodes.h"
#include "script/kit/LeldWriter.h"
#include "script/kit/ScriptKit.h"
#include "session/MissionTimer.h"
#include "session/kit/DrivableLevelTest.h"
#include "session/kit/RunSessionLevel.h"
#include "world/MoodSettings.h"

namespace {

using testkit::LeldWriter;
using testkit::ScriptRun;

// MiniCity's mission logic, loaded by the real sequencer and started by the world session.
class ScriptLevelTest : public DrivableLevelTest {};

int32_t CounterZero() {
    auto* counters = ServiceTable::Get<MissionCounterTable>(ServiceId::MissionCounterTable);
    return counters ? counters->GetCounter(0).Get() : -1;
}

ScriptNode* NodeAt(uint32_t index) {
    auto* table = ServiceTable::Get<NodeTable>(ServiceId::NodeTable);
    return table ? table->GetAt(index) : nullptr;
}

TEST_F(ScriptLevelTest, TheMissionLogicRunsFromTheFirstTick) {
    LevelStandIns stand(LevelStandIns::Mode::KeepRealAudioAndAnimation);
    struct Seen {
        uint32_t nodes = 0;
        int32_t counterAtStart = -1;
        bool delayWaiting = false;
        bool timerShown = false;
        bool timerCounting = false;
        int ticks = 0;
        int32_t counterAfterFirstTick = -1;
        bool delayDoneAfterFirstTick = false;
    } seen;
    testkit::SessionLevelPlan plan;
    plan.folder = &folder;
    plan.ticks = 30;
    plan.afterSessionStart = [&] {
        auto* table = ServiceTable::Get<NodeTable>(ServiceId::NodeTable);
        seen.nodes = table ? table->Count() : 0;
        seen.counterAtStart = CounterZero();
        seen.delayWaiting = NodeAt(1) && NodeAt(1)->IsRunning();
        if (auto* timer = ServiceTable::Get<MissionTimer>(ServiceId::MissionTimer)) {
            seen.timerShown = timer->IsVisible();
            seen.timerCounting = !timer->IsPaused();
        }
    };
    plan.afterSessionUpdate = [&] {
        if (++seen.ticks != 1) return;
        seen.counterAfterFirstTick = CounterZero();
        seen.delayDoneAfterFirstTick = NodeAt(1) && !NodeAt(1)->IsRunning();
    };
    const testkit::SessionLevelRun run = testkit::RunSessionLevel(plan);
    EXPECT_TRUE(run.missionLoaded);
    EXPECT_TRUE(run.sessionStarted);
    EXPECT_EQ(seen.nodes, 5u);
    // Node 0's relay acted inside the session's start: the counter set, the timer counting down.
    EXPECT_EQ(seen.counterAtStart, MiniCity::kLogicCounterSet);
    EXPECT_TRUE(seen.delayWaiting);
    EXPECT_TRUE(seen.timerShown);
    EXPECT_TRUE(seen.timerCounting);
    // The one-tick delay ran in the first tick and started the adding action.
    EXPECT_EQ(seen.counterAfterFirstTick, MiniCity::kLogicCounterSet + MiniCity::kLogicCounterAdd);
    EXPECT_TRUE(seen.delayDoneAfterFirstTick);
    for (int id : run.slotsLeft) ADD_FAILURE() << "slot " << id << " left filled";
    EXPECT_EQ(ServiceTable::Get(ServiceId::NodeTable), nullptr);
    EXPECT_EQ(ServiceTable::Get(ServiceId::MissionCounterTable), nullptr);
}

// ---- determinism ----

// A mission of every flow, counter and timer class that keeps itself busy: a delay loop adds to a
// counter, a counter condition and a threshold switch timer commands and relays, a timer watch
// restarts the loop.
LeldWriter BusyMission() {
    LeldWriter w;
    const uint32_t counter = w.Counter(0);
    const uint32_t none = w.WireBlock({});
    // 0 relay -> 1, 5, 6
    w.Node(1).Wires("pWireCollection", w.WireBlock({{1, 1}, {1, 5}, {1, 6}}));
    // 1 delay 7 -> 2 (add), 3 (threshold), 1 again
    w.Node(11).Wires("pWireCollection", w.WireBlock({{1, 2}, {1, 3}, {1, 1}})).Word("pFrameDelay", 7).Word("pFlags", 2);
    w.Node(17).Wires("pWireCollection", none).Counter("pCounterIndex", counter).Word("pValue", 3).Word("pAction", 2).Word("pFlags", 2);
    // 3 threshold 4, counts again -> 4 (condition relay) on, 8 (timer +2 s)
    w.Node(15).Wires("pWireCollection", w.WireBlock({{1, 4}, {1, 8}})).Word("pThreshold", 4).Word("pFlags", 1);
    // 4 condition relay: true starts 7 (plain node)
    w.Node(8).Wires("pWireCollection", w.WireBlock({{11, 7}}));
    // 5 counter condition: counter > 60 -> on: 9 (set counter 0), 4 stopped
    w.Node(4).Counter("pCounterIndex", counter).Wires("pWireCollection", w.WireBlock({{1, 9}, {2, 7}})).Word("pCondition", 4).Word("pValue", 60).Word("pFlags", 2);
    // 6 timer command: count down, shown
    w.Node(28).Word("pCommand", 4).Word("pValue", 0).Word("pFlags", 2).Wires("pWireCollection", none);
    w.Node(7);  // 7 plain node
    w.Node(28).Word("pCommand", 2).Word("pValue", 2).Word("pFlags", 2);  // 8 timer +2
    w.Node(17).Wires("pWireCollection", none).Counter("pCounterIndex", counter).Word("pValue", 0).Word("pAction", 1).Word("pFlags", 2);
    // 10 timer watch at 0 s -> 11 (timer -1 s)
    w.Node(29).Wires("pWireCollection", w.WireBlock({{1, 11}})).Word("pValue", 0).Word("pFlags", 2);
    w.Node(28).Word("pCommand", 3).Word("pValue", 1).Word("pFlags", 2);
    return w;
}

uint64_t Mix(uint64_t h, uint64_t v) { return (h ^ v) * 1099511628211ull; }

uint64_t RunHash() {
    ScriptRun run(BusyMission().Build());
    run.Timer()->SetValue(3.0f);
    run.StartNode0();
    run.Node(10)->Start();
    uint64_t h = 1469598103934665603ull;
    for (int t = 0; t < 1200; ++t) {
        run.Tick();
        for (uint32_t i = 0; i < 12; ++i) h = Mix(h, run.Node(i)->IsRunning());
        const ScheduledUpdateList* list = NodeSchedulingList();
        for (uint32_t i = 0; i < list->Count(); ++i) {
            const ScheduledUpdateList::Entry& e = list->EntryAt(i);
            uint32_t index = 0;
            while (index < 12 && run.Node(index) != e.object) ++index;
            h = Mix(h, (uint64_t(uint32_t(e.counter)) << 32) | uint32_t(e.interval));
            h = Mix(h, index);
        }
        h = Mix(h, uint32_t(run.Counter(0).Get()));
        h = Mix(h, std::bit_cast<uint32_t>(run.Timer()->GetValue()));
    }
    return h;
}

TEST(ScriptDeterminismTest, TwoRunsOfABusyMissionHashAlike) {
    const uint64_t first = RunHash();
    EXPECT_EQ(first, RunHash());
}

}  // namespace
