// The character's on-foot movement over the physics world: stepping down to the ground, probes
// every snapshot period with the ground plane followed between them, walls with and without the
// step flag, knock-downs by heavy bodies, heavy and light bodies underfoot and their owners, a
// moving body underfoot against a car's carry, a character stuck in the air (and falling once he
// walks off where it was put down), a tick's worth of probes beyond the queue's entries, and the
// probe pass's timing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "characters/Character.h"
#include "characters/CharacterCollisionQueue.h"
#include "characters/CharacterMotionRecords.h"
#include "characters/kit/EventPortLog.h"
#include "characters/kit/FootScene.h"
#include "physics/kit/PhysKit.h"
#include "platform/Clock.h"

namespace {

using charkit::FootScene;
using charkit::FootWorld;

constexpr float kRoot = charkit::FootClips::kRootHeight;

class CharacterGround : public FootWorld {
protected:
    void TickWithInput(Character* c, const Vec4& input, int ticks = 1) {
        for (int t = 0; t < ticks; ++t) {
            c->SetMoveInput(input);
            Tick({c});
        }
    }
    static float Y(Character* c) { return c->GetPosition().y; }
};

TEST_F(CharacterGround, StepsDownFasterEachTickAndStartsOverAfterARise) {
    FootScene scene;
    Character* c = Player(Vec4(0, kRoot + 0.3f, 0, 1));
    EXPECT_FLOAT_EQ(Y(c), kRoot + 0.3f) << "the spawn's probe descends 0";
    std::vector<float> descents;
    for (int t = 0; t < 12 && Y(c) > kRoot; ++t) {
        const float before = Y(c);
        Tick({c});
        descents.push_back(before - Y(c));
    }
    ASSERT_GE(descents.size(), 4u);
    for (size_t i = 0; i + 1 < descents.size(); ++i) EXPECT_NEAR(descents[i], 0.006f * float(i + 1), 1e-5f) << i;
    EXPECT_FLOAT_EQ(Y(c), kRoot) << "stands on the ground";
    Tick({c});
    EXPECT_FLOAT_EQ(Y(c), kRoot);
    EXPECT_EQ(c->StepDownSpeed(), -1.0f);
    // Raised again: the descent starts from 0.
    c->SetPosition(Vec4(0, kRoot + 0.3f, 0, 1));
    Tick({c});
    EXPECT_FLOAT_EQ(Y(c), kRoot + 0.3f);
    Tick({c});
    EXPECT_NEAR(Y(c), kRoot + 0.3f - 0.006f, 1e-5f);
}

TEST_F(CharacterGround, OthersProbeEveryTenTicksAndFollowThePlaneBetween) {
    FootScene scene;
    KitGround::Slope(0.0f, 0.0f, 0.1f, 4);
    Character* c = Pedestrian(Vec4(0, kRoot, 0, 1));
    std::vector<int> probeTicks;
    for (int t = 0; t < 35; ++t) {
        KitGround::Reset();
        KitGround::Slope(0.0f, 0.0f, 0.1f, 4);
        TickWithInput(c, Vec4(0, 0, 0.01f, 0));
        if (KitGround::Calls() > 0) probeTicks.push_back(t);
        const Vec4 p = c->GetPosition();
        ASSERT_NEAR(p.y, kRoot + 0.1f * p.z, 1e-4f) << t;
    }
    // The spawn's forced check, then every ten ticks.
    ASSERT_EQ(probeTicks.size(), 4u);
    EXPECT_EQ(probeTicks[0], 0);
    EXPECT_EQ(probeTicks[2] - probeTicks[1], 10);
    EXPECT_EQ(probeTicks[3] - probeTicks[2], 10);
    EXPECT_GT(c->GetPosition().z, 0.3f);
}

TEST_F(CharacterGround, WithoutTheStepFlagAWallPutsHimBack) {
    FootScene scene;
    Character* c = Player(Vec4(0, kRoot, FootScene::kWallZ - 0.35f, 1));
    const float z = c->GetPosition().z;
    TickWithInput(c, Vec4(0, 0, 0.02f, 0));
    EXPECT_FLOAT_EQ(c->GetPosition().z, z) << "back where the tick began";
    WallContactRecord contact;
    EXPECT_TRUE(c->GetWallContact(&contact));
    EXPECT_LT(contact.normal.z, -0.9f) << "the wall's normal faces him";
    EXPECT_EQ(contact.point.w, 1.0f);
    // Walking away is not held.
    TickWithInput(c, Vec4(0, 0, -0.02f, 0));
    EXPECT_NEAR(c->GetPosition().z, z - 0.02f, 1e-5f);
}

TEST_F(CharacterGround, WithTheStepFlagAWallKeepsTheSpeedAndPushesTheRest) {
    FootScene scene;
    Character* c = Player(Vec4(0, kRoot, FootScene::kWallZ - 0.35f, 1));
    c->SetAnimCondition(Character::kDead);  // the step flag
    const float z = c->GetPosition().z;
    TickWithInput(c, Vec4(0, 0, 0.02f, 0));
    EXPECT_LT(c->GetPosition().z, z + 0.02f) << "pushed out of the wall";
    EXPECT_NEAR(c->AirVelocity().LengthXyz(), 0.02f * 120.0f, 1e-3f) << "the old speed";
    const Vec4 push = c->PushVelocity();
    ASSERT_GT(push.LengthXyz(), 0.1f);
    EXPECT_EQ(push.w, 0.0f);
    // Away from the wall the push decays to 0.3 of itself each tick.
    c->SetPosition(Vec4(0, kRoot, 0, 1));
    Tick({c});
    EXPECT_NEAR(c->PushVelocity().x, push.x * 0.3f, 1e-5f);
    EXPECT_NEAR(c->PushVelocity().z, push.z * 0.3f, 1e-5f);
}

TEST_F(CharacterGround, BodiesOverFiftyPushHimOutLighterOnesStopHimLikeAWall) {
    FootScene scene;
    struct Case {
        float mass;
        bool pushedOut;
    };
    for (const Case& k : {Case{600.0f, true}, Case{40.0f, false}}) {
        const float x = k.mass > 50.0f ? 10.0f : -10.0f;
        scene.Box(Vec4(x, 1.0f, 11.35f, 1), k.mass);
        Character* c = Player(Vec4(x, kRoot, 10.0f, 1));
        // Standing in contact at the spawn's probe, a heavy body pushes him out by 1.6 x 0.005.
        const float z = c->GetPosition().z;
        EXPECT_FLOAT_EQ(z, k.pushedOut ? 10.0f - 0.008f : 10.0f) << k.mass;
        TickWithInput(c, Vec4(0, 0, 0.02f, 0));
        if (k.pushedOut)
            EXPECT_NEAR(c->GetPosition().z, z + 0.02f - 1.6f * 0.02f, 1e-4f) << k.mass;
        else
            EXPECT_FLOAT_EQ(c->GetPosition().z, z) << k.mass;
        WallContactRecord contact;
        EXPECT_TRUE(c->GetWallContact(&contact)) << k.mass;
    }
}

TEST_F(CharacterGround, OnlyBodiesOverFiftyKnockDownAndTheirOwnerIsReported) {
    FootScene scene;
    charkit::EventPortLog ports;
    int vehicleStandIn = 0;
    auto* vehicle = reinterpret_cast<VehicleEntityBase*>(&vehicleStandIn);
    struct Case {
        float mass;
        bool owned, player, knockedDown;
    };
    float x = 10.0f;
    for (const Case& k : {Case{600.0f, true, false, true}, Case{600.0f, false, false, true},
                          Case{40.0f, true, false, false}, Case{600.0f, true, true, false}}) {
        PhysBody* box = scene.Box(Vec4(x, 1.0f, 11.35f, 1), k.mass);
        if (k.owned) scene.OwnBy(box, vehicle);
        Character* c = k.player ? Player(Vec4(x, kRoot, 10.0f, 1)) : Pedestrian(Vec4(x, kRoot, 10.0f, 1));
        x += 6.0f;
        // The box comes at him at 3 a second: over the pedestrian's 0.5, under the player's 15.
        const Vec4 v(0, 0, -3.0f, 0);
        PhysBody::SetLinearVelocity(box, &v);
        ports.entries.clear();
        ports.struck.clear();
        c->ForceGroundCheck();
        Tick({c});
        EXPECT_EQ(c->AirState() == 2 && c->AirKind() == 5, k.knockedDown) << k.mass << " " << k.player;
        const bool reported = k.knockedDown && k.owned;
        ASSERT_EQ(ports.struck.size(), reported ? 1u : 0u) << k.mass << " " << k.owned;
        if (reported) {
            EXPECT_EQ(ports.struck[0], vehicle);
        }
        EXPECT_EQ(ports.With("hit-cry").size(), k.knockedDown ? 1u : 0u);
    }
}

TEST_F(CharacterGround, CapsuleProbeFindsTheLowCeiling) {
    FootScene scene;
    Character* c = Player(Vec4(0, kRoot, 0, 1));
    CapsuleProbe probe;
    probe.Init();
    probe.position = Vec4(0, kRoot, FootScene::kCeilingZ - 1.0f, 1);
    EXPECT_EQ(c->ProbeCapsule(&probe), 2);
    EXPECT_EQ(probe.hit, 1);
    EXPECT_EQ(probe.second, 1);
    EXPECT_NEAR(probe.resultHeight, 0.0f, 1e-5f);
    probe.position = Vec4(0, kRoot, -2.0f, 1);
    c->ProbeCapsule(&probe);
    EXPECT_EQ(probe.hit, 0);
    // A body the probe leaves out (the car being got out of) is not in the way; the ground under
    // it still is.
    PhysBody* shell = scene.Box(Vec4(40, kRoot, 40, 1), 600.0f);
    probe.Init();
    probe.position = Vec4(40, kRoot, 40, 1);
    c->ProbeCapsule(&probe);
    EXPECT_EQ(probe.hit, 1);
    probe.Init();
    probe.position = Vec4(40, kRoot, 40, 1);
    probe.ignored = shell;
    c->ProbeCapsule(&probe);
    EXPECT_EQ(probe.hit, 0);
    EXPECT_EQ(probe.second, 1);
}

TEST_F(CharacterGround, HeavyBodiesUnderfootGetAnImpulseAndReportTheirOwner) {
    FootScene scene;
    charkit::EventPortLog log;
    int vehicleStandIn = 0;
    auto* vehicle = reinterpret_cast<VehicleEntityBase*>(&vehicleStandIn);
    scene.OwnBy(scene.heavy, vehicle);
    PhysBody* unowned = scene.Box(Vec4(30, -0.5f, 30, 1), 600.0f);
    scene.OwnBy(scene.light, vehicle);

    Character* c = Player(Vec4(20, kRoot + 0.5f, 20, 1));
    EXPECT_FLOAT_EQ(Y(c), kRoot + 0.5f) << "stands on the box";
    Vec4 v;
    PhysBody::GetLinearVelocity(scene.heavy, &v);
    EXPECT_LT(v.y, 0.0f) << "pressed down";
    ASSERT_EQ(log.stoodOn.size(), 1u);
    EXPECT_EQ(log.stoodOn[0], vehicle);

    // A light body takes no impulse and reports nothing; a heavy one without a listener
    // takes the impulse and reports nothing.
    Character* light = Player(Vec4(-20, kRoot + 0.5f, 20, 1));
    EXPECT_FLOAT_EQ(Y(light), kRoot + 0.5f);
    PhysBody::GetLinearVelocity(scene.light, &v);
    EXPECT_EQ(v.y, 0.0f);
    Character* bare = Player(Vec4(30, kRoot + 0.5f, 30, 1));
    EXPECT_FLOAT_EQ(Y(bare), kRoot + 0.5f);
    PhysBody::GetLinearVelocity(unowned, &v);
    EXPECT_LT(v.y, 0.0f);
    EXPECT_EQ(log.stoodOn.size(), 1u);
}

TEST_F(CharacterGround, StuckInTheAirLandsWhereItIsAndReusesTheResult) {
    FootScene scene;
    charkit::EventPortLog ports;
    Character* c = Pedestrian(Vec4(0, 5.0f, 0, 1));
    c->SetPosition(Vec4(0, 5.0f, 0, 1));
    c->SetAirState(2, 3);
    c->SetLandingHeight(1.072f);
    c->SetAirVelocity(Vec4(0, 0, 0, 0));
    GroundProbeResult none;
    none.hit = 0;
    // The spawn's own probe found no ground under it: the first stuck tick.
    for (int i = 0; i < 99; ++i) c->ApplyGroundResult(none);
    EXPECT_EQ(c->ProbeReuse(), 0) << "100 ticks are not yet stuck";
    c->ApplyGroundResult(none);
    EXPECT_EQ(c->ProbeReuse(), 1);
    Tick({c});
    EXPECT_EQ(c->AirState(), 3) << "landed";
    EXPECT_FLOAT_EQ(Y(c), 5.0f);
    EXPECT_EQ(c->ProbeReuse(), 1) << "within 0.1 of the place";
    EXPECT_EQ(ports.With("landing").size(), 1u);
    // The first probe beyond 0.1 of that place applies it once more and clears the flag.
    c->SetPosition(Vec4(0.2f, 5.0f, 0, 1));
    c->ForceGroundCheck();
    Tick({c});
    EXPECT_EQ(c->ProbeReuse(), 0);
}

// Put down where he hung in the air (a bail-out's slide held just over the ground ends so), he
// walks on: off that place, or later off a shelf's edge, the probe finds no ground and he falls
// to the ground below. The ticks he hung there belong to that one stay, not to the next fall,
// which would otherwise count as stuck at its first tick and put him down in mid-air again and
// again: walking on air, a little higher at each fall's start.
TEST_F(CharacterGround, PutDownWhereHeHungHeFallsAtTheNextEdge) {
    struct Case {
        const char* name;
        float shelf;   // the ground under the place he hung (below it: none within reach)
        float walkX;   // his move input, to his left (+x) or right, a tick
        int restTicks;  // standing still before he walks
    };
    const Case cases[] = {
        {"in mid-air, walking straight on", -1.0f, -0.02f, 0},
        {"on a shelf, walking off its edge a while later", 4.0f, -0.02f, 240},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FootScene scene;
        constexpr float kEdge = 9.0f;
        if (k.shelf > 0.0f) KitGround::Ledge(kEdge, 0.0f, k.shelf);
        const float hung = 5.0f;
        Character* c = Player(Vec4(10.0f, kRoot, 30.0f, 1));
        c->SetPosition(Vec4(10.0f, hung, 30.0f, 1));
        c->SetAirState(2, k.shelf > 0.0f ? 3 : 2);
        c->SetLandingHeight(kRoot);
        c->SetAirVelocity(Vec4(0, 0, 0, 0));
        GroundProbeResult none;
        none.hit = 0;
        // Held 101 ticks (by what, the probe does not see): put down where he is.
        for (int i = 0; i <= 100; ++i) c->ApplyGroundResult(none);
        ASSERT_EQ(c->ProbeReuse(), 1);
        TickWithInput(c, Vec4(0, 0, 0, 0), k.restTicks);
        float highest = 0.0f;
        int aboveTicks = 0, stood = -1;
        for (int t = 0; t < 6 * 120 && stood < 0; ++t) {
            TickWithInput(c, Vec4(k.walkX, 0, 0, 0));
            highest = std::max(highest, Y(c));
            if (Y(c) > kRoot + 2.0f && c->GetPosition().x < kEdge) ++aboveTicks;
            if (!c->IsAirborne() && Y(c) < kRoot + 0.01f) stood = t;
        }
        EXPECT_GE(stood, 0) << "still at " << Y(c) << " over x " << c->GetPosition().x << " after 6 s, air state "
                            << c->AirState() << " kind " << c->AirKind();
        EXPECT_LT(aboveTicks, 2 * 120) << "he walked on air";
        EXPECT_LT(highest, hung + 0.1f) << "he rose";
    }
}

// Leaving a moving car he stands on its floor, its body under him, and the exit carries him by
// the car's displacement each tick: carried once, he is thrown at the car's speed, and his own
// velocity alone moves him once thrown. On the same body with nothing carrying him, its velocity
// moves him.
TEST_F(CharacterGround, CarriedOutOfAMovingCarHeIsThrownAtItsSpeed) {
    for (const float speed : {15.0f, 25.0f, 30.0f}) {
        SCOPED_TRACE(speed);
        FootScene scene;
        // Lighter than 500: his stand gives it no impulse, its speed stays.
        PhysBody* car = scene.Box(Vec4(40.0f, -0.5f, 0.0f, 1.0f), 400.0f);
        const Vec4 velocity(speed, 0.0f, 0.0f, 0.0f), perTick(speed / 120.0f, 0.0f, 0.0f, 0.0f);
        PhysBody::SetLinearVelocity(car, &velocity);
        Character* c = Player(Vec4(39.5f, kRoot + 0.5f, 0.0f, 1));
        float x = c->GetPosition().x;
        Tick({c});
        EXPECT_NEAR(c->GetPosition().x - x, perTick.x, 1e-4f) << "on a moving body, its velocity moves him";
        for (int t = 0; t < 3; ++t) {
            x = c->GetPosition().x;
            c->RideWithVehicle(perTick);
            Tick({c});
            EXPECT_NEAR(c->GetPosition().x - x, perTick.x, 1e-4f) << "carried by the car, once";
        }
        // The exit's last tick hands the displacement, then ends in the bail-out.
        c->RideWithVehicle(perTick);
        c->BailOut();
        const Vec4 thrown = c->AirVelocity();
        EXPECT_NEAR(std::hypot(thrown.x, thrown.z), speed, 0.1f * speed);
        x = c->GetPosition().x;
        c->UpdateAnimation();
        c->Update();
        // (Less the air's drag of half a percent.)
        EXPECT_NEAR(c->GetPosition().x - x, perTick.x, 0.01f * perTick.x) << "the car's displacement not again";
        CharacterCollisionQueue::Shared().Run();
    }
}

TEST_F(CharacterGround, SixtyFourProbesOfATickAllRun) {
    FootScene scene;
    std::vector<Character*> cs;
    for (int i = 0; i < 64; ++i) cs.push_back(Pedestrian(Vec4(-3.0f + 0.1f * float(i), kRoot + 0.3f, -20, 1)));
    for (Character* c : cs) {
        ASSERT_EQ(c->StepDownSpeed(), 0.0f);
        c->ForceGroundCheck();
    }
    Tick(cs);
    EXPECT_EQ(CharacterCollisionQueue::Shared().PendingCount(), 0);
    for (Character* c : cs) EXPECT_FLOAT_EQ(c->StepDownSpeed(), 0.006f);
}

TEST_F(CharacterGround, TheProbePassIsTimedOnlyWhileAsked) {
    FootScene scene;
    platform::headless::UseRealClock(true);
    CharacterCollisionQueue& queue = CharacterCollisionQueue::Shared();
    std::vector<Character*> cs;
    // More than the queue holds: the tick runs it early once.
    for (int i = 0; i < 40; ++i) cs.push_back(Pedestrian(Vec4(-3.0f + 0.1f * float(i), kRoot + 0.3f, -20, 1)));
    auto probeAll = [&] {
        for (Character* c : cs) c->ForceGroundCheck();
        const int64_t before = platform::PerformanceCounter();
        Tick(cs);
        return platform::PerformanceCounter() - before;
    };
    probeAll();
    EXPECT_EQ(queue.RunCounts(), 0);
    queue.SetTiming(true);
    const int64_t tick = probeAll();
    EXPECT_GT(queue.RunCounts(), 0);
    EXPECT_LE(queue.RunCounts(), tick);
    queue.SetTiming(false);
    queue.ClearRunCounts();
    probeAll();
    EXPECT_EQ(queue.RunCounts(), 0);
    platform::headless::UseRealClock(false);
}

TEST_F(CharacterGround, ADestroyedCharacterLeavesNothingQueued) {
    FootScene scene;
    Character* gone = Pedestrian(Vec4(0, kRoot, 0, 1));
    Character* kept = Pedestrian(Vec4(2, kRoot, 0, 1));
    CharacterCollisionQueue& queue = CharacterCollisionQueue::Shared();
    queue.Push(gone);
    queue.Push(kept);
    queue.Push(gone);
    gone->MoveStep(Vec4(0, 0, 1, 0), 0, 0.0f);
    kept->MoveStep(Vec4(0, 0, 1, 0), 0, 0.0f);
    Destroy(gone);
    EXPECT_EQ(queue.PendingCount(), 1);
    queue.Run();
    ASSERT_EQ(MotionRecordList::Shared().Count(), 1);
    EXPECT_EQ(MotionRecordList::Shared().At(0).owner, kept);
    // Every entry is free again: 32 pushes fit without an early run.
    for (int i = 0; i < CharacterCollisionQueue::kEntries; ++i) queue.Push(kept);
    EXPECT_EQ(queue.PendingCount(), CharacterCollisionQueue::kEntries);
    queue.Run();
}

}  // namespace
