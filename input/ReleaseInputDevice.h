#pragma once
#include "platform/Input.h"

// Unacquires, releases and forgets a device, so that no later path releases it again.
inline void ReleaseInputDevice(platform::InputDevice*& device) {
    if (!device) return;
    platform::Unacquire(device);
    platform::ReleaseDevice(device);
    device = nullptr;
}
