#include "platform/desktop/SdlWindowHost.h"

#include <SDL_syswm.h>

#include "platform/Debug.h"
#include "platform/Input.h"
#include "platform/desktop/SdlInputHost.h"

#if VELKOR_HAVE_X11
#include <X11/Xutil.h>
#endif

#include <atomic>
#include <cstdio>

namespace platform::desktop {
namespace {

namespace wm = window_message;

// Set when the display's connection is gone; the next pump turns it into the quit message.
std::atomic<bool> g_displayLost{false};
bool g_displayLossPosted = false;

#if VELKOR_HAVE_X11
// Xlib calls this inside whichever call found the connection gone (SDL's event pump, a GL swap).
// Xlib's own handler prints two lines and its exit handler then calls exit(1) from inside that
// call, past the game's shut-down; this one says it once and returns.
int OnDisplayIoError(Display*) {
    if (!g_displayLost.exchange(true)) std::fputs("velkor: the display connection was lost; quitting\n", stderr);
    return 0;
}
// Returning leaves the connection marked broken instead of ending the process, so the main loop
// can quit in order. Calls that only send or ask then return at once, but one that waits for an
// event (SDL's hide and show wait for the unmap or map) would wait forever: from the loss on the
// hosts make no call on the connection at all.
void OnDisplayIoErrorExit(Display*, void*) {}
#endif

// Virtual-key codes of the key messages: letters and digits are their capital characters.
std::uintptr_t VirtualKeyOf(const SDL_Keysym& key) {
    SDL_Keycode code = key.sym;
    if (code >= SDLK_a && code <= SDLK_z) return static_cast<std::uintptr_t>('A' + (code - SDLK_a));
    if (code >= SDLK_0 && code <= SDLK_9) return static_cast<std::uintptr_t>(code);
    if (key.scancode >= SDL_SCANCODE_F1 && key.scancode <= SDL_SCANCODE_F12)
        return 0x70 + static_cast<std::uintptr_t>(key.scancode - SDL_SCANCODE_F1);
    if (key.scancode >= SDL_SCANCODE_KP_1 && key.scancode <= SDL_SCANCODE_KP_9)
        return 0x61 + static_cast<std::uintptr_t>(key.scancode - SDL_SCANCODE_KP_1);
    switch (key.scancode) {
        case SDL_SCANCODE_SPACE: return 0x20;
        case SDL_SCANCODE_BACKSPACE: return 0x08;
        case SDL_SCANCODE_TAB: return 0x09;
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER: return 0x0D;
        case SDL_SCANCODE_LSHIFT:
        case SDL_SCANCODE_RSHIFT: return 0x10;
        case SDL_SCANCODE_LCTRL:
        case SDL_SCANCODE_RCTRL: return 0x11;
        case SDL_SCANCODE_LALT:
        case SDL_SCANCODE_RALT: return 0x12;
        case SDL_SCANCODE_CAPSLOCK: return 0x14;
        case SDL_SCANCODE_ESCAPE: return 0x1B;
        case SDL_SCANCODE_PAGEUP: return 0x21;
        case SDL_SCANCODE_PAGEDOWN: return 0x22;
        case SDL_SCANCODE_END: return 0x23;
        case SDL_SCANCODE_HOME: return 0x24;
        case SDL_SCANCODE_LEFT: return 0x25;
        case SDL_SCANCODE_UP: return 0x26;
        case SDL_SCANCODE_RIGHT: return 0x27;
        case SDL_SCANCODE_DOWN: return 0x28;
        case SDL_SCANCODE_INSERT: return 0x2D;
        case SDL_SCANCODE_DELETE: return 0x2E;
        case SDL_SCANCODE_KP_0: return 0x60;
        default: return 0;
    }
}

// The modifier bits of mouse messages.
std::uintptr_t MouseKeys() {
    SDL_Keymod mods = SDL_GetModState();
    std::uintptr_t keys = 0;
    if (mods & KMOD_SHIFT) keys |= kMouseShift;
    if (mods & KMOD_CTRL) keys |= kMouseControl;
    return keys;
}

// Down, up and double-click messages of the left, right and middle buttons.
bool ButtonMessage(const SDL_MouseButtonEvent& event, std::uint32_t* message) {
    std::uint32_t first;
    switch (event.button) {
        case SDL_BUTTON_LEFT: first = wm::kLeftButtonDown; break;
        case SDL_BUTTON_RIGHT: first = wm::kRightButtonDown; break;
        case SDL_BUTTON_MIDDLE: first = wm::kMiddleButtonDown; break;
        default: return false;
    }
    if (event.type == SDL_MOUSEBUTTONUP) {
        *message = first + 1;
    } else {
        *message = event.clicks == 2 ? first + 2 : first;
    }
    return true;
}

}  // namespace

SDL_Window* SdlWindowHost::SdlWindowOf(WindowId window) const {
    for (const Entry& entry : m_windows)
        if (entry.id == window) return entry.window;
    return nullptr;
}

WindowId SdlWindowHost::IdOf(Uint32 sdlWindowId) const {
    SDL_Window* window = SDL_GetWindowFromID(sdlWindowId);
    for (const Entry& entry : m_windows)
        if (entry.window == window) return entry.id;
    return kNoWindow;
}

bool SdlWindowHost::CreateWindow(WindowId window, const WindowCreation& creation) {
    // Child windows live inside their parent's client area: only top-level windows are real.
    if (creation.style & kStyleChild) return true;
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL;
    if (creation.style & kStylePopup) flags |= SDL_WINDOW_BORDERLESS;
    SDL_Window* sdl = SDL_CreateWindow(creation.title ? creation.title : "", creation.x, creation.y, creation.width,
                                       creation.height, flags);
    if (!sdl) {
        DebugPrintf("desktop window: SDL_CreateWindow failed: %s\n", SDL_GetError());
        return false;
    }
#if VELKOR_HAVE_X11
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(sdl, &info) && info.subsystem == SDL_SYSWM_X11) {
        WatchDisplayConnection(info.info.x11.display);
        // The window class names the X11 window class (WM_CLASS) as well.
        if (creation.className) {
            XClassHint hint;
            hint.res_name = const_cast<char*>(creation.className);
            hint.res_class = const_cast<char*>(creation.className);
            XSetClassHint(info.info.x11.display, info.info.x11.window, &hint);
        }
    }
#endif
    m_windows.push_back({window, sdl});
    return true;
}

void SdlWindowHost::ShowWindow(WindowId window) {
    if (DisplayLost()) return;
    if (SDL_Window* sdl = SdlWindowOf(window)) {
        SDL_ShowWindow(sdl);
        SDL_RaiseWindow(sdl);
    }
}

void SdlWindowHost::DestroyWindow(WindowId window) {
    for (std::size_t i = 0; i < m_windows.size(); ++i) {
        if (m_windows[i].id != window) continue;
        // SDL hides a window before destroying it and waits for the server to say it did.
        if (!DisplayLost()) SDL_DestroyWindow(m_windows[i].window);
        m_windows.erase(m_windows.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}

void SdlWindowHost::DestroyWindows() {
    if (!DisplayLost())
        for (const Entry& entry : m_windows) SDL_DestroyWindow(entry.window);
    m_windows.clear();
}

void SdlWindowHost::Pump() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) HandleEvent(event);
    m_input->RefreshControllers();
    // A lost display ends the game as the front end's quit does: nothing can be shown or typed.
    if (g_displayLost.load() && !g_displayLossPosted) {
        g_displayLossPosted = true;
        PostQuitMessage(0);
    }
}

#if VELKOR_HAVE_X11
void WatchDisplayConnection(Display* display) {
    if (display) XSetIOErrorExitHandler(display, &OnDisplayIoErrorExit, nullptr);
}
#endif

bool DisplayLost() { return g_displayLost.load(); }

void WatchDisplayLoss() {
#if VELKOR_HAVE_X11
    g_displayLost = false;
    g_displayLossPosted = false;
    XSetIOErrorHandler(&OnDisplayIoError);
#endif
}

void SdlWindowHost::HandleWindowEvent(const SDL_WindowEvent& event) {
    WindowId window = IdOf(event.windowID);
    if (window == kNoWindow) return;
    switch (event.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED: headless::SetForegroundWindow(window); break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            if (GetForegroundWindow() == window) headless::SetForegroundWindow(kNoWindow);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            headless::SetClientSize(window, event.data1, event.data2);
            headless::SendWindowMessage(window, wm::kSize, 0,
                                        PackWords(static_cast<std::uint32_t>(event.data1),
                                                  static_cast<std::uint32_t>(event.data2)));
            break;
        case SDL_WINDOWEVENT_CLOSE: headless::PostWindowMessage(window, wm::kClose, 0, 0); break;
        default: break;
    }
}

void SdlWindowHost::HandleEvent(const SDL_Event& event) {
    m_input->HandleEvent(event);
    switch (event.type) {
        case SDL_QUIT: PostQuitMessage(0); return;
        case SDL_WINDOWEVENT: HandleWindowEvent(event.window); return;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            WindowId window = IdOf(event.key.windowID);
            if (window == kNoWindow) window = GetForegroundWindow();
            bool up = event.type == SDL_KEYUP;
            std::intptr_t lParam =
                static_cast<std::intptr_t>(1u | (SdlInputHost::ScanCodeOf(event.key.keysym.scancode) & 0x7fu) << 16 |
                                           (event.key.repeat ? 1u << 30 : 0u) | (up ? 3u << 30 : 0u));
            headless::PostWindowMessage(window, up ? wm::kKeyUp : wm::kKeyDown, VirtualKeyOf(event.key.keysym), lParam);
            return;
        }
        case SDL_MOUSEMOTION: {
            WindowId window = IdOf(event.motion.windowID);
            if (window == kNoWindow) return;
            // The system asks for the cursor over the client area before every move.
            headless::SendWindowMessage(window, wm::kSetCursor, window, PackWords(kHitClient, wm::kMouseMove));
            headless::PostWindowMessage(window, wm::kMouseMove, MouseKeys(),
                                        PackWords(static_cast<std::uint32_t>(event.motion.x),
                                                  static_cast<std::uint32_t>(event.motion.y)));
            return;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            WindowId window = IdOf(event.button.windowID);
            std::uint32_t message = 0;
            if (window == kNoWindow || !ButtonMessage(event.button, &message)) return;
            headless::PostWindowMessage(window, message, MouseKeys(),
                                        PackWords(static_cast<std::uint32_t>(event.button.x),
                                                  static_cast<std::uint32_t>(event.button.y)));
            return;
        }
        case SDL_MOUSEWHEEL: {
            WindowId window = IdOf(event.wheel.windowID);
            SDL_Window* sdl = SdlWindowOf(window);
            if (!sdl) return;
            // The wheel message carries the distance in its high word and a screen position.
            int left = 0, top = 0;
            SDL_GetWindowPosition(sdl, &left, &top);
            std::uintptr_t wParam =
                MouseKeys() | (static_cast<std::uintptr_t>(static_cast<std::uint16_t>(SdlInputHost::WheelDistance(event.wheel))) << 16);
            headless::PostWindowMessage(window, wm::kMouseWheel, wParam,
                                        PackWords(static_cast<std::uint32_t>(left + event.wheel.mouseX),
                                                  static_cast<std::uint32_t>(top + event.wheel.mouseY)));
            return;
        }
        default: return;
    }
}

void SdlWindowHost::SetCursor(CursorId cursor) {
    if (DisplayLost()) return;
    if (SDL_ShowCursor(cursor == kNoCursor ? SDL_DISABLE : SDL_ENABLE) < 0)
        DebugPrintf("desktop window: SDL_ShowCursor failed: %s\n", SDL_GetError());
}

bool SdlWindowHost::ScreenToClient(WindowId window, std::int32_t* x, std::int32_t* y) {
    SDL_Window* sdl = SdlWindowOf(window);
    if (!sdl) return false;
    int left = 0, top = 0;
    SDL_GetWindowPosition(sdl, &left, &top);
    // Positions travel as 16-bit words: undo their wrap before subtracting.
    *x = static_cast<std::int16_t>(*x) - left;
    *y = static_cast<std::int16_t>(*y) - top;
    return true;
}

void SdlWindowHost::DefaultWindowProcedure(WindowId window, std::uint32_t message, std::uintptr_t wParam,
                                           std::intptr_t lParam) {
    // The system shows the arrow over a client area whose owner did not set a cursor.
    if (message == wm::kSetCursor && wParam == window && LowWord(lParam) == kHitClient) SetCursor(kArrowCursor);
}

void SdlWindowHost::ShowMessageBox(WindowId owner, const char* text, const char* caption, MessageBoxIcon icon) {
    if (m_recordOnly || DisplayLost()) return;
    Uint32 flags = icon == MessageBoxIcon::Error     ? SDL_MESSAGEBOX_ERROR
                   : icon == MessageBoxIcon::Warning ? SDL_MESSAGEBOX_WARNING
                                                     : SDL_MESSAGEBOX_INFORMATION;
    if (SDL_ShowSimpleMessageBox(flags, caption, text, SdlWindowOf(owner)) != 0)
        DebugPrintf("desktop window: SDL_ShowSimpleMessageBox failed: %s\n", SDL_GetError());
}

}  // namespace platform::desktop
