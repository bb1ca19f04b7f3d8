// Menu screens: the input is an "RMDL" chunk. It is loaded; when accepted, every page is
// selected and drawn, and every GUI action and pointer kind is handled on it, with queries
// answered by a context that replies with texts and states of every kind.
#include <cstring>

#include "core/Factory.h"
#include "core/MessageBus.h"
#include "frontend/FrontEndContext.h"
#include "frontend/GuiPage.h"
#include "frontend/kit/GuiKeys.h"
#include "kit/FuzzKit.h"
#include "render/RenderView.h"

namespace {

class GuiFuzzSprites : public SpriteBatchTarget {
public:
    void DrawSpriteBatch(const SpriteBatch& batch) override { FUZZ_CHECK(batch.count <= SpriteBatch::kCapacity); }
};

// Answers every query: states cycle through 0-3, texts alternate wide and narrow.
class GuiFuzzAnswers : public MessageListener {
public:
    // The counter rises before it is used, so the first query gets state 1 and the narrow text,
    // the second state 2 and no new text, the third state 3 and the wide text, the fourth state 0
    // and the narrow text again. Both texts hold format specifiers. The context is used without a
    // null check, so it must exist before the first query.
    void OnMessage(const char*, const char*) override {
        FrontEndContext* context = GetFrontEndContext();
        ++n;
        context->SetState(int32_t(n % 4));
        if (n % 3 == 0) context->SetReplyWideText(u"%d %f %s");
        if (n % 3 == 1) context->SetReplyText("%x %c %%");
        context->SetReplyValues(n, 0x3F800000u, 2, 3);
    }
    // Keeps counting from one input to the next, since its owner is a static object.
    uint32_t n = 0;
};

struct GuiFuzzServices {
    MessageBus* bus;
    GuiFuzzAnswers answers;
    // The bus is handed the address of a member, so this object must stay in place for as long as
    // messages can arrive.
    GuiFuzzServices() {
        bus = CreateService<MessageBus>(ServiceId::MessageBus);
        bus->Init();
        bus->Subscribe(&answers);
        CreateService<FrontEndContext>(ServiceId::FrontEndContext);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    // Built on the first input and shared by all later ones.
    static GuiFuzzServices services;
    MenuScreen::ResetRepeatDelays();
    MenuScreen screen;
    // A refused chunk must leave no pages behind.
    if (!screen.LoadBytes(61, data, uint32_t(size))) {
        FUZZ_CHECK(screen.PageCount() == 0);
        return 0;
    }
    CountAccepted();
    FUZZ_CHECK(screen.PageCount() <= MenuScreen::kMaxPages);
    testkit::GuiKeys keys;
    GuiFuzzSprites sprites;
    for (int32_t p = 0; p < screen.PageCount(); ++p) {
        MenuPage* page = screen.Page(p);
        FUZZ_CHECK(page->itemCount <= MenuPage::kMaxItems);
        // Selection goes by name and input may change the page, so the later checks ask the screen
        // for its current page instead of relying on p.
        screen.SelectPage(page->record.name);
        screen.Draw(&sprites, nullptr);
        for (int action = kGuiUp; action <= kGuiBack; ++action) {
            keys.held[action] = true;
            keys.value[action] = 0.9f;
            for (int tick = 0; tick < 3; ++tick) {
                // Tick 0 is a fresh press; ticks 1 and 2 see the key held only.
                keys.pressed[action] = tick == 0;
                MenuInputEvent event;
                event.actions = &keys;
                screen.HandleInput(event);
                FUZZ_CHECK(screen.GetCurrentPage() != nullptr);
                FUZZ_CHECK(screen.GetHistoryDepth() <= MenuScreen::kHistoryCapacity);
            }
            // Released before the next action so that actions don't overlap; the analogue value
            // stays at 0.9.
            keys.held[action] = keys.pressed[action] = false;
        }
        for (int kind : {kPointerLeftDown, kPointerWheel, kPointerEvent10, kPointerMove, kPointerRightDown}) {
            screen.OnPointer(kind, 0, nullptr, 0.5f, 0.5f);
            MenuInputEvent event;
            event.actions = &keys;
            screen.HandleInput(event);
            screen.Draw(&sprites, nullptr);
        }
        MenuPage* current = screen.GetCurrentPage();
        // An empty page may hold any selection index; otherwise it must name an existing item, 0
        // to 4 for five items.
        FUZZ_CHECK(current->itemCount == 0 || (current->current >= 0 && current->current < current->itemCount));
    }
    return 0;
}
