#pragma once
// The ".acp" personality file: a count word (bits 0-30; bit 31 = every entry carries an explicit
// size word), then per personality {instance count, group count, groups}, per group {entry
// count, entries}, per entry {size word when explicit, type, parameter words}. Little-endian
// 32-bit words, no magic. ParseAcpImage checks the whole image before anything is built: a bad
// image is refused as a whole with a debug message.
#include <cstddef>
#include <cstdint>

// One entry as the behaviours read it: {size in bytes, type, weight, parameter words}, the words
// the file does not give holding the type's defaults.
struct AcpEntry {
    static constexpr int32_t kMaxWords = 13;
    uint32_t words[kMaxWords] = {};

    uint32_t Size() const { return words[0]; }
    uint32_t Type() const { return words[1]; }
    float Weight() const { return Float(0); }
    // Word 2 + i as a float (0 the weight); ParamF and Word give parameter i after the weight.
    float Float(int32_t i) const;
    float ParamF(int32_t i) const { return Float(i + 1); }
    uint32_t Word(int32_t i) const { return words[3 + i]; }
    bool Flag(int32_t i) const { return Word(i) != 0; }
};

namespace acp {
inline constexpr uint32_t kExplicitBit = 0x80000000u;
inline constexpr uint32_t kMaxPersonalities = 32;
inline constexpr uint32_t kMaxGroups = 4;
inline constexpr uint32_t kMaxEntries = 4;
inline constexpr uint32_t kMaxInstances = 32;
inline constexpr uint32_t kMaxWaypointEntries = 4;

// Behaviour type codes.
enum Type : uint32_t {
    kGoTo = 0, kAvoid = 2, kWander = 3, kFollowPath = 4, kWaypoint = 5, kAttack = 6,
    kCohesion = 7, kSeparation = 8, kDodge = 9, kFlee = 11,
};

// Entry length in the file without a size word (type word included).
uint32_t ImplicitLength(uint32_t type);
// Length of the in-memory record (size word included): the most an explicit size may give.
uint32_t RecordLength(uint32_t type);
// The record with the type's defaults (size = record length is not set: size = 0).
AcpEntry DefaultEntry(uint32_t type);
// Types 0, 2-9 and 11 name a behaviour.
bool KnownType(uint32_t type);
// Whether parameter word i (after the weight) of the type holds a float.
bool IsFloatParam(uint32_t type, int32_t i);
}  // namespace acp

struct AcpGroup {
    uint32_t entryCount = 0;
    AcpEntry entries[acp::kMaxEntries];
};

struct AcpPersonality {
    uint32_t instanceCount = 0;
    uint32_t groupCount = 0;
    AcpGroup groups[acp::kMaxGroups];
};

struct AcpImage {
    uint32_t count = 0;
    bool explicitSizes = false;
    AcpPersonality personalities[acp::kMaxPersonalities];
};

// Parses and checks the image; false (debug message naming the file) when it breaks a limit:
// more than 32 personalities, 4 groups, 4 entries, 32 instances or 4 waypoint entries in one
// personality; an explicit size under 8 or over the record; types 1, 10 or above 11; a
// non-finite float; a record running past the end of the data.
bool ParseAcpImage(const uint8_t* data, size_t size, const char* name, AcpImage* out);
