#pragma once
// The pause menu (ServiceFactory PauseMenuState), a child of the normal play session: the live
// picture is captured and the HUD taken off (PauseHudOutState), the radar grows into the
// full-screen map (PauseOpenState), the pause page runs with a map the player moves, turns and
// zooms (PauseScreenState), and the map shrinks back before play resumes (PauseCloseState).
// The pause page also offers the options that may change during play and restart, replay,
// film director and quit, each confirmed with "pm_yes".
#include <cstdint>

#include "core/GameStateMachine.h"
#include "core/MessageBus.h"
#include "frontend/HudRadar.h"

class ActionMap;
class HudManager;

// The states of the pause menu that work on one radar of the HUD.
class PauseMapStep : public GameState {
public:
    virtual void SetRadarIndex(int32_t index) { radarIndex_ = index; }
    int32_t RadarIndex() const { return radarIndex_; }

protected:
    int32_t radarIndex_ = 0;
};

class PauseMenuState : public StateHost {
public:
    void OnEnter() override;
    void OnLeave() override;
    int32_t RadarIndex() const { return radarIndex_; }

private:
    int32_t radarIndex_ = 0;
};

class PauseHudOutState : public GameState {
public:
    // Captures that never come (no display device, a lost device) must not hold the pause in
    // its first step: after this many ticks it goes on without them.
    static constexpr int32_t kCaptureWaitLimit = 120;
    void OnEnter() override;
    void Update() override;
    void OnLeave() override;

private:
    int32_t waited_ = 0;
};

class PauseOpenState : public PauseMapStep {
public:
    static constexpr float kAnimateFrames = 32.0f;
    static constexpr float kZoomSteps = 10.0f;
    void OnEnter() override;
    void Update() override;
    int32_t Phase() const { return phase_; }
    float Frame() const { return frame_; }

private:
    int32_t phase_ = 0;
    float frame_ = 0.0f;
};

class PauseCloseState : public PauseMapStep {
public:
    void OnEnter() override;
    void Update() override;
    void OnLeave() override;
    int32_t Phase() const { return phase_; }
    float Frame() const { return frame_; }

private:
    int32_t phase_ = 1;
    float frame_ = 0.0f;
};

// Current moves toward Target each step, by RateUp below it and RateDown above it.
struct SmoothingChannel {
    float current = 0.0f;
    float target = 0.0f;
    float rateUp = 0.04f;
    float rateDown = 0.04f;
    void Step();
};

class PauseScreenState : public PauseMapStep, public MessageListener {
public:
    enum Choice : int32_t { kNone = 0, kFilmDirector = 1, kFriends = 2, kQuit = 3, kRestart = 4, kReplay = 5 };
    static constexpr int32_t kPageLayer = 2;
    static constexpr float kMinZoom = 1.0f;
    static constexpr float kMaxZoom = 20.0f;
    // Channels in order: zoom in, zoom out, turn left, turn right, move +x, -x, +z, -z.
    static constexpr int kChannels = 8;
    static constexpr int kChannelActions[kChannels] = {10, 11, 16, 17, 12, 13, 14, 15};

    ~PauseScreenState() override;
    void OnEnter() override;
    void Update() override;
    void OnLeave() override;
    void OnMessage(const char* command, const char* argument) override;

    // One step of the map view: d 0 none, 1 up (+z), 2 down (-z), 3 left (+x), 4 right (-x).
    void MapViewStep(int32_t direction);

    const HudBlip& View() const { return view_; }
    const HudBlip& ResetView() const { return resetView_; }
    const HudMapState& Settings() const { return settings_; }
    const SmoothingChannel& Channel(int i) const { return channels_[i]; }
    int32_t GetChoice() const { return choice_; }
    bool Leaving() const { return leaving_ != 0; }
    bool ControllerMissing() const { return controllerMissing_ != 0; }
    bool MapMovedByMenu() const { return mapMovedByMenu_ != 0; }

private:
    void Leave();
    void DestroyMap();

    ActionMap* map_ = nullptr;
    HudRadar* radar_ = nullptr;
    HudMapState settings_{};
    HudBlip view_{};
    HudBlip resetView_{};
    SmoothingChannel channels_[kChannels];
    uint8_t leaving_ = 0;
    uint8_t mapMovedByMenu_ = 0;
    uint8_t controllerMissing_ = 0;
    int32_t choice_ = kNone;
    bool subscribed_ = false;
};

// What "pm_yes" and "bm_yes" confirm. Quit and restart in free ride save the profile first;
// restart also takes the options into the replay again.
enum class MenuConfirm { kNone, kFilmDirector, kQuit, kRestart, kReplay };
void ConfirmMenuChoice(MenuConfirm choice);
// The base mission (the game mode) of the level, 0 without a level.
int32_t MenuBaseMission();
// Commands arrive lower-cased; the menus' own names are compared without regard to case.
bool MenuCommandIs(const char* command, const char* name);
