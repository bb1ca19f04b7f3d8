#pragma once
// The in-game menu (ServiceFactory InGameMenuState), a child of the gameplay state entered when
// a mission ends: after a completed story mission played normally it first runs the memory-unit
// screens (autosave, then replay or profile saving as they select), and then the mission-end
// menu (MissionEndMenuState) with the result and the choices. Play sounds stay paused while it
// is open.
#include "core/GameStateMachine.h"

class InGameMenuState : public StateHost {
public:
    void OnEnter() override;
    void OnLeave() override;
    // The memory-unit screens come first: a completed story mission (base 1-31) in normal play.
    static bool OffersSaving();
};
