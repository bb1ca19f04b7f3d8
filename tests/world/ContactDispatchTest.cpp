/*
 * Checks how one physics contact is passed on to the game: to the two bodies' listeners, pursuit,
 * pair listeners, impact sound, rumble and dust effects. A fixture builds two bodies and a contact
 * record with known numbers; a test changes a few inputs, dispatches the contact and reads what
 * the recording services collected. The dispatcher works on the record in place, so tests compare
 * against values taken from it before or after the call. Recorded calls pile up between
 * dispatches, so the table-driven tests clear the lists they count before each row.
 */
#include "world/ContactDispatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "kit/ContactStandIns.h"
#include "physics/PhysBody.h"
#include "physics/PhysShape.h"
#include "physics/PhysWorld.h"
#include "physics/kit/PhysKit.h"
#include "world/WorldManager.h"

namespace {

// Body a sits at the origin and b ten units along x, so with the levers below the two sides give
// clearly different contact points: (1, 0, 0) from A and (9, 0.5, 0) from B.
struct ContactDispatchFixture : ::testing::Test {
    void SetUp() override {
        a = Create(Vec4(0, 0, 0, 0));
        b = Create(Vec4(10, 0, 0, 0));
        frame = MakeFrame();
    }
    // Uses EXPECT because gtest's ASSERT macros can't be used in a function that returns a value.
    // If creation fails, the test is marked failed but still runs on with whatever pointer came
    // back, null at the start.
    PhysBody* Create(const Vec4& at) {
        PhysBody* body = nullptr;
        const Quat q = Quat::Identity();
        EXPECT_EQ(PhysWorld::CreateBody(physics.world, shapes.Get(0), &at, &q, &body), 2);
        return body;
    }
    // Contact axes t1 = x, t2 = y, n = z; the levers are in those axes.
    static PhysContactFrame MakeFrame() {
        // Zeroed first, so both part pointers are null unless a test sets them.
        PhysContactFrame f{};
        const Vec4 n(0, 0, 1, 0);
        PhysContactFrame::MakeBasis(&n, &f);
        for (int i = 0; i < 3; ++i) {
            // Replaces the axes after MakeBasis, so the tangents are exactly x and y whichever
            // pair it picks for this normal. The identity is its own inverse, hence the same rows
            // in both directions, and levers read the same in contact and world axes.
            f.contactToWorld[i] = Vec4(i == 0, i == 1, i == 2, 0);
            f.worldToContact[i] = f.contactToWorld[i];
        }
        // Side B's velocities are the negatives of side A's and the surfaces and levers differ, so
        // a mixed-up side shows in the values. The velocities keep w at 0, which SwapSides also
        // writes, so swapping twice loses nothing here.
        f.velocityA = Vec4(1, 2, 3, 0);
        f.angularVelocityA = Vec4(4, 5, 6, 0);
        f.leverA = Vec4(1, 0, 0, 0);
        f.surfaceA = 11;
        f.velocityB = Vec4(-1, -2, -3, 0);
        f.angularVelocityB = Vec4(-4, -5, -6, 0);
        f.leverB = Vec4(-1, 0.5f, 0, 0);
        f.surfaceB = 25;
        f.relativeVelocity = Vec4(0, 0, 0, 0);
        return f;
    }
    // The body is handed the address of the owner's link, so the owner has to stay alive while
    // contacts are dispatched on that body.
    void Listen(PhysBody* body, KitBodyOwner& owner) { PhysBody::SetListener(body, &owner.link); }
    // Side A is fixed to body a. The second side is a PhysBodyHead so that static owners, which
    // are not a PhysBody, can be passed too; tests without a first body call HandlePhysicsContact
    // directly.
    void Dispatch(PhysBodyHead* second) { HandlePhysicsContact(a, second, &frame, &impact); }

    KitWorld physics;
    KitShapes shapes;
    ContactStandIns services;
    PhysBody* a = nullptr;
    PhysBody* b = nullptr;
    PhysContactFrame frame{};
    // Length 5 (3, 0, 4), which is the rumble strength expected later.
    Vec4 impact{3, 0, 4, 0};
};

// Turns the lever from contact axes to world axes and adds the body's position. The lever must
// belong to the same side as the body, or the point is off by the distance between them. w is
// forced to 0, as the dispatched points have it.
Vec4 WorldPoint(const PhysContactFrame& f, const Vec4& lever, const PhysBody* body) {
    const Vec4 r = PhysContactFrame::ToWorld(&f, lever);
    const Vec4& p = *PhysBody::GetPosition(body);
    return Vec4(r.x + p.x, r.y + p.y, r.z + p.z, 0.0f);
}

// The label is needed because a failure is reported at a line in this helper, not at the caller.
// The tolerance is absolute and also covers w.
void ExpectNear(const Vec4& got, const Vec4& want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
    EXPECT_NEAR(got.w, want.w, 1e-5f) << what;
}

TEST_F(ContactDispatchFixture, EachListenerSeesItsOwnSideAsSideAAndTheRecordIsRestored) {
    KitBodyOwner ownerA, ownerB;
    Listen(a, ownerA);
    Listen(b, ownerB);
    // Copied before the dispatch, both to work out the expected points and to compare the record
    // byte for byte afterwards.
    const PhysContactFrame before = frame;
    Dispatch(b);

    // ASSERT, since the first entry is read right after and an empty list must stop the test.
    ASSERT_EQ(ownerA.seen.size(), 1u);
    ASSERT_EQ(ownerB.seen.size(), 1u);
    const VehicleContact& ca = ownerA.seen[0].contact;
    const VehicleContact& cb = ownerB.seen[0].contact;
    EXPECT_EQ(ca.ownBody, a);
    EXPECT_EQ(ca.otherBody, b);
    EXPECT_EQ(ca.surface, 11u);
    EXPECT_EQ(ca.otherSurface, 25u);
    EXPECT_EQ(ownerA.seen[0].recordSurfaceA, 11);
    ExpectNear(ca.worldPoint, WorldPoint(before, before.leverA, a), "A's point");

    EXPECT_EQ(cb.ownBody, b);
    EXPECT_EQ(cb.otherBody, a);
    EXPECT_EQ(cb.surface, 25u);
    EXPECT_EQ(cb.otherSurface, 11u);
    // Side A's surface in the record as it stood during B's call: 25 instead of 11 shows that the
    // record itself was swapped for B, not just the contact built from it.
    EXPECT_EQ(ownerB.seen[0].recordSurfaceA, 25);
    ExpectNear(ownerB.seen[0].recordLeverA, before.leverB, "B's lever as side A");
    ExpectNear(cb.worldPoint, WorldPoint(before, before.leverB, b), "B's point");
    // The local point goes back to the world point through the body's matrix.
    const Vec4 back = Mat44::TransformPoint(*PhysBody::GetMatrix(b), cb.localPoint);
    ExpectNear(Vec4(back.x, back.y, back.z, 0), cb.worldPoint, "B's local point");
    // Impulse and normal reach B as they were passed in; neither is negated for the swapped side.
    ExpectNear(cb.impulse, impact, "impulse");
    ExpectNear(cb.normal, Vec4(0, 0, 1, 0), "normal");

    EXPECT_EQ(std::memcmp(&before, &frame, sizeof(frame)), 0) << "the record is put back";
}

TEST_F(ContactDispatchFixture, SwappedSidesCarryVelocitiesWithWZero) {
    // Nonzero w values make it visible which vectors have w cleared by the swap and which are
    // moved whole.
    frame.velocityB.w = 7.0f;
    frame.angularVelocityB.w = 8.0f;
    frame.leverB.w = 9.0f;
    // Only the addresses of the parts are compared, so empty ones are enough.
    PhysPart partA{}, partB{};
    frame.partA = &partA;
    frame.partB = &partB;
    contact_dispatch::SwapSides(&frame);
    EXPECT_EQ(frame.partA, &partB) << "a side's part travels with its block";
    EXPECT_EQ(frame.partB, &partA);
    EXPECT_EQ(frame.velocityA.w, 0.0f);
    EXPECT_EQ(frame.angularVelocityA.w, 0.0f);
    EXPECT_EQ(frame.leverA.w, 9.0f);  // only the first two vectors of a side
    EXPECT_EQ(frame.velocityA.x, -1.0f);
    EXPECT_EQ(frame.surfaceA, 25);
    EXPECT_EQ(frame.surfaceB, 11);
    EXPECT_EQ(frame.velocityB.x, 1.0f);
}

// Pursuit gets a vehicle contact for each side only when both owners are vehicles. A world contact
// needs one vehicle against a body without a listener; a listener that is no vehicle, such as the
// crate, suppresses both kinds.
TEST_F(ContactDispatchFixture, PursuitHearsOfVehicleContactsFromEachSide) {
    KitBodyOwner carA(true), carB(true), crate(false);
    const struct {
        const char* name;
        KitBodyOwner* ownerA;
        KitBodyOwner* ownerB;
        int vehicleCalls;
        // Null means that no world contact may be reported.
        VehicleEntityBase* worldContact;
    } cases[] = {
        {"two vehicles", &carA, &carB, 2, nullptr},
        {"vehicle and an object with a listener", &carA, &crate, 0, nullptr},
        {"vehicle and an object without a listener", &carA, nullptr, 0, carA.Vehicle()},
        {"object without a listener and a vehicle", nullptr, &carB, 0, carB.Vehicle()},
        {"two objects", &crate, nullptr, 0, nullptr},
    };
    for (const auto& c : cases) {
        services.pursuit.vehicleContacts.clear();
        services.pursuit.worldContacts.clear();
        // Null is set explicitly, so that a listener from the row before does not stay on the
        // body.
        PhysBody::SetListener(a, c.ownerA ? &c.ownerA->link : nullptr);
        PhysBody::SetListener(b, c.ownerB ? &c.ownerB->link : nullptr);
        Dispatch(b);
        ASSERT_EQ(int(services.pursuit.vehicleContacts.size()), c.vehicleCalls) << c.name;
        // The order is fixed too: A's vehicle is reported first, then B's, each with the other as
        // its counterpart.
        if (c.vehicleCalls == 2) {
            EXPECT_EQ(services.pursuit.vehicleContacts[0].vehicle, carA.Vehicle());
            EXPECT_EQ(services.pursuit.vehicleContacts[0].other, carB.Vehicle());
            EXPECT_EQ(services.pursuit.vehicleContacts[1].vehicle, carB.Vehicle());
            EXPECT_EQ(services.pursuit.vehicleContacts[1].other, carA.Vehicle());
            ExpectNear(services.pursuit.vehicleContacts[1].impact, impact, c.name);
        }
        if (c.worldContact) {
            ASSERT_EQ(services.pursuit.worldContacts.size(), 1u) << c.name;
            EXPECT_EQ(services.pursuit.worldContacts[0].vehicle, c.worldContact) << c.name;
        } else {
            EXPECT_TRUE(services.pursuit.worldContacts.empty()) << c.name;
        }
    }
}

TEST_F(ContactDispatchFixture, StaticSecondSideIsNoBody) {
    KitBodyOwner car(true);
    Listen(a, car);
    PhysBodyHead wall = KitStaticOwner(shapes.Get(0), KitPlace(50, 0, 0));
    KitBodyOwner wallOwner(false);
    // The wall gets a listener to show that a static side is not called even when it has one, and
    // is passed on as a null body.
    wall.listener = &wallOwner.link;
    frame.relativeVelocity = Vec4(6, 0, 0, 0);
    Dispatch(&wall);

    ASSERT_EQ(car.seen.size(), 1u);
    EXPECT_EQ(car.seen[0].contact.otherBody, nullptr);
    EXPECT_TRUE(wallOwner.seen.empty());
    EXPECT_TRUE(services.pursuit.vehicleContacts.empty());
    EXPECT_TRUE(services.pursuit.worldContacts.empty());
    ASSERT_EQ(services.pairListeners.calls.size(), 1u);
    EXPECT_EQ(services.pairListeners.calls[0].a, a);
    EXPECT_EQ(services.pairListeners.calls[0].b, nullptr);
    EXPECT_EQ(services.pairListeners.calls[0].reserved, 0);
    ASSERT_EQ(services.sounds.records.size(), 1u);
    ExpectNear(services.sounds.records[0].point, WorldPoint(frame, frame.leverA, a), "side A's point");
}

// With no first body the point must come from B's lever and position: (-1, 0.5, 0) + (10, 0, 0) =
// (9, 0.5, 0).
TEST_F(ContactDispatchFixture, WithoutBodyASideBNamesThePoint) {
    HandlePhysicsContact(nullptr, b, &frame, &impact);
    ASSERT_EQ(services.sounds.records.size(), 1u);
    ExpectNear(services.sounds.records[0].point, WorldPoint(frame, frame.leverB, b), "side B's point");
    ASSERT_EQ(services.pairListeners.calls.size(), 1u);
    EXPECT_EQ(services.pairListeners.calls[0].a, nullptr);
    EXPECT_EQ(services.pairListeners.calls[0].b, b);
}

TEST_F(ContactDispatchFixture, ImpactSoundRecord) {
    frame.relativeVelocity = Vec4(3, 4, 6, 0);
    Dispatch(b);
    ASSERT_EQ(services.sounds.records.size(), 1u);
    const ImpactRecord& r = services.sounds.records[0];
    EXPECT_EQ(r.surfaceA, 11);
    EXPECT_EQ(r.surfaceB, 25);
    ExpectNear(r.point, WorldPoint(frame, frame.leverA, a), "point");
    EXPECT_EQ(r.point.w, 0.0f);
    ExpectNear(r.impact, impact, "impact");
    EXPECT_EQ(r.reserved, 0);
    // Steepness is the normal part of the relative velocity over the root of the squared
    // tangential parts plus 1: 6 / sqrt(3² + 4² + 1), about 1.18. The added 1 keeps the divisor
    // above zero when there is no sliding.
    EXPECT_FLOAT_EQ(r.steepness, 6.0f / std::sqrt(9.0f + 1.0f + 16.0f));
}

TEST_F(ContactDispatchFixture, RumblesOnlyForThePlayersBody) {
    PhysBody* other = Create(Vec4(40, 0, 0, 0));
    const struct {
        const char* name;
        bool session;
        PhysBody* player;
        bool rumbles;
    } cases[] = {
        {"player is A", true, a, true},
        {"player is B", true, b, true},
        {"player elsewhere", true, other, false},
        {"player without a body", true, nullptr, false},
        {"no session", false, a, false},
    };
    for (const auto& c : cases) {
        services.rumble.calls.clear();
        services.player.body = c.player;
        // Starts from a copy of the installed ports and changes only the player, so the rumble
        // service stays connected. A null player port stands for no session, even though the
        // player object still has a body.
        GameplayPorts ports = GameplayPorts::Installed();
        ports.player = c.session ? &services.player : nullptr;
        GameplayPorts::Install(ports);
        Dispatch(b);
        ASSERT_EQ(services.rumble.calls.size(), c.rumbles ? 1u : 0u) << c.name;
        if (c.rumbles) {
            EXPECT_EQ(services.rumble.calls[0].kind, 0) << c.name;
            EXPECT_FLOAT_EQ(services.rumble.calls[0].strength, 5.0f) << c.name;
        }
    }
}

TEST_F(ContactDispatchFixture, DustPuffNeedsADustySurfaceAShallowHardContactAndAFreeEmitter) {
    const struct {
        const char* name;
        // Relative velocity in contact axes, z along the normal. Its squared length must reach 25,
        // bound included: 4.9 gives 24.01 and fails, (3, 4, 0) gives exactly 25 and passes. The
        // steepness limit lies between 1.3 / sqrt(26) = 0.2550 and 1.33 / sqrt(26) = 0.2608.
        Vec4 c;
        // One dusty side is enough, on either side, when the other is 0. Surface 3 blocks the puff
        // even against dusty 11, and the rows at speed 60 show that speed does not make up for the
        // wrong surface.
        int32_t surfaceA, surfaceB;
        bool available;
        bool puff;
    } cases[] = {
        {"straight into the surface", Vec4(0, 0, 6, 0), 11, 0, true, false},
        {"sliding along it", Vec4(6, 0, 0, 0), 11, 0, true, true},
        {"dusty second side", Vec4(0, 6, 0, 0), 0, 24, true, true},
        {"surfaces 13, 16, 25", Vec4(6, 0, 0, 0), 13, 16, true, true},
        {"a wall of surface 3", Vec4(60, 0, 0, 0), 11, 3, true, false},
        {"hard surface 20", Vec4(60, 0, 0, 0), 20, 25, true, false},
        {"no dusty side", Vec4(60, 0, 0, 0), 1, 8, true, false},
        {"too slow", Vec4(4.9f, 0, 0, 0), 11, 0, true, false},
        {"exactly 25", Vec4(3, 4, 0, 0), 11, 0, true, true},
        {"steepness 0.2549", Vec4(5, 0, 1.3f, 0), 11, 0, true, true},
        {"steepness 0.2608", Vec4(5, 0, 1.33f, 0), 11, 0, true, false},
        {"no free emitter", Vec4(6, 0, 0, 0), 11, 0, false, false},
    };
    for (const auto& c : cases) {
        services.effects.dust.starts.clear();
        services.effects.dustAvailable = c.available;
        frame.relativeVelocity = c.c;
        frame.surfaceA = c.surfaceA;
        frame.surfaceB = c.surfaceB;
        Dispatch(b);
        EXPECT_EQ(services.effects.dust.starts.size(), c.puff ? 1u : 0u) << c.name;
    }
}

TEST_F(ContactDispatchFixture, DustPuffDirectionAndLead) {
    // A static ground adds no offset of its own, so the direction depends on body a alone.
    PhysBodyHead ground = KitStaticOwner(shapes.Get(0), KitPlace(0, -5, 0));
    frame.relativeVelocity = Vec4(6, 0, 0, 0);
    const Vec4 point = WorldPoint(frame, frame.leverA, a);  // (1, 0, 0): offset of A is +x
    const struct {
        const char* name;
        Vec4 velocity;
        // Above the speed limit the start point is moved ahead by velocity * 0.5 / 120, half of a
        // 1/120 step: 16 along x adds about 0.067. At or below it the puff starts at the contact
        // point itself.
        Vec4 position;
        Vec4 direction;
    } cases[] = {
        {"at rest", Vec4(0, 0, 0, 0), point, Vec4(1, 0, 0, 0)},
        // d = (1, 0, 0) - 0.0625 (0, 8, 0) = (1, -0.5, 0), normalised, y turned up; v^2 = 64 > 25.
        {"falling fast", Vec4(0, -8, 0, 0), Vec4(1, -8 * 0.5f / 120.0f, 0, 0),
         Vec4(1 / std::sqrt(1.25f), 0.5f / std::sqrt(1.25f), 0, 0)},
        // v^2 = 16: no lead; d = (1 - 0.25, 0, 0).
        {"slow", Vec4(4, 0, 0, 0), point, Vec4(1, 0, 0, 0)},
        // d = (1, 0, 0) - (1, 0, 0) = 0: straight up.
        {"cancelling", Vec4(16, 0, 0, 0), Vec4(1 + 16 * 0.5f / 120.0f, 0, 0, 0), Vec4(0, 1, 0, 0)},
    };
    for (const auto& c : cases) {
        services.effects.dust.starts.clear();
        // Only the velocity changes between rows. The world is not stepped, so a stays at the
        // origin and the point computed before the loop holds for every row.
        PhysBody::SetLinearVelocity(a, &c.velocity);
        HandlePhysicsContact(a, &ground, &frame, &impact);
        ASSERT_EQ(services.effects.dust.starts.size(), 1u) << c.name;
        const KitOneShot::Launch& s = services.effects.dust.starts[0];
        ExpectNear(s.point, c.position, c.name);
        ExpectNear(s.direction, c.direction, c.name);
        EXPECT_EQ(s.strength, 1.0f) << c.name;
    }
}

// The raw offsets are 1 and -9 along x, which would not cancel. The expected result needs each
// offset brought to unit length before averaging.
TEST_F(ContactDispatchFixture, DustDirectionAveragesBothDynamicBodies) {
    frame.relativeVelocity = Vec4(6, 0, 0, 0);
    // Point (1, 0, 0): A's offset +x, B's (at x 10) -x: the average vanishes, so straight up.
    Dispatch(b);
    ASSERT_EQ(services.effects.dust.starts.size(), 1u);
    ExpectNear(services.effects.dust.starts[0].direction, Vec4(0, 1, 0, 0), "cancelled offsets");
}

TEST_F(ContactDispatchFixture, StepOrderListenersPursuitPairsSoundRumbleDust) {
    // The listeners run before pursuit, the pair listeners and the sound: nothing is recorded
    // yet while they run.
    struct Probe : ContactListener {
        // Runs once per side, as both bodies share the link, and adds up what the services hold at
        // that moment. A sum of zero therefore proves that neither call came after a recorded
        // step.
        void OnContact(const VehicleContact&) override {
            pursuitBefore += int(services->pursuit.vehicleContacts.size());
            pairsBefore += int(services->pairListeners.calls.size());
            soundsBefore += int(services->sounds.records.size());
        }
        ContactStandIns* services = nullptr;
        int pursuitBefore = 0, pairsBefore = 0, soundsBefore = 0;
    } probe;
    // Must be set before the dispatch, because OnContact reads through this pointer.
    probe.services = &services;
    OwnerLink link;
    // The second argument gives the link a non-null vehicle, so both sides count as vehicles and
    // pursuit is expected to get two calls.
    link.Set(&probe, reinterpret_cast<VehicleEntityBase*>(&probe), nullptr);
    PhysBody::SetListener(a, &link);
    PhysBody::SetListener(b, &link);
    Dispatch(b);
    EXPECT_EQ(probe.pursuitBefore + probe.pairsBefore + probe.soundsBefore, 0);
    EXPECT_EQ(services.pursuit.vehicleContacts.size(), 2u);
    EXPECT_EQ(services.pairListeners.calls.size(), 1u);
    EXPECT_EQ(services.sounds.records.size(), 1u);
}

TEST_F(ContactDispatchFixture, NothingInstalledStillRunsTheListeners) {
    // Empty ports leave pursuit, rumble and the other services null; the impact sound sink is held
    // separately and has to be cleared on its own.
    GameplayPorts::Install(GameplayPorts());
    WorldManager::SetImpactSink(nullptr);
    KitBodyOwner owner;
    Listen(a, owner);
    // Sliding at 6 on surface 11 meets the conditions for a dust puff, so the dispatch also gets
    // as far as the effects step with nothing there to take it.
    frame.relativeVelocity = Vec4(6, 0, 0, 0);
    Dispatch(b);
    EXPECT_EQ(owner.seen.size(), 1u);
}

}  // namespace
