#pragma once
// The states of a mission being played. GameplayState (slot GameplayState) hosts the time
// scale (TimeScaleState), the stall notice (StallState), the end check (EndCheckState), the
// in-game menu (205) and the step to the next part (NextPartState), and creates the play
// session (slot PlaySession) whose implementation the play-mode switch chose.
#include <cstdint>

#include "cameras/TimeScaleControl.h"
#include "core/GameStateMachine.h"
#include "core/MessageBus.h"

class PlaySessionHost;

class GameplayState : public StateHost {
public:
    void OnEnter() override;
    void Update() override;
    bool CheckTransition() override;
    void OnLeave() override;

    static GameplayState* Live();
};

// The game speed: how many simulation steps of the play session run in each game tick.
class TimeScaleState : public GameState, public MessageListener {
public:
    TimeScaleState();
    ~TimeScaleState() override;

    void OnEnter() override;
    void OnLeave() override;
    void Update() override;
    void SetInterpolation(float fraction) override;
    void OnMessage(const char* command, const char* argument) override;

    void FrameAdvance() { m_frameAdvance = true; }
    float GetSpeed() const { return m_speed; }
    void SetScaleA(float a);
    void SetScaleB(float b);
    float GetScaleA() const { return m_scaleA; }
    float GetScaleB() const { return m_scaleB; }
    float Accumulator() const { return m_accumulator; }
    bool MenuOpen() const { return m_menuOpen; }

private:
    // The answerer that cameras, the director and effects find for the slot.
    class Control : public TimeScaleControl {
    public:
        explicit Control(TimeScaleState& state) : m_state(state) {}
        void FrameAdvance() override { m_state.FrameAdvance(); }
        float GetSpeed() override { return m_state.GetSpeed(); }
        void SetScaleA(float scale) override { m_state.SetScaleA(scale); }
        void SetScaleB(float scale) override { m_state.SetScaleB(scale); }
        float GetScaleB() override { return m_state.GetScaleB(); }

    private:
        TimeScaleState& m_state;
    };

    void Apply(float speed);

    Control m_control{*this};
    float m_scaleA = 1.0f;
    float m_scaleB = 1.0f;
    float m_speed = 1.0f;
    float m_accumulator = 0.0f;
    bool m_frameAdvance = false;
    bool m_menuOpen = false;
    bool m_subscribed = false;
};

class StallState : public GameState {
public:
    void OnEnter() override;
    void Update() override;
    void OnLeave() override;
};

class EndCheckState : public GameState {
public:
    void OnEnter() override;
};

class NextPartState : public GameState {
public:
    void OnEnter() override;
    // The mission has a next part in the table.
    static bool HasNextPart(int32_t mission);
    // The mission is the last part of its story mission.
    static bool IsFinalPart(int32_t mission);
    // The next part, or -1.
    static int32_t NextPart(int32_t mission);
};
