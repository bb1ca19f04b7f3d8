#pragma once
// Another process's window on the X display, driven as a player would: real key events through
// the XTest extension and the screen read back where the window lies. Kept apart because the X11
// headers define macros (None, Success, ...) that clash with ours.
#include <cstdint>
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
    // A key by its keyboard scan code (the game's binding codes); false for a code with no key on
    // the display's keymap.
    bool Key(std::uint32_t scanCode, bool down);

private:
    void* display_ = nullptr;
    unsigned long window_ = 0;
    std::string fault_;
};
