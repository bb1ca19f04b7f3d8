#include <gtest/gtest.h>

#include "core/Factory.h"
#include "core/ScalarMath.h"
#include "session/StreamFocusSet.h"
#include "vehicles/VehicleInterfaces.h"
#include "world/LevelSetup.h"
#include "world/StreamRegion.h"
#include "world/StreamScheduler.h"

namespace {
using S = ServiceId;

class KitTarget : public AiPositionedObject {
public:
    KitTarget(float x, float z) : position(x, 3.0f, z, 1.0f) {}
    // Reads the public field afresh on each call, so a test moves the target by assigning
    // position; the focus set follows at its next Update.
    void GetPosition(Vec4* out) override { *out = position; }
    void GetMatrix(Mat44* out) override { *out = Mat44::Identity(); }
    Vec4 position;
};

class LevelOfMission : public LevelSetup {
public:
    int32_t MissionNumber() override { return mission; }
    int32_t mission = 1;
};

// A focus set over an unconfigured scheduler in its slot, which keeps the registered regions.
struct FocusFixture : ::testing::Test {
    // The focus set is not built here but in Make, so a test can still choose level.mission before
    // the set looks at it.
    FocusFixture() {
        ServiceTable::Set(S::StreamScheduler, &scheduler);
        ServiceTable::Set(S::LevelSetup, &level);
    }
    // The focus set goes first, while both slots are still filled; the scheduler and level members
    // outlive this body. A test that deletes the set itself must null the pointer, or it would be
    // deleted twice.
    ~FocusFixture() override {
        delete focus;
        ServiceTable::Clear(S::StreamScheduler);
        ServiceTable::Clear(S::LevelSetup);
    }
    void Make() {
        focus = new StreamFocusSet();
        focus->Init();
    }
    // Measures in the x/z plane only, so the target's height plays no part.
    float DistanceFrom(const KitTarget& t, bool secondary) const {
        float x = 0.0f, z = 0.0f;
        EXPECT_TRUE(secondary ? focus->SecondaryCentre(&x, &z) : focus->PrimaryCentre(&x, &z));
        const float dx = x - t.position.x, dz = z - t.position.z;
        return SqrtF(dx * dx + dz * dz);
    }

    StreamScheduler scheduler;
    LevelOfMission level;
    StreamFocusSet* focus = nullptr;
};

TEST_F(FocusFixture, PrimaryFollowsItsTargetAndStaysWhereItWasWhenLetGo) {
    Make();
    KitTarget player(100.0f, -20.0f);
    focus->SetTarget(&player);
    ASSERT_NE(focus->PrimaryRegion(), nullptr);
    EXPECT_EQ(scheduler.PrimaryRegion(), focus->PrimaryRegion());
    player.position = Vec4(130.0f, 0.0f, -25.0f, 1.0f);
    focus->Update();
    EXPECT_FLOAT_EQ(DistanceFrom(player, false), 0.0f);
    focus->SetTarget(nullptr);  // detach: streaming stays at the last position
    player.position = Vec4(500.0f, 0.0f, 500.0f, 1.0f);
    focus->Update();
    float x = 0.0f, z = 0.0f;
    focus->PrimaryCentre(&x, &z);
    EXPECT_FLOAT_EQ(x, 130.0f);
    EXPECT_FLOAT_EQ(z, -25.0f);
    // Letting go of the primary target keeps its region registered, unlike the secondary below.
    EXPECT_EQ(scheduler.RegionCount(), 1);
    // A fixed point replaces the region (the old one unregistered) and keeps no target.
    focus->SetFixedPoint(Vec4(-7.0f, 9.0f, 8.0f, 1.0f));
    EXPECT_EQ(scheduler.RegionCount(), 1);
    focus->PrimaryCentre(&x, &z);
    EXPECT_FLOAT_EQ(x, -7.0f);
    EXPECT_FLOAT_EQ(z, 8.0f);
}

TEST_F(FocusFixture, ALeashHoldsTheRegionUntilTheTargetIsFartherAway) {
    Make();
    focus->SetSecondaryLeash(10.0f);  // set first: applies to the focus made next
    KitTarget mark(0.0f, 0.0f);
    focus->SetSecondTarget(&mark);
    mark.position = Vec4(6.0f, 0.0f, 0.0f, 1.0f);
    focus->Update();
    // Starts at 1 so that the zeros expected below can only have been written by SecondaryCentre.
    // The target is 6 away, inside the leash of 10, so the centre has not moved.
    float x = 1.0f, z = 1.0f;
    focus->SecondaryCentre(&x, &z);
    EXPECT_FLOAT_EQ(x, 0.0f);
    EXPECT_FLOAT_EQ(z, 0.0f);
    mark.position = Vec4(9.0f, 0.0f, 12.0f, 1.0f);  // 15 away
    focus->Update();
    // The region moves just far enough to restore the leash: 15 - 10 = 5 of the 15 units, so a
    // third of (9, 12), which is (3, 4).
    EXPECT_NEAR(DistanceFrom(mark, true), 10.0f, 1e-4f);
    focus->SecondaryCentre(&x, &z);
    EXPECT_NEAR(x, 3.0f, 1e-4f);  // on the line towards the old centre
    EXPECT_NEAR(z, 4.0f, 1e-4f);
    // A new leash reaches the present secondary focus.
    focus->SetSecondaryLeash(0.0f);
    focus->Update();
    EXPECT_FLOAT_EQ(DistanceFrom(mark, true), 0.0f);
    focus->SetSecondTarget(nullptr);
    EXPECT_EQ(focus->SecondaryRegion(), nullptr);
    EXPECT_EQ(scheduler.RegionCount(), 0);
}

TEST_F(FocusFixture, APrimaryBesideASecondaryRegistersWithoutThePrimaryFlag) {
    Make();
    KitTarget mark(50.0f, 50.0f), player(0.0f, 0.0f);
    focus->SetSecondTarget(&mark);
    focus->SetTarget(&player);
    EXPECT_EQ(scheduler.RegionCount(), 2);
    // The secondary was set first and holds the scheduler's primary place; the later primary must
    // not take it over.
    EXPECT_EQ(scheduler.PrimaryRegion(), focus->SecondaryRegion());
}

TEST_F(FocusFixture, MissionNineteenKeepsAFixedRegionUntilCleared) {
    level.mission = 19;
    Make();
    ASSERT_NE(focus->FixedRegion(), nullptr);
    float x = 0.0f, z = 0.0f;
    focus->FixedRegion()->Position(&x, &z);
    EXPECT_FLOAT_EQ(x, 520.0f);
    EXPECT_FLOAT_EQ(z, -50.0f);
    EXPECT_EQ(scheduler.PrimaryRegion(), nullptr);  // flag 0
    KitTarget player(0.0f, 0.0f);
    focus->SetTarget(&player);
    // With a live target at the origin, repeated updates must still leave the fixed region where
    // it was.
    for (int i = 0; i < 10; ++i) focus->Update();
    focus->FixedRegion()->Position(&x, &z);
    EXPECT_FLOAT_EQ(x, 520.0f);
    focus->Clear();
    EXPECT_EQ(focus->FixedRegion(), nullptr);
    EXPECT_EQ(focus->PrimaryRegion(), nullptr);
    EXPECT_EQ(scheduler.RegionCount(), 0);
}

TEST_F(FocusFixture, DestroyingFreesEveryRegionTheSecondaryToo) {
    level.mission = 19;
    Make();
    KitTarget mark(50.0f, 50.0f), player(0.0f, 0.0f);
    focus->SetTarget(&player);
    focus->SetSecondTarget(&mark);
    // One region each for the mission's fixed point, the primary and the secondary.
    EXPECT_EQ(scheduler.RegionCount(), 3);
    delete focus;
    focus = nullptr;
    // A secondary left registered would point the scheduler at freed memory.
    EXPECT_EQ(scheduler.RegionCount(), 0);
}

}  // namespace
