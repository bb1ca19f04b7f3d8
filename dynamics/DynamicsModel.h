#pragma once
// DynamicsModel: the driving physics behind one vehicle (car, motorbike, boat, track vehicles).
// Declared here for the vehicle objects that own and drive a model; the model classes of this
// subsystem implement it. Every model is a RootObject so that the simulation-object pools can
// place it by type id.
#include <cstdint>

#include "core/Matrix.h"
#include "core/Quat.h"
#include "core/RootObject.h"
#include "core/Vec4.h"

struct PhysBody;
class RenderView;

// Five drive values (0 throttle, 1 steering, 2 brake, 3 horn, 4 the motorbike control) and a
// flag byte, as a controller hands them to a vehicle.
struct DriveControls {
    float values[5];
    uint8_t flags;
};

// The model's own state snapshots, forwarded by a vehicle's StateSnapshot interface.
class DynamicsSnapshot : public ThreeMethodInterface {
public:
    // Bytes WriteSnapshot needs.
    virtual int32_t GetSnapshotSize() = 0;
    virtual void WriteSnapshot(void* out) = 0;
    virtual void ReadSnapshot(const void* in) = 0;
};

class DynamicsModel : public RootObject {
public:
    // Body modes answered by GetBodyState.
    static constexpr int32_t kModeActive = 0;
    static constexpr int32_t kModeDriven = 1;
    static constexpr int32_t kModeDisabled = 3;

    // The model's physics body (null before Init).
    virtual PhysBody* GetPhysBody() = 0;
    // The matrix blended between the last two ticks by fraction (0 to 1).
    virtual void GetRenderMatrix(Mat44* out, float fraction) = 0;
    virtual void GetMatrix(Mat44* out) = 0;
    virtual void GetPosition(Vec4* out) = 0;
    virtual float GetHeading() = 0;
    virtual float GetScalarState() = 0;
    virtual void GetVelocity(Vec4* out) = 0;
    // 0 active, 1 driven, 3 disabled; 1 and 3 or more block explosions, 0 lets a vehicle take users.
    virtual int32_t GetBodyState() = 0;
    // True while damage smoke must not show.
    virtual bool IsInSpecialState() = 0;

    // Each first lets an owning vehicle with an articulation chain drop its loose parts and
    // answers false only when that refuses.
    virtual bool Disable() = 0;
    virtual bool Activate() = 0;
    virtual bool SetDriven() = 0;

    virtual void SetTuningValueA(float value) = 0;
    virtual void SetTuningValueB(float value) = 0;
    virtual void SetBodyParam(uint8_t value) = 0;
    virtual void SetBodyParams(const void* record) = 0;
    virtual void SetBodyFlag(uint8_t value) = 0;
    virtual void SetEventFlag(uint8_t value) = 0;

    // Interpolated between the 25 Hz sub-steps.
    virtual float GetSteeringAngle() = 0;
    virtual float GetFrontSpin() = 0;  // wheels 0 and 2
    virtual float GetRearSpin() = 0;   // the other wheels
    // The six blended wheel values.
    virtual void GetWheelValues(float out[6]) = 0;
    // Six floats, 0 for absent wheels.
    virtual void GetWheelCompressions(float out[6]) = 0;
    // Each wheel with a valid ground contact gets flag 1 and its contact matrix; the others
    // flag 0 and their matrix untouched.
    virtual void GetWheelMatrices(Mat44 out[6], uint8_t flags[6]) = 0;
    // The wheel pass, run as the owner draws: view is not read by the models; renderMatrix is
    // the owner's drawn matrix.
    virtual void UpdateEffects(int32_t view, const Mat44* renderMatrix) = 0;

    virtual void GetStatus(void* statusRecord) = 0;
    virtual int32_t StateRecordSize() = 0;
    virtual void WriteStateRecord(void* out, const void* snapshotHeader) = 0;
    virtual void OnVehicleState(int32_t value) = 0;
    virtual DynamicsSnapshot* GetSnapshotInterface() = 0;

    virtual void SetController(void* vehicle) = 0;
    virtual void DetachController() = 0;
    // Puts the body at the position and orientation with the velocity (nothing without a body).
    virtual void Teleport(Vec4 position, Quat orientation, Vec4 velocity) { (void)position, (void)orientation, (void)velocity; }
    virtual void SetControls(const DriveControls& controls) = 0;
    virtual void Step() = 0;
};
