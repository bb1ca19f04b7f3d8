/*
 * Brings up a display device on scripted platform state and tears it down through the service
 * table.
 */
#include "render/kit/HeadlessDisplay.h"

#include "core/Factory.h"
#include "platform/Display.h"
#include "platform/WindowId.h"
#include "render/DisplayDevice.h"
#include "render/DisplayManager.h"
#include "render/RendererGlobals.h"

namespace render_kit {

// The display script, main window and its size are in place before the manager's Init and
// CreateDevice run. The result is also null when the manager service cannot be created.
DisplayDevice* HeadlessDisplay::Start() {
    platform::headless::ResetDisplay(platform::headless::StandardDisplayScript());
    platform::headless::ResetWindows();
    platform::SetMainWindow(kWindow);
    platform::headless::SetClientSize(kWindow, 640, 480);
    SynchronousLoading = 0;
    SynchronousUnloading = 0;
    DisplayManager* manager = CreateService<DisplayManager>(ServiceId::DisplayManager);
    if (!manager) return nullptr;
    manager->Init();
    return manager->CreateDevice();
}

void HeadlessDisplay::Stop() { ServiceTable::Destroy(ServiceId::DisplayManager); }

}  // namespace render_kit
