/*
 * Turns bank data into playable sound in two stages. LoadBank makes one master buffer per sample,
 * and the play calls only claim a voice for a loaded sample. On each Tick the voices update
 * themselves and, when they need hardware, come back to AcquireBuffer, which shares the smaller
 * set of buffer records out by priority. A null device_ is the sound-off state: most calls then
 * return early, while voices_ and records_ exist from Init to Shutdown. Opening another device
 * drops every voice and bank first, so banks have to be loaded again afterwards.
 */
#include "audio/SoundEngine.h"

#include <strings.h>

#include <cstring>

#include "audio/SoundVolume.h"
#include "core/Factory.h"
#include "core/WindowHandle.h"

VELKOR_REGISTER_SERVICE(SoundEngine, CreateOnHeap<SoundEngine>);

namespace {
using namespace platform;

constexpr std::int32_t kListenerPeriod = 3;
constexpr std::uint32_t kSpeakerConfigUnknown = speaker_config::kStereo;
const Vec4 kSoundEngineRestPoint(0.0f, 0.0f, 0.0f, 1.0f);

// Pan and 3D control sit in separate sets because DirectSound does not accept both on one buffer.
constexpr std::uint32_t k2DBufferFlags =
    sound_buffer::kLocDefer | sound_buffer::kCtrlVolume | sound_buffer::kCtrlPan | sound_buffer::kCtrlFrequency;
constexpr std::uint32_t k3DBufferFlags = sound_buffer::kLocDefer | sound_buffer::kMuteAtMaxDistance |
                                         sound_buffer::kCtrlVolume | sound_buffer::kCtrlFrequency |
                                         sound_buffer::kCtrl3D;

bool IsSurroundSpeakers(std::uint32_t config) {
    return config == speaker_config::kQuad || config == speaker_config::kSurround ||
           config == speaker_config::kFivePointOne || config == speaker_config::kSevenPointOne;
}

// Checks table bounds only. Whether the slot holds a loaded sample is decided by Sample().
bool ValidPair(int bank, int sample) {
    return bank >= 0 && bank < kSoundBankCount && sample >= 0 && sample < kSamplesPerBank;
}
}  // namespace

// Devices are listed here rather than in Init, so the count and names can be read, and Init can
// refuse, before anything is allocated.
SoundEngine::SoundEngine() : system_(&CurrentSoundSystem()) { EnumerateSoundDevices(*system_, &devices_); }

SoundEngine::~SoundEngine() { Shutdown(); }

bool SoundEngine::Init() {
    if (devices_.count == 0) return false;
    if (initialised_) return true;
    records_ = new HardwareBufferRecord[kHardwareBufferCount];
    voices_ = new SoundVoice[kSoundVoiceCount];
    device_ = nullptr;
    outputOpen_ = false;
    listenerOpen_ = false;
    listenerMatrix_ = Mat44::Identity();
    listenerPosition_ = kSoundEngineRestPoint;
    listenerVelocity_ = kSoundEngineRestPoint;
    globalPitch_ = 1.0f;
    listenerCountdown_ = 0;
    for (float& level : levels_) level = 1.0f;
    for (SoundBank& bank : banks_) bank.sampleCount = 0;
    // Shutdown leaves current_ as it was, so a later Init reopens the device last used; otherwise
    // the first one listed is taken.
    if (!current_) current_ = &devices_.records[0];
    // A device that will not open does not fail Init. The engine carries on with sound off, and
    // SelectDevice can still open a device later.
    if (!OpenDevice()) current_ = nullptr;
    if (MessageBus* bus = ServiceTable::Get<MessageBus>(ServiceId::MessageBus)) bus->Subscribe(this);
    if (FrameScheduler* scheduler = ServiceTable::Get<FrameScheduler>(ServiceId::FrameScheduler))
        scheduler->AddTimer(this, kSoundTickRate);
    initialised_ = true;
    return true;
}

void SoundEngine::Shutdown() {
    if (initialised_) {
        if (FrameScheduler* scheduler = ServiceTable::Get<FrameScheduler>(ServiceId::FrameScheduler))
            scheduler->RemoveTimer(this);
        if (MessageBus* bus = ServiceTable::Get<MessageBus>(ServiceId::MessageBus)) bus->Unsubscribe(this);
    }
    // Must run while both arrays still exist: it releases the voices and unbinds the records
    // before they are deleted below.
    CloseDevice();
    if (voices_)
        for (int i = 0; i < kSoundVoiceCount; ++i) voices_[i].Release();
    delete[] voices_;
    delete[] records_;
    voices_ = nullptr;
    records_ = nullptr;
    initialised_ = false;
}

bool SoundEngine::SelectDevice(int index, std::uint32_t rate, bool reverbAllowed) {
    if (index >= devices_.count) return false;
    if (index < 0) {
        CloseDevice();
        current_ = nullptr;
        return true;
    }
    const SoundDeviceRecord* record = &devices_.records[index];
    // A failed open leaves current_ null, so asking for the same device again makes a new attempt
    // instead of stopping here.
    if (record == current_ && rate == rate_ && reverbAllowed == reverbAllowed_) return true;
    rate_ = rate;
    reverbAllowed_ = reverbAllowed;
    current_ = record;
    // This also unloads every bank and releases every voice. After a successful change the caller
    // has to load its banks again before anything can play.
    CloseDevice();
    if (!OpenDevice()) {
        current_ = nullptr;
        return false;
    }
    return true;
}

bool SoundEngine::OpenDevice() {
    // Calling this with the device already open returns true and changes nothing; with no chosen
    // device or before Init it returns false.
    if (!current_ || !records_ || device_) return current_ && device_;
    const SoundDeviceId* id = current_->hasId ? &current_->id : nullptr;
    SoundDevice* device = nullptr;
    // The reverb-capable kind is tried first and the standard kind second; only when both fail is
    // the open given up.
    if (system_->CreateDevice(id, SoundDeviceKind::ReverbCapable, &device) != kSoundOk || !device) {
        device = nullptr;
        if (system_->CreateDevice(id, SoundDeviceKind::Standard, &device) != kSoundOk || !device) return false;
    }
    // Stored before the remaining steps so that CloseDevice can release it if one of them fails.
    device_ = device;
    WindowHandle* window = ServiceTable::Get<WindowHandle>(ServiceId::WindowHandle);
    // The cooperative level has to come first, since DirectSound refuses a change of output format
    // below priority level. The output is stereo, 16 bits.
    if (device_->SetCooperativeLevel(window ? window->GetWindow() : kNoWindow, kSoundExclusive) != kSoundOk ||
        device_->SetOutputFormat({rate_, 2, 16}) != kSoundOk) {
        CloseDevice();
        return false;
    }
    outputOpen_ = true;
    if (device_->OpenListener(1.0f, 1.0f, 1.0f) != kSoundOk) {
        CloseDevice();
        return false;
    }
    listenerOpen_ = true;
    std::uint32_t config = 0;
    // Only the low byte names the layout; DirectSound packs the speaker angle into higher bits. A
    // value of 0x00140004 is kept as 4. If the query fails, stereo is assumed.
    speakerConfig_ = device_->GetSpeakerConfig(&config) == kSoundOk ? (config & 0xFF) : kSpeakerConfigUnknown;
    for (int i = 0; i < kHardwareBufferCount; ++i) records_[i].Setup(this, current_->mixing == SoundMixing::Software);
    for (int i = 0; i < kSoundVoiceCount; ++i) voices_[i].BindEngine(this);
    reverbAvailable_ = false;
    // Reverb is optional: when it is not allowed, the device mixes in software or the reverb fails
    // to open, the device still counts as open.
    if (reverbAllowed_ && current_->mixing == SoundMixing::Hardware && reverb_.Open(device_)) {
        reverb_.Set(0, 1.0f);
        reverbAvailable_ = true;
    }
    return true;
}

// The order matters. Voices go first, so their owners get the release callback while records and
// samples still exist, then the records, then the master buffers. The device goes last, because
// UnloadBank does nothing once device_ is null.
void SoundEngine::CloseDevice() {
    if (voices_)
        for (int i = 0; i < kSoundVoiceCount; ++i) voices_[i].Release();
    if (records_)
        for (int i = 0; i < kHardwareBufferCount; ++i) records_[i].Unbind();
    for (int bank = 0; bank < kSoundBankCount; ++bank) UnloadBank(bank);
    reverb_.Close();
    reverbAvailable_ = false;
    listenerOpen_ = false;
    outputOpen_ = false;
    if (device_) device_->Release();
    device_ = nullptr;
}

// Gives null for a slot that is out of range, beyond the bank's count or without a master buffer,
// which is how voices are kept from starting on a sample that failed to load.
SampleRecord* SoundEngine::Sample(int bank, int sample) {
    if (!ValidPair(bank, sample)) return nullptr;
    SoundBank& b = banks_[bank];
    if (static_cast<std::uint32_t>(sample) >= b.sampleCount || !b.samples[sample].master) return nullptr;
    return &b.samples[sample];
}

// Takes the first free voice, or failing that the one with the lowest priority strictly below the
// new sample's. For a sample of priority 100 and voices at 120, 80, 90 and 60, the choice moves
// from 80 to 60. A free voice found later in the scan still wins over both. Voice 0 is skipped,
// being kept for PlayOnVoiceZero.
SoundVoice* SoundEngine::Allocate(int mode, int bank, int sample) {
    if (!device_ || !voices_ || !ValidPair(bank, sample)) return nullptr;
    std::uint32_t threshold = banks_[bank].samples[sample].priority;
    SoundVoice* chosen = nullptr;
    for (int i = 1; i < kSoundVoiceCount; ++i) {
        SoundVoice& voice = voices_[i];
        if (voice.IsFree()) {
            chosen = &voice;
            break;
        }
        // Looping and paused voices are not taken over, whatever their priority.
        if (voice.Flags() & (voice_flags::kLooping | voice_flags::kPaused)) continue;
        if (voice.Priority() < threshold) {
            chosen = &voice;
            threshold = voice.Priority();
        }
    }
    // Start looks the sample up before it releases the old sound, so a failed start leaves the
    // chosen voice as it was.
    if (!chosen || !chosen->Start(mode, bank, sample)) return nullptr;
    return chosen;
}

// These differ only in the mode, which sets the volume category and whether the voice is
// positional. The voice returned stays silent until Play or PlayAt is called on it.
SoundVoice* SoundEngine::PlaySample(int bank, int sample) { return Allocate(kVoice2D, bank, sample); }
SoundVoice* SoundEngine::PlaySample3D(int bank, int sample) { return Allocate(kVoice3D, bank, sample); }
SoundVoice* SoundEngine::PlaySampleCategory4(int bank, int sample) { return Allocate(kVoiceCategory4, bank, sample); }

// Priority plays no part here: force replaces whatever voice 0 is doing, even a loop, and without
// force a busy voice 0 means null.
SoundVoice* SoundEngine::PlayOnVoiceZero(int bank, int sample, bool force) {
    if (!device_ || !voices_ || !ValidPair(bank, sample)) return nullptr;
    SoundVoice& voice = voices_[0];
    if (!voice.IsFree() && !force) return nullptr;
    return voice.Start(kVoiceCategory2, bank, sample) ? &voice : nullptr;
}

bool SoundEngine::MakeMasterBuffer(SampleRecord* record) {
    const bool stereo = (record->flags & sample_flags::kStereo) != 0;
    // The sample's own flags decide the buffer kind, not the mode it is later played in. Only a
    // mono sample without fixed pan gets a 3D buffer.
    const bool flat = (record->flags & (sample_flags::kFixedPan | sample_flags::kStereo)) != 0;
    SoundBufferDesc desc{};
    desc.format = {record->rate, static_cast<std::uint16_t>(stereo ? 2 : 1), 16};
    desc.bytes = record->length;
    desc.flags = flat ? k2DBufferFlags : k3DBufferFlags;
    // The four surround layouts use the light algorithm; any other layout, including the stereo
    // fallback, uses the full one.
    desc.algorithm = flat                                 ? Sound3DAlgorithm::Default
                     : IsSurroundSpeakers(speakerConfig_) ? Sound3DAlgorithm::HrtfLight
                                                          : Sound3DAlgorithm::HrtfFull;
    SoundBuffer* buffer = nullptr;
    if (device_->CreateBuffer(desc, &buffer) != kSoundOk || !buffer) return false;
    if (buffer->Write(0, record->bytes, record->length) != kSoundOk) {
        buffer->Release();
        return false;
    }
    // Set only after the data is written, since a non-null master is what marks a sample as
    // loaded.
    record->master = buffer;
    return true;
}

// Loading stops at the first bad entry and returns false, but the samples before it stay loaded
// and playable. Entries after it keep a null master, which Sample() and UnloadBank both allow for.
bool SoundEngine::LoadBank(int bank, const std::uint8_t* data, std::uint32_t size) {
    if (!device_ || bank < 0 || bank >= kSoundBankCount || !data || size < sizeof(BankHeader)) return false;
    UnloadBank(bank);
    BankHeader header;
    std::memcpy(&header, data, sizeof header);
    SoundBank& target = banks_[bank];
    // A bank that announces 40 samples loads its first 32.
    target.sampleCount = header.sampleCount < kSamplesPerBank ? header.sampleCount : kSamplesPerBank;
    for (SampleRecord& record : target.samples) record = SampleRecord{};
    bool made = true;
    for (std::uint32_t i = 0; i < target.sampleCount && made; ++i) {
        // Worked out in 64 bits so that large offsets cannot wrap past the size check. Entry 1
        // starts at 12 + 20 = 32 and needs a bank of at least 52 bytes.
        const std::uint64_t at = sizeof(BankHeader) + static_cast<std::uint64_t>(i) * sizeof(BankSampleEntry);
        if (at + sizeof(BankSampleEntry) > size) {
            made = false;
            break;
        }
        BankSampleEntry entry;
        std::memcpy(&entry, data + at, sizeof entry);
        const std::uint64_t start = static_cast<std::uint64_t>(header.dataOffset) + entry.offset;
        if (start + entry.length > size || entry.length == 0 || entry.rate == 0) {
            made = false;
            break;
        }
        SampleRecord& record = target.samples[i];
        record.bytes = data + start;
        record.length = entry.length;
        record.rate = entry.rate;
        // Zero is a valid loop value, so only negative ones play once. The 1 stored here goes
        // unchanged into the play flags, where it is the looping bit.
        record.loop = entry.loop >= 0 ? 1u : 0u;
        record.flags = entry.flags;
        record.priority = entry.priority;
        made = MakeMasterBuffer(&record);
        if (!made) record.bytes = nullptr;
    }
    return made;
}

void SoundEngine::UnloadBank(int bank) {
    if (!device_ || bank < 0 || bank >= kSoundBankCount) return;
    SoundBank& target = banks_[bank];
    for (std::uint32_t i = 0; i < target.sampleCount; ++i) {
        SampleRecord& record = target.samples[i];
        if (record.master) record.master->Release();
        record.master = nullptr;
        record.bytes = nullptr;
    }
    target.sampleCount = 0;
}

void SoundEngine::SetCategoryVolume(int index, float level) {
    if (!device_ || index < 0 || index > kLevelMaster) return;
    // Clamps to 0 to 1: 1.5 becomes 1 and -0.2 becomes 0. NaN fails both comparisons and ends as
    // 0.
    levels_[index] = level > 1.0f ? 1.0f : level >= 0.0f ? level : 0.0f;
    if (voices_)
        for (int i = 0; i < kSoundVoiceCount; ++i) voices_[i].MarkVolumeDirty();
}

float SoundEngine::GetCategoryVolume(int index) const {
    // With sound off this returns 0, not the stored level.
    if (!device_ || index < 0 || index > kLevelMaster) return 0.0f;
    return levels_[index];
}

void SoundEngine::SetGlobalPitch(float scale) {
    if (!initialised_) return;
    globalPitch_ = scale;
    for (int i = 0; i < kSoundVoiceCount; ++i) voices_[i].MarkPitchDirty();
}

// Only requests the pause; each voice carries it out in its next Update.
void SoundEngine::PauseAll() {
    if (!device_ || !voices_) return;
    for (int i = 0; i < kSoundVoiceCount; ++i) voices_[i].Pause();
}

// Resumes every paused voice, including those paused one by one before PauseAll.
void SoundEngine::ResumeAll() {
    if (!device_ || !voices_) return;
    for (int i = 0; i < kSoundVoiceCount; ++i) voices_[i].Resume();
}

void SoundEngine::ReleaseAll() {
    if (!voices_) return;
    for (int i = 0; i < kSoundVoiceCount; ++i) voices_[i].Release();
}

void SoundEngine::SetListener(const Mat44* matrix, const Vec4* velocity) {
    if (!initialised_) return;
    listenerMatrix_ = matrix ? *matrix : Mat44::Identity();
    // A velocity without a matrix is ignored. The voices' range test sees the new position at
    // once, the device only at the next listener refresh.
    listenerVelocity_ = matrix && velocity ? *velocity : kSoundEngineRestPoint;
    listenerPosition_ = listenerMatrix_.Row(3);
}

// The result tells whether reverb is available, not whether the preset was applied: one out of
// range changes nothing and still returns true.
bool SoundEngine::SetReverb(int preset, float level) {
    if (!reverbAvailable_) return false;
    if (preset < -1 || preset >= kReverbPresetCount) return true;
    reverb_.Set(preset, level);
    return true;
}

// "off" only lowers the master level, leaving device and banks in place. "on" sets it to full, not
// to the level before.
void SoundEngine::OnMessage(const char* command, const char* argument) {
    if (!command || !argument || strcasecmp(command, "sound") != 0) return;
    if (strcasecmp(argument, "on") == 0)
        SetCategoryVolume(kLevelMaster, 1.0f);
    else if (strcasecmp(argument, "off") == 0)
        SetCategoryVolume(kLevelMaster, 0.0f);
}

void SoundEngine::Tick() {
    if (!device_ || !voices_) return;
    recordsKnown_ = false;
    // Counting 3, 2, 1 refreshes the listener on every third tick, about 17 times a second at 50
    // Hz. A countdown of 0 refreshes on this tick.
    const std::int32_t before = listenerCountdown_--;
    const bool refresh = before <= 1;
    if (refresh) {
        listenerCountdown_ = kListenerPeriod;
        const Vec4 front = listenerMatrix_.Row(2);
        const Vec4 top = listenerMatrix_.Row(1);
        device_->SetListenerPosition(listenerPosition_.x, listenerPosition_.y, listenerPosition_.z);
        // The device's front is the matrix's negative z axis and its top the negative y axis.
        device_->SetListenerOrientation(-front.x, -front.y, -front.z, -top.x, -top.y, -top.z);
        device_->SetListenerVelocity(listenerVelocity_.x, listenerVelocity_.y, listenerVelocity_.z);
    }
    for (int i = 0; i < kSoundVoiceCount; ++i) voices_[i].Update(refresh);
    // Comes after the voices so that the listener and source changes of one tick take effect
    // together.
    device_->CommitDeferred();
}

HardwareBufferRecord* SoundEngine::AcquireBuffer(SoundVoice* voice) {
    if (!records_) return nullptr;
    if (!recordsKnown_) {
        // Silent voices ask on every tick: the scan is made once until a record changes.
        anyFreeRecord_ = false;
        lowestRecord_ = -1;
        for (int i = 0; i < kHardwareBufferCount; ++i) {
            const SoundVoice* holder = records_[i].Voice();
            // One free record settles the search, so lowestRecord_ may be incomplete here; it is
            // read only when no record is free.
            if (!holder) {
                anyFreeRecord_ = true;
                break;
            }
            if (holder->Flags() & voice_flags::kPaused) continue;
            if (lowestRecord_ < 0 || holder->Priority() < records_[lowestRecord_].Voice()->Priority())
                lowestRecord_ = i;
        }
        recordsKnown_ = true;
    }
    // With holders at 40, 25 and 25, a voice of priority 30 takes the first 25. A voice of 25 gets
    // nothing, so equals do not keep taking the buffer from each other.
    HardwareBufferRecord* chosen = nullptr;
    if (anyFreeRecord_) {
        for (int i = 0; i < kHardwareBufferCount && !chosen; ++i)
            if (records_[i].IsFree()) chosen = &records_[i];
    } else if (lowestRecord_ >= 0 && records_[lowestRecord_].Voice()->Priority() < voice->Priority()) {
        // Outbid the quietest claim: the lowest priority strictly below the asking voice's.
        chosen = &records_[lowestRecord_];
        chosen->Free();
    }
    if (!chosen) return nullptr;
    return chosen->Bind(voice) ? chosen : nullptr;
}
