/*
 * Tests the debris manager's three stores: ring A of loose pieces, ring B of vehicle parts, and
 * the fragments, which fly without physics bodies. Pieces and parts are added or adopted, Tick
 * moves the fragments and drops what is out of range, and Draw blends poses and submits them to
 * recording sinks. Work is done on one tick out of two, so a test that counts steps has to know
 * which half it is in. A scripted level supplies mission, range, clock fraction and lighting, and
 * a last test runs a whole scene twice and compares hashes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "physics/PhysWorld.h"
#include "physics/kit/PhysKit.h"
#include "world/DamageFakes.h"
#include "world/SectorFakes.h"
#include "world/WorldPartDamageRandom.h"

namespace {

// Sets up a manager over a flat ground at height 0, with sinks that record what Draw submits. The
// body capacity is a parameter so that a derived fixture can make the pool run dry.
class DebrisManagerTest : public ::testing::Test {
protected:
    explicit DebrisManagerTest(int32_t bodies = 80) : physics(Capacities(bodies)), shapes() {
        PhysWorld::SetGroundCallback(physics.world, &KitGround::Callback);
        KitGround::Flat(0.0f);
        debris.SetWorld(&level);
        // The world comes before Init, which takes the ring size and fuse length from the mission
        // number.
        debris.SetSink(&sink);
        debris.SetPartSink(&partSink);
        debris.Init();
    }
    // The ground is shared static state, so it is put back for the tests that follow.
    ~DebrisManagerTest() override { KitGround::Reset(); }
    static KitCapacities Capacities(int32_t bodies) {
        KitCapacities c;
        c.bodies = bodies;
        return c;
    }

    PieceTemplate Piece(float x, uint16_t handle = 0x0401) {
        PieceTemplate t;
        t.position = Vec4(x, 5.0f, 0.0f, 1.0f);
        // The shape belongs to the fixture's KitShapes, declared before the debris and so
        // destroyed after it.
        t.shape = shapes.Get(0);
        t.modelHandle = handle;
        t.mass = 2.0f;
        return t;
    }
    // The new body belongs to no ring until the test has it adopted. The check is an EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    PhysBody* NewBody(float x) {
        PhysBody* body = nullptr;
        const Vec4 at(x, 5.0f, 0.0f, 1.0f);
        const Quat q = Quat::Identity();
        EXPECT_EQ(PhysWorld::CreateBody(physics.world, shapes.Get(0), &at, &q, &body), 2);
        return body;
    }
    static FragmentRecord Thrown(float x, float y, Vec4 velocity, uint16_t handle = 0x0401) {
        FragmentRecord r;
        // Row 3 of the matrix is the position; the rotation keeps the record's default.
        r.matrix.SetRow(3, Vec4(x, y, 0.0f, 1.0f));
        r.linearVelocity = velocity;
        r.modelHandle = handle;
        return r;
    }
    // Two ticks: one debris step.
    void Step() {
        // One of the two ticks works and the other rests, in whichever order the half-step flag
        // gives, so the pair makes exactly one step from either half.
        debris.Tick();
        debris.Tick();
    }
    // Counted in the physics pool itself, so a body that a ring dropped without destroying would
    // still show up.
    int32_t LiveBodies() const { return physics.world->bodyPool->list.liveCount; }

    KitWorld physics;
    KitShapes shapes;
    ScriptedDebrisWorld level;
    RecordingSink sink;
    RecordingPartSink partSink;
    DebrisManager debris;
};

TEST_F(DebrisManagerTest, RingAHolds20Or15AndRecyclesTheOldestWithItsBody) {
    const struct {
        int32_t mission;
        int32_t capacity;
        int32_t fuse;
    } cases[] = {{1, 20, 150}, {6, 15, 150}, {110, 15, 150}, {111, 15, 150}, {180, 20, 53}, {131, 20, 53}};
    for (const auto& c : cases) {
        // The mission is read again by Init, so one manager can run through the cases; Init also
        // destroys the bodies of the case before.
        level.mission = c.mission;
        debris.Init();
        EXPECT_EQ(LiveBodies(), 0);
        EXPECT_EQ(debris.LooseCapacity(), c.capacity) << c.mission;
        EXPECT_EQ(debris.FuseLength(), c.fuse) << c.mission;
        for (int32_t i = 0; i < c.capacity; ++i) debris.AddPiece(Piece(float(i)), nullptr);
        EXPECT_EQ(LiveBodies(), c.capacity);
        // One piece more than fits: it takes slot 0 from the oldest, the body count stays the same
        // and slot 1 becomes the next to go.
        debris.AddPiece(Piece(100.0f), nullptr);
        EXPECT_EQ(LiveBodies(), c.capacity) << c.mission;  // the first went with its slot
        EXPECT_FLOAT_EQ(debris.Loose(0).body->matrix.m[3][0], 100.0f);
        EXPECT_FLOAT_EQ(debris.Loose(1).body->matrix.m[3][0], 1.0f);
        EXPECT_EQ(debris.LooseWrite(), 1);
    }
}

TEST_F(DebrisManagerTest, PiecesGetTheirGroupFlagsFilterAndMotion) {
    // The test uses its address, which comes back as the body's filter word.
    uint8_t record[32] = {};
    PieceTemplate t = Piece(0.0f);
    t.linearVelocity = Vec4(1.0f, 2.0f, 3.0f, 0.0f);
    debris.AddPiece(t, record);
    PhysBody* body = debris.Loose(0).body;
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(PhysBody::GetCollisionGroup(body), 3);
    EXPECT_EQ(PhysBody::GetFlags(body), 0x0Du);
    EXPECT_EQ(PhysBody::GetFilterWord(body), reinterpret_cast<intptr_t>(record));
    EXPECT_FLOAT_EQ(PhysBody::GetMass(body), 2.0f);
    EXPECT_FLOAT_EQ(body->dyn.velocity.z, 3.0f);
    // The setting applies to pieces added from now on. It is cleared again before the vehicle
    // piece, so that group 2 is seen to come from ring B itself.
    debris.SetCollideWithAll();
    debris.AddPiece(Piece(1.0f), nullptr);
    EXPECT_EQ(PhysBody::GetCollisionGroup(debris.Loose(1).body), 6);
    debris.ClearCollideWithAll();
    debris.AddVehiclePiece(t);
    PhysBody* part = debris.VehiclePart(0).body;
    EXPECT_EQ(PhysBody::GetCollisionGroup(part), 2);
    // 0x4D is the 0x0D of a loose piece plus bit 0x40.
    EXPECT_EQ(PhysBody::GetFlags(part), 0x4Du);
    EXPECT_FLOAT_EQ(part->dyn.velocity.z, 0.0f);  // no velocities on ring B
}

class SmallWorldDebrisTest : public DebrisManagerTest {
protected:
    // Four bodies in all: three loose pieces and one vehicle part use them up.
    SmallWorldDebrisTest() : DebrisManagerTest(4) {}
};

TEST_F(SmallWorldDebrisTest, AFailedCreationEmptiesItsRing) {
    for (int i = 0; i < 3; ++i) debris.AddPiece(Piece(float(i)), nullptr);
    debris.AddVehiclePiece(Piece(9.0f));
    EXPECT_EQ(LiveBodies(), 4);
    // The fifth body cannot be created, and the manager reacts by emptying ring A, earlier pieces
    // included. Ring B is left alone, so 4 live bodies fall to 1.
    debris.AddPiece(Piece(5.0f), nullptr);  // the pool is dry
    for (int i = 0; i < debris.LooseCapacity(); ++i) EXPECT_EQ(debris.Loose(i).body, nullptr);
    EXPECT_EQ(LiveBodies(), 1);  // ring B kept its part
    for (int i = 0; i < 3; ++i) debris.AddPiece(Piece(float(i)), nullptr);
    // The same from the other side: three new loose pieces and the old part fill the pool, the
    // next part fails, and ring B is emptied while ring A keeps its three.
    debris.AddVehiclePiece(Piece(9.0f));  // the pool is dry again
    EXPECT_EQ(debris.VehiclePart(0).body, nullptr);
    EXPECT_EQ(debris.VehiclePart(1).body, nullptr);
    EXPECT_EQ(LiveBodies(), 3);
}

TEST_F(DebrisManagerTest, AdoptedBodiesAndPartsKeepTheirRecords) {
    PhysBody* body = NewBody(1.0f);
    const Mat44 local = Mat44::Translation(0.0f, 0.5f, 0.0f);
    debris.AdoptBody(body, 0x0402, local);
    EXPECT_EQ(PhysBody::GetFlags(body), 0x4Du);
    EXPECT_EQ(debris.Loose(0).modelHandle, 0x0402);
    // The previous pose starts at the body's own x of 1, so a first blend does not sweep in from
    // the origin.
    EXPECT_FLOAT_EQ(debris.Loose(0).previous.m[3][0], 1.0f);
    PhysBody* door = NewBody(2.0f);
    DebrisPartRecord record;
    // The container is the handle shifted right by 10: 0x0C05 gives 3, which is why container 2
    // below removes nothing and container 3 does.
    record.modelHandle = 0x0C05;
    record.glass = 3;
    record.colour[0] = 0.5f;
    debris.AdoptVehiclePart(door, local, record, true);
    const VehiclePartPiece& e = debris.VehiclePart(0);
    EXPECT_EQ(e.body, door);
    EXPECT_EQ(e.glass, 3u);
    EXPECT_EQ(e.deformed, 1);
    EXPECT_FLOAT_EQ(e.colour[0], 0.5f);
    EXPECT_EQ(PhysBody::GetFlags(door), 0x4Du);

    // RemoveBody searches ring A only, so a body held by ring B stays where it is.
    debris.RemoveBody(door);  // not in ring A
    EXPECT_EQ(debris.VehiclePart(0).body, door);
    debris.RemoveBody(body);
    EXPECT_EQ(debris.Loose(0).body, nullptr);
    debris.RemoveVehiclePartsOfContainer(2);
    EXPECT_EQ(debris.VehiclePart(0).body, door);
    debris.RemoveVehiclePartsOfContainer(3);
    EXPECT_EQ(debris.VehiclePart(0).body, nullptr);
    // Both bodies are gone from the pool too: removing an entry also destroys its body.
    EXPECT_EQ(LiveBodies(), 0);
}

TEST_F(DebrisManagerTest, ContainersLoseTheirPiecesAndFragments) {
    // The shift binds tighter than the or, so this is container 59, entry 1: 59 x 1024 + 1 =
    // 60417, which still fits the 16-bit handle.
    debris.AddPiece(Piece(0.0f, 59 << 10 | 1), nullptr);
    debris.AddPiece(Piece(1.0f, 30 << 10 | 1), nullptr);
    debris.AddFragment(Thrown(0, 1, Vec4(0, 0, 0, 0), 59 << 10 | 2));
    debris.AddFragment(Thrown(0, 1, Vec4(0, 0, 0, 0), 30 << 10 | 2));
    debris.RemovePiecesOfContainer(59);
    EXPECT_EQ(debris.Loose(0).body, nullptr);
    EXPECT_NE(debris.Loose(1).body, nullptr);
    debris.RemoveFragmentsOfContainer(30);
    // The fragment of container 59 is still active although that container's pieces were removed:
    // pieces and fragments are cleared by separate calls.
    EXPECT_EQ(debris.FragmentAt(0).active, 1);
    EXPECT_EQ(debris.FragmentAt(1).active, 0);
}

TEST_F(DebrisManagerTest, WorkRunsOnEverySecondTick) {
    debris.AddFragment(Thrown(0, 50, Vec4(6, 0, 0, 0)));
    // After Init the flag is set, so the very first tick is a working one.
    EXPECT_TRUE(debris.HalfStep());
    debris.Tick();  // steps
    EXPECT_FALSE(debris.HalfStep());
    // A step is 1/60 s, so 6 units per second move the fragment by 0.1.
    EXPECT_FLOAT_EQ(debris.FragmentAt(0).current.m[3][0], 0.1f);
    debris.Tick();  // rests
    EXPECT_TRUE(debris.HalfStep());
    EXPECT_FLOAT_EQ(debris.FragmentAt(0).current.m[3][0], 0.1f);
    debris.Tick();
    EXPECT_FLOAT_EQ(debris.FragmentAt(0).current.m[3][0], 0.2f);
    // Two working ticks have each taken 9.8 / 60 = 0.16333 off y; the resting tick took nothing.
    EXPECT_FLOAT_EQ(debris.FragmentAt(0).linearVelocity.y, -2.0f * 0.16333333f);
}

TEST_F(DebrisManagerTest, AFragmentThrownUpAt49FromOneUnitLandsAfter70Steps) {
    debris.AddFragment(Thrown(0, 1, Vec4(0, 4.9f, 0, 0)));
    debris.Tick();
    Fragment& f = debris.FragmentAt(0);
    // The height 1 + 4.9t - 4.9t² reaches 0 at t = 1.1739, and 1.1739 x 60 = 70.4 is cut to 70
    // steps.
    EXPECT_EQ(f.timer, 70);  // larger root 1.1739 s
    EXPECT_EQ(debris.ProbesLastStep(), 1);
    // The single tick above leaves the manager in its resting half, so each Step here rests first
    // and then works. The timer drops by one per step, from 70 to 1.
    for (int i = 0; i < 69; ++i) Step();
    EXPECT_EQ(f.timer, 1);
    // About 4.9 - 70 x 0.16333 = -6.533 by now, so the bounce gives 3.267 and, after that step's
    // gravity, 3.103.
    const float vy = f.linearVelocity.y;
    f.angularVelocity = Vec4(0, 2, 0, 0);
    Step();
    // Contact: y negated, then the velocity halved, the spin times -0.5; a new probe.
    EXPECT_FLOAT_EQ(f.linearVelocity.y, -0.5f * vy - 0.16333333f);
    EXPECT_FLOAT_EQ(f.angularVelocity.y, -1.0f);
    EXPECT_GT(f.timer, 1);
}

TEST_F(DebrisManagerTest, ASlowFragmentComesToRestAndFadesAwayAfter1200Steps) {
    debris.AddFragment(Thrown(0, 3, Vec4(0.3f, 0, 0, 0)));
    Fragment& f = debris.FragmentAt(0);
    // Set by hand so that the next step is the contact, without waiting for the fall.
    f.timer = 1;
    Step();
    // A negative timer means at rest, and it counts on downwards: -1 here, -1200 after 1199 more
    // steps. The fragment goes on the step after -1201.
    EXPECT_EQ(f.timer, -1);
    const float x = f.current.m[3][0];
    for (int i = 0; i < 1199; ++i) Step();
    EXPECT_EQ(f.timer, -1200);
    EXPECT_EQ(f.current.m[3][0], x);  // lying still
    EXPECT_EQ(f.active, 1);
    Step();
    EXPECT_EQ(f.timer, -1201);
    Step();
    EXPECT_EQ(f.active, 0);
}

TEST_F(DebrisManagerTest, WithNoGroundBelowAFragmentGlidesBackFor1200Steps) {
    KitGround::NoGround();
    debris.AddFragment(Thrown(0, 20, Vec4(3, 2, 1, 0)));
    debris.Tick();
    const Fragment& f = debris.FragmentAt(0);
    // With no ground to compute a landing from, the timer gets a fixed 1200 steps, 20 seconds at
    // 60 steps a second, and x and z are reversed.
    EXPECT_EQ(f.timer, 1200);
    EXPECT_FLOAT_EQ(f.linearVelocity.x, -3.0f);
    EXPECT_FLOAT_EQ(f.linearVelocity.y, -0.16333333f);  // y set to 0, then one step of gravity
    EXPECT_FLOAT_EQ(f.linearVelocity.z, -1.0f);
}

TEST_F(DebrisManagerTest, OneGroundProbePerStepForTheFirstFragmentInRingOrder) {
    for (int i = 0; i < 3; ++i) debris.AddFragment(Thrown(float(i), 1, Vec4(0, 4.9f, 0, 0)));
    debris.Tick();
    EXPECT_EQ(debris.ProbesLastStep(), 1);
    EXPECT_EQ(debris.FragmentAt(0).timer, 70);
    // Timer 0 means still waiting for a probe. Such a fragment keeps flying, and the next step
    // gives the probe to fragment 1 while fragment 2 waits once more.
    EXPECT_EQ(debris.FragmentAt(1).timer, 0);
    EXPECT_EQ(debris.FragmentAt(2).timer, 0);
    EXPECT_GT(debris.FragmentAt(2).current.m[3][1], 1.0f);  // still flies
    Step();
    EXPECT_NE(debris.FragmentAt(1).timer, 0);
    EXPECT_EQ(debris.FragmentAt(2).timer, 0);
}

TEST_F(DebrisManagerTest, WhatNoRegionIsNearGoes) {
    debris.AddPiece(Piece(0.0f), nullptr);
    debris.AddPiece(Piece(60.0f), nullptr);
    debris.AdoptVehiclePart(NewBody(70.0f), Mat44::Identity(), DebrisPartRecord{}, false);
    debris.AddFragment(Thrown(65, 1, Vec4(0, 0, 0, 0)));
    debris.AddFragment(Thrown(5, 1, Vec4(0, 0, 0, 0)));
    // The scripted level now calls positions with x of 50 or more out of range, which takes in the
    // piece at 60, the part at 70 and the fragment at 65.
    level.farX = 50.0f;
    level.range = 160.0f;
    debris.Tick();
    EXPECT_FLOAT_EQ(level.lastRange, 160.0f);
    EXPECT_NE(debris.Loose(0).body, nullptr);
    EXPECT_EQ(debris.Loose(1).body, nullptr);
    EXPECT_EQ(debris.VehiclePart(0).body, nullptr);
    EXPECT_EQ(debris.FragmentAt(0).active, 0);
    EXPECT_EQ(debris.FragmentAt(1).active, 1);
    // The dropped piece and part gave their bodies back; only the piece at x = 0 still has one.
    EXPECT_EQ(LiveBodies(), 1);
}

TEST_F(DebrisManagerTest, PiecesBlendOverOneTickThenTwoAndFragmentsOverTwo) {
    debris.AddPiece(Piece(0.0f), nullptr);
    debris.AddFragment(Thrown(0, 50, Vec4(60, 0, 0, 0)));
    debris.Tick();  // previous = 0, current x = 1
    PhysBody* body = debris.Loose(0).body;
    const Vec4 moved(4.0f, 5.0f, 0.0f, 1.0f);
    // The physics world is not stepped in this test, so the body is moved by hand to give the
    // blend a target.
    PhysBody::SetPosition(body, &moved);
    level.fraction = 0.25f;
    debris.Draw(Mat44::Identity(), nullptr);
    ASSERT_EQ(sink.entries.size(), 2u);
    EXPECT_FLOAT_EQ(sink.entries[0].worldMatrix.m[3][0], 1.0f);  // f: 0.25 of 0 -> 4
    EXPECT_FLOAT_EQ(sink.entries[1].worldMatrix.m[3][0], 0.125f);  // 0.5 f of 0 -> 1
    debris.Tick();  // rest tick: the half-step flag is set again
    // The sink appends, so without this the first draw's entries would be read again.
    sink.entries.clear();
    debris.Draw(Mat44::Identity(), nullptr);
    EXPECT_FLOAT_EQ(sink.entries[0].worldMatrix.m[3][0], 2.5f);  // (1 + f) / 2 = 0.625
    EXPECT_FLOAT_EQ(sink.entries[1].worldMatrix.m[3][0], 0.625f);
}

TEST_F(DebrisManagerTest, DrawSubmitsThroughTheBatchTheLitPathAndPartArrays) {
    for (int i = 0; i < 20; ++i) debris.AddPiece(Piece(float(i), 0x0400 | uint16_t(i)), nullptr);
    for (int i = 0; i < 60; ++i) debris.AddFragment(Thrown(float(i), 1, Vec4(0, 0, 0, 0)));
    // The parts go to their own sink in arrays of at most 16, so 20 make 16 + 4; only part 0 is
    // marked as deformed.
    for (int i = 0; i < 20; ++i) {
        DebrisPartRecord record;
        record.modelHandle = 0x0C00 | uint16_t(i);
        record.glass = 2;
        record.colour[0] = 1.0f;
        record.colour[1] = record.colour[2] = 0.0f;
        debris.AdoptVehiclePart(NewBody(float(i)), Mat44::Identity(), record, i == 0);
    }
    // A resting fragment fades over the last 600 of its 1200 steps: at -700 there are 500 left, so
    // alpha is 500 / 600.
    debris.FragmentAt(5).timer = -700;
    debris.Draw(Mat44::Identity(), nullptr);
    // 20 pieces and 60 fragments share one batch that is flushed at 64 entries, leaving 16. Pieces
    // come first, so fragment 5 is entry 25.
    EXPECT_EQ(sink.batches, (std::vector<uint32_t>{64, 16}));
    EXPECT_EQ(sink.entries[0].flags, 30u);
    EXPECT_EQ(sink.entries[0].modelHandle, 0x0400);
    EXPECT_FLOAT_EQ(sink.entries[0].alpha, 1.0f);
    EXPECT_EQ(sink.entries[20].flags, 4u);
    EXPECT_EQ(sink.entries[25].flags, 4u | 0x82u);
    EXPECT_NEAR(sink.entries[25].alpha, 500.0f / 600.0f, 1e-6f);
    EXPECT_EQ(partSink.arrays, (std::vector<uint32_t>{16, 4}));
    EXPECT_EQ(partSink.arrayed[0].instance.flags, 2u);
    // Red (1, 0, 0) is packed with red in the lowest byte and 255 in the highest.
    EXPECT_EQ(partSink.arrayed[0].words[0], 0xFF0000FFu);
    EXPECT_EQ(partSink.arrayed[0].words[1], 0xFFFFFFFFu);  // deformed: both weights 1
    EXPECT_EQ(partSink.arrayed[1].words[1], 0u);
    EXPECT_EQ(partSink.arrayed[1].extraFlag, 2u);
    EXPECT_EQ(partSink.arrayed[1].matrixIndex, -1);
    EXPECT_TRUE(partSink.single.empty());

    // At night, lit by the interior.
    sink = RecordingSink();
    partSink = RecordingPartSink();
    level.timeOfDay = 3;
    // Lit instances carry their own colours, so they bypass the batch and are submitted one by
    // one: 80 simple instances and 20 single parts. Their flags are the daytime ones plus 64 (30,
    // 4 and 2 become 94, 68 and 66). The 7 comes from LightInstance, the 42 from QueryLighting.
    level.lit = true;
    debris.Draw(Mat44::Identity(), nullptr);
    EXPECT_TRUE(sink.batches.empty());
    ASSERT_EQ(sink.simple.size(), 80u);
    EXPECT_EQ(sink.simple[0].instance.flags, 94u);
    EXPECT_EQ(sink.simple[0].colours.extra, 7u);
    EXPECT_EQ(sink.simple[20].instance.flags, 68u);
    ASSERT_EQ(partSink.single.size(), 20u);
    EXPECT_EQ(partSink.single[0].instance.flags, 66u);
    EXPECT_EQ(partSink.lights[0].extra, 42u);
    EXPECT_TRUE(partSink.arrays.empty());
}

// Writes each callback into one list, so the test can check order and arguments together. Tick
// also notes where fragment 0 is, which tells whether the fragments have moved yet.
class RecordingCarried : public DebrisCarried {
public:
    void Tick(DebrisManager& debris, float range) override {
        order.push_back("tick " + std::to_string(int(range)) + " fragment x " +
                        std::to_string(debris.FragmentAt(0).current.m[3][0]));
    }
    void Draw(DebrisManager& debris, const Mat44&, RenderView*, float f) override {
        order.push_back("draw " + std::to_string(f));
        InstanceParams p{};
        p.Init();
        p.flags = debris.InstanceFlags();
        // Takes the flags the manager uses for loose pieces, so the entry can be told from a
        // fragment's, which has flags 4.
        debris.AddToBatch(p);
    }
    void Release() override { order.push_back("release"); }
    std::vector<std::string> order;
};

TEST_F(DebrisManagerTest, CarriedObjectsTickBeforeFragmentsDrawIntoTheBatchAndAreReleased) {
    // Declared outside the inner scope because the manager calls Release on it while being
    // destroyed.
    RecordingCarried carried;
    {
        DebrisManager own;
        own.SetWorld(&level);
        own.SetSink(&sink);
        own.Init();
        own.SetCarried(&carried);
        own.AddFragment(Thrown(0, 50, Vec4(60, 0, 0, 0)));
        own.Tick();
        level.fraction = 0.5f;
        own.Draw(Mat44::Identity(), nullptr);
    }
    // Fragment 0 is still at x = 0 during the carried tick although that tick moves it by 1, so
    // carried objects run before the fragments.
    EXPECT_EQ(carried.order, (std::vector<std::string>{"tick 100 fragment x " + std::to_string(0.0f),
                                                       "draw " + std::to_string(0.5f), "release"}));
    ASSERT_EQ(sink.entries.size(), 2u);
    EXPECT_EQ(sink.entries[1].flags, 30u);
}

// A scripted scene: a part shattered into a piece and a fragment, pieces and fragments thrown,
// the physics world and the debris stepped 600 ticks.
uint64_t DebrisRunHash() {
    // Built afresh on each call, so nothing but shared static state could carry over from one run
    // to the next. Shapes and package come before the debris and so outlive it.
    KitWorld physics;
    KitShapes shapes;
    PhysWorld::SetGroundCallback(physics.world, &KitGround::Callback);
    KitGround::Flat(0.0f);
    ScriptedDebrisWorld level;
    DamagePackage package({citykit::ThreePieceType(0x0811)});
    DebrisManager debris;
    debris.SetWorld(&level);
    debris.Init();
    WorldPartDamageRandom random;
    random.Seed(WorldPartDamageRandom::kLevelSeed);
    DamageableParts parts;
    parts.SetTypes(&package.lookup);
    parts.SetDebris(&debris);
    parts.SetRandom(&random);
    std::vector<citykit::ChainedInstance> list(3);
    for (int i = 0; i < 3; ++i) {
        list[size_t(i)].instance.x = 3.0f * float(i);
        list[size_t(i)].instance.y = 2.0f;
        list[size_t(i)].instance.handle = 0x0811;
    }
    // These ranges hold no instance, so the hits take the knock-loose or shatter path; no
    // animated-object manager is set in this scene.
    const std::vector<uint8_t> section =
        citykit::ChainedInstanceSection(1, 1, list, citykit::InstanceRanges{{0, 0, 0, 0, -1}});
    WorldSector sector;
    BindSector(sector, section);
    uint64_t hash = 1469598103934665603ull;
    auto mix = [&hash](const void* data, size_t size) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        // Each byte is xored in before the multiplication, so the order of the bytes counts as
        // well as their values.
        for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    };
    for (int tick = 0; tick < 600; ++tick) {
        // Fires at ticks 0, 100 and 200, hitting instances 0, 1 and 2 with an impact x of 0, 4 and
        // 8. Spreading the hits mixes new debris with older pieces already falling.
        if (tick % 100 == 0 && tick < 300) {
            DamageRecord hit;
            hit.index = tick / 100;
            hit.impulse = 1.0f;
            hit.velocity = Vec4(float(tick / 100) * 4.0f, 6.0f, 1.0f, 0.0f);
            parts.ApplyDamage(sector, hit);
            PieceTemplate t;
            t.position = Vec4(float(tick) * 0.01f, 3.0f, 1.0f, 1.0f);
            t.shape = shapes.Get(0);
            t.linearVelocity = Vec4(1.0f, 2.0f, 0.0f, 0.0f);
            debris.AddPiece(t, nullptr);
            FragmentRecord r;
            r.matrix.SetRow(3, Vec4(0.0f, 1.0f, float(tick) * 0.01f, 1.0f));
            r.linearVelocity = Vec4(0.5f, 3.0f, -1.0f, 0.0f);
            r.angularVelocity = Vec4(1.0f, 2.0f, 3.0f, 0.0f);
            debris.AddFragment(r);
        }
        // Physics runs at 120 steps a second and the debris works on every second tick, so 600
        // ticks are 5 seconds and 300 debris steps.
        PhysWorld::Step(physics.world, 1.0f / 120.0f);
        debris.Tick();
        for (int i = 0; i < DebrisManager::kFragmentCapacity; ++i) {
            const Fragment& f = debris.FragmentAt(i);
            // Hashed after each tick and field by field, so a difference that later evens out is
            // still caught.
            mix(&f.current, sizeof f.current);
            mix(&f.linearVelocity, sizeof f.linearVelocity);
            mix(&f.timer, sizeof f.timer);
        }
        for (int i = 0; i < debris.LooseCapacity(); ++i)
            if (debris.Loose(i).body) mix(&debris.Loose(i).previous, sizeof(Mat44));
    }
    // No fixture cleans up here, so the shared ground is reset by hand.
    KitGround::Reset();
    return hash;
}

TEST(DebrisDeterminismTest, SteppingAScriptedSceneTwiceGivesTheSameHash) {
    // The hash is compared with a second run, not with a stored number, so a deliberate change in
    // behaviour does not break this test.
    const uint64_t first = DebrisRunHash();
    EXPECT_EQ(first, DebrisRunHash());
}

}  // namespace
