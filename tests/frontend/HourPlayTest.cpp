// Mission 1 of the test city played for an hour (or as many minutes as asked) of random keys on
// the game's default bindings, through the game's own start-up, on each variant of the city:
// every tick the world's bodies and the camera stay finite and the player stays at ground or
// water height; at the end no table or pool of the game ran full, no service is left behind and
// the game quits to the front end. Too long for CI: tools/hour-play.sh asks for it with
// VELKOR_HOUR_PLAY_MINUTES (and VELKOR_HOUR_PLAY_SEED); without that the cases do not run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "app/GameBootstrap.h"
#include "core/ControlBindingDefaults.h"
#include "frontend/PlayWatch.h"
#include "frontend/kit/GameDataTest.h"
#include "frontend/kit/MissionOneGame.h"
#include "input/ControlSchemes.h"
#include "kit/city/WaterWriters.h"
#include "platform/Input.h"
#include "session/CollisionRegistry.h"
#include "session/ControlStateMachine.h"
#include "session/MissionCharacter.h"
#include "vehicles/VehicleInterfaces.h"
#include "world/TerrainHeight.h"

namespace {

constexpr int kHourTicksPerSecond = int(GameBootstrap::kGameTickRate);
// A character stands or sits this far above the ground or the water line, at most.
constexpr float kHourAboveSurface = 3.0f;
// Below the ground or the water line by more than this, he has fallen through the world.
constexpr float kHourBelowSurface = 5.0f;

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

// W/S/A/D walk, E in and out, ' throttle, / reverse and brake, \ drive, Z/X steer, Space
// handbrake. Escape is chosen apart (rarer) and always followed by the resume.
constexpr HourKey kHourKeys[] = {
    {"W", GameAction::kMoveX, true, 6},   {"S", GameAction::kMoveX, false, 3},   {"A", GameAction::kMoveY, false, 3},
    {"D", GameAction::kMoveY, true, 3},   {"E", 43, false, 3},                   {"'", GameAction::kAccelerate, false, 8},
    {"/", GameAction::kReverse, false, 4}, {"\\", GameAction::kBrake, false, 2}, {"Z", GameAction::kSteerFirst, false, 4},
    {"X", GameAction::kSteerSecond, false, 4}, {"Space", GameAction::kDriveFlag, false, 2},
};
constexpr int kHourKeyCount = int(sizeof(kHourKeys) / sizeof(kHourKeys[0]));
// One choice in this many is the pause.
constexpr int kHourEscapeOneIn = 400;

uint32_t HourKeyCode(int action, bool second) {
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

// The random keys: each chosen key goes down for a random time while others come and go.
class RandomKeysRoute {
public:
    RandomKeysRoute(const testkit::MissionOneRoute& game, uint32_t seed, std::vector<std::string>* faults)
        : game_(game), random_(seed), faults_(faults) {}

    int keysSent = 0, pauses = 0, ticks = 0;
    // Where the player was at the end, and the surface there.
    Vec4 endAt{0, 0, 0, 1};
    float endSurface = 0.0f;
    bool endHeld = false;  // judged while the level, and so its ground, is still loaded

    void Play(int totalTicks) {
        int nextChoice = 0;
        while (ticks < totalTicks) {
            if (!game_.inGameplay()) {
                WaitForPlay();
                if (!game_.inGameplay()) return;
            }
            if (ticks >= nextChoice) {
                if (Uniform(kHourEscapeOneIn) == 0) PauseAndResume();
                else PressRandomKey();
                // The next key within three quarters of a second.
                nextChoice = ticks + Uniform(kHourTicksPerSecond * 3 / 4);
            }
            Step();
            if (ticks >= nextProgress_) {
                Progress();
                nextProgress_ += 60 * kHourTicksPerSecond;
            }
        }
        for (int k = 0; k < kHourKeyCount; ++k) Release(k);
        for (int n = 0; n < kHourTicksPerSecond; ++n) Step();
        game_.player->GetCharacterPosition(&endAt);
        endSurface = HourSurfaceAt(endAt);
        endHeld = HourAtSurface(endAt, endSurface);
    }

    // Called after every tick of the whole run, also those the harness runs.
    void Watch() {
        Vec4 at(0, 0, 0, 1);
        if (!game_.player || !game_.player->GetCharacterPosition(&at)) return;
        const float surface = HourSurfaceAt(at);
        if (HourAtSurface(at, surface)) {
            if (at.y < surface + kHourAboveSurface) lastHeld_ = at, lastHeldTick_ = ticks;
            return;
        }
        if (fell_) return;
        fell_ = true;
        char line[320];
        std::snprintf(line, sizeof line,
                      "tick %d: the player at (%.1f, %.1f, %.1f) fell below the world (surface there %.1f); last "
                      "at a surface at tick %d, (%.1f, %.1f, %.1f), ground there %.1f; keys before: %s",
                      ticks, at.x, at.y, at.z, surface, lastHeldTick_, lastHeld_.x, lastHeld_.y, lastHeld_.z,
                      TerrainHeight::GetGroundHeight(lastHeld_), RecentKeys().c_str());
        faults_->push_back(line);
        std::printf("%s\n", line);
    }

private:
    void Step() {
        game_.step();
        ++ticks;
        for (int k = 0; k < kHourKeyCount; ++k)
            if (releaseAt_[k] > 0 && ticks >= releaseAt_[k]) Release(k);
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
    // Escape held a moment, the pause page awaited, a while paused, and Escape again to play.
    void PauseAndResume() {
        const uint32_t escape = HourKeyCode(0, false);
        auto press = [&] {
            const int hold = 2 + Uniform(kHourTicksPerSecond / 4);
            platform::headless::PushKeyEvent(escape, true);
            for (int n = 0; n < hold; ++n) Step();
            platform::headless::PushKeyEvent(escape, false);
            Step();
            ++keysSent;
            Remember("Escape " + std::to_string(hold));
        };
        press();
        for (int n = 0; n < 5 * kHourTicksPerSecond && game_.shownPage() != "MAIN"; ++n) Step();
        if (game_.shownPage() != "MAIN") {
            Fault("Escape in play opened no pause page (page \"" + game_.shownPage() + "\")");
            return;
        }
        ++pauses;
        for (int n = Uniform(4 * kHourTicksPerSecond) + kHourTicksPerSecond / 2; n > 0; --n) Step();
        for (int tries = 0; tries < 3 && game_.shownPage() == "MAIN"; ++tries) {
            press();
            for (int n = 0; n < 5 * kHourTicksPerSecond && game_.shownPage() == "MAIN"; ++n) Step();
            if (game_.shownPage() == "MAIN") Fault("Escape on the pause page did not resume play");
        }
    }
    // Play left the gameplay state (the mission ended or restarts): wait for it to come back.
    void WaitForPlay() {
        for (int k = 0; k < kHourKeyCount; ++k) Release(k);
        const int from = ticks;
        for (int n = 0; n < 60 * kHourTicksPerSecond && !game_.inGameplay(); ++n) Step();
        Fault("play left its gameplay state at tick " + std::to_string(from) + " for " + std::to_string(ticks - from) +
              " ticks (page \"" + game_.shownPage() + "\")");
    }
    void Progress() {
        Vec4 at(0, 0, 0, 1);
        game_.player->GetCharacterPosition(&at);
        const HourRegistryCensus census = HourCensus();
        ControlStateMachine* context = game_.player->GetControlContext();
        std::printf("minute %d: keys %d, pauses %d, player (%.1f, %.1f, %.1f) surface %.1f state %d, colliders %u "
                    "(cars %u, characters %u, hooks %u; held twice %u, left play %u)\n",
                    ticks / (60 * kHourTicksPerSecond), keysSent, pauses, at.x, at.y, at.z, HourSurfaceAt(at),
                    context ? context->GetStateKind() : -1, census.count, census.cars, census.characters,
                    census.hooks, census.duplicates, census.stale);
        std::fflush(stdout);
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
        faults_->push_back(line);
        std::printf("%s\n", line.c_str());
    }

    const testkit::MissionOneRoute& game_;
    std::mt19937 random_;
    std::vector<std::string>* faults_;
    int releaseAt_[kHourKeyCount] = {};
    std::deque<std::string> recent_;
    Vec4 lastHeld_{0, 0, 0, 1};
    int lastHeldTick_ = 0;
    bool fell_ = false;
    int nextProgress_ = 60 * kHourTicksPerSecond;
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
        const int totalTicks = settings.minutes * 60 * kHourTicksPerSecond;
        std::printf("variant %s, seed %u, %d minutes (%d ticks)\n", testkit::GameDataVariantName(kVariant),
                    settings.seed, settings.minutes, totalTicks);
        std::fflush(stdout);

        testkit::MissionOnePlan plan;
        plan.folder = &this->folder;
        testkit::BodiesWatch bodies;
        std::vector<std::string> faults;
        RandomKeysRoute* play = nullptr;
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
        int keysSent = 0, pauses = 0, ticks = 0;
        Vec4 endAt(0, 0, 0, 1);
        float endSurface = 0.0f;
        bool endHeld = false;
        plan.route = [&](const testkit::MissionOneRoute& route) {
            RandomKeysRoute keys(route, settings.seed, &faults);
            play = &keys;
            keys.Play(totalTicks);
            play = nullptr;
            keysSent = keys.keysSent, pauses = keys.pauses, ticks = keys.ticks;
            endAt = keys.endAt, endSurface = keys.endSurface, endHeld = keys.endHeld;
        };
        const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
        std::printf("variant %s, seed %u: %d keys, %d pauses, %d ticks, most cars %d, most characters %d, most "
                    "colliders %u, the player at the end (%.1f, %.1f, %.1f), surface %.1f\n",
                    testkit::GameDataVariantName(kVariant), settings.seed, keysSent, pauses, ticks, bodies.mostCars,
                    bodies.mostCharacters, mostColliders, endAt.x, endAt.y, endAt.z, endSurface);
        std::fflush(stdout);

        ASSERT_TRUE(run.inGameplay) << run.log;
        for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
        for (const std::string& fault : faults) ADD_FAILURE() << fault;
        EXPECT_GE(ticks, totalTicks);
        EXPECT_LT(mostColliders, uint32_t(CollisionRegistry::kCapacity));
        EXPECT_TRUE(endHeld) << "the player ended below the world";
        EXPECT_LT(endAt.y, endSurface + kHourAboveSurface) << "the player ended above the ground or water";
        EXPECT_TRUE(run.paused);
        EXPECT_TRUE(run.backAtFrontEnd);
        testkit::ExpectTheGameLeftClean(run.log, run.slotsLeft);
    }
};

using HourPlayDay = HourPlay<testkit::GameDataVariant::kDay>;
using HourPlayNightRain = HourPlay<testkit::GameDataVariant::kNightRain>;
using HourPlayFullLoad = HourPlay<testkit::GameDataVariant::kFullLoad>;

TEST_F(HourPlayDay, RandomKeysForAnHourKeepTheGameWhole) { PlayAndJudge(); }
TEST_F(HourPlayNightRain, RandomKeysForAnHourKeepTheGameWhole) { PlayAndJudge(); }
TEST_F(HourPlayFullLoad, RandomKeysForAnHourKeepTheGameWhole) { PlayAndJudge(); }

}  // namespace
