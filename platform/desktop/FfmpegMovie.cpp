// FFmpeg behind the movie interface.
#include "platform/desktop/FfmpegMovie.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/Sound.h"
#include "platform/Thread.h"

namespace platform {
namespace {

// Plays a movie through FFmpeg: callbacks feed the demuxer from a file or a block of memory,
// packets are sorted into a video and an audio queue, and each decoder drains its own queue. One
// round of playback is IsFrameDue, DecodeFrame, CopyFrame, NextFrame, paced by a clock that starts
// at the first decode. Sound has no thread here: IsFrameDue and DecodeFrame top up the stream
// buffer, so a caller must keep polling to keep it filled. Whichever side reads ahead may fill the
// other's queue, which is why both share ReadPacket.
constexpr int kMaxWidth = 1024;
constexpr int kMaxHeight = 512;
constexpr int kIoBuffer = 32768;
// The stream buffer is split into this many equal regions, each refilled on its own event; 4
// regions of 250 ms hold one second of sound.
constexpr int kAudioRegions = 4;
constexpr int kAudioRegionMs = 250;

// Where the demuxer reads from: a file of the platform layer or bytes in memory.
struct Source {
    // Reads come from data when it is set, else from file. The memory is borrowed, while the file
    // is closed by the movie's Free.
    FileHandle file = kInvalidFile;
    const std::uint8_t* data = nullptr;
    std::int64_t size = 0;
    std::int64_t position = 0;

    // Reads at most what is left before size and moves position by what was really read. The end
    // is reported as AVERROR_EOF because FFmpeg does not take 0 for the end of a stream.
    static int Read(void* opaque, std::uint8_t* buffer, int bytes) {
        auto* s = static_cast<Source*>(opaque);
        const std::int64_t left = s->size - s->position;
        if (left <= 0) return AVERROR_EOF;
        const int n = static_cast<int>(left < bytes ? left : bytes);
        if (s->data) {
            std::memcpy(buffer, s->data + s->position, static_cast<std::size_t>(n));
        } else {
            std::uint32_t got = 0;
            // ReadAt is given the offset each time, so Seek needs no file call and just changes
            // position. A short read is passed on as it is; an error or an empty read counts as
            // the end.
            if (ReadAt(s->file, static_cast<std::uint64_t>(s->position), buffer, static_cast<std::uint32_t>(n), &got) !=
                    FileError::None ||
                got == 0)
                return AVERROR_EOF;
            s->position += got;
            return static_cast<int>(got);
        }
        s->position += n;
        return n;
    }
    // An offset outside 0 to size fails and leaves position alone; size itself is allowed, and the
    // next Read then reports the end.
    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
        auto* s = static_cast<Source*>(opaque);
        // FFmpeg uses this flag to ask for the total size, so nothing may move here.
        if (whence & AVSEEK_SIZE) return s->size;
        std::int64_t at = offset;
        switch (whence & ~AVSEEK_FORCE) {
            case SEEK_SET:
                break;
            case SEEK_CUR:
                at += s->position;
                break;
            case SEEK_END:
                at += s->size;
                break;
            default:
                return -1;
        }
        if (at < 0 || at > s->size) return -1;
        s->position = at;
        return at;
    }
};

// One decoded sample in 16 bits from any of FFmpeg's common sample formats.
std::int16_t SampleAt(const AVFrame* frame, int channel, int index) {
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const int channels = frame->ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(format);
    // Planar formats keep one plane per channel, packed ones interleave all channels in the first
    // plane: in packed stereo, sample 3 of channel 1 is at 3 * 2 + 1 = 7.
    const std::uint8_t* base = planar ? frame->extended_data[channel] : frame->extended_data[0];
    const int at = planar ? index : index * channels + channel;
    // Floating-point sound may exceed full scale, and without the limit the conversion to 16 bits
    // would overflow. 1.0 becomes 32767 and -1.0 becomes -32767.
    auto clamp = [](double v) {
        v = v < -1.0 ? -1.0 : (v > 1.0 ? 1.0 : v);
        return static_cast<std::int16_t>(std::lrint(v * 32767.0));
    };
    // The packed name of the format is used so that planar and packed variants share one case; the
    // layout is already settled in base and at.
    switch (av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_U8:
            // Unsigned 8-bit sound is centred on 128: 0 gives -32768, 128 gives 0 and 255 gives
            // 32512.
            return static_cast<std::int16_t>((base[at] - 128) << 8);
        case AV_SAMPLE_FMT_S16: {
            std::int16_t v;
            std::memcpy(&v, base + at * 2, 2);
            return v;
        }
        case AV_SAMPLE_FMT_S32: {
            std::int32_t v;
            std::memcpy(&v, base + at * 4, 4);
            return static_cast<std::int16_t>(v >> 16);
        }
        case AV_SAMPLE_FMT_FLT: {
            float v;
            std::memcpy(&v, base + at * 4, 4);
            return clamp(v);
        }
        case AV_SAMPLE_FMT_DBL: {
            double v;
            std::memcpy(&v, base + at * 8, 8);
            return clamp(v);
        }
        default:
            // A format not listed above plays as silence instead of failing the movie.
            return 0;
    }
}

class FfmpegMovie final : public Movie {
public:
    ~FfmpegMovie() { Free(); }

    // Call once, on a new object. After false the object may only be destroyed, which also closes
    // the source's file.
    bool Open(Source source, int track, SoundDevice* device);

    // The movie deletes itself, so the pointer is dead after this call.
    void Close() override { delete this; }
    int TrackCount() const override { return static_cast<int>(audioStreams_.size()); }
    // The size comes from the decoder, so it may be asked only after Open succeeded; Make hands
    // out no other movies.
    std::uint32_t Width() const override { return static_cast<std::uint32_t>(video_->width); }
    std::uint32_t Height() const override { return static_cast<std::uint32_t>(video_->height); }
    std::uint32_t FrameCount() const override { return frameCount_; }
    std::uint32_t CurrentFrame() const override { return current_; }
    bool IsFrameDue() override;
    bool DecodeFrame() override;
    bool CopyFrame(void* dest, std::uint32_t pitch, std::uint32_t rows, bool whole) override;
    void NextFrame() override;
    void SetTrackVolume(int track, std::uint32_t volume) override;

private:
    void Free();
    // Reads the next packet into the video or audio queue; false at the end of the file.
    bool ReadPacket();
    bool DecodeAudio();
    void FeedAudio();
    std::uint32_t CountFrames();
    void Rewind();

    // io_ keeps a pointer to this member, so it must outlive io_ and the movie must not be moved.
    Source source_;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVCodecContext* audio_ = nullptr;
    int videoIndex_ = -1;
    int audioIndex_ = -1;
    // Stream indices of the audio tracks in file order; a track number is a position in this list,
    // not a stream index.
    std::vector<int> audioStreams_;
    SwsContext* scale_ = nullptr;
    AVFrame* picture_ = nullptr;
    AVFrame* sound_ = nullptr;
    // Packets in both queues are owned here and must be freed when taken out or dropped.
    std::deque<AVPacket*> videoPackets_;
    std::deque<AVPacket*> audioPackets_;
    bool haveFrame_ = false;
    // Set once the demuxer has no more packets; it stays set until Rewind, so ReadPacket does not
    // try again.
    bool ended_ = false;
    std::uint32_t frameCount_ = 0;
    // Counts from 1 to frameCount_.
    std::uint32_t current_ = 1;
    AVRational frameRate_{25, 1};
    // Clock reading at the first DecodeFrame; frame times are measured from here.
    std::int64_t start_ = 0;
    // DecodeFrame calls so far. It is not reset when the movie loops, so the schedule runs on
    // across the restart.
    std::uint32_t shown_ = 0;
    // Sound: 16-bit stereo waiting for the stream buffer.
    SoundStream* stream_ = nullptr;
    // Set means that the region may be refilled. The stream is given pointers to these, so Free
    // releases it in the destructor's body, before the members go.
    Event events_[kAudioRegions];
    std::uint32_t regionBytes_ = 0;
    // Interleaved left and right samples, always pushed in pairs.
    std::deque<std::int16_t> pcm_;
    bool audioStarted_ = false;
};

// Builds the chain from reader to demuxer to video decoder, then the optional sound. Early returns
// clean up nothing but a buffer that io_ has not taken over, because the destructor's Free copes
// with a half-built movie.
bool FfmpegMovie::Open(Source source, int track, SoundDevice* device) {
    source_ = source;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBuffer));
    if (!buffer) return false;
    io_ = avio_alloc_context(buffer, kIoBuffer, 0, &source_, &Source::Read, nullptr, &Source::Seek);
    if (!io_) {
        av_free(buffer);
        return false;
    }
    format_ = avformat_alloc_context();
    if (!format_) return false;
    format_->pb = io_;
    // Tells FFmpeg that the I/O context is ours, so closing the input leaves io_ for Free.
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&format_, nullptr, nullptr, nullptr) < 0) {
        format_ = nullptr;  // freed by the failed open
        return false;
    }
    if (avformat_find_stream_info(format_, nullptr) < 0) return false;
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        const AVCodecParameters* p = format_->streams[i]->codecpar;
        // The first video stream wins; later ones are ignored.
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && videoIndex_ < 0) videoIndex_ = static_cast<int>(i);
        if (p->codec_type == AVMEDIA_TYPE_AUDIO) audioStreams_.push_back(static_cast<int>(i));
    }
    if (videoIndex_ < 0) return false;
    AVStream* v = format_->streams[videoIndex_];
    if (v->codecpar->width <= 0 || v->codecpar->height <= 0 || v->codecpar->width > kMaxWidth ||
        v->codecpar->height > kMaxHeight)
        return false;
    const AVCodec* codec = avcodec_find_decoder(v->codecpar->codec_id);
    video_ = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!video_ || avcodec_parameters_to_context(video_, v->codecpar) < 0 || avcodec_open2(video_, codec, nullptr) < 0)
        return false;
    // The limits were checked against the container's size, so a decoder that reports another size
    // is refused.
    if (video_->width != v->codecpar->width || video_->height != v->codecpar->height) return false;
    // The average rate is preferred, then the stream's base rate; with neither, the default of 25
    // frames a second stays.
    if (v->avg_frame_rate.num > 0 && v->avg_frame_rate.den > 0)
        frameRate_ = v->avg_frame_rate;
    else if (v->r_frame_rate.num > 0 && v->r_frame_rate.den > 0)
        frameRate_ = v->r_frame_rate;
    picture_ = av_frame_alloc();
    sound_ = av_frame_alloc();
    if (!picture_ || !sound_) return false;
    // Not every container states its frame count; without it the whole file is read once to count.
    frameCount_ = v->nb_frames > 0 ? static_cast<std::uint32_t>(v->nb_frames) : CountFrames();
    if (frameCount_ == 0) return false;
    // A track out of range or a missing device gives a silent movie, not a failure. Once a track
    // is chosen, though, any error in its set-up fails the whole Open.
    if (track >= 0 && track < TrackCount() && device) {
        audioIndex_ = audioStreams_[static_cast<std::size_t>(track)];
        const AVCodecParameters* p = format_->streams[audioIndex_]->codecpar;
        const AVCodec* ac = avcodec_find_decoder(p->codec_id);
        audio_ = ac ? avcodec_alloc_context3(ac) : nullptr;
        if (!audio_ || avcodec_parameters_to_context(audio_, p) < 0 || avcodec_open2(audio_, ac, nullptr) < 0 ||
            audio_->sample_rate <= 0)
            return false;
        // Bytes of one region at 4 bytes per stereo sample pair. Dividing before the last
        // multiplication keeps whole pairs: 22050 Hz gives 5512 pairs, so 22048 bytes.
        regionBytes_ = static_cast<std::uint32_t>(audio_->sample_rate) * kAudioRegionMs / 1000 * 4;
        if (device->CreateStream(static_cast<std::uint32_t>(audio_->sample_rate), regionBytes_ * kAudioRegions,
                                 &stream_) != kSoundOk)
            return false;
        std::uint32_t offsets[kAudioRegions];
        Event* events[kAudioRegions];
        for (int i = 0; i < kAudioRegions; ++i) {
            // Each event is tied to the last byte of its region, so it fires when the region has
            // been played. With 44100 Hz a region is 44100 bytes and the offsets are 44099, 88199,
            // 132299 and 176399.
            offsets[i] = regionBytes_ * static_cast<std::uint32_t>(i + 1) - 1;
            events[i] = &events_[i];
            events_[i].Set();  // every region wants its first bytes
        }
        if (stream_->SetNotifications(offsets, events, kAudioRegions) != kSoundOk) return false;
    }
    return true;
}

// Counts the packets of the video stream, taking one packet as one frame. It bypasses ReadPacket,
// so the queues and ended_ stay untouched.
std::uint32_t FfmpegMovie::CountFrames() {
    std::uint32_t n = 0;
    AVPacket* packet = av_packet_alloc();
    while (packet && av_read_frame(format_, packet) >= 0) {
        if (packet->stream_index == videoIndex_) ++n;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    // Counting leaves the demuxer at the end; playback needs it back at the start.
    av_seek_frame(format_, videoIndex_, 0, AVSEEK_FLAG_BACKWARD);
    avformat_flush(format_);
    return n;
}

// Releases everything in any state of construction. The order matters: the demuxer goes before the
// I/O context it reads through, and the file goes last.
void FfmpegMovie::Free() {
    if (stream_) stream_->Release();
    stream_ = nullptr;
    for (AVPacket* p : videoPackets_) av_packet_free(&p);
    for (AVPacket* p : audioPackets_) av_packet_free(&p);
    videoPackets_.clear();
    audioPackets_.clear();
    sws_freeContext(scale_);
    av_frame_free(&picture_);
    av_frame_free(&sound_);
    avcodec_free_context(&video_);
    avcodec_free_context(&audio_);
    if (format_) avformat_close_input(&format_);
    if (io_) {
        // The buffer is taken from io_ and not from Open's pointer, since FFmpeg may have replaced
        // it; freeing the context does not free it.
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    if (source_.file != kInvalidFile) CloseFile(source_.file);
    source_.file = kInvalidFile;
}

// Queues exactly one packet per successful call, of either kind, so callers loop until their own
// queue has something. Any read error is treated as the end of the file.
bool FfmpegMovie::ReadPacket() {
    if (ended_) return false;
    AVPacket* packet = av_packet_alloc();
    if (!packet) return false;
    for (;;) {
        if (av_read_frame(format_, packet) < 0) {
            av_packet_free(&packet);
            ended_ = true;
            return false;
        }
        if (packet->stream_index == videoIndex_) {
            videoPackets_.push_back(packet);
            return true;
        }
        // Packets of tracks that are not being played are dropped here; queued, they would pile up
        // with nobody to take them.
        if (packet->stream_index == audioIndex_ && audio_) {
            audioPackets_.push_back(packet);
            return true;
        }
        av_packet_unref(packet);
    }
}

// Asks the decoder for a picture first and feeds it a packet only when it wants more input, since
// one packet need not yield one picture. The picture stays in picture_ for CopyFrame. False means
// an error or no pictures left.
bool FfmpegMovie::DecodeFrame() {
    if (shown_ == 0) start_ = PerformanceCounter();
    // Counted before decoding, so a failed call also moves the next due time on.
    ++shown_;
    for (int guard = 0; guard < 100000; ++guard) {
        const int got = avcodec_receive_frame(video_, picture_);
        if (got == 0) {
            haveFrame_ = true;
            FeedAudio();
            return true;
        }
        if (got != AVERROR(EAGAIN)) return false;
        while (videoPackets_.empty())
            if (!ReadPacket()) {
                // A null packet makes the decoder give up pictures it still holds back. Later
                // calls get the rest from the first receive above, until it reports the end.
                avcodec_send_packet(video_, nullptr);  // drain
                if (avcodec_receive_frame(video_, picture_) == 0) {
                    haveFrame_ = true;
                    return true;
                }
                return false;
            }
        AVPacket* packet = videoPackets_.front();
        videoPackets_.pop_front();
        const int sent = avcodec_send_packet(video_, packet);
        av_packet_free(&packet);
        if (sent < 0 && sent != AVERROR(EAGAIN)) return false;
    }
    return false;
}

// Appends one decoded audio frame to pcm_, with the same receive-then-send loop as DecodeFrame.
// Reading for sound may queue video packets, which DecodeFrame takes up later.
bool FfmpegMovie::DecodeAudio() {
    for (int guard = 0; guard < 1000; ++guard) {
        const int got = avcodec_receive_frame(audio_, sound_);
        if (got == 0) {
            const int channels = sound_->ch_layout.nb_channels;
            for (int i = 0; i < sound_->nb_samples; ++i) {
                const std::int16_t left = SampleAt(sound_, 0, i);
                pcm_.push_back(left);
                // Mono is doubled to both sides; with more than two channels the first two are
                // used.
                pcm_.push_back(channels > 1 ? SampleAt(sound_, 1, i) : left);
            }
            return true;
        }
        if (got != AVERROR(EAGAIN)) return false;
        while (audioPackets_.empty())
            if (!ReadPacket()) return false;
        AVPacket* packet = audioPackets_.front();
        audioPackets_.pop_front();
        const int sent = avcodec_send_packet(audio_, packet);
        av_packet_free(&packet);
        if (sent < 0 && sent != AVERROR(EAGAIN)) return false;
    }
    return false;
}

// Refills each region whose event is set and resets the event afterwards. It does nothing for a
// silent movie.
void FfmpegMovie::FeedAudio() {
    if (!stream_) return;
    for (int i = 0; i < kAudioRegions; ++i) {
        if (!events_[i].IsSet()) continue;
        // The region size is in bytes, pcm_ counts 16-bit samples.
        const std::size_t want = regionBytes_ / 2;
        while (pcm_.size() < want && DecodeAudio()) {
        }
        void* memory = nullptr;
        // When the lock fails the event stays set, so the region is tried again on the next call.
        if (stream_->Lock(regionBytes_ * static_cast<std::uint32_t>(i), regionBytes_, &memory) != kSoundOk) continue;
        auto* out = static_cast<std::int16_t*>(memory);
        for (std::size_t k = 0; k < want; ++k) {
            // Missing sound is filled with zeros, so the region does not repeat its old contents.
            out[k] = pcm_.empty() ? 0 : pcm_.front();
            if (!pcm_.empty()) pcm_.pop_front();
        }
        stream_->Unlock(memory);
        events_[i].Reset();
    }
    // Playing starts after the first pass over the regions, so that the buffer already holds
    // sound.
    if (!audioStarted_) {
        audioStarted_ = true;
        stream_->Play();
    }
}

// Polling also feeds the sound, so it keeps going while the picture waits. The first frame is due
// at once.
bool FfmpegMovie::IsFrameDue() {
    FeedAudio();
    if (shown_ == 0) return true;
    // Due time of the next frame in clock counts, computed from the total and not by adding
    // rounded steps, so no error builds up. After 50 frames at 25/1 and 1000000 counts a second it
    // is 2000000, two seconds after the start.
    const std::int64_t at = static_cast<std::int64_t>(shown_) * PerformanceFrequency() * frameRate_.den / frameRate_.num;
    return PerformanceCounter() - start_ >= at;
}

// Writes the last decoded picture as 4-byte pixels in blue, green, red, unused order. Needs an
// earlier successful DecodeFrame and a pitch of at least Width() * 4; dest must hold pitch times
// the smaller of rows and Height().
bool FfmpegMovie::CopyFrame(void* dest, std::uint32_t pitch, std::uint32_t rows, bool) {
    if (!haveFrame_ || !dest || pitch < Width() * 4) return false;
    // The converter is kept between frames and rebuilt by FFmpeg only if size or format changes.
    // Input and output sizes are equal, so nothing is scaled.
    scale_ = sws_getCachedContext(scale_, picture_->width, picture_->height, static_cast<AVPixelFormat>(picture_->format),
                                  picture_->width, picture_->height, AV_PIX_FMT_BGR0, SWS_POINT, nullptr, nullptr,
                                  nullptr);
    if (!scale_) return false;
    const int height = static_cast<int>(rows < Height() ? rows : Height());
    std::uint8_t* planes[4] = {static_cast<std::uint8_t*>(dest), nullptr, nullptr, nullptr};
    int pitches[4] = {static_cast<int>(pitch), 0, 0, 0};
    if (height < picture_->height) {
        // Only the rows asked for: convert whole, copy the top.
        std::vector<std::uint8_t> whole(static_cast<std::size_t>(pitch) * Height());
        planes[0] = whole.data();
        sws_scale(scale_, picture_->data, picture_->linesize, 0, picture_->height, planes, pitches);
        std::memcpy(dest, whole.data(), static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height));
        return true;
    }
    sws_scale(scale_, picture_->data, picture_->linesize, 0, picture_->height, planes, pitches);
    return true;
}

// Goes back to the first frame. Queued packets belong to the old position and must go; sound
// already in pcm_ is kept and plays on.
void FfmpegMovie::Rewind() {
    for (AVPacket* p : videoPackets_) av_packet_free(&p);
    for (AVPacket* p : audioPackets_) av_packet_free(&p);
    videoPackets_.clear();
    audioPackets_.clear();
    av_seek_frame(format_, videoIndex_, 0, AVSEEK_FLAG_BACKWARD);
    avformat_flush(format_);
    // A drained decoder takes no new packets until it is flushed, so without this a looped movie
    // would show nothing.
    avcodec_flush_buffers(video_);
    if (audio_) avcodec_flush_buffers(audio_);
    ended_ = false;
}

// Moves the frame number and restarts after the last frame: with 3 frames it runs 1, 2, 3, 1.
// Decoding is left to the next DecodeFrame.
void FfmpegMovie::NextFrame() {
    if (current_ >= frameCount_) {
        current_ = 1;
        Rewind();
    } else {
        ++current_;
    }
}

// The track number is ignored, because at most one track is open. Volume 32768 and above is full.
void FfmpegMovie::SetTrackVolume(int, std::uint32_t volume) {
    if (!stream_) return;
    const double level = volume >= 32768 ? 1.0 : volume / 32768.0;
    // Converts the linear level to hundredths of a decibel: 16384 is half, giving -602. Zero is
    // caught first because its logarithm is minus infinity.
    const std::int32_t mb = level < 0.00001 ? -10000 : static_cast<std::int32_t>(2000.0 * std::log10(level));
    stream_->SetVolume(mb < -10000 ? -10000 : mb);
}

// Returns a fully opened movie or null. On failure the destructor closes the source's file, so
// callers must not close it again.
Movie* Make(Source source, int track, SoundDevice* device) {
    auto* movie = new FfmpegMovie();
    if (!movie->Open(source, track, device)) {
        delete movie;
        return nullptr;
    }
    return movie;
}

class FfmpegSystem final : public MovieSystem {
public:
    FfmpegSystem() { RegisterMovieSystem(this); }
    const char* Name() const override { return "ffmpeg"; }
    Movie* Open(const char* path, int track, SoundDevice* device) override {
        Source source;
        source.file = OpenFile(path, FileMode::Read);
        std::uint64_t size = 0;
        if (source.file == kInvalidFile) return nullptr;
        if (!GetFileSize(source.file, &size)) {
            CloseFile(source.file);
            return nullptr;
        }
        source.size = static_cast<std::int64_t>(size);
        // The movie owns the file from here, also when it fails to open.
        return Make(source, track, device);
    }
};

// Constructing this object at program start registers the system, which makes it available by name
// without any call from elsewhere.
FfmpegSystem g_ffmpeg;

}  // namespace

namespace ffmpeg {

// The bytes are not copied and must stay valid until the movie is closed.
Movie* OpenFromMemory(const std::uint8_t* data, std::size_t size, int track, SoundDevice* device) {
    Source source;
    source.data = data;
    source.size = static_cast<std::int64_t>(size);
    return Make(source, track, device);
}

// FFmpeg can be built without single formats, so the container, the video decoder and both audio
// decoders must all be present.
bool HasBinkSupport() {
    return av_find_input_format("bink") && avcodec_find_decoder(AV_CODEC_ID_BINKVIDEO) &&
           avcodec_find_decoder(AV_CODEC_ID_BINKAUDIO_DCT) && avcodec_find_decoder(AV_CODEC_ID_BINKAUDIO_RDFT);
}

}  // namespace ffmpeg

}  // namespace platform
