// The behaviour manager in the running game: the bootstrap installs the alarm port (a fused charge
// in flight, thrown for real, makes a fleeing character run), the population's ports and the vehicle-use walk to a
// door reach the live manager, the world root's face creates and initialises it, and the
// behaviours' object reports offer the vehicle to the mission character as transport.
#include <gtest/gtest.h>

#include "ai/BehaviourState.h"
#include "ai/CBehaviourManager.h"
#include "ai/PersonalityFile.h"
#include "ai/kit/AcpWriter.h"
#include "ai/kit/BehaviourKit.h"
#include "ai/kit/PursuitKit.h"
#include "ai/PursuitSystem.h"
#include "app/GameBootstrap.h"
#include "app/BehaviourWiring.h"
#include "app/PopulationWiring.h"
#include "app/VehicleUseWiring.h"
#include "cameras/PlayerControlHook.h"
#include "characters/ControlStateMachine.h"
#include "characters/kit/VehicleUseKit.h"
#include "core/MemoryPools.h"
#include "physics/kit/PhysKit.h"
#include "session/BehaviourWalkPort.h"
#include "session/EntityListSet.h"
#include "session/ObjectReports.h"
#include "session/VehicleCandidates.h"
#include "session/WorldRoot.h"
#include "session/WorldSession.h"
#include "tests/world/StreamFakes.h"
#include "world/GameplayPorts.h"
#include "world/LevelServiceFaces.h"
#include "world/ProximityRegistry.h"
#include "world/ThrownCharges.h"

TEST(BehaviourWiring, BootstrapAlarmPortMakesAFleeingCharacterRun) {
    BehaviourScene scene(OneBehaviourImage(acp::kFlee, {0}));
    Character* who = scene.world.Add(KitActor{});
    ASSERT_TRUE(scene.manager->AssociatePersonality(who, 1, nullptr));
    GameBootstrap bootstrap;
    bootstrap.Start();
    AlarmPointSink* alarm = GameplayPorts::Installed().alarm;
    ASSERT_NE(alarm, nullptr);
    EXPECT_NE(BehaviourWalkPort::Current(), nullptr);
    // What a fused charge in flight reports each step, 10 away.
    alarm->SetBehaviourAlarmPoint(Vec4(0, 0, 10, 1));
    scene.Run(1);
    const auto moves = scene.world.Events("MoveStep", who);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_FLOAT_EQ(moves[0].v.z, -32.0f);
    EXPECT_EQ(scene.world.Count("RequestSpeedLimit", who), 1);
    bootstrap.Stop();
    EXPECT_EQ(GameplayPorts::Installed().alarm, nullptr);
    EXPECT_EQ(BehaviourWalkPort::Current(), nullptr);
}

TEST(BehaviourWiring, AFusedChargeInFlightMakesAFleeingCharacterRunAway) {
    BehaviourScene scene(OneBehaviourImage(acp::kFlee, {0}));
    Character* who = scene.world.Add(KitActor{});
    ASSERT_TRUE(scene.manager->AssociatePersonality(who, 1, nullptr));
    // The debris manager's charges over a physics world, inside a streamed region.
    StreamedOrigin streamed;
    KitWorld physics;
    ThrownCharges charges;
    GameBootstrap bootstrap;
    bootstrap.Start();

    charges.ThrowFusedCharge(Vec4(0, 1, 10, 1), Vec4(0, 0, 1, 0));
    charges.Tick(100.0f, streamed.scheduler.Proximity());
    ASSERT_NE(charges.Fused(0).body, nullptr) << "still flying";
    scene.Run(1);
    const auto moves = scene.world.Events("MoveStep", who);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_LT(moves[0].v.z, 0.0f) << "away from the charge ahead";
    EXPECT_EQ(scene.world.Count("RequestSpeedLimit", who), 1);

    charges.ReleaseAll();
    bootstrap.Stop();
}

TEST(BehaviourWiring, WalkToADoorRunsOnTheManager) {
    // Personality 1 walks waypoints, as the vehicle use expects.
    BehaviourScene scene(OneBehaviourImage(acp::kWaypoint));
    Character* who = scene.world.Add(KitActor{});
    VehicleUseWiring wiring;
    EXPECT_FALSE(wiring.SetWaypoint(who, Vec4(0, 0, 3, 0))) << "no personality yet: nobody walks it";
    wiring.AssociatePersonality(who);
    ASSERT_NE(scene.manager->FindRecord(who), nullptr);
    EXPECT_EQ(scene.manager->FindRecord(who)->personality, 1);
    ASSERT_TRUE(wiring.SetWaypoint(who, Vec4(0, 0, 3, 0)));
    scene.Run(2);
    const auto moves = scene.world.Events("MoveStep", who);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_GT(moves[1].v.z, 0.0f);
    wiring.StopBehaviours(who);
    EXPECT_EQ(scene.StateOf(who)->Waypoint(0).usePoint, 0);
    wiring.RemoveCharacter(who);
    EXPECT_EQ(scene.manager->FindRecord(who), nullptr);
}

TEST(BehaviourWiring, PopulationPortsAndTheWorldRootFaceReachTheLiveManager) {
    BehaviourScene scene(OneBehaviourImage(acp::kWander));
    Character* who = scene.world.Add(KitActor{});
    PopulationWiring ports;
    EXPECT_TRUE(ports.AssociatePersonalityDirect(who, 1, 0));
    ports.UpdateBehaviours();
    EXPECT_EQ(scene.world.Count("MoveStep", who), 1);
    ports.AlertAround(Vec4(1, 0, 0, 1));
    EXPECT_EQ(scene.StateOf(who)->viewCosine, -1.0f);
    ports.SetTargetPosition(who, Vec4(0, 0, 4, 1));
    EXPECT_TRUE(scene.StateOf(who)->HasPoint());
    ports.RemoveCharacter(who);
    EXPECT_EQ(scene.manager->FindRecord(who), nullptr);
    EXPECT_TRUE(ports.AssociatePersonalityByIndex(who, int32_t(0x80000001u), 0));

    // The world root creates the manager through its face: Init there, Update from the population.
    const RootServiceFace* face = LevelFaces<RootServiceFace>::Get(ServiceId::CBehaviourManager);
    ASSERT_NE(face, nullptr);
    EXPECT_NE(face->init, nullptr);
    EXPECT_EQ(face->update, nullptr);
    RootObject* made = ServiceFactory::Create(ServiceId::CBehaviourManager);
    ASSERT_NE(made, nullptr);
    DestroyPooled(made);
}

// The behaviours' heat is the pursuit record's whose entity is their character; none without one.
TEST(BehaviourWiring, BehavioursReadTheHeatOfTheirCharactersPursuitRecord) {
    KitPursuitWorld world;
    // The entity outlives the pursuit system, which lets go of it when destroyed.
    KitPursuitEntity entity(10);
    PursuitSystem pursuit(&world);
    ASSERT_EQ(PursuitSystem::Live(), &pursuit);
    BehaviourScene scene(OneBehaviourImage(acp::kFlee, {0}));
    Character* wanted = scene.world.Add(KitActor{});
    Character* stranger = scene.world.Add(KitActor{});
    entity.character = wanted;
    ASSERT_TRUE(pursuit.RegisterVehicle(&entity, 0.3f, 0.6f, 0, 0, 0));
    BehaviourWiring wiring;
    EXPECT_FLOAT_EQ(wiring.GetHeat(wanted, 0), pursuit.GetHeat(10, 0));
    EXPECT_FLOAT_EQ(wiring.GetHeat(wanted, 1), pursuit.GetHeat(10, 1));
    EXPECT_GT(wiring.GetHeat(wanted, 0), 0.0f);
    EXPECT_EQ(wiring.GetHeat(stranger, 0), 0.0f);
    EXPECT_EQ(wiring.GetHeat(nullptr, 0), 0.0f);
}

TEST(BehaviourWiring, TheSessionFlagAndTheReportsFollowTheLiveSession) {
    BehaviourWiring wiring;
    EXPECT_FALSE(wiring.SessionFlag());
    // Without a player, a population or vehicles nothing is reported and nothing breaks.
    wiring.ReportPlayerVehicle(&wiring);
    wiring.ReactToNearbyVehicle(nullptr, &wiring);
    auto* session = static_cast<WorldSession*>(ServiceFactory::Create(ServiceId::WorldSession));
    ASSERT_NE(session, nullptr);
    ServiceTable::Set(ServiceId::WorldSession, session);
    EXPECT_FALSE(wiring.SessionFlag());
    session->SetSessionFlag(1);
    EXPECT_TRUE(wiring.SessionFlag());
    // The behaviours see it: the approach provider waits while it is set.
    EXPECT_TRUE(BehaviourPorts::Installed().SessionFlag() == false);
    BehaviourPorts::Install(&wiring);
    EXPECT_TRUE(BehaviourPorts::Installed().SessionFlag());
    BehaviourPorts::Install(nullptr);
    wiring.ReportPlayerVehicle(&wiring);
    ServiceTable::Destroy(ServiceId::WorldSession);
    EXPECT_FALSE(wiring.SessionFlag());
}

// What a mission character's behaviours report reaches its control context (the sink they were
// given) through the bootstrap's wiring, and the vehicle is offered as transport.
class BehaviourWiringReports : public charkit::VehicleUseWorld {
protected:
    static int32_t SeatAsked(ControlStateMachineImpl* m) {
        return m->Pending() == ControlStateMachineImpl::kEnter ? m->Args().second : -1;
    }
    static void Report(ControlStateMachineImpl* m, VehicleEntityBase* v) {
        LiveBehaviourWorld::Instance().ReportObject(static_cast<ControlStateMachine*>(m), v);
    }
};

TEST_F(BehaviourWiringReports, AReportedVehicleIsOfferedToTheCharacterAsTransport) {
    GameBootstrap bootstrap;
    bootstrap.Start();
    ASSERT_NE(TransportRequests::Installed(), nullptr);

    // Nobody drives it: the character on foot is sent to the wheel, and gets in.
    ControlStateMachineImpl* walker = OnFoot(NewCharacter(Vec4(8, 0, 0, 1), 12));
    Report(walker, &vehicle);
    EXPECT_EQ(SeatAsked(walker), TransportRequests::kDriverSeat);
    EXPECT_EQ(walker->GetVehicle(), static_cast<VehicleEntityBase*>(&vehicle));
    walker->Update();
    EXPECT_NE(walker->GetStateKind(), ControlStateMachine::kOnFoot) << "on the way in";

    // With a driver at the wheel the next one is sent beside him; the driver himself is seated
    // and asks for nothing; a wreck is offered to nobody.
    ControlStateMachineImpl* other = OnFoot(NewCharacter(Vec4(8, 0, 3, 1), 12));
    ControlStateMachineImpl* driver = Seated(NewCharacter(Vec4(10, 0, 0, 1), 12), 1);
    void* controller = nullptr;
    vehicle.GetController(&controller);
    ASSERT_NE(controller, nullptr);
    Report(driver, &vehicle);
    EXPECT_EQ(SeatAsked(driver), -1);
    vehicle.stopped = true;
    Report(other, &vehicle);
    EXPECT_EQ(SeatAsked(other), -1);
    vehicle.stopped = false;
    Report(other, &vehicle);
    EXPECT_EQ(SeatAsked(other), TransportRequests::kPassengerSeat);

    // Without the running game's wiring a report ends at the port.
    ControlStateMachineImpl* late = OnFoot(NewCharacter(Vec4(8, 0, -3, 1), 12));
    bootstrap.Stop();
    EXPECT_EQ(TransportRequests::Installed(), nullptr);
    Report(late, &vehicle);
    EXPECT_EQ(SeatAsked(late), -1);
}

// A character whose every action is refused: it cannot dodge.
class BehaviourWiringStiffCharacter : public charkit::LoggedCharacter {
public:
    int32_t RequestAction(const ActionRequest& r) override {
        LoggedCharacter::RequestAction(r);
        return kRefusedAction;
    }
};

// The nearby-vehicle reaction with real characters and the session's vehicle lists: one that can
// dodge jumps aside and reports nothing; one that cannot is told of the vehicle beside it, which
// is offered to it as transport.
TEST_F(BehaviourWiringReports, ACharacterThatCannotDodgeIsOfferedTheVehicleBesideIt) {
    VehicleCandidateList candidates;
    ServiceTable::Set(ServiceId::VehicleCandidateList, &candidates);
    candidates.Add(&vehicle, nullptr, nullptr);
    EntityListSet* lists = EntityListSet::Create();
    ASSERT_NE(lists, nullptr);
    GameBootstrap bootstrap;
    bootstrap.Start();

    charkit::LoggedCharacter* nimble = NewCharacter(Vec4(8, 0, 0, 1), 12);
    ControlStateMachineImpl* nimbleMachine = OnFoot(nimble);
    nimble->log.clear();
    BehaviourPorts::Installed().ReactToNearbyVehicle(nimble, static_cast<ControlStateMachine*>(nimbleMachine));
    const std::vector<std::string> dodges = nimble->With("request");
    ASSERT_EQ(dodges.size(), 1u);
    EXPECT_TRUE(dodges[0].rfind("request 31 ", 0) == 0 || dodges[0].rfind("request 32 ", 0) == 0) << dodges[0];
    EXPECT_EQ(SeatAsked(nimbleMachine), -1);

    auto* stiff = new BehaviourWiringStiffCharacter();
    stiff->InitAtPosition(Vec4(8, 0, 0, 1), 0.0f, PlayerModel(), 0, Character::kStanding, Character::kActIdle, 12);
    stiff->position = Vec4(8, 0, 0, 1);
    characters.push_back(stiff);
    ControlStateMachineImpl* stiffMachine = OnFoot(stiff);
    stiff->log.clear();
    BehaviourPorts::Installed().ReactToNearbyVehicle(stiff, static_cast<ControlStateMachine*>(stiffMachine));
    EXPECT_EQ(stiff->With("request").size(), 1u) << "the dodge was asked for and refused";
    EXPECT_EQ(SeatAsked(stiffMachine), TransportRequests::kDriverSeat);
    EXPECT_EQ(stiffMachine->GetVehicle(), static_cast<VehicleEntityBase*>(&vehicle));

    bootstrap.Stop();
    EntityListSet::Destroy(&lists);
    ServiceTable::Clear(ServiceId::VehicleCandidateList);
}

// The player as the session holds him: driving the kit vehicle through his machine.
class BehaviourWiringPlayer : public PlayerControlHook {
public:
    void GetPosition(Vec4* out) override { out->Set(10.0f, 0.0f, 0.0f, 1.0f); }
    void GetMatrix(Mat44* out) override { *out = Mat44::Identity(); }
    float GetHeading() override { return 0.0f; }
    void UpdateControl() override {}
    AiPositionedObject* GetSubject() override { return nullptr; }
    CameraControlContext* GetControlContext() override { return context; }
    void ReleaseControl() override {}
    void SetCameraAimProvider(CameraAimProvider*) override {}
    CameraControlContext* context = nullptr;
};

// The player-vehicle report of a mission character's behaviours: the live session's player drives,
// so the character is sent to the seat beside him.
TEST_F(BehaviourWiringReports, ThePlayersCarIsOfferedBesideThePlayer) {
    GameBootstrap bootstrap;
    bootstrap.Start();
    auto* session = static_cast<WorldSession*>(ServiceFactory::Create(ServiceId::WorldSession));
    ASSERT_NE(session, nullptr);
    ServiceTable::Set(ServiceId::WorldSession, session);
    ControlStateMachineImpl* walker = OnFoot(NewCharacter(Vec4(8, 0, 0, 1), 12));
    LiveBehaviourWorld::Instance().ReportPlayerVehicle(static_cast<ControlStateMachine*>(walker));
    EXPECT_EQ(SeatAsked(walker), -1) << "no player yet";

    BehaviourWiringPlayer player;
    player.context = Seated(NewCharacter(Vec4(10, 0, 0, 1), 0), 1);
    session->AttachPlayer(&player);
    LiveBehaviourWorld::Instance().ReportPlayerVehicle(static_cast<ControlStateMachine*>(walker));
    EXPECT_EQ(SeatAsked(walker), TransportRequests::kPassengerSeat);
    EXPECT_EQ(walker->GetVehicle(), static_cast<VehicleEntityBase*>(&vehicle));

    session->DetachPlayer();
    ServiceTable::Destroy(ServiceId::WorldSession);
    bootstrap.Stop();
}
