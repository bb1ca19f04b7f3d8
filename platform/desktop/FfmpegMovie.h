#pragma once
// The FFmpeg movie system ("ffmpeg"), registered beside the headless one when built: any file
// FFmpeg demuxes and decodes (Bink among them), read through the platform's file layer. The
// picture is converted to BGRX with swscale; movies without video or larger than 1024 x 512 are
// refused. The chosen audio track plays through a stream buffer on the given sound device,
// refilled whenever the game asks the movie whether a frame is due.
#include <cstddef>
#include <cstdint>

#include "platform/Movie.h"

namespace platform::ffmpeg {

// Opens a movie held in memory (for fuzzing); the bytes must outlive it.
Movie* OpenFromMemory(const std::uint8_t* data, std::size_t size, int track, SoundDevice* device);
// Whether FFmpeg can read and decode Bink files (demuxer, video and audio decoders).
bool HasBinkSupport();

}  // namespace platform::ffmpeg
