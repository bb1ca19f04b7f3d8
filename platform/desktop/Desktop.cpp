// Desktop start-up: SDL's subsystems and the hosts it attaches to the platform model.
#include "platform/desktop/Desktop.h"

#include <SDL.h>

#include "platform/Backend.h"
#include "platform/Debug.h"

namespace platform::desktop {
namespace {
bool g_running = false;
}  // namespace

bool Start() {
    if (g_running) return true;
    // Closing the window is the game's decision (it ignores the close message), not SDL's.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER) != 0) {
        DebugPrintf("desktop: SDL_Init failed: %s\n", SDL_GetError());
        return false;
    }
    g_running = true;
    return true;
}

void Stop() {
    if (!g_running) return;
    SDL_Quit();
    g_running = false;
}

bool IsRunning() { return g_running; }

}  // namespace platform::desktop
