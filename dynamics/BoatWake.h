#pragma once
// What the boat needs of the effect manager's pool of four wake effects. The effects layer
// implements both interfaces; whoever wires the level installs the source.
#include "core/Vec4.h"

class CoreVehicle;

// One wake effect: a segment of emitters dragged behind a wake point.
class BoatWake {
public:
    virtual ~BoatWake() = default;
    // Moves the emitters' segment from the previous to the new point (the first call sets both).
    virtual void SetPosition(const Vec4& point) = 0;
    // Emission direction; speeds and colour alpha scale with strength (0 to 1).
    virtual void SetDirection(const Vec4& direction, float strength) = 0;
    virtual void StartAll() = 0;
    virtual void StopAll() = 0;
};

// The pool the wakes are held from.
class BoatWakeSource {
public:
    virtual ~BoatWakeSource() = default;
    // Writes a wake for owner (may be null) into *slot, or null when all are taken. The slot is
    // the holder's own cell and must stay put until released: the pool empties it when it hands
    // the wake to a stronger owner, so the boat reads the slot each tick instead of a copy.
    virtual void AcquireBoatWake(CoreVehicle* owner, BoatWake** slot) = 0;
    // Gives back the wake in *slot and empties the slot (an empty slot changes nothing).
    virtual void ReleaseBoatWake(BoatWake** slot) = 0;
};

// The installed pool (null: boats show no wakes). A boat takes the source when its body is
// created and returns its wakes to that same source.
void SetBoatWakeSource(BoatWakeSource* source);
BoatWakeSource* GetBoatWakeSource();
