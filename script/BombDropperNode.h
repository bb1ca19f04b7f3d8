#pragma once
// Makes a mission vehicle drop proximity bombs from its rear every "pTimer" + 1 ticks while the
// node runs (the countdown survives stops and starts), and keeps the contact damage scale of
// whatever vehicle the player drives at "pDamageScale".
#include <cstdint>

#include "script/MissionSections.h"
#include "script/ScriptNode.h"
#include "world/ThrownCharges.h"

class PositionedObject;

class BombDropperNode : public ScriptNode {
public:
    static constexpr uint32_t kBombWeaponKind = 10;
    int32_t Update() override;
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;

    int32_t Countdown() const { return countdown_; }
    const ProximityChargeParams& Bomb() const { return bomb_; }
    float DamageScale() const { return damageScale_; }

private:
    WireCollection wires_;
    int32_t countdown_ = 500;
    int32_t interval_ = 500;
    MissionEntityTemplate* vehicleAtIndex_ = nullptr;
    MissionEntityTemplate* vehicle_ = nullptr;
    ProximityChargeParams bomb_{20.0f, 1.0f, 10.0f, 10.0f, 300};
    float damageScale_ = 1.0f;
    bool loaded_ = false;
    PositionedObject* moving_ = nullptr;
};
