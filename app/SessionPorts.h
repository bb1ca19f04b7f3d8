#pragma once
// The gameplay ports that lead to session services, reading the service slot at every call so
// that they follow the service as it comes and goes: controller rumble for hard contacts of the
// player's body (RumbleEffects, slot 159) and blasts (the impact resolver, slot 155, through its
// ExplosionFace), which every vehicle's fuel explosion also uses. Without the service (or its
// face) a call does nothing. SessionPorts.cpp also registers the sound tables' faces that the
// impact resolver plays shots, impacts and hit cries through, and the pickups their sounds (the
// pick-up sound: the voices' 2D player sample; the heal sound: their player sample Q).
#include <cstdint>

#include "vehicles/VehicleServices.h"
#include "world/GameplayPorts.h"

class RumbleEffectsPort : public RumbleSink {
public:
    // RumbleEffects::ImpactRumble (player, strength).
    void Rumble(int32_t player, float strength) override;
};

class ImpactResolverPort : public ExplosionSink, public VehicleBlasts {
public:
    void Explode(const Vec4& position, float strength, float radius, int32_t kind, int32_t variant) override;

    // The one port the start-up gives every vehicle core.
    static ImpactResolverPort& Shared();
};
