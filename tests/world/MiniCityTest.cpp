#include <gtest/gtest.h>

#include "core/ChunkFile.h"
#include "core/ChunkLoadJob.h"
#include "core/Factory.h"
#include "core/TaskList.h"
#include "core/kit/FileServices.h"
#include "kit/city/MiniCity.h"
#include "physics/PhysBroadphase.h"
#include "physics/kit/PhysKit.h"
#include "traffic/RoadNetChunkHandler.h"
#include "world/GebrChunkHandler.h"
#include "world/GepdChunkHandler.h"
#include "world/GepmChunkHandler.h"
#include "world/LevelSetup.h"
#include "world/MoodSettings.h"
#include "world/TerrainHeight.h"
#include "world/VehicleConfigBank.h"
#include "world/WorldDataContainer.h"
#include "world/WorldFakes.h"

namespace {

void MiniCityIgnoreSetting(const char*, int32_t) {}

// The whole synthetic city through the level's own names, load jobs and services.
class MiniCityTest : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        MiniCity::Write(folder);
        StartServices();
        MoodSettings::SetRenderSettingSink(&MiniCityIgnoreSetting);
        ServiceTable::Set(ServiceId::WorldManager, &world);
        tasks = CreateService<TaskList>(ServiceId::TaskList);
        level = CreateService<LevelSetup>(ServiceId::LevelSetup);
        level->SelectMission(MiniCity::kMission);
        tasks->Run();
    }
    void TearDown() override {
        ServiceTable::Destroy(ServiceId::WorldDataContainer);
        ServiceTable::Destroy(ServiceId::LevelSetup);
        ServiceTable::Destroy(ServiceId::TaskList);
        ServiceTable::Clear(ServiceId::WorldManager);
        MoodSettings::SetRenderSettingSink(nullptr);
        FileServicesTest::TearDown();
    }
    FakeSectorRegistry world;
    TaskList* tasks = nullptr;
    LevelSetup* level = nullptr;
};

TEST_F(MiniCityTest, LoadsThroughTheLevelNames) {
    KitWorld physics;
    ASSERT_TRUE(tasks->IsEmpty());
    EXPECT_EQ(level->CityId(), MiniCity::kCityId);
    Vec4 start;
    level->StartPosition(&start);
    EXPECT_EQ(start.x, MiniCity::kStartX);

    auto* container = CreateService<WorldDataContainer>(ServiceId::WorldDataContainer);
    ThreeMethodInterface* face = nullptr;
    container->CreateServices(&face);
    char path[LevelSetup::kPathCapacity];
    ChunkFile city;
    ASSERT_TRUE(city.Open(level->CityContainerPath(path)));
    ASSERT_EQ(city.GetChunkCount(), 4);
    ChunkLoadJob* jobs[4] = {};
    for (int c = 0; c < 4; ++c) {
        container->CreateLoader(&jobs[c], c);
        ASSERT_NE(jobs[c]->Start(&city, c, nullptr), nullptr);
        bool done = false;
        for (int i = 0; i < 200 && !done; ++i) done = jobs[c]->Poll();
        ASSERT_TRUE(done) << c;
        jobs[c]->NotifyAttach();
    }

    // Terrain.
    const struct {
        float x, y, z, ground;
    } points[] = {
        {MiniCity::kStartX, 1, MiniCity::kStartZ, 0.0f},
        {MiniCity::kRampX, 5, MiniCity::kRampZ, 3.0f},
        {MiniCity::kRoadX, 1, MiniCity::kKerbZ, 0.0f},
        {MiniCity::kKerbX, 1, MiniCity::kKerbZ, MiniCity::kKerbHeight},
        {MiniCity::kBridgeX, 1, MiniCity::kBridgeZ, 0.0f},
        {MiniCity::kBridgeX, MiniCity::kDeckHeight + 1, MiniCity::kBridgeZ, MiniCity::kDeckHeight},
        {MiniCity::kHoleX, 1, MiniCity::kHoleZ, -500.0f},
        {400, 1, 0, -500.0f},
    };
    for (const auto& p : points)
        EXPECT_FLOAT_EQ(TerrainHeight::GetGroundHeight(Vec4(p.x, p.y, p.z, 0)), p.ground) << p.x << " " << p.y;

    // Road, building, routes and collision sub-tables.
    auto* roads = ServiceTable::Get<RoadNetChunkHandler>(ServiceId::RoadNetChunkHandler);
    ASSERT_NE(roads->GetRoadNet(), nullptr);
    auto* types = ServiceTable::Get<ObjectTypeRegistry>(ServiceId::ObjectTypeRegistry);
    ASSERT_NE(types->FindByType(MiniCity::kBuildingSlot), nullptr);
    EXPECT_NE(physics.world->broadphase->staticSlots[MiniCity::kBuildingSlot], nullptr);
    EXPECT_NE(ServiceTable::Get<GebrProvider>(ServiceId::WorldChunkHandler72)->Sections()[9], nullptr);
    auto* packages = ServiceTable::Get<GepdProvider>(ServiceId::WorldChunkHandler82);
    EXPECT_NE(packages->FindSubTable(MiniCity::kSubTableId), nullptr);
    int registered = 0;
    for (const auto& call : world.calls) registered += call.what == "register" ? 1 : call.what == "unregister" ? -1 : 0;
    EXPECT_EQ(registered, 4);  // class 1 and class 3 each give a collision and an instance section

    // Mood and vehicle bank of the same city.
    MoodSettings mood;
    mood.Load(level->MoodNumber());
    tasks->Run();
    EXPECT_EQ(mood.Fog().farDistance, 800.0f);
    VehicleConfigBank bank;
    bank.LoadCityConfig();
    ASSERT_NE(bank.FindRecord(10), nullptr);
    EXPECT_EQ(bank.FindRecord(10)[0], 0x10);

    for (ChunkLoadJob*& job : jobs) {
        job->NotifyDetach();
        job->Unload();
        for (int i = 0; i < 200 && !job->Poll(); ++i) {
        }
        container->DestroyLoader(&job);
    }
    EXPECT_EQ(TerrainHeight::GetGroundHeight(Vec4(MiniCity::kStartX, 1, 0, 0)), -500.0f);
    EXPECT_EQ(physics.world->broadphase->staticSlots[MiniCity::kBuildingSlot], nullptr);
    EXPECT_EQ(roads->GetRoadNet(), nullptr);
    city.Close();
}

}  // namespace
