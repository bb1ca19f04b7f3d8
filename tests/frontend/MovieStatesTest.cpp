/*
 * Drives movie playback, its skip and fade rules, letterbox bars and cut-scene subtitles on the
 * headless platform layer, where clock, keys and movies are scripted. MovieTest starts a process,
 * adds the services a movie needs and plays through MoviePlayerState: Start hands over the movie
 * and enters the state, then each Tick feeds a key event, moves the clock, polls input, updates
 * the state and presents a frame. Results are read from the component's phase, a counting done
 * listener and a bus listener that records posted commands. The letterbox and subtitle tests start
 * no process and work on local objects.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Application.h"
#include "app/ProcessEntry.h"
#include "audio/MoviePlayer.h"
#include "core/FileSystem.h"
#include "core/MessageBus.h"
#include "core/PlatformInfo.h"
#include "frontend/CutsceneSubtitles.h"
#include "frontend/MovieStates.h"
#include "frontend/OverlayTaskList.h"
#include "frontend/kit/FrontEndKit.h"
#include "input/InputManager.h"
#include "kit/TempFolder.h"
#include "platform/Clock.h"
#include "platform/Display.h"
#include "platform/File.h"
#include "platform/Input.h"
#include "platform/Movie.h"
#include "platform/Window.h"

namespace {

using S = ServiceId;
namespace hl = platform::headless;
using testkit::ServiceTrace;

class Listener : public MessageListener {
public:
    // The argument is appended after a space only when it is neither null nor empty, so a bare
    // command is recorded as its name alone and others read like "suspendviewports true".
    void OnMessage(const char* command, const char* argument) override {
        posted.push_back(std::string(command) + (argument && *argument ? std::string(" ") + argument : ""));
    }
    std::vector<std::string> posted;
};

class DoneCounter : public MovieDoneListener {
public:
    void OnMovieDone() override { ++done; }
    int done = 0;
};

// Movies in a started process (display device, files, message bus) with the kit bindings: the
// skip key is action 33.
class MovieTest : public testing::Test {
protected:
    // The resets, display script, program path and command line come before StartProcess, so the
    // process starts on them and not on what an earlier test left. The player state is created
    // last, once input, bindings and options exist.
    void SetUp() override {
        hl::ResetWindowLayer();
        hl::ResetWindows();
        hl::ResetDisplay(hl::StandardDisplayScript());
        hl::ResetMovies();
        hl::ResetInput();
        hl::SetClock(0);
        hl::SetProgramPath((folder.GamePath() + "velkor").c_str());
        hl::SetWideCommandLine({u"velkor"});
        ASSERT_TRUE(StartProcess(&process));
        ServiceTable::Get<MessageBus>(S::MessageBus)->Subscribe(&listener);
        CreateService<RootObject>(S::ControlBindings);
        CreateService<RootObject>(S::GameOptions);
        CreateService<InputManager>(S::InputManager)->Init();
        movies = CreateService<MoviePlayerState>(S::MoviePlayerState);
        SetAttractPlayCount(0);
    }
    // The state is left only if Start entered it; the PlayMovie test sets a movie without
    // entering. The services then go in the reverse order of their creation.
    void TearDown() override {
        if (entered) movies->OnLeave();
        for (ServiceId id : {S::MoviePlayerState, S::InputManager, S::GameOptions, S::ControlBindings})
            ServiceTable::Destroy(id);
        // The bus was given the address of a fixture member, so the listener is taken off before
        // the process stops.
        ServiceTable::Get<MessageBus>(S::MessageBus)->Unsubscribe(&listener);
        platform::DestroyWindow(process.window);
        StopProcess(&process);
        hl::ResetMovies();
        hl::ResetInput();
        hl::SetProgramPath(nullptr);
        hl::SetClock(0);
        SetAttractPlayCount(0);
    }
    // A movie of frames frames at 25 per second under name.
    void AddMovie(const char* name, uint32_t frames) {
        // The fake is registered under the path the file system resolves for the name, so a later
        // Play by the same name can find it.
        char resolved[FileSystem::kPathCapacity];
        ASSERT_TRUE(ServiceTable::Get<FileSystem>(S::FileSystem)->ResolvePath(name, resolved));
        hl::FakeMovie movie;
        movie.path = resolved;
        movie.frames = frames;
        hl::AddFakeMovie(movie);
    }
    // The listener is set before OnEnter, because a movie that cannot be opened is already done
    // when OnEnter returns. A test that starts a second movie calls OnLeave first. An endTime of
    // -1 sets no end.
    void Start(const char* name, float skipSeconds, float endTime) {
        movies->Play(name, 0, skipSeconds, endTime);
        movies->SetListener(&done);
        movies->OnEnter();
        entered = true;
    }
    // One tick: 1/25 s of movie time, the input and the state.
    void Tick(bool skipDown = false) {
        // The key state is pushed on each tick, so a press made by Tick(true) ends with the next
        // plain Tick.
        hl::PushKeyEvent(testkit::kSkipKey, skipDown);
        hl::AdvanceClockMs(40);
        ServiceTable::Get<InputManager>(S::InputManager)->Poll();
        movies->Update();
        // Frames are drawn: the movie texture takes the movie's frames and load modes settle.
        process.application->PresentFrame();
        ++ticks;
    }
    int Phase() { return movies->Component() ? movies->Component()->GetPhase() : -1; }

    TempFolder folder;
    ProcessStart process;
    // Declared before standIns, which is built from it; members are initialised in declaration
    // order.
    ServiceTrace trace;
    testkit::FrontEndStandIns standIns{trace};
    Listener listener;
    DoneCounter done;
    MoviePlayerState* movies = nullptr;
    bool entered = false;
    int ticks = 0;
};

// A skip counts from the update after the delay: 241 for 2 s, 601 for the legal notice's 5 s.
TEST_F(MovieTest, ASkipCountsOnlyAfterTheDelay) {
    struct Case {
        float seconds;
        int firstSkip;
    };
    // The delay counts updates at 120 to the second, not clock time: 2 s takes 240 ticks here,
    // although the clock moves 9.6 s meanwhile.
    for (const Case& c : {Case{2.0f, 241}, Case{5.0f, 601}}) {
        for (int pressAt : {c.firstSkip - 1, c.firstSkip}) {
            SCOPED_TRACE(pressAt);
            if (entered) movies->OnLeave();
            hl::ResetMovies();
            // At 25 frames a second this lasts 4000 s, while the longest run of 601 ticks covers
            // about 24 s, so the movie's own end cannot cause the fade.
            AddMovie("FMV\\LONG.XMV", 100000);
            ticks = 0;
            Start("FMV\\LONG.XMV", c.seconds, -1.0f);
            while (ticks < pressAt - 1) Tick();
            // This is update number pressAt: with a 2 s delay a press on update 240 is ignored and
            // one on 241 starts the fade.
            Tick(true);
            EXPECT_EQ(Phase() == MovieComponent::kFading, pressAt >= c.firstSkip);
            Tick(false);
        }
    }
}

TEST_F(MovieTest, ASkippedMovieFadesOutOverTwentyFourTicksAndTellsItsListener) {
    AddMovie("FMV\\LONG.XMV", 100000);
    Start("FMV\\LONG.XMV", 0.0f, -1.0f);
    Tick();
    Tick(true);
    ASSERT_EQ(Phase(), MovieComponent::kFading);
    int fadeTicks = 1;  // the skip's own tick steps the fade first
    // The cap of 100 ends the loop if the fade never does; the count below then fails instead of
    // the test hanging.
    while (Phase() == MovieComponent::kFading && fadeTicks < 100) {
        Tick(false);
        ++fadeTicks;
    }
    EXPECT_EQ(fadeTicks, 24);
    // The picture is gone; the listener hears of it once the load mode is back.
    while (done.done == 0 && ticks < 200) Tick();
    EXPECT_EQ(done.done, 1);
}

TEST_F(MovieTest, AnEndTimeFadesFromItsFrame) {
    AddMovie("FMV\\RECAP.XMV", 1000);
    Start("FMV\\RECAP.XMV", 2.0f, 17.72f);
    // Read before each tick, so it ends up holding the last frame seen before the fade began:
    // 17.72 s at 25 frames a second is frame 443.
    MovieFrameInfo seen{};
    while (Phase() != MovieComponent::kFading && ticks < 600) {
        MovieFrameInfo info{};
        if (movies->Component()->Player()->GetFrameInfo(&info)) seen = info;
        Tick();
    }
    ASSERT_EQ(Phase(), MovieComponent::kFading);
    EXPECT_EQ(seen.frame, 443);
}

TEST_F(MovieTest, AMovieThatCannotBeOpenedFinishesAtOnce) {
    // No fake was added under this name, so opening fails and the phase is done before any tick.
    Start("FMV\\MISSING.XMV", 2.0f, -1.0f);
    EXPECT_EQ(Phase(), MovieComponent::kDone);
    Tick();
    EXPECT_EQ(done.done, 1);
}

TEST_F(MovieTest, TheSeventyFifthAttractPlayAsksForARelaunch) {
    // Each Start raises the count by one even though no such movie was added, so the first pass
    // below is play 74.
    SetAttractPlayCount(73);
    for (int play = 74; play <= 76; ++play) {
        listener.posted.clear();
        if (entered) movies->OnLeave();
        Start("FMV\\ATTRACT.XMV", 2.0f, -1.0f);
        Tick();
        // The request is posted at 75 and again at 76, so the count is a threshold and not a
        // single match.
        EXPECT_EQ(listener.posted == std::vector<std::string>{"relaunch_da_game_maan"}, play >= 75) << play;
    }
}

TEST_F(MovieTest, SubtitlesComeFromTheMovieNameAndNamesUnderThreeCharactersHaveNone) {
    AddMovie("FMV\\LONG.XMV", 100);
    Start("FMV\\LONG.XMV", 2.0f, -1.0f);
    EXPECT_TRUE(movies->Component()->HasSubtitles());
    movies->OnLeave();
    AddMovie("AB", 100);
    Start("AB", 2.0f, -1.0f);
    EXPECT_FALSE(movies->Component()->HasSubtitles());
    EXPECT_NE(Phase(), MovieComponent::kDone);
}

TEST_F(MovieTest, PlayMovieSuspendsTheViewportsUntilTheMovieEnds) {
    // Constructing it is enough for the posted command to reach it.
    PlayMovieListener playMovie;
    ServiceTable::Get<MessageBus>(S::MessageBus)->Post("PlayMovie FMV\\CUT.XMV");
    EXPECT_STREQ(movies->MovieName(), "FMV\\CUT.XMV");
    EXPECT_EQ(movies->SkipDelay(), 240);
    EXPECT_EQ(movies->GetListener(), &playMovie);
    listener.posted.erase(listener.posted.begin());  // the request itself
    EXPECT_EQ(listener.posted, std::vector<std::string>{"suspendviewports true"});
    // Called directly in place of playing the movie to its end; it must also detach the listener
    // from the player state.
    playMovie.OnMovieDone();
    EXPECT_EQ(movies->GetListener(), nullptr);
    EXPECT_EQ(listener.posted.back(), "suspendviewports false");
}

TEST(LetterboxFadeTask, BarsByAspectAndNoneWhenEveryBlockIsTaken) {
    PlatformInfo info;
    // The table gets the address of a local, so the entry is cleared, not destroyed, before the
    // local goes.
    ServiceTable::Set(S::PlatformInfo, &info);
    for (int aspect : {0, 2}) {
        info.SetDisplayAspect(aspect);
        LetterboxFadeTask task(0.5f);
        EXPECT_FLOAT_EQ(task.BarHeight(), aspect == 2 ? 0.12834f : 0.17f);
    }
    ServiceTable::Clear(S::PlatformInfo);

    OverlayTaskList list;
    ServiceTable::Set(S::OverlayTaskList, &list);
    for (int i = 0; i < OverlayTaskList::kTaskCount; ++i) EXPECT_NE(StartLetterbox(0.5f), nullptr);
    EXPECT_EQ(StartLetterbox(0.5f), nullptr);
    ServiceTable::Clear(S::OverlayTaskList);

    // In over 60 steps, out over 60 more.
    LetterboxFadeTask task(0.5f);
    for (int i = 0; i < 60; ++i) EXPECT_TRUE(task.Step());
    EXPECT_NEAR(task.Level(), 1.0f, 1e-5f);
    task.FadeOut();
    // Starts at 1 because the final Step, which returns false, ends the loop without being counted
    // there.
    int steps = 1;
    while (task.Step() && steps < 200) ++steps;
    EXPECT_NEAR(steps, 60, 1);
}

TEST(CutsceneSubtitles, TicksMakeSubtitleFramesAndAnInactiveComponentHasNone) {
    // Tick 120 still belongs to frame 24 and tick 121 is the first of frame 25, which pins the
    // boundary.
    EXPECT_EQ(CutsceneSubtitles::FrameAt(120), 24);
    EXPECT_EQ(CutsceneSubtitles::FrameAt(121), 25);
    CutsceneSubtitles subtitles;
    MovieFrameInfo info{};
    EXPECT_FALSE(subtitles.GetFrameInfo(&info));
    subtitles.Stop();  // nothing to stop
    subtitles.Start(7);
    for (int i = 0; i < 120; ++i) subtitles.Tick();
    ASSERT_TRUE(subtitles.GetFrameInfo(&info));
    EXPECT_EQ(info.frame, 24);
    subtitles.Tick();
    ASSERT_TRUE(subtitles.GetFrameInfo(&info));
    EXPECT_EQ(info.frame, 25);
    subtitles.Stop();
    EXPECT_FALSE(subtitles.GetFrameInfo(&info));
    // A tick after Stop is not counted, so the total stays at 120 + 1.
    subtitles.Tick();
    EXPECT_EQ(subtitles.Ticks(), 121);
}

}  // namespace
