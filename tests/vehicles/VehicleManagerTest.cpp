/*
 * Tests the vehicle manager against a scripted world port and a creation hook that makes the kit's
 * vehicles and dynamics and counts the living ones. The manager gets models, ground, water and
 * light from the port and objects from the hook, keeps one record per vehicle, and runs its passes
 * over those records in order. Calls made on the kit objects go into a shared log, which lets the
 * tests check order as well as results. After each test the manager is destroyed and the live
 * counts must be back at zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/Factory.h"
#include "core/Random.h"
#include "core/ScalarMath.h"
#include "vehicles/VehicleManager.h"
#include "vehicles/kit/ManagerKit.h"
#include "vehicles/kit/VehicleKit.h"

namespace {

// The manager holds pointers to the port and the hook, and the hook one to the log. The manager is
// declared last, so it is also destroyed first.
class ManagerTest : public ::testing::Test {
public:
    void SetUp() override {
        car = KitCar::Build();
        // Models are looked up in port.bodies by number. Model 6 keeps the kit car's own dynamics
        // type, while model 30 is the same car marked as a boat by dynamics type 278.
        car->modelCode = 6;
        boat = KitCar::Build();
        boat->modelCode = 30;
        boat->dynamicsType = 278;
        port.bodies[6] = car.get();
        port.bodies[30] = boat.get();
        manager = std::make_unique<VehicleManager>();
        manager->SetWorldPort(&port);
        manager->SetCreationHook(&hook);
    }
    // Serves as a leak check for each test: whatever a test leaves in the manager must be
    // destroyed with it. Tests that have already reset the manager pass through here without
    // effect.
    void TearDown() override {
        manager.reset();
        EXPECT_EQ(hook.liveVehicles, 0);
        EXPECT_EQ(hook.liveDynamics, 0);
    }
    // Ground placement and the probe are switched off. The position is also written into the kit
    // vehicle by hand, because the distance tests depend on it. The cast relies on the hook making
    // kit vehicles, so this helper does not suit tests that turn on usePools.
    KitManagedVehicle* Make(const Vec4& at = Vec4(0, 0, 0, 1)) {
        auto* v = static_cast<KitManagedVehicle*>(manager->CreateVehicleAt(6, at, 0.0f, 0, 0));
        if (v) v->position = at;
        return v;
    }
    // Valid only for vehicles made through the hook, whose dynamics are the kit's own type.
    KitManagedDynamics* DynamicsOf(VehicleEntityBase* v) {
        DynamicsModel* d = nullptr;
        v->GetDynamics(&d);
        return static_cast<KitManagedDynamics*>(d);
    }

    KitManagerLog log;
    KitWorldPort port;
    KitCreationHook hook{&log};
    std::unique_ptr<KitModel> car, boat;
    std::unique_ptr<VehicleManager> manager;
};

TEST_F(ManagerTest, CreationSetsUpThePairAndRecordsIt) {
    // Only the address matters: the vehicle and its dynamics must both be handed this very
    // pointer.
    const uint8_t configuration[16] = {};
    VehicleEntityBase* v = manager->CreateVehicle(configuration, 6);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(log.Joined(), "init;setup 1;controller;");
    EXPECT_EQ(static_cast<KitManagedVehicle*>(v)->setupConfiguration, configuration);
    EXPECT_EQ(DynamicsOf(v)->configuration, configuration);
    EXPECT_EQ(DynamicsOf(v)->controller, v);
    ASSERT_EQ(manager->VehicleCount(), 1);
    const VehicleManager::Record& r = manager->RecordAt(0);
    EXPECT_EQ(r.vehicle, v);
    EXPECT_EQ(r.owner, nullptr);
    // A fresh record has no owner, shown by a null owner together with the value -1.
    EXPECT_EQ(r.ownerValue, -1);
    EXPECT_EQ(hook.types.back(), 280);  // version 0 record, no variant code
    EXPECT_EQ(hook.dynamicsTypes.back(), 283);
    manager->CreateVehicleAt(30, Vec4(0, 0, 0, 1), 0.0f, 0, 0);
    EXPECT_EQ(hook.dynamicsTypes.back(), 278);
}

TEST_F(ManagerTest, RegisteredVariantCodesChooseTheirClass) {
    ASSERT_TRUE(VehicleManager::RegisterVariantType(6, 288));
    EXPECT_EQ(VehicleManager::VehicleTypeFor(car.get()), 288);
    // Registering type 0 takes the variant away and model 6 falls back to 280. The registration is
    // static, so this also keeps it from reaching later tests.
    ASSERT_TRUE(VehicleManager::RegisterVariantType(6, 0));
    EXPECT_EQ(VehicleManager::VehicleTypeFor(car.get()), 280);
}

// Every failure leaves no record and nothing alive; the table names the failing step.
TEST_F(ManagerTest, FailedCreationLeavesNothing) {
    struct Case {
        const char* name;
        int32_t model;
        int32_t reserve;
        bool failVehicle, failDynamics, initAnswer;
    };
    // Each row breaks a single step and leaves the others working. Model 99 has no entry in the
    // port, and a reserve of 1 is too small where 2 is enough.
    const Case cases[] = {
        {"empty bank", 99, 2, false, false, true},
        {"full physics world", 6, 1, false, false, true},
        {"full vehicle pool", 6, 2, true, false, true},
        {"no dynamics model", 6, 2, false, true, true},
        {"dynamics refused", 6, 2, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        port.reserve = c.reserve;
        hook.failVehicle = c.failVehicle;
        hook.failDynamics = c.failDynamics;
        hook.initAnswer = c.initAnswer;
        EXPECT_EQ(manager->CreateVehicle(nullptr, c.model), nullptr);
        // The second entry point is tried with ground placement and the probe turned on, since it
        // must clean up just as well.
        EXPECT_EQ(manager->CreateVehicleAt(c.model, Vec4(0, 0, 0, 1), 0.0f, 1, 1), nullptr);
        EXPECT_EQ(manager->VehicleCount(), 0);
        EXPECT_EQ(hook.liveVehicles, 0);
        EXPECT_EQ(hook.liveDynamics, 0);
    }
}

TEST_F(ManagerTest, AFullCorePoolGivesNull) {
    SimObjectPool::MakePools();
    // With the pools in use the hook's vehicles take real slots. The loop uses up each core
    // vehicle slot with type 280, the type model 6 resolves to, so the creation that follows finds
    // none free.
    hook.usePools = true;
    std::vector<RootObject*> held;
    for (int i = 0; i < SimObjectPool::kSlotCounts[SimObjectPool::kCoreVehicles]; ++i) held.push_back(SimObjectPool::Create(280));
    EXPECT_EQ(manager->CreateVehicle(nullptr, 6), nullptr);
    EXPECT_EQ(manager->VehicleCount(), 0);
    EXPECT_EQ(hook.liveDynamics, 0);
    // The held objects live in the pools and must go before the pools do.
    for (RootObject* o : held) DestroySimObject(static_cast<VehicleEntityBase*>(o));
    SimObjectPool::DestroyPools();
}

TEST_F(ManagerTest, CreationAtPlacesOnGroundProbeAndWater) {
    struct Case {
        const char* name;
        int32_t model;
        float y;
        bool ground;
        float groundHeight;
        bool probe;
        float expectY;
        int probes;
    };
    // Ride height 0.5. The probe hits 2.0 down from 1 above the point.
    const Case cases[] = {
        {"ground within 10", 6, 5.0f, true, -4.5f, true, -4.0f, 0},
        {"ground 10.5 below: probe decides", 6, 10.0f, true, -0.5f, true, 9.5f, 1},
        {"ground 10.5 below, no probe", 6, 10.0f, false, -0.5f, false, 10.0f, 0},
        {"boat 12 above water stays", 30, 12.0f, false, 0.0f, false, 12.0f, 0},
        {"boat 8 above water stays above", 30, 8.0f, false, 0.0f, false, 8.0f, 0},
        {"boat 8 above, ground below water: snaps", 30, 8.0f, true, -1.5f, false, 0.0f, 0},
        {"boat 12 above, ground 2.5: above water", 30, 12.0f, true, 2.5f, false, 3.0f, 0},
        {"car over water is not raised", 6, 8.0f, true, -1.5f, false, -1.0f, 0},
    };
    port.hasWater = true;
    port.waterHeight = 0.0f;
    port.probeHits = true;
    port.probeDistance = 2.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        port.hasGround = c.ground;
        port.groundHeight = c.groundHeight;
        port.probes.clear();
        // The probe counts only as part of ground placement, so the placement flag is on for a row
        // that uses either of them.
        const bool placeOnGround = c.ground || c.probe;
        VehicleEntityBase* v = manager->CreateVehicleAt(c.model, Vec4(3, c.y, 4, 1), 0.5f, placeOnGround ? 1 : 0,
                                                        c.probe ? 1 : 0);
        ASSERT_NE(v, nullptr);
        KitManagedDynamics* d = DynamicsOf(v);
        EXPECT_NEAR(d->placedAt.y, c.expectY, 1e-5f);
        EXPECT_FLOAT_EQ(d->placedAt.x, 3.0f);
        ASSERT_EQ(static_cast<int>(port.probes.size()), c.probes);
        if (c.probes) {
            // The probe starts 1 above the point and is 6 long, so it reaches 5 below it.
            EXPECT_FLOAT_EQ(port.probes[0].origin.y, c.y + 1.0f);
            EXPECT_FLOAT_EQ(port.probes[0].length, 6.0f);
            EXPECT_EQ(port.probes[0].mask, 0x20);
        }
        // A heading of 0.5 gives a quaternion with the half angle 0.25. The expected values use
        // the approximating functions, whose small error would otherwise count against the
        // tolerance.
        EXPECT_NEAR(d->placedOrientation.y, SinApprox(0.25f), 1e-6f);
        EXPECT_NEAR(d->placedOrientation.w, CosApprox(0.25f), 1e-6f);
        manager->RemoveVehicle(&v);
    }
}

TEST_F(ManagerTest, PlacementTurnsAboutTheGroundNormal) {
    port.hasGround = true;
    port.groundHeight = 1.0f;
    // The normal has length 2, so its unit form is (0.6, 0.8, 0). The ride height of 0.5 is laid
    // along it from the ground at y 1, giving x 0.3 and y 1 + 0.4 = 1.4. The heading turns about
    // the same axis.
    port.groundNormal = Vec4(1.2f, 1.6f, 0, 0);  // unnormalised: the unit normal is used
    VehicleEntityBase* v = manager->CreateVehicleAt(6, Vec4(0, 2, 0, 1), 1.0f, 1, 1);
    KitManagedDynamics* d = DynamicsOf(v);
    EXPECT_NEAR(d->placedAt.x, 0.3f, 1e-5f);
    EXPECT_NEAR(d->placedAt.y, 1.4f, 1e-5f);
    EXPECT_NEAR(d->placedOrientation.x, 0.6f * SinApprox(0.5f), 1e-6f);
    EXPECT_NEAR(d->placedOrientation.y, 0.8f * SinApprox(0.5f), 1e-6f);
    // The ground is only 1 below the point, so the probe is not used although it was asked for.
    EXPECT_TRUE(port.probes.empty());
    EXPECT_EQ(log.calls.back(), "controller");
}

TEST_F(ManagerTest, RemoveKeepsOrderAndTellsTheOwner) {
    KitManagedVehicle* a = Make();
    KitManagedVehicle* b = Make();
    KitManagedVehicle* c = Make();
    KitSlotOwner owner;
    EXPECT_TRUE(manager->SetSlotOwner(b, &owner, 7));
    // A taken slot refuses even its present owner, and the notice below must still carry 7 and not
    // 8.
    EXPECT_FALSE(manager->SetSlotOwner(b, &owner, 8));  // taken
    log.calls.clear();
    VehicleEntityBase* gone = b;
    manager->RemoveVehicle(&gone);
    EXPECT_EQ(gone, nullptr);
    ASSERT_EQ(manager->VehicleCount(), 2);
    EXPECT_EQ(manager->Vehicle(0), a);
    EXPECT_EQ(manager->Vehicle(1), c);
    ASSERT_EQ(owner.notices.size(), 1u);
    EXPECT_EQ(owner.notices[0], std::make_pair(7, 7));
    EXPECT_EQ(port.soundReleases.size(), 1u);
    EXPECT_EQ(log.Joined(), "detach;");
    EXPECT_EQ(hook.liveVehicles, 2);
    // A vehicle without a record touches nothing.
    KitManagedVehicle stranger;
    VehicleEntityBase* s = &stranger;
    manager->RemoveVehicle(&s);
    EXPECT_EQ(s, &stranger);
    EXPECT_EQ(manager->VehicleCount(), 2);
    // The owner is a local variable, while the manager is destroyed later in TearDown() and
    // notifies owners it still has on record. The last reset therefore has to come before this
    // test returns.
    manager->ResetSlots();
    EXPECT_TRUE(manager->SetSlotOwner(a, &owner, 1));
    manager->ResetSlots();
}

// Hears each vehicle going: its name (read from it, so ASan sees a freed one) and how many made
// vehicles were alive then.
class RemovalLog : public VehicleRemovalListener {
public:
    explicit RemovalLog(KitCreationHook* hook_) : hook(hook_) {}
    void OnVehicleRemoving(VehicleEntityBase* vehicle) override {
        // The name is copied because the vehicle may be destroyed as soon as the listeners have
        // been told.
        heard.push_back(static_cast<KitManagedVehicle*>(vehicle)->Name());
        // Counts only vehicles made by the hook, so borrowed ones on the stack do not change it.
        live.push_back(hook->liveVehicles);
    }
    KitCreationHook* hook;
    std::vector<std::string> heard;
    std::vector<int> live;
};

// Vehicles leave in three ways: by pointer, by pointer to pointer, and with the manager itself.
// Those the manager made are destroyed, borrowed ones merely lose their record, and in both cases
// the listeners hear of it once, beforehand.
TEST_F(ManagerTest, EveryRemovalPathTellsTheListenersWhileTheVehicleIsWhole) {
    RemovalLog first(&hook), second(&hook);
    ASSERT_TRUE(AddVehicleRemovalListener(&first));
    // Adding a listener again succeeds without a second entry; otherwise each name would be heard
    // twice below.
    ASSERT_TRUE(AddVehicleRemovalListener(&first));  // listed once
    ASSERT_TRUE(AddVehicleRemovalListener(&second));
    KitManagedVehicle* a = Make();
    KitManagedVehicle* b = Make();
    KitManagedVehicle borrowedOne, borrowedTwo, borrowedThree;
    borrowedOne.id = 91, borrowedTwo.id = 92, borrowedThree.id = 93;
    ASSERT_TRUE(manager->AddVehicle(&borrowedOne));
    ASSERT_TRUE(manager->AddVehicle(&borrowedTwo));
    ASSERT_TRUE(manager->AddVehicle(&borrowedThree));

    VehicleEntityBase* gone = a;
    manager->RemoveVehicle(&gone);  // made here: heard, then destroyed
    // Both made vehicles were still alive when a was announced, and only afterwards did the count
    // fall to 1.
    EXPECT_EQ(first.live, std::vector<int>{2});
    EXPECT_EQ(hook.liveVehicles, 1);
    manager->RemoveVehicle(static_cast<VehicleEntityBase*>(&borrowedOne));  // a borrowed record dropped
    VehicleEntityBase* lent = &borrowedTwo;
    manager->RemoveVehicle(&lent);  // a borrowed record through the destroying path
    // The pointer is cleared although the borrowed vehicle itself still exists.
    EXPECT_EQ(lent, nullptr);
    VehicleEntityBase* stranger = &borrowedOne;
    manager->RemoveVehicle(&stranger);  // no record any more: nobody hears
    EXPECT_EQ(first.heard, (std::vector<std::string>{"1", "91", "92"}));
    EXPECT_EQ(second.heard, first.heard);

    // Leaving before the teardown keeps the second log at three names while the first goes on to
    // five.
    RemoveVehicleRemovalListener(&second);
    manager.reset();  // the teardown: b destroyed, borrowedThree dropped
    EXPECT_EQ(first.heard, (std::vector<std::string>{"1", "91", "92", "2", "93"}));
    EXPECT_EQ(first.live.back(), 0) << "the borrowed vehicle outlives the manager";
    EXPECT_EQ(first.live[3], 1) << "b still alive while heard";
    EXPECT_EQ(second.heard.size(), 3u);
    // The list is reached through free functions and does not belong to the manager, so a local
    // listener must take itself off. The capacity check below also needs the list to start empty.
    RemoveVehicleRemovalListener(&first);
    (void)b;

    // A full list refuses and says so.
    std::vector<std::unique_ptr<RemovalLog>> many;
    int refused = 0;
    // The loop runs one past the limit, so exactly one addition must fail.
    for (int i = 0; i <= kMaxRemovalListeners; ++i) {
        many.push_back(std::make_unique<RemovalLog>(&hook));
        if (!AddVehicleRemovalListener(many.back().get())) ++refused;
    }
    EXPECT_EQ(refused, 1);
    EXPECT_FALSE(AddVehicleRemovalListener(nullptr));
    // This includes the listener that was refused; removing one that is not listed must do no
    // harm.
    for (auto& l : many) RemoveVehicleRemovalListener(l.get());
}

TEST_F(ManagerTest, DestructionTellsOwnersInRecordOrder) {
    KitSlotOwner owner;
    manager->SetSlotOwner(Make(), &owner, 1);
    manager->SetSlotOwner(Make(), &owner, 2);
    manager.reset();
    ASSERT_EQ(owner.notices.size(), 2u);
    EXPECT_EQ(owner.notices[0].first, 1);
    EXPECT_EQ(owner.notices[1].first, 2);
    EXPECT_EQ(port.vehicleManagerClears, 1);
}

// The horizontal distances are 10, 3, 1 and 3 in record order, and the two at 3 keep that order. A
// radius of 0 sets no limit, while a positive one leaves out vehicles exactly on it. With room for
// two, the earlier of the tied pair gets the place.
TEST_F(ManagerTest, FindNearbySortsByHorizontalDistanceKeepingTies) {
    KitManagedVehicle* far = Make(Vec4(10, 0, 0, 1));
    KitManagedVehicle* tieA = Make(Vec4(0, 50, 3, 1));  // height does not count
    KitManagedVehicle* near = Make(Vec4(1, 0, 0, 1));
    KitManagedVehicle* tieB = Make(Vec4(-3, 0, 0, 1));
    VehicleEntityBase* out[30] = {};
    ASSERT_EQ(manager->FindNearby(Vec4(0, 0, 0, 1), out, 8, 0.0f), 4);
    EXPECT_EQ(out[0], near);
    EXPECT_EQ(out[1], tieA);
    EXPECT_EQ(out[2], tieB);
    EXPECT_EQ(out[3], far);
    ASSERT_EQ(manager->FindNearby(Vec4(0, 0, 0, 1), out, 2, 0.0f), 2);
    EXPECT_EQ(out[0], near);
    EXPECT_EQ(out[1], tieA);
    ASSERT_EQ(manager->FindNearby(Vec4(0, 0, 0, 1), out, 8, 3.0f), 1);  // 3 is not below 3
    EXPECT_EQ(out[0], near);
    EXPECT_EQ(manager->FindNearby(Vec4(0, 0, 0, 1), out, 0, 0.0f), 0);
}

TEST_F(ManagerTest, FindNearbyClampsItsCapacityTo25) {
    // Vehicle i stands at x = 30 - i, so the newest is the nearest. The 25 kept run from record 29
    // at distance 1 to record 5 at distance 25, which shows that the cap drops the farthest and
    // not the last recorded.
    for (int i = 0; i < 30; ++i) Make(Vec4(static_cast<float>(30 - i), 0, 0, 1));
    VehicleEntityBase* out[30] = {};
    ASSERT_EQ(manager->FindNearby(Vec4(0, 0, 0, 1), out, 30, 0.0f), 25);
    EXPECT_EQ(out[0], manager->Vehicle(29));
    EXPECT_EQ(out[24], manager->Vehicle(5));
}

TEST_F(ManagerTest, TickAndUpdatePassesRunInRecordOrder) {
    Make();
    Make();
    port.rain = 0.25f;
    log.calls.clear();
    manager->TickAll();
    manager->UpdateAll();
    // Each pass finishes all vehicles before the next begins. The grip level is set once from the
    // rain, not once per vehicle.
    EXPECT_EQ(log.Joined(), "tick 1;tick 2;second 1;second 2;");
    ASSERT_EQ(port.gripLevels.size(), 1u);
    EXPECT_FLOAT_EQ(port.gripLevels[0], 0.25f);
}

TEST_F(ManagerTest, LevelInitSeedsTheGeneratorAndResetsLighting) {
    manager->LevelInit();
    ASSERT_NE(manager->Random(), nullptr);
    LaggedFibRng reference;
    // A second generator with seed 0 must give the same five numbers from the start, so the level
    // start may not draw any itself.
    reference.Seed(0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(manager->RandomFloat(), reference.NextFloat());
    for (int i = 0; i < VehicleManager::kMaxVehicles; ++i) {
        EXPECT_EQ(manager->Lighting(i).queryOnDemand, 1);
        EXPECT_EQ(manager->Lighting(i).wantsLighting, 0);
    }
    EXPECT_EQ(manager->FreeBlocks(), 3);
    EXPECT_EQ(manager->FreeRings(0), 16);
    EXPECT_EQ(manager->FreeRings(1), 4);
    EXPECT_EQ(manager->Rotation().requestedModel, ModelRotation::kNoModel);
}

TEST_F(ManagerTest, DrawAllQueriesLightingOfVehiclesDrawnLastFrame) {
    KitManagedVehicle* a = Make();
    KitManagedVehicle* b = Make();
    a->AttachServices(manager.get(), nullptr);
    b->AttachServices(manager.get(), nullptr);
    manager->LevelInit();
    port.interiorLit = true;
    port.interior.word = 0xabc;
    port.fraction = 0.5f;
    // Only a gets detail 2, and only a is marked as wanting lighting after the first frame. The
    // interior and night words differ, so an answer shows which light it came from.
    a->detail = 2;
    // First frame: nobody wanted lighting, so each vehicle asks on demand at its matrix.
    log.calls.clear();
    manager->DrawAll(nullptr);
    EXPECT_EQ(log.Joined(), "render 1;render 2;");
    EXPECT_EQ(port.lightQueries.size(), 2u);
    EXPECT_TRUE(a->lightingAnswer);
    EXPECT_EQ(a->lightingWord, 0xabcu);
    EXPECT_EQ(manager->Lighting(0).wantsLighting, 1);
    EXPECT_EQ(manager->Lighting(1).wantsLighting, 0);
    // Second frame: a is lit up front at its render matrix (the clock's fraction), b asks.
    port.lightQueries.clear();
    // Both states are set to 5 so that a change can be seen: a, lit up front, returns to 0 during
    // the frame, while b keeps 5.
    a->state = 5;
    b->state = 5;
    manager->DrawAll(nullptr);
    EXPECT_EQ(manager->Lighting(0).lit, 1);
    EXPECT_EQ(manager->Lighting(0).queryOnDemand, 0);
    EXPECT_EQ(manager->Lighting(1).lit, 0);
    // One query is the manager's own for a before drawing, the other is b asking for itself.
    EXPECT_EQ(port.lightQueries.size(), 2u);
    EXPECT_EQ(DynamicsOf(a)->renderFractions.back(), 0.5f);
    EXPECT_EQ(a->state, 0);
    EXPECT_EQ(b->state, 5);
    // Without interior light: night answers the effect light, day answers nothing.
    port.interiorLit = false;
    port.night.word = 0x77;
    manager->DrawAll(nullptr);
    EXPECT_FALSE(a->lightingAnswer);
    port.timeOfDay = 3;
    manager->DrawAll(nullptr);
    EXPECT_TRUE(a->lightingAnswer);
    EXPECT_EQ(a->lightingWord, 0x77u);
    EXPECT_TRUE(b->lightingAnswer);
}

}  // namespace

namespace {

TEST_F(ManagerTest, TheCarTransporterIsMadeAtLevelInitWhenRegistered) {
    // The factory table outlives this test, so the entry is kept here and put back at the end.
    const CreateFunction saved = ServiceFactory::Entry(static_cast<int>(ServiceId::CarTransporter)).create;
    // Unregistered: skipped.
    ServiceFactory::Register(nullptr, ServiceId::CarTransporter);
    manager->LevelInit();
    manager->UpdateAll();
    EXPECT_EQ(ServiceTable::Get(ServiceId::CarTransporter), nullptr);

    ServiceFactory::Register(&KitCarTransporter::Create, ServiceId::CarTransporter);
    // The counter is static and could carry a count over from an earlier helper.
    KitCarTransporter::destroyed = 0;
    manager->LevelInit();
    KitCarTransporter* helper = KitCarTransporter::last;
    ASSERT_NE(helper, nullptr);
    EXPECT_EQ(ServiceTable::Get(ServiceId::CarTransporter), helper);
    // The helper is switched off once on creation, so the update pass passes over it until active
    // is set.
    EXPECT_EQ(helper->deactivations, 1);
    manager->UpdateAll();
    EXPECT_EQ(helper->updates, 0);
    helper->active = true;
    manager->UpdateAll();
    EXPECT_EQ(helper->updates, 1);
    // The manager owns the helper: destroying the manager must destroy it and also empty its place
    // in the service table, or later lookups would find a dead object.
    manager.reset();
    EXPECT_EQ(KitCarTransporter::destroyed, 1);
    EXPECT_EQ(ServiceTable::Get(ServiceId::CarTransporter), nullptr);
    ServiceFactory::Register(saved, ServiceId::CarTransporter);
}

}  // namespace
