#pragma once
// The play session (slot PlaySession), chosen by the play-mode switch: normal play
// (NormalPlaySession, implementation 0) records the player's input and runs the GameSession;
// the film director (DirectorPlaySession, implementations 1 and 2) plays a recorded run back.
#include <cstdint>

#include "core/GameStateMachine.h"
#include "core/MessageBus.h"

class ActionMap;
class DirectorCameraStack;
class LetterboxFadeTask;

// What both implementations add to a host: the per-tick work done whatever the game speed.
class PlaySessionHost : public StateHost, public MessageListener {
public:
    ~PlaySessionHost() override;
    virtual void RealTimeUpdate() {}

protected:
    void Subscribe();
    void Unsubscribe();
    bool m_subscribed = false;
};

class NormalPlaySession : public PlaySessionHost {
public:
    NormalPlaySession();
    ~NormalPlaySession() override;
    void OnEnter() override;
    void OnLeave() override;
    void OnMessage(const char* command, const char* argument) override;

    bool Entered() const { return m_entered; }

private:
    bool m_entered = false;
    bool m_cutSceneBeforeEntry = false;
};

// The live run of a mission: the world session, the player viewports and the HUD.
class GameSession : public RootObject, public MessageListener {
public:
    ~GameSession() override;
    virtual void Start();
    virtual void Update();
    void OnMessage(const char* command, const char* argument) override;

    int32_t ViewportSuspendCount() const { return m_viewportSuspendCount; }
    int32_t OverlayHideCount() const { return m_overlayHideCount; }
    bool EndMarked() const { return m_endMarked; }

    static GameSession* Live();

private:
    void SetHudShown(bool shown);

    bool m_endMarked = false;
    int32_t m_viewportSuspendCount = 0;
    int32_t m_overlayHideCount = 0;
    bool m_started = false;
    bool m_subscribed = false;
};

class PlayInputState : public GameState {
public:
    static constexpr int kMaxPlayers = 4;
    static constexpr int kPauseAction = 0;
    static constexpr int kControllerRemovedAction = 1;

    ~PlayInputState() override;
    void OnEnter() override;
    void Update() override;
    void SetInterpolation(float fraction) override;
    void OnLeave() override;

    int MapCount() const { return m_count; }

private:
    void DestroyMaps();
    ActionMap* m_maps[kMaxPlayers] = {};
    int m_count = 0;
};

class DirectorPlaySession : public PlaySessionHost {
public:
    static constexpr int32_t kCameraLevel = 1;
    ~DirectorPlaySession() override;
    void OnEnter() override;
    void OnLeave() override;
    // The current child's tick, then the audio listener follows the director's camera.
    void Update() override;
    void OnMessage(const char* command, const char* argument) override;
    void RealTimeUpdate() override;

    bool SaveScreenActive() const { return m_saveScreenActive; }

private:
    DirectorCameraStack* m_cameras = nullptr;
    bool m_saveScreenActive = false;
    bool m_savedFullScreen = false;
};

class DirectorScreenState : public GameState, public MessageListener {
public:
    ~DirectorScreenState() override;
    void OnEnter() override;
    void OnLeave() override;
    void Update() override;
    void SetInterpolation(float fraction) override;
    void OnMessage(const char* command, const char* argument) override;
    // The per-tick work: the director page's input, the timeline blink, the camera.
    void RealTimeUpdate();

private:
    LetterboxFadeTask* m_letterbox = nullptr;
    bool m_subscribed = false;
};

class DirectorQuitState : public GameState {
public:
    void OnEnter() override;
};
