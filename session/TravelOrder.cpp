/*
 * Carries out a travel order in whichever way the character can move at present. Init starts the
 * travel for the current state; later changes between vehicle and foot run the same Drive, Walk
 * and clean-up steps. target_ is kept so that each change can start again from it.
 */
#include "session/TravelOrder.h"

#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "session/BehaviourWalkPort.h"

VELKOR_REGISTER_OBJECT(TravelOrder, CreateOnHeap<TravelOrder>);

TravelOrder::~TravelOrder() {
    if (State() == ControlStateMachine::kOnFoot) LeaveFoot();
    DestroyHookUp();
}

void TravelOrder::Init(ControlStateMachine* context, const AiDriveDescription& target, AiDriverHook* hookUp) {
    Bind(context);
    target_ = target;
    // The comparison keeps a hook-up that is handed in again from being destroyed before its use.
    if (hookUp_ != hookUp) DestroyHookUp();
    hookUp_ = hookUp;
    switch (State()) {
        case ControlStateMachine::kInVehicle:
            Drive();
            TellCandidateEntity();
            break;
        case ControlStateMachine::kOnFoot:
            // A hook-up given on foot is only held; Drive retargets it once the character enters a
            // vehicle.
            Walk();
            break;
        default:
            break;
    }
    Listen();
}

AiDriverHook** TravelOrder::TakeHookUp(AiDriverHook** out) {
    *out = hookUp_;
    // The caller now owns the hook-up, and the destructor finds none to destroy.
    hookUp_ = nullptr;
    return out;
}

void TravelOrder::Drive() {
    if (hookUp_) {
        // A hook-up handed over from out of play carried a saved place along the roads: from
        // now on it drives the character's vehicle.
        hookUp_->SetVehicle(context_ ? context_->GetVehicle() : nullptr);
        hookUp_->SetTarget(target_);
        return;
    }
    // LeaveVehicle destroys the hook-up, so entering a vehicle again makes a new one here.
    hookUp_ = static_cast<AiDriverHook*>(ObjectFactory::Create(ObjectId::AiDriverHook));
    if (hookUp_) hookUp_->InitWithVehicle(target_, context_ ? context_->GetVehicle() : nullptr);
}

void TravelOrder::Walk() {
    BehaviourWalkPort* behaviour = BehaviourWalkPort::Current();
    if (!behaviour) return;
    if (target_.entity)
        behaviour->SetTarget(character_, target_.entity);
    else
        behaviour->SetTargetPosition(character_, target_.point);
}

void TravelOrder::LeaveFoot() {
    if (BehaviourWalkPort* behaviour = BehaviourWalkPort::Current()) behaviour->ClearWaypoints(character_, 1);
}

void TravelOrder::DestroyHookUp() {
    if (hookUp_) DestroyPooled(static_cast<RootObject*>(hookUp_));
    hookUp_ = nullptr;
}
