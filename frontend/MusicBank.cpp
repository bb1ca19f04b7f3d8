#include "frontend/MusicBank.h"

#include <cstring>
#include <new>

#include "audio/SoundBankArchive.h"
#include "audio/SoundEngine.h"
#include "core/Factory.h"
#include "core/FileSystem.h"

VELKOR_REGISTER_SERVICE(MusicBank, CreateOnHeap<MusicBank>);

namespace {

SoundBankArchive* Archive() { return ServiceTable::Get<SoundBankArchive>(ServiceId::SoundBankArchive); }

void Start(SoundVoice** slot, int bank, int sample) {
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
    Forget();
    if (voiceA_) voiceA_->Release();
    if (voiceB_) voiceB_->Release();
    voiceA_ = voiceB_ = nullptr;
    if (SoundBankArchive* archive = Archive()) {
        if (heldA_) archive->Release(bankA_);
        if (heldB_) archive->Release(bankB_);
    }
}

void MusicBank::Forget() {
    if (file_ >= 0) FileSystem::Close(file_);
    file_ = -1;
    delete[] buffer_;
    buffer_ = nullptr;
    bufferSize_ = 0;
}

void MusicBank::Load(const char* path) {
    if (queued_ || file_ >= 0) return;
    file_ = FileSystem::Open(path, 0);
    if (file_ < 0) return;
    const int32_t size = FileSystem::Size(file_);
    buffer_ = size > 0 ? new (std::nothrow) uint8_t[uint32_t(size)]() : nullptr;
    auto* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList);
    if (!buffer_ || !tasks) return Forget();
    bufferSize_ = uint32_t(size);
    if (!FileSystem::Read(file_, buffer_, bufferSize_) || !tasks->AddTask(this)) return Forget();
    queued_ = true;
}

bool MusicBank::Run() {
    if (file_ >= 0 && FileSystem::IsBusy(file_)) return false;
    queued_ = false;
    if (file_ >= 0 && !FileSystem::HasFailed(file_)) Parse(buffer_, bufferSize_);
    Forget();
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
    SoundBankArchive* archive = Archive();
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
    Start(&voiceA_, bankA_, sampleA_);
    Start(&voiceB_, bankB_, sampleB_);
}
