#pragma once
// GuiPageManager (ServiceFactory GuiPageManager, created by the root loading state): loads and
// unloads menu screens by layer (one page file per layer, at most 6 at once), shows one of them
// at a time through its GuiScreenView, and reloads the page texts when the text language
// changes. Loads finish asynchronously: its Update (also its TaskList task) completes them.
// Game states reach it through the faces of FrontEndFaces.h and LevelServiceFaces.h; the film
// director through DirectorScreens.
#include <cstdint>

#include "cameras/DirectorServices.h"
#include "core/ChunkFile.h"
#include "core/RootObject.h"
#include "core/TaskList.h"
#include "input/PointerDispatcher.h"
#include "render/RenderView.h"

class ActionTarget;
class ChunkLoadJob;
class MenuPage;
class MenuScreen;

// GuiScreenView (ObjectFactory GuiScreenView): the full-screen render view the shown screen
// draws into each frame, and the GUI action map (player 0) its input is polled from.
class GuiScreenView : public RootObject, public FrameListener, public PointerView {
public:
    GuiScreenView();
    ~GuiScreenView() override;
    // Draws the attached screen.
    void OnFrame(RenderView* view) override;
    // With a screen: becomes the view's frame listener and resets the screen's current page.
    void Attach(MenuScreen* screen);
    // Polls the actions and lets the attached screen handle them.
    void Update();
    // Polls twice, so a key still held does not act on a new page.
    void FlushInput();
    PointerViewport GetPointerViewport() const override;

    MenuScreen* Attached() const { return screen_; }
    RenderView* View() const { return view_; }
    // Tests drive the screen with their own actions.
    void SetActions(ActionTarget* actions) { actions_ = actions; }

private:
    RenderView* view_ = nullptr;
    ActionTarget* actions_ = nullptr;
    ActionTarget* ownActions_ = nullptr;
    MenuScreen* screen_ = nullptr;
    bool pointerView_ = false;
};

class GuiPageManager : public RootObject, public DeferredTask, public DirectorScreens {
public:
    static constexpr int kSlots = 6;
    static constexpr int kNameCapacity = 64;
    static constexpr uint8_t kOnlyPageLayer = 61;
    static constexpr uint8_t kPageLayerBase = 34;

    GuiPageManager();
    ~GuiPageManager() override;

    virtual void PollPageInput(int32_t layer);
    // Refused (debug message) when the layer holds a page already, no slot is free or the
    // name does not fit.
    virtual void LoadPage(const char* name, int32_t layer);
    virtual void UnloadPage(int32_t layer);
    virtual void ReloadTexts();
    virtual void ShowPage(int32_t layer);
    virtual void HidePage(int32_t layer);
    // Completes finished loads and unloads; true when nothing is pending.
    virtual bool Update();
    virtual int32_t GetShownTextFile() const { return shownText_; }
    virtual bool SelectScreenPage(int32_t layer, const char* name);
    virtual MenuPage* GetScreenPage(int32_t layer);
    virtual void ScreenGoBack(int32_t layer);
    virtual bool GoToScreenPage(int32_t layer, const char* name);
    virtual void SetScreenItem(int32_t layer, int32_t index);
    virtual int32_t GetScreenHistoryDepth(int32_t layer);
    virtual void DeselectScreenItems(int32_t layer);

    bool Run() override;

    // DirectorScreens.
    void GoToScreen(int32_t layer, const char* name) override { GoToScreenPage(layer, name); }
    const char* CurrentScreen(int32_t layer) override;
    void FocusItem(int32_t layer, int32_t item) override { SetScreenItem(layer, item); }
    void RefreshItems(int32_t layer) override { DeselectScreenItems(layer); }
    void Back(int32_t layer) override { ScreenGoBack(layer); }

    // The screen of layer (loaded or loading), or null.
    MenuScreen* Screen(int32_t layer);
    int32_t ShownLayer() const { return shownLayer_; }
    int32_t PageCount() const { return orderCount_; }
    int32_t PendingCount() const { return pendingCount_; }
    int32_t TextFileOf(int32_t layer);
    GuiScreenView* View() const { return view_; }

private:
    struct PageSlot {
        int32_t layer = 0;
        ChunkFile file;
        ChunkLoadJob* job = nullptr;
        MenuScreen* screen = nullptr;
        GuiScreenView* view = nullptr;
        int32_t text = -1;
        uint8_t loading = 0;
        bool used = false;
        char name[kNameCapacity] = {};
    };

    PageSlot* Find(int32_t layer);
    void AddPending(PageSlot* slot);
    void Queue();
    void Free(PageSlot* slot);
    // One line naming the page's file and why its load left the screen without pages.
    void ReportBlankPage(const PageSlot& slot, bool failed);

    PageSlot slots_[kSlots];
    // Used slots by ascending layer, and pending slots in the order they became pending.
    PageSlot* order_[kSlots] = {};
    int32_t orderCount_ = 0;
    PageSlot* pending_[kSlots] = {};
    int32_t pendingCount_ = 0;
    int32_t language_ = -1;
    GuiScreenView* view_ = nullptr;
    int32_t shownText_ = -1;
    int32_t shownLayer_ = 0;
    bool queued_ = false;
};

// The manager's shown text file (-1 without a manager): every text item prints from it.
int32_t GuiShownTextFile();
