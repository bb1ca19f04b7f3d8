/*
 * Turns buffered key events into a table of state bytes that lasts from poll to poll, where bit
 * 0x80 means down. Create has to succeed before Poll does any work. A poll saves the table as the
 * previous one; a sampling poll then carries out releases held over from the last sample and
 * applies the new events in their order.
 */
#include "input/Keyboard.h"

#include "input/ReleaseInputDevice.h"

#include <cstring>

void Keyboard::Create(platform::WindowId window, platform::InputSystem* system, uint32_t cooperative) {
    if (created_) return;
    device_ = platform::CreateKeyboard(system);
    if (!device_) return;
    if (!platform::SetDataFormat(device_, platform::InputDataFormat::Keyboard) ||
        !platform::SetCooperativeLevel(device_, window,
                                       cooperative | platform::kCoopForeground | platform::kCoopNoWindowsKey) ||
        !platform::SetBufferSize(device_, kBufferSize)) {
        ReleaseInputDevice(device_);
        return;
    }
    platform::Acquire(device_);
    std::memset(keys_, 0, sizeof keys_);
    std::memset(releaseNext_, 0, sizeof releaseNext_);
    SetCapsLock(false);
    created_ = true;
}

void Keyboard::Release() {
    ReleaseInputDevice(device_);
    created_ = false;
}

bool Keyboard::Poll(bool sampling) {
    if (!device_ || !created_) return false;
    // Copied before the sampling check, so a non-sampling poll makes both tables equal and a press
    // is not reported as new twice.
    std::memcpy(previousKeys_, keys_, sizeof keys_);
    if (!sampling) return true;
    // Comes after the copy above, so a tapped key is down in previousKeys_ and up in keys_.
    for (int key = 0; key < kKeyCount; ++key)
        if (releaseNext_[key]) keys_[key] = 0, releaseNext_[key] = false;
    platform::InputEvent events[kBufferSize];
    int count = 0;
    if (platform::PollDevice(device_) != platform::InputResult::Ok ||
        platform::ReadEvents(device_, events, kBufferSize, &count) != platform::InputResult::Ok) {
        // A lost keyboard reads as nothing pressed until it delivers again.
        platform::Acquire(device_);
        std::memset(keys_, 0, sizeof keys_);
        return false;
    }
    bool pressed[kKeyCount] = {};
    for (int i = 0; i < count; ++i) {
        const int key = int(events[i].offset & 0xFF);
        const auto state = static_cast<uint8_t>(events[i].data & 0xFF);
        const bool down = (state & 0x80) != 0;
        // A release after a press in this same sample waits for the next sample, or the two
        // would cancel and the press never be seen.
        if (!down && pressed[key]) {
            releaseNext_[key] = true;
            continue;
        }
        keys_[key] = state;
        pressed[key] = down;
        // Down, up, down in one sample cancels the held-over release: the key ends the sample down
        // and stays down.
        releaseNext_[key] = false;
    }
    return true;
}

void Keyboard::SetCapsLock(bool on) {
    if (platform::IsCapsLockOn() == on) return;
    platform::SendCapsLockKey(false);
    platform::SendCapsLockKey(true);
}

bool Keyboard::IsCapsLockOn() { return platform::IsCapsLockOn(); }
