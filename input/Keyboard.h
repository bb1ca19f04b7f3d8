#pragma once
// The system keyboard of the input manager: 256 key states by scan code, current and of the
// poll before, filled from up to 20 buffered events per sampling poll. A key pressed and released
// within one sample reads as down in that sample and up in the next, so a short tap on a slow
// frame is still seen as a press.
#include "input/ControlCodes.h"
#include "platform/Input.h"

#include <cstdint>

class Keyboard {
public:
    static constexpr int kBufferSize = 20;

    // Opens the keyboard with the cooperative argument (the manager passes 1) and switches Caps
    // Lock off; a keyboard that cannot be set up is released and stays not created.
    void Create(platform::WindowId window, platform::InputSystem* system, uint32_t cooperative);
    void Release();
    bool Poll(bool sampling);

    bool IsDown(uint32_t code) const { return (keys_[code & 0xFF] & 0x80) != 0; }
    bool WasDown(uint32_t code) const { return (previousKeys_[code & 0xFF] & 0x80) != 0; }
    // Whether the keyboard has a device to read.
    bool IsCreated() const { return created_; }
    platform::InputDevice* Device() const { return device_; }

    static void SetCapsLock(bool on);
    static bool IsCapsLockOn();

private:
    bool created_ = false;
    platform::InputDevice* device_ = nullptr;
    uint8_t keys_[kKeyCount] = {};
    uint8_t previousKeys_[kKeyCount] = {};
    // Keys tapped within the last sample: released at the start of the next one.
    bool releaseNext_[kKeyCount] = {};
};
