// Mission 1 of the game's own start-up on the desktop backend, played from the keys, judged by
// the pixels of the presented picture where the effects and the harbour draw: the skid marks
// behind the car after hard braking, the headlights' beams and flares at night, and the sea from
// the causeway. Every texture a draw names is in the kit's data, each in a colour of its own, so
// each shows as its own colour, never as a black shape.
#include <gtest/gtest.h>

#include <string>

#include "frontend/kit/MissionOneGame.h"
#include "kit/PixelChecker.h"
#include "kit/city/MiniCity.h"
#include "kit/city/MiniCityGrid.h"
#include "kit/city/WaterWriters.h"
#include "platform/Window.h"
#include "script/kit/LevelPlayerMission.h"
#include "vehicles/VehicleEntityBase.h"
#include "EffectCriteria.h"
#include "PresentedPicture.h"
#include "StartUpFixture.h"

namespace {

using testkit::Frame;
using testkit::PixelChecker;

Frame Picture() { return PresentedPicture(platform::MainWindow(), 640, 480); }

// The player's car, where it is (x), null when the mission has not made it.
VehicleEntityBase* Car() { return testkit::LevelMissionActorCar(uint32_t(testkit::MissionOneActors::kCar)); }

// A frame of one colour fails every effect criterion, and so does a picture without the effect's
// colour where the effect draws.
TEST(EffectPixelCriteria, AFrameOfOneColourFailsEach) {
    for (uint32_t colour : {0x000000u, MiniCityGrid::kGroundColour, MiniCity::kFogColour, MiniCityGrid::kSeaColour}) {
        Frame frame{640, 480, std::vector<uint32_t>(640 * 480, colour)};
        PixelChecker skid(frame, "one colour skid"), night(frame, "one colour night"), sea(frame, "one colour sea");
        effect_pixels::JudgeSkidMarks(skid);
        effect_pixels::JudgeNightLights(night);
        effect_pixels::JudgeSea(sea);
        EXPECT_FALSE(skid.Passed()) << std::hex << colour << "\n" << skid.Report();
        EXPECT_FALSE(night.Passed()) << std::hex << colour << "\n" << night.Report();
        EXPECT_FALSE(sea.Passed()) << std::hex << colour << "\n" << sea.Report();
    }
}

using EffectPixels = StartUpFixture;

// Hard braking from speed lays skid marks on the ground behind the car, in their texture's colour:
// from the moment the brake goes down, the picture is judged every few ticks until the marks show
// or the car has stopped.
TEST_F(EffectPixels, SkidMarksLieBehindTheCarAfterHardBraking) {
    testkit::MissionOnePlan plan;
    plan.folder = &folder;
    plan.driveTicks = 400;
    plan.quitMidMission = true;
    bool braking = false, judged = false;
    int ticks = 0;
    Frame frame;
    plan.driveEnded = [&] { braking = true; };
    plan.everyTick = [&] {
        if (!braking || judged || ++ticks % 4 != 0) return;
        frame = Picture();
        PixelChecker check(frame, "skid marks");
        effect_pixels::JudgeSkidMarks(check);
        judged = check.Passed();
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(run.seated);
    ASSERT_FALSE(frame.pixels.empty()) << "no picture while braking";
    EXPECT_GT(run.brakeFromSpeed, 10.0f) << "braking from speed";
    PixelChecker check(frame, "skid marks");
    effect_pixels::JudgeSkidMarks(check);
    EXPECT_TRUE(check.Passed()) << check.Report() << check.KeepIfFailed();
    testkit::WritePng(frame, "/tmp/h97k_frames/DBG_" + std::to_string(frame.pixels.size()) + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".png");
}

class NightEffectPixels : public StartUpFixture {
protected:
    void SetUp() override {
        data.variant = testkit::GameDataVariant::kNightRain;
        StartUpFixture::SetUp();
    }
};

// At night the car's headlights throw their beams on the road ahead of it and their flares
// shine at the lamps, each in its texture's colour, and the ground the scene draws is lit, not
// black: judged every few driven ticks until all three show, at most through the drive.
TEST_F(NightEffectPixels, HeadlightBeamsAndFlaresLightTheRoadAheadOfTheCar) {
    testkit::MissionOnePlan plan;
    plan.folder = &folder;
    plan.driveTicks = 240;
    plan.quitMidMission = true;
    bool judged = false;
    Frame frame;
    plan.driveUntil = [&] { return judged; };
    plan.afterFrame = [&](int tick) {
        if (tick < 20 || tick % 10 != 0) return;
        frame = Picture();
        testkit::WritePng(frame, "/tmp/h97k_frames/DBGN_" + std::to_string(tick) + ".png");
        PixelChecker check(frame, "night lights");
        effect_pixels::JudgeNightLights(check);
        judged = check.Passed();
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(run.seated);
    ASSERT_FALSE(frame.pixels.empty()) << "no picture in the drive";
    PixelChecker check(frame, "night lights");
    effect_pixels::JudgeNightLights(check);
    EXPECT_TRUE(check.Passed()) << check.Report() << check.KeepIfFailed();
    testkit::WritePng(frame, "/tmp/h97k_frames/DBG_" + std::to_string(frame.pixels.size()) + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".png");
}

// Driven out along the causeway past the quay, the chase camera looks down over the harbour: the
// sea the water models and the backdrop draw fills the lower part of the picture in its colour.
TEST_F(EffectPixels, TheSeaFillsTheLowerPictureFromTheCauseway) {
    testkit::MissionOnePlan plan;
    plan.folder = &folder;
    plan.driveTicks = 2400;
    plan.quitMidMission = true;
    bool judged = false;
    float carX = 0.0f;
    Frame frame;
    plan.driveUntil = [&] { return judged; };
    plan.afterFrame = [&](int tick) {
        Vec4 at;
        if (VehicleEntityBase* car = Car()) car->GetPosition(&at), carX = at.x;
        if (carX < citykit::Harbour::kQuayX + 60.0f || tick % 5 != 0) return;
        frame = Picture();
        PixelChecker check(frame, "sea from the causeway");
        effect_pixels::JudgeSea(check);
        judged = check.Passed() || carX > citykit::Harbour::kCausewayRoadEnd - 100.0f;
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(run.seated);
    ASSERT_FALSE(frame.pixels.empty()) << "the car never got past the quay: x " << carX;
    PixelChecker check(frame, "sea from the causeway");
    effect_pixels::JudgeSea(check);
    EXPECT_TRUE(check.Passed()) << "car at x " << carX << "\n" << check.Report() << check.KeepIfFailed();
}

}  // namespace
