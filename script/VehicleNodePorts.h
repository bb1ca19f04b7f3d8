#pragma once
// What the vehicle-centred script nodes and the car transporter ask of the layers above the
// script (the player's control, characters, entity link groups, the HUD, sounds, the
// animated world objects). Every operation has a neutral default; app/VehicleNodeWiring
// installs the live answers for the run and tests install recording ones.
#include <cstdint>

#include "core/Factory.h"
#include "core/Matrix.h"
#include "core/Vec4.h"
#include "session/PropertySource.h"

class ActionTarget;
class Character;
class MissionEntity;
class MissionEntityTemplate;
class PositionedObject;
class RenderView;
class VehicleEntityBase;

class VehicleNodePorts {
public:
    virtual ~VehicleNodePorts() = default;

    // ---- the player (player 0) ----
    // The player's control state kind (1 on foot); 0 without a player.
    virtual int32_t PlayerStateKind() { return 0; }
    // The vehicle the player sits in while its control machine can exit, else null.
    virtual VehicleEntityBase* PlayerVehicle() { return nullptr; }
    virtual Character* PlayerCharacter() { return nullptr; }

    // ---- characters ----
    virtual void SetTransformOverride(Character*, const Mat44&) {}
    // The character an actor's entity controls, or null.
    virtual Character* CharacterOf(MissionEntityTemplate*) { return nullptr; }
    virtual bool CharacterPosition(Character*, Vec4*) { return false; }
    // Weapon kind with clips into the inventory; limited: the clips are all there is.
    virtual void GiveWeapon(Character*, int32_t kind, int32_t clips, bool limited) {
        (void)kind, (void)clips, (void)limited;
    }
    virtual void StartAction(Character*, int32_t action) { (void)action; }
    // The character's button press (its press action with argument 0).
    virtual void PressButton(Character*) {}
    // Stands free of a vehicle seat.
    virtual void StandFree(Character*) {}
    virtual void AttachTo(Character*, PositionedObject*, const Vec4& offset) { (void)offset; }
    virtual int32_t GetVariant(Character*) { return 0; }
    virtual void SetVariant(Character*, int32_t variant) { (void)variant; }
    virtual Vec4 GetSeatOffset(Character*) { return Vec4(0, 0, 0, 1); }
    virtual void SetSeatOffset(Character*, const Vec4&) {}

    // ---- armed pedestrians (population, behaviours) ----
    // A pedestrian of the type mask (chosen with the random word) seated on the vehicle at the
    // offset; null when none could be made.
    virtual Character* SpawnGunman(VehicleEntityBase* vehicle, const Vec4& offset, uint32_t typeMask, uint32_t word) {
        return (void)vehicle, (void)offset, (void)typeMask, (void)word, nullptr;
    }
    // Yaw, the weapon kind with 4 clips and unlimited ammunition, personality 3, a reset AI timer
    // and the damage scale.
    virtual void ArmGunman(Character*, float yaw, int32_t weaponKind, float armour) {
        (void)yaw, (void)weaponKind, (void)armour;
    }
    virtual void ReleaseCharacter(Character*) {}
    // 0 for a dead character.
    virtual float CharacterHealth(Character*) { return 0.0f; }
    virtual void SetCharacterHealth(Character*, float health) { (void)health; }
    // Stands the character upright outside its vehicle.
    virtual void StandUpright(Character*) {}
    // The ammunition display of overlay slot 0.
    virtual void SetAmmoDisplay(bool on, int32_t kind, int32_t rounds, int32_t total) {
        (void)on, (void)kind, (void)rounds, (void)total;
    }
    // The target arrow along a shot line, in the view being drawn.
    virtual void UpdateTargetArrow(RenderView* view, const Vec4& origin, const Vec4& direction) {
        (void)view, (void)origin, (void)direction;
    }
    virtual void PlayReloadSound(Character*) {}
    virtual void RemoveWeapon(Character*, int32_t kind) { (void)kind; }
    // The rear gunner's look camera (level 3 of the world session) from eye to target; a null
    // eye hands the level back.
    virtual void PlaceGunnerCamera(const Vec4* eye, const Vec4& target) { (void)eye, (void)target; }
    // The thrown proximity charges (at most five): count, n-th position, trigger.
    virtual int32_t CountProximityCharges() { return 0; }
    virtual Vec4 ProximityChargePosition(int32_t n) { return (void)n, Vec4(0, 0, 0, 1); }
    virtual void TriggerProximityCharge(int32_t n) { (void)n; }

    // ---- entity link groups ----
    // The joining entity's group moves into the group of `into`.
    virtual void MergeLinks(MissionEntity* into, MissionEntity* joining) { (void)into, (void)joining; }
    virtual void SplitLinks(MissionEntity*) {}

    // ---- HUD (overlay slot 0, element type numbers) ----
    virtual void ShowElement(int32_t element) { (void)element; }
    virtual void HideElement(int32_t element) { (void)element; }
    virtual void SetElementValue(int32_t element, float fraction) { (void)element, (void)fraction; }
    virtual void SetElementText(int32_t element, TextRef text) { (void)element, (void)text; }
    virtual void SetTargetArrow(bool on) { (void)on; }
    // Text at (x, y) in screen fractions, style as TextStyle (0 left, 1 right, 2 centred).
    virtual void DrawText(TextRef text, float x, float y, int32_t style, float scale) {
        (void)text, (void)x, (void)y, (void)style, (void)scale;
    }
    virtual void DrawString(const char* text, float x, float y, int32_t style, float scale) {
        (void)text, (void)x, (void)y, (void)style, (void)scale;
    }

    // ---- sounds ----
    // A looping warning of bank and sample; 0 when none plays.
    virtual uint32_t PlayWarning(uint8_t bank, uint8_t sample) { return (void)bank, (void)sample, 0u; }
    virtual void StopWarning(uint32_t handle) { (void)handle; }

    // ---- input ----
    // A channel map of player 0 for the control scheme (the InputRecorder's); null without one.
    virtual ActionTarget* CreateChannelMap(ObjectId scheme);
    virtual void ReleaseChannelMap(ActionTarget* map);

    // ---- options, messages and traffic ----
    // The gameplay options select miles.
    virtual bool UsesMiles() { return false; }
    // The traffic manager's route: the nearest lane to each point; count 0 clears it. False
    // without a traffic manager.
    virtual bool SetTrafficRoute(const Vec4* points, int32_t count) { return (void)points, (void)count, false; }

    // ---- world ----
    // Plays an animated world object of the cell (-4, -4) forward (raise) or back (lower); false
    // when the index lies in none of its animated ranges.
    virtual bool PlayAnimatedObject(uintptr_t index, bool forward) { return (void)index, (void)forward, false; }
};

// Never null: the neutral ports until some are installed; null puts the neutral ones back.
VehicleNodePorts* GetVehicleNodePorts();
void SetVehicleNodePorts(VehicleNodePorts* ports);
