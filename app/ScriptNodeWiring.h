#pragma once
// The script nodes' port as the running game answers it: the traffic manager's accessors, the
// sound engine's voices and master volume, the music mode, the pedestrian population's levels
// and alternative mode, the game options (camera text, control setting, volume, vehicle
// unlocks; speed units, unlocks and weapons from the replay's options snapshot, else the live
// options), the HUD's layout groups, elements and radar, the story sequencer's mission state,
// colour fades on the overlay task list, the level's city, the pursuit system's set-up
// operations (slot 60), the actors' characters (health, weapon, control state and vehicle),
// the player's control machine (its vehicle and listeners), the vehicle operations pace,
// coupling, condition and the cheat's contact scale, and the vehicle manager's model requests
// and vehicle creation, the actors' characters' lock, animation condition, drive mode, seat,
// exits, look-at, placement, equipment, animation requests and pad recordings, the player's
// button, halt and release, tyres, the vehicle activities the vehicle offers, impact watches on
// the mission's contact listeners and the mission's point list.
#include "cameras/CameraSubjects.h"
#include "script/PresentationNodes.h"
#include "script/ScriptNodePorts.h"
#include "session/ContactListenerSet.h"
#include "session/PadRecording.h"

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
    int32_t CurrentCity() override;
    void StoreMissionState(const uint8_t* block, uint32_t size) override;

    void HudLayoutElement(int32_t element, bool show) override;
    void HudElement(int32_t overlay, int32_t type, bool show) override;
    void HudRadar(bool on) override;

    // A fade handle is one of these records; the overlay task steps and draws it until it ends,
    // the node holds it until LetGoFade. The record is free again once both let go.
    struct Fade {
        ScriptFadeRecord record;
        bool held = false;
        bool stepped = false;
    };
    static constexpr int kFadeCount = 4;
    void* BeginFade(const float colour[4], float time) override;
    void FadeOut(void* fade, float time) override;
    void LetGoFade(void* fade) override;
    const Fade& FadeSlot(int i) const { return fades_[i]; }

    void PursuitClearSide(int32_t side) override;
    void PursuitResetSide(int32_t side) override;
    void PursuitSideUnits(int32_t side, int32_t model, const uint32_t hashes[3], int32_t unitNumber) override;
    void PursuitSetArmour(int32_t side, float factor) override;
    void PursuitSetChasers(int32_t side, float value) override;
    bool PursuitKnowsPlayer() override;
    void PursuitPlayerOption(int32_t side, uint32_t option, bool on) override;
    void PursuitPlayerValue(int32_t side, float value) override;
    void PursuitWeapon(int32_t side, int32_t which, int32_t weaponClass) override;

    bool GetHealth(MissionEntityTemplate* actor, float* out) override;
    void SetHealth(MissionEntityTemplate* actor, float health) override;
    void SetHealthDirect(MissionEntityTemplate* actor, float health) override;
    bool HasSelectedWeapon(MissionEntityTemplate* actor) override;
    int32_t ControlStateKind(MissionEntityTemplate* actor) override;
    bool CanExit(MissionEntityTemplate* actor) override;
    VehicleEntityBase* CharacterVehicle(MissionEntityTemplate* actor) override;
    VehicleEntityBase* PlayerVehicle() override;
    bool AddPlayerListener(ScriptVehicleListener* listener) override;
    void RemovePlayerListener(ScriptVehicleListener* listener) override;

    bool IsLocked(MissionEntityTemplate* actor) override;
    bool MayCancelExit(MissionEntityTemplate* actor) override;
    int32_t AnimCondition(MissionEntityTemplate* actor) override;
    int32_t DriveMode(MissionEntityTemplate* actor) override;
    bool IsSeated(MissionEntityTemplate* actor) override;
    void SetControlSwitch(MissionEntityTemplate* actor, bool on) override;
    void PlaceCharacterAt(MissionEntityTemplate* actor, const Vec4& position) override;
    void ForceExit(MissionEntityTemplate* actor, bool value) override;
    void RequestExit(MissionEntityTemplate* actor, int32_t exitKind, int32_t value) override;
    void LookAt(MissionEntityTemplate* actor, const Vec4& point) override;
    void StopLookAt(MissionEntityTemplate* actor) override;
    void AddEquipment(MissionEntityTemplate* actor, int32_t slot, int32_t count) override;
    void RequestAnimation(MissionEntityTemplate* actor, int32_t id, int32_t count) override;
    void PlayerPressButton() override;
    void HaltPlayer() override;
    void ReleasePlayer() override;

    void SetPace(VehicleEntityBase* vehicle, float factor) override;
    bool HasAttachment(VehicleEntityBase* vehicle) override;
    int32_t DamageState(VehicleEntityBase* vehicle) override;
    void CheatTreatment(VehicleEntityBase* vehicle) override;
    void VehicleActivity(VehicleEntityBase* vehicle, int32_t activity) override;
    bool BurstTyre(VehicleEntityBase* vehicle, int32_t wheel) override;
    void SetVehicleState(VehicleEntityBase* vehicle, const Vec4& position, const Mat44& orientation, const Vec4& velocity,
                         bool projectToGround) override;
    static constexpr float kGroundProbeHeight = 20.0f;
    // Type 2 circles the target's vehicle at this rate (radians per tick); type 13 is the thrill
    // camera ahead of a vehicle or near a character; types 5-11 make their player-camera kind
    // for the target's vehicle or character (cameras/PlayerKindCameras.h).
    static constexpr float kScriptOrbitRate = 0.005f;
    CameraInterface* MakeCamera(int32_t type, int32_t playerKind, MissionEntityTemplate* target, float zoom, float blur,
                                float speed) override;
    bool HasVehicleManager() override;
    bool RequestModel(int32_t model, int32_t kind) override;
    bool IsModelLoaded(int32_t model) override;
    VehicleEntityBase* CreateVehicle(int32_t model, const Vec4& position, float heading, int32_t tint) override;

    // A node listening to the player's control machine, by way of the machine's own listener.
    class PlayerListener : public ControlEventListener {
    public:
        void OnControlEvent(int32_t type, int32_t a, CameraControlContext* context, int32_t b) override;
        ScriptVehicleListener* node = nullptr;
        CameraControlContext* machine = nullptr;
    };
    static constexpr int kPlayerListenerCount = 4;

    // An impact watch as one of the mission's contact listeners: its watched body, and each
    // contact's other body and speed as the impact.
    class ImpactRelay : public PairContactListener {
    public:
        PhysBody* GetWatchedObject() override;
        void OnContact(ContactEvent event) override;
        ScriptImpactListener* node = nullptr;
    };
    bool AddImpactListener(ScriptImpactListener* listener) override;
    void RemoveImpactListener(ScriptImpactListener* listener) override;
    // The object's position in the mission's point list (flag 0), and out of it.
    void AddMissionPosition(MissionEntityTemplate* object) override;
    void RemoveMissionPosition(MissionEntityTemplate* object) override;

    // A node's pad recording, and what it drives once attached to a character: the recording
    // reaches the character's machine and group through the actor at every call. The player
    // listens to the machine of its start; when that machine goes with its character, the
    // playback stops for good (a new attach starts it on the character made anew). The slot is
    // the node's until DestroyPadPlayer.
    struct PadSlot;
    class PadContext : public DrivenControlContext {
    public:
        bool CanExit() override;
        VehicleEntityBase* GetVehicle() override;
        FollowedCharacter* GetCharacter() override;
        void GetPosition(Vec4* out) override;
        void AddListener(ControlEventListener* listener) override;
        void RemoveListener(ControlEventListener* listener) override;
        int32_t GetStateKind() override;
        VehicleExitHandler* GetExitHandler() override;
        PadSlot* slot = nullptr;
    };
    class PadCharacter : public PadRecordingCharacter, public PadGroupRefresh {
    public:
        DrivenControlContext* GetControlContext() override;
        PadGroupRefresh* GetGroupLink() override { return this; }
        void Refresh() override;
        PadSlot* slot = nullptr;
    };
    class PadVehicle : public PadRecordingVehicle {
    public:
        void UseConfiguration() override;
        MissionEntityTemplate* actor = nullptr;
    };
    struct PadSlot {
        PadRecording* recording = nullptr;
        MissionEntityTemplate* attachedTo = nullptr;
        PadVehicle vehicle;
        PadCharacter character;
        PadContext context;
    };
    static constexpr int kPadSlots = PadRecordingPlayerList::kCapacity;
    RootObject* CreatePadPlayer(MissionEntityTemplate* vehicle, const char* file, int32_t count, bool flag) override;
    void AttachPadPlayer(MissionEntityTemplate* actor, RootObject* player) override;
    void StopPadPlayback(MissionEntityTemplate* actor) override;
    void DestroyPadPlayer(RootObject* player) override;
    const PadSlot& PadSlotAt(int i) const { return pads_[i]; }

    void Install() { SetScriptNodePort(this); }
    void Uninstall();

private:
    Fade fades_[kFadeCount];
    PlayerListener listeners_[kPlayerListenerCount];
    ImpactRelay impacts_[ContactListenerSet::kCapacity];
    PadSlot pads_[kPadSlots];
};
