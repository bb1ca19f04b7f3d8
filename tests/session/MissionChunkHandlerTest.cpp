#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/ChunkFile.h"
#include "core/TextManager.h"
#include "platform/Debug.h"
#include "session/MissionChunkHandler.h"
#include "session/MissionObjectSet.h"
#include "session/kit/MissionFileWriter.h"
#include "session/kit/ScriptStandIns.h"
#include "world/LevelSetup.h"

namespace {

using testkit::ChunkWriter;
using Bytes = std::vector<uint8_t>;

// Records the paths asked for and the handles given back. A test sets handle to -1 to play a text
// file that is not there.
class NotingTexts : public TextManager {
public:
    int Load(const char* path) override {
        paths.push_back(path);
        return handle;
    }
    void Release(int slot) override { released.push_back(slot); }
    int handle = 4;
    std::vector<std::string> paths;
    std::vector<int> released;
};

// The number decides the text file's name: 3 leads to Mission03.txt.
class MissionLevel : public LevelSetup {
public:
    int32_t MissionNumber() override { return mission; }
    int32_t mission = 3;
};

class MissionChunkHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ServiceTable::Set(ServiceId::TextManager, &texts);
        ServiceTable::Set(ServiceId::LevelSetup, &level);
    }
    // Cleared rather than destroyed, because both services are members of the fixture and not
    // owned by the table.
    void TearDown() override {
        ServiceTable::Clear(ServiceId::TextManager);
        ServiceTable::Clear(ServiceId::LevelSetup);
    }
    // Loads an "EM__" chunk built from em through the handler in its slot.
    MissionChunkHandler* LoadSection(const ChunkWriter& em) { return LoadSectionImage(em.BuildImageV3()); }
    MissionChunkHandler* LoadSectionImage(const Bytes& em) {
        ChunkWriter outer;
        outer.Add("EM__", em, 0, {}, 6);
        // Kept in a member because the file is opened over these bytes; a local would leave the
        // receivers' pointers dangling after the return.
        image = outer.BuildImageV3();
        EXPECT_TRUE(file.OpenFromMemory(image.data(), uint32_t(image.size()), true));
        // The service table holds the handler, so the pointer kept here is stale once a test
        // destroys the service.
        handler = CreateService<MissionChunkHandler>(ServiceId::MissionChunkHandler);
        EXPECT_NE(handler, nullptr);
        handler->Load(file, 0);
        return handler;
    }
    // Copies the lines logged since the given count, which must not be greater than the present
    // size of the log.
    std::vector<std::string> LogAfter(size_t from) {
        return {stand.log.begin() + std::ptrdiff_t(from), stand.log.end()};
    }
    // Tells a pointer into the loaded image from one into a copy; the end is exclusive.
    bool InImage(const uint8_t* data) const { return data >= image.data() && data < image.data() + image.size(); }

    testkit::ScriptStandIns stand;
    NotingTexts texts;
    MissionLevel level;
    Bytes image;
    ChunkFile file;
    MissionChunkHandler* handler = nullptr;
};

TEST_F(MissionChunkHandlerTest, ReceiversAreMadeInDirectoryOrderAndKeepTheirBytesInPlace) {
    ChunkWriter actors, nodes, logic, em;
    // Each table whole and agreeing with the others (the receivers' checks judge them), its first
    // byte and size telling it apart.
    actors.Add("LEPR", Bytes{0, 0, 0, 0});  // no "LEAD": only the actor property reader, no blocks
    nodes.Add("LEND", Bytes{1, 0, 0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}).Add("LEPR", Bytes{1, 0, 0, 0, 0, 0, 0, 0});
    logic.Add("LESC", Bytes{1, 0, 0, 0, 8, 0, 0, 0, 'a', 0}).Add("LEAC" /*nested*/, Bytes{});
    // Takes the empty "LEAC" off again, so the container added next is the one "LEAC" in the
    // section.
    logic.Chunks().pop_back();
    logic.AddContainer("LEAC", actors).AddContainer("LENC", nodes).Add("LECO", Bytes{1, 0, 0, 0, 0, 0, 5, 0});
    logic.Add("LEWC", Bytes{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // No receiver answers to "XXXX", so it must be passed over without a line in the log.
    logic.Add("LESB", Bytes{1, 0, 0, 0, 7, 0, 0, 0}).Add("XXXX", Bytes(2, 8));
    em.Add("ATRD", Bytes(4, 9)).AddContainer("LELD", logic).Add("EMOB", Bytes(4, 0));
    LoadSection(em);

    // Each receiver gets its data before the next one is made, so a later receiver can rely on the
    // earlier ones.
    const std::vector<std::string> expected = {"create 40", "data 40", "create 49", "data 49", "create 47", "data 47",
                                               "create 43", "data 43", "create 44", "data 44", "create 42", "data 42",
                                               "create 51", "data 51"};
    EXPECT_EQ(stand.log, expected);
    ASSERT_EQ(stand.deliveries.size(), 7u);
    // In order of delivery: LESC, the actors' LEPR, LEND, the nodes' LEPR, LECO, LEWC and LESB.
    // The sizes and first bytes show that none was swapped with another.
    const uint32_t sizes[] = {10, 4, 16, 8, 8, 12, 8};
    const uint8_t firsts[] = {1, 0, 1, 1, 1, 2, 1};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_TRUE(InImage(stand.deliveries[i].data)) << i;
        EXPECT_EQ(stand.deliveries[i].size, sizes[i]) << i;
        EXPECT_EQ(stand.deliveries[i].data[0], firsts[i]) << i;
    }
    // Each names the level's mission file in its lines.
    EXPECT_EQ(stand.sources, std::vector<std::string>(7, "Missions\\Mission00.mpc"));
    // Without a "LEAD" there is no actor section, although the actors' property reader was made.
    EXPECT_EQ(ServiceTable::Get(ServiceId::ActorDataSection), nullptr);
    // A count of 0 in "EMOB" is still a valid section, so the object set exists.
    EXPECT_NE(ServiceTable::Get(ServiceId::MissionObjectSet), nullptr);
    EXPECT_EQ(texts.paths, std::vector<std::string>{"Lang:Missions\\Mission03.txt"});
    EXPECT_EQ(GetMissionTextHandle(), 4);

    // Remembered so that the comparison below sees just the lines that Unload adds.
    const size_t before = stand.log.size();
    handler->Unload();
    EXPECT_EQ(texts.released, std::vector<int>{4});
    EXPECT_EQ(handler->GetTextHandle(), -1);
    // Unload keeps an order of its own, not the reverse of creation: 44 goes first, though 42 and
    // 51 were made after it, and 40, made first, goes last.
    EXPECT_EQ(LogAfter(before), (std::vector<std::string>{"destroy 44", "destroy 43", "destroy 47", "destroy 42",
                                                          "destroy 49", "destroy 51", "destroy 40"}));
    EXPECT_EQ(ServiceTable::Get(ServiceId::MissionObjectSet), nullptr);
    EXPECT_EQ(ServiceTable::Get(ServiceId::LevelSectionForwarder), nullptr);
    // Unload empties the handler but leaves it in its slot, so it is destroyed separately.
    ServiceTable::Destroy(ServiceId::MissionChunkHandler);
}

TEST_F(MissionChunkHandlerTest, WorldSectionsReachTheirServicesAndAreReleasedWithTheForwarder) {
    ChunkWriter em;
    // "ATRD" is not forwarded and does not count towards the limit: three sections here and three
    // more below make six, one over the five that are kept.
    em.Add("JNR!", Bytes(4, 1)).Add("ATRD", Bytes(4, 2)).Add("SCND", Bytes(4, 3)).Add("GEBI", Bytes(4, 4));
    for (int i = 0; i < 3; ++i) em.Add("JNR!", Bytes(4, 5));  // the sixth section is skipped
    texts.handle = -1;  // no text file: nothing to release
    // Emptied so that the message found below must come from this load.
    platform::headless::ClearDebugLog();
    LoadSection(em);
    EXPECT_NE(platform::headless::DebugLog().find(
                  "LevelSectionForwarder: Missions\\Mission00.mpc: more than 5 sections, the rest skipped\n"),
              std::string::npos)
        << platform::headless::DebugLog();
    EXPECT_EQ(stand.log, (std::vector<std::string>{"load 71 JNR!", "load 79 SCND", "load 68 GEBI", "load 71 JNR!",
                                                   "load 71 JNR!"}));
    // Each is handed a container named as the level's mission file, for its own lines.
    EXPECT_EQ(stand.sources, std::vector<std::string>(5, "Missions\\Mission00.mpc"));
    auto* forwarder = ServiceTable::Get<LevelSectionForwarder>(ServiceId::LevelSectionForwarder);
    ASSERT_NE(forwarder, nullptr);
    // Also drops the load lines, so that the indices below start at the first activation.
    stand.log.clear();
    forwarder->Start();
    forwarder->Stop();
    EXPECT_EQ(stand.log[0], "activate 71 -8739");
    EXPECT_EQ(stand.log[1], "activate 79 -8739");
    // Five activations take indices 0 to 4, so index 5 is the first deactivation.
    EXPECT_EQ(stand.log[5], "deactivate 71");
    stand.log.clear();
    handler->Unload();
    // A handle of -1 stands for no text, and it must not be passed to Release.
    EXPECT_TRUE(texts.released.empty());
    EXPECT_EQ(stand.log[0], "release 71");
    EXPECT_EQ(stand.log[1], "destroyhandler 71");
    // Two lines, release and destroyhandler, for each of the five sections.
    EXPECT_EQ(stand.log.size(), 10u);
    ServiceTable::Destroy(ServiceId::MissionChunkHandler);
}

// Present and count are separate answers: a section with no records is present with count 0, while
// one too short for its count word is treated as absent.
TEST_F(MissionChunkHandlerTest, EmprRecordsAnswerTheirWordsAndOutOfRangeNamesNoProp) {
    struct Case {
        const char* name;
        Bytes empr;
        bool present;
        uint32_t count;
    } cases[] = {
        {"two records", testkit::EmprSection({{{7, 8, 9}}, {{10, 11, 12}}}), true, 2},
        {"4 bytes", testkit::EmprSection({}), true, 0},
        {"under 4 bytes: the section refused", Bytes(2, 0), false, 0},
        {"absent", {}, false, 0},
    };
    for (const Case& c : cases) {
        ChunkWriter em;
        if (c.present) em.Add("EMPR", c.empr);
        em.Add("EMOB", Bytes(4, 0));
        LoadSection(em);
        EXPECT_EQ(handler->EmprPresent(), c.present) << c.name;
        EXPECT_EQ(handler->EmprCount(), c.count) << c.name;
        // Asks one past the end, index 2 of two records or index 0 of none. The answer is a filler
        // record with 1023 in its first word rather than bytes from beyond the section.
        const EmprRecord none = handler->GetEmprRecord(c.count);
        EXPECT_EQ(none.words[0], 1023u) << c.name;
        EXPECT_EQ(none.words[1], 0u) << c.name;
        if (c.count == 2) {
            // The third word of the second record, which shows that records are stepped over by
            // their full length.
            EXPECT_EQ(handler->GetEmprRecord(1).words[2], 12u);
        }
        // The handler goes before the file it read from, and both must be gone before the next
        // pass replaces the image.
        ServiceTable::Destroy(ServiceId::MissionChunkHandler);
        file.Reset();
    }
}

// memcpy allows any alignment, but there is no bounds check, so at + 4 must not exceed the size.
void Put32(Bytes& bytes, size_t at, uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }
uint32_t Get32(const Bytes& bytes, size_t at) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// A version-3 image's directory entry i made to point into chunk j's bytes (its size cut to fit).
void PointInto(Bytes& image, int i, int j) {
    // The directory starts at byte 16 with 16 bytes per entry, the offset at +4 and the size at
    // +12. For i = 2 and j = 0 the entries lie at 48 and 16.
    const size_t entry = 16 + 16 * size_t(i), other = 16 + 16 * size_t(j);
    Put32(image, entry + 4, Get32(image, other + 4));
    // The smaller size keeps entry i inside chunk j, so the overlap is the one thing wrong and no
    // entry runs past the image.
    Put32(image, entry + 12, std::min(Get32(image, entry + 12), Get32(image, other + 12)));
}

// A "LEAD" section of count records (type 101, EMOB index i, id words 0 and i) and `records` records.
Bytes LeadSection(uint32_t count, uint32_t records) {
    // Sized by the records really written and not by count, so the two can disagree: count 3 with
    // 2 records gives 36 bytes where 52 would be needed.
    Bytes out(4 + 16 * size_t(records), 0);
    Put32(out, 0, count);
    for (uint32_t i = 0; i < records; ++i) {
        // Record i begins at 4 + 16 * i. For i = 1 the type is at 20, the index at 24 and the
        // second id word at 32; the first id word at 28 stays 0.
        out[4 + 16 * i] = 101;
        Put32(out, 8 + 16 * i, i);
        Put32(out, 16 + 16 * i, i);
    }
    return out;
}

// A whole mission section, each part damaged where the case says: EM__ holds "EMOB" (entry 0),
// "LELD" (1) and "EMPR" (2); "LELD" holds "LESC", "LEAC" ("LEAD" 0, "LEPR" 1) and "LENC".
struct Section {
    // Two objects, so that the actor records' indices 0 and 1 both name one.
    Bytes emob = testkit::EmobStream({testkit::EmobObject{}, testkit::EmobObject{12, {}, {}}});
    Bytes lead = LeadSection(2, 2);
    Bytes empr = testkit::EmprSection({{{7, 8, 9}}});
    // The three hooks change a finished image at their own level and do nothing by default. Plain
    // function pointers keep Section copyable for the list of cases.
    void (*leac)(Bytes&) = [](Bytes&) {};
    void (*leld)(Bytes&) = [](Bytes&) {};
    void (*em)(Bytes&) = [](Bytes&) {};

    Bytes Build() const {
        ChunkWriter actors, nodes, logic, section;
        actors.Add("LEAD", lead).Add("LEPR", Bytes{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        nodes.Add("LEND", Bytes{1, 0, 0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}).Add("LEPR", Bytes{1, 0, 0, 0, 0, 0, 0, 0});
        // Each image is damaged before it is wrapped, so the outer directory records the damaged
        // size and the fault stays at its own level.
        Bytes leacImage = actors.BuildImageV3();
        leac(leacImage);
        logic.Add("LESC", Bytes{1, 0, 0, 0, 8, 0, 0, 0, 'a', 0}).Add("LEAC", leacImage).AddContainer("LENC", nodes);
        Bytes leldImage = logic.BuildImageV3();
        leld(leldImage);
        section.Add("EMOB", emob, 0, {}, 6).Add("LELD", leldImage).Add("EMPR", empr);
        Bytes image = section.BuildImageV3();
        // Runs last, on the finished section, so it can redirect entries of the outermost
        // directory.
        em(image);
        return image;
    }
};

// Each damage to "EMOB", "LEAD", "EMPR" or "LELD" refuses the section whole: no object set, no
// actor, node or logic service, no prop records, one line said; the sound section makes them all.
TEST_F(MissionChunkHandlerTest, ADamagedMissionChunkRefusesTheWholeSection) {
    std::vector<std::pair<const char*, Section>> cases;
    // Each case starts from a fresh sound section and changes one thing, so a refusal can be
    // traced to that change.
    const auto add = [&](const char* name, auto change) {
        Section section;
        change(section);
        cases.emplace_back(name, section);
    };
    add("sound", [](Section&) {});
    add("EMOB cut short", [](Section& s) { s.emob.resize(s.emob.size() - 4); });
    add("EMOB count past its bytes", [](Section& s) {
        // Claims three objects while the stream holds two.
        s.emob = testkit::EmobStream({testkit::EmobObject{}, testkit::EmobObject{12, {}, {}}}, 3);
    });
    add("EMOB count 0x7FFFFFFF", [](Section& s) {
        s.emob = testkit::EmobStream({testkit::EmobObject{}, testkit::EmobObject{12, {}, {}}}, 0x7FFFFFFF);
    });
    add("EMOB overlapping EMPR", [](Section& s) { s.em = [](Bytes& image) { PointInto(image, 2, 0); }; });
    add("LEAD cut short", [](Section& s) { s.lead = Bytes(2, 0); });
    add("LEAD count past its bytes", [](Section& s) { s.lead = LeadSection(3, 2); });
    // The largest positive signed 32-bit count. Times 16 bytes it no longer fits in 32 bits, so
    // the size check has to hold without wrapping.
    add("LEAD count 0x7FFFFFFF", [](Section& s) { s.lead = LeadSection(0x7FFFFFFF, 2); });
    add("LEAD overlapping LEPR", [](Section& s) { s.leac = [](Bytes& image) { PointInto(image, 1, 0); }; });
    add("EMPR cut short", [](Section& s) { s.empr = Bytes(2, 0); });
    // Five extra bytes cannot make up a record of three 4-byte words, so the section ends partway
    // through one.
    add("EMPR ending inside a record", [](Section& s) { s.empr.resize(s.empr.size() + 5, 1); });
    add("EMPR overlapping EMOB", [](Section& s) { s.em = [](Bytes& image) { PointInto(image, 2, 0); }; });
    add("LELD cut short", [](Section& s) { s.leld = [](Bytes& image) { image.resize(image.size() - 8); }; });
    // Offset 8 holds the directory's entry count; 5 is claimed where three entries exist.
    add("LELD count past its bytes", [](Section& s) { s.leld = [](Bytes& image) { Put32(image, 8, 5); }; });
    add("LELD count 0x7FFFFFFF", [](Section& s) { s.leld = [](Bytes& image) { Put32(image, 8, 0x7FFFFFFF); }; });
    add("LELD overlapping EMOB", [](Section& s) { s.em = [](Bytes& image) { PointInto(image, 1, 0); }; });
    add("LESC overlapping LEAC inside LELD", [](Section& s) { s.leld = [](Bytes& image) { PointInto(image, 0, 1); }; });
    for (const auto& [name, section] : cases) {
        SCOPED_TRACE(name);
        const bool sound = std::string(name) == "sound";
        stand.log.clear();
        platform::headless::ClearDebugLog();
        // An empty section is loaded and dropped first and its lines are cleared, so the checks
        // below see just what this case's own load did.
        LoadSection(ChunkWriter{});
        ServiceTable::Destroy(ServiceId::MissionChunkHandler);
        file.Reset();
        stand.log.clear();
        platform::headless::ClearDebugLog();
        LoadSectionImage(section.Build());
        EXPECT_EQ(ServiceTable::Get(ServiceId::MissionObjectSet) != nullptr, sound);
        EXPECT_EQ(ServiceTable::Get(ServiceId::ActorDataSection) != nullptr, sound);
        EXPECT_EQ(ServiceTable::Get(ServiceId::NodeDataSection) != nullptr, sound);
        EXPECT_EQ(ServiceTable::Get(ServiceId::MissionStringTable) != nullptr, sound);
        EXPECT_EQ(handler->EmprPresent(), sound);
        // For a damaged section no receiver may have been touched, so the refusal has to be
        // decided before the first one is made.
        EXPECT_EQ(stand.log.empty(), !sound);
        const std::string log = platform::headless::DebugLog();
        size_t lines = 0;
        // Counts the occurrences of the message, moving one character on after each find. A
        // damaged section must be reported once, not once per chunk.
        for (size_t at = log.find(": mission section refused ("); at != std::string::npos;
             at = log.find(": mission section refused (", at + 1))
            ++lines;
        EXPECT_EQ(lines, sound ? 0u : 1u) << log;
        // Called after refused loads as well, so Unload has to cope with a handler that made
        // nothing.
        handler->Unload();
        ServiceTable::Destroy(ServiceId::MissionChunkHandler);
        file.Reset();
    }
}

}  // namespace
