#include "animation/kit/LightingStandIns.h"

#include "core/Factory.h"

namespace animkit {

KitLevel::KitLevel() { ServiceTable::Set(ServiceId::LevelSetup, this); }
KitLevel::~KitLevel() {
    if (ServiceTable::Get(ServiceId::LevelSetup) == this) ServiceTable::Clear(ServiceId::LevelSetup);
}

KitInterior::KitInterior() { ServiceTable::Set(ServiceId::InteriorLighting, this); }
KitInterior::~KitInterior() {
    if (ServiceTable::Get(ServiceId::InteriorLighting) == this) ServiceTable::Clear(ServiceId::InteriorLighting);
}

// The count, position and weight are updated even when unlit; out is then left untouched.
bool KitInterior::LightInstance(const InstanceParams& instance, InteriorLight* out, float* weight) {
    ++asks;
    lastPosition = instance.worldMatrix.Row(3);
    if (weight != nullptr) *weight = lit ? 1.0f : 0.0f;
    if (!lit) return false;
    *out = light;
    return true;
}

void KitNightLight::QueryLighting(const Vec4&, NightLighting* out) {
    ++asks;
    *out = light;
}

}  // namespace animkit
