#pragma once
// The population ports as the running game answers them: the bump voice on the level's
// CharacterVoiceManager (slot 143), the reload sound on the shot sound table (slot 146), and the
// weapon pick-up as the player's 2D sound, each read when used (none: nothing); the traffic
// manager's lanes and dropped drivers (app/TrafficWiring.cpp); the behaviour manager (slot
// CBehaviourManager), the pursuit system (slot 60) and the target arrows on the HUD's target marker
// (slot HudManager).
#include "characters/PopulationPorts.h"

// The population's character behind a hittable face, or null.
Character* CharacterFromHittable(const void* hittable);

class PopulationWiring : public PopulationPorts {
public:
    void PlayBump(const Vec4& at, uint32_t voice) override;
    void PlayReload(const Vec4& at, int32_t kind) override;
    void PlayPickup() override;
    bool PickLanePoint(bool normal, int32_t band, int32_t kind, LaggedFibRng* rng, const void** lane,
                       float* t) override;
    Vec4 LanePositionAt(const void* lane, float t) override;
    const void* FindNearestLane(const Vec4& at, int32_t a, int32_t b, int32_t c) override;
    bool DropDriver(Character* driver) override;

    void UpdateBehaviours() override;
    bool AssociatePersonalityDirect(Character* c, int32_t personality, int32_t flag) override;
    bool AssociatePersonalityByIndex(Character* c, int32_t index, int32_t flag) override;
    void SetFollowLane(Character* c, const void* lane) override;
    void SetReaction(Character* c, int32_t reaction, void* object) override;
    void SetTarget(Character* c, void* target) override;
    void SetTargetPosition(Character* c, const Vec4& position) override;
    void RemoveCharacter(Character* c) override;
    void AlertAround(const Vec4& point) override;
    void OnPlayerShot(void* victim) override;
    void UpdateTargetArrow(RenderView* view, const TargetRecord& record, const float colour[4], int32_t flag) override;
    // Foot units join and leave the pursuit system's side as adopted units.
    void PursuitAdd(Character* c, int32_t side) override;
    void PursuitRemove(Character* c, int32_t side) override;

    // Installs this set; Uninstall removes it where it is still installed.
    void Install() { SetPopulationPorts(this); }
    void Uninstall() {
        if (&GetPopulationPorts() == this) SetPopulationPorts(nullptr);
    }
};
