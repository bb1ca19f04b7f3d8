// Linux process entry: records the command line and the run settings, then hands over to the
// game's own entry.
#include <cstdlib>

#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/Window.h"

int GameMain(int argc, char** argv);

int main(int argc, char** argv) {
    platform::SetDebugEcho(true);
    platform::SetCommandLine(argc, argv);
    // VELKOR_HEADLESS_FRAMES=N: a bounded run on scripted time, one 60 Hz frame per pass of
    // the message pump, that quits after N presented frames.
    const char* frames = std::getenv("VELKOR_HEADLESS_FRAMES");
    int limit = frames ? std::atoi(frames) : 0;
    if (limit > 0) {
        platform::SetRunFrameLimit(limit);
        platform::headless::SetPumpClockStep(platform::PerformanceFrequency() / 60);
    } else {
        platform::headless::UseRealClock(true);
    }
    return GameMain(argc, argv);
}
