#include "core/MouseState.h"

#include "core/Factory.h"

VELKOR_REGISTER_SERVICE(MouseState, CreateOnHeap<MouseState>);

MouseState::MouseState() {
    if (PointerDispatcher* dispatcher = ServiceTable::Get<PointerDispatcher>(ServiceId::PointerDispatcher))
        dispatcher->SetTarget(this);
}

MouseState::~MouseState() {
    if (PointerDispatcher* dispatcher = ServiceTable::Get<PointerDispatcher>(ServiceId::PointerDispatcher))
        dispatcher->SetTarget(nullptr);
}

void MouseState::SetCursorVisible(const void*, bool visible) { m_cursorVisible = visible; }
