#pragma once
// The root game state and the game tick. The GameBootstrap registers it with the FrameScheduler
// at 120 Hz; every tick it polls the input manager (when there is one), runs the TaskList and,
// only while no deferred work is queued, steps its child states and updates the current one.
// ServiceFactory LoadingState (slot 167).
#include "core/FrameScheduler.h"
#include "core/GameStateMachine.h"

class LoadingState : public StateHost, public TimerClient {
public:
    ~LoadingState() override;

    // The game tick.
    void OnTimer() override { Update(); }
    void Update() override;
    // Passed on to the current child only when the task list was empty at the last tick.
    void SetInterpolation(float fraction) override;
    // Creates the child states that exist and enters the first.
    void OnEnter() override;
    // Leaves the current child and destroys the children, last created first.
    void OnLeave() override;

    // True when the TaskList was empty at the last check of the tick.
    bool IsTaskListIdle() const { return m_taskListIdle; }

private:
    bool m_taskListIdle = true;
};
