// Mission 1 of the test city played from the keys: its game mode's mission models (the player's
// car among them, loaded and in the city's traffic table) never come out as ambient traffic,
// while the city's other traffic models do.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <utility>
#include <string>

#include "frontend/kit/GameDataTest.h"
#include "frontend/kit/GameDataWriter.h"
#include "frontend/kit/MissionOneGame.h"
#include "script/kit/LevelPlayerMission.h"
#include "traffic/TrafficAiFace.h"
#include "traffic/TrafficManager.h"
#include "vehicles/VehicleEntityBase.h"

namespace {

// Game mode 1's mission models, as the level set-up's table gives them.
constexpr int32_t kMissionOneModels[] = {33, 37, 44, 31};
// The city's traffic models the test city loads besides the player's car.
constexpr int32_t kCityModels[] = {2, 10};

class BarredModelEndToEndTest : public GameDataTest {};

TEST_F(BarredModelEndToEndTest, TheMissionsModelsNeverSpawnAsTrafficTheCitysOthersDo) {
    testkit::MissionOnePlan plan;
    plan.folder = &folder;
    plan.driveTicks = 2400;
    plan.shuttleTicks = 400;
    // Each traffic car seen with its model (an address a later car takes counts again).
    std::set<std::pair<const VehicleEntityBase*, int32_t>> seen;
    int32_t playerCarModel = -1;
    bool barredInPlay = true, cityModelsFree = true, asked = false;
    plan.everyTick = [&] {
        TrafficManager* traffic = TrafficManager::Live();
        if (traffic == nullptr) return;
        for (int c = 0; c < TrafficManager::kCategories; ++c)
            for (int i = 0; i < traffic->LiveCount(c); ++i)
                if (VehicleEntityBase* car = traffic->HandleAt(c, i)->handle.GetVehicle())
                    seen.insert({car, car->SoundModelBit()});
        if (VehicleEntityBase* car = testkit::LevelMissionActorCar(uint32_t(testkit::MissionOneActors::kCar)))
            playerCarModel = car->SoundModelBit();
        if (asked || GetTrafficAiFace() == nullptr) return;
        asked = true;
        for (int32_t m : kMissionOneModels) barredInPlay = barredInPlay && GetTrafficAiFace()->IsModelBarred(m);
        for (int32_t m : kCityModels) cityModelsFree = cityModelsFree && !GetTrafficAiFace()->IsModelBarred(m);
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(run.seated) << run.log;
    // The barred model is loaded: the player's car is one.
    EXPECT_EQ(playerCarModel, testkit::MissionOneActors::kCarModel);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(barredInPlay);
    EXPECT_TRUE(cityModelsFree);
    std::map<int32_t, int> byModel;
    for (const auto& [car, model] : seen) ++byModel[model];
    std::string summary;
    for (const auto& [model, count] : byModel) summary += " model " + std::to_string(model) + ": " + std::to_string(count) + ";";
    std::printf("traffic cars seen:%s\n", summary.c_str());
    SCOPED_TRACE("traffic cars seen:" + summary);
    for (int32_t m : kMissionOneModels) EXPECT_EQ(byModel.count(m), 0u) << "mission model " << m << " came out as traffic";
    int cityCars = 0;
    for (int32_t m : kCityModels) cityCars += byModel.count(m) ? byModel[m] : 0;
    EXPECT_GT(cityCars, 3);
    EXPECT_TRUE(run.backAtFrontEnd);
}

}  // namespace
