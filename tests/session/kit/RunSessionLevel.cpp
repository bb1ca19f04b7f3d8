#include "session/kit/RunSessionLevel.h"

#include "app/GameBootstrap.h"
#include "cameras/PlayerControlHook.h"
#include "cameras/kit/CameraSubjectKit.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "core/GameClock.h"
#include "core/RootObject.h"
#include "core/TaskList.h"
#include "frontend/OverlayTaskList.h"
#include "input/InputManager.h"
#include "input/ReplayBuffer.h"
#include "platform/Input.h"
#include "platform/Debug.h"
#include "render/DisplayDevice.h"
#include "render/DisplayManager.h"
#include "session/LevelBootstrap.h"
#include "session/PlayerViewports.h"
#include "session/RumbleEffects.h"
#include "session/ViewportService.h"
#include "session/WorldSession.h"
#include "vehicles/PlayerDrivingController.h"
#include "vehicles/VehicleEntityBase.h"
#include "vehicles/VehicleManager.h"
#include "world/LevelLoadSequencer.h"
#include "world/LevelSetup.h"
#include "world/ModelBank.h"
#include "world/MoodSettings.h"
#include "world/StreamScheduler.h"
#include "kit/city/MiniCity.h"

namespace testkit {
namespace {

using S = ServiceId;

// The mission's player entity as far as a seated driver needs it: sits in the car and runs its
// driving controller once per tick.
class SeatedPlayer : public PlayerControlHook, public VehicleExitHandler {
public:
    explicit SeatedPlayer(VehicleEntityBase* car) : car_(car) {
        context_.inVehicle = true;
        context_.vehicle = car;
    }
    bool Drive() { return driving_.Attach(car_, this, 0); }
    PlayerDrivingController& Driving() { return driving_; }

    void GetPosition(Vec4* out) override { car_->GetPosition(out); }
    void GetMatrix(Mat44* out) override { car_->GetMatrix(out); }
    void GetDirection(Vec4* out) override { car_->GetDirection(out); }
    void UpdateControl() override { driving_.Update(); }
    AiPositionedObject* GetSubject() override { return nullptr; }
    CameraControlContext* GetControlContext() override { return &context_; }
    void ReleaseControl() override {}
    void SetCameraAimProvider(CameraAimProvider*) override {}
    void RequestExit(int32_t, int32_t) override {}

private:
    VehicleEntityBase* car_;
    KitControlContext context_;
    PlayerDrivingController driving_;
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

}  // namespace

SessionLevelRun RunSessionLevel(const SessionLevelPlan& plan) {
    SessionLevelRun run;
    std::vector<int> filledBefore;
    for (int id = 0; id < ServiceTable::kCount; ++id)
        if (ServiceTable::Get(ServiceId(id))) filledBefore.push_back(id);

    GameBootstrap* game = CreateService<GameBootstrap>(S::GameBootstrap);
    game->Start();

    // The root loading state's process services and the story's level set-up.
    const int pad = platform::headless::AttachController({});
    if (auto* input = CreateService<InputManager>(S::InputManager)) input->Init();
    CreateService<ReplayBuffer>(S::ReplayBuffer);
    auto* level = CreateService<LevelSetup>(S::LevelSetup);
    level->SelectMission(1);
    LoadTick();
    CreateService<ViewportService>(S::ViewportService);
    auto* displays = CreateService<DisplayManager>(S::DisplayManager);
    displays->Init();
    DisplayDevice* device = displays->CreateDevice();

    // The mission root.
    if (auto* rumble = CreateService<RumbleEffects>(S::RumbleEffects)) rumble->Init();
    if (auto* overlays = CreateService<OverlayTaskList>(S::OverlayTaskList)) overlays->Init();
    auto* bootstrap = static_cast<LevelBootstrap*>(ServiceFactory::Create(S::LevelBootstrap));
    bootstrap->Start(nullptr);

    // The level's step files, named after the mood's sky, as the city's files on disc.
    if (plan.folder) {
        auto* mood = ServiceTable::Get<MoodSettings>(S::MoodSettings);
        PollUntil([&] { LoadTick(); return !mood || !mood->IsReading(); }, 100);
        if (mood) MiniCityLevelFiles::Write(*plan.folder, *level, mood->SkydomeName());
    }

    // Level, then mission.
    auto* sequencer = ServiceTable::Get<LevelLoadSequencer>(S::LevelLoadSequencer);
    if (device) device->SetLoadMode(2);
    sequencer->QueueLevel();
    run.levelLoaded = PollUntil([&] { return LoadTick() != 0 && sequencer->Poll(); }, 4000);
    if (device) device->SetLoadMode(0);
    if (!run.levelLoaded) Fault(run, "level did not load");
    sequencer->QueueMission();
    run.missionLoaded = PollUntil([&] { return sequencer->Poll() && LoadTick() == 2; }, 4000);
    if (!run.missionLoaded) Fault(run, "mission did not load");

    // Gameplay.
    auto* vehicles = CreateService<VehicleManager>(S::VehicleManager);
    vehicles->LevelInit();
    auto* session = CreateService<WorldSession>(S::WorldSession);
    session->Start();
    run.sessionStarted = true;
    if (plan.afterSessionStart) plan.afterSessionStart();
    auto* viewports = CreateService<PlayerViewports>(S::PlayerViewportService);
    if (viewports) viewports->Init(0, false);
    if (device) device->SetLoadMode(5);

    // The car, as the script node makes it.
    vehicles = ServiceTable::Get<VehicleManager>(S::VehicleManager);
    VehicleEntityBase* car = nullptr;
    SeatedPlayer* player = nullptr;
    if (vehicles) {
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
        PollUntil([&] { LoadTick(); return (car = vehicles->CreateVehicleAt(MiniCity::kCarModel, start, 0.0f, 1, 1)) != nullptr; }, 400);
    }
    run.carMade = car != nullptr;
    if (car) {
        player = new SeatedPlayer(car);
        run.driverAttached = player->Drive();
        session->AttachPlayer(player);
        car->GetPosition(&run.carStart);
        run.headingStart = HeadingOf(car);
    } else {
        Fault(run, "no car");
    }

    for (int tick = 0; tick < plan.ticks; ++tick) {
        platform::headless::SetControllerAxis(pad, 1, -1.0f);
        platform::headless::SetControllerAxis(pad, 0, tick >= plan.steerFrom ? 1.0f : 0.0f);
        if (auto* input = ServiceTable::Get<InputManager>(S::InputManager)) input->Poll();
        LoadTick();
        session->Update();
        if (plan.afterSessionUpdate) plan.afterSessionUpdate();
        if (viewports) viewports->Update();
        displays->PresentAll();
        ++run.frames;
        ++run.ticksRun;
    }
    if (car) {
        car->GetPosition(&run.carEnd);
        run.headingEnd = HeadingOf(car);
    }

    // Teardown: gameplay, level unload, mission root, root.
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
    if (!PollUntil([&] { return LoadTick() == 4; }, 4000)) Fault(run, "streaming did not flush");
    if (device) device->SetLoadMode(0);
    DestroyPooled(static_cast<RootObject*>(bootstrap));
    ServiceTable::Destroy(S::OverlayTaskList);
    ServiceTable::Destroy(S::RumbleEffects);
    if (device) displays->ReleaseDevice(&device);
    ServiceTable::Destroy(S::DisplayManager);
    ServiceTable::Destroy(S::ViewportService);
    ServiceTable::Destroy(S::LevelSetup);
    ServiceTable::Destroy(S::ReplayBuffer);
    ServiceTable::Destroy(S::InputManager);
    platform::headless::UnplugController(pad);
    game->Stop();
    ServiceTable::Destroy(S::GameBootstrap);

    for (int id = 0; id < ServiceTable::kCount; ++id) {
        bool before = false;
        for (int b : filledBefore) before = before || b == id;
        if (!before && ServiceTable::Get(ServiceId(id))) run.slotsLeft.push_back(id);
    }
    return run;
}

}  // namespace testkit
