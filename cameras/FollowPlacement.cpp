/*
 * Works out where a following camera stands and keeps it clear of obstacles, ground and water.
 * CameraTargetFrame turns a reference point and a direction into a matrix behind that point, and
 * SmoothedDirection eases a direction towards its target. CameraCollisionSolver::Resolve takes a
 * wanted matrix, sweeps from its look-at point to its eye, pulls the eye in on a hit, then
 * corrects for ground and water. Reset has to come first, since Resolve relies on the counters and
 * matrix of the previous call, and Blend interpolates between the last two matrices.
 */
#include "cameras/FollowPlacement.h"

#include "cameras/CameraGeometry.h"
#include "cameras/CameraWorld.h"
#include "physics/PhysQuery.h"
#include "physics/PhysShape.h"
#include "render/RenderView.h"

namespace {

const Vec4 kFollowPlacementUp(0.0f, 1.0f, 0.0f, 0.0f);

// Whether the obstacle hit is too slim to push the camera: a post (cylinder part) thinner than
// the threshold, or a box part whose turned half-sizes stay within it across x and z.
bool IsSlimObstacle(const PhysRayHit& hit, float threshold) {
    if (hit.shape == nullptr) return false;
    const PhysPart* part = PhysShape::GetPart(hit.shape, hit.part);
    if (part->kind == kPhysPartCylinder) return part->dim[0] < threshold;
    if (part->kind == kPhysPartBox) {
        Mat44 rotation = PhysPart::Matrix(part);
        // Clears the translation, so that only the half-sizes are turned and the part's offset
        // does not count as width.
        rotation.SetRow(3, Vec4(0.0f, 0.0f, 0.0f, 1.0f));
        const Vec4 turned = Mat44::Transform(rotation, Vec4(part->dim[0], part->dim[1], part->dim[2], 1.0f));
        return FabsF(turned.x) <= threshold && FabsF(turned.z) <= threshold;
    }
    return false;
}

}  // namespace

// ---- SmoothedDirection ----

void SmoothedDirection::Init(const Vec4& direction, float r) {
    current = direction;
    target = direction;
    rate = r;
}

// Covers the fraction `rate` of the remaining gap per call: with rate 0.25 a gap of 8 becomes 6,
// then 4.5.
void SmoothedDirection::Step() {
    Vec4 difference;
    difference.Sub(current, target);
    current.Sub(current, difference.Scale(rate));
}

// ---- CameraTargetFrame ----

void CameraTargetFrame::Init(const Vec4& reference, const Vec4& direction, const CameraFrameParameters& p) {
    distance = p.distance;
    eyeHeight = p.eyeHeight;
    pivotHeight = p.pivotHeight;
    obstacleThreshold = p.obstacleThreshold;
    PlaceBehind(reference, direction);
    copy = matrix;
}

void CameraTargetFrame::PlaceBehind(const Vec4& reference, const Vec4& direction) {
    constexpr float kSinLimit = 0.17364f;
    constexpr float kCosLimit = 0.9848f;
    Vec4 d = direction;
    // Limits the pitch to about 10 degrees while keeping the heading and unit length: (0, 0.5,
    // 0.866) becomes (0, 0.17364, 0.9848).
    if (d.y > kSinLimit || d.y < -kSinLimit) {
        const float y = d.y > 0.0f ? kSinLimit : -kSinLimit;
        d.y = 0.0f;
        d.Normalise(d);
        d.ScaleInPlace(kCosLimit);
        d.y = y;
    }
    const float slope = (eyeHeight - pivotHeight) / distance;
    Mat44 basis;
    MakeLookAtMatrix(&basis, Vec4(0.0f, 0.0f, 0.0f, 0.0f), d, kFollowPlacementUp);
    Vec4 offset;
    // Normalising before scaling keeps the eye exactly `distance` from the pivot. With heights 150
    // and 100, distance 200 and a level direction, the slope is 0.25 and the eye ends about 194
    // back and 48.5 up.
    offset.Normalise(Mat44::Transform(basis, Vec4(0.0f, slope, 1.0f, 0.0f)));
    offset.ScaleInPlace(distance);
    Vec4 pivot, eye;
    pivot.Add(reference, Vec4(0.0f, pivotHeight, 0.0f, 0.0f));
    eye.Add(pivot, offset);
    MakeLookAtMatrix(&matrix, eye, pivot, kFollowPlacementUp);
}

// ---- Probes ----

bool SweepProbe(Vec4* out, const Vec4& from, const Vec4& to, PhysBody* ignored, PhysRayHit* hit, bool wide) {
    Vec4 d;
    d.Sub(to, from);
    const float length = d.Length();
    // Avoids dividing by a zero length. `hit` is then left untouched, so callers may read it only
    // after a true result.
    if (length > 0.00001f) {
        const Vec4 direction = d.Scale(1.0f / length);
        CameraRayCast(hit, from, direction, length, ignored, wide ? 79 : 2, 1, 0.25f);
        if (hit->result == PhysRayHit::kHit) {
            out->Add(from, direction.Scale(hit->distance));
            return true;
        }
    }
    *out = to;
    return false;
}

// ---- CameraCollisionSolver ----

void CameraCollisionSolver::LiftOutOfWater() { currentMatrix.m[3][1] += WaterClearance(currentMatrix.Row(3)); }

void CameraCollisionSolver::KeepAboveGround(const Vec4& lookAt) {
    constexpr float kLevelEnough = 0.01f;
    Vec4 eye = currentMatrix.Row(3);
    const float ground = CameraGroundHeight(eye);
    if (ground <= kNoGroundHeight || eye.y >= ground) return;
    // Lifted by the near plane's distance, so that the near plane clears the ground the eye was under.
    eye.y = ground + RenderView::kNearPlane;
    // Straight above the look-at point there is no way to turn to it: the orientation stays.
    if (FabsF(eye.x - lookAt.x) + FabsF(eye.z - lookAt.z) < kLevelEnough) {
        currentMatrix.SetRow(3, eye);
        return;
    }
    MakeLookAtMatrix(&currentMatrix, eye, lookAt, kFollowPlacementUp);
}

void CameraCollisionSolver::Reset(const Mat44& m, float distance) {
    currentMatrix = m;
    LiftOutOfWater();
    previousMatrix = currentMatrix;
    probeCountdown = kProbeInterval;
    holdTicks = kHoldTicks;
    // The second pass copies the first one's result into previousMatrix, so Blend does not slide
    // in from the unresolved m.
    for (int i = 0; i < 2; ++i) Resolve(m, distance, nullptr, 0.0f, nullptr, nullptr, false);
}

bool CameraCollisionSolver::Resolve(const Mat44& wanted, float distance, PhysBody* ignored, float threshold,
                                    float* outDistance, Vec4* outNormal, bool wide) {
    previousMatrix = currentMatrix;
    Vec4 lookAt;
    // Row 2 points from the look-at point back to the eye, so `distance` must be the one `wanted`
    // was built with.
    lookAt.Sub(wanted.Row(3), wanted.Row(2).Scale(distance));
    Vec4 eye = wanted.Row(3);
    currentMatrix.SetRow(3, eye);

    // After a hit every call probes until the hold runs out, because a call without a probe puts
    // the eye back at the wanted position. Afterwards only every kProbeInterval-th call probes.
    holdTicks = holdTicks > 0 ? holdTicks - 1 : 0;
    bool probe = holdTicks > 0;
    if (!probe) {
        probeCountdown -= 1;
        probe = probeCountdown <= 0;
    }
    bool pulledIn = false;
    if (probe) {
        Vec4 point;
        PhysRayHit hit;
        if (SweepProbe(&point, lookAt, eye, ignored, &hit, wide) && !IsSlimObstacle(hit, threshold)) {
            Vec4 gap;
            gap.Sub(point, lookAt);
            // A hit practically at the look-at point would leave no viewing direction, so the
            // wanted eye is kept.
            if (gap.Length() > 0.01f) {
                eye = point;
                holdTicks = kHoldTicks;
                pulledIn = true;
                if (outNormal) outNormal->SetXyz(hit.normal.x, hit.normal.y, hit.normal.z);
            }
        }
        probeCountdown = kProbeInterval;
    }
    MakeLookAtMatrix(&currentMatrix, eye, lookAt, kFollowPlacementUp);
    KeepAboveGround(lookAt);
    LiftOutOfWater();
    // Measured from the eye before the ground and water lifts, so it reports only the obstacle's
    // effect.
    if (outDistance) {
        Vec4 gap;
        gap.Sub(eye, lookAt);
        *outDistance = gap.Length();
    }
    return pulledIn;
}

// Uses only the position of m and does no sweep; previousMatrix stays as it was.
void CameraCollisionSolver::Place(const Mat44& m, const Vec4& lookAt) {
    MakeLookAtMatrix(&currentMatrix, m.Row(3), lookAt, kFollowPlacementUp);
    KeepAboveGround(lookAt);
    LiftOutOfWater();
}

Mat44* CameraCollisionSolver::GetMatrix(Mat44* out) const {
    *out = currentMatrix;
    return out;
}

Mat44* CameraCollisionSolver::Blend(Mat44* out) const {
    return BlendCameraMatrix(out, previousMatrix, currentMatrix, CameraClockFraction(), 1, 2);
}
