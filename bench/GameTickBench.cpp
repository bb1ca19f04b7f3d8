// The whole game on MiniCity's mission 1 as the end-to-end test plays it (the process entry,
// GameBootstrap and the real state tree, the player's car driven on the keyboard, the traffic and
// pedestrians the city makes room for, AI, audio, effects, the HUD): each of 2,400 driven ticks
// is timed as the game tick (the root state's timer) and as the frame's submission (the
// presentation), reported as median and 99th percentile; after the drive the bare physics step
// of the same world is timed 2,400 times in the same run. The per-tick shares of the subsystems
// the session and the world root reach through their faces are measured on the same ticks, and
// the traffic manager's time per live car. Counts printed are live ones: characters in the
// population's category lists, cars per traffic category, never pool sizes; MiniCity holds far
// fewer than the full load (64 characters, and traffic in every vehicle slot but the player's
// car), which the run says as STILL DIFFERS (the full load and its scaling table need a city
// with room for it). The headless display's call
// trace, injected answers and effect log are off for the timed frames.
// Times are the thread's CPU time. Targets: a tick under 2 ms, a frame's submission under 2 ms.
// Headless; build Release. GAME_TICK_SPIKES=1 lists the frames over 1 ms.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

#include "characters/PedPopulation.h"
#include "core/Factory.h"
#include "frontend/kit/MissionOneGame.h"
#include "physics/PhysicsWorldSetup.h"
#include "platform/Display.h"
#include "session/SessionFaces.h"
#include "session/WorldRoot.h"
#include "traffic/TrafficManager.h"
#include "vehicles/SimObjectPool.h"

namespace {

using S = ServiceId;
// The thread's own CPU time: on a shared machine it is the steadier figure.
struct GameTickClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<GameTickClock>;
    static constexpr bool is_steady = true;
    static time_point now() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return time_point(duration(int64_t(t.tv_sec) * 1000000000 + t.tv_nsec));
    }
};

constexpr int kTicks = 2400;
constexpr double kTargetMs = 2.0;
// Forward, then back, so that the car stays on MiniCity's ground.
constexpr int kShuttleTicks = 240;
// The full load the tick is meant to carry.
constexpr int kFullLoadCharacters = 64;
// The vehicle pool holds 14 vehicles; the player's car takes one.
constexpr int kFullLoadCars = SimObjectPool::kSlotCounts[0] - 1;

// Characters standing in the population's category lists, in all and by category.
int LiveCharacters(const PedPopulation& population, int* byCategory) {
    int live = 0;
    for (int c = 0; c < PedPopulation::kLists; ++c) {
        Character* const* list = nullptr;
        byCategory[c] = population.GetCategoryList(c, &list);
        live += byCategory[c];
    }
    return live;
}

double GameTickMsSince(GameTickClock::time_point start) {
    return std::chrono::duration<double, std::milli>(GameTickClock::now() - start).count();
}

// Milliseconds spent in each wrapped face over the drive.
enum GameTickPart { kEffects, kWorldRoot, kPursuit, kAiDrivers, kPedestrians, kTraffic, kAudio, kHud, kPartCount };
const char* const kGameTickPartNames[kPartCount] = {"effects",     "world root", "pursuit", "AI drivers",
                                                     "pedestrians", "traffic",    "audio",   "HUD"};
double g_partMs[kPartCount] = {};
int g_partCalls[kPartCount] = {};

template <int kPart>
struct GameTickTimed {
    static inline void (*original)(RootObject*) = nullptr;
    static void Call(RootObject* service) {
        const auto start = GameTickClock::now();
        original(service);
        g_partMs[kPart] += GameTickMsSince(start);
        ++g_partCalls[kPart];
    }
};

template <int kPart>
struct GameTickTimedHud {
    static inline void (*original)(RootObject*, int32_t, CameraControlContext*) = nullptr;
    static void Call(RootObject* hud, int32_t player, CameraControlContext* context) {
        const auto start = GameTickClock::now();
        original(hud, player, context);
        g_partMs[kPart] += GameTickMsSince(start);
        ++g_partCalls[kPart];
    }
};

// A face of type Face for id with its per-tick step timed under part; the original given back.
template <class Face>
struct GameTickSwap {
    ServiceId id;
    const Face* saved = nullptr;
    Face timed{};
    void Restore() {
        if (saved) LevelFaces<Face>::Set(id, saved);
    }
};

GameTickSwap<SessionServiceFace> g_sessionSwaps[2] = {{S::EffectManager}, {S::WorldRoot}};
GameTickSwap<RootServiceFace> g_rootSwaps[4] = {{S::PursuitSystem}, {S::AiDriverManager}, {S::PedPopulation},
                                                {S::TrafficManager}};
GameTickSwap<AudioRootFace> g_audioSwap{S::AudioRoot};
GameTickSwap<HudFace> g_hudSwap{S::HudManager};

template <int kPart, class Face>
void GameTickWrap(GameTickSwap<Face>& swap) {
    swap.saved = LevelFaces<Face>::Get(swap.id);
    if (!swap.saved || !swap.saved->update) {
        swap.saved = nullptr;
        return;
    }
    swap.timed = *swap.saved;
    GameTickTimed<kPart>::original = swap.saved->update;
    swap.timed.update = &GameTickTimed<kPart>::Call;
    LevelFaces<Face>::Set(swap.id, &swap.timed);
}

void GameTickWrapAll() {
    GameTickWrap<kEffects>(g_sessionSwaps[0]);
    GameTickWrap<kWorldRoot>(g_sessionSwaps[1]);
    GameTickWrap<kPursuit>(g_rootSwaps[0]);
    GameTickWrap<kAiDrivers>(g_rootSwaps[1]);
    GameTickWrap<kPedestrians>(g_rootSwaps[2]);
    GameTickWrap<kTraffic>(g_rootSwaps[3]);
    GameTickWrap<kAudio>(g_audioSwap);
    // The HUD's tick and its panel update.
    g_hudSwap.saved = LevelFaces<HudFace>::Get(S::HudManager);
    if (g_hudSwap.saved && g_hudSwap.saved->tick && g_hudSwap.saved->updatePlayerPanel) {
        g_hudSwap.timed = *g_hudSwap.saved;
        GameTickTimed<kHud>::original = g_hudSwap.saved->tick;
        GameTickTimedHud<kHud>::original = g_hudSwap.saved->updatePlayerPanel;
        g_hudSwap.timed.tick = &GameTickTimed<kHud>::Call;
        g_hudSwap.timed.updatePlayerPanel = &GameTickTimedHud<kHud>::Call;
        LevelFaces<HudFace>::Set(S::HudManager, &g_hudSwap.timed);
    } else {
        g_hudSwap.saved = nullptr;
    }
}

void GameTickRestoreAll() {
    for (auto& swap : g_sessionSwaps) swap.Restore();
    for (auto& swap : g_rootSwaps) swap.Restore();
    g_audioSwap.Restore();
    g_hudSwap.Restore();
}

struct GameTickFigures {
    double median = 0.0, p99 = 0.0, total = 0.0, mean = 0.0;
};

GameTickFigures GameTickSummary(std::vector<double> ms) {
    GameTickFigures f;
    if (ms.empty()) return f;
    for (double m : ms) f.total += m;
    f.mean = f.total / double(ms.size());
    std::sort(ms.begin(), ms.end());
    f.median = ms[ms.size() / 2];
    f.p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    return f;
}

void GameTickAgainstTarget(const char* what, const GameTickFigures& f) {
    std::printf("%-18s median %7.3f ms   p99 %7.3f ms   mean %7.3f ms", what, f.median, f.p99, f.mean);
    if (f.p99 <= kTargetMs)
        std::printf("   within the %.0f ms target\n", kTargetMs);
    else if (f.median <= kTargetMs)
        std::printf("   STILL DIFFERS: the median is within %.0f ms, the p99 over it by %.3f ms\n", kTargetMs,
                    f.p99 - kTargetMs);
    else
        std::printf("   STILL DIFFERS: over the %.0f ms target by %.3f ms (median)\n", kTargetMs, f.median - kTargetMs);
}

}  // namespace

int main() {
    std::vector<double> tickMs, frameMs, physicsMs;
    tickMs.reserve(kTicks);
    frameMs.reserve(kTicks);
    physicsMs.reserve(kTicks);
    GameTickClock::time_point start;
    int characters = -1, traffic = -1;
    int charactersByCategory[PedPopulation::kLists] = {};
    long characterSum = 0;
    int characterMost = 0;
    int trafficByCategory[TrafficManager::kCategories] = {}, trafficFilled[TrafficManager::kCategories] = {};
    long trafficSum = 0;
    int trafficMost = 0;

    testkit::MissionOneRun run;
    {
        testkit::MissionOneFolder folder;
        testkit::MissionOnePlan plan;
        plan.folder = &folder.Folder();
        plan.driveTicks = kTicks;
        plan.shuttleTicks = kShuttleTicks;
        plan.ambientTraffic = true;
        plan.trafficCount = TrafficManager::kPerCategory;
        plan.driveStarted = [&] {
            if (TrafficManager* t = TrafficManager::Live())
                for (int c = 0; c < TrafficManager::kCategories; ++c) trafficFilled[c] = t->LiveCount(c);
            GameTickWrapAll();
            // The headless display traces every call for tests: the timed frames go without.
            platform::headless::SetCallRecording(false);
        };
        plan.beforeTick = [&](int) { start = GameTickClock::now(); };
        plan.afterTick = [&](int) {
            tickMs.push_back(GameTickMsSince(start));
            if (TrafficManager* t = TrafficManager::Live()) {
                const int live = int(t->Count());
                trafficSum += live;
                trafficMost = std::max(trafficMost, live);
            }
            if (PedPopulation* p = PedPopulation::Live()) {
                int byCategory[PedPopulation::kLists];
                const int live = LiveCharacters(*p, byCategory);
                characterSum += live;
                characterMost = std::max(characterMost, live);
            }
        };
        plan.beforeFrame = [&](int) { start = GameTickClock::now(); };
        plan.afterFrame = [&](int) { frameMs.push_back(GameTickMsSince(start)); };
        plan.driveEnded = [&] {
            platform::headless::SetCallRecording(true);
            GameTickRestoreAll();
            if (PedPopulation* p = PedPopulation::Live()) characters = LiveCharacters(*p, charactersByCategory);
            if (TrafficManager* t = TrafficManager::Live()) {
                traffic = int(t->Count());
                for (int c = 0; c < TrafficManager::kCategories; ++c) trafficByCategory[c] = t->LiveCount(c);
            }
            // The bare physics step of the same world, as many times as the game ticked.
            if (auto* physics = ServiceTable::Get<PhysicsWorldSetup>(S::PhysicsWorldSetup)) {
                for (int n = 0; n < kTicks; ++n) {
                    const auto begin = GameTickClock::now();
                    physics->Step();
                    physicsMs.push_back(GameTickMsSince(begin));
                }
            }
        };
        run = testkit::RunMissionOne(plan);
    }

    std::printf("GameTickBench: MiniCity mission 1, %d driven ticks (wanted %d), %d characters and %d traffic cars live "
                "at the drive's end\n",
                run.drivenTicks, kTicks, characters, traffic);
    std::printf("characters live by category (0-12) at the drive's end:");
    for (int c = 0; c < PedPopulation::kLists; ++c) std::printf(" %d", charactersByCategory[c]);
    std::printf("\ncharacters over the drive: %.1f live on average, %d at most\n",
                run.drivenTicks > 0 ? double(characterSum) / run.drivenTicks : 0.0, characterMost);
    std::printf("the car went from (%.1f, %.1f) to (%.1f, %.1f, height %.1f)\n", run.carStart.x, run.carStart.z,
                run.carEnd.x, run.carEnd.z, run.carEnd.y);
    std::printf("traffic: %d vehicles live after the fill (%d wanted in each category):", run.trafficAfterFill,
                int(TrafficManager::kPerCategory));
    for (int c = 0; c < TrafficManager::kCategories; ++c) std::printf(" %d", trafficFilled[c]);
    std::printf(" by category; %d at the drive's end:", traffic);
    for (int c = 0; c < TrafficManager::kCategories; ++c) std::printf(" %d", trafficByCategory[c]);
    std::printf("\n");
    std::printf("traffic over the drive: %.1f vehicles live on average, %d at most\n",
                run.drivenTicks > 0 ? double(trafficSum) / run.drivenTicks : 0.0, trafficMost);
    for (const std::string& fault : run.faults) std::printf("fault: %s\n", fault.c_str());
    if (!run.inGameplay || !run.carMade || run.drivenTicks == 0) {
        std::printf("the game never reached a driven mission: nothing measured\n");
        return 1;
    }
    if (std::getenv("GAME_TICK_SPIKES"))
        for (size_t i = 0; i < frameMs.size(); ++i)
            if (frameMs[i] > 1.0) std::printf("frame %zu: %.3f ms\n", i, frameMs[i]);
    const GameTickFigures tick = GameTickSummary(tickMs), frame = GameTickSummary(frameMs),
                          physics = GameTickSummary(physicsMs);
    GameTickAgainstTarget("game tick", tick);
    GameTickAgainstTarget("frame submission", frame);
    std::printf("%-18s median %7.3f ms   p99 %7.3f ms   mean %7.3f ms   (%.1f%% of the tick's mean)\n",
                "bare physics step", physics.median, physics.p99, physics.mean,
                tick.mean > 0.0 ? 100.0 * physics.mean / tick.mean : 0.0);
    // The HUD's panel update and step run with the scene's drawing: shares are of tick and frame.
    const double all = tick.total + frame.total;
    std::printf("shares of tick and frame time (%d ticks, %.1f ms in all):\n", run.drivenTicks, all);
    double inner = 0.0;
    for (int p = 0; p < kPartCount; ++p) {
        std::printf("  %-14s %6.1f%%  %7.4f ms/tick  %5d calls\n", kGameTickPartNames[p],
                    all > 0.0 ? 100.0 * g_partMs[p] / all : 0.0, g_partMs[p] / run.drivenTicks, g_partCalls[p]);
        if (p >= kPursuit && p <= kAudio) inner += g_partMs[p];
    }
    const double rootRest = g_partMs[kWorldRoot] - inner;
    std::printf("  %-14s %6.1f%%  (world root less the above: physics, vehicles, streaming, world)\n", "root rest",
                all > 0.0 ? 100.0 * rootRest / all : 0.0);
    const double outside = all - g_partMs[kEffects] - g_partMs[kWorldRoot] - g_partMs[kHud];
    std::printf("  %-14s %6.1f%%  (state tree, input, mission script, player control, cameras, drawing)\n", "other",
                all > 0.0 ? 100.0 * outside / all : 0.0);
    // Microseconds of the traffic manager's tick per live car, over the timed ticks.
    std::printf("traffic manager: %.3f us per live car a tick (%.1f cars live on average)\n",
                trafficSum > 0 ? 1000.0 * g_partMs[kTraffic] / double(trafficSum) : 0.0,
                run.drivenTicks > 0 ? double(trafficSum) / run.drivenTicks : 0.0);
    if (characterMost < kFullLoadCharacters)
        std::printf("STILL DIFFERS: at most %d characters live, the full load is %d (MiniCity, not the full-load city)\n",
                    characterMost, kFullLoadCharacters);
    if (trafficMost < kFullLoadCars)
        std::printf("STILL DIFFERS: at most %d cars live, the full load is %d (MiniCity, not the full-load city)\n",
                    trafficMost, kFullLoadCars);
    return 0;
}
