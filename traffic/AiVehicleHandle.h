#pragma once
// AiVehicleHandle: the AI's grip on one game vehicle. Traffic, the pursuit system and the AI
// drivers hold a handle, never the vehicle: it keeps the AI-side flags of the vehicle, its own
// random generator, and a listener record on the vehicle's physics body that notes the
// strongest impulse the vehicle takes and passes every contact on to the vehicle's own link.
// Also the choice of the special traffic models and the placing of a new traffic vehicle.
#include <cstdint>

#include "core/Matrix.h"
#include "core/Random.h"
#include "core/Vec4.h"
#include "world/ContactListener.h"

class AiPositionedObject;
class DynamicsModelBase;
class VehicleEntityBase;
class VehicleBody;
struct Mat34;
struct PhysBody;

// Traffic's six control values in the order they are sent.
struct AiControls {
    float pedal;     // -1 full brake or reverse .. 1 full throttle
    float steering;  // radians of heading error, clamped
    float third;     // always 0 from traffic
    float horn;      // 0 or 1
    float fifth;     // always 0 from traffic
    float handbrake; // 0 or 1
};

class AiVehicleHandle : public ContactListener {
public:
    static constexpr uint32_t kDefaultSeed = 123435;
    static constexpr int32_t kBikeDynamicsType = 277;
    static constexpr int32_t kFullSimulation = 4;
    static constexpr int32_t kReducedSimulation = 5;

    explicit AiVehicleHandle(uint32_t seed = kDefaultSeed);
    // Takes every field; the copy is not the body's listener (only the handle that is attached
    // to the vehicle restores the body's link when it goes).
    AiVehicleHandle(const AiVehicleHandle& other);
    AiVehicleHandle& operator=(const AiVehicleHandle&) = delete;
    // Restores the body's previous link; with releaseOnDestroy hands the vehicle to the
    // VehicleManager (RemoveVehicle).
    ~AiVehicleHandle() override;

    // Takes the vehicle: the flags given, the others cleared, specialModel and isBike from its
    // model, and this handle's listener record on its physics body.
    void Attach(VehicleEntityBase* vehicle, bool externallyDriven, bool held, bool releaseOnDestroy);

    // Impulse listener: notes the hit and its squared strength, then the vehicle's own link.
    void OnContact(const VehicleContact& contact) override;

    // ---- Flags ----
    void SetHeld() { held_ = 1; }
    void ClearHeld() { held_ = 0; }
    void SetOnFullSimulationCurve() { onFullSimulationCurve_ = 1; }
    void ClearOnFullSimulationCurve() { onFullSimulationCurve_ = 0; }
    void SetOffRoute() { offRoute_ = 1; }
    void ClearOffRoute() { offRoute_ = 0; }
    void SetAlarmed() { alarmed_ = 1; }
    void SetPanicked() { panicked_ = 1; }
    void MarkReleased() { externallyDriven_ = wasReleased_ = 1; }
    void ClearExternallyDriven() { externallyDriven_ = 0; }
    void ClearHit() { wasHit_ = 0; }
    void SetReleaseOnDestroy(bool value) { releaseOnDestroy_ = value ? 1 : 0; }
    bool IsHeld() const { return held_ != 0; }
    bool IsOnFullSimulationCurve() const { return onFullSimulationCurve_ != 0; }
    bool IsOffRoute() const { return offRoute_ != 0; }
    bool IsAlarmed() const { return alarmed_ != 0; }
    bool IsPanicked() const { return panicked_ != 0; }
    bool IsExternallyDriven() const { return externallyDriven_ != 0; }
    bool WasReleased() const { return wasReleased_ != 0; }
    bool WasHit() const { return wasHit_ != 0; }
    bool ReleasesOnDestroy() const { return releaseOnDestroy_ != 0; }
    bool IsSpecialModel() const { return specialModel_ != 0; }
    bool IsBike() const { return isBike_ != 0; }
    float MaxImpulseSquared() const { return maxImpulseSquared_; }
    void* GetClaim() const { return claim_; }
    void SetClaim(void* claim) { claim_ = claim; }
    LaggedFibRng& Random() { return random_; }

    // ---- The vehicle ----
    VehicleEntityBase* GetVehicle() const { return vehicle_; }
    bool IsVehicle(const void* object) const { return object == static_cast<const void*>(vehicle_); }
    // The vehicle's positioned-object interface, null without a vehicle.
    AiPositionedObject* GetPositionedObject() const;
    bool IsPositionedObject(const AiPositionedObject* object) const { return object == GetPositionedObject(); }
    void GetPositionXZ(float* x, float* z) const;
    Vec4 GetPosition() const;
    Mat44 GetMatrix() const;
    float GetHeading() const;
    float GetSpeed() const;
    Vec4 GetVelocity() const;
    float GetRadius() const;
    float GetWidth() const;
    float GetLength() const;
    float GetHeight() const;
    // Bounding radius x 1.3.
    float GetAvoidRadius() const { return GetRadius() * 1.3f; }
    // Position + heading direction x 0.35 x length (special models track from it).
    Vec4 GetFrontPoint() const;

    // ---- Vehicle operations ----
    void SetControl(int32_t channel, int32_t value, int32_t flag);
    void ApplyControls(const AiControls& controls);
    // The body-control interface's owner kind and recycle flag (4 full, 5 reduced).
    void SetSimulationLevel(int32_t level);
    void SetSecondaryLevel(int32_t level);
    Vec4 WheelPoint(int32_t wheel) const;
    bool HasWheel(int32_t wheel) const;
    // The vehicle's body (null without one), for asking several wheels at once.
    VehicleBody* GetBody() const;
    int32_t GetModelNumber() const;
    // The per-vehicle setting after SetControl, passed on unchanged.
    void SetStatusSuppressed(uint8_t value);

    // ---- Dynamics operations ----
    float SubStepPhase() const;
    float SubStepIncrement() const;
    // The dynamics model when SubStepIncrement() > 1 - SubStepPhase(), asking it once; else null.
    DynamicsModelBase* SubStepTickModel() const;
    void SetWheelHeights(const float heights[6], const Vec4 normals[6], const int32_t flags[6]);
    int32_t GetRiderMode() const;
    PhysBody* GetPhysicsBody() const;
    bool IsPhysicsBody(const PhysBody* body) const { return body != nullptr && body == GetPhysicsBody(); }
    // Yaw rate: the body's angular velocity about y (0 without a body).
    float GetYawRate() const;

private:
    DynamicsModelBase* Model() const;
    void Detach();

    // The record installed as the body's listener: this handle's listener, the vehicle and
    // the pair-filter owner of the link it replaced.
    class Link : public OwnerLink {};

    VehicleEntityBase* vehicle_ = nullptr;
    uint8_t releaseOnDestroy_ = 1;
    uint8_t specialModel_ = 1;
    uint8_t isBike_ = 0;
    uint8_t externallyDriven_ = 0;
    uint8_t wasReleased_ = 0;
    uint8_t wasHit_ = 0;
    float maxImpulseSquared_ = 0.0f;
    uint8_t held_ = 0;
    uint8_t onFullSimulationCurve_ = 0;
    void* claim_ = nullptr;
    uint8_t alarmed_ = 0;
    uint8_t panicked_ = 0;
    uint8_t offRoute_ = 0;
    Link link_;
    OwnerLink* previous_ = nullptr;
    PhysBody* linkedBody_ = nullptr;  // the body this handle's link is installed on
    // After the flags, which the manager's tick reads for every car.
    LaggedFibRng random_;
};

// The 19 models traffic drives by the slower rules, searched in order.
bool IsSpecialTrafficModel(int32_t model);
// The ModelBank's body of the model has dynamics type 277.
bool IsBikeModel(int32_t model);
// Creates a vehicle of the model through the VehicleManager: raised by the ride height along
// the rotation's up row unless keepPlacement, heading from the forward row, placed and given
// the velocity and the vehicle setting. Null when the manager refuses.
VehicleEntityBase* SpawnTrafficVehicle(int32_t model, const Vec4& position, const Mat34& rotation, const Vec4& velocity,
                                       bool keepPlacement, uint8_t vehicleSetting);
