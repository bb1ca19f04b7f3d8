/*
 * Turns the rise of a vehicle's bump values between two snapshots into one-shot sounds. Init
 * stores the description, Update compares the snapshots and starts a sample on an idle channel,
 * and Update does nothing before Init or after Reset.
 */
#include "audio/BumpSoundSet.h"

#include "audio/VehicleSoundSnapshot.h"

void BumpSoundSet::Init(const vsb::BumpSet& bumps, const VehicleSoundSnapshot& s) {
    Stop();
    bumps_ = bumps;
    ready_ = true;
    position_ = s.position;
    velocity_ = s.velocity;
}

std::uint8_t BumpSoundSet::SampleFor(float rise) const {
    // Tested from heavy down, so the first threshold reached decides the sample.
    if (rise >= bumps_.heavyThreshold) return bumps_.heavy;
    if (rise >= bumps_.mediumThreshold) return bumps_.medium;
    if (rise >= bumps_.lightThreshold) return bumps_.light;
    return vsb::kNone;
}

void BumpSoundSet::Update(const VehicleSoundSnapshot& s, const VehicleSoundSnapshot& previous) {
    if (!ready_) return;
    position_ = s.position;
    velocity_ = s.velocity;
    for (int i = 0; i < 2; ++i) {
        const float outer = s.bumps[2 + i] - previous.bumps[2 + i];
        const float inner = s.bumps[i] - previous.bumps[i];
        const std::uint8_t sample = SampleFor(outer > inner ? outer : inner);
        // A bump that comes while the channel still holds a voice is dropped; it neither restarts
        // the sound nor waits.
        if (channels_[i].voice || !vsb::IsValid(bumps_.bank) || !vsb::IsValid(sample)) continue;
        channels_[i].StartMoving(bumps_.bank, sample, 1.0f, vsb::Percent(bumps_.volume), position_, velocity_);
    }
}

void BumpSoundSet::Stop() {
    for (SoundChannel& channel : channels_) channel.Stop();
}

void BumpSoundSet::Reset() {
    Stop();
    ready_ = false;
}
