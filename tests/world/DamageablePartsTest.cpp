/*
 * Tests what a hit does to an instance of a sector: it is remembered, knocks the part loose,
 * shatters it into bodies and fragments, or hangs it on a hinge. The fixture builds an instance
 * section, binds the sector to it and calls ApplyDamage, which returns 9 when the part is broken
 * and 10 when it is not. Results are read back from the sector's bits and damage memory, the
 * debris slots and the calls recorded by the animated-object fake. Types, debris, animated objects
 * and the seeded random source are set before the first hit, so shatter speeds repeat exactly.
 */
#include <gtest/gtest.h>

#include "physics/PhysWorld.h"
#include "physics/kit/PhysKit.h"
#include "world/DamageFakes.h"
#include "world/WorldPartDamageRandom.h"

namespace {

constexpr uint16_t kOnePiece = 0x0801;    // container 2
constexpr uint16_t kThreePiece = 0x0811;  // pieces 0x0811, 0x0812 (shape 1), 0x0813 (shapeless)
// Lies in container 2 as well (0x0821 >> 10 is 2), but the package is given no type for it, so the
// lookup has nothing to find.
constexpr uint16_t kNoType = 0x0821;

// No instance in the three ranges: damage knocks parts loose.
citykit::InstanceRanges NoRanges() { return citykit::InstanceRanges{{0, 0, 0, 0, -1}}; }

// Place or PlaceChained must run before ApplyDamage, because BindSector is what points the sector
// at its instances. Either may be called again within a test: that clears the sector's bits and
// damage memory but leaves the debris as it is.
class DamageablePartsTest : public ::testing::Test {
protected:
    DamageablePartsTest() : package({citykit::OnePieceType(kOnePiece), citykit::ThreePieceType(kThreePiece)}) {
        debris.SetWorld(&level);
        debris.Init();
        parts.SetTypes(&package.lookup);
        parts.SetDebris(&debris);
        parts.SetAnimated(&animated);
        // Seeding here gives each test the same draw sequence, so a first shatter uses draws 1 to
        // 12 and its speeds can be checked as exact numbers.
        random.Seed(WorldPartDamageRandom::kLevelSeed);
        parts.SetRandom(&random);
    }

    // n instances of a handle along x, no chains.
    void Place(uint16_t handle, int n, citykit::InstanceRanges ranges = NoRanges()) {
        std::vector<citykit::ChainedInstance> list(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            // The spacing shows from x alone which instance a body came from: instance 1 stands at
            // 10.
            list[size_t(i)].instance.x = 10.0f * float(i);
            list[size_t(i)].instance.handle = handle;
        }
        PlaceChained(list, ranges);
    }
    void PlaceChained(const std::vector<citykit::ChainedInstance>& list, citykit::InstanceRanges ranges = NoRanges()) {
        // The section goes into a member because BindSector keeps raw pointers into its bytes; a
        // local vector would leave the sector pointing at freed memory.
        section = citykit::ChainedInstanceSection(3, 4, list, ranges);
        BindSector(sector, section);
    }

    // The amount of damage travels in the impulse and the impact in the velocity, so a test can
    // vary one without the other. flags[1] asks for the damage to be added to what is remembered;
    // flags[0], which forces a break, is left for the test to set.
    static DamageRecord Hit(int32_t index, float damage, bool accumulate = false, Vec4 impact = Vec4(0, 0, 0, 0)) {
        DamageRecord r;
        r.index = index;
        r.impulse = damage;
        r.velocity = impact;
        r.flags[1] = accumulate ? 1 : 0;
        return r;
    }
    // Slots may be empty anywhere in the ring after a removal, so the count walks the whole
    // capacity.
    int LooseBodies() const {
        int n = 0;
        for (int i = 0; i < debris.LooseCapacity(); ++i) n += debris.Loose(i).body != nullptr;
        return n;
    }
    int ActiveFragments() const {
        int n = 0;
        for (int i = 0; i < DebrisManager::kFragmentCapacity; ++i) n += debris.FragmentAt(i).active;
        return n;
    }
    // Damage is kept in fixed point with 32767 for 1.0, so 0.45 is stored as about 14745. One unit
    // is about 0.00003, hence the tolerance of 1e-4 in the tests.
    float Remembered(int i) const { return float(sector.damageMemory[i].damage) / 32767.0f; }

    // Members are destroyed in reverse order, so the physics world goes last, after the debris
    // whose bodies live in it.
    KitWorld physics;
    ScriptedDebrisWorld level;
    DamagePackage package;  // holds the shapes of the debris bodies: outlives the debris
    DebrisManager debris;
    FakeAnimatedObjects animated;
    WorldPartDamageRandom random;
    DamageableParts parts;
    std::vector<uint8_t> section;
    WorldSector sector;
};

TEST_F(DamageablePartsTest, SmallHitsAreRememberedUntilTheFourthBreaksThePart) {
    Place(kOnePiece, 1);
    for (int hit = 1; hit <= 3; ++hit) {
        // The stored sum grows 0.15, 0.30, 0.45 and stays below the break threshold, so the part
        // holds.
        EXPECT_EQ(parts.ApplyDamage(sector, Hit(0, 0.15f, true)), 10) << hit;
        EXPECT_EQ(sector.damageMemory[0].index, 0);
        EXPECT_NEAR(Remembered(0), 0.15f * float(hit), 1e-4f) << hit;
        EXPECT_FALSE(sector.Broken(0));
    }
    // Three hits on the same instance share one entry, so the write position has moved only once.
    EXPECT_EQ(sector.damageWrite, 1);
    // The remembered 0.45 plus 0.15 makes 0.6, which breaks the part; the sector's damage record
    // reports that sum, not the last hit alone.
    EXPECT_EQ(parts.ApplyDamage(sector, Hit(0, 0.15f, true)), 9);
    EXPECT_FLOAT_EQ(sector.damage.impulse, 0.6f);
    EXPECT_TRUE(sector.Broken(0));
    EXPECT_EQ(LooseBodies(), 1);
    EXPECT_NEAR(Remembered(0), 0.45f, 1e-4f);  // the breaking hit is not stored
    EXPECT_EQ(sector.damageMemory[1].index, -1);
}

TEST_F(DamageablePartsTest, TheEleventhRememberedInstanceOverwritesTheOldestEntry) {
    Place(kOnePiece, 11);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(parts.ApplyDamage(sector, Hit(i, 0.1f, true)), 10);
    // The memory is a ring of ten: instances 0 to 9 fill entries 0 to 9, then instance 10 wraps
    // round to entry 0 and leaves the write position at 1.
    EXPECT_EQ(sector.damageMemory[0].index, 10);
    for (int i = 1; i < 10; ++i) EXPECT_EQ(sector.damageMemory[i].index, i);
    EXPECT_EQ(sector.damageWrite, 1);
    // Instance 0 was pushed out: it starts again from nothing.
    EXPECT_EQ(parts.ApplyDamage(sector, Hit(0, 0.1f, true)), 10);
    EXPECT_EQ(sector.damageMemory[1].index, 0);
    // A value of 0.1 rather than 0.2 shows that the first hit on instance 0 was forgotten.
    EXPECT_NEAR(Remembered(1), 0.1f, 1e-4f);
}

TEST_F(DamageablePartsTest, StoredDamageIsLimitedTo16Bits) {
    citykit::PartDamageDesc tough = citykit::OnePieceType(kOnePiece);
    // Raised so that eleven hits, 2.2 in sum, can fill the 16-bit store without breaking the part.
    tough.breakThreshold = 3.0f;
    DamagePackage toughPackage({tough});
    parts.SetTypes(&toughPackage.lookup);
    Place(kOnePiece, 1);
    for (int hit = 0; hit < 10; ++hit) EXPECT_EQ(parts.ApplyDamage(sector, Hit(0, 0.2f, true)), 10);
    // Ten hits of 0.2 make 2.0, stored as about 65534 and just inside the range; the eleventh
    // would need about 72087.
    EXPECT_GT(sector.damageMemory[0].damage, 65000);
    EXPECT_EQ(parts.ApplyDamage(sector, Hit(0, 0.2f, true)), 10);
    EXPECT_EQ(sector.damageMemory[0].damage, 65535);  // 2.2 x 32767 would wrap
    EXPECT_FALSE(sector.Broken(0));
}

TEST_F(DamageablePartsTest, AccumulationIsRefusedAboveADamageThresholdOf02) {
    citykit::PartDamageDesc hard = citykit::OnePieceType(kOnePiece);
    hard.damageThreshold = 0.25f;
    DamagePackage hardPackage({hard});
    parts.SetTypes(&hardPackage.lookup);
    Place(kOnePiece, 1);
    // 5.0 is far above the threshold, so the 10 comes from the refused accumulation alone; the
    // same amount without the flag breaks the part below.
    EXPECT_EQ(parts.ApplyDamage(sector, Hit(0, 5.0f, true)), 10);
    EXPECT_EQ(sector.damageMemory[0].index, -1);
    EXPECT_EQ(parts.ApplyDamage(sector, Hit(0, 5.0f)), 9);
}

TEST_F(DamageablePartsTest, NothingHappensWithoutATypeOrBelowTheThreshold) {
    Place(kNoType, 1);
    EXPECT_EQ(parts.ApplyDamage(sector, Hit(0, 100.0f)), 10);
    Place(kOnePiece, 1);
    EXPECT_EQ(parts.ApplyDamage(sector, Hit(0, 0.2f)), 10);  // at the threshold
    DamageRecord forced = Hit(0, 0.0f);
    // Forces the break whatever the amount, here with zero damage.
    forced.flags[0] = 1;
    EXPECT_EQ(parts.ApplyDamage(sector, forced), 9);
    // Broken and no body: broken already.
    EXPECT_EQ(parts.ApplyDamage(sector, Hit(0, 100.0f)), 9);
    // The hit on the broken part also returned 9 but added nothing: the one body is from the
    // forced break.
    EXPECT_EQ(LooseBodies(), 1);
    // Out of the sector.
    EXPECT_EQ(parts.ApplyDamage(sector, Hit(1, 100.0f)), 10);
    EXPECT_EQ(parts.ApplyDamage(sector, Hit(-1, 100.0f)), 10);
}

TEST_F(DamageablePartsTest, KnockedLoosePieceTakesPieceZerosPoseAndProperties) {
    // Two instances, so that a body at x = 10 proves the pose came from the instance that was hit.
    Place(kOnePiece, 2);
    ASSERT_EQ(parts.ApplyDamage(sector, Hit(1, 1.0f)), 9);
    const LoosePiece& piece = debris.Loose(0);
    ASSERT_NE(piece.body, nullptr);
    EXPECT_EQ(piece.modelHandle, kOnePiece);
    EXPECT_FLOAT_EQ(piece.body->matrix.m[3][0], 10.0f);
    EXPECT_FLOAT_EQ(PhysBody::GetMass(piece.body), 4.0f);
    EXPECT_FLOAT_EQ(PhysBody::GetInverseInertia(piece.body)->y, 0.6f);
    EXPECT_EQ(PhysBody::GetCollisionGroup(piece.body), DebrisManager::kCollideAllGroup);  // template flag set
    EXPECT_EQ(PhysBody::GetFlags(piece.body), DebrisManager::kPieceFlags);
    EXPECT_EQ(PhysBody::GetFilterWord(piece.body), 0);  // one piece: no filter
    EXPECT_EQ(ActiveFragments(), 0);
}

TEST_F(DamageablePartsTest, OnePieceTypesNeverShatter) {
    Place(kOnePiece, 1);
    // Both a huge amount and an impact are given, which leaves the type's single piece as the
    // reason it does not shatter.
    EXPECT_EQ(parts.ApplyDamage(sector, Hit(0, 1e6f, false, Vec4(12, 0, 0, 0))), 9);
    EXPECT_EQ(LooseBodies(), 1);
    EXPECT_EQ(ActiveFragments(), 0);
    EXPECT_EQ(random.Index(), 40 % 17);  // no draw after the seeding
}

// Shatters instance 0 of the three-piece type with impact (12, 0, 0).
class ShatterTest : public DamageablePartsTest {
protected:
    // Returns void because ASSERT macros need it. A failed assert leaves only this helper, so the
    // test body would still go on.
    void ShatterOne() {
        Place(kThreePiece, 1);
        ASSERT_EQ(parts.ApplyDamage(sector, Hit(0, 1.0f, false, Vec4(12, 0, 0, 0))), 9);
    }
};

TEST_F(ShatterTest, PiecesWithShapesBecomeBodiesAndShapelessOnesFragments) {
    ShatterOne();
    EXPECT_TRUE(sector.Broken(0));
    // Piece 0 yields neither a body nor a fragment when the part shatters: piece 1 becomes the
    // body and piece 2 the fragment.
    ASSERT_EQ(LooseBodies(), 1);
    const LoosePiece& piece = debris.Loose(0);
    EXPECT_EQ(piece.modelHandle, kThreePiece + 1);
    EXPECT_FLOAT_EQ(piece.body->matrix.m[3][1], 1.0f);
    EXPECT_EQ(PhysBody::GetCollisionGroup(piece.body), DebrisManager::kCollideAllGroup);  // flag bit 0
    EXPECT_EQ(PhysBody::GetFilterWord(piece.body), 0);
    ASSERT_EQ(ActiveFragments(), 1);
    const Fragment& fragment = debris.FragmentAt(0);
    EXPECT_EQ(fragment.modelHandle, kThreePiece + 2);
    EXPECT_FLOAT_EQ(fragment.current.m[3][0], 1.0f);
    EXPECT_EQ(fragment.timer, 0);
}

TEST_F(ShatterTest, Impact12GivesUpSpeedsBetween2And4FromTheGoldenDraws) {
    ShatterOne();
    // Draws 7-12 after seeding with 327 belong to piece 2: r4 = -0.23157, r5 = 0.14359,
    // r6 = 0.0068153; linear scale 12 / 6 = 2, half the impact (6, 0, 0) added.
    const Fragment& fragment = debris.FragmentAt(0);
    // In numbers: x = 0.01363 + 6 = 6.01363, y = 2 x 1.64359 = 3.28719, z = -0.46315. The added
    // 1.5 is what keeps y pointing up.
    EXPECT_NEAR(fragment.linearVelocity.x, 2.0f * 0.0068153f + 6.0f, 1e-4f);
    EXPECT_NEAR(fragment.linearVelocity.y, 2.0f * (0.14359403f + 1.5f), 1e-4f);
    EXPECT_NEAR(fragment.linearVelocity.z, 2.0f * -0.23157386f, 1e-4f);
    // Angular scale 6: (r3, r2, r1) = (-0.14425, 0.0070847, 0.22505).
    EXPECT_NEAR(fragment.angularVelocity.x, 6.0f * -0.14425032f, 1e-4f);
    EXPECT_NEAR(fragment.angularVelocity.z, 6.0f * 0.22505498f, 1e-4f);
    Vec4 v;
    PhysBody::GetLinearVelocity(debris.Loose(0).body, &v);
    // A draw between -0.5 and 0.5 puts y in 2 x [1, 2) and z in 2 x [-0.5, 0.5).
    EXPECT_GE(v.y, 2.0f);
    EXPECT_LT(v.y, 4.0f);
    EXPECT_GE(v.z, -1.0f);
    EXPECT_LT(v.z, 1.0f);
    EXPECT_NEAR(v.y, 2.0f * (-0.30383676f + 1.5f), 1e-4f);  // piece 1: r5 = draw 5
}

TEST(WorldPartDamageRandomTest, GoldenDrawsAfterSeed327) {
    WorldPartDamageRandom random;
    random.Seed(327);
    const uint32_t golden[6] = {0x571e3733u, 0xf0e1ba1cu, 0xe9dcc40bu, 0x9b52c28eu, 0xb237c0e8u, 0xfb9c3ca9u};
    // The seventh draw, read as a float after these six words, is the r1 of piece 2 in the shatter
    // test above.
    for (uint32_t word : golden) EXPECT_EQ(random.Next(), word);
    EXPECT_NEAR(random.NextFloat(), 0.22505498f, 1e-7f);  // 0x399d3406
}

TEST_F(ShatterTest, AnAnimatedInstanceWithoutABodyShattersFromItsInstanceMatrix) {
    Place(kThreePiece, 2);
    // Marked as animated while the fake has no body to offer, so the pose must come from the
    // instance: 10 for instance 1 plus piece 2's offset of 1.
    sector.animated.set(1);
    ASSERT_EQ(parts.ApplyDamage(sector, Hit(1, 1.0f)), 9);
    EXPECT_FLOAT_EQ(debris.FragmentAt(0).current.m[3][0], 11.0f);
    EXPECT_EQ(animated.calls, std::vector<std::string>{"stop 1 destroy"});
}

TEST_F(ShatterTest, ABrokenLoosePieceShattersFromItsBodyWhichLeavesTheDebris) {
    Place(kThreePiece, 1);
    DamageRecord knock = Hit(0, 0.3f);  // above the damage threshold, below the break one
    ASSERT_EQ(parts.ApplyDamage(sector, knock), 9);
    PhysBody* body = debris.Loose(0).body;
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(PhysBody::GetFilterWord(body), reinterpret_cast<intptr_t>(sector.instanceArray));  // several pieces
    const Vec4 to(5.0f, 2.0f, 0.0f, 0.0f);
    // Moving the body off its instance at the origin and giving it a speed makes visible which of
    // the two the pieces start from.
    PhysBody::SetPosition(body, &to);
    const Vec4 up(0.0f, 3.0f, 0.0f, 0.0f);
    PhysBody::SetLinearVelocity(body, &up);
    DamageRecord hit = Hit(0, 1.0f);
    // A hit on a broken part without a body changes nothing; naming the body here is what lets it
    // shatter.
    hit.dynamicBody = body;
    ASSERT_EQ(parts.ApplyDamage(sector, hit), 9);
    EXPECT_EQ(debris.Loose(0).body, nullptr);  // removed
    ASSERT_EQ(ActiveFragments(), 1);
    EXPECT_FLOAT_EQ(debris.FragmentAt(0).current.m[3][0], 6.0f);  // piece 2's offset from the body
    // With impact 0 the linear scale is 0 / 6 = 0, so the random share drops out and the body's
    // own 3.0 remains.
    EXPECT_NEAR(debris.FragmentAt(0).linearVelocity.y, 3.0f, 1e-5f);  // body velocity, no impact
}

struct ChainCase {
    int32_t hit;
    // Ascending, because the test gathers the broken indices from 0 upwards.
    std::vector<int32_t> broken;
};

TEST_F(DamageablePartsTest, AHitBreaksTheWholePartChain) {
    const ChainCase cases[] = {
        {0, {0}},
        {1, {1, 2}},
        {2, {1, 2}},
        {4, {3, 4, 5}},
        {6, {6, 7, 8}},  // 8 leads back to 7, never to 6: the walk ends after the instance count
    };
    for (const ChainCase& c : cases) {
        PlaceChained(citykit::Chains(kOnePiece));
        // Binding again clears the broken bits but not the debris, so without this the bodies of
        // the previous case would be counted too.
        debris.Init();
        EXPECT_EQ(parts.ApplyDamage(sector, Hit(c.hit, 1.0f)), 9) << c.hit;
        std::vector<int32_t> broken;
        for (int32_t i = 0; i < 9; ++i)
            if (sector.Broken(i)) broken.push_back(i);
        EXPECT_EQ(broken, c.broken) << c.hit;
        // In the last case the walk meets 7 a second time, yet no second body comes of it.
        EXPECT_EQ(LooseBodies(), int(c.broken.size())) << c.hit;
    }
}

TEST_F(DamageablePartsTest, AChainIndexOutsideTheSectorEndsTheWalk) {
    std::vector<citykit::ChainedInstance> list = citykit::Chains(kOnePiece);
    // Instance 1 leads to 2 in the unchanged chains; with 900, beyond the nine instances, only
    // instance 1 itself comes loose.
    list[1].next = 900;
    PlaceChained(list);
    EXPECT_EQ(parts.ApplyDamage(sector, Hit(1, 1.0f)), 9);
    EXPECT_EQ(LooseBodies(), 1);
}

TEST_F(DamageablePartsTest, AnimatableInstancesSwingOnAHinge) {
    // The default ranges, unlike NoRanges, make instance 0 animatable, so the hit goes to the
    // animated-object manager first.
    Place(kOnePiece, 1, citykit::InstanceRanges{});
    PhysBody* body = nullptr;
    const Vec4 at(0, 0, 0, 1);
    const Quat q = Quat::Identity();
    // Created without a shape, and given an arbitrary filter word next, so the checks below show
    // that the hit replaces both.
    ASSERT_EQ(PhysWorld::CreateBody(physics.world, nullptr, &at, &q, &body), 2);
    PhysBody::SetFilterWord(body, 77);
    animated.body = body;
    animated.hinge = true;
    EXPECT_EQ(parts.ApplyDamage(sector, Hit(0, 1.0f)), 9);
    // Instance 0 was not animated yet, so it is started (forward, not negated, speed 1, mode -1)
    // before the hinge is made.
    EXPECT_EQ(animated.calls, (std::vector<std::string>{"start 0 f " + std::to_string(1.0f) + " -1", "hinge 0"}));
    EXPECT_TRUE(sector.Broken(0));
    EXPECT_EQ(sector.damage.dynamicBody, body);
    EXPECT_EQ(PhysBody::GetCollisionGroup(body), 3);
    EXPECT_FLOAT_EQ(PhysBody::GetMass(body), 4.0f);
    EXPECT_NE(PhysBody::GetShape(body), nullptr);
    EXPECT_EQ(PhysBody::GetFilterWord(body), 0);  // one piece
    EXPECT_EQ(LooseBodies(), 0);
    // The debris did not take this body, so the test has to destroy it.
    PhysWorld::DestroyBody(body);
}

TEST_F(DamageablePartsTest, WithoutAHingeTheBodyDropsIntoTheDebris) {
    Place(kOnePiece, 1, citykit::InstanceRanges{});
    // Already animated, hence no start call in the record below.
    sector.animated.set(0);
    PhysBody* body = nullptr;
    const Vec4 at(0, 0, 0, 1);
    const Quat q = Quat::Identity();
    ASSERT_EQ(PhysWorld::CreateBody(physics.world, nullptr, &at, &q, &body), 2);
    animated.body = body;
    EXPECT_EQ(parts.ApplyDamage(sector, Hit(0, 1.0f)), 9);
    // The body is kept when the animation stops because the debris adopts that same body;
    // destroying it would leave slot 0 with a dangling pointer.
    EXPECT_EQ(animated.calls, (std::vector<std::string>{"hinge 0", "stop 0 keep"}));
    EXPECT_EQ(debris.Loose(0).body, body);
    EXPECT_EQ(PhysBody::GetFlags(body), DebrisManager::kAdoptedFlags);
    EXPECT_TRUE(sector.Broken(0));
}

TEST_F(DamageablePartsTest, WithoutABodyTheSwingingPartIsKnockedLoose) {
    Place(kOnePiece, 1, citykit::InstanceRanges{});
    EXPECT_EQ(parts.ApplyDamage(sector, Hit(0, 1.0f)), 9);
    // Call 0 is the start. The stop follows directly, because without a body no hinge is tried,
    // and the debris then creates a body of its own.
    EXPECT_EQ(animated.calls[1], "stop 0 destroy");
    EXPECT_EQ(LooseBodies(), 1);
    EXPECT_TRUE(sector.Broken(0));
}

}  // namespace
