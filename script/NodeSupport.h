#pragma once
// Small helpers the node families share: pooled creation, the game time, play mode, the
// player, actor positions and the condition-node firing convention.
#include <cstdint>
#include <new>

#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "core/Vec4.h"
#include "script/MissionSections.h"
#include "script/ScriptNode.h"

class MissionEntityTemplate;
class PlayerControlHook;
class PositionedObject;
class AiObjectInterface;
class VehicleEntityBase;

// Small nodes take a pool-14 block; outside a run (no pool, or it is used up) the heap serves.
template <class T>
RootObject* CreateNodeInPool() {
    if (void* block = MemoryPools::Alloc(kScriptNodePool)) return new (block) T();
    return new T();
}

inline constexpr float kNodeTickSeconds = 0.008333334f;

// Game time in seconds (clock ticks x 1/120); 0 without a clock.
float NodeGameSeconds();
// A replay is being played back (play-mode switch not 0).
bool NodeInReplay();
// Local player 0 of the world session, or null.
PlayerControlHook* NodePlayer();
// The actor's placed-object (kind 6) position; false (out untouched) without it.
bool NodeActorPosition(MissionEntityTemplate* actor, Vec4* out);
// The actor's moving-object interface (kind 10), or null.
PositionedObject* NodeActorMoving(MissionEntityTemplate* actor);
// The actor's live vehicle (vehicle-control interface, kind 12), or null.
VehicleEntityBase* NodeActorVehicle(MissionEntityTemplate* actor);
// FireOn + FireTrue for true, FireOff + FireFalse for false.
void FireCondition(const WireCollection& wires, bool value);
// At a condition node's start: fires the value when "pFlags" asks for it (bit 2 true, bit 3
// false); whether it fired.
bool FireAtStart(const WireCollection& wires, bool value, uint32_t flags);
