#pragma once
// The player's on-foot control (ObjectFactory 312): the on-foot scheme's actions move the
// character. The characters layer registers it; without it the player has no on-foot control.
#include "core/RootObject.h"

class ControlledCharacter;
class ControlStateMachine;

class PlayerCharacterControl : public RootObject {
public:
    // The character on foot and the state machine whose entry it requests (player index 0).
    virtual void Init(ControlledCharacter* character, ControlStateMachine* context) = 0;
    // Once per tick.
    virtual void Update() = 0;
};
