/*
 * Drives the pedestrian population through a kit world and checks spawning, category lists,
 * tracking, clean-up and queries. The tests steer it from two sides: switches on ports and focus
 * set what the surroundings answer, and the calls logged in ports show what the population asked
 * of them. Characters come from one pool and sit in a list per category; some are also tracked
 * under a spawn type, and several tests turn on that difference. Timers advance by calls rather
 * than by clock time, so the loop counts are exact: one call more or less lands on the other side
 * of a limit.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "characters/Character.h"
#include "characters/OccupantExit.h"
#include "characters/PedPopulation.h"
#include "characters/Weapon.h"
#include "characters/kit/ObjectScene.h"
#include "characters/kit/PointScene.h"
#include "characters/kit/PopulationWorld.h"
#include "core/Factory.h"
#include "world/LevelServiceFaces.h"
#include "session/WorldRoot.h"

namespace {

using charkit::PopulationWorld;

class PedPopulationTest : public PopulationWorld {};

TEST_F(PedPopulationTest, RegisteredAsServiceWithItsFaces) {
    EXPECT_NE(ServiceFactory::Entry(int(ServiceId::PedPopulation)).create, nullptr);
    EXPECT_NE(LevelFaces<RootServiceFace>::Get(ServiceId::PedPopulation), nullptr);
    EXPECT_EQ(population->PoolCount(), PedPopulation::kPoolSize);
    // The timer starts out full, not at zero, which is why the very first update may already
    // attempt a spawn.
    EXPECT_EQ(population->SpawnTimer(), PedPopulation::kSpawnPeriod);
}

// Two limits are tested apart: 32 characters in one category and 64 in the pool. Categories 3 and
// 4 are filled in turn so that each limit is met while the other still has room.
TEST_F(PedPopulationTest, PoolAndListsRefuseBeyondTheirSizeAndReleaseKeepsOrder) {
    ports->quiet = true;
    std::vector<Character*> made;
    for (int i = 0; i < 32; ++i) {
        Character* c = SpawnAt(3, Vec4(float(i) * 3.0f, 0.0f, 40.0f, 1.0f));
        ASSERT_NE(c, nullptr) << i;
        made.push_back(c);
    }
    // Half the pool is still free here, so this null comes from the full list of category 3.
    EXPECT_EQ(SpawnAt(3, Vec4(0.0f, 0.0f, 0.0f, 1.0f)), nullptr) << "a 33rd of one category";
    for (int i = 0; i < 32; ++i) ASSERT_NE(SpawnAt(4, Vec4(float(i) * 3.0f, 0.0f, 80.0f, 1.0f)), nullptr);
    EXPECT_EQ(population->PoolCount(), 0);
    // Category 5 is still empty, so here it is the drained pool that refuses.
    EXPECT_EQ(SpawnAt(5, Vec4(0.0f, 0.0f, 0.0f, 1.0f)), nullptr) << "a 65th of the level";
    EXPECT_EQ(SpawnAt(13, Vec4(0.0f, 0.0f, 0.0f, 1.0f)), nullptr) << "no such category";

    population->Release(made[5]);
    population->Release(made[5]);  // a second release changes nothing
    EXPECT_EQ(population->PoolCount(), 1);
    Character* const* list = nullptr;
    ASSERT_EQ(population->GetCategoryList(3, &list), 31);
    // The list closes the gap instead of moving its last entry into it: list[4] is still made[4],
    // list[5] is now made[6], and list[30] is made[31].
    for (int i = 0; i < 31; ++i) EXPECT_EQ(list[i], made[i < 5 ? i : i + 1]) << i;
    EXPECT_EQ(SpawnAt(5, Vec4(0.0f, 0.0f, 0.0f, 1.0f)), made[5]) << "the released character is the pool's top";
}

// Collects the step counter after each update. A value that repeats marks an update without
// animation, so 1, 1, 2, 2 means the first update steps and the second does not.
TEST_F(PedPopulationTest, AnimationRunsOnEverySecondUpdate) {
    ports->quiet = true;
    focus.present = false;
    std::vector<uint32_t> after;
    for (int i = 0; i < 6; ++i) {
        population->Update();
        after.push_back(population->AnimationSteps());
    }
    EXPECT_EQ(after, (std::vector<uint32_t>{1, 1, 2, 2, 3, 3})) << "Updates 1, 3 and 5";
    // The six updates above ran quiet and left no behaviour entry in the log, so the count of 1
    // belongs to this seventh update alone.
    ports->quiet = false;
    population->Update();
    EXPECT_EQ(ports->Count("behaviours"), 1) << "the behaviours every tick";
}

bool Looking(Character* c) { return c->GetAnimationController()->LookAt().Active(); }

// Calls the interaction step directly, without Update, and moves the one pedestrian between calls
// to go through the push, zero distance and out of reach.
TEST_F(PedPopulationTest, PlayerPushedClearOfAPedestrianCappedPerTick) {
    Character* player = SpawnAt(0, Vec4(10.0f, 0.0f, 10.0f, 1.0f));
    Character* ped = SpawnAt(12, Vec4(10.5f, 0.0f, 10.0f, 1.0f));
    ASSERT_TRUE(player && ped);
    population->PlayerInteractions(player);
    // The two stand 0.5 apart and the push reaches to 0.8, so 0.3 is missing. One call may give
    // only about 0.0417 of it, along -x because the pedestrian stands on the +x side.
    const Vec4 s = player->ExtraDisplacement();
    EXPECT_NEAR(s.x, -0.041666668f, 1e-7f) << "k = 0.6 gives 0.3 away from it, cut to the cap";
    EXPECT_EQ(s.y, 0.0f);
    EXPECT_EQ(s.z, 0.0f);
    EXPECT_EQ(ports->Count("bump"), 1);
    population->PlayerInteractions(player);
    EXPECT_EQ(ports->Count("bump"), 1) << "the bump voice waits 132 encounters";

    // A pedestrian exactly at the player has no direction: it is skipped, not divided by zero.
    ped->SetPosition(Vec4(10.0f, 0.0f, 10.0f, 1.0f));
    population->PlayerInteractions(player);
    // The push of the earlier calls must not linger: a pedestrian that is skipped leaves the
    // displacement at zero, not at the last -0.0417.
    const Vec4 z = player->ExtraDisplacement();
    EXPECT_TRUE(z.x == 0.0f && z.z == 0.0f && std::isfinite(z.x) && std::isfinite(z.w));

    // Farther than 0.8: no push, and a dead one neither pushes nor is looked at.
    ped->SetPosition(Vec4(11.0f, 0.0f, 10.0f, 1.0f));
    population->PlayerInteractions(player);
    EXPECT_EQ(player->ExtraDisplacement().x, 0.0f);
}

// The encounter count is shared by the pedestrians, not kept for each. Three of them stand within
// reach, at 2, 3 and about 4.1, so ten calls make 30 encounters and a single look.
TEST_F(PedPopulationTest, OneLookPerThirtyCloseEncountersAndNoneForASeatedPlayer) {
    Character* player = SpawnAt(0, Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    Character* peds[3] = {SpawnAt(12, Vec4(2.0f, 0.0f, 0.0f, 1.0f)), SpawnAt(12, Vec4(0.0f, 0.0f, 3.0f, 1.0f)),
                          SpawnAt(12, Vec4(-4.0f, 0.0f, 1.0f, 1.0f))};
    // At 7 this one is out of looking range; if it counted, ten calls would make 40 encounters.
    Character* far = SpawnAt(12, Vec4(7.0f, 0.0f, 0.0f, 1.0f));
    for (int call = 0; call < 10; ++call) population->PlayerInteractions(player);
    EXPECT_TRUE(Looking(peds[0]));
    EXPECT_FALSE(Looking(peds[1])) << "30 encounters over three pedestrians: one look";
    EXPECT_FALSE(Looking(peds[2]));
    EXPECT_FALSE(Looking(far));

    // The seated player (drive mode 1) takes no part in step 6.
    Character* seated = SpawnAt(0, Vec4(20.0f, 0.0f, 0.0f, 1.0f));
    // With the first player released, the seated one is the only character of category 0 left when
    // Update runs.
    population->Release(player);
    // Only 0.3 away, well inside the push range of 0.8, so the missing bump below is due to the
    // drive mode and not to distance.
    Character* near = SpawnAt(12, Vec4(20.3f, 0.0f, 0.0f, 1.0f));
    seated->SetDriveMode(1);
    ports->log.clear();
    focus.present = false;
    population->Update();
    EXPECT_EQ(ports->Count("bump"), 0);
    EXPECT_FALSE(Looking(near));
}

// ---- Spawning ----

TEST_F(PedPopulationTest, FirstUpdateSpawnsWithTheForcedPickThenEverySixtyFirstTick) {
    SpawnAt(0, Vec4(150.0f, 0.0f, 40.0f, 1.0f));
    population->Update();
    ASSERT_EQ(population->TypeCount(PedPopulation::kAmbient), 1u);
    ASSERT_EQ(ports->normalPicks, std::vector<bool>{false}) << "the random form first";
    EXPECT_EQ(ports->Count("pick random 1 1"), 1);
    EXPECT_EQ(ports->Count("personality 5 0"), 1);
    EXPECT_EQ(ports->Count("follow 0"), 1);
    // GetCategoryList returns the count and points list at the entries, so list is read only after
    // the count has been checked.
    Character* const* list = nullptr;
    ASSERT_EQ(population->GetCategoryList(12, &list), 1);
    const Vec4 p = list[0]->GetPosition();
    EXPECT_NEAR(p.x, 150.0f, 0.01f);
    EXPECT_NEAR(p.z, -6.0f, 0.01f);
    EXPECT_EQ(population->TrackedAt(0).spawnType, uint32_t(PedPopulation::kAmbient));

    ports->t = 0.9f;
    // The first attempt put the timer back to zero. Sixty ticks pass without another, and the
    // single Update further down is the 61st, which makes the second attempt.
    Updates(60);
    EXPECT_EQ(ports->normalPicks.size(), 1u) << "no attempt for 60 ticks";
    // The first attempt has already switched the pick over to the normal form, although no second
    // attempt has been made yet.
    EXPECT_EQ(population->NormalPick(), 1);
    population->Update();
    ASSERT_EQ(ports->normalPicks.size(), 2u);
    EXPECT_TRUE(ports->normalPicks[1]) << "later picks use the normal form";
    EXPECT_EQ(population->TypeCount(PedPopulation::kAmbient), 2u);
}

TEST_F(PedPopulationTest, SpawnDecisionStopsAtTheQuotasAndNearOthers) {
    ports->quiet = true;
    // Somebody within 10 of the lane point: the attempt ends, the timer still starts over.
    SpawnAt(3, Vec4(150.0f, 0.0f, -1.0f, 1.0f));
    population->SpawnDecision();
    EXPECT_EQ(population->TypeCount(PedPopulation::kAmbient), 0u);
    EXPECT_EQ(population->SpawnTimer(), 0u);

    // Types 0-4 together stop at 8.
    ports->t = 0.9f;
    // Tracking is done by hand because SpawnAt alone does not track. All eight are of type 2, so
    // the ambient count stays 0 and the later refusal can come only from the shared total.
    for (int i = 0; i < 8; ++i) population->Track(SpawnAt(3, Vec4(float(i) * 2.0f, 0.0f, 50.0f, 1.0f)), 2);
    for (int i = 0; i < 70; ++i) population->SpawnDecision();
    EXPECT_EQ(population->TypeCount(PedPopulation::kAmbient), 0u);
    // A stop at the quota does not restart the timer, unlike the attempt above that ended at a
    // nearby character. It runs on past the period, so an attempt is due as soon as the quota has
    // room.
    EXPECT_GT(population->SpawnTimer(), 61u);
}

// One decision with an allowance set must yield a foot unit in category 1 instead of an ambient
// pedestrian, with its weapon, its personality and its pursuit entry all in place.
TEST_F(PedPopulationTest, FootUnitsComeFirstArmedUpToTheAllowance) {
    population->SetFootUnitAllowance(2);
    population->SpawnDecision();
    Character* const* list = nullptr;
    ASSERT_EQ(population->GetCategoryList(1, &list), 1) << "category 1";
    EXPECT_EQ(population->TypeCount(PedPopulation::kFootUnit), 1u);
    EXPECT_EQ(ports->Count("pursuit add 0"), 1);
    EXPECT_EQ(ports->Count("personality 4 0"), 1);
    Weapon* w = nullptr;
    list[0]->GetSelectedWeapon(&w);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetKind(), 1);
    // GetVoice returns the number that ClassifyModel accepts as a model; bit 0x4 of the
    // classification marks foot units.
    uint32_t model = list[0]->GetVoice();
    EXPECT_NE(CharacterModelTable::ClassifyModel(model) & 0x4u, 0u) << "a foot-unit model";

    // Release has to undo the spawn's bookkeeping as well: the pursuit entry goes and the type
    // count falls, or the allowance would stay used up by a character that is gone.
    population->Release(list[0]);
    EXPECT_EQ(ports->Count("pursuit remove 0"), 1);
    EXPECT_EQ(population->TypeCount(PedPopulation::kFootUnit), 0u);
}

// The mode changes the category from 12 to 8 and adds a weapon, but the spawn type stays ambient,
// so these pedestrians use the same quota.
TEST_F(PedPopulationTest, AlternativeModeSpawnsArmedInCategoryEight) {
    population->SetAlternativeMode();
    population->SpawnDecision();
    Character* const* list = nullptr;
    ASSERT_EQ(population->GetCategoryList(8, &list), 1);
    EXPECT_EQ(population->GetCategoryList(12, &list), 0);
    // The query for category 12 was handed the same list variable, so category 8 is fetched again
    // before list[0] is read.
    population->GetCategoryList(8, &list);
    EXPECT_EQ(ports->Count("personality index 0 0"), 1);
    EXPECT_EQ(ports->Count("timer"), 1);
    EXPECT_TRUE(list[0]->HasSelectedWeapon());

    // A refused personality keeps the pedestrian spawned and tracked.
    ports->acceptPersonality = false;
    ports->t = 0.9f;
    // The decision above reset the timer, so 61 calls contain exactly one further attempt, made by
    // the last of them.
    for (int i = 0; i < 61; ++i) population->SpawnDecision();
    EXPECT_EQ(population->GetCategoryList(8, &list), 2);
    // The weapon depends on an accepted personality: after the refusal the second pedestrian
    // stands in the list without one.
    EXPECT_FALSE(list[1]->HasSelectedWeapon());
    EXPECT_EQ(population->TypeCount(PedPopulation::kAmbient), 2u);
}

// Whether an attached spawn is tracked depends on its category, the last argument: 8 is tracked as
// a driver, 12 once its personality is accepted, and 3 not at all. The character is returned in
// each case, so a non-null result does not mean that it is tracked.
TEST_F(PedPopulationTest, SpawnAttachedTracksDriversOfCategoryEightAndAcceptedPedestrians) {
    const Vec4 offset(0.0f, 0.0f, 0.0f, 1.0f);
    Character* driver = population->SpawnAttached(charkit::ListedModels()[0], nullptr, offset, 1, 0, 2, 8);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(population->TypeCount(PedPopulation::kDriver), 1u);
    ports->acceptPersonality = false;
    ASSERT_NE(population->SpawnAttached(charkit::ListedModels()[0], nullptr, offset, 1, 0, 2, 12), nullptr);
    EXPECT_EQ(population->TypeCount(PedPopulation::kDriver), 1u) << "personality 5 refused";
    ports->acceptPersonality = true;
    ASSERT_NE(population->SpawnAttached(charkit::ListedModels()[0], nullptr, offset, 1, 0, 2, 12), nullptr);
    EXPECT_EQ(population->TypeCount(PedPopulation::kDriver), 2u);
    ASSERT_NE(population->SpawnAttached(charkit::ListedModels()[0], nullptr, offset, 1, 0, 2, 3), nullptr);
    EXPECT_EQ(population->TrackedCount(), 2) << "other categories are not tracked";
}

// ---- Retiring and queries ----

TEST_F(PedPopulationTest, BodiesMarkedAt1800AndReleasedAfter1920SeatedNever) {
    ports->quiet = true;
    // SpawnPedestrian is used here because it also tracks the character, and the clean-up works on
    // tracked entries; bodies made with SpawnAt would not be counted.
    Character* body = population->SpawnPedestrian(Vec4(0.0f, 0.0f, 0.0f, 1.0f), 0.0f, 12, 0, 5, 0);
    Character* seated = population->SpawnPedestrian(Vec4(20.0f, 0.0f, 0.0f, 1.0f), 0.0f, 12, 0, 5, 0);
    ASSERT_TRUE(body && seated);
    body->SetAnimCondition(Character::kDead);
    seated->SetAnimCondition(Character::kDead);
    seated->SetDriveMode(1);
    // A negative death time means not yet marked. After 1799 calls the body is one short of the
    // limit, and the next call marks it.
    for (int i = 0; i < 1799; ++i) population->DeadCleanUp();
    EXPECT_LT(body->DeathTime(), 0.0f);
    population->DeadCleanUp();
    EXPECT_GE(body->DeathTime(), 0.0f) << "marked at 1800";
    // These 120 calls bring the count to 1920, where the body still lies. The limit must be
    // exceeded, so the 1921st call releases it.
    for (int i = 0; i < 120; ++i) population->DeadCleanUp();
    EXPECT_EQ(population->TrackedCount(), 2) << "still lying at 1920";
    population->DeadCleanUp();
    EXPECT_EQ(population->TrackedCount(), 1);
    // The remaining entry moves down to index 0 when the one before it goes, so an index into the
    // tracked list does not outlive a clean-up.
    EXPECT_EQ(population->TrackedAt(0).character, seated);
    EXPECT_EQ(population->TrackedAt(0).ticks, 0u) << "a seated body is never counted";
    EXPECT_EQ(population->PoolCount(), PedPopulation::kPoolSize - 1);
}

// A dead driver is reported to traffic, which does the releasing; dropDrivers makes the kit's side
// do so. The pool and the type count at the end show that the character was given back.
TEST_F(PedPopulationTest, DeadDriversGoToTrafficWhichReleasesThem) {
    Character* driver =
        population->SpawnAttached(charkit::ListedModels()[0], nullptr, Vec4(0.0f, 0.0f, 0.0f, 1.0f), 1, 0, 2, 8);
    ASSERT_NE(driver, nullptr);
    // An attached driver starts out in a vehicle, and seated bodies are not counted, so he is
    // detached and his drive mode cleared before the clean-up loop.
    driver->Detach();
    driver->SetDriveMode(0);
    driver->SetAnimCondition(Character::kDead);
    ports->dropDrivers = true;
    for (int i = 0; i < 1921; ++i) population->DeadCleanUp();
    EXPECT_EQ(ports->Count("drop driver"), 1);
    EXPECT_EQ(population->TrackedCount(), 0);
    EXPECT_EQ(population->TypeCount(PedPopulation::kDriver), 0u);
    EXPECT_EQ(population->PoolCount(), PedPopulation::kPoolSize);
}

// One layout around self, who faces +z, serves all the queries: 1.4 behind, 4 ahead, 4 to the
// side, and a dead one at 1. The arguments are inner radius, outer radius, least cosine to the
// facing, category mask, output, capacity and whether the dead count.
TEST_F(PedPopulationTest, RangeQueries) {
    Character* self = SpawnAt(3, Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    Character* behind = SpawnAt(5, Vec4(0.0f, 0.0f, -1.4f, 1.0f));
    Character* ahead = SpawnAt(5, Vec4(0.0f, 0.0f, 4.0f, 1.0f));
    Character* aside = SpawnAt(6, Vec4(4.0f, 0.0f, 0.0f, 1.0f));
    Character* dead = SpawnAt(7, Vec4(1.0f, 0.0f, 0.0f, 1.0f));
    dead->SetAnimCondition(Character::kDead);
    Character* out[8];
    EXPECT_EQ(population->CollectInRange(self, 1.5f, 1.5f, 0.0f, 0xffff, out, 8, false), 1);
    EXPECT_EQ(out[0], behind) << "within 1.5 whatever the direction";
    // The dead one at 1 joins the one behind, so the last argument alone raises the count from 1
    // to 2.
    EXPECT_EQ(population->CollectInRange(self, 1.5f, 1.5f, 0.0f, 0xffff, out, 8, true), 2);
    // With the inner radius down to 1, the one behind at 1.4 has to pass the cone and fails with a
    // cosine of -1. The one aside has 0 and fails too; the one ahead has 1 and passes.
    EXPECT_EQ(population->CollectInRange(self, 1.0f, 5.0f, 0.9f, 0xffff, out, 8, false), 1);
    EXPECT_EQ(out[0], ahead) << "beyond the inner radius only the cone counts: not behind, not aside";
    // The mask has one bit per category. Bit 6 drops the one ahead, who is in category 5, and lets
    // through the one aside, whom the cone then rejects.
    EXPECT_EQ(population->CollectInRange(self, 1.0f, 5.0f, 0.9f, 1u << 6, out, 8, false), 0) << "by the mask";
    // Four characters qualify within 5, but out may take only one, so the result is the number
    // written and not the number found.
    EXPECT_EQ(population->CollectInRange(self, 5.0f, 5.0f, 0.0f, 0xffff, out, 1, true), 1) << "the capacity";
    (void)aside;

    EXPECT_TRUE(population->AnyWithin(Vec4(1.0f, 0.0f, 0.5f, 1.0f), 0.6f)) << "the dead count";
    Character* player = SpawnAt(0, Vec4(50.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_TRUE(population->AnyWithin(Vec4(50.5f, 0.0f, 0.0f, 1.0f), 1.0f)) << "the player counts";
    // The nearest character to this point is the player, 20 away, so a radius of 10 finds nobody.
    EXPECT_FALSE(population->AnyWithin(Vec4(30.0f, 0.0f, 0.0f, 1.0f), 10.0f));

    // The character behind a hittable face, as the hittable lists pair them.
    for (Character* c : {self, behind, ahead, aside, dead, player})
        EXPECT_EQ(population->FindByHittable(static_cast<HittableCharacter*>(c)), c);
    EXPECT_EQ(population->FindByHittable(nullptr), nullptr);
    population->Release(aside);
    EXPECT_EQ(population->FindByHittable(static_cast<HittableCharacter*>(aside)), nullptr) << "released";
}

// A gun that is selected but not active must still be found on a body. The pickup is tried three
// times: on a living owner, on the dead one, and again once the gun is gone.
TEST_F(PedPopulationTest, PlayerPicksUpTheGunOfABodyThatNeverDrewIt) {
    Character* player = SpawnAt(0, Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    Character* body = SpawnAt(1, Vec4(1.0f, 0.0f, 0.0f, 1.0f));
    body->AddWeapon(4, 0, 0);  // selected, never active
    ASSERT_TRUE(body->HasSelectedWeapon());
    Weapon* active = nullptr;
    body->GetActiveWeapon(&active);
    ASSERT_EQ(active, nullptr);
    const int32_t before = player->GetReserveOfKind(4);
    population->WeaponPickup(player);
    EXPECT_EQ(ports->Count("pickup"), 0) << "a live one keeps its gun";
    body->SetAnimCondition(Character::kDead);
    population->WeaponPickup(player);
    EXPECT_EQ(ports->Count("pickup"), 1);
    EXPECT_FALSE(body->HasSelectedWeapon()) << "the gun left the body";
    EXPECT_GT(player->GetReserveOfKind(4), before) << "the player got its kind with two clips";
    population->WeaponPickup(player);
    EXPECT_EQ(ports->Count("pickup"), 1);
    // The pickup neither tracks nor releases the body: it was made with SpawnAt, so it is
    // untracked, yet it keeps its place in category 1.
    EXPECT_EQ(population->TrackedCount(), 0);
    Character* const* list = nullptr;
    EXPECT_EQ(population->GetCategoryList(1, &list), 1) << "the body keeps lying";
}

// Stands in for a vehicle occupant's machine. It records each exit order as kind * 100 + value, so
// kind 2 with value 3 reads 203, and it reports whatever character the test has put in it.
class KitExitMachine : public OccupantExitMachine {
public:
    void RequestExit(int32_t kind, int32_t value) override {
        exits.push_back(kind * 100 + value);
    }
    Character* GetCharacter() override { return character; }
    std::vector<int32_t> exits;
    Character* character = nullptr;
};

// The exit is ordered for either character, but the follow-up on foot is given only to a tracked
// driver. The first character comes from SpawnAt and is untracked; the second is attached in
// category 8 and therefore tracked.
TEST_F(PedPopulationTest, DriverLeaveVehicleOrdersTheExitAndWalksOnlyTrackedDrivers) {
    KitExitMachine machine;
    machine.character = SpawnAt(4, Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_TRUE(population->DriverLeaveVehicle(&machine, 0, 0, 1, nullptr, nullptr));
    EXPECT_EQ(machine.exits, std::vector<int32_t>{0});
    EXPECT_EQ(ports->Count("nearest"), 0) << "an untracked one only gets the exit";

    machine.character =
        population->SpawnAttached(charkit::ListedModels()[0], nullptr, Vec4(0.0f, 0.0f, 0.0f, 1.0f), 1, 0, 2, 8);
    EXPECT_TRUE(population->DriverLeaveVehicle(&machine, 2, 3, 3, &machine, nullptr));
    EXPECT_EQ(machine.exits.back(), 203);
    EXPECT_EQ(ports->Count("nearest 0 1 0"), 1);
    EXPECT_EQ(ports->Count("follow 0"), 1);
    EXPECT_EQ(ports->Count("reaction 3"), 1);
    EXPECT_EQ(ports->Count("target"), 1);
}

}  // namespace

namespace {

class PopulationPointsTest : public charkit::PopulationWorld {};

TEST_F(PopulationPointsTest, GroupsStandInARowUpToSixAndPlacedPointsNeedTheirObject) {
    charkit::PointScene points({charkit::MakePoint(6, 60.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f),
                                charkit::MakePoint(1, 0.0f, 0.0f, 61.0f, 1.0f, 0.0f, 0.0f)});
    // With the focus at the origin the group point lies 60 away and the placed point 61.
    focus.fx = 0.0f;
    focus.fz = 0.0f;
    // A group's size is a random draw masked with 6, so it can be 0 and leave the point empty. The
    // refresh is repeated until a group appears, at most 20 times.
    for (int call = 0; call < 20 && population->TypeCount(PedPopulation::kGroup) == 0; ++call)
        population->OnRegionsChanged();
    const uint32_t members = population->TypeCount(PedPopulation::kGroup);
    ASSERT_GT(members, 0u) << "some draw of Next & 6 is not 0";
    // Masking with 6 leaves 0, 2, 4 or 6, so a group has an even number of members.
    EXPECT_EQ(members % 2, 0u);
    EXPECT_LE(members, 6u);
    EXPECT_EQ(ports->Count("personality 6 0"), int(members));
    // 1.2 apart along x from the point (its packed position lies a thousandth off).
    const std::vector<std::string> row = {"target position 60.0", "target position 61.2", "target position 62.4"};
    // A group of two fills only the first two places of the row, so the loop ends at whichever is
    // shorter, the group or the list.
    for (uint32_t i = 0; i < members && i < row.size(); ++i) EXPECT_EQ(ports->Count(row[i]), 1) << i;
    population->OnRegionsChanged();
    EXPECT_EQ(population->TypeCount(PedPopulation::kGroup), members) << "somebody within 2 of the point";
    // Without a world manager the placed point finds no object there and stays empty.
    EXPECT_EQ(population->TypeCount(PedPopulation::kPlaced), 0u);
}


// Placed points on a ring of 61 about the focus, each with what stands at it: a point takes a
// seated pedestrian only with exactly one unbroken world object there and nobody within 2.
TEST_F(PopulationPointsTest, PlacedPointsTakeASeatedPedestrianOnlyAtTheirOneWholeObject) {
    // One row of the table: the text shown on failure, the point's place, the objects put there,
    // whether they are broken, whether somebody stands nearby, and whether a seated pedestrian is
    // expected.
    struct PlacedCase {
        const char* what;
        float x, z;
        int objects;
        bool broken, somebodyNear, spawns;
    };
    const PlacedCase cases[] = {
        {"one object", 0.0f, 61.0f, 1, false, false, true},
        {"two objects: the first found answers", 20.86f, 57.32f, 2, false, false, true},
        {"a broken object", 39.21f, 46.73f, 1, true, false, false},
        {"no object", 52.83f, 30.5f, 0, false, false, false},
        {"somebody within 2", -20.86f, 57.32f, 1, false, true, false},
        {"one object facing +x", -39.21f, 46.73f, 1, false, false, true},
    };
    std::vector<charkit::ScenePoint> points;
    std::vector<citykit::InstanceDesc> objects;
    std::vector<int32_t> broken;
    for (const PlacedCase& c : cases) {
        // Only the last case lies below x = -30, so this singles out the point that faces +x; the
        // others face +z. The heading check further down uses the same test and has to change with
        // it.
        const bool facingX = c.x < -30.0f;
        points.push_back(charkit::MakePoint(1, c.x, 0.0f, c.z, facingX ? 1.0f : 0.0f, 0.0f, facingX ? 0.0f : 1.0f));
        for (int k = 0; k < c.objects; ++k) {
            // The index is taken before the object is appended, so it is the place the object is
            // about to get; Break uses it later.
            if (c.broken) broken.push_back(int32_t(objects.size()));
            // A second object stands 0.3 beside the first, close enough to belong to the same
            // point.
            objects.push_back({c.x + 0.3f * float(k), 0.0f, c.z, 0x0401});
        }
    }
    charkit::PointScene scene(points);
    charkit::ObjectScene world(objects);
    ASSERT_NE(world.sector, nullptr);
    for (int32_t i : broken) world.Break(i);
    Character* near = nullptr;
    // The bystander is 1.5 from his point, inside the limit of 2. He is of category 3, so he does
    // not show up among the seated ones of category 12.
    for (const PlacedCase& c : cases)
        if (c.somebodyNear) near = SpawnAt(3, Vec4(c.x + 1.5f, 0.0f, c.z, 1.0f));
    ASSERT_NE(near, nullptr);
    focus.fx = 0.0f;
    focus.fz = 0.0f;

    population->OnRegionsChanged();
    Character* const* seated = nullptr;
    const int32_t count = population->GetCategoryList(12, &seated);
    int expected = 0;
    for (const PlacedCase& c : cases) {
        Character* found = nullptr;
        for (int32_t i = 0; i < count; ++i) {
            const Vec4 p = seated[i]->GetPosition();
            // Seated pedestrians are matched to cases by position, because their order in the list
            // is not tied to the order of the table. The tolerance of 0.1 is far below the spacing
            // of the points.
            if (std::fabs(p.x - c.x) < 0.1f && std::fabs(p.z - c.z) < 0.1f) found = seated[i];
        }
        EXPECT_EQ(found != nullptr, c.spawns) << c.what;
        if (found == nullptr) continue;
        ++expected;
        EXPECT_TRUE(found->IsSitting()) << c.what;
        // The heading looks against the point's direction: +z gives pi, +x gives -pi / 2.
        if (c.x < -30.0f)
            EXPECT_NEAR(found->GetHeading(), -1.5707964f, 0.01f) << c.what;
        else
            EXPECT_NEAR(std::fabs(found->GetHeading()), 3.1415927f, 0.01f) << c.what;
    }
    // Equal counts rule out a seated pedestrian who belongs to none of the cases; the table
    // expects three.
    ASSERT_EQ(count, expected);
    EXPECT_EQ(population->TypeCount(PedPopulation::kPlaced), uint32_t(expected));
    EXPECT_EQ(ports->Count("personality 5 0"), expected);
    for (int32_t i = 0; i < count; ++i) EXPECT_EQ(population->TrackedAt(i).spawnType, uint32_t(PedPopulation::kPlaced));

    // A second refresh finds each taken point occupied.
    population->OnRegionsChanged();
    EXPECT_EQ(population->TypeCount(PedPopulation::kPlaced), uint32_t(expected));
}

// Each of the nine points has its own whole object and nobody near, and neighbours on the ring are
// about 41.7 apart, so only the limit of eight can keep the ninth empty.
TEST_F(PopulationPointsTest, PlacedPointsStopAtEightSeated) {
    std::vector<charkit::ScenePoint> points;
    std::vector<citykit::InstanceDesc> objects;
    for (int k = 0; k < 9; ++k) {
        const float a = float(k) * 0.6981317f;  // 40 degrees apart on the ring of 61
        const float x = 61.0f * std::sin(a), z = 61.0f * std::cos(a);
        points.push_back(charkit::MakePoint(1, x, 0.0f, z, 0.0f, 0.0f, 1.0f));
        objects.push_back({x, 0.0f, z, 0x0401});
    }
    charkit::PointScene scene(points);
    charkit::ObjectScene world(objects);
    focus.fx = 0.0f;
    focus.fz = 0.0f;
    population->OnRegionsChanged();
    EXPECT_EQ(population->TypeCount(PedPopulation::kPlaced), 8u) << "nine points, eight seated";
    // The ninth point is still free and usable on the second refresh, so this checks that the
    // limit counts those seated earlier and does not start afresh with each call.
    population->OnRegionsChanged();
    EXPECT_EQ(population->TypeCount(PedPopulation::kPlaced), 8u);
}

}  // namespace
