#pragma once
// VehiclePart: the record of one of a vehicle's up to 20 detachable parts (panels, doors,
// bonnet, boot, bumpers): its deformation weights, its state (attached, loose, hinged,
// detached), flags, its own physics body when it has one, and its glass.
#include <cstdint>

struct PhysBody;
struct Mat44;
class CoreVehicle;

class VehiclePart {
public:
    enum State : int16_t { PartAttached = 0, PartLoose = 1, PartHinged = 2, PartDetached = 3 };
    static constexpr uint16_t kHidden = 0x1;
    static constexpr uint16_t kHasGlass = 0x2;
    static constexpr uint16_t kHingeMirrored = 0x4;

    virtual ~VehiclePart() = default;
    virtual int32_t GetState() { return state; }
    virtual PhysBody* GetBody() { return body; }
    // deformA for 0, deformB for 1.
    virtual float GetDeformation(int32_t index) { return index == 0 ? deformA : deformB; }
    virtual float GetHitLevel() { return hitStrength * 4.0f; }
    virtual float GetBulletDamage() { return bulletDamage; }

    // Moves the part to a new state on its vehicle (matrix: the part's world matrix now);
    // false when refused or failed, the part then keeps its state.
    bool SetState(int32_t newState, CoreVehicle* vehicle, const Mat44& matrix, bool propagate);

    bool IsHidden() const { return (partFlags & kHidden) != 0; }
    bool HasGlass() const { return (partFlags & kHasGlass) != 0; }

    float deformA = 0.0f;
    float deformB = 0.0f;
    int16_t state = PartAttached;
    uint16_t partFlags = 0;
    PhysBody* body = nullptr;
    float hingeSpring = 0.0f;
    float contactCooldown = 0.0f;
    float hitStrength = 0.0f;
    float bulletDamage = 0.0f;
    float hingeRestWeight = 0.0f;
    float deformTotal = 0.0f;
    uint8_t glassState = 0;  // 0 intact, 1 cracked, 2 shattered
    uint8_t crackCount = 0;  // 0 to 3
};
