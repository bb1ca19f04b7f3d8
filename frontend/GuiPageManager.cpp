/*
 * Loads menu screens by name and layer number, shows one of them at a time and unloads them again,
 * with the chunk reading spread over task runs. LoadPage takes a slot, loads the page's text file
 * and starts a chunk job; Update, reached through Run as a queued task, polls the pending jobs
 * until they finish or fail. ShowPage hands a screen to the view, which draws it from its frame
 * callback and passes it input. UnloadPage only begins the teardown, and the slot stays taken
 * until Update frees it. Slots, the list ordered by layer and the pending list are the state these
 * steps share.
 */
#include "frontend/GuiPageManager.h"

#include <cstdio>
#include <cstring>

#include "core/ChunkLoadJob.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "core/TextManager.h"
#include "frontend/FrontEndFaces.h"
#include "frontend/GuiPage.h"
#include "input/ActionTarget.h"
#include "platform/Debug.h"
#include "render/DisplayDevice.h"
#include "world/LevelServiceFaces.h"

VELKOR_REGISTER_SERVICE(GuiPageManager, CreateOnHeap<GuiPageManager>);
VELKOR_REGISTER_OBJECT(GuiScreenView, CreateOnHeap<GuiScreenView>);

namespace {

using S = ServiceId;

PointerDispatcher* GuiPointer() { return ServiceTable::Get<PointerDispatcher>(S::PointerDispatcher); }
TextManager* GuiTexts() { return ServiceTable::Get<TextManager>(S::TextManager); }
TaskList* GuiTasks() { return ServiceTable::Get<TaskList>(S::TaskList); }

// "LANG:<name>.TXT" or "TERR:<name>.MEC"; false when it does not fit.
bool GuiPagePath(char* out, size_t capacity, const char* prefix, const char* name, const char* suffix) {
    // snprintf answers the length the whole text needs, so a result equal to capacity already
    // means the last character was cut off.
    const int n = std::snprintf(out, capacity, "%s%s%s", prefix, name, suffix);
    return n > 0 && size_t(n) < capacity;
}

int32_t LoadPageText(const char* name) {
    char path[GuiPageManager::kNameCapacity + 16];
    TextManager* texts = GuiTexts();
    // The prefix, suffix and terminator take 10 bytes of the 16 spare ones, so a name shorter than
    // kNameCapacity fits. The answer is -1 when there is no text manager.
    if (!texts || !GuiPagePath(path, sizeof path, "LANG:", name, ".TXT")) return -1;
    return texts->Load(path);
}

GuiPageManager* ManagerOf(RootObject* service) { return static_cast<GuiPageManager*>(service); }

const GuiPageDisplayFace kGuiPageDisplayFace{[](RootObject* s, int32_t layer) { ManagerOf(s)->ShowPage(layer); },
                                             [](RootObject* s, int32_t layer) { ManagerOf(s)->HidePage(layer); },
                                             [](RootObject* s, int32_t layer) { ManagerOf(s)->PollPageInput(layer); }};
const GuiPageControlFace kGuiPageControlFace{[](RootObject* s) { ManagerOf(s)->ReloadTexts(); },
                                             [](RootObject* s, int32_t layer) { ManagerOf(s)->ScreenGoBack(layer); }};

}  // namespace

// The comma expression sets both function tables during static initialization and then yields
// true; the variable exists just to make that happen.
static const bool g_guiPageManagerFaces [[maybe_unused]] =
    (LevelFaces<GuiPageDisplayFace>::Set(S::GuiPageManager, &kGuiPageDisplayFace),
     LevelFaces<GuiPageControlFace>::Set(S::GuiPageManager, &kGuiPageControlFace), true);

int32_t GuiShownTextFile() {
    const auto* manager = ServiceTable::Get<GuiPageManager>(S::GuiPageManager);
    return manager ? manager->GetShownTextFile() : -1;
}

// ---- GuiScreenView ----------------------------------------------------------------------

GuiScreenView::GuiScreenView() {
    if (DisplayDevice* device = ServiceTable::Get<DisplayDevice>(S::DisplayDevice)) {
        device->CreateView(&view_, nullptr);
        if (view_) {
            view_->SetViewportOrigin(0.0f, 0.0f);
            view_->SetViewportSize(1.0f, 1.0f);
        }
    }
    // The view joins the dispatcher only if that already has a target; pointerView_ records it so
    // that the destructor removes just what was added.
    if (PointerDispatcher* pointer = GuiPointer(); pointer && pointer->Target()) {
        pointer->AddView(this);
        pointerView_ = true;
    }
    ownActions_ = static_cast<ActionTarget*>(ObjectFactory::Create(ObjectId::ActionMap));
    if (ownActions_) ownActions_->Bind(0, ObjectId::FrontEndActionSet);
    actions_ = ownActions_;
}

GuiScreenView::~GuiScreenView() {
    // The frame listener is cleared first, because this object is the listener and must get no
    // callback while it is being torn down.
    if (view_) view_->SetFrameListener(nullptr);
    if (pointerView_)
        if (PointerDispatcher* pointer = GuiPointer()) pointer->RemoveView(this);
    if (view_) {
        if (DisplayDevice* device = ServiceTable::Get<DisplayDevice>(S::DisplayDevice))
            device->ReleaseView(&view_);
    }
    if (ownActions_) DestroyPooled(static_cast<RootObject*>(ownActions_));
}

void GuiScreenView::OnFrame(RenderView* view) {
    // The render view serves twice: as the sprite target and as the view that receives the page's
    // aspect and field of view.
    if (screen_) screen_->Draw(view, view);
}

// Null detaches the screen and stops the frame callbacks. The screen is not owned here, so it must
// be detached before it is destroyed.
void GuiScreenView::Attach(MenuScreen* screen) {
    screen_ = screen;
    if (view_) view_->SetFrameListener(screen ? this : nullptr);
    if (screen) screen->ResetCurrentPage();
}

void GuiScreenView::Update() {
    // The actions are polled even with no screen attached.
    if (actions_) actions_->Poll();
    if (!screen_) return;
    MenuInputEvent event;
    event.actions = actions_;
    screen_->HandleInput(event);
}

// Polls without calling HandleInput, so what these two polls pick up is not handed to the screen.
void GuiScreenView::FlushInput() {
    if (!actions_) return;
    actions_->Poll();
    actions_->Poll();
}

PointerViewport GuiScreenView::GetPointerViewport() const {
    // Without a render view the pointer still gets a usable area, 640 by 480 from the origin.
    if (!view_) return PointerViewport{0, 0, 640, 480, 640.0f, 480.0f};
    const platform::Viewport& v = view_->RequestedViewport();
    return PointerViewport{v.x, v.y, v.width, v.height, view_->TargetWidth(), view_->TargetHeight()};
}

// ---- GuiPageManager ---------------------------------------------------------------------

GuiPageManager::GuiPageManager() {
    view_ = static_cast<GuiScreenView*>(ObjectFactory::Create(ObjectId::GuiScreenView));
    // The first manager made becomes the director's screens; the destructor gives the role up only
    // if it still holds it.
    if (!GetDirectorScreens()) SetDirectorScreens(this);
}

GuiPageManager::~GuiPageManager() {
    if (GetDirectorScreens() == this) SetDirectorScreens(nullptr);
    // The queued task refers to this object, so it is cancelled before any slot is taken apart.
    if (queued_)
        if (TaskList* tasks = GuiTasks()) tasks->Cancel(this);
    if (shownLayer_) HidePage(shownLayer_);
    for (PageSlot& slot : slots_) {
        if (!slot.used) continue;
        if (slot.job) {
            // A slot with loading cleared has already been through UnloadPage, so its job must not
            // be detached and unloaded a second time.
            if (slot.loading) {
                slot.job->NotifyDetach();
                slot.job->Unload();
            }
            // Waits by polling in place, as the task is cancelled by now. The count bounds the
            // wait, and a failed job ends it early because it never reports done.
            for (int i = 0; i < 100000 && !slot.job->Poll() && !slot.job->HasFailed(); ++i) {
            }
            DestroyPooled(static_cast<RootObject*>(slot.job));
        }
        if (slot.loading && slot.text >= 0)
            if (TextManager* texts = GuiTexts()) texts->Release(slot.text);
        if (slot.screen) DestroyPooled(static_cast<RootObject*>(slot.screen));
        slot.file.Reset();
    }
    if (view_) DestroyPooled(static_cast<RootObject*>(view_));
}

// Answers the one slot that holds the layer, including a slot whose unload is still running, or
// null. LoadPage refuses a held layer, which keeps the match unique.
GuiPageManager::PageSlot* GuiPageManager::Find(int32_t layer) {
    for (int32_t i = 0; i < orderCount_; ++i)
        if (order_[i]->layer == layer) return order_[i];
    return nullptr;
}

MenuScreen* GuiPageManager::Screen(int32_t layer) {
    PageSlot* slot = Find(layer);
    return slot ? slot->screen : nullptr;
}

int32_t GuiPageManager::TextFileOf(int32_t layer) {
    PageSlot* slot = Find(layer);
    return slot ? slot->text : -1;
}

void GuiPageManager::AddPending(PageSlot* slot) {
    // A slot is listed at most once. A page unloaded while its load is pending keeps its entry,
    // and Update then sees loading cleared and frees it.
    for (int32_t i = 0; i < pendingCount_; ++i)
        if (pending_[i] == slot) return;
    pending_[pendingCount_++] = slot;
}

void GuiPageManager::Queue() {
    if (queued_) return;
    // queued_ takes the result of AddTask, so after a refusal the next call tries again.
    if (TaskList* tasks = GuiTasks()) queued_ = tasks->AddTask(this);
}

void GuiPageManager::LoadPage(const char* name, int32_t layer) {
    // This limit is what makes the strcpy into slot->name below fit, terminator included.
    if (!name || std::strlen(name) >= size_t(kNameCapacity)) {
        platform::DebugOutput("GuiPageManager: page name missing or too long\n");
        return;
    }
    // A second load into a held layer would leak the first screen and job.
    if (Find(layer)) {
        platform::DebugPrintf("GuiPageManager: layer %d holds a page; unload it first\n", layer);
        return;
    }
    PageSlot* slot = nullptr;
    for (PageSlot& s : slots_)
        if (!s.used) {
            slot = &s;
            break;
        }
    if (!slot) {
        platform::DebugPrintf("GuiPageManager: no slot for page %s\n", name);
        return;
    }
    auto* screen = static_cast<MenuScreen*>(ObjectFactory::Create(ObjectId::MenuScreen));
    if (!screen) return;
    const int32_t text = LoadPageText(name);
    shownText_ = text;
    // Inserts the slot so that order_ stays sorted by layer. With layers 2, 5 and 9 held, layer 7
    // gets at = 2, and 9 moves from index 2 to 3.
    int32_t at = 0;
    while (at < orderCount_ && order_[at]->layer < layer) ++at;
    for (int32_t i = orderCount_; i > at; --i) order_[i] = order_[i - 1];
    order_[at] = slot;
    ++orderCount_;
    slot->used = true;
    slot->layer = layer;
    slot->screen = screen;
    slot->text = text;
    // The flag means the page is wanted, not that reading is in progress: it stays 1 after the
    // load has finished and drops to 0 in UnloadPage.
    slot->loading = 1;
    slot->view = nullptr;
    std::strcpy(slot->name, name);
    AddPending(slot);
    char path[kNameCapacity + 16];
    GuiPagePath(path, sizeof path, "TERR:", name, ".MEC");
    // If the file does not open, the slot stays in use with no job. The layer is then held by a
    // blank page until UnloadPage is called for it.
    if (slot->file.Open(path)) {
        slot->job = static_cast<ChunkLoadJob*>(ObjectFactory::Create(ObjectId::ChunkLoadJob));
        if (slot->job) {
            ChunkHandlerProvider* providers[2];
            int count = 0;
            // The display device is optional, so the job gets one or two providers, with the
            // screen last.
            if (DisplayDevice* device = ServiceTable::Get<DisplayDevice>(S::DisplayDevice)) providers[count++] = device;
            providers[count++] = screen;
            slot->job->Setup(providers, providers + count);
            // orderCount_ already includes this page: the first page held gets kOnlyPageLayer, and
            // one that makes it two gets kPageLayerBase + 2. The draw layer thus follows the
            // count, not the layer argument.
            const uint8_t drawLayer = orderCount_ == 1 ? kOnlyPageLayer : uint8_t(kPageLayerBase + orderCount_);
            slot->job->StartKeyed(drawLayer, &slot->file, 0, nullptr);
        }
    } else {
        platform::DebugPrintf("GuiPageManager: %s does not open (missing, or no chunk container), the page stays blank\n", path);
    }
    Queue();
}

void GuiPageManager::UnloadPage(int32_t layer) {
    PageSlot* slot = Find(layer);
    // A second unload of the same layer ends here, so the job and the text file are released once.
    if (!slot || !slot->loading) return;
    // The view must not draw a screen that is about to go.
    if (shownLayer_ == layer) HidePage(layer);
    AddPending(slot);
    // With a job, the unload goes through it and may take several polls. With none, the screen is
    // unloaded directly and the next Update can free the slot.
    if (slot->job) {
        slot->job->NotifyDetach();
        slot->job->Unload();
    } else if (slot->screen) {
        slot->screen->Unload();
    }
    if (slot->text >= 0)
        if (TextManager* texts = GuiTexts()) texts->Release(slot->text);
    if (shownText_ == slot->text) shownText_ = -1;
    // Clearing the handle and the flag tells Update and the destructor that the text is gone and
    // the slot is to be freed.
    slot->text = -1;
    slot->loading = 0;
    Queue();
}

// Last step of an unload, run once the job is done or has failed. The job goes first because it
// was given pointers to the slot's file and screen. The text file was released earlier by
// UnloadPage.
void GuiPageManager::Free(PageSlot* slot) {
    if (slot->job) DestroyPooled(static_cast<RootObject*>(slot->job));
    slot->job = nullptr;
    int32_t at = 0;
    while (at < orderCount_ && order_[at] != slot) ++at;
    // Closes the gap so that the remaining entries keep their ascending layer order.
    for (int32_t i = at; i + 1 < orderCount_; ++i) order_[i] = order_[i + 1];
    if (at < orderCount_) --orderCount_;
    slot->file.Reset();
    if (slot->screen) DestroyPooled(static_cast<RootObject*>(slot->screen));
    slot->screen = nullptr;
    slot->used = false;
    slot->name[0] = 0;
}

void GuiPageManager::ReportBlankPage(const PageSlot& slot, bool failed) {
    char path[kNameCapacity + 16];
    GuiPagePath(path, sizeof path, "TERR:", slot.name, ".MEC");
    // The widest cause is tested first: a read failure, then the screen's own reason, and with
    // neither, no menu chunk reached the screen. The caller makes sure that slot.screen is not
    // null.
    const char* fault = failed                      ? "its chunks could not be read"
                        : slot.screen->LoadFault() ? slot.screen->LoadFault()
                                                   : "no \"RMDL\" chunk in it (a damaged tag is skipped as unknown)";
    platform::DebugPrintf("GuiPageManager: %s: %s, the page stays blank\n", path, fault);
}

// Goes once over the pending slots and answers true when none is left waiting. Unfinished ones are
// moved to the front: if the first and third of three are still busy, they end up at 0 and 1 and
// kept is 2.
bool GuiPageManager::Update() {
    bool done = true;
    int32_t kept = 0;
    for (int32_t i = 0; i < pendingCount_; ++i) {
        PageSlot* slot = pending_[i];
        ChunkLoadJob* job = slot->job;
        // A failed job never reports done: it is finished as it stands (an empty screen).
        if (job && !job->HasFailed() && !job->Poll()) {
            pending_[kept++] = slot;
            done = false;
            continue;
        }
        // The flag decides what a finished job meant: still set, the load is complete and gets
        // attached; cleared, the unload is complete and the slot is freed.
        if (slot->loading) {
            if (job && !job->HasFailed()) job->NotifyAttach();
            if (job && slot->screen && slot->screen->PageCount() == 0) ReportBlankPage(*slot, job->HasFailed());
        } else {
            Free(slot);
        }
    }
    pendingCount_ = kept;
    return done;
}

bool GuiPageManager::Run() {
    const bool done = Update();
    // Clearing queued_ together with answering true lets a later Queue add the task again.
    if (done) queued_ = false;
    return done;
}

// Works from the moment LoadPage has taken the slot, without waiting for the chunks, but not once
// the page is being unloaded.
void GuiPageManager::ShowPage(int32_t layer) {
    PageSlot* slot = Find(layer);
    if (!slot || !slot->loading) return;
    if (shownLayer_ && shownLayer_ != layer) HidePage(shownLayer_);
    if (view_) view_->Attach(slot->screen);
    slot->view = view_;
    shownText_ = slot->text;
    shownLayer_ = layer;
    if (PointerDispatcher* pointer = GuiPointer()) {
        // Removing first keeps the screen from being registered twice when the page already shown
        // is shown again.
        pointer->RemoveListener(slot->screen);
        pointer->AddListener(slot->screen);
    }
    // Comes after Attach, so that the new page starts with input polled from here on.
    if (view_) view_->FlushInput();
}

void GuiPageManager::HidePage(int32_t layer) {
    // Layer 0 is the mark for nothing shown. A request for a layer other than the shown one leaves
    // the display alone.
    if (layer != shownLayer_ || layer == 0) return;
    PageSlot* slot = Find(layer);
    if (slot) {
        if (PointerDispatcher* pointer = GuiPointer()) pointer->RemoveListener(slot->screen);
        slot->view = nullptr;
    }
    // Detaching stops the frame callbacks to the screen, which is why UnloadPage and the
    // destructor hide the page before the screen goes.
    if (view_) view_->Attach(nullptr);
    shownLayer_ = 0;
}

void GuiPageManager::PollPageInput(int32_t layer) {
    // Input reaches only the shown page; calls for other layers do nothing.
    if (layer == shownLayer_ && layer != 0 && view_ && Find(layer)) view_->Update();
}

void GuiPageManager::ReloadTexts() {
    const int32_t language = frontend_faces::Ask(0, S::GameOptions, &GameOptionsFace::textLanguage);
    if (language == language_) return;
    language_ = language;
    for (int32_t i = 0; i < orderCount_; ++i) {
        PageSlot* slot = order_[i];
        if (!slot->loading) continue;
        const int32_t text = LoadPageText(slot->name);
        // A page whose new text file does not load keeps its old one.
        if (text == -1) continue;
        // Must come before slot->text is overwritten, since the old handle is what shows that this
        // page's text is the shown one.
        if (shownText_ == slot->text) shownText_ = text;
        if (slot->text >= 0)
            if (TextManager* texts = GuiTexts()) texts->Release(slot->text);
        slot->text = text;
    }
}

// This and the calls below forward to the screen on a layer. With no page there they do nothing or
// answer false, null, 0 or an empty string.
bool GuiPageManager::SelectScreenPage(int32_t layer, const char* name) {
    MenuScreen* screen = Screen(layer);
    return screen && screen->SelectPage(name);
}

MenuPage* GuiPageManager::GetScreenPage(int32_t layer) {
    MenuScreen* screen = Screen(layer);
    return screen ? screen->GetCurrentPage() : nullptr;
}

void GuiPageManager::ScreenGoBack(int32_t layer) {
    if (MenuScreen* screen = Screen(layer)) screen->GoBack();
}

bool GuiPageManager::GoToScreenPage(int32_t layer, const char* name) {
    MenuScreen* screen = Screen(layer);
    return screen && screen->GoToPage(name);
}

void GuiPageManager::SetScreenItem(int32_t layer, int32_t index) {
    if (MenuScreen* screen = Screen(layer)) screen->SetCurrentItem(index);
}

int32_t GuiPageManager::GetScreenHistoryDepth(int32_t layer) {
    MenuScreen* screen = Screen(layer);
    return screen ? screen->GetHistoryDepth() : 0;
}

void GuiPageManager::DeselectScreenItems(int32_t layer) {
    if (MenuScreen* screen = Screen(layer)) screen->DeselectAll();
}

const char* GuiPageManager::CurrentScreen(int32_t layer) {
    MenuPage* page = GetScreenPage(layer);
    // The pointer leads into the page's own record, so it must not be kept past the unloading of
    // that layer.
    return page ? page->record.name : "";
}
