#pragma once
// The vehicle-centred script nodes' ports as the running game answers them: the player's
// control state and vehicle through the world session, the player character and the actors'
// characters through the characters layer, character actions (start, stand free, attach,
// transform override). Not answered yet (neutral): entity link merging, the HUD (not built),
// warning sounds, animated world objects, seat offsets and variants, weapons. Installed by
// GameBootstrap for the run.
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
};
