// Mission 1 of the game's own start-up on the desktop backend, played from the keys, judged by
// the pixels of the presented picture where the effects and the harbour draw: the skid marks
// behind the car after hard braking, the headlights' beams and flares at night, and the sea from
// the causeway. Every texture a draw names is in the kit's data, each in a colour of its own, so
// each shows as its own colour, never as a black shape.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "frontend/kit/MissionOneGame.h"
#include "kit/PixelChecker.h"
#include "kit/TempFolder.h"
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
        effect_pixels::JudgeSkidMarks(skid, frame);
        effect_pixels::JudgeNightLights(night, frame);
        effect_pixels::JudgeSea(sea, frame);
        EXPECT_FALSE(skid.Passed()) << std::hex << colour << "\n" << skid.Report();
        EXPECT_FALSE(night.Passed()) << std::hex << colour << "\n" << night.Report();
        EXPECT_FALSE(sea.Passed()) << std::hex << colour << "\n" << sea.Report();
    }
}

// The sea is judged lit, as the ground is: the sky over the sea at its lit colour passes, over the
// sea's unlit texture colour fails.
TEST(EffectPixelCriteria, TheSeaIsJudgedAtItsLitColour) {
    for (const auto& [sea, passes] : {std::pair{kDaySeaColour, true}, std::pair{MiniCityGrid::kSeaColour, false}}) {
        Frame frame{640, 480, std::vector<uint32_t>(640 * 480, MiniCity::kFogColour)};
        for (int y = 200; y < 480; ++y)
            for (int x = 0; x < 640; ++x) frame.pixels[size_t(y) * 640 + size_t(x)] = sea;
        PixelChecker check(frame, "sea below the sky");
        effect_pixels::JudgeSea(check, frame);
        EXPECT_EQ(check.Passed(), passes) << std::hex << sea << "\n" << check.Report();
    }
}

// The pictures of one run: each look judges the presented picture and keeps it; once one passes,
// the run need look no more. At the end the last picture kept is judged for the test.
struct PictureWatch {
    PictureWatch(const char* name, std::function<void(PixelChecker&, const Frame&)> judge)
        : name(name), judge(std::move(judge)) {}
    const char* name;
    std::function<void(PixelChecker&, const Frame&)> judge;
    Frame frame;
    bool passed = false;

    void Look() {
        frame = Picture();
        PixelChecker check(frame, name);
        judge(check, frame);
        passed = check.Passed();
    }
    void ExpectPassed(const testkit::MissionOneRun& run, const std::string& context) const {
        for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
        ASSERT_TRUE(run.seated);
        ASSERT_FALSE(frame.pixels.empty()) << "no picture taken: " << context;
        PixelChecker check(frame, name);
        judge(check, frame);
        EXPECT_TRUE(check.Passed()) << context << "\n" << check.Report() << check.KeepIfFailed();
    }
};

testkit::MissionOnePlan DrivePlan(const TempFolder& folder, int driveTicks) {
    testkit::MissionOnePlan plan;
    plan.folder = &folder;
    plan.driveTicks = driveTicks;
    plan.quitMidMission = true;
    return plan;
}

using EffectPixels = StartUpFixture;

// Hard braking from speed lays skid marks on the ground behind the car, in their texture's colour:
// from the moment the brake goes down, the picture is judged every few ticks until the marks show
// or the car has stopped.
TEST_F(EffectPixels, SkidMarksLieBehindTheCarAfterHardBraking) {
    testkit::MissionOnePlan plan = DrivePlan(folder, 400);
    PictureWatch watch{"skid marks", effect_pixels::JudgeSkidMarks};
    bool braking = false;
    int ticks = 0;
    plan.driveEnded = [&] { braking = true; };
    plan.everyTick = [&] {
        if (braking && !watch.passed && ++ticks % 4 == 0) watch.Look();
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    EXPECT_GT(run.brakeFromSpeed, 10.0f) << "braking from speed";
    watch.ExpectPassed(run, "while braking");
}

class NightEffectPixels : public StartUpFixture {
protected:
    void SetUp() override {
        data.variant = testkit::GameDataVariant::kNightRain;
        StartUpFixture::SetUp();
    }
};

// At night the lights' flares shine in their texture's colour, lit by their own colour rather than
// the night's, and the ground the scene draws is lit, not black: judged every few driven ticks
// until both show, at most through the drive.
TEST_F(NightEffectPixels, FlaresShineAndTheGroundIsLitAtNight) {
    testkit::MissionOnePlan plan = DrivePlan(folder, 240);
    PictureWatch watch{"night lights", effect_pixels::JudgeNightLights};
    plan.driveUntil = [&] { return watch.passed; };
    plan.afterFrame = [&](int tick) {
        if (tick >= 20 && tick % 10 == 0) watch.Look();
    };
    watch.ExpectPassed(testkit::RunMissionOne(plan), "in the drive");
}

// Driven out along the causeway past the quay, the chase camera looks down over the harbour: the
// sea the water models and the backdrop draw shows in its colour beside the causeway.
TEST_F(EffectPixels, TheSeaShowsBesideTheCausewayInTheLowerPicture) {
    testkit::MissionOnePlan plan = DrivePlan(folder, 2400);
    PictureWatch watch{"sea from the causeway", effect_pixels::JudgeSea};
    float carX = 0.0f;
    bool done = false;
    plan.driveUntil = [&] { return done; };
    plan.afterFrame = [&](int tick) {
        Vec4 at;
        if (VehicleEntityBase* car = Car()) car->GetPosition(&at), carX = at.x;
        if (carX < citykit::Harbour::kQuayX + 60.0f || tick % 5 != 0) return;
        watch.Look();
        done = watch.passed || carX > citykit::Harbour::kCausewayRoadEnd - 100.0f;
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    watch.ExpectPassed(run, "car at x " + std::to_string(carX));
}

}  // namespace
