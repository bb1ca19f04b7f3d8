/*
 * Computes a movie's pixels and sound from simple formulas and muxes them with FFmpeg.
 * WriteStandInMovie opens the streams, writes the header, then for each frame passes one picture
 * and one block per audio track through Drain, and flushes the encoders before the trailer. The
 * flag ok carries the first failure past the remaining steps to one shared clean-up. The colour
 * functions exist without FFmpeg too, where writing just returns false.
 */
#include "audio/kit/StandInMovie.h"

#if VELKOR_HAVE_FFMPEG
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <vector>
#endif

namespace moviekit {

// The cast wraps modulo 256: x = 100 in frame 6 gives 306, stored as 50.
std::uint8_t StandInBlue(int x, int frame) { return static_cast<std::uint8_t>(3 * x + frame); }
std::uint8_t StandInGreen(int y) { return static_cast<std::uint8_t>(5 * y); }
std::uint8_t StandInRed(int frame) { return static_cast<std::uint8_t>(20 * frame); }

#if VELKOR_HAVE_FFMPEG
namespace {
// The format context owns the stream, while the codec context has to be freed separately.
struct Track {
    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;
};

// Sends one frame, then writes the packets the encoder has ready. One frame may yield no packet or
// several, hence the loop; a null frame tells the encoder to give up what it still holds.
bool Drain(AVFormatContext* format, Track& track, AVFrame* frame) {
    if (avcodec_send_frame(track.codec, frame) < 0) return false;
    AVPacket* packet = av_packet_alloc();
    while (avcodec_receive_packet(track.codec, packet) == 0) {
        // The muxer may pick another time base when the header is written, so timestamps are
        // converted from the encoder's units here.
        av_packet_rescale_ts(packet, track.codec->time_base, track.stream->time_base);
        packet->stream_index = track.stream->index;
        if (av_interleaved_write_frame(format, packet) < 0) {
            av_packet_free(&packet);
            return false;
        }
    }
    av_packet_free(&packet);
    return true;
}

// Each step runs only if the one before gave a result, so a missing encoder ends as a null codec
// and false.
bool AddTrack(AVFormatContext* format, Track& track, AVCodecID id) {
    const AVCodec* codec = avcodec_find_encoder(id);
    track.stream = codec ? avformat_new_stream(format, nullptr) : nullptr;
    track.codec = track.stream ? avcodec_alloc_context3(codec) : nullptr;
    return track.codec != nullptr;
}

// The caller must have set the codec's format and time base first, because the stream's parameters
// are copied from the opened codec.
bool OpenTrack(Track& track) {
    if (avcodec_open2(track.codec, track.codec->codec, nullptr) < 0) return false;
    track.stream->time_base = track.codec->time_base;
    return avcodec_parameters_from_context(track.stream->codecpar, track.codec) >= 0;
}
}  // namespace

bool WriteStandInMovie(const std::string& path, const StandIn& movie) {
    AVFormatContext* format = nullptr;
    // Naming the format makes the path's extension irrelevant.
    if (avformat_alloc_output_context2(&format, nullptr, "nut", path.c_str()) < 0) return false;
    bool ok = true;
    Track video;
    std::vector<Track> audio(static_cast<std::size_t>(movie.tracks));
    if (movie.width > 0) {
        ok = AddTrack(format, video, AV_CODEC_ID_RAWVIDEO);
        if (ok) {
            video.codec->width = movie.width;
            video.codec->height = movie.height;
            video.codec->pix_fmt = AV_PIX_FMT_BGRA;
            video.codec->time_base = {1, movie.framesPerSecond};
            video.codec->framerate = {movie.framesPerSecond, 1};
            ok = OpenTrack(video);
            video.stream->avg_frame_rate = {movie.framesPerSecond, 1};
        }
    }
    for (Track& t : audio) {
        ok = ok && AddTrack(format, t, AV_CODEC_ID_PCM_S16LE);
        if (!ok) break;
        t.codec->sample_fmt = AV_SAMPLE_FMT_S16;
        t.codec->sample_rate = movie.sampleRate;
        av_channel_layout_default(&t.codec->ch_layout, 2);
        t.codec->time_base = {1, movie.sampleRate};
        ok = OpenTrack(t);
    }
    ok = ok && avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
    ok = ok && avformat_write_header(format, nullptr) >= 0;
    AVFrame* frame = av_frame_alloc();
    // 22050 / 25 gives 882 samples per channel for each picture. The division drops any remainder,
    // so the rates should divide evenly for sound and picture to last equally long.
    const int samples = movie.sampleRate / movie.framesPerSecond;
    for (int n = 1; ok && n <= movie.frames; ++n) {
        if (video.codec) {
            // Drops this reference to the old buffer, which the encoder may still hold, and resets
            // the fields, so they are set again for every picture.
            av_frame_unref(frame);
            frame->format = AV_PIX_FMT_BGRA;
            frame->width = movie.width;
            frame->height = movie.height;
            ok = av_frame_get_buffer(frame, 0) >= 0;
            for (int y = 0; ok && y < movie.height; ++y)
                for (int x = 0; x < movie.width; ++x) {
                    // Rows may be padded in memory, so the step between them is linesize, not
                    // width * 4.
                    std::uint8_t* p = frame->data[0] + y * frame->linesize[0] + x * 4;
                    p[0] = StandInBlue(x, n);
                    p[1] = StandInGreen(y);
                    p[2] = StandInRed(n);
                    p[3] = 255;
                }
            // Frames count from 1 but timestamps from 0, in units of one picture.
            frame->pts = n - 1;
            ok = ok && Drain(format, video, frame);
        }
        for (std::size_t t = 0; ok && t < audio.size(); ++t) {
            av_frame_unref(frame);
            frame->format = AV_SAMPLE_FMT_S16;
            frame->sample_rate = movie.sampleRate;
            frame->nb_samples = samples;
            av_channel_layout_default(&frame->ch_layout, 2);
            ok = av_frame_get_buffer(frame, 0) >= 0;
            auto* out = reinterpret_cast<std::int16_t*>(frame->data[0]);
            for (int i = 0; ok && i < samples * 2; ++i) out[i] = static_cast<std::int16_t>((t + 1) * 1000);
            // In units of one sample: at 882 samples a block, frame 3 starts at 1764.
            frame->pts = static_cast<std::int64_t>(n - 1) * samples;
            ok = ok && Drain(format, audio[t], frame);
        }
    }
    // The flush has to come before the trailer, or the last packets would miss the file.
    if (ok && video.codec) ok = Drain(format, video, nullptr);
    for (Track& t : audio) ok = ok && Drain(format, t, nullptr);
    if (ok) ok = av_write_trailer(format) >= 0;
    // Reached on success and failure alike; the freeing calls accept pointers that are still null.
    av_frame_free(&frame);
    avcodec_free_context(&video.codec);
    for (Track& t : audio) avcodec_free_context(&t.codec);
    if (format->pb) avio_closep(&format->pb);
    avformat_free_context(format);
    return ok;
}
#else
bool WriteStandInMovie(const std::string&, const StandIn&) { return false; }
#endif

}  // namespace moviekit
