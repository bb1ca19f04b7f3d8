#pragma once
// Full-screen movies and in-game cut-scenes. MoviePlayerState (slot MoviePlayerState, a child
// of the root) plays one movie through a MovieComponent; MovieCueState (slot MovieCueState)
// plays the boot and attract movies; PlayMovieListener (slot PlayMovieListener) plays the
// movies a mission asks for with "PlayMovie"; CutSceneState (slot CutSceneState) hides the HUD,
// draws letterbox bars and shows the cut-scene subtitles while a mission's script plays a scene.
#include <cstdint>

#include "core/GameStateMachine.h"
#include "core/MessageBus.h"
#include "frontend/OverlayTaskList.h"
#include "session/SessionFaces.h"

class ActionMap;
class CutsceneSubtitles;
class MoviePlayer;
class RenderTargetTexture;
class SubtitleTrack;

// Told when a requested movie has ended (played out, skipped or not opened).
class MovieDoneListener {
public:
    virtual ~MovieDoneListener() = default;
    virtual void OnMovieDone() = 0;
};

// How many times "FMV\ATTRACT.XMV" has been played since the start.
int32_t AttractPlayCount();
void SetAttractPlayCount(int32_t count);

// Drives one movie and its subtitles (ObjectFactory MovieComponent).
class MovieComponent : public RootObject, public OverlayDrawer {
public:
    enum Phase : int32_t { kGetTexture = 0, kWaitLoadMode = 1, kPlaying = 2, kFading = 3, kClose = 4, kRestore = 5, kDone = 6 };
    static constexpr int kSkipFadeFloor = 0;

    ~MovieComponent() override;
    void Draw(RenderView* view) override;
    void Start(const char* name, int32_t flags, float endTime);
    void FadeStep();
    void RequestSkip();
    // True when finished.
    bool Update();

    int32_t GetPhase() const { return m_phase; }
    float GetFade() const { return m_fade; }
    bool HasSubtitles() const { return m_subtitles != nullptr; }
    MoviePlayer* Player() const { return m_player; }

private:
    void SetMusicVolume(float volume);

    MoviePlayer* m_player = nullptr;
    RenderTargetTexture* m_texture = nullptr;
    SubtitleTrack* m_subtitles = nullptr;
    int32_t m_flags = 0;
    float m_fade = 1.0f;
    float m_musicVolume = 1.0f;
    float m_endTime = -1.0f;
    bool m_savedSubtitles = false;
    bool m_relaunchAfter = false;
    int32_t m_phase = kDone;
};

class MoviePlayerState : public GameState {
public:
    static constexpr int kNameCapacity = 64;
    static constexpr int kSkipAction = 33;

    ~MoviePlayerState() override;
    void OnEnter() override;
    void Update() override;
    void OnLeave() override;

    // Names longer than 63 characters are cut.
    void Play(const char* name, int32_t flags, float skipDelaySeconds, float endTime);
    void SetListener(MovieDoneListener* listener) { m_listener = listener; }
    MovieDoneListener* GetListener() const { return m_listener; }

    const char* MovieName() const { return m_name; }
    int32_t SkipDelay() const { return m_skipDelay; }
    float EndTime() const { return m_endTime; }
    MovieComponent* Component() const { return m_component; }

    static MoviePlayerState* Live();

private:
    MovieComponent* m_component = nullptr;
    MovieDoneListener* m_listener = nullptr;
    OverlayDrawer* m_replacedDrawer = nullptr;
    ActionMap* m_actionMap = nullptr;
    char m_name[kNameCapacity] = {};
    int32_t m_flags = 0;
    int32_t m_skipDelay = 0;
    float m_endTime = -1.0f;
};

// Asks the root to show the movie state, or the game flow again.
void SelectRootChild(ServiceId id);

class MovieCueState : public GameState, public MovieDoneListener {
public:
    static constexpr int kNameCapacity = 64;
    void OnEnter() override;
    void OnLeave() override;
    void OnMovieDone() override;
    void SetType(int32_t type) { m_type = type; }
    void SetName(const char* name);
    int32_t Type() const { return m_type; }
    const char* Name() const { return m_name; }

private:
    int32_t m_type = 0;
    char m_name[kNameCapacity] = {};
};

class PlayMovieListener : public RootObject, public MovieDoneListener, public MessageListener {
public:
    PlayMovieListener();
    ~PlayMovieListener() override;
    void OnMessage(const char* command, const char* argument) override;
    void OnMovieDone() override;

private:
    bool m_subscribed = false;
};

// Two black bars over the top and bottom of the screen, faded in and out.
class LetterboxFadeTask : public OverlayTask {
public:
    explicit LetterboxFadeTask(float duration);
    bool Step() override;
    void Draw(OverlayTaskList& list) override;
    void FadeOut() { m_fadingOut = true; }

    float Level() const { return m_level; }
    float BarHeight() const { return m_barHeight; }

private:
    float m_duration;
    float m_level = 0.0f;
    float m_barHeight;
    bool m_fadingOut = false;
};

// Starts a letterbox fade of duration in the overlay task list (none when all blocks are used).
LetterboxFadeTask* StartLetterbox(float duration);

class CutSceneState : public GameState, public MessageListener {
public:
    static constexpr float kFadeSeconds = 0.5f;
    CutSceneState();
    ~CutSceneState() override;
    void OnEnter() override;
    void Update() override;
    void SetInterpolation(float fraction) override;
    void OnLeave() override;
    void OnMessage(const char* command, const char* argument) override;

    void SetShowSubtitles(bool show) { m_showSubtitles = show; }
    bool GetShowSubtitles() const { return m_showSubtitles; }
    CutsceneSubtitles* Subtitles() const { return m_subtitles; }
    LetterboxFadeTask* Letterbox() const { return m_letterbox; }

private:
    bool m_showSubtitles = true;
    bool m_audioStarted = false;
    bool m_subscribed = false;
    LetterboxFadeTask* m_letterbox = nullptr;
    CutsceneSubtitles* m_subtitles = nullptr;
};
