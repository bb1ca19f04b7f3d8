#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/LzBlock.h"
#include "core/Offset.h"
#include "kit/LzEncoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes LzText(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Decodes a whole block in one Init + Decode(final) into a destination of the given size.
Bytes DecodeOneShot(const Bytes& block, uint32_t destinationSize, bool* ok = nullptr) {
    Bytes out(destinationSize);
    LzBlockDecoder decoder;
    uint32_t length = 0;
    if (decoder.Init(block.data(), uint32_t(block.size()), out.data(), destinationSize, &length))
        decoder.Decode(true);
    if (ok) *ok = !decoder.Failed();
    out.resize(length);
    return out;
}

// Compressible data with some noise: words from a small vocabulary and random bytes.
Bytes MixedData(std::size_t size, uint32_t seed) {
    static const char* const kWords[] = {"CHNK", "render", "package", "vehicle", "  ", "\0\0\0\0", "x", "Miami"};
    std::mt19937 rng(seed);
    Bytes data;
    while (data.size() < size) {
        uint32_t r = rng();
        if (r % 5 == 0) {
            data.push_back(uint8_t(r >> 8));
        } else {
            const char* w = kWords[(r >> 8) % 8];
            std::size_t n = (r >> 8) % 8 == 5 ? 4 : std::strlen(w);
            data.insert(data.end(), w, w + n);
        }
    }
    data.resize(size);
    return data;
}

Bytes RandomData(std::size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes data(size);
    for (auto& b : data) b = uint8_t(rng());
    return data;
}

// The decoding rules written as plainly as possible: one byte at a time, positions for
// table entries (-1 for the digit text). The decoder must agree with it on any stream.
Bytes ReferenceDecode(const Bytes& block) {
    const char* text = "123456789012345678";
    Bytes out;
    if (block[0] == 1) return Bytes(block.begin() + 12, block.end());
    std::vector<long> table(4096, -1);
    uint32_t column = 0, pending = 0, control = 1;
    auto insert = [&](long p) {
        table[LzBlockDecoder::Hash(&out[p]) * 16 + column] = p;
        column = (column + 1) % 16;
    };
    std::size_t in = 12;
    while (in < block.size()) {
        if (control == 1) {
            if (block.size() - in < 2) break;
            control = block[in] | (block[in + 1] << 8) | 0x10000;
            in += 2;
            if (in >= block.size()) break;
        }
        if ((control & 1) == 0) {
            out.push_back(block[in++]);
            if (++pending == 3) {
                insert(long(out.size()) - 3);
                pending = 2;
            }
        } else {
            if (block.size() - in < 2) break;
            const uint32_t b0 = block[in], b1 = block[in + 1];
            in += 2;
            const uint32_t index = ((b0 >> 4) << 8) | b1;
            const long source = table[index];
            const long start = long(out.size());
            for (uint32_t i = 0; i < 3 + (b0 & 15); ++i)
                out.push_back(source < 0 ? uint8_t(text[i]) : out[std::size_t(source) + i]);
            if (pending > 0) {
                insert(start - pending);
                if (pending == 2) insert(start - 1);
                pending = 0;
            }
            table[(index & ~15u) + column] = start;
            column = (column + 1) % 16;
        }
        control >>= 1;
    }
    return out;
}

// A random stream of literals (below literalRange) and matches through any table entry.
Bytes RandomStream(uint32_t seed, std::size_t tokens, int matchPercent, uint32_t literalRange = 4) {
    std::mt19937 rng(seed);
    testkit::LzStreamWriter w;
    for (std::size_t i = 0; i < tokens; ++i) {
        if (int(rng() % 100) < matchPercent)
            w.Match(rng() % 4096 % (rng() % 3 == 0 ? 4096 : 64), 3 + rng() % 16);
        else
            w.Literal(uint8_t(rng() % literalRange));
    }
    return w.Block();
}

// One-shot and windowed decoding both give what the plain rules give.
void ExpectThePlainRules(const Bytes& block, uint32_t seed) {
    const Bytes expected = ReferenceDecode(block);
    bool ok = false;
    EXPECT_EQ(DecodeOneShot(block, uint32_t(expected.size()), &ok), expected) << seed;
    EXPECT_TRUE(ok);
    Bytes windowed(expected.size());
    uint32_t length = 0;
    EXPECT_TRUE(LzBlockDecoder::DecodeWindowed(block.data(), uint32_t(block.size()), windowed.data(),
                                               uint32_t(windowed.size()), &length));
    EXPECT_EQ(windowed, expected) << seed;
}

}  // namespace

TEST(LzBlock, AgreesWithThePlainRulesOnRandomStreams) {
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        const Bytes block = RandomStream(seed, 500 + seed * 700, int(seed * 4 % 100));
        ExpectThePlainRules(block, seed);
    }
}

// Long literal runs of any byte value, entered after every pending count, insert every
// position in order: later matches through those rows copy what the plain rules copy.
TEST(LzBlock, LiteralRunsInsertAsThePlainRules) {
    for (uint32_t seed = 1; seed <= 16; ++seed) {
        const Bytes block = RandomStream(seed + 100, 20000, int(seed % 4) * 3, seed % 2 ? 256 : 16);
        ExpectThePlainRules(block, seed);
    }
}

TEST(LzBlock, HashOfAbcIs189) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(LzBlockDecoder::Hash(abc), 189u);
}

TEST(LzBlock, StoredBlocks) {
    // Total length 12: nothing to copy.
    Bytes empty = testkit::EncodeStoredBlock({});
    ASSERT_EQ(empty.size(), 12u);
    bool ok = false;
    EXPECT_TRUE(DecodeOneShot(empty, 16, &ok).empty());
    EXPECT_TRUE(ok);

    Bytes hello = testkit::EncodeStoredBlock(LzText("hello"));
    EXPECT_EQ(DecodeOneShot(hello, 5, &ok), LzText("hello"));
    EXPECT_TRUE(ok);

    // Refusals: longer than the destination, shorter than its own header.
    DecodeOneShot(hello, 4, &ok);
    EXPECT_FALSE(ok);
    LzBlockDecoder decoder;
    Bytes out(8);
    EXPECT_FALSE(decoder.Init(hello.data(), 11, out.data(), 8, nullptr));
    EXPECT_TRUE(decoder.Failed());
}

TEST(LzBlock, UnwrittenTableEntryCopiesTheDigitText) {
    testkit::LzStreamWriter w;
    w.Match(0x123, 18);
    w.Literal('-');
    w.Match(4095, 5);
    EXPECT_EQ(DecodeOneShot(w.Block(), 64), LzText("123456789012345678-12345"));
}

TEST(LzBlock, ColumnIsOneCounterThatWrapsAfterSixteenInsertions) {
    // 20 literals insert positions 0..17; position 0 ("abcX") and position 16 ("abcY") share
    // the row of "abc", and the 17th insertion lands in column 0 again.
    const std::string literals = "abcXdefghijklmnoabcY";
    testkit::LzStreamWriter w;
    for (char c : literals) w.Literal(uint8_t(c));
    const uint8_t abc[] = {'a', 'b', 'c'};
    const uint32_t row = LzBlockDecoder::Hash(abc);
    w.Match(row * 16 + 0, 4);
    EXPECT_EQ(DecodeOneShot(w.Block(), 64), LzText(literals + "abcY"));
}

TEST(LzBlock, MatchInsertsItsStartInTheRowOfTheEntryUsed) {
    // The match through column 3 of row 7 (never written: the digit text) stores its start
    // in row 7 at the current column (0): a second match through row 7, column 0 copies the
    // first match's output again.
    testkit::LzStreamWriter w;
    w.Match(7 * 16 + 3, 6);
    w.Match(7 * 16 + 0, 6);
    w.Match(7 * 16 + 1, 3);  // column 1 of row 7 was never written
    EXPECT_EQ(DecodeOneShot(w.Block(), 64), LzText("123456123456123"));
}

TEST(LzBlock, StreamEndingAnywhereStopsCleanly) {
    testkit::LzStreamWriter w;
    for (char c : std::string("hello")) w.Literal(uint8_t(c));
    EXPECT_EQ(DecodeOneShot(w.Block(), 64), LzText("hello"));

    // A match cut after its first byte, and a group that ends right after its control word.
    testkit::LzStreamWriter cut;
    for (int i = 0; i < 16; ++i) cut.Literal('a');
    cut.Match(0, 3);
    Bytes block = cut.Block();
    for (std::size_t drop : {1u, 2u, 3u}) {
        // A heap copy of exactly the shortened block, so an over-read is caught.
        Bytes shortened(block.begin(), block.end() - drop);
        bool ok = false;
        Bytes out = DecodeOneShot(shortened, 64, &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(out, Bytes(16, 'a')) << drop;
    }
}

TEST(LzBlock, OutputIsBoundedByTheDestination) {
    Bytes data = MixedData(5000, 1);
    Bytes block = testkit::EncodeLzBlock(data);
    bool ok = true;
    Bytes out = DecodeOneShot(block, 4000, &ok);
    EXPECT_FALSE(ok);
    EXPECT_LE(out.size(), 4000u);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));

    Bytes exact(data.size());
    uint32_t length = 0;
    EXPECT_FALSE(LzBlockDecoder::DecodeWindowed(block.data(), uint32_t(block.size()), exact.data(), 4999, &length));
    EXPECT_TRUE(LzBlockDecoder::DecodeWindowed(block.data(), uint32_t(block.size()), exact.data(), 5000, &length));
    EXPECT_EQ(exact, data);
}

TEST(LzBlock, WindowedDecodingEqualsOneShotAcrossWindowBoundaries) {
    // Streams of a little under, exactly at and well over the window sizes.
    for (std::size_t size : {20000u, 27000u, 60000u, 250000u}) {
        Bytes data = MixedData(size, uint32_t(size));
        Bytes block = testkit::EncodeLzBlock(data);
        Bytes oneShot = DecodeOneShot(block, uint32_t(size));
        EXPECT_EQ(oneShot, data) << size;

        Bytes windowed(size);
        uint32_t length = 0;
        ASSERT_TRUE(LzBlockDecoder::DecodeWindowed(block.data(), uint32_t(block.size()), windowed.data(),
                                                   uint32_t(size), &length));
        EXPECT_EQ(length, size);
        EXPECT_EQ(windowed, data) << size;
    }
    // Exactly one full window of stream, and one byte more: the final-window rule.
    for (uint32_t streamSize : {LzBlockDecoder::kWindowSize, LzBlockDecoder::kWindowSize + 1}) {
        testkit::LzStreamWriter w;
        Bytes expected;
        std::mt19937 rng(streamSize);
        while (w.Stream().size() < streamSize) {
            uint8_t b = uint8_t(rng());
            w.Literal(b);
            expected.push_back(b);
        }
        Bytes block = w.Block();
        ASSERT_EQ(block.size() - 12, streamSize);
        Bytes out(expected.size());
        uint32_t length = 0;
        ASSERT_TRUE(LzBlockDecoder::DecodeWindowed(block.data(), uint32_t(block.size()), out.data(),
                                                   uint32_t(out.size()), &length));
        EXPECT_EQ(out, expected);
    }
}

TEST(LzBlock, NonFinalDecodeStopsAtTheSafeEndAndResumes) {
    Bytes data = MixedData(3000, 7);
    Bytes block = testkit::EncodeLzBlock(data);
    Bytes out(data.size());
    LzBlockDecoder decoder;
    uint32_t length = 0;
    ASSERT_TRUE(decoder.Init(block.data(), uint32_t(block.size()), out.data(), uint32_t(out.size()), &length));
    uint32_t left = decoder.Decode(false);
    EXPECT_GE(left, 32u - 3u);
    EXPECT_LE(left, 32u);
    EXPECT_LT(length, data.size());
    EXPECT_EQ(decoder.Decode(true), 0u);
    EXPECT_EQ(out, data);
}

TEST(LzBlock, RoundTripInPlace) {
    struct Case {
        const char* name;
        Bytes data;
    };
    Bytes skewed(300000, 0);
    Bytes noise = RandomData(250000, 3);
    skewed.insert(skewed.end(), noise.begin(), noise.end());
    const Case cases[] = {
        {"empty", {}},
        {"tiny", LzText("ab")},
        {"mixed", MixedData(100000, 11)},
        {"random", RandomData(70000, 12)},
        {"zeros", Bytes(200000, 0)},
        {"zeros then noise", skewed},
    };
    for (const Case& c : cases) {
        const uint32_t bufferSize = uint32_t(c.data.size()) + 100;
        Bytes block = testkit::EncodeLzBlockForChunk(c.data, bufferSize);
        // The reader's layout: the 2048-rounded block at the tail of the larger of the two.
        const uint32_t stored = uint32_t((block.size() + 2047) & ~std::size_t(2047));
        const uint32_t total = std::max(bufferSize, stored);
        Bytes buffer(total, 0xEE);
        std::memcpy(buffer.data() + (total - stored), block.data(), block.size());
        uint32_t length = 0;
        ASSERT_TRUE(LzBlockDecoder::DecodeWindowed(buffer.data() + (total - stored), uint32_t(block.size()),
                                                   buffer.data(), bufferSize, &length))
            << c.name;
        ASSERT_EQ(length, c.data.size()) << c.name;
        EXPECT_TRUE(std::equal(c.data.begin(), c.data.end(), buffer.begin())) << c.name;
    }
}

TEST(LzBlock, OutputOvertakingTheStreamIsRefused) {
    // Highly compressible bytes ahead of noise: decoded in place without the encoder's
    // constraint, the zeros' output runs over stream bytes not yet copied to a window.
    Bytes data(200000, 0);
    Bytes noise = RandomData(200000, 5);
    data.insert(data.end(), noise.begin(), noise.end());
    auto decodeAtTail = [&](const Bytes& block) {
        const uint32_t total = uint32_t(std::max(data.size(), block.size()));
        Bytes buffer(total);
        std::memcpy(buffer.data() + total - block.size(), block.data(), block.size());
        uint32_t length = 0;
        bool ok = LzBlockDecoder::DecodeWindowed(buffer.data() + total - block.size(), uint32_t(block.size()),
                                                 buffer.data(), uint32_t(data.size()), &length);
        return ok && std::equal(data.begin(), data.end(), buffer.begin());
    };
    Bytes plain = testkit::EncodeLzBlock(data);
    EXPECT_FALSE(decodeAtTail(plain));
    // With no slack assumed, the constrained stream is valid wherever the block sits.
    EXPECT_TRUE(decodeAtTail(testkit::EncodeLzBlockInPlace(data, 0)));
}

namespace {

// An LZ block written by hand from the block layout: three literals "abc" (whose hash fills
// row 189, column 0), a match of 9 bytes through that entry at distance 3 (overlapping its own
// output), a match of 5 through the never-written entry 0xFFF (the digit text), a match of 8
// through entry 0xFF4 (where the previous match stored its start) at distance 5, overlapping
// again, and one literal; the stream ends in the middle of its group.
const Bytes kHandBlock = {
    0x00, 0, 0, 0, 0, 0, 0, 0,  // method: LZ stream; bytes 1-7 unread
    24,   0, 0, 0,              // total length, header included
    0x38, 0x00,                 // control: tokens 3, 4 and 5 are matches
    'a',  'b', 'c',             //
    0xB6, 0xD0,                 // entry 0xBD0 (row 189, column 0), 3 + 6 bytes
    0xF2, 0xFF,                 // entry 0xFFF, 3 + 2 bytes
    0xF5, 0xF4,                 // entry 0xFF4, 3 + 5 bytes
    'Z',
};
const std::string kHandDecoded = "abcabcabcabc" "12345" "12345123" "Z";

}  // namespace

TEST(LzBlockBytes, HandWrittenBlockWithOverlappingMatches) {
    ASSERT_EQ(LzBlockDecoder::Hash(reinterpret_cast<const uint8_t*>("abc")), 189u);
    bool ok = false;
    const Bytes out = DecodeOneShot(kHandBlock, 64, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(std::string(out.begin(), out.end()), kHandDecoded);

    // In place, at the tail of the destination, as a streamed chunk is decoded.
    Bytes buffer(64, 0xEE);
    std::memcpy(buffer.data() + 64 - kHandBlock.size(), kHandBlock.data(), kHandBlock.size());
    uint32_t length = 0;
    ASSERT_TRUE(LzBlockDecoder::DecodeWindowed(buffer.data() + 64 - kHandBlock.size(), uint32_t(kHandBlock.size()),
                                               buffer.data(), 64, &length));
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + length), kHandDecoded);
}
