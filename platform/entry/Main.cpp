// Linux process entry: records the command line and the run settings, picks the backend
// (platform/Backend.h), then hands over to the game's own entry.
#include <cstdlib>
#include <cstring>

#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/Window.h"
#if VELKOR_HAVE_DESKTOP
#include "platform/desktop/Desktop.h"
#endif

int GameMain(int argc, char** argv);

int main(int argc, char** argv) {
    platform::SetDebugEcho(true);
    platform::SetCommandLine(argc, argv);
    // VELKOR_HEADLESS_FRAMES=N: a bounded headless run on scripted time, one 60 Hz frame per pass
    // of the message pump, that quits after N presented frames.
    const char* frames = std::getenv("VELKOR_HEADLESS_FRAMES");
    int limit = frames ? std::atoi(frames) : 0;
    if (limit > 0) {
        platform::SetRunFrameLimit(limit);
        platform::headless::SetPumpClockStep(platform::PerformanceFrequency() / 60);
    } else {
        platform::headless::UseRealClock(true);
    }
#if VELKOR_HAVE_DESKTOP
    // VELKOR_BACKEND=headless keeps an unbounded run off the desktop.
    const char* backend = std::getenv("VELKOR_BACKEND");
    bool desktop = limit <= 0 && !(backend && std::strcmp(backend, "headless") == 0) && platform::desktop::Start();
    int result = GameMain(argc, argv);
    if (desktop) platform::desktop::Stop();
    return result;
#else
    return GameMain(argc, argv);
#endif
}
