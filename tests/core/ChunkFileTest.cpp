#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/ChunkFile.h"
#include "core/Offset.h"
#include "kit/ChunkWriter.h"
#include "platform/Debug.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

testkit::ChunkWriter ThreeChunks() {
    testkit::ChunkWriter w;
    w.Add("MDPC", Text("model bytes"), 4, "city.mdl", 4);
    w.Add("OCGD", Text("occluders"), 1);
    w.Add("FBNK", Bytes{}, 7, "empty");
    return w;
}

void ExpectThreeChunks(const ChunkFile& file) {
    ASSERT_EQ(file.GetChunkCount(), 3);
    EXPECT_EQ(file.GetChunkId(0), MakeTag("MDPC"));
    EXPECT_EQ(file.GetChunkId(1), MakeTag("OCGD"));
    EXPECT_EQ(file.GetChunkVersion(0), 4);
    EXPECT_EQ(file.GetChunkVersion(2), 7);
    EXPECT_EQ(file.GetChunkSize(0), 11u);
    EXPECT_EQ(file.GetChunkSize(2), 0u);
    // In memory the buffer size is the data size.
    EXPECT_EQ(file.ChunkSize(0), 11u);
    // The name follows the data.
    EXPECT_EQ(std::memcmp(file.GetChunkData(0), "model bytescity.mdl", 19), 0);
    EXPECT_EQ(std::memcmp(file.GetChunkData(1), "occluders", 9), 0);
    EXPECT_EQ(std::memcmp(file.GetChunkData(2), "empty", 5), 0);
    EXPECT_EQ(file.GetChunkView(1).Size(), 9u);
}

}  // namespace

TEST(ChunkFile, EmptyReader) {
    ChunkFile file;
    EXPECT_EQ(file.GetChunkCount(), 0);
    EXPECT_FALSE(file.IsCompressed());
    EXPECT_EQ(file.GetChunkData(0), nullptr);
    EXPECT_EQ(file.GetChunkId(-1), 0u);
}

TEST(ChunkFile, Version3ImageKeptInPlace) {
    Bytes image = ThreeChunks().BuildImageV3();
    ChunkFile file;
    ASSERT_TRUE(file.OpenFromMemory(image.data(), uint32_t(image.size()), true));
    ExpectThreeChunks(file);
    // References into the image: the chunk at its 16-aligned offset.
    const uint8_t* first = file.GetChunkData(0);
    EXPECT_GE(first, image.data());
    EXPECT_LT(first, image.data() + image.size());
    EXPECT_EQ((first - image.data()) % 16, 0);
    file.Reset();
    EXPECT_EQ(file.GetChunkCount(), 0);
    EXPECT_EQ(file.GetChunkData(0), nullptr);
}

TEST(ChunkFile, Version3ImageCopied) {
    Bytes image = ThreeChunks().BuildImageV3();
    ChunkFile file;
    ASSERT_TRUE(file.OpenFromMemory(image.data(), uint32_t(image.size()), false));
    // Copies outlive the image (the sanitizer catches a reference into freed memory).
    std::fill(image.begin(), image.end(), 0);
    image.clear();
    image.shrink_to_fit();
    ExpectThreeChunks(file);
}

TEST(ChunkFile, Version2ImageAlwaysCopies) {
    Bytes image = ThreeChunks().BuildImageV2();
    ChunkFile file;
    ASSERT_TRUE(file.OpenFromMemory(image.data(), uint32_t(image.size()), true));
    const uint8_t* first = file.GetChunkData(0);
    EXPECT_TRUE(first < image.data() || first >= image.data() + image.size());
    image.assign(image.size(), 0);
    ExpectThreeChunks(file);
    // Reopening frees the copies of the previous image (the leak check sees any left).
    Bytes again = ThreeChunks().BuildImageV2();
    ASSERT_TRUE(file.OpenFromMemory(again.data(), uint32_t(again.size()), true));
    ExpectThreeChunks(file);
}

TEST(ChunkFile, CompressionBitIsReadApartFromTheVersion) {
    Bytes image = ThreeChunks().BuildImageV3(true);
    ChunkFile file;
    ASSERT_TRUE(file.OpenFromMemory(image.data(), uint32_t(image.size()), true));
    EXPECT_TRUE(file.IsCompressed());
    // Images are used as they are.
    ExpectThreeChunks(file);
    file.Reset();
    EXPECT_FALSE(file.IsCompressed());
}

TEST(ChunkFile, BadImagesAreRefusedAndLeaveTheReaderEmpty) {
    const Bytes good3 = ThreeChunks().BuildImageV3();
    const Bytes good2 = ThreeChunks().BuildImageV2();
    struct Case {
        const char* name;
        Bytes image;
    };
    std::vector<Case> cases;
    auto patched = [](Bytes image, std::size_t at, uint32_t value) {
        StoreU32(&image[at], value);
        return image;
    };
    cases.push_back({"wrong magic", patched(good3, 0, MakeTag("CHNC"))});
    cases.push_back({"version 1", patched(good3, 12, 1)});
    cases.push_back({"version 0", patched(good3, 12, 0)});
    cases.push_back({"version 4", patched(good3, 12, 4)});
    cases.push_back({"compressed version 1", patched(good3, 12, 0x80000001u)});
    cases.push_back({"count above 272", patched(good3, 8, 273)});
    cases.push_back({"directory past the end", patched(good3, 8, 200)});
    cases.push_back({"header cut", Bytes(good3.begin(), good3.begin() + 15)});
    // Directory entry 1: offset at +4, size at +12.
    cases.push_back({"offset past the end", patched(good3, 16 + 16 + 4, uint32_t(good3.size()))});
    cases.push_back({"size past the end", patched(good3, 16 + 16 + 12, 0xFFFFFFF0u)});
    cases.push_back({"image cut in the last chunk", Bytes(good3.begin(), good3.end() - 1)});
    // Version-2 record 0: record length at +0, size at +12, name length at +16.
    cases.push_back({"v2 record past the end", Bytes(good2.begin(), good2.end() - 4)});
    cases.push_back({"v2 name of 256 bytes", patched(good2, 16 + 16, 256)});
    cases.push_back({"v2 size past the end", patched(good2, 16 + 12, 0xFFFFFF00u)});
    cases.push_back({"v2 record shorter than its contents", patched(good2, 16, 20)});
    cases.push_back({"v2 count past the records", patched(good2, 8, 4)});

    for (const Case& c : cases) {
        ChunkFile file;
        Bytes ok = good3;
        ASSERT_TRUE(file.OpenFromMemory(ok.data(), uint32_t(ok.size()), false));
        platform::headless::ClearDebugLog();
        // A heap copy of exactly the bad bytes, so an over-read is caught.
        Bytes bad = c.image;
        EXPECT_FALSE(file.OpenFromMemory(bad.data(), uint32_t(bad.size()), false)) << c.name;
        EXPECT_EQ(file.GetChunkCount(), 0) << c.name;
        EXPECT_FALSE(file.IsCompressed()) << c.name;
        EXPECT_NE(platform::headless::DebugLog().find("ChunkFile: "), std::string::npos) << c.name;
    }
    ChunkFile file;
    EXPECT_FALSE(file.OpenFromMemory(nullptr, 100, true));
}

TEST(ChunkFile, NestedImages) {
    testkit::ChunkWriter inner = ThreeChunks();
    testkit::ChunkWriter outer;
    outer.Add("HEAD", Text("x"));
    outer.AddContainer("PACK", inner, 3);
    Bytes image = outer.BuildImageV3();
    ChunkFile file;
    ASSERT_TRUE(file.OpenFromMemory(image.data(), uint32_t(image.size()), true));
    ASSERT_EQ(file.GetChunkCount(), 2);
    EXPECT_EQ(file.GetChunkVersion(1), 3);
    ChunkFile nested;
    ASSERT_TRUE(nested.OpenFromMemory(file.GetChunkData(1), file.GetChunkSize(1), true));
    ExpectThreeChunks(nested);
}
