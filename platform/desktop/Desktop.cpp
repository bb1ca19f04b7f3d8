// Desktop start-up: SDL's subsystems and the hosts it attaches to the platform model.
#include "platform/desktop/Desktop.h"

#include <SDL.h>

#include <cstring>

#include "platform/Backend.h"
#include "platform/Debug.h"
#include "platform/Movie.h"
#include "platform/Sound.h"
#include "platform/desktop/GlDisplayHost.h"
#include "platform/desktop/SdlInputHost.h"
#include "platform/desktop/SdlWindowHost.h"

namespace platform::desktop {
namespace {

struct Hosts {
    SdlInputHost input;
    SdlWindowHost window{&input};
    GlDisplayHost display;
};
Hosts* g_hosts = nullptr;

// SDL's offscreen and dummy drivers draw nowhere anybody can see.
bool HasScreen(const char* driver) {
    return driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

}  // namespace

GlDisplayCounts DisplayCounts() { return g_hosts ? g_hosts->display.Counts() : GlDisplayCounts{}; }

void UseNullGlDriver(bool on) {
    if (g_hosts) g_hosts->display.UseNullDriver(on);
}

bool Start() {
    if (g_hosts) return true;
    // Closing the window is the game's decision (it ignores the close message), not SDL's.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Ctrl+C and SIGTERM reach the game through the platform's own handlers (CatchQuitSignals),
    // as in a headless run, not through SDL's quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A display server may refuse a connection for a moment (SDL then falls back to a video
    // driver without a screen): a few attempts before the game stays headless.
    bool onScreen = false;
    for (int attempt = 0; attempt < 3 && !onScreen; ++attempt) {
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER) != 0) {
            DebugPrintf("desktop: SDL_Init failed: %s\n", SDL_GetError());
            continue;
        }
        onScreen = HasScreen(SDL_GetCurrentVideoDriver());
        if (!onScreen) SDL_Quit();
    }
    if (!onScreen) {
        DebugOutput("desktop: no display to show the game on\n");
        return false;
    }
    WatchDisplayLoss();
    g_hosts = new Hosts();
    g_hosts->input.Open();
    AttachWindowHost(&g_hosts->window);
    AttachInputHost(&g_hosts->input);
    AttachDisplayHost(&g_hosts->display);
    // Sound joins the desktop when the OpenAL system is linked; else it stays headless.
    if (SoundSystem* openAl = FindSoundSystem("openal")) UseSoundSystem(openAl);
    // Movies likewise with FFmpeg.
    if (MovieSystem* ffmpeg = FindMovieSystem("ffmpeg")) UseMovieSystem(ffmpeg);
    return true;
}

void Stop() {
    if (!g_hosts) return;
    UseMovieSystem(nullptr);
    UseSoundSystem(nullptr);
    AttachDisplayHost(nullptr);
    AttachInputHost(nullptr);
    AttachWindowHost(nullptr);
    g_hosts->display.Shutdown();
    g_hosts->window.DestroyWindows();
    g_hosts->input.Close();
    delete g_hosts;
    g_hosts = nullptr;
    // With the display gone, closing SDL's video would end the process inside Xlib (SDL keeps
    // connections of its own we cannot reach): the rest of SDL stops, the video is left.
    if (DisplayLost())
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS);
    else
        SDL_Quit();
}

bool IsRunning() { return g_hosts != nullptr; }

void RecordMessageBoxesOnly(bool on) {
    if (g_hosts) g_hosts->window.RecordMessageBoxesOnly(on);
}

SDL_Window* SdlWindowOf(WindowId window) { return g_hosts ? g_hosts->window.SdlWindowOf(window) : nullptr; }

}  // namespace platform::desktop
