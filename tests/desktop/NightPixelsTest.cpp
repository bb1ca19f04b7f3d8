// Mission 1 at night on the desktop backend, judged by the pixels of the presented picture: the
// ground dark in the night mood's light once the player drives (his car's light stays on his car),
// no flat colour covering the picture, and the street lights' pools cast.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "core/Factory.h"
#include "effects/EffectManager.h"
#include "effects/NightLights.h"
#include "frontend/kit/MissionOneGame.h"
#include "kit/PixelChecker.h"
#include "kit/city/MiniCity.h"
#include "platform/Window.h"
#include "PresentedPicture.h"
#include "StartUpFixture.h"

namespace {

using testkit::Frame;
using testkit::PixelChecker;

constexpr int kWidth = 640, kHeight = 480;

Frame Picture() { return PresentedPicture(platform::MainWindow(), kWidth, kHeight); }

// No single colour but the sky's covers more than a fifth of the picture.
void JudgeNoFlatColour(PixelChecker& check, const Frame& frame) {
    std::map<uint32_t, long> counts;
    for (uint32_t p : frame.pixels)
        if (!testkit::NearColour(p, testkit::kNightFogColour, 6)) ++counts[p];
    uint32_t most = 0;
    long mostCount = 0;
    for (const auto& [colour, count] : counts)
        if (count > mostCount) most = colour, mostCount = count;
    char seen[96];
    std::snprintf(seen, sizeof seen, "#%06X covers %ld of %zu pixels", unsigned(most), mostCount, frame.pixels.size());
    check.Expect("no colour but the sky's over a fifth of the picture", mostCount * 5 <= long(frame.pixels.size()), seen);
}

// A frame of one colour fails the flat-colour criterion; one of the sky's colour alone passes it.
TEST(NightPixelCriteria, OneFlatColourFails) {
    Frame flat{kWidth, kHeight, std::vector<uint32_t>(size_t(kWidth) * kHeight, 0x203028)};
    PixelChecker one(flat, "one colour night");
    JudgeNoFlatColour(one, flat);
    EXPECT_FALSE(one.Passed()) << one.Report();
    Frame sky{kWidth, kHeight, std::vector<uint32_t>(size_t(kWidth) * kHeight, testkit::kNightFogColour)};
    PixelChecker skyOnly(sky, "sky only");
    JudgeNoFlatColour(skyOnly, sky);
    EXPECT_TRUE(skyOnly.Passed()) << skyOnly.Report();
}

class NightPixels : public StartUpFixture {
protected:
    void SetUp() override {
        data.variant = testkit::GameDataVariant::kNightRain;
        StartUpFixture::SetUp();
    }
};

// At night the street lights are read and cast their pools, and in the drive the ground under the
// car and beside it stays dark in the night's light, neither lit as by day nor black, with no flat
// colour over the picture.
TEST_F(NightPixels, TheStreetLightsCastPoolsAndTheDrivenGroundStaysDark) {
    testkit::MissionOnePlan plan;
    plan.folder = &folder;
    plan.driveTicks = 600;
    plan.quitMidMission = true;
    Frame driving;
    int mostNear = 0, mostPools = 0;
    plan.everyTick = [&] {
        effects::EffectManager* effects = effects::EffectManager::Live();
        if (effects::NightLightList* lights = effects ? effects->NightLights() : nullptr) {
            mostNear = std::max(mostNear, lights->nearCount);
            mostPools = std::max(mostPools, int(lights->pools.Count()));
        }
    };
    // The ground under the car and either side of it, a while into the drive.
    bool drivenJudged = false, drivenPassed = false;
    std::string drivenReport;
    plan.afterFrame = [&](int tick) {
        if (tick < 60 || tick % 10 != 0 || drivenPassed) return;
        driving = Picture();
        PixelChecker check(driving, "night driving");
        check.NotOneColour("the drive is drawn");
        for (const testkit::PixelRect rect : {testkit::PixelRect{32, 380, 576, 60}, testkit::PixelRect{32, 220, 200, 80}}) {
            long bright = 0, black = 0, total = 0;
            for (int y = rect.y; y < rect.y + rect.height; ++y)
                for (int x = rect.x; x < rect.x + rect.width; ++x, ++total) {
                    const uint32_t p = driving.At(x, y);
                    const int top = std::max({int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)});
                    bright += top >= 100 ? 1 : 0;
                    black += top < 8 ? 1 : 0;
                }
            char seen[96];
            std::snprintf(seen, sizeof seen, "%ld bright and %ld black of %ld pixels", bright, black, total);
            check.Expect("the ground in the drive dark, not day-bright", bright * 10 <= total, seen);
            check.Expect("the ground in the drive not black", black * 10 <= total, seen);
        }
        JudgeNoFlatColour(check, driving);
        drivenJudged = true;
        drivenPassed = check.Passed();
        drivenReport = check.Report() + check.KeepIfFailed();
    };
    plan.driveUntil = [&] { return drivenPassed; };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(run.seated);
    EXPECT_GE(mostNear, MiniCity::kStreetLights) << "the street lights read";
    EXPECT_GE(mostPools, 2) << "a pool under each of the two lights that cast one";
    EXPECT_TRUE(drivenJudged);
    EXPECT_TRUE(drivenPassed) << drivenReport;
}

}  // namespace
