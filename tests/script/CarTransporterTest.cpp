/*
 * Tests two script helpers. The transporter half places a ramp trailer and four cars in a kit
 * scene, arms the helper with Setup, loads cars and reads back their places, bodies and owner
 * kinds, partly after Update has moved them. The gallery half needs only the random service: it
 * checks that draws meet a quota and that the target list stops at its limit.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/Factory.h"
#include "physics/PhysBody.h"
#include "script/CarTransporter.h"
#include "script/TargetGallery.h"
#include "script/kit/VehicleNodeKit.h"
#include "session/MissionRandom.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/SemiTrailer.h"
#include "vehicles/TractorUnit.h"
#include "vehicles/kit/VariantKit.h"

namespace {

using testkit::KitVehicleActor;

// A tractor coupled (as far as the partner query sees) to a ramp trailer at (0, 1, 0) facing +z;
// three plain cars and a stranger parked away from it.
class Transporter : public ::testing::Test {
protected:
    void SetUp() override {
        scene.Place(tractor, tractorModel, Vec4(0, 1, 8, 1));
        trailerDynamics = scene.Place(trailer, rampModel, Vec4(0, 1, 0, 1));
        // The coupling is set by hand on the trailer's side alone, which is enough for the helper
        // to reach the tractor from it.
        trailer.tractor = &tractor;
        for (int i = 0; i < 4; ++i) {
            // The cars stand at x 20, 25, 30 and 35, well away from the trailer's load area, so a
            // car is on the truck only when a test moves it there.
            carDynamics[i] = testkit::PlaceCoreCar(scene, cars[i], carModel, Vec4(20.0f + 5.0f * float(i), 1, 0, 1));
            carActors[i].entity.vehicle = &cars[i];
        }
        truckActor.entity.vehicle = &trailer;
    }
    // Undoes the coupling made by hand before the vehicles are destroyed.
    void TearDown() override { trailer.tractor = nullptr; }
    // Writes the pose straight into the body, with yaw in radians about the y axis; 0 faces +z
    // like the trailer.
    void MoveCar(int i, const Vec4& at, float yaw = 0.0f) {
        const Quat q = KitQuat(Vec4(0, 1, 0, 0), yaw);
        PhysBody::SetPositionOrientation(carDynamics[i]->body, &at, &q);
    }
    void SetupThree() { helper.Setup(&truckActor, &carActors[0], &carActors[1], &carActors[2]); }

    testkit::KitPorts kit;
    KitVariantScene scene;
    KitVariantModel tractorModel = KitVariantModels::Tractor();
    KitVariantModel rampModel = KitVariantModels::RampTrailer();
    KitVariantModel carModel = KitVariantModels::Plain(6);
    TractorUnit tractor;
    RampSemiTrailer trailer;
    KitMovingDynamics* trailerDynamics = nullptr;
    CoreVehicle cars[4];
    KitMovingDynamics* carDynamics[4] = {};
    KitVehicleActor truckActor;
    KitVehicleActor carActors[4];
    CarTransporter helper;
};

// The manager's LevelInit creates the helper and the manager's destruction removes it, so the
// pointer is valid only in between. Setup arms it, after which UpdateAll carries the loaded car.
// Once it is deactivated the same call leaves a car at x 20 where it was put.
TEST_F(Transporter, TheVehicleManagerMakesItDisarmedAndUpdatesItOnlyArmed) {
    auto manager = std::make_unique<VehicleManager>();
    manager->LevelInit();
    auto* made = ServiceTable::Get<CarTransporter>(ServiceId::CarTransporter);
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->IsActive());
    made->Setup(&truckActor, &carActors[0], nullptr, nullptr);
    made->LoadCar(0);
    manager->UpdateAll();
    // Updated: the loaded car rides at place 0, 4.25 ahead of the trailer.
    EXPECT_NEAR(PhysBody::GetPosition(carDynamics[0]->body)->z, 4.25f, 1e-5f);
    made->Deactivate();
    MoveCar(0, Vec4(20, 1, 0, 1));
    manager->UpdateAll();
    EXPECT_FLOAT_EQ(PhysBody::GetPosition(carDynamics[0]->body)->x, 20.0f);
    manager.reset();
    EXPECT_EQ(ServiceTable::Get(ServiceId::CarTransporter), nullptr);
}

// The point asked about belongs to the next free place, so the number of cars loaded before
// selects it. The reach is exclusive: at place 0 a point 4.9 to the side is in reach and one at
// 5.0 is not.
TEST_F(Transporter, LoadingPointsLieAlongTheTruckWithTheirReach) {
    struct Case {
        int loadedBefore;
        Vec4 at;
        bool reached;
    } const cases[] = {
        {0, Vec4(4.9f, 1.3f, 4.25f, 1), true},    // place 0: 4.25 ahead, reach 5.0
        {0, Vec4(5.0f, 1.3f, 4.25f, 1), false},
        {1, Vec4(1.9f, 1.3f, 0.0f, 1), true},     // place 1: at the origin, reach 2.0
        {1, Vec4(0.0f, 1.3f, 2.0f, 1), false},
        {2, Vec4(0.0f, 1.3f, -4.25f, 1), true},   // place 2: 4.25 behind
        {2, Vec4(0.0f, 1.3f, 4.25f, 1), false},
    };
    for (const Case& c : cases) {
        SetupThree();
        for (int i = 0; i < c.loadedBefore; ++i) helper.LoadCar(uint32_t(i));
        EXPECT_EQ(helper.IsAtLoadingPoint(c.at), c.reached) << c.loadedBefore << " " << c.at.x << " " << c.at.z;
    }
    // Without a truck there is no loading point, even right at the spot where place 0 would be.
    helper.Setup(nullptr, &carActors[0], nullptr, nullptr);
    EXPECT_FALSE(helper.IsAtLoadingPoint(Vec4(0, 1.3f, 4.25f, 1)));
}

// Places are given in the order of loading, not by car number: car 1 goes first and gets place 0.
// It takes that place even though its actor has no vehicle. Loading car 0 again changes neither
// its place nor the count.
TEST_F(Transporter, LoadingCountsPlacesAndIgnoresAFourth) {
    KitVehicleActor empty;
    empty.present = false;  // no vehicle behind it
    helper.Setup(&truckActor, &carActors[0], &empty, &carActors[2]);
    helper.LoadCar(1);
    EXPECT_TRUE(helper.IsCarLoaded(1));
    EXPECT_EQ(helper.PlaceOf(1), 0u);
    helper.LoadCar(0);
    helper.LoadCar(2);
    EXPECT_EQ(helper.PlaceOf(0), 1u);
    EXPECT_EQ(helper.PlaceOf(2), 2u);
    helper.LoadCar(0);
    EXPECT_EQ(helper.LoadedCount(), 3u);
    EXPECT_EQ(helper.PlaceOf(0), 1u);
    // Loading also switches off the car's own dynamics and marks it as belonging to the
    // transporter.
    EXPECT_NE(carDynamics[0]->calls.find("disable;"), std::string::npos);
    EXPECT_EQ(cars[0].GetOwnerKind(), CarTransporter::kCarOwnerKind);
}

TEST_F(Transporter, CheckVehicleAnswersByWhereAndWhoTheVehicleIs) {
    CoreVehicle plainTruck;
    KitVariantModel plainModel = KitVariantModels::Plain(7);
    // Stands exactly where the trailer does, so that only the kind of truck can make the answer
    // differ.
    testkit::PlaceCoreCar(scene, plainTruck, plainModel, Vec4(0, 1, 0, 1));
    KitVehicleActor plainActor;
    plainActor.entity.vehicle = &plainTruck;
    struct Case {
        const char* name;
        KitVehicleActor* truck;
        bool third;
        int car;         // the vehicle asked about: a car index, 4 the trailer itself
        bool onTruck;
        bool loadFirst;  // car 0 loaded before
        int32_t answer;
        bool wrong;
    } const cases[] = {
        {"no truck", nullptr, true, 0, true, false, 0, false},
        {"the truck itself", &truckActor, true, 4, true, false, 0, false},
        {"a plain truck", &plainActor, true, 0, true, false, 0, false},
        {"off the load area", &truckActor, true, 0, false, false, 0, false},
        {"a stranger", &truckActor, true, 3, true, false, 2, true},
        {"loaded", &truckActor, true, 0, true, true, 1, false},
        {"unloaded, three given", &truckActor, true, 0, true, false, 2, false},
        {"unloaded, two given", &truckActor, false, 0, true, false, 1, false},
    };
    for (const Case& c : cases) {
        // Setup also forgets earlier loading; otherwise car 0 would still count as loaded in the
        // rows after "loaded".
        helper.Setup(c.truck, &carActors[0], &carActors[1], c.third ? &carActors[2] : nullptr);
        if (c.loadFirst) helper.LoadCar(0);
        // The cast gives both branches a common pointer type, which the conditional operator
        // needs.
        VehicleEntityBase* asked = c.car == 4 ? static_cast<VehicleEntityBase*>(&trailer) : &cars[c.car];
        if (c.car != 4) MoveCar(c.car, c.onTruck ? Vec4(0, 1, 1, 1) : Vec4(20, 1, 0, 1));
        EXPECT_EQ(helper.CheckVehicle(asked), c.answer) << c.name;
        EXPECT_EQ(helper.TakeWrongCar(), c.wrong) << c.name;
        // Taking the flag clears it, so a second call right after has to answer false.
        EXPECT_FALSE(helper.TakeWrongCar()) << c.name;
        // Moves the car back to its parking spot, so that it is not left on the load area for the
        // next case.
        if (c.car != 4) MoveCar(c.car, Vec4(20.0f + 5.0f * float(c.car), 1, 0, 1));
    }
}

TEST_F(Transporter, UpdateClassifiesTakesOverAndCarriesTheCars) {
    SetupThree();
    // Put at z 4 on purpose, a little off place 0, so that the 4.25 checked below can only come
    // from Update.
    MoveCar(0, Vec4(0, 1, 4, 1));
    MoveCar(1, Vec4(0, 1, 0, 1), 3.14159265f);  // loaded facing the rear
    helper.LoadCar(0);
    helper.LoadCar(1);
    // Which way a car faces is settled when it is loaded, and Update later keeps it: car 1 still
    // points to -z at the end.
    EXPECT_FALSE(helper.IsReversed(0));
    EXPECT_TRUE(helper.IsReversed(1));
    const Vec4 velocity(0, 0, 3.0f, 0);
    PhysBody::SetLinearVelocity(trailerDynamics->body, &velocity);
    // Wipes the marks so that the checks see what Update writes: car 0 is loaded and gets its kind
    // back, car 2 is not and stays at 0.
    cars[0].SetOwnerKind(0);
    cars[2].SetOwnerKind(0);

    kit.ports.playerState = 4;  // driving
    helper.Update();
    EXPECT_EQ(trailer.GetOwnerKind(), CarTransporter::kTruckOwnerKind);
    EXPECT_EQ(tractor.GetOwnerKind(), CarTransporter::kTruckOwnerKind);
    EXPECT_EQ(cars[0].GetOwnerKind(), CarTransporter::kCarOwnerKind);
    EXPECT_EQ(cars[2].GetOwnerKind(), 0);  // not loaded
    EXPECT_FALSE(helper.IsTakenOver(0));

    const Vec4* p0 = PhysBody::GetPosition(carDynamics[0]->body);
    EXPECT_NEAR(p0->x, 0.0f, 1e-5f);
    EXPECT_NEAR(p0->y, 1.3f, 1e-5f);
    EXPECT_NEAR(p0->z, 4.25f, 1e-5f);
    Vec4 v;
    PhysBody::GetLinearVelocity(carDynamics[1]->body, &v);
    // Loaded cars take on the trailer's velocity as well as their place, here 3 along z.
    EXPECT_FLOAT_EQ(v.z, 3.0f);
    const Vec4 f0 = Mat34::FromQuat(*PhysBody::GetOrientation(carDynamics[0]->body)).Row(2);
    const Vec4 f1 = Mat34::FromQuat(*PhysBody::GetOrientation(carDynamics[1]->body)).Row(2);
    EXPECT_NEAR(f0.z, 1.0f, 1e-5f);
    EXPECT_NEAR(f1.z, -1.0f, 1e-5f);

    kit.ports.playerState = 1;  // seen on foot, taken over on the next update
    helper.Update();
    EXPECT_FALSE(helper.IsTakenOver(0));
    // Set between the two updates, so that the zero found afterwards has to come from the
    // takeover.
    cars[0].SetAppearanceValue0(1.0f);
    helper.Update();
    EXPECT_TRUE(helper.IsTakenOver(0));
    EXPECT_TRUE(helper.IsTakenOver(1));
    // One merge for each of the two loaded cars. The further update below must not merge them
    // again.
    EXPECT_EQ(kit.ports.Count("merge"), 2);
    EXPECT_FLOAT_EQ(cars[0].appearanceValues[0], 0.0f);
    EXPECT_FLOAT_EQ(cars[0].appearanceValues[1], 0.0f);
    helper.Update();
    EXPECT_EQ(kit.ports.Count("merge"), 2);
}

// The truck is turned to face +x, so behind it means 12 less in x with z nearly unchanged. A
// mix-up of the axes would show, which it would not with a truck at the origin.
TEST_F(Transporter, PlaceBehindTruckStandsTwelveBehindKeepingTheTruckHeightWithoutGround) {
    helper.Setup(&truckActor, &carActors[0], nullptr, nullptr);
    const Vec4 at(3, 2, 5, 1);
    const Quat q = KitQuat(Vec4(0, 1, 0, 0), 1.5707964f);  // facing +x
    PhysBody::SetPositionOrientation(trailerDynamics->body, &at, &q);
    helper.PlaceBehindTruck(nullptr);
    ASSERT_EQ(kit.ports.overrides.size(), 1u);
    const Mat44& m = kit.ports.overrides[0];
    Mat44 truck;
    trailer.GetMatrix(&truck);
    EXPECT_NEAR(m.m[3][0], truck.m[3][0] - 12.0f * truck.m[2][0], 1e-4f);
    EXPECT_NEAR(m.m[3][2], truck.m[3][2] - 12.0f * truck.m[2][2], 1e-4f);
    EXPECT_FLOAT_EQ(m.m[3][1], truck.m[3][1]);  // no terrain: not -500
    helper.Setup(nullptr, nullptr, nullptr, nullptr);
    helper.PlaceBehindTruck(nullptr);
    // Without a truck nothing is placed, so the single override from before is still the only one.
    EXPECT_EQ(kit.ports.overrides.size(), 1u);
}

// ---- the target gallery ----

class Gallery : public ::testing::Test {
protected:
    void SetUp() override {
        // The gallery draws from this service, so it has to exist and be initialised before the
        // first draw.
        random = CreateService<MissionRandom>(ServiceId::MissionRandom);
        ASSERT_NE(random, nullptr);
        random->Init();
    }
    void TearDown() override { ServiceTable::Destroy(ServiceId::MissionRandom); }
    MissionRandom* random = nullptr;
    TargetGallery gallery;
};

// Within the total, the number of true answers is exact whatever the random order: 10 draws with a
// quota of 3 give 3. Draws beyond the total answer true, which is why the fifth draw of 4/0 raises
// the count to 1.
TEST_F(Gallery, DrawsHandOutExactlyTheQuota) {
    struct Case {
        int32_t total, yes, draws;
        int expectedYes;
        bool lastDraw;  // the answer of the last draw
    } const cases[] = {
        {10, 3, 10, 3, false}, {10, 3, 10, 3, true}, {4, 4, 4, 4, true}, {4, 0, 4, 0, false}, {4, 0, 5, 1, true},
        {0, 0, 2, 2, true},  // no targets: ratio 0, draws answer true
    };
    int round = 0;
    for (const Case& c : cases) {
        random->Init();
        // Skips seven more words in each round, so the two equal 10/3 rows draw from different
        // points of the sequence and must still agree.
        for (int k = 0; k < 7 * round; ++k) random->NextWord();
        ++round;
        gallery.Setup(c.total, c.yes);
        int yes = 0;
        bool last = false;
        for (int i = 0; i < c.draws; ++i) yes += (last = gallery.DrawNext()) ? 1 : 0;
        EXPECT_EQ(yes, c.expectedYes) << c.total << "/" << c.yes;
        // The last answer is certain only past the total; before that it depends on the random
        // order.
        if (c.draws > c.total) {
            EXPECT_EQ(last, c.lastDraw);
        }
        if (c.draws == c.total) {
            // The false answers take up the rest, 7 for 10/3.
            EXPECT_EQ(gallery.DrawnNo(), c.total - c.yes);
        }
    }
}

// The list holds 32 targets even though the total is 40, so the 33rd actor is refused. Stopping
// all targets then reaches number 31, the last one held, and leaves the refused actor untouched.
TEST_F(Gallery, TargetsStayWithinTheListAndAreReachedInOrder) {
    gallery.Setup(40, 10);  // a total past the list
    std::vector<std::unique_ptr<KitVehicleActor>> actors;
    for (int i = 0; i < 33; ++i) {
        actors.push_back(std::make_unique<KitVehicleActor>());
        EXPECT_EQ(gallery.AddTarget(actors.back().get()), i < 32) << i;
    }
    EXPECT_EQ(gallery.Registered(), 32);
    gallery.StopAllTargets();
    EXPECT_EQ(actors[31]->activations, 1);
    EXPECT_EQ(actors[32]->activations, 0);
    gallery.ClearTargets();
    EXPECT_EQ(gallery.TargetAt(31), nullptr);
    // Results are counted apart from the list, so they can be recorded even after the targets are
    // cleared.
    gallery.RecordResult(true);
    gallery.RecordResult(false);
    gallery.RecordResult(false);
    EXPECT_EQ(gallery.GetHits(), 1);
    EXPECT_EQ(gallery.GetMisses(), 2);
}

}  // namespace
