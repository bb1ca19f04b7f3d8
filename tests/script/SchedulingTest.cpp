#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ImplementationSwitch.h"
#include "platform/Debug.h"
#include "script/ScriptNode.h"
#include "script/kit/ScriptKit.h"

namespace {

using testkit::RecordingNode;
using Log = std::vector<std::string>;

// The signal queue (which makes the scheduling list) and the update lists in their slots; Tick is
// the scheduling part of the end controller's tick.
class SchedulingTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreateService<ScriptUpdateLists>(ServiceId::ScriptUpdateLists);
        CreateService<ScriptSignalQueue>(ServiceId::ScriptSignalQueue);
    }
    void TearDown() override {
        ServiceTable::Destroy(ServiceId::ScriptSignalQueue);
        ServiceTable::Destroy(ServiceId::ScriptUpdateLists);
    }
    ScriptSignalQueue* Queue() { return ServiceTable::Get<ScriptSignalQueue>(ServiceId::ScriptSignalQueue); }
    ScriptUpdateLists* Lists() { return ServiceTable::Get<ScriptUpdateLists>(ServiceId::ScriptUpdateLists); }
    void Tick() {
        Queue()->Flush();
        NodeSchedulingList()->Tick();
        Queue()->Flush();
    }
    // The tick numbers (from 1) at which the node was updated, over ticks ticks.
    std::vector<int> UpdateTicks(RecordingNode& node, int ticks) {
        std::vector<int> at;
        for (int t = 1; t <= ticks; ++t) {
            const int before = node.updates;
            Tick();
            if (node.updates != before) at.push_back(t);
        }
        return at;
    }
    Log log;
};

TEST_F(SchedulingTest, IntervalsDecideTheNextUpdate) {
    struct Case {
        std::vector<int32_t> intervals;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {{3}, {1, 4, 7, 10}},
        {{0}, {1}},
        {{-1}, {1}},
        {{1, 2}, {1, 2, 4, 6, 8, 10}},
    };
    for (const Case& c : cases) {
        RecordingNode node("n", &log);
        node.intervals = c.intervals;
        node.Start();
        EXPECT_EQ(UpdateTicks(node, 10), c.expected) << c.intervals[0];
        node.Stop();
        Tick();
    }
}

TEST_F(SchedulingTest, ANodeSilencedByZeroRunsAgainAfterStopAndStart) {
    RecordingNode node("n", &log);
    node.intervals = {0, 1};
    node.Start();
    EXPECT_EQ(UpdateTicks(node, 5), (std::vector<int>{1}));
    node.Stop();
    node.Start();  // stop then start in one tick: a fresh entry, updated at the next pass
    EXPECT_EQ(UpdateTicks(node, 3), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(NodeSchedulingList()->Count(), 1u);
}

TEST_F(SchedulingTest, StartThenStopInOneTickIsNeverScheduled) {
    RecordingNode node("n", &log);
    node.Start();
    node.Stop();
    EXPECT_TRUE(UpdateTicks(node, 3).empty());
    EXPECT_EQ(NodeSchedulingList()->Count(), 0u);
}

TEST_F(SchedulingTest, StartingARunningNodeOrStoppingAnIdleOnePostsNothing) {
    RecordingNode node("n", &log);
    node.Stop();
    EXPECT_EQ(Queue()->Count(), 0u);
    node.Start();
    node.Start();
    EXPECT_EQ(Queue()->Count(), 1u);
}

TEST_F(SchedulingTest, ANodeStoppedBeforeItsTurnIsSkippedAndItsCounterRestarts) {
    RecordingNode a("a", &log), b("b", &log);
    b.intervals = {2};
    a.Start();
    b.Start();
    Tick();  // both updated; b next in two ticks
    // a stops b directly (not through the queue) before b's turn: b stays listed, not running.
    a.onUpdate = [](RecordingNode* self) { static_cast<RecordingNode*>(self->user)->ScriptNode::Stop(); };
    a.user = &b;
    Tick();
    Tick();  // b's turn: not running, so not updated; counter back to 0
    EXPECT_EQ(b.updates, 1);
    const ScheduledUpdateList* list = NodeSchedulingList();
    for (uint32_t i = 0; i < list->Count(); ++i)
        if (list->EntryAt(i).object == &b) {
            // Removed by the flush of its stop notice in the same tick; a listed one would read 0.
            EXPECT_EQ(list->EntryAt(i).counter, 0);
        }
}

TEST_F(SchedulingTest, RemovingTheFirstOfThreeMovesTheThirdToTheFront) {
    RecordingNode a("a", &log), b("b", &log), c("c", &log);
    a.Start();
    b.Start();
    c.Start();
    Tick();
    a.Stop();
    log.clear();
    Tick();
    EXPECT_EQ(log, (Log{"c update", "b update"}));
}

TEST_F(SchedulingTest, ANodeStartedDuringTheScheduledUpdatesRunsFromTheNextTick) {
    RecordingNode a("a", &log), b("b", &log);
    a.user = &b;
    a.onUpdate = [](RecordingNode* self) { static_cast<RecordingNode*>(self->user)->Start(); };
    a.Start();
    Tick();
    EXPECT_EQ(b.updates, 0);
    Tick();
    EXPECT_EQ(b.updates, 1);
}

TEST_F(SchedulingTest, TheSixtyFifthNoticeAndThe129thNodeAreRefused) {
    platform::headless::ClearDebugLog();
    std::vector<std::unique_ptr<RecordingNode>> nodes;
    for (int i = 0; i < 65; ++i) nodes.push_back(std::make_unique<RecordingNode>("n", nullptr));
    for (auto& n : nodes) n->Start();
    EXPECT_EQ(Queue()->Count(), 64u);
    EXPECT_NE(platform::headless::DebugLog().find("ScriptSignalQueue"), std::string::npos);
    EXPECT_FALSE(nodes[64]->IsRunning());  // refused: still idle, so it can start later
    Queue()->Flush();
    for (int i = 0; i < 65; ++i) nodes.push_back(std::make_unique<RecordingNode>("n", nullptr));
    for (size_t i = 64; i < 128; ++i) nodes[i]->Start();
    Queue()->Flush();
    nodes[128]->Start();
    Queue()->Flush();
    EXPECT_EQ(NodeSchedulingList()->Count(), 128u);
    EXPECT_NE(platform::headless::DebugLog().find("ScheduledUpdateList: full"), std::string::npos);
}

TEST_F(SchedulingTest, ADestroyedNodeLeavesTheQueueTheListAndTheDrawList) {
    auto node = std::make_unique<RecordingNode>("n", nullptr, 2);
    RecordingNode other("o", &log);
    node->Start();
    other.Start();
    Tick();
    node->Stop();
    node->Start();
    node.reset();
    Tick();
    EXPECT_EQ(NodeSchedulingList()->Count(), 1u);
    EXPECT_EQ(Lists()->DrawnCount(), 0u);
}

TEST_F(SchedulingTest, StopNoticesFindTheirEntryAfterMovesErasesAndDuplicates) {
    RecordingNode a("a", &log), b("b", &log), c("c", &log);
    for (RecordingNode* n : {&a, &b, &c}) n->Start();
    Queue()->Flush();
    a.Stop();  // c moves into a's place
    Queue()->Flush();
    c.Stop();
    Queue()->Flush();
    ASSERT_EQ(NodeSchedulingList()->Count(), 1u);
    EXPECT_EQ(NodeSchedulingList()->GetAt(0), &b);
    // A node posted twice is listed twice; a stop removes one entry at a time.
    Queue()->Post(ScriptSignalQueue::kStart, &a);
    Queue()->Post(ScriptSignalQueue::kStart, &a);
    Queue()->Flush();
    EXPECT_EQ(NodeSchedulingList()->Count(), 3u);
    Queue()->Post(ScriptSignalQueue::kStop, &a);
    Queue()->Flush();
    EXPECT_EQ(NodeSchedulingList()->Count(), 2u);
    Queue()->Post(ScriptSignalQueue::kStop, &a);
    Queue()->Flush();
    ASSERT_EQ(NodeSchedulingList()->Count(), 1u);
    // After the list is erased (an outcome), nodes are listed and removed again as usual.
    NodeSchedulingList()->EraseAll();
    Queue()->Post(ScriptSignalQueue::kStart, &b);
    Queue()->Post(ScriptSignalQueue::kStart, &c);
    Queue()->Post(ScriptSignalQueue::kStop, &b);
    Queue()->Flush();
    ASSERT_EQ(NodeSchedulingList()->Count(), 1u);
    EXPECT_EQ(NodeSchedulingList()->GetAt(0), &c);
}

// ---- update lists ----

TEST_F(SchedulingTest, AdditionsDuringAPassAreVisitedAndRemovalsWaitForItsEnd) {
    RecordingNode a("a", &log), b("b", &log), c("c", &log);
    struct Ctx {
        ScriptUpdateLists* lists;
        RecordingNode* b;
        RecordingNode* c;
    } ctx{Lists(), &b, &c};
    a.user = &ctx;
    a.onUpdate = [](RecordingNode* self) {
        auto* ctx = static_cast<Ctx*>(self->user);
        if (self->updates > 1) return;
        ctx->lists->AddUpdated(ctx->c);
        ctx->lists->RemoveUpdated(ctx->b);
    };
    Lists()->AddUpdated(&a);
    Lists()->AddUpdated(&b);
    Lists()->UpdateAll();
    EXPECT_EQ(log, (Log{"a update", "b update", "c update"}));
    log.clear();
    Lists()->UpdateAll();
    EXPECT_EQ(log, (Log{"a update", "c update"}));
}

TEST_F(SchedulingTest, AddDrawnIfFollowsThePlayModeSwitch) {
    const int sw = GetGlobalSwitchId();
    const uint32_t before = ImplementationSwitch::Current(sw);
    struct Case {
        uint32_t current;
        uint32_t mode;
        bool listed;
    };
    const Case cases[] = {{0, 0, true}, {0, 1, true}, {0, 2, false}, {1, 1, false}, {1, 2, true},
                          {0xFFFF, 1, false}, {0xFFFF, 2, true}, {0, 3, false}};
    for (const Case& c : cases) {
        ImplementationSwitch::Select(sw, c.current);
        RecordingNode node("n", nullptr);
        Lists()->AddDrawnIf(&node, c.mode);
        EXPECT_EQ(Lists()->Lists(&node), c.listed) << c.current << " " << c.mode;
        Lists()->RemoveDrawn(&node);
    }
    ImplementationSwitch::Select(sw, before);
}

TEST_F(SchedulingTest, DrawModeTwoIsListedFromConstructionModeOneWhileRunning) {
    RecordingNode always("a", &log, 2), running("r", &log, 1), never("n", &log, 0);
    EXPECT_TRUE(Lists()->Lists(&always));
    EXPECT_FALSE(Lists()->Lists(&running));
    running.Start();
    never.Start();
    EXPECT_TRUE(Lists()->Lists(&running));
    EXPECT_FALSE(Lists()->Lists(&never));
    log.clear();
    Lists()->DrawAll(nullptr);
    EXPECT_EQ(log, (Log{"a draw", "r draw"}));
    running.Stop();
    EXPECT_FALSE(Lists()->Lists(&running));
    always.Stop();
    EXPECT_TRUE(Lists()->Lists(&always));
}

TEST_F(SchedulingTest, The33rdListEntryIsRefused) {
    platform::headless::ClearDebugLog();
    std::vector<std::unique_ptr<RecordingNode>> nodes;
    for (int i = 0; i < 33; ++i) {
        nodes.push_back(std::make_unique<RecordingNode>("n", nullptr));
        Lists()->AddUpdated(nodes.back().get());
    }
    EXPECT_EQ(Lists()->UpdatedCount(), 32u);
    EXPECT_FALSE(Lists()->Lists(nodes.back().get()));
    EXPECT_NE(platform::headless::DebugLog().find("update list full"), std::string::npos);
}

}  // namespace
