#pragma once
// The core vehicle behind a live car, when the car is one (the test city's cars are: it has no
// model of a variant class). The build has no run-time type information: the car's model code
// names its class.
#include "core/Factory.h"
#include "dynamics/VehicleBody.h"
#include "dynamics/VehicleModelCodes.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/VehicleEntityBase.h"

namespace testkit {

inline CoreVehicle* CoreOfCar(VehicleEntityBase* car) {
    VehicleBody* body = nullptr;
    if (car != nullptr) car->GetBody(&body);
    if (body == nullptr) return nullptr;
    const int32_t type = ModelCodeToVehicleClass(body->ModelCode(), body->Version());
    const bool core = type == int32_t(ObjectId::CoreVehicle) || type == int32_t(ObjectId::CoreVehicle281);
    return core ? static_cast<CoreVehicle*>(car) : nullptr;
}

}  // namespace testkit
