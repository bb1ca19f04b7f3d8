/*
 * Test fixture that stacks a display device, a font file, the start-up wiring and a HUD with one
 * image record on top of the HUD services. Set-up builds from the display upwards. Tear-down
 * destroys the HUD and the font manager, stops the bootstrap, and only then destroys the display
 * manager.
 */
#pragma once
// A HUD with a display device and the default font under the game's own start-up, so the
// wiring's text calls print into the HUD's view.
#include "app/GameBootstrap.h"
#include "frontend/HudFixture.h"
#include "frontend/kit/HudLayoutWriter.h"
#include "kit/FontWriter.h"
#include "platform/Display.h"
#include "render/DisplayManager.h"
#include "render/FontManager.h"
#include "render/RendererGlobals.h"

namespace appkit {

class BootstrappedHud : public HudServicesTest {
protected:
    void SetUp() override {
        HudServicesTest::SetUp();
        platform::headless::ResetDisplay(platform::headless::StandardDisplayScript());
        platform::headless::ResetWindows();
        platform::SetMainWindow(7);
        platform::headless::SetClientSize(7, 640, 480);
        SynchronousLoading = 0;
        SynchronousUnloading = 0;
        display = CreateService<DisplayManager>(ServiceId::DisplayManager);
        display->Init();
        ASSERT_NE(display->CreateDevice(), nullptr);
        // Written before the bootstrap starts, so the font file is already in the folder when
        // anything from the start-up onwards loads it.
        folder.Write("font.bnk", testkit::FontWriter::Latin().BuildFontFileText());
        bootstrap.Start();
        hud = new HudManager();
        LoadLayout(*hud, testkit::HudLayoutWriter().Add(testkit::HudRecordSpec::Image(17, 0, 0, 64, 48, 7)).Bytes());
        // The table has the HUD from here on and TearDown destroys it there, so a test must not
        // delete it.
        ServiceTable::Set(ServiceId::HudManager, hud);
    }
    void TearDown() override {
        ServiceTable::Destroy(ServiceId::HudManager);
        ServiceTable::Destroy(ServiceId::FontManager);
        bootstrap.Stop();
        ServiceTable::Destroy(ServiceId::DisplayManager);
        HudServicesTest::TearDown();
    }
    GameBootstrap bootstrap;
    DisplayManager* display = nullptr;
    HudManager* hud = nullptr;
};

}  // namespace appkit
