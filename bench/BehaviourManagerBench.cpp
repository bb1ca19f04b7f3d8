// 64 characters, each lent a state of six behaviours (avoid, wander, cohesion, separation, dodge,
// flee), through 22 updates (one perception and one target pass among them): ns per
// CBehaviourManager::Update beside a plain loop that calls the same behaviours' Update for every
// character and sums the proposals, in one run. The manager's blending, queues and delivery
// should stay within 2x of the bare calls.
#include <benchmark/benchmark.h>

#include "BenchRatio.h"
#include "ai/BehaviourState.h"
#include "ai/Behaviours.h"
#include "ai/PersonalityFile.h"
#include "ai/kit/AcpWriter.h"
#include "ai/kit/BehaviourKit.h"

namespace {

constexpr int kBenchCharacters = 64;
constexpr int kBenchUpdates = 22;

// Personality 0 has one empty group. Personalities 1 and 2 are identical, with flee and dodge in
// the first group and the other four behaviours in the second, so all characters carry the same
// load.
std::vector<uint8_t> SixBehaviourImage() {
    AcpWriter w(true);
    w.Personality(0).Group();
    for (int p = 0; p < 2; ++p)
        w.Personality(32)
            .Group()
            .Entry(acp::kFlee, 1.0f, {0})
            .Entry(acp::kDodge, 1.0f)
            .Group()
            .Entry(acp::kAvoid, 1.0f)
            .Entry(acp::kWander, 0.5f)
            .Entry(acp::kCohesion, 0.3f)
            .Entry(acp::kSeparation, 0.7f);
    return w.Bytes();
}

// Each benchmark builds its own scene, so neither starts from characters the other has already
// moved on.
struct BenchScene {
    BenchScene() : scene(SixBehaviourImage()) {
        scene.world.obstacles = {{0, Vec4(3, 0, 3, 1), 0.5f}};
        scene.world.colliders = {{Vec4(-20, 0, 4, 1), Vec4(1, 0, 0, 0), 12.0f, 0}};
        scene.world.probesReady = true;
        for (int i = 0; i < kBenchCharacters; ++i) {
            KitActor a;
            a.category = 12;
            a.speed = 1.0f;
            // An 8 by 8 grid with 1.5 between neighbours: character 10 stands at x = 3, z = 1.5.
            a.position = Vec4(float(i % 8) * 1.5f, 0.0f, float(i / 8) * 1.5f, 1.0f);
            people.push_back(scene.world.Add(a));
            // Characters 0 to 31 get personality 1 and 32 to 63 get personality 2.
            scene.manager->AssociatePersonality(people.back(), 1 + i / 32, nullptr);
        }
    }
    BehaviourScene scene;
    std::vector<Character*> people;
};

void BM_ManagerUpdate(benchmark::State& state) {
    BenchScene b;
    for (auto _ : state) {
        for (int u = 0; u < kBenchUpdates; ++u) {
            // Cleared before each update so that recorded events cannot pile up over the run. The
            // plain loop clears them too, inside its timed part, which keeps the comparison even.
            b.scene.world.events.clear();
            b.scene.manager->Update();
        }
    }
    // An iteration holds 22 updates. The rate divides their number by the elapsed time, and the
    // inversion turns that into time per update.
    state.counters["ns/update"] = benchmark::Counter(double(state.iterations()) * kBenchUpdates,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ManagerUpdate);

// Never calls the manager's Update; it uses only the states that the scene's constructor had
// assigned.
void BM_PlainBehaviourLoop(benchmark::State& state) {
    BenchScene b;
    BehaviourWorld& w = b.scene.world;
    float sum = 0.0f;
    for (auto _ : state) {
        for (int u = 0; u < kBenchUpdates; ++u) {
            b.scene.world.events.clear();
            for (Character* c : b.people) {
                BehaviourState* s = b.scene.StateOf(c);
                // A behaviour's Update is not told which character it serves, so this shared block
                // must describe the current one before its slots run.
                CurrentCharacterBlock& block = behaviour_globals::Current();
                block.position = w.Position(c);
                block.forward = w.Forward(c);
                block.speed = w.Speed(c);
                for (int32_t g = 0; g < s->GroupCount(); ++g) {
                    for (int32_t i = 0; i < s->SlotCount(g); ++i) {
                        // Fresh outputs for each call, so one behaviour's proposal cannot carry
                        // over into the next.
                        int32_t action = 0, mode = 1;
                        float turn = 0.0f;
                        Vec4 steering(0, 0, 0, 0);
                        s->Slot(g, i).behaviour->Update(&action, &turn, &steering, &mode);
                        // Summing the results, with DoNotOptimize below, keeps the compiler from
                        // dropping the work.
                        sum += steering.x + steering.z + turn;
                    }
                }
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["ns/update"] = benchmark::Counter(double(state.iterations()) * kBenchUpdates,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainBehaviourLoop);

}  // namespace

// The ratio is taken over whole iterations of equal size, 22 updates of 64 characters on both
// sides.
int main(int argc, char** argv) {
    return benchratio::Main(argc, argv, [](const benchratio::Reporter& r) {
        r.Ratio("behaviour manager update against the plain behaviour loop", "BM_ManagerUpdate",
                "BM_PlainBehaviourLoop", benchratio::AtMost(2.0),
                "the manager blends the proposals by priority, keeps its perception and target queues and delivers "
                "the result to each character; the plain loop only calls the behaviours' Update and sums");
    });
}
