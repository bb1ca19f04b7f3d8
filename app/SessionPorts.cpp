#include "app/SessionPorts.h"

#include "core/Factory.h"
#include "session/RumbleEffects.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/VehicleVariant.h"
#include "world/LevelServiceFaces.h"

void RumbleEffectsPort::Rumble(int32_t player, float strength) {
    if (RumbleEffects* rumble = ServiceTable::Get<RumbleEffects>(ServiceId::RumbleEffects))
        rumble->ImpactRumble(player, strength);
}

void ImpactResolverPort::Explode(const Vec4& position, float strength, float radius, int32_t kind, int32_t variant) {
    RootObject* resolver = ServiceTable::Get(ServiceId::ImpactResolver);
    const ExplosionFace* face = LevelFaces<ExplosionFace>::Get(ServiceId::ImpactResolver);
    if (resolver != nullptr && face != nullptr && face->explode != nullptr)
        face->explode(resolver, position, strength, radius, kind, variant);
}

ImpactResolverPort& ImpactResolverPort::Shared() {
    static ImpactResolverPort port;
    return port;
}

namespace {

class VariantCoreAccess : public VehicleVariant {
public:
    static CoreVehicle* TakeCoreOf(VehicleVariant* variant) {
        bool (VehicleVariant::*take)() = &VariantCoreAccess::TakeCore;
        return (variant->*take)() ? variant->Core() : nullptr;
    }
};

bool IsCoreVehicleClass(int32_t vehicleClass) {
    const ObjectId id = static_cast<ObjectId>(vehicleClass);
    return id == ObjectId::CoreVehicle || id == ObjectId::CoreVehicle281 || id == ObjectId::CoreVehicle293 ||
           id == ObjectId::CoreVehicle294;
}

}  // namespace

void WireVehicleBlasts(VehicleEntityBase* vehicle, int32_t vehicleClass) {
    if (vehicle == nullptr) return;
    // The vehicle pools hold the core classes and the variants, nothing else.
    CoreVehicle* core = IsCoreVehicleClass(vehicleClass)
                            ? static_cast<CoreVehicle*>(vehicle)
                            : VariantCoreAccess::TakeCoreOf(static_cast<VehicleVariant*>(vehicle));
    if (core != nullptr) core->blasts = &ImpactResolverPort::Shared();
}
