#pragma once
// Keyboard, mouse and game controllers from SDL into the input model: key and mouse events
// become buffered device events in the model's units, attached game controllers (at most 8)
// become its controllers, rumble and Caps Lock reach the real devices.
//
// Pad mapping (model axes x, y, z, rx, ry, rz; the input manager's channels 0-5 follow them):
// left stick x, y; right stick x on z and y on ry; left trigger on rx, right trigger on rz (0 at
// rest, the top of the range fully pressed). The d-pad is hat 0; buttons in SDL's order (A, B,
// X, Y, Back, Guide, Start, left stick, right stick, left and right shoulder, then the extra
// buttons from 11).
#include <SDL.h>

#include <cstdint>
#include <vector>

#include "platform/Backend.h"

namespace platform::desktop {

class SdlInputHost final : public InputHost {
public:
    // The keyboard's key names and the controllers already attached.
    void Open();
    void Close();
    // Key, mouse and controller-device events; the rest is the window host's.
    void HandleEvent(const SDL_Event& event);
    // Copies every open pad's sticks, buttons and d-pad into the model.
    void RefreshControllers();

    bool SetConstantForce(int controller, std::int32_t magnitude, int axisCount) override;
    bool IsCapsLockOn() override;
    void SendCapsLockKey(bool keyUp) override;
    // SDL's relative mouse mode on the window while held: the pointer hidden and grabbed, its
    // movement reported past the window's and the screen's edges.
    void HoldMouse(WindowId window, bool held) override;

    // The scan code (platform/Input.h numbering) of an SDL scancode; 0 for keys without one.
    static std::uint32_t ScanCodeOf(SDL_Scancode scancode);
    // The wheel's movement in the model's units (kWheelNotch a notch), positive away from the user.
    static int WheelDistance(const SDL_MouseWheelEvent& wheel);

private:
    struct Pad {
        SDL_GameController* controller;
        SDL_JoystickID instance;
        int model;  // attachment index in the model
    };
    static constexpr int kMaxPads = 8;

    void InstallKeyNames();
    void AddPad(int deviceIndex);
    void RemovePad(SDL_JoystickID instance);

    std::vector<Pad> m_pads;
};

}  // namespace platform::desktop
