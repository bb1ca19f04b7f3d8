/*
 * Checks how a mission's logic sections become the string, wire, counter, sound bank, node and
 * actor services, and what happens when their bytes are damaged. LeldWriter or a hand-written
 * fixture supplies an image, ScriptRun loads it, and the tests look up the results in ServiceTable
 * and read the messages in the headless debug log. Both are global: the log is cleared before a
 * run whose lines matter, and services must be looked up while their run is alive. Damage is
 * expected to refuse the whole logic, or, for a section handed directly to its receiver, to leave
 * that receiver empty with one line that names the file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "audio/SoundBankArchive.h"
#include "platform/Debug.h"
#include "script/FlowNodes.h"
#include "script/MissionSections.h"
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
using Bytes = std::vector<uint8_t>;
namespace raw = testkit::leldraw;

// The writer, given the fixtures' content, writes the fixtures' bytes.
TEST(LeldWriterTest, WritesTheHandWrittenSections) {
    // Names and wire blocks are registered before the records that use them, which fixes their
    // indices: "pFlags" 0, "pWireCollection" 1, "pBlob" 2. Registering them in another order would
    // change the string section and each name index in the properties.
    LeldWriter w;
    w.Name("pFlags");
    w.Name("pWireCollection");
    w.Name("pBlob");
    w.WireBlock({{1, 1}});
    w.WireBlock({{3, 2}, {11, 0}});
    w.Counter(32767);
    w.Counter(-5);
    w.SoundBank(3);
    w.SoundBank(9);
    w.Node(1).Wires("pWireCollection", 0);
    w.Node(9).Raw(0, "pFlags", {1, 0});
    w.Node(7).Blob("pBlob", {0xA1, 0xA2, 0xA3}, 8);
    w.Actor(7, 4, 1, 0x80000002u).Word("pFlags", 6);
    w.Actor(1);
    // Compared table by table, so a mismatch points at the section that differs instead of
    // somewhere in one large image.
    EXPECT_EQ(w.Lesc(), raw::Strings());
    EXPECT_EQ(w.Lewc(), raw::Wires());
    EXPECT_EQ(w.Leco(), raw::Counters());
    EXPECT_EQ(w.Lesb(), raw::Banks());
    EXPECT_EQ(w.Lend(), raw::Nodes());
    EXPECT_EQ(w.Lead(), raw::Actors());
    EXPECT_EQ(w.NodeProperties(), raw::NodeProperties());
    EXPECT_EQ(w.ActorProperties(), raw::ActorProperties());
}

// Lets a test choose the mission number; it has to be set before the ScriptRun is made, because
// the node table's capacity depends on it.
class MissionLevel : public LevelSetup {
public:
    int32_t MissionNumber() override { return mission; }
    int32_t mission = 3;
};

// Registers the level before each test and takes it out again before the member is destroyed. The
// getters look the service up on each call and cache nothing, since every ScriptRun makes its own
// tables.
class LogicSectionsTest : public ::testing::Test {
protected:
    void SetUp() override { ServiceTable::Set(ServiceId::LevelSetup, &level); }
    void TearDown() override { ServiceTable::Clear(ServiceId::LevelSetup); }
    static NodeTable* Nodes() { return ServiceTable::Get<NodeTable>(ServiceId::NodeTable); }
    static ActorTable* Actors() { return ServiceTable::Get<ActorTable>(ServiceId::ActorTable); }
    static PropertyReader* NodeReader() { return ServiceTable::Get<PropertyReader>(ServiceId::NodePropertyReader); }
    static MissionStringTable* Strings() { return ServiceTable::Get<MissionStringTable>(ServiceId::MissionStringTable); }
    static MissionWireTable* WireTable() { return ServiceTable::Get<MissionWireTable>(ServiceId::MissionWireTable); }
    KitActors actors;
    MissionLevel level;
};

TEST_F(LogicSectionsTest, TheRawFixtureLoadsIntoEveryService) {
    ScriptRun run(raw::Leld());
    ASSERT_NE(Nodes(), nullptr);
    EXPECT_EQ(Nodes()->Count(), 3u);
    EXPECT_NE(Nodes()->GetAt(0), nullptr);
    EXPECT_EQ(Nodes()->GetAt(1), nullptr);  // code 9: an empty entry keeps the ids aligned
    EXPECT_NE(Nodes()->GetAt(2), nullptr);
    // The fixture has three node records, so index 3 is one past the end and answers null, just
    // like the unmapped entry at index 1.
    EXPECT_EQ(Nodes()->GetAt(3), nullptr);
    ASSERT_EQ(Actors()->Count(), 2u);
    testkit::KitActor* first = KitActors::Of(Actors()->GetAt(0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->classId, 94);  // type 7: the base template
    EXPECT_EQ(Actors()->GetAt(1), nullptr);
    EXPECT_EQ(first->loads, 1);
    EXPECT_EQ(first->flags, 6u);
    EXPECT_EQ(first->emobIndex, 4u);
    // Word B's top bit lowers the high half: 1 x 2^32 + (int32)0x80000002.
    EXPECT_EQ(first->id, (int64_t(1) << 32) + int64_t(int32_t(0x80000002u)));
    // The sum is 4294967296 - 2147483646 = 2147483650, which is 0x80000002 with a high half of 0.
    // That is why the lookup succeeds with high word 0 and fails with the 1 that was written in
    // the record.
    EXPECT_EQ(Actors()->FindById(0x80000002u, 0u), Actors()->GetAt(0));
    EXPECT_EQ(Actors()->FindById(0x80000002u, 1u), nullptr);
    EXPECT_EQ(run.Counter(0).Get(), 32767);
    EXPECT_EQ(run.Counter(1).Get(), -5);
    // Only two counters are listed; an index past them gives an empty reference, not a null or an
    // error.
    EXPECT_TRUE(run.Counter(2).IsEmpty());
    EXPECT_EQ(Strings()->Get(1), std::string("pWireCollection"));
    EXPECT_EQ(Strings()->Get(3), nullptr);
}

TEST_F(LogicSectionsTest, StringsAfterTheNodeGroupStillServeTheProperties) {
    LeldWriter w;
    w.Node(8).Wires("pWireCollection", w.WireBlock({{11, 1}}));
    w.Node(7);
    // Puts the node group ahead of the wires and strings its properties refer to. Names can
    // therefore be resolved only after the whole logic is in, and the Start below proves that they
    // are.
    w.order = {"LENC", "LEWC", "LESC"};
    ScriptRun run(w.Build());
    Nodes()->GetAt(0)->Start();  // condition relay: FireTrue starts the kind-11 target
    EXPECT_TRUE(Nodes()->GetAt(1)->IsRunning());
}

TEST_F(LogicSectionsTest, TheTypeTablesMapTheDocumentedCodes) {
    struct Case {
        uint32_t code;
        int id;  // -1 none
    };
    const Case nodes[] = {{0, -1}, {1, 59}, {7, 47}, {9, -1},  {26, -1}, {29, 71}, {30, 73}, {31, -1},
                          {99, -1}, {103, 236}, {105, 75}, {108, 75}, {112, -1}, {127, -1}, {145, 255}, {146, -1}};
    // The return value tells whether a code has a class, and the id is compared only in that case.
    // Codes 105 and 108 share class 75, so the mapping cannot be turned round.
    for (const Case& c : nodes) {
        ObjectId id{};
        EXPECT_EQ(NodeTypeToClass(c.code, &id), c.id >= 0) << c.code;
        if (c.id >= 0) {
            EXPECT_EQ(int(id), c.id) << c.code;
        }
    }
    // Actor classes do not follow the order of the codes: 100 gives 95, below the 96 of code 9, so
    // the expected ids cannot be computed from the code.
    const Case actorTypes[] = {{1, -1}, {2, 91}, {7, 94}, {9, 96}, {10, -1}, {100, 95}, {105, 100}, {106, -1}};
    for (const Case& c : actorTypes) {
        ObjectId id{};
        EXPECT_EQ(ActorTypeToClass(c.code, &id), c.id >= 0) << c.code;
        if (c.id >= 0) {
            EXPECT_EQ(int(id), c.id) << c.code;
        }
    }
}

TEST_F(LogicSectionsTest, Mission178HasTheLargeNodeTable) {
    {
        ScriptRun run(raw::Leld());
        EXPECT_EQ(Nodes()->Capacity(), 1024u);
    }
    // The first run sits in its own scope so that its tables are gone before the number changes
    // and the second run makes new ones.
    level.mission = 178;
    ScriptRun run(raw::Leld());
    EXPECT_EQ(Nodes()->Capacity(), 2048u);
}

TEST_F(LogicSectionsTest, WireBlocksAreFoundByWalkingTheCounts) {
    LeldWriter w;
    // Blocks differ in length, so the third can be reached only by stepping over the counts 2 and
    // 0 before it. The empty middle block still takes up an index and its count word.
    w.WireBlock({{1, 0}, {1, 1}});
    w.WireBlock({});
    w.WireBlock({{5, 7}});
    w.Node(7);  // wires name nodes: a logic with wires and no node records is refused
    ScriptRun run(w.Build());
    WireCollection out;
    EXPECT_FALSE(WireTable()->GetBlock(-1, &out));
    EXPECT_FALSE(WireTable()->GetBlock(3, &out));
    ASSERT_TRUE(WireTable()->GetBlock(2, &out));
    // A block starts with its 32-bit wire count and the wires follow at byte 4, so block[4] is the
    // 5 of the first pair.
    EXPECT_EQ(LoadU32(out.block), 1u);
    EXPECT_EQ(out.block[4], 5);
}

TEST(CounterRefTest, AddsAndSetsIn16Bits) {
    // The value lives in bytes 2 and 3, low byte first: 0x7FFF is 32767, and adding 1 wraps to
    // -32768 instead of stopping at the limit or spilling into the other bytes.
    uint8_t counter[4] = {0xAA, 0xBB, 0xFF, 0x7F};
    CounterRef ref(counter);
    ref.Add(1);
    EXPECT_EQ(ref.Get(), -32768);
    ref.Set(-2);
    EXPECT_EQ(ref.Get(), -2);
    EXPECT_EQ(counter[0], 0xAA);  // bytes 0-1 untouched
    // A reference without a counter swallows writes and reads 0, so callers need no check of their
    // own.
    CounterRef empty;
    empty.Add(3);
    EXPECT_EQ(empty.Get(), 0);
}

// Each bad section loads empty, says so, and its getters answer as if it were absent.
TEST_F(LogicSectionsTest, EveryBadSectionLoadsEmpty) {
    // Each spoil function edits a writer that already holds a valid logic, so a case differs from
    // a good one only in the field it names.
    struct Case {
        const char* what;
        void (*spoil)(LeldWriter&);
    };
    const Case cases[] = {
        {"node count", [](LeldWriter& w) { w.nodeCount = 0x40000000u; }},
        {"actor count", [](LeldWriter& w) { w.actorCount = 3; }},
        {"string count", [](LeldWriter& w) { w.stringCount = 1000; }},
        {"string offset", [](LeldWriter& w) { w.stringOffsets[0] = 4000; }},
        {"string offset into the offsets", [](LeldWriter& w) { w.stringOffsets[1] = 4; }},
        {"wire blocks", [](LeldWriter& w) { w.wireBlockCount = 5; }},
        {"counter count", [](LeldWriter& w) { w.counterCount = 9; }},
        {"block count", [](LeldWriter& w) { w.nodeBlockCount = 200; }},
        {"record count", [](LeldWriter& w) { w.Nodes()[0].properties.countField = 77; }},
        {"record size", [](LeldWriter& w) { w.Nodes()[0].properties.records[0].sizeField = 5000; }},
        {"blob alignment 0", [](LeldWriter& w) { w.Nodes()[1].properties.Blob("pBlob", {1, 2}, 0); }},
        {"blob past its record",
         [](LeldWriter& w) {
             // The blob still claims 4 bytes while its record is cut to 6. Length and alignment
             // take the first 4 of those, so only 2 remain for the data.
             w.Nodes()[1].properties.Blob("pBlob", {1, 2, 3, 4}, 4);
             w.Nodes()[1].properties.records.back().data.resize(6);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LeldWriter w;
        w.Node(1).Wires("pWireCollection", w.WireBlock({{1, 1}}));
        // Shares wire block 0 with the first node and carries two records, so damage in one block
        // also has a neighbour to spill into.
        w.Node(15).Word("pThreshold", 1).Wires("pWireCollection", 0);
        w.Counter(4);
        w.Actor(7).Word("pFlags", 1);
        c.spoil(w);
        platform::headless::ClearDebugLog();
        ScriptRun run(w.Build());
        // Actor records past their bytes refuse the whole mission section before the script sees it.
        const std::string& said = platform::headless::DebugLog();
        // Either outcome is accepted: the receiver drops its own section, or the chunk handler
        // turns the mission section down first. Loading the damage without a word is the failure.
        EXPECT_TRUE(said.find("left empty") != std::string::npos || said.find("mission section refused") != std::string::npos)
            << said;
        // Whatever was spoiled, starting every node and ticking stays in bounds (ASan) and ends.
        for (uint32_t i = 0; i < Nodes()->Count(); ++i)
            if (Nodes()->GetAt(i)) Nodes()->GetAt(i)->Start();
        for (int t = 0; t < 5; ++t) run.Tick();
    }
}

// A damaged "LELD" image: each table's bytes changed where the case says, or one directory entry
// pointed into another chunk's bytes (a lying directory). Tables: "LESB" 0, "LEAC" 1 {"LEAD" 0,
// "LEPR" 1}, "LENC" 2 {"LEND" 0, "LEPR" 1}, "LESC" 3, "LEWC" 4, "LECO" 5.
struct LeldDamage {
    const char* what;
    const char* tag;  // the table changed; in "LEAC.LEPR" form inside a group
    // Null keeps the table's bytes as they are, as in the whole image and the overlap cases.
    void (*change)(Bytes&);
    // Positions count chunks within their own container, so 0 and 1 mean different tables inside a
    // group than at the top level. An entry of -1 leaves the directory true.
    int entry = -1, into = -1;  // directory entry pointed into another's bytes, in `tag`'s container
};

// Copies through memcpy, so the offset may be unaligned; the caller must make sure that at + 4
// lies within the bytes.
void LeldPut32(Bytes& bytes, size_t at, uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

// A version-3 image's directory entry i made to point at chunk j's bytes (its size cut to fit).
void PointLeldEntryInto(Bytes& image, int i, int j) {
    // Entries are 16 bytes each after a 16-byte header, with the offset at +4 and the size at +12;
    // entry 3, for example, starts at 16 + 48 = 64. The smaller of the two sizes is kept so that
    // the entry stays inside the other chunk, leaving the overlap as the only thing wrong.
    const size_t entry = 16 + 16 * size_t(i), other = 16 + 16 * size_t(j);
    std::memcpy(image.data() + entry + 4, image.data() + other + 4, 4);
    const uint32_t size = std::min(LoadU32(image.data() + entry + 12), LoadU32(image.data() + other + 12));
    LeldPut32(image, entry + 12, size);
}

// Works from the inside out: a grouped table is damaged in a freshly built group, that group is
// packed into an image, and the image replaces the group's chunk in the outer container before
// this is packed in turn. A damage with neither a change nor an entry gives the whole image back.
Bytes DamagedLeld(const LeldWriter& w, const LeldDamage& d) {
    testkit::ChunkWriter leld = w.Build();
    const std::string tag = d.tag;
    // "LEAC.LEPR" splits into group "LEAC" and table "LEPR", the latter from character 5 to skip
    // the dot. A plain four-letter tag leaves the group empty and is looked for at the top level.
    const std::string group = tag.size() > 4 ? tag.substr(0, 4) : "";
    const std::string table = tag.size() > 4 ? tag.substr(5) : tag;
    testkit::ChunkWriter groupWriter;
    if (!group.empty()) {
        groupWriter.Add(group == "LEAC" ? "LEAD" : "LEND", group == "LEAC" ? w.Lead() : w.Lend());
        groupWriter.Add("LEPR", group == "LEAC" ? w.ActorProperties() : w.NodeProperties());
    }
    testkit::ChunkWriter& owner = group.empty() ? leld : groupWriter;
    for (auto& chunk : owner.Chunks())
        if (d.change && chunk.tag == testkit::ChunkWriter::Tag(table)) d.change(chunk.data);
    if (!group.empty()) {
        Bytes image = groupWriter.BuildImageV3();
        // Directory damage is applied after packing because offsets exist only in the finished
        // image. For a grouped tag it must go to the group's directory here, and the outer one is
        // then left alone.
        if (d.entry >= 0) PointLeldEntryInto(image, d.entry, d.into);
        for (auto& chunk : leld.Chunks())
            if (chunk.tag == testkit::ChunkWriter::Tag(group)) chunk.data = image;
    }
    Bytes image = leld.BuildImageV3();
    if (group.empty() && d.entry >= 0) PointLeldEntryInto(image, d.entry, d.into);
    return image;
}

// Every table of a logic: two nodes (wires; a blob and a word), a counter, a sound bank, two
// actors (one with "pFlags" 1), their names.
void WriteEveryTable(LeldWriter& w) {
    // The damage cases rely on these totals. With one wire block and one counter, a count word of
    // 2 is one too many, and with two actors so is 3. Adding records here means raising those
    // numbers too.
    w.Node(1).Wires("pWireCollection", w.WireBlock({{1, 1}}));
    // The blob has to stay this block's first record, since two of the damage cases reach its
    // length and alignment by fixed byte offsets.
    w.Node(7).Blob("pBlob", {0xA1, 0xA2, 0xA3}, 8).Word("pFlags", 3);
    w.Counter(4);
    w.SoundBank(3);
    w.Actor(7, 0, 0, 1).Word("pFlags", 1);
    w.Actor(7, 0, 0, 2);
}

// Any logic table cut short, counting past its bytes or overlapping another refuses the whole
// mission section before anything is made: no table service, no actor, no node, one line said.
// The whole image makes every table with all its records.
TEST_F(LogicSectionsTest, ADamagedTableRefusesTheWholeLogic) {
    LeldWriter w;
    WriteEveryTable(w);
    // Byte offsets: "LEPR" {blocks, {records, record{type, -, name, size, data}...}...}.
    const LeldDamage cases[] = {
        {"whole", "LESC", nullptr},
        {"LESC cut short", "LESC", [](Bytes& b) { b.resize(2); }},
        {"LESC count 0x7FFFFFFF", "LESC", [](Bytes& b) { LeldPut32(b, 0, 0x7FFFFFFF); }},
        {"LESC count one past", "LESC", [](Bytes& b) { LeldPut32(b, 0, LoadU32(b.data()) + 1); }},
        {"LESC string unterminated", "LESC", [](Bytes& b) { b.back() = 'x'; }},
        {"LEWC cut short", "LEWC", [](Bytes& b) { b.resize(3); }},
        {"LEWC block count past", "LEWC", [](Bytes& b) { LeldPut32(b, 0, 2); }},
        {"LEWC wire count past", "LEWC", [](Bytes& b) { LeldPut32(b, 4, 0x40000000); }},
        {"LECO count past", "LECO", [](Bytes& b) { LeldPut32(b, 0, 2); }},
        {"LESB count past", "LESB", [](Bytes& b) { LeldPut32(b, 0, 0x7FFFFFFF); }},
        {"LEAD cut short", "LEAC.LEAD", [](Bytes& b) { b.resize(2); }},
        {"LEAD count past", "LEAC.LEAD", [](Bytes& b) { LeldPut32(b, 0, 3); }},
        {"LEND cut short", "LENC.LEND", [](Bytes& b) { b.resize(3); }},
        {"LEND count 0x40000000", "LENC.LEND", [](Bytes& b) { LeldPut32(b, 0, 0x40000000); }},
        {"actor LEPR block count past", "LEAC.LEPR", [](Bytes& b) { LeldPut32(b, 0, 200); }},
        {"actor LEPR record size past", "LEAC.LEPR", [](Bytes& b) { LeldPut32(b, 12, 5000); }},
        {"node LEPR cut short", "LENC.LEPR", [](Bytes& b) { b.resize(2); }},
        {"node LEPR record count past", "LENC.LEPR", [](Bytes& b) { LeldPut32(b, 4, 77); }},
        // Block 1's first record is the blob: {22, -, name, size 15} {length 3, alignment 8}.
        {"node LEPR blob alignment 0", "LENC.LEPR", [](Bytes& b) { b[34] = 0; }},
        {"node LEPR blob past its record", "LENC.LEPR", [](Bytes& b) { b[32] = 200; }},
        {"LEAD overlapping LEPR", "LEAC.LEAD", nullptr, 0, 1},
        {"node LEPR overlapping LEND", "LENC.LEPR", nullptr, 1, 0},
        {"LESC overlapping LEWC", "LESC", nullptr, 3, 4},
        {"LESB overlapping LEAC", "LESB", nullptr, 0, 1},
    };
    for (const LeldDamage& d : cases) {
        SCOPED_TRACE(d.what);
        const bool whole = std::string(d.what) == "whole";
        platform::headless::ClearDebugLog();
        ScriptRun run(DamagedLeld(w, d));
        const std::string said = platform::headless::DebugLog();
        EXPECT_EQ(said.find("mission section refused") != std::string::npos, !whole) << said;
        // A refused section must never reach the receivers, so none of them may report dropping
        // its part on its own, and the whole image gives them no reason to.
        EXPECT_EQ(said.find("left empty"), std::string::npos) << said;
        for (ServiceId id : {ServiceId::MissionStringTable, ServiceId::MissionWireTable, ServiceId::MissionCounterTable,
                             ServiceId::MissionSoundBanks, ServiceId::ActorDataSection, ServiceId::NodeDataSection,
                             ServiceId::ActorPropertyReader, ServiceId::NodePropertyReader})
            EXPECT_EQ(ServiceTable::Get(id) != nullptr, whole) << int(id);
        // The node and actor tables exist even after a refusal, unlike the section services above,
        // so they are checked for being empty and not for being absent.
        EXPECT_EQ(Nodes()->Count(), whole ? 2u : 0u);
        EXPECT_EQ(Actors()->Count(), whole ? 2u : 0u);
        if (whole) {
            EXPECT_EQ(Strings()->Count(), uint32_t(w.strings.size()));
            EXPECT_EQ(WireTable()->Count(), 1u);
            EXPECT_EQ(NodeReader()->BlockCount(), 2);
            // The flags value comes from the actor's property block, so this shows that properties
            // were applied and not just that records were counted.
            EXPECT_EQ(KitActors::Of(Actors()->GetAt(0))->flags, 1u);
        }
    }
}

// Every single-byte change of a whole "LELD" image (each byte cleared, inverted, raised by one) is
// refused whole or loaded whole: never a section made with one of its tables left empty.
TEST_F(LogicSectionsTest, NoByteChangeLoadsHalfALogic) {
    LeldWriter w;
    WriteEveryTable(w);
    // Packed once and copied for each change, so changes never add up and every image is exactly
    // one byte away from a good one.
    const Bytes whole = w.Build().BuildImageV3();
    int refused = 0, loaded = 0, half = 0;
    for (size_t at = 0; at < whole.size(); ++at) {
        for (int change = 0; change < 3; ++change) {
            Bytes image = whole;
            image[at] = change == 0 ? 0 : change == 1 ? uint8_t(~image[at]) : uint8_t(image[at] + 1);
            // Clearing a byte that is already 0 changes nothing, and such an image would count as
            // loaded without testing anything. The other two changes always alter the byte, since
            // 0xFF raised by one wraps to 0.
            if (image == whole) continue;
            platform::headless::ClearDebugLog();
            ScriptRun run(image);
            // Taken as a copy, so the text judged below is what the load wrote and nothing logged
            // later.
            const std::string said = platform::headless::DebugLog();
            if (said.find("mission section refused") != std::string::npos) {
                ++refused;
                EXPECT_EQ(ServiceTable::Get(ServiceId::MissionStringTable), nullptr) << at << " " << change;
                EXPECT_EQ(Nodes()->Count() + Actors()->Count(), 0u) << at << " " << change;
            } else if (said.find("left empty") != std::string::npos) {
                ++half;
                ADD_FAILURE() << "byte " << at << " change " << change << ": " << said;
            } else {
                ++loaded;
            }
        }
    }
    EXPECT_EQ(half, 0);
    // Both outcomes must occur, otherwise the sweep proves nothing: without refusals the checks
    // are not being reached, and without loads everything is turned away.
    EXPECT_GT(refused, 0);
    EXPECT_GT(loaded, 0);
    // Puts the totals in the test report, where a shift in how much is refused can be noticed
    // although the test still passes.
    RecordProperty("refused", refused);
    RecordProperty("loaded", loaded);
}

TEST_F(LogicSectionsTest, CapacitiesBeyondTheTablesAreNotCreated) {
    LeldWriter w;
    // Six records beyond the 1024 that either table holds; the fixture's mission 3 has the normal
    // node table, not the large one. The surplus is cut off with a message and does not cause a
    // refusal.
    for (int i = 0; i < 1030; ++i) w.Actor(7);
    for (int i = 0; i < 1030; ++i) w.Node(7);
    for (uint32_t i = 0; i < 10; ++i) w.SoundBank(i);
    platform::headless::ClearDebugLog();
    ScriptRun run(w.Build());
    EXPECT_EQ(Actors()->Count(), 1024u);
    EXPECT_EQ(Nodes()->Count(), 1024u);
    const std::string& said = platform::headless::DebugLog();
    EXPECT_NE(said.find("1030 actor records, the first 1024 made"), std::string::npos);
    EXPECT_NE(said.find("1030 node records, the first 1024 made"), std::string::npos);
    EXPECT_NE(said.find("10 banks listed, the first 8 used"), std::string::npos);
}

// The lines of the receivers the mission chunk handler feeds (and of the containers it opens), in order.
std::vector<std::string> ReceiverLines(const std::string& log) {
    static const char* const kPrefixes[] = {"MissionStringTable:", "MissionWireTable:", "MissionCounterTable:",
                                            "MissionSoundBanks:",  "NodeDataSection:",  "ActorDataSection:",
                                            "ChunkFile:",          "MissionChunkHandler:"};
    std::vector<std::string> lines;
    // A last line without a newline is still taken: its end becomes the log's size, and the step
    // to end + 1 then finishes the loop.
    for (size_t at = 0; at < log.size();) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(at, end - at);
        // rfind with position 0 tests for a line that starts with the prefix. No prefix begins
        // another, so a line is added at most once and keeps its place in the log.
        for (const char* prefix : kPrefixes)
            if (line.rfind(prefix, 0) == 0) lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

// Each receiver's line names the mission file its section came from: through the real chunk handler
// (the file as the level names it) for what survives the handler's check of the whole section, and
// through the face the handler calls for a section refused on its own (the handler refuses such a
// section whole before handing any of it out).
TEST_F(LogicSectionsTest, EveryReceiverLineNamesTheMissionFile) {
    const std::string file = "Missions\\Mission00.mpc";
    struct RunCase {
        std::function<void(LeldWriter&)> write;
        // Compared as a complete list, so an extra, missing or reordered line fails just as a
        // wrong text does.
        std::vector<std::string> lines;
    };
    // Ten banks against a limit of 8 give one line for the surplus and then one for each of banks
    // 0 to 7, nine in all; banks 8 and 9 are not tried.
    const std::vector<std::string> notTaken = [&] {
        std::vector<std::string> lines = {"MissionSoundBanks: " + file + ": 10 banks listed, the first 8 used"};
        for (int i = 0; i < 8; ++i) lines.push_back("MissionSoundBanks: " + file + ": bank " + std::to_string(i) + " not taken");
        return lines;
    }();
    const std::string noActors = "ActorDataSection: " + file + ": no actor records, no player or other actor made";
    // The bank lines come first because banks are taken while the section is handed out, whereas
    // the actor line is written later, when the records are made.
    std::vector<std::string> banksWithoutActors = notTaken;
    banksWithoutActors.push_back(noActors);
    const RunCase runs[] = {
        {[](LeldWriter& w) { for (int i = 0; i < 1030; ++i) w.Actor(7); },
         {"ActorDataSection: " + file + ": 1030 actor records, the first 1024 made"}},
        {[](LeldWriter& w) { for (int i = 0; i < 1030; ++i) w.Node(7); },
         {noActors, "NodeDataSection: " + file + ": 1030 node records, the first 1024 made"}},
        {[](LeldWriter& w) { for (uint32_t i = 0; i < 10; ++i) w.SoundBank(i); }, banksWithoutActors},
    };
    for (const RunCase& c : runs) {
        SCOPED_TRACE(c.lines.front());
        LeldWriter w;
        c.write(w);
        platform::headless::ClearDebugLog();
        ScriptRun run(w.Build());
        EXPECT_EQ(ReceiverLines(platform::headless::DebugLog()), c.lines);
    }
    {
        // A logic group that does not open: the container's own line names the file too.
        testkit::ChunkWriter leld;
        // Forty bytes of 0xEE lack the CHNK mark, so opening the group fails first and the
        // handler's refusal follows as the second line.
        leld.Add("LEAC", Bytes(40, 0xEE));
        platform::headless::ClearDebugLog();
        ScriptRun run(leld.BuildImageV3());
        EXPECT_EQ(ReceiverLines(platform::headless::DebugLog()),
                  (std::vector<std::string>{"ChunkFile: " + file + ": not a CHNK container",
                                            "MissionChunkHandler: " + file +
                                                ": mission section refused (a logic group does not open), the level "
                                                "plays without a mission"}));
    }

    struct FaceCase {
        ServiceId receiver;
        Bytes section;
        // Null and an empty string are both valid and are reported as "an unnamed file".
        const char* file;
        std::string line;
    };
    // The sections fail in three ways. Three bytes cannot hold the 4-byte count word; a count of 2
    // counters needs 4 + 2 x 4 = 12 bytes and finds 8; and a count of 0 followed by one more byte
    // leaves something that no record accounts for.
    const FaceCase faces[] = {
        {ServiceId::MissionStringTable, {1, 0, 0}, "Missions\\Mission07.mpc",
         "MissionStringTable: Missions\\Mission07.mpc: section of 3 bytes: no count word, left empty"},
        {ServiceId::MissionWireTable, {1, 0, 0, 0}, "Missions\\Mission07.mpc",
         "MissionWireTable: Missions\\Mission07.mpc: section of 4 bytes: records past the section's bytes, left empty"},
        {ServiceId::MissionCounterTable, {2, 0, 0, 0, 0, 0, 0, 0}, "Missions\\Mission07.mpc",
         "MissionCounterTable: Missions\\Mission07.mpc: section of 8 bytes: records past the section's bytes, left empty"},
        {ServiceId::MissionSoundBanks, {0, 0, 0, 0, 5}, "Missions\\Mission07.mpc",
         "MissionSoundBanks: Missions\\Mission07.mpc: section of 5 bytes: bytes past its counted records, left empty"},
        {ServiceId::ActorDataSection, {1, 0, 0, 0}, "Missions\\Mission07.mpc",
         "ActorDataSection: Missions\\Mission07.mpc: section of 4 bytes: records past the section's bytes, left empty"},
        {ServiceId::NodeDataSection, {1, 0}, nullptr,
         "NodeDataSection: an unnamed file: section of 2 bytes: no count word, left empty"},
        {ServiceId::NodeDataSection, {0, 0, 0, 0, 1}, "",
         "NodeDataSection: an unnamed file: section of 5 bytes: bytes past its counted records, left empty"},
    };
    for (const FaceCase& c : faces) {
        SCOPED_TRACE(c.line);
        const MissionSectionFace* face = LevelFaces<MissionSectionFace>::Get(c.receiver);
        // Stops the test here when a receiver has no face, since the call below goes through its
        // function pointer.
        ASSERT_TRUE(face && face->setData);
        RootObject* service = ServiceFactory::Create(c.receiver);
        ASSERT_NE(service, nullptr);
        platform::headless::ClearDebugLog();
        face->setData(service, c.section.data(), uint32_t(c.section.size()), c.file);
        EXPECT_EQ(ReceiverLines(platform::headless::DebugLog()), std::vector<std::string>{c.line});
        // The test owns the service it created, so each case starts with a fresh receiver that
        // holds nothing from the one before.
        delete service;
    }
    {
        // The data sections write lines when their records are made, long after the caller's text
        // is gone: they name the file from their own copy.
        ASSERT_EQ(ServiceTable::Get(ServiceId::NodeTable), nullptr);
        // Both tables must be absent, or the calls below would make records and not write the
        // lines this part waits for.
        ASSERT_EQ(ServiceTable::Get(ServiceId::ActorTable), nullptr);
        // One record each, after the count word: 12 bytes for a node with code 7, and 16 for an
        // actor of type 7 in the next array. A count of 0 would give the sections nothing to
        // report on.
        const Bytes nodes = {1, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        const Bytes actors = {1, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        std::string caller = "Missions\\Mission07.mpc";
        NodeDataSection nodeSection;
        ActorDataSection actorSection;
        LevelFaces<MissionSectionFace>::Get(ServiceId::NodeDataSection)->setData(&nodeSection, nodes.data(),
                                                                                  uint32_t(nodes.size()), caller.c_str());
        LevelFaces<MissionSectionFace>::Get(ServiceId::ActorDataSection)->setData(&actorSection, actors.data(),
                                                                                   uint32_t(actors.size()), caller.c_str());
        // Overwrites the text in place at the same length, so a section that had kept the pointer
        // would print a row of x's where the file name belongs.
        caller.assign(caller.size(), 'x');
        platform::headless::ClearDebugLog();
        nodeSection.CreateNodes();
        actorSection.CreateActors();
        EXPECT_EQ(ReceiverLines(platform::headless::DebugLog()),
                  (std::vector<std::string>{"NodeDataSection: Missions\\Mission07.mpc: no node table, no nodes made",
                                            "ActorDataSection: Missions\\Mission07.mpc: no actor table, no actors made"}));
    }
}

TEST_F(LogicSectionsTest, EveryNodeAndActorIsFreedWithTheRun) {
    {
        LeldWriter w;
        // Yields codes 0 to 19, among them 0 and 9, which have no class, so empty entries are part
        // of what has to be torn down. The actor types 2 to 6 all make an actor, hence the 5
        // below.
        for (int i = 0; i < 20; ++i) w.Node(uint8_t(i % 31));
        for (int i = 0; i < 5; ++i) w.Actor(uint8_t(2 + i));
        ScriptRun run(w.Build());
        EXPECT_EQ(KitActors::live, 5);
        // Frees the actors but keeps the loaded sections, which is what allows the restart below
        // to make them again without loading the image anew.
        run.StopRuntime();
        EXPECT_EQ(KitActors::live, 0);
        run.StartRuntime();  // a restarted run makes them anew from the same sections
        EXPECT_EQ(KitActors::live, 5);
    }
    // Checked after the scope closes, because the restarted run's actors are freed by the run's
    // destructor.
    EXPECT_EQ(KitActors::live, 0);
}

// Sound banks: one use per listed id, given back when the mission's data unloads.
class CountingArchive : public SoundBankArchive {
public:
    bool AddRef(int id) override {
        // Refusing from 100 upwards also keeps the index inside the array.
        if (id >= 100) return false;
        ++uses[id];
        return true;
    }
    // Expects only ids that AddRef accepted; the banks service has to remember which ones were
    // refused.
    void Release(int id) override { --uses[id]; }
    int uses[100] = {};
};

TEST_F(LogicSectionsTest, SoundBanksTakeAUseEachAndGiveItBackAtUnload) {
    CountingArchive archive;
    // Set before the run, so the banks find it on loading, and cleared only after the run's scope
    // has ended, because the uses are given back at that point.
    ServiceTable::Set(ServiceId::SoundBankArchive, &archive);
    {
        LeldWriter w;
        w.SoundBank(3);
        w.SoundBank(9);
        w.SoundBank(3);
        w.SoundBank(500);  // refused by the archive: never given back
        ScriptRun run(w.Build());
        // Bank 3 is listed twice and holds two uses: each listing counts, and the same number must
        // be given back for the archive to return to 0.
        EXPECT_EQ(archive.uses[3], 2);
        EXPECT_EQ(archive.uses[9], 1);
    }
    EXPECT_EQ(archive.uses[3], 0);
    EXPECT_EQ(archive.uses[9], 0);
    ServiceTable::Clear(ServiceId::SoundBankArchive);
}

}  // namespace
