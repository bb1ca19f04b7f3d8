/*
 * Checks how a model's tables are bound for a vehicle and what is left when they are damaged. Bind
 * refuses a model whose main record is unusable; a bad table in a usable one still lets it
 * succeed, with the affected counts at 0 or indices at -1. The tests build a kit model in memory,
 * edit its tables where needed, bind it and compare counts, indices and lookups. Damaged models
 * are also run through a vehicle's work, since that work has to stay within what the binding kept.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/Debug.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/VehicleModelBinding.h"
#include "vehicles/kit/VehicleKit.h"

namespace {

TEST(VehicleModelBinding, TheCarBindsWhole) {
    auto model = KitCar::Build();
    VehicleModelBinding b;
    ASSERT_TRUE(b.Bind(model.get()));
    EXPECT_EQ(b.nodeCount, KitCar::kNodeCount);
    EXPECT_EQ(b.partCount, 6);
    EXPECT_EQ(b.attachmentCount, 6);
    EXPECT_EQ(b.modelCode, 2);
    EXPECT_EQ(b.partNode[KitCar::kBonnet], static_cast<int32_t>(KitCar::kBonnet));
    EXPECT_EQ(b.attachmentNode[KitCar::kWheelA], static_cast<int32_t>(KitCar::kWheel));
    EXPECT_EQ(b.lists[VehicleModelBinding::kHierarchyList].pairCount, KitCar::kNodeCount);
    EXPECT_EQ(b.lists[VehicleModelBinding::kWheelList].pairCount, 1);
    EXPECT_EQ(b.lists[VehicleModelBinding::kLightList].pairCount, 1);
    EXPECT_EQ(b.partGlass[1], 1);
    EXPECT_FALSE(b.anchors.IsOpen());
    EXPECT_EQ(b.Handling(38), 0.5f);
    // A subtree size counts the node itself: 1 for a leaf, 2 for the bonnet with one node below
    // it, and the whole table for the shell at the root.
    EXPECT_EQ(b.nodes[KitCar::kType60].subtreeSize, 1);
    EXPECT_EQ(b.nodes[KitCar::kBonnet].subtreeSize, 2);
    EXPECT_EQ(b.nodes[KitCar::kShell].subtreeSize, KitCar::kNodeCount);
}

// One way to spoil a good model: apply edits the built tables before binding, check reads what the
// binding made of them, and what names the case in failure messages.
struct BindingDamage {
    const char* what;
    std::function<void(KitModel&)> apply;
    std::function<void(const VehicleModelBinding&)> check;
};

TEST(VehicleModelBinding, FailingTablesAreAbsentAndLogged) {
    const BindingDamage damages[] = {
        {"21 parts", [](KitModel& m) { m.Header()->partCount = 21; },
         [](const VehicleModelBinding& b) { EXPECT_EQ(b.partCount, 0); }},
        {"21 attachments", [](KitModel& m) { m.Header()->attachmentCount = 21; },
         [](const VehicleModelBinding& b) { EXPECT_EQ(b.attachmentCount, 0); }},
        {"nodes past the record", [](KitModel& m) { m.Header()->nodeCount = m.record.Size() / 32; },
         [](const VehicleModelBinding& b) {
             // Part nodes and lists hold node numbers, so without nodes they have nothing valid to
             // name and go too.
             EXPECT_EQ(b.nodeCount, 0);
             EXPECT_EQ(b.partNode[0], -1);
             EXPECT_EQ(b.lists[VehicleModelBinding::kHierarchyList].pairCount, 0);
         }},
        {"part node out of range", [](KitModel& m) { m.partNodes.At<int32_t>(0)[3] = 8; },
         [](const VehicleModelBinding& b) {
             EXPECT_EQ(b.partNode[3], -1);
             EXPECT_EQ(b.PartNode(3), nullptr);
         }},
        {"short part node array", [](KitModel& m) { m.partNodes.SetSize(8); },
         [](const VehicleModelBinding& b) { EXPECT_EQ(b.partNode[0], -1); }},
        {"short rest table", [](KitModel& m) { m.rest.SetSize(80 * 5); },
         [](const VehicleModelBinding& b) { EXPECT_EQ(b.partCount, 0); }},
        {"short pivot table", [](KitModel& m) { m.pivots.absent = true; },
         [](const VehicleModelBinding& b) { EXPECT_EQ(b.attachmentCount, 0); }},
        {"list without its end", [](KitModel& m) { m.lists[0].SetSize(m.lists[0].Size() - 4); },
         [](const VehicleModelBinding& b) { EXPECT_EQ(b.lists[VehicleModelBinding::kAttachmentList].pairCount, 0); }},
        {"list naming a missing node", [](KitModel& m) { m.lists[1].At<int32_t>(0)[0] = 99; },
         [](const VehicleModelBinding& b) { EXPECT_EQ(b.lists[VehicleModelBinding::kWheelList].pairCount, 0); }},
        {"hierarchy popping the root", [](KitModel& m) { m.lists[3].At<int32_t>(0)[1] = 3; },
         [](const VehicleModelBinding& b) { EXPECT_EQ(b.lists[VehicleModelBinding::kHierarchyList].pairCount, 0); }},
        {"hierarchy deeper than the stack",
         [](KitModel& m) {
             // Forty pairs of two words and the closing -1 make 81 words of 4 bytes. The second
             // word of a pair is the number of levels to go back up, so with 0 there each pair
             // goes one level deeper.
             m.lists[3].Resize(4 * 81);
             int32_t* w = m.lists[3].At<int32_t>(0);
             for (int i = 0; i < 40; ++i) w[2 * i] = 0, w[2 * i + 1] = 0;
             w[80] = -1;
         },
         [](const VehicleModelBinding& b) { EXPECT_EQ(b.lists[VehicleModelBinding::kHierarchyList].pairCount, 0); }},
        {"node attachment beyond the count", [](KitModel& m) { m.Node(KitCar::kBoot)->attachmentIndex = 6; },
         [](const VehicleModelBinding& b) { EXPECT_EQ(b.AttachmentOf(b.nodes[KitCar::kBoot]), -1); }},
        {"short glass table", [](KitModel& m) { m.glass.SetSize(1); },
         [](const VehicleModelBinding& b) {
             // One byte covers part 0 alone; part 1 then reads 0, though it is 1 in the whole car.
             EXPECT_EQ(b.partGlass[0], 1);
             EXPECT_EQ(b.partGlass[1], 0);
         }},
    };
    for (const BindingDamage& d : damages) {
        auto model = KitCar::Build();
        d.apply(*model);
        // A message left by the case before would otherwise satisfy the search below.
        platform::headless::ClearDebugLog();
        VehicleModelBinding b;
        ASSERT_TRUE(b.Bind(model.get())) << d.what;
        d.check(b);
        // This bad index is turned down at lookup, by AttachmentOf, so no message from Bind is
        // expected. The text is compared as a string because == on two char pointers would compare
        // addresses.
        if (std::string(d.what) != "node attachment beyond the count") {
            EXPECT_NE(platform::headless::DebugLog().find("malformed"), std::string::npos) << d.what;
        }

        // A vehicle on the damaged model runs its per-tick work in bounds.
        KitDynamics dynamics;
        CoreVehicle vehicle;
        KitBind(vehicle, dynamics, *model);
        // The car has 6 attachments, so indices 6 to 19 lie beyond its own. No expectation
        // follows: an access out of bounds would have to show as a crash or in a memory checker.
        for (int a = 0; a < 20; ++a)
            vehicle.SetAttachmentMatrix(a, CoreVehicle::AxisRotation(Vec4(0, 1, 0, 0), 0.4f), 0, a % 2);
        vehicle.UpdateAttachments();
        vehicle.UpdateDamageZones(true);
        vehicle.TestAttachmentClearance(35, 1.0f);
    }
}

TEST(VehicleModelBinding, UnusableModelRecordBindsNothing) {
    auto model = KitCar::Build();
    model->record.SetSize(47);
    VehicleModelBinding b;
    EXPECT_FALSE(b.Bind(model.get()));
    EXPECT_EQ(b.nodeCount, 0);
    EXPECT_EQ(b.partCount, 0);
    model->record.absent = true;
    EXPECT_FALSE(b.Bind(model.get()));
    EXPECT_FALSE(b.Bind(nullptr));
    EXPECT_NE(b.handling, nullptr);  // zeros stand in
}

// Slots are looked up for the first nodes and walked up for the rest: both answer a node's own
// attachment, else its nearest attached ancestor's, across the table's end.
TEST(VehicleModelBinding, AttachmentSlotsInsideAndBeyondTheTable) {
    KitModelBuilder b;
    b.AddNode(1, 1, 0x1, -1);
    // Groups in depth-first order: a head with an attachment of its own or none, a chain of two
    // below it (the lower one attached in every third group) and a second chain beside it.
    for (int g = 0; g < 14; ++g) {
        // Heads of even groups get attachment g % 6, and the lower chain node of every third group
        // gets 5. In group 6 the head has 0, the node below it inherits 0, the next answers its
        // own 5, and the side chain goes back to the head's 0.
        const int head = b.AddNode(1, 4, 0x1, 0, 0xffff, static_cast<int16_t>(g % 2 == 0 ? g % 6 : -1));
        const int first = b.AddNode(1, 5, 0x1, head);
        b.AddNode(1, 5, 0x1, first, 0xffff, static_cast<int16_t>(g % 3 == 0 ? 5 : -1));
        // The inner call runs first, so the parent is numbered before its child. The loop that
        // fills expected relies on this, as it reads the parent's result.
        b.AddNode(1, 5, 0x1, b.AddNode(1, 6, 0x1, head));
    }
    for (int a = 0; a < 6; ++a) b.Pivot(a, Vec4(0, 0, 0, 1), Vec4(0, 1, 0, 0));
    const int count = static_cast<int>(b.nodes.size());
    // One root and 14 groups of 5 give 71 nodes. If the slot table ever grows to hold them all,
    // more groups are needed to test the walk beyond it.
    ASSERT_GT(count, VehicleModelBinding::kSlotNodes);
    std::vector<int32_t> expected(static_cast<size_t>(count));
    for (int n = 0; n < count; ++n) {
        const int16_t own = b.nodes[static_cast<size_t>(n)].record.attachmentIndex;
        const int parent = b.nodes[static_cast<size_t>(n)].parent;
        expected[static_cast<size_t>(n)] = own >= 0 ? own : (parent >= 0 ? expected[static_cast<size_t>(parent)] : -1);
    }
    auto model = b.Build();
    VehicleModelBinding binding;
    ASSERT_TRUE(binding.Bind(model.get()));
    ASSERT_EQ(binding.nodeCount, count);
    ASSERT_EQ(binding.attachmentCount, 6);
    for (int n = 0; n < count; ++n) {
        EXPECT_EQ(binding.AttachmentSlot(n), expected[static_cast<size_t>(n)]) << n;
        EXPECT_EQ(binding.WalkAttachmentSlot(n), expected[static_cast<size_t>(n)]) << n;
    }
    EXPECT_EQ(binding.AttachmentSlot(-1), -1);
    EXPECT_EQ(binding.AttachmentSlot(count), -1);
}

TEST(VehicleModelBinding, AnchorsAndTheirGroups) {
    KitModelBuilder builder = KitCar::Builder();
    KitAnchor a{Vec4(0, 0.1f, 0, 1), Vec4(0, 0.2f, 0, 1), {128, 255, 128}, 0, {128, 255, 128}, 0};
    builder.Anchors({{a, a}, {a}}).AnchorGroup(1, 0).AnchorGroup(2, 1).AnchorGroup(3, 5);
    auto model = builder.Build();
    VehicleModelBinding b;
    ASSERT_TRUE(b.Bind(model.get()));
    ASSERT_TRUE(b.anchors.IsOpen());
    EXPECT_EQ(b.anchors.Total(), 3u);
    EXPECT_EQ(b.partAnchorGroup[1], 0);
    EXPECT_EQ(b.partAnchorGroup[2], 1);
    EXPECT_EQ(b.partAnchorGroup[3], -1);  // no group 5
    // Record 2 is the one anchor of group 1, since group 0 holds records 0 and 1. The tolerance
    // allows for rounding in the stored position.
    EXPECT_NEAR(DecodePositionB(*b.anchors.Record(2)).y, 0.2f, 0.003f);
    *model->anchors.At<uint32_t>(0) = 801;
    // The same object is bound again, so this also shows that the anchors and groups of the first
    // bind do not survive a rejected table.
    ASSERT_TRUE(b.Bind(model.get()));
    EXPECT_FALSE(b.anchors.IsOpen());
    EXPECT_EQ(b.partAnchorGroup[1], -1);
}

}  // namespace
