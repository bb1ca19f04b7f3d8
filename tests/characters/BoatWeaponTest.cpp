// The player's weapon in a boat through the game's own driving services: the driving control
// raises his gun when he holds one and fires it on 32 along the aim it hands him.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "app/VehicleUseWiring.h"
#include "characters/Weapon.h"
#include "characters/kit/SeatedModels.h"
#include "characters/kit/VehicleUseKit.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "dynamics/kit/CarKit.h"
#include "vehicles/PlayerDrivingController.h"

namespace {

using charkit::KitChannels;
using charkit::LoggedCharacter;

// The game's driving services, but the maps are the test's, one per scheme.
class BoatWeaponServices : public VehicleUseWiring {
public:
    ActionTarget* CreateChannelMap(int, ObjectId scheme) override { return &maps[int(scheme)]; }
    void ReleaseChannelMap(ActionTarget*) override {}
    std::map<int, KitChannels> maps;
};

class BoatWeaponTest : public charkit::VehicleUseWorld {
protected:
    void SetUp() override {
        VehicleUseWorld::SetUp();
        services.Install();
        body = scene.Body(charkit::BoatWithSeats(true));
        vehicle.body = body;
    }
    void TearDown() override {
        vehicle.body = nullptr;
        if (weapon) DestroyPooled(static_cast<RootObject*>(weapon));
        services.Uninstall();
        VehicleUseWorld::TearDown();
    }
    KitChannels& Map(ObjectId scheme) { return services.maps[int(scheme)]; }

    BoatWeaponServices services;
    KitCarScene scene;
    VehicleBody* body = nullptr;
    Weapon* weapon = nullptr;
};

TEST_F(BoatWeaponTest, ThePlayerRaisesHisGunAndFiresAlongTheAim) {
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->DynamicsType(), 278) << "the kit record is a boat's";
    LoggedCharacter* c = NewCharacter(Vec4(10, 0.6f, 0, 1));
    weapon = static_cast<Weapon*>(ObjectFactory::Create(ObjectId::Weapon));
    weapon->Init(1, 1000, 800, 3, 0, 0.0f, 1);
    c->active = weapon;
    ControlStateMachineImpl* m = Seated(c, 8);
    ASSERT_NE(m, nullptr);

    auto driving = std::make_unique<VehicleControlBehaviour>();
    driving->Attach(&vehicle, m->GetOccupantControl(), &Map(ObjectId::CarControlScheme));
    driving->Update();
    // Raised at once: his gun is drawn and the aim object, flagged, is the boat's aim.
    EXPECT_EQ(c->Count("DrawWeapon"), 1);
    ASSERT_NE(c->AimObject(), nullptr);
    EXPECT_EQ(c->AimObjectFlag(), 1);
    EXPECT_TRUE(c->With("Fire").empty());

    // 32 on the aiming map: a shot, along the line from the aim object to 20 ahead of the boat.
    Map(ObjectId::BoatAimActionSet).Set(32, 1.0f);
    driving->Update();
    EXPECT_EQ(c->With("Fire").size(), 1u);
    Vec4 from, along;
    c->AimObject()->GetPosition(&from);
    c->AimObject()->GetDirection(&along);
    const Vec4 aim(10.0f, 0.6f, 20.0f, 1.0f);  // (0, 0.6, 20) from the unturned boat at (10, 0, 0)
    Vec4 d;
    d.SubXyz(aim, from);
    const float reach = d.LengthXyz();
    EXPECT_NEAR(from.x + along.x * reach, aim.x, 1e-4f);
    EXPECT_NEAR(from.y + along.y * reach, aim.y, 1e-4f);
    EXPECT_NEAR(from.z + along.z * reach, aim.z, 1e-4f);

    // The driving control gone: his own aim is back.
    Map(ObjectId::BoatAimActionSet).Set(32, 0.0f);
    driving.reset();
    EXPECT_EQ(c->AimObject(), nullptr);
    m->ForceExit(0);
}

}  // namespace
