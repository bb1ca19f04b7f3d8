#pragma once
// What the mission script's watch, actor, presentation, world and sound nodes ask of the
// subsystems above the script layer (characters, pedestrians, traffic, pursuit, AI drivers,
// voices, music, HUD, options, the story sequencer, the overlay fade task, camera making).
// One port, installed by the application; every operation's default is the neutral answer
// (false, 0, null, nothing done), so a missing subsystem skips what it would have done.
// Actors are the mission's entity templates; "the character" of an actor is the character of
// its spawned entity, "the vehicle" the live vehicle of its vehicle-control interface.
#include <cstdint>

#include "core/Matrix.h"
#include "core/Vec4.h"

class CameraInterface;
class MissionEntityTemplate;
class RootObject;
class VehicleEntityBase;

// Told of impacts on mission objects while registered (ImpactWatchNode).
class ScriptImpactListener {
public:
    virtual ~ScriptImpactListener() = default;
    // The id of the watched object (its body-query id); 0 when unknown.
    virtual int64_t WatchedId() = 0;
    virtual void OnImpact(int64_t otherId, float force) = 0;
};

// Told of the player's control state machine events (LeaderPaceNode): event 3 is LeftSeat.
class ScriptVehicleListener {
public:
    virtual ~ScriptVehicleListener() = default;
    virtual void OnControlEvent(int32_t kind, VehicleEntityBase* vehicle) = 0;
};

// A voice handed out by the port; the port calls done(0, user) when it ends or is released.
using ScriptVoiceDone = void (*)(int32_t event, void* user);

class ScriptNodePort {
public:
    virtual ~ScriptNodePort() = default;

    // ---- characters ----
    virtual bool GetHealth(MissionEntityTemplate*, float*) { return false; }
    virtual void SetHealth(MissionEntityTemplate*, float) {}
    // The health interface's direct setting (property 7).
    virtual void SetHealthDirect(MissionEntityTemplate*, float) {}
    virtual bool IsLocked(MissionEntityTemplate*) { return false; }
    virtual bool HasSelectedWeapon(MissionEntityTemplate*) { return false; }
    // The control state machine's state kind: 1 on foot, 4 driving, 5 passenger, 6 leaving;
    // -1 without a machine.
    virtual int32_t ControlStateKind(MissionEntityTemplate*) { return -1; }
    // Leaving (kind 6) but still able to cancel it.
    virtual bool MayCancelExit(MissionEntityTemplate*) { return false; }
    virtual bool CanExit(MissionEntityTemplate*) { return false; }
    virtual VehicleEntityBase* CharacterVehicle(MissionEntityTemplate*) { return nullptr; }
    virtual int32_t AnimCondition(MissionEntityTemplate*) { return 0; }
    virtual int32_t DriveMode(MissionEntityTemplate*) { return 0; }
    virtual bool IsSeated(MissionEntityTemplate*) { return false; }
    virtual void AddEquipment(MissionEntityTemplate*, int32_t slot, int32_t count) { (void)slot, (void)count; }
    virtual void SetControlSwitch(MissionEntityTemplate*, bool) {}
    virtual void StopPadPlayback(MissionEntityTemplate*) {}
    // A pad-recording player for the vehicle actor (may be null), kept by the caller until
    // AttachPadPlayer or DestroyPadPlayer.
    virtual RootObject* CreatePadPlayer(MissionEntityTemplate* vehicle, const char* file, int32_t count, bool flag) {
        (void)vehicle, (void)file, (void)count, (void)flag;
        return nullptr;
    }
    virtual void AttachPadPlayer(MissionEntityTemplate*, RootObject*) {}
    virtual void DestroyPadPlayer(RootObject*) {}
    virtual void RequestAnimation(MissionEntityTemplate*, int32_t id, int32_t count) { (void)id, (void)count; }
    virtual void SetSecondAnimation(MissionEntityTemplate*, int32_t id) { (void)id; }
    virtual void PlaceCharacterAt(MissionEntityTemplate*, const Vec4&) {}
    virtual void ForceExit(MissionEntityTemplate*, bool) {}
    virtual void RequestExit(MissionEntityTemplate*, int32_t exitKind, int32_t value) { (void)exitKind, (void)value; }
    // The spawned character's switches 0 and 1 (properties 22, 23).
    virtual void CharacterSwitch(MissionEntityTemplate*, int32_t which) { (void)which; }
    virtual void HandToAiDrivers(MissionEntityTemplate*) {}
    virtual void LookAt(MissionEntityTemplate*, const Vec4&) {}
    virtual void StopLookAt(MissionEntityTemplate*) {}
    // The player's character presses button 0 (a switch).
    virtual void PlayerPressButton() {}
    // The player's object halted the way the mission end halts it (and its vehicle's input
    // zeroed), and released again.
    virtual void HaltPlayer() {}
    virtual void ReleasePlayer() {}
    // The player's control state machine: in a vehicle (CanExit), its vehicle, listeners.
    virtual VehicleEntityBase* PlayerVehicle() { return nullptr; }
    virtual bool AddPlayerListener(ScriptVehicleListener*) { return false; }
    virtual void RemovePlayerListener(ScriptVehicleListener*) {}

    // ---- vehicles ----
    virtual void SetPace(VehicleEntityBase*, float) {}
    // The cheat treatment (one vehicle operation, contact scale 0).
    virtual void CheatTreatment(VehicleEntityBase*) {}
    // Operations of object activities 7, 10-19 on the object's vehicle.
    virtual void VehicleActivity(VehicleEntityBase*, int32_t activity) { (void)activity; }
    // Bursts wheel 0-5 when the body has it and its tyre is whole; false when skipped.
    virtual bool BurstTyre(VehicleEntityBase*, int32_t wheel) { (void)wheel; return false; }
    // Places the vehicle (projected to the ground when asked), orientation and velocity.
    virtual void SetVehicleState(VehicleEntityBase*, const Vec4& position, const Mat44& orientation, const Vec4& velocity,
                                 bool projectToGround) {
        (void)position, (void)orientation, (void)velocity, (void)projectToGround;
    }
    // The attachment query (kind 5 command): whether the vehicle holds an object.
    virtual bool HasAttachment(VehicleEntityBase*) { return false; }
    virtual int32_t DamageState(VehicleEntityBase*) { return 0; }
    // The vehicle manager's model requests (kinds 0-3) and the model bank's loaded test.
    virtual bool HasVehicleManager() { return false; }
    virtual bool RequestModel(int32_t model, int32_t kind) { (void)model, (void)kind; return false; }
    virtual bool IsModelLoaded(int32_t model) { (void)model; return false; }
    // A new vehicle of the model at the position and heading: collision class 4 twice, the
    // tint; null when it cannot be made.
    virtual VehicleEntityBase* CreateVehicle(int32_t model, const Vec4& position, float heading, int32_t tint) {
        (void)model, (void)position, (void)heading, (void)tint;
        return nullptr;
    }

    // ---- traffic and pedestrians ----
    virtual int32_t TrafficGetCategoryCount(int32_t category) { (void)category; return 0; }
    virtual void TrafficSetCategoryCount(int32_t category, int32_t count) { (void)category, (void)count; }
    virtual void TrafficReleaseAll(int32_t mode) { (void)mode; }
    virtual void TrafficSetExcludedLanesB() {}
    virtual void TrafficClearExcludedLanes() {}
    virtual void TrafficSetMissionSection() {}
    virtual void TrafficClearMissionSection() {}
    virtual void TrafficDespawnFarthest() {}
    virtual void TrafficAddVehicle(VehicleEntityBase*) {}
    virtual void SetPedestrianLevels(uint32_t high, uint32_t normal, uint32_t low, uint32_t none) {
        (void)high, (void)normal, (void)low, (void)none;
    }
    virtual void SetPedestrianAlternativeMode() {}

    // ---- pursuit ----
    virtual void PursuitClearSide(int32_t side) { (void)side; }
    virtual void PursuitResetSide(int32_t side) { (void)side; }
    virtual void PursuitSideUnits(int32_t side, int32_t model, const uint32_t hashes[3], int32_t unitNumber) {
        (void)side, (void)model, (void)hashes, (void)unitNumber;
    }
    virtual void PursuitSetArmour(int32_t side, float factor) { (void)side, (void)factor; }
    virtual void PursuitSetChasers(int32_t side, float value) { (void)side, (void)value; }
    virtual bool PursuitKnowsPlayer() { return false; }
    virtual void PursuitPlayerOption(int32_t side, uint32_t option, bool on) { (void)side, (void)option, (void)on; }
    virtual void PursuitPlayerValue(int32_t side, float value) { (void)side, (void)value; }
    // which 0, 1: the side's first and second weapon class.
    virtual void PursuitWeapon(int32_t side, int32_t which, int32_t weaponClass) { (void)side, (void)which, (void)weaponClass; }

    // ---- voices and music ----
    virtual void* PlaySample(int32_t bank, int32_t sample, bool positioned) {
        (void)bank, (void)sample, (void)positioned;
        return nullptr;
    }
    virtual void VoiceSetCompletion(void* voice, ScriptVoiceDone done, void* user) { (void)voice, (void)done, (void)user; }
    virtual void VoicePlay(void* voice, float pitch, float volume) { (void)voice, (void)pitch, (void)volume; }
    // The voice reads the two vectors while it plays.
    virtual void VoicePlayAt(void* voice, const Vec4* position, const Vec4* velocity) {
        (void)voice, (void)position, (void)velocity;
    }
    virtual void VoiceSetVolume(void* voice, float volume) { (void)voice, (void)volume; }
    virtual void VoiceRelease(void* voice) { (void)voice; }
    virtual void SetCategoryVolume(int32_t category, float volume) { (void)category, (void)volume; }
    virtual void SetMusicType(int32_t type) { (void)type; }

    // ---- HUD, options, story, fades, cameras ----
    virtual void HudLayoutElement(int32_t element, bool show) { (void)element, (void)show; }
    virtual void HudElement(int32_t overlay, int32_t type, bool show) { (void)overlay, (void)type, (void)show; }
    virtual void HudRadar(bool on) { (void)on; }
    virtual bool HasGameOptions() { return false; }
    virtual int32_t DefaultCameraText() { return 0; }
    virtual int32_t ControlSetting() { return 0; }
    // Percentage 0-100.
    virtual int32_t OverallVolume() { return 100; }
    // Options snapshot: speed units in mph, item unlocked (kind 0 vehicle model, 1 city item).
    virtual bool SpeedInMph() { return false; }
    virtual bool IsUnlocked(int32_t kind, int32_t code) { (void)kind, (void)code; return false; }
    virtual void Unlock(int32_t kind, int32_t code) { (void)kind, (void)code; }
    virtual bool IsWeaponAvailable(int32_t index) { (void)index; return false; }
    virtual int32_t CurrentCity() { return 0; }
    virtual void StoreMissionState(const uint8_t* block, uint32_t size) { (void)block, (void)size; }
    // A fade record on the overlay task list; the handle stays the caller's until LetGoFade.
    virtual void* BeginFade(const float colour[4], float time) { (void)colour, (void)time; return nullptr; }
    virtual void FadeOut(void* fade, float time) { (void)fade, (void)time; }
    virtual void LetGoFade(void* fade) { (void)fade; }
    // The camera a camera type asks for at the target: type 2 rotating, 5-11 the player-camera
    // kind given, 13 the thrill camera; null for none. The caller hands it to the world session.
    virtual CameraInterface* MakeCamera(int32_t type, int32_t playerKind, MissionEntityTemplate* target, float zoom,
                                        float blur, float speed) {
        (void)type, (void)playerKind, (void)target, (void)zoom, (void)blur, (void)speed;
        return nullptr;
    }
    // The message queue's plain-text operation, which draws nothing.
    virtual void PlainText(const char*) {}

    // ---- mission lists ----
    virtual bool AddImpactListener(ScriptImpactListener*) { return false; }
    virtual void RemoveImpactListener(ScriptImpactListener*) {}
    virtual void AddMissionPosition(MissionEntityTemplate*) {}
    virtual void RemoveMissionPosition(MissionEntityTemplate*) {}
};

// The installed port, or the neutral one.
ScriptNodePort& NodePort();
// Null puts the neutral one back.
void SetScriptNodePort(ScriptNodePort* port);
