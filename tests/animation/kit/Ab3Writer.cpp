/*
 * Builds animation banks in memory as little-endian bytes, either from descriptions or from a
 * fixed hex table. Ab3Bank walks records and tracks once, filling a record buffer and a string
 * buffer side by side, and joins them behind a 16-byte header at the end, when the string area's
 * offset is known. StillTrack and TurningClip prepare descriptions for it, with keys already
 * packed by EncodeQuat and EncodePosition. The hex table bypasses all of these, so it can be used
 * to check a reader independently of the writer.
 */
#include "animation/kit/Ab3Writer.h"

#include <cmath>
#include <cstring>
#include <string>

namespace animkit {
namespace {
void PutU16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Ab3PutU32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void PutF32(Bytes& b, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    Ab3PutU32(b, u);
}
void PutWords(Bytes& b, const std::vector<KeyWords>& keys) {
    for (const KeyWords& k : keys)
        for (int16_t w : k) PutU16(b, uint16_t(w));
}

// Takes two characters per byte and skips blanks only between bytes, so every group must have an
// even number of digits. A character that is not a hex digit at the start of a pair makes
// std::stoul throw.
Bytes FromHex(const char* hex) {
    Bytes out;
    for (const char* p = hex; *p;) {
        if (*p == ' ' || *p == '\n') {
            ++p;
            continue;
        }
        out.push_back(uint8_t(std::stoul(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}

// Groups are in stored byte order, low byte first, so 0.5 (0x3f000000) reads 0000003f. The offsets
// are typed by hand: changing a record's size means updating the string area offset in the header,
// and changing a name's length means updating the name offsets after it.
const char kTwoRecordBank[] =
    // header: word 0, 2 records, word 8, string area at 184
    "00000000 02000000 00000000 b8000000"
    // record ANIM at 16: three words, flags 0, 2 tracks, blend-in 0.5, blend-out 0.25, third 7,
    // word 32, name at 0
    "00000000 00000000 00000000 00000000 02000000 0000003f 0000803e 07000000 00000000 00000000"
    // track BONE at 56: R 2, P 1, name at 5; times 0, 512; values (1, 1, 0), (0, 0, 0); time 0;
    // value (128, -256, 64)
    "0200 0100 05000000 0000 0002 0100 0100 0000 0000 0000 0000 0000 8000 00ff 4000"
    // track ROOT at 88: R 1, P 2, name at 10; time 0; value (1, 1, 0); times 0, 7680; values
    // (0, 0, 0), (0, 0, 1280)
    "0100 0200 0a000000 0000 0100 0100 0000 0000 001e 0000 0000 0000 0000 0000 0005"
    // record WAVE at 120: flags 9, 1 track, blend-in 1.0, blend-out 2.0, third 0, name at 15
    "00000000 00000000 00000000 09000000 01000000 0000803f 00000040 00000000 00000000 0f000000"
    // track BONE at 160: R 1, P 1, name at 5; time 0; value (1, 1, 0); time 0; value (256, 0, 0)
    "0100 0100 05000000 0000 0100 0100 0000 0000 0001 0000 0000"
    // string area at 184
    "414e494d00 424f4e4500 524f4f5400 5741564500";
}  // namespace

// The largest component is dropped because a reader can rebuild it from the other three. Identity
// (0, 0, 0, 1) drops index 3, whose two bits go into the first two words: (1, 1, 0). At least one
// component must be non-zero, since the scale divides by the largest.
KeyWords EncodeQuat(const Quat& q) {
    float c[4] = {q.x, q.y, q.z, q.w};
    int dropped = 0;
    for (int i = 1; i < 4; ++i)
        if (std::fabs(c[i]) > std::fabs(c[dropped])) dropped = i;
    const float scale = 16383.0f / c[dropped];  // negative when the largest is: negates all
    KeyWords words{};
    int kept = 0;
    for (int i = 0; i < 4; ++i) {
        if (i == dropped) continue;
        int32_t v = int32_t(std::lround(c[i] * scale));
        // The limits keep the doubled value within 16 bits: 32766 at the top, -32768 at the
        // bottom. Doubling also clears bit 0, which the index bits below rely on.
        if (v > 16383) v = 16383;
        if (v < -16384) v = -16384;
        words[kept++] = int16_t(v * 2);
    }
    words[0] = int16_t(words[0] | (dropped & 1));
    words[1] = int16_t(words[1] | (dropped >> 1));
    return words;
}

// (1, -2, 0.5) becomes (128, -256, 64). Coordinates must stay just inside -256..256 to fit 16
// bits; w is not stored.
KeyWords EncodePosition(const Vec4& p) {
    return {int16_t(std::lround(p.x * 128.0f)), int16_t(std::lround(p.y * 128.0f)), int16_t(std::lround(p.z * 128.0f))};
}

Bytes Ab3Bank(const Ab3BankDesc& desc) {
    Bytes records;
    std::string strings;
    // Returns where the name starts within the string area, not within the file. Equal names are
    // stored again each time.
    auto addName = [&strings](const std::string& name) {
        const uint32_t at = uint32_t(strings.size());
        strings += name;
        strings += '\0';
        return at;
    };
    for (const Ab3RecordDesc& r : desc.records) {
        for (int i = 0; i < 3; ++i) Ab3PutU32(records, 0);
        Ab3PutU32(records, r.flags);
        Ab3PutU32(records, r.trackCountOverride >= 0 ? uint32_t(r.trackCountOverride) : uint32_t(r.tracks.size()));
        PutF32(records, r.blendIn);
        PutF32(records, r.blendOut);
        Ab3PutU32(records, r.thirdValue);
        Ab3PutU32(records, 0);
        // The name is added even when its offset is overridden, so the offsets of later names do
        // not shift.
        const uint32_t name = addName(r.name);
        Ab3PutU32(records, r.nameOffsetOverride >= 0 ? uint32_t(r.nameOffsetOverride) : name);
        for (const Ab3TrackDesc& t : r.tracks) {
            PutU16(records, t.rotationCountOverride >= 0 ? uint16_t(t.rotationCountOverride) : uint16_t(t.rotations.size()));
            PutU16(records, t.positionCountOverride >= 0 ? uint16_t(t.positionCountOverride) : uint16_t(t.positions.size()));
            Ab3PutU32(records, addName(t.name));
            // Times and values are separate runs, rotations before positions. A reader finds each
            // run from the two counts, so a count override also shifts where it looks for
            // everything after it.
            for (uint16_t time : t.rotationTimes) PutU16(records, time);
            PutWords(records, t.rotations);
            for (uint16_t time : t.positionTimes) PutU16(records, time);
            PutWords(records, t.positions);
        }
    }
    Bytes file;
    // Records follow the 16-byte header directly, so the strings begin right behind the last
    // record.
    const uint32_t stringArea = uint32_t(16 + records.size());
    Ab3PutU32(file, 0);
    Ab3PutU32(file, desc.recordCountOverride >= 0 ? uint32_t(desc.recordCountOverride) : uint32_t(desc.records.size()));
    Ab3PutU32(file, 0);
    Ab3PutU32(file, desc.stringAreaOverride >= 0 ? uint32_t(desc.stringAreaOverride) : stringArea);
    file.insert(file.end(), records.begin(), records.end());
    file.insert(file.end(), strings.begin(), strings.end());
    return file;
}

Ab3TrackDesc StillTrack(const std::string& name, const Quat& rotation, const Vec4& position, uint16_t lastTime) {
    Ab3TrackDesc t;
    t.name = name;
    t.rotationTimes = {0};
    t.positionTimes = {0};
    // A lastTime of 0 would only repeat the key at time 0, so the track keeps a single key.
    if (lastTime > 0) {
        t.rotationTimes.push_back(lastTime);
        t.positionTimes.push_back(lastTime);
    }
    t.rotations.assign(t.rotationTimes.size(), EncodeQuat(rotation));
    t.positions.assign(t.positionTimes.size(), EncodePosition(position));
    return t;
}

Ab3RecordDesc TurningClip(const std::string& name, int boneTracks, int keys, uint16_t lastTime, bool rootMotion) {
    Ab3RecordDesc r;
    r.name = name;
    // Bit 0 clear tells that the last track is the root's, which is why the extra track goes with
    // flags 0.
    r.flags = rootMotion ? 0 : 1;
    const int tracks = boneTracks + (rootMotion ? 1 : 0);
    for (int t = 0; t < tracks; ++t) {
        Ab3TrackDesc track;
        track.name = name + "_B" + std::to_string(t);
        // A different axis per track; each key a further step of turn.
        const float ax = float(t % 3) + 0.5f, ay = float((t + 1) % 4) - 1.0f, az = float(t % 5) * 0.3f + 0.2f;
        const float axisLength = std::sqrt(ax * ax + ay * ay + az * az);
        for (int k = 0; k < keys; ++k) {
            // The last key lands exactly on lastTime and those between round down: 4 keys up to
            // 100 give 0, 33, 66, 100. A single key avoids dividing by zero.
            const uint16_t time = keys > 1 ? uint16_t(uint32_t(lastTime) * uint32_t(k) / uint32_t(keys - 1)) : 0;
            const float angle = 0.35f * float(k) + 0.1f * float(t);
            const float s = std::sin(angle / 2.0f) / axisLength;
            track.rotationTimes.push_back(time);
            track.rotations.push_back(EncodeQuat(Quat(ax * s, ay * s, az * s, std::cos(angle / 2.0f))));
            track.positionTimes.push_back(time);
            // z grows by 0.5, or 64 stored steps, per key. Key 511 stores 32704 and key 512 would
            // need 32768, so a clip can have at most 512 keys.
            track.positions.push_back(EncodePosition(Vec4(0.01f * float(t), 1.0f, 0.5f * float(k), 1.0f)));
        }
        r.tracks.push_back(std::move(track));
    }
    return r;
}

Bytes TwoRecordBankBytes() { return FromHex(kTwoRecordBank); }

}  // namespace animkit
