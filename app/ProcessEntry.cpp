/*
 * Brings the process up, runs its main loop and takes it down again, with a ProcessStart recording
 * how far the start got so that StopProcess undoes only that much. GameMain calls StartProcess,
 * shows the window, runs the loop, destroys the window and then calls StopProcess, whether or not
 * the start succeeded. WindowProc runs beside this path and looks services up for each message,
 * because messages already arrive while the window is being created, before StartProcess has made
 * its services. The main-loop flag joins the two: size messages take effect only while it is set.
 */
#include "app/ProcessEntry.h"

#include "app/Application.h"
#include "app/PlayerReport.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "core/MessageBus.h"
#include "core/MouseState.h"
#include "core/PlatformInfo.h"
#include "core/WindowHandle.h"
#include "input/PointerDispatcher.h"
#include "render/DisplayDevice.h"

#include <cstdio>
#include <cstring>

namespace {

bool g_inMainLoop = false;

using PointerEvent = void (PointerDispatcher::*)(bool, bool, float, float);

// Sends a pointer event at the client position (x, y) as fractions of the client size.
void SendPointerEvent(PointerEvent event, std::uintptr_t keys, std::uint32_t x, std::uint32_t y) {
    // Both services are needed: the dispatcher receives the event and MouseState supplies the
    // client size. At x = 320 in a client area 640 wide, the event carries 0.5.
    PointerDispatcher* pointer = ServiceTable::Get<PointerDispatcher>(ServiceId::PointerDispatcher);
    const MouseState* mouse = ServiceTable::Get<MouseState>(ServiceId::MouseState);
    if (!pointer || !mouse) return;
    (pointer->*event)((keys & platform::kMouseControl) != 0, (keys & platform::kMouseShift) != 0,
                      static_cast<float>(x) / mouse->Width(), static_cast<float>(y) / mouse->Height());
}

// Null means the message is not a button event; WindowProc relies on that to pass the message to
// the default procedure.
PointerEvent ButtonEvent(std::uint32_t message) {
    namespace wm = platform::window_message;
    switch (message) {
        case wm::kLeftButtonDown: return &PointerDispatcher::LeftDown;
        case wm::kLeftButtonUp: return &PointerDispatcher::LeftUp;
        case wm::kLeftButtonDoubleClick: return &PointerDispatcher::LeftDoubleClick;
        case wm::kMiddleButtonDown: return &PointerDispatcher::MiddleDown;
        case wm::kMiddleButtonUp: return &PointerDispatcher::MiddleUp;
        case wm::kMiddleButtonDoubleClick: return &PointerDispatcher::MiddleDoubleClick;
        case wm::kRightButtonDown: return &PointerDispatcher::RightDown;
        case wm::kRightButtonUp: return &PointerDispatcher::RightUp;
        case wm::kRightButtonDoubleClick: return &PointerDispatcher::RightDoubleClick;
        default: return nullptr;
    }
}

void HandleSize(std::intptr_t lParam) {
    std::uint32_t width = platform::LowWord(lParam);
    std::uint32_t height = platform::HighWord(lParam);
    // Minimised: a client area of nothing would make every pointer fraction a division by 0.
    if (width == 0 || height == 0) return;
    // The mouse size and the device are updated before the bus message is posted, so both already
    // hold the new size by then.
    if (MouseState* mouse = ServiceTable::Get<MouseState>(ServiceId::MouseState))
        mouse->SetSize(static_cast<float>(width), static_cast<float>(height));
    if (DisplayDevice* device = ServiceTable::Get<DisplayDevice>(ServiceId::DisplayDevice))
        device->SetWindowSize(width, height);
    // Each size is one 16-bit word, so the longest text, "window_size 65535 65535", takes 24 bytes
    // with its terminator.
    char text[32];
    std::snprintf(text, sizeof text, "window_size %d %d", static_cast<int>(width), static_cast<int>(height));
    if (MessageBus* bus = ServiceTable::Get<MessageBus>(ServiceId::MessageBus)) bus->Post(text);
}

}  // namespace

bool IsInMainLoop() { return g_inMainLoop; }
void SetInMainLoop(bool inMainLoop) { g_inMainLoop = inMainLoop; }

std::intptr_t WindowProc(platform::WindowId window, std::uint32_t message, std::uintptr_t wParam,
                         std::intptr_t lParam) {
    namespace wm = platform::window_message;
    switch (message) {
        case wm::kDestroy:
            if (DisplayDevice* device = ServiceTable::Get<DisplayDevice>(ServiceId::DisplayDevice))
                device->DetachWindow();
            return 0;
        case wm::kSize:
            if (g_inMainLoop) HandleSize(lParam);
            return 0;
        case wm::kClose:
            // Quitting goes through the "quit" message or the front end, never the close box.
            return 0;
        case wm::kSetCursor: {
            const MouseState* mouse = ServiceTable::Get<MouseState>(ServiceId::MouseState);
            // Only the client area hides the cursor; over a border, or while the cursor is
            // visible, the default procedure picks it. Returning 1 tells the system that the
            // cursor has been dealt with.
            if (wParam == window && mouse && !mouse->IsCursorVisible() &&
                platform::LowWord(lParam) == platform::kHitClient) {
                platform::SetCursor(platform::kNoCursor);
                return 1;
            }
            return platform::DefaultWindowProcedure(window, message, wParam, lParam);
        }
        case wm::kMouseMove: {
            MouseState* mouse = ServiceTable::Get<MouseState>(ServiceId::MouseState);
            std::uint32_t x = platform::LowWord(lParam);
            std::uint32_t y = platform::HighWord(lParam);
            // The system can send a move without the mouse having moved, so a repeat of the last
            // position is not dispatched. Without a MouseState there is nothing to compare with.
            if (mouse && static_cast<std::int32_t>(x) == mouse->LastX() && static_cast<std::int32_t>(y) == mouse->LastY())
                return platform::DefaultWindowProcedure(window, message, wParam, lParam);
            SendPointerEvent(&PointerDispatcher::Move, wParam, x, y);
            if (mouse) mouse->SetLastPosition(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
            return 0;
        }
        case wm::kMouseWheel: {
            std::int32_t x = static_cast<std::int32_t>(platform::LowWord(lParam));
            std::int32_t y = static_cast<std::int32_t>(platform::HighWord(lParam));
            // Wheel messages carry screen coordinates, unlike the other mouse messages, so they
            // are converted before SendPointerEvent divides by the client size.
            platform::ScreenToClient(window, &x, &y);
            SendPointerEvent(&PointerDispatcher::Wheel, wParam, static_cast<std::uint32_t>(x),
                             static_cast<std::uint32_t>(y));
            return 0;
        }
        default:
            if (PointerEvent event = ButtonEvent(message)) {
                SendPointerEvent(event, wParam, platform::LowWord(lParam), platform::HighWord(lParam));
                return 0;
            }
            return platform::DefaultWindowProcedure(window, message, wParam, lParam);
    }
}

// Works in two passes: the first counts the units so that a single block can hold every string,
// the second copies them and points each entry at its start. The input is only read, and the
// caller still has to free it.
char** NarrowArguments(int count, char16_t** arguments) {
    std::size_t units = 0;
    for (int i = 0; i < count; ++i)
        for (const char16_t* p = arguments[i]; *p; ++p) ++units;
    char** narrow = new char*[count + 1];
    // One terminator for each argument plus one spare byte: "ab" and "c" give 2 + 3 + 1 = 6 bytes,
    // with the second string starting at offset 3.
    char* block = new char[static_cast<std::size_t>(count) + units + 1];
    char* out = block;
    for (int i = 0; i < count; ++i) {
        narrow[i] = out;
        // No code-page conversion: each unit keeps its low byte.
        for (const char16_t* p = arguments[i]; *p; ++p) *out++ = static_cast<char>(*p & 0xff);
        *out++ = '\0';
    }
    // With no arguments, slot 0 is also the terminator slot, and it holds the block so that
    // FreeNarrowArguments can still find it. A caller must therefore go by the count, not by a
    // null entry, in that case.
    narrow[count] = count > 0 ? nullptr : block;
    return narrow;
}

void FreeNarrowArguments(char** arguments) {
    if (!arguments) return;
    // The block starts at the first argument (or sits in the terminator slot when there are none).
    delete[] arguments[0];
    delete[] arguments;
}

// Each step is recorded in the process structure as it is done, so after a false return
// StopProcess can be called with the same structure. The order matters: the window must exist
// before WindowHandle receives it, and the arguments must be read before PlatformInfo and the
// fixed step use them.
bool StartProcess(ProcessStart* process) {
    *process = {};
    process->instance = platform::ProcessInstance();
    if (!platform::RegisterWindowClass({platform::kClassHorizontalRedraw | platform::kClassVerticalRedraw, &WindowProc,
                                        process->instance, kMainWindowClass}))
        return false;
    process->window =
        platform::CreateWindow({0, kMainWindowClass, kMainWindowTitle, platform::kStylePopup, 0, 0, kMainWindowWidth,
                                kMainWindowHeight, platform::kNoWindow, process->instance});
    // Without its window the process ends as it is, the class left registered.
    if (process->window == platform::kNoWindow) return false;
    process->windowMade = true;
    platform::SetMainWindow(process->window);

    process->wide = platform::CommandLineArguments(&process->argc);
    process->argv = NarrowArguments(process->argc, process->wide);
    int fixedStepFps = 0;
    bool reportPlayer = false;
    for (int i = 1; i < process->argc; ++i) {
        const char* option = process->argv[i];
        if (std::strcmp(option, "--report-player") == 0) {
            reportPlayer = true;
        } else if (std::strcmp(option, "--fixed-fps") == 0) {
            // The "minfps" command's range: the fixed step is the mode whose min and max are equal.
            const char* value = i + 1 < process->argc && std::strncmp(process->argv[i + 1], "--", 2) != 0 ? process->argv[++i] : "";
            // The extra %c catches trailing characters: "30" converts one item and passes, "30x"
            // converts two and is refused, and an empty value converts none. A following argument
            // that starts with "--" is not taken as the value, so it is still read as an option of
            // its own.
            char end = 0;
            if (std::sscanf(value, "%d%c", &fixedStepFps, &end) != 1 || fixedStepFps < 1 || fixedStepFps > 60) {
                std::fprintf(stderr, "velkor: --fixed-fps takes a number of frames a second from 1 to 60; ignored\n");
                // A refused number may already be stored, as 61 is, so it is put back to 0, the
                // value used when the option is not given.
                fixedStepFps = 0;
            }
        } else {
            // A misspelt option would otherwise go unnoticed: the run goes on without it.
            std::fprintf(stderr, "velkor: unknown option \"%s\" ignored; the options are --report-player and --fixed-fps N\n",
                         option);
        }
    }
    EnablePlayerReport(reportPlayer);

    if (PlatformInfo* info = CreateService<PlatformInfo>(ServiceId::PlatformInfo)) info->Init(process->argc, process->argv);
    if (WindowHandle* handle = CreateService<WindowHandle>(ServiceId::WindowHandle))
        handle->Init(nullptr, process->window, process->instance);
    process->application = CreateService<Application>(ServiceId::Application);
    // The step is set before Init, so initialisation already runs with it in place.
    if (process->application) process->application->SetFixedStep(fixedStepFps);
    return process->application && process->application->Init() == 0;
}

void StopProcess(ProcessStart* process) {
    EnablePlayerReport(false);
    // NarrowArguments returns an array even for no arguments, so a non-null argv shows that the
    // start got past making the window. PlatformInfo was given these strings and is therefore
    // destroyed before they are freed.
    if (process->argv) {
        ServiceTable::Destroy(ServiceId::WindowHandle);
        ServiceTable::Destroy(ServiceId::Application);
        ServiceTable::Destroy(ServiceId::PlatformInfo);
        platform::FreeCommandLineArguments(process->wide);
        FreeNarrowArguments(process->argv);
    }
    // Unregistering comes after GameMain has destroyed the window, since a class cannot be
    // unregistered while a window of it exists. Clearing the structure afterwards leaves a second
    // call with nothing to free.
    if (process->windowMade) platform::UnregisterWindowClass(kMainWindowClass, process->instance);
    *process = {};
}

int GameMain(int, char**) {
    ProcessStart process;
    if (StartProcess(&process)) {
        platform::ShowWindow(process.window, platform::kShowNormal);
        platform::UpdateWindow(process.window);
        // Set only after the window is shown, so the size message that showing it can send is
        // ignored.
        g_inMainLoop = true;
        process.application->MainLoop();
        g_inMainLoop = false;
        // Destroying the window sends the destroy message before the call returns, so WindowProc
        // detaches the display device before StopProcess destroys the Application.
        platform::DestroyWindow(process.window);
    }
    StopProcess(&process);
    return 0;
}
