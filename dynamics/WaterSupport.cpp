/*
 * Finds how deep each support point of a vehicle lies under a surface and turns that into pushes
 * on the caller's accumulators. Init ties the object to a body and fills the point weights; Apply
 * then does the work on each call, asking SurfaceAbovePoint about every point it uses. The weights
 * carry over between calls: they shrink while a point is under and grow back when it is clear, so
 * a vehicle slowly loses its lift. DepthOfWheel and MaxDepth report what the last Apply stored.
 */
#include "dynamics/WaterSupport.h"

#include "core/Matrix.h"
#include "dynamics/DynamicsWater.h"
#include "dynamics/VehicleBody.h"
#include "physics/PhysBody.h"
#include "physics/PhysQuery.h"
#include "physics/PhysWorld.h"

namespace {

constexpr uint16_t kSurfaceRayMask = 0x17F;
constexpr float kRayRise = 1.0f;
constexpr float kRayLength = 2.0f;
constexpr float kMassScale = 0.0007936508f;  // 1 / 1260
constexpr float kWeightRecovery = 1.05f;
constexpr float kWeightDecay = 0.985f;
constexpr float kMaxWeight = 0.5f;
constexpr float kDampingSpeed = 0.06f;
constexpr float kDrag = 20.0f;
constexpr float kSpinDrag = 100.0f;

float WaterSupportClampTo(float v, float low, float high) { return v < low ? low : (v > high ? high : v); }

}  // namespace

bool SurfaceAbovePoint(Vec4* point, bool useRay, PhysBody* excludedBody) {
    const float level = DynamicsWaterHeight();
    // Water is tried first and ends the search, so the ray is cast only for points that are not
    // under water.
    if (point->y < level && DynamicsWaterContains(point->x, point->z)) {
        point->y = level;
        return true;
    }
    if (!useRay || g_phys.world == nullptr) return false;
    PhysRay ray{};
    ray.ignored = excludedBody;
    // The ray starts 1 above the point and reaches 1 below it, so it can meet ground that the
    // point has already sunk into.
    ray.origin.SetXyz(point->x, point->y + kRayRise, point->z);
    ray.direction.SetXyz(0.0f, -1.0f, 0.0f);
    ray.length = kRayLength;
    ray.mask = kSurfaceRayMask;
    PhysRayHit hit;
    PhysWorld::RayCast(g_phys.world, &ray, &hit, 0, 0.0f, nullptr, nullptr);
    if (hit.result != PhysRayHit::kHit) return false;
    // For a point at y = 5, a hit at distance 0.4 puts the surface at 5.6 and counts; one at 1.3
    // puts it at 4.7, below the point, and is refused.
    const float surface = point->y + kRayRise - hit.distance;
    if (!(surface > point->y)) return false;
    point->y = surface;
    return true;
}

void WaterSupport::Clear() {
    active_ = 0;
    vehicleBody_ = nullptr;
    body_ = nullptr;
    for (int32_t k = 0; k < kPoints; ++k) {
        weights_[k] = 0.0f;
        depths_[k] = 0.0f;
    }
    maxDepth_ = 0.0f;
}

void WaterSupport::Init(PhysBody* body, VehicleBody* vehicleBody) {
    Clear();
    active_ = 1;
    vehicleBody_ = vehicleBody;
    body_ = body;
    // Must come after Clear, which zeroes the weights: recovery in Apply multiplies, so a weight
    // of zero would never grow again.
    for (float& w : weights_) w = kMaxWeight;
}

float WaterSupport::DepthOfWheel(int32_t wheel) const {
    if (vehicleBody_ == nullptr || wheel < 0 || wheel >= VehicleBody::kWheelSlots) return 0.0f;
    if (!vehicleBody_->HasWheel(wheel)) return 0.0f;
    // depths_ is indexed by rank among the wheels present, not by slot. With only slots 2 and 3
    // fitted, wheel 3 has one wheel before it and reads depths_[1], which Apply filled from wheel
    // point 3.
    int32_t before = 0;
    for (int32_t i = 0; i < wheel; ++i)
        if (vehicleBody_->HasWheel(i)) ++before;
    // Six-wheel vehicles: only four points are kept.
    return before < kPoints ? depths_[before] : 0.0f;
}

float WaterSupport::Apply(Vec4* linear, Vec4* angular, bool useRay, int32_t* submergedCount) {
    maxDepth_ = 0.0f;
    if (submergedCount) *submergedCount = 0;
    if (body_ == nullptr || vehicleBody_ == nullptr) return 0.0f;

    int32_t present = 0;
    for (int32_t i = 0; i < VehicleBody::kWheelSlots; ++i)
        if (vehicleBody_->HasWheel(i)) ++present;
    // Exactly two wheels means wheel points 2 and 3, stored at indices 0 and 1; any other number
    // uses points 0 to 3.
    const int32_t first = present == 2 ? 2 : 0;
    const int32_t count = present == 2 ? 2 : kPoints;

    Vec4 v;
    Vec4 w;
    PhysBody::GetLinearVelocity(body_, &v);
    PhysBody::GetAngularVelocity(body_, &w);
    const float* hp = vehicleBody_->HandlingParams();
    const float c = hp[0] * kMassScale;
    // Above the reference mass buoyancy is scaled down while drag grows: hp[0] = 2520 gives c = 2
    // and k = 0.5. Lighter vehicles keep k = 1.
    const float k = c > 1.0f ? 1.0f / c : 1.0f;
    const Mat44& m = *PhysBody::GetMatrix(body_);
    const Vec4& position = *PhysBody::GetPosition(body_);
    const bool upright = m.m[1][1] > 0.0f;

    int32_t submerged = 0;
    for (int32_t point = 0; point < count; ++point) {
        depths_[point] = 0.0f;
        Vec4 local;
        vehicleBody_->WheelPoint(&local, first + point, false);
        local.w = 1.0f;
        Vec4 p;
        p.SetXyz(local.x * m.m[0][0] + local.y * m.m[1][0] + local.z * m.m[2][0] + m.m[3][0],
                 local.x * m.m[0][1] + local.y * m.m[1][1] + local.z * m.m[2][1] + m.m[3][1],
                 local.x * m.m[0][2] + local.y * m.m[1][2] + local.z * m.m[2][2] + m.m[3][2]);
        Vec4 q = p;
        float h = 0.0f;
        if (SurfaceAbovePoint(&q, useRay, body_)) {
            h = q.y - p.y;
            depths_[point] = h;
            if (h > maxDepth_) maxDepth_ = h;
            // Capped only after depths_ and maxDepth_ are stored, so callers see the true depth
            // while buoyancy stops growing at kMaxPush.
            if (h > kMaxPush) h = kMaxPush;
        }
        if (!(h > 0.0f)) {
            // A clear point regains 5% per call up to kMaxWeight, but only while the body's up
            // axis points upwards; an overturned vehicle does not recover its lift.
            if (upright) weights_[point] = WaterSupportClampTo(weights_[point] * kWeightRecovery, 0.0f, kMaxWeight);
            continue;
        }
        ++submerged;
        Vec4 r;
        r.SetXyz(p.x - position.x, p.y - position.y, p.z - position.z);
        // u = v + w x r
        const Vec4 u(v.x + w.y * r.z - w.z * r.y, v.y + w.z * r.x - w.x * r.z, v.z + w.x * r.y - w.y * r.x, 0.0f);
        const float buoyancy = hp[1] * weights_[point] * h * k;
        // The vertical speed is clamped first, so damping never exceeds 0.06 x hp[2] per point,
        // however fast the fall.
        const float damping = -WaterSupportClampTo(u.y, -kDampingSpeed, kDampingSpeed) * hp[2];
        const float drag = -kDrag * c;
        linear->x += u.x * drag;
        linear->y += buoyancy + damping;
        linear->z += u.z * drag;
        // r x (0, b, 0) = (-r.z b, 0, r.x b)
        angular->x += -r.z * buoyancy - w.x * kSpinDrag * c;
        angular->y += -w.y * kSpinDrag * c;
        angular->z += r.x * buoyancy - w.z * kSpinDrag * c;
        // Decays after use, so this call pushed with the old weight; about 46 submerged calls
        // halve it.
        weights_[point] *= kWeightDecay;
    }
    if (submergedCount) *submergedCount = submerged;
    return maxDepth_;
}
