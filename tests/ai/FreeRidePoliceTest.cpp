#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include "ai/PursuitSystem.h"
#include "core/Factory.h"
#include "core/TaskList.h"
#include "core/kit/FileServices.h"
#include "kit/city/CityWriters.h"
#include "world/LevelSetup.h"

namespace {

// The level set-up and the pursuit system as the start-up makes them (their factories): a story
// mission whose number maps to a free-ride mode, selected before the front end's "startgame" ever
// set the police flag, plays with the police on; only a flag turned off keeps them away.
class FreeRidePoliceTest : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        StartServices();
        tasks = CreateService<TaskList>(ServiceId::TaskList);
    }
    void TearDown() override {
        ServiceTable::Destroy(ServiceId::PursuitSystem);
        ServiceTable::Destroy(ServiceId::LevelSetup);
        ServiceTable::Destroy(ServiceId::TaskList);
        ServiceTable::Destroy(ServiceId::GameClock);
        FileServicesTest::TearDown();
    }
    TaskList* tasks = nullptr;
};

TEST_F(FreeRidePoliceTest, AFreeRideLevelStartedWithoutTheFrontEndsFlagHasPolice) {
    struct Case {
        int mission;
        std::optional<uint8_t> flag;  // what the front end set, if anything
        int32_t mode;
        bool policeOff;
    };
    const Case cases[] = {
        {104, std::nullopt, 77, false},  // a story number mapping to free ride, no "startgame"
        {104, 1, 77, false},
        {104, 0, 77, true},
        {82, std::nullopt, 77, false},
        {101, 0, 1, false},  // the flag only counts in free ride
    };
    for (const Case& c : cases) {
        citykit::MissionDesc m;
        m.cityId = 1;
        char name[64];
        std::snprintf(name, sizeof name, "Missions/Mission%.2d.mpc", c.mission);
        folder.Write(name, citykit::AsString(citykit::MissionFile(citykit::EmmsRecord(m))));
        auto* setup = CreateService<LevelSetup>(ServiceId::LevelSetup);
        ASSERT_NE(setup, nullptr);
        if (c.flag) setup->SetFreeRideFlag(*c.flag);
        setup->SelectMission(c.mission);
        for (int i = 0; i < 1000 && !tasks->IsEmpty(); ++i) tasks->Run();
        ASSERT_TRUE(tasks->IsEmpty());
        EXPECT_EQ(setup->GameMode(), c.mode) << c.mission;
        ASSERT_NE(CreateService<RootObject>(ServiceId::PursuitSystem), nullptr);
        ASSERT_NE(PursuitSystem::Live(), nullptr);
        EXPECT_EQ(PursuitSystem::Live()->PoliceOff(), c.policeOff) << c.mission << " flag " << (c.flag ? *c.flag : -1);
        ServiceTable::Destroy(ServiceId::PursuitSystem);
        ServiceTable::Destroy(ServiceId::LevelSetup);
    }
}

}  // namespace
