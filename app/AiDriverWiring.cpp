#include "app/AiDriverWiring.h"

#include "ai/AiDriver.h"
#include "session/CollisionRegistry.h"
#include "vehicles/VehicleInterfaces.h"

namespace {
int32_t CollectRegisteredVehicles(const Vec4& p, float radiusSq, float scale, PositionedObject** out,
                                  int32_t capacity) {
    (void)scale;
    CollisionRegistry* registry = CollisionRegistry::Instance();
    if (registry == nullptr) return 0;
    int32_t n = 0;
    for (uint32_t i = 0; i < registry->Count() && n < capacity; ++i) {
        PositionedObject* o = registry->GetAt(i);
        if (o == nullptr || o->GetVehicle() == nullptr) continue;
        Vec4 q;
        o->GetPosition(&q);
        const float dx = q.x - p.x, dz = q.z - p.z;
        if (dx * dx + dz * dz <= radiusSq) out[n++] = o;
    }
    return n;
}
}  // namespace

void AiDriverWiring::Install() {
    AiNearbyVehicles::Install(CollectRegisteredVehicles);
    installed_ = true;
}

void AiDriverWiring::Uninstall() {
    if (installed_) AiNearbyVehicles::Install(nullptr);
    installed_ = false;
}
