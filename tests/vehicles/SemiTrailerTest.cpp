/*
 * Places semi-trailers and ramp trailers in a kit scene and checks how their legs, auxiliary part
 * and ramp affect the rest of the vehicle. The collision shape follows the legs and the auxiliary
 * part, and rendering with that part shown also changes the core's state. Other tests cover the
 * box that decides whether a vehicle is inside, the auxiliary matrix, and a ramp that takes one
 * request at a time and holds the controls while it is out. The scene supplies the dynamics, which
 * some tests reach into to move a body or read the last controls.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "physics/PhysBody.h"
#include "vehicles/SemiTrailer.h"
#include "vehicles/kit/VariantKit.h"

namespace {

class Trailers : public ::testing::Test {
protected:
    // Identifies the shape in use by its half width, read from the physics body itself, so it
    // shows what was really applied and not what the trailer has noted down.
    float ShapeInUse(VehicleVariant& v) { return KitShapeHalfX(v.CorePhysBody()); }
    KitVariantScene scene;
};

TEST_F(Trailers, AFreshSemiTrailerStandsWithItsAuxiliaryPartHiddenOnItsOwnShape) {
    KitVariantModel model = KitVariantModels::SemiTrailer();
    auto trailer = std::make_unique<SemiTrailer>();
    scene.Place(*trailer, model, Vec4(0, 1, 0, 1));
    EXPECT_EQ(trailer->legsDown, 1);
    EXPECT_EQ(trailer->auxState, 1);
    EXPECT_EQ(trailer->legsPart, 1);
    EXPECT_EQ(trailer->auxPart, 2);
    EXPECT_TRUE(trailer->core->parts[2].IsHidden());
    EXPECT_FALSE(trailer->core->parts[1].IsHidden());  // no event for the legs at set-up
    EXPECT_EQ(ShapeInUse(*trailer), KitVariantModels::kRootHalfX);
    EXPECT_EQ(trailer->core->activeShapeSet, &trailer->core->shapeSet);
    EXPECT_TRUE(trailer->IsReadyToCouple());

    // The argument and the stored field run opposite ways: asking for 1 shows the part and stores
    // auxState 0, and asking for 0 hides it again.
    trailer->SetAuxState(1);
    EXPECT_EQ(trailer->auxState, 0);
    EXPECT_FALSE(trailer->core->parts[2].IsHidden());
    EXPECT_FLOAT_EQ(ShapeInUse(*trailer), KitVariantModels::ShapeHalfX(67));
    // Shown, Render keeps the core in state 6 unless it is in 2, 4 or 5.
    struct Case {
        int32_t before, after;
    } const cases[] = {{0, 6}, {1, 6}, {2, 2}, {4, 4}, {5, 5}, {3, 6}};
    for (const Case& c : cases) {
        trailer->core->state = c.before;
        // No view is passed, as the check concerns just the core state that Render leaves behind.
        trailer->Render(nullptr);
        EXPECT_EQ(trailer->core->GetState(), c.after) << c.before;
    }
    trailer->SetAuxState(0);
    EXPECT_TRUE(trailer->core->parts[2].IsHidden());
    // With the part hidden Render leaves state 0 alone, where the same state became 6 while the
    // part was shown.
    trailer->core->state = 0;
    trailer->Render(nullptr);
    EXPECT_EQ(trailer->core->GetState(), 0);
}

TEST_F(Trailers, MissingShapeNodesFallBack) {
    struct Case {
        const char* name;
        bool aux, with66;
        float coupledHidden;  // entry 1: legs up, aux hidden
    } const cases[] = {
        {"all nodes", true, true, KitVariantModels::ShapeHalfX(66)},
        {"no 66, no 86: the legs", false, false, KitVariantModels::ShapeHalfX(45)},
        {"no 66 but 86: the own shape", true, false, KitVariantModels::kRootHalfX},
    };
    for (const Case& c : cases) {
        KitVariantModel model = KitVariantModels::SemiTrailer(20, c.aux, c.with66);
        auto trailer = std::make_unique<SemiTrailer>();
        scene.Place(*trailer, model, Vec4(0, 1, 0, 1));
        // SelectShape picks by the legs as well as by the entry, so they are raised first. The
        // entry follows the stored auxState: 1 is hidden and 0 is shown.
        trailer->legsDown = 0;
        trailer->SelectShape(trailer->shapes, 1);
        EXPECT_FLOAT_EQ(ShapeInUse(*trailer), c.coupledHidden) << c.name;
        // With the part shown the shape of node 68 is expected in each of the three models, so the
        // fallback concerns entry 1 alone.
        trailer->SelectShape(trailer->shapes, 0);
        EXPECT_FLOAT_EQ(ShapeInUse(*trailer), KitVariantModels::ShapeHalfX(68)) << c.name;
    }
}

TEST_F(Trailers, ContainsVehicleHoldsOnTheBoxFaceAndNotJustOutside) {
    KitVariantModel model = KitVariantModels::SemiTrailer();
    KitVariantModel carModel = KitVariantModels::Plain(6);
    auto trailer = std::make_unique<SemiTrailer>();
    auto ramp = std::make_unique<RampSemiTrailer>();
    auto car = std::make_unique<SemiTrailer>();  // any vehicle with a body
    scene.Place(*trailer, model, Vec4(10, 1, 0, 1));
    scene.Place(*ramp, model, Vec4(10, 1, 0, 1));
    KitMovingDynamics* carDynamics = scene.Place(*car, carModel, Vec4(0, 0, 0, 1));
    // The box reaches 1.25 in x, 1 in y and 3 in z from the trailer's position, and its faces
    // count as inside. 11.25 and 8.75 are exact as floats, so those rows really lie on the face.
    struct Case {
        Vec4 at;
        bool inside;
    } const cases[] = {
        {Vec4(10, 1, 0, 1), true},
        {Vec4(10 + 1.25f, 1, 0, 1), true},          // on the x face
        {Vec4(10 - 1.25f, 2.0f, -3.0f, 1), true},   // on a corner
        {Vec4(10 + 1.2501f, 1, 0, 1), false},
        {Vec4(10, 1, 3.001f, 1), false},
    };
    const Quat q = Quat::Identity();
    for (const Case& c : cases) {
        // Moves the car's physics body directly, without a tick, so the answer has to come from
        // the body's current position.
        PhysBody::SetPositionOrientation(carDynamics->body, &c.at, &q);
        EXPECT_EQ(trailer->ContainsVehicle(car.get()), c.inside) << c.at.x << " " << c.at.z;
        EXPECT_EQ(ramp->ContainsVehicle(car.get()), c.inside) << c.at.x << " " << c.at.z;
    }
    EXPECT_FALSE(trailer->ContainsVehicle(nullptr));
}

TEST_F(Trailers, TheAuxiliaryMatrixIsTheWorldMatrixWithoutTheAuxiliaryNode) {
    KitVariantModel with = KitVariantModels::SemiTrailer();
    KitVariantModel without = KitVariantModels::SemiTrailer(20, false, true);
    auto a = std::make_unique<SemiTrailer>();
    auto b = std::make_unique<SemiTrailer>();
    auto ramp = std::make_unique<RampSemiTrailer>();
    scene.Place(*a, with, Vec4(3, 1, 0, 1));
    scene.Place(*b, without, Vec4(3, 1, 0, 1));
    scene.Place(*ramp, with, Vec4(3, 1, 0, 1));
    Mat44 world, aux;
    b->GetMatrix(&world);
    b->GetAuxMatrix(&aux);
    // A byte comparison, so the world matrix must come back unchanged and not merely close to it.
    // The ramp trailer stands at the same place, which lets one world matrix serve for both, and
    // it returns that matrix even though its model has the node.
    EXPECT_EQ(std::memcmp(&world, &aux, sizeof world), 0);
    ramp->GetAuxMatrix(&aux);
    EXPECT_EQ(std::memcmp(&world, &aux, sizeof world), 0);
    // With the node: the rest matrix's rigid inverse first (rest at (0, 1.8, 0.5)).
    a->GetAuxMatrix(&aux);
    // The rest place is subtracted from the trailer's position: 3 - 0, 1 - 1.8 and 0 - 0.5.
    EXPECT_FLOAT_EQ(aux.m[3][0], 3.0f);
    EXPECT_FLOAT_EQ(aux.m[3][1], 1.0f - 1.8f);
    EXPECT_FLOAT_EQ(aux.m[3][2], -0.5f);
}

TEST_F(Trailers, ARampTakesOneRequestAndReportsItsPosition) {
    KitVariantModel model = KitVariantModels::RampTrailer();
    auto ramp = std::make_unique<RampSemiTrailer>();
    scene.Place(*ramp, model, Vec4(0, 1, 0, 1));
    EXPECT_EQ(ramp->legsDown, 0);
    EXPECT_EQ(ramp->rampPart, 2);
    EXPECT_TRUE(ramp->IsReadyToCouple());
    EXPECT_EQ(KitShapeHalfX(ramp->CorePhysBody()), KitVariantModels::kRootHalfX);

    // Event 7 asks for the ramp to go out. Progress counts down from 1 and the reported position
    // is 1 minus it, so a new request starts at position 0.
    VehicleEvent out{7, nullptr, 0};
    ramp->HandleEvent(&out);
    EXPECT_EQ(ramp->rampTarget, 1);
    EXPECT_EQ(ramp->rampProgress, 1.0f);
    EXPECT_EQ(ramp->GetPartPositionA(), 0.0f);
    VehicleEvent back{8, nullptr, 0};
    // The request to go back arrives while the first is pending, so neither the target nor the
    // progress changes.
    ramp->HandleEvent(&back);
    VehicleEvent again{7, nullptr, 0};
    ramp->HandleEvent(&again);
    EXPECT_EQ(ramp->rampTarget, 1);  // refused while a request is pending
    EXPECT_EQ(ramp->rampProgress, 1.0f);

    uint8_t status[152];
    // Filled with a pattern that is not zero, so the 0 read from offset 108 proves that GetStatus
    // wrote there.
    std::memset(status, 0xAB, sizeof status);
    ramp->rampProgress = 0.25f;
    ramp->GetStatus(status);
    int32_t word;
    float position;
    std::memcpy(&word, status + 108, 4);
    std::memcpy(&position, status + 112, 4);
    EXPECT_EQ(word, 0);
    // Progress 0.25 is reported as position 1 - 0.25 = 0.75.
    EXPECT_EQ(position, 0.75f);

    // While the ramp is out the tractor's controls are held.
    DriveControls c{{1, 1, 1, 1, 0}, 0};
    // With the ramp not yet out the filter lets the controls through. Once rampState is 1 it
    // zeroes values 0 and 2, keeps value 3 at 1 and sets the flag.
    ramp->FilterTractorControls(&c);
    EXPECT_EQ(c.values[0], 1.0f);
    ramp->rampState = 1;
    ramp->FilterTractorControls(&c);
    EXPECT_EQ(c.values[0], 0.0f);
    EXPECT_EQ(c.values[2], 0.0f);
    EXPECT_EQ(c.values[3], 1.0f);
    EXPECT_EQ(c.flags, 1);
    // With the ramp out and nothing towing it, its tick holds the core.
    KitMovingDynamics* d = scene.dynamics.back().get();
    // Starts from 0.5 so that the 0 read after Tick shows the controls were overwritten. rampState
    // is still 1 from the step above.
    d->last = DriveControls{{0.5f, 0, 0, 0, 0}, 0};
    ramp->Tick(0);
    EXPECT_EQ(d->last.values[0], 0.0f);
    EXPECT_EQ(d->last.flags, 1);
}

}  // namespace
