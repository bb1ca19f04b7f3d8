#pragma once
// The sound devices of the machine as the engine keeps them: at most eight usable ones, each
// tested once at start and given hardware or software mixing. Every step is written to the
// sound log.
#include <cstdint>

#include "platform/Sound.h"

constexpr int kMaxSoundDevices = 8;
constexpr int kSoundDeviceNameLength = 64;  // UTF-16 units, terminator included
constexpr int kMaxProbedVoices = 150;

enum class SoundMixing : std::uint8_t { Hardware = 0, Software = 1 };

struct SoundDeviceRecord {
    char16_t name[kSoundDeviceNameLength];
    platform::SoundDeviceId id;
    bool hasId;  // false: the default device
    platform::SoundCaps caps;
    SoundMixing mixing;
};

struct SoundDeviceList {
    SoundDeviceRecord records[kMaxSoundDevices];
    std::int32_t count;
};

// Tests one reported device and, when it is usable, adds it to the list. False stops the
// enumeration (the list is full).
bool EnumerateSoundDevice(platform::SoundSystem& system, const platform::SoundDeviceInfo& device,
                          SoundDeviceList* list);

// Enumerates every device of the system into the list (cleared first).
void EnumerateSoundDevices(platform::SoundSystem& system, SoundDeviceList* list);

// How many positional buffers with a reverb send the device can hold in hardware, 0-150.
int ProbeHardwareVoices(platform::SoundDevice* device);

// The record's name, or "-" for an index outside the list.
const char16_t* SoundDeviceName(const SoundDeviceList& list, int index);
