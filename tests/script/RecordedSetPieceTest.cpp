// The bomber, window gunner, fragile cargo and gate course nodes on MiniCity, loaded with the
// level's mission through the game's start-up and driven from the pad: recorded once, played
// back from the recording, the two runs alike. The mission's own actors make the player, his
// car, a passenger in it and the bomber's car beside the road, as the game makes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "cameras/PlayerControlHook.h"
#include "input/ReplayBuffer.h"
#include "kit/ChunkWriter.h"
#include "kit/LevelStandIns.h"
#include "kit/TempFolder.h"
#include "kit/city/CityWriters.h"
#include "kit/city/MiniCity.h"
#include "kit/city/StreamWriters.h"
#include "physics/PhysBody.h"
#include "physics/kit/PhysKit.h"
#include "script/BombDropperNode.h"
#include "script/FragileCargoNode.h"
#include "script/GateCourseNode.h"
#include "script/GunnerNodes.h"
#include "script/MissionSections.h"
#include "script/VehicleNodePorts.h"
#include "script/kit/LevelPlayerMission.h"
#include "script/kit/RecordedPadPlan.h"
#include "session/MissionCharacter.h"
#include "session/MissionCharacterTemplate.h"
#include "session/MissionVehicle.h"
#include "session/MissionVehicleTemplate.h"
#include "session/PlayerControlHooks.h"
#include "session/WorldSession.h"
#include "session/kit/DrivableLevelTest.h"
#include "session/kit/RunSessionLevel.h"
#include "vehicles/VehicleEntityBase.h"

namespace {

using testkit::LevelPlayerMission;

enum RecordedSetPieceIndex : uint32_t { kSetPieceBomber = 1, kSetPieceGunner, kSetPieceCargo, kSetPieceGates, kSetPieceSwitch, kSetPieceCount };

// Facing +x along MiniCity's road; the car's body stands its ride height above the ground.
constexpr float kSetPieceAlongTheRoad = 1.5707964f;
constexpr float kSetPieceRide = 0.6f;
constexpr int32_t kSetPieceCrateSlot = 2;
constexpr uint32_t kSetPieceCrateModel = 1;
constexpr int32_t kSetPieceBombTimer = 60;
constexpr float kSetPieceCargoHealth = 10.0f;
// The car's two front seats (the driver's on +x), as MiniCity's car record places them.
const Vec4 kSetPieceDriverSeat(0.4f, 0.5f, 0.2f, 0.0f);
const Vec4 kSetPiecePassengerSeat(-0.4f, 0.5f, 0.2f, 0.0f);
constexpr int32_t kSetPieceSedanMode = 1;
// A rider with the driver's mode finds the car driven, gets out and holds it on the handbrake
// while he does: the passenger rides in the passenger's pose.
constexpr int32_t kSetPiecePassengerMode = 10;
// The control state machine's state kind while riding as a passenger.
constexpr int32_t kSetPieceRidingKind = 5;

struct RecordedSetPieceMission {
    int32_t car = -1, player = -1, bomber = -1, passenger = -1;
    std::vector<uint8_t> section;
};

// Actors: the player's car on the road at the start, the player (role 1) and a passenger in it,
// the bomber's car 5 ahead and 4.5 to the left. Node 0 starts the bomber (its car's charges drop
// at its rear with little speed, far too close a proximity to go off: their fuses do), the
// window gunner (the passenger, firing on the switch, weapon 4), the cargo (a crate on the
// player's car) and the gate course (three checkpoints along the car's way), and the switch,
// whose press stops the bomber.
RecordedSetPieceMission MakeRecordedSetPieceMission() {
    RecordedSetPieceMission out;
    LevelPlayerMission m;
    const Vec4 start(MiniCity::kStartX, kSetPieceRide, MiniCity::kStartZ, 1.0f);
    out.car = m.Vehicle(start, kSetPieceAlongTheRoad, MiniCity::kCarModel);
    out.player = m.Rider(out.car, MiniCityLevelFiles::kPlayerModel, LevelPlayerMission::kPlayerRole,
                         kSetPieceDriverSeat, kSetPieceSedanMode);
    out.bomber = m.Vehicle(Vec4(start.x + 5.0f, kSetPieceRide, start.z - 4.5f, 1.0f), kSetPieceAlongTheRoad,
                           MiniCity::kCarModel);
    out.passenger =
        m.Rider(out.car, MiniCityLevelFiles::kPedestrianModel, 0, kSetPiecePassengerSeat, kSetPiecePassengerMode);
    m.props.push_back({kSetPieceCrateModel, uint32_t(kSetPieceCrateSlot), 0u});

    testkit::LeldWriter& w = m.logic;
    const uint32_t none = w.WireBlock({});
    w.Node(1).Wires("pWireCollection", w.WireBlock({{1, kSetPieceBomber},
                                                     {1, kSetPieceGunner},
                                                     {1, kSetPieceCargo},
                                                     {1, kSetPieceGates},
                                                     {1, kSetPieceSwitch}}));
    w.Node(114)
        .Word("pTimer", kSetPieceBombTimer)
        .Float("pProximity", 1.0f)
        .Float("pInitialVelocity", 2.0f)
        .Float("pDamageScale", 0.5f)
        .Actor("pVehicle", out.bomber)
        .Wires("pWireCollection", none);
    w.Node(109).Actor("pPlayer", out.player).Actor("pPassenger", out.passenger).Word("pWeapon", 4).Word("pNumBullets", 40);
    w.Node(126)
        .Wires("pWireCollection", none)
        .Actor("pVehicle", out.car)
        .Float("pMass", 20.0f)
        .Float("pHealth", kSetPieceCargoHealth);
    // Kind 3: one checkpoint per record {x, y, z, w} after the 16-byte header {kind, stop, count}.
    std::vector<uint8_t> cones(16, 0);
    const float checkpoints[3][2] = {{65.0f, 0.0f}, {85.0f, 1.0f}, {101.0f, 12.0f}};
    const uint16_t kind = 3, count = 3;
    std::memcpy(&cones[0], &kind, 2);
    std::memcpy(&cones[4], &count, 2);
    for (const auto& at : checkpoints) {
        const float cone[4] = {at[0], 0.0f, at[1], 1.0f};
        const auto* bytes = reinterpret_cast<const uint8_t*>(cone);
        cones.insert(cones.end(), bytes, bytes + 16);
    }
    w.Node(132)
        .Wires("pWireCollection", none)
        .Word("pAction", 1)
        .Actor("pVehicle", out.car)
        .Word("pLeadTime", 0)
        .Word("pStartTime", 30)
        .Blob("pConeData", cones, 4);
    w.Node(13).Wires("pWireCollection", w.WireBlock({{2, kSetPieceBomber}})).Word("pFlags", 2);
    out.section = m.Section();
    return out;
}

// MiniCity's drivable city again with a crate-sized object type beside the building's in the
// whole-city image: the fragile cargo's prop. The building's 8-unit box, its only other type,
// set on a car's bed reaches into the ground and sinks through it.
void WriteRecordedSetPieceCity(const TempFolder& folder) {
    citykit::StreamCityDesc city = MiniCity::StreamedCity();
    testkit::ChunkWriter whole;
    testkit::ChunkWriter road;
    road.Add("AIEX", MiniCity::Roads(), 28);
    whole.AddContainer("GERD", road);
    const citykit::Bytes building = citykit::BoxBlob(1, 4.0f);
    whole.Add("GEPM", citykit::GepmSection(MiniCity::kBuildingSlot, building));
    whole.Add("GEPD", citykit::GepdSection(citykit::HrdtTable({{MiniCity::kSubTableId, {0, 0xFFFF}, building}})), 1);
    whole.Add("GEPM", citykit::GepmSection(kSetPieceCrateSlot, citykit::BoxBlob(1, 0.3f)));
    city.wholeCity = whole.BuildImageV3();
    const citykit::Bytes terrain = citykit::ThdBlockBytes(MiniCity::Terrain());
    for (citykit::Bytes& cell : city.cells) {
        testkit::ChunkWriter withGround;
        withGround.Add("GRTD", terrain);
        withGround.Add("ATRD", MiniCity::WorldPoints(), 6);
        cell = withGround.BuildImageV3();
    }
    folder.Write("Cities/Miami_Day_PC.vkc", citykit::AsString(citykit::StreamCityContainer(city)));
}

class RecordedSetPieceTest : public DrivableLevelTest {
protected:
    void SetUp() override {
        DrivableLevelTest::SetUp();
        WriteRecordedSetPieceCity(folder);
    }

    struct Outcome {
        uint64_t hash = 0;
        int stoppedAt = -1;
        // The session's player is the mission's role-1 character, seated by his hook with a
        // control state machine in his start vehicle, which the car figures follow; the
        // passenger sits in the same car.
        bool playerFromMission = false;
        bool playerInMissionCar = false;
        bool passengerInMissionCar = false;
        // The passenger still riding in the player's car after the last tick.
        bool passengerStayed = false;
        int drops = 0;
        int mostCharges = 0;
        int shots = 0;
        int firstShotAt = -1;
        int cargoState = -1;
        float cargoDamage = -1.0f;
        int cargoHeld = 0;
        int gatesPassed = 0;
        bool gatesFinished = false;
        bool gatesRanAtEnd = true;
        testkit::SessionLevelRun run;
    };

    // 1,200 ticks: full throttle, steering from tick 300, the switch down at `press` for 20
    // ticks; playback leaves the pad idle. The hash covers every node's state each tick, the
    // bomber's countdown, the gunner's rounds, the cargo's damage and crate, the course's count,
    // and the car's dynamics at the end.
    Outcome Run(testkit::SessionLevelPlan::PadReplay mode, int press) {
        LevelStandIns stand(LevelStandIns::Mode::KeepRealCharacterSets);
        Outcome out;
        KitHasher hash;
        int tick = 0;
        const RecordedSetPieceMission mission = MakeRecordedSetPieceMission();
        testkit::SessionLevelPlan plan = testkit::RecordedPadPlan(&folder, mission.section, mode, &block, &tick, press);
        plan.characters = true;
        plan.playerFromMission = true;
        VehicleEntityBase* car = nullptr;
        plan.carMade = [&](VehicleEntityBase* made) {
            car = made;
            auto* vehicle = static_cast<MissionVehicleTemplate*>(testkit::LevelMissionActor(uint32_t(mission.car)));
            auto* player = static_cast<MissionCharacterTemplate*>(testkit::LevelMissionActor(uint32_t(mission.player)));
            auto* passenger =
                static_cast<MissionCharacterTemplate*>(testkit::LevelMissionActor(uint32_t(mission.passenger)));
            MissionCharacter* driver = player ? player->Character() : nullptr;
            out.playerFromMission = driver && driver->IsPlayer() && driver->PlayerHook() &&
                                    driver->PlayerHook() == WorldSession::LivePlayer();
            out.playerInMissionCar = vehicle && vehicle->Vehicle() && vehicle->Vehicle()->GetVehicle() == made &&
                                     driver && driver->GetControlContext() &&
                                     driver->GetControlContext()->GetVehicle() == made;
            MissionCharacter* rider = passenger ? passenger->Character() : nullptr;
            out.passengerInMissionCar = rider && !rider->IsPlayer() && rider->RealCharacter() &&
                                        rider->GetControlContext() && rider->GetControlContext()->GetVehicle() == made;
        };
        int lastCountdown = 0;
        plan.afterSessionUpdate = [&] {
            testkit::HashLevelMissionNodes(hash, kSetPieceCount);
            auto* bomber = static_cast<BombDropperNode*>(testkit::LevelMissionNode(kSetPieceBomber));
            auto* gunner = static_cast<WindowGunnerNode*>(testkit::LevelMissionNode(kSetPieceGunner));
            auto* cargo = static_cast<FragileCargoNode*>(testkit::LevelMissionNode(kSetPieceCargo));
            auto* gates = static_cast<GateCourseNode*>(testkit::LevelMissionNode(kSetPieceGates));
            if (!bomber || !gunner || !cargo || !gates) return;
            // A drop sets the countdown back to the interval from 0 (below zero without a car).
            if (lastCountdown <= 0 && bomber->Countdown() == kSetPieceBombTimer) ++out.drops;
            lastCountdown = bomber->Countdown();
            if (!bomber->IsRunning() && out.stoppedAt < 0) out.stoppedAt = tick;
            if (VehicleNodePorts* ports = GetVehicleNodePorts())
                out.mostCharges = std::max(out.mostCharges, int(ports->CountProximityCharges()));
            if (gunner->Shots() > 0 && out.firstShotAt < 0) out.firstShotAt = tick;
            out.shots = gunner->Shots();
            out.cargoState = cargo->State();
            out.cargoDamage = cargo->Damage();
            out.cargoHeld = cargo->TicksHeld();
            out.gatesPassed = gates->PassedCount();
            out.gatesFinished = gates->Finished();
            out.gatesRanAtEnd = gates->IsRunning();
            hash.Int(bomber->Countdown());
            hash.Int(gunner->Rounds());
            hash.Float(cargo->Damage());
            hash.Int(cargo->TicksHeld());
            if (PhysBody* crate = cargo->Body()) hash.Vector(PhysBody::GetMatrix(crate)->TranslationRow());
            hash.Int(gates->PassedCount());
        };
        plan.beforeTeardown = [&] {
            auto* passenger =
                static_cast<MissionCharacterTemplate*>(testkit::LevelMissionActor(uint32_t(mission.passenger)));
            MissionCharacter* rider = passenger ? passenger->Character() : nullptr;
            out.passengerStayed = car && rider && rider->GetControlContext() &&
                                  rider->GetControlContext()->GetStateKind() == kSetPieceRidingKind &&
                                  rider->GetControlContext()->GetVehicle() == car;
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
    EXPECT_TRUE(recorded.run.driverAttached);
    EXPECT_TRUE(recorded.playerFromMission);
    EXPECT_TRUE(recorded.playerInMissionCar);
    EXPECT_TRUE(recorded.passengerInMissionCar);
    const float dx = recorded.run.carEnd.x - recorded.run.carStart.x, dz = recorded.run.carEnd.z - recorded.run.carStart.z;
    EXPECT_GT(dx * dx + dz * dz, 25.0f * 25.0f) << "the recorded pad drove the player's car";
    // Left alone the car keeps to the road's line (z): the pad's steering from tick 300 took it off.
    EXPECT_GT(std::fabs(dz), 5.0f) << "the pad steered the player's car";
    EXPECT_TRUE(recorded.passengerStayed);
    // The bomber's car dropped a charge every interval until the switch stopped it.
    EXPECT_GE(recorded.stoppedAt, 150);
    EXPECT_LT(recorded.stoppedAt, 170);
    EXPECT_EQ(recorded.drops, 2);
    EXPECT_EQ(recorded.mostCharges, 2);
    // The switch held for 20 ticks is the gunner's trigger: a round every 9 ticks.
    EXPECT_GE(recorded.firstShotAt, 150);
    EXPECT_LT(recorded.firstShotAt, 155);
    EXPECT_EQ(recorded.shots, 3);
    // The crate fell from the car's bed, the charges' blasts threw it about: damage past the
    // settling time, not enough to break it.
    EXPECT_EQ(recorded.cargoState, FragileCargoNode::kBodyPresent);
    EXPECT_GT(recorded.cargoHeld, 1000);
    EXPECT_GT(recorded.cargoDamage, 0.0f);
    EXPECT_LT(recorded.cargoDamage, kSetPieceCargoHealth);
    // The car passed the three checkpoints: the course finished and stopped.
    EXPECT_EQ(recorded.gatesPassed, 3);
    EXPECT_TRUE(recorded.gatesFinished);
    EXPECT_FALSE(recorded.gatesRanAtEnd);

    const Outcome played = Run(Mode::Play, 150);
    for (const std::string& fault : played.run.faults) ADD_FAILURE() << fault;
    EXPECT_EQ(played.stoppedAt, recorded.stoppedAt);
    EXPECT_EQ(played.firstShotAt, recorded.firstShotAt);
    EXPECT_EQ(played.gatesPassed, recorded.gatesPassed);
    EXPECT_EQ(played.cargoDamage, recorded.cargoDamage);
    EXPECT_EQ(played.hash, recorded.hash);
    for (int id : played.run.slotsLeft) ADD_FAILURE() << "slot " << id << " left filled";

    // The hash sees the input: the switch pressed later is another run.
    const Outcome later = Run(Mode::Record, 190);
    EXPECT_GE(later.stoppedAt, 190);
    EXPECT_GE(later.firstShotAt, 190);
    EXPECT_EQ(later.drops, 3);
    EXPECT_NE(later.hash, recorded.hash);
}

}  // namespace
