/*
 * Checks how hits turn into part deformation, counted vehicle damage, lost wheels and finally an
 * explosion. A kit car is bound to fakes for rules, debris and blasts, and the tests read the
 * results from the vehicle's fields and the fakes' records. Random draws come from a script, so
 * chance decisions and the fuse length are fixed. Time passes only through explicit update calls,
 * at 120 to the second.
 */
#include <gtest/gtest.h>

#include <memory>

#include "vehicles/CoreVehicle.h"
#include "vehicles/VehicleManager.h"
#include "vehicles/kit/VehicleKit.h"
#include "vehicles/kit/VehicleServiceFakes.h"

namespace {

class Damage : public ::testing::Test {
public:
    void SetUp() override {
        KitModelBuilder b = KitCar::Builder().Handling(36, 0.95f).Handling(139, 1.0f).Handling(189, 100.0f);
        // The builder must be changed before Build, which produces the model the vehicle is bound
        // to.
        b.nodes[KitCar::kWheel].record.shapeIndex = 1;  // a wheel with a shape of its own comes off as a body
        b.ModelHandle(KitCar::kWheel, 0x0412);
        model = b.Build();
        dynamics = std::make_unique<KitDynamics>(world.world);
        KitBind(vehicle, *dynamics, *model, &manager);
        vehicle.rules = &rules;
        vehicle.debris = &debris;
        vehicle.blasts = &blasts;
        vehicle.randomFloat = &KitRandomScript::Draw;
        vehicle.contactCountdown = 0;
    }
    void TearDown() override { vehicle.TeardownParts(); }

    KitWorld world;
    VehicleManager manager;
    std::unique_ptr<KitModel> model;
    std::unique_ptr<KitDynamics> dynamics;
    KitRules rules;
    KitDebris debris;
    KitBlasts blasts;
    CoreVehicle vehicle;
};

// With reach 3 the weight is 1 up to distance 2, then falls in a straight line through 0.5 at 3 to
// 0 at 4, which is four thirds of the reach.
TEST_F(Damage, WeightFallsOffBeyondTwoThirdsOfTheReach) {
    const float reach = 3.0f;
    const struct {
        float distance, weight;
    } cases[] = {{0.0f, 1.0f}, {2.0f, 1.0f}, {3.0f, 0.5f}, {4.0f, 0.0f}, {6.0f, 0.0f}};
    for (const auto& c : cases) {
        VehiclePart part;
        // o = 200 x 1 x 0.005 = 1: the contact deforms fully (u = m).
        vehicle.AccumulatePartDamage(&part, 200.0f, c.distance, reach, 0.25f, 1.0f, true, false);
        // The strength 0.25 splits the deformation into 0.75 for A and 0.25 for B, each doubled.
        // At full weight A would be 1.5 and is capped at 1, while B is 0.5; at half weight they
        // are 0.75 and 0.25.
        EXPECT_NEAR(part.deformA, c.weight * 0.75f * 2.0f > 1.0f ? 1.0f : c.weight * 1.5f, 1e-5f) << c.distance;
        EXPECT_NEAR(part.deformB, c.weight * 0.25f * 2.0f, 1e-5f) << c.distance;
        EXPECT_FLOAT_EQ(part.hitStrength, 0.25f);
    }
}

TEST_F(Damage, CountedDamageIsSharedByThePartsExceptForTheInvinciblePlayer) {
    VehiclePart& part = vehicle.parts[1];
    // 60 x 1 x 0.005 gives 0.3, which is returned whole, while the vehicle's damage grows by a
    // sixth of it, 0.05. For the invincible player that total stays put, yet the part still
    // deforms.
    const float x = vehicle.AccumulatePartDamage(&part, 60.0f, 0.0f, 1.0f, 0.5f, 1.0f, true, true);
    EXPECT_FLOAT_EQ(vehicle.damage, 0.3f / 6.0f);
    EXPECT_FLOAT_EQ(x, 0.3f);
    vehicle.ownerKind = 0;
    rules.invincible = true;
    const float before = part.deformA;
    vehicle.AccumulatePartDamage(&part, 60.0f, 0.0f, 1.0f, 0.5f, 1.0f, true, true);
    EXPECT_FLOAT_EQ(vehicle.damage, 0.3f / 6.0f);
    EXPECT_GT(part.deformA, before);
}

TEST_F(Damage, AWheelNeedsTwoKnocksAQuarterSecondApart) {
    const Vec4 atWheel(-0.8f, 0.3f, -1.3f, 1.0f);  // wheel 2, the kit car's wheel node
    vehicle.KnockWheel(atWheel, 1.0f);
    EXPECT_FLOAT_EQ(vehicle.wheelHits[2].knock, 1.0f);
    vehicle.KnockWheel(atWheel, 1.0f);
    EXPECT_FLOAT_EQ(vehicle.wheelHits[2].knock, 1.0f);  // still cooling down
    // At 120 ticks a second, 30 ticks are the quarter second after which a knock counts again.
    for (int i = 0; i < 30; ++i) vehicle.Tick(0);
    EXPECT_EQ(vehicle.wheelHits[2].flagB, 0);
    vehicle.KnockWheel(atWheel, 1.0f);
    EXPECT_EQ(vehicle.wheelHits[2].flagB, 1);
    ASSERT_EQ(debris.bodies.size(), 1u);
    EXPECT_EQ(debris.pieces[0].modelId, 0x0412) << "the wheel node's model, not the vehicle's";
    vehicle.KnockWheel(Vec4(5, 0, 5, 1), 100.0f);  // no wheel within 2 units
    vehicle.KnockWheel(atWheel, 0.2f);             // too weak: w < 0.25
    EXPECT_EQ(debris.bodies.size(), 1u);
}

TEST_F(Damage, TheFuseBurnsFourToSixSecondsThenBlows) {
    vehicle.effectEnabled = 1;
    KitRandomScript::Set({0.3f, 0.5f, 0.25f, 0.75f, 0.5f});
    vehicle.MaybeStartEffect(false);
    EXPECT_FLOAT_EQ(vehicle.effectTimer, 5.0f);
    // The draw 0.5 sets the fuse to 4 + 2 x 0.5 = 5 seconds, or 600 updates. The checks at 598 and
    // 602 leave room for rounding, and the updates after the explosion must not add a second
    // blast.
    for (int i = 0; i < 5 * 120 - 2; ++i) vehicle.UpdateFire();
    EXPECT_TRUE(blasts.calls.empty());
    for (int i = 0; i < 4; ++i) vehicle.UpdateFire();
    ASSERT_EQ(blasts.calls.size(), 1u);
    EXPECT_EQ(blasts.calls[0].strength, 0.8f);
    EXPECT_EQ(blasts.calls[0].radius, 7.5f);
    EXPECT_EQ(blasts.calls[0].kind, 8);
    EXPECT_EQ(blasts.calls[0].variant, 2);
    EXPECT_EQ(vehicle.destroyed, 1);

    // A point hit's chance is 0.075.
    Damage::TearDown();
    Damage::SetUp();
    vehicle.effectEnabled = 1;
    // The draw 0.1 is above the point-hit chance, so the fuse stays unlit, whereas 0.3 was low
    // enough for the other kind of hit.
    KitRandomScript::Set({0.1f, 0.5f});
    vehicle.MaybeStartEffect(true);
    EXPECT_EQ(vehicle.effectTimer, 0.0f);
}

TEST_F(Damage, BoatsAndTheInvinciblePlayerNeverBlow) {
    vehicle.effectEnabled = 1;
    vehicle.ownerKind = 0;
    rules.invincible = true;
    vehicle.effectTimer = 1.0f;
    for (int i = 0; i < 240; ++i) vehicle.UpdateFire();
    EXPECT_EQ(vehicle.effectTimer, 1.0f);  // the fuse stands still

    rules.invincible = false;
    model->dynamicsType = 278;
    // A draw of 0 would pass any positive chance, so it is the boat type that prevents lighting.
    // The timer set by hand below then checks separately that a burning fuse does not blow a boat
    // up either.
    KitRandomScript::Set({0.0f});
    vehicle.effectTimer = 0.0f;
    vehicle.MaybeStartEffect(false);
    EXPECT_EQ(vehicle.effectTimer, 0.0f);  // never lit on a boat
    vehicle.effectTimer = 0.5f;
    for (int i = 0; i < 240; ++i) vehicle.UpdateFire();
    EXPECT_TRUE(blasts.calls.empty());
    EXPECT_EQ(vehicle.destroyed, 0);
}

}  // namespace
