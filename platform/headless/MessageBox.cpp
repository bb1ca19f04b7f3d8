#include "platform/MessageBox.h"

#include "platform/Backend.h"
#include "platform/Debug.h"

namespace platform {
namespace {
std::vector<headless::MessageBoxRecord>& Boxes() {
    static std::vector<headless::MessageBoxRecord> boxes;
    return boxes;
}
}  // namespace

void ShowMessageBox(WindowId owner, const char* text, const char* caption, MessageBoxIcon icon) {
    headless::MessageBoxRecord record{owner, text ? text : "", caption ? caption : "", icon};
    // A headless run has nobody to press OK: the box is recorded and echoed instead.
    DebugPrintf("[message box \"%s\"] %s\n", record.caption.c_str(), record.text.c_str());
    Boxes().push_back(record);
    if (WindowHost* host = AttachedWindowHost()) host->ShowMessageBox(owner, record.text.c_str(), record.caption.c_str(), icon);
}

namespace headless {
const std::vector<MessageBoxRecord>& MessageBoxes() { return Boxes(); }

void ClearMessageBoxes() { Boxes().clear(); }
}  // namespace headless

}  // namespace platform
