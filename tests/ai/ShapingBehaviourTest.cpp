// Movement shaping: obstacle avoidance (static test, rescans, probes and their responses),
// wander phases, cohesion and separation.
#include <gtest/gtest.h>

#include "ai/BehaviourState.h"
#include "ai/Behaviours.h"
#include "ai/PersonalityFile.h"
#include "ai/kit/AcpWriter.h"
#include "ai/kit/BehaviourKit.h"

namespace {
// The cast is unchecked, so this is valid only for a scene built with acp::kAvoid, and only after
// AssociatePersonality has succeeded, since it reads the character's state and its first slot.
ObstacleAvoidBehaviour* AvoiderOf(BehaviourScene& scene, Character* who) {
    return static_cast<ObstacleAvoidBehaviour*>(scene.StateOf(who)->Slot(0, 0).behaviour);
}
}  // namespace

TEST(ShapingBehaviours, StaticObstacleTestIgnoresLargeOnesAndStandingCharacters) {
    // With the character at the origin facing +z, centre.z reads as distance ahead and centre.x as
    // sideways offset.
    const Vec4 p(0, 0, 0, 1), f(0, 0, 1, 0);
    struct Case {
        StaticObstacle o;
        float length;
        bool inWay;
    };
    // Each later row changes one value of the first. In the third, 6 ahead is past 4.0 + 0.5 =
    // 4.5, so the obstacle is still out of reach.
    const Case cases[] = {
        {{0, Vec4(0.5f, 0, 3, 1), 0.5f}, 4.0f, true},
        {{0, Vec4(0.5f, 0, 3, 1), 1.01f}, 4.0f, false},  // radius over 1.0
        {{0, Vec4(0.5f, 0, 6, 1), 0.5f}, 4.0f, false},   // beyond L + radius
        {{0, Vec4(0.5f, 0, -3, 1), 0.5f}, 4.0f, false},  // behind
        {{0, Vec4(1.6f, 0, 3, 1), 0.5f}, 4.0f, false},   // beside
    };
    for (const Case& c : cases) {
        Vec4 avoid;
        EXPECT_EQ(ObstacleAvoidBehaviour::ObstacleInWay(c.o, p, f, c.length, &avoid), c.inWay) << c.o.centre.z;
        // The avoid vector is checked only for a hit. An obstacle at x = +0.5 must steer towards
        // -x, away from it.
        if (c.inWay) {
            EXPECT_FLOAT_EQ(avoid.x, -0.5f);
        }
    }
    BehaviourScene scene(OneBehaviourImage(acp::kAvoid));
    scene.world.obstacles = {{0, Vec4(0.2f, 0, 1, 1), 0.5f}};
    Character* who = scene.world.Add(KitActor{});  // speed 0
    ASSERT_TRUE(scene.manager->AssociatePersonality(who, 1, nullptr));
    scene.Run(3);
    EXPECT_TRUE(scene.world.submitted.empty());
    // Move steps may still be recorded at speed 0, but they have to be zero vectors; having none
    // at all passes too.
    for (const KitEvent& e : scene.world.Events("MoveStep", who)) EXPECT_EQ(e.v.LengthSquared(), 0.0f);
}

TEST(ShapingBehaviours, RescanAfter240UpdatesOrFourUnits) {
    BehaviourScene scene(OneBehaviourImage(acp::kAvoid));
    KitActor a;
    a.speed = 1.0f;
    Character* who = scene.world.Add(a);
    ASSERT_TRUE(scene.manager->AssociatePersonality(who, 1, nullptr));
    ObstacleAvoidBehaviour* avoid = AvoiderOf(scene, who);
    // Drive the behaviour directly so its slot interval does not matter.
    int32_t action = 0, mode = 1;
    float turn = 0.0f;
    Vec4 steering;
    // This is a reference to the shared block that behaviours read, so each later write to
    // block.position is what the next direct Update sees.
    CurrentCharacterBlock& block = behaviour_globals::Current();
    block.position = Vec4(0, 0, 0, 1);
    block.forward = Vec4(0, 0, 1, 0);
    block.speed = 1.0f;
    // Taken after association, so queries made while the personality was being attached do not
    // count.
    const int32_t start = scene.world.obstacleQueries;
    for (int u = 1; u <= 240; ++u) avoid->Update(&action, &turn, &steering, &mode);
    EXPECT_EQ(scene.world.obstacleQueries, start);
    avoid->Update(&action, &turn, &steering, &mode);
    EXPECT_EQ(scene.world.obstacleQueries, start + 1);  // the 241st
    // The 241st update scanned at the origin, and the distance is measured from there. Exactly 4.0
    // is not enough and 4.01 is. Only one or two updates have passed since that scan, so the
    // update count cannot be the cause.
    block.position = Vec4(0, 0, 4.0f, 1);
    avoid->Update(&action, &turn, &steering, &mode);
    EXPECT_EQ(scene.world.obstacleQueries, start + 1);
    block.position = Vec4(0, 0, 4.01f, 1);
    avoid->Update(&action, &turn, &steering, &mode);
    EXPECT_EQ(scene.world.obstacleQueries, start + 2);
}

TEST(ShapingBehaviours, ProbesAndTheirResponses) {
    BehaviourScene scene(OneBehaviourImage(acp::kAvoid));
    KitActor a;
    a.speed = 2.0f;
    // Coordinates away from zero make the expected starts prove offsets from the character: 0.65
    // down, 0.2 ahead for the first probe, and 0.2 to either side for the other two.
    a.position = Vec4(1, 5, 1, 1);
    Character* who = scene.world.Add(a);
    ASSERT_TRUE(scene.manager->AssociatePersonality(who, 1, nullptr));
    scene.Run(1);
    // One update submits all three probes, and their order matters here: ahead, then the +x side,
    // then the -x side.
    ASSERT_EQ(scene.world.submitted.size(), 3u);
    const AiProbeRequest& ahead = scene.world.submitted[0];
    EXPECT_FLOAT_EQ(ahead.start.x, 1.0f);
    EXPECT_FLOAT_EQ(ahead.start.y, 5.0f - 0.65f);
    EXPECT_FLOAT_EQ(ahead.start.z, 1.2f);
    EXPECT_FLOAT_EQ(ahead.length, 2.6f);
    EXPECT_FLOAT_EQ(scene.world.submitted[1].length, 0.75f);
    EXPECT_FLOAT_EQ(scene.world.submitted[1].start.x, 1.2f);
    EXPECT_FLOAT_EQ(scene.world.submitted[2].start.x, 0.8f);
    for (const AiProbeRequest& r : scene.world.submitted) EXPECT_EQ(r.mask, 383);

    const Vec4 heading(0, 0, 1, 0), forward(0, 0, 2, 0);
    // Indexed like the probes. The second normal faces -x, as a wall on the +x side would, and the
    // third is its mirror.
    const Vec4 normals[3] = {Vec4(0, 0, -1, 0), Vec4(-1, 0, 0, 0), Vec4(1, 0, 0, 0)};
    struct Case {
        int32_t mask;
        bool run;
        Vec4 expected;
    };
    // Bit 0 of the mask is the probe ahead, bits 1 and 2 the sides. Mask 1 gives 12 times the
    // first normal, while mask 3 gives 12 times the second normal alone, turning away from the
    // blocked side. Both sides without the front (6) cancel to nothing, and all three (7) push
    // back by 240 unless run is set.
    const Case cases[] = {
        {0, false, Vec4(0, 0, 0, 0)},   {1, false, Vec4(0, 0, -12, 0)}, {3, false, Vec4(-12, 0, 0, 0)},
        {5, false, Vec4(12, 0, 0, 0)},  {6, false, Vec4(0, 0, 0, 0)},   {7, false, Vec4(0, 0, -240, 0)},
        {7, true, Vec4(0, 0, 0, 0)},    {1, true, Vec4(0, 0, 0, 0)},    {2, true, Vec4(0, 0, 12, 0)},
    };
    for (const Case& c : cases) {
        const Vec4 r = ObstacleAvoidBehaviour::ProbeResponse(c.mask, c.run, heading, forward, normals);
        EXPECT_FLOAT_EQ(r.x, c.expected.x) << c.mask << c.run;
        EXPECT_FLOAT_EQ(r.z, c.expected.z) << c.mask << c.run;
    }
    // Stopping cancels the pending request.
    scene.manager->RemoveCharacter(who);
    // Three probes were submitted, yet removal records a single cancel.
    EXPECT_EQ(scene.world.cancelled.size(), 1u);
}

TEST(ShapingBehaviours, WanderPhasesStartAt120To149ThenFollowTheDraw) {
    struct Case {
        uint32_t r;
        int32_t length;
    };
    // The word is taken modulo 720, and a remainder under 64 becomes 120. So 720 leaves 0 and
    // gives 120, 820 leaves 100, and 0xffffffff leaves 255.
    const Case cases[] = {{0, 120}, {63, 120}, {64, 64}, {719, 719}, {720, 120}, {720 + 100, 100}, {0xffffffffu, 255}};
    for (const Case& c : cases) EXPECT_EQ(WanderBehaviour::PhaseFromWord(c.r), c.length) << c.r;
    BehaviourScene scene(OneBehaviourImage(acp::kWander, {}, 32));
    for (int i = 0; i < 32; ++i) {
        Character* who = scene.world.Add(KitActor{});
        ASSERT_TRUE(scene.manager->AssociatePersonality(who, 1, nullptr));
        // Read straight after association, before any update runs, so this is the starting length
        // and not a later draw from the wider 64 to 719 range.
        auto* w = static_cast<WanderBehaviour*>(scene.StateOf(who)->Slot(0, 0).behaviour);
        EXPECT_GE(w->PhaseLength(), 120);
        EXPECT_LE(w->PhaseLength(), 149);
    }
}

TEST(ShapingBehaviours, CohesionAndSeparation) {
    {
        BehaviourScene scene(OneBehaviourImage(acp::kCohesion));
        Character* lone = scene.world.Add(KitActor{});
        ASSERT_TRUE(scene.manager->AssociatePersonality(lone, 1, nullptr));
        int32_t action = 0, mode = 1;
        float turn = 0.0f;
        Vec4 steering(0, 0, 0, 0);
        Behaviour* b = scene.StateOf(lone)->Slot(0, 0).behaviour;
        behaviour_globals::Current().position = Vec4(0, 0, 0, 1);
        EXPECT_EQ(b->Update(&action, &turn, &steering, &mode), 0);
        KitActor mate;
        mate.position = Vec4(0, 0, 2, 1);
        // No scene.Run follows, so cohesion has to find the newcomer during the Update call
        // itself, unlike separation below, which needs the seen list.
        scene.world.Add(mate);
        EXPECT_EQ(b->Update(&action, &turn, &steering, &mode), 1);
        EXPECT_FLOAT_EQ(steering.z, 1.0f);
    }
    struct Case {
        float x;
        bool counted;
    };
    // The pairs bracket both limits: the near one lies between 0.001 and 0.004, which drops
    // characters at practically the same spot, and the far one between 3.9 and 4.1.
    const Case cases[] = {{0.001f, false}, {0.004f, true}, {3.9f, true}, {4.1f, false}};
    for (const Case& c : cases) {
        BehaviourScene scene(OneBehaviourImage(acp::kSeparation));
        KitActor me;
        // Facing +x puts the other character straight ahead, where perception can see it.
        me.forward = Vec4(1, 0, 0, 0);
        Character* who = scene.world.Add(me);
        ASSERT_TRUE(scene.manager->AssociatePersonality(who, 1, nullptr));
        KitActor other;
        other.position = Vec4(c.x, 0, 0, 1);
        scene.world.Add(other);
        scene.Run(1);  // perception fills the seen list
        int32_t action = 0, mode = 1;
        float turn = 0.0f;
        Vec4 steering(0, 0, 0, 0);
        behaviour_globals::Current().position = Vec4(0, 0, 0, 1);
        const int32_t code = scene.StateOf(who)->Slot(0, 0).behaviour->Update(&action, &turn, &steering, &mode);
        EXPECT_EQ(code, c.counted ? 1 : 0) << c.x;
        if (c.counted) {
            // The push is the whole offset reversed, so it grows with distance: 3.9 away gives
            // -3.9, and 0.004 away only -0.004.
            EXPECT_FLOAT_EQ(steering.x, -c.x) << c.x;
        }
    }
}
