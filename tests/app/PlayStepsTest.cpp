// Steps of play reached through the game's own start-up on the test city: shots leave surface
// marks drawn with the bullet-mark texture, the rain lowers the cars' grip, the shot line alarms
// the traffic cars ahead of it, and the thrill camera lets go of a player that goes away.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "core/ControlBindingDefaults.h"
#include "core/Factory.h"
#include "dynamics/TyreForces.h"
#include "effects/EffectManager.h"
#include "frontend/kit/GameDataTest.h"
#include "frontend/kit/MissionOneGame.h"
#include "input/ControlSchemes.h"
#include "platform/Input.h"
#include "render/RenderBuffer.h"
#include "render/SceneRenderer.h"
#include "script/kit/LevelPlayerMission.h"
#include "session/ImpactFaces.h"
#include "session/MissionCharacter.h"
#include "session/MissionCharacterTemplate.h"
#include "session/PlayerViewports.h"
#include "session/WorldSession.h"
#include "traffic/TrafficDriver.h"
#include "traffic/TrafficDriverPool.h"
#include "traffic/TrafficManager.h"
#include "world/LevelServiceFaces.h"
#include "world/LevelSetup.h"

namespace {

// The player's pose through the mission's records.
MissionCharacter* Player() {
    auto* actor = static_cast<MissionCharacterTemplate*>(
        testkit::LevelMissionActor(uint32_t(testkit::MissionOneActors::kPlayer)));
    return actor ? actor->Character() : nullptr;
}

// Keeps the shot lines the impact resolver hands traffic, then hands them on; those fired from
// where the player stands are his (the police he draws fire too).
struct ShotLines {
    static ShotLines* live;
    struct Line {
        Vec4 origin, direction;
        bool player;
    };
    std::vector<Line> lines;
    size_t PlayerLines() const {
        return size_t(std::count_if(lines.begin(), lines.end(), [](const Line& l) { return l.player; }));
    }
    const TrafficShotFace* game = nullptr;
    TrafficShotFace face{};
    ShotLines() {
        game = LevelFaces<TrafficShotFace>::Get(ServiceId::TrafficManager);
        face.onShotLine = [](RootObject* traffic, const Vec4& origin, const Vec4& direction) {
            Vec4 at(0.0f, 0.0f, 0.0f, 1.0f);
            MissionCharacter* player = Player();
            const bool his = player && player->GetCharacterPosition(&at) && std::hypot(origin.x - at.x, origin.z - at.z) < 2.0f;
            live->lines.push_back({origin, direction, his});
            if (live->game && live->game->onShotLine) live->game->onShotLine(traffic, origin, direction);
        };
        live = this;
        LevelFaces<TrafficShotFace>::Set(ServiceId::TrafficManager, &face);
    }
    ~ShotLines() {
        LevelFaces<TrafficShotFace>::Set(ServiceId::TrafficManager, game);
        live = nullptr;
    }
};
ShotLines* ShotLines::live = nullptr;

class PlayStepsTest : public GameDataTest {
protected:
    void SetUp() override {
        GameDataTest::SetUp();
        plan.folder = &folder;
    }
    testkit::MissionOnePlan plan;
};

uint32_t Key(int32_t action) { return uint32_t(FindBindingRow(action).first.keyCode); }

// Every render-buffer draw's texture, passed on to the scene's submission.
class TextureWatch : public RenderBufferDrawSink {
public:
    TextureWatch() { Install(this); }
    ~TextureWatch() override { Install(nullptr); }
    void QueueRenderBufferDraw(RenderView& view, const RenderBufferDraw& draw) override {
        if (draw.texture == effects::EffectManager::kTracerTexture) ++markDraws;
        SceneRenderer::RenderBufferSink().QueueRenderBufferDraw(view, draw);
    }
    int markDraws = 0;
};

int MarksHeld() {
    effects::EffectManager* m = effects::EffectManager::Live();
    int n = 0;
    for (int r = 0; m && r < SurfaceMarks::kRows; ++r) n += m->Tracers().Row(r).itemCount;
    return n;
}

// Stepped back from his car, the player's shots strike the street: each leaves a mark there,
// drawn with the bullet-mark texture in the frames after it.
TEST_F(PlayStepsTest, AShotIntoTheStreetLeavesAMarkDrawnWithTheBulletMarkTexture) {
    ShotLines shots;
    TextureWatch draws;
    plan.shots = 3;
    plan.driveTicks = 10;
    const uint32_t back = Key(GameAction::kMoveX);
    plan.beforeWalk = [&](int n) {
        if (n == 0) platform::headless::PushKeyEvent(back, true);
        if (n == 150) platform::headless::PushKeyEvent(back, false);
        return n < 180;
    };
    int marks = 0, drawsBeforeShots = -1, drawsAfterMarks = 0;
    plan.everyTick = [&] {
        const int held = MarksHeld();
        if (shots.lines.empty()) drawsBeforeShots = draws.markDraws;
        if (marks > 0) ++drawsAfterMarks;
        marks = std::max(marks, held);
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_EQ(shots.lines.size(), 3u);
    EXPECT_EQ(drawsBeforeShots, 0) << "no mark is drawn before a shot";
    EXPECT_EQ(marks, 3) << "one mark per shot";
    EXPECT_GT(drawsAfterMarks, 0);
    EXPECT_GE(draws.markDraws, 3) << "the marks' row is drawn in the frames after the shots";
}

// Where a category-0 car stands against a shot line: ahead of it within 80 units, or not.
bool AheadOfLine(const Vec4& p, const ShotLines::Line& l, float reach, float cosine) {
    const float dx = p.x - l.origin.x, dy = p.y - l.origin.y, dz = p.z - l.origin.z;
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    return d < reach && (dx * l.direction.x + dy * l.direction.y + dz * l.direction.z) > cosine * d;
}

bool Driven(TrafficManager* traffic, const AiVehicleHandle& h) {
    TrafficDriverPool* pool = traffic->DriverPool();
    for (uint32_t k = 0; pool && k < pool->Count(); ++k)
        if (pool->DriverAt(k)->GetHandle() == &h) return true;
    return false;
}

// The player walks to the south of crossing D and fires north along the street through B: each
// shot alarms the traffic cars ahead of its line, and none outside it; an alarmed car keeps
// driving (hurried) or, once it stands, its driver gets out. His shots bring the police, whose
// officers get out and fire back: their shot lines alarm the cars ahead of them alike.
TEST_F(PlayStepsTest, AShotLineAlarmsTheTrafficCarsAheadOfIt) {
    ShotLines shots;
    plan.ambientTraffic = true;
    plan.shots = 6;
    plan.driveTicks = 10;
    const uint32_t strafe = Key(GameAction::kMoveY), back = Key(GameAction::kMoveX);
    int stage = 0, settle = 0;
    plan.beforeWalk = [&](int) {
        MissionCharacter* player = Player();
        if (!player) return false;
        Vec4 at;
        player->GetCharacterPosition(&at);
        if (stage == 0) platform::headless::PushKeyEvent(strafe, true), stage = 1;
        if (stage == 1 && at.x >= 126.0f) {
            platform::headless::PushKeyEvent(strafe, false);
            platform::headless::PushKeyEvent(back, true);
            stage = 2;
        }
        if (stage == 2 && at.z <= -72.0f) platform::headless::PushKeyEvent(back, false), stage = 3;
        return stage < 3 || ++settle < 30;
    };
    struct Watched {
        int standingDriven = 0, longestStand = 0;
        bool left = false;
    };
    std::map<const AiVehicleHandle*, Watched> alarmed;
    size_t judged = 0;
    int aheadMissed = 0, besideAlarmed = 0, aheadSeen = 0;
    plan.everyTick = [&] {
        TrafficManager* traffic = TrafficManager::Live();
        if (!traffic) return;
        for (int i = 0; i < traffic->LiveCount(0); ++i) {
            const AiVehicleHandle& h = traffic->HandleAt(0, i)->handle;
            const Vec4 p = h.GetPosition();
            // A new shot: cars well ahead of its line are alarmed; before the first shot, cars
            // well outside it are not.
            if (shots.lines.size() > judged) {
                const ShotLines::Line& l = shots.lines.back();
                if (AheadOfLine(p, l, 78.0f, 0.72f)) ++aheadSeen, aheadMissed += !h.IsAlarmed();
                if (judged == 0 && !AheadOfLine(p, l, 82.0f, 0.69f)) besideAlarmed += h.IsAlarmed();
            }
            if (!h.IsAlarmed()) continue;
            Watched& w = alarmed[&h];
            const bool driven = Driven(traffic, h);
            w.left = w.left || !driven;
            w.standingDriven = driven && std::fabs(h.GetSpeed()) < 1.0f ? w.standingDriven + 1 : 0;
            w.longestStand = std::max(w.longestStand, w.standingDriven);
        }
        judged = shots.lines.size();
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults)
        if (fault != "the player did not get into the car") ADD_FAILURE() << fault;
    ASSERT_EQ(stage, 3) << "the player reached the street south of D";
    // His six; the police his shots bring get out and fire at him, and their lines are judged too.
    ASSERT_EQ(shots.PlayerLines(), 6u) << "of " << shots.lines.size() << " shot lines";
    EXPECT_GT(aheadSeen, 5) << "cars stood or drove ahead of the shots";
    EXPECT_EQ(aheadMissed, 0);
    EXPECT_EQ(besideAlarmed, 0);
    ASSERT_GT(alarmed.size(), 2u);
    // A car at a red light stands for hundreds of ticks; alarmed, its driver is out at the next
    // driver pass or two.
    for (const auto& [handle, w] : alarmed)
        EXPECT_LE(w.longestStand, 2 * int(TrafficManager::kPassPeriod)) << "an alarmed driver does not wait";
}

// The road grip the car dynamics read on each driven tick, with the level's rain amount then.
struct GripSeen {
    int ticks = 0, matched = 0;
    float lowest = 2.0f, highest = -1.0f;
};

testkit::MissionOnePlan GripDrive(const TempFolder& folder, GripSeen* seen) {
    testkit::MissionOnePlan plan;
    plan.folder = &folder;
    plan.driveTicks = 240;
    plan.afterTick = [seen](int) {
        auto* setup = ServiceTable::Get<LevelSetup>(ServiceId::LevelSetup);
        if (!setup) return;
        ++seen->ticks;
        const float level = RoadGripLevel();
        seen->matched += level == setup->RainAmount();
        seen->lowest = std::min(seen->lowest, level);
        seen->highest = std::max(seen->highest, level);
    };
    return plan;
}

// By day the cars grip the dry road in full.
TEST_F(PlayStepsTest, ByDayTheCarsDriveOnTheDryRoadsGrip) {
    GripSeen seen;
    const testkit::MissionOneRun run = testkit::RunMissionOne(GripDrive(folder, &seen));
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_GT(seen.ticks, 200);
    EXPECT_EQ(seen.matched, seen.ticks);
    EXPECT_EQ(seen.highest, 0.0f);
}

using NightRainPlayStepsTest = GameDataVariantTest<testkit::GameDataVariant::kNightRain>;

// In the rain every driven tick hands the level's rain amount to the cars as their road grip:
// every surface grips less than when dry, as the tyre formula gives it.
TEST_F(NightRainPlayStepsTest, InTheRainTheCarsGripLessByTheRainAmount) {
    GripSeen seen;
    const testkit::MissionOneRun run = testkit::RunMissionOne(GripDrive(folder, &seen));
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_GT(seen.ticks, 200);
    EXPECT_EQ(seen.matched, seen.ticks) << "the grip level is the rain amount of the same tick";
    ASSERT_GT(seen.lowest, 0.0f) << "the rain has begun";
    EXPECT_GT(seen.highest, seen.lowest) << "and grows as the level runs";
    for (int32_t surface : {0, 1, 3, 23}) {
        const float dry = WheelGrip(surface, 0.0f);
        const float wet = WheelGrip(surface, seen.highest);
        EXPECT_LT(wet, dry) << surface;
        EXPECT_NEAR(wet, SurfaceGripFactor(surface) * (32400.0f - 7000.0f * seen.highest) / 32768.0f + 0.1220703f, 1e-6f)
            << surface;
    }
}

// The held thrill action runs the thrill camera over the player's car; the player going out of
// play stops it at once, and nothing touches his freed hook afterwards, when the action is
// released or later (the sanitizer watches the rest of the run).
TEST_F(PlayStepsTest, ThePlayerGoingAwayStopsTheThrillCamera) {
    struct Seen {
        bool started = false, hookGone = false, stoppedWithHook = false, runningAfter = false;
        int ticksAfter = 0;
    } seen;
    plan.driveTicks = 120;
    plan.afterTick = [&](int n) {
        auto* viewports = ServiceTable::Get<PlayerViewports>(ServiceId::PlayerViewportService);
        if (!viewports) return;
        // The thrill action held from tick 5 to tick 100: the camera runs while it is held.
        if (n == 5) platform::headless::PushKeyEvent(Key(PlayerViewports::kThrillAction), true);
        if (n == 100) platform::headless::PushKeyEvent(Key(PlayerViewports::kThrillAction), false);
        if (n == 30) seen.started = viewports->ThrillRunning();
        if (n == 40 && seen.started) {
            MissionCharacter* player = Player();
            if (!player || !player->PlayerHook()) return;
            player->ReleaseOrder();
            seen.hookGone = player->PlayerHook() == nullptr;
            seen.stoppedWithHook = !viewports->ThrillRunning();
        }
        if (n > 40 && seen.hookGone) {
            ++seen.ticksAfter;
            seen.runningAfter = seen.runningAfter || viewports->ThrillRunning();
        }
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    ASSERT_TRUE(seen.started) << run.log;
    ASSERT_TRUE(seen.hookGone);
    EXPECT_TRUE(seen.stoppedWithHook);
    EXPECT_FALSE(seen.runningAfter);
    EXPECT_GT(seen.ticksAfter, 60);
    EXPECT_TRUE(run.backAtFrontEnd) << "the game runs on to the quit";
}

}  // namespace
