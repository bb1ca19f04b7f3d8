/*
 * Checks how a player's or mission character's orders and controls follow a control state machine
 * between walking and driving. Most tests set the machine's state, create an order or control on
 * it, send it events, and compare the lines that the kit objects wrote to a shared log. State and
 * events are separate inputs: the state decides what Init starts, while an event makes an object
 * already listening switch over. Taking the log also empties it, so each check sees what happened
 * since the last one. The later tests attach whole player hooks and also count colliders, tracked
 * objects, listeners and control maps to show that destruction leaves nothing behind.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "session/AiDriverHook.h"
#include "session/AiDriverManager.h"
#include "session/CollisionRegistry.h"
#include "session/MissionVehicle.h"
#include "session/DriveTargetFactory.h"
#include "session/PlayerControl.h"
#include "session/PlayerControlHooks.h"
#include "session/RouteOrder.h"
#include "session/TrackedObjectRegistry.h"
#include "session/TravelOrder.h"
#include "session/VehicleCandidates.h"
#include "session/kit/ColliderKit.h"
#include "session/kit/ControlKit.h"
#include "vehicles/kit/VehicleKit.h"
#include "world/LevelServiceFaces.h"

namespace {

using Lines = std::vector<std::string>;

// A mission character with a kit state machine and a car.
struct Subject : ControlSubject {
    ControlStateMachine* GetControlContext() override { return &machine; }
    ControlledCharacter* GetCharacter() override { return &character; }
    KitStateMachine machine;
    KitControlledCharacter character;
};

// Wires one subject, one car and the services that orders need. Faces and services are global, so
// TearDown removes what SetUp registered; otherwise the next test would find pointers into a
// destroyed fixture.
struct ControlFixture : ::testing::Test {
    void SetUp() override {
        model = KitCar::Build();
        model->modelCode = 6;
        car.body = model.get();
        subject.machine.log = &kit.log;
        subject.character.log = &kit.log;
        subject.machine.character = &subject.character;
        subject.machine.SetCharacter(&subject.character);
        ServiceTable::Set(ServiceId::DriveTargetFactory, &targets);
        // The driver manager's target side: told when a target goes back.
        static const DriveTargetFace face = {nullptr, nullptr, nullptr, [](RootObject*, AiDriveTarget*, int32_t group) {
                                                 // The lambda captures nothing, so it reaches the log
                                                 // through KitControlLog() and not through the
                                                 // fixture's kit. The face itself is static because
                                                 // its address is registered and used after SetUp has
                                                 // returned.
                                                 KitControlLog()->Add("target released " + std::to_string(group));
                                             }};
        // An empty object is enough for the driver manager's slot, as the work is done by the face
        // registered beside it.
        ServiceTable::Set(ServiceId::AiDriverManager, &managerSlot);
        LevelFaces<DriveTargetFace>::Set(ServiceId::AiDriverManager, &face);
    }
    void TearDown() override {
        LevelFaces<DriveTargetFace>::Set(ServiceId::AiDriverManager, nullptr);
        ServiceTable::Clear(ServiceId::AiDriverManager);
        ServiceTable::Clear(ServiceId::DriveTargetFactory);
    }
    // Puts the machine in the seated state with the car as both its vehicle and the object it
    // follows. Tests that need the change itself, and not just the state, send the events on their
    // own.
    void InCar() {
        subject.machine.state = ControlStateMachine::kInVehicle;
        subject.machine.SetVehicle(&car);
        subject.machine.follow = &car;
    }

    struct ManagerSlot : RootObject {} managerSlot;
    ControlStandIns kit;
    DriveTargetFactory targets;
    KitDrivenVehicle car;
    std::unique_ptr<KitModel> model;
    Subject subject;
};

// ---- Orders ----

const Vec4 kRoute[3] = {{0, 0, 0, 1}, {10, 0, 0, 1}, {20, 0, 0, 1}};

// State 4 starts a drive, state 1 sets a walking path, and state 5 does neither even with every
// flag set. In the drive line the five digits come from the flag word, followed by the 3 points,
// the 12 and the 2.5. On foot the last number of SetPath follows bit 16: it is 1 with that bit and
// 0 with bit 22 alone.
TEST_F(ControlFixture, RouteInitDrivesWalksOrWaitsByState) {
    struct Case {
        int32_t state;
        uint32_t flags;
        Lines log;
        Lines stop;  // what the destructor does
    } cases[] = {
        {4, (1u << 22) | (1u << 16) | (1u << 18), {"drive start 10101 3 12 2.5"}, {"drive release"}},
        {4, (1u << 21) | (1u << 17) | (1u << 19) | (1u << 20), {"drive start 01010 3 12 2.5"}, {"drive release"}},
        {1, 1u << 16, {"SetPath 3 12 1"}, {"ClearWaypoints 1"}},
        {1, 1u << 22, {"SetPath 3 12 0"}, {"ClearWaypoints 1"}},
        {5, 0xFFFFFFFFu, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        subject.machine.state = c.state;
        {
            // The order lives in its own block so that its destructor has run, and logged its stop
            // line, before c.stop is compared. It listens to the machine in each state, even in
            // state 5 where it has started nothing.
            RouteOrder order;
            order.Init(&subject, kRoute, 3, 12.0f, c.flags, 2.5f);
            EXPECT_EQ(kit.log.Take(), c.log);
            EXPECT_EQ(subject.machine.ListenerCount(), 1u);
            if (c.state == 5) {
                EXPECT_EQ(order.GetProgress(), 0.0f);
                EXPECT_FALSE(order.IsFinished());
            }
        }
        EXPECT_EQ(kit.log.Take(), c.stop);
    }
    EXPECT_EQ(subject.machine.ListenerCount(), 0u);
    EXPECT_EQ(kit.drives.live, 0);
}

// Follows one order from the car to walking and back into the car. Progress comes from whichever
// part is running, the drive or the walking behaviour, and the last value is held while neither
// runs.
TEST_F(ControlFixture, RouteSwitchesOnEventsAndKeepsTheDrivesProgress) {
    InCar();
    RouteOrder order;
    order.Init(&subject, kRoute, 3, 12.0f, 0, 0.0f);
    kit.drives.Last()->progress = 0.4f;
    EXPECT_EQ(order.GetProgress(), 0.4f);
    kit.log.Take();
    // The second argument flags the exit. The drive has to survive this one, since the unflagged
    // exit that follows is expected to log the release.
    subject.machine.Send(ControlStateMachine::kExitBegun, 1);
    EXPECT_TRUE(kit.log.Take().empty()) << "a flagged exit is ignored";
    subject.machine.Send(ControlStateMachine::kExitBegun);
    EXPECT_EQ(kit.log.Take(), Lines({"drive release"}));
    // State 6 is neither on foot nor seated, so there is nothing to ask for progress and the 0.4
    // noted when the drive was released is the answer.
    subject.machine.state = 6;
    EXPECT_EQ(order.GetProgress(), 0.4f) << "the drive's progress is kept";
    EXPECT_FALSE(order.IsFinished());
    // The event is sent before the state changes, here and at kSeated below, so the order has to
    // act on the event and not on the state it can read at that moment.
    subject.machine.Send(ControlStateMachine::kBackOnFoot);
    subject.machine.state = ControlStateMachine::kOnFoot;
    kit.behaviour.value = 0.7f;
    EXPECT_EQ(order.GetProgress(), 0.7f);
    // The walk reaches 1.0 just before the character starts to get in. That value is kept, so the
    // order counts as finished in state 0, whereas the kept 0.4 above did not.
    kit.behaviour.value = 1.0f;
    subject.machine.Send(ControlStateMachine::kEnterBegun);
    subject.machine.state = 0;
    EXPECT_EQ(order.GetProgress(), 1.0f);
    EXPECT_TRUE(order.IsFinished());
    subject.machine.Send(ControlStateMachine::kSeated);
    subject.machine.state = ControlStateMachine::kInVehicle;
    EXPECT_EQ(kit.log.Take(), Lines({"SetPath 3 12 0", "ClearWaypoints 1", "drive start 00000 3 12 0"}));
    // The order is seated again, so it takes the answer from the new drive. One live drive at the
    // end shows that the first was released and not merely replaced.
    kit.drives.Last()->finished = true;
    EXPECT_TRUE(order.IsFinished());
    EXPECT_EQ(kit.drives.live, 1);
}

// Both orders starting in a car tell the mission vehicle that offered the car its state word:
// 1 with its flag 20, else 4; a car no mission vehicle offered tells nobody.
TEST_F(ControlFixture, OrdersInACarTellTheOfferingMissionVehicleItsStateWord) {
    InCar();
    auto* candidates = CreateService<VehicleCandidateList>(ServiceId::VehicleCandidateList);
    ASSERT_NE(candidates, nullptr);
    auto* entity = static_cast<MissionVehicle*>(ObjectFactory::Create(ObjectId::MissionVehicle));
    ASSERT_NE(entity, nullptr);
    struct Case {
        bool travel, offered;
        uint8_t flag20;
        int32_t word;
    } cases[] = {{false, true, 0, 4}, {false, true, 1, 1}, {true, true, 0, 4}, {true, true, 1, 1},
                 {false, false, 1, 9}, {true, false, 1, 9}};
    // The word is set to 9 before each order, a value that no order writes, so a 9 afterwards
    // means that nobody was told. For an offered car, flag 0 must turn it into 4 and flag 1 into
    // 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.travel ? "travel" : "route") + (c.offered ? " offered" : " not offered") +
                     std::to_string(c.flag20));
        // Withdraws the offer of the previous round. Without it the two cases that are not
        // offered, which come last, would still find the car in the list.
        candidates->Remove(static_cast<VehicleEntityBase*>(&car));
        if (c.offered) candidates->Add(&car, nullptr, entity);
        entity->SetFlag20(c.flag20);
        entity->SetStateWord(9);
        if (c.travel) {
            TravelOrder order;
            order.Init(&subject.machine, AiDriveDescription{}, nullptr);
            EXPECT_EQ(entity->GetStateWord(), c.word);
        } else {
            RouteOrder order;
            order.Init(&subject, kRoute, 3, 12.0f, 0, 0.0f);
            EXPECT_EQ(entity->GetStateWord(), c.word);
        }
        kit.log.Take();
    }
    // On foot nothing is told.
    subject.machine.state = ControlStateMachine::kOnFoot;
    // The car is offered again and is still the machine's vehicle, and flag 20 is still 1 from the
    // last case. An order that went by the vehicle and not by the state would therefore write 1
    // over the 9.
    candidates->Add(&car, nullptr, entity);
    entity->SetStateWord(9);
    {
        RouteOrder order;
        order.Init(&subject, kRoute, 3, 12.0f, 0, 0.0f);
    }
    EXPECT_EQ(entity->GetStateWord(), 9);
    kit.log.Take();
    DestroyPooled(static_cast<RootObject*>(entity));
    ServiceTable::Destroy(ServiceId::VehicleCandidateList);
}

// Covers who owns the hook-up. An order given none makes its own and destroys it; an order given
// one retargets it and holds it until TakeHookUp hands it back to the caller.
TEST_F(ControlFixture, TravelMakesAHookUpOnlyWithoutOneAndTakeLeavesItNone) {
    InCar();
    AiDriveDescription target;
    target.point = Vec4(5.0f, 0.0f, 6.0f, 1.0f);
    target.speed = 30.0f;
    {
        TravelOrder order;
        order.Init(&subject.machine, target, nullptr);
        ASSERT_NE(order.HookUp(), nullptr);
        EXPECT_EQ(kit.log.Take(), Lines({"RegisterVehicle 2", "AddEntry 2", "AddDriver 2", "SetDriverTarget 2"}));
        EXPECT_EQ(order.HookUp()->Entry()->vehicle, &car);
    }
    EXPECT_EQ(kit.log.Take(), Lines({"target released 2", "RemoveDriver 2", "RemoveEntry 2"}))
        << "the order destroys the hook-up it holds";
    auto* given = static_cast<AiDriverHook*>(ObjectFactory::Create(ObjectId::AiDriverHook));
    given->InitWithVehicle(target, &car);
    kit.log.Take();
    TravelOrder order;
    target.speed = 80.0f;
    order.Init(&subject.machine, target, given);
    EXPECT_EQ(order.HookUp(), given);
    EXPECT_TRUE(kit.log.Take().empty()) << "retargeted, nothing made";
    // The speed is capped at 50, so the 80 asked for arrives as 50, while the description passed
    // in is not what is checked here.
    EXPECT_EQ(given->Target()->speed, 50.0f);
    // Starts as a pointer value that no hook-up has, so a call that wrote nothing would show. The
    // second call has to overwrite the pointer too, with null, because the order has nothing left
    // to give.
    AiDriverHook* taken = reinterpret_cast<AiDriverHook*>(1);
    order.TakeHookUp(&taken);
    EXPECT_EQ(taken, given);
    EXPECT_EQ(order.HookUp(), nullptr);
    order.TakeHookUp(&taken);
    EXPECT_EQ(taken, nullptr);
    // The order gave the hook-up away, so the test owns it and has to destroy it; the order's own
    // destructor finds none.
    DestroyPooled(static_cast<RootObject*>(given));
}

// The point is set in both targets, yet the order that also has an entity logs SetTarget, so the
// entity wins. The 5 in SetTargetPosition is the x of the point.
TEST_F(ControlFixture, TravelOnFootFollowsTheEntityElseGoesToThePoint) {
    subject.machine.state = ControlStateMachine::kOnFoot;
    KitControlledCharacter other;
    AiDriveDescription target;
    target.point = Vec4(5.0f, 0.0f, 6.0f, 1.0f);
    TravelOrder walk;
    walk.Init(&subject.machine, target, nullptr);
    target.entity = &other;
    TravelOrder follow;
    follow.Init(&subject.machine, target, nullptr);
    EXPECT_EQ(kit.log.Take(), Lines({"SetTargetPosition 5", "SetTarget"}));
    EXPECT_EQ(follow.HookUp(), nullptr);
    // Into a vehicle and out again: a hook-up while seated, gone when leaving.
    InCar();
    // InCar has already given the machine its vehicle, so the car is there when kSeated makes the
    // order build a hook-up. Both orders listen to this machine and receive the events.
    subject.machine.Send(ControlStateMachine::kEnterBegun);
    subject.machine.Send(ControlStateMachine::kSeated);
    EXPECT_NE(walk.HookUp(), nullptr);
    subject.machine.Send(ControlStateMachine::kExitBegun);
    EXPECT_EQ(walk.HookUp(), nullptr);
}

// ---- AiDriverHook ----

TEST_F(ControlFixture, DriverHookTargets) {
    KitControlledCharacter entity;
    // Bits 16 to 20 of the description move down by 16 into the target's low five bits, except bit
    // 18, which is dropped. For example, 1 << 19 becomes 8, while 1 << 18 gives 0 and not 4.
    struct Case {
        float speed;
        bool withEntity;
        uint32_t flags;
        float wantSpeed;
        int32_t wantKind;
        uint8_t wantBits;
    } cases[] = {
        {80.0f, false, 0, 50.0f, AiDriveTarget::kGoToPosition, 0},
        {20.0f, true, 1u << 16, 20.0f, AiDriveTarget::kFollowObject, 1},
        {20.0f, false, 1u << 17, 20.0f, AiDriveTarget::kGoToPosition, 2},
        {20.0f, false, 1u << 18, 20.0f, AiDriveTarget::kGoToPosition, 0},
        {20.0f, false, 1u << 19, 20.0f, AiDriveTarget::kGoToPosition, 8},
        {20.0f, false, 1u << 20, 20.0f, AiDriveTarget::kGoToPosition, 16},
    };
    AiDriverHook hook;
    // One hook serves all the cases, so each SetTarget must replace the previous target in full.
    // After the second case set the follow kind and bit 1, the third must read kGoToPosition and
    // 2, not 3.
    hook.InitWithVehicle(AiDriveDescription{}, &car);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        AiDriveDescription d;
        d.point = Vec4(3.0f, 4.0f, 5.0f, 1.0f);
        d.entity = c.withEntity ? &entity : nullptr;
        d.speed = c.speed;
        d.flags = c.flags;
        hook.SetTarget(d);
        AiDriveTarget* t = hook.Target();
        EXPECT_EQ(t->speed, c.wantSpeed);
        EXPECT_EQ(t->kind, c.wantKind);
        EXPECT_EQ(t->flags & 0x1F, c.wantBits);
        if (c.withEntity) {
            // Both sides are compared as void*, so the entity is first converted to its
            // AiPositionedObject base. The address of that base may differ from the address of the
            // whole character.
            EXPECT_EQ(t->target, static_cast<void*>(static_cast<AiPositionedObject*>(&entity)));
        } else {
            EXPECT_EQ(t->position.z, 5.0f);
        }
    }
}

// Setting up logs four calls in group 2, and setting the same car again logs none, because the
// entry remembers in registered that the work is done.
TEST_F(ControlFixture, DriverHookRegistersDrivesInGroupTwoAndReleasesEverything) {
    auto* hook = static_cast<AiDriverHook*>(ObjectFactory::Create(ObjectId::AiDriverHook));
    ASSERT_NE(hook, nullptr);
    AiDriveDescription d;
    d.speed = 10.0f;
    hook->InitWithVehicle(d, &car);
    EXPECT_EQ(kit.log.Take(), Lines({"RegisterVehicle 2", "AddEntry 2", "AddDriver 2", "SetDriverTarget 2"}));
    EXPECT_EQ(kit.drivers.lastTarget, hook->Target());
    EXPECT_EQ(hook->Entry()->registered, 1);
    hook->SetVehicle(&car);
    EXPECT_TRUE(kit.log.Take().empty()) << "registered once";
    // An object instead: the registered entry is deregistered and counts as unregistered.
    hook->SetObject(&car);
    EXPECT_EQ(kit.log.Take(), Lines({"UnregisterVehicle 2"}));
    EXPECT_EQ(hook->Entry()->registered, 0);
    // The entry holds the PositionedObject part of the car, so the expected pointer is converted
    // to that base before comparing.
    EXPECT_EQ(hook->Entry()->object, static_cast<PositionedObject*>(&car));
    EXPECT_EQ(hook->Entry()->vehicle, car.GetVehicle());
    DestroyPooled(static_cast<RootObject*>(hook));
    // These are the same three lines as for the hook-up in the travel test, whose car was still
    // registered, so the destructor logs no UnregisterVehicle in either case.
    EXPECT_EQ(kit.log.Take(), Lines({"target released 2", "RemoveDriver 2", "RemoveEntry 2"}));
}

// ---- PlayerControl ----

TEST_F(ControlFixture, PlayerControlStartsByState) {
    struct Case {
        int32_t state;
        bool driving, foot;
        int32_t collision;
    } cases[] = {{4, true, false, 0}, {1, false, true, 1}, {5, false, false, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        car.SetOwnerKind(7);
        car.SetRecycleFlag(7);
        subject.machine.SetVehicle(&car);
        subject.machine.state = c.state;
        PlayerControl control;
        control.Init(&subject.machine);
        EXPECT_EQ(control.DrivingControl() != nullptr, c.driving);
        EXPECT_EQ(control.FootControl() != nullptr, c.foot);
        EXPECT_EQ(car.GetOwnerKind(), c.collision);
        EXPECT_EQ(car.GetRecycleFlag(), c.collision);
        if (c.driving) {
            EXPECT_EQ(kit.driving.schemes.back(), static_cast<int>(ObjectId::CarControlScheme));
            EXPECT_EQ(kit.driving.maps.back()->player, 0);
        }
        // Each control dies at the end of its round and takes its listener along, so the count
        // stays at 1 and does not grow with the cases.
        EXPECT_EQ(subject.machine.ListenerCount(), 1u);
    }
    EXPECT_EQ(kit.driving.liveMaps, 0);
    EXPECT_TRUE(subject.machine.ListenerCount() == 0);
}

// Beginning to enter or leave is what drops a control; arriving adds one. So when Seated is sent
// without EnterBegun before it, the foot control is still there beside the new driving control,
// and BackOnFoot without ExitBegun leaves the driving control in the same way.
TEST_F(ControlFixture, PlayerControlEvents) {
    struct Case {
        int32_t state;  // at Init
        int32_t event;
        bool foot, driving, idleFoot, idleVehicle;
    } cases[] = {
        {1, 0, false, false, true, false},  // EnterBegun: foot control gone, idle foot map
        {4, 2, false, false, false, true},  // ExitBegun: driving gone, idle vehicle map
        {1, 4, true, true, false, false},   // Seated: driving
        {4, 5, true, true, false, false},   // BackOnFoot: walking
        {4, 7, true, true, false, false},   // BoardBoatEnded: walking
        {1, 6, false, false, false, false}, // BoardBoatBegun: foot control gone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        InCar();
        // Overrides the seated state from InCar but keeps the car, which the driving control needs
        // in the Seated case that starts on foot.
        subject.machine.state = c.state;
        PlayerControl control;
        control.Init(&subject.machine);
        subject.machine.Send(c.event);
        EXPECT_EQ(control.FootControl() != nullptr, c.foot);
        EXPECT_EQ(control.DrivingControl() != nullptr, c.driving);
        EXPECT_EQ(control.IdleFootMap() != nullptr, c.idleFoot);
        EXPECT_EQ(control.IdleVehicleMap() != nullptr, c.idleVehicle);
    }
    // Events 1 and 3 give the idle maps back; a held vehicle map is not taken twice.
    InCar();
    PlayerControl control;
    control.Init(&subject.machine);
    subject.machine.Send(0);
    EXPECT_EQ(kit.driving.schemes.back(), static_cast<int>(ObjectId::FootControlScheme));
    subject.machine.Send(1);
    EXPECT_EQ(control.IdleFootMap(), nullptr);
    subject.machine.Send(2);
    // Counts the schemes bound so far; a second ExitBegun must not bind another while the idle
    // vehicle map is held.
    const size_t taken = kit.driving.schemes.size();
    subject.machine.Send(2);
    EXPECT_EQ(kit.driving.schemes.size(), taken);
    subject.machine.Send(3);
    EXPECT_EQ(control.IdleVehicleMap(), nullptr);
    // The control is still alive here, so a count of zero shows that the maps went back on the
    // events and not in its destructor.
    EXPECT_EQ(kit.driving.liveMaps, 0);
}

// A request needs a channel of the right map at a strength of at least 0.5, and 41 and 34 show
// that the negative side counts too. At 0.49 nothing happens. Channel 30 does nothing in the foot
// map, nor 42 in the vehicle map, even at 1.0.
TEST_F(ControlFixture, IdleChannelsRequestAtHalf) {
    struct Case {
        bool foot;
        int channel;
        float value;
        const char* request;  // null: none
    } cases[] = {
        {true, 42, 0.5f, "AbortEnter"},   {true, 41, -0.5f, "AbortEnter"}, {true, 44, 0.9f, "AbortEnter"},
        {true, 42, 0.49f, nullptr},       {true, 30, 1.0f, nullptr},       {false, 30, 0.5f, "CancelExit"},
        {false, 34, -0.5f, "CancelExit"}, {false, 35, 0.5f, "CancelExit"}, {false, 35, 0.49f, nullptr},
        {false, 42, 1.0f, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channel) + " " + std::to_string(c.value));
        InCar();
        subject.machine.state = c.foot ? ControlStateMachine::kOnFoot : ControlStateMachine::kInVehicle;
        PlayerControl control;
        control.Init(&subject.machine);
        // EnterBegun brings the idle foot map and ExitBegun the idle vehicle map, so the start
        // state has to match the event.
        subject.machine.Send(c.foot ? 0 : 2);
        auto* map = static_cast<KitActionTarget*>(c.foot ? control.IdleFootMap() : control.IdleVehicleMap());
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->boundScheme,
                  static_cast<int>(c.foot ? ObjectId::FootControlScheme : ObjectId::CarControlScheme));
        map->Set(c.channel, c.value);
        // Drops the lines written while the control was set up, so that what remains comes from
        // the single Update below.
        kit.log.Take();
        control.Update();
        const Lines log = kit.log.Take();
        EXPECT_EQ(log, c.request ? Lines({c.request}) : Lines());
    }
}

// ---- Hooks ----

struct HookFixture : ControlFixture {
    // The registries and the session are added on top of the base set-up and removed before the
    // base tears down, since a hook enters itself in them when it attaches.
    void SetUp() override {
        ControlFixture::SetUp();
        colliders = CollisionRegistry::Create();
        tracking = CreateService<TrackedObjectRegistry>(ServiceId::TrackedObjectRegistry);
        ServiceTable::Set(ServiceId::WorldSession, &session);
    }
    void TearDown() override {
        ServiceTable::Clear(ServiceId::WorldSession);
        ServiceTable::Destroy(ServiceId::TrackedObjectRegistry);
        CollisionRegistry::Destroy(&colliders);
        ControlFixture::TearDown();
    }
    CollisionRegistry* colliders = nullptr;
    TrackedObjectRegistry* tracking = nullptr;
    KitWorldSession session{&kit.log};
};

// Hook A works on the state machine that the subject already has. Attaching therefore has to leave
// marks in several places, the session, the colliders, the tracking registry and the machine's
// listeners, and the destructor has to clear each of them.
TEST_F(HookFixture, HookAAttachesAndItsDestructorUndoesIt) {
    subject.machine.state = ControlStateMachine::kOnFoot;
    subject.character.position = Vec4(4.0f, 5.0f, 6.0f, 1.0f);
    auto* hook = static_cast<PlayerControlHookA*>(ObjectFactory::Create(ObjectId::PlayerControlHookA));
    ASSERT_NE(hook, nullptr);
    hook->Attach(&subject);
    EXPECT_EQ(kit.log.Take(), Lines({"foot Init", "AttachPlayer"}));
    EXPECT_EQ(session.player, hook);
    ASSERT_EQ(colliders->Count(), 1u);
    EXPECT_NE(colliders->GetAt(0)->GetControlHook(), nullptr);
    EXPECT_EQ(tracking->CountInCategories(TrackedObjectRegistry::kPlayer), 1);
    ASSERT_NE(hook->Control(), nullptr);
    EXPECT_EQ(hook->GetSubject(), static_cast<AiPositionedObject*>(&subject.character));
    EXPECT_EQ(hook->GetControlContext(), static_cast<CameraControlContext*>(&subject.machine));
    Vec4 p;
    hook->GetPosition(&p);
    EXPECT_EQ(p.y, 5.0f);
    hook->ForwardAmmoValue(7);
    hook->UpdateControl();
    EXPECT_EQ(kit.log.Take(), Lines({"SetAmmoValue 7 0", "foot Update"}));
    // Seated: the tracking registry hears of the vehicle.
    InCar();
    subject.machine.Send(ControlStateMachine::kSeated);
    EXPECT_EQ(tracking->CountInCategories(TrackedObjectRegistry::kPlayerVehicle), 1);
    // Without a control, UpdateControl has to do nothing, and EnsureControl makes a new one. The
    // hook is later destroyed with this second control in place, so the final checks cover it as
    // well.
    hook->ReleaseControl();
    EXPECT_EQ(hook->Control(), nullptr);
    hook->UpdateControl();
    hook->EnsureControl();
    EXPECT_NE(hook->Control(), nullptr);
    kit.log.Take();
    DestroyPooled(static_cast<RootObject*>(hook));
    EXPECT_TRUE(kit.log.Has("DetachPlayer"));
    EXPECT_EQ(session.player, nullptr);
    EXPECT_EQ(colliders->Count(), 0u);
    EXPECT_EQ(tracking->CountInCategories(0xF), 0);
    // The machine belongs to the fixture and outlives the hook, so a listener left behind would
    // point to a destroyed object.
    EXPECT_TRUE(subject.machine.ListenerCount() == 0);
    EXPECT_EQ(kit.driving.liveMaps, 0);
}

TEST_F(HookFixture, HookBValueAttachAddsNoListenerTrackingOrRegistration) {
    KitControlledCharacter walker(&kit.log);
    walker.matrix.m[3][0] = 9.0f;
    auto* hook = static_cast<PlayerControlHookB*>(ObjectFactory::Create(ObjectId::PlayerControlHookB));
    hook->Attach(&walker);
    // The hook makes its own machine while attaching, so the kit is asked for the latest one
    // afterwards. That is also why UpdateControl logs a machine Update here, which hook A, using
    // the subject's machine, does not.
    KitStateMachine* machine = ControlStandIns::LastMachine();
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(kit.log.Take(), Lines({"AttachOnFoot", "foot Init"}));
    EXPECT_EQ(machine->ListenerCount(), 1u) << "the control's only";
    EXPECT_EQ(colliders->Count(), 0u);
    EXPECT_EQ(tracking->CountInCategories(0xF), 0);
    Mat44 m;
    hook->GetMatrix(&m);
    EXPECT_EQ(m.m[3][0], 9.0f) << "on foot: the followed object's matrix";
    hook->ForwardAmmoValue(3);
    hook->UpdateControl();
    EXPECT_EQ(kit.log.Take(), Lines({"SetAmmoValue 3 0", "machine Update", "foot Update"}));
    DestroyPooled(static_cast<RootObject*>(hook));
    // The order matters: the control listens to the machine, so it has to go before the machine
    // does.
    EXPECT_EQ(kit.log.Take(), Lines({"foot gone", "machine gone"}));
}

TEST_F(HookFixture, HookBSeatAttachListensTracksAndRegisters) {
    KitControlledCharacter driver(&kit.log);
    car.matrix.m[3][2] = 11.0f;
    auto* hook = static_cast<PlayerControlHookB*>(ObjectFactory::Create(ObjectId::PlayerControlHookB));
    hook->Attach(&car, &driver);
    KitStateMachine* machine = ControlStandIns::LastMachine();
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(kit.log.Take(), Lines({"AttachInVehicle"}));
    // One listener more than with the value attach, and the player and the vehicle are both
    // tracked at once, without waiting for a Seated event.
    EXPECT_EQ(machine->ListenerCount(), 2u);
    EXPECT_NE(hook->Control()->DrivingControl(), nullptr);
    EXPECT_EQ(colliders->Count(), 1u);
    EXPECT_EQ(tracking->CountInCategories(TrackedObjectRegistry::kPlayer), 1);
    EXPECT_EQ(tracking->CountInCategories(TrackedObjectRegistry::kPlayerVehicle), 1);
    Mat44 m;
    hook->GetMatrix(&m);
    EXPECT_EQ(m.m[3][2], 11.0f) << "the vehicle's matrix";
    // The player's own car, ahead on the path, is left out of a query that excludes the player;
    // the hook's collider is not taken for that car.
    KitCollider carCollider(Vec4(0.0f, 0.0f, 10.0f, 1.0f), 1.0f, 1.0f);
    carCollider.vehicle = &car;
    colliders->Add(&carCollider);
    const Vec4 start(0.0f, 0.0f, 0.0f, 1.0f), ahead(0.0f, 0.0f, 1.0f, 0.0f);
    // The collider lies straight ahead at z 10, and the two queries differ in the last argument
    // alone: 0 finds the car and 1 leaves it out.
    EXPECT_TRUE(colliders->SegmentQuery(start, ahead, 10.0f, 1.0f, 1.0f, 2.0f, 0));
    EXPECT_FALSE(colliders->SegmentQuery(start, ahead, 10.0f, 1.0f, 1.0f, 2.0f, 1));
    EXPECT_EQ(colliders->GetAt(0)->GetVehicle(), nullptr);
    // The collider is a local of this test, so it has to leave the registry before it goes out of
    // scope, and the count of 0 below relies on it being gone.
    colliders->Remove(&carCollider);
    DestroyPooled(static_cast<RootObject*>(hook));
    EXPECT_EQ(colliders->Count(), 0u);
    EXPECT_EQ(tracking->CountInCategories(0xF), 0);
    // No foot control was ever made in the seat, so there is no "foot gone" line before the
    // machine's.
    EXPECT_EQ(kit.log.Take(), Lines({"machine gone"}));
    EXPECT_EQ(kit.driving.liveMaps, 0);
}

}  // namespace
