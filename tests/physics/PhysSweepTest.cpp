/*
 * Checks how the broadphase turns box intervals on x and z into overlap bits and pair records. A
 * new body's end points wait in a pending list until UpdateSweep merges them; after that,
 * SetPosition alone keeps bits and records current. A record needs overlap on both axes, a pair
 * that is not dormant and room in the table, so the tests read the overlap word and the active
 * count after each kind of change. Each test gets a fresh world, so slots and record counts start
 * from nothing.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "physics/PhysBroadphase.h"
#include "physics/kit/PhysKit.h"

namespace {

class PhysSweep : public testing::Test {
protected:
    // The fullest tests on this fixture hold eight bodies at once; the record limit test passes
    // its own capacity.
    explicit PhysSweep(int32_t capacity = 8) : w(KitCapacities{capacity, 1, 0, 0, 0}) {}

    PhysBody* Create(float x, float z, int shape = 0) {
        return KitCreateBody(w.world, shapes.Get(shape), Vec4(x, 0, z, 0));
    }
    void MoveTo(PhysBody* body, float x, float z) {
        const Vec4 at(x, 0, z, 0);
        PhysBody::SetPosition(body, &at);
    }
    int32_t Slot(const PhysBody* b) { return PhysBroadphase::SlotIndex(bp(), b->proxy); }
    // One 16-bit word per slot pair holds the two axis bits and the record index. Compare the
    // whole word only where no record is expected, and mask it otherwise.
    uint16_t Entry(const PhysBody* a, const PhysBody* b) {
        return bp()->pairs.overlap[PhysPairTable::EntryIndex(Slot(a), Slot(b))];
    }
    // Index 0 means no record, so a pair can have both axis bits set and still fail this check.
    bool HasRecord(const PhysBody* a, const PhysBody* b) { return (Entry(a, b) & kPhysPairIndexMask) != 0; }
    PhysBroadphase* bp() { return w.world->broadphase; }
    void Update() { PhysBroadphase::UpdateSweep(bp()); }
    // The active records' pairs as slot pairs, in iteration order.
    std::vector<std::pair<PhysBody*, PhysBody*>> ActivePairs() {
        std::vector<std::pair<PhysBody*, PhysBody*>> out;
        // The cursor lives in the table itself, so calling this in the middle of another iteration
        // would restart that one.
        PhysPairTable::Rewind(&bp()->pairs);
        PhysBodyPair* pair = nullptr;
        while (PhysPairTable::Next(&bp()->pairs, &pair)) out.push_back({pair->first, pair->second});
        // Next must clear the out pointer when it runs out of records, not leave the last pair in
        // it.
        EXPECT_EQ(pair, nullptr);
        return out;
    }

    KitWorld w;
    KitShapes shapes;
};

class PhysSweepFull : public PhysSweep {
protected:
    PhysSweepFull() : PhysSweep(64) {}
};

}  // namespace

TEST_F(PhysSweep, IntervalsThatOnlyTouchGiveNoPair) {
    PhysBody* a = Create(0, 0);
    PhysBody* b = Create(4, 0.5f);
    // Boxes reach 1 from their centre: on x, [-1, 1] and [3, 5] are apart, while on z, [-1, 1] and
    // [-0.5, 1.5] overlap, hence the z bit alone.
    Update();
    EXPECT_EQ(Entry(a, b), kPhysOverlapZ);
    MoveTo(b, 2, 0.5f);  // x [1, 3] now touches [-1, 1]: no crossing
    EXPECT_EQ(Entry(a, b), kPhysOverlapZ);
    EXPECT_EQ(bp()->pairs.activeCount, 0);
    MoveTo(b, 1.999f, 0.5f);
    EXPECT_EQ(Entry(a, b) & kPhysOverlapBoth, kPhysOverlapBoth);
    EXPECT_TRUE(HasRecord(a, b));
    MoveTo(b, 2.5f, 0.5f);
    EXPECT_EQ(Entry(a, b), kPhysOverlapZ);
    EXPECT_EQ(bp()->pairs.activeCount, 0);
    // Touching on z, whatever the overlap on x.
    MoveTo(b, 0, 4);
    // Coming down from z 4, b now spans z [1, 3] and meets a's upper end at exactly 1, which
    // leaves only the x bit.
    MoveTo(b, 0, 2);
    EXPECT_EQ(Entry(a, b), kPhysOverlapX);
    EXPECT_EQ(bp()->pairs.activeCount, 0);
}

TEST_F(PhysSweep, PassingThroughCreatesTheRecordOnTheLeadingEndAndFreesItOnTheTrailingEnd) {
    PhysBody* a = Create(0, 0);
    PhysBody* b = Create(6, 0.3f);
    Update();
    for (int i = 0; i <= 48; ++i) {
        // Steps of 0.25 are exact in float, so b lands precisely on 2 (i = 16) and on -2 (i = 32).
        // At 2 its leading end equals 1 and there is no record yet; at -2 its trailing end equals
        // -1 and the record is still there.
        const float x = 6.0f - 0.25f * i;
        MoveTo(b, x, 0.3f);
        SCOPED_TRACE(x);
        // Equal coordinates are no crossing: the leading end must pass 1, the trailing end -1.
        const bool overlapping = x < 2.0f && x >= -2.0f;
        EXPECT_EQ(HasRecord(a, b), overlapping);
        EXPECT_EQ(bp()->pairs.activeCount, overlapping ? 1 : 0);
    }
}

TEST_F(PhysSweep, ABodyInsertedInsideAnotherGetsItsPairAtTheFirstMerge) {
    PhysBody* a = Create(0, 0, 1);
    Update();
    PhysBody* b = Create(0.2f, 0.1f);
    EXPECT_EQ(Entry(a, b), 0);
    EXPECT_EQ(bp()->pendingMerge, 1);
    Update();
    EXPECT_EQ(bp()->pendingMerge, 0);
    EXPECT_TRUE(HasRecord(a, b));
    // Bodies created together (both pending) find each other too.
    PhysBody* c = Create(10, 10);
    PhysBody* d = Create(10.5f, 10.5f);
    PhysBody* e = Create(12.5f, 10);
    Update();
    // On x, c spans [9, 11], d [9.5, 11.5] and e [11.5, 13.5]. c stops short of e, but d and e
    // share the value 11.5 and are expected to pair in this merge, unlike boxes that are moved
    // until they touch.
    EXPECT_TRUE(HasRecord(c, d));
    EXPECT_FALSE(HasRecord(c, e));
    EXPECT_TRUE(HasRecord(d, e));
    EXPECT_EQ(Entry(a, c), 0);
}

TEST_F(PhysSweep, IncrementalMovesKeepTheOverlapBitsEqualToTheIntervals) {
    std::vector<PhysBody*> bodies;
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        // Takes 16 bits of the generator's state and scales them to [0, 1). The fixed seed and the
        // unsigned wraparound make the sequence repeatable.
        return static_cast<float>((seed >> 8) & 0xFFFF) / 65536.0f;
    };
    for (int i = 0; i < 8; ++i) bodies.push_back(Create(next() * 8.0f, next() * 8.0f));
    Update();
    std::vector<float> xs(8), zs(8);
    for (int i = 0; i < 8; ++i) xs[i] = bodies[i]->dyn.position.x, zs[i] = bodies[i]->dyn.position.z;
    for (int round = 0; round < 200; ++round) {
        for (int i = 0; i < 8; ++i) {
            xs[i] += (next() - 0.5f) * 0.8f;
            zs[i] += (next() - 0.5f) * 0.8f;
            // There is no Update inside the rounds, so the bits compared below come from the moves
            // alone. Each move shifts a body by at most 0.4 per axis.
            MoveTo(bodies[i], xs[i], zs[i]);
        }
        for (int i = 0; i < 8; ++i) {
            for (int j = i + 1; j < 8; ++j) {
                const PhysBody* a = bodies[i];
                const PhysBody* b = bodies[j];
                const bool ox = a->boxMin.x < b->boxMax.x && b->boxMin.x < a->boxMax.x;
                const bool oz = a->boxMin.z < b->boxMax.z && b->boxMin.z < a->boxMax.z;
                const uint16_t e = Entry(a, b);
                ASSERT_EQ((e & kPhysOverlapX) != 0, ox) << round << " " << i << " " << j;
                ASSERT_EQ((e & kPhysOverlapZ) != 0, oz) << round << " " << i << " " << j;
                ASSERT_EQ((e & kPhysPairIndexMask) != 0, ox && oz);
            }
        }
    }
}

TEST_F(PhysSweep, DormantPairsLoseTheirRecordAndWakingRelinksThem) {
    // Dormant: neither side active or driven, and not asleep against frozen.
    const int32_t states[] = {kPhysActive, kPhysDisabled, kPhysAsleep, kPhysWorldBody, kPhysDriven, kPhysFrozen};
    // Rows and columns follow the order of states. The table is symmetric, so swapping the two
    // bodies must not change the answer.
    const bool dormant[6][6] = {
        {false, false, false, false, false, false}, {false, true, true, true, false, true},
        {false, true, true, true, false, false},    {false, true, true, true, false, true},
        {false, false, false, false, false, false}, {false, true, false, true, false, true},
    };
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) {
            PhysDynState a{}, b{};
            a.state = states[i];
            b.state = states[j];
            EXPECT_EQ(PhysBody::IsDormantPair(&a, &b), dormant[i][j]) << states[i] << " " << states[j];
        }
    }

    PhysBody* a = Create(0, 0);
    PhysBody* b = Create(0.5f, 0.5f);
    Update();
    ASSERT_TRUE(HasRecord(a, b));
    PhysBody::PutToSleep(a);
    EXPECT_TRUE(HasRecord(a, b));  // b is active
    PhysBody::Disable(b);
    EXPECT_EQ(Entry(a, b), kPhysOverlapBoth);  // dropped, both bits kept
    // Nothing moves here, so no end point crosses another; the kept axis bits are what let the
    // wake restore the record.
    PhysBody::Wake(a);
    EXPECT_TRUE(HasRecord(a, b));
    // Asleep against frozen keeps its record; frozen against frozen does not.
    PhysBody::PutToSleep(a);
    PhysBody::Activate(b);
    PhysBody::Freeze(b);
    EXPECT_TRUE(HasRecord(a, b));
    PhysBody::Freeze(a);
    EXPECT_EQ(Entry(a, b), kPhysOverlapBoth);
    const Vec4 j(1, 0, 0, 0);
    PhysBody::ApplyImpulse(a, &j, nullptr);  // frozen stays frozen: still dormant
    EXPECT_EQ(Entry(a, b), kPhysOverlapBoth);
    PhysBody::Activate(a);
    EXPECT_TRUE(HasRecord(a, b));
}

TEST_F(PhysSweep, RemovingABodyClearsItsEntriesWithEverySlotUpToTheHighest) {
    std::vector<PhysBody*> bodies;
    for (int i = 0; i < 8; ++i) bodies.push_back(Create(0.1f * i, 0));
    Update();
    PhysBody* first = bodies[0];
    const int32_t slot = Slot(first);
    // All eight boxes lie within 0.7 of each other on x, giving 8 x 7 / 2 = 28 pairs. Destroying
    // one takes away its 7 and leaves 21.
    ASSERT_EQ(bp()->pairs.activeCount, 28);
    PhysWorld::DestroyBody(first);
    EXPECT_EQ(bp()->pairs.activeCount, 21);
    for (int32_t t = 0; t < bp()->bodySlotCount; ++t) {
        if (t == slot) continue;
        EXPECT_EQ(bp()->pairs.overlap[PhysPairTable::EntryIndex(slot, t)], 0) << t;
    }
    // The next body takes the freed slot and starts without overlaps.
    PhysBody* far = Create(50, 50);
    EXPECT_EQ(Slot(far), slot);
    Update();
    for (size_t i = 1; i < bodies.size(); ++i) EXPECT_EQ(Entry(far, bodies[i]), 0);
    // The new body's upper x end, 51, is the largest, so the tail of the sorted list must belong
    // to the reused slot.
    EXPECT_EQ(bp()->sweepX.sortedTail->slot, slot);
}

TEST_F(PhysSweep, FreeingTheRecordTheIterationStandsOnContinuesAtItsSuccessor) {
    PhysBody* a = Create(0, 0);
    PhysBody* b = Create(0.5f, 0);
    PhysBody* c = Create(10, 0);
    PhysBody* d = Create(10.5f, 0);
    PhysBody* e = Create(20, 0);
    PhysBody* f = Create(20.5f, 0);
    Update();
    const auto pairs = ActivePairs();
    ASSERT_EQ(pairs.size(), 3u);
    PhysPairTable& table = bp()->pairs;
    PhysPairTable::Rewind(&table);
    PhysBodyPair* pair = nullptr;
    ASSERT_TRUE(PhysPairTable::Next(&table, &pair));
    EXPECT_EQ(pair->kind, 0);
    // The cursor stands on the second record: free it as a resting contact would.
    const uint16_t second = static_cast<uint16_t>(table.cursor);
    PhysPairTable::FreePair(&table, second);
    ASSERT_TRUE(PhysPairTable::Next(&table, &pair));
    EXPECT_EQ(std::make_pair(pair->first, pair->second), pairs[2]);
    EXPECT_FALSE(PhysPairTable::Next(&table, &pair));
    (void)a, (void)b, (void)c, (void)d, (void)e, (void)f;
}

TEST_F(PhysSweepFull, BeyondTheRecordLimitAPairWaitsUntilRelinked) {
    std::vector<PhysBody*> bodies;
    for (int i = 0; i < 64; ++i) bodies.push_back(Create(0.01f * i, 0.01f * (i % 7)));
    Update();
    PhysPairTable& table = bp()->pairs;
    // Record 0 is never handed out because index 0 stands for none, which leaves one fewer than
    // the table size.
    EXPECT_EQ(table.activeCount, kPhysPairRecords - 1);
    EXPECT_EQ(table.freeHead, 0);
    // 64 x 63 / 2 = 2016 overlapping pairs: 17 wait with both bits and no record.
    std::vector<std::pair<int, int>> waiting;
    for (int i = 0; i < 64; ++i)
        for (int j = i + 1; j < 64; ++j)
            if (Entry(bodies[i], bodies[j]) == kPhysOverlapBoth) waiting.push_back({i, j});
    ASSERT_EQ(waiting.size(), 17u);
    // Free records by moving away a body that is in no waiting pair.
    int away = -1;
    for (int k = 0; k < 64 && away < 0; ++k) {
        bool free = true;
        // 17 waiting pairs involve at most 34 of the 64 bodies, so a body outside them can always
        // be found.
        for (auto [i, j] : waiting) free = free && i != k && j != k;
        if (free) away = k;
    }
    ASSERT_GE(away, 0);
    MoveTo(bodies[away], 100, 100);
    // The moved body had a record with each of the other 63, and all of those are freed. Freed
    // records are not passed on to waiting pairs by themselves.
    EXPECT_EQ(table.activeCount, kPhysPairRecords - 1 - 63);
    const auto [i, j] = waiting[0];
    EXPECT_EQ(Entry(bodies[i], bodies[j]), kPhysOverlapBoth);  // still waiting
    PhysBody::Activate(bodies[i]);  // relinks it
    EXPECT_TRUE(HasRecord(bodies[i], bodies[j]));
}

TEST_F(PhysSweep, PendingEndPointsMovedBeforeTheMergeKeepTheirOrder) {
    PhysBody* a = Create(0, 0);
    PhysBody* b = Create(10, 0);
    PhysBody* c = Create(20, 0);
    MoveTo(c, 0.5f, 0.5f);  // still pending: re-sorted, no bits yet
    MoveTo(a, 30, 0);
    EXPECT_EQ(Entry(a, c), 0);
    float last = -1e9f;
    for (const PhysEndpoint* e = bp()->sweepX.pendingHead; e != nullptr; e = e->next) {
        // Equal values may stand next to each other; only a descending step breaks the order the
        // merge relies on.
        EXPECT_LE(last, e->value);
        last = e->value;
    }
    Update();
    EXPECT_FALSE(HasRecord(a, c));
    EXPECT_FALSE(HasRecord(b, c));
    // a jumps from x 30 past b to [0, 2], which overlaps c's [-0.5, 1.5]; z overlaps too. The
    // record shows that the merged lists were left in a state later moves can work from.
    MoveTo(a, 1, 0);
    EXPECT_TRUE(HasRecord(a, c));
}
