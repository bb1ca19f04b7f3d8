#pragma once
// What the vehicle's part, light and damage code reaches outside itself, each answered by a
// higher layer (effect manager, debris manager, game options and level set-up) and set on the
// vehicle by whoever owns those; a vehicle without them behaves as with the defaults.
#include <cstdint>

#include "core/Matrix.h"
#include "core/Vec4.h"

struct PhysBody;
class VehicleImpactEffect;

// A burst of small pieces (a light's glass, a window pane) from the effect manager's pool.
class VehiclePartBurst {
public:
    virtual ~VehiclePartBurst() = default;
    virtual void SetStrength(float strength) = 0;
    virtual void Start(const Vec4& point, const Vec4& direction, const Vec4 corners[4]) = 0;
};

class VehicleBursts {
public:
    virtual ~VehicleBursts() = default;
    // A free burst, or null when the pool is dry.
    virtual VehiclePartBurst* AcquireLightPartBurst() = 0;
    // A tyre's burst, null when the pool is dry.
    virtual VehiclePartBurst* AcquireVehicleBurst() { return nullptr; }
};

// What a torn-off part takes with it into the debris.
struct VehiclePieceRecord {
    int32_t modelId;
    float deformA;
    float deformB;
    float colour[4];
    uint8_t glassState;
};

class VehicleDebrisSink {
public:
    virtual ~VehicleDebrisSink() = default;
    // Takes the body over; the vehicle forgets it.
    virtual void AdoptVehiclePart(PhysBody* body, const Mat44& rest, const VehiclePieceRecord& piece, bool deformable) = 0;
    // The sink of vehicles that have none of their own (null: none); the application installs it.
    static VehicleDebrisSink* Installed();
    static void Install(VehicleDebrisSink* sink);
    // The vehicle's own sink, else the installed one.
    static VehicleDebrisSink* For(VehicleDebrisSink* own) { return own ? own : Installed(); }
};

// Game options and level modes the vehicle's rules depend on.
class VehicleRules {
public:
    virtual ~VehicleRules() = default;
    virtual bool FullJointPhysics() { return true; }
    virtual bool InvincibilityCheat() { return false; }
    virtual bool IsMode24() { return false; }
    virtual bool IsMode71To76() { return false; }
    virtual bool IsMode14() { return false; }
};

class VehicleEntityBase;

// The character side of a vehicle's controller and listeners.
class VehicleCharacter {
public:
    virtual ~VehicleCharacter() = default;
    virtual bool IsDead() = 0;
    // 0 while the character can be hurt.
    virtual int32_t GetHurtState() { return IsDead() ? 1 : 0; }
    virtual void OnVehicleState(int32_t state) = 0;
    virtual void TakeDamage(float amount, VehicleEntityBase* source) = 0;
};

// What a vehicle's controller and its listeners are (they are handed over as plain pointers).
class VehicleOccupant {
public:
    virtual ~VehicleOccupant() = default;
    // The character behind it, or null.
    virtual VehicleCharacter* GetCharacter() = 0;
};

// What the lights read of the dynamics model beyond its declared operations.
class VehicleDriveSignals {
public:
    virtual ~VehicleDriveSignals() = default;
    virtual bool IsBraking() = 0;
    virtual bool IsReversing() = 0;
    // The stuck timers ran out, or the model is disabled.
    virtual bool IsStuck() { return false; }
};

// The impact resolver's blast, as a vehicle's fuel explosion asks for it.
class VehicleBlasts {
public:
    virtual ~VehicleBlasts() = default;
    virtual void Explode(const Vec4& centre, float strength, float radius, int32_t kind, int32_t variant) = 0;
};
