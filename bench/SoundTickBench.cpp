// The sound engine's 50 Hz tick with 150 voices (100 positional ones moving, 64 audible), beside
// a naive update that does the same voice bookkeeping and then resends every value of every
// audible voice and the listener on each tick; both on the
// headless sound system, whose calls cost about what a driver call's bookkeeping does. With
// OpenAL Soft: the tick plus 20 ms (882 frames) rendered on the loopback device with 64 sources
// and the reverb on, which must stay under 2 ms.
// Target: the tick at most half the naive update.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "audio/SoundEngine.h"
#include "audio/SoundLog.h"
#include "audio/SoundVolume.h"
#include "audio/kit/SoundKit.h"
#if VELKOR_HAVE_OPENAL
#include "platform/desktop/OpenAlSound.h"
#endif

namespace {

constexpr int kMoving = 100;
constexpr int kFlat = 50;

struct Scene {
    TempFolder folder;
    std::string bank;
    std::unique_ptr<SoundEngine> engine;
    Vec4 positions[kMoving];
    int step = 0;

    Scene() {
        SetSoundLogPath((folder.GamePath() + "dslog.txt").c_str());
        engine = std::make_unique<SoundEngine>();
        engine->Init();
        soundkit::Sample loop;
        loop.loop = 0;
        loop.bytes = 22050 * 2;
        soundkit::Sample flat = loop;
        flat.flags = 0x1;
        bank = soundkit::WriteBank(soundkit::Bank{{loop, flat}});
        engine->LoadBank(0, reinterpret_cast<const std::uint8_t*>(bank.data()),
                         static_cast<std::uint32_t>(bank.size()));
        for (int i = 0; i < kMoving; ++i) {
            positions[i].Set(static_cast<float>(i % 20) * 4.0f - 40.0f, 0.0f, static_cast<float>(i / 20) * 8.0f, 1.0f);
            if (SoundVoice* v = engine->PlaySample3D(0, 0)) v->PlayAt(1.0f + i * 0.001f, 0.8f, &positions[i], nullptr);
        }
        for (int i = 0; i < kFlat - 1; ++i)
            if (SoundVoice* v = engine->PlaySample(0, 1)) v->Play(1.0f, 0.5f);
        engine->PlayOnVoiceZero(0, 1, true)->Play(1.0f, 0.5f);
    }
    ~Scene() {
        engine.reset();
        SetSoundLogPath(nullptr);
    }
    void Move() {
        const float t = static_cast<float>(++step) * 0.02f;
        for (int i = 0; i < kMoving; ++i) positions[i].x += std::sin(t + static_cast<float>(i)) * 0.5f;
    }
};

// After the same voice bookkeeping, every value of every audible voice and the listener sent again
// on every tick instead of only what changed.
void NaiveTick(SoundEngine& engine) {
    platform::SoundDevice* device = engine.GetDirectSound();
    const Vec4& listener = engine.ListenerPosition();
    device->SetListenerPosition(listener.x, listener.y, listener.z);
    device->SetListenerOrientation(0, 0, -1, 0, -1, 0);
    device->SetListenerVelocity(0, 0, 0);
    for (int i = 0; i < kSoundVoiceCount; ++i) {
        SoundVoice* voice = engine.Voice(i);
        if (voice->IsFree() || !voice->Record()) continue;
        platform::SoundBuffer* buffer = voice->Record()->Buffer();
        const float frequency = static_cast<float>(voice->SampleData()->rate) * engine.GlobalPitch() * voice->Pitch();
        buffer->SetFrequency(static_cast<std::uint32_t>(frequency));
        buffer->SetVolume(LinearToSoundVolume(voice->EffectiveVolume() * voice->Volume()));
        if (voice->Flags() & voice_flags::kPositional) {
            const Vec4& p = voice->PositionCopy();
            buffer->SetPosition(p.x, p.y, p.z);
            buffer->SetVelocity(0, 0, 0);
        } else {
            buffer->SetPan(voice->Pan());
        }
        std::uint32_t status = 0;
        buffer->GetStatus(&status);
    }
    device->CommitDeferred();
}

void BM_SoundTick(benchmark::State& state) {
    platform::headless::ResetSound({platform::headless::StandardSoundDevice()});
    Scene scene;
    scene.engine->Tick();
    for (auto _ : state) {
        scene.Move();
        scene.engine->Tick();
        platform::headless::ClearSoundTrace();
    }
}
BENCHMARK(BM_SoundTick);

void BM_SoundTickNaive(benchmark::State& state) {
    platform::headless::ResetSound({platform::headless::StandardSoundDevice()});
    Scene scene;
    scene.engine->Tick();
    for (auto _ : state) {
        scene.Move();
        scene.engine->Tick();
        NaiveTick(*scene.engine);
        platform::headless::ClearSoundTrace();
    }
}
BENCHMARK(BM_SoundTickNaive);

#if VELKOR_HAVE_OPENAL
void BM_SoundTickOpenAlRender(benchmark::State& state) {
    setenv("ALSOFT_DRIVERS", "null", 0);
    platform::openal::SetLoopback(true);
    platform::UseSoundSystem(platform::FindSoundSystem("openal"));
    {
        Scene scene;
        scene.engine->SetReverb(3, 1.0f);
        std::vector<std::int16_t> frames(882 * 2);
        scene.engine->Tick();
        for (auto _ : state) {
            scene.Move();
            scene.engine->Tick();
            platform::openal::RenderLoopback(scene.engine->GetDirectSound(), frames.data(), 882);
            benchmark::DoNotOptimize(frames.data());
        }
    }
    platform::UseSoundSystem(nullptr);
    platform::openal::SetLoopback(false);
}
BENCHMARK(BM_SoundTickOpenAlRender)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

int main(int argc, char** argv) {
    return benchratio::Main(argc, argv, [](const benchratio::Reporter& r) {
        r.Ratio("sound tick against the naive update", "BM_SoundTick", "BM_SoundTickNaive", benchratio::AtMost(0.5),
                "the tick still sends the values of the voices that moved and the listener, and its own bookkeeping "
                "is most of both sides");
        if (r.Ran("BM_SoundTickOpenAlRender"))
            benchratio::Judge("tick and 20 ms rendered on OpenAL's loopback device", r.Seconds("BM_SoundTickOpenAlRender") * 1e3,
                              "%.3f ms", benchratio::AtMost(2.0, " ms"),
                              "OpenAL Soft mixes 64 sources with the reverb on the calling thread");
    });
}
