#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "ai/PursuitSystem.h"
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
#include "characters/kit/PopulationWorld.h"
#include "script/kit/VehicleNodeKit.h"
#include "vehicles/CoreVehicle.h"
#include "frontend/HudFixture.h"
#include "frontend/OverlayTaskList.h"
#include "frontend/StorySequencer.h"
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
class ScriptNodeGunmenTest : public charkit::PopulationWorld {
protected:
    void SetUp() override {
        bootstrap.Start();
        charkit::PopulationWorld::SetUp();
    }
    void TearDown() override {
        charkit::PopulationWorld::TearDown();
        bootstrap.Stop();
    }
    GameBootstrap bootstrap;
};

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
