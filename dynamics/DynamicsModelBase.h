#pragma once
// DynamicsModelBase: the behaviour of every dynamics-model operation a model does not
// override, on the base state (physics body, owning vehicle, speed). The track models use it
// as it is; the car, motorbike and boat override what they model. Operation names of the
// vehicle-facing declaration map as: GetScalarState = GetSpeed, Disable / Activate / SetDriven
// = DisableBody / ActivateBody / SetBodyDriven, SetBodyParam = UseGenericHandling,
// SetBodyParams = ApplyTuning, SetBodyFlag = SetWheelMode, SetEventFlag = SetEngineOn,
// GetWheelValues = GetWheelCompressionsBlended, StateRecordSize = GetStateRecordSize.
#include <cstdint>

#include "core/Quat.h"
#include "dynamics/DynamicsModel.h"
#include "dynamics/DynamicsRecords.h"

class CoreVehicle;
class VehicleBody;

class DynamicsModelBase : public DynamicsModel {
public:
    // 622.5 engine revolutions per unit of speed.
    static constexpr float kRevsPerSpeed = 622.5f;
    static constexpr int32_t kBodyGroup = 4;

    DynamicsModelBase() = default;
    // Destroys the physics body when there is one.
    ~DynamicsModelBase() override;
    DynamicsModelBase(const DynamicsModelBase&) = delete;
    DynamicsModelBase& operator=(const DynamicsModelBase&) = delete;

    // ---- Pose and motion ----
    void GetPosition(Vec4* out) override;
    virtual Quat* GetOrientation(Quat* out);
    float GetHeading() override;
    virtual float GetSpeed() { return speed_; }
    float GetScalarState() override { return GetSpeed(); }
    void GetVelocity(Vec4* out) override;
    virtual bool IsHandbrakeOn() = 0;
    virtual float GetEngineRevs() { return GetSpeed() * kRevsPerSpeed; }
    virtual float GetEngineLoad() { return 1.0f; }
    virtual float GetSkidAmount(int32_t) { return 0.0f; }
    virtual bool Reserved10() { return false; }
    virtual bool Reserved11() { return false; }
    virtual bool IsBraking() { return false; }
    virtual bool IsEngineRunning() { return true; }
    virtual bool IsReversing() { return false; }
    virtual int32_t GetWheelSurface(int32_t) { return -1; }
    virtual bool IsDisabled() { return false; }
    virtual bool IsStationary() { return false; }
    virtual int32_t GetRiderState() { return 8; }
    virtual bool GetRiderFrame(void*) { return false; }
    virtual int32_t GetRiderMode() { return 3; }
    float GetRearSpin() override { return GetSpeed(); }
    float GetFrontSpin() override { return GetSpeed(); }
    void GetWheelValues(float*) override {}
    virtual float GetSteeringAngleBlended() { return 0.0f; }
    float GetSteeringAngle() override { return 0.0f; }
    void GetWheelCompressions(float*) override {}
    virtual bool GetWheelMatrix(int32_t, Mat44*) { return false; }
    // GetWheelMatrix for wheels 0 to 5, each answer stored as its flag.
    void GetWheelMatrices(Mat44 out[6], uint8_t flags[6]) override;
    virtual void SetWheelInputs(const float*, const Vec4*, const int32_t*) {}
    void SetBodyFlag(uint8_t) override {}
    virtual float GetSubStepFraction() { return 0.0f; }
    virtual float GetTickShare() { return 0.0f; }

    // ---- Creation ----
    // Creates the physics body at the origin (the configuration is not read); false when the
    // body has no shape or the physics world has no room.
    virtual bool Init(const void* configuration, VehicleBody* body);
    // Init reading nothing outside size bytes of the configuration (this one reads none).
    virtual bool InitSized(const void* configuration, size_t size, VehicleBody* body) {
        (void)size;
        return Init(configuration, body);
    }
    virtual bool InitAt(Vec4 position, Quat orientation, VehicleBody* body);

    // ---- Rider and stand operations (motorbike) ----
    virtual void BeginStandUp(int32_t) {}
    virtual void BeginPark(int32_t) {}
    virtual void KnockOver(int32_t) {}
    virtual void SwitchStandSide(int32_t) {}
    virtual void CrashFullLock() {}

    void Teleport(Vec4, Quat, Vec4) override {}
    void SetController(void* vehicle) override;
    void DetachController() override { controller_ = nullptr; }
    void SetControls(const DriveControls&) override {}
    // Ignores the fraction: the current matrix.
    void GetRenderMatrix(Mat44* out, float fraction) override;
    void GetMatrix(Mat44* out) override;
    void Step() override {}
    void WriteStateRecord(void*, const void*) override {}
    int32_t StateRecordSize() override { return 0; }
    virtual bool HasStateRecord() { return false; }
    void GetStatus(void* statusRecord) override;
    void SetBodyParam(uint8_t) override {}
    void SetBodyParams(const void*) override {}
    virtual void Reserved53(int32_t) {}
    void SetTuningValueA(float) override {}
    void SetTuningValueB(float) override {}
    virtual bool IsStuck() { return false; }

    // ---- Body state ----
    // Each asks a held owner's consent first and changes nothing when refused.
    bool Disable() override;
    bool Activate() override;
    bool SetDriven() override;
    int32_t GetBodyState() override { return kModeDisabled; }
    PhysBody* GetPhysBody() override { return body_; }
    void SetEventFlag(uint8_t) override {}
    void UpdateEffects(int32_t, const Mat44*) override {}
    virtual void MarkResync() {}
    bool IsInSpecialState() override { return false; }

    // ---- State listener ----
    virtual int32_t GetListenerTag() { return 0; }
    void OnVehicleState(int32_t) override {}

    // ---- State snapshots ----
    virtual StateSize* GetStateSize(StateSize* out);
    virtual void SaveState(void*, int32_t) {}
    virtual void RestoreState(const void*, const void*, float) {}
    DynamicsSnapshot* GetSnapshotInterface() override { return &snapshot_; }

    CoreVehicle* Controller() const { return controller_; }
    void SetSpeed(float speed) { speed_ = speed; }

protected:
    // True when the owner is not held, or its holder consents to the change.
    bool OwnerConsents();

    PhysBody* body_ = nullptr;
    CoreVehicle* controller_ = nullptr;
    float speed_ = 0.0f;

private:
    // Forwards the vehicle's snapshot calls to the model's snapshot operations.
    class Snapshot : public DynamicsSnapshot {
    public:
        explicit Snapshot(DynamicsModelBase* model) : model_(model) {}
        int32_t GetSnapshotSize() override;
        void WriteSnapshot(void* out) override { model_->SaveState(out, 0); }
        void ReadSnapshot(const void* in) override { model_->RestoreState(in, nullptr, 0.0f); }

    private:
        DynamicsModelBase* model_;
    };
    Snapshot snapshot_{this};
};
