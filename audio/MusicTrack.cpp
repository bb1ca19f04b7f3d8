/*
 * Keeps the switches of the player's-own-music source and turns them into Stop, Play and Resume
 * calls on the stream bound by Init, which must come first for anything to reach it.
 */
#include "audio/MusicTrack.h"

#include "audio/MusicOptions.h"
#include "audio/MusicStream.h"
#include "core/Factory.h"

VELKOR_REGISTER_SERVICE(MusicTrack, CreateOnHeap<MusicTrack>);

MusicOptions* MusicOptions::Live() { return static_cast<MusicOptions*>(ServiceTable::Get(ServiceId::GameOptions)); }

void MusicTrack::Init(MusicStream* stream) {
    stream_ = stream;
    mode_ = 0;
    available_ = false;
    track_ = 0;
    reference_ = nullptr;
    unused_ = 0;
    play_ = false;
    playing_ = false;
    second_ = false;
}

void MusicTrack::SetPlaying(bool play) {
    // Reads play_ before it is overwritten, so only a change from on to off stops the stream.
    if (available_ && play_ && !play && stream_) stream_->Stop();
    play_ = play;
}

bool MusicTrack::GetTrack(std::int32_t* track, const void** reference) const {
    if (!available_) return false;
    *track = track_;
    *reference = reference_;
    return true;
}

void MusicTrack::Update() {
    if (playing_ && available_ && stream_) {
        stream_->Play();
        stream_->Resume();
    }
}

void MusicTrack::Reset() {
    if (stream_) stream_->Stop();
    playing_ = false;
}
