/*
 * Holds the one shared effect port pointer, null until set.
 */
#include "animation/ShotEffectPort.h"

namespace {
ShotEffectPort* g_shotEffects = nullptr;
}

ShotEffectPort* GetShotEffectPort() { return g_shotEffects; }
void SetShotEffectPort(ShotEffectPort* port) { g_shotEffects = port; }
