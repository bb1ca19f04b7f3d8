// The whole game on the full-load variant of the test city (GameDataPlan kFullLoad: mission 1's
// density node asks every traffic category in full, its records bring 52 mission characters on
// foot who wander the pavements, its pursuit set-up sends the police), as the end-to-end test plays it: the process entry, GameBootstrap
// and the real state tree, the player's car driven on the keyboard, traffic, pedestrians, AI,
// pursuit, audio, effects, the HUD. Each of 2,400 driven ticks is timed as the game tick (the
// root state's timer) and as the frame's submission (the presentation), reported as median and
// 99th percentile against 2 ms each; after the drive the bare physics step of the same world is
// timed as many times. The subsystems the session and the world root reach through their faces
// are timed on the same ticks and given as shares of the tick (and of the frame, for what runs
// there), with the traffic manager's time per live traffic car. Counts printed are live ones:
// characters in the population's category lists, cars live in the vehicle manager less the
// player's, traffic cars by category; never pool sizes. Where they fall short of the full load
// (40 cars, 64 characters) the run says STILL DIFFERS: the vehicle pool holds 14 vehicles, so 13
// cars at most besides the player's. Then a scaling table: live cars 0, 10, 20, 40 by live
// characters 1 (the player alone), 16, 32, 64, each cell a run of its own whose data asks for its
// load as the variant asks for its own (parked mission cars up to kExtraCars, none now, the
// density node for the rest, the mission characters on foot less the player), 1,200 driven ticks each, the tick's mean and the live
// counts the cell reached (ambient pedestrians and traffic drivers come on top of the mission's).
// The headless display's call trace, injected answers and effect log are off for timed frames.
// Times are the monotonic clock's; a tick or frame whose thread lost its core meanwhile counts its
// thread CPU time instead. Run it pinned to one core. Headless; build Release.
// GAME_TICK_SPIKES=1 lists the full-load frames over 1 ms.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <ctime>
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
#include "vehicles/VehicleManager.h"

namespace {

using S = ServiceId;
// The monotonic clock: the thread's CPU clock costs over a microsecond a reading on this kind of
// machine, as much as a subsystem's whole tick, where this one costs some 30 ns.
using GameTickClock = std::chrono::steady_clock;

double GameTickThreadMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// A tick or a frame: the monotonic clock's time, read inside the thread's CPU clock; when the
// thread lost its core meanwhile (its CPU time falls short of the monotonic one) the CPU time,
// which then holds little more than the tick and one reading of that clock.
struct GameTickStopwatch {
    double cpuStart = 0.0;
    GameTickClock::time_point start;
    int preempted = 0;
    void Start() {
        cpuStart = GameTickThreadMs();
        start = GameTickClock::now();
    }
    double StopMs() {
        const double wall = std::chrono::duration<double, std::milli>(GameTickClock::now() - start).count();
        const double cpu = GameTickThreadMs() - cpuStart;
        if (cpu >= wall) return wall;
        ++preempted;
        return cpu;
    }
};

constexpr int kTicks = 2400;
constexpr int kCellTicks = 1200;
constexpr double kTargetMs = 2.0;
// Forward, then back, so that the car stays on MiniCity's ground.
constexpr int kShuttleTicks = 240;
// The full load the tick is meant to carry.
constexpr int kFullLoadCharacters = PedPopulation::kPoolSize;
constexpr int kFullLoadCars = 40;
// The vehicle pool's cars; the player's car takes one.
constexpr int kPoolCars = SimObjectPool::kSlotCounts[0] - 1;
constexpr int kScaleCars[] = {0, 10, 20, 40};
constexpr int kScaleCharacters[] = {1, 16, 32, 64};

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

// Cars live in the vehicle manager besides the player's.
int LiveCars() {
    auto* vehicles = ServiceTable::Get<VehicleManager>(S::VehicleManager);
    return vehicles ? std::max(0, int(vehicles->VehicleCount()) - 1) : 0;
}

double GameTickMsSince(GameTickClock::time_point start) {
    return std::chrono::duration<double, std::milli>(GameTickClock::now() - start).count();
}

// Milliseconds spent in each wrapped face over the drive.
enum GameTickPart { kEffects, kWorldRoot, kPursuit, kAiDrivers, kPedestrians, kTraffic, kAudio, kHud, kPartCount };
const char* const kGameTickPartNames[kPartCount] = {"effects",     "world root", "pursuit", "AI drivers",
                                                     "pedestrians", "traffic",    "audio",   "HUD"};
// By where they ran: in the game tick or in the frame's submission.
double g_partTickMs[kPartCount] = {}, g_partFrameMs[kPartCount] = {};
int g_partCalls[kPartCount] = {};
bool g_inFrame = false;

void GameTickAddPart(int part, double ms) {
    (g_inFrame ? g_partFrameMs : g_partTickMs)[part] += ms;
    ++g_partCalls[part];
}

template <int kPart>
struct GameTickTimed {
    static inline void (*original)(RootObject*) = nullptr;
    static void Call(RootObject* service) {
        const auto start = GameTickClock::now();
        original(service);
        GameTickAddPart(kPart, GameTickMsSince(start));
    }
};

template <int kPart>
struct GameTickTimedHud {
    static inline void (*original)(RootObject*, int32_t, CameraControlContext*) = nullptr;
    static void Call(RootObject* hud, int32_t player, CameraControlContext* context) {
        const auto start = GameTickClock::now();
        original(hud, player, context);
        GameTickAddPart(kPart, GameTickMsSince(start));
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

// One run of the game on data, driveTicks driven ticks timed, with what was live on them.
struct GameTickDrive {
    testkit::MissionOneRun run;
    std::vector<double> tickMs, frameMs, physicsMs;
    long characterSum = 0, carSum = 0, trafficSum = 0;
    int characterMost = 0, carMost = 0, trafficMost = 0;
    // At the drive's end (-1: nothing live), and traffic as it stood when the drive began.
    int characters = -1, cars = -1, traffic = -1;
    int charactersByCategory[PedPopulation::kLists] = {};
    int trafficByCategory[TrafficManager::kCategories] = {}, trafficAtStart[TrafficManager::kCategories] = {};
    // Ticks and frames timed by the thread's CPU time: it lost its core while they ran.
    int preempted = 0;
    double Mean(long sum) const { return run.drivenTicks > 0 ? double(sum) / run.drivenTicks : 0.0; }
};

// detailed: the subsystems timed through their faces and the bare physics step after the drive.
GameTickDrive GameTickRun(const testkit::GameDataPlan& data, int driveTicks, bool detailed) {
    GameTickDrive d;
    d.tickMs.reserve(size_t(driveTicks));
    d.frameMs.reserve(size_t(driveTicks));
    GameTickStopwatch watch;
    testkit::MissionOneFolder folder(data);
    testkit::MissionOnePlan plan;
    plan.folder = &folder.Folder();
    plan.driveTicks = driveTicks;
    plan.shuttleTicks = kShuttleTicks;
    plan.driveStarted = [&] {
        if (TrafficManager* t = TrafficManager::Live())
            for (int c = 0; c < TrafficManager::kCategories; ++c) d.trafficAtStart[c] = t->LiveCount(c);
        if (detailed) GameTickWrapAll();
        // The headless display traces every call for tests: the timed frames go without.
        platform::headless::SetCallRecording(false);
    };
    plan.beforeTick = [&](int) { watch.Start(); };
    plan.afterTick = [&](int) {
        d.tickMs.push_back(watch.StopMs());
        if (TrafficManager* t = TrafficManager::Live()) {
            const int live = int(t->Count());
            d.trafficSum += live;
            d.trafficMost = std::max(d.trafficMost, live);
        }
        if (PedPopulation* p = PedPopulation::Live()) {
            int byCategory[PedPopulation::kLists];
            const int live = LiveCharacters(*p, byCategory);
            d.characterSum += live;
            d.characterMost = std::max(d.characterMost, live);
        }
        const int cars = LiveCars();
        d.carSum += cars;
        d.carMost = std::max(d.carMost, cars);
    };
    plan.beforeFrame = [&](int) {
        g_inFrame = true;
        watch.Start();
    };
    plan.afterFrame = [&](int) {
        d.frameMs.push_back(watch.StopMs());
        g_inFrame = false;
    };
    plan.driveEnded = [&] {
        platform::headless::SetCallRecording(true);
        if (detailed) GameTickRestoreAll();
        if (PedPopulation* p = PedPopulation::Live()) d.characters = LiveCharacters(*p, d.charactersByCategory);
        d.cars = LiveCars();
        if (TrafficManager* t = TrafficManager::Live()) {
            d.traffic = int(t->Count());
            for (int c = 0; c < TrafficManager::kCategories; ++c) d.trafficByCategory[c] = t->LiveCount(c);
        }
        // The bare physics step of the same world, as many times as the game ticked.
        auto* physics = ServiceTable::Get<PhysicsWorldSetup>(S::PhysicsWorldSetup);
        for (int n = 0; detailed && physics && n < driveTicks; ++n) {
            const auto begin = GameTickClock::now();
            physics->Step();
            d.physicsMs.push_back(GameTickMsSince(begin));
        }
    };
    d.run = testkit::RunMissionOne(plan);
    d.preempted = watch.preempted;
    return d;
}

bool GameTickDriven(const GameTickDrive& d) { return d.run.inGameplay && d.run.carMade && d.run.drivenTicks > 0; }

// The data of a scaling cell: its cars asked for as the full-load variant asks for its own
// (parked mission cars up to kExtraCars first, then the density node in each traffic category),
// its characters as mission characters on foot besides the player.
testkit::GameDataPlan GameTickCellData(int cars, int characters) {
    testkit::GameDataPlan data;
    data.missionCars = std::min(cars, testkit::MissionOneActors::kExtraCars);
    const int density = std::min(cars - data.missionCars, int(TrafficManager::kPerCategory));
    data.trafficDensity = data.parkedDensity = data.attractorDensity = density;
    data.missionWalkers = characters - 1;
    return data;
}

// The full-load run's figures.
int GameTickReport(const GameTickDrive& d) {
    const testkit::MissionOneRun& run = d.run;
    std::printf("GameTickBench: the full-load test city, mission 1, %d driven ticks (wanted %d); live at the drive's "
                "end: %d characters, %d cars besides the player's (%d of them traffic)\n",
                run.drivenTicks, kTicks, d.characters, d.cars, d.traffic);
    std::printf("characters live by category (0-12) at the drive's end:");
    for (int c = 0; c < PedPopulation::kLists; ++c) std::printf(" %d", d.charactersByCategory[c]);
    std::printf("\ncharacters over the drive: %.1f live on average, %d at most\n", d.Mean(d.characterSum), d.characterMost);
    std::printf("cars over the drive: %.1f live on average, %d at most (the vehicle pool holds %d besides the "
                "player's)\n",
                d.Mean(d.carSum), d.carMost, kPoolCars);
    std::printf("the car went from (%.1f, %.1f) to (%.1f, %.1f, height %.1f)\n", run.carStart.x, run.carStart.z,
                run.carEnd.x, run.carEnd.z, run.carEnd.y);
    std::printf("traffic cars by category (%d asked in each) when the drive began:", int(TrafficManager::kPerCategory));
    for (int c = 0; c < TrafficManager::kCategories; ++c) std::printf(" %d", d.trafficAtStart[c]);
    std::printf("; at its end:");
    for (int c = 0; c < TrafficManager::kCategories; ++c) std::printf(" %d", d.trafficByCategory[c]);
    std::printf("\ntraffic over the drive: %.1f cars live on average, %d at most\n", d.Mean(d.trafficSum), d.trafficMost);
    for (const std::string& fault : run.faults) std::printf("fault: %s\n", fault.c_str());
    if (!GameTickDriven(d)) {
        std::printf("the game never reached a driven mission: nothing measured\n");
        return 1;
    }
    if (std::getenv("GAME_TICK_SPIKES"))
        for (size_t i = 0; i < d.frameMs.size(); ++i)
            if (d.frameMs[i] > 1.0) std::printf("frame %zu: %.3f ms\n", i, d.frameMs[i]);
    const GameTickFigures tick = GameTickSummary(d.tickMs), frame = GameTickSummary(d.frameMs),
                          physics = GameTickSummary(d.physicsMs);
    std::printf("%d of the %zu ticks and frames lost their core while timed: their thread CPU time counted\n",
                d.preempted, d.tickMs.size() + d.frameMs.size());
    GameTickAgainstTarget("game tick", tick);
    GameTickAgainstTarget("frame submission", frame);
    std::printf("%-18s median %7.2f us   p99 %7.2f us   mean %7.2f us   (%.1f%% of the tick's mean)\n",
                "bare physics step", 1000.0 * physics.median, 1000.0 * physics.p99, 1000.0 * physics.mean,
                tick.mean > 0.0 ? 100.0 * physics.mean / tick.mean : 0.0);
    const auto share = [](double part, double whole) { return whole > 0.0 ? 100.0 * part / whole : 0.0; };
    std::printf("shares of the full-load tick (%.1f ms over %d ticks; of the frame's submission, %.1f ms, where a "
                "part runs there):\n",
                tick.total, run.drivenTicks, frame.total);
    double inner = 0.0;
    for (int p = 0; p < kPartCount; ++p) {
        std::printf("  %-14s tick %5.1f%%  %7.4f ms/tick   %5d calls", kGameTickPartNames[p],
                    share(g_partTickMs[p], tick.total), g_partTickMs[p] / run.drivenTicks, g_partCalls[p]);
        if (g_partFrameMs[p] > 0.0) std::printf("   frame %5.1f%%", share(g_partFrameMs[p], frame.total));
        std::printf("\n");
        if (p >= kPursuit && p <= kAudio) inner += g_partTickMs[p];
    }
    std::printf("  %-14s tick %5.1f%%  (world root less the above: physics, vehicles, streaming, world)\n", "root rest",
                share(g_partTickMs[kWorldRoot] - inner, tick.total));
    std::printf("  %-14s tick %5.1f%%  (state tree, input, mission script, player control, cameras)\n", "other",
                share(tick.total - g_partTickMs[kEffects] - g_partTickMs[kWorldRoot] - g_partTickMs[kHud], tick.total));
    std::printf("traffic manager: %.3f us per live traffic car a tick (%.1f traffic cars live on average)\n",
                d.trafficSum > 0 ? 1000.0 * g_partTickMs[kTraffic] / double(d.trafficSum) : 0.0, d.Mean(d.trafficSum));
    if (d.characterMost < kFullLoadCharacters)
        std::printf("STILL DIFFERS: at most %d characters live, the full load is %d\n", d.characterMost,
                    kFullLoadCharacters);
    if (d.carMost < kFullLoadCars)
        std::printf("STILL DIFFERS: at most %d cars live besides the player's, the full load is %d: the vehicle pool "
                    "holds %d vehicles, the player's car one of them\n",
                    d.carMost, kFullLoadCars, kPoolCars + 1);
    return 0;
}

}  // namespace

int main() {
    testkit::GameDataPlan fullLoad;
    fullLoad.variant = testkit::GameDataVariant::kFullLoad;
    const int status = GameTickReport(GameTickRun(fullLoad, kTicks, true));
    if (status != 0) return status;

    std::printf("\nscaling: the tick's mean in ms by live cars (rows) and live characters (columns) asked for, %d "
                "driven ticks a cell;\n[the cars and characters live on average over the cell's ticks]\n",
                kCellTicks);
    std::printf("%10s", "");
    for (int characters : kScaleCharacters) std::printf("   %2d characters  ", characters);
    std::printf("\n");
    std::vector<std::string> capped;
    int preempted = 0, timed = 0;
    for (int cars : kScaleCars) {
        std::printf("%3d cars  ", cars);
        int reached = cars;
        for (int characters : kScaleCharacters) {
            const GameTickDrive d = GameTickRun(GameTickCellData(cars, characters), kCellTicks, false);
            if (!GameTickDriven(d)) {
                std::printf("  %-17s", "not driven");
                continue;
            }
            std::printf("  %6.3f [%2.0f, %2.0f]", GameTickSummary(d.tickMs).mean, d.Mean(d.carSum),
                        d.Mean(d.characterSum));
            reached = std::min(reached, d.carMost);
            preempted += d.preempted;
            timed += int(d.tickMs.size());
        }
        std::printf("\n");
        if (reached < cars)
            capped.push_back(std::to_string(cars) + " cars: a cell reached " + std::to_string(reached) + " at most");
    }
    std::printf("%d of the cells' %d ticks and as many frames lost their core while timed: their thread CPU time "
                "counted\n",
                preempted, timed);
    for (const std::string& note : capped)
        std::printf("%s (the vehicle pool holds %d vehicles, the player's car one of them)\n", note.c_str(),
                    kPoolCars + 1);
    return 0;
}
