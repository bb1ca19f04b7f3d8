#pragma once
// The population ports as the running game answers them: the bump voice on the level's
// CharacterVoiceManager (slot 143), the reload sound on the shot sound table (slot 146), and the
// weapon pick-up as the player's 2D sound, each read when used (none: nothing). Traffic lanes,
// the behaviour manager, pursuit and the HUD's target arrows keep the ports' no-manager answers
// until their services exist.
#include "characters/PopulationPorts.h"

class PopulationWiring : public PopulationPorts {
public:
    void PlayBump(const Vec4& at, uint32_t voice) override;
    void PlayReload(const Vec4& at, int32_t kind) override;
    void PlayPickup() override;

    // Installs this set; Uninstall removes it where it is still installed.
    void Install() { SetPopulationPorts(this); }
    void Uninstall() {
        if (&GetPopulationPorts() == this) SetPopulationPorts(nullptr);
    }
};
