// Mission 1 of the test city played for an hour (or as many minutes as asked) on the game's
// default bindings, through the game's own start-up, on each variant of the city. Each cycle of
// three minutes begins with random keys; then the keys take the player to the nearest standing
// car (his own or one of the traffic's) and in with E, and drive it round the block of the four
// crossings, as a player would; the harness only presses keys. The first drive that has gone on a
// while ends in a bail-out at speed (he must be on his feet and walking within seconds); late in
// the run one cycle walks him off the quay and out to sea until he drowns (his body must lie at
// rest). Every tick the world's bodies and the camera stay finite, the player stays at ground or
// water height (neither below it nor long above it), a walk that comes no nearer its goal in ten
// seconds is named (a fault when he is held airborne), and no page but gameplay's is up outside
// the pause and the restart. After a death the mission fails through the game's own path and the
// keys answer the failed mission's page with its restart and the question's yes (every death must
// restart so); left in play, they would restart it from the pause page through the front end.
// Judged at the end: alive nearly all the time, the bail-out and the drowning met and each death
// followed by a restart, driven at least a third of the time the keys drove, a car met on every
// drive, the traffic's cars moving through every minute of his drives, no table or pool ran
// full, no service left behind, the game quits to the front end. The cars he came to sit in and
// the entries that did not seat him are counted. Too long for CI: tools/hour-play.sh asks for it
// with VELKOR_HOUR_PLAY_MINUTES (and VELKOR_HOUR_PLAY_SEED); without that it does not run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/GameBootstrap.h"
#include "characters/Character.h"
#include "core/ControlBindingDefaults.h"
#include "frontend/GuiPage.h"
#include "frontend/PlayWatch.h"
#include "frontend/kit/GameDataTest.h"
#include "frontend/kit/MissionOneGame.h"
#include "input/ControlSchemes.h"
#include "kit/city/MiniCityGrid.h"
#include "kit/city/WaterWriters.h"
#include "platform/Input.h"
#include "script/kit/LevelPlayerMission.h"
#include "session/CollisionRegistry.h"
#include "session/ControlStateMachine.h"
#include "session/MissionCharacter.h"
#include "session/MissionCharacterFaces.h"
#include "session/MissionCharacterTemplate.h"
#include "session/PlayerControlHooks.h"
#include "session/WorldSession.h"
#include "traffic/TrafficManager.h"
#include "vehicles/VehicleInterfaces.h"
#include "world/TerrainHeight.h"

namespace {

constexpr int kHourTicksPerSecond = int(GameBootstrap::kGameTickRate);
constexpr int kHourTicksPerMinute = 60 * kHourTicksPerSecond;
// A character stands or sits this far above the ground or the water line, at most.
constexpr float kHourAboveSurface = 3.0f;
// Below the ground or the water line by more than this, he has fallen through the world.
constexpr float kHourBelowSurface = 5.0f;
// Each cycle: random keys first, then to a car and round the block until the cycle ends.
constexpr int kHourCycleTicks = 3 * kHourTicksPerMinute;
constexpr int kHourRandomTicks = 100 * kHourTicksPerSecond;
// A dead player lies this long, and the game's own flow (a failed mission's outcome and restart)
// has kHourGameFlowTicks more, before the keys restart the mission.
constexpr int kHourDeadLieTicks = 3 * kHourTicksPerSecond, kHourGameFlowTicks = 10 * kHourTicksPerSecond;
// Another car, on the move, is met when it comes this near the player's car (and gone again past
// kHourLeftDistance): a parked car is not met.
constexpr float kHourMeetDistance = 20.0f, kHourLeftDistance = 30.0f;
// The traffic keeps its cars within its band's outer radius of the player (this without traffic).
constexpr float kHourTrafficBand = 135.0f;
// Faster than this (units a second), a car he sits in is driven.
constexpr float kHourDrivenSpeed = 1.0f;
// The judges: alive at least this share of the run; driven at least kHourDrivenShare; a drive
// of at least kHourJudgedDrive driven ticks meets a car.
constexpr double kHourAliveShare = 0.95, kHourDrivenShare = 1.0 / 3.0;
constexpr int kHourJudgedDrive = 30 * kHourTicksPerSecond;
// The moving traffic: the traffic's moving cars (not his own) faster than kHourDrivenSpeed,
// averaged over each minute's ticks in play. A minute he spends wholly in a car in the drive
// part of a cycle (not on the way to the sea), with at least kHourJudgedPlay ticks in play, is
// judged: its average must reach kHourMovingFloor. Seven cars are wanted (twelve with the full
// load); they wait at signals, queue and stand off-route a while, and the lowest such minute of
// a sound hour has been 0.9 (night, rain, early in the run), most above 1.3; a city whose
// traffic stood still (0.0 for a dozen minutes while abandoned cars still counted as traffic)
// is the fault this catches. On foot the traffic may stand longer as it should: drivers leave their cars to
// an armed player, and out at sea no road is within the traffic's range.
constexpr double kHourMovingFloor = 0.5;
constexpr int kHourJudgedPlay = 30 * kHourTicksPerSecond;
// The first cycle's drive ends in a bail-out at kHourBailSpeed or more, after kHourBailAfter
// driven; he is on his feet within kHourStandTicks and then walks kHourBailWalk in two seconds.
constexpr int kHourBailCycle = 0;
constexpr float kHourBailSpeed = 15.0f, kHourBailWalk = 2.0f;
constexpr int kHourBailAfter = 20 * kHourTicksPerSecond, kHourStandTicks = 4 * kHourTicksPerSecond;
// The last cycle that begins kHourSeaTime or more before the run's end (not the bail-out's)
// walks him into the sea and on out until he drowns (within kHourDrownTicks); his body lies at
// rest, within kHourBodyRest, until the mission starts again.
constexpr int kHourSeaTime = 5 * kHourTicksPerMinute;
constexpr int kHourDrownTicks = 5 * kHourTicksPerMinute;
constexpr float kHourBodyRest = 0.1f;
// Walking to a car or the sea, he comes kHourProgress nearer within kHourNoProgressTicks, or the
// walk is named (and a car given up); where the walk keys move him less than kHourProgress in all
// that time, the game ignores them: a fault.
constexpr int kHourNoProgressTicks = 10 * kHourTicksPerSecond;
// Where he stands to get into a car: this far out from its centre, beside a door.
constexpr float kHourDoorOut = 1.8f;
// Out of a car for the sea: the leave key up to kHourLeaveTries times, each given
// kHourLeaveTicks to take him out; an entry or exit under way is waited for kHourSettleTicks.
constexpr int kHourLeaveTries = 5, kHourLeaveTicks = 5 * kHourTicksPerSecond, kHourSettleTicks = 8 * kHourTicksPerSecond;
// A standing car, one E gets him into: slower than this (the game offers none faster, nor a
// wrecked one).
constexpr float kHourStandingSpeed = 1.0f;
constexpr float kHourProgress = 1.0f;
// Higher than kHourAboveSurface over the ground or water for longer than this (a jump, a fall
// off a ramp take less), he rose without a cause.
constexpr int kHourAboveTicks = 4 * kHourTicksPerSecond;

struct HourPlaySettings {
    int minutes = 0;
    uint32_t seed = 103;
};

HourPlaySettings HourSettings() {
    HourPlaySettings s;
    if (const char* minutes = std::getenv("VELKOR_HOUR_PLAY_MINUTES")) s.minutes = std::atoi(minutes);
    if (const char* seed = std::getenv("VELKOR_HOUR_PLAY_SEED")) s.seed = uint32_t(std::strtoul(seed, nullptr, 10));
    return s;
}

// A key of the default bindings, the chance of choosing it and the longest it is held.
struct HourKey {
    const char* name;
    int action;
    bool second;
    int weight;
};

// W/S walk, A/D step aside, the arrows turn, E in and out, ' throttle, / reverse and brake,
// \ drive, Z/X steer, Space handbrake. Escape is chosen apart (rarer) and always followed by the
// resume.
constexpr int kHourEnterAction = 43;
constexpr HourKey kHourKeys[] = {
    {"W", GameAction::kMoveX, true, 6},    {"S", GameAction::kMoveX, false, 3},    {"A", GameAction::kMoveY, false, 3},
    {"D", GameAction::kMoveY, true, 3},    {"Left", GameAction::kLookX, false, 3}, {"Right", GameAction::kLookX, true, 3},
    {"E", kHourEnterAction, false, 3},     {"'", GameAction::kAccelerate, false, 8}, {"/", GameAction::kReverse, false, 4},
    {"\\", GameAction::kBrake, false, 2},  {"Z", GameAction::kSteerFirst, false, 4}, {"X", GameAction::kSteerSecond, false, 4},
    {"Space", GameAction::kDriveFlag, false, 2},
};
constexpr int kHourKeyCount = int(sizeof(kHourKeys) / sizeof(kHourKeys[0]));
// One choice in this many is the pause.
constexpr int kHourEscapeOneIn = 400;

uint32_t HourKeyCode(int action, bool second = false) {
    const ControlBindingRow& row = FindBindingRow(action);
    return uint32_t(second ? row.second.keyCode : row.first.keyCode);
}

// The height the player should stand at there: the ground, or the water line where the water
// lies above it (or where there is no ground); kNoGround off the world.
float HourSurfaceAt(const Vec4& at) {
    const float ground = TerrainHeight::GetGroundHeight(at);
    const bool water = at.x > citykit::Harbour::kQuayX;
    return water ? std::max(ground, citykit::Harbour::kHeight) : ground;
}

// Whether a character there stands at the ground or the water line, not below the world. Under
// water the harbour's bed holds what sinks: a drowned player lies on it.
bool HourAtSurface(const Vec4& at, float surface) {
    if (surface <= TerrainHeight::kNoGround + 1.0f) return false;
    const float ground = TerrainHeight::GetGroundHeight(at);
    const float floor = ground > TerrainHeight::kNoGround + 1.0f ? std::min(ground, surface) : surface;
    return at.y > floor - kHourBelowSurface;
}

// The registry's entries by kind, those held twice, and those whose body has left play.
struct HourRegistryCensus {
    uint32_t count = 0, cars = 0, characters = 0, hooks = 0, duplicates = 0, stale = 0;
};

HourRegistryCensus HourCensus() {
    HourRegistryCensus c;
    CollisionRegistry* registry = CollisionRegistry::Instance();
    if (!registry) return c;
    c.count = registry->Count();
    auto* vehicles = ServiceTable::Get<VehicleManager>(ServiceId::VehicleManager);
    PedPopulation* population = PedPopulation::Live();
    for (uint32_t i = 0; i < c.count; ++i) {
        PositionedObject* entry = registry->GetAt(i);
        for (uint32_t j = 0; j < i; ++j)
            if (registry->GetAt(j) == entry) {
                ++c.duplicates;
                break;
            }
        bool live = true;
        if (entry->GetControlHook()) {
            ++c.hooks;
        } else if (VehicleEntityBase* vehicle = entry->GetVehicle()) {
            ++c.cars;
            live = false;
            for (int32_t v = 0; vehicles && v < vehicles->VehicleCount() && !live; ++v) live = vehicles->Vehicle(v) == vehicle;
        } else if (Character* character = entry->GetCharacter()) {
            ++c.characters;
            live = population && population->FindCharacter(character) == character;
        }
        if (!live) ++c.stale;
    }
    return c;
}

// The mission's player while he is in play under the session's player hook, else null.
MissionCharacter* HourMissionPlayer() {
    auto* actor = static_cast<MissionCharacterTemplate*>(testkit::LevelMissionActor(uint32_t(testkit::MissionOneActors::kPlayer)));
    MissionCharacter* player = actor ? actor->Character() : nullptr;
    if (!player || !player->GetControlContext() || !player->PlayerHook() || player->PlayerHook() != WorldSession::LivePlayer())
        return nullptr;
    return player;
}

bool HourPlayerDead(MissionCharacter* player) {
    MissionCharacterFace* face = player ? player->RealCharacter() : nullptr;
    return face && (face->IsDead() || face->GetHealth() <= 0.0f);
}

// The car he sits in the driver's seat of, or null.
VehicleEntityBase* HourSeatedIn(MissionCharacter* player) {
    ControlStateMachine* context = player ? player->GetControlContext() : nullptr;
    if (!context || context->GetStateKind() != ControlStateMachine::kInVehicle) return nullptr;
    return context->GetVehicle();
}

// A body's heading on the ground (its matrix's third row, flattened).
Vec4 HourHeading(const Mat44& m) {
    const float length = std::hypot(m.m[2][0], m.m[2][2]);
    return length > 1e-4f ? Vec4(m.m[2][0] / length, 0.0f, m.m[2][2] / length, 0.0f) : Vec4(1, 0, 0, 0);
}

// The angle from a heading to a point, positive to the left of it.
float HourAngleTo(const Vec4& at, const Vec4& heading, float x, float z) {
    const float dx = x - at.x, dz = z - at.z;
    return std::atan2(heading.z * dx - heading.x * dz, heading.x * dx + heading.z * dz);
}

float HourSpeed(VehicleEntityBase* car) {
    Vec4 v;
    Mat44 m;
    car->GetVelocity(&v);
    car->GetMatrix(&m);
    const Vec4 heading = HourHeading(m);
    return v.x * heading.x + v.z * heading.z;
}

// The lap round the block of the four crossings, on the right-hand lane, with the one-way
// blocks: C, D, B, A and back to C.
constexpr float kHourLap[4][2] = {
    {MiniCityGrid::kWestX - MiniCityGrid::kLaneLateral, MiniCityGrid::kSouthZ - MiniCityGrid::kLaneLateral},
    {MiniCityGrid::kEastX + MiniCityGrid::kLaneLateral, MiniCityGrid::kSouthZ - MiniCityGrid::kLaneLateral},
    {MiniCityGrid::kEastX + MiniCityGrid::kLaneLateral, MiniCityGrid::kLaneLateral},
    {MiniCityGrid::kWestX - MiniCityGrid::kLaneLateral, MiniCityGrid::kLaneLateral},
};

// The point ahead distance along the lap from the lap's point nearest to (x, z).
void HourLapAhead(float x, float z, float ahead, float* tx, float* tz) {
    int bestSide = 0;
    float bestT = 0.0f, bestDistance = 1e30f;
    for (int s = 0; s < 4; ++s) {
        const float* a = kHourLap[s];
        const float* b = kHourLap[(s + 1) % 4];
        const float dx = b[0] - a[0], dz = b[1] - a[1];
        const float length = std::hypot(dx, dz);
        const float t = std::clamp(((x - a[0]) * dx + (z - a[1]) * dz) / (length * length), 0.0f, 1.0f);
        const float d = std::hypot(a[0] + t * dx - x, a[1] + t * dz - z);
        if (d < bestDistance) bestDistance = d, bestSide = s, bestT = t * length;
    }
    float along = bestT + ahead;
    for (int s = bestSide;; s = (s + 1) % 4) {
        const float* a = kHourLap[s];
        const float* b = kHourLap[(s + 1) % 4];
        const float length = std::hypot(b[0] - a[0], b[1] - a[1]);
        if (along <= length) {
            *tx = a[0] + (b[0] - a[0]) * along / length;
            *tz = a[1] + (b[1] - a[1]) * along / length;
            return;
        }
        along -= length;
    }
}

// What one drive of a cycle gave: ticks driven and cars met.
struct HourDrive {
    int startTick = 0;
    int drivenTicks = 0;
    int carsMet = 0;
    // The nearest any other moving car came, and the moving cars within the traffic's band
    // summed over the ticks in a car (for the line of a drive that met none).
    float nearest = 1e30f;
    long movingInBand = 0;
    int inCarTicks = 0;
};

// The player's keys for the whole run, and what they gave.
class HourPlayer {
public:
    HourPlayer(const testkit::MissionOneRoute& game, uint32_t seed, std::vector<std::string>* faults)
        : game_(game), random_(seed), faults_(faults), player_(game.player) {}

    int keysSent = 0, pauses = 0, ticks = 0;
    int aliveTicks = 0, deaths = 0, restarts = 0, failedPageRestarts = 0, inCarTicks = 0, drivenTicks = 0, carsMet = 0, otherPageTicks = 0;
    // The scripted bail-outs and walks into the sea, and the drownings they ended in; the ticks of
    // the sea's cycle (no drive in it); walks to a car named for making no progress.
    int bailOuts = 0, seaWalks = 0, drownings = 0, seaTicks = 0, stalledWalks = 0;
    // Times he came to sit in a car, and E at a car that had not seated him five seconds later.
    int carsEntered = 0, entriesRefused = 0;
    // The minute with the least moving traffic and its average, of all and of the judged ones
    // (-1: none).
    int lowestMovingMinute = -1, lowestDrivingMinute = -1;
    double lowestMoving = -1.0, lowestDriving = -1.0;
    std::vector<HourDrive> drives;
    // Where the player was at the end, and the surface there.
    Vec4 endAt{0, 0, 0, 1};
    float endSurface = 0.0f;
    bool endHeld = false;  // judged while the level, and so its ground, is still loaded

    // The sea's cycle for a run of so many ticks.
    static int SeaCycle(int totalTicks) {
        return std::max(kHourBailCycle + 1, (totalTicks - kHourSeaTime) / kHourCycleTicks);
    }

    void Play(int totalTicks) {
        seaCycle_ = SeaCycle(totalTicks);
        bool driving = false;
        int nextChoice = 0;
        while (ticks < totalTicks) {
            if (!player_ || dead_) {
                if (!Restart()) return;
                driving = false;
                continue;
            }
            if (!game_.inGameplay()) {
                WaitForPlay();
                if (!game_.inGameplay()) return;
            }
            if (seaWalks == 0 && (seaRetried_ || (ticks / kHourCycleTicks == seaCycle_ && ticks + kHourSeaTime <= totalTicks))) {
                ReleaseAll();
                driving = false;
                const int from = ticks;
                atSea_ = true;
                IntoTheSea();
                atSea_ = false;
                seaTicks += ticks - from;
                continue;
            }
            const bool drivePart = ticks % kHourCycleTicks >= kHourRandomTicks;
            if (drivePart != driving) {
                ReleaseAll();
                driving = drivePart;
                if (driving && (drives.empty() || drives.back().startTick / kHourCycleTicks != ticks / kHourCycleTicks)) {
                    drives.push_back(HourDrive{ticks, 0, 0, 1e30f, 0, 0});
                    tries_.clear();
                }
            }
            if (driving) {
                Drive();
            } else if (ticks >= nextChoice) {
                if (Uniform(kHourEscapeOneIn) == 0) PauseAndResume();
                else PressRandomKey();
                // The next key within three quarters of a second.
                nextChoice = ticks + Uniform(kHourTicksPerSecond * 3 / 4);
            }
            Step();
        }
        ReleaseAll();
        for (int n = 0; n < kHourTicksPerSecond; ++n) Step();
        if (player_ && player_->GetCharacterPosition(&endAt)) {
            endSurface = HourSurfaceAt(endAt);
            endHeld = HourAtSurface(endAt, endSurface);
        }
    }

    // Called after every tick of the whole run, also those the harness runs.
    void Watch() {
        Vec4 at(0, 0, 0, 1);
        if (!player_ || !player_->GetCharacterPosition(&at)) return;
        const float surface = HourSurfaceAt(at);
        const bool held = HourAtSurface(at, surface);
        if (held && at.y < surface + kHourAboveSurface) {
            lastHeld_ = at, lastHeldTick_ = ticks;
            return;
        }
        // Above it a moment (a jump, off a ramp) is no fault; seconds are.
        if (held ? rose_ || ticks - lastHeldTick_ <= kHourAboveTicks : fell_) return;
        (held ? rose_ : fell_) = true;
        char line[400];
        std::snprintf(line, sizeof line,
                      "the player at (%.1f, %.1f, %.1f) %s (surface there %.1f); last at a surface at tick %d, (%.1f, "
                      "%.1f, %.1f), ground there %.1f; %s; keys before: %s",
                      at.x, at.y, at.z, held ? "stayed above the ground or water" : "fell below the world", surface,
                      lastHeldTick_, lastHeld_.x, lastHeld_.y, lastHeld_.z, TerrainHeight::GetGroundHeight(lastHeld_),
                      Pose().c_str(), RecentKeys().c_str());
        Fault(line);
    }

private:
    // One tick of the game, then what it gave: alive or dead, in a car and driven, cars met,
    // a page up where there should be none.
    void Step() {
        game_.step();
        ++ticks;
        for (int k = 0; k < kHourKeyCount; ++k)
            if (releaseAt_[k] > 0 && ticks >= releaseAt_[k]) Release(k);
        for (Held& key : held_)
            if (key.releaseAt > 0 && ticks >= key.releaseAt) Hold(key.code, false);
        if (player_ && !restarting_) {
            if (!HourPlayerDead(player_)) {
                ++aliveTicks, ++minute_.alive;
            } else if (!dead_) {
                dead_ = true;
                ++deaths;
                Vec4 at(0, 0, 0, 1);
                player_->GetCharacterPosition(&at);
                ControlStateMachine* context = player_->GetControlContext();
                char line[240];
                std::snprintf(line, sizeof line, "tick %d: death %d: the player died at (%.1f, %.1f, %.1f), state %d; keys before: %s",
                              ticks, deaths, at.x, at.y, at.z, context ? context->GetStateKind() : -1, RecentKeys().c_str());
                std::printf("%s\n", line);
            }
        }
        VehicleEntityBase* const seated = dead_ || restarting_ ? nullptr : HourSeatedIn(player_);
        if (seated && seated != lastSeated_) ++carsEntered;
        lastSeated_ = seated;
        if (!pausing_ && !restarting_ && game_.inGameplay() && game_.shownPage().empty()) SampleTraffic(seated);
        // The tick just played; a drive part he spends on foot (no car within reach, out in the
        // country) is no drive.
        minute_.offDrive += atSea_ || (ticks - 1) % kHourCycleTicks < kHourRandomTicks || !seated;
        if (VehicleEntityBase* car = seated) {
            ++inCarTicks, ++minute_.inCar;
            const bool driven = std::fabs(HourSpeed(car)) > kHourDrivenSpeed;
            drivenTicks += driven, minute_.driven += driven;
            if (driven && !drives.empty() && ticks % kHourCycleTicks >= kHourRandomTicks) ++drives.back().drivenTicks;
            MeetCars(car);
        } else {
            near_.clear();
        }
        if (!pausing_ && !restarting_) {
            const std::string page = game_.shownPage();
            if (!page.empty() || !game_.inGameplay()) {
                ++otherPageTicks, ++minute_.otherPage;
                if (!pageUp_) Fault("page \"" + page + "\" up (gameplay " + (game_.inGameplay() ? "on" : "off") + ") outside the pause");
                pageUp_ = true;
            } else {
                pageUp_ = false;
            }
        }
        if (ticks % kHourTicksPerMinute == 0) Progress();
    }

    // The traffic's moving cars this tick (his own not counted).
    void SampleTraffic(VehicleEntityBase* mine) {
        const TrafficManager* traffic = TrafficManager::Live();
        if (!traffic) return;
        int moving = 0;
        for (int i = 0; i < traffic->LiveCount(0); ++i) {
            VehicleEntityBase* car = traffic->HandleAt(0, i)->handle.GetVehicle();
            moving += car && car != mine && std::fabs(HourSpeed(car)) > kHourDrivenSpeed;
        }
        minute_.moving += moving, ++minute_.sampled;
    }

    // A car within kHourMeetDistance of his is met once it moves there (one that came near standing,
    // queued behind him or braking for him, is met when it drives on), once until it has gone again.
    void MeetCars(VehicleEntityBase* mine) {
        auto* vehicles = ServiceTable::Get<VehicleManager>(ServiceId::VehicleManager);
        Vec4 at;
        mine->GetPosition(&at);
        std::vector<NearCar> near;
        HourDrive* drive = !drives.empty() && ticks % kHourCycleTicks >= kHourRandomTicks ? &drives.back() : nullptr;
        if (drive) ++drive->inCarTicks;
        const TrafficManager* traffic = TrafficManager::Live();
        const float band = traffic ? traffic->BandOuter(0) : kHourTrafficBand;
        for (int32_t i = 0; vehicles && i < vehicles->VehicleCount(); ++i) {
            VehicleEntityBase* other = vehicles->Vehicle(i);
            if (!other || other == mine) continue;
            Vec4 p;
            other->GetPosition(&p);
            const float d = testkit::MissionOneFlatDistance(at, p);
            auto was = std::find_if(near_.begin(), near_.end(), [&](const NearCar& n) { return n.car == other; });
            const bool wasNear = was != near_.end();
            const bool moving = std::fabs(HourSpeed(other)) > kHourDrivenSpeed;
            if (moving && drive) {
                drive->nearest = std::min(drive->nearest, d);
                drive->movingInBand += d < band;
            }
            if (!(wasNear ? d < kHourLeftDistance : d < kHourMeetDistance)) continue;
            bool met = wasNear && was->met;
            if (!met && d < kHourMeetDistance && moving) {
                met = true;
                ++carsMet, ++minute_.met;
                if (drive) ++drive->carsMet;
            }
            near.push_back(NearCar{other, met});
        }
        near_ = near;
    }

    int Uniform(int below) { return below <= 1 ? 0 : int(random_() % uint32_t(below)); }
    // From one tick to four seconds, short holds as likely as long ones on a log scale.
    int HoldTicks() {
        const float log = std::log(4.0f * kHourTicksPerSecond) * float(random_() % 10000u) / 10000.0f;
        return std::max(1, int(std::exp(log)));
    }
    void Release(int k) {
        if (releaseAt_[k] == 0) return;
        releaseAt_[k] = 0;
        platform::headless::PushKeyEvent(HourKeyCode(kHourKeys[k].action, kHourKeys[k].second), false);
    }
    void PressRandomKey() {
        int total = 0;
        for (const HourKey& key : kHourKeys) total += key.weight;
        int pick = Uniform(total), k = 0;
        while (pick >= kHourKeys[k].weight) pick -= kHourKeys[k++].weight;
        const int hold = HoldTicks();
        if (releaseAt_[k] == 0) platform::headless::PushKeyEvent(HourKeyCode(kHourKeys[k].action, kHourKeys[k].second), true);
        releaseAt_[k] = std::max(releaseAt_[k], ticks + hold);
        Remember(std::string(kHourKeys[k].name) + " " + std::to_string(hold));
        ++keysSent;
    }

    // The keys the drive holds: down until released, or for a number of ticks.
    struct Held {
        uint32_t code;
        bool down;
        int releaseAt;
    };
    void Hold(uint32_t code, bool down, int forTicks = 0) {
        auto key = std::find_if(held_.begin(), held_.end(), [&](const Held& h) { return h.code == code; });
        if (key == held_.end()) key = held_.insert(held_.end(), Held{code, false, 0});
        key->releaseAt = down && forTicks > 0 ? ticks + forTicks : 0;
        if (key->down == down) return;
        key->down = down;
        platform::headless::PushKeyEvent(code, down);
        if (down) ++keysSent;
    }
    void ReleaseAll() {
        for (int k = 0; k < kHourKeyCount; ++k) Release(k);
        for (Held& key : held_) Hold(key.code, false);
    }

    // The drive part of a cycle: to a car first, then round the block.
    void Drive() {
        if (VehicleEntityBase* car = HourSeatedIn(player_)) {
            const bool bail = BailDue();
            if (bail && HourSpeed(car) >= kHourBailSpeed) {
                BailOutAtSpeed(car);
                return;
            }
            RoundTheBlock(car, bail);
            return;
        }
        for (int action : {GameAction::kAccelerate, GameAction::kReverse, GameAction::kSteerFirst, GameAction::kSteerSecond})
            Hold(HourKeyCode(action), false);
        ToACar();
    }

    // On foot, W/S and A/D walk him (in his own frame, facing as he does) to the nearest standing
    // car; beside it, E. Entering that has not seated him in five seconds is given up with S,
    // and where he is then neither on foot nor seated, other keys are tried. A car he could not
    // get into twice is left for another in this drive (with none left, each is tried again).
    void ToACar() {
        ControlStateMachine* context = player_->GetControlContext();
        const uint32_t ahead = HourKeyCode(GameAction::kMoveX, true), back = HourKeyCode(GameAction::kMoveX),
                       toRight = HourKeyCode(GameAction::kMoveY, true), toLeft = HourKeyCode(GameAction::kMoveY);
        auto stand = [&] { Hold(ahead, false), Hold(back, false), Hold(toRight, false), Hold(toLeft, false), FaceAndWalk(0.0f, 0.0f); };
        const int state = context ? context->GetStateKind() : -1;
        if (givingUp_ > 0 || enterWait_ > 0 || state != ControlStateMachine::kOnFoot) walkTarget_ = nullptr;
        if (givingUp_ > 0) {
            Hold(back, --givingUp_ > 0);
            return;
        }
        if (enterWait_ > 0) {
            if (enterWait_ == 1) {
                ++entriesRefused;
                std::printf("tick %d: E at a car did not seat him in 5 s (state %d)\n", ticks, state);
            }
            if (--enterWait_ == 0 && state != ControlStateMachine::kOnFoot) {
                givingUp_ = kHourTicksPerSecond / 2;
                Remember("S: entering given up");
            }
            return;
        }
        if (state != ControlStateMachine::kOnFoot) {
            // Neither on foot nor seated after that: other keys, as a player tries them.
            stand();
            if (ticks % (kHourTicksPerSecond / 2) == 0) PressRandomKey();
            return;
        }
        Vec4 at(0, 0, 0, 1);
        Mat44 m;
        player_->GetCharacterPosition(&at);
        player_->Positioned()->GetMatrix(&m);
        VehicleEntityBase* target = NearestStandingCar(at);
        if (!target && !tries_.empty()) {
            tries_.clear();
            target = NearestStandingCar(at);
        }
        if (!target) {
            stand();
            return;
        }
        auto tried = std::find_if(tries_.begin(), tries_.end(), [&](const auto& t) { return t.first == target; });
        if (tried == tries_.end()) tried = tries_.insert(tries_.end(), Try{target, 0, true});
        // Beside a door, as a player stands to get in: the side nearer him first (walking round
        // the car to the far one would hold him against it), the other after a try there.
        Vec4 c;
        Mat44 carMatrix;
        target->GetPosition(&c);
        target->GetMatrix(&carMatrix);
        const float rowLength = std::max(1e-4f, std::hypot(carMatrix.m[0][0], carMatrix.m[0][2]));
        const float sx = carMatrix.m[0][0] * kHourDoorOut / rowLength, sz = carMatrix.m[0][2] * kHourDoorOut / rowLength;
        const bool plusNearer = sx * (at.x - c.x) + sz * (at.z - c.z) >= 0.0f;
        if (tried->second == 0) tried->nearSide = plusNearer;
        const float side = tried->nearSide == (tried->second % 2 == 0) ? 1.0f : -1.0f;
        c.x += sx * side, c.z += sz * side;
        const float distance = testkit::MissionOneFlatDistance(at, c);
        if (!Progressing(target, at, distance, "a car")) {
            tried->second = 2;
            stand();
            return;
        }
        if (distance < 1.0f) {
            stand();
            Hold(HourKeyCode(kHourEnterAction), true, 6);
            Remember("E at a car");
            ++tried->second;
            enterWait_ = 5 * kHourTicksPerSecond;
            return;
        }
        // Far off, he turns to face the car and walks; near, W/S and A/D place him beside it.
        float forwards = 0.0f, sideways = 0.0f;
        InHisFrame(m, c.x - at.x, c.z - at.z, &forwards, &sideways);
        const bool far = distance > 6.0f;
        Hold(ahead, far ? FaceAndWalk(forwards, sideways) : forwards > 0.3f);
        Hold(back, !far && forwards < -0.3f);
        Hold(toRight, !far && sideways > 0.3f);
        Hold(toLeft, !far && sideways < -0.3f);
        if (!far) FaceAndWalk(0.0f, 0.0f);
    }

    // (dx, dz) ahead of him and to his right (D steps him along his matrix's first row backwards:
    // the stick's right is its -x).
    static void InHisFrame(const Mat44& m, float dx, float dz, float* forwards, float* sideways) {
        const Vec4 heading = HourHeading(m);
        const float sideLength = std::max(1e-4f, std::hypot(m.m[0][0], m.m[0][2]));
        *forwards = heading.x * dx + heading.z * dz;
        *sideways = -(m.m[0][0] * dx + m.m[0][2] * dz) / sideLength;
    }
    // The arrows turn him towards a point so far ahead and to his right; whether he faces it
    // enough to walk there (no point: the arrows are let go).
    bool FaceAndWalk(float forwards, float sideways) {
        const uint32_t turnLeft = HourKeyCode(GameAction::kLookX), turnRight = HourKeyCode(GameAction::kLookX, true);
        const bool point = forwards != 0.0f || sideways != 0.0f;
        const float angle = point ? std::atan2(sideways, forwards) : 0.0f;
        Hold(turnLeft, angle < -0.2f), Hold(turnRight, angle > 0.2f);
        return point && std::fabs(angle) < 0.4f;
    }

    // Whether a walk towards what (a car, the sea) comes nearer. Named when it has not for
    // kHourNoProgressTicks (the caller gives the car up); a fault when he is held airborne then.
    bool Progressing(const void* target, const Vec4& at, float distance, const char* what) {
        if (target != walkTarget_ || distance < walkBest_ - kHourProgress) {
            walkTarget_ = target, walkBest_ = distance, walkSince_ = ticks, walkFrom_ = at;
            return true;
        }
        if (ticks - walkSince_ < kHourNoProgressTicks) return true;
        ++stalledWalks;
        const float moved = testkit::MissionOneFlatDistance(at, walkFrom_);
        Character* body = Body();
        char line[400];
        std::snprintf(line, sizeof line,
                      "the walk to %s came no nearer in %d s (%.1f away, moved %.1f from (%.1f, %.1f, %.1f)); %s; keys "
                      "before: %s",
                      what, kHourNoProgressTicks / kHourTicksPerSecond, distance, moved, walkFrom_.x, walkFrom_.y,
                      walkFrom_.z, Pose().c_str(), RecentKeys().c_str());
        if (body && body->IsAirborne()) Fault(line);
        else std::printf("tick %d: %s\n", ticks, line);
        walkTarget_ = nullptr;
        return false;
    }

    Character* Body() const {
        MissionCharacterFace* face = player_ ? player_->RealCharacter() : nullptr;
        return face ? face->GetCharacterObject() : nullptr;
    }
    // His control state, air state and kind, and animation condition, for the lines.
    std::string Pose() const {
        ControlStateMachine* context = player_ ? player_->GetControlContext() : nullptr;
        Character* body = Body();
        char line[160];
        std::snprintf(line, sizeof line, "state %d, air state %d kind %d, condition %d", context ? context->GetStateKind() : -1,
                      body ? body->AirState() : -1, body ? body->AirKind() : -1, body ? body->GetAnimCondition() : -1);
        return line;
    }
    bool StandingOnFoot() const {
        ControlStateMachine* context = player_ ? player_->GetControlContext() : nullptr;
        Character* body = Body();
        return context && context->GetStateKind() == ControlStateMachine::kOnFoot && !context->GetVehicle() && body &&
               !body->IsAirborne();
    }
    bool Going() const { return player_ && !dead_ && game_.inGameplay(); }

    // A bail-out is due once in the run, on a drive of the bail-out's cycle or later (not the sea's)
    // that has gone on a while.
    bool BailDue() const {
        const int cycle = ticks / kHourCycleTicks;
        return bailOuts == 0 && cycle >= kHourBailCycle && cycle != seaCycle_ && !drives.empty() &&
               drives.back().drivenTicks >= kHourBailAfter;
    }
    // The leave key at speed, the walk key held as a player would: on his feet within
    // kHourStandTicks, then two seconds of the walk take him kHourBailWalk at least.
    void BailOutAtSpeed(VehicleEntityBase* car) {
        const float speed = HourSpeed(car);
        for (int action : {GameAction::kAccelerate, GameAction::kReverse, GameAction::kSteerFirst, GameAction::kSteerSecond})
            Hold(HourKeyCode(action), false);
        const uint32_t ahead = HourKeyCode(GameAction::kMoveX, true);
        Hold(HourKeyCode(GameAction::kLeaveVehicle), true, 12);
        Hold(ahead, true);
        Remember("leave at " + std::to_string(int(speed)));
        int n = 0;
        bool out = false;
        for (; n < 3 * kHourStandTicks && Going() && !(out && StandingOnFoot()); ++n) {
            Step();
            out = out || !HourSeatedIn(player_);
            // No room beside the car: the exit is refused and he drives on (tried again later).
            if (!out && n == kHourTicksPerSecond) break;
        }
        if (!out) {
            Hold(ahead, false);
            std::printf("tick %d: no bail-out at %.1f: still in the car a second after the leave key\n", ticks, speed);
            return;
        }
        ++bailOuts;
        // Then back to the car he left, as a player drives on, rather than leave it in the street.
        leftCar_ = car;
        if (!Going()) return;
        Vec4 from(0, 0, 0, 1), to(0, 0, 0, 1);
        player_->GetCharacterPosition(&from);
        char line[320];
        if (n >= kHourStandTicks) {
            std::snprintf(line, sizeof line, "a bail-out at %.1f: not on his feet after %d ticks at (%.1f, %.1f, %.1f); %s",
                          speed, n, from.x, from.y, from.z, Pose().c_str());
            Fault(line);
        }
        for (int k = 0; k < 2 * kHourTicksPerSecond && Going(); ++k) Step();
        Hold(ahead, false);
        if (!Going()) return;
        player_->GetCharacterPosition(&to);
        const float walked = testkit::MissionOneFlatDistance(from, to);
        std::printf("tick %d: bail-out at %.1f: on his feet after %d ticks, then walked %.1f in 2 s\n", ticks, speed, n, walked);
        if (walked < kHourBailWalk) {
            std::snprintf(line, sizeof line, "after a bail-out at %.1f the walk key took him %.1f in 2 s; %s", speed, walked,
                          Pose().c_str());
            Fault(line);
        }
    }

    // Out of his car (slowed to a stop first), then east past the quay and out to sea facing it
    // (turned with the arrows, the walk key held) until he drowns; his body then lies at rest.
    void IntoTheSea() {
        ++seaWalks;
        Remember("to the sea");
        const uint32_t ahead = HourKeyCode(GameAction::kMoveX, true);
        if (!OutOfTheCar()) return;
        const float targetX = citykit::Harbour::kQuayX + 120.0f, targetZ = -40.0f;
        static const int kSea = 0;
        const uint32_t toRight = HourKeyCode(GameAction::kMoveY, true), toLeft = HourKeyCode(GameAction::kMoveY);
        uint32_t aside = toLeft;
        int detour = 0;
        walkTarget_ = nullptr;
        for (int n = 0; n < kHourDrownTicks && Going(); ++n) {
            Vec4 at(0, 0, 0, 1);
            Mat44 m;
            player_->GetCharacterPosition(&at);
            player_->Positioned()->GetMatrix(&m);
            const float dx = targetX - at.x, dz = targetZ - at.z;
            float forwards = 0.0f, sideways = 0.0f;
            InHisFrame(m, dx, dz, &forwards, &sideways);
            Hold(ahead, FaceAndWalk(forwards, sideways));
            // On land he makes for the quay (held against something, a step aside, each time the
            // other way); in the water he may drift as he swims.
            if (at.x < citykit::Harbour::kQuayX && !Progressing(&kSea, at, std::hypot(dx, dz), "the sea"))
                detour = kHourTicksPerSecond * 3 / 2, aside = aside == toRight ? toLeft : toRight;
            Hold(aside, detour > 0);
            detour = std::max(0, detour - 1);
            Step();
        }
        FaceAndWalk(0.0f, 0.0f);
        Hold(aside, false);
        Vec4 died(0, 0, 0, 1);
        if (player_) player_->GetCharacterPosition(&died);
        char line[320];
        if (!dead_) {
            Hold(ahead, false);
            std::snprintf(line, sizeof line, "walked into the sea, he had not drowned %d s later at (%.1f, %.1f, %.1f); %s",
                          kHourDrownTicks / kHourTicksPerSecond, died.x, died.y, died.z, Pose().c_str());
            Fault(line);
            return;
        }
        if (died.x < citykit::Harbour::kQuayX) {
            // Killed on land on the way (run down in the street): no drowning; the walk is made
            // again, once, after the restart, however late.
            Hold(ahead, false);
            std::printf("tick %d: died on the way to the sea at (%.1f, %.1f, %.1f), out of the water; %s\n", ticks, died.x,
                        died.y, died.z, seaRetried_ ? "not tried again" : "the walk is made again after the restart");
            if (!seaRetried_) --seaWalks, seaRetried_ = true;
            return;
        }
        ++drownings;
        // The body with the walk key still held, as a player holds it, while the mission keeps it.
        float most = 0.0f;
        MissionCharacter* body = player_;
        for (int n = 0; n < 2 * kHourTicksPerSecond && game_.inGameplay() && HourMissionPlayer() == body; ++n) {
            Step();
            Vec4 at(0, 0, 0, 1);
            body->GetCharacterPosition(&at);
            most = std::max(most, testkit::MissionOneFlatDistance(at, died));
        }
        Hold(ahead, false);
        if (most > kHourBodyRest) {
            std::snprintf(line, sizeof line, "the drowned body drifted %.2f from (%.1f, %.1f, %.1f) in 2 s", most, died.x,
                          died.y, died.z);
            Fault(line);
        }
    }

    // On his feet before the walk to the sea, as a player gets there: an entry or exit under way
    // is waited for, and in a car he stops it and presses the leave key, again while it has not
    // taken him out (a bounded number of times: a car that never lets him out is a fault).
    bool OutOfTheCar() {
        const uint32_t reverse = HourKeyCode(GameAction::kReverse);
        int presses = 0;
        for (int n = 0; n < kHourSettleTicks && Going() && !StandingOnFoot() && !HourSeatedIn(player_); ++n) Step();
        while (Going() && !StandingOnFoot() && presses < kHourLeaveTries) {
            VehicleEntityBase* car = HourSeatedIn(player_);
            if (!car) {
                // Getting in or out, or not yet on his feet: it settles.
                for (int n = 0; n < kHourSettleTicks && Going() && !StandingOnFoot() && !HourSeatedIn(player_); ++n) Step();
                if (!HourSeatedIn(player_)) break;
                continue;
            }
            for (int n = 0; n < 10 * kHourTicksPerSecond && Going() && HourSpeed(car) > 1.0f; ++n) Hold(reverse, true), Step();
            Hold(reverse, false);
            Hold(HourKeyCode(GameAction::kLeaveVehicle), true, 12);
            ++presses;
            Remember("leave for the sea");
            for (int n = 0; n < kHourLeaveTicks && Going() && HourSeatedIn(player_); ++n) Step();
            for (int n = 0; n < kHourSettleTicks && Going() && !StandingOnFoot() && !HourSeatedIn(player_); ++n) Step();
        }
        if (!Going()) return true;
        if (presses > 1) std::printf("tick %d: out of the car for the sea after %d presses of the leave key\n", ticks, presses);
        if (StandingOnFoot()) return true;
        char line[240];
        std::snprintf(line, sizeof line, "for the sea, %d presses of the leave key did not put him on his feet; %s", presses,
                      Pose().c_str());
        Fault(line);
        return false;
    }

    VehicleEntityBase* NearestStandingCar(const Vec4& at) {
        auto* vehicles = ServiceTable::Get<VehicleManager>(ServiceId::VehicleManager);
        VehicleEntityBase* best = nullptr;
        float bestDistance = 1e30f;
        for (int32_t i = 0; vehicles && i < vehicles->VehicleCount(); ++i) {
            VehicleEntityBase* car = vehicles->Vehicle(i);
            if (!car || !(car->GetScalarState() < kHourStandingSpeed) || car->IsWrecked()) continue;
            auto tried = std::find_if(tries_.begin(), tries_.end(), [&](const auto& t) { return t.first == car; });
            if (tried != tries_.end() && tried->second >= 2) continue;
            Vec4 p;
            car->GetPosition(&p);
            if (p.x > citykit::Harbour::kQuayX) continue;
            if (car == leftCar_) return car;
            const float d = testkit::MissionOneFlatDistance(at, p);
            if (d < bestDistance) bestDistance = d, best = car;
        }
        return best;
    }

    // Round the block on its right-hand lane, a steady speed, slower round the corners; held
    // against something, back off a moment steering the other way.
    void RoundTheBlock(VehicleEntityBase* car, bool fast) {
        tries_.clear();
        leftCar_ = nullptr;
        enterWait_ = 0;
        const uint32_t throttle = HourKeyCode(GameAction::kAccelerate), reverse = HourKeyCode(GameAction::kReverse),
                       steerLeft = HourKeyCode(GameAction::kSteerFirst), steerRight = HourKeyCode(GameAction::kSteerSecond);
        Vec4 at;
        Mat44 m;
        car->GetPosition(&at);
        car->GetMatrix(&m);
        float tx = 0.0f, tz = 0.0f;
        HourLapAhead(at.x, at.z, 14.0f, &tx, &tz);
        const float angle = HourAngleTo(at, HourHeading(m), tx, tz);
        const float speed = HourSpeed(car);
        const float want = std::fabs(angle) > 0.5f ? 5.0f : fast ? kHourBailSpeed + 5.0f : 11.0f;
        if (backing_ > 0) {
            --backing_;
            Hold(throttle, false), Hold(reverse, true);
            Hold(steerLeft, angle < 0.0f), Hold(steerRight, angle >= 0.0f);
            return;
        }
        slowTicks_ = speed < 1.0f ? slowTicks_ + 1 : 0;
        offCourseTicks_ = std::fabs(angle) > 0.8f ? offCourseTicks_ + 1 : 0;
        if (slowTicks_ > 2 * kHourTicksPerSecond || offCourseTicks_ > 5 * kHourTicksPerSecond) {
            backing_ = 3 * kHourTicksPerSecond / 2;
            slowTicks_ = offCourseTicks_ = 0;
            Remember("backing off");
            return;
        }
        // Keys act on where the angle will be a moment on (the steering follows them slowly).
        float change = angle - lastAngle_;
        if (std::fabs(change) > 0.2f) change = 0.0f;
        lastAngle_ = angle;
        const float ahead = angle + 20.0f * change;
        Hold(steerLeft, ahead > 0.04f);
        Hold(steerRight, ahead < -0.04f);
        Hold(throttle, speed < want);
        Hold(reverse, speed > want + 3.0f);
    }

    // Escape held a moment, the pause page awaited, a while paused, and Escape again to play.
    void PressEscape() {
        const int hold = 2 + Uniform(kHourTicksPerSecond / 4);
        platform::headless::PushKeyEvent(HourKeyCode(0), true);
        for (int n = 0; n < hold; ++n) Step();
        platform::headless::PushKeyEvent(HourKeyCode(0), false);
        Step();
        ++keysSent;
        Remember("Escape " + std::to_string(hold));
    }
    void PauseAndResume() {
        pausing_ = true;
        PressEscape();
        for (int n = 0; n < 5 * kHourTicksPerSecond && game_.shownPage() != "MAIN"; ++n) Step();
        if (game_.shownPage() != "MAIN") {
            Fault("Escape in play opened no pause page (page \"" + game_.shownPage() + "\")");
            pausing_ = false;
            return;
        }
        ++pauses;
        for (int n = Uniform(4 * kHourTicksPerSecond) + kHourTicksPerSecond / 2; n > 0; --n) Step();
        for (int tries = 0; tries < 3 && game_.shownPage() == "MAIN"; ++tries) {
            PressEscape();
            for (int n = 0; n < 5 * kHourTicksPerSecond && game_.shownPage() == "MAIN"; ++n) Step();
            if (game_.shownPage() == "MAIN") Fault("Escape on the pause page did not resume play");
        }
        pausing_ = false;
    }

    // The page shown settles a few ticks, then Enter acts on its first button.
    void AnswerPage() {
        for (int n = 0; n < 4; ++n) Step();
        const uint32_t enter = HourKeyCode(kGuiAccept);
        platform::headless::PushKeyEvent(enter, true);
        for (int n = 0; n < 12; ++n) Step();
        platform::headless::PushKeyEvent(enter, false);
        Step();
        ++keysSent;
    }
    // After a death the game's own flow goes first: a failed mission's outcome, then its page,
    // answered with its restart and the question's yes (or the front end, whose new game the
    // keys then take). Left in play with the
    // dead player kHourGameFlowTicks, the keys do as a player would: the pause page's quit and its
    // question to the front end, and its new game. A page the keys do not know (an outcome) is
    // answered with Enter once it has been up a while.
    bool Restart() {
        ReleaseAll();
        MissionCharacter* const dead = player_;
        restarting_ = true;
        const int from = ticks;
        player_ = nullptr;
        std::string last;
        bool escaped = false, frontEnd = false, failedPage = false;
        int pageSince = 0;
        const std::string failed = std::string(testkit::MissionEndPages::kFailed).substr(0, 7),
                          question = std::string(testkit::MissionEndPages::kQuestion).substr(0, 7);
        for (int n = 0; n < 90 * kHourTicksPerSecond; ++n) {
            MissionCharacter* now = game_.inGameplay() && game_.shownPage().empty() ? HourMissionPlayer() : nullptr;
            if (now && !HourPlayerDead(now) && (now != dead || frontEnd || n > kHourDeadLieTicks)) {
                player_ = now;
                break;
            }
            const std::string shown = game_.shownPage();
            frontEnd = frontEnd || shown == "FeMain";
            failedPage = failedPage || shown == failed;
            if (shown != last) pageSince = n;
            // The failed mission's page: its first button, restart; its question: the first, yes.
            const bool known = shown == failed || shown == question || shown == "Quit" || shown == "FeMain" ||
                               shown == "NoSave" || shown == "ASOffQ" || (shown == "MAIN" && escaped);
            if (shown != last && known) {
                AnswerPage();
                last = shown;
                continue;
            }
            if (!shown.empty() && !known && n - pageSince > kHourGameFlowTicks / 2) {
                AnswerPage();
                pageSince = n;
                continue;
            }
            if (shown != last && !known) last = shown.empty() ? "" : shown;
            if (!escaped && n >= kHourDeadLieTicks + kHourGameFlowTicks && shown.empty() && game_.inGameplay()) {
                PressEscape();
                escaped = true;
                continue;
            }
            Step();
        }
        if (!player_) {
            Fault("the mission did not start again after the player's death (page \"" + game_.shownPage() + "\")");
            restarting_ = false;
            return false;
        }
        // He lands.
        for (int n = 0; n < 60; ++n) Step();
        restarting_ = false;
        dead_ = false;
        ++restarts;
        const char* path = frontEnd ? "through the front end"
                           : escaped ? "after the pause's quit"
                           : failedPage ? "by the failed mission's page: restart, yes"
                                        : "by the game's own flow, no page";
        if (failedPage && !frontEnd && !escaped) ++failedPageRestarts;
        std::printf("tick %d: the mission started again after %d ticks (%s)\n", ticks, ticks - from, path);
        return true;
    }

    // Play left the gameplay state: wait for it to come back.
    void WaitForPlay() {
        ReleaseAll();
        for (int n = 0; n < 60 * kHourTicksPerSecond && !game_.inGameplay(); ++n) Step();
    }
    void Progress() {
        Vec4 at(0, 0, 0, 1);
        if (player_) player_->GetCharacterPosition(&at);
        const HourRegistryCensus census = HourCensus();
        const TrafficManager* traffic = TrafficManager::Live();
        ControlStateMachine* context = player_ ? player_->GetControlContext() : nullptr;
        const double moving = minute_.sampled > 0 ? double(minute_.moving) / minute_.sampled : 0.0;
        if (minute_.sampled >= kHourJudgedPlay && (lowestMovingMinute < 0 || moving < lowestMoving))
            lowestMoving = moving, lowestMovingMinute = ticks / kHourTicksPerMinute;
        if (minute_.sampled >= kHourJudgedPlay && minute_.offDrive == 0 && (lowestDrivingMinute < 0 || moving < lowestDriving))
            lowestDriving = moving, lowestDrivingMinute = ticks / kHourTicksPerMinute;
        std::printf("minute %d: keys %d, pauses %d, alive %.1f s (deaths %d), in a car %.1f s, driven %.1f s (%.1f min "
                    "in all), cars met %d (%d in all), other page %d ticks, player (%.1f, %.1f, %.1f) surface %.1f "
                    "state %d, colliders %u (cars %u, characters %u, hooks %u; held twice %u, left play %u), moving traffic %.1f "
                    "on average over %.1f s in play (traffic cars %d, wanted %u, counter %d), cars entered %d, entries "
                    "refused %d\n",
                    ticks / kHourTicksPerMinute, keysSent, pauses, float(minute_.alive) / kHourTicksPerSecond, deaths,
                    float(minute_.inCar) / kHourTicksPerSecond, float(minute_.driven) / kHourTicksPerSecond,
                    float(drivenTicks) / kHourTicksPerMinute, minute_.met, carsMet, minute_.otherPage, at.x, at.y, at.z,
                    HourSurfaceAt(at), context ? context->GetStateKind() : -1, census.count, census.cars,
                    census.characters, census.hooks, census.duplicates, census.stale, moving,
                    float(minute_.sampled) / kHourTicksPerSecond, traffic ? traffic->LiveCount(0) : -1,
                    traffic ? traffic->WantedCount(0) : 0u, traffic ? traffic->CategoryCounter(0) : 0, carsEntered,
                    entriesRefused);
        std::fflush(stdout);
        minute_ = {};
    }
    void Remember(const std::string& key) {
        recent_.push_back(std::to_string(ticks) + ":" + key);
        if (recent_.size() > 12) recent_.pop_front();
    }
    std::string RecentKeys() const {
        std::string keys;
        for (const std::string& key : recent_) keys += (keys.empty() ? "" : ", ") + key;
        return keys;
    }
    void Fault(const std::string& what) {
        const std::string line = "tick " + std::to_string(ticks) + ": " + what;
        if (faults_->size() < 40) faults_->push_back(line);
        std::printf("%s\n", line.c_str());
    }

    const testkit::MissionOneRoute& game_;
    std::mt19937 random_;
    std::vector<std::string>* faults_;
    MissionCharacter* player_;
    bool dead_ = false, pausing_ = false, restarting_ = false, pageUp_ = false, seaRetried_ = false;
    int releaseAt_[kHourKeyCount] = {};
    std::vector<Held> held_;
    struct NearCar {
        VehicleEntityBase* car;
        bool met;
    };
    std::vector<NearCar> near_;
    // The cars tried in this drive: the car, its tries, and whether the first was on its +x side.
    struct Try {
        VehicleEntityBase* first;
        int second;
        bool nearSide;
    };
    std::vector<Try> tries_;
    int enterWait_ = 0, givingUp_ = 0, backing_ = 0, slowTicks_ = 0, offCourseTicks_ = 0;
    float lastAngle_ = 0.0f;
    struct Minute {
        int alive = 0, inCar = 0, driven = 0, met = 0, otherPage = 0;
        long moving = 0;
        int sampled = 0, offDrive = 0;
    } minute_;
    VehicleEntityBase* lastSeated_ = nullptr;
    bool atSea_ = false;
    std::deque<std::string> recent_;
    Vec4 lastHeld_{0, 0, 0, 1};
    int lastHeldTick_ = 0;
    bool fell_ = false, rose_ = false;
    // The walk's target (a car, the sea), the nearest it came and since when, and where he was then.
    const void* walkTarget_ = nullptr;
    VehicleEntityBase* leftCar_ = nullptr;
    int seaCycle_ = 0;
    float walkBest_ = 0.0f;
    int walkSince_ = 0;
    Vec4 walkFrom_{0, 0, 0, 1};
};

template <testkit::GameDataVariant kVariant>
class HourPlay : public GameDataVariantTest<kVariant> {
protected:
    // Unasked, the case writes no data folder either.
    void SetUp() override {
        if (HourSettings().minutes <= 0) GTEST_SKIP() << "VELKOR_HOUR_PLAY_MINUTES asks for the run (tools/hour-play.sh)";
        GameDataVariantTest<kVariant>::SetUp();
    }

    void PlayAndJudge() {
        const HourPlaySettings settings = HourSettings();
        const int totalTicks = settings.minutes * kHourTicksPerMinute;
        std::printf("variant %s, seed %u, %d minutes (%d ticks)\n", testkit::GameDataVariantName(kVariant),
                    settings.seed, settings.minutes, totalTicks);
        std::fflush(stdout);

        testkit::MissionOnePlan plan;
        plan.folder = &this->folder;
        testkit::BodiesWatch bodies;
        std::vector<std::string> faults;
        HourPlayer* play = nullptr;
        uint32_t mostColliders = 0;
        plan.everyTick = [&] {
            if (!play) return;
            bodies.CheckBodies([&](const std::string& what) {
                if (faults.size() < 40) faults.push_back("tick " + std::to_string(play->ticks) + ": " + what);
            });
            play->Watch();
            if (CollisionRegistry* registry = CollisionRegistry::Instance())
                mostColliders = std::max(mostColliders, registry->Count());
        };
        std::unique_ptr<HourPlayer> keys;
        plan.route = [&](const testkit::MissionOneRoute& route) {
            keys = std::make_unique<HourPlayer>(route, settings.seed, &faults);
            play = keys.get();
            keys->Play(totalTicks);
            play = nullptr;
        };
        const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
        ASSERT_TRUE(run.inGameplay) << run.log;
        ASSERT_TRUE(keys);
        const HourPlayer& k = *keys;
        std::string drives;
        for (const HourDrive& drive : k.drives)
            drives += (drives.empty() ? "" : ", ") + std::to_string(drive.drivenTicks / kHourTicksPerSecond) + " s/" +
                      std::to_string(drive.carsMet);
        std::printf("variant %s, seed %u: %d keys, %d pauses, %d ticks, alive %.1f%% (%d ticks), deaths %d, restarts %d, "
                    "%d of them by the failed mission's page, in a car %.1f min, driven %.1f min (%.1f%%), cars met %d, drives (driven/cars met) [%s], other page "
                    "%d ticks, most cars %d, most characters %d, most colliders %u, the player at the end (%.1f, %.1f, "
                    "%.1f), surface %.1f, bail-outs %d, walks into the sea %d, drownings %d, walks that stalled %d, cars "
                    "entered %d, entries refused %d, moving traffic at its lowest %.1f (minute %d), while driving %.1f (minute %d)\n",
                    testkit::GameDataVariantName(kVariant), settings.seed, k.keysSent, k.pauses, k.ticks,
                    100.0 * k.aliveTicks / std::max(1, k.ticks), k.aliveTicks, k.deaths, k.restarts, k.failedPageRestarts,
                    float(k.inCarTicks) / kHourTicksPerMinute, float(k.drivenTicks) / kHourTicksPerMinute,
                    100.0 * k.drivenTicks / std::max(1, k.ticks), k.carsMet, drives.c_str(), k.otherPageTicks,
                    bodies.mostCars, bodies.mostCharacters, mostColliders, k.endAt.x, k.endAt.y, k.endAt.z, k.endSurface,
                    k.bailOuts, k.seaWalks, k.drownings, k.stalledWalks, k.carsEntered, k.entriesRefused, k.lowestMoving,
                    k.lowestMovingMinute, k.lowestDriving, k.lowestDrivingMinute);
        std::fflush(stdout);

        for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
        for (const std::string& fault : faults) ADD_FAILURE() << fault;
        EXPECT_GE(k.ticks, totalTicks);
        EXPECT_GE(k.aliveTicks, kHourAliveShare * k.ticks) << k.deaths << " deaths";
        // Driven a share of the time the keys had to drive (the sea's cycle has no drive).
        EXPECT_GE(k.drivenTicks, kHourDrivenShare * (k.ticks - k.seaTicks));
        // A bail-out at speed once a drive has gone on a while, and a walk into the sea ending in
        // one drowning, counted apart from the alive ticks; each death was followed by the
        // mission starting again.
        if (totalTicks >= (kHourBailCycle + 1) * kHourCycleTicks) {
            EXPECT_EQ(k.bailOuts, 1) << "no bail-out at speed";
        }
        if (totalTicks >= HourPlayer::SeaCycle(totalTicks) * kHourCycleTicks + kHourSeaTime) {
            EXPECT_EQ(k.seaWalks, 1);
            EXPECT_EQ(k.drownings, 1) << "the walk into the sea ended in no death";
            EXPECT_GE(k.deaths, k.drownings);
        }
        EXPECT_EQ(k.restarts, k.deaths);
        // Every death fails the mission, whose own page restarts it.
        EXPECT_EQ(k.failedPageRestarts, k.deaths);
        for (const HourDrive& drive : k.drives) {
            if (drive.drivenTicks < kHourJudgedDrive) continue;
            EXPECT_GT(drive.carsMet, 0) << "the drive from tick " << drive.startTick << " (" << drive.drivenTicks
                                        << " ticks driven) met no car; the nearest moving car came within "
                                        << drive.nearest << ", moving cars within the traffic's band "
                                        << float(drive.movingInBand) / float(std::max(1, drive.inCarTicks))
                                        << " on average";
        }
        // The traffic kept moving through every minute of his drives.
        if (k.lowestDrivingMinute >= 0) {
            EXPECT_GE(k.lowestDriving, kHourMovingFloor) << "minute " << k.lowestDrivingMinute << ": moving traffic "
                                                         << k.lowestDriving << " on average while he drove";
        }
        EXPECT_EQ(k.otherPageTicks, 0);
        EXPECT_LT(mostColliders, uint32_t(CollisionRegistry::kCapacity));
        EXPECT_TRUE(k.endHeld) << "the player ended below the world";
        EXPECT_LT(k.endAt.y, k.endSurface + kHourAboveSurface) << "the player ended above the ground or water";
        EXPECT_TRUE(run.paused);
        EXPECT_TRUE(run.backAtFrontEnd);
        testkit::ExpectTheGameLeftClean(run.log, run.slotsLeft);
    }
};

using HourPlayDay = HourPlay<testkit::GameDataVariant::kDay>;
using HourPlayNightRain = HourPlay<testkit::GameDataVariant::kNightRain>;
using HourPlayFullLoad = HourPlay<testkit::GameDataVariant::kFullLoad>;

TEST_F(HourPlayDay, KeysForAnHourKeepThePlayerAliveDrivingAndTheGameWhole) { PlayAndJudge(); }
TEST_F(HourPlayNightRain, KeysForAnHourKeepThePlayerAliveDrivingAndTheGameWhole) { PlayAndJudge(); }
TEST_F(HourPlayFullLoad, KeysForAnHourKeepThePlayerAliveDrivingAndTheGameWhole) { PlayAndJudge(); }

}  // namespace
