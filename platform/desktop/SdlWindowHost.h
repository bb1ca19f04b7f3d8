#pragma once
// The window model's windows as SDL windows, and SDL's events as the model's window messages:
// focus sets the foreground window, size changes send the size message, pointer and key events
// post the mouse and key messages, a close request posts the close message and SDL's quit event
// (SIGINT, SIGTERM) and a lost display the quit message. Device events also go to the input host.
#include <SDL.h>

#include <vector>

#include "platform/Backend.h"

#if VELKOR_HAVE_X11
struct _XDisplay;
#endif

namespace platform::desktop {

class SdlInputHost;

// Takes the loss of the display's connection (the X server gone) as a quit: one line on standard
// error, then the next pump posts the quit message. Once SDL's video is up.
void WatchDisplayLoss();
bool DisplayLost();
#if VELKOR_HAVE_X11
// Every X connection the backend holds: its loss is that quit, not Xlib's exit(1) from inside the
// call that found it.
void WatchDisplayConnection(::_XDisplay* display);
#endif

class SdlWindowHost final : public WindowHost {
public:
    explicit SdlWindowHost(SdlInputHost* input) : m_input(input) {}

    bool CreateWindow(WindowId window, const WindowCreation& creation) override;
    void ShowWindow(WindowId window) override;
    void DestroyWindow(WindowId window) override;
    void Pump() override;
    void SetCursor(CursorId cursor) override;
    bool ScreenToClient(WindowId window, std::int32_t* x, std::int32_t* y) override;
    void DefaultWindowProcedure(WindowId window, std::uint32_t message, std::uintptr_t wParam,
                                std::intptr_t lParam) override;
    void ShowMessageBox(WindowId owner, const char* text, const char* caption, MessageBoxIcon icon) override;

    SDL_Window* SdlWindowOf(WindowId window) const;
    void RecordMessageBoxesOnly(bool on) { m_recordOnly = on; }
    void DestroyWindows();

private:
    struct Entry {
        WindowId id;
        SDL_Window* window;
    };
    WindowId IdOf(Uint32 sdlWindowId) const;
    void HandleWindowEvent(const SDL_WindowEvent& event);
    void HandleEvent(const SDL_Event& event);

    SdlInputHost* m_input;
    std::vector<Entry> m_windows;
    bool m_recordOnly = false;
};

}  // namespace platform::desktop
