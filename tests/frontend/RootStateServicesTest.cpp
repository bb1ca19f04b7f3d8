/*
 * Runs the program's real start-up and exit on the headless platform and checks which services the
 * root makes, in what order, and that each goes again. Service makers are replaced by traced ones
 * that write a line to a shared log when an object is made or destroyed, and some also when it is
 * called; the tests compare that log with written-out lists. Tracing has to be set up before the
 * process starts, as the services are made during start-up. Two tests drive the start and stop
 * calls by hand, while the two without a usable font bank run the whole of GameMain and read its
 * debug output.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Application.h"
#include "app/ProcessEntry.h"
#include "audio/MusicManager.h"
#include "audio/MusicStream.h"
#include "audio/MusicTrack.h"
#include "audio/SoundBankArchive.h"
#include "audio/SoundEngine.h"
#include "core/SaveStorage.h"
#include "core/TextManager.h"
#include "frontend/LoadingState.h"
#include "frontend/ProfileAutosaveTarget.h"
#include "frontend/kit/FrontEndKit.h"
#include "input/ActionMap.h"
#include "input/InputManager.h"
#include "input/ReplayBuffer.h"
#include "kit/TempFolder.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/Display.h"
#include "platform/File.h"
#include "platform/Window.h"
#include "render/DisplayDevice.h"
#include "render/FontManager.h"
#include "session/ViewportService.h"
#include "world/LevelSetup.h"

namespace {

using S = ServiceId;
using testkit::ServiceTrace;

// Answers -1 when no display device is in its slot, so a destructor may ask at any point of the
// exit.
int LoadMode() {
    auto* device = ServiceTable::Get<DisplayDevice>(S::DisplayDevice);
    return device ? device->LoadMode() : -1;
}

// False both without a sound engine and with one that is not initialised.
bool AudioUp() {
    auto* sound = ServiceTable::Get<SoundEngine>(S::SoundEngine);
    return sound && sound->IsInitialised();
}

// The level set-up notes whether the audio was still up when it went.
class NotedLevelSetup : public LevelSetup {
public:
    // Runs when the service is deleted, so the noted word tells whether the exit reached this
    // service before it took the audio down.
    ~NotedLevelSetup() override { ServiceTrace::Note(std::string("destroy 95 audio ") + (AudioUp() ? "up" : "down")); }
};
// The note is written before the object is built. The number is written by hand here and in the
// destructor, and must stay in step with the lists below.
RootObject* CreateNotedLevelSetup() {
    ServiceTrace::Note("create 95");
    return new NotedLevelSetup();
}

// The game flow in its slot: notes the shutting-down flag and load mode when it goes.
class NotedGameFlow : public RootObject {
public:
    // The flag prints as 1 once shutdown has begun. Together with the mode, it shows that both
    // were already changed when the first service went.
    ~NotedGameFlow() override {
        ServiceTrace::Note("destroy 210 shutting " + std::to_string(IsShuttingDown()) + " mode " +
                           std::to_string(LoadMode()));
    }
};
RootObject* CreateNotedGameFlow() {
    ServiceTrace::Note("create 210");
    return new NotedGameFlow();
}

// Gives each test a temporary game folder, a reset headless platform and a trace, and remembers
// which service slots were filled beforehand.
class RootServicesTest : public testing::Test {
protected:
    void SetUp() override {
        // A failure here keeps the test body from running, so no test goes on without its folder.
        ASSERT_FALSE(folder.Path().empty());
        platform::headless::ResetWindowLayer();
        platform::headless::ResetWindows();
        platform::headless::ResetDisplay(platform::headless::StandardDisplayScript());
        platform::headless::ResetFileFaults();
        platform::headless::SetClock(0);
        platform::headless::ClearDebugLog();
        // The program is placed inside the temporary folder, so its search for game data leads
        // there and not to a real installation.
        platform::headless::SetProgramPath((folder.GamePath() + "velkor").c_str());
        platform::headless::SetWideCommandLine({u"velkor"});
        // Slots may already be filled when the test begins; noting them keeps them from being
        // counted against this run.
        for (int id = 0; id < ServiceTable::kCount; ++id)
            if (ServiceTable::Get(ServiceId(id))) filledBefore.push_back(id);
    }
    void TearDown() override {
        platform::headless::ResetWindows();
        platform::headless::ResetDisplay(platform::headless::StandardDisplayScript());
        platform::headless::SetProgramPath(nullptr);
        platform::headless::SetClock(0);
        // Each run must have closed all its files, including those whose loading failed.
        EXPECT_EQ(platform::headless::OpenFileCount(), 0);
    }
    // Lists the slots filled now that were empty in SetUp. With 4 filled before and 4 and 9 filled
    // now, the answer is {9}.
    std::vector<int> SlotsLeft() const {
        std::vector<int> left;
        for (int id = 0; id < ServiceTable::kCount; ++id) {
            bool before = false;
            for (int b : filledBefore) before = before || b == id;
            if (!before && ServiceTable::Get(ServiceId(id))) left.push_back(id);
        }
        return left;
    }
    // Real keeps the service's own class and adds the tracing, so fonts and audio do work here;
    // Custom puts the given maker in its place. Call it before StartProcess.
    void TraceRootServices() {
        trace.Custom(S::GameFlowProxyState, &testkit::CreateFlowProbe<168>);
        trace.Custom(S::MoviePlayerState, &testkit::CreateFlowProbe<209>);
        trace.Real<FontManager, S::FontManager>();
        trace.Real<TextManager, S::TextManager>();
        trace.Real<InputManager, S::InputManager>();
        trace.Real<SaveStorage, S::SaveStorage>();
        trace.Real<ProfileAutosaveTarget, S::ProfileAutosaveTarget>();
        trace.Real<ViewportService, S::ViewportService>();
        trace.Real<SoundEngine, S::SoundEngine>();
        trace.Real<SoundBankArchive, S::SoundBankArchive>();
        trace.Real<MusicStream, S::MusicStream>();
        trace.Real<MusicManager, S::MusicManager>();
        trace.Real<MusicTrack, S::MusicTrack>();
        trace.Custom(S::LevelSetup, &CreateNotedLevelSetup);
        trace.Real<ReplayBuffer, S::ReplayBuffer>();
        trace.Custom(S::GameFlowState, &CreateNotedGameFlow);
    }

    TempFolder folder;
    std::vector<int> filledBefore;
    ServiceTrace trace;
};

// The game's own start-up enters the root: every process-wide service in its order, then the
// game flow; the exit takes them down in the reverse order.
TEST_F(RootServicesTest, TheStartUpEntersTheRootWhichMakesTheServicesInOrderAndTheExitUndoesThem) {
    // Without a readable font bank the root would stop after its third service, as the tests
    // further down show.
    testkit::WriteKitFontBank(folder);
    testkit::FrontEndStandIns standIns(trace);
    TraceRootServices();
    ProcessStart process;
    ASSERT_TRUE(StartProcess(&process));
    ASSERT_TRUE(process.application->StartGame());

    LoadingState* root = LoadingState::Live();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->HasServices());
    // Mode 2 after start-up; the exit list below expects 3 by the time the game flow is destroyed.
    EXPECT_EQ(LoadMode(), 2);
    EXPECT_GE(ServiceTable::Get<FontManager>(S::FontManager)->DefaultSlot(), 0);
    EXPECT_TRUE(AudioUp());
    ASSERT_NE(root->GetActionMap(), nullptr);
    EXPECT_FALSE(IsShuttingDown());
    // Compared whole, so the calls between the creations are pinned too: an image is shown as soon
    // as its service exists, and 98 loads before 97 is made. Service 168 is made first but entered
    // last.
    const std::vector<std::string> entry = {
        "create 168", "create 209", "create 9", "create 8", "create 218",
        "218 Load 0 LANG:TEXT\\GENERIC.TXT", "218 Load 1 LANG:TEXT\\CONTROLS.TXT", "create 34", "create 216",
        "create 35", "create 220", "create 165", "create 213", "213 ShowImage OVERLAYS\\LOADING.GFX", "create 215",
        "215 ResetToDefaults", "create 32", "create 31", "create 33", "create 151", "create 152", "create 95",
        "create 219", "create 96", "create 98", "98 Load SOUNDS\\MENU.DAT", "create 97", "97 Init", "create 133",
        "create 210", "enter 168"};
    EXPECT_EQ(trace.log, entry);

    // Emptied so that the exit is compared by itself.
    trace.log.clear();
    process.application->StopGame();
    // The 24 creations above, read backwards. Service 168 is left before anything is destroyed and
    // is itself the last to go, and 95 goes while the audio is still up.
    const std::vector<std::string> exit = {
        "leave 168", "destroy 210 shutting 1 mode 3", "destroy 133", "destroy 97", "destroy 98", "destroy 96",
        "destroy 219", "destroy 95 audio up", "destroy 152", "destroy 151", "destroy 33", "destroy 31", "destroy 32",
        "destroy 215", "destroy 213", "destroy 165", "destroy 220", "destroy 35", "destroy 216", "destroy 34",
        "destroy 218", "destroy 8", "destroy 9", "destroy 209", "destroy 168"};
    EXPECT_EQ(trace.log, exit);
    // StopGame leaves the window and the process to the caller, who undoes them in this order.
    platform::DestroyWindow(process.window);
    StopProcess(&process);
    EXPECT_EQ(SlotsLeft(), std::vector<int>{});
}

// Services not built yet are skipped both ways; the others keep their order.
TEST_F(RootServicesTest, UnregisteredServicesAreSkippedBothWays) {
    testkit::WriteKitFontBank(folder);
    TraceRootServices();
    // A null maker stands for a service that is not registered.
    trace.Custom(S::LoadingScreen, nullptr);
    trace.Custom(S::GameOptions, nullptr);
    trace.Custom(S::GuiPageManager, nullptr);
    ProcessStart process;
    ASSERT_TRUE(StartProcess(&process));
    ASSERT_TRUE(process.application->StartGame());
    // Matching keeps what follows the prefix, so "create 168" gives "168". The list has 16 entries
    // against the 24 of the full start-up, in the same order.
    const std::vector<std::string> created = trace.Matching("create ");
    EXPECT_EQ(created, (std::vector<std::string>{"168", "209", "9", "8", "34", "35", "220", "165", "32", "31", "33",
                                                  "151", "152", "95", "133", "210"}));
    trace.log.clear();
    process.application->StopGame();
    // Only the number is compared, because some destroy lines carry more than the id, such as "95
    // audio up".
    EXPECT_EQ(trace.Matching("destroy ").size(), created.size());
    platform::DestroyWindow(process.window);
    StopProcess(&process);
    EXPECT_EQ(SlotsLeft(), std::vector<int>{});
}

// Without game data the program ends by itself: the root finds no font bank, makes nothing
// more, says where it looked (as the user's file system spells the folder: the half-copied
// "territory/americas" as it lies on disk, the missing rest as the game names it) and posts
// "quit"; the loop ends at once and every slot is empty.
TEST_F(RootServicesTest, WithoutGameDataTheProgramSaysWhereItLookedAndEnds) {
    TraceRootServices();
    folder.MakeFolder("territory/americas");
    platform::SetRunFrameLimit(0);
    // One sixtieth of a second for each pump, so time moves on without a real clock.
    platform::headless::SetPumpClockStep(platform::PerformanceFrequency() / 60);
    EXPECT_EQ(GameMain(0, nullptr), 0);
    // Service 9 is the last one made: the missing font bank is noticed there.
    EXPECT_EQ(trace.Matching("create "), (std::vector<std::string>{"168", "209", "9"}));
    const std::string log = platform::headless::DebugLog();
    const std::string line = "velkor: no game data: ";
    // Stops the test if the line is absent, since the next check counts on from the place where it
    // was found.
    ASSERT_NE(log.find(line), std::string::npos) << log;
    // Searching again from one character past the first hit finds only a second copy.
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << "one line only";
    EXPECT_NE(log.find(line + folder.Path() + "/territory/americas/LOCALE/ENGLISH/FONTS/FONT.BNK cannot be opened\n"),
              std::string::npos)
        << log;
    // One frame may have begun before the quit is seen, but no second one.
    EXPECT_LE(platform::headless::CountDisplayCalls(platform::headless::DisplayCall::BeginScene), 1);
    EXPECT_EQ(SlotsLeft(), std::vector<int>{});
    // Neither SetUp nor TearDown resets the step, so it is put back here for later tests.
    platform::headless::SetPumpClockStep(0);
}

// A font bank that opens but is no font bank (not a chunk container, or cut short of its header)
// is named as such, once, after the chunk file's own line, and the program ends the same way.
TEST_F(RootServicesTest, AFontBankThatIsNoFontBankIsNamedSo) {
    const struct {
        const char* name;
        std::string bytes;
        // Text expected from the chunk reader. 64 letters x fail at the container's tag, while the
        // bare four bytes "CHNK" pass that check and end before a version can be read.
        const char* why;
    } cases[] = {{"not a container", std::string(64, 'x'), "not a CHNK container"},
                 {"cut in its header", "CHNK", "unknown container version"}};
    // Each case is a complete run of the program, so the second also shows that it can start again
    // after ending this way.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder.Write("territory/americas/LOCALE/ENGLISH/FONTS/FONT.BNK", c.bytes);
        // Otherwise the second case would find the first one's lines.
        platform::headless::ClearDebugLog();
        platform::SetRunFrameLimit(0);
        platform::headless::SetPumpClockStep(platform::PerformanceFrequency() / 60);
        EXPECT_EQ(GameMain(0, nullptr), 0);
        platform::headless::SetPumpClockStep(0);
        const std::string log = platform::headless::DebugLog();
        const std::string font = folder.Path() + "/territory/americas/LOCALE/ENGLISH/FONTS/FONT.BNK";
        EXPECT_NE(log.find(c.why), std::string::npos) << log;
        // Taken from the first "velkor: " to the end of the log, so equality means that the line
        // appears once and nothing is printed after it.
        EXPECT_EQ(log.substr(log.find("velkor: ")), "velkor: no game data: " + font + " is not a font bank\n") << log;
        EXPECT_EQ(SlotsLeft(), std::vector<int>{});
    }
}

}  // namespace
