#pragma once
// What cameras read of vehicle models, answered from the loaded bodies and the live model
// bank (looked up per call: the bank comes and goes with the level).
#include "cameras/CameraSubjects.h"

class VehicleCameraModels : public CameraVehicleModels {
public:
    Vec4 MarkerPoint(VehicleBody* body, int32_t key) override;
    Vec4 CameraPoint(VehicleBody* body) override;
    float HalfWidth(VehicleBody* body) override;
    bool IsLoaded(int32_t modelCode) override;
    VehicleBody* GetBody(int32_t modelCode) override;
};
