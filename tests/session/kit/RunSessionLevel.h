#pragma once
// One level played on the game's own wiring, as the game states run it: GameBootstrap::Start,
// the process's and the mission root's services, the level bootstrap, level and mission loaded
// through the real sequencer and scheduler, the vehicle manager, the world session and the
// player viewports; the player's car made as a script node makes it and driven from the pad
// through the input recorder's channel map; then everything torn down in the states' order and
// GameBootstrap::Stop. The caller has written MiniCity::WriteDrivable into the program folder and
// started the file services; a LevelStandIns in KeepRealAudioAndAnimation mode lives around it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Vec4.h"

class TempFolder;

namespace testkit {

struct SessionLevelRun {
    bool levelLoaded = false;
    bool missionLoaded = false;
    bool sessionStarted = false;
    // The vehicle manager's model rotation brought the car's model in (RequestModel kind 3).
    bool modelRequestAccepted = false;
    bool carMade = false;
    bool driverAttached = false;
    int ticksRun = 0;
    Vec4 carStart{0, 0, 0, 1};
    Vec4 carEnd{0, 0, 0, 1};
    float headingStart = 0.0f;
    float headingEnd = 0.0f;
    // Frames drawn, and of them those whose display lists held the sky and the car.
    int frames = 0;
    // Service slots still filled after Stop that were empty before the run.
    std::vector<int> slotsLeft;
    // What went wrong on the way, in order (empty for a full run).
    std::vector<std::string> faults;
};

struct SessionLevelPlan {
    int ticks = 600;
    // Full throttle from the first tick; full right steering from this tick on.
    int steerFrom = 300;
    // When set, the level's step files are written there once the mood names the sky.
    const TempFolder* folder = nullptr;
    // Called once the world session has started, and after every world session update.
    std::function<void()> afterSessionStart;
    std::function<void()> afterSessionUpdate;
};

SessionLevelRun RunSessionLevel(const SessionLevelPlan& plan = {});

}  // namespace testkit
