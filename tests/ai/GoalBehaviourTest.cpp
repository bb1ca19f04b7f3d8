// Goal behaviours: go to a point (turn inside the arrive radius, linear inside the slow radius),
// waypoints (reached under 0.1, heading settled at 0.03) and path following (turn back, finish,
// ping-pong waits, a wandered lane dropped for a target).
#include <gtest/gtest.h>

#include <cmath>

#include "ai/BehaviourState.h"
#include "ai/Behaviours.h"
#include "ai/PersonalityFile.h"
#include "ai/kit/AcpWriter.h"
#include "ai/kit/BehaviourKit.h"
#include "traffic/PathSegmentRange.h"
#include "traffic/RoadNet.h"
#include "traffic/kit/RoadNetWriter.h"

namespace {

std::vector<uint8_t> GoToImage(float arrive, float slow) {
    return OneBehaviourImage(acp::kGoTo, {AcpWriter::F(arrive), AcpWriter::F(slow)});
}

// Moves each character by its last move command's steering per update (a kinematic stand-in).
void StepGoalActors(BehaviourScene& scene, int updates, float scale) {
    for (int i = 0; i < updates; ++i) {
        scene.world.ClearEvents();
        scene.manager->Update();
        for (const KitEvent& e : scene.world.Events("MoveStep")) {
            KitActor& a = scene.world.Of(e.who);
            a.position.x += e.v.x * scale;
            a.position.z += e.v.z * scale;
            a.heading = WrapHeading(a.heading - e.f / 120.0f);
            a.forward = Vec4(std::sin(a.heading), 0.0f, std::cos(a.heading), 0.0f);
        }
    }
}

}  // namespace

TEST(GoalBehaviours, GoToTurnsInsideTheArriveRadiusAndSlowsLinearly) {
    struct Case {
        float distance;
        float expectedLength;  // speed limit 4, slow radius 8, arrive 2
    };
    const Case cases[] = {{16.0f, 4.0f}, {8.0f, 4.0f}, {4.0f, 2.0f}, {3.0f, 1.5f}, {1.0f, 0.0f}};
    for (const Case& c : cases) {
        BehaviourScene scene(GoToImage(2.0f, 8.0f));
        KitActor a;
        a.heading = 1.0f;
        Character* who = scene.world.Add(a);
        ASSERT_TRUE(scene.manager->AssociatePersonality(who, 1, nullptr));
        scene.manager->SetTargetPosition(who, Vec4(0, 0, c.distance, 1));
        scene.Run(1);
        const auto moves = scene.world.Events("MoveStep", who);
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_NEAR(moves[0].v.Length(), c.expectedLength, 1e-5f) << c.distance;
        if (c.distance <= 2.0f) {
            EXPECT_NEAR(moves[0].f, 1.0f * 120.0f, 1e-3f) << "turn a x 120";
        }
    }
    // Inside the radius the turn stops once the heading error is under 0.01.
    BehaviourScene scene(GoToImage(2.0f, 8.0f));
    KitActor a;
    a.heading = 0.009f;
    Character* who = scene.world.Add(a);
    ASSERT_TRUE(scene.manager->AssociatePersonality(who, 1, nullptr));
    scene.manager->SetTargetPosition(who, Vec4(0, 0, 1, 1));
    scene.Run(1);
    EXPECT_EQ(scene.world.Events("MoveStep", who).at(0).f, 0.0f);
}

TEST(GoalBehaviours, WaypointTurnsWalksAndSettlesItsHeading) {
    BehaviourScene scene(OneBehaviourImage(acp::kWaypoint));
    KitActor a;
    a.heading = 0.5f;
    Character* who = scene.world.Add(a);
    ASSERT_TRUE(scene.manager->AssociatePersonality(who, 1, nullptr));
    const Vec4 near(0.05f, 0.0f, 0.05f, 0.02f);  // under 0.1 away, heading 0.02
    scene.manager->SetWaypoints(who, &near, 1);
    scene.Run(1);
    // Reached at once: only the turn to the heading (0.5 - 0.02) x 120.
    auto moves = scene.world.Events("MoveStep", who);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].v.LengthSquared(), 0.0f);
    EXPECT_NEAR(moves[0].f, 0.48f * 120.0f, 1e-3f);
    scene.world.Of(who).heading = 0.045f;  // within 0.03 of 0.02: done, the first target cleared
    scene.Run(1);
    EXPECT_EQ(scene.StateOf(who)->Waypoint(0).usePoint, 0);

    // A far point: a turn on the spot first, then the walk scaled to 100, then the heading.
    const Vec4 far(0.0f, 0.0f, 5.0f, 1.0f);
    scene.world.Of(who).heading = 0.3f;
    scene.manager->SetWaypoints(who, &far, 1);
    scene.world.ClearEvents();
    scene.Run(1);
    EXPECT_EQ(scene.world.Events("MoveStep", who).at(0).v.LengthSquared(), 0.0f);
    StepGoalActors(scene, 200, 1.0f / 120.0f / 25.0f);
    EXPECT_NEAR(scene.world.Of(who).position.z, 5.0f, 0.15f);
    EXPECT_LT(std::fabs(WrapHeading(scene.world.Of(who).heading - 1.0f)), 0.031f);
    // More points than the personality has targets: clamped.
    const Vec4 many[4] = {far, far, far, far};
    scene.manager->SetWaypoints(who, many, 4);
    scene.manager->ClearWaypoints(who, 4);
}

TEST(GoalBehaviours, PlainPathTurnsBackAndFinishesAtItsStart) {
    BehaviourScene scene(OneBehaviourImage(acp::kFollowPath, {AcpWriter::F(1.0f)}));
    Character* who = scene.world.Add(KitActor{});
    ASSERT_TRUE(scene.manager->AssociatePersonality(who, 1, nullptr));
    const Vec4 line[2] = {Vec4(0, 0, 0, 1), Vec4(0, 0, 10, 1)};
    scene.manager->SetPath(who, line, 2, 2.0f, 0);
    auto* follow = static_cast<FollowPathBehaviour*>(scene.StateOf(who)->PathFollow());
    scene.world.Of(who).position = Vec4(0, 0, 10, 1);
    scene.Run(1);
    EXPECT_EQ(follow->Direction(), 2);
    EXPECT_FALSE(follow->Finished());
    scene.world.Of(who).position = Vec4(0, 0, 0, 1);
    scene.Run(1);
    EXPECT_TRUE(follow->Finished());
    EXPECT_EQ(scene.manager->GetBehaviourValue(who), 0.0f);
    EXPECT_EQ(scene.manager->FindRecord(who)->path != nullptr, true);
}

TEST(GoalBehaviours, PingPongWaitsTwoSecondsAtItsStart) {
    // arrive 1, signal 0, reaction 0, stance 0, ping-pong 1, run 0, end wait 2.0
    BehaviourScene scene(OneBehaviourImage(
        acp::kFollowPath, {AcpWriter::F(1.0f), 0, 0, 0, 1, 0, AcpWriter::F(2.0f), 0, 0, 0}));
    Character* who = scene.world.Add(KitActor{});
    ASSERT_TRUE(scene.manager->AssociatePersonality(who, 1, nullptr));
    const Vec4 line[2] = {Vec4(0, 0, 0, 1), Vec4(0, 0, 10, 1)};
    scene.manager->SetPath(who, line, 2, 2.0f, 1);
    auto* follow = static_cast<FollowPathBehaviour*>(scene.StateOf(who)->PathFollow());
    scene.world.Of(who).position = Vec4(0, 0, 10, 1);
    scene.Run(1);
    ASSERT_EQ(follow->Direction(), 2);
    scene.world.Of(who).position = Vec4(0, 0, 0, 1);
    scene.Run(1);
    EXPECT_EQ(follow->WaitCountdown(), 240.0f);
    EXPECT_EQ(scene.world.Count("UseObject", who), 1);
    scene.world.ClearEvents();
    scene.Run(239);
    EXPECT_GT(follow->WaitCountdown(), 0.0f);
    scene.Run(1);
    EXPECT_EQ(follow->WaitCountdown(), 0.0f);
    EXPECT_FALSE(follow->Finished());
}

TEST(GoalBehaviours, WanderedLaneIsDroppedWhenTheStateGetsATarget) {
    // lane-wander flag (parameter 9)
    BehaviourScene scene(OneBehaviourImage(acp::kFollowPath, {AcpWriter::F(1.0f), 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    Character* who = scene.world.Add(KitActor{});
    Character* other = scene.world.Add(KitActor{});
    ASSERT_TRUE(scene.manager->AssociatePersonality(who, 1, nullptr));
    const int fakeLane = 0;
    scene.manager->SetFollowLane(who, reinterpret_cast<const RoadLane*>(&fakeLane));
    auto* follow = static_cast<FollowPathBehaviour*>(scene.StateOf(who)->PathFollow());
    ASSERT_NE(follow->Lane(), nullptr);
    scene.manager->SetTarget(who, other);
    scene.Run(1);
    EXPECT_EQ(follow->Lane(), nullptr);
}

TEST(GoalBehaviours, LaneWandererTracksAgainAfterSixteenUpdates) {
    std::vector<uint8_t> block = WriteStraightRoad();
    RoadNet net;
    ASSERT_TRUE(RoadNet::Open(block.data(), uint32_t(block.size()), &net));
    const RoadLane* lane = net.Lane(0);
    ASSERT_NE(lane, nullptr);
    PathSegment seg;
    seg.InitLane(net, lane);
    BehaviourScene scene(OneBehaviourImage(acp::kFollowPath, {AcpWriter::F(1.0f), 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    scene.world.roads = &net;
    KitActor a;
    a.position = seg.PositionAt(0.5f);
    a.position.w = 1.0f;
    a.forward = Vec4(1, 0, 0, 0);
    Character* who = scene.world.Add(a);
    ASSERT_TRUE(scene.manager->AssociatePersonality(who, 1, nullptr));
    scene.manager->SetFollowLane(who, lane);
    auto* follow = static_cast<FollowPathBehaviour*>(scene.StateOf(who)->PathFollow());
    scene.Run(1);  // standing on the lane: the nearest point is under the arrive distance
    EXPECT_FALSE(follow->Tracking());
    EXPECT_FLOAT_EQ(scene.world.Events("MoveStep", who).back().v.Length(), 2.0f);
    for (int u = 1; u <= 15; ++u) {
        scene.Run(1);
        EXPECT_FLOAT_EQ(scene.world.Events("MoveStep", who).back().v.Length(), 1.0f) << u;
    }
    scene.Run(1);  // the 16th: tracking again (and at once settling, still on the lane)
    EXPECT_FLOAT_EQ(scene.world.Events("MoveStep", who).back().v.Length(), 2.0f);
    EXPECT_EQ(scene.world.Count("RequestSpeedLimit", who), 17);
}

// A lane wanderer leaves a lane only at the end it did not come in by, for the listed lane whose
// entry point is nearest; an end with nothing listed turns it round on the same lane.
TEST(GoalBehaviours, LaneWandererSwitchesLanesAtTheEndItDidNotEnterBy) {
    struct Case {
        bool farEndListed;
    };
    for (const Case c : {Case{true}, Case{false}}) {
        SCOPED_TRACE(c.farEndListed ? "far end listed" : "nothing listed at the far end");
        RoadNetWriter writer = StraightRoadWriter();
        if (!c.farEndListed) writer.SetLaneSuccessors(0, 1, {});
        std::vector<uint8_t> block = writer.Build();
        RoadNet net;
        ASSERT_TRUE(RoadNet::Open(block.data(), uint32_t(block.size()), &net));
        const RoadLane* forward = net.Lane(0);
        const RoadLane* backward = net.Lane(1);
        BehaviourScene scene(OneBehaviourImage(acp::kFollowPath, {AcpWriter::F(1.0f), 0, 0, 0, 0, 0, 0, 0, 0, 1}));
        scene.world.roads = &net;
        Character* who = scene.world.Add(KitActor{});
        ASSERT_TRUE(scene.manager->AssociatePersonality(who, 1, nullptr));
        auto place = [&](const RoadLane* lane, float t) {
            PathSegment seg;
            seg.InitLane(net, lane);
            Vec4 at = seg.PositionAt(t);
            at.w = 1.0f;
            scene.world.Of(who).position = at;
        };
        scene.manager->SetFollowLane(who, forward);
        auto* follow = static_cast<FollowPathBehaviour*>(scene.StateOf(who)->PathFollow());
        const int32_t startDirection = follow->Direction();

        // The start end of a lane entered there: it stays (settling first, then tracking).
        place(forward, 0.0f);
        scene.Run(20);
        EXPECT_EQ(follow->Lane(), forward);
        EXPECT_EQ(follow->Direction(), startDirection);

        // The far end.
        place(forward, 0.998f);
        for (int u = 0; u < 20 && follow->Lane() == forward && follow->Direction() == startDirection; ++u) scene.Run(1);
        if (!c.farEndListed) {
            EXPECT_EQ(follow->Lane(), forward);
            EXPECT_EQ(follow->Direction(), startDirection == 1 ? 2 : 1);
            continue;
        }
        ASSERT_EQ(follow->Lane(), backward) << "listed with the top bit: entered at its far end";
        EXPECT_EQ(follow->Direction(), 2);
        EXPECT_FLOAT_EQ(follow->EntryParameter(), 1.0f);

        // Back along it to its start end, whose listed lane is entered at its start.
        place(backward, 0.002f);
        for (int u = 0; u < 40 && follow->Lane() == backward; ++u) scene.Run(1);
        ASSERT_EQ(follow->Lane(), forward);
        EXPECT_EQ(follow->Direction(), 1);
        EXPECT_FLOAT_EQ(follow->EntryParameter(), 0.0f);
        EXPECT_FLOAT_EQ(follow->GetValue(), 0.0f);
    }
}
