/*
 * Runs two rings of thrown charges, each a physics body with a fuse, and a third ring of models
 * shown for one frame. A throw fills the next slot of its ring, Tick counts the fuses down and
 * removes or explodes charges, and Draw blends each body between the matrix saved by the last Tick
 * and its current one. A charge slot is in use while its body pointer is set. ThrownChargeCarrier
 * at the end ties one such set to one debris manager and ignores calls that come from another.
 */
#include "world/ThrownCharges.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/Factory.h"
#include "core/MatrixBlend.h"
#include "core/ScalarMath.h"
#include "physics/PhysBody.h"
#include "physics/PhysWorld.h"
#include "render/RenderView.h"
#include "world/GameplayPorts.h"
#include "world/GepdChunkHandler.h"
#include "world/ProximityRegistry.h"
#include "world/WorldEffectPort.h"

namespace {

// Compared with squared lengths, so vectors shorter than about 0.00001 count as having no
// direction.
constexpr float kNearZero = 1e-10f;
// Offsets in a part-damage piece's physical properties.
constexpr size_t kPropertiesInertia = 64;
constexpr size_t kPropertiesMass = 76;
constexpr size_t kPropertiesSize = 80;

Vec4 PositionOf(const PhysBody* body) {
    const Vec4& p = *PhysBody::GetPosition(body);
    return Vec4(p.x, p.y, p.z, 1.0f);
}

// (1 - f) a + f b, element by element.
Mat44 BlendElements(const Mat44& a, const Mat44& b, float f) {
    Mat44 out;
    // Blending two rotations by element gives only roughly a rotation, which shows little when the
    // two matrices are close together.
    for (int r = 0; r < 4; ++r) out.SetRow(r, a.Row(r).Lerp(f, b.Row(r)));
    return out;
}

bool Near(const ProximityRegistry* regions, const Vec4& p, float range) {
    // Without a registry nothing is near, so Tick then drops each charge it finds.
    return regions != nullptr && regions->IsNearAnyRegion(p.x, p.z, 0.0f, range);
}

InstanceParams Record(const Mat44& matrix, uint16_t model, uint32_t flags) {
    InstanceParams record{};
    record.Init();
    record.worldMatrix = matrix;
    record.modelHandle = model;
    record.flags = flags;
    record.alpha = 1.0f;
    return record;
}

}  // namespace

ThrownCharges::ThrownCharges(void* listener) : listener_(listener) {
    WriteShape(&proximityShape_, kPhysPartCylinder, 0.3f, 0.77f, 0.05f);
    WriteShape(&fusedShape_, kPhysPartBox, 0.05f, 0.05f, 0.05f);
}

ThrownCharges::~ThrownCharges() { ReleaseAll(); }

void ThrownCharges::WriteShape(BuiltInShape* shape, uint8_t kind, float a, float b, float c) {
    std::memset(shape, 0, sizeof(*shape));
    shape->shape.partCount = 1;
    // The part is located by its distance from the shape header, not by a pointer, so the two have
    // to stay together in one BuiltInShape.
    shape->shape.partOffset.value = static_cast<int32_t>(offsetof(BuiltInShape, part) - offsetof(BuiltInShape, shape));
    shape->shape.boundRadius = 0.05f;
    shape->part.dim[0] = a;
    shape->part.dim[1] = b;
    shape->part.dim[2] = c;
    const Mat44 identity = Mat44::Identity();
    std::memcpy(shape->part.matrix, identity.m, sizeof(shape->part.matrix));
    shape->part.kind = kind;
}

Quat ThrownCharges::AxisAngle(const Vec4& axis, float angle) {
    Vec4 a(axis.x, axis.y, axis.z, 0.0f);
    const float lengthSquared = a.LengthSquaredXyz();
    // The negated test also catches NaN. A zero axis is normal input here: the cross products of
    // both orientation methods vanish when the direction already lies along the target axis or
    // exactly against it.
    if (!(lengthSquared >= kNearZero)) return Quat::Identity();
    a.NormaliseXyz(a);
    // A quaternion holds the sine and cosine of half the turn.
    const float s = SinApprox(angle * 0.5f);
    return Quat(a.x * s, a.y * s, a.z * s, CosApprox(angle * 0.5f));
}

Quat ThrownCharges::ProximityOrientation(const Vec4& d) {
    const float c = CosApprox(90.0f), s = SinApprox(90.0f);
    const Vec4 turned(d.x * c + d.z * s, d.y, d.z * c - d.x * s, d.w);
    const float length = turned.Length();
    // Axis and angle together describe the turn that brings the vector onto +y: the axis is at
    // right angles to both, and the angle has the cosine y / length.
    if (!(length * length >= kNearZero)) return Quat::Identity();
    // turned x (0, 1, 0)
    return AxisAngle(Vec4(-turned.z, 0.0f, turned.x, 0.0f), AcosApprox(turned.y / length));
}

Quat ThrownCharges::FusedOrientation(const Vec4& d) {
    // Works like ProximityOrientation but towards +z, without turning the direction first. For (3,
    // 0, 4) the length is 5, the axis (0, -3, 0) and the cosine of the angle 0.8.
    const float length = d.Length();
    if (!(length * length >= kNearZero)) return Quat::Identity();
    // d x (0, 0, 1)
    return AxisAngle(Vec4(d.y, -d.x, 0.0f, 0.0f), AcosApprox(d.z / length));
}

bool ThrownCharges::CreateBody(BuiltInShape& shape, const Vec4& position, const Quat& orientation, PhysBody** out) {
    *out = nullptr;
    if (g_phys.world == nullptr) return false;
    const Vec4 at(position.x, position.y, position.z, 0.0f);
    // Success needs both the answer 2 and a body. On false the callers return with their slot
    // empty.
    return PhysWorld::CreateBody(g_phys.world, &shape.shape, &at, &orientation, out) == 2 && *out != nullptr;
}

void ThrownCharges::FusedChargeMass(float* mass, Vec4* inertia) {
    *mass = 0.5f;
    *inertia = Vec4(0.005f, 0.005f, 0.005f, 0.0f);
    // The values set above stand unless both the provider and the element's properties are found;
    // then mass and inertia are replaced together.
    const auto* provider = ServiceTable::Get<GepdProvider>(ServiceId::WorldChunkHandler82);
    if (provider == nullptr) return;
    const uint8_t* properties = provider->ElementEntry(provider->FindSubTable(kFusedModel), 0);
    if (properties == nullptr) return;
    float values[4];
    // Three floats from byte 64 and one from byte 76 are copied out, because a byte pointer
    // promises no float alignment.
    std::memcpy(values, properties + kPropertiesInertia, 3 * sizeof(float));
    std::memcpy(&values[3], properties + kPropertiesMass, sizeof(float));
    static_assert(kPropertiesMass + sizeof(float) == kPropertiesSize);
    *inertia = Vec4(values[0], values[1], values[2], 0.0f);
    *mass = values[3];
}

void ThrownCharges::ThrowProximityCharge(const Vec4& position, const Vec4& direction,
                                         const ProximityChargeParams& params) {
    WriteShape(&proximityShape_, kPhysPartCylinder, 0.3f, 0.77f, 0.05f);
    ProximityCharge& charge = proximity_[proximityWrite_];
    // When the ring is full this slot holds the oldest charge, which disappears without exploding.
    if (charge.body != nullptr) PhysWorld::DestroyBody(charge.body);
    charge = ProximityCharge{};
    charge.modelHandle = kProximityModel;
    PhysBody* body = nullptr;
    // A failed throw doesn't advance the write index, so the next throw uses the same slot.
    if (!CreateBody(proximityShape_, position, ProximityOrientation(direction), &body)) return;
    PhysBody::SetListener(body, listener_);
    PhysBody::SetMass(body, 0.5f);
    const Vec4 inertia(0.061f, 0.022f, 0.061f, 0.0f);
    PhysBody::SetInverseInertia(body, &inertia);
    PhysBody::SetCollisionGroup(body, 1);
    PhysBody::SetFlags(body, 0);
    // The direction isn't normalised here, so its length counts: length 2 with speed 10 starts the
    // charge at 20.
    const Vec4 velocity = direction.ScaleXyz(params.speed);
    PhysBody::SetLinearVelocity(body, &velocity);
    charge.body = body;
    // Starting from the new body's own matrix gives a Draw that comes before the first Tick
    // something valid to blend from.
    charge.previous = *PhysBody::GetMatrix(body);
    // The fuse counts Tick calls at half the given number: 120 becomes 60. The starting value is
    // kept so that Tick can tell how long the charge has been out.
    charge.fuse = charge.initialFuse = params.fuseTicks / 2;
    charge.triggerRadius = params.triggerRadius;
    charge.blastStrength = params.blastStrength;
    charge.blastRadius = params.blastRadius;
    charge.triggered = 0;
    proximityWrite_ = (proximityWrite_ + 1) % kCharges;
}

void ThrownCharges::ThrowFusedCharge(const Vec4& position, const Vec4& direction) {
    WriteShape(&fusedShape_, kPhysPartBox, 0.05f, 0.05f, 0.05f);
    FusedCharge& charge = fused_[fusedWrite_];
    // The old charge may hold a trail as well as a body, so it goes through the release method and
    // not straight to DestroyBody.
    if (charge.body != nullptr) ReleaseFusedCharge(charge);
    charge.modelHandle = kFusedModel;
    float mass = 0.0f;
    Vec4 inertia;
    FusedChargeMass(&mass, &inertia);
    PhysBody* body = nullptr;
    if (!CreateBody(fusedShape_, position, FusedOrientation(direction), &body)) return;
    PhysBody::SetListener(body, listener_);
    PhysBody::SetMass(body, mass);
    PhysBody::SetInverseInertia(body, &inertia);
    PhysBody::SetCollisionGroup(body, 1);
    PhysBody::SetFlags(body, 0);
    const Vec4 velocity = direction.ScaleXyz(kFusedSpeed);
    PhysBody::SetLinearVelocity(body, &velocity);
    charge.body = body;
    charge.previous = *PhysBody::GetMatrix(body);
    charge.fuse = fuseLength_;
    charge.trail = nullptr;
    if (WorldEffectPort* effects = GameplayPorts::Installed().effects) {
        // The port may leave the trail null; the charge then flies without one, and Tick and the
        // release both test for that.
        effects->AcquireDebrisTrail(&charge.trail);
        if (charge.trail != nullptr) {
            charge.trail->SetPosition(position.x, position.y, position.z);
            charge.trail->SetInUse(true);
        }
    }
    fusedWrite_ = (fusedWrite_ + 1) % kCharges;
}

void ThrownCharges::ReleaseFusedCharge(FusedCharge& charge) {
    PhysWorld::DestroyBody(charge.body);
    charge.body = nullptr;
    if (charge.trail != nullptr) {
        // The trail is marked unused while the charge still has the pointer, then handed back. The
        // pointer is cleared even when no effects port is installed to take it.
        charge.trail->SetInUse(false);
        if (WorldEffectPort* effects = GameplayPorts::Installed().effects) effects->ReleaseDebrisTrail(&charge.trail);
        charge.trail = nullptr;
    }
}

int32_t ThrownCharges::CountProximityCharges() const {
    int32_t count = 0;
    for (const ProximityCharge& charge : proximity_) count += charge.body != nullptr;
    return count;
}

Vec4* ThrownCharges::ProximityChargePosition(Vec4* out, int32_t n) const {
    *out = Vec4(0.0f, 0.0f, 0.0f, 1.0f);
    // The number counts live charges in slot order: with slots 0, 2 and 3 in use, n = 1 is slot 2.
    // A number that is negative or too large leaves the origin in out.
    for (const ProximityCharge& charge : proximity_) {
        if (charge.body == nullptr) continue;
        if (n-- == 0) {
            *out = PositionOf(charge.body);
            break;
        }
    }
    return out;
}

void ThrownCharges::TriggerProximityCharge(int32_t n) {
    // Counts as ProximityChargePosition does, so a number fits both methods as long as no throw or
    // Tick comes between. Setting the flag explodes nothing yet; the next Tick acts on it.
    for (ProximityCharge& charge : proximity_) {
        if (charge.body == nullptr) continue;
        if (n-- == 0) {
            charge.triggered = 1;
            return;
        }
    }
}

void ThrownCharges::DrawModelOnce(const Mat44& matrix, int32_t index, bool inFront) {
    // The index may rest one past the end between calls and is wrapped here before use. A full
    // ring overwrites its oldest entry, drawn or not.
    if (oneFrameWrite_ >= kOneFrameModels) oneFrameWrite_ = 0;
    OneFrameModel& model = oneFrame_[oneFrameWrite_];
    // The index is cut to 8 bits before 10 is added: 3 gives 13, and 300 becomes 44 and gives 54.
    model.modelHandle = static_cast<uint16_t>(kContainerBase | (static_cast<uint8_t>(index) + 10));
    model.matrix = matrix;
    model.active = 1;
    model.drawn = 0;
    model.reserved = 0;
    model.inFront = inFront ? 1 : 0;
    ++oneFrameWrite_;
}

void ThrownCharges::Tick(float range, const ProximityRegistry* regions) {
    // A model is retired once Draw has marked it, so one queued before a frame without a Draw
    // waits for the next. Two Draws between Ticks show it twice.
    for (OneFrameModel& model : oneFrame_)
        if (model.active && model.drawn) model.active = 0;

    const GameplayPorts& ports = GameplayPorts::Installed();
    for (FusedCharge& charge : fused_) {
        if (charge.body == nullptr) continue;
        // Saved on each Tick as the start of Draw's blend. The physics step has to fall between
        // this and Draw, or both ends of the blend are the same matrix.
        charge.previous = *PhysBody::GetMatrix(charge.body);
        const Vec4 position = PositionOf(charge.body);
        // Leaving the range of the regions removes the charge without an explosion.
        if (!Near(regions, position, range)) {
            ReleaseFusedCharge(charge);
            continue;
        }
        if (ports.alarm != nullptr) ports.alarm->SetBehaviourAlarmPoint(position);
        // The fuse is tested before it is lowered: a fuse of 2 is seen as 2, 1, 0 and -1, so the
        // charge explodes on the fourth Tick.
        if (charge.fuse-- < 0) {
            if (ports.explosions != nullptr) ports.explosions->Explode(position, 1.0f, 10.0f, 8, 2);
            ReleaseFusedCharge(charge);
        } else if (charge.trail != nullptr) {
            charge.trail->SetPosition(position.x, position.y, position.z);
        }
    }

    for (ProximityCharge& charge : proximity_) {
        if (charge.body == nullptr) continue;
        charge.previous = *PhysBody::GetMatrix(charge.body);
        const Vec4 position = PositionOf(charge.body);
        if (!Near(regions, position, range)) {
            PhysWorld::DestroyBody(charge.body);
            charge.body = nullptr;
            continue;
        }
        // Without a player object nobody is near.
        Vec4 player;
        bool hasPlayer = ports.player != nullptr && ports.player->PlayerPosition(&player);
        // The distance stays 0 when there is no player, so each test of it below also asks for
        // hasPlayer.
        float distance = 0.0f;
        if (hasPlayer) {
            Vec4 d;
            d.Sub(position, player);
            distance = d.Length();
        }
        const bool near = hasPlayer && distance < charge.triggerRadius;
        // The difference is the number of Ticks already counted: 60 at the start and 50 now makes
        // 10. A charge thrown at the player's feet therefore doesn't go off at once by nearness.
        const bool armed = charge.initialFuse - charge.fuse > kArmSteps;
        // Kept out of the condition below so that the fuse runs down on each Tick, whichever cause
        // applies.
        const bool burnt = charge.fuse-- < 0;
        if (!(burnt || (near && armed) || charge.triggered)) continue;
        // The cause is remembered, because the explosion is held back while the player is closer
        // than kSafeDistance. Once the player has moved off, the charge explodes even if it is no
        // longer near or burnt. Without a player it explodes straight away.
        charge.triggered = 1;
        if (hasPlayer && distance < kSafeDistance) continue;
        if (ports.explosions != nullptr)
            ports.explosions->Explode(position, charge.blastStrength, charge.blastRadius, 10, 2);
        PhysWorld::DestroyBody(charge.body);
        charge.body = nullptr;
    }
}

void ThrownCharges::Draw(const ChargeDrawContext& context, ChargeRenderBatch& batch) {
    const float f = context.pieceFraction;
    const uint32_t flags = context.night ? kNightFlags : kDayFlags;
    for (const FusedCharge& charge : fused_)
        if (charge.body != nullptr && charge.modelHandle != 0)
            batch.Add(Record(BlendElements(charge.previous, *PhysBody::GetMatrix(charge.body), f), charge.modelHandle,
                             flags));
    for (const ProximityCharge& charge : proximity_)
        if (charge.body != nullptr && charge.modelHandle != 0)
            batch.Add(Record(BlendElements(charge.previous, *PhysBody::GetMatrix(charge.body), f), charge.modelHandle,
                             flags));

    for (OneFrameModel& model : oneFrame_) {
        if (!model.active) continue;
        Mat44 matrix = model.matrix;
        if (model.inFront) {
            const float t = context.tanHalfFov;
            constexpr float k = 5.0f / 7.0f;
            // A camera-space point at depth k = 5/7, where the view reaches t * k sideways and t /
            // aspect * k up and down. It sits on the -y edge and 0.22 * k inside the +x edge; t 1
            // with t / aspect 0.75 gives about (0.56, -0.54, -0.71).
            const Vec4 local((t - 0.22f) * k, -(t / context.aspect) * k, -k, 1.0f);
            const Vec4 eye = Mat44::TransformPoint(context.camera, local);
            Vec4 target;
            // The camera looks along its negative third row, so this target is 3 units ahead of it
            // and the model faces the middle of the view.
            target.Sub(context.camera.Row(3), context.camera.Row(2).Scale(3.0f));
            MakeLookAtMatrix(&matrix, Vec4(eye.x, eye.y, eye.z, 1.0f), target, Vec4(0.0f, 1.0f, 0.0f, 0.0f));
        }
        batch.Add(Record(matrix, model.modelHandle, kDayFlags));
        model.drawn = 1;
    }
}

void ThrownCharges::ReleaseAll() {
    for (ProximityCharge& charge : proximity_) {
        if (charge.body != nullptr) PhysWorld::DestroyBody(charge.body);
        charge.body = nullptr;
    }
    for (FusedCharge& charge : fused_)
        if (charge.body != nullptr || charge.trail != nullptr) ReleaseFusedCharge(charge);
    for (OneFrameModel& model : oneFrame_) model.active = 0;
}

// ---- carried by the debris manager ----

namespace {
// Passes the records on to the debris manager's batch, so ThrownCharges draws without knowing
// about the manager.
struct ThrownChargeBatch : ChargeRenderBatch {
    explicit ThrownChargeBatch(DebrisManager& debris) : debris(debris) {}
    void Add(const InstanceParams& record) override { debris.AddToBatch(record); }
    DebrisManager& debris;
};
}  // namespace

ThrownCharges* ThrownChargeCarrier::On(DebrisManager* debris) {
    // A null manager leaves the present charges alone, and the current manager gets its existing
    // set back.
    if (!debris) return nullptr;
    if (debris_ != debris) {
        // Changing managers destroys the old charges and their bodies before the new set is built
        // with the new manager's listener and fuse length.
        Detach();
        charges_ = std::make_unique<ThrownCharges>(debris->BodyListener());
        charges_->SetFuseLength(debris->FuseLength());
        debris_ = debris;
        debris->SetCarried(this);
    }
    return charges_.get();
}

void ThrownChargeCarrier::Detach() {
    // This calls into the manager, so it must still exist here. Release drops the charges without
    // touching it.
    if (debris_) debris_->SetCarried(nullptr);
    Release();
}

void ThrownChargeCarrier::Tick(DebrisManager& debris, float range) {
    if (charges_ && &debris == debris_) charges_->Tick(range, ProximityRegistry::Get());
}

void ThrownChargeCarrier::Draw(DebrisManager& debris, const Mat44& camera, RenderView* view, float pieceFraction) {
    if (!charges_ || &debris != debris_) return;
    ChargeDrawContext context;
    context.pieceFraction = pieceFraction;
    // Night is read off the manager's own instance flags, so charges are lit like its debris.
    context.night = debris.InstanceFlags() == ThrownCharges::kNightFlags;
    context.camera = camera;
    if (view) {
        context.tanHalfFov = std::tan(0.5f * view->GetFieldOfView());
        // Draw divides by the aspect ratio, so a view that reports 0 or less leaves the context's
        // default in place.
        if (view->GetAspectRatio() > 0.0f) context.aspect = view->GetAspectRatio();
    }
    ThrownChargeBatch batch(debris);
    charges_->Draw(context, batch);
}

void ThrownChargeCarrier::Release() {
    // Destroying the set runs ReleaseAll, which destroys the remaining bodies and gives the trails
    // back.
    charges_.reset();
    debris_ = nullptr;
}
