/*
 * Builds small mission blobs with LeldWriter, or takes a ready-made one, loads them through
 * ScriptRun and questions the PropertyReader held by the service table. BeginBlocks puts the
 * reader on the first node's block and NextBlock moves it on; the getters search the current
 * block, so the tests position the reader before they ask. Checks often pair the returned bool
 * with the output, because what a failed getter does to its output is part of the contract. One
 * test instead hands a damaged section to readers of its own.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/Debug.h"
#include "script/PropertyReader.h"
#include "script/kit/LeldFixtures.h"
#include "script/kit/LeldWriter.h"
#include "script/kit/ScriptKit.h"
#include "session/MissionScriptFaces.h"
#include "world/LevelSetup.h"

namespace {

using testkit::KitActors;
using testkit::LeldWriter;
using testkit::ScriptRun;

class PropertyReaderTest : public ::testing::Test {
protected:
    // Looked up afresh on each call, so a test gets the reader of the ScriptRun it has just made.
    static PropertyReader* Reader() { return ServiceTable::Get<PropertyReader>(ServiceId::NodePropertyReader); }
    static MissionStringTable* Strings() { return ServiceTable::Get<MissionStringTable>(ServiceId::MissionStringTable); }
    KitActors actors;
};

TEST_F(PropertyReaderTest, NamesMatchWithoutRegardToCaseAndTheFirstRecordWins) {
    LeldWriter w;
    // Two records share a name but for case. The second holds 9 in little-endian bytes, so reading
    // 5 below proves that the search stops at the first.
    w.Node(7).Word("pFlags", 5).Word("pMessage", 2).Raw(0, "PFLAGS", {9, 0, 0, 0});
    ScriptRun run(w.Build());
    Reader()->BeginBlocks();
    uint32_t flags = 0;
    EXPECT_TRUE(Reader()->GetFlags("PFLAGS", &flags));
    EXPECT_EQ(flags, 5u);
    // String ids follow the order in which names were first written: pFlags is 0 and pMessage 1.
    EXPECT_EQ(Strings()->Find("PMESSAGE"), 1);
    EXPECT_EQ(Strings()->Find("pNothing"), -1);
    uint32_t untouched = 77;
    EXPECT_FALSE(Reader()->GetEnum("pAction", &untouched));
    EXPECT_EQ(untouched, 77u);
}

// A record whose name id lies outside the string table never matches: the property takes its
// default, as a missing one does, and the mission's logic loads (nothing is refused or said).
TEST_F(PropertyReaderTest, ANameIdOutsideTheTableNeverMatches) {
    // One id past the two strings and one below zero, so both ends of the range check are tried.
    for (int16_t id : {int16_t(5), int16_t(-1)}) {
        SCOPED_TRACE(id);
        LeldWriter w;
        w.Node(7).Word("pFlags", 1).Word("pValue", 3);
        // Patched after the writer has finished, since the writer gives its records valid ids
        // itself.
        w.Nodes()[0].properties.records[0].nameId = id;  // two strings
        platform::headless::ClearDebugLog();
        ScriptRun run(w.Build());
        EXPECT_EQ(platform::headless::DebugLog().find("refused"), std::string::npos) << platform::headless::DebugLog();
        ASSERT_NE(Reader(), nullptr);
        Reader()->BeginBlocks();
        uint32_t flags = 77;
        int32_t value = 0;
        EXPECT_FALSE(Reader()->GetFlags("pFlags", &flags));
        EXPECT_EQ(flags, 77u);
        // The bad record stands before this one, so finding pValue shows that the search steps
        // over it and goes on.
        EXPECT_TRUE(Reader()->GetInt("pValue", &value));
        EXPECT_EQ(value, 3);
        ASSERT_NE(run.Node(0), nullptr);
    }
}

// A section refused by the reader is named by the file it was handed with, through the face the
// mission's chunk handler hands it by, or said to have none.
TEST_F(PropertyReaderTest, ARefusedSectionIsNamedByItsFile) {
    LeldWriter w;
    w.Node(7).Word("pFlags", 1);
    std::vector<uint8_t> cut = w.NodeProperties();
    // Dropping the last four bytes leaves the section shorter than its contents need, which makes
    // the reader refuse it.
    cut.resize(cut.size() - 4);
    const auto* face = LevelFaces<MissionSectionFace>::Get(ServiceId::NodePropertyReader);
    ASSERT_TRUE(face && face->setData);
    const struct {
        const char* file;
        bool throughFace;
        const char* prefix;
    } cases[] = {
        {"Missions\\Mission03.mpc", true, "PropertyReader: Missions\\Mission03.mpc: section of "},
        {"Missions\\Mission03.mpc", false, "PropertyReader: Missions\\Mission03.mpc: section of "},
        {nullptr, false, "PropertyReader: an unnamed file: section of "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        // A new reader for each case, so that the zero block count can't be left over from the
        // case before.
        PropertyReader reader;
        platform::headless::ClearDebugLog();
        if (c.throughFace)
            face->setData(&reader, cut.data(), uint32_t(cut.size()), c.file);
        else
            reader.Init(cut.data(), uint32_t(cut.size()), c.file);
        EXPECT_EQ(reader.BlockCount(), 0);
        // The reason is asked of Fault for the same bytes, so the test fixes the message around it
        // without repeating the wording of the fault.
        const std::string fault = PropertyReader::Fault(cut.data(), uint32_t(cut.size()));
        EXPECT_EQ(platform::headless::DebugLog(),
                  c.prefix + std::to_string(cut.size()) + " bytes: " + fault + ", left empty\n");
    }
}

TEST_F(PropertyReaderTest, CopiesTakeTheSmallerOfTheRecordAndTheOutput) {
    LeldWriter w;
    // The records hold 2, 20, 2, 4 and 9 bytes against outputs of 4, 16, 1, 4 and 8, so each side
    // is the smaller one somewhere.
    w.Node(7)
        .Raw(0, "pFlags", {0x34, 0x12})
        .Raw(0, "pColour", {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0})
        .Raw(0, "pBool", {0, 1})
        .Raw(0, "pAnimation", {7, 0, 8, 0})
        .Raw(0, "pAudio", {1, 2, 3, 4, 5, 6, 7, 8, 9});
    ScriptRun run(w.Build());
    Reader()->BeginBlocks();
    uint32_t flags = 0xAABBCCDD;
    EXPECT_TRUE(Reader()->GetFlags("pFlags", &flags));
    // The bytes 34 12 replace the low half, and the high half AABB keeps what the caller had put
    // there.
    EXPECT_EQ(flags, 0xAABB1234u);
    float colour[4] = {};
    EXPECT_TRUE(Reader()->GetVector("pColour", colour));
    // The record holds integers, so the floats are compared by their bits; the fifth word has no
    // place in the output and is dropped.
    uint32_t words[4];
    std::memcpy(words, colour, 16);
    EXPECT_EQ(words[3], 4u);
    bool b = true;
    EXPECT_TRUE(Reader()->GetBool("pBool", &b));
    EXPECT_FALSE(b);
    IdPair pair;
    EXPECT_TRUE(Reader()->GetIdPair("pAnimation", &pair));
    EXPECT_EQ(pair.first, 7);
    EXPECT_EQ(pair.second, 8);
    // One byte longer than the getter may fill: the ninth stays 0 although the record has a 9 to
    // give.
    uint8_t audio[9] = {};
    EXPECT_TRUE(Reader()->GetBytes8("pAudio", audio));
    EXPECT_EQ(audio[7], 8);
    EXPECT_EQ(audio[8], 0);
}

TEST_F(PropertyReaderTest, TypedGettersInsistOnTheirRecordType) {
    LeldWriter w;
    w.Actor(7);
    w.Node(7)
        .Wires("pWires", 0)
        .Raw(19, "pActor", {0, 0, 0, 0})
        .Actor("pNone", -1)
        .Actor("pMissing", 5)
        .Actor("pFirst", 0)
        .Counter("pCounter", 9)
        .Raw(21, "pInline", {1, 2, 3})
        .Word("pString", 1);
    // The node above already refers to this block as 0, so it has to be the first one added.
    w.WireBlock({{1, 0}});
    ScriptRun run(w.Build());
    Reader()->BeginBlocks();
    // Never dereferenced; a value that is neither null nor a real actor tells an untouched output
    // from one set to null.
    auto* sentinel = reinterpret_cast<MissionEntityTemplate*>(0x10);
    MissionEntityTemplate* actor = sentinel;
    EXPECT_FALSE(Reader()->GetActor("pActor", &actor));  // type 19
    EXPECT_EQ(actor, sentinel);
    EXPECT_FALSE(Reader()->GetActor("pNone", &actor));
    EXPECT_EQ(actor, sentinel);
    EXPECT_TRUE(Reader()->GetActorOrNone("pNone", &actor));
    EXPECT_EQ(actor, nullptr);
    EXPECT_FALSE(Reader()->GetActor("pMissing", &actor));
    EXPECT_TRUE(Reader()->GetActorOrNone("pMissing", &actor));
    // The output is null by now, so a non-null result must come from this call.
    EXPECT_TRUE(Reader()->GetActor("pFirst", &actor));
    EXPECT_NE(actor, nullptr);
    WireCollection wires;
    EXPECT_TRUE(Reader()->GetWireCollection("pWires", &wires));
    CounterRef counter;
    EXPECT_TRUE(Reader()->GetCounter("pCounter", &counter));  // out of range: empty, still true
    EXPECT_TRUE(counter.IsEmpty());
    EXPECT_FALSE(Reader()->GetCounter("pWires", &counter));
    const uint8_t* inlineData = nullptr;
    EXPECT_TRUE(Reader()->GetInlineData("pInline", &inlineData));
    EXPECT_EQ(inlineData[2], 3);
    EXPECT_FALSE(Reader()->GetInlineData("pWires", &inlineData));
    const char* text = "x";
    EXPECT_TRUE(Reader()->GetString("pString", &text));
    // The word 1 is a string id: pWires took 0 and pActor 1.
    EXPECT_STREQ(text, "pActor");
    EXPECT_FALSE(Reader()->GetString("pAbsent", &text));
    // Unlike the failed GetActor calls above, a failed GetString clears its output.
    EXPECT_EQ(text, nullptr);
}

// A watch whose character and object name no actor of the mission (an index past the actor
// records, or any index with an empty "LEAD") loads with neither, as the mission does, and each
// reference says so, naming the file, the node and the property; an empty "LEAD" says it too.
TEST_F(PropertyReaderTest, AnActorReferencePastTheActorsIsSaid) {
    const std::string file = "PropertyReader: Missions\\Mission00.mpc: node 1: ";
    const std::string noActors = "ActorDataSection: Missions\\Mission00.mpc: no actor records, no player or other actor made\n";
    const struct {
        int actors;
        int32_t index;
        // Empty marks the reference as good, and the checks after the load use that to decide
        // whether an actor is expected.
        std::string lines;
    } cases[] = {
        {2, 1, ""},
        {2, 3,
         file + "\"pCharacter\" names actor 3, past the 2 actors; none taken\n" + file +
             "\"pObject\" names actor 3, past the 2 actors; none taken\n"},
        {2, 1024,
         file + "\"pCharacter\" names actor 1024, past the 2 actors; none taken\n" + file +
             "\"pObject\" names actor 1024, past the 2 actors; none taken\n"},
        {2, 0x7FFFFFFF,
         file + "\"pCharacter\" names actor 2147483647, past the 2 actors; none taken\n" + file +
             "\"pObject\" names actor 2147483647, past the 2 actors; none taken\n"},
        {0, 0,
         noActors + file + "\"pCharacter\" names actor 0, past the 0 actors; none taken\n" + file +
             "\"pObject\" names actor 0, past the 0 actors; none taken\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        LevelSetup level;
        // The table holds the address of this pass's local, so the entry is cleared again before
        // the pass ends.
        ServiceTable::Set(ServiceId::LevelSetup, &level);
        LeldWriter w;
        for (int i = 0; i < c.actors; ++i) w.Actor(7);
        // A filler that takes index 0, which makes the watch the "node 1" of the expected lines.
        w.Node(7);
        w.Node(19).Word("pWatchOver", 1).Actor("pCharacter", c.index).Actor("pObject", c.index);
        platform::headless::ClearDebugLog();
        ScriptRun run(w.Build());
        std::string said;  // the lines of the references and the actors
        const std::string log = platform::headless::DebugLog();
        for (size_t at = 0, end; at < log.size(); at = end + 1) {
            end = log.find('\n', at);
            // The newline is kept, so that the joined lines compare directly with the expected
            // text.
            const std::string line = log.substr(at, end + 1 - at);
            if (line.rfind("PropertyReader:", 0) == 0 || line.rfind("ActorDataSection:", 0) == 0) said += line;
        }
        EXPECT_EQ(said, c.lines);
        ASSERT_NE(run.Node(1), nullptr);  // the mission loaded whole
        Reader()->BeginBlocks();
        // Steps from the filler's block to the watch's.
        Reader()->NextBlock();
        MissionEntityTemplate* actor = nullptr;
        EXPECT_EQ(Reader()->GetActor("pCharacter", &actor), c.lines.empty());
        EXPECT_EQ(actor != nullptr, c.lines.empty());
        ServiceTable::Clear(ServiceId::LevelSetup);
    }
}

TEST_F(PropertyReaderTest, AnAlignedBlobMovesOnceAndKeepsItsAddress) {
    // The blob's record is in the third block of this fixture, hence the two steps.
    ScriptRun run(testkit::leldraw::Leld());
    Reader()->BeginBlocks();
    Reader()->NextBlock();
    Reader()->NextBlock();
    const uint8_t* first = nullptr;
    const uint8_t* second = nullptr;
    ASSERT_TRUE(Reader()->GetAlignedBlob("pBlob", &first));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 8, 0u);
    EXPECT_EQ(first[0], 0xA1);
    EXPECT_EQ(first[2], 0xA3);
    const_cast<uint8_t*>(first)[0] = 0x55;  // a second move would copy the stored payload again
    ASSERT_TRUE(Reader()->GetAlignedBlob("pBlob", &second));
    EXPECT_EQ(first, second);
    // The overwritten byte survives and the next one still holds its payload, so the second call
    // only handed back the same address.
    EXPECT_EQ(second[0], 0x55);
    EXPECT_EQ(second[1], 0xA2);
}

TEST_F(PropertyReaderTest, BlocksFollowTheRecordsAndEndAfterTheLast) {
    ScriptRun run(testkit::leldraw::Leld());
    PropertyReader* reader = Reader();
    reader->BeginBlocks();
    EXPECT_EQ(reader->BlockCount(), 3);
    uint32_t flags = 0;
    // The first block has no such record, and the search doesn't run on into the next block, where
    // there is one.
    EXPECT_FALSE(reader->GetFlags("pFlags", &flags));
    EXPECT_TRUE(reader->NextBlock());
    EXPECT_TRUE(reader->GetFlags("pFlags", &flags));  // 2-byte record under the empty node entry
    EXPECT_EQ(flags, 1u);
    EXPECT_TRUE(reader->NextBlock());
    EXPECT_FALSE(reader->NextBlock());
    EXPECT_FALSE(reader->HasBlock());
    EXPECT_FALSE(reader->GetFlags("pFlags", &flags));
    // Running off the end is lasting: another step stays there and doesn't wrap round to the first
    // block.
    EXPECT_FALSE(reader->NextBlock());
}

}  // namespace
