#include <gtest/gtest.h>

#include "app/Application.h"
#include "core/CommandTable.h"
#include "core/DocumentPath.h"
#include "core/Factory.h"
#include "core/FileSystem.h"
#include "core/ForwardingProxy.h"
#include "core/FrameScheduler.h"
#include "app/GameBootstrap.h"
#include "core/MemoryPools.h"
#include "core/MessageBus.h"
#include "core/MouseState.h"
#include "core/PlatformInfo.h"
#include "app/ProcessEntry.h"
#include "core/TaskList.h"
#include "core/WindowHandle.h"
#include "core/kit/BorrowedServices.h"
#include "frontend/LoadingState.h"
#include "input/PointerDispatcher.h"
#include "frontend/kit/FrontEndKit.h"
#include "kit/TempFolder.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/Display.h"
#include "platform/File.h"
#include "platform/MessageBox.h"
#include "platform/Window.h"
#include "render/DisplayDevice.h"
#include "render/DisplayManager.h"

#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace {

namespace wm = platform::window_message;
using platform::WindowId;

std::vector<std::string> g_trace;

void TraceLine(const char* line) { g_trace.push_back(line); }

const char* ServiceName(ServiceId id) {
    for (const RegistrationRow& row : kRegistrationTable)
        if (row.registry == Registry::Service && row.id == static_cast<int>(id)) return row.typeName;
    return "?";
}

// A service whose creation and destruction go into the trace.
template <class T, ServiceId Id>
class Traced : public T {
public:
    ~Traced() override {
        std::string line = std::string("destroy ") + ServiceName(Id);
        if constexpr (std::is_same_v<T, DisplayDevice>) {
            if (this->GetWindow() == platform::kNoWindow) line += " (window detached)";
        }
        g_trace.push_back(line);
    }
};

template <class T, ServiceId Id>
RootObject* CreateTraced() {
    g_trace.push_back(std::string("create ") + ServiceName(Id));
    return new Traced<T, Id>();
}

// Every tick and every message of a frame-loop run.
struct LoopRecord {
    int ticks = 0;
    int passes = 0;
    std::vector<int> ticksPerPass;
    std::vector<std::string> posts;
    std::function<void(int tick)> onTick;
    std::function<void(int pass)> onPass;
};
LoopRecord g_loop;

// Stands in for the game-flow child of the root state: counts ticks and hears the bus.
class AppProbeState : public GameState, public MessageListener {
public:
    void OnEnter() override { ServiceTable::Get<MessageBus>(ServiceId::MessageBus)->Subscribe(this); }
    void OnLeave() override { ServiceTable::Get<MessageBus>(ServiceId::MessageBus)->Unsubscribe(this); }
    void Update() override {
        ++g_loop.ticks;
        if (g_loop.onTick) g_loop.onTick(g_loop.ticks);
    }
    void OnMessage(const char* command, const char* argument) override {
        g_loop.posts.push_back(std::string(command) + (*argument ? " " : "") + argument);
    }
};

// A window of the test's own, whose messages run a script when the game dispatches them.
std::function<void()> g_onProbeMessage;
std::intptr_t ProbeWindowProc(WindowId, std::uint32_t, std::uintptr_t, std::intptr_t) {
    if (g_onProbeMessage) g_onProbeMessage();
    return 0;
}

void Post(const char* text) { ServiceTable::Get<MessageBus>(ServiceId::MessageBus)->Post(text); }

Application* App() { return ServiceTable::Get<Application>(ServiceId::Application); }

class ProcessTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.Path().empty());
        platform::headless::ResetWindowLayer();
        platform::headless::ResetWindows();
        platform::headless::ResetDisplay(platform::headless::StandardDisplayScript());
        platform::headless::ClearMessageBoxes();
        platform::headless::ResetFileFaults();
        platform::headless::SetClock(0);
        platform::headless::ClearDebugLog();
        platform::headless::SetProgramPath((folder.GamePath() + "velkor").c_str());
        platform::headless::SetWideCommandLine({u"velkor"});
        // The loop runs only with game data: the font bank at least.
        testkit::WriteKitFontBank(folder);
        g_trace.clear();
        g_loop = LoopRecord();
        g_onProbeMessage = nullptr;
    }
    void TearDown() override {
        services.Restore();
        platform::headless::ResetWindowLayer();
        platform::headless::ResetWindows();
        platform::headless::ResetDisplay(platform::headless::StandardDisplayScript());
        platform::headless::SetProgramPath(nullptr);
        platform::headless::SetClock(0);
        g_loop = LoopRecord();
        g_onProbeMessage = nullptr;
        EXPECT_EQ(platform::headless::OpenFileCount(), 0);
        EXPECT_EQ(platform::headless::CommandLineArraysInUse(), 0);
    }
    template <class T, ServiceId Id>
    void Trace() {
        services.Borrow(Id, &CreateTraced<T, Id>);
    }
    void TraceEveryService() {
        Trace<PlatformInfo, ServiceId::PlatformInfo>();
        Trace<WindowHandle, ServiceId::WindowHandle>();
        Trace<Application, ServiceId::Application>();
        Trace<DocumentPath, ServiceId::DocumentPath>();
        Trace<MessageBus, ServiceId::MessageBus>();
        Trace<FileSystem, ServiceId::FileSystem>();
        Trace<TaskList, ServiceId::TaskList>();
        Trace<DisplayManager, ServiceId::DisplayManager>();
        Trace<DisplayDevice, ServiceId::DisplayDevice>();
        Trace<PointerDispatcher, ServiceId::PointerDispatcher>();
        Trace<CommandTable, ServiceId::CommandTable>();
        Trace<ForwardingProxy, ServiceId::ForwardingProxy>();
        Trace<MouseState, ServiceId::MouseState>();
        Trace<FrameScheduler, ServiceId::FrameScheduler>();
        Trace<GameBootstrap, ServiceId::GameBootstrap>();
        Trace<LoadingState, ServiceId::LoadingState>();
        platform::headless::SetWindowTrace(&TraceLine);
    }
    // The root state's game-flow child becomes the probe; every pass of the message pump runs
    // onPass; the run is on scripted time, one 60 Hz frame per pass.
    void UseProbe() {
        services.Borrow(ServiceId::GameFlowProxyState, &CreateOnHeap<AppProbeState>);
        platform::headless::SetPumpClockStep(platform::PerformanceFrequency() / 60);
        platform::headless::SetPumpIdleHook([] {
            int pass = ++g_loop.passes;
            int before = 0;
            for (int n : g_loop.ticksPerPass) before += n;
            g_loop.ticksPerPass.push_back(g_loop.ticks - before);
            if (g_loop.onPass) g_loop.onPass(pass);
        });
    }
    WindowId MainWindow() const { return platform::MainWindow(); }
    WindowId ProbeWindow() {
        platform::RegisterWindowClass({0, &ProbeWindowProc, platform::ProcessInstance(), "Probe"});
        return platform::CreateWindow({0, "Probe", "probe", platform::kStylePopup, 0, 0, 1, 1, platform::kNoWindow,
                                       platform::ProcessInstance()});
    }
    int Count(const std::string& post) const {
        int n = 0;
        for (const std::string& p : g_loop.posts) n += p == post;
        return n;
    }

    TempFolder folder;
    BorrowedServices services;
};

TEST_F(ProcessTest, LifecycleCreatesAndDestroysInOrder) {
    TraceEveryService();
    platform::SetRunFrameLimit(3);
    platform::headless::SetPumpClockStep(platform::PerformanceFrequency() / 60);
    EXPECT_EQ(GameMain(0, nullptr), 0);
    const std::vector<std::string> expected = {
        "RegisterClass MorwickMainWnd",
        "CreateWindow Velkor",
        "create PlatformInfo",
        "create WindowHandle",
        "create Application",
        "create DocumentPath",
        "create MessageBus",
        "create FileSystem",
        "create TaskList",
        "create DisplayManager",
        "create DisplayDevice",
        "create PointerDispatcher",
        "create CommandTable",
        "create ForwardingProxy",
        "create MouseState",
        "ShowWindow",
        "UpdateWindow",
        "create FrameScheduler",
        "create GameBootstrap",
        "create LoadingState",
        "destroy LoadingState",
        "destroy GameBootstrap",
        "destroy FrameScheduler",
        "DestroyWindow",
        "destroy WindowHandle",
        "destroy Application",
        "destroy MouseState",
        "destroy ForwardingProxy",
        "destroy CommandTable",
        "destroy PointerDispatcher",
        "destroy DocumentPath",
        "destroy DisplayDevice (window detached)",
        "destroy MessageBus",
        "destroy DisplayManager",
        "destroy TaskList",
        "destroy FileSystem",
        "destroy PlatformInfo",
        "FreeCommandLine",
        "UnregisterClass MorwickMainWnd",
    };
    EXPECT_EQ(g_trace, expected);
    // The bounded run quit by itself and said what it did.
    // First advance: three ticks, no present yet; then two ticks and one present per pass.
    const std::string out = platform::headless::StdoutLog();
    const std::string last = "velkor: 3 frames presented, 9 ticks run\n";
    EXPECT_TRUE(out.size() >= last.size() && out.compare(out.size() - last.size(), last.size(), last) == 0) << out;
    // Every present draws a frame on the display device.
    EXPECT_EQ(platform::headless::CountDisplayCalls(platform::headless::DisplayCall::BeginScene), 3);
    EXPECT_EQ(platform::headless::LiveDisplayObjects(), 0);
    EXPECT_FALSE(platform::headless::IsClassRegistered(kMainWindowClass));
    EXPECT_FALSE(IsInMainLoop());
    for (ServiceId id : {ServiceId::Application, ServiceId::MessageBus, ServiceId::FrameScheduler, ServiceId::MouseState})
        EXPECT_EQ(ServiceTable::Get(id), nullptr) << ServiceName(id);
}

TEST_F(ProcessTest, MainWindowAndServicesAsTheGameSeesThem) {
    UseProbe();
    WindowId seen = platform::kNoWindow;
    bool inLoop = false;
    g_loop.onPass = [&](int pass) {
        if (pass != 1) return;
        seen = ServiceTable::Get<WindowHandle>(ServiceId::WindowHandle)->GetWindow();
        inLoop = IsInMainLoop();
        platform::headless::WindowRecord main = platform::headless::GetWindowRecord(MainWindow());
        EXPECT_TRUE(main.shown);
        EXPECT_EQ(main.className, "MorwickMainWnd");
        EXPECT_EQ(main.title, "Velkor");
        EXPECT_EQ(main.style, platform::kStylePopup);
        EXPECT_EQ(main.extendedStyle, 0u);
        EXPECT_EQ(main.x, 0);
        EXPECT_EQ(main.y, 0);
        EXPECT_EQ(main.width, 640);
        EXPECT_EQ(main.height, 480);
        EXPECT_EQ(main.showCommand, platform::kShowNormal);
        EXPECT_EQ(ServiceTable::Get<WindowHandle>(ServiceId::WindowHandle)->GetInstance(), platform::ProcessInstance());
        EXPECT_TRUE(App()->IsFocusPauseEnabled());
        EXPECT_NE(App()->Device(), nullptr);
        // The mouse state is the pointer dispatcher's target.
        EXPECT_EQ(ServiceTable::Get<PointerDispatcher>(ServiceId::PointerDispatcher)->Target(),
                  static_cast<PointerTarget*>(ServiceTable::Get<MouseState>(ServiceId::MouseState)));
        Post("quit");
    };
    GameMain(0, nullptr);
    EXPECT_NE(seen, platform::kNoWindow);
    EXPECT_TRUE(inLoop);
    // The size message that showing the window sent came before the main loop: not posted.
    for (const std::string& post : g_loop.posts) EXPECT_EQ(post.rfind("window_size", 0), std::string::npos);
}

TEST_F(ProcessTest, QuitSignalEndsAnUnboundedRunAndShutsDownInOrder) {
    UseProbe();
    platform::CatchQuitSignals(true);
    int ticksAtSignal = 0;
    g_loop.onPass = [&](int pass) {
        if (pass != 5) return;
        ticksAtSignal = g_loop.ticks;
        std::raise(SIGTERM);
    };
    EXPECT_EQ(GameMain(0, nullptr), 0);
    platform::CatchQuitSignals(false);
    // The game was running; the next pump took the quit, so no pass came after the signal's.
    EXPECT_GT(ticksAtSignal, 0);
    EXPECT_EQ(g_loop.passes, 5);
    EXPECT_FALSE(IsInMainLoop());
    EXPECT_FALSE(platform::headless::IsClassRegistered(kMainWindowClass));
    EXPECT_EQ(ServiceTable::Get(ServiceId::Application), nullptr);
}

TEST_F(ProcessTest, CursorRequestsThroughTheDispatcherReachTheSystemCursor) {
    UseProbe();
    int calls = 0;
    g_loop.onPass = [&](int pass) {
        if (pass != 1) return;
        // The application's own dispatcher and mouse state, as the game's screens reach them.
        PointerDispatcher* pointer = ServiceTable::Get<PointerDispatcher>(ServiceId::PointerDispatcher);
        const std::intptr_t overClient = platform::PackWords(platform::kHitClient, wm::kMouseMove);
        int caller = 0;
        pointer->ShowCursor(&caller, false);
        platform::headless::ClearDefaultProcedureMessages();
        calls = platform::headless::SetCursorCalls();
        EXPECT_EQ(platform::headless::SendWindowMessage(MainWindow(), wm::kSetCursor, MainWindow(), overClient), 1);
        EXPECT_EQ(platform::headless::SetCursorCalls(), calls + 1);
        EXPECT_EQ(platform::headless::CurrentCursor(), platform::kNoCursor);
        EXPECT_TRUE(platform::headless::DefaultProcedureMessages().empty());

        pointer->ShowCursor(&caller, true);
        platform::headless::SendWindowMessage(MainWindow(), wm::kSetCursor, MainWindow(), overClient);
        // Shown again: the system draws its own cursor.
        EXPECT_EQ(platform::headless::DefaultProcedureMessages(), (std::vector<std::uint32_t>{wm::kSetCursor}));
        EXPECT_EQ(platform::headless::SetCursorCalls(), calls + 1);
        Post("quit");
    };
    GameMain(0, nullptr);
    EXPECT_GT(g_loop.passes, 0);
}

TEST_F(ProcessTest, FailedDisplayCreationSkipsTheMainLoopAndShutsDownNormally) {
    TraceEveryService();
    platform::headless::FailDisplayCall(platform::headless::DisplayCall::CreateDisplaySystem, platform::kDisplayFail);
    EXPECT_EQ(GameMain(0, nullptr), 0);
    const std::vector<std::string> expected = {
        "RegisterClass MorwickMainWnd",
        "CreateWindow Velkor",
        "create PlatformInfo",
        "create WindowHandle",
        "create Application",
        "create DocumentPath",
        "create MessageBus",
        "create FileSystem",
        "create TaskList",
        "create DisplayManager",
        "create DisplayDevice",
        "destroy DisplayDevice",
        "create PointerDispatcher",
        "create CommandTable",
        "create ForwardingProxy",
        "create MouseState",
        "destroy WindowHandle",
        "destroy Application",
        "destroy MouseState",
        "destroy ForwardingProxy",
        "destroy CommandTable",
        "destroy PointerDispatcher",
        "destroy DocumentPath",
        "destroy MessageBus",
        "destroy DisplayManager",
        "destroy TaskList",
        "destroy FileSystem",
        "destroy PlatformInfo",
        "FreeCommandLine",
        "UnregisterClass MorwickMainWnd",
    };
    EXPECT_EQ(g_trace, expected);
    // The device creation told the player; the window was never shown.
    ASSERT_EQ(platform::headless::MessageBoxes().size(), 1u);
    EXPECT_EQ(platform::headless::MessageBoxes()[0].caption, "ERROR");
    EXPECT_FALSE(platform::headless::GetWindowRecord(platform::MainWindow()).shown);
}

TEST_F(ProcessTest, WindowFailuresEndTheProgramAtOnce) {
    TraceEveryService();
    platform::headless::FailRegisterClass(true);
    EXPECT_EQ(GameMain(0, nullptr), 0);
    EXPECT_TRUE(g_trace.empty());
    platform::headless::FailRegisterClass(false);
    platform::headless::FailCreateWindow(true);
    EXPECT_EQ(GameMain(0, nullptr), 0);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"RegisterClass MorwickMainWnd"}));
    EXPECT_EQ(ServiceTable::Get(ServiceId::PlatformInfo), nullptr);
}

TEST(ProcessEntry, ArgumentsAreNarrowedToTheirLowBytesInOneBlock) {
    std::u16string program = u"C:\\Games\\velkor.exe";
    std::u16string wide = u"\u0141\u00e9\u20ac!";  // low bytes 0x41, 0xe9, 0xac, '!'
    std::u16string empty = u"";
    char16_t* arguments[] = {program.data(), wide.data(), empty.data(), nullptr};
    char** narrow = NarrowArguments(3, arguments);
    EXPECT_STREQ(narrow[0], "C:\\Games\\velkor.exe");
    EXPECT_STREQ(narrow[1], "A\xe9\xac!");
    EXPECT_STREQ(narrow[2], "");
    // One block: each string follows the previous one's terminator.
    EXPECT_EQ(narrow[1], narrow[0] + program.size() + 1);
    EXPECT_EQ(narrow[2], narrow[1] + wide.size() + 1);
    FreeNarrowArguments(narrow);
    FreeNarrowArguments(NarrowArguments(0, arguments));
}

// Frame loop: 60 Hz passes on scripted time, the 120 Hz game tick, scripted window events.

TEST_F(ProcessTest, FocusLossPausesOnceAndTheResumeRunsNoCatchUp) {
    UseProbe();
    WindowId other = platform::headless::AddForeignWindow(platform::kNoWindow, platform::kStylePopup);
    g_loop.onPass = [&](int pass) {
        if (pass == 3) platform::headless::SetForegroundWindow(other);
        if (pass == 4) platform::headless::SetForegroundWindow(platform::headless::AddForeignWindow(other, platform::kStyleChild));
        if (pass == 6) {
            // A child of the main window keeps the game in the foreground.
            platform::headless::SetForegroundWindow(platform::headless::AddForeignWindow(MainWindow(), platform::kStyleChild));
        }
        if (pass == 8) Post("quit");
    };
    GameMain(0, nullptr);
    EXPECT_EQ(Count("framework_pause"), 1);
    EXPECT_EQ(Count("framework_unpause"), 1);
    // Three ticks on the first advance, two per 1/60 s pass; nothing while paused (passes 4 to
    // 6); the rebase on resuming leaves the paused time behind.
    EXPECT_EQ(g_loop.ticksPerPass, (std::vector<int>{3, 2, 2, 0, 0, 0, 0, 2}));
    EXPECT_EQ(g_loop.ticks, 11);
}

TEST_F(ProcessTest, WithFocusPauseDisabledNothingIsPosted) {
    UseProbe();
    WindowId other = platform::headless::AddForeignWindow(platform::kNoWindow, platform::kStylePopup);
    g_loop.onPass = [&](int pass) {
        if (pass == 2) App()->DisableFocusPause();
        if (pass == 3) platform::headless::SetForegroundWindow(other);
        if (pass == 6) platform::headless::SetForegroundWindow(MainWindow());
        if (pass == 7) platform::headless::SetForegroundWindow(other);
        if (pass == 8) Post("quit");
    };
    GameMain(0, nullptr);
    EXPECT_EQ(Count("framework_pause"), 0);
    EXPECT_EQ(Count("framework_unpause"), 0);
    EXPECT_EQ(g_loop.ticks, 3 + 2 * 8);
}

TEST_F(ProcessTest, NonInputMessagesRebaseTheSchedulerAndInputDoesNot) {
    UseProbe();
    g_loop.onPass = [&](int pass) {
        // Queued now, handled in the next pass's pump.
        if (pass == 3) platform::headless::PostWindowMessage(MainWindow(), wm::kPaint, 0, 0);
        if (pass == 5) {
            platform::headless::PostWindowMessage(MainWindow(), wm::kMouseMove, 0, platform::PackWords(5, 5));
            platform::headless::PostWindowMessage(MainWindow(), wm::kKeyDown, 'A', 0);
            platform::headless::PostWindowMessage(MainWindow(), wm::kNcHitTest, 0, 0);
        }
        if (pass == 7) Post("quit");
    };
    GameMain(0, nullptr);
    // Pass 4 handled the paint: its frame time is not caught up in pass 5. Pass 6 handled only
    // input and its frame runs as usual.
    EXPECT_EQ(g_loop.ticksPerPass, (std::vector<int>{3, 2, 2, 2, 0, 2, 2}));
    EXPECT_EQ(g_loop.ticks, 15);
}

TEST_F(ProcessTest, QuitDuringAnAdvanceEndsTheLoopInThatPass) {
    UseProbe();
    g_loop.onTick = [](int tick) {
        if (tick == 4) Post("QUIT now");  // the command word is lower-cased, the argument ignored
    };
    GameMain(0, nullptr);
    // Ticks 4 and 5 make the second advance; its pump dispatches nothing and the loop ends.
    EXPECT_EQ(g_loop.passes, 1);
    EXPECT_EQ(g_loop.ticks, 5);
}

TEST_F(ProcessTest, QuitWhileAMessageIsDispatchedEndsAfterOneMorePass) {
    UseProbe();
    WindowId probe = ProbeWindow();
    g_onProbeMessage = [] { Post("quit"); };
    g_loop.onPass = [&](int pass) {
        if (pass == 2) platform::headless::PostWindowMessage(probe, wm::kKeyUp, 0, 0);
    };
    GameMain(0, nullptr);
    EXPECT_EQ(g_loop.passes, 3);
    EXPECT_EQ(g_loop.ticks, 3 + 2 * 3);
}

TEST_F(ProcessTest, QuitMessageInTheQueueEndsTheLoop) {
    UseProbe();
    g_loop.onPass = [](int pass) {
        if (pass == 2) platform::PostQuitMessage(0);
    };
    GameMain(0, nullptr);
    EXPECT_EQ(g_loop.passes, 2);
    EXPECT_EQ(g_loop.ticks, 3 + 2 * 2);
    EXPECT_EQ(platform::headless::QueuedMessageCount(), 0);
}

TEST_F(ProcessTest, FrontEndQuitCommandEndsTheLoop) {
    UseProbe();
    g_loop.onTick = [](int tick) {
        if (tick == 6) App()->RequestQuit();
    };
    GameMain(0, nullptr);
    EXPECT_EQ(g_loop.passes, 2);
    EXPECT_EQ(g_loop.ticks, 7);
}

// Window procedure on its own: a bus, the pointer dispatcher and the mouse state in their slots.

class RecordingDispatcher : public PointerDispatcher {
public:
    void LeftDown(bool c, bool s, float x, float y) override { Record("left down", c, s, x, y); }
    void LeftUp(bool c, bool s, float x, float y) override { Record("left up", c, s, x, y); }
    void LeftDoubleClick(bool c, bool s, float x, float y) override { Record("left double", c, s, x, y); }
    void MiddleDown(bool c, bool s, float x, float y) override { Record("middle down", c, s, x, y); }
    void MiddleUp(bool c, bool s, float x, float y) override { Record("middle up", c, s, x, y); }
    void MiddleDoubleClick(bool c, bool s, float x, float y) override { Record("middle double", c, s, x, y); }
    void RightDown(bool c, bool s, float x, float y) override { Record("right down", c, s, x, y); }
    void RightUp(bool c, bool s, float x, float y) override { Record("right up", c, s, x, y); }
    void RightDoubleClick(bool c, bool s, float x, float y) override { Record("right double", c, s, x, y); }
    void Move(bool c, bool s, float x, float y) override { Record("move", c, s, x, y); }
    void Wheel(bool c, bool s, float x, float y) override { Record("wheel", c, s, x, y); }

    struct Event {
        std::string name;
        bool control, shift;
        float x, y;
    };
    std::vector<Event> events;

private:
    void Record(const char* name, bool c, bool s, float x, float y) { events.push_back({name, c, s, x, y}); }
};

class Posts : public MessageListener {
public:
    void OnMessage(const char* command, const char* argument) override {
        texts.push_back(std::string(command) + " " + argument);
    }
    std::vector<std::string> texts;
};

class WindowProcTest : public testing::Test {
protected:
    void SetUp() override {
        platform::headless::ResetWindowLayer();
        platform::RegisterWindowClass({0, &WindowProc, platform::ProcessInstance(), "MorwickMainWnd"});
        window = platform::CreateWindow({0, "MorwickMainWnd", "Velkor", platform::kStylePopup, 10, 20, 640, 480,
                                         platform::kNoWindow, platform::ProcessInstance()});
        ServiceTable::Set(ServiceId::MessageBus, &bus);
        bus.Subscribe(&posts);
        ServiceTable::Set(ServiceId::PointerDispatcher, &pointer);
        pointer.Reset();
        mouse = CreateService<MouseState>(ServiceId::MouseState);
        mouse->AttachTo(&pointer);
        SetInMainLoop(true);
    }
    void TearDown() override {
        SetInMainLoop(false);
        ServiceTable::Destroy(ServiceId::MouseState);
        ServiceTable::Clear(ServiceId::PointerDispatcher);
        ServiceTable::Clear(ServiceId::MessageBus);
        platform::headless::ResetWindowLayer();
    }
    std::intptr_t Send(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
        return WindowProc(window, message, wParam, lParam);
    }

    WindowId window = platform::kNoWindow;
    MessageBus bus;
    Posts posts;
    RecordingDispatcher pointer;
    MouseState* mouse = nullptr;
};

TEST_F(WindowProcTest, SizeCountsOnlyInTheMainLoopAndNeverAsZero) {
    SetInMainLoop(false);
    EXPECT_EQ(Send(wm::kSize, 0, platform::PackWords(800, 600)), 0);
    EXPECT_EQ(mouse->Width(), 640.0f);
    EXPECT_EQ(mouse->Height(), 480.0f);
    EXPECT_TRUE(posts.texts.empty());

    SetInMainLoop(true);
    EXPECT_EQ(Send(wm::kSize, 0, platform::PackWords(800, 600)), 0);
    EXPECT_EQ(mouse->Width(), 800.0f);
    EXPECT_EQ(mouse->Height(), 600.0f);
    EXPECT_EQ(posts.texts, (std::vector<std::string>{"window_size 800 600"}));

    // Minimised: ignored, so the pointer fractions keep a size to divide by.
    Send(wm::kSize, 0, platform::PackWords(0, 0));
    Send(wm::kSize, 0, platform::PackWords(1024, 0));
    EXPECT_EQ(mouse->Width(), 800.0f);
    EXPECT_EQ(posts.texts.size(), 1u);
    Send(wm::kLeftButtonDown, 0, platform::PackWords(400, 300));
    EXPECT_EQ(pointer.events.back().x, 0.5f);
}

TEST_F(WindowProcTest, CloseIsSwallowed) {
    platform::headless::ClearDefaultProcedureMessages();
    EXPECT_EQ(Send(wm::kClose, 0, 0), 0);
    EXPECT_TRUE(platform::headless::DefaultProcedureMessages().empty());
    EXPECT_TRUE(platform::headless::GetWindowRecord(window).exists);
}

TEST_F(WindowProcTest, ButtonsBecomePointerEventsInClientFractions) {
    struct Case {
        std::uint32_t message;
        const char* event;
    };
    const Case cases[] = {
        {wm::kLeftButtonDown, "left down"},       {wm::kLeftButtonUp, "left up"},
        {wm::kLeftButtonDoubleClick, "left double"}, {wm::kMiddleButtonDown, "middle down"},
        {wm::kMiddleButtonUp, "middle up"},       {wm::kMiddleButtonDoubleClick, "middle double"},
        {wm::kRightButtonDown, "right down"},     {wm::kRightButtonUp, "right up"},
        {wm::kRightButtonDoubleClick, "right double"},
    };
    for (const Case& c : cases) {
        pointer.events.clear();
        EXPECT_EQ(Send(c.message, platform::kMouseControl, platform::PackWords(160, 360)), 0);
        ASSERT_EQ(pointer.events.size(), 1u) << c.event;
        EXPECT_EQ(pointer.events[0].name, c.event);
        EXPECT_TRUE(pointer.events[0].control);
        EXPECT_FALSE(pointer.events[0].shift);
        EXPECT_EQ(pointer.events[0].x, 0.25f);
        EXPECT_EQ(pointer.events[0].y, 0.75f);
    }
    Send(wm::kRightButtonUp, platform::kMouseShift, platform::PackWords(0, 0));
    EXPECT_FALSE(pointer.events.back().control);
    EXPECT_TRUE(pointer.events.back().shift);
}

TEST_F(WindowProcTest, MoveToTheStoredPositionProducesNoEvent) {
    platform::headless::ClearDefaultProcedureMessages();
    Send(wm::kMouseMove, 0, platform::PackWords(0, 0));  // the initial position
    EXPECT_TRUE(pointer.events.empty());
    EXPECT_EQ(platform::headless::DefaultProcedureMessages(), (std::vector<std::uint32_t>{wm::kMouseMove}));

    EXPECT_EQ(Send(wm::kMouseMove, 0, platform::PackWords(64, 48)), 0);
    ASSERT_EQ(pointer.events.size(), 1u);
    EXPECT_EQ(pointer.events[0].name, "move");
    EXPECT_EQ(pointer.events[0].x, 0.1f);
    EXPECT_EQ(mouse->LastX(), 64);
    EXPECT_EQ(mouse->LastY(), 48);
    Send(wm::kMouseMove, 0, platform::PackWords(64, 48));
    EXPECT_EQ(pointer.events.size(), 1u);
}

TEST_F(WindowProcTest, WheelTakesTheScreenPositionIntoTheClientArea) {
    // The window sits at (10, 20) on the screen; the wheel carries no distance.
    EXPECT_EQ(Send(wm::kMouseWheel, (120u << 16) | platform::kMouseShift, platform::PackWords(330, 260)), 0);
    ASSERT_EQ(pointer.events.size(), 1u);
    EXPECT_EQ(pointer.events[0].name, "wheel");
    EXPECT_TRUE(pointer.events[0].shift);
    EXPECT_EQ(pointer.events[0].x, 0.5f);
    EXPECT_EQ(pointer.events[0].y, 0.5f);
}

TEST_F(WindowProcTest, CursorHidesAfterMoreHidesThanShows) {
    const std::intptr_t overClient = platform::PackWords(platform::kHitClient, wm::kMouseMove);
    platform::headless::ClearDefaultProcedureMessages();
    // Visible: the system draws its cursor.
    Send(wm::kSetCursor, window, overClient);
    EXPECT_EQ(platform::headless::DefaultProcedureMessages().size(), 1u);

    int caller = 0;
    pointer.ShowCursor(&caller, false);
    pointer.ShowCursor(&caller, false);
    pointer.ShowCursor(&caller, true);
    EXPECT_FALSE(mouse->IsCursorVisible());
    EXPECT_EQ(Send(wm::kSetCursor, window, overClient), 1);
    EXPECT_EQ(platform::headless::CurrentCursor(), platform::kNoCursor);
    // Outside the client area, or for another window, the system decides.
    platform::headless::ClearDefaultProcedureMessages();
    Send(wm::kSetCursor, window, platform::PackWords(2, wm::kMouseMove));
    Send(wm::kSetCursor, window + 1, overClient);
    EXPECT_EQ(platform::headless::DefaultProcedureMessages().size(), 2u);

    pointer.ShowCursor(&caller, true);
    EXPECT_TRUE(mouse->IsCursorVisible());
    platform::headless::ClearDefaultProcedureMessages();
    Send(wm::kSetCursor, window, overClient);
    EXPECT_EQ(platform::headless::DefaultProcedureMessages().size(), 1u);
}

TEST_F(WindowProcTest, OtherMessagesGoToTheSystem) {
    platform::headless::ClearDefaultProcedureMessages();
    Send(wm::kPaint, 0, 0);
    Send(wm::kKeyDown, 'A', 0);
    EXPECT_EQ(platform::headless::DefaultProcedureMessages(), (std::vector<std::uint32_t>{wm::kPaint, wm::kKeyDown}));
}

TEST_F(WindowProcTest, MouseStateFollowsTheDispatcher) {
    EXPECT_EQ(pointer.Target(), static_cast<PointerTarget*>(mouse));
    ServiceTable::Destroy(ServiceId::MouseState);
    EXPECT_EQ(pointer.Target(), nullptr);
    mouse = CreateService<MouseState>(ServiceId::MouseState);
    EXPECT_EQ(pointer.Target(), nullptr);  // attaching is the application's wiring
    mouse->AttachTo(&pointer);
}

}  // namespace
