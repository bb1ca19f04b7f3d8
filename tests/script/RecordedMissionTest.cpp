// A mission of the actor, presentation and world nodes driven by pad input through the real
// input recorder: recorded once, then played back from the recording, the two runs alike; and
// the same mission on MiniCity, loaded and played through the game's start-up.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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
#include "script/kit/LeldWriter.h"
#include "script/kit/RecordedPadPlan.h"
#include "script/kit/ScriptActorKit.h"
#include "script/kit/ScriptKit.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/VehicleManager.h"
#include "vehicles/kit/VehicleKit.h"
#include "vehicles/kit/VehicleServiceFakes.h"
#include "vehicles/kit/TyreCar.h"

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

// Node 0 starts the switch and two timers. A press of the switch bursts the car's tyres 0 and
// 2, plays the gate's animation and sets the traffic densities; the first timer (4 s) starts the
// cut-scene, the second (7 s) stops it. Without actors nodes 3 and 4 are plain nodes.
LeldWriter RecordedMission(bool withActors = true, float cutFrom = 4.0f, float cutTo = 7.0f) {
    LeldWriter w;
    const uint32_t none = w.WireBlock({});
    w.Node(1).Wires("pWireCollection", w.WireBlock({{1, 1}, {1, 2}, {1, 7}}));
    w.Node(13).Wires("pWireCollection", w.WireBlock({{1, 3}, {1, 4}, {1, 5}})).Word("pFlags", 2);
    w.Node(3).Wires("pWireCollection", w.WireBlock({{1, 6}})).Float("pInterval", cutFrom).Word("pFlags", 1);
    if (withActors) {
        w.Node(23).Actor("pObject", 0).Word("pActivity", 20).Word("pTyres", 0x05).Word("pFlags", 2);
        w.Node(20).Wires("pWireCollection", none).Actor("pActor", 1).Word("pActivity", 1).Word("pFlags", 0).Float("pSpeed", 1.0f);
    } else {
        w.Node(7);
        w.Node(7);
    }
    w.Node(104)
        .Word("pDensity", uint32_t(-3))
        .Word("pParkedCarDensity", uint32_t(-3))
        .Word("pAttractorParkedCarDensity", uint32_t(-3))
        .Word("pFlags", 2);
    w.Node(100).Wires("pWireCollection", none);
    w.Node(3).Wires("pWireCollection", w.WireBlock({{2, 6}})).Float("pInterval", cutTo).Word("pFlags", 1);
    if (withActors) {
        w.Actor(2);
        w.Actor(2);
    }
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

// ---- the same mission on MiniCity, through the game's start-up ----

// The mission's "EM__" section: the logic without actors, the cut-scene from 2 s to 4 s.
std::vector<uint8_t> RecordedLevelMissionSection() {
    testkit::ChunkWriter em;
    em.AddContainer("LELD", RecordedMission(false, 2.0f, 4.0f).Build());
    em.Add("EMOB", std::vector<uint8_t>(4, 0), 0, {}, 2);
    return em.BuildImageV3();
}

ScriptNode* RecordedLevelNode(uint32_t index) {
    auto* table = ServiceTable::Get<NodeTable>(ServiceId::NodeTable);
    return table && index < table->Count() ? table->GetAt(index) : nullptr;
}

class RecordedLevelMissionTest : public DrivableLevelTest {
protected:
    struct Outcome {
        uint64_t hash = 0;
        int switchPressedAt = -1;
        bool cutSceneRan = false;
        bool cutSceneRunningAtEnd = true;
        testkit::SessionLevelRun run;
    };

    // 1,200 ticks of the level with the mission; recording drives from the pad (full throttle,
    // steering from tick 300, the switch down at `press` for 20 ticks), playback leaves the pad
    // idle. The hash covers the nodes' states every tick and the car's dynamics at the end.
    Outcome Run(testkit::SessionLevelPlan::PadReplay mode, int press) {
        LevelStandIns stand(LevelStandIns::Mode::KeepRealAudioAndAnimation);
        Outcome out;
        KitHasher hash;
        int tick = 0;
        testkit::SessionLevelPlan plan = testkit::RecordedPadPlan(&folder, RecordedLevelMissionSection(), mode, &block, &tick, press);
        plan.afterSessionUpdate = [&] {
            for (uint32_t i = 0; i < 8; ++i) {
                ScriptNode* node = RecordedLevelNode(i);
                hash.Int(node ? int(node->IsRunning()) : -1);
            }
            ScriptNode* sw = RecordedLevelNode(1);
            if (sw && !sw->IsRunning() && out.switchPressedAt < 0) out.switchPressedAt = tick;
            ScriptNode* cut = RecordedLevelNode(6);
            if (cut && cut->IsRunning()) out.cutSceneRan = true;
            out.cutSceneRunningAtEnd = cut && cut->IsRunning();
        };
        out.run = testkit::RunSessionLevel(plan);
        hash.Int(int64_t(out.run.carHash));
        hash.Vector(out.run.carEnd);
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
    EXPECT_TRUE(recorded.run.driverAttached);
    // The pad's switch reached the mission, and the cut-scene came and went.
    EXPECT_GE(recorded.switchPressedAt, 150);
    EXPECT_LT(recorded.switchPressedAt, 170);
    EXPECT_TRUE(recorded.cutSceneRan);
    EXPECT_FALSE(recorded.cutSceneRunningAtEnd);

    const Outcome played = Run(Mode::Play, 150);
    for (const std::string& fault : played.run.faults) ADD_FAILURE() << fault;
    EXPECT_EQ(played.switchPressedAt, recorded.switchPressedAt);
    EXPECT_EQ(played.hash, recorded.hash);
    for (int id : played.run.slotsLeft) ADD_FAILURE() << "slot " << id << " left filled";

    // The hash sees the input: the switch pressed later is another run.
    const Outcome later = Run(Mode::Record, 190);
    EXPECT_GE(later.switchPressedAt, 190);
    EXPECT_NE(later.hash, recorded.hash);
}

}  // namespace
