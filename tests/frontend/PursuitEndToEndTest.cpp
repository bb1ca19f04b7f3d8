// Mission 1 of the test city played from the keys, for what happens around the player's driving:
// the car's engine on the sound engine, the harbour at the end of the road and the police who
// come over its causeway.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <set>
#include <string>

#include "ai/PursuitSystem.h"
#include "audio/HardwareBufferRecord.h"
#include "audio/SoundVoice.h"
#include "audio/TrackedSoundSet.h"
#include "core/ControlBindingDefaults.h"
#include "frontend/kit/DriverWatch.h"
#include "frontend/kit/GameDataTest.h"
#include "frontend/kit/MissionOneGame.h"
#include "frontend/kit/VehicleHolders.h"
#include "input/ControlSchemes.h"
#include "kit/city/MiniCityGrid.h"
#include "kit/city/WaterWriters.h"
#include "platform/Input.h"
#include "platform/Sound.h"
#include "script/kit/LevelPlayerMission.h"
#include "vehicles/VehicleEntityBase.h"
#include "vehicles/VehicleManager.h"
#include "world/WaterSurface.h"
#include "world/WaterSystem.h"

namespace {

// Each case plays mission 1 of the test city's day folder with a drive of its own length.
class DrivenMissionTest : public GameDataTest {
protected:
    testkit::MissionOnePlan Plan(int driveTicks) {
        testkit::MissionOnePlan plan;
        plan.folder = &folder;
        plan.driveTicks = driveTicks;
        return plan;
    }
};

// The city's vehicle sounds name the engine bank for the player's car: while the throttle drives
// it, the level's vehicle sounds play its engine layers as looping hardware buffers of the sound
// engine whose frequency follows the engine speed.
TEST_F(DrivenMissionTest, ThePlayersCarPlaysItsEngineVoicesWhileDriven) {
    testkit::MissionOnePlan plan = Plan(600);
    plan.frameTimers = true;
    int drivenTicks = 0, engineTicks = 0;
    float lowestPitch = 1e9f, highestPitch = 0.0f;
    std::set<uint32_t> frequencies;
    plan.afterFrame = [&](int) {
        ++drivenTicks;
        auto* sounds = ServiceTable::Get<TrackedSoundSet>(ServiceId::LevelSoundManager142);
        VehicleEntityBase* car = testkit::LevelMissionActorCar(uint32_t(testkit::MissionOneActors::kCar));
        const TrackedSoundSet::Slot* slot = sounds && car ? sounds->SlotOf(car) : nullptr;
        const SoundVoice* voice = slot ? slot->state.LayerA(0).voice : nullptr;
        if (!voice || voice->Bank() != testkit::kEngineBank || voice->Sample() != 0) return;
        lowestPitch = std::min(lowestPitch, voice->Pitch());
        highestPitch = std::max(highestPitch, voice->Pitch());
        const HardwareBufferRecord* record = voice->Record();
        const int buffer = record ? platform::headless::SoundBufferNumber(record->Buffer()) : 0;
        if (buffer == 0) return;
        const platform::headless::SoundBufferState state = platform::headless::GetSoundBufferState(buffer);
        if (!state.live || !state.playing || !state.looping) return;
        ++engineTicks;
        frequencies.insert(state.frequency);
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(run.seated) << run.log;
    EXPECT_EQ(drivenTicks, plan.driveTicks);
    // Audible through most of the drive, its pitch rising with the engine speed.
    EXPECT_GT(engineTicks, drivenTicks / 2);
    EXPECT_GT(highestPitch, lowestPitch);
    EXPECT_GT(frequencies.size(), 2u);
    for (int id : run.slotsLeft) ADD_FAILURE() << "slot " << id << " left filled";
}


// The harbour east of the city's ground: the car driven along the road stops short of the quay,
// the player gets out and walks on towards it. The level's water description sets the sea's
// height, the shore waves along the quay are drawn as the car nears it, and once the walking
// camera looks over the water in front of the quay the wave surface is built and drawn.
TEST_F(DrivenMissionTest, TheHarboursSurfaceIsDrawnInFrontOfTheQuay) {
    testkit::MissionOnePlan plan = Plan(1150);
    plan.onFootTicks = 240;
    plan.onFootForward = true;
    float seaHeight = 0.0f;
    int shoreFrames = 0, surfaceFrames = 0, surfaceVertices = 0;
    plan.everyTick = [&] {
        auto* water = ServiceTable::Get<WaterSystem>(ServiceId::WaterSystem);
        auto* surface = ServiceTable::Get<WaterSurface>(ServiceId::WorldChunkHandler84);
        if (!water || !surface) return;
        seaHeight = water->WaterHeight();
        ShoreWaves& shore = water->Shore();
        if (shore.SlotsInUse() > 0 && shore.Strips().Exists() && shore.Strips().Count(0) > 0) ++shoreFrames;
        WaterBuffer& grid = surface->SurfaceBuffer();
        if (!surface->Ready() || !grid.Exists()) return;
        const int vertices = grid.Count(0) + grid.Count(1);
        if (vertices == 0) return;
        ++surfaceFrames;
        surfaceVertices = std::max(surfaceVertices, vertices);
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(run.backOnFoot) << run.log;
    EXPECT_FLOAT_EQ(seaHeight, citykit::Harbour::kHeight);
    // The car stopped on the quay's side of the water.
    EXPECT_GT(run.carEnd.x, citykit::Harbour::kQuayX - 60.0f);
    EXPECT_GT(shoreFrames, 0);
    EXPECT_GT(surfaceFrames, 0);
    // At least the smallest grid: 15 points a row, bands of 2 x 15 + 2 vertices.
    EXPECT_GE(surfaceVertices, 14 * 32);
    EXPECT_TRUE(run.backAtFrontEnd);
    for (int id : run.slotsLeft) ADD_FAILURE() << "slot " << id << " left filled";
}


// The police's side as the run sees it: its unit cars, and the player's record.
struct PursuitWatch {
    float rate = 0.0f;
    int carsMade = 0;
    float heat = 0.0f;
    bool pursued = false;
    // Of the unit cars with a chase order: the nearest any came to the player once it had one,
    // the farthest it had been from him before, and whether an officer of one got out.
    float nearest = 1e9f, farthestBefore = 0.0f;
    bool officerOut = false;
    uint32_t officerStates = 0;
    const UnitCar* cars[PursuitSide::kMaxCars] = {};
    bool chasing[PursuitSide::kMaxCars] = {};

    void Tick() {
        PursuitSystem* pursuit = PursuitSystem::Live();
        const PursuitRecord* player = pursuit && pursuit->HasPlayerRecord() ? pursuit->Record(0) : nullptr;
        if (!player || !player->entity) return;
        heat = std::max(heat, pursuit->PlayerHeat(0));
        pursued = pursued || player->side[0].pursued;
        Vec4 at;
        player->entity->GetPosition(&at);
        const PursuitSide& police = *pursuit->Side(0);
        rate = police.spawnRate;
        for (int j = 0; j < police.carCount; ++j) {
            const UnitCar* car = police.cars[j];
            if (cars[j] != car) {
                cars[j] = car;
                chasing[j] = false;
                ++carsMade;
            }
            if (!car->vehicle) continue;
            Vec4 u;
            car->vehicle->GetPosition(&u);
            const float gap = std::hypot(u.x - at.x, u.z - at.z);
            if (car->active) {
                farthestBefore = std::max(farthestBefore, gap);
                continue;
            }
            chasing[j] = true;
            nearest = std::min(nearest, gap);
            for (const PursuitUnit* officer : {car->driver, car->passenger}) {
                officerOut = officerOut || (officer && officer->state == 2);
                if (officer) officerStates |= 1u << (officer->state & 31);
            }
        }
    }
};

// The police come from the east district over the causeway at the rate mission 1's pursuit set-up
// gives them: a unit car is made on the road 400 units out and patrols towards the player, who
// drives at it along the main street and the causeway well over the speed limit, the steering
// keys keeping him on the road's centre line.
// Once it has seen him speed, his heat rises, the police pursue him and he brakes and gets out on
// the road: the unit cars given the chase close in on him and their officers get out.
TEST_F(DrivenMissionTest, ThePoliceSeeThePlayerSpeedRaiseHisHeatAndCloseInOnHim) {
    testkit::MissionOnePlan plan = Plan(2400);
    bool steering[2] = {};
    auto steer = [&steering](int side, bool down) {
        if (steering[side] == down) return;
        steering[side] = down;
        platform::headless::PushKeyEvent(uint32_t(FindBindingRow(side ? GameAction::kSteerSecond : GameAction::kSteerFirst)
                                                      .first.keyCode),
                                         down);
    };
    plan.beforeTick = [&](int) {
        VehicleEntityBase* car = testkit::LevelMissionActorCar(uint32_t(testkit::MissionOneActors::kCar));
        if (!car) return;
        Vec4 at, v;
        car->GetPosition(&at);
        car->GetVelocity(&v);
        // Where the car will be a moment on, against the centre line: steer back towards it.
        const float off = at.z + 0.5f * v.z;
        steer(1, off < -0.5f);
        steer(0, off > 0.5f);
    };
    plan.driveEnded = [&] {
        steer(0, false);
        steer(1, false);
    };
    PursuitWatch watch;
    testkit::DriverWatch drivers;
    drivers.x = MiniCityGrid::kCrossingX[1];
    drivers.z = MiniCityGrid::kCrossingZ[1];
    plan.driveUntil = [&] { return watch.pursued; };
    // Twenty seconds on foot: the unit car given the chase comes back and stops by him, and its
    // officers get out, some thirteen seconds after he left his car.
    plan.onFootTicks = 2400;
    plan.everyTick = [&] {
        watch.Tick();
        drivers.Tick();
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(run.seated) << run.log;
    EXPECT_FLOAT_EQ(watch.rate, float(testkit::MissionOneActors::kPoliceChasers) * 0.1f);
    EXPECT_GT(watch.carsMade, 0);
    // Speeding seen by a unit: the first raise lifts the heat to the row's 5 percent at least.
    EXPECT_GT(watch.heat, 0.049f);
    EXPECT_TRUE(watch.pursued);
    EXPECT_LT(run.drivenTicks, plan.driveTicks) << "the pursuit began during the drive";
    EXPECT_GT(watch.farthestBefore, 100.0f);
    EXPECT_LT(watch.nearest, 25.0f);
    // Stopped on the road, not in the sea.
    EXPECT_LT(std::fabs(run.carEnd.z), citykit::Harbour::kCausewayHalfWidth);
    EXPECT_GT(run.carEnd.y, citykit::Harbour::kHeight);
    EXPECT_TRUE(watch.officerOut) << "officer states seen 0x" << std::hex << watch.officerStates;
    // One driver per car: a unit car given the chase has left traffic's hands, and its
    // controls near crossing B are the AI driver's alone.
    EXPECT_GT(drivers.aiDrivenCarTicks, 0);
    // The unit cars find their way to him over the streamed cells' navigation tiles.
    EXPECT_GT(drivers.routedOnTiles, drivers.aiDrivenCarTicks / 2) << "of " << drivers.aiDrivenCarTicks << " AI-driven car-ticks";
    std::printf("pursuit: %d of %d AI-driven car-ticks routed over the tiles\n", drivers.routedOnTiles, drivers.aiDrivenCarTicks);
    EXPECT_EQ(drivers.bothCarTicks, 0) << "of " << drivers.aiDrivenCarTicks << " AI-driven car-ticks";
    EXPECT_EQ(drivers.alternations, 0) << "over " << drivers.aiDrivenNear << " AI-driven car-ticks near crossing B";
    EXPECT_TRUE(run.backAtFrontEnd);
    for (int id : run.slotsLeft) ADD_FAILURE() << "slot " << id << " left filled";
}

// A unit car 30 ticks into its chase taken out of play straight through the vehicle manager:
// nothing of the pursuit, its drivers, traffic or the collision registry holds it, the side's
// count of vehicles it made drops with it, and the game plays on and quits to the front end.
TEST_F(DrivenMissionTest, AUnitCarRemovedMidChaseLeavesNothingHoldingIt) {
    testkit::MissionOnePlan plan = Plan(2400);
    PursuitWatch watch;
    plan.driveUntil = [&] { return watch.pursued; };
    plan.onFootTicks = 600;
    std::string held = "not removed";
    int chaseTicks = 0, afterRemoval = -1, madeBefore = -1, madeAfter = -1;
    plan.everyTick = [&] {
        watch.Tick();
        if (afterRemoval >= 0) {
            ++afterRemoval;
            return;
        }
        PursuitSystem* pursuit = PursuitSystem::Live();
        auto* manager = ServiceTable::Get<VehicleManager>(ServiceId::VehicleManager);
        if (!pursuit || !manager) return;
        PursuitSide& police = *pursuit->Side(0);
        for (int j = 0; j < police.carCount; ++j) {
            UnitCar* car = police.cars[j];
            if (car->active || !car->vehicle || ++chaseTicks < 30) continue;
            VehicleEntityBase* vehicle = car->vehicle;
            VehicleEntityBase* gone = vehicle;
            madeBefore = police.spawnedVehicles;
            manager->RemoveVehicle(&gone);
            held = testkit::HoldersOf(vehicle);
            madeAfter = police.spawnedVehicles;
            afterRemoval = 0;
            return;
        }
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_GE(afterRemoval, 0) << "no unit car was given the chase";
    EXPECT_EQ(held, "");
    EXPECT_EQ(madeAfter, madeBefore - 1);
    EXPECT_GT(afterRemoval, 300) << "the game ticked on";
    EXPECT_TRUE(run.backAtFrontEnd);
    for (int id : run.slotsLeft) ADD_FAILURE() << "slot " << id << " left filled";
}

}  // namespace
