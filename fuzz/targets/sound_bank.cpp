// Sound banks. The input is the bytes of one bank as the archive hands them to the sound engine:
// every sample gets a buffer, is played in 2D and 3D and ticked on the audio clock until one-shots
// end, then the bank is unloaded.
#include <cstring>

#include "audio/SoundEngine.h"
#include "audio/SoundLog.h"
#include "kit/FuzzKit.h"
#include "platform/Sound.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    // A fresh sound system and engine for each input, so the headless objects do not pile up.
    platform::headless::ResetSound({platform::headless::StandardSoundDevice()});
    SetSoundLogPath((ProgramFolder::Get().GamePath() + "DSLOG.TXT").c_str());
    SoundEngine* engine = new SoundEngine();
    FUZZ_CHECK(engine->Init() && engine->IsDeviceOpen());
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
    delete engine;
    delete[] bank;
    FUZZ_CHECK(platform::headless::LiveSoundBuffers() == 0);
    return 0;
}
