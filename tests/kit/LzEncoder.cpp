#include "kit/LzEncoder.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "core/LzBlock.h"
#include "core/Offset.h"

namespace testkit {

void LzStreamWriter::BeginToken() {
    if (tokensInGroup_ == 16) {
        controlAt_ = stream_.size();
        stream_.push_back(0);
        stream_.push_back(0);
        tokensInGroup_ = 0;
    }
}

void LzStreamWriter::Literal(uint8_t byte) {
    BeginToken();
    stream_.push_back(byte);
    ++tokensInGroup_;
}

void LzStreamWriter::Match(uint32_t index, uint32_t length) {
    assert(index < 4096 && length >= 3 && length <= 18);
    BeginToken();
    uint16_t control = LoadU16(&stream_[controlAt_]);
    control = uint16_t(control | (1u << tokensInGroup_));
    StoreU16(&stream_[controlAt_], control);
    stream_.push_back(uint8_t(((index >> 8) << 4) | (length - 3)));
    stream_.push_back(uint8_t(index & 0xFF));
    ++tokensInGroup_;
}

namespace {

std::vector<uint8_t> WithHeader(uint8_t method, std::span<const uint8_t> body) {
    std::vector<uint8_t> block(LzBlockDecoder::kHeaderSize + body.size(), 0);
    block[0] = method;
    StoreU32(&block[8], uint32_t(block.size()));
    if (!body.empty()) std::memcpy(block.data() + LzBlockDecoder::kHeaderSize, body.data(), body.size());
    return block;
}

// Greedy encoder over a mirror of the decoder's table (positions into data, -1 for the
// entries that still refer to the unwritten text). In place, a token is allowed only while
// the output after it stays at most one window step ahead of where its stream bytes sit in
// the destination; that keeps the output behind every window still to be copied, and a
// literal always satisfies it when the token before did.
std::vector<uint8_t> Encode(std::span<const uint8_t> data, bool inPlace, uint64_t slack) {
    constexpr int kColumns = LzBlockDecoder::kTableColumns;
    std::vector<int32_t> table(LzBlockDecoder::kTableSize, -1);
    uint32_t pending = 0;
    uint32_t column = 0;
    LzStreamWriter writer;
    const uint8_t* bytes = data.data();
    const std::size_t n = data.size();

    auto insert = [&](std::size_t p) {
        table[LzBlockDecoder::Hash(bytes + p) * kColumns + column] = int32_t(p);
        column = (column + 1) % kColumns;
    };

    std::size_t pos = 0;
    while (pos < n) {
        uint32_t bestLength = 0;
        uint32_t bestIndex = 0;
        if (n - pos >= LzBlockDecoder::kMinMatch) {
            const uint32_t row = LzBlockDecoder::Hash(bytes + pos);
            const uint32_t maxLength = uint32_t(std::min<std::size_t>(LzBlockDecoder::kMaxMatch, n - pos));
            for (int c = 0; c < kColumns; ++c) {
                const uint32_t index = row * kColumns + c;
                const int32_t entry = table[index];
                const uint8_t* source = entry < 0 ? LzBlockDecoder::kUnwrittenText : bytes + entry;
                uint32_t length = 0;
                // The output equals data, so an overlapping source reads data ahead of pos.
                while (length < maxLength && source[length] == bytes[pos + length]) ++length;
                if (length > bestLength) {
                    bestLength = length;
                    bestIndex = index;
                }
            }
        }
        if (inPlace && bestLength >= LzBlockDecoder::kMinMatch) {
            const uint64_t bound =
                slack + LzBlockDecoder::kHeaderSize + writer.Stream().size() + LzBlockDecoder::kWindowStep;
            if (pos + bestLength > bound) bestLength = bound > pos ? uint32_t(std::min<uint64_t>(bestLength, bound - pos)) : 0;
        }
        if (bestLength >= LzBlockDecoder::kMinMatch) {
            writer.Match(bestIndex, bestLength);
            const std::size_t start = pos;
            pos += bestLength;
            if (pending > 0) {
                insert(start - pending);
                if (pending == 2) insert(start - 1);
                pending = 0;
            }
            table[(bestIndex & ~uint32_t(kColumns - 1)) + column] = int32_t(start);
            column = (column + 1) % kColumns;
        } else {
            writer.Literal(bytes[pos]);
            ++pos;
            if (++pending == 3) {
                insert(pos - 3);
                pending = 2;
            }
        }
    }
    return writer.Block();
}

}  // namespace

std::vector<uint8_t> LzStreamWriter::Block() const { return WithHeader(0, stream_); }

std::vector<uint8_t> EncodeStoredBlock(std::span<const uint8_t> data) {
    return WithHeader(LzBlockDecoder::kMethodStored, data);
}

std::vector<uint8_t> EncodeLzBlock(std::span<const uint8_t> data) { return Encode(data, false, 0); }

std::vector<uint8_t> EncodeLzBlockInPlace(std::span<const uint8_t> data, uint32_t slack) {
    return Encode(data, true, slack);
}

std::vector<uint8_t> EncodeLzBlockForChunk(std::span<const uint8_t> data, uint32_t bufferSize) {
    assert(data.size() <= bufferSize);
    auto slackFor = [bufferSize](std::size_t length) -> uint64_t {
        const uint64_t stored = RoundUpPow2(length, 2048);
        return std::max<uint64_t>(bufferSize, stored) - stored;
    };
    // A tighter slack only adds literals, which lengthens the block and shrinks its slack
    // again, so this settles within a few rounds; slack 0 is valid in any layout.
    uint64_t slack = slackFor(Encode(data, false, 0).size());
    for (int round = 0; round < 16; ++round) {
        std::vector<uint8_t> block = Encode(data, true, slack);
        const uint64_t actual = slackFor(block.size());
        if (actual >= slack) return block;
        slack = actual;
    }
    return Encode(data, true, 0);
}

}  // namespace testkit
