#pragma once
// The character event ports as the running game answers them: the voice sounds on the level's
// CharacterVoiceManager (slot 143) and the ground burst on the level's EffectManager, each read
// when used (none: nothing); a vehicle occupant's exit goes to its control state machine; the
// swimming splashes are the effect manager's character emitters; struck pedestrians go to the
// pursuit system.
#include "characters/CharacterEventPorts.h"

namespace effects {
class CharacterEmitter;
}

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
    // A handle is one of the cells below, the effect manager's slot for a character emitter: a
    // cell the pool robbed (or the level's manager took back) is filled again when switched on.
    // Null when every cell is held or no emitter is free.
    void* AcquireSplashEmitter(Character* owner) override;
    // On: emitting at the frame's point; off: no new particles.
    void SwitchSplashEmitter(void* emitter, bool on, const Mat44& frame, const Vec4& localPoint) override;
    void ReleaseSplashEmitter(void* emitter) override;

    // Installs this set; Uninstall removes it where it is still installed.
    void Install() { SetCharacterEventPorts(this); }
    void Uninstall() {
        if (GetCharacterEventPorts() == this) SetCharacterEventPorts(nullptr);
    }

private:
    // Twice the effect manager's four character emitters, so that cells the pool robbed and
    // their characters still hold do not keep others out.
    static constexpr int kSplashCells = 8;
    effects::CharacterEmitter* splashCells_[kSplashCells] = {};
    bool splashHeld_[kSplashCells] = {};
    int CellOf(void* handle) const;
};
