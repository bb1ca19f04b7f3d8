#include "characters/CharacterEventPorts.h"

namespace {
CharacterEventPorts* g_ports = nullptr;
}

CharacterEventPorts* GetCharacterEventPorts() { return g_ports; }
void SetCharacterEventPorts(CharacterEventPorts* ports) { g_ports = ports; }
