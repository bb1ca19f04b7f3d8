#pragma once
// What the route and travel orders share: the character's control state machine, whose state
// changes switch the order between walking (the behaviour manager) and driving (an AI drive or
// driver): leaving foot mode (event 0), leaving a vehicle (event 2, not when its first argument
// is set), entering a vehicle (event 4, likewise) and being on foot again (event 5).
#include <cstdint>

#include "cameras/CameraSubjects.h"
#include "core/RootObject.h"
#include "session/ControlStateMachine.h"

class TravelOrderBase : public RootObject, public ControlEventListener {
public:
    // Stops listening.
    ~TravelOrderBase() override;

    void OnControlEvent(int32_t type, int32_t a, CameraControlContext* context, int32_t b) override;

    ControlStateMachine* Context() const { return context_; }
    // The context's state; 0 without a context.
    int32_t State() const { return context_ ? context_->GetStateKind() : 0; }

protected:
    TravelOrderBase() = default;
    // Stores the context (and its character) and, when listen, registers on it.
    void Bind(ControlStateMachine* context);
    void Listen();
    // The mission vehicle that offered the context's vehicle (VehicleCandidateList) is told its
    // state word: 1 when its flag 20 is set, else 4. Nothing for a vehicle no entity offered.
    void TellCandidateEntity();
    virtual void LeaveFoot() = 0;
    virtual void LeaveVehicle() = 0;
    virtual void EnterVehicle() = 0;
    virtual void BackOnFoot() = 0;

    ControlStateMachine* context_ = nullptr;
    ControlledCharacter* character_ = nullptr;
    bool listening_ = false;
};
