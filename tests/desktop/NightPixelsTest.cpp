// Mission 1 at night on the desktop backend, judged by the pixels of the presented picture: the
// ground near the start dark in the night mood's light with a soft-edged brighter pool under each
// street light that casts one, the ground dark once the player drives (his car's light stays on
// his car), and no flat colour covering the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/Factory.h"
#include "core/Matrix.h"
#include "effects/EffectManager.h"
#include "effects/NightLights.h"
#include "frontend/kit/MissionOneGame.h"
#include "kit/PixelChecker.h"
#include "kit/city/MiniCity.h"
#include "platform/Window.h"
#include "render/RenderView.h"
#include "session/PlayerViewports.h"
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

// A pool's brightness (the mean of the channels over a 5 x 5 patch: rain streaks and splashes
// cross single pixels) along a line from its centre out past its edge, at these fractions of its
// half side.
constexpr float kFractions[] = {0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.4f};
constexpr size_t kSamples = std::size(kFractions);
using PoolProfile = std::array<float, kSamples>;

float Brightness(const Frame& frame, int x, int y) {
    float sum = 0.0f;
    int n = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const int px = std::clamp(x + dx, 0, frame.width - 1), py = std::clamp(y + dy, 0, frame.height - 1);
            const uint32_t p = frame.At(px, py);
            sum += float((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) / 3.0f;
            ++n;
        }
    return sum / float(n);
}

// The profiles along the directions whose every sample falls on the picture: at(d, f) answers the
// picture's pixel of the point a fraction f of the half side out along direction d (0-3), false
// when it lies off the picture or behind the camera.
std::vector<PoolProfile> Profiles(const Frame& frame, const std::function<bool(int, float, int*, int*)>& at) {
    std::vector<PoolProfile> profiles;
    for (int d = 0; d < 4; ++d) {
        PoolProfile profile{};
        bool seen = true;
        for (size_t k = 0; k < kSamples && seen; ++k) {
            int x = 0, y = 0;
            seen = at(d, kFractions[k], &x, &y) && x >= 2 && y >= 2 && x < frame.width - 2 && y < frame.height - 2;
            if (seen) profile[k] = Brightness(frame, x, y);
        }
        if (seen) profiles.push_back(profile);
    }
    return profiles;
}

// Whether one profile shows a soft pool on dark ground: the centre at least kGain brighter than
// the ground past the edge, which is dark in the night's light (below kDark, above kBlack); each
// sample no brighter than the one before it (but for noise), no fall between neighbours over
// half the whole fall, and just inside the edge (0.8) nearer the ground's brightness than the
// centre's. A flat pool keeps its brightness to its edge and drops there at once.
constexpr float kGain = 6.0f, kDark = 70.0f, kBlack = 4.0f, kNoise = 4.0f;
bool SoftPool(const PoolProfile& p, std::string* why) {
    const float fall = p[0] - p[kSamples - 1];
    char text[160];
    std::snprintf(text, sizeof text, "%.0f %.0f %.0f %.0f %.0f %.0f %.0f", p[0], p[1], p[2], p[3], p[4], p[5], p[6]);
    *why = text;
    if (p[kSamples - 1] >= kDark || p[kSamples - 1] <= kBlack || fall < kGain) return false;
    for (size_t k = 1; k < kSamples; ++k)
        if (p[k] > p[k - 1] + kNoise || p[k - 1] - p[k] > fall / 2.0f) return false;
    return p[4] - p[kSamples - 1] < fall / 2.0f;
}

// A pool passes when the profile along one of its directions shows it soft (the picture's edge,
// the player or his car may cut the others); a flat pool shows a step along each.
void JudgePool(PixelChecker& check, const std::string& name, const std::vector<PoolProfile>& profiles) {
    int soft = 0;
    std::string seen;
    for (const PoolProfile& p : profiles) {
        std::string why;
        soft += SoftPool(p, &why) ? 1 : 0;
        seen += "[" + why + "] ";
    }
    check.Expect(name + ": brighter than the dark ground about it, its edge soft", soft >= 1, seen);
}

// A synthetic pool about (320, 300) on ground of brightness 40, 60 pixels to its edge: a radial
// ramp passes, a flat square of the same brightness fails, and so does a ramp on day-bright ground.
TEST(NightPixelCriteria, ASoftPoolPassesAndAHardSquareFails) {
    auto pool = [](bool soft, float ground) {
        Frame frame{kWidth, kHeight, std::vector<uint32_t>(size_t(kWidth) * kHeight)};
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const float r = std::fmax(std::fabs(float(x - 320)), std::fabs(float(y - 300))) / 60.0f;
                const float radial = std::hypot(float(x - 320), float(y - 300)) / 60.0f;
                const float light = soft ? 60.0f * std::fmax(0.0f, 1.0f - radial) : (r <= 1.0f ? 60.0f : 0.0f);
                const auto v = uint32_t(std::fmin(255.0f, ground + light));
                frame.pixels[size_t(y) * kWidth + size_t(x)] = v << 16 | v << 8 | v;
            }
        return frame;
    };
    auto at = [](int d, float f, int* x, int* y) {
        static constexpr int kAxes[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        *x = 320 + int(std::lround(60.0f * f * float(kAxes[d][0])));
        *y = 300 + int(std::lround(60.0f * f * float(kAxes[d][1])));
        return true;
    };
    for (const auto& [soft, ground, passes] : {std::tuple{true, 40.0f, true}, std::tuple{false, 40.0f, false},
                                               std::tuple{true, 120.0f, false}}) {
        const Frame frame = pool(soft, ground);
        PixelChecker check(frame, "synthetic pool");
        JudgePool(check, "the pool", Profiles(frame, at));
        EXPECT_EQ(check.Passed(), passes) << soft << " " << ground << "\n" << check.Report();
    }
}

// The street lights' pools on the picture: each pool quad the night lights drew in the last
// frame, through the player's view, sampled from its centre out along its four half edges.
struct PoolSamples {
    float key;  // the pool's centre x, which tells the two apart
    std::vector<PoolProfile> profiles;
};

std::vector<PoolSamples> PoolsOnPicture(const Frame& frame) {
    std::vector<PoolSamples> out;
    effects::EffectManager* effects = effects::EffectManager::Live();
    effects::NightLightList* lights = effects ? effects->NightLights() : nullptr;
    auto* viewports = ServiceTable::Get<PlayerViewports>(ServiceId::PlayerViewportService);
    if (!lights || !viewports || !viewports->View()) return out;
    const Mat44 viewProjection = viewports->View()->GetViewRenderer().ViewProjection();
    for (uint32_t i = 0; i < lights->pools.Count(); ++i) {
        // The quad's corners are centre + t1 + t2, centre - t1 + t2, centre + t1 - t2, centre - t1 - t2.
        const RingVertex* v = lights->pools.Quad(i).vertices;
        Vec4 centre, t1, t2;
        for (int k = 0; k < 3; ++k) {
            (&centre.x)[k] = (v[0].position[k] + v[1].position[k] + v[2].position[k] + v[3].position[k]) / 4.0f;
            (&t1.x)[k] = (v[0].position[k] - v[1].position[k]) / 2.0f;
            (&t2.x)[k] = (v[0].position[k] - v[2].position[k]) / 2.0f;
        }
        auto at = [&](int d, float f, int* x, int* y) {
            const Vec4& t = d < 2 ? t1 : t2;
            const float s = d % 2 == 0 ? f : -f;
            const Vec4 clip =
                Mat44::Transform(viewProjection, Vec4(centre.x + s * t.x, centre.y + s * t.y, centre.z + s * t.z, 1.0f));
            if (clip.w <= 0.1f) return false;
            *x = int(std::lround((clip.x / clip.w + 1.0f) * 0.5f * float(frame.width)));
            *y = int(std::lround((1.0f - clip.y / clip.w) * 0.5f * float(frame.height)));
            return true;
        };
        out.push_back({centre.x, Profiles(frame, at)});
    }
    return out;
}

class NightPixels : public StartUpFixture {
protected:
    void SetUp() override {
        data.variant = testkit::GameDataVariant::kNightRain;
        StartUpFixture::SetUp();
    }
};

// At night the street lights are read and the two that cast a pool show it on the ground near
// the start: brighter than the dark ground about it, its edge soft (judged every few frames,
// first with the player standing at the start, then on his walk and in the drive, until each pool
// passed). In the drive the ground under the car and beside it stays dark in the night's light,
// neither lit as by day nor black, with no flat colour over the picture.
TEST_F(NightPixels, TheStreetLightsCastSoftPoolsOnTheDarkGroundAndTheDrivenGroundStaysDark) {
    testkit::MissionOnePlan plan;
    plan.folder = &folder;
    plan.driveTicks = 600;
    plan.quitMidMission = true;
    Frame driving;
    int mostNear = 0, mostPools = 0, ticks = 0;
    // Each pool by its centre's x: whether it passed, and the last report.
    std::map<int, bool> poolPassed;
    std::map<int, std::string> poolReports;
    auto poolsPassed = [&] {
        return poolPassed.size() >= 2 && std::all_of(poolPassed.begin(), poolPassed.end(), [](const auto& p) { return p.second; });
    };
    plan.everyTick = [&] {
        effects::EffectManager* effects = effects::EffectManager::Live();
        effects::NightLightList* lights = effects ? effects->NightLights() : nullptr;
        if (!lights) return;
        mostNear = std::max(mostNear, lights->nearCount);
        mostPools = std::max(mostPools, int(lights->pools.Count()));
        if (++ticks % 10 != 0 || poolsPassed() || lights->pools.Count() == 0) return;
        const Frame frame = Picture();
        for (const PoolSamples& pool : PoolsOnPicture(frame)) {
            const int key = int(std::lround(pool.key));
            if (poolPassed[key]) continue;
            char name[64];
            std::snprintf(name, sizeof name, "night pool at x %d", key);
            PixelChecker check(frame, name);
            JudgePool(check, name, pool.profiles);
            JudgeNoFlatColour(check, frame);
            poolPassed[key] = check.Passed();
            poolReports[key] = check.Report() + check.KeepIfFailed();
        }
    };
    // Standing at the start until the pools have been judged passed (at most 100 ticks).
    plan.beforeWalk = [&](int tick) { return tick < 100 && !poolsPassed(); };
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
    plan.driveUntil = [&] { return drivenPassed && poolsPassed(); };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(run.seated);
    EXPECT_EQ(mostNear, MiniCity::kStreetLights) << "the street lights read, each once";
    EXPECT_EQ(mostPools, MiniCity::kPoolLights) << "a pool under each of the two lights that cast one, once";
    EXPECT_EQ(poolPassed.size(), 2u) << "pools judged on the picture";
    for (const auto& [key, passed] : poolPassed) EXPECT_TRUE(passed) << poolReports[key];
    EXPECT_TRUE(drivenJudged);
    EXPECT_TRUE(drivenPassed) << drivenReport;
}

}  // namespace
