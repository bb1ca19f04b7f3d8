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
    // One engine for 64 inputs (per-input leak checks off: music_stream.options).
    BatchSoundEngine(64);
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
