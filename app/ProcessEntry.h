#pragma once
// The game's entry: registers the window class, creates the one main window, creates the
// process services (PlatformInfo, WindowHandle, Application), runs the main loop when the
// Application's initialisation succeeds and tears everything down in order. WindowProc turns
// the few window messages the game cares about into calls on services.
#include "platform/Window.h"

#include <cstdint>

inline constexpr const char* kMainWindowClass = "MorwickMainWnd";
inline constexpr const char* kMainWindowTitle = "Velkor";
inline constexpr std::int32_t kMainWindowWidth = 640;
inline constexpr std::int32_t kMainWindowHeight = 480;

class Application;

// What the process entry made before the main loop, for StopProcess to undo.
struct ProcessStart {
    platform::InstanceId instance = 0;
    bool windowMade = false;
    platform::WindowId window = platform::kNoWindow;
    int argc = 0;
    char16_t** wide = nullptr;
    char** argv = nullptr;
    Application* application = nullptr;
};

// Registers the window class, creates the main window and the process services and
// initialises the Application; true when it has a display device. The window is left to the
// caller to destroy; StopProcess destroys the services and unregisters the class once the
// window was made.
bool StartProcess(ProcessStart* process);
void StopProcess(ProcessStart* process);

// The program's arguments are not used: the command line is read again from the platform.
int GameMain(int argc, char** argv);

std::intptr_t WindowProc(platform::WindowId window, std::uint32_t message, std::uintptr_t wParam,
                         std::intptr_t lParam);

// True only while the Application's main loop runs; window-size messages count only then.
bool IsInMainLoop();
void SetInMainLoop(bool inMainLoop);

// Narrows UTF-16 arguments by keeping the low byte of every unit. The strings live in one
// block of (count + all units) bytes behind the pointer array; release with FreeNarrowArguments.
char** NarrowArguments(int count, char16_t** arguments);
void FreeNarrowArguments(char** arguments);
