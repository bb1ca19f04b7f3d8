#pragma once
// What the characters' ground code asks of the AI above it: faces
// registered per ServiceFactory slot (world/LevelServiceFaces.h), installed by app/ where the real
// service exists. A missing service or face skips the call.
#include <cstdint>

#include "core/Factory.h"
#include "core/Vec4.h"

class Character;
class VehicleEntityBase;

// PursuitSystem (slot PursuitSystem): a character stood on a heavy body owned by the vehicle
// (OnStruckByUnitCar).
struct StoodOnFace {
    void (*onStoodOn)(RootObject* pursuit, VehicleEntityBase* owner, Character* character);
};

namespace charports {

// Tells the pursuit system; nothing without the service, its face or an owner vehicle.
void ReportStoodOn(VehicleEntityBase* owner, Character* character);

}  // namespace charports
