/*
 * Answers traffic's questions about the world by looking up the service behind each one on every
 * call, so no service pointer is kept here and an absent service yields null, false or zeros.
 * Callers take the current source from Installed, which returns whatever Install last set.
 */
#include "traffic/TrafficWorldSource.h"

#include "core/Factory.h"
#include "world/ModelBank.h"
#include "world/ProximityRegistry.h"
#include "world/StreamRegion.h"
#include "world/StreamScheduler.h"

namespace {
TrafficWorldSource g_trafficWorldSourceLive;
// Never null, because Install turns null into the live source. The pointer does not own its
// target, so an installed source must outlive its use.
TrafficWorldSource* g_installed = &g_trafficWorldSourceLive;
}  // namespace

VehicleBody* TrafficWorldSource::GetBody(int32_t model) {
    ModelBank* bank = ServiceTable::Get<ModelBank>(ServiceId::ModelBank);
    return bank ? bank->GetBody(model) : nullptr;
}

bool TrafficWorldSource::GetFocus(float* x, float* z, float* radius) {
    auto* scheduler = ServiceTable::Get<StreamScheduler>(ServiceId::StreamScheduler);
    StreamRegion* focus = scheduler ? scheduler->PrimaryRegion() : nullptr;
    // On false, x, z and radius stay unwritten.
    if (focus == nullptr) return false;
    focus->Position(x, z);
    *radius = focus->EffectiveRadius();
    return true;
}

void TrafficWorldSource::RegionMotion(float* speed, float* dx, float* dz) {
    *speed = *dx = *dz = 0.0f;
    if (ProximityRegistry* proximity = ProximityRegistry::Get()) {
        *speed = proximity->PrimaryRegionSpeed();
        proximity->PrimaryRegionDirection(dx, dz);
    }
}

TrafficWorldSource& TrafficWorldSource::Installed() { return *g_installed; }
void TrafficWorldSource::Install(TrafficWorldSource* source) { g_installed = source ? source : &g_trafficWorldSourceLive; }
