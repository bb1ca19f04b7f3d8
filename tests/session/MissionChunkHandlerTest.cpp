#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ChunkFile.h"
#include "core/TextManager.h"
#include "session/MissionChunkHandler.h"
#include "session/MissionObjectSet.h"
#include "session/kit/MissionFileWriter.h"
#include "session/kit/ScriptStandIns.h"
#include "world/LevelSetup.h"

namespace {

using testkit::ChunkWriter;
using Bytes = std::vector<uint8_t>;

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
    void TearDown() override {
        ServiceTable::Clear(ServiceId::TextManager);
        ServiceTable::Clear(ServiceId::LevelSetup);
    }
    // Loads an "EM__" chunk built from em through the handler in its slot.
    MissionChunkHandler* LoadSection(const ChunkWriter& em) {
        ChunkWriter outer;
        outer.Add("EM__", em.BuildImageV3(), 0, {}, 6);
        image = outer.BuildImageV3();
        EXPECT_TRUE(file.OpenFromMemory(image.data(), uint32_t(image.size()), true));
        handler = CreateService<MissionChunkHandler>(ServiceId::MissionChunkHandler);
        EXPECT_NE(handler, nullptr);
        handler->Load(file, 0);
        return handler;
    }
    std::vector<std::string> LogAfter(size_t from) {
        return {stand.log.begin() + std::ptrdiff_t(from), stand.log.end()};
    }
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
    actors.Add("LEPR", Bytes(8, 1));  // no "LEAD": only the actor property reader
    nodes.Add("LEND", Bytes(12, 2)).Add("LEPR", Bytes(4, 3));
    logic.Add("LESC", Bytes(6, 4)).Add("LEAC" /*nested*/, Bytes{});
    logic.Chunks().pop_back();
    logic.AddContainer("LEAC", actors).AddContainer("LENC", nodes).Add("LECO", Bytes(5, 5)).Add("LEWC", Bytes(3, 6));
    logic.Add("LESB", Bytes(9, 7)).Add("XXXX", Bytes(2, 8));
    em.Add("ATRD", Bytes(4, 9)).AddContainer("LELD", logic).Add("EMOB", Bytes(4, 0));
    LoadSection(em);

    const std::vector<std::string> expected = {"create 40", "data 40", "create 49", "data 49", "create 47", "data 47",
                                               "create 43", "data 43", "create 44", "data 44", "create 42", "data 42",
                                               "create 51", "data 51"};
    EXPECT_EQ(stand.log, expected);
    ASSERT_EQ(stand.deliveries.size(), 7u);
    const uint32_t sizes[] = {6, 8, 12, 4, 5, 3, 9};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_TRUE(InImage(stand.deliveries[i].data)) << i;
        EXPECT_EQ(stand.deliveries[i].size, sizes[i]) << i;
        EXPECT_EQ(stand.deliveries[i].data[0], i == 0 ? 4 : i == 1 ? 1 : i == 2 ? 2 : i == 3 ? 3 : i == 4 ? 5 : i == 5 ? 6 : 7);
    }
    EXPECT_EQ(ServiceTable::Get(ServiceId::ActorDataSection), nullptr);
    EXPECT_NE(ServiceTable::Get(ServiceId::MissionObjectSet), nullptr);
    EXPECT_EQ(texts.paths, std::vector<std::string>{"Lang:Missions\\Mission03.txt"});
    EXPECT_EQ(GetMissionTextHandle(), 4);

    const size_t before = stand.log.size();
    handler->Unload();
    EXPECT_EQ(texts.released, std::vector<int>{4});
    EXPECT_EQ(handler->GetTextHandle(), -1);
    EXPECT_EQ(LogAfter(before), (std::vector<std::string>{"destroy 44", "destroy 43", "destroy 47", "destroy 42",
                                                          "destroy 49", "destroy 51", "destroy 40"}));
    EXPECT_EQ(ServiceTable::Get(ServiceId::MissionObjectSet), nullptr);
    EXPECT_EQ(ServiceTable::Get(ServiceId::LevelSectionForwarder), nullptr);
    ServiceTable::Destroy(ServiceId::MissionChunkHandler);
}

TEST_F(MissionChunkHandlerTest, WorldSectionsReachTheirServicesAndAreReleasedWithTheForwarder) {
    ChunkWriter em;
    em.Add("JNR!", Bytes(4, 1)).Add("ATRD", Bytes(4, 2)).Add("SCND", Bytes(4, 3)).Add("GEBI", Bytes(4, 4));
    for (int i = 0; i < 3; ++i) em.Add("JNR!", Bytes(4, 5));  // the sixth section is skipped
    texts.handle = -1;  // no text file: nothing to release
    LoadSection(em);
    EXPECT_EQ(stand.log, (std::vector<std::string>{"load 71 JNR!", "load 79 SCND", "load 68 GEBI", "load 71 JNR!",
                                                   "load 71 JNR!"}));
    auto* forwarder = ServiceTable::Get<LevelSectionForwarder>(ServiceId::LevelSectionForwarder);
    ASSERT_NE(forwarder, nullptr);
    stand.log.clear();
    forwarder->Start();
    forwarder->Stop();
    EXPECT_EQ(stand.log[0], "activate 71 -8739");
    EXPECT_EQ(stand.log[1], "activate 79 -8739");
    EXPECT_EQ(stand.log[5], "deactivate 71");
    stand.log.clear();
    handler->Unload();
    EXPECT_TRUE(texts.released.empty());
    EXPECT_EQ(stand.log[0], "release 71");
    EXPECT_EQ(stand.log[1], "destroyhandler 71");
    EXPECT_EQ(stand.log.size(), 10u);
    ServiceTable::Destroy(ServiceId::MissionChunkHandler);
}

TEST_F(MissionChunkHandlerTest, EmprRecordsAnswerTheirWordsAndOutOfRangeNamesNoProp) {
    struct Case {
        const char* name;
        Bytes empr;
        bool present;
        uint32_t count;
    } cases[] = {
        {"two records", testkit::EmprSection({{{7, 8, 9}}, {{10, 11, 12}}}), true, 2},
        {"4 bytes", testkit::EmprSection({}), true, 0},
        {"under 4 bytes", Bytes(2, 0), true, 0},
        {"absent", {}, false, 0},
    };
    for (const Case& c : cases) {
        ChunkWriter em;
        if (c.present) em.Add("EMPR", c.empr);
        em.Add("EMOB", Bytes(4, 0));
        LoadSection(em);
        EXPECT_EQ(handler->EmprPresent(), c.present) << c.name;
        EXPECT_EQ(handler->EmprCount(), c.count) << c.name;
        const EmprRecord none = handler->GetEmprRecord(c.count);
        EXPECT_EQ(none.words[0], 1023u) << c.name;
        EXPECT_EQ(none.words[1], 0u) << c.name;
        if (c.count == 2) {
            EXPECT_EQ(handler->GetEmprRecord(1).words[2], 12u);
        }
        ServiceTable::Destroy(ServiceId::MissionChunkHandler);
        file.Reset();
    }
}

}  // namespace
