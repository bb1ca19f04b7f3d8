/*
 * Drives PursuitSystem against a scripted world, radio and radar and checks registration, heat,
 * sight, unit demand, spawning, officers' events and radio messages. A test sets the world's city,
 * mission and police flag first, then builds the system through the fixture, registers entities
 * and either ticks it or calls one step directly. Ticks run the offence timers and unit upkeep;
 * the steps for visibility, assignment and spawning take a side, 0 for the police and 1 for the
 * mission's own units. The visibility step fills the demand rows that assignment then works off,
 * so those tests call them in that order. Results are read from the records, the sides' lists and
 * what the scripted world noted.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ai/AiDriverManagerService.h"
#include "ai/PursuitLiveWorld.h"
#include "ai/PursuitSystem.h"
#include "ai/kit/PursuitKit.h"
#include "characters/ControlStateMachine.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "world/LevelSetup.h"

namespace {

// A countdown well above the ticks a test runs, the longest run here being about 2400. With it
// set, the slow steps do not start during Tick, so flags written by hand, such as seen, stay as
// the test left them.
constexpr int32_t kPursuitNoSlowTick = 1000000;

// Owns everything the system points at. The cars and entities are declared after sys, so implicit
// destruction would free them while the system still refers to them; the destructor therefore
// drops the system first. Holding both by unique_ptr keeps the raw pointers handed out valid when
// the vectors grow.
struct PursuitFixture {
    KitPursuitWorld world;
    KitRadio radio;
    KitRadar radar;
    std::unique_ptr<PursuitSystem> sys;
    std::vector<std::unique_ptr<KitTrafficCar>> cars;
    std::vector<std::unique_ptr<KitPursuitEntity>> entities;

    // The ports are static on PursuitSystem, not part of an instance, so they go in before a
    // system is made and have to be taken out again when the fixture ends.
    PursuitFixture() { PursuitSystem::InstallPorts(&radio, &radar); }
    // Order matters: the system goes while its ports, world, cars and entities still exist, then
    // the static ports are cleared because the radio and radar they point to die with this
    // fixture.
    ~PursuitFixture() {
        sys.reset();
        PursuitSystem::InstallPorts(nullptr, nullptr);
    }
    // Builds the system from the world as it is at this moment. Tests that vary city, mission or
    // police flag write them to world first. The reference returned stays good until sys is reset
    // or Make is called again.
    PursuitSystem& Make() {
        sys = std::make_unique<PursuitSystem>(&world);
        return *sys;
    }
    // Places a car and gives its body the id count + 1, so the first car gets 1 and the next 2.
    // The count is read before the push_back takes effect. The default dynamics type is a land
    // car; a boat needs the boat type passed in.
    KitTrafficCar* Car(const Vec4& p, float heading = 0.0f, int32_t dynamics = 283) {
        cars.push_back(std::make_unique<KitTrafficCar>(world.bodies.Add(int32_t(cars.size()) + 1, dynamics), p, heading));
        cars.back()->damageCached = 1;  // no handling table: the wreck flag is the test's
        return cars.back().get();
    }
    // Makes an entity without registering it. A null car leaves it on foot, and such tests place
    // it by writing its position directly.
    KitPursuitEntity* Entity(uint32_t key, KitTrafficCar* car = nullptr) {
        entities.push_back(std::make_unique<KitPursuitEntity>(key, car));
        return entities.back().get();
    }
    // A registered entity in a car at p, seen by the police (no slow ticks run).
    KitPursuitEntity* SeenDriver(uint32_t key, const Vec4& p = Vec4(0, 0, 0, 1)) {
        // Needs Make to have run, since sys is used at once. The check is an EXPECT because a
        // gtest ASSERT can't be used in a function that returns a value. Only side 0 is marked as
        // seeing the driver, which is enough for police offences to count.
        KitPursuitEntity* e = Entity(key, Car(p));
        EXPECT_TRUE(sys->RegisterVehicle(e, 0.0f, 0.0f, 0, 0, 0));
        sys->FindRecord(key)->side[0].seen = 1;
        return e;
    }
    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i) sys->Update();
    }
};

// ---- Registration and set-up ----

TEST(PursuitSystemTest, RegistrationKeepsKeyOrderAndRefusesWhatItCannotHold) {
    // The three keys go in out of order to show that an index follows key order, not arrival. The
    // arguments after the entity are the heat for side 0 and side 1, the wanted ticks for both,
    // and the pin flag.
    PursuitFixture f;
    PursuitSystem& s = f.Make();
    for (uint32_t key : {50u, 10u, 30u}) EXPECT_TRUE(s.RegisterVehicle(f.Entity(key), 0.2f, 0.4f, 5, 6, 0));
    EXPECT_EQ(s.KeyAt(0), 10u);
    EXPECT_EQ(s.KeyAt(1), 30u);
    EXPECT_EQ(s.KeyAt(2), 50u);
    EXPECT_EQ(s.KeyAt(3), 0u);
    EXPECT_EQ(s.KeyAt(-1), 0u);
    EXPECT_EQ(s.IndexOf(30), 1);
    EXPECT_EQ(s.IndexOf(31), -1);
    // Halves of the totals go to person and violence heat.
    EXPECT_FLOAT_EQ(s.Record(0)->side[1].personHeat, 0.2f);
    EXPECT_EQ(s.GetSide1WantedTicks(10), 6);
    // A registered key again is refused and changes nothing.
    EXPECT_FALSE(s.RegisterVehicle(f.Entity(30), 0.9f, 0.0f, 0, 0, 1));
    // Still 0.2: the refused second registration carried 0.9 and the pin flag, and neither reached
    // the existing record.
    EXPECT_FLOAT_EQ(s.GetPoliceHeat(30), 0.2f);
    EXPECT_EQ(s.RegisteredCount(), 3);

    // Unknown keys answer their neutral values and change nothing.
    EXPECT_EQ(s.GetHeat(99, 0), 0.0f);
    EXPECT_EQ(s.GetPoliceWantedTicks(99), 0);
    EXPECT_FALSE(s.IsPursued(99, 0));
    EXPECT_EQ(s.VehicleOf(99), nullptr);
    EXPECT_FALSE(s.TestTargetFlags(99, 0xFF, 0));
    // Setting heat on an unknown key must not create a record; the unregistration of the same key
    // right after still finds nothing to remove.
    s.SetHeat(99, 1.0f, 0);
    EXPECT_FALSE(s.UnregisterVehicle(99));
    // The targets follow the entity with bits 0x08 and 0x20.
    EXPECT_TRUE(s.TestTargetFlags(10, 0x08, 0));
    EXPECT_TRUE(s.TestTargetFlags(10, 0x20, 1));
    EXPECT_FALSE(s.TestTargetFlags(10, 0x14, 0));
    // Flags are kept per side. Setting 0x04 here shows up on side 1's target and leaves side 0's
    // as it was, although both targets follow the same entity.
    s.SetTargetFlags(10, 1, 0x04, 1);
    EXPECT_TRUE(s.TestTargetFlags(10, 0x04, 1));
    EXPECT_FALSE(s.TestTargetFlags(10, 0x04, 0));

    // Seven more on top of the three make ten, the table's capacity. Key 60 is pinned, so the full
    // table mixes pinned and unpinned records when the next registrations arrive.
    for (uint32_t key = 60; key < 67; ++key) EXPECT_TRUE(s.RegisterVehicle(f.Entity(key), 0, 0, 0, 0, key == 60 ? 1 : 0));
    EXPECT_EQ(s.RegisteredCount(), 10);
    // A full table refuses an unpinned newcomer. Key 5 would have sorted to the front, so index 0
    // still answering 10 shows that nothing was shifted.
    EXPECT_FALSE(s.RegisterVehicle(f.Entity(5), 0, 0, 0, 0, 0));
    EXPECT_EQ(s.KeyAt(0), 10u);
    // Pinned: the first unpinned record in key order goes.
    EXPECT_TRUE(s.RegisterVehicle(f.Entity(70), 0, 0, 0, 0, 1));
    EXPECT_EQ(s.IndexOf(10), -1);
    EXPECT_EQ(s.RegisteredCount(), 10);
    EXPECT_TRUE(s.Reset());
    EXPECT_EQ(s.RegisteredCount(), 0);
    // With ten pinned records there is nobody left to evict, so even a pinned eleventh is refused.
    // Pinning therefore protects a record from other pinned registrations too.
    for (uint32_t key = 1; key <= 10; ++key) EXPECT_TRUE(s.RegisterVehicle(f.Entity(key), 0, 0, 0, 0, 1));
    EXPECT_FALSE(s.RegisterVehicle(f.Entity(11), 0, 0, 0, 0, 1));
}

// Targets left to make before the factory answers null, as an empty shared pool does.
int g_pursuitTargetsLeft = 0;
// The creator registered before the test swapped in its own. It is kept in a global, as is the
// budget, because a factory creator is a plain function without arguments and has no other way to
// reach them.
CreateFunction g_pursuitTargetCreate = nullptr;
// Passes on to the real creator while the budget lasts and answers null once it is used up,
// without touching the count again. Setting the budget to 1 thus lets the first of a record's two
// targets succeed and the second fail.
RootObject* PursuitLimitedTarget() {
    if (g_pursuitTargetsLeft <= 0) return nullptr;
    --g_pursuitTargetsLeft;
    return g_pursuitTargetCreate();
}

// With the targets' pool empty a registration fails, gives back what it took and evicts nobody.
TEST(PursuitSystemTest, AnEmptyTargetPoolRefusesRegistrationAndEvictsNobody) {
    // The table is filled with unpinned records, so each pinned try at key 20 would have somebody
    // to evict. That makes an eviction carried out before the targets were secured visible as a
    // missing key.
    PursuitFixture f;
    PursuitSystem& s = f.Make();
    for (uint32_t key = 1; key <= 10; ++key) ASSERT_TRUE(s.RegisterVehicle(f.Entity(key), 0, 0, 0, 0, 0));
    // The real creator has to be read before the replacement is registered under the same id, or
    // the limited one would end up calling itself.
    g_pursuitTargetCreate = ObjectFactory::Entry(int(ObjectId::AiDriveTarget)).create;
    ObjectFactory::Register(&PursuitLimitedTarget, ObjectId::AiDriveTarget);
    g_pursuitTargetsLeft = 0;
    const bool none = s.RegisterVehicle(f.Entity(20), 0, 0, 0, 0, 1);
    g_pursuitTargetsLeft = 1;  // room for one target of the two
    const bool one = s.RegisterVehicle(f.Entity(20), 0, 0, 0, 0, 1);
    g_pursuitTargetsLeft = 2;
    const bool two = s.RegisterVehicle(f.Entity(20), 0, 0, 0, 0, 1);
    // The factory is shared by the whole process, so the real creator goes back before the results
    // are checked. This is why the three answers are held in locals instead of being asserted
    // where they are obtained.
    ObjectFactory::Register(g_pursuitTargetCreate, ObjectId::AiDriveTarget);
    EXPECT_FALSE(none);
    EXPECT_FALSE(one);
    EXPECT_TRUE(two);
    EXPECT_EQ(s.RegisteredCount(), 10);
    EXPECT_EQ(s.IndexOf(1), -1);  // only the registration that took place evicted
    // Key 2 has moved up to index 0, so exactly one record, the lowest key, made way for key 20.
    // The two failed tries left all ten in place.
    EXPECT_EQ(s.IndexOf(2), 0);
}

// Immunity refuses the player's own key even when pinned, while another key registers as usual.
// Once immunity is lifted, an unpinned registration is enough to become the player record, and
// unregistering that key drops the link again.
TEST(PursuitSystemTest, ThePlayerUnderImmunityIsNotRegistered) {
    PursuitFixture f;
    f.world.hasPlayer = true;
    f.world.playerKey = 7;
    f.world.immunity = true;
    PursuitSystem& s = f.Make();
    EXPECT_FALSE(s.RegisterVehicle(f.Entity(7), 0, 0, 0, 0, 1));
    EXPECT_TRUE(s.RegisterVehicle(f.Entity(8), 0, 0, 0, 0, 0));
    EXPECT_FALSE(s.HasPlayerRecord());
    f.world.immunity = false;
    EXPECT_TRUE(s.RegisterVehicle(f.Entity(7), 0, 0, 0, 0, 0));
    EXPECT_TRUE(s.HasPlayerRecord());
    EXPECT_TRUE(s.UnregisterVehicle(7));
    EXPECT_FALSE(s.HasPlayerRecord());
}

// The player's key may become known after its record exists. An ordinary tick then links the
// record, keeping its heat of 0.5, or removes it when immunity is on, after which the player's
// heat reads 0. The slow steps are held off, which shows that this does not wait for them, and key
// 8 stays in both cases.
TEST(PursuitSystemTest, ARecordMadeBeforeThePlayerWasKnownBecomesThePlayerRecord) {
    for (const bool immunity : {false, true}) {
        PursuitFixture f;
        PursuitSystem& s = f.Make();
        s.SetCountdown(kPursuitNoSlowTick);
        ASSERT_TRUE(s.RegisterVehicle(f.Entity(7), 0.5f, 0, 0, 0, 0));
        ASSERT_TRUE(s.RegisterVehicle(f.Entity(8), 0.5f, 0, 0, 0, 0));
        f.Tick();
        EXPECT_FALSE(s.HasPlayerRecord());
        f.world.hasPlayer = true;
        f.world.playerKey = 7;
        f.world.immunity = immunity;
        f.Tick();
        EXPECT_EQ(s.HasPlayerRecord(), !immunity) << immunity;
        EXPECT_EQ(s.IsRegistered(7), !immunity) << immunity;
        EXPECT_TRUE(s.IsRegistered(8));
        EXPECT_FLOAT_EQ(s.PlayerHeat(0), immunity ? 0.0f : 0.5f);
    }
}

TEST(PursuitSystemTest, ZeroPoliceHeatClearsWantedTicksAndFleeingOfSideZeroOnly) {
    PursuitFixture f;
    PursuitSystem& s = f.Make();
    ASSERT_TRUE(s.RegisterVehicle(f.Entity(3), 0.5f, 0.5f, 100, 200, 0));
    PursuitRecord* r = s.FindRecord(3);
    // The fleeing flags are set by hand to see who clears them. Zero heat on side 1 must leave
    // them and side 1's own 200 ticks alone; zero on side 0 clears side 0's ticks and both flags.
    r->traffic[kOffenceFleeing].event = r->traffic[kOffenceFleeing].latched = 1;
    s.SetHeat(3, 0.0f, 1);
    EXPECT_EQ(s.GetSide1WantedTicks(3), 200);
    EXPECT_EQ(r->traffic[kOffenceFleeing].latched, 1);
    s.SetHeat(3, 0.0f, 0);
    EXPECT_EQ(s.GetPoliceWantedTicks(3), 0);
    EXPECT_EQ(r->traffic[kOffenceFleeing].latched, 0);
    EXPECT_EQ(r->traffic[kOffenceFleeing].event, 0);
    // A new total is split again: half of 0.8 goes to violence heat. Setting heat works on the
    // halves, not on one stored total.
    s.SetHeat(3, 0.8f, 0);
    EXPECT_FLOAT_EQ(r->side[0].violenceHeat, 0.4f);
}

// One row per set-up, checking that the city picks the two car models and the mission picks driver
// budget and radii. Missions 56 and 58 give the tight set, budget 4 with radii 130 and 150; the
// others shown give 2, 400 and 430. The pursuit radius is read from side 0 and the retire radius
// from side 1, so both sides are covered.
TEST(PursuitSystemTest, LevelSetUpByCityAndMission) {
    struct Case {
        int32_t city, mission, policeFlag;
        uint32_t model, second;
        uint8_t budget;
        float pursuit, retire;
        bool policeOff;
    };
    const Case cases[] = {
        {1, 10, 1, 9, 89, 2, 400.0f, 430.0f, false},  {2, 10, 1, 9, 89, 2, 400.0f, 430.0f, false},
        {3, 10, 1, 57, 90, 2, 400.0f, 430.0f, false}, {6, 10, 1, 14, 91, 2, 400.0f, 430.0f, false},
        {1, 56, 1, 9, 89, 4, 130.0f, 150.0f, false},  {1, 58, 1, 9, 89, 4, 130.0f, 150.0f, false},
        {1, 77, 0, 9, 89, 2, 400.0f, 430.0f, true},   {1, 84, 1, 9, 89, 2, 400.0f, 430.0f, false},
    };
    for (const Case& c : cases) {
        PursuitFixture f;
        f.world.cityId = c.city;
        f.world.baseMission = c.mission;
        // City, mission and flag are written before Make, because the system's set-up is what
        // turns them into lists, limits and radii.
        f.world.policeFlag = c.policeFlag;
        PursuitSystem& s = f.Make();
        const PursuitSide& police = *s.Side(0);
        EXPECT_EQ(police.lists[PursuitSide::kCarModels].values[0], c.model) << c.city;
        EXPECT_EQ(police.lists[PursuitSide::kSecondCarModels].values[0], c.second) << c.city;
        EXPECT_TRUE(police.lists[PursuitSide::kWeapons].Has(1));
        EXPECT_EQ(s.DriverBudget(), c.budget) << c.mission;
        EXPECT_EQ(police.pursuitRadius, c.pursuit) << c.mission;
        EXPECT_EQ(s.Side(1)->retireRadius, c.retire) << c.mission;
        EXPECT_EQ(s.PoliceOff(), c.policeOff) << c.mission;
        EXPECT_EQ(police.spawnInterval, 2880u);
        EXPECT_EQ(police.unitLimit, 3);
        EXPECT_EQ(s.Side(1)->spawnRate, 0.0f);
        EXPECT_EQ(s.Side(1)->category, 10);
    }
}

// Base mission 57 suppresses offences. The impulse of 5000 counts as 5000 squared over 10000, or
// 2500, above the 1500 that raises heat in the crash test, and speed 40 for 200 ticks outlasts the
// speeding debounce of 121. Both would raise heat in an ordinary mission.
TEST(PursuitSystemTest, CloseQuartersRaisesNothing) {
    PursuitFixture f;
    f.world.baseMission = 57;
    f.Make().SetCountdown(kPursuitNoSlowTick);
    KitPursuitEntity* e = f.SeenDriver(1);
    f.sys->OnWorldContact(e->car, Vec4(5000, 0, 0, 0));
    e->car->speed = 40.0f;
    f.Tick(200);
    EXPECT_EQ(f.sys->FindRecord(1)->side[0].vehicleHeat, 0.0f);
}

// ---- Rules and heat ----

TEST(PursuitSystemTest, RaiseOffenceHeatTable) {
    // Each row gives a heat, a rule and the heat after one offence. The cap compares whole
    // percents: 0.605 becomes 60 and is not below 60, so nothing is added, while 0.59 becomes 59
    // and gains the step of 0.01. A heat below the rule's minimum jumps to it, as 0 does to 0.10.
    struct Case {
        float before;
        int32_t row;
        bool violence;
        float after;
    };
    const Case cases[] = {
        {0.0f, kOffenceCrashLight, false, 0.10f},      // below the minimum: the minimum
        {0.30f, kOffenceCollisionLight, false, 0.31f},  // one step
        {0.605f, kOffenceCollisionLight, false, 0.605f},  // 60 percent after truncation: capped
        {0.59f, kOffenceCollisionLight, false, 0.60f},
        {0.05f, kOffenceCollisionLight, false, 0.06f},  // at the minimum it steps up
        {0.99f, kOffenceStruckOfficer, false, 0.99f},    // 99 < 100 but min(1, h + 0.1) = 1.0
        {0.0f, kViolenceArmedOnFoot, true, 0.25f},
        {0.25f, kViolenceArmedOnFoot, true, 0.25f},
    };
    for (const Case& c : cases) {
        const OffenceRule& rule = c.violence ? kViolenceOffenceRules[c.row] : kTrafficOffenceRules[c.row];
        // The struck-officer row takes its expected value from here and not from its last column:
        // 0.99 plus the step of 0.1 is held at 1.0.
        const float expected = c.row == kOffenceStruckOfficer ? 1.0f : c.after;
        EXPECT_FLOAT_EQ(RaiseOffenceHeat(c.before, rule), expected) << c.before << " row " << c.row;
    }
}

// Contacts only note an event; the heat changes in the tick that follows, which is why each
// contact is followed by a Tick before it is checked. The strength is the squared impulse over
// 10000, so 3872.98 gives 1500 and 3162 gives just under the limit of 1000.
TEST(PursuitSystemTest, CrashesAndCollisionsRaiseVehicleHeatWhileSeen) {
    PursuitFixture f;
    f.Make().SetCountdown(kPursuitNoSlowTick);
    KitPursuitEntity* e = f.SeenDriver(1);
    PursuitRecord* r = f.sys->FindRecord(1);
    f.sys->OnWorldContact(e->car, Vec4(3872.98f, 0, 0, 0));  // s = 1500
    f.Tick();
    EXPECT_FLOAT_EQ(r->side[0].vehicleHeat, 0.10f);
    EXPECT_EQ(r->side[0].raised, 1);
    // Within the hold another light crash only reloads it.
    f.sys->OnWorldContact(e->car, Vec4(3872.98f, 0, 0, 0));
    f.Tick();
    EXPECT_FLOAT_EQ(r->side[0].vehicleHeat, 0.10f);
    // s at most 1000: nothing; cooldown: nothing.
    KitPursuitEntity* g = f.SeenDriver(2, Vec4(50, 0, 0, 1));
    PursuitRecord* rg = f.sys->FindRecord(2);
    f.sys->OnWorldContact(g->car, Vec4(3162.0f, 0, 0, 0));
    // The cooldown is set by hand so that the next contact, strong enough at 2500, is refused for
    // that reason alone.
    rg->contactCooldown = 5;
    f.sys->OnWorldContact(g->car, Vec4(5000.0f, 0, 0, 0));
    f.Tick();
    EXPECT_EQ(rg->side[0].vehicleHeat, 0.0f);
    // An unseen car is not raised.
    KitPursuitEntity* h = f.Entity(3, f.Car(Vec4(90, 0, 0, 1)));
    // Registered directly instead of through SeenDriver, which would mark it as seen. The impact
    // matches one that is strong enough, so only the missing sight keeps the heat at 0.
    ASSERT_TRUE(f.sys->RegisterVehicle(h, 0, 0, 0, 0, 0));
    f.sys->OnWorldContact(h->car, Vec4(5000.0f, 0, 0, 0));
    f.Tick();
    EXPECT_EQ(f.sys->FindRecord(3)->side[0].vehicleHeat, 0.0f);

    // A light collision between two ordinary cars: the faster one offends.
    KitTrafficCar* other = f.Car(Vec4(0, 0, 5, 1));
    // A heat above the rule's minimum makes the single step of 0.01 visible. The cooldown from
    // earlier must also be cleared or the contact would be ignored, and speed 10 against a
    // standing car makes this record the offender.
    rg->side[0].vehicleHeat = 0.30f;
    rg->contactCooldown = 0;
    g->car->speed = 10.0f;
    f.sys->OnVehicleContact(other, g->car, Vec4(1000, 0, 0, 0));
    f.Tick();
    EXPECT_FLOAT_EQ(rg->side[0].vehicleHeat, 0.31f);
}

// A ram between a unit car and the car it chases loads the victim's cooldown with a fortieth of
// the strength: 20000 gives 40000 and so 1000 ticks, 200000 gives 4000000 and so 100000. The
// second is held at 65535, the most 16 bits can carry, instead of wrapping round to a short wait.
TEST(PursuitSystemTest, ARamByAUnitCarHoldsTheCooldownAtItsMost) {
    AiDriverManagerService drivers;  // the unit car's driver is the manager's
    drivers.SetLimits(5, 5);
    PursuitFixture f;
    f.Make().SetCountdown(kPursuitNoSlowTick);
    KitPursuitEntity* e = f.SeenDriver(1);
    UnitCar* unit = f.sys->Side(0)->SpawnUnitCar(Vec4(0, 0, 5, 1), 0.0f);
    ASSERT_NE(unit, nullptr);
    // The unit's driver is pointed at the record's side 0 target, so the contact counts as a ram
    // by a pursuer. The two contacts then pass the cars in opposite order to show that the
    // argument order does not matter.
    ASSERT_NE(drivers.SetTarget(unit->driver->entry, f.sys->FindRecord(1)->side[0].target, 0), nullptr);
    f.sys->OnVehicleContact(unit->vehicle, e->car, Vec4(20000, 0, 0, 0));  // s = 40000: 1000 ticks
    EXPECT_EQ(f.sys->FindRecord(1)->contactCooldown, 1000);
    f.sys->OnVehicleContact(e->car, unit->vehicle, Vec4(200000, 0, 0, 0));  // 100000 ticks
    EXPECT_EQ(f.sys->FindRecord(1)->contactCooldown, 65535);
}

// Speed 25 lies between the two limits of an ordinary road, so only plain speeding applies. It
// takes 121 ticks to latch and add 0.05; the first repeat of 0.02 comes 480 ticks later and the
// next after 481. The exact counts are the point: each wait is run to one tick short, checked,
// then completed.
TEST(PursuitSystemTest, SpeedingLatchesAfterItsDebounceRepeatsAndUnlatches) {
    PursuitFixture f;
    f.Make().SetCountdown(kPursuitNoSlowTick);
    KitPursuitEntity* e = f.SeenDriver(1);
    PursuitRecord* r = f.sys->FindRecord(1);
    r->fastRoad = 0;
    f.Tick(3);  // idle ticks load the debounce
    e->car->speed = 25.0f;
    f.Tick(120);
    EXPECT_EQ(r->traffic[kOffenceSpeeding].latched, 0);
    EXPECT_EQ(r->side[0].vehicleHeat, 0.0f);
    f.Tick();
    EXPECT_EQ(r->traffic[kOffenceSpeeding].latched, 1);
    EXPECT_FLOAT_EQ(r->side[0].vehicleHeat, 0.05f);
    f.Tick(479);
    EXPECT_FLOAT_EQ(r->side[0].vehicleHeat, 0.05f);
    f.Tick();  // R2 ticks after latching
    EXPECT_FLOAT_EQ(r->side[0].vehicleHeat, 0.07f);
    f.Tick(480);
    EXPECT_FLOAT_EQ(r->side[0].vehicleHeat, 0.07f);
    f.Tick();  // then every R2 + 1
    EXPECT_FLOAT_EQ(r->side[0].vehicleHeat, 0.09f);
    e->car->speed = 0.0f;
    // Dropping the speed does not end the offence at once. Thirty slow ticks keep it latched and
    // the thirty-first releases it, so a short dip in speed does not restart the debounce.
    f.Tick(30);
    EXPECT_EQ(r->traffic[kOffenceSpeeding].latched, 1);
    f.Tick();
    EXPECT_EQ(r->traffic[kOffenceSpeeding].latched, 0);
}

// Pairs of speeds on either side of the limits. On a fast road 35.8 is high speed, 35.7 plain
// speeding and 31.2 neither; on an ordinary road the same steps lie at 26.9, 22.4 and 22.3. Boats,
// entities already pursued and entities on foot latch nothing even at 40.
TEST(PursuitSystemTest, SpeedLimitsByRoadAndWhoCannotSpeed) {
    struct Case {
        float speed;
        int32_t fastRoad;
        bool boat, pursued, onFoot;
        int32_t row;  // -1 none
    };
    const Case cases[] = {
        {35.8f, 1, false, false, false, kOffenceHighSpeed}, {35.7f, 1, false, false, false, kOffenceSpeeding},
        {31.2f, 1, false, false, false, -1},               {26.9f, 0, false, false, false, kOffenceHighSpeed},
        {22.4f, 0, false, false, false, kOffenceSpeeding},  {22.3f, 0, false, false, false, -1},
        {40.0f, 0, true, false, false, -1},                {40.0f, 0, false, true, false, -1},
        {40.0f, 0, false, false, true, -1},
    };
    for (const Case& c : cases) {
        PursuitFixture f;
        f.Make().SetCountdown(kPursuitNoSlowTick);
        KitPursuitEntity* e = f.Entity(1, c.onFoot ? nullptr : f.Car(Vec4(0, 0, 0, 1), 0.0f, c.boat ? 278 : 283));
        // The entity gets the speed as well as its car, so the case on foot really moves at 40 and
        // is let off for being on foot, not for standing still.
        e->speed = c.speed;
        ASSERT_TRUE(f.sys->RegisterVehicle(e, 0, 0, 0, 0, 0));
        PursuitRecord* r = f.sys->FindRecord(1);
        EXPECT_EQ(r->boat, c.boat ? 1 : 0);
        r->side[0].seen = 1;
        r->side[0].pursued = c.pursued;
        r->fastRoad = c.fastRoad;
        if (e->car != nullptr) e->car->speed = c.speed;
        // Enough ticks to pass the debounce, so a row that stays unlatched was not merely waiting.
        // The two rows exclude each other: a high speed must not latch plain speeding too.
        f.Tick(200);
        const bool speeding = r->traffic[kOffenceSpeeding].latched, high = r->traffic[kOffenceHighSpeed].latched;
        EXPECT_EQ(speeding, c.row == kOffenceSpeeding) << c.speed;
        EXPECT_EQ(high, c.row == kOffenceHighSpeed) << c.speed;
    }
}

// ---- Events ----

TEST(PursuitSystemTest, LeavingAndEnteringCarsMovesHeat) {
    // Follows one car's heat of 0.4 as its driver leaves and returns. Left unseen, the heat is
    // stored under the car's key and comes back on re-entry, which also uses up the stored value;
    // a negative answer means nothing is remembered for that car.
    PursuitFixture f;
    f.Make().SetCountdown(kPursuitNoSlowTick);
    KitPursuitEntity* e = f.SeenDriver(1);
    KitTrafficCar* first = e->car;
    PursuitRecord* r = f.sys->FindRecord(1);
    r->side[0].seen = 0;
    r->side[0].vehicleHeat = 0.4f;
    e->LeaveVehicle();  // unseen: the car keeps its heat
    EXPECT_EQ(r->onFoot, 1);
    EXPECT_FLOAT_EQ(f.sys->RememberedHeat(PursuitSystem::VehicleKeyOf(first)), 0.4f);
    // Cleared so that the 0.4 read after re-entry can only have come from what was remembered for
    // the car.
    e->ClearVehicleHeat();
    EXPECT_EQ(r->side[0].vehicleHeat, 0.0f);
    e->EnterVehicle(first);  // back without a take-over
    EXPECT_FLOAT_EQ(r->side[0].vehicleHeat, 0.4f);
    EXPECT_LT(f.sys->RememberedHeat(PursuitSystem::VehicleKeyOf(first)), 0.0f);
    // Seen leaving: the person carries the car's heat.
    r->side[0].seen = 1;
    r->side[0].personHeat = 0.1f;
    e->LeaveVehicle();
    // The person ends with the higher of the two heats, 0.4, and not with the sum of 0.5. Being
    // seen on the way out also identifies the person, unlike the unseen exit above.
    EXPECT_FLOAT_EQ(r->side[0].personHeat, 0.4f);
    EXPECT_EQ(r->side[0].identified, 1);
}

// Whether the car was taken by force and whether it is a unit car together pick one violence row.
// Entering an ordinary car without force raises none and leaves the person unidentified, while the
// three others set both identified and seenChanging.
TEST(PursuitSystemTest, SeenTakeOversRaiseViolenceRows) {
    struct Case {
        bool takeOver, unitCar;
        int32_t row;  // -1 none
    };
    const Case cases[] = {{true, false, kViolenceTookVehicle}, {true, true, kViolenceTookUnitCar},
                          {false, true, kViolenceEnteredUnitCar}, {false, false, -1}};
    for (const Case& c : cases) {
        PursuitFixture f;
        f.world.regions.push_back({0.0f, 0.0f});
        f.Make().SetCountdown(kPursuitNoSlowTick);
        KitPursuitEntity* e = f.Entity(1);
        ASSERT_TRUE(f.sys->RegisterVehicle(e, 0, 0, 0, 0, 0));
        f.sys->FindRecord(1)->side[0].seen = 1;
        KitTrafficCar* target = f.Car(Vec4(5, 0, 0, 1));
        if (c.unitCar) {
            // The free car made above is replaced by a real unit car of side 0, since the system
            // tells unit cars by looking at its own sides. The cast relies on the scripted world
            // spawning its cars as KitTrafficCar.
            UnitCar* car = f.sys->Side(0)->SpawnEmptyUnitCar(Vec4(5, 0, 0, 1), 0.0f);
            ASSERT_NE(car, nullptr);
            target = static_cast<KitTrafficCar*>(car->vehicle);
        }
        e->TakeOver(c.takeOver);
        e->EnterVehicle(target);
        const PursuitRecord* r = f.sys->FindRecord(1);
        for (int32_t row : {int32_t(kViolenceTookVehicle), int32_t(kViolenceEnteredUnitCar), int32_t(kViolenceTookUnitCar)})
            EXPECT_EQ(r->violence[row].event, row == c.row ? 1 : 0) << row;
        EXPECT_EQ(r->side[0].identified, c.row >= 0 ? 1 : 0);
        EXPECT_EQ(r->side[0].seenChanging, c.row >= 0 ? 1 : 0);
        EXPECT_EQ(r->onFoot, 0);
    }
}

// Three kinds of event with their limits: a shot cuts the police spawn wait from 2880 to between
// 360 and 719 ticks, a near miss blames one driver, and a fleeing witness starts a sighting at the
// suspect's position.
TEST(PursuitSystemTest, ShotsNearMissesAndWitnesses) {
    PursuitFixture f;
    f.Make().SetCountdown(kPursuitNoSlowTick);
    PursuitSide& police = *f.sys->Side(0);
    EXPECT_EQ(police.spawnTimer, 2880u);
    f.sys->OnShotFired(12345);  // an unregistered shooter still shortens the wait
    EXPECT_GE(police.spawnTimer, 360u);
    EXPECT_LE(police.spawnTimer, 719u);

    KitPursuitEntity* far = f.SeenDriver(1, Vec4(3, 0, 0, 1));
    KitPursuitEntity* nearCar = f.SeenDriver(2, Vec4(1, 0, 0, 1));
    KitPursuitEntity* alsoNear = f.SeenDriver(3, Vec4(-1, 0, 0, 1));
    (void)far, (void)nearCar, (void)alsoNear;
    // The drivers stand 3, 1 and 1 away from the point. The first is out of range and the other
    // two tie, so the lower key takes the blame and the third record stays clean.
    f.sys->OnNearMiss(Vec4(0, 0, 0, 1));
    EXPECT_EQ(f.sys->FindRecord(1)->traffic[kOffenceNearMiss].event, 0);
    EXPECT_EQ(f.sys->FindRecord(2)->traffic[kOffenceNearMiss].event, 1);  // first in key order within 2.0
    EXPECT_EQ(f.sys->FindRecord(3)->traffic[kOffenceNearMiss].event, 0);

    // A witness of an unseen entity reports a sighting: message 4 once.
    KitPursuitEntity* suspect = f.Entity(9);
    suspect->position = Vec4(40, 0, 40, 1);
    ASSERT_TRUE(f.sys->RegisterVehicle(suspect, 0, 0, 0, 0, 0));
    // The second report arrives while the first sighting is still waiting, so it must not play the
    // message again.
    f.sys->OnWitnessFled(9);
    f.sys->OnWitnessFled(9);
    ASSERT_EQ(f.radio.played.size(), 1u);
    EXPECT_EQ(f.radio.played[0], std::make_pair(4, 0));
    EXPECT_EQ(f.sys->SightingState(), PursuitSystem::kSightingWaits);
    EXPECT_EQ(f.sys->SightingTarget().kind, AiDriveTarget::kGoToPosition);
    EXPECT_EQ(f.sys->SightingTarget().position.x, 40.0f);
}

// ---- Slow updates ----

TEST(PursuitSystemTest, SidesAlternateEveryThirteenTicks) {
    PursuitFixture f;
    PursuitSystem& s = f.Make();
    std::vector<int32_t> sides;
    for (int i = 0; i < 40; ++i) {
        if (s.Countdown() == 0) sides.push_back(s.CurrentSide());
        s.Update();
    }
    EXPECT_EQ(sides, (std::vector<int32_t>{0, 1, 0, 1}));
}

// The inputs are how far the entity stands, whether the unit looks its way and whether the police
// are on alert; the last two are the flags expected on the record.
struct VisibilityCase {
    float distance;
    bool facing, alert;
    bool seen, near;
};

// The unit stands at the origin and the entity straight ahead on z, so heading 0 faces it and half
// a turn looks away. Calm units see 60 ahead but not behind, not 80 at all, and 24 even when
// turned away. Alert stretches both ranges: 95 is seen, and 45 counts as near where 55 does not.
TEST(PursuitSystemTest, UnitsSeeByRangeAndCone) {
    const VisibilityCase cases[] = {
        {60.0f, true, false, true, false},  {60.0f, false, false, false, false}, {24.0f, false, false, true, true},
        {80.0f, true, false, false, false}, {29.0f, true, false, true, true},    {95.0f, true, true, true, false},
        {45.0f, true, true, true, true},    {55.0f, true, true, true, false},
    };
    for (const VisibilityCase& c : cases) {
        PursuitFixture f;
        f.world.regions.push_back({0.0f, 0.0f});
        PursuitSystem& s = f.Make();
        s.SetAlert(c.alert ? 1 : 0);
        KitPursuitEntity* e = f.Entity(1);
        e->position = Vec4(0, 0, c.distance, 1);
        ASSERT_TRUE(s.RegisterVehicle(e, 0.5f, 0, 0, 0, 0));
        ASSERT_TRUE(s.AdoptUnitVehicle(f.Car(Vec4(0, 0, 0, 1), c.facing ? 0.0f : 3.1415927f), 0));
        // Called directly, so the flags are read straight after one pass, with the alert state set
        // above as its input.
        s.VisibilityStep(0);
        const PursuitRecord* r = s.FindRecord(1);
        EXPECT_EQ(r->side[0].seen, c.seen) << c.distance << " alert " << c.alert;
        EXPECT_EQ(r->side[0].near, c.near) << c.distance << " alert " << c.alert;
    }
}

TEST(PursuitSystemTest, DemandFollowsHeatAndALoneChaserWeighsEleven) {
    struct Case {
        float heat;
        uint8_t wanted;
    };
    for (const Case c : {Case{0.5f, 2}, Case{1.0f, 4}, Case{0.0f, 0}}) {
        PursuitFixture f;
        PursuitSystem& s = f.Make();
        KitPursuitEntity* e = f.Entity(1);
        e->position = Vec4(0, 0, 20, 1);
        ASSERT_TRUE(s.RegisterVehicle(e, c.heat, 0, 0, 0, 0));
        ASSERT_TRUE(s.AdoptUnitVehicle(f.Car(Vec4(0, 0, 0, 1)), 0));
        s.VisibilityStep(0);
        EXPECT_EQ(s.Demand(0).wanted, c.wanted) << c.heat;
        if (c.wanted == 0) {
            EXPECT_EQ(s.Demand(0).target, nullptr);
            continue;
        }
        EXPECT_EQ(s.Demand(0).weights[0], 11.0f);
        // A sighting loads the lost-sight timer in full, so the count of 2400 starts again from
        // the last moment the target was in view.
        EXPECT_EQ(s.FindRecord(1)->side[0].lostSight, 2400);
    }
}

// A land car still sees the boat and two units are still wanted, but its weight is 0. With no
// other unit the row's weights add up to 0 as well, a sum the weighting has to cope with.
TEST(PursuitSystemTest, LandUnitsSeeingABoatWeighNothing) {
    PursuitFixture f;
    PursuitSystem& s = f.Make();
    KitPursuitEntity* e = f.Entity(1, f.Car(Vec4(0, 0, 20, 1), 0.0f, PursuitSystem::kBoatDynamicsType));
    ASSERT_TRUE(s.RegisterVehicle(e, 0.5f, 0, 0, 0, 0));
    ASSERT_TRUE(s.AdoptUnitVehicle(f.Car(Vec4(0, 0, 0, 1)), 0));
    s.VisibilityStep(0);
    EXPECT_EQ(s.FindRecord(1)->side[0].seen, 1);
    EXPECT_EQ(s.Demand(0).wanted, 2);
    EXPECT_EQ(s.Demand(0).weights[0], 0.0f);  // the whole (zero) sum: still nothing
}

// The weapon list is swapped, not extended: at heat 0.6 value 4 replaces 1, and at 0.3 the list
// goes back. The step decides this from the current heat, so a changed heat shows in the list only
// after the next step. Alert is raised by the first pass and gone once the heat is 0.
TEST(PursuitSystemTest, HighHeatArmsOfficersAndCalmDisarms) {
    PursuitFixture f;
    PursuitSystem& s = f.Make();
    ASSERT_TRUE(s.RegisterVehicle(f.Entity(1), 0.6f, 0, 0, 0, 0));
    s.VisibilityStep(0);
    const PursuitSide::ValueList& weapons = s.Side(0)->lists[PursuitSide::kWeapons];
    EXPECT_TRUE(weapons.Has(4));
    EXPECT_FALSE(weapons.Has(1));
    EXPECT_EQ(s.IsAlert(), 1);
    s.SetHeat(1, 0.3f, 0);
    s.VisibilityStep(0);
    EXPECT_TRUE(weapons.Has(1));
    EXPECT_FALSE(weapons.Has(4));
    s.SetHeat(1, 0.0f, 0);
    s.VisibilityStep(0);
    EXPECT_EQ(s.IsAlert(), 0);
}

// Three cars compete for one place, since 0.3 times 3 plus 1 is 1.9 and is cut to 1. The first
// unit assigned fills the row, which then drops its target so that the others find nothing to
// take, while received keeps the count of 1.
TEST(PursuitSystemTest, AFullRowTakesNoMoreUnits) {
    PursuitFixture f;
    PursuitSystem& s = f.Make();
    KitPursuitEntity* e = f.Entity(1);
    e->position = Vec4(0, 0, 10, 1);
    ASSERT_TRUE(s.RegisterVehicle(e, 0.3f, 0, 0, 0, 0));  // 0.3 x 3 + 1 = 1 unit
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(s.AdoptUnitVehicle(f.Car(Vec4(float(i), 0, 0, 1)), 0));
    s.VisibilityStep(0);
    EXPECT_EQ(s.Demand(0).wanted, 1);
    s.AssignmentStep(0);
    EXPECT_EQ(s.Demand(0).toAssign, 0);
    EXPECT_EQ(s.Demand(0).target, nullptr);
    EXPECT_EQ(s.Demand(0).received, 1);
    // On-foot units only mark the record.
    EXPECT_TRUE(s.IsPursued(1, 0));
}

// ---- Spawning ----

struct SpawnFixture : PursuitFixture {
    SpawnFixture() {
        world.hasRegion = true;
        world.regions.push_back({0.0f, 0.0f});
        Make();
    }
    // Offers one road point for spawning. The second pair of coordinates is the point scaled by
    // 400, so (60, 80) becomes (0.15, 0.2).
    void Item(float x, float z) {
        PursuitRoadItem item;
        item.point = Vec4(x, 0, z, 1);
        item.vx = x / 400.0f;
        item.vz = z / 400.0f;
        world.roadItems.push_back(item);
    }
};

TEST(PursuitSystemTest, SpawnRatesAndThePatrolLimit) {
    SpawnFixture f;
    PursuitSystem& s = *f.sys;
    f.Item(0, 100);
    ASSERT_TRUE(s.RegisterVehicle(f.Entity(1), 0, 0, 0, 0, 0));
    PursuitSide& police = *s.Side(0);
    // A zero timer makes a spawn due. The entity has no heat and no demand row exists, so what
    // comes is a patrol car; the timer reloads to the full interval of 2880.
    police.spawnTimer = 0;
    s.SpawnStep(0);
    ASSERT_EQ(police.carCount, 1);  // a patrol car
    EXPECT_EQ(police.spawnTimer, 2880u);
    EXPECT_EQ(f.world.spawnedScales[0], 0.8f);
    // The unit car is taken off the ambient traffic's count. The count returns to 0 when the car
    // is removed, as the destruction test checks.
    EXPECT_EQ(f.world.trafficCounter, -1);
    EXPECT_EQ(s.Count(), 1u);
    EXPECT_EQ(s.Get(0), police.cars[0]->vehicle);
    EXPECT_EQ(s.Get(1), nullptr);
    EXPECT_EQ(f.world.adoptedIntoTraffic.size(), 1u);  // no row: handed to traffic
    // Three units (driver, passenger and an officer on foot): no patrol.
    ASSERT_NE(s.SpawnOfficer(Vec4(0, 0, 5, 1), 0.0f, 0), nullptr);
    // Due again, but the limit is three units and officers count one by one: the patrol car holds
    // two and the one on foot makes three.
    police.spawnTimer = 0;
    s.SpawnStep(0);
    EXPECT_EQ(police.carCount, 1);
    EXPECT_EQ(f.world.populationLevel, 0);
    // Side 1 never spawns at rate 0.
    s.Side(1)->spawnTimer = 0;
    // Side 1 gets a car model so that an empty list is not what stops it; the spawn rate of 0 is.
    s.Side(1)->lists[PursuitSide::kCarModels].Add(3);
    s.SpawnStep(1);
    EXPECT_EQ(s.Side(1)->carCount, 0);
}

// Everything a patrol needs is in place: a region, a road point at 100 and a timer that has run
// out. With police flag 0 on base mission 80 no car may come all the same.
TEST(PursuitSystemTest, PoliceOffInFreeRideSpawnsNothing) {
    PursuitFixture f;
    f.world.hasRegion = true;
    f.world.regions.push_back({0.0f, 0.0f});
    f.world.baseMission = 80;
    f.world.policeFlag = 0;
    PursuitSystem& s = f.Make();
    PursuitRoadItem item;
    item.point = Vec4(0, 0, 100, 1);
    item.vz = 0.25f;
    f.world.roadItems.push_back(item);
    ASSERT_TRUE(s.RegisterVehicle(f.Entity(1), 0, 0, 0, 0, 0));
    s.Side(0)->spawnTimer = 0;
    s.SpawnStep(0);
    EXPECT_EQ(s.Side(0)->carCount, 0);
    EXPECT_TRUE(f.world.spawned.empty());
}

// The front end's police toggle as the game passes it on: "startgame" leaves it in the level
// set-up, whose free-ride level (a mission without settings falls back to one) the live
// pursuit world answers as its base mission and police flag. With the toggle off no unit comes
// however high the heat, slow update after slow update; with it on the same level spawns.
TEST(PursuitPoliceToggleTest, AFreeRideLevelWithThePoliceOffSpawnsNoUnitAtAnyHeat) {
    // The level set-up is a shared service that the live world reads, so it is created here and
    // destroyed at the end of the test instead of being left for others.
    auto* level = CreateService<LevelSetup>(ServiceId::LevelSetup);
    ASSERT_NE(level, nullptr);
    for (const uint8_t policeOn : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(int(policeOn));
        level->SelectMission(80);
        level->SetFreeRideFlag(policeOn);
        PursuitLiveWorld live;
        // Mission 80 has no settings of its own, so the live world answers 77. The scripted world
        // below is fed from these answers and not from the numbers selected, which ties the toggle
        // to the pursuit system's own set-up.
        EXPECT_EQ(live.BaseMission(), 77);
        EXPECT_EQ(live.PoliceFlag(), policeOn);
        PursuitFixture f;
        f.world.hasRegion = true;
        f.world.regions.push_back({0.0f, 0.0f});
        f.world.baseMission = live.BaseMission();
        f.world.policeFlag = live.PoliceFlag();
        PursuitSystem& s = f.Make();
        EXPECT_EQ(s.PoliceOff(), policeOn == 0);
        PursuitRoadItem item;
        item.point = Vec4(0, 0, 100, 1);
        item.vz = 0.25f;
        f.world.roadItems.push_back(item);
        ASSERT_TRUE(s.RegisterVehicle(f.Entity(1), 1.0f, 0, 0, 0, 0));
        for (int round = 0; round < 5; ++round) {
            // The timer is forced to zero in each round, because waiting out the interval five
            // times would need thousands of ticks. With the toggle on, how many cars come is left
            // open; at least one is enough.
            s.Side(0)->spawnTimer = 0;
            s.SpawnStep(0);
        }
        if (policeOn) EXPECT_GT(s.Side(0)->carCount, 0);
        else EXPECT_TRUE(f.world.spawned.empty());
    }
    ServiceTable::Destroy(ServiceId::LevelSetup);
}

// The number of cars is a quarter of the road's width, cut to a whole number: 12 gives 3, while
// 3.9 gives 0.975 and so none. On the narrow road the roadblock is still reported to the radio
// although nothing is placed.
TEST(PursuitSystemTest, RoadblocksOnNarrowAndWideRoads) {
    for (const float width : {3.9f, 12.0f}) {
        SpawnFixture f;
        PursuitSystem& s = *f.sys;
        f.world.regionRadius = 400.0f;
        f.world.roadWidth = width;
        f.world.focusVx = 0.0f;
        f.Item(60, 80);  // s2 about 0.6 toward the target
        KitPursuitEntity* e = f.Entity(1);
        e->position = Vec4(100, 0, 100, 1);
        e->direction = Vec4(0, 0, 1, 0);
        e->speed = 30.0f;
        ASSERT_TRUE(s.RegisterVehicle(e, 1.0f, 0, 0, 0, 0));
        // The demand row is written by hand through a const_cast, since no visibility step runs
        // here. It asks for four units at full heat for a target moving at 30.
        UnitDemand& row = const_cast<UnitDemand&>(s.Demand(0));
        row.target = s.Record(0)->side[0].target;
        row.heat = 1.0f;
        row.toAssign = row.wanted = 4;
        s.Side(0)->spawnTimer = 0;
        s.Radio().Activate();
        s.SpawnStep(0);
        EXPECT_EQ(s.Radio().Happened(PoliceRadio::kRoadblock), s.Radio().TickCount()) << width;
        if (width < 4.0f) {
            EXPECT_EQ(s.Side(0)->carCount, 0);
            EXPECT_EQ(s.Side(0)->spawnedCount, 0);
            continue;
        }
        ASSERT_EQ(s.Side(0)->carCount, 3);  // floor(0.25 x 12)
        ASSERT_EQ(s.Side(0)->spawnedCount, 3);
        // Spot 0 at B + (A - B) / 6; cars 1.5 along the road either way, officers 4 along.
        const Vec4 car0 = f.world.spawned[0]->position, car1 = f.world.spawned[1]->position;
        // The road's edges lie 6 either side of x 60. With three cars the first spot is a sixth of
        // the way across from 54, and a sixth of 12 is 2, giving 56.
        EXPECT_NEAR(car0.x, 60.0f - 6.0f + 2.0f, 1e-4f);
        EXPECT_NEAR(car0.z, 80.0f - 1.5f, 1e-4f);
        EXPECT_NEAR(car1.z, 80.0f + 1.5f, 1e-4f);
        Vec4 officer;
        Vec4 facing;
        f.world.CharacterPose(s.Side(0)->spawned[0]->character, &officer, &facing);
        // The officer may stand on either side of the block, so the distance is compared without
        // its sign.
        EXPECT_NEAR(std::fabs(officer.z - 80.0f), 4.0f, 1e-4f);
        EXPECT_EQ(s.Side(0)->spawned[0]->radarHidden, 1);
        // Three of the four units asked for were placed, so one is still to be assigned.
        EXPECT_EQ(s.Demand(0).toAssign, 1);
    }
}

// ---- Radio ----

TEST(PursuitSystemTest, RadioReadinessAndScores) {
    // Readiness is the quiet time less 360, divided by 480: 840 gives 1.0 and 2280 gives 4. Up to
    // 359 it is not positive, so no announcement can be made that soon.
    EXPECT_FLOAT_EQ(PoliceRadio::Readiness(840), 1.0f);
    EXPECT_LE(PoliceRadio::Readiness(359), 0.0f);
    EXPECT_GT(PoliceRadio::Readiness(360), 0.0f);  // the float constant is a hair above 1/480
    EXPECT_GT(PoliceRadio::Readiness(2280), 4.0f);
    struct Case {
        int32_t kind;
        uint32_t a, b;
        float score;
    };
    // For kind 3 the score falls in a straight line with the first count and is gone at 180: 90 is
    // half way, so 0.9 becomes 0.45.
    const Case cases[] = {
        {3, 0, 600, 0.9f}, {3, 90, 600, 0.45f}, {3, 180, 600, 0.0f}, {12, 0, 1200, 0.15f}, {0, 10, 300, 0.5f},
    };
    for (const Case& c : cases) EXPECT_NEAR(PoliceRadio::Score(1.0f, c.kind, c.a, c.b), c.score, 1e-5f) << c.kind;
    EXPECT_EQ(PoliceRadio::HeadingMessage(0), 9);
    EXPECT_EQ(PoliceRadio::HeadingMessage(1), 11);
    EXPECT_EQ(PoliceRadio::HeadingMessage(2), 10);
    EXPECT_EQ(PoliceRadio::HeadingMessage(3), 12);
    // A quadrant outside 0 to 3 falls back to the message of quadrant 0; it is not wrapped round,
    // as 5 would then give 11.
    EXPECT_EQ(PoliceRadio::HeadingMessage(5), 9);
}

// Takes one radio from a first start through a later start to the end of the chase. The loops run
// until the expected message comes and are bounded, so a radio that stays silent fails the check
// instead of hanging the test.
TEST(PursuitSystemTest, RadioAnnouncesStartsAndEnds) {
    KitRadio port;
    PoliceRadio radio;
    radio.Activate();
    radio.Stamp(PoliceRadio::kChaseStarted);
    radio.SetTicks(2000, 1000);  // readiness 1.0 and a fresh start: announced in a few ticks
    for (int i = 0; i < 200 && port.played.empty(); ++i) radio.Tick(&port);
    ASSERT_FALSE(port.played.empty());
    EXPECT_EQ(port.played[0], std::make_pair(6, 0));
    EXPECT_FALSE(radio.FirstAnnouncementPending());
    // Announcing the first start stamps the follow-up in the same tick, which makes it a rival for
    // the next announcement.
    EXPECT_EQ(radio.Happened(PoliceRadio::kStartFollowUp), radio.TickCount());
    // Nothing within 360 ticks of the last announcement.
    const size_t before = port.played.size();
    radio.Stamp(PoliceRadio::kCrashed);
    for (int i = 0; i < 359; ++i) radio.Tick(&port);
    EXPECT_EQ(port.played.size(), before);
    // Unknown heading: the next start uses message 20 (after the silent follow-up, which
    // weighs as much and waits longer).
    radio.Stamp(PoliceRadio::kChaseStarted);
    // Sets the last announcement back by 840 ticks, so readiness is 1.0 again without running the
    // wait.
    radio.SetTicks(radio.TickCount(), radio.TickCount() - 840);
    for (int i = 0; i < 2000; ++i) {
        radio.Tick(&port);
        if (!port.played.empty() && port.played.back().first == 20) break;
    }
    EXPECT_EQ(port.played.back().first, 20);
    // The end of a chase: message 5, and the radio goes off.
    radio.Stamp(PoliceRadio::kChaseEnded);
    radio.SetTicks(radio.TickCount(), radio.TickCount() - 840);
    for (int i = 0; i < 400 && radio.Active(); ++i) radio.Tick(&port);
    // The end message also switches the radio off and puts its clock back to the reset tick, ready
    // for another chase.
    EXPECT_FALSE(radio.Active());
    EXPECT_EQ(port.played.back(), std::make_pair(5, 0));
    EXPECT_EQ(radio.TickCount(), PoliceRadio::kResetTick);
}

TEST(PursuitSystemTest, RadioSilenceTiesAndHeadings) {
    KitRadio port;
    PoliceRadio radio;
    radio.Activate();
    // Readiness above 4.0 first at 2280 ticks of quiet: the silence is stamped.
    radio.SetTicks(5000, 5000 + 1 - 2279);
    radio.Tick(&port);
    EXPECT_NE(radio.Happened(PoliceRadio::kSilence), radio.TickCount());
    radio.SetTicks(5000, 5000 + 1 - 2280);
    radio.Tick(&port);
    EXPECT_EQ(radio.Happened(PoliceRadio::kSilence), radio.TickCount());
    // Equal scores: the lower kind is announced (kinds 1 and 2 weigh alike; 1 says nothing).
    PoliceRadio tie;
    tie.Activate();
    tie.SetTicks(9000, 8000);
    tie.Stamp(PoliceRadio::kChaseEnded);
    tie.Stamp(PoliceRadio::kStartFollowUp);
    // Both kinds are stamped in the same tick with equal weight, so the order of the kinds alone
    // decides. The loser's announcement time stays 0, leaving it to be told later.
    tie.Tick(&port);
    EXPECT_EQ(tie.Announced(PoliceRadio::kStartFollowUp), tie.TickCount());
    EXPECT_EQ(tie.Announced(PoliceRadio::kChaseEnded), 0u);
    // A later start with a known heading: 18 or 19, then the quadrant's message (after the silent
    // follow-up of the first start).
    PoliceRadio heading;
    heading.Activate();
    heading.SetTicks(9000, 8000);
    heading.Stamp(PoliceRadio::kChaseStarted);
    for (int i = 0; i < 50 && heading.FirstAnnouncementPending(); ++i) heading.Tick(&port);
    ASSERT_FALSE(heading.FirstAnnouncementPending());
    heading.Tick(&port);  // a stamp in the tick of the last announcement would count as told
    heading.SetQuadrant(2);
    heading.Stamp(PoliceRadio::kChaseStarted);
    heading.SetTicks(heading.TickCount(), heading.TickCount() - 840);
    // Earlier messages are dropped so that the search below and the final check see only what was
    // played after the heading became known.
    port.played.clear();
    bool started = false;
    for (int i = 0; i < 5000 && !started; ++i) {
        heading.Tick(&port);
        started = !port.played.empty() && (port.played.back().first == 18 || port.played.back().first == 19);
    }
    ASSERT_TRUE(started);
    // The opening message carries the heading as its second part: quadrant 2 maps to message 10.
    EXPECT_EQ(port.played.back().second, 10);
    for (const auto& m : port.played) EXPECT_NE(m.first, 20);  // the heading is known
}

TEST(PursuitSystemTest, RadioQuadrantStampsOnlyOnChange) {
    PoliceRadio radio;
    radio.SetQuadrant(2);
    EXPECT_EQ(radio.Happened(PoliceRadio::kHeadingChanged), PoliceRadio::kResetTick);
    // The clock is moved on to 1500 so that a new stamp can be told from the reset value.
    // Repeating quadrant 2 leaves the old stamp, and changing to 3 writes 1500.
    radio.SetTicks(1500, 0);
    radio.SetQuadrant(2);
    EXPECT_EQ(radio.Happened(PoliceRadio::kHeadingChanged), PoliceRadio::kResetTick);
    radio.SetQuadrant(3);
    EXPECT_EQ(radio.Happened(PoliceRadio::kHeadingChanged), 1500u);
}

// ---- Units ----

TEST(PursuitSystemTest, OfficersOutOfRangeAndDeadOfficersGo) {
    PursuitFixture f;
    f.world.regions.push_back({0.0f, 0.0f});
    PursuitSystem& s = f.Make();
    s.SetCountdown(kPursuitNoSlowTick);
    PursuitSide& police = *s.Side(0);
    PursuitUnit* inside = s.SpawnOfficer(Vec4(0, 0, 190, 1), 0.0f, 0);
    PursuitUnit* outside = s.SpawnOfficer(Vec4(0, 0, 210, 1), 0.0f, 0);
    ASSERT_NE(inside, nullptr);
    ASSERT_NE(outside, nullptr);
    // Fetched before the tick, because the unit that leads to this officer is gone from its side
    // afterwards.
    auto* outsideOfficer = f.world.Officer(outside->character);
    EXPECT_EQ(f.world.Officer(inside->character)->personality, 104);  // side 0, role 1: personality 4
    EXPECT_EQ(f.world.Officer(inside->character)->weapon, 1);
    f.Tick();
    EXPECT_EQ(police.spawnedCount, 1);
    EXPECT_TRUE(outsideOfficer->released);
    inside->state = PursuitUnit::kDead;
    Character* body = inside->character;
    f.Tick(2339);
    EXPECT_FALSE(f.world.Officer(body)->stamped);
    f.Tick();
    EXPECT_TRUE(f.world.Officer(body)->stamped);
    f.Tick(59);
    EXPECT_EQ(police.spawnedCount, 1);
    f.Tick();
    EXPECT_EQ(police.spawnedCount, 0);
}

// Three distances decide what happens to a chasing car. At 300 its vehicle is given up but driver
// and car record live on; at 150 a vehicle is spawned for them again; at 500, past the retire
// radius of 430, car and officers are removed for good.
TEST(PursuitSystemTest, AChasingCarGoesVirtualAndComesBack) {
    PursuitFixture f;
    f.world.regions.push_back({0.0f, 0.0f});
    PursuitSystem& s = f.Make();
    s.SetCountdown(kPursuitNoSlowTick);
    PursuitSide& police = *s.Side(0);
    UnitCar* car = police.SpawnUnitCar(Vec4(0, 0, 100, 1), 0.0f);
    ASSERT_NE(car, nullptr);
    ASSERT_NE(car->passenger, nullptr);
    EXPECT_EQ(f.world.Officer(car->driver->character)->personality, 103);
    EXPECT_EQ(car->driver->state, PursuitUnit::kDriving);
    EXPECT_EQ(car->passenger->state, PursuitUnit::kPassenger);
    car->active = 0;
    auto* v = static_cast<KitTrafficCar*>(car->vehicle);
    v->position = Vec4(0, 0, 300, 1);  // past the far ring, within the retire radius
    f.Tick();
    ASSERT_EQ(police.carCount, 1);
    EXPECT_EQ(car->vehicle, nullptr);
    ASSERT_TRUE(car->driver->Virtual());
    EXPECT_EQ(f.world.despawned.size(), 1u);
    EXPECT_EQ(police.spawnedVehicles, 0);
    car->driver->waypoint->SetPosition(Vec4(0, 0, 150, 1));  // its driver brings it into the near ring
    // There is no free room for a vehicle, but one traffic car can go. The return must make that
    // room instead of giving up.
    f.world.spawnRoom = 0;
    f.world.trafficToRemove = 1;  // one traffic car makes room
    f.Tick();
    ASSERT_NE(car->vehicle, nullptr);
    EXPECT_FALSE(car->driver->Virtual());
    EXPECT_NEAR(f.world.spawned.back()->position.z, 150.0f, 1e-5f);
    car->active = 0;
    static_cast<KitTrafficCar*>(car->vehicle)->position = Vec4(0, 0, 500, 1);
    f.Tick();
    EXPECT_EQ(police.carCount, 0);
    EXPECT_EQ(police.spawnedCount, 0);
}

// A virtual car comes back into the near ring while the population has room for no officer
// (or only for its driver): a car without its driver is undone within the tick, nothing of it is
// left; a missing passenger is given up and the car drives on.
TEST(PursuitSystemTest, ACarWhoseDriverCannotBeSeatedAgainIsRemovedWithItsUnits) {
    struct Case {
        const char* name;
        int32_t room;
        bool carStays;
    } cases[] = {{"population full", 0, false}, {"room for the driver only", 1, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Declared before the fixture so that it is destroyed after it: the system releases its
        // drivers' entries while the manager still exists.
        AiDriverManagerService drivers;
        drivers.SetLimits(5, 5);
        PursuitFixture f;
        f.world.regions.push_back({0.0f, 0.0f});
        PursuitSystem& s = f.Make();
        s.SetCountdown(kPursuitNoSlowTick);
        PursuitSide& police = *s.Side(0);
        UnitCar* car = police.SpawnUnitCar(Vec4(0, 0, 100, 1), 0.0f);
        ASSERT_NE(car, nullptr);
        ASSERT_NE(car->passenger, nullptr);
        car->active = 0;
        static_cast<KitTrafficCar*>(car->vehicle)->position = Vec4(0, 0, 300, 1);
        f.Tick();
        ASSERT_TRUE(car->driver->Virtual());
        ASSERT_EQ(drivers.GetVehicleCount(0), 1) << "the virtual driver's entry";
        car->driver->waypoint->SetPosition(Vec4(0, 0, 150, 1));
        // Limits the officers that can be made on the return. None means the driver can't be
        // seated and the whole car is undone; one seats the driver and leaves the passenger's
        // place empty.
        f.world.officerRoom = k.room;
        f.Tick(2);
        EXPECT_EQ(f.world.spawned.size(), 2u) << "the car came back";
        if (k.carStays) {
            ASSERT_EQ(police.carCount, 1);
            ASSERT_NE(car->vehicle, nullptr);
            EXPECT_EQ(car->passenger, nullptr);
            EXPECT_EQ(police.spawnedCount, 1);
            EXPECT_EQ(car->driver->state, PursuitUnit::kDriving);
            EXPECT_EQ(drivers.GetVehicleCount(0), 1);
            EXPECT_EQ(police.waypointCount, 0);
            continue;
        }
        EXPECT_EQ(police.carCount, 0);
        EXPECT_EQ(police.spawnedCount, 0);
        EXPECT_EQ(police.spawnedVehicles, 0);
        // One despawn is from going virtual at 300, the other from undoing the failed return.
        EXPECT_EQ(f.world.despawned.size(), 2u) << "the returned vehicle went again";
        EXPECT_EQ(drivers.GetVehicleCount(0), 0) << "no driver entry left";
        EXPECT_EQ(police.waypointCount, 0);
    }
}

// Describes the target, the unit car's state and the distance between them; the last two fields
// say which of the two officers must get out.
struct ArrivalCase {
    const char* name;
    bool targetInCar, arrived, wrecked, passengerDead;
    float distance;
    bool driverOut, passengerOut;
};

// Who gets out depends on the target. For one on foot the driver goes; for one in a car the
// passenger goes, but only if alive and near enough, 30 but not 60, and the driver stays ready to
// follow. A wrecked car sends its driver out even at 60 and without having arrived.
TEST(PursuitSystemTest, ArrivingUnitsSendAnOfficerOut) {
    const ArrivalCase cases[] = {
        {"on foot, arrived", false, true, false, false, 30.0f, true, false},
        {"in a car, arrived", true, true, false, false, 30.0f, false, true},
        {"in a car, arrived, dead passenger", true, true, false, true, 30.0f, false, false},
        {"in a car, arrived, too far", true, true, false, false, 60.0f, false, false},
        {"in a car, not arrived", true, false, false, false, 30.0f, false, false},
        {"own car a stopped wreck", true, false, true, false, 60.0f, true, false},
    };
    for (const ArrivalCase& c : cases) {
        PursuitFixture f;
        f.world.regions.push_back({0.0f, 0.0f});
        PursuitSystem& s = f.Make();
        s.SetCountdown(kPursuitNoSlowTick);
        KitPursuitEntity* e = f.Entity(1, c.targetInCar ? f.Car(Vec4(0, 0, c.distance, 1)) : nullptr);
        e->position = Vec4(0, 0, c.distance, 1);
        ASSERT_TRUE(s.RegisterVehicle(e, 0.5f, 0, 0, 0, 0));
        UnitCar* car = s.Side(0)->SpawnUnitCar(Vec4(0, 0, 0, 1), 0.0f);
        ASSERT_NE(car, nullptr);
        ASSERT_NE(car->passenger, nullptr);
        // No driving runs in this test, so the arrival is written straight into the driver's
        // entry.
        car->driver->entry->arrivedStopped = c.arrived ? 1 : 0;
        static_cast<KitTrafficCar*>(car->vehicle)->wrecked = c.wrecked ? 1 : 0;
        f.world.Officer(car->passenger->character)->dead = c.passengerDead;
        s.VisibilityStep(0);
        ASSERT_EQ(s.Demand(0).wanted, 2) << c.name;
        // The clock gets a known value of 1500, so a stamp made by the assignment can be
        // recognised. Only the wreck reports a stopped unit.
        s.Radio().SetTicks(1500, 0);
        s.AssignmentStep(0);
        EXPECT_EQ(f.world.Officer(car->driver->character)->gotOut, c.driverOut) << c.name;
        EXPECT_EQ(car->driver->outOfCar, c.driverOut ? 1 : 0) << c.name;
        EXPECT_EQ(f.world.Officer(car->passenger->character)->gotOut, c.passengerOut) << c.name;
        EXPECT_EQ(car->passenger->outOfCar, c.passengerOut ? 1 : 0) << c.name;
        EXPECT_EQ(s.Radio().Happened(PoliceRadio::kUnitStopped) == 1500u, c.wrecked) << c.name;
    }
}

// A driver standing by its car goes back to it when the target drives or is on foot at 60, but not
// when it is on foot at 10. A claimed car or a changed role keeps the driver out in any case.
TEST(PursuitSystemTest, ADriverOnFootReturnsToItsCarWhenTheTargetDrivesOff) {
    struct Case {
        const char* name;
        bool targetInCar, claimed, role1;
        float distance;
        bool boards;
    };
    for (const Case c : {Case{"target drives", true, false, false, 10.0f, true},
                         Case{"target on foot, near", false, false, false, 10.0f, false},
                         Case{"target on foot, far", false, false, false, 60.0f, true},
                         Case{"car claimed", true, true, false, 10.0f, false},
                         Case{"not the driver's role", true, false, true, 10.0f, false}}) {
        PursuitFixture f;
        f.world.regions.push_back({0.0f, 0.0f});
        PursuitSystem& s = f.Make();
        KitPursuitEntity* e = f.Entity(1, c.targetInCar ? f.Car(Vec4(0, 0, c.distance, 1)) : nullptr);
        e->position = Vec4(0, 0, c.distance, 1);
        ASSERT_TRUE(s.RegisterVehicle(e, 0.5f, 0, 0, 0, 0));
        PursuitSide& police = *s.Side(0);
        UnitCar* car = police.SpawnUnitCar(Vec4(0, 0, -5, 1), 0.0f);
        ASSERT_NE(car, nullptr);
        PursuitUnit* driver = car->driver;
        // The driver got out and stands by its car, facing the target.
        police.OnUnitEvent(driver, 3, 0, car->vehicle, 0);
        ASSERT_EQ(driver->state, PursuitUnit::kOnFoot);
        // The link from car to driver is cut so that the assignment has to restore it. Finding it
        // set again then proves that the driver was sent back, not that it had never left.
        car->driver = nullptr;
        car->claimed = c.claimed ? 1 : 0;
        if (c.role1) driver->role = 1;
        f.world.Officer(driver->character)->position = Vec4(0, 0, 0, 1);
        s.VisibilityStep(0);
        s.AssignmentStep(0);
        EXPECT_EQ(f.world.Officer(driver->character)->boarding == car->vehicle, c.boards) << c.name;
        EXPECT_EQ(driver->boarding, c.boards ? 1 : 0) << c.name;
        EXPECT_EQ(car->driver == driver, c.boards) << c.name;
        if (!c.boards) continue;
        // Seated at the wheel it drives again and goes back to traffic.
        police.OnUnitEvent(driver, 4, 0, car->vehicle, 0);
        EXPECT_EQ(driver->state, PursuitUnit::kDriving);
        EXPECT_EQ(driver->boarding, 0);
        EXPECT_EQ(f.world.adoptedIntoTraffic.back(), car->vehicle);
    }
}

// The officers' control steps as the live world passes them on (character, kind, a, vehicle, b).
TEST(PursuitSystemTest, OfficerEventsReachTheirUnits) {
    PursuitFixture f;
    f.world.regions.push_back({0.0f, 0.0f});
    PursuitSystem& s = f.Make();
    s.SetCountdown(kPursuitNoSlowTick);
    PursuitSide& police = *s.Side(0);
    UnitCar* car = police.SpawnUnitCar(Vec4(0, 0, 0, 1), 0.0f);
    ASSERT_NE(car, nullptr);
    PursuitUnit* driver = car->driver;
    PursuitUnit* passenger = car->passenger;
    ASSERT_NE(passenger, nullptr);
    VehicleEntityBase* v = car->vehicle;
    // Spawning may already have handed the car to traffic, so later checks compare with this count
    // instead of with a fixed number.
    const size_t handedToTraffic = f.world.adoptedIntoTraffic.size();

    // Sent out, but the exit is called off before the seat is left: still at the wheel, and it may
    // be sent out again; the car is neither registered again nor handed to traffic twice.
    police.GetOut(driver);
    ASSERT_EQ(driver->outOfCar, 1);
    s.OnOfficerEvent(driver->character, 4, 2, v, 0);
    EXPECT_EQ(driver->outOfCar, 0);
    EXPECT_EQ(driver->state, PursuitUnit::kDriving);
    EXPECT_EQ(f.world.adoptedIntoTraffic.size(), handedToTraffic);

    // A character no side holds changes nothing.
    s.OnOfficerEvent(f.world.NewCharacter(Vec4(0, 0, 0, 1)), 3, 0, v, 0);
    EXPECT_EQ(driver->state, PursuitUnit::kDriving);

    // The driver leaves its seat: on foot, and its living passenger is told out with it.
    s.OnOfficerEvent(driver->character, 3, 0, v, 0);
    EXPECT_EQ(driver->state, PursuitUnit::kOnFoot);
    EXPECT_TRUE(f.world.Officer(passenger->character)->gotOut);
    EXPECT_EQ(static_cast<KitTrafficCar*>(v)->ownerKind, 4);
    EXPECT_EQ(static_cast<KitTrafficCar*>(v)->recycle, 4);
    // The end of the exit detaches the driver's entry from the vehicle, but the car keeps its
    // driver so that it can return. The passenger below loses its link to the car in both
    // directions.
    s.OnOfficerEvent(driver->character, 5, 0, v, 0);
    EXPECT_EQ(driver->entry->vehicle, nullptr);
    EXPECT_EQ(car->driver, driver);  // the driver keeps its car
    s.OnOfficerEvent(passenger->character, 3, 0, v, 1);
    s.OnOfficerEvent(passenger->character, 5, 0, v, 1);
    EXPECT_EQ(passenger->state, PursuitUnit::kOnFoot);
    EXPECT_EQ(car->passenger, nullptr);
    EXPECT_EQ(passenger->car, nullptr);

    // Boarding given up on the way to the door ends the boarding: it can be sent again.
    s.OnOfficerEvent(driver->character, 1, 0, v, 0);
    EXPECT_EQ(driver->boarding, 1);
    s.OnOfficerEvent(driver->character, 5, 1, v, 0);
    EXPECT_EQ(driver->boarding, 0);
    s.OnOfficerEvent(driver->character, 1, 0, v, 0);
    s.OnOfficerEvent(driver->character, 4, 0, v, 0);
    EXPECT_EQ(driver->state, PursuitUnit::kDriving);
    EXPECT_EQ(driver->entry->vehicle, v);
    EXPECT_EQ(static_cast<KitTrafficCar*>(v)->ownerKind, 5);
    // One more than before: boarding that ends at the wheel hands the car to traffic again, unlike
    // the exit called off earlier.
    EXPECT_EQ(f.world.adoptedIntoTraffic.size(), handedToTraffic + 1);

    // Side 1's officers hear their own events.
    s.AddUnitModel(33, 1, false);
    s.AddToList(PursuitSide::kColours, 6, 1);
    s.AddToList(PursuitSide::kOfficerModels, 500, 1);
    UnitCar* other = s.Side(1)->SpawnUnitCar(Vec4(0, 0, 9, 1), 0.0f);
    ASSERT_NE(other, nullptr);
    s.OnOfficerEvent(other->driver->character, 3, 0, other->vehicle, 0);
    EXPECT_EQ(other->driver->state, PursuitUnit::kOnFoot);
    EXPECT_EQ(driver->state, PursuitUnit::kDriving);
}

// The pursuit list's nearest vehicle is the session's rule over its own unit cars.
TEST(PursuitSystemTest, TheNearestUnitCarAnOfficerMayEnter) {
    // Unit cars of both sides are candidates, at distances 3 and 6, while an ordinary car at 1 is
    // passed over. A car is skipped for being too fast or 1.5 higher, and the search goes on to
    // the next instead of ending.
    PursuitFixture f;
    PursuitSystem& s = f.Make();
    UnitCar* nearCar = s.Side(0)->SpawnEmptyUnitCar(Vec4(3, 0, 0, 1), 0.0f);
    s.AddUnitModel(33, 1, false);
    s.AddToList(PursuitSide::kColours, 2, 1);
    UnitCar* farCar = s.Side(1)->SpawnEmptyUnitCar(Vec4(-6, 0, 0, 1), 0.0f);
    ASSERT_NE(nearCar, nullptr);
    ASSERT_NE(farCar, nullptr);
    f.Car(Vec4(1, 0, 0, 1));  // not a unit car: never offered
    KitTrafficCar officer(f.world.Body(77), Vec4(0, 0, 0, 1), 0.0f);  // where the officer stands
    struct Case {
        const char* name;
        float reach, maxSpeed, nearSpeed, nearY;
        VehicleEntityBase* found;
    };
    const Case cases[] = {
        {"nearest within reach", 10.0f, 1.0f, 0.0f, 0.0f, nearCar->vehicle},
        {"out of reach", 2.0f, 1.0f, 0.0f, 0.0f, nullptr},
        {"the nearest too fast: the next", 10.0f, 1.0f, 5.0f, 0.0f, farCar->vehicle},
        {"the nearest a level up: the next", 10.0f, 1.0f, 0.0f, 1.5f, farCar->vehicle},
    };
    for (const Case& c : cases) {
        auto* v = static_cast<KitTrafficCar*>(nearCar->vehicle);
        // Both values are written in each case, so nothing is carried over from the case before.
        v->speed = c.nearSpeed;
        v->position.y = c.nearY;
        EXPECT_EQ(s.FindNearest(&officer, c.reach, c.maxSpeed), c.found) << c.name;
    }
    EXPECT_EQ(s.FindNearest(nullptr, 10.0f, 1.0f), nullptr);
}

// Each spawn fails until the lists it draws from are filled: model and colour alone are not enough
// without an officer model. Driver and passenger then get the mission personalities 201 and 202
// where police officers have 103 and 104.
TEST(PursuitSystemTest, SideOneUsesMissionPersonalitiesAndItsLists) {
    PursuitFixture f;
    f.world.regions.push_back({0.0f, 0.0f});
    PursuitSystem& s = f.Make();
    EXPECT_EQ(s.Side(1)->SpawnUnitCar(Vec4(0, 0, 0, 1), 0.0f), nullptr);  // empty lists spawn nothing
    s.AddUnitModel(33, 1, false);
    s.AddToList(PursuitSide::kColours, 6, 1);
    EXPECT_EQ(s.Side(1)->SpawnUnitCar(Vec4(0, 0, 0, 1), 0.0f), nullptr);  // no officer models
    s.AddToList(PursuitSide::kOfficerModels, 500, 1);
    UnitCar* car = s.Side(1)->SpawnUnitCar(Vec4(0, 0, 0, 1), 0.0f);
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(f.world.Officer(car->driver->character)->personality, 201);
    EXPECT_EQ(f.world.Officer(car->passenger->character)->personality, 202);
    EXPECT_EQ(f.world.Officer(car->driver->character)->model, 500);
    EXPECT_EQ(f.world.spawnedColours.back(), 6);
    // Five models fill the second list and a sixth is refused. Removing 41 from 40 to 44 leaves
    // four, and a unit limit of 9 is held at 5.
    for (int i = 0; i < 5; ++i) s.AddUnitModel(40 + i, 1, true);
    EXPECT_FALSE(s.AddUnitModel(50, 1, true));
    s.RemoveUnitModel(41, 1, true);
    EXPECT_EQ(s.Side(1)->lists[PursuitSide::kSecondCarModels].count, 4);
    s.SetUnitLimit(9, 1);
    EXPECT_EQ(s.GetUnitLimit(1), 5);
}

// A claim keeps a car from being cleared with its side, but not from going with the system itself.
// After the reset the checks use the world alone, since the reference s no longer refers to a
// living object.
TEST(PursuitSystemTest, DestructionRemovesClaimedCarsToo) {
    PursuitFixture f;
    PursuitSystem& s = f.Make();
    UnitCar* car = s.Side(0)->SpawnUnitCar(Vec4(0, 0, 0, 1), 0.0f);
    ASSERT_NE(car, nullptr);
    s.ClaimVehicle(car->vehicle);
    f.sys.reset();
    EXPECT_EQ(f.world.despawned.size(), 1u);
    EXPECT_EQ(f.world.trafficCounter, 0);
}

// Adopting a unit already held is refused, and a release must name the side that holds it. An
// adopted character is only let go, not released to the pool as an officer spawned by the system
// would be.
TEST(PursuitSystemTest, FootUnitsAreAdoptedOnceAndReleased) {
    PursuitFixture f;
    PursuitSystem& s = f.Make();
    Character* unit = f.world.NewCharacter(Vec4(0, 0, 0, 1));
    EXPECT_TRUE(s.AdoptUnitCharacter(unit, 0));
    EXPECT_FALSE(s.AdoptUnitCharacter(unit, 0));
    EXPECT_EQ(s.UnitCount(), 1);
    EXPECT_EQ(f.world.Officer(unit)->personality, 104);
    EXPECT_FALSE(s.ReleaseUnitCharacter(unit, 1));
    EXPECT_TRUE(s.ReleaseUnitCharacter(unit, 0));
    EXPECT_EQ(s.UnitCount(), 0);
    EXPECT_FALSE(f.world.Officer(unit)->released);  // the population keeps its character
    KitTrafficCar* car = f.Car(Vec4(0, 0, 0, 1));
    EXPECT_TRUE(s.AdoptUnitVehicle(car, 1));
    EXPECT_FALSE(s.ReleaseUnitVehicle(PursuitSystem::VehicleKeyOf(car), 0));
    EXPECT_TRUE(s.ReleaseUnitVehicle(PursuitSystem::VehicleKeyOf(car), 1));
}

// Three units give two blips, as the hidden officer is skipped. Kind 3 is side 0 and kind 4 side
// 1. An officer on foot shows flags 2 while calm and 3 on alert; side 1's car shows 3 even without
// an alert.
TEST(PursuitSystemTest, RadarBlipsShowSideAlertAndFoot) {
    PursuitFixture f;
    f.world.regions.push_back({0.0f, 0.0f});
    PursuitSystem& s = f.Make();
    ASSERT_NE(s.SpawnOfficer(Vec4(0, 0, 5, 1), 0.0f, 0), nullptr);
    ASSERT_TRUE(s.AdoptUnitVehicle(f.Car(Vec4(0, 0, 9, 1)), 1));
    PursuitUnit* hidden = s.SpawnOfficer(Vec4(0, 0, 7, 1), 0.0f, 0);
    hidden->radarHidden = 1;
    s.AddRadarBlips();
    ASSERT_EQ(f.radar.blips.size(), 2u);
    EXPECT_EQ(f.radar.blips[0].kind, 3);
    EXPECT_EQ(f.radar.blips[0].flags, 2u);  // police, calm, on foot
    EXPECT_EQ(f.radar.blips[1].kind, 4);
    EXPECT_EQ(f.radar.blips[1].flags, 3u);
    s.SetAlert(1);
    f.radar.blips.clear();
    s.AddRadarBlips();
    EXPECT_EQ(f.radar.blips[0].flags, 3u);
}

// Follows the claim on one unit car. Release marks it as claimed, so clearing the side passes over
// it while an unclaimed officer goes; Remove lifts the mark and the next clearing takes the car,
// bringing the traffic count back to 0.
TEST(PursuitSystemTest, EntityListClaimsAndReleases) {
    PursuitFixture f;
    PursuitSystem& s = f.Make();
    UnitCar* car = s.Side(0)->SpawnEmptyUnitCar(Vec4(0, 0, 0, 1), 0.0f);
    ASSERT_NE(car, nullptr);
    // The unit car's vehicle answers its controller: nobody while it stands empty, then the
    // occupant control of the machine that drives it.
    EXPECT_EQ(s.FindByKey(car->vehicle), nullptr);
    auto* machine = static_cast<ControlStateMachineImpl*>(ObjectFactory::Create(ObjectId::ControlStateMachine));
    ASSERT_NE(machine, nullptr);
    car->vehicle->SetController(machine->GetVehicleOccupant(), 1);
    VehicleHolder* holder = s.FindByKey(car->vehicle);
    EXPECT_EQ(holder, static_cast<VehicleHolder*>(MachineOccupant::FromController(machine->GetVehicleOccupant())));
    ASSERT_NE(holder, nullptr);
    EXPECT_TRUE(holder->IsActive());
    // The controller belongs to the machine, so it is taken off the vehicle before the machine is
    // destroyed. Otherwise the car would keep a pointer into a returned object.
    car->vehicle->SetController(nullptr, 0);
    DestroyPooled(static_cast<RootObject*>(machine));
    EXPECT_EQ(s.FindByKey(f.Car(Vec4(0, 0, 0, 1))), nullptr);
    s.Release(car->vehicle);
    EXPECT_EQ(car->claimed, 1);
    s.ClearSide(0);  // a claimed car stays
    EXPECT_EQ(s.Side(0)->carCount, 1);
    ASSERT_NE(s.SpawnOfficer(Vec4(0, 0, 0, 1), 0.0f, 0), nullptr);
    s.ClearSide(0);
    EXPECT_EQ(s.Side(0)->spawnedCount, 0);
    // Remove takes the address of a pointer, so it gets a local copy and the car's own vehicle
    // pointer is kept out of its reach.
    VehicleEntityBase* held = car->vehicle;
    s.Remove(&held);
    EXPECT_EQ(car->claimed, 0);
    s.ClearSide(0);
    EXPECT_EQ(s.Side(0)->carCount, 0);
    EXPECT_EQ(f.world.trafficCounter, 0);
}

}  // namespace
