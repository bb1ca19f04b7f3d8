#pragma once
// VehicleBody: one loaded vehicle model, shared by every vehicle of that model: the model
// record (header and 32-byte node records), its tables, collision shapes, handling values and
// the anchor data of damage marks. Declared here for the vehicle objects; the model bank's
// loader implements it. Every table is answered as loaded and may be malformed: the vehicle
// code checks what it indexes.
#include <cstdint>

#include "core/RootObject.h"
#include "core/Vec4.h"

struct PdlBlob;
struct PhysShape;

// The model's fire point: whether it has one, the part that carries it, the point in the
// model frame.
struct VehicleFirePoint {
    uint8_t enabled;
    int32_t part;
    Vec4 point;
};

// A table answered by the body: its bytes and their number (null, 0 when absent).
struct VehicleBodyTable {
    const uint8_t* data;
    uint32_t size;
};

class VehicleBody : public RootObject {
public:
    static constexpr int32_t kHandlingCount = 190;

    // The "UPVH" model record: header, node records from byte 48.
    virtual VehicleBodyTable ModelRecord() = 0;
    // 80 bytes per part index: the part's rest matrix, then its inverse inertia x, y, z and mass.
    virtual VehicleBodyTable NodeTransformTable() = 0;
    // 32 bytes per attachment index: the pivot point, then the hinge axis.
    virtual VehicleBodyTable SecondNodeTable() = 0;
    // Node list of kind 1, 2, 8 or 31: 32-bit (node index, child count) pairs ended by -1.
    virtual VehicleBodyTable NodeList(int32_t kind) = 0;
    // 32-bit node index of each part (A) and of each attachment (B).
    virtual VehicleBodyTable EmbeddedBlockA() = 0;
    virtual VehicleBodyTable EmbeddedBlockB() = 0;
    // 16-byte vectors by vector index.
    virtual VehicleBodyTable VectorTable() = 0;
    // One glass byte per part index.
    virtual VehicleBodyTable PartGlassTable() = 0;
    // 32-bit anchor group index per part index.
    virtual VehicleBodyTable PartAnchorGroups() = 0;
    // Damage-mark anchor data, absent for model records older than version 6.
    virtual VehicleBodyTable ExtraModelData() = 0;
    // Collision shapes by shape index (resolved blob).
    virtual const PdlBlob* CollisionBlob() = 0;
    // The body's own collision shape.
    virtual const PhysShape* RootCollisionObject() = 0;
    // The 190 handling values.
    virtual const float* HandlingParams() = 0;

    virtual int32_t ModelCode() = 0;
    virtual int32_t ModelId() = 0;
    virtual int32_t DynamicsType() = 0;
    virtual float BoundingRadius() = 0;
    virtual float RideHeight() = 0;
    // Model codes 9, 14, 57, 89-91.
    virtual bool IsSpecialModel() = 0;
    virtual bool HasWheel(int32_t wheel) = 0;
    // From the damaged-wheel table when damaged, else the intact one.
    virtual void WheelPoint(Vec4* out, int32_t wheel, bool damaged) = 0;
    virtual float WheelRadius(int32_t wheel) = 0;
    // None unless the model has one.
    virtual VehicleFirePoint FirePoint() { return VehicleFirePoint{0, -1, Vec4(0.0f, 0.0f, 0.0f, 1.0f)}; }
};
