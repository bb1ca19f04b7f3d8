#pragma once
// The system mouse of the input manager: X, Y and wheel movement of the last sample and eight
// button states, current and of the poll before, from up to 32 buffered events per sampling poll.
#include "input/ControlCodes.h"
#include "platform/Input.h"

#include <cstdint>

class Mouse {
public:
    static constexpr int kBufferSize = 32;

    void Create(platform::WindowId window, platform::InputSystem* system, uint32_t cooperative);
    void Release();
    bool Poll(bool sampling);

    int32_t X() const { return x_; }
    int32_t Y() const { return y_; }
    int32_t Wheel() const { return wheel_; }
    bool IsDown(int button) const { return (buttons_[button & 7] & 0x80) != 0; }
    bool WasDown(int button) const { return (previousButtons_[button & 7] & 0x80) != 0; }
    bool IsCreated() const { return created_; }
    platform::InputDevice* Device() const { return device_; }

private:
    void ClearCurrent();

    bool created_ = false;
    platform::InputDevice* device_ = nullptr;
    int32_t x_ = 0, y_ = 0, wheel_ = 0;
    uint8_t buttons_[kMouseButtonCodeCount] = {};
    int32_t previousX_ = 0, previousY_ = 0, previousWheel_ = 0;
    uint8_t previousButtons_[kMouseButtonCodeCount] = {};
};
