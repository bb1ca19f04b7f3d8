// The vehicles' rules as the game's start-up installs them: every core made after the install
// carries them, they answer from the level set-up's game mode and the run's options in the
// replay buffer, and the parts, wheels, damage and the tractor's controls follow those answers.
// (The test city has no tractor, no special model and no mode-14 mission: these rules are shown
// here on kit vehicles, on the real level set-up and replay buffer.)
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>

#include "app/VehicleRulesWiring.h"
#include "core/Factory.h"
#include "core/GameClock.h"
#include "core/TaskList.h"
#include "core/kit/FileServices.h"
#include "input/ReplayBuffer.h"
#include "kit/city/CityWriters.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/SemiTrailer.h"
#include "vehicles/TractorUnit.h"
#include "vehicles/VehicleManager.h"
#include "vehicles/kit/VariantKit.h"
#include "vehicles/kit/VehicleKit.h"
#include "vehicles/kit/VehicleServiceFakes.h"
#include "world/LevelSetup.h"

namespace {

// Puts up the real task list, level set-up and replay buffer, then installs the rules that read
// them. TearDown goes the other way, taking the rules out before the services they ask.
class GameRulesTest : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        StartServices();
        tasks = CreateService<TaskList>(ServiceId::TaskList);
        level = CreateService<LevelSetup>(ServiceId::LevelSetup);
        replay = CreateService<ReplayBuffer>(ServiceId::ReplayBuffer);
        // A fatal failure here makes GoogleTest skip the test body but still run TearDown, which
        // is why that checks tasks for null.
        ASSERT_NE(level, nullptr);
        ASSERT_NE(replay, nullptr);
        ASSERT_NE(replay->GetOptions(), nullptr);
        replay->GetOptions()->Init();
        GameVehicleRules::Install();
    }
    void TearDown() override {
        GameVehicleRules::Uninstall();
        if (tasks) tasks->Run();
        ServiceTable::Destroy(ServiceId::ReplayBuffer);
        ServiceTable::Destroy(ServiceId::LevelSetup);
        ServiceTable::Destroy(ServiceId::TaskList);
        ServiceTable::Destroy(ServiceId::GameClock);
        FileServicesTest::TearDown();
    }
    // The mission's settings file written and the mission selected, as the sequencer does.
    void Play(int mission) {
        char name[64];
        // The number is padded to at least two digits: mission 1 reads Missions/Mission01.mpc and
        // mission 150 reads Missions/Mission150.mpc.
        std::snprintf(name, sizeof name, "Missions/Mission%.2d.mpc", mission);
        folder.Write(name, citykit::AsString(citykit::MissionFile(citykit::EmmsRecord(citykit::MissionDesc{}))));
        level->SelectMission(mission);
        // Selecting only starts the work; the task list carries it out. The limit of 1000 turns a
        // load that never finishes into a failed check below instead of a hang.
        for (int i = 0; i < 1000 && !tasks->IsEmpty(); ++i) tasks->Run();
        // The mode is the base mission and not the mission number: 150 plays as mode 14 and 180 as
        // mode 24. A failure here leaves only this helper, and the calling test goes on.
        ASSERT_EQ(level->GameMode(), LevelSetup::BaseMission(mission));
    }
    // Good only while the replay buffer service stands. The first test destroys that service and
    // does not call this afterwards.
    GameplayOptions& Options() { return *replay->GetOptions(); }

    // Borrowed pointers: the service table owns these objects, and TearDown destroys them by their
    // ids.
    TaskList* tasks = nullptr;
    LevelSetup* level = nullptr;
    ReplayBuffer* replay = nullptr;
};

TEST_F(GameRulesTest, EveryNewCoreAnswersFromTheLevelsModeAndTheRunsOptions) {
    struct Case {
        int mission;
        bool mode14, mode24, mode71To76;
    };
    // Missions 71 and 76 are the two ends of the range and both count as inside; 77 is the first
    // one past it.
    const Case cases[] = {{1, false, false, false},  {150, true, false, false}, {180, false, true, false},
                          {71, false, false, true},  {76, false, false, true},  {77, false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mission);
        Play(c.mission);
        CoreVehicle core;
        ASSERT_EQ(core.rules, &GameVehicleRules::Shared());
        EXPECT_EQ(core.rules->IsMode14(), c.mode14);
        EXPECT_EQ(core.rules->IsMode24(), c.mode24);
        EXPECT_EQ(core.rules->IsMode71To76(), c.mode71To76);
    }
    CoreVehicle core;
    EXPECT_TRUE(core.rules->FullJointPhysics());
    EXPECT_FALSE(core.rules->InvincibilityCheat());
    // The core was made before these changes and its answers still move with them, so the rules
    // look the options up at each question and keep no copy.
    Options().fullJointPhysics = 0;
    Options().SetCheat(GameplayOptions::kInvincibilityCheat);
    EXPECT_FALSE(core.rules->FullJointPhysics());
    EXPECT_TRUE(core.rules->InvincibilityCheat());
    // Without a replay buffer: a new profile's options.
    ServiceTable::Destroy(ServiceId::ReplayBuffer);
    // Both answers go back to the defaults although the options were just set the other way, so
    // nothing of the lost buffer is remembered.
    EXPECT_TRUE(core.rules->FullJointPhysics());
    EXPECT_FALSE(core.rules->InvincibilityCheat());
    // Uninstalled, a new core has none.
    GameVehicleRules::Uninstall();
    // Uninstalling affects cores made from now on, which is why a second core is needed to see it.
    CoreVehicle later;
    EXPECT_EQ(later.rules, nullptr);
}

// A kit car of the model code, bound with the rules its core was made with.
struct RuledCar {
    // KitBind ties the vehicle to this object's own dynamics, model and manager. They are declared
    // before the vehicle and so are destroyed after it.
    explicit RuledCar(int32_t code) {
        model = KitCar::Builder().ModelCode(code).Handling(36, 0.95f).Handling(139, 1.0f).Handling(189, 100.0f).Build();
        dynamics = std::make_unique<KitDynamics>(world.world);
        KitBind(vehicle, *dynamics, *model, &manager);
        vehicle.debris = &debris;
        vehicle.bursts = &bursts;
        vehicle.contactCountdown = 0;
    }
    // The destructor's body runs before the members go, so the parts are taken down while the
    // world, manager and dynamics still exist.
    ~RuledCar() { vehicle.TeardownParts(); }

    KitWorld world;
    VehicleManager manager;
    std::unique_ptr<KitModel> model;
    std::unique_ptr<KitDynamics> dynamics;
    KitDebris debris;
    KitBursts bursts;
    CoreVehicle vehicle;
};

constexpr int kLeftDoor = 1;
// A point at the wheel whose record the knock test then reads, wheelHits[2].
const Vec4 kWheelTwo(-0.8f, 0.3f, -1.3f, 1.0f);

TEST_F(GameRulesTest, TheVehiclesFollowTheGamesAnswers) {
    struct Case {
        const char* what;
        int mission;
        int32_t code;
        std::function<void(GameplayOptions&)> options;
        std::function<bool(CoreVehicle&)> happens;
        bool expected;
    };
    const auto none = [](GameplayOptions&) {};
    // Asks for the hinged state and reads back what the part really got, since the rules may
    // refuse it.
    const auto hinge = [](CoreVehicle& v) {
        v.DetachPart(kLeftDoor, VehiclePart::PartHinged);
        return v.parts[kLeftDoor].state == VehiclePart::PartHinged;
    };
    const auto knock = [](CoreVehicle& v) {
        v.KnockWheel(kWheelTwo, 1.0f);
        return v.wheelHits[2].knock > 0.0f;
    };
    // Clearing damageCached keeps a level worked out earlier from being returned in place of one
    // that counts the hit just made.
    const auto counted = [](CoreVehicle& v) {
        v.ownerKind = 0;
        v.AccumulatePartDamage(&v.parts[kLeftDoor], 60.0f, 0.0f, 1.0f, 0.5f, 1.0f, true, true);
        v.damageCached = 0;
        return v.DamageLevel() > 0.0f;
    };
    const auto cheat = [](GameplayOptions& o) { o.SetCheat(GameplayOptions::kInvincibilityCheat); };
    // The refused rows differ from an accepted one in the mission or the options alone. For the
    // wheel knock both conditions are needed: model 19 in mode 1 and model 2 in mode 14 still take
    // it.
    const Case cases[] = {
        {"a door hinges", 1, 2, none, hinge, true},
        {"not with hinged parts off", 1, 2, [](GameplayOptions& o) { o.fullJointPhysics = 0; }, hinge, false},
        {"not in mode 71", 71, 2, none, hinge, false},
        {"not in mode 76", 76, 2, none, hinge, false},
        {"a tractor's wheel takes a knock", 1, 19, none, knock, true},
        {"not in mode 14", 150, 19, none, knock, false},
        {"another model's does in mode 14", 150, 2, none, knock, true},
        {"the player's car counts damage", 1, 2, none, counted, true},
        {"not with the invincibility cheat", 1, 2, cheat, counted, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Play(c.mission);
        // Init wipes what the previous row left, such as the cheat, before this row's options go
        // on. The car is new for each row, so no damage or hinged door carries over either.
        Options().Init();
        c.options(Options());
        RuledCar car(c.code);
        ASSERT_EQ(car.vehicle.rules, &GameVehicleRules::Shared());
        EXPECT_EQ(c.happens(car.vehicle), c.expected);
    }
}

// The invincible player's car: never wrecked, its fuse stands still and it does not explode.
TEST_F(GameRulesTest, TheInvinciblePlayersCarIsNeverWreckedNorBlown) {
    Play(1);
    Options().SetCheat(GameplayOptions::kInvincibilityCheat);
    RuledCar car(2);
    CoreVehicle& v = car.vehicle;
    v.ownerKind = 0;
    // Full damage makes this a real test of the cheat: the same damage counts as wrecked further
    // down, once the cheat is off.
    v.SetFullDamage();
    EXPECT_TRUE(v.IsInvulnerable());
    EXPECT_FALSE(v.IsWrecked());
    v.effectTimer = 1.0f;
    // The timer must come out at exactly 1.0, so the comparison is exact; the same Tick lowers it
    // once the cheat is cleared.
    v.Tick(0);
    EXPECT_EQ(v.effectTimer, 1.0f);
    v.Explode();
    EXPECT_NE(v.GetCondition(), 3);
    // The same car off the cheat.
    Options().ClearCheat(GameplayOptions::kInvincibilityCheat);
    // The level was worked out under the cheat, so it is dropped here to let IsWrecked judge the
    // car again.
    v.damageCached = 0;
    EXPECT_TRUE(v.IsWrecked());
    v.Tick(0);
    EXPECT_LT(v.effectTimer, 1.0f);
}

// A coupled tractor and trailer made with the game's rules: in mode 14 control 2 keeps the
// trailer; in any other mode it lets it go.
class GameRulesCoupling : public GameRulesTest {
protected:
    // The base set-up comes first because a core takes its rules when it is made: the tractor and
    // trailer must be built after the install.
    void SetUp() override {
        GameRulesTest::SetUp();
        scene = std::make_unique<KitVariantScene>();
        // Set before the vehicles are placed; the test then checks that the tractor's core still
        // carries the shared rules.
        scene->madeRules = true;
        tractorModel = KitVariantModels::Tractor();
        trailerModel = KitVariantModels::SemiTrailer(20);
        tractor = std::make_unique<TractorUnit>();
        trailer = std::make_unique<SemiTrailer>();
        scene->Place(*tractor, tractorModel, Vec4(0, 1, 0, 1));
        scene->Place(*trailer, trailerModel, Vec4(0, 1, -7, 1));
        SetTrailerSoundSwitch(&sound);
    }
    // Both vehicles go before the scene they were placed in, and the services follow last through
    // the base.
    void TearDown() override {
        trailer.reset();
        tractor.reset();
        scene.reset();
        SetTrailerSoundSwitch(nullptr);
        GameRulesTest::TearDown();
    }
    // False means that the coupling itself did not take, so a failed set-up is not mistaken for a
    // trailer let go. The 1.0 stands at index 2 of the values, which is control 2.
    bool CoupleAndPressControlTwo() {
        tractor->Couple(trailer.get());
        if (!trailer->IsCoupled()) return false;
        tractor->SetDriveControls(DriveControls{{0.0f, 0.0f, 1.0f, 0.0f, 0.0f}, 0});
        return true;
    }

    std::unique_ptr<KitVariantScene> scene;
    KitVariantModel tractorModel, trailerModel;
    std::unique_ptr<TractorUnit> tractor;
    std::unique_ptr<SemiTrailer> trailer;
    KitTrailerSound sound;
};

TEST_F(GameRulesCoupling, InModeFourteenControlTwoKeepsTheTrailer) {
    ASSERT_NE(tractor->Core(), nullptr);
    EXPECT_EQ(tractor->Core()->rules, &GameVehicleRules::Shared());
    Play(150);
    ASSERT_TRUE(CoupleAndPressControlTwo());
    EXPECT_TRUE(trailer->IsCoupled()) << "mode 14";
    // The pair stays coupled across the change of mission and gets the same controls again, so the
    // mode is what differs. The rules therefore read it when the control arrives, not when the
    // vehicles were coupled.
    Play(1);
    tractor->SetDriveControls(DriveControls{{0.0f, 0.0f, 1.0f, 0.0f, 0.0f}, 0});
    EXPECT_FALSE(trailer->IsCoupled()) << "mode 1";
}

}  // namespace
