/*
 * Checks how KeyframeList reads, edits and refuses the section of keyframe records that a replay
 * carries. A KeyframeSectionWriter builds the bytes, ReplayBuffer takes them as a replay, and the
 * list then attaches to that replay's section, so the load has to come before the attach. Other
 * cases hand bytes straight to the list with Bind or BindEmpty. The section is a 4-byte count
 * followed by records of 44 bytes, and the sizes and offsets in the tests follow from that. Put
 * and Remove report to the registered observers, while the makers, the comparison and the masks
 * are tested on single records.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>

#include "cameras/kit/DirectorKit.h"
#include "platform/Debug.h"

namespace {

class CountingObserver : public KeyframeObserver {
public:
    void OnKeyframesChanged() override { ++calls; }
    int calls = 0;
};

// Both services are created anew for each test. The fixture's observer takes one of the list's
// observer places from the start.
class KeyframeListTest : public testing::Test {
protected:
    KeyframeListTest() {
        replay = CreateService<ReplayBuffer>(ServiceId::ReplayBuffer);
        list = CreateService<KeyframeList>(ServiceId::KeyframeList);
        list->AddObserver(&observer);
    }
    // The list goes first because it works on the replay's section. Both are destroyed in the
    // destructor body, so the registered observer, a member, outlives the list.
    ~KeyframeListTest() override {
        ServiceTable::Destroy(ServiceId::KeyframeList);
        ServiceTable::Destroy(ServiceId::ReplayBuffer);
    }
    // Attach runs only if the replay buffer has accepted the block. Neither step notifies
    // observers, and the exact call counts in the tests depend on that.
    bool Load(const KeyframeSectionWriter& writer) { return writer.Load(replay) && list->Attach(); }
    // Copies the times out in list order, so one comparison checks the count and the order
    // together.
    std::vector<int32_t> Times() const {
        std::vector<int32_t> t;
        for (uint32_t i = 0; i < list->Count(); ++i) t.push_back(list->At(i)->time);
        return t;
    }

    ReplayBuffer* replay = nullptr;
    KeyframeList* list = nullptr;
    CountingObserver observer;
};

}  // namespace

// 6384 bytes less the 4-byte count leave 6380, and 6380 / 44 is exactly 145 records.
TEST_F(KeyframeListTest, SectionOf6384BytesHolds145AndIsReadAsStored) {
    KeyframeSectionWriter writer;
    ASSERT_EQ(writer.SectionSize(), 6384u);
    writer.Chases({0, 100, 250}, 7);
    // Record 1 is rewritten at its old time of 100, so the times still rise. The six floats land
    // in shot[0] to shot[5].
    writer.Record(1, 3, 100, 0.5f, 0.25f, kNoTarget, {1, 2, 3, 0.5f, 1.0f, 2.0f});
    ASSERT_TRUE(Load(writer));
    EXPECT_EQ(list->Capacity(), 145u);
    EXPECT_EQ(list->Count(), 3u);
    const KeyframeRecord& tripod = *list->At(1);
    EXPECT_EQ(tripod.type, 3u);
    EXPECT_EQ(tripod.speed, 0.5f);
    EXPECT_EQ(tripod.motionBlur, 0.25f);
    EXPECT_EQ(tripod.target, kNoTarget);
    EXPECT_EQ(tripod.shot[5], 2.0f);
    EXPECT_EQ(list->At(2)->target, 7u);
}

// A record is in force from its own tick until the next record starts: with times 0, 100 and 250,
// tick 99 gives record 0 and tick 100 gives record 1. Before the first record there is none, and
// the last one has no end.
TEST_F(KeyframeListTest, KeyframeAtFindsTheLastStartedRecord) {
    KeyframeSectionWriter writer;
    writer.Chases({0, 100, 250}, 7);
    ASSERT_TRUE(Load(writer));
    struct Case {
        int32_t t;
        int index;  // -1: none
    };
    const Case cases[] = {{-1, -1}, {0, 0}, {99, 0}, {100, 1}, {249, 1}, {250, 2}, {100000, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        // The checks below compare pointers, so KeyframeAt must return the record inside the list
        // and not a copy.
        const KeyframeRecord* k = list->KeyframeAt(c.t);
        if (c.index < 0)
            EXPECT_EQ(k, nullptr);
        else
            EXPECT_EQ(k, list->At(static_cast<uint32_t>(c.index)));
    }
}

TEST_F(KeyframeListTest, PutReplacesOnAUsedTickInsertsInOrderAndRefusesWhenFull) {
    KeyframeSectionWriter writer;
    writer.Chases({0, 100}, 7);
    ASSERT_TRUE(Load(writer));
    // Tick 100 is taken, so the count stays at 2 and the record there becomes type 4. The time
    // acts as the key of a record.
    ASSERT_TRUE(list->Put(KeyframeRecordType4(100, 1.0f, 0.0f, 9)));
    EXPECT_EQ(Times(), (std::vector<int32_t>{0, 100}));
    EXPECT_EQ(list->At(1)->type, 4u);
    ASSERT_TRUE(list->Put(KeyframeRecordType7(50, 1.0f, 0.0f, 9)));
    ASSERT_TRUE(list->Put(KeyframeRecordType8(500, 1.0f, 0.0f, 9)));
    EXPECT_EQ(Times(), (std::vector<int32_t>{0, 50, 100, 500}));
    // One call for each successful Put, whether it replaced or inserted.
    EXPECT_EQ(observer.calls, 3);

    // Four records are in place, so 141 more, at ticks 1000 to 2400, fill the list. Each tick must
    // be new: a repeated one would replace a record, and the count that ends the loop would not
    // grow.
    for (int32_t t = 1000; list->Count() < list->Capacity(); t += 10) list->Put(KeyframeRecordType4(t, 1, 0, 9));
    EXPECT_FALSE(list->Put(KeyframeRecordType4(999999, 1.0f, 0.0f, 9)));
    EXPECT_EQ(list->Count(), 145u);
    EXPECT_TRUE(list->Put(KeyframeRecordType7(50, 1.0f, 0.0f, 10)));  // replacing still works
    EXPECT_EQ(list->At(1)->target, 10u);
}

TEST_F(KeyframeListTest, RemoveNotifiesOnceAndKeepsTheOthers) {
    KeyframeSectionWriter writer;
    writer.Chases({0, 100, 250}, 7);
    ASSERT_TRUE(Load(writer));
    list->Remove(list->At(2));
    EXPECT_EQ(observer.calls, 1);
    EXPECT_EQ(Times(), (std::vector<int32_t>{0, 100}));
    // The first record may be removed, which leaves a list starting at 100, although a stored
    // section whose first time is not 0 is refused.
    list->Remove(list->At(0));
    EXPECT_EQ(Times(), (std::vector<int32_t>{100}));
    EXPECT_EQ(observer.calls, 2);
}

// KeyframeEquals is no identity test: the records of type 4 and type 10 below are unequal even to
// themselves. Which shot words count depends on the type.
TEST_F(KeyframeListTest, EqualityComparesTheDefiningWordsOfTypes136Only) {
    KeyframeRecord a = KeyframeRecordType6(10, 1.0f, 0.0f, 3, Vec4(1, 2, 3, 1), 2.0f);
    KeyframeRecord b = a;
    b.shot[4] = 7.0f;  // offset 36
    b.shot[5] = 9.0f;  // offset 40
    // The time is left out of the comparison as well, so records at ticks 10 and 99 can be equal.
    b.time = 99;
    EXPECT_TRUE(KeyframeEquals(a, b));
    b.shot[3] = 2.5f;  // the zoom at 32
    EXPECT_FALSE(KeyframeEquals(a, b));

    const KeyframeRecord rear = KeyframeRecordType4(10, 1.0f, 0.0f, 3);
    EXPECT_FALSE(KeyframeEquals(rear, rear));
    const KeyframeRecord marker = KeyframeRecordCutMarker(10);
    EXPECT_FALSE(KeyframeEquals(marker, marker));

    const KeyframeRecord tripod = KeyframeRecordType3(0, 1.0f, 0.0f, Vec4(1, 2, 3, 1), Vec4(0, 0, 1, 0), 1.0f);
    KeyframeRecord moved = tripod;
    EXPECT_TRUE(KeyframeEquals(tripod, moved));
    // The same word, shot[4], was ignored for type 6 above.
    moved.shot[4] += 0.01f;  // the pitch counts for a tripod
    EXPECT_FALSE(KeyframeEquals(tripod, moved));
    const KeyframeRecord chase = KeyframeRecordType1(0, 1.0f, 0.0f, 1, 0.0f, 5.0f);
    KeyframeRecord spare = chase;
    spare.shot[1] = 0.0f;
    EXPECT_FALSE(KeyframeEquals(chase, spare));
}

// Each row is a type and its mask. All nine masks contain 8; types 1 and 8 add 1, types 4 and 7
// add 2, and type 6 adds 1 and 4, which makes 13. Type 2 also gets 8 although a section holding it
// is refused, so a mask does not show that a type is valid.
TEST_F(KeyframeListTest, MasksByType) {
    const uint32_t cases[][2] = {{1, 9}, {8, 9}, {4, 10}, {7, 10}, {6, 13}, {3, 8}, {10, 8}, {0, 8}, {2, 8}};
    for (const auto& c : cases) EXPECT_EQ(CategoryMaskForType(c[0]), c[1]) << "type " << c[0];
}

TEST_F(KeyframeListTest, MakersFillEveryWord) {
    const KeyframeRecord marker = KeyframeRecordCutMarker(5);
    EXPECT_EQ(marker.type, 10u);
    // The -1 matters beyond this test: the section check accepts a marker with speed -1 and
    // refuses one with speed 1.
    EXPECT_EQ(marker.speed, -1.0f);
    EXPECT_EQ(marker.motionBlur, -1.0f);
    EXPECT_EQ(marker.target, kNoTarget);
    for (float w : marker.shot) EXPECT_EQ(w, 0.0f);
    // A tripod's angles rebuild its direction.
    const Vec4 d(0.6f, 0.0f, 0.8f, 0.0f);
    const KeyframeRecord tripod = KeyframeRecordType3(0, 1.0f, 0.0f, Vec4(1, 2, 3, 1), d, 1.5f);
    // The direction has unit length, since 0.36 + 0.64 is 1, so it can be compared with the
    // rebuilt one directly. Going through angles and back is allowed an error of 0.01 per axis.
    const Vec4 back = KeyframeDirection(tripod);
    EXPECT_NEAR(back.x, 0.6f, 0.01f);
    EXPECT_NEAR(back.y, 0.0f, 0.01f);
    EXPECT_NEAR(back.z, 0.8f, 0.01f);
    EXPECT_EQ(tripod.shot[5], 1.5f);
}

// A stored cut comes from players: anything a played replay could not survive is refused, by
// LoadReplay and (the same check) by a list bound to such bytes.
TEST_F(KeyframeListTest, AttachRefusesSectionsThatCannotBePlayed) {
    // The edit is applied to a section that already holds three valid chases, so it alone decides
    // whether the section is accepted.
    struct Case {
        const char* name;
        void (*edit)(KeyframeSectionWriter&);
        bool accepted;
    };
    // Offsets count from the start of the section: record 0 is at 4 and record 1 at 4 + 44 = 48,
    // with the type at +0, the time at +4, the speed at +8 and the blur at +12. Word(48 + 4, 0)
    // thus gives record 1 the time of record 0, and times must strictly rise. Count 146 is one
    // more than the 145 places. The zoom sits in shot[5] for a tripod but in shot[3] for type 6.
    const Case cases[] = {
        {"sound", [](KeyframeSectionWriter&) {}, true},
        {"count 0", [](KeyframeSectionWriter& w) { w.Count(0); }, false},
        {"count 0xFFFFFFFF", [](KeyframeSectionWriter& w) { w.Count(0xFFFFFFFFu); }, false},
        {"count 146", [](KeyframeSectionWriter& w) { w.Count(146); }, false},
        {"first not 0", [](KeyframeSectionWriter& w) { w.Word(4 + 4, 3); }, false},
        {"times equal", [](KeyframeSectionWriter& w) { w.Word(48 + 4, 0); }, false},
        {"type 2", [](KeyframeSectionWriter& w) { w.Word(48, 2); }, false},
        {"speed 1e30", [](KeyframeSectionWriter& w) { w.Float(48 + 8, 1e30f); }, false},
        {"speed 0.05", [](KeyframeSectionWriter& w) { w.Float(48 + 8, 0.05f); }, false},
        {"blur 0.9", [](KeyframeSectionWriter& w) { w.Float(48 + 12, 0.9f); }, false},
        {"tripod zoom 4", [](KeyframeSectionWriter& w) { w.Record(1, 3, 100, 1, 0, kNoTarget, {0, 0, 0, 0, 0, 4}); }, false},
        {"tripod eye NaN", [](KeyframeSectionWriter& w) { w.Record(1, 3, 100, 1, 0, kNoTarget, {std::numeric_limits<float>::quiet_NaN(), 0, 0, 0, 0, 1}); }, false},
        {"locked zoom 1", [](KeyframeSectionWriter& w) { w.Record(1, 6, 100, 1, 0, 5, {0, 0, 0, 1, 0, 0}); }, true},
        {"marker", [](KeyframeSectionWriter& w) { w.Record(1, 10, 100, -1, -1, kNoTarget); }, true},
        {"marker with speed", [](KeyframeSectionWriter& w) { w.Record(1, 10, 100, 1, -1, kNoTarget); }, false},
    };
    // Declared outside the loop so that the bytes handed to Bind are still there when a pass ends.
    std::vector<uint8_t> section;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyframeSectionWriter writer;
        writer.Chases({0, 100, 200}, 7);
        c.edit(writer);
        EXPECT_EQ(writer.Load(replay), c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(list->Attach());
        }
        section = writer.Section();
        EXPECT_EQ(list->Bind(section.data(), static_cast<uint32_t>(section.size()), "a written section"), c.accepted);
        // A refused Bind also drops the earlier binding: the sound case leaves three records
        // bound, and the case right after it must find an empty list that takes no Put.
        if (!c.accepted) {
            EXPECT_EQ(list->Count(), 0u);
            EXPECT_EQ(list->KeyframeAt(100), nullptr);
            EXPECT_FALSE(list->Put(KeyframeRecordType4(5, 1, 0, 1)));
        }
    }
}

TEST_F(KeyframeListTest, SectionsTooSmallForTwoPlacesAreRefused) {
    KeyframeSectionWriter none(50960);  // the set-up block takes the whole data area
    ASSERT_EQ(none.SectionSize(), 0u);
    EXPECT_FALSE(none.Load(replay));
    EXPECT_FALSE(list->Attach());
    EXPECT_FALSE(list->AttachEmpty());

    // Larger than every size below, so only the size argument limits the list.
    std::vector<uint8_t> bytes(200, 0);
    // One place needs 4 + 44 = 48 bytes, so 47 gives none, and 92 = 4 + 2 * 44 gives two.
    const struct {
        uint32_t size;
        uint32_t capacity;
        bool empty, kept;
    } cases[] = {{0, 0, false, false}, {47, 0, false, false}, {48, 1, true, false}, {92, 2, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(KeyframeList::CapacityFor(c.size), c.capacity);
        // BindEmpty succeeds as soon as there is one place. Bind then fails even with room for
        // two, because a stored count of 0 is refused whatever the capacity.
        EXPECT_EQ(list->BindEmpty(bytes.data(), c.size, "a written section"), c.empty);
        EXPECT_EQ(list->Bind(bytes.data(), c.size, "a written section"), c.kept);  // count 0 after BindEmpty
    }
}

// A refused section is named by where the replay's block came from: the file it was loaded from,
// the game's own recording, or no replay buffer at all.
TEST_F(KeyframeListTest, ARefusalNamesWhereTheReplayCameFrom) {
    KeyframeSectionWriter sound;
    sound.Chases({0, 100, 200}, 7);
    KeyframeSectionWriter none(50960);  // no room for a director section
    // Each bind prepares its source, clears the log last so that only the refusal is in it, and
    // returns the result of the attach. The case without a replay buffer has to stay last, as the
    // others use the buffer it destroys.
    const struct {
        const char* name;
        std::function<bool()> bind;
        const char* line;
    } cases[] = {
        {"loaded, then its count cleared in place",
         [&] {
             char file[32] = "Replays/REPLAY01.RPL";
             EXPECT_TRUE(replay->LoadReplay(sound.Block().data(), sound.Block().size(), file));
             // Overwriting the caller's buffer after the load means the expected line can appear
             // only if the replay kept its own copy of the name.
             std::snprintf(file, sizeof file, "a reused buffer");
             uint32_t size = 0;
             // Clears the count after loading, because LoadReplay would itself have refused a
             // block with count 0.
             std::memset(replay->GetDirectorSection(&size), 0, 4);
             platform::headless::ClearDebugLog();
             return list->Attach();
         },
         "KeyframeList: Replays/REPLAY01.RPL: director section refused: "},
        {"recorded with a set-up block that leaves no room",
         [&] {
             std::vector<uint8_t> setup(50960, 0);
             EXPECT_TRUE(replay->BeginRecording(setup.data(), uint32_t(setup.size())));
             platform::headless::ClearDebugLog();
             return list->AttachEmpty();
         },
         "KeyframeList: the replay recorded in play: no room for keyframes in the director section"},
        {"no replay buffer",
         [&] {
             ServiceTable::Destroy(ServiceId::ReplayBuffer);
             platform::headless::ClearDebugLog();
             return list->Attach();
         },
         "KeyframeList: no replay buffer: director section refused: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.bind());
        const std::string said = platform::headless::DebugLog();
        // With position 0, rfind can match only at the very start, so this is a prefix test and
        // the rest of the message is free. The single newline checked next means one message per
        // refusal.
        EXPECT_EQ(said.rfind(c.line, 0), 0u) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
    // The last case destroyed the buffer that replay pointed to. A new one makes the pointer valid
    // again and gives the fixture's destructor a service to destroy.
    replay = CreateService<ReplayBuffer>(ServiceId::ReplayBuffer);
}

TEST_F(KeyframeListTest, ObserversAreToldInOrderAndCanLeave) {
    CountingObserver second;
    list->AddObserver(&second);
    KeyframeSectionWriter writer;
    writer.Chases({0}, 7);
    ASSERT_TRUE(Load(writer));
    list->NotifyObservers();
    EXPECT_EQ(observer.calls, 1);
    EXPECT_EQ(second.calls, 1);
    list->RemoveObserver(&observer);
    list->Put(KeyframeRecordType4(4, 1, 0, 1));
    EXPECT_EQ(observer.calls, 1);
    EXPECT_EQ(second.calls, 2);
    CountingObserver more[8];
    int added = 0;
    // Two observers were registered and one has left, so seven additions succeed only if
    // RemoveObserver gave its place back. The eighth must return false.
    for (CountingObserver& o : more) added += list->AddObserver(&o) ? 1 : 0;
    EXPECT_EQ(added, 7);  // 8 places, one taken
    list->RemoveObserver(&second);
}
