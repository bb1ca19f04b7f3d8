#include "frontend/MusicBank.h"

#include <cstring>

#include "audio/SoundBankArchive.h"
#include "audio/SoundEngine.h"
#include "core/Factory.h"

VELKOR_REGISTER_SERVICE(MusicBank, CreateOnHeap<MusicBank>);

namespace {

SoundBankArchive* MusicBankArchive() { return ServiceTable::Get<SoundBankArchive>(ServiceId::SoundBankArchive); }

void MusicBankStart(SoundVoice** slot, int bank, int sample) {
    auto* engine = ServiceTable::Get<SoundEngine>(ServiceId::SoundEngine);
    SoundVoice* voice = engine ? engine->PlaySampleCategory4(bank, sample) : nullptr;
    if (!voice) return;
    *slot = voice;
    voice->SetCompletionCallback(&ClearVoiceOnRelease, slot);
    voice->Play(1.0f, 1.0f);
}

}  // namespace

MusicBank::~MusicBank() {
    if (queued_) {
        if (auto* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList)) tasks->Cancel(this);
    }
    if (voiceA_) voiceA_->Release();
    if (voiceB_) voiceB_->Release();
    voiceA_ = voiceB_ = nullptr;
    if (SoundBankArchive* archive = MusicBankArchive()) {
        if (heldA_) archive->Release(bankA_);
        if (heldB_) archive->Release(bankB_);
    }
}

void MusicBank::Load(const char* path) {
    if (queued_ || read_.IsOpen()) return;
    auto* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList);
    if (read_.Start(path) <= 0) return;
    if (!tasks || !tasks->AddTask(this)) return read_.Forget();
    queued_ = true;
}

bool MusicBank::Run() {
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    if (!read_.Poll(&bytes, &size)) return false;
    queued_ = false;
    Parse(bytes, size);
    read_.Forget();
    return true;
}

void MusicBank::Parse(const uint8_t* bytes, uint32_t size) {
    uint32_t magic = 0;
    if (!bytes || size < 8) return;
    std::memcpy(&magic, bytes, 4);
    if (magic != kMagic || bankA_ >= 0 || bankB_ >= 0) return;
    magic_ = magic;
    bankA_ = int8_t(bytes[4]);
    bankB_ = int8_t(bytes[5]);
    sampleA_ = bytes[6];
    sampleB_ = bytes[7];
    SoundBankArchive* archive = MusicBankArchive();
    if (!archive) return;
    heldA_ = bankA_ >= 0 && archive->AddRef(bankA_);
    heldB_ = bankB_ >= 0 && archive->AddRef(bankB_);
    archive->Update();
}

void MusicBank::Play() {
    if (voiceA_) return;
    if (voiceB_) voiceB_->Release();
    voiceB_ = nullptr;
    if (bankA_ < 0 || bankB_ < 0) return;
    MusicBankStart(&voiceA_, bankA_, sampleA_);
    MusicBankStart(&voiceB_, bankB_, sampleB_);
}
