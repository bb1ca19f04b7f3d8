#include "world/ThrownCharges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kit/ContactStandIns.h"
#include "physics/PhysBody.h"
#include "physics/PhysWorld.h"
#include "core/ScalarMath.h"
#include "physics/kit/PhysKit.h"
#include "tests/world/StreamFakes.h"
#include "world/ContactDispatch.h"
#include "world/ProximityRegistry.h"
#include "world/StreamRegion.h"
#include "world/StreamScheduler.h"

namespace {

constexpr float kRange = 100.0f;

// Keeps a copy of each record in the order Draw adds them, so tests can check order as well as
// content. Nothing empties the list between draws; a test that draws twice into one batch has to
// clear it itself.
struct ChargeBatch : ChargeRenderBatch {
    void Add(const InstanceParams& record) override { records.push_back(record); }
    std::vector<InstanceParams> records;
};

struct ThrownChargesFixture : ::testing::Test {
    void SetUp() override {
        scheduler.ConfigureWith(&source, "city.vkc", 7, 4);
        region.RegisterWith(&scheduler, 0.0f, 0.0f, 40.0f, true);
        regions = scheduler.Proximity();
        services.player.hasPosition = true;
        services.player.position = Vec4(0, 0, 50, 1);  // far from everything
    }
    void TearDown() override {
        // Charges go first, while the physics world, the trail pool and the region are still there
        // to take back what they hold.
        charges.ReleaseAll();
        if (region.Registered()) region.Unregister();
    }
    // Steps until the first explosion; the step number (1-based), or 0 after max steps.
    int StepsToExplosion(int max) {
        for (int step = 1; step <= max; ++step) {
            charges.Tick(kRange, regions);
            // The calls list is never cleared, so calling this again after an explosion would
            // return 1 at once. Tests that call it twice do so only after a first result of 0.
            if (!services.explosions.calls.empty()) return step;
        }
        return 0;
    }
    // The charge stores half of fuseTicks: 240 becomes a fuse of 120, and 20 becomes 10. Expected
    // step counts below have to be worked out from the halved value.
    ProximityChargeParams Params(int32_t fuseTicks, float triggerRadius = 10.0f) {
        ProximityChargeParams p;
        p.speed = 2.0f;
        p.blastStrength = 0.75f;
        p.triggerRadius = triggerRadius;
        p.blastRadius = 6.5f;
        p.fuseTicks = fuseTicks;
        return p;
    }

    StreamWorld streamWorld;
    FakeSource source;
    StreamScheduler scheduler;
    StreamRegion region;
    // Points into the scheduler, so the fixture doesn't free it. Passing null to Tick instead is a
    // case of its own, in which the remaining charges are removed.
    ProximityRegistry* regions = nullptr;
    KitWorld physics;
    ContactStandIns services;
    // Declared last so that it is destroyed first, before the services and the physics world that
    // its bodies and trails come from.
    ThrownCharges charges;
};

const Vec4 kOrigin(0, 0, 0, 1);
const Vec4 kForward(0, 0, 1, 0);

TEST_F(ThrownChargesFixture, ProximityChargeBody) {
    charges.ThrowProximityCharge(Vec4(1, 2, 3, 1), Vec4(0, 0, 1, 0), Params(240));
    const ProximityCharge& c = charges.Proximity(0);
    ASSERT_NE(c.body, nullptr);
    EXPECT_EQ(c.modelHandle, 0xE40D);
    EXPECT_EQ(c.fuse, 120);
    EXPECT_EQ(c.initialFuse, 120);
    EXPECT_FLOAT_EQ(PhysBody::GetMass(c.body), 0.5f);
    const Vec4* inertia = PhysBody::GetInverseInertia(c.body);
    EXPECT_FLOAT_EQ(inertia->x, 0.061f);
    EXPECT_FLOAT_EQ(inertia->y, 0.022f);
    EXPECT_FLOAT_EQ(inertia->z, 0.061f);
    EXPECT_EQ(PhysBody::GetCollisionGroup(c.body), 1);
    EXPECT_EQ(PhysBody::GetFlags(c.body), 0u);
    Vec4 v;
    PhysBody::GetLinearVelocity(c.body, &v);
    EXPECT_FLOAT_EQ(v.z, 2.0f);
    // The previous matrix starts equal to the body's own, so a draw before any physics step blends
    // two equal poses instead of pulling the charge in from an unset one.
    EXPECT_EQ(std::memcmp(&c.previous, PhysBody::GetMatrix(c.body), sizeof(Mat44)), 0);
    const PhysPart* part = PhysShape::GetPart(PhysBody::GetShape(c.body), 0);
    EXPECT_EQ(part->kind, kPhysPartCylinder);
    EXPECT_FLOAT_EQ(part->dim[0], 0.3f);
    EXPECT_FLOAT_EQ(part->dim[1], 0.77f);
    EXPECT_FLOAT_EQ(PhysBody::GetShape(c.body)->boundRadius, 0.05f);
    EXPECT_EQ(charges.CountProximityCharges(), 1);
    Vec4 at;
    charges.ProximityChargePosition(&at, 0);
    EXPECT_FLOAT_EQ(at.x, 1.0f);
    EXPECT_FLOAT_EQ(at.z, 3.0f);
    EXPECT_EQ(at.w, 1.0f);
    // Slot 1 was never thrown into. Asking for its position is allowed and gives the origin with w
    // = 1, so callers can't tell an empty slot from a charge at the origin by position alone.
    charges.ProximityChargePosition(&at, 1);
    EXPECT_EQ(at.x + at.y + at.z, 0.0f);
    EXPECT_EQ(at.w, 1.0f);
}

TEST_F(ThrownChargesFixture, ProximityChargeArmsOnItsTwentyFourthStep) {
    services.player.position = Vec4(6, 0, 0, 1);  // near (radius 10) but 5 or more away
    charges.ThrowProximityCharge(kOrigin, kForward, Params(240));
    // The fuse alone would last until step 122, so 24 shows that the player's nearness set the
    // charge off. At distance 6 the player is inside the trigger radius of 10 but beyond the 5
    // units that would hold the blast back.
    EXPECT_EQ(StepsToExplosion(200), 24);
    const KitImpactResolver::Call& blast = services.explosions.calls[0];
    EXPECT_EQ(blast.kind, 10);
    EXPECT_EQ(blast.variant, 2);
    EXPECT_FLOAT_EQ(blast.strength, 0.75f);
    EXPECT_FLOAT_EQ(blast.radius, 6.5f);
    EXPECT_EQ(blast.position.w, 1.0f);
    EXPECT_EQ(charges.Proximity(0).body, nullptr);
    EXPECT_EQ(charges.CountProximityCharges(), 0);
}

TEST_F(ThrownChargesFixture, ProximityFuseAloneFiresOnStep122) {
    charges.ThrowProximityCharge(kOrigin, kForward, Params(240));
    // The player is 50 units off, outside the trigger radius, so only the fuse counts: 240 halves
    // to 120, and the explosion comes two steps after that, on 122.
    EXPECT_EQ(StepsToExplosion(200), 122);
}

TEST_F(ThrownChargesFixture, NoPlayerObjectCountsAsFarAway) {
    services.player.hasPosition = false;
    charges.ThrowProximityCharge(kOrigin, kForward, Params(20));
    // 20 halves to 10, plus two steps gives 12. This is earlier than the 24 steps that a nearness
    // trigger needs, so a burnt-out fuse doesn't wait for arming.
    EXPECT_EQ(StepsToExplosion(50), 12);
}

TEST_F(ThrownChargesFixture, TriggeredChargeWaitsWhileThePlayerIsWithinFiveUnits) {
    // A trigger radius of 1 keeps the player's position from setting off either charge, which
    // leaves the explicit trigger as the only cause within these few steps.
    charges.ThrowProximityCharge(kOrigin, kForward, Params(240, 1.0f));
    charges.ThrowProximityCharge(Vec4(30, 0, 0, 1), kForward, Params(240, 1.0f));
    charges.TriggerProximityCharge(1);  // the second entry holding a body
    EXPECT_FALSE(charges.Proximity(0).triggered);
    EXPECT_TRUE(charges.Proximity(1).triggered);
    services.player.position = Vec4(30, 0, 4.9f, 1);
    // The triggered charge sits at (30, 0, 0) and the player is 4.9 away, so it is held for all
    // ten steps and keeps its body.
    EXPECT_EQ(StepsToExplosion(10), 0);
    EXPECT_NE(charges.Proximity(1).body, nullptr);
    // Exactly 5.0 already counts as having left: the hold applies only below 5. The blast then
    // comes on the charge's eleventh step, so an explicit trigger doesn't wait for the 24th step
    // either.
    services.player.position = Vec4(30, 0, 5.0f, 1);
    EXPECT_EQ(StepsToExplosion(1), 1);
    EXPECT_EQ(charges.Proximity(1).body, nullptr);
    EXPECT_NE(charges.Proximity(0).body, nullptr);
}

TEST_F(ThrownChargesFixture, BurntOutChargeAlsoWaitsForThePlayerToLeave) {
    services.player.position = Vec4(0, 0, 3, 1);  // within 5, outside the trigger radius 1
    charges.ThrowProximityCharge(kOrigin, kForward, Params(20, 1.0f));
    // The fuse of 10 runs out well inside these 30 steps. That marks the charge as triggered but
    // doesn't explode it, because the player is only 3 units away.
    EXPECT_EQ(StepsToExplosion(30), 0);
    EXPECT_TRUE(charges.Proximity(0).triggered);
    services.player.position = Vec4(0, 0, 8, 1);
    EXPECT_EQ(StepsToExplosion(1), 1);
}

// Follows one fused charge from throw to blast, including the trail it borrows. Unlike a proximity
// charge it takes no parameters: its speed of 15, blast strength of 1 and radius of 10 are the
// same for any throw, and only the fuse length is set from outside.
TEST_F(ThrownChargesFixture, FusedChargeExplodesOnStep152AndGivesItsTrailBack) {
    charges.SetFuseLength(150);
    charges.ThrowFusedCharge(Vec4(1, 2, 3, 1), Vec4(1, 0, 0, 0));
    const FusedCharge& c = charges.Fused(0);
    ASSERT_NE(c.body, nullptr);
    EXPECT_EQ(c.modelHandle, 0xE409);
    EXPECT_EQ(c.fuse, 150);
    EXPECT_FLOAT_EQ(PhysBody::GetMass(c.body), 0.5f);
    EXPECT_FLOAT_EQ(PhysBody::GetInverseInertia(c.body)->y, 0.005f);
    Vec4 v;
    PhysBody::GetLinearVelocity(c.body, &v);
    EXPECT_FLOAT_EQ(v.x, 15.0f);
    EXPECT_EQ(PhysShape::GetPart(PhysBody::GetShape(c.body), 0)->kind, kPhysPartBox);
    ASSERT_EQ(services.effects.log, (std::vector<std::string>{"trail+0"}));
    EXPECT_TRUE(services.effects.trails[0].inUse);
    ASSERT_EQ(services.effects.trails[0].positions.size(), 1u);
    EXPECT_FLOAT_EQ(services.effects.trails[0].positions[0].y, 2.0f);

    // The fuse length isn't halved here: 150 plus two steps gives 152.
    EXPECT_EQ(StepsToExplosion(400), 152);
    const KitImpactResolver::Call& blast = services.explosions.calls[0];
    EXPECT_FLOAT_EQ(blast.strength, 1.0f);
    EXPECT_FLOAT_EQ(blast.radius, 10.0f);
    EXPECT_EQ(blast.kind, 8);
    EXPECT_EQ(blast.variant, 2);
    // The alarm hears one point per step, including the step that explodes, while the trail gets
    // no new position on that last step.
    EXPECT_EQ(services.alarm.points.size(), 152u);
    EXPECT_EQ(services.alarm.points[0].w, 1.0f);
    EXPECT_EQ(services.effects.trails[0].positions.size(), 152u);  // throw + 151 steps
    EXPECT_EQ(charges.Fused(0).body, nullptr);
    EXPECT_EQ(charges.Fused(0).trail, nullptr);
    EXPECT_FALSE(services.effects.trails[0].inUse);
    EXPECT_EQ(services.effects.log.back(), "trail-0");
}

TEST_F(ThrownChargesFixture, FuseLength53LastsFiftyFiveSteps) {
    EXPECT_EQ(ThrownCharges::FuseLengthForMission(180), 53);
    EXPECT_EQ(ThrownCharges::FuseLengthForMission(131), 53);
    EXPECT_EQ(ThrownCharges::FuseLengthForMission(6), 150);
    charges.SetFuseLength(ThrownCharges::FuseLengthForMission(131));
    charges.ThrowFusedCharge(kOrigin, kForward);
    EXPECT_EQ(StepsToExplosion(100), 55);
}

// Both charge kinds use a ring of five slots whose write index wraps to 0 after the fifth throw.
// The sixth throw therefore lands in slot 0 and first releases the charge living there, so the
// count stays at 5.
TEST_F(ThrownChargesFixture, SixthThrowReplacesTheOldest) {
    for (int i = 0; i < 5; ++i) charges.ThrowProximityCharge(Vec4(float(i), 0, 0, 1), kForward, Params(240));
    PhysBody* oldest = charges.Proximity(0).body;
    EXPECT_EQ(charges.ProximityWriteIndex(), 0);
    charges.ThrowProximityCharge(Vec4(9, 0, 0, 1), kForward, Params(240));
    EXPECT_EQ(charges.CountProximityCharges(), 5);
    EXPECT_EQ(charges.ProximityWriteIndex(), 1);
    EXPECT_FLOAT_EQ(PhysBody::GetPosition(charges.Proximity(0).body)->x, 9.0f);
    (void)oldest;  // destroyed: the pool gives it out again
    for (int i = 0; i < 6; ++i) charges.ThrowFusedCharge(Vec4(float(i), 0, 0, 1), kForward);
    EXPECT_EQ(charges.FusedWriteIndex(), 1);
    // Two trails: the first two throws took them, the sixth replaced the first and took its trail back.
    EXPECT_EQ(services.effects.log,
              (std::vector<std::string>{"trail+0", "trail+1", "trail+none", "trail+none", "trail+none", "trail-0",
                                        "trail+0"}));
    EXPECT_FLOAT_EQ(PhysBody::GetPosition(charges.Fused(0).body)->x, 5.0f);
}

TEST_F(ThrownChargesFixture, FailedBodyLeavesTheEntryFree) {
    PhysWorld* world = g_phys.world;
    // Without a world no body can be created, which makes both throws fail. The pointer is put
    // back before the checks because later cleanup needs the real world.
    g_phys.world = nullptr;
    charges.ThrowProximityCharge(kOrigin, kForward, Params(240));
    charges.ThrowFusedCharge(kOrigin, kForward);
    g_phys.world = world;
    EXPECT_EQ(charges.CountProximityCharges(), 0);
    EXPECT_EQ(charges.ProximityWriteIndex(), 0);
    EXPECT_EQ(charges.Fused(0).body, nullptr);
    // A failed throw must leave no trace: the write index stays put and no trail is requested, or
    // the trail would be tied to an entry without a body.
    EXPECT_EQ(charges.FusedWriteIndex(), 0);
    EXPECT_TRUE(services.effects.log.empty());
}

TEST_F(ThrownChargesFixture, ChargesOutOfRegionRangeAreRemoved) {
    charges.ThrowProximityCharge(kOrigin, kForward, Params(240));
    charges.ThrowFusedCharge(kOrigin, kForward);
    charges.ThrowProximityCharge(Vec4(150, 0, 0, 1), kForward, Params(240));
    charges.Tick(kRange, regions);
    EXPECT_EQ(charges.CountProximityCharges(), 1);
    EXPECT_NE(charges.Fused(0).body, nullptr);
    // With no registry nothing counts as in range, so the two charges that survived the first Tick
    // go as well. Removal returns the trail but causes no explosion, as the empty call list shows.
    charges.Tick(kRange, nullptr);
    EXPECT_EQ(charges.CountProximityCharges(), 0);
    EXPECT_EQ(charges.Fused(0).body, nullptr);
    EXPECT_FALSE(services.effects.trails[0].inUse);
    EXPECT_TRUE(services.explosions.calls.empty());
}

// One-frame models live until they have been drawn. Draw marks an entry as drawn and the next Tick
// frees only marked entries, so a model added between the two survives until a later Draw.
TEST_F(ThrownChargesFixture, OneFrameModels) {
    Mat44 m = Mat44::Translation(1, 2, 3);
    charges.DrawModelOnce(m, 3, false);
    // The handle is 0xE400 combined with the index plus 10: 3 gives 13, 0x105 is cut to 5 and
    // gives 15, and 40 gives 50.
    EXPECT_EQ(charges.OneFrame(0).modelHandle, 0xE400 | 13);
    charges.DrawModelOnce(m, 0x105, false);  // index taken as 8 bits
    EXPECT_EQ(charges.OneFrame(1).modelHandle, 0xE400 | 15);

    ChargeBatch batch;
    charges.Draw(ChargeDrawContext(), batch);
    ASSERT_EQ(batch.records.size(), 2u);
    EXPECT_EQ(batch.records[0].flags, 30u);
    EXPECT_EQ(batch.records[0].alpha, 1.0f);
    EXPECT_EQ(batch.records[0].modelHandle, 0xE400 | 13);
    EXPECT_EQ(std::memcmp(&batch.records[0].worldMatrix, &m, sizeof(m)), 0);
    charges.DrawModelOnce(m, 4, false);  // added after the draw: never drawn
    charges.Tick(kRange, regions);
    EXPECT_FALSE(charges.OneFrame(0).active);
    EXPECT_FALSE(charges.OneFrame(1).active);
    EXPECT_TRUE(charges.OneFrame(2).active);
    // No Draw has happened since slot 2 was filled, so further Ticks leave it active.
    charges.Tick(kRange, regions);
    EXPECT_TRUE(charges.OneFrame(2).active);

    for (int i = 3; i < 20; ++i) charges.DrawModelOnce(m, i, false);
    // Three entries plus these seventeen fill the 20 slots. The write index rests at 20 and wraps
    // only on the next add, unlike the charge rings, whose index is back at 0 as soon as they are
    // full.
    EXPECT_EQ(charges.OneFrameWriteIndex(), 20);
    charges.DrawModelOnce(m, 40, false);  // the 21st reuses slot 0
    EXPECT_EQ(charges.OneFrame(0).modelHandle, 0xE400 | 50);
    EXPECT_EQ(charges.OneFrameWriteIndex(), 1);
}

TEST_F(ThrownChargesFixture, OneFrameModelInFrontOfTheCamera) {
    ChargeDrawContext context;
    context.camera = Mat44::Translation(10, 0, 0);
    context.tanHalfFov = 0.5f;
    context.aspect = 1.25f;
    charges.DrawModelOnce(Mat44::Identity(), 0, true);
    ChargeBatch batch;
    charges.Draw(context, batch);
    ASSERT_EQ(batch.records.size(), 1u);
    const Mat44& drawn = batch.records[0].worldMatrix;
    // Works out the expected position by hand. The sideways offset is (0.5 - 0.22) * 5/7 = 0.2,
    // the downward one 0.5 / 1.25 * 5/7, about 0.286, and the forward one 5/7, about 0.714, so the
    // model sits near (10.2, -0.286, -0.714).
    const float k = 5.0f / 7.0f;
    const Vec4 eye(10 + (0.5f - 0.22f) * k, -(0.5f / 1.25f) * k, -k, 1);
    EXPECT_FLOAT_EQ(drawn.m[3][0], eye.x);
    EXPECT_FLOAT_EQ(drawn.m[3][1], eye.y);
    EXPECT_FLOAT_EQ(drawn.m[3][2], eye.z);
    // Row 2 points from the target (camera position - 3 x row 2 = (10, 0, -3)) back to the eye.
    Vec4 z(eye.x - 10, eye.y, eye.z + 3, 0);
    z.Normalise(z);
    EXPECT_NEAR(drawn.m[2][0], z.x, 1e-5f);
    EXPECT_NEAR(drawn.m[2][1], z.y, 1e-5f);
    EXPECT_NEAR(drawn.m[2][2], z.z, 1e-5f);
    EXPECT_TRUE(charges.OneFrame(0).drawn);
}

TEST_F(ThrownChargesFixture, ChargesDrawBlendedBetweenSteps) {
    charges.ThrowProximityCharge(Vec4(0, 10, 0, 1), kForward, Params(240));
    charges.ThrowFusedCharge(Vec4(4, 10, 0, 1), kForward);
    // Steps physics without a Tick, so the body moves on while the previous matrix keeps the pose
    // of the throw.
    PhysWorld::Step(physics.world, 1.0f / 120.0f);
    const Mat44 previous = charges.Proximity(0).previous;
    const Mat44 current = *PhysBody::GetMatrix(charges.Proximity(0).body);
    // If the two poses were equal, any blend weight would pass the check below.
    ASSERT_NE(previous.m[3][1], current.m[3][1]);
    ChargeDrawContext context;
    context.pieceFraction = 0.25f;
    context.night = true;
    ChargeBatch batch;
    charges.Draw(context, batch);
    ASSERT_EQ(batch.records.size(), 2u);
    EXPECT_EQ(batch.records[0].modelHandle, 0xE409);  // fused first
    EXPECT_EQ(batch.records[1].modelHandle, 0xE40D);
    // Night raises the flags from 30 to 94, a difference of 64; the day draw at the end brings
    // them back to 30.
    EXPECT_EQ(batch.records[1].flags, 94u);
    for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col)
            EXPECT_FLOAT_EQ(batch.records[1].worldMatrix.m[r][col],
                            0.75f * previous.m[r][col] + 0.25f * current.m[r][col]);
    context.night = false;
    batch.records.clear();
    charges.Draw(context, batch);
    EXPECT_EQ(batch.records[0].flags, 30u);
}

TEST(ThrownChargeOrientation, DegenerateDirectionsGiveTheIdentity) {
    // A zero direction has no axis to turn about, and neither has one along y, in either sense,
    // since its cross product with the reference axis y is zero. The identity is expected instead
    // of a division by zero.
    const Vec4 cases[] = {Vec4(0, 0, 0, 0), Vec4(0, 1, 0, 0), Vec4(0, -3, 0, 0)};
    for (const Vec4& d : cases) {
        const Quat q = ThrownCharges::ProximityOrientation(d);
        EXPECT_EQ(q.w, 1.0f);
        EXPECT_EQ(q.x * q.x + q.y * q.y + q.z * q.z, 0.0f);
    }
    // The same for the fused charge, whose reference axis is z. Here w need only be finite, while
    // the vector part has to be zero.
    const Vec4 along[] = {Vec4(0, 0, 0, 0), Vec4(0, 0, 2, 0), Vec4(0, 0, -1, 0)};
    for (const Vec4& d : along) {
        const Quat q = ThrownCharges::FusedOrientation(d);
        EXPECT_TRUE(std::isfinite(q.w));
        EXPECT_EQ(q.x * q.x + q.y * q.y + q.z * q.z, 0.0f);
    }
}

TEST(ThrownChargeOrientation, ChargesTurnTheirReferenceAxisOntoTheThrow) {
    const Vec4 directions[] = {Vec4(1, 0, 0, 0), Vec4(0, 1, 0, 0), Vec4(0.6f, 0, 0.8f, 0), Vec4(1, 1, 1, 0),
                               Vec4(-2, 0.5f, -1, 0)};
    for (const Vec4& d : directions) {
        Vec4 unit;
        unit.Normalise(d);
        // Fused: about d x z by the angle between them, which carries d onto z.
        const Quat q = ThrownCharges::FusedOrientation(d);
        EXPECT_NEAR(q.Length(), 1.0f, 1e-3f);
        const Vec4 z = Quat::Rotate(unit, q);
        EXPECT_NEAR(z.x, 0.0f, 5e-3f);
        EXPECT_NEAR(z.y, 0.0f, 5e-3f);
        EXPECT_NEAR(z.z, 1.0f, 5e-3f);
        // Proximity: d turned by 90 (radians) about y first, then carried onto y.
        const float c = CosApprox(90.0f), s = SinApprox(90.0f);
        Vec4 turned(unit.x * c + unit.z * s, unit.y, unit.z * c - unit.x * s, 0);
        // The sine and cosine are approximations, so the turned vector is brought back to unit
        // length before it is compared with a unit axis.
        turned.Normalise(turned);
        const Vec4 y = Quat::Rotate(turned, ThrownCharges::ProximityOrientation(d));
        EXPECT_NEAR(y.x, 0.0f, 5e-3f);
        EXPECT_NEAR(y.y, 1.0f, 5e-3f);
        EXPECT_NEAR(y.z, 0.0f, 5e-3f);
    }
}

// A scripted scene: charges thrown into a physics world whose contacts go through the
// dispatch, stepped together; the hash covers bodies, fuses and everything the services heard.
uint64_t RunChargeScene() {
    StreamedOrigin streamed;
    KitWorld physics;
    KitShapes shapes;
    PhysWorld::SetContactCallback(physics.world, &HandlePhysicsContact);
    KitGround::Flat(0.0f, 11);
    PhysWorld::SetGroundCallback(physics.world, &KitGround::Callback);
    ContactStandIns services;
    services.player.hasPosition = true;
    services.player.position = Vec4(3, 0, 3, 1);
    KitBodyOwner owner(true);
    ThrownCharges charges(&owner.link);
    charges.SetFuseLength(53);
    // Two crates sliding over dusty ground: contacts with a listener on one side only.
    for (int i = 0; i < 2; ++i) {
        PhysBody* crate = nullptr;
        const Vec4 at(float(i) * 4.0f, 1.05f, 0, 0);
        const Quat q = Quat::Identity();
        PhysWorld::CreateBody(physics.world, shapes.Get(0), &at, &q, &crate);
        PhysBody::SetListener(crate, &owner.link);
        const Vec4 slide(8.0f - float(i), -3.0f, 1.0f, 0);
        PhysBody::SetLinearVelocity(crate, &slide);
    }
    uint64_t h = 1469598103934665603ull;
    // Xors in one byte at a time and multiplies, so the hash depends on the order of the values as
    // well as on the values themselves.
    auto mix = [&h](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    };
    for (int tick = 0; tick < 400; ++tick) {
        if (tick % 40 == 0) charges.ThrowFusedCharge(Vec4(0, 2, float(tick % 7), 1), Vec4(0.3f, 0.5f, 1, 0));
        if (tick % 25 == 0)
            charges.ThrowProximityCharge(Vec4(float(tick % 5), 1, 0, 1), Vec4(1, 0.2f, 0.1f, 0), ProximityChargeParams{
                                                                                             3.0f, 0.5f, 4.0f, 6.0f, 90});
        PhysWorld::Step(physics.world, 1.0f / 120.0f);
        // Charges tick on every second physics step, so a fused charge with length 53 lasts 55
        // Ticks, or about 110 physics steps. With a throw every 40 steps, a few are in flight at
        // once without filling the ring.
        if (tick % 2 == 0) charges.Tick(kRange, streamed.scheduler.Proximity());
        // Takes the player from x = 3 to about 23 over the 400 steps, so distances to the charges
        // keep changing during the run.
        services.player.position.x += 0.05f;
    }
    for (int i = 0; i < ThrownCharges::kCharges; ++i) {
        // Matrices are mixed in only for occupied slots, but fuses for empty ones too, so what a
        // freed slot keeps in its fuse also has to be reproducible.
        if (const PhysBody* body = charges.Proximity(i).body) mix(PhysBody::GetMatrix(body), sizeof(Mat44));
        if (const PhysBody* body = charges.Fused(i).body) mix(PhysBody::GetMatrix(body), sizeof(Mat44));
        mix(&charges.Proximity(i).fuse, 4);
        mix(&charges.Fused(i).fuse, 4);
    }
    // Field by field: the records' padding bytes hold whatever the stack held.
    for (const auto& c : services.explosions.calls) {
        mix(&c.position, sizeof(c.position));
        mix(&c.strength, 4), mix(&c.radius, 4), mix(&c.kind, 4), mix(&c.variant, 4);
    }
    for (const auto& p : services.alarm.points) mix(&p, sizeof(p));
    for (const auto& s : services.effects.dust.starts) {
        mix(&s.point, sizeof(s.point));
        mix(&s.direction, sizeof(s.direction));
        mix(&s.strength, 4);
    }
    for (const auto& r : services.sounds.records) {
        mix(&r.surfaceA, 4), mix(&r.surfaceB, 4);
        mix(&r.point, sizeof(r.point));
        mix(&r.impact, sizeof(r.impact));
        mix(&r.reserved, 4), mix(&r.steepness, 4);
    }
    uint64_t seen = owner.seen.size();
    mix(&seen, sizeof(seen));
    // Two scenes in which nothing happened would also hash alike, so the run has to contain
    // explosions and contact sounds to prove anything.
    EXPECT_GT(services.explosions.calls.size(), 0u);
    EXPECT_GT(services.sounds.records.size(), 0u);
    charges.ReleaseAll();
    streamed.region.Unregister();
    return h;
}

TEST(ThrownChargeDeterminism, SameSceneSameHash) { EXPECT_EQ(RunChargeScene(), RunChargeScene()); }

}  // namespace
