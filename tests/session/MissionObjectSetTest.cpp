#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Debug.h"
#include "session/MissionObjectSet.h"
#include "session/kit/MissionFileWriter.h"
#include "session/kit/ScriptStandIns.h"

namespace {

using testkit::AlignedBytes;
using testkit::EmobObject;
using testkit::EmobRecord;
using testkit::EmobStream;
using Bytes = std::vector<uint8_t>;

class MissionObjectSetTest : public ::testing::Test {
protected:
    void SetUp() override { ServiceTable::Set(ServiceId::MissionObjectList, &list); }
    void TearDown() override {
        set.DestroyObjects();
        ServiceTable::Clear(ServiceId::MissionObjectList);
    }
    testkit::ScriptStandIns stand;
    MissionObjectList list;
    MissionObjectSet set;
};

TEST(MissionRecordReaderTest, DataStartsAfterTheHeaderOrAtItsAlignment) {
    struct Case {
        Bytes stream;
        uint32_t dataOffset;
    } cases[] = {
        // header at 0 (a multiple of 2): size 16, alignment 4; data at 4.
        {{16, 0, 0, 4}, 4},
        // a byte of padding to 2, header at 2, alignment 8: data at 8.
        {{0xEE, 0xEE, 16, 0, 0, 8}, 8},
        // alignment 0: data right after the header at 6.
        {{0xEE, 0xEE, 16, 0, 0, 0}, 6},
    };
    for (const Case& c : cases) {
        Bytes bytes = c.stream;
        bytes.resize(c.dataOffset + 16, 0x77);
        AlignedBytes aligned(bytes);
        // The stream position starts at an odd offset for the padded cases.
        MissionStreamCursor cursor{aligned.data() + (bytes[0] == 0xEE ? 1 : 0), aligned.data() + aligned.size(), aligned.data()};
        MissionRecordReader reader;
        ASSERT_TRUE(reader.Read(cursor));
        EXPECT_EQ(reader.GetData(), aligned.data() + c.dataOffset);
        EXPECT_EQ(reader.GetSize(), 16u);
        EXPECT_EQ(cursor.position, aligned.data() + c.dataOffset + 16);
    }
    Bytes cut = {16, 0, 0, 0, 1, 2};
    AlignedBytes aligned(cut);
    MissionStreamCursor cursor{aligned.data(), aligned.data() + aligned.size()};
    MissionRecordReader reader;
    EXPECT_FALSE(reader.Read(cursor));
    EXPECT_EQ(cursor.position, aligned.data());
}

TEST_F(MissionObjectSetTest, EveryTypeMakesItsClassWithRecordsForTypesOneTwoFourFive) {
    std::vector<EmobObject> objects;
    for (uint32_t type = 1; type <= 12; ++type) {
        EmobObject object;
        object.type = type;
        if (MissionObjectSet::TypeHasRecord(type)) object.record = EmobRecord{Bytes(type + 1, 0x33), 4};
        if (type != 4 && type != 5) object.own = Bytes(type % 3, 0x44);
        objects.push_back(object);
    }
    AlignedBytes stream(EmobStream(objects));
    ASSERT_TRUE(set.Load(stream.data(), stream.size(), nullptr));
    EXPECT_EQ(set.CreateObjects(), 12u);
    const std::vector<std::string> expected = {
        "make 203 record 2", "make 202 record 3", "make 200", "make 204 record 5", "make 199 record 6", "make 210",
        "make 201",          "make 205",          "make 206", "make 207",          "make 208",          "make 209"};
    EXPECT_EQ(stand.log, expected);
    EXPECT_EQ(list.Count(), 12u);
    EXPECT_EQ(list.GetAt(3), set.EntryAt(3).object);
}

TEST_F(MissionObjectSetTest, BoundEntriesSpawnThroughTheirTemplateAgainAfterARestart) {
    std::vector<EmobObject> objects(3);
    objects[1].own = Bytes(5, 1);
    AlignedBytes stream(EmobStream(objects));
    ASSERT_TRUE(set.Load(stream.data(), stream.size(), nullptr));
    testkit::StandInTemplate bound;
    set.BindTemplate(&bound, 1);
    set.BindTemplate(&bound, 3);    // past the entries: ignored
    set.BindTemplate(&bound, 900);  // ignored
    EXPECT_EQ(set.CreateObjects(), 3u);
    EXPECT_EQ(stand.log, (std::vector<std::string>{"make 200", "spawn 200", "make 200", "make 200"}));

    stand.log.clear();
    set.DestroyObjects();
    EXPECT_EQ(stand.log.size(), 3u);
    MissionObjectList fresh;
    ServiceTable::Set(ServiceId::MissionObjectList, &fresh);
    EXPECT_EQ(set.CreateObjects(), 3u);
    EXPECT_EQ(bound.spawns, 2);
    EXPECT_EQ(fresh.Count(), 3u);
    EXPECT_EQ(fresh.GetAt(1), set.EntryAt(1).object);
    ServiceTable::Set(ServiceId::MissionObjectList, &list);
}

// A stream that does not hold what its count and its classes say is refused whole: no entry,
// no object made.
TEST_F(MissionObjectSetTest, DamagedStreamsAreRefusedWhole) {
    struct Case {
        const char* name;
        Bytes stream;
        bool loads;
        uint32_t created;
    } cases[] = {
        {"empty", EmobStream({}), true, 0},
        {"two sound objects", EmobStream({EmobObject{}, EmobObject{12, {}, {}}}), true, 2},
        {"count over 512", EmobStream({}, 513), false, 0},
        {"count past the stream", EmobStream({EmobObject{}}, 3), false, 0},
        {"count 0x7FFFFFFF", EmobStream({EmobObject{}}, 0x7FFFFFFF), false, 0},
        {"type 13", EmobStream({EmobObject{}, EmobObject{13, {}, {}}, EmobObject{}}), false, 0},
        {"type 0", EmobStream({EmobObject{0, {}, {}}, EmobObject{}}), false, 0},
        {"own data cut short", [] {
             Bytes s = EmobStream({EmobObject{}, EmobObject{3, {}, Bytes(8, 1)}});
             s.resize(s.size() - 4);
             return s;
         }(), false, 0},
        {"record overruns", [] {
             Bytes s = EmobStream({EmobObject{1, EmobRecord{Bytes(40, 1), 0}, {}}});
             s.resize(20);
             return s;
         }(), false, 0},
        {"three bytes", Bytes(3, 0), false, 0},
    };
    for (const Case& c : cases) {
        stand.log.clear();
        AlignedBytes stream(c.stream);
        EXPECT_EQ(set.Load(stream.data(), stream.size(), nullptr), c.loads) << c.name;
        EXPECT_EQ(set.EntryCount(), c.created) << c.name;
        EXPECT_EQ(set.CreateObjects(), c.created) << c.name;
        EXPECT_EQ(stand.log.size(), c.created) << c.name;
        set.DestroyObjects();
    }
    // Unregistered classes stop creation too.
    ObjectFactory::Register(nullptr, ObjectId::MissionZone);
    AlignedBytes stream(EmobStream({EmobObject{6, {}, {}}, EmobObject{}}));
    ASSERT_TRUE(set.Load(stream.data(), stream.size(), nullptr));
    EXPECT_EQ(set.CreateObjects(), 1u);
}

// A record's alignment counts from the stream's start, wherever the buffer holding the stream
// lies: the same bytes, at a 128-aligned address and at one 64 past it, put the record at the
// same offset and the object after it where the stream has it.
TEST_F(MissionObjectSetTest, RecordAlignmentCountsFromTheStreamsStart) {
    // Raw: count 2; type 4 at 4; its record header at 8 (size 8, alignment 128), the data at 128;
    // type 3 at 136, its own data {length 12, 12 bytes}.
    Bytes bytes(156, 0);
    const auto put = [&](size_t at, uint32_t word) { std::memcpy(&bytes[at], &word, 4); };
    put(0, 2);
    put(4, 4);
    put(8, 8u | 128u << 24);
    std::memset(&bytes[128], 0x5A, 8);
    put(136, 3);
    put(140, 12);
    auto* buffer = static_cast<uint8_t*>(std::aligned_alloc(128, 384));
    for (size_t shift : {size_t(0), size_t(64)}) {
        SCOPED_TRACE(shift);
        uint8_t* stream = buffer + shift;
        std::memcpy(stream, bytes.data(), bytes.size());
        stand.log.clear();
        ASSERT_TRUE(set.Load(stream, uint32_t(bytes.size()), nullptr));
        EXPECT_EQ(set.CreateObjects(), 2u);
        ASSERT_NE(set.EntryAt(0).record, nullptr);
        EXPECT_EQ(set.EntryAt(0).record->GetData(), stream + 128);
        EXPECT_EQ(stand.log, (std::vector<std::string>{"make 204 record 8", "make 200"}));
        set.DestroyObjects();
    }
    std::free(buffer);
}

// A template whose objects can never be made.
class RefusingTemplate : public MissionSpawnTemplate {
public:
    MissionStreamObject* Spawn(ObjectId, MissionRecordReader*, MissionStreamCursor&) override { return nullptr; }
};

// Each line of the set names the file its stream came from, as the caller named it when loading
// (the caller's text may be gone by the time objects are made), or says it had none.
TEST_F(MissionObjectSetTest, ItsLinesNameTheFileTheStreamCameFrom) {
    RefusingTemplate refusing;
    const struct {
        const char* file;
        Bytes stream;
        bool bindRefusing;
        const char* line;
    } cases[] = {
        {"Missions\\Mission07.mpc", EmobStream({}, 513), false,
         "MissionObjectSet: Missions\\Mission07.mpc: stream refused (more objects than the set holds)"},
        {nullptr, Bytes(3, 0), false, "MissionObjectSet: an unnamed file: stream refused (object stream cut short)"},
        {"", EmobStream({EmobObject{}}, 3), false,
         "MissionObjectSet: an unnamed file: stream refused (an object past the stream's end)"},
        {"Missions\\Mission07.mpc", EmobStream({EmobObject{}, EmobObject{}}), true,
         "MissionObjectSet: Missions\\Mission07.mpc: object 1 could not be made, creation stops"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        AlignedBytes stream(c.stream);
        char name[64] = "";
        if (c.file) std::snprintf(name, sizeof name, "%s", c.file);
        platform::headless::ClearDebugLog();
        const bool loaded = set.Load(stream.data(), stream.size(), c.file ? name : nullptr);
        std::snprintf(name, sizeof name, "a loading job's reused buffer");
        if (loaded) {
            if (c.bindRefusing) set.BindTemplate(&refusing, 1);
            set.CreateObjects();
        }
        const std::string said = platform::headless::DebugLog();
        const size_t at = said.find("MissionObjectSet:");
        ASSERT_NE(at, std::string::npos) << said;
        EXPECT_EQ(said.substr(at), std::string(c.line) + "\n");
        set.DestroyObjects();
        set.BindTemplate(nullptr, 1);
    }
}

// The stream walk's words per type are what the game's own classes read: each class made by the
// factory reads exactly that many words (after rounding to 4) from a stream of its type.
TEST(MissionObjectSetWordsTest, EachClassReadsTheWordsItsTypeIsWalkedWith) {
    for (uint32_t type = 1; type <= 12; ++type) {
        SCOPED_TRACE(type);
        AlignedBytes bytes(Bytes(128, 0));
        const uint8_t* start = bytes.data() + 2;  // not a multiple of 4
        MissionStreamCursor cursor{start, bytes.data() + bytes.size(), bytes.data()};
        auto* object = static_cast<MissionStreamObject*>(ObjectFactory::Create(MissionObjectSet::ClassOfType(type)));
        ASSERT_NE(object, nullptr);
        EXPECT_TRUE(object->LoadFromStream(nullptr, cursor));
        const uint32_t words = MissionObjectSet::WordsOfType(type);
        EXPECT_EQ(cursor.position, words ? bytes.data() + 4 + 4 * words : start);
        EXPECT_EQ(words, testkit::EmobOwnWords(type)) << "the kit writes what the classes read";
        delete object;
    }
}

}  // namespace
