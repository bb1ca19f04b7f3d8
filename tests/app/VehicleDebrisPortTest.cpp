/*
 * Checks where a body goes when a vehicle part is handed to the debris port. With a debris manager
 * behind it, the port turns the body and its piece record into a vehicle part entry; without one,
 * the body is removed from the physics world.
 */
#include <gtest/gtest.h>

#include "app/VehicleDebrisPort.h"
#include "physics/PhysWorld.h"
#include "physics/kit/PhysKit.h"
#include "world/DebrisManager.h"

namespace {

class QuietLevel : public DebrisWorld {
public:
    int32_t MissionNumber() override { return 1; }
};

PhysBody* NewBody(PhysWorld* world) {
    PhysBody* body = nullptr;
    const Vec4 at(0, 1, 0, 1);
    const Quat q = Quat::Identity();
    // The new body comes back through the last argument, and 2 is the result expected here. EXPECT
    // is used because gtest's ASSERT macros need a void function.
    EXPECT_EQ(PhysWorld::CreateBody(world, nullptr, &at, &q, &body), 2);
    return body;
}

TEST(VehicleDebrisPortTest, APartThatCameOffBecomesARingBPieceWithItsLooks) {
    KitWorld physics;
    QuietLevel level;
    DebrisManager debris;
    debris.SetWorld(&level);
    debris.Init();
    VehicleDebrisPort port(&debris);
    VehiclePieceRecord piece{};
    piece.modelId = 0x0C07;
    piece.colour[1] = 0.25f;
    piece.glassState = 2;
    PhysBody* body = NewBody(physics.world);
    port.AdoptVehiclePart(body, Mat44::Identity(), piece, true);
    const VehiclePartPiece& e = debris.VehiclePart(0);
    EXPECT_EQ(e.body, body);
    EXPECT_EQ(e.modelHandle, 0x0C07);
    EXPECT_FLOAT_EQ(e.colour[1], 0.25f);
    EXPECT_EQ(e.glass, 2u);
    EXPECT_EQ(e.deformed, 1);
}

// A live count of zero shows that the port gave the body back to the pool instead of leaving it
// ownerless in the world.
TEST(VehicleDebrisPortTest, WithoutADebrisManagerTheBodyLeavesTheWorld) {
    KitWorld physics;
    VehicleDebrisPort port;
    port.AdoptVehiclePart(NewBody(physics.world), Mat44::Identity(), VehiclePieceRecord{}, false);
    EXPECT_EQ(physics.world->bodyPool->list.liveCount, 0);
}

}  // namespace
