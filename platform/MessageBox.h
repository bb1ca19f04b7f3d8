#pragma once
// The one modal message box the game shows: a failed start-up.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/WindowId.h"

namespace platform {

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
}  // namespace headless

}  // namespace platform
