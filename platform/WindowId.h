#pragma once
// Who a window is, as every part of the platform layer names it: the opaque window id, the
// program's instance, the main window and a window's client size. The window layer
// (platform/Window.h) keeps the windows; message boxes, display and input devices refer to them
// by these ids.
#include <cstdint>

namespace platform {

// Opaque id of a top-level window; kNoWindow is no window.
using WindowId = std::uint32_t;
inline constexpr WindowId kNoWindow = 0;

// The running program's instance.
using InstanceId = std::uint32_t;
InstanceId ProcessInstance();

// The main window, recorded by the process entry as soon as it exists; kNoWindow before.
WindowId MainWindow();
void SetMainWindow(WindowId window);

// Size of the window's client area in pixels; false when it cannot be read.
bool GetClientSize(WindowId window, std::int32_t* width, std::int32_t* height);

namespace headless {
// Gives a window a client size; windows without one cannot report a size. Creating a window
// gives it the size it was created with.
void SetClientSize(WindowId window, std::int32_t width, std::int32_t height);
// While set, every client-size query fails.
void FailClientSize(bool fail);
// Forgets the client sizes, the size fault, the main window and the message boxes.
void ResetWindows();
}  // namespace headless

}  // namespace platform
