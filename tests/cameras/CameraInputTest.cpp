#include <gtest/gtest.h>

#include "cameras/CameraInput.h"
#include "cameras/kit/CameraKit.h"
#include "core/MemoryPools.h"
#include "input/InputRecorder.h"
#include "input/InputStream.h"
#include "input/SchemeKit.h"

TEST(CameraSchemes, RegisterTheirActionsInOrderWithTheirBits) {
    struct Case {
        ObjectId scheme;
        std::vector<Registration> registrations;
        int bits;
    };
    const Case cases[] = {
        {ObjectId::LookControlScheme, {{22, true, 32}, {23, true, 32}}, 64},
        {ObjectId::FreeCameraControlScheme,
         {{26, true, 32}, {28, true, 32}, {25, true, 32}, {29, true, 32}, {27, true, 32}, {24, false, 32}},
         192},
        {ObjectId::CameraChangeControlScheme, {{20, false, 1}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.scheme));
        LoggingTarget target;
        target.Bind(0, c.scheme);
        EXPECT_EQ(target.log, c.registrations);
        EXPECT_EQ(target.TotalBits(), c.bits);
        auto* map = static_cast<InputChannelMap*>(ObjectFactory::Create(ObjectId::InputChannelMap));
        map->Bind(0, c.scheme);
        EXPECT_EQ(map->BitsPerSample(), c.bits);
        DestroyPooled(map);
    }
}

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
    const Case cases[] = {
        {Vec4(5, 2.2f, 5, 1), 0.5f},   // 0.2 above the plane in the area
        {Vec4(15, 2.2f, 5, 1), 0.0f},  // outside the area
        {Vec4(5, 2.7f, 5, 1), 0.0f},   // already clear
        {Vec4(5, -1.0f, 5, 1), 3.7f},  // under water
    };
    for (const Case& c : cases) EXPECT_NEAR(WaterClearance(c.p), c.clearance, 1e-5f) << c.p.x << " " << c.p.y;
}
