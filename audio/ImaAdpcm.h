#pragma once
// IMA ADPCM of the music files: blocks holding both channels, each with its own header
// (predictor, step index) and its codes stored channel after channel, two per byte, low
// nibble first. Integer only.
#include <cstdint>

constexpr std::uint32_t kAdpcmBlockHeader = 8;
constexpr int kAdpcmMaxStepIndex = 88;

extern const std::int16_t kAdpcmStepTable[kAdpcmMaxStepIndex + 1];
extern const std::int8_t kAdpcmIndexTable[16];

// One channel's decoder state.
struct AdpcmChannel {
    std::int32_t predictor;
    std::int32_t index;  // 0..88
};

// Decodes one 4-bit code: the new sample, the state moved on.
inline std::int16_t DecodeAdpcmCode(AdpcmChannel& channel, std::uint32_t code) {
    const std::int32_t step = kAdpcmStepTable[channel.index];
    std::int32_t difference = step >> 3;
    if (code & 4) difference += step;
    if (code & 2) difference += step >> 1;
    if (code & 1) difference += step >> 2;
    std::int32_t predictor = (code & 8) ? channel.predictor - difference : channel.predictor + difference;
    if (predictor > 32767) predictor = 32767;
    if (predictor < -32768) predictor = -32768;
    channel.predictor = predictor;
    std::int32_t index = channel.index + kAdpcmIndexTable[code & 15];
    if (index < 0) index = 0;
    if (index > kAdpcmMaxStepIndex) index = kAdpcmMaxStepIndex;
    channel.index = index;
    return static_cast<std::int16_t>(predictor);
}

// Stereo frames of one block of blockBytes (1 + (B - 8) / 2 x 2 = B - 7); 0 when the block
// cannot hold its header and an even code area.
std::uint32_t AdpcmBlockFrames(std::uint32_t blockBytes);

// Decodes one block into out (AdpcmBlockFrames x 2 samples, left then right); a stored step
// index above 88 counts as 88. Answers the frames written.
std::uint32_t DecodeAdpcmBlock(const std::uint8_t* block, std::uint32_t blockBytes, std::int16_t* out);
