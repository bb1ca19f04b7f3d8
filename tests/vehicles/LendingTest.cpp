/*
 * Checks how a VehicleManager lends out things in short supply: vertex rings, deformation blocks
 * and articulation chains. The fixture places vehicles along the x axis and fills their blocks
 * with rings or mark counts by hand; a test then asks for one more than the store holds and looks
 * at which vehicle had to give. Rings and blocks are chosen by distance or marks, chains by owner
 * kind. The chain tests work through AddUser and ReleaseUser, whose count decides how long a
 * vehicle keeps its chain.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "physics/PhysBody.h"
#include "physics/PhysWorld.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/DeformDataBlock.h"
#include "vehicles/VehicleManager.h"
#include "vehicles/kit/VehicleKit.h"

namespace {

// Ignores uploads, so the ring stores can run without a graphics device.
struct NullBuffer : RingVertexBuffer {
    void Update(const RingBufferBlock&) override {}
};

// The vehicles are declared last and are also cleared in TearDown, so they go before the manager,
// model and dynamics they were bound to.
class Fleet : public ::testing::Test {
protected:
    void SetUp() override {
        manager.InitDeformStores(&buffer, &buffer);
        model = KitCar::Build();
    }
    void TearDown() override {
        // The manager was given bare pointers, so each vehicle is taken off its list before being
        // destroyed.
        for (auto& v : vehicles) manager.RemoveVehicle(v.get());
        vehicles.clear();
    }
    // Vehicles and their dynamics share an index: dynamics[1] belongs to the second vehicle added.
    // The returned pointer stays good as the vectors grow, because only the unique_ptrs move.
    CoreVehicle* Add(float x) {
        dynamics.push_back(std::make_unique<KitDynamics>(world.world, Vec4(x, 1, 0, 1)));
        vehicles.push_back(std::make_unique<CoreVehicle>());
        CoreVehicle* v = vehicles.back().get();
        KitBind(*v, *dynamics.back(), *model, &manager);
        manager.AddVehicle(v);
        return v;
    }
    // Lends the vehicle a ring of the kind for the slot of a part, as a mark would.
    void Hold(CoreVehicle* v, int part, int kind, int slot) {
        if (!v->deformData) v->AcquireDeformData();
        ASSERT_NE(v->deformData, nullptr);
        Vec4 at;
        v->GetPosition(&at);
        VertexRing* ring = manager.TakeDeformRing(kind, v, at);
        ASSERT_NE(ring, nullptr);
        // The slot and both counters must change together, as the manager picks what to take back
        // from them. Callers fill the slots of a part from 0 upwards without gaps.
        v->deformData->rings[part][kind][slot] = ring;
        ++v->deformData->ringCount;
        ++v->deformData->parts[part].ringCounts[kind];
    }
    void Marks(CoreVehicle* v, int count) {
        if (!v->deformData) v->AcquireDeformData();
        ASSERT_NE(v->deformData, nullptr);
        // Old marks are cleared first, so a second call replaces the count instead of adding to
        // it.
        for (auto& part : v->deformData->parts)
            for (int32_t& marks : part.markCounts[0]) marks = 0;
        // Spreads the count at up to 16 per slot and eight slots per part: 100 becomes six slots
        // of 16 and one of 4, and 200 runs on into the second part.
        for (int i = 0; count > 0; ++i, count -= 16) v->deformData->parts[i / 8].markCounts[0][i % 8] = count > 16 ? 16 : count;
    }

    KitWorld world;
    NullBuffer buffer;
    VehicleManager manager;
    std::unique_ptr<KitModel> model;
    std::vector<std::unique_ptr<KitDynamics>> dynamics;
    std::vector<std::unique_ptr<CoreVehicle>> vehicles;
};

TEST_F(Fleet, StoresHoldTheirDocumentedCounts) {
    EXPECT_EQ(manager.FreeRings(0), 16);
    EXPECT_EQ(manager.FreeRings(1), 4);
    EXPECT_EQ(manager.FreeBlocks(), 3);
    VertexRing* ring = manager.TakeDeformRing(1, nullptr, Vec4(0, 0, 0, 1));
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->Capacity(), 16u);
    EXPECT_EQ(ring->RenderHandle(), (3 | (62 << 10)));  // the top of the store: index 3
    EXPECT_EQ(ring->RenderWord(), 0x1f000cu);
    // Takes the address of the pointer so that it can clear the caller's copy, leaving no way to
    // use the ring after its return.
    manager.ReturnDeformRing(1, &ring);
    EXPECT_EQ(ring, nullptr);
    EXPECT_EQ(manager.FreeRings(1), 4);
}

TEST_F(Fleet, SixteenRingsOutTheFarthestHolderGivesOne) {
    CoreVehicle* a = Add(0);
    CoreVehicle* b = Add(50);
    CoreVehicle* c = Add(100);
    // Odd s goes to part 1 and even s to part 2, each filling slots 0 to 3. With b's eight rings
    // that makes 16, the whole store of kind 0.
    for (int s = 0; s < 8; ++s) Hold(a, s % 2 ? 1 : 2, 0, s / 2);
    for (int s = 0; s < 8; ++s) Hold(b, 3, 0, s);
    ASSERT_EQ(manager.FreeRings(0), 0);
    EXPECT_EQ(c->DeformRingCount(), 0);

    // Requested at c: a is 100 away, b 50.
    VertexRing* ring = manager.TakeDeformRing(0, c, Vec4(100, 1, 0, 1));
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(a->DeformRingCount(), 7);
    EXPECT_EQ(b->DeformRingCount(), 8);
    // a's part records: part 1's reference point lies at +x, part 2's at -x of a; the point is
    // at +x, so part 2 gave its last ring (slot 3).
    EXPECT_EQ(a->deformData->parts[2].ringCounts[0], 3);
    EXPECT_EQ(a->deformData->rings[2][0][3], nullptr);
    EXPECT_NE(a->deformData->rings[2][0][2], nullptr);
    // The ring passes on empty, without the vertices of the vehicle that gave it.
    EXPECT_EQ(ring->Filled(), 0u);

    // The requester itself may be the farthest.
    manager.ReturnDeformRing(0, &ring);
    Hold(c, 1, 0, 0);
    // Seen from x = -500, a is 500 away, b 550 and c 600, so c gives up the ring it has just been
    // lent.
    ring = manager.TakeDeformRing(0, c, Vec4(-500, 1, 0, 1));
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(c->DeformRingCount(), 0);
    EXPECT_EQ(c->deformData->rings[1][0][0], nullptr);

    // Every ring back; then all taken by no vehicle: nobody can give one.
    manager.ReturnDeformRing(0, &ring);
    for (auto* v : {a, b, c}) v->ReleaseDeformData();
    EXPECT_EQ(manager.FreeRings(0), 16);
    EXPECT_EQ(manager.FreeBlocks(), 3);
    std::vector<VertexRing*> loose;
    // Rings taken with no vehicle are in no block, so the search finds no holder and the next
    // request gets null.
    for (int i = 0; i < 16; ++i) loose.push_back(manager.TakeDeformRing(0, nullptr, Vec4(0, 0, 0, 1)));
    EXPECT_EQ(manager.TakeDeformRing(0, a, Vec4(0, 0, 0, 1)), nullptr);
    for (VertexRing*& r : loose) manager.ReturnDeformRing(0, &r);
}

TEST_F(Fleet, BlocksGoFromTheLeastMarkedBelowSixtyFourElseTheFarthest) {
    CoreVehicle* a = Add(0);
    CoreVehicle* b = Add(50);
    CoreVehicle* c = Add(100);
    // Three vehicles with a block each use up the store of three, so the next request has to take
    // one back.
    Marks(a, 100);
    Marks(b, 63);
    Marks(c, 200);
    Hold(b, 1, 0, 0);
    ASSERT_EQ(manager.FreeBlocks(), 0);
    EXPECT_EQ(b->DeformVertexCount(), 63);
    DeformDataBlock* bBlock = b->deformData;
    DeformDataBlock* given = manager.TakeDeformData(Vec4(0, 1, 0, 1));
    EXPECT_EQ(given, bBlock);  // 63 marks: the least marked gives even though c is farther
    EXPECT_EQ(b->deformData, nullptr);
    EXPECT_EQ(manager.FreeRings(0), 16);  // its ring went back too
    manager.ReturnDeformData(given);

    // b lost its block above and gets the returned one here. The counts are now 100, 64 and 200:
    // the least is no longer below 64, so distance decides, and c at 100 is farthest from the
    // origin.
    Marks(b, 64);
    given = manager.TakeDeformData(Vec4(0, 1, 0, 1));
    EXPECT_EQ(c->deformData, nullptr);  // 64: the farthest gives
    EXPECT_NE(b->deformData, nullptr);
    manager.ReturnDeformData(given);

    // A vehicle whose recycle flag is 0 never gives its block.
    Marks(c, 0);
    c->SetRecycleFlag(0);
    EXPECT_EQ(c->DeformDataIfRecyclable(), nullptr);
    given = manager.TakeDeformData(Vec4(-1000, 1, 0, 1));
    EXPECT_NE(c->deformData, nullptr);
    EXPECT_TRUE(a->deformData == nullptr || b->deformData == nullptr);
    manager.ReturnDeformData(given);
    // The two vehicles that could still give are now barred, and whichever lost its block gets one
    // back. All three blocks are then held by vehicles that may not give, so the request returns
    // null.
    for (auto* v : {a, b}) v->SetRecycleFlag(0);
    if (!a->deformData) a->AcquireDeformData();
    if (!b->deformData) b->AcquireDeformData();
    EXPECT_EQ(manager.TakeDeformData(Vec4(0, 0, 0, 1)), nullptr);
}

TEST_F(Fleet, AcquiredBlocksAreResetWithReferencePoints) {
    CoreVehicle* a = Add(0);
    a->AcquireDeformData();
    ASSERT_NE(a->deformData, nullptr);
    // Refers to storage lent by the manager, so it is read only before the release below.
    const DeformDataBlock& block = *a->deformData;
    EXPECT_EQ(block.ringCount, 0);
    EXPECT_EQ(block.anchorSlot[799], DeformDataBlock::kNoSlot);
    // Part 1 rests at (-0.95, 0.5, 0.3): the vehicle's origin in its frame is the negation.
    EXPECT_FLOAT_EQ(block.parts[1].referencePoint.x, 0.95f);
    EXPECT_FLOAT_EQ(block.parts[1].referencePoint.y, -0.5f);
    EXPECT_FLOAT_EQ(block.parts[1].referencePoint.w, 1.0f);
    EXPECT_FLOAT_EQ(block.parts[10].referencePoint.x, 0.0f);
    EXPECT_FALSE(vehicles[0]->ReleaseDeformRing(Vec4(0, 0, 0, 1)));  // no ring held
    a->ReleaseDeformData();
    EXPECT_EQ(a->deformData, nullptr);
    EXPECT_EQ(a->DeformRingCount(), 0);
    EXPECT_EQ(a->DeformVertexCount(), 0);
    // Without a block there is nothing to search, and the answer is a plain false, the same as for
    // a block that holds no ring.
    EXPECT_FALSE(a->ReleaseDeformRing(Vec4(0, 0, 0, 1)));
}

TEST_F(Fleet, UsersAreRefusedWhenTheVehicleIsNotReady) {
    CoreVehicle* a = Add(0);
    // Nine users are the limit: the tenth is refused and leaves the count at 9.
    for (int i = 0; i < 9; ++i) EXPECT_TRUE(a->AddUser()) << i;
    EXPECT_FALSE(a->AddUser());
    EXPECT_EQ(a->userCount, 9);
    EXPECT_NE(a->articulation, nullptr);

    CoreVehicle* b = Add(10);
    struct Case {
        const char* what;
        int32_t registered, kind, code, mode;
        bool accepted;
    };
    // Kind 3 is refused only together with certain model codes: kind 3 on 2 and kind 1 on 9 both
    // pass. The last two rows refuse on the dynamics mode alone.
    const Case cases[] = {
        {"ready", 1, 4, 2, 0, true},           {"unregistered", 0, 4, 2, 0, false}, {"kind 2", 1, 2, 2, 0, false},
        {"kind 3 on 9", 1, 3, 9, 0, false},    {"kind 3 on 14", 1, 3, 14, 0, false}, {"kind 3 on 57", 1, 3, 57, 0, false},
        {"kind 3 on 89", 1, 3, 89, 0, false},  {"kind 3 on 91", 1, 3, 91, 0, false}, {"kind 3 on 2", 1, 3, 2, 0, true},
        {"kind 1 on 9", 1, 1, 9, 0, true},     {"driven", 1, 4, 2, 1, false},        {"disabled", 1, 4, 2, 3, false},
    };
    for (const Case& c : cases) {
        b->registered = c.registered;
        b->ownerKind = c.kind;
        b->model.modelCode = c.code;
        dynamics[1]->mode = c.mode;
        EXPECT_EQ(b->AddUser(), c.accepted) << c.what;
        // Returned at once so that the rows start from zero users; a refused row must not have
        // counted one in the first place.
        if (c.accepted) b->ReleaseUser();
        EXPECT_EQ(b->userCount, 0) << c.what;
    }
}

TEST_F(Fleet, LastUserFreesTheChainButNotTheBodies) {
    CoreVehicle* a = Add(0);
    // Gives the vehicle a second body beside its main one, which is why the chain made by hand at
    // the end reports 2.
    ASSERT_TRUE(a->MakePartBody(KitCar::kBonnet, Mat44::Translation(0, 1.7f, 1.6f)));
    PhysBody* bonnet = a->GetPart(KitCar::kBonnet)->body;
    EXPECT_TRUE(a->AddUser());
    EXPECT_TRUE(a->AddUser());
    ASSERT_NE(a->articulation, nullptr);
    EXPECT_EQ(manager.ChainsInUse(), 1);
    // Returns the users still left, so the chain goes on the step from 1 to 0 and not before.
    EXPECT_EQ(a->ReleaseUser(), 1);
    EXPECT_NE(a->articulation, nullptr);
    EXPECT_EQ(a->ReleaseUser(), 0);
    EXPECT_EQ(a->articulation, nullptr);
    EXPECT_EQ(manager.ChainsInUse(), 0);
    EXPECT_EQ(a->ReleaseUser(), 0);  // none left: stays 0
    // The bodies live on: they can still be moved and the chain can be made again.
    EXPECT_EQ(a->GetPart(KitCar::kBonnet)->body, bonnet);
    PhysChain* chain = nullptr;
    EXPECT_EQ(PhysWorld::CreateArticulation(dynamics[0]->body, &chain), 2);
    // This chain was made directly through PhysWorld, outside the manager's count, so the test has
    // to destroy it itself.
    PhysWorld::DestroyArticulation(chain);
}

TEST_F(Fleet, ThirdChainOnlyAfterALowerOwnerKindDropsItsParts) {
    CoreVehicle* low = Add(0);
    CoreVehicle* other = Add(30);
    CoreVehicle* requester = Add(60);
    low->SetOwnerKind(1);
    other->SetOwnerKind(4);
    ASSERT_TRUE(low->MakePartBody(KitCar::kBonnet, Mat44::Translation(0, 1.7f, 1.6f)));
    low->GetPart(KitCar::kBonnet)->state = VehiclePart::PartHinged;
    ASSERT_TRUE(low->AddUser());
    ASSERT_TRUE(other->AddUser());
    // Both chains are out from here on, so the requester can get one only if another vehicle gives
    // its own up.
    ASSERT_EQ(manager.ChainsInUse(), 2);

    // A requester of owner kind 1 finds no vehicle of a lower kind: refused.
    requester->SetOwnerKind(1);
    // The user is accepted even though no chain can be had: low has the same kind, 1, and only a
    // lower one gives way. A caller must therefore check articulation and not just the answer.
    EXPECT_TRUE(requester->AddUser());
    EXPECT_EQ(requester->articulation, nullptr);
    // Back to zero users, so that the next AddUser is again a first one and asks for a chain.
    requester->ReleaseUser();
    EXPECT_EQ(low->userCount, 1);

    requester->SetOwnerKind(4);
    EXPECT_TRUE(requester->AddUser());
    EXPECT_NE(requester->articulation, nullptr);
    // Kind 1 is below 4, so low loses its users, its chain and the bonnet's body together. other
    // has the requester's own kind and keeps what it holds.
    EXPECT_EQ(low->userCount, 0);
    EXPECT_EQ(low->articulation, nullptr);
    EXPECT_EQ(low->GetPart(KitCar::kBonnet)->body, nullptr);
    EXPECT_EQ(other->userCount, 1);
    EXPECT_EQ(manager.ChainsInUse(), 2);
    // Two releases are enough to empty the store: low's count was already brought to zero when its
    // chain was taken.
    requester->ReleaseUser();
    other->ReleaseUser();
    EXPECT_EQ(manager.ChainsInUse(), 0);
}

}  // namespace
