// Sound banks. The input is the bytes of one bank as the archive hands them to the sound engine:
// every sample gets a buffer, is played in 2D and 3D and ticked on the audio clock until one-shots
// end, then the bank is unloaded.
#include <cstring>

#include "audio/SoundEngine.h"
#include "audio/SoundLog.h"
#include "kit/FuzzKit.h"
#include "platform/Sound.h"

namespace {

SoundEngine* g_bankEngine = nullptr;
int g_engineBuffers = 0;

// One engine for 256 inputs: making one enumerates and probes the devices, most of a run. The
// headless sound system keeps every object it made, so between batches it is reset and the engine
// made anew (and per-input leak checks, which would scan the heap after every input for that
// growth, are off: sound_bank.options).
SoundEngine* BatchEngine() {
    static std::uint32_t inputs = 0;
    if (inputs++ % 256 == 0) {
        delete g_bankEngine;
        FUZZ_CHECK(platform::headless::LiveSoundBuffers() == 0);
        platform::headless::ResetSound({platform::headless::StandardSoundDevice()});
        SetSoundLogPath((ProgramFolder::Get().GamePath() + "DSLOG.TXT").c_str());
        g_bankEngine = new SoundEngine();
        FUZZ_CHECK(g_bankEngine->Init() && g_bankEngine->IsDeviceOpen());
        g_engineBuffers = platform::headless::LiveSoundBuffers();
    }
    return g_bankEngine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    SoundEngine* engine = BatchEngine();
    // A copy of exactly the input's size, so a read past the bank is seen.
    std::uint8_t* bank = new std::uint8_t[size ? size : 1];
    if (size) std::memcpy(bank, data, size);
    engine->LoadBank(3, bank, static_cast<std::uint32_t>(size));
    FUZZ_CHECK(engine->Bank(3).sampleCount <= kSamplesPerBank);
    Vec4 at(3.0f, 0.0f, 4.0f, 1.0f);
    for (int sample = 0; sample < kSamplesPerBank; ++sample) {
        if (SoundVoice* v = engine->PlaySample(3, sample)) v->Play(1.0f, 1.0f);
        if (SoundVoice* v = engine->PlaySample3D(3, sample)) v->PlayAt(0.5f, 0.7f, &at, nullptr);
    }
    for (int tick = 0; tick < 8; ++tick) {
        platform::headless::AdvanceSoundClock(20);
        engine->Tick();
    }
    engine->ReleaseAll();
    engine->UnloadBank(3);
    FUZZ_CHECK(engine->Bank(3).sampleCount == 0);
    delete[] bank;
    FUZZ_CHECK(platform::headless::LiveSoundBuffers() == g_engineBuffers);
    return 0;
}
