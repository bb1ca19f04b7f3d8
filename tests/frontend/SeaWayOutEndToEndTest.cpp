// A living swimmer gets out of the test city's sea, keys only, through the game's own start-up:
// the player walks off the quay north of the harbour's slipway, turns in the water with the turn
// keys (keypad 4 and 6) and then with the mouse, swims to the slipway, stands up on it and walks
// up onto the land. The route reads his place and heading to choose its keys.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "app/GameBootstrap.h"
#include "characters/Character.h"
#include "core/ControlBindingDefaults.h"
#include "frontend/kit/GameDataTest.h"
#include "frontend/kit/MissionOneGame.h"
#include "input/ControlSchemes.h"
#include "kit/city/MiniCityGrid.h"
#include "kit/city/WaterWriters.h"
#include "platform/Input.h"
#include "session/MissionCharacter.h"

// Named: the unity build puts this file beside the other end-to-end tests.
namespace sea_way_out {

constexpr int kTicksPerSecond = int(GameBootstrap::kGameTickRate);
constexpr float kQuayX = citykit::Harbour::kQuayX;
// Where he goes in (north of the slipway) and where he heads for on it.
constexpr float kInZ = MiniCityGrid::kSlipwayZ[1] + 12.0f;
constexpr float kSlipwayZ = (MiniCityGrid::kSlipwayZ[0] + MiniCityGrid::kSlipwayZ[1]) / 2.0f;
// A standing player's height over the ground he stands on.
constexpr float kStandingHeight = 1.0f;
// Mouse counts a tick while a mouse turn goes on.
constexpr int kMouseStep = 20;

uint32_t Key(int action, bool second) {
    const ControlBindingRow& row = FindBindingRow(action);
    return uint32_t((second ? row.second : row.first).keyCode);
}

class SwimmerRoute {
public:
    explicit SwimmerRoute(const testkit::MissionOneRoute& route)
        : route_(route), character_(static_cast<Character*>(route.player->GetCharacter())) {}

    struct Result {
        bool swam = false;
        // Turned in the water by the keypad's turn keys, then by the mouse (radians).
        float keypadTurn = 0.0f, mouseTurn = 0.0f;
        // Stood up out of the water alive, where, and then on the land above the quay.
        bool stoodUp = false;
        Vec4 stoodAt{0, 0, 0, 1};
        bool onLand = false;
        Vec4 landAt{0, 0, 0, 1};
        bool diedOnTheWay = false;
        std::string log;
    };

    Result Play() {
        // Into the sea off the quay, steered with the keypad.
        Hold(Forward(), true);
        Until(60, [&] { return Swimming() && At().x > kQuayX + 25.0f; }, [&] { KeypadToward(kQuayX + 80.0f, kInZ); });
        r_.swam = Swimming() && Alive();
        Note("in the water");
        if (!r_.swam) return r_;
        // Turned in the water: a right angle north with the keypad, then back to the slipway with the
        // mouse, swimming on.
        r_.keypadTurn = Turn(false, At().x, At().z + 100.0f);
        r_.mouseTurn = Turn(true, kQuayX + 10.0f, kSlipwayZ);
        Note(("turned " + std::to_string(r_.keypadTurn) + " by the keypad, " + std::to_string(r_.mouseTurn) + " by the mouse").c_str());
        // Swim to the slipway, stand up on it, walk up onto the land.
        Until(60, [&] { return !Alive() || (!Swimming() && At().x < kQuayX - 10.0f); }, [&] {
            if (!r_.stoodUp && Alive() && !Swimming() && Condition() != Character::kAirborne) {
                r_.stoodUp = true;
                r_.stoodAt = At();
            }
            KeypadToward(At().x < kQuayX + 12.0f ? kQuayX - 40.0f : kQuayX + 10.0f, kSlipwayZ);
        });
        Hold(Forward(), false);
        Note("out");
        r_.diedOnTheWay = !Alive();
        r_.landAt = At();
        r_.onLand = Alive() && !Swimming() && r_.landAt.x < kQuayX - 10.0f;
        return r_;
    }

private:
    Vec4 At() const { return route_.PlayerAt(); }
    int32_t Condition() const { return character_->GetAnimCondition(); }
    bool Swimming() const { return Condition() == Character::kSwimming; }
    bool Alive() const { return !character_->IsDead(); }
    float Heading() const { return std::atan2(character_->Transform().m[2][0], character_->Transform().m[2][2]); }
    static uint32_t Forward() { return Key(GameAction::kMoveX, true); }
    // The angle from his heading to the point, positive to his left.
    float AngleTo(float x, float z) const {
        const Vec4 at = At();
        const Mat44& m = character_->Transform();
        const float fx = m.m[2][0], fz = m.m[2][2], dx = x - at.x, dz = z - at.z;
        return std::atan2(fz * dx - fx * dz, fx * dx + fz * dz);
    }
    void Hold(uint32_t key, bool down) {
        if (down_[key & 0xFF] == down) return;
        down_[key & 0xFF] = down;
        platform::headless::PushKeyEvent(key, down);
    }
    void KeypadToward(float x, float z) {
        const float angle = AngleTo(x, z);
        Hold(Key(GameAction::kLookX, false), angle > 0.1f);
        Hold(Key(GameAction::kLookX, true), angle < -0.1f);
    }
    void Step() {
        route_.step();
        if (++ticks_ % kTicksPerSecond == 0) {
            const Vec4 at = At();
            char line[120];
            std::snprintf(line, sizeof line, "  %d s: (%.1f, %.2f, %.1f) condition %d\n", ticks_ / kTicksPerSecond, at.x, at.y,
                          at.z, Condition());
            r_.log += line;
        }
    }
    // Steps with `each` before every tick until done answers true or `seconds` went by.
    template <class Done, class Each>
    void Until(int seconds, Done done, Each each) {
        for (int n = 0; n < seconds * kTicksPerSecond && route_.inGameplay() && !done(); ++n) {
            each();
            Step();
        }
    }
    // Turns him towards the point with the keypad or the mouse alone, swimming on; the angle
    // he turned through.
    float Turn(bool mouse, float x, float z) {
        float turned = 0.0f, last = Heading();
        Until(6, [&] { return std::fabs(AngleTo(x, z)) < 0.1f || !Swimming(); }, [&] {
            const float angle = AngleTo(x, z);
            if (mouse) {
                Hold(Key(GameAction::kLookX, false), false);
                Hold(Key(GameAction::kLookX, true), false);
                platform::headless::PushMouseMove(angle > 0.0f ? -kMouseStep : kMouseStep, 0);
            } else {
                KeypadToward(x, z);
            }
            const float now = Heading();
            turned += std::remainder(now - last, 6.2831855f);
            last = now;
        });
        Hold(Key(GameAction::kLookX, false), false);
        Hold(Key(GameAction::kLookX, true), false);
        return std::fabs(turned);
    }
    void Note(const char* what) { r_.log += std::string(what) + "\n"; }

    const testkit::MissionOneRoute& route_;
    Character* character_;
    bool down_[256] = {};
    int ticks_ = 0;
    Result r_;
};

class SeaWayOut : public GameDataVariantTest<testkit::GameDataVariant::kDay> {};

TEST_F(SeaWayOut, ASwimmerTurnsWithTheKeypadAndTheMouseAndClimbsOutOnTheSlipway) {
    testkit::MissionOnePlan plan;
    plan.folder = &folder;
    SwimmerRoute::Result result;
    plan.route = [&](const testkit::MissionOneRoute& route) { result = SwimmerRoute(route).Play(); };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    std::printf("%s", result.log.c_str());
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(run.inGameplay) << run.log;
    ASSERT_TRUE(result.swam) << result.log;
    EXPECT_GT(result.keypadTurn, 1.2f) << "the keypad's turn keys turned the swimmer";
    EXPECT_GT(result.mouseTurn, 1.2f) << "the mouse turned the swimmer";
    EXPECT_FALSE(result.diedOnTheWay) << result.log;
    ASSERT_TRUE(result.stoodUp) << "he never stood up out of the water\n" << result.log;
    EXPECT_GT(result.stoodAt.x, kQuayX) << "stood up on the slipway, in the water";
    EXPECT_GE(result.stoodAt.z, MiniCityGrid::kSlipwayZ[0]);
    EXPECT_LE(result.stoodAt.z, MiniCityGrid::kSlipwayZ[1]);
    ASSERT_TRUE(result.onLand) << "not up on the land\n" << result.log;
    EXPECT_NEAR(result.landAt.y, kStandingHeight, 0.05f) << "standing on the quay's ground";
}

}  // namespace sea_way_out
