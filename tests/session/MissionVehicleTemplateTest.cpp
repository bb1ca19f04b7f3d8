/*
 * Checks how a mission vehicle template turns its properties into a spawned vehicle and how it
 * saves and restores that vehicle through the mission state store. Load reads the properties,
 * settles the flags and registers with the store where saving is asked for; Spawn then builds the
 * vehicle from a stream entry and hands it the settings. Single flag bits decide whether the
 * vehicle is created at once, offered as a candidate, saved, or rebuilt from saved records. The
 * size of the configuration that reaches the car shows which source was used: 16 bytes mean the
 * entry's own record, other sizes a saved one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/Factory.h"
#include "physics/PhysBody.h"
#include "session/MissionVehicle.h"
#include "session/MissionVehicleTemplate.h"
#include "session/VehicleCandidates.h"
#include "session/kit/MissionVehicleKit.h"
#include "session/kit/PropertyKit.h"
#include "session/kit/StateBlockWriter.h"

namespace {

using testkit::KitMissionCar;
using testkit::KitProperty;
using testkit::KitPropertySource;
using testkit::MissionVehicleScene;
using testkit::StateBlockWriter;
using VehicleTemplate = MissionVehicleTemplate;

// The store looks objects up by the two halves, so this id matches Object(7, 3) in a block and
// FindObject(7, 3).
constexpr int64_t kActorId = (int64_t(3) << 32) | 7;  // low 7, high 3
const std::vector<uint8_t> kRecord(16, 0x11);

// The raw bytes of a translation matrix, as a kind-3 record holds them. The position sits in row
// 3, so x is m[3][0] and z is m[3][2].
std::vector<uint8_t> MatrixBytes(float x, float y, float z) {
    const Mat44 m = Mat44::Translation(x, y, z);
    std::vector<uint8_t> out(sizeof m);
    std::memcpy(out.data(), &m, sizeof m);
    return out;
}

struct MissionVehicleTemplateTest : ::testing::Test {
    MissionVehicleScene scene;

    // A template loaded with the flags (and further rows) and spawned from an entry at (10, 0, 5).
    MissionVehicleBase* Spawned(VehicleTemplate& actor, uint32_t flags, std::vector<KitProperty> rows = {}) {
        rows.push_back(KitProperty::Flags("pFlags", flags));
        KitPropertySource reader(rows);
        // Load has to run before Spawn, because the flags it reads decide what Spawn does.
        actor.Load(&reader, 0, kActorId);
        MissionRecordReader record;
        MissionStreamCursor cursor = scene.Entry(10.0f, 0.0f, 5.0f, 6, kRecord, &record);
        MissionStreamObject* made = actor.Spawn(ObjectId::MissionVehicle, &record, cursor);
        if (made == nullptr) return nullptr;
        // The scene owns the vehicle from here on. It belongs to the fixture, so the vehicle
        // outlives the template, which is a local of the test.
        scene.made.emplace_back(static_cast<MissionVehicle*>(actor.Vehicle()));
        return actor.Vehicle();
    }
    void LoadBlock(const StateBlockWriter& writer) {
        const std::vector<uint8_t> block = writer.Build();
        scene.store->LoadBlock(block.data(), static_cast<uint32_t>(block.size()));
    }
    // Returns the first record of this kind saved for the actor. Null can mean either that the
    // object is missing or that it lacks such a record, so a test for absence checks FindObject
    // first.
    const StateRecord* SavedRecord(uint32_t kind) {
        StoredObject* object = scene.store->FindObject(7, 3);
        if (object == nullptr) return nullptr;
        for (uint32_t i = 0; i < object->GetRecordCount(); ++i)
            if (object->GetRecord(i)->GetKind() == kind) return object->GetRecord(i);
        return nullptr;
    }
};

// Softness is held at zero or above. The explosion value is turned round as 1 - x and then held
// within 0 to 1: 0.25 gives 0.75, 1.5 gives -0.5 and so 0, -1 gives 2 and so 1. A tint below -1
// becomes -1 only when bit 17 is set; without it -7 stays. When no flags row is given, the flags
// are 1.
TEST_F(MissionVehicleTemplateTest, PropertiesAreNormalised) {
    struct Case {
        const char* name;
        std::vector<KitProperty> rows;
        float softness, explosion, fragility;
        int32_t tint;
        uint32_t flags;
    } cases[] = {
        {"defaults", {}, 1.0f, 0.0f, 1.0f, -1, 1},
        {"softness -2", {KitProperty::Float("pSoftness", -2.0f)}, 0.0f, 0.0f, 1.0f, -1, 1},
        {"explosion 0.25", {KitProperty::Float("pDemoOnlyExplosionSoftness", 0.25f)}, 1.0f, 0.75f, 1.0f, -1, 1},
        {"explosion 1.5", {KitProperty::Float("pDemoOnlyExplosionSoftness", 1.5f)}, 1.0f, 0.0f, 1.0f, -1, 1},
        {"explosion -1", {KitProperty::Float("pDemoOnlyExplosionSoftness", -1.0f)}, 1.0f, 1.0f, 1.0f, -1, 1},
        {"fragility", {KitProperty::Float("pIFragility", 2.5f)}, 1.0f, 0.0f, 2.5f, -1, 1},
        {"tint -7 stays", {KitProperty::Int("pTintValue", -7)}, 1.0f, 0.0f, 1.0f, -7, 1},
        {"tint -7 with bit 17",
         {KitProperty::Int("pTintValue", -7), KitProperty::Flags("pFlags", VehicleTemplate::kTintNormalise)},
         1.0f, 0.0f, 1.0f, -1, VehicleTemplate::kTintNormalise},
        {"tint 5 with bit 17",
         {KitProperty::Int("pTintValue", 5), KitProperty::Flags("pFlags", VehicleTemplate::kTintNormalise)},
         1.0f, 0.0f, 1.0f, 5, VehicleTemplate::kTintNormalise},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VehicleTemplate actor;
        KitPropertySource reader(c.rows);
        actor.Load(&reader, 0, kActorId);
        EXPECT_EQ(actor.softness, c.softness);
        EXPECT_EQ(actor.explosionSoftness, c.explosion);
        EXPECT_EQ(actor.fragility, c.fragility);
        EXPECT_EQ(actor.tint, c.tint);
        EXPECT_EQ(actor.flags, c.flags);
        EXPECT_EQ(actor.GetId(), kActorId);
    }
}

TEST_F(MissionVehicleTemplateTest, SpawnHandsTheSettingsAndBit20GivesStateWordOne) {
    // Both bits are set or cleared together, so one test of flags gives the expected value for
    // each. Bit 0 is clear in both passes, which leaves the entity inactive and without a vehicle;
    // the settings are read from what the entity itself keeps.
    for (uint32_t flags : {0u, VehicleTemplate::kFlag19 | VehicleTemplate::kFlag20}) {
        SCOPED_TRACE(flags);
        VehicleTemplate actor;
        MissionVehicleBase* v = Spawned(actor, flags,
                                        {KitProperty::Float("pSoftness", 0.5f), KitProperty::Int("pTintValue", 2),
                                         KitProperty::Float("pDemoOnlyExplosionSoftness", 0.25f)});
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->Softness(), 0.5f);
        EXPECT_EQ(v->ExplosionSoftness(), 0.75f);
        EXPECT_EQ(v->Tint(), 2);
        EXPECT_EQ(v->Flag19(), flags ? 1 : 0);
        EXPECT_EQ(v->GetFlag20(), flags ? 1 : 0);
        EXPECT_EQ(v->GetStateWord(), flags ? 1 : 4);
        EXPECT_EQ(v->KeepStatePhase(), 0);
        uint32_t low = 0, high = 0;
        v->GetActorId(&low, &high);
        EXPECT_EQ(low, 7u);
        EXPECT_EQ(high, 3u);
        EXPECT_FALSE(v->Active());
        EXPECT_EQ(v->GetVehicle(), nullptr);
    }
}

TEST_F(MissionVehicleTemplateTest, Bit0ActivatesAtSpawnAndBit16OffersTheVehicle) {
    VehicleTemplate actor;
    MissionVehicleBase* v = Spawned(actor, VehicleTemplate::kActivateAtSpawn | VehicleTemplate::kCandidate | VehicleTemplate::kKeepState);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->Active());
    EXPECT_EQ(v->KeepStatePhase(), 1);
    ASSERT_NE(v->GetVehicle(), nullptr);
    EXPECT_TRUE(v->IsCandidate());
    EXPECT_EQ(scene.candidates->Count(), 1u);
    EXPECT_EQ(MissionVehicleScene::CarOf(v)->setupSize, 16);  // the entry's record
    actor.Deactivate();
    EXPECT_FALSE(v->Active());
}

TEST_F(MissionVehicleTemplateTest, InterfaceKindsOfTheVehicle) {
    VehicleTemplate actor;
    // Before Spawn there is no vehicle to ask, so every kind gives null. Afterwards the template
    // hands out the vehicle's own pointers, which the loop below compares kind by kind.
    for (int32_t kind = 0; kind < InterfaceKind::kCount; ++kind) EXPECT_EQ(actor.GetInterface(kind), nullptr);
    MissionVehicleBase* v = Spawned(actor, 0);
    for (int32_t kind = 0; kind < InterfaceKind::kCount; ++kind) {
        const bool listed = kind == 0 || kind == 4 || kind == 5 || kind == 6 || kind == 8 || kind == 9 || kind == 10 ||
                            kind == 12;
        EXPECT_EQ(actor.GetInterface(kind) != nullptr, listed) << kind;
        if (listed) {
            EXPECT_EQ(actor.GetInterface(kind), v->GetInterface(kind)) << kind;
        }
    }
}

TEST_F(MissionVehicleTemplateTest, RestoreRebuildsFromSavedRecordsWithTheirSizeAndPlaces) {
    scene.UsePhysics();
    // 300 bytes is more than the 256 a despawned vehicle can keep in a state block, so this shows
    // that a record from the store is not bound by that limit. Object (8, 3) shares the high half
    // of the id and must not be picked up.
    std::vector<uint8_t> state(300, 0x42);
    LoadBlock(StateBlockWriter()
                  .Object(7, 3)
                  .Record(1, state)
                  .Record(3, MatrixBytes(20.0f, 1.0f, -4.0f))
                  .Object(8, 3)
                  .Record(1, std::vector<uint8_t>(12, 0x99)));
    VehicleTemplate actor;
    MissionVehicleBase* v = Spawned(actor, VehicleTemplate::kActivateAtSpawn | VehicleTemplate::kRestore);
    ASSERT_NE(v, nullptr);
    KitMissionCar* car = MissionVehicleScene::CarOf(v);
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->setupSize, 300);
    const auto* configuration = static_cast<const uint8_t*>(car->setupConfiguration);
    // The first and last bytes together show that the record arrived over its full length.
    EXPECT_EQ(configuration[0], 0x42);
    EXPECT_EQ(configuration[299], 0x42);
    ASSERT_NE(v->GetBody(), nullptr);
    const Vec4 at = *PhysBody::GetPosition(v->GetBody());
    // The saved place wins over the entry's (10, 0, 5).
    EXPECT_EQ(at.x, 20.0f);
    EXPECT_EQ(at.z, -4.0f);
}

TEST_F(MissionVehicleTemplateTest, WithoutBit24SavedRecordsGoUnread) {
    scene.UsePhysics();
    LoadBlock(StateBlockWriter().Object(7, 3).Record(1, std::vector<uint8_t>(40, 1)).Record(3, MatrixBytes(20, 1, -4)));
    VehicleTemplate actor;
    MissionVehicleBase* v = Spawned(actor, VehicleTemplate::kActivateAtSpawn);
    ASSERT_NE(v, nullptr);
    // The saved record has 40 bytes; 16 shows that the entry's record was used instead.
    EXPECT_EQ(MissionVehicleScene::CarOf(v)->setupSize, 16);
    ASSERT_NE(v->GetBody(), nullptr);
    EXPECT_NE(PhysBody::GetPosition(v->GetBody())->x, 20.0f);
}

TEST_F(MissionVehicleTemplateTest, AMatrixRecordIsReadWhole) {
    scene.UsePhysics();
    // The size field says 8, yet x lies at byte 48 of the matrix (row 3, four floats of four bytes
    // to a row). A read cut short at 8 bytes would miss it.
    LoadBlock(StateBlockWriter().Object(7, 3).Record(3, MatrixBytes(20, 1, -4), 8));
    VehicleTemplate actor;
    MissionVehicleBase* v = Spawned(actor, VehicleTemplate::kActivateAtSpawn | VehicleTemplate::kRestore);
    ASSERT_NE(v, nullptr);
    // The store reads a kind-3 record as 64 bytes whatever its size field says.
    ASSERT_NE(v->GetBody(), nullptr);
    EXPECT_EQ(PhysBody::GetPosition(v->GetBody())->x, 20.0f);
}

TEST_F(MissionVehicleTemplateTest, RegistersWithTheStoreOnlyForBits25And28) {
    // Restoring alone needs no registration: kRestore expects a count of 0, either save bit a
    // count of 1. The count is taken straight after Load, so registration does not wait for Spawn.
    for (uint32_t flags : {0u, VehicleTemplate::kSavePosition, VehicleTemplate::kSaveState, VehicleTemplate::kRestore}) {
        SCOPED_TRACE(flags);
        scene.store->Clear();
        VehicleTemplate actor;
        KitPropertySource reader({KitProperty::Flags("pFlags", flags)});
        actor.Load(&reader, 0, kActorId);
        EXPECT_EQ(scene.store->GetParticipantCount(), (flags & (VehicleTemplate::kSavePosition | VehicleTemplate::kSaveState)) ? 1u : 0u);
    }
}

TEST_F(MissionVehicleTemplateTest, SaveStateWithoutAVehicleWritesTheGroupPlacementOnly) {
    VehicleTemplate actor;
    // Without kActivateAtSpawn no vehicle exists, so there is no state record to write and the
    // matrix carries the entry's place.
    MissionVehicleBase* v = Spawned(actor, VehicleTemplate::kSavePosition | VehicleTemplate::kSaveState);
    ASSERT_NE(v, nullptr);
    actor.SaveState(scene.store);
    ASSERT_NE(scene.store->FindObject(7, 3), nullptr);
    EXPECT_EQ(SavedRecord(1), nullptr);
    const StateRecord* matrix = SavedRecord(3);
    ASSERT_NE(matrix, nullptr);
    Mat44 m;
    std::memcpy(&m, matrix->GetData(), sizeof m);
    EXPECT_EQ(m.m[3][0], 10.0f);
    EXPECT_EQ(m.m[3][2], 5.0f);
}

TEST_F(MissionVehicleTemplateTest, SaveStateWithAVehicleWritesItsRecordAndMatrix) {
    VehicleTemplate actor;
    MissionVehicleBase* v = Spawned(actor, VehicleTemplate::kActivateAtSpawn | VehicleTemplate::kSavePosition | VehicleTemplate::kSaveState);
    ASSERT_NE(v, nullptr);
    // The kit car reports a record of 40 bytes, all of this value. The size differs from the
    // entry's 16, so the restore below can be told from a plain spawn.
    MissionVehicleScene::CarOf(v)->recordSize = 40;
    MissionVehicleScene::CarOf(v)->recordByte = 0x31;
    actor.SaveState(scene.store);
    const StateRecord* state = SavedRecord(1);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->GetSize(), 40u);
    EXPECT_EQ(state->GetData()[39], 0x31);
    EXPECT_NE(SavedRecord(3), nullptr);

    // Saved and restored: the next spawn rebuilds from the record.
    const std::vector<uint8_t> block(scene.store->GetBlock(), scene.store->GetBlock() + MissionStateStore::kBlockSize);
    scene.store->LoadBlock(block.data(), static_cast<uint32_t>(block.size()));
    VehicleTemplate again;
    MissionVehicleBase* w = Spawned(again, VehicleTemplate::kActivateAtSpawn | VehicleTemplate::kRestore);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(MissionVehicleScene::CarOf(w)->setupSize, 40);
}

}  // namespace
