// Mission 1 of the test city through the game's own start-up, for the answers the lower layers
// ask of the game: the vehicles' rules (the invincibility cheat on the player's car) and
// traffic's questions about the pursuit and the space at the kerb.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ai/PursuitSystem.h"
#include "app/VehicleRulesWiring.h"
#include "app/kit/CoreOfCar.h"
#include "frontend/kit/GameDataTest.h"
#include "frontend/kit/MissionOneGame.h"
#include "input/ReplayBuffer.h"
#include "script/kit/LevelPlayerMission.h"
#include "traffic/TrafficAiFace.h"
#include "traffic/TrafficManager.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/VehicleEntityBase.h"

namespace {

using PlayRulesTest = GameDataTest;

VehicleEntityBase* PlayersCar() { return testkit::LevelMissionActorCar(uint32_t(testkit::MissionOneActors::kCar)); }

// The cheat turned on (or left off) in the run's options at tick 30 of the drive; then a part of
// the player's car is torn off, a hit the car's damage counts unless the cheat protects it.
TEST_F(PlayRulesTest, TheInvincibilityCheatKeepsThePlayersCarUndamaged) {
    for (const bool cheat : {false, true}) {
        SCOPED_TRACE(cheat ? "cheat on" : "cheat off");
        struct Seen {
            bool hit = false, rules = false, invulnerable = true;
            float before = -1.0f, after = -1.0f;
        } seen;
        bool cleared = false;
        testkit::MissionOnePlan plan;
        plan.folder = &folder;
        plan.driveTicks = 60;
        plan.afterTick = [&](int n) {
            if (n != 30) return;
            auto* replay = ServiceTable::Get<ReplayBuffer>(ServiceId::ReplayBuffer);
            GameplayOptions* options = replay != nullptr ? replay->GetOptions() : nullptr;
            CoreVehicle* core = testkit::CoreOfCar(PlayersCar());
            if (options == nullptr || core == nullptr) return;
            if (cheat) options->SetCheat(GameplayOptions::kInvincibilityCheat);
            seen.rules = core->rules == &GameVehicleRules::Shared();
            seen.invulnerable = core->IsInvulnerable();
            seen.before = core->GetDamageOrFull();
            for (int32_t p = 0; p < core->model.partCount && !seen.hit; ++p) {
                if (core->parts[p].state != VehiclePart::PartAttached) continue;
                core->DetachPart(p, VehiclePart::PartDetached);
                seen.hit = core->parts[p].state == VehiclePart::PartDetached;
            }
            cleared = cheat;
        };
        // The damage level is taken once a tick; the next tick's shows the hit.
        plan.beforeTick = [&](int n) {
            CoreVehicle* core = testkit::CoreOfCar(PlayersCar());
            if (n != 32 || core == nullptr) return;
            seen.after = core->GetDamageOrFull();
            auto* replay = ServiceTable::Get<ReplayBuffer>(ServiceId::ReplayBuffer);
            if (cleared && replay != nullptr) replay->GetOptions()->ClearCheat(GameplayOptions::kInvincibilityCheat);
        };
        const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
        for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
        ASSERT_TRUE(run.seated) << run.log;
        ASSERT_TRUE(seen.hit) << "a part of the player's car came off";
        EXPECT_TRUE(seen.rules) << "the player's car carries the game's rules";
        EXPECT_EQ(seen.invulnerable, cheat);
        EXPECT_EQ(seen.before, 0.0f);
        if (cheat)
            EXPECT_EQ(seen.after, 0.0f);
        else
            EXPECT_GT(seen.after, 0.0f);
        EXPECT_TRUE(run.backAtFrontEnd);
    }
}

// Traffic's pursuer pass during mission 1's chase: the police pursue the speeding player, and
// each fresh pursuer position the traffic manager keeps while a unit car chases him is that car's.
TEST_F(PlayRulesTest, TheTrafficManagersPursuerIsTheUnitCarChasingThePlayer) {
    testkit::MissionOnePlan plan;
    plan.folder = &folder;
    plan.driveTicks = 2400;
    bool pursued = false;
    int freshWhileChasing = 0, onAChasingCar = 0;
    Vec4 last(0, 0, 0, 1);
    plan.driveUntil = [&] { return pursued; };
    plan.onFootTicks = 600;
    plan.everyTick = [&] {
        PursuitSystem* pursuit = PursuitSystem::Live();
        TrafficManager* traffic = TrafficManager::Live();
        if (pursuit == nullptr || traffic == nullptr || !pursuit->HasPlayerRecord()) return;
        pursued = pursued || pursuit->Record(0)->side[0].pursued;
        if (!traffic->PursuerSeen()) return;
        const Vec4 p = traffic->PursuerPosition();
        const bool fresh = p.x != last.x || p.y != last.y || p.z != last.z;
        last = p;
        if (!fresh) return;
        const PursuitSide& police = *pursuit->Side(0);
        bool chasing = false, onCar = false;
        for (int j = 0; j < police.carCount; ++j) {
            const UnitCar* car = police.cars[j];
            if (car->active || car->vehicle == nullptr) continue;
            chasing = true;
            Vec4 at;
            car->vehicle->GetPosition(&at);
            // The pass ran during this tick: the car has moved on by one tick's physics at most.
            onCar = onCar || std::hypot(at.x - p.x, at.y - p.y, at.z - p.z) < 1.0f;
        }
        freshWhileChasing += chasing ? 1 : 0;
        onAChasingCar += onCar ? 1 : 0;
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(run.seated) << run.log;
    ASSERT_TRUE(pursued) << "the police pursue the player";
    EXPECT_GT(freshWhileChasing, 0) << "the pursuer pass found a pursuer during the chase";
    EXPECT_GT(onAChasingCar, 0);
    EXPECT_TRUE(run.backAtFrontEnd);
}

// Traffic's kerb clearance sweep as the game answers it: radius 0.05, half a unit above the
// ground the player's car stands on, from four units beside it. It finds the car across its path, and nothing
// short of it or away from it.
TEST_F(PlayRulesTest, TheKerbSweepFindsThePlayersCarAcrossItsPath) {
    struct Case {
        const char* what;
        float towards;  // +1 towards the car, -1 away
        float length;
        bool hit;
    };
    const Case cases[] = {{"across the car", 1.0f, 7.0f, true},
                          {"short of it", 1.0f, 2.0f, false},
                          {"away from it", -1.0f, 2.0f, false}};
    bool asked = false, neutralHit = true;
    bool hits[3] = {};
    testkit::MissionOnePlan plan;
    plan.folder = &folder;
    plan.driveTicks = 40;
    plan.afterTick = [&](int n) {
        VehicleEntityBase* car = PlayersCar();
        TrafficAiFace* face = GetTrafficAiFace();
        if (n != 30 || car == nullptr || face == nullptr) return;
        asked = true;
        Mat44 m;
        car->GetMatrix(&m);
        Vec4 at;
        car->GetPosition(&at);
        const Vec4 side = m.Row(0);
        const Vec4 from(at.x + 4.0f * side.x, at.y + 0.5f, at.z + 4.0f * side.z, 1.0f);
        TrafficAiFace neutral;
        neutralHit = neutral.SweepHits(from, Vec4(-side.x, 0, -side.z, 0), 7.0f, 0.05f);
        for (int i = 0; i < 3; ++i) {
            const Vec4 direction(-side.x * cases[i].towards, 0.0f, -side.z * cases[i].towards, 0.0f);
            hits[i] = face->SweepHits(from, direction, cases[i].length, 0.05f);
        }
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(asked);
    EXPECT_FALSE(neutralHit);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(hits[i], cases[i].hit) << cases[i].what;
}

}  // namespace
