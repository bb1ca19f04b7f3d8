#pragma once
// The main window and the program instance for everyone who needs them (the input manager and
// the sound engine for their cooperative levels, the frame loop for its focus check). Created
// by the process entry, destroyed at its end. ServiceFactory WindowHandle (slot 19).
#include "core/RootObject.h"
#include "platform/Window.h"

class WindowHandle : public RootObject {
public:
    ~WindowHandle() override;
    // Stores both handles and writes the service itself to result.
    virtual void Init(WindowHandle** result, platform::WindowId window, platform::InstanceId instance);
    virtual platform::WindowId GetWindow() const { return m_window; }
    virtual platform::InstanceId GetInstance() const { return m_instance; }

private:
    platform::WindowId m_window = platform::kNoWindow;
    platform::InstanceId m_instance = 0;
};
