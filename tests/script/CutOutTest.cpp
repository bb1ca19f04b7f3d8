/*
 * Runs the cut-out node inside a small built script and checks the path it traces, the strip it
 * draws, the prop it throws and the wire it fires. Load builds two nodes: the one under test and a
 * recorder that logs its starts under the name r0, which Fired counts. SetUp gives the kit its
 * world and prop shape before a test calls Load. The kit keeps records of sparks, draws, meshes
 * and debris, and the tests compare these after a counted number of updates.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "physics/kit/PhysKit.h"
#include "platform/Display.h"
#include "script/CutOutNode.h"
#include "script/kit/LeldWriter.h"
#include "script/kit/ScriptKit.h"
#include "script/kit/SetPieceKit.h"

namespace {

using testkit::KitSetPieces;
using testkit::LeldWriter;
using testkit::ScriptRun;

// The creator below takes no arguments, so it reaches the fixture's log and the naming counter
// through these globals.
std::vector<std::string>* g_cutLog = nullptr;
int g_cutMade = 0;
RootObject* CreateCutRecorder() { return new testkit::RecordingNode("r" + std::to_string(g_cutMade++), g_cutLog); }

class CutOutTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_cutLog = &log;
        kit.world = world.world;
        // Key 3 matches the second number of both prop records in Load, so both props find this
        // shape.
        kit.propShapes[3] = shapes.Get(0);
    }
    void TearDown() override {
        // The run goes first, while the log, world, shapes and kit behind it still exist.
        run.reset();
        g_cutLog = nullptr;
    }
    void Load(float speed = 0.0f, bool props = true) {
        // Names restart at r0 with each load, so Fired still finds the recorder in a test that
        // loads twice.
        g_cutMade = 0;
        LeldWriter w;
        auto& node = w.Node(120).Wires("pWireCollection", w.WireBlock({{1, 1}}));
        if (speed > 0.0f) node.Float("pSpeed", speed);
        w.Node(7);
        // Destroys the old run first; the assignment alone would build the new one while the old
        // one was still alive.
        run.reset();
        run = props ? std::make_unique<ScriptRun>(w.Build(), testkit::KitPropRecords({{{40, 3, 0}}, {{41, 3, 0}}}))
                    : std::make_unique<ScriptRun>(w.Build());
    }
    CutOutNode* Node() { return static_cast<CutOutNode*>(run->Node(0)); }
    int32_t Fired() const { return testkit::KitStarts(log, "r0"); }
    // Updates until the node finishes; the number of updates each segment took.
    std::vector<int> Trace() {
        std::vector<int> took;
        int count = 0;
        int8_t segment = int8_t(Node()->SegmentIndex());
        // The count restarts at each segment change, so the cap that ends a stuck trace is 5,000
        // updates per segment, not for the whole path.
        while (!Node()->Finished() && count < 5000) {
            run->Tick();
            ++count;
            if (Node()->SegmentIndex() != segment) {
                took.push_back(count);
                count = 0;
                segment = int8_t(Node()->SegmentIndex());
            }
        }
        return took;
    }

    std::vector<std::string> log;
    KitWorld world;
    KitShapes shapes;
    KitSetPieces kit;
    testkit::BorrowedNodeClass recording{ObjectId::ScriptNode, &CreateCutRecorder};
    std::unique_ptr<ScriptRun> run;
};

TEST_F(CutOutTest, TracesTheOutlineThenThrowsPropBAndFiresLater) {
    Load();
    ASSERT_NE(Node()->PropBBody(), nullptr);
    Node()->Start();
    // Before any progress the quads not yet reached lie hidden far below.
    for (int v = 6; v < 18; ++v) EXPECT_EQ(Node()->Strip()[v].y, CutOutNode::kHiddenY) << v;
    // These add up to 1,724, the number of sparks expected below: one for each update of the
    // trace.
    const std::vector<int> expected = {509, 662, 553};
    EXPECT_EQ(Trace(), expected);
    EXPECT_EQ(Node()->SegmentIndex(), 4);
    EXPECT_EQ(kit.Count("trail stop"), 1);
    EXPECT_EQ(kit.sparks.size(), 1724u);
    EXPECT_EQ(kit.Count("debris 41"), 0);
    // Prop B is thrown in the first update after the path is finished, not in the finishing one.
    run->Tick();
    EXPECT_EQ(kit.Count("debris 41"), 1);
    EXPECT_EQ(kit.debrisVelocity.x, -1.7f);
    EXPECT_EQ(kit.debrisVelocity.z, 1.2f);
    EXPECT_EQ(Node()->PropBBody(), nullptr);
    // Finished: every quad drawn, none hidden.
    for (int v = 0; v < 18; ++v) EXPECT_NE(Node()->Strip()[v].y, CutOutNode::kHiddenY) << v;
    // With the update that threw prop B this makes 599 since the finish; the 600th fires the wire
    // and stops the node.
    for (int i = 0; i < 598; ++i) run->Tick();
    EXPECT_EQ(Fired(), 0);
    run->Tick();
    EXPECT_EQ(Fired(), 1);
    EXPECT_FALSE(Node()->IsRunning());
    // Only prop A is drawn now.
    kit.draws.clear();
    Node()->Draw(nullptr);
    ASSERT_EQ(kit.draws.size(), 1u);
    EXPECT_EQ(kit.draws[0].model, 40);
    // A second run retraces from T0, throws nothing and stops at its first finished update.
    Node()->Start();
    EXPECT_EQ(Node()->Position().x, Node()->PathPoint(0).x);
    Trace();
    run->Tick();
    EXPECT_EQ(kit.Count("debris 41"), 1);
    EXPECT_EQ(Fired(), 2);
    EXPECT_FALSE(Node()->IsRunning());
}

// With the first segment under way, the strip is drawn as its kind, a triangle list of its three
// quads: the quad drawn so far as two triangles, the quads not reached as triangles all of whose
// corners lie hidden, none reaching from the cut-out down to the hidden point.
TEST_F(CutOutTest, StripDrawsAsATriangleListWithNothingRunningToTheHiddenPoint) {
    Load();
    Node()->Start();
    // 100 updates stay well within the 509 that the first segment takes when no speed is set.
    for (int i = 0; i < 100; ++i) run->Tick();
    ASSERT_EQ(Node()->SegmentIndex(), 1);
    Node()->Draw(nullptr);
    ASSERT_EQ(kit.meshes, 1);
    const testkit::KitDrawnMesh drawn = testkit::KitDrawMesh(kit.meshKind, kit.meshVertices);
    EXPECT_EQ(std::make_tuple(kit.meshKind, drawn.primitive, drawn.count),
              std::make_tuple(CutOutNode::kStripKind, uint32_t(platform::PrimTriangleList), 6u));
    int shown = 0;
    for (size_t t = 0; t < drawn.triangles.size(); ++t) {
        int hidden = 0;
        // Adds 1 for each hidden corner, so a sum of 1 or 2 means a triangle stretched down to the
        // hidden point.
        for (const Vec4& v : drawn.triangles[t]) hidden += v.y == CutOutNode::kHiddenY;
        EXPECT_TRUE(hidden == 0 || hidden == 3) << "triangle " << t << " has " << hidden << " hidden corners";
        // A triangle without area may have no hidden corner and still show nothing, so it does not
        // count.
        if (hidden == 0 && testkit::KitTwiceArea(drawn.triangles[t]) > 0.0f) ++shown;
    }
    EXPECT_EQ(shown, 2);
}

TEST_F(CutOutTest, RemainingExactlyZeroJumpsWithoutTheStep) {
    Load();
    // The first load serves only to measure the first segment. With a speed equal to that length
    // one update uses the segment up exactly, and the node must land on the point itself, hence
    // the exact float comparisons.
    Vec4 d;
    d.SubXyz(Node()->PathPoint(1), Node()->PathPoint(0));
    const float length = d.LengthXyz();
    Load(length);
    Node()->Start();
    run->Tick();
    EXPECT_EQ(Node()->SegmentIndex(), 2);
    EXPECT_EQ(Node()->Position().x, Node()->PathPoint(1).x);
    EXPECT_EQ(Node()->Position().y, Node()->PathPoint(1).y);
    EXPECT_EQ(Node()->Position().z, Node()->PathPoint(1).z);
}

TEST_F(CutOutTest, NoSparksWithoutAFreePuffAndNoDrawsWithoutPropRecords) {
    Load(0.0f, false);
    kit.freeSparks = 0;
    EXPECT_EQ(Node()->PropABody(), nullptr);
    Node()->Draw(nullptr);
    EXPECT_TRUE(kit.draws.empty());
    EXPECT_EQ(kit.meshes, 0);
    Node()->Start();
    // 2,000 updates outlast the 1,724 of a full trace at this speed, so the empty spark list
    // covers the whole path.
    for (int i = 0; i < 2000; ++i) run->Tick();
    EXPECT_TRUE(kit.sparks.empty());
    EXPECT_EQ(kit.Count("debris 1023"), 0);
    Node()->Draw(nullptr);
    EXPECT_TRUE(kit.draws.empty());
    EXPECT_EQ(kit.meshes, 1);
}

}  // namespace
