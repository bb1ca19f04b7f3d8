#pragma once
// What the window procedure knows of the mouse: whether the cursor shows over the client area,
// the position of the last mouse move that produced an event and the client size that turns
// positions into fractions. Its cursor listener is the PointerDispatcher's target.
// ServiceFactory MouseState (slot 18), created by the Application after the dispatcher, which
// it then attaches to.
#include "core/PointerTarget.h"
#include "core/RootObject.h"

#include <cstdint>

class MouseState : public RootObject, public PointerTarget {
public:
    static constexpr float kInitialWidth = 640.0f;
    static constexpr float kInitialHeight = 480.0f;

    MouseState() = default;
    // Leaves the host it is attached to without a target.
    ~MouseState() override;

    // Becomes host's target (the PointerDispatcher's); a previous host is left without one.
    void AttachTo(PointerTargetHost* host);

    // Called by the dispatcher when its show counter crosses between shown and hidden.
    void SetCursorVisible(const void* caller, bool visible) override;

    bool IsCursorVisible() const { return m_cursorVisible; }
    std::int32_t LastX() const { return m_lastX; }
    std::int32_t LastY() const { return m_lastY; }
    void SetLastPosition(std::int32_t x, std::int32_t y) {
        m_lastX = x;
        m_lastY = y;
    }
    float Width() const { return m_width; }
    float Height() const { return m_height; }
    void SetSize(float width, float height) {
        m_width = width;
        m_height = height;
    }

private:
    PointerTargetHost* m_host = nullptr;
    bool m_cursorVisible = true;
    std::int32_t m_lastX = 0;
    std::int32_t m_lastY = 0;
    float m_width = kInitialWidth;
    float m_height = kInitialHeight;
};
