#pragma once
// The game controllers of the input manager: opens every attached controller (at most eight),
// reads the one the player selected into the controller codes 0x1000-0x102F and the axis
// channels 0-7, and drives its force feedback from two rumble patterns through a constant force.
#include "input/ControlCodes.h"
#include "input/RumblePattern.h"
#include "platform/Input.h"

#include <cstdint>

class JoystickSet {
public:
    static constexpr int kMaxControllers = 8;
    static constexpr int kNameLength = 64;
    static constexpr int32_t kAxisRange = 1000;
    static constexpr int32_t kDeadZone = 2500;
    static constexpr float kForceScale = 20000.0f;
    static constexpr int32_t kMaxMagnitude = 10000;

    // One attached controller.
    struct Record {
        platform::InputDevice* device = nullptr;
        platform::ForceEffect* effect = nullptr;
        char16_t name[kNameLength] = {};
        bool forceFeedback = false;
        int actuatorAxes = 0;
    };

    JoystickSet();

    // Opens the attached controllers with the given cooperative argument (the manager passes 2).
    void Create(platform::WindowId window, platform::InputSystem* system, uint32_t cooperative);
    // Unloads every effect and releases every device.
    void Release();
    // Reads the selected controller; a non-sampling poll only moves current to previous.
    bool Poll(bool sampling);

    bool IsDown(uint32_t code) const;
    bool WasDown(uint32_t code) const;
    float GetButtonValue(uint32_t code) const { return IsDown(code) ? 1.0f : 0.0f; }
    float AxisValue(int channel) const;
    float PreviousAxisValue(int channel) const;

    // Plays a vibration sequence: flags bit 0 selects the channel, bit 1 pattern B. False for a
    // null sequence.
    bool SetPattern(uint32_t flags, const float* sequence);
    bool SelectController(int index);
    int SelectedIndex() const { return selected_; }
    // The product name of controller 0-7, "-" for any other index.
    const char16_t* GetControllerName(int index) const;
    int ControllerCount() const { return count_; }
    void SetStrength(float strength) { strength_ = strength; }
    float Strength() const { return strength_; }
    bool IsCreated() const { return created_; }
    bool IsForceActive() const { return forceActive_; }
    const Record& RecordAt(int index) const { return records_[index]; }
    // The selected controller's device, or null (for suspending and resuming).
    platform::InputDevice* SelectedDevice() const;

private:
    bool SetUpDevice(Record& record, platform::WindowId window, uint32_t cooperative);
    void ReleaseRecord(Record& record);
    void UpdateForce(Record& record);
    bool SetForce(float x, float y, Record& record);
    void ReadState(const platform::ControllerState& state);

    Record records_[kMaxControllers];
    int selected_ = 0;
    int count_ = 0;
    bool created_ = false;
    float axes_[kControllerAxisChannels] = {};
    float previousAxes_[kControllerAxisChannels] = {};
    uint8_t buttons_[kControllerCodeCount] = {};
    uint8_t previousButtons_[kControllerCodeCount] = {};
    RumblePattern patternA_;
    RumblePattern patternB_;
    float strength_ = 1.0f;
    bool forceActive_ = false;
    platform::InputSystem* system_ = nullptr;
};
