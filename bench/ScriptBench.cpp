// The node scheduling list's Tick over 128 running nodes (update intervals 1, 3 and 10 in turn)
// with 64 notices flushed per tick (32 running nodes given a stop and a start notice), beside a bare loop that
// makes the same virtual Update calls on the same nodes. Reports ns per tick; the scheduling's
// bookkeeping should keep it within 2x of the bare calls.
#include <benchmark/benchmark.h>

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
    std::vector<std::unique_ptr<BenchNode>> nodes;
    // The Update calls of one steady tick, in the order the list makes them.
    std::vector<BenchNode*> calls;
    int tick = 0;

    Scene() {
        ServiceTable::Set(ServiceId::ScriptSignalQueue, new ScriptSignalQueue());
        const int32_t intervals[] = {1, 3, 10};
        for (int i = 0; i < kNodes; ++i) {
            nodes.push_back(std::make_unique<BenchNode>(intervals[i % 3]));
            nodes.back()->Start();
            if (i == 63) Queue()->Flush();
        }
        Queue()->Flush();
        for (int i = 0; i < 30; ++i) Tick();
    }
    static ScriptSignalQueue* Queue() { return ServiceTable::Get<ScriptSignalQueue>(ServiceId::ScriptSignalQueue); }
    void Tick() {
        // 64 notices: the last 32 nodes stopped and started again (a fresh entry each).
        ScriptSignalQueue* queue = Queue();
        for (int i = kNodes - kChurned; i < kNodes; ++i) {
            queue->Post(ScriptSignalQueue::kStop, nodes[size_t(i)].get());
            queue->Post(ScriptSignalQueue::kStart, nodes[size_t(i)].get());
        }
        Queue()->Flush();
        NodeSchedulingList()->Tick();
        ++tick;
    }
    // The same number of Update calls, due by interval, on the same nodes.
    void BareLoop() {
        for (auto& node : nodes) {
            ScriptNode* n = node.get();
            if (tick % static_cast<BenchNode*>(n)->interval_ == 0 || static_cast<BenchNode*>(n)->interval_ == 1 ||
                (&node - &nodes[0]) >= kNodes - kChurned)
                benchmark::DoNotOptimize(n->Update());
        }
        ++tick;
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
        for (int i = 0; i < 30; ++i) scene.Tick();
        const double tickCalls = (TotalUpdates() - before) / 30.0;
        before = TotalUpdates();
        for (int i = 0; i < 30; ++i) scene.BareLoop();
        const double bareCalls = (TotalUpdates() - before) / 30.0;
        benchratio::BestPerCall(20000, [&](int) { scene.Tick(); }, [&](int) { scene.BareLoop(); }, &tick, &bare);
        std::printf("scheduling Tick of %d nodes with 64 notices: %.1f ns (%.1f updates), bare Update loop %.1f ns "
                    "(%.1f updates): %.2fx (at most 2x)\n",
                    kNodes, tick * 1e9, tickCalls, bare * 1e9, bareCalls, tick / bare);
    });
}
