/*
 * Reads a small file naming two banks and samples, then keeps both samples playing together. Load
 * starts the read and queues this object as a task, Run polls until the bytes are there, and Parse
 * takes the banks. Play can be called at any time, and does nothing audible until both banks are
 * known. The queued flag and the two held flags record what the destructor has to undo.
 */
#include "frontend/MusicBank.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "audio/SoundBankArchive.h"
#include "audio/SoundEngine.h"
#include "core/Factory.h"
#include "platform/Debug.h"

VELKOR_REGISTER_SERVICE(MusicBank, CreateOnHeap<MusicBank>);

namespace {

SoundBankArchive* MusicBankArchive() { return ServiceTable::Get<SoundBankArchive>(ServiceId::SoundBankArchive); }

void MusicBankStart(SoundVoice** slot, int bank, int sample) {
    auto* engine = ServiceTable::Get<SoundEngine>(ServiceId::SoundEngine);
    SoundVoice* voice = engine ? engine->PlaySampleCategory4(bank, sample) : nullptr;
    if (!voice) return;
    *slot = voice;
    // Set before the voice starts. The callback is given the address of the owner's pointer, so
    // that member must outlive the voice; Play depends on it becoming null when the sound ends.
    voice->SetCompletionCallback(&ClearVoiceOnRelease, slot);
    voice->Play(1.0f, 1.0f);
}

}  // namespace

MusicBank::~MusicBank() {
    if (queued_) {
        // The task list would otherwise keep a pointer to a destroyed object.
        if (auto* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList)) tasks->Cancel(this);
    }
    // The voices stop before the banks they play from are given back.
    if (voiceA_) voiceA_->Release();
    if (voiceB_) voiceB_->Release();
    voiceA_ = voiceB_ = nullptr;
    if (SoundBankArchive* archive = MusicBankArchive()) {
        // Only a use that was really taken is returned, so the archive's count stays balanced.
        if (heldA_) archive->Release(bankA_);
        if (heldB_) archive->Release(bankB_);
    }
}

void MusicBank::Load(const char* path) {
    // One read at a time: a second Load during a read is ignored.
    if (queued_ || read_.IsOpen()) return;
    std::snprintf(path_, sizeof path_, "%s", path ? path : "");
    auto* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList);
    const int32_t size = read_.Start(path);
    if (size <= 0) {
        platform::DebugPrintf("Front-end music %s refused: %s, the front end stays silent\n", path_,
                              size < 0 ? "it does not open (missing, or not a plain file)"
                                       : "it is empty, or its read could not start");
        return;
    }
    if (!tasks || !tasks->AddTask(this)) {
        platform::DebugPrintf("Front-end music %s refused: no task to read it, the front end stays silent\n", path_);
        // Drops the started read, which would otherwise stay open and block every later Load.
        return read_.Forget();
    }
    queued_ = true;
}

bool MusicBank::Run() {
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    if (!read_.Poll(&bytes, &size)) return false;
    queued_ = false;
    Parse(bytes, size);
    // The bytes belong to the read, so they are parsed before it is forgotten.
    read_.Forget();
    return true;
}

void MusicBank::Parse(const uint8_t* bytes, uint32_t size) {
    uint32_t magic = 0;
    // Null or short input leaves the value at 0, which cannot match, so the bytes indexed below
    // are known to exist.
    if (bytes && size >= 8) std::memcpy(&magic, bytes, 4);
    if (magic != kMagic) {
        platform::DebugPrintf("Front-end music %s refused: %s, the front end stays silent\n", path_,
                              !bytes ? "its read failed" : size < 8 ? "shorter than its 8 bytes" : "no \"01MM\" magic");
        return;
    }
    // The first banks taken stay. Replacing them here would lose track of the uses already held.
    if (bankA_ >= 0 || bankB_ >= 0) return;
    magic_ = magic;
    // Read as signed, so a byte of 0xFF becomes -1, meaning no bank.
    bankA_ = int8_t(bytes[4]);
    bankB_ = int8_t(bytes[5]);
    sampleA_ = bytes[6];
    sampleB_ = bytes[7];
    SoundBankArchive* archive = MusicBankArchive();
    heldA_ = bankA_ >= 0 && archive && archive->AddRef(bankA_);
    heldB_ = bankB_ >= 0 && archive && archive->AddRef(bankB_);
    for (const auto& [bank, held] : {std::pair{bankA_, heldA_}, std::pair{bankB_, heldB_}})
        if (bank >= 0 && !held)
            platform::DebugPrintf("Front-end music %s: bank %d not taken from the sound archive\n", path_, int(bank));
    if (archive) archive->Update();
}

void MusicBank::Play() {
    // Voice A alone sets the loop. When it has ended, a B that is still sounding is cut off so
    // that both start again together.
    if (voiceA_) return;
    if (voiceB_) voiceB_->Release();
    voiceB_ = nullptr;
    // Both banks are needed: with only one named, nothing plays.
    if (bankA_ < 0 || bankB_ < 0) return;
    MusicBankStart(&voiceA_, bankA_, sampleA_);
    MusicBankStart(&voiceB_, bankB_, sampleB_);
}
