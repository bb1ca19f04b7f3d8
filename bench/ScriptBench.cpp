// The node scheduling list's Tick over 128 running nodes (update intervals 1, 3 and 10 in turn)
// with 64 notices flushed per tick (32 running nodes given a stop and a start notice), beside a bare loop that
// makes the same virtual Update calls on the same nodes in the same order (recorded from the list over one
// period of its schedule, so the bare side does no due-tick arithmetic of its own). Reports ns per tick,
// the best of ten alternating batches on each side, and their ratio (at most 2x wanted).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "BenchRatio.h"
#include "script/ScriptNode.h"

namespace {

constexpr int kNodes = 128;
constexpr int kChurned = 32;

class BenchNode : public ScriptNode {
public:
    explicit BenchNode(int32_t interval) : interval_(interval) {}
    int32_t Update() override {
        benchmark::DoNotOptimize(++updates);
        return interval_;
    }
    int32_t interval_;
    uint32_t updates = 0;
};

struct Scene {
    // The schedule repeats every 30 ticks (intervals 1, 3 and 10; the churned nodes run every tick).
    static constexpr int kPeriod = 30;
    std::vector<std::unique_ptr<BenchNode>> nodes;
    // The Update calls of each tick of one period, in the order the list made them.
    std::vector<BenchNode*> calls[kPeriod];
    int bareTick = 0;

    Scene() {
        ServiceTable::Set(ServiceId::ScriptSignalQueue, new ScriptSignalQueue());
        const int32_t intervals[] = {1, 3, 10};
        for (int i = 0; i < kNodes; ++i) {
            nodes.push_back(std::make_unique<BenchNode>(intervals[i % 3]));
            nodes.back()->Start();
            if (i == 63) Queue()->Flush();
        }
        Queue()->Flush();
        for (int i = 0; i < kPeriod; ++i) Tick();
        for (int i = 0; i < kPeriod; ++i) Tick(&calls[i]);
        // A second period must make the same calls, else the bare loop would not be the same work (their
        // order differs: the churned entries rotate through the list's tail).
        for (int i = 0; i < kPeriod; ++i) {
            std::vector<BenchNode*> again, first = calls[i];
            Tick(&again);
            std::sort(again.begin(), again.end());
            std::sort(first.begin(), first.end());
            if (again != first) std::printf("warning: tick %d of the second period makes other calls\n", i);
        }
    }
    static ScriptSignalQueue* Queue() { return ServiceTable::Get<ScriptSignalQueue>(ServiceId::ScriptSignalQueue); }
    // 64 notices: the last 32 nodes stopped and started again (a fresh entry each).
    void Notices() {
        ScriptSignalQueue* queue = Queue();
        for (int i = kNodes - kChurned; i < kNodes; ++i) {
            queue->Post(ScriptSignalQueue::kStop, nodes[size_t(i)].get());
            queue->Post(ScriptSignalQueue::kStart, nodes[size_t(i)].get());
        }
        queue->Flush();
    }
    void Tick(std::vector<BenchNode*>* record = nullptr) {
        Notices();
        ScheduledUpdateList* list = NodeSchedulingList();
        if (record) {
            // Due entries: BenchNode's Update never changes the list, so these are the calls Tick makes.
            for (uint32_t i = 0; i < list->Count(); ++i) {
                const ScheduledUpdateList::Entry& e = list->EntryAt(i);
                if (static_cast<uint32_t>(e.counter) + 1u == static_cast<uint32_t>(e.interval) && e.object->IsRunning())
                    record->push_back(static_cast<BenchNode*>(e.object));
            }
        }
        list->Tick();
    }
    // The same Update calls, on the same nodes in the same order, without the scheduling.
    void BareLoop() {
        for (BenchNode* node : calls[bareTick]) {
            // Laundered, so that the compiler cannot see the node's class and the call stays a
            // virtual call (as the list's is), not an inlined BenchNode::Update.
            ScriptNode* n = node;
            benchmark::DoNotOptimize(n);
            benchmark::DoNotOptimize(n->Update());
        }
        if (++bareTick == kPeriod) bareTick = 0;
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void BM_SchedulingTick(benchmark::State& state) {
    Scene& scene = TheScene();
    for (auto _ : state) scene.Tick();
}
BENCHMARK(BM_SchedulingTick);

void BM_BareUpdateLoop(benchmark::State& state) {
    Scene& scene = TheScene();
    for (auto _ : state) scene.BareLoop();
}
BENCHMARK(BM_BareUpdateLoop);

uint32_t TotalUpdates() {
    uint32_t total = 0;
    for (auto& node : TheScene().nodes) total += node->updates;
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    return benchratio::Main(argc, argv, [](const benchratio::Reporter&) {
        Scene& scene = TheScene();
        double tick = 0, bare = 0;
        uint32_t before = TotalUpdates();
        for (int i = 0; i < Scene::kPeriod; ++i) scene.Tick();
        const double tickCalls = (TotalUpdates() - before) / double(Scene::kPeriod);
        before = TotalUpdates();
        for (int i = 0; i < Scene::kPeriod; ++i) scene.BareLoop();
        const double bareCalls = (TotalUpdates() - before) / double(Scene::kPeriod);
        benchratio::BestPerCall(20000, [&](int) { scene.Tick(); }, [&](int) { scene.BareLoop(); }, &tick, &bare);
        std::printf("scheduling Tick of %d nodes with 64 notices: %.1f ns (%.1f updates), bare Update loop %.1f ns "
                    "(%.1f updates), best of ten batches: %.2fx",
                    kNodes, tick * 1e9, tickCalls, bare * 1e9, bareCalls, tick / bare);
        benchratio::Verdict(tick / bare, benchratio::AtMost(2.0),
                            "the Tick works out each node's due tick and posts and flushes the 64 notices; the bare "
                            "loop only calls Update");
        // The part of a tick the scheduling itself cannot shorten: posting and flushing the notices.
        double notices = 0;
        benchratio::BestPerCall(20000, [&](int) { scene.Notices(); }, [&](int) { scene.BareLoop(); }, &notices, &bare);
        std::printf("of which the 64 notices posted and flushed alone: %.1f ns\n", notices * 1e9);
    });
}
