#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "physics/PhysChainPool.h"
#include "physics/PhysSolver.h"
#include "physics/PhysVec.h"
#include "physics/kit/PhysKit.h"
#include "platform/Debug.h"

using V = PhysVec;

namespace {

constexpr float kStep = 1.0f / 120.0f;

class PhysChains : public testing::Test {
protected:
    explicit PhysChains(const KitCapacities& caps = KitCapacities()) : w(caps) { KitCallbacks::Reset(); }

    PhysBody* Box(float x, float y, float z, const Quat& q = Quat::Identity(), int shape = 0) {
        return KitCreateBody(w.world, shapes.Get(shape), Vec4(x, y, z, 0), q);
    }
    static void NoGravity(PhysBody* b) {
        const Vec4 none(0, 0, 0, 0);
        PhysBody::SetExtraAcceleration(b, &none);
    }
    static void FreeJoint(PhysBody* b) {
        PhysLink::SetStiffness(b, 0.0f);
        PhysLink::SetDamping(b, 0.0f);
        PhysLink::SetMinAngle(b, -100.0f);
        PhysLink::SetMaxAngle(b, 100.0f);
    }
    PhysChain* Chain(PhysBody* root) {
        PhysChain* chain = nullptr;
        EXPECT_EQ(PhysWorld::CreateArticulation(root, &chain), 2);
        return chain;
    }
    // A hinge about y from the parent's point pa to the child's point ca.
    static int Hinge(PhysBody* child, const Vec4& ca, PhysBody* parent, const Vec4& pa) {
        const Vec4 axis(0, 1, 0, 0), ref(1, 0, 0, 0);
        return PhysBody::AttachLink(child, &ca, &axis, &ref, parent, &pa, &axis, &ref, 1);
    }
    // A box (dx, 0, dz) from the parent, hinged to it about y half way between them.
    PhysBody* HingedBox(PhysBody* parent, float dx, float dz) {
        const Vec4& p = parent->dyn.position;
        PhysBody* child = Box(p.x + dx, p.y, p.z + dz);
        EXPECT_EQ(Hinge(child, Vec4(-dx / 2, 0, -dz / 2, 0), parent, Vec4(dx / 2, 0, dz / 2, 0)), 2);
        return child;
    }
    // A box pinned to the world by a hinge about z through a point 2 to its left: with the
    // angle 0 it lies sideways (+x) or hanging from the pivot (z, 10, 0).
    PhysChain* Pendulum(PhysBody** out, bool hanging, float z = 0.0f) {
        const Quat q = hanging ? KitQuat(Vec4(0, 0, 1, 0), -1.5707964f) : Quat::Identity();
        PhysBody* bob = Box(hanging ? 0.0f : 2.0f, hanging ? 8.0f : 10.0f, z, q);
        PhysChain* chain = Chain(bob);
        const Vec4 anchor(-2, 0, 0, 0), axis(0, 0, 1, 0), ref(1, 0, 0, 0);
        const Vec4 pivot(0, 10, z, 0), worldRef = hanging ? Vec4(0, -1, 0, 0) : Vec4(1, 0, 0, 0);
        PhysBody::AttachLinkAtPoint(chain, &anchor, &axis, &ref, &pivot, &axis, &worldRef, 1);
        FreeJoint(bob);
        *out = bob;
        return chain;
    }
    // A free box (the car) with a hinged upright cylinder (the door) on its +z side.
    PhysChain* Car(PhysBody** car, PhysBody** door) {
        *car = Box(0, 3, 0);
        *door = Box(0, 3, 2.2f, Quat::Identity(), 3);
        PhysChain* chain = Chain(*car);
        EXPECT_EQ(Hinge(*door, Vec4(1, 0, -1.1f, 0), *car, Vec4(1, 0, 1.1f, 0)), 2);
        FreeJoint(*door);
        return chain;
    }
    std::vector<PhysBody*> Links(const PhysChain* chain) const {
        return std::vector<PhysBody*>(chain->links, chain->links + chain->linkCount);
    }

    KitWorld w;
    KitShapes shapes;
};

class PhysSmallChains : public PhysChains {
protected:
    PhysSmallChains() : PhysChains(KitCapacities{40, 1, 3, 10, 8}) {}
};

}  // namespace

TEST_F(PhysChains, CapacitiesOfChainsLinksAndChildrenRefuseAndChangeNothing) {
    std::vector<PhysBody*> roots;
    for (int i = 0; i < 20; ++i) {
        roots.push_back(Box(3.0f * i, 0, 0));
        ASSERT_NE(Chain(roots.back()), nullptr);
    }
    PhysBody* extra = Box(0, 20, 0);
    PhysChain* out = reinterpret_cast<PhysChain*>(&extra);
    platform::headless::ClearDebugLog();
    EXPECT_EQ(PhysWorld::CreateArticulation(extra, &out), 1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(extra->link, nullptr);
    EXPECT_NE(platform::headless::DebugLog().find("no free chain"), std::string::npos);
    // A body already in a chain cannot root another.
    EXPECT_EQ(PhysWorld::CreateArticulation(roots[0], &out), 1);

    // Nine children for one link: the ninth is refused.
    PhysBody* root = roots[1];
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Hinge(Box(0, 40, 3.0f * i), Vec4(0, 0, 0, 0), root, Vec4(0, 0, 0, 0)), 2);
    const int32_t links = w.world->chainPool->linkList.liveCount;
    PhysBody* ninth = Box(0, 50, 0);
    EXPECT_EQ(Hinge(ninth, Vec4(0, 0, 0, 0), root, Vec4(0, 0, 0, 0)), 1);
    EXPECT_EQ(ninth->link, nullptr);
    EXPECT_EQ(w.world->chainPool->linkList.liveCount, links);
    EXPECT_EQ(root->link->childCount, 8);
    // An eleventh link for one chain: refused (a chain of ten along a line).
    PhysBody* parent = roots[2];
    for (int i = 0; i < 9; ++i) {
        PhysBody* next = Box(0, 60, 3.0f * i);
        EXPECT_EQ(Hinge(next, Vec4(0, 0, 0, 0), parent, Vec4(0, 0, 0, 0)), 2);
        parent = next;
    }
    EXPECT_EQ(roots[2]->link->chain->linkCount, 10);
    PhysBody* eleventh = Box(0, 70, 0);
    EXPECT_EQ(Hinge(eleventh, Vec4(0, 0, 0, 0), parent, Vec4(0, 0, 0, 0)), 1);
    EXPECT_EQ(eleventh->link, nullptr);
    EXPECT_EQ(roots[2]->link->chain->linkCount, 10);
    // Joint types other than revolute and prismatic, a parent outside any chain, a body that is
    // already a link: refused.
    const Vec4 zero(0, 0, 0, 0), axis(0, 1, 0, 0), ref(1, 0, 0, 0);
    for (int32_t type : {0, 3, -1})
        EXPECT_EQ(PhysBody::AttachLink(eleventh, &zero, &axis, &ref, roots[3], &zero, &axis, &ref, type), 1);
    EXPECT_EQ(PhysBody::AttachLink(eleventh, &zero, &axis, &ref, extra, &zero, &axis, &ref, 1), 1);
    EXPECT_EQ(PhysBody::AttachLink(roots[4], &zero, &axis, &ref, roots[3], &zero, &axis, &ref, 1), 1);
    EXPECT_EQ(eleventh->link, nullptr);
    EXPECT_EQ(roots[3]->link->chain->linkCount, 1);
    EXPECT_EQ(w.world->chainPool->linkList.liveCount, links + 9);
}

TEST_F(PhysChains, AFreshLinkHasTheDefaultJointAndFindsItsFreeRoot) {
    PhysBody* car = nullptr;
    PhysBody* door = nullptr;
    Car(&car, &door);
    const PhysLink* link = door->link;
    EXPECT_EQ(link->stiffness, 0.0f);  // set by the fixture
    PhysBody* other = Box(10, 0, 0);
    PhysChain* chain = Chain(other);
    EXPECT_EQ(other->link->stiffness, 10.0f);
    EXPECT_EQ(other->link->damping, 1.0f);
    EXPECT_EQ(other->link->minAngle, -30.0f);
    EXPECT_EQ(other->link->maxAngle, 30.0f);
    EXPECT_EQ(other->link->limitRestitution, 0.0f);
    EXPECT_EQ(other->link->speedDrag, 0.0f);
    EXPECT_EQ(other->link->impulseBarrier, 0);
    EXPECT_EQ(other->link->jointType, 0);
    EXPECT_EQ(PhysLink::GetRootBody(door), car);
    EXPECT_EQ(PhysLink::GetRootBody(car), car);
    EXPECT_EQ(PhysLink::GetRootBody(Box(20, 0, 0)), nullptr);
    // A root pinned to the world is no free root.
    const Vec4 zero(0, 0, 0, 0), axis(0, 1, 0, 0), ref(1, 0, 0, 0);
    PhysBody::AttachLinkAtPoint(chain, &zero, &axis, &ref, &other->dyn.position, &axis, &ref, 1);
    EXPECT_EQ(PhysLink::GetRootBody(other), nullptr);
    // Setters store into the link.
    PhysLink::SetLimitRestitution(door, 0.3f);
    PhysLink::SetSpeedDrag(door, 0.2f);
    PhysLink::SetImpulseBarrier(door);
    PhysLink::SetAngle(door, 0.25f);
    EXPECT_EQ(door->link->limitRestitution, 0.3f);
    EXPECT_EQ(door->link->speedDrag, 0.2f);
    EXPECT_EQ(door->link->impulseBarrier, 1);
    EXPECT_EQ(PhysLink::GetAngle(door), 0.25f);
    EXPECT_EQ(door->link->chain->angles[1], 0.25f);
}

TEST_F(PhysChains, ANewChildGoesRightAfterItsParent) {
    PhysBody* root = Box(0, 0, 0);
    PhysChain* chain = Chain(root);
    PhysBody* a = HingedBox(root, 0, 3);
    PhysBody* a1 = HingedBox(a, 0, 3);
    chain->angles[1] = 0.1f;
    chain->rates[2] = 0.2f;
    PhysBody* b = HingedBox(root, 3, 0);
    EXPECT_EQ(Links(chain), (std::vector<PhysBody*>{root, b, a, a1}));
    for (int32_t i = 0; i < chain->linkCount; ++i) EXPECT_EQ(chain->links[i]->link->index, i);
    EXPECT_EQ(chain->angles[2], 0.1f);
    EXPECT_EQ(chain->rates[3], 0.2f);
    EXPECT_EQ(chain->angles[1], 0.0f);
    EXPECT_EQ(root->link->childCount, 2);
    EXPECT_EQ(root->link->children[1], b);
    EXPECT_EQ(b->link->indexInParent, 1);
    EXPECT_EQ(b->link->parent, root);
    // The new child was placed by its joint at angle 0.
    EXPECT_NEAR(b->dyn.position.x, 3.0f, 1e-5f);
    EXPECT_EQ(PhysLink::CountDescendants(root), 3);
    EXPECT_EQ(PhysLink::CountDescendants(a), 1);
}

TEST_F(PhysChains, DetachingASubtreeKeepsItsAnglesAndRatesInANewChain) {
    PhysBody* root = Box(0, 0, 0);
    PhysChain* chain = Chain(root);
    PhysBody* b = HingedBox(root, 3, 0);
    PhysBody* a = HingedBox(root, 0, 3);
    PhysBody* a2 = HingedBox(a, 3, 0);
    PhysBody* a1 = HingedBox(a, 0, 3);
    ASSERT_EQ(Links(chain), (std::vector<PhysBody*>{root, a, a1, a2, b}));
    for (int32_t i = 1; i < 5; ++i) {
        chain->angles[i] = 0.1f * i;
        chain->rates[i] = 0.01f * i;
    }
    EXPECT_EQ(PhysBody::DetachLink(a), 2);
    EXPECT_EQ(Links(chain), (std::vector<PhysBody*>{root, b}));
    EXPECT_EQ(chain->angles[1], 0.4f);
    EXPECT_EQ(chain->rates[1], 0.04f);
    EXPECT_EQ(chain->links[2], nullptr);
    EXPECT_EQ(root->link->childCount, 1);
    EXPECT_EQ(b->link->indexInParent, 0);
    PhysChain* split = a->link->chain;
    ASSERT_NE(split, chain);
    EXPECT_EQ(Links(split), (std::vector<PhysBody*>{a, a1, a2}));
    EXPECT_EQ(split->angles[0], 0.0f);
    EXPECT_EQ(split->angles[1], 0.2f);
    EXPECT_EQ(split->rates[2], 0.03f);
    EXPECT_EQ(a->link->jointType, 0);
    EXPECT_EQ(a->link->parent, nullptr);
    EXPECT_EQ(PhysLink::GetRootBody(a1), a);
    EXPECT_EQ(split->recompute, 1);
    // A leaf goes alone and keeps the others as they were.
    EXPECT_EQ(PhysBody::DetachLink(a2), 2);
    EXPECT_EQ(a2->link, nullptr);
    EXPECT_EQ(Links(split), (std::vector<PhysBody*>{a, a1}));
    EXPECT_EQ(split->angles[1], 0.2f);
    EXPECT_EQ(split->rates[1], 0.02f);
    EXPECT_EQ(PhysBody::DetachLink(a2), 1);  // no longer a member
}

TEST_F(PhysSmallChains, DetachingASubtreeWithoutAFreeChainChangesNothing) {
    PhysBody* root = Box(0, 0, 0);
    PhysChain* chain = Chain(root);
    PhysBody* a = HingedBox(root, 0, 3);
    PhysBody* a1 = HingedBox(a, 0, 3);
    Chain(Box(10, 0, 0));
    Chain(Box(20, 0, 0));
    chain->angles[2] = 0.3f;
    const uint64_t before = KitHashWorld(w.world);
    EXPECT_EQ(PhysBody::DetachLink(a), 1);
    EXPECT_EQ(KitHashWorld(w.world), before);
    EXPECT_EQ(Links(chain), (std::vector<PhysBody*>{root, a, a1}));
}

// A destroyed member leaves its chain before its record goes back to the pool: the chain never
// keeps a body whose record a new body takes; children below it go on in chains of their own.
TEST_F(PhysChains, DestroyingAMemberTakesItOutOfItsChainFirst) {
    PhysBody* root = Box(0, 10, 0);
    PhysChain* chain = Chain(root);
    PhysBody* side = HingedBox(root, 0, 3);
    PhysBody* mid = HingedBox(root, 3, 0);
    PhysBody* leaf = HingedBox(mid, 3, 0);
    chain->rates[1] = 0.5f;
    ASSERT_EQ(Links(chain), (std::vector<PhysBody*>{root, mid, leaf, side}));
    PhysWorld::DestroyBody(mid);
    EXPECT_EQ(mid->link, nullptr);
    EXPECT_EQ(leaf->link, nullptr);  // a leaf below it goes free
    EXPECT_EQ(Links(chain), (std::vector<PhysBody*>{root, side}));
    EXPECT_EQ(root->link->childCount, 1);
    EXPECT_EQ(root->link->children[0], side);
    EXPECT_EQ(w.world->chainPool->linkList.liveCount, 2);
    // The released record is handed out again; the chain steps without reaching it.
    PhysBody* fresh = Box(20, 10, 0);
    EXPECT_EQ(fresh, mid);
    for (int i = 0; i < 4; ++i) PhysWorld::Step(w.world, kStep);
    EXPECT_EQ(fresh->link, nullptr);
    EXPECT_EQ(Links(chain), (std::vector<PhysBody*>{root, side}));

    // A destroyed root: the subtree below it becomes a chain with a free root, the old chain
    // record is freed.
    PhysBody* top = Box(0, 30, 0);
    PhysChain* other = Chain(top);
    PhysBody* arm = HingedBox(top, 3, 0);
    PhysBody* hand = HingedBox(arm, 3, 0);
    const int32_t chains = w.world->chainPool->chainList.liveCount;
    PhysWorld::DestroyBody(top);
    EXPECT_EQ(top->link, nullptr);
    EXPECT_EQ(w.world->chainPool->chainList.liveCount, chains);
    ASSERT_NE(arm->link, nullptr);
    PhysChain* split = arm->link->chain;
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(Links(split), (std::vector<PhysBody*>{arm, hand}));
    EXPECT_EQ(arm->link->jointType, 0);
    EXPECT_EQ(arm->link->parent, nullptr);
    EXPECT_EQ(other->linkCount, split == other ? 2 : 0);
    for (int i = 0; i < 4; ++i) PhysWorld::Step(w.world, kStep);
    EXPECT_TRUE(std::isfinite(hand->dyn.position.y));
}

TEST_F(PhysChains, DestroyingAChainKeepsOrReleasesItsBodies) {
    PhysBody* car = nullptr;
    PhysBody* door = nullptr;
    PhysChain* chain = Car(&car, &door);
    const int32_t live = w.world->bodyPool->list.liveCount;
    PhysWorld::DestroyArticulation(chain);
    EXPECT_EQ(car->link, nullptr);
    EXPECT_EQ(door->link, nullptr);
    EXPECT_EQ(w.world->bodyPool->list.liveCount, live);
    EXPECT_EQ(w.world->chainPool->chainList.liveCount, 0);
    EXPECT_EQ(w.world->chainPool->linkList.liveCount, 0);

    chain = Car(&car, &door);
    PhysWorld::DestroyArticulationWithBodies(chain);
    EXPECT_EQ(w.world->bodyPool->list.liveCount, live);
    EXPECT_EQ(w.world->chainPool->chainList.liveCount, 0);
    EXPECT_EQ(w.world->chainPool->linkList.liveCount, 0);
    // The records come back in the order they were taken.
    PhysChain* again = Chain(Box(0, 0, 0));
    EXPECT_EQ(again, chain);
}

TEST_F(PhysChains, AHingeSwingsUnderGravityAndASpringOscillatesAboutZero) {
    PhysBody* bob = nullptr;
    PhysChain* chain = Pendulum(&bob, true);
    EXPECT_NEAR(bob->dyn.position.y, 8.0f, 1e-5f);
    PhysLink::SetAngle(bob, 0.1f);
    // A compound pendulum: 1 + 2^2 about the pivot, so the period is 2 pi sqrt(5 / 20) = pi.
    float previous = 0.1f;
    std::vector<float> crossings;
    for (int i = 1; i <= 900; ++i) {
        PhysWorld::Step(w.world, kStep);
        const float angle = chain->angles[0];
        if ((previous > 0.0f) != (angle > 0.0f)) crossings.push_back(i * kStep);
        previous = angle;
    }
    ASSERT_GE(crossings.size(), 4u);
    EXPECT_NEAR(crossings[2] - crossings[0], 3.1416f, 0.05f);
    // The pose follows the angle.
    PhysWorld::Step(w.world, kStep);
    const float a = chain->angles[0];
    EXPECT_NEAR(bob->dyn.position.x, 2.0f * std::sin(a), 1e-3f);
    EXPECT_NEAR(bob->dyn.position.y, 10.0f - 2.0f * std::cos(a), 1e-3f);

    // Without gravity a spring of 10 swings the joint about 0: period 2 pi sqrt(5 / 10).
    PhysBody* sprung = nullptr;
    PhysChain* spring = Pendulum(&sprung, false, 10.0f);
    NoGravity(sprung);
    PhysLink::SetStiffness(sprung, 10.0f);
    PhysLink::SetAngle(sprung, 0.2f);
    float lowest = 1.0f, highest = -1.0f;
    for (int i = 0; i < 540; ++i) {
        PhysWorld::Step(w.world, kStep);
        lowest = std::fmin(lowest, spring->angles[0]);
        highest = std::fmax(highest, spring->angles[0]);
    }
    EXPECT_NEAR(lowest, -0.2f, 0.01f);
    EXPECT_NEAR(highest, 0.2f, 0.01f);
}

TEST_F(PhysChains, LimitsReverseSlowRatesDirectlyAndFastOnesByAJointImpulse) {
    struct Case {
        float angle, rate;
        bool impulse;
    };
    const Case cases[] = {{0.6f, 0.04f, false}, {0.6f, 0.06f, true}, {-0.6f, -0.04f, false}, {-0.6f, -0.06f, true}};
    for (const Case& c : cases) {
        PhysBody* bob = nullptr;
        PhysChain* chain = Pendulum(&bob, false);
        NoGravity(bob);
        PhysLink::SetMinAngle(bob, -0.5f);
        PhysLink::SetMaxAngle(bob, 0.5f);
        PhysLink::SetLimitRestitution(bob, 0.5f);
        chain->angles[0] = c.angle;
        chain->rates[0] = c.rate;
        PhysWorld::Step(w.world, kStep);
        const float moved = c.angle + kStep * (kStep * 0.0f / 2.0f + c.rate);
        EXPECT_NEAR(chain->rates[0], -0.5f * c.rate, 1e-5f) << c.angle << " " << c.rate;
        if (c.impulse)
            EXPECT_NEAR(chain->angles[0], moved, 1e-6f);
        else
            EXPECT_NEAR(chain->angles[0], moved + (c.angle > 0 ? -0.001f : 0.001f), 1e-6f);
        PhysWorld::DestroyArticulationWithBodies(chain);
    }
    // On a free root, the joint impulse makes the car react.
    PhysBody* car = nullptr;
    PhysBody* door = nullptr;
    PhysChain* chain = Car(&car, &door);
    NoGravity(car);
    NoGravity(door);
    PhysLink::SetMaxAngle(door, 0.5f);
    chain->angles[1] = 0.6f;
    chain->rates[1] = 0.06f;
    PhysWorld::Step(w.world, kStep);
    EXPECT_NEAR(chain->rates[1], 0.0f, 1e-5f);  // restitution 0
    EXPECT_GT(V::Length(car->dyn.angularVelocity), 1e-4f);
}

TEST_F(PhysChains, AccelerationsAreRecomputedOnEverySecondStep) {
    PhysBody* bob = nullptr;
    PhysChain* chain = Pendulum(&bob, false);
    EXPECT_EQ(chain->recompute, 1);
    PhysWorld::Step(w.world, kStep);
    EXPECT_EQ(chain->recompute, 0);
    const float withGravity = bob->link->jointAcceleration;
    EXPECT_NEAR(withGravity, -10.0f * 2.0f / 5.0f, 1e-3f);  // m g d / I about the pivot
    NoGravity(bob);
    PhysWorld::Step(w.world, kStep);
    EXPECT_EQ(chain->recompute, 1);
    EXPECT_EQ(bob->link->jointAcceleration, withGravity);
    PhysWorld::Step(w.world, kStep);
    EXPECT_EQ(chain->recompute, 0);
    EXPECT_NEAR(bob->link->jointAcceleration, 0.0f, 1e-5f);
}

// A two-link arm pinned to the world, hinged about z, spinning without gravity or springs: the
// joint accelerations of the articulated-body passes against the planar double pendulum's
// Lagrange equations (relative angle q2; link centres c from their joints, the elbow l1 from
// the shoulder).
TEST_F(PhysChains, ATwoLinkArmWithRatesMatchesItsLagrangeEquations) {
    PhysBody* upper = nullptr;
    PhysChain* chain = Pendulum(&upper, false);
    PhysBody* fore = Box(6, 10, 0);
    const Vec4 axis(0, 0, 1, 0), ref(1, 0, 0, 0), elbowOnFore(-2, 0, 0, 0), elbowOnUpper(2, 0, 0, 0);
    ASSERT_EQ(PhysBody::AttachLink(fore, &elbowOnFore, &axis, &ref, upper, &elbowOnUpper, &axis, &ref, 1), 2);
    for (PhysBody* b : {upper, fore}) {
        NoGravity(b);
        FreeJoint(b);
    }
    const float q2 = 0.6f, rate1 = 1.5f, rate2 = -0.7f;
    PhysLink::SetAngle(fore, q2);
    chain->rates[0] = rate1;
    chain->rates[1] = rate2;

    const double m1 = upper->dyn.mass, m2 = fore->dyn.mass;
    const double i1 = upper->dyn.inertia.z, i2 = fore->dyn.inertia.z;
    const double c1 = 2, c2 = 2, l1 = 4;
    const double m11 = i1 + m1 * c1 * c1 + i2 + m2 * (l1 * l1 + c2 * c2 + 2 * l1 * c2 * std::cos(q2));
    const double m12 = i2 + m2 * (c2 * c2 + l1 * c2 * std::cos(q2));
    const double m22 = i2 + m2 * c2 * c2;
    const double h = m2 * l1 * c2 * std::sin(q2);
    const double r1 = h * (2 * rate1 * rate2 + rate2 * rate2);
    const double r2 = -h * rate1 * rate1;
    const double det = m11 * m22 - m12 * m12;
    const double a1 = (r1 * m22 - r2 * m12) / det;
    const double a2 = (m11 * r2 - m12 * r1) / det;
    ASSERT_GT(std::fabs(a2), 1.0);  // the velocity terms matter here

    PhysLink::RefreshJointTransform(fore);
    PhysChain::UpdateBodies(chain);
    PhysWorld::Step(w.world, kStep);  // a recomputing step
    EXPECT_NEAR(upper->link->jointAcceleration, a1, 1e-3 * std::fabs(a1) + 1e-4);
    EXPECT_NEAR(fore->link->jointAcceleration, a2, 1e-3 * std::fabs(a2) + 1e-4);
}

// Steps between two recomputes reuse the accelerations of the last one; an impulse in between
// changes velocities and rates only.
TEST_F(PhysChains, AnImpulseBetweenRecomputesLeavesTheStoredAccelerations) {
    PhysBody* car = nullptr;
    PhysBody* door = nullptr;
    PhysChain* chain = Car(&car, &door);
    PhysBody* hinge = HingedBox(door, 0, 3);  // gives the door children, so it keeps a spatial acceleration
    FreeJoint(hinge);
    chain->rates[1] = 0.8f;
    PhysWorld::Step(w.world, kStep);
    ASSERT_EQ(chain->recompute, 0);
    const Spatial6 carAcceleration = car->link->acceleration;
    const Spatial6 doorAcceleration = door->link->acceleration;
    const float doorJoint = door->link->jointAcceleration;
    const float hingeJoint = hinge->link->jointAcceleration;
    const Vec4 linear(0, 0, 2, 0), angular(0.5f, 0, 0, 0);
    const float rateBefore = chain->rates[1];
    PhysChain::ApplyLocalImpulse(hinge, &linear, &angular);
    EXPECT_NE(chain->rates[1], rateBefore);  // the impulse did reach the chain
    auto same = [](const Spatial6& a, const Spatial6& b) {
        return a.top.x == b.top.x && a.top.y == b.top.y && a.top.z == b.top.z && a.bottom.x == b.bottom.x &&
               a.bottom.y == b.bottom.y && a.bottom.z == b.bottom.z;
    };
    EXPECT_TRUE(same(car->link->acceleration, carAcceleration));
    EXPECT_TRUE(same(door->link->acceleration, doorAcceleration));
    EXPECT_EQ(door->link->jointAcceleration, doorJoint);
    EXPECT_EQ(hinge->link->jointAcceleration, hingeJoint);
    // The next step does not recompute: rates move by the stored joint accelerations.
    const float doorRate = chain->rates[1];
    PhysWorld::Step(w.world, kStep);
    EXPECT_EQ(chain->recompute, 1);
    EXPECT_FLOAT_EQ(chain->rates[1], doorRate + kStep * doorJoint);
}

TEST_F(PhysChains, ASingularFreeRootKeepsItsAccelerationAndComplainsOnlyInImpulsePasses) {
    PhysBody* root = Box(0, 10, 0);
    PhysChain* chain = Chain(root);
    PhysWorld::Step(w.world, kStep);
    const Spatial6 before = root->link->acceleration;
    EXPECT_NEAR(before.bottom.y, -10.0f, 1e-5f);
    PhysBody::SetMass(root, 0.0f);  // no linear inertia: the articulated inertia is singular
    platform::headless::ClearDebugLog();
    for (int i = 0; i < 4; ++i) PhysWorld::Step(w.world, kStep);
    EXPECT_EQ(platform::headless::ConsoleLog(), "");
    EXPECT_EQ(root->link->acceleration.bottom.y, before.bottom.y);
    EXPECT_EQ(chain->recompute, 0);  // the last step did recompute
    const Vec4 j(0, 1, 0, 0);
    PhysBody::ApplyImpulse(root, &j, nullptr);
    EXPECT_EQ(platform::headless::ConsoleLog(), "\n\nGAUSSIAN ERROR!!!!!!!\n\n");
    EXPECT_FALSE(std::isnan(root->dyn.velocity.y));
}

TEST_F(PhysChains, SpeedDragIsZeroUpToTenAndGrowsWithTheSquareBeyond) {
    PhysBody* car = nullptr;
    PhysBody* door = nullptr;
    PhysChain* chain = Car(&car, &door);
    PhysLink::SetSpeedDrag(door, 0.1f);
    // The door's lever term is anchor x axis = (1, 0, -1.1) x (0, 1, 0) = (1.1, 0, 1).
    struct Case {
        float speed, drag;
    };
    const Case cases[] = {{5.0f, 0.0f}, {10.0f, 0.0f}, {20.0f, 1.21f}, {30.0f, 4.84f}};
    for (const Case& c : cases) {
        const Vec4 v(c.speed, 0, 0, 0);
        PhysBody::SetLinearVelocity(car, &v);
        chain->rates[1] = 0.0f;
        PhysChain::ComputeAccelerations(chain);
        EXPECT_NEAR(door->link->jointForce, -c.drag, 1e-4f) << c.speed;
    }
}

TEST_F(PhysChains, TheImpulseBarrierKeepsADoorsImpulseFromTheCar) {
    for (bool barrier : {false, true}) {
        PhysBody* car = nullptr;
        PhysBody* door = nullptr;
        PhysChain* chain = Car(&car, &door);
        if (barrier) PhysLink::SetImpulseBarrier(door);
        PhysChain::ResetInertias(chain);
        const Spatial6 push = Spatial6::Make(Vec4(1, 0, 0, 0), Vec4(0, 0, 0, 0));
        PhysChain::ApplyImpulse(door, &push);
        if (barrier) {
            // The door turns as on a fixed car.
            EXPECT_GT(FabsF(chain->rates[1]), 0.1f);
            EXPECT_EQ(V::Length(car->dyn.velocity), 0.0f);
            EXPECT_EQ(V::Length(car->dyn.angularVelocity), 0.0f);
        } else {
            // The chain takes the push as a whole: linear and angular momentum (unit masses and
            // inertias) are the impulse and its moment about the origin.
            Vec4 momentum(0, 0, 0, 0), moment(0, 0, 0, 0);
            for (PhysBody* b : {car, door}) {
                Vec4 v, spin;
                PhysBody::GetLinearVelocity(b, &v);
                PhysBody::GetAngularVelocity(b, &spin);
                momentum = V::Add(momentum, v);
                moment = V::Add(moment, V::Add(V::Cross(b->dyn.position, v), spin));
            }
            const Vec4 expected = V::Cross(door->dyn.position, Vec4(1, 0, 0, 0));
            EXPECT_NEAR(momentum.x, 1.0f, 1e-5f);
            EXPECT_NEAR(momentum.z, 0.0f, 1e-5f);
            EXPECT_NEAR(moment.y, expected.y, 1e-5f);
            EXPECT_NEAR(moment.z, expected.z, 1e-5f);
            EXPECT_GT(V::Length(car->dyn.velocity), 0.05f);
        }
        PhysWorld::DestroyArticulationWithBodies(chain);
    }
}

TEST_F(PhysChains, BodyImpulsesAndContactsReachTheChain) {
    PhysBody* bob = nullptr;
    PhysChain* chain = Pendulum(&bob, false);
    NoGravity(bob);
    PhysChain::ResetInertias(chain);
    // A unit push at the centre, square to the arm of 2: 2 / (1 + 4) of angular rate.
    const Vec4 j(0, 1, 0, 0);
    PhysBody::ApplyImpulse(bob, &j, nullptr);
    EXPECT_NEAR(chain->rates[0], 0.4f, 1e-5f);
    const Vec4 r(0, 0, 0, 0);
    PhysBody::ApplyImpulseAtPoint(bob, &j, &r);
    EXPECT_NEAR(chain->rates[0], 0.8f, 1e-5f);

    // A contact with a static box above the bob: the collision matrix measured through the
    // chain leaves the normal approach reversed by the restitution (no friction clipping).
    PhysWorld::Step(w.world, kStep);
    PhysBodyHead roof = KitStaticOwner(shapes.Get(0), KitPlace(2, 12, 0));
    PhysContact c{};
    c.leverA = Vec4(0.5f, 1, 0, 0);
    c.leverB = V::Sub(V::Add(bob->dyn.position, c.leverA), Vec4(2, 12, 0, 0));
    c.normal = Vec4(0, -1, 0, 0);
    c.depth = 0.001f;
    c.valid = 1;
    const Vec4 before = *PhysBody::GetPointVelocity(bob, &c.leverA);
    ASSERT_GT(before.y, 0.0f);
    EXPECT_EQ(PhysContactSolver::Resolve(&c, bob, &roof, &c.normal, c.depth, 10.0f, 0.25f, 1.0f, 1.79f), 5);
    const Vec4 after = *PhysBody::GetPointVelocity(bob, &c.leverA);
    EXPECT_NEAR(after.y, -0.25f * before.y, 1e-3f);
}

TEST_F(PhysChains, MovingALinkTurnsItsJointAndHalfMovesAFreeRoot) {
    PhysBody* car = nullptr;
    PhysBody* door = nullptr;
    PhysChain* chain = Car(&car, &door);
    // The door's centre turns about the hinge on a circle of radius |(1.1, 0, 1)|.
    const Vec4 tangent = V::Normalise(Vec4(1.1f, 0, 1, 0));
    const float radius = V::Length(Vec4(1.1f, 0, 1, 0));
    const Vec4 d = V::Scale(tangent, 0.01f);
    const Vec4 carAt = car->dyn.position;
    PhysLink::MoveBy(door, &d, 0);
    EXPECT_NEAR(chain->angles[1], 0.01f / radius, 1e-6f);
    EXPECT_NEAR(car->dyn.position.x, carAt.x + d.x / 2.0f, 1e-6f);
    PhysLink::MoveBy(door, &d, 1);
    EXPECT_NEAR(chain->angles[1], 0.02f / radius, 1e-6f);
    EXPECT_NEAR(car->dyn.position.x, carAt.x + d.x / 2.0f, 1e-6f);
    // The free root itself moves by the whole displacement unless kept.
    PhysLink::MoveBy(car, &d, 0);
    EXPECT_NEAR(car->dyn.position.x, carAt.x + 1.5f * d.x, 1e-6f);

    // Zero-length cases leave the angle alone and answer 0.
    const float angle = chain->angles[1];
    const Vec4 onAxis(1, 5, -1.1f, 0);
    EXPECT_EQ(PhysLink::AngleFromMove(door, &onAxis, &d), 0.0f);
    const Vec4 still(0, 0, 0, 0), centre(0, 0, 0, 0);
    EXPECT_EQ(PhysLink::AngleFromMove(door, &centre, &still), 0.0f);
    EXPECT_EQ(chain->angles[1], angle);
}

TEST(PhysJointFrames, ReferencesNeedNotBeSquareToTheAxisNorUnit) {
    const Vec4 anchor(1, 2, 3, 0);
    const Vec4 axis(0, 0, 2, 0), ref(3, 0, 1, 0);
    const Vec4 unitAxis(0, 0, 1, 0), unitRef(1, 0, 0, 0);
    Mat44 a, b;
    PhysJointFrame::Build(&axis, &a, &ref, &anchor);
    PhysJointFrame::Build(&unitAxis, &b, &unitRef, &anchor);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(a.m[r][c], b.m[r][c]) << r << c;
    // A reference along the axis still gives a proper frame.
    Mat44 f;
    PhysJointFrame::Build(&axis, &f, &axis, &anchor);
    const Vec4 x = V::Row(f, 0), y = V::Row(f, 1), z = V::Row(f, 2);
    EXPECT_NEAR(V::Length(x), 1.0f, 1e-6f);
    EXPECT_NEAR(V::Dot(x, z), 0.0f, 1e-6f);
    EXPECT_NEAR(V::Dot(V::Cross(x, y), z), 1.0f, 1e-6f);
}

TEST_F(PhysChains, ResetAllocationOrderHandsChainAndLinkRecordsOutLowestFirst) {
    std::vector<PhysChain*> chains;
    std::vector<PhysBody*> roots;
    for (int i = 0; i < 4; ++i) {
        roots.push_back(Box(3.0f * i, 0, 0));
        chains.push_back(Chain(roots.back()));
    }
    // Freed in an order that leaves the free records shuffled.
    for (int i : {1, 3, 0, 2}) PhysWorld::DestroyArticulation(chains[size_t(i)]);
    PhysWorld::ResetAllocationOrder(w.world);
    PhysChain* first = Chain(roots[0]);
    PhysChain* second = Chain(roots[1]);
    EXPECT_EQ(first, w.world->chainPool->chains);
    EXPECT_EQ(second, w.world->chainPool->chains + 1);
    EXPECT_EQ(roots[0]->link, w.world->chainPool->links);
    EXPECT_EQ(roots[1]->link, w.world->chainPool->links + 1);
}

TEST(PhysChainWorlds, DestroyingAWorldDestroysItsChainsAndReleasesTheirBodies) {
    KitShapes shapes;
    KitWorld first(KitCapacities{8, 1, 2, 4, 2});
    PhysBody* root = KitCreateBody(first.world, shapes.Get(0), Vec4(0, 0, 0, 0));
    PhysBody* leaf = KitCreateBody(first.world, shapes.Get(0), Vec4(3, 0, 0, 0));
    PhysChain* chain = nullptr;
    ASSERT_EQ(PhysWorld::CreateArticulation(root, &chain), 2);
    const Vec4 axis(0, 1, 0, 0), ref(1, 0, 0, 0), ca(-1.5f, 0, 0, 0), pa(1.5f, 0, 0, 0);
    ASSERT_EQ(PhysBody::AttachLink(leaf, &ca, &axis, &ref, root, &pa, &axis, &ref, 1), 2);
    // A second world is current while the first goes.
    KitWorld second(KitCapacities{8, 1, 2, 4, 2});
    KitCreateBody(second.world, shapes.Get(0), Vec4(0, 0, 0, 0));
    const uint64_t hash = KitHashWorld(second.world);
    PhysWorld::Destroy(first.world);
    EXPECT_EQ(first.world->chainPool->chainList.liveCount, 0);
    EXPECT_EQ(first.world->chainPool->linkList.liveCount, 0);
    EXPECT_EQ(first.world->bodyPool->list.liveCount, 0);
    EXPECT_EQ(root->link, nullptr);
    first.world = nullptr;
    EXPECT_EQ(KitHashWorld(second.world), hash);
}

TEST_F(PhysChains, AnAsleepFreeRootKeepsItsChainAsleepUntilWoken) {
    PhysBody* car = nullptr;
    PhysBody* door = nullptr;
    PhysChain* chain = Car(&car, &door);
    chain->rates[1] = 0.3f;
    PhysBody::PutToSleep(car);
    const float angle = chain->angles[1];
    for (int i = 0; i < 3; ++i) {
        PhysWorld::Step(w.world, kStep);
        EXPECT_EQ(car->dyn.state, kPhysAsleep);
        EXPECT_EQ(door->dyn.state, kPhysAsleep);
        EXPECT_EQ(chain->rates[1], 0.0f);
        EXPECT_EQ(chain->angles[1], angle);
        EXPECT_EQ(car->dyn.position.y, 3.0f);
    }
    PhysBody::Wake(door);
    EXPECT_EQ(car->dyn.state, kPhysActive);
    PhysWorld::Step(w.world, kStep);
    EXPECT_EQ(door->dyn.state, kPhysActive);
    EXPECT_LT(car->dyn.position.y, 3.0f);  // falling again
}
