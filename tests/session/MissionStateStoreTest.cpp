/*
 * Exercises the mission state store: objects keyed by two id words collect records, are written
 * into a 4096-byte block, and are found again after that block is loaded. Expected and damaged
 * blocks are built independently with StateBlockWriter, so the stored layout is checked byte by
 * byte instead of only by round trip. Saving goes create, add records, write; restoring goes load,
 * find, restore, and a refused load must leave nothing to find. The base fixture gives each test
 * its own store, and the derived one adds a clock and timer through the global service table,
 * which has to be cleared again afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <memory>

#include "core/Factory.h"
#include "core/GameClock.h"
#include "platform/Debug.h"
#include "session/MissionStateStore.h"
#include "session/MissionTimer.h"
#include "session/kit/StateBlockWriter.h"
#include "world/LevelSetup.h"

namespace {

using testkit::StateBlockWriter;

// Copies the bytes instead of casting the pointer, so reading a word at a byte offset breaks
// neither alignment nor aliasing rules.
uint32_t U32At(const uint8_t* block, size_t at) {
    uint32_t value;
    std::memcpy(&value, block + at, 4);
    return value;
}

class MissionStateStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        store = std::make_unique<MissionStateStore>();
        // Sets the block size that the tests below rely on: loads pass 4096 and a 5000-byte source
        // counts as too large.
        store->Reset(4096);
    }
    std::unique_ptr<MissionStateStore> store;
};

TEST_F(MissionStateStoreTest, OneFloatRecordTakesFortyEightBytesLaidOutAsStored) {
    StoredObject* object = store->CreateObject(5, 9);
    float value = 12.5f;
    uint32_t word;
    // AddRecordValue takes a raw 32-bit word, so the float's bits are copied. A numeric conversion
    // would store 12 instead of 12.5.
    std::memcpy(&word, &value, 4);
    store->AddRecordValue(object, 6, word);
    EXPECT_EQ(store->WriteObject(object), 0);
    // The block header takes 16 bytes. The object header (16), record header (16) and 4 data bytes
    // make 36, which round up to 48, so the next object starts at 64.
    EXPECT_EQ(store->WritePosition(), 16u + 48u);

    const std::vector<uint8_t> expected = StateBlockWriter().Object(5, 9).FloatRecord(6, 12.5f).Build();
    // Comparing all 4096 bytes also proves that the unused rest of the block is zero.
    EXPECT_EQ(0, std::memcmp(store->GetBlock(), expected.data(), 4096));
    // A second object follows on the next multiple of 16 and gets the next index.
    StoredObject* second = store->CreateObject(6, 0);
    store->AddRecordValue(second, 2, 7);
    EXPECT_EQ(store->WriteObject(second), 1);
    EXPECT_EQ(U32At(store->GetBlock(), 64), 6u);
    EXPECT_EQ(store->GetObjectCount(), 2u);
}

TEST_F(MissionStateStoreTest, WrittenObjectsReadBackAndRecordsWithoutDataAreSkipped) {
    // An object without records gets no place in the block: the write returns -1 and the lookup at
    // the end finds nothing under its id.
    StoredObject* empty = store->CreateObject(1, 0);
    EXPECT_EQ(store->WriteObject(empty), -1);
    StoredObject* object = store->CreateObject(77, 3);
    // Five bytes make the first record end off a 16-byte boundary. Its size must read back as 5,
    // not the padded size, while the second record must still be found after the padding.
    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    store->AddSizedRecord(object, 8, bytes, 5);
    store->AddRecordValue(object, 2, 0x11223344);
    store->WriteObject(object);

    StoredObject* found = store->FindObject(77, 3);
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->GetRecordCount(), 2u);
    EXPECT_EQ(found->GetRecord(0)->GetSize(), 5u);
    EXPECT_EQ(0, std::memcmp(found->GetRecord(0)->GetData(), bytes, 5));
    EXPECT_EQ(U32At(found->GetRecord(1)->GetData(), 0), 0x11223344u);
    EXPECT_EQ(store->FindObject(1, 0), nullptr);
}

TEST_F(MissionStateStoreTest, ParseTakesFixedSizesFromTheKindTableAndDropsObject666) {
    // Nonzero bytes throughout, so a matrix cut to the false size of 8 and filled with zeros could
    // not pass the comparison.
    std::vector<uint8_t> matrix(64);
    for (size_t i = 0; i < matrix.size(); ++i) matrix[i] = static_cast<uint8_t>(i + 1);
    const std::vector<uint8_t> block = StateBlockWriter()
                                           .Object(666, 0)
                                           .FloatRecord(6, 1.0f)
                                           .Object(3, 0)
                                           .Record(3, matrix, 8)  // the size field lies
                                           .Object(4, 0)
                                           .FloatRecord(6, 2.0f)
                                           .Build();
    store->LoadBlock(block.data(), 4096);
    EXPECT_EQ(store->FindObject(666, 0), nullptr);
    StoredObject* kind3 = store->FindObject(3, 0);
    ASSERT_NE(kind3, nullptr);
    EXPECT_EQ(kind3->GetRecord(0)->GetSize(), 64u);
    EXPECT_EQ(0, std::memcmp(kind3->GetRecord(0)->GetData(), matrix.data(), 64));
    // Finding object 4 proves the parser stepped by the table's size. Object 3's record takes 16 +
    // 64 = 80 bytes; stepping by the stored 8 would round 24 up to 32 and land inside the matrix.
    ASSERT_NE(store->FindObject(4, 0), nullptr);
}

TEST_F(MissionStateStoreTest, NullOrUnwrittenSourcesLoadAsAnEmptyBlock) {
    // An object is written first so that the loads have old content to replace. A load that merely
    // returned early would leave object 3 findable.
    StoredObject* object = store->CreateObject(3, 0);
    store->AddRecordValue(object, 2, 1);
    store->WriteObject(object);
    std::vector<uint8_t> unwritten(4096, 0xCD);
    // Well formed but larger than the store's 4096 bytes, so it is the size that gets it rejected,
    // not its content.
    std::vector<uint8_t> tooLarge = StateBlockWriter().Object(3, 0).FloatRecord(6, 1.0f).Build(5000);
    struct Case {
        const void* source;
        uint32_t size;
    } cases[] = {{nullptr, 4096}, {unwritten.data(), 4096}, {tooLarge.data(), 5000}};
    for (const Case& c : cases) {
        store->LoadBlock(c.source, c.size);
        EXPECT_EQ(store->GetObjectCount(), 0u);
        EXPECT_EQ(store->FindObject(3, 0), nullptr);
        for (size_t i = 0; i < 4096; ++i) ASSERT_EQ(store->GetBlock()[i], 0) << i;
    }
}

TEST_F(MissionStateStoreTest, DamagedBlocksYieldNoObjects) {
    // The counts 257 and 31 are one past the table limits of 256 objects and 30 records. The size
    // 0xFFFFFFF0 plus a 16-byte record header wraps to 0 in 32 bits, so a bounds check on that sum
    // alone would let it through.
    std::vector<std::vector<uint8_t>> damaged = {
        StateBlockWriter().Object(1, 0).FloatRecord(6, 1.0f).ObjectCountField(257).Build(),
        StateBlockWriter().Object(1, 0).FloatRecord(6, 1.0f).ObjectCountField(400).Build(),
        StateBlockWriter().Object(1, 0).FloatRecord(6, 1.0f).RecordCountField(31).Build(),
        StateBlockWriter().Object(1, 0).Record(11, {0, 0, 0, 0}).Build(),
        StateBlockWriter().Object(1, 0).Record(8, {1, 2}, 5000).Build(),
        StateBlockWriter().Object(1, 0).Record(8, {1, 2}, 0xFFFFFFF0u).Build(),
    };
    for (const auto& block : damaged) {
        store->LoadBlock(block.data(), 4096);
        EXPECT_EQ(store->FindObject(1, 0), nullptr);
        // Id (0, 0) is looked up as well, because a zeroed table slot must not pass for a stored
        // object.
        EXPECT_EQ(store->FindObject(0, 0), nullptr);
    }
    // Large records near the block's end still read.
    StateBlockWriter big;
    big.Object(2, 0);
    // Each record takes 16 + 1200 = 1216 bytes, so object 2 ends at 16 + 16 + 3 * 1216 = 3680.
    // Object 3 adds 16 + 48 and ends at 3744, within the 4096 bytes.
    for (int i = 0; i < 3; ++i) big.Record(8, std::vector<uint8_t>(1200, 1));
    big.Object(3, 0).Record(8, std::vector<uint8_t>(32, 1));
    std::vector<uint8_t> fits = big.Build();
    store->LoadBlock(fits.data(), 4096);
    EXPECT_NE(store->FindObject(2, 0), nullptr);
}

TEST_F(MissionStateStoreTest, RecordStorageStartsAtSixteenAndRoundsStrictlyUp) {
    uint8_t* first = store->AllocateStorage(4);
    uint8_t* second = store->AllocateStorage(16);
    // A zero-size request still returns a pointer, used here to see where the cursor went after
    // the 16-byte request.
    uint8_t* third = store->AllocateStorage(0);
    EXPECT_EQ(second - first, 16);
    EXPECT_EQ(third - second, 32);  // 16 + 16 = 32 is already a multiple: strictly above it
    EXPECT_EQ(store->AllocateStorage(8192), nullptr);
    StoredObject* object = store->CreateObject(1, 0);
    // When storage runs out the record itself is still returned, with null data, so callers must
    // check the data and not just the record.
    EXPECT_EQ(store->AddSizedRecord(object, 8, nullptr, 9000)->GetData(), nullptr);
}

TEST_F(MissionStateStoreTest, AnObjectPastTheBlockIsNotWritten) {
    StoredObject* big = store->CreateObject(1, 0);
    // A null source still gives a record of the asked size. This object ends at 16 + 16 + 16 +
    // 4000 = 4048, leaving 48 bytes.
    store->AddSizedRecord(big, 8, nullptr, 4000);
    EXPECT_EQ(store->WriteObject(big), 0);
    StoredObject* next = store->CreateObject(2, 0);
    store->AddSizedRecord(next, 8, nullptr, 64);
    // Needs 16 + 16 + 64 = 96 bytes where 48 are left. The write fails as a whole and the object
    // count stays at 1.
    EXPECT_EQ(store->WriteObject(next), -1);
    EXPECT_EQ(store->GetObjectCount(), 1u);
}

TEST_F(MissionStateStoreTest, FullTablesRefuse) {
    for (uint32_t i = 0; i < 256; ++i) ASSERT_NE(store->CreateObject(i, 0), nullptr);
    EXPECT_EQ(store->CreateObject(999, 0), nullptr);
    // Participants are neither checked for null nor matched against earlier entries: the same null
    // pointer takes 256 places, each call returning the next index.
    for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(store->AddParticipant(nullptr), static_cast<int32_t>(i));
    EXPECT_EQ(store->AddParticipant(nullptr), -1);
    StoredObject* object = store->FindObject(0, 0);
    ASSERT_NE(object, nullptr);
    // An object holds 30 records, even of one repeated kind; the 31st add returns null.
    for (int i = 0; i < 30; ++i) ASSERT_NE(store->AddRecordValue(object, 2, i), nullptr);
    EXPECT_EQ(store->AddRecordValue(object, 2, 30), nullptr);
}

// Stands in for a vehicle with recognisable bytes: 0xAB marks its snapshot and 0x5A the driver's
// data, so a test can tell which one reached a record.
struct FakeVehicle : StoredVehicle {
    uint32_t model = 0;
    bool held = false;
    VehicleEntityBase* Entity() override { return nullptr; }
    uint32_t ModelId() override { return model; }
    void GetMatrix(Mat44* out) override { std::memset(out, 0, sizeof(*out)); }
    int32_t GetSnapshotSize() override { return 8; }
    void WriteSnapshot(void* out) override { std::memset(out, 0xAB, 8); }
    // Fills the eight bytes whether or not it reports being held, so the return value alone
    // decides if they count.
    bool HeldByAiDriver(uint8_t out[8]) override {
        std::memset(out, 0x5A, 8);
        return held;
    }
};

TEST_F(MissionStateStoreTest, VehiclesKeepOnePlaceAndReuseFreedPlaces) {
    FakeVehicle a, b, c;
    store->RegisterVehicle(&a);
    // Registering the same vehicle again must not take a second place.
    store->RegisterVehicle(&a);
    store->RegisterVehicle(&b);
    EXPECT_EQ(store->VehicleCount(), 2u);
    store->OnVehicleRemoved(0, 0);
    store->RegisterVehicle(&c);
    // The freed place 0 goes to the newcomer while b keeps its own, so the count returns to 2
    // instead of growing to 3.
    EXPECT_EQ(store->VehicleAt(0), &c);
    EXPECT_EQ(store->VehicleCount(), 2u);
}

TEST_F(MissionStateStoreTest, WriteVehiclesWritesOthersThenThePlayer) {
    FakeVehicle other, player, driven;
    other.model = 11;
    player.model = 22;
    driven.held = true;
    // The player is registered first on purpose: its record must still come last, so registration
    // order does not decide the record order.
    store->RegisterVehicle(&player);
    store->RegisterVehicle(&other);
    store->RegisterVehicle(&driven);
    StoredObject* object = store->CreateObject(9, 0);
    // The AI-held vehicle adds no record, leaving the other vehicle and then the player. The
    // returned 1 matches the index of the player's record.
    EXPECT_EQ(store->WriteVehicles(object, &player), 1);
    ASSERT_EQ(object->GetRecordCount(), 2u);
    // The model id is at 0 and the snapshot at 80, so the fake's 8 snapshot bytes give 80 + 8 =
    // 88.
    EXPECT_EQ(object->GetRecord(0)->GetSize(), 88u);
    EXPECT_EQ(U32At(object->GetRecord(0)->GetData(), 0), 11u);
    EXPECT_EQ(U32At(object->GetRecord(1)->GetData(), 0), 22u);
    EXPECT_EQ(object->GetRecord(1)->GetData()[80], 0xAB);

    StoredObject* heldObject = store->CreateObject(10, 0);
    player.held = true;
    // A held player gives -1, yet a record is still added for it: just the driver's eight bytes in
    // place of the 88-byte vehicle record.
    EXPECT_EQ(store->WriteVehicles(heldObject, &player), -1);
    ASSERT_EQ(heldObject->GetRecordCount(), 2u);
    EXPECT_EQ(heldObject->GetRecord(1)->GetSize(), 8u);
    FakeVehicle stranger;
    // A player vehicle that was never registered also gives -1.
    EXPECT_EQ(store->WriteVehicles(store->CreateObject(11, 0), &stranger), -1);
}

class StoreTimerTest : public MissionStateStoreTest {
protected:
    void SetUp() override {
        MissionStateStoreTest::SetUp();
        ServiceTable::Set(ServiceId::GameClock, &clock);
        ServiceTable::Set(ServiceId::MissionTimer, &timer);
        timer.Init();
    }
    void TearDown() override {
        // The table holds plain addresses of the fixture's members, so they are withdrawn before
        // the members are destroyed.
        ServiceTable::Clear(ServiceId::GameClock);
        ServiceTable::Clear(ServiceId::MissionTimer);
    }
    GameClock clock;
    MissionTimer timer;
};

TEST_F(StoreTimerTest, AnUnstoredTimerWritesNothing) {
    store->WriteTimer();
    EXPECT_EQ(store->GetObjectCount(), 0u);
    EXPECT_EQ(store->WritePosition(), 16u);
}

TEST_F(StoreTimerTest, StoredTimerRoundTripsAndRestoreAddsTheValue) {
    timer.SetStored(true);
    float seconds = 12.5f;
    uint32_t word;
    std::memcpy(&word, &seconds, 4);
    store->SetTimerWord(word);
    store->WriteTimer();
    // Copied out because the store is cleared before the block is loaded back.
    std::vector<uint8_t> saved(store->GetBlock(), store->GetBlock() + 4096);
    const std::vector<uint8_t> expected = StateBlockWriter().Object(128, 0).FloatRecord(6, 12.5f).Build();
    EXPECT_EQ(saved, expected);

    store->Clear();
    timer.SetValue(10.0f);
    store->LoadBlock(saved.data(), 4096);
    store->RestoreTimer();
    // The stored time is added to the running value, not put in its place: 10 + 12.5 = 22.5.
    // Restoring twice would therefore add it twice.
    EXPECT_FLOAT_EQ(timer.GetValue(), 22.5f);
}

TEST_F(StoreTimerTest, RestoreNeedsFourDataBytes) {
    // The object carries the timer's id, but its record has only two bytes, too few for a float,
    // so the timer keeps its 10 seconds.
    const std::vector<uint8_t> shortRecord = StateBlockWriter().Object(128, 0).Record(8, {1, 2}).Build();
    timer.SetValue(10.0f);
    store->LoadBlock(shortRecord.data(), 4096);
    store->RestoreTimer();
    EXPECT_FLOAT_EQ(timer.GetValue(), 10.0f);
}

std::vector<uint8_t> FloatBytes(std::initializer_list<float> values, size_t size) {
    // The size must be at least four bytes per value, since the loop does not check it; bytes past
    // the values stay zero.
    std::vector<uint8_t> bytes(size, 0);
    size_t at = 0;
    for (float v : values) {
        std::memcpy(bytes.data() + at, &v, 4);
        at += 4;
    }
    return bytes;
}

// A matrix whose translation row is (x, y, z), at `at` in size bytes.
std::vector<uint8_t> MatrixAt(float x, float y, float z, size_t at, size_t size) {
    // Needs at + 64 <= size. The carried vehicle below uses 16 + 64 = 80 of its 96 bytes.
    std::vector<uint8_t> bytes(size, 0);
    const std::vector<uint8_t> m = FloatBytes({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}, 64);
    std::memcpy(bytes.data() + at, m.data(), 64);
    return bytes;
}

// A saved block of a vehicle, a character and the timer: one stored float that is not finite
// (a matrix translation, a damage, a felony, a carried vehicle's matrix, the timer) refuses the
// block whole, so nothing is restored from it.
TEST_F(StoreTimerTest, AStoredValueThatIsNotFiniteRefusesTheWholeBlock) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        const char* field = "";  // the refusal names the record kind, the field and its word
        float vehicleX = 20.0f, damage = 0.25f, felony = 1.0f, carriedZ = 3.0f, timer = 12.5f;
    };
    std::vector<Case> cases(7);
    // Assigning from a braced list resets the other members to their defaults, so the one bad
    // value has to be set after it. Each case then differs from the sound block in a single float.
    cases[1] = {"NaN translation on the vehicle's record"};
    cases[1].vehicleX = nan;
    cases[1].field = "record kind 3: transform word 12 (offset 48)";
    cases[2] = {"NaN damage on the character's"};
    cases[2].damage = nan;
    cases[2].field = "record kind 2: damage word 0 (offset 0)";
    cases[3] = {"NaN timer"};
    cases[3].timer = nan;
    cases[3].field = "record kind 6: timer word 0 (offset 0)";
    cases[4] = {"infinite felony"};
    cases[4].felony = -inf;
    cases[4].field = "record kind 4: felony word 0 (offset 0)";
    cases[5] = {"NaN in a carried vehicle's matrix"};
    cases[5].carriedZ = nan;
    // The matrix starts 16 bytes into this record, so word 14, the z translation, is at 16 + 4 *
    // 14 = 72. In the plain transform record, word 12 is at 48.
    cases[5].field = "record kind 7: vehicle transform word 14 (offset 72)";
    cases[6] = {"infinite timer"};
    cases[6].timer = inf;
    cases[6].field = "record kind 6: timer word 0 (offset 0)";
    cases[0].what = "sound";
    for (const Case& c : cases) {
        const std::vector<uint8_t> block = StateBlockWriter()
                                               .Object(7, 3)
                                               .Record(1, std::vector<uint8_t>(40, 0x42))
                                               .Record(3, MatrixAt(c.vehicleX, 1.0f, -4.0f, 0, 64))
                                               .Object(9, 3)
                                               .FloatRecord(2, c.damage)
                                               .FloatRecord(4, c.felony)
                                               .Record(7, MatrixAt(5.0f, 0.0f, c.carriedZ, 16, 96))
                                               .Object(128, 0)
                                               .FloatRecord(6, c.timer)
                                               .Build();
        const bool sound = std::string(c.what) == "sound";
        // Store, timer and log are shared by the cases, so all three are reset; otherwise an
        // earlier refusal or added time would carry over.
        store->Clear();
        timer.SetValue(10.0f);
        platform::headless::ClearDebugLog();
        store->LoadBlock(block.data(), 4096);
        EXPECT_EQ(store->FindObject(7, 3) != nullptr, sound) << c.what;
        // Both objects are checked whichever one holds the bad value, since a refusal must also
        // drop the sound one.
        EXPECT_EQ(store->FindObject(9, 3) != nullptr, sound) << c.what;
        store->RestoreTimer();
        EXPECT_FLOAT_EQ(timer.GetValue(), sound ? 22.5f : 10.0f) << c.what;
        const std::string& log = platform::headless::DebugLog();
        const std::string refusal = "state block refused (" + std::string(c.field) + " is not a finite number)";
        EXPECT_EQ(log.find(refusal) != std::string::npos, !sound)
            << c.what << ": " << log;
    }
}

TEST_F(MissionStateStoreTest, IsTheRecordSourceOfTheWorldData) {
    const std::vector<uint8_t> block =
        StateBlockWriter().Object(129, 0).Record(8, {2, 0, 0, 0, 7, 0, 0, 0, 9, 0, 0, 0}).Build();
    store->LoadBlock(block.data(), 4096);
    uint32_t size = 0;
    const uint8_t* record = store->FindRecord(kMissionModelRecordKey, &size);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(U32At(record, 4), 7u);
    // LevelSetup is given no store, so it has to reach the loaded record through the service
    // table.
    ServiceTable::Set(ServiceId::MissionStateStore, store.get());
    EXPECT_EQ(MissionRecordSource::Live(), store.get());
    LevelSetup level;
    EXPECT_EQ(level.MissionModelCount(), 2);
    EXPECT_EQ(level.MissionModel(0), 7);
    EXPECT_EQ(level.MissionModel(1), 9);
    ServiceTable::Clear(ServiceId::MissionStateStore);
}

}  // namespace
