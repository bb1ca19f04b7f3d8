#pragma once
// Keyboard, mouse and game controllers: the devices the input manager reads, and the one
// constant-force effect a controller can play.
//
// Keyboard and mouse deliver buffered events; a controller delivers a state snapshot. Keyboard
// event offsets are scan codes in the numbering that player profiles store (0x01 Escape,
// 0x1C Enter, 0x39 Space, 0xC8 Up, ...); a backend translates whatever it reads into that
// numbering. Every call answers its failure as a value: creation answers null, the rest false or
// a non-Ok result. Devices are opened for a window and the program instance of the window layer.
#include <cstdint>

#include "platform/WindowId.h"

namespace platform {

struct InputSystem;  // the process's input system; devices are made from it
struct InputDevice;  // one keyboard, mouse or game controller
struct ForceEffect;  // a constant-force effect loaded on a controller

// Answers of the calls that acquire or read a device.
enum class InputResult {
    Ok,
    Failed,       // any other failure
    InputLost,    // the device was taken away (focus lost, unplugged); acquire it again
    NotAcquired,  // the device has not been acquired
};

// Cooperative-level bits.
constexpr uint32_t kCoopExclusive = 0x1;
constexpr uint32_t kCoopNonExclusive = 0x2;
constexpr uint32_t kCoopForeground = 0x4;
constexpr uint32_t kCoopBackground = 0x8;
constexpr uint32_t kCoopNoWindowsKey = 0x10;

// What a device reports: key states, mouse movement and buttons, or a controller state.
enum class InputDataFormat { Keyboard, Mouse, Controller };

// One buffered event: the key's scan code or a mouse offset, and its data.
struct InputEvent {
    uint32_t offset;
    uint32_t data;  // keys and buttons: 0x80 down, 0 up; mouse axes: signed movement
};

// Mouse event offsets. Movement is relative, in mouse counts (one count per pixel the system
// pointer would move at its unaccelerated speed), positive right and down; the wheel reports
// kWheelNotch per notch, positive away from the player.
constexpr int32_t kWheelNotch = 120;
constexpr uint32_t kMouseOffsetX = 0;
constexpr uint32_t kMouseOffsetY = 4;
constexpr uint32_t kMouseOffsetWheel = 8;
constexpr uint32_t kMouseOffsetButton0 = 12;  // buttons 0-7 at 12-19
constexpr int kMouseButtonCount = 8;

// State snapshot of a game controller. Axes read in the range set on them.
struct ControllerState {
    int32_t x, y, z;
    int32_t rx, ry, rz;
    int32_t sliders[2];
    uint32_t pov[4];       // hundredths of a degree clockwise from up; kPovCentred when released
    uint8_t buttons[128];  // bit 7 set = down
};
constexpr uint32_t kPovCentred = 0xFFFFFFFFu;
constexpr int kControllerAxisCount = 8;  // x, y, z, rx, ry, rz, slider 0, slider 1

// Objects of a controller as its enumeration reports them.
constexpr uint32_t kObjectAxis = 0x1;           // an absolute axis
constexpr uint32_t kObjectButton = 0x2;
constexpr uint32_t kObjectPov = 0x4;
constexpr uint32_t kObjectForceActuator = 0x8;  // the axis can carry force
struct DeviceObject {
    uint32_t id;     // identifies the object to SetAxisRange
    uint32_t flags;  // kObject* bits
};

constexpr uint32_t kDeviceForceFeedback = 0x100;
struct DeviceCapabilities {
    uint32_t flags;  // kDeviceForceFeedback
    int axes;
    int buttons;
    int povs;
};

// Identifies an attached controller during enumeration.
struct ControllerInstance {
    uint32_t id;
};

// The longest key name a device answers, in UTF-16 units with the terminating zero.
constexpr int kKeyNameLength = 260;

// --- the input system ---
// Null when the input system cannot be created.
InputSystem* CreateInputSystem(InstanceId instance);
void ReleaseInputSystem(InputSystem* system);

// --- devices ---
InputDevice* CreateKeyboard(InputSystem* system);  // null on failure
InputDevice* CreateMouse(InputSystem* system);
// Visits each attached game controller until the visitor answers false; false when the
// enumeration itself fails.
bool EnumerateControllers(InputSystem* system,
                          bool (*visit)(void* context, const ControllerInstance& controller),
                          void* context);
InputDevice* CreateController(InputSystem* system, const ControllerInstance& controller);
// Releasing forgets the device: the pointer must not be used again.
void ReleaseDevice(InputDevice* device);

bool SetDataFormat(InputDevice* device, InputDataFormat format);
bool SetCooperativeLevel(InputDevice* device, WindowId window, uint32_t flags);
// How many events the device keeps between reads; events beyond are lost.
bool SetBufferSize(InputDevice* device, int events);
InputResult Acquire(InputDevice* device);
void Unacquire(InputDevice* device);

// Reads: a device must be acquired.
InputResult PollDevice(InputDevice* device);
// Takes up to capacity buffered events, oldest first; count receives how many.
InputResult ReadEvents(InputDevice* device, InputEvent* events, int capacity, int* count);
InputResult ReadControllerState(InputDevice* device, ControllerState* state);

// --- controller set-up ---
// Visits each object until the visitor answers false; false when the enumeration fails.
bool EnumerateObjects(InputDevice* device,
                      bool (*visit)(void* context, const DeviceObject& object), void* context);
bool SetAxisRange(InputDevice* device, uint32_t objectId, int32_t minimum, int32_t maximum);
// Dead zone for every axis of the device in 1/10000 of the range around the centre.
bool SetDeadZone(InputDevice* device, int32_t deadZone);
bool SetAutoCenter(InputDevice* device, bool on);
bool GetCapabilities(InputDevice* device, DeviceCapabilities* capabilities);
// The product name in UTF-16, at most capacity - 1 units and a terminating zero.
bool GetProductName(InputDevice* device, char16_t* name, int capacity);

// --- force feedback ---
// A constant force along the first one or two axes (direction 0, magnitude 0, endless); null
// on failure.
ForceEffect* CreateConstantForce(InputDevice* device, int axisCount);
// Replaces the force's magnitude (-10000 ... 10000) and starts it.
bool SetConstantForce(ForceEffect* effect, int32_t magnitude);
void UnloadEffect(ForceEffect* effect);

// --- keyboard extras ---
// The key's display name, zero-terminated; false when the device has none for the scan code.
bool GetKeyName(InputDevice* keyboard, uint32_t scanCode, char16_t (&name)[kKeyNameLength]);
// The system's Caps Lock toggle, and one Caps Lock key event (press, or release when keyUp).
bool IsCapsLockOn();
void SendCapsLockKey(bool keyUp);

// --- the pointer in play ---
// A mouse acquired exclusive and foreground holds the system pointer while its window has the
// focus and the game is in play: the pointer is hidden and kept in the window, and movement is
// reported however far it goes. Pages keep the system pointer: the game says which it shows
// (false at start).
void SetMouseInPlay(bool inPlay);

namespace headless {
// Every call of the input layer that tests can make fail.
enum class InputCall {
    CreateSystem,
    CreateKeyboard,
    CreateMouse,
    EnumerateControllers,
    CreateController,
    SetDataFormat,
    SetCooperativeLevel,
    SetBufferSize,
    Acquire,
    Poll,
    ReadEvents,
    ReadState,
    EnumerateObjects,
    SetAxisRange,
    SetDeadZone,
    SetAutoCenter,
    GetCapabilities,
    GetProductName,
    CreateEffect,
    SetForce,
    GetKeyName,
};
// Devices a failure can aim at: controllers by attachment order 0, 1, ...
constexpr int kAnyDevice = -1;
constexpr int kKeyboardDevice = -2;
constexpr int kMouseDevice = -3;

// Forgets every device, script, failure and record (start of each test).
void ResetInput();
// After `skip` calls that pass, the next `times` calls of that kind on that device answer
// `result` (or null / false).
void FailInput(InputCall call, int device = kAnyDevice, int times = 1,
               InputResult result = InputResult::Failed, int skip = 0);

// Keyboard and mouse script: events queue on the device until read (up to its buffer size).
void PushKeyEvent(uint32_t scanCode, bool down);
void PushMouseMove(int dx, int dy);
void PushMouseWheel(int delta);
void PushMouseButton(int button, bool down);
void SetCapsLock(bool on);
// Caps Lock key events sent by the game (press and release each count one).
int CapsLockEventCount();
// Overrides the built-in name of a scan code (null removes the name).
void SetKeyName(uint32_t scanCode, const char16_t* name);

// Controllers, in attachment order; answers the controller's index.
struct ControllerLayout {
    const char* productName = "Headless Pad";  // in the system code page (Latin-1 here)
    bool forceFeedback = false;
    int actuatorAxes = 0;  // the first n axes carry force
};
int AttachController(const ControllerLayout& desc);
// Stick position -1 ... 1 of axis 0-7 (x, y, z, rx, ry, rz, slider 0, slider 1); the device
// reports it through the range and dead zone the game set.
void SetControllerAxis(int controller, int axis, float position);
void SetControllerPov(int controller, int hat, uint32_t value);
void SetControllerButton(int controller, int button, bool down);
// The controller was unplugged: acquiring, polling and reading its devices answer InputLost.
void UnplugController(int controller);

// Whether the mouse holds the pointer now, and of which window (kNoWindow when it does not).
WindowId MouseHoldWindow();
// The window model moved the focus: the mouse's hold follows it.
void FocusMoved();

// What the game did to the devices.
enum class DeviceKind { Keyboard, Mouse, Controller };
struct DeviceRecord {
    DeviceKind kind;
    int index;            // controller attachment index; 0 for keyboard and mouse
    int releaseCount;     // more than 1 means a device was released twice
    bool acquired;
    bool formatSet;
    InputDataFormat format;
    WindowId cooperativeWindow;
    uint32_t cooperativeFlags;
    int bufferSize;
    int32_t deadZone;
    bool autoCenter;
    int32_t rangeMin[kControllerAxisCount];
    int32_t rangeMax[kControllerAxisCount];
    int acquireCount;
    int unacquireCount;
    bool hasEffect;
    int effectAxes;
    int effectUnloadCount;
};
// The latest device of each kind created since ResetInput, or null.
const DeviceRecord* KeyboardRecord();
const DeviceRecord* MouseRecord();
const DeviceRecord* ControllerRecord(int controller);
int LiveDeviceCount();  // created and not yet released
bool InputSystemLive();
// The instance the latest input system was created for.
InstanceId InputSystemInstance();

struct ForceCommand {
    int controller;
    int32_t magnitude;
    int axisCount;
};
// Every force the game set, in order.
int ForceCommandCount();
ForceCommand ForceCommandAt(int i);
void ClearForceCommands();
}  // namespace headless

}  // namespace platform
