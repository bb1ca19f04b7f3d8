/*
 * Keeps one process-wide session pointer, null until Install sets it; Installed reads it.
 */
#include "audio/VehicleSoundSession.h"

namespace {
VehicleSoundSession* g_session = nullptr;
}  // namespace

void VehicleSoundSession::Install(VehicleSoundSession* session) { g_session = session; }

VehicleSoundSession* VehicleSoundSession::Installed() { return g_session; }
