#pragma once
// Another process's window on the X display, driven as a player would: real key events through
// the XTest extension and the screen read back where the window lies. Kept apart because the X11
// headers define macros (None, Success, ...) that clash with ours.
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

#include "kit/PixelChecker.h"

class XTestDriver {
public:
    XTestDriver();
    ~XTestDriver();
    XTestDriver(const XTestDriver&) = delete;
    XTestDriver& operator=(const XTestDriver&) = delete;

    // Empty when the display opened and has XTest; otherwise why not.
    const std::string& Fault() const { return fault_; }
    // The largest window mapped on the root (a program's top-level window where no window manager
    // runs); false when none is.
    bool FindWindow();
    // What the screen shows where the window lies (an empty frame before FindWindow).
    testkit::Frame Capture();
    // The capture taken out of its bars as the game's picture of the size given (the window shows
    // it scaled as large as fits, centred); a picture of zeros before FindWindow.
    testkit::Frame Picture(int width, int height);
    // A key by its keyboard scan code (the game's binding codes), sent and taken in by the server
    // before the call returns; false for a code with no key on the display's keymap.
    bool Key(std::uint32_t scanCode, bool down);
    // The pointer moved by (dx, dy) as a mouse moves it (relative motion; the server keeps it on
    // the screen), taken in by the server before the call returns.
    bool MovePointer(int dx, int dy);
    // The pointer put at the window's centre.
    bool PointerToWindowCentre();
    // Where the pointer lies on the screen, and whether inside the window.
    struct Pointer {
        int x = 0, y = 0;
        bool inWindow = false;
    };
    Pointer PointerAt();
    // 1 when the cursor the server shows has a pixel not fully transparent, 0 when it is blank,
    // -1 where the display cannot tell (no XFIXES extension).
    int PointerShown();
    // The frames the window has shown since FindWindow, each present counted by the damage it
    // does to the window (frames shown between two calls may count as one); -1 where the display
    // cannot tell (no DAMAGE extension).
    long Frames();
    // The mean time between the last frames counted, in milliseconds (0 before two are).
    double FramePeriodMs() const;
    // The longest such mean seen since FindWindow, in milliseconds.
    double SlowestFramePeriodMs() const { return slowestPeriodMs_; }

private:
    void* display_ = nullptr;
    unsigned long window_ = 0;
    std::string fault_;
    int damageEvent_ = -1;
    unsigned long damage_ = 0;
    long frames_ = 0;
    std::deque<std::chrono::steady_clock::time_point> frameTimes_;
    double slowestPeriodMs_ = 0.0;
};
