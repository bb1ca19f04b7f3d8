/*
 * Picks the object by kind and tests it once at the end, so a missing link leaves the default
 * written first.
 */
#include "ai/AiDriverVehicleRef.h"

#include "session/ControlStateMachine.h"
#include "vehicles/VehicleInterfaces.h"

void ControlledVehicleRef::GetPosition(Vec4* out) const {
    *out = Vec4(0.0f, 0.0f, 0.0f, 1.0f);
    AiPositionedObject* o = nullptr;
    if (kind == kStateMachine && machine != nullptr) o = machine->GetFollowObject();
    else if (kind == kVehicle) o = vehicle;
    if (o != nullptr) o->GetPosition(out);
}
