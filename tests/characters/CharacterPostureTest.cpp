// Crouching, rolls, ladders, buttons and door points on real animation and level points: the
// crouch sequence free and attached, the roll cool-down after an abort, ladder mounts and
// climbs with and without a top point, button presses during a run, and the door side by the
// approach.
#include <gtest/gtest.h>

#include <cmath>

#include "characters/Character.h"
#include "characters/kit/ActionWorld.h"
#include "characters/kit/EventPortLog.h"
#include "characters/kit/KitDoors.h"
#include "characters/kit/PointScene.h"
#include "physics/PhysBody.h"
#include "session/PointFlagSet.h"
#include "physics/PhysWorld.h"
#include "physics/kit/PhysKit.h"
#include "world/AtrdProvider.h"

namespace {

using charkit::ActionWorld;
using charkit::MakePoint;
using charkit::PointScene;

// Both getters read the one matrix, position being its row 3, so they cannot disagree. At the
// default identity a zero offset puts an attached character at the origin.
struct PostureFixedSource : AiPositionedObject {
    void GetPosition(Vec4* out) override { *out = matrix.Row(3); }
    void GetMatrix(Mat44* out) override { *out = matrix; }
    Mat44 matrix = Mat44::Identity();
};

// Tests here drive one step method at a time (CrouchStep, LadderStep, ButtonStep, DoorStep) and
// call Finish with the running action between steps, because a state moves on only once its action
// has ended.
class CharacterPostureTest : public ActionWorld {
protected:
    // The cast lets the controller's move compare with the signed action numbers in the case
    // tables.
    int32_t Current(Character* c) { return int32_t(c->GetAnimationController()->GetCurrentMove()); }
    charkit::EventPortLog ports;
};

// Both rows walk the same states, 0 to 1 to 2 to 3 and back to 0, and differ only in the actions:
// 36, 2, 37 when free and 174, 175, 173 when attached.
TEST_F(CharacterPostureTest, CrouchDownAndUpFreeAndAttached) {
    PostureFixedSource source;
    const struct {
        bool attached;
        int32_t down, pose, up;
    } cases[] = {{false, 36, 2, 37}, {true, 174, 175, 173}};
    for (const auto& k : cases) {
        Character* c = Spawn(12);
        if (k.attached) c->AttachToObject(&source, Vec4(0.0f, 0.0f, 0.0f, 1.0f));
        // A step without a request has to leave state 0 alone; otherwise a character would crouch
        // unasked.
        c->CrouchStep();
        EXPECT_EQ(c->CrouchState(), 0) << "no request";
        c->SetCrouch(true);
        c->CrouchStep();
        EXPECT_EQ(c->CrouchState(), 1);
        EXPECT_EQ(c->GetAnimCondition(), Character::kCrouched);
        EXPECT_EQ(Current(c), k.down);
        // This step comes before Finish, so it shows that state 1 is left by the end of the action
        // and not by the number of steps.
        c->CrouchStep();
        EXPECT_EQ(c->CrouchState(), 1) << "waits for the crouch-in";
        Finish(c, k.down);
        c->CrouchStep();
        EXPECT_EQ(c->CrouchState(), 2);
        EXPECT_EQ(Current(c), k.pose);
        EXPECT_EQ(c->CrouchPoseAction(), k.pose);
        // The attached pose outranks nothing once it has played; while it plays it refuses the
        // stand-up of the same priority.
        if (k.attached) {
            c->SetCrouch(false);
            c->CrouchStep();
            EXPECT_EQ(c->CrouchState(), 2);
            Finish(c, k.pose);
        }
        // For the attached row this repeats a stand-up that was refused while action 175 was still
        // playing; for the free row it is the first one and succeeds at once.
        c->SetCrouch(false);
        c->CrouchStep();
        EXPECT_EQ(c->CrouchState(), 3);
        EXPECT_EQ(Current(c), k.up);
        Finish(c, k.up);
        c->CrouchStep();
        EXPECT_EQ(c->CrouchState(), 0);
        EXPECT_EQ(c->GetAnimCondition(), Character::kStanding);
        // Leaving state 3 also has to leave the request at 0, or the next step would start a new
        // crouch.
        EXPECT_EQ(c->CrouchRequest(), 0);
    }
}

// Standing up depends on free head room: with the box overhead a stand-up request is turned back
// into a crouch request, and it succeeds only after the character has moved away.
TEST_F(CharacterPostureTest, ALowCeilingKeepsTheCharacterCrouched) {
    KitWorld world{KitCapacities(), Vec4(0.0f, 0.0f, 0.0f, 0.0f)};
    KitShapes shapes;
    // A unit box over 0.5 .. 2.5, above the position (the root), entered into the broadphase.
    PhysBody* ceiling = KitCreateBody(world.world, shapes.Get(0), Vec4(0.0f, 1.5f, 0.0f, 1.0f));
    PhysBody::SetFlags(ceiling, 1);
    PhysWorld::Step(world.world, 1.0f / 120.0f);
    Character* c = Spawn(12);
    c->SetCrouch(true);
    c->CrouchStep();
    Finish(c, 36);
    c->CrouchStep();
    ASSERT_EQ(c->CrouchState(), 2);
    // The query is checked by itself first, so a wrong answer here can be told from a wrong
    // decision in CrouchStep below.
    EXPECT_TRUE(c->HeadRoomBlocked());
    c->SetCrouch(false);
    c->CrouchStep();
    EXPECT_EQ(c->CrouchState(), 2) << "stays down";
    EXPECT_EQ(c->CrouchRequest(), 1) << "the request set again";
    // Away from the ceiling it stands up.
    c->SetPosition(Vec4(10.0f, 0.0f, 10.0f, 1.0f));
    EXPECT_FALSE(c->HeadRoomBlocked());
    // The request has to be cleared again because the blocked step set it back to 1.
    c->SetCrouch(false);
    c->CrouchStep();
    EXPECT_EQ(c->CrouchState(), 3);
    // The physics world is a local of this test, so the character is despawned while that world
    // still exists.
    c->Despawn();
}

// A crouch request together with forward input enters state 4, a roll, instead of state 1. From
// there the roll either aborts through state 7 into standing with a cool-down, or ends through
// state 5 into the crouch pose of state 2.
TEST_F(CharacterPostureTest, RollsBySideAndTheCoolDownAfterAnAbort) {
    const struct {
        float x;
        int32_t start;
    } sides[] = {{0.0f, 38}, {0.5f, 42}, {-0.5f, 45}};
    for (const auto& k : sides) {
        Character* c = Spawn(12);
        // The sign of x picks the start action: 0 gives 38, 0.5 gives 42 and -0.5 gives 45, each
        // with full forward input on z.
        c->SetMoveInput(Vec4(k.x, 0.0f, 1.0f, 0.0f));
        c->SetCrouch(true);
        c->CrouchStep();
        EXPECT_EQ(c->CrouchState(), 4);
        EXPECT_EQ(Current(c), k.start) << k.x;
        c->CrouchStep();
        const float root = c->GetAnimationController()->GetRootHeight();
        // The lift is 0.25 plus whatever the animated root lacks to 0.55. A root at 0.40 would
        // give 0.25 + 0.15 = 0.40, while a root at 0.60 adds nothing and leaves 0.25.
        EXPECT_FLOAT_EQ(c->CapsuleLift(), 0.25f + (root < 0.55f ? 0.55f - root : 0.0f)) << "the rolling capsule";
    }

    // Still pushing forward when the roll start ends: free head room aborts the roll.
    Character* c = Spawn(12);
    c->SetMoveInput(Vec4(0.0f, 0.0f, 1.0f, 0.0f));
    c->SetCrouch(true);
    c->CrouchStep();
    Finish(c, 38);
    // The forward input is still set when action 38 has ended, and that is what selects the abort,
    // action 41, over the ending with action 40.
    c->CrouchStep();
    EXPECT_EQ(c->CrouchState(), 7);
    EXPECT_EQ(Current(c), 41);
    c->CrouchStep();
    EXPECT_EQ(c->CrouchState(), 7) << "while the abort runs";
    Finish(c, 41);
    c->CrouchStep();
    EXPECT_EQ(c->CrouchState(), 0);
    EXPECT_EQ(c->RollCooldown(), 60);
    EXPECT_EQ(c->GetAnimCondition(), Character::kStanding);
    // The request and the input are not touched again after the abort. The first 59 steps stay in
    // state 0 and the 60th rolls again by itself, which pins the count of 60 exactly.
    for (int i = 0; i < 59; ++i) c->CrouchStep();
    EXPECT_EQ(c->CrouchState(), 0) << "waits out the cool-down";
    c->CrouchStep();
    EXPECT_EQ(c->CrouchState(), 4) << "60 ticks later";

    // Without forward input the roll ends into the crouch pose.
    Character* d = Spawn(12);
    d->SetMoveInput(Vec4(0.0f, 0.0f, 1.0f, 0.0f));
    d->SetCrouch(true);
    d->CrouchStep();
    Finish(d, 38);
    // The input is cleared after the roll start has finished but before the next step, since that
    // step reads it to choose between states 5 and 7.
    d->SetMoveInput(Vec4(0.0f, 0.0f, 0.0f, 0.0f));
    d->CrouchStep();
    EXPECT_EQ(d->CrouchState(), 5);
    EXPECT_EQ(Current(d), 40);
    Finish(d, 40);
    d->CrouchStep();
    EXPECT_EQ(d->CrouchState(), 2);
}

// Point kind 9 is the foot of a ladder and kind 8 its top. Mounting at the bottom plays 152; after
// that, upward input either climbs with 150 or, with a top point in reach, leaves through 154 and
// 155.
TEST_F(CharacterPostureTest, LaddersMountClimbAndLeave) {
    {
        // A bottom point at the origin facing +z; the top far above.
        PointScene scene({MakePoint(9, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f),
                          MakePoint(8, 0.0f, 6.0f, 0.0f, 0.0f, 0.0f, 1.0f)});
        ASSERT_NE(scene.provider, nullptr);
        Character* c = Spawn(12, Vec4(3.0f, 0.0f, 3.0f, 1.0f));
        c->MountLadderAtBottom(nullptr);
        EXPECT_EQ(c->GetAnimCondition(), Character::kStanding) << "no point, no ladder";
        const AtrdPoint* bottom = nullptr;
        // The search starts at the origin with radius 1.0, so it finds the kind 9 point lying
        // there.
        scene.provider->FindNearest3D(9, Vec4(0.0f, 0.0f, 0.0f, 1.0f), 1.0f, &bottom);
        ASSERT_NE(bottom, nullptr);
        c->MountLadderAtBottom(bottom);
        EXPECT_EQ(c->GetAnimCondition(), Character::kOnLadder);
        EXPECT_EQ(c->LadderState(), 0);
        EXPECT_EQ(Current(c), 152);
        // The character was spawned at (3, 0, 3), so these values come from the mount: it is moved
        // about 0.5 behind the point, against the point's direction, and turned to face along that
        // direction.
        EXPECT_NEAR(c->Transform().m[3][0], 0.05f, 0.01f);
        EXPECT_NEAR(c->Transform().m[3][2], -0.498f, 0.01f);
        EXPECT_NEAR(c->Transform().m[2][2], 1.0f, 0.01f);
        // After a bottom mount the stored ladder line is the character's own x and z. After a top
        // mount the two differ, as the end of this test shows.
        EXPECT_FLOAT_EQ(c->LadderX(), c->Transform().m[3][0]);
        EXPECT_FLOAT_EQ(c->LadderZ(), c->Transform().m[3][2]);
        c->SetMoveInput(Vec4(0.0f, 0.0f, 0.5f, 0.0f));
        c->LadderStep();
        EXPECT_EQ(Current(c), 152) << "waits for the mount";
        Finish(c, 152);
        c->LadderStep();
        EXPECT_EQ(Current(c), 150) << "no top point near: climb";
        Finish(c, 150);
        // The same action starts a second time, so the state stays 0 for as long as no top point
        // is near.
        c->LadderStep();
        EXPECT_EQ(c->LastAction(), 150) << "and again";
        EXPECT_EQ(c->LadderState(), 0);
    }
    // A top point at the lowered height: off at the top (154, 155), then standing.
    PointScene scene({MakePoint(8, 0.0f, -0.4f, -0.5f, 0.0f, 0.0f, 1.0f),
                      MakePoint(9, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f)});
    const AtrdPoint* bottom = nullptr;
    scene.provider->FindNearest3D(9, Vec4(0.0f, 0.0f, 0.0f, 1.0f), 1.0f, &bottom);
    ASSERT_NE(bottom, nullptr);
    Character* c = Spawn(12);
    c->MountLadderAtBottom(bottom);
    Finish(c, 152);
    c->SetMoveInput(Vec4(0.0f, 0.0f, 0.5f, 0.0f));
    // With the top point in reach the first step after the mount goes straight to state 2, without
    // a climbing action in between.
    c->LadderStep();
    EXPECT_EQ(c->LadderState(), 2);
    EXPECT_EQ(Current(c), 154);
    Finish(c, 154);
    c->LadderStep();
    EXPECT_EQ(c->LadderState(), 3);
    EXPECT_EQ(Current(c), 155);
    Finish(c, 155);
    c->LadderStep();
    EXPECT_EQ(c->GetAnimCondition(), Character::kStanding);

    // Mounting at the top stands on the platform and takes the bottom-style ladder line.
    Character* t = Spawn(12);
    t->MountLadderAtTop(bottom);
    EXPECT_EQ(t->LadderState(), 4);
    EXPECT_EQ(Current(t), 156);
    // The body stands at z 0.322 while the ladder line is at -0.498, about 0.82 apart. Code that
    // needs the ladder's place must therefore read LadderX and LadderZ, not the transform.
    EXPECT_NEAR(t->Transform().m[3][2], 0.322f, 0.01f);
    EXPECT_NEAR(t->LadderZ(), -0.498f, 0.01f);
    Finish(t, 156);
    t->LadderStep();
    EXPECT_EQ(t->LadderState(), 0);
    EXPECT_EQ(Current(t), 157);
}

// PressButton has two kinds of answer: when idle it starts the press and returns something other
// than kRefusedAction, and during a run it returns the current state, 1 while pressing and 2 while
// releasing, without starting anything.
TEST_F(CharacterPostureTest, AButtonPressDuringARunAnswersItsState) {
    const struct {
        int32_t kind, press, release;
    } cases[] = {{0, 48, 49}, {1, 50, 51}};
    for (const auto& k : cases) {
        Character* c = Spawn(0);
        EXPECT_NE(c->PressButton(k.kind), kRefusedAction);
        EXPECT_EQ(c->ButtonState(), 1);
        EXPECT_EQ(Current(c), k.press);
        EXPECT_EQ(c->PressButton(k.kind), 1) << "the running state, nothing started";
        c->ButtonStep();
        EXPECT_EQ(c->ButtonState(), 1);
        Finish(c, k.press);
        c->ButtonStep();
        EXPECT_EQ(c->ButtonState(), 2);
        EXPECT_EQ(Current(c), k.release);
        EXPECT_EQ(c->PressButton(k.kind), 2);
        Finish(c, k.release);
        c->ButtonStep();
        EXPECT_EQ(c->ButtonState(), 0);
    }
}

// The side follows the sign of c, and its size must lie in a band: 0.55 is accepted on both sides,
// while 0.1 is too small and 0.92 too large.
TEST_F(CharacterPostureTest, DoorPointSideByTheApproach) {
    // The character at (0, 0.85, 0) faces +z; the door point lies 1.0 ahead at the lowered
    // height, its direction turned so that the approach has component c along its normal.
    const struct {
        float c;
        bool found;
        int32_t side;
    } cases[] = {{0.55f, true, 0}, {-0.55f, true, 1}, {0.1f, false, 0}, {0.92f, false, 0}, {-0.92f, false, 0}};
    for (const auto& k : cases) {
        // The direction (-c, 0, sqrt(1 - c*c)) has length 1. For c = 0.55 it is about (-0.55, 0,
        // 0.835), and its normal (0.835, 0, 0.55) meets the +z approach with exactly 0.55.
        PointScene scene({MakePoint(12, 0.0f, 0.0f, 1.0f, -k.c, 0.0f, std::sqrt(1.0f - k.c * k.c))});
        Character* c = Spawn(0, Vec4(0.0f, 0.85f, 0.0f, 1.0f));
        // Starting at -1, which is no valid side, makes a found point that leaves the output
        // unwritten fail the check below.
        int32_t side = -1;
        EXPECT_EQ(c->FindDoorPoint(&side), k.found) << k.c;
        if (k.found) {
            EXPECT_EQ(side, k.side) << k.c;
        }
    }
    // Facing away, too high, or a point facing up beyond 1.0.
    PointScene scene({MakePoint(12, 0.0f, 0.0f, 1.0f, -0.55f, 0.0f, 0.835f)});
    // At z = 2 and facing +z the character has the point at z = 1 behind it.
    Character* away = Spawn(0, Vec4(0.0f, 0.85f, 2.0f, 1.0f));
    int32_t side = -1;
    EXPECT_FALSE(away->FindDoorPoint(&side));
    // This stands 0.45 above the height of 0.85 at which the same point is found.
    Character* high = Spawn(0, Vec4(0.0f, 1.3f, 0.0f, 1.0f));
    EXPECT_FALSE(high->FindDoorPoint(&side));

    // The shove is the player's: others never start it.
    Character* ped = Spawn(12, Vec4(0.0f, 0.85f, 0.0f, 1.0f));
    ped->DoorStep();
    EXPECT_EQ(ped->DoorState(), 0);
    EXPECT_NE(Current(ped), 55);
}

// The rows cover both sides, a door half open that may still be shoved, one open to 0.71 that may
// not, a locked door and a character who is not the player.
TEST_F(CharacterPostureTest, TheDoorShoveIsThePlayersOpensTheNearestDoorAndAskedOfLockedDoorsOnlySounds) {
    const struct {
        float c;
        float open;
        bool locked;
        int32_t category;
        const char* start;  // null: none
    } cases[] = {{0.55f, 0.0f, false, 0, "start 0 1 0 0.75 -1"},  {-0.55f, 0.5f, false, 0, "start 0 1 1 0.75 -1"},
                 {0.55f, 0.71f, false, 0, nullptr},                {0.55f, 0.0f, true, 0, nullptr},
                 {0.55f, 0.0f, false, 12, nullptr}};
    for (const auto& k : cases) {
        PointScene scene({MakePoint(12, 0.0f, 0.0f, 1.0f, -k.c, 0.0f, std::sqrt(1.0f - k.c * k.c))});
        charkit::KitDoors doors;
        const Vec4 door(0.5f, 0.85f, 1.0f, 1.0f);
        doors.Add(door, k.open);
        // A second, closed door stands farther from the point, 1.5 against 0.5 along x. The start
        // list must hold exactly one entry, so starting both doors would fail.
        doors.Add(Vec4(1.5f, 0.85f, 1.0f, 1.0f), 0.0f);
        // The lock is entered under the same position vector as the first door.
        if (k.locked) doors.locks->Add(door, 1);
        // The log belongs to the fixture and lives through the whole loop, so entries of an
        // earlier row would spoil the count below.
        ports.entries.clear();
        Character* c = Spawn(k.category, Vec4(0.0f, 0.85f, 0.0f, 1.0f));
        c->DoorStep();
        if (k.start == nullptr) {
            EXPECT_TRUE(doors.starts.empty()) << k.c << " " << k.open;
            EXPECT_EQ(c->DoorState(), 0);
            // Only the locked door makes a sound; the door already open and the wrong category are
            // passed over silently.
            EXPECT_EQ(ports.With("door-locked").size(), k.locked ? 1u : 0u);
            continue;
        }
        EXPECT_EQ(doors.starts, std::vector<std::string>{k.start});
        EXPECT_EQ(c->DoorState(), 1);
        EXPECT_EQ(Current(c), 55);
        c->DoorStep();
        EXPECT_EQ(c->DoorState(), 1) << "while the shove runs";
        Finish(c, 55);
        c->DoorStep();
        EXPECT_EQ(c->DoorState(), 0);
    }
}

}  // namespace
