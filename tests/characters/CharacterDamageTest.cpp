// Damage and death on real animation: the category factors, seated and one-shot hits, deferred
// damage, the death reactions by where the shot came from, attached and seated deaths (a kit car,
// a kit bike with and without a rider), impact damage, scripted health, and knock-downs by a kit
// car's body reported to the pursuit port.
#include <gtest/gtest.h>

#include "characters/Character.h"
#include "characters/kit/ActionWorld.h"
#include "characters/kit/EventPortLog.h"
#include "dynamics/kit/BikeKit.h"
#include "dynamics/kit/CarKit.h"

namespace {

using charkit::ActionWorld;

// Object to attach a character to. Position comes from row 3 of the same matrix that GetMatrix
// returns, so the two answers agree; left at identity, it stays at the origin.
struct FixedSource : AiPositionedObject {
    void GetPosition(Vec4* out) override { *out = matrix.Row(3); }
    void GetMatrix(Mat44* out) override { *out = matrix; }
    Mat44 matrix = Mat44::Identity();
};

class CharacterDamageTest : public ActionWorld {
protected:
    int32_t Current(Character* c) { return int32_t(c->GetAnimationController()->GetCurrentMove()); }

    // Google Test builds a new fixture for each test, so the log starts empty there. Within a test
    // it keeps growing, so the counts below are running totals over all characters spawned so far.
    charkit::EventPortLog ports;
};

TEST_F(CharacterDamageTest, CategoryFactorsSeatsAndOneShots) {
    // Each row takes a hit of 0.3 from full health. Category 12 loses all of it, 3 and 11 lose 0.6
    // of it (0.18, leaving 0.82), 1 loses half and 0 a tenth; the reduced flag brings category 3
    // down to a tenth too. A one-shot hit on category 12 counts as 1.0 before the scale, so scale
    // 0.5 leaves 0.5, while category 0 ignores the flag. A seated hit also counts as 1.0: at scale
    // 0.25 it leaves 0.75.
    const struct {
        int32_t category;
        uint8_t reduced, oneShot;
        bool seated;
        float scale, health;
    } cases[] = {{3, 0, 0, false, 1.0f, 0.82f},  {1, 0, 0, false, 1.0f, 0.85f}, {0, 0, 0, false, 1.0f, 0.97f},
                 {12, 0, 0, false, 1.0f, 0.7f},  {11, 0, 0, false, 1.0f, 0.82f}, {3, 1, 0, false, 1.0f, 0.97f},
                 {12, 0, 1, false, 1.0f, 0.0f},  {12, 0, 1, false, 0.5f, 0.5f},  {3, 0, 0, true, 0.25f, 0.75f},
                 {0, 0, 1, false, 1.0f, 0.97f}};
    for (const auto& k : cases) {
        Character* c = Spawn(k.category);
        c->SetReducedDamage(k.reduced);
        c->SetDamageScale(k.scale);
        if (k.seated) c->SetDriveMode(1);
        c->ApplyDamage(0.3f, Vec4(0.0f, 0.0f, 20.0f, 1.0f), nullptr, k.oneShot);
        EXPECT_FLOAT_EQ(c->GetHealth(), k.health) << k.category << " " << int(k.oneShot) << " " << k.seated;
        // The killed row and the seated row are left out: 141 is expected only of a standing
        // survivor.
        if (k.health > 0.0f && !k.seated) {
            EXPECT_EQ(Current(c), 141) << "shot";
        }
    }
    // One sound per row, the fatal and the seated hit included.
    EXPECT_EQ(ports.With("pain").size(), std::size(cases));

    Character* zero = Spawn(12);
    zero->ApplyDamage(0.0f, Vec4(0.0f, 0.0f, 0.0f, 1.0f), nullptr, 0);
    EXPECT_EQ(zero->GetHealth(), 1.0f);
    EXPECT_EQ(ports.With("pain").size(), std::size(cases)) << "no damage, no sound";
}

TEST_F(CharacterDamageTest, DeferredDamageIsCollectedAndAppliedOnceScaled) {
    Character* c = Spawn(3);
    c->SetDeferDamage(1);
    for (int i = 0; i < 3; ++i) c->ApplyDamage(0.2f, Vec4(0.0f, 0.0f, 5.0f, 1.0f), nullptr, 0);
    // The sum is held unscaled: 3 x 0.2 = 0.6. Category 3's factor of 0.6 comes in only when the
    // sum is applied, taking 0.36 and leaving 0.64.
    EXPECT_FLOAT_EQ(c->PendingDamage(), 0.6f);
    EXPECT_EQ(c->GetHealth(), 1.0f);
    // Applying while deferral is on must also keep the sum, or the second call below would have
    // nothing to take.
    c->ApplyPendingDamage();
    EXPECT_EQ(c->GetHealth(), 1.0f) << "still deferred";
    c->SetDeferDamage(0);
    c->ApplyPendingDamage();
    EXPECT_FLOAT_EQ(c->GetHealth(), 1.0f - 0.6f * 0.6f);
    EXPECT_EQ(c->PendingDamage(), 0.0f);
}

TEST_F(CharacterDamageTest, DeathReactionsByTheShotsOrigin) {
    Character* shooter = Spawn(12, Vec4(50.0f, 0.0f, 50.0f, 1.0f));
    // The shooter is the same in every row, so only the hit's origin picks the action. Along +z
    // the samples give 145 at 5 and 9.9, 143 from 10 up to and including 12, 144 at 12.005 and 142
    // at 12.01. From -z or from the side, a distance of 5 gives 144.
    const struct {
        Vec4 from;
        int32_t action;
    } cases[] = {{Vec4(0.0f, 0.0f, 5.0f, 1.0f), 145},   {Vec4(0.0f, 0.0f, 9.9f, 1.0f), 145},
                 {Vec4(0.0f, 0.0f, 10.0f, 1.0f), 143},  {Vec4(0.0f, 0.0f, -5.0f, 1.0f), 144},
                 {Vec4(5.0f, 0.0f, 0.0f, 1.0f), 144},   {Vec4(0.0f, 0.0f, 12.0f, 1.0f), 143},
                 {Vec4(0.0f, 0.0f, 12.005f, 1.0f), 144}, {Vec4(0.0f, 0.0f, 12.01f, 1.0f), 142}};
    for (const auto& k : cases) {
        Character* c = Spawn(12);
        // Damage of 2.0 exceeds full health, and the health must stop at 0 instead of going
        // negative.
        c->ApplyDamage(2.0f, k.from, shooter, 0);
        EXPECT_EQ(c->GetHealth(), 0.0f);
        EXPECT_TRUE(c->IsDead());
        EXPECT_EQ(Current(c), k.action) << k.from.x << " " << k.from.z;
        EXPECT_EQ(c->SnapshotPeriod(), 5u);
    }
    // No source object: 142; dead already: 141 again.
    Character* anonymous = Spawn(12);
    anonymous->ApplyDamage(2.0f, Vec4(0.0f, 0.0f, 5.0f, 1.0f), nullptr, 0);
    EXPECT_EQ(Current(anonymous), 142);
    Finish(anonymous, 142);
    anonymous->ApplyDamage(0.5f, Vec4(0.0f, 0.0f, 5.0f, 1.0f), nullptr, 0);
    EXPECT_EQ(Current(anonymous), 141);

    FixedSource source;
    Character* attached = Spawn(12);
    attached->AttachToObject(&source, Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    // Same origin and shooter as the first row, which gave 145; being attached is what turns the
    // reaction into 179.
    attached->ApplyDamage(2.0f, Vec4(0.0f, 0.0f, 5.0f, 1.0f), shooter, 0);
    EXPECT_EQ(Current(attached), 179);
}

TEST_F(CharacterDamageTest, ScriptedHealth) {
    Character* c = Spawn(12);
    // Values outside 0 to 1 leave him at full health. In particular -0.1 is not clamped to 0,
    // which would kill him.
    for (float v : {1.5f, -0.1f}) {
        c->SetHealth(v);
        EXPECT_EQ(c->GetHealth(), 1.0f) << v;
    }
    c->SetHealth(0.4f);
    EXPECT_FLOAT_EQ(c->GetHealth(), 0.4f);
    FixedSource source;
    c->AttachToObject(&source, Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    c->SetHealth(0.0f);
    EXPECT_TRUE(c->IsDead());
    EXPECT_EQ(Current(c), 142);
    EXPECT_FALSE(c->IsAttached()) << "a dead standing character lets go";
    c->SetHealth(1.0f);
    EXPECT_EQ(c->GetHealth(), 0.0f) << "no revival";
}

TEST_F(CharacterDamageTest, SeatedDeathsInACarAndOnABike) {
    {
        // The inner block ends the car's scene before the bike's scene is built.
        KitCarScene scene;
        VehicleBody* body = scene.Body(KitCarRecords::Symmetric4());
        CarDynamics* car = scene.Car(body, Vec4(0.0f, 1.0f, 0.0f, 1.0f));
        ASSERT_NE(car, nullptr);
        KitCarOwner* owner = scene.OwnerOf(car);
        owner->dynamics = car;
        int occupant = 0;
        // The controller is set here so that the missing exit comes from the vehicle being a car,
        // not from an empty controller.
        owner->controller = &occupant;
        Character* c = Spawn(12);
        c->SetDriveMode(1);
        c->SetVehicle(owner);
        // 0.5 is enough to kill because a seated hit counts as 1.0 at scale 1.
        c->ApplyDamage(0.5f, Vec4(0.0f, 0.0f, 5.0f, 1.0f), nullptr, 0);
        EXPECT_TRUE(c->IsDead());
        EXPECT_EQ(Current(c), 142) << "a car reports kind 8";
        EXPECT_TRUE(ports.With("exit").empty());
    }
    KitBikeScene scene;
    BikeDynamics* bike = scene.AddBike(Vec4(0.0f, 0.5f, 0.0f, 1.0f));
    ASSERT_NE(bike, nullptr);
    KitBikeVehicle* owner = scene.Owner(bike);
    // A reference, not a copy: the later checks see entries as they are added.
    const std::vector<void*>& removals = scene.lists.notified;
    owner->dynamics = bike;
    ASSERT_NE(bike->GetRiderState(), 8);

    // Without a controller: no exit and no broadcast.
    Character* passenger = Spawn(12);
    passenger->SetDriveMode(1);
    passenger->SetVehicle(owner);
    passenger->ApplyDamage(0.5f, Vec4(0.0f, 0.0f, 5.0f, 1.0f), nullptr, 0);
    EXPECT_TRUE(passenger->IsDead());
    passenger->ApplyImpactDamage(0.5f, owner);
    EXPECT_TRUE(ports.With("exit").empty());
    EXPECT_TRUE(removals.empty());
    Character* walker = Spawn(12);
    // On foot, hit by the bike: 0.5 x 3 = 1.5 is fatal, yet without a controller no exit is
    // requested.
    walker->ApplyImpactDamage(0.5f, owner);
    EXPECT_TRUE(ports.With("exit").empty()) << "a rider-less bike has nobody to ask";
    EXPECT_TRUE(removals.empty());

    int occupant = 0;
    owner->controller = &occupant;
    Character* rider = Spawn(12);
    rider->SetDriveMode(1);
    rider->SetVehicle(owner);
    rider->ApplyDamage(0.5f, Vec4(0.0f, 0.0f, 5.0f, 1.0f), nullptr, 0);
    EXPECT_EQ(ports.With("exit"), std::vector<std::string>{"exit 6 0"});
    ASSERT_EQ(removals.size(), 1u);
    EXPECT_EQ(scene.lists.pointedTo, std::vector<void*>{static_cast<VehicleEntityBase*>(owner)})
        << "the lists get the address of a pointer to the bike";
    EXPECT_NE(Current(rider), 142) << "no death action on a bike";

    // Impact damage: x 3 on a bike; the scale applies; death on a bike asks for an exit.
    Character* hit = Spawn(12);
    hit->SetDamageScale(0.5f);
    // 0.2 x 3 x 0.5 = 0.3, leaving 0.7. The next hit comes to 1.5 and kills. He never sits on the
    // bike; it is only passed in as what struck him.
    hit->ApplyImpactDamage(0.2f, owner);
    EXPECT_FLOAT_EQ(hit->GetHealth(), 0.7f);
    hit->ApplyImpactDamage(1.0f, owner);
    EXPECT_EQ(hit->GetHealth(), 0.0f);
    // The rider's exit plus this one; the first, survivable hit added none.
    EXPECT_EQ(ports.With("exit").size(), 2u);
    EXPECT_EQ(removals.size(), 2u);
}

TEST_F(CharacterDamageTest, ImpactDamageWithoutABikeAndKnockDownsByACarsBody) {
    Character* c = Spawn(12);
    // With no vehicle the factor is 1: 0.3 leaves 0.7, where the bike's factor of 3 would leave
    // 0.1. The 0.8 that follows is then fatal.
    c->ApplyImpactDamage(0.3f, nullptr);
    EXPECT_FLOAT_EQ(c->GetHealth(), 0.7f);
    c->ApplyImpactDamage(0.8f, nullptr);
    EXPECT_TRUE(c->IsDead());
    EXPECT_EQ(Current(c), 142);

    KitCarScene scene;
    VehicleBody* body = scene.Body(KitCarRecords::Symmetric4());
    CarDynamics* car = scene.Car(body, Vec4(0.0f, 1.0f, 0.0f, 1.0f));
    ASSERT_NE(car, nullptr);
    KitCarOwner* owner = scene.OwnerOf(car);
    PhysBody* carBody = car->GetPhysBody();
    ASSERT_NE(carBody, nullptr);

    // A body without a listener reports nothing.
    PhysBody::SetListener(carBody, nullptr);
    Character* first = Spawn(12);
    ASSERT_TRUE(first->KnockDown(Vec4(5.0f, 0.0f, 0.0f, 0.0f), nullptr, carBody));
    EXPECT_TRUE(ports.struck.empty());

    // The link has to name the owner before it becomes the body's listener, since the report finds
    // the owner through it.
    owner->partLink.Set(static_cast<ContactListener*>(owner), owner, owner);
    PhysBody::SetListener(carBody, &owner->partLink);
    Character* second = Spawn(12);
    ASSERT_TRUE(second->KnockDown(Vec4(5.0f, 0.0f, 0.0f, 0.0f), nullptr, carBody));
    ASSERT_EQ(ports.struck.size(), 1u);
    EXPECT_EQ(ports.struck[0], owner);
    // Takes the owner's link off the body before the scene is torn down.
    PhysBody::SetListener(carBody, nullptr);
}

}  // namespace

namespace {

// The hold reaction the behaviours give marks the character for the mission's agent query
// (read through the mission face); a new spawn clears the mark.
TEST_F(CharacterDamageTest, TheHoldReactionMarksTheCharacterUntilItsNextSpawn) {
    Character* c = Spawn(3);
    MissionCharacterFace* agent = c;
    EXPECT_FALSE(agent->HasReacted());
    c->RequestAction(ActionRequest{5, 0.0f, 0.0f, 1});
    EXPECT_FALSE(agent->HasReacted()) << "another action marks nothing";
    // Locked, he does not take the action, so the mark must come from the request itself.
    c->SetLocked(1);
    c->RequestAction(ActionRequest{Character::kActHoldReaction, 0.0f, 0.0f, 1});
    EXPECT_TRUE(agent->HasReacted()) << "given, even when the locked character does not take it";
    c->SetLocked(0);
    // The same object is spawned again, so a mark left over from its earlier life would show.
    c->Despawn();
    c->InitAtPosition(Vec4(0, 0, 0, 1), 0.0f, PedModel(), 0, Character::kStanding, Character::kActIdle, 3);
    EXPECT_FALSE(agent->HasReacted());
}

}  // namespace
