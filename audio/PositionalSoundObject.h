#pragma once
// A game object a positional sound can follow (characters and other objects above the audio
// layer derive from it). The positional sound tables ask it for its position while the sound
// plays; when the object is destroyed it tells every live table to forget it, so a sound never
// reads an object that is gone.
#include "core/Vec4.h"

class PositionalSoundObject {
public:
    PositionalSoundObject() = default;
    PositionalSoundObject(const PositionalSoundObject&) = delete;
    PositionalSoundObject& operator=(const PositionalSoundObject&) = delete;

    virtual Vec4 SoundPosition() const = 0;
    virtual Vec4 SoundVelocity() const = 0;

protected:
    virtual ~PositionalSoundObject();
};
