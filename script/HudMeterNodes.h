#pragma once
// Nodes that keep a HUD bar up to date while they run and end a mission task when the bar
// reaches its end: a character's health, the distance between two actors, the clearance of an
// area, a minimum-speed warning and a vehicle damage meter. The HUD is reached through the
// VehicleNodePorts (overlay slot 0, element type numbers).
#include <cstdint>

#include "script/MissionSections.h"
#include "script/ScriptNode.h"
#include "session/ContactListenerSet.h"
#include "session/PropertySource.h"

class CharacterBarNode : public ScriptNode {
public:
    ~CharacterBarNode() override;
    int32_t Update() override;
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;
    int32_t BarElement() const { return bar_; }

private:
    void Hide();
    MissionEntityTemplate* character_ = nullptr;
    bool showName_ = false;
    int32_t bar_ = 18;
    int32_t name_ = 19;
    TextRef nameText_;
    bool loaded_ = false;
};

class ProximityBarNode : public ScriptNode {
public:
    static constexpr int32_t kElement = 22;
    ProximityBarNode() : ScriptNode(true) {}
    int32_t Update() override;
    void Draw(RenderView* view) override;
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;
    float Scale() const { return scale_; }

private:
    MissionEntityTemplate* actors_[2] = {};
    float max_ = 0.0f;
    float min_ = 0.0f;
    float scale_ = 1.0f;
    TextRef text_;
    WireCollection wires_;
    bool loaded_ = false;
};

// Counts the world objects of category 3 inside the area through an injectable counter (the
// world's object query in the game).
class AreaClearanceNode : public ScriptNode {
public:
    static constexpr int32_t kElement = 20;
    static constexpr int32_t kInterval = 12;
    using ObjectCounter = int32_t (*)(MissionEntityTemplate* area);
    // Null puts back the counter that finds nothing.
    static void SetObjectCounter(ObjectCounter counter);
    static ObjectCounter ObjectCounterInUse();
    int32_t Update() override;
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;

private:
    uint32_t flags_ = 0;
    WireCollection wires_;
    MissionEntityTemplate* area_ = nullptr;
    int32_t percentage_ = 0;
    bool displayBar_ = true;
    float factor_ = 1.0f;
    float initial_ = 0.0f;
    float reciprocal_ = 1.0f;
    bool startedOnce_ = false;
    bool loaded_ = false;
};

class MinimumSpeedNode : public ScriptNode {
public:
    static constexpr float kTick = 1.0f / 120.0f;
    int32_t Update() override;
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;
    float WarningTimer() const { return timer_; }
    bool WarningActive() const { return warning_; }

private:
    MissionEntityTemplate* vehicle_ = nullptr;
    float minimum_ = 50.0f;
    float grace_ = 3.0f;
    float timer_ = 0.0f;
    bool warning_ = false;
    bool soundArmed_ = true;
    bool speedGood_ = false;
    uint32_t sound_ = 0;
    uint8_t bank_ = 255;
    uint8_t sample_ = 255;
    WireCollection wires_;
    bool loaded_ = false;
};

class VehicleDamageMeterNode : public ScriptNode, public PairContactListener {
public:
    static constexpr int32_t kImpact = 0;
    static constexpr int32_t kBullet = 1;
    ~VehicleDamageMeterNode() override;
    int32_t Update() override;
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;
    // The damage-listener side: the vehicle actor's body; a contact is an impact of its speed
    // (extra 1: a bullet).
    PhysBody* GetWatchedObject() override;
    void OnContact(ContactEvent event) override { OnDamage(event.extra == kBullet ? kBullet : kImpact, event.speed); }
    void OnDamage(int32_t kind, float force);
    float Damage() const { return damage_; }

private:
    void Release();
    float minForce_ = 3000.0f;
    float maxForce_ = 25000.0f;
    float health_ = 10.0f;
    float damage_ = 0.0f;
    float bulletDamage_ = 0.05f;
    bool destroyed_ = false;
    bool finished_ = false;
    bool registered_ = false;
    WireCollection wires_;
    MissionEntityTemplate* vehicle_ = nullptr;
    TextRef text_;
    bool tyres_ = false;
    bool loaded_ = false;
};
