#pragma once
// Two small controllers over one Character. CharacterTurnControl (ObjectFactory 103) turns a wish
// to move or turn on the spot into a turn action or a motion step. CharacterWeaponControl
// (ObjectFactory 136) turns the weapon commands 48 draw/holster, 49 fire, 50 next weapon and
// 51 reload into the character's weapon operations and keeps a rate of fire; it is also the
// weapon control the player's boat driving is given (VehicleWeaponControl) and the one the
// empty-clip task commands (WeaponCommandSink). Neither owns the
// character. Main thread, inside the world tick.
#include <cstdint>

#include "characters/CharacterTask.h"
#include "core/RootObject.h"
#include "core/Vec4.h"
#include "vehicles/PlayerDrivingController.h"
#include "vehicles/VehicleInterfaces.h"

class Character;
class CharacterActionInterface;

class CharacterTurnControl : public RootObject {
public:
    // Binds to the character that owns the interface (none for null).
    virtual void Init(Character* character);
    // rate in radians per second, positive to the right; a zero direction with a rate turns on the
    // spot (the action's handle), anything else is a motion step (its answer, 0).
    virtual int32_t Command(float rate, const Vec4& direction, int32_t mode);

private:
    CharacterActionInterface* actions_ = nullptr;
    Character* character_ = nullptr;
};

// The boat weapon's aim as a character's aim object: from the chest towards the aim record's
// target point.
class ExternalAimObject : public AiPositionedObject {
public:
    void GetPosition(Vec4* out) override;
    void GetMatrix(Mat44* out) override;
    void GetDirection(Vec4* out) override;
    Character* character = nullptr;
    const VehicleAimRecord* record = nullptr;
};

// A character as the boat's weapon mode reaches it. While the handed aim record is valid the
// character aims (and fires) along it: UpdateAim makes it the aim object, with the flag that
// puts it before any target; SetExternalAim (none) gives the character its own aim back.
class CharacterWeaponOccupant : public VehicleWeaponOccupant {
public:
    explicit CharacterWeaponOccupant(Character* character_) : character(character_) {}
    uint32_t GetAnimationFlags() override { return flags; }
    void SetAnimationFlags(uint32_t value) override { flags = value; }
    void ApplyAnimationFlags() override {}
    void SetExternalAim(VehicleAimRecord* aim, VehicleAimRecord* second) override;
    void UpdateAim() override;
    bool HasCurrentWeapon() override;
    bool IsWeaponBusy() override;
    int32_t CurrentWeaponState() override { return 0; }
    void RaiseWeapon() override;
    void SendAnimationEvent(int32_t event) override;
    void RunIdle() override;

    Character* character;
    uint32_t flags = 0;
    ExternalAimObject aimObject;
};

class CharacterWeaponControl : public RootObject, public VehicleWeaponControl, public WeaponCommandSink {
public:
    static constexpr int32_t kDrawOrHolster = 48, kFire = 49, kNextWeapon = 50, kReload = 51;
    // The weapon kind that never fires before the controller's cool-down has run out.
    static constexpr int32_t kLauncherKind = 8;

    virtual void Init(Character* character);
    // Inert until the next Init.
    virtual void Detach();
    // Once per tick, after the tick's commands.
    virtual void TickControl();

    // VehicleWeaponControl: the occupant is a CharacterWeaponOccupant (the only class that is one).
    void SetCharacter(VehicleWeaponOccupant* occupant) override;
    // For fire, shootNow is the first-press flag and advance slides the shot origin along the line
    // of fire; the other commands ignore both.
    void Command(int32_t id, int32_t shootNow, float advance) override;
    // WeaponCommandSink: the empty-clip task's commands (b is the advance).
    void Command(int32_t id, int32_t shootNow, int32_t advance) override { Command(id, shootNow, float(advance)); }
    bool Tick() override {
        TickControl();
        return false;
    }

    float Cooldown() const { return cooldown_; }
    Character* GetCharacter() const { return character_; }

private:
    Character* character_ = nullptr;
    CharacterActionInterface* actions_ = nullptr;
    float cooldown_ = 0.0f;
    uint8_t firedThisTick_ = 0;
    uint8_t firedLastTick_ = 0;
};
