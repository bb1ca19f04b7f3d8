#include <gtest/gtest.h>

#include "ai/PursuitSystem.h"
#include "core/Factory.h"
#include "kit/LevelStandIns.h"
#include "session/kit/DrivableLevelTest.h"
#include "session/kit/RunSessionLevel.h"
#include "vehicles/VehicleEntityBase.h"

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
