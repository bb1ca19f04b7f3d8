/*
 * Lets command-style callers drive one bound character. A turn controller picks between a turn
 * action and a motion step, an aim object answers position and direction queries from the
 * character's chest and an aim record, and an occupant wraps the character for a vehicle's weapon
 * mode. A weapon controller turns command ids into weapon calls; its shot spacing rests on a
 * countdown and two flags that Command writes and TickControl ages, so a tick's commands come
 * before its TickControl.
 */
#include "characters/CommandControllers.h"

#include "characters/Character.h"
#include "characters/Weapon.h"
#include "core/Factory.h"

VELKOR_REGISTER_OBJECT(CharacterTurnControl, CreateOnHeap<CharacterTurnControl>);
VELKOR_REGISTER_OBJECT(CharacterWeaponControl, CreateOnHeap<CharacterWeaponControl>);

namespace {
// Compared with a squared length, so a direction shorter than about 1e-5 counts as zero.
constexpr float kZeroDirection = 9.9999994e-11f;
// Minus 1/120 turns a rate per second into a step per tick with the sign flipped: a rate of 1.2 to
// the right becomes a turn of -0.01.
constexpr float kPerTick = -0.008333334f;
constexpr int32_t kTurnLeft = 8, kTurnRight = 9;
}  // namespace

void CharacterTurnControl::Init(Character* character) {
    character_ = character;
    actions_ = character;
}

int32_t CharacterTurnControl::Command(float rate, const Vec4& d, int32_t mode) {
    const float length2 = d.x * d.x + d.y * d.y + d.z * d.z + d.w * d.w;
    if (length2 < kZeroDirection && rate != 0.0f) {
        if (!actions_) return kRefusedAction;
        ActionRequest request;
        request.action = rate < 0.0f ? kTurnLeft : kTurnRight;
        request.turn = rate * kPerTick;
        request.pitchStep = 0.0f;
        request.groundCheck = 1;
        return actions_->RequestAction(request);
    }
    if (character_) character_->MoveStep(d, mode, rate);
    return 0;
}

void CharacterWeaponControl::Init(Character* character) {
    character_ = character;
    actions_ = character;
    cooldown_ = 0.0f;
    firedThisTick_ = 0;
    firedLastTick_ = 0;
}

void CharacterWeaponControl::Detach() {
    character_ = nullptr;
    actions_ = nullptr;
}

void CharacterWeaponControl::SetCharacter(VehicleWeaponOccupant* occupant) {
    // A null occupant unbinds through Init, which unlike Detach also clears the cool-down and both
    // fire flags.
    Init(occupant ? static_cast<CharacterWeaponOccupant*>(occupant)->character : nullptr);
}

void CharacterWeaponControl::TickControl() {
    if (cooldown_ > 0.0f) cooldown_ -= 1.0f;
    // A trigger held from tick to tick keeps this flag at 1 and must wait for the cool-down; one
    // tick without a fire command drops it to 0, and Command then lets the next shot go early.
    firedLastTick_ = firedThisTick_;
    firedThisTick_ = 0;
    if (!character_) return;
    Weapon* active = nullptr;
    character_->GetActiveWeapon(&active);
    if (!active) return;
    active->TickCooldown();
    // Forcing the flag takes that early shot away from this kind, so tapping the trigger can't
    // beat its cool-down.
    if (active->GetKind() == kLauncherKind) firedLastTick_ = 1;
}

void CharacterWeaponControl::Command(int32_t id, int32_t shootNow, float advance) {
    if (!character_) return;
    Weapon* w = nullptr;
    character_->GetActiveWeapon(&w);
    switch (id) {
        case kDrawOrHolster:
            if (character_->GetActiveWeaponCarryClass() == 1 && character_->NeedsWeaponCommit())
                character_->DrawWeapon();
            else if (w)
                character_->HolsterWeapon();
            break;
        case kFire:
            if (character_->NeedsWeaponCommit()) {
                cooldown_ = 0.0f;
                if (w)
                    character_->SwitchWeapon();
                else
                    character_->DrawWeapon();
            } else if ((cooldown_ <= 0.0f || firedLastTick_ == 0) && w && w->CanFire()) {
                // A held trigger on a weapon whose flag is 0 still reaches Fire, but with shoot 0,
                // and the cool-down is then left alone.
                const uint8_t shoot = uint8_t(w->GetFlag() != 0 || shootNow != 0);
                character_->Fire(shoot, advance);
                // The weapon's rate in rounds a minute, read unsigned as stored.
                const uint32_t rate = uint32_t(w->GetMaxAmmo());
                // Ticks between shots at 120 ticks a second: 600 rounds a minute gives 60 / 600 *
                // 120 = 12.
                if (shoot && rate != 0) cooldown_ = 60.0f / float(rate) * 120.0f;
            }
            // Set even when no shot went out, so a trigger held through a draw counts as held on
            // the next tick.
            firedThisTick_ = 1;
            break;
        case kNextWeapon:
            character_->SelectNextWeapon();
            break;
        case kReload:
            if (w && w->IsCooledDown()) {
                character_->Reload();
                cooldown_ = 0.0f;
            }
            break;
        default:
            break;
    }
}

void ExternalAimObject::GetPosition(Vec4* out) {
    *out = character != nullptr ? character->ChestPoint() : Vec4(0.0f, 0.0f, 0.0f, 1.0f);
}

void ExternalAimObject::GetMatrix(Mat44* out) {
    *out = Mat44::Identity();
    Vec4 at;
    GetPosition(&at);
    out->SetRow(3, at);
}

void ExternalAimObject::GetDirection(Vec4* out) {
    Vec4 at;
    GetPosition(&at);
    Vec4 d(0.0f, 0.0f, 1.0f, 0.0f);
    if (record != nullptr) d.SubXyz(record->target, at);
    d.w = 0.0f;
    // A target at the chest leaves no direction: keep facing along +z rather than divide by 0.
    if (d.LengthXyz() > 1e-6f)
        d.Normalise(d);
    else
        d = Vec4(0.0f, 0.0f, 1.0f, 0.0f);
    *out = d;
}

void CharacterWeaponOccupant::SetExternalAim(VehicleAimRecord* aim, VehicleAimRecord*) {
    aimObject.character = character;
    aimObject.record = aim;
    if (aim == nullptr && character != nullptr && character->AimObject() == &aimObject)
        character->SetAimObject(nullptr, 0);
}

void CharacterWeaponOccupant::UpdateAim() {
    if (character == nullptr || aimObject.record == nullptr) return;
    if (aimObject.record->valid != 0) {
        // The occupant's character can be reassigned after SetExternalAim, so the aim object's
        // copy is refreshed before it is used.
        aimObject.character = character;
        if (character->AimObject() != &aimObject) character->SetAimObject(&aimObject, 1);
    } else if (character->AimObject() == &aimObject) {
        character->SetAimObject(nullptr, 0);
    }
}

bool CharacterWeaponOccupant::HasCurrentWeapon() {
    Weapon* w = nullptr;
    if (character) character->GetActiveWeapon(&w);
    return w != nullptr;
}

bool CharacterWeaponOccupant::IsWeaponBusy() { return character && character->IsSwitchingWeapon(); }

void CharacterWeaponOccupant::RaiseWeapon() {
    if (character) character->DrawWeapon();
}

void CharacterWeaponOccupant::SendAnimationEvent(int32_t event) {
    if (character) character->StopAction(event);
}

void CharacterWeaponOccupant::RunIdle() {
    if (!character) return;
    ActionRequest idle;
    idle.action = 2;
    character->RequestAction(idle);
}
