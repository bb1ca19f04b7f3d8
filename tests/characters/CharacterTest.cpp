// The character's own operations on a spawned character: headings, seats and boats, crouching
// in shallow water, move input while swimming, the transform override, attaching and detaching,
// speed requests, the death time, the mission entities' face, and sixty-four characters spawned
// and despawned a thousand times over the weapon pool.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "characters/Character.h"
#include "characters/Weapon.h"
#include "characters/kit/CharacterWorld.h"
#include "core/GameClock.h"
#include "core/MemoryPools.h"
#include "core/ScalarMath.h"

namespace {

using charkit::CharacterWorld;

// Calls a spawned character's operations one at a time, with no tick run in between, and reads the
// outcome back through its getters. Pedestrian() hands out a character at (2, 1, 3) with heading
// 0, and several expected numbers start from that place. The fixed source plays the object a
// character is attached to; its position is the last row of its matrix, so its two answers agree.
// State carries over from step to step inside a test, so the order of calls and table rows
// matters.
struct CharacterFixedSource : AiPositionedObject {
    void GetPosition(Vec4* out) override { *out = matrix.Row(3); }
    void GetMatrix(Mat44* out) override { *out = matrix; }
    Mat44 matrix = Mat44::Identity();
};

class CharacterTest : public CharacterWorld {
protected:
    Character* Pedestrian(int32_t category = 12) {
        Character* c = Make();
        c->InitAtPosition(Vec4(2.0f, 1.0f, 3.0f, 1.0f), 0.0f, PedModel(), 0, Character::kStanding,
                          Character::kActIdle, category);
        return c;
    }
    // Compares exactly, without a tolerance, so it suits values that come out of the arithmetic
    // unrounded or were copied through unchanged.
    static void ExpectVec(const Vec4& v, float x, float y, float z, float w) {
        EXPECT_EQ(v.x, x);
        EXPECT_EQ(v.y, y);
        EXPECT_EQ(v.z, z);
        EXPECT_EQ(v.w, w);
    }
};

TEST_F(CharacterTest, HeadingOfTheForwardRow) {
    Character* c = Pedestrian();
    struct Case {
        Vec4 forward;
        float heading;
    };
    // The heading grows from +z (0) towards +x (kPi / 2), and straight back counts as +kPi. The y
    // of 0.3 and -0.5 must not change it.
    const Case cases[] = {
        {Vec4(0, 0.3f, -1, 0), kPi},   {Vec4(0, -0.5f, 1, 0), 0.0f},       {Vec4(1, 0, 0, 0), kPi / 2},
        {Vec4(-1, 0, 0, 0), -kPi / 2}, {Vec4(1, 0, 1e-6f, 0), kPi / 2},
    };
    for (const Case& k : cases) {
        c->SetForward(k.forward);
        EXPECT_FLOAT_EQ(c->GetHeading(), k.heading) << k.forward.x << " " << k.forward.z;
        EXPECT_EQ(c->PreviousTransform().Row(2).x, k.forward.x) << "both transforms";
    }
}

TEST_F(CharacterTest, SeatedForEveryDriveModeButZeroAndInABoatForEightAndSeventeen) {
    Character* c = Pedestrian();
    for (int32_t drive = 0; drive <= 17; ++drive) {
        c->SetDriveMode(drive);
        EXPECT_EQ(c->IsSeated(), drive != 0) << drive;
        EXPECT_EQ(c->IsInBoat(), drive == 8 || drive == 17) << drive;
    }
}

TEST_F(CharacterTest, ConditionQueriesFollowTheAnimationCondition) {
    Character* c = Pedestrian();
    struct Case {
        int32_t condition;
        bool dead, crouching, sitting, frozen;
    };
    const Case cases[] = {{1, false, false, false, false}, {2, true, false, false, false},
                          {3, false, true, false, false},  {7, false, false, true, false},
                          {8, false, false, false, true}};
    for (const Case& k : cases) {
        c->SetAnimCondition(k.condition);
        EXPECT_EQ(c->IsDead(), k.dead) << k.condition;
        EXPECT_EQ(c->IsCrouching(), k.crouching) << k.condition;
        EXPECT_EQ(c->IsSitting(), k.sitting) << k.condition;
        EXPECT_EQ(c->IsFrozen(), k.frozen) << k.condition;
    }
    // The previous condition changes only with the condition.
    c->SetAnimCondition(5);
    // The loop left condition 8, so the first call makes 8 the previous one. The repeated 5 must
    // change nothing; otherwise the previous condition would read 5 here.
    c->SetAnimCondition(5);
    EXPECT_EQ(c->PreviousAnimCondition(), 8);
    EXPECT_FALSE(c->IsActionRunning(-1));
}

TEST_F(CharacterTest, ShallowWaterRefusesCrouchingButNotStandingUp) {
    Character* c = Pedestrian();
    c->SetCrouch(true);
    EXPECT_EQ(c->CrouchRequest(), 1);
    c->SetShallowWater(1);
    // The request is still 1 from before the water, and clearing it works although the shallow
    // flag is set.
    c->SetCrouch(false);
    EXPECT_EQ(c->CrouchRequest(), 0);
    c->SetCrouch(true);
    // With the request at 0 a toggle means crouching, so it is refused just like the direct call.
    // Because both leave the request at 0, the toggle after the water is gone turns it to 1.
    c->ToggleCrouch();
    EXPECT_EQ(c->CrouchRequest(), 0);
    c->SetShallowWater(0);
    c->ToggleCrouch();
    EXPECT_EQ(c->CrouchRequest(), 1);
}

TEST_F(CharacterTest, MoveInputIsScaledWhileSwimmingKeptOnALadderAndIgnoredWhileLocked) {
    Character* c = Pedestrian();
    struct Case {
        const char* what;
        int32_t condition;
        Vec4 input;
        Vec4 used;
    };
    // While swimming, the sign of z picks the factor for the whole vector: backwards 0.1, so (1,
    // 0, -1) becomes (0.1, 0, -0.1), and forwards 0.4. The standing row has to stay last, because
    // its used input is what the ladder check below expects to find again.
    const Case cases[] = {
        {"swimming backwards", 5, Vec4(1, 0, -1, 0), Vec4(0.1f, 0, -0.1f, 0)},
        {"swimming forwards", 5, Vec4(0, 0, 1, 0), Vec4(0, 0, 0.4f, 0)},
        {"standing", 1, Vec4(0.5f, 0, -2, 0), Vec4(0.5f, 0, -2, 0)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        c->SetAnimCondition(k.condition);
        c->SetMoveInput(k.input);
        ExpectVec(c->MoveInput(), k.used.x, k.used.y, k.used.z, k.used.w);
        ExpectVec(c->RawMoveInput(), k.input.x, k.input.y, k.input.z, k.input.w);
    }
    c->SetAnimCondition(4);
    c->SetMoveInput(Vec4(3, 0, 3, 0));
    ExpectVec(c->RawMoveInput(), 3, 0, 3, 0);
    ExpectVec(c->MoveInput(), 0.5f, 0, -2, 0);  // the last used input stays
    // A lock is stricter than the ladder: there the raw input was still recorded, here even that
    // keeps its old value of 3.
    c->SetLocked(1);
    c->SetMoveInput(Vec4(9, 9, 9, 0));
    ExpectVec(c->RawMoveInput(), 3, 0, 3, 0);
}

TEST_F(CharacterTest, TransformOverridesAndGroundFlags) {
    Character* c = Pedestrian();
    EXPECT_TRUE(c->GroundCheckOn());
    Mat44 m = Mat44::Translation(5, 6, 7);
    c->SetTransformOverride(m);
    EXPECT_TRUE(c->TransformOverridePending());
    EXPECT_FALSE(c->GroundCheckOn() || c->GroundSnapOn());
    MissionCharacterFace* face = c;
    // Placing through the mission face sets the two ground flags separately: passing 1 and 0 gives
    // the check on and the snap off. ForceGroundCheck() then turns both on and raises its own
    // flag.
    face->PlaceCharacter(m, 1, 0);
    EXPECT_TRUE(c->GroundCheckOn());
    EXPECT_FALSE(c->GroundSnapOn());
    EXPECT_TRUE(c->ForceGroundCheck());
    EXPECT_TRUE(c->GroundCheckOn() && c->GroundSnapOn() && c->ForceGroundCheckFlag());
}

TEST_F(CharacterTest, AttachingFollowsTheSourceAndDetachingStandsUpright) {
    Character* c = Pedestrian();
    // Moves the pitch off its starting value, so that reading 0.2 after attaching proves a reset.
    c->AddPitch(100.0f);
    CharacterFixedSource source;
    source.matrix.SetRow(3, Vec4(10, 2, -4, 1));
    c->AttachToObject(&source, Vec4(1, 0, 0, 0));
    EXPECT_EQ(c->Aim().pitch, 0.2f) << "the aim block is reset";
    EXPECT_TRUE(c->IsAttached());
    // On foot the yaw turns the source's rotation rows.
    c->SetYaw(kPi / 2);
    // Setting the offset recomputes the transform at once: (10, 2, -4) plus (1, 0.5, 0) gives (11,
    // 2.5, -4). The quarter turn of yaw moves the rotation rows but leaves the offset unturned.
    c->SetAttachOffset(Vec4(1, 0.5f, 0, 0));
    ExpectVec(c->Transform().Row(3), 11, 2.5f, -4, 1);
    EXPECT_NEAR(c->Transform().Row(2).x, 1.0f, 1e-3f);
    EXPECT_NEAR(c->Transform().Row(0).z, -1.0f, 1e-3f);
    // Seated in a car the source's rows stand.
    c->SetDriveMode(1);
    // The yaw is still kPi / 2, yet the forward row is the source's own +z. The zero offset also
    // brings x to 10, which the velocity below uses.
    c->SetAttachOffset(Vec4(0, 0, 0, 0));
    ExpectVec(c->Transform().Row(2), 0, 0, 1, 0);

    // The velocity of an attached character comes from its snapshot.
    Vec4 v;
    c->GetAttachedVelocity(&v);
    // The snapshot still holds the spawn's x of 2, so the step of 8 units at 120 ticks a second
    // gives 960.
    EXPECT_EQ(v.x, (10.0f - 2.0f) * 120.0f);
    const Vec4 before = c->Transform().Row(3);
    // Gives the rows a heading other than 0, so that detaching has something to keep. Detach()
    // holds the position and rebuilds the rows from the heading alone, which is why the same sine
    // and cosine approximations match exactly.
    c->SetForward(Vec4(0.6f, 0.0f, 0.8f, 0.0f));
    const float h = c->GetHeading();
    c->Detach();
    EXPECT_FALSE(c->IsAttached());
    EXPECT_TRUE(c->ForceGroundCheckFlag());
    ExpectVec(c->Transform().Row(3), before.x, before.y, before.z, before.w);
    ExpectVec(c->Transform().Row(1), 0, 1, 0, 0);
    EXPECT_EQ(c->Transform().Row(2).x, SinApprox(h));
    EXPECT_EQ(c->Transform().Row(0).x, CosApprox(h));
    c->GetAttachedVelocity(&v);
    ExpectVec(v, 0, 0, 0, 0);
}

TEST_F(CharacterTest, SpeedRequestsKeepTheHighestAndSettersMoveTheBase) {
    Character* c = Pedestrian(1);
    c->RequestMaxSpeed(3.0f);
    // The lower request of 2 must not replace the 3 already there. The base of 5 further down is
    // higher and does.
    c->RequestMaxSpeed(2.0f);
    c->RequestBaseAcceleration();
    EXPECT_EQ(c->Motion().maxSpeedRequest, 3.0f);
    EXPECT_EQ(c->Motion().accelerationRequest, 1.0f);
    c->RequestBaseMaxSpeed();
    EXPECT_EQ(c->Motion().maxSpeedRequest, 5.0f);
    c->SetMaxSpeed(4.5f);
    c->SetAcceleration(9.0f);
    EXPECT_EQ(c->GetMaxSpeed(), 4.5f);
    EXPECT_EQ(c->Motion().baseAcceleration, 9.0f);
}

TEST_F(CharacterTest, PitchTurnHeadAndDeathTime) {
    Character* c = Pedestrian();
    c->AddPitch(512.0f);
    // The pitch is held between -0.7 and 0.8, so both large steps end exactly on a limit.
    EXPECT_EQ(c->Aim().pitch, 0.8f);
    c->AddPitch(-2048.0f);
    EXPECT_EQ(c->Aim().pitch, -0.7f);
    c->AddTurn(0.25f);
    EXPECT_EQ(c->ExternalTurn(), 0.25f);
    c->SetAnimCondition(Character::kOnLadder);
    c->AddTurn(0.5f);
    EXPECT_EQ(c->ExternalTurn(), 0.25f) << "not on a ladder";

    Vec4 head;
    c->GetHeadPosition(&head);
    // The spawn height of 1 plus 1.7, less the root height the animation controller reports.
    EXPECT_EQ(head.y, 1.0f + 1.7f - c->GetAnimationController()->GetRootHeight());

    c->MarkDeathTime();
    EXPECT_EQ(c->DeathTime(), 0.0f) << "no clock";
    auto* clock = CreateService<GameClock>(ServiceId::GameClock);
    // 360 ticks at 120 a second are the 3 seconds expected below.
    clock->SetTicks(360);
    c->MarkDeathTime();
    EXPECT_EQ(c->DeathTime(), 3.0f);
    // The check without a clock above needs a service table that holds none, so the clock is
    // removed again.
    ServiceTable::Destroy(ServiceId::GameClock);
}

TEST_F(CharacterTest, TheMissionFaceReachesTheWeaponsAndSettings) {
    Character* c = Pedestrian(10);
    MissionCharacterFace* face = c;
    // The face is one base among several, so the pointers are compared after a cast to the base
    // that is returned.
    EXPECT_EQ(face->GetControlled(), static_cast<ControlledCharacter*>(c));
    EXPECT_EQ(face->GetHittable(), static_cast<HittableCharacter*>(c));
    EXPECT_EQ(face->GetCategory(), 10);
    EXPECT_FALSE(face->HasWeapon());
    EXPECT_EQ(face->GetActiveKind(), -1);
    EXPECT_EQ(face->GetCurrentKind(), -1);

    // Adding ammo for a new kind makes it the current one but not yet the active one. That gap is
    // what NeedsWeaponCommit() reports, and CommitSelection() closes it.
    face->AddAmmo(3, 45);
    EXPECT_EQ(face->GetAmmo(3), 45);
    EXPECT_EQ(face->GetAmmo(4), 0);
    EXPECT_EQ(face->GetCurrentKind(), 3);
    EXPECT_TRUE(c->NeedsWeaponCommit());
    face->CommitSelection();
    EXPECT_TRUE(face->HasWeapon());
    EXPECT_EQ(face->GetActiveKind(), 3);
    EXPECT_FALSE(c->NeedsWeaponCommit()) << "the selected weapon is the active one";
    face->AddAmmo(1, 5);
    face->SelectNextUsable();
    EXPECT_EQ(face->GetCurrentKind(), 1) << "the list wraps from 3 to 1";
    face->RemoveAllWeapons();
    EXPECT_FALSE(c->HasWeapons());
    EXPECT_FALSE(c->NeedsWeaponCommit());

    face->SetVulnerability(0.25f);
    EXPECT_EQ(c->DamageScale(), 0.25f);
    face->SetReducedDamage(1);
    EXPECT_EQ(c->ReducedDamage(), 1);
    face->SetFlagB(1);
    EXPECT_EQ(c->NoIdleChoice(), 1);
    int32_t size = 0, alignment = 0;
    face->GetStateRecordSize(&size, &alignment);
    EXPECT_EQ(size, 28);
    EXPECT_EQ(alignment, 4);
}

TEST_F(CharacterTest, SixtyFourPlayersSpawnedAndDespawnedAThousandTimesLeaveThePoolAsItWas) {
    MemoryPoolTable& pools = MemoryPools::Table();
    // Read before any character is made, so the count also covers blocks that making them might
    // take.
    const uint32_t inUse = pools.BlocksInUse(Weapon::kPool);
    std::vector<Character*> characters;
    for (int i = 0; i < 64; ++i) characters.push_back(Make());
    for (int round = 0; round < 1000; ++round) {
        for (int i = 0; i < 64; ++i)
            characters[size_t(i)]->InitAtPosition(Vec4(float(i), 0.0f, float(round), 1.0f), 0.0f, PlayerModel(), 0,
                                                   1, 2, 0);
        if (round == 0 || round == 999) {
            // One weapon block for each of the 64 spawned players. The same objects are spawned
            // again in every round, so a block kept by Despawn() would show as a surplus in the
            // check after it.
            ASSERT_EQ(pools.BlocksInUse(Weapon::kPool), inUse + 64) << round;
        }
        for (Character* c : characters) c->Despawn();
        ASSERT_EQ(pools.BlocksInUse(Weapon::kPool), inUse) << round;
    }
    for (Character* c : characters) EXPECT_FALSE(c->HasWeapons());
}

}  // namespace
