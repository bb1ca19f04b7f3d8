// The whole game on the full-load variant of the test city (GameDataPlan kFullLoad: mission 1's
// density node asks every traffic category in full, its records bring mission characters on foot
// who wander the pavements, its pursuit set-up sends the police), as the program runs it: the
// process entry, GameBootstrap and the real state tree, the player's car driven on the keyboard,
// traffic, pedestrians, AI, pursuit, audio, effects, the HUD. Each frame is what the program's
// frame loop does at 60 frames a second: the clock moves on by two game ticks, the frame
// scheduler runs every timer then due (two 120 Hz game ticks, the sound engine's and the music
// stream's timers) and the frame is presented once.
//
// Everything is timed on the thread's CPU clock, never the wall clock (the machine is shared). A
// reading of that clock costs about as much as a small subsystem's tick, so every reading's own
// cost (what two readings straight after each other measure) is taken off the span it ends.
// First a plain drive: each frame read twice, its timers and its presentation, as median, 99th
// percentile and mean against their targets, and the CPU per frame. Then the same drive with
// every part timed: the three timers (through stand-ins the scheduler calls in their place) and
// the subsystems the session and the world root reach through their faces. Each span between two
// readings is charged to the part then running, so the shares are of one clock and sum to 100%.
// After the drive the bare physics step of the same world runs as many times as the game ticked,
// timed as a whole run and divided.
//
// Counts printed are live ones: characters in the population's category lists, cars live in the
// vehicle manager less the player's, traffic cars by category; never pool sizes. Where they fall
// short of the full load (40 cars, 64 characters) the run says STILL DIFFERS. Then a scaling
// table: live cars 0, 10, 20, 40 by live characters 1 (the player alone), 16, 32, 64, each cell a
// plain drive of its own whose data asks for its load as the variant asks for its own (parked
// mission cars up to kExtraCars, the density node for the rest, the mission characters on foot
// less the player), the frame's mean CPU and the live counts the cell reached (ambient
// pedestrians and traffic drivers come on top of the mission's). The headless display keeps no
// trace or effect log (its default). Run it pinned to one core. Headless; build Release.
// GAME_TICK_SPIKES=1 lists the full-load frames over 1 ms.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "app/GameBootstrap.h"
#include "audio/MusicStream.h"
#include "audio/SoundEngine.h"
#include "characters/PedPopulation.h"
#include "core/Factory.h"
#include "core/FrameScheduler.h"
#include "frontend/LoadingState.h"
#include "frontend/kit/MissionOneGame.h"
#include "physics/PhysicsWorldSetup.h"
#include "platform/Clock.h"
#include "platform/Display.h"
#include "session/SessionFaces.h"
#include "session/WorldRoot.h"
#include "traffic/TrafficManager.h"
#include "vehicles/SimObjectPool.h"
#include "vehicles/VehicleManager.h"

namespace {

using S = ServiceId;

constexpr int kFrames = 1200;
constexpr int kCellFrames = 600;
constexpr int kTicksPerFrame = 2;
// Targets: a game tick and a frame's submission within 2 ms each, so the frame's timers (two
// ticks, sound, music) within 4 ms; the whole frame within 1/60 s on one core.
constexpr double kTickTargetMs = 2.0;
constexpr double kTimersTargetMs = kTicksPerFrame * kTickTargetMs;
constexpr double kPresentTargetMs = 2.0;
constexpr double kFrameTargetMs = 1000.0 / 60.0;
// Forward, then back, so that the car stays on MiniCity's ground.
constexpr int kShuttleFrames = 120;
// The full load the game is meant to carry.
constexpr int kFullLoadCharacters = PedPopulation::kPoolSize;
constexpr int kFullLoadCars = 40;
// The vehicle pool's cars; the player's car takes one.
constexpr int kPoolCars = SimObjectPool::kSlotCounts[0] - 1;
constexpr int kScaleCars[] = {0, 10, 20, 40};
constexpr int kScaleCharacters[] = {1, 16, 32, 64};

// Where a frame's CPU goes. kOther is what runs outside every other part: the frame scheduler
// itself between its timers. kGameTick, kSoundTimer and kMusicTimer are the timers less the
// parts they reach; kPresent the frame's submission less the parts it reaches; kWorldRoot the
// world root less the parts it reaches (physics, vehicles, streaming, world).
enum GameTickPart {
    kOther,
    kGameTick,
    kSoundTimer,
    kMusicTimer,
    kPresent,
    kEffects,
    kWorldRoot,
    kPursuit,
    kAiDrivers,
    kPedestrians,
    kTraffic,
    kAudio,
    kHud,
    kPartCount
};
const char* const kGameTickPartNames[kPartCount] = {
    "frame scheduler",     "game tick",     "sound engine timer", "music stream timer", "frame submission",
    "effects",             "world root",    "pursuit",            "AI drivers",         "pedestrians",
    "traffic",             "audio root",    "HUD"};
const char* const kGameTickPartNotes[kPartCount] = {
    "between the timers",
    "state tree, input, mission script, player control, cameras",
    "",
    "",
    "scene, HUD and sprites drawn and presented",
    "",
    "physics, vehicles, streaming, world",
    "",
    "",
    "",
    "",
    "",
    ""};

// The thread's CPU time charged span by span: each span between two readings, less a reading's
// own cost, goes to the part on top of the stack.
struct GameTickLedger {
    double last = 0.0, frameMs = 0.0;
    int stack[16] = {};
    int depth = 0;
    // By where a part ran: inside a game tick or elsewhere (the other timers, the submission).
    double tickMs[kPartCount] = {}, elsewhereMs[kPartCount] = {};
    long calls[kPartCount] = {};
    bool inTick = false;

    void Charge() {
        const double now = benchratio::ThreadSeconds();
        const double ms = std::max(0.0, now - last - benchratio::ThreadClockCost()) * 1e3;
        last = now;
        (inTick ? tickMs : elsewhereMs)[stack[depth - 1]] += ms;
        frameMs += ms;
    }
    // A frame begins: the scheduler's part until a timer is entered.
    void BeginFrame() {
        depth = 1;
        stack[0] = kOther;
        frameMs = 0.0;
        last = benchratio::ThreadSeconds();
    }
    // What the bench does between spans (counting, recording) is charged to nobody.
    void Pause() { Charge(); }
    void Resume() { last = benchratio::ThreadSeconds(); }
    void Enter(int part) {
        if (depth == 0) return;
        Charge();
        stack[depth++] = part;
        ++calls[part];
    }
    void Leave() {
        if (depth <= 1) return;
        Charge();
        --depth;
    }
    double Total() const {
        double total = 0.0;
        for (int p = 0; p < kPartCount; ++p) total += tickMs[p] + elsewhereMs[p];
        return total;
    }
};
GameTickLedger g_ledger;

template <int kPart>
struct GameTickTimed {
    static inline void (*original)(RootObject*) = nullptr;
    static void Call(RootObject* service) {
        g_ledger.Enter(kPart);
        original(service);
        g_ledger.Leave();
    }
};

template <int kPart>
struct GameTickTimedHud {
    static inline void (*original)(RootObject*, int32_t, CameraControlContext*) = nullptr;
    static void Call(RootObject* hud, int32_t player, CameraControlContext* context) {
        g_ledger.Enter(kPart);
        original(hud, player, context);
        g_ledger.Leave();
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
        saved = nullptr;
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

void GameTickWrapFaces() {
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

void GameTickRestoreFaces() {
    for (auto& swap : g_sessionSwaps) swap.Restore();
    for (auto& swap : g_rootSwaps) swap.Restore();
    g_audioSwap.Restore();
    g_hudSwap.Restore();
}

// Stands in the frame scheduler for one of the program's timers and times it. It stays
// registered for the rest of the run (the scheduler sets a new timer's first due time far back,
// and the program's own client could not be run again to catch up); it passes nothing on once its
// client is gone.
class GameTickTimerStandIn : public TimerClient {
public:
    GameTickTimerStandIn(int part, TimerClient* (*live)()) : part_(part), live_(live) {}
    // Takes the client's place at its rate; false when the client runs no timer.
    bool Replace(FrameScheduler& scheduler) {
        client_ = live_();
        std::int64_t due = 0, period = 0;
        if (!client_ || !scheduler.TimerOf(client_, &due, &period) || period <= 0) return false;
        scheduler.RemoveTimer(client_);
        catchingUp_ = true;
        return scheduler.AddTimer(this, CounterFrequency() / float(period));
    }
    // After the scheduler has run the stand-in up to now.
    void CaughtUp() { catchingUp_ = false; }
    void OnTimer() override {
        if (catchingUp_ || !client_ || live_() != client_) return;
        g_ledger.Enter(part_);
        const bool wasInTick = g_ledger.inTick;
        g_ledger.inTick = part_ == kGameTick;
        client_->OnTimer();
        g_ledger.Leave();
        g_ledger.inTick = wasInTick;
    }
    void SetInterpolation(float fraction) override {
        if (!catchingUp_ && client_ && live_() == client_) client_->SetInterpolation(fraction);
    }

private:
    int part_;
    TimerClient* (*live_)();
    TimerClient* client_ = nullptr;
    bool catchingUp_ = false;
};

TimerClient* LiveGameRoot() { return LoadingState::Live(); }
TimerClient* LiveSoundEngine() { return ServiceTable::Get<SoundEngine>(S::SoundEngine); }
TimerClient* LiveMusicStream() { return ServiceTable::Get<MusicStream>(S::MusicStream); }

struct GameTickFigures {
    double median = 0.0, p99 = 0.0, mean = 0.0;
};

GameTickFigures GameTickSummary(std::vector<double> ms) {
    GameTickFigures f;
    if (ms.empty()) return f;
    double total = 0.0;
    for (double m : ms) total += m;
    f.mean = total / double(ms.size());
    std::sort(ms.begin(), ms.end());
    f.median = ms[ms.size() / 2];
    f.p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    return f;
}

void GameTickAgainstTarget(const char* what, const GameTickFigures& f, double targetMs, const char* differs) {
    std::printf("%-37s median %7.3f ms   p99 %7.3f ms   mean %7.3f ms; the p99", what, f.median, f.p99, f.mean);
    benchratio::Verdict(f.p99, benchratio::AtMost(targetMs, " ms"), differs);
}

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

// One run of the game on data, `frames` driven frames timed, with what was live on them.
struct GameTickDrive {
    testkit::MissionOneRun run;
    int frames = 0;
    // Per frame: its timers (the two game ticks, sound, music) and its submission (plain drive).
    std::vector<double> timersMs, presentMs, frameMs;
    double physicsStepMs = 0.0;  // mean of the bare steps after the drive
    int physicsSteps = 0;
    long characterSum = 0, carSum = 0, trafficSum = 0;
    int characterMost = 0, carMost = 0, trafficMost = 0;
    // At the drive's end (-1: nothing live), and traffic as it stood when the drive began.
    int characters = -1, cars = -1, traffic = -1;
    int charactersByCategory[PedPopulation::kLists] = {};
    int trafficByCategory[TrafficManager::kCategories] = {}, trafficAtStart[TrafficManager::kCategories] = {};
    // The scheduler's timers, and those the detailed drive timed through stand-ins.
    int timers = 0, timersReplaced = 0;
    double Mean(long sum) const { return frames > 0 ? double(sum) / frames : 0.0; }
};

// detailed: every part timed (the ledger's shares) and the bare physics step after the drive;
// otherwise each frame read as its timers and its submission.
GameTickDrive GameTickRun(const testkit::GameDataPlan& data, int frames, bool detailed) {
    GameTickDrive d;
    d.timersMs.reserve(size_t(frames));
    d.presentMs.reserve(size_t(frames));
    d.frameMs.reserve(size_t(frames));
    g_ledger = GameTickLedger{};
    GameTickTimerStandIn standIns[] = {{kGameTick, &LiveGameRoot},
                                       {kSoundTimer, &LiveSoundEngine},
                                       {kMusicTimer, &LiveMusicStream}};
    testkit::MissionOneFolder folder(data);
    testkit::MissionOnePlan plan;
    plan.folder = &folder.Folder();
    plan.driveTicks = frames;
    plan.shuttleTicks = kShuttleFrames;
    plan.frameTimers = true;
    const int64_t tickLength = int64_t(float(platform::PerformanceFrequency()) / GameBootstrap::kGameTickRate);
    double timersMs = 0.0;
    plan.driveStarted = [&] {
        if (TrafficManager* t = TrafficManager::Live())
            for (int c = 0; c < TrafficManager::kCategories; ++c) d.trafficAtStart[c] = t->LiveCount(c);
        auto* scheduler = ServiceTable::Get<FrameScheduler>(S::FrameScheduler);
        if (scheduler) d.timers = scheduler->TimerCount();
        if (!detailed || !scheduler) return;
        GameTickWrapFaces();
        for (GameTickTimerStandIn& standIn : standIns) d.timersReplaced += standIn.Replace(*scheduler);
        scheduler->RunDueUntil(platform::PerformanceCounter());
        for (GameTickTimerStandIn& standIn : standIns) standIn.CaughtUp();
    };
    // A frame: the clock moves on by two game ticks (the harness moves it by the second), the
    // scheduler runs the timers due, then the frame is presented.
    plan.beforeTick = [&](int) {
        platform::headless::AdvanceClock(tickLength * (kTicksPerFrame - 1));
        g_ledger.BeginFrame();
    };
    plan.afterTick = [&](int) {
        g_ledger.Pause();
        timersMs = g_ledger.frameMs;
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
        g_ledger.Resume();
        g_ledger.Enter(kPresent);
    };
    plan.afterFrame = [&](int) {
        g_ledger.Leave();
        d.timersMs.push_back(timersMs);
        d.presentMs.push_back(g_ledger.frameMs - timersMs);
        d.frameMs.push_back(g_ledger.frameMs);
        g_ledger.depth = 0;
    };
    plan.driveEnded = [&] {
        if (detailed) GameTickRestoreFaces();
        if (PedPopulation* p = PedPopulation::Live()) d.characters = LiveCharacters(*p, d.charactersByCategory);
        d.cars = LiveCars();
        if (TrafficManager* t = TrafficManager::Live()) {
            d.traffic = int(t->Count());
            for (int c = 0; c < TrafficManager::kCategories; ++c) d.trafficByCategory[c] = t->LiveCount(c);
        }
        // The bare physics step of the same world, as many times as the game ticked, as one run.
        auto* physics = ServiceTable::Get<PhysicsWorldSetup>(S::PhysicsWorldSetup);
        if (detailed && physics) {
            d.physicsSteps = frames * kTicksPerFrame;
            const double start = benchratio::ThreadSeconds();
            for (int n = 0; n < d.physicsSteps; ++n) physics->Step();
            d.physicsStepMs = (benchratio::ThreadSeconds() - start) * 1e3 / d.physicsSteps;
        }
    };
    d.run = testkit::RunMissionOne(plan);
    d.frames = d.run.drivenTicks;
    // The stand-ins leave with the scheduler; one still alive lets them go now.
    if (auto* scheduler = ServiceTable::Get<FrameScheduler>(S::FrameScheduler))
        for (GameTickTimerStandIn& standIn : standIns)
            if (scheduler->TimerOf(&standIn, nullptr, nullptr)) scheduler->RemoveTimer(&standIn);
    return d;
}

bool GameTickDriven(const GameTickDrive& d) { return d.run.inGameplay && d.run.carMade && d.frames > 0; }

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

void GameTickLoad(const GameTickDrive& d) {
    const testkit::MissionOneRun& run = d.run;
    std::printf("live at the drive's end: %d characters, %d cars besides the player's (%d of them traffic)\n",
                d.characters, d.cars, d.traffic);
    std::printf("characters live by category (0-12) at the drive's end:");
    for (int c = 0; c < PedPopulation::kLists; ++c) std::printf(" %d", d.charactersByCategory[c]);
    std::printf("\ncharacters over the drive: %.1f live on average, %d at most\n", d.Mean(d.characterSum),
                d.characterMost);
    std::printf("cars over the drive: %.1f live on average, %d at most (the vehicle pool holds %d besides the "
                "player's)\n",
                d.Mean(d.carSum), d.carMost, kPoolCars);
    std::printf("the car went from (%.1f, %.1f) to (%.1f, %.1f, height %.1f)\n", run.carStart.x, run.carStart.z,
                run.carEnd.x, run.carEnd.z, run.carEnd.y);
    std::printf("traffic cars by category (%d asked in each) when the drive began:", int(TrafficManager::kPerCategory));
    for (int c = 0; c < TrafficManager::kCategories; ++c) std::printf(" %d", d.trafficAtStart[c]);
    std::printf("; at its end:");
    for (int c = 0; c < TrafficManager::kCategories; ++c) std::printf(" %d", d.trafficByCategory[c]);
    std::printf("\ntraffic over the drive: %.1f cars live on average, %d at most\n", d.Mean(d.trafficSum),
                d.trafficMost);
    for (const std::string& fault : run.faults) std::printf("fault: %s\n", fault.c_str());
}

void GameTickFullLoadVerdict(const GameTickDrive& d) {
    if (d.characterMost < kFullLoadCharacters)
        std::printf("STILL DIFFERS: at most %d characters live, the full load is %d\n", d.characterMost,
                    kFullLoadCharacters);
    if (d.carMost < kFullLoadCars)
        std::printf("STILL DIFFERS: at most %d cars live besides the player's, the full load is %d: the vehicle pool "
                    "holds %d vehicles, the player's car one of them\n",
                    d.carMost, kFullLoadCars, kPoolCars + 1);
}

// The plain full-load drive: what a frame costs.
int GameTickReportPlain(const GameTickDrive& d) {
    std::printf("GameTickBench: the full-load test city, mission 1, %d driven frames of %d game ticks and a "
                "presentation (wanted %d); the frame scheduler runs %d timers\n",
                d.frames, kTicksPerFrame, kFrames, d.timers);
    GameTickLoad(d);
    if (!GameTickDriven(d)) {
        std::printf("the game never reached a driven mission: nothing measured\n");
        return 1;
    }
    if (std::getenv("GAME_TICK_SPIKES"))
        for (size_t i = 0; i < d.frameMs.size(); ++i)
            if (d.frameMs[i] > 1.0) std::printf("frame %zu: %.3f ms\n", i, d.frameMs[i]);
    std::printf("thread CPU time a frame (a reading's own cost, %.2f us, taken off each span):\n",
                benchratio::ThreadClockCost() * 1e6);
    GameTickAgainstTarget("timers (2 game ticks, sound, music)", GameTickSummary(d.timersMs), kTimersTargetMs,
                          "see the shares of the detailed drive below");
    GameTickAgainstTarget("frame submission", GameTickSummary(d.presentMs), kPresentTargetMs,
                          "see the shares of the detailed drive below");
    GameTickAgainstTarget("whole frame", GameTickSummary(d.frameMs), kFrameTargetMs,
                          "the game does not hold 60 frames a second on one core at full load");
    GameTickFullLoadVerdict(d);
    return 0;
}

// The detailed full-load drive: the shares of one clock.
void GameTickReportShares(const GameTickDrive& d) {
    if (!GameTickDriven(d)) {
        std::printf("the detailed drive never reached a driven mission: no shares\n");
        return;
    }
    const double total = g_ledger.Total();
    const auto share = [total](double ms) { return total > 0.0 ? 100.0 * ms / total : 0.0; };
    std::printf("\nshares of the full-load frame's CPU, every part timed (%d frames, %.3f ms a frame so timed; %d of "
                "the %d timers through stand-ins):\n",
                d.frames, total / d.frames, d.timersReplaced, d.timers);
    std::printf("  %-20s %7s %9s %9s %8s\n", "part", "share", "ms/frame", "in ticks", "calls");
    double sum = 0.0, tick = 0.0;
    for (int p = 0; p < kPartCount; ++p) {
        const double ms = g_ledger.tickMs[p] + g_ledger.elsewhereMs[p];
        sum += share(ms);
        tick += g_ledger.tickMs[p];
        std::printf("  %-20s %6.1f%% %9.4f %8.1f%% %8ld  %s\n", kGameTickPartNames[p], share(ms), ms / d.frames,
                    ms > 0.0 ? 100.0 * g_ledger.tickMs[p] / ms : 0.0, g_ledger.calls[p], kGameTickPartNotes[p]);
    }
    std::printf("  %-20s %6.1f%%\n", "all", sum);
    const int ticks = d.frames * kTicksPerFrame;
    std::printf("game tick: %.4f ms a tick (%.1f%% of the frame)", tick / ticks, share(tick));
    benchratio::Verdict(tick / ticks, benchratio::AtMost(kTickTargetMs, " ms"),
                        "the pedestrians' share above is most of it");
    std::printf("bare physics step of the same world: %.2f us a step over %d steps, %.1f%% of a game tick\n",
                d.physicsStepMs * 1e3, d.physicsSteps, tick > 0.0 ? 100.0 * d.physicsStepMs * ticks / tick : 0.0);
    const double trafficMs = g_ledger.tickMs[kTraffic] + g_ledger.elsewhereMs[kTraffic];
    std::printf("traffic manager: %.3f us per live traffic car a tick (%.1f traffic cars live on average)\n",
                d.trafficSum > 0 ? 1000.0 * trafficMs / (double(d.trafficSum) * kTicksPerFrame) : 0.0,
                d.Mean(d.trafficSum));
}

}  // namespace

int main() {
    benchratio::ThreadClockCost();  // measured before anything is timed
    testkit::GameDataPlan fullLoad;
    fullLoad.variant = testkit::GameDataVariant::kFullLoad;
    const int status = GameTickReportPlain(GameTickRun(fullLoad, kFrames, false));
    if (status != 0) return status;
    GameTickReportShares(GameTickRun(fullLoad, kFrames, true));

    std::printf("\nscaling: the frame's mean CPU in ms by live cars (rows) and live characters (columns) asked for, "
                "%d driven frames a cell;\n[the cars and characters live on average over the cell's frames]\n",
                kCellFrames);
    std::printf("%10s", "");
    for (int characters : kScaleCharacters) std::printf("   %2d characters  ", characters);
    std::printf("\n");
    std::vector<std::string> capped;
    for (int cars : kScaleCars) {
        std::printf("%3d cars  ", cars);
        int reached = cars;
        for (int characters : kScaleCharacters) {
            const GameTickDrive d = GameTickRun(GameTickCellData(cars, characters), kCellFrames, false);
            if (!GameTickDriven(d)) {
                std::printf("  %-17s", "not driven");
                continue;
            }
            std::printf("  %6.3f [%2.0f, %2.0f]", GameTickSummary(d.frameMs).mean, d.Mean(d.carSum),
                        d.Mean(d.characterSum));
            reached = std::min(reached, d.carMost);
        }
        std::printf("\n");
        if (reached < cars)
            capped.push_back(std::to_string(cars) + " cars: a cell reached " + std::to_string(reached) + " at most");
    }
    for (const std::string& note : capped)
        std::printf("%s (the vehicle pool holds %d vehicles, the player's car one of them)\n", note.c_str(),
                    kPoolCars + 1);
    return 0;
}
