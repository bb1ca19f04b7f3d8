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
    // One engine for 256 inputs (per-input leak checks off: sound_bank.options).
    SoundEngine* engine = BatchSoundEngine(256);
    FUZZ_CHECK(engine != nullptr && engine->IsDeviceOpen());
    const int buffersBefore = platform::headless::LiveSoundBuffers();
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
    FUZZ_CHECK(platform::headless::LiveSoundBuffers() == buffersBefore);
    return 0;
}
