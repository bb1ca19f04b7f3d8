#pragma once
// PlayerViewports (ServiceFactory PlayerViewportService, installed by implementation 1 of the
// viewport switch: normal play): the game view. Every frame it draws the world through the world
// session's camera chain; every tick it moves the audio listener and the HUD radar with the
// view. It answers "suspendvisuals", the in-game menu and "thrillcam", and runs the thrill
// camera: a lens camera over the player's vehicle at chain position 2 while the thrill action
// (21) is held in a vehicle in live play, or while a script asks, with a white flash on each cut
// the player camera shows. The gameplay state creates it after starting the session, calls Init
// and then Update every tick, and SetEnabled when menus or cut-scenes take the screen.
#include <cstdint>

#include "cameras/PlayerControlHook.h"
#include "core/MessageBus.h"
#include "core/RootObject.h"
#include "render/RenderView.h"

class ActionTarget;
class CameraLensOptions;

class PlayerViewports : public RootObject, public FrameListener, public MessageListener, public SubjectGoneListener {
public:
    static constexpr int kThrillAction = 21;
    static constexpr int32_t kThrillPosition = 2;
    static constexpr int kStartFrames = 4;
    static constexpr float kFlashSeconds = 0.5f;

    ~PlayerViewports() override;
    // Synchronous loading stays on for the first four frames; a whole-screen view drawn unless
    // suspended; the thrill action map for player 0; one Update.
    virtual void Init(int32_t viewIndex, bool suspended);
    virtual void Update();
    // Draws the view and the message overlay (flag set) or neither.
    virtual void SetEnabled(bool enabled);
    // A thrill camera holding time scale a and motion blur b.
    virtual void StartThrillCam(float timeScale, float blur);
    // A thrill camera following the pressure value; 0 stops it.
    virtual void SetThrillCam(float value);
    virtual void StopThrillCam();

    void OnFrame(RenderView* view) override;
    void OnMessage(const char* command, const char* argument) override;
    void OnSubjectGone() override;

    RenderView* View() const { return view_; }
    // Whether a thrill camera of this service runs (as of its last update or message).
    bool ThrillRunning() const { return thrillCamera_ != nullptr; }
    CameraLensOptions* ThrillCamera() const { return thrillCamera_; }
    bool MenuOpen() const { return menuOpen_ != 0; }
    int32_t StartFrames() const { return startFrames_; }

private:
    // Starts a thrill camera over the player's vehicle: pressure-driven, or fixed (a, b).
    void StartThrill(bool fixed, float a, float b);
    // A white flash while the player camera is the one seen.
    void Flash();
    // Forgets the thrill camera when position 2 no longer shows it (a script replaced it).
    void ForgetReplacedThrill();
    // Reads action 21 after a refresh.
    float ThrillAction();

    uint8_t menuOpen_ = 0;
    int32_t viewIndex_ = 0;
    PlayerControlHook* thrillSubject_ = nullptr;
    RenderView* view_ = nullptr;
    CameraLensOptions* thrillCamera_ = nullptr;
    ActionTarget* actionMap_ = nullptr;
    int32_t startFrames_ = 0;
    bool subscribed_ = false;
};

// Reads up to two numbers as "%f %f" does, in any locale: answers how many were read.
int ParseThrillArguments(const char* text, float* first, float* second);
