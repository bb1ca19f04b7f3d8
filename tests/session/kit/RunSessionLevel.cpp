#include "session/kit/RunSessionLevel.h"
#include "session/kit/SeatedPlayer.h"

#include <cmath>
#include <cstring>
#include <optional>

#include "app/Application.h"
#include "audio/AudioRoot.h"
#include "app/GameBootstrap.h"
#include "app/ProcessEntry.h"
#include "cameras/CameraView.h"
#include "cameras/PlayerControlHook.h"
#include "cameras/kit/CameraSubjectKit.h"
#include "core/Factory.h"
#include "dynamics/CarDynamics.h"
#include "dynamics/kit/CarKit.h"
#include "core/MemoryPools.h"
#include "core/GameClock.h"
#include "core/ImplementationSwitch.h"
#include "core/RootObject.h"
#include "core/TaskList.h"
#include "frontend/OverlayTaskList.h"
#include "input/ControlBindingQueries.h"
#include "input/ControlCodes.h"
#include "input/ControlSchemes.h"
#include "input/InputManager.h"
#include "input/InputRecorder.h"
#include "input/ReplayBuffer.h"
#include "platform/Input.h"
#include "platform/Clock.h"
#include "platform/Display.h"
#include "platform/Debug.h"
#include "platform/WindowId.h"
#include "render/DisplayDevice.h"
#include "render/DisplayManager.h"
#include "render/RenderView.h"
#include "session/LevelBootstrap.h"
#include "session/PlayerViewports.h"
#include "session/RumbleEffects.h"
#include "session/ViewportService.h"
#include "session/WorldRoot.h"
#include "session/WorldSession.h"
#include "vehicles/PlayerDrivingController.h"
#include "vehicles/VehicleEntityBase.h"
#include "vehicles/VehicleManager.h"
#include "world/LevelLoadSequencer.h"
#include "world/LevelSetup.h"
#include "session/StreamFocusSet.h"
#include "world/ModelBank.h"
#include "world/MoodSettings.h"
#include "world/StreamScheduler.h"
#include "world/WaterSurface.h"
#include "kit/DrawTrace.h"
#include "kit/TempFolder.h"
#include "kit/city/LevelStepWriters.h"
#include "kit/city/MiniCity.h"

namespace testkit {
namespace {

using S = ServiceId;

constexpr float kAlongTheRoad = 1.5707964f;

// The front end's control bindings (slot 216), which come later: the pad's left stick pushed
// forward accelerates (channel 1 reads it positive) and steers (channel 0); on foot axis
// kForwardAxis walks (41) and three buttons enter (43), leave (38) and brake (reverse, 37).
class PadBindings : public ControlBindingQueries {
public:
    uint32_t GetKeyCode(int) override { return kUnboundCode; }
    int GetControllerKind(int action) override { return Channel(action) == kNoAxisChannel ? 0 : 1; }
    // The button actions are read through their first controller code (the schemes' binding
    // readers), the axes through both.
    uint32_t GetControllerCode(int action) override {
        const int channel = Channel(action);
        if (channel != kNoAxisChannel) return uint32_t(channel);
        const int button = Button(action);
        return button < 0 ? kUnboundCode : kControllerButton1 + uint32_t(button);
    }
    uint8_t GetAxisDirection(int action) override { return action == GameAction::kAccelerate ? 1 : 0; }
    uint32_t GetSecondKeyCode(int) override { return kUnboundCode; }
    uint32_t GetSecondControllerCode(int action) override {
        if (action == GameAction::kSteer) return 0;
        return action == kForwardAction ? uint32_t(kForwardAxis) : kUnboundCode;
    }
    uint8_t GetSecondAxisDirection(int action) override {
        return action == GameAction::kSteer || action == kForwardAction ? 1 : 0;
    }
    int GetBindingShape(int action) override {
        if (action == GameAction::kSteer || action == kForwardAction) return 4;
        return action == GameAction::kAccelerate ? 2 : 0;
    }

private:
    static constexpr int kForwardAction = 41;
    static int Channel(int action) {
        if (action == GameAction::kSteer) return 0;
        if (action == kForwardAction) return kForwardAxis;
        return action == GameAction::kAccelerate ? 1 : kNoAxisChannel;
    }
    static int Button(int action) {
        if (action == 43) return kEnterButton;
        if (action == GameAction::kLeaveVehicle) return kLeaveButton;
        if (action == GameAction::kSwitch) return kSwitchButton;
        // The car's brake is its reverse (37): action 35 launches the car.
        return action == GameAction::kReverse ? kBrakeButton : -1;
    }
};

bool Fault(SessionLevelRun& run, const char* what) {
    run.faults.emplace_back(what);
    return false;
}

// One loading tick as the loading states run it: the task list, the model bank, the scheduler.
int LoadTick() {
    if (auto* tasks = ServiceTable::Get<TaskList>(S::TaskList)) tasks->Run();
    if (auto* bank = ServiceTable::Get<ModelBank>(S::ModelBank)) bank->Update();
    auto* scheduler = ServiceTable::Get<StreamScheduler>(S::StreamScheduler);
    return scheduler ? scheduler->Update() : -1;
}

template <typename Done>
bool PollUntil(Done done, int limit) {
    for (int n = 0; n < limit; ++n)
        if (done()) return true;
    return false;
}

float HeadingOf(VehicleEntityBase* car) { return car->GetHeading(); }

// After one drawn frame: the car before the eye of the view's camera (which looks along -row 2),
// and the audio root's listener where the session's view camera stands.
void CheckEye(SessionLevelRun& run, const RenderView* view, CameraInterface* camera, VehicleEntityBase* car) {
    if (!view || !view->CameraSet() || !car) return;
    const Mat44& drawn = view->GetCameraMatrix();
    const Vec4 eye = drawn.Row(3), back = drawn.Row(2);
    Vec4 at;
    car->GetPosition(&at);
    if ((at.x - eye.x) * back.x + (at.y - eye.y) * back.y + (at.z - eye.z) * back.z < 0.0f) ++run.framesCarAhead;
    const auto* audio = ServiceTable::Get<AudioRoot>(S::AudioRoot);
    if (!audio || !camera) return;
    Mat44 matrix = Mat44::Identity();
    camera->GetMatrix(&matrix);
    const Vec4 ear = audio->ListenerMatrix().Row(3), stand = matrix.Row(3);
    if (ear.x == stand.x && ear.y == stand.y && ear.z == stand.z) ++run.framesListenerAtEye;
}

}  // namespace

SessionLevelRun RunSessionLevel(const SessionLevelPlan& plan) {
    SessionLevelRun run;
    std::optional<DisplayTraceOn> trace;
    if (plan.drawTrace) trace.emplace();
    std::vector<int> filledBefore;
    for (int id = 0; id < ServiceTable::kCount; ++id)
        if (ServiceTable::Get(ServiceId(id))) filledBefore.push_back(id);

    // The process entry and the Application's main loop, up to its frame loop.
    if (ServiceTable::Get(S::PlatformInfo) || ServiceTable::Get(S::FileSystem)) {
        Fault(run, "the process services were started before the process entry");
        return run;
    }
    const platform::WindowId mainBefore = platform::MainWindow();
    ProcessStart process;
    if (!StartProcess(&process)) Fault(run, "the process did not start with a display device");
    Application* app = process.application;
    if (!app || !app->StartGame()) {
        Fault(run, "no application or frame scheduler");
        if (app) app->StopGame();
        StopProcess(&process);
        platform::SetMainWindow(mainBefore);
        return run;
    }

    // The root loading state's process services and the story's level set-up.
    // The pad is the only controller: one left from an earlier run would be enumerated first.
    platform::headless::ResetInput();
    const int pad = platform::headless::AttachController({});
    if (auto* input = CreateService<InputManager>(S::InputManager)) input->Init();
    ServiceTable::Set(S::ControlBindings, new PadBindings());
    auto* replay = CreateService<ReplayBuffer>(S::ReplayBuffer);
    auto* level = CreateService<LevelSetup>(S::LevelSetup);
    level->SelectMission(1);
    LoadTick();
    CreateService<ViewportService>(S::ViewportService);
    DisplayDevice* device = app->Device();
    // Normal play, whose viewport implementation installs the player viewports and the
    // recording input recorder.
    const uint32_t playModeBefore = ImplementationSwitch::Current(GetGlobalSwitchId());
    const uint32_t viewportsBefore = ImplementationSwitch::Current(GetViewportSwitchSlot());
    ImplementationSwitch::Select(GetGlobalSwitchId(), 0);
    const bool playback = plan.replay == SessionLevelPlan::PadReplay::Play;
    ImplementationSwitch::Select(GetViewportSwitchSlot(),
                                 playback ? InputRecorder::kPlaybackImplementation : InputRecorder::kRecordImplementation);
    if (replay && plan.replay == SessionLevelPlan::PadReplay::Record) replay->BeginRecording(nullptr, 0);
    if (replay && playback) {
        uint32_t size = 0;
        uint8_t* block = replay->GetRawBlock(&size);
        if (plan.replayBlock && plan.replayBlock->size() == size)
            std::memcpy(block, plan.replayBlock->data(), size);
        else
            Fault(run, "no recorded block to play back");
    }

    // The mission root.
    if (auto* rumble = CreateService<RumbleEffects>(S::RumbleEffects)) rumble->Init();
    if (auto* overlays = CreateService<OverlayTaskList>(S::OverlayTaskList)) overlays->Init();
    // The animation system reads its files as the bootstrap starts.
    if (plan.folder && plan.characters) MiniCityLevelFiles::WriteAnimations(*plan.folder);
    auto* bootstrap = static_cast<LevelBootstrap*>(ServiceFactory::Create(S::LevelBootstrap));
    bootstrap->Start(nullptr);

    // The level's step files, named after the mood's sky, as the city's files on disc.
    if (plan.folder) {
        auto* mood = ServiceTable::Get<MoodSettings>(S::MoodSettings);
        PollUntil([&] { LoadTick(); return !mood || !mood->IsReading(); }, 100);
        if (mood) {
            MiniCityLevelFiles::Write(*plan.folder, *level, mood->SkydomeName(), true, plan.characters);
            MiniCityLevelFiles::WriteDrawableSky(*plan.folder, mood->SkydomeName());
            if (!plan.missionSection.empty()) {
                char path[LevelSetup::kPathCapacity];
                plan.folder->Write(citykit::FolderPath(level->MissionMpcPath(path)),
                                   citykit::AsString(citykit::MiniCityMissionFile(plan.missionSection)));
            }
        }
    }
    // Over the mood's own time of day, which its reading has just set.
    if (plan.timeOfDay >= 0) level->SetTimeOfDay(plan.timeOfDay);

    // Level, then mission.
    auto* sequencer = ServiceTable::Get<LevelLoadSequencer>(S::LevelLoadSequencer);
    if (device) device->SetLoadMode(2);
    sequencer->QueueLevel();
    run.levelLoaded = PollUntil([&] { return LoadTick() != 0 && sequencer->Poll(); }, 4000);
    if (device) device->SetLoadMode(0);
    if (!run.levelLoaded) Fault(run, "level did not load");
    // As the mission's loading state: the cells round the start are loaded before play begins.
    if (auto* focus = plan.loadAroundStart ? ServiceTable::Get<StreamFocusSet>(S::StreamFocusSet) : nullptr) {
        Vec4 start(0.0f, 0.0f, 0.0f, 1.0f);
        level->StartPosition(&start);
        focus->SetFixedPoint(start);
    }
    sequencer->QueueMission();
    run.missionLoaded = PollUntil([&] { return sequencer->Poll() && LoadTick() == 2; }, 4000);
    if (!run.missionLoaded) Fault(run, "mission did not load");

    // Gameplay.
    auto* vehicles = CreateService<VehicleManager>(S::VehicleManager);
    vehicles->LevelInit();
    // The mission's vehicles are made as the session starts the mission, once: their model must
    // be in by then. MiniCity's car is a model of the rotation, which no mission record names.
    if (plan.playerFromMission) {
        run.modelRequestAccepted = PollUntil(
            [&] {
                if (vehicles->RequestModel(3, MiniCity::kCarModel)) return true;
                LoadTick();
                return false;
            },
            3000);
        if (!run.modelRequestAccepted) Fault(run, "the mission car's model never came in");
    }
    auto* session = CreateService<WorldSession>(S::WorldSession);
    session->Start();
    run.sessionStarted = true;
    session->GetTrafficBand(run.trafficBand);
    uint32_t record[WorldRoot::kTrafficWords];
    WorldRoot::ReadTrafficRecord(record);
    std::memcpy(&run.recordInner, &record[3], sizeof run.recordInner);
    if (plan.afterSessionStart) plan.afterSessionStart();
    auto* viewports = CreateService<PlayerViewports>(S::PlayerViewportService);
    if (viewports) viewports->Init(0, false);
    if (device) device->SetLoadMode(5);

    // The car, as the script node makes it.
    vehicles = ServiceTable::Get<VehicleManager>(S::VehicleManager);
    VehicleEntityBase* car = nullptr;
    SeatedPlayer* player = nullptr;
    if (plan.playerFromMission) {
        PlayerControlHook* hook = session->GetPlayer(0);
        CameraControlContext* context = hook ? hook->GetControlContext() : nullptr;
        car = context ? context->GetVehicle() : nullptr;
        run.driverAttached = car != nullptr;
        if (!hook) Fault(run, "the mission made no player");
    } else if (vehicles) {
        // As the script node does: ask every tick, the game playing on, until the model is in.
        run.modelRequestAccepted = PollUntil(
            [&] {
                if (vehicles->RequestModel(3, MiniCity::kCarModel)) return true;
                LoadTick();
                session->Update();
                if (plan.afterSessionUpdate) plan.afterSessionUpdate();
                return false;
            },
            3000);
        if (!run.modelRequestAccepted) {
            // What the rotation holds (u usable, p pending) and what the loaders said.
            auto* bank = ServiceTable::Get<ModelBank>(S::ModelBank);
            ModelRotation& rotation = vehicles->Rotation();
            std::string line = "the car's model never came in; rotation holds";
            for (int i = 0; i < rotation.RecentCount(); ++i) {
                const int32_t model = rotation.Recent(i);
                const ModelBank::Entry* e = bank ? bank->Find(model) : nullptr;
                line += " " + std::to_string(model) + (e && e->usable ? "u" : "") +
                        (bank && bank->IsPending(model) ? "p" : "");
            }
            run.faults.push_back(line + "\n" + platform::headless::DebugLog());
        }
        Vec4 start;
        level->StartPosition(&start);
        // Facing +x, along the road the mission starts on.
        PollUntil(
            [&] {
                LoadTick();
                car = vehicles->CreateVehicleAt(MiniCity::kCarModel, start, kAlongTheRoad, 1, 1);
                return car != nullptr;
            },
            400);
    }
    run.carMade = car != nullptr;
    if (car && plan.playerFromMission) {
        car->GetPosition(&run.carStart);
        run.headingStart = HeadingOf(car);
        if (plan.carMade) plan.carMade(car);
    } else if (car && plan.carMade) {
        car->GetPosition(&run.carStart);
        run.headingStart = HeadingOf(car);
        plan.carMade(car);
    } else if (car) {
        player = new SeatedPlayer(car);
        run.driverAttached = player->Drive();
        if (!run.driverAttached) run.faults.push_back("no driver\n" + platform::headless::DebugLog());
        session->AttachPlayer(player);
        car->GetPosition(&run.carStart);
        run.headingStart = HeadingOf(car);
    } else {
        run.faults.push_back("no car\n" + platform::headless::DebugLog());
    }

    auto* clock = ServiceTable::Get<GameClock>(S::GameClock);
    const int64_t clockBefore = clock ? int64_t(clock->Ticks()) : 0;
    const int presentsBefore = platform::headless::CountDisplayCalls(platform::headless::DisplayCall::Present);
    for (int tick = 0; tick < plan.ticks; ++tick) {
        if (plan.padInput) {
            plan.padInput(tick, pad);
        } else {
            platform::headless::SetControllerAxis(pad, 1, -1.0f);
            platform::headless::SetControllerAxis(pad, 0, tick >= plan.steerFrom ? 1.0f : 0.0f);
        }
        // One 120 Hz tick of the clock, so that every poll samples the pad.
        platform::headless::AdvanceClock(int64_t(float(platform::PerformanceFrequency()) / GameBootstrap::kGameTickRate));
        if (auto* input = ServiceTable::Get<InputManager>(S::InputManager)) input->Poll();
        LoadTick();
        session->Update();
        if (plan.afterSessionUpdate) plan.afterSessionUpdate();
        if (viewports) viewports->Update();
        const int drawsBefore = platform::headless::CountDisplayCalls(platform::headless::DisplayCall::DrawIndexedPrimitive);
        app->PresentFrame();
        const int draws =
            platform::headless::CountDisplayCalls(platform::headless::DisplayCall::DrawIndexedPrimitive) - drawsBefore;
        if (testkit::DrewVertices(draws, MiniCity::kSkyDrawVertices)) ++run.framesSkyDrawn;
        if (testkit::DrewVertices(draws, MiniCity::kCarDrawVertices)) ++run.framesCarDrawn;
        auto* water = ServiceTable::Get<WaterSurface>(S::WorldChunkHandler84);
        if (water && ServiceTable::Get(S::DebrisManager) && ServiceTable::Get(S::AnimatedObjectManager))
            ++run.framesRootDrawers;
        if (water && water->Ready()) ++run.framesWaterInView;
        CheckEye(run, viewports ? viewports->View() : nullptr, session->GetViewCamera(0), car);
        ++run.frames;
        ++run.ticksRun;
    }
    if (clock && clock == ServiceTable::Get<GameClock>(S::GameClock)) run.rootTicks = int64_t(clock->Ticks()) - clockBefore;
    run.presents = platform::headless::CountDisplayCalls(platform::headless::DisplayCall::Present) - presentsBefore;
    if (car) {
        car->GetPosition(&run.carEnd);
        run.headingEnd = HeadingOf(car);
        DynamicsModel* dynamics = nullptr;
        car->GetDynamics(&dynamics);
        // The car's model code makes a car dynamics model.
        if (dynamics) run.carHash = KitCarHash(*static_cast<CarDynamics*>(static_cast<DynamicsModelBase*>(dynamics)));
    }

    // Teardown: gameplay, level unload, mission root, root.
    if (plan.beforeTeardown) plan.beforeTeardown();
    if (player) session->DetachPlayer();
    delete player;
    ServiceTable::Destroy(S::PlayerViewportService);
    ServiceTable::Destroy(S::WorldSession);
    if (device) device->SetLoadMode(3);
    ServiceTable::Destroy(S::StreamFocusSet);
    sequencer->UnloadMission();
    sequencer->UnloadLevel();
    if (!PollUntil([&] { return LoadTick() != 0 && sequencer->Poll(); }, 4000)) Fault(run, "level did not unload");
    if (auto* scheduler = ServiceTable::Get<StreamScheduler>(S::StreamScheduler)) scheduler->Flush();
    // The unloading state keeps drawing frames: a streamed render package leaves its container
    // only after frames in flight are done with it.
    if (!PollUntil([&] { app->PresentFrame(); return LoadTick() == 4; }, 4000)) Fault(run, "streaming did not flush");
    if (device) device->SetLoadMode(0);
    DestroyPooled(static_cast<RootObject*>(bootstrap));
    ServiceTable::Destroy(S::OverlayTaskList);
    ServiceTable::Destroy(S::RumbleEffects);
    ImplementationSwitch::Select(GetViewportSwitchSlot(), viewportsBefore);
    ImplementationSwitch::Select(GetGlobalSwitchId(), playModeBefore);
    ServiceTable::Destroy(S::ViewportService);
    ServiceTable::Destroy(S::LevelSetup);
    if (plan.replay == SessionLevelPlan::PadReplay::Record && plan.replayBlock) {
        if (auto* kept = ServiceTable::Get<ReplayBuffer>(S::ReplayBuffer)) {
            uint32_t size = 0;
            const uint8_t* block = kept->GetRawBlock(&size);
            plan.replayBlock->assign(block, block + size);
        }
    }
    ServiceTable::Destroy(S::ReplayBuffer);
    ServiceTable::Destroy(S::ControlBindings);
    ServiceTable::Destroy(S::InputManager);
    platform::headless::ResetInput();
    app->StopGame();
    platform::DestroyWindow(process.window);
    StopProcess(&process);
    platform::SetMainWindow(mainBefore);

    for (int id = 0; id < ServiceTable::kCount; ++id) {
        bool before = false;
        for (int b : filledBefore) before = before || b == id;
        if (!before && ServiceTable::Get(ServiceId(id))) run.slotsLeft.push_back(id);
    }
    return run;
}

}  // namespace testkit
