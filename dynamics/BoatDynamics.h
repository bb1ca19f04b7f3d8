#pragma once
// BoatDynamics (ObjectFactory 278): the dynamics model of every boat. The owner hands it
// throttle and steering and calls Step every 1/120 s tick; every 0.04 s the controls are
// smoothed, the hull sub-update (BoatHull.cpp) samples the water at four probe points and
// applies one impulse, and the engine model advances. Wakes follow the four wake points every
// tick. Water comes from the WaterSurface service (WaveHeightAt), the plane height from
// DynamicsWaterHeight, wakes from the installed BoatWakeSource.
#include <cstdint>

#include "core/Matrix.h"
#include "dynamics/BoatEngine.h"
#include "dynamics/DynamicsModelBase.h"

class BoatWake;
class BoatWakeSource;

// The boat's own state, readable (and settable by tests) as one record.
struct BoatFields {
    struct WakePoint {
        uint8_t active = 0;
        int32_t part = 0;
        int32_t node = 0;
        Vec4 local{0, 0, 0, 1};
    };

    float throttleInput = 0.0f;
    float steerInput = 0.0f;
    float throttle = 0.0f;
    float rudder = 0.0f;
    float steerShape = 0.0f;
    float rudderAngle = 0.0f;
    float lastDepth[4] = {};
    float waterLow = 0.0f;
    float waterHigh = 0.0f;
    float forwardSpeed = 0.0f;
    float speedChange = 0.0f;
    float leanTarget = 0.0f;
    float lean = 0.0f;
    float bowTrim = 0.0f;
    float sternTrim = 0.0f;
    WakePoint wakePoints[4];
    uint8_t wakeInWater[4] = {};
    uint8_t inWater = 0;
    int32_t dryCount = 0;
    uint8_t engineOn = 0;
    float power = 1.0f;
    BoatEngine engine;
    float accumulator = 0.0f;
    int32_t bodyState = 0;
    Mat44 previousMatrix = Mat44::Identity();
    // Body-space hull probe points (x, 0, z): 0 and 2 the bow pair, 1 and 3 the stern pair.
    Vec4 probes[4] = {};
};

// Boat state record: a 4-byte header, the pose section, the velocity section when moving.
struct BoatStateHeader {
    uint8_t format;  // 1
    uint8_t length;  // 4
    uint16_t flags;  // kHasVelocity
    static constexpr uint16_t kHasVelocity = 0x0001;
};
static_assert(sizeof(BoatStateHeader) == 4);

inline constexpr int32_t kBoatStateRecordShort = 40;
inline constexpr int32_t kBoatStateRecordLong = 76;

class BoatDynamics : public DynamicsModelBase {
public:
    static constexpr float kSubStep = 0.04f;
    static constexpr float kTick = 1.0f / 120.0f;
    static constexpr int32_t kBoatGroup = 1;
    static constexpr int32_t kStuckAfter = 200;

    BoatDynamics() = default;
    // Returns held wakes to their pool; the base destroys the body.
    ~BoatDynamics() override;

    float GetSpeed() override;
    bool IsHandbrakeOn() override { return false; }
    float GetEngineRevs() override { return f_.engine.revs; }
    float GetEngineLoad() override { return f_.engine.load; }
    bool IsEngineRunning() override;
    bool IsReversing() override { return f_.forwardSpeed < -0.05f; }
    float GetRearSpin() override { return 0.0f; }
    float GetFrontSpin() override { return 0.0f; }
    void GetWheelValues(float out[6]) override;
    float GetSteeringAngle() override { return f_.steerShape * 0.5235988f; }
    void GetWheelCompressions(float out[6]) override;
    void GetWheelMatrices(Mat44 out[6], uint8_t flags[6]) override;
    float GetSubStepFraction() override { return f_.accumulator * 25.0f; }
    float GetTickShare() override { return 0.20833334f; }

    // configuration: the owner's configuration, a 16-bit offset at byte 4 to the boat state
    // record; null creates the boat at the origin. Reads at most the largest record.
    bool Init(const void* configuration, VehicleBody* body) override;
    // The same from a container of size bytes; nothing outside it is read.
    bool InitSized(const void* container, size_t size, VehicleBody* body) override;
    bool InitAt(Vec4 position, Quat orientation, VehicleBody* body) override;

    void Teleport(Vec4 position, Quat orientation, Vec4 velocity) override;
    void DetachController() override;
    // Channels 0 and 1 clamped to [-1, 1]; a non-finite channel changes nothing.
    void SetControls(const DriveControls& controls) override;
    void GetRenderMatrix(Mat44* out, float fraction) override;
    void Step() override;
    void WriteStateRecord(void* out, const void* snapshotHeader) override;
    int32_t StateRecordSize() override;
    bool HasStateRecord() override { return true; }
    void GetStatus(void* statusRecord) override;
    void SetTuningValueA(float value) override { f_.power = value; }
    bool IsStuck() override { return f_.dryCount > kStuckAfter; }

    bool Disable() override;
    bool Activate() override;
    bool SetDriven() override { return true; }
    int32_t GetBodyState() override { return f_.bodyState; }
    void SetEventFlag(uint8_t flag) override { f_.engineOn = flag; }

    // States 2 and 4 stop every held wake (the wakes stay held).
    void OnVehicleState(int32_t state) override;
    StateSize* GetStateSize(StateSize* out) override;
    void SaveState(void* out, int32_t) override;
    void RestoreState(const void* a, const void* b, float t) override;

    // ---- Sub-update parts (BoatHull.cpp for the hull) ----
    void UpdateControls();
    // One hull sub-update; nothing while the body is disabled.
    void HullStep();
    // Probe point i in world space, lowered by HP[171].
    void HullPointWorld(int32_t i, Vec4* out) const;
    void UpdateTrim();
    void UpdateWakes();

    const BoatFields& Fields() const { return f_; }
    BoatFields& MutableFields() { return f_; }
    BoatWake* HeldWake(int32_t i) const { return i >= 0 && i < 4 ? wakes_[i] : nullptr; }

private:
    bool CreateBody(Vec4 position, Quat orientation, VehicleBody* body);
    void ReleaseWakes();

    BoatFields f_;
    VehicleBody* vehicleBody_ = nullptr;
    const float* hp_ = nullptr;
    BoatWake* wakes_[4] = {};
    BoatWakeSource* effects_ = nullptr;
};

// The water under (x, z) through the WaterSurface service: true and *height when there is any.
bool BoatWaterAt(const Vec4& point, float* height);
