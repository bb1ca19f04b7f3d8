/*
 * Plays a whole mission from process start to process exit by pushing key events and advancing a
 * simulated clock, and returns what was seen on the way. MissionOneFolder provides the game data
 * and program path for its lifetime. RunMissionOne then answers the menus, waits for the player
 * and car, walks, drives, gets out and quits, with the plan's callbacks called between these
 * stages and around the ticks. Stages are guarded by the results of earlier ones, so a failed
 * stage skips those that depend on it while the teardown still runs.
 */
#include "frontend/kit/MissionOneGame.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "ai/PersonalityLoader.h"
#include "animation/CharacterModel.h"
#include "animation/SkeletonSet.h"
#include "app/Application.h"
#include "app/GameBootstrap.h"
#include "app/ProcessEntry.h"
#include "audio/AudioRoot.h"
#include "characters/PlayerFootControl.h"
#include "core/ControlBindingDefaults.h"
#include "core/FrameScheduler.h"
#include "core/MessageBus.h"
#include "frontend/ControlBindings.h"
#include "frontend/GameFlowState.h"
#include "frontend/GameOptions.h"
#include "frontend/GuiPage.h"
#include "frontend/GuiPageManager.h"
#include "frontend/HudManager.h"
#include "frontend/LoadingState.h"
#include "frontend/MissionRootState.h"
#include "input/ControlSchemes.h"
#include "kit/TempFolder.h"
#include "kit/city/MiniCity.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/Display.h"
#include "platform/File.h"
#include "platform/Input.h"
#include "platform/Window.h"
#include "script/kit/LevelPlayerMission.h"
#include "session/ControlStateMachine.h"
#include "session/MissionCharacter.h"
#include "session/MissionCharacterTemplate.h"
#include "session/PlayerControlHooks.h"
#include "session/WorldSession.h"
#include "session/kit/ServiceTrace.h"
#include "traffic/TrafficManager.h"
#include "vehicles/VehicleEntityBase.h"
#include "world/MoodSettings.h"

namespace testkit {
namespace {

using S = ServiceId;

// Installed as the mood settings' sink while a MissionOneFolder lives, so render settings sent
// there have no effect.
void MissionOneNoOpSetting(const char*, int32_t) {}

// Both levels must agree: the game flow is in the mission, and the mission itself is in its
// gameplay state. While the mission is in another of its states, such as unloading, this is false.
bool MissionOneInGameplay() {
    MissionRootState* mission = MissionRootState::Live();
    GameFlowState* flow = GameFlowState::Live();
    return mission && flow && flow->CurrentId() == S::MissionRootState && mission->CurrentId() == S::GameplayState;
}

// Ticks per presented frame. It is used as a divisor, so it must stay at least 1; with 3, step
// presents after ticks 3, 6 and 9.
int frameEvery = 1;
// While a run goes on: presents the current tick's frame when it has not been presented.
std::function<void()> frameNow;

}  // namespace

// Zero and negative values become 1. The setting is kept from one run to the next until it is set
// again.
void SetMissionOneFrameEvery(int ticks) { frameEvery = std::max(ticks, 1); }

// Does nothing outside a run, because RunMissionOne sets the function once its process is up and
// clears it before teardown.
void MissionOneFrameNow() {
    if (frameNow) frameNow();
}

// File faults are reset before the data is written, so that faults set up by an earlier test do
// not carry over into this folder.
MissionOneFolder::MissionOneFolder(const GameDataPlan& data) : folder_(new TempFolder()) {
    platform::headless::ResetFileFaults();
    platform::headless::SetProgramPath((folder_->GamePath() + "velkor").c_str());
    WriteGameData(*folder_, data);
    MoodSettings::SetRenderSettingSink(&MissionOneNoOpSetting);
}

MissionOneFolder::~MissionOneFolder() {
    // The sink and the program path are given up before the folder is deleted, so the path does
    // not go on naming a folder that is gone.
    MoodSettings::SetRenderSettingSink(nullptr);
    platform::headless::SetProgramPath(nullptr);
    delete folder_;
}

namespace {

// The walk's own action texts, in the order posted (the bus hands commands on in lower case).
class MissionOnePosts : public MessageListener {
public:
    // The comparison is exact, so other commands on the bus are left out. A command posted twice
    // is recorded twice.
    void OnMessage(const char* command, const char*) override {
        static const char* const kWalk[] = {"lang_eng", "bu_continue", "mu_no",    "mu_yes",      "newgame",
                                            "pm_enter_quit", "pm_yes", "frontend", "fe_quitgame", "quit"};
        for (const char* text : kWalk)
            if (command && std::string(command) == text) posted.push_back(command);
    }
    std::vector<std::string> posted;
};

bool MissionOneAtFrontEnd() {
    GameFlowState* flow = GameFlowState::Live();
    return flow && flow->CurrentId() == S::FrontEndState173;
}

// The page shown, "" when none.
std::string MissionOneShownPage() {
    // Layer 0 means that nothing is shown. A missing manager or a null screen name also gives "",
    // so callers can compare the result without further checks.
    auto* pages = ServiceTable::Get<GuiPageManager>(S::GuiPageManager);
    if (!pages || pages->ShownLayer() == 0) return "";
    const char* name = pages->CurrentScreen(pages->ShownLayer());
    return name ? name : "";
}

// The length of the full velocity, vertical part included, so a car that is falling does not count
// as stopped.
float MissionOneSpeed(VehicleEntityBase* car) {
    Vec4 v;
    car->GetVelocity(&v);
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Null while the level has no such actor, so callers ask again on later ticks.
MissionCharacter* MissionOnePlayer() {
    auto* actor = static_cast<MissionCharacterTemplate*>(LevelMissionActor(uint32_t(MissionOneActors::kPlayer)));
    return actor ? actor->Character() : nullptr;
}

}  // namespace

// Reads the action's binding row, which has two keys; second picks the other one. The walk takes
// its forward key from there.
uint32_t MissionOneKey(int action, bool second) {
    const ControlBindingRow& row = FindBindingRow(action);
    return uint32_t(second ? row.second.keyCode : row.first.keyCode);
}

float MissionOneFlatDistance(const Vec4& a, const Vec4& b) { return std::hypot(a.x - b.x, a.z - b.z); }

// Signed angle in radians on the ground plane from the car's forward direction, row 2 of its
// matrix, to the point. It is 0 straight ahead. With the car facing +z, a point to its +x side
// gives atan2(1, 0), about +1.57, and one to the -x side about -1.57.
float MissionOneAngleFromCar(const MissionOneRoute& game, float x, float z) {
    Mat44 m;
    game.car->GetMatrix(&m);
    const float length = std::hypot(m.m[2][0], m.m[2][2]);
    // A car pointing almost straight up or down has no usable ground direction; +x is taken then,
    // which avoids dividing by nearly zero.
    const float fx = length > 1e-4f ? m.m[2][0] / length : 1.0f, fz = length > 1e-4f ? m.m[2][2] / length : 0.0f;
    const Vec4 at = game.CarAt();
    const float dx = x - at.x, dz = z - at.z;
    return std::atan2(fz * dx - fx * dz, fx * dx + fz * dz);
}

Vec4 MissionOneRoute::PlayerAt() const {
    Vec4 at(0, 0, 0, 1);
    player->GetCharacterPosition(&at);
    return at;
}

Vec4 MissionOneRoute::CarAt() const {
    Vec4 at;
    car->GetPosition(&at);
    return at;
}

// Failures are reported through the flags and the fault texts of the result, not by stopping. The
// waits are bounded by tick or round counts, so a game that hangs in one state still reaches the
// teardown.
MissionOneRun RunMissionOne(const MissionOnePlan& plan) {
    MissionOneRun run;
    // The service slots filled before the run, to be told apart at the end from those the run
    // itself left behind.
    std::vector<int> filledBefore;
    for (int id = 0; id < ServiceTable::kCount; ++id)
        if (ServiceTable::Get(ServiceId(id))) filledBefore.push_back(id);
    // The counts go into the data files before the process starts, so that the mission loads with
    // them.
    if (plan.ambientTraffic && plan.folder) {
        GameDataPlan data;
        data.trafficDensity = int32_t(plan.trafficCount);
        data.attractorDensity = int32_t(plan.trafficCount);
        data.parkedDensity = int32_t(plan.trafficCount);
        WriteGameData(*plan.folder, data);
    }
    std::size_t logBeforeExit = 0;
    const std::size_t logAtStart = platform::headless::DebugLog().size();
    {
        // This block ends before the slots are compared at the bottom, so that the trace and the
        // other locals are gone by then.
        ServiceTrace trace;
        trace.Real<HudManager, S::HudManager>();
        trace.Real<AudioRoot, S::AudioRoot>();
        trace.Real<GameOptions, S::GameOptions>();
        trace.Real<ControlBindings, S::ControlBindings>();
        // Reset here and again after the process stops, so that a key left down does not leak into
        // this run or the next.
        platform::headless::ResetInput();
        ProcessStart process;
        // The application is used only when StartProcess has succeeded, and both calls must
        // succeed for the run to count as started.
        run.started = StartProcess(&process) && process.application->StartGame();
        LoadingState* root = LoadingState::Live();
        Application* app = process.application;
        // One tick in units of the performance counter, with the fraction dropped. At a frequency
        // of 10,000,000 and a rate of 30 it would be 333333.
        const int64_t tickLength = int64_t(float(platform::PerformanceFrequency()) / GameBootstrap::kGameTickRate);
        MissionOnePosts posts;
        MessageBus* bus = ServiceTable::Get<MessageBus>(S::MessageBus);
        if (bus) bus->Subscribe(&posts);
        auto* scheduler = ServiceTable::Get<FrameScheduler>(S::FrameScheduler);
        // With frameTimers the scheduler runs whatever the clock has made due, so the clock must
        // be advanced first; otherwise the root's timer is called directly, once per tick. root is
        // not checked here: ticks are run only after it was found.
        auto gameTick = [&] {
            if (plan.frameTimers && scheduler) scheduler->RunDueUntil(platform::PerformanceCounter());
            else root->OnTimer();
        };
        // The device shows a frame when it draws the next one: the window holds the frame drawn at
        // shownTick, and the one drawn at drawnTick waits for the next present.
        int ticksRun = 0, drawnTick = -1, shownTick = -1;
        // shownTick must take the old drawnTick before that is overwritten, since a present shows
        // the frame drawn by the one before.
        auto present = [&] {
            app->PresentFrame();
            shownTick = drawnTick;
            drawnTick = ticksRun;
        };
        // Two presents are enough: the first draws the current tick and the second shows it. If
        // step has already presented tick 5, drawnTick is 5 and shownTick older, so one more
        // present does it. If tick 5 is already shown, nothing happens.
        frameNow = [&] {
            for (int n = 0; n < 2 && shownTick != ticksRun; ++n) present();
        };
        // One tick of the game outside the drive. The clock moves first, then the game, then the
        // frame if it is due, so everyTick sees the finished tick. The unload is latched, because
        // the state that shows it has passed by the time the run ends.
        auto step = [&] {
            platform::headless::AdvanceClock(tickLength);
            gameTick();
            if (++ticksRun % frameEvery == 0) present();
            if (MissionRootState* mission = MissionRootState::Live())
                run.unloaded = run.unloaded || mission->CurrentId() == S::LevelUnloadState;
            if (plan.everyTick) plan.everyTick();
        };
        // A key down for heldTicks, as long as a player's press lasts, then up: each page acts
        // once, on the press; a page shown while the key is still down does not take it.
        auto press = [&](uint32_t key, int heldTicks = 12) {
            // Takes heldTicks + 1 ticks in all, 13 by default, as one more runs after the release
            // so that the game sees the key up.
            platform::headless::PushKeyEvent(key, true);
            for (int i = 0; i < heldTicks; ++i) step();
            platform::headless::PushKeyEvent(key, false);
            step();
        };
        const uint32_t enter = MissionOneKey(kGuiAccept), down = MissionOneKey(kGuiDown), escape = MissionOneKey(0);
        // Answers each page of names once per showing with Enter (Down first for downFirst)
        // until done holds.
        auto walkPages = [&](const std::vector<std::string>& names, const std::string& downFirst, auto done) {
            // The page answered last. It stops a page that stays up from being answered on each
            // round, and is cleared once something else is shown: FeMain, then no page, then
            // FeMain again is answered twice.
            std::string last;
            // The limit counts rounds, not ticks. A round that answers a page takes 4 + 13 = 17
            // ticks, or 30 with the Down press; any other round takes one.
            for (int n = 0; n < 6000 && !done() && !app->IsQuitRequested(); ++n) {
                const std::string shown = MissionOneShownPage();
                if (shown != last && std::find(names.begin(), names.end(), shown) != names.end()) {
                    // The page settles a few ticks before it takes keys.
                    for (int i = 0; i < 4; ++i) step();
                    if (shown == downFirst) press(down);
                    press(enter);
                    run.answered.push_back(shown);
                    last = shown;
                    continue;
                }
                if (shown != last) last = "";
                step();
            }
        };
        if (run.started && root) {
            // The order of the names does not matter, and a page that never appears is simply not
            // answered. The walk ends as soon as gameplay is reached.
            walkPages({"Lang_US", "Boot", "NoSave", "ASOffQ", "FeMain"}, "", [] { return MissionOneInGameplay(); });
            run.inGameplay = MissionOneInGameplay();
        }
        if (run.inGameplay) {
            HudManager* hud = HudManager::Of(ServiceTable::Get(S::HudManager));
            run.realHud = hud && hud->Loaded();
            if (auto* models = ServiceTable::Get<CharacterModelSet>(S::CharacterModelSet))
                run.playerModelLoaded = models->Find(MiniCityLevelFiles::kPlayerModel) != nullptr;
            if (auto* skeletons = ServiceTable::Get<SkeletonSet>(S::SkeletonSet)) run.skeletons = skeletons->Count();
            // -1 tells a loader that exists but has not loaded from one that loaded and holds
            // nothing.
            if (auto* personalities = ServiceTable::Get<PersonalityLoader>(S::PersonalityLoader))
                run.personalities = personalities->Loaded() ? personalities->Count() : -1;

            // The mission's player and car, as its records make them.
            MissionCharacter* player = nullptr;
            VehicleEntityBase* car = nullptr;
            // Waits up to 600 ticks for all of it at once: a player with a control context, whose
            // hook is the session's live player, and the car. player is cleared after each failed
            // check, so a timeout leaves it null, while car keeps what the last check found.
            for (int n = 0; n < 600 && MissionOneInGameplay(); ++n) {
                player = MissionOnePlayer();
                car = LevelMissionActorCar(uint32_t(MissionOneActors::kCar));
                if (player && player->GetControlContext() && player->PlayerHook() &&
                    player->PlayerHook() == WorldSession::LivePlayer() && car)
                    break;
                player = nullptr;
                step();
            }
            run.playerMade = player != nullptr;
            run.carMade = car != nullptr;
            if (!player) run.faults.push_back("the mission made no player on foot beside a car\n" + platform::headless::DebugLog());
            // Traffic spawns around the player from the counts the mission's node set.
            for (int n = 0; plan.ambientTraffic && player && n < plan.trafficWaitTicks && MissionOneInGameplay(); ++n) {
                TrafficManager* traffic = TrafficManager::Live();
                if (traffic && traffic->Count() >= plan.trafficCount) break;
                step();
            }
            if (TrafficManager* traffic = TrafficManager::Live()) run.trafficAfterFill = int(traffic->Count());
            // One vehicle is enough here; the wait above aims for the plan's full count but may
            // run out first.
            run.trafficFilled = run.trafficAfterFill > 0;
            if (plan.ambientTraffic && !run.trafficFilled) run.faults.push_back("traffic was never filled");
            if (player && plan.playerMade) plan.playerMade();
            // The callback gets the tick number and keeps the wait going while it returns true,
            // for at most 3000 ticks.
            for (int n = 0; player && plan.beforeWalk && n < 3000 && MissionOneInGameplay() && plan.beforeWalk(n); ++n)
                step();

            // The walk to the driver's door on the forward key.
            const uint32_t forward = MissionOneKey(GameAction::kMoveX, true), enterCar = MissionOneKey(43);
            if (player) player->GetCharacterPosition(&run.playerStart);
            // Also refreshes car, which the code below goes on using. Without a car the distance
            // is 0, which ends the walk loop instead of reading a null pointer.
            auto distance = [&] {
                // The car may have gone out of play while he was away from it (a walk elsewhere).
                car = LevelMissionActorCar(uint32_t(MissionOneActors::kCar));
                if (!car) return 0.0f;
                Vec4 at, c;
                player->GetCharacterPosition(&at);
                car->GetPosition(&c);
                return MissionOneFlatDistance(at, c);
            };
            // -1 stands for a missing player or control context and matches neither the on-foot
            // nor the in-vehicle state checked below.
            auto stateKind = [&] {
                ControlStateMachine* context = player ? player->GetControlContext() : nullptr;
                return context ? context->GetStateKind() : -1;
            };
            auto inCar = [&] {
                ControlStateMachine* context = player ? player->GetControlContext() : nullptr;
                return context && context->GetVehicle() == car;
            };
            // A route takes the place of the shots, the walk and the getting in. It receives step
            // itself, so ticks it runs are clocked, presented and reported like those run here.
            if (player && car && plan.route) {
                for (int n = 0; n < 60; ++n) step();
                const MissionOneRoute route{player, car, step, [] { return MissionOneShownPage(); },
                                            [] { return MissionOneInGameplay(); }};
                plan.route(route);
            } else if (player && car) {
                // He lands first.
                for (int n = 0; n < 60; ++n) step();
                // The key is pressed once more than plan.shots: 3 shots give four presses, each
                // counted in firePresses. With 0 the loop is skipped.
                for (int shot = 0; plan.shots > 0 && shot <= plan.shots && MissionOneInGameplay(); ++shot) {
                    press(MissionOneKey(PlayerFootController::kFire));
                    ++run.firePresses;
                    for (int n = 0; n < plan.fireGapTicks; ++n) step();
                }
                // Pairs each action with the counter it raises, so one loop serves all three.
                // These moves are made only after shots were asked for.
                const std::pair<int32_t, int*> armedMoves[] = {{PlayerFootController::kJump, &run.jumpPresses},
                                                               {PlayerFootController::kReload, &run.reloadPresses},
                                                               {PlayerFootController::kDraw, &run.holsterPresses}};
                for (const auto& [action, presses] : armedMoves) {
                    if (plan.shots == 0 || !plan.armedMoves || !MissionOneInGameplay()) break;
                    press(MissionOneKey(action));
                    ++*presses;
                    for (int n = 0; n < plan.fireGapTicks; ++n) step();
                }
                // Forward stays down until the car is within 3 units, 600 ticks have passed or
                // gameplay ends. The distance is taken right at the release; the 20 ticks after it
                // let him come to rest before the enter key.
                platform::headless::PushKeyEvent(forward, true);
                for (int n = 0; n < 600 && distance() > 3.0f && MissionOneInGameplay(); ++n) step();
                platform::headless::PushKeyEvent(forward, false);
                run.reachedCar = distance();
                for (int n = 0; n < 20; ++n) step();
                press(enterCar, 6);
                // Being tied to the car and being seated are separate: the context can name the
                // car before its state becomes kInVehicle. enterBegun records the first, seated
                // needs both.
                for (int n = 0; n < 600 && !(inCar() && stateKind() == ControlStateMachine::kInVehicle) &&
                                MissionOneInGameplay();
                     ++n) {
                    run.enterBegun = run.enterBegun || inCar();
                    step();
                }
                // Checked once more because the loop tests before its body: if he is already
                // seated when the press returns, the body never runs.
                run.enterBegun = run.enterBegun || inCar();
                run.seated = inCar() && stateKind() == ControlStateMachine::kInVehicle;
                if (!run.seated) run.faults.push_back("the player did not get into the car");
            }

            // The drive: the throttle held.
            const uint32_t throttle = MissionOneKey(GameAction::kAccelerate);
            const uint32_t reverse = MissionOneKey(GameAction::kReverse);
            // The key that is down at the moment. The shuttle swaps it, and the release and the
            // choice of brake key after the drive depend on it.
            uint32_t held = throttle;
            if (run.seated) {
                car->GetPosition(&run.carStart);
                platform::headless::PushKeyEvent(held, true);
                if (plan.driveStarted) plan.driveStarted();
            }
            // driveUntil is asked last, so it is called only while the player is seated, ticks
            // remain and gameplay goes on.
            auto driving = [&](int n) {
                return run.seated && n < plan.driveTicks && MissionOneInGameplay() && !(plan.driveUntil && plan.driveUntil());
            };
            // Runs the tick itself instead of calling step, so that the plan's callbacks can sit
            // between the game tick and the frame.
            for (int n = 0; driving(n); ++n, ++run.drivenTicks) {
                // Changes direction every shuttleTicks: with 100, reverse goes down at tick 100
                // and the throttle again at 200. The old key is released first, so the two are not
                // held together.
                if (plan.shuttleTicks > 0 && n > 0 && n % plan.shuttleTicks == 0) {
                    platform::headless::PushKeyEvent(held, false);
                    held = held == throttle ? reverse : throttle;
                    platform::headless::PushKeyEvent(held, true);
                }
                if (plan.beforeTick) plan.beforeTick(n);
                platform::headless::AdvanceClock(tickLength);
                gameTick();
                if (plan.afterTick) plan.afterTick(n);
                using platform::headless::CountDisplayCalls;
                using platform::headless::DisplayCall;
                // Taken after the game tick and before the present, so a rise in these counts
                // belongs to the frame and the callbacks around it.
                const int scenesBefore = CountDisplayCalls(DisplayCall::BeginScene);
                const int unindexedBefore = CountDisplayCalls(DisplayCall::DrawPrimitive);
                // On the drive's own count, so that a case judging every so many driven ticks meets frames.
                ++ticksRun;
                // With frameEvery 3 the drive presents at n = 0, 3 and 6, however many ticks the
                // run took before the drive.
                const bool frame = n % frameEvery == 0;
                if (frame) {
                    if (plan.beforeFrame) plan.beforeFrame(n);
                    present();
                    if (plan.afterFrame) plan.afterFrame(n);
                }
                if (plan.everyTick) plan.everyTick();
                hud = HudManager::Of(ServiceTable::Get(S::HudManager));
                // A tick without a frame, or a present that began no scene, does not count towards
                // the frames drawn.
                if (!frame || CountDisplayCalls(DisplayCall::BeginScene) == scenesBefore) continue;
                ++run.framesDrawn;
                // The sprite records (the HUD's only draws here) are drawn unindexed.
                if (hud && hud->Visible() && CountDisplayCalls(DisplayCall::DrawPrimitive) > unindexedBefore)
                    ++run.framesHudDrawn;
                if (HudRadar* radar = hud ? hud->GetRadar(0) : nullptr; radar && radar->DrawnCount() > 0)
                    ++run.framesRadarDrawn;
            }
            if (TrafficManager* traffic = TrafficManager::Live()) run.trafficAtEnd = int(traffic->Count());
            // A case may have taken the car out of play meanwhile: the car the mission has now.
            car = LevelMissionActorCar(uint32_t(MissionOneActors::kCar));
            // With the car gone there is nothing to brake or leave, so the key is released and the
            // state alone tells whether he is on foot. In both branches driveEnded is called while
            // the drive key is still down.
            if (run.seated && !car) {
                if (plan.driveEnded) plan.driveEnded();
                platform::headless::PushKeyEvent(held, false);
                run.backOnFoot = stateKind() == ControlStateMachine::kOnFoot;
                for (int n = 0; n < plan.onFootTicks && MissionOneInGameplay(); ++n) step();
            } else if (run.seated) {
                if (plan.driveEnded) plan.driveEnded();
                platform::headless::PushKeyEvent(held, false);
                car->GetPosition(&run.carEnd);
                // The brake: the key against the way the car last went (the reverse key going
                // forwards), held until the car has all but stopped; then the leave key.
                run.brakeFromSpeed = MissionOneSpeed(car);
                // After an odd number of shuttle swaps held is the reverse key, so the throttle
                // brakes; otherwise reverse does.
                const uint32_t brake = held == throttle ? reverse : throttle;
                platform::headless::PushKeyEvent(brake, true);
                // Ends at a speed of 1 unit or after 600 ticks. leaveSpeed then records how fast
                // the car really was when the leave key went down.
                for (int n = 0; n < 600 && MissionOneSpeed(car) > 1.0f && MissionOneInGameplay(); ++n) step();
                platform::headless::PushKeyEvent(brake, false);
                run.leaveSpeed = MissionOneSpeed(car);
                press(MissionOneKey(GameAction::kLeaveVehicle), 12);
                for (int n = 0; n < 600 && stateKind() != ControlStateMachine::kOnFoot && MissionOneInGameplay(); ++n)
                    step();
                // The on-foot state is not enough: the control context must also have let go of
                // the car.
                run.backOnFoot = stateKind() == ControlStateMachine::kOnFoot && !inCar();
                // Forward is held through the on-foot ticks only when he did get out, and is
                // released before the menus are walked.
                const bool walkOn = run.backOnFoot && plan.onFootForward;
                if (walkOn) platform::headless::PushKeyEvent(forward, true);
                for (int n = 0; run.backOnFoot && n < plan.onFootTicks && MissionOneInGameplay(); ++n) step();
                if (walkOn) platform::headless::PushKeyEvent(forward, false);
            }

            if (plan.quitMidMission) {
                // Nothing in play quits the program by a key: the signal handler's post.
                if (bus) bus->Post("quit");
                // The quit is only posted; ticks must go on running until the application has
                // taken it up.
                for (int n = 0; n < 4000 && !app->IsQuitRequested(); ++n) step();
            } else {
                press(escape, 3);
                for (int n = 0; n < 600 && MissionOneShownPage() != "MAIN"; ++n) step();
                run.paused = MissionOneShownPage() == "MAIN";
                // The pause page and its quit page are answered until the mission is gone
                // altogether, not just out of gameplay, and the next loop waits for the front end.
                walkPages({"MAIN", "Quit"}, "", [] { return !MissionOneInGameplay() && !MissionRootState::Live(); });
                for (int n = 0; n < 4000 && !MissionOneAtFrontEnd(); ++n) step();
                run.backAtFrontEnd = MissionOneAtFrontEnd();
                // The condition never holds, so this walk ends by the quit request, or after its
                // 6000 rounds if none comes. Down moves off the item selected first before Enter
                // is pressed.
                walkPages({"FeMain"}, "FeMain", [] { return false; });
            }
            run.quitRequested = app->IsQuitRequested();
            // Marks where the exit's own messages begin, for the search after StopGame.
            logBeforeExit = platform::headless::DebugLog().size();
        }
        // The function refers to locals of this block by reference, so it must be cleared before
        // they are destroyed.
        frameNow = nullptr;
        // posts lives on this stack, so the bus must not keep it. The slot is compared first,
        // because bus may be used only while it is still the installed service.
        if (bus && ServiceTable::Get<MessageBus>(S::MessageBus) == bus) bus->Unsubscribe(&posts);
        run.posted = posts.posted;
        if (app) app->StopGame();
        // For a run that reached gameplay only the text from the mark on is searched, so the same
        // message from an earlier run in the shared log does not count.
        run.levelLeftLoaded =
            platform::headless::DebugLog().find("did not unload before the exit", logBeforeExit) != std::string::npos;
        platform::DestroyWindow(process.window);
        StopProcess(&process);
        platform::headless::ResetInput();
        // Read after StopProcess, so that services destroyed during the shutdown are included, and
        // before the trace itself goes.
        for (const std::string& line : trace.Matching("destroy ")) run.destroyed.push_back(line);
    }
    // Only this run's part of the log. The start is held to the current size because substr throws
    // when it lies past the end, as it would after the log had been shortened.
    run.log = platform::headless::DebugLog().substr(std::min(logAtStart, platform::headless::DebugLog().size()));
    // Slots filled now but not at the start are the run's leftovers: with 4 and 9 filled before
    // and 4 and 12 now, only 12 is listed.
    for (int id = 0; id < ServiceTable::kCount; ++id)
        if (std::find(filledBefore.begin(), filledBefore.end(), id) == filledBefore.end() && ServiceTable::Get(ServiceId(id)))
            run.slotsLeft.push_back(id);
    return run;
}

}  // namespace testkit
