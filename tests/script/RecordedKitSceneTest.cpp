// Three set pieces in one mission, driven from one input recording: fragile cargo on a kit car
// the player drives over MiniCity's ground, a container crane the player works from its cab and
// a train running on its rails. The car's drive controls come from the player's driving
// controller, the crane's from its action set and look stick, all channel maps of the real input
// recorder; the pad is recorded once and the scene played back from the recording comes out
// alike. The car's load bed is a frozen box the car moves: it holds the cargo up but does not
// drag it along.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "physics/PhysBody.h"
#include "physics/PhysWorld.h"
#include "kit/city/MiniCityGround.h"
#include "physics/kit/PhysKit.h"
#include "script/ContainerCraneNode.h"
#include "script/FragileCargoNode.h"
#include "script/TrainChaseNode.h"
#include "script/kit/LeldWriter.h"
#include "script/kit/RecordedPorts.h"
#include "script/kit/RecordedScene.h"
#include "script/kit/ScriptKit.h"
#include "script/kit/SetPieceFixtures.h"
#include "script/kit/SetPieceKit.h"
#include "script/kit/VehicleNodeKit.h"
#include "session/ContactListenerSet.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/PlayerDrivingController.h"
#include "vehicles/kit/VariantKit.h"

namespace {

using testkit::KitPadStep;
using testkit::LeldWriter;
using testkit::ScriptRun;

std::vector<std::string>* g_recordedSceneLog = nullptr;
int g_recordedSceneMade = 0;
RootObject* CreateRecordedSceneRecorder() {
    return new testkit::RecordingNode("r" + std::to_string(g_recordedSceneMade++), g_recordedSceneLog);
}

// Nodes 0 cargo, 1 crane, 2 train; each one's wires start recording nodes (r0 the cargo's
// FireOn, r1 its FireOff; r2 the crane's FireOn, r3 FireOff, r4 FireTrue; r5-r7 the train's).
// Actor 0 the car, 1 the cargo's zone (whether the car is within kRecordedSceneZone of its
// start), 2 the crane's camera marker.
constexpr int kRecordedSceneTicks = 1800;
constexpr float kRecordedSceneZone = 60.0f;  // around the car's start
const Vec4 kRecordedSceneStart(10.0f, 1.7f, 0.0f, 1.0f);  // 1.7 above the road

// Idle while the cargo settles; the crane's gantry over to the truck; a look around; full
// throttle, a curve, the load set down on the truck, braking, then on at a third of the
// throttle out of the zone.
const std::vector<KitPadStep> kRecordedScenePad = {
    {40, 0.0f, 0.0f, 0},     {20, 0.0f, 0.0f, testkit::kKitCraneRight}, {39, 0.0f, 0.0f, 0},
    {141, 0.0f, 0.0f, testkit::kKitLook},     {160, 1.0f, 0.0f, testkit::kKitLook},
    {140, 1.0f, 0.0f, 0},    {79, 0.0f, 0.5f, 0},  {21, 0.0f, 0.5f, testkit::kKitCraneLift},
    {200, 0.0f, 0.5f, 0},    {200, 0.0f, 0.0f, testkit::kKitBrake},     {760, 0.5f, 0.0f, 0}};
// The same drive with the lift never pressed: the load stays hanging over the truck.
const std::vector<KitPadStep> kRecordedScenePadNoLift = {
    {40, 0.0f, 0.0f, 0},     {20, 0.0f, 0.0f, testkit::kKitCraneRight}, {39, 0.0f, 0.0f, 0},
    {141, 0.0f, 0.0f, testkit::kKitLook},     {160, 1.0f, 0.0f, testkit::kKitLook},
    {140, 1.0f, 0.0f, 0},    {79, 0.0f, 0.5f, 0},  {21, 0.0f, 0.5f, 0},
    {200, 0.0f, 0.5f, 0},    {200, 0.0f, 0.0f, testkit::kKitBrake},     {760, 0.5f, 0.0f, 0}};

// The yard's own commands that bring the target container, from under the one stacked on it, to
// hang from the spreader over row 0 of the lane (column 1): where every run starts from.
const int kRecordedSceneCraneSetUp[] = {4, 4, 4, 1, 5, 2, 3, 3, 1, 7, 2, 4, 4, 1, 5, 2, 3, 3, 3};

class RecordedKitSceneTest : public testkit::RecordedSceneFixture {
protected:
    struct Outcome {
        uint64_t hash = 0;
        std::vector<int32_t> cargoStates;
        float cargoDamage = -1.0f;
        size_t explosions = 0;
        int32_t carWrecks = 0;
        float blastHeight = 0.0f, blastToCar = 0.0f;
        float carTravel = 0.0f;
        bool driverAttached = false;
        int cargoOn = 0, cargoOff = 0;
        int craneOn = 0, craneOff = 0;
        int32_t craneState = 0, truckColour = -1;
        bool targetShown = true;
        float rigHeading = 0.0f;  // the lowest the look camera turned to
        int32_t mapsAfterCrane = -1;
        float trainTravel = 0.0f, trainSpeed = 0.0f;
        int32_t trainState = 0;
    };

    Outcome RunOnce(const std::vector<KitPadStep>* plan) {
        BeginInput(plan);
        const Outcome out = Scene();
        EndInput(kRecordedSceneTicks);
        return out;
    }

    Outcome Scene() {
        Outcome out;
        std::vector<std::string> log;
        g_recordedSceneLog = &log;
        g_recordedSceneMade = 0;
        KitVariantScene scene;
        KitShapes shapes;
        testkit::KitRecordedSetPieces kit;
        kit.world = scene.world.world;
        testkit::KitCraneModels(kit, shapes);
        testkit::KitTrainModels(kit, shapes);
        for (testkit::KitSetPath& path : kit.paths) path.start = Vec4(-200.0f, 0.0f, -150.0f, 1.0f);
        testkit::KitActors actors;
        testkit::BorrowedNodeClass recording{ObjectId::ScriptNode, &CreateRecordedSceneRecorder};
        CreateService<ContactListenerSet>(ServiceId::ContactListenerSet);

        LeldWriter w;
        w.Actor(2, 0, 1, 1);
        w.Actor(2, 1, 1, 2);
        w.Actor(2, 2, 1, 3);
        testkit::KitCargoNode(w, w.WireBlock({{1, 3}, {3, 4}}), 0, 1);
        w.Node(113).Wires("pWireCollection", w.WireBlock({{1, 5}, {3, 6}, {11, 7}})).Actor("pCameraMarker", 2);
        testkit::KitTrainProps train;
        train.initialVelocity = 3.0f;
        train.acceleration = 1.0f;
        testkit::KitTrainNode(w, train, w.WireBlock({{1, 8}, {3, 9}, {11, 10}}));
        for (int i = 0; i < 8; ++i) w.Node(7);
        auto run = std::make_unique<ScriptRun>(w.Build(), testkit::KitPropRecords({{{60, 3, 0}}, {{61, 3, 0}}}));
        auto* cargo = static_cast<FragileCargoNode*>(run->Node(0));
        auto* crane = static_cast<ContainerCraneNode*>(run->Node(1));
        auto* rail = static_cast<TrainChaseNode*>(run->Node(2));

        // The player drives the kit car: a core vehicle takes the driving controller's controls,
        // the set pieces see it as the car its body moves.
        CoreVehicle driven;
        KitVariantModel model = KitVariantModels::Plain(6);
        KitMovingDynamics* dynamics = testkit::PlaceCoreCar(scene, driven, model, kRecordedSceneStart);
        testkit::KitSetVehicle* car = kit.NewVehicle(kRecordedSceneStart);
        kit.ActorAt(0).vehicle = car;
        kit.ActorAt(1).zone = 1;
        kit.ActorAt(2).hasMatrix = true;
        kit.hasPlayer = true;
        kit.playerPosition = kRecordedSceneStart;
        kit.playerVehicle = car;
        // The car's load bed: a frozen unit box under the cargo's place, on the road, moved with
        // the car.
        const Vec4 bedOffset(0.0f, -1.7f, -1.1f, 1.0f);
        PhysBody* bed = KitCreateBody(scene.world.world, shapes.Get(0), Mat44::TransformPoint(car->matrix, bedOffset));
        PhysBody::Freeze(bed);
        MiniCityGround ground(scene.world.world);
        PlayerDrivingController driver;
        out.driverAttached = driver.Attach(&driven, nullptr, 0);

        crane->Start();
        run->Tick();
        for (int command : kRecordedSceneCraneSetUp) {
            crane->IssueCommand(command);
            for (int n = 0; crane->Operation() != 0 && n < 5000; ++n) run->Tick();
        }
        EXPECT_EQ(crane->ContainerIndex(crane->Carried()), 3);
        cargo->Start();
        rail->Start();
        const Vec4 trainStart = rail->Car(0).current.TranslationRow();

        KitHasher hash;
        testkit::KitDrive drive;
        drive.acceleration = 6.0f;
        drive.turn = 0.01f;
        Vec4 position = kRecordedSceneStart;
        for (int t = 1; t <= kRecordedSceneTicks; ++t) {
            InputTick(t);
            driver.Update();
            drive.Step(dynamics->last);
            const Vec4 v = drive.Forward().ScaleXyz(drive.speed);
            position = Vec4(position.x + v.x / 120.0f, position.y, position.z + v.z / 120.0f, 1.0f);
            const Quat q = KitQuat(Vec4(0, 1, 0, 0), drive.heading);
            PhysBody::SetPositionOrientation(dynamics->body, &position, &q);
            PhysBody::SetLinearVelocity(dynamics->body, &v);
            dynamics->velocity = v;
            car->matrix = SetPieceYawFrame(drive.heading, position);
            const Vec4 bedAt = Mat44::TransformPoint(car->matrix, bedOffset);
            PhysBody::SetPositionOrientation(bed, &bedAt, &q);
            PhysBody::SetLinearVelocity(bed, &v);
            kit.playerPosition = position;
            const float dx = position.x - kRecordedSceneStart.x, dz = position.z - kRecordedSceneStart.z;
            kit.ActorAt(1).zone = dx * dx + dz * dz < kRecordedSceneZone * kRecordedSceneZone ? 1 : 0;
            PhysWorld::Step(scene.world.world, 1.0f / 120.0f);
            run->Tick();
            if (out.cargoStates.empty() || out.cargoStates.back() != cargo->State())
                out.cargoStates.push_back(cargo->State());
            hash.Int(cargo->State());
            hash.Int(crane->Operation());
            hash.Int(crane->NodeState());
            hash.Float(rail->Speed());
            hash.Int(int64_t(log.size()));
            out.rigHeading = std::min(out.rigHeading, crane->Rig().heading);
        }
        out.carTravel = std::hypot(position.x - kRecordedSceneStart.x, position.z - kRecordedSceneStart.z);
        hash.Int(int64_t(KitHashWorld(scene.world.world)));
        for (const std::string& line : log) hash.Bytes(line.data(), line.size());
        for (const Vec4& e : kit.explosions) hash.Vector(e);
        hash.Matrix(crane->Gantry());
        hash.Matrix(crane->Spreader());
        for (int i = 0; i < ContainerCraneNode::kContainers; ++i) hash.Matrix(crane->Container(i).placement);
        hash.Float(crane->Rig().heading);
        for (int i = 0; i < rail->CarCount(); ++i) hash.Matrix(rail->Car(i).current);
        hash.Matrix(car->matrix);
        out.hash = hash.Value();

        out.cargoDamage = cargo->Damage();
        out.explosions = kit.explosions.size();
        out.carWrecks = car->wrecks;
        if (!kit.explosions.empty()) {
            const Vec4 e = kit.explosions[0];
            out.blastHeight = e.y;
            out.blastToCar = std::hypot(e.x - position.x, e.z - position.z);
        }
        out.cargoOn = testkit::KitStarts(log, "r0");
        out.cargoOff = testkit::KitStarts(log, "r1");
        out.craneOn = testkit::KitStarts(log, "r2");
        out.craneOff = testkit::KitStarts(log, "r3");
        out.craneState = crane->NodeState();
        testkit::KitSetVehicle* truck = testkit::KitSetPieces::Of(crane->Truck());
        out.truckColour = truck ? truck->colour : -1;
        out.targetShown = crane->Container(3).visible;
        out.mapsAfterCrane = kit.LiveMaps();
        const Vec4 trainEnd = rail->Car(0).current.TranslationRow();
        out.trainTravel = std::hypot(trainEnd.x - trainStart.x, trainEnd.z - trainStart.z);
        out.trainSpeed = rail->Speed();
        out.trainState = rail->State();
        run.reset();
        ServiceTable::Destroy(ServiceId::ContactListenerSet);
        g_recordedSceneLog = nullptr;
        return out;
    }
};

TEST_F(RecordedKitSceneTest, CargoCraneAndTrainPlayBackAlikeFromOneRecording) {
    ASSERT_EQ(PlanTicks(kRecordedScenePad), kRecordedSceneTicks);
    ASSERT_EQ(PlanTicks(kRecordedScenePadNoLift), kRecordedSceneTicks);
    const Outcome recorded = RunOnce(&kRecordedScenePad);
    const Outcome played = RunOnce(nullptr);
    const Outcome again = RunOnce(nullptr);
    EXPECT_EQ(played.hash, recorded.hash);
    EXPECT_EQ(again.hash, played.hash);
    EXPECT_EQ(played.cargoStates, recorded.cargoStates);

    // The cargo sat on the car's bed while it stood, slid off as the car pulled away and lay on
    // the road unharmed; once the car was out of the zone it broke and, a second later, blew up
    // there, far behind the car.
    using F = FragileCargoNode;
    EXPECT_TRUE(recorded.driverAttached);
    EXPECT_GT(recorded.carTravel, kRecordedSceneZone);
    EXPECT_EQ(recorded.cargoStates, (std::vector<int32_t>{F::kBodyPresent, F::kBroken, F::kIdle}));
    EXPECT_FLOAT_EQ(recorded.cargoDamage, 0.0f);
    EXPECT_EQ(recorded.cargoOff, 1);
    EXPECT_EQ(recorded.cargoOn, 0);
    EXPECT_EQ(recorded.explosions, 1u);
    EXPECT_NEAR(recorded.blastHeight, 1.0f, 0.05f);  // a unit box on the ground
    EXPECT_GT(recorded.blastToCar, 3.0f);
    EXPECT_EQ(recorded.carWrecks, 0);
    // The crane set the target on the truck (FireOn) and drove back (FireOn again), handing the
    // player and its controls back; the look stick had turned the camera.
    EXPECT_EQ(recorded.craneOn, 2);
    EXPECT_EQ(recorded.craneOff, 0);
    EXPECT_EQ(recorded.craneState, 5);
    EXPECT_EQ(recorded.truckColour, 6);
    EXPECT_FALSE(recorded.targetShown);
    EXPECT_EQ(recorded.mapsAfterCrane, 0);
    EXPECT_LT(recorded.rigHeading, -0.5f);
    // The train ran on, speeding up.
    EXPECT_EQ(recorded.trainState, TrainChaseNode::kRunning);
    EXPECT_GT(recorded.trainTravel, 100.0f);
    EXPECT_GT(recorded.trainSpeed, 10.0f);

    // Another recording, the lift never pressed: no delivery, another run.
    const Outcome other = RunOnce(&kRecordedScenePadNoLift);
    EXPECT_EQ(other.craneOn, 0);
    EXPECT_EQ(other.craneState, 3);
    EXPECT_TRUE(other.targetShown);
    EXPECT_NE(other.hash, recorded.hash);
}

}  // namespace
