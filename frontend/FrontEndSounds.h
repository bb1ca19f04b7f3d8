#pragma once
// FrontEndSounds (ServiceFactory FrontEndSounds): the three menu sounds (0 move, 1 accept,
// 2 back) named by the 8-byte file "SOUNDS\MENU.DAT" ("01SM", bank, three samples, signed),
// played on five voices of its own. Created by the root loading state, which calls Load; silent
// until the task list has parsed the file; a missing, empty or foreign file leaves it silent.
// SoundHandle is the one-voice slot the menus and script nodes start and stop samples with.
#include <cstdint>

#include "core/RootObject.h"
#include "core/TaskList.h"
#include "frontend/MenuFileRead.h"

class SoundVoice;

// One voice slot; empty (null) when nothing plays. The voice's completion callback clears it.
struct SoundHandle {
    SoundVoice* voice = nullptr;

    // Only when empty: a voice of (bank, sample) from the sound engine, played with the two
    // values (pitch, volume).
    static void Play(SoundHandle* handle, int bank, int sample, float first, float second);
    // Releases the voice (its callback clears the handle); answers the old voice.
    static SoundVoice* Release(SoundHandle* handle);
    // The completion callback: event 0 clears the handle.
    static void OnVoiceDone(int event, void* handle);
};

class FrontEndSounds : public RootObject, public DeferredTask {
public:
    static constexpr int kHandles = 5;
    static constexpr uint32_t kMagic = 0x4D533130;  // "01SM"

    ~FrontEndSounds() override;

    // -1 when the file does not open, its size when that is 0 or less, 0 when no buffer;
    // otherwise queues the read and the parse and answers the size.
    virtual int32_t Load(const char* path);
    virtual void Play(int32_t sound);
    // The parse once the read is done.
    bool Run() override;
    // Takes the bank and samples of a menu sound file's bytes (another magic: silent).
    void Parse(const uint8_t* bytes, uint32_t size);

    int8_t Bank() const { return bank_; }
    int8_t SampleOf(int sound) const { return samples_[sound]; }
    const SoundHandle& Handle(int i) const { return handles_[i]; }

private:
    MenuFileRead read_;
    char path_[64] = {};  // the file loaded, for the line that says why it left the menus silent
    bool queued_ = false;
    int8_t bank_ = -1;
    int8_t samples_[3] = {-1, -1, -1};
    bool bankHeld_ = false;
    SoundHandle handles_[kHandles];
};
