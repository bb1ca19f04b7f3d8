#pragma once
// MusicBank (ServiceFactory MusicBank): the front-end music named by "SOUNDS\FEMUSIC.DAT"
// ("01MM", bank A, bank B, sample A, sample B; signed banks, -1 none). Load reads the file on
// the task list and takes a use of both banks; Play (every front-end tick) starts both samples
// again once voice A has ended. A missing or foreign file leaves it silent, said in one line.
#include <cstdint>

#include "core/RootObject.h"
#include "core/TaskList.h"
#include "frontend/MenuFileRead.h"

class SoundVoice;

class MusicBank : public RootObject, public DeferredTask {
public:
    static constexpr uint32_t kMagic = 0x4D4D3130;  // "01MM"

    ~MusicBank() override;

    void Load(const char* path);
    void Play();
    bool Run() override;
    // Takes the banks and samples of a music file's bytes (another magic: refused, logged).
    void Parse(const uint8_t* bytes, uint32_t size);

    int8_t BankA() const { return bankA_; }
    int8_t BankB() const { return bankB_; }
    SoundVoice* VoiceA() const { return voiceA_; }
    SoundVoice* VoiceB() const { return voiceB_; }

private:
    MenuFileRead read_;
    char path_[64] = "the music file";  // the file loaded, for the line that says why it stays silent
    bool queued_ = false;
    uint32_t magic_ = 0;
    int8_t bankA_ = -1;
    int8_t bankB_ = -1;
    uint8_t sampleA_ = 0;
    uint8_t sampleB_ = 0;
    bool heldA_ = false;
    bool heldB_ = false;
    SoundVoice* voiceA_ = nullptr;
    SoundVoice* voiceB_ = nullptr;
};
