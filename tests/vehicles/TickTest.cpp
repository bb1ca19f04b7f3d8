/*
 * Covers what a running vehicle does between set-up and wreck: passing driver controls on, telling
 * occupants about states, exploding, reporting status and counting down its timers. Controls pass
 * through SetDriveControls, which may fade, zero or override them before they reach the dynamics,
 * where a recording subclass keeps the last set. The vehicle is bound straight to kit objects, and
 * tests write its fields directly. After writing damage they clear damageCached, so that the
 * condition is worked out afresh.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "physics/PhysBody.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/VehicleManager.h"
#include "vehicles/kit/VehicleKit.h"
#include "vehicles/kit/VehicleServiceFakes.h"

namespace {

// Keeps what the vehicle sends instead of driving anything, so a test sees the controls after
// fading, zeroing or overriding.
class ControlDynamics : public KitDynamics {
public:
    using KitDynamics::KitDynamics;
    void SetControls(const DriveControls& c) override {
        last = c;
        ++sent;
    }
    DriveControls last{};
    int sent = 0;
};

// Puts throttle in slot 0, brake in slot 2 and horn in slot 3, with the rest zero.
DriveControls Controls(float throttle, float brake, float horn = 0.0f) {
    DriveControls c{};
    c.values[0] = throttle;
    c.values[2] = brake;
    c.values[3] = horn;
    return c;
}

class Tick : public ::testing::Test {
public:
    void SetUp() override {
        // Handling value 36 is the wreck threshold here: damage of 0.95 wrecks this car.
        model = KitCar::Builder().Handling(36, 0.9f).Build();
        dynamics = std::make_unique<ControlDynamics>(world.world);
        KitBind(vehicle, *dynamics, *model, &manager);
        vehicle.rules = &rules;
        vehicle.debris = &debris;
        driver.character = &character;
    }
    // Detached parts are released while the world and the dynamics still exist. The vehicle is
    // declared last, so it is also destroyed before them.
    void TearDown() override { vehicle.TeardownParts(); }

    KitWorld world;
    VehicleManager manager;
    std::unique_ptr<KitModel> model;
    std::unique_ptr<ControlDynamics> dynamics;
    KitRules rules;
    KitDebris debris;
    KitVehicleCharacter character;
    KitOccupant driver;
    CoreVehicle vehicle;
};

TEST_F(Tick, ControlsFadeAfterACrash) {
    vehicle.controlFadeTimer = 1.0f;
    vehicle.controlFadeTotal = 2.0f;
    vehicle.SetDriveControls(Controls(0.8f, 0.6f));
    // The controls are scaled by timer over total, 1.0 / 2.0, so 0.8 becomes 0.4 and the brake 0.6
    // becomes 0.3.
    EXPECT_FLOAT_EQ(dynamics->last.values[0], 0.4f);
    EXPECT_FLOAT_EQ(dynamics->last.values[2], 0.3f);
    vehicle.SetDriveControls(Controls(-0.8f, 0.0f, 0.7f));
    // The same fade is still running, but a negative throttle passes unscaled.
    EXPECT_FLOAT_EQ(dynamics->last.values[0], -0.8f);
    EXPECT_FLOAT_EQ(vehicle.GetHornValue(), 0.7f);
    // The timer runs out first, then the total.
    for (int i = 0; i < 121; ++i) vehicle.Tick(0);  // 120 ticks and rounding
    EXPECT_EQ(vehicle.controlFadeTimer, 0.0f);
    EXPECT_FLOAT_EQ(vehicle.controlFadeTotal, 2.0f);
    // The total shrinks only once the timer has reached 0, so this is the first tick that changes
    // it.
    vehicle.Tick(0);
    EXPECT_LT(vehicle.controlFadeTotal, 2.0f);
}

TEST_F(Tick, DeadDriversAndWrecksSendZeros) {
    vehicle.SetController(&driver, 0);
    character.dead = true;
    vehicle.SetDriveControls(Controls(0.8f, 0.0f, 1.0f));
    EXPECT_EQ(dynamics->last.values[0], 0.0f);
    EXPECT_EQ(vehicle.GetHornValue(), 0.0f);

    // Override controls win over the dead driver and over what is passed later.
    const DriveControls forced = Controls(0.5f, 0.1f);
    vehicle.SetOverrideControls(1, &forced);
    // No call to SetDriveControls came in between: setting an override sends it to the dynamics at
    // once.
    EXPECT_EQ(dynamics->last.values[0], 0.5f);
    vehicle.SetDriveControls(Controls(-1.0f, 0.0f));
    EXPECT_EQ(dynamics->last.values[0], 0.5f);

    character.dead = false;
    vehicle.SetOverrideControls(0, nullptr);
    vehicle.damage = 0.95f;  // over the wreck threshold 0.9
    // Without this the earlier damage result would still be used and the car would not yet count
    // as wrecked.
    vehicle.damageCached = 0;
    vehicle.SetDriveControls(Controls(0.8f, 0.0f));
    EXPECT_EQ(dynamics->last.values[0], 0.0f);
    EXPECT_TRUE(vehicle.IsWrecked());

    // The invincible player's vehicle is never wrecked.
    vehicle.ownerKind = 0;
    rules.invincible = true;
    vehicle.damageCached = 0;
    EXPECT_FALSE(vehicle.IsWrecked());
    vehicle.SetDriveControls(Controls(0.8f, 0.0f));
    EXPECT_EQ(dynamics->last.values[0], 0.8f);
}

TEST_F(Tick, StatesFiveAndSixReachOnlyTheDynamics) {
    KitVehicleCharacter listenerCharacter;
    KitOccupant listener, silent;
    listener.character = &listenerCharacter;
    vehicle.SetController(&driver, 0);
    ASSERT_TRUE(vehicle.AddListener(&listener, 1));
    // This listener has no character, so the states must pass it by without harm.
    ASSERT_TRUE(vehicle.AddListener(&silent, 0));
    for (int s : {5, 6, 2}) vehicle.SetState(s);
    EXPECT_EQ(character.states, std::vector<int32_t>({2}));
    EXPECT_EQ(listenerCharacter.states, std::vector<int32_t>({2}));
    EXPECT_EQ(dynamics->calls, "state=5.000000;state=6.000000;state=2.000000;");
    EXPECT_EQ(vehicle.GetState(), 2);
}

TEST_F(Tick, ListenersAreUniqueAndAtMostSix) {
    KitOccupant o[7];
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(vehicle.AddListener(&o[i], i));
    // Six listeners are the limit, so the seventh is refused.
    EXPECT_FALSE(vehicle.AddListener(&o[6], 6));
    EXPECT_FALSE(vehicle.AddListener(nullptr, 1));
    EXPECT_TRUE(vehicle.RemoveListener(&o[1]));
    EXPECT_FALSE(vehicle.RemoveListener(&o[1]));
    // There is room again after the removal, so this refusal is for the duplicate alone.
    EXPECT_FALSE(vehicle.AddListener(&o[0], 0));
    void* out[8];
    ASSERT_EQ(vehicle.GetListeners(out, 8), 5);
    EXPECT_EQ(out[1], &o[5]);  // the last moved into the gap
}

TEST_F(Tick, ExplodeIsRefusedForBoatsThePlayerAndValueOne) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas capture nothing and get the fixture as an
        // argument.
        void (*prepare)(Tick&);
    };
    const Case refusals[] = {
        {"boat", [](Tick& t) { t.model->dynamicsType = 278; }},
        {"appearance value 1 of 0", [](Tick& t) { t.vehicle.SetAppearanceValue1(0.0f); }},
        {"invincible player", [](Tick& t) {
             t.vehicle.ownerKind = 0;
             t.rules.invincible = true;
         }},
        {"disabled dynamics", [](Tick& t) { t.dynamics->mode = DynamicsModel::kModeDisabled; }},
    };
    for (const Case& c : refusals) {
        // Each case starts from a fresh fixture. TearDown comes first, so that the parts are
        // released before SetUp replaces the model and dynamics.
        Tick::TearDown();
        Tick::SetUp();
        // Sets everything that would allow an explosion, so only the change made by prepare can be
        // the cause of the refusal.
        vehicle.appearanceValues[1] = 1.0f;
        vehicle.ownerKind = 4;
        c.prepare(*this);
        vehicle.Explode();
        EXPECT_EQ(vehicle.destroyed, 0) << c.what;
        EXPECT_EQ(vehicle.parts[KitCar::kBonnet].state, VehiclePart::PartAttached) << c.what;
    }
}

TEST_F(Tick, ExplodeTearsEverythingOffAndSpins) {
    KitOccupant passenger;
    KitVehicleCharacter passengerCharacter;
    passenger.character = &passengerCharacter;
    vehicle.AddListener(&passenger, 1);
    vehicle.SetController(&driver, 1);
    // Cleared so that glass and lights can break at once.
    vehicle.contactCountdown = 0;
    vehicle.randomFloat = [] { return 0.5f; };
    vehicle.Explode();
    EXPECT_EQ(vehicle.destroyed, 1);
    for (int p : {KitCar::kLeftDoor, KitCar::kBonnet, KitCar::kBoot})
        EXPECT_EQ(vehicle.parts[p].state, VehiclePart::PartDetached) << p;
    EXPECT_EQ(vehicle.parts[KitCar::kLeftDoor].glassState, 2);
    EXPECT_EQ(vehicle.wheelHits[2].flagB, 1);  // the kit's wheel node is wheel 2
    EXPECT_EQ(vehicle.lights[0].broken, 1);
    EXPECT_FLOAT_EQ(vehicle.DamageLevel(), 1.0f);
    EXPECT_EQ(vehicle.GetCondition(), 3);
    EXPECT_EQ(passengerCharacter.damage, 1000.0f);
    EXPECT_EQ(character.damage, 1000.0f);
    EXPECT_GT(debris.bodies.size(), 0u);
    // A second explosion changes nothing.
    vehicle.Explode();
    EXPECT_EQ(passengerCharacter.damage, 1000.0f);

    uint8_t status[152];
    // Filled with a pattern, so the zero expected in byte 0 can only come from GetStatus writing
    // it.
    std::memset(status, 0xab, sizeof status);
    vehicle.GetStatus(status);
    float at4;
    // Copied out because the status is a plain byte buffer, and reading a float through a cast
    // pointer would not be valid.
    std::memcpy(&at4, status + 4, 4);
    EXPECT_EQ(at4, -500.0f);
    EXPECT_EQ(status[122], 1);
    EXPECT_EQ(status[0], 0);
}

TEST_F(Tick, StatusReportsWheelsPulsesAndHorn) {
    vehicle.wheelHits[1].flagA = 1;
    vehicle.statusPulseA = 1;
    vehicle.SetDriveControls(Controls(0, 0, 0.25f));
    uint8_t status[152] = {};
    vehicle.GetStatus(status);
    // Wheel 1's flag appears in byte 142, while the byte after it stays clear.
    EXPECT_EQ(status[142], 1);
    EXPECT_EQ(status[143], 0);
    EXPECT_EQ(status[123], 1);
    float horn;
    std::memcpy(&horn, status + 80, 4);
    EXPECT_EQ(horn, 0.25f);
    vehicle.GetStatus(status);
    EXPECT_EQ(status[123], 0);  // a pulse is reported once
}

// On the special models a pressed horn is the siren switch; on others, released, or in a wreck
// that takes no controls, it switches nothing.
TEST_F(Tick, TheHornOfASpecialModelSwitchesItsSiren) {
    struct Case {
        int32_t code;
        float horn;
        bool wrecked;
        uint8_t toggled;
    };
    const Case cases[] = {{9, 1.0f, false, 1},  {14, 1.0f, false, 1}, {57, 1.0f, false, 1}, {89, 1.0f, false, 1},
                          {90, 1.0f, false, 1}, {91, 1.0f, false, 1}, {91, 0.0f, false, 0}, {9, -1.0f, false, 0},
                          {2, 1.0f, false, 0},  {15, 1.0f, false, 0}, {14, 1.0f, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.code << " horn " << c.horn << (c.wrecked ? " wrecked" : ""));
        model->modelCode = c.code;
        // The switch and its lockout are reset for each case, since a case that toggles leaves
        // them at 1 and 1.0.
        vehicle.toggleState = 0;
        vehicle.toggleLockout = 0.0f;
        vehicle.damage = c.wrecked ? 1.0f : 0.0f;
        // Damage changes between cases, so the cached result from the previous one must not be
        // reused.
        vehicle.damageCached = 0;
        vehicle.SetDriveControls(Controls(0.5f, 0.0f, c.horn));
        EXPECT_EQ(vehicle.toggleState, c.toggled);
        EXPECT_EQ(vehicle.toggleLockout, c.toggled ? 1.0f : 0.0f);
        EXPECT_EQ(dynamics->last.values[0], c.wrecked ? 0.0f : 0.5f) << "the controls still reach the dynamics";
    }
}

TEST_F(Tick, TickCountsDownAndAlternatesTheLightPass) {
    vehicle.contactCountdown = 2;
    vehicle.lightPass = 0.5f;
    vehicle.parts[1].contactCooldown = 0.25f;
    vehicle.wheelHits[0].cooldown = 0.25f;
    vehicle.Tick(0);
    EXPECT_EQ(vehicle.contactCountdown, 1);
    // The light pass flips between 0.5 and 1.0 on each tick, so two ticks bring it back to where
    // it began.
    EXPECT_EQ(vehicle.lightPass, 1.0f);
    vehicle.Tick(0);
    EXPECT_EQ(vehicle.lightPass, 0.5f);
    EXPECT_EQ(vehicle.contactCountdown, 0);
    // At 120 ticks to a unit, 0.25 lasts 30 ticks. With 42 run in all, the exact 0 shows that the
    // cooldowns stop there and do not go negative.
    for (int i = 0; i < 40; ++i) vehicle.Tick(0);
    EXPECT_EQ(vehicle.parts[1].contactCooldown, 0.0f);
    EXPECT_EQ(vehicle.wheelHits[0].cooldown, 0.0f);
}

}  // namespace
