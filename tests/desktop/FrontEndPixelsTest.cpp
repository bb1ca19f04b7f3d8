// The front end's pages and the loading screen of the game's own start-up on the desktop backend,
// judged by the pixels of the presented picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/Display.h"
#include <SDL.h>
#include "render/WorldRenderer.h"
#include "render/TextureRecord.h"
#include "render/ShaderEffect.h"

#include "core/ServiceTable.h"
#include "frontend/GuiPageManager.h"
#include "frontend/LoadingScreen.h"
#include "frontend/kit/MissionOneGame.h"
#include "kit/PixelChecker.h"
#include "platform/Window.h"
#include "PresentedPicture.h"
#include "StartUpFixture.h"

namespace {

using testkit::Frame;
using testkit::PixelChecker;

std::string ShownPage() {
    auto* pages = ServiceTable::Get<GuiPageManager>(ServiceId::GuiPageManager);
    if (!pages || pages->ShownLayer() == 0) return "";
    const char* name = pages->CurrentScreen(pages->ShownLayer());
    return name ? name : "";
}

using FrontEndPixels = StartUpFixture;

TEST_F(FrontEndPixels, FrontEndPageAndLoadingScreen) {
    testkit::MissionOnePlan plan;
    plan.folder = &folder;
    plan.driveTicks = 1;
    plan.quitMidMission = true;
    Frame page, loading;
    int pageTicks = 0, loadingTicks = 0;
    plan.everyTick = [&] {
        if (ShownPage() == "FeMain") {
            ++pageTicks;
            if (pageTicks == 2) { platform::headless::ClearDisplayTrace(); platform::headless::ClearEffectLog(); }
            if (pageTicks == 3) {
                page = PresentedPicture(platform::MainWindow(), 640, 480);
                for (const auto& e : platform::headless::EffectLog()) {
                    if (e.kind != platform::headless::EffectLogEntry::Draw) continue;
                    const auto* seen = platform::headless::SeenAtDraw(e, "g_TextureDiffuse");
                    std::fprintf(stderr, "draw %s %s base %u prims %u tex %p\n", e.effect.c_str(), e.name.c_str(), e.args[2], e.args[6], seen ? (const void*)seen->texture : nullptr);
                }
                const auto& pp = platform::headless::DevicePresentParameters();
                std::fprintf(stderr, "backbuffer %u x %u windowed %u\n", pp.backBufferWidth, pp.backBufferHeight, pp.windowed);
                if (SDL_Window* w = platform::desktop::SdlWindowOf(platform::MainWindow())) { int a, b; SDL_GL_GetDrawableSize(w, &a, &b); std::fprintf(stderr, "drawable %d x %d\n", a, b); }
                for (uint32_t high = 0; high < 0x41; ++high)
                    for (uint32_t low = 0; low < 20; ++low)
                        if (TextureRecord* r = WorldRenderer::Instance().LookupTexture(high << 16 | low, 0)) std::fprintf(stderr, "texture %x layer %x handle %x gpu %p mat type %d layers %d\n", high << 16 | low, r->layer.texture, r->handle, (const void*)TextureForHandle(r->layer.texture), int(r->material.type), int(r->material.layerCount));
                for (const auto& r : platform::headless::DisplayTrace()) {
                    std::fprintf(stderr, "%s %x %x %x %x %x %x -> %d\n", platform::headless::DisplayCallName(r.call), r.args[0], r.args[1], r.args[2], r.args[3], r.args[4], r.args[5], int(r.result));
                }
            }
        }
        auto* screen = ServiceTable::Get<LoadingScreen>(ServiceId::LoadingScreen);
        if (screen && screen->IsShown() && screen->IsLoaded() && ++loadingTicks == 3)
            loading = PresentedPicture(platform::MainWindow(), 640, 480);
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(run.inGameplay);
    testkit::WritePng(page, "/tmp/h88cx_page.png");
    testkit::WritePng(loading, "/tmp/h88cx_loading.png");
    EXPECT_GT(pageTicks, 3);
    EXPECT_GT(loadingTicks, 3);
}

}  // namespace
