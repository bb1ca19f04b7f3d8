// The player's on-foot control: the enter button's new presses (not while crouching), weapon
// buttons while firing, jumps and crouching, driven from a scripted channel map.
#include <gtest/gtest.h>

#include <string>

#include "characters/PlayerFootControl.h"
#include "characters/kit/PointScene.h"
#include "characters/kit/VehicleUseKit.h"
#include "input/ReplayBuffer.h"
#include "platform/Debug.h"
#include "vehicles/PlayerDrivingController.h"

namespace {

using charkit::KitChannels;
using charkit::LoggedCharacter;

// Hands out the test's channel map.
class KitDriving : public DrivingServices {
public:
    ActionTarget* CreateChannelMap(int, ObjectId scheme) override {
        schemes.push_back(int(scheme));
        return &map;
    }
    void ReleaseChannelMap(ActionTarget*) override { ++released; }
    KitChannels map;
    std::vector<int> schemes;
    int released = 0;
};

class PlayerFoot : public charkit::VehicleUseWorld {
protected:
    void SetUp() override {
        VehicleUseWorld::SetUp();
        DrivingServices::Install(&driving);
        c = NewCharacter(Vec4(0, 0, 0, 1));
        machine = OnFoot(c);
    }
    void TearDown() override {
        control.reset();
        DrivingServices::Install(nullptr);
        VehicleUseWorld::TearDown();
    }
    void Make() {
        control = std::make_unique<PlayerCharacterControlImpl>();
        control->Init(c, machine);
    }
    // The enter presses acted on: each runs the ladder probe first, which prints the position.
    static int EnterPresses() {
        const std::string& out = platform::headless::ConsoleLog();
        int n = 0;
        for (size_t at = out.find("player pos"); at != std::string::npos; at = out.find("player pos", at + 1)) ++n;
        return n;
    }
    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i) control->Update();
    }

    KitDriving driving;
    LoggedCharacter* c = nullptr;
    ControlStateMachineImpl* machine = nullptr;
    std::unique_ptr<PlayerCharacterControlImpl> control;
};

TEST_F(PlayerFoot, EnterActsOnNewPressesOnly) {
    platform::headless::ClearDebugLog();
    driving.map.Set(PlayerFootController::kEnter, 1.0f);
    Make();
    EXPECT_EQ(driving.schemes, std::vector<int>{int(ObjectId::FootControlScheme)});
    Tick(3);
    EXPECT_EQ(EnterPresses(), 0);  // held at creation
    driving.map.Set(PlayerFootController::kEnter, 0.0f);
    Tick();
    driving.map.Set(PlayerFootController::kEnter, 1.0f);
    Tick(4);
    EXPECT_EQ(EnterPresses(), 1);
    EXPECT_NE(platform::headless::ConsoleLog().find("player pos 0 0.00 0\n"), std::string::npos);

    // Pressed under crouch: acts once crouch is released while 43 is still held.
    driving.map.Set(PlayerFootController::kEnter, 0.0f);
    Tick();
    driving.map.Set(PlayerFootController::kCrouch, 1.0f);
    driving.map.Set(PlayerFootController::kEnter, 1.0f);
    Tick(3);
    EXPECT_EQ(EnterPresses(), 1);
    driving.map.Set(PlayerFootController::kCrouch, 0.0f);
    Tick(3);
    EXPECT_EQ(EnterPresses(), 2);

    // Dead: nothing at all.
    c->dead = true;
    c->log.clear();
    Tick();
    EXPECT_TRUE(c->log.empty());
    control.reset();
    EXPECT_EQ(driving.released, 1);
}

TEST_F(PlayerFoot, ButtonsWhileFiringJumpsAndCrouch) {
    Make();
    // 48 pressed while firing is dropped, even after fire is let go.
    driving.map.Set(PlayerFootController::kFire, 1.0f);
    driving.map.Set(PlayerFootController::kDraw, 1.0f);
    c->needsCommit = true;
    Tick();
    driving.map.Set(PlayerFootController::kFire, 0.0f);
    c->log.clear();
    Tick(2);
    EXPECT_EQ(c->Count("DrawWeapon"), 0);
    driving.map.Set(PlayerFootController::kDraw, 0.0f);
    Tick();
    driving.map.Set(PlayerFootController::kDraw, 1.0f);
    Tick();
    EXPECT_EQ(c->Count("DrawWeapon"), 1);

    // Jump: running with 41 above 0, else on the spot; once a press.
    driving.map.Set(PlayerFootController::kJump, 1.0f);
    driving.map.Set(PlayerFootController::kForward, 0.5f);
    c->log.clear();
    Tick(3);
    EXPECT_EQ(c->Count("StartRunJump"), 1);
    driving.map.Set(PlayerFootController::kJump, 0.0f);
    driving.map.Set(PlayerFootController::kForward, 0.0f);
    Tick();
    driving.map.Set(PlayerFootController::kJump, 1.0f);
    Tick();
    EXPECT_EQ(c->Count("StartSpotJump"), 1);
    EXPECT_EQ(c->Count("crouch 0"), 5);
    driving.map.Set(PlayerFootController::kCrouch, 1.0f);
    Tick();
    EXPECT_EQ(c->log.back(), "crouch 1");
    // Auto-aim off: no target updates.
    EXPECT_EQ(c->Count("UpdateTargets"), 0);
    Options().autoAim = 1;
    Tick();
    EXPECT_EQ(c->Count("UpdateTargets"), 1);
}

// The ladder probe on a new press of 43, from the player at the origin (p lies 0.42 below it):
// a foot point (group 9) within 0.1 of p's height and 1.0 aside mounts from the bottom, within
// 0.5 and 1.3 while swimming; a top point (group 8) 1.15 below the origin mounts from the top.
TEST_F(PlayerFoot, LadderProbeMountsFootAndTopPointsInReach) {
    struct LadderCase {
        const char* what;
        int group;
        float x, y;
        bool swimming;
        const char* mount;  // the character's call, or "" for an entry request instead
    };
    const LadderCase cases[] = {
        {"foot 0.3 aside, 0.05 above p", 9, 0.3f, -0.37f, false, "MountLadderAtBottom"},
        {"foot 0.15 above p", 9, 0.3f, -0.27f, false, ""},
        {"foot 0.15 above p, swimming", 9, 0.3f, -0.27f, true, "MountLadderAtBottom"},
        {"foot 0.6 above p, swimming", 9, 0.3f, 0.18f, true, ""},
        {"foot 1.1 aside", 9, 1.1f, -0.42f, false, ""},
        {"foot 1.1 aside, swimming", 9, 1.1f, -0.42f, true, "MountLadderAtBottom"},
        {"top 1.15 below the origin", 8, 0.3f, -1.15f, false, "MountLadderAtTop"},
        {"top 0.2 off that height", 8, 0.3f, -0.95f, false, ""},
    };
    for (const LadderCase& k : cases) {
        SCOPED_TRACE(k.what);
        charkit::PointScene points({charkit::MakePoint(k.group, k.x, k.y, 0.0f, 0.0f, 0.0f, 1.0f)});
        ASSERT_NE(points.provider, nullptr);
        c->condition = k.swimming ? Character::kSwimming : Character::kStanding;
        driving.map.Set(PlayerFootController::kEnter, 0.0f);
        Make();
        Tick();
        c->log.clear();
        driving.map.Set(PlayerFootController::kEnter, 1.0f);
        Tick();
        const bool mounted = c->Count("MountLadderAtBottom") + c->Count("MountLadderAtTop") > 0;
        EXPECT_EQ(mounted, k.mount[0] != 0);
        if (mounted) {
            EXPECT_EQ(c->Count(k.mount), 1);
        }
        control.reset();
    }
    c->condition = Character::kStanding;
}

}  // namespace

#include "characters/ControlStates.h"
#include "characters/ExitVehicleAction.h"
#include "characters/VehicleUse.h"
#include "session/PlayerControl.h"

namespace {

// The player's control on the real machine: on foot the real foot control, seated the driving
// control whose exit handler is the machine's occupant control.
TEST_F(PlayerFoot, PlayerControlSwitchesOnTheMachine) {
    PlayerControl control;
    control.Init(machine);
    ASSERT_NE(control.FootControl(), nullptr);
    EXPECT_EQ(control.DrivingControl(), nullptr);

    LoggedCharacter* d = NewCharacter(Vec4(10, 0, 0, 1));
    ControlStateMachineImpl* seated = Seated(d, 1);
    PlayerControl driving;
    driving.Init(seated);
    ASSERT_NE(driving.DrivingControl(), nullptr);
    KitChannels& map = this->driving.map;
    EXPECT_EQ(seated->GetSeatInterface(), static_cast<VehicleExitHandler*>(seated->GetOccupantControl()));

    // Leaving (38) above 13.3 asks for a bail-out (kind 5).
    vehicle.velocity = Vec4(0, 0, 14.0f, 0);
    vehicle.speed = 14.0f;
    driving.Update();
    map.Set(38, 1.0f);
    driving.Update();
    EXPECT_EQ(seated->Pending(), ControlStateMachineImpl::kExit);
    seated->Update();
    ASSERT_EQ(seated->GetStateKind(), 6);
    EXPECT_EQ(static_cast<ExitVehicleState*>(seated->State())->ExitMode(), 1);
    // The exit began: the driving control went.
    EXPECT_EQ(driving.DrivingControl(), nullptr);
    seated->ForceExit(0);
    EXPECT_NE(driving.FootControl(), nullptr);
}

}  // namespace
