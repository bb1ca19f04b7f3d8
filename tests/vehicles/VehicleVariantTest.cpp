/*
 * Checks vehicle variants, which are objects wrapping a core vehicle, from creation by model code
 * or class id to set-up, forwarding and destruction. A variant takes its own slot when created but
 * gets its core only when it is placed in a scene, so the two pools can run out at different
 * moments. The first fixture runs on real pools and counts slots; the second makes variants on the
 * heap. Forwarding is tested by comparing the variant's answers with those of its core, along with
 * the calls a variant answers by itself.
 */
#include <gtest/gtest.h>

#include <memory>

#include "physics/PhysBody.h"
#include "vehicles/DeckTruck.h"
#include "vehicles/LiftTruck.h"
#include "vehicles/SemiTrailer.h"
#include "vehicles/SimObjectPool.h"
#include "vehicles/TractorUnit.h"
#include "vehicles/VehicleVariant.h"
#include "vehicles/kit/VariantKit.h"

namespace {

class PooledVariants : public ::testing::Test {
protected:
    void SetUp() override {
        // Pools are static and shared by the whole program, so any left from earlier are dropped
        // first and every test starts with zero slots in use.
        SimObjectPool::DestroyPools();
        SimObjectPool::MakePools();
    }
    void TearDown() override { SimObjectPool::DestroyPools(); }
    static int32_t InUse(int32_t pool) { return SimObjectPool::SlotsInUse(pool); }
};

TEST_F(PooledVariants, ModelCodesSelectTheirClassesAndOtherCodesACoreVehicle) {
    struct Case {
        int32_t code;
        int32_t variantClass;  // 0: a core vehicle
    } const cases[] = {{19, 287}, {20, 288}, {88, 288}, {54, 297}, {60, 295}, {6, 0}, {64, 0}};
    // Each vehicle is destroyed before the next is made, so a count of 1 can only mean the current
    // one, and the sum of 0 proves its slot came back. The cast to VehicleVariant is valid only
    // for rows with a variant class.
    for (const Case& c : cases) {
        VehicleEntityBase* v = CreateVehicleForModel(c.code, 6);
        ASSERT_NE(v, nullptr) << c.code;
        if (c.variantClass) {
            EXPECT_EQ(InUse(SimObjectPool::kVariants), 1) << c.code;
            EXPECT_EQ(static_cast<VehicleVariant*>(v)->VariantClass(), c.variantClass) << c.code;
        } else {
            EXPECT_EQ(InUse(SimObjectPool::kVariants), 0) << c.code;
            EXPECT_EQ(InUse(SimObjectPool::kCoreVehicles), 1) << c.code;
            EXPECT_EQ(v->GetEntityClass(), 5) << c.code;
        }
        DestroySimObject(v);
        EXPECT_EQ(InUse(SimObjectPool::kVariants) + InUse(SimObjectPool::kCoreVehicles), 0) << c.code;
    }
    // The ids no model code selects are reached by id only.
    for (int32_t id : {289, 290, 291, 292, 296}) {
        VehicleEntityBase* v = CreateVehicleOfClass(id);
        ASSERT_NE(v, nullptr) << id;
        EXPECT_EQ(InUse(SimObjectPool::kVariants), 1);
        DestroySimObject(v);
    }
    EXPECT_EQ(CreateVehicleOfClass(12), nullptr);
}

TEST_F(PooledVariants, AFullCorePoolRefusesVariantsAndSetUpTakesAndReturnsACore) {
    KitVariantScene scene;
    KitVariantModel model = KitVariantModels::SemiTrailer();
    VehicleEntityBase* trailer = CreateVehicleOfClass(288);
    ASSERT_NE(trailer, nullptr);
    // Placing is what gives the trailer its core, taken from the same pool that plain core
    // vehicles use.
    scene.Place(*static_cast<VehicleVariant*>(trailer), model, Vec4(0, 1, 0, 1));
    EXPECT_EQ(InUse(SimObjectPool::kCoreVehicles), 1);
    EXPECT_TRUE(SimObjectPool::Holds(static_cast<VehicleVariant*>(trailer)->core));

    std::vector<VehicleEntityBase*> cores;
    // Class 281 makes plain core vehicles, each taking one slot until the pool is full.
    while (InUse(SimObjectPool::kCoreVehicles) < SimObjectPool::kSlotCounts[SimObjectPool::kCoreVehicles])
        cores.push_back(CreateVehicleOfClass(281));
    EXPECT_EQ(CreateVehicleOfClass(287), nullptr);  // variant slots are free, cores are not
    EXPECT_EQ(InUse(SimObjectPool::kVariants), 1);

    DestroySimObject(trailer);
    EXPECT_EQ(InUse(SimObjectPool::kVariants), 0);
    // The pool was full at 14, counting the trailer's core, so 13 shows that destroying a variant
    // frees its core as well.
    EXPECT_EQ(InUse(SimObjectPool::kCoreVehicles), 13);  // its core went back
    for (VehicleEntityBase* c : cores) DestroySimObject(c);
}

TEST_F(PooledVariants, AVariantWithoutACoreStaysInertWithNeutralAnswers) {
    KitVariantScene scene;
    KitVariantModel model = KitVariantModels::Tractor();
    // The tractor must be created before the pool is filled, since creation is refused once no
    // core is free. Filling the pool before Place then makes set-up come away without a core.
    VehicleEntityBase* made = CreateVehicleOfClass(287);
    ASSERT_NE(made, nullptr);
    auto* tractor = static_cast<TractorUnit*>(made);
    std::vector<VehicleEntityBase*> cores;
    while (InUse(SimObjectPool::kCoreVehicles) < SimObjectPool::kSlotCounts[SimObjectPool::kCoreVehicles])
        cores.push_back(CreateVehicleOfClass(281));
    scene.Place(*tractor, model, Vec4(0, 1, 0, 1));
    EXPECT_EQ(tractor->core, nullptr);
    // From here on each call would normally reach the core, so every one of them has to cope with
    // a null core. Queries answer zero, false or null, except GetVehicle, which still returns the
    // tractor itself.
    DriveControls c{{1, 1, 1, 0, 0}, 0};
    tractor->SetDriveControls(c);
    tractor->Tick(0);
    tractor->Explode();
    VehicleEvent query{VehicleVariant::kEventTractorQuery, nullptr, 0};
    tractor->HandleEvent(&query);
    Vec4 p;
    tractor->GetPosition(&p);
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_FALSE(tractor->IsWrecked());
    EXPECT_EQ(tractor->GetRadius(), 0.0f);
    EXPECT_EQ(tractor->GetShapeSet(), nullptr);
    EXPECT_EQ(tractor->GetVehicle(), tractor);
    DestroySimObject(made);
    for (VehicleEntityBase* core : cores) DestroySimObject(core);
}

// Heap-made variants take their core from the factory.
class Variants : public ::testing::Test {
protected:
    KitVariantScene scene;
};

TEST_F(Variants, AVariantAnswersAsItselfAndForwardsTheRestToItsCore) {
    // The models are declared before the vehicles, so they are destroyed after them; the scene
    // belongs to the fixture and outlives both.
    KitVariantModel tractorModel = KitVariantModels::Tractor();
    KitVariantModel trailerModel = KitVariantModels::SemiTrailer();
    KitVariantModel deckModel = KitVariantModels::DeckTruck();
    auto tractor = std::make_unique<TractorUnit>();
    auto trailer = std::make_unique<SemiTrailer>();
    auto deck = std::make_unique<DeckTruck>();
    KitMovingDynamics* d = scene.Place(*tractor, tractorModel, Vec4(0, 1, 0, 1));
    scene.Place(*trailer, trailerModel, Vec4(10, 1, 0, 1));
    scene.Place(*deck, deckModel, Vec4(-10, 1, 0, 1));

    for (VehicleVariant* v : std::initializer_list<VehicleVariant*>{tractor.get(), trailer.get(), deck.get()}) {
        ASSERT_NE(v->core, nullptr);
        EXPECT_EQ(v->GetVehicle(), v);
        // The tractor's core stays attached to itself, while the other two cores point to their
        // variant. The cast gives both branches of the conditional a common pointer type.
        EXPECT_EQ(v->core->attachedObject, v == tractor.get() ? static_cast<VehicleEntityBase*>(v->core) : v);
    }
    // Tractor and trailer take their body's listener; the deck truck leaves it with its core.
    auto ownerOfBody = [](VehicleVariant& v) {
        VehicleEntityBase* owner = nullptr;
        static_cast<OwnerLink*>(PhysBody::GetListener(v.CorePhysBody()))->GetOwner(&owner);
        return owner;
    };
    EXPECT_EQ(ownerOfBody(*tractor), tractor.get());
    EXPECT_EQ(ownerOfBody(*trailer), trailer.get());
    EXPECT_EQ(ownerOfBody(*deck), deck->core);
    // The tractor keeps the listener it replaced, here its core's part link.
    EXPECT_EQ(tractor->previousListener, &tractor->core->partLink);

    // Forwarded with the same arguments and result.
    tractor->SetDriveControls(DriveControls{{0.5f, -0.25f, 0, 0, 0}, 0});
    EXPECT_EQ(d->last.values[0], 0.5f);
    EXPECT_EQ(d->last.values[1], -0.25f);
    EXPECT_EQ(tractor->GetRadius(), tractor->core->GetRadius());
    Vec4 p;
    tractor->GetPosition(&p);
    EXPECT_EQ(p.y, 1.0f);
    tractor->SetColour(3);
    EXPECT_EQ(tractor->core->colourIndex, 3);
    EXPECT_EQ(tractor->GetShapeSet(), &tractor->core->shapeSet);
    // The override flag is never forwarded; the bounds extension is zero.
    tractor->core->overrideFlag = 1;
    EXPECT_EQ(tractor->GetOverrideFlag(), 0);
    // Starting from ones shows that the vector really is cleared, although the call returns false.
    Vec4 ext(1, 1, 1, 1);
    EXPECT_FALSE(trailer->GetBoundsExtension(&ext));
    EXPECT_EQ(ext.z, 0.0f);
    // A trailer ignores its own drive controls.
    KitMovingDynamics* td = scene.dynamics[1].get();
    const int before = td->controlCalls;
    trailer->SetDriveControls(DriveControls{{1, 0, 0, 0, 0}, 0});
    EXPECT_EQ(td->controlCalls, before);
}

}  // namespace
