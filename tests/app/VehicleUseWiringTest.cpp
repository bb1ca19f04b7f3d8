// The vehicle-use wiring of the running game: riders ordered out by their dynamics, the boat
// weapon's control and occupant, and a controller's exit request through the character ports.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/CharacterEventWiring.h"
#include "app/VehicleUseWiring.h"
#include "characters/CommandControllers.h"
#include "characters/ControlStates.h"
#include "characters/ExitVehicleAction.h"
#include "characters/VehicleUse.h"
#include "characters/kit/VehicleUseKit.h"
#include "core/Factory.h"
#include "session/VehicleCandidates.h"
#include "vehicles/VehicleManager.h"

namespace {

using charkit::EventLog;
using charkit::LoggedCharacter;

// Counts what the entity lists are told.
class CountingLists : public EntityListNotifier {
public:
    void NotifyAllB(void* entity) override {
        ++calls;
        last = entity;
    }
    int calls = 0;
    void* last = nullptr;
};

class VehicleUseWiringTest : public charkit::VehicleUseWorld {
protected:
    void SetUp() override {
        VehicleUseWorld::SetUp();
        wiring.Install();
        saved = ServiceTable::Get(ServiceId::EntityListSet);
        ServiceTable::Set(ServiceId::EntityListSet, &lists);
    }
    void TearDown() override {
        ServiceTable::Set(ServiceId::EntityListSet, saved);
        wiring.Uninstall();
        VehicleUseWorld::TearDown();
    }
    int32_t ExitKindOf(ControlStateMachineImpl* m) {
        if (m->GetStateKind() != 6) return -1;
        return static_cast<ExitVehicleState*>(m->State())->Behaviour()->Action()->GetKind();
    }
    void* ControllerOf() {
        void* controller = nullptr;
        vehicle.GetController(&controller);
        return controller;
    }

    VehicleUseWiring wiring;
    CountingLists lists;
    RootObject* saved = nullptr;
};

TEST_F(VehicleUseWiringTest, RidersAreOrderedOut) {
    // A bike's crash: rider event 4 is an exit of kind 6.
    LoggedCharacter* rider = NewCharacter(Vec4(10, 0, 0, 1));
    ControlStateMachineImpl* m = Seated(rider, 5);
    RiderEvents* events = wiring.GetRider(&vehicle);
    ASSERT_NE(events, nullptr);
    events->OnRiderEvent(4, 0);
    m->Update();
    EXPECT_EQ(ExitKindOf(m), 6);
    m->ForceExit(0);

    // A sunk car with a live driver: one exit of kind 0; the lists hear of the vehicle.
    LoggedCharacter* driver = NewCharacter(Vec4(10, 0, 0, 1));
    ControlStateMachineImpl* d = Seated(driver, 1);
    EventLog log;
    d->AddListener(&log);
    void* controller = ControllerOf();
    EXPECT_FALSE(wiring.RiderPassesCheck(controller));
    wiring.SendRiderEvent(controller, 5, 0);
    CoreVehicle* owner = &vehicle;
    wiring.NotifyAllB(&owner);
    EXPECT_EQ(lists.calls, 1);
    EXPECT_EQ(lists.last, static_cast<void*>(&owner));
    d->Update();
    EXPECT_EQ(ExitKindOf(d), 0);
    ASSERT_FALSE(log.events.empty());
    EXPECT_EQ(log.events[0], "2 0 0");
    EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "2 0 0"), 1);
    driver->dead = true;
    EXPECT_TRUE(wiring.RiderPassesCheck(controller));

    // The collision mode is the vehicle's owner kind; a sunk bike needs nothing.
    vehicle.SetOwnerKind(3);
    EXPECT_EQ(wiring.GetCollisionMode(&vehicle), 3);
    wiring.OnSunk(&vehicle);
    d->ForceExit(0);
    EXPECT_EQ(wiring.GetRider(&vehicle), nullptr);
}

TEST_F(VehicleUseWiringTest, BoatWeaponAndExitRequests) {
    LoggedCharacter* c = NewCharacter(Vec4(10, 0, 0, 1));
    ControlStateMachineImpl* m = Seated(c, 8);
    VehicleWeaponControl* control = DrivingServices::Current()->CreateWeaponControl();
    ASSERT_NE(control, nullptr);
    VehicleWeaponOccupant* occupant = DrivingServices::Current()->WeaponOccupantOf(ControllerOf());
    ASSERT_NE(occupant, nullptr);
    control->SetCharacter(occupant);
    EXPECT_EQ(static_cast<CharacterWeaponControl*>(control)->GetCharacter(), c);
    c->needsCommit = true;
    control->Command(48, 0, 0.0f);
    EXPECT_EQ(c->Count("DrawWeapon"), 1);
    occupant->RaiseWeapon();
    EXPECT_EQ(c->Count("DrawWeapon"), 2);
    DrivingServices::Current()->DestroyWeaponControl(control);

    // A controller's exit request reaches the machine.
    CharacterEventWiring ports;
    ports.RequestOccupantExit(ControllerOf(), 0, 0);
    m->Update();
    EXPECT_EQ(m->GetStateKind(), 6);
    m->ForceExit(0);
}

// The wiring lets every machine holding a vehicle go before the manager removes it: the driver
// and the passenger are put on foot where they sit, an entry under way is aborted, one asked for
// and not yet begun is dropped; none of them touches the vehicle afterwards.
TEST_F(VehicleUseWiringTest, MachinesLetGoOfAVehicleTheManagerRemoves) {
    VehicleManager manager;
    ASSERT_TRUE(manager.AddVehicle(&vehicle));
    VehicleCandidateList candidates;
    RootObject* savedCandidates = ServiceTable::Get(ServiceId::VehicleCandidateList);
    ServiceTable::Set(ServiceId::VehicleCandidateList, &candidates);
    candidates.Add(&vehicle, nullptr, nullptr);
    LoggedCharacter* driver = NewCharacter(Vec4(10, 0, 0, 1), 3);
    LoggedCharacter* passenger = NewCharacter(Vec4(10, 0, 0, 1), 3);
    LoggedCharacter* walker = NewCharacter(Vec4(0, 0, 0, 1), 3);
    LoggedCharacter* asker = NewCharacter(Vec4(0, 0, 5, 1), 3);
    EventLog driverLog, walkerLog, askerLog;
    ControlStateMachineImpl* driving = Seated(driver, 1);
    driving->AddListener(&driverLog);
    driver->SetVehicle(&vehicle);
    ControlStateMachineImpl* riding = Seated(passenger, 10);
    ControlStateMachineImpl* walking = OnFoot(walker, &walkerLog);
    walking->GetEntryControl()->RequestEnter(&vehicle, nullptr, 1);
    walking->Update();
    ASSERT_EQ(walking->GetStateKind(), 0) << "on its way to the door (nobody walks it here)";
    ControlStateMachineImpl* asking = OnFoot(asker, &askerLog);
    asking->GetEntryControl()->RequestEnter(&vehicle, nullptr, 0);
    // A second driver finds the car driven and is on his way out; another boards it as a boat.
    LoggedCharacter* leaver = NewCharacter(Vec4(10, 0, 0, 1), 3);
    ControlStateMachineImpl* leaving = Seated(leaver, 1);
    leaving->Update();
    ASSERT_EQ(leaving->GetStateKind(), 6);
    LoggedCharacter* boarder = NewCharacter(Vec4(0, 0, -5, 1), 3);
    EventLog boarderLog;
    ControlStateMachineImpl* boarding = OnFoot(boarder, &boarderLog);
    boarding->GetEntryControl()->RequestBoardBoat(&vehicle, 0, 0);
    boarding->Update();
    ASSERT_EQ(boarderLog.events, std::vector<std::string>{"6 0 0"});
    void* occupants[6];
    ASSERT_EQ(vehicle.GetListeners(occupants, 6), 1);
    ASSERT_NE(ControllerOf(), nullptr);

    manager.RemoveVehicle(static_cast<VehicleEntityBase*>(&vehicle));
    for (ControlStateMachineImpl* m : {driving, riding, walking, asking, leaving, boarding}) {
        EXPECT_EQ(m->GetVehicle(), nullptr);
        EXPECT_EQ(m->GetStateKind(), 1);
    }
    EXPECT_EQ(boarderLog.events, (std::vector<std::string>{"6 0 0", "7 0 0"})) << "the boarding ended";
    EXPECT_EQ(boarder->condition, Character::kStanding);
    EXPECT_EQ(driverLog.events, (std::vector<std::string>{"2 0 0", "5 0 0"})) << "out at once: no LeftSeat";
    EXPECT_EQ(driver->Vehicle(), nullptr);
    EXPECT_GE(driver->Count("Detach"), 1);
    EXPECT_EQ(ControllerOf(), nullptr) << "the driving state let go of the controller while the car stood";
    EXPECT_EQ(vehicle.GetListeners(occupants, 6), 0) << "the passenger left the occupant list";
    EXPECT_EQ(walkerLog.events, (std::vector<std::string>{"0 0 1", "5 1 1"})) << "the entry aborted";
    EXPECT_TRUE(askerLog.events.empty()) << "an entry not yet begun is dropped unheard";
    EXPECT_EQ(candidates.Count(), 0u) << "no longer offered for entry";
    ServiceTable::Set(ServiceId::VehicleCandidateList, savedCandidates);

    // Nothing reaches the vehicle again.
    const size_t inputs = vehicle.inputs.size(), commands = vehicle.commands.size();
    for (int i = 0; i < 10; ++i)
        for (ControlStateMachineImpl* m : {driving, riding, walking, asking, leaving, boarding}) m->Update();
    EXPECT_EQ(vehicle.inputs.size(), inputs);
    EXPECT_EQ(vehicle.commands.size(), commands);
    EXPECT_EQ(asking->GetStateKind(), 1);

    // Uninstalled, the wiring hears nothing more.
    wiring.Uninstall();
    ASSERT_TRUE(manager.AddVehicle(&vehicle));
    ControlStateMachineImpl* late = Seated(NewCharacter(Vec4(10, 0, 0, 1), 3), 10);
    manager.RemoveVehicle(static_cast<VehicleEntityBase*>(&vehicle));
    EXPECT_EQ(late->GetVehicle(), &vehicle);
    late->ForceExit(0);
    wiring.Install();
}

}  // namespace

#include "characters/PedPopulation.h"
#include "characters/kit/PopulationWorld.h"

namespace {

// People of the real population standing at an exit point.
class PeopleAtExits : public charkit::PopulationWorld {
protected:
    void SetUp() override {
        PopulationWorld::SetUp();
        wiring.Install();
    }
    void TearDown() override {
        wiring.Uninstall();
        PopulationWorld::TearDown();
    }
    VehicleUseWiring wiring;
};

TEST_F(PeopleAtExits, WithinRadiusTimesRootTwoBlocks) {
    const Vec4 exit(100.0f, 0.0f, 6.0f, 1.0f);
    Character* near = SpawnAt(12, Vec4(100.5f, 0.0f, 6.0f, 1.0f));
    ASSERT_NE(near, nullptr);
    EXPECT_TRUE(wiring.IsPersonNear(exit, 0.4f, nullptr));
    EXPECT_FALSE(wiring.IsPersonNear(exit, 0.4f, near));  // the excluded one
    EXPECT_FALSE(wiring.IsPersonNear(Vec4(100.0f, 0.0f, 6.6f, 1.0f), 0.4f, nullptr));  // 0.78 away
    EXPECT_FALSE(wiring.IsPersonNear(Vec4(100.0f, 2.0f, 6.0f, 1.0f), 0.4f, nullptr));  // 2.0 above
    EXPECT_TRUE(wiring.IsPersonNear(Vec4(100.0f, 1.9f, 6.0f, 1.0f), 0.4f, nullptr));

    // The exit check: a normal exit is blocked there, a hijacker's pull-out (kind 1) is not.
    charkit::KitSeatVehicle vehicle;
    vehicle.Place(Vec4(0, 0, 0, 1));
    Character* other = SpawnAt(12, Vec4(0.3f, 0.0f, 0.3f, 1.0f));
    ASSERT_NE(other, nullptr);
    Character* leaving = SpawnAt(11, Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    ASSERT_NE(leaving, nullptr);
    EXPECT_FALSE(CheckExitSpace(leaving, &vehicle, 0, Vec4(0, 0, 0, 1), 0, true, 31));
    EXPECT_TRUE(CheckExitSpace(leaving, &vehicle, 0, Vec4(0, 0, 0, 1), 1, true, 31));
}

}  // namespace
