#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ai/AiDriverManagerService.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "kit/LevelStandIns.h"
#include "kit/city/MiniCity.h"
#include "session/AiDriverHook.h"
#include "session/MissionVehicle.h"
#include "session/kit/DrivableLevelTest.h"
#include "session/kit/MissionVehicleKit.h"
#include "session/kit/RunSessionLevel.h"
#include "traffic/kit/RoadNetWriter.h"
#include "vehicles/VehicleEntityBase.h"
#include "world/StreamRegion.h"

namespace {

// The driver manager as the game's own start-up makes it: created by the world root, limited
// by the world session's start, gone with the level.
class AiLevelTest : public DrivableLevelTest {};

TEST_F(AiLevelTest, TheStartUpMakesAndEndsTheDriverManager) {
    LevelStandIns stand(LevelStandIns::Mode::KeepRealAudioAndAnimation);
    testkit::SessionLevelPlan plan;
    plan.folder = &folder;
    plan.ticks = 60;
    bool seen = false;
    plan.afterSessionStart = [&] {
        AiDriverManagerService* m = AiDriverManagerService::Live();
        ASSERT_NE(m, nullptr);
        seen = true;
        EXPECT_EQ(m->DriverLimit(), 5);
        EXPECT_EQ(m->PlannerLimit(), 5);
        EXPECT_EQ(m->PoolSize(), 1000u);
    };
    int32_t updates = 0;
    plan.afterSessionUpdate = [&] {
        AiDriverManagerService* m = AiDriverManagerService::Live();
        ASSERT_NE(m, nullptr);
        ++updates;
    };
    const testkit::SessionLevelRun run = testkit::RunSessionLevel(plan);
    EXPECT_TRUE(run.sessionStarted);
    EXPECT_TRUE(seen);
    EXPECT_GT(updates, 0);
    EXPECT_EQ(AiDriverManagerService::Live(), nullptr);
    for (int id : run.slotsLeft) ADD_FAILURE() << "slot " << id << " left filled";
}

struct AiLevelMissionDrive {
    std::vector<std::string> faults;
    bool handed = false;
    float gapAtStart = -1.0f;
    float gapAtEnd = -1.0f;
    float travelled = 0.0f;
    bool entityEntry = false;
    bool stoppedWithoutCar = false;
};

constexpr int kAiLevelDriveTicks = 720;

// A mission vehicle of the mission's own kind (made by the object factory from its "EMOB" entry,
// started, spawned at its group's place) is handed to an AI driver through the hook-up, on the
// game's own start-up: through its AI face, or as the positioned object a script holds. Then its
// car goes while the driver still holds the entry.
AiLevelMissionDrive RunMissionVehicleDrive(const TempFolder& folder, int ticks, bool asObject) {
    AiLevelMissionDrive out;
    LevelStandIns stand(LevelStandIns::Mode::KeepRealAudioAndAnimation);
    // MiniCity streams no neighbourhood and makes no road network current: a region at the
    // player's car and the kit's straight road (the one MiniCity holds), as the chase test does.
    StreamRegion region;
    std::unique_ptr<TestRoadNet> road;
    std::vector<uint8_t> stream;
    MissionVehicle* vehicle = nullptr;
    AiDriverHook* hook = nullptr;
    Vec4 target;
    Vec4 last;
    testkit::SessionLevelPlan plan;
    plan.folder = &folder;
    plan.ticks = ticks + 40;
    VehicleEntityBase* playerCar = nullptr;
    plan.carMade = [&](VehicleEntityBase* car) { playerCar = car; };
    plan.padInput = [](int, int) {};
    int tick = 0;
    auto gap = [&](const Vec4& p) { return SqrtF((p.x - target.x) * (p.x - target.x) + (p.z - target.z) * (p.z - target.z)); };
    plan.afterSessionUpdate = [&] {
        if (playerCar == nullptr || AiDriverManagerService::Live() == nullptr) return;
        if (tick++ == 0) {
            Vec4 at;
            playerCar->GetPosition(&at);
            road = std::make_unique<TestRoadNet>(WriteStraightRoad(), true);
            region.Register(at.x, at.z, 0.0f, true);
            // Entities read their entry from a 64-aligned copy of the stream, as the object set keeps it.
            const std::vector<uint8_t> entry =
                testkit::MissionVehicleEntry(at.x - 30.0f, at.y, at.z - 8.0f, MiniCity::kCarModel, {});
            stream.assign(entry.size() + 64, 0);
            uint8_t* base = stream.data() + (64 - reinterpret_cast<uintptr_t>(stream.data()) % 64) % 64;
            std::memcpy(base, entry.data(), entry.size());
            MissionStreamCursor cursor{base, base + entry.size()};
            vehicle = static_cast<MissionVehicle*>(ObjectFactory::Create(ObjectId::MissionVehicle));
            if (vehicle == nullptr || !vehicle->Load(nullptr, cursor, 0)) {
                out.faults.push_back("no mission vehicle");
                return;
            }
            vehicle->Start();
            vehicle->UseGroupPlacement();
            vehicle->MakeOrder();
            if (vehicle->GetVehicle() == nullptr) {
                out.faults.push_back("the mission vehicle made no car");
                return;
            }
            target = Vec4(at.x + 70.0f, at.y, at.z - 8.0f, 1.0f);
            AiDriveDescription d;
            d.point = target;
            d.speed = 20.0f;
            hook = static_cast<AiDriverHook*>(ObjectFactory::Create(ObjectId::AiDriverHook));
            if (asObject)
                hook->InitWithObject(d, vehicle);
            else
                hook->InitWithEntity(d, vehicle->GetAiEntity());
            AiDriverManagerService* m = AiDriverManagerService::Live();
            out.handed = m->GetDriverTarget(hook->Entry(), 2) != nullptr;
            out.entityEntry = hook->Entry()->entity == vehicle->GetAiEntity();
            vehicle->GetPosition(&last);
            out.gapAtStart = gap(last);
            return;
        }
        if (vehicle == nullptr || hook == nullptr) return;
        if (tick <= ticks) {
            Vec4 p;
            vehicle->GetPosition(&p);
            out.travelled += SqrtF((p.x - last.x) * (p.x - last.x) + (p.z - last.z) * (p.z - last.z));
            last = p;
            out.gapAtEnd = gap(p);
            if (tick == ticks) vehicle->ReleaseOrder();
            return;
        }
        // The car is gone: the driver reads no vehicle through the face and stops; through the
        // object it finds none either and carries the object on without touching the old car.
        AiDriverManagerService* m = AiDriverManagerService::Live();
        const AiDriverGroup* g = m->GetGroup(2);
        AiDriver* d = g != nullptr ? g->FindDriver(hook->Entry()) : nullptr;
        out.stoppedWithoutCar = d != nullptr && hook->Entry()->CurrentVehicle() == nullptr &&
                                (asObject || d->GetTarget() == nullptr);
    };
    plan.beforeTeardown = [&] {
        if (hook != nullptr) DestroyPooled(static_cast<RootObject*>(hook));
        if (vehicle != nullptr) {
            vehicle->ReleaseOrder();
            vehicle->Stop();
            DestroyPooled(static_cast<RootObject*>(vehicle));
        }
        if (region.Registered()) region.Unregister();
        road.reset();
    };
    const testkit::SessionLevelRun run = testkit::RunSessionLevel(plan);
    out.faults.insert(out.faults.end(), run.faults.begin(), run.faults.end());
    for (int id : run.slotsLeft) out.faults.push_back("slot " + std::to_string(id) + " left filled");
    return out;
}

TEST_F(AiLevelTest, AMissionVehicleHandedToAnAiDriverDrivesTowardItsTarget) {
    for (const bool asObject : {false, true}) {
        SCOPED_TRACE(asObject ? "as a positioned object" : "through its AI face");
        const AiLevelMissionDrive run = RunMissionVehicleDrive(folder, kAiLevelDriveTicks, asObject);
        for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
        EXPECT_TRUE(run.handed) << "a driver with the target in group 2";
        EXPECT_EQ(run.entityEntry, !asObject) << "the entry holds the mission vehicle's AI face";
        EXPECT_GT(run.travelled, 20.0f);
        EXPECT_LT(run.gapAtEnd, run.gapAtStart - 20.0f) << "from " << run.gapAtStart;
        EXPECT_TRUE(run.stoppedWithoutCar);
    }
}

}  // namespace
