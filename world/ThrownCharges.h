#pragma once
// The debris manager's three small rings: proximity charges (thrown with a speed, a fuse and a
// trigger radius; they explode when the fuse runs out, or once armed when the player has come
// near and gone at least 5 units away again), fused charges (thrown at 15 units per second
// with a debris trail; they set the pedestrians' alarm point while they fly and explode when
// their fuse runs out) and one-frame models (drawn once at a matrix or in front of the camera).
// The debris manager owns one, forwards its throw and query operations, and calls Tick and Draw
// from its own every-second-tick step and draw. Models come from container 57.
#include <cstdint>
#include <memory>

#include "core/InstanceParams.h"
#include "core/Matrix.h"
#include "core/Quat.h"
#include "core/Vec4.h"
#include "physics/PhysShape.h"
#include "world/DebrisManager.h"

struct PhysBody;
class DebrisTrail;
class ProximityRegistry;

struct ProximityChargeParams {
    float speed = 0.0f;
    float blastStrength = 0.0f;
    float triggerRadius = 0.0f;
    float blastRadius = 0.0f;
    int32_t fuseTicks = 0;  // game ticks
};

struct ProximityCharge {
    Mat44 previous;  // body matrix at the last debris step
    uint16_t modelHandle = 0;
    PhysBody* body = nullptr;  // null: free
    int32_t fuse = 0;          // debris steps
    int32_t initialFuse = 0;
    float triggerRadius = 0.0f;
    float blastStrength = 0.0f;
    float blastRadius = 0.0f;
    uint8_t triggered = 0;
};

struct FusedCharge {
    Mat44 previous;
    uint16_t modelHandle = 0;
    PhysBody* body = nullptr;
    int32_t fuse = 0;
    DebrisTrail* trail = nullptr;  // owned while set
};

struct OneFrameModel {
    uint8_t active = 0;
    uint8_t drawn = 0;
    Mat44 matrix;
    uint16_t modelHandle = 0;
    int32_t reserved = 0;
    uint8_t inFront = 0;
};

// What the debris draw hands the charges.
struct ChargeDrawContext {
    float pieceFraction = 0.0f;  // f of the debris manager's physics pieces
    bool night = false;          // time of day 3
    Mat44 camera = Mat44::Identity();
    float tanHalfFov = 1.0f;     // tangent of half the renderer's field of view
    float aspect = 1.0f;         // the renderer's aspect value
};

// The world manager's render batch as the debris draw runs it.
class ChargeRenderBatch {
public:
    virtual ~ChargeRenderBatch() = default;
    virtual void Add(const InstanceParams& record) = 0;
};

class ThrownCharges {
public:
    static constexpr int kCharges = 5;
    static constexpr int kOneFrameModels = 20;
    static constexpr uint16_t kContainerBase = 0xE400;  // container 57
    static constexpr uint16_t kProximityModel = 0xE40D;
    static constexpr uint16_t kFusedModel = 0xE409;
    static constexpr int32_t kArmSteps = 22;
    static constexpr float kSafeDistance = 5.0f;
    static constexpr float kFusedSpeed = 15.0f;
    static constexpr uint32_t kDayFlags = 30;
    static constexpr uint32_t kNightFlags = 94;

    // listener: what every charge body gets as its listener (the debris manager's OwnerLink).
    explicit ThrownCharges(void* listener = nullptr);
    // Destroys every charge body and gives the trails back.
    ~ThrownCharges();
    ThrownCharges(const ThrownCharges&) = delete;
    ThrownCharges& operator=(const ThrownCharges&) = delete;

    // The fuse length of fused charges in a mission: 53 in missions 180 and 131, else 150.
    static int32_t FuseLengthForMission(int32_t mission) { return mission == 180 || mission == 131 ? 53 : 150; }
    // Set by the debris manager's Init (FuseLengthForMission).
    void SetFuseLength(int32_t steps) { fuseLength_ = steps; }
    int32_t FuseLength() const { return fuseLength_; }

    // Each takes the entry at its write index (replacing what is there); a body the physics world
    // cannot create leaves the entry free and the index where it is.
    void ThrowFusedCharge(const Vec4& position, const Vec4& direction);
    void ThrowProximityCharge(const Vec4& position, const Vec4& direction, const ProximityChargeParams& params);
    int32_t CountProximityCharges() const;
    // The n-th entry holding a body, in ring order from 0; (0, 0, 0, 1) when there is none.
    Vec4* ProximityChargePosition(Vec4* out, int32_t n) const;
    void TriggerProximityCharge(int32_t n);
    // index is taken as 8 bits: the model is 0xE400 | (index + 10).
    void DrawModelOnce(const Mat44& matrix, int32_t index, bool inFront);

    // One debris step: one-frame models, then fused charges, then proximity charges. A charge
    // with no streaming region within range of its x and z is removed (regions null: none is).
    void Tick(float range, const ProximityRegistry* regions);
    void Draw(const ChargeDrawContext& context, ChargeRenderBatch& batch);
    // Destroys every charge body, gives the trails back and frees the one-frame models.
    void ReleaseAll();

    const ProximityCharge& Proximity(int i) const { return proximity_[i]; }
    const FusedCharge& Fused(int i) const { return fused_[i]; }
    const OneFrameModel& OneFrame(int i) const { return oneFrame_[i]; }
    int ProximityWriteIndex() const { return proximityWrite_; }
    int FusedWriteIndex() const { return fusedWrite_; }
    int OneFrameWriteIndex() const { return oneFrameWrite_; }

    // Rotation about axis (normalised) by angle; a zero axis gives the identity.
    static Quat AxisAngle(const Vec4& axis, float angle);
    // The orientation of a thrown charge: proximity charges turn the direction by 90 (radians)
    // about y first and tilt about d' x y; fused charges tilt about d x z.
    static Quat ProximityOrientation(const Vec4& direction);
    static Quat FusedOrientation(const Vec4& direction);

private:
    // A built-in shape: one part.
    struct BuiltInShape {
        PhysShape shape;
        PhysPart part;
    };

    void ReleaseFusedCharge(FusedCharge& charge);
    bool CreateBody(BuiltInShape& shape, const Vec4& position, const Quat& orientation, PhysBody** out);
    static void WriteShape(BuiltInShape* shape, uint8_t kind, float a, float b, float c);
    // Mass and moments of inertia of the fused charge's model, from its part-damage type.
    static void FusedChargeMass(float* mass, Vec4* inertia);

    ProximityCharge proximity_[kCharges];
    FusedCharge fused_[kCharges];
    OneFrameModel oneFrame_[kOneFrameModels];
    int proximityWrite_ = 0;
    int fusedWrite_ = 0;
    int oneFrameWrite_ = 0;
    int32_t fuseLength_ = 150;
    void* listener_;
    BuiltInShape proximityShape_{};
    BuiltInShape fusedShape_{};
};

// Puts one set of thrown charges on a debris manager: made with the manager's body listener the
// first time they are asked for there, ticked in its step, drawn into its batch, and given back
// when the manager goes (or this carrier does). A new manager gets a new set.
class ThrownChargeCarrier : public DebrisCarried {
public:
    ThrownChargeCarrier() = default;
    ~ThrownChargeCarrier() override { Detach(); }
    ThrownChargeCarrier(const ThrownChargeCarrier&) = delete;
    ThrownChargeCarrier& operator=(const ThrownChargeCarrier&) = delete;

    // The charges carried on that manager; null without one.
    ThrownCharges* On(DebrisManager* debris);
    // The charges while carried, else null.
    ThrownCharges* Charges() const { return charges_.get(); }
    DebrisManager* Carrier() const { return debris_; }
    // Leaves the manager it rides on, giving every charge back.
    void Detach();

    void Tick(DebrisManager& debris, float range) override;
    void Draw(DebrisManager& debris, const Mat44& camera, RenderView* view, float pieceFraction) override;
    void Release() override;

private:
    DebrisManager* debris_ = nullptr;
    std::unique_ptr<ThrownCharges> charges_;
};
