// The character state record: both forms written and read back through real spawns, compared
// with records laid out by hand from the record's table, and the records a reader refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "characters/Character.h"
#include "characters/CharacterStateRecord.h"
#include "characters/kit/CharacterStateWriter.h"
#include "characters/kit/CharacterWorld.h"
#include "core/Random.h"
#include "platform/Debug.h"

namespace {

using charkit::CharacterStateWriter;
using charkit::CharacterWorld;
using Bytes = std::vector<uint8_t>;

// A source object at (10, 0, 20), turned a quarter about the vertical.
struct TurnedSource : AiPositionedObject {
    void GetPosition(Vec4* out) override { *out = Vec4(10, 0, 20, 1); }
    void GetMatrix(Mat44* out) override {
        *out = Mat44::Identity();
        // With right at (0, 0, -1) and forward at (1, 0, 0), a local offset (x, y, z) lands at
        // world (10 + z, y, 20 - x).
        out->SetRow(0, Vec4(0, 0, -1, 0));
        out->SetRow(2, Vec4(1, 0, 0, 0));
        out->SetRow(3, Vec4(10, 0, 20, 1));
    }
};

class CharacterRecordTest : public CharacterWorld {
protected:
    // Asks for the size first and then writes, as a caller must, since the size depends on whether
    // the character is attached. The 0xEE fill makes a byte that the writer skips show up in the
    // comparison.
    Bytes Written(Character* c) {
        int32_t size = 0, alignment = 0;
        c->GetStateRecordSize(&size, &alignment);
        EXPECT_EQ(alignment, 4);
        Bytes out(size_t(size), 0xEE);
        c->WriteStateRecord(out.data());
        return out;
    }
    TurnedSource source;
};

// Records are compared byte for byte with ones laid out by hand, so a field that moves or a byte
// left unwritten fails here even if reader and writer still agree with each other.
TEST_F(CharacterRecordTest, BothFormsAreWrittenAsTheTableLaysThemOut) {
    Character* free = Make();
    free->InitAtPosition(Vec4(1.5f, -2.0f, 3.25f, 1.0f), 0.0f, PedModel(), 0, Character::kStanding, 2, 9);
    // The forward row is read back instead of assumed to be (0, 0, 1), because a heading goes
    // through approximated sine and cosine and the comparison is exact.
    const Vec4 f = free->Transform().Row(2);
    const float position[3] = {1.5f, -2.0f, 3.25f}, forward[3] = {f.x, f.y, f.z};
    EXPECT_EQ(Written(free), CharacterStateWriter::Free(1, 9, position, forward).Bytes());

    Character* attached = Make();
    const float offset[3] = {0.5f, 1.0f, -0.25f};
    attached->InitFromObject(&source, Vec4(0.5f, 1.0f, -0.25f, 0.0f), PedModel(), 0, Character::kSitting, 8, 76, 11);
    EXPECT_EQ(Written(attached), CharacterStateWriter::Attached(7, 11, offset, 8).Bytes());

    // An airborne character is written standing in the free form only.
    free->SetAnimCondition(Character::kAirborne);
    attached->SetAnimCondition(Character::kAirborne);
    EXPECT_EQ(Written(free)[CharacterStateWriter::kCondition], 1);
    EXPECT_EQ(Written(attached)[CharacterStateWriter::kCondition], 6);
    // Detached, the same character writes the free form.
    attached->Detach();
    // The form is chosen at the time of writing from the attachment alone: 28 bytes when free, 20
    // when attached.
    EXPECT_EQ(Written(attached).size(), 28u);
}

// Position, forward and condition come from the record, while the category comes from the caller:
// 4 is passed and the 9 in the record is ignored.
TEST_F(CharacterRecordTest, AFreeRecordSpawnsWhereItSaysWithTheGivenCategory) {
    const float position[3] = {4.0f, 1.5f, -6.0f}, forward[3] = {0.6f, 0.0f, 0.8f};
    const CharacterStateWriter record = CharacterStateWriter::Free(3, 9, position, forward);
    Character* c = Make();
    ASSERT_TRUE(c->InitFromRecord(record.Data(), record.Size(), PedModel(), 5, 4));
    EXPECT_EQ(c->GetCategory(), 4) << "the record's category is not used";
    EXPECT_EQ(c->GetAnimCondition(), 3);
    // Condition 3 starts directly in the crouched state 2, without passing through the crouch-in
    // of state 1.
    EXPECT_EQ(c->CrouchState(), 2);
    EXPECT_EQ(c->AlwaysDrawn(), 1);
    EXPECT_EQ(c->GetAnimationController()->GetCurrentMove(), 2u);
    const Mat44& m = c->Transform();
    const Vec4 p = m.Row(3), fw = m.Row(2), up = m.Row(1), right = m.Row(0);
    // Exact comparison is right here, since the record's floats are taken over without a heading
    // being computed from them.
    EXPECT_EQ(p.x, 4.0f);
    EXPECT_EQ(p.y, 1.5f);
    EXPECT_EQ(p.z, -6.0f);
    EXPECT_EQ(p.w, 1.0f);
    EXPECT_EQ(fw.x, 0.6f);
    EXPECT_EQ(fw.z, 0.8f);
    EXPECT_EQ(fw.w, 0.0f);
    EXPECT_EQ(up.y, 1.0f);
    // With up (0, 1, 0) and forward (0.6, 0, 0.8) the cross product is (0.8, 0, -0.6).
    EXPECT_EQ(right.x, 0.8f);  // up x forward
    EXPECT_EQ(right.z, -0.6f);
    // The previous transform has to match from the start, or the first comparison of the two would
    // see a movement that never happened.
    EXPECT_EQ(0, std::memcmp(&m, &c->PreviousTransform(), sizeof m));
    // Writing the spawned character must give the input record again, apart from the category
    // byte, which now holds the caller's 4.
    Bytes again = record.Bytes();
    again[CharacterStateWriter::kCategory] = 4;
    EXPECT_EQ(Written(c), again);
}

// The attached form carries an offset and a drive mode in place of a position and a forward
// vector, so the transform has to be worked out from the source object.
TEST_F(CharacterRecordTest, AnAttachedRecordSpawnsSeatedOnItsSourceDriving) {
    const float offset[3] = {0.5f, 0.25f, -1.0f};
    const CharacterStateWriter record = CharacterStateWriter::Attached(7, 2, offset, 17);
    Character* c = Make();
    ASSERT_TRUE(c->InitFromAttachedRecord(record.Data(), record.Size(), &source, PedModel(), 0, 11));
    EXPECT_EQ(c->GetAnimationController()->GetCurrentMove(), uint32_t(Character::kActDrive));
    EXPECT_EQ(c->GetDriveMode(), 17);
    EXPECT_TRUE(c->IsInBoat());
    EXPECT_EQ(c->AlwaysDrawn(), 1);
    Vec4 stored;
    c->GetAttachOffset(&stored);
    EXPECT_EQ(stored.x, 0.5f);
    EXPECT_EQ(stored.w, 0.0f);
    // Placed in the source's frame: its rotation rows (passengers do not turn) and the offset.
    const Vec4 p = c->Transform().Row(3);
    // The offset (0.5, 0.25, -1) in the source's frame gives x = 10 - 1 = 9, y = 0.25 and z = 20 -
    // 0.5 = 19.5.
    EXPECT_EQ(p.x, 10.0f - 1.0f);
    EXPECT_EQ(p.y, 0.25f);
    EXPECT_EQ(p.z, 20.0f - 0.5f);
    // The forward row is the source's own row 2, (1, 0, 0).
    EXPECT_EQ(c->Transform().Row(2).x, 1.0f);
    Bytes again = record.Bytes();
    again[CharacterStateWriter::kCategory] = 11;
    EXPECT_EQ(Written(c), again);
}

// The reader picks the form from bit 0 of the first byte and never from the buffer's length, so a
// buffer may be longer than its form needs.
TEST_F(CharacterRecordTest, BitZeroAloneTellsTheFormsApart) {
    const float v[3] = {1.0f, 2.0f, 3.0f};
    // A 28-byte buffer whose bit 0 is set is read as the 20-byte attached form.
    CharacterStateWriter longer = CharacterStateWriter::Free(1, 0, v, v).Byte(0, 1).Word(16, 4);
    CharacterStateRecord r;
    ASSERT_TRUE(ReadCharacterStateRecord(longer.Data(), longer.Size(), &r));
    EXPECT_TRUE(r.attached);
    EXPECT_EQ(r.driveMode, 4);
    // Other flag bits do not change the form.
    CharacterStateWriter flagged = CharacterStateWriter::Free(1, 0, v, v).Byte(0, 0xFE).Byte(1, 0xFF);
    ASSERT_TRUE(ReadCharacterStateRecord(flagged.Data(), flagged.Size(), &r));
    EXPECT_FALSE(r.attached);
    EXPECT_EQ(r.position.w, 1.0f);
    EXPECT_EQ(r.forward.w, 0.0f);
    EXPECT_EQ(CharacterStateRecord::SizeOf(0x00), 28u);
    EXPECT_EQ(CharacterStateRecord::SizeOf(0x03), 20u);
}

// Each row spoils one thing in an otherwise valid record: its length, condition, drive mode, a
// float that is not finite, or a form that does not fit the spawn call.
TEST_F(CharacterRecordTest, RecordsTheGameCouldNotHaveWrittenAreRefusedAndSpawnNothing) {
    const float v[3] = {1.0f, 2.0f, 3.0f}, fwd[3] = {0.0f, 0.0f, 1.0f};
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        CharacterStateWriter record;
        bool attachedSpawn;
    };
    // The row of twenty bytes without bit 0 would be long enough for the attached form, but its
    // flag asks for the free one, which needs 28. The last two rows hold valid records handed to
    // the wrong call.
    const Case cases[] = {
        {"free cut to 27", CharacterStateWriter::Free(1, 0, v, fwd).Cut(27), false},
        {"attached cut to 19", CharacterStateWriter::Attached(1, 0, v, 0).Cut(19), true},
        {"twenty bytes without bit 0", CharacterStateWriter::Free(1, 0, v, fwd).Cut(20), false},
        {"empty", CharacterStateWriter::Free(1, 0, v, fwd).Cut(0), false},
        {"condition 0", CharacterStateWriter::Free(0, 0, v, fwd), false},
        {"condition 10", CharacterStateWriter::Free(10, 0, v, fwd), false},
        {"attached condition 255", CharacterStateWriter::Attached(255, 0, v, 0), true},
        {"drive -1", CharacterStateWriter::Attached(7, 0, v, -1), true},
        {"drive 18", CharacterStateWriter::Attached(7, 0, v, 18), true},
        {"NaN position", CharacterStateWriter::Free(1, 0, v, fwd).Float(8, nan), false},
        {"infinite forward", CharacterStateWriter::Free(1, 0, v, fwd).Float(24, -inf), false},
        {"NaN offset", CharacterStateWriter::Attached(7, 0, v, 1).Float(4, nan), true},
        {"attached record to a free spawn", CharacterStateWriter::Attached(7, 0, v, 1), false},
        {"free record to an attached spawn", CharacterStateWriter::Free(1, 0, v, fwd), true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Character* c = Make();
        // The character is spawned properly first, with category 6 at x = -5, so that a refused
        // record which had already changed something would be noticed afterwards.
        c->InitAtPosition(Vec4(-5.0f, 0.0f, 5.0f, 1.0f), 0.0f, PedModel(), 3, 1, 2, 6);
        // The log is emptied after the setup, so whatever it holds below was written by the
        // refusal.
        platform::headless::ClearDebugLog();
        const bool spawned = k.attachedSpawn
                                 ? c->InitFromAttachedRecord(k.record.Data(), k.record.Size(), &source, PedModel(), 0, 8)
                                 : c->InitFromRecord(k.record.Data(), k.record.Size(), PedModel(), 0, 8);
        EXPECT_FALSE(spawned);
        EXPECT_FALSE(platform::headless::DebugLog().empty());
        EXPECT_EQ(c->GetCategory(), 6) << "the character is left as it was";
        EXPECT_EQ(c->Transform().Row(3).x, -5.0f);
        EXPECT_FALSE(c->IsAttached());
    }
    // A null pointer is refused even when the size given with it is right.
    EXPECT_FALSE(Make()->InitFromRecord(nullptr, 28, PedModel(), 0, 8));
}

// Together with the refused rows above this fixes the ranges from both sides: conditions 1 to 9
// and drive modes 0 to 17.
TEST_F(CharacterRecordTest, TheEdgesOfEachRangeAreAccepted) {
    // Huge values pass because only finiteness matters; the same vector serves as the forward, so
    // its length is not checked either.
    const float v[3] = {-1.0e30f, 0.0f, 1.0e30f};
    for (uint8_t condition : {1, 9}) {
        CharacterStateWriter free = CharacterStateWriter::Free(condition, 200, v, v);
        CharacterStateRecord r;
        EXPECT_TRUE(ReadCharacterStateRecord(free.Data(), free.Size(), &r)) << int(condition);
    }
    for (int32_t drive : {0, 17}) {
        CharacterStateWriter attached = CharacterStateWriter::Attached(2, 0, v, drive);
        CharacterStateRecord r;
        EXPECT_TRUE(ReadCharacterStateRecord(attached.Data(), attached.Size(), &r)) << drive;
    }
}

// Converting a float outside the int32 range is undefined in C++, so SeedFromFloat must settle
// those inputs itself. Inside the range it truncates toward zero, -7.9 giving -7; everything
// outside it, NaN included, gives INT32_MIN.
TEST_F(CharacterRecordTest, TheReseedIsDefinedForEveryProduct) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        int32_t seed;
    };
    const Case cases[] = {
        {7.0f, 7},
        {-7.9f, -7},
        {2147483520.0f, 2147483520},
        {2147483648.0f, INT32_MIN},
        {-2147483648.0f, INT32_MIN},
        {-3.0e9f, INT32_MIN},
        {nan, INT32_MIN},
        {inf, INT32_MIN},
        {-inf, INT32_MIN},
    };
    for (const Case& k : cases) EXPECT_EQ(SeedFromFloat(k.value), k.seed) << k.value;

    // A free record far out seeds the source with 0x80000000.
    const float far[3] = {1.0e20f, 0.0f, 1.0e20f}, fwd[3] = {0.0f, 0.0f, 1.0f};
    const CharacterStateWriter record = CharacterStateWriter::Free(1, 0, far, fwd);
    Character* c = Make();
    ASSERT_TRUE(c->InitFromRecord(record.Data(), record.Size(), PedModel(), 0, 12));
    LaggedFibRng expected;
    expected.Seed(0x80000000u);
    // The draws match from the very first one, so the spawn may take no number from the source
    // after seeding it.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c->RandomSource()->Next(), expected.Next());
}

}  // namespace
