#pragma once
// Plays a character's holster and draw animations and makes the selected weapon active at the
// right moment: each holster or draw runs in two halves, the second started when the first ends.
// It works through the character's action interface and its WeaponInventory; the carry classes
// of the active and selected weapons choose the animations. Embedded in the Character, Init at
// every (re)initialisation, Update once per tick from the character's update. Main thread only.
#include <cstdint>
#include <initializer_list>

class Character;
class CharacterActionInterface;
class WeaponInventory;

class WeaponSwitcher {
public:
    enum State : int32_t {
        kIdle = 0,
        kHolsterFirst = 3,   // next: active weapon cleared, second half, kHolsterSecond
        kHolsterSecond = 4,  // next: kDrawPending when a draw is pending, else idle
        kDrawFirst = 5,      // next: selection committed, second half, kDrawSecond
        kDrawSecond = 6,     // next: idle
        kSwitchFirst = 7,    // within one carry class; next: committed, second half, kSwitchSecond
        kSwitchSecond = 8,   // next: idle
        kDrawPending = 9,    // next: a draw's first half at once (kDrawFirst), else idle
    };

    // The eAct actions.
    static constexpr int32_t kActGunPose = 131;
    static constexpr int32_t kActReachIn = 132;
    static constexpr int32_t kActPullOut = 133;
    static constexpr int32_t kActReachInTwoHander = 134;
    static constexpr int32_t kActPullOutTwoHander = 135;
    static constexpr int32_t kActPhoneReachIn = 242;
    static constexpr int32_t kActPhonePullOut = 243;

    // The first and second half of a holster for a carry class (a draw's second half is always
    // kActPullOut).
    static int32_t FirstHalfFor(int32_t carryClass);
    static int32_t HolsterSecondHalfFor(int32_t carryClass);

    // Idle, no pending draw, no handle.
    void Init(CharacterActionInterface* actions, Character* character, WeaponInventory* inventory);

    // Only when idle and a weapon is active: the holster's first half (state 3 when accepted),
    // with action 131 too when withGunPose is set and it was accepted.
    void Holster(bool withGunPose);
    // Only when idle: the draw's first half for the selected weapon (state 5 when accepted).
    void Draw(bool withGunPose);
    // Only when idle: holster the active weapon and draw the selected one. Nothing starts when no
    // weapon is active; only a holster that started becomes state 7 (same carry class) or leaves a
    // pending draw.
    void Switch();
    // Advances the sequence when the running half has ended (or was refused).
    void Update();

    bool IsBusy() const { return state_ != kIdle; }
    // False in states 3, 4 and 7: the character does not fire then.
    bool AllowsAction() const;

    State GetState() const { return state_; }
    bool IsDrawPending() const { return pendingDraw_; }
    // The handle of the action started last; -1 when that start was refused.
    int32_t GetLastHandle() const { return handle_; }

private:
    int32_t Start(int32_t action);
    void StopAll(std::initializer_list<int32_t> actions);
    void StartHolsterSecondHalf();
    void StartDrawSecondHalf();

    State state_ = kIdle;
    CharacterActionInterface* actions_ = nullptr;
    Character* character_ = nullptr;
    WeaponInventory* inventory_ = nullptr;
    int32_t handle_ = -1;
    bool pendingDraw_ = false;
};
