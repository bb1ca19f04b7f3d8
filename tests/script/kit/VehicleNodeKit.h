#pragma once
// What the vehicle-centred node tests meet around the script:
//   KitVehicleActor: an actor whose entity hands out a vehicle (interfaces 0, 10 and 12), a
//     position, a damage reading and a gallery target (18); counts its Activate calls;
//   KitNodePorts: VehicleNodePorts that note every call in a log and answer from fields;
//   KitPorts: installs a KitNodePorts for a test's lifetime;
//   KitCoreCar: a plain core vehicle placed in a KitVariantScene like the variants.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/Factory.h"
#include "input/ActionTarget.h"
#include "script/ScriptNode.h"
#include "script/VehicleNodePorts.h"
#include "script/kit/ScriptKit.h"
#include "session/MissionEntityTemplate.h"
#include "session/MissionVehicle.h"

class CoreVehicle;
class KitVariantScene;
struct KitVariantModel;
class KitMovingDynamics;

namespace testkit {

class LeldWriter;

// The entity side of a KitVehicleActor.
class KitVehicleEntity : public MissionEntity, public VehicleControlInterface, public DamageQuery, public AnimatedPropControl {
public:
    bool LoadFromStream(MissionRecordReader*, MissionStreamCursor&) override { return true; }
    void* GetInterface(int32_t kind) override;
    // Vehicle access.
    VehicleEntityBase* GetVehicle() override { return vehicle; }
    bool IsWrecked() override { return false; }
    bool IsCandidate() override { return false; }
    void SetCandidate(uint8_t) override {}
    void ForwardEvent(VehicleEvent*) override {}
    void Wreck() override {}
    void SetSoftness(float) override {}
    void SetExplosionSoftness(float) override {}
    void SetFragility(float) override {}
    void SetTint(int32_t) override {}
    void SetFlag19(uint8_t) override {}
    // Damage reading (kind 4).
    float GetDamage() override { return damage; }
    // Gallery target (kind 18): down, and the animated-object index.
    bool IsOn() override { return down; }
    uintptr_t GetTarget() override { return animIndex; }
    void Play(float, uint8_t, int32_t) override {}
    bool IsAnimating() override { return false; }
    void Stop() override {}
    float Progress() override { return 0.0f; }

    VehicleEntityBase* vehicle = nullptr;
    // Kind 10 when no vehicle stands behind the actor.
    PositionedObject* moving = nullptr;
    float damage = 0.0f;
    bool down = false;
    uintptr_t animIndex = 0;
};

class KitVehicleActor : public MissionEntityTemplate {
public:
    KitVehicleActor();
    MissionStreamObject* Spawn(ObjectId, MissionRecordReader*, MissionStreamCursor&) override { return nullptr; }
    void* GetInterface(int32_t kind) override { return present ? entity.GetInterface(kind) : nullptr; }
    void Activate() override { ++activations; }

    KitVehicleEntity entity;
    bool present = true;
    int activations = 0;
};

// Input whose active actions a test sets.
class KitInput : public ActionTarget {
public:
    bool IsActive(int action) override { return action >= 0 && action < kActionCount && active[action]; }
    bool IsPressed(int) override { return false; }
    float GetValue(int action) override { return IsActive(action) ? 1.0f : 0.0f; }
    int GetPlayer() override { return 0; }
    void Poll() override {}
    void Bind(int, ObjectId) override {}
    void AddAxis(ActionRecordInterface*, int, int) override {}
    void AddAxisFromCode(int, int, int) override {}
    void AddButton(ActionRecordInterface*, int, int) override {}
    void AddButtonFromCode(uint32_t, int, int) override {}
    bool active[kActionCount] = {};
};

class KitNodePorts : public VehicleNodePorts {
public:
    ActionTarget* CreateChannelMap(ObjectId) override {
        Note("map");
        return &input;
    }
    void ReleaseChannelMap(ActionTarget*) override { Note("release"); }
    void PressButton(Character*) override { Note("press"); }
    bool UsesMiles() override { return miles; }
    bool SetTrafficRoute(const Vec4* points, int32_t count) override {
        routeCount = count;
        if (count > 0) firstRoutePoint = points[0];
        return true;
    }
    int32_t PlayerStateKind() override { return playerState; }
    VehicleEntityBase* PlayerVehicle() override { return playerVehicle; }
    Character* PlayerCharacter() override { return player; }
    void SetTransformOverride(Character*, const Mat44& m) override {
        overrides.push_back(m);
        Note("override");
    }
    Character* CharacterOf(MissionEntityTemplate*) override { return character; }
    bool CharacterPosition(Character*, Vec4* out) override {
        *out = characterPosition;
        return true;
    }
    void GiveWeapon(Character*, int32_t kind, int32_t clips, bool limited) override;
    void StartAction(Character*, int32_t action) override { Note("action " + std::to_string(action)); }
    void StandFree(Character*) override { Note("standfree"); }
    void AttachTo(Character*, PositionedObject*, const Vec4& offset) override {
        attachOffset = offset;
        Note("attach");
    }
    int32_t GetVariant(Character*) override { return variant; }
    void SetVariant(Character*, int32_t v) override {
        variant = v;
        Note("variant " + std::to_string(v));
    }
    Vec4 GetSeatOffset(Character*) override { return seatOffset; }
    void SetSeatOffset(Character*, const Vec4& offset) override { seatOffset = offset; }
    void MergeLinks(MissionEntity*, MissionEntity*) override { Note("merge"); }
    void SplitLinks(MissionEntity*) override { Note("split"); }
    void ShowElement(int32_t e) override { Note("show " + std::to_string(e)); }
    void HideElement(int32_t e) override { Note("hide " + std::to_string(e)); }
    void SetElementValue(int32_t e, float v) override {
        lastElement = e;
        lastValue = v;
    }
    void SetTargetArrow(bool on) override { Note(on ? "arrow on" : "arrow off"); }
    void DrawString(const char* text, float, float, int32_t, float) override { strings.push_back(text); }
    uint32_t PlayWarning(uint8_t, uint8_t) override {
        Note("warning");
        return 7;
    }
    void StopWarning(uint32_t) override { Note("warning off"); }
    bool PlayAnimatedObject(uintptr_t, bool forward) override {
        Note(forward ? "raise" : "lower");
        return true;
    }

    Character* SpawnGunman(VehicleEntityBase*, const Vec4& offset, uint32_t typeMask, uint32_t) override {
        lastTypeMask = typeMask;
        lastSeatOffset = offset;
        Character* made = reinterpret_cast<Character*>(&people[spawned++ % 32]);
        health[made] = 1.0f;
        return made;
    }
    void ArmGunman(Character*, float, int32_t kind, float armour) override {
        lastWeaponKind = kind;
        lastArmour = armour;
    }
    void ReleaseCharacter(Character*) override { Note("release character"); }
    float CharacterHealth(Character* c) override { return health.count(c) ? health[c] : 0.0f; }
    void SetCharacterHealth(Character* c, float h) override { health[c] = h; }
    void StandUpright(Character*) override { Note("upright"); }
    void SetAmmoDisplay(bool on, int32_t kind, int32_t rounds, int32_t total) override {
        ammoOn = on;
        ammoKind = kind;
        ammoRounds = rounds;
        ammoTotal = total;
    }
    int32_t CountProximityCharges() override { return int32_t(charges.size()); }
    Vec4 ProximityChargePosition(int32_t n) override { return charges[size_t(n)]; }
    void TriggerProximityCharge(int32_t n) override { triggered.push_back(n); }

    // Forgets what was noted (the answers stay).
    void Clear() {
        log.clear();
        strings.clear();
        overrides.clear();
        lastElement = -1;
        lastValue = -1.0f;
    }
    // How many log entries equal what.
    int Count(const std::string& what) const;
    void Note(const std::string& what) { log.push_back(what); }

    KitInput input;
    int people[32] = {};
    int spawned = 0;
    std::map<Character*, float> health;
    uint32_t lastTypeMask = 0;
    Vec4 lastSeatOffset{0, 0, 0, 0};
    int32_t lastWeaponKind = -1;
    float lastArmour = 0.0f;
    bool ammoOn = false;
    int32_t ammoKind = -1, ammoRounds = -1, ammoTotal = -1;
    std::vector<Vec4> charges;
    std::vector<int32_t> triggered;
    bool miles = false;
    int32_t routeCount = -1;
    Vec4 firstRoutePoint{0, 0, 0, 0};
    int32_t playerState = 0;
    VehicleEntityBase* playerVehicle = nullptr;
    Character* player = nullptr;
    Character* character = nullptr;
    Vec4 characterPosition{0, 0, 0, 1};
    Vec4 seatOffset{0, 0, 0, 1};
    Vec4 attachOffset{0, 0, 0, 0};
    int32_t variant = 0;
    int32_t lastElement = -1;
    float lastValue = -1.0f;
    std::vector<Mat44> overrides;
    std::vector<std::string> strings;
    std::vector<std::string> log;
};

// A node that counts the starts and stops wires give it (code 2 while a KitNodeRun lives).
class KitWireProbe : public ScriptNode {
public:
    static constexpr uint8_t kCode = 2;
    void Start() override { ++ons; }
    void Stop() override { ++offs; }
    static int ons;
    static int offs;
};

// A node run for the vehicle-centred nodes: actor type 2 makes KitVehicleActors, node code 2 a
// KitWireProbe, the ports are recorded, and the probe's counts start at 0.
class KitNodeRun {
public:
    KitNodeRun();
    ~KitNodeRun();
    KitNodeRun(const KitNodeRun&) = delete;
    KitNodeRun& operator=(const KitNodeRun&) = delete;
    // The actor of the table entry, or null.
    static KitVehicleActor* Actor(uint32_t index);
    // The LELD's {FireOn start, FireOff stop} block to the probe, written into w (probe last).
    static uint32_t ProbeWires(LeldWriter& w, uint16_t probeIndex);

private:
    CreateFunction savedActor_ = nullptr;
    CreateFunction savedProbe_ = nullptr;
    // A kit vehicle actor stands for its kit vehicle, not for a mission object.
    ObjectlessActors objectless_;
};

// Installs the ports for its lifetime.
class KitPorts {
public:
    KitPorts() { SetVehicleNodePorts(&ports); }
    ~KitPorts() { SetVehicleNodePorts(nullptr); }
    KitPorts(const KitPorts&) = delete;
    KitPorts& operator=(const KitPorts&) = delete;
    KitNodePorts ports;
};

// A plain core vehicle set up on a new moving dynamics model at `at`, turned by yaw about +y.
KitMovingDynamics* PlaceCoreCar(KitVariantScene& scene, CoreVehicle& car, KitVariantModel& model, const Vec4& at,
                                float yaw = 0.0f);

}  // namespace testkit
