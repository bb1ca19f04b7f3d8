/*
 * Sums buffered mouse events into one movement per sample and keeps button states from poll to
 * poll. Create sets up the device and clears both the current and the previous state; a poll first
 * moves current to previous, then, when sampling, reads new events. A failed read tries to acquire
 * the device again and clears the current state.
 */
#include "input/Mouse.h"

#include "input/ReleaseInputDevice.h"

#include <cstring>

void Mouse::ClearCurrent() {
    x_ = y_ = wheel_ = 0;
    std::memset(buttons_, 0, sizeof buttons_);
}

void Mouse::Create(platform::WindowId window, platform::InputSystem* system, uint32_t cooperative) {
    if (created_) return;
    device_ = platform::CreateMouse(system);
    if (!device_) return;
    platform::SetDataFormat(device_, platform::InputDataFormat::Mouse);
    // A mouse that cannot be set up is released at once rather than kept until shut-down.
    if (!platform::SetCooperativeLevel(device_, window, cooperative | platform::kCoopForeground) ||
        !platform::SetBufferSize(device_, kBufferSize)) {
        ReleaseInputDevice(device_);
        return;
    }
    ClearCurrent();
    previousX_ = previousY_ = previousWheel_ = 0;
    std::memset(previousButtons_, 0, sizeof previousButtons_);
    platform::Acquire(device_);
    created_ = true;
}

void Mouse::Release() {
    ReleaseInputDevice(device_);
    created_ = false;
}

bool Mouse::Poll(bool sampling) {
    if (!device_ || !created_) return false;
    previousX_ = x_;
    previousY_ = y_;
    previousWheel_ = wheel_;
    std::memcpy(previousButtons_, buttons_, sizeof buttons_);
    // Between samples the last movement stays, so the cursor moves by it again.
    if (!sampling) return true;
    platform::InputEvent events[kBufferSize];
    int count = 0;
    if (platform::ReadEvents(device_, events, kBufferSize, &count) != platform::InputResult::Ok) {
        platform::Acquire(device_);
        // Without this a button held when the device was lost would stay down, as its release
        // event may not arrive.
        ClearCurrent();
        return false;
    }
    // Movement starts from zero in each sample, while buttons_ is kept because events report
    // changes: X events of 5 and -2 give x_ = 3, and a held button needs no new event.
    x_ = y_ = wheel_ = 0;
    for (int i = 0; i < count; ++i) {
        uint32_t offset = events[i].offset;
        int32_t data = static_cast<int32_t>(events[i].data);
        if (offset == platform::kMouseOffsetX) {
            x_ += data;
        } else if (offset == platform::kMouseOffsetY) {
            y_ += data;
        } else if (offset == platform::kMouseOffsetWheel) {
            wheel_ += data;
        } else if (offset >= platform::kMouseOffsetButton0 &&
                   offset < platform::kMouseOffsetButton0 + kMouseButtonCodeCount) {
            buttons_[offset - platform::kMouseOffsetButton0] = static_cast<uint8_t>(events[i].data & 0xFF);
        }
    }
    return true;
}
