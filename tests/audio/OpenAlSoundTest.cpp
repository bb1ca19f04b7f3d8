// The OpenAL sound system on the loopback device: what the engine asks for is what is heard.
#if VELKOR_HAVE_OPENAL
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "audio/SoundEngine.h"
#include "audio/SoundLog.h"
#include "audio/kit/SoundKit.h"
#include "platform/desktop/OpenAlSound.h"

namespace {
using soundkit::Bank;
using soundkit::Sample;

// Plays looping constant tones through the real engine and measures the rendered output. With a
// constant signal, the mean level follows the gain directly.
class OpenAlSound : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("ALSOFT_DRIVERS", "null", 0);
        platform::SoundSystem* system = platform::FindSoundSystem("openal");
        ASSERT_NE(system, nullptr);
        platform::openal::SetLoopback(true);
        platform::UseSoundSystem(system);
        SetSoundLogPath((folder.GamePath() + "dslog.txt").c_str());
        engine = std::make_unique<SoundEngine>();
        ASSERT_EQ(engine->GetDeviceCount(), 1);
        ASSERT_TRUE(engine->Init());
        ASSERT_TRUE(engine->IsDeviceOpen());
        // 0: a steady 2D tone in the middle; 1: the same, positional. Both loop.
        Sample flat;
        flat.flags = 0x1;
        flat.loop = 0;
        flat.bytes = 44100;
        flat.fill = 0x20;  // every sample 0x2020
        Sample positional = flat;
        positional.flags = 0;
        // The bytes live in a member declared before the engine, so they stay valid for as long as
        // the engine exists.
        bank = soundkit::WriteBank(Bank{{flat, positional}});
        ASSERT_TRUE(engine->LoadBank(0, reinterpret_cast<const std::uint8_t*>(bank.data()),
                                     static_cast<std::uint32_t>(bank.size())));
    }
    void TearDown() override {
        engine.reset();
        platform::UseSoundSystem(nullptr);
        platform::openal::SetLoopback(false);
        SetSoundLogPath(nullptr);
    }
    // Mean absolute level of each channel over the second half of 20 ms.
    void Render(double* left, double* right) {
        std::vector<std::int16_t> frames(882 * 2);
        // ASSERT_TRUE returns from the function without a value, so Render must be void and hand
        // its results back through pointers.
        ASSERT_TRUE(platform::openal::RenderLoopback(engine->GetDirectSound(), frames.data(), 882));
        double l = 0, r = 0;
        // Skips the first 10 ms, where a gain change may still be ramping, and averages the other
        // 441 frames.
        for (int i = 441; i < 882; ++i) {
            l += std::abs(frames[2 * i]);
            r += std::abs(frames[2 * i + 1]);
        }
        *left = l / 441;
        *right = r / 441;
    }
    double Level(float volume) {
        SoundVoice* v = engine->PlaySample(0, 0);
        EXPECT_NE(v, nullptr);
        // A function that returns a value cannot use ASSERT_NE, so a missing voice is reported
        // above and gives level 0.
        if (!v) return 0;
        v->Play(1.0f, volume);
        engine->Tick();
        double l, r;
        Render(&l, &r);
        // The second render overwrites the first result, so the figure comes from the last 10 ms
        // of 40.
        Render(&l, &r);
        // Frees the voice so that the next measurement does not hear this one as well.
        v->Release();
        return l + r;
    }

    TempFolder folder;
    std::string bank;
    std::unique_ptr<SoundEngine> engine;
};

TEST_F(OpenAlSound, HalfLevelRendersAtHalfAmplitude) {
    const double full = Level(1.0f);
    const double half = Level(0.5f);
    // Guards the division below and rejects a silent render, which would make the ratio
    // meaningless.
    ASSERT_GT(full, 100.0);
    // Half level is about -6.02 dB, and 10^(-6.02 / 20) is 0.5; the tolerance accepts ratios from
    // 0.48 to 0.52.
    EXPECT_NEAR(half / full, 0.5, 0.02);
}

TEST_F(OpenAlSound, VoiceToTheRightOfAnIdentityListenerIsLouderRight) {
    Vec4 right(10.0f, 0.0f, 0.0f, 1.0f);
    SoundVoice* v = engine->PlaySample3D(0, 1);
    ASSERT_NE(v, nullptr);
    // The voice follows the position through this pointer: changing right.x below moves it without
    // another PlayAt, so the vector must outlive its use.
    v->PlayAt(1.0f, 1.0f, &right, nullptr);
    engine->Tick();
    double l, r;
    Render(&l, &r);
    Render(&l, &r);
    EXPECT_GT(r, 2.0 * l);
    right.x = -10.0f;
    // A countdown of 0 makes the next Tick send the listener, and the moved position with it;
    // otherwise the voice could still be heard on the right.
    engine->SetListenerCountdown(0);  // positions go out with the listener
    engine->Tick();
    Render(&l, &r);
    Render(&l, &r);
    EXPECT_GT(l, 2.0 * r);
}

TEST_F(OpenAlSound, ReverbPresetReadsBackItsRoomGain) {
    ASSERT_TRUE(engine->IsReverbAvailable());
    EXPECT_TRUE(engine->SetReverb(3, 1.0f));
    float gain = 0.0f;
    ASSERT_TRUE(platform::openal::ReadReverbRoomGain(engine->GetDirectSound(), &gain));
    // 0.3162 is 10^(-10 / 20), a gain of -10 dB.
    EXPECT_NEAR(gain, 0.3162f, 0.0001f);
}

}  // namespace
#endif
