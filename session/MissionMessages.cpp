/*
 * Keeps a short priority queue of timed texts and a separate timed headline, and prints both
 * through a replaceable printer. Init joins the message bus and, in live play, takes the overlay
 * slot; the destructor undoes both. Tick runs the times down, while Draw only reads them, so how
 * long a text stays depends on ticks and not on frames. Bus commands that end or restart the
 * mission empty everything through Clear.
 */
#include "session/MissionMessages.h"

#include <cctype>
#include <cmath>
#include <initializer_list>

#include "core/Factory.h"
#include "core/ImplementationSwitch.h"
#include "render/FontManager.h"
#include "render/RenderView.h"
#include "session/MissionChunkHandler.h"

VELKOR_REGISTER_SERVICE(MissionMessages, CreateOnHeap<MissionMessages>);

namespace {

MissionTextPrinter* g_printer = nullptr;

bool SameWord(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    // The loop stops at the end of the shorter word, so this is true only if both ended: "fail"
    // against "failed" compares the terminator with 'e' and gives false.
    return *a == *b;
}

// Full alpha, fading over the last half second.
float FadeAlpha(float secondsLeft) { return secondsLeft < 0.5f ? std::fabs(2.0f * secondsLeft) : 1.0f; }

MessageBus* MissionMessagesBus() { return ServiceTable::Get<MessageBus>(ServiceId::MessageBus); }

// Installs drawer in overlay slot 0; false without a ViewportService or its face.
bool SetOverlay0(OverlayDrawer* drawer, OverlayDrawer** previous) {
    RootObject* viewports;
    const auto* face = FaceFor<ViewportOverlayFace>(ServiceId::ViewportService, &viewports);
    if (!face || !face->setOverlay) return false;
    face->setOverlay(viewports, previous, drawer, 0);
    return true;
}

}  // namespace

TextStyle MissionTextStyle() {
    TextStyle style{};
    style.red = style.green = style.blue = style.alpha = 1.0f;
    style.fontSlot = 0;
    style.textBank = GetMissionTextHandle();
    style.wrapWidth = -1.0f;
    style.scaleX = style.scaleY = 1.0f;
    return style;
}

bool IsLivePlay() { return ImplementationSwitch::Current(GetGlobalSwitchId()) == 0; }

void MissionTextPrinter::Print(RenderView* view, const TextStyle& style, int32_t text) {
    auto* fonts = ServiceTable::Get<FontManager>(ServiceId::FontManager);
    if (fonts && view) fonts->PrintTextId(view, style, text, {});
}

void MissionTextPrinter::Measure(float* width, float* height, const TextStyle& style, int32_t text) {
    *width = *height = 0.0f;
    if (auto* fonts = ServiceTable::Get<FontManager>(ServiceId::FontManager))
        fonts->MeasureTextId(width, height, style, text, {});
}

MissionTextPrinter& MissionTextPrinter::Current() {
    static MissionTextPrinter fonts;
    return g_printer ? *g_printer : fonts;
}

// The printer is not owned; it must live until another one or null is installed.
void MissionTextPrinter::Install(MissionTextPrinter* printer) { g_printer = printer; }

// ---- messages ----

MissionMessages::~MissionMessages() {
    if (overlayInstalled_) {
        // A drawer someone installed over ours since stays where it is.
        OverlayDrawer* previous = nullptr;
        // Emptying the slot is how the current drawer is found out; if it was not this object, the
        // next line puts it back.
        SetOverlay0(nullptr, &previous);
        if (previous && previous != this) SetOverlay0(previous, &previous);
    }
    // Without this the bus would be left with a pointer to a destroyed listener.
    if (subscribed_)
        if (MessageBus* bus = MissionMessagesBus()) bus->Unsubscribe(this);
    // The slot is cleared only while it still names this object, so a successor registered there
    // stays.
    if (ServiceTable::Get(ServiceId::MissionMessages) == this) ServiceTable::Clear(ServiceId::MissionMessages);
}

// May be called again: the two flags prevent a second subscription or overlay, and a step that
// failed is tried anew. Queued messages are kept; only the headline is hidden.
void MissionMessages::Init() {
    if (!subscribed_)
        if (MessageBus* bus = MissionMessagesBus()) subscribed_ = bus->Subscribe(this);
    headlineSeconds_ = 0.0f;
    if (IsLivePlay() && !overlayInstalled_) {
        OverlayDrawer* previous = nullptr;
        overlayInstalled_ = SetOverlay0(this, &previous);
    }
}

void MissionMessages::Tick() {
    headlineSeconds_ = headlineSeconds_ - kSessionTickSeconds;
    if (count_ == 0) return;
    // Only the message on show loses time. One pushed back by a higher priority keeps its
    // remaining seconds and resumes with them.
    queue_[0].secondsLeft = queue_[0].secondsLeft - kSessionTickSeconds;
    // A time that is not a number must not hold the queue for ever.
    if (!(queue_[0].secondsLeft > 0.0f)) RemoveAt(0);
}

void MissionMessages::Clear() {
    count_ = 0;
    headlineSeconds_ = -1.0f;
}

// Needs i below count_; on an empty queue the unsigned count would wrap.
void MissionMessages::RemoveAt(uint32_t i) {
    for (; i + 1 < count_; ++i) queue_[i] = queue_[i + 1];
    --count_;
}

void MissionMessages::Add(int32_t text, float seconds, int32_t priority) {
    // Room is made before the priorities are compared, so a new message enters even when it ranks
    // lowest. With 9 7 5 5 1 queued, adding a 5 drops the 1 and yields 9 7 5 5 5, the new one
    // being the first of the fives.
    if (count_ == kCapacity) --count_;
    // After the last message of higher priority; ties go in front of the older ones.
    uint32_t at = count_;
    while (at > 0 && queue_[at - 1].priority <= priority) --at;
    // Shifts from the back so that nothing is overwritten before it is copied; count_ is at most 4
    // here, so the last slot written is inside the array.
    for (uint32_t i = count_; i > at; --i) queue_[i] = queue_[i - 1];
    queue_[at] = {priority, seconds, text};
    ++count_;
}

void MissionMessages::RemoveText(int32_t text) {
    // Goes backwards because RemoveAt moves later messages down; going forwards would skip the
    // second of two neighbours with the same text.
    for (uint32_t i = count_; i-- > 0;)
        if (queue_[i].text == text) RemoveAt(i);
}

void MissionMessages::SetHeadline(int32_t text, float seconds) {
    headline_ = text;
    headlineSeconds_ = seconds;
}

void MissionMessages::Draw(RenderView* view) {
    if (!IsLivePlay()) return;
    MissionTextPrinter& printer = MissionTextPrinter::Current();
    if (headlineSeconds_ > 0.0f) {
        TextStyle style = MissionTextStyle();
        style.x = 0.225f;
        style.y = 0.3f;
        style.wrapWidth = 0.55f;
        style.scaleX = style.scaleY = 0.9f;
        style.alignment = 2;
        // With 0.25 seconds left the alpha is 0.5; at 0.5 seconds it reaches 1, so the fade starts
        // without a jump.
        style.alpha = FadeAlpha(headlineSeconds_);
        printer.Print(view, style, headline_);
    }
    if (count_ > 0) {
        const Message& current = queue_[0];
        TextStyle style = MissionTextStyle();
        style.x = 0.02f;
        style.wrapWidth = 0.45f;
        style.scaleX = style.scaleY = 0.7f;
        style.alignment = 0;
        style.alpha = FadeAlpha(current.secondsLeft);
        float width = 0.0f, height = 0.0f;
        printer.Measure(&width, &height, style, current.text);
        // The height is known only after measuring. A text 0.05 high starts at 0.92, so its lower
        // edge stays at 0.97 however many lines it wraps to.
        style.y = 0.97f - height;
        printer.Print(view, style, current.text);
    }
}

void MissionMessages::OnMessage(const char* command, const char*) {
    if (!command) return;
    for (const char* word : {"complete", "fail", "restart", "missionend"})
        if (SameWord(command, word)) {
            Clear();
            return;
        }
}
