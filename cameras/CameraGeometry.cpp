/*
 * Supplies interpolation and angle helpers along with ray probes for cameras. The end-point, body
 * and distance probes all go through CameraRayCast, which alone reads the current physics world,
 * handles its absence and calls the profiling tap. The tap is a single global shared by all
 * callers, so setting one replaces the last.
 */
#include "cameras/CameraGeometry.h"

#include <initializer_list>

#include "core/Quat.h"
#include "physics/PhysQuery.h"
#include "physics/PhysWorld.h"

float LerpFloat(float a, float b, float t) { return (1.0f - t) * a + t * b; }

void VectorAngle(const Vec4& a, const Vec4& b, float* outLength, float* outAngle) {
    *outLength = b.Length();
    Vec4 ua, ub;
    ua.Normalise(a);
    ub.Normalise(b);
    const float d = Vec4::Dot(ua, ub);
    if (d > 1.0f || d < -1.0f) {
        *outAngle = 0.0f;
        return;
    }
    // The sign gives the turning direction about y: from a = (0, 0, 1) to b = (1, 0, 0) the
    // expression below is -1, so the angle is about -1.57. Swapping a and b gives +1.57.
    const float angle = AcosApprox(d);
    *outAngle = ub.z * ua.x - ua.z * ub.x < 0.0f ? -angle : angle;
}

Mat44* BlendMatrix(Mat44* out, const Mat44& a, const Mat44& b, float t) {
    // Position and both quaternions are taken before out is written, so out may be the same matrix
    // as a or b.
    const Vec4 position = a.Row(3).Lerp(t, b.Row(3));
    Quat qa, qb;
    qa.FromMatrix(a);
    qb.FromMatrix(b);
    *out = Mat44::FromQuatTranslation(Quat::Slerp(qa, qb, t), position.x, position.y, position.z);
    CompleteBasis(out, 1, 2);
    return out;
}

namespace {
CameraRayTap g_rayTap = nullptr;
}  // namespace

void SetCameraRayTap(CameraRayTap tap) { g_rayTap = tap; }

void CameraRayCast(PhysRayHit* hit, const Vec4& origin, const Vec4& direction, float length, PhysBody* ignored,
                   uint16_t mask, int32_t groundSteps, float radius) {
    PhysWorld* world = g_phys.world;
    if (world == nullptr) {
        // Resetting with the full length makes a missing world look like a clear line of sight to
        // the probes.
        PhysRayHit::Reset(hit, length);
        return;
    }
    PhysRay ray{};
    ray.ignored = ignored;
    ray.origin.SetXyz(origin.x, origin.y, origin.z);
    ray.direction.SetXyz(direction.x, direction.y, direction.z);
    ray.length = length;
    ray.mask = mask;
    // Called once the ray is completely filled in, so the tap sees exactly what is cast.
    if (g_rayTap) g_rayTap(ray, groundSteps, radius);
    PhysWorld::RayCast(world, &ray, hit, groundSteps, radius, nullptr, nullptr);
}

Vec4* RayEndPoint(Vec4* out, const Vec4& origin, const Vec4& direction, float length, PhysBody* ignored,
                  uint16_t mask, int32_t groundSteps, float radius) {
    if (length == 0.0f) {
        *out = origin;
        return out;
    }
    PhysRayHit hit;
    CameraRayCast(&hit, origin, direction, length, ignored, mask, groundSteps, radius);
    out->Add(origin, direction.Scale(hit.distance));
    return out;
}

PhysBody* FindBodyAtPoint(const Vec4& point, PhysBody* ignored, uint16_t mask, int32_t groundSteps, float radius) {
    PhysRayHit hit;
    CameraRayCast(&hit, point, Vec4(0.0f, 1.0f, 0.0f, 0.0f), 1.0f, ignored, mask, groundSteps, radius);
    // The comparison is exact: a body just 0.01 above the point gives a nonzero distance and the
    // answer is null.
    return hit.distance == 0.0f ? hit.body : nullptr;
}

float RayHitDistance(const Vec4& origin, const Vec4& direction, float length, PhysBody* ignored, uint16_t mask,
                     int32_t groundSteps, float radius) {
    PhysRayHit hit;
    CameraRayCast(&hit, origin, direction, length, ignored, mask, groundSteps, radius);
    return hit.distance;
}
