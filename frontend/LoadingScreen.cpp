/*
 * Keeps one overlay picture per service loaded through a chunk job and, for the loading screen,
 * draws it over the game with an animated icon and a line of text. OverlayImageLoad owns the file
 * and the job; LoadingScreen and WhiteFlash each hold one and queue themselves on the TaskList,
 * whose Run calls poll the job until it ends. Loading and showing are separate: ShowImage only
 * fetches and lays out, Show and Hide switch overlay slot 0, and Draw does nothing until Run has
 * set loaded_. Both destructors cancel a queued task before they stop the load.
 */
#include "frontend/LoadingScreen.h"

#include <cstring>

#include "core/ChunkLoadJob.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "core/PlatformInfo.h"
#include "frontend/FrontEndFaces.h"
#include "render/DisplayDevice.h"
#include "render/FontManager.h"
#include "session/ViewportService.h"

VELKOR_REGISTER_SERVICE(LoadingScreen, CreateOnHeap<LoadingScreen>);
VELKOR_REGISTER_SERVICE(WhiteFlash, CreateOnHeap<WhiteFlash>);

namespace {

// A job that never ends must not hang the shut-down.
constexpr int kMaxStopPolls = 100000;

DisplayDevice* Device() { return ServiceTable::Get<DisplayDevice>(ServiceId::DisplayDevice); }
TaskList* Tasks() { return ServiceTable::Get<TaskList>(ServiceId::TaskList); }

// Without PlatformInfo the layout size stands in, so the divisions by width and height in the
// callers still have a size to work with.
void ScreenSize(float* w, float* h) {
    const auto* platform = ServiceTable::Get<PlatformInfo>(ServiceId::PlatformInfo);
    *w = float(platform ? platform->ScreenWidth() : PlatformInfo::kLayoutWidth);
    *h = float(platform ? platform->ScreenHeight() : PlatformInfo::kLayoutHeight);
}

// Positions and sizes are fractions of the screen, not pixels; colour is full white and the whole
// texture is used.
void LayOut(SpriteBatch* batch, uint32_t texture, float x, float y, float width, float height) {
    *batch = SpriteBatch{};
    batch->texture = texture;
    batch->count = 1;
    batch->sprites[0] = Sprite{1.0f, 1.0f, 1.0f, 1.0f, x, y, width, height, 0.0f, 0.0f, 1.0f, 1.0f};
}

}  // namespace

// ---- OverlayImageLoad -------------------------------------------------------------------

bool OverlayImageLoad::Start(const char* path) {
    // A second Start first lets go of the earlier job and file, so one object never holds two.
    Stop();
    if (!file_.Open(path)) return false;
    job_ = static_cast<ChunkLoadJob*>(ObjectFactory::Create(ObjectId::ChunkLoadJob));
    if (!job_) {
        file_.Reset();
        return false;
    }
    // The job gets an empty provider range when there is no display device: count then stays 0 and
    // begin equals end.
    ChunkHandlerProvider* providers[1];
    int count = 0;
    if (DisplayDevice* device = Device()) providers[count++] = device;
    job_->Setup(providers, providers + count);
    job_->Start(&file_, 0, nullptr);
    return true;
}

// A missing or failed job counts as finished, otherwise the task polling it would stay queued and
// hold back the game states. attached_ makes the activation happen once, however often this is
// called afterwards.
bool OverlayImageLoad::Poll() {
    if (!job_) return true;
    if (!job_->HasFailed() && !job_->Poll()) return false;
    if (!job_->HasFailed() && !attached_) {
        job_->NotifyAttach();
        attached_ = true;
    }
    // The job reads from file_, so it is closed only once the job has ended.
    file_.Close();
    return true;
}

void OverlayImageLoad::Stop() {
    if (job_) {
        // Handlers are told to deactivate before their data is unloaded, and only if Poll
        // activated them.
        if (attached_) job_->NotifyDetach();
        attached_ = false;
        job_->Unload();
        // Unloading may take several polls; the job is destroyed after it reports the end, fails,
        // or the poll limit is reached.
        for (int i = 0; i < kMaxStopPolls && !job_->Poll() && !job_->HasFailed(); ++i) {
        }
        DestroyPooled(static_cast<RootObject*>(job_));
        job_ = nullptr;
    }
    file_.Reset();
}

// ---- LoadingScreen ----------------------------------------------------------------------

LoadingScreen::~LoadingScreen() {
    // Hide comes first so that the viewport service no longer points at this object, and the task
    // is cancelled so that the TaskList cannot call Run on it.
    Hide();
    if (DisplayDevice* device = Device()) device->SetLoadMode(3);
    if (queued_) {
        if (TaskList* tasks = Tasks()) tasks->Cancel(this);
    }
    load_.Stop();
}

void LoadingScreen::ShowImage(const char* path) {
    // A load still queued from an earlier call is cancelled first, so the object is not on the
    // task list twice.
    if (queued_) {
        if (TaskList* tasks = Tasks()) tasks->Cancel(this);
        queued_ = false;
    }
    if (!load_.Start(path)) return;
    TaskList* tasks = Tasks();
    queued_ = tasks && tasks->AddTask(this);
    float w, h;
    ScreenSize(&w, &h);
    // On a 640 by 480 screen the 256 by 128 picture lands at x 0.3 and y 0.367, which centres it;
    // the 32 pixel icon starts 80 pixels from the right and bottom edges, at 0.875 and 0.833.
    LayOut(&image_, kImageTexture, (w - 256.0f) / w * 0.5f, (h - 128.0f) / h * 0.5f, 256.0f / w, 128.0f / h);
    LayOut(&icon_, kImageTexture + 1, (w - 80.0f) / w, (h - 80.0f) / h, 32.0f / w, 32.0f / h);
    loaded_ = 0;
    Hide();
}

bool LoadingScreen::Run() {
    if (!load_.Poll()) return false;
    loaded_ = 1;
    queued_ = false;
    return true;
}

void LoadingScreen::SendColourClear(bool on) {
    const char* text = on ? "ENABLE_COLOUR_CLEAR: 1" : "ENABLE_COLOUR_CLEAR: 0";
    if (DisplayDevice* device = Device()) device->ApplyRenderSetting(text, int32_t(std::strlen(text)));
}

void LoadingScreen::Show() {
    // A repeated Show must not restart the icon or put this object into the slot again over
    // itself.
    if (shown_) return;
    frameCounter_ = 0;
    shown_ = 1;
    if (auto* viewports = ServiceTable::Get<ViewportService>(ServiceId::ViewportService))
        viewports->SetOverlay(&replaced_, this, 0);
    SendColourClear(true);
}

void LoadingScreen::Hide() {
    if (!shown_) return;
    shown_ = 0;
    if (auto* viewports = ServiceTable::Get<ViewportService>(ServiceId::ViewportService)) {
        // Slot 0 is emptied here; the drawer remembered in replaced_ is dropped, not put back.
        OverlayDrawer* ours = nullptr;
        viewports->SetOverlay(&ours, nullptr, 0);
    }
    replaced_ = nullptr;
    SendColourClear(false);
}

TextStyle LoadingScreen::Style() const {
    float w, h;
    ScreenSize(&w, &h);
    TextStyle style{};
    style.red = style.green = style.blue = style.alpha = 1.0f;
    style.fontSlot = 0;
    // Bank 0 is the one LoadingState fills from GENERIC.TXT.
    style.textBank = frontend_faces::Ask<TextBanksFace>(int32_t{-1}, ServiceId::TextBanks, &TextBanksFace::handle, 0);
    style.x = 0.0f;
    // Same height as the top of the icon, so text and icon share a line.
    style.y = (h - 80.0f) / h;
    style.wrapWidth = 1.0f;
    style.scaleX = style.scaleY = 0.8f;
    style.alignment = 2;
    style.flags = 0;
    return style;
}

void LoadingScreen::Draw(RenderView* view) {
    if (!loaded_ || !view) return;
    SendColourClear(true);
    ++frameCounter_;
    // The mask works because kIconFrames is a power of two. Icon textures follow the picture's as
    // 0x380001 to 0x380010: counter 1 gives frame 2, 15 gives 16, and 16 wraps to 1.
    icon_.texture = kImageTexture | uint32_t((frameCounter_ & (kIconFrames - 1)) + 1);
    view->DrawSpriteBatch(image_);
    view->DrawSpriteBatch(icon_);
    if (auto* fonts = ServiceTable::Get<FontManager>(ServiceId::FontManager))
        fonts->PrintTextId(view, Style(), kLoadingText, {});
}

// ---- WhiteFlash -------------------------------------------------------------------------

WhiteFlash::WhiteFlash() {
    if (!load_.Start(kPath)) return;
    TaskList* tasks = Tasks();
    queued_ = tasks && tasks->AddTask(this);
}

WhiteFlash::~WhiteFlash() {
    if (queued_) {
        if (TaskList* tasks = Tasks()) tasks->Cancel(this);
    }
    // The load mode is touched only if a job was made.
    if (load_.HasJob()) {
        if (DisplayDevice* device = Device()) device->SetLoadMode(3);
    }
    load_.Stop();
}

bool WhiteFlash::Run() {
    if (!load_.Poll()) return false;
    loaded_ = true;
    queued_ = false;
    return true;
}

namespace {

LoadingScreen* Screen(RootObject* o) { return static_cast<LoadingScreen*>(o); }
// The lambdas fill the face by position, so their order must stay that of its fields.
const LoadingScreenFace kLoadingScreenFace{[](RootObject* o, const char* path) { Screen(o)->ShowImage(path); },
                                           [](RootObject* o) { Screen(o)->Show(); },
                                           [](RootObject* o) { Screen(o)->Hide(); }};

}  // namespace

// Runs during static initialisation, so the face is in place before the loading state calls it;
// the comma only supplies a value for the variable.
static const bool g_loadingScreenFace [[maybe_unused]] =
    (LevelFaces<LoadingScreenFace>::Set(ServiceId::LoadingScreen, &kLoadingScreenFace), true);
