#pragma once
// The character event ports as the running game answers them: the voice sounds on the level's
// CharacterVoiceManager (slot 143) and the ground burst on the level's EffectManager, each read
// when used (none: nothing); a vehicle occupant's exit goes to its control state machine. The
// splash emitters keep the ports' defaults; struck pedestrians go to the pursuit system.
#include "characters/CharacterEventPorts.h"

class CharacterEventWiring : public CharacterEventPorts {
public:
    void PlayJump(const Vec4& at, uint32_t voice) override;
    void PlayPain(const Vec4& at, uint32_t voice) override;
    void PlayLanding(const Vec4& at) override;
    void PlaySplash(const Vec4& at) override;
    void PlaySwimSplash(const Vec4& at, int32_t side) override;
    void PlayHitCry(const Vec4& at) override;
    void PlayDoorLocked(const Vec4& at) override;
    void StartGroundBurst(const Vec4& at) override;
    void OnCharacterStruck(VehicleEntityBase* vehicle, Character* character) override;
    void OnStruckByUnitCar(VehicleEntityBase* vehicle, Character* character) override;
    // The controller is a control state machine: its occupant control takes the request.
    void RequestOccupantExit(void* controller, int32_t kind, int32_t value) override;

    // Installs this set; Uninstall removes it where it is still installed.
    void Install() { SetCharacterEventPorts(this); }
    void Uninstall() {
        if (GetCharacterEventPorts() == this) SetCharacterEventPorts(nullptr);
    }
};
