// The desktop backend on a display (CI: Xvfb with Mesa's software OpenGL). They switch full
// screen and Caps Lock, so they run only when VELKOR_DESKTOP_TESTS=1 asks for them (and then
// fail without a display); otherwise every test is skipped.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "core/Factory.h"
#include "core/MessageBus.h"
#include "core/MouseState.h"
#include "core/WindowHandle.h"
#include "input/InputManager.h"
#include "input/PointerDispatcher.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/Display.h"
#include "platform/File.h"
#include "platform/Input.h"
#include "platform/MessageBox.h"
#include "platform/Window.h"
#include "platform/desktop/Desktop.h"
#include "platform/desktop/GlFunctions.h"
#include "render/DisplayDevice.h"
#include "DesktopFixture.h"
#include "frontend/kit/FrontEndKit.h"
#include "kit/TempFolder.h"
#include "X11Class.h"

// Declared at global scope because the game defines it there. Inside the unnamed namespace below,
// the same line would declare a different function that nothing defines.
int GameMain(int argc, char** argv);
// The game's own window procedure, for the tests that need its real handling of messages; tests
// that only draw use QuietProcedure instead.
std::intptr_t WindowProc(platform::WindowId window, std::uint32_t message, std::uintptr_t wParam,
                         std::intptr_t lParam);

namespace {

namespace hl = platform::headless;
namespace wm = platform::window_message;
using platform::WindowId;

// Holds the channels as 0 to 255 without alpha, so two pixels compare equal whatever their alpha
// is.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Rgb. A failed comparison then prints "(51, 102, 153)" instead of raw bytes.
void PrintTo(const Rgb& c, std::ostream* out) { *out << "(" << c.r << ", " << c.g << ", " << c.b << ")"; }

// Adds the clean-up and the window and event helpers to the base fixture. Tests push SDL events
// and let a message pump, either the game's or PumpMessages, carry them to the window procedure.
class DesktopTest : public DesktopFixture {
protected:
    // GoogleTest calls this even when SetUp skipped or failed, so it must work without a started
    // backend. The idle hooks capture locals of the test body by reference, and those are gone by
    // now; a hook left set would reach them from the next test.
    void TearDown() override {
        platform::desktop::Stop();
        hl::SetPumpIdleHook(nullptr);
        hl::SetProgramPath(nullptr);
    }

    // The game's loop runs only with game data: a program folder holding the kit's font bank.
    void UseKitGameFolder() {
        hl::SetProgramPath((gameFolder.GamePath() + "velkor").c_str());
        testkit::WriteKitFontBank(gameFolder);
    }

    // A member rather than a local of UseKitGameFolder, so the folder object lasts through the
    // whole game run and TearDown.
    TempFolder gameFolder;

    // A shown popup window of the given procedure.
    static WindowId OpenWindow(platform::WindowProcedure procedure, int width = 640, int height = 480) {
        // The procedure belongs to the class and not to the window, so the class is registered on
        // each call with the caller's procedure. The class name is fixed, and each test opens at
        // most one window this way, after SetUp has reset the window layer.
        platform::RegisterWindowClass({0, procedure, platform::ProcessInstance(), "DesktopTestWnd"});
        WindowId window = platform::CreateWindow({0, "DesktopTestWnd", "desktop test", platform::kStylePopup, 0, 0,
                                                  width, height, platform::kNoWindow, platform::ProcessInstance()});
        platform::ShowWindow(window, platform::kShowNormal);
        return window;
    }
    // SDL_PushEvent returns 1 when the event is queued, 0 when a filter drops it and a negative
    // value on error, so a dropped event fails too. SDL copies the event, so the parameter may end
    // with the call. The ASSERT leaves this helper only, not the calling test.
    static void Push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }
    static void PushWindowEvent(WindowId window, SDL_WindowEventID id) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        // SDL events name their window by SDL's numeric id, so the platform window is first mapped
        // to its SDL window. That mapping needs a window that still exists.
        event.window.windowID = SDL_GetWindowID(platform::desktop::SdlWindowOf(window));
        event.window.event = static_cast<Uint8>(id);
        Push(event);
    }
    // One pass of a message pump: the window host turns SDL's events into messages.
    static void PumpMessages() {
        platform::WindowMessage message;
        // GetMessage is asked only after a peek has found something, so an empty queue ends the
        // pass instead of being waited on. A result of zero or less also ends it, and whatever is
        // queued behind that message stays there.
        while (platform::PeekMessage(&message)) {
            if (platform::GetMessage(&message) <= 0) break;
            platform::TranslateMessage(message);
            platform::DispatchMessage(message);
        }
    }
};

// ---- the game on the desktop ----------------------------------------------------------------

struct RecordingListener : MessageListener {
    // The command is copied into a string, so the record does not depend on how long the sender's
    // pointer lives. The second argument is dropped.
    void OnMessage(const char* command, const char*) override { commands.push_back(command); }
    std::vector<std::string> commands;
};

// Runs the whole game for a fixed number of frames. The window is looked at from inside the run,
// and the counts come from the line the game prints about itself.
TEST_F(DesktopTest, GameRunsItsCheckedCreationAndTicksInItsWindow) {
    UseKitGameFolder();
    // The limit is what ends this run, since the test pushes no quit event. It is also the frame
    // count expected below.
    platform::SetRunFrameLimit(60);
    // Each pump moves the clock by a sixtieth of a second, so the number of ticks follows from the
    // number of pumps and not from the speed of the machine.
    hl::SetPumpClockStep(platform::PerformanceFrequency() / 60);
    std::string title, windowClass;
    Uint32 flags = 0;
    // The title, flags and class must be read while the game runs, because the window is gone once
    // GameMain returns. Idle passes before the window exists do nothing, and a filled title marks
    // the readings as taken, so they are made once.
    hl::SetPumpIdleHook([&] {
        SDL_Window* window = platform::desktop::SdlWindowOf(platform::MainWindow());
        if (!window || !title.empty()) return;
        title = SDL_GetWindowTitle(window);
        flags = SDL_GetWindowFlags(window);
        windowClass = X11ClassOf(window);
    });
    EXPECT_EQ(GameMain(0, nullptr), 0);
    // The message after << is evaluated only when the expectation fails, which is when the list
    // has an entry, so front() is not called on an empty list.
    EXPECT_TRUE(hl::MessageBoxes().empty()) << hl::MessageBoxes().front().text;
    EXPECT_EQ(title, "Velkor");
    EXPECT_TRUE(flags & SDL_WINDOW_BORDERLESS);
    // A window class name exists only under X11; with another video driver the check is left out.
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) {
        EXPECT_EQ(windowClass, "MorwickMainWnd");
    }
    long long frames = 0, ticks = 0;
    const char* line = std::strstr(hl::StdoutLog().c_str(), "velkor: ");
    ASSERT_NE(line, nullptr) << hl::StdoutLog();
    // The result is 2 as soon as both numbers are read: "velkor: 60 frames presented, 125 ticks
    // run" gives frames 60 and ticks 125. The words after the second number are not compared.
    ASSERT_EQ(std::sscanf(line, "velkor: %lld frames presented, %lld ticks run", &frames, &ticks), 2);
    EXPECT_EQ(frames, 60);
    // For 60 frames this asks for two ticks a frame on average. It is a lower bound, so extra
    // ticks do not fail the test.
    EXPECT_GE(ticks, 120);
    // Shut down in order: the window and every display object are gone.
    EXPECT_EQ(platform::desktop::SdlWindowOf(platform::MainWindow()), nullptr);
    // Counts display objects not yet released, so one missed Release anywhere in the game's
    // shutdown shows here.
    EXPECT_EQ(hl::LiveDisplayObjects(), 0);
}

// Drives one run of the game through a small state machine in the idle hook: focus gained, focus
// lost, gained again, close, quit. The listener's record tells the hook when the game has acted on
// a focus change.
TEST_F(DesktopTest, FocusPausesCloseIsIgnoredAndQuitEndsTheRun) {
    UseKitGameFolder();
    hl::SetPumpClockStep(platform::PerformanceFrequency() / 60);
    // Static because it is subscribed to the game's message bus and is not unsubscribed here, so
    // it has to outlive the bus. It also keeps its contents when the test is repeated in one
    // process, hence the clear.
    static RecordingListener listener;
    listener.commands.clear();
    // Tells whether the command came at any time since the clear, not in which order; the order is
    // checked on the whole list after the run.
    auto seen = [](const char* command) {
        return std::find(listener.commands.begin(), listener.commands.end(), command) != listener.commands.end();
    };
    // Each step waits for the loop to have acted on the last one, so a slow machine (where one
    // pump may take several idle passes) sees the same run.
    int pass = 0, stage = 0, since = 0;
    // Here pass counts the idle passes and since holds the pass of the last push, so pass - since
    // is the time waited. Each stage pushes at most one event in a pass and then returns to the
    // loop, which needs the control back to handle it.
    hl::SetPumpIdleHook([&] {
        WindowId main = platform::MainWindow();
        ++pass;
        switch (stage) {
            case 0:
                // The game creates its message bus inside GameMain, so the first idle pass is the
                // earliest point where the test can subscribe.
                ServiceTable::Get<MessageBus>(ServiceId::MessageBus)->Subscribe(&listener);
                PushWindowEvent(main, SDL_WINDOWEVENT_FOCUS_GAINED);
                stage = 1, since = pass;
                break;
            case 1:
                // The first focus gain has no command to wait for, so four passes are allowed for
                // it before the focus is taken away.
                if (pass - since >= 4) PushWindowEvent(main, SDL_WINDOWEVENT_FOCUS_LOST), stage = 2, since = pass;
                break;
            // The X server's own focus events for the new window can arrive late on a loaded
            // machine and undo a pushed one: push it again until the game has acted on it.
            case 2:
                // Moves on only once the pause command was heard. Otherwise the event is sent
                // again after 50 passes, and since restarts the wait: pushed at pass 5, it is
                // repeated at 55 and at 105.
                if (seen("framework_pause")) PushWindowEvent(main, SDL_WINDOWEVENT_FOCUS_GAINED), stage = 3, since = pass;
                else if (pass - since >= 50) PushWindowEvent(main, SDL_WINDOWEVENT_FOCUS_LOST), since = pass;
                break;
            case 3:
                // The close is sent once the game runs again after its pause, so it meets the game
                // in its normal state.
                if (seen("framework_unpause")) PushWindowEvent(main, SDL_WINDOWEVENT_CLOSE), stage = 4, since = pass;
                else if (pass - since >= 50) PushWindowEvent(main, SDL_WINDOWEVENT_FOCUS_GAINED), since = pass;
                break;
            case 4:
                // Ten passes must go by after the close before the quit is pushed. Had the close
                // ended the run, GameMain would have returned with stage still at 4, and the stage
                // check below would fail.
                if (pass - since >= 10) {
                    SDL_Event quit{};
                    quit.type = SDL_QUIT;
                    Push(quit);
                    stage = 5;
                }
                break;
            default: break;
        }
        // The way out of a stuck run, as this test sets no frame limit of its own. Comparing with
        // == posts the quit once, and the check that pass stayed below 2000 then reports the
        // failure.
        if (pass == 2000) platform::PostQuitMessage(1);  // a step never came
    });
    EXPECT_EQ(GameMain(0, nullptr), 0);
    // The bus carries other commands as well, so those starting with "framework_" are picked out.
    // With start position 0, rfind matches only at the front of the string.
    std::vector<std::string> focus;
    for (const std::string& command : listener.commands)
        if (command.rfind("framework_", 0) == 0) focus.push_back(command);
    // The whole list is compared, so the first focus gain must not announce an unpause, and a
    // focus event that was pushed twice must not announce its change twice.
    EXPECT_EQ(focus, (std::vector<std::string>{"framework_pause", "framework_unpause"})) << hl::DebugLog();
    EXPECT_EQ(stage, 5) << "the close did not end the run";
    EXPECT_LT(pass, 2000);
    EXPECT_EQ(platform::desktop::SdlWindowOf(platform::MainWindow()), nullptr);
    EXPECT_EQ(hl::LiveDisplayObjects(), 0);
}

// A 3.3 core context refused: ctest runs this one alone with MESA_GL_VERSION_OVERRIDE=2.1.
TEST_F(DesktopTest, DisplayWithoutOpenGl33ShowsTheErrorBox) {
    // Mesa reads the variable from the environment of the process, so it has to be set from
    // outside before the test starts.
    if (!std::getenv("MESA_GL_VERSION_OVERRIDE")) GTEST_SKIP() << "needs MESA_GL_VERSION_OVERRIDE=2.1";
    WindowId window = OpenWindow(&WindowProc);
    platform::SetMainWindow(window);
    // The service table keeps the device under its id; the test destroys it there and does not
    // delete the pointer.
    DisplayDevice* device = CreateService<DisplayDevice>(ServiceId::DisplayDevice);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->Create(), -1);
    ServiceTable::Destroy(ServiceId::DisplayDevice);
    // SetUp switched message boxes to recording only, so the box does not wait for a click. The
    // assertion also guards the index 0 that follows.
    ASSERT_EQ(hl::MessageBoxes().size(), 1u);
    const hl::MessageBoxRecord& box = hl::MessageBoxes()[0];
    EXPECT_EQ(box.caption, "ERROR");
    EXPECT_EQ(box.icon, platform::MessageBoxIcon::Error);
    EXPECT_EQ(box.owner, window);
    // The player sees the game's own text, which speaks of DirectX; the actual reason, the missing
    // OpenGL 3.3 core context, goes to the debug log checked next.
    EXPECT_EQ(box.text, "Failed to create DirectX.\n\nPlease ensure latest DirectX runtime is installed.");
    EXPECT_NE(hl::DebugLog().find("OpenGL 3.3 core"), std::string::npos) << hl::DebugLog();
}

// ---- display ----------------------------------------------------------------------------------

std::intptr_t QuietProcedure(WindowId, std::uint32_t, std::uintptr_t, std::intptr_t) { return 0; }

// A windowed X8R8G8B8 back buffer of that size in the window, presented at once.
platform::PresentParameters WindowedParameters(WindowId window, std::uint32_t width, std::uint32_t height) {
    // The braces zero every field not set below. The tests rely on that and later change single
    // fields, such as windowed or multisampleType, before a Reset.
    platform::PresentParameters parameters{};
    parameters.backBufferWidth = width;
    parameters.backBufferHeight = height;
    parameters.backBufferFormat = platform::display_format::kX8R8G8B8;
    parameters.windowed = 1;
    parameters.deviceWindow = window;
    // Present does not wait for the display's refresh, which keeps the repeated presents of these
    // tests quick.
    parameters.presentationInterval = platform::kPresentIntervalImmediate;
    return parameters;
}

// Takes one device through its life: windowed, full screen and back, multisampled, then with a
// gamma ramp. After most of these steps a cleared colour is read back from the window itself, so
// the whole way to the screen is tested and not just the return codes.
TEST_F(DesktopTest, ClearedFrameReadsBackFromTheWindowThroughTheRamp) {
    WindowId window = OpenWindow(&QuietProcedure, 96, 64);
    platform::DisplaySystem* system = platform::CreateDisplaySystem(32);
    ASSERT_NE(system, nullptr) << hl::DebugLog();
    ASSERT_GE(platform::GetAdapterCount(system), 1u);
    platform::PresentParameters parameters = WindowedParameters(window, 96, 64);
    platform::GpuDevice* device = nullptr;
    ASSERT_EQ(platform::CreateDevice(system, 0, platform::DeviceType::Hardware, window, 0, &parameters, &device),
              platform::kDisplayOk)
        << hl::DebugLog();
    // The test's own OpenGL entry points are loaded after CreateDevice, because the reads below
    // need a current context.
    platform::desktop::GlFunctions gl;
    ASSERT_TRUE(platform::desktop::LoadGlFunctions(&gl));
    // Clears to the colour, presents, and returns what the window holds at its centre. The colour
    // is packed as alpha, red, green, blue from the top byte down: 0xFF336699 should come back as
    // 0x33, 0x66, 0x99.
    auto presented = [&](std::uint32_t colour) {
        EXPECT_EQ(platform::Clear(device, 0, nullptr, platform::kClearTarget | platform::kClearDepth, colour, 1.0f, 0),
                  platform::kDisplayOk);
        EXPECT_EQ(platform::Present(device, nullptr, nullptr, platform::kNoWindow), platform::kDisplayOk);
        // Again: the window's buffers follow a change of its size (full screen) at the first swap.
        EXPECT_EQ(platform::Clear(device, 0, nullptr, platform::kClearTarget | platform::kClearDepth, colour, 1.0f, 0),
                  platform::kDisplayOk);
        EXPECT_EQ(platform::Present(device, nullptr, nullptr, platform::kNoWindow), platform::kDisplayOk);
        unsigned char pixel[4] = {};
        // Mesa's software rasteriser keeps the presented frame in the window's back buffer; the
        // middle of the client area lies in the picture however it is scaled.
        int width = 0, height = 0;
        // Asked on each call and in pixels, since the size changes with full screen and can differ
        // from the window size on scaled displays.
        SDL_GL_GetDrawableSize(platform::desktop::SdlWindowOf(window), &width, &height);
        // Framebuffer 0 is the window's own. Without this bind, the read would come from whichever
        // framebuffer the device left bound.
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        gl.ReadBuffer(GL_BACK);
        gl.ReadPixels(width / 2, height / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);

        return Rgb{pixel[0], pixel[1], pixel[2]};
    };
    EXPECT_EQ(presented(0xFF336699u), (Rgb{0x33, 0x66, 0x99}));
    EXPECT_EQ(platform::TestCooperativeLevel(device), platform::kDisplayOk);
    SDL_Window* sdl = platform::desktop::SdlWindowOf(window);
    int width = 0, height = 0;
    SDL_GetWindowSize(sdl, &width, &height);
    EXPECT_EQ(width, 96);
    EXPECT_EQ(height, 64);

    // A reset switches full screen on and off without a new context.
    void* context = SDL_GL_GetCurrentContext();
    // The same structure is passed again with one field changed, so the back buffer stays 96 x 64
    // while the window covers the display.
    parameters.windowed = 0;
    ASSERT_EQ(platform::Reset(device, &parameters), platform::kDisplayOk) << hl::DebugLog();
    // Tests a single bit, which SDL also sets for its borderless desktop full screen, so either
    // kind passes.
    EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN);
    EXPECT_EQ(presented(0xFF808080u), (Rgb{0x80, 0x80, 0x80}));
    parameters.windowed = 1;
    ASSERT_EQ(platform::Reset(device, &parameters), platform::kDisplayOk) << hl::DebugLog();
    EXPECT_FALSE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN);
    // An unchanged context pointer shows that both resets kept the OpenGL context, and with it the
    // functions loaded above.
    EXPECT_EQ(SDL_GL_GetCurrentContext(), context);

    // A surface still held makes the reset fail; released, the reset turns multisampling on.
    platform::GpuSurface* backBuffer = nullptr;
    // The call hands out a reference that the test must release. That reference is the one
    // difference between the Reset that has to fail and the one that has to succeed.
    ASSERT_EQ(platform::GetBackBuffer(device, 0, 0, platform::kBackBufferMono, &backBuffer), platform::kDisplayOk);
    parameters.multisampleType = 4;
    EXPECT_LT(platform::Reset(device, &parameters), 0);
    platform::Release(backBuffer);
    ASSERT_EQ(platform::Reset(device, &parameters), platform::kDisplayOk) << hl::DebugLog();
    EXPECT_EQ(presented(0xFF10E040u), (Rgb{0x10, 0xE0, 0x40}));

    // Brightness goes through the ramp, windowed too: an inverting ramp.
    platform::GammaRamp ramp;
    // The factor 257 spreads 0 to 255 over the full 16 bits, as 255 x 257 = 65535. Entry 0x33 (51)
    // becomes 204 x 257 = 0xCCCC, which shows as 0xCC; likewise 0x66 turns into 0x99 and 0x99 into
    // 0x66.
    for (int i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = static_cast<std::uint16_t>((255 - i) * 257);
    ASSERT_EQ(platform::SetGammaRamp(device, 0, platform::kGammaNoCalibration, &ramp), platform::kDisplayOk);
    EXPECT_EQ(presented(0xFF336699u), (Rgb{0xCC, 0x99, 0x66}));

    // The device goes before the display system that created it, and the count of live objects
    // must then be zero.
    platform::Release(device);
    platform::Release(system);
    EXPECT_EQ(hl::LiveDisplayObjects(), 0);
}

// The back buffer is presented scaled into the window's client area with its aspect kept and
// black bars outside it: a 640 x 480 picture in a 1280 x 1024 window (or full screen on the
// 1280 x 1024 virtual display) fills 1280 x 960 from row 32, with 32 black rows above and below.
TEST_F(DesktopTest, ThePictureFillsTheWindowWithItsAspectKeptBetweenBars) {
    // The smaller of the two scales wins. For 1280 x 1024 they are 2 and 2.13, so the height is
    // 960 and (1024 - 960) / 2 = 32 rows stay free on top. For 1920 x 1080 they are 3 and 2.25,
    // giving 1440 x 1080 and 240 free columns. An area of 0 x 0 must give an empty rectangle and
    // no division by zero.
    for (const auto& [picture, area, fitted] :
         {std::tuple{std::pair{640, 480}, std::pair{1280, 1024}, platform::desktop::PresentRect{0, 32, 1280, 960}},
          std::tuple{std::pair{640, 480}, std::pair{1920, 1080}, platform::desktop::PresentRect{240, 0, 1440, 1080}},
          std::tuple{std::pair{640, 480}, std::pair{640, 480}, platform::desktop::PresentRect{0, 0, 640, 480}},
          std::tuple{std::pair{640, 480}, std::pair{0, 0}, platform::desktop::PresentRect{0, 0, 0, 0}}}) {
        const platform::desktop::PresentRect got =
            platform::desktop::FitPicture(picture.first, picture.second, area.first, area.second);
        EXPECT_EQ(std::tie(got.x, got.y, got.width, got.height),
                  std::tie(fitted.x, fitted.y, fitted.width, fitted.height))
            << area.first << " x " << area.second;
    }

    WindowId window = OpenWindow(&QuietProcedure, 640, 480);
    platform::DisplaySystem* system = platform::CreateDisplaySystem(32);
    ASSERT_NE(system, nullptr) << hl::DebugLog();
    platform::PresentParameters parameters = WindowedParameters(window, 640, 480);
    platform::GpuDevice* device = nullptr;
    ASSERT_EQ(platform::CreateDevice(system, 0, platform::DeviceType::Hardware, window, 0, &parameters, &device),
              platform::kDisplayOk)
        << hl::DebugLog();
    platform::desktop::GlFunctions gl;
    ASSERT_TRUE(platform::desktop::LoadGlFunctions(&gl));
    SDL_Window* sdl = platform::desktop::SdlWindowOf(window);
    // Rows of the presented client area (top first) that hold the cleared colour, and the
    // column extent of the middle row's colour.
    struct Seen {
        // Rows and columns count from 0, and first and last are both inclusive. They stay -1 when
        // the colour was not found, which no expected value matches.
        int width, height, firstRow, lastRow, firstColumn, lastColumn;
    };
    // Presents the colour, copies the whole client area out of the window and measures where the
    // colour lies along the middle column and the middle row.
    auto present = [&](std::uint32_t colour) {
        // Twice: the window's buffers follow a change of its size at the first swap.
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(platform::Clear(device, 0, nullptr, platform::kClearTarget, colour, 1.0f, 0),
                      platform::kDisplayOk);
            EXPECT_EQ(platform::Present(device, nullptr, nullptr, platform::kNoWindow), platform::kDisplayOk);
        }
        int width = 0, height = 0;
        SDL_GL_GetDrawableSize(sdl, &width, &height);
        std::vector<unsigned char> rgba(static_cast<std::size_t>(width) * height * 4);
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        gl.ReadBuffer(GL_BACK);
        gl.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        const auto lit = [&](int x, int y) {  // y from the top
            // OpenGL delivers the bottom row first, so a row counted from the top is turned round:
            // in a height of 1024, y = 32 is row 991 of the buffer.
            const unsigned char* p = &rgba[(static_cast<std::size_t>(height - 1 - y) * width + x) * 4];
            return Rgb{p[0], p[1], p[2]} == Rgb{int(colour >> 16 & 0xFF), int(colour >> 8 & 0xFF), int(colour & 0xFF)};
        };
        Seen seen{width, height, -1, -1, -1, -1};
        for (int y = 0; y < height; ++y) {
            const bool black = rgba[(static_cast<std::size_t>(height - 1 - y) * width + width / 2) * 4] == 0;
            if (lit(width / 2, y)) {
                if (seen.firstRow < 0) seen.firstRow = y;
                seen.lastRow = y;
            } else {
                EXPECT_TRUE(black) << "a bar at row " << y << " is black";
            }
        }
        // Columns are measured in the middle row, which lies inside the picture and not in the
        // bars above and below.
        for (int x = 0; x < width; ++x)
            if (lit(x, height / 2)) {
                if (seen.firstColumn < 0) seen.firstColumn = x;
                seen.lastColumn = x;
            }
        return seen;
    };
    // Windowed, the window made 1280 x 1024 as a user drags it.
    SDL_SetWindowSize(sdl, 1280, 1024);
    // A window manager or X server may apply the new size later, so the size is polled for up to
    // 50 x 10 ms. If it never arrives, the size check in the lambda below fails.
    for (int i = 0; i < 50; ++i) {
        int w = 0, h = 0;
        // Lets SDL take in the system's events without removing them from its queue.
        SDL_PumpEvents();
        SDL_GL_GetDrawableSize(sdl, &w, &h);
        if (w == 1280 && h == 1024) break;
        SDL_Delay(10);
    }
    // The picture's 960 rows start at 32, so the last one is 32 + 960 - 1 = 991. An ASSERT in a
    // lambda leaves only the lambda, so the full-screen part still runs after a windowed failure.
    const auto check = [](const Seen& seen, const char* mode) {
        ASSERT_EQ(std::pair(seen.width, seen.height), std::pair(1280, 1024)) << mode;
        EXPECT_EQ(std::pair(seen.firstRow, seen.lastRow), std::pair(32, 991)) << mode;
        EXPECT_EQ(std::pair(seen.firstColumn, seen.lastColumn), std::pair(0, 1279)) << mode;
    };
    check(present(0xFF3366CCu), "windowed");

    // Full screen on the 1280 x 1024 display with the same back buffer.
    parameters.windowed = 0;
    // Only the windowed field differs; the back buffer is still 640 x 480, so this expects the
    // same scaling as in the dragged window. The display itself must be 1280 x 1024 for the check
    // to hold.
    ASSERT_EQ(platform::Reset(device, &parameters), platform::kDisplayOk) << hl::DebugLog();
    check(present(0xFFCC6633u), "full screen");

    platform::Release(device);
    platform::Release(system);
    EXPECT_EQ(hl::LiveDisplayObjects(), 0);
}

// Compares the adapter list with SDL's displays, then walks the modes of each display format and
// asks for a few format checks with known answers.
TEST_F(DesktopTest, AdaptersAreTheDisplaysAndChecksAnswerWhatGlDoes) {
    platform::DisplaySystem* system = platform::CreateDisplaySystem(32);
    ASSERT_NE(system, nullptr) << hl::DebugLog();
    ASSERT_EQ(platform::GetAdapterCount(system), static_cast<std::uint32_t>(SDL_GetNumVideoDisplays()));
    std::uint32_t modes = 0;
    // The display formats are consecutive numbers, so the loop can step through them. A single
    // format may have no modes; only the sum over all of them must be at least one.
    for (std::uint32_t format = platform::display_format::kFirstDisplay;
         format <= platform::display_format::kLastDisplay; ++format) {
        std::uint32_t count = platform::GetAdapterModeCount(system, 0, format);
        for (std::uint32_t i = 0; i < count; ++i) {
            platform::DisplayMode mode{};
            ASSERT_EQ(platform::EnumAdapterModes(system, 0, format, i, &mode), platform::kDisplayOk);
            // Modes are listed per format, so an entry that carries another format would mean the
            // index was applied to the wrong list.
            EXPECT_EQ(mode.format, format);
            EXPECT_GT(mode.width, 0u);
        }
        modes += count;
    }
    EXPECT_GE(modes, 1u) << hl::DebugLog();
    // The game's start-up size is offered whatever the screen lists (the virtual display lists
    // only its own 1280 x 1024): its picture is scaled into the screen.
    bool startSize = false;
    for (std::uint32_t i = 0; i < platform::GetAdapterModeCount(system, 0, platform::display_format::kX8R8G8B8); ++i) {
        platform::DisplayMode mode{};
        platform::EnumAdapterModes(system, 0, platform::display_format::kX8R8G8B8, i, &mode);
        startSize |= mode.width == 640 && mode.height == 480;
    }
    EXPECT_TRUE(startSize);
    using platform::DeviceType;
    namespace df = platform::display_format;
    EXPECT_EQ(platform::CheckDeviceFormat(system, 0, DeviceType::Hardware, df::kX8R8G8B8, platform::kUsageRenderTarget,
                                          platform::kResourceSurface, df::kX8R8G8B8),
              platform::kDisplayOk);
    // Same question as above with an L8 surface as the target, which must be refused; failures are
    // negative codes.
    EXPECT_LT(platform::CheckDeviceFormat(system, 0, DeviceType::Hardware, df::kX8R8G8B8, platform::kUsageRenderTarget,
                                          platform::kResourceSurface, df::kL8),
              0);
    std::uint32_t quality = 0;
    // Type 0 is what a zeroed PresentParameters asks for, so this is the case an ordinary device
    // creation depends on.
    EXPECT_EQ(platform::CheckDeviceMultisampleType(system, 0, DeviceType::Hardware, df::kX8R8G8B8, false, 0, &quality),
              platform::kDisplayOk);
    platform::Release(system);
}

// The game's 640 x 480 picture is a mode of every display (shown scaled), the largest first mode
// included; the list reads smallest first.
TEST_F(DesktopTest, AdaptersOfferThePictureSizesTheDisplayLacks) {
    platform::DisplaySystem* system = platform::CreateDisplaySystem(32);
    ASSERT_NE(system, nullptr) << hl::DebugLog();
    namespace df = platform::display_format;
    std::vector<platform::DisplayMode> modes;
    for (std::uint32_t i = 0; i < platform::GetAdapterModeCount(system, 0, df::kX8R8G8B8); ++i) {
        platform::DisplayMode mode{};
        ASSERT_EQ(platform::EnumAdapterModes(system, 0, df::kX8R8G8B8, i, &mode), platform::kDisplayOk);
        modes.push_back(mode);
    }
    // Stops here on an empty list, because front() below needs an entry.
    ASSERT_FALSE(modes.empty());
    EXPECT_EQ(modes.front().width, 640u);
    EXPECT_EQ(modes.front().height, 480u);
    // Equal widths may follow each other, since modes can differ in height alone; a step down in
    // width fails.
    for (std::size_t i = 1; i < modes.size(); ++i) EXPECT_LE(modes[i - 1].width, modes[i].width) << i;
    platform::Release(system);
}

// ---- keyboard and mouse -----------------------------------------------------------------------

struct RecordingDispatcher : PointerDispatcher {
    // Positions arrive as fractions of the client area and not in pixels: x = 320 in a window 640
    // wide is 0.5.
    struct Event {
        float x, y;
    };
    // Each override keeps the position alone and drops the two flags, so the tests judge which
    // call came and where.
    void Move(bool, bool, float x, float y) override { moves.push_back({x, y}); }
    void Wheel(bool, bool, float x, float y) override { wheels.push_back({x, y}); }
    void LeftDown(bool, bool, float x, float y) override { leftDowns.push_back({x, y}); }
    void LeftDoubleClick(bool, bool, float x, float y) override { doubleClicks.push_back({x, y}); }
    std::vector<Event> moves, wheels, leftDowns, doubleClicks;
};

// Builds the game's input path over a real window: SDL events become window messages, which feed
// the InputManager and the recording pointer dispatcher. Each test calls manager->Init itself,
// because the controller test has to plug in its pad first.
class DesktopInputTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so without
        // this line the code would go on with no backend.
        if (!Started()) return;
        window = OpenWindow(&WindowProc);
        // The window gets its focus message before the services are created, so the input manager
        // starts over a window that already has the focus.
        PushWindowEvent(window, SDL_WINDOWEVENT_FOCUS_GAINED);
        PumpMessages();
        if (WindowHandle* handle = CreateService<WindowHandle>(ServiceId::WindowHandle))
            handle->Init(nullptr, window, platform::ProcessInstance());
        CreateService<MessageBus>(ServiceId::MessageBus);
        CreateService<MouseState>(ServiceId::MouseState);
        // Handed to the service table on the next line and destroyed through it in TearDown, so
        // the test must not delete it.
        dispatcher = new RecordingDispatcher();
        ServiceTable::Set(ServiceId::PointerDispatcher, dispatcher);
        manager = CreateService<InputManager>(ServiceId::InputManager);
    }
    void TearDown() override {
        // The reverse of the order of creation, so a service goes before those it may use, and all
        // of them go before the base class stops the backend. This also runs after a skipped
        // SetUp, when none of them was created.
        for (ServiceId id : {ServiceId::InputManager, ServiceId::PointerDispatcher, ServiceId::MouseState,
                             ServiceId::MessageBus, ServiceId::WindowHandle})
            ServiceTable::Destroy(id);
        DesktopTest::TearDown();
    }
    // A sampling poll after the window host has taken SDL's events.
    void Sample() {
        // Time moves on before each poll, so successive samples do not fall on the same instant.
        // The messages are pumped first so that the poll sees the events just pushed.
        hl::AdvanceClockMs(8);
        PumpMessages();
        manager->Poll();
    }
    // Fills in both the scancode, which is the key's place on the board, and the symbol the
    // current layout gives it, as a real key event would.
    void PushKey(SDL_Scancode scancode, bool down) {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.windowID = SDL_GetWindowID(platform::desktop::SdlWindowOf(window));
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.scancode = scancode;
        event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
        Push(event);
    }

    // These stay empty when SetUp stops early. The manager belongs to the service table; the
    // pointer here is just for the tests' use.
    WindowId window = platform::kNoWindow;
    RecordingDispatcher* dispatcher = nullptr;
    InputManager* manager = nullptr;
};

TEST_F(DesktopInputTest, KeysReachTheInputManagerAsTheirControlCodes) {
    ASSERT_TRUE(manager->Init());
    // The codes are the PC keyboard's scan codes, with 0x80 added for the extended keys. That
    // separates keys sharing a base code: keypad 8 is 0x48 and the up arrow 0xC8, Return is 0x1C
    // and keypad Enter 0x9C.
    const struct {
        SDL_Scancode key;
        std::uint32_t code;
    } kKeys[] = {
        {SDL_SCANCODE_A, 0x1E},     {SDL_SCANCODE_Q, 0x10},      {SDL_SCANCODE_M, 0x32},
        {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_UP, 0xC8},
        {SDL_SCANCODE_DOWN, 0xD0},  {SDL_SCANCODE_LEFT, 0xCB},   {SDL_SCANCODE_RIGHT, 0xCD},
        {SDL_SCANCODE_KP_8, 0x48},  {SDL_SCANCODE_KP_5, 0x4C},   {SDL_SCANCODE_KP_ENTER, 0x9C},
        {SDL_SCANCODE_LSHIFT, 0x2A}, {SDL_SCANCODE_RSHIFT, 0x36}, {SDL_SCANCODE_PAGEUP, 0xC9},
    };
    for (const auto& k : kKeys) {
        SCOPED_TRACE(SDL_GetScancodeName(k.key));
        PushKey(k.key, true);
        Sample();
        EXPECT_TRUE(manager->IsDown(0, k.code));
        // Each key is released and checked before the next is pressed, so a code that reacts to
        // the wrong key is not hidden by one still held.
        PushKey(k.key, false);
        Sample();
        EXPECT_FALSE(manager->IsDown(0, k.code));
    }
    // Key names come from the keyboard layout.
    char16_t name[32] = {};
    // The length of 31 leaves the last of the 32 zeroed characters as the terminator.
    ASSERT_TRUE(manager->GetKeyName(0x1E, name, 31));
    EXPECT_EQ(std::u16string(name), u"A");
}

TEST_F(DesktopInputTest, MouseMovesAndWheelReachTheManagerAndThePointer) {
    ASSERT_TRUE(manager->Init());
    Uint32 id = SDL_GetWindowID(platform::desktop::SdlWindowOf(window));
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = id;
    motion.motion.x = 320;
    motion.motion.y = 240;
    motion.motion.xrel = 10;
    motion.motion.yrel = -4;
    // The game hides the cursor over its window while the MouseState says so.
    MouseState* mouse = ServiceTable::Get<MouseState>(ServiceId::MouseState);
    // The fixture's address identifies who asks for the cursor's state, so the later call with
    // true must pass the same one.
    mouse->SetCursorVisible(this, false);
    Push(motion);
    Sample();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    mouse->SetCursorVisible(this, true);
    // The cursor's state is looked at after a mouse move, so each change of visibility is followed
    // by a new motion event, here one pixel further along.
    motion.motion.x = 321;
    Push(motion);
    Sample();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    motion.motion.x = 320;
    Push(motion);
    Sample();
    // Each of the three motions carries xrel = 10 and was sampled by itself. The axis therefore
    // reads 10: neither their sum of 30 nor the one-pixel change in position.
    EXPECT_EQ(manager->GetAxisValue(0, 8), 10.0f);
    EXPECT_EQ(manager->GetAxisValue(0, 9), -4.0f);
    // The pointer may get other moves too, so one at the exact centre is enough: 320 / 640 and 240
    // / 480 are both 0.5, which a float holds exactly.
    bool centre = false;
    for (const auto& move : dispatcher->moves) centre |= move.x == 0.5f && move.y == 0.5f;
    EXPECT_TRUE(centre);

    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = id;
    wheel.wheel.y = 1;
    wheel.wheel.preciseY = 1.0f;
    wheel.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    wheel.wheel.mouseX = 160;
    wheel.wheel.mouseY = 120;
    Push(wheel);
    Sample();
    // One notch of the wheel reads as 120, the Windows unit for a notch. The position 160, 120 is
    // a quarter of the way across and down.
    EXPECT_EQ(manager->GetAxisValue(0, 10), 120.0f);
    ASSERT_EQ(dispatcher->wheels.size(), 1u);
    EXPECT_EQ(dispatcher->wheels[0].x, 0.25f);
    EXPECT_EQ(dispatcher->wheels[0].y, 0.25f);

    // A second click is the double-click message; both are button 0 of the mouse.
    for (Uint8 clicks : {1, 2}) {
        SDL_Event button{};
        button.type = SDL_MOUSEBUTTONDOWN;
        button.button.windowID = id;
        button.button.button = SDL_BUTTON_LEFT;
        button.button.state = SDL_PRESSED;
        // SDL counts the clicks itself, so the value 2 alone makes the second press a double
        // click; no timing is involved.
        button.button.clicks = clicks;
        button.button.x = 320;
        button.button.y = 120;
        Push(button);
        Sample();
        EXPECT_TRUE(manager->IsDown(0, 0x2000));
        // The same event is reused for the release, so the window, button and position match those
        // of the press.
        button.type = SDL_MOUSEBUTTONUP;
        button.button.state = SDL_RELEASED;
        Push(button);
        Sample();
        EXPECT_FALSE(manager->IsDown(0, 0x2000));
    }
    // The input manager's own cursor reports its button changes as well.
    EXPECT_GE(dispatcher->leftDowns.size(), 1u);
    // Exactly one: the first click must not count as a double click, whereas the number of plain
    // presses above is only a lower bound.
    ASSERT_EQ(dispatcher->doubleClicks.size(), 1u);
    EXPECT_EQ(dispatcher->doubleClicks[0].x, 0.5f);
    EXPECT_EQ(dispatcher->doubleClicks[0].y, 0.25f);
}

TEST_F(DesktopInputTest, CapsLockSwitchesWhereTheDisplayAllowsIt) {
    ASSERT_TRUE(manager->Init());
    bool before = platform::IsCapsLockOn();
    // The two calls together make one full keystroke, and a full stroke switches the lock once.
    platform::SendCapsLockKey(false);
    platform::SendCapsLockKey(true);
#if VELKOR_HAVE_X11
    const char* driver = SDL_GetCurrentVideoDriver();
    // Under X11 the stroke must really switch the lock, and a second one puts it back, so the
    // user's keyboard is left as it was. With other drivers the state has to be unchanged after
    // the first stroke.
    if (driver && std::strcmp(driver, "x11") == 0) {
        EXPECT_NE(platform::IsCapsLockOn(), before);
        platform::SendCapsLockKey(false);
        platform::SendCapsLockKey(true);
    }
#endif
    EXPECT_EQ(platform::IsCapsLockOn(), before);
}

// ---- controllers ------------------------------------------------------------------------------

struct RumbleLog {
    std::vector<std::pair<Uint16, Uint16>> calls;
};

// SDL calls this in place of a motor; userdata is the log that was set in the pad's description.
// Returning 0 tells SDL that the rumble worked.
int RecordRumble(void* userdata, Uint16 low, Uint16 high) {
    static_cast<RumbleLog*>(userdata)->calls.push_back({low, high});
    return 0;
}

// Plugs in a software pad through SDL, so the controller path is tested without hardware, from the
// enumeration to the unplugging.
TEST_F(DesktopInputTest, VirtualPadDrivesTheChannelsButtonsHatAndRumble) {
    // SDL keeps a pointer to this log for as long as the pad is attached, so it is declared ahead
    // of the pad and lives to the end of the test.
    RumbleLog rumble;
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1;
    // One bit for each axis or button present: 6 axes give 0x3F, and the 15 buttons up to the
    // right of the directional pad give 0x7FFF.
    desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    desc.button_mask = (1u << (SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1)) - 1;
    desc.name = "Virtual Pad";
    desc.userdata = &rumble;
    desc.Rumble = &RecordRumble;
    int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    // The test's own handle to the pad, through which it sets the axes and buttons; it is closed
    // before the pad is detached.
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    ASSERT_NE(joystick, nullptr) << SDL_GetError();
    PumpMessages();  // the pad arrives before the game enumerates its controllers
    ASSERT_TRUE(manager->Init());
    ASSERT_EQ(manager->ControllerCount(), 1);
    EXPECT_EQ(std::u16string(manager->GetControllerName(0)), u"Virtual Pad");
    Sample();

    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, -32768);  // pushed forward
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_RIGHTX, -32768);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_RIGHTY, 32767);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
    Sample();
    // SDL's forward stick is negative, yet channel 1 must read +1, so that axis is turned round.
    // The right trigger was not touched, hence the 0 in the last channel.
    const float kChannels[6] = {1.0f, 1.0f, -1.0f, 1.0f, 1.0f, 0.0f};
    for (int channel = 0; channel < 6; ++channel)
        EXPECT_FLOAT_EQ(manager->GetAxisValue(0, channel), kChannels[channel]) << "channel " << channel;
    EXPECT_TRUE(manager->IsDown(0, 0x1004));   // button 1: A
    EXPECT_FALSE(manager->IsDown(0, 0x1005));  // button 2: B
    EXPECT_TRUE(manager->IsDown(0, 0x1002));   // hat 1 left
    EXPECT_FALSE(manager->IsDown(0, 0x1000));

    // Static, so the values stay valid while later polls play the pattern, even if the manager
    // keeps just the pointer.
    static const float kPattern[] = {0.5f, 0.0f};
    ASSERT_TRUE(manager->PlayRumble(0, 0, kPattern));
    Sample();
    // The rumble reaches the pad during the poll and not in PlayRumble. The list must have an
    // entry before back() is used.
    ASSERT_FALSE(rumble.calls.empty());
    EXPECT_GT(rumble.calls.back().first, 0);
    // One strength drives both motors, so the low and high values match; the exact strength is
    // left open.
    EXPECT_EQ(rumble.calls.back().first, rumble.calls.back().second);

    // Unplugged: the pad reads as nothing pressed, from state that is still the model's.
    SDL_JoystickClose(joystick);
    // Takes the device index from the attach, not a joystick id, so no other pad may come or go in
    // between.
    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0) << SDL_GetError();
    Sample();
    Sample();
    // The stick was at full deflection and the button down when the pad went, so these readings
    // show that the old state was cleared and not frozen.
    EXPECT_EQ(manager->GetAxisValue(0, 0), 0.0f);
    EXPECT_FALSE(manager->IsDown(0, 0x1004));
}

}  // namespace
