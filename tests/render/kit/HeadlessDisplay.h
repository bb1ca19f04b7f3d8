#pragma once
// A headless display for fixtures that need a display device beside other services: a fresh
// standard display script and main window, the display manager in its service slot and the
// device it creates.
class DisplayDevice;

namespace render_kit {

class HeadlessDisplay {
public:
    static constexpr int kWindow = 7;
    // Null when the device could not be made.
    DisplayDevice* Start();
    // Destroys the manager and with it the device.
    void Stop();
};

}  // namespace render_kit
