// Mission 1 of the test city, keys only, through the game's own start-up. The player drives his
// car east along the main street and leaves it at speed (a bail-out): he is thrown at the car's
// own speed and, whatever the city's animation set holds for the bail-out's moves, he lands clear
// of the car, stands and walks again within a few seconds. The player walks off the quay and
// swims out, the walk key held, until he drowns: his body stays where he died, at rest, the key
// held or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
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
#include "session/ControlStateMachine.h"
#include "session/MissionCharacter.h"
#include "session/MissionCharacterFaces.h"
#include "vehicles/VehicleEntityBase.h"
#include "world/TerrainHeight.h"

namespace {

constexpr int kBailTicksPerSecond = int(GameBootstrap::kGameTickRate);
constexpr int kBailEnterAction = 43;
constexpr int32_t kBailOutKind = 3;

uint32_t BailKey(int action, bool second = false) {
    const ControlBindingRow& row = FindBindingRow(action);
    return uint32_t(second ? row.second.keyCode : row.first.keyCode);
}

// What one bail-out gave.
struct BailOutResult {
    bool seated = false;
    float leaveSpeed = 0.0f;
    bool outOfCar = false;
    // His horizontal speed at the first tick of the bail-out, and the car's at that tick; -1: none.
    float thrownSpeed = -1.0f, carSpeedThrown = -1.0f;
    // Ticks from the leave key until he stood on his feet again (not airborne, on foot); -1: never.
    int standTicks = -1;
    // How far two seconds of the walk key took him once he stood.
    float walked = 0.0f;
    // The most he was above the ground under him from the leave key to the end.
    float highestAboveGround = -1e9f;
    int airState = -1, airKind = -1;
};

class BailOutRoute {
public:
    BailOutRoute(const testkit::MissionOneRoute& game, float speed) : game_(game), speed_(speed) {}

    BailOutResult Play() {
        WalkIn();
        if (!r_.seated) return r_;
        // East along the main street, the throttle held to the speed asked.
        Hold(BailKey(GameAction::kAccelerate), true);
        for (int n = 0; n < 30 * kBailTicksPerSecond && Speed() < speed_ && game_.inGameplay(); ++n) {
            Steer();
            Step();
        }
        r_.leaveSpeed = Speed();
        Hold(BailKey(GameAction::kSteerFirst), false);
        Hold(BailKey(GameAction::kSteerSecond), false);
        Hold(BailKey(GameAction::kLeaveVehicle), true);
        for (int n = 0; n < 12; ++n) Step(), Judge(), Thrown();
        Hold(BailKey(GameAction::kLeaveVehicle), false);
        Hold(BailKey(GameAction::kAccelerate), false);
        // Out and on his feet, the walk key held all along as a player would.
        const uint32_t forward = BailKey(GameAction::kMoveX, true);
        Hold(forward, true);
        for (int n = 12; n < 15 * kBailTicksPerSecond && game_.inGameplay(); ++n) {
            Step(), Judge(), Thrown();
            r_.outOfCar = r_.outOfCar || OnFoot();
            if (r_.outOfCar && OnFoot() && !Body()->IsAirborne()) {
                r_.standTicks = n;
                break;
            }
        }
        if (Character* body = Body()) r_.airState = body->AirState(), r_.airKind = body->AirKind();
        if (r_.standTicks < 0) return r_;
        const Vec4 from = PlayerAt();
        for (int n = 0; n < 2 * kBailTicksPerSecond; ++n) Step(), Judge();
        r_.walked = std::hypot(PlayerAt().x - from.x, PlayerAt().z - from.z);
        Hold(forward, false);
        for (int n = 0; n < kBailTicksPerSecond; ++n) Step(), Judge();
        return r_;
    }

private:
    void Step() { game_.step(); }
    void Hold(uint32_t key, bool down) { platform::headless::PushKeyEvent(key, down); }
    ControlStateMachine* Context() const { return game_.player->GetControlContext(); }
    bool OnFoot() const {
        return Context() && Context()->GetStateKind() == ControlStateMachine::kOnFoot && !Context()->GetVehicle();
    }
    bool Seated() const {
        return Context() && Context()->GetStateKind() == ControlStateMachine::kInVehicle && Context()->GetVehicle() == game_.car;
    }
    Character* Body() const {
        MissionCharacterFace* face = game_.player->RealCharacter();
        return face ? face->GetCharacterObject() : nullptr;
    }
    Vec4 PlayerAt() const { return game_.PlayerAt(); }
    float Speed() const {
        Vec4 v;
        game_.car->GetVelocity(&v);
        return std::hypot(v.x, v.z);
    }
    // Towards the main street's eastbound lane, straight on east.
    void Steer() {
        const Vec4 at = game_.CarAt();
        Mat44 m;
        game_.car->GetMatrix(&m);
        const float length = std::max(1e-4f, std::hypot(m.m[2][0], m.m[2][2]));
        const float fx = m.m[2][0] / length, fz = m.m[2][2] / length;
        const float dx = 40.0f, dz = -MiniCityGrid::kLaneLateral - at.z;
        const float angle = std::atan2(fz * dx - fx * dz, fx * dx + fz * dz);
        Hold(BailKey(GameAction::kSteerFirst), angle > 0.05f);
        Hold(BailKey(GameAction::kSteerSecond), angle < -0.05f);
    }
    void Judge() {
        const Vec4 at = PlayerAt();
        const float ground = TerrainHeight::GetGroundHeight(at);
        if (ground > TerrainHeight::kNoGround + 1.0f) r_.highestAboveGround = std::max(r_.highestAboveGround, at.y - ground);
    }
    void Thrown() {
        Character* body = Body();
        if (r_.thrownSpeed >= 0.0f || !body || !body->IsAirborne() || body->AirKind() != kBailOutKind) return;
        r_.thrownSpeed = std::hypot(body->AirVelocity().x, body->AirVelocity().z);
        r_.carSpeedThrown = Speed();
    }
    void WalkIn() {
        const uint32_t forward = BailKey(GameAction::kMoveX, true);
        Hold(forward, true);
        for (int n = 0; n < 600 && testkit::MissionOneFlatDistance(PlayerAt(), game_.CarAt()) > 3.0f && game_.inGameplay(); ++n)
            Step();
        Hold(forward, false);
        for (int n = 0; n < 20; ++n) Step();
        Hold(BailKey(kBailEnterAction), true);
        for (int n = 0; n < 6; ++n) Step();
        Hold(BailKey(kBailEnterAction), false);
        for (int n = 0; n < 600 && !Seated() && game_.inGameplay(); ++n) Step();
        r_.seated = Seated();
    }

    const testkit::MissionOneRoute& game_;
    float speed_;
    BailOutResult r_;
};

class BailOutEndToEnd : public GameDataVariantTest<testkit::GameDataVariant::kDay>,
                        public ::testing::WithParamInterface<float> {};

// Just past the speed a leave turns into a bail-out, a fast one and a very fast one.
TEST_P(BailOutEndToEnd, ThrownAtTheCarsSpeedHeLandsClearOfItAndWalksWithinSeconds) {
    testkit::MissionOnePlan plan;
    plan.folder = &folder;
    BailOutResult result;
    plan.route = [&](const testkit::MissionOneRoute& route) { result = BailOutRoute(route, GetParam()).Play(); };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    ASSERT_TRUE(run.inGameplay) << run.log;
    ASSERT_TRUE(result.seated);
    EXPECT_GE(result.leaveSpeed, GetParam());
    EXPECT_TRUE(result.outOfCar);
    ASSERT_GE(result.thrownSpeed, 0.0f) << "no bail-out";
    EXPECT_NEAR(result.thrownSpeed, result.carSpeedThrown, 0.1f * result.carSpeedThrown)
        << "thrown at " << result.thrownSpeed << " from a car at " << result.carSpeedThrown;
    EXPECT_GE(result.standTicks, 0) << "still airborne 15 s after the bail-out at " << result.leaveSpeed
                                    << ": air state " << result.airState << ", kind " << result.airKind;
    EXPECT_LT(result.standTicks, 4 * kBailTicksPerSecond);
    EXPECT_GT(result.walked, 2.0f);
    // Clear of the car: a standing player is 1.0 above the ground, one on the car's roof 2.2.
    EXPECT_LT(result.highestAboveGround, 1.6f) << "he landed on the car he left";
    EXPECT_TRUE(run.backAtFrontEnd);
}

INSTANTIATE_TEST_SUITE_P(Speeds, BailOutEndToEnd, ::testing::Values(15.0f, 22.0f, 30.0f));

// What the walk into the sea and the drowning gave.
struct DrowningResult {
    bool inWater = false;
    int deadTick = -1;
    Vec4 diedAt{0, 0, 0, 1};
    // How far the body went (on the ground, and up or down) in the seconds after death, the walk
    // key held and then released.
    float movedHeld = -1.0f, movedReleased = -1.0f, rose = 0.0f;
    int judgedTicks = 0;
};

class DrowningRoute {
public:
    explicit DrowningRoute(const testkit::MissionOneRoute& game) : game_(game) {}

    DrowningResult Play() {
        const uint32_t ahead = BailKey(GameAction::kMoveX, true), back = BailKey(GameAction::kMoveX),
                       turnLeft = BailKey(GameAction::kLookX), turnRight = BailKey(GameAction::kLookX, true);
        // East past the quay, off the causeway's line, then on out to sea (the point's side in
        // his frame: his matrix's first row points to his left).
        const float targetX = citykit::Harbour::kQuayX + 120.0f, targetZ = -40.0f;
        for (int n = 0; n < 8 * 60 * kBailTicksPerSecond && r_.deadTick < 0 && game_.inGameplay(); ++n) {
            const Vec4 at = game_.PlayerAt();
            Mat44 m;
            game_.player->Positioned()->GetMatrix(&m);
            const float dx = targetX - at.x, dz = targetZ - at.z;
            const float forwardLength = std::max(1e-4f, std::hypot(m.m[2][0], m.m[2][2]));
            const float sideLength = std::max(1e-4f, std::hypot(m.m[0][0], m.m[0][2]));
            const float forwards = (m.m[2][0] * dx + m.m[2][2] * dz) / forwardLength;
            const float sideways = -(m.m[0][0] * dx + m.m[0][2] * dz) / sideLength;
            // Turned to face the point (the arrows), then W: he swims out facing the sea.
            const float angle = std::atan2(sideways, forwards);
            Hold(turnLeft, angle < -0.2f), Hold(turnRight, angle > 0.2f);
            Hold(ahead, std::fabs(angle) < 0.4f);
            Step();
            r_.inWater = r_.inWater || (at.x > citykit::Harbour::kQuayX && at.y < 0.0f);
            if (Dead()) r_.deadTick = n, r_.diedAt = game_.PlayerAt();
        }
        if (r_.deadTick < 0) return r_;
        // The body a second with the key held, then a second after it is released.
        r_.movedHeld = Watch(kBailTicksPerSecond);
        for (uint32_t key : {ahead, back, turnLeft, turnRight}) Hold(key, false);
        r_.movedReleased = Watch(kBailTicksPerSecond);
        return r_;
    }

private:
    void Step() { game_.step(); }
    // A key event only where the key changes, as a keyboard sends them.
    void Hold(uint32_t key, bool down) {
        if (down_[key & 0xFF] == down) return;
        down_[key & 0xFF] = down;
        platform::headless::PushKeyEvent(key, down);
    }
    bool Dead() const {
        MissionCharacterFace* face = game_.player->RealCharacter();
        return face && (face->IsDead() || face->GetHealth() <= 0.0f);
    }
    // The farthest the body went on the ground from where it was, over so many ticks (while the
    // mission still holds it).
    float Watch(int ticks) {
        const Vec4 from = game_.PlayerAt();
        float most = 0.0f;
        for (int n = 0; n < ticks && game_.inGameplay() && Dead(); ++n, ++r_.judgedTicks) {
            Step();
            const Vec4 at = game_.PlayerAt();
            most = std::max(most, std::hypot(at.x - from.x, at.z - from.z));
            r_.rose = std::max(r_.rose, at.y - r_.diedAt.y);
        }
        return most;
    }

    const testkit::MissionOneRoute& game_;
    DrowningResult r_;
    bool down_[256] = {};
};

using DrowningEndToEnd = GameDataVariantTest<testkit::GameDataVariant::kDay>;

TEST_F(DrowningEndToEnd, ADrownedBodyStaysWhereItDied) {
    testkit::MissionOnePlan plan;
    plan.folder = &folder;
    DrowningResult result;
    plan.route = [&](const testkit::MissionOneRoute& route) { result = DrowningRoute(route).Play(); };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    ASSERT_TRUE(run.inGameplay) << run.log;
    EXPECT_TRUE(result.inWater);
    ASSERT_GE(result.deadTick, 0) << "he did not drown";
    EXPECT_GT(result.judgedTicks, kBailTicksPerSecond);
    EXPECT_LT(result.movedHeld, 0.1f) << "the body drifted, the walk key held, from (" << result.diedAt.x << ", "
                                      << result.diedAt.y << ", " << result.diedAt.z << ")";
    EXPECT_LT(result.movedReleased, 0.1f) << "the body drifted with no key held";
    EXPECT_LT(result.rose, 0.5f);
}

}  // namespace
