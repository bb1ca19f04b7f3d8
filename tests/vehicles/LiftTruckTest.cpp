/*
 * Checks a truck's two-stage lift: its motion under a held control, its reversal under load, and
 * how contacts and events on the platform are answered. The fixture places one truck in a kit
 * scene and steps it in a fixed order: controls, Tick, then SecondPass. Tests either run whole
 * lifts through those steps or write the lift's state and target directly to reach one situation
 * at once. The lift rests while state and target are equal, 0 for down and 1 for up, and moves
 * while they differ.
 */
#include <gtest/gtest.h>

#include <memory>

#include "physics/PhysBody.h"
#include "vehicles/LiftTruck.h"
#include "vehicles/kit/VariantKit.h"

namespace {

enum { kLower, kPlatform };  // attachment indices of the kit model

class Lift : public ::testing::Test {
protected:
    void SetUp() override {
        model = KitVariantModels::LiftTruck();
        truck = std::make_unique<LiftTruck>();
        dynamics = scene.Place(*truck, model, Vec4(0, 1, 0, 1));
        occupant.character = &driver;
    }
    // The truck goes first, while the occupant it may still hold as controller exists. Occupant
    // and driver are declared after it and would otherwise be destroyed before it.
    void TearDown() override { truck.reset(); }
    // One game tick: controls (control 2 held or not), the tick, the pass after physics.
    void Ticks(int n, bool hold) {
        for (int i = 0; i < n; ++i) {
            truck->SetDriveControls(DriveControls{{0.3f, 0, hold ? 1.0f : 0.0f, 0, 0}, 0});
            truck->Tick(0);
            truck->SecondPass();
        }
    }
    // Reads the height in the matrix's translation row. Each stage counts its own travel only, so
    // a fully raised platform reads 1.5 here while its body stands 1.0 + 1.5 = 2.5 up.
    float Rise(int attachment) { return truck->core->attachments[attachment].matrixA.m[3][1]; }
    // A contact on the platform's body with impulse J.
    void Push(const Vec4& j) {
        VehicleContact c{};
        c.ownBody = truck->PlatformBody();
        c.impulse = j;
        truck->OnContact(c);
    }

    KitVariantScene scene;
    KitVariantModel model;
    std::unique_ptr<LiftTruck> truck;
    KitMovingDynamics* dynamics = nullptr;
    KitVehicleCharacter driver;
    KitOccupant occupant;
};

TEST_F(Lift, ThePlatformIsALooseDrivenBodyOwnedByTheTruck) {
    EXPECT_EQ(truck->platformPart, 2);
    EXPECT_EQ(truck->lowerAttachment, kLower);
    EXPECT_EQ(truck->platformAttachment, kPlatform);
    EXPECT_EQ(truck->platformNode, 2);
    PhysBody* platform = truck->PlatformBody();
    ASSERT_NE(platform, nullptr);
    EXPECT_EQ(truck->GetPart(2)->state, VehiclePart::PartLoose);
    EXPECT_EQ(PhysBody::GetListener(platform), &truck->ownerLink);
    EXPECT_EQ(PhysBody::GetFilterWord(platform), reinterpret_cast<intptr_t>(truck->CorePhysBody()));
    EXPECT_EQ(PhysBody::GetState(platform), kPhysDriven);
    EXPECT_EQ(truck->core->attachedObject, truck.get());
}

TEST_F(Lift, HoldingControlTwoRaisesOverFourHundredEightyTicksThenLowersAtOnce) {
    Ticks(1, true);
    EXPECT_EQ(truck->liftTarget, 1);
    EXPECT_EQ(dynamics->last.values[2], 0.0f);  // the truck never brakes through control 2
    EXPECT_EQ(dynamics->last.values[0], 0.3f);
    EXPECT_EQ(truck->liftSpeed, 0.5f);
    // With the first tick this makes 240 ticks, 2 seconds at 120 ticks a second: the lower stage
    // gains 0.5 * 2 = 1.0 before the platform stage starts at 0.75 and gains 1.5.
    Ticks(239, true);
    EXPECT_FLOAT_EQ(Rise(kLower), 1.0f);
    EXPECT_NEAR(Rise(kPlatform), 0.0f, 1e-4f);  // float steps leave a trace of 2e-5
    Ticks(1, true);
    EXPECT_EQ(truck->liftSpeed, 0.75f);
    Ticks(239, true);
    EXPECT_EQ(truck->liftState, 1);
    EXPECT_FLOAT_EQ(Rise(kPlatform), 1.5f);
    // The platform's body follows the stages: 2.5 above its rest place on the truck.
    Vec4 truckAt;
    truck->GetPosition(&truckAt);
    EXPECT_NEAR(PhysBody::GetPosition(truck->PlatformBody())->y - truckAt.y, 2.5f, 1e-4f);
    // The release matters: holding on for 480 ticks did not turn the lift round, so it takes a new
    // press to change the target.
    Ticks(1, false);
    EXPECT_EQ(truck->liftSpeed, 0.0f);
    EXPECT_FLOAT_EQ(Rise(kPlatform), 1.5f);  // an up lift keeps its parts up
    Ticks(1, true);
    EXPECT_EQ(truck->liftTarget, 0);
    // Lowering undoes the stages in reverse order, the platform's first, and this tick plus the
    // next 479 make up the same 480.
    EXPECT_EQ(truck->liftSpeed, -0.75f);
    Ticks(479, true);
    EXPECT_EQ(truck->liftState, 0);
    EXPECT_EQ(truck->core->attachments[kLower].driven, 1);
    EXPECT_EQ(Rise(kLower), 0.0f);
}

TEST_F(Lift, AHardPushReversesTheMovingPlatform) {
    struct Case {
        const char* name;
        bool rising;
        float push;  // along the truck's up axis
        bool reverses;
    } const cases[] = {
        {"rising, pressed down 1200", true, -1200.0f, false},
        {"rising, pressed down 1200.5", true, -1200.5f, true},
        {"lowering, pushed up 600", false, 600.0f, false},
        {"lowering, pushed up 600.5", false, 600.5f, true},
        {"lowering, pressed down", false, -5000.0f, false},
    };
    for (const Case& c : cases) {
        truck->liftState = c.rising ? 0 : 1;
        truck->liftTarget = c.rising ? 1 : 0;
        truck->liftProgress = 0.75f;
        Push(Vec4(0, c.push, 0, 0));
        // A reversal mirrors the progress, 1 - 0.75 = 0.25, so the way already covered becomes the
        // way left. A push equal to the limit, 1200 against rising or 600 against lowering, is not
        // yet enough.
        EXPECT_EQ(truck->liftProgress, c.reverses ? 0.25f : 0.75f) << c.name;
        EXPECT_EQ(truck->liftTarget == 1, c.rising != c.reverses) << c.name;
        EXPECT_NE(truck->liftState, truck->liftTarget) << c.name;
    }
}

TEST_F(Lift, ContactsFromAboveOnARestingPlatformDoNotReachTheTruck) {
    truck->core->SetController(&occupant, 0);
    truck->liftState = truck->liftTarget = 1;
    Push(Vec4(0, 1e5f, 0, 0));  // a vehicle resting on it, pushed up along the truck's axis
    EXPECT_EQ(driver.damage, 0.0f);
    Push(Vec4(1e5f, 1e5f, 0, 0));  // 45 degrees: still within the cone
    EXPECT_EQ(driver.damage, 0.0f);
    // This impulse leans atan(1 / 0.9), about 48 degrees, from the up axis. Damage was still 0
    // before it, so any damage read next comes from this contact.
    Push(Vec4(1e5f, 0.9e5f, 0, 0));  // beyond 45 degrees: passed on
    EXPECT_GT(driver.damage, 0.0f);
}

TEST_F(Lift, ThePlatformQueryAnswersWhileUpOrMoving) {
    PhysBody* platform = truck->PlatformBody();
    struct Case {
        int32_t state, target;
        const void* body;
        int32_t answer;
    } const cases[] = {
        {0, 0, platform, 7}, {0, 1, platform, 1}, {1, 1, platform, 1}, {1, 0, platform, 1}, {1, 1, truck->CorePhysBody(), 7},
    };
    for (const Case& c : cases) {
        truck->liftState = c.state;
        truck->liftTarget = c.target;
        // The answer starts at 7, so a query the truck leaves alone can be told from one it
        // answers with 1.
        VehicleEvent e{LiftTruck::kEventPlatformQuery, c.body, 7};
        truck->HandleEvent(&e);
        EXPECT_EQ(e.answer, c.answer) << c.state << c.target;
    }
}

}  // namespace

namespace {

TEST_F(Lift, ThePlatformMovesWithItsPointOnTheTurningTruckPlusTheLift) {
    Ticks(480, true);
    ASSERT_EQ(truck->liftState, 1);
    PhysBody* body = truck->CorePhysBody();
    const Vec4 v(1, 0, 2, 0), w(1, 0, 0, 0);
    PhysBody::SetLinearVelocity(body, &v);
    PhysBody::SetAngularVelocity(body, &w);
    // Set by hand and followed by SecondPass alone, since a Tick in between could change the speed
    // or move the truck.
    truck->liftSpeed = 0.5f;
    truck->SecondPass();
    Vec4 platformV, platformW;
    PhysBody::GetLinearVelocity(truck->PlatformBody(), &platformV);
    PhysBody::GetAngularVelocity(truck->PlatformBody(), &platformW);
    // r = (0, 2.5, 0): omega x r = (0, 0, 2.5); the lift adds 0.5 along the truck's up axis.
    EXPECT_NEAR(platformV.x, 1.0f, 1e-4f);
    EXPECT_NEAR(platformV.y, 0.5f, 1e-4f);
    EXPECT_NEAR(platformV.z, 2.0f + 2.5f, 1e-4f);
    EXPECT_NEAR(platformW.x, 1.0f, 1e-4f);
}

TEST_F(Lift, AnotherVehicleOnTheRaisedPlatformTakesNoDamageFromIt) {
    KitVariantModel carModel = KitVariantModels::Plain(6);
    auto car = std::make_unique<SemiTrailer>();  // its core handles the contact
    scene.Place(*car, carModel, Vec4(0, 4, 0, 1));
    KitVehicleCharacter carDriver;
    KitOccupant carOccupant;
    carOccupant.character = &carDriver;
    car->core->SetController(&carOccupant, 0);
    VehicleContact c{};
    c.ownBody = car->CorePhysBody();
    c.otherBody = truck->PlatformBody();
    c.impulse = Vec4(0, 1e5f, 0, 0);
    truck->liftState = truck->liftTarget = 1;
    car->OnContact(c);
    EXPECT_EQ(carDriver.damage, 0.0f);
    // The same contact with the same body now counts, which shows that it is the raised lift that
    // spares the car.
    truck->liftState = truck->liftTarget = 0;
    car->OnContact(c);
    EXPECT_GT(carDriver.damage, 0.0f);
}

}  // namespace
