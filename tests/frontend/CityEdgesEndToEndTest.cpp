// The test city holds its player: from the mission's start and from the causeway's end, a minute
// of full throttle towards each quarter keeps his car on the ground, or in the harbour between
// the water and its bed, and drawn in every judged frame. The harness walks him to his car and
// holds the throttle as the mission's own records give them; the test steers with the keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/GameBootstrap.h"
#include "core/ControlBindingDefaults.h"
#include "dynamics/DynamicsWater.h"
#include "frontend/kit/GameDataTest.h"
#include "frontend/kit/MissionOneGame.h"
#include "input/ControlSchemes.h"
#include "kit/DrawTrace.h"
#include "kit/city/MiniCity.h"
#include "kit/city/MiniCityGrid.h"
#include "kit/city/WaterWriters.h"
#include "platform/Display.h"
#include "platform/Input.h"
#include "script/kit/LevelPlayerMission.h"
#include "vehicles/VehicleEntityBase.h"
#include "world/TerrainHeight.h"
#include "world/ThdBlock.h"

// Named: the unity build puts this file beside the other end-to-end tests.
namespace city_edges {

constexpr int kTicksPerSecond = int(GameBootstrap::kGameTickRate);
constexpr int kLegTicks = 60 * kTicksPerSecond;
constexpr int kJudgeEvery = 30;
// How far the car may ride above the ground or the water (a bump, a leap off the ramp), and how
// far its centre may lie below the ground under it.
constexpr float kAbove = 4.0f, kBelow = 1.5f;

struct Leg {
    bool fromCausewayEnd;
    float dx, dz;
    const char* name;
};
constexpr Leg kLegs[] = {
    {false, 1, 0, "east from the start"},         {false, 0, 1, "north from the start"},
    {false, -1, 0, "west from the start"},        {false, 0, -1, "south from the start"},
    {true, 1, 0, "east from the causeway's end"}, {true, 0, 1, "north from the causeway's end"},
    {true, -1, 0, "west from the causeway's end"}, {true, 0, -1, "south from the causeway's end"},
};

uint32_t Key(int action) { return uint32_t(FindBindingRow(action).first.keyCode); }

VehicleEntityBase* Car() { return testkit::LevelMissionActorCar(uint32_t(testkit::MissionOneActors::kCar)); }

// Steers the player's car with the keys towards a point: when the leg starts at the causeway's
// end, at a steady speed along the road's centre line to there and to a stop first; then far out
// in the leg's direction, the throttle held.
class LegDriver {
public:
    explicit LegDriver(const Leg& leg) : leg_(leg), legStarted_(!leg.fromCausewayEnd) {}

    bool LegStarted() const { return legStarted_; }
    int LegTicks() const { return legTicks_; }
    bool Done() const { return legTicks_ >= kLegTicks; }

    void Tick(VehicleEntityBase* car) {
        if (!car) return;
        Vec4 at;
        Mat44 m;
        car->GetPosition(&at);
        car->GetMatrix(&m);
        Vec4 velocity;
        car->GetVelocity(&velocity);
        const float speed = velocity.x * m.m[2][0] + velocity.z * m.m[2][2];
        stopping_ = stopping_ || (!legStarted_ && at.x > citykit::Harbour::kCausewayEnd - 24.0f);
        if (stopping_ && speed < 0.5f) {
            stopping_ = false;
            legStarted_ = true;
        }
        if (!legStarted_) origin_ = at;
        if (legStarted_) ++legTicks_;
        // The pedals: the brake (the reverse key going forwards) to stop, a steady speed before.
        const bool brake = stopping_ || (!legStarted_ && speed > kApproachSpeed + 3.0f);
        Hold(Key(GameAction::kAccelerate), legStarted_ || (!stopping_ && speed < kApproachSpeed), &throttle_);
        Hold(Key(GameAction::kReverse), brake, &reverse_);
        // The causeway's line a little ahead, or a point far out in the leg's direction.
        const float tx = legStarted_ ? origin_.x + leg_.dx * 1e5f : std::max(at.x + 12.0f, MiniCity::kStartX);
        const float tz = legStarted_ ? origin_.z + leg_.dz * 1e5f : 0.0f;
        const float length = std::hypot(m.m[2][0], m.m[2][2]);
        const float fx = length > 1e-4f ? m.m[2][0] / length : 1.0f, fz = length > 1e-4f ? m.m[2][2] / length : 0.0f;
        const float dx = tx - at.x, dz = tz - at.z;
        const float angle = std::atan2(fz * dx - fx * dz, fx * dx + fz * dz);
        // Keys act on where the angle will be a moment on, so the car does not weave.
        float change = angle - lastAngle_;
        if (std::fabs(change) > 0.2f) change = 0.0f;
        lastAngle_ = angle;
        const float ahead = angle + 20.0f * change;
        Hold(Key(GameAction::kSteerSecond), ahead < -0.04f, &right_);
        Hold(Key(GameAction::kSteerFirst), ahead > 0.04f, &left_);
    }

    void Release() {
        Hold(Key(GameAction::kSteerSecond), false, &right_);
        Hold(Key(GameAction::kSteerFirst), false, &left_);
        Hold(Key(GameAction::kReverse), false, &reverse_);
    }

private:
    static void Hold(uint32_t key, bool down, bool* held) {
        if (*held == down) return;
        *held = down;
        platform::headless::PushKeyEvent(key, down);
    }

    static constexpr float kApproachSpeed = 18.0f;
    const Leg& leg_;
    bool legStarted_, stopping_ = false;
    // The harness holds the throttle from the drive's start.
    bool throttle_ = true, reverse_ = false;
    int legTicks_ = 0;
    Vec4 origin_{0, 0, 0, 1};
    float lastAngle_ = 0.0f;
    bool right_ = false, left_ = false;
};

// Where the car was through the leg, judged every tick against the ground (and the water over
// the harbour), and whether every judged frame drew it.
struct EdgeWatch {
    int ticks = 0, framesJudged = 0, framesWithoutCar = 0, outOfPlace = 0;
    std::string firstFault;
    float farthest = 0.0f, farX = 0.0f, farZ = 0.0f;
    float highest = -1e9f, lowest = 1e9f;  // the car's height over the ground or the water
    Vec4 origin{0, 0, 0, 1};
    bool judging = false, recording = false;
    int drawsBefore = 0;

    void Judge(const Vec4& at) {
        if (ticks++ == 0) origin = at;
        const float ground = TerrainHeight::GetGroundHeight(Vec4(at.x, at.y + 1.0f, at.z, 1.0f));
        const bool wet = DynamicsWaterContains(at.x, at.z);
        const float top = wet ? std::max(ground, DynamicsWaterHeight()) : ground;
        highest = std::max(highest, at.y - top);
        lowest = std::min(lowest, at.y - ground);
        const float gone = std::hypot(at.x - origin.x, at.z - origin.z);
        if (gone > farthest) farthest = gone, farX = at.x, farZ = at.z;
        if (ground > ThdBlock::kNoGround + 1.0f && at.y >= ground - kBelow && at.y <= top + kAbove) return;
        if (outOfPlace++ == 0) {
            char what[160];
            std::snprintf(what, sizeof what, "tick %d: car at (%.1f, %.2f, %.1f), ground %.2f%s", ticks, at.x, at.y, at.z,
                          ground, wet ? " under water" : "");
            firstFault = what;
        }
    }

    // Around the frame of every kJudgeEvery-th tick: was the car among its draws, unless it lay
    // under the water.
    void BeforeFrame() {
        if (!judging || ticks % kJudgeEvery != 0) return;
        platform::headless::SetCallRecording(true);
        drawsBefore = platform::headless::CountDisplayCalls(platform::headless::DisplayCall::DrawIndexedPrimitive);
        recording = true;
    }
    void AfterFrame(const Vec4& at) {
        if (!recording) return;
        recording = false;
        const int draws = platform::headless::CountDisplayCalls(platform::headless::DisplayCall::DrawIndexedPrimitive) - drawsBefore;
        platform::headless::SetCallRecording(false);
        ++framesJudged;
        const bool underWater = DynamicsWaterContains(at.x, at.z) && at.y < DynamicsWaterHeight() - 1.0f;
        if (!testkit::DrewVertices(draws, MiniCity::kCarDrawVertices) && !underWater) ++framesWithoutCar;
    }
};

template <testkit::GameDataVariant kVariant>
class CityEdges : public GameDataVariantTest<kVariant> {
protected:
    void TearDown() override {
        platform::headless::SetCallRecording(false);
        GameDataVariantTest<kVariant>::TearDown();
    }

    void DriveEveryLeg() {
        for (const Leg& leg : kLegs) {
            SCOPED_TRACE(leg.name);
            testkit::MissionOnePlan plan;
            plan.folder = &this->folder;
            plan.driveTicks = 4 * kLegTicks;
            LegDriver driver(leg);
            EdgeWatch watch;
            auto carAt = [] {
                Vec4 at(0, 0, 0, 1);
                if (VehicleEntityBase* car = Car()) car->GetPosition(&at);
                return at;
            };
            plan.beforeTick = [&](int) { driver.Tick(Car()); };
            plan.beforeFrame = [&](int) {
                watch.judging = driver.LegStarted();
                watch.BeforeFrame();
            };
            plan.afterFrame = [&](int) {
                watch.AfterFrame(carAt());
                if (driver.LegStarted()) watch.Judge(carAt());
            };
            plan.driveUntil = [&] { return driver.Done(); };
            plan.driveEnded = [&] { driver.Release(); };
            const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
            std::printf("%s: %d ticks, %d frames judged, the car %.0f out at (%.0f, %.0f), %.2f to %.2f over the ground or water\n",
                        leg.name, watch.ticks, watch.framesJudged, watch.farthest, watch.farX, watch.farZ, watch.lowest,
                        watch.highest);
            for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
            ASSERT_TRUE(run.seated) << run.log;
            EXPECT_GE(watch.ticks, kLegTicks) << "the leg's minute of throttle";
            EXPECT_EQ(watch.outOfPlace, 0) << "ticks with the car off the ground, the first " << watch.firstFault;
            EXPECT_GE(watch.framesJudged, kLegTicks / kJudgeEvery - 2);
            EXPECT_EQ(watch.framesWithoutCar, 0) << "judged frames without the car's draw";
            EXPECT_TRUE(run.backAtFrontEnd);
        }
    }
};

using CityEdgesDay = CityEdges<testkit::GameDataVariant::kDay>;
using CityEdgesNightRain = CityEdges<testkit::GameDataVariant::kNightRain>;
using CityEdgesFullLoad = CityEdges<testkit::GameDataVariant::kFullLoad>;

TEST_F(CityEdgesDay, AMinuteOfThrottleEveryWayKeepsTheCarOnTheGround) { DriveEveryLeg(); }
TEST_F(CityEdgesNightRain, AMinuteOfThrottleEveryWayKeepsTheCarOnTheGround) { DriveEveryLeg(); }
TEST_F(CityEdgesFullLoad, AMinuteOfThrottleEveryWayKeepsTheCarOnTheGround) { DriveEveryLeg(); }

}  // namespace city_edges
