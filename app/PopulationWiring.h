#pragma once
// The population ports as the running game answers them: the bump voice on the level's
// CharacterVoiceManager (slot 143), the reload sound on the shot sound table (slot 146), and the
// weapon pick-up as the player's 2D sound, and the behaviour manager (slot CBehaviourManager),
// each read when used (none: nothing). Traffic lanes, pursuit and the HUD's target arrows keep the
// ports' no-manager answers until their services exist.
#include "characters/PopulationPorts.h"

class PopulationWiring : public PopulationPorts {
public:
    void PlayBump(const Vec4& at, uint32_t voice) override;
    void PlayReload(const Vec4& at, int32_t kind) override;
    void PlayPickup() override;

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

    // Installs this set; Uninstall removes it where it is still installed.
    void Install() { SetPopulationPorts(this); }
    void Uninstall() {
        if (&GetPopulationPorts() == this) SetPopulationPorts(nullptr);
    }
};
