#pragma once
// Routes pointer events to screen regions. Events arrive with a position in fractions of the main
// window's client area, from the window procedure and from the input manager's virtual cursor.
// Every registered view whose viewport contains the point hands the event, in its own fractions,
// to every registered listener. Nothing is registered or dispatched until a target (the mouse
// state) is installed; the target also hears when the cursor show counter changes sign.
#include "core/PointerTarget.h"
#include "core/RootObject.h"

#include <cstdint>

// Pointer event kinds.
enum PointerEventKind : int {
    kPointerLeftDown = 0,
    kPointerMiddleDown = 1,
    kPointerRightDown = 2,
    kPointerLeftUp = 3,
    kPointerMiddleUp = 4,
    kPointerRightUp = 5,
    kPointerLeftDoubleClick = 6,
    kPointerMiddleDoubleClick = 7,
    kPointerRightDoubleClick = 8,
    kPointerWheel = 9,
    kPointerEvent10 = 10,  // no producer
    kPointerMove = 11,
};

// Modifier bits passed with every event.
constexpr uint32_t kPointerControl = 1;
constexpr uint32_t kPointerShift = 2;

// A view's viewport: origin and size in pixels, and the size of its render target.
struct PointerViewport {
    uint32_t x, y, width, height;
    float targetWidth, targetHeight;
};

// What the dispatcher reads of a registered render view.
class PointerView {
public:
    virtual ~PointerView() = default;
    virtual PointerViewport GetPointerViewport() const = 0;
};

// Receives pointer events with the position in the view's own fractions.
class PointerListener {
public:
    virtual ~PointerListener() = default;
    virtual void OnPointer(int kind, uint32_t modifiers, PointerView* view, float x, float y) = 0;
};

class PointerDispatcher : public RootObject, public PointerTargetHost {
public:
    static constexpr int kMaxViews = 8;
    static constexpr int kMaxListeners = 4;

    ~PointerDispatcher() override = default;
    // Target none, cursor counter 0.
    virtual void Reset();
    // Views and listeners register only while a target is installed; a full list refuses.
    virtual void AddView(PointerView* view);
    virtual void RemoveView(PointerView* view);
    virtual void AddListener(PointerListener* listener);
    virtual void RemoveListener(PointerListener* listener);
    // Counts show (+1) and hide (-1) requests; the target hears (caller, show) when a show
    // brings the counter to 0 or a hide brings it to -1.
    virtual void ShowCursor(const void* caller, bool show);
    void SetTarget(PointerTarget* target) override;

    // Event operations: (control held, shift held, x and y in client fractions).
    virtual void LeftDown(bool control, bool shift, float x, float y);
    virtual void LeftUp(bool control, bool shift, float x, float y);
    virtual void LeftDoubleClick(bool control, bool shift, float x, float y);
    virtual void MiddleDown(bool control, bool shift, float x, float y);
    virtual void MiddleUp(bool control, bool shift, float x, float y);
    virtual void MiddleDoubleClick(bool control, bool shift, float x, float y);
    virtual void RightDown(bool control, bool shift, float x, float y);
    virtual void RightUp(bool control, bool shift, float x, float y);
    virtual void RightDoubleClick(bool control, bool shift, float x, float y);
    virtual void Move(bool control, bool shift, float x, float y);
    virtual void Wheel(bool control, bool shift, float x, float y);
    virtual void Event10(bool control, bool shift, float x, float y);

    // Hands the event to every listener for every view that contains the point.
    void DispatchAt(int kind, uint32_t modifiers, float x, float y);
    // The point in the view's fractions.
    static void ScreenToViewCoords(const PointerViewport& viewport, float x, float y, float* viewX, float* viewY);

    PointerTarget* Target() const { return target_; }
    int CursorCounter() const { return cursorCounter_; }
    int ViewCount() const { return viewCount_; }
    int ListenerCount() const { return listenerCount_; }

private:
    void Dispatch(int kind, bool control, bool shift, float x, float y);

    PointerView* views_[kMaxViews] = {};
    int viewCount_ = 0;
    PointerTarget* target_ = nullptr;
    int cursorCounter_ = 0;
    PointerListener* listeners_[kMaxListeners] = {};
    int listenerCount_ = 0;
};
