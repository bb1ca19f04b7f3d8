// Mission 1 of a new game on the test city's data folder, through the game's own start-up and
// state tree on the real level services, options and bindings: the mission's records make the
// player and his car, and keys alone walk him to it, get him in, drive, brake and get him out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "ai/CBehaviourManager.h"
#include "ai/PursuitSystem.h"
#include "characters/Character.h"
#include "characters/PedPopulation.h"
#include "effects/EffectManager.h"
#include "frontend/kit/GameDataTest.h"
#include "frontend/kit/MissionOneGame.h"
#include "kit/city/MiniCity.h"
#include "script/kit/LevelPlayerMission.h"
#include "session/MissionCharacter.h"
#include "session/MissionCharacterTemplate.h"
#include "session/WorldSession.h"
#include "traffic/TrafficManager.h"
#include "vehicles/SimObjectPool.h"
#include "vehicles/VehicleManager.h"
#include "vehicles/VehicleRenderer.h"
#include "world/ProximityRegistry.h"

namespace {

class EndToEndTest : public GameDataTest {};

TEST_F(EndToEndTest, TheMissionMakesThePlayerWhomKeysWalkToHisCarAndDriveAway) {
    testkit::MissionOnePlan plan;
    plan.folder = &folder;
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(run.inGameplay) << run.log;
    EXPECT_TRUE(run.realHud);
    // Seven for every level, one for the mission.
    EXPECT_EQ(run.personalities, 8);
    EXPECT_TRUE(run.playerModelLoaded);
    EXPECT_GT(run.skeletons, 0);
    // Every page and overlay the root and the level ask for opens.
    EXPECT_EQ(run.log.find("does not open"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("cannot be opened"), std::string::npos) << run.log;
    // The mission's records made the player on foot where they place him, and his car.
    ASSERT_TRUE(run.playerMade);
    ASSERT_TRUE(run.carMade);
    const Vec4 placed = testkit::MissionOneActors::PlayerAt();
    EXPECT_LT(std::hypot(run.playerStart.x - placed.x, run.playerStart.z - placed.z), 0.5f);
    // The forward key walked him to the car; the enter key seated him.
    EXPECT_LT(run.reachedCar, 3.0f);
    EXPECT_TRUE(run.enterBegun);
    EXPECT_TRUE(run.seated);
    EXPECT_EQ(run.drivenTicks, 300);
    const float dx = run.carEnd.x - run.carStart.x, dz = run.carEnd.z - run.carStart.z;
    EXPECT_GT(std::sqrt(dx * dx + dz * dz), 5.0f) << "the throttle key moves the car";
    EXPECT_GE(run.framesDrawn, run.drivenTicks * 9 / 10);
    EXPECT_EQ(run.framesHudDrawn, run.framesDrawn);
    EXPECT_EQ(run.framesRadarDrawn, run.framesDrawn);
    // The brake key stopped the car and the leave key put him back on foot.
    EXPECT_GT(run.brakeFromSpeed, 2.0f);
    EXPECT_LE(run.leaveSpeed, 1.0f);
    EXPECT_TRUE(run.backOnFoot);
    EXPECT_TRUE(run.unloaded);
    EXPECT_TRUE(run.backAtFrontEnd);
    EXPECT_FALSE(run.levelLeftLoaded);
    for (int id : run.slotsLeft) ADD_FAILURE() << "slot " << id << " left filled";
}

}  // namespace

namespace {

// What the full game's run showed, gathered after every tick.
struct FullGameWatch {
    struct Walker {
        Character* character = nullptr;
        Vec4 from{0, 0, 0, 1};
        Vec4 last{0, 0, 0, 1};
        int bornAt = 0;
        float walked = 0.0f;
        float farthest = 0.0f;
    };
    // Ambient pedestrians: those seen spawn, the most alive at once (spawn types 0-4), and of
    // those that lived 20 s the least distance walked in them (the steps' sum: one that turns
    // round at its pavement's end walks back towards where it spawned) and the least distance
    // from its spawn it reached. No step of a live one is longer than its top speed allows.
    int ambientSpawned = 0;
    int ambientLived20s = 0;
    float leastWalked = 1e9f;
    float leastReached = 1e9f;
    int stepsTooLong = 0;
    uint32_t mostOfTypes0To4 = 0;
    int mostTraffic = 0;
    // Skid-mark trail points laid while the run went on.
    uint32_t skidVertices = 0;
    std::vector<Walker> walkers;
    int tick = 0;

    void Tick() {
        ++tick;
        std::vector<Walker> alive;
        if (PedPopulation* population = PedPopulation::Live()) {
            uint32_t sum = 0;
            for (uint32_t type = 0; type <= PedPopulation::kFootUnit; ++type) sum += population->TypeCount(type);
            mostOfTypes0To4 = std::max(mostOfTypes0To4, sum);
            for (int32_t i = 0; i < population->TrackedCount(); ++i) {
                const PedPopulation::Tracked& t = population->TrackedAt(i);
                if (t.spawnType != PedPopulation::kAmbient || !t.character) continue;
                auto known = std::find_if(walkers.begin(), walkers.end(),
                                          [&](const Walker& w) { return w.character == t.character; });
                Vec4 at;
                t.character->GetPosition(&at);
                const bool tooLong = known != walkers.end() &&
                                     std::hypot(at.x - known->last.x, at.z - known->last.z) >
                                         t.character->GetMaxSpeed() / 120.0f * 1.01f + 1e-4f;
                // The pool hands a released character out again within the update that spawns
                // (the one that restarts the spawn timer): far off, that is a new pedestrian.
                const bool reborn = tooLong && population->SpawnTimer() == 0;
                if (known == walkers.end() || reborn) {
                    Walker w;
                    w.character = t.character;
                    w.bornAt = tick;
                    w.from = w.last = at;
                    alive.push_back(w);
                    ++ambientSpawned;
                    continue;
                }
                if (tick - known->bornAt <= kTwentySeconds) {
                    if (tooLong) ++stepsTooLong;
                    known->walked += std::hypot(at.x - known->last.x, at.z - known->last.z);
                    known->farthest = std::max(known->farthest, std::hypot(at.x - known->from.x, at.z - known->from.z));
                }
                known->last = at;
                if (tick - known->bornAt == kTwentySeconds) {
                    leastWalked = std::min(leastWalked, known->walked);
                    leastReached = std::min(leastReached, known->farthest);
                    ++ambientLived20s;
                }
                alive.push_back(*known);
            }
        }
        walkers = alive;
        if (TrafficManager* traffic = TrafficManager::Live()) mostTraffic = std::max(mostTraffic, int(traffic->Count()));
        if (effects::EffectManager* effects = effects::EffectManager::Live())
            effects->Trails().ForEachInstance([&](auto& trail) { skidVertices = std::max(skidVertices, trail.filled); });
    }
    static constexpr int kTwentySeconds = 20 * 120;
};

TEST_F(EndToEndTest, TheFullGameRunWalksItsPedestriansFillsItsTrafficAndLaysSkidMarksWhenTheCarBrakesHard) {
    testkit::MissionOnePlan plan;
    plan.folder = &folder;
    // A drive long enough for pedestrians to live 20 s, back and forth along the road.
    plan.driveTicks = 3000;
    plan.shuttleTicks = 400;
    FullGameWatch watch;
    plan.everyTick = [&] { watch.Tick(); };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(run.seated) << run.log;
    EXPECT_TRUE(run.backOnFoot);
    // Ambient pedestrians of the flagged model spawn on the pavements and walk.
    EXPECT_GT(watch.ambientSpawned, 0);
    EXPECT_GT(watch.ambientLived20s, 0);
    EXPECT_GT(watch.leastWalked, 10.0f);
    EXPECT_GT(watch.leastReached, 10.0f);
    EXPECT_EQ(watch.stepsTooLong, 0);
    EXPECT_LE(watch.mostOfTypes0To4, 8u);
    // The mission's density node filled traffic.
    EXPECT_GT(watch.mostTraffic, 0);
    // Hard braking from speed lays skid marks.
    EXPECT_GT(watch.skidVertices, 0u);
    EXPECT_TRUE(run.backAtFrontEnd);
    for (int id : run.slotsLeft) ADD_FAILURE() << "slot " << id << " left filled";
}

}  // namespace

namespace {

using FullLoadTest = GameDataVariantTest<testkit::GameDataVariant::kFullLoad>;

// The full-load variant through the game's own routes only: mission 1's density node asks for
// every traffic category in full, its records bring mission characters on foot who wander the
// pavements with the mission's own personalities, and its pursuit set-up sends the police, who
// come when the player speeds past a unit. The vehicle pool (SimObjectPool, 14 vehicles: 40 live
// cars do not fit it) is filled by the player's car, traffic in its categories and a unit car
// (a unit car takes the farthest traffic car's slot), and the population holds the player, the
// mission's walkers and its own pedestrians at once (MissionOneActors::kHeldCharacters).
struct FullLoadWatch {
    int mostCars = 0, mostCharacters = 0;
    // Ticks with every vehicle slot live and a unit car among them, and the most traffic
    // categories live in such a tick.
    int fullWithUnit = 0, mostCategoriesWhenFull = 0;
    int mostByCategory[TrafficManager::kCategories] = {};
    bool pursued = false;
    // Each mission character on foot: where it was first seen made, and the farthest it went.
    std::vector<Vec4> firstAt = std::vector<Vec4>(size_t(testkit::MissionOneActors::kExtraWalkers));
    std::vector<float> farthest = std::vector<float>(size_t(testkit::MissionOneActors::kExtraWalkers), -1.0f);

    void Tick() {
        auto* vehicles = ServiceTable::Get<VehicleManager>(ServiceId::VehicleManager);
        const int cars = vehicles ? int(vehicles->VehicleCount()) : 0;
        mostCars = std::max(mostCars, cars);
        int categories = 0;
        if (TrafficManager* traffic = TrafficManager::Live())
            for (int c = 0; c < TrafficManager::kCategories; ++c) {
                mostByCategory[c] = std::max(mostByCategory[c], traffic->LiveCount(c));
                categories += traffic->LiveCount(c) > 0 ? 1 : 0;
            }
        bool unit = false;
        if (PursuitSystem* pursuit = PursuitSystem::Live()) {
            const PursuitSide& police = *pursuit->Side(0);
            for (int j = 0; j < police.carCount; ++j) unit = unit || police.cars[j]->vehicle != nullptr;
            pursued = pursued || (pursuit->HasPlayerRecord() && pursuit->Record(0)->side[0].pursued);
        }
        if (unit && cars == SimObjectPool::kSlotCounts[0]) {
            ++fullWithUnit;
            mostCategoriesWhenFull = std::max(mostCategoriesWhenFull, categories);
        }
        if (PedPopulation* population = PedPopulation::Live())
            mostCharacters = std::max(mostCharacters, int(population->CharacterCount() - population->PoolCount()));
        for (size_t i = 0; i < firstAt.size(); ++i) {
            auto* actor = static_cast<MissionCharacterTemplate*>(
                testkit::LevelMissionActor(uint32_t(testkit::MissionOneActors::kFirstWalker + int32_t(i))));
            MissionCharacter* walker = actor ? actor->Character() : nullptr;
            Vec4 at;
            if (!walker || !walker->GetCharacterPosition(&at)) continue;
            if (farthest[i] < 0.0f) firstAt[i] = at;
            farthest[i] = std::max(farthest[i], std::hypot(at.x - firstAt[i].x, at.z - firstAt[i].z));
        }
    }
    int Walked(float units) const {
        return int(std::count_if(farthest.begin(), farthest.end(), [&](float f) { return f > units; }));
    }
    int Made() const { return int(std::count_if(farthest.begin(), farthest.end(), [](float f) { return f >= 0.0f; })); }
};

TEST_F(FullLoadTest, EveryVehicleSlotAndTheMissionsCharactersAreLive) {
    testkit::MissionOnePlan plan;
    plan.folder = &folder;
    // The drive runs at the police until they pursue him (as the pursuit case plays it).
    plan.driveTicks = 2400;
    FullLoadWatch watch;
    plan.driveUntil = [&] { return watch.pursued && watch.fullWithUnit > 0; };
    plan.everyTick = [&] { watch.Tick(); };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(run.seated) << run.log;
    EXPECT_EQ(watch.mostCars, SimObjectPool::kSlotCounts[0]);
    EXPECT_GT(watch.fullWithUnit, 0);
    EXPECT_GE(watch.mostCategoriesWhenFull, 2);
    // Moving traffic and parked cars both among them.
    EXPECT_GT(watch.mostByCategory[0], 0);
    EXPECT_GT(watch.mostByCategory[1], 0);
    EXPECT_GE(watch.mostCharacters, testkit::MissionOneActors::kHeldCharacters);
    EXPECT_LT(watch.mostCharacters, PedPopulation::kPoolSize);
    for (const char* full : {"exhausted", "refused", "in use"}) EXPECT_EQ(run.log.find(full), std::string::npos) << run.log;
    // The mission characters on foot were made and most of them walked off their places.
    EXPECT_GT(watch.Made(), testkit::MissionOneActors::kExtraWalkers / 2);
    EXPECT_GT(watch.Walked(5.0f), watch.Made() / 2);
    for (int id : run.slotsLeft) ADD_FAILURE() << "slot " << id << " left filled";
}

// The load held: near the start for 6,000 frames, the car shuttling to and fro, every vehicle
// slot stays live and the population keeps what the game's tables let it hold at once. Every
// mission character on foot takes a control machine, as every traffic driver and police
// officer does: the control list's 40 machines (less the player's and those of the most drivers
// and officers the vehicle pool can seat) and the population's own 8 pedestrians bound it, so
// no table, list or pool of the game is ever full.
// A mission character is held only while its group is in play: one that wanders farther than the
// traffic band from every streaming region (the car's drifts as it shuttles) leaves play, and
// comes back when a region nears it again. The population holds all the others at once.
TEST_F(FullLoadTest, TheLoadHoldsForSixThousandFramesWithinTheGamesTables) {
    testkit::MissionOnePlan plan;
    plan.folder = &folder;
    constexpr int kFrames = 6000;
    plan.driveTicks = kFrames;
    plan.shuttleTicks = 150;
    int frames = 0, carsAtEnd = 0, charactersAtEnd = 0, leastCharacters = 1000, leastCars = 1000;
    // Characters short of those the game holds (the player, the population's own and the mission
    // characters in play), the most walkers out of play at once, and those out of play while
    // their group was within the band of a region.
    int leastHeldBeyondInPlay = 1000, mostOutOfPlay = 0, outWithinBand = 0;
    std::string firstWithinBand;
    plan.afterFrame = [&](int) {
        ++frames;
        auto* vehicles = ServiceTable::Get<VehicleManager>(ServiceId::VehicleManager);
        PedPopulation* population = PedPopulation::Live();
        if (!vehicles || !population) return;
        carsAtEnd = int(vehicles->VehicleCount());
        charactersAtEnd = population->CharacterCount() - population->PoolCount();
        int outOfPlay = 0;
        float band[2] = {0.0f, 0.0f};
        if (WorldSession* session = WorldSession::Live()) session->GetTrafficBand(band);
        for (int32_t i = 0; i < testkit::MissionOneActors::kExtraWalkers; ++i) {
            auto* actor = static_cast<MissionCharacterTemplate*>(
                testkit::LevelMissionActor(uint32_t(testkit::MissionOneActors::kFirstWalker + i)));
            MissionCharacter* walker = actor ? actor->Character() : nullptr;
            EntityGroup* group = walker ? walker->GetGroupLink()->Group() : nullptr;
            if (!group || group->InPlay()) continue;
            ++outOfPlay;
            // The registry tests its entries every kTestPeriod ticks: a region may have come
            // nearer by its travel since.
            constexpr float kTravelBetweenTests = 10.0f;
            float x = 0.0f, z = 0.0f;
            group->Position(&x, &z);
            ProximityRegistry* proximity = ProximityRegistry::Get();
            if (proximity && proximity->IsNearAnyRegion(x, z, kTravelBetweenTests, band[0]) && outWithinBand++ == 0)
                firstWithinBand = "frame " + std::to_string(frames) + ": walker " + std::to_string(i) + " at (" +
                                  std::to_string(x) + ", " + std::to_string(z) + ")";
        }
        // Once the traffic has come out round the player.
        if (frames > 1200) {
            leastCars = std::min(leastCars, carsAtEnd);
            leastCharacters = std::min(leastCharacters, charactersAtEnd);
            leastHeldBeyondInPlay = std::min(leastHeldBeyondInPlay,
                                             charactersAtEnd - (testkit::MissionOneActors::kHeldCharacters - outOfPlay));
            mostOutOfPlay = std::max(mostOutOfPlay, outOfPlay);
        }
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(run.seated) << run.log;
    EXPECT_EQ(frames, kFrames);
    EXPECT_EQ(carsAtEnd, SimObjectPool::kSlotCounts[0]);
    EXPECT_GE(leastCars, SimObjectPool::kSlotCounts[0] - 1) << "a unit car or a traffic car between two others";
    // Every character in play held in every frame; a walker out of play only beyond the band,
    // and most of them in play throughout.
    EXPECT_GE(leastHeldBeyondInPlay, 0) << "fewest characters " << leastCharacters << ", most walkers out of play "
                                        << mostOutOfPlay;
    EXPECT_EQ(outWithinBand, 0) << "walkers out of play within the band of a region, the first " << firstWithinBand;
    EXPECT_LT(mostOutOfPlay, testkit::MissionOneActors::kExtraWalkers / 2);
    std::printf("fewest characters %d, at the end %d, most walkers out of play at once %d\n", leastCharacters,
                charactersAtEnd, mostOutOfPlay);
    for (const char* full : {"exhausted", "refused", "in use"}) EXPECT_EQ(run.log.find(full), std::string::npos) << run.log;
    for (int id : run.slotsLeft) ADD_FAILURE() << "slot " << id << " left filled";
}

}  // namespace

namespace {

using NightRainTest = GameDataVariantTest<testkit::GameDataVariant::kNightRain>;

// Counts what the vehicles hand the effect manager and passes it on.
class CountedLightEffects : public VehicleLightEffects {
public:
    explicit CountedLightEffects(VehicleLightEffects* inner) : inner_(inner) {}
    void AddLightBeam(const Vec4& origin, const Vec4& direction, float length, float width, uint32_t lights,
                      float drop) override {
        ++beams;
        inner_->AddLightBeam(origin, direction, length, width, lights, drop);
    }
    void AddDirectionalFlare(const Vec4& at, float size, float intensity, const Vec4& direction) override {
        ++flares;
        inner_->AddDirectionalFlare(at, size, intensity, direction);
    }
    void AddFlare(const Vec4& at, float size, float strength, const Vec4& colour) override {
        inner_->AddFlare(at, size, strength, colour);
    }
    void AddCorona(const Vec4& at, const Mat44& frame, float halfWidth, float halfLength, float intensity) override {
        inner_->AddCorona(at, frame, halfWidth, halfLength, intensity);
    }
    void MoveSmokeSet(VehicleSmokeSet* set, const Vec4& point) override { inner_->MoveSmokeSet(set, point); }
    bool GroundHeight(const Vec4& at, float* height) override { return inner_->GroundHeight(at, height); }
    int beams = 0, flares = 0;

private:
    VehicleLightEffects* inner_;
};

// Mission 1 at night in the rain (weather 2): the rain and its splashes falling about the
// camera, the street lights' ground pools drawn, and the driven car's headlights (its model's
// light nodes of types 50 and 51) throwing their beam and flares into the frame's batches.
TEST_F(NightRainTest, RainSplashesAndTheNightLightsAreMadeAndDrawn) {
    testkit::MissionOnePlan plan;
    plan.folder = &folder;
    uint32_t mostRain = 0, mostSplashes = 0, mostPools = 0, mostBeamQuads = 0, mostFlareQuads = 0;
    int mostLights = 0;
    plan.everyTick = [&] {
        effects::EffectManager* effects = effects::EffectManager::Live();
        if (!effects) return;
        if (effects::RainEffect* rain = effects->Rain()) mostRain = std::max(mostRain, rain->emitter.LiveCount());
        if (effects::SplashEffect* splash = effects->Splash()) mostSplashes = std::max(mostSplashes, splash->emitter.LiveCount());
        if (effects::NightLightList* lights = effects->NightLights()) {
            mostLights = std::max(mostLights, lights->nearCount);
            mostPools = std::max(mostPools, lights->pools.Count());
        }
    };
    // The headlights' share of each driven frame, once the frame is drawn.
    CountedLightEffects* counted = nullptr;
    VehicleLightEffects* installed = nullptr;
    int beamsMade = 0, framesFlared = 0;
    plan.driveStarted = [&] {
        installed = VehicleLightEffects::Current();
        counted = new CountedLightEffects(installed);
        VehicleLightEffects::Install(counted);
    };
    plan.beforeFrame = [&](int) { counted->beams = counted->flares = 0; };
    plan.afterFrame = [&](int) {
        effects::EffectManager* effects = effects::EffectManager::Live();
        if (!effects) return;
        beamsMade += counted->beams;
        if (counted->flares >= 2) ++framesFlared;
        if (effects::LightBeamBatch* beams = effects->Beams(); beams && counted->beams > 0)
            mostBeamQuads = std::max(mostBeamQuads, beams->ring.Count());
        if (effects::FlareHolder* holder = effects->GetFlareHolder(); holder && counted->flares > 0)
            mostFlareQuads = std::max(mostFlareQuads, holder->ring.Count());
    };
    plan.driveEnded = [&] {
        VehicleLightEffects::Install(installed);
        delete counted;
        counted = nullptr;
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    if (counted) {
        VehicleLightEffects::Install(installed);
        delete counted;
    }
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(run.seated) << run.log;
    EXPECT_GT(mostRain, 0u);
    EXPECT_GT(mostSplashes, 0u);
    // Each street light is written once, in its own streamed cell: the lights near the player
    // are the city's, and the pools those of the two that cast one, however many cells are in.
    EXPECT_EQ(mostLights, MiniCity::kStreetLights);
    EXPECT_EQ(mostPools, uint32_t(MiniCity::kPoolLights));
    // The cars' beams in most driven frames (the player's and the traffic's), drawn or not. A
    // car flares only where it is drawn (in view, near enough for a detail level), one flare for
    // each working headlight: the player's car before the camera flares in most driven frames.
    // Both in the effect manager's batches the frame drew.
    EXPECT_GT(beamsMade, run.framesDrawn / 2);
    EXPECT_GT(framesFlared, run.framesDrawn / 2);
    EXPECT_GT(mostBeamQuads, 0u);
    EXPECT_GE(mostFlareQuads, 2u);
    for (int id : run.slotsLeft) ADD_FAILURE() << "slot " << id << " left filled";
}

}  // namespace

#include "ai/BehaviourState.h"
#include "app/GameBootstrap.h"
#include "script/kit/LevelPlayerMission.h"
#include "session/MissionCharacter.h"
#include "session/MissionCharacterTemplate.h"
#include "session/ObjectReports.h"
#include "vehicles/VehicleEntityBase.h"

namespace {

class DoorWalkerTest : public GameDataTest {
protected:
    void SetUp() override {
        data.doorWalker = true;
        GameDataTest::SetUp();
    }
};

// The control events a machine tells its listeners, in order.
class DoorWalkerEvents : public ControlEventListener {
public:
    void OnControlEvent(int32_t type, int32_t, CameraControlContext*, int32_t) override { events.push_back(type); }
    std::vector<int32_t> events;
};

// A pedestrian of mission 1 whose personality walks waypoints, 10 from the mission car, asked in
// through the game's transport requests: only the behaviour manager's waypoint walk takes it to
// the door, a tick's step never longer than its run speed allows, and there it gets in.
TEST_F(DoorWalkerTest, APedestrianWhosePersonalityWalksWaypointsWalksToTheDoorAndGetsIn) {
    testkit::MissionOnePlan plan;
    plan.folder = &folder;
    plan.driveTicks = 10;
    MissionCharacter* walker = nullptr;
    Character* body = nullptr;
    VehicleEntityBase* car = nullptr;
    DoorWalkerEvents events;
    bool walked = false, asked = false;
    Vec4 start{0, 0, 0, 1}, last{0, 0, 0, 1};
    float longest = 0.0f, allowed = 0.0f, startDistance = -1.0f, reachedDistance = -1.0f;
    int walkTicks = 0, reachedAt = -1;
    const float tick = 1.0f / GameBootstrap::kGameTickRate;
    auto flat = [](const Vec4& a, const Vec4& b) { return std::hypot(a.x - b.x, a.z - b.z); };
    plan.beforeWalk = [&](int n) {
        if (!walker) {
            using testkit::MissionOneActors;
            auto* actor = static_cast<MissionCharacterTemplate*>(
                testkit::LevelMissionActor(uint32_t(MissionOneActors::kDoorWalker)));
            walker = actor ? actor->Character() : nullptr;
            car = testkit::LevelMissionActorCar(uint32_t(testkit::MissionOneActors::kCar));
            if (!walker || !walker->GetControlContext() || !walker->GetCharacter() || !car) {
                walker = nullptr;
                return n < 600;
            }
            body = static_cast<Character*>(walker->GetCharacter());
        }
        ControlStateMachine* context = walker->GetControlContext();
        if (!asked) {
            // It lands first.
            if (n < 60) return true;
            CBehaviourManager* behaviours = CBehaviourManager::Live();
            AiCharacterRecord* record = behaviours ? behaviours->FindRecord(body) : nullptr;
            walked = record && record->state && record->state->WaypointCount() > 0;
            body->GetPosition(&start);
            last = start;
            Vec4 c;
            car->GetPosition(&c);
            startDistance = flat(start, c);
            context->AddListener(&events);
            TransportRequests* requests = TransportRequests::Installed();
            if (!requests) return false;
            requests->RequestEnter(context, car, TransportRequests::kPassengerSeat);
            asked = true;
            return true;
        }
        Vec4 at;
        body->GetPosition(&at);
        const float step = flat(at, last);
        if (reachedAt < 0) {
            ++walkTicks;
            longest = std::max(longest, step);
            allowed = std::max(allowed, body->GetMaxSpeed() * tick);
            EXPECT_LE(step, body->GetMaxSpeed() * tick * 1.01f + 1e-4f) << "tick " << walkTicks;
        }
        last = at;
        const bool reached = std::find(events.events.begin(), events.events.end(),
                                       int32_t(ControlStateMachine::kReachedVehicle)) != events.events.end();
        if (reached && reachedAt < 0) {
            reachedAt = walkTicks;
            Vec4 c;
            car->GetPosition(&c);
            reachedDistance = flat(at, c);
        }
        // Until it sits in the car (or long after it should have).
        if ((context->GetVehicle() == car && context->GetStateKind() == ControlStateMachine::kInVehicle) ||
            walkTicks >= 2400) {
            context->RemoveListener(&events);
            return false;
        }
        return true;
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    // The player's own walk to the driver's door and drive go on beside it.
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    EXPECT_TRUE(run.seated) << run.log;
    ASSERT_TRUE(asked) << "the mission made no door walker";
    EXPECT_TRUE(walked) << "its personality walks waypoints";
    EXPECT_NEAR(startDistance, testkit::MissionOneActors::kDoorWalkerAway, 1.0f);
    ASSERT_GE(events.events.size(), 2u) << "walks " << walkTicks << " ticks, from " << start.x << "," << start.z
                                        << " to " << last.x << "," << last.z;
    EXPECT_EQ(events.events[0], int32_t(ControlStateMachine::kEnterBegun));
    EXPECT_EQ(events.events[1], int32_t(ControlStateMachine::kReachedVehicle));
    // About 8 to walk at no more than its run speed: walked there, not put there.
    EXPECT_GT(allowed, 0.0f);
    EXPECT_GE(reachedAt, int(7.0f / allowed)) << "longest step " << longest;
    EXPECT_LT(reachedDistance, 3.0f);
    EXPECT_NE(std::find(events.events.begin(), events.events.end(), int32_t(ControlStateMachine::kSeated)),
              events.events.end())
        << "it got in";
}

}  // namespace
