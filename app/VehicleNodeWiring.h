#pragma once
// The vehicle-centred script nodes' ports as the running game answers them: the player's
// control state and vehicle through the world session, the player character and the actors'
// characters through the characters layer, character actions (start, press, stand free, attach,
// transform override, drive-mode variant, seat offset), weapons into a character's inventory,
// gunmen from the pedestrian population (spawned on a vehicle, armed, released), the reload
// sound through the population's ports, the entities' link groups (merge and split), the HUD
// (overlay 0's elements and ammunition, the target arrow, texts in the HUD's view), looping
// warning sounds on the sound engine, the rear gunner's look camera on level 3 of the world
// session, the thrown proximity charges the debris manager carries (throws from the impact
// resolver land there too), the traffic manager's route list, the speed unit of the options,
// the gallery targets' animated world objects, and the area clearance node's count of the
// world's category-3 objects inside an area. Installed by GameBootstrap.
#include "script/VehicleNodePorts.h"
#include "world/ThrownCharges.h"

class StaticLookCamera;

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
    Character* CharacterOf(MissionEntityTemplate* actor) override;
    void PressButton(Character* character) override;
    void StandUpright(Character* character) override;
    // The variant is the character's drive mode; the seat offset its attachment offset.
    int32_t GetVariant(Character* character) override;
    void SetVariant(Character* character, int32_t variant) override;
    Vec4 GetSeatOffset(Character* character) override;
    void SetSeatOffset(Character* character, const Vec4& offset) override;
    // A static look camera of its own on level 3, made on the first placement and handed back
    // with a null eye.
    void PlaceGunnerCamera(const Vec4* eye, const Vec4& target) override;

    // The proximity charges carried on the debris manager in its slot.
    int32_t CountProximityCharges() override;
    Vec4 ProximityChargePosition(int32_t n) override;
    void TriggerProximityCharge(int32_t n) override;
    ThrownCharges* Charges();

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
    void SetAmmoDisplay(bool on, int32_t kind, int32_t rounds, int32_t total) override;
    void SetTargetArrow(bool on) override;
    // White, towards the point kArrowReach along the shot line.
    void UpdateTargetArrow(RenderView* view, const Vec4& origin, const Vec4& direction) override;
    static constexpr float kArrowReach = 20.0f;
    // Font slot 0 into the HUD's view, white, at the scale; nothing during replay playback.
    void DrawText(TextRef text, float x, float y, int32_t style, float scale) override;
    void DrawString(const char* text, float x, float y, int32_t style, float scale) override;

    // The animated world object of that index in the cone cell (-4, -4), forward at speed 1
    // with its description's mode; false outside the cell's animated ranges or without the
    // animated-object manager.
    static constexpr int32_t kAnimatedCell = -4;
    bool PlayAnimatedObject(uintptr_t index, bool forward) override;

    bool UsesMiles() override;
    bool SetTrafficRoute(const Vec4* points, int32_t count) override;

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
    ThrownChargeCarrier carrier_;
    StaticLookCamera* gunnerCamera_ = nullptr;
};
