// The application's wiring of the renderer: a "GEPD" package's render data reaches a real
// render package of the display device, and packages read the level set-up.
#include <gtest/gtest.h>

#include "core/ChunkFile.h"
#include "kit/ChunkWriter.h"
#include "kit/MdpcWriter.h"
#include "render/DisplayFixture.h"
#include "render/RenderPackage.h"
#include "render/WorldRenderer.h"
#include "world/GepdChunkHandler.h"
#include "world/ProviderFaces.h"

namespace {
using display_test::DisplayFixture;

class RendererWiringTest : public DisplayFixture {};

TEST_F(RendererWiringTest, GepdRenderDataLoadsIntoADisplayDevicePackage) {
    DisplayDevice* device = RunningDevice();
    // The handler built below is given no device, so this registration is what can lead it to one.
    ASSERT_EQ(ProviderFaces::Of(ServiceId::DisplayDevice), static_cast<ChunkHandlerProvider*>(device));
    ASSERT_NE(PackageLevelInfo::Installed(), nullptr);
    EXPECT_EQ(PackageLevelInfo::Installed()->CityId(), 0);  // no level set-up

    testkit::ChunkWriter nested;
    nested.Add("MDPC", testkit::WriteMdpc(testkit::TwoModelPackage()).bytes, 6);
    testkit::ChunkWriter outer;
    outer.AddContainer("GEPD", nested, 1);
    std::vector<std::uint8_t> image = outer.BuildImageV3();
    ChunkFile file;
    ASSERT_TRUE(file.OpenFromMemory(image.data(), static_cast<std::uint32_t>(image.size()), true));
    {
        // The handler has its own scope so that it is destroyed before the device's package slots
        // are checked.
        GepdChunkHandler handler;
        ASSERT_NE(handler.RenderHandler(), nullptr);
        EXPECT_EQ(handler.RenderHandler()->Tag(), MakeTag("MDPC"));
        handler.Load(file, 0);
        EXPECT_TRUE(handler.IsReady());
        // The shift binds tighter than the or: 5 << 10 is 5120, and with 1 in the low ten bits the
        // id is 5121.
        EXPECT_NE(WorldRenderer::Instance().FindModel(5 << 10 | 1), nullptr);
        // With the flag at 1 the model is already gone when Unload returns, so the test can look
        // at once without stepping anything. The flag is global and goes back to 0 for the tests
        // that follow.
        SynchronousUnloading = 1;
        handler.Unload();
        EXPECT_TRUE(handler.IsReady());
        SynchronousUnloading = 0;
        EXPECT_EQ(WorldRenderer::Instance().FindModel(5 << 10 | 1), nullptr);
    }
    for (int slot = 0; slot < DisplayDevice::kMaxPackages; ++slot) EXPECT_EQ(device->Package(slot), nullptr);
}

}  // namespace
