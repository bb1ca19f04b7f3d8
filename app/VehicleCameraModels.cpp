/*
 * Answers camera queries about vehicle models: point and width queries read the body passed in,
 * model-code queries ask the bank in its service slot, and a missing body or bank gives zero,
 * false or null.
 */
#include "app/VehicleCameraModels.h"

#include "core/Factory.h"
#include "dynamics/VehicleBody.h"
#include "world/ModelBank.h"

namespace {
ModelBank* Bank() { return ServiceTable::Get<ModelBank>(ServiceId::ModelBank); }
// All four components are 0, w included, so a missing body yields a zero vector for both point
// queries.
const Vec4 kZero(0.0f, 0.0f, 0.0f, 0.0f);
}  // namespace

Vec4 VehicleCameraModels::MarkerPoint(VehicleBody* body, int32_t key) { return body ? body->MarkerPoint(key) : kZero; }

Vec4 VehicleCameraModels::CameraPoint(VehicleBody* body) { return body ? body->CameraPoint() : kZero; }

float VehicleCameraModels::HalfWidth(VehicleBody* body) { return body ? body->HalfWidth() : 0.0f; }

bool VehicleCameraModels::IsLoaded(int32_t modelCode) {
    ModelBank* bank = Bank();
    return bank && bank->IsLoaded(modelCode);
}

VehicleBody* VehicleCameraModels::GetBody(int32_t modelCode) {
    ModelBank* bank = Bank();
    return bank ? bank->GetBody(modelCode) : nullptr;
}
