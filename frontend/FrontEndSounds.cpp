/*
 * Loads a small file that names a sound bank and three samples, then plays those samples on a
 * fixed set of voice slots. Load starts a read and queues this object on the task list; Run polls
 * the read and hands the bytes to Parse, which takes a reference on the bank. Until Parse accepts
 * a file bank_ stays -1 and Play does nothing. Other front-end code reaches Load and Play through
 * the two faces registered at the end.
 */
#include "frontend/FrontEndSounds.h"

#include <cstdio>
#include <cstring>

#include "audio/SoundBankArchive.h"
#include "audio/SoundEngine.h"
#include "core/Factory.h"
#include "frontend/FrontEndFaces.h"
#include "platform/Debug.h"

namespace {

TaskList* FrontEndSoundsTasks() { return ServiceTable::Get<TaskList>(ServiceId::TaskList); }
SoundBankArchive* Archive() { return ServiceTable::Get<SoundBankArchive>(ServiceId::SoundBankArchive); }

}  // namespace

// A busy slot ignores the request, so a playing sample is not cut off. The voice is stored before
// the callback is set and playback starts, so a completion that comes early finds the slot filled
// and can empty it.
void SoundHandle::Play(SoundHandle* handle, int bank, int sample, float first, float second) {
    if (!handle || handle->voice) return;
    auto* engine = ServiceTable::Get<SoundEngine>(ServiceId::SoundEngine);
    SoundVoice* voice = engine ? engine->PlaySample(bank, sample) : nullptr;
    if (!voice) return;
    handle->voice = voice;
    voice->SetCompletionCallback(&SoundHandle::OnVoiceDone, handle);
    voice->Play(first, second);
}

SoundVoice* SoundHandle::Release(SoundHandle* handle) {
    if (!handle || !handle->voice) return nullptr;
    SoundVoice* voice = handle->voice;
    voice->Release();
    handle->voice = nullptr;
    return voice;
}

void SoundHandle::OnVoiceDone(int event, void* handle) {
    if (event == 0 && handle) static_cast<SoundHandle*>(handle)->voice = nullptr;
}

// A task still queued is cancelled first, as it would otherwise run on a destroyed object; the
// voices are let go before the bank they play from.
FrontEndSounds::~FrontEndSounds() {
    if (queued_) {
        if (TaskList* tasks = FrontEndSoundsTasks()) tasks->Cancel(this);
    }
    for (SoundHandle& handle : handles_) SoundHandle::Release(&handle);
    if (bankHeld_) {
        if (SoundBankArchive* archive = Archive()) archive->Release(bank_);
    }
}

int32_t FrontEndSounds::Load(const char* path) {
    if (bankHeld_) {
        if (SoundBankArchive* archive = Archive()) archive->Release(bank_);
        bankHeld_ = false;
    }
    // Keeps Play silent while the new file is on its way.
    bank_ = -1;
    std::snprintf(path_, sizeof path_, "%s", path ? path : "");
    const int32_t size = read_.Start(path);
    if (size <= 0) {
        platform::DebugPrintf("Menu sounds %s refused: %s, the menus stay silent\n", path_,
                              size < 0 ? "it does not open (missing, or not a plain file)"
                                       : "it is empty, or its read could not start");
        return size;
    }
    TaskList* tasks = FrontEndSoundsTasks();
    // A second Load before the first was parsed keeps the task already queued, which then polls
    // the newer read.
    if (!queued_ && !(tasks && tasks->AddTask(this))) {
        platform::DebugPrintf("Menu sounds %s refused: no task to read it, the menus stay silent\n", path_);
        read_.Forget();
        return 0;
    }
    queued_ = true;
    return size;
}

bool FrontEndSounds::Run() {
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    if (!read_.Poll(&bytes, &size)) return false;
    queued_ = false;
    Parse(bytes, size);
    read_.Forget();
    return true;
}

void FrontEndSounds::Parse(const uint8_t* bytes, uint32_t size) {
    uint32_t magic = 0;
    if (!bytes || size < 8 || (std::memcpy(&magic, bytes, 4), magic != kMagic)) {
        platform::DebugPrintf("Menu sounds %s refused: %s, the menus stay silent\n", path_,
                              !bytes ? "its read failed" : size < 8 ? "shorter than its 8 bytes" : "no \"01SM\" magic");
        bank_ = -1;
        return;
    }
    // The signed casts turn a byte of 0xFF into -1, which Play takes as no bank or no sample.
    bank_ = int8_t(bytes[4]);
    for (int i = 0; i < 3; ++i) samples_[i] = int8_t(bytes[5 + i]);
    if (bank_ >= 0) {
        SoundBankArchive* archive = Archive();
        bankHeld_ = archive && archive->AddRef(bank_);
        if (!bankHeld_) platform::DebugPrintf("Menu sounds %s: bank %d not taken from the sound archive\n", path_, bank_);
    }
}

void FrontEndSounds::Play(int32_t sound) {
    if (bank_ < 0 || sound < 0 || sound > 2 || samples_[sound] < 0) return;
    for (SoundHandle& handle : handles_) {
        // The first empty slot takes the sound; while five voices are running a sixth request is
        // dropped.
        if (handle.voice) continue;
        SoundHandle::Play(&handle, bank_, samples_[sound], 1.0f, 1.0f);
        return;
    }
}

namespace {

const FrontEndLoadFace kLoadFace{[](RootObject* s, const char* path) { static_cast<FrontEndSounds*>(s)->Load(path); }};
const MenuSoundFace kSoundFace{[](RootObject* s, int32_t sound) { static_cast<FrontEndSounds*>(s)->Play(sound); }};

}  // namespace

VELKOR_REGISTER_SERVICE(FrontEndSounds, CreateOnHeap<FrontEndSounds>);
static const bool g_frontEndSoundFaces [[maybe_unused]] =
    (LevelFaces<FrontEndLoadFace>::Set(ServiceId::FrontEndSounds, &kLoadFace),
     LevelFaces<MenuSoundFace>::Set(ServiceId::FrontEndSounds, &kSoundFace), true);
