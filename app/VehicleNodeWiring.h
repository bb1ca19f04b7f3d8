#pragma once
// The vehicle-centred script nodes' ports as the running game answers them: the player's
// control state and vehicle through the world session, the player character and the actors'
// characters through the characters layer, character actions (start, stand free, attach,
// transform override), weapons into a character's inventory, gunmen from the pedestrian
// population (spawned on a vehicle, armed, released), the reload sound through the
// population's ports, the entities' link groups (merge and split), the HUD's elements of
// overlay 0 (show, hide, bar value, mission text), looping warning sounds on the sound engine,
// and the area clearance node's count of the world's category-3 objects inside an area. Still
// neutral: animated world objects, seat offsets and variants, the target arrow and ammunition
// display (the HUD has no entry for them), the thrown-charge queries (no thrown charges live in
// the game) and the traffic route (the traffic manager keeps no route list). Installed by
// GameBootstrap.
#include "script/VehicleNodePorts.h"

class VehicleNodeWiring : public VehicleNodePorts {
public:
    void Install();
    void Uninstall();

    int32_t PlayerStateKind() override;
    VehicleEntityBase* PlayerVehicle() override;
    Character* PlayerCharacter() override;
    void SetTransformOverride(Character* character, const Mat44& matrix) override;
    bool CharacterPosition(Character* character, Vec4* out) override;
    void StartAction(Character* character, int32_t action) override;
    void StandFree(Character* character) override;
    void AttachTo(Character* character, PositionedObject* object, const Vec4& offset) override;
    void GiveWeapon(Character* character, int32_t kind, int32_t clips, bool limited) override;
    void RemoveWeapon(Character* character, int32_t kind) override;
    float CharacterHealth(Character* character) override;
    void SetCharacterHealth(Character* character, float health) override;

    Character* SpawnGunman(VehicleEntityBase* vehicle, const Vec4& offset, uint32_t typeMask, uint32_t word) override;
    void ArmGunman(Character* character, float yaw, int32_t weaponKind, float armour) override;
    void ReleaseCharacter(Character* character) override;
    void PlayReloadSound(Character* character) override;

    void MergeLinks(MissionEntity* into, MissionEntity* joining) override;
    void SplitLinks(MissionEntity* entity) override;

    void ShowElement(int32_t element) override;
    void HideElement(int32_t element) override;
    void SetElementValue(int32_t element, float fraction) override;
    void SetElementText(int32_t element, TextRef text) override;

    // The handle is the voice's index + 1; a warning whose voice went to another sound is not
    // stopped.
    uint32_t PlayWarning(uint8_t bank, uint8_t sample) override;
    void StopWarning(uint32_t handle) override;

    // Category-3 world objects within the area's radius of its position that its zone contains
    // (at most 256 looked at); 0 without a world manager, zone or position.
    static int32_t CountAreaObjects(MissionEntityTemplate* area);

private:
    struct Warning {
        uint8_t bank = 0, sample = 0;
        bool playing = false;
    };
    static constexpr int kWarningCount = 8;
    Warning warnings_[kWarningCount];
};
