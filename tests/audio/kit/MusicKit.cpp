/*
 * Produces music files and stereo ADPCM data for stream tests, and decodes the latter for
 * comparison. Encoder and reference decoder share one decode step, so the encoder follows the same
 * predictor and step index that a decoder will reach. Encoded blocks or plain tagged bytes become
 * the two sections of a music file, whose header is computed from the file's settings unless a
 * test overrides it. A last helper initialises a stream with thread start set to fail.
 */
#include "audio/kit/MusicKit.h"

#include <algorithm>
#include <cstring>

#include "audio/MusicStream.h"
#include "platform/Thread.h"

namespace musickit {
namespace {
const int kSteps[89] = {7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
                        25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
                        88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
                        307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
                        1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
                        3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
                        12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Indexed by the code without its sign bit: small magnitudes shrink the next step slowly, large
// ones raise it quickly.
const int kIndexMoves[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

struct State {
    int predictor = 0;
    int index = 0;
};

// The textbook decode step: magnitude from the three low bits, sign from the fourth.
int Decode(State& s, int code) {
    const int step = kSteps[s.index];
    // This eighth of a step is added for every code, so code 0 still moves the predictor: by 2
    // when the step is 16.
    int magnitude = step >> 3;
    if (code & 4) magnitude += step;
    if (code & 2) magnitude += step >> 1;
    if (code & 1) magnitude += step >> 2;
    s.predictor += (code & 8) ? -magnitude : magnitude;
    // Holding the predictor to 16 bits is what lets ReferenceDecode narrow the result without
    // loss.
    s.predictor = std::clamp(s.predictor, -32768, 32767);
    // The bounds match the 89 entries of kSteps, so the next lookup stays inside the table.
    s.index = std::clamp(s.index + kIndexMoves[code & 7], 0, 88);
    return s.predictor;
}

// Picks the code greedily, from the full step down to a quarter. From a fresh state the step is 7:
// sample 10 sets bit 4 (3 left), then bit 2 as 7 >> 1 is 3 (0 left), giving code 6. Decode then
// adds 0 + 7 + 3, landing on 10, and moves the index to 6.
int Encode(State& s, int sample) {
    const int step = kSteps[s.index];
    int difference = sample - s.predictor;
    int code = 0;
    if (difference < 0) {
        code = 8;
        difference = -difference;
    }
    if (difference >= step) {
        code |= 4;
        difference -= step;
    }
    if (difference >= step >> 1) {
        code |= 2;
        difference -= step >> 1;
    }
    if (difference >= step >> 2) code |= 1;
    Decode(s, code);  // keep the encoder's state where the decoder's will be
    return code;
}

void Put32(std::string& out, std::size_t at, std::uint32_t value) { std::memcpy(&out[at], &value, 4); }
void Put16(std::string& out, std::size_t at, std::uint16_t value) { std::memcpy(&out[at], &value, 2); }
}  // namespace

// Takes interleaved left and right samples; an odd trailing sample is dropped. blockBytes must be
// even and at least 8: a block holds one frame in its header and two per byte of each channel's
// half, so 36 bytes carry 1 + 2 * 14 = 29 frames.
std::string EncodeAdpcm(const std::vector<std::int16_t>& frames, std::uint32_t blockBytes) {
    const std::size_t count = frames.size() / 2;
    const std::size_t perBlock = blockBytes - 7;
    const std::size_t half = (blockBytes - 8) / 2;
    std::string out;
    State channel[2];
    // Empty input still makes one pass, which yields a single all-zero block; the break below ends
    // it.
    for (std::size_t first = 0; first < count || (count == 0 && out.empty()); first += perBlock) {
        std::string block(blockBytes, '\0');
        auto frameAt = [&](std::size_t f, int c) {
            if (count == 0) return 0;
            // Past the end the last frame repeats, filling up a partial final block without a
            // jump.
            return static_cast<int>(frames[std::min(f, count - 1) * 2 + c]);
        };
        for (int c = 0; c < 2; ++c) {
            // Each block restarts from an exact sample while the step index carries over from the
            // block before. Both go into the block header, so a block can be decoded alone.
            channel[c].predictor = frameAt(first, c);
            Put16(block, c * 4, static_cast<std::uint16_t>(static_cast<std::int16_t>(channel[c].predictor)));
            block[c * 4 + 2] = static_cast<char>(channel[c].index);
            for (std::size_t k = 0; k < 2 * half; ++k) {
                const int code = Encode(channel[c], frameAt(first + 1 + k, c));
                char& byte = block[8 + c * half + k / 2];
                // The earlier sample goes in the low four bits, the order ReferenceDecode reads
                // them in.
                byte = static_cast<char>(static_cast<std::uint8_t>(byte) | (k % 2 ? code << 4 : code));
            }
        }
        out += block;
        if (count == 0) break;
    }
    return out;
}

// Answers interleaved frames. A trailing partial block is ignored, and blockBytes must be at least
// 8 or the half size would wrap around.
std::vector<std::int16_t> ReferenceDecode(const std::string& blocks, std::uint32_t blockBytes) {
    std::vector<std::int16_t> out;
    const std::size_t half = (blockBytes - 8) / 2;
    for (std::size_t at = 0; at + blockBytes <= blocks.size(); at += blockBytes) {
        const auto* b = reinterpret_cast<const std::uint8_t*>(blocks.data() + at);
        std::vector<std::int16_t> left, right;
        for (int c = 0; c < 2; ++c) {
            std::int16_t first;
            std::memcpy(&first, b + c * 4, 2);
            // Caps the stored index so that a damaged header cannot read past kSteps.
            State s{first, std::min<int>(b[c * 4 + 2], 88)};
            std::vector<std::int16_t>& into = c == 0 ? left : right;
            into.push_back(first);
            for (std::size_t k = 0; k < half; ++k) {
                const int byte = b[8 + c * half + k];
                into.push_back(static_cast<std::int16_t>(Decode(s, byte & 15)));
                into.push_back(static_cast<std::int16_t>(Decode(s, byte >> 4)));
            }
        }
        for (std::size_t f = 0; f < left.size(); ++f) {
            out.push_back(left[f]);
            out.push_back(right[f]);
        }
    }
    return out;
}

// Answers how many encoded bytes decode to exactly quarter bytes, or 0 when whole blocks do not
// fit. A 36-byte block decodes to 4 * 29 = 116 bytes, so 232 gives 72 and 200 gives 0.
std::uint32_t AdpcmReadSize(std::uint32_t quarter, std::uint32_t blockBytes) {
    const std::uint32_t decoded = 4 * (blockBytes - 7);
    return quarter % decoded == 0 ? quarter / decoded * blockBytes : 0;
}

std::string WriteMusicFile(const MusicFile& file) {
    std::string out(2048, '\0');
    // Four bytes per frame, two 16-bit channels: one second at 48000 is 192000 bytes.
    const std::uint32_t quarter = file.quarterSeconds * file.rate * 4;
    const std::uint32_t readSize =
        file.readSize ? *file.readSize
                      : (file.encoding == 1 ? AdpcmReadSize(quarter, file.blockSize) : quarter);
    const std::uint32_t start0 = 2048;
    // Section 1 follows section 0 directly. Overridden starts and lengths alter only the header,
    // not where the data lies.
    const std::uint32_t start1 = start0 + static_cast<std::uint32_t>(file.section[0].size());
    Put32(out, 0, file.magic);
    Put32(out, 4, file.quarterSeconds);
    Put32(out, 8, file.rate);
    Put32(out, 12, file.encoding);
    Put32(out, 16, file.start[0].value_or(start0));
    Put32(out, 20, file.start[1].value_or(start1));
    Put32(out, 24, file.length[0].value_or(static_cast<std::uint32_t>(file.section[0].size())));
    Put32(out, 28, file.length[1].value_or(static_cast<std::uint32_t>(file.section[1].size())));
    Put32(out, 32, readSize);
    Put32(out, 36, file.blockSize);
    out += file.section[0];
    out += file.section[1];
    // Resizes the whole file, not just its header: 100 keeps the fields but cuts off both
    // sections, while a size beyond the end pads with zeros.
    if (file.headerBytes) out.resize(*file.headerBytes);
    return out;
}

void InitWithoutWorker(MusicStream& stream) {
    platform::headless::FailThreadStart();
    stream.Init();
    // Reset right after Init, so that the setting does not carry over to threads started later.
    platform::headless::FailThreadStart(0);
}

// Fills each q-byte read with its own value, so a test can tell which read it got: n = 3 and tag
// 0x10 give runs of 0x10, 0x11 and 0x12. Values wrap after 0xFF.
std::string TaggedReads(int n, std::uint32_t q, std::uint8_t tag) {
    std::string out;
    for (int i = 0; i < n; ++i) out += std::string(q, static_cast<char>(tag + i));
    return out;
}

}  // namespace musickit
