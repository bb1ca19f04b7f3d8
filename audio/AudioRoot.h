#pragma once
// AudioRoot (ServiceFactory AudioRoot, slot 141): the level's sound service. Init reads
// "SOUNDS\GAMEDATA.DAT" in the background, makes the level's sound managers (each in its own
// ServiceTable slot) and starts loading the city's vehicle sound file; Run finishes the load as
// a TaskList task. Every game tick Update steps the phase 1, 2, 3, 4, 0, ... and on phase 0
// hands the listener and the game-speed pitch to the engine, then updates each manager.
// Until Run has finished (and after Shutdown) every operation is ignored.
#include <cstdint>
#include <memory>

#include "audio/WholeFileRead.h"
#include "core/Matrix.h"
#include "core/TaskList.h"
#include "core/Vec4.h"

class LevelSoundService;
class MusicManager;
class ReverbSelector;
class SoundBankLoader;
class SoundEngine;
class SpareVoiceSlots;
class SurfaceTables;

class AudioRoot : public RootObject, public DeferredTask {
public:
    static constexpr std::int32_t kPhases = 5;

    ~AudioRoot() override;

    // False, with nothing made and the data file closed, when the root cannot queue itself (no
    // task list, or a full one); a missing data file is not a failure (Run loads nothing).
    virtual bool Init(const char* dataPath);
    bool Run() override;
    virtual void CommitBanks();
    virtual void Update();
    virtual void SetListener(const Mat44& matrix, const Vec4& velocity);
    virtual void ForceListenerUpdate();
    virtual void SetPitchScale(float scale);
    // Stops every level sound and releases every engine voice; answers whether enabled.
    virtual bool StopAll();
    virtual void Shutdown();

    // The engine's global pitch for a game-speed scale: changes are halved outside 0.9-1.1.
    static float GlobalPitchFor(float scale);
    // "SOUNDS\NICE.VSB" for cities 3-4, "SOUNDS\ISTANBUL.VSB" for 5-6, else "SOUNDS\MIAMI.VSB".
    static const char* VehicleSoundPath(std::int32_t city);

    bool IsEnabled() const { return enabled_ != 0; }
    std::int32_t Phase() const { return phase_; }
    float PitchScale() const { return pitchScale_; }
    const std::uint8_t* Data() const { return data_.get(); }
    int DataFile() const { return read_.Handle(); }
    const Mat44& ListenerMatrix() const { return listener_; }
    const Vec4& ListenerVelocity() const { return velocity_; }

private:
    void ForEachBank(bool acquire);
    void DestroyManagers();

    SoundEngine* engine_ = nullptr;
    SoundBankLoader* loader_ = nullptr;           // 153
    LevelSoundService* vehicleSounds_ = nullptr;  // 142
    LevelSoundService* characterSounds_ = nullptr;  // 143
    SpareVoiceSlots* spareSlots_ = nullptr;       // 144
    LevelSoundService* impactSounds_ = nullptr;   // 145
    LevelSoundService* positionalSounds_ = nullptr;  // 146
    SurfaceTables* surfaceTables_ = nullptr;      // 147
    MusicManager* music_ = nullptr;               // 151, process-wide
    LevelSoundService* ambience_ = nullptr;       // 148
    ReverbSelector* reverb_ = nullptr;            // 149
    LevelSoundService* radio_ = nullptr;          // 150
    std::uint8_t enabled_ = 0;
    WholeFileRead read_;
    Mat44 listener_ = Mat44::Identity();
    Vec4 velocity_{0.0f, 0.0f, 0.0f, 1.0f};
    std::unique_ptr<std::uint8_t[]> data_;
    std::int32_t phase_ = 0;
    float pitchScale_ = 1.0f;
};
