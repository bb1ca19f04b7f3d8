#include "frontend/kit/MissionOneGame.h"
#include "frontend/kit/MissionOneParts.h"

#include <algorithm>

#include "ai/PersonalityFile.h"
#include "ai/PersonalityLoader.h"
#include "ai/kit/AcpWriter.h"
#include "animation/CharacterModel.h"
#include "animation/SkeletonSet.h"
#include "app/Application.h"
#include "app/GameBootstrap.h"
#include "app/ProcessEntry.h"
#include "audio/AudioRoot.h"
#include "cameras/PlayerControlHook.h"
#include "cameras/kit/CameraSubjectKit.h"
#include "core/ControlBindingDefaults.h"
#include "core/ImplementationSwitch.h"
#include "core/MessageBus.h"
#include "frontend/BootSequence.h"
#include "frontend/ControlBindings.h"
#include "frontend/GameFlowState.h"
#include "frontend/GameOptions.h"
#include "frontend/HudManager.h"
#include "frontend/LoadingState.h"
#include "frontend/MemoryUnitScreens.h"
#include "frontend/MemoryUnitStates.h"
#include "frontend/MissionRootState.h"
#include "frontend/StorySequencer.h"
#include "frontend/kit/FrontEndKit.h"
#include "frontend/kit/HudLayoutWriter.h"
#include "frontend/kit/MecWriter.h"
#include "input/ControlSchemes.h"
#include "kit/TempFolder.h"
#include "kit/city/MiniCity.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/Display.h"
#include "platform/File.h"
#include "platform/Input.h"
#include "platform/Window.h"
#include "session/WorldSession.h"
#include "session/kit/ServiceTrace.h"
#include "traffic/TrafficAccess.h"
#include "traffic/TrafficAreaService.h"
#include "traffic/TrafficManager.h"
#include "vehicles/PlayerDrivingController.h"
#include "vehicles/VehicleEntityBase.h"
#include "vehicles/VehicleManager.h"
#include "world/LevelSetup.h"
#include "world/ModelBank.h"
#include "world/MoodSettings.h"

namespace testkit {
namespace {

using S = ServiceId;

std::string MissionOneUtf16(const std::u16string& text) {
    std::string bytes;
    for (char16_t unit : u"\xFEFF" + text) {
        bytes.push_back(char(unit & 0xFF));
        bytes.push_back(char(unit >> 8));
    }
    return bytes;
}

void MissionOneNoOpSetting(const char*, int32_t) {}

bool MissionOneInGameplay() {
    MissionRootState* mission = MissionRootState::Live();
    GameFlowState* flow = GameFlowState::Live();
    return mission && flow && flow->CurrentId() == S::MissionRootState && mission->CurrentId() == S::GameplayState;
}

}  // namespace

void WriteMissionOneFiles(const TempFolder& folder) {
    WriteKitFontBank(folder);
    MiniCityLevelFiles::WriteAnimations(folder);
    const std::string texts = MissionOneUtf16(u"<LANGUAGE>English</LANGUAGE>\r\n<PLATFORM>PC</PLATFORM>\r\n"
                                              u"<ID name=\"entry\">1</ID>\r\n<TEXT lang=\"en\">%d</TEXT>\r\n");
    folder.Write(kHudTextFile, texts);
    // The pages the root and the level load: one page of an image and a text each.
    MecWriter languages;
    for (const char* name : {"Lang_EU", "Lang_US"}) {
        MecPage page{.name = name};
        page.groups = {{MecItem::Button(0.1f, 0.1f).Action(0, "lang_eng")}};
        languages.pages.push_back(page);
    }
    folder.Write("TERRITORY/AMERICAS/GUI/LANGUAGE.MEC", languages.BuildFileText());
    folder.Write("TERRITORY/AMERICAS/LOCALE/ENGLISH/GUI/LANGUAGE.TXT", texts);
    for (const char* name : {"NAME", "FILMDIRECTOR", "MUMAIN", "PAUSE", "NOCONT", "BOOTUP"}) {
        MecWriter mec;
        MecPage page{.name = name};
        page.groups = {{MecItem::Image(1), MecItem::Text(1, 0.1f, 0.3f)}};
        mec.pages = {page};
        folder.Write(std::string("TERRITORY/AMERICAS/GUI/") + name + ".MEC", mec.BuildFileText());
        folder.Write(std::string("TERRITORY/AMERICAS/LOCALE/ENGLISH/GUI/") + name + ".TXT", texts);
    }
    // Seven personalities for every level (spawning asks for 4, 5 and 6), one more for the mission.
    const auto acp = [](int personalities) {
        AcpWriter w;
        for (int p = 0; p < personalities; ++p)
            w.Personality(1).Group().Entry(acp::kWander, 1.0f).Group().Entry(acp::kGoTo, 0.5f, {AcpWriter::F(2.0f), AcpWriter::F(4.0f)});
        const std::vector<uint8_t> bytes = w.Bytes();
        return std::string(bytes.begin(), bytes.end());
    };
    folder.Write("Missions/Personalities/Default.acp", acp(7));
    folder.Write("Missions/Personalities/Mission01.acp", acp(1));
    folder.Write("OVERLAYS/TAKE_A_RIDE.BIN", HudLayoutWriter()
                                                 .Add(HudRecordSpec::Image(15, 0.7f, 0.1f, 96, 96))
                                                 .Add(HudRecordSpec::Image(2, 0.05f, 0.9f, 128, 12))
                                                 .Add(HudRecordSpec::Text(13, 1, 0.8f, 0.9f))
                                                 .Bytes());
}

MissionOneFolder::MissionOneFolder() : folder_(new TempFolder()) {
    platform::headless::ResetFileFaults();
    platform::headless::SetProgramPath((folder_->GamePath() + "velkor").c_str());
    MiniCity::WriteDrivable(*folder_);
    WriteMissionOneFiles(*folder_);
    MoodSettings::SetRenderSettingSink(&MissionOneNoOpSetting);
}

MissionOneFolder::~MissionOneFolder() {
    MoodSettings::SetRenderSettingSink(nullptr);
    platform::headless::SetProgramPath(nullptr);
    delete folder_;
}

MissionOneRun RunMissionOne(const MissionOnePlan& plan) {
    MissionOneRun run;
    std::vector<int> filledBefore;
    for (int id = 0; id < ServiceTable::kCount; ++id)
        if (ServiceTable::Get(ServiceId(id))) filledBefore.push_back(id);
    if (plan.ambientTraffic && plan.folder) {
        MiniCity::WriteTrafficCity(*plan.folder);
        WriteMissionOneFiles(*plan.folder);
    }
    MissionOneLevelLoad::folder = plan.folder;
    std::size_t logBeforeExit = 0;
    const std::size_t logAtStart = platform::headless::DebugLog().size();
    {
        ServiceTrace trace;
        FlowProbes probes(trace);
        // The real boot over the front end's probe.
        trace.Real<BootSequencer, S::BootSequencer>();
        trace.Custom(S::LevelLoadState, &CreateOnHeap<MissionOneLevelLoad>);
        trace.Real<HudManager, S::HudManager>();
        trace.Real<AudioRoot, S::AudioRoot>();
        trace.Real<GameOptions, S::GameOptions>();
        trace.Real<ControlBindings, S::ControlBindings>();
        FlowProbes::frontEndScript = [] {
            if (FlowProbes::frontEndEntries != 1) return;
            // The front end selects normal play and starts the story.
            ImplementationSwitch::Select(GetGlobalSwitchId(), 0);
            StorySequencer::Live()->ClearSnapshot();
            StorySequencer::Live()->NewGame();
        };
        platform::headless::ResetInput();
        ProcessStart process;
        run.started = StartProcess(&process) && process.application->StartGame();
        LoadingState* root = LoadingState::Live();
        Application* app = process.application;
        const int64_t tickLength = int64_t(float(platform::PerformanceFrequency()) / GameBootstrap::kGameTickRate);
        auto tick = [&] {
            platform::headless::AdvanceClock(tickLength);
            root->OnTimer();
        };
        if (run.started && root) {
            bool languageChosen = false;
            for (int n = 0; n < 4000 && !MissionOneInGameplay(); ++n) {
                tick();
                app->PresentFrame();
                // The language screen's button: English.
                auto* language = ServiceTable::Get<LanguageSelectState>(S::LanguageSelectState);
                GameFlowState* flow = GameFlowState::Live();
                if (!languageChosen && language && flow && flow->CurrentId() == S::LanguageSelectState &&
                    language->GetPhase() == LanguageSelectState::kChoosing) {
                    languageChosen = true;
                    if (auto* bus = ServiceTable::Get<MessageBus>(S::MessageBus)) bus->Post("lang_eng");
                }
                // The boot page and, without a profile, no save made and autosave left off.
                auto* boot = ServiceTable::Get<BootProfileState>(S::FrontEndState172);
                auto* bus = ServiceTable::Get<MessageBus>(S::MessageBus);
                if (boot && bus && flow && flow->CurrentId() == S::FrontEndState172) {
                    MemoryUnitScreen* screen = boot->Screen();
                    const std::string status = screen ? screen->StatusName() : "";
                    if (boot->GetStep() == 2) bus->Post("bu_continue");
                    else if (boot->GetStep() == 3 && status == "NoSave") bus->Post("mu_no");
                    else if (boot->GetStep() == 3 && status == "ASOffQ") bus->Post("mu_yes");
                }
            }
            run.languageChosen = languageChosen;
            run.inGameplay = MissionOneInGameplay();
        }
        if (run.inGameplay) {
            HudManager* hud = HudManager::Of(ServiceTable::Get(S::HudManager));
            run.realHud = hud && hud->Loaded();
            if (auto* models = ServiceTable::Get<CharacterModelSet>(S::CharacterModelSet))
                run.playerModelLoaded = models->Find(MiniCityLevelFiles::kPlayerModel) != nullptr;
            if (auto* skeletons = ServiceTable::Get<SkeletonSet>(S::SkeletonSet)) run.skeletons = skeletons->Count();
            if (auto* personalities = ServiceTable::Get<PersonalityLoader>(S::PersonalityLoader))
                run.personalities = personalities->Loaded() ? personalities->Count() : -1;
            // The car, as the script node makes it: its model asked for every tick, the game
            // playing on, then made at the start facing along the road.
            VehicleEntityBase* car = nullptr;
            auto* level = ServiceTable::Get<LevelSetup>(S::LevelSetup);
            for (int n = 0; n < 3000 && !car && MissionOneInGameplay(); ++n) {
                auto* vehicles = ServiceTable::Get<VehicleManager>(S::VehicleManager);
                if (vehicles && level && vehicles->RequestModel(3, MiniCity::kCarModel)) {
                    Vec4 start;
                    level->StartPosition(&start);
                    car = vehicles->CreateVehicleAt(MiniCity::kCarModel, start, 1.5707964f, 1, 1);
                }
                if (!car) {
                    tick();
                    app->PresentFrame();
                }
            }
            run.carMade = car != nullptr;
            MissionOneSeat* seat = nullptr;
            WorldSession* session = WorldSession::Live();
            if (car && session) {
                seat = new MissionOneSeat(car);
                if (!seat->Drive()) run.faults.push_back("the player could not drive the car");
                session->AttachPlayer(seat);
                car->GetPosition(&run.carStart);
            } else {
                // What the rotation holds (u usable, p pending).
                std::string line = session ? "the car's model never came in; rotation holds" : "no world session";
                auto* vehicles = ServiceTable::Get<VehicleManager>(S::VehicleManager);
                auto* bank = ServiceTable::Get<ModelBank>(S::ModelBank);
                if (vehicles && session) {
                    ModelRotation& rotation = vehicles->Rotation();
                    for (int i = 0; i < rotation.RecentCount(); ++i) {
                        const int32_t model = rotation.Recent(i);
                        const ModelBank::Entry* e = bank ? bank->Find(model) : nullptr;
                        line += ' ';
                        line += std::to_string(model);
                        if (e && e->usable) line += 'u';
                        if (bank && bank->IsPending(model)) line += 'p';
                    }
                }
                run.faults.push_back(line + "\n" + platform::headless::DebugLog());
            }
            // Traffic's models asked for one after the other, then the counts set and the cars
            // spawned once the roads around the start have streamed in.
            bool have2 = false, have10 = false;
            for (int n = 0; plan.ambientTraffic && seat && !run.trafficFilled && n < plan.trafficWaitTicks &&
                            MissionOneInGameplay();
                 ++n) {
                TrafficManager* traffic = TrafficManager::Live();
                auto* vehicles = ServiceTable::Get<VehicleManager>(S::VehicleManager);
                if (traffic && vehicles) {
                    if (!have2) have2 = vehicles->RequestModel(3, 2);
                    else if (!have10) have10 = vehicles->RequestModel(3, 10);
                    if (have2 && have10 && traffic->AreaService() && traffic->AreaService()->SpanCount(0) > 0) {
                        for (int c = 0; c < TrafficManager::kCategories; ++c) TrafficSetCategoryCount(c, plan.trafficCount);
                        TrafficSpawnNow(true);
                        run.trafficFilled = true;
                        run.trafficAfterFill = int(traffic->Count());
                        break;
                    }
                }
                tick();
                app->PresentFrame();
            }
            if (plan.ambientTraffic && !run.trafficFilled) {
                std::string line = "traffic was never filled:";
                if (!have2) line += " model 2 never came in";
                else if (!have10) line += " model 10 never came in";
                else line += " no lanes streamed in";
                run.faults.push_back(line);
            }
            const uint32_t throttle = uint32_t(FindBindingRow(GameAction::kAccelerate).first.keyCode);
            const uint32_t reverse = uint32_t(FindBindingRow(GameAction::kReverse).first.keyCode);
            uint32_t held = throttle;
            platform::headless::PushKeyEvent(held, true);
            if (plan.driveStarted) plan.driveStarted();
            for (int n = 0; n < plan.driveTicks && MissionOneInGameplay() && seat; ++n, ++run.drivenTicks) {
                if (plan.shuttleTicks > 0 && n > 0 && n % plan.shuttleTicks == 0) {
                    platform::headless::PushKeyEvent(held, false);
                    held = held == throttle ? reverse : throttle;
                    platform::headless::PushKeyEvent(held, true);
                }
                if (plan.beforeTick) plan.beforeTick(n);
                tick();
                if (plan.afterTick) plan.afterTick(n);
                using platform::headless::CountDisplayCalls;
                using platform::headless::DisplayCall;
                const int scenesBefore = CountDisplayCalls(DisplayCall::BeginScene);
                const int unindexedBefore = CountDisplayCalls(DisplayCall::DrawPrimitive);
                if (plan.beforeFrame) plan.beforeFrame(n);
                app->PresentFrame();
                if (plan.afterFrame) plan.afterFrame(n);
                hud = HudManager::Of(ServiceTable::Get(S::HudManager));
                if (CountDisplayCalls(DisplayCall::BeginScene) == scenesBefore) continue;
                ++run.framesDrawn;
                // The sprite records (the HUD's only draws here) are drawn unindexed.
                if (hud && hud->Visible() && CountDisplayCalls(DisplayCall::DrawPrimitive) > unindexedBefore)
                    ++run.framesHudDrawn;
                if (HudRadar* radar = hud ? hud->GetRadar(0) : nullptr; radar && radar->DrawnCount() > 0)
                    ++run.framesRadarDrawn;
            }
            if (TrafficManager* traffic = TrafficManager::Live()) run.trafficAtEnd = int(traffic->Count());
            if (plan.driveEnded) plan.driveEnded();
            platform::headless::PushKeyEvent(held, false);
            if (car) car->GetPosition(&run.carEnd);
            if (seat && WorldSession::Live() == session) session->DetachPlayer();
            delete seat;

            auto* bus = ServiceTable::Get<MessageBus>(S::MessageBus);
            if (bus) bus->Post(plan.quitMidMission ? "quit" : "frontend");
            for (int n = 0; n < 4000 && !app->IsQuitRequested() && FlowProbes::frontEndEntries < 2; ++n) {
                tick();
                app->PresentFrame();
                if (MissionRootState* mission = MissionRootState::Live())
                    run.unloaded = run.unloaded || mission->CurrentId() == S::LevelUnloadState;
            }
            run.quitRequested = app->IsQuitRequested();
            logBeforeExit = platform::headless::DebugLog().size();
            GameFlowState* flow = GameFlowState::Live();
            run.backAtFrontEnd = flow && flow->CurrentId() == S::FrontEndState173;
        }
        if (app) app->StopGame();
        run.levelLeftLoaded =
            platform::headless::DebugLog().find("did not unload before the exit", logBeforeExit) != std::string::npos;
        platform::DestroyWindow(process.window);
        StopProcess(&process);
        platform::headless::ResetInput();
        FlowProbes::frontEndScript = nullptr;
        for (const std::string& line : trace.Matching("destroy ")) run.destroyed.push_back(line);
    }
    MissionOneLevelLoad::folder = nullptr;
    run.log = platform::headless::DebugLog().substr(std::min(logAtStart, platform::headless::DebugLog().size()));
    for (int id = 0; id < ServiceTable::kCount; ++id) {
        bool before = false;
        for (int b : filledBefore) before = before || b == id;
        if (!before && ServiceTable::Get(ServiceId(id))) run.slotsLeft.push_back(id);
    }
    return run;
}

}  // namespace testkit
