#pragma once
// BikeDynamics (ObjectFactory 277): the dynamics model of every motorbike. One rigid body and
// two wheel probes; the model applies its own gravity, suspension, tyre, drive and brake
// impulses and the torques that keep the bike upright, lean it into turns and hold wheelies.
// It also plays the rider: the side stand, the scripted stand transitions and the crash that
// leaves a riderless wreck. Files: BikeDynamics.cpp (slots, Step, sleep, node matrices),
// BikeRiding.cpp (controls, probes, wheel forces), BikeBalance.cpp (torques, crashes, water,
// air, transitions), BikeFallen.cpp, BikeEffects.cpp, BikeRider.cpp, BikeStateRecord.cpp.
#include <cstdint>

#include "core/Matrix.h"
#include "core/Quat.h"
#include "dynamics/DynamicsModelBase.h"
#include "dynamics/Gearbox.h"
#include "dynamics/WaterSupport.h"

struct PhysRayHit;
class SkidMarkTrail;
class DynamicsEffectPort;
class WheelEmitter;
class WheelEmitterSet;

struct BikeWheel {
    float compression = 0.0f;  // 0 in the air, kTouching touching only, at most HP[3]
    float previousCompression = 0.0f;
    Vec4 attachPoint{0, 0, 0, 1};
    int32_t surface = 0;
    float contactSpeed = 0.0f;
};

struct BikeExhaustRecord {
    uint8_t present = 0;
    int32_t part = -1;
    int32_t node = -1;
    Vec4 point{0, 0, 0, 1};
};

class BikeDynamics : public DynamicsModelBase {
public:
    static constexpr float kSubStep = 0.04f;
    static constexpr float kTick = 0.008333334f;
    static constexpr float kTouching = 0.0001234f;
    static constexpr float kSteerLimit = 0.7853982f;  // 45 degrees
    static constexpr float kBarScale = 0.4363323f;    // 25 degrees
    static constexpr float kRestLean = 0.05235988f;   // 3 degrees
    static constexpr float kStandLean = 0.2094395f;   // 12 degrees
    static constexpr float kSmokeBuild = 0.1597222f;
    static constexpr float kSmokeDecay = 0.9583333f;
    static constexpr float kSteerInputScale = 1.0309278f;
    static constexpr float kYawImpulseLimit = 24.958208f;
    static constexpr int32_t kBodyGroup = 1;

    BikeDynamics() = default;
    ~BikeDynamics() override = default;

    // ---- Pose, motion and queries ----
    float GetSpeed() override { return forwardSpeed; }
    bool IsHandbrakeOn() override { return handbrake != 0; }
    float GetEngineRevs() override { return gearbox.engineSpeed(); }
    float GetEngineLoad() override { return gearbox.SmoothedThrottle(); }
    float GetSkidAmount(int32_t side) override;
    bool IsBraking() override { return forwardSpeed > 0.0f && throttleEffective < 0.0f; }
    bool IsEngineRunning() override;
    bool IsReversing() override;
    int32_t GetWheelSurface(int32_t wheel) override;
    bool IsDisabled() override { return sunk != 0; }
    bool IsStationary() override { return restLean != 0.0f; }
    int32_t GetRiderState() override { return riderState; }
    // Writes {pitchInput, pitchInput, steering angle, side row's y} as four floats.
    bool GetRiderFrame(void* out) override;
    int32_t GetRiderMode() override { return riderMode; }
    float GetRearSpin() override;
    float GetFrontSpin() override;
    void GetWheelValues(float out[6]) override;
    float GetSteeringAngleBlended() override { return 0.0f; }
    float GetSteeringAngle() override;
    void GetWheelCompressions(float out[6]) override;
    float GetSubStepFraction() override { return accumulator * 25.0f; }
    float GetTickShare() override { return 0.20833334f; }

    // ---- Creation ----
    // From a container holding a state record (its 16-bit offset at byte 4). The container's
    // size is not known here: Init reads the record's largest form; InitSized takes it.
    bool Init(const void* container, VehicleBody* body) override;
    bool InitSized(const void* container, size_t size, VehicleBody* body) override;
    bool InitAt(Vec4 position, Quat orientation, VehicleBody* body) override;

    // ---- Rider commands (BikeRider.cpp) ----
    void BeginStandUp(int32_t) override;
    void BeginPark(int32_t side) override;
    void KnockOver(int32_t flag) override;
    void SwitchStandSide(int32_t side) override;
    void CrashFullLock() override;
    void SetEventFlag(uint8_t flag) override { SetEngineOn(flag); }
    void SetEngineOn(uint8_t flag);
    // The rider is thrown off (states 0, 5, 6, 7 only).
    void Crash();

    void Teleport(Vec4 position, Quat orientation, Vec4 velocity) override;
    void SetController(void* vehicle) override;
    void DetachController() override;
    void SetControls(const DriveControls& controls) override;
    void GetRenderMatrix(Mat44* out, float fraction) override;
    void Step() override;

    // ---- Records (BikeStateRecord.cpp) ----
    void WriteStateRecord(void* out, const void* descriptor) override;
    int32_t StateRecordSize() override;
    bool HasStateRecord() override { return true; }
    void GetStatus(void* statusRecord) override;
    StateSize* GetStateSize(StateSize* out) override;
    void SaveState(void* buffer, int32_t) override;
    void RestoreState(const void* a, const void* b, float t) override;

    void SetTuningValueA(float value) override { driveFactor = value; }
    bool IsStuck() override { return false; }
    bool Disable() override { return false; }
    bool Activate() override;
    bool SetDriven() override;
    int32_t GetBodyState() override { return sleepState; }
    void UpdateEffects(int32_t, const Mat44*) override;
    void OnVehicleState(int32_t state) override;

    // ---- Riding step pieces (public for the tests) ----
    void FilterControls();
    Vec4 WheelReferencePoint(int32_t wheel);
    bool ProbeWheel(const Mat44& m, const Vec4& point, Vec4* normal, Vec4* contact, PhysBody** ground, int32_t wheel,
                    bool riderFlag, int32_t* surface, bool* seeThrough, uint16_t mask);
    uint16_t RayMask();
    void RidingStep();
    void FallenStep();
    void TickEffects();
    const float* Hp() const { return hp_; }
    // A with its component along the unit normal n cut to kYawImpulseLimit in size.
    static Vec4 LimitYawImpulse(const Vec4& a, const Vec4& n);

    // ---- Fields ----
    BikeWheel frontWheel;
    BikeWheel rearWheel;
    float throttleInput = 0.0f;
    float throttleSmoothed = 0.0f;
    float throttleEffective = 0.0f;
    float steerInput = 0.0f;
    float steerState = 0.0f;
    float turnDemand = 0.0f;
    uint8_t handbrake = 0;
    uint8_t launch = 0;
    float launchInput = 0.0f;
    float pitchInput = 0.0f;
    float previousForwardSpeed = 0.0f;
    Vec4 previousVelocity{0, 0, 0, 0};
    float forwardSpeed = 0.0f;
    float speed = 0.0f;
    float slipAngle = 0.0f;
    float frontSteerAngle = 0.0f;
    float barAngle = 0.0f;
    Gearbox gearbox;
    WaterSupport waterSupport;
    float frontGrip = 1.0f;
    float rearGrip = 1.0f;
    float steerRateLimit = 0.0f;
    float turnRateLimit = 0.0f;
    float smokeDensity = 12.0f;
    float yawDamping = 0.0f;
    Vec4 rearContact{0, 0, 0, 0};
    uint8_t engineOn = 0;
    float previousBarAngle = 0.0f;
    float previousFrontSpin = 0.0f;
    float previousRearSpin = 0.0f;
    Vec4 previousRearContact{0, 0, 0, 0};
    WheelEmitter* smokeEmitter = nullptr;
    WheelEmitterSet* sprayEmitters = nullptr;
    SkidMarkTrail* skidTrail = nullptr;
    WheelEmitter* exhaustEmitters[4] = {};
    BikeExhaustRecord exhaustRecords[4];
    int32_t attachmentCount = 0;
    DynamicsEffectPort* effectManager = nullptr;
    uint8_t frontBodyContact = 0;
    uint8_t rearBodyContact = 0;
    uint8_t sunk = 0;
    int32_t submergedCount = 0;
    Vec4 upAxis{0, 1, 0, 0};
    Vec4 sideAxis{1, 0, 0, 0};
    Vec4 forwardAxis{0, 0, 1, 0};
    uint8_t standSide = 1;
    float groundedHeight = 0.0f;
    float driveFactor = 1.0f;
    int32_t forkNode = -1;
    int32_t swingArmNode = -1;
    int32_t barsNode = -1;
    float restLean = kRestLean;
    int32_t riderState = 7;
    float scriptedBarAngle = 0.0f;
    float transitionTicks = 0.0f;
    Quat startOrientation = Quat::Identity();
    Quat targetOrientation = Quat::Identity();
    int32_t riderMode = 2;
    int32_t sleepState = 0;
    float idleTime = 0.0f;
    CoreVehicle* controllerKey = nullptr;  // its address identifies the bike to the entity lists
    VehicleBody* vehicleBody = nullptr;
    float accumulator = 0.0f;
    Mat44 previousMatrix = Mat44::Identity();

private:
    // Working values of one riding or fallen sub-update.
    struct Frame {
        Mat44 m;
        Vec4 v, w;
        Vec4 J, A;
        Vec4 P[2], N[2], H[2], L[2], F[2], r[2];
        PhysBody* G[2];
        float x[2];
        bool seeThrough;
        float p, q, y, a;
    };

    bool CommonInit(Vec4 position, Quat orientation, VehicleBody* body);
    bool CreateBody(Vec4 position, Quat orientation);
    void ResetRidingState();
    void SubUpdate();
    void SendNodeMatrices();
    void UpdateRiderMode();
    void PutToSleep();
    void Wake();
    bool WheelDamaged(int32_t wheel);
    bool WheelDetached(int32_t wheel);
    float RearSpinNow();
    float FrontSpinNow();
    // The downward probe rays (0.5 above each point, 3 long) of one or both wheels (count 1 or 2).
    void CastProbes(const Vec4* points, int32_t count, uint16_t mask, PhysRayHit* hits);
    // What ProbeWheel answers and writes, from its ray's hit.
    bool TakeProbe(const Mat44& m, const Vec4& point, const PhysRayHit& hit, Vec4* normal, Vec4* contact,
                   PhysBody** ground, bool riderFlag, int32_t* surface, bool* seeThrough);
    // Wheel i's probe point in the world (f.P).
    Vec4 ProbePoint(const Mat44& m, int32_t i);
    // Axes, compression and lever of wheel i from its probe (riding: with the touching band and
    // the orientation crash test).
    void ProbeForStep(Frame& f, int32_t i, bool riding, const PhysRayHit& hit);
    // The body's frame and velocities with both wheels probed: the start of either step.
    Frame ProbeFrame(bool riding);
    void WheelForces(Frame& f, int32_t i);
    void Resistance(Frame& f);
    // BikeBalance.cpp
    void ImpactTests(const Frame& f);
    void GroundedTorques(Frame& f);
    void AirborneBranch(Frame& f);
    void WaterStep(Frame& f, bool testDepth);
    void PlayTransition(const Mat44& m);
    void StartTransition(int32_t state, float angle);
    void ExhaustEffects(const Mat44& m, const Vec4& v);

    const float* hp_ = nullptr;
};
