#pragma once
// Nodes that tune the world around the player: traffic and pedestrian densities, the pursuit
// set-up, gameplay cheats, the pace of the player's vehicle behind a leader, unlockable items and
// the delivery of a bonus vehicle at a marker.
#include <cstdint>

#include "core/Vec4.h"
#include "script/MissionSections.h"
#include "script/ScriptNode.h"
#include "script/ScriptNodePorts.h"

class MissionEntityTemplate;
class PositionedObject;

// The vehicle model code of vehicle item 1-15, 0 for others.
int32_t VehicleModelOfItem(int32_t item);

// Start sets the wanted traffic counts per category and the traffic radius band. Never runs.
class TrafficDensityNode : public ScriptNode {
public:
    static constexpr int32_t kDefault = -3;
    void Start() override;
    void LoadProperties(PropertyReader& reader) override;

private:
    int32_t density_ = 7;
    int32_t parked_ = 1;
    int32_t attractor_ = kDefault;
    float pingIn_ = -1.0f;
    float pingOut_ = -1.0f;
    uint32_t flags_ = 2;
    bool loaded_ = false;
    bool started_ = false;
};

// Start configures one pursuit side ("pType" 1: side 0, else side 1). Never runs.
class PursuitSetupNode : public ScriptNode {
public:
    static constexpr int32_t kUntouched = -2;
    void Start() override;
    void LoadProperties(PropertyReader& reader) override;

private:
    int32_t chasers_ = kUntouched;
    int32_t type_ = 1;
    int32_t armour_ = kUntouched;
    uint32_t flags_ = 0;
    int32_t weapons_[3] = {-1, -1, -1};
};

// Cheats: 1 treats the player's vehicle, 2 a fixed pursuit, 3 the pedestrians' other mode.
class CheatNode : public ScriptNode {
public:
    int32_t Update() override;
    void Start() override;
    void LoadProperties(PropertyReader& reader) override;

private:
    int32_t cheat_ = -1;
    WireCollection wires_;
    bool inVehicle_ = false;
};

// While running, sets the pace factor of the player's vehicle by its place behind "pLeader".
class LeaderPaceNode : public ScriptNode, public ScriptVehicleListener {
public:
    int32_t Update() override;
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;
    void OnControlEvent(int32_t kind, VehicleEntityBase* vehicle) override;
    // The factor for a vehicle at v behind (or ahead of) a leader at l facing f.
    float Factor(const Vec4& v, const Vec4& l, const Vec4& f) const;

private:
    MissionEntityTemplate* leader_ = nullptr;
    float intensity_[3] = {0.9f, 1.05f, 1.2f};
    float distance_[2] = {8.0f, 20.0f};
    bool mayRepeat_ = false;
    bool loaded_ = false;
    bool started_ = false;
    bool listening_ = false;
};

// Start hands the four pedestrian levels to the population (once unless "pFlags" bit 1).
class PedestrianLevelNode : public ScriptNode {
public:
    void Start() override;
    void Stop() override {}
    void LoadProperties(PropertyReader& reader) override;

private:
    uint32_t levels_[4] = {};  // none, low, normal, high
    uint32_t use_ = 0;
};

// Start unlocks ("pAction" bit 0) or asks about (bit 1) a vehicle, city item or weapon.
class UnlockNode : public ScriptNode {
public:
    void Start() override;
    void LoadProperties(PropertyReader& reader) override;

private:
    int32_t item_ = 0;
    int32_t weapon_ = 0;
    uint32_t action_ = 0;
    WireCollection wires_;
};

// Delivers a vehicle at "pMarker" as "pCharacter" walks in through the green, yellow and red radii.
class VehicleDeliveryNode : public ScriptNode {
public:
    static constexpr int32_t kKeptModel = 43;
    int32_t Update() override;
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;

private:
    void Deliver();

    bool loaded_ = false;
    WireCollection wires_;
    MissionEntityTemplate* character_ = nullptr;
    MissionEntityTemplate* marker_ = nullptr;
    uint32_t flags_ = 0;
    int32_t tint_ = 0;
    float green_ = 0.0f, yellow_ = 0.0f, red_ = 0.0f;
    int32_t model_ = 37;
    Vec4 markerPosition_;
    float markerHeading_ = 0.0f;
    bool greenReached_ = false;
    bool yellowReached_ = false;
    bool requested_ = false;
    bool active_ = false;
    bool hasRun_ = false;
};
