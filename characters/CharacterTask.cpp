/*
 * Does nothing unless the selected weapon's clip holds exactly zero rounds, then sends one
 * command: a reload, or a fire carrying the flag once the best weapon has been selected.
 */
#include "characters/CharacterTask.h"

#include "characters/Character.h"
#include "characters/Weapon.h"
#include "core/Factory.h"

VELKOR_REGISTER_OBJECT(CharacterTask, CreateOnHeap<CharacterTask>);

void CharacterTask::Update(int32_t flag) {
    if (character_ == nullptr || control_ == nullptr) return;
    Weapon* w = nullptr;
    character_->GetSelectedWeapon(&w);
    if (w == nullptr || w->GetRoundsInClip() != 0) return;
    if (w->CanReload()) {
        control_->Command(WeaponCommandSink::kReload, 0, 0);
        return;
    }
    character_->SelectBestWeapon();
    control_->Command(WeaponCommandSink::kFire, flag, 0);
}
