/*
 * Holds the shared fallback debris sink as a plain pointer, null until installed.
 */
#include "vehicles/VehicleServices.h"

namespace {
VehicleDebrisSink* g_debrisSink = nullptr;
}

VehicleDebrisSink* VehicleDebrisSink::Installed() { return g_debrisSink; }

void VehicleDebrisSink::Install(VehicleDebrisSink* sink) { g_debrisSink = sink; }
