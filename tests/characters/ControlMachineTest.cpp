// The control state machine: its states and transitions, the position blend, events and their
// order, the vehicle's controller and occupants, forced exits, and the update list.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "characters/ControlStateMachine.h"
#include "characters/ControlStates.h"
#include "characters/kit/CharacterWorld.h"
#include "cameras/CameraModes.h"
#include "characters/kit/VehicleUseKit.h"
#include "platform/Debug.h"

namespace {

using charkit::EventLog;
using charkit::KitSeatDynamics;
using charkit::KitSeatVehicle;
using charkit::LoggedCharacter;

class ControlMachine : public charkit::VehicleUseWorld {
protected:
    static std::vector<std::string> Events(EventLog& log, size_t from = 0) {
        return std::vector<std::string>(log.events.begin() + long(from), log.events.end());
    }
};

TEST_F(ControlMachine, AttachedStatesAndRequests) {
    // Drive mode 10 sits as a passenger, at the vehicle's position, among its occupants.
    LoggedCharacter* p = NewCharacter(Vec4(0, 0, 0, 1));
    ControlStateMachineImpl* m = Seated(p, 10);
    EXPECT_EQ(m->GetStateKind(), 5);
    Vec4 at;
    m->GetPosition(&at);
    EXPECT_EQ(at.x, 10.0f);
    void* occupants[6];
    EXPECT_EQ(vehicle.GetListeners(occupants, 6), 1);
    EXPECT_EQ(vehicle.Kinds(), std::vector<int32_t>{13});
    EXPECT_EQ(m->GetFollowObject(), static_cast<AiPositionedObject*>(&vehicle));

    // Drive mode 1 drives: the machine becomes the controller; entering is ignored.
    LoggedCharacter* d = NewCharacter(Vec4(0, 0, 0, 1));
    d->drive = 1;
    ControlStateMachineImpl* driver = NewMachine();
    KitSeatVehicle car;
    car.dynamics = &model;
    driver->AttachInVehicle(&car, d);
    EXPECT_EQ(driver->GetStateKind(), 4);
    void* controller = nullptr;
    car.GetController(&controller);
    EXPECT_EQ(ControlStateMachineImpl::FromController(controller), driver);
    driver->GetEntryControl()->RequestEnter(&vehicle, nullptr, 0);
    EXPECT_EQ(driver->Pending(), 0);

    // On foot an exit is refused.
    LoggedCharacter* f = NewCharacter(Vec4(0, 0, 0, 1));
    ControlStateMachineImpl* walker = OnFoot(f);
    EXPECT_FALSE(walker->GetOccupantControl()->RequestExit(0, 0));
    EXPECT_EQ(walker->GetStateKind(), 1);
    EXPECT_FALSE(walker->CanExit());

    // Exit then enter in one tick: the entry is refused, only the exit happens.
    EXPECT_TRUE(driver->GetOccupantControl()->RequestExit(0, 0));
    driver->GetEntryControl()->RequestEnter(&vehicle, nullptr, 0);
    driver->Update();
    EXPECT_EQ(driver->GetStateKind(), 6);
    driver->ForceExit(0);
    car.dynamics = nullptr;
    EXPECT_EQ(driver->GetStateKind(), 1);
}

TEST_F(ControlMachine, BlendGlidesOnEntryAndJumpsWhenSeated) {
    LoggedCharacter* c = NewCharacter(Vec4(0, 0, 0, 1));
    EventLog log;
    ControlStateMachineImpl* m = OnFoot(c, &log);
    m->SendEvent(ControlStateMachine::kEnterBegun, 0, 0);
    for (int n = 1; n <= 5; ++n) {
        m->Update();
        EXPECT_NEAR(m->BlendWeight(), 1.0f - std::pow(0.97f, float(n)), 1e-5f) << n;
    }
    Vec4 at;
    m->GetPosition(&at);
    EXPECT_EQ(at.x, 0.0f);  // no vehicle yet: the character's position
    m->GetEntryControl()->RequestBoardBoat(&vehicle, 0, 0);
    m->SendEvent(ControlStateMachine::kSeated, 0, 0);
    m->GetPosition(&at);
    EXPECT_EQ(at.x, 10.0f);
    m->SendEvent(ControlStateMachine::kBackOnFoot, 0, 0);
    m->GetPosition(&at);
    EXPECT_EQ(at.x, 0.0f);
}

TEST_F(ControlMachine, EnteringAControlledCarGetsOutAgain) {
    ControlStateMachineImpl* owner = Seated(NewCharacter(Vec4(0, 0, 0, 1)), 1);

    LoggedCharacter* c = NewCharacter(Vec4(8, 0, 0, 1));
    EventLog log;
    ControlStateMachineImpl* m = OnFoot(c, &log);
    m->GetEntryControl()->RequestEnter(&vehicle, nullptr, 0);
    ASSERT_GT(UpdateUntil(m, 6), 0);
    // Begun, at the door, seated in the driver seat, then out again with exit kind 0.
    EXPECT_EQ(Events(log), (std::vector<std::string>{"0 0 0", "1 0 0", "4 0 0", "2 0 0", "3 0 0"}));
    void* controller = nullptr;
    vehicle.GetController(&controller);
    EXPECT_EQ(ControlStateMachineImpl::FromController(controller), owner);
    ASSERT_GT(UpdateUntil(m, 1), 0);
    EXPECT_EQ(log.events.back(), "5 0 0");
    owner->ForceExit(0);
}

TEST_F(ControlMachine, ForceExitFromDriving) {
    LoggedCharacter* c = NewCharacter(Vec4(0, 0, 0, 1));
    EventLog log;
    ControlStateMachineImpl* m = Seated(c, 1);
    m->AddListener(&log);
    vehicle.inputs.clear();
    m->ForceExit(3);
    EXPECT_EQ(log.events, (std::vector<std::string>{"2 1 3", "5 0 3"}));
    // One input holds the car (a drive value), every input carries the hold flag.
    int holding = 0;
    for (const DriveControls& in : vehicle.inputs) {
        holding += in.values[0] != 0.0f ? 1 : 0;
        EXPECT_EQ(in.flags, 1);
    }
    EXPECT_EQ(holding, 1);
    void* controller = nullptr;
    vehicle.GetController(&controller);
    EXPECT_EQ(controller, nullptr);
    EXPECT_EQ(m->GetStateKind(), 1);
    EXPECT_EQ(m->GetVehicle(), nullptr);
    EXPECT_EQ(c->drive, 0);

    // An exit asked for and not yet taken does not keep ForceExit from finishing on foot.
    LoggedCharacter* d = NewCharacter(Vec4(0, 0, 0, 1));
    ControlStateMachineImpl* dm = Seated(d, 1);
    ASSERT_TRUE(dm->GetOccupantControl()->RequestExit(0, 1));
    dm->ForceExit(0);
    EXPECT_EQ(dm->GetStateKind(), 1);
    EXPECT_EQ(dm->GetVehicle(), nullptr);
}

TEST_F(ControlMachine, CapacitiesRefuseAndSayWhy) {
    LoggedCharacter* c = NewCharacter(Vec4(0, 0, 0, 1));
    ControlStateMachineImpl* m = OnFoot(c);
    std::vector<EventLog> logs(17);
    platform::headless::ClearDebugLog();
    for (EventLog& l : logs) m->AddListener(&l);
    EXPECT_EQ(m->ListenerCount(), 16);
    EXPECT_NE(platform::headless::DebugLog().find("16 listeners"), std::string::npos);
    m->SendEvent(6, 0, 0);
    EXPECT_TRUE(logs[16].events.empty());
    EXPECT_EQ(logs[15].events.size(), 1u);
    // Removing an unlisted one keeps the others; removing one keeps the order.
    EventLog stranger;
    m->RemoveListener(&stranger);
    m->RemoveListener(&logs[0]);
    EXPECT_EQ(m->ListenerCount(), 15);
    m->SendEvent(7, 0, 0);
    EXPECT_EQ(logs[0].events.size(), 1u);
    EXPECT_EQ(logs[1].events.size(), 2u);

    ControlUpdateList list;
    std::vector<ControlStateMachineImpl*> all;
    for (int i = 0; i < 41; ++i) {
        ControlStateMachineImpl* machine = OnFoot(c);
        all.push_back(machine);
        EXPECT_EQ(list.Add(machine), i < 40) << i;
    }
    EXPECT_EQ(list.Count(), 40);
    list.Remove(all[3]);
    list.Remove(all[40]);
    EXPECT_EQ(list.Count(), 39);
    list.Update();
}

}  // namespace

namespace {

// Logs the release with the vehicle and its controller as they stand while it is heard.
struct ControlMachineReleaseLog : ControlEventListener {
    void OnControlEvent(int32_t type, int32_t a, CameraControlContext* context, int32_t b) override {
        events.push_back(std::to_string(type) + " " + std::to_string(a) + " " + std::to_string(b));
        vehicle = context->GetVehicle();
        if (vehicle) vehicle->GetController(&controller);
    }
    std::vector<std::string> events;
    VehicleEntityBase* vehicle = nullptr;
    void* controller = nullptr;
};

// Only release listeners hear the machine go, each once, while it still drives its vehicle;
// a fifth is refused, a removed one hears nothing.
TEST_F(ControlMachine, ReleaseListenersHearTheMachineGoWhileItStillDrives) {
    LoggedCharacter* c = NewCharacter(Vec4(0, 0, 0, 1));
    c->drive = 1;
    EventLog plain;
    std::vector<ControlMachineReleaseLog> logs(5);
    auto m = std::make_unique<ControlStateMachineImpl>();
    m->AttachInVehicle(&vehicle, c);
    ASSERT_EQ(m->GetStateKind(), 4);
    m->AddListener(&plain);
    platform::headless::ClearDebugLog();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(m->AddReleaseListener(&logs[i]), i < 4) << i;
    EXPECT_NE(platform::headless::DebugLog().find("4 release listeners"), std::string::npos);
    m->RemoveReleaseListener(&logs[2]);
    m->SendEvent(6, 0, 0);
    for (const auto& l : logs) EXPECT_TRUE(l.events.empty());
    void* driving = nullptr;
    vehicle.GetController(&driving);
    ASSERT_NE(driving, nullptr);
    m.reset();
    for (int i : {0, 1, 3}) {
        EXPECT_EQ(logs[i].events, std::vector<std::string>{"8 0 0"}) << i;
        EXPECT_EQ(logs[i].vehicle, &vehicle) << i;
        EXPECT_EQ(logs[i].controller, driving) << i;
    }
    EXPECT_TRUE(logs[2].events.empty());
    EXPECT_TRUE(logs[4].events.empty());
    EXPECT_EQ(plain.events, std::vector<std::string>{"6 0 0"});
    void* after = nullptr;
    vehicle.GetController(&after);
    EXPECT_EQ(after, nullptr);
}

TEST_F(ControlMachine, ChaseCameraFollowsTheMachine) {
    LoggedCharacter* c = NewCharacter(Vec4(8, 0, 0, 1));
    ControlStateMachineImpl* m = OnFoot(c);
    auto* mode = new ChaseCameraMode();
    mode->AttachWithSecond(m, 0.0f);
    EXPECT_EQ(mode->state, ListenerCameraMode::kFootCamera);
    m->GetEntryControl()->RequestEnter(&vehicle, nullptr, 0);
    ASSERT_GT(UpdateUntil(m, 4), 0);
    EXPECT_EQ(mode->state, ListenerCameraMode::kVehicleCamera);
    ASSERT_TRUE(m->GetOccupantControl()->RequestExit(0, 0));
    m->Update();
    EXPECT_EQ(mode->state, ListenerCameraMode::kFootCamera);
    ASSERT_GT(UpdateUntil(m, 1), 0);
    delete mode;
    EXPECT_EQ(m->ListenerCount(), 0);
}

}  // namespace
