/*
 * Drives a vehicle's opening parts against a kit car in a physics world. Attachment matrices come
 * from a direct set or from an animation; UpdateAttachments then decides which are at rest and
 * rebuilds the vehicle's collision shapes, while BuildPartMatrices combines them with pivots and
 * parents. Further tests cover damage zones crushing a body shape, events, clearance queries and
 * the dropping of hinged parts. Since each step works on state left by the earlier ones, the order
 * of set, tick, update and check matters throughout.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "physics/PhysBody.h"
#include "physics/PhysWorld.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/VehicleManager.h"
#include "vehicles/kit/VehicleKit.h"

namespace {

// Returns the product so that expected values can be nested. Translations sit in row 3, so the
// left factor applies first.
Mat44 Mul(const Mat44& a, const Mat44& b) {
    Mat44 r;
    r.Multiply(a, b);
    return r;
}

void ExpectMatrixNear(const Mat44& a, const Mat44& b, float tolerance = 1e-5f) {
    // EXPECT rather than ASSERT, so one run lists each differing element by row and column.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << r << "," << c;
}

class Car : public ::testing::Test {
protected:
    // The model is borrowed by the vehicle through a reference, so it is kept in a member and not
    // in a local.
    void Bind(const KitModelBuilder& builder) {
        model = builder.Build();
        dynamics = std::make_unique<KitDynamics>(world.world);
        KitBind(vehicle, *dynamics, *model, &manager);
    }
    void SetUp() override { Bind(KitCar::Builder()); }
    int32_t ShapeCount() { return vehicle.shapeSet.Count(); }
    void Open(int attachment, float angle, uint8_t driven = 0) {
        vehicle.SetAttachmentMatrix(attachment, CoreVehicle::AxisRotation(Vec4(0, 1, 0, 0), angle), 0, driven);
    }
    // The order of these members matters: destruction runs backwards, so the vehicle goes first,
    // while its dynamics, model, manager and world still exist.
    KitWorld world;
    VehicleManager manager;
    std::unique_ptr<KitModel> model;
    std::unique_ptr<KitDynamics> dynamics;
    CoreVehicle vehicle;
};

// ---- Shapes ----

TEST_F(Car, OpenAttachmentsAddTheirShapesAndLeaveWhenBackAtIdentity) {
    // Three base shapes are the starting point for the counts below: the door makes 4, the
    // bonnet's two added parts make 6.
    ASSERT_EQ(vehicle.shapeSet.baseCount, 3);
    EXPECT_EQ(PhysBody::GetShape(dynamics->body), &vehicle.shapeSet.header);
    Open(KitCar::kLeftDoorA, 0.5f);
    vehicle.UpdateAttachments();
    EXPECT_EQ(ShapeCount(), 4);
    const float closedRadius = vehicle.shapeSet.bounds.x;
    Open(KitCar::kBonnetA, 0.3f);  // three parts: all but the first are added
    vehicle.UpdateAttachments();
    EXPECT_EQ(ShapeCount(), 6);
    EXPECT_GE(vehicle.shapeSet.bounds.x, closedRadius);
    // Part 0 stands for the bounds, so its size has to follow them whenever shapes come or go.
    EXPECT_EQ(vehicle.shapeSet.parts[0].dim[0], vehicle.shapeSet.bounds.x);

    // Nearly identity: within 0.99 on the diagonal and 1e-6 squared translation.
    Mat44 almost = Mat44::Identity();
    almost.m[0][0] = almost.m[1][1] = almost.m[2][2] = 0.995f;
    // 0.0009 squared is 8.1e-7, just inside the limit; the bonnet's 0.00105 squared is about
    // 1.1e-6, just outside.
    almost.SetRow(3, Vec4(0.0009f, 0, 0, 1));
    vehicle.SetAttachmentMatrix(KitCar::kLeftDoorA, almost, 0, 0);
    Mat44 notYet = Mat44::Identity();
    notYet.SetRow(3, Vec4(0.00105f, 0, 0, 1));
    vehicle.SetAttachmentMatrix(KitCar::kBonnetA, notYet, 0, 0);
    vehicle.UpdateAttachments();
    EXPECT_EQ(vehicle.attachments[KitCar::kLeftDoorA].atRest, 1);
    EXPECT_EQ(vehicle.attachments[KitCar::kBonnetA].atRest, 0);
    // The door's shape has left and the bonnet's two remain: 3 + 2.
    EXPECT_EQ(ShapeCount(), 5);
    // Translation is now zero, so the diagonal alone decides.
    notYet.m[2][2] = 0.99f;
    notYet.SetRow(3, Vec4(0, 0, 0, 1));
    vehicle.SetAttachmentMatrix(KitCar::kBonnetA, notYet, 0, 0);
    vehicle.UpdateAttachments();
    EXPECT_EQ(vehicle.attachments[KitCar::kBonnetA].atRest, 0);  // 0.99 itself is not within
    vehicle.SetAttachmentMatrix(KitCar::kBonnetA, Mat44::Identity(), 0, 0);
    vehicle.UpdateAttachments();
    EXPECT_EQ(ShapeCount(), 3);
    EXPECT_EQ(vehicle.shapeSet.parts[0].dim[0], 1.0f);  // the bounding part shrinks back
}

// Both openings are far from identity, so it is the node type in one case and the detached state
// in the other that keeps the count at 3.
TEST_F(Car, NodeTypes58To60PartBodiesAndDetachedPartsAddNoShape) {
    Open(KitCar::kType60A, 0.4f);
    vehicle.UpdateAttachments();
    EXPECT_EQ(ShapeCount(), 3);
    vehicle.GetPart(2)->state = VehiclePart::PartDetached;
    Open(KitCar::kRightDoorA, 0.4f);
    vehicle.UpdateAttachments();
    EXPECT_EQ(ShapeCount(), 3);
}

// With this many shapes the vehicle builds no set of its own and points the physics body at the
// model's root shape. That shape belongs to the model, so neither an open door nor damage may
// write to it.
TEST_F(Car, BodyOfSeventeenShapesIsUsedDirectly) {
    CoreVehicle other;
    auto m = KitCar::WithRootShapes(17, 2).Build();
    KitDynamics d(world.world, Vec4(20, 1, 0, 1));
    KitBind(other, d, *m, &manager);
    const PhysShape* root = m->RootCollisionObject();
    EXPECT_EQ(other.shapeSet.override, root);
    EXPECT_EQ(PhysBody::GetShape(d.body), root);
    EXPECT_EQ(other.shapePartIndex, CoreVehicle::kNoShapePart);
    // Taken before the door opens and the bonnet is deformed, to show afterwards that neither
    // reached the model's data.
    const float before = PhysShape::GetPart(root, 1)->dim[0];
    other.SetAttachmentMatrix(KitCar::kLeftDoorA, CoreVehicle::AxisRotation(Vec4(0, 1, 0, 0), 0.7f), 0, 0);
    other.UpdateAttachments();
    // Full deformation would visibly shrink a shape that could be crushed.
    other.GetPart(KitCar::kBonnet)->deformA = 1.0f;
    other.UpdateDamageZones(true);
    EXPECT_EQ(root->partCount, 17);
    EXPECT_EQ(PhysBody::GetShape(d.body), root);
    EXPECT_EQ(PhysShape::GetPart(root, 1)->dim[0], before);
}

// Pairs a model code with a shape count, because neither decides alone: code 2 is crushed with 6
// shapes but not with 7, and code 1 is not crushed with 6.
TEST(VehicleShapes, CrushChoiceByModelCodeAndShapeCount) {
    struct Case {
        int32_t code;
        int shapes;
        bool crushed;
    };
    const Case cases[] = {{2, 6, true}, {2, 7, false}, {1, 6, false}, {15, 3, false}, {94, 1, true},
                          {57, 6, true}, {95, 2, false}, {14, 2, true}};
    for (const Case& c : cases) {
        // Model, dynamics and vehicle are made afresh for each row, so no choice carries over; the
        // vehicle is declared last and so destroyed first.
        auto m = KitCar::WithRootShapes(c.shapes, c.code).Build();
        KitDynamics d;
        CoreVehicle v;
        KitBind(v, d, *m);
        EXPECT_EQ(v.shapePartIndex != CoreVehicle::kNoShapePart, c.crushed) << c.code << " " << c.shapes;
        if (c.crushed) {
            // A lone shape is crushed itself; with more, part 1 is chosen.
            EXPECT_EQ(v.shapePartIndex, c.shapes == 1 ? 0 : 1);
            EXPECT_EQ(v.shapeAxis, 0);  // x 1.5 beats y 0.4 and z 0.6
        }
    }
}

// The bonnet feeds the front pair of zone values and the boot the rear pair. The maxima go back to
// the parts of each zone, and the mean of each pair drives the crush: (0.4 + 0.2) / 2 = 0.3 in
// front, (0.1 + 0.3) / 2 = 0.2 behind.
TEST_F(Car, DamageZonesShareTheMaximaAndCrushTheChosenShape) {
    // Root part 1 (1.0, 0.4, 2.2) is the largest: crushed along z.
    ASSERT_EQ(vehicle.shapePartIndex, 1);
    ASSERT_EQ(vehicle.shapeAxis, 2);
    vehicle.GetPart(KitCar::kBonnet)->deformA = 0.4f;
    vehicle.GetPart(KitCar::kBonnet)->deformB = 0.2f;
    vehicle.GetPart(KitCar::kBoot)->deformA = 0.1f;
    vehicle.GetPart(KitCar::kBoot)->deformB = 0.3f;
    vehicle.GetPart(KitCar::kType60)->deformA = 0.05f;  // a bonnet-side part of neither zone
    // Checked first, while the shape still has its full size; after a crush the flag's effect
    // could not be told apart.
    vehicle.bodyFlag = 1;
    vehicle.UpdateDamageZones(true);
    EXPECT_FLOAT_EQ(vehicle.shapeSet.parts[1].dim[2], 2.2f);  // body flag: no crush
    vehicle.bodyFlag = 0;
    vehicle.UpdateDamageZones(true);
    EXPECT_FLOAT_EQ(vehicle.zoneDamage[0], 0.4f);
    EXPECT_FLOAT_EQ(vehicle.zoneDamage[1], 0.2f);
    EXPECT_FLOAT_EQ(vehicle.zoneDamage[2], 0.1f);
    EXPECT_FLOAT_EQ(vehicle.zoneDamage[3], 0.3f);
    // f = 0.3 x 0.5, r = 0.2 x 0.25: half-extent (2 x 2.2 - 0.2) / 2, z moved by (r - f) / 2.
    EXPECT_FLOAT_EQ(vehicle.shapeSet.parts[1].dim[2], (2.0f * 2.2f - 0.2f) / 2.0f);
    // The centre moves by (0.05 - 0.15) / 2 = -0.05, away from the harder hit front.
    EXPECT_FLOAT_EQ(vehicle.shapeSet.parts[1].matrix[3][2], (0.05f - 0.15f) / 2.0f);
    EXPECT_FLOAT_EQ(vehicle.shapeSet.parts[1].matrix[3][1], -0.3f);
    // Keeps its own value: the front maximum of 0.4 is not shared with it.
    EXPECT_FLOAT_EQ(vehicle.GetPart(KitCar::kType60)->deformA, 0.05f);
    // The left door (type 35) is a front part: it takes the front maxima.
    EXPECT_FLOAT_EQ(vehicle.GetPart(KitCar::kLeftDoor)->deformA, 0.4f);
    EXPECT_FLOAT_EQ(vehicle.GetPart(KitCar::kRightDoor)->deformB, 0.3f);  // type 36 is rear
    // Crushed from the body's own shape each time, not from the last crush.
    vehicle.UpdateDamageZones(true);
    // (4.4 - 0.2) / 2 = 2.1 again. Starting from the crushed size would have given (4.2 - 0.2) / 2
    // = 2.0.
    EXPECT_FLOAT_EQ(vehicle.shapeSet.parts[1].dim[2], 2.1f);
}

// ---- Part matrices ----

TEST_F(Car, PartMatricesTurnAboutPivotsFollowParentsAndSkipWheels) {
    const Mat44 bonnetA = CoreVehicle::AxisRotation(Vec4(1, 0, 0, 0), 0.3f);
    vehicle.SetAttachmentMatrix(KitCar::kBonnetA, bonnetA, 0, 0);
    // A pure translation comes out the same whatever pivot it is taken about, so the expected
    // child matrix needs no pivot term.
    const Mat44 childA = Mat44::Translation(0, 0.1f, 0);
    vehicle.SetAttachmentMatrix(KitCar::kType60A, childA, 0, 1);
    vehicle.SetAttachmentMatrix(KitCar::kWheelA, Mat44::Translation(5, 5, 5), 0, 1);
    vehicle.BuildPartMatrices();
    // The bonnet's pivot. The expected matrix moves it to the origin, turns, and moves it back, so
    // the pivot itself stays in place.
    const Vec4 p(0, 0.7f, 2.2f, 1);
    const Mat44 expectedBonnet =
        Mul(Mul(Mat44::Translation(-p.x, -p.y, -p.z), bonnetA), Mat44::Translation(p.x, p.y, p.z));
    ExpectMatrixNear(vehicle.partMatrices[KitCar::kBonnetA], expectedBonnet);
    // The child's own movement comes first and the parent's after it, so the child is carried
    // along by the bonnet.
    ExpectMatrixNear(vehicle.partMatrices[KitCar::kType60A], Mul(childA, expectedBonnet));
    ExpectMatrixNear(vehicle.partMatrices[KitCar::kWheelA], Mat44::Identity());
    ExpectMatrixNear(vehicle.partMatrices[KitCar::kLeftDoorA], Mat44::Identity());
    // Built once per tick until a matrix changes.
    vehicle.attachments[KitCar::kBonnetA].matrixA = Mat44::Identity();
    vehicle.BuildPartMatrices();
    ExpectMatrixNear(vehicle.partMatrices[KitCar::kBonnetA], expectedBonnet);
    vehicle.SetAttachmentMatrix(KitCar::kBonnetA, Mat44::Identity(), 1, 0);
    vehicle.BuildPartMatrices();
    ExpectMatrixNear(vehicle.partMatrices[KitCar::kType60A], childA);  // parent at rest
}

// ---- Animations ----

AttachmentAnimationRequest Swing(int32_t id, float delay, float duration, float start = 0.0f, float end = 1.0f) {
    return AttachmentAnimationRequest{id, delay, duration, start, end, 0, Mat44::Identity(), Mat44::Identity()};
}

TEST_F(Car, FourthAnimationRefusedAndFinishedOnesLeave) {
    EXPECT_NE(vehicle.StartAnimation(Swing(35, 0, 0.05f)), nullptr);
    EXPECT_NE(vehicle.StartAnimation(Swing(36, 0, 1)), nullptr);
    EXPECT_NE(vehicle.StartAnimation(Swing(4, 0, 1)), nullptr);
    EXPECT_EQ(vehicle.StartAnimation(Swing(5, 0, 1)), nullptr);
    EXPECT_EQ(vehicle.AnimationCount(), 3);
    // At 120 ticks a second, 0.05 s lasts 6 ticks; the seventh leaves no doubt that the first
    // animation is over, while the one-second ones still run.
    for (int i = 0; i < 7; ++i) vehicle.TickAnimations();
    EXPECT_EQ(vehicle.AnimationCount(), 2);
    EXPECT_EQ(vehicle.Animation(0).attachmentId, 4);  // the last moved into the freed place
    // The freed place can be used again, so the limit of three counts running animations and not
    // starts.
    EXPECT_NE(vehicle.StartAnimation(Swing(5, 0, 1)), nullptr);
}

// A delay of 0.5 s at 120 ticks a second is 60 ticks: the door stays at rest through tick 59 and
// moves on tick 60.
TEST_F(Car, DelayedAnimationDrivesAfterSixtyTicks) {
    // Starting half open: a pose near the identity would be put back at rest at once.
    ASSERT_NE(vehicle.StartAnimation(Swing(35, 0.5f, 1.0f, 0.5f, 1.0f)), nullptr);
    for (int tick = 1; tick <= 60; ++tick) {
        vehicle.TickAnimations();
        vehicle.UpdateAttachments();
        EXPECT_EQ(vehicle.attachments[KitCar::kLeftDoorA].atRest, tick < 60 ? 1 : 0) << tick;
    }
    EXPECT_EQ(vehicle.attachments[KitCar::kLeftDoorA].driven, 0);
    // The hinge axis comes from the rest data: a turn about y.
    const Mat44& a = vehicle.attachments[KitCar::kLeftDoorA].matrixA;
    EXPECT_NEAR(a.m[1][1], 1.0f, 1e-5f);
    EXPECT_LT(a.m[0][0], 1.0f);
}

TEST_F(Car, OpeningBlendsStartAndEndByTheTimeLeft) {
    AttachmentAnimation* a = vehicle.StartAnimation(Swing(35, 0, 1.0f, 0.0f, 1.0f));
    ASSERT_NE(a, nullptr);
    // Starting already uses up one tick of 1/120 s.
    EXPECT_FLOAT_EQ(a->remaining, 1.0f - 1.0f / 120.0f);
    // Set by hand to half the duration, so the blend of 0 and 1 should be 0.5. The tolerance of
    // 0.01 leaves room for one tick, about 0.0083.
    a->remaining = 0.5f;
    // A value the call would not produce, so the 0 below proves that it was written.
    uint8_t locked = 9;
    const float opening = vehicle.GetAttachmentOpening(KitCar::kLeftDoor, 35, &locked);
    EXPECT_EQ(locked, 0);
    EXPECT_NEAR(opening, 0.5f, 0.01f);
    EXPECT_EQ(vehicle.GetAttachmentOpening(KitCar::kLeftDoor, 77, &locked), 0.0f);  // no animation, no hinge
    EXPECT_EQ(vehicle.GetAttachmentOpening(-1, 35, &locked), 0.0f);
    EXPECT_EQ(vehicle.GetAttachmentOpening(20, 35, &locked), 0.0f);
    vehicle.GetPart(KitCar::kLeftDoor)->state = VehiclePart::PartDetached;
    EXPECT_EQ(vehicle.GetAttachmentOpening(KitCar::kLeftDoor, 35, &locked), 0.0f);
    // A detached part reports an opening of 0 but sets locked, which tells it apart from a closed
    // one.
    EXPECT_EQ(locked, 1);
}

// No tick runs here: the end pose must be there at the first update, and the fraction of time left
// must not divide by the zero duration.
TEST_F(Car, ZeroDurationGivesTheEndPose) {
    const Mat44 end = CoreVehicle::AxisRotation(Vec4(0, 1, 0, 0), 1.0f);
    AttachmentPoseEvent pose{35, 0.0f, 0.0f, 0, Mat44::Identity(), end};
    VehicleEvent event{kEventPoseAnimation, &pose, 0};
    vehicle.HandleEvent(&event);
    ASSERT_EQ(vehicle.AnimationCount(), 1);
    vehicle.UpdateAttachments();
    ExpectMatrixNear(vehicle.attachments[KitCar::kLeftDoorA].matrixA, end);
    uint8_t locked = 0;
    EXPECT_FLOAT_EQ(vehicle.GetAttachmentOpening(KitCar::kLeftDoor, 35, &locked), 1.0f);
}

// One vehicle receives the events in turn, so the counts and the call log build up from step to
// step.
TEST_F(Car, EventsByKind) {
    dynamics->calls.clear();
    auto send = [&](int32_t kind, const void* payload) {
        VehicleEvent e{kind, payload, 0};
        vehicle.HandleEvent(&e);
    };
    // The indices -1 and 20 have no part behind them, and sending them must do no harm.
    PartVisibilityEvent hide{3, 0}, show{3, 1}, negative{-1, 0}, beyond{20, 0};
    send(kEventPartVisibility, &hide);
    EXPECT_TRUE(vehicle.GetPart(3)->IsHidden());
    send(kEventPartVisibility, &negative);
    send(kEventPartVisibility, &beyond);
    send(kEventPartVisibility, &show);
    EXPECT_FALSE(vehicle.GetPart(3)->IsHidden());
    AttachmentAnimationRequest swing = Swing(4, 0, 1);
    send(kEventStartAnimation, &swing);
    EXPECT_EQ(vehicle.AnimationCount(), 1);
    send(kEventFlagOn, nullptr);
    send(kEventFlagOff, nullptr);
    EXPECT_EQ(dynamics->calls, "eventflag=1.000000;eventflag=0.000000;");
    send(kEventBodyEventOn, nullptr);
    // Kept on the vehicle itself: the dynamics log compared at the end has gained no entry from
    // it.
    EXPECT_EQ(vehicle.eventFlag, 1);
    send(kEventBodyEventOff, nullptr);
    EXPECT_EQ(vehicle.eventFlag, 0);
    const Mat44 a = Mat44::Translation(0, 1, 0), b = Mat44::Translation(0, 2, 0);
    AttachmentPoseEvent pose{36, 0.25f, 2.0f, 0, a, b};
    send(kEventPoseAnimation, &pose);
    ASSERT_EQ(vehicle.AnimationCount(), 2);
    const AttachmentAnimation& started = vehicle.Animation(1);
    EXPECT_EQ(started.attachmentId, 36);
    EXPECT_EQ(started.delay, 0.25f);
    // A pose event becomes an animation that blends its two supplied matrices, with the end factor
    // at 1 so that it finishes on the second.
    EXPECT_EQ(started.flags, AttachmentAnimation::kSuppliedMatrices);
    EXPECT_EQ(started.endFactor, 1.0f);
    EXPECT_EQ(started.matrixB.m[3][1], 2.0f);
    // Kinds that are not handled here still carry a valid start request, so wrongly treating one
    // as a start would show in the count.
    for (int kind : {0, 5, 7, 12, 15, 21, 23, 26, 99}) send(kind, &swing);
    EXPECT_EQ(vehicle.AnimationCount(), 2);
    EXPECT_EQ(dynamics->calls, "eventflag=1.000000;eventflag=0.000000;");
}

// The obstacle stands beside the left door's swing: clear when closed, hit when fully open. A
// missing attachment or a detached part has nothing to swing and reports no hit.
TEST_F(Car, ClearanceTestSwingsTheFirstShape) {
    KitShapes shapes;
    PhysBody* obstacle = KitCreateBody(world.world, shapes.Get(0), Vec4(-2.6f, 1.5f, 0.9f, 1));
    PhysWorld::RefreshBroadphaseBounds(world.world);  // the new body takes part in queries
    EXPECT_FALSE(vehicle.TestAttachmentClearance(35, 0.0f));
    EXPECT_TRUE(vehicle.TestAttachmentClearance(35, 1.0f));
    EXPECT_FALSE(vehicle.TestAttachmentClearance(36, 1.0f));  // the right door swings away from it
    EXPECT_FALSE(vehicle.TestAttachmentClearance(77, 1.0f));  // no such attachment
    vehicle.GetPart(KitCar::kLeftDoor)->state = VehiclePart::PartDetached;
    EXPECT_FALSE(vehicle.TestAttachmentClearance(35, 1.0f));
    // The body uses a shape held by the local kit shapes, so it has to go before they do.
    PhysWorld::DestroyBody(obstacle);
}

TEST_F(Car, DroppingLoosePartsClosesHingesAndReleasesUsers) {
    // Gives a part its own body and one vehicle user, as a hinged part holds. A failed ASSERT
    // inside a lambda leaves only the lambda, so the test itself would carry on.
    auto hinge = [&](int part) {
        ASSERT_TRUE(vehicle.MakePartBody(part, Mat44::Translation(0, 1.7f, 1.6f)));
        ASSERT_TRUE(vehicle.AddUser());
        vehicle.GetPart(part)->state = VehiclePart::PartHinged;
    };
    hinge(KitCar::kBonnet);
    hinge(KitCar::kLeftDoor);
    ASSERT_NE(vehicle.articulation, nullptr);
    EXPECT_TRUE(vehicle.DropLooseParts(true));  // re-attaching closes the door too
    for (int part : {KitCar::kBonnet, KitCar::kLeftDoor}) {
        EXPECT_EQ(vehicle.GetPart(part)->state, VehiclePart::PartAttached);
        EXPECT_EQ(vehicle.GetPart(part)->body, nullptr);
    }
    // Each re-attached part gets an animation to factor 0, so it swings shut instead of jumping.
    ASSERT_EQ(vehicle.AnimationCount(), 2);
    EXPECT_EQ(vehicle.Animation(1).attachmentId, 4);
    EXPECT_EQ(vehicle.Animation(1).endFactor, 0.0f);
    // Both users taken by the lambda are returned, and with no hinge left the articulation and its
    // chain are given up as well.
    EXPECT_EQ(vehicle.userCount, 0);
    EXPECT_EQ(vehicle.articulation, nullptr);
    EXPECT_EQ(manager.ChainsInUse(), 0);

    // Hinged afresh to try the other argument from a state with no users or chains left over.
    hinge(KitCar::kLeftDoor);
    EXPECT_TRUE(vehicle.DropLooseParts(false));  // the door is torn off
    EXPECT_EQ(vehicle.GetPart(KitCar::kLeftDoor)->state, VehiclePart::PartDetached);
    EXPECT_EQ(vehicle.GetPart(KitCar::kLeftDoor)->body, nullptr);
    EXPECT_EQ(vehicle.userCount, 0);
    EXPECT_EQ(manager.ChainsInUse(), 0);
}

}  // namespace
