#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/Factory.h"
#include "core/GameClock.h"
#include "core/TaskList.h"
#include "core/kit/FileServices.h"
#include "kit/LevelStandIns.h"
#include "kit/ChunkWriter.h"
#include "kit/city/LevelStepWriters.h"
#include "session/MissionChunkHandler.h"
#include "session/MissionObjectSet.h"
#include "kit/city/MiniCity.h"
#include "physics/PhysWorld.h"
#include "platform/File.h"
#include "tests/world/RegionFakes.h"
#include "world/GepdChunkHandler.h"
#include "world/ContactDispatch.h"
#include "world/LevelLoadSequencer.h"
#include "world/LevelSetup.h"
#include "world/ModelBank.h"
#include "world/MoodSettings.h"

namespace {

using S = ServiceId;

// Does nothing, so the mood settings can be loaded without a renderer behind them.
void IgnoreSetting(const char*, int32_t) {}
// Has no body because only its address matters: a test compares it with the callback stored in the
// physics world the sequencer built.
void ContactProbe(PhysBody*, PhysBodyHead*, PhysContactFrame*, const Vec4*) {}

// Services the sequencer creates or owns, which must all be gone after it.
constexpr ServiceId kLevelServices[] = {S::AudioRoot,     S::PersonalityLoader, S::VehicleConfigBank,
                                        S::PhysicsWorldSetup, S::AnimatedObjectManager, S::WorldManager,
                                        S::VehicleModelTable, S::HudManager,  S::CharacterModelSet,
                                        S::SkeletonSet,   S::MissionChunkHandler};

// The synthetic city's level with its separate files, the display device recording packages,
// the model bank and the "GEPD" provider in their slots, and the higher services lent.
class LevelLoadSequencerTest : public FileServicesTest {
public:
    // Public, like the rest of the fixture, because the lambdas in EdgeCases reach these members
    // through a LevelLoadSequencerTest reference, which protected access would refuse even inside
    // a derived test.
    void SetUp() override {
        FileServicesTest::SetUp();
        MiniCity::Write(folder);
        StartServices();
        // The sink and the contact callback below are static settings that outlive a test, so
        // TearDown has to put them back.
        MoodSettings::SetRenderSettingSink(&IgnoreSetting);
        LevelLoadSequencer::SetContactCallback(&ContactProbe);
        ServiceTable::Set(S::GameClock, &clock);
        tasks = CreateService<TaskList>(S::TaskList);
        level = CreateService<LevelSetup>(S::LevelSetup);
        level->SelectMission(MiniCity::kMission);
        mood = CreateService<MoodSettings>(S::MoodSettings);
        mood->Load(level->MoodNumber());
        // Runs the tasks until the mood's read has finished, since WriteSteps needs its skydome
        // name. The limit of 100 keeps a stuck read from hanging the test.
        for (int n = 0; n < 100 && !tasks->IsEmpty(); ++n) tasks->Run();
        bank = CreateService<ModelBank>(S::ModelBank);
        gepd = CreateService<GepdProvider>(S::WorldChunkHandler82);
        // Taken last, so files the services above keep open count as the baseline and the later
        // checks see only what the sequencer opens.
        baseOpenFiles = platform::headless::OpenFileCount();
    }
    void TearDown() override {
        // The sequencer goes first because its destruction unloads steps through the model bank
        // and the "GEPD" provider, which must still be in their slots. Tests that have already
        // destroyed it reach this line with the slot empty.
        ServiceTable::Destroy(S::LevelLoadSequencer);
        ServiceTable::Destroy(S::WorldChunkHandler82);
        ServiceTable::Destroy(S::ModelBank);
        ServiceTable::Destroy(S::MoodSettings);
        ServiceTable::Destroy(S::LevelSetup);
        ServiceTable::Destroy(S::TaskList);
        ServiceTable::Clear(S::GameClock);
        LevelLoadSequencer::SetContactCallback(&HandlePhysicsContact);
        MoodSettings::SetRenderSettingSink(nullptr);
        platform::headless::ResetFileFaults();
        FileServicesTest::TearDown();
    }
    void WriteSteps(bool withGuns = true) {
        // Clears any gun file from an earlier write, so that withGuns false really leaves step 8
        // without a file. Removing a file that does not exist is no error here.
        std::filesystem::remove(folder.At("Guns/Guns.Cpr"));
        MiniCityLevelFiles::Write(folder, *level, mood->SkydomeName(), withGuns);
    }
    LevelLoadSequencer* Queue() {
        // The service table owns the sequencer and seq only borrows it, so a test that destroys
        // the service must not use seq afterwards. On return the first step is already loading,
        // before any Poll.
        seq = CreateService<LevelLoadSequencer>(S::LevelLoadSequencer);
        seq->Prepare();
        seq->QueueLevel();
        return seq;
    }
    // Polls until Poll answers true (bounded), checking that at most one step reads at a time;
    // answers the number of polls, or -1.
    int PollUntilDone(int limit = 2000) {
        for (int n = 1; n <= limit; ++n) {
            const bool done = seq->Poll();
            int reading = 0;
            // Each comparison adds 0 or 1, so reading is the number of steps in kLoading after
            // this poll. The file count below checks the same rule from outside: at most one file
            // open above the baseline.
            for (int i = 0; i < seq->StepCount(); ++i) reading += seq->Step(i).state == LevelLoadSequencer::kLoading;
            EXPECT_LE(reading, 1);
            EXPECT_LE(platform::headless::OpenFileCount(), baseOpenFiles + 1);
            if (done) return n;
        }
        // Running out of polls gives -1, so callers that expect a result above 0 fail instead of
        // looping on.
        return -1;
    }
    // Step numbers in the order their "MDPC" reached the display device.
    std::vector<int> StepLoadOrder() const {
        std::vector<int> order;
        for (const std::string& e : display.packages.log) {
            const size_t at = e.find(" byte ");
            // The match must be at position 0, which keeps "unload " entries out. Entries without
            // " byte " carry no step number and are skipped as well.
            if (e.rfind("load ", 0) != 0 || at == std::string::npos) continue;
            // Skips the six characters of " byte " and parses the number after them: an entry
            // containing " byte 3" gives 3. Only 1 to 9 are kept, enough for the eight level steps
            // and a mission step.
            const int b = std::stoi(e.substr(at + 6));
            if (b >= 1 && b <= 9) order.push_back(b);
        }
        return order;
    }
    // The numbers the tests compare with are 0 idle, 1 loading, 2 unloading, 3 loaded and 4
    // failed.
    std::vector<int> States() const {
        std::vector<int> s;
        for (int i = 0; i < seq->StepCount(); ++i) s.push_back(seq->Step(i).state);
        return s;
    }

    // These three recorders are members, not services, so they keep their contents when SetUp and
    // TearDown are called again within one test. EdgeCases clears them itself.
    LevelStandIns stand;
    PackagesInstalled display;
    CountingBodies bodies;
    GameClock clock;
    TaskList* tasks = nullptr;
    LevelSetup* level = nullptr;
    MoodSettings* mood = nullptr;
    ModelBank* bank = nullptr;
    GepdProvider* gepd = nullptr;
    LevelLoadSequencer* seq = nullptr;
    int baseOpenFiles = 0;
};

TEST_F(LevelLoadSequencerTest, LevelLoadsStepByStepWithItsServicesAndPages) {
    WriteSteps();
    // Has to come before Queue, which already starts the first step.
    platform::headless::SetTransferDelay(2);
    Queue();

    // Prepare's two services, then QueueLevel's in order; the HUD manager before step 6 and
    // the two skeletal services with step 7 (the number is the steps added by then).
    EXPECT_EQ(stand.Matching("create"),
              (std::vector<std::string>{"create 141 at 0", "create 90 at 0", "create 81 at 0", "create 52 at 0",
                                        "create 137 at 0", "create 135 at 0", "create 89 at 0", "create 166 at 5",
                                        "create 30 at 6", "create 21 at 6"}));
    EXPECT_EQ(stand.Matching("init"), (std::vector<std::string>{"init 141 SOUNDS\\GAMEDATA.DAT", "init 90",
                                                                "init 137", "init 166"}));
    ASSERT_NE(seq->World(), nullptr);
    EXPECT_EQ(PhysWorld::GetContactCallback(seq->World()), &ContactProbe);
    EXPECT_EQ(stand.Matching("page"), (std::vector<std::string>{"page 3 GUI\\FILMDIRECTOR", "page 6 GUI\\MUMAIN",
                                                                "page 2 GUI\\PAUSE", "page 8 GUI\\NOCONT"}));
    ASSERT_EQ(seq->StepCount(), 8);
    EXPECT_STREQ(seq->Step(2).name, "Dev:sky.vkc");
    EXPECT_STREQ(seq->Step(4).name, "OVERLAYS\\Miami.MAP");
    EXPECT_STREQ(seq->Step(7).name, "Guns\\Guns.Cpr");
    // QueueLevel starts step 1 by itself; the other seven wait in state 0 until polling reaches
    // them.
    EXPECT_EQ(States(), (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 0}));

    EXPECT_GT(PollUntilDone(), 8);
    EXPECT_EQ(States(), (std::vector<int>{3, 3, 3, 3, 3, 3, 3, 3}));
    // Steps count from 0, so 8 with eight steps is one past the end and means that no step is
    // current.
    EXPECT_EQ(seq->CurrentStep(), 8);
    EXPECT_EQ(StepLoadOrder(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(platform::headless::OpenFileCount(), baseOpenFiles);
    // The providers of the steps took their chunks and were told to activate them.
    EXPECT_NE(bank->Find(MiniCityLevelFiles::kModelA), nullptr);
    EXPECT_NE(bank->Find(MiniCityLevelFiles::kModelB), nullptr);
    EXPECT_EQ(bodies.created, 2);
    EXPECT_EQ(stand.providers["UPCB"].loads, 1);
    EXPECT_EQ(stand.providers["UPXD"].loads, 2);
    EXPECT_EQ(stand.providers["UPXD"].activates, 2);
    EXPECT_NE(gepd->FindSubTable(MiniCityLevelFiles::kGunsSubTableId), nullptr);

    // A second QueueLevel adds nothing and creates nothing.
    const size_t logged = stand.log.size();
    // The log size was taken just before, so any service or page created a second time would show
    // as a longer log.
    seq->QueueLevel();
    EXPECT_EQ(seq->StepCount(), 8);
    EXPECT_EQ(stand.log.size(), logged);

    // Destruction unloads every step, then shuts down and destroys its services in order.
    ServiceTable::Destroy(S::LevelLoadSequencer);
    seq = nullptr;
    EXPECT_EQ(stand.Matching("destroy"), (std::vector<std::string>{"destroy 141", "destroy 166", "destroy 137",
                                                                   "destroy 30", "destroy 21", "destroy 90"}));
    EXPECT_EQ(stand.Matching("shutdown"), (std::vector<std::string>{"shutdown 141", "shutdown 166"}));
    EXPECT_TRUE(stand.ProvidersBalanced());
    EXPECT_EQ(bodies.destroyed, 2);
    EXPECT_EQ(display.packages.Count("load "), display.packages.Count("unload "));
    EXPECT_EQ(display.packages.Count("activate "), display.packages.Count("deactivate "));
    // The provider belongs to the fixture and outlives the sequencer, so it can still be asked
    // whether any sub-table stayed active. For the same reason its slot and the model bank's are
    // not in kLevelServices.
    EXPECT_EQ(gepd->ActiveCount(), 0);
    for (ServiceId id : kLevelServices) EXPECT_EQ(ServiceTable::Get(id), nullptr) << int(id);
}

// The edge cases of the sequence, each from a fresh level.
TEST_F(LevelLoadSequencerTest, EdgeCases) {
    // One row of the table: the conditions set up before the level is queued, and a check that
    // runs right after. The checks capture nothing, so they convert to plain function pointers and
    // get the fixture as t.
    struct Case {
        const char* name;
        bool withGuns;
        int pagesLoadingPolls;
        bool replay;
        void (*check)(LevelLoadSequencerTest& t);
        // Last and with a default, so only the final row, which ends in an extra true, has to
        // mention it.
        bool badVehicleSet = false;  // chunk 0 of the vehicle set is no image
    };
    const Case cases[] = {
        {"no Guns.Cpr: step 8 fails, the sequence still ends once the pages are ready", false, 0, false,
         [](LevelLoadSequencerTest& t) {
             EXPECT_GT(t.PollUntilDone(), 0);
             EXPECT_EQ(t.States(), (std::vector<int>{3, 3, 3, 3, 3, 3, 3, 4}));
             EXPECT_EQ(t.StepLoadOrder(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
         }},
        {"pages still loading keep Poll false after every step has finished", true, 1000, false,
         [](LevelLoadSequencerTest& t) {
             int polls = 0;
             while (t.seq->CurrentStep() < t.seq->StepCount() && polls < 2000) {
                 // Holds even for the poll that finishes the last step, because the pages are not
                 // ready yet.
                 EXPECT_FALSE(t.seq->Poll());
                 ++polls;
             }
             // Read back rather than taken as 1000, as polls made during the steps may have used
             // some up. From here each Poll takes one: with left at 5, five polls answer false and
             // the sixth true.
             const int left = t.stand.pagesLoadingPolls;
             ASSERT_GT(left, 0);
             for (int n = 0; n < left; ++n) EXPECT_FALSE(t.seq->Poll());
             EXPECT_TRUE(t.seq->Poll());
         }},
        {"the replay's pause page", true, 0, true,
         [](LevelLoadSequencerTest& t) {
             // The same page number 2 gets a different layout in a replay; the plain load above
             // expects GUI\\PAUSE.
             EXPECT_EQ(t.stand.Matching("page 2"), (std::vector<std::string>{"page 2 GUI\\RPLYPAUSE"}));
         }},
        {"UnloadMission right after QueueMission leaves no step current", true, 0, false,
         [](LevelLoadSequencerTest& t) {
             ASSERT_GT(t.PollUntilDone(), 0);
             t.seq->QueueMission();
             // Logged at 8, so the handler is created while the table holds only the level's
             // steps, before the mission's own is added as the ninth.
             EXPECT_EQ(t.stand.Matching("create 87"), (std::vector<std::string>{"create 87 at 8"}));
             ASSERT_EQ(t.seq->StepCount(), 9);
             EXPECT_EQ(t.seq->CurrentStep(), 8);
             EXPECT_EQ(t.seq->Step(8).state, LevelLoadSequencer::kLoading);
             EXPECT_STREQ(t.seq->Step(8).name, "Missions\\Mission01.mpc");
             // The step is still loading here, yet it and its handler are gone when the call
             // returns, with no Poll in between.
             t.seq->UnloadMission();
             EXPECT_EQ(t.seq->StepCount(), 8);
             EXPECT_EQ(t.seq->CurrentStep(), 8);
             EXPECT_FALSE(t.seq->HasMissionStep());
             EXPECT_EQ(ServiceTable::Get(S::MissionChunkHandler), nullptr);
             // The real handler freed what it had loaded.
             EXPECT_EQ(ServiceTable::Get(S::MissionObjectSet), nullptr);
             EXPECT_EQ(ServiceTable::Get(S::LevelSectionForwarder), nullptr);
             // With no current step Poll polls every remaining step.
             EXPECT_TRUE(t.seq->Poll());
             EXPECT_EQ(t.States(), (std::vector<int>{3, 3, 3, 3, 3, 3, 3, 3}));
             // Without a mission step it does nothing.
             t.seq->UnloadMission();
             EXPECT_EQ(t.seq->StepCount(), 8);
         }},
        {"a mission loads after the level and unloads alone", true, 0, false,
         [](LevelLoadSequencerTest& t) {
             ASSERT_GT(t.PollUntilDone(), 0);
             t.seq->QueueMission();
             ASSERT_GT(t.PollUntilDone(), 0);
             EXPECT_EQ(t.seq->Step(8).state, LevelLoadSequencer::kLoaded);
             // The real handler got MiniCity's "EM__": its empty object stream and no props.
             auto* handler = ServiceTable::Get<MissionChunkHandler>(S::MissionChunkHandler);
             ASSERT_NE(handler, nullptr);
             ASSERT_NE(ServiceTable::Get<MissionObjectSet>(S::MissionObjectSet), nullptr);
             EXPECT_EQ(ServiceTable::Get<MissionObjectSet>(S::MissionObjectSet)->EntryCount(), 0u);
             EXPECT_NE(ServiceTable::Get(S::LevelSectionForwarder), nullptr);
             EXPECT_EQ(handler->GetEmprRecord(0).words[0], MissionChunkHandler::kNoProp);
             t.seq->UnloadMission();
             EXPECT_EQ(ServiceTable::Get(S::MissionChunkHandler), nullptr);
             EXPECT_EQ(ServiceTable::Get(S::MissionObjectSet), nullptr);
             EXPECT_EQ(ServiceTable::Get(S::LevelSectionForwarder), nullptr);
             // The level's own chunks must stay loaded when only the mission leaves.
             EXPECT_EQ(t.stand.providers["UPCB"].unloads, 0);
         }},
        {"a mission queued while the level loads waits for the level's steps", true, 0, false,
         [](LevelLoadSequencerTest& t) {
             t.seq->QueueMission();
             // The mission's step is appended behind the eight level steps and does not disturb
             // the one being read.
             EXPECT_EQ(t.seq->CurrentStep(), 0);
             ASSERT_GT(t.PollUntilDone(), 0);
             EXPECT_EQ(t.States(), (std::vector<int>{3, 3, 3, 3, 3, 3, 3, 3, 3}));
         }},
        {"UnloadLevel unloads the loaded steps only, then drops pages 6, 3, 8 and 2", false, 0, false,
         [](LevelLoadSequencerTest& t) {
             ASSERT_GT(t.PollUntilDone(), 0);
             const int displayUnloads = t.display.packages.Count("unload ");
             t.seq->UnloadLevel();
             // Loaded steps go to 2 and need polling to finish, while the failed step 8 has
             // nothing to give back and returns to 0 at once.
             EXPECT_EQ(t.States(), (std::vector<int>{2, 2, 2, 2, 2, 2, 2, 0}));
             EXPECT_EQ(t.stand.Matching("drop"),
                       (std::vector<std::string>{"drop 6", "drop 3", "drop 8", "drop 2"}));
             EXPECT_GT(t.PollUntilDone(), 0);
             EXPECT_EQ(t.States(), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0}));
             // Seven "MDPC" chunks came back; the missing step had none to give.
             EXPECT_EQ(t.display.packages.Count("unload ") - displayUnloads, 7);
             EXPECT_EQ(t.stand.providers["UPXD"].unloads, 2);
             EXPECT_EQ(t.bodies.destroyed, 2);
         }},
        {"with no current step every step is polled, none skipped", true, 0, false,
         [](LevelLoadSequencerTest& t) {
             ASSERT_GT(t.PollUntilDone(), 0);
             // Set after loading, so that only the unload is held up.
             t.stand.unloadBusyPolls = 3;
             t.seq->UnloadLevel();
             EXPECT_EQ(t.seq->CurrentStep(), 8);
             // Step 7's handlers are still busy; the steps after it finish all the same.
             EXPECT_FALSE(t.seq->Poll());
             EXPECT_EQ(t.States(), (std::vector<int>{0, 0, 0, 0, 0, 0, 2, 0}));
             EXPECT_GT(t.PollUntilDone(), 0);
             EXPECT_EQ(t.States(), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0}));
         }},
        {"a chunk that does not load ends its step in state 4 and the sequence goes on", true, 0, false,
         [](LevelLoadSequencerTest& t) {
             ASSERT_GT(t.PollUntilDone(), 0);
             // Step 2 reads the vehicle set, whose chunk was replaced below. It ends in 4, the
             // steps after it still load, and the display never receives its "MDPC".
             EXPECT_EQ(t.States(), (std::vector<int>{3, 4, 3, 3, 3, 3, 3, 3}));
             EXPECT_EQ(t.StepLoadOrder(), (std::vector<int>{1, 3, 4, 5, 6, 7, 8}));
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp, so each round first takes down the previous level.
        // The recorders are cleared after that, which drops whatever the teardown logged, and the
        // framework's own TearDown ends the last round.
        TearDown();
        stand.log.clear();
        stand.providers.clear();
        stand.pagesLoadingPolls = c.pagesLoadingPolls;
        stand.replay = c.replay;
        stand.unloadBusyPolls = 0;
        bodies.created = bodies.destroyed = 0;
        display.packages.log.clear();
        SetUp();
        WriteSteps(c.withGuns);
        // Written after WriteSteps, so nothing replaces it, and before Queue, so the sequencer
        // reads this version.
        if (c.badVehicleSet) {
            testkit::ChunkWriter file;
            file.Add("LVLS", citykit::Bytes(64, 0x77));
            char path[LevelSetup::kPathCapacity];
            folder.Write(citykit::FolderPath(level->VehiclesPath(path)), citykit::AsString(file.BuildStreamed()));
        }
        Queue();
        c.check(*this);
        // Comes before the balance checks because several cases end with the level still loaded,
        // and destruction is what unloads it.
        ServiceTable::Destroy(S::LevelLoadSequencer);
        seq = nullptr;
        EXPECT_TRUE(stand.ProvidersBalanced());
        EXPECT_EQ(bodies.created, bodies.destroyed);
        EXPECT_EQ(display.packages.Count("load "), display.packages.Count("unload "));
    }
}

TEST_F(LevelLoadSequencerTest, StepOperations) {
    WriteSteps();
    seq = CreateService<LevelLoadSequencer>(S::LevelLoadSequencer);
    // AddStep takes a first and an end pointer: ids, ids + 1 names the display device alone, ids,
    // ids + 2 adds the model bank.
    const ServiceId ids[] = {S::DisplayDevice, S::ModelBank};
    // A name of 68 characters or more does not fit the step: it fails without opening.
    const std::string tooLong(LevelLoadSequencer::kNameCapacity, 'A');
    // Adding still succeeds and leaves the name empty; the failure only shows when the step is
    // started.
    ASSERT_TRUE(seq->AddStep(ids, ids + 1, true, tooLong.c_str()));
    // Step answers a const reference, but the step operations change the state, so the test casts
    // the const away to call them directly.
    LevelLoadSequencer::LoadStep& step = const_cast<LevelLoadSequencer::LoadStep&>(seq->Step(0));
    EXPECT_STREQ(step.name, "");
    seq->StartStep(step);
    EXPECT_EQ(step.state, LevelLoadSequencer::kFailed);
    // True means the step is finished, not that it loaded, which is why a failed step does not
    // hold up the sequence.
    EXPECT_TRUE(seq->PollStep(step));
    seq->UnloadStep(step);
    // Nothing was loaded, so the step skips kUnloading and is idle without a poll.
    EXPECT_EQ(step.state, LevelLoadSequencer::kIdle);

    // Without the first provider only the model bank takes part: no "MDPC" reaches the display.
    char path[LevelSetup::kPathCapacity];
    ASSERT_TRUE(seq->AddStep(ids, ids + 2, false, level->VehiclesPath(path)));
    LevelLoadSequencer::LoadStep& models = const_cast<LevelLoadSequencer::LoadStep&>(seq->Step(1));
    seq->StartStep(models);
    EXPECT_EQ(models.state, LevelLoadSequencer::kLoading);
    for (int n = 0; n < 100 && !seq->PollStep(models); ++n) {
    }
    EXPECT_EQ(models.state, LevelLoadSequencer::kLoaded);
    EXPECT_EQ(display.packages.Count("load "), 0);
    EXPECT_EQ(bodies.created, 2);
    // Unloading a loaded step takes two stages: this call only moves it to kUnloading, and
    // PollStep brings it to kIdle.
    seq->UnloadStep(models);
    EXPECT_EQ(models.state, LevelLoadSequencer::kUnloading);
    for (int n = 0; n < 100 && !seq->PollStep(models); ++n) {
    }
    EXPECT_EQ(models.state, LevelLoadSequencer::kIdle);
    EXPECT_EQ(bodies.destroyed, 2);

    // The table holds 32 steps.
    for (int i = seq->StepCount(); i < LevelLoadSequencer::kMaxSteps; ++i)
        EXPECT_TRUE(seq->AddStep(ids, ids + 1, true, "sfx\\sfx.pmu"));
    // A full table refuses the step and leaves the count as it was.
    EXPECT_FALSE(seq->AddStep(ids, ids + 1, true, "sfx\\sfx.pmu"));
    EXPECT_EQ(seq->StepCount(), LevelLoadSequencer::kMaxSteps);
}

}  // namespace
