/*
 * Checks the base vehicle first on its own and then bound to a kit model. The first tests use bare
 * vehicles to cover destruction through base-class pointers, the answers of operations that have
 * nothing to report, and the values left by construction. The later ones bind a vehicle to a model
 * and a recording dynamics object, then compare the vehicle's fields and bodies, or the log of
 * calls that got through. Binding has to come before those calls, since pose and forwarded
 * settings go through the dynamics.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/Factory.h"
#include "physics/PhysBody.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/SimObjectPool.h"
#include "vehicles/kit/VehicleKit.h"

namespace {

using Destroyer = std::function<void(CoreVehicle*)>;

// One way of destroying per interface; each goes through the pool-aware destroy.
const std::pair<const char*, Destroyer> kInterfaces[] = {
    {"primary", [](CoreVehicle* v) { DestroySimObject(static_cast<VehicleEntityBase*>(v)); }},
    {"positioned", [](CoreVehicle* v) { DestroySimObject(static_cast<PositionedObject*>(v)); }},
    {"body control", [](CoreVehicle* v) { DestroySimObject(static_cast<BodyControl*>(v)); }},
    {"contact listener", [](CoreVehicle* v) { DestroySimObject(static_cast<ContactListener*>(v)); }},
    {"appearance", [](CoreVehicle* v) { DestroySimObject(static_cast<VehicleAppearance*>(v)); }},
    {"record writer", [](CoreVehicle* v) { DestroySimObject(static_cast<RecordWriter*>(v)); }},
    {"state", [](CoreVehicle* v) { DestroySimObject(static_cast<VehicleState*>(v)); }},
    {"recycle flag", [](CoreVehicle* v) { DestroySimObject(static_cast<RecycleFlagSource*>(v)); }},
    {"snapshot", [](CoreVehicle* v) { DestroySimObject(static_cast<StateSnapshot*>(v)); }},
};

// Each interface is tried with a pooled and a factory-made vehicle. The released list must grow by
// one in both cases, while the slot count falls by one just for the pooled vehicle.
TEST(CoreVehicleBase, DestroyedThroughAnyInterfaceFreesOnce) {
    SimObjectPool::MakePools();
    KitEffects effects;
    int handle = 0;
    for (const auto& [name, destroy] : kInterfaces) {
        for (bool pooled : {true, false}) {
            RootObject* made = pooled ? SimObjectPool::Create(280) : ObjectFactory::Create(ObjectId::CoreVehicle);
            ASSERT_NE(made, nullptr) << name;
            auto* vehicle = static_cast<CoreVehicle*>(made);
            vehicle->AttachServices(nullptr, &effects);
            // The address of a local int serves as a distinct non-null effect, and the test never
            // reads through it. It gives the destructor something to release, so a missing or
            // repeated run shows in the count.
            vehicle->ownedEffect = reinterpret_cast<VehicleSmokeSet*>(&handle);
            const size_t releasedBefore = effects.released.size();
            const int32_t inUse = SimObjectPool::SlotsInUse(SimObjectPool::kCoreVehicles);
            EXPECT_EQ(SimObjectPool::Holds(vehicle), pooled) << name;
            // Casting to a second base can move the pointer away from the object's start, so the
            // destroy call must find the full object again. The vehicle pointer is dead
            // afterwards, which is why Holds is asked first.
            destroy(vehicle);
            EXPECT_EQ(effects.released.size(), releasedBefore + 1) << name;  // the destructor ran once
            EXPECT_EQ(SimObjectPool::SlotsInUse(SimObjectPool::kCoreVehicles), pooled ? inUse - 1 : inUse) << name;
        }
    }
    EXPECT_EQ(SimObjectPool::SlotsInUse(SimObjectPool::kCoreVehicles), 0);
    SimObjectPool::DestroyPools();
}

TEST(CoreVehicleBase, VariantOperationsAnswerNeutralValues) {
    CoreVehicle vehicle;
    VehicleEntityBase& v = vehicle;
    EXPECT_FALSE(v.IsCoupled());
    EXPECT_FALSE(v.IsReadyToCouple());
    EXPECT_FALSE(v.ContainsVehicle(&vehicle));
    EXPECT_EQ(v.GetPartPositionA(), 0.0f);
    EXPECT_EQ(v.GetPartPositionB(), 0.0f);
    EXPECT_EQ(v.GetTrailerBody(), nullptr);
    const Vec4* point = v.GetCouplingPoint();
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->x, 0.0f);
    EXPECT_EQ(point->y, 0.0f);
    EXPECT_EQ(point->z, 0.0f);
    EXPECT_EQ(point->w, 0.0f);
    EXPECT_EQ(v.GetEntityClass(), 5);
    EXPECT_EQ(static_cast<PositionedObject&>(vehicle).GetRange(), 70.0f);
    // Starts at 9 in each component, so a sum of 0 shows that the call clears its output even
    // though it returns false.
    Vec4 extension(9, 9, 9, 9);
    EXPECT_FALSE(v.GetBoundsExtension(&extension));
    EXPECT_EQ(extension.x + extension.y + extension.z + extension.w, 0.0f);
    VehicleEntityBase* owner = static_cast<PositionedObject&>(vehicle).GetVehicle();
    EXPECT_EQ(owner, &vehicle);
    EXPECT_EQ(static_cast<PositionedObject&>(vehicle).GetCharacter(), nullptr);
    EXPECT_EQ(static_cast<PositionedObject&>(vehicle).GetControlHook(), nullptr);
    OwnerLink link;
    link.Set(&vehicle, &vehicle, &vehicle);
    link.GetOwner(&owner);
    EXPECT_EQ(owner, &vehicle);
    link.Set(nullptr);
    link.GetOwner(&owner);
    // The owner variable held the vehicle before the last call, so null shows that GetOwner also
    // writes its output for an empty link.
    EXPECT_EQ(owner, nullptr);
}

TEST(CoreVehicleBase, ConstructionDefaults) {
    CoreVehicle vehicle;
    for (int i = 0; i < CoreVehicle::kMaxAttachments; ++i) {
        EXPECT_EQ(vehicle.attachments[i].atRest, 1);
        EXPECT_EQ(vehicle.attachments[i].driven, 0);
        EXPECT_EQ(vehicle.attachments[i].matrixA.m[1][1], 1.0f);
    }
    EXPECT_EQ(vehicle.GetPart(0), nullptr);  // no part records before they are needed
    EXPECT_EQ(vehicle.trailHistory.stepLength, 0.25f);
    EXPECT_EQ(vehicle.AnimationCount(), 0);
    EXPECT_EQ(vehicle.GetShapeSet(), &vehicle.shapeSet);
    EXPECT_EQ(vehicle.lights[3].intensity, 1.0f);
    EXPECT_EQ(vehicle.lightSetup[0].entry.words[1], -1);
}

// Members are destroyed in reverse order of declaration: vehicle, dynamics, model, world. Keep the
// vehicle last, because it is bound to the dynamics and model, and the dynamics is built on the
// world.
class BoundCar : public ::testing::Test {
protected:
    void SetUp() override {
        model = KitCar::Build();
        dynamics = std::make_unique<KitDynamics>(world.world);
        KitBind(vehicle, *dynamics, *model);
    }
    KitWorld world;
    std::unique_ptr<KitModel> model;
    std::unique_ptr<KitDynamics> dynamics;
    CoreVehicle vehicle;
};

TEST_F(BoundCar, OwnerKindsSetGroupsAndFlagsOnBodyAndPartBodies) {
    ASSERT_TRUE(vehicle.MakePartBody(1, vehicle.partMatrices[0]));
    PhysBody* part = vehicle.GetPart(1)->body;
    ASSERT_NE(part, nullptr);
    // Indexed by owner kind. Kind 5 gives the body group 4, and the part body is then expected in
    // group 5; for the other kinds both get the same group.
    const int32_t groups[8] = {1, 1, 1, 5, 5, 4, 6, 1};
    for (int kind = 0; kind < 8; ++kind) {
        // No kind tried here equals -1, so each pass counts as a change and SetOwnerKind applies
        // the group and flags.
        vehicle.ownerKind = -1;
        vehicle.SetOwnerKind(kind);
        EXPECT_EQ(vehicle.GetOwnerKind(), kind);
        EXPECT_EQ(vehicle.GetCollisionGroup(), groups[kind]) << kind;
        EXPECT_EQ(PhysBody::GetCollisionGroup(part), groups[kind] == 4 ? 5 : groups[kind]) << kind;
        EXPECT_EQ(vehicle.GetCollisionFlags(), 0x0fu) << kind;  // 0x4f without 0x40
        EXPECT_EQ(PhysBody::GetFlags(part), 0x0du) << kind;     // without 0x40 and 0x02
    }
    // Unchanged kind: nothing is applied.
    vehicle.SetCollisionGroup(9);
    vehicle.SetOwnerKind(7);
    EXPECT_EQ(vehicle.GetCollisionGroup(), 9);
    // Model 54 always takes entry 0.
    vehicle.model.modelCode = 54;
    // By the table kind 5 would give group 4, so the result 1 comes from the model code overriding
    // the kind.
    vehicle.SetOwnerKind(5);
    EXPECT_EQ(vehicle.GetCollisionGroup(), 1);
    // Flags given directly keep their other bits.
    vehicle.SetCollisionFlags(0xffu);
    EXPECT_EQ(vehicle.GetCollisionFlags(), 0xbfu);
    EXPECT_EQ(PhysBody::GetFlags(part), 0xbdu);
}

TEST_F(BoundCar, ForwardersReachTheDynamicsModel) {
    dynamics->calls.clear();
    vehicle.SetDynamicsParamA(0.5f);
    vehicle.SetDynamicsParamB(2.0f);
    vehicle.SetBodyParam(3);
    vehicle.SetBodyFlag(1);
    EXPECT_EQ(vehicle.bodyFlag, 1);
    EXPECT_TRUE(vehicle.DisableDynamics());
    EXPECT_EQ(dynamics->mode, DynamicsModel::kModeDisabled);
    EXPECT_TRUE(vehicle.SetDynamicsDriven());
    EXPECT_TRUE(vehicle.ActivateDynamics());
    // The log keeps call order and writes numbers with six decimals, so the integer 3 appears as
    // 3.000000.
    EXPECT_EQ(dynamics->calls, "A=0.500000;B=2.000000;param=3.000000;bodyflag=1.000000;disable;driven;activate;");
    char buffer[16];
    EXPECT_EQ(vehicle.GetSnapshotSize(), 12);
    vehicle.WriteSnapshot(buffer);
    vehicle.ReadSnapshot(buffer);
    EXPECT_EQ(dynamics->snapshot.writes, 1);
    EXPECT_EQ(dynamics->snapshot.reads, 1);
    // The first setter raises -1 to 0, while the third stores 3 as given, so that one has no upper
    // limit at 1.
    vehicle.SetAppearanceValue0(-1.0f);
    vehicle.SetAppearanceValue1(0.25f);
    vehicle.SetAppearanceValue2(3.0f);
    EXPECT_EQ(vehicle.appearanceValues[0], 0.0f);
    EXPECT_EQ(vehicle.appearanceValues[1], 0.25f);
    EXPECT_EQ(vehicle.appearanceValues[2], 3.0f);
    vehicle.SetRecycleFlag(0);
    EXPECT_EQ(static_cast<RecycleFlagSource&>(vehicle).GetRecycleFlag(), 0);
    vehicle.SetState(6);
    EXPECT_EQ(static_cast<VehicleState&>(vehicle).GetState(), 6);
    Vec4 p;
    vehicle.GetPosition(&p);
    EXPECT_FLOAT_EQ(p.y, 1.0f);
    EXPECT_EQ(vehicle.GetRadius(), 2.5f);
    Vec4 wheel;
    vehicle.GetWheelPoint(&wheel, 1);
    EXPECT_FLOAT_EQ(wheel.y, 0.3f);
    vehicle.wheelHits[1].flagA = 1;
    vehicle.GetWheelPoint(&wheel, 1);
    EXPECT_FLOAT_EQ(wheel.y, 0.1f);
}

// Part 6 rests 1.5 above the origin and becomes the roof part. The dynamics pose is reported
// unchanged at first; once the vehicle is marked both destroyed and shape-swapped, the roof's
// offset is added, so height 0 becomes 1.5 while x stays 10. The matrix must agree with the
// position.
TEST_F(BoundCar, AdjustedPoseFollowsTheRoofAfterAnExplosion) {
    auto roofModel = KitCar::Builder();
    roofModel.AddNode(1, 38, 0, 0, 0xffff, -1, 6);
    roofModel.PartRest(6, KitPlace(0, 1.5f, 0));
    auto built = roofModel.Build();
    CoreVehicle roofed;
    KitDynamics pose(nullptr, Vec4(10, 0, 0, 1));
    KitBind(roofed, pose, *built);
    EXPECT_EQ(roofed.roofPart, 6);
    Vec4 p;
    roofed.GetPosition(&p);
    EXPECT_FLOAT_EQ(p.y, 0.0f);
    roofed.destroyed = 1;
    roofed.shapeSwapped = 1;
    roofed.GetPosition(&p);
    EXPECT_FLOAT_EQ(p.x, 10.0f);
    EXPECT_FLOAT_EQ(p.y, 1.5f);
    Mat44 m;
    roofed.GetMatrix(&m);
    EXPECT_FLOAT_EQ(m.m[3][1], 1.5f);
}

}  // namespace
