// Jumps, falls, throws and knock-downs on real animation: the jump sets by input, the launch,
// the fall kinds by forward speed, landing and slide damage, the knock-down thresholds and its
// side push, the landings' endings (up again, dead) and the slide's cap for each one.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "characters/Character.h"
#include "characters/kit/ActionWorld.h"
#include "characters/kit/EventPortLog.h"
#include "vehicles/CoreVehicle.h"

namespace {

using charkit::ActionWorld;

// A vehicle at a position moving at a velocity.
struct MovingVehicle : CoreVehicle {
    void GetPosition(Vec4* out) override { *out = at; }
    void GetVelocity(Vec4* out) override { *out = velocity; }
    Vec4 at{0.0f, 0.0f, 0.0f, 1.0f};
    Vec4 velocity{0.0f, 0.0f, 0.0f, 0.0f};
};

class CharacterAirTest : public ActionWorld {
protected:
    int32_t Current(Character* c) { return int32_t(c->GetAnimationController()->GetCurrentMove()); }
    // Lands the character and plays the landing through to the air step that follows it.
    void Land(Character* c) {
        c->BeginLanding();
        Finish(c, c->LandingAction());
        c->AirStep();
    }
    charkit::EventPortLog ports;
};

TEST_F(CharacterAirTest, RunningJumpsChooseTheirSetByTheMoveInput) {
    const struct {
        Vec4 input;
        int32_t takeOff, inAir, landing;
    } cases[] = {{Vec4(0.6f, 0.0f, 1.0f, 0.0f), 19, 21, 23},
                 {Vec4(0.4f, 0.0f, 1.0f, 0.0f), 12, 14, 13},
                 {Vec4(-0.6f, 0.0f, 1.0f, 0.0f), 20, 22, 24},
                 {Vec4(-0.5f, 0.0f, 1.0f, 0.0f), 20, 22, 24}};
    for (const auto& k : cases) {
        Character* c = Spawn(12);
        c->SetMoveInput(k.input);
        EXPECT_NE(c->StartRunJump(), kRefusedAction);
        EXPECT_EQ(c->TakeOffAction(), k.takeOff) << k.input.x;
        EXPECT_EQ(c->InAirAction(), k.inAir);
        EXPECT_EQ(c->LandingAction(), k.landing);
        EXPECT_EQ(c->AirState(), 1);
        EXPECT_EQ(c->AirKind(), 0);
        EXPECT_EQ(c->GetAnimCondition(), Character::kAirborne);
        EXPECT_EQ(c->StartRunJump(), kRefusedAction) << "only from the ground";
    }
    EXPECT_EQ(ports.With("jump").size(), 4u);
}

TEST_F(CharacterAirTest, TheTakeOffLaunchesByTheKindsFactorsAndAJumpWithoutInputLandsOnTheSpot) {
    Character* run = Spawn(12);
    run->SetMoveInput(Vec4(0.0f, 0.0f, 1.0f, 0.0f));
    run->SetAirVelocity(Vec4(1.0f, 1.0f, 1.0f, 0.0f));
    ASSERT_NE(run->StartRunJump(), kRefusedAction);
    run->AirStep();
    EXPECT_EQ(run->AirState(), 1) << "waits for the take-off";
    EXPECT_EQ(run->SnapshotPeriod(), 2u);
    Finish(run, run->TakeOffAction());
    run->AirStep();
    EXPECT_EQ(run->AirState(), 2);
    EXPECT_FLOAT_EQ(run->AirVelocity().x, 2.469f);
    EXPECT_FLOAT_EQ(run->AirVelocity().y, 10.715f);
    EXPECT_FLOAT_EQ(run->AirVelocity().z, 2.469f);
    EXPECT_FLOAT_EQ(run->LandingHeight(), 1.028f);
    run->AirStep();
    EXPECT_EQ(Current(run), 14) << "the in-air action";
    run->SetMoveInput(Vec4(0.0f, 0.0f, 0.0f, 0.0f));
    run->AirStep();
    EXPECT_EQ(run->AirKind(), 1);
    EXPECT_EQ(run->InAirAction(), 17);
    EXPECT_EQ(run->LandingAction(), 18);

    Character* spot = Spawn(12);
    spot->SetAirVelocity(Vec4(1.0f, 1.0f, 1.0f, 0.0f));
    ASSERT_NE(spot->StartSpotJump(), kRefusedAction);
    Finish(spot, 16);
    spot->AirStep();
    EXPECT_FLOAT_EQ(spot->AirVelocity().y, 1.395f);
    EXPECT_FLOAT_EQ(spot->AirVelocity().x, 1.0f);
}

TEST_F(CharacterAirTest, AFallChoosesItsKindByForwardSpeed) {
    const struct {
        float speed;
        int32_t kind, inAir, landing;
    } cases[] = {{1.9f, 2, 17, 18}, {2.0f, 1, 17, 18}, {4.9f, 1, 17, 18}, {5.0f, 0, 14, 13}};
    for (const auto& k : cases) {
        Character* c = Spawn(12);
        c->SetAirVelocity(Vec4(0.0f, 0.0f, k.speed, 0.0f));
        c->StartFall();
        EXPECT_EQ(c->AirKind(), k.kind) << k.speed;
        EXPECT_EQ(c->InAirAction(), k.inAir);
        EXPECT_EQ(c->LandingAction(), k.landing);
        EXPECT_EQ(c->AirState(), 2);
        EXPECT_FLOAT_EQ(c->AirVelocity().y, 1.0f);
        EXPECT_EQ(c->GetAnimCondition(), Character::kAirborne);
    }
}

TEST_F(CharacterAirTest, LandingAndSlideDamage) {
    const struct {
        float vy, scale, health;
    } falls[] = {{8.5f, 1.0f, 1.0f}, {12.6f, 1.0f, 0.0f}, {12.6f, 0.5f, 0.5f}, {-12.6f, 0.25f, 0.75f}};
    for (const auto& k : falls) {
        Character* c = Spawn(12);
        c->SetDamageScale(k.scale);
        c->SetAirVelocity(Vec4(0.0f, k.vy, 0.0f, 0.0f));
        c->FallDamage();
        EXPECT_FLOAT_EQ(c->GetHealth(), k.health) << k.vy;
    }
    const struct {
        float speed, health;
    } slides[] = {{6.0f, 0.95f}, {30.0f, 0.5f}, {5.0f, 1.0f}};
    for (const auto& k : slides) {
        Character* c = Spawn(12);
        c->BailOut();
        ASSERT_EQ(c->AirKind(), 3);
        c->SetAirVelocity(Vec4(k.speed, 0.0f, 0.0f, 0.0f));
        ports.entries.clear();
        c->LandingEffects();
        EXPECT_FLOAT_EQ(c->GetHealth(), k.health) << k.speed;
        EXPECT_EQ(ports.With("landing").size(), 1u);
        EXPECT_EQ(ports.With("pain").size(), k.health < 1.0f ? 1u : 0u);
    }
    // Nothing more once health is gone, and nothing for the invincible player.
    Character* dead = Spawn(12);
    dead->SetHealth(0.0f);
    dead->SetAirVelocity(Vec4(0.0f, 12.6f, 0.0f, 0.0f));
    ports.entries.clear();
    dead->FallDamage();
    EXPECT_TRUE(ports.With("pain").empty());
}

TEST_F(CharacterAirTest, KnockDownThresholdsCoolDownAndRepeats) {
    const struct {
        int32_t category;
        float impact;
        bool down;
    } cases[] = {{0, 14.9f, false}, {0, 15.0f, true}, {12, 0.49f, false}, {12, 0.5f, true}};
    for (const auto& k : cases) {
        Character* c = Spawn(k.category);
        EXPECT_EQ(c->KnockDown(Vec4(k.impact, 0.0f, 0.0f, 0.0f), nullptr, nullptr), k.down) << k.impact;
        if (!k.down) continue;
        EXPECT_EQ(c->AirKind(), 5);
        EXPECT_EQ(c->AirState(), 2);
        EXPECT_EQ(c->InAirAction(), 54);
        EXPECT_EQ(c->LandingAction(), 52);
        EXPECT_FLOAT_EQ(c->LandingHeight(), 0.305f);
        EXPECT_EQ(Current(c), 54);
        EXPECT_FALSE(c->KnockDown(Vec4(30.0f, 0.0f, 0.0f, 0.0f), nullptr, nullptr)) << "not again in kind 5";
    }
    Character* cooling = Spawn(12);
    cooling->SetHitCooldown(3);
    EXPECT_FALSE(cooling->KnockDown(Vec4(10.0f, 0.0f, 0.0f, 0.0f), nullptr, nullptr));
    Character* driving = Spawn(12);
    ASSERT_NE(driving->GetAnimationController()->RequestMove(76, 1), kRefusedAction);
    EXPECT_FALSE(driving->KnockDown(Vec4(10.0f, 0.0f, 0.0f, 0.0f), nullptr, nullptr));
    EXPECT_EQ(ports.With("hit-cry").size(), 2u);
}

TEST_F(CharacterAirTest, KnockDownVelocityDamageAndSidePush) {
    // Impact 10 along x: velocity 6 along x, lift 10 x 0.18 + 1 = 2.8, impact damage t = (6 - 2) / 10.
    Character* plain = Spawn(12);
    plain->SetCrouch(true);
    ASSERT_TRUE(plain->KnockDown(Vec4(10.0f, 0.0f, 0.0f, 0.0f), nullptr, nullptr));
    EXPECT_FLOAT_EQ(plain->AirVelocity().x, 6.0f);
    EXPECT_FLOAT_EQ(plain->AirVelocity().y, 2.8f);
    EXPECT_FLOAT_EQ(plain->GetHealth(), 0.6f);
    EXPECT_EQ(plain->CrouchState(), 0);

    // A contact beside the impact pushes sideways, flat.
    const Vec4 beside(0.0f, 1.0f, 1.0f, 0.0f);
    Character* side = Spawn(12);
    ASSERT_TRUE(side->KnockDown(Vec4(10.0f, 0.0f, 0.0f, 0.0f), &beside, nullptr));
    EXPECT_FLOAT_EQ(side->AirVelocity().z, 2.8f * std::sqrt(0.5f));
    EXPECT_FLOAT_EQ(side->AirVelocity().y, 2.8f);

    // A contact straight along the impact has no side part: no push and no NaN.
    const Vec4 along(2.0f, 0.0f, 0.0f, 0.0f);
    Character* straight = Spawn(12);
    ASSERT_TRUE(straight->KnockDown(Vec4(10.0f, 0.0f, 0.0f, 0.0f), &along, nullptr));
    EXPECT_FLOAT_EQ(straight->AirVelocity().x, 6.0f);
    EXPECT_FLOAT_EQ(straight->AirVelocity().z, 0.0f);
    EXPECT_FALSE(std::isnan(straight->AirVelocity().y));
}

TEST_F(CharacterAirTest, LandingsEndUpAgainOrDead) {
    // Knocked down: 52, then 53, then the previous condition.
    Character* hit = Spawn(12);
    ASSERT_TRUE(hit->KnockDown(Vec4(3.0f, 0.0f, 0.0f, 0.0f), nullptr, nullptr));
    hit->AirStep();
    Land(hit);
    EXPECT_EQ(hit->AirState(), 4);
    EXPECT_EQ(Current(hit), 53);
    Finish(hit, 53);
    hit->AirStep();
    EXPECT_EQ(hit->AirState(), 0);
    EXPECT_EQ(hit->GetAnimCondition(), Character::kStanding);
    EXPECT_EQ(hit->SnapshotPeriod(), 10u);

    // Thrown off a bike: dead, whatever the health.
    Character* rider = Spawn(12);
    rider->ThrownFromBike(nullptr);
    ASSERT_EQ(rider->AirKind(), 6);
    EXPECT_EQ(rider->AirVelocity().y, 1.0f);
    Land(rider);
    EXPECT_EQ(rider->AirState(), 0);
    EXPECT_EQ(rider->GetAnimCondition(), Character::kDead);

    // A jump that lands without health dies with 142.
    Character* jumper = Spawn(12);
    ASSERT_NE(jumper->StartSpotJump(), kRefusedAction);
    jumper->ApplyDamage(5.0f, Vec4(0.0f, 0.0f, 5.0f, 1.0f), nullptr, 1);
    EXPECT_EQ(jumper->GetAnimCondition(), Character::kAirborne) << "airborne: death waits for the landing";
    Finish(jumper, 16);
    jumper->AirStep();
    Land(jumper);
    EXPECT_EQ(jumper->GetAnimCondition(), Character::kDead);
    EXPECT_EQ(Current(jumper), 142);
}

// This set has the landing moves 91 and 95, so a bail-out's or a throw's landing is accepted as
// he lands. Once it has played he slides on while he moves against the ground, a second at the
// most; then 92 gets him up. Each one in a row has the whole second.
TEST_F(CharacterAirTest, EachBailOutOrThrowInARowSlidesAtMostASecond) {
    const struct {
        const char* name;
        bool bailOut;
        int32_t landing;
    } cases[] = {{"bail-out", true, 91}, {"thrown", false, 95}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Character* c = Spawn(12);
        std::vector<int> slid;
        for (int n = 0; n < 3; ++n) {
            if (k.bailOut)
                c->BailOut();
            else
                c->ThrownFromVehicle(nullptr);
            c->BeginLanding();
            ASSERT_EQ(Current(c), k.landing) << "accepted as he lands";
            Finish(c, k.landing);
            // Still sliding when he stops is the cap's case.
            c->SetAirVelocity(Vec4(6.0f, 0.0f, 0.0f, 0.0f));
            int steps = 0;
            for (; c->AirState() == 3 && steps < 1000; ++steps) c->AirStep();
            slid.push_back(steps);
            ASSERT_EQ(c->AirState(), 4);
            EXPECT_EQ(Current(c), 92);
            Finish(c, 92);
            c->AirStep();
            ASSERT_EQ(c->AirState(), 0);
        }
        EXPECT_EQ(slid, (std::vector<int>{120, 120, 120}));
    }
}

TEST_F(CharacterAirTest, ThrowsOutOfAVehicleTakeItsVelocityAndASidePushUnlessStraightAhead) {
    MovingVehicle car;
    car.velocity = Vec4(0.0f, 0.0f, 10.0f, 0.0f);
    // Beside the car: (10 along z, y raised to 1) plus one unit to the side.
    Character* beside = Spawn(12, Vec4(2.0f, 0.0f, 0.0f, 1.0f));
    beside->ThrownFromVehicle(&car);
    EXPECT_EQ(beside->AirKind(), 4);
    EXPECT_EQ(beside->InAirAction(), 94);
    EXPECT_EQ(Current(beside), 94);
    EXPECT_FLOAT_EQ(beside->LandingHeight(), 0.527f);
    EXPECT_NEAR(beside->AirVelocity().x, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(beside->AirVelocity().y, 1.0f);
    EXPECT_FLOAT_EQ(beside->AirVelocity().z, 10.0f);
    // Straight ahead of a level car moving up: r lies along the velocity, no push and no NaN.
    car.velocity = Vec4(0.0f, 4.0f, 0.0f, 0.0f);
    Character* above = Spawn(12, Vec4(0.0f, 3.0f, 0.0f, 1.0f));
    above->ThrownFromBike(&car);
    EXPECT_EQ(above->AirKind(), 6);
    EXPECT_FLOAT_EQ(above->AirVelocity().x, 0.0f);
    EXPECT_FLOAT_EQ(above->AirVelocity().y, 4.0f);
    EXPECT_FLOAT_EQ(above->AirVelocity().z, 0.0f);
    // At the vehicle's own position: r is zero, no push.
    Character* inside = Spawn(12);
    car.velocity = Vec4(3.0f, 0.0f, 0.0f, 0.0f);
    inside->ThrownFromVehicle(&car);
    EXPECT_FLOAT_EQ(inside->AirVelocity().x, 3.0f);
    EXPECT_FLOAT_EQ(inside->AirVelocity().z, 0.0f);
}

// Thrown at the end of a tick in which the vehicle's displacement was handed to carry him, his
// first step in the air is his own velocity's alone.
TEST_F(CharacterAirTest, AThrowsFirstStepIsItsVelocitysAlone) {
    MovingVehicle bike;
    bike.velocity = Vec4(0.0f, 0.0f, 24.0f, 0.0f);
    const struct {
        const char* name;
        void (Character::*thrown)(VehicleEntityBase*);
    } cases[] = {{"out of a vehicle", &Character::ThrownFromVehicle}, {"off a bike", &Character::ThrownFromBike}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Character* c = Spawn(12);
        c->RideWithVehicle(Vec4(0.0f, 0.0f, 0.2f, 0.0f));
        (c->*k.thrown)(&bike);
        ASSERT_EQ(c->AirState(), 2);
        c->Update();
        EXPECT_NEAR(c->GetPosition().z, 24.0f * 0.995f / 120.0f, 1e-4f) << "less the air's drag";
    }
}

TEST_F(CharacterAirTest, HitByAVehicle) {
    Character* c = Spawn(12);
    c->HitByVehicle(Vec4(1.0f, 0.0f, 0.0f, 0.0f), 0.1f);
    EXPECT_FLOAT_EQ(c->GetHealth(), 0.7f) << "three times the amount";
    EXPECT_EQ(c->InAirAction(), 14);
    EXPECT_EQ(c->LandingAction(), 13);
    EXPECT_FLOAT_EQ(c->AirVelocity().x, 0.5f);
    EXPECT_FLOAT_EQ(c->AirVelocity().y, 3.0f);
    EXPECT_EQ(c->AirState(), 2);
    EXPECT_EQ(c->AirKind(), 5);
    EXPECT_EQ(c->GetAnimCondition(), Character::kAirborne);

    Character* player = Spawn(0);
    player->SetDriveMode(1);
    player->HitByVehicle(Vec4(0.0f, 0.0f, 1.0f, 0.0f), 0.1f);
    EXPECT_FLOAT_EQ(player->GetHealth(), 0.9f) << "a seated player takes it once";

    Character* killed = Spawn(12);
    killed->HitByVehicle(Vec4(1.0f, 0.0f, 0.0f, 0.0f), 1.0f);
    EXPECT_EQ(killed->GetHealth(), 0.0f);
    EXPECT_EQ(killed->InAirAction(), 54);
    EXPECT_EQ(killed->LandingAction(), 52);
    EXPECT_EQ(Current(killed), 54);
}

}  // namespace
