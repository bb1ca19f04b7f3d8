// Getting into, out of and onto vehicles: door points and seats, the entry animation lists and
// door commands, hijacks, path bending, exits that wait, bail out, turn over, switch sides or
// fail, thrown riders, and boarding a boat.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "characters/ControlStateMachine.h"
#include "characters/ControlStates.h"
#include "characters/ExitVehicleAction.h"
#include "characters/VehicleEntryActions.h"
#include "characters/VehicleUse.h"
#include "characters/kit/CharacterWorld.h"
#include "characters/kit/FootScene.h"
#include "characters/kit/SeatedModels.h"
#include "characters/kit/VehicleUseKit.h"
#include "characters/kit/WaterScene.h"
#include "core/Factory.h"
#include "world/VehicleConfigBank.h"

namespace {

using charkit::EventLog;
using charkit::KitSeatDynamics;
using charkit::KitSeatVehicle;
using charkit::LoggedCharacter;

// Answers one type for every model code (the kit vehicles have no model).
class FixedTypes : public VehicleModelTable {
public:
    int32_t TypeOf(int32_t) override { return type; }
    int32_t type = 2;
};

// Counts the ports' calls; a person may stand at every exit point.
class CountingPorts : public charkit::KitDoorWalk {
public:
    void DoorSoundA(VehicleEntityBase*) override { ++soundA; }
    void DoorSoundB(VehicleEntityBase*) override { ++soundB; }
    bool IsPersonNear(const Vec4&, float, Character*) override { return personEverywhere; }
    void OrderOccupantOut(OccupantControl* occupant, int32_t kind, int32_t side) override {
        orders.push_back(std::to_string(kind) + " " + std::to_string(side));
        VehicleUsePorts::OrderOccupantOut(occupant, kind, side);
    }
    int soundA = 0, soundB = 0;
    bool personEverywhere = false;
    std::vector<std::string> orders;
};

class VehicleUse : public charkit::VehicleUseWorld {
protected:
    void SetUp() override {
        VehicleUseWorld::SetUp();
        saved = ServiceTable::Get(ServiceId::VehicleModelTable);
        ServiceTable::Set(ServiceId::VehicleModelTable, &types);
        SetVehicleUsePorts(&ports);
    }
    void TearDown() override {
        VehicleUseWorld::TearDown();
        SetVehicleUsePorts(nullptr);
        ServiceTable::Set(ServiceId::VehicleModelTable, saved);
    }
    static std::vector<int32_t> List(const int32_t* list) {
        std::vector<int32_t> out;
        for (int i = 0; list[i] != 0; ++i) out.push_back(list[i]);
        return out;
    }
    std::vector<std::string> Doors() const {
        std::vector<std::string> out;
        for (const auto& c : vehicle.DoorCommands()) {
            char b[96];
            std::snprintf(b, sizeof b, "%d %g %g %g %g", c.part, c.a, c.b, c.c, c.d);
            out.push_back(b);
        }
        return out;
    }
    RootObject* saved = nullptr;
    FixedTypes types;
    CountingPorts ports;
};

TEST_F(VehicleUse, DoorPointsSeatsAndStandingUp) {
    LoggedCharacter* c = NewCharacter(Vec4(5, 0, 0, 1));
    EnterVehicleBehaviour sedan;
    sedan.Begin(c, &vehicle, nullptr, 0);
    EXPECT_EQ(sedan.VehicleClass(), 2);
    EXPECT_FLOAT_EQ(sedan.DoorOffset().x, 0.85f);
    EXPECT_FLOAT_EQ(sedan.DoorOffset().y, 0.5f);
    EXPECT_FLOAT_EQ(sedan.DoorOffset().z, -0.657f);
    EXPECT_FALSE(sedan.IsAtVehicle());

    // No second rear node: seat 3 becomes seat 1 (the right door's offset).
    EnterVehicleBehaviour rear;
    rear.Begin(c, &vehicle, nullptr, 3);
    EXPECT_EQ(rear.Seat(), 1);
    EXPECT_FLOAT_EQ(rear.DoorOffset().x, -0.96f);

    // Crouched: stands up first; at the vehicle meanwhile.
    LoggedCharacter* low = NewCharacter(Vec4(5, 0, 0, 1));
    low->condition = Character::kCrouched;
    EnterVehicleBehaviour wait;
    wait.Begin(low, &vehicle, nullptr, 0);
    EXPECT_EQ(low->log, std::vector<std::string>{"crouch 0"});
    EXPECT_TRUE(wait.IsAtVehicle());
    wait.Update();
    EXPECT_TRUE(wait.IsAtVehicle());
    low->condition = Character::kStanding;
    wait.Update();
    EXPECT_FALSE(wait.IsAtVehicle());
}

TEST_F(VehicleUse, EntryListsAndDoors) {
    LoggedCharacter* c = NewCharacter(Vec4(5, 0, 0, 1));
    LoggedCharacter* driver = NewCharacter(Vec4(10, 0, 0, 1), 3);
    ControlStateMachineImpl* held = Seated(driver, 1);
    struct Case {
        int32_t seat;
        bool occupant, dead;
        std::vector<int32_t> list;
        int32_t hijack;
    } cases[] = {
        {0, true, false, {57, 58, 79, 59, 60, 61}, 2},
        {0, true, true, {57, 58, 80, 60, 61}, 3},
        {0, false, false, {57, 58, 59, 60, 61}, 0},
        {1, false, false, {62, 63, 64, 65}, 0},
        {1, true, true, {62, 63, 64, 65}, 3},
    };
    for (const Case& k : cases) {
        driver->dead = k.dead;
        auto* action = static_cast<VehicleEntryAction*>(ObjectFactory::Create(ObjectId::EnterSedanAction));
        action->Begin(c, &vehicle, k.occupant ? held->GetOccupantControl() : nullptr, Vec4(0, 0, 0, 1),
                      Vec4(0.85f, 0.5f, -0.657f, 0), k.seat);
        EXPECT_EQ(List(action->Animations()), k.list) << k.seat << k.occupant << k.dead;
        EXPECT_EQ(action->HijackKind(), k.hijack);
        delete action;
    }
    driver->dead = false;

    // The door opens on 58 with the first door sound and closes on 61 with the second.
    vehicle.commands.clear();
    auto* action = static_cast<VehicleEntryAction*>(ObjectFactory::Create(ObjectId::EnterSedanAction));
    action->Begin(c, &vehicle, nullptr, Vec4(0, 0, 0, 1), Vec4(0.85f, 0.5f, -0.657f, 0), 0);
    for (int i = 0; i < 20 && !action->IsSeated(); ++i) action->Update();
    EXPECT_TRUE(action->IsSeated());
    EXPECT_EQ(Doors(), (std::vector<std::string>{"31 0 0.3 0 0.8", "31 0 0.38 0.8 0"}));
    EXPECT_EQ(ports.soundA, 1);
    EXPECT_EQ(ports.soundB, 1);
    EXPECT_EQ(c->drive, 1);
    EXPECT_EQ(c->With("attach").size(), 1u);
    delete action;
    held->ForceExit(0);
}

TEST_F(VehicleUse, BikeMountListsAndDriveModes) {
    struct Case {
        int32_t type, seat;
        bool lying, tilted;
        std::vector<int32_t> list;
        int32_t drive;
    } cases[] = {
        {6, 0, true, false, {114, 115, 102, 103, 76}, 5}, {6, 0, true, true, {112, 113, 102, 103, 76}, 5},
        {7, 1, true, false, {116, 117, 110, 111, 125}, 6}, {7, 1, true, true, {118, 119, 110, 111, 125}, 6},
        {8, 0, false, false, {102, 103, 76}, 7},          {8, 0, false, true, {121, 102, 103, 76}, 7},
        {6, 1, false, false, {120, 110, 111, 125}, 5},    {6, 1, false, true, {110, 111, 125}, 5},
    };
    LoggedCharacter* c = NewCharacter(Vec4(5, 0, 0, 1));
    for (const Case& k : cases) {
        types.type = k.type;
        model.riderState = k.lying ? 2 : 8;
        vehicle.matrix.m[0][1] = k.tilted ? 0.5f : 0.0f;
        auto* action = static_cast<VehicleEntryAction*>(ObjectFactory::Create(ObjectId::MountBikeAction));
        action->Begin(c, &vehicle, nullptr, Vec4(0, 0, 0, 1), Vec4(0.37f, 0.1f, 0.18f, 0), k.seat);
        EXPECT_EQ(List(action->Animations()), k.list) << k.type << k.seat << k.lying << k.tilted;
        EXPECT_EQ(c->drive, k.drive);
        EXPECT_EQ(action->HijackKind(), 0);
        delete action;
    }
    types.type = 2;
    model.riderState = 8;
    vehicle.matrix.m[0][1] = 0.0f;
}

TEST_F(VehicleUse, DeadDriverHijackedFromThePassengerSide) {
    LoggedCharacter* driver = NewCharacter(Vec4(10, 0, 0, 1), 3);
    ControlStateMachineImpl* held = Seated(driver, 1);
    driver->dead = true;
    EventLog heldLog;
    held->AddListener(&heldLog);
    LoggedCharacter* c = NewCharacter(Vec4(5, 0, 0, 1));
    ControlStateMachineImpl* m = OnFoot(c);
    m->GetEntryControl()->RequestEnter(&vehicle, held->GetOccupantControl(), 1);
    for (int i = 0; i < 60 && m->GetStateKind() != 4 && m->GetStateKind() != 6; ++i) {
        m->Update();
        held->Update();
    }
    // The player ends in the driver seat; the driver door swung at 65; the driver was asked out
    // with kind 1 (pulled out: exit mode 2).
    EXPECT_EQ(c->With("attach").back(), "attach 0 0 0");
    const auto doors = Doors();
    EXPECT_NE(std::find(doors.begin(), doors.end(), "31 0 0.3 0 0.8"), doors.end());
    EXPECT_NE(std::find(doors.begin(), doors.end(), "31 1 0.8 0.8 0"), doors.end());
    ASSERT_FALSE(heldLog.events.empty());
    EXPECT_EQ(heldLog.events[0], "2 0 0");
    EXPECT_TRUE(ports.orders.empty());
    m->ForceExit(0);
    held->ForceExit(0);
}

TEST_F(VehicleUse, PathsBendOntoTheirTarget) {
    // A path that goes there and back (0 in total) still lands on the target.
    Vec4 points[3] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}};
    BendPath(points, 3, Vec4(0, 0, 2, 0));
    EXPECT_FLOAT_EQ(points[2].z, 2.0f);
    EXPECT_FLOAT_EQ(points[1].z, 1.0f);
    EXPECT_FLOAT_EQ(points[0].z, 0.0f);
    Vec4 zero[2] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
    BendPath(zero, 2, Vec4(1, 1, 1, 0));
    EXPECT_FLOAT_EQ(zero[1].x, 1.0f);
    Vec4 one[1] = {{3, 3, 3, 0}};
    BendPath(one, 1, Vec4(0, 0, 0, 0));
    EXPECT_FLOAT_EQ(one[0].x, 3.0f);
}

TEST_F(VehicleUse, ExitsWaitBailOutOrTurnOver) {
    // Moving faster than 0.8: the exit waits and the car is held.
    LoggedCharacter* c = NewCharacter(Vec4(10, 0, 0, 1));
    ControlStateMachineImpl* m = Seated(c, 1);
    vehicle.speed = 2.0f;
    vehicle.velocity = Vec4(0, 0, 2, 0);
    ASSERT_TRUE(m->GetOccupantControl()->RequestExit(0, 0));
    vehicle.inputs.clear();
    for (int i = 0; i < 5; ++i) m->Update();
    EXPECT_EQ(m->GetStateKind(), 6);
    EXPECT_TRUE(m->CanExit());
    ASSERT_FALSE(vehicle.inputs.empty());
    EXPECT_EQ(vehicle.inputs.back().values[0], -1.0f);
    EXPECT_EQ(vehicle.inputs.back().flags, 1);
    // Slowed down: out on the driver's side.
    vehicle.speed = 0.0f;
    vehicle.velocity = Vec4(0, 0, 0, 0);
    m->Update();
    auto* state = static_cast<ExitVehicleState*>(m->State());
    EXPECT_EQ(List(state->Behaviour()->Action()->Animations()), (std::vector<int32_t>{67, 68, 69}));
    ASSERT_GT(UpdateUntil(m, 1), 0);

    // Wrecked that fast: a bail-out.
    LoggedCharacter* w = NewCharacter(Vec4(10, 0, 0, 1));
    ControlStateMachineImpl* wm = Seated(w, 1);
    vehicle.wrecked = true;
    vehicle.speed = 5.0f;
    ASSERT_TRUE(wm->GetOccupantControl()->RequestExit(0, 0));
    wm->Update();
    wm->Update();
    ASSERT_EQ(wm->GetStateKind(), 6);
    auto* ws = static_cast<ExitVehicleState*>(wm->State());
    EXPECT_EQ(ws->Behaviour()->Action()->GetKind(), 5);
    EXPECT_EQ(List(ws->Behaviour()->Action()->Animations()), std::vector<int32_t>{89});
    wm->ForceExit(0);
    vehicle.wrecked = false;
    vehicle.speed = 0.0f;

    // Upside down on level ground: the spot beside it, 1.1 above the ground, is probed.
    charkit::FootScene ground;
    LoggedCharacter* u = NewCharacter(Vec4(10, 1, 0, 1));
    ControlStateMachineImpl* um = Seated(u, 1);
    vehicle.Place(Vec4(10, 1, 0, 1));
    vehicle.matrix.m[1][1] = -1.0f;
    ASSERT_TRUE(um->GetOccupantControl()->RequestExit(0, 0));
    um->Update();
    um->Update();
    ASSERT_EQ(um->GetStateKind(), 6);
    EXPECT_EQ(u->With("probe"), std::vector<std::string>{"probe 8.762 1.1 0.786"});
    auto* us = static_cast<ExitVehicleState*>(um->State());
    EXPECT_EQ(List(us->Behaviour()->Action()->Animations()), (std::vector<int32_t>{97, 98, 99}));
    um->ForceExit(0);
    vehicle.matrix = Mat44::Identity();
    vehicle.Place(Vec4(10, 0, 0, 1));
}

// A car under water: its own animations, no path (the character leaves the seat where he sits
// and is moved by nothing), and on foot at the end.
TEST_F(VehicleUse, UnderWaterOutWhereHeSits) {
    charkit::WaterScene water;
    water.area.Set(0.0f, 20.0f, 60.0f, 20.0f, 60.0f);
    LoggedCharacter* c = NewCharacter(Vec4(40, -3, 40, 1));
    ControlStateMachineImpl* m = Seated(c, 1);
    vehicle.Place(Vec4(40, -3, 40, 1));
    ASSERT_TRUE(m->GetOccupantControl()->RequestExit(0, 0));
    m->Update();
    m->Update();
    ASSERT_EQ(m->GetStateKind(), 6);
    auto* state = static_cast<ExitVehicleState*>(m->State());
    EXPECT_EQ(List(state->Behaviour()->Action()->Animations()), (std::vector<int32_t>{100, 101}));
    EXPECT_EQ(state->Behaviour()->Action()->PathCount(), 0);
    EXPECT_TRUE(state->Behaviour()->HasLeftSeat());
    ASSERT_GT(UpdateUntil(m, 1), 0);
    EXPECT_EQ(c->Count("damage 100 1"), 0);
    vehicle.Place(Vec4(10, 0, 0, 1));
}

// On its roof with the spot beside it taken, a car that still runs keeps him in: the exit is
// cancelled (both sides probe the same spot).
TEST_F(VehicleUse, OnItsRoofWithoutRoomHeStaysIn) {
    charkit::FootScene ground;
    LoggedCharacter* u = NewCharacter(Vec4(10, 1, 0, 1));
    u->blocked = true;
    EventLog log;
    ControlStateMachineImpl* um = Seated(u, 1);
    um->AddListener(&log);
    vehicle.Place(Vec4(10, 1, 0, 1));
    vehicle.matrix.m[1][1] = -1.0f;
    ASSERT_TRUE(um->GetOccupantControl()->RequestExit(0, 0));
    um->Update();
    um->Update();
    EXPECT_EQ(u->With("probe"), (std::vector<std::string>{"probe 8.762 1.1 0.786", "probe 8.762 1.1 0.786"}));
    EXPECT_EQ(log.events, (std::vector<std::string>{"2 0 0", "4 2 0"}));
    EXPECT_EQ(um->GetStateKind(), 4);
    um->ForceExit(0);
    vehicle.matrix = Mat44::Identity();
    vehicle.Place(Vec4(10, 0, 0, 1));
}

// The real capsule probe, with the car's own body reaching over the spot beside it: the exit's
// probes, its ground ray and the settling leave that body out, as it is the one he leaves.
TEST_F(VehicleUse, ExitProbesLeaveOutTheCarsOwnBody) {
    charkit::FootScene ground;
    // A shell 2 wide around the seat: the exit spot's capsule (radius 0.4 at x 8.762) reaches it.
    model.UseBody(ground.Box(Vec4(10, 1, 0, 1), 600.0f));

    // On its roof: out beside it, probed 1.1 above the ground, not above the shell.
    LoggedCharacter* u = NewCharacter(Vec4(10, 1, 0, 1));
    u->realProbe = true;
    ControlStateMachineImpl* um = Seated(u, 1);
    vehicle.Place(Vec4(10, 1, 0, 1));
    vehicle.matrix.m[1][1] = -1.0f;
    ASSERT_TRUE(um->GetOccupantControl()->RequestExit(0, 0));
    um->Update();
    um->Update();
    EXPECT_EQ(u->With("probe"), std::vector<std::string>{"probe 8.762 1.1 0.786"});
    EXPECT_EQ(um->GetStateKind(), 6) << "the exit goes on";
    um->ForceExit(0);
    vehicle.matrix = Mat44::Identity();

    // Stopped with both sides taken: settled on the spot, not killed by his own car's shell.
    ports.personEverywhere = true;
    vehicle.stopped = true;
    LoggedCharacter* s = NewCharacter(Vec4(10, 1, 0, 1));
    s->realProbe = true;
    EventLog log;
    ControlStateMachineImpl* sm = Seated(s, 1);
    sm->AddListener(&log);
    ASSERT_TRUE(sm->GetOccupantControl()->RequestExit(0, 0));
    ASSERT_GT(UpdateUntil(sm, 1, 10), 0);
    EXPECT_EQ(s->Count("damage 100 1"), 0);
    ASSERT_FALSE(log.events.empty());
    EXPECT_EQ(log.events.back(), "5 0 1");
    vehicle.stopped = false;
    ports.personEverywhere = false;
    vehicle.Place(Vec4(10, 0, 0, 1));
    model.UseBody(nullptr);
}

TEST_F(VehicleUse, NoRoomCancelsOrEndsOnTheSpot) {
    ports.personEverywhere = true;
    LoggedCharacter* c = NewCharacter(Vec4(10, 0, 0, 1));
    EventLog log;
    ControlStateMachineImpl* m = Seated(c, 1);
    m->AddListener(&log);
    ASSERT_TRUE(m->GetOccupantControl()->RequestExit(0, 0));
    m->Update();
    m->Update();
    // Both sides blocked: cancelled, back in the driving state.
    EXPECT_EQ(log.events, (std::vector<std::string>{"2 0 0", "4 2 0"}));
    EXPECT_EQ(m->GetStateKind(), 4);

    // A disabled vehicle: out on the spot when the ground takes him.
    vehicle.stopped = true;
    log.events.clear();
    ASSERT_TRUE(m->GetOccupantControl()->RequestExit(0, 0));
    ASSERT_GT(UpdateUntil(m, 1, 10), 0);
    EXPECT_EQ(log.events.back(), "5 0 1");
    EXPECT_EQ(c->Count("request 4 0 0 1"), 1);

    // No room there either: the wreck kills him, one-shot 100.
    LoggedCharacter* d = NewCharacter(Vec4(10, 0, 0, 1));
    d->blocked = true;
    ControlStateMachineImpl* dm = Seated(d, 1);
    ASSERT_TRUE(dm->GetOccupantControl()->RequestExit(0, 0));
    dm->Update();
    dm->Update();
    EXPECT_EQ(d->Count("damage 100 1"), 1);
    EXPECT_EQ(dm->GetStateKind(), 4);
    dm->ForceExit(0);
    vehicle.stopped = false;
}

TEST_F(VehicleUse, ThrownAndBoatExits) {
    // Kind 4: thrown out at once, the driver door swings open.
    LoggedCharacter* c = NewCharacter(Vec4(10, 0, 0, 1));
    ControlStateMachineImpl* m = Seated(c, 1);
    vehicle.commands.clear();
    ASSERT_TRUE(m->GetOccupantControl()->RequestExit(4, 0));
    ASSERT_GT(UpdateUntil(m, 1, 3), 0);
    EXPECT_EQ(c->Count("ThrownFromVehicle"), 1);
    EXPECT_EQ(Doors(), std::vector<std::string>{"31 0 0.21 0 0.9"});

    // A bail-out from a boat is a normal exit.
    types.type = 5;
    LoggedCharacter* b = NewCharacter(Vec4(10, 0, 0, 1));
    ControlStateMachineImpl* bm = Seated(b, 8);
    ASSERT_TRUE(bm->GetOccupantControl()->RequestExit(5, 4));
    bm->Update();
    ASSERT_EQ(bm->GetStateKind(), 6);
    auto* state = static_cast<ExitVehicleState*>(bm->State());
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->Behaviour()->Action()->GetKind(), 0);
    bm->ForceExit(0);
    types.type = 2;
}

// Walks a logged character towards the point at most `step` a call, turning to the point's
// heading once there: a walk at a bounded pace, as the behaviour manager's.
class SteppingWalk : public VehicleUsePorts {
public:
    bool SetWaypoint(Character* character, const Vec4& point) override {
        auto* c = static_cast<LoggedCharacter*>(character);
        const float dx = point.x - c->position.x, dz = point.z - c->position.z;
        const float d = std::sqrt(dx * dx + dz * dz);
        const float k = d > step ? step / d : 1.0f;
        c->position = Vec4(c->position.x + dx * k, c->position.y, c->position.z + dz * k, 1.0f);
        if (d <= step) c->heading = point.w;
        return walks;
    }
    float step = 7.0f / 120.0f;
    bool walks = true;
};

TEST_F(VehicleUse, OnlyTheWalkBringsTheCharacterToTheDoor) {
    SteppingWalk walker;
    SetVehicleUsePorts(&walker);
    LoggedCharacter* c = NewCharacter(Vec4(10, 0, -10, 1));
    EventLog log;
    ControlStateMachineImpl* m = OnFoot(c, &log);
    m->GetEntryControl()->RequestEnter(&vehicle, nullptr, 0);
    Vec4 last = c->position;
    int ticks = 0;
    for (; ticks < 400 && log.events.size() < 2; ++ticks) {
        m->Update();
        const float moved = std::sqrt((c->position.x - last.x) * (c->position.x - last.x) +
                                      (c->position.z - last.z) * (c->position.z - last.z));
        if (log.events.size() < 2) {
            EXPECT_LE(moved, walker.step + 1e-5f) << "tick " << ticks;
        }
        last = c->position;
    }
    ASSERT_EQ(log.events.size(), 2u) << "ReachedVehicle";
    // 9.4 from the door, arriving within 0.55 of it.
    EXPECT_GE(ticks, int(8.8f / walker.step)) << "walked there, not put there";
    EXPECT_EQ(c->Count("place"), 0) << "never placed on the way";

    // Nobody walking it: it stays where it is, still entering, until the entry is aborted.
    walker.walks = false;
    walker.step = 0.0f;
    LoggedCharacter* d = NewCharacter(Vec4(10, 0, -10, 1));
    EventLog dlog;
    ControlStateMachineImpl* dm = OnFoot(d, &dlog);
    dm->GetEntryControl()->RequestEnter(&vehicle, nullptr, 0);
    for (int i = 0; i < 300; ++i) dm->Update();
    EXPECT_FLOAT_EQ(d->position.z, -10.0f);
    EXPECT_EQ(d->Count("place"), 0);
    EXPECT_EQ(dm->GetStateKind(), 0);
    dm->AbortEnter();
    dm->Update();
    EXPECT_EQ(dm->GetStateKind(), 1);
    EXPECT_EQ(dlog.events, (std::vector<std::string>{"0 0 0", "5 1 0"}));
    SetVehicleUsePorts(&ports);
    m->ForceExit(0);
}

TEST_F(VehicleUse, BoardingABoat) {
    types.type = 5;
    // No deck point (the kit boat has no model): the pull-up and jump-on animations.
    LoggedCharacter* c = NewCharacter(Vec4(5, 0, 0, 1));
    c->heading = 0.5f;
    vehicle.heading = -0.5f;
    vehicle.matrix = Mat44::Identity();
    vehicle.Place(Vec4(10, 0, 0, 1));
    ControlStateMachineImpl* m = OnFoot(c);
    EventLog log;
    m->AddListener(&log);
    m->GetEntryControl()->RequestBoardBoat(&vehicle, 0, 0);
    m->Update();
    EXPECT_EQ(log.events, std::vector<std::string>{"6 0 0"});
    for (int i = 0; i < 20 && m->GetStateKind() == 1 && log.events.size() < 2; ++i) m->Update();
    EXPECT_EQ(c->With("request"),
              (std::vector<std::string>{"request 126 0 0 0", "request 129 0 0 0", "request 130 0 0 0"}));
    EXPECT_EQ(log.events.back(), "7 0 0");
    EXPECT_EQ(m->GetVehicle(), nullptr);
    types.type = 2;
}

}  // namespace

#include "dynamics/kit/CarKit.h"

namespace {

// The kit car's model with seat nodes: left (0.4, 0.5, 0.2), right (-0.4, 0.5, 0.2), two rear
// seats (type 41) and a deck boarding point (43).
class SeatedModel : public VehicleUse {
protected:
    void SetUp() override {
        VehicleUse::SetUp();
        KitRecordWriter w = KitCarRecords::Symmetric4();
        charkit::AddSeatNodes(w, {{10, {0.4f, 0.5f, 0.2f, 0}},
                                  {11, {-0.4f, 0.5f, 0.2f, 0}},
                                  {41, {0.4f, 0.5f, -0.6f, 0}},
                                  {41, {-0.4f, 0.5f, -0.6f, 0}},
                                  {43, {0.0f, 1.0f, -1.5f, 0}}});
        body = scene.Body(w);
        ASSERT_NE(body, nullptr);
        vehicle.body = body;
    }
    void TearDown() override {
        vehicle.body = nullptr;
        VehicleUse::TearDown();
    }
    KitCarScene scene;
    VehicleBody* body = nullptr;
};

TEST_F(SeatedModel, SeatNodesChoosePointsAndTheSlideOver) {
    EXPECT_FLOAT_EQ(vehicleuse::SeatNode(&vehicle, 10).x, 0.4f);
    Vec4 rear;
    ASSERT_TRUE(vehicleuse::RearSeatNode(&vehicle, 1, &rear));
    EXPECT_FLOAT_EQ(rear.x, -0.4f);

    // The player on the right slides over: ends on node 10, with 66 after getting in.
    LoggedCharacter* c = NewCharacter(Vec4(5, 0, 0, 1));
    EnterVehicleBehaviour right;
    right.Begin(c, &vehicle, nullptr, 1);
    EXPECT_FLOAT_EQ(right.SeatPoint().x, 0.4f);
    auto* action = static_cast<VehicleEntryAction*>(ObjectFactory::Create(ObjectId::EnterSedanAction));
    action->Begin(c, &vehicle, nullptr, right.SeatPoint(), Vec4(-0.96f, 0.5f, -0.71f, 0), 1);
    EXPECT_EQ(List(action->Animations()), (std::vector<int32_t>{62, 63, 64, 65, 66}));
    EXPECT_TRUE(action->IsDriverSeat());
    // The path ends on the seat (in vehicle space).
    const Vec4& end = action->Path()[action->PathCount() - 1];
    EXPECT_NEAR(end.x, 0.4f, 1e-5f);
    EXPECT_NEAR(end.z, 0.2f, 1e-5f);
    delete action;

    // A rear seat exists now: seat 3 stays 3, a passenger seat.
    EnterVehicleBehaviour back;
    back.Begin(c, &vehicle, nullptr, 3);
    EXPECT_EQ(back.Seat(), 3);
    EXPECT_FLOAT_EQ(back.SeatPoint().z, -0.6f);
}

TEST_F(SeatedModel, BlockedDriverSideSwitchesWithTheShuffle) {
    // The driver side is blocked by a person there; the right side is free.
    struct LeftBlocked : CountingPorts {
        bool IsPersonNear(const Vec4& point, float, Character*) override { return point.x > 10.0f; }
    } blockedLeft;
    SetVehicleUsePorts(&blockedLeft);
    LoggedCharacter* c = NewCharacter(Vec4(10.4f, 0.5f, 0.2f, 1));
    ControlStateMachineImpl* m = Seated(c, 1);
    EventLog log;
    m->AddListener(&log);
    ASSERT_TRUE(m->GetOccupantControl()->RequestExit(0, 0));
    m->Update();
    ASSERT_EQ(m->GetStateKind(), 6);
    auto* state = static_cast<ExitVehicleState*>(m->State());
    EXPECT_EQ(List(state->Behaviour()->Action()->Animations()), (std::vector<int32_t>{84, 85, 86, 87}));
    EXPECT_EQ(state->Behaviour()->Action()->DoorPart(), 32);
    EXPECT_EQ(log.events, (std::vector<std::string>{"2 0 0", "3 0 1"}));
    m->ForceExit(0);
    SetVehicleUsePorts(&ports);
}

TEST_F(SeatedModel, BoardingAtADeckPointIsAWalkOnly) {
    types.type = 5;
    LoggedCharacter* c = NewCharacter(Vec4(5, 0, 0, 1));
    c->heading = 0.5f;
    vehicle.heading = -0.5f;
    BoardBoatAction action;
    action.Begin(c, &vehicle);
    EXPECT_FALSE(action.WithAnimations());
    EXPECT_FLOAT_EQ(action.Target().x, 10.0f);
    EXPECT_FLOAT_EQ(action.Target().z, -1.5f);
    for (int i = 0; i < 5 && !action.IsDone(); ++i) action.Update();
    EXPECT_TRUE(action.IsDone());
    EXPECT_TRUE(c->With("request").empty());
    EXPECT_EQ(c->condition, Character::kStanding);
    types.type = 2;
}

}  // namespace

namespace {

// The kit bike and boat with their seat and boarding nodes, as the kit vehicle's body.
class SeatedBikeAndBoat : public VehicleUse {
protected:
    VehicleBody* Use(const KitRecordWriter& w, int32_t type) {
        VehicleBody* body = scene.Body(w);
        vehicle.body = body;
        types.type = type;
        return body;
    }
    void TearDown() override {
        vehicle.body = nullptr;
        vehicle.matrix = Mat44::Identity();
        vehicle.Place(Vec4(10, 0, 0, 1));
        types.type = 2;
        VehicleUse::TearDown();
    }
    KitCarScene scene;
};

TEST_F(SeatedBikeAndBoat, GettingOnAndOffABikeAtItsSeat) {
    ASSERT_NE(Use(charkit::BikeWithSeats(), 6), nullptr);
    // On: either side takes the rider's seat (node 10), never the pillion.
    LoggedCharacter* c = NewCharacter(Vec4(11, 0, 0, 1));
    for (int32_t seat : {0, 1}) {
        EnterVehicleBehaviour on;
        on.Begin(c, &vehicle, nullptr, seat);
        EXPECT_FLOAT_EQ(on.SeatPoint().y, charkit::kKitBikeSeat.y) << seat;
        EXPECT_FLOAT_EQ(on.SeatPoint().z, charkit::kKitBikeSeat.z) << seat;
    }

    // Off: the point 0.65 beside the seat node on the left, or with somebody there the one
    // beside the pillion node (11) on the right.
    struct ExitPoints : CountingPorts {
        bool IsPersonNear(const Vec4& point, float, Character*) override {
            points.push_back(point);
            return point.x > blockedFromX;
        }
        std::vector<Vec4> points;
        float blockedFromX = 100.0f;
    } exits;
    SetVehicleUsePorts(&exits);
    struct OffCase {
        float blockedFromX;
        std::vector<int32_t> list;
        Vec4 point;  // the last exit point asked about
    };
    const OffCase offCases[] = {{100.0f, {106, 107}, Vec4(10.65f, 0.85f, 0.0f, 1.0f)},
                                {10.3f, {108, 109}, Vec4(9.35f, 0.9f, -0.4f, 1.0f)}};
    for (const OffCase& k : offCases) {
        SCOPED_TRACE(k.blockedFromX);
        exits.points.clear();
        exits.blockedFromX = k.blockedFromX;
        LoggedCharacter* rider = NewCharacter(Vec4(10, 0.8f, -0.1f, 1));
        ControlStateMachineImpl* m = Seated(rider, 5);
        ASSERT_TRUE(m->GetOccupantControl()->RequestExit(0, 0));
        m->Update();
        ASSERT_EQ(m->GetStateKind(), 6);
        auto* state = static_cast<ExitVehicleState*>(m->State());
        EXPECT_EQ(List(state->Behaviour()->Action()->Animations()), k.list);
        ASSERT_FALSE(exits.points.empty());
        EXPECT_NEAR(exits.points.back().x, k.point.x, 1e-5f);
        EXPECT_NEAR(exits.points.back().y, k.point.y, 1e-5f);
        EXPECT_NEAR(exits.points.back().z, k.point.z, 1e-5f);
        m->ForceExit(0);
    }
    SetVehicleUsePorts(&ports);
}

// Boarding the kit boat turned a quarter (its +z along world +x) at (10, 0, 0): with a deck point
// (43) a walk to it only; without one a walk to the water point (42), then pulled up and on.
TEST_F(SeatedBikeAndBoat, BoardingTheBoatAtItsDeckOrWaterPoint) {
    struct BoardCase {
        bool deck;
        Vec4 target;
        std::vector<std::string> requests;
    };
    const BoardCase cases[] = {
        {true, Vec4(8.0f, 0.6f, 0.0f, 1.0f), {}},
        {false, Vec4(8.2f, -0.2f, -1.3f, 1.0f), {"request 126 0 0 0", "request 129 0 0 0", "request 130 0 0 0"}},
    };
    for (const BoardCase& k : cases) {
        SCOPED_TRACE(k.deck ? "deck point" : "water point");
        ASSERT_NE(Use(charkit::BoatWithSeats(k.deck), 5), nullptr);
        Mat44 quarter = Mat44::Identity();
        quarter.m[0][0] = 0.0f;
        quarter.m[0][2] = -1.0f;
        quarter.m[2][0] = 1.0f;
        quarter.m[2][2] = 0.0f;
        vehicle.matrix = quarter;
        vehicle.Place(Vec4(10, 0, 0, 1));
        vehicle.heading = -0.5f;
        LoggedCharacter* c = NewCharacter(Vec4(5, 0, 0, 1));
        c->heading = 0.5f;  // only the sizes of the headings are compared
        ControlStateMachineImpl* m = OnFoot(c);
        EventLog log;
        m->AddListener(&log);
        m->GetEntryControl()->RequestBoardBoat(&vehicle, 0, 0);
        m->Update();
        for (int i = 0; i < 20 && log.events.size() < 2; ++i) m->Update();
        EXPECT_EQ(c->With("request"), k.requests);
        EXPECT_EQ(log.events, (std::vector<std::string>{"6 0 0", "7 0 0"}));
        // Nobody walks him: he is put at the target, in world space.
        EXPECT_NEAR(c->position.x, k.target.x, 1e-5f);
        EXPECT_NEAR(c->position.y, k.target.y, 1e-5f);
        EXPECT_NEAR(c->position.z, k.target.z, 1e-5f);
        EXPECT_EQ(c->condition, Character::kStanding);
        vehicle.body = nullptr;
    }
}

}  // namespace

#include "script/CarTransporter.h"
#include "script/kit/VehicleNodeKit.h"
#include "vehicles/SemiTrailer.h"
#include "vehicles/TractorUnit.h"
#include "vehicles/kit/VariantKit.h"

namespace {

// The kit car's dynamics with a physics body of the scene, so that the trailer's load area finds it.
class BodiedSeatDynamics : public KitSeatDynamics {
public:
    PhysBody* GetPhysBody() override { return body; }
    PhysBody* body = nullptr;
};

// The kit's transporter scene: a tractor with its ramp trailer at (0, 1, 0) facing +z, the car
// transporter at work in its slot, and the kit car standing on the trailer's load area.
class ExitBesideTransporter : public VehicleUse {
protected:
    void SetUp() override {
        VehicleUse::SetUp();
        scene.Place(tractor, tractorModel, Vec4(0, 1, 8, 1));
        scene.Place(trailer, rampModel, Vec4(0, 1, 0, 1));
        seatDynamics.body = testkit::PlaceCoreCar(scene, bodyCar, carModel, Vec4(0, 1, 1, 1))->body;
        vehicle.dynamics = &seatDynamics;
        trailer.tractor = &tractor;
        truckActor.entity.vehicle = &trailer;
        carActor.entity.vehicle = &vehicle;
        otherActor.entity.vehicle = &other;
        vehicle.Place(Vec4(0, 1, 1, 1));
        saved = ServiceTable::Get(ServiceId::CarTransporter);
        ServiceTable::Set(ServiceId::CarTransporter, &helper);
    }
    void TearDown() override {
        ServiceTable::Set(ServiceId::CarTransporter, saved);
        trailer.tractor = nullptr;
        VehicleUse::TearDown();
    }
    // A driver in the kit car asks to get out; the updates until the exit is decided.
    ControlStateMachineImpl* GetOut(LoggedCharacter* c, EventLog* log) {
        ControlStateMachineImpl* m = Seated(c, 1);
        c->SetVehicle(&vehicle);
        m->AddListener(log);
        EXPECT_TRUE(m->GetOccupantControl()->RequestExit(0, 0));
        m->Update();
        m->Update();
        return m;
    }

    testkit::KitPorts kit;
    KitVariantScene scene;
    KitVariantModel tractorModel = KitVariantModels::Tractor();
    KitVariantModel rampModel = KitVariantModels::RampTrailer();
    KitVariantModel carModel = KitVariantModels::Plain(6);
    CoreVehicle bodyCar;
    BodiedSeatDynamics seatDynamics;
    TractorUnit tractor;
    RampSemiTrailer trailer;
    CoreVehicle other;
    testkit::KitVehicleActor truckActor, carActor, otherActor;
    CarTransporter helper;
    RootObject* saved = nullptr;
};

TEST_F(ExitBesideTransporter, ALoadedCarIsLeftBehindTheTruckAStrangerNotAtAll) {
    // 1: a listed car that was loaded: out on foot at once and set down behind the truck.
    helper.Setup(&truckActor, &carActor, nullptr, nullptr);
    helper.LoadCar(0);
    LoggedCharacter* c = NewCharacter(Vec4(0, 1, 1, 1));
    EventLog log;
    ControlStateMachineImpl* m = GetOut(c, &log);
    EXPECT_EQ(log.events, (std::vector<std::string>{"2 0 0", "3 0 0", "5 0 0"}));
    EXPECT_EQ(m->GetStateKind(), 1);
    EXPECT_EQ(c->Vehicle(), nullptr);
    EXPECT_EQ(c->Count("request 4 0 0 1"), 1) << "finished on foot, walking";
    ASSERT_EQ(kit.ports.overrides.size(), 1u) << "handed to PlaceBehindTruck";
    Mat44 truck;
    trailer.GetMatrix(&truck);
    EXPECT_NEAR(kit.ports.overrides[0].m[3][2], truck.m[3][2] - 12.0f * truck.m[2][2], 1e-4f);
    EXPECT_TRUE(Doors().empty()) << "no door swung: no exit animations";

    // 2: a vehicle the transporter does not list: the path is dropped and the exit cancelled.
    helper.Setup(&truckActor, &otherActor, nullptr, nullptr);
    LoggedCharacter* d = NewCharacter(Vec4(0, 1, 1, 1));
    EventLog dlog;
    ControlStateMachineImpl* dm = GetOut(d, &dlog);
    EXPECT_EQ(dlog.events, (std::vector<std::string>{"2 0 0", "4 2 0"}));
    EXPECT_EQ(dm->GetStateKind(), 4) << "still driving";
    EXPECT_TRUE(helper.TakeWrongCar());
    EXPECT_EQ(kit.ports.overrides.size(), 1u);
    dm->ForceExit(0);

    // Disarmed, the same exit goes ahead through the door as usual.
    helper.Deactivate();
    LoggedCharacter* e = NewCharacter(Vec4(0, 1, 1, 1));
    EventLog elog;
    GetOut(e, &elog);
    EXPECT_EQ(elog.events, (std::vector<std::string>{"2 0 0", "3 0 0"}));
    EXPECT_FALSE(e->With("request 67").empty()) << "out through the driver's door";
}

}  // namespace
