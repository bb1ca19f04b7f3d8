#pragma once
// Scripted colliders for the collision registry: position, velocity, radius and height set by
// the test, the registry's questions counted, and what the collider is (vehicle, character,
// control hook). A control hook names a vehicle and a character through its context.
#include "core/Matrix.h"
#include "session/ControlHook.h"
#include "vehicles/VehicleInterfaces.h"

class KitCollider : public PositionedObject {
public:
    KitCollider() = default;
    KitCollider(const Vec4& position_, float radius_, float height_, const Vec4& velocity_ = Vec4(0, 0, 0, 0))
        : position(position_), velocity(velocity_), radius(radius_), height(height_) {}

    void GetPosition(Vec4* out) override { *out = position; }
    void GetMatrix(Mat44* out) override;
    float GetScalarState() override { return velocity.LengthXyz(); }
    void GetVelocity(Vec4* out) override {
        ++velocityAsked;
        *out = velocity;
    }
    float GetRadius() override { return radius; }
    float GetLength() override { return 2.0f * radius; }
    float GetHeight() override {
        ++heightAsked;
        return height;
    }
    float GetWidth() override { return 2.0f * radius; }
    VehicleEntityBase* GetVehicle() override { return vehicle; }
    Character* GetCharacter() override { return character; }
    ControlHook* GetControlHook() override { return hook; }

    Vec4 position{0, 0, 0, 1};
    Vec4 velocity{0, 0, 0, 0};
    float radius = 1.0f;
    float height = 1.0f;
    VehicleEntityBase* vehicle = nullptr;
    Character* character = nullptr;
    ControlHook* hook = nullptr;
    int velocityAsked = 0;
    int heightAsked = 0;
};

// A control hook whose context names a vehicle and a character (either may be null).
class KitControlHook : public ControlHook, public ControlSubjects {
public:
    ControlSubjects* GetControlContext() override { return hasContext ? this : nullptr; }
    VehicleEntityBase* GetVehicle() override { return vehicle; }
    Character* GetCharacter() override { return character; }

    bool hasContext = true;
    VehicleEntityBase* vehicle = nullptr;
    Character* character = nullptr;
};

// Distinct stand-in identities for vehicles and characters that are only compared.
template <class T>
T* KitIdentity(int n) {
    static char storage[64];
    return reinterpret_cast<T*>(&storage[n]);
}
