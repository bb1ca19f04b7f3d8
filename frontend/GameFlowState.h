#pragma once
// The game-flow tree under the root state. GameFlowState (slot GameFlowState) is a service
// host that holds the boot, front-end, story, mission and movie-cue states; the root's child
// GameFlowProxyState (slot GameFlowProxyState) passes the tick, the interpolation and the step
// on to it.
#include "core/GameStateMachine.h"

class GameFlowState : public StateHost {
public:
    // Creates the flow's states that exist (boot 169, front end 173, profile check 172, story
    // 179, mission root 180, movie cue 170, language 171), loads the name-entry page into GUI
    // layer 7 and enters the first.
    GameFlowState();
    // Leaves the current state, unloads layer 7, destroys the states last first and runs the
    // TaskList empty, so that no queued task refers to a destroyed state.
    ~GameFlowState() override;

    void OnEnter() override { m_machine.EnterFirst(); }
    void OnLeave() override { m_machine.Detach(); }

    static GameFlowState* Live();
};

class GameFlowProxyState : public GameState {
public:
    void Update() override;
    void SetInterpolation(float fraction) override;
    bool CheckTransition() override;
};
