#pragma once
// The front end's first two children. FrontEndEntryState (ServiceFactory FrontEndEntryState)
// passes straight on. TitleMenuState (ServiceFactory TitleMenuState) shows the main menu page
// (layer 1), keeps the menu music going, starts the attract movie after 3600 idle ticks on the
// menu's root page, and takes the cheat key sequences typed on the keyboard.
#include <cstdint>

#include "core/GameStateMachine.h"
#include "core/MessageBus.h"
#include "frontend/FrontEndSounds.h"

class FrontEndEntryState : public GameState {
public:
    void Update() override;
};

// Where the title menu reads its keys: the first key newly pressed this tick, and whether any
// control was pressed. Without one the live input manager is asked.
class TitleKeySource {
public:
    virtual ~TitleKeySource() = default;
    virtual bool NewKey(uint32_t* scanCode) = 0;
    virtual bool AnyControlPressed() = 0;
};

class TitleMenuState : public GameState, public MessageListener {
public:
    static constexpr int32_t kIdleLimit = 3600;
    static constexpr int32_t kMenuLayer = 1;
    static constexpr int32_t kNoControllerLayer = 8;
    static constexpr const char* kAttractMovie = "FMV\\ATTRACT.XMV";
    static constexpr int kCheats = 6;
    static constexpr int kCheatKeys = 7;

    struct CheatEntry {
        int32_t cheat;
        int32_t progress;
        uint8_t keys[kCheatKeys];
    };

    TitleMenuState();
    ~TitleMenuState() override;
    void OnEnter() override;
    void OnLeave() override;
    void Update() override;
    void OnMessage(const char* command, const char* argument) override;

    // Advances or resets every sequence with one key; unlocks what completes.
    void FeedCheatKey(uint32_t scanCode);
    void SetKeySource(TitleKeySource* keys) { keys_ = keys; }

    int32_t IdleCount() const { return idleCount_; }
    int32_t GuiLayer() const { return guiLayer_; }
    const CheatEntry& Cheat(int i) const { return cheats_[i]; }

private:
    // "reset_attractmode" restarts the idle count.
    class ResetListener : public MessageListener {
    public:
        explicit ResetListener(TitleMenuState* state) : state_(state) {}
        void OnMessage(const char* command, const char* argument) override;

    private:
        TitleMenuState* state_;
    };

    void PlayAttractMovie();

    ResetListener reset_;
    int32_t idleLimit_ = kIdleLimit;
    int32_t idleCount_ = 0;
    SoundHandle cheatVoice_;
    int32_t guiLayer_ = kMenuLayer;
    TitleKeySource* keys_ = nullptr;
    bool subscribed_ = false;
    CheatEntry cheats_[kCheats];
};
