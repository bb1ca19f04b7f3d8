/*
 * Raises and lowers a platform that has a physics body of its own while it rides on the truck. A
 * control input starts a change, Tick advances it and poses the two stages, and SecondPass then
 * moves the platform's body to the resulting place with a matching velocity. Both passes also add
 * the platform's boxes to the truck's shape set. A strong enough contact against the movement
 * turns it round.
 */
#include "vehicles/LiftTruck.h"

#include <initializer_list>

#include "core/Factory.h"
#include "physics/PhysBody.h"
#include "physics/PhysShape.h"
#include "vehicles/SimObjectPool.h"

namespace {

RootObject* CreateLiftTruck() { return new LiftTruck(); }

constexpr float kLowerStageRise = 2.0f;  // x min(e, 0.5): 1.0 over the first half
constexpr float kPlatformRise = 3.0f;    // x max(e - 0.5, 0): 1.5 over the second half
constexpr float kLoweredBoxes = 0.1f;
constexpr float kLoweredFrom = 0.04f;

}  // namespace

VELKOR_REGISTER_OBJECT(LiftTruck, CreateLiftTruck);
VELKOR_REGISTER_SIM_OBJECT(LiftTruck, LiftTruck);

void LiftTruck::PostSetup() {
    LinkOwner();
    liftState = liftTarget = 0;
    liftProgress = liftSpeed = 0.0f;
    platformFirstBox = -1;
    platformPart = FindPartIndex(1, 89);
    lowerAttachment = FindAttachmentIndex(1, 87);
    platformAttachment = FindAttachmentIndex(1, 89);
    platformNode = platformPart >= 0 ? core->model.partNode[platformPart] : -1;
    core->SetAttachedObject(this);
    if (platformPart < 0) return;
    // The part is detached before its body is asked for, and that body is then set up as driven,
    // since SecondPass dictates its position and velocity.
    core->DetachPart(platformPart, VehiclePart::PartLoose);
    PhysBody* platform = PlatformBody();
    if (!platform) return;
    TakeOverListener(platform);
    PhysBody::SetFilterWord(platform, reinterpret_cast<intptr_t>(CorePhysBody()));
    PhysBody::SetDriven(platform);
}

PhysBody* LiftTruck::PlatformBody() {
    VehiclePart* part = platformPart >= 0 ? GetPart(platformPart) : nullptr;
    return part ? part->body : nullptr;
}

float LiftTruck::Position() const {
    if (!Changing()) return liftState == 1 ? 1.0f : 0.0f;
    // Progress counts down in both directions, so it is turned into a height here: a progress of
    // 0.25 means 0.75 when rising and 0.25 when lowering.
    return liftTarget == 1 ? 1.0f - liftProgress : liftProgress;
}

void LiftTruck::SetDriveControls(const DriveControls& given) {
    // Accepted only at rest, and it always asks for the opposite state. An input still held when a
    // change ends therefore starts the next one. The value is zeroed below so the base class does
    // not see it.
    if (given.values[2] > 0.0f && liftProgress == 0.0f && liftTarget == liftState) {
        liftProgress = 1.0f;
        liftTarget = liftState == 0 ? 1 : 0;
    }
    DriveControls controls = given;
    controls.values[2] = 0.0f;
    VehicleVariant::SetDriveControls(controls);
}

void LiftTruck::Tick(int32_t ignored) {
    if (!core) return;
    liftSpeed = 0.0f;
    const bool changing = Changing();
    if (changing) {
        liftProgress -= kLiftStep;
        if (liftProgress < kProgressResidue) liftProgress = 0.0f;
    }
    const float e = Position();
    // The lower stage moves in the first half and the platform in the second: at e = 0.75 they
    // stand at 1.0 and 0.75. A raised lift at rest has e = 1, so its poses are set again each
    // tick.
    if (e != 0.0f && lowerAttachment >= 0 && platformAttachment >= 0) {
        core->SetAttachmentMatrix(lowerAttachment, Mat44::Translation(0.0f, (e < 0.5f ? e : 0.5f) * kLowerStageRise, 0.0f),
                                  0, 0);
        const float upper = e - 0.5f > 0.0f ? e - 0.5f : 0.0f;
        core->SetAttachmentMatrix(platformAttachment, Mat44::Translation(0.0f, upper * kPlatformRise, 0.0f), 0, 0);
    }
    if (changing) {
        const float s = liftTarget == 1 ? 1.0f : -1.0f;
        // The two halves take equal time but rise 1.0 and 1.5, and the speeds 0.5 and 0.75 keep
        // that ratio. SecondPass adds this speed along the truck's up axis.
        liftSpeed = e <= 0.5f ? s * 0.5f : s * 0.75f;
        if (liftProgress == 0.0f) {
            liftState = liftTarget;
            if (liftState == 0)
                for (int32_t a : {lowerAttachment, platformAttachment})
                    if (a >= 0) core->SetAttachmentMatrix(a, Mat44::Identity(), 0, 1);
        }
    }
    VehicleVariant::Tick(ignored);
    // With -1 nothing is cut and the boxes go at the set's current end. The index stored then lets
    // the call in SecondPass replace them instead of adding them twice, unless the set is an
    // override.
    platformFirstBox = -1;
    AppendPlatformBoxes(changing && e > kLoweredFrom);
}

void LiftTruck::AppendPlatformBoxes(bool lowered) {
    PhysBody* platform = PlatformBody();
    VehicleShapeSet* set = GetShapeSet();
    const PhysShape* shape = platform ? PhysBody::GetShape(platform) : nullptr;
    if (!platform || !set || !shape) return;
    if (platformFirstBox >= 0 && !set->override) set->header.partCount = platformFirstBox;
    platformFirstBox = set->Count();
    Mat44 m;
    GetMatrix(&m);
    // Brings the platform's boxes into the truck's frame, so the lowering below is along the
    // truck's own y axis.
    Mat44 relative = Mul(*PhysBody::GetMatrix(platform), RigidInverseOf(m));
    if (lowered) relative.m[3][1] -= kLoweredBoxes;
    for (int32_t i = PhysShape::FirstRealPart(shape); i < shape->partCount; ++i)
        set->Append(*PhysShape::GetPart(shape, i), relative);
    set->RecomputeBounds();
    core->SetShapeSet(core->activeShapeSet ? core->activeShapeSet : set);
}

void LiftTruck::SecondPass() {
    if (!core) return;
    // The base class runs first, and the truck's matrix is read after it.
    VehicleVariant::SecondPass();
    if (platformPart < 0) return;
    Mat44 m;
    GetMatrix(&m);
    const Mat44* rest = core->model.PartRestMatrix(platformPart);
    Mat44 n = Mat44::Identity();
    if (platformNode >= 0) GetNodeMatrix(platformNode, &n);
    const Mat44 w = Mul(Mul(rest ? RigidInverseOf(*rest) : Mat44::Identity(), n), m);
    PhysBody* platform = PlatformBody();
    PhysBody* truck = CorePhysBody();
    if (platform) {
        const Vec4 position = w.Row(3);
        const Quat orientation = CoreVehicle::OrientationOf(w);
        PhysBody::SetPositionOrientation(platform, &position, &orientation);
        Vec4 v(0.0f, 0.0f, 0.0f, 0.0f), omega(0.0f, 0.0f, 0.0f, 0.0f);
        if (truck) {
            PhysBody::GetLinearVelocity(truck, &v);
            PhysBody::GetAngularVelocity(truck, &omega);
        }
        // The velocity of the platform's point on the turning truck: omega x r.
        const Vec4 r(w.m[3][0] - m.m[3][0], w.m[3][1] - m.m[3][1], w.m[3][2] - m.m[3][2], 0.0f);
        // With omega = (0, 1, 0) and r = (2, 0, 0) this gives (0, 0, -2). Without a truck body
        // both velocities stay 0 and just the lift speed remains.
        const Vec4 turn(omega.y * r.z - omega.z * r.y, omega.z * r.x - omega.x * r.z, omega.x * r.y - omega.y * r.x, 0.0f);
        const Vec4 linear(v.x + turn.x + liftSpeed * m.m[1][0], v.y + turn.y + liftSpeed * m.m[1][1],
                          v.z + turn.z + liftSpeed * m.m[1][2], 0.0f);
        PhysBody::SetLinearVelocity(platform, &linear);
        PhysBody::SetAngularVelocity(platform, &omega);
    }
    AppendPlatformBoxes(Changing() && Position() > kLoweredFrom);
}

void LiftTruck::HandleEvent(VehicleEvent* event) {
    if (!event) return;
    if (event->kind != kEventPlatformQuery) {
        VehicleVariant::HandleEvent(event);
        return;
    }
    PhysBody* platform = PlatformBody();
    // Answers for this truck's own platform, and only while it is raised or moving; otherwise the
    // answer is left as the sender set it.
    if (platform && event->payload == platform && (Changing() || liftState != 0)) event->answer = 1;
}

void LiftTruck::OnContact(const VehicleContact& contact) {
    PhysBodyHead* other = contact.otherBody;
    if (other && other->kind == kPhysKindDynamic) PhysBody::Wake(static_cast<PhysBody*>(other));
    if (platformPart < 0) return;
    PhysBody* platform = PlatformBody();
    if (contact.ownBody != platform) {
        VehicleVariant::OnContact(contact);
        return;
    }
    Mat44 m;
    GetMatrix(&m);
    const Vec4 up = m.Row(1);
    const Vec4& j = contact.impulse;
    const float along = j.x * up.x + j.y * up.y + j.z * up.z;
    if (Changing()) {
        const bool rising = liftTarget == 1;
        // k is the push against the movement: downward when rising, upward when lowering.
        const float k = rising ? -along : along;
        if (k > (rising ? kRisingPushLimit : kLoweringPushLimit)) {
            // Flipping the progress along with state and target keeps the height: rising at
            // progress 0.3 is position 0.7, and lowering at progress 0.7 is 0.7 again.
            liftProgress = 1.0f - liftProgress;
            liftState ^= 1;
            liftTarget ^= 1;
        }
        return;
    }
    const float length = j.LengthXyz();
    // A resting platform ignores impulses pointing nearly along the truck's up axis. The length
    // test avoids dividing by zero, and a zero impulse goes on to the base class.
    if (length > 0.0f && along / length >= kRestingDropDot) return;
    VehicleVariant::OnContact(contact);
}
