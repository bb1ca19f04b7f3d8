/*
 * Checks what a dynamics model does when it overrides nothing but the handbrake query, from plain
 * getters to the physics body it creates. The first test needs no world: values either follow the
 * speed last set or come back as fixed defaults. The other two open a KitWorld and build a car
 * first, because Init and InitAt make the body from the car's root shape and the pose getters then
 * read that body. The last test shows that state changes need the controller's consent while it is
 * held.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dynamics/DynamicsModelBase.h"
#include "dynamics/HandlingParams.h"
#include "physics/PhysBody.h"
#include "physics/PhysWorld.h"
#include "physics/kit/PhysKit.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/kit/VehicleKit.h"

namespace {

// Overrides nothing but the slot every model must answer.
class PlainModel : public DynamicsModelBase {
public:
    bool IsHandbrakeOn() override { return false; }
};

// An owner whose holder answers the consent question as told.
class HeldVehicle : public CoreVehicle {
public:
    // The pointer is the vehicle's own address and no real chain, so it can only stand for held or
    // not held; reading through it would treat a vehicle as a PhysChain.
    PhysChain* GetArticulation() override { return held ? reinterpret_cast<PhysChain*>(this) : nullptr; }
    bool DropLooseParts(bool reattach) override {
        // Each question leaves one digit, 1 for reattach and 0 without, so the string gives both
        // the number of questions and their arguments.
        asked += reattach ? "1" : "0";
        return consent;
    }
    bool held = false;
    bool consent = true;
    std::string asked;
};

std::unique_ptr<KitModel> T0Model() {
    std::unique_ptr<KitModel> model = KitCar::Build();
    std::memcpy(model->handling, DefaultHandlingParams(6), sizeof model->handling);
    return model;
}

void ExpectNear(const Vec4& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-3f);
    EXPECT_NEAR(v.y, y, 1e-3f);
    EXPECT_NEAR(v.z, z, 1e-3f);
}

}  // namespace

TEST(DynamicsModelBase, DefaultsOfAModelOverridingNothing) {
    PlainModel model;
    EXPECT_EQ(model.GetSpeed(), 0.0f);
    EXPECT_EQ(model.GetEngineRevs(), 0.0f);
    // One speed feeds several getters: revs are 622.5 times the speed, so 2.0 gives 1245 here and
    // 1.0 gives 622.5 in the status check of the next test.
    model.SetSpeed(2.0f);
    EXPECT_EQ(model.GetSpeed(), 2.0f);
    EXPECT_EQ(model.GetScalarState(), 2.0f);
    EXPECT_EQ(model.GetEngineRevs(), 1245.0f);
    EXPECT_EQ(model.GetEngineLoad(), 1.0f);
    EXPECT_TRUE(model.IsEngineRunning());
    EXPECT_FALSE(model.IsBraking() || model.IsReversing() || model.IsDisabled() || model.IsStationary() ||
                 model.IsStuck() || model.HasStateRecord() || model.Reserved10() || model.Reserved11());
    for (int w = 0; w < 6; ++w) EXPECT_EQ(model.GetWheelSurface(w), -1) << w;
    EXPECT_EQ(model.GetRiderState(), 8);
    EXPECT_EQ(model.GetRiderMode(), 3);
    EXPECT_EQ(model.GetBodyState(), 3);
    EXPECT_EQ(model.GetRearSpin(), 2.0f);
    EXPECT_EQ(model.GetFrontSpin(), 2.0f);
    EXPECT_EQ(model.GetSkidAmount(1), 0.0f);
    EXPECT_EQ(model.GetTickShare(), 0.0f);
    EXPECT_EQ(model.GetSubStepFraction(), 0.0f);
    EXPECT_EQ(model.StateRecordSize(), 0);
    EXPECT_EQ(model.GetListenerTag(), 0);
    StateSize size{7, 7};
    EXPECT_EQ(model.GetStateSize(&size), &size);
    EXPECT_EQ(size.size, 0u);
    EXPECT_EQ(size.alignment, 0u);
    EXPECT_EQ(model.GetSnapshotInterface()->GetSnapshotSize(), 0);
    EXPECT_EQ(model.GetPhysBody(), nullptr);

    // Out-records the defaults do not fill stay as they were.
    Mat44 matrices[6];
    // Translation(1, 2, 3) puts 2 in m[3][1], which must survive the call, while the flags start
    // at 9 and must come back as 0.
    for (Mat44& m : matrices) m = Mat44::Translation(1, 2, 3);
    uint8_t flags[6] = {9, 9, 9, 9, 9, 9};
    model.GetWheelMatrices(matrices, flags);
    for (int w = 0; w < 6; ++w) {
        EXPECT_EQ(flags[w], 0) << w;
        EXPECT_EQ(matrices[w].m[3][1], 2.0f) << w;
    }
    float six[6] = {5, 5, 5, 5, 5, 5};
    model.GetWheelValues(six);
    model.GetWheelCompressions(six);
    for (float v : six) EXPECT_EQ(v, 5.0f);
    int rider = 42;
    EXPECT_FALSE(model.GetRiderFrame(&rider));
    EXPECT_EQ(rider, 42);
}

TEST(DynamicsModelBase, DefaultBodyCreation) {
    KitWorld world;
    std::unique_ptr<KitModel> car = T0Model();
    // Taken after the car is built, so the later comparison sees just the body that each model
    // makes and frees.
    const int32_t before = PhysWorld::CanCreateBody(world.world);
    struct Case {
        const char* name;
        bool at;
        Vec4 position;
        Quat orientation;
    };
    // Half the square root of 2: the quaternion (0, h, 0, h) is a turn of 90 degrees about y.
    const float h = 0.70710677f;
    const Case cases[] = {
        {"Init at the origin", false, Vec4(0, 0, 0, 0), Quat(0, 0, 0, 1)},
        {"InitAt a pose", true, Vec4(3, 4, -5, 1), Quat(0, h, 0, h)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = std::make_unique<PlainModel>();
        ASSERT_TRUE(c.at ? model->InitAt(c.position, c.orientation, car.get()) : model->Init(nullptr, car.get()));
        PhysBody* body = model->GetPhysBody();
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->shape, car->RootCollisionObject());
        ExpectNear(*PhysBody::GetPosition(body), c.position.x, c.position.y, c.position.z);
        Quat q;
        model->GetOrientation(&q);
        EXPECT_NEAR(q.y, c.orientation.y, 1e-5f);
        EXPECT_NEAR(q.w, c.orientation.w, 1e-5f);
        EXPECT_EQ(PhysBody::GetCollisionGroup(body), 4);
        Vec4 v;
        PhysBody::GetLinearVelocity(body, &v);
        ExpectNear(v, 0, 0, 0);
        ExpectNear(*PhysBody::GetAngularMomentumPtr(body), 0, 0, 0);
        EXPECT_EQ(PhysBody::GetMass(body), 1260.0f);
        // The box moments of half-extents (0.5, 1, 1.2).
        const Vec4* moments = PhysBody::GetInverseInertia(body);
        // For a solid box each moment is mass / 3 times the sum of the other two half-extents
        // squared: 1260 / 3 x (1 + 1.44) = 1024.8 for x. The values are the moments themselves,
        // not their reciprocals.
        EXPECT_NEAR(moments->x, 1024.8f, 0.01f);
        EXPECT_NEAR(moments->y, 709.8f, 0.01f);
        EXPECT_NEAR(moments->z, 525.0f, 0.01f);
        // Pose getters read the body.
        Vec4 p;
        model->GetPosition(&p);
        EXPECT_EQ(p.w, 1.0f);
        ExpectNear(p, c.position.x, c.position.y, c.position.z);
        Mat44 now, render;
        model->GetMatrix(&now);
        model->GetRenderMatrix(&render, 0.37f);
        // Equal to the last bit: the fraction 0.37 passed for rendering has no effect on the
        // default matrix.
        EXPECT_EQ(std::memcmp(&now, &render, sizeof now), 0);
        VehicleStatus status;
        // The 0xCC fill means that the zeros expected below must have been written by GetStatus.
        // Its wheel surface default is 0, where GetWheelSurface answers -1.
        std::memset(&status, 0xCC, sizeof status);
        model->SetSpeed(1.0f);
        model->GetStatus(&status);
        EXPECT_EQ(status.engineRunning, 1);
        EXPECT_EQ(status.engineRevs, 622.5f);
        EXPECT_EQ(status.engineLoad, 1.0f);
        EXPECT_EQ(status.speed, 1.0f);
        EXPECT_EQ(status.velocity.w, 0.0f);
        EXPECT_EQ(status.braking, 0.0f);
        EXPECT_EQ(status.wheelSurfaces[5], 0);
        EXPECT_EQ(status.reversing, 0);
        // A second creation is refused; the destructor frees the body.
        EXPECT_FALSE(model->Init(nullptr, car.get()));
        model.reset();
        EXPECT_EQ(PhysWorld::CanCreateBody(world.world), before);
    }
    // A body without a root shape makes no physics body.
    car->rootShape = -1;
    PlainModel none;
    EXPECT_FALSE(none.Init(nullptr, car.get()));
    EXPECT_EQ(none.GetPhysBody(), nullptr);
}

TEST(DynamicsModelBase, BodyStateChangesAskAHeldOwner) {
    KitWorld world;
    std::unique_ptr<KitModel> car = T0Model();
    PlainModel model;
    ASSERT_TRUE(model.Init(nullptr, car.get()));
    PhysBody* body = model.GetPhysBody();
    HeldVehicle owner;
    // owner is declared after model and so destroyed before it; DetachController at the end clears
    // the pointer while the vehicle still exists.
    model.SetController(&owner);
    EXPECT_EQ(model.Controller(), &owner);

    // With no articulation the owner is not asked: three changes go through and the string stays
    // empty.
    EXPECT_TRUE(model.Disable());
    EXPECT_EQ(PhysBody::GetState(body), kPhysDisabled);
    EXPECT_TRUE(model.Activate());
    EXPECT_EQ(PhysBody::GetState(body), kPhysActive);
    EXPECT_TRUE(model.SetDriven());
    EXPECT_EQ(PhysBody::GetState(body), kPhysDriven);
    EXPECT_EQ(owner.asked, "");

    owner.held = true;
    owner.consent = false;
    // Held and without consent, both calls fail, the body stays driven, and the two zeros in asked
    // show that each call asked once, without reattaching.
    EXPECT_FALSE(model.Activate());
    EXPECT_FALSE(model.Disable());
    EXPECT_EQ(PhysBody::GetState(body), kPhysDriven);
    EXPECT_EQ(owner.asked, "00");
    owner.consent = true;
    EXPECT_TRUE(model.Disable());
    EXPECT_EQ(PhysBody::GetState(body), kPhysDisabled);

    model.DetachController();
    EXPECT_EQ(model.Controller(), nullptr);
}
