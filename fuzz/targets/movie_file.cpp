// Movie files, through FFmpeg (built only when FFmpeg is). The input is a whole movie held in
// memory: it is opened without sound and with track 0 on a headless device, and its first 20
// frames are decoded, copied as BGRX and stepped past (wrapping at the end).
#include <cstdint>
#include <vector>

#include "kit/FuzzKit.h"
#include "platform/Movie.h"
#include "platform/Sound.h"
#include "platform/desktop/FfmpegMovie.h"

extern "C" {
#include <libavutil/log.h>
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    platform::headless::ResetSound({platform::headless::StandardSoundDevice()});
    platform::SoundDevice* device = nullptr;
    platform::CurrentSoundSystem().CreateDevice(nullptr, platform::SoundDeviceKind::Standard, &device);
    for (int track : {-1, 0}) {
        platform::Movie* movie = platform::ffmpeg::OpenFromMemory(data, size, track, device);
        if (!movie) continue;
        const std::uint32_t width = movie->Width();
        const std::uint32_t height = movie->Height();
        FUZZ_CHECK(width >= 1 && width <= 1024 && height >= 1 && height <= 512);
        FUZZ_CHECK(movie->FrameCount() >= 1 && movie->CurrentFrame() == 1);
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * 4 * height);
        for (int frame = 0; frame < 20; ++frame) {
            movie->IsFrameDue();
            if (movie->DecodeFrame()) movie->CopyFrame(pixels.data(), width * 4, height, frame == 0);
            movie->NextFrame();
            FUZZ_CHECK(movie->CurrentFrame() >= 1 && movie->CurrentFrame() <= movie->FrameCount());
        }
        movie->SetTrackVolume(0, 16384);
        movie->Close();
    }
    if (device) device->Release();
    return 0;
}
