#pragma once
// The game's main window as the rest of the game sees it (an opaque id, its client size) and
// the one modal message box the game shows: a failed start-up.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Opaque id of a top-level window; kNoWindow is no window.
using WindowId = std::uint32_t;
inline constexpr WindowId kNoWindow = 0;

// The main window, recorded by the process entry as soon as it exists; kNoWindow before.
WindowId MainWindow();
void SetMainWindow(WindowId window);

// Size of the window's client area in pixels; false when it cannot be read.
bool GetClientSize(WindowId window, std::int32_t* width, std::int32_t* height);

enum class MessageBoxIcon : std::uint8_t { None, Error, Warning, Information };

// Shows a modal box with one OK button and returns when it is dismissed. owner may be
// kNoWindow for a box that belongs to no window.
void ShowMessageBox(WindowId owner, const char* text, const char* caption, MessageBoxIcon icon);

namespace headless {
struct MessageBoxRecord {
    WindowId owner;
    std::string text;
    std::string caption;
    MessageBoxIcon icon;
};
// Every box shown since the last clear, oldest first.
const std::vector<MessageBoxRecord>& MessageBoxes();
void ClearMessageBoxes();
// Gives a window a client size; windows without one cannot report a size.
void SetClientSize(WindowId window, std::int32_t width, std::int32_t height);
// While set, every client-size query fails.
void FailClientSize(bool fail);
// Forgets windows, sizes, the main window and the boxes.
void ResetWindows();
}  // namespace headless

}  // namespace platform
