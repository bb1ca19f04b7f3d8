/*
 * Drives the listener's reverb from a table of 16 fixed parameter records. Open creates a small 3D
 * hardware buffer, which is never played here, and keeps it only if the reverb passes its checks.
 * Set filters out repeated settings, then Apply copies a table record, replaces its reverb level
 * and sends it through that buffer. Set does nothing until Open has succeeded, and again after
 * Close.
 */
#include "audio/EaxReverb.h"

#include <cmath>

#include "audio/SoundVolume.h"

namespace {
using platform::ReverbParameters;

// Level changes up to this size are not sent. The comparison is with the last level sent, so small
// steps add up: after 0.5, a request for 0.5008 is dropped but 0.5016 goes through.
constexpr float kLevelTolerance = 0.001f;
constexpr std::int32_t kReverbOff = -10000;

// Fills the record by position, so the values must follow the member order of ReverbParameters.
// The two zero vectors and the 0.0f before flags are the same for every preset and so are not
// arguments.
constexpr ReverbParameters Preset(std::uint32_t environment, float size, float diffusion, std::int32_t room,
                                  std::int32_t roomHF, std::int32_t roomLF, float decay, float decayHF, float decayLF,
                                  std::int32_t early, float earlyDelay, std::int32_t reverb, float reverbDelay,
                                  float echoTime, float echoDepth, float modulationTime, float modulationDepth,
                                  float airAbsorption, float hfReference, float lfReference, std::uint32_t flags) {
    return ReverbParameters{environment,     size,          diffusion,   room,        roomHF,     roomLF,
                            decay,           decayHF,       decayLF,     early,       earlyDelay, {0, 0, 0},
                            reverb,          reverbDelay,   {0, 0, 0},   echoTime,    echoDepth,  modulationTime,
                            modulationDepth, airAbsorption, hfReference, lfReference, 0.0f,       flags};
}

// The row number is the preset number callers pass, so moving a row changes what they hear. Apply
// overwrites the reverb column; an edit there shows only through ReverbPreset.
constexpr ReverbParameters kPresets[kReverbPresetCount] = {
    Preset(2, 1.9f, 1.0f, -1000, -454, 0, 0.4f, 0.83f, 1.0f, -1646, 0.002f, 53, 0.003f, 0.25f, 0.0f, 0.25f, 0.0f, -5.0f,
           5000.0f, 250.0f, 0x3F),
    Preset(12, 1.8f, 1.0f, -1000, -300, 0, 1.49f, 0.59f, 1.0f, -1219, 0.007f, 441, 0.011f, 0.25f, 0.0f, 0.25f, 0.0f,
           -5.0f, 5000.0f, 250.0f, 0x3F),
    Preset(6, 21.6f, 1.0f, -1000, -476, 0, 4.32f, 0.59f, 1.0f, -789, 0.02f, -289, 0.03f, 0.25f, 0.0f, 0.25f, 0.0f,
           -5.0f, 5000.0f, 250.0f, 0x3F),
    Preset(14, 7.5f, 0.3f, -1000, -270, 0, 1.49f, 0.86f, 1.0f, -1204, 0.007f, -4, 0.011f, 0.125f, 0.95f, 0.25f, 0.0f,
           -5.0f, 5000.0f, 250.0f, 0x3F),
    Preset(20, 8.3f, 1.0f, -1000, 0, 0, 1.65f, 1.5f, 1.0f, -1363, 0.008f, -1153, 0.012f, 0.25f, 0.0f, 0.25f, 0.0f,
           -5.0f, 5000.0f, 250.0f, 0x1F),
    Preset(26, 3.0f, 0.78f, -1100, -300, -100, 1.79f, 1.12f, 0.91f, -1700, 0.046f, -2800, 0.028f, 0.25f, 0.2f, 0.25f,
           0.0f, 0.0f, 5000.0f, 250.0f, 0x20),
    Preset(26, 3.0f, 0.74f, -1100, -300, -100, 3.01f, 1.23f, 0.91f, -700, 0.046f, -1000, 0.028f, 0.125f, 0.21f, 0.25f,
           0.0f, 0.0f, 5000.0f, 250.0f, 0x20),
    Preset(26, 3.0f, 0.82f, -1500, -700, -100, 3.57f, 1.12f, 0.91f, -1500, 0.059f, -1100, 0.037f, 0.25f, 0.14f, 0.25f,
           0.0f, 0.0f, 5000.0f, 250.0f, 0x20),
    Preset(26, 1.1f, 0.8f, -700, 0, -200, 0.17f, 2.0f, 0.41f, 500, 0.007f, -500, 0.015f, 0.25f, 0.0f, 0.25f, 0.0f, 0.0f,
           10268.2f, 251.0f, 0x20),
    Preset(26, 1.1f, 0.8f, -900, -400, 0, 0.17f, 0.75f, 0.41f, 0, 0.01f, -600, 0.0f, 0.25f, 0.0f, 0.25f, 0.0f, 0.0f,
           10268.2f, 251.0f, 0x20),
    Preset(26, 1.6f, 1.0f, -800, -2000, -600, 0.13f, 0.41f, 0.46f, -200, 0.01f, 300, 0.01f, 0.25f, 0.0f, 0.25f, 0.0f,
           0.0f, 10268.2f, 251.0f, 0x20),
    Preset(26, 1.8f, 0.82f, -1200, -200, -600, 1.72f, 0.65f, 1.31f, -300, 0.01f, -200, 0.024f, 0.119f, 0.07f, 0.25f,
           0.0f, 0.0f, 3762.6f, 362.5f, 0x20),
    Preset(26, 1.9f, 0.82f, -1200, -200, -600, 2.76f, 0.65f, 1.31f, -1100, 0.022f, -400, 0.023f, 0.174f, 0.07f, 0.25f,
           0.0f, 0.0f, 3762.6f, 362.5f, 0x20),
    Preset(26, 1.9f, 0.75f, -1200, -300, -400, 4.24f, 0.51f, 1.31f, -1500, 0.039f, -600, 0.023f, 0.231f, 0.07f, 0.25f,
           0.0f, 0.0f, 3762.6f, 362.5f, 0x20),
    Preset(21, 1.7f, 0.8f, -1000, -1000, 0, 2.81f, 0.14f, 1.0f, 429, 0.014f, 1023, 0.021f, 0.25f, 0.0f, 0.25f, 0.0f,
           -5.0f, 5000.0f, 250.0f, 0x3F),
    Preset(22, 1.8f, 1.0f, -1000, -4000, 0, 1.49f, 0.1f, 1.0f, -449, 0.007f, 1700, 0.011f, 0.25f, 0.0f, 1.18f, 0.348f,
           -5.0f, 5000.0f, 250.0f, 0x3F),
};
}  // namespace

// There is no range check: preset must be 0 to 15, and the -1 that Set takes for off is not valid
// here.
const ReverbParameters& ReverbPreset(int preset) { return kPresets[preset]; }

bool EaxReverb::Open(platform::SoundDevice* device) {
    using namespace platform;
    // Reopening drops the earlier probe first, or its pointer would be overwritten without a
    // release.
    Close();
    SoundBufferDesc desc{};
    desc.flags = sound_buffer::kCtrl3D | sound_buffer::kLocHardware;
    desc.bytes = 64;
    desc.format = {22050, 1, 16};
    if (device->CreateBuffer(desc, &probe_) != kSoundOk || !probe_) {
        probe_ = nullptr;
        return false;
    }
    bool get = false;
    bool set = false;
    if (probe_->Query3D() != kSoundOk || probe_->QueryReverbSend() != kSoundOk ||
        probe_->QueryReverbSupport(&get, &set) != kSoundOk || !get || !set) {
        Close();
        return false;
    }
    open_ = true;
    // With -1 stored, the first Set of a real preset differs from it and is sent whatever its
    // level.
    preset_ = -1;
    return true;
}

// The send is released before the buffer it belongs to. The last preset and level stay readable
// afterwards.
void EaxReverb::Close() {
    if (probe_) {
        probe_->ReleaseReverbSend();
        probe_->Release();
    }
    probe_ = nullptr;
    open_ = false;
}

void EaxReverb::Set(int preset, float level) {
    if (!open_) return;
    if (preset == preset_ && std::fabs(level - level_) <= kLevelTolerance) return;
    preset_ = preset;
    level_ = level;
    Apply();
}

// Off still sends a complete record: preset 0 with -10000 in its reverb field instead of a
// converted level. Callers must have checked open_, as probe_ is used without a test.
void EaxReverb::Apply() {
    ReverbParameters parameters = kPresets[preset_ < 0 ? 0 : preset_];
    parameters.reverb = preset_ < 0 ? kReverbOff : LinearToSoundVolume(level_);
    probe_->SetReverb(parameters);
}
