#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "dynamics/DynamicsModel.h"
#include "physics/PhysBody.h"
#include "session/MissionCharacter.h"
#include "session/MissionCharacterTemplate.h"
#include "session/kit/StateBlockWriter.h"
#include "session/MissionObjectSet.h"
#include "session/kit/CharacterKit.h"
#include "session/kit/MissionVehicleKit.h"
#include "world/LevelSetup.h"

namespace {

using testkit::CharacterStandIns;
using testkit::MissionVehicleScene;

// A free ride starting at (4, 0, 9) facing 0.5 in the given model.
struct FreeRideSetup : LevelSetup {
    bool IsFreeRideMode() override { return freeRide; }
    void StartPosition(Vec4* out) override { *out = Vec4(4.0f, 0.0f, 9.0f, 0.5f); }
    int32_t VehicleModel() override { return model; }
    bool freeRide = true;
    // Differs from the character's own model 5 in the stream, so the two cannot be mistaken for
    // each other.
    int32_t model = 6;
};

struct PlayerTest : ::testing::Test {
    void SetUp() override { ServiceTable::Set(ServiceId::LevelSetup, &setup); }
    // The setup is a member of the fixture and not a created service, so its slot is cleared and
    // not destroyed.
    void TearDown() override { ServiceTable::Clear(ServiceId::LevelSetup); }
    std::unique_ptr<MissionCharacter> Player() {
        // The record takes 20 bytes: three position floats, the model, and the mission object to
        // sit in. The buffer is static, so the bytes remain after the character is returned.
        alignas(64) static uint8_t words[32];
        const float xyz[3] = {1.0f, 2.0f, 3.0f};
        std::memcpy(words, xyz, 12);
        // kNoMissionObject names no vehicle, so a seat can only come from the free ride.
        const uint32_t rest[2] = {5, kNoMissionObject};
        std::memcpy(words + 12, rest, 8);
        MissionStreamCursor cursor{words, words + 20};
        auto c = std::make_unique<MissionCharacter>();
        EXPECT_TRUE(c->Init(nullptr, cursor, MissionCharacter::kPlayerWord, 0, -1, 0));
        return c;
    }

    MissionVehicleScene scene;
    CharacterStandIns kit;
    FreeRideSetup setup;
};

TEST_F(PlayerTest, FreeRideStartsThePlayerInANewVehicle) {
    auto c = Player();
    c->Start();
    ASSERT_EQ(scene.hook.cars.size(), 1u);
    VehicleEntityBase* car = scene.hook.cars[0];
    ASSERT_EQ(scene.trafficAdded.size(), 1u);
    EXPECT_EQ(scene.trafficAdded[0], car);
    ASSERT_FALSE(kit.population.log.empty());
    // rfind from position 0 tests for a prefix. The text ends at the place, which is left
    // uncompared.
    EXPECT_EQ(kit.population.log[0].rfind("spawnCharacter model=0xba125961 source=1 at=", 0), 0u)
        << kit.population.log[0];
    EXPECT_NE(kit.population.log[0].find(" 1 class=0 action=76 cat=0"), std::string::npos) << kit.population.log[0];
    ASSERT_NE(KitLastMachine(), nullptr);
    EXPECT_EQ(KitLastMachine()->GetVehicle(), car);
    EXPECT_EQ(KitLastMachine()->state, ControlStateMachine::kInVehicle);
    EXPECT_NE(c->PlayerHook(), nullptr);
    DynamicsModel* dynamics = nullptr;
    car->GetDynamics(&dynamics);
    ASSERT_NE(dynamics, nullptr);
    // The start position (4, 0, 9) of the setup must reach the vehicle's dynamics, not the (1, 2,
    // 3) of the character's record.
    EXPECT_EQ(static_cast<KitManagedDynamics*>(dynamics)->placedAt.x, 4.0f);
    EXPECT_EQ(static_cast<KitManagedDynamics*>(dynamics)->placedAt.z, 9.0f);
    c->Stop();
}

TEST_F(PlayerTest, TwoRefusedCreationsStartThePlayerOnFoot) {
    // Both creations are refused and traffic frees nothing, so the single despawn request does not
    // help and the player is spawned on foot.
    scene.hook.refusals = 2;
    scene.trafficFrees = false;
    auto c = Player();
    c->Start();
    EXPECT_EQ(scene.despawns, 1);
    EXPECT_TRUE(scene.trafficAdded.empty());
    ASSERT_FALSE(kit.population.log.empty());
    // Model 5 comes from the character's record; the free ride's model 6 was for the vehicle only.
    EXPECT_EQ(kit.population.log[0], "spawnFromData model=5 size=0 data=0 cat=0");
    EXPECT_NE(c->PlayerHook(), nullptr);
    c->Stop();
    // Outside free ride the player is made like any other.
    setup.freeRide = false;
    auto d = Player();
    d->Start();
    // The log still holds the first player's entries, so the newest one is checked.
    EXPECT_EQ(kit.population.log.back().rfind("spawnFromData", 0), 0u);
    d->Stop();
}

TEST_F(PlayerTest, CharactersSeatedInTheStartVehicleLeavePlayAfterIt) {
    setup.freeRide = false;
    MissionObjectList list;
    // In place before the character starts, so that the object number in its record can be
    // resolved to the vehicle.
    ServiceTable::Set(ServiceId::MissionObjectList, &list);
    MissionVehicle* vehicle = scene.Make(10.0f, 0.0f, 5.0f, 6, std::vector<uint8_t>(16, 0x11), 0);
    list.Add(vehicle);
    alignas(64) static uint8_t words[32];
    const float xyz[3] = {10.0f, 0.0f, 5.0f};
    std::memcpy(words, xyz, 12);
    // The last word is 0 here, the place of the vehicle as the first and only object in the list.
    const uint32_t rest[2] = {5, 0};
    std::memcpy(words + 12, rest, 8);
    MissionStreamCursor cursor{words, words + 20};
    auto c = std::make_unique<MissionCharacter>();
    ASSERT_TRUE(c->Init(nullptr, cursor, MissionCharacter::kOtherWord, 4, -1, 0));
    c->Start();
    EntityGroup* group = vehicle->GetGroupLink()->Group();
    ASSERT_NE(group, nullptr);
    // The start may already have brought the group into play, and it should not be entered twice.
    if (!group->InPlay()) group->EnterPlay();
    ASSERT_NE(vehicle->GetVehicle(), nullptr);
    ASSERT_NE(c->RealCharacter(), nullptr);
    EXPECT_EQ(KitLastMachine()->GetVehicle(), vehicle->GetVehicle());
    // The vehicle goes first; the character never asks it again.
    group->LeavePlay();
    EXPECT_EQ(c->RealCharacter(), nullptr);
    // With the vehicle gone, the character's position has to come from the place the group saved.
    EXPECT_EQ(c->StoredPosition().x, group->SavedPlace().x);
    group->EnterPlay();
    EXPECT_NE(c->RealCharacter(), nullptr);
    // The character stops before the vehicle it sits in, and the list leaves its slot before it
    // goes out of scope.
    c->Stop();
    vehicle->Stop();
    ServiceTable::Clear(ServiceId::MissionObjectList);
}

// A vehicle actor standing for a mission vehicle.
struct VehicleActor : MissionEntityTemplate {
    // Passes interface queries on to the vehicle, so whoever finds this actor can reach the
    // vehicle through it. It never spawns anything itself.
    explicit VehicleActor(MissionVehicle* vehicle) : MissionEntityTemplate(0) { entity_ = vehicle; }
    void* GetInterface(int32_t kind) override { return entity_->GetInterface(kind); }
    MissionStreamObject* Spawn(ObjectId, MissionRecordReader*, MissionStreamCursor&) override { return nullptr; }
};

TEST_F(PlayerTest, ARestoredCharacterTakesTheSeatOfTheVehicleItsDriverHeld) {
    MissionVehicle* vehicle = scene.Make(10.0f, 0.0f, 5.0f, 6, std::vector<uint8_t>(16, 0x11), 0);
    vehicle->Start();
    ASSERT_NE(vehicle->GetVehicle(), nullptr);
    VehicleActor vehicleActor(vehicle);
    // The key pair matches the two numbers in the driver record below.
    scene.actors[{0x55, 0x66}] = &vehicleActor;
    // Two little-endian words, 0x55 and 0x66. This eight-byte record names an existing actor,
    // while the long one in the next test describes a vehicle to make.
    const std::vector<uint8_t> driver = {0x55, 0, 0, 0, 0x66, 0, 0, 0};
    testkit::StateBlockWriter block;
    block.Object(9, 0).Record(MissionCharacterTemplate::kVehicleKind, driver).Record(8, {0, 0, 0, 0});
    const std::vector<uint8_t> bytes = block.Build();
    scene.store->LoadBlock(bytes.data(), static_cast<uint32_t>(bytes.size()));
    MissionCharacterTemplate actor;
    // Set by hand because Load gets no properties here. The 9 passed to Load is the object id the
    // block was built with.
    actor.flags = MissionCharacterTemplate::kRestore;
    actor.Load(nullptr, 0, 9);
    alignas(64) static uint8_t words[32];
    // The record names no vehicle, so the seat checked below can only come from the stored block.
    const uint32_t data[5] = {0, 0, 0, 5, kNoMissionObject};
    std::memcpy(words, data, 20);
    MissionStreamCursor cursor{words, words + 20};
    actor.Spawn(ObjectId::MissionCharacter, nullptr, cursor);
    ASSERT_NE(actor.Character(), nullptr);
    actor.Activate();
    EXPECT_EQ(actor.Character()->Seat(), vehicle->GetVehicle());
    actor.Deactivate();
    // The test owns the spawned entity, and deletes it after deactivation while the vehicle it sat
    // in still exists.
    delete actor.Entity();
    vehicle->Stop();
}

// A stored vehicle to create: model, three zero words, its matrix, then its state snapshot. The
// vehicle is made at the stored place and handed to traffic.
TEST_F(PlayerTest, AStoredVehicleIsMadeAtItsStoredPlace) {
    scene.UsePhysics();
    // The first 80 bytes are the model (4), three zero words (12) and the matrix (64); the other
    // 88 are the snapshot, left at zero.
    std::vector<uint8_t> record(80 + 88, 0);
    const int32_t model = 6;
    std::memcpy(record.data(), &model, 4);
    // The last row is the translation, so the vehicle belongs at (30, 1, -2).
    const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 30.0f, 1.0f, -2.0f, 1};
    std::memcpy(record.data() + 16, matrix, 64);
    testkit::StateBlockWriter block;
    block.Object(9, 0).Record(MissionCharacterTemplate::kVehicleKind, record).Record(8, {0, 0, 0, 0});
    const std::vector<uint8_t> bytes = block.Build();
    scene.store->LoadBlock(bytes.data(), static_cast<uint32_t>(bytes.size()));
    MissionCharacterTemplate actor;
    actor.flags = MissionCharacterTemplate::kRestore;
    actor.Load(nullptr, 0, 9);
    EXPECT_TRUE(scene.store->CheckRestore());
    alignas(64) static uint8_t words[32];
    const uint32_t data[5] = {0, 0, 0, 5, kNoMissionObject};
    std::memcpy(words, data, 20);
    MissionStreamCursor cursor{words, words + 20};
    actor.Spawn(ObjectId::MissionCharacter, nullptr, cursor);
    ASSERT_NE(actor.Character(), nullptr);
    actor.Activate();
    ASSERT_EQ(scene.trafficAdded.size(), 1u);
    VehicleEntityBase* made = scene.trafficAdded[0];
    DynamicsModel* dynamics = nullptr;
    made->GetDynamics(&dynamics);
    ASSERT_NE(dynamics, nullptr);
    ASSERT_NE(dynamics->GetPhysBody(), nullptr);
    // Read from the physics body itself. The character's record says x = 0, so 30 can only come
    // from the stored matrix.
    EXPECT_EQ(PhysBody::GetPosition(dynamics->GetPhysBody())->x, 30.0f);
    actor.Deactivate();
    delete actor.Entity();
}

}  // namespace
