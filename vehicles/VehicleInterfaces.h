#pragma once
// The eight secondary interfaces through which the rest of the game holds a vehicle (the
// primary one is VehicleEntityBase itself): positioned object (AI, traffic, missions, cameras),
// body control, contact listener, appearance, record writer, state, recycle flag and state
// snapshot. The contact listener and owner link are the world's (world/ContactListener.h).
#include <cstdint>

#include "core/Matrix.h"
#include "core/RootObject.h"
#include "core/ScalarMath.h"
#include "core/Vec4.h"
#include "world/ContactListener.h"

struct PhysBody;
struct PhysBodyHead;
class VehicleEntityBase;
class Character;
class ControlHook;

// The smallest interface a mission entity shares (kind 6): where it is, and the point to aim at,
// which a class may move by mode (the mission character raises it for mode 2).
class AiObjectInterface {
public:
    virtual ~AiObjectInterface() = default;
    virtual void GetPosition(Vec4* out) = 0;
    virtual void GetAimPosition(Vec4* out, int32_t mode) {
        (void)mode;
        GetPosition(out);
    }
};

// Base of every positioned object seen by the AI: the direction from the heading and the
// heading from the direction, each the other's default.
class AiPositionedObject : public AiObjectInterface {
public:
    virtual void GetMatrix(Mat44* out) = 0;
    // atan2 of the direction's x and z.
    virtual float GetHeading() {
        Vec4 d;
        GetDirection(&d);
        return Atan2Approx(d.x, d.z);
    }
    // (sin h, 0, cos h, 0).
    virtual void GetDirection(Vec4* out) {
        const float h = GetHeading();
        out->Set(SinApprox(h), 0.0f, CosApprox(h), 0.0f);
    }
};

class PositionedObject : public AiPositionedObject {
public:
    virtual float GetScalarState() = 0;
    virtual void GetVelocity(Vec4* out) = 0;
    virtual float GetRange() { return 0.0f; }
    virtual float GetRadius() { return 0.0f; }
    virtual float GetLength() = 0;
    virtual float GetHeight() = 0;
    virtual float GetWidth() = 0;
    // What the collider is, for the collision registry's player exclusion: the vehicle, the
    // on-foot character or the control hook; null for anything else.
    virtual VehicleEntityBase* GetVehicle() { return nullptr; }
    virtual Character* GetCharacter() { return nullptr; }
    virtual ControlHook* GetControlHook() { return nullptr; }
};

class BodyControl {
public:
    virtual ~BodyControl() = default;
    virtual void SetOwnerKind(int32_t kind) = 0;
    virtual int32_t GetOwnerKind() = 0;
    virtual void SetRecycleFlag(int32_t value) = 0;
    virtual int32_t GetRecycleFlag() = 0;
    virtual void SetCollisionGroup(int32_t group) = 0;
    virtual int32_t GetCollisionGroup() = 0;
    virtual void SetCollisionFlags(uint32_t flags) = 0;
    virtual uint32_t GetCollisionFlags() = 0;
    virtual void SetBodyParam(uint8_t value) = 0;
    virtual void SetBodyParams(const void* record) = 0;
    virtual void SetBodyFlag(uint8_t value) = 0;
    virtual void SetPartsQuery(uint8_t value) = 0;
};

class VehicleAppearance {
public:
    virtual ~VehicleAppearance() = default;
    virtual void ResetColour() = 0;
    virtual void SetColour(int32_t index) = 0;
    virtual void SetAppearanceValue0(float value) = 0;
    virtual void SetAppearanceValue1(float value) = 0;
    virtual void SetAppearanceValue2(float value) = 0;
};

class RecordWriter : public TwoMethodInterface {
public:
    virtual void GetRecordSize(int32_t* out) = 0;
    virtual void WriteRecord(void* out) = 0;
};

class VehicleState : public TwoMethodInterface {
public:
    virtual int32_t GetState() = 0;
    virtual void SetState(int32_t value) = 0;
};

class RecycleFlagSource : public OneMethodInterface {
public:
    virtual int32_t GetRecycleFlag() = 0;
};

class StateSnapshot : public ThreeMethodInterface {
public:
    virtual int32_t GetSnapshotSize() = 0;
    virtual void WriteSnapshot(void* out) = 0;
    virtual void ReadSnapshot(const void* in) = 0;
};

