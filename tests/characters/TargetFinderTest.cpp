/*
 * Checks how a character's finder arrives at its targets. A relation table says which category
 * hunts which, a score falls with distance and drops out beyond a cone, and a list of ten keeps
 * the best candidates in order. Update ties these together: it scans at intervals, fills the list
 * and writes the result into the owner's target records. The first two tests call the static parts
 * directly, while the scan tests spawn characters and count Update calls, since the timing of a
 * scan depends on that number.
 */
#include <gtest/gtest.h>

#include <string>

#include "characters/Character.h"
#include "characters/PedPopulation.h"
#include "characters/TargetFinder.h"
#include "characters/kit/FootScene.h"
#include "characters/kit/PopulationWorld.h"

namespace {

// Row a is the hunter and column b the hunted, and the relation is not symmetric: Get(0, 2) is 0
// while Get(2, 0) is 1. Row 12 and column 12 are all zero, so that category neither hunts nor is
// hunted.
TEST(CategoryRelationTableTest, TheThirteenRows) {
    const char* rows[13] = {
        "0101010101010", "1011111111110", "1100111111000", "0100111111000", "1111000000000",
        "0111000000000", "1111000000000", "0111000000000", "1111000000000", "0111000000000",
        "1100000000000", "0100000000000", "0000000000000",
    };
    for (int a = 0; a < 13; ++a)
        for (int b = 0; b < 13; ++b)
            EXPECT_EQ(CategoryRelationTable::Get(a, b), rows[a][b] - '0') << a << " " << b;
    // A category outside 0 to 12 on either side gives 0 rather than reading past the table.
    EXPECT_EQ(CategoryRelationTable::Get(13, 1), 0);
    EXPECT_EQ(CategoryRelationTable::Get(1, -1), 0);
    // Hit classes sit one below categories. Row 0 alternates 0 and 1, so reading class 0 or 10
    // without the shift would give 0 here instead of 1.
    EXPECT_EQ(CategoryRelationTable::GetByHitClass(0, 0), 1) << "class 0 is category 1";
    EXPECT_EQ(CategoryRelationTable::GetByHitClass(0, 10), 1) << "class 10 is category 11";
    EXPECT_EQ(CategoryRelationTable::GetByHitClass(1, 11), 0) << "nobody hunts 12";
    // Class 12 would shift to category 13, which lies past the last column and so counts as no
    // relation.
    EXPECT_EQ(CategoryRelationTable::GetByHitClass(0, 12), 0) << "nobody";
    EXPECT_EQ(CategoryRelationTable::GetByHitClass(0, -1), 0);
}

TEST(TargetFinderTest, ScoreFalloffAndRanking) {
    const Vec4 o(0.0f, 0.0f, 0.0f, 1.0f), d(0.0f, 0.0f, 2.0f, 0.0f);
    EXPECT_FLOAT_EQ(TargetFinder::Score(o, d, Vec4(0.0f, 0.0f, 5.0f, 1.0f), 2.0f, 0.8f), 2.0f);
    EXPECT_NEAR(TargetFinder::Score(o, d, Vec4(0.0f, 0.0f, 55.0f, 1.0f), 2.0f, 0.8f), 1.0f, 1e-5f) << "half at 55";
    EXPECT_EQ(TargetFinder::Score(o, d, Vec4(0.0f, 0.0f, 100.0f, 1.0f), 2.0f, 0.8f), -1000.0f);
    // This point is 45 degrees off the axis, a cosine of about 0.71 against the bound of 0.8. The
    // direction has length 2, so without normalising it the product would be about 1.41 and the
    // point would pass. Outside the cone gives 0, whereas too far away gives -1000.
    EXPECT_EQ(TargetFinder::Score(o, d, Vec4(5.0f, 0.0f, 5.0f, 1.0f), 2.0f, 0.8f), 0.0f) << "outside the cone";

    // These made-up addresses serve only as identities. InsertCandidate may compare them but must
    // not read through them.
    auto* a = reinterpret_cast<Character*>(0x10);
    auto* b = reinterpret_cast<Character*>(0x20);
    auto* c = reinterpret_cast<Character*>(0x30);
    TargetCandidate list[TargetFinder::kCandidates];
    TargetFinder::InsertCandidate({1.0f, 2, a}, list);
    TargetFinder::InsertCandidate({1.0f, 2, b}, list);
    EXPECT_EQ(list[0].object, a) << "ties keep the order of insertion";
    EXPECT_EQ(list[1].object, b);
    // An object already listed is moved, not added a second time, which is why slot 2 is still
    // empty afterwards.
    TargetFinder::InsertCandidate({1.5f, 2, b}, list);
    EXPECT_EQ(list[0].object, b) << "a better score moves it up";
    EXPECT_EQ(list[1].object, a);
    EXPECT_EQ(list[2].state, 0);
    // Nine entries at 3.0 take slots 0 to 8 and push b, at 1.5, down to slot 9. That makes eleven
    // objects for ten slots, so a at 1.0 drops out.
    for (int i = 0; i < 9; ++i) TargetFinder::InsertCandidate({3.0f, 2, reinterpret_cast<Character*>(0x100 + i)}, list);
    TargetFinder::InsertCandidate({0.5f, 2, b}, list);
    EXPECT_EQ(list[9].object, b) << "a worse score that does not make the ten leaves the old entry";
    // A new object scoring below all ten entries is not stored at all.
    TargetFinder::InsertCandidate({0.1f, 2, c}, list);
    for (const TargetCandidate& e : list) EXPECT_NE(e.object, c);
}

class TargetScanTest : public charkit::PopulationWorld {
protected:
    // The owner's finder updated n times along +z from its chest.
    void Update(Character* owner, int n, const Vec4& direction = Vec4(0.0f, 0.0f, 1.0f, 0.0f)) {
        Vec4 origin = owner->GetPosition();
        origin.y += 0.3f;
        for (int i = 0; i < n; ++i)
            owner->Finder()->Update(origin, direction, owner, &owner->PrimaryTarget(), &owner->SecondaryTarget());
    }
};

// The player, category 0, accepts targets only within a distance window: 2.5 and 20.5 are refused
// and 11.5 passes. Its minimum cosine comes from the finder itself, while category 4 still accepts
// 90 units and uses 0.8 until SetMinScore changes it.
TEST_F(TargetScanTest, PlayerWindowAndCones) {
    Character* player = SpawnAt(0, Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    Character* other = SpawnAt(4, Vec4(50.0f, 0.0f, 0.0f, 1.0f));
    TargetFinder* f = player->Finder();
    ASSERT_NE(f, nullptr);
    const Vec4 o(0.0f, 0.3f, 0.0f, 1.0f);
    float m = 0.0f;
    EXPECT_FALSE(f->AcceptsDistance(player, o, Vec4(0.0f, 0.3f, 2.5f, 1.0f), &m));
    EXPECT_FALSE(f->AcceptsDistance(player, o, Vec4(0.0f, 0.3f, 20.5f, 1.0f), &m));
    ASSERT_TRUE(f->AcceptsDistance(player, o, Vec4(0.0f, 0.3f, 11.5f, 1.0f), &m));
    EXPECT_NEAR(m, 0.9965f, 0.0001f);
    f->SetMinScore(0.5f);
    f->AcceptsDistance(player, o, Vec4(0.0f, 0.3f, 11.5f, 1.0f), &m);
    EXPECT_NEAR(m, 0.9965f, 0.0001f) << "the player's minimum ignores the set one";

    TargetFinder* g = other->Finder();
    EXPECT_TRUE(g->AcceptsDistance(other, o, Vec4(0.0f, 0.3f, 90.0f, 1.0f), &m));
    EXPECT_EQ(m, 0.8f);
    g->SetMinScore(0.9f);
    g->AcceptsDistance(other, o, Vec4(0.0f, 0.3f, 90.0f, 1.0f), &m);
    EXPECT_EQ(m, 0.9f);
}

TEST_F(TargetScanTest, ScansEveryThirtyFirstCallAndReplacesADeadTargetAtOnce) {
    Character* hunter = SpawnAt(4, Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    Character* near = SpawnAt(0, Vec4(0.0f, 0.0f, 6.0f, 1.0f));
    Character* far = SpawnAt(1, Vec4(0.5f, 0.0f, 30.0f, 1.0f));
    // Closest to the hunter and straight ahead, this one would rank above the others if the
    // relation table did not rule it out.
    SpawnAt(5, Vec4(0.0f, 0.0f, 4.0f, 1.0f));  // category 4 does not hunt 5
    Update(hunter, 30);
    EXPECT_EQ(hunter->PrimaryTarget().valid, 0) << "no scan in the first 30 calls";
    Update(hunter, 1);
    ASSERT_EQ(hunter->PrimaryTarget().valid, 1);
    EXPECT_EQ(hunter->PrimaryTarget().object, near);
    EXPECT_EQ(hunter->Finder()->Candidate(1).object, far);
    // The runner-up stays in the candidate list only; the scan does not put it in the secondary
    // record.
    EXPECT_EQ(hunter->SecondaryTarget().valid, 0);

    near->SetAnimCondition(Character::kDead);
    // This is the 32nd call, when no regular scan is due, so the new target comes from the check
    // of the dead one and the list already gathered.
    Update(hunter, 1);
    ASSERT_EQ(hunter->PrimaryTarget().valid, 1);
    EXPECT_EQ(hunter->PrimaryTarget().object, far) << "the next target in the same call";

    // A category-12 finder never finds anybody.
    Character* walker = SpawnAt(12, Vec4(0.0f, 0.0f, 3.0f, 1.0f));
    // 62 calls are twice 31, enough for two scans to come due.
    Update(walker, 62);
    EXPECT_EQ(walker->PrimaryTarget().valid, 0);
}

// While forced records are set, Update takes the targets from them. The 40 calls go past the 31
// that would bring a scan, and a huntable character stands ahead, yet the list stays empty and the
// counter stays at 0.
TEST_F(TargetScanTest, ForcedRecordsAreCopiedWithoutScanning) {
    Character* hunter = SpawnAt(4, Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    SpawnAt(0, Vec4(0.0f, 0.0f, 6.0f, 1.0f));
    TargetRecord first, second;
    first.valid = 1;
    first.aimPoint = Vec4(3.0f, 0.3f, 0.0f, 1.0f);
    second.valid = 0;
    hunter->Finder()->SetForcedTargets(&first, &second);
    Update(hunter, 40);
    EXPECT_EQ(hunter->PrimaryTarget().valid, 1);
    // The test never sets aimDirection. From the origin (0, 0.3, 0) to the aim point (3, 0.3, 0)
    // the unit direction is (1, 0, 0).
    EXPECT_NEAR(hunter->PrimaryTarget().aimDirection.x, 1.0f, 1e-6f) << "recomputed from the origin";
    EXPECT_EQ(hunter->Finder()->Candidate(0).state, 0) << "never scanned";
    EXPECT_EQ(hunter->Finder()->TickCounter(), 0u);
}

TEST_F(TargetScanTest, ACandidateOutsideTheGivenConeEndsInvalidInsteadOfRecursingForever) {
    Character* hunter = SpawnAt(4, Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    SpawnAt(0, Vec4(0.0f, 0.0f, 6.0f, 1.0f));
    // The scan normalises the direction, the cone test takes it as given: with length 0.5 the
    // candidate passes the first and never the second.
    Update(hunter, 31, Vec4(0.0f, 0.0f, 0.5f, 0.0f));
    // Straight ahead the true cosine is about 1, but with the half-length direction the product is
    // about 0.5, below the 0.8 that category 4 requires. Update must still return, with both
    // records invalid.
    EXPECT_EQ(hunter->PrimaryTarget().valid, 0);
    EXPECT_EQ(hunter->SecondaryTarget().valid, 0);
}

TEST_F(TargetScanTest, AKitCarBlocksTheSightLine) {
    charkit::FootScene scene;  // a wall across z = 5, boxes at its kit positions
    const Vec4 o(0.0f, 1.0f, 0.0f, 1.0f);
    EXPECT_FALSE(TargetFinder::HasLineOfSight(o, Vec4(0.0f, 1.0f, 9.0f, 1.0f))) << "the wall";
    EXPECT_TRUE(TargetFinder::HasLineOfSight(o, Vec4(0.0f, 1.0f, 3.0f, 1.0f)));
    PhysBody* car = scene.Box(Vec4(0.0f, 1.0f, -4.0f, 1.0f), 1000.0f);
    // The owner is a made-up address that only marks the body as belonging to a vehicle, so the
    // sight test must not read through it.
    scene.OwnBy(car, reinterpret_cast<VehicleEntityBase*>(0x40));
    EXPECT_FALSE(TargetFinder::HasLineOfSight(o, Vec4(0.0f, 1.0f, -8.0f, 1.0f))) << "a car body";
    // Sight to the open side still passes with the car in place, so the refusal before it comes
    // from the box in the way.
    EXPECT_TRUE(TargetFinder::HasLineOfSight(o, Vec4(3.0f, 1.0f, 0.0f, 1.0f)));
}

}  // namespace
