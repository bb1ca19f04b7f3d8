#pragma once
// The Application owns the platform services that live for the whole process and runs the
// main loop: it advances the FrameScheduler, pumps window messages, pauses the game while the
// main window is not in the foreground and ends the loop when asked to quit.
// ServiceFactory Application (slot 10); the process entry creates, initialises, runs and
// destroys it. It is the FrameScheduler's presenter: due frames go to the DisplayManager.
#include "core/FramePresenter.h"
#include "core/MessageBus.h"
#include "core/RootObject.h"

class DisplayDevice;
class DisplayManager;
class DocumentPath;
class FrameScheduler;

class Application : public RootObject, public MessageListener, public FramePresenter {
public:
    // Creates the DocumentPath into its slot.
    Application();
    // Unsubscribes, then destroys what Init created, in reverse, and the DocumentPath.
    ~Application() override;

    // One centred line in the default font (slot 0) on the display device's first view (slot
    // 0); nothing without font manager, device or view. The text is the format.
    virtual void PrintText(const char16_t* text);
    // Creates the process services; 0 when a display device exists, -1 when none could be
    // created (the later services are created all the same).
    virtual int Init();
    // Dispatches the pending window messages unless quitting; reports the quit and whether the
    // main window's top-level window is out of the foreground. True when a message other than
    // mouse, key and non-client hit-test input was seen.
    virtual bool PumpMessages(bool* quit, bool* inactive);
    // Ends the frame loop at the next PumpMessages.
    virtual void RequestQuit() { m_quit = true; }
    // The "quit" command requests the quit; others are ignored.
    void OnMessage(const char* command, const char* argument) override { OnQuitMessage(command, argument); }
    void OnQuitMessage(const char* command, const char* argument);
    // Presents every view of the DisplayManager.
    void PresentFrame() override;

    // StartGame, the frame loop, StopGame.
    void MainLoop();
    // Creates the FrameScheduler (false without it) and the GameBootstrap, and starts it.
    bool StartGame();
    // Stops and destroys the GameBootstrap, then the FrameScheduler.
    void StopGame();
    void FrameLoop();
    // fps > 0: StartGame sets the scheduler's min and max fps to it, its fixed-step mode (each
    // presented frame runs 1 / fps seconds of game time, whatever the wall clock).
    void SetFixedStep(int fps) { m_fixedStepFps = fps; }
    void EnableFocusPause() { m_focusPause = true; }
    void DisableFocusPause() { m_focusPause = false; }

    bool IsFocusPauseEnabled() const { return m_focusPause; }
    bool IsQuitRequested() const { return m_quit; }
    DisplayDevice* Device() const { return m_displayDevice; }

private:
    // A bounded run (platform run frame limit) posts "quit" once enough frames were presented.
    void CheckRunLimit();

    bool m_focusPause = false;
    DocumentPath* m_documentPath = nullptr;
    FrameScheduler* m_frameScheduler = nullptr;
    DisplayDevice* m_displayDevice = nullptr;
    DisplayManager* m_displayManager = nullptr;
    bool m_quit = false;
    bool m_subscribed = false;
    int m_runFrameLimit = 0;
    int m_fixedStepFps = 0;
    bool m_runLimitReached = false;
};
