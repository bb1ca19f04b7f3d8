/*
 * Carries questions from menu items to the game and back, and runs the menu movie as a state
 * machine. A query prepares a reply field, posts on the bus and hands back the field, so a
 * listener has to answer before Post returns. The movie player handles one state per Update, and
 * SetMovie only stores a name and raises changed_, which the later steps act on.
 */
#include "frontend/FrontEndContext.h"

#include <cstring>
#include <strings.h>

#include "audio/MoviePlayer.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "core/MessageBus.h"
#include "frontend/FrontEndFaces.h"
#include "platform/Debug.h"
#include "render/DisplayDevice.h"
#include "render/RenderTargetTexture.h"

VELKOR_REGISTER_SERVICE(FrontEndContext, CreateOnHeap<FrontEndContext>);
VELKOR_REGISTER_SERVICE(MenuMoviePlayer, CreateOnHeap<MenuMoviePlayer>);
VELKOR_REGISTER_OBJECT(MenuMovieReleaseTask, CreateOnHeap<MenuMovieReleaseTask>);

namespace {

void PostContextQuery(const char* query) {
    if (MessageBus* bus = ServiceTable::Get<MessageBus>(ServiceId::MessageBus)) bus->Post(query);
}

FrontEndContext* ContextOf(RootObject* service) { return static_cast<FrontEndContext*>(service); }

// These tables let code that holds only a RootObject reach the context. The cast in ContextOf
// relies on their being set under the FrontEndContext id alone.
const FrontEndLoadFace kContextLoadFace{[](RootObject* s, const char*) { ContextOf(s)->Init(); }};
const FrontEndContextAnswerFace kContextAnswerFace{
    [](RootObject* s, int32_t status) { ContextOf(s)->SetState(status); },
    [](RootObject* s, const char16_t* text) { ContextOf(s)->SetReplyWideText(text); }};

DisplayDevice* MovieDevice() { return ServiceTable::Get<DisplayDevice>(ServiceId::DisplayDevice); }

}  // namespace

// Exists for its side effects: the comma expression sets both faces during static initialisation
// and then yields true.
static const bool g_frontEndContextFaces [[maybe_unused]] =
    (LevelFaces<FrontEndLoadFace>::Set(ServiceId::FrontEndContext, &kContextLoadFace),
     LevelFaces<FrontEndContextAnswerFace>::Set(ServiceId::FrontEndContext, &kContextAnswerFace), true);

// ---- FrontEndContext --------------------------------------------------------------------

FrontEndContext::FrontEndContext() {
    if (!GetDirectorReplies()) SetDirectorReplies(this);
}

FrontEndContext::~FrontEndContext() {
    // A context that found the place taken at construction must not clear the one that holds it.
    if (GetDirectorReplies() == this) SetDirectorReplies(nullptr);
}

const FrontEndReplyText* FrontEndContext::SendQuery(const char* query) {
    reply_ = {};
    PostContextQuery(query);
    // Points at the member, so the next SendQuery clears what the caller sees; read the answer
    // before asking again.
    return &reply_;
}

int32_t FrontEndContext::SendQueryWithState(int32_t state, const char* query) {
    // The preset is also the answer when no listener replies, so the caller chooses its own
    // default.
    state_ = state;
    PostContextQuery(query);
    return state_;
}

const uint32_t* FrontEndContext::SendQueryForValues(const char* query) {
    std::memset(values_, 0, sizeof values_);
    PostContextQuery(query);
    return values_;
}

void FrontEndContext::SetReplyValues(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    values_[0] = a, values_[1] = b, values_[2] = c, values_[3] = d;
}

// The fourth value is left alone and stays 0 after the clearing in SendQueryForValues, unless
// another setter filled it.
void FrontEndContext::SetReplyValues(uint32_t a, uint32_t b, uint32_t c) { values_[0] = a, values_[1] = b, values_[2] = c; }

void FrontEndContext::SetReplyValues(uint32_t a, uint32_t b) { values_[0] = a, values_[1] = b; }

void FrontEndContext::SetReplyFloat(int index, float value) {
    // Copies the bits without converting, so 1.0f is stored as 0x3F800000; an index outside 0 to 3
    // is ignored.
    if (index >= 0 && index < 4) std::memcpy(&values_[index], &value, sizeof value);
}

FrontEndContext* GetFrontEndContext() { return ServiceTable::Get<FrontEndContext>(ServiceId::FrontEndContext); }

// ---- MenuMoviePlayer --------------------------------------------------------------------

MenuMoviePlayer::~MenuMoviePlayer() {
    // Normally the release task has stopped the movie; a direct destroy must not leave the
    // render target fed by a dead player.
    if (target_) {
        target_->SetListener(nullptr);
        if (DisplayDevice* device = MovieDevice()) device->ReleaseRenderTarget(&target_);
    }
    if (player_) {
        player_->Close();
        player_->Shutdown();
        DestroyPooled(static_cast<RootObject*>(player_));
    }
}

void MenuMoviePlayer::Init() {
    if (!player_) player_ = static_cast<MoviePlayer*>(ObjectFactory::Create(ObjectId::MoviePlayer));
    // Goes to idle without closing anything, so Init belongs before a movie is opened.
    state_ = kIdle;
    changed_ = 0;
    name_[0] = 0;
}

bool MenuMoviePlayer::Shutdown() {
    // From playing it takes at least three calls: the first stops the movie, the second releases
    // the target, and the third finds the state idle, destroys the player and returns true. The
    // release step repeats while the device refuses the load mode.
    if (state_ == kIdle) {
        if (player_) DestroyPooled(static_cast<RootObject*>(player_));
        player_ = nullptr;
        return true;
    }
    if (state_ == kPlaying) state_ = kStop;
    Update();
    return false;
}

void MenuMoviePlayer::SetMovie(const char* name) {
    if (!name) name = "";
    // Asking for the current name again is no change, so a page may repeat its request without
    // restarting the movie.
    if (strcasecmp(name, name_) == 0) return;
    if (std::strlen(name) >= sizeof name_) {
        platform::DebugPrintf("MenuMoviePlayer: movie name too long: %s\n", name);
        return;
    }
    std::strcpy(name_, name);
    changed_ = 1;
}

void MenuMoviePlayer::Update() {
    DisplayDevice* device = MovieDevice();
    switch (state_) {
        case kIdle:
            if (changed_) {
                changed_ = 0;
                state_ = kOpen;
            }
            break;
        case kOpen:
            // Idle is the result unless a render target is made. An empty name therefore ends
            // here, which is how SetMovie with "" stops a movie for good.
            state_ = kIdle;
            if (name_[0] && player_ && device) {
                player_->Init();
                device->CreateRenderTarget(&target_, player_);
                if (target_)
                    state_ = kStart;
                else
                    player_->Shutdown();
            }
            break;
        case kStart:
            // Until the device accepts the load mode the state stays the same, and the next Update
            // asks again.
            if (device && device->SetLoadMode(1)) {
                if (player_->Open(name_)) {
                    player_->Start(true);
                    state_ = kPlaying;
                } else {
                    // With the name forgotten, a later SetMovie with the same name counts as a
                    // change and tries again.
                    name_[0] = 0;
                    state_ = kStop;
                }
            }
            break;
        case kPlaying:
            if (changed_) {
                // The flag stays raised through stop and release, so idle then moves on to open
                // the new name.
                state_ = kStop;
            } else if (!player_->Update()) {
                // Raises the flag itself when the player reports no further playing, so the same
                // name is opened again after the release.
                changed_ = 1;
                state_ = kStop;
            }
            break;
        case kStop:
            // The target has to let go of the player before that is closed and shut down.
            if (target_) target_->SetListener(nullptr);
            player_->Close();
            player_->Shutdown();
            state_ = kRelease;
            break;
        case kRelease:
            if (device && device->SetLoadMode(0)) {
                device->ReleaseRenderTarget(&target_);
                state_ = kIdle;
            } else if (!device) {
                // With no device to release the target, the pointer is dropped so that the state
                // can reach idle and Shutdown can finish.
                target_ = nullptr;
                state_ = kIdle;
            }
            break;
    }
}

bool MenuMoviePlayer::GetFrame(MovieFrameInfo* info) {
    if (state_ != kPlaying || !player_ || !info) return false;
    return player_->GetFrameInfo(info);
}

MenuMoviePlayer* GetMenuMoviePlayer() { return ServiceTable::Get<MenuMoviePlayer>(ServiceId::MenuMoviePlayer); }

// ---- MenuMovieReleaseTask ---------------------------------------------------------------

bool MenuMovieReleaseTask::Run() {
    MenuMoviePlayer* movie = GetMenuMoviePlayer();
    // False means the task has to run again. The service is destroyed only once Shutdown has
    // returned true, when its player is already gone.
    if (movie && !movie->Shutdown()) return false;
    if (movie) ServiceTable::Destroy(ServiceId::MenuMoviePlayer);
    return true;
}
