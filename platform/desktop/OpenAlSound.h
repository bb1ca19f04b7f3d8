#pragma once
// The OpenAL Soft sound system ("openal"), registered beside the headless one when built.
// Every device mixes in software; a device whose sources take an EFX send counts its sources as
// hardware voices, so EFX means "hardware" mixing with reverb. Duplicates are sources on one
// buffer. Volumes become gains 10^(mB / 2000); 3D buffers use reference distance 5 and maximum
// distance 100 as the game sets them; positions go over with z negated, because the game's frame
// is left-handed and OpenAL's right-handed. The reverb is an EAX-reverb effect slot filled from
// the parameter record. Stream buffers queue one OpenAL buffer per notification region.
#include <cstdint>

#include "platform/Sound.h"

namespace platform::openal {

// Devices are made on the loopback device (ALC_SOFT_loopback): nothing reaches a sound card,
// and RenderLoopback mixes on demand. For tests and benchmarks.
void SetLoopback(bool on);
// Renders frames of 16-bit stereo from a loopback device; false for other devices.
bool RenderLoopback(SoundDevice* device, std::int16_t* frames, int count);
// Stream buffers: a poll thread per device finds the regions played; on the loopback device
// the test polls instead, between renders.
void PollStreams(SoundDevice* device);
// The reverb slot's room gain as the effect holds it; false without reverb.
bool ReadReverbRoomGain(SoundDevice* device, float* gain);

}  // namespace platform::openal
