// The test city's folder without its vehicle sound file, or with it cut, started through the real
// start-up: the player still gets his car and drives it, traffic fills the streets, the cars make
// no sound, and one line says why.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "dynamics/VehicleBody.h"
#include "frontend/kit/GameDataTest.h"
#include "frontend/kit/MissionOneGame.h"
#include "kit/TempFolder.h"
#include "script/kit/LevelPlayerMission.h"
#include "traffic/TrafficManager.h"
#include "vehicles/VehicleEntityBase.h"

namespace {

// The lines of the log that hold the text.
std::vector<std::string> LinesWith(const std::string& log, const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; (at = log.find(text, at)) != std::string::npos;) {
        const size_t start = log.rfind('\n', at);
        const size_t end = log.find('\n', at);
        lines.push_back(log.substr(start == std::string::npos ? 0 : start + 1,
                                   (end == std::string::npos ? log.size() : end) - (start == std::string::npos ? 0 : start + 1)));
        at = end == std::string::npos ? log.size() : end;
    }
    return lines;
}

class MissingVehicleSoundsTest : public GameDataTest {};

TEST_F(MissingVehicleSoundsTest, ThePlayerGetsHisCarAndTrafficRunsSilently) {
    const std::string vsb = folder.Read("SOUNDS/MIAMI.VSB");
    ASSERT_GT(vsb.size(), 16u);
    const struct {
        const char* name;
        bool remove;
        std::string bytes;
        const char* line;
    } cases[] = {
        {"missing", true, "",
         "Vehicle sound file SOUNDS\\MIAMI.VSB refused: it does not open (missing, or not a plain file); the vehicles "
         "make no sound"},
        {"cut in its description table", false, vsb.substr(0, 16 + 100),
         "Vehicle sound file SOUNDS\\MIAMI.VSB refused: the description table (header fields at 4 and 8) runs past the "
         "file; the vehicles make no sound"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.remove)
            std::filesystem::remove(folder.At("SOUNDS/MIAMI.VSB"));
        else
            folder.Write("SOUNDS/MIAMI.VSB", c.bytes);
        testkit::MissionOnePlan plan;
        plan.folder = &folder;
        plan.driveTicks = 240;
        // The folder's own traffic counts bring cars out; none of the cars in play holds a sound
        // description, so the tracked sound set finds none to play.
        int soundedCars = 0, carsSeen = 0, mostTraffic = 0;
        plan.everyTick = [&] {
            TrafficManager* traffic = TrafficManager::Live();
            VehicleEntityBase* own = testkit::LevelMissionActorCar(uint32_t(testkit::MissionOneActors::kCar));
            std::vector<VehicleEntityBase*> cars;
            if (own) cars.push_back(own);
            if (traffic) mostTraffic = std::max(mostTraffic, traffic->LiveCount(0));
            for (int i = 0; traffic && i < traffic->LiveCount(0); ++i)
                if (VehicleEntityBase* car = traffic->HandleAt(0, i)->handle.GetVehicle()) cars.push_back(car);
            for (VehicleEntityBase* car : cars) {
                VehicleBody* body = nullptr;
                car->GetBody(&body);
                ++carsSeen;
                soundedCars += body && body->ModelData();
            }
        };
        const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
        for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
        EXPECT_TRUE(run.carMade) << run.log;
        EXPECT_TRUE(run.seated);
        EXPECT_GT(testkit::MissionOneFlatDistance(run.carStart, run.carEnd), 5.0f) << "the car did not drive";
        EXPECT_GT(mostTraffic, 0) << "no traffic";
        EXPECT_GT(carsSeen, 0);
        EXPECT_EQ(soundedCars, 0);
        EXPECT_EQ(LinesWith(run.log, "Vehicle sound file"), std::vector<std::string>{c.line}) << run.log;
        for (const char* refusal : {"no sound description", "no body for model", "no vehicle of model"})
            EXPECT_EQ(run.log.find(refusal), std::string::npos) << refusal << "\n" << run.log;
    }
}

}  // namespace
