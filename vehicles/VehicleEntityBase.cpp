/*
 * Gives vehicles their default coupling point and the world frame of their physics body.
 */
#include "vehicles/VehicleEntityBase.h"

#include "physics/PhysBody.h"

namespace {
const Vec4 kZeroCouplingPoint(0.0f, 0.0f, 0.0f, 0.0f);
}

const Vec4* VehicleEntityBase::GetCouplingPoint() { return &kZeroCouplingPoint; }

void VehicleEntityBase::OwnerFrame(Mat44* out) {
    // Starts as null so that a GetDynamics that writes nothing yields the identity.
    DynamicsModel* model = nullptr;
    GetDynamics(&model);
    PhysBody* body = model ? model->GetPhysBody() : nullptr;
    *out = body ? *PhysBody::GetMatrix(body) : Mat44::Identity();
}
