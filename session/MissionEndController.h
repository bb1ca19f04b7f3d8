#pragma once
// Drives the mission script's tick and carries the mission's outcome. A script node sets the
// outcome (fail 1, complete 2, any other type ends silently): "fail" or "complete" goes out at
// once; the next outcome step freezes the script (no scheduled node runs again) and the
// player, shows the outcome text, and after the delay (1.5 s by default, counted in 1/120 s
// float steps) posts "MissionEnd" once. ObjectFactory MissionEndController (164), owned by
// the MissionRuntime.
#include <cstdint>

#include "core/RootObject.h"

class RenderView;

class MissionEndController : public RootObject {
public:
    static constexpr float kDefaultDelay = 1.5f;

    // The text starts hidden outside live play.
    MissionEndController();
    // Drops the scheduled node updates.
    ~MissionEndController() override;

    // Hidden unless the play-mode switch selects live play (0).
    virtual void RefreshTextHidden();
    // Once per game tick: signal flush, messages, scheduled node updates, flush; then the
    // outcome step and the countdown.
    virtual void Tick();
    virtual bool IsFail() const { return outcomeType_ == 1; }
    virtual bool IsComplete() const { return outcomeType_ == 2; }
    virtual MissionEndController* Reset();
    virtual void GetOutcomeText(int32_t* out) const { *out = outcomeText_; }
    // The outcome text, centred, while a fail or complete outcome is shown.
    virtual void DrawOutcome(RenderView* view);
    virtual void SetOutcome(int32_t type, int32_t text, float delay);
    virtual void SetOutcomeDefault(int32_t type, int32_t text) { SetOutcome(type, text, kDefaultDelay); }

    float Delay() const { return delay_; }
    bool TextHidden() const { return textHidden_; }
    bool OutcomePending() const { return outcomePending_; }
    int32_t OutcomeType() const { return outcomeType_; }

private:
    void DropScheduledUpdates();
    void ReleasePlayer();
    void EndNow();

    float delay_ = 0.0f;
    int32_t outcomeText_ = -1;
    bool textHidden_ = false;
    bool outcomePending_ = false;
    int32_t outcomeType_ = 0;
};
