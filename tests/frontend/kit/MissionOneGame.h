#pragma once
// MiniCity's mission 1 played as the game plays it, from the process entry and GameBootstrap
// through the real state tree, on the real level-wide services (HUD, audio root, personalities,
// animated objects, the character sets and the mission handler made and loaded by the level load
// sequencer), the real options, bindings and root services. The boot sequencer and the front end
// (173) are probes: the boot moves on at once and the front end starts a new game on its first
// entry. Once in play the car MiniCity carries is made at the start as a script node makes it,
// the player is seated in it and the throttle key is held down on the headless keyboard. Shared
// by the end-to-end test and the whole-game benchmark (no test framework here).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Vec4.h"

class TempFolder;

namespace testkit {

// The files the run needs beyond MiniCity::WriteDrivable: the font bank, the animation files,
// the personalities (two in "Default.acp", one in "Mission01.acp"), the overlay texts and
// "OVERLAYS\TAKE_A_RIDE.BIN" (a radar element, a speed text, a health bar).
void WriteMissionOneFiles(const TempFolder& folder);

// A folder of MiniCity's drivable files for a program run outside a test fixture (the benchmark):
// the program path points into it and the mood's render settings go nowhere while it lives.
class MissionOneFolder {
public:
    MissionOneFolder();
    ~MissionOneFolder();
    MissionOneFolder(const MissionOneFolder&) = delete;
    MissionOneFolder& operator=(const MissionOneFolder&) = delete;
    const TempFolder& Folder() const { return *folder_; }

private:
    TempFolder* folder_;
};

struct MissionOnePlan {
    const TempFolder* folder = nullptr;
    // Game ticks driven once the car is in.
    int driveTicks = 300;
    // When not 0: the throttle and the reverse key swap every so many ticks (a long drive stays
    // on the city's ground).
    int shuttleTicks = 0;
    // After the drive: "quit" instead of "frontend" (the program ends mid-mission).
    bool quitMidMission = false;
    // The folder is rewritten as MiniCity's traffic city and, once the car is in, the mission
    // asks for the traffic models 2 and 10 as a script node does, sets every category's count
    // to trafficCount and spawns at once; the drive starts when the cars are out (or after
    // trafficWaitTicks). Off: the roads stay empty, as most runs need.
    bool ambientTraffic = false;
    uint32_t trafficCount = 12;
    int trafficWaitTicks = 3000;
    // Around the timer tick (the whole game's update) and the frame's presentation of each
    // driven tick; the bench times them.
    std::function<void(int tick)> beforeTick, afterTick, beforeFrame, afterFrame;
    // Once the car is driven, before the first timed tick, and after the last one.
    std::function<void()> driveStarted, driveEnded;
};

struct MissionOneRun {
    bool started = false;
    bool inGameplay = false;
    // The boot's language screen was shown and English chosen.
    bool languageChosen = false;
    bool carMade = false;
    int drivenTicks = 0;
    // With ambientTraffic: the counts were set and the spawn forced, and the vehicles traffic
    // had then and at the drive's end.
    bool trafficFilled = false;
    int trafficAfterFill = 0;
    int trafficAtEnd = 0;
    Vec4 carStart{0, 0, 0, 1};
    Vec4 carEnd{0, 0, 0, 1};
    // Driven frames the headless display drew a scene in, those of them that drew the HUD's
    // sprites, and those whose radar submitted its models (map layers, the player's arrow).
    int framesDrawn = 0;
    int framesHudDrawn = 0;
    int framesRadarDrawn = 0;
    // The real HUD manager was in its slot and loaded through the sequencer.
    bool realHud = false;
    // The level's "UPXD" and "UPCB" chunks loaded by the real character model and skeleton sets.
    bool playerModelLoaded = false;
    int skeletons = 0;
    // The personalities the real loader built from the level's files (-1: not loaded).
    int personalities = -1;
    // The mission root reached its level unload state; the front end was entered again.
    bool unloaded = false;
    bool backAtFrontEnd = false;
    bool quitRequested = false;
    // The program's exit gave up waiting for the level to unload.
    bool levelLeftLoaded = false;
    // Destructions of traced services in order ("166" the HUD, "141" the audio root, "216" the
    // bindings, "215" the options, ...).
    std::vector<std::string> destroyed;
    // Service slots filled after the run that were empty before.
    std::vector<int> slotsLeft;
    std::vector<std::string> faults;
    // What the program wrote to the debug output during the run.
    std::string log;
};

MissionOneRun RunMissionOne(const MissionOnePlan& plan);

}  // namespace testkit
