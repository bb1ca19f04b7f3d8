/*
 * Keeps one program-wide set of ports, empty until Install overwrites it whole.
 */
#include "world/GameplayPorts.h"

namespace {
GameplayPorts g_ports;
}

void GameplayPorts::Install(const GameplayPorts& ports) { g_ports = ports; }
const GameplayPorts& GameplayPorts::Installed() { return g_ports; }
