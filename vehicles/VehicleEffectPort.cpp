/*
 * Holds the one installed effect port; the pointer is borrowed and never deleted here.
 */
#include "vehicles/VehicleEffectPort.h"

namespace {
VehicleEffectPort* g_installed = nullptr;
}  // namespace

VehicleEffectPort* VehicleEffectPort::Installed() { return g_installed; }
void VehicleEffectPort::Install(VehicleEffectPort* port) { g_installed = port; }
