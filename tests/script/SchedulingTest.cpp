#include <gtest/gtest.h>

#include <array>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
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
    // Refused by the list: idle again, so that a start once there is room schedules it.
    EXPECT_FALSE(nodes[128]->IsRunning());
    nodes[0]->Stop();
    Queue()->Flush();
    nodes[128]->Start();
    EXPECT_TRUE(nodes[128]->IsRunning());
    Queue()->Flush();
    EXPECT_EQ(NodeSchedulingList()->Count(), 128u);
    const int before = nodes[128]->updates;
    Tick();
    EXPECT_EQ(nodes[128]->updates, before + 1);
}

TEST_F(SchedulingTest, ANodeDrawnWhileRunningLeavesTheDrawListWhenTheFullListRefusesIt) {
    std::vector<std::unique_ptr<RecordingNode>> fill;
    for (int i = 0; i < 128; ++i) fill.push_back(std::make_unique<RecordingNode>("f", nullptr));
    for (int i = 0; i < 128; i += 64) {
        for (int j = i; j < i + 64; ++j) fill[size_t(j)]->Start();
        Queue()->Flush();
    }
    RecordingNode drawn("d", nullptr, 1);
    drawn.Start();
    EXPECT_EQ(Lists()->DrawnCount(), 1u);
    Queue()->Flush();
    EXPECT_FALSE(drawn.IsRunning());
    EXPECT_EQ(Lists()->DrawnCount(), 0u);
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

TEST_F(SchedulingTest, ADestroyedNodeListedTwiceLeavesNoEntryBehind) {
    auto node = std::make_unique<RecordingNode>("n", nullptr);
    RecordingNode other("o", &log);
    Queue()->Post(ScriptSignalQueue::kStart, node.get());
    other.Start();
    Queue()->Post(ScriptSignalQueue::kStart, node.get());
    Queue()->Flush();
    ASSERT_EQ(NodeSchedulingList()->Count(), 3u);
    node.reset();
    ASSERT_EQ(NodeSchedulingList()->Count(), 1u);
    EXPECT_EQ(NodeSchedulingList()->GetAt(0), &other);
    Tick();
    EXPECT_EQ(other.updates, 1);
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

// One flush applies its notices in order whether each takes the quick path or the list's own
// Append and Remove: a node posted while listed, stops walking the list after it, a start into
// the last free entry and one refused past it, a stop of a node never listed.
TEST_F(SchedulingTest, AFlushMixingEveryKindOfNoticeKeepsTheirOrder) {
    RecordingNode a("a", nullptr), b("b", nullptr), c("c", nullptr), idle("idle", nullptr);
    ScriptSignalQueue* queue = Queue();
    for (RecordingNode* n : {&a, &b, &a}) queue->Post(ScriptSignalQueue::kStart, n);
    queue->Post(ScriptSignalQueue::kStop, &b);
    queue->Post(ScriptSignalQueue::kStop, &a);
    queue->Post(ScriptSignalQueue::kStart, &c);
    queue->Post(ScriptSignalQueue::kStop, &idle);
    queue->Flush();
    ScheduledUpdateList* list = NodeSchedulingList();
    ASSERT_EQ(list->Count(), 2u);
    EXPECT_EQ(list->GetAt(0), &a);
    EXPECT_EQ(list->GetAt(1), &c);
    // Stops find their entries again once the doubled node is gone.
    queue->Post(ScriptSignalQueue::kStop, &a);
    queue->Post(ScriptSignalQueue::kStop, &c);
    queue->Flush();
    EXPECT_EQ(list->Count(), 0u);

    std::vector<std::unique_ptr<RecordingNode>> fill;
    for (int i = 0; i < 127; ++i) fill.push_back(std::make_unique<RecordingNode>("f", nullptr));
    for (int i = 0; i < 64; ++i) queue->Post(ScriptSignalQueue::kStart, fill[size_t(i)].get());
    queue->Flush();
    for (int i = 64; i < 127; ++i) queue->Post(ScriptSignalQueue::kStart, fill[size_t(i)].get());
    queue->Flush();
    platform::headless::ClearDebugLog();
    queue->Post(ScriptSignalQueue::kStart, &a);  // the 128th entry
    queue->Post(ScriptSignalQueue::kStart, &b);  // refused
    queue->Post(ScriptSignalQueue::kStop, fill[0].get());  // the last entry (a) moves to 0
    queue->Post(ScriptSignalQueue::kStart, &c);
    queue->Flush();
    EXPECT_NE(platform::headless::DebugLog().find("ScheduledUpdateList: full"), std::string::npos);
    ASSERT_EQ(list->Count(), 128u);
    EXPECT_EQ(list->GetAt(0), &a);
    EXPECT_EQ(list->GetAt(127), &c);
    for (uint32_t i = 0; i < list->Count(); ++i) EXPECT_NE(list->GetAt(i), &b);
    queue->Post(ScriptSignalQueue::kStop, &a);
    queue->Flush();
    EXPECT_EQ(list->GetAt(0), &c);
    list->EraseAll();
}

// ---- the scheduling list against a plain counting pass ----

// One random mission run on two worlds: the real scheduling list, and a plain model of the pass it
// stands for (each entry counted up in index order, updated when its counter meets its interval,
// removal moving the last entry in). Updates return intervals around and past the list's internal
// periods (0 and negative too) and start, stop and post for other nodes, flushing the queue inside
// the pass at times, so that entries move, leave and join while a pass runs.
class World {
public:
    static constexpr int kNodes = 150;
    virtual ~World() = default;
    virtual void Start(int id) = 0;
    virtual void Stop(int id) = 0;
    virtual void PostStart(int id) = 0;
    virtual void Flush() = 0;
    virtual void Tick() = 0;
    // (counter, interval, node id) of each entry in order.
    virtual std::vector<std::array<int32_t, 3>> Entries() const = 0;

    // Without double posts no node is ever listed twice, so every flush keeps to the list's quick path.
    World(uint64_t seed, bool doublePosts) : seed_(seed), doublePosts_(doublePosts) {}
    uint64_t Random(uint64_t a, uint64_t b) const {
        uint64_t x = seed_ ^ (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full);
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        return x ^ (x >> 31);
    }
    // A node's update: noted, may act on another node, returns its next interval.
    int32_t OnUpdate(int id) {
        log.push_back({tick, id});
        const uint64_t r = Random(tick * 1000 + uint64_t(id), ++updates_);
        const int other = int((r >> 16) % kNodes);
        switch ((r >> 8) % 12) {
            case 0: Start(other); break;
            case 1: Stop(other); break;
            case 2: Stop(other), Flush(); break;
            case 3: Start(other), Flush(); break;
            case 4: Stop(id), Start(id), Flush(); break;
            case 5: doublePosts_ ? PostStart(other) : Start(other); break;
            default: break;
        }
        static constexpr int32_t kIntervals[] = {1, 1, 1, 1, 1, 2, 2, 3, 3, 10, 7, 31, 63, 64, 65, 128, 200, 0, -1, 1, 1, 3, 1, 2};
        return kIntervals[r % std::size(kIntervals)];
    }
    void RunTick() {
        ++tick;
        for (uint64_t k = 0; k < 8; ++k) {
            const uint64_t r = Random(tick, k + 1000000);
            const int id = int((r >> 8) % kNodes);
            switch (r % 8) {
                case 0: case 1: case 2: Start(id); break;
                case 3: Stop(id); break;
                case 4: case 5: Stop(id), Start(id); break;
                case 6: doublePosts_ ? PostStart(id) : Start(id); break;
                default: Flush(); break;
            }
        }
        if (Random(tick, 7) % 4 != 0) Flush();
        Tick();
        if (Random(tick, 8) % 2 != 0) Flush();
    }
    std::vector<std::pair<uint32_t, int>> log;
    uint32_t tick = 0;

private:
    uint64_t seed_;
    bool doublePosts_;
    uint64_t updates_ = 0;
};

class RealWorld final : public World {
public:
    class Node : public ScriptNode {
    public:
        Node(RealWorld* world, int id) : world_(world), id_(id) {}
        int32_t Update() override { return world_->OnUpdate(id_); }
        int Id() const { return id_; }

    private:
        RealWorld* world_;
        int id_;
    };
    RealWorld(uint64_t seed, bool doublePosts) : World(seed, doublePosts) {
        for (int i = 0; i < kNodes; ++i) nodes_.push_back(std::make_unique<Node>(this, i));
    }
    void Start(int id) override { nodes_[size_t(id)]->Start(); }
    void Stop(int id) override { nodes_[size_t(id)]->Stop(); }
    void PostStart(int id) override { Queue()->Post(ScriptSignalQueue::kStart, nodes_[size_t(id)].get()); }
    void Flush() override { Queue()->Flush(); }
    void Tick() override { NodeSchedulingList()->Tick(); }
    std::vector<std::array<int32_t, 3>> Entries() const override {
        std::vector<std::array<int32_t, 3>> out;
        const ScheduledUpdateList* list = NodeSchedulingList();
        for (uint32_t i = 0; i < list->Count(); ++i) {
            const ScheduledUpdateList::Entry e = list->EntryAt(i);
            out.push_back({e.counter, e.interval, static_cast<Node*>(e.object)->Id()});
        }
        return out;
    }
    // The pass tells a node's own entry from a freed one by its object, so entries past the count stay zeroed.
    bool FreedEntriesAreZero() const {
        const ScheduledUpdateList* list = NodeSchedulingList();
        for (uint32_t i = list->Count(); i < list->Capacity(); ++i) {
            const ScheduledUpdateList::Entry e = list->EntryAt(i);
            if (e.counter != 0 || e.interval != 0 || e.object != nullptr) return false;
        }
        return true;
    }

private:
    static ScriptSignalQueue* Queue() { return ServiceTable::Get<ScriptSignalQueue>(ServiceId::ScriptSignalQueue); }
    std::vector<std::unique_ptr<Node>> nodes_;
};

class PlainWorld final : public World {
public:
    PlainWorld(uint64_t seed, bool doublePosts) : World(seed, doublePosts), running_(kNodes, false) {}
    void Start(int id) override {
        if (running_[size_t(id)] || queue_.size() >= ScriptSignalQueue::kCapacity) return;
        queue_.push_back({ScriptSignalQueue::kStart, id});
        running_[size_t(id)] = true;
    }
    void Stop(int id) override {
        if (!running_[size_t(id)]) return;
        if (queue_.size() < ScriptSignalQueue::kCapacity) queue_.push_back({ScriptSignalQueue::kStop, id});
        running_[size_t(id)] = false;
    }
    void PostStart(int id) override {
        if (queue_.size() < ScriptSignalQueue::kCapacity) queue_.push_back({ScriptSignalQueue::kStart, id});
    }
    void Flush() override {
        for (const auto& [kind, id] : queue_) {
            if (kind == ScriptSignalQueue::kStart) {
                if (list_.size() < 128) list_.push_back({0, 1, id});
                else if (!Listed(id)) running_[size_t(id)] = false;  // refused: idle again
                continue;
            }
            for (size_t i = 0; i < list_.size(); ++i)
                if (list_[i][2] == id) {
                    list_[i] = list_.back();
                    list_.pop_back();
                    break;
                }
        }
        queue_.clear();
    }
    void Tick() override {
        for (size_t i = 0; i < list_.size(); ++i) {
            list_[i][0] = int32_t(uint32_t(list_[i][0]) + 1u);
            if (list_[i][0] != list_[i][1]) continue;
            const int id = list_[i][2];
            if (running_[size_t(id)]) {
                const int32_t next = OnUpdate(id);
                if (i < list_.size() && list_[i][2] == id) list_[i][1] = next;
            }
            if (i < list_.size() && list_[i][2] == id) list_[i][0] = 0;
        }
    }
    std::vector<std::array<int32_t, 3>> Entries() const override { return list_; }

private:
    bool Listed(int id) const {
        for (const auto& entry : list_)
            if (entry[2] == id) return true;
        return false;
    }
    std::vector<bool> running_;
    std::vector<std::pair<uint32_t, int>> queue_;
    std::vector<std::array<int32_t, 3>> list_;
};

TEST_F(SchedulingTest, UpdatesComeInTheOrderAndAtTheTicksOfAPlainCountingPass) {
    const std::pair<uint64_t, bool> runs[] = {{1, true}, {2, true}, {77, true}, {3, false}, {78, false}};
    for (const auto& [seed, doublePosts] : runs) {
        RealWorld real(seed, doublePosts);
        PlainWorld plain(seed, doublePosts);
        size_t updates = 0;
        for (int t = 0; t < 1500; ++t) {
            real.RunTick();
            plain.RunTick();
            ASSERT_EQ(real.log, plain.log) << "seed " << seed << " tick " << real.tick;
            ASSERT_EQ(real.Entries(), plain.Entries()) << "seed " << seed << " tick " << real.tick;
            ASSERT_TRUE(real.FreedEntriesAreZero()) << "seed " << seed << " tick " << real.tick;
            updates += real.log.size();
            real.log.clear();
            plain.log.clear();
        }
        EXPECT_GT(updates, 5000u) << seed;  // the run kept many nodes busy
    }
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
