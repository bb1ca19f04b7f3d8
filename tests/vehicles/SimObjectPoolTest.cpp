/*
 * Checks the fixed-slot pools that hand out storage for simulation objects by numeric id. Fake
 * types are registered for one core id and one variant id, so the tests need no real vehicles. A
 * type is registered first, then MakePools allocates, then Create fills slots. The pools and the
 * type registrations are shared by the whole process, so the fixture clears the pools around each
 * test and puts earlier registrations back.
 */
#include <gtest/gtest.h>

#include <vector>

#include "vehicles/SimObjectPool.h"

namespace {

int g_simDestroyed = 0;

// The destructor counts its calls, so a test can tell a destroyed object from a slot that was
// merely freed.
struct alignas(16) FakeCore : RootObject {
    float payload[40] = {};
    ~FakeCore() override { ++g_simDestroyed; }
};
// Larger than FakeCore, so the slot size check for the variant pool cannot be met by a core-sized
// slot.
struct alignas(16) FakeVariant : RootObject {
    float payload[100] = {};
};

// Installs fakes for a core type and a variant type, restoring what was there afterwards.
class PoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Pools left from earlier must go first: MakePools keeps existing ones, whose slots would
        // not be sized for the fakes.
        SimObjectPool::DestroyPools();
        // The sizes are read before registering, because RegisterType returns only the previous
        // constructor.
        coreSize_ = SimObjectPool::TypeSize(293);
        variantSize_ = SimObjectPool::TypeSize(287);
        savedCore_ = SimObjectPool::RegisterType(ObjectId::CoreVehicle293, sizeof(FakeCore), &ConstructSimObjectAt<FakeCore>);
        savedVariant_ = SimObjectPool::RegisterType(ObjectId::TractorUnit, sizeof(FakeVariant),
                                                    &ConstructSimObjectAt<FakeVariant>);
        g_simDestroyed = 0;
    }
    void TearDown() override {
        SimObjectPool::DestroyPools();
        // The fakes are cleared first, then the earlier type is put back if there was one, so an
        // id that had no type ends up without one again.
        SimObjectPool::RegisterType(ObjectId::CoreVehicle293, 0, nullptr);
        SimObjectPool::RegisterType(ObjectId::TractorUnit, 0, nullptr);
        if (savedCore_) SimObjectPool::RegisterType(ObjectId::CoreVehicle293, coreSize_, savedCore_);
        if (savedVariant_) SimObjectPool::RegisterType(ObjectId::TractorUnit, variantSize_, savedVariant_);
    }
    SimObjectConstructor savedCore_ = nullptr;
    SimObjectConstructor savedVariant_ = nullptr;
    uint32_t coreSize_ = 0;
    uint32_t variantSize_ = 0;
};

TEST_F(PoolTest, NullBeforeMakeAndAfterDestroy) {
    // Ids 293 and 287 have constructors registered, and still nothing can be created before the
    // pools are made.
    for (int id : {129, 130, 277, 278, 279, 280, 281, 283, 284, 285, 286, 287, 293, 294, 297, 12})
        EXPECT_EQ(SimObjectPool::Create(id), nullptr) << id;
    SimObjectPool::MakePools();
    RootObject* made = SimObjectPool::Create(293);
    ASSERT_NE(made, nullptr);
    // Release takes an address and frees its slot, so the object is ended by hand beforehand.
    made->~RootObject();
    SimObjectPool::Release(made);
    SimObjectPool::DestroyPools();
    EXPECT_FALSE(SimObjectPool::Exists());
    EXPECT_EQ(SimObjectPool::Create(293), nullptr);
    // Without pools the core pool counts as full.
    EXPECT_TRUE(SimObjectPool::CorePoolFull());
}

TEST_F(PoolTest, StorageSizeFollowsSlotSizeAndCount) {
    SimObjectPool::MakePools();
    for (int p = 0; p < SimObjectPool::kPoolCount; ++p) {
        const uint32_t s = SimObjectPool::SlotSize(p);
        const uint32_t n = static_cast<uint32_t>(SimObjectPool::kSlotCounts[p]);
        // The size is rounded down to 16 and one more block is added, so there is always spare
        // room. A product of 160 gives 176, not 160.
        EXPECT_EQ(SimObjectPool::StorageSize(p), (s * n / 16 + 1) * 16) << p;
        EXPECT_NE(SimObjectPool::Storage(p), nullptr);
    }
    EXPECT_GE(SimObjectPool::SlotSize(SimObjectPool::kCoreVehicles), sizeof(FakeCore));
    EXPECT_GE(SimObjectPool::SlotSize(SimObjectPool::kVariants), sizeof(FakeVariant));
    // A second make keeps the existing pools.
    const std::byte* before = SimObjectPool::Storage(0);
    SimObjectPool::MakePools();
    EXPECT_EQ(SimObjectPool::Storage(0), before);
}

TEST_F(PoolTest, FifteenthCoreRefusedReleasedSlotReusedFirstVariantsRefusedWhenFull) {
    SimObjectPool::MakePools();
    std::vector<RootObject*> made;
    for (int i = 0; i < 13; ++i) made.push_back(SimObjectPool::Create(293));
    RootObject* variant = SimObjectPool::Create(287);
    ASSERT_NE(variant, nullptr);  // variant slots free and the core pool not full
    // The fourteenth core fills its pool. From here on variant ids are refused too, as the loop
    // below checks.
    made.push_back(SimObjectPool::Create(293));
    for (RootObject* m : made) ASSERT_NE(m, nullptr);
    EXPECT_TRUE(SimObjectPool::CorePoolFull());
    EXPECT_EQ(SimObjectPool::Create(293), nullptr);
    for (int id : {287, 288, 289, 290, 291, 292, 295, 296, 297}) EXPECT_EQ(SimObjectPool::Create(id), nullptr) << id;

    // Free slots 3 and 7: the next creation takes slot 3.
    for (int i : {7, 3}) {
        // Slot 7 is freed before slot 3, yet slot 3 is handed out first: the lowest free slot
        // wins, not the one freed last.
        DestroySimObject(made[i]);
    }
    EXPECT_EQ(g_simDestroyed, 2);
    EXPECT_EQ(SimObjectPool::Create(293), made[3]);
    EXPECT_EQ(SimObjectPool::Create(293), made[7]);

    // An address outside every pool, and one just past the core storage's slots, change nothing.
    FakeCore onHeap;
    SimObjectPool::Release(&onHeap);
    SimObjectPool::Release(SimObjectPool::Storage(0) + SimObjectPool::StorageSize(0));
    EXPECT_EQ(SimObjectPool::SlotsInUse(SimObjectPool::kCoreVehicles), 14);
    // An interior address frees its slot.
    SimObjectPool::Release(reinterpret_cast<const std::byte*>(made[5]) + 24);
    // An address 24 bytes into the object was enough to find its slot, and the next creation gets
    // that slot back.
    EXPECT_EQ(SimObjectPool::SlotsInUse(SimObjectPool::kCoreVehicles), 13);
    EXPECT_EQ(SimObjectPool::Create(293), made[5]);
}

TEST_F(PoolTest, UnregisteredAndForeignIdsAreRefused) {
    SimObjectPool::MakePools();
    EXPECT_EQ(SimObjectPool::Create(12), nullptr);
    EXPECT_EQ(SimObjectPool::Create(298), nullptr);
    EXPECT_EQ(SimObjectPool::PoolOf(286), SimObjectPool::kAccessors);
    EXPECT_EQ(SimObjectPool::PoolOf(283), SimObjectPool::kDynamicsModels);
    EXPECT_EQ(SimObjectPool::PoolOf(284), SimObjectPool::kBodies);
}

}  // namespace
