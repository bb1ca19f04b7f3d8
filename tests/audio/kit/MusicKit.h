#pragma once
// Music fixtures: ".XA" files packed field by field (PCM or planar IMA ADPCM), an ADPCM
// encoder and a plain reference decoder, and helpers that run the stream's refills where the
// test chooses.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class MusicStream;

namespace musickit {

// Encodes stereo frames (left, right interleaved) into planar blocks of blockBytes: each
// block's header holds its first frame and the running step indices, then B - 8 codes per
// channel. The last block is padded with its final frame.
std::string EncodeAdpcm(const std::vector<std::int16_t>& frames, std::uint32_t blockBytes);

// Decodes planar blocks with a textbook IMA ADPCM decoder (stereo frames interleaved).
std::vector<std::int16_t> ReferenceDecode(const std::string& blocks, std::uint32_t blockBytes);

struct MusicFile {
    std::uint32_t magic = 0x92783465u;
    std::uint32_t quarterSeconds = 1;
    std::uint32_t rate = 100;
    std::uint32_t encoding = 0;  // 1: ADPCM
    std::uint32_t blockSize = 0;
    // Stored data of each section (PCM bytes or ADPCM blocks), placed one after the other
    // after the header.
    std::string section[2];
    std::optional<std::uint32_t> readSize;  // default: one quarter of PCM, or the blocks making one
    std::optional<std::uint32_t> start[2];
    std::optional<std::uint32_t> length[2];
    std::optional<std::uint32_t> headerBytes;  // cut the file short
};
std::string WriteMusicFile(const MusicFile& file);

// PCM quarter reads: n reads of q bytes, read i filled with the byte tag + i.
std::string TaggedReads(int n, std::uint32_t q, std::uint8_t tag);

// Blocks per read for ADPCM that decode to exactly one quarter (0 when they cannot).
std::uint32_t AdpcmReadSize(std::uint32_t quarter, std::uint32_t blockBytes);

// Initialises the stream without its worker thread, so that refills happen only where the
// test calls RefillPending and the 15 Hz tick never meets a lock held by the worker.
void InitWithoutWorker(MusicStream& stream);

}  // namespace musickit
