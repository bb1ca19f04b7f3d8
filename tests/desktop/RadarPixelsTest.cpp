// Mission 1 on the desktop backend: the radar in the HUD's corner draws the city map the kit
// writes (map layers and marker models, each a colour of its own), judged by the pixels of its
// rectangle: the player's arrow at its middle in the drive, and a police blip while the police
// pursue him.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "core/Factory.h"
#include "ai/PursuitSystem.h"
#include "frontend/HudManager.h"
#include "frontend/HudRadar.h"
#include "frontend/kit/MissionOneGame.h"
#include "kit/PixelChecker.h"
#include "kit/city/LevelStepWriters.h"
#include "platform/Window.h"
#include "PresentedPicture.h"
#include "StartUpFixture.h"

namespace {

using citykit::RadarMap;
using testkit::Frame;
using testkit::PixelChecker;

// The radar list's entries of the player's pursuers (the police's units).
constexpr uint32_t kPoliceEntry = 3;

// The radar's rectangle on the 640 x 480 picture, inside its frame.
constexpr testkit::PixelRect kRadar{452, 52, 88, 88};

HudRadar* Radar() {
    HudManager* hud = HudManager::Of(ServiceTable::Get(ServiceId::HudManager));
    return hud ? hud->GetRadar(0) : nullptr;
}

// A model's colour c as the radar draws it: scaled by its tint (r, g, b) and the renderer's gain of
// 2 x 166 / 255, then with the pulse (alpha 0.4 while pursued, else none) over it.
uint32_t Expected(uint32_t c, const float tint[3], const float* pulse) {
    uint32_t out = 0;
    for (int k = 0; k < 3; ++k) {
        const float channel = std::fmin(255.0f, float((c >> (16 - 8 * k)) & 0xFF) * tint[k] * 2.0f * 166.0f / 255.0f);
        const float a = pulse ? pulse[3] : 0.0f;
        const float blended = channel * (1.0f - a) + (pulse ? pulse[k] : 0.0f) * 255.0f * a;
        out = out << 8 | uint32_t(std::fmin(255.0f, std::fmax(0.0f, blended)) + 0.5f);
    }
    return out;
}

// The pixels of the radar's rectangle near the colour: how many, and their centre.
struct Found {
    long count = 0;
    float x = 0.0f, y = 0.0f;
};

Found FindInRadar(const Frame& frame, uint32_t colour, int tolerance) {
    Found f;
    for (int y = kRadar.y; y < kRadar.y + kRadar.height; ++y)
        for (int x = kRadar.x; x < kRadar.x + kRadar.width; ++x)
            if (testkit::NearColour(frame.At(x, y), colour, tolerance)) ++f.count, f.x += float(x), f.y += float(y);
    if (f.count > 0) f.x /= float(f.count), f.y /= float(f.count);
    return f;
}

// The player's arrow: a patch of its model's colour (drawn white-lit, under the pulse when one
// shows) at the middle of the radar, where the view centre on the player puts it.
void JudgeArrow(PixelChecker& check, const Frame& frame, const float* pulse) {
    const float white[3] = {1.0f, 1.0f, 1.0f};
    const Found arrow = FindInRadar(frame, Expected(RadarMap::Colour(RadarMap::kArrow), white, pulse), 20);
    char seen[96];
    std::snprintf(seen, sizeof seen, "%ld pixels about (%.0f, %.0f)", arrow.count, arrow.x, arrow.y);
    const float mx = float(kRadar.x) + float(kRadar.width) / 2.0f, my = float(kRadar.y) + float(kRadar.height) / 2.0f;
    check.Expect("the player's arrow in the radar", arrow.count >= 12, seen);
    check.Expect("the player's arrow at the radar's middle",
                 arrow.count > 0 && std::fabs(arrow.x - mx) < 12.0f && std::fabs(arrow.y - my) < 12.0f, seen);
    check.ShowsColours("the city's land or streets around the arrow", {kRadar.x + 24, kRadar.y + 24, 40, 40},
                       {Expected(RadarMap::Colour(RadarMap::kLand), white, pulse),
                        Expected(RadarMap::Colour(RadarMap::kStreets), white, pulse),
                        Expected(RadarMap::Colour(RadarMap::kArrow), white, pulse)},
                       0.5, 28);
}

using RadarPixels = StartUpFixture;

// A frame with the radar's rectangle of one colour fails the arrow's criteria.
TEST(RadarPixelCriteria, AnEmptyRadarFails) {
    for (uint32_t colour : {0x000000u, RadarMap::Colour(RadarMap::kLand)}) {
        Frame frame{640, 480, std::vector<uint32_t>(640 * 480, colour)};
        PixelChecker check(frame, "empty radar");
        JudgeArrow(check, frame, nullptr);
        EXPECT_FALSE(check.Passed()) << check.Report();
    }
}

// In the drive the radar shows the map about the player's arrow; once the police pursue him, a
// blip of theirs in its colour shows in the radar too (judged every few frames until it does).
TEST_F(RadarPixels, ShowsThePlayersArrowAndWhilePursuedAPoliceBlip) {
    testkit::MissionOnePlan plan;
    plan.folder = &folder;
    plan.driveTicks = 3600;
    plan.quitMidMission = true;
    int pursuedTicks = 0;
    bool arrowSeen = false, blipSeen = false;
    std::string arrowReport = "never judged", blipReport = "never pursued with a blip drawn";
    plan.everyTick = [&] {
        PursuitSystem* pursuit = PursuitSystem::Live();
        const PursuitRecord* player = pursuit && pursuit->HasPlayerRecord() ? pursuit->Record(0) : nullptr;
        if (player && player->side[0].pursued) ++pursuedTicks;
    };
    plan.driveUntil = [&] { return arrowSeen && blipSeen; };
    plan.afterFrame = [&](int tick) {
        HudRadar* radar = Radar();
        if (tick < 30 || tick % 5 != 0 || !radar || !radar->Attached()) return;
        const Frame frame = PresentedPicture(platform::MainWindow(), 640, 480);
        const float* pulse = radar->PulseColour();
        if (!arrowSeen && !radar->PulseOn() && pulse[3] <= 0.0f) {
            PixelChecker check(frame, "radar arrow");
            JudgeArrow(check, frame, nullptr);
            arrowSeen = check.Passed();
            arrowReport = check.Report() + check.KeepIfFailed();
        }
        if (blipSeen || pursuedTicks == 0 || !radar->PulseOn()) return;
        // The police blips the radar drew this frame (a model drawn where a police entry of its
        // list lies), each in its model's colour scaled by its tint.
        auto police = [&](const HudRadarModel& m) {
            for (int32_t k = 0; k < radar->ListCount(); ++k) {
                HudBlip entry;
                if (radar->GetEntry(k, &entry) && entry.kind == kPoliceEntry &&
                    std::fabs(-HudRadar::kMapScale * entry.x - m.x) < 1e-4f && std::fabs(HudRadar::kMapScale * entry.z - m.z) < 1e-4f)
                    return true;
            }
            return false;
        };
        for (int i = 0; i < radar->DrawnCount() && !blipSeen; ++i) {
            const HudRadarModel& m = radar->Drawn(i);
            if ((m.model != RadarMap::kBlip && m.model != 9 && m.model != 4) || m.a < 1.0f || !police(m)) continue;
            const float tint[3] = {m.r, m.g, m.b};
            const uint32_t colour = Expected(RadarMap::Colour(uint32_t(m.model)), tint, pulse);
            const Found blip = FindInRadar(frame, colour, 24);
            PixelChecker check(frame, "radar police blip");
            char seen[128];
            std::snprintf(seen, sizeof seen, "%ld pixels of #%06X (model %d)", blip.count, unsigned(colour), int(m.model));
            check.Expect("a police blip in the radar", blip.count >= 8, seen);
            blipSeen = check.Passed();
            blipReport = check.Report() + check.KeepIfFailed();
        }
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(run.seated);
    EXPECT_TRUE(arrowSeen) << arrowReport;
    ASSERT_GT(pursuedTicks, 0) << "the police never pursued the player";
    EXPECT_TRUE(blipSeen) << blipReport;
}

}  // namespace
