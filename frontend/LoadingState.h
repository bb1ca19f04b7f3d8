#pragma once
// The root game state and the game tick. The GameBootstrap registers it with the FrameScheduler
// at 120 Hz; every tick it polls the input manager and the front-end action map, runs the
// TaskList and, only while no deferred work is queued, steps its child states and updates the
// current one. Entering it creates the process-wide services of the game in one fixed order
// (texts and text banks, input and key bindings, saves and the profile autosave target,
// viewports, the loading screen, options, the sound engine and sound bank archive, music, level
// set-up, the white flash, the GUI page manager, menu sounds, the front-end context, the replay
// buffer); leaving destroys them in the reverse order. The game flow then runs the boot: the logo
// movies, the language screen, the profile screens (the page GUI\BOOTUP until its bu_continue
// command, then the profile screen) and the front end's main state, whose menus start the story
// and the other kinds of mission through the story sequencer. ServiceFactory LoadingState (slot 167).
#include <bitset>

#include "core/Factory.h"
#include "core/FrameScheduler.h"
#include "core/GameStateMachine.h"

class ActionMap;

// 0 while the game runs; 1 from the start of the root state's exit, so that a mission being
// left can tell the program's end from an ordinary end of the mission.
bool IsShuttingDown();
void SetShuttingDown(bool shuttingDown);

class LoadingState : public StateHost, public TimerClient {
public:
    static constexpr const char* kFontPath = "LANG:FONTS\\FONT.BNK";

    ~LoadingState() override;

    // The game tick.
    void OnTimer() override { Update(); }
    void Update() override;
    // Passed on to the current child only when the task list was empty at the last tick.
    void SetInterpolation(float fraction) override;
    // Creates the process-wide services and enters the game flow. Without the font bank (no
    // game data) it creates nothing more, says where it looked and posts "quit".
    void OnEnter() override;
    // Destroys what the entry created, last created first.
    void OnLeave() override;

    // The front-end action map (action set 353), polled every tick.
    ActionMap* GetActionMap() const { return m_actionMap; }
    // True when the TaskList was empty at the last check of the tick.
    bool IsTaskListIdle() const { return m_taskListIdle; }
    // The entry found the font bank and created the services.
    bool HasServices() const { return m_servicesMade; }

    static LoadingState* Live();

protected:
    // Creates the font manager and loads the font bank; false when the bank cannot be opened.
    virtual bool LoadFonts();

private:
    void MakeServices();
    void DestroyServices();

    // Creates the service into its slot when its type is registered (services of later parts
    // of the game are skipped until they exist) and remembers that it did.
    RootObject* Make(ServiceId id);
    // Destroys a service this state made; one it did not make is not its own.
    void Unmake(ServiceId id);

    ActionMap* m_actionMap = nullptr;
    std::bitset<ServiceTable::kCount> m_made;
    bool m_taskListIdle = true;
    bool m_servicesMade = false;
};
