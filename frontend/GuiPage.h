#pragma once
// Menu screens: a MenuScreen (ObjectFactory MenuScreen) is the "RMDL" chunk of a page file
// ("TERR:<name>.MEC") turned into up to 50 pages of up to 50 items (images, texts, buttons,
// movie rectangles). It draws its current page into a sprite target, moves the selection on
// the GUI actions and pointer events, keeps the page history for "back", and tells the game
// what the player chose by posting action texts on the MessageBus. Items ask the game for
// texts, values and button states through the FrontEndContext. GuiPageManager owns screens.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/ChunkHandler.h"
#include "core/RootObject.h"
#include "input/PointerDispatcher.h"
#include "render/TextFormat.h"

class ActionTarget;
class RenderView;
class SpriteBatchTarget;

// ---- Stored records of the "RMDL" chunk (little-endian) ----

inline constexpr char kMenuNoAction[] = "<NoAction>";
inline constexpr int kMenuTextField = 32;

struct MenuPageRecord {
    char name[8];
    int32_t background;  // -1 none, -2 the menu movie, else a sprite id
    int32_t defaultItem;
    uint8_t transient;
    char entryAction[kMenuTextField];
    char backAction[kMenuTextField];
    uint8_t root;
    uint8_t unread[2];
};
static_assert(sizeof(MenuPageRecord) == 84);
static_assert(offsetof(MenuPageRecord, background) == 8);
static_assert(offsetof(MenuPageRecord, transient) == 16);
static_assert(offsetof(MenuPageRecord, entryAction) == 17);
static_assert(offsetof(MenuPageRecord, backAction) == 49);
static_assert(offsetof(MenuPageRecord, root) == 81);

// Rectangle and colour in fractions of the screen (origin top left) and 0..1.
struct MenuItemHeader {
    float x, y, width, height;
    float red, green, blue, alpha;
};
static_assert(sizeof(MenuItemHeader) == 32);

struct MenuImageBody {
    uint32_t unread[4];
    int32_t sprite;
};
static_assert(sizeof(MenuImageBody) == 20);

struct MenuTextBody {
    int32_t textId;
    uint32_t unread;
    int32_t alignment;
    uint32_t scaleX;  // the float's bits
    uint32_t scaleY;
    char argumentQuery[kMenuTextField];
    char textQuery[kMenuTextField];
};
static_assert(sizeof(MenuTextBody) == 84);
static_assert(offsetof(MenuTextBody, argumentQuery) == 20);
static_assert(offsetof(MenuTextBody, textQuery) == 52);

struct MenuLink {
    uint8_t kind;  // 0 select item, 1 go to page, else none
    uint8_t unread[3];
    int32_t target;
};
static_assert(sizeof(MenuLink) == 8);

struct MenuButtonTail {
    uint8_t pointerSelectable;
    uint8_t unread[3];
    MenuLink links[5];  // up, down, left, right, accept
    uint8_t unread2[24];
    char actions[5][kMenuTextField];
    char stateQuery[kMenuTextField];
    char command9[kMenuTextField];
    char command10[kMenuTextField];
};
static_assert(sizeof(MenuButtonTail) == 324);
static_assert(offsetof(MenuButtonTail, links) == 4);
static_assert(offsetof(MenuButtonTail, actions) == 68);
static_assert(offsetof(MenuButtonTail, stateQuery) == 228);
static_assert(offsetof(MenuButtonTail, command9) == 260);
static_assert(offsetof(MenuButtonTail, command10) == 292);

// Stored sizes of the record kinds: [1] page record, [2] item header, [3] text body, [4]
// image body, [5] button tail ([0] and [6] unused).
struct MenuSizeTable {
    uint32_t s[7] = {8, 8, 32, 276, 20, 660, 0};
};

// ---- Run-time items ----

enum : int32_t { kMenuItemSelected = 0, kMenuItemNormal = 1, kMenuItemDisabled = 2 };
// Reply flags of a MenuInputEvent.
enum : int32_t { kMenuReplySelect = 1, kMenuReplyPage = 2, kMenuReplyPost = 4, kMenuReplyBack = 8 };
// GUI actions (game-action ids) and the item input kinds they become.
enum : int32_t { kGuiUp = 2, kGuiDown = 3, kGuiLeft = 4, kGuiRight = 5, kGuiAccept = 6, kGuiBack = 7 };

struct MenuInputEvent {
    ActionTarget* actions = nullptr;
    uint8_t pointerPending = 0;
    int32_t pointerKind = 0;
    float x = 0, y = 0;
    int32_t flags = 0;
    int32_t target = -1;
    const char* action = nullptr;
};

// Where items draw: the sprite target (the view) and the screen's draw layer.
struct MenuDraw {
    SpriteBatchTarget* target;
    uint8_t layer;
};

class MenuItem {
public:
    virtual ~MenuItem() = default;
    virtual void Draw(const MenuDraw& draw) = 0;
    virtual void HandleInput(int32_t kind, MenuInputEvent& event) { (void)kind, (void)event; }
    virtual void HandleCommand(int32_t kind, MenuInputEvent& event) { (void)kind, (void)event; }
    virtual void Select() {}
    virtual void Deselect() {}
    virtual void Disable() {}
    virtual void SetAlternate(bool on) { (void)on; }
    virtual bool HitTest(float x, float y) const { (void)x, (void)y; return false; }
    virtual int32_t GetState() const { return 0; }
    bool GetRect(float* x, float* y, float* width, float* height) const;

    MenuItemHeader header{};
};

class MenuImageItem : public MenuItem {
public:
    void Draw(const MenuDraw& draw) override;
    MenuImageBody body{};
};

class MenuTextItem : public MenuItem {
public:
    MenuTextItem();
    void Draw(const MenuDraw& draw) override;
    MenuTextBody body{};
};

class MenuMovieItem : public MenuItem {
public:
    void Draw(const MenuDraw& draw) override;
};

class MenuButtonItem : public MenuItem {
public:
    static constexpr int kGroups = 4;
    static constexpr int kGroupItems = 4;

    MenuButtonItem();
    void Draw(const MenuDraw& draw) override;
    void HandleInput(int32_t kind, MenuInputEvent& event) override;
    void HandleCommand(int32_t kind, MenuInputEvent& event) override;
    void Select() override { state = kMenuItemSelected; }
    void Deselect() override { state = kMenuItemNormal; }
    void Disable() override { state = kMenuItemDisabled; }
    void SetAlternate(bool on) override { alternate = on ? 1 : 0; }
    bool HitTest(float x, float y) const override;
    int32_t GetState() const override { return state; }

    int32_t state = kMenuItemNormal;
    MenuItem* groups[kGroups][kGroupItems] = {};
    int32_t groupSizes[kGroups] = {};
    int32_t groupCount = 0;
    MenuButtonTail tail{};
    uint8_t alternate = 0;
};

class MenuScreen;

class MenuPage {
public:
    static constexpr int kMaxItems = 50;

    MenuPage();
    void Draw(const MenuDraw& draw, RenderView* view);
    void HandleInput(MenuScreen& screen, MenuInputEvent& event);
    // Makes item index current (Deselect the old one, Select the new one).
    void SelectItem(int32_t index);
    // The default item (0 when out of range) becomes current.
    void SelectDefault();
    void EnableDisabledItems();

    MenuPageRecord record{};
    uint8_t pointerPending = 0;
    int32_t pointerKind = 0;
    float pointerX = 0, pointerY = 0;
    MenuItem* items[kMaxItems] = {};
    int32_t itemCount = 0;
    int32_t current = 0;
    uint8_t hover = 0;

private:
    void Dispatch(int32_t kind, MenuInputEvent& event);
};

class MenuScreen : public RootObject, public ChunkHandlerProvider, public ChunkHandler, public PointerListener {
public:
    static constexpr int kMaxPages = 50;
    static constexpr int kHistoryCapacity = 64;
    static constexpr uint32_t kVersionWithSizes = 305;
    static constexpr uint32_t kVersionWithSeventhSize = 308;
    static constexpr float kCursorSize = 0.025f;
    static constexpr int32_t kCursorSprite = 4;
    static constexpr int32_t kCursorLayer = 44;

    ~MenuScreen() override;

    // Reads an "RMDL" chunk's bytes; false (and the screen left empty) when they break the
    // format or its limits. The font bank is taken on success.
    bool LoadBytes(uint8_t layer, const uint8_t* data, uint32_t size);
    void HandleInput(MenuInputEvent& event);
    // The current page, its items, then the pointer cursor; view (may be null) gets the page's
    // aspect and field of view.
    void Draw(SpriteBatchTarget* target, RenderView* view);
    void ResetCurrentPage();
    bool SelectPage(const char* name);
    MenuPage* GetCurrentPage();
    bool GoToPage(const char* name);
    void GoToPage(int32_t index);
    void SetCurrentItem(int32_t index);
    void GoBack();
    int32_t GetHistoryDepth() const { return historyCount_; }
    void DeselectAll();

    int32_t PageCount() const { return pageCount_; }
    // Why the last load left no pages: null after a load that made them or before any load.
    const char* LoadFault() const { return loadFault_; }
    MenuPage* Page(int32_t index) { return index >= 0 && index < pageCount_ ? &pages_[size_t(index)] : nullptr; }
    int32_t CurrentPageIndex() const { return current_; }
    uint8_t DrawLayer() const { return layer_; }
    uint32_t Version() const { return version_; }
    const MenuSizeTable& Sizes() const { return sizes_; }
    // The items in load order, by type.
    const std::vector<MenuImageItem>& Images() const { return images_; }
    const std::vector<MenuTextItem>& Texts() const { return texts_; }
    const std::vector<MenuButtonItem>& Buttons() const { return buttons_; }

    // The navigation repeat delays are shared by every screen of the process.
    static void ResetRepeatDelays();
    // Restarts the process-wide count that makes only the first button loaded start selected.
    static void ResetButtonCount();

    // ChunkHandlerProvider / ChunkHandler (tag "RMDL"): the layer comes as the job's key.
    ChunkHandler* CreateHandler() override { return this; }
    void DestroyHandler(ChunkHandler*) override {}
    void LoadKeyed(uint32_t key, ChunkFile& file, int index) override;
    void Load(ChunkFile& file, int index) override;
    // Releases the font bank.
    void Unload() override;
    uint32_t Tag() const override;
    // PointerListener: keeps the event until the next input handling.
    void OnPointer(int kind, uint32_t modifiers, PointerView* view, float x, float y) override;

private:
    friend class MenuPage;
    friend struct MenuScreenLoader;
    void ApplyReply(MenuInputEvent& event);
    void PushHistory(int32_t index);
    void Clear();
    void ReleaseFont();

    std::vector<MenuPage> pages_;
    int32_t pageCount_ = 0;
    const char* loadFault_ = nullptr;
    int32_t current_ = 0;
    std::vector<MenuImageItem> images_;
    std::vector<MenuTextItem> texts_;
    std::vector<MenuButtonItem> buttons_;
    std::vector<MenuMovieItem> movies_;
    int32_t history_[kHistoryCapacity] = {};
    int32_t historyCount_ = 0;
    uint8_t pointerPending_ = 0;
    int32_t pointerKind_ = 0;
    float pointerX_ = 0, pointerY_ = 0;
    int32_t fontSlot_ = -1;
    uint8_t layer_ = 61;
    uint32_t version_ = 0;
    MenuSizeTable sizes_{};
};

// Posts text on the MessageBus unless it is empty or "<NoAction>".
void PostMenuAction(const char* text);
// True for a set action or query field (neither empty nor "<NoAction>").
bool MenuTextSet(const char* text);
// The four reply words of a value query as the arguments the format's conversions take
// (%f a real from the word's float bits, the other conversions an integer). Answers the count.
int BuildMenuTextArgs(const char16_t* wide, const char* narrow, const uint32_t words[4], TextArg out[4]);
