#include "core/LzBlock.h"

#include <cstring>

#include "platform/Debug.h"

const uint8_t LzBlockDecoder::kUnwrittenText[32] = {'1', '2', '3', '4', '5', '6', '7', '8', '9',
                                                   '0', '1', '2', '3', '4', '5', '6', '7', '8'};

namespace {

// Copies n (3 to 18) bytes whose source lies wholly before the destination, with fixed-size
// moves that never touch a byte outside either range.
inline void CopyDisjoint(uint8_t* d, const uint8_t* s, uint32_t n) {
    if (n >= 8) {
        if (n >= 16) {
            std::memcpy(d, s, 16);
            std::memcpy(d + n - 16, s + n - 16, 16);
        } else {
            std::memcpy(d, s, 8);
            std::memcpy(d + n - 8, s + n - 8, 8);
        }
    } else if (n >= 4) {
        std::memcpy(d, s, 4);
        std::memcpy(d + n - 4, s + n - 4, 4);
    } else {
        d[0] = s[0];
        std::memcpy(d + 1, s + 1, 2);
    }
}

bool RangesOverlap(const void* a, std::size_t aSize, const void* b, std::size_t bSize) {
    uintptr_t a0 = reinterpret_cast<uintptr_t>(a), b0 = reinterpret_cast<uintptr_t>(b);
    return aSize != 0 && bSize != 0 && a0 < b0 + bSize && b0 < a0 + aSize;
}

}  // namespace

void LzBlockDecoder::Fail(const char* why) {
    if (!failed_) platform::DebugPrintf("LZ block of %s refused: %s\n", source_, why);
    failed_ = true;
}

bool LzBlockDecoder::Init(const uint8_t* block, uint32_t length, uint8_t* destination,
                          uint32_t destinationSize, uint32_t* outLength) {
    failed_ = false;
    destination_ = destination;
    destinationEnd_ = destination + destinationSize;
    guard_ = destinationEnd_;
    outLength_ = outLength;
    out_ = destination;
    control_ = 1;
    pending_ = 0;
    column_ = 0;
    if (outLength_) *outLength_ = 0;
    if (block == nullptr || length < kHeaderSize) {
        in_ = end_ = safeEnd_ = block;
        Fail("block shorter than its header");
        return false;
    }
    in_ = block + kHeaderSize;
    end_ = block + length;
    safeEnd_ = (length - kHeaderSize > kSafeMargin) ? end_ - kSafeMargin : in_;
    if (block[0] == kMethodStored) {
        uint32_t stored = length - kHeaderSize;
        if (stored > destinationSize) {
            Fail("stored bytes do not fit the destination");
            return false;
        }
        // The block may sit inside the destination (in-place loads): move, not copy.
        std::memmove(destination, in_, stored);
        out_ = destination + stored;
        in_ = end_;
        if (outLength_) *outLength_ = stored;
        return false;
    }
    for (const uint8_t*& entry : table_) entry = kUnwrittenText;
    return true;
}

template <bool kFinal>
void LzBlockDecoder::Run(const uint8_t* limit) {
    const uint8_t* in = in_;
    uint8_t* out = out_;
    uint8_t* const outEnd = destinationEnd_;
    const uint8_t* const end = end_;
    uint32_t control = control_;
    uint32_t pending = pending_;
    uint32_t column = column_;
    const uint8_t** const table = table_;
    // Room a group needs for wide copies: 16 tokens of at most 18 bytes, and 16 bytes of
    // overrun for the last one.
    constexpr std::ptrdiff_t kGroupRoom = 16 * kMaxMatch + 16;
    // Input a group may read: 32 bytes of tokens, and 16 bytes of a wide literal copy.
    constexpr std::ptrdiff_t kGroupInput = 48;

    auto insert = [&](const uint8_t* p) {
        table[Hash(p) * kTableColumns + column] = p;
        column = (column + 1) & (kTableColumns - 1);
    };
    // One literal; the caller has checked the room for it.
    auto literal = [&]() {
        *out++ = *in++;
        if (++pending == 3) {
            insert(out - 3);
            pending = 2;
        }
    };
    // The insertions after a match that started at start.
    auto afterMatch = [&](uint32_t index, uint8_t* start) {
        if (pending > 0) {
            insert(start - pending);
            if (pending == 2) insert(start - 1);
            pending = 0;
        }
        table[(index & ~uint32_t(kTableColumns - 1)) + column] = start;
        column = (column + 1) & (kTableColumns - 1);
    };
    // One match with exact copies; the caller has checked the room for it.
    auto match = [&]() {
        const uint32_t b0 = in[0], b1 = in[1];
        in += 2;
        const uint32_t index = ((b0 >> 4) << 8) | b1;
        const uint8_t* source = table[index];
        const uint32_t count = kMinMatch + (b0 & 15);
        uint8_t* start = out;
        if (reinterpret_cast<uintptr_t>(source) + count <= reinterpret_cast<uintptr_t>(out)) {
            CopyDisjoint(out, source, count);
        } else {
            // Source and output overlap: the copy repeats bytes it has just written.
            for (uint32_t i = 0; i < count; ++i) out[i] = source[i];
        }
        out += count;
        afterMatch(index, start);
    };

    while (in < limit) {
        if (control == 1) {
            // Before the safe end a step never reads past the input end; only the final
            // stretch needs the exact tests, so a stream may stop anywhere inside a group.
            if (kFinal && end - in < 2) break;
            control = uint32_t(in[0]) | (uint32_t(in[1]) << 8) | 0x10000u;
            in += 2;
            if (kFinal && in >= end) break;
            // A whole group with room for its longest form: every token starts before the
            // limit and fits the output with room for wide copies, so no token needs a test
            // of its own. Runs of literals go at once.
            if (limit - in >= kGroupInput && guard_ - out >= kGroupRoom) {
                do {
                    // The literals before the next match (or the group's end) go at once:
                    // every literal once two are pending inserts its position minus 3.
                    const uint32_t literals = uint32_t(__builtin_ctz(control));
                    if (literals > 0) {
                        std::memcpy(out, in, 16);
                        for (uint32_t j = 3 - pending; j <= literals; ++j) insert(out + j - 3);
                        pending = pending + literals < 3 ? pending + literals : 2;
                        out += literals;
                        in += literals;
                        control >>= literals;
                        if (control == 1) break;
                    }

                    const uint32_t b0 = in[0], b1 = in[1];
                    in += 2;
                    const uint32_t index = ((b0 >> 4) << 8) | b1;
                    const uint8_t* source = table[index];
                    const uint32_t count = kMinMatch + (b0 & 15);
                    uint8_t* start = out;
                    // Output sources lie before the output and the digit text is an object
                    // of its own (a distance from it may wrap): at 16 bytes or more the wide
                    // copy reads only bytes that are already final.
                    const uintptr_t distance = reinterpret_cast<uintptr_t>(out) - reinterpret_cast<uintptr_t>(source);
                    if (distance >= 16) {
                        std::memcpy(out, source, 16);
                        if (count > 16) std::memcpy(out + 16, source + 16, 2);
                    } else if (distance >= 8) {
                        std::memcpy(out, source, 8);
                        std::memcpy(out + 8, source + 8, 8);
                        if (count > 16) std::memcpy(out + 16, source + 16, 2);
                    } else {
                        for (uint32_t i = 0; i < count; ++i) out[i] = source[i];
                    }
                    out += count;
                    afterMatch(index, start);
                    control >>= 1;
                } while (control != 1);
                continue;
            }
        }
        if ((control & 1) == 0) {
            if (out == outEnd) {
                Fail("output longer than the destination");
                break;
            }
            literal();
        } else {
            if (kFinal && end - in < 2) break;
            if (uint32_t(outEnd - out) < kMinMatch + (in[0] & 15u)) {
                Fail("output longer than the destination");
                break;
            }
            match();
        }
        control >>= 1;
    }

    in_ = in;
    out_ = out;
    control_ = control;
    pending_ = pending;
    column_ = column;
}

uint32_t LzBlockDecoder::Decode(bool final) {
    if (!failed_ && in_ != nullptr) {
        if (final)
            Run<true>(end_);
        else
            Run<false>(safeEnd_);
    }
    if (outLength_) *outLength_ = OutputLength();
    return in_ < end_ ? uint32_t(end_ - in_) : 0;
}

bool LzBlockDecoder::DecodeWindowed(const uint8_t* block, uint32_t length, uint8_t* destination,
                                    uint32_t destinationSize, uint32_t* outLength, const char* source) {
    LzBlockDecoder decoder;
    decoder.SetSource(source);
    if (!decoder.Init(block, length, destination, destinationSize, outLength)) return !decoder.failed_;

    const uint8_t* stream = block + kHeaderSize;
    const uint32_t streamSize = length - kHeaderSize;
    alignas(16) uint8_t windows[2][kWindowSize];
    uint8_t* current = windows[0];
    uint8_t* next = windows[1];

    // Copies window k; refused when the output already covers stream bytes it needs.
    auto load = [&](uint32_t k, uint8_t* window) -> uint32_t {
        uint32_t start = k * kWindowStep;
        uint32_t count = streamSize - start < kWindowSize ? streamSize - start : kWindowSize;
        if (RangesOverlap(destination, decoder.OutputLength(), stream + start, count)) {
            decoder.Fail("output overtook the stream it is decoded from");
            return 0;
        }
        std::memcpy(window, stream + start, count);
        return count;
    };

    uint32_t k = 0;
    uint32_t currentSize = load(0, current);
    uint32_t skip = 0;
    for (;;) {
        const bool final = streamSize - k * kWindowStep <= kWindowSize;
        if (!final) load(k + 1, next);
        if (decoder.failed_) break;
        decoder.in_ = current + skip;
        decoder.end_ = current + currentSize;
        decoder.safeEnd_ = final ? decoder.end_ : decoder.end_ - kSafeMargin;
        // Wide copies stay clear of the stream bytes the next load still needs.
        decoder.guard_ = decoder.destinationEnd_;
        const uint64_t nextLoad = uint64_t(k + 2) * kWindowStep;
        if (!final && nextLoad < streamSize) {
            const uintptr_t protect = reinterpret_cast<uintptr_t>(stream) + nextLoad;
            if (protect >= reinterpret_cast<uintptr_t>(destination) &&
                protect < reinterpret_cast<uintptr_t>(decoder.destinationEnd_))
                decoder.guard_ = destination + (protect - reinterpret_cast<uintptr_t>(destination));
        }
        decoder.Decode(final);
        if (final || decoder.failed_) break;
        // A non-final decode stops 0 to 3 bytes past the safe end, which is where the next
        // window begins.
        skip = uint32_t(decoder.in_ - current) - kWindowStep;
        currentSize = kWindowSize < streamSize - (k + 1) * kWindowStep ? kWindowSize
                                                                        : streamSize - (k + 1) * kWindowStep;
        uint8_t* swap = current;
        current = next;
        next = swap;
        ++k;
    }
    if (outLength) *outLength = decoder.OutputLength();
    return !decoder.failed_;
}
