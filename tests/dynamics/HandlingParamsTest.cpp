/*
 * Checks the default handling tables and the ways a block of parameters is changed on top of them.
 * Override words are applied straight to a copy of a table, or arrive inside a tagged record whose
 * header and size are tested first. The last test runs a full build, where the hook sees the
 * defaults and fixed values for some models come after it.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "dynamics/HandlingParams.h"
#include "tests/dynamics/HandlingGolden.h"

namespace {

// Bits are compared because a slot may hold a NaN pattern such as 0xFFFFFFFF, which as a float is
// unequal even to itself.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// Starts from the generic table and overwrites just the words that differ, so table 0 is the
// generic one unchanged. The 190 words must cover kHandlingParamCount, as the caller indexes up to
// it.
std::vector<uint32_t> GoldenTable(int table) {
    std::vector<uint32_t> t(kGoldenGeneric, kGoldenGeneric + 190);
    auto apply = [&](const auto& diffs) {
        for (const GoldenDiff& d : diffs) t[d.index] = d.bits;
    };
    switch (table) {
    case 1: apply(kGoldenT1); break;
    case 2: apply(kGoldenT2); break;
    case 3: apply(kGoldenT3); break;
    case 4: apply(kGoldenT4); break;
    case 5: apply(kGoldenT5); break;
    case 6: apply(kGoldenT6); break;
    case 7: apply(kGoldenT7); break;
    default: break;
    }
    return t;
}

int ExpectedTable(int code) {
    switch (code) {
    case 19: case 64: case 76: return 1;
    case 20: case 88: return 2;
    case 36: case 60: return 3;
    case 31: case 67: case 81: return 4;
    case 44: return 5;
    case 68: case 82: return 6;
    default: break;
    }
    if ((code >= 45 && code <= 48) || (code >= 69 && code <= 71) || (code >= 83 && code <= 85) ||
        (code >= 89 && code <= 91))
        return 7;
    return 0;
}

struct Block {
    float v[kHandlingParamCount];
    Block() { std::memcpy(v, DefaultHandlingParams(6), sizeof v); }
};

// The header takes 12 bytes: the tag without a terminator, a junk word, and the entry count at
// byte 8. Index and value words follow, two for each full entry.
std::vector<uint8_t> Record(const char* tag, uint32_t n, const std::vector<uint32_t>& words) {
    std::vector<uint8_t> r(12 + 4 * words.size());
    std::memcpy(r.data(), tag, 4);
    const uint32_t unread = 0xDEADBEEF;
    std::memcpy(r.data() + 4, &unread, 4);
    std::memcpy(r.data() + 8, &n, 4);
    if (!words.empty()) std::memcpy(r.data() + 12, words.data(), 4 * words.size());
    return r;
}

}  // namespace

TEST(HandlingParams, EveryCodeGetsItsTableBitForBit) {
    for (int code = -1; code <= 104; ++code) {
        const std::vector<uint32_t> golden = GoldenTable(ExpectedTable(code));
        const float* table = DefaultHandlingParams(code);
        for (int i = 0; i < kHandlingParamCount; ++i)
            ASSERT_EQ(Bits(table[i]), golden[i]) << "code " << code << " index " << i;
    }
    // Same pointer, not just equal content: unlisted codes such as 6 and 1000 share the generic
    // table, and 45 and 89 share table 7.
    EXPECT_EQ(DefaultHandlingParams(6), DefaultHandlingParams(1000));
    EXPECT_EQ(DefaultHandlingParams(89), DefaultHandlingParams(45));
}

TEST(HandlingParams, OverrideEntries) {
    const float keep = DefaultHandlingParams(6)[5];
    struct Case {
        const char* name;
        uint32_t n;
        std::vector<uint32_t> words;
        int index;       // the index that must change, -1 none
        uint32_t value;  // its new bits
    };
    // Upper bits of 0xAAAA are masked off, so 0xAAAA0005 means index 5, while 0xAAAAFFFF ends the
    // list: the valid pair after it is not applied though the count is 2.
    const Case cases[] = {
        {"plain index", 1, {0x00000005, 0x40A00000}, 5, 0x40A00000},
        {"high bits 0xAAAA masked away", 1, {0xAAAA0005, 0x40A00000}, 5, 0x40A00000},
        {"0x5555 high bits stay invalid", 1, {0x55550005, 0x40A00000}, -1, 0},
        {"end marker", 2, {0xAAAAFFFF, 0x00000005, 0x40A00000}, -1, 0},
        {"no entries", 0, {0x00000005, 0x40A00000}, -1, 0},
        {"value word cut off", 1, {0x00000005}, -1, 0},
        {"integer slot keeps raw bits", 1, {29, 0x00000007}, 29, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Block b;
        ApplyHandlingOverride(b.v, c.words.data(), c.n, c.words.size());
        for (int i = 0; i < kHandlingParamCount; ++i) {
            const uint32_t expected = i == c.index ? c.value : Bits(DefaultHandlingParams(6)[i]);
            ASSERT_EQ(Bits(b.v[i]), expected) << i;
        }
    }
    EXPECT_EQ(Bits(DefaultHandlingParams(6)[5]), Bits(keep));
}

TEST(HandlingParams, InvalidIndexConsumesOnlyItsOwnWord) {
    // 0xFFFF is invalid alone; 7 takes 3.0; the bits of 2.5 then read as an invalid index.
    const std::vector<uint32_t> words = {0x0000FFFF, 0x00000007, 0x40400000, 0x40200000, 0x00000008, 0x41000000};
    Block b;
    // The bad words count as entries too: 0x0000FFFF is the first, index 7 the second and
    // 0x40200000 the third. The count of 3 is then used up, so index 8 keeps its default although
    // 8.0 follows it.
    ApplyHandlingOverride(b.v, words.data(), 3, words.size());
    for (int i = 0; i < kHandlingParamCount; ++i) {
        if (i == 7)
            EXPECT_EQ(b.v[7], 3.0f);
        else
            ASSERT_EQ(Bits(b.v[i]), Bits(DefaultHandlingParams(6)[i])) << i;
    }
}

TEST(HandlingParams, RecordsAreCheckedBeforeUse) {
    const std::vector<uint32_t> entry = {0x00000003, 0x3F000000};
    struct Case {
        const char* name;
        std::vector<uint8_t> record;
        size_t size;
        bool applied;
        float value3;
    };
    std::vector<uint8_t> good = Record("DVO3", 1, entry);
    std::vector<uint8_t> huge = Record("DVO3", 0xFFFFFFFF, entry);
    // The whole record area is the largest record; 13,000 bytes ran past the copy's room.
    std::vector<uint8_t> areaSized = good, pastArea = good;
    areaSized.resize(12288);
    pastArea.resize(13000);
    // The size argument limits what is read, whatever the count says: huge has 20 bytes, so a
    // single entry fits after the header. At 14 bytes the record is accepted but no whole word
    // follows, leaving 0.3. A size of 12288 still passes and 12289 is refused.
    const Case cases[] = {
        {"override", good, good.size(), true, 0.5f},
        {"another tag", Record("DVO2", 1, entry), good.size(), false, 0.3f},
        {"short header", good, 11, false, 0.3f},
        {"entries past the readable end", good, 14, true, 0.3f},
        {"count not trusted", huge, huge.size(), true, 0.5f},
        {"as large as the record area", areaSized, areaSized.size(), true, 0.5f},
        {"one byte past the record area", pastArea, 12289, false, 0.3f},
        {"larger than the record area", pastArea, pastArea.size(), false, 0.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Block b;
        EXPECT_EQ(ApplyHandlingRecord(b.v, c.record.data(), c.size), c.applied);
        EXPECT_EQ(b.v[3], c.value3);
    }
    Block b;
    EXPECT_FALSE(ApplyHandlingRecord(b.v, nullptr, 100));
}

namespace {
struct RecordingHook : HandlingHook {
    std::vector<uint32_t> seen148;
    int32_t code = -1;
    void AdjustHandling(float* block, int32_t modelCode) override {
        seen148.push_back(Bits(block[148]));
        code = modelCode;
        block[0] = 999.0f;
    }
};
}  // namespace

TEST(HandlingParams, BuildRunsDefaultsHookThenFixedValues) {
    RecordingHook hook;
    float block[kHandlingParamCount];
    BuildHandlingParams(block, 20, nullptr, &hook);
    EXPECT_EQ(hook.code, 20);
    ASSERT_EQ(hook.seen148.size(), 1u);
    EXPECT_EQ(hook.seen148[0], 0xFFFFFFFFu);
    EXPECT_EQ(block[0], 999.0f);
    EXPECT_EQ(Bits(block[148]), 0x5E94EBFFu);
    EXPECT_EQ(Bits(block[156]), 0x5E94EBFFu);
    EXPECT_EQ(block[1], 1357.02f);

    // Code 88 shares its table with 20 but gets no fixed values, so index 148 keeps its default.
    // The 2600 at index 0 also shows that the hook's 999 went into the caller's block and not into
    // the shared table.
    BuildHandlingParams(block, 88, nullptr, nullptr);
    EXPECT_EQ(Bits(block[148]), 0xFFFFFFFFu);
    EXPECT_EQ(block[0], 2600.0f);
}
