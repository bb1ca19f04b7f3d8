/*
 * Copies a body's motion out of the physics engine, blends two such copies and writes them back.
 * Capture, Interpolate and Apply work on a PhysBodyState, which carries angular momentum. The
 * section functions instead carry pose and velocity in two separate records, and there the
 * rotation is stored as angular velocity, so the two forms are not interchangeable.
 */
#include "dynamics/PhysBodyState.h"

#include "core/ScalarMath.h"
#include "physics/PhysBody.h"

namespace {

// Length-preserving blend: the direction of the straight blend, the blended lengths.
Vec4 BlendVelocity(const Vec4& a, const Vec4& b, float t) {
    const Vec4 d = Vec4::LerpXyz(a, b, t);
    const float dl = d.LengthSquaredXyz();
    // Opposite vectors of equal length cancel at t = 0.5 and leave no direction, so the result is
    // zero rather than a division by zero. The negated test catches a NaN too.
    if (!(dl > 0.0f)) return Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    const float length = (1.0f - t) * SqrtF(a.LengthSquaredXyz()) + t * SqrtF(b.LengthSquaredXyz());
    const float s = length / SqrtF(dl);
    return Vec4(d.x * s, d.y * s, d.z * s, 0.0f);
}

void Store3(float* out, const Vec4& v) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

}  // namespace

void PhysBodyState::Capture(const PhysBody* body) {
    const Vec4& p = *PhysBody::GetPosition(body);
    position = Vec4(p.x, p.y, p.z, 0.0f);
    orientation = *PhysBody::GetOrientation(body);
    PhysBody::GetLinearVelocity(body, &linearVelocity);
    linearVelocity.w = 0.0f;
    if (PhysBody::IsAttachedLink(body)) {
        // R diag(v) R^T w, with the rows of the body matrix as the body axes in the world.
        Vec4 w;
        PhysBody::GetAngularVelocity(body, &w);
        const Vec4& v = *PhysBody::GetInverseInertia(body);
        const Mat44& m = *PhysBody::GetMatrix(body);
        const float scale[3] = {v.x, v.y, v.z};
        Vec4 out(0.0f, 0.0f, 0.0f, 0.0f);
        for (int i = 0; i < 3; ++i) {
            const float local = (m.m[i][0] * w.x + m.m[i][1] * w.y + m.m[i][2] * w.z) * scale[i];
            out.x += m.m[i][0] * local;
            out.y += m.m[i][1] * local;
            out.z += m.m[i][2] * local;
        }
        angularMomentum = out;
    } else {
        const Vec4& l = *PhysBody::GetAngularMomentumPtr(body);
        angularMomentum = Vec4(l.x, l.y, l.z, 0.0f);
    }
}

void PhysBodyState::Apply(PhysBody* body) const {
    PhysBody::SetPositionOrientation(body, &position, &orientation);
    PhysBody::SetLinearVelocity(body, &linearVelocity);
    PhysBody::SetAngularMomentum(body, &angularMomentum);
}

// t = 0 yields a's values and t = 1 yields b's. t is not clamped here, so the caller chooses the
// range.
PhysBodyState PhysBodyState::Interpolate(const PhysBodyState& a, const PhysBodyState& b, float t) {
    PhysBodyState out;
    out.position = Vec4::LerpXyz(a.position, b.position, t);
    out.orientation = Quat::Slerp(a.orientation, b.orientation, t);
    out.linearVelocity = BlendVelocity(a.linearVelocity, b.linearVelocity, t);
    out.angularMomentum = BlendVelocity(a.angularMomentum, b.angularMomentum, t);
    return out;
}

// Writes the pose only; CaptureFromBody supplies the velocities for the same body.
void PhysBodyState::CaptureFull(const PhysBody* body, CarPoseSection* pose) {
    const Vec4& p = *PhysBody::GetPosition(body);
    const Quat& q = *PhysBody::GetOrientation(body);
    pose->format = 1;
    pose->length = sizeof(CarPoseSection);
    pose->zero = 0;
    Store3(pose->position, p);
    pose->one = 1.0f;
    pose->orientation[0] = q.x;
    pose->orientation[1] = q.y;
    pose->orientation[2] = q.z;
    pose->orientation[3] = q.w;
}

void PhysBodyState::CaptureFromBody(const PhysBody* body, CarVelocitySection* velocity) {
    Vec4 v;
    Vec4 w;
    PhysBody::GetLinearVelocity(body, &v);
    PhysBody::GetAngularVelocity(body, &w);
    velocity->format = 1;
    velocity->length = sizeof(CarVelocitySection);
    velocity->zero = 0;
    Store3(velocity->linear, v);
    velocity->zeroA = 0.0f;
    Store3(velocity->angular, w);
    velocity->zeroB = 0.0f;
}

// Only position and orientation are read; the header fields and the constant one play no part.
void PhysBodyState::ApplyPose(const CarPoseSection& pose, PhysBody* body) {
    const Vec4 p(pose.position[0], pose.position[1], pose.position[2], 0.0f);
    const Quat q(pose.orientation[0], pose.orientation[1], pose.orientation[2], pose.orientation[3]);
    PhysBody::SetPositionOrientation(body, &p, &q);
}

void PhysBodyState::ApplyVelocity(const CarVelocitySection& velocity, PhysBody* body) {
    const Vec4 v(velocity.linear[0], velocity.linear[1], velocity.linear[2], 0.0f);
    const Vec4 w(velocity.angular[0], velocity.angular[1], velocity.angular[2], 0.0f);
    PhysBody::SetLinearVelocity(body, &v);
    // Sets angular velocity, matching what CaptureFromBody stored, whereas Apply sets momentum.
    PhysBody::SetAngularVelocity(body, &w);
}
