#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <vector>

#include "core/ChunkFile.h"
#include "core/ChunkLoadJob.h"
#include "core/Factory.h"
#include "core/TaskList.h"
#include "core/kit/FileServices.h"
#include "kit/ChunkWriter.h"
#include "kit/city/MiniCity.h"
#include "kit/city/MiniCityGrid.h"
#include "physics/PhysBroadphase.h"
#include "physics/kit/PhysKit.h"
#include "tests/world/RegionFakes.h"
#include "tests/world/StreamedCityTest.h"
#include "traffic/RoadNetChunkHandler.h"
#include "world/AtrdProvider.h"
#include "world/GebrChunkHandler.h"
#include "world/GepdChunkHandler.h"
#include "world/GepmChunkHandler.h"
#include "world/LevelSetup.h"
#include "world/ModelBank.h"
#include "world/MoodSettings.h"
#include "world/StreamRegion.h"
#include "world/StreamScheduler.h"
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

// Each streamed cell image carries the world points that lie in it, each point in one image only:
// a cell's section, read as the game reads it, covers the cell and holds only points inside it,
// the cells' sections together hold every point once, and the cell the stream finds round the
// start (the mission's start lies on the line between two rows) holds every street light and
// shadow caster.
TEST(MiniCityPoints, EachWorldPointIsWrittenInTheOneCellThatHoldsIt) {
    constexpr int kSide = MiniCity::kStreamSide;
    constexpr float kCell = 480.0f, kHalf = kSide * kCell / 2.0f;
    const MiniCity::PointGroups groups = MiniCityGrid::WorldPoints();
    size_t written = 0;
    for (const auto& group : groups) written += group.size();
    ASSERT_GT(written, size_t(MiniCity::kStreetLights + MiniCity::kShadowCasters));
    // The stream's cell round a place: columns from -x, rows from +z, each 480 across.
    const int startCell = int(std::floor((MiniCity::kStartX + kHalf) / kCell)) +
                          kSide * int(std::floor((kHalf - MiniCity::kStartZ) / kCell));
    EXPECT_EQ(MiniCity::StreamedCellAt(MiniCity::kStartX, MiniCity::kStartZ, kSide), startCell);
    size_t read = 0;
    for (int cell = 0; cell < kSide * kSide; ++cell) {
        testkit::ChunkWriter w;
        w.Add("ATRD", MiniCity::CellWorldPoints(cell, kSide, groups), 6);
        ImageFile image(w.BuildImageV3());
        ASSERT_TRUE(image.opened);
        AtrdChunkHandler points;
        points.Load(image.file, 0);
        ASSERT_TRUE(points.IsLoaded()) << cell;
        Vec4 origin;
        points.Origin(&origin);
        EXPECT_EQ(origin.x, -kHalf + kCell * float(cell % kSide)) << cell;
        EXPECT_EQ(origin.z, kHalf - kCell * float(cell / kSide + 1)) << cell;
        for (int g = 0; g < AtrdChunkHandler::kGroups; ++g) {
            int count = 0;
            const AtrdPoint* records = points.Group(g, &count);
            read += size_t(count);
            for (int i = 0; i < count; ++i) {
                const Vec4 at = records[i].Position();
                // West and south edges open, east and north closed: a point on a row's line is the row south of it.
                EXPECT_TRUE(at.x >= origin.x && at.x < origin.x + kCell && at.z > origin.z && at.z <= origin.z + kCell)
                    << "cell " << cell << " holds (" << at.x << ", " << at.z << ")";
            }
            if (cell == startCell && (g == 11 || g == 14)) {
                EXPECT_EQ(count, g == 11 ? MiniCity::kStreetLights : MiniCity::kShadowCasters) << "group " << g;
            }
        }
    }
    EXPECT_EQ(read, written) << "every point once";
}


// The grid city streamed round the mission's start, which lies on the line between two rows of
// cells: the scheduler switches on every cell the start's circle touches, the one north of the
// line (at distance 0) among them, and the world points each cell carries are found once there:
// the traffic attractor points north of the street, the street lights and the shadow casters.
class MiniCityStreamTest : public StreamedCityTest {
protected:
    void SetUp() override {
        StreamedCityTest::SetUp();
        MiniCityGrid::Write(folder);
        ServiceTable::Set(ServiceId::WorldManager, &sectors);
    }
    void TearDown() override {
        ServiceTable::Destroy(ServiceId::StreamScheduler);
        ServiceTable::Clear(ServiceId::WorldManager);
        StreamedCityTest::TearDown();
    }
    FakeSectorRegistry sectors;
    PackagesInstalled display;
    CountingBodies bodies;
    KitWorld physics;
};

TEST_F(MiniCityStreamTest, TheCellsRoundTheStartAreSwitchedOnWithTheirPointsOnce) {
    auto* scheduler = CreateService<StreamScheduler>(ServiceId::StreamScheduler);
    char path[LevelSetup::kPathCapacity];
    scheduler->Configure(level->CityContainerPath(path), 7, 2);
    ASSERT_EQ(scheduler->Side(), MiniCity::kStreamSide);
    StreamRegion region;
    region.RegisterWith(scheduler, MiniCity::kStartX, MiniCity::kStartZ, 40.0f, true);
    int result = 0;
    for (int n = 0; n < 4000 && result != 2; ++n) {
        clock.AddTick();
        if (auto* bank = ServiceTable::Get<ModelBank>(ServiceId::ModelBank)) bank->Update();
        result = scheduler->Update();
    }
    ASSERT_EQ(result, 2);
    EXPECT_FALSE(StreamUrgentLoadFailed);

    // In cell units from the grid's north-west corner: the start's row begins on its line.
    const float cx = (MiniCity::kStartX - scheduler->OriginX()) / 480.0f;
    const float cz = (scheduler->OriginZ() - MiniCity::kStartZ) / 480.0f;
    ASSERT_EQ(cz, std::floor(cz));
    const int startRow = int(cz), startColumn = int(std::floor(cx));
    ASSERT_EQ(StreamRegion::DistanceToCell(cx, cz, startColumn, startRow - 1), 0.0f);
    int touched = 0;
    for (int j = 0; j < scheduler->Side(); ++j)
        for (int i = 0; i < scheduler->Side(); ++i) {
            if (StreamRegion::DistanceToCell(cx, cz, i, j) * 480.0f > region.AdjustedRadius()) continue;
            ++touched;
            const StreamRequest& cell = scheduler->CellRequest(i, j);
            EXPECT_EQ(cell.deadline, 0.0f) << i << " " << j;
            EXPECT_EQ(cell.state, StreamRequest::kLoaded) << i << " " << j;
            bool on = false;
            for (int s = 0; s < StreamScheduler::kSlots; ++s)
                on = on || (scheduler->Slot(s).Request() == &cell && scheduler->Slot(s).Active());
            EXPECT_TRUE(on) << "cell " << i << " " << j << " switched on";
        }
    EXPECT_EQ(touched, 4);

    auto* points = ServiceTable::Get<AtrdProvider>(ServiceId::WorldChunkHandler74);
    ASSERT_NE(points, nullptr);
    const Vec4 start(MiniCity::kStartX, 0.0f, MiniCity::kStartZ, 1.0f);
    const struct {
        int group, count;
    } expected[] = {{MiniCity::kAttractorGroup, int(std::size(MiniCity::kAttractorTypes))},
                    {11, MiniCity::kStreetLights},
                    {14, MiniCity::kShadowCasters}};
    for (const auto& e : expected) {
        const AtrdPoint* found[64];
        int count = 0;
        points->CollectNear(e.group, start, 200.0f, found, &count, 64);
        EXPECT_EQ(count, e.count) << "group " << e.group;
        // The attractor points all lie north of the street, in the row north of the start's.
        int north = 0;
        for (int k = 0; k < count; ++k) north += found[k]->Position().z > MiniCity::kStartZ ? 1 : 0;
        if (e.group == MiniCity::kAttractorGroup) {
            EXPECT_EQ(north, e.count);
        }
    }
    region.Unregister();
}

}  // namespace
