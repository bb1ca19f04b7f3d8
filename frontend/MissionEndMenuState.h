#pragma once
// The mission-end menu (ServiceFactory MissionEndMenuState), the last child of the in-game menu:
// the result page on GUI layer 2 ("TARDGEnd" outside the story, "LMSuccess" after the last
// story mission, "MissSuccess" or "MissFailed"), the next mission, the save screens, and
// restart, replay, film director and quit confirmed with "bm_yes".
#include <cstdint>

#include "core/GameStateMachine.h"
#include "core/MessageBus.h"
#include "session/SessionFaces.h"

class ActionMap;

class MissionEndMenuState : public GameState, public MessageListener {
public:
    enum Choice : int32_t { kNone = 0, kRestart = 1, kReplay = 2, kFilmDirector = 3, kQuit = 4, kFriends = 5 };
    static constexpr int32_t kPageLayer = 2;
    static constexpr int32_t kDrawerLayer = 0;

    ~MissionEndMenuState() override;
    void OnEnter() override;
    void Update() override;
    void OnLeave() override;
    void OnMessage(const char* command, const char* argument) override;

    // The result page for a base mission and the story's verdict.
    static const char* ResultPage(int32_t baseMission, bool complete);

    int32_t GetChoice() const { return choice_; }
    bool ControllerMissing() const { return controllerMissing_ != 0; }
    OverlayDrawer* Drawer() { return &drawer_; }

private:
    // Holds the overlay slot while the menu shows; draws nothing itself.
    class FrameDrawer : public OverlayDrawer {
    public:
        void Draw(RenderView*) override {}
    };

    // Answers a query; false when the command is none of them.
    bool Answer(const char* command);
    void DestroyMap();

    FrameDrawer drawer_;
    ActionMap* map_ = nullptr;
    uint8_t controllerMissing_ = 0;
    int32_t choice_ = kNone;
    bool subscribed_ = false;
    bool drawerSet_ = false;
};
