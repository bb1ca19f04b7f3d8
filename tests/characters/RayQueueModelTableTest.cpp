/*
 * Checks two pieces of character support. A ray queue takes numbered requests, casts one request
 * on each Process call and hands its results over once by that number; the cast test runs it
 * against a wall. A model table picks a model hash by asked and excluded flag bits and by weight,
 * and the last two tests take it from the population their fixture sets up. Weight changes depend
 * on the level's current city, which has to be set before the call.
 */
#include <gtest/gtest.h>

#include <set>

#include "characters/CharacterModelTable.h"
#include "characters/PedPopulation.h"
#include "characters/RayQueue.h"
#include "characters/kit/FootScene.h"
#include "characters/kit/PopulationWorld.h"

namespace {

// The ray covers z to z + 20 at height 1. Against a wall at z = 5, a start at 0 reaches it, while
// a start at -30 ends at -10.
PhysRay Ray(float z) {
    PhysRay r{};
    r.origin = Vec4(0.0f, 1.0f, z, 7.0f);
    r.direction = Vec4(0.0f, 0.0f, 1.0f, 3.0f);
    r.length = 20.0f;
    r.mask = 0xFFFF;
    return r;
}

// Room is judged by adding the new request's rays to the live requests. 58 + 3 exceeds 60 and is
// refused, 58 + 2 just fits, yet LiveCount then rises by one because it counts requests, not rays.
TEST(RayQueueTest, SubmissionsFitSixtyRequestsAndRefusalsUseNoNumber) {
    RayQueue q;
    const PhysRay rays[3] = {Ray(0.0f), Ray(1.0f), Ray(2.0f)};
    for (int i = 0; i < 58; ++i) ASSERT_EQ(q.SubmitRays(rays, 1), i);
    EXPECT_EQ(q.SubmitRays(rays, 3), -1) << "58 live + 3";
    EXPECT_EQ(q.SubmitRays(rays, 4), -1) << "more than a request holds";
    EXPECT_EQ(q.SubmitRays(rays, 0), -1);
    EXPECT_EQ(q.SubmitRays(rays, 2), 58) << "58 live + 2, and the refusals used no number";
    EXPECT_EQ(q.LiveCount(), 59u);
    // Number 3 is live and frees its place. Number 1000 was never given out, so cancelling it must
    // leave the count alone.
    q.CancelRays(3);
    q.CancelRays(1000);
    EXPECT_EQ(q.LiveCount(), 58u);
    EXPECT_EQ(q.SubmitRays(rays, 1), 59) << "numbers keep rising after a cancel";
}

TEST(RayQueueTest, OneCastPerTickOldestFirstCollectedOnce) {
    charkit::FootScene scene;  // a wall across z = 5
    RayQueue q;
    const PhysRay first[2] = {Ray(0.0f), Ray(-30.0f)};
    const PhysRay second[1] = {Ray(1.0f)};
    const int32_t a = q.SubmitRays(first, 2);
    const int32_t b = q.SubmitRays(second, 1);
    PhysRayHit hits[3];
    // A collect that comes too early returns false and keeps the request, which is why the same
    // number succeeds after Process.
    EXPECT_FALSE(q.CollectRays(a, hits)) << "not cast yet";
    // One tick casts every ray of the oldest request, so both of its results are ready together
    // while the other request is untouched.
    q.Process();
    EXPECT_FALSE(q.CollectRays(b, hits)) << "the younger waits a tick";
    ASSERT_TRUE(q.CollectRays(a, hits));
    EXPECT_EQ(hits[0].result, PhysRayHit::kHit);
    EXPECT_EQ(hits[1].result, PhysRayHit::kMiss) << "20 units short of the wall";
    EXPECT_FALSE(q.CollectRays(a, hits)) << "a second collect";
    q.Process();
    EXPECT_TRUE(q.CollectRays(b, hits));
    EXPECT_EQ(q.LiveCount(), 0u);
}

class ModelTableTest : public charkit::PopulationWorld {};

// As the calls below show, the arguments of ChooseModel are the weighted roll, the asked bits, the
// excluded bits, whether a full match is required, and whether weights are ignored.
TEST_F(ModelTableTest, ChoosesByFlagsAndWeights) {
    CharacterModelTable& t = population->Models();
    const auto& listed = charkit::ListedModels();
    const std::set<uint32_t> pedestrians(listed.begin(), listed.begin() + charkit::kPedestrianModels);
    std::set<uint32_t> seen;
    // All 200 calls pass the same roll of 0, so differing results can only come from where the
    // walk starts.
    for (int i = 0; i < 200; ++i) {
        const uint32_t m = t.ChooseModel(0, 0x10, 0, true, false);
        ASSERT_TRUE(pedestrians.count(m)) << std::hex << m;
        seen.insert(m);
    }
    EXPECT_GE(seen.size(), 3u) << "the walk starts at a random candidate";
    EXPECT_EQ(t.CandidateCount(), charkit::kPedestrianModels);

    // Weights (2, 2, 2) of the three 0x30 models, r = 5: the walk starts at 5 mod 3.
    EXPECT_EQ(t.ChooseModel(5, 0x30, 0, true, false), 0x54b76ad8u);
    // No model has 0x40000: the one sharing the most asked bits, else the first entry.
    EXPECT_EQ(t.ChooseModel(0, 0x40010, 0, false, false), listed[0]);
    EXPECT_EQ(t.ChooseModel(0, 0x40000, 0, false, false), charkit::PlayerModelHash());
    // With a full match required there is no falling back, and 0 means that nothing was found.
    EXPECT_EQ(t.ChooseModel(0, 0x40000, 0, true, false), 0u);
    EXPECT_EQ(t.ChooseModel(0, 0x10, 0x10, false, false), charkit::PlayerModelHash()) << "all excluded";

    // Nothing was added to this table, so there is no first entry to fall back on and the constant
    // comes back instead.
    CharacterModelTable empty(1);
    EXPECT_EQ(empty.ChooseModel(0, 0x10, 0, false, false), CharacterModelTable::kFallbackModel);
    EXPECT_EQ(CharacterModelTable::ClassifyModel(0x12345678u), 0x101a1u);
    EXPECT_EQ(CharacterModelTable::ClassifyModel(0xcfea2554u), 0x302b1u);
}

TEST_F(ModelTableTest, CityWeightsReachOnlyTheCitysModels) {
    CharacterModelTable& t = population->Models();
    // Returns 99 for a hash that is not in the table, so a missing model cannot pass for one of
    // the expected weights.
    auto weight = [&](uint32_t hash) {
        for (int i = 0; i < t.Count(); ++i)
            if (t.At(i).hash == hash) return t.At(i).weight;
        return 99u;
    };
    // The city decides which models the mask bits stand for, so it is set before the weights. A
    // bit in the first mask gives weight 4, and one in the last switches the model off.
    level.city = 1;
    t.SetModelWeights(1u << 0, 0, 0, 0);
    EXPECT_EQ(weight(0x54b76ad8u), 4u) << "Miami's bit 1";
    EXPECT_EQ(weight(0x3f92b120u), 2u) << "a Nice model stays";
    // Every pedestrian model off, city by city: none is left to choose.
    t.SetModelWeights(0, 0, 0, ~0u);
    level.city = 4;
    t.SetModelWeights(0, 0, 0, ~0u);
    level.city = 5;
    t.SetModelWeights(0, 0, 0, ~0u);
    level.city = 7;
    t.SetModelWeights(~0u, 0, 0, 0);  // no such city: nothing changes
    // Had the call for city 7 reached any pedestrian model, its first mask would have raised that
    // weight again and this would not be 0.
    EXPECT_EQ(t.ChooseModel(0, 0x10, 0, true, false), 0u);
    EXPECT_NE(t.ChooseModel(0, 0x10, 0, true, true), 0u) << "uniform ignores the weights";
}

}  // namespace
