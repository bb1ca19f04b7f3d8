#pragma once
// GameOptions (ServiceFactory GameOptions): the player's profile block and everything that
// reads or changes it. Created by the root loading state and reset to its defaults; the
// options pages change it through bus messages, "settings_accept" applies it to the display,
// sound, music, platform and bindings, commits it and saves it through the autosave target;
// the memory-unit screens replace it when a profile loads (IsValidProfile first). The
// replay buffer copies its GameplayOptions, the music manager reads its volumes, the cameras
// its lens settings, the autosave target its block. Main thread only.
#include <cstdint>

#include "audio/MusicOptions.h"
#include "cameras/CameraSubjects.h"
#include "core/MessageBus.h"
#include "frontend/DisplayModeMenu.h"
#include "frontend/ProfileBlock.h"
#include "frontend/ProfileBlockSource.h"

class GameOptions : public MusicOptions, public CameraLensSettings, public ProfileBlockSource, public MessageListener {
public:
    static constexpr int kLanguageCount = 10;
    static constexpr int32_t kDefaultCameraText = 333;

    // Defaults in the block and the backup, the display menu built, subscribed to the bus,
    // installed as the cameras' lens settings and the autosave target's block source.
    GameOptions();
    ~GameOptions() override;

    // The block of a player's file passes: 3216 bytes, every field in its range, the rows as
    // the default table but for their codes.
    static bool IsValidProfile(const void* bytes, uint32_t size);
    // The defaults (the binding rows from the live table; the EAX byte is left as it is).
    static void MakeDefaults(ProfileBlock* block);
    // Next / previous language of the stepping order that the platform allows.
    static int32_t NextLanguage(int32_t current, bool text);
    static int32_t PreviousLanguage(int32_t current, bool text);

    void ResetToDefaults();
    void Commit() { backup_ = block_; }
    void Apply(bool keepLanguages);
    void RestoreBackup();
    void SetLocked(bool locked);
    bool IsLocked() const { return locked_ != 0; }

    void ResetGameplaySettings();
    void ResetCheats();
    void ResetControllerSettings();
    void ResetKeyMap();
    void ResetAudioSettings();
    void ResetSoundDevice();
    void ResetDisplaySettings();
    void ResetGraphicsSettings();

    // Progress and unlocks; nothing while locked.
    void ReportStoryProgress(uint32_t n);
    void SetHighestMission(uint32_t n);
    bool IsMissionAvailable(uint32_t n) const;
    void ReportModeProgress(int32_t n);
    bool IsModeAvailable(int32_t n) const;
    void UnlockCheat(int32_t i);
    bool IsCheatUnlocked(int32_t i) const;
    bool IsAnyCheatUnlocked() const;
    void RecordLevelCompleted(int32_t mode, int32_t level);
    bool AreAllLevelsCompleted(int32_t mode) const;
    void UnlockVehicle(int32_t code);
    void SetWeaponUnlocked(int32_t weapon, uint8_t value) override;
    void SetScreenOffsets(int32_t x, int32_t y);

    // Queries on the live block.
    float GetMotionBlur() const { return block_.motionBlur; }
    bool GetPressureSlowMotion() const { return block_.pressureSlowMotion != 0; }
    bool GetSinglePressSlowMotion() const { return block_.singlePressSlowMotion != 0; }
    int32_t GetDefaultCameraText(int32_t* flag) const;
    void ClearDefaultCamera() { block_.defaultCamera = 0; }
    int32_t GetAudioLanguage() const { return block_.audioLanguage; }
    int32_t GetTextLanguage() const { return block_.textLanguage; }
    int32_t GetSfxVolumePercent() const { return block_.effectsVolume; }
    int32_t GetSoundDeviceIndex() const { return block_.deviceIndex; }
    uint32_t GetSampleRate() const { return block_.sampleRate; }
    bool IsEaxOn() const { return block_.eax != 0; }
    int32_t GetDisplayAspect() const { return block_.displayAspect; }
    int32_t GetScreenOffsetX() const { return block_.offsetX; }
    int32_t GetScreenOffsetY() const { return block_.offsetY; }
    float GetVibration() const { return block_.vibration ? 1.0f : 0.0f; }
    int32_t GetControlSetting() const { return block_.controlSetting; }
    bool GetSubtitles() const { return block_.subtitles != 0; }
    void SetSubtitles(uint8_t on) { block_.subtitles = on; }
    // The sound engine's name of the stored device, or null.
    const char16_t* GetSoundDeviceName() const;
    const void* GetProfileBlock(uint32_t* size) const {
        *size = kProfileBlockSize;
        return &block_;
    }

    // MusicOptions
    float GetSfxVolume() const override { return float(block_.effectsVolume) * 0.01f; }
    float GetMusicVolume() const override { return float(block_.musicVolume) * 0.01f; }
    bool GetJukeboxSelection(JukeboxSelection* selection) const override;
    bool IsJukeboxEnabled() const override { return block_.jukeboxEnabled != 0; }
    // GameOptionsQueries
    GameplayOptions* GetGameplayOptions() override { return &block_.gameplay; }
    // CameraLensSettings
    float MotionBlurLevel() override { return block_.motionBlur; }
    uint8_t PressureSlowMotion() override { return block_.pressureSlowMotion; }
    // ProfileBlockSource
    const void* GetProfileBlock() override { return &block_; }
    // MessageListener: the settings messages.
    void OnMessage(const char* command, const char* argument) override;

    // The live and committed blocks (the profile load replaces the live one).
    ProfileBlock& Block() { return block_; }
    const ProfileBlock& Backup() const { return backup_; }
    const DisplayModeMenu& Menu() const { return menu_; }
    // Builds the display menu again (after the adapters changed).
    void RebuildMenu() { menu_.Build(); }

private:
    bool HandleSoundMessage(const char* command);
    bool HandleDisplayMessage(const char* command);
    bool HandleGameplayMessage(const char* command);
    void CopySoundDeviceName(int32_t index);
    void ApplySoundDevice();
    void ApplyJukebox();
    bool QuerySelection();
    void AcceptSettings();

    uint8_t cleared_ = 0;
    uint8_t locked_ = 0;
    ProfileBlock block_{};
    ProfileBlock backup_{};
    DisplayModeMenu menu_;
};
