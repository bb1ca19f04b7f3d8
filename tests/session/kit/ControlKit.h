#pragma once
// Control stand-ins on one call log (ControlLog): a control state machine over the cameras'
// KitControlContext (scripted state, events 0-7 sent to its listeners, the driving kit's exit
// handler as its seat interface), an on-foot character, the on-foot control, the behaviour
// manager, the AI path drive and the AI driver manager, and a world session that only records
// its player. ControlStandIns installs them for its lifetime and registers the state machine
// and the on-foot control under their ObjectFactory ids (258, 312).
#include <memory>
#include <string>
#include <vector>

#include "session/AiDriverManager.h"
#include "session/AiPathDrive.h"
#include "session/BehaviourWalkPort.h"
#include "session/ControlStateMachine.h"
#include "session/PlayerCharacterControl.h"
#include "session/WorldSession.h"
#include "session/kit/ControlKitMachine.h"
#include "vehicles/kit/DrivingKit.h"

class KitFootControl : public PlayerCharacterControl {
public:
    ~KitFootControl() override;
    void Init(ControlledCharacter* character, ControlStateMachine* context) override;
    void Update() override;
};

class KitBehaviourManager : public BehaviourWalkPort {
public:
    explicit KitBehaviourManager(ControlLog* log_) : log(log_) {}
    void SetPath(ControlledCharacter* character, const Vec4* points, int32_t count, float speed, uint8_t flag) override;
    float GetPathValue(ControlledCharacter*) override { return value; }
    void ClearWaypoints(ControlledCharacter*, int32_t flag) override;
    void SetTarget(ControlledCharacter*, AiPositionedObject* object) override;
    void SetTargetPosition(ControlledCharacter*, const Vec4& position) override;

    ControlLog* log;
    float value = 0.0f;
};

class KitPathDrive : public AiPathDrive {
public:
    float GetProgress() override { return progress; }
    bool IsFinished() override { return finished; }
    float progress = 0.0f;
    bool finished = false;
};

class KitPathDriveMaker : public AiPathDriveMaker {
public:
    explicit KitPathDriveMaker(ControlLog* log_) : log(log_) {}
    // "drive start <options as 0/1> count speed burnout"; the drive is kept in `drives`.
    AiPathDrive* Start(VehicleEntityBase* vehicle, const Vec4* points, int32_t count, float speed,
                       const AiPathDriveOptions& options, float burnoutTime) override;
    void Release(AiPathDrive* drive) override;
    KitPathDrive* Last() { return drives.empty() ? nullptr : drives.back().get(); }

    ControlLog* log;
    std::vector<std::unique_ptr<KitPathDrive>> drives;
    int live = 0;
};

class KitDriverManager : public AiDriverManager {
public:
    explicit KitDriverManager(ControlLog* log_) : log(log_) {}
    void RegisterVehicle(AiVehicleEntry* e, int32_t group) override { Note("RegisterVehicle", e, group); }
    void UnregisterVehicle(AiVehicleEntry* e, int32_t group) override { Note("UnregisterVehicle", e, group); }
    void AddEntry(AiVehicleEntry* e, int32_t group) override { Note("AddEntry", e, group); }
    void RemoveEntry(AiVehicleEntry* e, int32_t group) override { Note("RemoveEntry", e, group); }
    void AddDriver(AiVehicleEntry* e, int32_t group) override { Note("AddDriver", e, group); }
    void RemoveDriver(AiVehicleEntry* e, int32_t group) override { Note("RemoveDriver", e, group); }
    void SetDriverTarget(AiVehicleEntry* e, AiDriveTarget* target, int32_t group) override;
    void Note(const char* what, AiVehicleEntry* e, int32_t group);

    ControlLog* log;
    AiDriveTarget* lastTarget = nullptr;
};

// Records AttachPlayer / DetachPlayer and answers the player it was given.
class KitWorldSession : public WorldSession {
public:
    explicit KitWorldSession(ControlLog* log_) : log(log_) {}
    void AttachPlayer(PlayerControlHook* p) override {
        log->Add("AttachPlayer");
        player = p;
    }
    void DetachPlayer() override {
        log->Add("DetachPlayer");
        player = nullptr;
    }
    PlayerControlHook* GetPlayer(int32_t) override { return player; }
    ControlLog* log;
    PlayerControlHook* player = nullptr;
};

// Everything above installed: behaviour manager, path-drive maker, driver manager, driving
// services, OF 258 and 312 made by the kit. Restores the defaults when it goes.
class ControlStandIns {
public:
    ControlStandIns();
    ~ControlStandIns();
    ControlStandIns(const ControlStandIns&) = delete;
    ControlStandIns& operator=(const ControlStandIns&) = delete;

    ControlLog log;
    KitBehaviourManager behaviour{&log};
    KitPathDriveMaker drives{&log};
    KitDriverManager drivers{&log};
    KitDrivingServices driving;
    // The last state machine the factory made (hook B's), or null.
    static KitStateMachine* LastMachine();
};
