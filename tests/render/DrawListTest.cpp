// Draw lists: key layout, bucketed reserve with its drop rules, the flatten's order and output
// limit, and the re-split that gives a frequent key its own bucket in the next frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/Debug.h"
#include "render/DrawList.h"
#include "render/kit/DrawKeys.h"

namespace {

using platform::headless::ClearDebugLog;
using platform::headless::DebugLog;

constexpr const char* kMixedFull = "is full but does not contain identical keys. Sub models dropped\n";
constexpr const char* kNoOverflow = "is full and there is no more overflow space left. Sub models dropped\n";
constexpr const char* kOutputFull = "Draw list overflow. Bucket ignored\n";

int Occurrences(const std::string& text, const std::string& what) {
    int count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

class DrawListTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_list.Init());
        m_list.BeginFrame();
        ClearDebugLog();
    }

    // Adds one entry per key; the parts live as long as the fixture.
    void Add(const std::vector<std::uint64_t>& keys) {
        for (std::uint64_t key : keys) {
            m_parts.push_back(std::make_unique<DrawPart>(DrawPart{key, nullptr}));
            m_list.AddPart(m_parts.back().get(), nullptr);
        }
    }
    void AddRepeated(std::uint64_t key, std::uint32_t times) { Add(std::vector<std::uint64_t>(times, key)); }

    std::vector<std::uint64_t> FlattenKeys() {
        std::uint32_t count = 0;
        const FlatEntry* entries = m_list.Flatten(&count);
        std::vector<std::uint64_t> keys;
        for (std::uint32_t i = 0; i < count; ++i) keys.push_back(entries[i].part->key);
        return keys;
    }

    DrawList m_list;
    std::vector<std::unique_ptr<DrawPart>> m_parts;
};

TEST(DrawKey, FieldsLandInTheirBits) {
    struct Case {
        std::uint32_t type, effect;
        std::uint16_t model;
        std::uint32_t texture;
        bool material;
        std::uint64_t key;
    };
    const Case cases[] = {
        {0, 0, 0, 0, true, 0},
        {0x7F, 0, 0, 0, true, 0x7Full << 56},
        {0xFF, 0, 0, 0, true, 0x7Full << 56},  // bit 63 stays clear
        {0, 0x85, 0, 0, true, 0x05ull << 49},
        {0, 0, 0x0C05, 0, true, 0x0C04ull << 33},  // bit 0 of the model handle dropped
        {0, 0, 0, 0x00450ABC, true, 0x45ull << 26 | 0xABCull << 14},
        {0, 0, 0, 0xFFFA0001, true, 0x7Aull << 26 | 1ull << 14},
        {0, 0, 0, 0xFFFB0001, true, 0x7Full << 26 | 1ull << 14},
        {0, 0, 0, 0xFFFC0000, true, 0x7Full << 26},
        {0, 0, 0, 0xFFFD0000, true, 0x7Full << 26},
        {0, 0, 0, 0xFFFE0000, true, 0x7Full << 26},
        {0, 0, 0, 0xFFFF0000, true, 0x7Full << 26},
        {0, 0, 0, 0x00010002, false, 0x7Full << 26 | 2ull << 14},
        {0x45, 3, 0x0C05, 0x00010002, false, 3ull << 49 | 0x0C04ull << 33 | 0x7Full << 26 | 2ull << 14},  // no type
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MakeDrawKey(c.type, c.effect, c.model, c.texture, c.material), c.key) << std::hex << c.texture;
    }
    EXPECT_EQ(PrePassKey(), 100ull << 56);
}

TEST_F(DrawListTest, AnEmptyFrameFlattensToNothing) {
    std::uint32_t count = 99;
    m_list.Flatten(&count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(m_list.BucketCount(), 256u);
}

TEST_F(DrawListTest, FlattenIsAReferenceSortOfTheKeptEntriesForEveryShape) {
    using render_kit::KeyShape;
    for (KeyShape shape : {KeyShape::Uniform, KeyShape::Skewed, KeyShape::HotKey}) {
        SCOPED_TRACE(render_kit::KeyShapeName(shape));
        ASSERT_TRUE(m_list.Init());
        const std::vector<std::uint64_t> keys = render_kit::MakeDrawKeys(shape, 50000, 7);
        // Three frames of the same entries: the later ones run on re-divided ranges.
        for (int frame = 0; frame < 3; ++frame) {
            m_list.BeginFrame();
            m_parts.clear();
            ClearDebugLog();
            Add(keys);
            std::uint32_t count = 0;
            const FlatEntry* entries = m_list.Flatten(&count);
            std::vector<const DrawPart*> kept;
            for (std::uint32_t i = 0; i < count; ++i) kept.push_back(entries[i].part);
            // Same multiset: each output part is one of the added ones, none twice.
            std::vector<const DrawPart*> unique = kept;
            std::sort(unique.begin(), unique.end());
            EXPECT_EQ(std::adjacent_find(unique.begin(), unique.end()), unique.end());
            std::vector<std::uint64_t> outKeys;
            for (const DrawPart* part : kept) outKeys.push_back(part->key);
            std::vector<std::uint64_t> reference = outKeys;
            std::sort(reference.begin(), reference.end());
            EXPECT_EQ(outKeys, reference);
            if (count != keys.size()) {
                EXPECT_FALSE(DebugLog().empty()) << "entries dropped without a message";
            }
            if (frame == 2) {
                EXPECT_EQ(count, keys.size()) << "the re-divided ranges still drop entries";
            }
        }
    }
}

// Hands out the parts it was given, as the shader manager's gathering would.
struct FixedGatherer : DrawPartGatherer {
    std::vector<const DrawPart*> parts;
    std::uint32_t GatherParts(const DrawRecord*, const DrawPart** out, std::uint32_t capacity) override {
        const std::uint32_t n = std::min<std::uint32_t>(static_cast<std::uint32_t>(parts.size()), capacity);
        for (std::uint32_t i = 0; i < n; ++i) out[i] = parts[i];
        return n;
    }
};

TEST_F(DrawListTest, ARecordsGatheredPartsAreAddedAtMostTwoHundred) {
    FixedGatherer gatherer;
    std::vector<DrawPart> parts(250);
    for (std::uint32_t i = 0; i < parts.size(); ++i) {
        parts[i] = DrawPart{std::uint64_t{i % 7} << 40, nullptr};
        gatherer.parts.push_back(&parts[i]);
    }
    const auto* record = reinterpret_cast<const DrawRecord*>(&gatherer);
    DrawEntry* last = m_list.AddRecordParts(record, gatherer);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->part, &parts[199]);
    EXPECT_EQ(m_list.EntriesRequested(), 200u);
    std::uint32_t count = 0;
    const FlatEntry* flat = m_list.Flatten(&count);
    ASSERT_EQ(count, 200u);
    EXPECT_EQ(flat[0].owner, record);
    // AddEntry copies all four fields.
    m_list.BeginFrame();
    m_list.AddEntry(DrawEntry{&parts[3], record, 5ull << 56});
    flat = m_list.Flatten(&count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(flat[0].part, &parts[3]);
    EXPECT_EQ(m_list.FindBucket(5ull << 56), 5u);
}

TEST_F(DrawListTest, EqualKeysInAMixedBucketComeOutGrouped) {
    const std::uint64_t base = 5ull << 56;
    Add({base + (3ull << 14), base + (1ull << 14), base + (3ull << 14), base + (2ull << 14), base + (1ull << 14)});
    EXPECT_EQ(FlattenKeys(), (std::vector<std::uint64_t>{base + (1ull << 14), base + (1ull << 14),
                                                         base + (2ull << 14), base + (3ull << 14),
                                                         base + (3ull << 14)}));
}

// Edges of the drop rules, each with its message.
TEST_F(DrawListTest, TheThousandAndTwentyFifthMixedEntryIsDropped) {
    const std::uint64_t base = 9ull << 56;
    for (std::uint32_t i = 0; i < 1024; ++i) Add({base + (std::uint64_t{i % 2} << 14)});
    EXPECT_TRUE(DebugLog().empty());
    Add({base});
    EXPECT_EQ(Occurrences(DebugLog(), std::string("Bucket number 9 ") + kMixedFull), 1);
    EXPECT_EQ(m_list.EntriesRequested(), 1025u);
    EXPECT_EQ(FlattenKeys().size(), 1024u);
}

// A frame in which one key is a fifth of 10,000 entries gives that key a single-key bucket.
class SingleKeyBuckets : public DrawListTest {
protected:
    static constexpr std::uint64_t kHot = (20ull << 56) + (77ull << 14);

    void MakeHotBucket() {
        std::vector<std::uint64_t> keys;
        for (std::uint32_t i = 0; i < 10000; ++i) {
            keys.push_back(i % 5 == 0 ? kHot : (std::uint64_t{i % 100} << 56) + (std::uint64_t{i} << 14));
        }
        Add(keys);
        EXPECT_TRUE(m_list.ResplitWanted());
        EXPECT_GT(Occurrences(DebugLog(), kMixedFull), 0) << "the hot key overflows its mixed bucket first";
        m_list.Flatten(nullptr);
        m_list.BeginFrame();
        m_parts.clear();
        ClearDebugLog();
        ASSERT_TRUE(m_list.IsSingleKey(m_list.FindBucket(kHot)));
        m_keys = keys;
    }
    std::vector<std::uint64_t> m_keys;
};

TEST_F(SingleKeyBuckets, OneKeyOfTwoThousandInTenThousandIsNeverDroppedNextFrame) {
    MakeHotBucket();
    Add(m_keys);
    EXPECT_TRUE(DebugLog().empty()) << DebugLog();
    const std::vector<std::uint64_t> keys = FlattenKeys();
    EXPECT_EQ(keys.size(), 10000u);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), kHot), 2000);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

TEST_F(SingleKeyBuckets, TheThousandAndTwentyFifthSingleKeyEntryTakesAnOverflowBlock) {
    MakeHotBucket();
    AddRepeated(kHot, 1024);
    EXPECT_EQ(m_list.OverflowBlocksUsed(), 0u);
    AddRepeated(kHot, 1);
    EXPECT_EQ(m_list.OverflowBlocksUsed(), 1u);
    EXPECT_TRUE(DebugLog().empty());
    EXPECT_EQ(FlattenKeys(), std::vector<std::uint64_t>(1025, kHot));
}

TEST_F(SingleKeyBuckets, ExhaustedOverflowDropsOnlyEntriesThatNeedANewBlock) {
    MakeHotBucket();
    // The hot bucket takes its block and all 10 overflow blocks, the last one partly.
    AddRepeated(kHot, 11 * 1024 - 5);
    EXPECT_EQ(m_list.OverflowBlocksUsed(), 10u);
    EXPECT_TRUE(DebugLog().empty());
    AddRepeated(kHot, 5);  // still fits in the partly filled block
    EXPECT_TRUE(DebugLog().empty());
    AddRepeated(kHot, 1);  // needs a twelfth block
    const std::uint32_t hotBucket = m_list.FindBucket(kHot);
    EXPECT_EQ(Occurrences(DebugLog(), "Bucket number " + std::to_string(hotBucket) + " " + kNoOverflow), 1);
    const std::vector<std::uint64_t> keys = FlattenKeys();
    EXPECT_EQ(keys.size(), 11u * 1024u);
}

TEST_F(DrawListTest, ABucketThatWouldReachTheOutputLimitIsSkippedWhole) {
    // 64 full buckets reach 65,536; the 64th is skipped, a later small one is still copied.
    for (std::uint64_t top = 0; top < 64; ++top) {
        for (std::uint32_t i = 0; i < 1024; ++i) Add({top << 56 | std::uint64_t{i} << 14});
    }
    for (std::uint32_t i = 0; i < 10; ++i) Add({100ull << 56 | std::uint64_t{i} << 14});
    const std::vector<std::uint64_t> keys = FlattenKeys();
    EXPECT_EQ(Occurrences(DebugLog(), kOutputFull), 1);
    ASSERT_EQ(keys.size(), 63u * 1024u + 10u);
    EXPECT_EQ(keys[63 * 1024 - 1] >> 56, 62u);
    EXPECT_EQ(keys[63 * 1024] >> 56, 100u);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

TEST_F(DrawListTest, ReSplitRangesNeverExceed256AndCoverEveryKey) {
    const std::vector<std::uint64_t> keys = render_kit::MakeDrawKeys(render_kit::KeyShape::Skewed, 60000, 3);
    Add(keys);
    m_list.Flatten(nullptr);
    EXPECT_LE(m_list.BucketCount(), 256u);
    EXPECT_EQ(m_list.BucketStartKey(0), 0u);
    for (std::uint32_t b = 1; b <= m_list.BucketCount(); ++b) {
        EXPECT_LT(m_list.BucketStartKey(b - 1), m_list.BucketStartKey(b)) << b;
    }
    EXPECT_EQ(m_list.BucketStartKey(m_list.BucketCount()), DrawList::kSentinelKey);
    m_list.BeginFrame();
    for (std::uint64_t key : keys) {
        const std::uint32_t bucket = m_list.FindBucket(key);
        ASSERT_LT(bucket, m_list.BucketCount());
        ASSERT_LE(m_list.BucketStartKey(bucket), key);
        ASSERT_LT(key, m_list.BucketStartKey(bucket + 1));
    }
}

// What a walk over every bucket leaves at a frame's start, from the list's own key ranges:
// each bucket up to the sentinel empty on its own block, single-key exactly when its range
// holds one key, and each top byte indexed to the last bucket starting at or below it.
void ExpectFullWalkState(const DrawList& list, const char* when) {
    SCOPED_TRACE(when);
    const std::uint32_t buckets = list.BucketCount();
    ASSERT_EQ(list.EntriesRequested(), 0u);
    ASSERT_EQ(list.OverflowBlocksUsed(), 0u);
    ASSERT_FALSE(list.ResplitWanted());
    for (std::uint32_t b = 0; b <= buckets; ++b) {
        ASSERT_EQ(list.BucketEntryCount(b), 0u) << b;
        ASSERT_EQ(list.BucketBlockCount(b), 1u) << b;
        const bool single = b < DrawList::kBuckets && list.BucketStartKey(b + 1) - list.BucketStartKey(b) == 1;
        ASSERT_EQ(list.IsSingleKey(b), single) << b;
    }
    std::uint32_t cursor = 0;
    std::int32_t last = -1;
    for (std::uint32_t t = 0; t < DrawList::kBuckets; ++t) {
        while (cursor <= buckets && list.BucketStartKey(cursor) <= std::uint64_t{t} << 56) {
            ++cursor;
            ++last;
        }
        ASSERT_EQ(list.BucketIndexEntry(t), static_cast<std::uint32_t>(std::max(last, 0))) << t;
    }
    ASSERT_EQ(list.BucketIndexEntry(DrawList::kBuckets), buckets);
}

TEST_F(SingleKeyBuckets, EachFrameStartsAsTheWalkOverEveryBucketLeavesIt) {
    ExpectFullWalkState(m_list, "after Init");
    // Frames that fill different buckets, none past the re-split threshold.
    const std::vector<std::vector<std::uint64_t>> frames = {
        {1ull << 56, 1ull << 56 | 5ull << 14, 200ull << 56},
        {0, 255ull << 56 | 3ull << 14, 7ull << 56},
        {},
        {128ull << 56, 128ull << 56, 129ull << 56, 254ull << 56},
    };
    for (const auto& keys : frames) {
        Add(keys);
        FlattenKeys();
        m_list.BeginFrame();
        ExpectFullWalkState(m_list, "after a frame of a few buckets");
    }
    // A re-split that gives a hot key its own bucket, then frames that fill the hot bucket
    // past its block and a neighbour, and frames that leave them.
    MakeHotBucket();
    ExpectFullWalkState(m_list, "after the re-split");
    for (int frame = 0; frame < 3; ++frame) {
        if (frame != 1) {
            AddRepeated(kHot, 3000);
            Add({kHot + (1ull << 14), 3ull << 56});
        }
        EXPECT_EQ(FlattenKeys().size(), frame != 1 ? 3002u : 0u);
        m_list.BeginFrame();
        ExpectFullWalkState(m_list, "after a frame with the hot key");
    }
}

}  // namespace
