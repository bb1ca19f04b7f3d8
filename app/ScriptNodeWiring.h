#pragma once
// The script nodes' port as the running game answers it: the traffic manager's accessors, the
// sound engine's voices and master volume, the music mode, the pedestrian population's levels
// and alternative mode, and the game options (camera text, control setting, volume, vehicle
// unlocks; speed units, unlocks and weapons from the replay's options snapshot, else the live
// options). Characters, pursuit sides, AI hand-over, vehicle operations, the HUD, the story
// sequencer, fades and script cameras keep the port's neutral answers until their services
// exist.
#include "script/ScriptNodePorts.h"

class ScriptNodeWiring : public ScriptNodePort {
public:
    int32_t TrafficGetCategoryCount(int32_t category) override;
    void TrafficSetCategoryCount(int32_t category, int32_t count) override;
    void TrafficReleaseAll(int32_t mode) override;
    void TrafficSetExcludedLanesB() override;
    void TrafficClearExcludedLanes() override;
    void TrafficSetMissionSection() override;
    void TrafficClearMissionSection() override;
    void TrafficDespawnFarthest() override;
    void TrafficAddVehicle(VehicleEntityBase* vehicle) override;
    void SetPedestrianLevels(uint32_t high, uint32_t normal, uint32_t low, uint32_t none) override;
    void SetPedestrianAlternativeMode() override;

    void* PlaySample(int32_t bank, int32_t sample, bool positioned) override;
    void VoiceSetCompletion(void* voice, ScriptVoiceDone done, void* user) override;
    void VoicePlay(void* voice, float pitch, float volume) override;
    void VoicePlayAt(void* voice, const Vec4* position, const Vec4* velocity) override;
    void VoiceSetVolume(void* voice, float volume) override;
    void VoiceRelease(void* voice) override;
    void SetCategoryVolume(int32_t category, float volume) override;
    void SetMusicType(int32_t type) override;

    bool HasGameOptions() override;
    int32_t DefaultCameraText() override;
    int32_t ControlSetting() override;
    int32_t OverallVolume() override;
    void Unlock(int32_t kind, int32_t code) override;
    bool SpeedInMph() override;
    bool IsUnlocked(int32_t kind, int32_t code) override;
    bool IsWeaponAvailable(int32_t index) override;

    void Install() { SetScriptNodePort(this); }
    void Uninstall() {
        if (&NodePort() == this) SetScriptNodePort(nullptr);
    }
};
