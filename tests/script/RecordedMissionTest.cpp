// A mission of the actor, presentation and world nodes driven by pad input through the real
// input recorder: recorded once, then played back from the recording, the two runs alike; and
// a mission of the same nodes with mission vehicle actors on MiniCity, loaded and played through
// the game's start-up: the player drives one, a character plays a pad recording back in another,
// which the player's pace follows, and a bonus vehicle is delivered as the player comes by; and
// the delivery against model requests answered as the vehicle manager answers them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "NodeStage.h"
#include "app/ScriptNodeWiring.h"
#include "input/ReplayBuffer.h"
#include "kit/ChunkWriter.h"
#include "kit/LevelStandIns.h"
#include "platform/Input.h"
#include "script/MissionSections.h"
#include "session/kit/DrivableLevelTest.h"
#include "session/kit/RunSessionLevel.h"
#include "input/ActionSets.h"
#include "input/RecordingKit.h"
#include "physics/PhysBody.h"
#include "physics/PhysWorld.h"
#include "physics/kit/PhysKit.h"
#include "script/ActorNodes.h"
#include "script/WorldNodes.h"
#include "script/kit/LeldWriter.h"
#include "script/kit/LevelMissionPlayer.h"
#include "script/kit/LevelPlayerMission.h"
#include "script/kit/RecordedPadPlan.h"
#include "script/kit/ScriptActorKit.h"
#include "script/kit/ScriptKit.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/VehicleManager.h"
#include "vehicles/kit/VehicleKit.h"
#include "vehicles/kit/VehicleServiceFakes.h"
#include "vehicles/kit/TyreCar.h"
#include "dynamics/CarDynamics.h"
#include "dynamics/kit/CarKit.h"
#include "session/MissionVehicle.h"
#include "session/WorldSession.h"
#include "world/StreamRegion.h"
#include "kit/city/MiniCity.h"
#include "session/kit/PadRecordingWriter.h"
#include "traffic/TrafficManager.h"

namespace {

using testkit::LeldWriter;

constexpr uint32_t kRecordedSwitchKey = 0x1D;  // action 32, the switch
constexpr uint32_t kRecordedGasKey = 0x11;     // action 33, held to speed the car up

// Counts the posted messages by command.
struct RecordedMissionMessages : MessageListener {
    void OnMessage(const char* command, const char*) override { commands.push_back(command); }
    std::vector<std::string> commands;
};

struct RecordedMissionBuffer : RingVertexBuffer {
    void Update(const RingBufferBlock&) override {}
};

// The traffic density node both missions set the densities with (every category down by 3,
// started by the switch's press).
void RecordedDensities(LeldWriter& w) {
    w.Node(104)
        .Word("pDensity", uint32_t(-3))
        .Word("pParkedCarDensity", uint32_t(-3))
        .Word("pAttractorParkedCarDensity", uint32_t(-3))
        .Word("pFlags", 2);
}

// Node 0 starts the switch and two timers. A press of the switch bursts the car's tyres 0 and
// 2, plays the gate's animation and sets the traffic densities; the first timer (4 s) starts the
// cut-scene, the second (7 s) stops it.
LeldWriter RecordedMission() {
    LeldWriter w;
    const uint32_t none = w.WireBlock({});
    w.Node(1).Wires("pWireCollection", w.WireBlock({{1, 1}, {1, 2}, {1, 7}}));
    w.Node(13).Wires("pWireCollection", w.WireBlock({{1, 3}, {1, 4}, {1, 5}})).Word("pFlags", 2);
    w.Node(3).Wires("pWireCollection", w.WireBlock({{1, 6}})).Float("pInterval", 4.0f).Word("pFlags", 1);
    w.Node(23).Actor("pObject", 0).Word("pActivity", 20).Word("pTyres", 0x05).Word("pFlags", 2);
    w.Node(20).Wires("pWireCollection", none).Actor("pActor", 1).Word("pActivity", 1).Word("pFlags", 0).Float("pSpeed", 1.0f);
    RecordedDensities(w);
    w.Node(100).Wires("pWireCollection", none);
    w.Node(3).Wires("pWireCollection", w.WireBlock({{2, 6}})).Float("pInterval", 7.0f).Word("pFlags", 1);
    w.Actor(2);
    w.Actor(2);
    return w;
}

class RecordedMissionTest : public RecordingFixture {
protected:
    void SetUp() override {
        RecordingFixture::SetUp();
        BindKey(32, kRecordedSwitchKey);
        BindKey(33, kRecordedGasKey);
        bus->Subscribe(&messages);
        wiring.Install();
    }
    void TearDown() override {
        wiring.Uninstall();
        bus->Unsubscribe(&messages);
        RecordingFixture::TearDown();
    }

    // What the player does on each tick of the recording: the switch pressed twice (the
    // second press finds the node stopped), the gas held in stretches.
    void PlayerInput(int tick) {
        if (tick == firstPress || tick == 600) Press(kRecordedSwitchKey, true);
        if (tick == firstPress + 20 || tick == 620) Press(kRecordedSwitchKey, false);
        if (tick % 200 == 20) Press(kRecordedGasKey, true);
        if (tick % 200 == 130) Press(kRecordedGasKey, false);
    }

    // 1,200 ticks of the mission; recording takes the keys, playback ignores them. The hash
    // covers the nodes' states and schedule, the car's wheels and body, and what was posted.
    uint64_t Run(bool recording) {
        KitWorld world;
        RecordedMissionBuffer buffer;
        VehicleManager manager;
        manager.InitDeformStores(&buffer, &buffer);
        testkit::TyreCar tyres(world.world, &manager);
        CoreVehicle& car = tyres.car;
        KitDynamics& dynamics = tyres.dynamics;

        if (recording) {
            SelectRecording();
            EXPECT_TRUE(replay->BeginRecording(nullptr, 0));
        } else {
            SelectPlayback();
        }
        InputRecorder* recorder = StartRecorder();
        InputChannelMap* gas = recorder ? recorder->CreateChannelMap(0, ObjectId::ScriptButtonActionSet) : nullptr;
        EXPECT_NE(gas, nullptr);
        messages.commands.clear();

        testkit::StageLog log;
        uint64_t value = 0;
        {
            testkit::StageActors actors(&log);
            testkit::ScriptRun run(RecordedMission().Build());
            testkit::StageActors::At(0)->stage.vehicle = &car;
            run.StartNode0();
            KitHasher hash;
            float speed = 0.0f;
            for (int tick = 0; tick < 1200; ++tick) {
                if (recording) PlayerInput(tick);
                Sample();
                if (recorder) recorder->Tick();
                speed += (gas && gas->IsActive(33) ? 4.0f : -2.0f) / 120.0f;
                if (speed < 0.0f) speed = 0.0f;
                const Vec4 velocity(0.0f, 0.0f, speed, 0.0f);
                PhysBody::SetLinearVelocity(dynamics.body, &velocity);
                PhysWorld::Step(world.world, 1.0f / 120.0f);
                run.Tick();
                for (uint32_t i = 0; i < 8; ++i) hash.Int(run.Node(i)->IsRunning());
                if (tick % 60 == 0) {
                    for (int w = 0; w < 4; ++w) hash.Int(car.GetWheelFlagA(w));
                    hash.Vector(*PhysBody::GetPosition(dynamics.body));
                }
            }
            hash.Int(int64_t(KitHashWorld(world.world)));
            hash.Int(int64_t(log.lines.size()));
            for (const std::string& c : messages.commands) hash.Bytes(c.data(), c.size());
            value = hash.Value();
            // The press reached the mission: tyres 0 and 2 burst, the cut-scene came and went.
            EXPECT_EQ(car.GetWheelFlagA(0), 1);
            EXPECT_EQ(car.GetWheelFlagA(1), 0);
            EXPECT_EQ(car.GetWheelFlagA(2), 1);
            EXPECT_FALSE(run.Node(1)->IsRunning());
            EXPECT_FALSE(run.Node(6)->IsRunning());
            EXPECT_GT(PhysBody::GetPosition(dynamics.body)->z, 1.0f);
        }
        EXPECT_NE(std::find(messages.commands.begin(), messages.commands.end(), "igcs_enter"), messages.commands.end());
        EXPECT_NE(std::find(messages.commands.begin(), messages.commands.end(), "igcs_leave"), messages.commands.end());
        if (recorder && gas) recorder->ReleaseChannelMap(gas);
        StopRecorder();
        car.TeardownParts();
        if (car.deformData) car.ReleaseDeformData();
        manager.ReleaseDeformStores();
        return value;
    }

    int firstPress = 150;
    ScriptNodeWiring wiring;
    RecordedMissionMessages messages;
};

TEST_F(RecordedMissionTest, ARecordedDriveAndItsPlaybackRunAlike) {
    const uint64_t recorded = Run(true);
    EXPECT_EQ(Run(false), recorded);
    // The hash sees the input: the switch pressed later is another run.
    firstPress = 190;
    EXPECT_NE(Run(true), recorded);
}

// ---- the delivery against the vehicle manager's model requests ----

// Answers model requests as the vehicle manager does: a switch request (kind 2) repeated for the
// model already asked for is refused.
class RecordedDeliveryPort : public testkit::StagePort {
public:
    using StagePort::StagePort;
    bool RequestModel(int32_t model, int32_t kind) override {
        StagePort::RequestModel(model, kind);
        const bool repeated = kind == 2 && lastKind_ >= 2 && model == lastModel_;
        lastModel_ = model;
        lastKind_ = kind;
        return !repeated;
    }

private:
    int32_t lastModel_ = -1, lastKind_ = 0;
};

class RecordedDeliveryTest : public NodeStageTest {
protected:
    void SetUp() override {
        NodeStageTest::SetUp();
        port.reset();
        port = std::make_unique<RecordedDeliveryPort>(&stage);
    }
};

// A walker crossing the yellow band over several updates still gets the vehicle inside red.
TEST_F(RecordedDeliveryTest, AWalkerLingeringInTheYellowBandStillGetsTheVehicle) {
    Make(140, [](LeldWriter&, testkit::PropertyBlock& b, uint32_t wires) {
        b.Wires("pWireCollection", wires).Actor("pCharacter", 0).Actor("pMarker", 1).Word("pType", 3).Word("pFlags", 0);
        b.Word("pTintValue", 2).Float("pGreenRadius", 30.0f).Float("pYellowRadius", 20.0f).Float("pRedRadius", 10.0f);
    });
    port->madeVehicles = {reinterpret_cast<VehicleEntityBase*>(uintptr_t(0x3000))};
    Actor(0)->stage.position = Vec4(100, 0, 0, 1);
    node->Start();
    ASSERT_TRUE(node->IsRunning());
    for (float x : {25.0f, 19.0f, 16.0f, 13.0f, 8.0f, 8.0f}) {
        Actor(0)->stage.position = Vec4(x, 0, 0, 1);
        Tick(10);
    }
    EXPECT_EQ(Fired(), "On");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"requestModel 33 1", "requestModel 33 2", "requestModel 33 3",
                                                 "createVehicle 33 0 2", "trafficAdd", "requestModel 33 0"}));
}

// ---- a mission on MiniCity with mission vehicle actors, through the game's start-up ----

// The mission's objects ("EMOB" entries and their actors): the player's car (actor 0), 12 ahead
// of the harness's parked car; the leader (actor 1) beside the road 30 ahead; the delivery
// marker (actor 2), a placed vehicle never brought into play, on the road's other side 40 ahead;
// the leader's driver (actor 3), a mission character riding in it.
enum RecordedLevelActor : uint32_t { kLevelRunner = 0, kLevelLeader, kLevelMarker, kLevelDriver };
// The driver plays this pad recording back in the leader: full throttle for 1.2 s, then the brake.
constexpr const char* kLevelRecordingName = "LEAD.PAD";
constexpr float kLevelAlongTheRoad = 1.5707964f;
constexpr Vec4 kLevelMarkerAt(MiniCity::kStartX + 40.0f, 1.0f, MiniCity::kStartZ + 8.0f, 1.0f);
// The streamed region the run's groups are in play around.
constexpr float kLevelRegionX = MiniCity::kStartX + 50.0f, kLevelRegionZ = MiniCity::kStartZ + 25.0f;
// Vehicle item 1: a model beyond the city's own, written into its vehicle package.
constexpr int32_t kLevelDeliveredModel = 37;

enum RecordedLevelNodeIndex : uint32_t {
    kLevelStart = 0,
    kLevelSwitch,
    kLevelCutIn,
    kLevelTyres,
    kLevelPace,
    kLevelDensity,
    kLevelCut,
    kLevelCutOut,
    kLevelBringIn,
    kLevelRunnerIn,
    kLevelLeaderIn,
    kLevelDelivery,
    kLevelDriverIn,
    kLevelPlaybackTimer,
    kLevelPadPlayback,
    kLevelNodeCount
};

// The mission's "EM__" section. Node 0 starts the switch, the cut-scene's timers (in at 2 s, out
// at 4 s) and a timer that at 0.1 s brings the player's car, the leader and its driver into play
// (their model is in by then) and starts the pace behind the leader and the delivery at the
// marker, which the player's car walks in to; 0.4 s later the driver plays his pad recording
// back in the leader. A press of the switch bursts the tyres 0 and 2 of the player's car (the
// leader's, driven from a recording, take no hits) and sets the traffic densities.
std::vector<uint8_t> RecordedLevelMissionSection() {
    testkit::LevelPlayerMission m;
    constexpr uint32_t later = testkit::LevelPlayerMission::kBroughtInLater;
    const float x = MiniCity::kStartX, z = MiniCity::kStartZ;
    m.Vehicle(Vec4(x + 12.0f, 1.0f, z, 1.0f), kLevelAlongTheRoad, MiniCity::kCarModel, later);
    const int32_t leader = m.Vehicle(Vec4(x + 30.0f, 1.0f, z - 6.0f, 1.0f), kLevelAlongTheRoad, MiniCity::kCarModel, later);
    m.Vehicle(kLevelMarkerAt, kLevelAlongTheRoad, MiniCity::kCarModel, later);
    m.Rider(leader, MiniCityLevelFiles::kPedestrianModel, 0, Vec4(0.4f, 0.5f, 0.2f, 0.0f), 0, later);
    LeldWriter& w = m.logic;
    const uint32_t none = w.WireBlock({});
    w.Node(1).Wires("pWireCollection",
                    w.WireBlock({{1, kLevelSwitch}, {1, kLevelCutIn}, {1, kLevelCutOut}, {1, kLevelBringIn}}));
    w.Node(13).Wires("pWireCollection", w.WireBlock({{1, kLevelTyres}, {1, kLevelDensity}})).Word("pFlags", 2);
    w.Node(3).Wires("pWireCollection", w.WireBlock({{1, kLevelCut}})).Float("pInterval", 2.0f).Word("pFlags", 1);
    w.Node(23).Actor("pObject", kLevelRunner).Word("pActivity", 20).Word("pTyres", 0x05).Word("pFlags", 2);
    w.Node(117).Actor("pLeader", kLevelLeader).Word("pFlags", 0);
    RecordedDensities(w);
    w.Node(100).Wires("pWireCollection", none);
    w.Node(3).Wires("pWireCollection", w.WireBlock({{2, kLevelCut}})).Float("pInterval", 4.0f).Word("pFlags", 1);
    w.Node(3)
        .Wires("pWireCollection",
               w.WireBlock({{1, kLevelRunnerIn},
                            {1, kLevelLeaderIn},
                            {1, kLevelDriverIn},
                            {1, kLevelPace},
                            {1, kLevelDelivery},
                            {1, kLevelPlaybackTimer}}))
        .Float("pInterval", 0.1f)
        .Word("pFlags", 1);
    w.Node(101).Actor("pActor", kLevelRunner).Word("pActivity", 1).Word("pFlags", 0);
    w.Node(101).Actor("pActor", kLevelLeader).Word("pActivity", 1).Word("pFlags", 0);
    w.Node(140)
        .Wires("pWireCollection", none)
        .Actor("pCharacter", kLevelRunner)
        .Actor("pMarker", kLevelMarker)
        .Word("pType", 1)
        .Word("pFlags", 0)
        .Word("pTintValue", 2)
        .Float("pGreenRadius", 30.0f)
        .Float("pYellowRadius", 20.0f)
        .Float("pRedRadius", 10.0f);
    w.Node(101).Actor("pActor", kLevelDriver).Word("pActivity", 1).Word("pFlags", 0);
    w.Node(3).Wires("pWireCollection", w.WireBlock({{1, kLevelPadPlayback}})).Float("pInterval", 0.4f).Word("pFlags", 1);
    const int16_t recording = w.Name(kLevelRecordingName);
    w.Node(18)
        .Actor("pCharacter", kLevelDriver)
        .Word("pProperty", 8)
        .Word("pNumPadRecordings", 1)
        .Raw(0, "pPadFilename", {uint8_t(recording), uint8_t(uint16_t(recording) >> 8)})
        .Actor("pVehicle", kLevelLeader)
        .Word("pFlags", 0);
    return m.Section();
}

// The car of the delivered model standing at the marker, or null.
VehicleEntityBase* RecordedLevelDelivered() {
    auto* manager = ServiceTable::Get<VehicleManager>(ServiceId::VehicleManager);
    VehicleEntityBase* near[8] = {};
    const int32_t found = manager ? manager->FindNearby(kLevelMarkerAt, near, 8, 4.0f) : 0;
    for (int32_t i = 0; i < found && i < 8; ++i) {
        VehicleBody* body = nullptr;
        if (near[i]) near[i]->GetBody(&body);
        if (body && body->ModelCode() == kLevelDeliveredModel) return near[i];
    }
    return nullptr;
}

class RecordedLevelMissionTest : public DrivableLevelTest {
protected:
    void SetUp() override {
        DrivableLevelTest::SetUp();
        testkit::WriteLevelMissionModel(folder, kLevelDeliveredModel);
        testkit::PadControls ahead, stop;
        ahead.accelerate = 1.0f;
        stop.brake = 1.0f;
        folder.Write(std::string("Missions/Recordings/") + kLevelRecordingName,
                     testkit::PadRecordingWriter().Samples(30, ahead).Samples(220, stop).Write());
    }

    struct Outcome {
        uint64_t hash = 0;
        int switchPressedAt = -1;
        bool playerSeated = false;
        bool cutSceneRan = false;
        bool cutSceneRunningAtEnd = true;
        uint8_t runnerWheels[4] = {9, 9, 9, 9};
        float paceLow = 10.0f, paceHigh = 0.0f;
        float runnerTravelled = 0.0f;
        float leaderTravelled = 0.0f;
        int deliveredAt = -1;
        bool deliveryRunningAtEnd = true;
        int trafficWanted[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
        int trafficWantedBefore[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
        testkit::SessionLevelRun run;
    };

    // 1,200 ticks of the level with the mission; the player sits in the mission's car (actor 0)
    // as soon as it is in play, and the harness's own car stays parked. Recording drives from the
    // pad (full throttle, steering from tick 300, the switch down at `press` for 20 ticks),
    // playback leaves the pad idle. The hash covers the nodes' states every update, the pace
    // factor and the actors' cars every 60 updates, and at the end the dynamics of every car.
    Outcome Run(testkit::SessionLevelPlan::PadReplay mode, int press) {
        LevelStandIns stand(LevelStandIns::Mode::KeepRealCharacterSets);
        Outcome out;
        KitHasher hash;
        int tick = 0;
        testkit::SessionLevelPlan plan =
            testkit::RecordedPadPlan(&folder, RecordedLevelMissionSection(), mode, &block, &tick, press);
        plan.characters = true;
        std::unique_ptr<testkit::LevelMissionPlayer> player;
        // MiniCity streams no neighbourhood of its own: the mission's groups are in play near
        // this one, which covers the whole run (the session's band is 90).
        StreamRegion region;
        plan.afterSessionStart = [&] { region.Register(kLevelRegionX, kLevelRegionZ, 0.0f, true); };
        plan.carMade = [](VehicleEntityBase*) {};
        plan.beforeTeardown = [&] {
            VehicleEntityBase* cars[3] = {testkit::LevelMissionActorCar(kLevelRunner),
                                          testkit::LevelMissionActorCar(kLevelLeader), RecordedLevelDelivered()};
            for (VehicleEntityBase* car : cars) {
                CarDynamics* dynamics = testkit::LevelMissionCarDynamics(car);
                hash.Int(dynamics ? int64_t(KitCarHash(*dynamics)) : -1);
            }
            if (cars[0])
                for (int w = 0; w < 4; ++w) out.runnerWheels[w] = cars[0]->GetWheelFlagA(w);
            ScriptNode* delivery = testkit::LevelMissionNode(kLevelDelivery);
            out.deliveryRunningAtEnd = delivery && delivery->IsRunning();
            if (TrafficManager* traffic = TrafficManager::Live())
                for (int c = 0; c < 8; ++c) out.trafficWanted[c] = int(traffic->WantedCount(c));
            for (int wanted : out.trafficWanted) hash.Int(wanted);
            if (WorldSession* session = WorldSession::Live(); session && player) session->DetachPlayer();
            player.reset();
            if (region.Registered()) region.Unregister();
        };
        int updates = 0;
        Vec4 last, leaderLast(0.0f, 0.0f, 0.0f, 0.0f);
        plan.afterSessionUpdate = [&] {
            ++updates;
            testkit::HashLevelMissionNodes(hash, kLevelNodeCount);
            VehicleEntityBase* runner = testkit::LevelMissionActorCar(kLevelRunner);
            if (!player && runner) {
                player = std::make_unique<testkit::LevelMissionPlayer>(runner);
                WorldSession* session = WorldSession::Live();
                out.playerSeated = player->Drive() && session;
                if (session) session->AttachPlayer(player.get());
                runner->GetPosition(&last);
            }
            if (runner) {
                Vec4 at;
                runner->GetPosition(&at);
                out.runnerTravelled += std::sqrt((at.x - last.x) * (at.x - last.x) + (at.z - last.z) * (at.z - last.z));
                last = at;
            }
            if (VehicleEntityBase* leader = testkit::LevelMissionActorCar(kLevelLeader)) {
                Vec4 at;
                leader->GetPosition(&at);
                if (leaderLast.w != 0.0f)
                    out.leaderTravelled +=
                        std::sqrt((at.x - leaderLast.x) * (at.x - leaderLast.x) + (at.z - leaderLast.z) * (at.z - leaderLast.z));
                leaderLast = at;
            }
            if (CarDynamics* dynamics = testkit::LevelMissionCarDynamics(runner)) {
                const float pace = dynamics->chassis().driveMultiplier;
                out.paceLow = std::min(out.paceLow, pace);
                out.paceHigh = std::max(out.paceHigh, pace);
                if (updates % 60 == 0) hash.Float(pace);
            }
            if (updates % 60 == 0)
                for (uint32_t actor : {kLevelRunner, kLevelLeader}) {
                    Vec4 at(0.0f, 0.0f, 0.0f, 0.0f);
                    if (VehicleEntityBase* car = testkit::LevelMissionActorCar(actor)) car->GetPosition(&at);
                    hash.Vector(at);
                }
            if (out.deliveredAt < 0 && RecordedLevelDelivered()) out.deliveredAt = tick;
            if (TrafficManager* traffic = TrafficManager::Live(); traffic && tick == 100)
                for (int c = 0; c < 8; ++c) out.trafficWantedBefore[c] = int(traffic->WantedCount(c));
            ScriptNode* sw = testkit::LevelMissionNode(kLevelSwitch);
            if (sw && !sw->IsRunning() && out.switchPressedAt < 0) out.switchPressedAt = tick;
            ScriptNode* cut = testkit::LevelMissionNode(kLevelCut);
            if (cut && cut->IsRunning()) out.cutSceneRan = true;
            out.cutSceneRunningAtEnd = cut && cut->IsRunning();
        };
        out.run = testkit::RunSessionLevel(plan);
        hash.Int(int64_t(out.run.carHash));
        hash.Vector(out.run.carEnd);
        hash.Int(out.deliveredAt);
        out.hash = hash.Value();
        return out;
    }

    std::vector<uint8_t> block;
};

TEST_F(RecordedLevelMissionTest, ARecordedPadRunOnTheCityPlaysBackAlike) {
    using Mode = testkit::SessionLevelPlan::PadReplay;
    const Outcome recorded = Run(Mode::Record, 150);
    for (const std::string& fault : recorded.run.faults) ADD_FAILURE() << fault;
    ASSERT_EQ(block.size(), size_t(ReplayBuffer::kBlockSize));
    EXPECT_TRUE(recorded.playerSeated);
    // The pad drove the mission's car: past the marker, where the delivery brought a car of
    // the bonus model and stopped; the recording played back drove the leader.
    EXPECT_GT(recorded.runnerTravelled, 40.0f);
    EXPECT_GT(recorded.leaderTravelled, 10.0f);
    EXPECT_GE(recorded.deliveredAt, 0);
    EXPECT_FALSE(recorded.deliveryRunningAtEnd);
    // The pace behind the leader rose to its far value and fell to its ahead value.
    EXPECT_FLOAT_EQ(recorded.paceHigh, 1.2f);
    EXPECT_FLOAT_EQ(recorded.paceLow, 0.9f);
    // The pad's switch reached the mission: the tyres 0 and 2 of the player's car burst.
    EXPECT_GE(recorded.switchPressedAt, 150);
    EXPECT_LT(recorded.switchPressedAt, 170);
    const uint8_t burst[4] = {1, 0, 1, 0};
    for (int w = 0; w < 4; ++w) EXPECT_EQ(recorded.runnerWheels[w], burst[w]) << "wheel " << w;
    // The densities the press set (category 4 is not the node's) in place of the city's own,
    // back once the cut-scene that held the traffic had gone.
    const int densities[8] = {7, 1, 4, 2, -1, 4, 4, 4};
    for (int c = 0; c < 8; ++c) {
        if (densities[c] >= 0) {
            EXPECT_EQ(recorded.trafficWanted[c], densities[c]) << "category " << c;
        }
    }
    EXPECT_FALSE(std::equal(densities, densities + 8, recorded.trafficWantedBefore)) << "the city's own counts before";
    // The cut-scene came and went.
    EXPECT_TRUE(recorded.cutSceneRan);
    EXPECT_FALSE(recorded.cutSceneRunningAtEnd);

    const Outcome played = Run(Mode::Play, 150);
    for (const std::string& fault : played.run.faults) ADD_FAILURE() << fault;
    EXPECT_EQ(played.switchPressedAt, recorded.switchPressedAt);
    EXPECT_EQ(played.deliveredAt, recorded.deliveredAt);
    EXPECT_FLOAT_EQ(played.runnerTravelled, recorded.runnerTravelled);
    EXPECT_FLOAT_EQ(played.leaderTravelled, recorded.leaderTravelled);
    EXPECT_EQ(played.hash, recorded.hash);
    for (int id : played.run.slotsLeft) ADD_FAILURE() << "slot " << id << " left filled";

    // The hash sees the input: the switch pressed later is another run.
    const Outcome later = Run(Mode::Record, 190);
    EXPECT_GE(later.switchPressedAt, 190);
    EXPECT_NE(later.hash, recorded.hash);
}

}  // namespace
