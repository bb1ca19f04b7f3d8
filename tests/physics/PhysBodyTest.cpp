/*
 * Puts rigid bodies through their life in a small world: creation and release in a fixed pool, the
 * live list ordered by ids hashed from positions, the states with their flag bit, and the setters,
 * getters and impulses, for free bodies as well as for members of a chain. The fixture creates
 * bodies through the world and then looks into the pool's list and the broadphase's pair table to
 * see what an operation did. Where an operation must change nothing, a hash of the world is taken
 * before and after it. Chains are built by hand, with a recording function in the global impulse
 * hook in place of the articulation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "physics/PhysBroadphase.h"
#include "physics/PhysChainPool.h"
#include "physics/kit/PhysKit.h"
#include "platform/Debug.h"

namespace {

// Each test gets a fresh fixture, so no body or group mode carries over. The pool holds 8 bodies
// unless a derived fixture asks for another size, and tests that loop must release bodies to stay
// within it.
class PhysBodies : public testing::Test {
protected:
    explicit PhysBodies(int32_t capacity = 8) : w(KitCapacities{capacity, 2, 2, 4, 2}) {}

    // Expects success, which CreateBody reports as 2, so a test that means to overfill the pool
    // has to call CreateBody directly. After a failure the caller gets whatever was written over
    // the initial null.
    PhysBody* Create(float x, float y, float z, int shape = 0, const Quat& q = Quat::Identity()) {
        PhysBody* body = nullptr;
        const Vec4 at(x, y, z, 0);
        EXPECT_EQ(PhysWorld::CreateBody(w.world, shapes.Get(shape), &at, &q, &body), 2);
        return body;
    }
    // The live bodies are the first liveCount entries of the array. The result is a copy, so a
    // caller may destroy bodies while looping over it.
    std::vector<PhysBody*> Live() const {
        const PhysPoolList& l = w.world->bodyPool->list;
        return std::vector<PhysBody*>(l.arrayStart, l.arrayStart + l.liveCount);
    }
    std::vector<uint32_t> LiveIds() const {
        std::vector<uint32_t> ids;
        for (PhysBody* b : Live()) ids.push_back(b->id);
        return ids;
    }
    PhysPairTable& Pairs() { return w.world->broadphase->pairs; }
    // Gives the raw table word of a pair: overlap bits together with the index of its pair record,
    // if it has one. Both bodies must be live, since a released one has no proxy to take the slot
    // from.
    uint16_t Entry(const PhysBody* a, const PhysBody* b) {
        PhysBroadphase* bp = w.world->broadphase;
        return Pairs().overlap[PhysPairTable::EntryIndex(PhysBroadphase::SlotIndex(bp, a->proxy),
                                                         PhysBroadphase::SlotIndex(bp, b->proxy))];
    }

    KitWorld w;
    KitShapes shapes;
};

// Three places, few enough to fill the pool and see creation refused.
class PhysSmallPool : public PhysBodies {
protected:
    PhysSmallPool() : PhysBodies(3) {}
};

// A chain record with the given bodies as links, the root free and the others hinged.
struct TestChain {
    // The chain points into the bodies vector and each body into the links vector. Both must
    // therefore keep their size after this, and the record must not be copied.
    explicit TestChain(std::vector<PhysBody*> members) : bodies(std::move(members)) {
        chain.linkCount = static_cast<int32_t>(bodies.size());
        chain.links = bodies.data();
        links.resize(bodies.size());
        for (size_t i = 0; i < bodies.size(); ++i) {
            std::memset(static_cast<void*>(&links[i]), 0, sizeof(PhysLink));
            links[i].chain = &chain;
            links[i].jointType = i == 0 ? 0 : 1;
            bodies[i]->link = &links[i];
        }
    }
    // The bodies belong to the fixture's world, which outlives a chain local to a test, so they
    // must not keep pointers to links that are about to go.
    ~TestChain() {
        for (PhysBody* b : bodies) b->link = nullptr;
    }
    std::vector<PhysBody*> bodies;
    std::vector<PhysLink> links;
    PhysChain chain{};
};

// One list for the whole program: a test has to clear it before it records.
std::vector<std::pair<PhysBody*, Vec4>>& ChainCalls() {
    static std::vector<std::pair<PhysBody*, Vec4>> calls;
    return calls;
}
// Leaves two entries for one call, the linear part and then the angular one, copied because the
// pointers need not outlive the call. It reads both, so it suits only impulses that pass both.
void RecordChainImpulse(PhysBody* member, const Vec4* linear, const Vec4* angular) {
    ChainCalls().push_back({member, *linear});
    ChainCalls().push_back({member, *angular});
}

}  // namespace

TEST_F(PhysSmallPool, CreationPastCapacityFailsAndCanCreateBodyLeavesThePoolAsItWas) {
    const PhysBodyPool* pool = w.world->bodyPool;
    // Gathers the whole array, its extra entry included, and the three counters, cast to pointers
    // so that a single vector comparison covers everything. It reads the list anew at each call.
    auto snapshot = [&] {
        const PhysPoolList& l = pool->list;
        std::vector<const void*> words(l.arrayStart, l.arrayStart + l.capacity + 1);
        words.push_back(reinterpret_cast<const void*>(intptr_t{l.liveCount}));
        words.push_back(reinterpret_cast<const void*>(intptr_t{l.takenCount}));
        words.push_back(reinterpret_cast<const void*>(intptr_t{l.freeTop}));
        return words;
    };
    const auto before = snapshot();
    const uint64_t hash = KitHashWorld(w.world);
    // Answers with the codes of CreateBody: 2 while there is room, 1 when the pool is full. The
    // question must not use up a place or reorder the free bodies, which the unchanged snapshot
    // shows.
    EXPECT_EQ(PhysWorld::CanCreateBody(w.world), 2);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(KitHashWorld(w.world), hash);

    // The first body handed out is the lowest in memory.
    PhysBody* a = Create(1, 0, 0);
    EXPECT_EQ(a, &pool->bodies[0]);
    PhysBody* b = Create(2, 0, 0);
    Create(3, 0, 0);
    // Never dereferenced; it starts non-null so that the null below proves that a failed creation
    // clears the result.
    PhysBody* none = reinterpret_cast<PhysBody*>(1);
    const Vec4 at(4, 0, 0, 0);
    const Quat q = Quat::Identity();
    EXPECT_EQ(PhysWorld::CreateBody(w.world, shapes.Get(0), &at, &q, &none), 1);
    EXPECT_EQ(none, nullptr);
    const auto full = snapshot();
    EXPECT_EQ(PhysWorld::CanCreateBody(w.world), 1);
    EXPECT_EQ(snapshot(), full);

    // A released body is the next one handed out.
    PhysWorld::DestroyBody(b);
    EXPECT_EQ(PhysWorld::CanCreateBody(w.world), 2);
    EXPECT_EQ(Create(5, 0, 0), b);
    // Two bodies stayed and one came back. A broadphase slot not given back by the release would
    // make this 4.
    EXPECT_EQ(w.world->broadphase->usedCount, 3);
}

// The ids also decide the order of the live list, so a change to the hash changes the order in
// which bodies are walked.
TEST_F(PhysBodies, IdsHashTheCreationPositionAsTheGoldenTableSays) {
    struct Case {
        float x, y, z;
        uint32_t id;
    };
    // Computed apart from the library, from the bytes of the three floats.
    const Case cases[] = {{0, 0, 0, 0x0u},           {1, 2, 3, 0x6986f14au}, {-5.5f, 0.25f, 100, 0x9544070au},
                          {10, 0, 0, 0x9282f115u},   {0, 0, 10, 0x0237e04cu}, {1, 0, 0, 0x0178bbceu},
                          {2, 0, 0, 0x931eebb9u},    {3, 0, 0, 0xc17fdaf1u}};
    for (const Case& c : cases) {
        const Vec4 at(c.x, c.y, c.z, 7.0f);  // w takes no part
        EXPECT_EQ(PhysBodyPool::HashPosition(&at), c.id) << c.x << " " << c.y << " " << c.z;
    }
    // Ties the function to the pool: a created body carries the hash of its position as its id.
    PhysBody* body = Create(1, 2, 3);
    EXPECT_EQ(PhysBody::GetId(body), 0x6986f14au);
}

TEST_F(PhysBodies, TheLiveListStaysInAscendingIdOrder) {
    PhysBody* first = Create(10, 0, 0);
    PhysBody* second = Create(0, 0, 10);
    // (0, 0, 10) hashes to 0x0237e04c and (10, 0, 0) to 0x9282f115, so the body made later belongs
    // in front. A list in creation order would fail here.
    ASSERT_LT(second->id, first->id);
    EXPECT_EQ(Live(), (std::vector<PhysBody*>{second, first}));
    std::vector<PhysBody*> made{first, second};
    // Six more fill the pool's eight places.
    for (int i = 0; i < 6; ++i) made.push_back(Create(0.37f * i, 1.5f * i, -2.0f * i));
    auto ids = LiveIds();
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_EQ(ids.size(), 8u);
    // Indices into creation order, so the two leave gaps wherever their ids put them in the live
    // list; the body made afterwards has to be sorted in again.
    PhysWorld::DestroyBody(made[4]);
    PhysWorld::DestroyBody(made[0]);
    ids = LiveIds();
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_EQ(ids.size(), 6u);
    Create(-3, 4, 5);
    ids = LiveIds();
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
}

TEST_F(PhysBodies, DestroyingABodyDuringAWalkStillVisitsEveryOtherBodyOnce) {
    // Which body the walk destroys when it reaches the third: itself, an earlier or a later one.
    for (int victim : {2, 0, 1, 4, 5}) {
        SCOPED_TRACE(victim);
        std::vector<PhysBody*> bodies;
        for (int i = 0; i < 6; ++i) bodies.push_back(Create(float(i), 0, 0));
        const std::vector<PhysBody*> order = Live();
        std::vector<PhysBody*> visited;
        PhysBodyPool* pool = w.world->bodyPool;
        // NextLive is given just the pool, so the walk's place is not held by this loop, and a
        // release has to correct it when the list closes up.
        for (PhysBody* b = PhysBodyPool::FirstLive(pool); b != nullptr; b = PhysBodyPool::NextLive(pool)) {
            visited.push_back(b);
            if (b == order[2]) PhysWorld::DestroyBody(order[victim]);
        }
        std::vector<PhysBody*> expected;
        // Bodies up to the third were visited before the release and stay in the list. Only a
        // later victim drops out: with victim 4 the walk sees 0, 1, 2, 3, 5.
        for (int i = 0; i < 6; ++i)
            if (i <= 2 || i != victim) expected.push_back(order[i]);
        EXPECT_EQ(visited, expected);
        // Empties the pool for the next victim, as two rounds of six bodies would not fit in eight
        // places.
        for (PhysBody* b : Live()) PhysWorld::DestroyBody(b);
        ASSERT_EQ(pool->list.liveCount, 0);
    }
}

TEST_F(PhysBodies, DestroyIsDeferredInsideAStepAndIgnoredForBodiesThatAreNotLive) {
    PhysBodyPool* pool = w.world->bodyPool;
    PhysBody* a = Create(1, 0, 0);
    PhysBody* b = Create(2, 0, 0);
    // Stands for the inside of a step, when bodies may not vanish from the lists in use.
    PhysBodyPool::BeginDeferral(pool);
    PhysWorld::DestroyBody(a);
    // A second request for the same body must still end in a single release, which the counts
    // after the end of the deferral confirm.
    PhysWorld::DestroyBody(a);
    EXPECT_EQ(pool->list.liveCount, 2);
    // Until the deferral ends the body keeps its place in the broadphase too.
    EXPECT_NE(a->proxy, nullptr);
    PhysBodyPool::EndDeferral(pool);
    EXPECT_EQ(Live(), std::vector<PhysBody*>{b});
    EXPECT_EQ(a->proxy, nullptr);
    EXPECT_EQ(w.world->broadphase->usedCount, 1);

    platform::headless::ClearDebugLog();
    // Covers the three calls below together: a released body, null and a static body must all
    // leave the world as it is.
    const uint64_t hash = KitHashWorld(w.world);
    PhysWorld::DestroyBody(a);  // already released
    PhysWorld::DestroyBody(nullptr);
    PhysWorld::DestroyBody(&w.world->worldBody);  // static: only unlinked, and it has no entry
    EXPECT_EQ(KitHashWorld(w.world), hash);
    EXPECT_NE(platform::headless::DebugLog().find("not live"), std::string::npos);

    // Destroying the world releases every live body.
    PhysWorld::Destroy(w.world);
    // The pool lies in the block that w still owns, so its count can be read after the world is
    // destroyed.
    EXPECT_EQ(pool->list.liveCount, 0);
    w.world = nullptr;
}

TEST_F(PhysBodies, ANewBodyStartsActiveAtRestWithItsDefaults) {
    const Quat q = KitQuat(Vec4(0, 0, 1, 0), 0.5f);
    PhysBody* body = Create(1, 2, 3, 1, q);
    EXPECT_EQ(body->kind, kPhysKindDynamic);
    EXPECT_EQ(PhysBody::IsDynamic(body), 1);
    EXPECT_EQ(PhysBody::GetState(body), kPhysActive);
    EXPECT_EQ(PhysBody::GetFlags(body), 0x16Fu);
    EXPECT_EQ(PhysBody::GetCollisionGroup(body), 0);
    EXPECT_EQ(PhysBody::GetFilterWord(body), 0);
    EXPECT_EQ(PhysBody::GetListener(body), nullptr);
    EXPECT_EQ(PhysBody::GetMass(body), 1.0f);
    EXPECT_EQ(PhysBody::GetInverseInertia(body)->x, 1.0f);
    EXPECT_EQ(body->dyn.acceleration.y, -10.0f);
    EXPECT_EQ(PhysBody::GetPosition(body)->z, 3.0f);
    EXPECT_EQ(PhysBody::GetMatrix(body)->m[3][3], 1.0f);
    // Active bodies are bounded by part 0 alone (the 3 x 1 x 1 bounding box, turned about z).
    Vec4 lo = kPhysEmptyBoxMin, hi = kPhysEmptyBoxMax;
    // The same function that bounds a part, started from the empty box, gives the expected box, so
    // the values can be compared exactly.
    PhysPart::AddBounds(PhysShape::GetPart(shapes.Get(1), 0), body->matrix, &lo, &hi);
    EXPECT_EQ(body->boxMin.x, lo.x);
    EXPECT_EQ(body->boxMax.y, hi.y);
    EXPECT_NE(body->proxy, nullptr);
    // Body and proxy refer to each other; the broadphase finds the body through this pointer.
    EXPECT_EQ(body->proxy->body, body);
}

TEST_F(PhysBodies, SettersThatChangeMotionWakeOnlyAsleepBodies) {
    using Setter = std::function<void(PhysBody*)>;
    const Vec4 v(1, 2, 3, 9);
    const Quat q = KitQuat(Vec4(0, 1, 0, 0), 0.3f);
    // wakes says whether the setter has to turn an asleep body active. Changes of mass, inertia,
    // extra acceleration, shape, group, filter word or flags do not.
    struct Row {
        const char* name;
        Setter set;
        bool wakes;
    };
    const Row rows[] = {
        {"SetPositionOrientation", [&](PhysBody* b) { PhysBody::SetPositionOrientation(b, &v, &q); }, true},
        {"SetPosition", [&](PhysBody* b) { PhysBody::SetPosition(b, &v); }, true},
        {"SetOrientation", [&](PhysBody* b) { PhysBody::SetOrientation(b, &q); }, true},
        {"SetLinearVelocity", [&](PhysBody* b) { PhysBody::SetLinearVelocity(b, &v); }, true},
        {"SetAngularMomentum", [&](PhysBody* b) { PhysBody::SetAngularMomentum(b, &v); }, true},
        {"SetAngularVelocity", [&](PhysBody* b) { PhysBody::SetAngularVelocity(b, &v); }, true},
        {"SetTorque", [&](PhysBody* b) { PhysBody::SetTorque(b, &v); }, true},
        {"SetMass", [&](PhysBody* b) { PhysBody::SetMass(b, 3.0f); }, false},
        {"SetInverseInertia", [&](PhysBody* b) { PhysBody::SetInverseInertia(b, &v); }, false},
        {"SetExtraAcceleration", [&](PhysBody* b) { PhysBody::SetExtraAcceleration(b, &v); }, false},
        {"SetShape", [&](PhysBody* b) { PhysBody::SetShape(b, shapes.Get(2)); }, false},
        {"SetCollisionGroup", [&](PhysBody* b) { PhysBody::SetCollisionGroup(b, 3); }, false},
        {"SetFilterWord", [&](PhysBody* b) { PhysBody::SetFilterWord(b, 2); }, false},
        {"SetFlags", [&](PhysBody* b) { PhysBody::SetFlags(b, 0x10); }, false},
    };
    // Only its address matters: a marker that shows whether the partner was cleared.
    PhysDynState partner{};
    for (const Row& row : rows) {
        for (int32_t state : {kPhysActive, kPhysDisabled, kPhysAsleep, kPhysDriven, kPhysFrozen}) {
            SCOPED_TRACE(std::string(row.name) + " " + std::to_string(state));
            PhysBody* body = Create(0, 0, 0);
            // Written straight into the field, since the state functions would also change
            // velocities, flags or the box and blur what the setter itself did.
            body->dyn.state = state;
            // Values other than zero, so that the clearing of the sleep test on waking can be
            // seen, and so can its absence.
            body->dyn.supportCount = 2;
            body->dyn.missCount = 7;
            body->dyn.partners[1] = &partner;
            const uint32_t flags = body->flags;
            row.set(body);
            const bool woken = row.wakes && state == kPhysAsleep;
            EXPECT_EQ(body->dyn.state, woken ? kPhysActive : state);
            EXPECT_EQ(body->dyn.supportCount, woken ? 0 : 2);
            EXPECT_EQ(body->dyn.missCount, woken ? 0 : 7);
            EXPECT_EQ(body->dyn.partners[1], woken ? nullptr : &partner);
            // SetFlags alone is meant to change the word; the other setters must keep it, even
            // when they wake the body.
            if (std::string(row.name) != "SetFlags") {
                EXPECT_EQ(body->flags, flags);
            }
            // 14 setters in 5 states make 70 bodies, far more than the pool holds, so each goes
            // before the next is made.
            PhysWorld::DestroyBody(body);
        }
    }
}

TEST_F(PhysBodies, StateChangesSetTheirStateAndFlagBit) {
    PhysBody* body = Create(0, 0, 0);
    EXPECT_EQ(body->flags, 0x16Fu);
    PhysBody::Disable(body);
    EXPECT_EQ(body->dyn.state, kPhysDisabled);
    EXPECT_EQ(body->flags, 0x16Fu);
    PhysBody::Activate(body);
    EXPECT_EQ(body->dyn.state, kPhysActive);
    // Only the bit 0x20 goes, kPhysRestingFlag. A new body has it set although it is active, which
    // is why disabling it above left the word at 0x16F.
    EXPECT_EQ(body->flags, 0x14Fu);

    struct Step {
        void (*op)(PhysBody*);
        int32_t state;
        bool flagSet;
    };
    // States with the bit set and states with it clear alternate, so every operation has to change
    // it and none can pass on what the one before left behind.
    const Step steps[] = {{&PhysBody::Freeze, kPhysFrozen, true},     {&PhysBody::PutToSleep, kPhysAsleep, false},
                          {&PhysBody::Disable, kPhysDisabled, true},  {&PhysBody::SetDriven, kPhysDriven, false},
                          {&PhysBody::Freeze, kPhysFrozen, true},     {&PhysBody::Activate, kPhysActive, false}};
    for (const Step& s : steps) {
        s.op(body);
        EXPECT_EQ(body->dyn.state, s.state);
        EXPECT_EQ((body->flags & kPhysRestingFlag) != 0, s.flagSet) << s.state;
    }

    // Disable and sleep stop the body; freezing keeps its velocities; resting bodies take the
    // box of all their parts.
    PhysBody* compound = Create(5, 0, 0, 1);
    const Vec4 v(1, 0, 0, 0), l(0, 2, 0, 0);
    PhysBody::SetLinearVelocity(compound, &v);
    PhysBody::SetAngularMomentum(compound, &l);
    PhysBody::Freeze(compound);
    EXPECT_EQ(compound->dyn.velocity.x, 1.0f);
    EXPECT_FLOAT_EQ(compound->boxMin.x, 2.0f);  // freezing keeps the box: part 0 reaches -3
    PhysBody::Disable(compound);
    EXPECT_FLOAT_EQ(compound->boxMin.x, 5.0f - 2.5f);  // box part at -1.5 reaches -2.5
    EXPECT_FLOAT_EQ(compound->boxMax.x, 5.0f + 2.5f);  // sphere at +1.5 reaches +2.5
    PhysBody::Activate(compound);
    EXPECT_FLOAT_EQ(compound->boxMin.x, 5.0f - 2.5f);  // activation keeps the box until a move
    // Moving a body to where it already is still rebuilds its box. Now active, it is bounded by
    // part 0 again: 5 - 3 = 2.
    PhysBody::SetPosition(compound, PhysBody::GetPosition(compound));
    EXPECT_FLOAT_EQ(compound->boxMin.x, 2.0f);
    // The first Disable already stopped the body, so it needs a velocity again for the next one to
    // have something to clear.
    PhysBody::SetLinearVelocity(compound, &v);
    PhysBody::Disable(compound);
    EXPECT_EQ(compound->dyn.velocity.x, 0.0f);
    EXPECT_EQ(compound->dyn.angularMomentum.y, 0.0f);
    EXPECT_EQ(compound->dyn.angularVelocity.y, 0.0f);
    EXPECT_EQ(compound->dyn.spin.w, 0.0f);

    // Waking: only asleep bodies, the sleep test cleared; static bodies never.
    PhysBody::PutToSleep(compound);
    // Set by hand, so that the 0 after waking is the work of Wake.
    compound->dyn.supportCount = 1;
    PhysBody::Wake(compound);
    EXPECT_EQ(compound->dyn.state, kPhysActive);
    EXPECT_EQ(compound->dyn.supportCount, 0);
    PhysBody::Disable(compound);
    PhysBody::Wake(compound);
    EXPECT_EQ(compound->dyn.state, kPhysDisabled);
    PhysBody::Wake(&w.world->worldBody);
    EXPECT_EQ(w.world->worldBody.dyn.state, kPhysWorldBody);
}

TEST_F(PhysBodies, PointImpulsesAreIgnoredInDisabledDrivenAndFrozenStates) {
    const Vec4 j(2, 0, 0, 0), r(0, 1, 0, 0), h(0, 0, 3, 0);
    for (int32_t state : {kPhysActive, kPhysDisabled, kPhysAsleep, kPhysDriven, kPhysFrozen}) {
        SCOPED_TRACE(state);
        PhysBody* body = Create(0, 0, 0);
        PhysBody::SetMass(body, 2.0f);
        body->dyn.state = state;
        PhysBody::ApplyImpulseAtPoint(body, &j, &r);
        const bool ignored = state == kPhysDisabled || state == kPhysDriven || state == kPhysFrozen;
        // An impulse of 2 on a mass of 2 gives a velocity of 1.
        EXPECT_EQ(body->dyn.velocity.x, ignored ? 0.0f : 1.0f);
        // (0, 1, 0) x (2, 0, 0) = (0, 0, -2).
        EXPECT_EQ(body->dyn.angularMomentum.z, ignored ? 0.0f : -2.0f);  // r x J
        EXPECT_EQ(body->dyn.state, state == kPhysAsleep ? kPhysActive : state);
        // A plain impulse changes the velocity in every state and never the state, except waking.
        body->dyn.state = state;
        // Only the velocity starts over. The angular momentum of the point impulse stays and
        // enters the sum below.
        body->dyn.velocity = Vec4(0, 0, 0, 0);
        PhysBody::ApplyImpulse(body, &j, &h);
        EXPECT_EQ(body->dyn.velocity.x, 1.0f);
        // With an inverse inertia of 1 the angular velocity equals the momentum: 3 alone where the
        // point impulse was ignored, otherwise -2 + 3 = 1.
        EXPECT_FLOAT_EQ(body->dyn.angularVelocity.z, ignored ? 3.0f : 1.0f);
        EXPECT_EQ(body->dyn.state, state == kPhysAsleep ? kPhysActive : state);
        // Either part of an impulse may be null, and with both null nothing changes.
        PhysBody::ApplyImpulse(body, nullptr, nullptr);
        EXPECT_EQ(body->dyn.velocity.x, 1.0f);
        PhysWorld::DestroyBody(body);
    }
}

TEST_F(PhysBodies, PoseSettersLeaveStaticBodiesTranslationsAndAttachedLinksAlone) {
    // Static: SetPosition does nothing; the orientation setters turn the rows only.
    PhysBody& world = w.world->worldBody;
    // A translation that is neither the default 0 nor the target 9, so both a reset and a move
    // would show.
    world.matrix.m[3][0] = 4.0f;
    const Mat44 before = world.matrix;
    const Vec4 to(9, 9, 9, 0);
    PhysBody::SetPosition(&world, &to);
    EXPECT_EQ(std::memcmp(&world.matrix, &before, sizeof before), 0);
    // For a static body the position comes from the matrix: dyn.position.x is still 0, as the last
    // check on this body shows.
    EXPECT_EQ(PhysBody::GetPosition(&world)->x, 4.0f);
    const Quat q = KitQuat(Vec4(0, 1, 0, 0), 1.5707964f);
    PhysBody::SetPositionOrientation(&world, &to, &q);
    // A quarter turn about y takes the x axis, row 0 of the matrix, to -z. The translation in row
    // 3 stays.
    EXPECT_NEAR(world.matrix.m[0][2], -1.0f, 1e-6f);
    EXPECT_EQ(world.matrix.m[3][0], 4.0f);
    EXPECT_EQ(world.matrix.m[3][1], 0.0f);
    EXPECT_EQ(world.matrix.m[3][3], 1.0f);
    EXPECT_EQ(world.dyn.position.x, 0.0f);

    // Attached links belong to their chain; the free root moves like any body.
    PhysBody* root = Create(0, 0, 0);
    PhysBody* link = Create(1, 0, 0);
    TestChain chain({root, link});
    // Taken after the chain is attached, so the hash covers just the three refused setters.
    const uint64_t hash = KitHashWorld(w.world);
    PhysBody::SetPosition(link, &to);
    PhysBody::SetPositionOrientation(link, &to, &q);
    PhysBody::SetOrientation(link, &q);
    EXPECT_EQ(KitHashWorld(w.world), hash);
    PhysBody::SetPositionOrientation(root, &to, &q);
    EXPECT_EQ(root->dyn.position.x, 9.0f);
    EXPECT_EQ(root->matrix.m[3][2], 9.0f);
    EXPECT_NEAR(root->matrix.m[0][2], -1.0f, 1e-6f);
    // The box follows the move at once: shape 0 reaches 1 from its centre, and 9 - 1 = 8.
    EXPECT_FLOAT_EQ(root->boxMin.x, 8.0f);
}

TEST_F(PhysBodies, GettersRotateTheVelocitiesOfAttachedLinksIntoWorldAxes) {
    PhysBody* root = Create(0, 0, 0);
    const Quat q = KitQuat(Vec4(0, 0, 1, 0), 1.5707964f);  // body x axis along world y
    PhysBody* link = Create(1, 0, 0, 0, q);
    const Vec4 v(1, 0, 0, 0), omega(0, 0, 2, 0);
    link->dyn.velocity = v;
    link->dyn.angularVelocity = omega;
    // Outside a chain the pointer leads to the body's own field. For an attached link it leads
    // elsewhere, so it must not be taken for the field itself.
    EXPECT_EQ(PhysBody::GetLinearVelocityPtr(link), &link->dyn.velocity);
    TestChain chain({root, link});
    // An attached link stores its velocities in its own axes. The same stored (1, 0, 0) that was a
    // world velocity before the chain now reads as (0, 1, 0).
    const Vec4* world = PhysBody::GetLinearVelocityPtr(link);
    EXPECT_NE(world, &link->dyn.velocity);
    EXPECT_NEAR(world->x, 0.0f, 1e-6f);
    EXPECT_NEAR(world->y, 1.0f, 1e-6f);
    Vec4 out;
    PhysBody::GetLinearVelocity(link, &out);
    EXPECT_NEAR(out.y, 1.0f, 1e-6f);
    EXPECT_EQ(out.w, 0.0f);
    EXPECT_NEAR(PhysBody::GetAngularVelocityPtr(link)->z, 2.0f, 1e-6f);
    PhysBody::GetAngularVelocity(root, &out);
    EXPECT_EQ(out.z, 0.0f);
    // v + w x r for the point at r: (0, 1, 0) + (0, 0, 2) x (1, 0, 0) = (0, 3, 0).
    const Vec4 r(1, 0, 0, 0);
    const Vec4* point = PhysBody::GetPointVelocity(link, &r);
    EXPECT_NEAR(point->y, 3.0f, 1e-6f);
}

TEST_F(PhysBodies, AngularVelocityIsTurnedIntoMomentumThroughTheInverseOfTheWorldInverseInertia) {
    // The axis has unit length (0.36 + 0.64 = 1) and is tilted, and the three inertia values below
    // differ, so a missing or reversed rotation into world axes cannot cancel out.
    PhysBody* body = Create(0, 0, 0, 0, KitQuat(Vec4(0.6f, 0.0f, 0.8f, 0), 0.7f));
    const Vec4 inertia(2, 3, 5, 0);
    PhysBody::SetInverseInertia(body, &inertia);
    const Vec4 omega(0.5f, -1.0f, 2.0f, 0);
    PhysBody::SetAngularVelocity(body, &omega);
    EXPECT_NEAR(body->dyn.angularVelocity.x, 0.5f, 1e-5f);
    EXPECT_NEAR(body->dyn.angularVelocity.y, -1.0f, 1e-5f);
    EXPECT_NEAR(body->dyn.angularVelocity.z, 2.0f, 1e-5f);
    // With the momentum merely copied from the velocity, the checks above could still pass; this
    // one could not.
    EXPECT_NE(body->dyn.angularMomentum.x, 0.5f);
}

TEST_F(PhysBodies, CollisionGroupsOutsideTheTableAreRefused) {
    PhysBody* body = Create(0, 0, 0);
    // 15 is the last valid group and differs from the default 0, so a refusal that reset the group
    // would be noticed as well.
    PhysBody::SetCollisionGroup(body, 15);
    platform::headless::ClearDebugLog();
    for (int32_t g : {16, -1, 1000}) {
        PhysBody::SetCollisionGroup(body, g);
        EXPECT_EQ(body->group, 15);
    }
    EXPECT_NE(platform::headless::DebugLog().find("out of range"), std::string::npos);
}

TEST_F(PhysBodies, ShapeAndGroupChangesFindRefusedPairsAgain) {
    PhysBroadphase* bp = w.world->broadphase;
    PhysBody* a = Create(0, 0, 0);
    PhysBody* b = Create(0.5f, 0, 0);
    // Without a shape the pair can overlap but gets no pair record.
    PhysBody::SetShape(b, nullptr);
    PhysBroadphase::Update(bp);
    EXPECT_EQ(Entry(a, b), kPhysOverlapBoth);  // overlapping, refused for want of a shape
    PhysBody::SetShape(b, shapes.Get(0));
    // There is no Update in between: SetShape itself must look at the refused pair again and give
    // it a record.
    EXPECT_EQ(Entry(a, b) & kPhysOverlapBoth, kPhysOverlapBoth);
    EXPECT_NE(Entry(a, b) & kPhysPairIndexMask, 0);
    EXPECT_EQ(Pairs().activeCount, 1);

    PhysWorld::SetGroupPairMode(w.world, 0, 4, 0);
    PhysBody::SetCollisionGroup(b, 4);
    // The old pair already has its record. A new body at nearly the same place makes the
    // broadphase judge the pair afresh under mode 0.
    PhysWorld::DestroyBody(a);
    a = Create(0, 0, 0.2f);
    PhysBroadphase::Update(bp);
    EXPECT_EQ(Entry(a, b), kPhysOverlapBoth);  // group mode 0: no record
    // Groups 0 and 5 still have the default mode 2, so the pair is accepted now, again without an
    // Update.
    PhysBody::SetCollisionGroup(b, 5);
    EXPECT_NE(Entry(a, b) & kPhysPairIndexMask, 0);
}

TEST_F(PhysBodies, ImpulsesOnChainMembersWakeTheChainAndReachItInTheMembersFrame) {
    PhysBody* root = Create(0, 0, 0);
    PhysBody* link = Create(1, 0, 0, 0, KitQuat(Vec4(0, 0, 1, 0), 1.5707964f));
    TestChain chain({root, link});
    PhysBody::PutToSleep(root);
    PhysBody::PutToSleep(link);
    g_physChainImpulse = nullptr;  // the world installed the articulation's; this chain is a stand-in
    const Vec4 j(0, 4, 0, 0);
    PhysBody::ApplyImpulse(link, &j, nullptr);
    // The impulse went to the link, yet the root wakes too: members of a chain sleep and wake
    // together.
    EXPECT_EQ(root->dyn.state, kPhysActive);
    EXPECT_EQ(link->dyn.velocity.y, 0.0f);  // the chain takes it, and none is installed

    ChainCalls().clear();
    g_physChainImpulse = &RecordChainImpulse;
    const Vec4 r(0, 0, 1, 0);
    PhysBody::ApplyImpulseAtPoint(link, &j, &r);
    // Taken out before the ASSERT, which may leave the test: the hook is global and would go on
    // recording for later tests.
    g_physChainImpulse = nullptr;
    ASSERT_EQ(ChainCalls().size(), 2u);
    EXPECT_EQ(ChainCalls()[0].first, link);
    EXPECT_NEAR(ChainCalls()[0].second.x, 4.0f, 1e-6f);  // world y is the link's x axis
    EXPECT_NEAR(ChainCalls()[1].second.y, 4.0f, 1e-6f);  // r x J = (-4, 0, 0) is the link's +y
    // Waking a sleeping member wakes every member.
    root->dyn.state = link->dyn.state = kPhysAsleep;
    PhysBody::Wake(link);
    EXPECT_EQ(root->dyn.state, kPhysActive);
    EXPECT_EQ(link->dyn.state, kPhysActive);
}

TEST(PhysBodyWorlds, DestroyingAWorldThatIsNotCurrentReleasesItsOwnBodies) {
    KitShapes shapes;
    // Its chain capacities are 0, which is allowed for a world without chains.
    KitWorld first(KitCapacities{4, 1, 0, 0, 0});
    const Quat q = Quat::Identity();
    for (int i = 0; i < 3; ++i) {
        PhysBody* body = nullptr;
        const Vec4 at(float(i), 0, 0, 0);
        ASSERT_EQ(PhysWorld::CreateBody(first.world, shapes.Get(0), &at, &q, &body), 2);
    }
    // Creating the second world makes it the current one while the first still has three live
    // bodies.
    KitWorld second(KitCapacities{4, 1, 0, 0, 0});
    PhysBody* other = nullptr;
    const Vec4 at(0, 0, 0, 0);
    // Gives the second world a body of its own, so that a destruction working on the current world
    // instead of its argument would show in the hash and the count.
    PhysWorld::CreateBody(second.world, shapes.Get(0), &at, &q, &other);
    const uint64_t hash = KitHashWorld(second.world);
    PhysWorld::Destroy(first.world);
    // The memory still belongs to first, so the emptied pool can be read.
    EXPECT_EQ(first.world->bodyPool->list.liveCount, 0);
    first.world = nullptr;
    EXPECT_EQ(KitHashWorld(second.world), hash);
    EXPECT_EQ(second.world->broadphase->usedCount, 1);
}
