#pragma once
// The player's control on foot. PlayerCharacterControlImpl (ObjectFactory 312) is the root the
// player's PlayerControl makes while the player walks: it owns the on-foot scheme's channel map
// and a PlayerFootController and handles the enter button (a new press mounts a ladder within
// reach or asks for the nearest vehicle). PlayerFootController (311) reads the sticks and buttons
// every tick and drives a StickController, a CharacterWeaponControl and the empty-clip task, and
// starts jumps, holds the crouch and keeps automatic targeting running when the option is on.
// The values come from the channel map only, so a replay drives it with the recorded input.
// Main thread, inside the world tick.
#include <cstdint>

#include "core/RootObject.h"
#include "session/PlayerCharacterControl.h"

class ActionTarget;
class Character;
class CharacterTask;
class CharacterWeaponControl;
class EntryControl;
class StickController;

// Asks for the nearest vehicle within 5.0 to be entered on the free side it is approached from.
void RequestEnterNearestVehicle(Character* character, EntryControl* entry, int32_t playerFlag);

class PlayerFootController : public RootObject {
public:
    enum Action : int32_t {
        kForward = 41, kRight = 42, kEnter = 43, kTurn = 44, kLook = 45, kMouseX = 46, kMouseY = 47,
        kDraw = 48, kFire = 49, kNextWeapon = 50, kReload = 51, kJump = 52, kCrouch = 54,
    };
    static constexpr int32_t kFpsDriveMode = 9;

    ~PlayerFootController() override;
    virtual void Update();
    virtual void Init(Character* character, ActionTarget* map, int32_t ignored);
    virtual Character* GetCharacter() { return character_; }

    StickController* Stick() const { return stick_; }
    CharacterWeaponControl* WeaponControl() const { return weapons_; }

private:
    ActionTarget* map_ = nullptr;
    StickController* stick_ = nullptr;
    CharacterWeaponControl* weapons_ = nullptr;
    CharacterTask* task_ = nullptr;
    Character* character_ = nullptr;
    uint8_t nextReleased_ = 1, drawReleased_ = 1, firstShot_ = 1, reloadReleased_ = 1;
    uint8_t jumpHeld_ = 0;
};

class PlayerCharacterControlImpl : public PlayerCharacterControl {
public:
    ~PlayerCharacterControlImpl() override;
    void Init(ControlledCharacter* character, ControlStateMachine* context) override;
    virtual void InitWith(Character* character, EntryControl* entry, int32_t player);
    void Update() override;

    // Mounts a ladder within reach; true when it did.
    bool LadderProbe();
    PlayerFootController* Foot() const { return foot_; }
    ActionTarget* Map() const { return map_; }

private:
    ActionTarget* map_ = nullptr;
    PlayerFootController* foot_ = nullptr;
    Character* character_ = nullptr;
    EntryControl* entry_ = nullptr;
    uint8_t enterHeld_ = 0;
};
