/*
 * Finds the registered views under a point and passes the event to the listeners with the position
 * converted to each view's own fractions. The named event operations go through Dispatch, which
 * packs the modifier keys, to DispatchAt, which does the search and the calls. The installed
 * target gates registration, dispatch and cursor counting alike, so SetTarget has to come first.
 */
#include "input/PointerDispatcher.h"

#include "core/Factory.h"
#include "platform/Debug.h"

VELKOR_REGISTER_SERVICE(PointerDispatcher, CreateOnHeap<PointerDispatcher>);

namespace {
// Removes the first occurrence; later entries move up.
template <class T>
void RemoveFirst(T** items, int& count, T* item) {
    for (int i = 0; i < count; ++i) {
        if (items[i] != item) continue;
        for (int j = i + 1; j < count; ++j) items[j - 1] = items[j];
        // Clears the slot left over at the end; an item that is not in the list changes nothing.
        items[--count] = nullptr;
        return;
    }
}

// Appends while there is room; a full list refuses with a debug message.
template <class T>
void Append(T** items, int& count, int capacity, T* item, const char* what) {
    if (count >= capacity) {
        platform::DebugPrintf("PointerDispatcher: %s list full\n", what);
        return;
    }
    // Duplicates are not filtered: a view added twice gets its events twice and needs two
    // removals.
    items[count++] = item;
}

// The viewport in fractions of its render target.
struct ViewBounds {
    float left, top, width, height;
};
// Pixels 320 to 640 of a target 640 wide give left 0.5 and width 0.5.
ViewBounds BoundsOf(const PointerViewport& v) {
    return {static_cast<float>(v.x) / v.targetWidth, static_cast<float>(v.y) / v.targetHeight,
            static_cast<float>(v.width) / v.targetWidth, static_cast<float>(v.height) / v.targetHeight};
}

// Bounds included.
bool Contains(const PointerViewport& v, float x, float y) {
    ViewBounds b = BoundsOf(v);
    // Viewports covering 0 to 0.5 and 0.5 to 1 both contain x = 0.5, so a point on a shared edge
    // reaches both views.
    return b.left <= x && x <= b.left + b.width && b.top <= y && y <= b.top + b.height;
}
}  // namespace

// The view and listener lists keep their entries, but nothing is dispatched to them until
// SetTarget installs a target again.
void PointerDispatcher::Reset() {
    target_ = nullptr;
    cursorCounter_ = 0;
}

void PointerDispatcher::AddView(PointerView* view) {
    if (target_) Append(views_, viewCount_, kMaxViews, view, "view");
}

void PointerDispatcher::RemoveView(PointerView* view) {
    if (target_) RemoveFirst(views_, viewCount_, view);
}

void PointerDispatcher::AddListener(PointerListener* listener) {
    if (target_) Append(listeners_, listenerCount_, kMaxListeners, listener, "listener");
}

void PointerDispatcher::RemoveListener(PointerListener* listener) {
    if (target_) RemoveFirst(listeners_, listenerCount_, listener);
}

void PointerDispatcher::ShowCursor(const void* caller, bool show) {
    if (!target_) return;
    cursorCounter_ += show ? 1 : -1;
    // From 0, two hides and two shows count -1, -2, -1, 0: the target hears the first hide and the
    // last show, and the nested pair stays silent.
    if ((show && cursorCounter_ == 0) || (!show && cursorCounter_ == -1)) target_->SetCursorVisible(caller, show);
}

void PointerDispatcher::SetTarget(PointerTarget* target) { target_ = target; }

void PointerDispatcher::ScreenToViewCoords(const PointerViewport& v, float x, float y, float* viewX, float* viewY) {
    // For bounds with left 0.5 and width 0.5, x = 0.75 becomes 0.5.
    ViewBounds b = BoundsOf(v);
    *viewX = (x - b.left) / b.width;
    *viewY = (y - b.top) / b.height;
}

void PointerDispatcher::DispatchAt(int kind, uint32_t modifiers, float x, float y) {
    if (!target_) return;
    PointerView* hits[kMaxViews];
    PointerViewport rects[kMaxViews];
    int hitCount = 0;
    // Hits and their viewports are collected before any listener runs, so a listener that adds or
    // removes views does not disturb this walk. The arrays cannot overflow because Append holds
    // viewCount_ to kMaxViews.
    for (int i = 0; i < viewCount_; ++i) {
        PointerViewport v = views_[i]->GetPointerViewport();
        if (!Contains(v, x, y)) continue;
        hits[hitCount] = views_[i];
        rects[hitCount++] = v;
    }
    for (int i = 0; i < hitCount; ++i) {
        float vx, vy;
        ScreenToViewCoords(rects[i], x, y, &vx, &vy);
        for (int j = 0; j < listenerCount_; ++j) listeners_[j]->OnPointer(kind, modifiers, hits[i], vx, vy);
    }
}

void PointerDispatcher::Dispatch(int kind, bool control, bool shift, float x, float y) {
    uint32_t modifiers = (control ? kPointerControl : 0) | (shift ? kPointerShift : 0);
    DispatchAt(kind, modifiers, x, y);
}

void PointerDispatcher::LeftDown(bool c, bool s, float x, float y) { Dispatch(kPointerLeftDown, c, s, x, y); }
void PointerDispatcher::LeftUp(bool c, bool s, float x, float y) { Dispatch(kPointerLeftUp, c, s, x, y); }
void PointerDispatcher::LeftDoubleClick(bool c, bool s, float x, float y) {
    Dispatch(kPointerLeftDoubleClick, c, s, x, y);
}
void PointerDispatcher::MiddleDown(bool c, bool s, float x, float y) { Dispatch(kPointerMiddleDown, c, s, x, y); }
void PointerDispatcher::MiddleUp(bool c, bool s, float x, float y) { Dispatch(kPointerMiddleUp, c, s, x, y); }
void PointerDispatcher::MiddleDoubleClick(bool c, bool s, float x, float y) {
    Dispatch(kPointerMiddleDoubleClick, c, s, x, y);
}
void PointerDispatcher::RightDown(bool c, bool s, float x, float y) { Dispatch(kPointerRightDown, c, s, x, y); }
void PointerDispatcher::RightUp(bool c, bool s, float x, float y) { Dispatch(kPointerRightUp, c, s, x, y); }
void PointerDispatcher::RightDoubleClick(bool c, bool s, float x, float y) {
    Dispatch(kPointerRightDoubleClick, c, s, x, y);
}
void PointerDispatcher::Move(bool c, bool s, float x, float y) { Dispatch(kPointerMove, c, s, x, y); }
void PointerDispatcher::Wheel(bool c, bool s, float x, float y) { Dispatch(kPointerWheel, c, s, x, y); }
void PointerDispatcher::Event10(bool c, bool s, float x, float y) { Dispatch(kPointerEvent10, c, s, x, y); }
