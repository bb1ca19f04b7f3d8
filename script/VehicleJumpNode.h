#pragma once
// A passenger jumps from its own vehicle across to a target vehicle driving alongside: when the
// target's rear corner comes within 2.5 the passenger rises in the seat over 130 ticks; a fresh
// press of the action while the corner is nearer than 1.2 starts a 112-update jump along a fixed
// arc in the target's space, after which the node fires FireOn and stops. The cut-scene flag
// lands the passenger at once. A destroyed own vehicle before the jump ends the node's work.
#include <cstdint>

#include "core/Matrix.h"
#include "core/Vec4.h"
#include "script/MissionSections.h"
#include "script/ScriptNode.h"

class ActionTarget;
class Character;
class PositionedObject;
class VehicleEntityBase;

class VehicleJumpNode : public ScriptNode {
public:
    static constexpr int32_t kFireAction = 32;
    static constexpr int32_t kRiseTicks = 130;
    static constexpr float kRiseStep = 0.0046153846f;
    static constexpr float kReadyDistance = 2.5f;
    static constexpr float kJumpDistance = 1.2f;
    ~VehicleJumpNode() override;
    int32_t Update() override;
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;

    int32_t State() const { return state_; }
    bool HasFallen() const { return fallen_; }

private:
    void ApplyOffset();
    void BeginJump(const Vec4& position, const Mat44& target);

    WireCollection wires_;
    MissionEntityTemplate* passenger_ = nullptr;
    Character* character_ = nullptr;
    MissionEntityTemplate* vehicle_ = nullptr;
    PositionedObject* target_ = nullptr;
    VehicleEntityBase* own_ = nullptr;
    ActionTarget* input_ = nullptr;
    int32_t state_ = 0;
    bool held_ = false;
    Vec4 jumpOffset_{0, 0, 0, 1};
    Vec4 jumpStep_{0, 0, 0, 0};
    float counter_ = 0.0f;
    Vec4 seatOffset_{0, 0, 0, 1};
    int32_t rise_ = 0;
    int32_t savedVariant_ = 0;
    bool cutscene_ = false;
    bool fallen_ = false;
    bool loaded_ = false;
};
