/*
 * Plays full-screen movies as states under the root, and frames in-game scenes with black bars and
 * subtitles. A caller stores its request with MoviePlayerState::Play, names a listener and then
 * selects that state; entering it builds a MovieComponent from the stored request, so Play has to
 * come first. Each state update drives the component's phases until it reports that it is
 * finished, then the listener is told and the root is pointed back at the game flow. Services are
 * looked up at each use, and a missing one skips its step instead of stopping the sequence.
 */
#include "frontend/MovieStates.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/MoviePlayer.h"
#include "audio/MusicStream.h"
#include "audio/SoundBankArchive.h"
#include "audio/SoundEngine.h"
#include "audio/SubtitleTrack.h"
#include "core/Factory.h"
#include "core/GameClock.h"
#include "core/MemoryPools.h"
#include "core/PlatformInfo.h"
#include "core/WholeNumber.h"
#include "frontend/CutsceneSubtitles.h"
#include "frontend/FrontEndFaces.h"
#include "frontend/LoadingState.h"
#include "frontend/PlaySessions.h"
#include "input/ActionMap.h"
#include "render/DisplayDevice.h"
#include "render/RenderTargetTexture.h"
#include "render/RenderView.h"
#include "session/ViewportService.h"
#include "world/LevelSetup.h"

VELKOR_REGISTER_OBJECT(MovieComponent, CreateOnHeap<MovieComponent>);
VELKOR_REGISTER_SERVICE(MoviePlayerState, CreateOnHeap<MoviePlayerState>);
VELKOR_REGISTER_SERVICE(MovieCueState, CreateOnHeap<MovieCueState>);
VELKOR_REGISTER_SERVICE(PlayMovieListener, CreateOnHeap<PlayMovieListener>);
VELKOR_REGISTER_SERVICE(CutSceneState, CreateOnHeap<CutSceneState>);

namespace {

using S = ServiceId;
namespace ff = frontend_faces;

int32_t g_attractPlays = 0;
constexpr const char* kAttractMovie = "FMV\\ATTRACT.XMV";
// The test is made after counting, so with a count starting at 0 the 75th start of the attract
// movie is the first to exceed 74.
constexpr int32_t kRelaunchAfterPlays = 74;

MessageBus* MovieStatesBus() { return ServiceTable::Get<MessageBus>(S::MessageBus); }
void Post(const char* text) {
    if (MessageBus* bus = MovieStatesBus()) bus->Post(text);
}
DisplayDevice* MovieStatesDevice() { return ServiceTable::Get<DisplayDevice>(S::DisplayDevice); }
void RenderSetting(const char* text) {
    if (DisplayDevice* device = MovieStatesDevice()) device->ApplyRenderSetting(text, static_cast<int32_t>(std::strlen(text)));
}
// True without a display device, so the phases that wait for a load mode cannot wait for ever.
bool MovieStatesSetLoadMode(int mode) {
    DisplayDevice* device = MovieStatesDevice();
    return !device || device->SetLoadMode(mode);
}

// The name with its last three characters replaced by suffix; false for names of under three
// characters, which have no subtitles.
bool ReplaceExtension(const char* name, const char* prefix, const char* suffix, char* out, size_t capacity) {
    const size_t length = std::strlen(name);
    if (length < 3) return false;
    // Only three characters are dropped, so the dot stays: "FMV\ATTRACT.XMV" with "LANG:" and
    // "TXT" gives "LANG:FMV\ATTRACT.TXT". snprintf returns the length it needed, so a result of
    // capacity or more means the name was cut and counts as a failure.
    const int written = std::snprintf(out, capacity, "%s%.*s%s", prefix, static_cast<int>(length - 3), name, suffix);
    return written > 0 && static_cast<size_t>(written) < capacity;
}

void PauseSound(bool pause) {
    auto* sound = ServiceTable::Get<SoundEngine>(S::SoundEngine);
    auto* music = ServiceTable::Get<MusicStream>(S::MusicStream);
    if (pause) {
        if (sound) sound->PauseAll();
        if (music) music->Pause();
    } else {
        // Resuming runs in the opposite order to pausing: music first, then the sound engine.
        if (music) music->Resume();
        if (sound) sound->ResumeAll();
    }
}

}  // namespace

int32_t AttractPlayCount() { return g_attractPlays; }
void SetAttractPlayCount(int32_t count) { g_attractPlays = count; }

void SelectRootChild(ServiceId id) {
    if (LoadingState* root = LoadingState::Live()) root->SetNext(id);
}

// ---- MovieComponent ----

MovieComponent::~MovieComponent() {
    // The texture and the subtitles were both set up with the player, so they go first and the
    // player last.
    if (m_texture)
        if (DisplayDevice* device = MovieStatesDevice()) device->ReleaseRenderTarget(&m_texture);
    if (m_subtitles) {
        m_subtitles->Release();
        DestroyPooled(static_cast<RootObject*>(m_subtitles));
    }
    if (m_player) {
        m_player->Shutdown();
        DestroyPooled(static_cast<RootObject*>(m_player));
    }
}

void MovieComponent::SetMusicVolume(float volume) {
    if (auto* music = ServiceTable::Get<MusicStream>(S::MusicStream)) music->SetVolume(volume);
}

void MovieComponent::Start(const char* name, int32_t flags, float endTime) {
    // Read before the option may be forced on below, so that Update can put the player's own
    // choice back at the end.
    m_savedSubtitles = ff::Ask<GameOptionsFace>(false, S::GameOptions, &GameOptionsFace::subtitles);
    m_relaunchAfter = false;
    // One movie forces subtitles on: when they are off and the text language is not 0. The name
    // must match exactly, including case.
    if (!m_savedSubtitles && ff::Ask<GameOptionsFace>(int32_t{0}, S::GameOptions, &GameOptionsFace::textLanguage) != 0 &&
        std::strcmp(name, "FMV\\THEMAKINGOF.XMV") == 0)
        ff::Call(S::GameOptions, &GameOptionsFace::setSubtitles, true);
    // The count goes up before the movie is opened, so a start that fails to open counts too. The
    // flag only takes effect at the end of Update.
    if (std::strcmp(name, kAttractMovie) == 0 && ++g_attractPlays > kRelaunchAfterPlays) m_relaunchAfter = true;
    if (auto* banks = ServiceTable::Get<SoundBankArchive>(S::SoundBankArchive)) banks->Update();
    m_player = static_cast<MoviePlayer*>(ObjectFactory::Create(ObjectId::MoviePlayer));
    // A failure at any of these steps leaves the phase at kDone. The next Update then passes over
    // every phase, restores the option and volume and returns true, so the caller sees an ordinary
    // ending.
    if (m_player && m_player->Init() && m_player->Open(name)) {
        m_flags = flags;
        m_phase = kGetTexture;
        m_endTime = endTime;
        m_fade = 1.0f;
        char data[80];
        char text[90];
        // Both names must fit their buffers, otherwise the movie plays without subtitles.
        if (ReplaceExtension(name, "", "SBN", data, sizeof data) &&
            ReplaceExtension(name, "LANG:", "TXT", text, sizeof text)) {
            m_subtitles = static_cast<SubtitleTrack*>(ObjectFactory::Create(ObjectId::SubtitleTrack));
            if (m_subtitles) {
                m_subtitles->Load(m_player, data, text);
                // The option is asked for again here, because it may have been forced on above.
                m_subtitles->SetSubtitlesEnabled(ff::Ask<GameOptionsFace>(false, S::GameOptions, &GameOptionsFace::subtitles));
            }
        }
    } else {
        m_phase = kDone;
    }
    const int32_t music = ff::Ask<GameOptionsFace>(int32_t{100}, S::GameOptions, &GameOptionsFace::musicVolume);
    // The option is a percentage: 70 becomes a volume of 0.7. It is kept as the level that the
    // fade scales down from and that Update restores.
    m_musicVolume = static_cast<float>(music) * 0.01f;
    SetMusicVolume(m_musicVolume);
}

void MovieComponent::RequestSkip() {
    // Skips count only while the movie is playing. One that arrives earlier is dropped, not
    // remembered, and one during the fade changes nothing.
    if (m_phase == kPlaying) m_phase = kFading;
}

void MovieComponent::FadeStep() {
    if (m_phase != kFading) return;
    // From 1.0 the fade reaches about 0 after 20 calls, and Update ends the movie once it is below
    // -0.2, at about the 25th. The last few steps hold a black picture.
    m_fade -= 0.05f;
    SetMusicVolume(m_fade * m_musicVolume);
}

bool MovieComponent::Update() {
    // The phases are a chain of separate tests, not a switch, so one that completes runs straight
    // into the next within the same call. False is returned only where a phase has to wait.
    if (m_phase == kGetTexture) {
        if (DisplayDevice* device = MovieStatesDevice()) device->CreateRenderTarget(&m_texture, m_player);
        m_phase = kWaitLoadMode;
    }
    if (m_phase == kWaitLoadMode) {
        // The phase does not change until the device accepts the mode, so the request is repeated
        // on each Update and the movie starts only afterwards.
        if (!MovieStatesSetLoadMode(1)) return false;
        RenderSetting("ENABLE_COLOUR_CLEAR: 1");
        if (m_player) m_player->Start(false);
        m_phase = kPlaying;
    }
    if (m_phase == kPlaying || m_phase == kFading) {
        MovieFrameInfo info{};
        // The movie time is taken as 0.04 seconds a frame, so an end time of 10 seconds is reached
        // at about frame 250. An end time of zero or less turns this off, and the movie then runs
        // to its own end or a skip.
        if (m_phase == kPlaying && m_endTime > 0.0f && m_player && m_player->GetFrameInfo(&info) &&
            m_endTime <= static_cast<float>(info.frame) * 0.04f)
            m_phase = kFading;
        // Playback ends when the fade is through, when the player reports no more to play, or when
        // there is no player.
        if (m_fade >= -0.2f && m_player && m_player->Update()) return false;
        m_phase = kClose;
    }
    if (m_phase == kClose) {
        // The texture lets go of its listener before the player is closed.
        if (m_texture) m_texture->SetListener(nullptr);
        if (m_player) m_player->Close();
        if (m_subtitles) m_subtitles->Release();
        m_phase = kRestore;
    }
    if (m_phase == kRestore) {
        // This may take several calls. The closing phase is already behind, so the player is not
        // closed again while waiting.
        if (!MovieStatesSetLoadMode(0)) return false;
        RenderSetting("ENABLE_COLOUR_CLEAR: 0");
        m_phase = kDone;
    }
    if (m_subtitles) {
        DestroyPooled(static_cast<RootObject*>(m_subtitles));
        // Cleared so that the destructor does not release and destroy the track a second time.
        m_subtitles = nullptr;
    }
    // Every ending comes through here, including a movie that did not open, so the changes made by
    // Start do not outlast it.
    ff::Call(S::GameOptions, &GameOptionsFace::setSubtitles, m_savedSubtitles);
    SetMusicVolume(m_musicVolume);
    if (m_relaunchAfter) {
        // Cleared before posting, so a further Update call does not post the message again.
        m_relaunchAfter = false;
        Post("relaunch_da_game_maan");
    }
    return true;
}

void MovieComponent::Draw(RenderView* view) {
    MovieFrameInfo info{};
    // The texture sizes are divisors below, so they must be above zero.
    if (!view || !m_player || !m_player->GetFrameInfo(&info) || info.textureWidth <= 0.0f || info.textureHeight <= 0.0f)
        return;
    SpriteBatch batch{};
    batch.texture = info.textureHandle;
    batch.count = 1;
    // The picture fills the width and is centred on a screen of 480 lines: a height of 360 gives
    // 0.75 with the top at 0.125. The texture coordinates cover just the part of the texture that
    // the frame uses, and alpha stops at 0 while the fade runs on below it.
    const float height = info.height / 480.0f;
    batch.sprites[0] = {1.0f,   1.0f,   1.0f, std::max(0.0f, m_fade), 0.0f, (1.0f - height) * 0.5f, 1.0f, height,
                        0.0f,   0.0f,   info.width / info.textureWidth * info.scaleU,
                        info.height / info.textureHeight * info.scaleV};
    view->DrawSpriteBatch(batch);
    if (m_subtitles) m_subtitles->Update(view);
}

// ---- MoviePlayerState ----

MoviePlayerState* MoviePlayerState::Live() { return ServiceTable::Get<MoviePlayerState>(S::MoviePlayerState); }

// Covers a state destroyed without OnLeave, which clears both pointers when it does run.
MoviePlayerState::~MoviePlayerState() {
    if (m_component) DestroyPooled(static_cast<RootObject*>(m_component));
    if (m_actionMap) DestroyPooled(static_cast<RootObject*>(m_actionMap));
}

void MoviePlayerState::Play(const char* name, int32_t flags, float skipDelaySeconds, float endTime) {
    std::snprintf(m_name, sizeof m_name, "%s", name ? name : "");
    m_flags = flags;
    // Counted in updates at 120 a second: 2 seconds becomes 240, 5 seconds 600.
    m_skipDelay = WholePartOr<int32_t>(skipDelaySeconds * 120.0f, 0);
    m_endTime = endTime;
}

void MoviePlayerState::OnEnter() {
    m_actionMap = static_cast<ActionMap*>(ObjectFactory::Create(ObjectId::ActionMap));
    if (m_actionMap) m_actionMap->Bind(0, ObjectId::MovieActionSet);
    m_component = static_cast<MovieComponent*>(ObjectFactory::Create(ObjectId::MovieComponent));
    if (m_component) m_component->Start(m_name, m_flags, m_endTime);
    RenderSetting("ONE_FRAME_HACKOMATIC");
    // The drawer being replaced is kept in m_replacedDrawer, for OnLeave to put back.
    if (auto* viewports = ServiceTable::Get<ViewportService>(S::ViewportService))
        viewports->SetOverlay(&m_replacedDrawer, m_component, 0);
}

void MoviePlayerState::Update() {
    if (m_actionMap) m_actionMap->Poll();
    // Skipping opens once the count is below zero: a delay of 240 refuses the first 240 updates
    // and allows it from the 241st.
    --m_skipDelay;
    if (m_skipDelay < 0 && m_actionMap && m_component && m_actionMap->IsActive(kSkipAction) &&
        !m_actionMap->IsPressed(kSkipAction))
        m_component->RequestSkip();
    // Runs after the skip test, so an accepted skip takes its first fade step in the same update.
    if (m_component) m_component->FadeStep();
    if (m_component && !m_component->Update()) return;
    // The component still exists during this call, since OnLeave destroys it. PlayMovieListener
    // resets the root's next state in its handler, so the selection below has to follow it.
    if (MovieDoneListener* listener = m_listener) listener->OnMovieDone();
    SelectRootChild(S::GameFlowProxyState);
}

void MoviePlayerState::OnLeave() {
    if (auto* viewports = ServiceTable::Get<ViewportService>(S::ViewportService)) {
        OverlayDrawer* ours = nullptr;
        // The overlay is put back before the component is destroyed, or the viewport service would
        // be left with a deleted drawer.
        viewports->SetOverlay(&ours, m_replacedDrawer, 0);
    }
    m_replacedDrawer = nullptr;
    RenderSetting("TWO_FRAME_HACKOMATIC");
    if (m_component) DestroyPooled(static_cast<RootObject*>(m_component));
    if (m_actionMap) DestroyPooled(static_cast<RootObject*>(m_actionMap));
    m_component = nullptr;
    m_actionMap = nullptr;
    // A listener serves one showing, so a later movie started without one does not call the old
    // one.
    m_listener = nullptr;
}

// ---- MovieCueState ----

void MovieCueState::SetName(const char* name) { std::snprintf(m_name, sizeof m_name, "%s", name ? name : ""); }

void MovieCueState::OnEnter() {
    const char* name = nullptr;
    float skip = 2.0f;
    // Types without a case leave the name null, which ends the cue at once below.
    switch (m_type) {
        case 0: name = "TERR:FMV\\LEGAL.XMV"; skip = 5.0f; break;
        case 1: name = "FMV\\Brontal.XMV"; break;
        case 3: name = m_name; break;
        default: break;
    }
    MoviePlayerState* movies = MoviePlayerState::Live();
    if (!name || !movies) {
        // Reports the end directly, so the owner moves on although no movie was started.
        OnMovieDone();
        return;
    }
    movies->Play(name, 0, skip, -1.0f);
    movies->SetListener(this);
    SelectRootChild(S::MoviePlayerState);
}

void MovieCueState::OnMovieDone() {
    if (StateHost* owner = GetOwner()) owner->ResetNext();
}

void MovieCueState::OnLeave() {
    // Cleared only if it is still this object, because another requester may have set its own
    // listener since.
    if (MoviePlayerState* movies = MoviePlayerState::Live())
        if (movies->GetListener() == this) movies->SetListener(nullptr);
}

// ---- PlayMovieListener ----

PlayMovieListener::PlayMovieListener() {
    if (MessageBus* bus = MovieStatesBus()) m_subscribed = bus->Subscribe(this);
}

PlayMovieListener::~PlayMovieListener() {
    // The movie state holds a plain pointer, which must not outlive this object.
    if (MoviePlayerState* movies = MoviePlayerState::Live())
        if (movies->GetListener() == this) movies->SetListener(nullptr);
    if (m_subscribed)
        if (MessageBus* bus = MovieStatesBus()) bus->Unsubscribe(this);
}

void PlayMovieListener::OnMessage(const char* command, const char* argument) {
    if (std::strcmp(command, "playmovie") != 0 || !argument || !*argument) return;
    MoviePlayerState* movies = MoviePlayerState::Live();
    if (!movies) return;
    // The request is stored and the game quietened before the state is selected; OnMovieDone
    // undoes the pause and the viewport suspension in reverse order.
    movies->Play(argument, 1, 2.0f, -1.0f);
    Post("suspendviewports true");
    PauseSound(true);
    movies->SetListener(this);
    SelectRootChild(S::MoviePlayerState);
}

void PlayMovieListener::OnMovieDone() {
    if (MoviePlayerState* movies = MoviePlayerState::Live()) movies->SetListener(nullptr);
    PauseSound(false);
    Post("suspendviewports false");
    if (LoadingState* root = LoadingState::Live()) root->ResetNext();
}

// ---- Letterbox ----

LetterboxFadeTask::LetterboxFadeTask(float duration) : m_duration(duration) {
    auto* info = ServiceTable::Get<PlatformInfo>(S::PlatformInfo);
    // The bars take 0.12834 of the screen height for display aspect 2, and 0.17 otherwise or when
    // there is no platform information.
    m_barHeight = info && info->GetDisplayAspect() == 2 ? 0.08334f + 0.045f : 0.125f + 0.045f;
}

bool LetterboxFadeTask::Step() {
    // Assumes 120 steps a second: a duration of 0.5 changes the level by 1/60 a step, so a full
    // fade takes 60 steps. The duration is a divisor and must be above zero.
    const float delta = (1.0f / 120.0f) / m_duration;
    if (!m_fadingOut) {
        m_level = std::min(1.0f, m_level + delta);
        // The task stays alive at full level until FadeOut is called. A fade-out then starts from
        // the current level, so bars only half faded in vanish in half the time.
        return true;
    }
    m_level -= delta;
    return m_level > 0.0f;
}

void LetterboxFadeTask::Draw(OverlayTaskList& list) {
    list.DrawRect(0.0f, 0.0f, 1.0f, m_barHeight, 0.0f, 0.0f, 0.0f, m_level);
    list.DrawRect(0.0f, 1.0f - m_barHeight, 1.0f, m_barHeight, 0.0f, 0.0f, 0.0f, m_level);
}

LetterboxFadeTask* StartLetterbox(float duration) {
    auto* overlays = ServiceTable::Get<OverlayTaskList>(S::OverlayTaskList);
    // Keeps the other effects and is stepped with the simulation. The task lives in the list's
    // block and is destroyed there, so the caller must not delete the pointer.
    return overlays ? overlays->AddTask(LetterboxFadeTask(duration), true, false) : nullptr;
}

// ---- CutSceneState ----

CutSceneState::CutSceneState() {
    m_subtitles = static_cast<CutsceneSubtitles*>(ObjectFactory::Create(ObjectId::CutsceneSubtitles));
}

CutSceneState::~CutSceneState() {
    if (m_subscribed)
        if (MessageBus* bus = MovieStatesBus()) bus->Unsubscribe(this);
    if (m_subtitles) DestroyPooled(static_cast<RootObject*>(m_subtitles));
}

void CutSceneState::OnEnter() {
    Post("HideOverlays true");
    // Reset for each scene, so the subtitles wait for this scene's own audio message.
    m_audioStarted = false;
    if (!m_subscribed)
        if (MessageBus* bus = MovieStatesBus()) m_subscribed = bus->Subscribe(this);
    m_letterbox = StartLetterbox(kFadeSeconds);
    if (m_showSubtitles && m_subtitles) {
        auto* level = ServiceTable::Get<LevelSetup>(S::LevelSetup);
        m_subtitles->Start(level ? level->MissionNumber() : 0);
    }
}

void CutSceneState::Update() {
    // The session goes on updating during the scene. The subtitles advance only once the audio has
    // started, which keeps them in step with it.
    if (GameSession* session = GameSession::Live()) session->Update();
    if (m_showSubtitles && m_audioStarted && m_subtitles) m_subtitles->Tick();
}

void CutSceneState::SetInterpolation(float fraction) {
    if (auto* clock = ServiceTable::Get<GameClock>(S::GameClock)) clock->SetInterpolation(fraction);
}

void CutSceneState::OnMessage(const char* command, const char*) {
    if (std::strcmp(command, "igcs_audio_start") == 0) m_audioStarted = true;
    else if (std::strcmp(command, "missionend") == 0 && m_subtitles) m_subtitles->Stop();
}

void CutSceneState::OnLeave() {
    if (m_subtitles) m_subtitles->Stop();
    // The bars outlive this state: the list goes on stepping them until they are gone, then
    // destroys the task. The pointer is dropped here because it would dangle after that.
    if (m_letterbox) m_letterbox->FadeOut();
    m_letterbox = nullptr;
    if (m_subscribed)
        if (MessageBus* bus = MovieStatesBus()) bus->Unsubscribe(this);
    // Lets the next OnEnter subscribe again and keeps the destructor from unsubscribing twice.
    m_subscribed = false;
    Post("HideOverlays false");
}
