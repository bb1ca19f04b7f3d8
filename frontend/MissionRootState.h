#pragma once
// A mission's states under the game flow. MissionRootState (slot MissionRootState) holds the
// level load (LevelLoadState), mission load (MissionLoadState), play (GameplayState) and level
// unload (LevelUnloadState) states and the mission's own services: rumble effects, overlay
// tasks, the "PlayMovie" listener and the level bootstrap. "restart", "replay" and "fd" restart
// the mission at the level load in play mode 0, 1 or 2; "frontend" unloads it.
#include <cstdint>

#include "core/GameStateMachine.h"
#include "core/MessageBus.h"

class LevelBootstrap;

// The application's pause-on-focus-loss flag (slot Application), cleared while a level loads.
struct FocusPauseFace {
    void (*clear)(RootObject* application);
    void (*enable)(RootObject* application);
};

class MissionRootState : public StateHost, public MessageListener {
public:
    ~MissionRootState() override;
    void OnEnter() override;
    void OnLeave() override;
    bool CheckTransition() override;
    void OnMessage(const char* command, const char* argument) override;

    // The play mode the next restart selects (0 normal play, 1 replay, 2 film director).
    int32_t PlayMode() const { return m_playMode; }
    bool RestartRequested() const { return m_restartRequested; }

    static MissionRootState* Live();

private:
    LevelBootstrap* m_bootstrap = nullptr;
    int32_t m_playMode = 0;
    bool m_restartRequested = false;
    bool m_subscribed = false;
};

class LevelLoadState : public GameState {
public:
    void OnEnter() override;
    void Update() override;
    void OnLeave() override;

private:
    bool m_queueOnUpdate = false;
};

class MissionLoadState : public GameState {
public:
    void OnEnter() override;
    void Update() override;
    void OnLeave() override;

    int32_t LoadedBaseMission() const { return m_loadedBaseMission; }

private:
    int32_t m_loadedBaseMission = -1;
    bool m_missionDataLoaded = false;
};

class LevelUnloadState : public GameState {
public:
    void OnEnter() override;
    void Update() override;
    // The level and the streaming are idle (nothing loading).
    virtual bool IsLoadIdle();
    virtual void BeginUnload();
    // The streaming has unloaded everything and the sequencer is done.
    virtual bool IsUnloaded();
};
