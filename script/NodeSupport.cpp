/*
 * Gives the node families shared access to the game clock, the player, an actor's interfaces and
 * the presentation port. Lookups go through services or interfaces that may be absent, and then
 * give zero, null or false. Condition nodes fire through one function, so the general wires go
 * before the value's own.
 */
#include "script/NodeSupport.h"

#include "cameras/PlayerControlHook.h"
#include "core/GameClock.h"
#include "core/ImplementationSwitch.h"
#include "platform/Debug.h"
#include "script/WholeNumber.h"
#include "script/Wires.h"
#include "session/MissionEntityTemplate.h"
#include "session/MissionVehicle.h"
#include "session/WorldSession.h"

// For example, 240 ticks give about 2 seconds.
float NodeGameSeconds() {
    const GameClock* clock = ServiceTable::Get<GameClock>(ServiceId::GameClock);
    return clock ? float(clock->Ticks()) * kNodeTickSeconds : 0.0f;
}

bool NodeInReplay() { return ImplementationSwitch::Current(GetGlobalSwitchId()) != 0; }

PlayerControlHook* NodePlayer() {
    WorldSession* session = WorldSession::Live();
    return session ? session->GetPlayer(0) : nullptr;
}

bool NodeActorPosition(MissionEntityTemplate* actor, Vec4* out) {
    auto* placed = QueryInterface<AiObjectInterface>(actor);
    if (!placed) return false;
    placed->GetPosition(out);
    return true;
}

PositionedObject* NodeActorMoving(MissionEntityTemplate* actor) { return QueryInterface<PositionedObject>(actor); }

VehicleEntityBase* NodeActorVehicle(MissionEntityTemplate* actor) {
    auto* control = actor ? static_cast<VehicleControlInterface*>(actor->GetInterface(InterfaceKind::kVehicleControl))
                          : nullptr;
    return control ? control->GetVehicle() : nullptr;
}

// With flags 4 only a true value fires; with 12 either value does.
bool FireAtStart(const WireCollection& wires, bool value, uint32_t flags) {
    if (!(flags & (value ? 4u : 8u))) return false;
    FireCondition(wires, value);
    return true;
}

void FireCondition(const WireCollection& wires, bool value) {
    if (value) {
        FireOn(wires);
        FireTrue(wires);
    } else {
        FireOff(wires);
        FireFalse(wires);
    }
}

#include "script/ScriptNodePorts.h"

namespace {
ScriptNodePort g_neutralNodePort;
ScriptNodePort* g_nodePort = nullptr;
}  // namespace

// Callers need no null check: the neutral port answers until one is set, and again after null is
// set.
ScriptNodePort& NodePort() { return g_nodePort ? *g_nodePort : g_neutralNodePort; }
// The port is not owned and must outlive its use here.
void SetScriptNodePort(ScriptNodePort* port) { g_nodePort = port; }

// The caller puts the default in *out first, since the failure message prints it as the value
// kept.
bool PropertyWholePart(float v, int32_t* out, const char* node, const char* property) {
    if (WholePart(v, out)) return true;
    platform::DebugPrintf("%s: \"%s\" %g is no whole number in range, default %d kept\n", node, property, double(v),
                          *out);
    return false;
}
