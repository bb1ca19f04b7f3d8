#pragma once
// Writes ".AB3" animation banks for tests, benchmarks and fuzz seeds: records of tracks with
// their keys, the names in a string area behind the records. Counts and offsets can be
// overridden to make broken banks. Keys are encoded as the bank stores them.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Quat.h"
#include "core/Vec4.h"

namespace animkit {

using Bytes = std::vector<uint8_t>;
using KeyWords = std::array<int16_t, 3>;

// The stored words of a rotation: scaled so that its largest-magnitude component is +16383
// (negated first when that component is negative), the other three rounded to 15 bits and
// shifted left by one, the dropped component's index in bit 0 of the first two words.
KeyWords EncodeQuat(const Quat& q);
// The stored words of a position, in 1/128 steps, rounded.
KeyWords EncodePosition(const Vec4& p);

struct Ab3TrackDesc {
    std::string name;
    std::vector<uint16_t> rotationTimes;
    std::vector<KeyWords> rotations;
    std::vector<uint16_t> positionTimes;
    std::vector<KeyWords> positions;
    // Stored in place of the key counts when not -1 (the keys written stay as given).
    int32_t rotationCountOverride = -1;
    int32_t positionCountOverride = -1;
};

struct Ab3RecordDesc {
    std::string name;
    uint32_t flags = 0;
    float blendIn = 0.25f;
    float blendOut = 0.3f;
    uint32_t thirdValue = 0;
    std::vector<Ab3TrackDesc> tracks;
    int64_t trackCountOverride = -1;
    int64_t nameOffsetOverride = -1;
};

struct Ab3BankDesc {
    std::vector<Ab3RecordDesc> records;
    int64_t recordCountOverride = -1;
    int64_t stringAreaOverride = -1;
};

Bytes Ab3Bank(const Ab3BankDesc& desc);

// A track holding one rotation and one position from time 0 to lastTime (two keys of each
// kind, or one when lastTime is 0).
Ab3TrackDesc StillTrack(const std::string& name, const Quat& rotation, const Vec4& position, uint16_t lastTime = 0);
// A clip of boneTracks bone tracks (and a root-motion track when rootMotion) with keys keys of
// each kind spread evenly over 0 .. lastTime: rotations turning about a different axis per
// track, the root moving forwards.
Ab3RecordDesc TurningClip(const std::string& name, int boneTracks, int keys, uint16_t lastTime, bool rootMotion);

// A two-record bank typed byte by byte from the stored tables, not through Ab3Bank. "ANIM"
// (flags 0, blend-in 0.5, blend-out 0.25, third value 7): bone track "BONE" (rotation keys
// identity at 0 and (1, 0, 0, 0) at 512; one position key (128, -256, 64)) and root track
// "ROOT" (positions (0, 0, 0) at 0 and (0, 0, 1280) at 7680). "WAVE" (flags 9, blend-in 1.0,
// blend-out 2.0): one bone track "BONE" at position (256, 0, 0). 204 bytes.
Bytes TwoRecordBankBytes();

}  // namespace animkit
