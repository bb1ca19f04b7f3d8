// The on-foot controllers: turning, weapon commands and their rate of fire, the analogue sticks
// (gaits, smoothing, response curve and boost) and the seated drive pose.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "characters/CommandControllers.h"
#include "characters/DrivePoseControl.h"
#include "characters/StickController.h"
#include "characters/Weapon.h"
#include "characters/kit/CharacterWorld.h"
#include "characters/kit/VehicleUseKit.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "input/ReplayBuffer.h"

namespace {

using charkit::KitSeatDynamics;
using charkit::KitSeatVehicle;
using charkit::LoggedCharacter;

// Feeds the on-foot and seated controllers hand-made input and reads the result from the text log
// of a LoggedCharacter. The base fixture supplies a standing character with an empty log and owns
// the weapons that tests make. The stick and seat fixtures derive from it, adding helpers that
// parse a logged request, or a kit vehicle whose state the test sets. A test initialises a
// controller with the character, sends a command or an update and compares the entries, so their
// order and number format matter. The log grows until it is cleared, hence the clearing before a
// step under examination.
class Controllers : public charkit::CharacterWorld {
protected:
    void SetUp() override {
        CharacterWorld::SetUp();
        c = new LoggedCharacter();
        c->InitAtPosition(Vec4(0, 0, 0, 1), 0.0f, PlayerModel(), 0, Character::kStanding, Character::kActIdle, 0);
        // Placing the character may itself leave entries; they are dropped so that a test sees
        // only what its controller caused.
        c->log.clear();
    }
    void TearDown() override {
        for (Weapon* w : weapons) DestroyPooled(static_cast<RootObject*>(w));
        delete c;
        CharacterWorld::TearDown();
    }
    // The weapon is remembered in the list and destroyed in TearDown, so a test may replace or
    // clear the active weapon without freeing it.
    Weapon* MakeWeapon(int32_t kind, int32_t rate, float interval, uint8_t flag) {
        auto* w = static_cast<Weapon*>(ObjectFactory::Create(ObjectId::Weapon));
        w->Init(kind, 1000, rate, 3, 0, interval, flag);
        weapons.push_back(w);
        return w;
    }
    // Ticks (1-based) on which a shot left: a "Fire 1" entry.
    std::vector<int> ShotTicks(CharacterWeaponControl& control, int ticks, bool everyTick, uint8_t firstOnly) {
        std::vector<int> shots;
        for (int t = 1; t <= ticks; ++t) {
            c->log.clear();
            // Held fire sends the command on every tick, separate presses only on ticks 1, 3, 5
            // and so on. With firstOnly set, the command carries 1 on tick 1 and 0 afterwards,
            // which tells a fresh press from a held one; without it, every command carries 0.
            if (everyTick || t % 2 == 1) control.Command(CharacterWeaponControl::kFire, uint8_t(firstOnly && t == 1), 0);
            control.TickControl();
            if (c->Count("Fire 1 0") > 0) shots.push_back(t);
        }
        return shots;
    }

    LoggedCharacter* c = nullptr;
    std::vector<Weapon*> weapons;
};

TEST_F(Controllers, TurnControlTurnsOnTheSpotOrSteps) {
    CharacterTurnControl turn;
    turn.Init(c);
    turn.Command(-1.2f, Vec4(0, 0, 0, 0), 3);
    ASSERT_EQ(c->log.size(), 1u);
    // Turning with no movement direction becomes a request for action 8 and no MoveStep. The two
    // cases below show that either a zero turn or a non-zero direction leads to MoveStep instead.
    EXPECT_EQ(c->log[0], "request 8 0.01 0 1");
    c->log.clear();
    turn.Command(0.0f, Vec4(0, 0, 0, 0), 3);
    EXPECT_EQ(c->log, std::vector<std::string>{"MoveStep 3 0"});
    c->log.clear();
    turn.Command(0.5f, Vec4(0, 0, 1, 0), 2);
    EXPECT_EQ(c->log, std::vector<std::string>{"MoveStep 2 0.5"});
}

TEST_F(Controllers, WeaponRateOfFire) {
    // Held fire, a flagged weapon of rate 800 (9 ticks) and a shorter own interval.
    CharacterWeaponControl control;
    control.Init(c);
    c->active = MakeWeapon(3, 800, 0.05f, 1);
    // The shots are nine ticks apart, 1, 10 and 19, so the spacing comes from the rate of 800 and
    // not from the weapon's shorter interval.
    EXPECT_EQ(ShotTicks(control, 20, true, 0), (std::vector<int>{1, 10, 19}));

    // Presses on alternate ticks are not held back by the controller...
    control.Init(c);
    // Init is repeated before each case so that a cool-down left by the previous weapon cannot
    // delay the shot expected on tick 1.
    c->active = MakeWeapon(3, 200, 0.0f, 1);
    EXPECT_EQ(ShotTicks(control, 8, false, 0), (std::vector<int>{1, 3, 5, 7}));
    // ...except with the launcher (kind 8, rate 800: 9 ticks).
    control.Init(c);
    c->active = MakeWeapon(8, 800, 0.0f, 1);
    // After the shot on tick 1 the launcher is ready again on tick 10, but presses come only on
    // odd ticks, so the next shot is on 11. It is then ready on 20, again a tick without a press,
    // and the run ends with two shots.
    EXPECT_EQ(ShotTicks(control, 20, false, 0), (std::vector<int>{1, 11}));
    // An unflagged weapon shoots on the first press only.
    control.Init(c);
    c->active = MakeWeapon(1, 800, 0.0f, 0);
    // Fire is held for all 20 ticks, but only the command on tick 1 carries the first-press value.
    EXPECT_EQ(ShotTicks(control, 20, true, 1), (std::vector<int>{1}));
    // A weapon without a rate never blocks itself forever.
    control.Init(c);
    c->active = MakeWeapon(1, 0, 0.0f, 1);
    EXPECT_EQ(ShotTicks(control, 3, true, 0), (std::vector<int>{1, 2, 3}));
}

TEST_F(Controllers, WeaponCommandsSwitchDrawHolsterAndReload) {
    CharacterWeaponControl control;
    control.Init(c);
    c->active = MakeWeapon(3, 800, 0.0f, 1);
    c->needsCommit = true;
    control.Command(CharacterWeaponControl::kFire, 1, 0);
    // A pending selection takes precedence: the press switches weapons and fires nothing, although
    // a weapon is in hand.
    EXPECT_EQ(c->log, std::vector<std::string>{"SwitchWeapon"});
    c->active = nullptr;
    c->log.clear();
    control.Command(CharacterWeaponControl::kFire, 1, 0);
    EXPECT_EQ(c->log, std::vector<std::string>{"DrawWeapon"});

    // Draw with empty hands and a pending selection; holster with a weapon out.
    c->log.clear();
    control.Command(CharacterWeaponControl::kDrawOrHolster, 0, 0);
    EXPECT_EQ(c->log, std::vector<std::string>{"DrawWeapon"});
    c->needsCommit = false;
    c->log.clear();
    control.Command(CharacterWeaponControl::kDrawOrHolster, 0, 0);
    // Empty hands and no pending selection leave nothing to draw, so the command does nothing.
    EXPECT_TRUE(c->log.empty());
    c->active = MakeWeapon(3, 800, 0.0f, 1);
    c->carryClass = 3;
    control.Command(CharacterWeaponControl::kDrawOrHolster, 0, 0);
    EXPECT_EQ(c->log, std::vector<std::string>{"HolsterWeapon"});

    // Reload without a weapon keeps the cool-down; with one it clears it.
    control.Command(CharacterWeaponControl::kFire, 1, 0);
    const float cooldown = control.Cooldown();
    // This test never calls TickControl, so the cool-down does not run down by itself, and a later
    // change can be put down to a command.
    EXPECT_GT(cooldown, 0.0f);
    Weapon* held = c->active;
    c->active = nullptr;
    c->log.clear();
    control.Command(CharacterWeaponControl::kReload, 0, 0);
    EXPECT_TRUE(c->log.empty());
    EXPECT_EQ(control.Cooldown(), cooldown);
    c->active = held;
    // Runs down the weapon's own cool-down, which is separate from the controller's. The
    // controller is not ticked, so its zero below is the work of the reload.
    for (int i = 0; i < 20; ++i) held->TickCooldown();
    control.Command(CharacterWeaponControl::kReload, 0, 0);
    EXPECT_EQ(c->Count("Reload"), 1);
    EXPECT_EQ(control.Cooldown(), 0.0f);
}

class Sticks : public Controllers {
protected:
    std::vector<std::string> Requests() { return c->With("request"); }
    // The prefix "request " is 8 characters long, so the action starts at index 8; stoi stops at
    // the following space. For "request 9 -0.005 0 1" this gives 9, and TurnOf reads -0.005 after
    // the next space.
    static int32_t ActionOf(const std::string& request) { return std::stoi(request.substr(8)); }
    static float TurnOf(const std::string& request) {
        size_t a = request.find(' ', 8);
        return std::stof(request.substr(a + 1));
    }
};

TEST_F(Sticks, ForwardWalksThenRuns) {
    StickController stick;
    stick.Init(c);
    std::vector<int32_t> actions;
    for (int t = 1; t <= 8; ++t) {
        c->log.clear();
        stick.Update(0.0f, 1.0f, 0.0f, 0.0f);
        // The stick is pushed fully from the start, yet the gait changes later. The smoothed value
        // after n updates is 1 - 0.9^n: 0.469 after six, still action 4, and 0.522 after seven,
        // action 6. Using at() makes a missing request fail the test by exception.
        actions.push_back(ActionOf(Requests().at(0)));
    }
    EXPECT_EQ(actions, (std::vector<int32_t>{4, 4, 4, 4, 4, 4, 6, 6}));
    EXPECT_NEAR(stick.SmoothedForward(), 1.0f - std::pow(0.9f, 8.0f), 1e-5f);

    // At rest: idle, no turn, no move.
    StickController rest;
    rest.Init(c);
    c->log.clear();
    rest.Update(0, 0, 0, 0);
    // The entries are compared as text, so the sign of zero counts. A stick pushed to the right
    // gives a negative turn, and a centred one accordingly gives a negated zero, printed as -0.
    EXPECT_EQ(c->log, (std::vector<std::string>{"request 2 0 -0 1", "move -0 0"}));
}

TEST_F(Sticks, DirectionTableSectorsAndRanges) {
    StickController stick;
    stick.Init(c);
    const float deg = 0.017453292f;
    struct Case {
        float degrees, magnitude;
        int32_t action;
    } cases[] = {
        {5.5f, 0.3f, 31}, {355.5f, 0.3f, 4}, {0.0f, 0.3f, 4},    {5.4f, 0.6f, 6},     {90.0f, 0.3f, 10},
        {90.0f, 0.7f, 30}, {180.0f, 0.2f, 5}, {270.0f, 0.9f, 29}, {300.0f, 0.3f, 32}, {10.0f, 0.005f, 0},
        {10.0f, 4.0f, 0},
    };
    // GaitFor takes radians. The forward sector wraps around zero: 355.5 and 5.4 degrees are
    // inside it, 5.5 is not. Within a direction the magnitude picks the gait, as 10 or 30 at 90
    // degrees. A magnitude too small (0.005) or too large (4) gives 0 and is not clamped to the
    // nearest range.
    for (const Case& k : cases)
        EXPECT_EQ(stick.GaitFor(k.degrees * deg, k.magnitude), k.action) << k.degrees << " " << k.magnitude;
}

TEST_F(Sticks, TurnFollowsTheCurveSensitivityAndBoost) {
    Options().sensitivity = 50;
    StickController stick;
    stick.Init(c);
    // The option is a percentage: 50 becomes the factor 0.5.
    EXPECT_FLOAT_EQ(stick.Sensitivity(), 0.5f);
    std::vector<float> turns;
    for (int t = 1; t <= 101; ++t) {
        c->log.clear();
        stick.Update(0.0f, 0.0f, 1.0f, 0.0f);
        EXPECT_EQ(ActionOf(Requests().at(0)), 9);
        turns.push_back(TurnOf(Requests().at(0)));
    }
    EXPECT_NEAR(turns[0], -0.0059528f, 1e-6f);
    // Index 99 is the 100th update. The turn has grown from about 0.006 to 0.021 by then, and the
    // 101st update shows that it stays there.
    EXPECT_NEAR(turns[99], -0.0214413f, 1e-6f);
    EXPECT_NEAR(turns[100], -0.0214413f, 1e-6f);
    // A small left turn is a left turn.
    c->log.clear();
    // A new controller is used because the first one still carries the smoothed right turn of 101
    // updates.
    StickController left;
    left.Init(c);
    left.Update(0, 0, -0.2f, 0);
    EXPECT_EQ(ActionOf(Requests().at(0)), 8);
    EXPECT_GT(TurnOf(Requests().at(0)), 0.0f);
}

class DrivePose : public Controllers {
protected:
    void SetUp() override {
        Controllers::SetUp();
        vehicle.dynamics = &model;
    }
    void TearDown() override {
        // The model is declared after the vehicle and is therefore destroyed before it; clearing
        // the pointer keeps the vehicle from being left with the address of a destroyed model.
        vehicle.dynamics = nullptr;
        Controllers::TearDown();
    }
    KitSeatVehicle vehicle;
    KitSeatDynamics model;
};

TEST_F(DrivePose, CarPoseEveryFourthUpdate) {
    CharacterDriveControl control;
    control.Init(&vehicle, c);
    std::vector<int> acted;
    for (int u = 1; u <= 9; ++u) {
        c->log.clear();
        control.Update();
        if (!c->log.empty()) acted.push_back(u);
    }
    // The first update acts and the next three do nothing. This is why a single update of a fresh
    // control is enough in the cases below.
    EXPECT_EQ(acted, (std::vector<int>{1, 5, 9}));

    // Stopped in reverse drives; 30 degrees to each side is the full phase and stays clamped.
    struct Case {
        bool stationary, reversing;
        float steer;
        std::vector<std::string> log;
    } cases[] = {
        {true, true, 0.0f, {"stop 77", "request 76 0 0 0", "input 76 0.5"}},
        {false, true, 0.0f, {"stop 76", "request 77 0 0 0", "input 77 0.5"}},
        {false, false, 0.5235988f, {"stop 77", "request 76 0 0 0", "input 76 1"}},
        {false, false, 0.9f, {"stop 77", "request 76 0 0 0", "input 76 1"}},
        {false, false, -0.9f, {"stop 77", "request 76 0 0 0", "input 76 0"}},
    };
    // The phase is 0.5 + steer / (2 x 0.5236), held between 0 and 1: steer 0 gives 0.5, 0.5236
    // gives 1, and 0.9 would give about 1.36 but stays at 1. Each case sets all three model
    // values, since the model is shared and would keep those of the case before.
    for (const Case& k : cases) {
        CharacterDriveControl pose;
        pose.Init(&vehicle, c);
        model.stationary = k.stationary;
        model.reversing = k.reversing;
        model.steer = k.steer;
        c->log.clear();
        pose.Update();
        EXPECT_EQ(c->log, k.log) << k.steer;
    }
    // A hard-coded passenger gets no pose.
    c->drive = CharacterDriveControl::kPassengerHardCoded;
    CharacterDriveControl passenger;
    passenger.Init(&vehicle, c);
    c->log.clear();
    passenger.Update();
    EXPECT_TRUE(c->log.empty());
}

TEST_F(DrivePose, BikeWheelieStoppieAndDeath) {
    model.bike = true;
    struct Case {
        float pitch, lean;
        std::string start;
    } cases[] = {{0.65f, 0.1f, "vehicle 149 0.5 0.5"}, {-0.65f, 0.1f, "vehicle 148 0.5 1.35714"},
                 {0.0f, 0.0f, "vehicle 146 0.5 1"}};
    for (const Case& k : cases) {
        CharacterDriveControl pose;
        pose.Init(&vehicle, c);
        // Both entries get the same pitch. A positive one starts action 149, a negative one 148,
        // and a level, upright bike 146.
        model.pose[0] = model.pose[1] = k.pitch;
        model.pose[3] = k.lean;
        c->log.clear();
        pose.Update();
        EXPECT_EQ(c->log, std::vector<std::string>{k.start}) << k.pitch;
    }
    // A dead rider: the seven seated actions stop once and the control stays inactive.
    CharacterDriveControl pose;
    pose.Init(&vehicle, c);
    c->dead = true;
    c->log.clear();
    // At the rhythm of the car test, twelve updates act on 1, 5 and 9. The stops must still be
    // logged just once, so a control that repeated them on its later turns would fail.
    for (int u = 0; u < 12; ++u) pose.Update();
    EXPECT_EQ(c->log, (std::vector<std::string>{"stop 2", "stop 76", "stop 77", "stop 146", "stop 147", "stop 148",
                                                 "stop 149"}));
    EXPECT_FALSE(pose.IsActive());
}

}  // namespace
