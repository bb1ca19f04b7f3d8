#pragma once
// Stand-in actors and subsystems for the script node tests.
//   StageLog: one log of what the actors and the port were asked to do, in order.
//   StageEntity: a mission entity answering interface kinds 0-18 (a kind can be switched off);
//     each kind is a small object with public values to set and a log line per operation.
//   StageActor: a real MissionEntityTemplate over one StageEntity; StageActors installs it under
//     every actor class id (87-100) for its lifetime, so LELD actor records of any type make one.
//     Deactivate/Activate are logged; Despawn() makes it answer no kind at all (not spawned).
//   StagePort: the ScriptNodePort installed for its lifetime; every operation is logged as
//     "name arg ..." and the answers are public fields.
// Other helpers' fakes fold onto these: add a kind's fields to StageEntity, an answer to StagePort.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/Factory.h"
#include "core/Vec4.h"
#include "script/ScriptNodePorts.h"
#include "script/kit/ScriptKit.h"
#include "session/MissionEntityTemplate.h"
#include "session/MissionVehicle.h"

struct ScriptFadeRecord;

namespace testkit {

struct StageLog {
    std::vector<std::string> lines;
    void Note(const std::string& line) { lines.push_back(line); }
    // Lines starting with prefix.
    int Count(const std::string& prefix) const;
    bool Has(const std::string& line) const;
    // The lines starting with prefix, in order.
    std::vector<std::string> With(const std::string& prefix) const;
    void Clear() { lines.clear(); }
};

// Numbers as the log writes them: integers bare, others with up to 4 decimals.
std::string StageNumber(double value);

class StageEntity : public MissionEntity {
public:
    explicit StageEntity(StageLog* log);
    ~StageEntity() override;
    void* GetInterface(int32_t kind) override;
    bool LoadFromStream(MissionRecordReader*, MissionStreamCursor&) override { return true; }
    void Activate() override { Note("activate"); }
    void Deactivate() override { Note("deactivate"); }
    bool CompletionQuery(int32_t which) override { return which == 0 ? finished : failed; }

    void Note(const std::string& what) {
        if (log) log->Note(name + " " + what);
    }

    StageLog* log;
    std::string name = "actor";
    uint32_t kinds = 0x7FFFFu;  // bit k: kind k answered
    // kind 6 / 10
    Vec4 position{0.0f, 0.0f, 0.0f, 1.0f};
    Vec4 velocity{0.0f, 0.0f, 0.0f, 0.0f};
    Vec4 direction{0.0f, 0.0f, 1.0f, 0.0f};
    float scalarState = 0.0f;
    float radius = 0.0f;
    // kind 14: signed distance = |p - position| - zoneRadius, unless zoneDistance is set
    float zoneRadius = 0.0f;
    bool useZoneDistance = false;
    float zoneDistance = 0.0f;
    // kinds 2-5
    float damage = 0.0f;
    float felony[2] = {0.0f, 0.0f};
    bool sideFlag[2] = {false, false};
    uintptr_t bodyId = 0;
    // kind 12
    VehicleEntityBase* vehicle = nullptr;
    bool wrecked = false;
    // kind 17, 18
    bool collected = false;
    bool propOn = false;
    float progress = 0.0f;
    // path completion
    bool finished = false;
    bool failed = false;

private:
    struct Faces;
    Faces* faces_;
};

class StageActor : public MissionEntityTemplate {
public:
    explicit StageActor(StageLog* log);
    ~StageActor() override;
    MissionEntityTemplate* Load(PropertySource*, uint32_t, int64_t) override { return this; }
    MissionStreamObject* Spawn(ObjectId, MissionRecordReader*, MissionStreamCursor&) override { return nullptr; }
    void Activate() override { stage.Activate(); }
    void Deactivate() override { stage.Deactivate(); }
    void* GetInterface(int32_t kind) override { return spawned ? stage.GetInterface(kind) : nullptr; }
    void Despawn() { spawned = false; }

    StageEntity stage;
    bool spawned = true;
};

// Installs StageActor under the actor class ids 87-100; all share one log.
class StageActors {
public:
    explicit StageActors(StageLog* log);
    ~StageActors();
    StageActors(const StageActors&) = delete;
    StageActors& operator=(const StageActors&) = delete;
    // Actor i of the run's ActorTable.
    static StageActor* At(uint32_t index);

private:
    CreateFunction saved_[14] = {};
    // A stage actor stands for its stage entity, not for a mission object.
    ObjectlessActors objectless_;
};

class StagePort : public ScriptNodePort {
public:
    explicit StagePort(StageLog* log);
    ~StagePort() override;
    StagePort(const StagePort&) = delete;
    StagePort& operator=(const StagePort&) = delete;

    // Answers.
    std::map<const MissionEntityTemplate*, float> health;
    int32_t controlState = 1;
    bool mayCancelExit = false;
    bool canExit = false;
    VehicleEntityBase* characterVehicle = nullptr;
    int32_t animCondition = 0;
    int32_t driveMode = 0;
    bool seated = false;
    VehicleEntityBase* playerVehicle = nullptr;
    bool vehicleManager = true;
    bool modelLoaded = true;
    // CreateVehicle answers these in turn (null when used up).
    std::vector<VehicleEntityBase*> madeVehicles;
    int32_t trafficCounts[9] = {};
    bool gameOptions = true;
    int32_t cameraText = 333;
    int32_t controlSetting = 0;
    int32_t overallVolume = 100;
    bool mph = false;
    std::vector<int32_t> unlockedModels;
    bool knowsPlayer = false;
    // PlaySample hands out this many voices, then refuses.
    int voicesLeft = 1000;
    float categoryVolume = 1.0f;
    // A live voice: its completion, and what it reads while playing.
    struct Voice {
        ScriptVoiceDone done = nullptr;
        void* user = nullptr;
        const Vec4* position = nullptr;
        float volume = 0.0f;
        bool live = true;
    };
    std::vector<Voice*> voices;
    // The fade records handed out, stepped by StepFades.
    std::vector<ScriptFadeRecord*> fades;
    void StepFades();
    // Ends voice i as the engine would when it finishes.
    void FinishVoice(size_t i);
    std::vector<ScriptImpactListener*> impactListeners;
    std::vector<ScriptVehicleListener*> playerListeners;

    // ScriptNodePort
    bool GetHealth(MissionEntityTemplate* c, float* out) override;
    void SetHealth(MissionEntityTemplate* c, float v) override;
    void SetHealthDirect(MissionEntityTemplate*, float v) override { Note("healthDirect " + StageNumber(v)); }
    int32_t ControlStateKind(MissionEntityTemplate*) override { return controlState; }
    bool MayCancelExit(MissionEntityTemplate*) override { return mayCancelExit; }
    bool CanExit(MissionEntityTemplate*) override { return canExit; }
    VehicleEntityBase* CharacterVehicle(MissionEntityTemplate*) override { return characterVehicle; }
    int32_t AnimCondition(MissionEntityTemplate*) override { return animCondition; }
    int32_t DriveMode(MissionEntityTemplate*) override { return driveMode; }
    bool IsSeated(MissionEntityTemplate*) override { return seated; }
    void AddEquipment(MissionEntityTemplate*, int32_t slot, int32_t count) override;
    void RequestAnimation(MissionEntityTemplate*, int32_t id, int32_t count) override;
    void SetSecondAnimation(MissionEntityTemplate*, int32_t id) override;
    void RequestExit(MissionEntityTemplate*, int32_t kind, int32_t value) override;
    void PlaceCharacterAt(MissionEntityTemplate*, const Vec4& p) override;
    void ForceExit(MissionEntityTemplate*, bool v) override { Note(std::string("forceExit ") + (v ? "1" : "0")); }
    void LookAt(MissionEntityTemplate*, const Vec4& p) override;
    void StopLookAt(MissionEntityTemplate*) override { Note("stopLookAt"); }
    void PlayerPressButton() override { Note("pressButton"); }
    void HaltPlayer() override { Note("haltPlayer"); }
    void ReleasePlayer() override { Note("releasePlayer"); }
    VehicleEntityBase* PlayerVehicle() override { return playerVehicle; }
    bool AddPlayerListener(ScriptVehicleListener* l) override;
    void RemovePlayerListener(ScriptVehicleListener* l) override;
    void SetPace(VehicleEntityBase*, float f) override { Note("pace " + StageNumber(f)); }
    void CheatTreatment(VehicleEntityBase*) override { Note("cheatTreatment"); }
    void VehicleActivity(VehicleEntityBase*, int32_t a) override { Note("vehicleActivity " + StageNumber(a)); }
    bool BurstTyre(VehicleEntityBase*, int32_t wheel) override;
    bool HasVehicleManager() override { return vehicleManager; }
    bool RequestModel(int32_t model, int32_t kind) override;
    bool IsModelLoaded(int32_t) override { return modelLoaded; }
    VehicleEntityBase* CreateVehicle(int32_t model, const Vec4& p, float heading, int32_t tint) override;
    int32_t TrafficGetCategoryCount(int32_t c) override { return c >= 0 && c < 9 ? trafficCounts[c] : 0; }
    void TrafficSetCategoryCount(int32_t c, int32_t n) override;
    void TrafficReleaseAll(int32_t) override { Note("trafficReleaseAll"); }
    void TrafficSetExcludedLanesB() override { Note("excludeLanesB"); }
    void TrafficClearExcludedLanes() override { Note("clearExcludedLanes"); }
    void TrafficSetMissionSection() override { Note("missionSection"); }
    void TrafficClearMissionSection() override { Note("clearMissionSection"); }
    void TrafficDespawnFarthest() override { Note("despawnFarthest"); }
    void TrafficAddVehicle(VehicleEntityBase*) override { Note("trafficAdd"); }
    void SetPedestrianLevels(uint32_t h, uint32_t n, uint32_t l, uint32_t z) override;
    void PursuitClearSide(int32_t s) override { Note("pursuitClear " + StageNumber(s)); }
    void PursuitResetSide(int32_t s) override { Note("pursuitReset " + StageNumber(s)); }
    void PursuitSideUnits(int32_t s, int32_t model, const uint32_t*, int32_t n) override;
    void PursuitSetArmour(int32_t s, float f) override { Note("armour " + StageNumber(s) + " " + StageNumber(f)); }
    void PursuitSetChasers(int32_t s, float v) override { Note("chasers " + StageNumber(s) + " " + StageNumber(v)); }
    bool PursuitKnowsPlayer() override { return knowsPlayer; }
    void PursuitPlayerOption(int32_t s, uint32_t o, bool on) override;
    void PursuitWeapon(int32_t s, int32_t which, int32_t c) override;
    void* PlaySample(int32_t bank, int32_t sample, bool positioned) override;
    void VoiceSetCompletion(void* v, ScriptVoiceDone done, void* user) override;
    void VoicePlay(void*, float, float volume) override { Note("play " + StageNumber(volume)); }
    void VoicePlayAt(void* v, const Vec4* p, const Vec4*) override;
    void VoiceSetVolume(void* v, float volume) override;
    void VoiceRelease(void* v) override;
    void SetCategoryVolume(int32_t c, float v) override;
    void SetMusicType(int32_t t) override { Note("music " + StageNumber(t)); }
    void HudLayoutElement(int32_t e, bool on) override { Note("layout " + StageNumber(e) + (on ? " on" : " off")); }
    void HudElement(int32_t o, int32_t t, bool on) override;
    void HudRadar(bool on) override { Note(std::string("radar ") + (on ? "on" : "off")); }
    bool HasGameOptions() override { return gameOptions; }
    int32_t DefaultCameraText() override { return cameraText; }
    int32_t ControlSetting() override { return controlSetting; }
    int32_t OverallVolume() override { return overallVolume; }
    bool SpeedInMph() override { return mph; }
    bool IsUnlocked(int32_t kind, int32_t code) override;
    void Unlock(int32_t kind, int32_t code) override { Note("unlock " + StageNumber(kind) + " " + StageNumber(code)); }
    void StoreMissionState(const uint8_t*, uint32_t size) override { Note("storeMissionState " + StageNumber(size)); }
    void* BeginFade(const float colour[4], float time) override;
    void FadeOut(void* fade, float time) override;
    void LetGoFade(void* fade) override;
    void PlainText(const char* text) override { Note(std::string("plainText ") + (text ? text : "")); }
    bool AddImpactListener(ScriptImpactListener* l) override;
    void RemoveImpactListener(ScriptImpactListener* l) override;
    void AddMissionPosition(MissionEntityTemplate*) override { Note("addPosition"); }
    void RemoveMissionPosition(MissionEntityTemplate*) override { Note("removePosition"); }

    std::vector<int32_t> burstWheels;
    std::vector<int32_t> wheelsPresent = {0, 1, 2, 3};

private:
    void Note(const std::string& line) {
        if (log_) log_->Note(line);
    }
    StageLog* log_;
    std::vector<ScriptFadeRecord*> ownedFades_;
};

}  // namespace testkit
