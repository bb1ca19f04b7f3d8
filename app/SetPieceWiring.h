#pragma once
// The game's answers behind the set-piece nodes' ports (script/SetPiecePorts.h), installed at
// start-up: the physics world, prop collision shapes from the level's object types, actors'
// matrices, zones and animated props through their mission interfaces, explosions through the
// ImpactResolver, and the HUD's elements of overlay 0 (shown, bar value, mission text).
// Characters, vehicles of the set pieces, rail paths, cones, sounds, messages and drawing are
// not connected yet: those ports stay neutral.
#include "script/SetPiecePorts.h"

class GameSetPieces : public SetPiecePorts {
public:
    PhysWorld* World() override;
    PhysShape* PropShape(const EmprRecord& record) override;
    bool ActorMatrix(MissionEntityTemplate* actor, Mat44* out) override;
    bool ActorPosition(MissionEntityTemplate* actor, Vec4* out) override;
    int32_t ZoneContains(MissionEntityTemplate* actor, const Vec4& point) override;
    void PlayAnimation(MissionEntityTemplate* actor, float speed, bool reverse) override;
    float AnimationProgress(MissionEntityTemplate* actor) override;
    void Explode(const Vec4& at, float strength, float range, uint32_t kind, uint32_t flags) override;
    void ShowHud(int32_t element, bool show) override;
    void SetHudValue(int32_t element, float value) override;
    void SetHudText(int32_t element, int32_t text) override;
};
