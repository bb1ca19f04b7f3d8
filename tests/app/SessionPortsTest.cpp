/*
 * Drives rumble and explosion ports end to end: a contact or a blast goes in at the world's side,
 * passes through a port, and is checked where it arrives at a recording kit object. The ports find
 * their service through a slot of the service table at the time of the call, so a test can fill
 * and empty the slot between calls. Ports, slots and the implementation switch are process-wide
 * state, which is why the tests save, clear or restore them around their work. The bootstrap tests
 * check instead that starting installs the ports and that stopping or destruction takes them away.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/GameBootstrap.h"
#include "app/SessionPorts.h"
#include "core/Factory.h"
#include "core/ImplementationSwitch.h"
#include "core/kit/BorrowedServices.h"
#include "physics/PhysBody.h"
#include "physics/PhysContact.h"
#include "physics/PhysWorld.h"
#include "physics/kit/PhysKit.h"
#include "session/RumbleEffects.h"
#include "session/kit/SessionStandIns.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/VehicleVariant.h"
#include "world/ContactDispatch.h"
#include "world/GameplayPorts.h"
#include "world/LevelServiceFaces.h"

namespace {

RootObject* SessionPortsNoRoot() { return nullptr; }

TEST(SessionPorts, TheBootstrapInstallsRumbleAndExplosionPortsForTheRun) {
    BorrowedServices services;
    services.Borrow(ServiceId::LoadingState, SessionPortsNoRoot);
    // Begins from an empty set, so the ports found after Start can only have come from the
    // bootstrap.
    GameplayPorts::Install(GameplayPorts());
    {
        GameBootstrap bootstrap;
        bootstrap.Start();
        EXPECT_NE(GameplayPorts::Installed().rumble, nullptr);
        EXPECT_EQ(GameplayPorts::Installed().explosions, &ImpactResolverPort::Shared());
        bootstrap.Stop();
        EXPECT_EQ(GameplayPorts::Installed().rumble, nullptr);
        EXPECT_EQ(GameplayPorts::Installed().explosions, nullptr);
        // Started again so that the bootstrap is still running when the block ends; the checks
        // after the block then test its destructor, not Stop.
        bootstrap.Start();
    }
    EXPECT_EQ(GameplayPorts::Installed().rumble, nullptr) << "not left dangling past the bootstrap";
    EXPECT_EQ(GameplayPorts::Installed().explosions, nullptr);
}

// A player whose body the test picks. PlayerPosition reports failure and leaves its output
// untouched, as contacts are matched by body alone.
class KitPlayer : public PlayerObjectSource {
public:
    PhysBody* PlayerBody() override { return body; }
    bool PlayerPosition(Vec4*) override { return false; }
    PhysBody* body = nullptr;
};

// The world's contact step, the rumble port and the rumble service in its slot together.
TEST(SessionPorts, AHardContactOfThePlayersBodyRumblesByItsStrength) {
    KitWorld physics;
    KitShapes shapes;
    PhysBody* bodies[3] = {};
    for (int i = 0; i < 3; ++i) {
        const Vec4 at(10.0f * i, 0, 0, 0);
        const Quat q = Quat::Identity();
        ASSERT_EQ(PhysWorld::CreateBody(physics.world, shapes.Get(0), &at, &q, &bodies[i]), 2);
    }
    SessionStandIns kit;
    // The switch is global, so the mode found here is put back at the end of the test.
    const uint32_t savedMode = ImplementationSwitch::Current(GetGlobalSwitchId());
    ImplementationSwitch::Select(GetGlobalSwitchId(), 0);
    const GameplayPorts saved = GameplayPorts::Installed();
    KitPlayer player;
    player.body = bodies[0];
    RumbleEffectsPort port;
    GameplayPorts ports;
    ports.player = &player;
    ports.rumble = &port;
    GameplayPorts::Install(ports);

    PhysContactFrame frame{};
    const Vec4 n(0, 0, 1, 0);
    PhysContactFrame::MakeBasis(&n, &frame);
    auto contact = [&](PhysBody* a, PhysBody* b, float strength) {
        // Since 0.6 and 0.8 squared add up to 1, the vector's length equals the strength: 20000
        // gives (0, 12000, 16000), of length 20000.
        Vec4 impact(0, strength * 0.6f, strength * 0.8f, 0);
        HandlePhysicsContact(a, b, &frame, &impact);
    };
    contact(bodies[0], bodies[1], 20000.0f);  // no service in slot 159: nothing
    RumbleEffects rumble;
    rumble.InitWith(&kit.rumble);
    ServiceTable::Set(ServiceId::RumbleEffects, &rumble);
    contact(bodies[0], bodies[1], 20000.0f);
    // The player's body comes second here, so the port has to recognise it on either side of the
    // pair.
    contact(bodies[1], bodies[0], 10000.0f);
    contact(bodies[1], bodies[2], 20000.0f);  // not the player
    // Even a very weak contact reaches the service as a call, but with a null envelope, as the
    // third entry checked below shows.
    contact(bodies[1], bodies[0], 5.0f);
    // The slot is emptied while rumble still exists, since it is a local of this test.
    ServiceTable::Clear(ServiceId::RumbleEffects);
    // Five contacts went in; the one without a service and the one without the player leave no
    // call, so three remain.
    ASSERT_EQ(kit.rumble.calls.size(), 3u);
    EXPECT_EQ(kit.rumble.calls[0].envelope, RumbleEffects::kHeavyImpact);
    EXPECT_EQ(kit.rumble.calls[1].envelope, RumbleEffects::kMediumImpact);
    EXPECT_EQ(kit.rumble.calls[2].envelope, nullptr);
    for (const auto& call : kit.rumble.calls) {
        EXPECT_EQ(call.player, 0);
        EXPECT_EQ(call.flags, 0u);
    }
    GameplayPorts::Install(saved);
    ImplementationSwitch::Select(GetGlobalSwitchId(), savedMode);
}

struct Blast {
    RootObject* resolver;
    Vec4 position;
    float strength, radius;
    int32_t kind, variant;
};
// Global because RecordBlast is a free function with no test object to write to; the test clears
// it before use.
std::vector<Blast> g_blasts;

void RecordBlast(RootObject* resolver, const Vec4& position, float strength, float radius, int32_t kind,
                 int32_t variant) {
    g_blasts.push_back({resolver, position, strength, radius, kind, variant});
}

class KitResolver : public RootObject {};

TEST(SessionPorts, BlastsReachTheResolverInItsSlotThroughItsFace) {
    g_blasts.clear();
    ImpactResolverPort& port = ImpactResolverPort::Shared();
    // Both interfaces refer to the same port object, so vehicle and world blasts must end up at
    // the same face.
    VehicleBlasts& vehicleSide = port;
    ExplosionSink& worldSide = port;
    worldSide.Explode(Vec4(1, 2, 3, 1), 1.0f, 10.0f, 8, 2);  // neither resolver nor face
    KitResolver resolver;
    ServiceTable::Set(ServiceId::ImpactResolver, &resolver);
    vehicleSide.Explode(Vec4(1, 2, 3, 1), 0.8f, 7.5f, 8, 2);  // no face yet
    const ExplosionFace face{&RecordBlast};
    LevelFaces<ExplosionFace>::Set(ServiceId::ImpactResolver, &face);
    vehicleSide.Explode(Vec4(1, 2, 3, 1), 0.8f, 7.5f, 8, 2);  // a fuel explosion
    worldSide.Explode(Vec4(4, 5, 6, 1), 1.0f, 10.0f, 8, 2);   // a charge's fuse
    ServiceTable::Clear(ServiceId::ImpactResolver);
    // The face is still registered at this point, so an empty resolver slot alone is enough to
    // drop the blast.
    worldSide.Explode(Vec4(4, 5, 6, 1), 1.0f, 10.0f, 8, 2);   // resolver gone
    LevelFaces<ExplosionFace>::Set(ServiceId::ImpactResolver, nullptr);
    // Of five blasts only the two sent while both resolver and face were set are recorded, in the
    // order of the calls.
    ASSERT_EQ(g_blasts.size(), 2u);
    EXPECT_EQ(g_blasts[0].resolver, &resolver);
    EXPECT_EQ(g_blasts[0].strength, 0.8f);
    EXPECT_EQ(g_blasts[0].radius, 7.5f);
    EXPECT_EQ(g_blasts[0].kind, 8);
    EXPECT_EQ(g_blasts[0].variant, 2);
    EXPECT_EQ(g_blasts[1].position.y, 5.0f);
    EXPECT_EQ(g_blasts[1].radius, 10.0f);
}

TEST(SessionPorts, EveryVehicleCoreMadeDuringTheRunGetsTheExplosionPort) {
    // Converted to the base type that the core's field holds, so the comparison below is between
    // like pointers.
    VehicleBlasts* shared = &ImpactResolverPort::Shared();
    BorrowedServices services;
    services.Borrow(ServiceId::LoadingState, SessionPortsNoRoot);
    {
        GameBootstrap bootstrap;
        bootstrap.Start();
        RootObject* made = ObjectFactory::Create(ObjectId::CoreVehicle281);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(static_cast<CoreVehicle*>(made)->blasts, shared);
        delete made;
        bootstrap.Stop();
    }
    // Created after the bootstrap is gone, so a port still being handed out here would show that
    // the factory side was not reset.
    RootObject* after = ObjectFactory::Create(ObjectId::CoreVehicle);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(static_cast<CoreVehicle*>(after)->blasts, nullptr) << "the port goes with the bootstrap";
    delete after;
}

}  // namespace
