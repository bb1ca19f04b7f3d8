// Music files (".XA"). The input is the level music file: the stream opens it, refills its
// quarters on this thread as the play cursor passes them, switches section and closes it.
// The input's last byte also chooses a file fault for the load (ChooseFileFault).
#include <cstring>
#include <string>

#include "audio/MusicStream.h"
#include "audio/SoundEngine.h"
#include "audio/SoundLog.h"
#include "core/Factory.h"
#include "kit/FuzzKit.h"
#include "platform/File.h"
#include "platform/Sound.h"
#include "platform/Thread.h"

namespace {
FileServices g_services;
// Larger buffers are refused by sound devices anyway; the fuzzer's memory stays small.
constexpr std::uint32_t kMaxQuarter = 1u << 20;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_services.Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    MusicFileHeader header{};
    std::memcpy(&header, data, size < sizeof header ? size : sizeof header);
    if (MusicQuarterBytes(header) > kMaxQuarter) return 0;
    // One engine for 64 inputs: making one enumerates and probes the devices. The headless sound
    // system keeps every object it made, so between batches it is reset and the engine made anew
    // (per-input leak checks, which would scan the heap for that growth, are off:
    // music_stream.options).
    static std::uint32_t inputs = 0;
    if (inputs++ % 64 == 0) {
        ServiceTable::Destroy(ServiceId::SoundEngine);
        platform::headless::ResetSound({platform::headless::StandardSoundDevice()});
        SetSoundLogPath((ProgramFolder::Get().GamePath() + "DSLOG.TXT").c_str());
        SoundEngine* engine = CreateService<SoundEngine>(ServiceId::SoundEngine);
        FUZZ_CHECK(engine != nullptr && engine->Init());
    }
    ProgramFolder::Get().Write("MUSIC/MUSIC.XA", std::string(reinterpret_cast<const char*>(data), size));
    ChooseFileFault(data, size);
    {
        MusicStream music;
        // Without the worker: every refill runs here, in order.
        platform::headless::FailThreadStart();
        FUZZ_CHECK(music.Init());
        platform::headless::FailThreadStart(0);
        const bool open = music.Open("MUSIC\\MUSIC.XA");
        FUZZ_CHECK(open == music.IsOpen());
        if (open) {
            const std::uint32_t quarter = music.QuarterBytes();
            FUZZ_CHECK(quarter > 0 && quarter <= kMaxQuarter);
            music.RefillPending();
            music.Play();
            for (int step = 0; step < 9; ++step) {
                platform::headless::AdvanceSoundStreams(quarter);
                music.RefillPending();
                if (step == 3) music.SelectSection(1);
                music.Tick();
            }
            music.Stop();
        }
        music.Shutdown();
    }
    FUZZ_CHECK(platform::headless::OpenFileCount() == 0);
    return 0;
}
