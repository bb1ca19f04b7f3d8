/*
 * Turns events of the control state machine into four hooks that a derived order fills in. Bind
 * picks the machine, Listen then registers on it, and from there OnControlEvent drives the order.
 * The listening_ flag records whether a registration exists, so that it is made once and undone
 * once.
 */
#include "session/TravelOrderBase.h"

#include "session/MissionVehicle.h"
#include "session/VehicleCandidates.h"

TravelOrderBase::~TravelOrderBase() {
    if (listening_ && context_) context_->RemoveListener(this);
}

void TravelOrderBase::Bind(ControlStateMachine* context) {
    // The old context must be left before context_ is overwritten, or it would keep calling this
    // order.
    if (listening_ && context_) context_->RemoveListener(this);
    // Binding ends unregistered, even for the same context; Listen has to follow.
    listening_ = false;
    context_ = context;
    character_ = context ? context->GetCharacter() : nullptr;
}

void TravelOrderBase::Listen() {
    if (!context_ || listening_) return;
    context_->AddListener(this);
    listening_ = true;
}

void TravelOrderBase::OnControlEvent(int32_t type, int32_t a, CameraControlContext*, int32_t) {
    switch (type) {
        case ControlStateMachine::kEnterBegun:
            LeaveFoot();
            break;
        case ControlStateMachine::kExitBegun:
            if (!a) LeaveVehicle();
            break;
        case ControlStateMachine::kSeated:
            if (!a) EnterVehicle();
            break;
        case ControlStateMachine::kBackOnFoot:
            BackOnFoot();
            break;
        default:
            break;
    }
}

void TravelOrderBase::TellCandidateEntity() {
    VehicleEntityBase* vehicle = context_ ? context_->GetVehicle() : nullptr;
    VehicleCandidateList* candidates = VehicleCandidateList::Instance();
    MissionVehicleBase* owner = vehicle && candidates ? AsMissionVehicle(candidates->FindEntity(vehicle)) : nullptr;
    if (owner) owner->SetStateWord(owner->GetFlag20() ? 1 : 4);
}
