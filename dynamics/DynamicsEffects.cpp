/*
 * Keeps one global effect port, borrowed rather than owned, null until installed.
 */
#include "dynamics/DynamicsEffects.h"

namespace {
DynamicsEffectPort* g_effects = nullptr;
}  // namespace

void SetDynamicsEffects(DynamicsEffectPort* port) { g_effects = port; }
DynamicsEffectPort* DynamicsEffects() { return g_effects; }
