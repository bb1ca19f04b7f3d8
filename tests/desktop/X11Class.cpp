/*
 * Asks SDL for the window's X11 handles and Xlib for its class hint, and returns an empty name
 * when either refuses or X11 is not built in.
 */
#include "X11Class.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if VELKOR_HAVE_X11
#include <X11/Xutil.h>
#endif

std::string X11ClassOf(SDL_Window* window) {
    std::string name;
#if VELKOR_HAVE_X11
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    XClassHint hint{};
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 &&
        XGetClassHint(info.info.x11.display, info.info.x11.window, &hint)) {
        name = hint.res_class;
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
#else
    (void)window;
#endif
    return name;
}
