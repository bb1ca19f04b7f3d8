/*
 * Tests the sequencer that leads the player through the story's table of missions and movies. Its
 * entry calls (NewGame, RunMission, Continue) mostly set a status, and a later Update acts on it
 * by starting a movie or entering the mission root. A movie's end comes back through OnMovieDone,
 * and mission results arrive as text on the message bus. The tests read the outcome from the
 * sequencer's status, the host's next state, the level set-up's mission number and the logged
 * service calls.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/ImplementationSwitch.h"
#include "core/MessageBus.h"
#include "core/TaskList.h"
#include "frontend/MovieStates.h"
#include "frontend/StorySequencer.h"
#include "frontend/kit/FrontEndKit.h"
#include "world/LevelServiceFaces.h"

namespace {

using S = ServiceId;
using testkit::ServiceTrace;

class FlowHost : public StateHost {};

// The story sequencer in a flow host beside the front-end and mission-root probes, with the
// movie state in its slot, the kit options and a level set-up that keeps the mission number.
class StoryTest : public testing::Test {
protected:
    // The custom factories are registered before the services and states they build are created.
    // The log is cleared last, so that a test sees only the calls it causes itself.
    void SetUp() override {
        CreateService<MessageBus>(S::MessageBus)->Init();
        CreateService<TaskList>(S::TaskList);
        trace.Custom(S::MissionRootState, &testkit::CreateFlowProbe<180>);
        trace.Custom(S::LevelSetup, &CreateOnHeap<testkit::KitLevelSetup>);
        CreateService<RootObject>(S::LevelSetup);
        CreateService<RootObject>(S::GameOptions);
        CreateService<RootObject>(S::LoadingScreen);
        CreateService<RootObject>(S::MoviePlayerState);
        host.CreateState(S::FrontEndState173);
        story = static_cast<StorySequencer*>(host.CreateState(S::StorySequencer));
        host.CreateState(S::MissionRootState);
        host.Machine().EnterFirst();
        // The play mode is a global switch that some tests change, so its value is kept for
        // TearDown.
        playModeBefore = ImplementationSwitch::Current(GetGlobalSwitchId());
        trace.log.clear();
    }
    // The machine is detached before its states are destroyed. States go from last to first, so
    // removing one leaves the remaining indices valid, and the services follow in the reverse of
    // their creation order.
    void TearDown() override {
        host.Machine().Detach();
        for (int i = host.Machine().ChildCount() - 1; i >= 0; --i) host.DestroyState(host.Machine().ChildAt(i));
        for (ServiceId id : {S::MoviePlayerState, S::LoadingScreen, S::GameOptions, S::LevelSetup, S::TaskList, S::MessageBus})
            ServiceTable::Destroy(id);
        // kNone means that no mode was selected before the test, so there is none to put back.
        if (playModeBefore != ImplementationSwitch::kNone) ImplementationSwitch::Select(GetGlobalSwitchId(), playModeBefore);
    }
    int32_t Mission() { return ServiceTable::Get<LevelSetup>(S::LevelSetup)->MissionNumber(); }
    MoviePlayerState* Movies() { return MoviePlayerState::Live(); }
    // The story's update with the movie it asked for, then that movie's end.
    std::string PlayOutMovie() {
        story->Update();
        // Copied into a string before the movie is ended, because ending it can move the story on
        // to another movie.
        std::string name = Movies()->MovieName();
        EXPECT_EQ(Movies()->GetListener(), story);
        // Calls the listener directly in place of the player, so no movie has to run.
        story->OnMovieDone();
        return name;
    }
    void Post(const char* text) { ServiceTable::Get<MessageBus>(S::MessageBus)->Post(text); }

    ServiceTrace trace;
    testkit::FlowProbes probes{trace};
    testkit::FrontEndStandIns standIns{trace};
    FlowHost host;
    StorySequencer* story = nullptr;
    uint32_t playModeBefore = 0;
};

// Indices run from 0 to 82, and the last record is the end marker. Other tests lean on these
// values: record 1's recap end is the movie end time for mission 2, and record 79's 32 is the
// highest mission set before the closing movies.
TEST_F(StoryTest, TheTableHoldsEightyThreeRecordsEndingInTheClosingMovies) {
    EXPECT_EQ(StorySequencer::Record(0).kind, StoryRecord::kMission);
    EXPECT_EQ(StorySequencer::Record(1).recapEnd, 17.72f);
    EXPECT_EQ(StorySequencer::Record(77).value, 31);
    EXPECT_EQ(StorySequencer::Record(78).value, 178);
    EXPECT_EQ(StorySequencer::Record(79).value, 32);
    EXPECT_STREQ(StorySequencer::Record(80).movie, "FMV\\SC31.XMV");
    EXPECT_STREQ(StorySequencer::Record(81).movie, "FMV\\CREDITS.XMV");
    EXPECT_EQ(StorySequencer::Record(82).kind, StoryRecord::kEnd);
}

TEST_F(StoryTest, NewGameStartsMissionOneAndTheUpdateEntersTheMissionRoot) {
    story->NewGame();
    EXPECT_EQ(Mission(), 1);
    EXPECT_EQ(story->GetStatus(), StorySequencer::kStart);
    // NewGame only asks for the sequencer's own state; the mission root becomes the next state in
    // the Update below.
    EXPECT_EQ(host.Machine().NextId(), S::StorySequencer);
    story->Update();
    EXPECT_EQ(story->GetStatus(), StorySequencer::kRunning);
    EXPECT_EQ(host.Machine().NextId(), S::MissionRootState);
    EXPECT_EQ(trace.Matching("213 "), std::vector<std::string>{"Show"});
}

TEST_F(StoryTest, RunMissionPlaysTheRecapAppliesTheProgressAndStartsTheMission) {
    story->RunMission(2);
    EXPECT_EQ(story->GetStatus(), StorySequencer::kRecapPlay);
    story->Update();
    EXPECT_STREQ(Movies()->MovieName(), "FMV\\RECAP.XMV");
    EXPECT_EQ(Movies()->SkipDelay(), 240);
    EXPECT_EQ(Movies()->EndTime(), 17.72f);
    // The recap's end does three things at once: it releases the movie state's listener, raises
    // the highest mission and selects the mission to start.
    story->OnMovieDone();
    EXPECT_EQ(Movies()->GetListener(), nullptr);
    EXPECT_EQ(trace.Matching("215 "), std::vector<std::string>{"SetHighestMission 2"});
    EXPECT_EQ(story->GetStatus(), StorySequencer::kStart);
    EXPECT_EQ(Mission(), 2);
}

// Neither number belongs to a story mission, so there is no recap and no progress call; the
// mission is selected as given.
TEST_F(StoryTest, MissionsOutsideTheStoryStartAtOnce) {
    for (int32_t mission : {40, 77}) {
        trace.log.clear();
        story->RunMission(mission);
        EXPECT_EQ(story->GetStatus(), StorySequencer::kStart) << mission;
        EXPECT_EQ(Mission(), mission);
        EXPECT_TRUE(trace.Matching("215 ").empty());
    }
}

// Continue by the profile's progress: what it plays and applies and which mission it starts.
TEST_F(StoryTest, ContinueStartsAtTheRecordOfTheProgress) {
    struct Case {
        int progress;
        std::vector<std::string> movies;
        std::vector<std::string> options;
        int32_t mission;  // -1: back to the front end
    };
    // The end record 82 and the out-of-range values 500 and -3 all fall back to mission 1.
    // Progress 78 starts 31, the value of record 77 before it, not its own 178. Progress 79 plays
    // both closing movies and then leaves for the front end.
    const Case cases[] = {
        {0, {}, {}, 1},
        {79, {"FMV\\SC31.XMV", "FMV\\CREDITS.XMV"}, {"SetHighestMission 32"}, -1},
        {82, {}, {}, 1},
        {78, {}, {}, 31},
        {500, {}, {}, 1},
        {-3, {}, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progress);
        trace.log.clear();
        testkit::FrontEndStandIns::options.storyProgress = c.progress;
        // Clears the mission left by the previous case. Several cases expect 1, which could
        // otherwise be a leftover.
        ServiceTable::Get<testkit::KitLevelSetup>(S::LevelSetup)->SelectMission(0);
        // Puts the next state back on the sequencer, so that the front end can appear there only
        // through this case's Continue.
        host.SetNext(S::StorySequencer);
        story->Continue();
        // Collecting stops at four movies, so a sequencer stuck in movie play fails the comparison
        // instead of looping forever.
        std::vector<std::string> movies;
        while (story->GetStatus() == StorySequencer::kMoviePlay && movies.size() < 4) movies.push_back(PlayOutMovie());
        EXPECT_EQ(movies, c.movies);
        EXPECT_EQ(trace.Matching("215 "), c.options);
        if (c.mission < 0) {
            EXPECT_EQ(host.Machine().NextId(), S::FrontEndState173);
            EXPECT_EQ(story->GetStatus(), StorySequencer::kLeft);
        } else {
            EXPECT_EQ(Mission(), c.mission);
            EXPECT_EQ(story->GetStatus(), StorySequencer::kStart);
        }
    }
}

// Missions 101 and 102 are the two parts of mission 1. Completing 101 marks the mission complete
// but stores nothing; completing 102 reports progress 1, the record after mission 1's, and opens
// mission 2.
TEST_F(StoryTest, CompletingAFinalPartStoresTheProgressAndAFirstPartNothing) {
    story->NewGame();
    ServiceTable::Get<testkit::KitLevelSetup>(S::LevelSetup)->SelectMission(101);
    trace.log.clear();
    // The status is checked straight after posting, so the test relies on the bus delivering
    // within Post.
    Post("complete");
    EXPECT_TRUE(story->IsMissionComplete());
    EXPECT_TRUE(trace.Matching("215 ").empty());
    ServiceTable::Get<testkit::KitLevelSetup>(S::LevelSetup)->SelectMission(102);
    Post("complete");
    EXPECT_EQ(trace.Matching("215 "), (std::vector<std::string>{"ReportStoryProgress 1", "SetHighestMission 2"}));
    // The complete mission goes on to the next one in normal play.
    ImplementationSwitch::Select(GetGlobalSwitchId(), 1);
    // The switch was set to 1 just before, so the 0 below shows that going on to the next mission
    // resets the play mode.
    story->Update();
    EXPECT_EQ(ImplementationSwitch::Current(GetGlobalSwitchId()), 0u);
    EXPECT_EQ(Mission(), 2);
    Post("fail");
    EXPECT_EQ(story->GetStatus(), StorySequencer::kLeft);
    Post("restart");
    EXPECT_EQ(story->GetStatus(), StorySequencer::kRunning);
}

TEST_F(StoryTest, SnapshotsAreCopiedOrZeroedAndTheReplayPausePageFollowsThePlayMode) {
    const uint8_t bytes[4] = {1, 2, 3, 4};
    story->SetSnapshot(bytes, 4);
    uint32_t size = 0;
    const uint8_t* snapshot = story->GetSnapshot(&size);
    // The size is the whole buffer's, not the four bytes just stored.
    EXPECT_EQ(size, 4096u);
    EXPECT_EQ(std::memcmp(snapshot, bytes, 4), 0);
    // A null source zeroes only the given number of bytes: with 2, bytes 0 and 1 are cleared and
    // byte 2 keeps its 3. The pointer fetched earlier sees this because the buffer stays in place.
    story->SetSnapshot(nullptr, 2);
    EXPECT_EQ(snapshot[1], 0);
    EXPECT_EQ(snapshot[2], 3);
    std::vector<uint8_t> big(5000, 7);
    story->SetSnapshot(big.data(), 5000);  // at most the snapshot's size
    EXPECT_EQ(snapshot[4095], 7);

    const PausePageFace* face = LevelFaces<PausePageFace>::Get(S::StorySequencer);
    ASSERT_NE(face, nullptr);
    // Indexed by play mode: 0 gives the normal pause page, 1 and 2 both give the replay one.
    const char* const pages[] = {"GUI\\PAUSE", "GUI\\RPLYPAUSE", "GUI\\RPLYPAUSE"};
    for (uint32_t mode = 0; mode < 3; ++mode) {
        ImplementationSwitch::Select(GetGlobalSwitchId(), mode);
        EXPECT_STREQ(face->pausePageName(story), pages[mode]) << mode;
    }
}

}  // namespace
