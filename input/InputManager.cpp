/*
 * Owns the keyboard, mouse and controllers and answers questions about them by control code and
 * axis channel. Init opens the devices and subscribes to the message bus; after that, Poll
 * refreshes the devices and turns mouse movement and button changes into events for the pointer
 * dispatcher. The button and axis queries read what the last Poll left in the device objects,
 * comparing present and previous states to find new presses. Bus messages change the cursor's
 * limits and release or reacquire the devices around a pause. The static value queries look the
 * manager up in the service table, so input actions need no pointer to it.
 */
#include "input/InputManager.h"

#include "core/Factory.h"
#include "core/WholeNumber.h"
#include "core/WindowHandle.h"
#include "input/PointerDispatcher.h"
#include "platform/Clock.h"

#include <cstdio>
#include <cstring>

VELKOR_REGISTER_SERVICE(InputManager, CreateOnHeap<InputManager>);

namespace {
// Tick time of the last device sample, shared by the whole process.
uint32_t g_lastSampleTime = 0;

constexpr uint32_t kKeyboardCooperative = 1;
constexpr uint32_t kMouseCooperative = 1;
constexpr uint32_t kControllerCooperative = 2;
constexpr float kDetectThreshold = 0.5f;

float Magnitude(float v) { return v < 0.0f ? -v : v; }

// New cursor coordinate: moved by the scaled mouse total and kept inside 0 ... size - 1. A size
// of zero (a minimised window) pins the cursor to 0 instead of dividing by it.
int MoveCoordinate(int position, int32_t total, float speed, int size) {
    // The scaled movement is limited to a thousand million either way, so that adding it to the
    // position in 64 bits cannot overflow. A position of 100 and a total of 4 at speed 1.75 give
    // 107.
    float step = static_cast<float>(total) * speed;
    if (step > 1.0e9f) step = 1.0e9f;
    if (step < -1.0e9f) step = -1.0e9f;
    int64_t moved = static_cast<int64_t>(position) + WholePartOr<int64_t>(step, 0);
    if (moved < 0) moved = 0;
    if (size <= 0) return 0;
    if (moved > size - 1) moved = size - 1;
    return static_cast<int>(moved);
}

float Fraction(int position, int size) {
    // The position stops at size - 1, so the fraction stays below 1: 799 of 800 gives 0.99875.
    return size > 0 ? static_cast<float>(position) / static_cast<float>(size) : 0.0f;
}
}  // namespace

InputManager::InputManager() = default;

// Shutdown does nothing when the manager is not enabled, so an earlier explicit Shutdown or a
// failed Init does no harm here.
InputManager::~InputManager() { Shutdown(); }

bool InputManager::Init() {
    // A repeated call reports success without opening the devices or subscribing a second time.
    if (enabled_) return true;
    const WindowHandle* handle = ServiceTable::Get<WindowHandle>(ServiceId::WindowHandle);
    const platform::WindowId window = handle ? handle->GetWindow() : platform::kNoWindow;
    system_ = platform::CreateInputSystem(handle ? handle->GetInstance() : 0);
    // Nothing else has been opened at this point, so a failure leaves nothing to undo.
    if (!system_) return false;
    keyboard_.Create(window, system_, kKeyboardCooperative);
    mouse_.Create(window, system_, kMouseCooperative);
    joysticks_.Create(window, system_, kControllerCooperative);
    int32_t width = 0, height = 0;
    // If the size cannot be read, the old one stays. On a first Init that is zero, which holds the
    // cursor at 0 until a window_size message brings a usable size.
    if (platform::GetClientSize(window, &width, &height)) {
        clientWidth_ = width;
        clientHeight_ = height;
    }
    cursorX_ = 0;
    cursorY_ = 0;
    cursorSpeed_ = kCursorSpeed;
    if (auto* bus = ServiceTable::Get<MessageBus>(ServiceId::MessageBus)) bus->Subscribe(this);
    // Set last, because the player queries answer only once this flag is true.
    enabled_ = true;
    return true;
}

bool InputManager::Shutdown() {
    if (!enabled_) return false;
    // Unsubscribing comes first, so that no pause message arrives while the devices are being
    // taken down. The input system goes last, since the devices were created from it.
    if (auto* bus = ServiceTable::Get<MessageBus>(ServiceId::MessageBus)) bus->Unsubscribe(this);
    keyboard_.Release();
    mouse_.Release();
    joysticks_.Release();
    platform::ReleaseInputSystem(system_);
    system_ = nullptr;
    enabled_ = false;
    return true;
}

bool InputManager::Poll() {
    if (!enabled_) return false;
    uint32_t now = platform::TickCount();
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFFE to 6 is 8 ms.
    // Exactly 7 ms is not yet enough for a new sample.
    bool sampling = now - g_lastSampleTime > kSampleIntervalMs;
    if (sampling) g_lastSampleTime = now;
    // All three devices are polled on every call and told whether this is a sampling pass. The
    // mouse must be polled before UpdatePointer, which uses its totals and button states.
    mouse_.Poll(sampling);
    keyboard_.Poll(sampling);
    joysticks_.Poll(sampling);
    UpdatePointer();
    return true;
}

void InputManager::UpdatePointer() {
    int x = MoveCoordinate(cursorX_, mouse_.X(), cursorSpeed_, clientWidth_);
    int y = MoveCoordinate(cursorY_, mouse_.Y(), cursorSpeed_, clientHeight_);
    float fx = Fraction(x, clientWidth_);
    float fy = Fraction(y, clientHeight_);
    auto* dispatcher = ServiceTable::Get<PointerDispatcher>(ServiceId::PointerDispatcher);
    // The move goes out before any button event, so a press in the same poll arrives after the
    // dispatcher knows the new position. The cursor is stored even without a dispatcher and keeps
    // following the mouse.
    if (x != cursorX_ || y != cursorY_) {
        if (dispatcher) dispatcher->Move(false, false, fx, fy);
        cursorX_ = x;
        cursorY_ = y;
    }
    if (!dispatcher) return;
    // Buttons 0 (left), 1 (right) and 2 (middle), in that order.
    for (int button = 0; button < 3; ++button) {
        bool down = mouse_.IsDown(button);
        // Only changes are sent; a button that stays down or up causes no event.
        if (down == mouse_.WasDown(button)) continue;
        if (button == 0) {
            down ? dispatcher->LeftDown(false, false, fx, fy) : dispatcher->LeftUp(false, false, fx, fy);
        } else if (button == 1) {
            down ? dispatcher->RightDown(false, false, fx, fy) : dispatcher->RightUp(false, false, fx, fy);
        } else {
            down ? dispatcher->MiddleDown(false, false, fx, fy) : dispatcher->MiddleUp(false, false, fx, fy);
        }
    }
}

void InputManager::OnMessage(const char* command, const char* argument) {
    if (!command) return;
    if (std::strcmp(command, "window_size") == 0) {
        int width = 0, height = 0;
        // Malformed sizes and the zero size of a minimised window leave the clamp as it is.
        if (argument && std::sscanf(argument, "%d %d", &width, &height) == 2 && width > 0 && height > 0) {
            // The cursor is not touched here. The next poll clamps it even if the mouse is still:
            // at 900 with a new width of 800 it moves to 799 and a move event follows.
            clientWidth_ = width;
            clientHeight_ = height;
        }
    } else if (std::strcmp(command, "framework_pause") == 0) {
        SuspendDevices();
    } else if (std::strcmp(command, "framework_unpause") == 0) {
        ResumeDevices();
    }
}

void InputManager::SuspendDevices() {
    if (keyboard_.Device()) platform::Unacquire(keyboard_.Device());
    // Only the selected controller is let go, and ResumeDevices takes back whichever one is
    // selected at that time. Both methods skip a device whose handle is null.
    if (joysticks_.ControllerCount() > 0 && joysticks_.SelectedDevice()) platform::Unacquire(joysticks_.SelectedDevice());
    if (mouse_.Device()) platform::Unacquire(mouse_.Device());
}

void InputManager::ResumeDevices() {
    if (keyboard_.Device()) platform::Acquire(keyboard_.Device());
    if (joysticks_.ControllerCount() > 0 && joysticks_.SelectedDevice()) platform::Acquire(joysticks_.SelectedDevice());
    if (mouse_.Device()) platform::Acquire(mouse_.Device());
}

bool InputManager::TestControl(uint32_t code, bool previous) const {
    // The device bits of the code choose the device. Keyboard and controllers receive the whole
    // code, the mouse a button index counted from kMouseCodes.
    switch (code & kControlDeviceMask) {
        case kKeyboardCodes:
            return previous ? keyboard_.WasDown(code) : keyboard_.IsDown(code);
        case kControllerCodes:
            return previous ? joysticks_.WasDown(code) : joysticks_.IsDown(code);
        case kMouseCodes:
            // The index is checked here, before the subtraction turns the code into a button
            // number.
            if (code >= kMouseCodes + kMouseButtonCodeCount) return false;
            return previous ? mouse_.WasDown(static_cast<int>(code - kMouseCodes))
                            : mouse_.IsDown(static_cast<int>(code - kMouseCodes));
        default:
            return false;
    }
}

bool InputManager::IsDown(int player, uint32_t code) const { return Answers(player) && TestControl(code, false); }

bool InputManager::WasDown(int player, uint32_t code) const { return Answers(player) && TestControl(code, true); }

float InputManager::GetButtonValue(int player, uint32_t code) const { return IsDown(player, code) ? 1.0f : 0.0f; }

float InputManager::GetAxisValue(int player, int channel) const {
    if (!Answers(player)) return 0.0f;
    if (channel >= 0 && channel < kControllerAxisChannels) return joysticks_.AxisValue(channel);
    // Mouse channels return their totals as they are, without the cursor speed and without scaling
    // to -1 ... 1, so a movement of 12 reads as 12.0.
    if (channel == kMouseXChannel) return static_cast<float>(mouse_.X());
    if (channel == kMouseYChannel) return static_cast<float>(mouse_.Y());
    if (channel == kMouseWheelChannel) return static_cast<float>(mouse_.Wheel());
    return 0.0f;
}

// The player index is ignored. A control counts only if it is down now and was up before, so one
// that is held is not reported again; within a group the lowest code wins. When nothing is found
// the code is left at kUnboundCode.
bool InputManager::DetectPressedControl(int, uint32_t* code) const {
    *code = kUnboundCode;
    for (uint32_t i = 0; i < kKeyCount; ++i) {
        if (keyboard_.IsDown(i) && !keyboard_.WasDown(i)) {
            *code = i;
            return true;
        }
    }
    for (uint32_t i = 0; i < kControllerCodeCount; ++i) {
        if (joysticks_.IsDown(kControllerCodes + i) && !joysticks_.WasDown(kControllerCodes + i)) {
            *code = kControllerCodes + i;
            return true;
        }
    }
    for (int i = 0; i < kMouseButtonCodeCount; ++i) {
        if (mouse_.IsDown(i) && !mouse_.WasDown(i)) {
            *code = kMouseCodes + static_cast<uint32_t>(i);
            return true;
        }
    }
    return false;
}

bool InputManager::DetectMovedAxis(int player, int* channel, bool* positive) const {
    *channel = kNoAxisChannel;
    *positive = false;
    if (!Answers(player)) return false;
    for (int i = 0; i < kControllerAxisChannels; ++i) {
        float now = joysticks_.AxisValue(i);
        // A stick going from 0.3 to -0.6 is reported as negative, while one resting at 0.8 is not,
        // because it was already past the threshold. The lowest channel wins if several cross
        // together.
        if (Magnitude(now) >= kDetectThreshold && Magnitude(joysticks_.PreviousAxisValue(i)) < kDetectThreshold) {
            *channel = i;
            *positive = now >= 0.0f;
            return true;
        }
    }
    return false;
}

bool InputManager::GetControllerStatus(int player, ControllerStatus* status) const {
    *status = ControllerStatus{};
    status->kind = 0;
    status->connected = 1;
    // The status is filled in for every player, so the return value, not the connected field,
    // tells whether the index is served.
    return Answers(player);
}

bool InputManager::GetKeyName(uint32_t code, char16_t* text, int max) const {
    if (!text || max <= 0) return false;
    // Emptied before the remaining checks, so those failures leave an empty string rather than old
    // text.
    text[0] = 0;
    // Codes with device bits belong to the controllers or the mouse and have no key name.
    if (code & kControlDeviceMask) return false;
    if (!keyboard_.Device()) return false;
    char16_t name[platform::kKeyNameLength];
    if (!platform::GetKeyName(keyboard_.Device(), code, name)) return false;
    int n = 0;
    // One unit is kept for the terminating zero. A longer name is cut and still counts as success:
    // with max 4, "Enter" becomes "Ent".
    for (; n < max - 1 && n < platform::kKeyNameLength - 1 && name[n]; ++n) text[n] = name[n];
    text[n] = 0;
    return true;
}

bool InputManager::PlayRumble(int player, uint32_t flags, const float* sequence) {
    // The player is checked first, so a request for an unserved index never touches the pattern
    // being played.
    return Answers(player) && joysticks_.SetPattern(flags, sequence);
}

void InputManager::SetRumbleStrength(int player, float value) {
    if (Answers(player)) joysticks_.SetStrength(value);
}

float InputManager::ButtonValueOf(int player, uint32_t code) {
    // Looked up on every call, so the manager may be created or destroyed between calls; while
    // there is none, every button reads as released.
    const auto* manager = ServiceTable::Get<InputManager>(ServiceId::InputManager);
    return manager ? manager->GetButtonValue(player, code) : 0.0f;
}

float InputManager::AxisValueOf(int player, int channel) {
    const auto* manager = ServiceTable::Get<InputManager>(ServiceId::InputManager);
    return manager ? manager->GetAxisValue(player, channel) : 0.0f;
}
