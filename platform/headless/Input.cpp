// Headless input devices: tests script key and mouse events, attach controllers and move their
// sticks, make any call fail, and read back what the game set up, acquired, released and played.
// Device objects live until ResetInput, so a device used or released twice is reported instead of
// touching freed memory.
#include "platform/Input.h"

#include "platform/Backend.h"
#include "platform/Debug.h"

#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Only one exists, inside Backend. CreateInputSystem hands out its address each time, so releasing
// it clears a flag and frees nothing.
struct InputSystem {
    bool live = false;
    InstanceId instance = 0;
};

// Lives inside its InputDevice, so a device has one effect at most and every CreateConstantForce
// on it returns the same pointer.
struct ForceEffect {
    InputDevice* device = nullptr;
};

// The effect points back at the device that contains it, so a device must stay at one address: it
// is held by unique_ptr and must not be copied or moved.
struct InputDevice {
    headless::DeviceRecord record{};
    ForceEffect effect;
};

namespace {
using headless::DeviceKind;
using headless::InputCall;

struct AttachedController {
    headless::ControllerLayout desc;
    std::string name;
    // Stored as scripted, with 0 as the centre. AxisReading clamps to -1..1 when the stick is
    // read.
    float axes[kControllerAxisCount] = {};
    uint32_t pov[4] = {kPovCentred, kPovCentred, kPovCentred, kPovCentred};
    uint8_t buttons[128] = {};
    bool unplugged = false;
};

// One armed failure. Matching calls use up skip first and then remaining; at zero remaining the
// entry stays in the list but no longer matches.
struct ScriptedFailure {
    InputCall call;
    int device;
    int remaining;
    InputResult result;
    int skip;
};

// All state that ResetInput wipes. The raw device pointers here refer to objects owned by the
// devices vector and must be dropped together with it.
struct Backend {
    InputSystem system;
    // Sole owner of the devices. Entries are added by NewDevice and leave only through ResetInput,
    // which keeps released devices readable.
    std::vector<std::unique_ptr<InputDevice>> devices;
    // The newest keyboard created. Releasing it does not clear this, so its record can still be
    // inspected.
    InputDevice* keyboard = nullptr;
    InputDevice* mouse = nullptr;
    std::vector<AttachedController> controllers;
    std::vector<InputDevice*> controllerDevices;  // latest device of each attached controller
    // Kept in the order they were armed, which decides which of two matching entries answers
    // first.
    std::vector<ScriptedFailure> failures;
    // One queue for the keyboard kind, not one per device: events may be pushed before a keyboard
    // exists and go to whichever keyboard reads first.
    std::deque<InputEvent> keyEvents;
    std::deque<InputEvent> mouseEvents;
    std::vector<headless::ForceCommand> forces;
    std::u16string keyNames[256];
    // Separates a key with no name from a key whose name is an empty string.
    bool keyNameSet[256] = {};
    // Answers IsCapsLockOn only while no host is attached.
    bool capsLock = false;
    int capsLockEvents = 0;
    bool inPlay = false;
    WindowId held = kNoWindow;  // the window whose pointer the mouse holds
};

// Built on the first call, so g_keyNamesInstaller can use it during static initialisation without
// depending on the order of globals.
Backend& State() {
    static Backend backend;
    return backend;
}

// Not owned, and kept outside Backend so that ResetInput leaves the host attached.
InputHost* g_inputHost = nullptr;

// Exclusive and foreground, acquired, its window in front and the game in play.
void UpdateMouseHold() {
    // Works out the hold from scratch from current state. Whatever changes one of its inputs must
    // call this afterwards, or the host keeps an outdated hold.
    Backend& b = State();
    const InputDevice* mouse = b.mouse;
    // Both bits must be set; the comparison with wanted below rejects a mouse that has only one of
    // them.
    const uint32_t wanted = kCoopExclusive | kCoopForeground;
    const bool holds = b.inPlay && mouse && mouse->record.releaseCount == 0 && mouse->record.acquired &&
                       (mouse->record.cooperativeFlags & wanted) == wanted &&
                       mouse->record.cooperativeWindow != kNoWindow &&
                       mouse->record.cooperativeWindow == GetForegroundWindow();
    const WindowId window = holds ? mouse->record.cooperativeWindow : kNoWindow;
    // An unchanged window makes no host calls, so callers can run this after any change without
    // sending the host duplicates.
    if (window == b.held) return;
    // The old window is let go before the new one is taken. Moving from window 3 to window 5 gives
    // HoldMouse(3, false), then HoldMouse(5, true).
    if (g_inputHost && b.held != kNoWindow) g_inputHost->HoldMouse(b.held, false);
    b.held = window;
    if (g_inputHost && window != kNoWindow) g_inputHost->HoldMouse(window, true);
}

// Built-in key names of the common scan codes.
struct KeyName {
    // Used directly as the index into Backend::keyNames, whose 256 entries cover every uint8_t.
    uint8_t code;
    const char* name;
};
constexpr KeyName kKeyNames[] = {
    {0x01, "Esc"},        {0x02, "1"},          {0x03, "2"},           {0x04, "3"},
    {0x05, "4"},          {0x06, "5"},          {0x07, "6"},           {0x08, "7"},
    {0x09, "8"},          {0x0A, "9"},          {0x0B, "0"},           {0x0C, "-"},
    {0x0D, "="},          {0x0E, "Backspace"},  {0x0F, "Tab"},         {0x10, "Q"},
    {0x11, "W"},          {0x12, "E"},          {0x13, "R"},           {0x14, "T"},
    {0x15, "Y"},          {0x16, "U"},          {0x17, "I"},           {0x18, "O"},
    {0x19, "P"},          {0x1A, "["},          {0x1B, "]"},           {0x1C, "Enter"},
    {0x1D, "Ctrl"},       {0x1E, "A"},          {0x1F, "S"},           {0x20, "D"},
    {0x21, "F"},          {0x22, "G"},          {0x23, "H"},           {0x24, "J"},
    {0x25, "K"},          {0x26, "L"},          {0x27, ";"},           {0x28, "'"},
    {0x29, "`"},          {0x2A, "Shift"},      {0x2B, "\\"},          {0x2C, "Z"},
    {0x2D, "X"},          {0x2E, "C"},          {0x2F, "V"},           {0x30, "B"},
    {0x31, "N"},          {0x32, "M"},          {0x33, ","},           {0x34, "."},
    {0x35, "/"},          {0x36, "Right Shift"}, {0x37, "Num *"},      {0x38, "Alt"},
    {0x39, "Space"},      {0x3A, "Caps Lock"},  {0x3B, "F1"},          {0x3C, "F2"},
    {0x3D, "F3"},         {0x3E, "F4"},         {0x3F, "F5"},          {0x40, "F6"},
    {0x41, "F7"},         {0x42, "F8"},         {0x43, "F9"},          {0x44, "F10"},
    {0x45, "Pause"},      {0x46, "Scroll Lock"}, {0x47, "Num 7"},      {0x48, "Num 8"},
    {0x49, "Num 9"},      {0x4A, "Num -"},      {0x4B, "Num 4"},       {0x4C, "Num 5"},
    {0x4D, "Num 6"},      {0x4E, "Num +"},      {0x4F, "Num 1"},       {0x50, "Num 2"},
    {0x51, "Num 3"},      {0x52, "Num 0"},      {0x53, "Num Del"},     {0x57, "F11"},
    {0x58, "F12"},        {0x9C, "Num Enter"},  {0x9D, "Right Ctrl"},  {0xB5, "Num /"},
    {0xB8, "Right Alt"},  {0xC7, "Home"},       {0xC8, "Up"},          {0xC9, "Page Up"},
    {0xCB, "Left"},       {0xCD, "Right"},      {0xCF, "End"},         {0xD0, "Down"},
    {0xD1, "Page Down"},  {0xD2, "Insert"},     {0xD3, "Delete"},
};

// Writes only the codes in the table and clears no others, so a full return to the defaults needs
// an empty Backend first, as in ResetInput.
void InstallDefaultKeyNames(Backend& b) {
    for (const KeyName& k : kKeyNames) {
        std::u16string name;
        // Going through unsigned char keeps a byte of 0x80 or more from being sign-extended where
        // char is signed.
        for (const char* c = k.name; *c; ++c) name.push_back(static_cast<unsigned char>(*c));
        b.keyNames[k.code] = name;
        b.keyNameSet[k.code] = true;
    }
}

// Its constructor fills the table once at startup, so key names work without a prior ResetInput.
struct KeyNamesInstaller {
    KeyNamesInstaller() { InstallDefaultKeyNames(State()); }
};
const KeyNamesInstaller g_keyNamesInstaller;

// Gives the number that FailInput uses to pick a device. Controllers use their own attach index,
// so a failure armed for controller 1 leaves controller 0 alone.
int TargetOf(const InputDevice* device) {
    if (!device) return headless::kAnyDevice;
    switch (device->record.kind) {
        case DeviceKind::Keyboard: return headless::kKeyboardDevice;
        case DeviceKind::Mouse: return headless::kMouseDevice;
        case DeviceKind::Controller: return device->record.index;
    }
    return headless::kAnyDevice;
}

// True (with the scripted answer) when a failure is armed for this call and device.
bool Fails(InputCall call, int target, InputResult* result = nullptr) {
    // Asking uses up the failure, so call this once per operation. Armed with times 2 and skip 1,
    // the first matching call passes, the second and third fail, and the fourth passes.
    for (ScriptedFailure& f : State().failures) {
        if (f.call != call || f.remaining <= 0) continue;
        if (f.device != headless::kAnyDevice && f.device != target) continue;
        // A skipped call still goes on to later entries, so one call can count down several skips
        // and may yet fail on another entry.
        if (f.skip > 0) {
            --f.skip;
            continue;
        }
        // Returning at the first hit leaves the counts of later entries untouched.
        --f.remaining;
        if (result) *result = f.result;
        return true;
    }
    return false;
}

// A device that was released is reported and treated as failing.
bool Usable(const InputDevice* device, const char* what) {
    // Null fails silently; only use after release is printed.
    if (!device) return false;
    if (device->record.releaseCount > 0) {
        DebugPrintf("headless input: %s on a released device\n", what);
        return false;
    }
    return true;
}

// The device is usable and no failure is armed for this call on it.
bool Allowed(const InputDevice* device, InputCall call, const char* what) {
    // Usable runs first, so a call on a null or released device does not use up an armed failure.
    // The scripted result is dropped because these callers only return success or not.
    return Usable(device, what) && !Fails(call, TargetOf(device));
}

// The device starts unacquired, with full default axis ranges, and is owned by State().devices.
// Callers get a plain pointer that is valid until ResetInput.
InputDevice* NewDevice(DeviceKind kind, int index) {
    auto device = std::make_unique<InputDevice>();
    device->record.kind = kind;
    device->record.index = index;
    device->record.format = InputDataFormat::Keyboard;
    for (int i = 0; i < kControllerAxisCount; ++i) {
        device->record.rangeMin[i] = 0;
        device->record.rangeMax[i] = 65535;
    }
    device->effect.device = device.get();
    // Taken before the move below, which leaves the unique_ptr empty.
    InputDevice* raw = device.get();
    State().devices.push_back(std::move(device));
    return raw;
}

// Reports a stick position through the axis range and dead zone, as a driver does.
int32_t AxisReading(const InputDevice* device, int axis, float position) {
    const headless::DeviceRecord& r = device->record;
    // Scripted positions are not checked when stored, so anything outside -1..1 is cut here.
    double p = position < -1.0f ? -1.0 : (position > 1.0f ? 1.0 : position);
    // The dead zone is in ten-thousandths of full travel: 2000 means 0.2.
    double dead = r.deadZone / 10000.0;
    double magnitude = std::fabs(p);
    double scaled = 0.0;
    // Travel beyond the dead zone is stretched to fill the whole range, so there is no jump at its
    // edge. With dead 0.2, position 0.6 gives (0.6 - 0.2) / 0.8 = 0.5, which reads 500 on a range
    // of -1000..1000. The test on dead avoids dividing by zero at 10000, where the axis stays
    // centred.
    if (magnitude > dead && dead < 1.0) scaled = (magnitude - dead) / (1.0 - dead);
    if (p < 0) scaled = -scaled;
    // Widened to double before adding, since the sum or difference of two int32_t limits can
    // overflow.
    double centre = (static_cast<double>(r.rangeMin[axis]) + r.rangeMax[axis]) / 2.0;
    double half = (static_cast<double>(r.rangeMax[axis]) - r.rangeMin[axis]) / 2.0;
    // Halves round away from zero, so a centred stick on the default 0..65535 range reads 32768,
    // not 32767.
    return static_cast<int32_t>(std::lround(centre + scaled * half));
}

InputResult ReadQueue(InputDevice* device, std::deque<InputEvent>& queue, InputEvent* events,
                      int capacity, int* count) {
    *count = 0;
    InputResult failure;
    // A scripted failure is tested before acquisition, so it shows even on an unacquired device.
    // Neither early return removes anything from the queue.
    if (Fails(InputCall::ReadEvents, TargetOf(device), &failure)) return failure;
    if (!device->record.acquired) return InputResult::NotAcquired;
    // Events beyond the device's buffer were lost when they arrived.
    std::size_t kept = static_cast<std::size_t>(device->record.bufferSize > 0 ? device->record.bufferSize : 0);
    // Trims from the back, so the oldest events survive: with 10 queued and a buffer of 8, the
    // last two are lost. A buffer size of zero or less drops them all.
    if (queue.size() > kept) queue.resize(kept);
    // Events that do not fit in capacity stay queued for the next read.
    while (*count < capacity && !queue.empty()) {
        events[(*count)++] = queue.front();
        queue.pop_front();
    }
    return InputResult::Ok;
}

// Null for keyboards and mice. The pointer goes into a vector that AttachController can
// reallocate, so do not keep it across calls.
AttachedController* AttachedOf(const InputDevice* device) {
    if (device->record.kind != DeviceKind::Controller) return nullptr;
    // A negative index becomes a huge unsigned value and fails the bound check below.
    std::size_t i = static_cast<std::size_t>(device->record.index);
    return i < State().controllers.size() ? &State().controllers[i] : nullptr;
}

bool Unplugged(const InputDevice* device) {
    const AttachedController* pad = AttachedOf(device);
    return pad && pad->unplugged;
}
}  // namespace

// Null detaches the host; caps lock and force commands then rely on the recorded state alone. The
// host must outlive its attachment.
void AttachInputHost(InputHost* host) { g_inputHost = host; }

InputHost* AttachedInputHost() { return g_inputHost; }

// Creating again reuses the same object and overwrites the instance.
InputSystem* CreateInputSystem(InstanceId instance) {
    if (Fails(InputCall::CreateSystem, headless::kAnyDevice)) return nullptr;
    State().system.live = true;
    State().system.instance = instance;
    return &State().system;
}

// The instance is kept, so InputSystemInstance still answers after release.
void ReleaseInputSystem(InputSystem* system) {
    if (system) system->live = false;
}

// Each call makes a fresh device. An earlier keyboard stays in the device list, but KeyboardRecord
// now follows the new one.
InputDevice* CreateKeyboard(InputSystem* system) {
    if (!system || Fails(InputCall::CreateKeyboard, headless::kKeyboardDevice)) return nullptr;
    State().keyboard = NewDevice(DeviceKind::Keyboard, 0);
    return State().keyboard;
}

InputDevice* CreateMouse(InputSystem* system) {
    if (!system || Fails(InputCall::CreateMouse, headless::kMouseDevice)) return nullptr;
    State().mouse = NewDevice(DeviceKind::Mouse, 0);
    return State().mouse;
}

bool EnumerateControllers(InputSystem* system,
                          bool (*visit)(void* context, const ControllerInstance& controller),
                          void* context) {
    if (!system || Fails(InputCall::EnumerateControllers, headless::kAnyDevice)) return false;
    // Size is read again on each pass, so a controller attached by the visitor is visited too.
    // Unplugged ones are still listed, and a visitor that stops early still counts as success.
    for (std::size_t i = 0; i < State().controllers.size(); ++i) {
        if (!visit(context, ControllerInstance{static_cast<uint32_t>(i)})) break;
    }
    return true;
}

InputDevice* CreateController(InputSystem* system, const ControllerInstance& controller) {
    int index = static_cast<int>(controller.id);
    // An unknown id is refused before the failure check, so it does not use up an armed
    // CreateController failure.
    if (!system || controller.id >= State().controllers.size()) return nullptr;
    if (Fails(InputCall::CreateController, index)) return nullptr;
    InputDevice* device = NewDevice(DeviceKind::Controller, index);
    // Controllers may have been attached since the last call. Growing to the current count makes
    // the index below valid and leaves null for those without a device.
    State().controllerDevices.resize(State().controllers.size(), nullptr);
    State().controllerDevices[controller.id] = device;
    return device;
}

void ReleaseDevice(InputDevice* device) {
    if (!device) return;
    // A repeated release is only reported; the object still exists, so the count can be kept.
    if (++device->record.releaseCount > 1) DebugPrintf("headless input: device released twice\n");
    device->record.acquired = false;
    // The nonzero releaseCount ends any hold that belonged to this mouse.
    UpdateMouseHold();
}

bool SetDataFormat(InputDevice* device, InputDataFormat format) {
    if (!Allowed(device, InputCall::SetDataFormat, "SetDataFormat")) return false;
    // Recorded for tests only: the read functions go by the device kind, not by this format.
    device->record.formatSet = true;
    device->record.format = format;
    return true;
}

bool SetCooperativeLevel(InputDevice* device, WindowId window, uint32_t flags) {
    if (!Allowed(device, InputCall::SetCooperativeLevel, "SetCooperativeLevel")) return false;
    device->record.cooperativeWindow = window;
    device->record.cooperativeFlags = flags;
    // A new window or new flags can start, end or move the hold at once.
    UpdateMouseHold();
    return true;
}

bool SetBufferSize(InputDevice* device, int events) {
    if (!Allowed(device, InputCall::SetBufferSize, "SetBufferSize")) return false;
    // Takes effect at the next ReadEvents, including on events already queued.
    device->record.bufferSize = events;
    return true;
}

InputResult Acquire(InputDevice* device) {
    if (!Usable(device, "Acquire")) return InputResult::Failed;
    InputResult failure;
    // The scripted result is passed on as it is, and comes before the unplugged check.
    if (Fails(InputCall::Acquire, TargetOf(device), &failure)) return failure;
    if (Unplugged(device)) return InputResult::InputLost;
    device->record.acquired = true;
    // Counts successes only, including an Acquire on a device that is already acquired.
    ++device->record.acquireCount;
    UpdateMouseHold();
    return InputResult::Ok;
}

void Unacquire(InputDevice* device) {
    if (!Usable(device, "Unacquire")) return;
    device->record.acquired = false;
    // Counts every call on a usable device, even one that was not acquired.
    ++device->record.unacquireCount;
    UpdateMouseHold();
}

// Changes no device state; it only reports, in order, release, scripted failure, unplugging and
// missing acquisition.
InputResult PollDevice(InputDevice* device) {
    if (!Usable(device, "Poll")) return InputResult::Failed;
    InputResult failure;
    if (Fails(InputCall::Poll, TargetOf(device), &failure)) return failure;
    if (Unplugged(device)) return InputResult::InputLost;
    return device->record.acquired ? InputResult::Ok : InputResult::NotAcquired;
}

InputResult ReadEvents(InputDevice* device, InputEvent* events, int capacity, int* count) {
    *count = 0;
    if (!Usable(device, "ReadEvents")) return InputResult::Failed;
    // Controllers have no event queue here and fall through to Failed; their input comes from
    // ReadControllerState.
    if (device->record.kind == DeviceKind::Keyboard)
        return ReadQueue(device, State().keyEvents, events, capacity, count);
    if (device->record.kind == DeviceKind::Mouse)
        return ReadQueue(device, State().mouseEvents, events, capacity, count);
    return InputResult::Failed;
}

InputResult ReadControllerState(InputDevice* device, ControllerState* state) {
    if (!Usable(device, "ReadControllerState")) return InputResult::Failed;
    AttachedController* pad = AttachedOf(device);
    if (!pad) return InputResult::Failed;
    InputResult failure;
    // Every failing path returns before the caller's state is written, so it keeps its previous
    // contents.
    if (Fails(InputCall::ReadState, TargetOf(device), &failure)) return failure;
    if (pad->unplugged) return InputResult::InputLost;
    if (!device->record.acquired) return InputResult::NotAcquired;
    std::memset(state, 0, sizeof *state);
    // Fixes which field each axis number fills: SetControllerAxis on axis 2 shows up in z, on axis
    // 6 in sliders[0]. The order must match the axis object ids used by EnumerateObjects and
    // SetAxisRange.
    int32_t* axes[kControllerAxisCount] = {&state->x,  &state->y,  &state->z,          &state->rx,
                                           &state->ry, &state->rz, &state->sliders[0], &state->sliders[1]};
    for (int i = 0; i < kControllerAxisCount; ++i) *axes[i] = AxisReading(device, i, pad->axes[i]);
    std::memcpy(state->pov, pad->pov, sizeof state->pov);
    std::memcpy(state->buttons, pad->buttons, sizeof state->buttons);
    return InputResult::Ok;
}

// Object ids are the axis number for axes, 0x100 plus the hat for hats and 0x200 plus the button
// for buttons. SetAxisRange takes only the axis ids.
bool EnumerateObjects(InputDevice* device, bool (*visit)(void* context, const DeviceObject& object),
                      void* context) {
    if (!Usable(device, "EnumerateObjects")) return false;
    AttachedController* pad = AttachedOf(device);
    if (!pad || Fails(InputCall::EnumerateObjects, TargetOf(device))) return false;
    for (int i = 0; i < kControllerAxisCount; ++i) {
        uint32_t flags = kObjectAxis;
        // The first actuatorAxes axes carry the motors: with a value of 2, axes 0 and 1 get the
        // flag.
        if (pad->desc.forceFeedback && i < pad->desc.actuatorAxes) flags |= kObjectForceActuator;
        // A visitor that stops the walk is not a failure, so the result is still true.
        if (!visit(context, DeviceObject{static_cast<uint32_t>(i), flags})) return true;
    }
    for (int i = 0; i < 4; ++i) {
        if (!visit(context, DeviceObject{static_cast<uint32_t>(0x100 + i), kObjectPov})) return true;
    }
    for (int i = 0; i < 32; ++i) {
        if (!visit(context, DeviceObject{static_cast<uint32_t>(0x200 + i), kObjectButton})) return true;
    }
    return true;
}

bool SetAxisRange(InputDevice* device, uint32_t objectId, int32_t minimum, int32_t maximum) {
    if (!Usable(device, "SetAxisRange") || objectId >= static_cast<uint32_t>(kControllerAxisCount))
        return false;
    // The failure check comes first, so even a bad range uses up an armed failure. Requiring
    // minimum below maximum keeps AxisReading from reversing or flattening the axis.
    if (Fails(InputCall::SetAxisRange, TargetOf(device)) || minimum >= maximum) return false;
    device->record.rangeMin[objectId] = minimum;
    device->record.rangeMax[objectId] = maximum;
    return true;
}

bool SetDeadZone(InputDevice* device, int32_t deadZone) {
    if (!Allowed(device, InputCall::SetDeadZone, "SetDeadZone")) return false;
    // Values outside the scale are refused and leave the earlier dead zone in place.
    if (deadZone < 0 || deadZone > 10000) return false;
    device->record.deadZone = deadZone;
    return true;
}

bool SetAutoCenter(InputDevice* device, bool on) {
    if (!Allowed(device, InputCall::SetAutoCenter, "SetAutoCenter")) return false;
    device->record.autoCenter = on;
    return true;
}

bool GetCapabilities(InputDevice* device, DeviceCapabilities* capabilities) {
    if (!Allowed(device, InputCall::GetCapabilities, "GetCapabilities")) return false;
    AttachedController* pad = AttachedOf(device);
    *capabilities = DeviceCapabilities{};
    // A keyboard or mouse succeeds with default capabilities.
    if (pad) {
        capabilities->flags = pad->desc.forceFeedback ? kDeviceForceFeedback : 0;
        capabilities->axes = kControllerAxisCount;
        // The same 32 buttons and 4 hats that EnumerateObjects lists.
        capabilities->buttons = 32;
        capabilities->povs = 4;
    }
    return true;
}

bool GetProductName(InputDevice* device, char16_t* name, int capacity) {
    // Even an empty name needs room for the terminator, which is written first so that later
    // failures leave an empty string.
    if (capacity <= 0) return false;
    name[0] = 0;
    if (!Allowed(device, InputCall::GetProductName, "GetProductName")) return false;
    AttachedController* pad = AttachedOf(device);
    if (!pad) return false;
    int n = 0;
    // Stops one short of capacity: a buffer of 8 takes at most 7 characters, and longer names are
    // cut.
    for (; n < capacity - 1 && n < static_cast<int>(pad->name.size()); ++n)
        name[n] = static_cast<unsigned char>(pad->name[n]);  // Latin-1 code page
    name[n] = 0;
    return true;
}

// Works only on a controller whose layout has force feedback. Returns the effect embedded in the
// device, which the caller must not delete.
ForceEffect* CreateConstantForce(InputDevice* device, int axisCount) {
    if (!Usable(device, "CreateConstantForce")) return nullptr;
    AttachedController* pad = AttachedOf(device);
    if (!pad || !pad->desc.forceFeedback || Fails(InputCall::CreateEffect, TargetOf(device))) return nullptr;
    device->record.hasEffect = true;
    device->record.effectAxes = axisCount;
    return &device->effect;
}

bool SetConstantForce(ForceEffect* effect, int32_t magnitude) {
    if (!effect || !Usable(effect->device, "SetConstantForce")) return false;
    InputDevice* device = effect->device;
    // After UnloadEffect the pointer is still valid, but hasEffect is false, so the force is
    // refused here.
    if (!device->record.hasEffect || Fails(InputCall::SetForce, TargetOf(device))) return false;
    // Out-of-range magnitudes are refused rather than clamped, and reach neither the host nor the
    // log.
    if (magnitude < -10000 || magnitude > 10000) return false;
    // The host goes first: a force it turns down is not logged, so the log holds accepted commands
    // only.
    if (g_inputHost && !g_inputHost->SetConstantForce(device->record.index, magnitude, device->record.effectAxes)) return false;
    State().forces.push_back({device->record.index, magnitude, device->record.effectAxes});
    return true;
}

void UnloadEffect(ForceEffect* effect) {
    if (!effect || !effect->device) return;
    // The count is kept in the device, which outlives the effect's use, so a second unload can be
    // noticed.
    if (++effect->device->record.effectUnloadCount > 1) DebugPrintf("headless input: effect unloaded twice\n");
    effect->device->record.hasEffect = false;
}

bool GetKeyName(InputDevice* keyboard, uint32_t scanCode, char16_t (&name)[kKeyNameLength]) {
    name[0] = 0;
    if (!Usable(keyboard, "GetKeyName") || keyboard->record.kind != DeviceKind::Keyboard) return false;
    if (Fails(InputCall::GetKeyName, headless::kKeyboardDevice)) return false;
    // The range test must come first, since scanCode indexes a 256-entry array.
    if (scanCode > 0xFF || !State().keyNameSet[scanCode]) return false;
    const std::u16string& text = State().keyNames[scanCode];
    // Names longer than the buffer are cut to leave room for the terminator.
    std::size_t n = text.size() < static_cast<std::size_t>(kKeyNameLength - 1) ? text.size() : kKeyNameLength - 1;
    for (std::size_t i = 0; i < n; ++i) name[i] = text[i];
    name[n] = 0;
    return true;
}

// An attached host overrides the scripted state, so SetCapsLock has no effect on this while one is
// present.
bool IsCapsLockOn() { return g_inputHost ? g_inputHost->IsCapsLockOn() : State().capsLock; }

void SetMouseInPlay(bool inPlay) {
    State().inPlay = inPlay;
    UpdateMouseHold();
}

// Press and release both count as events, but without a host only the press toggles. A full tap
// adds 2 to the count and flips the state once.
void SendCapsLockKey(bool keyUp) {
    ++State().capsLockEvents;
    if (g_inputHost) {
        g_inputHost->SendCapsLockKey(keyUp);
    } else if (!keyUp) {
        State().capsLock = !State().capsLock;
    }
}

namespace headless {

WindowId MouseHoldWindow() { return State().held; }

// Call this after the foreground window has changed, because the hold is worked out from
// GetForegroundWindow at that moment.
void FocusMoved() { UpdateMouseHold(); }

void ResetInput() {
    Backend& b = State();
    // The host must be told before the state is replaced, as the held window is forgotten with it.
    if (g_inputHost && b.held != kNoWindow) g_inputHost->HoldMouse(b.held, false);
    // Destroys every device, so all device, effect and record pointers handed out earlier become
    // invalid. Controllers, queues and armed failures go too.
    b = Backend();
    // The startup installer runs only once, so the fresh Backend needs its key names again.
    InstallDefaultKeyNames(b);
}

// The device is a controller index or one of the device constants, with kAnyDevice matching all. A
// times value of zero or less never fires.
void FailInput(InputCall call, int device, int times, InputResult result, int skip) {
    State().failures.push_back({call, device, times, result, skip});
}

void PushKeyEvent(uint32_t scanCode, bool down) {
    // Bit 0x80 marks a press and 0 a release. Only the low byte of the scan code is kept.
    State().keyEvents.push_back({scanCode & 0xFF, down ? 0x80u : 0u});
}

void PushMouseMove(int dx, int dy) {
    // Each moved axis is its own event, X before Y, and an axis that did not move sends none.
    // Negative values wrap: -3 is stored as 0xFFFFFFFD and reads as -3 again once cast to a signed
    // 32-bit value.
    if (dx) State().mouseEvents.push_back({kMouseOffsetX, static_cast<uint32_t>(dx)});
    if (dy) State().mouseEvents.push_back({kMouseOffsetY, static_cast<uint32_t>(dy)});
}

void PushMouseWheel(int delta) {
    State().mouseEvents.push_back({kMouseOffsetWheel, static_cast<uint32_t>(delta)});
}

void PushMouseButton(int button, bool down) {
    // Out-of-range buttons are dropped, since their offsets would run past the button range.
    if (button < 0 || button >= kMouseButtonCount) return;
    State().mouseEvents.push_back({kMouseOffsetButton0 + static_cast<uint32_t>(button), down ? 0x80u : 0u});
}

void SetCapsLock(bool on) { State().capsLock = on; }
int CapsLockEventCount() { return State().capsLockEvents; }

void SetKeyName(uint32_t scanCode, const char16_t* name) {
    if (scanCode > 0xFF) return;
    // Null removes the name, so GetKeyName fails for that key; an empty string counts as a name
    // and succeeds with empty text.
    State().keyNameSet[scanCode] = name != nullptr;
    State().keyNames[scanCode] = name ? std::u16string(name) : std::u16string();
}

// Returns the index that the other controller functions, FailInput and ControllerInstance::id use.
// Indices stay fixed until ResetInput because controllers are never removed singly.
int AttachController(const ControllerLayout& desc) {
    AttachedController pad;
    pad.desc = desc;
    // The text is copied, and a missing product name becomes an empty one.
    pad.name = desc.productName ? desc.productName : "";
    State().controllers.push_back(pad);
    return static_cast<int>(State().controllers.size()) - 1;
}

void SetControllerAxis(int controller, int axis, float position) {
    if (controller < 0 || controller >= static_cast<int>(State().controllers.size())) return;
    if (axis < 0 || axis >= kControllerAxisCount) return;
    State().controllers[controller].axes[axis] = position;
}

// Acquire, PollDevice and ReadControllerState then report InputLost. The record's acquired flag is
// left alone, and only ResetInput undoes the unplugging.
void UnplugController(int controller) {
    if (controller < 0 || controller >= static_cast<int>(State().controllers.size())) return;
    State().controllers[controller].unplugged = true;
}

void SetControllerPov(int controller, int hat, uint32_t value) {
    if (controller < 0 || controller >= static_cast<int>(State().controllers.size()) || hat < 0 || hat >= 4) return;
    State().controllers[controller].pov[hat] = value;
}

void SetControllerButton(int controller, int button, bool down) {
    if (controller < 0 || controller >= static_cast<int>(State().controllers.size())) return;
    if (button < 0 || button >= 128) return;
    State().controllers[controller].buttons[button] = down ? 0x80 : 0;
}

// Still answers after release, as tests need to read the release count; null only if no keyboard
// was created since the last reset.
const DeviceRecord* KeyboardRecord() { return State().keyboard ? &State().keyboard->record : nullptr; }
const DeviceRecord* MouseRecord() { return State().mouse ? &State().mouse->record : nullptr; }

const DeviceRecord* ControllerRecord(int controller) {
    const auto& devices = State().controllerDevices;
    // The device list grows only in CreateController, so it can be shorter than the controller
    // list; an attached controller never opened gives null.
    if (controller < 0 || controller >= static_cast<int>(devices.size()) || !devices[controller]) return nullptr;
    return &devices[controller]->record;
}

// Counts devices not yet released, including older ones replaced by a newer keyboard, mouse or
// controller device.
int LiveDeviceCount() {
    int n = 0;
    for (const auto& d : State().devices) n += d->record.releaseCount == 0 ? 1 : 0;
    return n;
}

bool InputSystemLive() { return State().system.live; }

InstanceId InputSystemInstance() { return State().system.instance; }

int ForceCommandCount() { return static_cast<int>(State().forces.size()); }
ForceCommand ForceCommandAt(int i) {
    // An index outside the log gives a command for controller -1, which no attached controller
    // has.
    if (i < 0 || i >= ForceCommandCount()) return ForceCommand{-1, 0, 0};
    return State().forces[static_cast<std::size_t>(i)];
}
void ClearForceCommands() { State().forces.clear(); }

}  // namespace headless
}  // namespace platform
