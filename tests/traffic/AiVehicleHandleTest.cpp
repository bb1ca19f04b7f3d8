/*
 * Checks how an AiVehicleHandle takes over a vehicle and gives it back. Tests attach a handle to a
 * kit car, strike the car's body through whichever contact link is installed, and look at the
 * handle's peak impulse, the vehicle's own listener and the link left afterwards. Others cover
 * model classification, release through the VehicleManager, and forwarded queries and controls. A
 * last test checks the matrix-to-quaternion conversion, including its refusal of scaled rows.
 */
#include <gtest/gtest.h>

#include "cameras/kit/CameraKit.h"
#include "core/Factory.h"
#include "core/Quat.h"
#include "physics/PhysBody.h"
#include "traffic/AiVehicleHandle.h"
#include "traffic/kit/TrafficKit.h"
#include "vehicles/VehicleManager.h"

namespace {

// The vehicle's own contact link as the body had it before traffic took the car.
struct RecordingListener : ContactListener {
    void OnContact(const VehicleContact& contact) override { impulses.push_back(contact.impulse.LengthXyz()); }
    std::vector<float> impulses;
};

// Delivers an impulse the way the contact dispatch does: through the body's link.
void Hit(PhysBody* body, float strength) {
    VehicleContact contact{};
    contact.impulse = Vec4(0.0f, strength, 0.0f, 0.0f);
    ContactListener* listener = nullptr;
    // The body must already carry an OwnerLink, as the stored pointer is cast without a check.
    static_cast<OwnerLink*>(PhysBody::GetListener(body))->GetPointer(&listener);
    ASSERT_NE(listener, nullptr);
    listener->OnContact(contact);
}

TEST(AiVehicleHandle, SpecialModelsAndBikesComeFromTheModel) {
    KitTrafficWorld world;
    // Model 30 with dynamics type 277 is both special and a bike, so neither answer can be derived
    // from the other.
    struct Case {
        int32_t model;
        int32_t dynamicsType;
        bool special;
        bool bike;
    } cases[] = {{49, 283, true, false}, {7, 277, false, true}, {2, 283, false, false}, {30, 277, true, true}};
    for (const Case& c : cases) {
        KitTrafficCar car(world.Add(c.model, c.dynamicsType), Vec4(0, 0, 0, 1), 0.0f);
        AiVehicleHandle handle;
        handle.Attach(&car, false, false, false);
        EXPECT_EQ(handle.IsSpecialModel(), c.special) << c.model;
        EXPECT_EQ(handle.IsBike(), c.bike) << c.model;
    }
    int listed = 0;
    for (int32_t m = 0; m < 128; ++m) listed += IsSpecialTrafficModel(m) ? 1 : 0;
    EXPECT_EQ(listed, 19);
}

TEST(AiVehicleHandle, ImpulsesAreNotedAndReachTheVehiclesOwnLinkUntilTheHandleGoes) {
    KitTrafficWorld world;
    CameraScene scene;
    KitTrafficCar car(world.Add(2), Vec4(0, 1, 0, 1), 0.0f, &scene);
    PhysBody* body = car.model.GetPhysBody();
    RecordingListener own;
    OwnerLink ownLink;
    ownLink.Set(&own, &car, &car);
    PhysBody::SetListener(body, &ownLink);
    {
        AiVehicleHandle handle;
        handle.Attach(&car, false, true, false);
        EXPECT_TRUE(handle.IsHeld());
        EXPECT_NE(PhysBody::GetListener(body), static_cast<void*>(&ownLink));
        // The link traffic installs still names the vehicle and its pair-filter owner.
        VehicleEntityBase* named = nullptr;
        static_cast<OwnerLink*>(PhysBody::GetListener(body))->GetOwner(&named);
        EXPECT_EQ(named, &car);
        // The weaker hit comes second so the peak is told apart from the latest value and the sum:
        // 3 squared is 9, against 4 or 13.
        Hit(body, 3.0f);
        Hit(body, 2.0f);
        EXPECT_TRUE(handle.WasHit());
        EXPECT_FLOAT_EQ(handle.MaxImpulseSquared(), 9.0f);
        ASSERT_EQ(own.impulses.size(), 2u);
        EXPECT_FLOAT_EQ(own.impulses[1], 2.0f);
    }
    // Leaving the scope destroyed the handle, which must put the earlier link back rather than
    // leave the body pointing at a dead listener.
    EXPECT_EQ(PhysBody::GetListener(body), static_cast<void*>(&ownLink));
}

TEST(AiVehicleHandle, TheAttachedCopyIsTheOwnerNotTheOriginal) {
    KitTrafficWorld world;
    CameraScene scene;
    KitTrafficCar car(world.Add(2), Vec4(0, 1, 0, 1), 0.0f, &scene);
    PhysBody* body = car.model.GetPhysBody();
    RecordingListener own;
    OwnerLink ownLink;
    ownLink.Set(&own, &car, &car);
    PhysBody::SetListener(body, &ownLink);
    auto original = std::make_unique<AiVehicleHandle>(7u);
    original->SetReleaseOnDestroy(false);
    AiVehicleHandle copy(*original);
    // The original goes before the copy attaches, so a contact link that led back to it would
    // reach a destroyed object at the hit below.
    original.reset();
    copy.Attach(&car, false, false, false);
    Hit(body, 4.0f);
    EXPECT_FLOAT_EQ(copy.MaxImpulseSquared(), 16.0f);
    EXPECT_EQ(own.impulses.size(), 1u);
}

TEST(AiVehicleHandle, ReleaseOnDestroyHandsTheVehicleBack) {
    KitTrafficWorld world;
    KitTrafficCar car(world.Add(2), Vec4(0, 0, 0, 1), 0.0f);
    VehicleManager manager;
    ServiceTable::Set(ServiceId::VehicleManager, &manager);
    ASSERT_TRUE(manager.AddVehicle(&car));
    {
        AiVehicleHandle kept;
        kept.Attach(&car, false, false, false);
    }
    EXPECT_EQ(manager.VehicleCount(), 1);
    {
        AiVehicleHandle released;
        // Differs from the kept handle in the second and fourth arguments; the car leaves the
        // manager only in this case.
        released.Attach(&car, true, false, true);
        EXPECT_TRUE(released.WasReleased());
    }
    EXPECT_EQ(manager.VehicleCount(), 0);
    ServiceTable::Clear(ServiceId::VehicleManager);
}

TEST(AiVehicleHandle, ForwardsQueriesAndControls) {
    KitTrafficWorld world;
    KitTrafficCar car(world.Add(2), Vec4(10, 0, 5, 1), 0.5f);
    car.speed = 12.0f;
    AiVehicleHandle handle;
    handle.Attach(&car, false, false, false);
    EXPECT_FLOAT_EQ(handle.GetAvoidRadius(), 2.5f * 1.3f);
    const Vec4 front = handle.GetFrontPoint();
    // Heading 0 points along +z, so at 0.5 the point lies about 0.84 in x and 1.54 in z from the
    // car's position, near (10.84, 6.54).
    EXPECT_NEAR(front.x, 10.0f + SinApprox(0.5f) * 1.75f, 1e-5f);
    EXPECT_NEAR(front.z, 5.0f + CosApprox(0.5f) * 1.75f, 1e-5f);
    handle.ApplyControls(AiControls{0.5f, -0.2f, 0.0f, 1.0f, 0.0f, 1.0f});
    ASSERT_EQ(car.drives.size(), 1u);
    EXPECT_FLOAT_EQ(car.drives[0].values[0], 0.5f);
    EXPECT_FLOAT_EQ(car.drives[0].values[3], 1.0f);
    EXPECT_EQ(car.drives[0].flags, 1);
    handle.SetSimulationLevel(AiVehicleHandle::kReducedSimulation);
    handle.SetSecondaryLevel(AiVehicleHandle::kFullSimulation);
    EXPECT_EQ(car.ownerKind, 5);
    EXPECT_EQ(car.recycle, 4);
    EXPECT_TRUE(handle.IsPositionedObject(&car));
    // With no vehicle attached the handle's object is null, so null counts as a match.
    AiVehicleHandle empty;
    EXPECT_EQ(empty.GetPositionedObject(), nullptr);
    EXPECT_TRUE(empty.IsPositionedObject(nullptr));
}

TEST(QuatSetFromMat34, ConvertsRotationsAndRefusesScaledRows) {
    Mat34 turn = Mat34::Identity();
    // Negating rows 0 and 2 is a half turn about y. The trace is -1 and w is 0, so y has to carry
    // the whole rotation.
    turn.SetRow(0, Vec4(-1, 0, 0, 0));
    turn.SetRow(2, Vec4(0, 0, -1, 0));
    Quat q;
    q.SetFromMat34(turn);
    EXPECT_NEAR(q.x, 0.0f, 1e-6f);
    EXPECT_NEAR(q.y, 1.0f, 1e-6f);
    EXPECT_NEAR(q.z, 0.0f, 1e-6f);
    EXPECT_NEAR(q.w, 0.0f, 1e-6f);
    Mat34 scaled = Mat34::Identity();
    // Squared row length becomes 1.0201, too far from 1, and the result falls back to the
    // identity, not the turn left in q.
    for (int r = 0; r < 3; ++r) scaled.SetRow(r, scaled.Row(r).Scale(1.01f));
    q.SetFromMat34(scaled);
    EXPECT_EQ(q.w, 1.0f);
    EXPECT_EQ(q.x + q.y + q.z, 0.0f);
    // Rows a little off unit length that FromMatrix would refuse still convert here.
    Mat34 loose = Mat34::Identity();
    loose.SetRow(0, Vec4(1.000004f, 0, 0, 0));
    q.SetFromMat34(loose);
    EXPECT_NEAR(q.w, 1.0f, 1e-5f);
}

}  // namespace
