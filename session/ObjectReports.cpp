/*
 * Turns a report about a vehicle into a request that the character get into it. The checks all end
 * in -1 ahead of RequestEnter, so the installed TransportRequests is asked at most once per
 * report, and the seat asked for is also the return value.
 */
#include "session/ObjectReports.h"

#include "core/Factory.h"
#include "dynamics/VehicleBody.h"
#include "session/ControlStateMachine.h"
#include "vehicles/VehicleEntityBase.h"
#include "world/VehicleConfigBank.h"

namespace {
// Classes 6, 7 and 8 (the special vehicles and the boats) carry nobody along.
bool ObjectReportsRideable(VehicleEntityBase* vehicle) {
    VehicleBody* body = nullptr;
    vehicle->GetBody(&body);
    auto* table = ServiceTable::Get<VehicleModelTable>(ServiceId::VehicleModelTable);
    // Without a body or a model table the class counts as 0, so such a vehicle still passes as
    // rideable.
    const int32_t modelClass = body != nullptr && table != nullptr ? table->ModelClass(body->ModelCode()) : 0;
    return modelClass < 6 || modelClass > 8;
}
}  // namespace

int32_t object_reports::ReportObject(ControlStateMachine* context, VehicleEntityBase* object, VehicleHolder* entry,
                                     int32_t flag) {
    (void)entry, (void)flag;
    TransportRequests* requests = TransportRequests::Installed();
    if (requests == nullptr || context == nullptr || object == nullptr) return -1;
    // Already seated, getting in or out: the character has its transport.
    if (context->GetStateKind() != ControlStateMachine::kOnFoot) return -1;
    if (object->IsStopped() || !ObjectReportsRideable(object)) return -1;
    void* controller = nullptr;
    object->GetController(&controller);
    const int32_t seat = controller == nullptr ? TransportRequests::kDriverSeat : TransportRequests::kPassengerSeat;
    requests->RequestEnter(context, object, seat);
    return seat;
}
