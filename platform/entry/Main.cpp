// Linux process entry: records the command line and the run settings, picks the backend
// (platform/Backend.h), then hands over to the game's own entry.
#include <cstdio>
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
    // of the message pump, that quits after N presented frames. A value that bounds nothing is
    // refused rather than taken for an endless run.
    const char* frames = std::getenv("VELKOR_HEADLESS_FRAMES");
    int limit = 0;
    if (frames && !platform::ParseRunFrameLimit(frames, &limit)) {
        std::fprintf(stderr, "velkor: VELKOR_HEADLESS_FRAMES=\"%s\" is not a number of frames from 1 to %d\n", frames,
                     platform::kMaxRunFrames);
        return 2;
    }
    if (limit > 0) {
        platform::SetRunFrameLimit(limit);
        platform::headless::SetPumpClockStep(platform::PerformanceFrequency() / 60);
    } else {
        platform::headless::UseRealClock(true);
    }
    platform::CatchQuitSignals(true);
    bool desktop = false;
#if VELKOR_HAVE_DESKTOP
    // VELKOR_BACKEND=headless keeps an unbounded run off the desktop.
    const char* backend = std::getenv("VELKOR_BACKEND");
    desktop = limit <= 0 && !(backend && std::strcmp(backend, "headless") == 0) && platform::desktop::Start();
#endif
    if (limit > 0)
        std::fprintf(stderr, "velkor: headless run of %d frames\n", limit);
    else if (!desktop)
        std::fprintf(stderr, "velkor: running headless, with no window, until Ctrl+C or SIGTERM\n");
    int result = GameMain(argc, argv);
#if VELKOR_HAVE_DESKTOP
    if (desktop) platform::desktop::Stop();
#endif
    return result;
}
