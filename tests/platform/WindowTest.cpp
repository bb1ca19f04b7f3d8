/*
 * Checks the headless window layer: classes and windows, the message queue, quit signals, the
 * foreground window and the command line, along with the parser for the frame limit. The fixture
 * resets the layer around each test and sends its trace lines to Observe, while Procedure notes
 * the messages that reach the window. Both write to the globals, which are cleared before each
 * test, so a single list shows calls and size messages in their real order. The queue tests post
 * messages and then peek, take, translate and dispatch them by hand.
 */
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/Window.h"

#include <signal.h>

#include <csignal>
#include <string>
#include <vector>

namespace {

using namespace platform;
namespace wm = window_message;

std::vector<std::string> g_calls;
std::vector<std::uint32_t> g_received;

// Notes every message, then answers. The size message packs the width into the low word of lParam
// and the height into the high word. The 7 for a paint message is a mark by which a test can see
// that DispatchMessage returns the procedure's own result.
std::intptr_t Procedure(WindowId window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    g_received.push_back(message);
    if (message == wm::kSize) g_calls.push_back("size " + std::to_string(LowWord(lParam)) + "x" +
                                                 std::to_string(HighWord(lParam)));
    if (message == wm::kPaint) return 7;
    return DefaultWindowProcedure(window, message, wParam, lParam);
}

void Observe(const char* line) { g_calls.push_back(line); }

class WindowLayerTest : public testing::Test {
protected:
    void SetUp() override {
        headless::ResetWindowLayer();
        g_calls.clear();
        g_received.clear();
        headless::SetWindowTrace(&Observe);
    }
    void TearDown() override { headless::ResetWindowLayer(); }
    // Registers the class as well as creating the window, so it can succeed only once per test: a
    // second registration of the same name is refused. Further windows are created directly with
    // the class already there.
    WindowId MakeWindow() {
        EXPECT_TRUE(RegisterWindowClass({kClassHorizontalRedraw | kClassVerticalRedraw, &Procedure,
                                         ProcessInstance(), "TestClass"}));
        return CreateWindow({0, "TestClass", "Title", kStylePopup, 0, 0, 640, 480, kNoWindow, ProcessInstance()});
    }
};

TEST_F(WindowLayerTest, ClassesAndWindowsComeAndGoWithTheirMessages) {
    WindowId window = MakeWindow();
    ASSERT_NE(window, kNoWindow);
    EXPECT_FALSE(RegisterWindowClass({0, &Procedure, ProcessInstance(), "TestClass"}));
    headless::WindowRecord record = headless::GetWindowRecord(window);
    EXPECT_EQ(record.title, "Title");
    EXPECT_EQ(record.style, kStylePopup);
    EXPECT_EQ(record.width, 640);
    EXPECT_FALSE(record.shown);

    // The first show sends the size, later shows do not.
    ShowWindow(window, kShowNormal);
    ShowWindow(window, kShowNormal);
    UpdateWindow(window);
    EXPECT_EQ(GetForegroundWindow(), window);
    EXPECT_TRUE(DestroyWindow(window));
    // The second destroy fails and leaves no trace line, just as the refused registration above
    // does not; the expected list has each only once.
    EXPECT_FALSE(DestroyWindow(window));
    EXPECT_EQ(GetForegroundWindow(), kNoWindow);
    EXPECT_TRUE(UnregisterWindowClass("TestClass", ProcessInstance()));
    EXPECT_FALSE(headless::IsClassRegistered("TestClass"));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"RegisterClass TestClass", "CreateWindow Title", "ShowWindow",
                                                 "size 640x480", "ShowWindow", "UpdateWindow", "DestroyWindow",
                                                 "UnregisterClass TestClass"}));
    EXPECT_EQ(g_received.back(), wm::kDestroy);
}

TEST_F(WindowLayerTest, FailuresAreInjected) {
    headless::FailRegisterClass(true);
    EXPECT_FALSE(RegisterWindowClass({0, &Procedure, ProcessInstance(), "TestClass"}));
    headless::FailRegisterClass(false);
    headless::FailCreateWindow(true);
    // The registration inside MakeWindow has to succeed here, which also shows that the failed
    // attempt before it left no class behind.
    EXPECT_EQ(MakeWindow(), kNoWindow);
    headless::FailCreateWindow(false);
    EXPECT_EQ(CreateWindow({0, "NoSuchClass", "x", 0, 0, 0, 1, 1, kNoWindow, ProcessInstance()}), kNoWindow);
}

TEST_F(WindowLayerTest, QueuePeeksTakesTranslatesAndDispatches) {
    WindowId window = MakeWindow();
    WindowMessage message{};
    EXPECT_FALSE(PeekMessage(&message));
    // An empty queue is answered with -1 and does not block, so a test cannot hang here.
    EXPECT_EQ(GetMessage(&message), -1);

    headless::PostWindowMessage(window, wm::kPaint, 0, 0);
    headless::PostWindowMessage(window, wm::kKeyDown, 'A', 0);
    PostQuitMessage(0);
    ASSERT_TRUE(PeekMessage(&message));
    EXPECT_EQ(message.message, wm::kPaint);
    EXPECT_EQ(headless::QueuedMessageCount(), 3);  // peeking takes nothing
    ASSERT_EQ(GetMessage(&message), 1);
    EXPECT_EQ(DispatchMessage(message), 7);
    ASSERT_EQ(GetMessage(&message), 1);
    EXPECT_TRUE(TranslateMessage(message));  // queues the character behind the quit
    ASSERT_EQ(GetMessage(&message), 0);
    EXPECT_EQ(message.message, wm::kQuit);
    // The quit message does not close the queue: the character queued behind it can still be
    // taken.
    ASSERT_EQ(GetMessage(&message), 1);
    EXPECT_EQ(message.message, wm::kChar);
    EXPECT_EQ(message.wParam, static_cast<std::uintptr_t>('A'));
    EXPECT_FALSE(TranslateMessage({window, wm::kKeyDown, 0x10, 0}));  // shift: no character

    // A bounded run moves the scripted clock one step per peek at an empty queue.
    headless::SetPumpClockStep(1000);
    headless::SetClock(0);
    // This peek finds nothing and moves the clock from 0 to 1000. The next one finds the paint
    // message and leaves the clock alone.
    EXPECT_FALSE(PeekMessage(&message));
    headless::PostWindowMessage(window, wm::kPaint, 0, 0);
    EXPECT_TRUE(PeekMessage(&message));
    EXPECT_EQ(PerformanceCounter(), 1000);
    // Empties the queue, so the peek below would move the clock if the step were not 0.
    GetMessage(&message);
    headless::SetPumpClockStep(0);
    EXPECT_FALSE(PeekMessage(&message));
    EXPECT_EQ(PerformanceCounter(), 1000);
    headless::SetClock(0);

    // The queue is empty at this point and holds 256 messages, so the 257th is refused.
    for (int i = 0; i < 256; ++i) EXPECT_TRUE(headless::PostWindowMessage(window, wm::kTimer, 0, 0));
    EXPECT_FALSE(headless::PostWindowMessage(window, wm::kTimer, 0, 0));
}

TEST_F(WindowLayerTest, QuitSignalsBecomeOneQuitMessage) {
    WindowMessage message{};
    for (int signal : {SIGTERM, SIGINT}) {
        // Started ignoring it (a background job of a script): the signal stays ignored.
        struct sigaction current {};
        sigaction(signal, nullptr, &current);
        if (current.sa_handler == SIG_IGN) continue;
        CatchQuitSignals(true);
        // raise() returns only after the handler has run, so the quit is already there for the
        // peek below.
        ASSERT_EQ(std::raise(signal), 0);
        ASSERT_TRUE(PeekMessage(&message)) << signal;
        EXPECT_EQ(message.message, wm::kQuit);
        EXPECT_EQ(GetMessage(&message), 0);
        EXPECT_FALSE(PeekMessage(&message));
    }
    // A full queue takes the quit behind what it holds once there is room: it is never lost.
    CatchQuitSignals(true);
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(headless::PostWindowMessage(kNoWindow, wm::kTimer, 0, 0));
    std::raise(SIGTERM);
    // Counts what comes before the quit. The loop ends when GetMessage answers 0, and by then all
    // 256 timers must have been taken.
    int timers = 0;
    while (PeekMessage(&message) && GetMessage(&message) != 0) ++timers;
    EXPECT_EQ(timers, 256);
    EXPECT_EQ(message.message, wm::kQuit);
    CatchQuitSignals(false);
}

TEST(QuitSignalDeathTest, ASecondSignalWhileQuittingEndsTheProcess) {
    // In this style gtest runs the test binary again for the child, so the signals are raised in a
    // fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CatchQuitSignals(true);
            std::raise(SIGTERM);
            std::raise(SIGTERM);
        },
        testing::KilledBySignal(SIGTERM), "");
}

TEST(RunSettingsTest, FrameLimitIsAWholePositiveNumberOrRefused) {
    struct Case {
        const char* text;
        int frames;  // 0: refused
    };
    // The largest accepted value is 100000000, and one more is refused. The row of nines does not
    // fit an int and must be refused instead of wrapping to some other number. Signs, spaces,
    // fractions and exponents are refused too, while leading zeros are allowed before a positive
    // number.
    const Case cases[] = {{"600", 600}, {"1", 1}, {"007", 7}, {"100000000", kMaxRunFrames},
                          {"abc", 0}, {"", 0}, {"0", 0}, {"000", 0}, {"-5", 0}, {"+5", 0}, {"12abc", 0},
                          {" 12", 0}, {"12 ", 0}, {"1.5", 0}, {"1e3", 0}, {"100000001", 0},
                          {"99999999999999999999999", 0}};
    for (const Case& c : cases) {
        // Refused text must leave the result untouched, so the -1 has to survive the call.
        int frames = -1;
        EXPECT_EQ(ParseRunFrameLimit(c.text, &frames), c.frames > 0) << '"' << c.text << '"';
        EXPECT_EQ(frames, c.frames > 0 ? c.frames : -1) << '"' << c.text << '"';
    }
    EXPECT_FALSE(ParseRunFrameLimit(nullptr, nullptr));
}

TEST_F(WindowLayerTest, ForegroundParentsStylesAndClientCoordinates) {
    WindowId window = MakeWindow();
    WindowId child = headless::AddForeignWindow(window, kStyleChild);
    WindowId other = headless::AddForeignWindow(kNoWindow, kStylePopup);
    headless::SetForegroundWindow(child);
    EXPECT_EQ(GetForegroundWindow(), child);
    EXPECT_EQ(GetParentWindow(child), window);
    EXPECT_EQ(GetParentWindow(other), kNoWindow);
    EXPECT_EQ(GetWindowStyle(child), kStyleChild);

    WindowId placed = CreateWindow({0, "TestClass", "Placed", kStylePopup, 100, 50, 10, 10, kNoWindow, ProcessInstance()});
    // The window stands at 100, 50, so the screen point 130, 70 becomes 30, 20 inside it.
    std::int32_t x = 130, y = 70;
    EXPECT_TRUE(ScreenToClient(placed, &x, &y));
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 20);
    // Answers the cursor that was set before, which is the arrow after a reset.
    EXPECT_EQ(SetCursor(kNoCursor), kArrowCursor);
    EXPECT_EQ(headless::CurrentCursor(), kNoCursor);
}

TEST_F(WindowLayerTest, CommandLineArrivesAsUtf16Arguments) {
    char program[] = "/games/velkor";
    // UTF-8 spends two bytes on the first special character and three on the second; each has to
    // arrive as one UTF-16 unit.
    char name[] = "Jos\xc3\xa9 \xe2\x82\xac";  // "José €"
    char* argv[] = {program, name};
    SetCommandLine(2, argv);
    int count = 0;
    char16_t** arguments = CommandLineArguments(&count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(std::u16string(arguments[0]), u"/games/velkor");
    EXPECT_EQ(std::u16string(arguments[1]), u"Jos\u00e9 \u20ac");
    EXPECT_EQ(headless::CommandLineArraysInUse(), 1);
    // The caller owns the array, and the backend counts it as in use until it is freed here.
    FreeCommandLineArguments(arguments);
    EXPECT_EQ(headless::CommandLineArraysInUse(), 0);
}

}  // namespace
