/*
 * Passes character events on to the level's voices, the effect manager, the control state machines
 * and the pursuit system. Sounds and ground bursts keep no state here: the service is looked up
 * per call and the event is dropped if there is none. Splash emitters do keep state, going through
 * acquire, switch and release with a cell's address as the handle. A cell's held flag and its
 * emitter pointer are separate, because a held cell can lose its emitter and be refilled later.
 */
#include "app/CharacterEventWiring.h"

#include "app/PursuitWiring.h"
#include "audio/CharacterVoiceManager.h"
#include "characters/ControlStateMachine.h"
#include "core/Factory.h"
#include "effects/EffectKinds.h"
#include "effects/EffectManager.h"

namespace {
CharacterVoiceManager* Voices() { return ServiceTable::Get<CharacterVoiceManager>(ServiceId::LevelSoundManager143); }
}  // namespace

void CharacterEventWiring::PlayJump(const Vec4& at, uint32_t voice) {
    if (CharacterVoiceManager* v = Voices()) v->PlaySingleAt(at, voice);
}

void CharacterEventWiring::PlayPain(const Vec4& at, uint32_t voice) {
    if (CharacterVoiceManager* v = Voices()) v->PlayVariantSet1At(at, voice);
}

void CharacterEventWiring::PlayLanding(const Vec4& at) {
    if (CharacterVoiceManager* v = Voices()) v->PlayGeneralB(at);
}

void CharacterEventWiring::PlaySplash(const Vec4& at) {
    if (CharacterVoiceManager* v = Voices()) v->PlayGeneralC(at);
}

void CharacterEventWiring::PlaySwimSplash(const Vec4& at, int32_t side) {
    if (CharacterVoiceManager* v = Voices()) v->PlayGeneralA(at, side);
}

void CharacterEventWiring::PlayHitCry(const Vec4& at) {
    if (CharacterVoiceManager* v = Voices()) v->PlayGeneralD(at);
}

void CharacterEventWiring::PlayDoorLocked(const Vec4& at) {
    if (CharacterVoiceManager* v = Voices()) v->PlayPlayerP(at);
}

void CharacterEventWiring::StartGroundBurst(const Vec4& at) {
    effects::EffectManager* manager = effects::EffectManager::Live();
    // The burst is skipped both without a manager and when the manager has none to give.
    if (effects::GroundBurst* burst = manager != nullptr ? manager->AcquireGroundBurst() : nullptr) burst->Start(at);
}

void CharacterEventWiring::RequestOccupantExit(void* controller, int32_t kind, int32_t value) {
    if (ControlStateMachineImpl* m = ControlStateMachineImpl::FromController(controller))
        m->GetOccupantControl()->RequestExit(kind, value);
}

void CharacterEventWiring::OnCharacterStruck(VehicleEntityBase* vehicle, Character* character) {
    PursuitWiring::CharacterStruck(vehicle, character);
}

void CharacterEventWiring::OnStruckByUnitCar(VehicleEntityBase* vehicle, Character* character) {
    PursuitWiring::StruckByUnitCar(vehicle, character);
}

// The handle is only compared by address and not read through, so a null or foreign one simply
// gives -1. The address of cell 3 gives 3.
int CharacterEventWiring::CellOf(void* handle) const {
    for (int i = 0; i < kSplashCells; ++i) {
        if (handle == &splashCells_[i]) return i;
    }
    return -1;
}

void* CharacterEventWiring::AcquireSplashEmitter(Character*) {
    effects::EffectManager* manager = effects::EffectManager::Live();
    if (manager == nullptr) return nullptr;
    for (int i = 0; i < kSplashCells; ++i) {
        // The flag decides, not the pointer: a held cell whose emitter was taken away still
        // belongs to its character.
        if (splashHeld_[i]) continue;
        manager->AcquireCharacterEmitter(nullptr, &splashCells_[i]);
        // The flag is set only once an emitter has arrived, so a failed attempt leaves the cell
        // open for the next caller.
        if (splashCells_[i] == nullptr) return nullptr;
        splashHeld_[i] = true;
        return &splashCells_[i];
    }
    return nullptr;
}

void CharacterEventWiring::SwitchSplashEmitter(void* emitter, bool on, const Mat44& frame, const Vec4& localPoint) {
    const int i = CellOf(emitter);
    // A handle that was already released fails the held test and is ignored.
    if (i < 0 || !splashHeld_[i]) return;
    effects::EffectManager* manager = effects::EffectManager::Live();
    // Refilling happens only when switching on; switching off a cell that has lost its emitter
    // needs no new one.
    if (on && splashCells_[i] == nullptr && manager != nullptr) manager->AcquireCharacterEmitter(nullptr, &splashCells_[i]);
    effects::CharacterEmitter* splash = splashCells_[i];
    if (splash == nullptr) return;
    effects::ParticleEmitter& e = splash->emitter[0];
    e.emitting = on ? 1 : 0;
    // Switching off leaves the emitter's last position untouched.
    if (!on) return;
    // The point's w is set to 1 here, whatever the caller left in localPoint.
    const Vec4 at = Mat44::TransformPoint(frame, Vec4(localPoint.x, localPoint.y, localPoint.z, 1.0f));
    e.a = {at.x, at.y, at.z};
}

void CharacterEventWiring::ReleaseSplashEmitter(void* emitter) {
    const int i = CellOf(emitter);
    if (i < 0) return;
    effects::EffectManager* manager = effects::EffectManager::Live();
    // The emitter goes back while the cell still names it. The cell is then emptied even without a
    // manager, so an unheld cell never keeps an old pointer.
    if (manager != nullptr && splashCells_[i] != nullptr) manager->ReleaseCharacterEmitter(&splashCells_[i]);
    splashCells_[i] = nullptr;
    splashHeld_[i] = false;
}
