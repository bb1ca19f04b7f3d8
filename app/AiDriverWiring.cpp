/*
 * Connects the AI drivers' nearby-vehicle query to the traffic manager through an installed
 * callback. Uninstall clears that callback only if this object installed it.
 */
#include "app/AiDriverWiring.h"

#include "ai/AiDriver.h"
#include "traffic/TrafficAccess.h"
#include "vehicles/VehicleEntityBase.h"

namespace {
// The drivers' nearby vehicles are the traffic manager's (none without one).
int32_t CollectTrafficVehicles(const Vec4& p, float radiusSq, float halfHeight, PositionedObject** out,
                               int32_t capacity) {
    // Bounds the stack buffer: a caller asking for 100 gets at most 64.
    constexpr int32_t kMax = 64;
    VehicleEntityBase* found[kMax];
    const uint32_t n = TrafficCollectVehicles(p.x, p.y, p.z, radiusSq, halfHeight, found,
                                              static_cast<uint32_t>(capacity < kMax ? capacity : kMax));
    int32_t kept = 0;
    // Packs the non-null results to the front, so the returned count matches the filled part of
    // out.
    for (uint32_t i = 0; i < n; ++i)
        if (found[i] != nullptr) out[kept++] = found[i];
    return kept;
}
}  // namespace

void AiDriverWiring::Install() {
    AiNearbyVehicles::Install(CollectTrafficVehicles);
    installed_ = true;
}

void AiDriverWiring::Uninstall() {
    if (installed_) AiNearbyVehicles::Install(nullptr);
    installed_ = false;
}
