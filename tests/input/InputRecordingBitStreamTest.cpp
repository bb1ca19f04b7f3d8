/*
 * Checks the two layers of an input recording: turning float values into codes of a given bit
 * width and back, and packing those codes into a bit stream. A BitWriter fills a section whose
 * first two stream words hold the fill index and the bits used in the current word, and MakeReader
 * then gives a reader for the same data. The Section helper surrounds the memory with guard bytes,
 * so writes just outside it are noticed. Writers and readers come from pools and go back through
 * DestroyPooled.
 */
#include <gtest/gtest.h>

#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "input/InputStreamBits.h"
#include "platform/Debug.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Copies the bytes instead of converting the number, so every pattern, NaN payloads included, can
// be turned into a float and compared again through PatternOf.
float Bits(uint32_t pattern) {
    float f;
    std::memcpy(&f, &pattern, sizeof f);
    return f;
}
uint32_t PatternOf(float f) {
    uint32_t p;
    std::memcpy(&p, &f, sizeof p);
    return p;
}

TEST(Quantisation, CodesAndValuesOfEachWidth) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float x;
        int bits;
        bool isUnsigned;
        uint32_t code;
        float value;
    };
    // Signed codes scale by the largest positive code and are stored in two's complement. With 7
    // bits, 0.5 x 63 = 31.5 rounds away from zero to 32, and -0.5 gives -32, stored as 128 - 32 =
    // 96. Unsigned codes use the full range: 0.001 x 255 = 0.255 already becomes 1. The lowest
    // signed code has no positive partner, so 64 stands for -64 / 63, slightly below -1.
    const Case cases[] = {
        // Rounding away from zero.
        {0.5f, 7, false, 32, 32.0f / 63.0f},
        {-0.5f, 7, false, 96, -32.0f / 63.0f},
        {0.001f, 8, true, 1, 1.0f / 255.0f},
        {0.5f, 3, true, 4, 4.0f / 7.0f},
        {-0.001f, 5, false, 31, -1.0f / 15.0f},
        // The ends of each range come back exactly.
        {1.0f, 7, false, 63, 1.0f},
        {-1.0f, 7, false, 65, -1.0f},
        {-64.0f / 63.0f, 7, false, 64, -64.0f / 63.0f},
        {1.0f, 5, false, 15, 1.0f},
        {-1.0f, 5, false, 17, -1.0f},
        {1.0f, 16, false, 32767, 1.0f},
        {-1.0f, 16, false, 0x8001, -1.0f},
        {0.0f, 16, false, 0, 0.0f},
        {1.0f, 8, true, 255, 1.0f},
        {1.0f, 3, true, 7, 1.0f},
        // Buttons: exactly 0.0 or 1.0.
        {0.0f, 1, true, 0, 0.0f},
        {1.0f, 1, true, 1, 1.0f},
        {0.3f, 1, true, 1, 1.0f},
        // Out of range: saturated to the ends, never wrapped to the other side.
        {1.5f, 7, false, 63, 1.0f},
        {-2.0f, 7, false, 64, -64.0f / 63.0f},
        {1.5f, 8, true, 255, 1.0f},
        {-0.5f, 8, true, 0, 0.0f},
        {-1.0f, 1, true, 0, 0.0f},
        {inf, 16, false, 32767, 1.0f},
        {-inf, 5, false, 16, -16.0f / 15.0f},
        {nan, 7, false, 0, 0.0f},
        {1.0f, 31, false, 0x3FFFFFFF, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " on " << c.bits << (c.isUnsigned ? " unsigned" : " signed"));
        uint32_t code = QuantiseValue(c.x, c.bits, c.isUnsigned);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(DequantiseCode(code, c.bits, c.isUnsigned), c.value);
    }
}

TEST(Quantisation, ThirtyTwoBitChannelsKeepTheBitPattern) {
    const float values[] = {0.0f, -0.0f, 1.2345678f, -3.5e-12f, 1e30f, std::numeric_limits<float>::denorm_min()};
    for (float v : values) {
        uint32_t code = QuantiseValue(v, 32, false);
        // Patterns are compared because 0.0 and -0.0 are equal as floats, which would hide a lost
        // sign.
        EXPECT_EQ(code, PatternOf(v));
        EXPECT_EQ(PatternOf(DequantiseCode(code, 32, false)), PatternOf(v));
    }
    uint32_t nanPattern = 0x7FC01234;
    // NaN never equals itself, so only the pattern can show that it came through with its payload.
    EXPECT_EQ(PatternOf(DequantiseCode(QuantiseValue(Bits(nanPattern), 32, false), 32, false)), nanPattern);
}

// Every in-range value is stable: the dequantised value quantises to the same code again, which
// is what makes a recorded run and its playback agree.
TEST(Quantisation, DequantisedValuesQuantiseToTheirOwnCode) {
    for (int bits : {3, 5, 7, 8, 16}) {
        for (bool isUnsigned : {false, true}) {
            uint32_t mask = (1u << bits) - 1;
            // Goes through every code of each width. Because values round away from zero, a
            // product just above a whole number would step to the next code, and a few sampled
            // values could easily miss that.
            for (uint32_t code = 0; code <= mask; ++code) {
                float v = DequantiseCode(code, bits, isUnsigned);
                ASSERT_EQ(QuantiseValue(v, bits, isUnsigned), code) << bits << " bits, code " << code;
            }
        }
    }
}

// An input section of the given size with guard bytes on both sides.
struct Section {
    // The constructor parameter hides the member of the same name, so bytes gets its length from
    // the argument although the member size is initialised after it.
    explicit Section(uint32_t size) : bytes(size + 2 * kGuard, 0xEE), size(size) {}
    uint8_t* Start() { return bytes.data() + kGuard; }
    // Word 0 is the section's first word, outside the stream. Word 1 is the fill index, word 2 the
    // bits used, and the data starts at word 3.
    uint32_t Word(uint32_t i) { return LoadStoredWord(Start() + 4 * i); }
    // Compares one byte from the front and one from the back in each step. A write that lands more
    // than 64 bytes outside the section is not noticed.
    bool GuardsIntact() const {
        for (size_t i = 0; i < kGuard; ++i)
            if (bytes[i] != 0xEE || bytes[bytes.size() - 1 - i] != 0xEE) return false;
        return true;
    }
    // The stream starts 4 bytes into the section and is that much shorter. The caller owns the
    // writer and hands it back with DestroyPooled.
    BitWriter* NewWriter() {
        auto* writer = static_cast<BitWriter*>(ObjectFactory::Create(ObjectId::BitWriter));
        writer->InitEmpty(Start() + 4, size - 4);
        return writer;
    }

    static constexpr size_t kGuard = 64;
    std::vector<uint8_t> bytes;
    uint32_t size;
};

TEST(BitStream, PacksMostSignificantBitFirstAcrossWords) {
    Section s(64);
    std::memset(s.Start(), 0xFF, 64);  // whatever was there before
    BitWriter* w = s.NewWriter();
    EXPECT_EQ(s.Word(1), 0u);  // emptied
    // Of the 64 bytes, 4 lie before the stream and 4 more are not counted: (64 - 8) / 4 = 14.
    EXPECT_EQ(w->Capacity(), 14);

    w->WriteBits(0b101, 3);
    // The fill index counts from the start of the stream, so the first data word has index 2. The
    // three bits 101 sit at its top, which gives 0xA0000000.
    EXPECT_EQ(s.Word(1), 2u);
    EXPECT_EQ(s.Word(2), 3u);
    EXPECT_EQ(s.Word(3), 0xA0000000u);
    w->WriteBits(0x3FFFFFFF, 30);  // 29 bits fit, 1 spills into the next word
    EXPECT_EQ(s.Word(3), 0xBFFFFFFFu);
    EXPECT_EQ(s.Word(4), 0x80000000u);
    EXPECT_EQ(s.Word(1), 3u);
    EXPECT_EQ(s.Word(2), 1u);
    w->WriteBits(0x7FFFFFFF, 31);  // exactly fills the word: the next one is cleared
    EXPECT_EQ(s.Word(4), 0xFFFFFFFFu);
    EXPECT_EQ(s.Word(5), 0u);
    EXPECT_EQ(s.Word(1), 4u);
    EXPECT_EQ(s.Word(2), 0u);
    w->WriteBits(0xFFFFFFFF, 4);  // only the low n bits are written
    EXPECT_EQ(s.Word(5), 0xF0000000u);
    // Four bits are already used, so 28 bits of the value go into this word and its last four,
    // 0xF, open the next.
    w->WriteBits(0xDEADBEEF, 32);
    EXPECT_EQ(s.Word(5), 0xFDEADBEEu);
    EXPECT_EQ(s.Word(6), 0xF0000000u);
    w->WriteBits(1, 0);  // nothing
    EXPECT_EQ(s.Word(2), 4u);

    BitReader* r = w->MakeReader();
    const std::pair<uint32_t, int> expected[] = {{0b101, 3}, {0x3FFFFFFF, 30}, {0x7FFFFFFF, 31}, {0xF, 4},
                                                 {0xDEADBEEF, 32}};
    for (auto [value, n] : expected) EXPECT_EQ(r->ReadBits(n), value) << n;
    EXPECT_EQ(r->Remaining(), 0);
    EXPECT_EQ(r->ReadBits(1), 0u);
    DestroyPooled(r);
    DestroyPooled(w);
}

TEST(BitStream, AnySequenceReadsBackAndThenReadsZero) {
    Section s(4096);
    BitWriter* w = s.NewWriter();
    std::vector<std::pair<uint32_t, int>> written;
    uint32_t seed = 12345;
    for (int i = 0; i < 500; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The top five bits of the generator give 0 to 31, so every width from 1 to 32 can occur.
        // The fixed seed makes each run write the same sequence.
        int n = 1 + static_cast<int>(seed >> 27);  // 1 ... 32
        seed = seed * 1664525u + 1013904223u;
        // Shifting a 32-bit value by 32 is undefined, so the full width skips the mask.
        uint32_t value = n == 32 ? seed : seed & ((1u << n) - 1);
        w->WriteBits(value, n);
        written.push_back({value, n});
    }
    // Even 500 writes of 32 bits would need only 500 words, well below the capacity of 1022.
    ASSERT_FALSE(w->IsFull());
    BitReader* r = w->MakeReader();
    for (size_t i = 0; i < written.size(); ++i) ASSERT_EQ(r->ReadBits(written[i].second), written[i].first) << i;
    // Past the end every read answers 0 and nothing moves.
    for (int n : {1, 7, 32}) EXPECT_EQ(r->ReadBits(n), 0u);
    EXPECT_EQ(r->Remaining(), 0);
    DestroyPooled(r);
    DestroyPooled(w);
}

TEST(BitStream, AReadLongerThanWhatIsLeftAnswersZeroWithoutMoving) {
    Section s(64);
    BitWriter* w = s.NewWriter();
    w->WriteBits(0x5, 3);
    BitReader* r = w->MakeReader();
    // Only three bits are left, so a read of four gives 0 and consumes nothing. The read of three
    // after it still finds the value.
    EXPECT_EQ(r->ReadBits(4), 0u);
    EXPECT_EQ(r->ReadBits(3), 0x5u);
    DestroyPooled(r);

    // Nothing written: nothing to read.
    Section t(64);
    BitWriter* fresh = t.NewWriter();
    r = fresh->MakeReader();
    // The count is negative for an empty stream, so a test for the end has to accept values below
    // 0 and not just 0.
    EXPECT_LT(r->Remaining(), 0);
    EXPECT_EQ(r->ReadBits(1), 0u);
    DestroyPooled(r);
    DestroyPooled(fresh);
    DestroyPooled(w);
}

TEST(BitStream, TheOnFootStreamOfAFullSizeSectionFillsAfterAbout107Seconds) {
    Section s(33440);
    BitWriter* w = s.NewWriter();
    // (33440 - 8) / 4 = 8358.
    EXPECT_EQ(w->Capacity(), 8358);
    // One on-foot sample: four 7-bit axes, a 32-bit axis, eight buttons, a 7-bit and a 32-bit axis.
    const int widths[] = {7, 7, 7, 32, 1, 1, 1, 1, 1, 1, 1, 1, 7, 32};
    // Builds the value from sample number and width alone, so the reading loop at the end can work
    // out the same values without storing them.
    auto code = [](int sample, int n) { return static_cast<uint32_t>(sample * 31 + n) & (n == 32 ? ~0u : (1u << n) - 1); };
    int samples = 0;
    // IsFull is asked only between samples, so the last sample is written whole even though it
    // crosses the limit.
    while (!w->IsFull()) {
        for (int n : widths) w->WriteBits(code(samples, n), n);
        ++samples;
    }
    // The writer stops once the fill index reaches the capacity: (8358 - 2) x 32 bits and the
    // spill of the last sample.
    EXPECT_EQ(samples, 2674);
    EXPECT_NEAR(samples / 25.0, 107.0, 0.1);
    EXPECT_EQ(s.Word(1), 8358u);
    // A sample takes 100 bits, and 8356 words hold 267392. That is reached during sample 2674,
    // which ends at 267400 and leaves 8 bits in the last word of the section.
    EXPECT_EQ(s.Word(2), 2674u * 100 - 8356u * 32);

    // Later writes are dropped.
    std::vector<uint8_t> before = s.bytes;
    w->WriteBits(0xFFFFFFFF, 32);
    EXPECT_EQ(s.bytes, before);
    EXPECT_TRUE(s.GuardsIntact());

    BitReader* r = w->MakeReader();
    for (int i = 0; i < samples; ++i)
        for (int n : widths) ASSERT_EQ(r->ReadBits(n), code(i, n)) << i;
    EXPECT_EQ(r->ReadBits(7), 0u);
    DestroyPooled(r);
    DestroyPooled(w);
}

TEST(BitStream, SmallSectionsNeverWritePastTheirEnd) {
    for (uint32_t size : {0u, 4u, 8u, 12u, 16u, 20u, 24u, 36u}) {
        SCOPED_TRACE(size);
        Section s(size);
        auto* w = static_cast<BitWriter*>(ObjectFactory::Create(ObjectId::BitWriter));
        // A section too small for its first word has no stream at all, so the writer gets a null
        // pointer and a length of 0 and must cope with both.
        w->InitEmpty(size >= 4 ? s.Start() + 4 : nullptr, size >= 4 ? size - 4 : 0);
        int writes = 0;
        // The limit of 100 ends the loop if a writer never reports that it is full.
        while (!w->IsFull() && writes < 100) {
            w->WriteBits(0xFFFFFFFF, 32);
            ++writes;
        }
        for (int i = 0; i < 10; ++i) w->WriteBits(0x12345678, 31);
        EXPECT_TRUE(s.GuardsIntact());
        EXPECT_TRUE(w->IsFull());
        // Below a capacity of 3 nothing is recorded; above it, whole words until the last index.
        int32_t capacity = size >= 8 ? static_cast<int32_t>(size - 8) / 4 : 0;
        // The fill index starts at 2 and the writer stops when it reaches the capacity. For 36
        // bytes the capacity is 7, which allows 5 whole words; for 20 bytes it is 3, which allows
        // one; for 16 bytes it is 2, which allows none.
        EXPECT_EQ(writes, capacity >= 3 ? capacity - 2 : 0);
        BitReader* r = w->MakeReader();
        for (int i = 0; i < writes; ++i) EXPECT_EQ(r->ReadBits(32), 0xFFFFFFFFu);
        EXPECT_EQ(r->ReadBits(1), 0u);
        DestroyPooled(r);
        DestroyPooled(w);
    }
}

TEST(BitStream, AttachKeepsARecordingAndRefusesAnInconsistentOne) {
    Section s(64);
    BitWriter* w = s.NewWriter();
    w->WriteBits(0xABC, 12);
    w->WriteBits(0x1234567, 28);
    // Only the writer object goes back to the pool. The recording stays in the section, where the
    // next writer finds it.
    DestroyPooled(w);

    auto* attached = static_cast<BitWriter*>(ObjectFactory::Create(ObjectId::BitWriter));
    attached->Attach(s.Start() + 4, s.size - 4);
    // 12 and 28 bits make 40: one full word and 8 bits in the next, so the fill index is 3.
    EXPECT_EQ(attached->FillIndex(), 3u);
    EXPECT_EQ(attached->BitsUsed(), 8u);
    BitReader* r = attached->MakeReader();
    EXPECT_EQ(r->ReadBits(12), 0xABCu);
    EXPECT_EQ(r->ReadBits(28), 0x1234567u);
    EXPECT_EQ(r->ReadBits(1), 0u);
    DestroyPooled(r);
    DestroyPooled(attached);

    struct Case {
        uint32_t fill;
        uint32_t bits;
    };
    // Each header breaks one rule for the 14-word stream: a fill index below the first data word,
    // one above the capacity, one that would be negative as a signed number, and a bit count
    // outside 0 to 31.
    for (Case c : {Case{1, 0}, Case{15, 0}, Case{0xFFFFFFFF, 3}, Case{3, 32}}) {
        SCOPED_TRACE(c.fill);
        StoreStoredWord(s.Start() + 4, c.fill);
        StoreStoredWord(s.Start() + 8, c.bits);
        // Cleared for each case, so the message found below belongs to this Attach and not to an
        // earlier one.
        platform::headless::ClearDebugLog();
        auto* bad = static_cast<BitWriter*>(ObjectFactory::Create(ObjectId::BitWriter));
        bad->Attach(s.Start() + 4, s.size - 4);
        // A refused recording counts as full, so later writes are dropped, and its reader answers
        // 0 as if nothing had been recorded.
        EXPECT_TRUE(bad->IsFull());
        EXPECT_NE(platform::headless::DebugLog().find("nothing recorded"), std::string::npos);
        BitReader* none = bad->MakeReader();
        EXPECT_EQ(none->ReadBits(8), 0u);
        bad->WriteBits(1, 1);
        EXPECT_TRUE(s.GuardsIntact());
        DestroyPooled(none);
        DestroyPooled(bad);
    }
}

}  // namespace
