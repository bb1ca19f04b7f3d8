// The logic's tables taken together: actor ids from their two words, property blocks that pair
// with their records, tables that hold nothing their counts leave out, and tables that records
// name being there. A mission that breaks any of it is refused whole with one line; an unknown
// tag is still skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Debug.h"
#include "script/MissionSections.h"
#include "script/PropertyReader.h"
#include "script/kit/LeldWriter.h"
#include "script/kit/ScriptKit.h"
#include "world/LevelSetup.h"

namespace {

using testkit::KitActors;
using testkit::LeldWriter;
using testkit::ScriptRun;
using Bytes = std::vector<uint8_t>;

void Put32(Bytes& bytes, size_t at, uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

// Word A x 2^32 plus word B as a signed 32-bit value, wrapped to 64 bits.
int64_t IdFromWords(uint32_t a, uint32_t b) {
    const __int128 exact = __int128(a) * (__int128(1) << 32) + __int128(int32_t(b));
    return int64_t(uint64_t(static_cast<unsigned __int128>(exact)));
}

TEST(ActorRecordIdTest, EveryPairOfWordsGivesTheIdOfItsFormula) {
    const uint32_t words[] = {0u, 1u, 2u, 0x7FFFFFFFu, 0x80000000u, 0x80000001u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    // "LEAD": one actor record {type 7, 3 bytes, object index 0, word A, word B}.
    for (uint32_t a : words) {
        for (uint32_t b : words) {
            Bytes lead(4 + 16, 0);
            Put32(lead, 0, 1);
            lead[4] = 7;
            Put32(lead, 12, a);
            Put32(lead, 16, b);
            ActorDataSection section;
            section.Init(lead.data(), uint32_t(lead.size()), nullptr);
            EXPECT_EQ(section.RecordId(0), IdFromWords(a, b)) << std::hex << a << " " << b;
        }
    }
    // Word B's top bit lowers the high half by one.
    EXPECT_EQ(uint64_t(IdFromWords(0x80000000u, 0xFFFFFFFFu)), 0x7FFFFFFFFFFFFFFFull);
    EXPECT_EQ(uint64_t(IdFromWords(0x80000000u, 0x80000000u)), 0x7FFFFFFF80000000ull);
}

class KitMissionLevel : public LevelSetup {
public:
    int32_t MissionNumber() override { return 3; }
};

// The kit's mission: the player's actor and a plain one; a start relay wired to the two other
// nodes; a threshold on a counter; a node that names the player. Every table is in use.
void WriteKitMission(LeldWriter& w) {
    w.Actor(2, 0, 0x80000000u, 0xFFFFFFFFu).Word("pFlags", 1);
    w.Actor(7, 1, 1, 2);
    const uint32_t counter = w.Counter(3);
    w.Node(1).Wires("pWireCollection", w.WireBlock({{1, 1}, {1, 2}}));
    w.Node(15).Word("pThreshold", 1).Counter("pCounter", counter).Wires("pWireCollection", w.WireBlock({}));
    w.Node(7).Actor("pActor", 0).Word("pFlags", 3);
    w.SoundBank(3);
}

// "EMPR": its leading word, then one prop record.
Bytes KitProps() {
    Bytes empr(16, 0);
    Put32(empr, 4, 5);
    Put32(empr, 8, 1);
    return empr;
}

// The "LELD" of w with the table at `where` ("LESC", or "LEAC.LEAD" inside a group) stored under
// the tag `as`; an extra chunk of the tag `add` at `where` when that is given instead.
testkit::ChunkWriter Retagged(const LeldWriter& w, const std::string& where, const char* as, const char* add = nullptr) {
    testkit::ChunkWriter leld = w.Build();
    const std::string group = where.size() > 4 ? where.substr(0, 4) : "";
    const std::string table = where.size() > 4 ? where.substr(5) : where;
    auto change = [&](testkit::ChunkWriter& owner) {
        if (add) owner.Add(add, Bytes(8, 1));
        for (auto& chunk : owner.Chunks())
            if (as && chunk.tag == testkit::ChunkWriter::Tag(table)) chunk.tag = testkit::ChunkWriter::Tag(as);
    };
    if (group.empty()) {
        change(leld);
        return leld;
    }
    testkit::ChunkWriter inner;
    const bool actors = group == "LEAC";
    inner.Add(actors ? "LEAD" : "LEND", actors ? w.Lead() : w.Lend());
    inner.Add("LEPR", actors ? w.ActorProperties() : w.NodeProperties());
    change(inner);
    for (auto& chunk : leld.Chunks())
        if (chunk.tag == testkit::ChunkWriter::Tag(group)) chunk.data = inner.BuildImageV3();
    return leld;
}

class LogicTablesTest : public ::testing::Test {
protected:
    void SetUp() override { ServiceTable::Set(ServiceId::LevelSetup, &level); }
    void TearDown() override { ServiceTable::Clear(ServiceId::LevelSetup); }
    static NodeTable* Nodes() { return ServiceTable::Get<NodeTable>(ServiceId::NodeTable); }
    static ActorTable* Actors() { return ServiceTable::Get<ActorTable>(ServiceId::ActorTable); }
    static int32_t Blocks(ServiceId reader) {
        const auto* r = ServiceTable::Get<PropertyReader>(reader);
        return r ? r->BlockCount() : -1;
    }
    static int Lines(const std::string& said, const std::string& start) {
        int lines = 0;
        for (size_t at = 0; at < said.size(); at = said.find('\n', at) + 1) {
            if (said.compare(at, start.size(), start) == 0) ++lines;
            if (said.find('\n', at) == std::string::npos) break;
        }
        return lines;
    }
    static bool Refused(const std::string& said) {
        return said.find("mission section refused") != std::string::npos ||
               said.find("the level plays without a mission") != std::string::npos;
    }
    // What the run made: each node's class and each actor's class, id, object index and flags.
    static std::string Made() {
        std::string made;
        for (uint32_t i = 0; i < Nodes()->Count(); ++i) {
            const ScriptNode* node = Nodes()->GetAt(i);
            // The class by its virtual table: the build has no type information.
            char vtable[24] = "-";
            if (node) std::snprintf(vtable, sizeof vtable, "%p", *reinterpret_cast<void* const*>(node));
            made += vtable;
            made += " ";
        }
        for (uint32_t i = 0; i < Actors()->Count(); ++i) {
            const testkit::KitActor* a = KitActors::Of(Actors()->GetAt(i));
            made += a ? std::to_string(a->classId) + ":" + std::to_string(a->id) + ":" + std::to_string(a->emobIndex) +
                            ":" + std::to_string(a->flags)
                      : "-";
            made += " ";
        }
        return made;
    }
    KitActors actors;
    KitMissionLevel level;
};

// Counts lowered inside tables that still hold their records, tables that pair badly, and tables
// that records name stored under a damaged tag: each refuses the whole logic with one line that
// names what is wrong. Unknown tags beside whole tables are skipped.
TEST_F(LogicTablesTest, TablesThatDisagreeRefuseTheWholeLogic) {
    struct Case {
        const char* what;
        void (*spoil)(LeldWriter& w);
        const char* where = nullptr;  // a table stored under the tag `as`, or beside a chunk `add`
        const char* as = nullptr;
        const char* add = nullptr;
        const char* line = nullptr;  // null: loads whole
    };
    const Case cases[] = {
        {"whole", nullptr},
        {"LEND count 3 -> 2", [](LeldWriter& w) { w.nodeCount = 2; }, {}, {}, {}, "\"LEND\": bytes past its counted records"},
        {"node LEPR blocks 3 -> 0", [](LeldWriter& w) { w.nodeBlockCount = 0; }, {}, {}, {}, "\"LEPR\": bytes past its last block"},
        {"node LEPR blocks 3 -> 2", [](LeldWriter& w) { w.nodeBlockCount = 2; }, {}, {}, {}, "\"LEPR\": bytes past its last block"},
        {"LEAD count 2 -> 1", [](LeldWriter& w) { w.actorCount = 1; }, {}, {}, {}, "\"LEAD\": bytes past its counted records"},
        {"LESC count lowered", [](LeldWriter& w) { w.stringCount = uint32_t(w.strings.size() - 1); }, {}, {}, {},
         "\"LESC\": bytes"},
        {"LEWC blocks 2 -> 1", [](LeldWriter& w) { w.wireBlockCount = 1; }, {}, {}, {}, "\"LEWC\": bytes past its last wire block"},
        {"LECO count 1 -> 0", [](LeldWriter& w) { w.counterCount = 0; }, {}, {}, {}, "\"LECO\": bytes past its counted records"},
        {"LESB count 1 -> 0", [](LeldWriter& w) { w.bankCount = 0; }, {}, {}, {}, "\"LESB\": bytes past its counted records"},
        {"LESC tag damaged", nullptr, "LESC", "LESX", {}, "no string table"},
        {"LECO tag damaged", nullptr, "LECO", "LECX", {}, "no counter table"},
        {"LEWC tag damaged", nullptr, "LEWC", "LEWX", {}, "no wire table"},
        {"LEAD tag damaged", nullptr, "LEAC.LEAD", "LEAX", {}, "\"LEAC\": 2 property blocks for 0 actor records"},
        {"actor LEPR tag damaged", nullptr, "LEAC.LEPR", "LEPX", {}, "\"LEAC\": 0 property blocks for 2 actor records"},
        {"node LEPR tag damaged", nullptr, "LENC.LEPR", "LEPX", {}, "\"LENC\": 0 property blocks for 3 node records"},
        {"LEAC tag damaged", nullptr, "LEAC", "LEAX", {}, "actor references, and no actor records"},
        {"LENC tag damaged", nullptr, "LENC", "LENX", {}, "wires to nodes, and no node records"},
        {"an unknown tag in LELD", nullptr, "LESC", nullptr, "LEXX", nullptr},
        {"an unknown tag in LENC", nullptr, "LENC.LEND", nullptr, "LEXX", nullptr},
    };
    std::string whole;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LeldWriter w;
        WriteKitMission(w);
        if (c.spoil) c.spoil(w);
        platform::headless::ClearDebugLog();
        ScriptRun run(c.where ? Retagged(w, c.where, c.as, c.add) : w.Build());
        const std::string said = platform::headless::DebugLog();
        if (c.line) {
            EXPECT_NE(said.find("mission section refused"), std::string::npos) << said;
            EXPECT_NE(said.find(c.line), std::string::npos) << said;
            EXPECT_EQ(Lines(said, "MissionChunkHandler:"), 1) << said;
            EXPECT_EQ(Nodes()->Count() + Actors()->Count(), 0u);
            EXPECT_EQ(ServiceTable::Get(ServiceId::MissionStringTable), nullptr);
            continue;
        }
        EXPECT_FALSE(Refused(said)) << said;
        EXPECT_EQ(Nodes()->Count(), 3u);
        EXPECT_EQ(Actors()->Count(), 2u);
        EXPECT_EQ(Blocks(ServiceId::NodePropertyReader), 3);
        EXPECT_EQ(KitActors::Of(Actors()->GetAt(0))->flags, 1u);
        if (whole.empty()) whole = Made();
        EXPECT_EQ(Made(), whole);
    }
}

// Every single-byte change of the kit's whole mission section (its "EM__" container: directory,
// "LELD" with every table, "EMPR"), each byte cleared, inverted and raised by one: the logic is
// refused whole (with its line), or every node and actor record is made with its property block.
// A changed byte may change what a record makes or reads, never leave a record out unsaid.
TEST_F(LogicTablesTest, NoByteChangeOfAMissionLeavesHalfALogic) {
    LeldWriter w;
    WriteKitMission(w);
    const Bytes empr = KitProps();
    const Bytes whole = ScriptRun::MissionImage(w.Build(), &empr);
    std::string exact;
    {
        ScriptRun run(whole, ScriptRun::WholeMission{});
        exact = Made();
        ASSERT_EQ(Nodes()->Count(), 3u);
        ASSERT_EQ(Actors()->Count(), 2u);
    }
    int refused = 0, same = 0, changed = 0, half = 0;
    for (size_t at = 0; at < whole.size(); ++at) {
        for (int change = 0; change < 3; ++change) {
            Bytes image = whole;
            image[at] = change == 0 ? 0 : change == 1 ? uint8_t(~image[at]) : uint8_t(image[at] + 1);
            if (image == whole) continue;
            platform::headless::ClearDebugLog();
            ScriptRun run(image, ScriptRun::WholeMission{});
            const std::string said = platform::headless::DebugLog();
            if (Refused(said)) {
                ++refused;
                EXPECT_EQ(Nodes()->Count() + Actors()->Count(), 0u) << at << " " << change;
                EXPECT_EQ(Lines(said, "MissionChunkHandler:"), 1) << at << " " << change << ": " << said;
                continue;
            }
            const bool whole_ = Nodes()->Count() == 3 && Actors()->Count() == 2 &&
                                Blocks(ServiceId::NodePropertyReader) == 3 && Blocks(ServiceId::ActorPropertyReader) == 2;
            if (!whole_) {
                ++half;
                ADD_FAILURE() << "byte " << at << " change " << change << ": " << Nodes()->Count() << " nodes, "
                              << Actors()->Count() << " actors, said: " << said;
            } else if (Made() == exact) {
                ++same;
            } else {
                ++changed;
            }
        }
    }
    EXPECT_EQ(half, 0);
    EXPECT_GT(refused, 0);
    EXPECT_GT(same, 0);
    std::printf("mission of %zu bytes: %d refused whole, %d loaded exactly, %d loaded with a changed record, %d half-made\n",
                whole.size(), refused, same, changed, half);
    RecordProperty("refused", refused);
    RecordProperty("exact", same);
    RecordProperty("changed", changed);
    RecordProperty("half", half);
}

}  // namespace
