#pragma once
// The desktop backend: SDL2 windows, events, keyboard, mouse and game controllers, and an
// OpenGL 3.3 core display, attached as hosts of the platform model (platform/Backend.h).
#include <cstdint>

#include "platform/WindowId.h"

struct SDL_Window;

namespace platform::desktop {

// Starts SDL (video, events, game controllers) and attaches the window, input and display hosts;
// false, with SDL's error in the debug output, leaves every area headless.
bool Start();
// Detaches the hosts, closes the controllers, the GL context and the windows, and stops SDL.
void Stop();
bool IsRunning();

// While on, message boxes are only recorded (platform::headless::MessageBoxes), never shown.
void RecordMessageBoxesOnly(bool on);
// The SDL window behind a window of the model; null when there is none.
SDL_Window* SdlWindowOf(WindowId window);

// Where a picture of the back buffer's size lands in a window's client area (pixels, origin
// top left): scaled as large as fits with its aspect kept, centred, bars outside it.
struct PresentRect {
    int x, y, width, height;
};
PresentRect FitPicture(int pictureWidth, int pictureHeight, int areaWidth, int areaHeight);

// What the GL display did since the desktop started: render states that reached GL (a state set
// to the value it has is not sent), draws sent to GL and draws refused
// (before GL, or failed in it).
struct GlDisplayCounts {
    std::uint64_t stateSends;
    std::uint64_t draws;
    std::uint64_t refusedDraws;
};
GlDisplayCounts DisplayCounts();

// While on, the GL display's calls reach entry points that do nothing and report no error: what
// is left is the CPU cost of our own submission without the driver's. For measurement only;
// nothing drawn meanwhile is valid, and resources must not be created or locked.
void UseNullGlDriver(bool on);

}  // namespace platform::desktop
