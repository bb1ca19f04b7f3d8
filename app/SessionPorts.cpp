#include "app/SessionPorts.h"

#include "core/Factory.h"
#include "session/RumbleEffects.h"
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
