// The character's tick: action requests under its rules and priorities, capsules per action,
// the idle choice, and the motion step's speeds, gaits and records.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "characters/Character.h"
#include "characters/CharacterMotionRecords.h"
#include "characters/kit/FootScene.h"
#include "core/Random.h"

namespace {

using charkit::FootWorld;

// Feeds action requests and motion steps to players and pedestrians and checks what the character
// chose: the action, the capsule, the idle or the gait. Request() goes straight to
// RequestAction(), where -1 means refused; Tick() lets clips advance, and RunOut() repeats it
// until the action ends. MoveStep() leaves its result in the velocity, the gait and a record in
// the shared MotionRecordList. That list outlives a character and holds 64 records, so tests that
// step empty it, and those that read a fixed index depend on finding it empty.
class CharacterTick : public FootWorld {
protected:
    // Ticks until the current action no longer runs; the ticks taken, or -1 past the bound.
    int RunOut(Character* c, int bound = 2000) {
        // The check comes before the tick, so an action that has already ended gives 0. One that
        // ends on the very last tick of the bound still gives -1.
        for (int t = 0; t < bound; ++t) {
            if (!c->IsActionRunning(0)) return t;
            Tick({c});
        }
        return -1;
    }
    static void ExpectCapsule(Character* c, float length, float radius, float lift, const char* what) {
        EXPECT_FLOAT_EQ(c->CapsuleLength(), length) << what;
        EXPECT_FLOAT_EQ(c->CapsuleRadius(), radius) << what;
        EXPECT_FLOAT_EQ(c->CapsuleLift(), lift) << what;
    }
    // Fills in the action and the turn and leaves the other fields of the request at their
    // defaults.
    static int32_t Request(Character* c, int32_t action, float turn = 0.0f) {
        ActionRequest r;
        r.action = action;
        r.turn = turn;
        return c->RequestAction(r);
    }
};

TEST_F(CharacterTick, KitClipsRunTheirLengths) {
    Character* c = Player(Vec4(0, 1, 0, 1));
    ASSERT_NE(Request(c, 142), -1);
    const int die = RunOut(c);
    Character* d = Player(Vec4(0, 1, 0, 1));
    ASSERT_NE(Request(d, 141), -1);
    const int shot = RunOut(d);
    EXPECT_GT(die, shot);
    // Together with the line above this also rules out the -1 of RunOut() for both clips: shot is
    // above 0 and die is above shot.
    EXPECT_GT(shot, 0);
    // Their roots stand at the kit's root height for both skeletons.
    Character* p = Pedestrian(Vec4(0, 1, 0, 1));
    Tick({p});
    EXPECT_EQ(c->GetAnimationController()->GetRootHeight(), charkit::FootClips::kRootHeight);
    EXPECT_EQ(p->GetAnimationController()->GetRootHeight(), charkit::FootClips::kRootHeight);
}

TEST_F(CharacterTick, RequestsFollowPrioritiesConditionsAndTheButton) {
    // Running 142 (priority 4) refuses 141 (2) until it has finished.
    Character* c = Player(Vec4(0, 1, 0, 1));
    ASSERT_NE(Request(c, 142), -1);
    ExpectCapsule(c, 0.4f, 0.25f, 0.2f, "52-type capsule of 142");
    c->SetPosition(Vec4(0, 1, 0, 1));
    // The refusal must leave the last action at 142. After RunOut() the same request passes, so
    // what blocks it is the running action.
    EXPECT_EQ(Request(c, 141), -1);
    EXPECT_EQ(c->LastAction(), 142);
    ASSERT_GE(RunOut(c), 0);
    EXPECT_NE(Request(c, 141), -1);
    EXPECT_EQ(c->LastAction(), 141);
    // 142 over a running 141 is accepted; 38 (priority 0) over a running 36 (1) is not.
    EXPECT_NE(Request(c, 142), -1);
    Character* crouch = Player(Vec4(0, 1, 0, 1));
    ASSERT_NE(Request(crouch, 36), -1);
    ExpectCapsule(crouch, 0.7f, 0.45f, 0.25f, "crouching");
    EXPECT_EQ(Request(crouch, 38), -1);

    // Locked: refused, turn request cleared.
    Character* locked = Player(Vec4(0, 1, 0, 1));
    Request(locked, 2, 0.3f);
    EXPECT_FLOAT_EQ(locked->TurnRequest(), 0.3f);
    locked->SetLocked(1);
    // The refused request neither stores its own 0.5 nor leaves the earlier 0.3 standing.
    EXPECT_EQ(Request(locked, 2, 0.5f), -1);
    EXPECT_EQ(locked->TurnRequest(), 0.0f);

    // Crouched: refused unless crouch state 2; 2 becomes the crouch pose, with its capsule.
    Character* low = Player(Vec4(0, 1, 0, 1));
    low->SetAnimCondition(Character::kCrouched);
    low->SetCrouchState(1, Character::kActCrouchPose);
    // Crouch state 1 refuses, and the capsule keeps its standing length of 1.3 although the
    // condition is already crouched. The capsule changes with an accepted action, not with the
    // condition.
    EXPECT_EQ(Request(low, 2), -1);
    ExpectCapsule(low, 1.3f, 0.4f, 0.05f, "refused: unchanged");
    low->SetCrouchState(2, Character::kActCrouchPose);
    EXPECT_NE(Request(low, 2), -1);
    EXPECT_EQ(low->LastAction(), Character::kActCrouchPose);
    ExpectCapsule(low, 0.7f, 0.45f, 0.25f, "crouch pose");
    Character* lowWalk = Player(Vec4(0, 1, 0, 1));
    lowWalk->SetAnimCondition(Character::kCrouched);
    lowWalk->SetCrouchState(2, Character::kActCrouchPose);
    // Walking in crouch state 2 is accepted too and takes the same low capsule as the pose.
    EXPECT_NE(Request(lowWalk, 4), -1);
    ExpectCapsule(lowWalk, 0.7f, 0.45f, 0.25f, "walking crouched");
    Character* fall = Player(Vec4(0, 1, 0, 1));
    EXPECT_NE(Request(fall, 52), -1);
    ExpectCapsule(fall, 0.4f, 0.25f, 0.2f, "52");

    // In water the turn is halved and running swims with the wide capsule.
    Character* swim = Player(Vec4(0, 1, 0, 1));
    swim->SetAnimCondition(Character::kSwimming);
    EXPECT_NE(Request(swim, 6, 0.4f), -1);
    EXPECT_FLOAT_EQ(swim->TurnRequest(), 0.2f);
    ExpectCapsule(swim, 0.6f, 0.9f, 0.45f, "swimming run");

    // On a ladder the turn is dropped.
    Character* ladder = Player(Vec4(0, 1, 0, 1));
    ladder->SetAnimCondition(Character::kOnLadder);
    // The result is not checked; what counts is that the turn of 0.4 is not stored and the ground
    // check is off.
    Request(ladder, 2, 0.4f);
    EXPECT_EQ(ladder->TurnRequest(), 0.0f);
    EXPECT_EQ(ladder->GroundCheckOn(), 0);

    // A button being pressed refuses; state 3 lets requests through.
    Character* button = Player(Vec4(0, 1, 0, 1));
    button->SetButtonState(1);
    EXPECT_EQ(Request(button, 141), -1);
    ExpectCapsule(button, 1.3f, 0.4f, 0.05f, "refused by the button");
    button->SetButtonState(3);
    EXPECT_NE(Request(button, 141), -1);
}

TEST_F(CharacterTick, LandingHeightsByLandingAction) {
    Character* c = Pedestrian(Vec4(0, 1, 0, 1));
    c->SetLandingHeight(0.75f);
    // Actions 142, 145, 178 and 179 hand back the height passed in, here 0.75. The other listed
    // actions have fixed heights, and 14 and 0 share 1.072.
    const struct {
        int32_t action;
        float height;
    } cases[] = {{13, 1.028f}, {18, 1.028f}, {40, 0.122f}, {43, 0.122f}, {46, 0.122f}, {52, 0.305f},
                 {124, 0.305f}, {91, 0.527f}, {95, 0.527f}, {142, 0.75f}, {145, 0.75f}, {178, 0.75f},
                 {179, 0.75f}, {14, 1.072f}, {0, 1.072f}};
    for (const auto& k : cases) EXPECT_FLOAT_EQ(Character::LandingHeightOf(k.action, c->LandingHeight()), k.height) << k.action;
}

TEST_F(CharacterTick, TheAimFollowsPitchAndHeadingEachTick) {
    Character* c = Player(Vec4(0, 1, 0, 1));
    c->SetForward(Vec4(1, 0, 0, 0));
    Tick({c});
    const Vec4 d = c->Aim().direction;
    // Facing +x with the pitch at 0.2 gives about (0.980, -0.199, 0), so a positive pitch points
    // the aim downwards.
    EXPECT_NEAR(d.x, std::cos(0.2f), 1e-3f);
    EXPECT_NEAR(d.y, -std::sin(0.2f), 1e-3f);
    EXPECT_NEAR(d.z, 0.0f, 1e-3f);
    c->AddPitch(512.0f);  // beyond the limit: held at 0.8
    Tick({c});
    EXPECT_FLOAT_EQ(c->Aim().pitch, 0.8f);
    EXPECT_NEAR(c->Aim().direction.y, -std::sin(0.8f), 1e-3f);
    // The heading alone turns, then nothing: the aim follows, then stays.
    c->SetForward(Vec4(0, 0, -1, 0));
    // The first tick picks up the new heading while the pitch stays at 0.8. The second has no
    // change to react to and must keep the same direction.
    for (int tick = 0; tick < 2; ++tick) {
        Tick({c});
        EXPECT_NEAR(c->Aim().direction.x, 0.0f, 1e-3f) << tick;
        EXPECT_NEAR(c->Aim().direction.y, -std::sin(0.8f), 1e-3f) << tick;
        EXPECT_NEAR(c->Aim().direction.z, -std::cos(0.8f), 1e-3f) << tick;
    }
}

TEST_F(CharacterTick, PlayerIdlesAfterSixtyRequests) {
    for (bool armed : {false, true}) {
        Character* c = Player(Vec4(0, 1, 0, 1));
        // A player spawns with a weapon selected, so the unarmed case has to take it away first.
        if (!armed) c->RemoveAllWeapons();
        ASSERT_EQ(c->HasSelectedWeapon(), armed);
        // No tick runs in this loop: the idle is counted in requests of 2, not in time. The first
        // 59 choose nothing, the 60th does.
        for (int i = 1; i < 60; ++i) {
            Request(c, 2);
            ASSERT_EQ(c->IdleChoice(), 0) << i;
            ASSERT_NE(c->LastAction(), armed ? 183 : 182) << i;
        }
        Request(c, 2);
        EXPECT_EQ(c->LastAction(), armed ? 183 : 182);
        EXPECT_EQ(c->IdleChoice(), armed ? 183 : 182);
    }
}

TEST_F(CharacterTick, PedestrianIdlesStandThenChooseByTheRandomSource) {
    const int32_t kByQuarter[4] = {185, 186, 187, 189};
    std::set<int32_t> seen;
    for (uint32_t seed = 1; seed < 60 && seen.size() < 4; ++seed) {
        Character* c = Pedestrian(Vec4(0, 1, 0, 1));
        const int32_t delay = c->IdleDelay();
        // The delay was drawn at the spawn, before the seed is set, so the seed decides the choice
        // of idle and not this delay.
        ASSERT_GE(delay, 0);
        ASSERT_LT(delay, 600);
        c->RandomSource()->Seed(seed);
        for (int i = 1; i < delay; ++i) {
            Request(c, 2);
            ASSERT_EQ(c->LastAction(), 184) << i;
        }
        // Drawing from a copy shows the next number without using it up in the character's own
        // source. A draw of 0.3 gives int(1.2) = 1 and so action 186.
        LaggedFibRng copy = *c->RandomSource();
        const int32_t expected = kByQuarter[int(4.0f * copy.NextFloat())];
        Request(c, 2);
        EXPECT_EQ(c->IdleChoice(), expected);
        EXPECT_EQ(c->LastAction(), expected);
        seen.insert(expected);
        // A new pedestrian is made for each seed, so the old one is given back before the next.
        Destroy(c);
    }
    EXPECT_EQ(seen.size(), 4u);
}

TEST_F(CharacterTick, RepeatedIdlesKeepGoingOthersStartOver) {
    // Requests of 2 after the chosen idle has ended, until the idle starts over.
    bool seenRepeat = false, seenSingle = false;
    for (uint32_t seed = 1; seed < 40 && !(seenRepeat && seenSingle); ++seed) {
        Character* c = Pedestrian(Vec4(0, 1, 0, 1));
        c->RandomSource()->Seed(seed);
        const int32_t delay = c->IdleDelay();
        for (int i = 1; i <= delay; ++i) Request(c, 2);
        const int32_t choice = c->IdleChoice();
        ASSERT_NE(choice, 0);
        int afterEnd = 0;
        for (int t = 0; t < 2000 && c->IdleChoice() != 0; ++t) {
            Tick({c});
            // Asked between the tick and the request, because the request may start the idle again
            // and hide that it had ended.
            const bool ended = !c->IsActionIdRunning(choice);
            Request(c, 2);
            if (ended) ++afterEnd;
        }
        ASSERT_EQ(c->IdleChoice(), 0) << "started over";
        if (choice == 187 || choice == 189) {
            // Two seconds' worth of requests at 120 ticks a second. The other idles start over on
            // the first request after their end.
            EXPECT_EQ(afterEnd, 240) << choice;
            seenRepeat = true;
        } else {
            EXPECT_EQ(afterEnd, 1) << choice;
            seenSingle = true;
        }
        // Started over: standing again below the new delay; a walk request resets the count.
        if (c->IdleDelay() > 2) {
            Request(c, 2);
            EXPECT_EQ(c->LastAction(), 184);
            Request(c, 4);
            Request(c, 2);
            EXPECT_EQ(c->LastAction(), 184);
        }
        Destroy(c);
    }
    EXPECT_TRUE(seenRepeat && seenSingle);
}

TEST_F(CharacterTick, MoveStepBrakesAtTheAccelerationUntilSlow) {
    Character* c = Player(Vec4(0, 1, 0, 1));
    c->SetMaxSpeed(7.0f);
    c->SetAcceleration(2.0f);
    c->SetMotionSpeed(4.0f);
    float speed = 4.0f;
    const Vec4 none(0, 0, 0, 0);
    for (int t = 0; t < 400; ++t) {
        c->MoveStep(none, 0, 0.0f);
        // Above a speed of 2 / 12, about 0.167, braking takes off a constant 2 / 120 per step.
        // Below it the loss is 12 / 120 of the speed, so a tenth goes each step and the speed
        // fades out without turning negative. From 4 the constant part lasts about 230 of the 400
        // steps.
        const float expected = 12.0f * speed > 2.0f ? speed - 2.0f / 120.0f : speed - 12.0f * speed / 120.0f;
        ASSERT_NEAR(c->GetSpeed(), expected, 1e-5f) << t;
        // Continues from the measured speed, so rounding does not add up over the steps.
        speed = c->GetSpeed();
        // Without this the list would be full after 64 of the 400 steps.
        MotionRecordList::Shared().Clear();
    }
    EXPECT_LT(speed, 0.1f);
}

TEST_F(CharacterTick, SteeringGaitsHoldThirtyTwoTicksExceptAwayFromIdle) {
    Character* c = Pedestrian(Vec4(0, 1, 0, 1));
    c->SetMaxSpeed(6.0f);
    c->SetAcceleration(100.0f);
    const Vec4 ahead(0, 0, 1, 0);
    // From idle the walk is taken at once.
    c->SetMotionSpeed(1.0f);
    c->MoveStep(ahead, 0, 0.0f);
    EXPECT_EQ(c->Motion().gaitAction, 4u);
    // Index 0 is this step's record because the list is empty when the test begins.
    EXPECT_EQ(MotionRecordList::Shared().At(0).request.action, 4);
    // Running now: held at walking until the timer runs out.
    int changedAfter = -1;
    for (int t = 1; t <= 40 && changedAfter < 0; ++t) {
        // Set again before each step, since MoveStep() changes the speed itself and the gait
        // depends on it.
        c->SetMotionSpeed(3.0f);
        c->MoveStep(ahead, 0, 0.0f);
        if (c->Motion().gaitAction == 6u) changedAfter = t;
    }
    // The walk survives 31 further steps at running speed, and the 32nd switches to action 6.
    EXPECT_EQ(changedAfter, 32);
    MotionRecordList::Shared().Clear();
}

TEST_F(CharacterTick, SlowSteeringTurnsWithinFortyFiveDegreesOfTheFacing) {
    struct Case {
        Vec4 direction;
        float sideSign;
    };
    for (const Case& k : {Case{Vec4(2, 0, 0, 0), 1.0f}, Case{Vec4(-2, 0, -0.5f, 0), -1.0f},
                          Case{Vec4(0, 0, -2, 0), 1.0f}}) {
        Character* c = Pedestrian(Vec4(0, 1, 0, 1));
        c->SetAcceleration(100.0f);
        c->MoveStep(k.direction, 0, 0.0f);
        const Vec4 v = c->Motion().velocity;
        // Turned to 45 degrees on the wanted side (straight back: the right), length kept.
        EXPECT_NEAR(v.x, k.sideSign * v.z, 1e-4f) << k.direction.x << " " << k.direction.z;
        EXPECT_GT(v.z, 0.0f);
        // A wanted length of 2 gives a speed of 0.3, split into about 0.212 on each axis.
        EXPECT_NEAR(v.LengthXyz(), 0.15f * k.direction.LengthXyz(), 1e-4f);
        // The record turns towards the movement: positive towards the right.
        const MotionRecord& r = MotionRecordList::Shared().At(MotionRecordList::Shared().Count() - 1);
        EXPECT_EQ(r.request.turn > 0.0f, k.sideSign > 0.0f);
        MotionRecordList::Shared().Clear();
        Destroy(c);
    }
}

TEST_F(CharacterTick, DirectModeGaitsFollowTheMovementSector) {
    struct Case {
        Vec4 move;
        float length;
        int32_t gait;
    };
    const Case cases[] = {
        {Vec4(0, 0, -0.05f, 0), 1.0f, 5}, {Vec4(0, 0, -0.05f, 0), 3.0f, 7},
        {Vec4(0.05f, 0, 0, 0), 1.0f, 11}, {Vec4(0.05f, 0, 0, 0), 3.0f, 29},
        {Vec4(-0.05f, 0, 0, 0), 1.0f, 10}, {Vec4(0, 0, 0.05f, 0), 3.0f, 6},
    };
    for (const Case& k : cases) {
        Character* c = Player(Vec4(0, 1, 0, 1));
        // The wanted direction is +z in every case and just its length differs: 1 gives the slower
        // gait, 3 the faster. The side comes from the move made between the two steps, so moving
        // back gives 5 or 7 although forward is wanted.
        const Vec4 d(0, 0, k.length, 0);
        c->MoveStep(d, 11, 0.0f);
        Vec4 p = c->GetPosition();
        p.AddXyzInPlace(k.move);
        // Displaces the character by hand after the first step, so that the second finds a
        // position change to sort into a sector.
        c->SetPosition(p);
        c->MoveStep(d, 11, 0.0f);
        EXPECT_EQ(c->Motion().gaitAction, uint32_t(k.gait)) << k.move.x << " " << k.move.z << " " << k.length;
        MotionRecordList::Shared().Clear();
        Destroy(c);
    }
}

TEST_F(CharacterTick, TheSixtyFifthRecordOfATickIsDropped) {
    std::vector<Character*> cs;
    for (int i = 0; i < 65; ++i) cs.push_back(Pedestrian(Vec4(float(i), 1, 0, 1)));
    for (Character* c : cs) c->MoveStep(Vec4(0, 0, 1, 0), 0, 0.0f);
    MotionRecordList& list = MotionRecordList::Shared();
    ASSERT_EQ(list.Count(), 64);
    // Records are added in the order of the calls, so the last one kept belongs to the 64th
    // character and the one dropped is that of cs[64].
    EXPECT_EQ(list.At(63).owner, cs[63]);
    // The behaviour manager stand-in drains them into the characters.
    charkit::KitBehaviourDrain drain;
    drain.Update();
    EXPECT_EQ(drain.drained, 64);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(cs[0]->RawMoveInput().z, drain.drained > 0 ? cs[0]->RawMoveInput().z : 0.0f);
    // The first character's record reached it: the wanted +z arrives as forward move input.
    EXPECT_GT(cs[0]->RawMoveInput().z, 0.0f);
}

}  // namespace
