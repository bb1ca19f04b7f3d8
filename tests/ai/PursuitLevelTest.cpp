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
#include "characters/Character.h"
#include "characters/ControlStateMachine.h"
#include "characters/PedPopulation.h"
#include "characters/kit/VehicleUseKit.h"
#include "core/Factory.h"
#include "kit/LevelStandIns.h"
#include "session/EntityListSet.h"
#include "session/kit/DrivableLevelTest.h"
#include "session/kit/RunSessionLevel.h"
#include "traffic/TrafficDriver.h"
#include "traffic/TrafficDriverPool.h"
#include "traffic/TrafficManager.h"
#include "traffic/kit/RoadNetWriter.h"
#include "vehicles/VehicleEntityBase.h"
#include "world/StreamRegion.h"

namespace {

// The player's car as a registered entity: nobody drives it, it stands where it was made. With
// onFoot the player stands where the car is, out of it.
class PursuitLevelCar : public AiEntity {
public:
    void GetPosition(Vec4* out) override { car->GetPosition(out); }
    void GetDirection(Vec4* out) override { car->GetDirection(out); }
    float GetSpeed() override { return car->GetScalarState(); }
    void GetVehicle(VehicleEntityBase** out) override { *out = onFoot ? nullptr : car; }
    Character* GetCharacter() override { return nullptr; }
    uint32_t GetKey() override { return 1; }
    void GetPositionedObject(PositionedObject** out) override { *out = car; }
    VehicleEntityBase* car = nullptr;
    bool onFoot = false;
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
    int spawnTick = -1, footTick = -1, driverOutTick = -1, boardedTick = -1;
    float laneGapAtSpawn = -1.0f, gapAtSpawn = -1.0f, closestGap = 1e9f;
    bool chased = false, droppedAtHeatZero = false, goneWhenFar = false;
    // Given up at heat 0, the chasing car has no driver but its seated officer: no AI driver, no
    // traffic driver, and it stands (the AI's last throttle is not left with it); every other
    // unit car has one driver at most.
    bool standsAtHeatZero = false;
    // Ten ticks after the spawn: the driver at the wheel, the passenger in the passenger seat.
    bool seatedAfterSpawn = false;
    // Once the driver was out: the passenger, told out with it, stood on foot off the car; the
    // nearest unit car the driver may enter, through the pursuit list and the entity list set.
    bool passengerOut = false, nearestIsOwnCar = false, listSetNearestIsOwnCar = false;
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

// The officer is out of the car: its unit, its machine and its body agree.
bool PursuitOfficerOnFoot(PursuitLiveWorld& world, const PursuitUnit* u) {
    ControlStateMachineImpl* m = world.ControlOf(u->character);
    return u->state == PursuitUnit::kOnFoot && m != nullptr && m->GetStateKind() == ControlStateMachine::kOnFoot &&
           !u->character->IsSeated();
}

bool PursuitOfficerAtTheWheel(PursuitLiveWorld& world, const PursuitUnit* u, VehicleEntityBase* car) {
    ControlStateMachineImpl* m = world.ControlOf(u->character);
    void* controller = nullptr;
    car->GetController(&controller);
    return u->state == PursuitUnit::kDriving && m != nullptr && m->GetStateKind() == ControlStateMachine::kInVehicle &&
           u->character->IsSeated() && ControlStateMachineImpl::FromController(controller) == m;
}

// Heat 0 comes a few ticks after the driver is back at the wheel, at the latest at the last calm
// tick; the neighbourhood moves away 100 ticks later.
constexpr int kPursuitChaseLastCalmTick = 1350, kPursuitChaseCalmAfterBoarding = 30, kPursuitChaseFarAfterCalm = 100;
constexpr int kPursuitChaseTicks = kPursuitChaseLastCalmTick + kPursuitChaseFarAfterCalm + 3;
constexpr float kPursuitChaseStepOutGap = 12.0f;
// The machine's passenger state.
constexpr int32_t kPursuitPassengerStateKind = 5;

// The player's car stands on MiniCity's road at heat 0.5 with a short spawn interval: a unit
// car comes on the road and its driver closes in. The player steps out: the car pulls up, its
// driver gets out and stands by it; the player gets back in: the driver returns to the wheel.
// Heat 0 takes its target away; with the streamed neighbourhood 500 away the cars go.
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
    int tick = 0, calmTick = kPursuitChaseLastCalmTick;
    bool stoodAtDoor = false;
    plan.afterSessionUpdate = [&] {
        PursuitSystem* p = PursuitSystem::Live();
        AiDriverManagerService* drivers = AiDriverManagerService::Live();
        if (p == nullptr || drivers == nullptr || entity.car == nullptr) return;
        auto& world = static_cast<PursuitLiveWorld&>(p->World());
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
        for (int32_t j = 0; j < police.UnitTotal(); ++j) PursuitChaseHash(&out.hash, float(police.UnitAt(j)->state));
        for (int32_t i = 0; i < police.carCount; ++i) {
            VehicleEntityBase* v = police.cars[i]->vehicle;
            if (v == nullptr) continue;
            Vec4 cp;
            v->GetPosition(&cp);
            PursuitChaseHash(&out.hash, cp.x);
            PursuitChaseHash(&out.hash, cp.z);
            if (i != 0 || tick >= calmTick) continue;
            if (out.spawnTick < 0) {
                out.spawnTick = tick;
                out.laneGapAtSpawn = PursuitLiveWorld().NearestLane(cp).distance;
                out.gapAtSpawn = PursuitChaseGap(cp, at);
            }
            out.closestGap = std::min(out.closestGap, PursuitChaseGap(cp, at));
            out.chased = out.chased || p->IsPursued(1, 0);
            UnitCar* car = police.cars[i];
            PursuitUnit* driver = car->driver;
            if (tick == out.spawnTick + 10 && driver != nullptr && car->passenger != nullptr) {
                ControlStateMachineImpl* p1 = world.ControlOf(car->passenger->character);
                out.seatedAfterSpawn = PursuitOfficerAtTheWheel(world, driver, v) && p1 != nullptr &&
                                       p1->GetStateKind() == kPursuitPassengerStateKind &&
                                       car->passenger->character->IsSeated();
            }
            if (out.footTick < 0 && out.closestGap < kPursuitChaseStepOutGap) {
                entity.onFoot = true;
                out.footTick = tick;
            } else if (out.footTick >= 0 && out.driverOutTick < 0 && driver != nullptr &&
                       PursuitOfficerOnFoot(world, driver)) {
                out.driverOutTick = tick;
                for (int32_t j = 0; j < police.UnitTotal(); ++j) {
                    PursuitUnit* u = police.UnitAt(j);
                    if (u != driver && u->role == 1 && u->car == nullptr && PursuitOfficerOnFoot(world, u))
                        out.passengerOut = car->passenger == nullptr;
                }
                out.nearestIsOwnCar = p->FindNearest(driver->character, 10.0f, 1.0f) == v;
                EntityListSet* lists = EntityListSet::Instance();
                out.listSetNearestIsOwnCar = lists != nullptr && lists->FindNearest(driver->character, 10.0f, 1.0f) == v;
                entity.onFoot = false;
            } else if (out.driverOutTick >= 0 && out.boardedTick < 0 && driver != nullptr) {
                // The level has no ground under him and no personality to walk him back: once
                // his entry begins he is stood at the door, as the behaviour manager's walk
                // would leave him.
                ControlStateMachineImpl* m = world.ControlOf(driver->character);
                if (m != nullptr && m->GetStateKind() == 0 && !stoodAtDoor) {
                    charkit::PutAtDoor(m, v, driver->character);
                    stoodAtDoor = true;
                }
                if (PursuitOfficerAtTheWheel(world, driver, v)) {
                    out.boardedTick = tick;
                    calmTick = std::min(calmTick, tick + kPursuitChaseCalmAfterBoarding);
                }
            }
        }
        if (tick == calmTick) p->SetHeat(1, 0.0f, 0);
        const int farTick = calmTick + kPursuitChaseFarAfterCalm;
        if (tick == farTick - 1) {
            bool targetless = !p->IsPursued(1, 0) && police.carCount > 0;
            for (int32_t i = 0; i < police.carCount; ++i) {
                PursuitUnit* driver = police.cars[i]->driver;
                if (driver != nullptr && drivers->GetDriverTarget(driver->entry, 0) != nullptr) targetless = false;
            }
            out.droppedAtHeatZero = targetless;
            bool stands = police.carCount > 0;
            TrafficManager* traffic = TrafficManager::Live();
            for (int32_t i = 0; i < police.carCount; ++i) {
                VehicleEntityBase* v = police.cars[i]->vehicle;
                PursuitUnit* driver = police.cars[i]->driver;
                if (!v || !driver) continue;
                int held = drivers->GetGroup(0)->FindDriver(driver->entry) != nullptr ? 1 : 0;
                for (uint32_t d = 0; traffic && traffic->DriverPool() && d < traffic->DriverPool()->Count(); ++d)
                    if (traffic->DriverPool()->DriverAt(d)->GetHandle()->GetVehicle() == v) ++held;
                Vec4 vel;
                v->GetVelocity(&vel);
                // The chased car (the first) is held by nobody and stands; any other by one at most.
                if (i == 0) stands = stands && held == 0 && std::hypot(vel.x, vel.z) < 0.5f;
                else stands = stands && held <= 1;
            }
            out.standsAtHeatZero = stands;
            // The player's neighbourhood moves 500 away.
            region.Unregister();
            region.Register(at.x + 500.0f, at.z, 0.0f, true);
        }
        if (tick == farTick + 2) out.goneWhenFar = police.carCount == 0 && police.UnitTotal() == 0;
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
    EXPECT_TRUE(a.seatedAfterSpawn);
    EXPECT_LT(a.closestGap, 15.0f) << "its driver closed in from " << a.gapAtSpawn;
    ASSERT_GE(a.footTick, 0);
    EXPECT_GT(a.driverOutTick, a.footTick) << "the driver got out";
    EXPECT_TRUE(a.passengerOut);
    EXPECT_TRUE(a.nearestIsOwnCar);
    EXPECT_TRUE(a.listSetNearestIsOwnCar);
    EXPECT_GT(a.boardedTick, a.driverOutTick) << "back at the wheel";
    EXPECT_TRUE(a.droppedAtHeatZero);
    EXPECT_TRUE(a.standsAtHeatZero);
    EXPECT_TRUE(a.goneWhenFar);
    const PursuitChaseRun b = RunPursuitChase(folder);
    EXPECT_EQ(a.hash, b.hash);
    EXPECT_EQ(a.spawnTick, b.spawnTick);
    EXPECT_EQ(a.boardedTick, b.boardedTick);
}

}  // namespace

namespace {

// What became of a virtual unit car brought back while the population had no room.
struct PursuitFullRun {
    bool made = false, virtualised = false, filled = false;
    int carsAfter = -1, unitsAfter = -1, driverEntriesAfter = -1, vehiclesMadeAfter = -1;
    std::vector<std::string> faults;
};

// On MiniCity, a chasing unit car is made beside the player's car; the streamed neighbourhood
// moves 300 away (the car goes virtual), the officers' category of the population is filled,
// and the neighbourhood comes back to the car's waypoint: two ticks later nothing of the car is
// left.
PursuitFullRun RunPursuitComeBackFull(const TempFolder& folder) {
    PursuitFullRun out;
    LevelStandIns stand(LevelStandIns::Mode::KeepRealCharacterSets);
    PursuitLevelCar entity;
    StreamRegion region;
    std::unique_ptr<TestRoadNet> road;
    std::vector<Character*> crowd;
    UnitCar* car = nullptr;
    Vec4 at;
    testkit::SessionLevelPlan plan;
    plan.folder = &folder;
    plan.characters = true;
    plan.ticks = 40;
    plan.carMade = [&](VehicleEntityBase* made) { entity.car = made; };
    plan.padInput = [](int, int) {};
    int tick = 0, backTick = -1;
    plan.afterSessionUpdate = [&] {
        PursuitSystem* p = PursuitSystem::Live();
        AiDriverManagerService* drivers = AiDriverManagerService::Live();
        PedPopulation* population = PedPopulation::Live();
        if (p == nullptr || drivers == nullptr || population == nullptr || entity.car == nullptr) return;
        PursuitSide& police = *p->Side(0);
        ++tick;
        if (tick == 1) {
            entity.car->GetPosition(&at);
            road = std::make_unique<TestRoadNet>(WriteStraightRoad(), true);
            region.Register(at.x, at.z, 0.0f, true);
            p->ClearUnitModels(0, false);
            p->AddUnitModel(MiniCity::kCarModel, 0, false);
            car = police.SpawnUnitCar(Vec4(at.x + 20.0f, at.y, at.z, 1.0f), 0.0f);
            out.made = car != nullptr && car->passenger != nullptr;
            if (car == nullptr) return;
            car->active = 0;  // chasing: it goes virtual rather than away
            region.Unregister();
            region.Register(at.x - 280.0f, at.z, 0.0f, true);
        } else if (tick == 3 && car != nullptr) {
            out.virtualised = car->vehicle == nullptr && car->driver != nullptr && car->driver->Virtual();
            // The officers' category fills up.
            uint32_t word = 1;
            for (int i = 0; i < 64; ++i) {
                Character* c = population->SpawnAtPosition(population->ChooseModel(word++, 4, 0, false, false),
                                                           Vec4(at.x, at.y, at.z + 10.0f + float(i), 1.0f), 0.0f, 1,
                                                           2, police.category);
                if (c == nullptr) {
                    out.filled = true;
                    break;
                }
                crowd.push_back(c);
            }
            Vec4 w;
            if (car->driver != nullptr && car->driver->waypoint != nullptr) car->driver->waypoint->GetPosition(&w);
            region.Unregister();
            region.Register(w.x, w.z, 0.0f, true);
            backTick = tick;
        } else if (backTick >= 0 && tick == backTick + 2) {
            out.carsAfter = police.carCount;
            out.unitsAfter = police.UnitTotal();
            out.driverEntriesAfter = drivers->GetVehicleCount(0);
            out.vehiclesMadeAfter = police.spawnedVehicles;
        }
    };
    plan.beforeTeardown = [&] {
        if (PedPopulation* population = PedPopulation::Live())
            for (Character* c : crowd) population->Release(c);
        if (region.Registered()) region.Unregister();
        road.reset();
    };
    const testkit::SessionLevelRun run = testkit::RunSessionLevel(plan);
    out.faults.insert(out.faults.end(), run.faults.begin(), run.faults.end());
    return out;
}

TEST_F(PursuitLevelTest, AUnitCarComingBackWithoutRoomForItsDriverLeavesNothing) {
    const PursuitFullRun run = RunPursuitComeBackFull(folder);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(run.made);
    ASSERT_TRUE(run.virtualised);
    ASSERT_TRUE(run.filled);
    EXPECT_EQ(run.carsAfter, 0);
    EXPECT_EQ(run.unitsAfter, 0);
    EXPECT_EQ(run.driverEntriesAfter, 0);
    EXPECT_EQ(run.vehiclesMadeAfter, 0);
}

}  // namespace
