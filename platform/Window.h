#pragma once
// The one main window and its message queue: window classes, creation and destruction, the
// window procedure, peeking, taking, translating and dispatching messages, the foreground
// window, the cursor over the client area, and the program's command line.
//
// The headless backend keeps windows and the queue in memory: tests post any message, send one
// straight to a window procedure, move the focus to other windows and make creation fail.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/WindowId.h"

namespace platform {

// Message numbers the game handles or tells apart.
namespace window_message {
inline constexpr std::uint32_t kDestroy = 0x0002;
inline constexpr std::uint32_t kSize = 0x0005;
inline constexpr std::uint32_t kPaint = 0x000F;
inline constexpr std::uint32_t kClose = 0x0010;
inline constexpr std::uint32_t kQuit = 0x0012;
inline constexpr std::uint32_t kSetCursor = 0x0020;
inline constexpr std::uint32_t kNcHitTest = 0x0084;
inline constexpr std::uint32_t kNcMouseMove = 0x00A0;
inline constexpr std::uint32_t kKeyDown = 0x0100;
inline constexpr std::uint32_t kKeyUp = 0x0101;
inline constexpr std::uint32_t kChar = 0x0102;
inline constexpr std::uint32_t kTimer = 0x0113;
inline constexpr std::uint32_t kMouseMove = 0x0200;  // first of the mouse messages
inline constexpr std::uint32_t kLeftButtonDown = 0x0201;
inline constexpr std::uint32_t kLeftButtonUp = 0x0202;
inline constexpr std::uint32_t kLeftButtonDoubleClick = 0x0203;
inline constexpr std::uint32_t kRightButtonDown = 0x0204;
inline constexpr std::uint32_t kRightButtonUp = 0x0205;
inline constexpr std::uint32_t kRightButtonDoubleClick = 0x0206;
inline constexpr std::uint32_t kMiddleButtonDown = 0x0207;
inline constexpr std::uint32_t kMiddleButtonUp = 0x0208;
inline constexpr std::uint32_t kMiddleButtonDoubleClick = 0x0209;
// Last of the mouse messages: the high word of wParam is the signed distance, 120 a notch away
// from the user; lParam is the pointer's screen position.
inline constexpr std::uint32_t kMouseWheel = 0x020A;
}  // namespace window_message

// Modifier bits in the first parameter of mouse messages.
inline constexpr std::uintptr_t kMouseShift = 0x0004;
inline constexpr std::uintptr_t kMouseControl = 0x0008;
// Hit-test code of the client area (low word of a set-cursor message's second parameter).
inline constexpr std::uint32_t kHitClient = 1;

// Class and window styles.
inline constexpr std::uint32_t kClassVerticalRedraw = 0x0001;
inline constexpr std::uint32_t kClassHorizontalRedraw = 0x0002;
inline constexpr std::uint32_t kStyleChild = 0x40000000u;
inline constexpr std::uint32_t kStylePopup = 0x80000000u;

// How a window is first shown.
inline constexpr int kShowNormal = 1;

// Two 16-bit values packed in a message parameter (x or width low, y or height high).
inline constexpr std::intptr_t PackWords(std::uint32_t low, std::uint32_t high) {
    return static_cast<std::intptr_t>((low & 0xffffu) | ((high & 0xffffu) << 16));
}
inline constexpr std::uint32_t LowWord(std::intptr_t value) { return static_cast<std::uint32_t>(value) & 0xffffu; }
inline constexpr std::uint32_t HighWord(std::intptr_t value) {
    return (static_cast<std::uint32_t>(value) >> 16) & 0xffffu;
}

using WindowProcedure = std::intptr_t (*)(WindowId window, std::uint32_t message, std::uintptr_t wParam,
                                          std::intptr_t lParam);

struct WindowClass {
    std::uint32_t style;
    WindowProcedure procedure;
    InstanceId instance;
    const char* name;
};
// False when the class cannot be registered (or already is).
bool RegisterWindowClass(const WindowClass& windowClass);
bool UnregisterWindowClass(const char* name, InstanceId instance);

struct WindowCreation {
    std::uint32_t extendedStyle;
    const char* className;
    const char* title;
    std::uint32_t style;
    std::int32_t x, y, width, height;
    WindowId parent;
    InstanceId instance;
};
// kNoWindow when the window cannot be created.
WindowId CreateWindow(const WindowCreation& creation);
// The first show sends the window its size message.
void ShowWindow(WindowId window, int showCommand);
void UpdateWindow(WindowId window);
// Sends the destroy message to the window's procedure, then forgets the window.
bool DestroyWindow(WindowId window);
// What the system does with a message the game leaves alone.
std::intptr_t DefaultWindowProcedure(WindowId window, std::uint32_t message, std::uintptr_t wParam,
                                     std::intptr_t lParam);

struct WindowMessage {
    WindowId window;
    std::uint32_t message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};
// Looks at the next queued message without taking it; false when the queue is empty.
bool PeekMessage(WindowMessage* message);
// Takes the next message: 0 for the quit message, -1 on failure (nothing queued), else 1.
int GetMessage(WindowMessage* message);
// Turns key presses into character messages.
bool TranslateMessage(const WindowMessage& message);
// Hands the message to its window's procedure; answers the procedure's result.
std::intptr_t DispatchMessage(const WindowMessage& message);
void PostQuitMessage(int exitCode);

// The window that has the focus, kNoWindow when none has.
WindowId GetForegroundWindow();
// A child window's parent; kNoWindow for a top-level window.
WindowId GetParentWindow(WindowId window);
std::uint32_t GetWindowStyle(WindowId window);

// Cursor image over the client area; kNoCursor hides it.
using CursorId = std::uint32_t;
inline constexpr CursorId kNoCursor = 0;
inline constexpr CursorId kArrowCursor = 1;
// Answers the previous cursor.
CursorId SetCursor(CursorId cursor);
// Screen coordinates to the window's client coordinates.
bool ScreenToClient(WindowId window, std::int32_t* x, std::int32_t* y);

// The program's command line split into arguments, each a NUL-terminated string of UTF-16
// units; count receives their number. Released with FreeCommandLineArguments.
char16_t** CommandLineArguments(int* count);
void FreeCommandLineArguments(char16_t** arguments);
// Records the arguments a POSIX entry received (UTF-8).
void SetCommandLine(int argc, char** argv);

// A bound on the run's length in presented frames from the platform's run settings; 0 = none.
int RunFrameLimit();
void SetRunFrameLimit(int frames);
// A run's frame bound as written by the user: decimal digits alone, 1 to kMaxRunFrames frames.
// False (frames untouched) for anything else: empty, signs, spaces, letters, 0, too large.
inline constexpr int kMaxRunFrames = 100000000;
bool ParseRunFrameLimit(const char* text, int* frames);

// Ctrl+C (SIGINT) and SIGTERM ask the game to quit, in every backend: the next peek at the queue
// posts the quit message, so the main loop ends and the program shuts down in order. A second
// signal of the same kind while that runs ends the process at once. Off restores the defaults.
// A signal the process was started ignoring stays ignored.
void CatchQuitSignals(bool on);

namespace headless {
// Forgets classes, windows, the queue, the focus, the cursor, the faults, the trace, the run
// frame limit, the pump clock step and a signalled quit not yet posted (the command line stays).
void ResetWindowLayer();
void FailRegisterClass(bool fail);
void FailCreateWindow(bool fail);
// Queues a message as if the system had posted it; false when the queue (256) is full.
bool PostWindowMessage(WindowId window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
// Calls the window's procedure at once, as the system does for sent messages.
std::intptr_t SendWindowMessage(WindowId window, std::uint32_t message, std::uintptr_t wParam,
                                std::intptr_t lParam);
int QueuedMessageCount();
// A window of another program (no procedure); parent may be any window.
WindowId AddForeignWindow(WindowId parent, std::uint32_t style);
void SetForegroundWindow(WindowId window);
CursorId CurrentCursor();
int SetCursorCalls();
// Messages handed to DefaultWindowProcedure, oldest first.
const std::vector<std::uint32_t>& DefaultProcedureMessages();
void ClearDefaultProcedureMessages();

struct WindowRecord {
    bool exists;
    bool shown;
    std::string className;
    std::string title;
    std::uint32_t extendedStyle;
    std::uint32_t style;
    std::int32_t x, y, width, height;
    WindowId parent;
    int showCommand;
};
WindowRecord GetWindowRecord(WindowId window);
bool IsClassRegistered(const char* name);

// Every window-layer call of the game as a short line ("RegisterClass MorwickMainWnd",
// "CreateWindow Velkor", "ShowWindow", ...), passed to the observer as it happens.
void SetWindowTrace(void (*observer)(const char* line));

// Every peek that finds the queue empty moves the scripted clock on by counts (0: never), so
// a bounded run sees time pass one frame per pass of the game's message pump.
void SetPumpClockStep(std::int64_t counts);

// Called whenever a peek finds the queue empty (after the clock step): tests script what
// happens between passes of the game's message pump. Messages it posts wait for the next pass.
void SetPumpIdleHook(std::function<void()> hook);

// Sets the command line (UTF-16 arguments) that CommandLineArguments answers.
void SetWideCommandLine(const std::vector<std::u16string>& arguments);
// Argument arrays handed out and not yet freed.
int CommandLineArraysInUse();
}  // namespace headless

}  // namespace platform
