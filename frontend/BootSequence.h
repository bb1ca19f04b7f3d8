#pragma once
// The start-up of the game flow. BootSequencer (ServiceFactory BootSequencer), the game flow's
// first state, takes one step per visit: the legal notice, the publisher logo and the third
// logo movie, the language screen, the boot profile check, then "bootup_over" and the front
// end. LanguageSelectState (ServiceFactory LanguageSelectState) shows "GUI\LANGUAGE" on layer 4
// at the page of the region, takes the chosen language, and reloads the texts when it changed.
#include <cstdint>

#include "core/GameStateMachine.h"
#include "core/MessageBus.h"

class BootSequencer : public GameState {
public:
    static constexpr const char* kThirdLogo = "FMV\\NVIDIA.XMV";
    void Update() override;
    int32_t Step() const { return step_; }

private:
    int32_t step_ = 0;
};

class LanguageSelectState : public GameState, public MessageListener {
public:
    static constexpr int32_t kLayer = 4;
    static constexpr const char* kPage = "GUI\\LANGUAGE";
    enum Phase : int32_t { kWaiting = 0, kChoosing = 1, kChosen = 2 };

    void OnEnter() override;
    void Update() override;
    void OnLeave() override;
    void OnMessage(const char* command, const char* argument) override;

    Phase GetPhase() const { return phase_; }
    // "Lang_US", "Lang_EU", "Lang_AS", else "Lang_JP".
    static const char* RegionPage(int32_t region);
    // The language code a "lang_" command chooses, -1 for another command.
    static int32_t LanguageOf(const char* command);

private:
    Phase phase_ = kWaiting;
    int32_t languageAtEntry_ = 0;
};
