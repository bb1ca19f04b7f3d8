// The character through the faces other layers hold it by: the follow cameras' character and
// its level-of-detail face, the vehicle's occupant (a dead driver, an exploding car), the
// world's contact owner, the shot target and the collision registry's positioned object.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "cameras/OnFootCameras.h"
#include "characters/Character.h"
#include "characters/ControlStateMachine.h"
#include "characters/kit/CharacterWorld.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/VehicleManager.h"
#include "vehicles/kit/ContactKit.h"
#include "vehicles/kit/VehicleKit.h"
#include "vehicles/kit/VehicleServiceFakes.h"

namespace {

using charkit::CharacterWorld;

// Builds a pedestrian and exercises it through the base-class pointers that cameras, vehicles,
// contacts, shots and position queries hold. The plain fixture places it at a fixed point, so the
// expected positions are constants. The in-car fixture adds a kit vehicle: the vehicle holds a
// seat or a control state machine, which answers with its character, and damage or death is seen
// along that chain. Two recorders show the outcome, one keeping the last controls the dynamics
// received, the other the damage calls. Tests that create their own characters detach them from
// the vehicle first and destroy them afterwards.
class CharacterWiringTest : public CharacterWorld {
protected:
    // The constants come back in the checks: x 3 and z 5 as the position, y 1 plus 0.65 as the eye
    // height, and the final 12 as the category.
    Character* Pedestrian(float heading = 0.0f) {
        Character* c = Make();
        c->InitAtPosition(Vec4(3.0f, 1.0f, 5.0f, 1.0f), heading, PedModel(), 0, Character::kStanding,
                          Character::kActIdle, 12);
        return c;
    }
};

TEST_F(CharacterWiringTest, AnEyeCameraAsksTheDetailFaceForModeFourAndLooksAlongTheAim) {
    // Facing +x while the aim block still points along +z: the camera follows the aim.
    Character* c = Pedestrian(kPi / 2);
    FollowedCharacter* followed = static_cast<ControlledCharacter*>(c);
    // With several base classes, a base pointer need not hold the same address as the object. The
    // checks therefore cast c to the very base they compare with.
    EXPECT_EQ(followed->GetViewModes(), static_cast<ViewModeHolder*>(c));
    auto* camera = static_cast<EyeCamera*>(ObjectFactory::Create(ObjectId::EyeCamera));
    ASSERT_NE(camera, nullptr);
    camera->Attach(followed, 0.0f);
    CameraViewRecord record;
    record.Reset();
    camera->GetView(&record);
    for (const ViewModeRequest* r : {&record.blendOutMode, &record.blendInMode, &record.viewMode}) {
        EXPECT_EQ(r->holder, static_cast<ViewModeHolder*>(c));
        EXPECT_EQ(r->mode, 4);
    }
    // GetView only fills in the requests: the character is still in mode 0 here and changes to 4
    // when the request is handed to its holder on the next line.
    EXPECT_EQ(c->GetViewMode(), 0);
    record.viewMode.holder->SetViewMode(record.viewMode.mode);
    EXPECT_EQ(c->GetViewMode(), 4);
    Mat44 m;
    camera->GetMatrix(&m);
    // The view direction is the negated third row of the matrix. It comes out as (0, 0, 1), the
    // aim's +z; a camera that followed the heading of pi/2 would give (1, 0, 0) and fail.
    EXPECT_NEAR(-m.m[2][0], 0.0f, 1e-3f);
    EXPECT_NEAR(-m.m[2][1], 0.0f, 1e-3f);
    EXPECT_NEAR(-m.m[2][2], 1.0f, 1e-3f);
    EXPECT_NEAR(m.m[3][1], 1.65f, 1e-5f);  // its position's height + 0.65
    DestroyPooled(static_cast<RootObject*>(camera));
}

// The character in a kit car: as the controller (driver) and as a listener (passenger).
class CharacterInCarTest : public CharacterWiringTest {
protected:
    // Keeps what the vehicle passed on, which may differ from what the test put in.
    class ControlDynamics : public KitDynamics {
    public:
        using KitDynamics::KitDynamics;
        void SetControls(const DriveControls& c) override { last = c; }
        DriveControls last{};
    };
    // The seat the vehicle holds: it answers the character.
    struct Seat : VehicleOccupant {
        VehicleCharacter* GetCharacter() override { return character; }
        VehicleCharacter* character = nullptr;
    };
    // Logs what the character's damage operation receives.
    class LoggingCharacter : public Character {
    public:
        // Does not call the base version, so the amount is recorded but not taken from the
        // character here, and one driver can serve for several knocks.
        void ApplyImpactDamage(float amount, VehicleEntityBase* vehicle) override {
            calls.push_back({amount, vehicle});
        }
        struct Call {
            float amount;
            VehicleEntityBase* vehicle;
        };
        std::vector<Call> calls;
    };

    void SetUp() override {
        CharacterWiringTest::SetUp();
        // Handling mass 100: a contact's knock speed is its impulse / 100.
        model = KitCar::Builder().Handling(0, 100.0f).Handling(36, 0.9f).Build();
        dynamics = std::make_unique<ControlDynamics>(world.world);
        // Both pointers are dereferenced here, so the model and the dynamics must already be
        // built.
        KitBind(vehicle, *dynamics, *model, &manager);
        vehicle.rules = &rules;
        vehicle.debris = &debris;
    }
    void TearDown() override {
        // The vehicle drops its parts while the base fixture is still up; the members below are
        // destroyed only after TearDown has returned.
        vehicle.TeardownParts();
        CharacterWiringTest::TearDown();
    }
    static DriveControls Throttle(float t) {
        DriveControls c{};
        c.values[0] = t;
        c.values[3] = 1.0f;
        return c;
    }

    // The order of these members matters. They are destroyed in reverse, so the vehicle goes
    // before the debris, rules, dynamics and model it was given, and the world goes last, after
    // the dynamics built on it.
    KitWorld world;
    VehicleManager manager;
    std::unique_ptr<KitModel> model;
    std::unique_ptr<ControlDynamics> dynamics;
    KitRules rules;
    KitDebris debris;
    CoreVehicle vehicle;
};

TEST_F(CharacterInCarTest, ADeadDriverZeroesTheControls) {
    Character* c = Pedestrian();
    Seat seat;
    seat.character = c;
    vehicle.SetController(static_cast<VehicleOccupant*>(&seat), 0);
    vehicle.SetDriveControls(Throttle(0.8f));
    EXPECT_EQ(dynamics->last.values[0], 0.8f);
    EXPECT_EQ(static_cast<VehicleCharacter*>(c)->GetHurtState(), 0);
    c->SetAnimCondition(Character::kDead);
    // The same throttle is sent a second time because the recorder changes only when SetControls
    // is called; without this call it would still show the 0.8 from before the death.
    vehicle.SetDriveControls(Throttle(0.8f));
    EXPECT_EQ(dynamics->last.values[0], 0.0f);
    EXPECT_EQ(vehicle.GetHornValue(), 0.0f);
    EXPECT_EQ(static_cast<VehicleCharacter*>(c)->GetHurtState(), 1);
    // A vehicle state reaches the character and changes nothing.
    const float health = c->GetHealth();
    vehicle.SetState(2);
    EXPECT_EQ(c->GetHealth(), health);
    EXPECT_TRUE(c->IsDead());
}

TEST_F(CharacterInCarTest, TheCarsExplosionReachesImpactDamageOfDriverAndPassenger) {
    auto* driver = new LoggingCharacter();
    auto* passenger = new LoggingCharacter();
    for (LoggingCharacter* c : {driver, passenger})
        c->InitAtPosition(Vec4(0, 0, 0, 1), 0.0f, PedModel(), 0, Character::kSitting, 76, 12);
    Seat driverSeat, passengerSeat;
    driverSeat.character = driver;
    passengerSeat.character = passenger;
    vehicle.SetController(static_cast<VehicleOccupant*>(&driverSeat), 1);
    ASSERT_TRUE(vehicle.AddListener(static_cast<VehicleOccupant*>(&passengerSeat), 1));
    vehicle.contactCountdown = 0;
    // A constant in place of a random source makes the explosion repeat exactly from run to run.
    vehicle.randomFloat = [] { return 0.5f; };
    vehicle.Explode();
    EXPECT_EQ(vehicle.destroyed, 1);
    for (LoggingCharacter* c : {driver, passenger}) {
        // Exactly one call each: a character reached both as controller and as listener, or twice
        // in either role, would fail here before the amount is looked at.
        ASSERT_EQ(c->calls.size(), 1u);
        EXPECT_EQ(c->calls[0].amount, 1000.0f);
        EXPECT_EQ(c->calls[0].vehicle, static_cast<VehicleEntityBase*>(&vehicle));
    }
    // The seats are locals that point at the characters, while the vehicle lives on into TearDown.
    // Both are detached before the characters are destroyed, so the vehicle keeps no pointer to
    // either.
    vehicle.SetController(nullptr, 0);
    vehicle.RemoveListener(static_cast<VehicleOccupant*>(&passengerSeat));
    DestroyPooled(static_cast<RootObject*>(driver));
    DestroyPooled(static_cast<RootObject*>(passenger));
}

// The control state machine is the car's controller: a hard knock reaches its character.
TEST_F(CharacterInCarTest, AHardKnockHurtsTheMachinesDriver) {
    auto* driver = new LoggingCharacter();
    driver->InitAtPosition(Vec4(0, 0, 0, 1), 0.0f, PedModel(), 0, Character::kStanding, Character::kActIdle, 12);
    auto* machine = static_cast<ControlStateMachineImpl*>(ObjectFactory::Create(ObjectId::ControlStateMachine));
    ASSERT_NE(machine, nullptr);
    machine->AttachOnFoot(driver);
    vehicle.SetController(machine->GetVehicleOccupant(), 1);
    const struct {
        float impulse;
        float hurt;  // (impulse / 100 / 45, at most 1) x 0.07; nothing up to 10
    } cases[] = {{1100.0f, 11.0f / 45.0f * 0.07f}, {1000.0f, 0.0f}, {9000.0f, 0.07f}};
    for (const auto& c : cases) {
        // Cleared for each contact, so that the size checks below count the calls of this knock
        // alone.
        driver->calls.clear();
        // Worked through with mass 100: impulse 1100 gives speed 11, and 11 / 45 x 0.07 is about
        // 0.0171. Impulse 1000 gives exactly 10, which is not above the limit. Impulse 9000 gives
        // 90, and 90 / 45 = 2 is cut to 1, leaving 0.07.
        vehicle.OnContact(KitContact(dynamics->body).Impulse(Vec4(c.impulse, 0, 0, 0)).Local(Vec4(1, 0, 0, 1)));
        // Below the limit the operation must not be called at all; a call with amount 0 would also
        // be a failure.
        if (c.hurt == 0.0f) {
            EXPECT_TRUE(driver->calls.empty()) << c.impulse;
            continue;
        }
        ASSERT_EQ(driver->calls.size(), 1u) << c.impulse;
        EXPECT_NEAR(driver->calls[0].amount, c.hurt, 1e-6f) << c.impulse;
        EXPECT_EQ(driver->calls[0].vehicle, static_cast<VehicleEntityBase*>(&vehicle));
    }
    // The vehicle lets go of the machine first, then the machine is destroyed, and last the
    // character the machine was attached to.
    vehicle.SetController(nullptr, 0);
    DestroyPooled(static_cast<RootObject*>(machine));
    DestroyPooled(static_cast<RootObject*>(driver));
}

TEST_F(CharacterWiringTest, ContactOwnerShotTargetAndPositionedObject) {
    Character* c = Pedestrian(0.75f);
    ContactOwner* owner = c;
    Mat44 frame;
    owner->OwnerFrame(&frame);
    // Compares bytes, not values with a tolerance: the frame must be an exact copy of the
    // transform, and even 0 against -0 would fail.
    EXPECT_EQ(0, std::memcmp(&frame, &c->Transform(), sizeof frame));
    EXPECT_EQ(owner->OwnerHeight(), 0.0f);
    EXPECT_EQ(owner->OwnerState(), 1) << "never turned back";

    HittableCharacter* target = c;
    const Vec4 p = target->GetPosition();
    EXPECT_EQ(p.x, 3.0f);
    EXPECT_EQ(p.z, 5.0f);
    EXPECT_EQ(target->GetHeading(), c->GetHeading());
    EXPECT_EQ(target->GetCategory(), 12);
    EXPECT_FALSE(target->IsDead());

    PositionedObject* positioned = c->PositionedFace();
    EXPECT_EQ(positioned->GetCharacter(), c);
    EXPECT_EQ(positioned->GetVehicle(), nullptr);
    EXPECT_EQ(positioned->GetControlHook(), nullptr);
    EXPECT_EQ(positioned->GetRange(), 0.05f);
    for (float v : {positioned->GetRadius(), positioned->GetLength(), positioned->GetHeight(), positioned->GetWidth()})
        EXPECT_EQ(v, 1.0f);
    Vec4 position;
    positioned->GetPosition(&position);
    EXPECT_EQ(position.x, 3.0f);
    PlanarPosition* planar = c;
    float xz[2];
    planar->GetPlanarPosition(xz);
    // The planar pair is x and z, so index 1 holds the 5 from z and not the height of 1.
    EXPECT_EQ(xz[0], 3.0f);
    EXPECT_EQ(xz[1], 5.0f);
    EXPECT_EQ(planar->GetPlanarWeight(), 1.0f);
}

}  // namespace
