/*
 * Checks how a level's GERD chunk is turned into a road network and who owns the memory behind it.
 * Each test builds a container image in memory, loads chunk 1 through the handler and then looks
 * at the network, the ownership flag and the current network. An AIEX entry of the in-place
 * version is used where it lies in the image, while other versions make the handler read a
 * developer file chosen by the city. Each source carries its own value in ParkedOffsetBase, 5 or 6
 * in the image and 10 to 12 in the files, so that value tells which block was used. Unload or
 * destruction must free an owned block and clear the current network if it was the handler's.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/ChunkFile.h"
#include "core/Factory.h"
#include "core/kit/FileServices.h"
#include "kit/ChunkWriter.h"
#include "platform/Debug.h"
#include "traffic/RoadNetChunkHandler.h"
#include "traffic/RoadNetLoader.h"
#include "traffic/kit/RoadNetWriter.h"
#include "world/LevelSetup.h"

namespace {

// A level container whose chunk 1 is "GERD" holding the given inner chunks.
std::vector<uint8_t> LevelImage(const testkit::ChunkWriter& inner) {
    // The filler chunk comes first so that GERD has index 1, the index that Load passes on.
    testkit::ChunkWriter level;
    level.Add("MDPC", std::vector<uint8_t>(64, 7));
    level.AddContainer("GERD", inner);
    return level.BuildImageV3();
}

class RoadNetChunkHandlerTest : public FileServicesTest {
protected:
    // The base class has to set up the folder before the city files can be written into it, and
    // the handler is created last, once the services run.
    void SetUp() override {
        FileServicesTest::SetUp();
        WriteCityRoadFiles(folder);
        StartServices();
        handler = CreateService<RoadNetChunkHandler>(ServiceId::RoadNetChunkHandler);
        ASSERT_NE(handler, nullptr);
    }
    void TearDown() override {
        // The handler goes before the base class tears down the services. Clearing the current
        // network keeps a pointer into this test's memory from reaching the next one.
        ServiceTable::Destroy(ServiceId::RoadNetChunkHandler);
        RoadNet_SetCurrent(nullptr);
        FileServicesTest::TearDown();
    }
    // Opens the level image and hands its GERD chunk to the handler.
    void Load(const std::vector<uint8_t>& image) {
        // The ChunkFile ends with this function, but an in-place network goes on pointing into the
        // image. A test that uses such a network must therefore keep the image in a variable of
        // its own.
        ChunkFile level;
        // A failed assertion leaves only this helper and not the test, so the callers check the
        // network themselves.
        ASSERT_TRUE(level.OpenFromMemory(image.data(), uint32_t(image.size()), true));
        handler->GetChunkHandler()->Load(level, 1);
    }
    RoadNetChunkHandler* handler = nullptr;
};

TEST_F(RoadNetChunkHandlerTest, IsTheGerdHandler) {
    EXPECT_EQ(handler->GetChunkHandler()->Tag(), MakeTag("GERD"));
    EXPECT_TRUE(handler->GetChunkHandler()->IsReady());
    EXPECT_EQ(handler->GetRoadNet(), nullptr);
    EXPECT_FALSE(handler->OwnsBlock());
}

TEST_F(RoadNetChunkHandlerTest, Version28IsUsedInPlaceAndNeverFreed) {
    testkit::ChunkWriter inner;
    // This entry has version 28 but another tag and must be passed over: the tag selects the
    // entry, and the version only decides how it is loaded.
    inner.Add("XTRA", std::vector<uint8_t>(16, 1), 28);
    inner.Add("AIEX", MarkedRoad(5.0f), kRoadNetInPlaceVersion);
    const std::vector<uint8_t> image = LevelImage(inner);
    Load(image);
    const RoadNet* net = handler->GetRoadNet();
    ASSERT_NE(net, nullptr);
    EXPECT_FALSE(handler->OwnsBlock());
    EXPECT_EQ(net->ParkedOffsetBase(), 5.0f);
    // The two bounds together prove that the block lies wholly inside the image and that nothing
    // was copied.
    EXPECT_GE(net->Block().Data(), image.data());
    EXPECT_LE(net->Block().Data() + net->Block().Size(), image.data() + image.size());
    EXPECT_EQ(RoadNet_Current(), nullptr);  // the traffic manager makes it current
    // Made current by hand so that Unload has something to clear. A pointer left behind would
    // dangle once the image is gone.
    RoadNet_SetCurrent(net);
    handler->GetChunkHandler()->Unload();  // would be a bad free if the handler freed container memory
    EXPECT_EQ(handler->GetRoadNet(), nullptr);
    EXPECT_EQ(RoadNet_Current(), nullptr);
}

// A road network block must be aligned, and RoadNet::Open refuses one that is not. An in-place
// block at an odd position therefore has to be copied first, and the handler then owns the copy.
TEST_F(RoadNetChunkHandlerTest, Version28AtAnOffsetThatIsNoMultipleOf4IsCopied) {
    // The nested container as raw bytes: its one entry, "AIEX" of version 28, at offset 34.
    const std::vector<uint8_t> road = MarkedRoad(5.0f);
    // The header takes 16 bytes and the single entry another 16, so data could begin at 32.
    // Starting at 34 leaves a remainder of 2 when divided by 4.
    std::vector<uint8_t> inner(34 + road.size(), 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&inner[at], &v, 4); };
    put32(0, 0x4B4E4843u);  // "CHNK"
    put32(8, 1);            // one chunk
    put32(12, 3);           // version 3
    put32(16, MakeTag("AIEX"));
    put32(20, 34);
    inner[24] = kRoadNetInPlaceVersion;
    put32(28, uint32_t(road.size()));
    std::memcpy(&inner[34], road.data(), road.size());
    testkit::ChunkWriter level;
    level.Add("MDPC", std::vector<uint8_t>(64, 7));
    level.Add("GERD", inner);
    const std::vector<uint8_t> image = level.BuildImageV3();
    // Opens the same image a second time to prove the precondition: the address the handler will
    // see really is misaligned. Otherwise the test could pass without reaching the copy.
    ChunkFile file;
    ASSERT_TRUE(file.OpenFromMemory(image.data(), uint32_t(image.size()), true));
    ChunkFile nested;
    ASSERT_TRUE(nested.OpenFromMemory(file.GetChunkData(1), file.GetChunkSize(1), true));
    ASSERT_NE(reinterpret_cast<uintptr_t>(nested.GetChunkData(0)) % 4, 0u);
    Load(image);
    const RoadNet* net = handler->GetRoadNet();
    ASSERT_NE(net, nullptr);
    EXPECT_TRUE(handler->OwnsBlock());
    EXPECT_EQ(net->ParkedOffsetBase(), 5.0f);
    // The block must end before the image starts or start after the image ends. Any overlap would
    // mean it was not copied.
    EXPECT_TRUE(net->Block().Data() + net->Block().Size() <= image.data() ||
                net->Block().Data() >= image.data() + image.size());
    handler->GetChunkHandler()->Unload();  // frees the copy: the leak check would see it otherwise
    EXPECT_EQ(handler->GetRoadNet(), nullptr);
}

// Versions below and above the in-place one are treated alike: the data in the container is
// ignored, which is why the mark 5 never appears, and the city picks the file.
TEST_F(RoadNetChunkHandlerTest, OtherVersionsReadTheDeveloperFileOfTheCity) {
    struct Row {
        int city;
        uint8_t version;
        float mark;
    } rows[] = {{1, 27, 11.0f}, {0, 0, 10.0f}, {5, 29, 12.0f}};
    for (const Row& r : rows) {
        testkit::ChunkWriter inner;
        inner.Add("AIEX", MarkedRoad(5.0f), r.version);
        handler->SetCity(r.city);
        Load(LevelImage(inner));
        const RoadNet* net = handler->GetRoadNet();
        ASSERT_NE(net, nullptr) << r.city;
        EXPECT_TRUE(handler->OwnsBlock());
        EXPECT_EQ(net->ParkedOffsetBase(), r.mark) << r.city;
        // Here the handler makes the network current itself, which it does not do for an in-place
        // block.
        ASSERT_NE(RoadNet_Current(), nullptr);
        EXPECT_EQ(RoadNet_Current()->Block().Data(), net->Block().Data());
        handler->GetChunkHandler()->Unload();  // frees the block: the leak check would see it otherwise
        EXPECT_EQ(handler->GetRoadNet(), nullptr);
        EXPECT_FALSE(handler->OwnsBlock());
        EXPECT_EQ(RoadNet_Current(), nullptr);
    }
}

// When a LevelSetup service exists, its cityId decides the developer file and overrides SetCity.
// Ids 3 and 4 lead to the same file, the one with mark 11.
TEST_F(RoadNetChunkHandlerTest, CityFollowsTheLevelSetupAndTheHandlerIsEmbedded) {
    ChunkHandlerProvider* provider = handler;
    EXPECT_EQ(provider->CreateHandler(), handler->GetChunkHandler());
    EXPECT_EQ(provider->CreateHandler(), handler->GetChunkHandler());
    // The handler is a part of the service object, so destroying it through the provider must
    // leave it usable. The loads below depend on that.
    provider->DestroyHandler(handler->GetChunkHandler());
    LevelSetup* level = CreateService<LevelSetup>(ServiceId::LevelSetup);
    ASSERT_NE(level, nullptr);
    const struct {
        int32_t cityId;
        float mark;
    } rows[] = {{3, 11.0f}, {4, 11.0f}, {2, 10.0f}, {6, 12.0f}};
    for (const auto& r : rows) {
        level->Settings().cityId = r.cityId;
        // City 0 alone would give mark 10, so the rows expecting 11 and 12 show that the level
        // setup wins.
        handler->SetCity(0);
        testkit::ChunkWriter inner;
        inner.Add("AIEX", MarkedRoad(5.0f), 27);
        Load(LevelImage(inner));
        ASSERT_NE(handler->GetRoadNet(), nullptr);
        EXPECT_EQ(handler->GetRoadNet()->ParkedOffsetBase(), r.mark) << r.cityId;
        handler->GetChunkHandler()->Unload();
    }
    ServiceTable::Destroy(ServiceId::LevelSetup);
}

// Entries are handled in order and the last one stays. Replacing the first must free its block,
// drop the ownership flag and clear the current network, because the new in-place block is not
// owned.
TEST_F(RoadNetChunkHandlerTest, EachRoadNetworkEntryReplacesTheOneBefore) {
    testkit::ChunkWriter inner;
    inner.Add("AIEX", MarkedRoad(5.0f), 27);  // owned, then replaced: must not leak
    inner.Add("AIEX", MarkedRoad(6.0f), kRoadNetInPlaceVersion);
    const std::vector<uint8_t> image = LevelImage(inner);  // the in-place block lives in it
    Load(image);
    ASSERT_NE(handler->GetRoadNet(), nullptr);
    EXPECT_EQ(handler->GetRoadNet()->ParkedOffsetBase(), 6.0f);
    EXPECT_FALSE(handler->OwnsBlock());
    EXPECT_EQ(RoadNet_Current(), nullptr);  // the replaced developer block was current
}

TEST_F(RoadNetChunkHandlerTest, RefusedOrMissingBlocksLeaveNoNetwork) {
    std::vector<uint8_t> bad = WriteJunction();
    // The section array now starts 4 bytes before its own offset field, which lies inside the
    // header, so the block fails validation.
    reinterpret_cast<RoadNetHeader*>(bad.data())->sections.offset = -4;
    testkit::ChunkWriter inner;
    inner.Add("AIEX", bad, kRoadNetInPlaceVersion);
    Load(LevelImage(inner));
    EXPECT_EQ(handler->GetRoadNet(), nullptr);
    EXPECT_FALSE(handler->OwnsBlock());

    folder.Write("DEV/AIEXPORTNICE", "");
    handler->SetCity(1);
    testkit::ChunkWriter dev;
    dev.Add("AIEX", bad, 3);
    Load(LevelImage(dev));
    EXPECT_EQ(handler->GetRoadNet(), nullptr);
    // Ownership and a usable network are separate: the handler keeps the memory it read even
    // though the data was refused. The Unload further down is needed to release it.
    EXPECT_TRUE(handler->OwnsBlock());

    testkit::ChunkWriter none;
    // The same block under another tag is not even looked at, so the result is the same as for a
    // container without any road network.
    none.Add("XTRA", bad, kRoadNetInPlaceVersion);
    handler->GetChunkHandler()->Unload();
    Load(LevelImage(none));
    EXPECT_EQ(handler->GetRoadNet(), nullptr);

    // A GERD chunk that is no container.
    testkit::ChunkWriter level;
    level.Add("MDPC", std::vector<uint8_t>(4, 0));
    // The tag is right but the bytes do not form a nested container. Load has to give up without
    // leaving a network.
    level.Add("GERD", std::vector<uint8_t>(64, 0x55));
    const std::vector<uint8_t> image = level.BuildImageV3();
    platform::headless::ClearDebugLog();
    Load(image);
    EXPECT_EQ(handler->GetRoadNet(), nullptr);
}

TEST_F(RoadNetChunkHandlerTest, DestroyingTheHandlerFreesAnOwnedBlock) {
    testkit::ChunkWriter inner;
    inner.Add("AIEX", MarkedRoad(5.0f), 1);
    Load(LevelImage(inner));
    ASSERT_TRUE(handler->OwnsBlock());
    // Destroys the service without calling Unload first, so the destructor has to free the block
    // and clear the current network. TearDown destroys the same service again, which must be
    // harmless.
    ServiceTable::Destroy(ServiceId::RoadNetChunkHandler);
    handler = nullptr;
    EXPECT_EQ(RoadNet_Current(), nullptr);
}

}  // namespace
