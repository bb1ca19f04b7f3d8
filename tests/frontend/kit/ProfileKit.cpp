/*
 * Builds, as byte strings in memory, a profile block and two small sound files for tests to use.
 * The block starts as zeros, and its constructor lays defaults over them, including the table of
 * 50 key bindings packed by DefaultBindingRowBytes. The offset setters write into the same string
 * and return the writer, so a test can chain further calls, and a later write to an offset
 * replaces the default there. Numbers go in with the host's byte order and no padding beyond what
 * the offsets leave.
 */
#include "frontend/kit/ProfileKit.h"

#include <cstring>

namespace testkit {

namespace {

// Overwrites bytes in place and never grows the string, so offset + size must lie within its
// length; nothing checks this.
void PutBytes(std::string& bytes, uint32_t offset, const void* value, size_t size) {
    std::memcpy(&bytes[offset], value, size);
}

// group, action, two-way, key A, key B, kind A, code A, direction A, kind B, code B,
// direction B, text A, text B.
struct KitBindingRow {
    int32_t values[13];
};

// A one-way row holds the same key, kind, code and direction in both bindings, and -1 as its
// second text. A two-way row has two texts and differs in direction: action 25 pairs key 0x1F,
// direction 0, text 12 with key 0x11, direction 1, text 13, both on code 0x1.
const KitBindingRow kKitDefaultRows[50] = {
    {{0, 33, 0, 0x39, 0x39, 0, 0x4000, 0, 0, 0x4000, 0, 0, -1}},
    {{0, 32, 0, 0x52, 0x52, 0, 0x1008, 0, 0, 0x1008, 0, 65, -1}},
    {{0, 20, 0, 0x2E, 0x2E, 0, 0x4000, 0, 0, 0x4000, 0, 39, -1}},
    {{0, 10, 0, 0x47, 0x47, 1, 0x3, 0, 1, 0x3, 0, 2, -1}},
    {{0, 11, 0, 0x4F, 0x4F, 1, 0x3, 1, 1, 0x3, 1, 3, -1}},
    {{0, 12, 0, 0x4B, 0x4B, 1, 0x0, 0, 1, 0x0, 0, 4, -1}},
    {{0, 13, 0, 0x4D, 0x4D, 1, 0x0, 1, 1, 0x0, 1, 5, -1}},
    {{0, 14, 0, 0x48, 0x48, 1, 0x1, 1, 1, 0x1, 1, 6, -1}},
    {{0, 15, 0, 0x50, 0x50, 1, 0x1, 0, 1, 0x1, 0, 7, -1}},
    {{0, 16, 0, 0x49, 0x49, 1, 0x2, 0, 1, 0x2, 0, 8, -1}},
    {{0, 17, 0, 0x51, 0x51, 1, 0x2, 1, 1, 0x2, 1, 9, -1}},
    {{0, 9, 0, 0x52, 0x52, 0, 0x1006, 0, 0, 0x1006, 0, 10, -1}},
    {{0, 18, 0, 0x4C, 0x4C, 0, 0x1007, 0, 0, 0x1007, 0, 11, -1}},
    {{1, 25, 1, 0x1F, 0x11, 1, 0x1, 0, 1, 0x1, 1, 12, 13}},
    {{1, 26, 1, 0x1E, 0x20, 1, 0x0, 0, 1, 0x0, 1, 14, 15}},
    {{1, 27, 1, 0xC9, 0xD1, 1, 0x5, 0, 1, 0x5, 1, 16, 17}},
    {{1, 28, 1, 0x4B, 0x4D, 1, 0x2, 0, 1, 0x2, 1, 18, 19}},
    {{1, 29, 1, 0x48, 0x50, 1, 0x4, 0, 1, 0x4, 1, 20, 21}},
    {{1, 24, 0, 0x1D, 0x1D, 0, 0x4000, 0, 0, 0x4000, 0, 22, -1}},
    {{2, 30, 1, 0x4000, 0x4000, 1, 0x0, 0, 1, 0x0, 1, 25, 26}},
    {{2, 60, 0, 0x2C, 0x2C, 0, 0x1002, 0, 0, 0x1002, 0, 27, -1}},
    {{2, 61, 0, 0x2D, 0x2D, 0, 0x1003, 0, 0, 0x1003, 0, 28, -1}},
    {{2, 31, 1, 0x4000, 0x4000, 1, 0x1, 0, 1, 0x1, 1, 29, 30}},
    {{2, 62, 0, 0x21, 0x21, 0, 0x1000, 0, 0, 0x1000, 0, 31, -1}},
    {{2, 63, 0, 0x2F, 0x2F, 0, 0x1001, 0, 0, 0x1001, 0, 32, -1}},
    {{2, 34, 0, 0x28, 0x28, 0, 0x1004, 0, 0, 0x1004, 0, 33, -1}},
    {{2, 35, 0, 0x2B, 0x2B, 0, 0x1006, 0, 0, 0x1006, 0, 34, -1}},
    {{2, 36, 0, 0x39, 0x39, 0, 0x1007, 0, 0, 0x1007, 0, 35, -1}},
    {{2, 37, 0, 0x35, 0x35, 0, 0x1005, 0, 0, 0x1005, 0, 36, -1}},
    {{2, 38, 0, 0x12, 0x12, 0, 0x1009, 0, 0, 0x1009, 0, 37, -1}},
    {{2, 39, 0, 0x23, 0x23, 0, 0x100A, 0, 0, 0x100A, 0, 38, -1}},
    {{2, 21, 0, 0x14, 0x14, 0, 0x4000, 0, 0, 0x4000, 0, 40, -1}},
    {{2, 22, 1, 0x1E, 0x20, 1, 0x2, 0, 1, 0x2, 1, 41, 42}},
    {{2, 23, 1, 0x11, 0x1F, 1, 0x3, 0, 1, 0x3, 1, 44, 43}},
    {{2, 55, 0, 0xC8, 0xC8, 1, 0x1, 1, 1, 0x1, 1, 45, -1}},
    {{2, 56, 0, 0xD0, 0xD0, 1, 0x1, 0, 1, 0x1, 0, 46, -1}},
    {{2, 57, 0, 0xCB, 0xCB, 1, 0x0, 0, 1, 0x0, 0, 47, -1}},
    {{2, 58, 0, 0xCD, 0xCD, 1, 0x0, 1, 1, 0x0, 1, 48, -1}},
    {{2, 59, 0, 0x1C, 0x1C, 0, 0x1004, 1, 0, 0x1004, 1, 49, -1}},
    {{3, 41, 1, 0x1F, 0x11, 1, 0x1, 0, 1, 0x1, 1, 51, 50}},
    {{3, 42, 1, 0x1E, 0x20, 1, 0x0, 0, 1, 0x0, 1, 52, 53}},
    {{3, 43, 0, 0x12, 0x12, 0, 0x1009, 0, 0, 0x1009, 0, 54, -1}},
    {{3, 44, 1, 0x4B, 0x4D, 1, 0x2, 0, 1, 0x2, 1, 55, 56}},
    {{3, 45, 1, 0x48, 0x50, 1, 0x5, 0, 1, 0x5, 1, 57, 58}},
    {{3, 48, 0, 0xF, 0xF, 0, 0x100A, 0, 0, 0x100A, 0, 59, -1}},
    {{3, 49, 0, 0x4C, 0x4C, 0, 0x100B, 0, 0, 0x100B, 0, 60, -1}},
    {{3, 50, 0, 0x10, 0x10, 0, 0x100C, 0, 0, 0x100C, 0, 61, -1}},
    {{3, 51, 0, 0x13, 0x13, 0, 0x100D, 0, 0, 0x100D, 0, 62, -1}},
    {{3, 52, 0, 0x39, 0x39, 0, 0x100E, 0, 0, 0x100E, 0, 63, -1}},
    {{3, 54, 0, 0x1D, 0x1D, 0, 0x100F, 0, 0, 0x100F, 0, 64, -1}},
};

}  // namespace

// Gives 2600 bytes, 52 for each row in table order: 12 of head, two bindings of 16, and 8 of
// texts.
std::string DefaultBindingRowBytes() {
    std::string bytes(50 * 52, '\0');
    for (int i = 0; i < 50; ++i) {
        const int32_t* v = kKitDefaultRows[i].values;
        const uint32_t at = uint32_t(i) * 52;
        const int32_t head[3] = {v[0], v[1], v[2]};
        PutBytes(bytes, at, head, 12);
        // Two bindings of 16 bytes: key, kind, code, direction byte.
        for (int b = 0; b < 2; ++b) {
            // The keys sit side by side but kind, code and direction come in threes, hence the two
            // strides: for b = 1 this takes v[4], v[8] and v[9], and the direction below is v[10].
            const int32_t binding[3] = {v[3 + b], v[5 + b * 3], v[6 + b * 3]};
            PutBytes(bytes, at + 12 + uint32_t(b) * 16, binding, 12);
            // Only one byte of the last four is written, at 24 and 40 within the row; the three
            // after it keep the zeros of the fill.
            bytes[at + 12 + uint32_t(b) * 16 + 12] = char(v[7 + b * 3]);
        }
        const int32_t texts[2] = {v[11], v[12]};
        PutBytes(bytes, at + 44, texts, 8);
    }
    return bytes;
}

// Any offset not set here reads as zero. The platform values fill the fields that differ between
// setups, while the rest are fixed.
ProfileBlockWriter::ProfileBlockWriter(const ProfilePlatformValues& p, uint8_t eax) : bytes_(kSize, '\0') {
    F32(kMotionBlur, 0.6f).F32(8, 1.0f).U8(12, 1).I32(kHighestMission, 1);
    I32(kAudioLanguage, p.audioLanguage).I32(kTextLanguage, p.textLanguage).I32(40, p.soundMode);
    I32(kOverallVolume, 100).I32(kEffectsVolume, 100).I32(kMusicVolume, 60);
    I32(kSampleRate, 44100).U8(kEax, eax);
    I32(336, p.wordA).I32(340, p.wordB).I32(kDisplayAspect, p.aspect);
    // Subtitles start switched on for regions 2 and 3 only.
    U8(kVibration, p.vibration).U8(kSubtitles, p.region == 2 || p.region == 3 ? 1 : 0);
    // Gameplay options: mph, inverted, brake, weapon setting 1; steering 50; weapon 0 unlocked;
    // weapon word 0 999; full joint physics.
    for (uint32_t i = 0; i < 4; ++i) U8(kGameplay + i, 1);
    I32(kGameplay + 8, 50).U8(kGameplay + 77, 1).I32(kGameplay + 92, 999).U8(kGameplay + 144, 1);
    const std::string rows = DefaultBindingRowBytes();
    // Replaces as many bytes as it inserts, so the block keeps its size and the fields behind the
    // bindings stay at their offsets.
    bytes_.replace(kBindings, rows.size(), rows);
    F32(kBrightness, 1.0f).I32(kDrawDistance, 1).U8(3204, 1).U8(3205, 1).U8(3206, 1).I32(kFilterLevel, 1);
}

ProfileBlockWriter& ProfileBlockWriter::U8(uint32_t offset, uint8_t value) {
    bytes_[offset] = char(value);
    return *this;
}

ProfileBlockWriter& ProfileBlockWriter::I32(uint32_t offset, int32_t value) {
    PutBytes(bytes_, offset, &value, 4);
    return *this;
}

ProfileBlockWriter& ProfileBlockWriter::F32(uint32_t offset, float value) {
    PutBytes(bytes_, offset, &value, 4);
    return *this;
}

// Stores each character as a 16-bit unit and adds a zero unit, so a text of n characters takes 2n
// + 2 bytes. Bytes behind the terminator are not cleared.
ProfileBlockWriter& ProfileBlockWriter::Text(uint32_t offset, const std::string& text) {
    for (size_t i = 0; i <= text.size(); ++i) {
        // The cast to uint8_t stops sign extension where char is signed: 0xE9 becomes 0x00E9, not
        // 0xFFE9.
        const uint16_t unit = i < text.size() ? uint8_t(text[i]) : 0;
        PutBytes(bytes_, offset + uint32_t(i) * 2, &unit, 2);
    }
    return *this;
}

ProfileBlockWriter& ProfileBlockWriter::DisplayMode(int32_t index, int32_t width, int32_t height, int32_t refresh,
                                                    int32_t format) {
    I32(kDisplayMode, index);
    // The text has the 64 bytes up to the width field, which is 31 characters and the terminator.
    // 1024, 768 and 60 give "1024x768 60Hz", 13 characters in 28 bytes.
    Text(kDisplayMode + 4, std::to_string(width) + "x" + std::to_string(height) + " " + std::to_string(refresh) + "Hz");
    return I32(kDisplayMode + 68, width).I32(kDisplayMode + 72, height).I32(kDisplayMode + 76, refresh).I32(kDisplayMode + 80, format);
}

namespace {

std::string EightByteFile(const std::string& magic, int8_t a, int8_t b, int8_t c, int8_t d) {
    // A longer magic is cut to four characters; a shorter one is not padded, so the file comes out
    // under eight bytes and the values move forward.
    std::string bytes = magic.substr(0, 4);
    for (int8_t value : {a, b, c, d}) bytes += char(value);
    return bytes;
}

}  // namespace

std::string MenuSoundFile(int8_t bank, int8_t move, int8_t accept, int8_t back, const std::string& magic) {
    return EightByteFile(magic, bank, move, accept, back);
}

std::string MusicBankFile(int8_t bankA, int8_t bankB, uint8_t sampleA, uint8_t sampleB, const std::string& magic) {
    // The casts keep the bit pattern, so sample 200 passes through as -56 and is stored as byte
    // 0xC8.
    return EightByteFile(magic, bankA, bankB, int8_t(sampleA), int8_t(sampleB));
}

}  // namespace testkit
