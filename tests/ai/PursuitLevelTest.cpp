#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ai/AiDriverManagerService.h"
#include "ai/PursuitLiveWorld.h"
#include "ai/PursuitSystem.h"
#include "core/Factory.h"
#include "kit/LevelStandIns.h"
#include "session/kit/DrivableLevelTest.h"
#include "session/kit/RunSessionLevel.h"
#include "traffic/kit/RoadNetWriter.h"
#include "vehicles/VehicleEntityBase.h"
#include "world/StreamRegion.h"

namespace {

// The player's car as a registered entity: nobody drives it, it stands where it was made.
class PursuitLevelCar : public AiEntity {
public:
    void GetPosition(Vec4* out) override { car->GetPosition(out); }
    void GetDirection(Vec4* out) override { car->GetDirection(out); }
    float GetSpeed() override { return car->GetScalarState(); }
    void GetVehicle(VehicleEntityBase** out) override { *out = car; }
    Character* GetCharacter() override { return nullptr; }
    uint32_t GetKey() override { return 1; }
    void GetPositionedObject(PositionedObject** out) override { *out = car; }
    VehicleEntityBase* car = nullptr;
};

class PursuitLevelTest : public DrivableLevelTest {};

// The pursuit system as the game's own start-up makes it: created by the world root in slot 60,
// updated every tick with its sides alternating, gone with the level.
TEST_F(PursuitLevelTest, TheStartUpMakesUpdatesAndEndsThePursuitSystem) {
    LevelStandIns stand(LevelStandIns::Mode::KeepRealAudioAndAnimation);
    PursuitLevelCar entity;
    testkit::SessionLevelPlan plan;
    plan.folder = &folder;
    plan.ticks = 120;
    plan.carMade = [&](VehicleEntityBase* car) { entity.car = car; };
    plan.padInput = [](int, int) {};
    bool registered = false;
    int sideChanges = 0, lastSide = -1;
    plan.afterSessionUpdate = [&] {
        PursuitSystem* p = PursuitSystem::Live();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(ServiceTable::Get(ServiceId::PursuitSystem), static_cast<RootObject*>(static_cast<VehicleProvider*>(p)));
        if (!registered && entity.car != nullptr) registered = p->RegisterVehicle(&entity, 0.5f, 0.0f, 0, 0, 1);
        if (p->CurrentSide() != lastSide) ++sideChanges;
        lastSide = p->CurrentSide();
    };
    plan.beforeTeardown = [&] {
        PursuitSystem* p = PursuitSystem::Live();
        ASSERT_NE(p, nullptr);
        EXPECT_FLOAT_EQ(p->GetPoliceHeat(1), 0.5f);
        EXPECT_GT(p->GetPoliceWantedTicks(1), 60);
        EXPECT_TRUE(p->UnregisterVehicle(1));
    };
    const testkit::SessionLevelRun run = testkit::RunSessionLevel(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    EXPECT_TRUE(registered);
    EXPECT_GE(sideChanges, 5);  // 120 ticks: a side change every 13
    EXPECT_EQ(PursuitSystem::Live(), nullptr);
    for (int id : run.slotsLeft) ADD_FAILURE() << "slot " << id << " left filled";
}

}  // namespace

namespace {

// What one chase on MiniCity saw.
struct PursuitChaseRun {
    uint64_t hash = 1469598103934665603ull;
    int spawnTick = -1;
    float laneGapAtSpawn = -1.0f, gapAtSpawn = -1.0f, closestGap = 1e9f;
    bool chased = false, droppedAtHeatZero = false, goneWhenFar = false;
    std::vector<std::string> faults;
};

void PursuitChaseHash(uint64_t* h, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 4; ++i) {
        *h ^= (bits >> (8 * i)) & 0xFFu;
        *h *= 1099511628211ull;
    }
}

float PursuitChaseGap(const Vec4& a, const Vec4& b) {
    const float dx = a.x - b.x, dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

constexpr int kPursuitChaseCalmTick = 900, kPursuitChaseFarTick = 1000, kPursuitChaseTicks = 1010;

// The player's car stands on MiniCity's road at heat 0.5 with a short spawn interval: a unit
// car comes on the road and its driver closes in; heat 0 takes its target away; with the
// streamed neighbourhood 500 away the cars go.
PursuitChaseRun RunPursuitChase(const TempFolder& folder) {
    PursuitChaseRun out;
    LevelStandIns stand(LevelStandIns::Mode::KeepRealCharacterSets);
    PursuitLevelCar entity;
    // MiniCity streams no neighbourhood and its road network is never made current: the chase
    // gets a region at the player's car and the kit's straight road (the same one MiniCity holds).
    StreamRegion region;
    std::unique_ptr<TestRoadNet> road;
    testkit::SessionLevelPlan plan;
    plan.folder = &folder;
    plan.characters = true;
    plan.ticks = kPursuitChaseTicks;
    plan.carMade = [&](VehicleEntityBase* car) { entity.car = car; };
    plan.padInput = [](int, int) {};
    int tick = 0;
    plan.afterSessionUpdate = [&] {
        PursuitSystem* p = PursuitSystem::Live();
        AiDriverManagerService* drivers = AiDriverManagerService::Live();
        if (p == nullptr || drivers == nullptr || entity.car == nullptr) return;
        Vec4 at;
        entity.car->GetPosition(&at);
        if (tick++ == 0) {
            road = std::make_unique<TestRoadNet>(WriteStraightRoad(), true);
            region.Register(at.x, at.z, 0.0f, true);
            if (!region.Registered()) out.faults.push_back("no region");
            p->ClearUnitModels(0, false);
            p->AddUnitModel(MiniCity::kCarModel, 0, false);
            p->SetSpawnRate(100.0f, 0);
            // The kit's road is 300 long: spawns look for it on a circle it crosses, in sight.
            p->Side(0)->pursuitRadius = 70.0f;
            if (!p->RegisterVehicle(&entity, 0.5f, 0.0f, 0, 0, 1)) out.faults.push_back("not registered");
        }
        PursuitSide& police = *p->Side(0);
        PursuitChaseHash(&out.hash, float(police.carCount));
        PursuitChaseHash(&out.hash, float(police.UnitTotal()));
        for (int32_t i = 0; i < police.carCount; ++i) {
            VehicleEntityBase* v = police.cars[i]->vehicle;
            if (v == nullptr) continue;
            Vec4 cp;
            v->GetPosition(&cp);
            PursuitChaseHash(&out.hash, cp.x);
            PursuitChaseHash(&out.hash, cp.z);
            if (i != 0 || tick >= kPursuitChaseCalmTick) continue;
            if (out.spawnTick < 0) {
                out.spawnTick = tick;
                out.laneGapAtSpawn = PursuitLiveWorld().NearestLane(cp).distance;
                out.gapAtSpawn = PursuitChaseGap(cp, at);
            }
            out.closestGap = std::min(out.closestGap, PursuitChaseGap(cp, at));
            out.chased = out.chased || p->IsPursued(1, 0);
        }
        if (tick == kPursuitChaseCalmTick) p->SetHeat(1, 0.0f, 0);
        if (tick == kPursuitChaseFarTick - 1) {
            bool targetless = !p->IsPursued(1, 0) && police.carCount > 0;
            for (int32_t i = 0; i < police.carCount; ++i) {
                PursuitUnit* driver = police.cars[i]->driver;
                if (driver != nullptr && drivers->GetDriverTarget(driver->entry, 0) != nullptr) targetless = false;
            }
            out.droppedAtHeatZero = targetless;
            // The player's neighbourhood moves 500 away.
            region.Unregister();
            region.Register(at.x + 500.0f, at.z, 0.0f, true);
        }
        if (tick == kPursuitChaseFarTick + 2) out.goneWhenFar = police.carCount == 0 && police.UnitTotal() == 0;
    };
    plan.beforeTeardown = [&] {
        if (PursuitSystem* p = PursuitSystem::Live()) p->UnregisterVehicle(1);
        if (region.Registered()) region.Unregister();
        road.reset();
    };
    const testkit::SessionLevelRun run = testkit::RunSessionLevel(plan);
    out.faults.insert(out.faults.end(), run.faults.begin(), run.faults.end());
    return out;
}

TEST_F(PursuitLevelTest, AUnitCarComesOnTheRoadChasesTheCarAndGoes) {
    const PursuitChaseRun a = RunPursuitChase(folder);
    for (const std::string& fault : a.faults) ADD_FAILURE() << fault;
    ASSERT_GE(a.spawnTick, 0) << "no unit car";
    EXPECT_LT(a.spawnTick, 60) << "a short interval";
    EXPECT_LT(a.laneGapAtSpawn, 1.0f) << "made on a lane";
    EXPECT_GT(a.gapAtSpawn, 50.0f);
    EXPECT_TRUE(a.chased);
    EXPECT_LT(a.closestGap, 15.0f) << "its driver closed in from " << a.gapAtSpawn;
    EXPECT_TRUE(a.droppedAtHeatZero);
    EXPECT_TRUE(a.goneWhenFar);
    const PursuitChaseRun b = RunPursuitChase(folder);
    EXPECT_EQ(a.hash, b.hash);
    EXPECT_EQ(a.spawnTick, b.spawnTick);
}

}  // namespace
