#pragma once
// WaterSupport: floats, tips and sinks a wheeled vehicle that left the road into water. Once
// per drive sub-step it tests up to four support points (the wheel points) against the water
// and ground above them and adds buoyancy and damping to the caller's impulse accumulators.
#include <cstdint>

#include "core/Vec4.h"

struct PhysBody;
class VehicleBody;

// True when water, or (with useRay) ground found by a short downward ray, lies above the
// point; the point's y is then raised to that surface. The ray ignores excludedBody.
bool SurfaceAbovePoint(Vec4* point, bool useRay, PhysBody* excludedBody);

class WaterSupport {
public:
    static constexpr int32_t kPoints = 4;
    static constexpr float kMaxPush = 0.3f;       // depth used for buoyancy at most
    static constexpr float kReferenceMass = 1260.0f;

    WaterSupport() { Clear(); }
    void Clear();
    void Init(PhysBody* body, VehicleBody* vehicleBody);
    float MaxDepth() const { return maxDepth_; }
    // The depth of wheel i's support point; 0 for a wheel that is not present or not among
    // the four points.
    float DepthOfWheel(int32_t wheel) const;
    // Adds buoyancy and damping to both accumulators, stores the number of submerged points in
    // submergedCount (may be null) and answers the deepest point's depth.
    float Apply(Vec4* linearAccumulator, Vec4* angularAccumulator, bool useRay, int32_t* submergedCount);

    bool active() const { return active_ != 0; }
    float Weight(int32_t point) const { return weights_[point]; }
    float Depth(int32_t point) const { return depths_[point]; }

private:
    int32_t active_;
    VehicleBody* vehicleBody_;
    PhysBody* body_;
    float weights_[kPoints];
    float depths_[kPoints];
    float maxDepth_;
};
