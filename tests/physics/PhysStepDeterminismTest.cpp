#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics/PhysBroadphase.h"
#include "physics/PhysChainPool.h"
#include "physics/PhysicsWorldSetup.h"
#include "physics/kit/PhysKit.h"

namespace {

constexpr float kDeterminismStep = 1.0f / 120.0f;

struct SceneResult {
    std::vector<uint64_t> ticks;  // the world hash after every tick
    int contacts = 0;
    int asleep = 0;
};

// Boxes, cylinders, spheres and compounds dropped onto a slope among static instances, a car
// with a hinged door, a gate pinned to the world and a two-link hinged arm, pushed and blown
// about by a script, for ten seconds of game ticks.
SceneResult StepRunScene(float nudge) {
    KitWorld w;
    PhysWorld* world = w.world;
    KitShapes shapes;
    PhysWorld::SetStaticGeometry(world, shapes.pdl, 1);
    PhysWorld::SetGroundCallback(world, &KitGround::Callback);
    PhysWorld::SetSurfaceCallback(world, &PhysicsWorldSetup::SurfaceResponse);
    PhysWorld::SetPairFilter(world, &KitCallbacks::PairFilter);
    PhysWorld::SetContactCallback(world, &KitCallbacks::Contact);
    KitCallbacks::Reset();
    KitGround::Slope(0.0f, 0.03f, -0.02f, 2);

    KitInstanceList city;
    city.list.rootCellSize = 128.0f;
    for (int i = 0; i < 24; ++i) {
        const float x = -12.0f + 5.0f * float(i % 6), z = -12.0f + 7.0f * float(i / 6);
        const uint16_t p = city.AddPlacement(Vec4(x, 0.5f, z, 0), KitQuat(Vec4(0, 1, 0, 0), 0.2f * float(i)));
        city.AddInstance(uint16_t(0x1000 + i % 4), p, 2.0f);
    }
    city.BuildTree(4);
    PhysWorld::AddGeometryInstances(world, &city.list, city.placements.data(), &city.masks);

    std::vector<PhysBody*> bodies;
    for (int i = 0; i < 24; ++i) {
        const Vec4 at(-10.0f + 2.6f * float(i % 8) + nudge, 3.0f + 2.5f * float(i / 8), -4.0f + 3.1f * float(i % 3), 0);
        const Quat q = KitQuat(Vec4(0.6f, 0.0f, 0.8f, 0), 0.37f * float(i));
        PhysBody* b = KitCreateBody(world, shapes.Get(i % 4), at, q);
        if (i % 5 == 0) PhysBody::SetListener(b, b);
        if (i % 7 == 0) PhysBody::SetFilterWord(b, i);
        if (i % 6 == 1) PhysBody::SetMass(b, 2.5f);
        bodies.push_back(b);
    }

    // A car: a free box with a door hinged on its side, limited to a quarter turn.
    PhysBody* car = KitCreateBody(world, shapes.Get(0), Vec4(8, 4, 8, 0));
    PhysBody* door = KitCreateBody(world, shapes.Get(3), Vec4(8, 4, 10.2f, 0));
    PhysChain* carChain = nullptr;
    PhysWorld::CreateArticulation(car, &carChain);
    const Vec4 up(0, 1, 0, 0), xref(1, 0, 0, 0), zaxis(0, 0, 1, 0);
    const Vec4 doorAt(1, 0, -1.1f, 0), carAt(1, 0, 1.1f, 0);
    PhysBody::AttachLink(door, &doorAt, &up, &xref, car, &carAt, &up, &xref, 1);
    PhysLink::SetMinAngle(door, -0.7853982f);
    PhysLink::SetMaxAngle(door, 0.7853982f);
    PhysLink::SetAngle(door, -0.7853982f);
    PhysLink::SetLimitRestitution(door, 0.3f);
    PhysLink::SetImpulseBarrier(door);
    // A gate pinned to the world by a hinge about y.
    PhysBody* gate = KitCreateBody(world, shapes.Get(0), Vec4(-8, 2, 12, 0));
    PhysChain* gateChain = nullptr;
    PhysWorld::CreateArticulation(gate, &gateChain);
    const Vec4 gateAnchor(-1, 0, 0, 0), gatePivot(-9, 2, 12, 0);
    PhysBody::AttachLinkAtPoint(gateChain, &gateAnchor, &up, &xref, &gatePivot, &up, &xref, 1);
    PhysLink::SetStiffness(gate, 4.0f);
    // A two-link arm hanging from a pivot.
    PhysBody* upper = KitCreateBody(world, shapes.Get(2), Vec4(2, 12, -14, 0));
    PhysBody* lower = KitCreateBody(world, shapes.Get(0), Vec4(4.5f, 12, -14, 0));
    PhysChain* arm = nullptr;
    PhysWorld::CreateArticulation(upper, &arm);
    const Vec4 armAnchor(-2, 0, 0, 0), armPivot(0, 12, -14, 0), elbowUpper(1, 0, 0, 0), elbowLower(-1.5f, 0, 0, 0);
    PhysBody::AttachLinkAtPoint(arm, &armAnchor, &zaxis, &xref, &armPivot, &zaxis, &xref, 1);
    PhysBody::AttachLink(lower, &elbowLower, &zaxis, &xref, upper, &elbowUpper, &zaxis, &xref, 1);
    for (PhysBody* b : {upper, lower}) {
        PhysLink::SetStiffness(b, 0.5f);
        PhysLink::SetDamping(b, 0.2f);
        PhysLink::SetMinAngle(b, -2.0f);
        PhysLink::SetMaxAngle(b, 2.0f);
    }
    PhysLink::SetSpeedDrag(door, 0.05f);

    SceneResult result;
    for (int tick = 0; tick < 1200; ++tick) {
        if (tick == 30) {
            const Vec4 v(6, 0, -2, 0);
            PhysBody::SetLinearVelocity(car, &v);
        }
        if (tick % 97 == 0) {
            PhysBody* b = bodies[size_t(tick / 97) % bodies.size()];
            const Vec4 j(1.5f, 2.0f, -0.5f, 0), r(0.3f, 0.2f, -0.1f, 0);
            PhysBody::ApplyImpulseAtPoint(b, &j, &r);
        }
        if (tick == 200) {
            const Vec4 push(0, 0, 3, 0), at(0, 0.5f, 0, 0);
            PhysBody::ApplyImpulseAtPoint(gate, &push, &at);
            const Vec4 torque(0, 0.5f, 0, 0);
            PhysBody::SetTorque(bodies[3], &torque);
        }
        if (tick == 360) {
            const Vec4 centre(-4, 0, 0, 0);
            PhysWorld::QueueRadialImpulse(world, &centre, 8.0f, 6.0f);
        }
        if (tick == 600) {
            const Vec4 none(0, 0, 0, 0);
            PhysBody::SetTorque(bodies[3], &none);
            PhysBody::DetachLink(lower);
        }
        PhysWorld::Step(world, kDeterminismStep);
        result.ticks.push_back(KitHashWorld(world));
    }
    result.contacts = static_cast<int>(KitCallbacks::ContactCalls().size());
    for (PhysBody* b : bodies) result.asleep += b->dyn.state == kPhysAsleep;
    return result;
}

}  // namespace

TEST(PhysStepDeterminism, TheScriptedSceneHashesAlikeEveryTick) {
    const SceneResult first = StepRunScene(0.0f);
    // The second run's world and data lie elsewhere in memory.
    std::vector<Vec4> padding(1234);
    KitWorld elsewhere;
    const SceneResult second = StepRunScene(0.0f);
    ASSERT_EQ(first.ticks.size(), 1200u);
    ASSERT_EQ(second.ticks.size(), first.ticks.size());
    for (size_t i = 0; i < first.ticks.size(); ++i) ASSERT_EQ(first.ticks[i], second.ticks[i]) << "tick " << i;
    // The scene did something: contacts were reported and bodies came to rest.
    EXPECT_GT(first.contacts, 100);
    EXPECT_GT(first.asleep, 3);
    // And the hash sees a small change of the start.
    EXPECT_NE(StepRunScene(0.001f).ticks.back(), first.ticks.back());
}
