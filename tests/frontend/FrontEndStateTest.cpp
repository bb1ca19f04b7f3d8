/*
 * Drives the front-end state through the message bus as the menu pages do, and checks what comes
 * out: page calls, chosen missions, movies, query replies and profile values. The fixture builds
 * real services, with recording doubles for pages, level set-up and game flow, and puts them in
 * the global service table under the ids of the real ones. A test usually calls Enter, posts text
 * commands, then reads the state, the context's replies or a log. Table, implementation switch and
 * sound face are global, so TearDown has to undo what SetUp did. Leaving the state also queues
 * tasks, which have to be run before the menu movie player is gone.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "core/Factory.h"
#include "core/ImplementationSwitch.h"
#include "core/MessageBus.h"
#include "core/Random.h"
#include "core/TaskList.h"
#include "frontend/FrontEndContext.h"
#include "frontend/FrontEndFaces.h"
#include "frontend/FrontEndState.h"
#include "frontend/GameOptions.h"
#include "frontend/GuiPageManager.h"
#include "frontend/MovieStates.h"
#include "frontend/OverlayTaskList.h"
#include "frontend/StorySequencer.h"
#include "platform/Clock.h"
#include "world/LevelSetup.h"
#include "world/StreamScheduler.h"

namespace {

using S = ServiceId;

// The page calls the front end makes, one line each.
class FrontEndPagesLog : public GuiPageManager {
public:
    // Words in an entry follow the parameter order of the call, so loads read name then layer,
    // while selects and gotos read layer then name.
    void LoadPage(const char* name, int32_t layer) override { log.push_back("load " + std::string(name) + " " + std::to_string(layer)); }
    void UnloadPage(int32_t layer) override { log.push_back("unload " + std::to_string(layer)); }
    bool SelectScreenPage(int32_t layer, const char* name) override {
        log.push_back("select " + std::to_string(layer) + " " + name);
        return true;
    }
    bool GoToScreenPage(int32_t layer, const char* name) override {
        log.push_back("goto " + std::to_string(layer) + " " + name);
        return true;
    }
    void ScreenGoBack(int32_t layer) override { log.push_back("back " + std::to_string(layer)); }
    std::vector<std::string> log;
};

// The level set-up without mission files.
class FrontEndLevelLog : public LevelSetup {
public:
    // Records the mission instead of loading it. The rest of LevelSetup is inherited, so the start
    // index, vehicle, time and weather can be read back from the same object.
    void SelectMission(int32_t mission) override { selected.push_back(mission); }
    std::vector<int32_t> selected;
};

// The game flow above the front end: notes what it is asked to select.
class FrontEndFlowLog : public StateHost {
public:
    // Keeps the request without changing state, so a test can ask for several states in a row
    // while the front end stays entered.
    void SetNext(ServiceId id) override { selected.push_back(int(id)); }
    std::vector<int> selected;
};

struct FrontEndClicks : RootObject {
    // Static because the sound face below is a plain function without captures. It outlives a
    // single test, so SetUp sets it back to 0.
    static inline int count = 0;
};
// Counts sound 0 and ignores the others: the comparison adds 1 or 0. The object argument is not
// needed, since the counter is static.
const MenuSoundFace kFrontEndClickFace{[](RootObject*, int32_t sound) { FrontEndClicks::count += sound == 0; }};

// Owns the surroundings of one FrontEndState. The pointers refer to objects held in the service
// table and destroyed through it, while clicks and flow are plain members and must never be
// destroyed that way.
class FrontEndStateTest : public ::testing::Test {
protected:
    // Saves the global switch and sound face before anything replaces them, then fills the table.
    // The state is built last and is handed nothing but its owner, so the services it works with
    // have to be in place before OnEnter runs.
    void SetUp() override {
        savedSwitch = ImplementationSwitch::Current(GetGlobalSwitchId());
        savedClicks = LevelFaces<MenuSoundFace>::Get(S::FrontEndSounds);
        // The face says how to play a sound and the table entry says on which object, so both are
        // set under the same id.
        LevelFaces<MenuSoundFace>::Set(S::FrontEndSounds, &kFrontEndClickFace);
        ServiceTable::Set(S::FrontEndSounds, &clicks);
        FrontEndClicks::count = 0;
        bus = CreateService<MessageBus>(S::MessageBus);
        bus->Init();
        tasks = CreateService<TaskList>(S::TaskList);
        options = CreateService<GameOptions>(S::GameOptions);
        context = CreateService<FrontEndContext>(S::FrontEndContext);
        pages = new FrontEndPagesLog();
        ServiceTable::Set(S::GuiPageManager, pages);
        level = new FrontEndLevelLog();
        ServiceTable::Set(S::LevelSetup, level);
        cue = CreateService<MovieCueState>(S::MovieCueState);
        story = new StorySequencer();
        ServiceTable::Set(S::StorySequencer, story);
        story->SetOwner(&flow);
        state = new FrontEndState();
        ServiceTable::Set(S::FrontEndState173, state);
        state->SetOwner(&flow);
    }
    // Takes things down roughly in reverse: the state goes before the services it uses, and the
    // bus goes last of the created ones.
    void TearDown() override {
        // A failed ASSERT returns from the test body early with the state still entered. The flag
        // lets the state be left here, while its services still exist, and keeps a test that
        // already left from leaving twice.
        if (entered) Leave();
        ServiceTable::Destroy(S::FrontEndState173);
        ServiceTable::Destroy(S::StorySequencer);
        ServiceTable::Destroy(S::MovieCueState);
        ServiceTable::Destroy(S::LevelSetup);
        ServiceTable::Destroy(S::GuiPageManager);
        ServiceTable::Destroy(S::MenuMoviePlayer);
        ServiceTable::Destroy(S::FrontEndContext);
        ServiceTable::Destroy(S::GameOptions);
        ServiceTable::Destroy(S::TaskList);
        ServiceTable::Destroy(S::MessageBus);
        // Cleared and not destroyed, because the entry points at the fixture's own clicks member.
        ServiceTable::Clear(S::FrontEndSounds);
        LevelFaces<MenuSoundFace>::Set(S::FrontEndSounds, savedClicks);
        ImplementationSwitch::Select(GetGlobalSwitchId(), savedSwitch);
    }
    void Enter() {
        state->OnEnter();
        entered = true;
    }
    void Leave() {
        state->OnLeave();
        entered = false;
        // OnLeave hands the movie player's release to the task list, so the tasks are run until
        // none remain. The limit of 100 rounds keeps a task that never finishes from hanging the
        // test.
        for (int i = 0; i < 100 && !tasks->IsEmpty(); ++i) tasks->Run();
    }
    void Post(const std::string& text) { bus->Post(text.c_str()); }
    // The state a query answers, -1 when it gives none.
    int32_t Ask(const std::string& query) { return context->SendQueryWithState(-1, query.c_str()); }
    uint32_t Value(const std::string& query) { return context->SendQueryForValues(query.c_str())[0]; }
    std::u16string Text(const std::string& query) {
        const FrontEndReplyText* reply = context->SendQuery(query.c_str());
        if (reply->wide) return reply->wide;
        if (reply->narrow) return std::u16string(reply->narrow, reply->narrow + std::strlen(reply->narrow));
        return u"<none>";
    }
    // Lower-cased: the bus lowers a command's first word, and game files are found in any case.
    std::string Movie() {
        std::string name = GetMenuMoviePlayer() ? GetMenuMoviePlayer()->Name() : "<no player>";
        // The cast matters because tolower is undefined for negative values other than EOF, and a
        // plain char may be negative.
        for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        return name;
    }
    static std::string Lower(std::string text) {
        for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }
    GameplayOptions& Gameplay() { return *options->GetGameplayOptions(); }
    // Unlocks the third city (modes 5 and 6).
    void UnlockThirdCity(bool on) { options->Block().modes56Unlocked = on ? 1 : 0; }

    uint32_t savedSwitch = 0;
    const MenuSoundFace* savedClicks = nullptr;
    FrontEndClicks clicks;
    MessageBus* bus = nullptr;
    TaskList* tasks = nullptr;
    GameOptions* options = nullptr;
    FrontEndContext* context = nullptr;
    FrontEndPagesLog* pages = nullptr;
    FrontEndLevelLog* level = nullptr;
    MovieCueState* cue = nullptr;
    StorySequencer* story = nullptr;
    FrontEndFlowLog flow;
    FrontEndState* state = nullptr;
    bool entered = false;
};

// A rectangle drawn by the overlay list, to see which sprite the play mode picks.
class FrontEndRectTask : public OverlayTask {
public:
    bool Step() override { return true; }
    void Draw(OverlayTaskList& list) override { list.DrawRect(0, 0, 1, 1, 1, 1, 1, 1); }
};

// Notes one texture key per batch, so comparing the whole list also checks how many batches were
// drawn.
class FrontEndKeyRecorder : public SpriteBatchTarget {
public:
    void DrawSpriteBatch(const SpriteBatch& batch) override { keys.push_back(batch.texture); }
    std::vector<uint32_t> keys;
};

TEST_F(FrontEndStateTest, EntrySelectsNormalPlayLoadsThePagesAndLeavingUndoesIt) {
    // Starts from the opposite of what entry should leave behind: switch 1, options locked and a
    // closed city. The checks below would prove little if these already had their final values.
    ImplementationSwitch::Select(GetGlobalSwitchId(), 1);
    options->SetLocked(true);
    state->SetCity(FrontEndState::kIstanbul);  // not unlocked: checked back to Miami
    Enter();
    EXPECT_EQ(ImplementationSwitch::Current(GetGlobalSwitchId()), 0u);
    EXPECT_FALSE(options->IsLocked());
    EXPECT_EQ(pages->log, (std::vector<std::string>{"load GUI\\FRONT 1", "load GUI\\MUMAIN 6", "load GUI\\NOCONT 8"}));
    EXPECT_EQ(state->CurrentId(), S::FrontEndEntryState);
    EXPECT_EQ(state->GetCity(), FrontEndState::kMiami);
    EXPECT_EQ(StreamCurrentCity, 0);
    ASSERT_NE(state->CurrentVehicle(), nullptr);
    EXPECT_STREQ(state->CurrentVehicle()->movie, "FMV\\MIAMI_CAR12.XMV");
    EXPECT_EQ(state->CurrentVehicle()->vehicle, 6);
    EXPECT_EQ(state->FreeRideMode(), 77);
    EXPECT_EQ(state->Vehicles(1).count, 27);
    EXPECT_EQ(state->Vehicles(2).count, 20);
    EXPECT_STREQ(state->Vehicles(2).entries[19].movie, "FMV\\ISTAN_CAR17.XMV");
    EXPECT_NE(GetMenuMoviePlayer(), nullptr);
    EXPECT_NE(ServiceTable::Get(S::MusicBank), nullptr);
    EXPECT_FALSE(state->AntialiasAvailable());  // no display device to probe

    // In normal play the overlay's rectangles take the flat sprite.
    OverlayTaskList overlay;
    overlay.Init();
    overlay.AddTask(FrontEndRectTask(), true, true);
    FrontEndKeyRecorder view;
    overlay.Draw(&view);
    EXPECT_EQ(view.keys, (std::vector<uint32_t>{(44u << 16) | 2u}));

    // The entry state passes on to the title menu.
    state->Update();
    state->CheckTransition();
    EXPECT_EQ(state->CurrentId(), S::TitleMenuState);

    // The random seed is the time spent in the menu: 2.5 s x 12345.
    platform::headless::AdvanceClock(platform::PerformanceFrequency() * 5 / 2);
    pages->log.clear();
    Leave();
    EXPECT_EQ(pages->log, (std::vector<std::string>{"unload 8", "unload 6", "unload 1"}));
    EXPECT_EQ(GetMenuMoviePlayer(), nullptr);  // the release task ran
    EXPECT_EQ(ServiceTable::Get(S::MusicBank), nullptr);
    EXPECT_EQ(state->Machine().ChildCount(), 0);
    EXPECT_EQ(state->CurrentVehicle(), nullptr);
    // The seed itself is not read. Instead the first number after leaving is kept, the generator
    // is seeded with the expected 30862, and its first number must match. Another GameRand call in
    // between would break the comparison.
    const int first = GameRand();
    SeedGameRand(30862);
    EXPECT_EQ(first, GameRand());
    Post("fe_nextcity");  // unsubscribed: nothing changes
    EXPECT_EQ(state->GetCity(), FrontEndState::kMiami);
}

TEST_F(FrontEndStateTest, AMenuMovieStillBeingReleasedIsNotTheOneTheNextVisitPlays) {
    Enter();
    // Calls OnLeave directly, since Leave would also run the tasks and remove the very overlap
    // under test. The entered flag stays true, so TearDown still leaves the second visit.
    state->OnLeave();  // the release task stays queued
    ASSERT_NE(GetMenuMoviePlayer(), nullptr);
    ASSERT_FALSE(tasks->IsEmpty());
    state->OnEnter();
    MenuMoviePlayer* fresh = GetMenuMoviePlayer();
    ASSERT_NE(fresh, nullptr);
    // Runs the first visit's release after the second visit has its player. The release must let
    // go of the old player only: if it dropped whatever is current, the pointer would change here
    // and the next command would have nothing to play on.
    for (int i = 0; i < 100 && !tasks->IsEmpty(); ++i) tasks->Run();
    EXPECT_EQ(GetMenuMoviePlayer(), fresh);
    Post("fe_playVehicle");
    EXPECT_EQ(Movie(), Lower("FMV\\MIAMI_CAR12.XMV"));
}

TEST_F(FrontEndStateTest, CitiesSkipTheThirdUntilItIsOpen) {
    Enter();
    struct Case {
        bool third;
        const char* command;
        std::vector<int32_t> cities;  // after each of four posts, from Miami
    } cases[] = {
        {false, "fe_nextcity", {1, 0, 1, 0}},
        {false, "fe_prevcity", {1, 0, 1, 0}},
        {true, "fe_nextcity", {1, 2, 0, 1}},
        {true, "dg_prevcity", {2, 1, 0, 2}},
    };
    // Restarts from city 0 each time, since the previous case ends elsewhere. With the third city
    // closed both directions just alternate 1, 0. With it open, stepping back from 0 wraps to 2
    // and then gives 1, 0, 2. The query and the streaming city must follow at every step.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + (c.third ? " open" : " closed"));
        UnlockThirdCity(c.third);
        state->SetCity(0);
        std::vector<int32_t> seen;
        for (int i = 0; i < 4; ++i) {
            Post(c.command);
            seen.push_back(state->GetCity());
            EXPECT_EQ(Ask("stat_city"), state->GetCity());
            EXPECT_EQ(StreamCurrentCity, state->GetCity());
        }
        EXPECT_EQ(seen, c.cities);
    }
    // "fe_" plays the mood movie, "dg_" the driving-game movie of the new city.
    UnlockThirdCity(true);
    // The posts above also clicked, so the count restarts here. The setters below are not menu
    // commands and add nothing, leaving one click for each of the two posts.
    FrontEndClicks::count = 0;
    state->SetCity(0);
    state->SetTimeOfDay(3);
    state->SetWeather(1);
    Post("fe_nextcity");
    EXPECT_EQ(Movie(), Lower("FMV\\NICE_NIGHT_OVR.XMV"));
    state->SetDrivingGame(2);
    // Moves from city 1 to city 2 with driving game 2 chosen. The movie name shows the new city
    // was used, not the old one; its driving-game movies start with BUL, where the car movies
    // start with ISTAN.
    Post("dg_nextcity");
    EXPECT_EQ(Movie(), Lower("FMV\\BULTRAILBLZ.XMV"));
    EXPECT_EQ(FrontEndClicks::count, 2);
}

TEST_F(FrontEndStateTest, LockedVehiclesAreSkippedBothWaysAndVehicle19PicksTheOtherMode) {
    Enter();
    // Locks everything that can be locked, so the order below does not depend on the profile's
    // defaults.
    std::memset(Gameplay().vehicleUnlocked, 0, sizeof Gameplay().vehicleUnlocked);
    // Miami: 6 45 31 44 22 34 [33 35] 2 ... 46 [80 66 43]; bracketed codes are locked.
    struct Step {
        const char* command;
        int32_t vehicle;
        const char* movie;
    } steps[] = {
        {"fe_prevVehicle", 46, "FMV\\MIAMI_CAR25.XMV"},
        {"fe_nextVehicle", 6, "FMV\\MIAMI_CAR12.XMV"},
        {"fe_nextVehicle", 45, "FMV\\MIAMI_CAR23.XMV"},
    };
    // The first step goes back from 6, the head of the list, so it wraps to the tail and passes
    // over 43, 66 and 80 to reach 46. Going forward again has to pass the same three and wrap to
    // 6.
    for (const Step& s : steps) {
        Post(s.command);
        EXPECT_EQ(state->CurrentVehicle()->vehicle, s.vehicle) << s.command;
        EXPECT_EQ(Movie(), Lower(s.movie));
    }
    // Four steps from 45 go through 31, 44 and 22 to 34, the last one before a locked pair. The
    // next step then has to pass both 33 and 35 to reach 2.
    for (int i = 0; i < 4; ++i) Post("fe_nextVehicle");
    EXPECT_EQ(state->CurrentVehicle()->vehicle, 34);
    Post("fe_nextVehicle");
    EXPECT_EQ(state->CurrentVehicle()->vehicle, 2);
    Post("fe_prevVehicle");
    EXPECT_EQ(state->CurrentVehicle()->vehicle, 34);
    // The unlock flags are indexed by slot, so the vehicle code is converted first. 33 stays
    // locked, hence the next step from 34 passes it and stops on 35.
    Gameplay().vehicleUnlocked[GameplayOptions::VehicleSlot(35)] = 1;
    Post("fe_nextVehicle");
    EXPECT_EQ(state->CurrentVehicle()->vehicle, 35);
    // Three steps, four more, then three single ones make ten posts. A post that passes over
    // locked vehicles still clicks once.
    EXPECT_EQ(FrontEndClicks::count, 10);

    UnlockThirdCity(true);
    struct City {
        int32_t city;
        int32_t others;
        int32_t with19;
    } cities[] = {{0, 77, 78}, {1, 80, 81}, {2, 83, 84}};
    for (const City& c : cities) {
        SCOPED_TRACE(c.city);
        state->SetCity(c.city);
        Post("fe_setupmood");
        EXPECT_EQ(state->FreeRideMode(), c.others);
        // The mode depends on the vehicle as well as the city, so the list is stepped until 19
        // comes up. The limit of 30 ends the search if it never does, and the ASSERT below reports
        // that.
        for (int i = 0; i < 30 && state->CurrentVehicle()->vehicle != 19; ++i) Post("fe_nextVehicle");
        ASSERT_EQ(state->CurrentVehicle()->vehicle, 19);
        EXPECT_EQ(state->FreeRideMode(), c.with19);
    }
}

TEST_F(FrontEndStateTest, DrivingGamesWrapTheirLevelsAndStartTheirMissions) {
    Enter();
    UnlockThirdCity(true);
    const int32_t counts[] = {2, 3, 2, 1, 3, 2};
    const char* words[] = {"chase", "getaway", "trail", "survival", "check", "gate"};
    const char* movies[] = {"FMV\\MIAMICHASE.XMV",    "FMV\\MIAMIGETAWAY.XMV",  "FMV\\MIAMITRAILBLZ.XMV",
                            "FMV\\MIAMISURVIVAL.XMV", "FMV\\MIAMICHECKPNT.XMV", "FMV\\MIAMIGATERACE.XMV"};
    // The first game is already chosen on entry, so no command is posted for it and no movie is
    // expected yet. The previous round ends on its last level, so finding level 0 after nextdg
    // shows that changing the game resets the level.
    for (int game = 0; game < 6; ++game) {
        SCOPED_TRACE(game);
        if (game > 0) Post("nextdg");
        EXPECT_EQ(state->DrivingGame(), game);
        EXPECT_EQ(state->DrivingGameLevel(), 0);
        if (game > 0) {
            EXPECT_EQ(Movie(), Lower(movies[game]));
        }
        EXPECT_EQ(Ask(std::string("stat_dg ") + words[game]), 0);
        EXPECT_EQ(Ask(std::string("stat_dg ") + words[(game + 1) % 6]), 2);
        // Steps once more than there are further levels, so the last post wraps to 0: with three
        // levels the sequence is 1, 2, 0. Survival has one level and stays at 0 in both
        // directions.
        for (int i = 1; i <= counts[game]; ++i) {
            Post("nextsubgame");
            EXPECT_EQ(state->DrivingGameLevel(), i % counts[game]);
        }
        Post("prevsubgame");
        EXPECT_EQ(state->DrivingGameLevel(), counts[game] - 1);
        EXPECT_EQ(Ask("stat_subgame"), counts[game] - 1 >= 2 ? 2 : counts[game] - 1);
    }
    Post("nextdg");
    EXPECT_EQ(state->DrivingGame(), 0);
    Post("prevdg");
    EXPECT_EQ(state->DrivingGame(), 5);

    // Getaway: 38, 42, 46 + level for Miami, Nice, Istanbul; the rest by their bases.
    struct Case {
        int32_t game, city, level, mission;
    } cases[] = {{1, 0, 0, 38}, {1, 1, 2, 44}, {1, 2, 1, 47}, {0, 2, 1, 37}, {2, 1, 0, 52},
                 {3, 2, 0, 58}, {4, 1, 2, 64}, {5, 0, 1, 72}, {5, 2, 0, 75}};
    // A mission follows from game, city and level together. For example, game 1 in city 1 at level
    // 2 is 42 + 2 = 44. For game 5, city 0 level 1 is 72 and city 2 level 0 is 75: two cities of
    // two levels further on, less one level.
    for (const Case& c : cases) {
        state->SetDrivingGame(c.game);
        state->SetCity(c.city);
        state->SetDrivingGameLevel(c.level);
        // A nonzero byte is stored first, so the 0 read back after the start command shows the old
        // snapshot was wiped, not that it was empty all along.
        uint8_t marker = 7;
        story->SetSnapshot(&marker, 1);
        Post("fe_dgstart");
        ASSERT_FALSE(level->selected.empty());
        EXPECT_EQ(level->selected.back(), c.mission) << c.game << " " << c.city << " " << c.level;
        EXPECT_EQ(story->GetSnapshot(nullptr)[0], 0);  // cleared first
        EXPECT_EQ(flow.selected.back(), int(S::StorySequencer));
    }
}

TEST_F(FrontEndStateTest, ScreenOffsetsStopAtTheirLimits) {
    Enter();
    struct Case {
        const char* command;
        int repeats;
        int32_t x, y;
    } cases[] = {
        {"scrn_left", 40, -150, 0}, {"scrn_right", 1, -145, 0}, {"scrn_right", 70, 150, 0},
        {"scrn_up", 30, 150, -40},  {"scrn_down", 50, 150, 40}, {"scrn_up", 1, 150, 38},
    };
    // Cases build on each other, so their order matters. Horizontal steps are 5 and vertical ones
    // 2: 40 steps left would be 200 but stop at -150, and one step back gives -145. Likewise 50
    // steps down from -40 would reach 60 but stop at 40, and one up gives 38. The options must
    // hold the same values throughout.
    for (const Case& c : cases) {
        for (int i = 0; i < c.repeats; ++i) Post(c.command);
        EXPECT_EQ(state->ScreenOffsetX(), c.x) << c.command;
        EXPECT_EQ(state->ScreenOffsetY(), c.y) << c.command;
        EXPECT_EQ(options->GetScreenOffsetX(), c.x);
        EXPECT_EQ(options->GetScreenOffsetY(), c.y);
    }
    // Changes the options behind the state's back, so the match below shows that
    // start_screenadjust reads them in again.
    options->SetScreenOffsets(15, -4);
    Post("start_screenadjust");
    EXPECT_EQ(state->ScreenOffsetX(), 15);
    EXPECT_EQ(state->ScreenOffsetY(), -4);
}

TEST_F(FrontEndStateTest, FreeRideStartsWithTheChoicesInOrder) {
    Enter();
    Post("nexttime");  // dusk
    EXPECT_EQ(Movie(), Lower("FMV\\MIAMI_DUSK_DRY.XMV"));
    // Weather starts at dry, value 0, so one step back wraps to wet, value 2. That 2 is what the
    // level set-up receives below.
    Post("prevweather");  // wet
    EXPECT_EQ(Movie(), Lower("FMV\\MIAMI_DUSK_WET.XMV"));
    Post("nextstartpoint");
    Post("nextstartpoint");
    Post("cops_toggle");
    // The start point was already moved to 2, the last of the boat's three, and the vehicle change
    // keeps it. One step on therefore wraps to 0 and one back returns to 2.
    Post("fe_nextVehicle");  // 45 is a boat: three start points
    EXPECT_EQ(state->StartPoint(), 2);
    Post("nextstartpoint");
    EXPECT_EQ(state->StartPoint(), 0);
    Post("prevstartpoint");
    EXPECT_EQ(state->StartPoint(), 2);
    // The choices are read back from the level set-up, not from the state, so this checks that
    // they were handed over along with mode 77.
    Post("StartGame");
    EXPECT_EQ(level->StartIndex(), 2);
    EXPECT_EQ(level->GetTimeOfDay(), 2);
    EXPECT_EQ(level->GetWeather(), 2);
    EXPECT_EQ(level->VehicleModel(), 45);
    EXPECT_EQ(level->FreeRideFlag(), 0);
    EXPECT_EQ(level->selected, (std::vector<int32_t>{77}));
    EXPECT_EQ(Ask("stat_cops"), 1);
    Post("runmission=mission99.mps");
    Post("runmission=missionx.mps");  // not a number: nothing
    EXPECT_EQ(level->selected, (std::vector<int32_t>{77, 99}));
}

TEST_F(FrontEndStateTest, ChoiceQueriesAnswerByTheChoices) {
    Enter();
    options->Block().highestMission = 11;
    options->UnlockCheat(2);
    // Being unlocked and being switched on are separate: the unlock count makes cheat 2 answer,
    // while this flag alone decides between 0 and 1 for ammo_onoff, as the second query after
    // clearing it shows.
    Gameplay().cheats[2].on = 1;
    state->SetTimeOfDay(2);
    Post("fe_nextVehicle");  // Miami boat 45
    Post("miami_sp 2");
    struct Case {
        const char* query;
        int32_t state;  // -1: no reply
    } cases[] = {
        {"stat_dawn", 2}, {"stat_dusk", 0}, {"stat_weather", 0},
        {"stat_miami_boat_sp 2", 0}, {"stat_miami_boat_sp1", 1}, {"stat_miami_sp 2", 2}, {"stat_nice_boat_sp 2", 2},
        {"stat_undernice", -1}, {"stat_underinst", 2}, {"stat_mis 11", -1}, {"stat_mis12", 2},
        {"stat_sc13b", -1}, {"stat_sc 14", 2}, {"stat_sc99", -1}, {"stat_sc5a", -1}, {"stat_recap", 2},
        {"stat_cheats", -1}, {"stat_cheat 2", -1}, {"stat_cheat 3", 2},
        {"ammo_onoff", 0}, {"weapons_onoff", 2}, {"stat_incar", 0}, {"stat_incarA", 0}, {"stat_incarB", 2},
        {"stat_controllercount_arrow", 2}, {"stat_no_ctrl_detected", -1},
        {"stat_trailer1", -1}, {"stat_language_settings", -1},
    };
    // Numbers are accepted with or without a space before them. Mission 11 is the highest reached,
    // so "stat_mis 11" gives no reply and "stat_mis12" gives 2. The chosen vehicle is a boat, so
    // start point 2 answers 0 in the Miami boat query but 2 in the plain Miami one.
    for (const Case& c : cases) EXPECT_EQ(Ask(c.query), c.state) << c.query;
    EXPECT_EQ(Text("reqVehicleText"), u"");
    EXPECT_EQ(Text("txt_controller"), u"-");
    Gameplay().cheats[2].on = 0;
    EXPECT_EQ(Ask("ammo_onoff"), 1);
    // Swaps which of the two in-car queries is live: before it A gives 0 and B gives 2, afterwards
    // A gives 2 and B gives 1 with the control setting at 1.
    Post("toggle_ctrl_incar");
    options->Block().controlSetting = 1;
    EXPECT_EQ(Ask("stat_incarB"), 1);
    EXPECT_EQ(Ask("stat_incarA"), 2);
    EXPECT_EQ(Ask("Stat_Config"), 1);
}

// The replay and profile load screens until their own states land.
class FrontEndLoadScreenProbe : public GameState {};

TEST_F(FrontEndStateTest, MenuCommandsReachThePagesTheStoryAndTheMovies) {
    // The factory is global, so its two entries are kept and put back at the end. A probe is
    // registered only where no creator exists, which leaves a real state in use if there is one.
    const CreateFunction saved177 = ServiceFactory::Entry(int(S::FrontEndState177)).create;
    const CreateFunction saved178 = ServiceFactory::Entry(int(S::FrontEndState178)).create;
    if (!saved177) ServiceFactory::Register(&CreateOnHeap<FrontEndLoadScreenProbe>, S::FrontEndState177);
    if (!saved178) ServiceFactory::Register(&CreateOnHeap<FrontEndLoadScreenProbe>, S::FrontEndState178);
    Enter();
    // Language 2 is what makes the first trailer resolve to its GER file in the cases below.
    options->Block().textLanguage = 2;
    struct Case {
        const char* command;
        std::vector<std::string> pages;
        int selected;  // what the flow is asked to select, -1 nothing
        const char* cue;
    } cases[] = {
        {"autosave_failed", {"select 1 as_failed"}, -1, nullptr},
        {"exitMenu", {}, -1, nullptr},  // only from the title menu
        {"mouseclick_dropback", {"back 1"}, -1, nullptr},
        {"settings_accept", {"back 1"}, -1, nullptr},
        {"Cut recap", {}, int(S::MovieCueState), "FMV\\RECAP.XMV"},
        {"Cut 05a", {}, int(S::MovieCueState), "FMV\\SC05a.XMV"},
        {"extra_credits", {}, int(S::MovieCueState), "FMV\\CREDITS.XMV"},
        {"extra_makingof", {}, int(S::MovieCueState), "FMV\\THEMAKINGOF.XMV"},
        {"extra_trailer1", {}, int(S::MovieCueState), "FMV\\TRAILER1_GER.XMV"},
        {"extra_trailer3", {}, int(S::MovieCueState), "TERR:FMV\\TRAILER3.XMV"},
        {"NewGame", {}, int(S::StorySequencer), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Both logs are emptied per case, so an empty one means this command did nothing.
        pages->log.clear();
        flow.selected.clear();
        Post(c.command);
        EXPECT_EQ(pages->log, c.pages);
        EXPECT_EQ(flow.selected.empty() ? -1 : flow.selected.back(), c.selected);
        if (c.cue) {
            EXPECT_EQ(cue->Type(), 3);
            // Compared with exact case, unlike the menu movie: the cut's argument follows a space,
            // outside the first word that the bus lowers, so "05a" arrives as written.
            EXPECT_STREQ(cue->Name(), c.cue);
        }
    }
    state->Update();
    state->CheckTransition();  // on to the title menu
    pages->log.clear();
    // The same command gave no page call in the table above, when the entry state was current.
    // With the title menu current it opens the quit page.
    Post("exitMenu");
    EXPECT_EQ(pages->log, (std::vector<std::string>{"goto 1 QuitCon"}));

    Post("LoadSave");
    // Only the requested id is checked. CheckTransition is not called, so neither load screen is
    // entered, and the request is set back to the title menu afterwards.
    EXPECT_EQ(state->Machine().NextId(), S::FrontEndState178);
    Post("LoadReplay");
    EXPECT_EQ(state->Machine().NextId(), S::FrontEndState177);
    state->Machine().SetNext(S::TitleMenuState);
    Post("Movie=FMV\\MIAMI_CAR02.XMV");
    EXPECT_EQ(Movie(), Lower("FMV\\MIAMI_CAR02.XMV"));

    int quits = 0;
    struct QuitListener : MessageListener {
        int* count;
        // Hears other commands too, including fe_quitgame itself, and counts just the "quit" that
        // the front end posts in answer to it.
        void OnMessage(const char* command, const char*) override { *count += std::strcmp(command, "quit") == 0; }
    } quit;
    quit.count = &quits;
    bus->Subscribe(&quit);
    Post("fe_quitgame");
    // The listener is a local object and the bus outlives it, so it must be unsubscribed before
    // the test ends.
    bus->Unsubscribe(&quit);
    EXPECT_EQ(quits, 1);

    // Restoring defaults: the group picked on entering, then accepted.
    Post("restore_enter_sound");
    EXPECT_EQ(state->RestoreKind(), 4);
    EXPECT_EQ(Ask("stat_restoretitle3"), 0);
    EXPECT_EQ(Ask("stat_restoretitle2"), 2);
    Post("restore_enter_scard");
    EXPECT_EQ(Ask("stat_restoretitle3"), 1);
    Post("restore_enter_game");
    // Set away from its default so that accepting has something to restore. The group was picked
    // by the restore_enter command just before; accept acts on that choice and then goes back one
    // page.
    options->Block().gameplay.autoAim = 1;
    pages->log.clear();
    Post("restore_accept");
    EXPECT_EQ(options->Block().gameplay.autoAim, 0);
    EXPECT_EQ(pages->log, (std::vector<std::string>{"back 1"}));
    // Leaves before the factory entries are put back, so the machine's child states are gone by
    // then. The checks in this test are all EXPECTs, so a failed one still gets this far.
    Leave();
    ServiceFactory::Register(saved177, S::FrontEndState177);
    ServiceFactory::Register(saved178, S::FrontEndState178);
}

TEST_F(FrontEndStateTest, MovieAndCutNamesFromPageTextsAreBoundedAndStayInTheGameFolders) {
    Enter();
    struct CutCase {
        const char* argument;
        const char* name;  // null: refused
    } cuts[] = {
        {"recap", "FMV\\RECAP.XMV"}, {"01", "FMV\\SC01.XMV"}, {"", nullptr},
        {"..", nullptr}, {"..\\..\\SAVE", nullptr}, {"a/b", nullptr}, {"C:x", nullptr},
        {"0123456789abcdef", "FMV\\SC0123456789abcdef.XMV"}, {"0123456789abcdefg", nullptr},
    };
    for (const CutCase& c : cuts) {
        // Refused arguments are the empty one, those with dots, slashes or a colon, and those over
        // 16 characters. The longest accepted one gives 6 + 16 + 4 = 26 characters plus the
        // terminator.
        char out[MovieCueState::kNameCapacity] = "unchanged";
        const bool made = FrontEndState::CutMovieName(c.argument, out, int(sizeof out));
        EXPECT_EQ(made, c.name != nullptr) << c.argument;
        if (c.name) {
            EXPECT_STREQ(out, c.name);
        }
    }
    // A refused cut selects nothing.
    flow.selected.clear();
    Post("Cut ..\\x");
    EXPECT_TRUE(flow.selected.empty());

    struct MovieCase {
        std::string name;
        bool played;
    } movies[] = {
        {"FMV\\NICE_CAR01.XMV", true}, {"..\\SECRET.XMV", false}, {"FMV\\..\\..\\X", false},
        {"\\ROOT.XMV", false}, {"/ROOT.XMV", false}, {"D:\\X.XMV", false},
        {std::string(63, 'A'), true}, {std::string(64, 'B'), false},
    };
    for (const MovieCase& m : movies) {
        // Plays a known movie first, so a refused name is seen by that movie still being current.
        // The limit lies between 63 characters, which play, and 64, which do not.
        Post("Movie=FMV\\START.XMV");
        Post("Movie=" + m.name);
        EXPECT_EQ(Movie(), Lower(m.played ? m.name : "FMV\\START.XMV")) << m.name;
    }
}

TEST_F(FrontEndStateTest, OptionQueriesReadTheProfile) {
    Enter();
    // A reference into the live profile, so later changes through it are seen by the next query
    // without any further call.
    ProfileBlock& b = options->Block();
    b.gameplay.milesPerHour = 1;
    b.gameplay.invertLook = 0;
    b.gameplay.sensitivity = 37;
    b.audioLanguage = 2;
    b.textLanguage = 9;
    b.effectsVolume = 81;
    b.musicVolume = 42;
    b.overallVolume = 95;
    b.sampleRate = 22050;
    b.soundMode = 3;
    b.deviceIndex = -1;
    b.displayAspect = 2;
    b.motionBlur = 0.8f;
    b.brightness = 1.25f;
    b.drawDistance = 1;
    b.filterLevel = 2;
    b.shadows = 0;
    b.vibration = 1;
    b.jukeboxEnabled = 0;
    struct Case {
        const char* query;
        int32_t state;
    } states[] = {
        {"Stat_MPH", 0}, {"Stat_Vert", 1}, {"Stat_GermanAudio", 0}, {"Stat_EnglishAudio", 1},
        {"Stat_PortugueseText", 0}, {"Stat_FrenchText", 1}, {"Stat_Sd", 2}, {"Stat_Vib", 0},
        {"stat_sd_nosound", 0}, {"stat_sounddriver_txt", 2}, {"stat_sd_count_arrow", 2}, {"Stat_Aspect", 2},
        {"stat_drawdist_medium", 0}, {"stat_drawdist_high", 2}, {"stat_filter_tri", 0}, {"stat_filter_none", 2},
        {"stat_shadows", 1}, {"stat_particle", 0}, {"Stat_Jukebox", 1}, {"stat_antialias", 2},
        {"stat_enable_antialias", 2}, {"Stat_Sub", options->GetSubtitles() ? 0 : 1},
    };
    // On/off items answer 0 for on and 1 for off, so miles per hour set to 1 gives 0 and invert
    // look set to 0 gives 1. Subtitles are not set by this test, so their expected answer is
    // worked out from the current profile.
    for (const Case& c : states) EXPECT_EQ(Ask(c.query), c.state) << c.query;
    struct ValueCase {
        const char* query;
        uint32_t value;
    } values[] = {{"Val_Turn", 37}, {"Val_Volume", 81}, {"Val_Music", 42}, {"val_overallvol", 95},
                  {"val_mixer", 22050}, {"Val_TC_MotionBlur", 8}};
    // Volumes, turn speed and mixer rate come back unchanged, while motion blur is given in
    // tenths: 0.8 answers 8.
    for (const ValueCase& c : values) EXPECT_EQ(Value(c.query), c.value) << c.query;
    EXPECT_EQ(Text("txt_gamma"), u"1.25");

    // The custom soundtrack item: disabled with the jukebox off (and shown again once on).
    EXPECT_EQ(Ask("Stat_Custom"), 2);
    b.jukeboxEnabled = 1;
    EXPECT_EQ(Ask("Stat_Custom"), 1);
    EXPECT_EQ(Ask("Stat_Custom"), -1);

    struct GammaCase {
        float brightness;
        const char16_t* text;
    } gammas[] = {{1.0f, u"1"}, {0.5f, u"0.5"}, {2.3456f, u"2.35"}, {6.0f, u"6"}};
    // At most two decimals, rounded, with trailing zeros and a bare point dropped: 2.3456 gives
    // 2.35, 0.5 stays 0.5 and 6.0 gives 6.
    for (const GammaCase& g : gammas) {
        char16_t text[16];
        FrontEndState::GammaText(g.brightness, text, 16);
        EXPECT_EQ(std::u16string(text), g.text);
    }
    const std::u16string mode = u"800x600 60Hz 32bit";
    // The copy below writes 18 characters and no terminator, so the zeros put here are what end
    // the text.
    std::memset(b.displayMode.text, 0, sizeof b.displayMode.text);
    std::copy(mode.begin(), mode.end(), b.displayMode.text);
    EXPECT_EQ(Text("txt_displayres"), mode);
}

}  // namespace
