#pragma once
// The one clock a mission shows: counts up or down in game time, paused, shown or hidden. It
// never ticks: its value is derived from the GameClock tick count whenever it is read, so it
// stops with the game clock. The script's timer node drives it, the HUD shows it, the mission
// state store saves and restores it. ServiceFactory MissionTimer (slot 121).
#include "core/RootObject.h"

class MissionTimer : public RootObject {
public:
    ~MissionTimer() override;

    // Paused, hidden, counting down, frozen at the current game time.
    virtual void Init();
    virtual void SetVisible(bool flag) { visible_ = flag; }
    virtual bool IsVisible() const { return visible_; }
    // Whether the mission state store writes the timer's value with the block.
    virtual bool IsStored() const { return stored_; }
    virtual void SetStored(bool flag) { stored_ = flag; }
    // Re-bases so the value carries on from where it stood.
    virtual void SetPaused(bool flag);
    virtual void SetCountingUp(bool flag);
    virtual void SetValue(float value);
    // The value at game time t (seconds), without changing anything.
    virtual float ValueAt(float t) const;
    virtual float GetValue() const;
    // True once, while visible and counting down, after the value has reached 0. Nothing in the
    // game asks it; the script reads the value.
    virtual bool CheckExpired();

    bool IsPaused() const { return paused_; }
    bool IsCountingUp() const { return countingUp_; }

    // Game time now in seconds (0 without a game clock).
    static float Now();

private:
    void Rebase(float value, float t);

    float base_ = 0.0f;
    bool visible_ = false;
    bool paused_ = true;
    bool countingUp_ = false;
    bool expiryReported_ = false;
    bool stored_ = false;
};
