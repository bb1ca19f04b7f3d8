// The contact record carries the two parts that touch, so the game can read their own words.
#include <gtest/gtest.h>

#include <vector>

#include "physics/PhysicsWorldSetup.h"
#include "physics/kit/PhysKit.h"

namespace {

// The part pointers are borrowed and the list is global, so entries outlive the step that made
// them; the test clears the list before each step it inspects.
struct SeenParts {
    const PhysPart* partA;
    const PhysPart* partB;
    int32_t surfaceA, surfaceB;
};
std::vector<SeenParts> g_seen;

// Copies the fields out of the frame during the step, so the test can check them after Step
// returns. It answers the same with or without a frame.
int32_t RecordParts(PhysBody*, PhysBodyHead*, PhysContactFrame* frame) {
    if (frame != nullptr) g_seen.push_back({frame->partA, frame->partB, frame->surfaceA, frame->surfaceB});
    return kPhysPairResolve;
}

PhysPart Worded(PhysPart part, uint32_t word) {
    part.gameWord = word;
    return part;
}

TEST(PhysContactParts, TheFilterSeesTheTouchingPartsOfACompoundAndNoneForTheGround) {
    KitWorld w(KitCapacities(), Vec4(0, 0, 0, 0));
    // A compound whose right-hand box touches a box; each part has its own word.
    KitBlob blob = KitBlobBuilder()
                       .Shape(3.5f)
                       .Part(KitBox(3, 1, 1))
                       .Part(Worded(KitBox(1, 1, 1, KitPlace(-1.5f, 0, 0), 5), 11))
                       .Part(Worded(KitBox(1, 1, 1, KitPlace(1.5f, 0, 0), 6), 22))
                       .Shape(1.8f)
                       .Part(Worded(KitBox(1, 1, 1, Mat44::Identity(), 8), 33))
                       .Build();
    PdlBlob* pdl = blob.Resolve();
    PhysWorld::SetSurfaceCallback(w.world, &PhysicsWorldSetup::SurfaceResponse);
    PhysWorld::SetPairFilter(w.world, &RecordParts);
    PhysBody* compound = KitCreateBody(w.world, PdlBlob::GetEntry(pdl, 0), Vec4(0, 10, 0, 0));
    // The compound's right-hand box spans x 0.5 to 2.5 and this one starts at 3.45 - 1 = 2.45, so
    // they overlap by 0.05. The left-hand box ends at -0.5, far out of reach, so word 22 is the
    // only one that can meet 33.
    PhysBody* box = KitCreateBody(w.world, PdlBlob::GetEntry(pdl, 1), Vec4(3.45f, 10, 0, 0));
    PhysBody::SetFilterWord(compound, 1);
    const Vec4 push(2, 0, 0, 0);
    PhysBody::SetLinearVelocity(compound, &push);
    g_seen.clear();
    PhysWorld::Step(w.world, 1.0f / 120.0f);
    ASSERT_FALSE(g_seen.empty());
    const SeenParts& pair = g_seen[0];
    ASSERT_NE(pair.partA, nullptr);
    ASSERT_NE(pair.partB, nullptr);
    // Either body may come first in the record, so the side is found by its word. If neither side
    // carries 22, the checks below fail.
    const bool compoundFirst = pair.partA->gameWord == 22;
    EXPECT_EQ(PhysPart::GetGameWord(compoundFirst ? pair.partA : pair.partB), 22u);
    EXPECT_EQ(PhysPart::GetGameWord(compoundFirst ? pair.partB : pair.partA), 33u);
    EXPECT_EQ(pair.surfaceA, PhysPart::GetSurface(pair.partA));
    EXPECT_EQ(pair.surfaceB, PhysPart::GetSurface(pair.partB));

    // On the ground the second side has no part, and its word reads 0.
    PhysWorld::DestroyBody(box);
    // The compound's underside is at 10 - 1 = 9, so ground at 9.5 is already 0.5 above it and one
    // step is enough for a contact.
    KitGround::Flat(9.5f, 4);
    PhysWorld::SetGroundCallback(w.world, &KitGround::Callback);
    g_seen.clear();
    PhysWorld::Step(w.world, 1.0f / 120.0f);
    ASSERT_FALSE(g_seen.empty());
    EXPECT_NE(g_seen.back().partA, nullptr);
    EXPECT_EQ(g_seen.back().partB, nullptr);
    EXPECT_EQ(g_seen.back().surfaceB, 4);
    EXPECT_EQ(PhysPart::GetGameWord(g_seen.back().partB), 0u);
}

}  // namespace
