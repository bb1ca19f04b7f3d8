/*
 * Keeps one borrowed pointer to the installed ports and falls back to a static default set.
 */
#include "characters/PopulationPorts.h"

namespace {

PopulationPorts g_defaults;
PopulationPorts* g_installed = nullptr;

}  // namespace

PopulationPorts& GetPopulationPorts() { return g_installed != nullptr ? *g_installed : g_defaults; }

void SetPopulationPorts(PopulationPorts* ports) { g_installed = ports; }
