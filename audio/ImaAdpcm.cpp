/*
 * Turns one stereo ADPCM block into interleaved 16-bit samples. DecodeAdpcmBlock checks the size
 * through AdpcmBlockFrames, reads both channel headers, then has DecodeChannel run each channel's
 * codes through DecodeAdpcmCode. State starts afresh from each block's headers, so blocks can be
 * decoded in any order.
 */
#include "audio/ImaAdpcm.h"

#include <cstring>

const std::int16_t kAdpcmStepTable[kAdpcmMaxStepIndex + 1] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Bit 3 of a code is only the sign, so the second half repeats the first: small codes lower the
// step index by 1, larger ones raise it by 2 to 8.
const std::int8_t kAdpcmIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// A 36-byte block leaves 28 code bytes, 14 per channel. They give 28 samples each, and the
// header's predictor adds one: 29 = 36 - 7.
std::uint32_t AdpcmBlockFrames(std::uint32_t blockBytes) {
    if (blockBytes < kAdpcmBlockHeader || (blockBytes - kAdpcmBlockHeader) % 2 != 0) return 0;
    return blockBytes - 7;
}

namespace {
AdpcmChannel ReadChannelHeader(const std::uint8_t* at) {
    std::int16_t predictor;
    std::memcpy(&predictor, at, sizeof predictor);
    const std::int32_t index = at[2] > kAdpcmMaxStepIndex ? kAdpcmMaxStepIndex : at[2];
    return {predictor, index};
}

// Fills every other sample of out[2..] from count bytes of codes.
void DecodeChannel(AdpcmChannel channel, const std::uint8_t* codes, std::uint32_t count, std::int16_t* out) {
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t byte = codes[i];
        out[0] = DecodeAdpcmCode(channel, byte & 15);
        out[2] = DecodeAdpcmCode(channel, byte >> 4);
        out += 4;
    }
}
}  // namespace

std::uint32_t DecodeAdpcmBlock(const std::uint8_t* block, std::uint32_t blockBytes, std::int16_t* out) {
    const std::uint32_t frames = AdpcmBlockFrames(blockBytes);
    if (frames == 0) return 0;
    const AdpcmChannel left = ReadChannelHeader(block);
    const AdpcmChannel right = ReadChannelHeader(block + 4);
    out[0] = static_cast<std::int16_t>(left.predictor);
    out[1] = static_cast<std::int16_t>(right.predictor);
    const std::uint32_t half = (blockBytes - kAdpcmBlockHeader) / 2;
    // Offsets 2 and 3 skip the first frame, and each call fills its own side of the stereo pairs.
    DecodeChannel(left, block + kAdpcmBlockHeader, half, out + 2);
    DecodeChannel(right, block + kAdpcmBlockHeader + half, half, out + 3);
    return frames;
}
