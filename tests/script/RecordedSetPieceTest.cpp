// The bomber, window gunner, fragile cargo and gate course nodes on MiniCity, loaded with the
// level's mission through the game's start-up and driven from the pad: recorded once, played
// back from the recording, the two runs alike. The level's mission makes only the actors its own
// records name, and the player's car is the vehicle manager's, no actor: the nodes see it only
// through their player queries.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "input/ReplayBuffer.h"
#include "kit/ChunkWriter.h"
#include "kit/LevelStandIns.h"
#include "physics/kit/PhysKit.h"
#include "platform/Input.h"
#include "script/BombDropperNode.h"
#include "script/GunnerNodes.h"
#include "script/MissionSections.h"
#include "script/VehicleNodePorts.h"
#include "script/kit/LeldWriter.h"
#include "script/kit/RecordedPadPlan.h"
#include "cameras/PlayerControlHook.h"
#include "session/WorldSession.h"
#include "session/kit/CharacterKit.h"
#include "session/kit/DrivableLevelTest.h"
#include "session/kit/RunSessionLevel.h"
#include "vehicles/PlayerDrivingController.h"
#include "vehicles/VehicleEntityBase.h"

namespace {

using testkit::LeldWriter;

enum RecordedSetPieceIndex : uint32_t { kSetPieceBomber = 1, kSetPieceGunner, kSetPieceCargo, kSetPieceGates, kSetPieceSwitch, kSetPieceCount };

// Node 0 starts the bomber, the window gunner, the cargo, the gate course and the switch; a press
// of the switch stops the bomber and the gunner. No actor records: the bomber has no vehicle to
// drop from, the gunner no passenger, the cargo no vehicle, and the gate course, which needs its
// vehicle as an actor, never loads.
std::vector<uint8_t> RecordedSetPieceSection() {
    LeldWriter w;
    const uint32_t none = w.WireBlock({});
    w.Node(1).Wires("pWireCollection", w.WireBlock({{1, kSetPieceBomber},
                                                     {1, kSetPieceGunner},
                                                     {1, kSetPieceCargo},
                                                     {1, kSetPieceGates},
                                                     {1, kSetPieceSwitch}}));
    w.Node(114).Word("pTimer", 120).Float("pDamageScale", 0.5f).Wires("pWireCollection", none);
    w.Node(109).Word("pWeapon", 3).Word("pNumBullets", 40);
    w.Node(126).Wires("pWireCollection", none).Float("pMass", 20.0f).Float("pHealth", 100.0f);
    w.Node(132).Wires("pWireCollection", none).Word("pAction", 0);
    w.Node(13).Wires("pWireCollection", w.WireBlock({{2, kSetPieceBomber}, {2, kSetPieceGunner}})).Word("pFlags", 2);
    testkit::ChunkWriter em;
    em.AddContainer("LELD", w.Build());
    em.Add("EMOB", std::vector<uint8_t>(4, 0), 0, {}, 2);
    return em.BuildImageV3();
}

// The player seated in the car with a control state machine for his control context, as the
// game's player has: the nodes' player queries read the context as that machine.
class RecordedSetPiecePlayer : public PlayerControlHook, public VehicleExitHandler {
public:
    explicit RecordedSetPiecePlayer(VehicleEntityBase* car) : car_(car) {
        machine_.state = ControlStateMachine::kInVehicle;
        machine_.vehicle = car;
    }
    bool Drive() { return driving_.Attach(car_, this, 0); }

    void GetPosition(Vec4* out) override { car_->GetPosition(out); }
    void GetMatrix(Mat44* out) override { car_->GetMatrix(out); }
    void GetDirection(Vec4* out) override { car_->GetDirection(out); }
    void UpdateControl() override { driving_.Update(); }
    AiPositionedObject* GetSubject() override { return nullptr; }
    CameraControlContext* GetControlContext() override { return &machine_; }
    void ReleaseControl() override {}
    void SetCameraAimProvider(CameraAimProvider*) override {}
    bool RequestExit(int32_t, int32_t) override { return true; }

private:
    VehicleEntityBase* car_;
    testkit::KitQuietMachine machine_;
    PlayerDrivingController driving_;
};

ScriptNode* RecordedSetPieceNode(uint32_t index) {
    auto* table = ServiceTable::Get<NodeTable>(ServiceId::NodeTable);
    return table && index < table->Count() ? table->GetAt(index) : nullptr;
}

class RecordedSetPieceTest : public DrivableLevelTest {
protected:
    struct Outcome {
        uint64_t hash = 0;
        int stoppedAt = -1;
        int bomberCountdownAtStop = 0;
        int gunnerIdleAtStop = -1;
        bool gatesEverRan = false;
        bool cargoRunningAtEnd = false;
        bool actorTableEmpty = true;
        bool playerCarSeen = false;
        bool driverAttached = false;
        testkit::SessionLevelRun run;
    };

    // 1,200 ticks: full throttle, steering from tick 300, the switch down at `press` for 20
    // ticks; playback leaves the pad idle. The hash covers every node's state each tick, the
    // bomber's countdown and the gunner's rounds, and the car's dynamics at the end.
    Outcome Run(testkit::SessionLevelPlan::PadReplay mode, int press) {
        LevelStandIns stand(LevelStandIns::Mode::KeepRealAudioAndAnimation);
        Outcome out;
        KitHasher hash;
        int tick = 0;
        testkit::SessionLevelPlan plan = testkit::RecordedPadPlan(&folder, RecordedSetPieceSection(), mode, &block, &tick, press);
        std::unique_ptr<RecordedSetPiecePlayer> player;
        VehicleEntityBase* car = nullptr;
        plan.carMade = [&](VehicleEntityBase* made) {
            car = made;
            player = std::make_unique<RecordedSetPiecePlayer>(made);
            out.driverAttached = player->Drive();
            if (WorldSession* session = WorldSession::Live()) session->AttachPlayer(player.get());
        };
        plan.beforeTeardown = [&] {
            if (WorldSession* session = WorldSession::Live(); session && player) session->DetachPlayer();
            player.reset();
        };
        plan.afterSessionUpdate = [&] {
            for (uint32_t i = 0; i < kSetPieceCount; ++i) {
                ScriptNode* node = RecordedSetPieceNode(i);
                hash.Int(node ? int(node->IsRunning()) : -1);
            }
            auto* bomber = static_cast<BombDropperNode*>(RecordedSetPieceNode(kSetPieceBomber));
            auto* gunner = static_cast<WindowGunnerNode*>(RecordedSetPieceNode(kSetPieceGunner));
            if (!bomber || !gunner) return;
            hash.Int(bomber->Countdown());
            hash.Int(gunner->Rounds());
            hash.Int(gunner->IdleCount());
            if (!bomber->IsRunning() && out.stoppedAt < 0) {
                out.stoppedAt = tick;
                out.bomberCountdownAtStop = bomber->Countdown();
                out.gunnerIdleAtStop = gunner->IdleCount();
            }
            ScriptNode* gates = RecordedSetPieceNode(kSetPieceGates);
            if (gates && gates->IsRunning()) out.gatesEverRan = true;
            ScriptNode* cargo = RecordedSetPieceNode(kSetPieceCargo);
            out.cargoRunningAtEnd = cargo && cargo->IsRunning();
            auto* actors = ServiceTable::Get<ActorTable>(ServiceId::ActorTable);
            if (actors && actors->Count() != 0) out.actorTableEmpty = false;
            if (VehicleNodePorts* ports = GetVehicleNodePorts())
                if (car && ports->PlayerVehicle() == car) out.playerCarSeen = true;
        };
        out.run = testkit::RunSessionLevel(plan);
        hash.Int(int64_t(out.run.carHash));
        hash.Vector(out.run.carEnd);
        out.hash = hash.Value();
        return out;
    }

    std::vector<uint8_t> block;
};

TEST_F(RecordedSetPieceTest, ARecordedPadRunOfTheSetPiecesOnTheCityPlaysBackAlike) {
    using Mode = testkit::SessionLevelPlan::PadReplay;
    const Outcome recorded = Run(Mode::Record, 150);
    for (const std::string& fault : recorded.run.faults) ADD_FAILURE() << fault;
    ASSERT_EQ(block.size(), size_t(ReplayBuffer::kBlockSize));
    EXPECT_TRUE(recorded.driverAttached);
    EXPECT_TRUE(recorded.actorTableEmpty);
    EXPECT_TRUE(recorded.playerCarSeen);
    const float dx = recorded.run.carEnd.x - recorded.run.carStart.x, dz = recorded.run.carEnd.z - recorded.run.carStart.z;
    EXPECT_GT(dx * dx + dz * dz, 25.0f) << "the recorded pad drove the car";
    // The pad's switch stopped the bomber and the gunner; the bomber counted past its interval
    // with nothing to drop from, and the gunner, never fired, leaned back in.
    EXPECT_GE(recorded.stoppedAt, 150);
    EXPECT_LT(recorded.stoppedAt, 170);
    EXPECT_LT(recorded.bomberCountdownAtStop, 0);
    EXPECT_GT(recorded.gunnerIdleAtStop, 0);
    // The cargo waits for a vehicle it has no actor for; the gate course never loaded.
    EXPECT_TRUE(recorded.cargoRunningAtEnd);
    EXPECT_FALSE(recorded.gatesEverRan);

    const Outcome played = Run(Mode::Play, 150);
    for (const std::string& fault : played.run.faults) ADD_FAILURE() << fault;
    EXPECT_EQ(played.stoppedAt, recorded.stoppedAt);
    EXPECT_EQ(played.hash, recorded.hash);
    for (int id : played.run.slotsLeft) ADD_FAILURE() << "slot " << id << " left filled";

    // The hash sees the input: the switch pressed later is another run.
    const Outcome later = Run(Mode::Record, 190);
    EXPECT_GE(later.stoppedAt, 190);
    EXPECT_NE(later.hash, recorded.hash);
}

}  // namespace
