// Threat behaviours: the attacker's sidesteps, the police hold at low heat, shot pacing and the
// line of fire; dodging vehicles; fleeing armed characters and the alarm point.
#include <gtest/gtest.h>

#include "ai/BehaviourState.h"
#include "ai/Behaviours.h"
#include "ai/PersonalityFile.h"
#include "ai/kit/AcpWriter.h"
#include "ai/kit/BehaviourKit.h"

namespace {

// type 6: parameter, take-cover, sidestep, burst, pause, second sidestep, reload, pause-stance, provocable
std::vector<uint8_t> AttackImage(uint32_t sidestep) {
    // Values are positional and must keep the order listed above. Fractions go through
    // AcpWriter::F while flags are written as plain integers; only the first sidestep flag varies
    // between tests.
    return OneBehaviourImage(acp::kAttack, {AcpWriter::F(12.0f), 0, sidestep, AcpWriter::F(1.5f), AcpWriter::F(1.0f), 0,
                                            0, 0, 0});
}

// Valid only for a scene built from AttackImage, after association, because the cast is unchecked.
AttackBehaviour* AttackerOf(BehaviourScene& scene, Character* who) {
    return static_cast<AttackBehaviour*>(scene.StateOf(who)->Attack());
}

}  // namespace

TEST(ThreatBehaviours, SidestepOnlyWhenHitStandingAboutOneInFour) {
    BehaviourScene scene(AttackImage(1));
    KitActor a;
    a.category = 2;
    Character* who = scene.world.Add(a);
    ASSERT_TRUE(scene.manager->AssociatePersonality(who, 1, nullptr));
    KitActor& me = scene.world.Of(who);
    // Hit while moving: nothing.
    me.speed = 1.0f;
    // A hit is nothing more than health being lower at the next update; no separate damage call is
    // made.
    me.health -= 1.0f;
    scene.Run(1);
    // Rays are cast only once a sidestep is being considered, so a count of zero shows the hit was
    // dropped before that stage.
    EXPECT_EQ(scene.world.Count("RayCast"), 0);
    // Hit standing, many times: about a quarter draw a sidestep.
    me.speed = 0.0f;
    int sidesteps = 0;
    // A quarter of 400 hits is 100 expected sidesteps. The bounds of 60 and 140 lie more than four
    // standard deviations away (about 8.7 each), so chance alone should not fail the test. Each
    // hit costs 0.01, or 4 health in total.
    for (int i = 0; i < 400; ++i) {
        scene.world.ClearEvents();
        me.health -= 0.01f;
        scene.Run(1);
        for (const KitEvent& e : scene.world.Events("RequestAction", who))
            if (e.a >= 168 && e.a <= 171) ++sidesteps;
    }
    EXPECT_GT(sidesteps, 60);
    EXPECT_LT(sidesteps, 140);
}

TEST(ThreatBehaviours, SidestepSideChoiceAgainstTheProbes) {
    BehaviourScene scene(AttackImage(1));
    Character* who = scene.world.Add(KitActor{});
    ASSERT_TRUE(scene.manager->AssociatePersonality(who, 1, nullptr));
    AttackBehaviour* attack = AttackerOf(scene, who);
    behaviour_globals::Current().forward = Vec4(0, 0, 1, 0);
    // Find draws that pass the one-in-four gate, then script the probes.
    struct Case {
        std::vector<float> rays;
        bool any;
        bool roomOnly;  // 169 or 171
    };
    // A side needs at least 2.0 of room. In the first row 1.0 fails and 3.0 passes, in the second
    // both fall short, and in the third exactly 2.0 is enough at the first probe.
    const Case cases[] = {{{1.0f, 3.0f}, true, true}, {{1.5f, 1.9f}, false, false}, {{2.0f}, true, true}};
    for (const Case& c : cases) {
        int32_t a = 0;
        for (int tries = 0; tries < 200 && a == 0; ++tries) {
            // Refilled on every try so that the draw which passes the gate starts from the first
            // scripted answer.
            scene.world.rayAnswers.assign(c.rays.begin(), c.rays.end());
            scene.world.ClearEvents();
            a = attack->ChooseSidestep(true);
            // A result of 0 can mean either that the gate refused or that neither side had room;
            // only the ray count tells them apart. Once rays were cast the loop stops, whatever
            // the result.
            if (scene.world.Count("RayCast") == 0) continue;  // the gate said no
            break;
        }
        if (!c.any) {
            EXPECT_EQ(a, 0);
            // Both sides must have been probed before giving up.
            EXPECT_EQ(scene.world.Count("RayCast"), 2);
            continue;
        }
        EXPECT_TRUE(a == 169 || a == 171) << a;
        for (const KitEvent& e : scene.world.Events("RayCast")) {
            EXPECT_EQ(e.a, 383);
            EXPECT_EQ(e.f, 6.0f);
        }
    }
}

TEST(ThreatBehaviours, PoliceHoldAtLowHeatAndFireFromAQuarter) {
    struct Case {
        float heat;
        bool fires;
    };
    // The limit is inclusive: a heat of exactly 0.25 already fires.
    const Case cases[] = {{0.2f, false}, {0.25f, true}, {0.9f, true}};
    for (const Case& c : cases) {
        BehaviourScene scene(AttackImage(0));
        KitActor p;
        p.category = 0;
        p.position = Vec4(0, 0, 5, 1);
        Character* player = scene.world.Add(p);
        KitActor cop;
        cop.category = 1;
        cop.weapon = AiWeaponInfo{true, 10, 2, 200};
        cop.target = AiTargetInfo{1, player, p.position};
        Character* officer = scene.world.Add(cop);
        scene.world.heat[player] = c.heat;
        scene.world.traceAnswer = 12;
        // The table is flat with 13 entries per row, so this entry is how category 1 regards
        // category 0. The friend in the line-of-fire test is stored as 0 instead.
        scene.world.relations[1 * 13 + 0] = 1;
        ASSERT_TRUE(scene.manager->AssociatePersonality(officer, 1, nullptr));
        scene.Run(320);
        // The count is tested first so that front() is never called on an empty list. The first
        // trigger event must be a press (1), not a release.
        EXPECT_EQ(scene.world.Count("SetTrigger", officer) > 0 &&
                      scene.world.Events("SetTrigger", officer).front().a == 1,
                  c.fires)
            << c.heat;
        // The rest concerns only the officer who holds fire: 320 updates in range leave the player
        // free, and one more makes the arrest.
        if (c.fires) continue;
        EXPECT_EQ(scene.world.Count("SetHeld", player), 0);
        scene.Run(1);  // the 321st update in range
        EXPECT_EQ(scene.world.Count("SetHeld", player), 1);
        const auto actions = scene.world.Events("RequestAction", player);
        ASSERT_EQ(actions.size(), 1u);
        // The action is requested of the player being held, not of the officer.
        EXPECT_EQ(actions[0].a, 172);
    }
    EXPECT_EQ(AttackBehaviour::ShotUpdates(200), 36);
    EXPECT_EQ(AttackBehaviour::ShotUpdates(0), 0);
}

TEST(ThreatBehaviours, ShooterReleasesTheTriggerWithAFriendFirstInLine) {
    BehaviourScene scene(AttackImage(0));
    KitActor t;
    t.category = 2;
    t.position = Vec4(0, 0, 8, 1);
    Character* target = scene.world.Add(t);
    KitActor s;
    s.category = 3;
    s.weapon = AiWeaponInfo{true, 10, 2, 0};
    s.target = AiTargetInfo{1, target, t.position};
    Character* shooter = scene.world.Add(s);
    scene.world.relations[3 * 13 + 3] = 0;  // category 3 first on the line: a friend
    scene.world.traceAnswer = 2;
    ASSERT_TRUE(scene.manager->AssociatePersonality(shooter, 1, nullptr));
    scene.Run(3);
    const auto triggers = scene.world.Events("SetTrigger", shooter);
    // Without this check the loop below would pass even if the shooter never touched the trigger.
    ASSERT_FALSE(triggers.empty());
    for (const KitEvent& e : triggers) EXPECT_EQ(e.a, 0);
}

TEST(ThreatBehaviours, DodgeLasts32UpdatesHalvingAndReportsNearMisses) {
    BehaviourScene scene(OneBehaviourImage(acp::kDodge));
    KitActor walker;
    walker.category = 3;  // category 12 would shout variant set 4
    Character* who = scene.world.Add(walker);
    ASSERT_TRUE(scene.manager->AssociatePersonality(who, 1, nullptr));
    // A fast car heading straight at the character from 10 away along +x.
    scene.world.colliders = {{Vec4(-10, 0, 0, 1), Vec4(1, 0, 0, 0), 16.0f, 0}};
    scene.Run(1);
    EXPECT_EQ(scene.world.Count("OnNearMiss"), 1);
    EXPECT_EQ(scene.world.Count("LookAtThreat", who), 1);
    EXPECT_EQ(scene.world.Count("Voice2", who), 1);
    // With the car gone, the following steps can come only from the dodge already under way.
    scene.world.colliders.clear();
    float last = scene.world.Events("MoveStep", who).back().v.Length();
    EXPECT_FLOAT_EQ(last, 120.0f);
    // Starting from 120, the steps go 60, 30, 15 and so on, down to 120 / 2^31 at update 32.
    // EXPECT_FLOAT_EQ compares relative to the size of the values, so the check still means
    // something at that scale.
    for (int u = 2; u <= 32; ++u) {
        scene.Run(1);
        const float now = scene.world.Events("MoveStep", who).back().v.Length();
        EXPECT_FLOAT_EQ(now, last * 0.5f) << u;
        last = now;
    }
    scene.world.ClearEvents();
    scene.Run(1);
    EXPECT_EQ(scene.world.Count("ResetMove", who), 1);
    // A countdown of -1 is the idle state, reached on the 33rd update together with the move
    // reset.
    EXPECT_EQ(static_cast<DodgeVehicleBehaviour*>(scene.StateOf(who)->Slot(0, 0).behaviour)->Countdown(), -1);
    // A car passing 3.0 or more away, or a slow one: no dodge, no report.
    struct Case {
        AiCollider car;
        int32_t moves;
    };
    // The first car passes 3.0 to the side and is ignored. The second passes at 2.9, just inside
    // the limit, and does cause a dodge, though no near miss is reported. The ignored car goes
    // first so that no dodge is still running when its row is checked.
    const Case cases[] = {{{Vec4(-10, 0, 3, 1), Vec4(1, 0, 0, 0), 16.0f, 0}, 0},
                          {{Vec4(-10, 0, 2.9f, 1), Vec4(1, 0, 0, 0), 10.0f, 0}, 1}};
    for (const Case& c : cases) {
        scene.world.colliders = {c.car};
        scene.world.ClearEvents();
        scene.Run(1);
        EXPECT_EQ(scene.world.Count("SetDodging", who) > 0 ? 1 : 0, c.moves) << c.car.position.z;
        EXPECT_EQ(scene.world.Count("OnNearMiss"), 0);
    }
}

TEST(ThreatBehaviours, Category12FleesAnyArmedOneAndKeepsItsDirection) {
    BehaviourScene scene(OneBehaviourImage(acp::kFlee, {0}));
    Character* who = scene.world.Add(KitActor{});
    KitActor gunman;
    gunman.category = 12;
    gunman.armed = true;
    gunman.position = Vec4(0, 0, 5, 1);
    Character* armed = scene.world.Add(gunman);
    // Category 12 is set to regard itself with 0, so the flight has to come from the other being
    // armed and not from hostility.
    scene.world.relations[12 * 13 + 12] = 0;
    ASSERT_TRUE(scene.manager->AssociatePersonality(who, 1, nullptr));
    scene.Run(1);
    auto moves = scene.world.Events("MoveStep", who);
    ASSERT_EQ(moves.size(), 1u);
    // The gunman stands at z = +5, so a step of -32 along z leads directly away.
    EXPECT_FLOAT_EQ(moves[0].v.z, -32.0f);
    // This event is recorded against the armed character, not the one who flees.
    EXPECT_EQ(scene.world.Count("OnWitnessFled", armed), 1);
    EXPECT_EQ(scene.world.Count("Voice2", who), 1);
    // A cosine of -1 widens the view to the full circle, so a fleeing character also notices what
    // is behind it.
    EXPECT_EQ(scene.StateOf(who)->viewCosine, -1.0f);
    // Out of sight (the seen list is rebuilt on update 22): still running the same way.
    scene.world.Of(armed).position = Vec4(0, 0, 100, 1);
    // Thirty more updates go well past the rebuild, so the gunman has left the seen list by the
    // end.
    scene.Run(30);
    moves = scene.world.Events("MoveStep", who);
    EXPECT_FLOAT_EQ(moves.back().v.z, -32.0f);
    // Events were not cleared, so a total of one means the shout came at the start of the flight
    // and was not repeated.
    EXPECT_EQ(scene.world.Count("Voice2", who), 1);
}
