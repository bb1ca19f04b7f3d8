/*
 * Registers the window service, created on the heap; Init keeps both handles and accepts a null
 * result.
 */
#include "core/WindowHandle.h"

#include "core/Factory.h"

VELKOR_REGISTER_SERVICE(WindowHandle, CreateOnHeap<WindowHandle>);

WindowHandle::~WindowHandle() = default;

void WindowHandle::Init(WindowHandle** result, platform::WindowId window, platform::InstanceId instance) {
    m_window = window;
    m_instance = instance;
    if (result) *result = this;
}
