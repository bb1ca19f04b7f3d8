/*
 * Carries SDL keyboard, mouse and game controller input into the headless input model, and takes
 * rumble, the mouse hold and the Caps Lock switch the other way. Keys, mouse and controller
 * arrivals come in through HandleEvent, while sticks and buttons are read as current state by
 * RefreshControllers. The m_pads list ties an open SDL controller and its instance id to its
 * number in the model; adding, removing and closing keep both sides in step. Open installs the key
 * names and then adds the controllers already present.
 */
#include "platform/desktop/SdlInputHost.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/Debug.h"
#include "platform/Input.h"
#include "platform/Window.h"
#include "platform/desktop/Desktop.h"
#include "platform/desktop/SdlWindowHost.h"

#if VELKOR_HAVE_X11
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#endif

namespace platform::desktop {
namespace {

struct ScanCodeEntry {
    SDL_Scancode sdl;
    // Some twin keys differ by 0x80, as left Ctrl 0x1D and right Ctrl 0x9D do. Saved bindings hold
    // these values, so an entry must keep its number.
    std::uint8_t code;
};

// Every key a profile can bind, in the numbering player profiles store.
constexpr ScanCodeEntry kScanCodes[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},       {SDL_SCANCODE_1, 0x02},           {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04},            {SDL_SCANCODE_4, 0x05},           {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},            {SDL_SCANCODE_7, 0x08},           {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A},            {SDL_SCANCODE_0, 0x0B},           {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D},       {SDL_SCANCODE_BACKSPACE, 0x0E},   {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10},            {SDL_SCANCODE_W, 0x11},           {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13},            {SDL_SCANCODE_T, 0x14},           {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16},            {SDL_SCANCODE_I, 0x17},           {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},            {SDL_SCANCODE_LEFTBRACKET, 0x1A}, {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_RETURN, 0x1C},       {SDL_SCANCODE_LCTRL, 0x1D},       {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F},            {SDL_SCANCODE_D, 0x20},           {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22},            {SDL_SCANCODE_H, 0x23},           {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25},            {SDL_SCANCODE_L, 0x26},           {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28},   {SDL_SCANCODE_GRAVE, 0x29},       {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B},    {SDL_SCANCODE_Z, 0x2C},           {SDL_SCANCODE_X, 0x2D},
    {SDL_SCANCODE_C, 0x2E},            {SDL_SCANCODE_V, 0x2F},           {SDL_SCANCODE_B, 0x30},
    {SDL_SCANCODE_N, 0x31},            {SDL_SCANCODE_M, 0x32},           {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34},       {SDL_SCANCODE_SLASH, 0x35},       {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37},  {SDL_SCANCODE_LALT, 0x38},        {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_CAPSLOCK, 0x3A},     {SDL_SCANCODE_F1, 0x3B},          {SDL_SCANCODE_F2, 0x3C},
    {SDL_SCANCODE_F3, 0x3D},           {SDL_SCANCODE_F4, 0x3E},          {SDL_SCANCODE_F5, 0x3F},
    {SDL_SCANCODE_F6, 0x40},           {SDL_SCANCODE_F7, 0x41},          {SDL_SCANCODE_F8, 0x42},
    {SDL_SCANCODE_F9, 0x43},           {SDL_SCANCODE_F10, 0x44},         {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
    {SDL_SCANCODE_SCROLLLOCK, 0x46},   {SDL_SCANCODE_KP_7, 0x47},        {SDL_SCANCODE_KP_8, 0x48},
    {SDL_SCANCODE_KP_9, 0x49},         {SDL_SCANCODE_KP_MINUS, 0x4A},    {SDL_SCANCODE_KP_4, 0x4B},
    {SDL_SCANCODE_KP_5, 0x4C},         {SDL_SCANCODE_KP_6, 0x4D},        {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_1, 0x4F},         {SDL_SCANCODE_KP_2, 0x50},        {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_0, 0x52},         {SDL_SCANCODE_KP_PERIOD, 0x53},   {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
    {SDL_SCANCODE_F11, 0x57},          {SDL_SCANCODE_F12, 0x58},         {SDL_SCANCODE_F13, 0x64},
    {SDL_SCANCODE_F14, 0x65},          {SDL_SCANCODE_F15, 0x66},         {SDL_SCANCODE_KP_EQUALS, 0x8D},
    {SDL_SCANCODE_KP_ENTER, 0x9C},     {SDL_SCANCODE_RCTRL, 0x9D},       {SDL_SCANCODE_KP_COMMA, 0xB3},
    {SDL_SCANCODE_KP_DIVIDE, 0xB5},    {SDL_SCANCODE_PRINTSCREEN, 0xB7}, {SDL_SCANCODE_RALT, 0xB8},
    {SDL_SCANCODE_PAUSE, 0xC5},        {SDL_SCANCODE_HOME, 0xC7},        {SDL_SCANCODE_UP, 0xC8},
    {SDL_SCANCODE_PAGEUP, 0xC9},       {SDL_SCANCODE_LEFT, 0xCB},        {SDL_SCANCODE_RIGHT, 0xCD},
    {SDL_SCANCODE_END, 0xCF},          {SDL_SCANCODE_DOWN, 0xD0},        {SDL_SCANCODE_PAGEDOWN, 0xD1},
    {SDL_SCANCODE_INSERT, 0xD2},       {SDL_SCANCODE_DELETE, 0xD3},      {SDL_SCANCODE_LGUI, 0xDB},
    {SDL_SCANCODE_RGUI, 0xDC},         {SDL_SCANCODE_APPLICATION, 0xDD},
};

// SDL's button numbers 1 left, 2 middle, 3 right, 4 and 5 the side buttons, onto buttons 0-7
// (0 left, 1 right, 2 middle).
int MouseButtonOf(Uint8 button) {
    // Right and middle trade places, and the later buttons move down by one: 4 becomes 3 and 8
    // becomes 7. Other numbers give -1, which HandleEvent drops.
    switch (button) {
        case SDL_BUTTON_LEFT: return 0;
        case SDL_BUTTON_RIGHT: return 1;
        case SDL_BUTTON_MIDDLE: return 2;
        default: return button >= 4 && button <= 8 ? button - 1 : -1;
    }
}

// Decodes UTF-8, where the lead byte tells how many bytes follow. For example C3 A9 keeps 3 from
// the lead, shifts it by 6 and adds 0x29, giving 0xE9.
std::u16string Utf16Of(const char* text) {
    std::u16string out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        std::uint32_t c = *p;
        int extra = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : 0;
        // A byte that does not continue the sequence sets extra to 0, which also ends this loop,
        // and the lead byte then passes through as its own value. The terminating zero fails the
        // test too, so a cut-off sequence is not read past its end.
        for (int i = 1; i <= extra; ++i)
            if ((p[i] & 0xc0) != 0x80) extra = 0;
        if (extra) {
            c &= 0x3fu >> extra;
            for (int i = 1; i <= extra; ++i) c = (c << 6) | (p[i] & 0x3fu);
        }
        p += extra + 1;
        if (c >= 0x10000) {
            // Characters beyond 16 bits become a surrogate pair: 0x1F600 leaves 0xF600, which
            // gives D83D and DE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xd800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xdc00 + (c & 0x3ff)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

// Product names are handed on in the system code page (Latin-1).
std::string Latin1Of(const char* text) {
    std::string out;
    // A null name becomes an empty one. Characters outside Latin-1 turn into question marks, two
    // of them for a surrogate pair.
    for (char16_t c : Utf16Of(text ? text : "")) out.push_back(c < 0x100 ? static_cast<char>(c) : '?');
    return out;
}

// The range is lopsided: -32768 / 32767 falls just below -1 and is held there, while 32767 gives
// exactly 1.
float StickPosition(Sint16 value) { return std::max(-1.0f, static_cast<float>(value) / 32767.0f); }

// Hundredths of a degree clockwise from up; centred when no direction or opposing ones.
std::uint32_t PovOf(bool up, bool down, bool left, bool right) {
    // Opposite directions cancel, so up, down and left together read as plain left, 27000.
    int y = (up ? 1 : 0) - (down ? 1 : 0);
    int x = (right ? 1 : 0) - (left ? 1 : 0);
    if (x == 0 && y == 0) return kPovCentred;
    static const std::uint32_t kAngles[3][3] = {
        {22500, 18000, 13500},  // down: left, none, right
        {27000, kPovCentred, 9000},
        {31500, 0, 4500},  // up
    };
    // Both values run from -1 to 1, so adding 1 makes them indices: up and right is row 2, column
    // 2, or 4500.
    return kAngles[y + 1][x + 1];
}

#if VELKOR_HAVE_X11
// A connection of its own to the X server's keyboard extension, opened on first use and kept for
// the process: closing it makes Mesa tear down its GLX state for the next contexts too. The
// server may refuse a connection for a moment, so a few uses try again.
Display* g_xkb = nullptr;
// Counts the tries at opening; after three failures XkbDisplay gives null for good.
int g_xkbAttempts = 0;

// Returns the shared connection, or null when SDL is not running on X11, as under Wayland. That
// case does not use up a try. Callers must be ready for null and must not close what they get.
Display* XkbDisplay() {
    if (g_xkb || g_xkbAttempts >= 3) return g_xkb;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return nullptr;
    ++g_xkbAttempts;
    int major = XkbMajorVersion, minor = XkbMinorVersion;
    g_xkb = XkbOpenDisplay(nullptr, nullptr, nullptr, &major, &minor, nullptr);
    if (!g_xkb) DebugOutput("desktop input: no X keyboard extension: Caps Lock stays as it is\n");
    WatchDisplayConnection(g_xkb);
    return g_xkb;
}
#endif

}  // namespace

// Returns 0 for a key outside the table; no entry uses 0, so it can stand for unknown.
std::uint32_t SdlInputHost::ScanCodeOf(SDL_Scancode scancode) {
    for (const ScanCodeEntry& entry : kScanCodes)
        if (entry.sdl == scancode) return entry.code;
    return 0;
}

void SdlInputHost::InstallKeyNames() {
    for (const ScanCodeEntry& entry : kScanCodes) {
        // The name under the current layout comes first, so the key shows what is printed on it;
        // SDL's fixed name for the position is the fallback. A key with neither keeps the name it
        // had. This runs again whenever the layout changes.
        const char* name = SDL_GetKeyName(SDL_GetKeyFromScancode(entry.sdl));
        if (!name || !*name) name = SDL_GetScancodeName(entry.sdl);
        if (!name || !*name) continue;
        headless::SetKeyName(entry.code, Utf16Of(name).c_str());
    }
}

void SdlInputHost::Open() {
    InstallKeyNames();
    // SDL may also announce these same controllers by event; AddPad ignores one it already holds.
    for (int i = 0; i < SDL_NumJoysticks(); ++i) AddPad(i);
}

void SdlInputHost::Close() {
    for (Pad& pad : m_pads) {
        // The model lets go of the controller before its SDL handle is closed. The X connection is
        // only flushed here and stays open.
        headless::UnplugController(pad.model);
        SDL_GameControllerClose(pad.controller);
    }
    m_pads.clear();
#if VELKOR_HAVE_X11
    if (g_xkb) XFlush(g_xkb);
#endif
}

// Takes SDL's device index, which shifts as controllers come and go, and keeps the instance id,
// which stays with a controller while it is connected. Joysticks without a game controller mapping
// are passed over.
void SdlInputHost::AddPad(int deviceIndex) {
    if (!SDL_IsGameController(deviceIndex)) return;
    SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    for (const Pad& pad : m_pads)
        if (pad.instance == instance) return;
    if (static_cast<int>(m_pads.size()) >= kMaxPads) {
        DebugPrintf("desktop input: controller %d ignored: %d are open\n", deviceIndex, kMaxPads);
        return;
    }
    SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
    if (!controller) {
        DebugPrintf("desktop input: SDL_GameControllerOpen failed: %s\n", SDL_GetError());
        return;
    }
    std::string name = Latin1Of(SDL_GameControllerName(controller));
    bool rumble = SDL_GameControllerHasRumble(controller) == SDL_TRUE;
    headless::ControllerLayout layout;
    // The layout only borrows the characters, so name has to live through the AttachController
    // call.
    layout.productName = name.c_str();
    layout.forceFeedback = rumble;
    layout.actuatorAxes = rumble ? 2 : 0;
    int model = headless::AttachController(layout);
    // The pad has to be in the list before the refresh, which walks m_pads.
    m_pads.push_back({controller, instance, model});
    // Sticks and buttons as they are now, before the game's first read.
    RefreshControllers();
}

// Takes the instance id, not a device index. An id not in the list, such as that of a controller
// turned away at the limit, does nothing.
void SdlInputHost::RemovePad(SDL_JoystickID instance) {
    for (std::size_t i = 0; i < m_pads.size(); ++i) {
        if (m_pads[i].instance != instance) continue;
        headless::UnplugController(m_pads[i].model);
        SDL_GameControllerClose(m_pads[i].controller);
        m_pads.erase(m_pads.begin() + static_cast<std::ptrdiff_t>(i));
        // Leaves at once, as the erase has shifted the entries behind i.
        return;
    }
}

// Copies the state SDL holds now for every open pad into the model, so nothing depends on having
// seen each change as an event.
void SdlInputHost::RefreshControllers() {
    for (const Pad& pad : m_pads) {
        SDL_GameController* c = pad.controller;
        auto axis = [c](SDL_GameControllerAxis a) { return SDL_GameControllerGetAxis(c, a); };
        headless::SetControllerAxis(pad.model, 0, StickPosition(axis(SDL_CONTROLLER_AXIS_LEFTX)));
        headless::SetControllerAxis(pad.model, 1, StickPosition(axis(SDL_CONTROLLER_AXIS_LEFTY)));
        headless::SetControllerAxis(pad.model, 2, StickPosition(axis(SDL_CONTROLLER_AXIS_RIGHTX)));
        // The triggers take axes 3 and 5, with the right stick's vertical axis between them at 4.
        // A trigger rests at 0 and reaches 1, where a stick runs from -1 to 1.
        headless::SetControllerAxis(pad.model, 3, StickPosition(axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT)));
        headless::SetControllerAxis(pad.model, 4, StickPosition(axis(SDL_CONTROLLER_AXIS_RIGHTY)));
        headless::SetControllerAxis(pad.model, 5, StickPosition(axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT)));
        auto pressed = [c](SDL_GameControllerButton b) { return SDL_GameControllerGetButton(c, b) != 0; };
        headless::SetControllerPov(pad.model, 0,
                                   PovOf(pressed(SDL_CONTROLLER_BUTTON_DPAD_UP), pressed(SDL_CONTROLLER_BUTTON_DPAD_DOWN),
                                         pressed(SDL_CONTROLLER_BUTTON_DPAD_LEFT),
                                         pressed(SDL_CONTROLLER_BUTTON_DPAD_RIGHT)));
        int button = 0;
        for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) {
            // The D-pad already went out as the point-of-view hat. Since button only advances for
            // the buttons sent, the numbers stay without a gap: the right shoulder is 10, and the
            // first button after the D-pad becomes 11.
            if (b >= SDL_CONTROLLER_BUTTON_DPAD_UP && b <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT) continue;
            headless::SetControllerButton(pad.model, button++, pressed(static_cast<SDL_GameControllerButton>(b)));
        }
    }
}

// Prefers SDL's fractional wheel value and uses the whole notches when that is zero. A flipped
// wheel reports the opposite sign, which is turned back here. Half a notch gives half of
// kWheelNotch; a movement that rounds to 0 is not sent on.
int SdlInputHost::WheelDistance(const SDL_MouseWheelEvent& wheel) {
    float notches = wheel.preciseY != 0.0f ? wheel.preciseY : static_cast<float>(wheel.y);
    if (wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
    return static_cast<int>(std::lround(notches * kWheelNotch));
}

void SdlInputHost::HandleEvent(const SDL_Event& event) {
    // Keyboard and mouse report to the game only while one of its windows has the focus.
    bool focused = GetForegroundWindow() != kNoWindow;
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // Buffered key data reports changes, not the system's auto-repeat.
            if (event.key.repeat || !focused) return;
            std::uint32_t code = ScanCodeOf(event.key.keysym.scancode);
            // Keys outside the table come back as 0 and are not reported.
            if (code) headless::PushKeyEvent(code, event.type == SDL_KEYDOWN);
            return;
        }
        // Layout changes and controllers coming or going are handled with or without the focus, so
        // the key names and the pad list stay current.
        case SDL_KEYMAPCHANGED: InstallKeyNames(); return;
        case SDL_MOUSEMOTION:
            // One count per pixel of unaccelerated movement.
            if (focused) headless::PushMouseMove(event.motion.xrel, event.motion.yrel);
            return;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            int button = MouseButtonOf(event.button.button);
            if (button >= 0 && focused) headless::PushMouseButton(button, event.type == SDL_MOUSEBUTTONDOWN);
            return;
        }
        case SDL_MOUSEWHEEL: {
            int distance = WheelDistance(event.wheel);
            if (distance && focused) headless::PushMouseWheel(distance);
            return;
        }
        // The field which is a device index when a controller is added but an instance id when one
        // is removed, matching what AddPad and RemovePad take.
        case SDL_CONTROLLERDEVICEADDED: AddPad(event.cdevice.which); return;
        case SDL_CONTROLLERDEVICEREMOVED: RemovePad(event.cdevice.which); return;
        default: return;
    }
}

// Only the size of the force counts, as its sign is dropped. A magnitude of 10000 is full
// strength, 0xffff; 5000 gives 32767, and larger values are held at the top. The product is worked
// out in 64 bits, since 10000 * 0xffff is already close to the 32-bit limit. An unknown controller
// returns false.
bool SdlInputHost::SetConstantForce(int controller, std::int32_t magnitude, int) {
    for (const Pad& pad : m_pads) {
        if (pad.model != controller) continue;
        // Both motors carry the force; the game renews it every poll while it plays.
        Uint16 level = static_cast<Uint16>(std::min<std::int64_t>(0xffff, std::llabs(magnitude) * 0xffff / 10000));
        // Each call runs the motors for at most 1000 milliseconds, so they stop by themselves if
        // the game no longer renews the force. Level 0 stops them at once.
        if (SDL_GameControllerRumble(pad.controller, level, level, level ? 1000 : 0) != 0) {
            DebugPrintf("desktop input: SDL_GameControllerRumble failed: %s\n", SDL_GetError());
            return false;
        }
        return true;
    }
    return false;
}

void SdlInputHost::HoldMouse(WindowId window, bool held) {
    if (DisplayLost()) return;
    SDL_Window* sdl = SdlWindowOf(window);
    // Taking the mouse needs a live window, but letting go does not, so the pointer can still be
    // freed after its window has gone.
    if (held && !sdl) return;
    // Relative mode grabs the window that has the keyboard's focus, which the hold follows.
    if (SDL_SetRelativeMouseMode(held ? SDL_TRUE : SDL_FALSE) != 0)
        DebugPrintf("desktop input: SDL_SetRelativeMouseMode failed: %s\n", SDL_GetError());
}

bool SdlInputHost::IsCapsLockOn() {
#if VELKOR_HAVE_X11
    if (Display* display = XkbDisplay()) {
        XkbStateRec state;
        // Reads the locked modifiers, not the keys held down, so this tells the state of the lock
        // itself. If there is no X connection or the query fails, SDL's own view of the modifiers
        // answers.
        if (XkbGetState(display, XkbUseCoreKbd, &state) == Success) return (state.locked_mods & LockMask) != 0;
    }
#endif
    return (SDL_GetModState() & KMOD_CAPS) != 0;
}

void SdlInputHost::SendCapsLockKey(bool keyUp) {
    // A press toggles the lock; the release does nothing more.
    if (keyUp) return;
#if VELKOR_HAVE_X11
    if (Display* display = XkbDisplay()) {
        bool on = IsCapsLockOn();
        // Sets the lock to the opposite of its present state instead of faking a key press.
        // LockMask limits the change to Caps Lock, so Num Lock keeps its state.
        XkbLockModifiers(display, XkbUseCoreKbd, LockMask, on ? 0 : LockMask);
        // Xlib buffers requests; without the flush the change could wait until this connection is
        // next used.
        XFlush(display);
        return;
    }
#endif
    // Neither SDL nor Wayland lets a program switch the lock.
}

}  // namespace platform::desktop
