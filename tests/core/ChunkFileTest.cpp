#include <gtest/gtest.h>

#include <algorithm>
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
        file.SetName("LEVELS\\TOWN.LVL, chunk 4");
        EXPECT_FALSE(file.OpenFromMemory(bad.data(), uint32_t(bad.size()), false)) << c.name;
        EXPECT_EQ(file.GetChunkCount(), 0) << c.name;
        EXPECT_FALSE(file.IsCompressed()) << c.name;
        // One line, naming the image's source.
        const std::string said = platform::headless::DebugLog();
        EXPECT_EQ(said.rfind("ChunkFile: LEVELS\\TOWN.LVL, chunk 4: ", 0), 0u) << c.name << ": " << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << c.name << ": " << said;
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

// ---------------------------------------------------------------------------------------------
// Streamed containers

#include <random>

#include "core/FileSystem.h"
#include "core/LzBlock.h"
#include "core/kit/FileServices.h"
#include "platform/Clock.h"
#include "platform/File.h"

namespace {

Bytes Noise(std::size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes bytes(n);
    for (auto& b : bytes) b = uint8_t(rng());
    return bytes;
}

Bytes Repetitive(std::size_t n) {
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = uint8_t("road marking "[i % 13]);
    return bytes;
}

class StreamedChunkFileTest : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        StartServices();
    }
    void Write(const std::string& name, const Bytes& bytes) { folder.Write(name, std::string(bytes.begin(), bytes.end())); }

    // Loads chunk i into a heap buffer of exactly ChunkSize bytes; empty when refused.
    Bytes Load(ChunkFile& file, int i, bool remember = false) {
        Bytes buffer(file.ChunkSize(i));
        uint8_t* data = buffer.empty() ? nullptr : buffer.data();
        Bytes scratch(1);
        if (data == nullptr) data = scratch.data();
        if (file.LoadChunk(i, data, remember) == nullptr) return {};
        // A failing read is retried after pauses of the platform clock: let it move.
        for (int polls = 0; file.PollLoad() != 0; ++polls) {
            if (polls > 1000) return {};
            platform::headless::AdvanceClockMs(10);
        }
        if (file.LoadFailed()) return {};
        return buffer;
    }
};

}  // namespace

TEST_F(StreamedChunkFileTest, PlainContainer) {
    testkit::ChunkWriter w;
    w.Add("MDPC", Repetitive(5000), 2, "city");
    w.Add("OCGD", Text("occluders"), 1);
    w.Add("FBNK", Noise(4096, 1), 3);
    const Bytes bytes = w.BuildStreamed();
    ASSERT_EQ(bytes.size() % 2048, 0u);
    Write("plain.chk", bytes);

    ChunkFile file;
    ASSERT_TRUE(file.Open("PLAIN.CHK"));
    EXPECT_FALSE(file.IsCompressed());
    EXPECT_EQ(file.GetVersion(), 3u);
    ASSERT_EQ(file.GetChunkCount(), 3);
    EXPECT_EQ(file.GetChunkId(1), MakeTag("OCGD"));
    EXPECT_EQ(file.GetChunkVersion(2), 3);
    EXPECT_EQ(file.GetChunkSize(0), 5000u);
    // Plain: data and name rounded to 4, then to 2048, at most up to the next chunk.
    EXPECT_EQ(file.ChunkSize(0), 6144u);
    EXPECT_EQ(file.ChunkSize(1), 2048u);
    EXPECT_EQ(file.ChunkSize(2), 4096u);
    EXPECT_EQ(file.GetChunkData(0), nullptr);

    Bytes first = Load(file, 0, true);
    ASSERT_EQ(first.size(), 6144u);
    EXPECT_TRUE(std::equal(w.Chunks()[0].data.begin(), w.Chunks()[0].data.end(), first.begin()));
    EXPECT_EQ(std::memcmp(first.data() + 5000, "city", 4), 0);
    Bytes third = Load(file, 2);
    EXPECT_TRUE(std::equal(w.Chunks()[2].data.begin(), w.Chunks()[2].data.end(), third.begin()));
    // A chunk outside the directory is refused.
    Bytes buffer(2048);
    EXPECT_EQ(file.LoadChunk(3, buffer.data(), false), nullptr);
    file.Close();
    EXPECT_EQ(file.GetChunkCount(), 0);
    EXPECT_EQ(platform::headless::OpenFileCount(), 0);
}

TEST_F(StreamedChunkFileTest, RememberedChunkBecomesItsData) {
    testkit::ChunkWriter w;
    w.Add("HEAD", Text("header"));
    Write("one.chk", w.BuildStreamed());
    ChunkFile file;
    ASSERT_TRUE(file.Open("ONE.CHK"));
    Bytes buffer(file.ChunkSize(0));
    ASSERT_EQ(file.LoadChunk(0, buffer.data(), true), buffer.data());
    while (file.PollLoad() != 0) {
    }
    EXPECT_EQ(file.GetChunkData(0), buffer.data());
    EXPECT_EQ(std::memcmp(file.GetChunkData(0), "header", 6), 0);
    // The buffer is the caller's: resetting frees nothing (the sanitizer would see a double free).
    file.Reset();
}

TEST_F(StreamedChunkFileTest, ReadsWaitForSlowTransfers) {
    testkit::ChunkWriter w;
    w.Add("HEAD", Repetitive(3000));
    Write("slow.chk", w.BuildStreamed());
    ChunkFile file;
    ASSERT_TRUE(file.Open("SLOW.CHK"));
    platform::headless::SetTransferDelay(4);
    Bytes buffer(file.ChunkSize(0));
    ASSERT_NE(file.LoadChunk(0, buffer.data(), false), nullptr);
    int busy = 0;
    while (file.PollLoad() != 0) ASSERT_LT(++busy, 100);
    EXPECT_GT(busy, 0);
    EXPECT_FALSE(file.LoadFailed());
    EXPECT_TRUE(std::equal(w.Chunks()[0].data.begin(), w.Chunks()[0].data.end(), buffer.begin()));
}

TEST_F(StreamedChunkFileTest, BadFilesAreRefused) {
    testkit::ChunkWriter w;
    w.Add("MDPC", Repetitive(5000));
    w.Add("OCGD", Text("occluders"));
    const Bytes good = w.BuildStreamed();
    auto patched = [&](std::size_t at, uint32_t value) {
        Bytes bytes = good;
        StoreU32(&bytes[at], value);
        return bytes;
    };
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"empty file", Bytes{}},
        {"wrong magic", patched(0, MakeTag("KNHC"))},
        {"version 1", patched(12, 1)},
        {"version 2 is an image only", patched(12, 2)},
        {"version 4", patched(12, 4)},
        {"count above 272", patched(8, 273)},
        {"directory past the end of the file", [] {
             testkit::ChunkWriter small;
             small.Add("HEAD", Text("x"));
             Bytes bytes = small.BuildStreamed();
             StoreU32(&bytes[8], 272);
             return bytes;
         }()},
        {"directory cut short", [] {
             // The one entry's size is missing: the sector read would give it as 0.
             testkit::ChunkWriter small;
             small.Add("HEAD", Text("x"));
             Bytes bytes = small.BuildStreamed();
             bytes.resize(16 + 12);
             return bytes;
         }()},
        {"offset off a sector boundary", patched(16 + 4, 2048 + 16)},
        {"chunks out of order", patched(16 + 16 + 4, 0)},
        {"offset past the end", patched(16 + 16 + 4, 65536)},
        {"chunk larger than its place", patched(16 + 12, 6145)},
        {"compressed chunk that could never decode", patched(16 + 12, 6144 * 9 + 1) /* set below */},
    };
    for (const Case& c : cases) {
        Bytes bytes = c.bytes;
        if (std::string(c.name).rfind("compressed", 0) == 0) StoreU32(&bytes[12], 3 | ChunkFile::kCompressedBit);
        Write("bad.chk", bytes);
        platform::headless::ClearDebugLog();
        ChunkFile file;
        EXPECT_FALSE(file.Open("BAD.CHK")) << c.name;
        EXPECT_EQ(file.GetChunkCount(), 0) << c.name;
        EXPECT_EQ(platform::headless::OpenFileCount(), 0) << c.name;
        const std::string said = platform::headless::DebugLog();
        EXPECT_EQ(said.rfind("ChunkFile: BAD.CHK: ", 0), 0u) << c.name << ": " << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << c.name << ": " << said;
    }
    ChunkFile file;
    platform::headless::ClearDebugLog();
    EXPECT_FALSE(file.Open("MISSING.CHK"));
    EXPECT_EQ(platform::headless::OpenFileCount(), 0);
    EXPECT_EQ(platform::headless::DebugLog(), "ChunkFile: MISSING.CHK: it does not open (missing, or not a plain file)\n");
}

TEST_F(StreamedChunkFileTest, CompressedContainer) {
    testkit::ChunkWriter w;
    // 0: compresses well; 1: noise whose rounded size is its buffer (kept as it is);
    // 2: noise of an odd size (a stored block); 3: an aligned chunk with a name; 4: empty;
    // 5: large enough for several decoding windows.
    w.Add("REPT", Repetitive(20000), 1, "streets", 6);
    w.Add("RAWN", Noise(4096, 2));
    w.Add("ODDN", Noise(3001, 3));
    w.Add("ALGN", Repetitive(777), 0, "abc", 5);
    w.Add("NONE", Bytes{});
    Bytes big = Repetitive(150000);
    Bytes noise = Noise(60000, 4);
    big.insert(big.end(), noise.begin(), noise.end());
    w.Add("BIGG", big, 9, "big");
    const Bytes bytes = w.BuildStreamed(true);
    Write("packed.chk", bytes);

    ChunkFile file;
    ASSERT_TRUE(file.Open("PACKED.CHK"));
    EXPECT_TRUE(file.IsCompressed());
    ASSERT_EQ(file.GetChunkCount(), 6);
    // Compressed: data and name rounded to 4 and then to the alignment...
    EXPECT_EQ(file.ChunkSize(0), uint32_t(RoundUpPow2(20000 + 8, 64)));
    // ... and never less than the sectors the chunk is stored in (777 + 4 rounded to 32 is
    // 800, but its block takes a sector).
    EXPECT_EQ(file.ChunkSize(3), 2048u);
    EXPECT_EQ(file.ChunkSize(1), 4096u);
    EXPECT_EQ(file.ChunkSize(2), 4096u);
    for (int i = 0; i < file.GetChunkCount(); ++i) {
        const testkit::ChunkLayout& desc = w.Chunks()[i];
        Bytes loaded = Load(file, i);
        ASSERT_EQ(loaded.size(), file.ChunkSize(i)) << i;
        EXPECT_TRUE(std::equal(desc.data.begin(), desc.data.end(), loaded.begin())) << i;
        EXPECT_TRUE(std::equal(desc.name.begin(), desc.name.end(), loaded.begin() + desc.data.size())) << i;
    }
}

TEST_F(StreamedChunkFileTest, ChunkStoredAsItIsIsNotDecoded) {
    // Its stored sectors span exactly its buffer: the bytes are used unchanged, even though
    // they would make no sense as an LZ block.
    testkit::ChunkWriter w;
    Bytes raw = Noise(2048, 9);
    raw[0] = 0;
    StoreU32(&raw[8], 0xFFFFFFFFu);
    w.Add("RAWN", raw);
    Write("raw.chk", w.BuildStreamed(true));
    ChunkFile file;
    ASSERT_TRUE(file.Open("RAW.CHK"));
    EXPECT_EQ(Load(file, 0), raw);
}

TEST_F(StreamedChunkFileTest, BadLzBlocksAreRefused) {
    testkit::ChunkWriter w;
    w.Add("REPT", Repetitive(20000));
    const Bytes good = w.BuildStreamed(true);
    const std::size_t block = 2048;
    ASSERT_NE(good[block], LzBlockDecoder::kMethodStored);
    struct Case {
        const char* name;
        std::size_t at;
        uint32_t value;
    };
    const uint32_t gap = uint32_t(good.size() - block);
    const Case cases[] = {
        {"length shorter than the header", block + 8, 11},
        {"length past the stored sectors", block + 8, gap + 1},
        {"stored block longer than the buffer", block, 1},
    };
    for (const Case& c : cases) {
        Bytes bytes = good;
        if (c.at == block)
            bytes[block] = uint8_t(c.value);
        else
            StoreU32(&bytes[c.at], c.value);
        if (std::string(c.name).rfind("stored", 0) == 0) {
            // The block claims its whole stored length as bytes; the chunk only has room for 100.
            StoreU32(&bytes[16 + 12], 100);
            StoreU32(&bytes[block + 8], gap);
        }
        Write("lz.chk", bytes);
        ChunkFile file;
        ASSERT_TRUE(file.Open("LZ.CHK")) << c.name;
        platform::headless::ClearDebugLog();
        EXPECT_TRUE(Load(file, 0).empty()) << c.name;
        EXPECT_TRUE(file.LoadFailed()) << c.name;
        EXPECT_NE(platform::headless::DebugLog().find("ChunkFile: LZ.CHK: chunk 0 (\"REPT\"): bad LZ block in a compressed chunk\n"),
                  std::string::npos)
            << c.name << ": " << platform::headless::DebugLog();
        // A block the decoder itself refuses is named by its file too.
        if (c.at == block) {
            EXPECT_EQ(platform::headless::DebugLog().rfind("LZ block of LZ.CHK refused: ", 0), 0u)
                << c.name << ": " << platform::headless::DebugLog();
        }
    }
}

TEST_F(StreamedChunkFileTest, FailedReadIsReported) {
    testkit::ChunkWriter w;
    w.Add("HEAD", Text("header"));
    w.Add("REPT", Repetitive(20000));
    Write("fail.chk", w.BuildStreamed());
    ChunkFile file;
    ASSERT_TRUE(file.Open("FAIL.CHK"));
    platform::headless::FailTransfer(platform::headless::FileOp::Read, platform::FileError::IoError, 1000);
    EXPECT_TRUE(Load(file, 1).empty());
    EXPECT_TRUE(file.LoadFailed());
    platform::headless::ResetFileFaults();
    EXPECT_FALSE(Load(file, 1).empty());
    EXPECT_FALSE(file.LoadFailed());
}

// Sectors are read whole, so a file cut inside its last chunk would read its missing bytes as
// zeros: such a chunk is refused as a failed read is, while the chunks before it still load.
TEST_F(StreamedChunkFileTest, FileCutInsideItsLastChunkRefusesThatChunk) {
    struct Case {
        const char* name;
        bool compressed;
        testkit::ChunkLayout last;
    };
    auto layout = [](Bytes data, std::string name, testkit::ChunkStorage storage) {
        testkit::ChunkLayout chunk;
        chunk.tag = testkit::ChunkWriter::Tag("LAST");
        chunk.data = std::move(data);
        chunk.name = std::move(name);
        chunk.storage = storage;
        return chunk;
    };
    const Case cases[] = {
        {"plain", false, layout(Noise(3001, 5), "tail", testkit::ChunkStorage::Auto)},
        {"plain, a whole sector", false, layout(Noise(2048, 6), "", testkit::ChunkStorage::Auto)},
        {"kept as it is", true, layout(Noise(2048, 7), "", testkit::ChunkStorage::Auto)},
        {"stored block", true, layout(Noise(3001, 8), "tail", testkit::ChunkStorage::Stored)},
        {"LZ stream", true, layout(Repetitive(20000), "tail", testkit::ChunkStorage::Lz)},
    };
    for (const Case& c : cases) {
        testkit::ChunkWriter w;
        w.Add("HEAD", Repetitive(2500));
        w.Add(c.last);
        const Bytes whole = w.BuildStreamed(c.compressed);
        for (std::size_t cut : {0, 1}) {
            Write("cut.chk", Bytes(whole.begin(), whole.end() - std::ptrdiff_t(cut)));
            ChunkFile file;
            ASSERT_TRUE(file.Open("CUT.CHK")) << c.name << cut;
            const Bytes head = Load(file, 0);
            ASSERT_FALSE(head.empty()) << c.name << cut;
            EXPECT_TRUE(std::equal(w.Chunks()[0].data.begin(), w.Chunks()[0].data.end(), head.begin()));
            platform::headless::ClearDebugLog();
            const Bytes last = Load(file, 1);
            if (cut == 0) {
                ASSERT_FALSE(last.empty()) << c.name;
                EXPECT_TRUE(std::equal(c.last.data.begin(), c.last.data.end(), last.begin())) << c.name;
                EXPECT_TRUE(std::equal(c.last.name.begin(), c.last.name.end(), last.begin() + c.last.data.size()))
                    << c.name;
                continue;
            }
            EXPECT_TRUE(last.empty()) << c.name;
            EXPECT_TRUE(file.LoadFailed()) << c.name;
            const std::string said = platform::headless::DebugLog();
            EXPECT_EQ(said.rfind("ChunkFile: CUT.CHK: chunk 1 (\"LAST\"): ", 0), 0u) << c.name << ": " << said;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Containers written byte by byte from the layout tables, not through the kit or the reader's
// declarations, so that a misreading shared by both shows.

namespace {

void Put32At(Bytes& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Header and a directory of two entries: tag, offset, version, name length, alignment (log2),
// byte 11, size.
void PutHeader(Bytes& b, uint32_t version) {
    const uint8_t magic[] = {'C', 'H', 'N', 'K'};
    std::memcpy(b.data(), magic, 4);
    Put32At(b, 8, 2);
    Put32At(b, 12, version);
}
void PutEntry(Bytes& b, int i, const char tag[4], uint32_t offset, uint8_t version, uint8_t nameLength,
              uint8_t alignLog2, uint32_t size) {
    const std::size_t at = 16 + 16 * std::size_t(i);
    std::memcpy(&b[at], tag, 4);
    Put32At(b, at + 4, offset);
    b[at + 8] = version;
    b[at + 9] = nameLength;
    b[at + 10] = alignLog2;
    Put32At(b, at + 12, size);
}

}  // namespace

TEST(ChunkFileBytes, VersionThreeImageWithTwoChunks) {
    // 48 bytes of header and directory; "MDPC" (5 data bytes, name "ab", 16-aligned) at 48 and
    // "OCGD" (3 bytes) at 64.
    alignas(16) uint8_t storage[67] = {};
    Bytes b(67, 0);
    PutHeader(b, 3);
    PutEntry(b, 0, "MDPC", 48, 2, 2, 4, 5);
    PutEntry(b, 1, "OCGD", 64, 1, 0, 0, 3);
    std::memcpy(&b[48], "helloab", 7);
    std::memcpy(&b[64], "xyz", 3);
    std::memcpy(storage, b.data(), b.size());

    ChunkFile file;
    ASSERT_TRUE(file.OpenFromMemory(storage, sizeof storage, true));
    ASSERT_EQ(file.GetChunkCount(), 2);
    EXPECT_EQ(file.GetChunkId(0), 0x4350444Du);  // "MDPC" as a little-endian word
    EXPECT_EQ(file.GetChunkVersion(0), 2);
    EXPECT_EQ(file.GetChunkSize(0), 5u);
    EXPECT_EQ(file.GetChunkData(0), storage + 48);  // kept in place
    EXPECT_EQ(std::memcmp(file.GetChunkData(0), "helloab", 7), 0);
    EXPECT_EQ(file.GetChunkId(1), 0x4447434Fu);  // "OCGD"
    EXPECT_EQ(file.GetChunkVersion(1), 1);
    EXPECT_EQ(file.GetChunkSize(1), 3u);
    EXPECT_EQ(file.GetChunkData(1), storage + 64);
}

// A compressed streamed container: a 2048-byte chunk stored as it is, then a last chunk whose
// 20-byte LZ block ends the file, unpadded, so the reader meets a short last sector.
TEST_F(StreamedChunkFileTest, CompressedContainerEndingInAShortLzBlock) {
    Bytes b(4096 + 20, 0);
    PutHeader(b, 0x80000003u);
    PutEntry(b, 0, "HEAD", 2048, 1, 0, 0, 2048);
    PutEntry(b, 1, "TAIL", 4096, 2, 0, 0, 19);
    for (std::size_t i = 0; i < 2048; ++i) b[2048 + i] = uint8_t(i * 7);
    const uint8_t block[] = {
        0x00, 0, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0,  // LZ stream, total length 20
        0x08, 0x00, 'x', 'y', 'z',               // token 3 is a match
        0x3C, 0xD0,                              // entry 0x3D0 ("xyz" hashes to row 61), 15 bytes
        '!',
    };
    std::memcpy(&b[4096], block, sizeof block);
    Write("short.chk", b);

    ChunkFile file;
    ASSERT_TRUE(file.Open("SHORT.CHK"));
    EXPECT_TRUE(file.IsCompressed());
    ASSERT_EQ(file.GetChunkCount(), 2);
    EXPECT_EQ(file.GetChunkSize(1), 19u);
    EXPECT_EQ(file.ChunkSize(1), 2048u);  // the last sector, read whole
    const Bytes head = Load(file, 0);
    ASSERT_EQ(head.size(), 2048u);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), b.begin() + 2048));
    const Bytes tail = Load(file, 1);
    ASSERT_GE(tail.size(), 19u);
    EXPECT_EQ(std::string(tail.begin(), tail.begin() + 19), "xyzxyzxyzxyzxyzxyz!");
    EXPECT_FALSE(file.LoadFailed());

    // One byte less and the block's last literal is missing.
    b.pop_back();
    Write("short.chk", b);
    ChunkFile cut;
    ASSERT_TRUE(cut.Open("SHORT.CHK"));
    EXPECT_EQ(Load(cut, 0), head);
    EXPECT_TRUE(Load(cut, 1).empty());
    EXPECT_TRUE(cut.LoadFailed());
}
