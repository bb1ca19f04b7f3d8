/*
 * Finds an eye point from which a camera can watch a moving subject, and casts the rays this needs
 * with the sea counted as a surface. PlaceCameraClear lifts the start out of water and ground,
 * picks a point ahead to look at, and fans candidate directions out to both sides of the travel.
 * FitCameraDistance gives each candidate its free length, and RayEndPointWithWater then measures
 * how much of the line from the aim point is open. The best score decides. RayCastWithWater and
 * PushClear use the sea plane at its true height, not the raised one.
 */
#include "cameras/CameraPlacement.h"

#include <initializer_list>

#include "cameras/CameraGeometry.h"
#include "cameras/CameraWorld.h"
#include "core/Random.h"

namespace {

constexpr float kWaterMargin = 0.5f;

float Distance(const Vec4& a, const Vec4& b) {
    Vec4 d;
    d.Sub(a, b);
    return d.Length();
}

Vec4 Along(const Vec4& origin, const Vec4& direction, float t) {
    Vec4 point;
    point.Add(origin, direction.Scale(t));
    return point;
}

bool UnderWaterInArea(const Vec4& p, float plane) { return p.y < plane && CameraWaterContains(p.x, p.z); }

}  // namespace

// The solid end is found first, and the water crossing replaces it only when nearer. With the
// raised plane at 0.5, an origin at y 10 and a ray straight down, the crossing lies at 9.5, so a
// sea bed at 12 is never reached.
Vec4* RayEndPointWithWater(Vec4* out, const Vec4& origin, const Vec4& direction, float length, PhysBody* ignored,
                           uint16_t mask, int32_t groundSteps, float radius) {
    const float plane = CameraWaterHeight() + kWaterMargin;
    Vec4 end;
    RayEndPoint(&end, origin, direction, length, ignored, mask, groundSteps, radius);
    if (UnderWaterInArea(origin, plane)) {
        *out = origin;
        return out;
    }
    const bool startBelow = origin.y < plane;
    const bool endBelow = origin.y + length * direction.y < plane;
    // Ends on different sides of the plane mean direction.y is not zero, so the division below is
    // sound.
    if (startBelow != endBelow) {
        const Vec4 crossing = Along(origin, direction, (plane - origin.y) / direction.y);
        if (CameraWaterContains(crossing.x, crossing.z) && Distance(origin, end) > Distance(origin, crossing)) {
            *out = crossing;
            return out;
        }
    }
    *out = end;
    return out;
}

// Shortens the length until a whole pass changes nothing. With p.y 10, plane 0.5, u.y -0.5 and d
// 30, water cuts the length to 19. A solid at 12 then cuts it to 11.5, and the next pass confirms
// that if nothing is nearer. outLength may already hold a value from an earlier pass when the
// result is false.
bool FitCameraDistance(Vec4* outDirection, float* outLength, const Vec4& p, const Vec4& v, float d, PhysBody* ignored,
                       uint16_t mask) {
    constexpr int kPasses = 4;
    const Vec4 u = v;
    float length = d;
    *outDirection = u;
    *outLength = length;
    for (int pass = 0; pass < kPasses; ++pass) {
        bool shortened = false;
        const float plane = CameraWaterHeight() + kWaterMargin;
        if (UnderWaterInArea(p, plane)) return false;
        // A level direction never reaches the plane (and must not divide by zero).
        if (p.y + length * u.y < plane && u.y != 0.0f) {
            const float t = (plane - p.y) / u.y;
            const Vec4 crossing = Along(p, u, t);
            if (CameraWaterContains(crossing.x, crossing.z)) {
                length = t;
                shortened = true;
            }
        }
        const float hit = RayHitDistance(p, u, length, ignored, mask, kClearRaySteps, kClearRayRadius);
        if (hit < 0.5f) return false;
        // The 0.05 tolerance lets a hit practically at the end of the ray count as settled instead
        // of costing another pass.
        if (hit < length - 0.05f) {
            length = hit - 0.5f;
            shortened = true;
        }
        *outLength = length;
        if (!shortened) return true;
    }
    return false;
}

PhysRayHit* RayCastWithWater(PhysRayHit* out, const Vec4& origin, const Vec4& direction, float length,
                             PhysBody* ignored) {
    CameraRayCast(out, origin, direction, length, ignored, 2, 1, 0.0f);
    const float plane = CameraWaterHeight();
    if ((origin.y >= plane) != (origin.y + length * direction.y >= plane)) {
        const float t = (plane - origin.y) / direction.y;
        const Vec4 crossing = Along(origin, direction, t);
        // A solid in front of the water keeps its own hit. Otherwise every field set below is
        // replaced, so no body or placement of a solid behind the water remains.
        if (t < out->distance && CameraWaterContains(crossing.x, crossing.z)) {
            out->result = PhysRayHit::kHit;
            out->distance = t;
            out->surface = PhysRayHit::kSeeThroughSurface;
            out->normal = Vec4(0.0f, 1.0f, 0.0f, 0.0f);
            out->body = nullptr;
            out->placement = nullptr;
        }
    }
    return out;
}

PushClearResult* PushClear(PushClearResult* out, const Vec4& p, const Vec4& axis, float d, PhysBody* ignored) {
    PhysRayHit hit;
    RayCastWithWater(&hit, p, axis, d, ignored);
    Vec4 normal;
    normal.SetXyz(hit.normal.x, hit.normal.y, hit.normal.z);
    // Scaling by the cosine between normal and axis turns the missing distance along the axis into
    // a move along the normal. With d 2 and a hit at 0.5, a surface met head-on gives 1.5. One met
    // at 60 degrees gives 0.75, which still adds 1.5 along the axis. The axis must have unit
    // length.
    const float k = Vec4::Dot(normal, axis.Negate()) * (d - hit.distance);
    out->point = Along(p, normal, k);
    out->hit = hit.result == PhysRayHit::kHit ? 1 : 0;
    return out;
}

Vec4* PlaceCameraClear(Vec4* out, const Vec4& s, const Vec4& f, const Vec4& v, float distance, PhysBody* ignored,
                       int32_t mode) {
    constexpr float kMaxJitter = 0.34906587f;          // 20 degrees
    constexpr float kFirstRing = 0.08726647f;          // 5 degrees
    constexpr float kRingStep = 0.17453294f;           // 10 degrees
    constexpr float kLastRing = 1.6580628f;            // 95 degrees
    constexpr float kMovingSpeed = 2.4f;
    const uint16_t mask = mode == 1 ? 2 : 383;
    // Drawn once for the whole search, so the rings stay 10 degrees apart. A jitter of 7 degrees
    // makes the first pair 12 degrees to either side.
    const float jitter = FastRandomFloat() * kMaxJitter;

    // The start, lifted out of the water and the ground.
    Vec4 p = s;
    Vec4 surface = p;
    // Without this lift, a start below the raised sea plane would make FitCameraDistance refuse
    // every candidate. The ground is checked afterwards from the raised point, and both steps can
    // only move p up.
    if (CameraWaterSurfaceAt(&surface) && p.y < surface.y + kWaterMargin) p.y = surface.y + kWaterMargin;
    const float ground = CameraGroundHeight(p);
    if (p.y < ground + kWaterMargin) p.y = ground + kWaterMargin;
    PhysBody* body = ignored ? ignored : FindBodyAtPoint(p, nullptr, mask, 1, 0.0f);

    Vec4 dir = f;
    const float speed = v.Length();
    // Slower subjects keep their facing as direction, which also avoids dividing by a speed of
    // zero.
    if (speed >= kMovingSpeed) dir = v.Scale(1.0f / speed);

    // Where the subject will be in about two seconds.
    Vec4 aim;
    RayEndPointWithWater(&aim, p, dir, 2.0f * speed, body, mask, kClearRaySteps, kClearRayRadius);
    // Stepping back keeps the aim point off whatever surface ended the ray. At speed 10 with a
    // free path it ends up 19.5 ahead.
    if (Distance(aim, p) > 0.5f) aim.Sub(aim, dir.Scale(0.5f));

    // The sideways axis; straight up or down it is world x (the cross product would vanish).
    Vec4 side(1.0f, 0.0f, 0.0f, 0.0f);
    if (dir.x != 0.0f || dir.z != 0.0f) {
        side.Cross(Vec4(0.0f, 1.0f, 0.0f, 0.0f), dir);
        // The cross product gets shorter as dir tilts up or down. Unit length is needed for the
        // sine and cosine mix below to give unit directions.
        side.Normalise(side);
    }

    // Low enough that even a score of 0 beats it by more than the 0.05 margin.
    float best = -0.1f;
    // Near ties go to the candidate tried first, so this random sign decides which side is
    // favoured.
    const float firstSide = FastRandomFloat() < 0.5f ? 1.0f : -1.0f;
    Vec4 eye = aim;
    for (float a = kFirstRing; a <= kLastRing; a += kRingStep) {
        for (float k : {firstSide, -firstSide}) {
            const float theta = k * (a + jitter);
            Vec4 candidateDir;
            candidateDir.Add(side.Scale(SinApprox(theta)), dir.Scale(CosApprox(theta)));
            Vec4 u;
            float length = 0.0f;
            if (!FitCameraDistance(&u, &length, p, candidateDir, distance, body, mask)) continue;
            const Vec4 candidate = Along(p, u, length);
            Vec4 toCandidate;
            toCandidate.Sub(candidate, aim);
            const float reach = toCandidate.Length();
            if (reach == 0.0f) continue;  // no line to look along
            const Vec4 n = toCandidate.Scale(1.0f / reach);
            Vec4 seen;
            // Looks from the aim point back to the candidate, so that the clear stretch starts at
            // the point that must stay visible.
            RayEndPointWithWater(&seen, aim, n, reach, body, mask, kClearRaySteps, kClearRayRadius);
            const float clear = Distance(aim, seen);
            // Open share of the sight line plus share of the wanted distance. A clear 8 of 10 and
            // a length of 15 out of 20 give 1.55, and a later candidate must then exceed 1.60.
            // Smaller angles come first and so win close calls.
            const float score = clear / reach + length / distance;
            if (score > best + 0.05f) {
                best = score;
                // A partly blocked candidate is pulled in to the end of its clear stretch rather
                // than dropped.
                eye = Along(aim, n, clear);
            }
        }
    }
    *out = eye;
    return out;
}
