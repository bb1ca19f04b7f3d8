/*
 * Fires single shots at a vehicle through ApplyPointHit and checks what they do to tyres, doors
 * and paint. The call returns false when the shot is stopped and true when it goes on. World turns
 * points of the car into world space, so the tests can aim at its parts. Door damage adds up from
 * shot to shot until the part changes state, and the first shot on the paint also creates the
 * vehicle's deform data.
 */
#include <gtest/gtest.h>

#include <memory>

#include "physics/PhysBody.h"
#include "physics/PhysWorld.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/DeformDataBlock.h"
#include "vehicles/VehicleManager.h"
#include "vehicles/kit/VehicleKit.h"
#include "vehicles/kit/VehicleServiceFakes.h"

namespace {

// Drops the uploads, so damage marks can be made without any rendering.
struct PointHitBuffer : RingVertexBuffer {
    void Update(const RingBufferBlock&) override {}
};

// Both ends of the anchor share one point and one normal.
KitAnchor AnchorAt(const Vec4& p) {
    KitAnchor a{};
    a.pointA = p;
    a.pointB = p;
    a.normalA[0] = 128, a.normalA[1] = 255, a.normalA[2] = 128;
    a.normalB[0] = 128, a.normalB[1] = 255, a.normalB[2] = 128;
    return a;
}

class PointHits : public ::testing::Test {
public:
    void SetUp() override {
        manager.InitDeformStores(&buffer, &buffer);
        // One anchor in the middle of each door; the light node stands in for the flat tyre.
        model = KitCar::Builder()
                    .AnchorGroup(1, 0)
                    .AnchorGroup(2, 1)
                    .Anchors({{AnchorAt(Vec4(0, 0, 0, 1))}, {AnchorAt(Vec4(0, 0, 0, 1))}})
                    .Build();
        dynamics = std::make_unique<KitDynamics>(world.world);
        KitBind(vehicle, *dynamics, *model, &manager);
        vehicle.debris = &debris;
        vehicle.contactCountdown = 0;
        vehicle.flatTyreNode = KitCar::kLight;
    }
    // Deform data exists only if a shot left a mark, hence the check. It is released while the
    // manager's stores still exist.
    void TearDown() override {
        vehicle.TeardownParts();
        if (vehicle.deformData) vehicle.ReleaseDeformData();
        manager.ReleaseDeformStores();
    }
    Vec4 World(const Vec4& local) {
        Mat44 m;
        vehicle.AdjustedMatrix(&m);
        return Mat44::TransformPoint(m, local);
    }

    KitWorld world;
    PointHitBuffer buffer;
    VehicleManager manager;
    std::unique_ptr<KitModel> model;
    std::unique_ptr<KitDynamics> dynamics;
    KitDebris debris;
    CoreVehicle vehicle;
};

TEST_F(PointHits, TyresBurstUpToStrengthThirtyAndStopTheShot) {
    const Vec4 wheel0 = World(Vec4(-0.8f, 0.3f, 1.3f, 1.0f));
    // Strength 30 still bursts the tyre and stops the shot; 30.01 below passes through and leaves
    // wheel 3 whole.
    EXPECT_FALSE(vehicle.ApplyPointHit(wheel0, Vec4(0, 1, 0, 0), 30.0f));
    EXPECT_EQ(vehicle.wheelHits[0].flagA, 1);
    EXPECT_EQ(vehicle.deformData, nullptr);  // stopped before any mark
    const Vec4 wheel3 = World(Vec4(0.8f, 0.3f, -1.3f, 1.0f));
    EXPECT_TRUE(vehicle.ApplyPointHit(wheel3, Vec4(0, 1, 0, 0), 30.01f));
    EXPECT_EQ(vehicle.wheelHits[3].flagA, 0);
    // The burst tyre is tested no more: the shot goes on.
    EXPECT_TRUE(vehicle.ApplyPointHit(wheel0, Vec4(0, 1, 0, 0), 30.0f));
    // With partsQuery set, even strength 1, far below the limit, leaves the tyre alone and the
    // shot goes on.
    vehicle.partsQuery = 1;
    EXPECT_TRUE(vehicle.ApplyPointHit(World(Vec4(0.8f, 0.3f, 1.3f, 1.0f)), Vec4(0, 1, 0, 0), 1.0f));
    EXPECT_EQ(vehicle.wheelHits[1].flagA, 0);
}

TEST_F(PointHits, DoorsOpenOnTheSixthShotAndTearOffFromTheFifteenth) {
    for (int door : {KitCar::kLeftDoor, KitCar::kRightDoor}) {
        const float x = door == KitCar::kLeftDoor ? -0.95f : 0.95f;  // left: mirrored; right: local x >= 0
        VehiclePart& part = vehicle.parts[door];
        // Shots 1 to 5 leave the door attached, 6 to 14 find it hinged, and the 15th detaches it.
        for (int shot = 1; shot <= 15; ++shot) {
            // At the door's middle wherever it has swung to.
            const Vec4 at = part.body ? Mat44::TransformPoint(*PhysBody::GetMatrix(part.body), Vec4(x, 0.5f, 0.3f, 1.0f))
                                      : World(Vec4(x, 0.5f, 0.3f, 1.0f));
            EXPECT_FALSE(vehicle.ApplyPointHit(at, Vec4(1, 0, 0, 0), 1.0f)) << door << " " << shot;  // paint
            const int16_t expected = shot < 6 ? VehiclePart::PartAttached
                                             : (shot < 15 ? VehiclePart::PartHinged : VehiclePart::PartDetached);
            ASSERT_EQ(part.state, expected) << door << " shot " << shot;
        }
        EXPECT_EQ((part.partFlags & VehiclePart::kHingeMirrored) != 0, door == KitCar::kLeftDoor);
        EXPECT_EQ(vehicle.deformData->parts[door].markCounts[0][0], 1);  // one mark, then hits on it
    }
    // Each door took a user on its sixth shot and gave it back on its fifteenth, leaving one piece
    // of debris per door.
    EXPECT_EQ(vehicle.userCount, 0);
    EXPECT_EQ(debris.bodies.size(), 2u);
}

TEST_F(PointHits, MissesChangeNothing) {
    // Five units above the car's origin, clear of every wheel and part.
    EXPECT_TRUE(vehicle.ApplyPointHit(World(Vec4(0, 5, 0, 1)), Vec4(0, 1, 0, 0), 1.0f));
    for (int p = 0; p < vehicle.model.partCount; ++p) EXPECT_EQ(vehicle.parts[p].bulletDamage, 0.0f);
}

}  // namespace
