/*
 * Loads menu screens from a binary chunk, draws them and turns key and pointer input into
 * selections, page changes and posted action texts. Loading fills one vector per item kind, and
 * pages and buttons hold plain pointers into those vectors, so they must not grow after the load.
 * For input, the screen copies its waiting pointer event into a MenuInputEvent, the page lets its
 * current item fill in a reply, and ApplyReply carries out the reply's flags. The repeat delays
 * and the count of loaded buttons belong to the process, not to a screen.
 */
#include "frontend/GuiPage.h"

#include <cstring>
#include <strings.h>

#include "core/ChunkFile.h"
#include "core/Factory.h"
#include "core/MessageBus.h"
#include "core/TextManager.h"
#include "frontend/FrontEndContext.h"
#include "frontend/FrontEndFaces.h"
#include "frontend/GuiPageManager.h"
#include "input/ActionTarget.h"
#include "platform/Debug.h"
#include "render/FontManager.h"
#include "render/RenderView.h"

VELKOR_REGISTER_OBJECT(MenuScreen, CreateOnHeap<MenuScreen>);

namespace {

// Counted in calls of MenuPage::HandleInput. A held direction fires at once, again after 30 calls
// and then every 10 calls, or every 5 while its value is above 0.7.
constexpr int kMenuRepeatFirst = 30;
constexpr int kMenuRepeatSlow = 10;
constexpr int kMenuRepeatFast = 5;
constexpr float kMenuFastValue = 0.7f;
// The type bytes in the chunk. Page checks them as a range from image to movie, so they must stay
// consecutive.
constexpr uint8_t kMenuTypeImage = 1, kMenuTypeText = 2, kMenuTypeButton = 3, kMenuTypeMovie = 4;

// Navigation delays of up, down, left, right, shared by every screen.
int32_t g_menuRepeatDelay[4] = {};
// Buttons loaded by the process: only the first starts selected.
int32_t g_menuButtonsLoaded = 0;

// IsPressed says the action was already down at the poll before: holding a key must not answer
// the next page too.
bool GuiPageNewPress(ActionTarget& actions, int32_t action) { return actions.IsActive(action) && !actions.IsPressed(action); }

void GuiPagePlayMenuSound(int32_t sound) { frontend_faces::Call(ServiceId::FrontEndSounds, &MenuSoundFace::play, sound); }

// Texts are copied raw from the chunk and may fill their field to the last byte; this end mark
// must be set before any string function reads them.
template <size_t N>
void EndText(char (&text)[N]) {
    text[N - 1] = 0;
}

// Does not write the last byte of the field, so for a text that fills the rest the field must have
// been zeroed before.
void SetText(char* field, const char* text) { std::strncpy(field, text, kMenuTextField - 1); }

void DrawMenuQuad(SpriteBatchTarget* target, uint32_t texture, const float colour[4], float x, float y, float w, float h,
                  float u1 = 1.0f, float v1 = 1.0f) {
    if (!target) return;
    SpriteBatch batch;
    batch.texture = texture;
    batch.count = 1;
    batch.sprites[0] = Sprite{colour[0], colour[1], colour[2], colour[3], x, y, w, h, 0.0f, 0.0f, u1, v1};
    target->DrawSpriteBatch(batch);
}

constexpr float kMenuWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// The layer sits above the low 16 bits: sprite 5 in layer 2 gives 0x20005. A negative sprite
// number or one above 0xFFFF would spill into the layer.
uint32_t SpriteTexture(int32_t sprite, uint8_t layer) { return uint32_t(sprite) | (uint32_t(layer) << 16); }

bool DrawMovieFrame(SpriteBatchTarget* target, float x, float y, float w, float h) {
    MenuMoviePlayer* movie = GetMenuMoviePlayer();
    MovieFrameInfo info{};
    if (!movie || !movie->GetFrame(&info)) return false;
    // The frame may cover only part of its texture, so only that share is mapped onto the quad. A
    // texture size of 0 falls back to the full range instead of dividing by it.
    const float u1 = info.textureWidth > 0 ? info.width / info.textureWidth : 1.0f;
    const float v1 = info.textureHeight > 0 ? info.height / info.textureHeight : 1.0f;
    DrawMenuQuad(target, info.textureHandle, kMenuWhite, x, y, w, h, u1, v1);
    return true;
}

// A flat little-endian reader that refuses to pass the end of its bytes.
struct MenuStream {
    const uint8_t* data;
    uint32_t size;
    // 64 bits wide, so that adding a stored size of up to 32 bits, which comes from the data
    // itself, cannot wrap around and slip past the end check.
    uint64_t pos = 0;
    // Stays false after the first failure, so every later read fails too and a caller may test it
    // after several reads.
    bool ok = true;

    bool Fail() { return ok = false; }
    bool U32(uint32_t* out) {
        if (!ok || pos + 4 > size) return Fail();
        std::memcpy(out, data + pos, 4);
        pos += 4;
        return true;
    }
    bool U8(uint8_t* out) {
        if (!ok || pos + 1 > size) return Fail();
        *out = data[pos++];
        return true;
    }
    // The first min(stored, capacity) bytes into record; the stream moves by stored.
    bool Record(void* record, size_t capacity, uint32_t stored) {
        if (!ok || pos + stored > size) return Fail();
        // Lets stored and built-in record sizes differ. With 40 bytes stored and room for 32, 32
        // are copied and 40 skipped; with 24 stored, the last 8 bytes keep the defaults the caller
        // put there.
        if (record) std::memcpy(record, data + pos, stored < capacity ? stored : capacity);
        pos += stored;
        return true;
    }
};

}  // namespace

// Walks the chunk twice: once to count (and check) every element, then to build them into
// arrays reserved from the counts, so item pointers never move.
struct MenuScreenLoader {
    MenuStream in;
    // Stored record sizes by index: 1 page record, 2 item header, 3 text body, 4 image body, 5
    // button tail. Head replaces the defaults when the chunk brings its own table.
    MenuSizeTable sizes;
    MenuScreen* build = nullptr;  // null while counting
    // These include the images and texts inside buttons, since those live in the same vectors as
    // the items of a page.
    int32_t images = 0, texts = 0, buttons = 0, movies = 0;

    bool Header(MenuItemHeader* header) { return in.Record(header, sizeof *header, sizes.s[2]); }

    // Returns null while counting even when all went well, so callers must judge success by in.ok
    // and not by the pointer. The same holds for the other item readers.
    MenuItem* Image() {
        ++images;
        MenuImageItem* item = build ? &build->images_.emplace_back() : nullptr;
        MenuItemHeader header{};
        MenuImageBody body{};
        if (!Header(&header) || !in.Record(&body, sizeof body, sizes.s[4])) return nullptr;
        if (item) item->header = header, item->body = body;
        return item;
    }
    MenuItem* Text() {
        ++texts;
        MenuTextItem* item = build ? &build->texts_.emplace_back() : nullptr;
        MenuItemHeader header{};
        // Starts from a constructed item, so a shorter stored body keeps kMenuNoAction in the
        // fields it does not reach.
        MenuTextBody body = MenuTextItem().body;
        if (!Header(&header) || !in.Record(&body, sizeof body, sizes.s[3])) return nullptr;
        EndText(body.argumentQuery);
        EndText(body.textQuery);
        if (item) item->header = header, item->body = body;
        return item;
    }
    MenuItem* Movie() {
        ++movies;
        MenuMovieItem* item = build ? &build->movies_.emplace_back() : nullptr;
        MenuItemHeader header{};
        if (!Header(&header)) return nullptr;
        if (item) item->header = header;
        return item;
    }
    // Reads a header, a group count, for each group a count and its typed items, and last the
    // tail. The groups are the looks of the button, of which Draw shows one.
    MenuItem* Button() {
        ++buttons;
        MenuButtonItem* item = build ? &build->buttons_.emplace_back() : nullptr;
        MenuItemHeader header{};
        uint32_t groups = 0;
        if (!Header(&header) || !in.U32(&groups)) return nullptr;
        // groups and groupSizes are fixed arrays. The counting pass makes the same check, so an
        // oversized button is refused before anything is built.
        if (groups > uint32_t(MenuButtonItem::kGroups)) {
            platform::DebugPrintf("MenuScreen: a button of %u groups\n", groups);
            in.Fail();
            return nullptr;
        }
        if (item) item->header = header, item->groupCount = int32_t(groups);
        for (uint32_t g = 0; g < groups; ++g) {
            uint32_t count = 0;
            if (!in.U32(&count)) return nullptr;
            if (count > uint32_t(MenuButtonItem::kGroupItems)) {
                platform::DebugPrintf("MenuScreen: a button group of %u items\n", count);
                in.Fail();
                return nullptr;
            }
            for (uint32_t i = 0; i < count; ++i) {
                uint8_t type = 0;
                if (!in.U8(&type)) return nullptr;
                // Only images and texts can be part of a button. For another type just the type
                // byte is consumed, and it still uses up one of the count.
                if (type != kMenuTypeImage && type != kMenuTypeText) continue;
                MenuItem* sub = type == kMenuTypeImage ? Image() : Text();
                if (!in.ok) return nullptr;
                if (!item) continue;
                // Parts are stored relative to their button and become absolute here, once, while
                // building: a part at x 0.05 in a button at 0.3 ends up at 0.35.
                sub->header.x += header.x;
                sub->header.y += header.y;
                item->groups[g][item->groupSizes[g]++] = sub;
            }
        }
        MenuButtonTail tail = MenuButtonItem().tail;
        if (!in.Record(&tail, sizeof tail, sizes.s[5])) return nullptr;
        for (auto& text : tail.actions) EndText(text);
        EndText(tail.stateQuery);
        EndText(tail.command9);
        EndText(tail.command10);
        if (item) {
            item->tail = tail;
            item->alternate = 0;
            // The counter moves only while building; otherwise the counting pass would use up the
            // selected start state.
            item->state = g_menuButtonsLoaded++ == 0 ? kMenuItemSelected : kMenuItemNormal;
        }
        return item;
    }

    bool Page(MenuPage* page) {
        MenuPageRecord record = MenuPage().record;
        if (!in.Record(&record, sizeof record, sizes.s[1])) return false;
        EndText(record.name);
        EndText(record.entryAction);
        EndText(record.backAction);
        if (page) page->record = record;
        uint32_t groups = 0;
        int32_t items = 0;
        if (!in.U32(&groups)) return false;
        // The groups of a page are flattened into one item list. If the first group has 3 items,
        // the second group starts at index 3, and the targets of links and the default item use
        // these flat indices.
        for (uint32_t g = 0; g < groups && in.ok; ++g) {
            uint32_t count = 0;
            if (!in.U32(&count)) return false;
            for (uint32_t i = 0; i < count; ++i) {
                uint8_t type = 0;
                if (!in.U8(&type)) return false;
                if (type < kMenuTypeImage || type > kMenuTypeMovie) continue;
                // Checked before the item is read, because the pointer array of a page has a fixed
                // size. Skipped types do not count towards the limit.
                if (items == MenuPage::kMaxItems) {
                    platform::DebugPrintf("MenuScreen: a page of more than %d items\n", MenuPage::kMaxItems);
                    return in.Fail();
                }
                MenuItem* item = type == kMenuTypeImage  ? Image()
                                 : type == kMenuTypeText ? Text()
                                 : type == kMenuTypeMovie ? Movie()
                                                          : Button();
                if (!in.ok) return false;
                if (page) page->items[page->itemCount++] = item;
                ++items;
            }
        }
        if (page) {
            // SelectDefault deselects the item at current first, so the index must be set before
            // the call.
            page->current = 0;
            page->SelectDefault();
        }
        return in.ok;
    }

    // Version, page count and sizes; false for a broken head.
    bool Head(uint32_t* version, uint32_t* pages) {
        if (!in.U32(version) || !in.U32(pages)) return false;
        // Chunks older than kVersionWithSizes have no size table and use the defaults. Later ones
        // bring six words, and from kVersionWithSeventhSize on seven.
        if (*version >= MenuScreen::kVersionWithSizes) {
            const int words = *version >= MenuScreen::kVersionWithSeventhSize ? 7 : 6;
            sizes = MenuSizeTable{};
            for (int i = 0; i < words; ++i)
                if (!in.U32(&sizes.s[i])) return false;
        }
        // Checked before LoadBytes resizes pages_ by this number, so a broken count cannot ask for
        // a huge allocation.
        if (*pages > uint32_t(MenuScreen::kMaxPages)) {
            platform::DebugPrintf("MenuScreen: %u pages\n", *pages);
            return in.Fail();
        }
        return true;
    }
};

// ---- Items ------------------------------------------------------------------------------

bool MenuItem::GetRect(float* x, float* y, float* width, float* height) const {
    *x = header.x, *y = header.y, *width = header.width, *height = header.height;
    return true;
}

void MenuImageItem::Draw(const MenuDraw& draw) {
    // The four floats from header.red on are taken as the colour, so the colour fields of the
    // header must stay next to each other.
    DrawMenuQuad(draw.target, SpriteTexture(body.sprite, draw.layer), &header.red, header.x, header.y, header.width,
                 header.height);
}

MenuTextItem::MenuTextItem() {
    SetText(body.argumentQuery, kMenuNoAction);
    SetText(body.textQuery, kMenuNoAction);
}

// The text comes from the first source that has one: a wide reply to textQuery, then a narrow
// reply, then the text with the stored id. Each way, the words from argumentQuery fill the
// conversions of that text.
void MenuTextItem::Draw(const MenuDraw& draw) {
    FontManager* fonts = ServiceTable::Get<FontManager>(ServiceId::FontManager);
    if (!fonts || !draw.target) return;
    FrontEndContext* context = GetFrontEndContext();
    uint32_t words[4] = {};
    // Copies 16 bytes, so the answer must hold at least four 32-bit words. Without a query the
    // words stay 0.
    if (context && MenuTextSet(body.argumentQuery))
        std::memcpy(words, context->SendQueryForValues(body.argumentQuery), sizeof words);
    FrontEndReplyText reply{};
    if (context && MenuTextSet(body.textQuery)) reply = *context->SendQuery(body.textQuery);
    TextStyle style{};
    style.red = header.red, style.green = header.green, style.blue = header.blue, style.alpha = header.alpha;
    style.fontSlot = 0;
    style.textBank = GuiShownTextFile();
    style.x = header.x, style.y = header.y, style.wrapWidth = header.width;
    std::memcpy(&style.scaleX, &body.scaleX, 4);
    std::memcpy(&style.scaleY, &body.scaleY, 4);
    style.alignment = body.alignment;
    TextArg args[4];
    if (reply.wide) {
        const int n = BuildMenuTextArgs(reply.wide, nullptr, words, args);
        fonts->PrintWide(draw.target, style, reply.wide, TextArgs(args, size_t(n)));
    } else if (reply.narrow) {
        const int n = BuildMenuTextArgs(nullptr, reply.narrow, words, args);
        fonts->PrintNarrow(draw.target, style, reply.narrow, TextArgs(args, size_t(n)));
    } else {
        const TextManager* textManager = ServiceTable::Get<TextManager>(ServiceId::TextManager);
        // The format is fetched only to learn the type of each argument; printing takes the id.
        // Both must use the same text bank, or the arguments would not fit the text.
        const char16_t* format = textManager ? textManager->GetText(style.textBank, body.textId) : nullptr;
        const int n = BuildMenuTextArgs(format, nullptr, words, args);
        fonts->PrintTextId(draw.target, style, body.textId, TextArgs(args, size_t(n)));
    }
}

void MenuMovieItem::Draw(const MenuDraw& draw) {
    DrawMovieFrame(draw.target, header.x, header.y, header.width, header.height);
}

MenuButtonItem::MenuButtonItem() {
    SetText(tail.command9, kMenuNoAction);
    SetText(tail.command10, kMenuNoAction);
}

void MenuButtonItem::Draw(const MenuDraw& draw) {
    // The answer is stored in the button, not just used for this frame: Dispatch and HitTest later
    // read the same state, so a button with a query is enabled or disabled by being drawn.
    if (MenuTextSet(tail.stateQuery))
        if (FrontEndContext* context = GetFrontEndContext()) state = context->SendQueryWithState(state, tail.stateQuery);
    // The state doubles as the index of the group to show; a set alternate overrides it with group
    // 3.
    const int32_t group = alternate ? 3 : state;
    if (group < 0 || group >= kGroups) return;
    for (int32_t i = 0; i < groupSizes[group]; ++i) groups[group][i]->Draw(draw);
}

void MenuButtonItem::HandleInput(int32_t kind, MenuInputEvent& event) {
    // Five consecutive kinds from kGuiUp on index links and actions. Another kind leaves the event
    // as it is, which is why Dispatch clears it beforehand.
    const int32_t d = kind - kGuiUp;
    if (d < 0 || d > 4) return;
    event.flags = 0;
    event.target = -1;
    event.action = nullptr;
    const MenuLink& link = tail.links[d];
    if (link.kind == 0) event.flags |= kMenuReplySelect, event.target = link.target;
    if (link.kind == 1) event.flags |= kMenuReplyPage, event.target = link.target;
    // Independent of the link, so one input can both move and post. The pointer leads into this
    // button's tail and is good only until the screen is loaded again.
    if (MenuTextSet(tail.actions[d])) event.flags |= kMenuReplyPost, event.action = tail.actions[d];
}

// kind is a pointer kind here, not one of the kGui values, and the reply can only be a posted
// text.
void MenuButtonItem::HandleCommand(int32_t kind, MenuInputEvent& event) {
    const char* text = kind == 9 ? tail.command9 : kind == 10 ? tail.command10 : nullptr;
    event.flags = 0;
    event.target = -1;
    event.action = nullptr;
    if (text && MenuTextSet(text)) event.flags = kMenuReplyPost, event.action = text;
}

bool MenuButtonItem::HitTest(float x, float y) const {
    // The edges do not count as inside, so two buttons that share an edge are not both hit on it.
    return tail.pointerSelectable && x > header.x && x < header.x + header.width && y > header.y &&
           y < header.y + header.height && state != kMenuItemDisabled;
}

// ---- MenuPage ---------------------------------------------------------------------------

MenuPage::MenuPage() {
    std::strcpy(record.name, "NONE");
    // -1 means no background and -2 the movie frame; 0 and above is a sprite number.
    record.background = -1;
    SetText(record.entryAction, kMenuNoAction);
    SetText(record.backAction, kMenuNoAction);
}

void MenuPage::SelectItem(int32_t index) {
    if (index < 0 || index >= itemCount) return;
    // Deselecting comes first, so choosing the current item again still ends with it selected.
    if (current >= 0 && current < itemCount) items[current]->Deselect();
    current = index;
    items[current]->Select();
}

void MenuPage::SelectDefault() {
    const int32_t wanted = record.defaultItem;
    if (itemCount == 0) {
        current = 0;
        return;
    }
    if (current >= 0 && current < itemCount) items[current]->Deselect();
    // A default outside the page falls back to the first item. The choice may be a disabled item;
    // HandleInput then moves on from it.
    current = wanted >= 0 && wanted < itemCount ? wanted : 0;
    items[current]->Select();
}

void MenuPage::EnableDisabledItems() {
    for (int32_t i = 0; i < itemCount; ++i)
        if (items[i]->GetState() == kMenuItemDisabled) items[i]->Deselect();
}

void MenuPage::Draw(const MenuDraw& draw, RenderView* view) {
    if (view) {
        view->SetAspectRatio(4.0f / 3.0f);
        view->SetFieldOfView(1.0f);
    }
    // Positions and sizes are shares of the screen, so the quads at 0, 0, 1, 1 below cover all of
    // it.
    for (int32_t i = 0; i < itemCount; ++i) items[i]->Draw(draw);
    if (record.background >= 0)
        DrawMenuQuad(draw.target, SpriteTexture(record.background, draw.layer), kMenuWhite, 0, 0, 1, 1);
    else if (record.background == -2)
        DrawMovieFrame(draw.target, 0, 0, 1, 1);
}

// Asks the current item for its reply and passes over disabled targets. If down leads from item 0
// to a disabled item 1 whose own down link is item 2, the reply ends with target 2. Each item
// asked clears the event first, so the action text of the last one is what remains. The selection
// itself is left to ApplyReply.
void MenuPage::Dispatch(int32_t kind, MenuInputEvent& event) {
    event.flags = 0;
    event.target = -1;
    event.action = nullptr;
    if (current < 0 || current >= itemCount) return;
    items[current]->HandleInput(kind, event);
    // A ring of disabled buttons would never end: give up after visiting every item once.
    int32_t hops = 0;
    while ((event.flags & kMenuReplySelect) && event.target >= 0 && event.target < itemCount &&
           items[event.target]->GetState() == kMenuItemDisabled) {
        if (++hops > itemCount) {
            event.flags &= ~kMenuReplySelect;
            break;
        }
        items[event.target]->HandleInput(kind, event);
    }
    // Targets come from the chunk and are not checked while loading, so one outside the page is
    // dropped here and makes no sound.
    if ((event.flags & kMenuReplySelect) && (event.target < 0 || event.target >= itemCount))
        event.flags &= ~kMenuReplySelect;
    if (event.flags & kMenuReplySelect) {
        GuiPagePlayMenuSound(0);
        PostMenuAction("reset_attractmode");
    }
}

void MenuPage::HandleInput(MenuScreen& screen, MenuInputEvent& event) {
    (void)screen;
    // An item can become disabled while it is current. Its down link then moves the selection on,
    // and the reply stays in the event unless input handled below replaces it.
    if (current >= 0 && current < itemCount && items[current]->GetState() == kMenuItemDisabled) Dispatch(kGuiDown, event);
    pointerPending = event.pointerPending;
    pointerKind = event.pointerKind;
    pointerX = event.x, pointerY = event.y;
    if (hover) {
        int32_t hit = -1;
        for (int32_t i = 0; i < itemCount; ++i)
            if (items[i]->HitTest(pointerX, pointerY)) hit = i;
        if (hit >= 0 && hit != current) SelectItem(hit);
    }
    if (pointerPending) {
        if (pointerKind == kPointerLeftDown) {
            for (int32_t i = 0; i < itemCount; ++i)
                if (items[i]->HitTest(pointerX, pointerY)) SelectItem(i);
            // Goes to the current item, which is the one just clicked or, if the click hit none,
            // the one selected before.
            Dispatch(kGuiAccept, event);
            GuiPagePlayMenuSound(1);
            pointerPending = 0;
            return;
        }
        if (pointerKind == kPointerWheel || pointerKind == kPointerEvent10) {
            event.flags = 0;
            event.target = -1;
            event.action = nullptr;
            if (current >= 0 && current < itemCount) items[current]->HandleCommand(pointerKind, event);
            pointerPending = 0;
            return;
        }
        // A move does not return, so keys are still read in the same call; items under the pointer
        // are looked up from the next call on.
        if (pointerKind == kPointerMove) hover = 1;
    }
    ActionTarget* actions = event.actions;
    if (!actions) return;
    int32_t fired = -1;
    // Runs through all four directions even after one has fired, so that each delay keeps
    // counting. If several fire together, the first in the order up, down, left, right is used.
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t action = kGuiUp + k;
        bool fire = false;
        if (GuiPageNewPress(*actions, action)) {
            fire = true;
            g_menuRepeatDelay[k] = kMenuRepeatFirst;
        } else if (actions->IsActive(action) && --g_menuRepeatDelay[k] <= 0) {
            fire = true;
            g_menuRepeatDelay[k] = actions->GetValue(action) > kMenuFastValue ? kMenuRepeatFast : kMenuRepeatSlow;
        }
        if (fire && fired < 0) fired = action;
    }
    if (fired >= 0) {
        Dispatch(fired, event);
    } else if (GuiPageNewPress(*actions, kGuiAccept)) {
        Dispatch(kGuiAccept, event);
        GuiPagePlayMenuSound(1);
    } else if (GuiPageNewPress(*actions, kGuiBack)) {
        // Going back and posting backAction can go together; ApplyReply posts the text before it
        // changes the page.
        event.flags = kMenuReplyBack;
        event.target = -1;
        event.action = nullptr;
        if (MenuTextSet(record.backAction)) event.flags |= kMenuReplyPost, event.action = record.backAction;
        GuiPagePlayMenuSound(2);
    } else {
        return;
    }
    // Reached only when a key did something. Without it a resting pointer would pull the selection
    // back to the item below it on the next call.
    hover = 0;
    PostMenuAction("reset_attractmode");
}

// ---- MenuScreen -------------------------------------------------------------------------

MenuScreen::~MenuScreen() { ReleaseFont(); }

// With a delay of 0, a direction that is still held fires at the next input handling instead of
// waiting out its old delay.
void MenuScreen::ResetRepeatDelays() { std::memset(g_menuRepeatDelay, 0, sizeof g_menuRepeatDelay); }

void MenuScreen::ResetButtonCount() { g_menuButtonsLoaded = 0; }

// Ends every page and item pointer handed out before. The font, the layer and the loaded version
// are kept.
void MenuScreen::Clear() {
    pages_.clear();
    images_.clear();
    texts_.clear();
    buttons_.clear();
    movies_.clear();
    pageCount_ = 0;
    current_ = 0;
    historyCount_ = 0;
}

void MenuScreen::ReleaseFont() {
    // -1 means no font is held, so a repeated call, such as Unload followed by the destructor,
    // releases it only once.
    if (fontSlot_ < 0) return;
    if (FontManager* fonts = ServiceTable::Get<FontManager>(ServiceId::FontManager)) fonts->ReleaseFont(fontSlot_);
    fontSlot_ = -1;
}

bool MenuScreen::LoadBytes(uint8_t layer, const uint8_t* data, uint32_t size) {
    // Done before the data is checked, so a failed load leaves an empty screen and not the old
    // pages.
    Clear();
    layer_ = layer;
    MenuScreenLoader count{MenuStream{data, size}, MenuSizeTable{}, nullptr};
    uint32_t version = 0, pages = 0;
    bool ok = data != nullptr && count.Head(&version, &pages);
    for (uint32_t p = 0; ok && p < pages; ++p) ok = count.Page(nullptr);
    // The page manager names the file with the fault when the load is over.
    loadFault_ = !ok ? "its \"RMDL\" chunk is broken or over its limits" : pages == 0 ? "its \"RMDL\" chunk holds no page" : nullptr;
    // A chunk without pages goes past this point: it sets loadFault_ but still counts as loaded,
    // with a page count of 0.
    if (!ok) return false;
    version_ = version;
    sizes_ = count.sizes;
    pages_.resize(pages);
    // Must come before the building pass. If a vector grew during it, the pointers already stored
    // in pages and buttons would dangle.
    images_.reserve(size_t(count.images));
    texts_.reserve(size_t(count.texts));
    buttons_.reserve(size_t(count.buttons));
    movies_.reserve(size_t(count.movies));
    MenuScreenLoader load{MenuStream{data, size}, MenuSizeTable{}, this};
    // The results are not tested: the same bytes have just passed the same checks in the counting
    // pass.
    load.Head(&version, &pages);
    for (uint32_t p = 0; p < pages; ++p) load.Page(&pages_[p]);
    pageCount_ = int32_t(pages);
    // A reload keeps the slot it already has, so the font is not loaded a second time.
    if (fontSlot_ < 0)
        if (FontManager* fonts = ServiceTable::Get<FontManager>(ServiceId::FontManager))
            fontSlot_ = fonts->LoadFont(FontManager::kDefaultFontPath);
    return true;
}

void MenuScreen::LoadKeyed(uint32_t key, ChunkFile& file, int index) {
    // Only the low 8 bits of the key are kept as the layer. The result is not passed on; a fault
    // remains in loadFault_.
    LoadBytes(uint8_t(key), file.GetChunkData(index), file.GetChunkSize(index));
}

void MenuScreen::Load(ChunkFile& file, int index) { LoadKeyed(layer_, file, index); }

// Pages and items stay in place until the next load clears them or the screen is destroyed.
void MenuScreen::Unload() { ReleaseFont(); }

uint32_t MenuScreen::Tag() const { return MakeTag("RMDL"); }

void MenuScreen::OnPointer(int kind, uint32_t modifiers, PointerView* view, float x, float y) {
    (void)modifiers, (void)view;
    if (kind != kPointerLeftDown && kind != kPointerWheel && kind != kPointerEvent10 && kind != kPointerMove) return;
    // A move must not swallow a click that is still waiting for the next input handling.
    if (kind == kPointerMove && pointerPending_ && pointerKind_ != kPointerMove) return;
    // There is room for a single waiting event, so a second click before the next HandleInput
    // replaces the first.
    pointerPending_ = 1;
    pointerKind_ = kind;
    pointerX_ = x, pointerY_ = y;
}

MenuPage* MenuScreen::GetCurrentPage() { return Page(current_); }

void MenuScreen::Draw(SpriteBatchTarget* target, RenderView* view) {
    if (MenuPage* page = GetCurrentPage()) page->Draw(MenuDraw{target, layer_}, view);
    DrawMenuQuad(target, SpriteTexture(kCursorSprite, kCursorLayer), kMenuWhite, pointerX_, pointerY_, kCursorSize,
                 kCursorSize);
}

void MenuScreen::HandleInput(MenuInputEvent& event) {
    MenuPage* page = GetCurrentPage();
    if (!page) return;
    event.pointerPending = pointerPending_;
    event.pointerKind = pointerKind_;
    event.x = pointerX_, event.y = pointerY_;
    event.flags = 0;
    event.target = -1;
    event.action = nullptr;
    page->HandleInput(*this, event);
    ApplyReply(event);
    // Cleared after the reply is applied, so each pointer event is handled once. The position
    // stays, as the cursor is drawn there.
    pointerPending_ = 0;
}

// The order matters: selection and post belong to the page that gave the reply, so they come
// before GoToPage or GoBack changes the current page.
void MenuScreen::ApplyReply(MenuInputEvent& event) {
    MenuPage* page = GetCurrentPage();
    if (event.flags & kMenuReplySelect) page->SelectItem(event.target >= 0 && event.target < page->itemCount ? event.target : 0);
    if (event.flags & kMenuReplyPost) PostMenuAction(event.action);
    if (event.flags & kMenuReplyPage) GoToPage(event.target);
    if (event.flags & kMenuReplyBack) {
        if (historyCount_ > 0)
            GoBack();
        else
            PostMenuAction("exitmenu");
    }
}

void MenuScreen::PushHistory(int32_t index) {
    if (historyCount_ == kHistoryCapacity) {
        // The newest entry is dropped, so going back then leads to the last page that still
        // fitted.
        platform::DebugOutput("MenuScreen: page history full\n");
        return;
    }
    history_[historyCount_++] = index;
}

void MenuScreen::GoToPage(int32_t index) {
    MenuPage* from = GetCurrentPage();
    MenuPage* to = Page(index);
    if (!from || !to) return;
    // A transient page never enters the history, and leaving it forwards also drops the page
    // before it. Going 0, 1, transient, 3 builds the history 0, 1 and then cuts it to 0, so back
    // from page 3 leads to page 0.
    if (!from->record.transient)
        PushHistory(current_);
    else if (historyCount_ > 0 && history_[historyCount_ - 1] != current_)
        --historyCount_;
    from->EnableDisabledItems();
    current_ = index;
    to->SelectDefault();
    PostMenuAction(to->record.entryAction);
    // Comes after the push above, so a root page starts with an empty history and back on it posts
    // "exitmenu".
    if (to->record.root) historyCount_ = 0;
}

bool MenuScreen::GoToPage(const char* name) {
    for (int32_t i = 0; name && i < pageCount_; ++i)
        if (strncasecmp(pages_[size_t(i)].record.name, name, 7) == 0) {
            GoToPage(i);
            return true;
        }
    return false;
}

bool MenuScreen::SelectPage(const char* name) {
    for (int32_t i = 0; name && i < pageCount_; ++i)
        if (strncasecmp(pages_[size_t(i)].record.name, name, 7) == 0) {
            // Unlike GoToPage this starts afresh: nothing is pushed, old history is dropped and
            // the transient and root marks play no part.
            historyCount_ = 0;
            current_ = i;
            DeselectAll();
            ResetCurrentPage();
            return true;
        }
    return false;
}

void MenuScreen::ResetCurrentPage() {
    MenuPage* page = GetCurrentPage();
    if (!page) return;
    page->SelectDefault();
    PostMenuAction(page->record.entryAction);
}

void MenuScreen::SetCurrentItem(int32_t index) {
    if (MenuPage* page = GetCurrentPage()) page->SelectItem(index);
}

void MenuScreen::GoBack() {
    MenuPage* page = GetCurrentPage();
    if (!page || historyCount_ == 0) return;
    // The page being left is reset but the one returned to gets no SelectDefault, so it keeps the
    // item that was selected there. Its entry action is posted again.
    page->EnableDisabledItems();
    current_ = history_[--historyCount_];
    if (MenuPage* back = GetCurrentPage()) PostMenuAction(back->record.entryAction);
}

void MenuScreen::DeselectAll() {
    if (MenuPage* page = GetCurrentPage())
        for (int32_t i = 0; i < page->itemCount; ++i) page->items[i]->Deselect();
}

// ---- Action texts -----------------------------------------------------------------------

bool MenuTextSet(const char* text) { return text && text[0] && std::strncmp(text, kMenuNoAction, sizeof kMenuNoAction) != 0; }

void PostMenuAction(const char* text) {
    // Unset texts end here, so callers can hand over the action fields of a record without testing
    // them.
    if (!MenuTextSet(text)) return;
    if (MessageBus* bus = ServiceTable::Get<MessageBus>(ServiceId::MessageBus)) bus->Post(text);
}

// Reads the conversions of a format to type the raw words. "%d of %.1f%%" gives words[0] as
// unsigned and words[1] as a float, skips the double percent sign and returns 2. Conversions after
// the fourth are left out.
int BuildMenuTextArgs(const char16_t* wide, const char* narrow, const uint32_t words[4], TextArg out[4]) {
    int n = 0;
    // Narrow text goes through uint8_t, so characters above 127 are not sign-extended into other
    // codes.
    auto at = [&](size_t i) -> char16_t { return wide ? wide[i] : char16_t(uint8_t(narrow[i])); };
    if (!wide && !narrow) return 0;
    for (size_t i = 0; at(i) && n < 4; ++i) {
        if (at(i) != u'%') continue;
        ++i;
        while (at(i) == u'.' || (at(i) >= u'0' && at(i) <= u'9')) ++i;
        const char16_t conversion = at(i);
        // The text ends right after a percent sign. Going on would let the loop step past the
        // terminator.
        if (!conversion) break;
        if (conversion == u'%') continue;
        if (conversion == u'f') {
            float value;
            // The word holds the bits of a float, so they are copied; a cast would convert the
            // integer value instead.
            std::memcpy(&value, &words[n], sizeof value);
            out[n] = TextArg::Real(value);
        } else {
            out[n] = TextArg::Unsigned(words[n]);
        }
        ++n;
    }
    return n;
}
