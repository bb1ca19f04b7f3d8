#pragma once
// What a character's jumps, falls, hits, swimming and doors tell the layers above it: the voice
// sounds, the splash and burst effects, the pursuit system and a vehicle occupant's exit. One
// set is installed (app/ connects the live services); with none installed, or for an operation a
// set leaves at its default, nothing is told. Main thread only.
#include <cstdint>

#include "core/Matrix.h"
#include "core/Vec4.h"

class Character;
class VehicleEntityBase;

class CharacterEventPorts {
public:
    virtual ~CharacterEventPorts() = default;

    // Voice sounds at a position (the voice is the character's).
    virtual void PlayJump(const Vec4& at, uint32_t voice) { (void)at, (void)voice; }
    virtual void PlayPain(const Vec4& at, uint32_t voice) { (void)at, (void)voice; }
    virtual void PlayLanding(const Vec4& at) { (void)at; }
    virtual void PlaySplash(const Vec4& at) { (void)at; }
    // side 0 right, 1 left.
    virtual void PlaySwimSplash(const Vec4& at, int32_t side) { (void)at, (void)side; }
    virtual void PlayHitCry(const Vec4& at) { (void)at; }
    virtual void PlayDoorLocked(const Vec4& at) { (void)at; }

    // A ground burst at the position when one is free.
    virtual void StartGroundBurst(const Vec4& at) { (void)at; }
    // Splash emitters the character holds: a handle (null when none is free), switched on at the
    // point of the frame or off, and given back.
    virtual void* AcquireSplashEmitter(Character* owner) {
        (void)owner;
        return nullptr;
    }
    virtual void SwitchSplashEmitter(void* emitter, bool on, const Mat44& frame, const Vec4& localPoint) {
        (void)emitter, (void)on, (void)frame, (void)localPoint;
    }
    virtual void ReleaseSplashEmitter(void* emitter) { (void)emitter; }

    // The pursuit system: a pedestrian struck by the vehicle (null when the body had no vehicle).
    virtual void OnCharacterStruck(VehicleEntityBase* vehicle, Character* character) { (void)vehicle, (void)character; }
    // The pursuit system: the character stood on a heavy body the vehicle owns.
    virtual void OnStruckByUnitCar(VehicleEntityBase* vehicle, Character* character) { (void)vehicle, (void)character; }

    // A vehicle controller (the vehicle's GetController word) asked for an exit.
    virtual void RequestOccupantExit(void* controller, int32_t kind, int32_t value) {
        (void)controller, (void)kind, (void)value;
    }
};

// The installed set, or null. Not owned.
CharacterEventPorts* GetCharacterEventPorts();
void SetCharacterEventPorts(CharacterEventPorts* ports);
