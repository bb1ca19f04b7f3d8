#pragma once
// The stored layout of a vehicle sound description in the city's ".VSB" file: 288 bytes, a
// key followed by the field groups the vehicle sounds read (VehicleModelData hands out the
// address of each group). Banks and samples with bit 7 set mean "none"; volumes are signed
// percentages. The groups may lie unaligned in the file: Read copies one out.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vsb {

constexpr std::uint8_t kNone = 0x80;  // bit 7 of a bank or sample byte
inline bool IsValid(std::uint8_t bankOrSample) { return (bankOrSample & kNone) == 0; }
inline float Percent(std::int8_t volume) { return static_cast<float>(volume) * 0.01f; }

// Level over the engine speed: 0 below a, up to 1 at b, 1 to c, down to 0 at d.
struct Envelope {
    float reference;  // pitch = engine speed / reference
    float a, b, c, d;
};
static_assert(sizeof(Envelope) == 20);

struct LayerSet {
    std::uint8_t bank;
    std::uint8_t samples[4];  // a sample with bit 7 set ends the set
    std::int8_t volume;
    std::uint8_t unused[2];
    Envelope envelopes[4];
};
static_assert(sizeof(LayerSet) == 88 && offsetof(LayerSet, envelopes) == 8);

struct DamageLoop {
    std::uint8_t bank, sample;
    std::int8_t volume;
    std::uint8_t mode;  // 1: keeps following level and pitch
};
static_assert(sizeof(DamageLoop) == 4);

struct Idle {
    std::uint8_t bank, sample;
    std::int8_t volume;
    std::uint8_t fixedPitch;
    float pitchFactor;
    Envelope envelope;
};
static_assert(sizeof(Idle) == 28 && offsetof(Idle, envelope) == 8);

// A one-shot or a loop of one sample.
struct Sound {
    std::uint8_t bank, sample;
    std::int8_t volume;
};
static_assert(sizeof(Sound) == 3);

// Swing: the opening and closing samples; door: the samples for 1 and for 0.
struct SoundPair {
    std::uint8_t bank, first, second;
    std::int8_t volume;
};
static_assert(sizeof(SoundPair) == 4);

struct BumpSet {
    std::uint8_t bank, light, medium, heavy;
    std::int8_t volume;
    std::uint8_t unused[3];
    float lightThreshold, mediumThreshold, heavyThreshold;
};
static_assert(sizeof(BumpSet) == 20 && offsetof(BumpSet, lightThreshold) == 8);

// A copy of the group at p (zeroed when p is null).
template <class T>
T Read(const std::uint8_t* p) {
    T out{};
    if (p) std::memcpy(&out, p, sizeof out);
    return out;
}

}  // namespace vsb
