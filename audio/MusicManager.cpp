/*
 * Turns the music modes asked for into actions on the music stream. SetMode records the request in
 * requested_ and opens the music; Update later moves it to pending_, runs the fade and the hold
 * countdown, and makes it current_ once the change is carried out. Cut-scene music is started by
 * SetMode directly, and Update leaves it alone. Load has to run first, because it binds the
 * services the other methods use and Shutdown lets go of them.
 */
#include "audio/MusicManager.h"

#include <cstdio>

#include "audio/MusicStream.h"
#include "audio/MusicTrack.h"
#include "audio/SoundEngine.h"
#include "audio/SoundVoice.h"
#include "core/Factory.h"
#include "core/MessageBus.h"
#include "world/LevelSetupQueries.h"
#include "world/MoodSettings.h"

VELKOR_REGISTER_SERVICE(MusicManager, CreateOnHeap<MusicManager>);

// Without an options service the volumes keep their last values.
void MusicManager::ReadVolumes() {
    if (const MusicOptions* options = MusicOptions::Live()) {
        musicVolume_ = options->GetMusicVolume();
        effectsVolume_ = options->GetSfxVolume();
    }
}

void MusicManager::Load(const void* levelSoundData) {
    engine_ = ServiceTable::Get<SoundEngine>(ServiceId::SoundEngine);
    stream_ = ServiceTable::Get<MusicStream>(ServiceId::MusicStream);
    track_ = ServiceTable::Get<MusicTrack>(ServiceId::MusicTrack);
    ReadVolumes();
    musicSection_ = levelSoundData;
    StopMusic();
    const MusicOptions* options = MusicOptions::Live();
    // StopMusic has just cleared jukebox_, so the setting is read after it.
    jukebox_ = options && options->IsJukeboxEnabled();
    loaded_ = true;
}

// Goes to silence at once, without a fade. With hold_ at 0, the next request is taken on the next
// active tick; pending_ may stay stale because it is read only while hold_ runs.
void MusicManager::StopMusic() {
    if (stream_) stream_->Stop();
    if (track_) track_->Reset();
    if (voice_) {
        voice_->Release();
        voice_ = nullptr;
    }
    jukebox_ = false;
    open_ = false;
    active_ = false;
    cutscene_ = false;
    current_ = 0;
    requested_ = 0;
    hold_ = 0;
    ramp_ = {0.0f, 0.0f, 1.0f, 1.0f / kMusicSilenceFade};
}

void MusicManager::Shutdown() {
    StopMusic();
    if (track_) track_->Reset();
    if (stream_) {
        stream_->Stop();
        // The ramp may have left the stream faded, so it gets the plain music volume back.
        stream_->SetVolume(musicVolume_);
    }
    engine_ = nullptr;
    stream_ = nullptr;
    track_ = nullptr;
    voice_ = nullptr;
    loaded_ = false;
}

// The stream is stopped first because its Open refuses while a file is open. If the jukebox is on,
// allowed and has a track, open_ becomes true without the file being opened; otherwise path goes
// to the stream.
bool MusicManager::OpenMusic(const char* path, bool jukeboxAllowed) {
    if (stream_) stream_->Stop();
    if (track_) track_->Reset();
    open_ = false;
    const MusicOptions* options = MusicOptions::Live();
    jukebox_ = options && options->GetJukeboxSelection(&selection_);
    if (jukebox_ && jukeboxAllowed && track_) {
        track_->SetPlaying(true);
        track_->SetModeWord(2);
        std::int32_t track = 0;
        const void* reference = nullptr;
        if (track_->GetTrack(&track, &reference)) {
            open_ = true;
            return true;
        }
        jukebox_ = false;
    }
    if (track_) track_->SetPlaying(false);
    open_ = stream_ && stream_->Open(path);
    return open_;
}

void MusicManager::SetMode(std::int32_t mode) {
    ReadVolumes();
    if (mode < 0) return;
    if (mode <= 2) {
        requested_ = mode;
        active_ = true;
        if (cutscene_) {
            // Leaving the cut-scene music: no transition is run for this change.
            cutscene_ = false;
            open_ = false;
            current_ = requested_;
        }
        // Modes 0-2 share one file, so changing between them does not open it again.
        if (!open_) {
            const MoodSettings* mood = ServiceTable::Get<MoodSettings>(ServiceId::MoodSettings);
            OpenMusic(mood ? mood->MusicName() : kDefaultMusicPath, true);
        }
    } else if (mode == 3) {
        active_ = true;
        cutscene_ = true;
        current_ = requested_;
        fade_ = 0;
        LevelSetupQueries* level = LevelSetupQueries::Live();
        char path[64];
        // Mission 7 gives IGCS07.XA; without a level service the number is 00.
        std::snprintf(path, sizeof path, kCutsceneMusicFormat, level ? level->MissionNumber() : 0);
        // On failure cutscene_ stays set, so Update does nothing until a mode from 0 to 2 is set.
        if (!OpenMusic(path, false)) return;
        stream_->Play();
        stream_->Resume();
        stream_->SetVolume(effectsVolume_);
        if (MessageBus* bus = ServiceTable::Get<MessageBus>(ServiceId::MessageBus)) bus->Post("igcs_audio_start");
    }
}

// Starts at full volume, with no fade in. Resume is needed after silence: the stream is then
// paused but still counts as playing, so Play alone does nothing.
void MusicManager::StartSection(int section) {
    ramp_.value = 1.0f;
    ramp_.target = 1.0f;
    if (!stream_) return;
    stream_->SelectSection(section);
    stream_->Play();
    stream_->Resume();
}

void MusicManager::Update(std::int32_t) {
    if (!active_ || cutscene_) return;
    if (jukebox_) {
        if (track_) track_->Update();
        if (stream_) stream_->SetVolume(musicVolume_);
        return;
    }
    // While the countdown runs, a new request only waits in requested_; the latest one is taken
    // when it reaches 0.
    if (hold_ > 0) {
        --hold_;
        // The tick that brings the countdown to 600 - fade acts: a fade of n ticks ends on
        // the (n + 1)th tick after the request.
        if (current_ != pending_ && hold_ <= kMusicHoldTicks - fade_) {
            // Silence pauses the stream and leaves its file open, so a later mode can resume it.
            if (pending_ == 0) {
                if (stream_) stream_->Pause();
            } else if (pending_ == 1 && current_ == 2) {
                StartSection(0);
            }
            current_ = pending_;
        }
    } else if (current_ != requested_) {
        // Starting from silence and going from 1 to 2 happen at once. Going to silence or from 2
        // back to 1 fades out first, and the hold branch above finishes the change.
        if (current_ == 0 && (requested_ == 1 || requested_ == 2)) {
            StartSection(requested_ - 1);
            fade_ = 0;
        } else if (current_ == 1 && requested_ == 2) {
            StartSection(1);
            fade_ = 0;
        } else if ((current_ == 1 || current_ == 2) && requested_ == 0) {
            ramp_.target = 0.0f;
            ramp_.stepUp = 1.0f;
            ramp_.stepDown = 1.0f / kMusicSilenceFade;
            fade_ = kMusicSilenceFade;
        } else if (current_ == 2 && requested_ == 1) {
            ramp_.target = 0.0f;
            ramp_.stepUp = 1.0f;
            ramp_.stepDown = 1.0f / kMusicSectionFade;
            fade_ = kMusicSectionFade;
        }
        pending_ = requested_;
        hold_ = kMusicHoldTicks;
    }
    ramp_.Step();
    if (stream_) stream_->SetVolume(musicVolume_ * ramp_.value);
}
