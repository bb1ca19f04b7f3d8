#pragma once
// The game states that host the memory-unit screens and call their Begin (OnEnter), Update
// and End (OnLeave): BootProfileState (FrontEndState172) at boot, ReplayLoadState (177) and
// ProfileMenuState (178) in the front end, ReplaySaveState (198 in the in-game menu, 199 in
// the film director), ProfileSaveState (200) and AutosaveState (201) in the in-game menu.
#include <cstdint>

#include "core/GameStateMachine.h"
#include "core/MessageBus.h"

class AutosaveScreen;
class MemoryUnitScreen;

// A host whose screen lives as long as it does; a finished screen sends the owner back to the
// state before it.
class MemoryUnitHostState : public GameState {
public:
    ~MemoryUnitHostState() override;
    void OnEnter() override;
    void OnLeave() override;
    void Update() override;

    MemoryUnitScreen* Screen() const;

protected:
    explicit MemoryUnitHostState(ServiceId screen);

private:
    ServiceId screen_;
};

class ReplayLoadState : public MemoryUnitHostState {
public:
    ReplayLoadState();
};

class ProfileMenuState : public MemoryUnitHostState {
public:
    ProfileMenuState();
};

class ProfileSaveState : public MemoryUnitHostState {
public:
    ProfileSaveState();
};

// The replay-save screen exists only while the state is entered; leaving it posts "mu_byebye".
class ReplaySaveState : public GameState {
public:
    ~ReplaySaveState() override;
    void OnEnter() override;
    void OnLeave() override;
    void Update() override;

    MemoryUnitScreen* Screen() const;
};

// Rewrites the autosave target; when done the owner selects the mission-end menu (206).
class AutosaveState : public GameState {
public:
    AutosaveState();
    ~AutosaveState() override;
    void OnEnter() override;
    void OnLeave() override;
    void Update() override;

    AutosaveScreen* Screen() const;
};

// At boot: loads "GUI\MUMAIN" (layer 6) and "GUI\BOOTUP" (layer 5), shows the boot page until
// "bu_continue", runs the boot profile screen, unloads both pages and returns to the boot
// sequencer (169).
class BootProfileState : public GameState, public MessageListener {
public:
    static constexpr int32_t kBootLayer = 5;
    static constexpr int32_t kStatusLayer = 6;

    BootProfileState();
    ~BootProfileState() override;
    void OnEnter() override;
    void OnLeave() override;
    void Update() override;
    void OnMessage(const char* command, const char* argument) override;

    int32_t GetStep() const { return step_; }
    MemoryUnitScreen* Screen() const;

private:
    void Subscribe(bool on);

    int32_t step_ = 0;
    bool subscribed_ = false;
};
