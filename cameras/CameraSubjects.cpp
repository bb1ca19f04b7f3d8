/*
 * Answers the cameras' questions about vehicles by passing them to the installed model and lens
 * objects or to the vehicle itself. Vehicle queries first fetch the body through BodyOf and then
 * use the matching body query. A missing vehicle, body or model source yields a neutral value, so
 * callers need no checks of their own.
 */
#include "cameras/CameraSubjects.h"

#include "dynamics/DynamicsModel.h"
#include "dynamics/VehicleBody.h"
#include "vehicles/VehicleEntityBase.h"

namespace {

// Both pointers are borrowed: nothing here deletes them, so the installer must clear them before
// its object goes away.
CameraVehicleModels* g_models = nullptr;
CameraLensSettings* g_lens = nullptr;

// body starts as null, and a null vehicle leaves it so, which the callers test for.
VehicleBody* BodyOf(VehicleEntityBase* vehicle) {
    VehicleBody* body = nullptr;
    if (vehicle) vehicle->GetBody(&body);
    return body;
}

}  // namespace

void SetCameraVehicleModels(CameraVehicleModels* models) { g_models = models; }
void SetCameraLensSettings(CameraLensSettings* settings) { g_lens = settings; }
CameraLensSettings* GetCameraLensSettings() { return g_lens; }

Vec4 ModelMarker(VehicleBody* body, int32_t key) {
    return g_models && body ? g_models->MarkerPoint(body, key) : Vec4(0.0f, 0.0f, 0.0f, 0.0f);
}

Vec4 ModelCameraPoint(VehicleBody* body) {
    return g_models && body ? g_models->CameraPoint(body) : Vec4(0.0f, 0.0f, 0.0f, 0.0f);
}

float ModelHalfWidth(VehicleBody* body) { return g_models && body ? g_models->HalfWidth(body) : 0.0f; }

bool CameraModelLoaded(int32_t modelCode) { return g_models && g_models->IsLoaded(modelCode); }

VehicleBody* CameraModelBody(int32_t modelCode) { return g_models ? g_models->GetBody(modelCode) : nullptr; }

// The tag comes from the dynamics model, not from the VehicleBody that the other queries use.
PhysBody* VehicleRayTag(VehicleEntityBase* vehicle) {
    DynamicsModel* model = nullptr;
    if (vehicle) vehicle->GetDynamics(&model);
    return model ? model->GetPhysBody() : nullptr;
}

Vec4 VehicleMarker(VehicleEntityBase* vehicle, int32_t key) { return ModelMarker(BodyOf(vehicle), key); }

Vec4 VehicleMarkerPlace(VehicleEntityBase* vehicle, int32_t key) {
    Vec4 place = VehicleMarker(vehicle, key);
    place.w = 1.0f;
    return place;
}

Vec4 VehicleCameraPoint(VehicleEntityBase* vehicle) { return ModelCameraPoint(BodyOf(vehicle)); }

float VehicleHalfWidth(VehicleEntityBase* vehicle) { return ModelHalfWidth(BodyOf(vehicle)); }

int32_t VehicleModelCode(VehicleEntityBase* vehicle) {
    VehicleBody* body = BodyOf(vehicle);
    return body ? body->ModelId() : -1;
}

bool VehicleIsBoat(VehicleEntityBase* vehicle) {
    VehicleBody* body = BodyOf(vehicle);
    return body && body->DynamicsType() == kBoatDynamicsType;
}

bool VehicleHasAttachment(VehicleEntityBase* vehicle) {
    if (!vehicle) return false;
    // The reply comes back inside the event itself, so it is read only after HandleEvent returns.
    VehicleEvent query{kAttachedObjectQuery, nullptr, 0};
    vehicle->HandleEvent(&query);
    return query.answer != 0;
}

// Without a state the mode reads as 0 and setting it does nothing.
int32_t VehicleViewModes::GetViewMode() { return state ? state->GetState() : 0; }

void VehicleViewModes::SetViewMode(int32_t mode) {
    if (state) state->SetState(mode);
}
