#pragma once
// Stand-ins for what mission characters take of the layers above the session: the on-foot
// character (a MissionCharacterFace noting every call), the pedestrian population (a fixed number
// of free characters, so it can run dry), the pursuit system's levels, traffic's path followers
// and the actor table's lookup by id. CharacterStandIns installs them in their ServiceTable
// slots and LevelFaces for its lifetime, with the control stand-ins for the state machines.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/RootObject.h"
#include "session/MissionCharacterFaces.h"
#include "session/MissionCharacterPorts.h"
#include "session/kit/ControlKit.h"

class AiEntity;

class MissionEntityTemplate;

namespace testkit {

class KitPedCharacter final : public MissionCharacterFace {
public:
    explicit KitPedCharacter(std::vector<std::string>* log_) : log(log_) {}
    ControlledCharacter* GetControlled() override { return &controlled; }
    HittableCharacter* GetHittable() override { return nullptr; }
    bool IsDead() override { return health <= 0.0f; }
    void MarkDeathTime() override { Note("MarkDeathTime"); }
    int32_t GetCategory() override { return category; }
    float GetHealth() override { return health; }
    void SetHealth(float h) override { health = h; }
    void SetVulnerability(float v) override { vulnerability = v; }
    void SetReducedDamage(uint8_t on) override { reduced = on; }
    void SetFlagB(uint8_t on) override { flagB = on; }
    bool HasReacted() override { return reacted; }
    void AddWeapon(int32_t kind, int32_t clips, uint8_t unlimited) override;
    void AddAmmo(int32_t kind, int32_t rounds) override;
    bool HasWeapon() override { return activeKind >= 0; }
    int32_t GetAmmo(int32_t kind) override { return kind >= 0 && kind < kWeaponKinds ? ammo[kind] : 0; }
    int32_t GetActiveKind() override { return activeKind; }
    int32_t GetActiveStateValue() override { return activeState; }
    int32_t GetCurrentKind() override { return currentKind; }
    // Steps through the selectable kinds (those given ammunition) in order (none: stays).
    void SelectNextUsable() override;
    void CommitSelection() override { Note("CommitSelection " + std::to_string(currentKind)); }
    void RemoveAllWeapons() override { Note("RemoveAllWeapons"); }
    void PlaceCharacter(const Mat44& matrix, int32_t a, int32_t b) override;
    void GetStateRecordSize(int32_t* size, int32_t* alignment) override {
        *size = 20;
        *alignment = 4;
    }
    void WriteStateRecord(uint8_t* out) override;
    void Note(const std::string& line) {
        if (log) log->push_back(line);
    }

    std::vector<std::string>* log;
    KitControlledCharacter controlled;
    int32_t category = 12;
    float health = 1.0f;
    float vulnerability = 1.0f;
    uint8_t reduced = 0;
    uint8_t flagB = 0;
    bool reacted = false;
    int32_t ammo[kWeaponKinds] = {};
    int32_t activeKind = -1;
    int32_t activeState = 0;
    int32_t currentKind = -1;
    std::vector<int32_t> selectable;
    int32_t selectSteps = 0;
    Mat44 placed = Mat44::Identity();
    // The next released character while this one waits in the population.
    KitPedCharacter* nextSpare = nullptr;
};

// PedPopulation: `free` characters to hand out; each spawn is noted as
// "<spawn kind> model=<m> cat=<c> ..." and the made characters are kept.
class KitPopulation : public RootObject {
public:
    KitPopulation();
    ~KitPopulation() override;
    // Notes the spawn's line, then hands out a character as Take does.
    KitPedCharacter* Make(const std::string& line, int32_t category);
    // A character of the category, noting nothing; null once none is free.
    inline KitPedCharacter* Take(int32_t category);

    int32_t free = 64;
    int32_t live = 0;
    // Nothing noted and no spawn line built (benchmarks); released characters are made again in
    // place and handed out as new ones.
    bool quiet = false;
    // Released characters, chained through nextSpare.
    KitPedCharacter* spare = nullptr;
    uint32_t pickedModel = 777;
    std::vector<std::string> log;
    std::vector<std::unique_ptr<KitPedCharacter>> made;
    KitPedCharacter* last = nullptr;

private:
    // A character made anew (not a quiet one made again).
    [[gnu::noinline]] KitPedCharacter* MakeNew(int32_t category);
};

// PursuitSystem: levels by character; RegisterVehicle registers the context's character.
class KitPursuit : public RootObject {
public:
    KitPursuit();
    ~KitPursuit() override;
    struct Entry {
        float level[2] = {0.0f, 0.0f};
        bool side[2] = {false, false};
    };
    std::map<MissionCharacterFace*, Entry> entries;
    std::vector<std::string> log;
    bool quiet = false;  // nothing noted (benchmarks)
    // Who RegisterVehicle registers: the population's last made character by default.
    KitPopulation* population = nullptr;
    // The entity the last registration named.
    AiEntity* registered = nullptr;
};

class KitFollower : public TrafficPathFollower {
public:
    float GetProgress() override { return progress; }
    bool IsFinished() override { return finished; }
    PositionedObject* GetPositioned() override { return nullptr; }
    float progress = 0.0f;
    bool finished = false;
    int32_t count = 0;
    float startProgress = 0.0f;
    float speed = 0.0f;
    uint8_t finishedTest = 0;
    uint8_t flag17 = 0;
};

// TrafficManager's path followers.
class KitTraffic : public RootObject {
public:
    KitTraffic();
    ~KitTraffic() override;
    std::vector<std::unique_ptr<KitFollower>> followers;
    int32_t live = 0;
    bool active = true;
};

// ActorTable: the ids given to Add.
class KitActorTable : public RootObject {
public:
    KitActorTable();
    ~KitActorTable() override;
    void Add(int64_t id, MissionEntityTemplate* actor) { actors[id] = actor; }
    std::map<int64_t, MissionEntityTemplate*> actors;
};

// A control state machine that notes nothing and keeps its listeners in place; its blocks come
// from storage made once by KitQuietMachine::Reserve (benchmarks: no allocation per character),
// chained through the free ones.
class KitQuietMachine final : public ControlStateMachine {
public:
    static constexpr int kMaxListeners = 4;
    // Blocks for count machines; more than that come from the heap.
    static void Reserve(int count);
    static void* operator new(size_t size);
    static void operator delete(void* block);

    bool CanExit() override { return true; }
    VehicleEntityBase* GetVehicle() override { return vehicle; }
    void GetPosition(Vec4* out) override;
    void AddListener(ControlEventListener* listener) override;
    void RemoveListener(ControlEventListener* listener) override;
    void AttachOnFoot(ControlledCharacter* c) override;
    void AttachInVehicle(VehicleEntityBase* v, ControlledCharacter* c) override;
    void Update() override {}
    int32_t GetStateKind() override { return state; }
    AiPositionedObject* GetFollowObject() override { return follow; }
    ControlledCharacter* GetCharacter() override { return character; }
    VehicleExitHandler* GetSeatInterface() override { return &exitHandler; }
    void AbortEnter() override {}
    void CancelExit() override {}

    int32_t state = 0;
    ControlledCharacter* character = nullptr;
    VehicleEntityBase* vehicle = nullptr;
    AiPositionedObject* follow = nullptr;
    KitSeatInterface exitHandler;
    ControlEventListener* listeners[kMaxListeners] = {};
    int listenerCount = 0;
};

class CharacterStandIns {
public:
    CharacterStandIns();
    ~CharacterStandIns();
    CharacterStandIns(const CharacterStandIns&) = delete;
    CharacterStandIns& operator=(const CharacterStandIns&) = delete;

    // The factory makes quiet machines from now on, count of them without allocating.
    void UseQuietMachines(int count);

    ControlStandIns control;
    KitPopulation population;
    KitPursuit pursuit;
    KitTraffic traffic;
    KitActorTable actors;
};

}  // namespace testkit
