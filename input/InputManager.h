#pragma once
// The one place where the program reads the keyboard, the mouse and the game controllers.
// Created by the root loading state, which calls Init, polls it once per game tick and destroys
// it on exit. Answers buttons and axes by control code and axis channel, moves a virtual cursor
// that feeds the pointer dispatcher, names keys for the remapping screens, plays vibration
// patterns on the selected controller and lets go of its devices while the game is paused.
// It knows one player: queries for index 1 or more answer false or 0.0.
#include "core/MessageBus.h"
#include "core/RootObject.h"
#include "input/ControlCodes.h"
#include "input/JoystickSet.h"
#include "input/Keyboard.h"
#include "input/Mouse.h"
#include "platform/Input.h"

#include <cstddef>
#include <cstdint>

// Answer of GetControllerStatus.
struct ControllerStatus {
    int32_t kind;       // always 0
    uint8_t connected;  // always 1
    uint8_t reserved[7];
};
static_assert(sizeof(ControllerStatus) == 12);
static_assert(offsetof(ControllerStatus, connected) == 4);

class InputManager : public RootObject, public MessageListener {
public:
    // Device data is read at most once per this many milliseconds of tick time.
    static constexpr uint32_t kSampleIntervalMs = 7;
    static constexpr float kCursorSpeed = 1.75f;

    InputManager();
    ~InputManager() override;

    // "window_size %d %d", "framework_pause" and "framework_unpause"; others are ignored.
    void OnMessage(const char* command, const char* argument) override;

    // Opens the input system and the devices for the main window and the program instance of
    // the WindowHandle service (none when it is missing); false (and disabled) when the input
    // system cannot be created. A device that cannot be opened is never read.
    bool Init();
    // Releases everything; false when not enabled.
    bool Shutdown();
    // Once per game tick: samples the devices when more than 7 ms passed since the last sample,
    // then moves the virtual cursor. False when not enabled.
    bool Poll();

    bool IsDown(int player, uint32_t code) const;
    bool WasDown(int player, uint32_t code) const;
    float GetButtonValue(int player, uint32_t code) const;
    float GetAxisValue(int player, int channel) const;
    // Remapping screens: the first newly pressed key, else controller code, else mouse button.
    bool DetectPressedControl(int player, uint32_t* code) const;
    // The first controller axis that crossed half deflection since the poll before.
    bool DetectMovedAxis(int player, int* channel, bool* positive) const;
    bool GetControllerStatus(int player, ControllerStatus* status) const;
    // The key's name in text, which holds max UTF-16 units including the terminating zero.
    bool GetKeyName(uint32_t code, char16_t* text, int max) const;
    // Plays a vibration sequence on the selected controller (JoystickSet::SetPattern).
    bool PlayRumble(int player, uint32_t flags, const float* sequence);
    bool SelectController(int index) { return joysticks_.SelectController(index); }
    const char16_t* GetControllerName(int index) const { return joysticks_.GetControllerName(index); }
    int ControllerCount() const { return joysticks_.ControllerCount(); }
    void SetRumbleStrength(int player, float value);
    bool IsCapsLockOn() const { return Keyboard::IsCapsLockOn(); }

    // Pause: unacquire keyboard, selected controller and mouse; unpause acquires them again.
    void SuspendDevices();
    void ResumeDevices();

    bool IsEnabled() const { return enabled_; }
    int CursorX() const { return cursorX_; }
    int CursorY() const { return cursorY_; }
    int ClientWidth() const { return clientWidth_; }
    int ClientHeight() const { return clientHeight_; }
    const Keyboard& KeyboardDevice() const { return keyboard_; }
    const Mouse& MouseDevice() const { return mouse_; }
    const JoystickSet& Joysticks() const { return joysticks_; }

    // Button and axis values of the live input manager, 0.0 when there is none.
    static float ButtonValueOf(int player, uint32_t code);
    static float AxisValueOf(int player, int channel);

private:
    bool Answers(int player) const { return enabled_ && player < kInputPlayerCount; }
    bool TestControl(uint32_t code, bool previous) const;
    void UpdatePointer();

    bool enabled_ = false;
    platform::InputSystem* system_ = nullptr;
    Keyboard keyboard_;
    Mouse mouse_;
    JoystickSet joysticks_;
    int clientWidth_ = 0;
    int clientHeight_ = 0;
    int cursorX_ = 0;
    int cursorY_ = 0;
    float cursorSpeed_ = kCursorSpeed;
};
