/*
 * Opens the attached controllers, reads the selected one into arrays of button and axis values,
 * and drives its force feedback. Create has to succeed before Poll does anything; it fills the
 * record slots through an enumeration callback and then sets up each device. Poll moves the
 * current arrays into the previous ones, reads the new state and advances two rumble patterns,
 * whose levels become one constant force. The lookups by code or channel only read those arrays,
 * so comparing current with previous shows what changed between two polls.
 */
#include "input/JoystickSet.h"

#include "core/WholeNumber.h"
#include "input/ReleaseInputDevice.h"

#include <cmath>
#include <cstring>

namespace {
// Hat angles count hundredths of a degree clockwise from up, so 9000 is a quarter turn.
constexpr uint32_t kPovUp = 0;
constexpr uint32_t kPovRight = 9000;
constexpr uint32_t kPovDown = 18000;
constexpr uint32_t kPovLeft = 27000;
constexpr float kAxisScale = 0.001f;
constexpr int kHatCount = 4;
constexpr int kButtonCount = 32;

struct Enumeration {
    JoystickSet::Record* records;
    platform::InputSystem* system;
    int* count;
    int nextSlot;
};

bool AddController(void* context, const platform::ControllerInstance& controller) {
    auto& e = *static_cast<Enumeration*>(context);
    platform::InputDevice* device = platform::CreateController(e.system, controller);
    if (!device) return true;  // try the next one
    // Only an opened device uses up a slot, so the records fill from 0 without gaps. Returning
    // false at kMaxControllers ends the enumeration and keeps nextSlot inside the array.
    e.records[e.nextSlot++].device = device;
    ++*e.count;
    return *e.count < JoystickSet::kMaxControllers;
}

struct RangeSetter {
    platform::InputDevice* device;
};

bool SetRangeOfAxis(void* context, const platform::DeviceObject& object) {
    if (!(object.flags & platform::kObjectAxis)) return true;
    auto& s = *static_cast<RangeSetter*>(context);
    return platform::SetAxisRange(s.device, object.id, -JoystickSet::kAxisRange, JoystickSet::kAxisRange);
}

bool CountActuator(void* context, const platform::DeviceObject& object) {
    if ((object.flags & platform::kObjectAxis) && (object.flags & platform::kObjectForceActuator))
        ++*static_cast<int*>(context);
    return true;
}

// The first hat has its own start code; the others follow in steps of four from kHat2Up, so hat
// index 2 starts at kHat2Up + 4.
uint32_t HatBase(int hat) { return hat == 0 ? kHat1Up : kHat2Up + 4u * static_cast<uint32_t>(hat - 1); }
}  // namespace

JoystickSet::JoystickSet() = default;

void JoystickSet::Create(platform::WindowId window, platform::InputSystem* system, uint32_t cooperative) {
    // Old devices and effects go first, because the loop below overwrites the records that point
    // to them.
    Release();
    system_ = system;
    for (Record& r : records_) r = Record{};
    std::memset(axes_, 0, sizeof axes_);
    std::memset(previousAxes_, 0, sizeof previousAxes_);
    std::memset(buttons_, 0, sizeof buttons_);
    std::memset(previousButtons_, 0, sizeof previousButtons_);
    patternA_.Clear();
    patternB_.Clear();
    strength_ = 1.0f;
    selected_ = 0;
    count_ = 0;
    created_ = false;
    forceActive_ = false;

    Enumeration enumeration{records_, system, &count_, 0};
    if (!platform::EnumerateControllers(system, AddController, &enumeration)) return;

    for (Record& record : records_) {
        if (!record.device) continue;
        if (!SetUpDevice(record, window, cooperative)) {
            // The set is unusable: nothing opened so far is kept.
            for (Record& r : records_) ReleaseRecord(r);
            return;
        }
    }
    // An enumeration that succeeds without finding a device gets here too. The set then counts as
    // created, but a sampling Poll finds the slot empty and returns false.
    created_ = true;
}

// Data format, cooperative level and axis ranges are required, as is exclusive access on a force
// feedback device; a failure there makes Create give up the whole set. Capabilities, name, dead
// zone, auto-centring and the effect are optional, and their failure does not stop the device from
// being used for buttons and axes.
bool JoystickSet::SetUpDevice(Record& record, platform::WindowId window, uint32_t cooperative) {
    platform::InputDevice* device = record.device;
    if (!platform::SetDataFormat(device, platform::InputDataFormat::Controller)) return false;
    if (!platform::SetCooperativeLevel(device, window, cooperative | platform::kCoopForeground)) return false;
    RangeSetter ranges{device};
    if (!platform::EnumerateObjects(device, SetRangeOfAxis, &ranges)) return false;

    platform::DeviceCapabilities caps{};
    if (platform::GetCapabilities(device, &caps))
        record.forceFeedback = (caps.flags & platform::kDeviceForceFeedback) != 0;
    if (!platform::GetProductName(device, record.name, kNameLength)) record.name[0] = 0;
    platform::SetDeadZone(device, kDeadZone);

    if (!record.forceFeedback) return true;
    // Force feedback needs exclusive access, so the level is raised here unless the first call
    // already asked for exactly that.
    if (cooperative != platform::kCoopExclusive &&
        !platform::SetCooperativeLevel(device, window, platform::kCoopExclusive | platform::kCoopForeground))
        return false;
    platform::SetAutoCenter(device, false);
    record.actuatorAxes = 0;
    platform::EnumerateObjects(device, CountActuator, &record.actuatorAxes);
    record.effect = platform::CreateConstantForce(device, record.actuatorAxes == 1 ? 1 : 2);
    return true;
}

void JoystickSet::ReleaseRecord(Record& record) {
    // The effect was created on the device, so it is unloaded before the device is released.
    // Setting it to null lets this run again on the same record.
    if (record.effect) {
        platform::UnloadEffect(record.effect);
        record.effect = nullptr;
    }
    ReleaseInputDevice(record.device);
}

void JoystickSet::Release() {
    for (Record& r : records_) ReleaseRecord(r);
    created_ = false;
}

platform::InputDevice* JoystickSet::SelectedDevice() const {
    return selected_ >= 0 && selected_ < kMaxControllers ? records_[selected_].device : nullptr;
}

bool JoystickSet::Poll(bool sampling) {
    if (!created_ || selected_ < 0 || selected_ >= kMaxControllers) return false;
    // The history advances even when sampling is off. A button pressed in the last sample then
    // reads as down in both arrays, so the press counts as new for one poll only.
    std::memcpy(previousButtons_, buttons_, sizeof buttons_);
    std::memcpy(previousAxes_, axes_, sizeof axes_);
    if (!sampling) return true;

    // Cleared before the device test too: an empty slot reads as nothing held, not as the
    // last state of the controller selected before it.
    std::memset(buttons_, 0, sizeof buttons_);
    std::memset(axes_, 0, sizeof axes_);
    Record& record = records_[selected_];
    if (!record.device) return false;
    if (platform::PollDevice(record.device) != platform::InputResult::Ok) {
        // Acquiring only serves the next poll. This one reports failure with the current arrays
        // already cleared, so a lost controller does not leave buttons held.
        if (platform::Acquire(record.device) == platform::InputResult::InputLost) platform::Acquire(record.device);
        return false;
    }
    if (record.forceFeedback) UpdateForce(record);

    platform::ControllerState state{};
    if (platform::ReadControllerState(record.device, &state) != platform::InputResult::Ok) return false;
    ReadState(state);
    return true;
}

void JoystickSet::ReadState(const platform::ControllerState& state) {
    for (int hat = 0; hat < kHatCount; ++hat) {
        uint32_t base = HatBase(hat) - kControllerCodes;
        uint32_t pov = state.pov[hat];
        // Diagonals and the centred value set none of the four.
        buttons_[base + 0] = pov == kPovUp ? 0x80 : 0;
        buttons_[base + 1] = pov == kPovDown ? 0x80 : 0;
        buttons_[base + 2] = pov == kPovLeft ? 0x80 : 0;
        buttons_[base + 3] = pov == kPovRight ? 0x80 : 0;
    }
    for (int i = 0; i < kButtonCount; ++i)
        buttons_[kControllerButton1 - kControllerCodes + i] = state.buttons[i] & 0x80;
    // Y and the sliders are negated so that pushing forward reads positive.
    axes_[0] = static_cast<float>(state.x) * kAxisScale;
    axes_[1] = -(static_cast<float>(state.y) * kAxisScale);
    axes_[2] = static_cast<float>(state.z) * kAxisScale;
    axes_[3] = static_cast<float>(state.rx) * kAxisScale;
    axes_[4] = static_cast<float>(state.ry) * kAxisScale;
    axes_[5] = static_cast<float>(state.rz) * kAxisScale;
    axes_[6] = -(static_cast<float>(state.sliders[0]) * kAxisScale);
    axes_[7] = -(static_cast<float>(state.sliders[1]) * kAxisScale);
}

// Nonzero levels send a force on every call. Once both levels are zero, one successful zero force
// ends the effect, and further idle calls send nothing.
void JoystickSet::UpdateForce(Record& record) {
    patternA_.Advance();
    patternB_.Advance();
    float a = patternA_.Level();
    float b = patternB_.Level();
    float x = a * strength_ * kForceScale;
    float y = b * strength_ * kForceScale;
    if (a != 0.0f || b != 0.0f) {
        if (SetForce(x, y, record)) forceActive_ = true;
    } else if (forceActive_) {
        // A failed stop keeps the flag, so the zero force is sent again next poll.
        if (SetForce(x, y, record)) forceActive_ = false;
    }
}

bool JoystickSet::SetForce(float x, float y, Record& record) {
    if (!record.effect || record.actuatorAxes == 0) return false;
    // A single actuator keeps the sign of x and ignores y. Otherwise the strength is the length of
    // the vector, so x 300 and y 400 give 500 and the direction is not passed on.
    float magnitude = record.actuatorAxes == 1 ? x : std::sqrt(x * x + y * y);
    // NaN is the one value that differs from itself, and it would pass both clamps below.
    if (!(magnitude == magnitude)) magnitude = 0.0f;
    // Clamped before the conversion so that no float lies outside the integer range.
    if (magnitude > static_cast<float>(kMaxMagnitude)) magnitude = static_cast<float>(kMaxMagnitude);
    if (magnitude < -static_cast<float>(kMaxMagnitude)) magnitude = -static_cast<float>(kMaxMagnitude);
    return platform::SetConstantForce(record.effect, WholePartOr<int32_t>(magnitude, 0));
}

bool JoystickSet::IsDown(uint32_t code) const {
    return code >= kControllerCodes && code < kControllerCodes + kControllerCodeCount &&
           buttons_[code - kControllerCodes] != 0;
}

bool JoystickSet::WasDown(uint32_t code) const {
    return code >= kControllerCodes && code < kControllerCodes + kControllerCodeCount &&
           previousButtons_[code - kControllerCodes] != 0;
}

float JoystickSet::AxisValue(int channel) const {
    return channel >= 0 && channel < kControllerAxisChannels ? axes_[channel] : 0.0f;
}

float JoystickSet::PreviousAxisValue(int channel) const {
    return channel >= 0 && channel < kControllerAxisChannels ? previousAxes_[channel] : 0.0f;
}

bool JoystickSet::SetPattern(uint32_t flags, const float* sequence) {
    if (!sequence) return false;
    // Bit 1 picks the pattern, bit 0 the channel in it, and higher bits are ignored: flags 3 sets
    // channel 1 of patternB_, flags 0 sets channel 0 of patternA_.
    RumblePattern& pattern = (flags & 2) ? patternB_ : patternA_;
    pattern.SetChannel(static_cast<int>(flags & 1), sequence);
    return true;
}

bool JoystickSet::SelectController(int index) {
    if (index < 0 || index >= kMaxControllers) return false;
    // A slot without a device is accepted here; a sampling Poll then returns false.
    selected_ = index;
    return true;
}

const char16_t* JoystickSet::GetControllerName(int index) const {
    if (index < 0 || index >= kMaxControllers) return u"-";
    // The pointer leads into the record itself, so the text behind it can change with the next
    // Create.
    return records_[index].name;
}
