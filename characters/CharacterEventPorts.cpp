/*
 * Keeps one process-wide pointer behind a getter and setter, null until something is installed.
 */
#include "characters/CharacterEventPorts.h"

namespace {
CharacterEventPorts* g_characterEventPorts = nullptr;
}

CharacterEventPorts* GetCharacterEventPorts() { return g_characterEventPorts; }
void SetCharacterEventPorts(CharacterEventPorts* ports) { g_characterEventPorts = ports; }
