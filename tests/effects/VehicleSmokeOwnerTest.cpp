// The car's damage smoke through the real smoke-set pool: a lower-ranked requester takes the
// car's set, and the car finds its slot empty and carries on.
#include <gtest/gtest.h>

#include <memory>

#include "effects/EffectManager.h"
#include "effects/EffectPorts.h"
#include "effects/kit/EffectKit.h"
#include "physics/kit/PhysKit.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/VehicleManager.h"
#include "vehicles/kit/ContactKit.h"
#include "vehicles/kit/VehicleKit.h"

namespace {

TEST(VehicleSmokeOwnerTest, ARobbedCarFindsItsSmokeSlotNullAndCarriesOn) {
    effects_kit::EffectStage stage;
    effects::EffectManager* manager = stage.StartManager();
    ASSERT_NE(manager, nullptr);
    effects::EffectPortSet ports;

    KitWorld world;
    VehicleManager vehicles;
    std::unique_ptr<KitModel> model = KitCar::Build();
    KitBodyWithVectors body(*model);
    body.fire = VehicleFirePoint{1, KitCar::kBonnet, Vec4(0, 0.5f, 1.8f, 1)};
    KitDynamics dynamics(world.world);
    CoreVehicle car;
    car.AttachServices(&vehicles, &ports.vehicles);
    car.SetupCommon(&dynamics, &body);
    dynamics.owner = &car;
    car.SetRecycleFlag(9);
    car.contactCountdown = 0;
    car.damage = 0.3f;
    car.parts[KitCar::kBonnet].hitStrength = 0.1f;  // smoke from the bonnet

    car.UpdateDamageSmoke();
    ::VehicleSmokeSet* held = car.ownedEffect;
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(static_cast<effects::VehicleSmokeSet*>(held)->emitters[0].emitting, 1);

    // Two more holders of the same rank fill the pool; a lower rank then takes the car's set.
    effects_kit::KitOwner strong(9), weak(4);
    ::VehicleSmokeSet* others[2] = {};
    for (auto*& s : others) {
        manager->AcquireVehicleSmokeSet(&strong, &s);
        ASSERT_NE(s, nullptr);
    }
    ::VehicleSmokeSet* robber = nullptr;
    manager->AcquireVehicleSmokeSet(&weak, &robber);
    EXPECT_EQ(robber, held);
    EXPECT_EQ(car.ownedEffect, nullptr);

    // The car asks again; every holder ranks at or below it, so it stays without smoke.
    car.damageCached = 0;
    car.UpdateDamageSmoke();
    EXPECT_EQ(car.ownedEffect, nullptr);
    manager->Update();
    // Once a holder gives its set back the car gets one on its next tick.
    manager->ReleaseVehicleSmokeSet(&others[0]);
    car.UpdateDamageSmoke();
    EXPECT_NE(car.ownedEffect, nullptr);
    EXPECT_NE(car.ownedEffect, robber);

    car.TeardownParts();
    stage.DestroyManager();
    EXPECT_EQ(car.ownedEffect, nullptr);  // the level's end empties the car's slot too
}

}  // namespace
