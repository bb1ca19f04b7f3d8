#pragma once
// TravelOrder (ObjectFactory 187): sends a character to a target, driving through an AI driver
// hook-up while it sits in a vehicle and walking through the behaviour manager on foot. The
// hook-up may be handed in and taken back out (the control template keeps it across orders).
// Exists only while its group is in play.
#include "session/AiDriverHook.h"
#include "session/TravelOrderBase.h"

class TravelOrder : public TravelOrderBase {
public:
    TravelOrder() = default;
    // Stops the travel; destroys a hook-up it still holds.
    ~TravelOrder() override;
    TravelOrder(const TravelOrder&) = delete;
    TravelOrder& operator=(const TravelOrder&) = delete;

    // In a vehicle: the given hook-up is retargeted, or one is made (ObjectFactory 190) when
    // none is given; on foot: follow the target's entity, else go to its point.
    virtual void Init(ControlStateMachine* context, const AiDriveDescription& target, AiDriverHook* hookUp);
    // out = the hook-up, which the order no longer holds (null when it had none); answers out.
    virtual AiDriverHook** TakeHookUp(AiDriverHook** out);

    AiDriverHook* HookUp() const { return hookUp_; }

protected:
    void LeaveFoot() override;
    void LeaveVehicle() override { DestroyHookUp(); }
    void EnterVehicle() override { Drive(); }
    void BackOnFoot() override { Walk(); }

private:
    void Drive();
    void Walk();
    void DestroyHookUp();

    AiDriveDescription target_;
    AiDriverHook* hookUp_ = nullptr;
};
