/*
 * Keeps host and target in step: the old host is cleared before a new one is set, and destruction
 * detaches too.
 */
#include "core/MouseState.h"

#include "core/Factory.h"

VELKOR_REGISTER_SERVICE(MouseState, CreateOnHeap<MouseState>);

MouseState::~MouseState() {
    if (m_host) m_host->SetTarget(nullptr);
}

void MouseState::AttachTo(PointerTargetHost* host) {
    if (m_host && m_host != host) m_host->SetTarget(nullptr);
    m_host = host;
    if (m_host) m_host->SetTarget(this);
}

void MouseState::SetCursorVisible(const void*, bool visible) { m_cursorVisible = visible; }
