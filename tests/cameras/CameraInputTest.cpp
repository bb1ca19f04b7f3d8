/*
 * Checks that a camera input keeps its player and takes a new value only when polled, and how far
 * WaterClearance lifts a point near water.
 */
#include <gtest/gtest.h>

#include "cameras/CameraInput.h"
#include "cameras/kit/CameraKit.h"
#include "core/MemoryPools.h"

TEST(CameraInputTest, MakeCameraInputBindsThePlayerToTheFreeCameraScheme) {
    LentCameraScheme lent(ObjectId::FreeCameraControlScheme);
    ActionTarget* input = MakeCameraInput(3);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->GetPlayer(), 3);
    SetKitInput(CameraAction::kYaw, 0.25f);
    EXPECT_EQ(input->GetValue(CameraAction::kYaw), 0.0f);  // read at the next poll
    input->Poll();
    EXPECT_EQ(input->GetValue(CameraAction::kYaw), 0.25f);
    DestroyPooled(input);
}

TEST(CameraInputTest, WaterClearanceLiftsOnlyOverTheWaterArea) {
    CameraServices services;
    services.SetWater(2.0f, 0, 10, 0, 10);
    struct Case {
        Vec4 p;
        float clearance;
    };
    // The plane is at 2 and the lift reaches 0.7 above it, to 2.7: from 2.2 that is 0.5, from -1
    // it is 3.7. At 2.7 or outside the area it is 0.
    const Case cases[] = {
        {Vec4(5, 2.2f, 5, 1), 0.5f},   // 0.2 above the plane in the area
        {Vec4(15, 2.2f, 5, 1), 0.0f},  // outside the area
        {Vec4(5, 2.7f, 5, 1), 0.0f},   // already clear
        {Vec4(5, -1.0f, 5, 1), 3.7f},  // under water
    };
    for (const Case& c : cases) EXPECT_NEAR(WaterClearance(c.p), c.clearance, 1e-5f) << c.p.x << " " << c.p.y;
}
