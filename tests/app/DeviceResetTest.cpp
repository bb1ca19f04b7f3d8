// What the options screens rely on when they change a display setting while the game is in the
// background: the display device has been lost, and the reset asked for then must not be lost
// with it.
#include "render/DisplayFixture.h"
#include "kit/DrawTrace.h"

namespace {

using namespace display_test;
namespace headless = platform::headless;

class DeviceResetWhileLost : public DisplayFixture {
protected:
    const testkit::DisplayTraceOn trace_;  // these tests read the display trace
};

TEST_F(DeviceResetWhileLost, AResetAskedForWhileLostIsCarriedOutByTheLaterReset) {
    DisplayDevice* device = RunningDevice();
    device->DrawFrame();
    headless::LoseDisplayDevice(1);
    device->DrawFrame();  // the failing present tells the device it is lost
    ASSERT_TRUE(device->IsLost());

    const std::uint8_t on = 1;
    EXPECT_TRUE(device->SetAntialias(&on));
    EXPECT_TRUE(device->IsResetRequested());
    headless::ClearDisplayTrace();
    device->DrawFrame();  // still lost: no reset can happen yet
    EXPECT_EQ(Count(DisplayCall::Reset), 0);
    EXPECT_TRUE(device->IsResetRequested());

    device->DrawFrame();  // the device can be reset: one reset takes the new setting
    EXPECT_EQ(Count(DisplayCall::Reset), 1);
    EXPECT_EQ(headless::DevicePresentParameters().multisampleType, 4u);
    EXPECT_FALSE(device->IsResetRequested());
    EXPECT_FALSE(device->IsLost());
    EXPECT_EQ(Count(DisplayCall::BeginScene), 1);

    headless::ClearDisplayTrace();
    device->DrawFrame();  // nothing left to do
    EXPECT_EQ(Count(DisplayCall::Reset), 0);
}

}  // namespace
