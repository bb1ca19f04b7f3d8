#pragma once
// Keeps a character's selected weapon loaded (ObjectFactory CharacterTask): each tick of the
// player's on-foot control and of AI-driven characters, an empty clip is reloaded when the
// reserve allows, else the best usable weapon is selected and fired. It owns neither the
// character nor the weapon control. Main thread only.
#include <cstdint>

#include "core/RootObject.h"

class Character;

// The weapon commands of a character's weapon control (the control layer implements it).
class WeaponCommandSink {
public:
    static constexpr int32_t kFire = 49, kReload = 51;
    virtual ~WeaponCommandSink() = default;
    virtual void Command(int32_t command, int32_t a, int32_t b) = 0;
};

class CharacterTask : public RootObject {
public:
    void Init(Character* character, WeaponCommandSink* control) {
        character_ = character;
        control_ = control;
    }
    void Reset() {
        control_ = nullptr;
        character_ = nullptr;
    }
    void Update(int32_t flag);

    Character* GetCharacter() const { return character_; }
    WeaponCommandSink* GetControl() const { return control_; }

private:
    WeaponCommandSink* control_ = nullptr;
    Character* character_ = nullptr;
};
