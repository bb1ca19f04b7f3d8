#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "physics/PhysBroadphase.h"
#include "physics/PhysStaticGeometry.h"
#include "physics/PhysicsWorldSetup.h"
#include "physics/kit/PhysKit.h"
#include "platform/Debug.h"

namespace {

constexpr float kFixedStep = 1.0f / 120.0f;

class PhysStep : public testing::Test {
protected:
    PhysStep() {
        KitCallbacks::Reset();
        KitGround::Flat(0.0f);
        KitGround::Reset();
    }
    PhysBody* Body(int shape, float x, float y, float z) {
        return KitCreateBody(w.world, shapes.Get(shape), Vec4(x, y, z, 0));
    }
    // Two bodies in groups 3 and 4, a pair that only reports (mode 1).
    void ReportingPair(PhysBody* a, PhysBody* b) {
        PhysBody::SetCollisionGroup(a, 3);
        PhysBody::SetCollisionGroup(b, 4);
        PhysWorld::SetGroupPairMode(w.world, 3, 4, 1);
    }
    void GroundAndSurfaces() {
        PhysWorld::SetGroundCallback(w.world, &KitGround::Callback);
        PhysWorld::SetSurfaceCallback(w.world, &PhysicsWorldSetup::SurfaceResponse);
    }

    KitWorld w;
    KitShapes shapes;
};

}  // namespace

TEST_F(PhysStep, SubStepsAreTheRoundedRatioOfTheFrameTimeToTheStepSize) {
    // A sphere high above the ground asks the ground at the four top corners of its box once
    // per ground pass, so the calls count the sub-steps.
    Body(2, 0, 50, 0);
    GroundAndSurfaces();
    struct Case {
        float dt;
        int subSteps;
    };
    const Case cases[] = {{kFixedStep, 1},        {2 * kFixedStep, 2}, {0.4f * kFixedStep, 0}, {1.4f * kFixedStep, 1},
                          {1.6f * kFixedStep, 2}, {-kFixedStep, 0},    {0.0f, 0}};
    for (const Case& c : cases) {
        KitGround::Reset();
        const float before = w.world->time;
        PhysWorld::Step(w.world, c.dt);
        EXPECT_EQ(KitGround::Calls(), 4 * c.subSteps) << "dt " << c.dt;
        if (c.subSteps == 0) {
            EXPECT_EQ(w.world->time, before);
        } else {
            // n sub-steps of dt / n.
            float expected = before;
            for (int i = 0; i < c.subSteps; ++i) expected += c.dt / static_cast<float>(c.subSteps);
            EXPECT_EQ(w.world->time, expected) << "dt " << c.dt;
        }
    }
}

TEST_F(PhysStep, TheStaticInstanceMarksAreClearedEvenWhenNoSubStepRuns) {
    PhysInstanceCache* cache = w.world->broadphase->instanceCache;
    PhysBitSet::Set(cache->used, 3);
    PhysWorld::Step(w.world, 0.4f * kFixedStep);
    EXPECT_EQ(w.world->time, 0.0f);
    EXPECT_FALSE(PhysBitSet::Test(cache->used, 3));
}

TEST_F(PhysStep, NonFiniteAndHugeStepsAreRefused) {
    Body(2, 0, 50, 0);
    PhysInstanceCache* cache = w.world->broadphase->instanceCache;
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 1e30f, 121.0f * kFixedStep};
    for (float dt : bad) {
        platform::headless::ClearDebugLog();
        PhysBitSet::Set(cache->used, 3);
        PhysWorld::Step(w.world, dt);
        EXPECT_EQ(w.world->time, 0.0f) << dt;
        EXPECT_TRUE(PhysBitSet::Test(cache->used, 3)) << dt;
        EXPECT_NE(platform::headless::DebugLog().find("refused"), std::string::npos) << dt;
    }
    // The longest step allowed runs all its sub-steps.
    PhysWorld::Step(w.world, 120.0f * kFixedStep);
    EXPECT_NEAR(w.world->time, 1.0f, 1e-5f);
    // A world whose step size is not positive cannot step at all.
    w.world->stepSize = 0.0f;
    PhysWorld::Step(w.world, kFixedStep);
    EXPECT_NEAR(w.world->time, 1.0f, 1e-5f);
}

TEST_F(PhysStep, PassesRunUpdateContactGroundThenIntegration) {
    // Two boxes that only report (mode 1) overlap from creation: the contact pass finds them
    // only after the broadphase update of the same sub-step merged their end points.
    PhysBody* a = Body(0, 0, 10, 0);
    PhysBody* b = Body(0, 1.5f, 10, 0);
    ReportingPair(a, b);
    // A box in the ground with a listener is resolved by the ground pass.
    PhysBody* grounded = Body(0, 20, 0.9f, 0);
    const Vec4 down(0, -1, 0, 0);
    PhysBody::SetLinearVelocity(grounded, &down);
    PhysBody::SetListener(grounded, grounded);
    PhysWorld::SetPairFilter(w.world, &KitCallbacks::PairFilter);
    PhysWorld::SetContactCallback(w.world, &KitCallbacks::Contact);
    GroundAndSurfaces();
    // A radial impulse over the grounded box comes last, in the integration pass.
    const Vec4 centre(20, 0, 0, 0);
    PhysWorld::QueueRadialImpulse(w.world, &centre, 5.0f, 1.0f);
    KitCallbacks::Reset();
    PhysWorld::Step(w.world, kFixedStep);
    const std::string& seq = KitSequence();
    ASSERT_FALSE(seq.empty());
    EXPECT_EQ(seq.front(), 'p');  // the report-only pair, without a frame
    EXPECT_EQ(seq.back(), 'R');
    const size_t firstGround = seq.find('G');
    ASSERT_NE(firstGround, std::string::npos);
    EXPECT_EQ(seq.find('p', firstGround), std::string::npos);
    const size_t contact = seq.find('C');
    ASSERT_NE(contact, std::string::npos);
    EXPECT_GT(contact, firstGround);
    EXPECT_EQ(seq.find('R'), seq.size() - 1);
    // The report-only pair was not resolved: neither box moved apart.
    EXPECT_EQ(a->dyn.velocity.x, 0.0f);
    EXPECT_EQ(b->dyn.velocity.x, 0.0f);
    EXPECT_EQ(w.world->bodyPool->radialRadius, -1.0f);
}

namespace {

// A contact callback that destroys one body on its first contact and then counts every
// callback that still names it.
struct Victim {
    PhysBody* body = nullptr;
    bool gone = false;
    int namedAfter = 0;
    Vec4 at;
    bool Named(const PhysBodyHead* a, const PhysBodyHead* b) const { return a == body || b == body; }
};
Victim g_victim;

int32_t VictimFilter(PhysBody* first, PhysBodyHead* second, PhysContactFrame*) {
    if (g_victim.gone && g_victim.Named(first, second)) ++g_victim.namedAfter;
    return kPhysPairResolve;
}

void VictimContact(PhysBody* first, PhysBodyHead* second, PhysContactFrame*, const Vec4*) {
    if (!g_victim.Named(first, second)) return;
    if (g_victim.gone) {
        ++g_victim.namedAfter;
        return;
    }
    g_victim.gone = true;
    g_victim.at = g_victim.body->dyn.position;
    PhysWorld::DestroyBody(g_victim.body);
}

}  // namespace

TEST_F(PhysStep, ABodyDestroyedInsideAStepTakesNoFurtherPartInIt) {
    // Sunk in the ground with a listener: its first ground contact destroys it. A reporting
    // pair with a neighbour, a radial impulse over both and two more sub-steps would all name
    // it again.
    PhysBody* victim = Body(0, 0, 0.9f, 0);
    PhysBody* neighbour = Body(0, 1.5f, 0.9f, 0);
    ReportingPair(victim, neighbour);
    PhysBody::SetListener(victim, victim);
    g_victim = Victim{};
    g_victim.body = victim;
    PhysWorld::SetPairFilter(w.world, &VictimFilter);
    PhysWorld::SetContactCallback(w.world, &VictimContact);
    GroundAndSurfaces();
    const Vec4 centre(0, 0, 0, 0);
    PhysWorld::QueueRadialImpulse(w.world, &centre, 5.0f, 1.0f);
    const int32_t live = w.world->bodyPool->list.liveCount;
    PhysWorld::Step(w.world, 3 * kFixedStep);
    ASSERT_TRUE(g_victim.gone);
    EXPECT_EQ(g_victim.namedAfter, 0);
    // Not moved after its destruction, and released at the end of the step.
    EXPECT_EQ(victim->dyn.position.x, g_victim.at.x);
    EXPECT_EQ(victim->dyn.position.y, g_victim.at.y);
    EXPECT_EQ(w.world->bodyPool->list.liveCount, live - 1);
    EXPECT_EQ(PhysBodyPool::FindLive(w.world->bodyPool, victim), -1);
}

TEST_F(PhysStep, TheGroundPassNeedsBothTheGroundAndTheSurfaceCallback) {
    PhysBody* body = Body(0, 0, 0.9f, 0);
    struct Case {
        bool ground, surface;
        bool expectContact;
    };
    const Case cases[] = {{false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};
    for (const Case& c : cases) {
        const Vec4 at(0, 0.9f, 0, 0);
        PhysBody::SetPosition(body, &at);
        // A contact resolves only while the body approaches the ground.
        const Vec4 down(0, -1, 0, 0);
        PhysBody::SetLinearVelocity(body, &down);
        PhysWorld::SetGroundCallback(w.world, c.ground ? &KitGround::Callback : nullptr);
        PhysWorld::SetSurfaceCallback(w.world, c.surface ? &PhysicsWorldSetup::SurfaceResponse : nullptr);
        KitGround::Reset();
        PhysWorld::Step(w.world, kFixedStep);
        EXPECT_EQ(KitGround::Calls() > 0, c.expectContact);
        // Pushed up out of the ground, or falling freely.
        EXPECT_EQ(body->dyn.position.y > 0.9f, c.expectContact);
    }
}

TEST_F(PhysStep, GroundContactsNeedAGroupThatMeetsGroupZeroAndNeverSurface19) {
    GroundAndSurfaces();
    PhysBody* plain = Body(0, 0, 0.9f, 0);
    PhysBody* ghost = Body(0, 10, 0.9f, 0);
    PhysBody::SetCollisionGroup(ghost, 4);  // [4][0] is 0 in the game's table
    PhysWorld::SetGroupPairMode(w.world, 4, 0, 0);
    PhysBody* slippery = Body(4, 20, 0.9f, 0);  // surface 19
    const Vec4 down(0, -1, 0, 0);
    for (PhysBody* body : {plain, ghost, slippery}) PhysBody::SetLinearVelocity(body, &down);
    PhysWorld::Step(w.world, kFixedStep);
    EXPECT_GT(plain->dyn.position.y, 0.9f);
    EXPECT_LT(ghost->dyn.position.y, 0.9f);
    EXPECT_LT(slippery->dyn.position.y, 0.9f);
}

TEST_F(PhysStep, ReportOnlyPairsCallTheFilterOnlyForARealContactAndSurface19NeverCollides) {
    PhysWorld::SetPairFilter(w.world, &KitCallbacks::PairFilter);
    // A compound (bound 3 x 1 x 1 over a box at x -1.5 and a sphere at x +1.5) and a sphere in a
    // report-only group pair; the sphere first touches only the compound's bounding part.
    PhysBody* a = Body(1, 0, 10, 0);
    PhysBody* b = Body(2, 0, 11.9f, 0);
    ReportingPair(a, b);
    // Two overlapping boxes, one of surface 19.
    PhysBody* c = Body(4, 30, 10, 0);
    PhysBody* d = Body(0, 31, 10, 0);
    const Vec4 none(0, 0, 0, 0);
    const Vec4 toward(-1, 0, 0, 0);
    for (PhysBody* body : {a, b, c, d}) PhysBody::SetExtraAcceleration(body, &none);
    PhysBody::SetLinearVelocity(d, &toward);
    KitCallbacks::Reset();
    PhysWorld::Step(w.world, kFixedStep);
    EXPECT_TRUE(KitCallbacks::PairCalls().empty());
    // Down into the compound's parts: a real contact, reported without a frame, not resolved.
    const Vec4 inside(0, 10.5f, 0, 0);
    PhysBody::SetPosition(b, &inside);
    PhysWorld::Step(w.world, kFixedStep);
    ASSERT_EQ(KitCallbacks::PairCalls().size(), 1u);
    EXPECT_FALSE(KitCallbacks::PairCalls()[0].hadFrame);
    EXPECT_EQ(b->dyn.velocity.y, 0.0f);
    // The surface-19 pair kept moving into each other.
    EXPECT_EQ(c->dyn.velocity.x, 0.0f);
    EXPECT_EQ(d->dyn.velocity.x, -1.0f);
}
