#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Application.h"
#include "app/ProcessEntry.h"
#include "core/ImplementationSwitch.h"
#include "core/MessageBus.h"
#include "frontend/GameFlowState.h"
#include "frontend/LoadingState.h"
#include "frontend/MissionRootState.h"
#include "frontend/StorySequencer.h"
#include "frontend/kit/FrontEndKit.h"
#include "kit/LevelStandIns.h"
#include "kit/city/MiniCity.h"
#include "platform/Input.h"
#include "platform/Window.h"
#include "session/kit/DrivableLevelTest.h"
#include "world/MoodSettings.h"

namespace {

using S = ServiceId;
using testkit::ServiceTrace;

const TempFolder* g_folder = nullptr;

// The level load state that first writes the level's step files, named after the sky the mood
// has just read, as the city's files on disc.
class FileWritingLevelLoad : public LevelLoadState {
public:
    void Update() override {
        if (!m_written) {
            m_written = true;
            auto* level = ServiceTable::Get<LevelSetup>(S::LevelSetup);
            auto* mood = ServiceTable::Get<MoodSettings>(S::MoodSettings);
            if (level && mood && g_folder) {
                MiniCityLevelFiles::Write(*g_folder, *level, mood->SkydomeName());
                MiniCityLevelFiles::WriteDrawableSky(*g_folder, mood->SkydomeName());
            }
        }
        LevelLoadState::Update();
    }

private:
    bool m_written = false;
};

struct MissionRun {
    bool started = false;
    int ticksToGameplay = -1;
    int gameplayTicks = 0;
    bool backAtFrontEnd = false;
    bool unloaded = false;
    std::vector<int> slotsLeft;
};

class EndToEndTest : public DrivableLevelTest {
protected:
    void SetUp() override {
        DrivableLevelTest::SetUp();
        testkit::WriteKitFontBank(folder);
        g_folder = &folder;
    }
    void TearDown() override {
        g_folder = nullptr;
        DrivableLevelTest::TearDown();
    }

    // Mission 1 of a new game through the game's own start-up and state tree: 600 ticks of
    // play, "frontend", the unload back to the story and the front end; then the program ends.
    MissionRun Run() {
        MissionRun run;
        std::vector<int> filledBefore;
        for (int id = 0; id < ServiceTable::kCount; ++id)
            if (ServiceTable::Get(ServiceId(id))) filledBefore.push_back(id);
        {
            LevelStandIns stand(LevelStandIns::Mode::KeepRealAudioAndAnimation);
            ServiceTrace trace;
            testkit::FrontEndStandIns standIns(trace, false);
            testkit::FlowProbes probes(trace);
            trace.Custom(S::LevelLoadState, &CreateOnHeap<FileWritingLevelLoad>);
            // The options' slot is read by the replay buffer and by the music as two different
            // faces; no stand-in can be both, so it stays empty here.
            trace.Custom(S::GameOptions, nullptr);
            testkit::FlowProbes::frontEndScript = [] {
                if (testkit::FlowProbes::frontEndEntries != 1) return;
                // The front end selects normal play and starts the story.
                ImplementationSwitch::Select(GetGlobalSwitchId(), 0);
                StorySequencer::Live()->ClearSnapshot();
                StorySequencer::Live()->NewGame();
            };
            platform::headless::ResetInput();
            ProcessStart process;
            run.started = StartProcess(&process) && process.application->StartGame();
            LoadingState* root = LoadingState::Live();
            if (run.started && root) {
                auto tick = [&] {
                    root->OnTimer();
                    process.application->PresentFrame();
                };
                auto inGameplay = [] {
                    MissionRootState* mission = MissionRootState::Live();
                    return mission && GameFlowState::Live()->CurrentId() == S::MissionRootState &&
                           mission->CurrentId() == S::GameplayState;
                };
                for (int n = 0; n < 4000 && !inGameplay(); ++n) tick();
                if (inGameplay()) {
                    for (int n = 0; n < 600 && inGameplay(); ++n, ++run.gameplayTicks) tick();
                    ServiceTable::Get<MessageBus>(S::MessageBus)->Post("frontend");
                    for (int n = 0; n < 4000 && testkit::FlowProbes::frontEndEntries < 2; ++n) {
                        tick();
                        if (MissionRootState* mission = MissionRootState::Live())
                            run.unloaded = run.unloaded || mission->CurrentId() == S::LevelUnloadState;
                    }
                    run.backAtFrontEnd = GameFlowState::Live()->CurrentId() == S::FrontEndState173;
                }
                run.ticksToGameplay = run.gameplayTicks > 0 ? 1 : -1;
            }
            if (process.application) process.application->StopGame();
            platform::DestroyWindow(process.window);
            StopProcess(&process);
            platform::headless::ResetInput();
            testkit::FlowProbes::frontEndScript = nullptr;
        }
        for (int id = 0; id < ServiceTable::kCount; ++id) {
            bool before = false;
            for (int b : filledBefore) before = before || b == id;
            if (!before && ServiceTable::Get(ServiceId(id))) run.slotsLeft.push_back(id);
        }
        return run;
    }
};

TEST_F(EndToEndTest, MissionOneRunsThroughTheRealTreeTwiceAndLeavesNothing) {
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        const MissionRun run = Run();
        ASSERT_TRUE(run.started);
        EXPECT_EQ(run.gameplayTicks, 600);
        EXPECT_TRUE(run.unloaded);
        EXPECT_TRUE(run.backAtFrontEnd);
        for (int id : run.slotsLeft) ADD_FAILURE() << "slot " << id << " left filled";
    }
}

}  // namespace
