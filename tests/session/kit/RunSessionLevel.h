#pragma once
// One level played on the game's own wiring, as the game states run it: the process entry, the
// Application's services and GameBootstrap::Start, the root state's and the mission root's services, the level bootstrap, level and mission loaded
// through the real sequencer and scheduler, the vehicle manager, the world session and the
// player viewports; the player's car made as a script node makes it (or the player and his car
// made by the mission's own actors) and driven from the pad through the input recorder's
// channel map; then everything torn down in the states' order and
// GameBootstrap::Stop. The process entry makes the main window and the process services
// (PlatformInfo, FileSystem, TaskList, the display device...) as the game does, so the caller has
// only written MiniCity::WriteDrivable into the program folder and set the program path, starting
// no service itself; a LevelStandIns in KeepRealAudioAndAnimation mode lives around it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Vec4.h"

class TempFolder;
class VehicleEntityBase;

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
    // Game clock ticks the world root added over the drive.
    int64_t rootTicks = -1;
    // The session's traffic band right after Start, and the band-0 inner radius of the traffic
    // record the world root read.
    float trafficBand[2] = {-1.0f, -1.0f};
    float recordInner = -1.0f;
    Vec4 carStart{0, 0, 0, 1};
    Vec4 carEnd{0, 0, 0, 1};
    float headingStart = 0.0f;
    float headingEnd = 0.0f;
    // The car's dynamics state at the end of the drive (KitCarHash); equal runs give equal hashes.
    uint64_t carHash = 0;
    // Frames drawn, the frames the headless display presented, and of the drawn frames those
    // whose camera had the car before the eye and whose audio listener stood at that eye.
    int frames = 0;
    int presents = 0;
    int framesCarAhead = 0;
    int framesListenerAtEye = 0;
    // Drawn frames whose headless draw calls held the sky's and the car's model (told apart by
    // their vertex counts, MiniCity::kSkyDrawVertices and kCarDrawVertices); with the plan's
    // drawTrace only.
    int framesSkyDrawn = 0;
    int framesCarDrawn = 0;
    // Drawn frames during which the world root held its debris manager, animated-object manager
    // and water surface (the three it draws), and those whose water surface had a patch of water
    // in view to draw.
    int framesRootDrawers = 0;
    int framesWaterInView = 0;
    // Service slots still filled after Stop that were empty before the run.
    std::vector<int> slotsLeft;
    // What went wrong on the way, in order (empty for a full run).
    std::vector<std::string> faults;
};

struct SessionLevelPlan {
    int ticks = 600;
    // The headless display's trace kept through the run, for the frames' draws.
    bool drawTrace = false;
    // The level's time of day (3 night) in place of the mood's, when not -1.
    int timeOfDay = -1;
    // Full throttle from the first tick; full right steering from this tick on.
    int steerFrom = 300;
    // When set, the level's step files are written there once the mood names the sky.
    const TempFolder* folder = nullptr;
    // With a folder: the level carries real character models and animations (the player's model
    // MiniCityLevelFiles::kPlayerModel); pair with LevelStandIns::Mode::KeepRealCharacterSets.
    bool characters = false;
    // The cells round the start loaded before play begins, as the mission's loading state does;
    // otherwise they stream in round the car once play runs.
    bool loadAroundStart = false;
    // Called once the world session has started, and after every world session update.
    std::function<void()> afterSessionStart;
    std::function<void()> afterSessionUpdate;
    // When set, the car is made but nobody is seated in it: called once with the car, before the
    // first tick. `padInput` then sets the pad every tick in place of the throttle and steering
    // (pad buttons: kEnterButton 43, kLeaveButton 38, kBrakeButton 37; the on-foot forward
    // stick, 41, is axis kForwardAxis), and `beforeTeardown` runs before the session goes.
    std::function<void(VehicleEntityBase* car)> carMade;
    // The mission's own actors make the player and his car (a role-1 character seated in his
    // start vehicle, as `missionSection` writes them): the harness makes no car and seats
    // nobody. The car's model is brought in before the session starts the mission, whose
    // vehicles need it; the car figures (carStart, carEnd, carHash, the frames' car) are then
    // those of the session player's vehicle, driverAttached tells that the session has a
    // player seated in a vehicle, and `carMade` hears of that vehicle.
    bool playerFromMission = false;
    std::function<void(int tick, int pad)> padInput;
    std::function<void()> beforeTeardown;
    // With a folder: the "EM__" section of the level's ".mpc" in place of MiniCity's own mission
    // (empty keeps it).
    std::vector<uint8_t> missionSection;
    // The pad's input through the replay buffer. Record lays the buffer's sections out before the
    // level and copies its whole block into `replayBlock` once the level is gone; Play puts that
    // block back and selects the playback input recorder, so the drive follows the recording.
    enum class PadReplay { Live, Record, Play };
    PadReplay replay = PadReplay::Live;
    std::vector<uint8_t>* replayBlock = nullptr;
};

// The pad's controls bound beyond the throttle (axis 1) and steering (axis 0); kSwitchButton is
// the switch (action 32) the mission's switch presses read.
constexpr int kForwardAxis = 2;
constexpr int kEnterButton = 0, kLeaveButton = 1, kBrakeButton = 2;
constexpr int kSwitchButton = 3;

SessionLevelRun RunSessionLevel(const SessionLevelPlan& plan = {});

}  // namespace testkit
