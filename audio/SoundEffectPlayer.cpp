/*
 * Resolves message ids to a bank, sample and volume and plays them on one voice. Load copies the
 * city's record, draws the bank for ids 6 to 20 and takes a reference on both banks. PlayById and
 * Update share the path through Lookup, Playable and Start; the completion callback nulls voice_,
 * which tells Update that the follow-up may begin.
 */
#include "audio/SoundEffectPlayer.h"

#include <cstring>

#include "audio/LevelSoundData.h"
#include "audio/SoundBankArchive.h"
#include "audio/SoundEngine.h"
#include "core/Factory.h"
#include "core/Random.h"
#include "world/LevelSetupQueries.h"

VELKOR_REGISTER_SERVICE(LevelSoundManager150, CreateOnHeap<SoundEffectPlayer>);

namespace {

// Values 0 to 127 are usable; a set top bit, as in kNone, means no bank or sample.
bool IsSound(std::uint8_t byte) { return (byte & 0x80) == 0; }

SoundBankArchive* SoundEffectPlayerArchive() { return ServiceTable::Get<SoundBankArchive>(ServiceId::SoundBankArchive); }

}  // namespace

SoundEffectPlayer::~SoundEffectPlayer() {
    // The voice holds the address of voice_ for its callback, so it must be released before the
    // object goes.
    if (voice_) voice_->Release();
}

// Leaves modes 0, 4, 8, 9 and 24, and those outside 1 to 31, with a radio.
bool SoundEffectPlayer::IsSilentMode(std::int32_t mode) {
    return (mode >= 1 && mode <= 3) || (mode >= 5 && mode <= 7) || (mode >= 10 && mode <= 23) ||
           (mode >= 25 && mode <= 31);
}

void SoundEffectPlayer::Load(const void* levelSoundData) {
    ReleaseBanks();
    pending_ = 0;
    // Set even when no record follows: PlayById then runs, but Lookup gives an empty message and
    // nothing plays.
    loaded_ = true;
    const level_sound::Header* header = levelSoundData ? level_sound::HeaderOf(levelSoundData) : nullptr;
    if (!header || header->radioOffset == 0) return;
    LevelSetupQueries* setup = LevelSetupQueries::Live();
    if (IsSilentMode(setup ? setup->GameMode() : 0)) return;
    const std::int32_t city = setup ? setup->CityId() : 0;
    // Two city ids share each record: 3 and 4 use the second, 5 and 6 the third, and other ids the
    // first.
    const int index = (city == 3 || city == 4) ? 1 : (city == 5 || city == 6) ? 2 : 0;
    std::memcpy(&record_,
                static_cast<const std::uint8_t*>(levelSoundData) + header->radioOffset +
                    index * level_sound::kRadioCitySize,
                sizeof record_);
    hasRecord_ = true;
    // The unsigned cast keeps the index within 0 to 2 even for a negative draw. The choice is
    // stored because ReleaseBanks must release the same bank that was acquired.
    bankB_ = record_.candidateBanks[static_cast<unsigned>(GameRand()) % 3];
    if (SoundBankArchive* archive = SoundEffectPlayerArchive()) {
        if (IsSound(record_.firstBank)) archive->AddRef(record_.firstBank);
        if (IsSound(bankB_)) archive->AddRef(bankB_);
    }
}

SoundEffectPlayer::Message SoundEffectPlayer::Lookup(std::int32_t id) const {
    Message m;
    if (!hasRecord_) return m;
    // Id 5 reads firstSamples[4], id 6 reads secondSamples[0] and id 20 secondSamples[14]. A
    // stored volume of 80 becomes 0.8; a zero or negative one is turned down by Playable.
    if (id >= 1 && id <= 5) {
        m.bank = record_.firstBank;
        m.sample = record_.firstSamples[id - 1];
        m.volume = static_cast<float>(record_.firstVolume) * 0.01f;
    } else if (id >= 6 && id <= 20) {
        m.bank = bankB_;
        m.sample = record_.secondSamples[id - 6];
        m.volume = static_cast<float>(record_.secondVolume) * 0.01f;
    }
    return m;
}

bool SoundEffectPlayer::Start(const Message& message) {
    SoundEngine* engine = ServiceTable::Get<SoundEngine>(ServiceId::SoundEngine);
    if (!engine) return false;
    voice_ = engine->PlayOnVoiceZero(message.bank, message.sample, false);
    if (!voice_) return false;
    voice_->SetCompletionCallback(&ClearVoiceOnRelease, &voice_);
    voice_->Play(1.0f, message.volume);
    return true;
}

namespace {
bool Playable(const SoundEffectPlayer::Message& m) { return IsSound(m.bank) && IsSound(m.sample) && m.volume > 0.0f; }
}  // namespace

void SoundEffectPlayer::PlayById(std::int32_t id, std::int32_t followUp) {
    if (!loaded_) return;
    const Message message = Lookup(id);
    if (!Playable(message)) return;
    // The follow-up replaces the pending one only if the message started; otherwise the earlier
    // one stays.
    if (Start(message)) pending_ = followUp;
}

void SoundEffectPlayer::Update(const Vec4& listener, std::int32_t phase) {
    (void)listener;
    if (phase != 1 || pending_ == 0 || voice_) return;
    const Message message = Lookup(pending_);
    if (!Playable(message)) return;
    Start(message);
    // Cleared after one attempt, so the message does not start again when its voice ends.
    pending_ = 0;
}

void SoundEffectPlayer::Stop() {
    // Dropped as well, or the next phase-1 update would start the follow-up on the freed voice.
    pending_ = 0;
    if (voice_) voice_->Release();
}

void SoundEffectPlayer::Shutdown() {
    if (voice_) voice_->Release();
    ReleaseBanks();
    pending_ = 0;
    loaded_ = false;
}

void SoundEffectPlayer::ReleaseBanks() {
    // hasRecord_ marks that the references are held, so a second call releases nothing twice.
    if (!hasRecord_) return;
    if (SoundBankArchive* archive = SoundEffectPlayerArchive()) {
        if (IsSound(bankB_)) archive->Release(bankB_);
        if (IsSound(record_.firstBank)) archive->Release(record_.firstBank);
    }
    hasRecord_ = false;
    bankB_ = kNone;
}
