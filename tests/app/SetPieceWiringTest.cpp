// The set-piece nodes' ports as the game installs them: vehicles on the real variants and the
// vehicle manager, crews from the real pedestrian population, positioned sounds on the sound
// engine, the fixed rail route of the traffic manager, messages and the level's time of day.
#include <gtest/gtest.h>

#include <memory>

#include "ai/PursuitSystem.h"
#include "ai/kit/PursuitKit.h"
#include "app/GameBootstrap.h"
#include "audio/SoundEngine.h"
#include "audio/SoundVoice.h"
#include "audio/kit/MusicServices.h"
#include "audio/kit/SoundKit.h"
#include "characters/Character.h"
#include "characters/Weapon.h"
#include "characters/WeaponInventory.h"
#include "characters/kit/ObjectScene.h"
#include "app/kit/BootstrappedPopulation.h"
#include "app/kit/LoggingPlayer.h"
#include "cameras/CameraView.h"
#include "cameras/MountCameras.h"
#include "input/RecordingKit.h"
#include "session/WorldSession.h"
#include "session/kit/ViewKit.h"
#include "script/ContainerCraneNode.h"
#include "script/TrainChaseNode.h"
#include "session/MissionDisplayList.h"
#include "script/kit/LeldWriter.h"
#include "script/kit/ScriptKit.h"
#include "script/SetPiecePorts.h"
#include "script/kit/VehicleNodeKit.h"
#include "session/MissionMessages.h"
#include "traffic/PathSegmentRange.h"
#include "traffic/TrafficAccess.h"
#include "traffic/TrafficManager.h"
#include "traffic/WaypointPath.h"
#include "traffic/kit/RoadNetWriter.h"
#include "traffic/kit/TrafficManagerKit.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/SemiTrailer.h"
#include "vehicles/TractorUnit.h"
#include "dynamics/HandlingParams.h"
#include "dynamics/VehicleBody.h"
#include "dynamics/kit/DynamicsKit.h"
#include "effects/EffectKinds.h"
#include "effects/EffectManager.h"
#include "effects/kit/EffectKit.h"
#include "vehicles/kit/VariantKit.h"
#include "vehicles/kit/VehicleKit.h"
#include "world/ModelBank.h"
#include "world/WorldSector.h"

namespace {

SetPieceVehicle* SetPieceWiringHandle(VehicleEntityBase* vehicle) { return reinterpret_cast<SetPieceVehicle*>(vehicle); }

class SetPieceWiringTest : public testing::Test {
protected:
    void SetUp() override { bootstrap.Start(); }
    void TearDown() override { bootstrap.Stop(); }
    GameBootstrap bootstrap;
};

// Each vehicle operation reaches the vehicle by its own names (owner kind, recycle word, parts
// query, both contact scales, dynamics off and on, explode, the trailer's load, coupling).
TEST_F(SetPieceWiringTest, VehicleOperationsReachTheVariants) {
    KitVariantScene scene;
    KitVariantModel carModel = KitVariantModels::Plain(6);
    CoreVehicle car;
    KitMovingDynamics* dynamics = testkit::PlaceCoreCar(scene, car, carModel, Vec4(20, 1, 0, 1));
    SetPiecePorts& ports = SetPieces();
    SetPieceVehicle* v = SetPieceWiringHandle(&car);

    struct Step {
        const char* name;
        void (*apply)(SetPiecePorts&, SetPieceVehicle*);
        bool (*holds)(const CoreVehicle&, const KitMovingDynamics&);
    };
    const Step steps[] = {
        {"class 4", [](SetPiecePorts& p, SetPieceVehicle* x) { p.SetCollisionClass(x, 4); },
         [](const CoreVehicle& c, const KitMovingDynamics&) { return c.ownerKind == 4; }},
        {"draw word 4", [](SetPiecePorts& p, SetPieceVehicle* x) { p.SetDrawWord(x, 4); },
         [](const CoreVehicle& c, const KitMovingDynamics&) { return c.recycleFlag == 4; }},
        {"wheel proof", [](SetPiecePorts& p, SetPieceVehicle* x) { p.SetWheelHitProof(x, true); },
         [](const CoreVehicle& c, const KitMovingDynamics&) { return c.partsQuery == 1; }},
        {"contact 0", [](SetPiecePorts& p, SetPieceVehicle* x) { p.SetContactScales(x, 0.0f); },
         [](const CoreVehicle& c, const KitMovingDynamics&) {
             return c.appearanceValues[0] == 0.0f && c.appearanceValues[1] == 0.0f;
         }},
        {"park", [](SetPiecePorts& p, SetPieceVehicle* x) { p.Park(x); },
         [](const CoreVehicle&, const KitMovingDynamics& d) { return d.mode == KitDynamics::kModeDisabled; }},
        {"unpark", [](SetPiecePorts& p, SetPieceVehicle* x) { p.Unpark(x); },
         [](const CoreVehicle&, const KitMovingDynamics& d) { return d.mode == KitDynamics::kModeActive; }},
        {"wheel proof off", [](SetPiecePorts& p, SetPieceVehicle* x) { p.SetWheelHitProof(x, false); },
         [](const CoreVehicle& c, const KitMovingDynamics&) { return c.partsQuery == 0; }},
        {"contact 1", [](SetPiecePorts& p, SetPieceVehicle* x) { p.SetContactScales(x, 1.0f); },
         [](const CoreVehicle& c, const KitMovingDynamics&) {
             return c.appearanceValues[0] == 1.0f && c.appearanceValues[1] == 1.0f;
         }},
    };
    for (const Step& step : steps) {
        step.apply(ports, v);
        EXPECT_TRUE(step.holds(car, *dynamics)) << step.name;
    }
    Mat44 m;
    ASSERT_TRUE(ports.VehicleMatrix(v, &m));
    EXPECT_NEAR(m.TranslationRow().x, 20.0f, 1e-4f);
    EXPECT_FALSE(ports.IsDestroyedOrWrecked(v));
    EXPECT_FALSE(ports.IsDisabled(v));
    ports.Wreck(v);
    EXPECT_TRUE(ports.IsDestroyedOrWrecked(v));

    // The trailer's load and coupling.
    KitVariantModel tractorModel = KitVariantModels::Tractor();
    KitVariantModel trailerModel = KitVariantModels::SemiTrailer(20);
    auto tractor = std::make_unique<TractorUnit>();
    auto trailer = std::make_unique<SemiTrailer>();
    scene.Place(*tractor, tractorModel, Vec4(0, 1, 0, 1));
    scene.Place(*trailer, trailerModel, Vec4(0, 1, -7, 1));
    ports.SetAuxState(SetPieceWiringHandle(trailer.get()), true);
    EXPECT_EQ(trailer->auxState, 0);  // shown
    ports.SetAuxState(SetPieceWiringHandle(trailer.get()), false);
    EXPECT_EQ(trailer->auxState, 1);
    EXPECT_FALSE(ports.IsCoupled(SetPieceWiringHandle(trailer.get())));
    tractor->Couple(trailer.get());
    EXPECT_TRUE(ports.IsCoupled(SetPieceWiringHandle(trailer.get())));
    tractor->Uncouple();

    // Null handles answer neutrally.
    EXPECT_FALSE(ports.VehicleMatrix(nullptr, &m));
    EXPECT_FALSE(ports.IsCoupled(nullptr));
    ports.Park(nullptr);
    ports.ClearDriveInput(nullptr);
}

// The crush check's nearest managed vehicles, without a radius; a released vehicle leaves the
// manager; a model the manager cannot make gives none.
TEST_F(SetPieceWiringTest, NearbyVehiclesComeFromTheVehicleManager) {
    SetPiecePorts& ports = SetPieces();
    SetPieceVehicle* found[3] = {};
    EXPECT_EQ(ports.FindNearby(Vec4(0, 0, 0, 1), found, 3), 0);  // no manager
    KitVariantScene scene;
    KitVariantModel model = KitVariantModels::Plain(6);
    CoreVehicle cars[4];
    const float xs[4] = {300.0f, 5.0f, -40.0f, 1000.0f};
    for (int i = 0; i < 4; ++i) {
        testkit::PlaceCoreCar(scene, cars[i], model, Vec4(xs[i], 1, 0, 1));
        ASSERT_TRUE(scene.manager.AddVehicle(&cars[i]));
    }
    ASSERT_EQ(ports.FindNearby(Vec4(0, 0, 0, 1), found, 3), 3);
    EXPECT_EQ(found[0], SetPieceWiringHandle(&cars[1]));
    EXPECT_EQ(found[1], SetPieceWiringHandle(&cars[2]));
    EXPECT_EQ(found[2], SetPieceWiringHandle(&cars[0]));
    ports.ReleaseVehicle(SetPieceWiringHandle(&cars[1]));
    EXPECT_EQ(scene.manager.VehicleCount(), 3);
    ASSERT_EQ(ports.FindNearby(Vec4(0, 0, 0, 1), found, 1), 1);
    EXPECT_EQ(found[0], SetPieceWiringHandle(&cars[2]));
    EXPECT_EQ(ports.CreateVehicle(9999, Vec4(0, 0, 0, 1), 0.0f), nullptr);
    for (CoreVehicle& car : cars) scene.manager.RemoveVehicle(&car);
}

// A set piece's positioned sound: its handle names the voice, updates move it and change pitch
// and volume, a stop frees it; stale, repeated and foreign handles do nothing.
TEST_F(SetPieceWiringTest, SoundsPlayFollowAndStopOnTheSoundEngine) {
    SetPiecePorts& ports = SetPieces();
    EXPECT_EQ(ports.StartSound(3, 0, 1.0f, 1.0f, Vec4(0, 0, 0, 1), Vec4(0, 0, 0, 0)), 0u);  // no engine
    soundkit::SoundBed bed;
    soundkit::Sample looping;
    looping.loop = 0;
    ASSERT_TRUE(bed.Load(3, soundkit::Bank({looping, looping})));
    EXPECT_EQ(ports.StartSound(9, 0, 1.0f, 1.0f, Vec4(0, 0, 0, 1), Vec4(0, 0, 0, 0)), 0u);  // no bank
    const SetPieceVoice handle = ports.StartSound(3, 1, 0.8f, 0.5f, Vec4(10, 0, 0, 1), Vec4(1, 0, 0, 0));
    ASSERT_NE(handle, 0u);
    SoundVoice* voice = bed.engine->Voice(int(handle) - 1);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->Bank(), 3);
    EXPECT_EQ(voice->Sample(), 1);
    EXPECT_FLOAT_EQ(voice->Pitch(), 0.8f);
    bed.Tick(2);
    EXPECT_FLOAT_EQ(voice->PositionCopy().x, 10.0f);
    ports.UpdateSound(handle, 1.25f, 0.25f, Vec4(20, 0, 5, 1), Vec4(0, 0, 0, 0));
    bed.Tick(2);
    EXPECT_FLOAT_EQ(voice->PositionCopy().x, 20.0f);
    EXPECT_FLOAT_EQ(voice->Pitch(), 1.25f);
    EXPECT_FLOAT_EQ(voice->Volume(), 0.25f);
    ports.StopSound(handle);
    EXPECT_TRUE(voice->IsFree());
    ports.StopSound(handle);
    ports.UpdateSound(handle, 2.0f, 1.0f, Vec4(0, 0, 0, 1), Vec4(0, 0, 0, 0));
    ports.StopSound(0);
    ports.StopSound(100000);

    // A voice that went to another sound is left alone.
    const SetPieceVoice again = ports.StartSound(3, 0, 1.0f, 1.0f, Vec4(0, 0, 0, 1), Vec4(0, 0, 0, 0));
    ASSERT_NE(again, 0u);
    SoundVoice* reused = bed.engine->Voice(int(again) - 1);
    reused->Release();
    SoundVoice* other = bed.engine->PlaySample(3, 1);
    ASSERT_EQ(other, reused);
    ports.StopSound(again);
    EXPECT_FALSE(other->IsFree());
    other->Release();
}

// Rail segment 2 is the traffic manager's fixed route; the chase lanes are absent from a road
// network without them; without a traffic manager every segment is empty.
TEST_F(SetPieceWiringTest, RailSegmentsFollowTheTrafficRoutes) {
    SetPiecePorts& ports = SetPieces();
    Vec4 at(9, 9, 9, 9);
    for (int32_t segment : {0, 1, 2, 3}) {
        EXPECT_EQ(ports.PathLength(segment), 0.0f) << segment;
        EXPECT_FALSE(ports.PathPositionAt(segment, 0.5f, &at)) << segment;
    }
    TestRoadNet road(WriteStraightRoad(), true);
    KitTrafficHost host;
    const int32_t counts[9] = {};
    TrafficManager* manager = TrafficManagerCreate(1, counts, 130.0f, 135.0f, 60.0f, 68.0f);
    ASSERT_NE(manager, nullptr);
    PathSegment route;
    route.InitWaypointPath(&manager->FixedRoute());
    ASSERT_GT(route.GetLength(), 0.0f);
    EXPECT_FLOAT_EQ(ports.PathLength(2), route.GetLength());
    for (float t : {0.0f, 0.37f, 1.0f}) {
        ASSERT_TRUE(ports.PathPositionAt(2, t, &at));
        const Vec4 want = route.PositionAt(t);
        EXPECT_FLOAT_EQ(at.x, want.x) << t;
        EXPECT_FLOAT_EQ(at.z, want.z) << t;
    }
    for (int32_t segment : {-1, 0, 1, 3, 4}) EXPECT_EQ(ports.PathLength(segment), 0.0f) << segment;
    TrafficManagerDestroy(&manager);
}

// A reminder goes to the mission messages; the time of day is the level's.
TEST_F(SetPieceWiringTest, MessagesAndTimeOfDayComeFromTheirServices) {
    SetPiecePorts& ports = SetPieces();
    ports.ShowMessage(12, 3.0f, 1);  // no service: nothing
    EXPECT_EQ(ports.TimeOfDay(), 0);
    auto* messages = CreateService<MissionMessages>(ServiceId::MissionMessages);
    ASSERT_NE(messages, nullptr);
    ports.ShowMessage(12, 3.0f, 1);
    ASSERT_EQ(messages->Count(), 1u);
    EXPECT_EQ(messages->TextAt(0), 12);
    ServiceTable::Destroy(ServiceId::MissionMessages);
    ServiceTable::Set(ServiceId::LevelSetup, new musickit::FakeLevel());
    EXPECT_EQ(ports.TimeOfDay(), 1);
    ServiceTable::Destroy(ServiceId::LevelSetup);
    // Without a player nothing is found or done.
    Vec4 p;
    Mat44 m;
    EXPECT_FALSE(ports.PlayerPosition(&p));
    EXPECT_FALSE(ports.PlayerFocus(&p));
    EXPECT_FALSE(ports.HasPlayerCharacter());
    EXPECT_FALSE(ports.CharacterTransform(&m));
    EXPECT_FALSE(ports.IsSwitchingWeapon());
    EXPECT_EQ(ports.PlayerVehicle(), nullptr);
    ports.HolsterWeapon();
    ports.SetPlayerYaw(1.0f);
    ports.DetachPlayer();
}

// The gate course's cones: the nearest category-3 object of the cone cell within the query,
// closer than the radius; knocked when broken off; retiring hides it and un-retiring shows it.
TEST_F(SetPieceWiringTest, ConesAreTheConeCellsObjects) {
    SetPiecePorts& ports = SetPieces();
    EXPECT_EQ(ports.FindCone(Vec4(0, 0, 0, 1), 10.0f), 0u);  // no world manager
    std::vector<citykit::InstanceDesc> objects = {
        {1.0f, 0.0f, 1.0f, 0x0401}, {2.5f, 0.0f, 1.0f, 0x0401}, {40.0f, 0.0f, 0.0f, 0x0401},
    };
    charkit::ObjectScene scene(objects);
    ASSERT_NE(scene.sector, nullptr);
    struct Case {
        Vec4 at;
        float radius;
        int32_t object;  // -1: none
    };
    const Case cases[] = {
        {Vec4(0.5f, 0, 1, 1), 10.0f, 0}, {Vec4(2.4f, 0, 1, 1), 10.0f, 1}, {Vec4(2.0f, 0, 1, 1), 0.4f, -1},
        {Vec4(40.5f, 0, 0, 1), 10.0f, 2}, {Vec4(20.0f, 0, 0, 1), 10.0f, -1},  // beyond the query
    };
    uint32_t handles[3] = {};
    for (const Case& c : cases) {
        const uint32_t cone = ports.FindCone(c.at, c.radius);
        if (c.object < 0) {
            EXPECT_EQ(cone, 0u) << c.at.x;
            continue;
        }
        ASSERT_NE(cone, 0u) << c.at.x;
        if (handles[c.object]) {
            EXPECT_EQ(cone, handles[c.object]);
        }
        handles[c.object] = cone;
    }
    EXPECT_EQ(ports.FindCone(Vec4(1, 0, 1, 1), 10.0f), handles[0]);  // the same object, the same handle
    EXPECT_NE(handles[0], handles[1]);

    EXPECT_FALSE(ports.ConeKnocked(handles[1]));
    scene.Break(1);
    EXPECT_TRUE(ports.ConeKnocked(handles[1]));
    EXPECT_FALSE(ports.ConeKnocked(handles[0]));
    ports.SetConeRetired(handles[0], true);
    EXPECT_TRUE(scene.sector->Hidden(0));
    ports.SetConeRetired(handles[0], false);
    EXPECT_FALSE(scene.sector->Hidden(0));
    EXPECT_FALSE(ports.ConeKnocked(0));
    EXPECT_FALSE(ports.ConeKnocked(999));
    ports.SetConeRetired(999, true);
}

// The gate course's chaser value of pursuit side 0 reaches the system in slot 60.
TEST_F(SetPieceWiringTest, SideRateReachesThePursuitSystem) {
    SetPieces().SetSideRate(0.0f, 0);  // no system: nothing
    KitPursuitWorld world;
    auto pursuit = std::make_unique<PursuitSystem>(&world);
    ServiceTable::Set(ServiceId::PursuitSystem, static_cast<VehicleProvider*>(pursuit.get()));
    for (float rate : {0.0f, 4.0f}) {
        SetPieces().SetSideRate(rate, 0);
        EXPECT_FLOAT_EQ(pursuit->GetSpawnRate(0), rate);
    }
    ServiceTable::Clear(ServiceId::PursuitSystem);
}

// Model nodes, seats and the colour word come from the loaded model of the bank and never
// from another model.
TEST_F(SetPieceWiringTest, ModelNodesSeatsAndColourComeFromTheBank) {
    SetPiecePorts& ports = SetPieces();
    SetPieceModelNode node;
    Vec4 seats[4];
    uint32_t word = 0;
    EXPECT_FALSE(ports.ModelNode(95, 1, 35, 0, &node));  // no bank
    KitSoundListLoan sounds;
    KitRecordWriter writer = KitBodyRecords::Car4();
    writer.modelCode = 20;
    writer.vectors.push_back(Vec4(0.5f, 1.1f, -2.0f, 0));
    writer.vectors.push_back(Vec4(-0.5f, 1.1f, 2.0f, 0));
    const auto seat0 = int16_t(writer.vectors.size() - 2), seat1 = int16_t(writer.vectors.size() - 1);
    writer.AddNode({.kind = 3, .key = 41, .parent = KitBodyRecords::kRoot, .vector = seat0});
    writer.AddNode({.kind = 3, .key = 41, .parent = KitBodyRecords::kRoot, .vector = seat1});
    KitBytes record = writer.Write();
    ModelBank bank;
    bank.AddModel(95, record.Data(), record.Size());
    ASSERT_TRUE(bank.IsLoaded(95));
    ServiceTable::Set(ServiceId::ModelBank, &bank);

    ASSERT_TRUE(ports.ModelNode(95, 1, 35, 0, &node));  // the door: a node with a part
    EXPECT_EQ(node.model, 0x0405);
    EXPECT_NE(node.shape, nullptr);
    EXPECT_FALSE(ports.ModelNode(95, 1, 35, 1, &node));
    EXPECT_FALSE(ports.ModelNode(95, 1, 99, 0, &node));
    EXPECT_FALSE(ports.ModelNode(87, 1, 35, 0, &node));  // not loaded: not another model's body

    ASSERT_EQ(ports.ModelSeats(95, seats, 4), 2);
    EXPECT_FLOAT_EQ(seats[0].x, 0.5f);
    EXPECT_FLOAT_EQ(seats[1].z, 2.0f);
    EXPECT_FLOAT_EQ(seats[1].w, 1.0f);
    EXPECT_EQ(ports.ModelSeats(95, seats, 1), 1);
    EXPECT_EQ(ports.ModelSeats(87, seats, 4), 0);

    ASSERT_TRUE(ports.ModelColourWord(95, &word));
    EXPECT_EQ(word, kModel20HandlingBits);
    EXPECT_FALSE(ports.ModelColourWord(87, &word));
    ServiceTable::Clear(ServiceId::ModelBank);
    bank.ReleaseModel(95);
}

// The cut-out's sparks are dust puffs of the effect manager, one per call while the pool has
// one free; none without the manager or its packages.
TEST_F(SetPieceWiringTest, SparksAreDustPuffsOfTheEffectManager) {
    SetPiecePorts& ports = SetPieces();
    const Vec4 at(3, 1, 2, 1), along(0, 0, 1, 0);
    EXPECT_FALSE(ports.StartSparks(at, along, 0.8f));  // no manager
    {
        effects_kit::EffectStage stage;
        effects::EffectManager* manager = stage.StartManager();
        int started = 0;
        for (int i = 0; i < 20; ++i) started += ports.StartSparks(at, along, 0.8f) ? 1 : 0;
        EXPECT_EQ(started, 16);  // the pool's puffs, each still running
        int running = 0;
        manager->DustPuffs().ForEachInstance([&running](effects::DustPuff& puff) { running += puff.Finished() ? 0 : 1; });
        EXPECT_EQ(running, 16);
    }
    effects_kit::EffectStage hidden;
    hidden.HideDevice();
    hidden.StartManager();
    EXPECT_FALSE(ports.StartSparks(at, along, 0.8f));
}

// A crew member rides on a set piece's anchor from the real pedestrian population, armed with
// unlimited ammunition, and goes back to it.
class SetPieceWiringCrewTest : public appkit::BootstrappedPopulation {};

class SetPieceWiringAnchor : public SetPieceAnchor {
public:
    Mat44 AnchorMatrix() const override { return matrix; }
    Mat44 matrix = Mat44::Identity();
};

TEST_F(SetPieceWiringCrewTest, CrewsRideOnTheAnchorArmedAndGoBack) {
    SetPiecePorts& ports = SetPieces();
    SetPieceWiringAnchor car;
    car.matrix.SetRow(3, Vec4(150, 1, 0, 1));
    const uint32_t model = population->ChooseModel(7, 0x10, 0, false, false);
    EXPECT_EQ(ports.SpawnAttached(model, nullptr, Vec4(0, 0, 0, 1), 1, 2), nullptr);
    const int32_t before = population->PoolCount();
    SetPieceCharacter* crew = ports.SpawnAttached(model, &car, Vec4(0.5f, 1.35f, -2.0f, 1), 1, 2);
    ASSERT_NE(crew, nullptr);
    EXPECT_EQ(population->PoolCount(), before - 1);
    Vec4 at;
    ASSERT_TRUE(ports.CharacterPosition(crew, &at));
    EXPECT_NEAR(at.x, 150.5f, 0.01f);
    EXPECT_NEAR(at.z, -2.0f, 0.01f);

    ports.ArmCharacter(crew, 3.1415927f, 0.4f, 2, 3);
    auto* character = reinterpret_cast<Character*>(crew);
    EXPECT_FLOAT_EQ(character->GetYaw(), 3.1415927f);
    EXPECT_FLOAT_EQ(character->DamageScale(), 0.4f);
    WeaponInventory* inventory = nullptr;
    character->GetWeaponInventory(&inventory);
    ASSERT_NE(inventory, nullptr);
    Weapon* weapon = inventory->FindKind(2);
    ASSERT_NE(weapon, nullptr);
    EXPECT_TRUE(weapon->IsUnlimited());

    ports.SetCharacterHealth(crew, 0.04f);
    EXPECT_FLOAT_EQ(ports.CharacterHealth(crew), 0.04f);
    ports.ReleaseCharacter(crew);
    EXPECT_EQ(population->PoolCount(), before);
    EXPECT_EQ(ports.CharacterHealth(nullptr), 0.0f);
}

// The crane's controls are the input recorder's channel maps of player 0 (its action set and the
// look stick): taken once when the crane starts, read through the ports, handed back when the
// crane goes.
class SetPieceWiringCraneTest : public RecordingFixture {
protected:
    static constexpr uint32_t kLeftKey = 0x1E, kLiftKey = 0x20, kLookKey = 0x11;
    void SetUp() override {
        RecordingFixture::SetUp();
        bootstrap.Start();
        BindKey(55, kLeftKey);
        BindKey(59, kLiftKey);
        BindKeys(22, kUnboundCode, kLookKey);
    }
    void TearDown() override {
        run.reset();
        bootstrap.Stop();
        RecordingFixture::TearDown();
    }
    // One input sample as the recorder takes it (every 0.04 s of ticks).
    void Sampled(InputRecorder* recorder) {
        Sample();
        for (int tick = 0; tick < 5; ++tick) recorder->Tick();
    }
    GameBootstrap bootstrap;
    std::unique_ptr<testkit::ScriptRun> run;
};

TEST_F(SetPieceWiringCraneTest, CraneControlsComeFromTheRecorder) {
    SetPiecePorts& ports = SetPieces();
    ports.TakeCraneControls();  // no recorder yet: none made, nothing read
    EXPECT_FALSE(ports.CraneActionActive(55));
    EXPECT_EQ(ports.LookHeading(), 0.0f);
    ports.ReleaseCraneControls();

    ASSERT_TRUE(replay->BeginRecording(nullptr, 0));
    InputRecorder* recorder = StartRecorder();
    ASSERT_NE(recorder, nullptr);
    const int before = recorder->Dispatcher()->ListenerCount();
    testkit::LeldWriter w;
    w.Node(113).Wires("pWireCollection", w.WireBlock({}));
    run = std::make_unique<testkit::ScriptRun>(w.Build());
    auto* crane = static_cast<ContainerCraneNode*>(run->Node(0));
    ASSERT_NE(crane, nullptr);
    crane->Start();
    EXPECT_EQ(recorder->Dispatcher()->ListenerCount(), before + 2);
    crane->Start();  // a restart keeps the controls it has
    EXPECT_EQ(recorder->Dispatcher()->ListenerCount(), before + 2);

    Press(kLeftKey);
    Press(kLookKey);
    Sampled(recorder);
    EXPECT_TRUE(ports.CraneActionActive(55));
    EXPECT_FALSE(ports.CraneActionHeld(55));  // a fresh press
    EXPECT_FALSE(ports.CraneActionActive(59));
    EXPECT_NEAR(ports.LookHeading(), -1.5707964f, 1e-3f);
    Sampled(recorder);
    EXPECT_TRUE(ports.CraneActionHeld(55));
    Press(kLeftKey, false);
    Press(kLookKey, false);
    Press(kLiftKey);
    Sampled(recorder);
    EXPECT_FALSE(ports.CraneActionActive(55));
    EXPECT_TRUE(ports.CraneActionActive(59));
    EXPECT_EQ(ports.LookHeading(), 0.0f);

    run.reset();  // the crane goes: its controls go back
    EXPECT_EQ(recorder->Dispatcher()->ListenerCount(), before);
    EXPECT_FALSE(ports.CraneActionActive(59));
}

// The crane's look camera rides on the rig at its offset on the session's camera level 3 and is
// taken away again; one that another camera replaced is not touched.
TEST_F(SetPieceWiringTest, CraneCameraRidesTheAnchorOnLevelThree) {
    SetPiecePorts& ports = SetPieces();
    SetPieceWiringAnchor rig;
    rig.matrix.SetRow(3, Vec4(100, 10, 50, 1));
    Mat44 offset = Mat44::Identity();
    offset.SetRow(3, Vec4(0, 4, -6, 1));
    ports.SetCameraAnchor(&rig, &offset);  // no world session: nothing
    viewkit::SessionNeighbours neighbours;
    auto* session = CreateService<WorldSession>(ServiceId::WorldSession);
    ASSERT_NE(session, nullptr);
    session->Start();
    ports.SetCameraAnchor(&rig, &offset);
    ASSERT_TRUE(session->IsCameraLevelSet(3));
    auto* camera = static_cast<MarkerCamera*>(session->GetCameraLevel(2)->Override());
    ASSERT_NE(camera, nullptr);
    Mat44 seen;
    camera->GetMatrix(&seen);
    EXPECT_NEAR(seen.TranslationRow().x, 100.0f, 1e-3f);
    EXPECT_NEAR(seen.TranslationRow().y, 14.0f, 1e-3f);
    EXPECT_NEAR(seen.TranslationRow().z, 44.0f, 1e-3f);
    rig.matrix.SetRow(3, Vec4(120, 10, 50, 1));
    camera->Update();
    camera->GetMatrix(&seen);
    EXPECT_NEAR(seen.TranslationRow().x, 120.0f, 1e-3f);
    ports.SetCameraAnchor(nullptr, nullptr);
    EXPECT_FALSE(session->IsCameraLevelSet(3));

    ports.SetCameraAnchor(&rig, &offset);
    auto* other = static_cast<MarkerCamera*>(ObjectFactory::Create(ObjectId::MarkerCamera));
    session->SetCameraLevel(3, other);
    ports.SetCameraAnchor(nullptr, nullptr);
    EXPECT_EQ(session->GetCameraLevel(2)->Override(), other);
    ServiceTable::Destroy(ServiceId::WorldSession);
}

using SetPieceWiringPlayer = appkit::LoggingPlayer;

// The crane halts the player and releases it through the player object's own operations.
TEST_F(SetPieceWiringTest, PlayerHaltAndReleaseAreThePlayerObjects) {
    SetPiecePorts& ports = SetPieces();
    ports.HaltPlayer();  // no session: nothing
    ports.ReleasePlayer();
    auto* session = CreateService<WorldSession>(ServiceId::WorldSession);
    ASSERT_NE(session, nullptr);
    SetPieceWiringPlayer player;
    session->AttachPlayer(&player);
    ports.HaltPlayer();
    ports.ReleasePlayer();
    EXPECT_EQ(player.log, (std::vector<std::string>{"release", "ensure"}));
    session->AttachPlayer(nullptr);
    ServiceTable::Destroy(ServiceId::WorldSession);
}

class SetPieceWiringRadar : public RadarBlipTarget {
public:
    void AddBlip(const RadarBlip& blip) override { blips.push_back(blip); }
    std::vector<RadarBlip> blips;
};

// A train with its icon shown on the fixed rail route lists itself with the mission display
// list: a kind-5 blip that follows the locomotive; stopping takes it off.
TEST_F(SetPieceWiringTest, TrainMarkerIsAListedBlipAtTheLocomotive) {
    TestRoadNet road(WriteStraightRoad(), true);
    KitTrafficHost host;
    const int32_t counts[9] = {};
    TrafficManager* manager = TrafficManagerCreate(1, counts, 130.0f, 135.0f, 60.0f, 68.0f);
    ASSERT_NE(manager, nullptr);
    auto* list = CreateService<MissionDisplayList>(ServiceId::MissionDisplayList);
    ASSERT_NE(list, nullptr);
    {
        testkit::LeldWriter w;
        w.Node(123)
            .Wires("pWireCollection", w.WireBlock({}))
            .Word("pDirection", 2)
            .Word("pTrackSegment", 1)
            .Word("pNumberOfCars", 2)
            .Word("pShowIcon", 1)
            .Float("pInitialVelocity", 5.0f);
        testkit::ScriptRun run(w.Build());
        auto* train = static_cast<TrainChaseNode*>(run.Node(0));
        ASSERT_NE(train, nullptr);
        train->Start();
        ASSERT_EQ(train->State(), TrainChaseNode::kRunning);
        ASSERT_EQ(list->Count(), 1u);
        for (int tick = 0; tick < 2; ++tick) {
            run.Tick();
            SetPieceWiringRadar radar;
            list->AddRadarBlips(&radar);
            ASSERT_EQ(radar.blips.size(), 1u);
            const Vec4 loco = train->Car(0).current.TranslationRow();
            EXPECT_EQ(radar.blips[0].kind, 5u);
            EXPECT_FLOAT_EQ(radar.blips[0].position.x, loco.x) << tick;
            EXPECT_FLOAT_EQ(radar.blips[0].position.z, loco.z) << tick;
        }
        train->Stop();
        EXPECT_EQ(list->Count(), 0u);
    }
    ServiceTable::Destroy(ServiceId::MissionDisplayList);
    TrafficManagerDestroy(&manager);
}

}  // namespace
