#include "vehicles/VehicleEntityBase.h"

namespace {
const Vec4 kZeroCouplingPoint(0.0f, 0.0f, 0.0f, 0.0f);
}

const Vec4* VehicleEntityBase::GetCouplingPoint() { return &kZeroCouplingPoint; }
