/*
 * Checks the binary records that carry a vehicle's look and damage, by writing them from a kit
 * car, reading words at fixed byte offsets, and applying both hand-built and written records. A
 * record starts with 32 bytes whose first word announces an optional 36-byte damage block (bit 16)
 * and a 28-byte marks block (bit 17). The last tests cover the marks themselves: how anchors take
 * slots in vertex rings, and how a mark moves as its part deforms. The fixture's manager must have
 * its deform stores set up before a vehicle acquires deform data.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "vehicles/CoreVehicle.h"
#include "vehicles/DeformDataBlock.h"
#include "vehicles/VehicleManager.h"
#include "vehicles/kit/VehicleKit.h"
#include "vehicles/kit/VehicleRecordKit.h"

namespace {

struct RecordNullBuffer : RingVertexBuffer {
    void Update(const RingBufferBlock&) override {}
};

// Points A and B differ only in height, 0.1 against 0.6, so the height of a mark's quad tells how
// far it has moved from A towards B.
KitAnchor Paint(float x, float z = 0.0f) {
    KitAnchor a{};
    a.pointA = Vec4(x, 0.1f, z, 1);
    a.pointB = Vec4(x, 0.6f, z, 1);
    a.normalA[0] = 128, a.normalA[1] = 255, a.normalA[2] = 128;
    a.normalB[0] = 128, a.normalB[1] = 255, a.normalB[2] = 128;
    a.glass = 0;
    a.blend = 0;
    return a;
}

// The kit car with anchors: the shell (part 0) has `shellAnchors` paint anchors spread along
// x, the left door (part 1) two paint anchors and one glass anchor.
std::unique_ptr<KitModel> CarWithAnchors(int shellAnchors) {
    std::vector<KitAnchor> shell;
    // Steps of 0.03 from x = -2.5 keep anchor order equal to order along x. Anchor 128 lies at
    // 1.34, which makes anchor 0 the farthest from it.
    for (int i = 0; i < shellAnchors; ++i) shell.push_back(Paint(-2.5f + 0.03f * static_cast<float>(i)));
    KitAnchor glass = Paint(0.2f);
    glass.glass = 1;
    return KitCar::Builder()
        .AnchorGroup(0, 0)
        .AnchorGroup(1, 1)
        .Anchors({shell, {Paint(0.1f), Paint(0.3f), glass}})
        .Build();
}

class Records : public ::testing::Test {
protected:
    void SetUp() override { manager.InitDeformStores(&buffer, &buffer); }
    // The vehicle gives its deform data back while the manager's stores still exist; swapping the
    // two steps would release data after its stores are gone.
    void TearDown() override {
        if (vehicle.deformData) vehicle.ReleaseDeformData();
        manager.ReleaseDeformStores();
    }
    // A negative count takes the kit's plain car, while 0 still gives the anchor car, with an
    // empty shell group and the door's three anchors. The colour is set so that the header word is
    // predictable.
    void Bind(int shellAnchors = 0) {
        model = shellAnchors >= 0 ? CarWithAnchors(shellAnchors) : KitCar::Build();
        KitBind(vehicle, dynamics, *model, &manager);
        vehicle.SetColour(0);
    }
    // The returned end pointer must agree with ReplayRecordSize. Sixteen spare bytes keep a
    // slightly long write inside the vector, and the 0xcd fill makes bytes the writer skipped
    // differ from zero.
    std::vector<uint8_t> Write() {
        std::vector<uint8_t> out(vehicle.ReplayRecordSize() + 16, 0xcd);
        const uint8_t* end = vehicle.WriteReplayRecordAt(out.data());
        EXPECT_EQ(end - out.data(), vehicle.ReplayRecordSize());
        out.resize(static_cast<size_t>(end - out.data()));
        return out;
    }
    // Copies the bytes instead of casting the pointer, which avoids alignment and aliasing
    // trouble. The caller must keep at + 4 within the vector.
    static uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
        uint32_t v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    }
    static float FloatAt(const std::vector<uint8_t>& b, size_t at) {
        float v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    }
    // Sums the counts over every kind and slot of the part; deform data must have been acquired
    // first.
    int TotalMarks(int part) {
        int n = 0;
        for (auto& kind : vehicle.deformData->parts[part].markCounts)
            for (int32_t c : kind) n += c;
        return n;
    }

    // Members are destroyed in reverse order, so the vehicle goes before the model, dynamics,
    // manager and buffer it was bound to. Keep it last.
    RecordNullBuffer buffer;
    VehicleManager manager;
    KitDynamics dynamics;
    std::unique_ptr<KitModel> model;
    CoreVehicle vehicle;
};

TEST_F(Records, SizeFollowsWhatIsWorthRecording) {
    // Sizes add up from the blocks present: 32 alone, 68 with damage, 60 with marks, 96 with both.
    // The corner cases 0.12 and 0.125 sit on either side of the level at which damage is worth
    // recording.
    struct Case {
        const char* name;
        void (*damage)(CoreVehicle&);
        bool marks;
        int32_t size;
    };
    const Case cases[] = {
        {"undamaged", [](CoreVehicle&) {}, false, 32},
        {"burst tyre", [](CoreVehicle& v) { v.wheelHits[2].flagA = 1; }, false, 68},
        {"corner 0.12", [](CoreVehicle& v) { v.zoneDamage[3] = 0.12f; }, false, 32},
        {"corner 0.125", [](CoreVehicle& v) { v.zoneDamage[3] = 0.125f; }, false, 68},
        {"hit strength", [](CoreVehicle& v) { v.parts[0].hitStrength = 0.2f; }, false, 68},
        {"marks", [](CoreVehicle&) {}, true, 60},
        {"marks and damage", [](CoreVehicle& v) { v.parts[3].state = VehiclePart::PartDetached; }, true, 96},
    };
    for (const Case& c : cases) {
        // Each case gets its own vehicle, so damage from one row cannot enlarge the record of the
        // next.
        CoreVehicle fresh;
        KitDynamics d;
        auto m = CarWithAnchors(20);
        KitBind(fresh, d, *m, &manager);
        fresh.SetColour(0);
        c.damage(fresh);
        if (c.marks) {
            fresh.AcquireDeformData();
            ASSERT_NE(fresh.deformData, nullptr);
            // The marks go on 17 different shell anchors, because marking the same anchor again
            // does not raise the count.
            for (int k = 0; k < 17; ++k) fresh.AddMark(k, 0, nullptr);
        }
        EXPECT_EQ(fresh.ReplayRecordSize(), c.size) << c.name;
        std::vector<uint8_t> out(128, 0);
        EXPECT_EQ(fresh.WriteReplayRecordAt(out.data()) - out.data(), c.size) << c.name;
        EXPECT_EQ((Word(out, 0) >> 16) & 1u, c.size == 68 || c.size == 96 ? 1u : 0u) << c.name;
        EXPECT_EQ((Word(out, 0) >> 17) & 1u, c.marks ? 1u : 0u) << c.name;
        if (fresh.deformData) fresh.ReleaseDeformData();
    }
}

TEST_F(Records, MainRecordAndDamageSummaryFields) {
    Bind(-1);
    std::vector<uint8_t> out = Write();
    ASSERT_EQ(out.size(), 32u);
    // The low byte is version 5, the next is the length 0x20 = 32, and the flag bits and colour
    // field above them are all zero.
    EXPECT_EQ(Word(out, 0), 0x00002005u);
    EXPECT_EQ(FloatAt(out, 20), 1.0f);
    EXPECT_EQ(FloatAt(out, 24), 0.0f);

    // Colour index 255 is stored as 16 in the field starting at bit 18: 16 << 18 is 0x400000.
    // Index 3 below is stored unchanged, as 3 << 18 = 0xc0000.
    vehicle.colourIndex = 255;
    EXPECT_EQ(Word(Write(), 0), 0x00402005u);
    vehicle.SetColour(3);
    EXPECT_EQ(Word(Write(), 0), 0x000c2005u);

    vehicle.wheelHits[1].flagA = 1;
    vehicle.wheelHits[4].flagB = 1;
    vehicle.parts[2].state = VehiclePart::PartDetached;
    vehicle.parts[2].hitStrength = 0.25f;  // a detached part counts at least 1.0
    vehicle.parts[0].deformA = 0.6f;
    out = Write();
    ASSERT_EQ(out.size(), 68u);
    EXPECT_EQ(Word(out, 32), 0x2402u);
    // The mean runs over all six parts, not just the damaged ones: 0.6 from part 0 and 1.0 from
    // the detached part 2 give about 0.267.
    const float meanA = (0.6f + 1.0f) / 6.0f;
    EXPECT_FLOAT_EQ(FloatAt(out, 36), meanA);
    EXPECT_FLOAT_EQ(FloatAt(out, 40), 1.0f / 6.0f);
    // Detached parts form a bit mask by part index. In the next word the upper half holds the
    // wheels' flagA bits and the lower half their flagB bits, hence wheel 1 above and wheel 4
    // below.
    EXPECT_EQ(Word(out, 56), 1u << 2);
    EXPECT_EQ(Word(out, 60), (1u << 1) << 16 | (1u << 4));
    EXPECT_FLOAT_EQ(FloatAt(out, 64), 1.0f);
}

TEST_F(Records, SnapshotHeaderWrapsTheDynamicsRecord) {
    Bind(-1);
    int32_t sizes[2];
    vehicle.GetRecordSize(sizes);
    // With an empty dynamics record, 44 is the 12-byte snapshot header plus the 32-byte main
    // record, which therefore starts at offset 12.
    EXPECT_EQ(sizes[0], 44);
    EXPECT_EQ(sizes[1], 4);
    std::vector<uint8_t> out(44, 0);  // the kit's dynamics record is empty
    vehicle.WriteRecord(out.data());
    const uint8_t expected[12] = {4, 12, 12, 0, 12, 0, 12, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(out.data(), expected, 12), 0);
    EXPECT_EQ(Word(out, 12), 0x2005u);
}

// Stored bytes written from the record's table, not through the vehicle's own writer.
TEST_F(Records, RawConfigurationAppliesFromItsTable) {
    Bind(-1);
    KitConfigWriter w;
    // After the header word, the last three floats land at offsets 20, 24 and 28: appearance value
    // 0, damage and damage offset. The top bits announce a damage block and colour 2.
    w.Header(4, 32, 1u << 16 | 2u << 18).Float(0.5f).Float(0.5f).Float(0.5f).Word(0).Float(0.75f).Float(2.0f).Float(0.25f);
    // The two halves are flagB first, then flagA, matching the little-endian word at offset 60 of
    // a written record.
    w.Header(2, 36).Float(0).Float(0).Float(0).Float(0).Float(0).Word(1u << 4).Half(1u << 3).Half(1u << 0).Float(0);
    vehicle.contactCountdown = 0;
    vehicle.HitWithStateSized(w.Data(), w.Size());
    EXPECT_EQ(vehicle.contactCountdown, 2);
    EXPECT_FLOAT_EQ(vehicle.damage, 2.0f / 6.0f);  // version 4: divided by the part count
    EXPECT_FLOAT_EQ(vehicle.damageOffset, 0.25f);
    EXPECT_EQ(vehicle.colourIndex, 2);
    EXPECT_FLOAT_EQ(vehicle.appearanceValues[0], 0.75f);
    EXPECT_EQ(vehicle.parts[4].state, VehiclePart::PartDetached);
    EXPECT_EQ(vehicle.parts[4].body, nullptr);
    EXPECT_EQ(vehicle.wheelHits[3].flagB, 1);
    EXPECT_EQ(vehicle.wheelHits[0].flagA, 1);
    EXPECT_EQ(vehicle.wheelHits[0].flagB, 0);
}

TEST_F(Records, ShortAndDamagedRecordsKeepDefaults) {
    Bind(-1);
    KitConfigWriter shortOne;
    shortOne.Header(5, 32, 5u << 18);  // only the header is stored
    // A value other than the default shows that applying a truncated record resets the field to
    // 1.0 and does not merely leave it alone.
    vehicle.appearanceValues[0] = 0.2f;
    vehicle.ApplyConfiguration(shortOne.Data(), shortOne.Size());
    EXPECT_EQ(vehicle.colourIndex, 5);
    EXPECT_EQ(vehicle.appearanceValues[0], 1.0f);
    EXPECT_EQ(vehicle.damage, 0.0f);

    // An offset beyond the record, a block 2 promised but cut off: nothing read outside.
    KitConfigWriter wild;
    // The header claims a length of 255 and both optional blocks, yet only three floats follow it.
    wild.Header(5, 255, 3u << 16).Float(1).Float(1).Float(1);
    std::vector<uint8_t> bytes(wild.Data(), wild.Data() + wild.Size());
    vehicle.ApplyConfiguration(bytes.data(), static_cast<int32_t>(bytes.size()));
    bytes[6] = 200;
    vehicle.ApplyConfiguration(bytes.data(), static_cast<int32_t>(bytes.size()));
    // Five bytes end inside the eight that precede the record in the writer's data, so not even
    // the header is complete.
    vehicle.ApplyConfiguration(bytes.data(), 5);
    EXPECT_EQ(vehicle.damage, 0.0f);
}

TEST_F(Records, PartCountZeroLeavesOldDamageUndivided) {
    Bind(-1);
    vehicle.model.partCount = 0;
    KitConfigWriter w;
    // Version 3 damage is normally divided by the part count, as with version 4; with no parts the
    // stored 0.5 is kept, avoiding a division by zero.
    w.Header(3, 32).Float(1).Float(1).Float(1).Word(0).Float(1).Float(0.5f).Float(0);
    vehicle.ApplyConfiguration(w.Data(), w.Size());
    EXPECT_EQ(vehicle.damage, 0.5f);
}

TEST_F(Records, CornerValueAPullsTheFrontParts) {
    Bind(-1);
    KitConfigWriter w;
    w.Header(2, 36).Float(0.8f).Float(0).Float(0).Float(0).Float(0).Word(0).Half(0).Half(0).Float(1.2f);
    // The writer's data has eight bytes ahead of the record, so + 8 reaches the block's own
    // header. The Raw call further down copies the same 36 bytes.
    vehicle.ApplyCornerDamage(w.Data() + 8);
    // Bonnet at z 1.6 of length 4.4 is near the front; the boot at -1.8 near the rear.
    const float fBonnet = 0.5f + 1.6f / 4.4f;
    // The factor falls from front to rear: about 0.864 at the bonnet gives 0.691, and about 0.091
    // at the boot gives 0.073.
    EXPECT_NEAR(vehicle.parts[3].deformA, 0.8f * fBonnet, 1e-5f);
    EXPECT_NEAR(vehicle.parts[4].deformA, 0.8f * (0.5f - 1.8f / 4.4f), 1e-5f);
    EXPECT_EQ(vehicle.parts[3].deformB, 0.0f);
    // A' = 2, the rest 0; g = 0.5 on the centre line; h = 1.2 / 6.
    EXPECT_NEAR(vehicle.parts[3].hitStrength, fBonnet * 2.0f * 0.5f * 0.2f, 1e-5f);

    // Through the whole record the zones are shared out afterwards: the front still leads.
    CoreVehicle other;
    KitDynamics d;
    KitBind(other, d, *model, &manager);
    KitConfigWriter record;
    record.Header(5, 32, 1u << 16).Float(1).Float(1).Float(1).Word(0).Float(1).Float(0).Float(0);
    record.Raw(w.Data() + 8, 36);
    other.ApplyConfiguration(record.Data(), record.Size());
    EXPECT_GT(other.zoneDamage[0], other.zoneDamage[2]);
}

TEST_F(Records, WrittenRecordAppliesBack) {
    Bind(20);
    vehicle.SetColour(6);
    vehicle.damage = 0.4f;
    vehicle.wheelHits[5].flagA = 1;
    vehicle.wheelHits[2].flagB = 1;
    vehicle.parts[4].state = VehiclePart::PartDetached;
    vehicle.AcquireDeformData();
    ASSERT_NE(vehicle.deformData, nullptr);
    for (int k = 0; k < 18; ++k) vehicle.AddMark(k, 0, nullptr);
    std::vector<uint8_t> record = Write();
    ASSERT_EQ(record.size(), 96u);
    KitConfigWriter w;
    w.Raw(record.data(), record.size());

    CoreVehicle copy;
    KitDynamics d;
    KitBind(copy, d, *model, &manager);
    copy.ApplyConfiguration(w.Data(), w.Size());
    EXPECT_EQ(copy.colourIndex, 6);
    EXPECT_FLOAT_EQ(copy.damage, 0.4f);
    EXPECT_EQ(copy.wheelHits[5].flagA, 1);
    EXPECT_EQ(copy.wheelHits[2].flagB, 1);
    EXPECT_EQ(copy.parts[4].state, VehiclePart::PartDetached);
    ASSERT_NE(copy.deformData, nullptr);
    int marks = 0;
    for (auto& kind : copy.deformData->parts[0].markCounts)
        for (int32_t c : kind) marks += c;
    EXPECT_EQ(marks, 18);
    copy.ReleaseDeformData();
}

TEST_F(Records, BlockThreeVisitsWrapRoundTheGroup) {
    Bind(0);
    KitConfigWriter w;
    w.Header(5, 32, 1u << 17).Float(1).Float(1).Float(1).Word(0).Float(1).Float(0).Float(0);
    w.Header(1, 28);
    // Byte 1 belongs to group 1. Its 5 exceeds the group's three anchors, so the visits come round
    // to anchors already marked and the total stays at 2.
    for (int i = 0; i < 20; ++i) w.Byte(i == 1 ? 5 : 0);
    w.Word(0);
    vehicle.ApplyConfiguration(w.Data(), w.Size());
    ASSERT_NE(vehicle.deformData, nullptr);
    const uint32_t first = vehicle.model.anchors.GroupFirst(1);
    EXPECT_NE(vehicle.deformData->anchorSlot[first], DeformDataBlock::kNoSlot);
    EXPECT_NE(vehicle.deformData->anchorSlot[first + 1], DeformDataBlock::kNoSlot);
    EXPECT_EQ(vehicle.deformData->anchorSlot[first + 2], DeformDataBlock::kNoSlot);  // glass is passed over
    EXPECT_EQ(TotalMarks(1), 2);
}

// ---- Marks ----

TEST_F(Records, MarksFillSlotsAndRecycleTheFarthest) {
    // One anchor more than eight slots of 16 marks can hold, so the last mark forces a slot to be
    // recycled.
    Bind(8 * 16 + 1);
    vehicle.AcquireDeformData();
    ASSERT_NE(vehicle.deformData, nullptr);
    DeformPartRecord& record = vehicle.deformData->parts[0];
    vehicle.AddMark(0, 0, nullptr);
    // Repeating a mark on an anchor that already has a slot changes nothing.
    vehicle.AddMark(0, 0, nullptr);
    EXPECT_EQ(record.markCounts[0][0], 1);
    for (int k = 1; k < 17; ++k) vehicle.AddMark(k, 0, nullptr);
    EXPECT_EQ(record.markCounts[0][0], 16);
    EXPECT_EQ(record.markCounts[0][1], 1);
    EXPECT_EQ(vehicle.deformData->anchorSlot[16], 1);
    for (int k = 17; k < 128; ++k) vehicle.AddMark(k, 0, nullptr);
    for (int s = 0; s < 8; ++s) EXPECT_EQ(record.markCounts[0][s], 16);
    EXPECT_EQ(record.ringCounts[0], 8);
    // Anchor 128 lies at the +x end: anchor 0's slot (0) is the farthest and is wiped.
    vehicle.AddMark(128, 0, nullptr);
    EXPECT_EQ(vehicle.deformData->anchorSlot[128], 0);
    EXPECT_EQ(record.markCounts[0][0], 1);
    EXPECT_EQ(vehicle.deformData->anchorSlot[5], DeformDataBlock::kNoSlot);
    EXPECT_EQ(vehicle.deformData->rings[0][0][0]->Filled(), 1u);
}

TEST_F(Records, RelayWaitsForTheWeightsThenMovesTowardsB) {
    Bind(0);
    vehicle.AcquireDeformData();
    ASSERT_NE(vehicle.deformData, nullptr);
    vehicle.AddMark(static_cast<int32_t>(vehicle.model.anchors.GroupFirst(1)), 1, nullptr);
    VertexRing* ring = vehicle.deformData->rings[1][0][0];
    ASSERT_NE(ring, nullptr);
    auto centreY = [&] {
        // Reads the quad written last, just behind the write index. Adding the capacity first
        // makes index 0 wrap to the last quad rather than go below zero.
        const RingQuad& q = ring->Quads()[(ring->WriteIndex() + ring->Capacity() - 1) % ring->Capacity()];
        float y = 0.0f;
        for (const RingVertex& v : q.vertices) y += v.position[1] / 4.0f;
        return y;
    };
    EXPECT_NEAR(centreY(), 0.1f + 0.005f, 0.01f);
    // Moving in proportion to 0.125 would put the centre near 0.1675, well outside the tolerance,
    // so this shows the mark has stayed put.
    vehicle.parts[1].deformA = 0.125f;
    vehicle.RelayMarks(1);
    EXPECT_NEAR(centreY(), 0.105f, 0.01f);
    vehicle.parts[1].deformA = 1.0f;
    vehicle.RelayMarks(1);
    // The mark is rewritten in place: a relay that pushed a second quad would raise the fill and
    // leave the old one visible at A.
    EXPECT_EQ(ring->Filled(), 1u);
    EXPECT_NEAR(centreY(), 0.6f + 0.005f, 0.01f);
    EXPECT_EQ(TotalMarks(1), 1);
    EXPECT_EQ(vehicle.deformData->parts[1].ringCounts[0], 1);
}

}  // namespace
