/*
 * Checks a truck whose deck and slide are moved by numbered events, either over many ticks or at
 * once. A timed event starts a movement, ticks carry it through its stages, and the end state
 * changes only when the movement is complete. The two groups share the truck, so one refuses to
 * start while the other is between its ends. The tests follow this through attachment matrices,
 * the collision shape in use and the calls logged by the dynamics.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "physics/PhysBody.h"
#include "physics/PhysWorld.h"
#include "vehicles/DeckTruck.h"
#include "vehicles/kit/VariantKit.h"

namespace {

enum { kSlide, kArm, kCarried, kGroupB1, kGroupB2 };  // attachment indices of the kit model

class Deck : public ::testing::Test {
protected:
    void SetUp() override {
        model = KitVariantModels::DeckTruck();
        truck = std::make_unique<DeckTruck>();
        dynamics = scene.Place(*truck, model, Vec4(0, 1, 0, 1));
    }
    // The truck is released while the scene and model it was placed with still exist. The dynamics
    // pointer comes from the scene and is not deleted here.
    void TearDown() override { truck.reset(); }
    void Send(int32_t kind) {
        VehicleEvent e{kind, nullptr, 0};
        truck->HandleEvent(&e);
    }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) truck->Tick(0);
    }
    const Mat44& Matrix(int attachment) { return truck->core->attachments[attachment].matrixA; }
    // The rotation angle about +x of an attachment matrix.
    float AngleX(int attachment) { return std::atan2(Matrix(attachment).m[1][2], Matrix(attachment).m[1][1]); }
    // The half width tells which collision shape the body has: the root shape with both groups in,
    // 66 with the deck out, 67 with the slide out and 68 with both out.
    float ShapeInUse() { return KitShapeHalfX(truck->CorePhysBody()); }

    KitVariantScene scene;
    KitVariantModel model;
    std::unique_ptr<DeckTruck> truck;
    KitMovingDynamics* dynamics = nullptr;
};

// The arm swings during ticks 1 to 120 while the carried part turns back by the same angle, the
// slide travels during 121 to 240, and the tilt fills the last 60. Progress starts at 1 and counts
// down to 0, and deckState changes on tick 300, not on 299.
TEST_F(Deck, RaisingSwingsTheArmThenSlidesAndTiltsOverThreeHundredTicks) {
    EXPECT_EQ(truck->armAttachment, kArm);
    EXPECT_EQ(truck->groupBAttachments[1], kGroupB2);
    Send(7);
    EXPECT_EQ(truck->deckProgress, 1.0f);
    EXPECT_EQ(truck->deckTarget, 1);
    Ticks(120);
    EXPECT_NEAR(AngleX(kArm), DeckTruck::kArmAngle, 1e-3f);  // 145 degrees
    EXPECT_NEAR(AngleX(kCarried), -DeckTruck::kArmAngle, 1e-3f);
    EXPECT_NEAR(Matrix(kSlide).m[3][2], 0.0f, 1e-3f);
    Ticks(120);
    EXPECT_NEAR(Matrix(kSlide).m[3][2], -4.36f, 2e-3f);
    EXPECT_NEAR(AngleX(kSlide), 0.0f, 1e-3f);
    Ticks(59);
    EXPECT_EQ(truck->deckState, 0);
    Ticks(1);
    EXPECT_EQ(truck->deckState, 1);
    EXPECT_EQ(truck->deckProgress, 0.0f);
    EXPECT_NEAR(std::fabs(AngleX(kSlide)), DeckTruck::kTiltAngle, 1e-3f);  // 14 degrees
    EXPECT_NEAR(Matrix(kSlide).m[3][2], -4.36f, 2e-3f);
    EXPECT_NE(dynamics->calls.find("disable;"), std::string::npos);
    EXPECT_EQ(truck->GetPartPositionA(), 1.0f);
    EXPECT_FLOAT_EQ(ShapeInUse(), KitVariantModels::ShapeHalfX(66));

    // Lowering: a free body again every tick, the parts back at rest at the end.
    dynamics->calls.clear();
    Send(8);
    Ticks(10);
    // The state keeps its old value until lowering ends, so it alone does not tell whether the
    // deck is moving.
    EXPECT_EQ(truck->deckState, 1);
    EXPECT_NE(dynamics->calls.find("activate;"), std::string::npos);
    Ticks(290);
    EXPECT_EQ(truck->deckState, 0);
    EXPECT_EQ(truck->GetPartPositionA(), 0.0f);
    EXPECT_EQ(truck->core->attachments[kArm].driven, 1);
    EXPECT_EQ(Matrix(kArm).m[1][1], 1.0f);
    EXPECT_EQ(ShapeInUse(), KitVariantModels::kRootHalfX);
}

TEST_F(Deck, TheGroupsRefuseWhileTheOtherMoves) {
    Send(9);
    EXPECT_EQ(truck->slideProgress, 1.0f);
    Ticks(10);
    Send(7);
    EXPECT_EQ(truck->deckProgress, 0.0f);  // the slide is between its ends
    // The slide needs 90 ticks in all, 10 before the refused raise and 80 here.
    Ticks(80);
    EXPECT_EQ(truck->slideState, 1);
    EXPECT_NEAR(Matrix(kGroupB1).m[3][2], DeckTruck::kGroupBTravel, 1e-3f);
    EXPECT_FLOAT_EQ(ShapeInUse(), KitVariantModels::ShapeHalfX(67));
    Send(7);
    EXPECT_EQ(truck->deckProgress, 1.0f);
    Ticks(10);
    Send(10);
    EXPECT_EQ(truck->slideProgress, 0.0f);  // the deck is between its ends
    Send(8);
    EXPECT_EQ(truck->deckTarget, 1);  // the deck itself is moving
    Ticks(290);
    EXPECT_FLOAT_EQ(ShapeInUse(), KitVariantModels::ShapeHalfX(68));  // both out
    // The deck finished after 10 + 290 ticks, so the event refused earlier is now accepted.
    Send(10);
    EXPECT_EQ(truck->slideProgress, 1.0f);  // the deck rests out: the slide may move
}

TEST_F(Deck, ARaiseIsRefusedWhenARaisedPartWouldHitSomething) {
    // An obstacle where the raised arm's part will be.
    Mat44 world;
    truck->GetMatrix(&world);
    const Vec4 pivot(0, 1.0f, 1.0f, 1);
    // Points are row vectors, so the products apply from left to right: move the pivot to the
    // origin, swing by the arm angle, move back, then go to world space.
    const Mat44 swing = DeckTruck::Mul(DeckTruck::Mul(Mat44::Translation(-pivot.x, -pivot.y, -pivot.z),
                                                      truck->ArmMatrix(DeckTruck::kArmAngle)),
                                       DeckTruck::Mul(Mat44::Translation(pivot.x, pivot.y, pivot.z), world));
    const Vec4 raised = Mat44::TransformPoint(swing, Vec4(0, 0, 0, 1));
    KitShapes shapes;
    PhysBody* obstacle = KitCreateBody(scene.world.world, shapes.Get(0), raised);
    PhysWorld::RefreshBroadphaseBounds(scene.world.world);
    EXPECT_FALSE(truck->CanRaiseDeck());
    Send(7);
    EXPECT_EQ(truck->deckProgress, 0.0f);
    const Vec4 away(50, 1, 50, 1);
    const Quat q = Quat::Identity();
    PhysBody::SetPositionOrientation(obstacle, &away, &q);
    // The bounds are refreshed after each placement of the obstacle and before the truck tests for
    // overlap, so the test works with the current position.
    PhysWorld::RefreshBroadphaseBounds(scene.world.world);
    EXPECT_TRUE(truck->CanRaiseDeck());
    Send(7);
    EXPECT_EQ(truck->deckProgress, 1.0f);
    // The obstacle uses a shape owned by the local KitShapes, so it must leave the world before
    // that object goes out of scope.
    PhysWorld::DestroyBody(obstacle);
}

TEST_F(Deck, WithTheDeckOutTheTruckIsHeldAndLooksBigger) {
    const float radius = truck->core->GetRadius();
    Vec4 ext;
    EXPECT_EQ(truck->GetRadius(), radius);
    EXPECT_FALSE(truck->GetBoundsExtension(&ext));
    Send(7);
    EXPECT_EQ(truck->GetRadius(), 2.0f * radius);  // from the start of raising
    EXPECT_TRUE(truck->GetBoundsExtension(&ext));
    EXPECT_EQ(ext.z, DeckTruck::kBoundsExtension);
    Ticks(300);
    // With the deck out, the first value is forced to 0 and flags to 1, while the second value
    // passes through as 0.5.
    truck->SetDriveControls(DriveControls{{0.8f, 0.5f, 0, 0, 0}, 0});
    EXPECT_EQ(dynamics->last.values[0], 0.0f);
    EXPECT_EQ(dynamics->last.values[1], 0.5f);
    EXPECT_EQ(dynamics->last.flags, 1);
    // Written straight into the dynamics to show whether Tick overwrites it. The first tick leaves
    // it alone because SetDriveControls was called since the last one; the second applies the
    // hold.
    dynamics->last = DriveControls{{0.8f, 0, 0, 0, 0}, 0};
    truck->Tick(0);  // controls came this tick: no hold
    EXPECT_EQ(dynamics->last.values[0], 0.8f);
    truck->Tick(0);  // none came: held
    EXPECT_EQ(dynamics->last.flags, 1);
    Send(8);
    Ticks(299);
    EXPECT_EQ(truck->GetRadius(), 2.0f * radius);
    Ticks(1);
    EXPECT_EQ(truck->GetRadius(), radius);
    EXPECT_FALSE(truck->GetBoundsExtension(&ext));

    // Put out by an instant event, the deck does not hold the truck.
    Send(18);
    EXPECT_EQ(truck->deckState, 1);
    EXPECT_EQ(truck->scriptSet, 1);
    truck->SetDriveControls(DriveControls{{0.8f, 0, 0, 0, 0}, 0});
    EXPECT_EQ(dynamics->last.values[0], 0.8f);
    EXPECT_FLOAT_EQ(ShapeInUse(), KitVariantModels::ShapeHalfX(66));
}

// The cases run on one truck, so each starts from the state the previous one left. Event 17, for
// example, pulls the slide in while the deck stays out from 18, and it still clears scriptSet.
TEST_F(Deck, InstantEventsStatusAndCargoTest) {
    struct Case {
        int32_t kind;
        int32_t deck, slide;
        uint8_t script;
        float shape;
    } const cases[] = {
        {16, 0, 1, 1, KitVariantModels::ShapeHalfX(67)}, {18, 1, 1, 1, KitVariantModels::ShapeHalfX(68)},
        {17, 1, 0, 0, KitVariantModels::ShapeHalfX(66)}, {19, 0, 0, 0, KitVariantModels::kRootHalfX},
        {20, 1, 1, 1, KitVariantModels::ShapeHalfX(68)}, {21, 0, 0, 0, KitVariantModels::kRootHalfX},
    };
    for (const Case& c : cases) {
        Send(c.kind);
        EXPECT_EQ(truck->deckState, c.deck) << c.kind;
        EXPECT_EQ(truck->deckTarget, c.deck) << c.kind;
        EXPECT_EQ(truck->slideState, c.slide) << c.kind;
        EXPECT_EQ(truck->scriptSet, c.script) << c.kind;
        EXPECT_FLOAT_EQ(ShapeInUse(), c.shape) << c.kind;
    }
    EXPECT_EQ(truck->core->attachments[kArm].atRest, 1);  // no matrix changed
    Send(11);
    Send(12);
    EXPECT_NE(dynamics->calls.find("param=1.000000;param=0.000000;"), std::string::npos);

    Send(9);
    Ticks(45);
    // After 45 of 90 ticks the slide reports 0.5, and the resting deck reports 0. The floats are
    // copied out because the byte buffer has no guaranteed float alignment.
    uint8_t status[152] = {};
    truck->GetStatus(status);
    float deck, slide;
    std::memcpy(&deck, status + 112, 4);
    std::memcpy(&slide, status + 108, 4);
    EXPECT_EQ(deck, 0.0f);
    EXPECT_NEAR(slide, 0.5f, 1e-4f);

    // The cargo test reads the shape the body had at set-up, whatever is in use.
    Send(20);
    KitVariantModel carModel = KitVariantModels::Plain(6);
    auto car = std::make_unique<DeckTruck>();
    scene.Place(*car, carModel, Vec4(1.25f, 1, 0, 1));
    EXPECT_TRUE(truck->ContainsVehicle(car.get()));
    Mat44 aux, world;
    truck->GetAuxMatrix(&aux);
    truck->GetMatrix(&world);
    EXPECT_EQ(std::memcmp(&aux, &world, sizeof aux), 0);
}

}  // namespace
