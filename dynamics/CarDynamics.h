#pragma once
// CarDynamics: the dynamics model of every four- or six-wheeled road vehicle (ObjectFactory
// 283). Its owner (a CoreVehicle) hands it the driver's controls and steps it once per 1/120 s
// tick; every 0.04 s the drive sub-update (TyreForces, TyreForces.cpp) runs the tyres,
// suspension, gearbox and water support and applies one impulse pair to the physics body.
// Timers put a resting car's body to sleep and detect a stuck or overturned car; the wheel and
// exhaust effects go through the installed DynamicsEffectPort. Getters blend between the last
// two sub-updates.
#include <cstddef>
#include <cstdint>

#include "core/Matrix.h"
#include "core/Quat.h"
#include "core/Vec4.h"
#include "dynamics/CarStateRecord.h"
#include "dynamics/DynamicsEffects.h"
#include "dynamics/DynamicsModelBase.h"
#include "dynamics/Gearbox.h"
#include "dynamics/WaterSupport.h"

class VehicleManager;

// What a disabled car does with a rider that fails its own check; the character and mission
// layers implement it and install it with SetCarRiderHooks (none: nothing happens).
class CarRiderHooks {
public:
    virtual ~CarRiderHooks() = default;
    virtual bool RiderPassesCheck(void* rider) = 0;
    virtual void SendRiderEvent(void* rider, int32_t event, int32_t argument) = 0;
    // EntityListSet::NotifyAllB with the owner reference.
    virtual void NotifyAllB(CoreVehicle** ownerRef) = 0;
};
void SetCarRiderHooks(CarRiderHooks* hooks);
CarRiderHooks* GetCarRiderHooks();

struct CarWheel {
    static constexpr uint32_t kBraked = 0x01;
    static constexpr uint32_t kFrontBoost = 0x02;
    static constexpr uint32_t kOnBody = 0x04;
    static constexpr uint32_t kRayHit = 0x08;
    static constexpr uint32_t kRayA = 0x10;
    static constexpr uint32_t kRayB = 0x20;
    static constexpr uint32_t kPresent = 0x40;
    static constexpr uint32_t kDetached = 0x80;
    static constexpr uint32_t kDamaged = 0x100;
    static constexpr uint32_t kMain = 0x200;
    static constexpr uint32_t kRear = 0x400;
    static constexpr uint32_t kFront = 0x800;
    static constexpr uint32_t kDriven = 0x1000;

    float suspension;
    uint32_t flags;
    int32_t surface;  // -1 none
    float sideLoadRatio;
    Vec4 contactPoint;
    Vec4 normal;
    Vec4 lateral;
    Mat44 frame;  // rolling direction, second axis, -normal, contact point
    Vec4 contactVelocity;
    Vec4 slip;
    float overload;
    float lateralSlip;
};

// The values kept from the previous sub-update for blending.
struct CarWheelHistory {
    float suspension;
    Vec4 contactPoint;
    Vec4 normal;
    Vec4 lateral;
    Mat44 frame;
    Vec4 contactVelocity;
    float overload;
    float lateralSlip;
};

struct CarChassis {
    Mat44 matrix;  // the body's, copied at the start of each sub-update
    Vec4 angularImpulse;
    Vec4 linearImpulse;
    CarWheel wheels[6];
    PhysBody* body;
    float rearWheelSpeed;
    float frontWheelSpeed;
    float planarSpeed;
    int32_t presentWheels;
    float steeringAngle;  // 4096ths of a turn
    float driveDemand;
    float steeringTarget;  // 4096ths of a turn
    float launch;
    int32_t hold;
    float steeringEffort;
    uint8_t reverse;
    uint8_t airborne;  // sub-updates since a wheel last had contact, at most 100
    Gearbox gearbox;
    WaterSupport water;
    float gearboxThrottle;
    float rawThrottle;
    uint8_t disabled;
    int32_t waterPoints;
    uint8_t engineOn;
    float driveMultiplier;
    float sideGripMultiplier;
    uint8_t forcedNeutral;
    uint8_t gearboxBypass;
    int32_t rayMask;
    uint8_t unlimited;
    uint8_t groundedWheels;
    int32_t ownerCollisionMode;
};

struct CarExhaust {
    uint8_t enabled;
    int32_t part;  // -1 none
    int32_t second;
    Vec4 point;  // w = 1
};

class CarDynamics : public DynamicsModelBase {
public:
    static constexpr float kTick = 0.008333334f;
    static constexpr float kSubStep = 0.04f;
    static constexpr float kEffectStep = 1.0f / 60.0f;
    static constexpr float kTickShare = 0.20833334f;
    static constexpr float kFullLock = 352.71f;
    static constexpr float kLaunchFadeStart = 13.410578f;
    static constexpr float kLaunchFadeEnd = 26.821156f;

    CarDynamics();
    ~CarDynamics() override;
    static CarDynamics* Create();
    static CarDynamics* ConstructInPlace(void* memory);

    // ---- Primary interface ----
    Quat* GetOrientation(Quat* out) override;
    float GetHeading() override;
    float GetSpeed() override { return chassis_.frontWheelSpeed; }
    bool IsHandbrakeOn() override { return chassis_.hold != 0; }
    float GetEngineRevs() override { return chassis_.gearbox.engineSpeed(); }
    float GetEngineLoad() override { return chassis_.gearbox.SmoothedThrottle(); }
    float GetSkidAmount(int32_t side) override;
    bool IsBraking() override;
    bool IsEngineRunning() override;
    bool IsReversing() override;
    int32_t GetWheelSurface(int32_t wheel) override;
    bool IsDisabled() override { return chassis_.disabled != 0; }
    bool IsStationary() override;
    float GetRearSpin() override;
    float GetFrontSpin() override;
    void GetWheelValues(float out[6]) override;
    float GetSteeringAngleBlended() override;
    float GetSteeringAngle() override { return chassis_.steeringTarget * 0.0015339808f; }
    void GetWheelCompressions(float out[6]) override;
    bool GetWheelMatrix(int32_t wheel, Mat44* out) override;
    void SetWheelInputs(const float* heights, const Vec4* normals, const int32_t* surfaces) override;
    void SetBodyFlag(uint8_t value) override { wheelMode_ = value; }
    float GetSubStepFraction() override { return subStepTime_ * 25.0f; }
    float GetTickShare() override { return kTickShare; }
    // The car state record in a container (its 16-bit offset at byte 4); see InitSized.
    bool Init(const void* container, VehicleBody* body) override;
    // Init reading nothing outside the container's size bytes.
    bool InitSized(const void* container, size_t size, VehicleBody* body) override;
    bool InitAt(Vec4 position, Quat orientation, VehicleBody* body) override;
    void Teleport(Vec4 position, Quat orientation, Vec4 velocity) override;
    void DetachController() override;
    void SetControls(const DriveControls& controls) override;
    void GetRenderMatrix(Mat44* out, float fraction) override;
    void Step() override;
    void WriteStateRecord(void* out, const void* descriptor) override;
    int32_t StateRecordSize() override;
    bool HasStateRecord() override { return true; }
    void GetStatus(void* statusRecord) override;
    void SetBodyParam(uint8_t value) override;
    // The record is a TuningRecord, applied with mode 0.
    void SetBodyParams(const void* record) override;
    // Unlimited byte and reverse flag = mode; values A and B and the mass factor as flagged
    // (the mass only with the owner's consent).
    void ApplyTuning(uint8_t mode, const TuningRecord& record);
    void SetTuningValueA(float value) override { chassis_.driveMultiplier = value; }
    void SetTuningValueB(float value) override { chassis_.sideGripMultiplier = value; }
    bool IsStuck() override;
    bool Disable() override;
    bool Activate() override;
    bool SetDriven() override;
    int32_t GetBodyState() override { return bodyState_; }
    void SetEventFlag(uint8_t value) override { chassis_.engineOn = value; }
    // Skid-mark points and sparks with the owner's render matrix (the first word is not read).
    void UpdateEffects(int32_t unused, const Mat44* renderMatrix) override;
    void MarkResync() override {}

    // ---- State listener ----
    void OnVehicleState(int32_t state) override;

    // ---- State snapshots ----
    StateSize* GetStateSize(StateSize* out) override;
    void SaveState(void* buffer, int32_t) override;
    void RestoreState(const void* a, const void* b, float t) override;

    // The wheel and exhaust effect pass (Step runs it every 1/60 s).
    void WheelEffects();
    // The drive sub-update; hp is the block in use. Answers the steering effort.
    float TyreForces(const float* hp, uint8_t wheelMode, const float* heights, const Vec4* normals,
                     const int32_t* surfaces);

    // ---- Inspection ----
    const CarChassis& chassis() const { return chassis_; }
    CarChassis& chassisForTest() { return chassis_; }
    const CarWheelHistory& history(int32_t wheel) const { return previous_[wheel]; }
    const Mat44& previousTickMatrix() const { return previousTick_; }
    float stillTime() const { return stillTime_; }
    float stuckTime() const { return stuckTime_; }
    float overturnedTime() const { return overturnedTime_; }
    float reverseHeldTime() const { return reverseHeldTime_; }
    float fadedLaunch() const { return fadedLaunch_; }
    float subStepTime() const { return subStepTime_; }
    int32_t referenceWheel() const { return referenceWheel_; }
    const CarExhaust& exhaust(int32_t i) const { return exhausts_[i]; }
    WheelEmitter* exhaustEmitter(int32_t i) const { return exhaustEmitters_[i]; }
    WheelEmitter* smokeEmitter(int32_t wheel) const { return smoke_[wheel]; }
    WheelEmitterSet* sprayEmitters(int32_t wheel) const { return spray_[wheel]; }
    SkidMarkTrail* skidTrail(int32_t wheel) const { return trails_[wheel]; }
    bool sparkMarked(int32_t wheel) const { return sparks_[wheel] != 0; }
    bool skidding(int32_t wheel) const { return skidding_[wheel] != 0; }
    const float* ActiveHandling() const;
    VehicleBody* vehicleBody() const { return vehicleBody_; }

private:
    void Construct();
    bool Initialise(const CarStateInit& state, VehicleBody* body);
    bool CreateBody(const CarStateInit& state);
    void ApplyMassProperties();
    void SaveHistory();
    // The test of SetControls step 4: a present detached wheel and a body at most 0.15 m/s.
    bool DetachedWheelRests() const;
    void WakeBody();
    bool ReverseHeld() const;
    void SubUpdate();
    void UpdateSleep();
    void UpdateStuck();
    void ReleaseWheelEffects();
    void TakeOffPitch(const float* hp);
    void* EffectOwner() const { return controller_; }
    bool PresentWheel(int32_t i) const { return (chassis_.wheels[i].flags & CarWheel::kPresent) != 0; }
    float Blend(float previous, float current) const {
        const float f = subStepTime_ * 25.0f;
        return (1.0f - f) * previous + f * current;
    }

    CarChassis chassis_;
    CarWheelHistory previous_[6];
    float previousSteeringTarget_ = 0.0f;
    float previousRearSpeed_ = 0.0f;
    float previousFrontSpeed_ = 0.0f;
    Mat44 previousTick_;
    VehicleBody* vehicleBody_ = nullptr;
    VehicleBody* vehicleBodyB_ = nullptr;
    VehicleManager* manager_ = nullptr;
    DynamicsEffectPort* effects_ = nullptr;
    const float* handling_ = nullptr;
    float inputHeights_[6];
    Vec4 inputNormals_[6];
    int32_t inputSurfaces_[6];
    float subStepTime_ = 0.0f;
    float effectTime_ = 0.0f;
    float reverseHeldTime_ = 0.0f;
    float stuckTime_ = 0.0f;
    float recoveryTime_ = 0.0f;
    float overturnedTime_ = 0.0f;
    float stillTime_ = 0.0f;
    float fadedLaunch_ = 0.0f;
    int32_t referenceWheel_ = 3;
    uint8_t useGeneric_ = 0;
    uint8_t inputsPresent_ = 0;
    uint8_t referencePresent_ = 0;
    uint8_t reverseHeld_ = 0;
    uint8_t wheelMode_ = 0;
    uint8_t splashStarted_ = 0;
    int32_t bodyState_ = 0;
    float halfWidths_[6];
    CarExhaust exhausts_[4];
    WheelEmitter* exhaustEmitters_[4];
    WheelEmitter* smoke_[6];
    SkidMarkTrail* trails_[6];
    WheelEmitterSet* spray_[6];
    uint8_t sparks_[6];
    uint8_t skidding_[6];
    uint8_t waterRayFlag_ = 0;
};
