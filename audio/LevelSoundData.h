#pragma once
// The level sound data file "SOUNDS\GAMEDATA.DAT" (magic "32SG"): an 80-byte header of counts
// and offsets from the start of the file, then the sections the level's sound managers read.
// The whole file is checked once, when it is loaded: a file whose offsets, counts or records
// do not lie inside it counts as missing, so the managers can read it without further checks.
#include <cstddef>
#include <cstdint>

#include "core/Offset.h"

namespace level_sound {

constexpr std::uint32_t kHeaderSize = 80;
constexpr std::uint32_t kImpactSize = 32;
constexpr std::uint32_t kContactSize = 40;
constexpr std::uint32_t kSurfaceSize = 24;
constexpr std::uint32_t kPositional2dSize = 8;
constexpr std::uint32_t kPositionalSize = 40;
constexpr std::uint32_t kObjectKindSize = 40;
constexpr std::uint32_t kAmbienceSize = 16;
constexpr std::uint32_t kReverbSize = 8;
constexpr std::uint32_t kRadioCitySize = 26;
constexpr std::uint32_t kRadioSize = 3 * kRadioCitySize;
constexpr std::uint32_t kCharacterHeaderSize = 24;
constexpr std::uint32_t kCharacterGeneralSize = 12;
constexpr std::uint32_t kCharacterPlayerSize = 7;
constexpr std::uint32_t kCharacterVehicleSize = 16;
constexpr std::uint32_t kCharacterVoiceSize = 20;

// Stored header.
struct Header {
    char magic[4];
    std::uint32_t impactCount, impactOffset;
    std::uint32_t contactCount, contactOffset;
    std::uint32_t surfaceACount, surfaceAOffset;
    std::uint32_t surfaceBCount, surfaceBOffset;
    std::uint32_t positionalCount, positionalOffset;
    std::uint32_t objectKindCount, objectKindOffset;
    std::uint32_t bankCount, bankListOffset;
    std::uint32_t musicOffset;       // read by nothing
    std::uint32_t ambienceOffset;    // 0 = none
    std::uint32_t reverbOffset;
    std::uint32_t radioOffset;       // 0 = none
    std::uint32_t characterOffset;   // 0 = none
};
static_assert(sizeof(Header) == kHeaderSize);
static_assert(offsetof(Header, bankListOffset) == 56 && offsetof(Header, characterOffset) == 76);

// Surface entry, tables A and B.
struct SurfaceEntry {
    std::uint64_t materialMask;
    std::uint8_t bank;          // the first entry's is the whole table's
    std::uint8_t sample;
    std::int8_t volume;
    std::uint8_t altSample;
    std::int8_t altVolume;
    std::uint8_t vehicleKindMask;  // table A only
    std::uint8_t rainSample;
    std::uint8_t unused;
    float pitch;
    float altPitch;
};
static_assert(sizeof(SurfaceEntry) == kSurfaceSize && offsetof(SurfaceEntry, pitch) == 16);

struct ReverbSection {
    std::int32_t preset;  // -1 or 0-15
    float level;
};
static_assert(sizeof(ReverbSection) == kReverbSize);

// True when data is a "32SG" file whose every section, count and record lies inside it.
// A refused file gets a debug message naming what is wrong.
bool Check(BlockView data);

// The header of checked data (read in place; the data is kept 4-byte aligned by its owner).
inline const Header* HeaderOf(const void* data) { return static_cast<const Header*>(data); }

}  // namespace level_sound
