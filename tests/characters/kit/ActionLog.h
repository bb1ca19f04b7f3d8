#pragma once
// A logging CharacterActionInterface: every request, stop and other call is noted in order
// ("request 132", "stop 133", ...). A request is accepted with a fresh handle (1, 2, ...) unless
// its action is refused or all requests are refused; an accepted action runs for a set number of
// Tick calls. Requests may carry a note of the caller's state (for example the active weapon).
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "characters/CharacterActionInterface.h"

namespace testkit {

class ActionLog : public CharacterActionInterface {
public:
    // Ticks an accepted action runs before it ends.
    int32_t runTicks = 3;
    // Refused action ids, or every request while refuseAll is set.
    std::set<int32_t> refused;
    bool refuseAll = false;
    // Appended (after a blank) to each "request" entry when set.
    std::function<std::string()> note;

    std::vector<std::string> entries;
    // Only the "request" entries, as "<action>" or "<action> <note>"; refused ones end in " refused".
    std::vector<std::string> Requests() const;
    void Clear() { entries.clear(); }

    // One tick off every running action.
    void Tick();
    // Ends every running action at once.
    void FinishAll();
    bool AnyRunning() const;

    int32_t RequestAction(const ActionRequest& request) override;
    void SetTransformOverride(const Mat44& matrix) override;
    bool IsActionRunning(int32_t handle) override;
    bool IsActionIdRunning(int32_t action) override;
    void AttachToObject(AiPositionedObject* source, const Vec4& offset) override;
    void Detach() override;
    void SetAnimCondition(int32_t condition) override;
    int32_t GetAnimCondition() override { return condition; }
    void SetDriveMode(int32_t drive) override;
    void SetExtraDisplacement(const Vec4& displacement) override;
    void StartInputAnim(int32_t action, float value) override;
    void StartVehicleAnim(int32_t action, float value, float scale) override;
    void StopAction(int32_t action) override;
    void SetMoveInput(const Vec4& input) override;

    int32_t condition = 1;
    ActionRequest lastRequest{};

private:
    struct Running {
        int32_t handle;
        int32_t action;
        int32_t ticksLeft;
    };
    std::vector<Running> running_;
    int32_t nextHandle_ = 1;
};

}  // namespace testkit
