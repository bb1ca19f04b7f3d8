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
