// The owner and simple pools: spares, reuse of finished instances, stealing by rank, release
// and the sweep.
#include <gtest/gtest.h>

#include "effects/EffectPools.h"
#include "effects/kit/EffectKit.h"

namespace {
using effects::OwnerPool;
using effects::SimplePool;
using effects_kit::KitOwner;

struct Fake {
    explicit Fake(int id) : id(id) {}
    bool Finished() const { return finished; }
    // The finished flag is left as it is, so a Fake marked finished still reports so after being
    // handed out again. The tests rely on setting that flag by hand.
    void ResetForAcquire() {
        ++resets;
        linger = 120;
    }
    int id;
    bool finished = false;
    int resets = 0;
    int linger = 0;
};

using Owners = OwnerPool<Fake, Fake, 3>;

// The pool records the address of slot, not just its value, and writes null through it later. A
// Holder must therefore stay in place while it has an active record.
struct Holder {
    KitOwner owner;
    Fake* slot = nullptr;
};

// Ids are pushed in rising order, so 2 lies on top and the first Acquire gets it, the third gets
// 0.
void Fill(Owners& pool) {
    for (int i = 0; i < 3; ++i) pool.AddSpare(new Fake(i));
}

// Each case first uses up all three spares, so the fourth request has to reuse a finished
// instance, steal one or fail. A larger rank number is weaker: requester 5 passes over rank 4 and
// takes from the first 9.
TEST(OwnerPoolTest, AcquireTakesSpareThenFinishedThenAWeakerHolder) {
    struct Case {
        const char* name;
        int finished;         // index of a finished holder, -1 none
        int holderRanks[3];
        int requesterRank;
        bool nullOwner;
        // This also serves as the index of the active record, since the holders acquire in order
        // and a taken-over record keeps its place.
        int takenFrom;  // holder whose instance is handed over, -1: null
    };
    const Case cases[] = {
        {"finished first", 1, {4, 4, 4}, 4, false, 1},
        {"finished even for no owner", 2, {4, 4, 4}, 4, true, 2},
        {"first ranked above", -1, {4, 9, 9}, 5, false, 1},
        {"equal ranks", -1, {4, 4, 4}, 4, false, -1},
        {"no owner never steals", -1, {9, 9, 9}, 0, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The holders outlive the pool, which empties their slots when destroyed.
        Holder holders[3];
        KitOwner requester(c.requesterRank);
        // A non-null junk value, never dereferenced: only a pool that writes null on failure can
        // turn it into the expected null. Like requester, it is declared before the pool because a
        // successful Acquire records its address.
        Fake* slot = reinterpret_cast<Fake*>(0x1);
        Owners pool;
        Fill(pool);
        for (int i = 0; i < 3; ++i) {
            holders[i].owner.rank = c.holderRanks[i];
            pool.Acquire(&holders[i].owner, &holders[i].slot);
            ASSERT_NE(holders[i].slot, nullptr);
            EXPECT_EQ(holders[i].slot->linger, 120);
        }
        EXPECT_EQ(holders[2].slot->id, 0);  // popped from the top of the stack
        if (c.finished >= 0) holders[c.finished].slot->finished = true;
        // Must be read before the fourth Acquire, which empties the robbed holder's slot.
        Fake* expected = c.takenFrom >= 0 ? holders[c.takenFrom].slot : nullptr;
        const int resets = expected ? expected->resets : 0;
        pool.Acquire(c.nullOwner ? nullptr : &requester, &slot);
        EXPECT_EQ(slot, expected);
        if (c.takenFrom < 0) continue;
        EXPECT_EQ(holders[c.takenFrom].slot, nullptr);  // the robbed holder finds its slot empty
        EXPECT_EQ(expected->resets, resets + 1);
        const auto& record = pool.ActiveRecord(c.takenFrom);  // same position
        EXPECT_EQ(record.slot, &slot);
        EXPECT_EQ(record.owner, c.nullOwner ? nullptr : &requester);
    }
}

// Records 0, 1, 2 become 2, 1 when the first is released, so a record's position is not stable
// across a Release.
TEST(OwnerPoolTest, ReleaseFillsTheGapWithTheLastRecord) {
    Owners pool;
    Fill(pool);
    Holder holders[3];
    for (Holder& h : holders) pool.Acquire(&h.owner, &h.slot);
    Fake* first = holders[0].slot;
    pool.Release(&holders[0].slot);
    EXPECT_EQ(holders[0].slot, nullptr);
    ASSERT_EQ(pool.ActiveCount(), 2);
    EXPECT_EQ(pool.SpareCount(), 1);
    EXPECT_EQ(pool.ActiveRecord(0).slot, &holders[2].slot);
    EXPECT_EQ(pool.ActiveRecord(1).slot, &holders[1].slot);
    // The spare comes back first.
    Holder again;
    pool.Acquire(&again.owner, &again.slot);
    EXPECT_EQ(again.slot, first);
    // The pool is declared before these holders and so is destroyed after them. Releasing every
    // record first keeps its destructor from writing into slots that are already gone.
    pool.Release(&again.slot);
    pool.Release(&holders[1].slot);
    pool.Release(&holders[2].slot);
    EXPECT_EQ(pool.ActiveCount(), 0);
    EXPECT_EQ(pool.SpareCount(), 3);
    // A null slot is ignored.
    Fake* none = nullptr;
    pool.Release(&none);
    EXPECT_EQ(pool.SpareCount(), 3);
}

// The inner scope ends the pool while the holder lives on, which must then see null rather than a
// dangling pointer.
TEST(OwnerPoolTest, DestructionEmptiesTheHoldersSlots) {
    Holder holder;
    {
        Owners pool;
        Fill(pool);
        pool.Acquire(&holder.owner, &holder.slot);
        ASSERT_NE(holder.slot, nullptr);
    }
    EXPECT_EQ(holder.slot, nullptr);
}

TEST(SimplePoolTest, SparesThenTheHighestFinishedAndNullWhileAllRun) {
    SimplePool<Fake, 16> pool;
    for (int i = 0; i < 16; ++i) pool.AddSpare(new Fake(i));
    Fake* taken[16];
    for (Fake*& f : taken) {
        f = pool.Acquire();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->resets, 1);
    }
    // There are no owners or ranks here, so with no spare and nothing finished the request fails
    // instead of stealing.
    EXPECT_EQ(pool.Acquire(), nullptr);
    taken[3]->finished = true;
    taken[9]->finished = true;
    Fake* reused = pool.Acquire();
    EXPECT_EQ(reused, taken[9]);  // the highest index of the active array
    EXPECT_EQ(reused->resets, 2);
}

// Spares start as 0, 1, 2, 3 and Acquire pops 3. The sweep then pulls out 1, the only spare still
// running, leaving 0 and 2.
TEST(SimplePoolTest, TheSweepMovesRunningSparesToTheActiveEnd) {
    SimplePool<Fake, 4> pool;
    Fake* made[4];
    for (int i = 0; i < 4; ++i) pool.AddSpare(made[i] = new Fake(i));
    for (Fake* f : made) f->finished = true;
    made[1]->finished = false;  // started without going through the pool
    Fake* first = pool.Acquire();
    EXPECT_EQ(first, made[3]);
    pool.Sweep();
    // Instance 3 still reports finished yet stays active: the sweep does not send finished
    // instances back to the spares.
    ASSERT_EQ(pool.ActiveCount(), 2);
    EXPECT_EQ(pool.Active(1), made[1]);
    ASSERT_EQ(pool.SpareCount(), 2);
    EXPECT_EQ(pool.Spare(0), made[0]);
    EXPECT_EQ(pool.Spare(1), made[2]);
}

}  // namespace
