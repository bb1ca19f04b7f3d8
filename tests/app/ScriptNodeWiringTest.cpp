#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "ai/PursuitSystem.h"
#include "core/MemoryPools.h"
#include "vehicles/kit/TyreCar.h"
#include "ai/kit/PursuitKit.h"
#include "app/GameBootstrap.h"
#include "audio/SoundEngine.h"
#include "audio/SoundVoice.h"
#include "audio/kit/SoundKit.h"
#include "characters/Character.h"
#include "characters/PedPopulation.h"
#include "characters/Weapon.h"
#include "characters/WeaponInventory.h"
#include "characters/kit/ObjectScene.h"
#include "app/kit/BootstrappedPopulation.h"
#include "app/kit/LoggingPlayer.h"
#include "script/kit/VehicleNodeKit.h"
#include "vehicles/CoreVehicle.h"
#include "frontend/HudFixture.h"
#include "frontend/OverlayTaskList.h"
#include "frontend/StorySequencer.h"
#include "kit/LevelStandIns.h"
#include "script/HudMeterNodes.h"
#include "script/ScriptNodePorts.h"
#include "script/SetPiecePorts.h"
#include "script/VehicleNodePorts.h"
#include "script/kit/ScriptActorKit.h"
#include "session/GroupLink.h"
#include "session/MissionCharacter.h"
#include "session/MissionVehicle.h"
#include "session/kit/CharacterKit.h"
#include "session/kit/ControlKitMachine.h"
#include "vehicles/SemiTrailer.h"
#include "vehicles/TractorUnit.h"
#include "vehicles/kit/VariantKit.h"

namespace {

using testkit::HudLayoutWriter;
using testkit::HudRecordSpec;

// The script's ports as the game's start-up installs them, over a loaded and started HUD in its
// slot (overlay 0: bar 20 with its frame 16, text 19, message 25, type 17 in group 1).
class ScriptNodeWiringTest : public HudServicesTest {
protected:
    void SetUp() override {
        HudServicesTest::SetUp();
        bootstrap.Start();
        hud = new HudManager();
        HudRecordSpec grouped = HudRecordSpec::Image(17, 0.1f, 0.5f, 8, 8, 4);
        grouped.group = 1;
        LoadLayout(*hud, HudLayoutWriter()
                             .Add(HudRecordSpec::Image(20, 0.1f, 0.3f, 200, 8, 2))
                             .Add(HudRecordSpec::Image(16, 0.1f, 0.3f, 200, 8, 3))
                             .Add(HudRecordSpec::Text(19, 1, 0.5f, 0.2f))
                             .Add(HudRecordSpec::Text(25, 1, 0.5f, 0.6f))
                             .Add(grouped)
                             .Bytes());
        hud->Start();
        ServiceTable::Set(ServiceId::HudManager, hud);
    }
    void TearDown() override {
        ServiceTable::Destroy(ServiceId::HudManager);
        bootstrap.Stop();
        HudServicesTest::TearDown();
    }
    HudElement* Element(int type) { return hud->Layout().FindElement(type, 0); }

    GameBootstrap bootstrap;
    HudManager* hud = nullptr;
};

// Every HUD call of the three script ports reaches overlay 0 of the HUD in slot 166.
TEST_F(ScriptNodeWiringTest, ScriptPortsDriveTheHudInItsSlot) {
    ASSERT_NE(Element(20), nullptr);
    ScriptNodePort& port = NodePort();
    port.HudLayoutElement(1, false);
    EXPECT_FALSE(hud->Layout().GroupVisible(1));
    port.HudLayoutElement(1, true);
    EXPECT_TRUE(hud->Layout().GroupVisible(1));
    port.HudElement(0, 25, false);
    EXPECT_EQ(Element(25)->visible, 0);
    port.HudElement(0, 25, true);
    EXPECT_EQ(Element(25)->visible, 1);
    port.HudElement(1, 25, false);  // only overlay 0 exists
    EXPECT_EQ(Element(25)->visible, 1);

    VehicleNodePorts* meters = GetVehicleNodePorts();
    meters->HideElement(20);
    EXPECT_EQ(Element(20)->visible, 0);
    meters->ShowElement(20);  // the bar brings its frame
    Element(16)->visible = 0;
    meters->ShowElement(20);
    EXPECT_EQ(Element(20)->visible, 1);
    EXPECT_EQ(Element(16)->visible, 1);
    meters->SetElementValue(20, 0.25f);
    EXPECT_FLOAT_EQ(hud->Overlay()->ScriptValue(20), 0.25f);

    SetPiecePorts& pieces = SetPieces();
    pieces.ShowHud(20, false);
    EXPECT_EQ(Element(20)->visible, 0);
    pieces.ShowHud(20, true);
    EXPECT_EQ(Element(20)->visible, 1);
    pieces.SetHudValue(20, 0.75f);
    EXPECT_FLOAT_EQ(hud->Overlay()->ScriptValue(20), 0.75f);

    // Without a HUD nothing happens.
    ServiceTable::Destroy(ServiceId::HudManager);
    hud = nullptr;
    port.HudElement(0, 25, false);
    meters->SetElementValue(20, 0.5f);
    pieces.ShowHud(20, false);
}

// A colour fade is a task of the overlay list, stepped per simulation step: in over its time,
// out over the fade-out time, gone when its alpha runs out; the record is free again afterwards.
TEST_F(ScriptNodeWiringTest, FadesRunOnTheOverlayTaskList) {
    const float colour[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    EXPECT_EQ(NodePort().BeginFade(colour, 1.0f), nullptr);  // no list yet
    auto* overlays = new OverlayTaskList();
    overlays->Init();
    ServiceTable::Set(ServiceId::OverlayTaskList, overlays);
    testkit::RecordingSpriteTarget target;
    auto alpha = [&]() {
        target.Clear();
        overlays->Draw(&target);
        return target.drawn.empty() ? -1.0f : target.drawn.back().sprite.alpha;
    };

    void* fade = NodePort().BeginFade(colour, 1.0f);
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(overlays->TaskCount(), 1);
    for (int i = 0; i < 60; ++i) overlays->RunStepTasks();
    EXPECT_NEAR(alpha(), 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(target.drawn.back().sprite.green, 0.5f);
    for (int i = 0; i < 100; ++i) overlays->RunStepTasks();
    EXPECT_FLOAT_EQ(alpha(), 1.0f);  // held at full

    NodePort().FadeOut(fade, 0.5f);
    NodePort().LetGoFade(fade);
    for (int i = 0; i < 30; ++i) overlays->RunStepTasks();
    EXPECT_NEAR(alpha(), 0.5f, 1e-4f);
    for (int i = 0; i < 32; ++i) overlays->RunStepTasks();  // rounding may take one step more
    EXPECT_EQ(overlays->TaskCount(), 0);

    // A zero fade-in is full at once; the four blocks bound the live fades.
    void* full = NodePort().BeginFade(colour, 0.0f);
    ASSERT_NE(full, nullptr);
    EXPECT_FLOAT_EQ(alpha(), 1.0f);
    std::vector<void*> more;
    for (int i = 0; i < 4; ++i) more.push_back(NodePort().BeginFade(colour, 2.0f));
    EXPECT_NE(more[2], nullptr);
    EXPECT_EQ(more[3], nullptr);
    // The list let go of every task (a mission end): the node's handle stays safe to turn out.
    overlays->ReleaseAll();
    NodePort().FadeOut(full, 0.0f);
    NodePort().LetGoFade(full);
    for (void* f : more) NodePort().LetGoFade(f);
    EXPECT_NE(NodePort().BeginFade(colour, 1.0f), nullptr);
    ServiceTable::Destroy(ServiceId::OverlayTaskList);
}

// The mission state goes into the story sequencer's snapshot; the city is the level's.
TEST_F(ScriptNodeWiringTest, MissionStateReachesTheStorySequencerAndTheCityIsTheLevels) {
    setup->city = 4;
    EXPECT_EQ(NodePort().CurrentCity(), 4);
    uint8_t block[4096];
    for (int i = 0; i < 4096; ++i) block[i] = uint8_t(i * 7);
    NodePort().StoreMissionState(block, sizeof(block));  // no sequencer: nothing
    auto* story = new StorySequencer();
    ServiceTable::Set(ServiceId::StorySequencer, story);
    NodePort().StoreMissionState(block, sizeof(block));
    uint32_t size = 0;
    const uint8_t* copy = story->GetSnapshot(&size);
    ASSERT_NE(copy, nullptr);
    ASSERT_GE(size, 4096u);
    EXPECT_EQ(std::memcmp(copy, block, sizeof(block)), 0);
    NodePort().StoreMissionState(nullptr, sizeof(block));
    EXPECT_EQ(story->GetSnapshot(&size)[100], 0);
    ServiceTable::Destroy(ServiceId::StorySequencer);
}

// The level stand-ins hold the real sequencer in its slot: a finished mission's 4,096 bytes land
// in its snapshot, not past the end of a smaller stand-in.
TEST_F(ScriptNodeWiringTest, UnderTheLevelStandInsTheMissionStateReachesARealSequencer) {
    LevelStandIns stand;
    std::vector<uint8_t> block(4096);
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 5);
    NodePort().StoreMissionState(block.data(), uint32_t(block.size()));
    ASSERT_NE(StorySequencer::Live(), nullptr);
    uint32_t size = 0;
    const uint8_t* copy = StorySequencer::Live()->GetSnapshot(&size);
    ASSERT_GE(size, 4096u);
    EXPECT_EQ(std::memcmp(copy, block.data(), block.size()), 0);
}

// The set-up operations configure the sides of the pursuit system in slot 60.
TEST_F(ScriptNodeWiringTest, PursuitSetUpConfiguresTheSystemInSlotSixty) {
    const uint32_t hashes[3] = {0x1111u, 0u, 0x3333u};
    NodePort().PursuitSideUnits(1, 38, hashes, 9);  // no system: nothing
    KitPursuitWorld world;
    auto pursuit = std::make_unique<PursuitSystem>(&world);
    ServiceTable::Set(ServiceId::PursuitSystem, static_cast<VehicleProvider*>(pursuit.get()));
    ScriptNodePort& port = NodePort();

    port.PursuitSideUnits(1, 38, hashes, 9);
    const PursuitSide* side = pursuit->Side(1);
    ASSERT_EQ(side->lists[PursuitSide::kCarModels].count, 1);
    EXPECT_EQ(side->lists[PursuitSide::kCarModels].values[0], 38u);
    ASSERT_EQ(side->lists[PursuitSide::kOfficerModels].count, 2);
    EXPECT_EQ(side->lists[PursuitSide::kOfficerModels].values[1], 0x3333u);
    EXPECT_EQ(pursuit->GetUnitLimit(1), 5);  // the side's own bound
    port.PursuitSideUnits(1, 55, hashes, 3);  // a second set-up replaces the first
    EXPECT_EQ(side->lists[PursuitSide::kCarModels].values[0], 55u);
    EXPECT_EQ(side->lists[PursuitSide::kCarModels].count, 1);
    EXPECT_EQ(pursuit->GetUnitLimit(1), 3);

    port.PursuitSetArmour(1, 4.0f);
    EXPECT_FLOAT_EQ(pursuit->GetUnitDamageScale(1), 4.0f);
    port.PursuitSetChasers(0, 0.2f);
    EXPECT_FLOAT_EQ(pursuit->GetSpawnRate(0), 0.2f);

    const struct {
        int32_t side, which, weapon;
        int32_t listSide, count;
        uint32_t values[2];
    } weapons[] = {
        {0, 0, 4, 0, 1, {4, 0}},  // the first class starts the list
        {0, 1, 7, 0, 2, {4, 7}},  // the second follows it
        {0, 1, 2, 0, 2, {4, 2}},  // and replaces an earlier second
        {0, 2, 5, 1, 1, {5, 0}},  // the third choice is the second side's
        {0, 0, 1, 0, 1, {1, 0}},  // a new first class drops the second
    };
    for (const auto& w : weapons) {
        port.PursuitWeapon(w.side, w.which, w.weapon);
        const PursuitSide::ValueList& list = pursuit->Side(w.listSide)->lists[PursuitSide::kWeapons];
        ASSERT_EQ(list.count, w.count) << w.which << " " << w.weapon;
        for (int i = 0; i < w.count; ++i) EXPECT_EQ(list.values[i], w.values[i]) << w.which << " " << w.weapon;
    }
    EXPECT_FALSE(port.PursuitKnowsPlayer());  // no player record
    port.PursuitPlayerOption(1, 4, true);      // and so nothing to set

    ServiceTable::Set(ServiceId::PursuitSystem, nullptr);
}

// Entity link groups merge and split through the entities' own links.
TEST_F(ScriptNodeWiringTest, LinkGroupsMergeAndSplit) {
    MissionVehicle truck, car;
    truck.Start();
    car.Start();
    GroupLink* truckLink = truck.GetGroupLink();
    GroupLink* carLink = car.GetGroupLink();
    ASSERT_NE(truckLink->Group(), carLink->Group());
    VehicleNodePorts* ports = GetVehicleNodePorts();
    ports->MergeLinks(&truck, &car);
    ASSERT_EQ(truckLink->Group(), carLink->Group());
    EXPECT_EQ(truckLink->Group()->Count(), 2);
    ports->MergeLinks(&truck, &car);  // already one group: nothing
    EXPECT_EQ(truckLink->Group()->Count(), 2);
    ports->SplitLinks(&car);
    EXPECT_NE(truckLink->Group(), carLink->Group());
    EXPECT_EQ(truckLink->Group()->Count(), 1);
    ports->MergeLinks(&truck, nullptr);
    ports->SplitLinks(nullptr);
    truck.Stop();
    car.Stop();
}

// The area clearance node counts the world's category-3 objects in its area's zone; the node
// then succeeds once enough of them are gone.
TEST_F(ScriptNodeWiringTest, AreaClearanceCountsTheWorldsObjectsInTheZone) {
    testkit::StageLog log;
    testkit::StageActor area(&log);
    area.stage.kinds = (1u << 0) | (1u << 10) | (1u << 14);
    area.stage.position = Vec4(0.0f, 0.0f, 0.0f, 1.0f);
    area.stage.zoneRadius = 10.0f;
    EXPECT_EQ(AreaClearanceNode::ObjectCounterInUse(), &VehicleNodeWiring::CountAreaObjects);
    EXPECT_EQ(VehicleNodeWiring::CountAreaObjects(&area), 0);  // no world manager

    std::vector<citykit::InstanceDesc> objects = {
        {1.0f, 0.0f, 1.0f, 0x0401}, {-4.0f, 0.0f, 2.0f, 0x0401}, {9.5f, 0.0f, 0.0f, 0x0401},
        {30.0f, 0.0f, 0.0f, 0x0401},  // outside
    };
    charkit::ObjectScene scene(objects);
    ASSERT_NE(scene.sector, nullptr);
    EXPECT_EQ(VehicleNodeWiring::CountAreaObjects(&area), 3);
    area.stage.zoneRadius = 5.0f;
    EXPECT_EQ(VehicleNodeWiring::CountAreaObjects(&area), 2);
    scene.Break(0);
    EXPECT_EQ(VehicleNodeWiring::CountAreaObjects(&area), 1);
    area.stage.kinds = 1u << 10;  // no zone
    EXPECT_EQ(VehicleNodeWiring::CountAreaObjects(&area), 0);
}

// An actor whose spawned entity is the given one.
class ScriptNodeWiringActor : public MissionEntityTemplate {
public:
    ScriptNodeWiringActor() : MissionEntityTemplate(0x7FFFFu) {}
    MissionEntityTemplate* Load(PropertySource*, uint32_t, int64_t) override { return this; }
    MissionStreamObject* Spawn(ObjectId, MissionRecordReader*, MissionStreamCursor&) override { return nullptr; }
    void* GetInterface(int32_t kind) override { return entity ? entity->GetInterface(kind) : nullptr; }
    MissionEntity* entity = nullptr;
};

// An actor's character answers through its mission character: the real character's health and
// weapon, its control machine's state and vehicle.
TEST_F(ScriptNodeWiringTest, ActorsCharactersAnswerThroughTheirMissionCharacter) {
    testkit::CharacterStandIns kit;
    alignas(64) uint8_t bytes[64] = {};
    const uint32_t words[5] = {0, 0, 0, 5, kNoMissionObject};
    std::memcpy(bytes, words, sizeof(words));
    MissionStreamCursor cursor{bytes, bytes + sizeof(words)};
    MissionCharacter character;
    ASSERT_TRUE(character.Init(nullptr, cursor, MissionCharacter::kOtherWord, 4, -1, 0));
    character.Start();
    ScriptNodeWiringActor actor;
    actor.entity = &character;
    ScriptNodePort& port = NodePort();
    float health = -1.0f;
    EXPECT_FALSE(port.GetHealth(&actor, &health));  // not in play: no real character
    EXPECT_EQ(port.ControlStateKind(&actor), -1);

    character.GetGroupLink()->Group()->EnterPlay();
    testkit::KitPedCharacter* real = kit.population.last;
    ASSERT_NE(real, nullptr);
    real->health = 0.25f;
    ASSERT_TRUE(port.GetHealth(&actor, &health));
    EXPECT_FLOAT_EQ(health, 0.25f);
    port.SetHealth(&actor, 0.5f);
    EXPECT_FLOAT_EQ(real->health, 0.5f);
    port.SetHealthDirect(&actor, 0.75f);
    EXPECT_FLOAT_EQ(real->health, 0.75f);
    EXPECT_FALSE(port.HasSelectedWeapon(&actor));
    real->activeKind = 2;
    EXPECT_TRUE(port.HasSelectedWeapon(&actor));

    auto* machine = static_cast<KitStateMachine*>(character.GetControlContext());
    ASSERT_NE(machine, nullptr);
    machine->state = 5;
    EXPECT_EQ(port.ControlStateKind(&actor), 5);
    EXPECT_EQ(port.CharacterVehicle(&actor), machine->GetVehicle());

    actor.entity = nullptr;  // an actor without an entity
    EXPECT_FALSE(port.GetHealth(&actor, &health));
    EXPECT_FALSE(port.CanExit(&actor));
    EXPECT_EQ(port.CharacterVehicle(&actor), nullptr);
    character.GetGroupLink()->Group()->LeavePlay();
    character.Stop();
}

// Vehicle operations: coupling answers the attachment query, the condition the damage state,
// and the pace reaches the vehicle's dynamics.
TEST_F(ScriptNodeWiringTest, VehicleOperationsReachTheVariants) {
    KitVariantScene scene;
    KitVariantModel tractorModel = KitVariantModels::Tractor();
    KitVariantModel trailerModel = KitVariantModels::SemiTrailer(20);
    auto tractor = std::make_unique<TractorUnit>();
    auto trailer = std::make_unique<SemiTrailer>();
    scene.Place(*tractor, tractorModel, Vec4(0, 1, 0, 1));
    scene.Place(*trailer, trailerModel, Vec4(0, 1, -7, 1));
    ScriptNodePort& port = NodePort();
    EXPECT_FALSE(port.HasAttachment(trailer.get()));
    tractor->Couple(trailer.get());
    ASSERT_TRUE(trailer->IsCoupled());
    EXPECT_TRUE(port.HasAttachment(trailer.get()));
    EXPECT_EQ(port.DamageState(tractor.get()), tractor->GetCondition());
    tractor->SetFullDamage();
    EXPECT_EQ(port.DamageState(tractor.get()), tractor->GetCondition());
    EXPECT_NE(port.DamageState(tractor.get()), 0);
    EXPECT_FALSE(port.HasAttachment(nullptr));
    EXPECT_EQ(port.DamageState(nullptr), 0);
    port.SetPace(nullptr, 1.0f);
    tractor->Uncouple();

    // The cheat takes the contact scale to 0.
    KitVariantModel carModel = KitVariantModels::Plain(6);
    CoreVehicle car;
    testkit::PlaceCoreCar(scene, car, carModel, Vec4(20, 1, 0, 1));
    car.SetAppearanceValue0(1.0f);
    port.CheatTreatment(&car);
    EXPECT_FLOAT_EQ(car.appearanceValues[0], 0.0f);

    // The scene's vehicle manager is in its slot; without a model it makes nothing.
    EXPECT_TRUE(port.HasVehicleManager());
    EXPECT_EQ(port.CreateVehicle(9999, Vec4(0, 0, 0, 1), 0.0f, 2), nullptr);
    EXPECT_FALSE(port.IsModelLoaded(9999));
}

TEST_F(ScriptNodeWiringTest, WithoutAVehicleManagerNothingIsMade) {
    ScriptNodePort& port = NodePort();
    EXPECT_FALSE(port.HasVehicleManager());
    EXPECT_FALSE(port.RequestModel(5, 0));
    EXPECT_EQ(port.CreateVehicle(5, Vec4(0, 0, 0, 1), 0.0f, 2), nullptr);
}

// The speed warning's looping sound plays on the sound engine and stops by its handle; a voice
// that went to another sound is left alone.
TEST_F(ScriptNodeWiringTest, WarningsPlayAndStopOnTheSoundEngine) {
    VehicleNodePorts* ports = GetVehicleNodePorts();
    EXPECT_EQ(ports->PlayWarning(3, 0), 0u);  // no engine
    soundkit::SoundBed bed;
    soundkit::Sample looping;
    looping.loop = 0;
    ASSERT_TRUE(bed.Load(3, soundkit::Bank({looping, looping})));
    EXPECT_EQ(ports->PlayWarning(7, 0), 0u);  // no such bank
    const uint32_t handle = ports->PlayWarning(3, 1);
    ASSERT_NE(handle, 0u);
    SoundVoice* voice = bed.engine->Voice(int(handle) - 1);
    ASSERT_NE(voice, nullptr);
    EXPECT_FALSE(voice->IsFree());
    EXPECT_EQ(voice->Bank(), 3);
    EXPECT_EQ(voice->Sample(), 1);
    bed.Tick(5);
    EXPECT_FALSE(voice->IsFree());  // it loops
    ports->StopWarning(handle);
    EXPECT_TRUE(voice->IsFree());
    ports->StopWarning(handle);  // again: nothing
    ports->StopWarning(0);
    ports->StopWarning(100000);
    EXPECT_TRUE(voice->IsFree());
}

// Gunmen through the start-up's wiring, on the real pedestrian population: spawned seated on
// the vehicle, armed, their reload heard, released.
class ScriptNodeGunmenTest : public appkit::BootstrappedPopulation {};

TEST_F(ScriptNodeGunmenTest, GunmenComeFromThePopulationArmedAndGoBack) {
    KitVariantScene scene;
    KitVariantModel model = KitVariantModels::Plain(6);
    CoreVehicle car;
    testkit::PlaceCoreCar(scene, car, model, Vec4(150, 1, 0, 1));
    VehicleNodePorts* ports = GetVehicleNodePorts();
    EXPECT_EQ(ports->SpawnGunman(nullptr, Vec4(0, 0.6f, 0, 1), 0x10, 7), nullptr);
    const int32_t before = population->PoolCount();
    Character* gunman = ports->SpawnGunman(&car, Vec4(0.5f, 0.6f, -1.0f, 1), 0x10, 7);
    ASSERT_NE(gunman, nullptr);
    EXPECT_EQ(population->PoolCount(), before - 1);

    ports->ArmGunman(gunman, 1.25f, 2, 0.66f);
    EXPECT_FLOAT_EQ(gunman->GetYaw(), 1.25f);
    EXPECT_FLOAT_EQ(gunman->DamageScale(), 0.66f);
    WeaponInventory* inventory = nullptr;
    gunman->GetWeaponInventory(&inventory);
    ASSERT_NE(inventory, nullptr);
    Weapon* weapon = inventory->FindKind(2);
    ASSERT_NE(weapon, nullptr);
    EXPECT_TRUE(weapon->IsUnlimited());

    ports->PlayReloadSound(gunman);
    EXPECT_EQ(this->ports->Count("reload 2"), 1);
    ports->ReleaseCharacter(gunman);
    EXPECT_EQ(population->PoolCount(), before);
}

}  // namespace

#include "characters/kit/VehicleUseKit.h"
#include "physics/PhysBody.h"
#include "session/ContactListenerSet.h"
#include "session/PointFlagSet.h"
#include "session/WorldSession.h"
#include "vehicles/kit/VehicleKit.h"
#include "world/LevelServiceFaces.h"

namespace {

// Hands the next spawn the character the test prepared; releases are counted.
struct ScriptNodeHandingPopulation : RootObject {
    Character* next = nullptr;
    int released = 0;
};

MissionCharacterFace* ScriptNodeHandOut(RootObject* population) {
    auto* p = static_cast<ScriptNodeHandingPopulation*>(population);
    Character* c = p->next;
    p->next = nullptr;
    return c;
}

const MissionPopulationFace kScriptNodeHandingFace = {
    [](RootObject*, const void*, int32_t) -> uint32_t { return 0; },
    [](RootObject* p, uint32_t, const Vec4&, float, int32_t, int32_t, int32_t) { return ScriptNodeHandOut(p); },
    [](RootObject* p, uint32_t, AiPositionedObject*, const Vec4&, int32_t, int32_t, int32_t, int32_t) {
        return ScriptNodeHandOut(p);
    },
    [](RootObject* p, const void*, uint32_t, uint32_t, int32_t) { return ScriptNodeHandOut(p); },
    [](RootObject* p, const void*, uint32_t, uint32_t, AiPositionedObject*, int32_t) { return ScriptNodeHandOut(p); },
    [](RootObject* p, MissionCharacterFace*) { ++static_cast<ScriptNodeHandingPopulation*>(p)->released; },
};

// The player object as the world session holds it: its machine, and its control released and
// made again.
using ScriptNodeWiringPlayer = appkit::LoggingPlayer;

// Mission characters of the start-up's wiring whose real characters are the kit's logged
// characters with real control state machines, seated in the kit vehicle or on foot.
class ScriptNodeCharacterWiringTest : public charkit::VehicleUseWorld {
protected:
    void SetUp() override {
        bootstrap.Start();
        VehicleUseWorld::SetUp();
        savedFace = LevelFaces<MissionPopulationFace>::Get(ServiceId::PedPopulation);
        savedPopulation = ServiceTable::Get(ServiceId::PedPopulation);
        ServiceTable::Set(ServiceId::PedPopulation, &population);
        LevelFaces<MissionPopulationFace>::Set(ServiceId::PedPopulation, &kScriptNodeHandingFace);
    }
    void TearDown() override {
        for (auto& m : missionCharacters) {
            m->GetGroupLink()->Group()->LeavePlay();
            m->Stop();
        }
        missionCharacters.clear();
        LevelFaces<MissionPopulationFace>::Set(ServiceId::PedPopulation, savedFace);
        ServiceTable::Set(ServiceId::PedPopulation, savedPopulation);
        VehicleUseWorld::TearDown();
        bootstrap.Stop();
    }
    // A mission character in play over the logged character (in the kit vehicle, or `seat`,
    // when seated).
    MissionCharacter* InPlay(charkit::LoggedCharacter* real, bool seated, VehicleEntityBase* seat = nullptr) {
        alignas(64) static uint8_t bytes[64] = {};
        const uint32_t words[5] = {0, 0, 0, 5, kNoMissionObject};
        std::memcpy(bytes, words, sizeof(words));
        MissionStreamCursor cursor{bytes, bytes + sizeof(words)};
        missionCharacters.push_back(std::make_unique<MissionCharacter>());
        MissionCharacter* m = missionCharacters.back().get();
        if (!m->Init(nullptr, cursor, MissionCharacter::kOtherWord, 4, -1, 0)) return nullptr;
        m->Start();
        if (seated) m->SetSeat(seat ? seat : &vehicle);
        population.next = real;
        m->GetGroupLink()->Group()->EnterPlay();
        return m;
    }
    ControlStateMachineImpl* Machine(MissionCharacter* m) {
        return static_cast<ControlStateMachineImpl*>(m->GetControlContext());
    }

    GameBootstrap bootstrap;
    ScriptNodeHandingPopulation population;
    const MissionPopulationFace* savedFace = nullptr;
    RootObject* savedPopulation = nullptr;
    std::vector<std::unique_ptr<MissionCharacter>> missionCharacters;
};

class ScriptNodeWiringCharacterActor : public MissionEntityTemplate {
public:
    explicit ScriptNodeWiringCharacterActor(MissionEntity* e) : MissionEntityTemplate(0x7FFFFu), entity(e) {}
    MissionEntityTemplate* Load(PropertySource*, uint32_t, int64_t) override { return this; }
    MissionStreamObject* Spawn(ObjectId, MissionRecordReader*, MissionStreamCursor&) override { return nullptr; }
    void* GetInterface(int32_t kind) override { return entity ? entity->GetInterface(kind) : nullptr; }
    MissionEntity* entity;
};

// The watch and actor nodes' character queries read the real character: its lock, animation
// condition, drive mode and sitting; its position, look target and exits are set through it and
// its machine.
TEST_F(ScriptNodeCharacterWiringTest, CharacterQueriesAndSettingsReachTheRealCharacter) {
    charkit::LoggedCharacter* real = NewCharacter(Vec4(20, 0, 0, 1), 4);
    MissionCharacter* m = InPlay(real, false);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->RealCharacter(), real);
    ASSERT_NE(Machine(m), nullptr);
    ScriptNodeWiringCharacterActor actor(m);
    ScriptNodePort& port = NodePort();

    real->SetLocked(1);
    EXPECT_TRUE(port.IsLocked(&actor));
    real->SetLocked(0);
    EXPECT_FALSE(port.IsLocked(&actor));
    const struct {
        int32_t condition, drive;
        bool seated;
    } states[] = {
        {Character::kStanding, 0, false},
        {5, 0, false},
        {Character::kSitting, 0, true},
        {Character::kStanding, 14, false},  // in a vehicle's seat is not sitting down
    };
    for (const auto& s : states) {
        real->condition = s.condition;
        real->drive = s.drive;
        EXPECT_EQ(port.AnimCondition(&actor), s.condition);
        EXPECT_EQ(port.DriveMode(&actor), s.drive);
        EXPECT_EQ(port.IsSeated(&actor), s.seated) << s.condition << " " << s.drive;
    }
    real->condition = Character::kStanding;
    real->drive = 0;

    // On foot: nothing to leave, nothing to cancel; the switch is the machine's exit permission.
    EXPECT_EQ(port.ControlStateKind(&actor), 1);
    EXPECT_FALSE(port.MayCancelExit(&actor));
    port.RequestExit(&actor, 0, 0);
    Machine(m)->Update();
    EXPECT_EQ(port.ControlStateKind(&actor), 1);
    port.SetControlSwitch(&actor, false);
    EXPECT_FALSE(Machine(m)->ExitAllowed());
    port.SetControlSwitch(&actor, true);
    EXPECT_TRUE(Machine(m)->ExitAllowed());

    port.PlaceCharacterAt(&actor, Vec4(3, 0, 4, 1));
    Mat44 transform;
    real->Character::GetTransform(&transform);
    EXPECT_FLOAT_EQ(transform.Row(3).x, 3.0f);
    EXPECT_FLOAT_EQ(transform.Row(3).z, 4.0f);
    port.LookAt(&actor, Vec4(3, 2, 14, 1));
    port.StopLookAt(&actor);

    // An actor without a character answers the neutral values and is left alone.
    ScriptNodeWiringCharacterActor nobody(nullptr);
    EXPECT_FALSE(port.IsLocked(&nobody));
    EXPECT_FALSE(port.IsSeated(&nobody));
    EXPECT_EQ(port.AnimCondition(&nobody), 0);
    port.PlaceCharacterAt(&nobody, Vec4(1, 1, 1, 1));
    port.LookAt(&nobody, Vec4(1, 1, 1, 1));
    port.ForceExit(&nobody, true);
    port.RequestExit(&nobody, 5, 2);
}

// Exits of a seated character: a request goes to its machine's occupant control (refused while
// the switch forbids exits), an exit is cancellable until the seat is left, and a forced exit
// puts it out at once.
TEST_F(ScriptNodeCharacterWiringTest, ExitsGoThroughTheSeatedCharactersMachine) {
    charkit::LoggedCharacter* real = NewCharacter(Vec4(10, 0, 0, 1), 4);
    real->drive = 14;
    MissionCharacter* m = InPlay(real, true);
    ASSERT_NE(m, nullptr);
    ControlStateMachineImpl* machine = Machine(m);
    ASSERT_NE(machine, nullptr);
    ScriptNodeWiringCharacterActor actor(m);
    ScriptNodePort& port = NodePort();
    const int32_t seatedKind = port.ControlStateKind(&actor);
    ASSERT_TRUE(seatedKind == 4 || seatedKind == 5) << seatedKind;
    EXPECT_EQ(port.CharacterVehicle(&actor), &vehicle);

    port.SetControlSwitch(&actor, false);
    port.RequestExit(&actor, 0, 0);
    machine->Update();
    EXPECT_EQ(port.ControlStateKind(&actor), seatedKind);
    port.SetControlSwitch(&actor, true);
    port.RequestExit(&actor, 0, 0);
    vehicle.speed = 2.0f;  // too fast to get out: the exit waits in the seat
    vehicle.velocity = Vec4(0, 0, 2, 0);
    machine->Update();
    EXPECT_EQ(port.ControlStateKind(&actor), 6);
    EXPECT_TRUE(port.MayCancelExit(&actor));

    vehicle.speed = 0.0f;
    vehicle.velocity = Vec4(0, 0, 0, 0);
    port.ForceExit(&actor, false);
    for (int i = 0; i < 20 && port.ControlStateKind(&actor) != 1; ++i) machine->Update();
    EXPECT_EQ(port.ControlStateKind(&actor), 1);
    EXPECT_FALSE(port.MayCancelExit(&actor));
}

class ScriptNodePressingCharacter : public charkit::LoggedCharacter {
public:
    int32_t PressButton(int32_t kind) override {
        Note("press " + std::to_string(kind));
        return 1;
    }
};

// The player of the world session: a switch press is the player's character's button, the
// cut-scene's halt releases its control and zeroes its vehicle's input, the release makes the
// control again.
TEST_F(ScriptNodeCharacterWiringTest, PlayerPressesHaltsAndIsReleased) {
    ScriptNodePort& port = NodePort();
    port.PlayerPressButton();  // no session: nothing
    port.HaltPlayer();
    port.ReleasePlayer();
    auto* session = CreateService<WorldSession>(ServiceId::WorldSession);
    ASSERT_NE(session, nullptr);
    ScriptNodeWiringPlayer player;
    session->AttachPlayer(&player);
    port.PlayerPressButton();  // no machine yet

    auto* walker = new ScriptNodePressingCharacter();
    walker->InitAtPosition(Vec4(0, 0, 0, 1), 0.0f, PlayerModel(), 0, Character::kStanding, Character::kActIdle, 0);
    characters.push_back(walker);
    player.context = OnFoot(walker);
    port.PlayerPressButton();
    EXPECT_EQ(walker->With("press"), (std::vector<std::string>{"press 0"}));
    port.HaltPlayer();
    port.ReleasePlayer();
    EXPECT_EQ(player.log, (std::vector<std::string>{"release", "ensure"}));
    EXPECT_TRUE(vehicle.inputs.empty());  // on foot: no vehicle to stop

    charkit::LoggedCharacter* driver = NewCharacter(Vec4(10, 0, 0, 1));
    player.context = Seated(driver, 1);
    DriveControls moving{};
    moving.values[0] = 1.0f;
    vehicle.SetDriveControls(moving);
    vehicle.inputs.clear();
    port.HaltPlayer();
    ASSERT_EQ(vehicle.inputs.size(), 1u);
    EXPECT_EQ(vehicle.inputs[0].flags, 1);
    for (float v : vehicle.inputs[0].values) EXPECT_EQ(v, 0.0f);
    session->AttachPlayer(nullptr);
    ServiceTable::Destroy(ServiceId::WorldSession);
}

// An impact watch listens on the mission's contact listener set: a contact with its body is an
// impact of the other body at the contact's speed; the set's five places bound the watches.
class ScriptNodeImpactWatch : public ScriptImpactListener {
public:
    int64_t WatchedId() override { return watched; }
    void OnImpact(int64_t other, float force) override { impacts.push_back({other, force}); }
    int64_t watched = 0;
    std::vector<std::pair<int64_t, float>> impacts;
};

TEST_F(ScriptNodeWiringTest, ImpactWatchesHearTheMissionsContacts) {
    ScriptNodeImpactWatch watch;
    alignas(16) static uint8_t bodies[3][64];
    auto* a = reinterpret_cast<PhysBody*>(bodies[0]);
    auto* b = reinterpret_cast<PhysBody*>(bodies[1]);
    auto* c = reinterpret_cast<PhysBody*>(bodies[2]);
    watch.watched = int64_t(reinterpret_cast<uintptr_t>(a));
    ScriptNodePort& port = NodePort();
    EXPECT_FALSE(port.AddImpactListener(&watch));  // no set
    auto* contacts = CreateService<ContactListenerSet>(ServiceId::ContactListenerSet);
    ASSERT_NE(contacts, nullptr);
    ASSERT_TRUE(port.AddImpactListener(&watch));
    const Vec4 velocity(3.0f, 0.0f, 4.0f, 0.0f);
    contacts->Notify(b, a, &velocity, 0);
    contacts->Notify(b, c, &velocity, 0);  // not the watched body
    ASSERT_EQ(watch.impacts.size(), 1u);
    EXPECT_EQ(watch.impacts[0].first, int64_t(reinterpret_cast<uintptr_t>(b)));
    EXPECT_FLOAT_EQ(watch.impacts[0].second, 5.0f);
    port.RemoveImpactListener(&watch);
    EXPECT_EQ(contacts->Count(), 0u);
    contacts->Notify(b, a, &velocity, 0);
    EXPECT_EQ(watch.impacts.size(), 1u);

    std::vector<ScriptNodeImpactWatch> more(6);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(port.AddImpactListener(&more[i])) << i;
    EXPECT_FALSE(port.AddImpactListener(&more[5]));
    for (auto& w : more) port.RemoveImpactListener(&w);
    EXPECT_EQ(contacts->Count(), 0u);
    ServiceTable::Destroy(ServiceId::ContactListenerSet);
}

// Object activities 8 and 9 put the object's position in the mission's point list and take it
// out again.
TEST_F(ScriptNodeWiringTest, MissionPositionsGoToThePointList) {
    testkit::StageLog log;
    testkit::StageActor object(&log);
    object.stage.position = Vec4(12.0f, 1.0f, -3.0f, 1.0f);
    NodePort().AddMissionPosition(&object);  // no list: nothing
    auto* points = CreateService<PointFlagSet>(ServiceId::PointFlagSet);
    ASSERT_NE(points, nullptr);
    NodePort().AddMissionPosition(&object);
    ASSERT_EQ(points->Count(), 1u);
    EXPECT_FALSE(points->IsFlagged(object.stage.position));
    points->SetFlag(object.stage.position, 1);
    EXPECT_TRUE(points->IsFlagged(object.stage.position));
    object.stage.kinds &= ~(1u << 6);  // no placed-object interface: nothing
    NodePort().RemoveMissionPosition(&object);
    EXPECT_EQ(points->Count(), 1u);
    object.stage.kinds |= 1u << 6;
    NodePort().RemoveMissionPosition(&object);
    EXPECT_EQ(points->Count(), 0u);
    ServiceTable::Destroy(ServiceId::PointFlagSet);
}

// Tyres burst at each wheel's own point; a burst tyre, a wheel the body lacks or an index past 5
// is skipped.
struct ScriptNodeTyreBuffer : RingVertexBuffer {
    void Update(const RingBufferBlock&) override {}
};

TEST_F(ScriptNodeWiringTest, TyresBurstWheelByWheelAndActivitiesOperateTheVehicle) {
    KitWorld world;
    ScriptNodeTyreBuffer buffer;
    VehicleManager manager;
    manager.InitDeformStores(&buffer, &buffer);
    testkit::TyreCar tyres(world.world, &manager);
    CoreVehicle& car = tyres.car;
    KitDynamics& dynamics = tyres.dynamics;
    ScriptNodePort& port = NodePort();

    const struct {
        int32_t wheel;
        bool burst;
        uint8_t flags[4];  // every wheel's burst flag afterwards
    } steps[] = {
        {0, true, {1, 0, 0, 0}}, {2, true, {1, 0, 1, 0}}, {2, false, {1, 0, 1, 0}},
        {4, false, {1, 0, 1, 0}}, {6, false, {1, 0, 1, 0}}, {-1, false, {1, 0, 1, 0}},
        {3, true, {1, 0, 1, 1}}, {1, true, {1, 1, 1, 1}},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(port.BurstTyre(&car, s.wheel), s.burst) << s.wheel;
        for (int w = 0; w < 4; ++w) EXPECT_EQ(car.GetWheelFlagA(w), s.flags[w]) << s.wheel << " " << w;
    }
    EXPECT_FALSE(port.BurstTyre(nullptr, 0));

    // Activity 12 clears the control record; 15 parks (the dynamics sleep); 17-19 set the
    // control channels 50, 51, 78 and 79.
    DriveControls held{};
    car.SetOverrideControls(1, &held);
    port.VehicleActivity(&car, 12);
    EXPECT_EQ(car.GetOverrideFlag(), 0);
    dynamics.calls.clear();
    port.VehicleActivity(&car, 15);
    EXPECT_NE(dynamics.calls.find("disable;"), std::string::npos);
    // 10, 11 switch the model's body flag, 13, 14 its engine flag; 16 resets the colour.
    const struct {
        int32_t activity;
        const char* call;
    } switches[] = {{10, "bodyflag=1.000000;"}, {11, "bodyflag=0.000000;"},
                    {13, "eventflag=1.000000;"}, {14, "eventflag=0.000000;"}};
    for (const auto& c : switches) {
        dynamics.calls.clear();
        port.VehicleActivity(&car, c.activity);
        EXPECT_EQ(dynamics.calls, c.call) << c.activity;
    }
    EXPECT_EQ(car.bodyFlag, 0);
    port.VehicleActivity(&car, 10);
    EXPECT_EQ(car.bodyFlag, 1);
    car.colour[0] = car.colour[1] = car.colour[2] = 0.5f, car.colour[3] = 0.25f;
    port.VehicleActivity(&car, 16);
    EXPECT_EQ(car.colour[0], 0.0f);
    EXPECT_EQ(car.colour[1], 0.0f);
    EXPECT_EQ(car.colour[2], 0.0f);
    EXPECT_EQ(car.colour[3], 1.0f);
    ASSERT_GT(car.model.lists[VehicleModelBinding::kLightList].pairCount, 0);
    const struct {
        int32_t activity;
        uint8_t on, forced;
    } channels[] = {{17, 1, 1}, {18, 0, 1}, {17, 1, 1}, {19, 0, 0}};
    for (int32_t type : {50, 51, 78, 79}) {
        car.lightSetup[0].type = type;
        for (const auto& c : channels) {
            port.VehicleActivity(&car, c.activity);
            EXPECT_EQ(car.lights[0].on, c.on) << type << " " << c.activity;
            EXPECT_EQ(car.lights[0].forced, c.forced) << type << " " << c.activity;
        }
    }
    car.TeardownParts();
    if (car.deformData) car.ReleaseDeformData();
    manager.ReleaseDeformStores();
}

// Activity 7 hands the object's vehicle the stopped input record.
TEST_F(ScriptNodeCharacterWiringTest, ActivitySevenStopsTheVehiclesInput) {
    ScriptNodePort& port = NodePort();
    port.VehicleActivity(&vehicle, 7);
    ASSERT_EQ(vehicle.inputs.size(), 1u);
    EXPECT_EQ(vehicle.inputs[0].flags, 1);
    port.VehicleActivity(nullptr, 7);
    EXPECT_EQ(vehicle.inputs.size(), 1u);
}

}  // namespace

#include "core/TaskList.h"
#include "platform/Debug.h"
#include "session/kit/PadRecordingWriter.h"

namespace {

class ScriptNodeWiringVehicleActor : public MissionEntityTemplate {
public:
    explicit ScriptNodeWiringVehicleActor(MissionEntity* e) : MissionEntityTemplate(0x7FFFFu), entity(e) {}
    MissionEntityTemplate* Load(PropertySource*, uint32_t, int64_t) override { return this; }
    MissionStreamObject* Spawn(ObjectId, MissionRecordReader*, MissionStreamCursor&) override { return nullptr; }
    void* GetInterface(int32_t kind) override { return entity->GetInterface(kind); }
    MissionEntity* entity;
};

// Pad recordings: made at load from the mission's recordings folder, attached to a seated
// character they drive its vehicle through the player list, stopped by the character's actor,
// given back by their node.
TEST_F(ScriptNodeCharacterWiringTest, PadRecordingsDriveTheCharactersVehicleUntilStopped) {
    // The character world's file services and task list load the recording.
    auto* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList);
    ASSERT_NE(tasks, nullptr);
    auto* list = CreateService<PadRecordingPlayerList>(ServiceId::PadRecordingPlayerList);
    folder.Write("Missions/Recordings/R.PAD", testkit::PadRecordingWriter().Rate(25).Samples(8, {}).Write());

    charkit::LoggedCharacter* driver = NewCharacter(Vec4(10, 0, 0, 1), 4);
    driver->drive = 1;
    MissionCharacter* m = InPlay(driver, true);
    ASSERT_NE(m, nullptr);
    ScriptNodeWiringCharacterActor actor(m);
    MissionVehicle truck;
    ScriptNodeWiringVehicleActor truckActor(&truck);
    auto& wiring = static_cast<ScriptNodeWiring&>(NodePort());
    ScriptNodePort& port = NodePort();

    EXPECT_EQ(port.CreatePadPlayer(nullptr, "..\\R.PAD", 1, false) != nullptr, true);  // made, no file
    RootObject* refused = wiring.PadSlotAt(0).recording;
    EXPECT_EQ(static_cast<PadRecording*>(refused)->Recording(), nullptr);
    RootObject* handle = port.CreatePadPlayer(&truckActor, "R.PAD", 1, false);
    ASSERT_NE(handle, nullptr);
    tasks->Run();
    ASSERT_NE(static_cast<PadRecording*>(handle)->Recording(), nullptr);

    // The recording makes the character's group anew: the population hands the driver again.
    population.next = driver;
    port.AttachPadPlayer(&actor, handle);
    EXPECT_EQ(population.released, 1);
    EXPECT_EQ(truck.SpawnMode(), MissionVehicleBase::kModeConfiguration);
    ASSERT_EQ(list->Count(), 1);
    EXPECT_TRUE(list->At(0)->IsAttached());
    EXPECT_EQ(list->At(0)->Vehicle(), &vehicle);
    port.StopPadPlayback(&actor);
    EXPECT_EQ(list->Count(), 0);
    port.StopPadPlayback(&actor);  // nothing attached any more

    // A second attach replaces a running one; the node's destruction gives both back.
    port.AttachPadPlayer(&actor, handle);
    port.AttachPadPlayer(&actor, refused);  // nothing to play: the first stops all the same
    EXPECT_EQ(list->Count(), 0);
    port.DestroyPadPlayer(handle);
    port.DestroyPadPlayer(refused);
    port.DestroyPadPlayer(handle);  // already given back
    for (int i = 0; i < ScriptNodeWiring::kPadSlots; ++i) EXPECT_EQ(wiring.PadSlotAt(i).recording, nullptr);

    ServiceTable::Destroy(ServiceId::PadRecordingPlayerList);
}

// A rider's group leaving play takes its machine and then its vehicle: the playback lets go of
// the vehicle while it still exists and drives nothing afterwards, not even once the rider is
// back in play in a vehicle.
TEST_F(ScriptNodeCharacterWiringTest, PadPlaybackLetsGoWhenItsRiderLeavesPlay) {
    auto* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList);
    ASSERT_NE(tasks, nullptr);
    auto* list = CreateService<PadRecordingPlayerList>(ServiceId::PadRecordingPlayerList);
    folder.Write("Missions/Recordings/R.PAD", testkit::PadRecordingWriter().Rate(25).Samples(8, {}).Write());
    auto car = std::make_unique<charkit::KitSeatVehicle>();
    car->dynamics = &model;
    car->Place(Vec4(30, 0, 0, 1));

    charkit::LoggedCharacter* driver = NewCharacter(Vec4(30, 0, 0, 1), 4);
    driver->drive = 1;
    MissionCharacter* m = InPlay(driver, true, car.get());
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->GetControlContext()->GetVehicle(), car.get());
    ScriptNodeWiringCharacterActor actor(m);
    ScriptNodePort& port = NodePort();
    RootObject* handle = port.CreatePadPlayer(nullptr, "R.PAD", 1, false);
    ASSERT_NE(handle, nullptr);
    tasks->Run();
    population.next = driver;
    port.AttachPadPlayer(&actor, handle);
    ASSERT_EQ(list->Count(), 1);
    PadRecordingPlayer* player = list->At(0);
    ASSERT_TRUE(player->IsAttached());
    EXPECT_EQ(car->partsQuery, 1);
    list->Tick();
    const size_t driven = car->inputs.size();
    EXPECT_GT(driven, 0u);

    m->GetGroupLink()->Group()->LeavePlay();
    EXPECT_FALSE(player->IsAttached());
    EXPECT_EQ(player->Vehicle(), nullptr);
    EXPECT_EQ(car->partsQuery, 0) << "given back while the vehicle still exists";
    // Back in play in the same seat with a new machine: the playback stays stopped.
    population.next = driver;
    m->GetGroupLink()->Group()->EnterPlay();
    ASSERT_EQ(m->GetControlContext()->GetVehicle(), car.get());
    list->Tick();
    EXPECT_FALSE(player->IsAttached());
    EXPECT_EQ(car->inputs.size(), driven);
    m->GetGroupLink()->Group()->LeavePlay();
    car.reset();  // the mission vehicle despawns
    list->Tick();
    port.StopPadPlayback(&actor);
    EXPECT_EQ(list->Count(), 0);
    port.DestroyPadPlayer(handle);
    ServiceTable::Destroy(ServiceId::PadRecordingPlayerList);
}

// Equipment goes to the character's weapons by slot; an animation request is the character's
// action request {id, no turn, no pitch, ground checked}.
TEST_F(ScriptNodeCharacterWiringTest, EquipmentAndAnimationRequestsReachTheCharacter) {
    charkit::LoggedCharacter* real = NewCharacter(Vec4(20, 0, 0, 1), 4);
    MissionCharacter* m = InPlay(real, false);
    ASSERT_NE(m, nullptr);
    ScriptNodeWiringCharacterActor actor(m);
    real->log.clear();
    NodePort().RequestAnimation(&actor, 194 + 12, 1);
    EXPECT_EQ(real->With("request"), (std::vector<std::string>{"request 206 0 0 1"}));
    NodePort().AddEquipment(&actor, 3, 2);
    WeaponInventory* inventory = nullptr;
    real->GetWeaponInventory(&inventory);
    ASSERT_NE(inventory, nullptr);
    EXPECT_NE(inventory->FindKind(3), nullptr);
    EXPECT_EQ(platform::headless::DebugLog(), "");
    ScriptNodeWiringCharacterActor nobody(nullptr);
    NodePort().RequestAnimation(&nobody, 200, 1);
    NodePort().AddEquipment(&nobody, 3, 2);
}

}  // namespace

#include "cameras/ChaseCamera.h"
#include "cameras/CameraSubjects.h"
#include "cameras/MountCameras.h"
#include "cameras/OnFootCameras.h"
#include "cameras/PlayerKindCameras.h"
#include "cameras/RotatingCamera.h"
#include "cameras/TargetCameras.h"
#include "cameras/kit/CameraSubjectKit.h"
#include "script/PresentationNodes.h"
#include "session/kit/EntityKit.h"

namespace {

class ScriptNodeTeleportDynamics : public KitDynamics {
public:
    using KitDynamics::KitDynamics;
    void Teleport(Vec4 p, Quat q, Vec4 v) override {
        ++teleports;
        position = p;
        orientation = q;
        velocity = v;
    }
    int teleports = 0;
    Vec4 position{0, 0, 0, 0}, velocity{0, 0, 0, 0};
    Quat orientation = Quat::Identity();
};

// A character's vehicle moved to a target: the body takes the place and orientation, and the
// speed only while active; without terrain under it the height stays. Script cameras: the
// rotating camera circles the target's vehicle, the thrill camera looks at it; the player-camera
// types and targets without a vehicle or character make none.
TEST_F(ScriptNodeWiringTest, PlacementTeleportsTheBodyAndCamerasFollowTheTarget) {
    KitWorld world;
    ScriptNodeTyreBuffer buffer;
    VehicleManager manager;
    manager.InitDeformStores(&buffer, &buffer);
    std::unique_ptr<KitModel> model = KitCar::Builder().Build();
    ScriptNodeTeleportDynamics dynamics(world.world);
    CoreVehicle car;
    KitBind(car, dynamics, *model, &manager);
    ScriptNodePort& port = NodePort();

    Mat44 turned = Mat44::Identity();
    turned.m[0][0] = 0.0f, turned.m[0][2] = -1.0f, turned.m[2][0] = 1.0f, turned.m[2][2] = 0.0f;
    Quat expected;
    expected.FromMatrix(turned);
    const struct {
        int32_t mode;
        bool project;
        float speed;
    } cases[] = {
        {DynamicsModel::kModeActive, false, 3.0f},
        {DynamicsModel::kModeActive, true, 3.0f},  // no terrain: the height given
        {DynamicsModel::kModeDisabled, false, 0.0f},
    };
    for (const auto& c : cases) {
        dynamics.mode = c.mode;
        const int before = dynamics.teleports;
        port.SetVehicleState(&car, Vec4(5, 2, -7, 0), turned, Vec4(0, 0, 3, 0), c.project);
        ASSERT_EQ(dynamics.teleports, before + 1);
        EXPECT_EQ(dynamics.position.x, 5.0f);
        EXPECT_EQ(dynamics.position.y, 2.0f);
        EXPECT_EQ(dynamics.position.w, 1.0f);
        EXPECT_EQ(dynamics.velocity.z, c.speed) << c.mode;
        EXPECT_FLOAT_EQ(dynamics.orientation.y, expected.y);
        EXPECT_NE(dynamics.orientation.y, 0.0f);
    }
    port.SetVehicleState(nullptr, Vec4(0, 0, 0, 1), turned, Vec4(0, 0, 0, 0), false);

    testkit::StageLog log;
    testkit::StageActor target(&log);
    target.stage.vehicle = &car;
    CameraInterface* rotating = port.MakeCamera(2, -1, &target, 1.0f, 0.0f, 1.0f);
    ASSERT_NE(rotating, nullptr);
    EXPECT_EQ(static_cast<RotatingCamera*>(rotating)->vehicle, &car);
    EXPECT_FLOAT_EQ(static_cast<RotatingCamera*>(rotating)->orbitRate, ScriptNodeWiring::kScriptOrbitRate);
    DestroyPooled(rotating);
    CameraInterface* thrill = port.MakeCamera(13, -1, &target, 2.0f, 0.5f, 1.0f);
    EXPECT_NE(thrill, nullptr);
    if (thrill) DestroyPooled(thrill);
    EXPECT_EQ(port.MakeCamera(5, -1, &target, 1.0f, 0.0f, 1.0f), nullptr);  // no kind: nothing
    EXPECT_EQ(port.MakeCamera(2, -1, nullptr, 1.0f, 0.0f, 1.0f), nullptr);
    target.stage.vehicle = nullptr;
    EXPECT_EQ(port.MakeCamera(2, -1, &target, 1.0f, 0.0f, 1.0f), nullptr);
    EXPECT_EQ(port.MakeCamera(13, -1, &target, 1.0f, 0.0f, 1.0f), nullptr);  // no vehicle, no character
    car.TeardownParts();
    if (car.deformData) car.ReleaseDeformData();
    manager.ReleaseDeformStores();
}

// Camera types 5-11 ask for the player-camera kinds through the wiring: each kind is its own
// camera for the target's vehicle, and the on-foot one for a character; a kind outside the set
// and a target with neither make none.
TEST_F(ScriptNodeWiringTest, PlayerCameraTypesMakeTheirKindForVehicleOrCharacter) {
    KitWorld world;
    ScriptNodeTyreBuffer buffer;
    VehicleManager manager;
    manager.InitDeformStores(&buffer, &buffer);
    std::unique_ptr<KitModel> model = KitCar::Builder().Build();
    KitDynamics dynamics(world.world);
    CoreVehicle car;
    KitBind(car, dynamics, *model, &manager);
    ScriptNodePort& port = NodePort();
    testkit::StageLog log;
    testkit::StageActor vehicleTarget(&log);
    vehicleTarget.stage.vehicle = &car;
    KitCharacter walker(Vec4(3, 0, 4, 1));
    entitykit::PlacedEntity onFoot;
    onFoot.realCharacter = &walker;
    entitykit::Actor characterTarget(&onFoot);
    CreationCounts made;

    enum Made { kChase, kMount, kRear, kMarker, kCircle, kTripod, kEye, kOrbit };
    const struct {
        int32_t type, kind;
        Made vehicleCamera, footCamera;
        int32_t marker;
    } cases[] = {
        {5, 19, kRear, kEye, 0},     {6, 20, kMarker, kEye, 23}, {7, 21, kMarker, kEye, 21},
        {8, 18, kMount, kEye, 0},    {9, 22, kCircle, kOrbit, 0}, {10, 23, kTripod, kTripod, 0},
        {11, 16, kChase, kOrbit, 0},
    };
    const ObjectId classOf[] = {ObjectId::HeadingFollowCamera, ObjectId::VehicleMountCamera,
                                ObjectId::VehicleMountCamera,  ObjectId::MarkerCamera,
                                ObjectId::RotatingCamera,      ObjectId::TargetCamera,
                                ObjectId::EyeCamera,           ObjectId::OrbitCamera};
    const auto check = [&](CameraInterface* camera, Made kind, int32_t marker, const char* what, int32_t type) {
        ASSERT_NE(camera, nullptr) << what << " type " << type;
        EXPECT_EQ(made[classOf[kind]], 1) << what << " type " << type;
        switch (kind) {
        case kChase: EXPECT_EQ(static_cast<HeadingFollowCamera*>(camera)->vehicle, &car); break;
        case kMount:
        case kRear: {
            auto* mount = static_cast<VehicleMountCamera*>(camera);
            EXPECT_EQ(mount->vehicle, &car);
            EXPECT_EQ(mount->lookingBack != 0, kind == kRear) << type;
            break;
        }
        case kMarker: {
            const Vec4 at = VehicleMarker(&car, marker);
            EXPECT_EQ(static_cast<MarkerCamera*>(camera)->localMatrix.m[3][0], at.x) << type;
            EXPECT_EQ(static_cast<MarkerCamera*>(camera)->localMatrix.m[3][2], at.z) << type;
            break;
        }
        case kCircle: EXPECT_FLOAT_EQ(static_cast<RotatingCamera*>(camera)->orbitRate, kPlayerKindOrbitRate); break;
        case kTripod: EXPECT_FLOAT_EQ(static_cast<TargetCamera*>(camera)->zoom, 2.0f) << what; break;
        case kEye: EXPECT_EQ(static_cast<EyeCamera*>(camera)->character, &walker) << type; break;
        case kOrbit: {
            auto* orbit = static_cast<OrbitCamera*>(camera);
            EXPECT_EQ(orbit->character, &walker);
            EXPECT_FLOAT_EQ(orbit->orbitRate, type == 9 ? kPlayerKindOrbitRate : 0.0f);
            break;
        }
        }
        DestroyPooled(camera);
    };
    for (const auto& c : cases) {
        ASSERT_EQ(CameraNode::PlayerCameraKind(c.type), c.kind);
        made.Reset();
        check(port.MakeCamera(c.type, c.kind, &vehicleTarget, 1.0f, 0.0f, 1.0f), c.vehicleCamera, c.marker,
              "vehicle", c.type);
        made.Reset();
        check(port.MakeCamera(c.type, c.kind, &characterTarget, 1.0f, 0.0f, 1.0f), c.footCamera, c.marker,
              "character", c.type);
    }
    EXPECT_EQ(port.MakeCamera(5, 17, &vehicleTarget, 1.0f, 0.0f, 1.0f), nullptr);
    EXPECT_EQ(port.MakeCamera(5, 24, &characterTarget, 1.0f, 0.0f, 1.0f), nullptr);
    onFoot.realCharacter = nullptr;
    EXPECT_EQ(port.MakeCamera(11, 16, &characterTarget, 1.0f, 0.0f, 1.0f), nullptr);
    car.TeardownParts();
    if (car.deformData) car.ReleaseDeformData();
    manager.ReleaseDeformStores();
}

}  // namespace
