#pragma once
// MusicManager (ServiceFactory MusicManager, slot 151): decides what the music stream plays in
// a level. Modes (set by mission script nodes): 0 silence, 1 the level music's first section,
// 2 its second, 3 the mission's cut-scene music. Changes fade and switch sections with fixed
// timings, and a new request is taken at most every 600 ticks. Created by the root loading
// state; the level audio root loads it, updates it every game tick and shuts it down.
#include <cstdint>

#include "audio/MusicOptions.h"
#include "audio/VolumeRamp.h"
#include "core/RootObject.h"

class MusicStream;
class MusicTrack;
class SoundEngine;
class SoundVoice;

constexpr std::int32_t kMusicHoldTicks = 600;
constexpr std::int32_t kMusicSilenceFade = 480;
constexpr std::int32_t kMusicSectionFade = 120;
constexpr const char* kCutsceneMusicFormat = "AUDIO:MUSIC\\IGCS%02d.XA";
constexpr const char* kDefaultMusicPath = "MUSIC\\MUSIC.XA";

class MusicManager : public RootObject {
public:
    // Binds the engine, stream and jukebox from their slots, reads the volumes, keeps the
    // level's music section (not read), stops the music and takes the jukebox setting.
    virtual void Load(const void* levelSoundData);
    // Negative modes and modes above 3 change nothing but the volumes.
    virtual void SetMode(std::int32_t mode);
    // One game tick.
    virtual void Update(std::int32_t phase);
    virtual void StopMusic();
    virtual void Shutdown();
    virtual bool OpenMusic(const char* path, bool jukeboxAllowed);

    bool IsLoaded() const { return loaded_; }
    std::int32_t CurrentMode() const { return current_; }
    std::int32_t RequestedMode() const { return requested_; }
    std::int32_t PendingMode() const { return pending_; }
    std::int32_t HoldCountdown() const { return hold_; }
    std::int32_t FadeLength() const { return fade_; }
    const VolumeRamp& Ramp() const { return ramp_; }
    bool IsJukebox() const { return jukebox_; }
    bool IsOpen() const { return open_; }
    bool IsActive() const { return active_; }
    bool IsCutscene() const { return cutscene_; }
    float MusicVolume() const { return musicVolume_; }
    float EffectsVolume() const { return effectsVolume_; }

private:
    void ReadVolumes();
    void StartSection(int section);

    bool loaded_ = false;
    SoundEngine* engine_ = nullptr;
    MusicStream* stream_ = nullptr;
    MusicTrack* track_ = nullptr;
    SoundVoice* voice_ = nullptr;
    VolumeRamp ramp_;
    const void* musicSection_ = nullptr;
    std::int32_t current_ = 0;
    std::int32_t requested_ = 0;
    std::int32_t pending_ = 0;
    std::int32_t hold_ = 0;
    std::int32_t fade_ = 0;
    bool jukebox_ = false;
    bool open_ = false;
    bool active_ = false;
    bool cutscene_ = false;
    float musicVolume_ = 1.0f;
    float effectsVolume_ = 1.0f;
    JukeboxSelection selection_{};
};
