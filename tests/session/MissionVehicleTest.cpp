/*
 * Tests the entity that stands for a vehicle in a mission and outlives the actual car. Start puts
 * it in play, MakeOrder creates the car and ReleaseOrder removes it, while the entity keeps
 * settings, placement and configuration for the next spawn. With keep-state on, a release also
 * saves the car's own record in a pooled block. The tests run on a kit scene whose hook can refuse
 * creations and whose log, collider list, candidate list and block pool show what the entity did.
 * Groups tie entities together, so that a trailer follows its tractor and stopping one member can
 * stop others.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "physics/PhysBody.h"
#include "session/CollisionRegistry.h"
#include "session/MissionVehicle.h"
#include "session/VehicleCandidates.h"
#include "session/VehicleStateBlockPool.h"
#include "session/kit/GroupKit.h"
#include "session/kit/MissionVehicleKit.h"

namespace {

using testkit::KitMissionCar;
using testkit::MissionVehicleScene;
using Lines = std::vector<std::string>;

// Its 16 bytes are the size to look for when a car is built from the original record; the
// keep-state tests use other sizes.
const std::vector<uint8_t> kVehicleRecord(16, 0x11);

struct MissionVehicleTest : ::testing::Test {
    MissionVehicleScene scene;
    KitMissionCar* Car(MissionVehicleBase* v) { return MissionVehicleScene::CarOf(v); }
    // The cast holds only for cars of the kit scene, whose dynamics are the kit's own type.
    KitManagedDynamics* DynamicsOf(VehicleEntityBase* v) {
        DynamicsModel* d = nullptr;
        v->GetDynamics(&d);
        return static_cast<KitManagedDynamics*>(d);
    }
    // A started vehicle of model 6 near the streamed region: in play, so spawned.
    MissionVehicle* Started(uint32_t keepState = 0, int32_t model = 6) {
        MissionVehicle* v = scene.Make(10.0f, 0.0f, 5.0f, model, kVehicleRecord, keepState);
        v->Start();
        return v;
    }
};

TEST_F(MissionVehicleTest, LoadReadsThePlacementAndKeepsTheRecordAsConfiguration) {
    MissionVehicle* v = scene.MakeFromStream(1.5f, 2.5f, -3.0f, 6, kVehicleRecord);
    EXPECT_EQ(v->KeepStatePhase(), 1);  // LoadFromStream: keep-state set
    EXPECT_EQ(v->ModelCode(), 6);
    EXPECT_EQ(v->StoredPosition().x, 1.5f);
    EXPECT_EQ(v->StoredPosition().z, -3.0f);
    EXPECT_EQ(v->StoredPosition().w, 1.0f);
    EXPECT_EQ(v->ConfigurationSize(), 16u);
    EXPECT_EQ(v->SpawnMode(), MissionVehicleBase::kModeNone);
    // Answered from what it keeps while no vehicle exists.
    Vec4 p;
    v->GetPosition(&p);
    EXPECT_EQ(p.y, 2.5f);
}

TEST_F(MissionVehicleTest, ModeZeroCreatesFromTheConfigurationWithItsSize) {
    MissionVehicle* v = Started();
    KitMissionCar* car = Car(v);
    ASSERT_NE(car, nullptr);
    // The sized path is taken in this order: init, set-up with the record, then the controller.
    EXPECT_EQ(scene.log.Joined(), "initSized;setupSized 1;controller;");
    // The same pointer, not a copy: the car is set up straight from the entity's configuration.
    EXPECT_EQ(car->setupConfiguration, v->Configuration());
    EXPECT_EQ(car->setupSize, 16);
    EXPECT_EQ(DynamicsOf(car)->configurationSize, 16);
    EXPECT_EQ(scene.colliders->Count(), 1u);
    EXPECT_EQ(scene.colliders->GetAt(0), static_cast<PositionedObject*>(v));
}

TEST_F(MissionVehicleTest, ModesMinusOneAndTwoNeverCreate) {
    MissionVehicle* notStarted = scene.Make(10.0f, 0.0f, 5.0f, 6, kVehicleRecord, 0);
    notStarted->MakeOrder();
    MissionVehicle* never = Started();
    // Start has already created a car, so it must be released before the mode can show that no new
    // one is made.
    never->ReleaseOrder();
    never->SetSpawnMode(MissionVehicleBase::kModeNever);
    for (int i = 0; i < 3; ++i) {
        notStarted->MakeOrder();
        never->MakeOrder();
    }
    EXPECT_EQ(notStarted->GetVehicle(), nullptr);
    EXPECT_EQ(never->GetVehicle(), nullptr);
    EXPECT_EQ(scene.hook.types.size(), 1u);  // only the first spawn of `never`
}

TEST_F(MissionVehicleTest, ModeOneTakesTheHeldFocusPlaceAndVelocityOrRestsWithout) {
    scene.UsePhysics();
    MissionVehicle* v = Started();
    EntityGroup* group = v->GetGroupLink()->Group();
    ASSERT_NE(group, nullptr);
    GroupLog log;
    KitMember order("order", &log);
    KitPositioned focus(Vec4(7.0f, 1.0f, 9.0f, 1.0f), 0.5f);
    focus.velocity = Vec4(3.0f, 0.0f, -2.0f, 0.0f);
    KitLeader leader("leader", &log);
    leader.focus = &focus;
    order.GetGroupLink()->Join(&order, nullptr, v, &leader, 1);
    // Taking the group out of play removes the car. Only then is the placement mode set, so that
    // EnterPlay creates the next car at the focus.
    group->LeavePlay();
    ASSERT_EQ(v->GetVehicle(), nullptr);
    EXPECT_EQ(v->UseGroupPlacement(), 0);
    EXPECT_EQ(v->SpawnMode(), MissionVehicleBase::kModeGroupPlace);
    group->EnterPlay();
    ASSERT_NE(v->GetVehicle(), nullptr);
    KitManagedDynamics* d = DynamicsOf(v->GetVehicle());
    EXPECT_EQ(d->placedAt.x, 7.0f);
    EXPECT_EQ(d->placedAt.z, 9.0f);
    Vec4 velocity;
    PhysBody::GetLinearVelocity(v->GetBody(), &velocity);
    EXPECT_EQ(velocity.x, 3.0f);
    EXPECT_EQ(velocity.z, -2.0f);

    // Without a held focus: the group's saved place, at rest.
    v->ReleaseOrder();
    v->UseGroupPlacement();
    v->MakeOrder();
    ASSERT_NE(v->GetBody(), nullptr);
    PhysBody::GetLinearVelocity(v->GetBody(), &velocity);
    EXPECT_EQ(velocity.x, 0.0f);
    EXPECT_EQ(velocity.z, 0.0f);
    // The member is a local, while the group lives on in the scene, so it has to leave before the
    // test ends.
    order.GetGroupLink()->Leave(0);
}

TEST_F(MissionVehicleTest, KeepStateIgnoresGroupPlacement) {
    MissionVehicle* v = Started(1);
    Car(v)->recordSize = 8;
    v->ReleaseOrder();
    // The release has stored a record, and that outranks the group's place: the call answers 2
    // instead of 0 and the mode stays on configuration.
    EXPECT_EQ(v->UseGroupPlacement(), 2);
    EXPECT_EQ(v->SpawnMode(), MissionVehicleBase::kModeConfiguration);
}

TEST_F(MissionVehicleTest, ARefusedCreationFreesTrafficAndTriesOnce) {
    struct Case {
        const char* name;
        int refusals;
        bool trafficFrees;
        int despawns;
        bool made;
    } cases[] = {{"made at once", 0, true, 0, true},
                 {"second try", 1, true, 1, true},
                 {"no traffic to free", 2, false, 1, false}};
    // With one refusal, the first creation fails, traffic is asked once to give up a vehicle, and
    // the second try succeeds. With two refusals and no traffic to free, it is still asked only
    // once and the entity stays without a car.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene.despawns = 0;
        scene.hook.refusals = c.refusals;
        scene.trafficFrees = c.trafficFrees;
        // A stopped vehicle alone in its group keeps its vehicle (and registration).
        const uint32_t colliders = scene.colliders->Count();
        MissionVehicle* v = Started();
        EXPECT_EQ(scene.despawns, c.despawns);
        EXPECT_EQ(v->GetVehicle() != nullptr, c.made);
        if (!c.made) {
            // Every forwarder answers what it keeps.
            v->SetStateWord(7);
            EXPECT_EQ(v->GetStateWord(), 7);
            EXPECT_EQ(v->GetDamage(), 0.0f);
            EXPECT_FALSE(v->IsWrecked());
            EXPECT_EQ(v->GetBody(), nullptr);
            EXPECT_EQ(v->GetStateRecordSize(), 0);
            VehicleEvent event{5, nullptr, 0};
            v->ForwardEvent(&event);
            v->Wreck();
            v->PlaceAt(Mat44::Identity());
            v->SetChannelGroup(1);
            EXPECT_EQ(scene.colliders->Count(), colliders);
        }
        v->Stop();
    }
}

TEST_F(MissionVehicleTest, SettingsReachTheVehicleInOrderAndTintMinusOneNever) {
    MissionVehicle* v = scene.Make(10.0f, 0.0f, 5.0f, 6, kVehicleRecord, 0);
    v->SetSoftness(0.5f);
    v->SetExplosionSoftness(0.25f);
    v->SetFragility(2.0f);
    v->SetFlag19(1);
    v->SetFlagB(1);
    v->SetTint(3);
    v->SetFlag20(1);
    v->SetStateWord(1);
    v->Start();
    ASSERT_NE(Car(v), nullptr);
    EXPECT_EQ(Car(v)->settings, (Lines{"softness 0.5", "explosion 0.25", "fragility 2", "flag19 1", "flagB 1", "tint 3",
                                       "mode 1", "level 1"}));
    v->ReleaseOrder();
    // The entity replays its kept settings on each spawn. The new car therefore gets the same list
    // again, short of the tint line, because -1 is held back.
    v->SetTint(-1);
    v->MakeOrder();
    EXPECT_EQ(Car(v)->settings, (Lines{"softness 0.5", "explosion 0.25", "fragility 2", "flag19 1", "flagB 1", "mode 1",
                                       "level 1"}));
    EXPECT_EQ(v->Tint(), -1);
    EXPECT_EQ(v->GetFlag20(), 1);
    // Live: straight to the vehicle.
    Car(v)->settings.clear();
    // One channel group goes out as four controls, 80 to 83. The live tint of -1 adds no line, so
    // the wreck follows directly.
    v->SetChannelGroup(9);
    v->SetTint(-1);
    v->Wreck();
    EXPECT_EQ(Car(v)->settings, (Lines{"control 80 9 0", "control 81 9 0", "control 82 9 0", "control 83 9 0",
                                       "explode"}));
    Car(v)->damage = 0.75f;
    Car(v)->stopped = true;
    EXPECT_EQ(v->GetDamage(), 0.75f);
    EXPECT_TRUE(v->IsWrecked());
    EXPECT_EQ(v->GetStateWord(), 1);
}

TEST_F(MissionVehicleTest, CandidateSetTwiceRegistersOnceAndFollowsTheVehicle) {
    MissionVehicle* v = Started();
    v->SetCandidate(1);
    v->SetCandidate(1);
    EXPECT_EQ(scene.candidates->Count(), 1u);
    EXPECT_EQ(scene.candidates->FindEntity(v->GetVehicle()), static_cast<MissionEntity*>(v));
    // The entry goes away with the car, but the wish to be a candidate stays: the next MakeOrder
    // lists the new car without another SetCandidate.
    v->ReleaseOrder();
    EXPECT_EQ(scene.candidates->Count(), 0u);
    v->MakeOrder();
    EXPECT_EQ(scene.candidates->Count(), 1u);
    v->SetCandidate(0);
    v->SetCandidate(0);
    EXPECT_EQ(scene.candidates->Count(), 0u);
}

TEST_F(MissionVehicleTest, RadiusIsZeroWithAndWithoutAVehicle) {
    MissionVehicle* v = Started();
    // Asked for through the entity, so the same object has to answer while it has a car and after
    // the car is gone.
    auto* positioned = QueryInterface<PositionedObject>(static_cast<MissionEntity*>(v));
    ASSERT_NE(positioned, nullptr);
    EXPECT_EQ(positioned->GetRadius(), 0.0f);
    v->ReleaseOrder();
    EXPECT_EQ(positioned->GetRadius(), 0.0f);
    EXPECT_EQ(scene.colliders->Count(), 0u);
}

TEST_F(MissionVehicleTest, InterfaceKinds) {
    // Never started, so the entity answers for these eight kinds without a car behind it.
    MissionVehicle* v = scene.Make(0, 0, 0, 6, kVehicleRecord, 0);
    for (int32_t kind = 0; kind < InterfaceKind::kCount; ++kind) {
        const bool listed = kind == 0 || kind == 4 || kind == 5 || kind == 6 || kind == 8 || kind == 9 || kind == 10 ||
                            kind == 12;
        EXPECT_EQ(v->GetInterface(kind) != nullptr, listed) << kind;
    }
    EXPECT_EQ(AsMissionVehicle(v), static_cast<MissionVehicleBase*>(v));
}

// ---- Keep-state ----

TEST_F(MissionVehicleTest, DespawnKeepsTheRecordInABlockAndTheNextSpawnRebuildsFromIt) {
    // Follows the phase through one cycle: 1 while the car is live, 2 once its record lies in a
    // block, and 1 again after the next car has been built from it.
    MissionVehicle* v = Started(1);
    Car(v)->recordSize = 40;
    Car(v)->recordByte = 0x77;
    // The release must store where the car was last, not the place it was created at.
    Car(v)->position = Vec4(4.0f, 0.0f, 6.0f, 1.0f);
    v->ReleaseOrder();
    EXPECT_EQ(v->KeepStatePhase(), 2);
    EXPECT_EQ(v->ConfigurationSize(), 40u);
    EXPECT_EQ(v->StoredPosition().x, 4.0f);
    const auto* block = static_cast<const uint8_t*>(v->Configuration());
    EXPECT_EQ(block[0], 0x77);
    EXPECT_EQ(block[39], 0x77);
    v->MakeOrder();
    KitMissionCar* again = Car(v);
    ASSERT_NE(again, nullptr);
    // Only the address is compared, since the block has gone back to the pool by now and its
    // contents no longer belong to the entity.
    EXPECT_EQ(again->setupConfiguration, block);
    EXPECT_EQ(again->setupSize, 40);
    EXPECT_EQ(v->KeepStatePhase(), 1);
    // The block went back: both can be taken again.
    void* a = scene.blocks->Take();
    void* b = scene.blocks->Take();
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    scene.blocks->Give(a);
    scene.blocks->Give(b);
    EXPECT_EQ(v->ConfigurationSize(), 16u);  // the record again
}

TEST_F(MissionVehicleTest, NoFreeBlockOrAnOversizedRecordKeepsNothing) {
    struct Case {
        const char* name;
        int takenBefore;
        int32_t recordSize;
    } cases[] = {{"no free block", 2, 40}, {"record over 256 bytes", 0, 257}, {"empty record", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<void*> taken;
        // Two blocks empty the pool, so the release finds nowhere to write the record.
        for (int i = 0; i < c.takenBefore; ++i) taken.push_back(scene.blocks->Take());
        MissionVehicle* v = Started(1);
        Car(v)->recordSize = c.recordSize;
        v->ReleaseOrder();
        // Still 1: nothing was kept, and the next car is built from the 16-byte record. 257 is the
        // first size over the limit, and an empty record counts as nothing to keep.
        EXPECT_EQ(v->KeepStatePhase(), 1);
        EXPECT_EQ(v->ConfigurationSize(), 16u);
        v->MakeOrder();
        EXPECT_EQ(Car(v)->setupSize, 16);
        v->Stop();
        for (void* block : taken) scene.blocks->Give(block);
    }
}

// ---- Stop and follow ----

TEST_F(MissionVehicleTest, StoppingAMemberNotLastStopsTheGroupTrailersNot) {
    // With model 6 the stopped leader is first of two, so the follower stops too and loses its
    // leader. With model 20 a trailer heads the group; stopping it leaves the follower active and
    // still behind the same leader.
    for (int32_t model : {6, 20}) {
        SCOPED_TRACE(model);
        MissionVehicle* leader = Started();
        leader->SetCandidate(1);
        MissionVehicle* follower = Started();
        follower->FollowVehicle(leader->GetVehicle());
        ASSERT_EQ(follower->Leader(), leader);
        EntityGroup* group = leader->GetGroupLink()->Group();
        ASSERT_EQ(group->Count(), 2);
        EXPECT_EQ(group->First()->member, static_cast<GroupMember*>(leader));
        // The one stopped is first: its model decides.
        MissionVehicle* first = leader;
        if (model == 20) {
            // A trailer model in front.
            MissionVehicle* trailer = Started(0, 20);
            // FollowVehicle finds the entity through the candidate list, so a vehicle has to be
            // listed before others can follow it.
            trailer->SetCandidate(1);
            leader->FollowVehicle(trailer->GetVehicle());
            first = trailer;
        }
        first->Stop();
        EXPECT_EQ(follower->Active(), model == 20);
        EXPECT_EQ(follower->Leader(), model == 20 ? leader : nullptr);
        follower->Stop();
        leader->Stop();
    }
}

TEST_F(MissionVehicleTest, FollowMergesAfterTheLeaderAndNullSplitsOff) {
    MissionVehicle* leader = Started(0, 19);
    leader->SetCandidate(1);
    MissionVehicle* trailer = Started(0, 20);
    EntityGroup* own = trailer->GetGroupLink()->Group();
    // An unknown vehicle changes nothing.
    trailer->FollowVehicle(Car(trailer));
    EXPECT_EQ(trailer->GetGroupLink()->Group(), own);
    EXPECT_EQ(trailer->Leader(), nullptr);

    trailer->FollowVehicle(leader->GetVehicle());
    EntityGroup* group = leader->GetGroupLink()->Group();
    EXPECT_EQ(trailer->GetGroupLink()->Group(), group);
    EXPECT_EQ(group->Last()->member, static_cast<GroupMember*>(trailer));

    // Spawned behind the leader: the tractor couples it, the trailer tells the entity.
    trailer->ReleaseOrder();
    trailer->MakeOrder();
    KitMissionCar* tractorCar = Car(leader);
    ASSERT_EQ(tractorCar->coupled.size(), 1u);
    EXPECT_EQ(tractorCar->coupled[0], trailer->GetVehicle());
    EXPECT_EQ(Car(trailer)->listener, static_cast<CouplingListener*>(trailer));

    // A null tractor is the message that the trailer was let go, and the entity answers by moving
    // to a group of its own.
    Car(trailer)->listener->OnTractorChanged(nullptr);
    EXPECT_NE(trailer->GetGroupLink()->Group(), group);
    EXPECT_EQ(trailer->Leader(), nullptr);
    EXPECT_EQ(group->Count(), 1);

    // Copied now, because the release removes the car that holds the name.
    const std::string name = Car(trailer)->Name();
    trailer->ReleaseOrder();
    EXPECT_NE(scene.log.Joined().find("clearListener " + name), std::string::npos);
}

TEST_F(MissionVehicleTest, DestroyingALiveVehicleEntityGivesEverythingBack) {
    MissionVehicle* v = Started(1);
    v->SetCandidate(1);
    Car(v)->recordSize = 8;
    // Destroys the entity without Stop or ReleaseOrder, so its destructor has to do the whole
    // release. After this v dangles, and the checks look only at the scene.
    scene.made.clear();
    EXPECT_EQ(scene.manager->VehicleCount(), 0);
    EXPECT_EQ(scene.candidates->Count(), 0u);
    EXPECT_EQ(scene.colliders->Count(), 0u);
    EXPECT_EQ(scene.hook.liveVehicles, 0);
}

// ---- Creation helpers for other mission code ----

TEST_F(MissionVehicleTest, CreationHelpersRetryOnceAndLookUpActors) {
    // One refusal is met by one request to traffic and a second try. The despawn count is not
    // reset between the two helpers, so the failed creation further down brings it to 2.
    scene.hook.refusals = 1;
    VehicleEntityBase* made = CreateMissionVehicle(kVehicleRecord.data(), 16, 6);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(scene.despawns, 1);
    EXPECT_EQ(static_cast<KitManagedVehicle*>(made)->setupSize, 16);
    scene.hook.refusals = 2;
    scene.trafficFrees = false;
    EXPECT_EQ(CreateMissionVehicleAt(6, Vec4(0, 0, 0, 1), 0.0f, 1, 0), nullptr);
    EXPECT_EQ(scene.despawns, 2);
    TrafficAddVehicle(made);
    EXPECT_EQ(scene.trafficAdded, (std::vector<VehicleEntityBase*>{made}));
    EXPECT_EQ(FindActorById(1, 2), nullptr);
    // The scene's address serves only as a distinct pointer to compare; it is no real template and
    // must not be used as one.
    scene.actors[{1, 2}] = reinterpret_cast<MissionEntityTemplate*>(&scene);
    EXPECT_EQ(FindActorById(1, 2), reinterpret_cast<MissionEntityTemplate*>(&scene));
    // No entity owns this vehicle, so the test has to hand it back to the manager itself.
    scene.manager->RemoveVehicle(&made);
}

}  // namespace
