#include "platform/MessageBox.h"

#include "platform/Debug.h"

namespace platform {
namespace {
struct WindowSize {
    WindowId window;
    std::int32_t width;
    std::int32_t height;
};

struct WindowState {
    WindowId mainWindow = kNoWindow;
    std::vector<WindowSize> sizes;
    bool failClientSize = false;
    std::vector<headless::MessageBoxRecord> boxes;
};

WindowState& State() {
    static WindowState state;
    return state;
}
}  // namespace

WindowId MainWindow() { return State().mainWindow; }

void SetMainWindow(WindowId window) { State().mainWindow = window; }

bool GetClientSize(WindowId window, std::int32_t* width, std::int32_t* height) {
    WindowState& state = State();
    if (state.failClientSize || window == kNoWindow) return false;
    for (const WindowSize& size : state.sizes) {
        if (size.window != window) continue;
        if (width) *width = size.width;
        if (height) *height = size.height;
        return true;
    }
    return false;
}

void ShowMessageBox(WindowId owner, const char* text, const char* caption, MessageBoxIcon icon) {
    headless::MessageBoxRecord record{owner, text ? text : "", caption ? caption : "", icon};
    // A headless run has nobody to press OK: the box is recorded and echoed instead.
    DebugPrintf("[message box \"%s\"] %s\n", record.caption.c_str(), record.text.c_str());
    State().boxes.push_back(record);
}

namespace headless {
const std::vector<MessageBoxRecord>& MessageBoxes() { return State().boxes; }

void ClearMessageBoxes() { State().boxes.clear(); }

void SetClientSize(WindowId window, std::int32_t width, std::int32_t height) {
    for (WindowSize& size : State().sizes) {
        if (size.window == window) {
            size.width = width;
            size.height = height;
            return;
        }
    }
    State().sizes.push_back({window, width, height});
}

void FailClientSize(bool fail) { State().failClientSize = fail; }

void ResetWindows() { State() = WindowState{}; }
}  // namespace headless

}  // namespace platform
