#pragma once
// MiniCity's mission 1 played as a player plays it, from the process entry and GameBootstrap
// through the real state tree and services, on a data folder the kit writes (GameDataWriter):
// the harness only presses keys on the headless keyboard and reads what the game did. Keys take
// the boot's language and profile pages and the front end's "NewGame" to mission 1, whose own
// records make the player standing beside his car, armed; keys (when the plan asks) draw, fire,
// reload and put away his weapon and make him jump, then walk him to the car, get him in, drive
// (the throttle held), brake and get him out; Escape and the pause's quit take the game back to
// the front end, whose quit ends it (or the quit the signal handler posts ends it mid-mission).
// Shared by the end-to-end tests and the whole-game benchmark (no test framework here).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Vec4.h"
#include "frontend/kit/GameDataWriter.h"

class MissionCharacter;
class TempFolder;
class VehicleEntityBase;

namespace testkit {

// A data folder of the test city for a program run outside a test fixture (the benchmark): the
// program path points into it and the mood's render settings go nowhere while it lives.
class MissionOneFolder {
public:
    explicit MissionOneFolder(const GameDataPlan& data = {});
    ~MissionOneFolder();
    MissionOneFolder(const MissionOneFolder&) = delete;
    MissionOneFolder& operator=(const MissionOneFolder&) = delete;
    const TempFolder& Folder() const { return *folder_; }

private:
    TempFolder* folder_;
};

// What a route (MissionOnePlan::route) plays with: the player and his car as mission 1 made
// them, one whole tick of the game (clock, tick, frame, everyTick), and what the player sees.
struct MissionOneRoute {
    MissionCharacter* player = nullptr;
    VehicleEntityBase* car = nullptr;
    std::function<void()> step;
    // The page shown, "" when none; whether the mission's gameplay state runs.
    std::function<std::string()> shownPage;
    std::function<bool()> inGameplay;
    // Where the player and his car are.
    Vec4 PlayerAt() const;
    Vec4 CarAt() const;
};

struct MissionOnePlan {
    // Holds WriteGameData's folder; the program path points into it.
    const TempFolder* folder = nullptr;
    // Game ticks the throttle is held once the player sits in the car.
    int driveTicks = 300;
    // When not 0: the throttle and the reverse key swap every so many ticks (a long drive stays
    // on the city's ground).
    int shuttleTicks = 0;
    // After the drive: the quit the signal handler posts (the program ends mid-mission) instead
    // of Escape and the pause's quit.
    bool quitMidMission = false;
    // The folder's mission 1 is written again with trafficCount in each category of its traffic
    // density node, and the walk waits until traffic has that many cars out (or
    // trafficWaitTicks went by). Off: the walk starts at once with the folder's own counts.
    bool ambientTraffic = false;
    uint32_t trafficCount = 12;
    int trafficWaitTicks = 3000;
    // Each tick runs the frame scheduler's due timers up to the advanced clock, as the program's
    // frame loop does (the game's tick and the sound engine's), in place of the game's tick alone.
    bool frameTimers = false;
    // When set: the drive ends before driveTicks at the first driven tick it answers true.
    std::function<bool()> driveUntil;
    // After he got out of the car: onFootTicks game ticks more on foot before the quit, the walk's
    // forward key held through them with onFootForward.
    int onFootTicks = 0;
    bool onFootForward = false;
    // When not 0: once the player has landed, before the walk, the fire key (its binding) is
    // pressed 1 + shots times, fireGapTicks apart: the first press draws the weapon the mission
    // gave him, each further one fires it.
    int shots = 0;
    int fireGapTicks = 120;
    // With shots: then the jump key (he lands gun in hand), the reload key and the draw key
    // (which holsters the drawn weapon), as far apart.
    bool armedMoves = false;
    // Called once the mission has made the player, before the first key of the walk.
    std::function<void()> playerMade;
    // Then, when set: the game ticks on while it answers true (the tick's number), at most
    // 3000 ticks, before the player lands and walks.
    std::function<bool(int tick)> beforeWalk;
    // Around the timer tick (the whole game's update) and the frame's presentation of each
    // driven tick; the bench times them.
    std::function<void(int tick)> beforeTick, afterTick, beforeFrame, afterFrame;
    // Once the car is driven, before the first timed tick, and after the last one.
    std::function<void()> driveStarted, driveEnded;
    // After every tick of the whole run.
    std::function<void()> everyTick;
    // When set: once the player has landed, the route plays in place of the walk, the drive, the
    // brake and the leave, pressing keys on the headless keyboard; Escape and the pause's quit
    // follow as usual.
    std::function<void(const MissionOneRoute&)> route;
};

struct MissionOneRun {
    bool started = false;
    bool inGameplay = false;
    // The pages answered with a key, in order (stored page names keep 7 characters), and the
    // pages' actions the game then posted.
    std::vector<std::string> answered;
    std::vector<std::string> posted;
    // The mission's records made the player (role 1, on foot, with the session's player hook)
    // and his car.
    bool playerMade = false;
    bool carMade = false;
    // The walk: where the player started and how near the car the forward key took him; he got
    // in (the enter key), sat in the driver's seat, and after the brake got out again.
    Vec4 playerStart{0, 0, 0, 1};
    float reachedCar = -1.0f;
    // The fire key's presses, and those of the jump, the reload and the draw keys.
    int firePresses = 0;
    int jumpPresses = 0;
    int reloadPresses = 0;
    int holsterPresses = 0;
    bool enterBegun = false;
    bool seated = false;
    bool backOnFoot = false;
    // The car's speed when the brake key went down and when the leave key did.
    float brakeFromSpeed = -1.0f;
    float leaveSpeed = -1.0f;
    int drivenTicks = 0;
    // With ambientTraffic: the cars out when the walk started and at the drive's end.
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
    // Escape opened the pause page.
    bool paused = false;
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

// RunMissionOne presents a frame every so many ticks (1, the default: every tick, as the benchmark
// times them; 4: a 30 Hz display's frames), as the program does when its frames take longer than a
// tick. The device shows a frame as it draws the next: MissionOneFrameNow presents until the window
// shows the current tick's frame, so that a picture read then shows this tick; outside a run it
// does nothing.
void SetMissionOneFrameEvery(int ticks);
void MissionOneFrameNow();

// The key bound first (second: second) to the action, as the game's default bindings give it.
uint32_t MissionOneKey(int action, bool second = false);
// The distance of two points on the ground (x and z).
float MissionOneFlatDistance(const Vec4& a, const Vec4& b);
// The angle from the player's car's heading to the point (x, z), positive to the right.
float MissionOneAngleFromCar(const MissionOneRoute& game, float x, float z);

}  // namespace testkit
