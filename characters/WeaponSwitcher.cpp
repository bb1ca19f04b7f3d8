/*
 * Runs holster, draw and switch as a small state machine over animation actions. Holster, Draw and
 * Switch begin only from idle and start a first half; Update then watches the handle of the last
 * started action and moves on when it has ended. The inventory changes between the halves: a
 * holster clears the active weapon there, a draw or a same-class switch commits the selection.
 */
#include "characters/WeaponSwitcher.h"

#include "characters/CharacterActionInterface.h"
#include "characters/Weapon.h"
#include "characters/WeaponInventory.h"

int32_t WeaponSwitcher::FirstHalfFor(int32_t carryClass) {
    switch (carryClass) {
        case WeaponCarry::kTwoHander:
        case WeaponCarry::kRifle:
        case WeaponCarry::kGLauncher: return kActReachInTwoHander;
        case WeaponCarry::kPhone: return kActPhoneReachIn;
        default: return kActReachIn;
    }
}

int32_t WeaponSwitcher::HolsterSecondHalfFor(int32_t carryClass) {
    switch (carryClass) {
        case WeaponCarry::kTwoHander:
        case WeaponCarry::kRifle:
        case WeaponCarry::kGLauncher: return kActPullOutTwoHander;
        case WeaponCarry::kPhone: return kActPhonePullOut;
        default: return kActPullOut;
    }
}

// Forgets any sequence under way without stopping its actions.
void WeaponSwitcher::Init(CharacterActionInterface* actions, Character* character, WeaponInventory* inventory) {
    actions_ = actions;
    character_ = character;
    inventory_ = inventory;
    state_ = kIdle;
    handle_ = kRefusedAction;
    pendingDraw_ = false;
}

int32_t WeaponSwitcher::Start(int32_t action) {
    ActionRequest request;
    request.action = action;
    // Without an action interface the start counts as refused, so Holster and Draw stay idle.
    handle_ = actions_ != nullptr ? actions_->RequestAction(request) : kRefusedAction;
    return handle_;
}

void WeaponSwitcher::StopAll(std::initializer_list<int32_t> actions) {
    if (actions_ == nullptr) return;
    for (int32_t action : actions) actions_->StopAction(action);
}

// The gun pose is started beside the half; the sequence follows the half's handle.
void WeaponSwitcher::Holster(bool withGunPose) {
    if (state_ != kIdle || inventory_ == nullptr || inventory_->GetActive() == nullptr) return;
    if (Start(FirstHalfFor(inventory_->GetActiveCarryClass())) == kRefusedAction) return;
    state_ = kHolsterFirst;
    if (withGunPose) {
        ActionRequest pose;
        pose.action = kActGunPose;
        actions_->RequestAction(pose);
    }
}

void WeaponSwitcher::Draw(bool withGunPose) {
    if (state_ != kIdle || inventory_ == nullptr) return;
    if (Start(FirstHalfFor(inventory_->GetSelectedCarryClass())) == kRefusedAction) return;
    state_ = kDrawFirst;
    if (withGunPose) {
        ActionRequest pose;
        pose.action = kActGunPose;
        actions_->RequestAction(pose);
    }
}

// A holster that did not start leaves no state and no pending draw: a stale flag would turn a
// later holster into a draw.
void WeaponSwitcher::Switch() {
    if (state_ != kIdle || inventory_ == nullptr) return;
    const int32_t carry = inventory_->GetActiveCarryClass();
    Holster(false);
    if (state_ != kHolsterFirst) return;
    // With equal carry classes one reach-in serves both weapons and the states run 7, 8, idle.
    // Otherwise the full path is 3, 4, 9, 5, 6, idle, with pendingDraw_ carrying the request
    // across the holster.
    if (carry == inventory_->GetSelectedCarryClass()) state_ = kSwitchFirst;
    else pendingDraw_ = true;
}

void WeaponSwitcher::StartHolsterSecondHalf() {
    // Read before ClearActive, after which the inventory would answer the default class and the
    // wrong pull-out could play.
    const int32_t carry = inventory_->GetActiveCarryClass();
    inventory_->ClearActive();
    StopAll({kActReachIn, kActReachInTwoHander});
    // A refusal is not handled here: it stays in handle_, and the next Update ends the sequence
    // and drops a pending draw.
    Start(HolsterSecondHalfFor(carry));
    state_ = kHolsterSecond;
}

void WeaponSwitcher::StartDrawSecondHalf() {
    inventory_->CommitSelection();
    // The stops must precede Start, or they would end the new pull-out too. The holster's
    // pull-outs are included because Update leaves them alone when a draw is pending.
    StopAll({kActReachIn, kActReachInTwoHander, kActPullOut, kActPullOutTwoHander});
    Start(kActPullOut);
    state_ = kDrawSecond;
}

void WeaponSwitcher::Update() {
    if (state_ == kIdle) return;
    if (handle_ == kRefusedAction) {
        StopAll({kActPullOut, kActPullOutTwoHander});
        state_ = kIdle;
        pendingDraw_ = false;
        return;
    }
    if (actions_ != nullptr && actions_->IsActionRunning(handle_)) return;
    switch (state_) {
        case kHolsterFirst: StartHolsterSecondHalf(); break;
        case kHolsterSecond:
            if (pendingDraw_) {
                pendingDraw_ = false;
                state_ = kDrawPending;
            } else {
                StopAll({kActPullOut, kActPullOutTwoHander});
                state_ = kIdle;
            }
            break;
        case kDrawFirst: StartDrawSecondHalf(); break;
        case kSwitchFirst:
            StartDrawSecondHalf();
            // Replaces the kDrawSecond that StartDrawSecondHalf has just set.
            state_ = kSwitchSecond;
            break;
        case kDrawPending:
            // Draw acts only from idle, so the state is reset first; if its start is refused, the
            // sequence simply ends here.
            state_ = kIdle;
            Draw(false);
            break;
        case kDrawSecond:
        case kSwitchSecond:
        case kIdle: state_ = kIdle; break;
    }
}

// kDrawPending and the draw states answer true, so a switch across carry classes blocks actions
// only during its holster.
bool WeaponSwitcher::AllowsAction() const {
    return state_ != kHolsterFirst && state_ != kHolsterSecond && state_ != kSwitchFirst;
}
