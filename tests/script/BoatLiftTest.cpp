/*
 * Drives the boat lift node through its states on a kit world, with the test playing the part of
 * the lift and door animations by setting their progress. Load builds the script and its actors,
 * OpenEverything brings the node to its pause in state 5, and RunState then measures how long each
 * later state lasts. The lowering path goes through states 5, 6, 7 and 8, the drop path from 5
 * straight to 8, and closing the door ends in state 1.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "physics/PhysBody.h"
#include "physics/kit/PhysKit.h"
#include "platform/Display.h"
#include "script/BoatLiftNode.h"
#include "script/kit/LeldWriter.h"
#include "script/kit/ScriptKit.h"
#include "script/kit/SetPieceKit.h"

namespace {

using testkit::KitSetPieces;
using testkit::LeldWriter;
using testkit::ScriptRun;

const Vec4 kBoatDoor(100.0f, 2.0f, 50.0f, 1.0f);

class BoatLiftTest : public ::testing::Test {
protected:
    void SetUp() override { kit.world = world.world; }
    // Destroys the node while the world, the body and the actors it works on still exist.
    void TearDown() override { run.reset(); }
    // Actor 0 the boat, 1 the door, 2 the lift.
    void Load(bool drop, bool leftSide, bool withLift = true) {
        LeldWriter w;
        for (uint32_t i = 0; i < 3; ++i) w.Actor(2, i, 1, i + 1);
        auto& node = w.Node(119).Wires("pWireCollection", w.WireBlock({})).Actor("pBoat", 0).Actor("pDoor", 1);
        // Leaving this property out is how a test gets a node with a missing actor.
        if (withLift) node.Actor("pLift", 2);
        node.Word("pDropBoat", drop ? 1u : 0u).Word("pLeftSide", leftSide ? 1u : 0u);
        run = std::make_unique<ScriptRun>(w.Build());
        boat = kit.NewVehicle(Vec4(0, 0, 0, 1));
        body = KitCreateBody(world.world, shapes.Get(0), Vec4(90, 0, 40, 1));
        // The actors receive their vehicle, body and matrices after the script is built, so this
        // has to be complete before the first Start.
        kit.ActorAt(0).vehicle = boat;
        kit.ActorAt(0).body = body;
        kit.ActorAt(1).hasMatrix = true;
        kit.ActorAt(1).matrix.SetRow(3, kBoatDoor);
        kit.ActorAt(2).hasMatrix = true;
    }
    BoatLiftNode* Node() { return static_cast<BoatLiftNode*>(run->Node(0)); }
    void Ticks(int n) { testkit::KitTicks(*run, n); }
    // Updates while the node stays in that state; how many ran.
    int RunState(int32_t state) {
        // The count includes the update that leaves the state. The limit of 5000 makes a stuck
        // node fail a check instead of hanging the test.
        int n = 0;
        while (Node()->State() == state && n < 5000) run->Tick(), ++n;
        return n;
    }
    Vec4 BoatAt() const { return *PhysBody::GetPosition(body); }
    // Runs the lift and the door fully open; the node is then in its pause.
    void OpenEverything() {
        // Two starts are needed to set the lift going. SequenceTable has already made one, so its
        // second is the last to count and the third is ignored.
        Node()->Start();
        Node()->Start();
        kit.ActorAt(2).progress = 1.0f;
        Ticks(242);
        ASSERT_EQ(Node()->State(), 4);
        kit.ActorAt(1).progress = 0.5f;
        run->Tick();
        const float side = Node()->Side();
        // With the door half open the boat has moved half of kSlide further from the door, on top
        // of the 7.85 it started with. The side's sign turns both distances round.
        EXPECT_NEAR(BoatAt().z, kBoatDoor.z - side * 7.85f - 0.5f * side * BoatLiftNode::kSlide, 1e-3f);
        kit.ActorAt(1).progress = 1.0f;
        run->Tick();
        ASSERT_EQ(Node()->State(), 5);
    }

    KitWorld world;
    KitShapes shapes;
    KitSetPieces kit;
    testkit::KitActors actors;
    std::unique_ptr<ScriptRun> run;
    testkit::KitSetVehicle* boat = nullptr;
    PhysBody* body = nullptr;
};

TEST_F(BoatLiftTest, SequenceTable) {
    struct Case {
        const char* name;
        bool drop, left;
        float side;
    };
    const Case cases[] = {{"lowered, left side", false, true, 1.0f}, {"lowered, right side mirrors", false, false, -1.0f}};
    for (const Case& c : cases) {
        Load(c.drop, c.left);
        Node()->Start();
        EXPECT_TRUE(boat->parked) << c.name;
        EXPECT_NEAR(BoatAt().x, kBoatDoor.x - 0.2f, 1e-4f) << c.name;
        // The door is at z 50, so the boat starts at 42.15 on the left side and at 57.85 on the
        // right.
        EXPECT_NEAR(BoatAt().z, kBoatDoor.z - c.side * 7.85f, 1e-4f) << c.name;
        OpenEverything();
        const float held = BoatAt().y;
        EXPECT_NEAR(RunState(5), 241, 1) << c.name;
        ASSERT_EQ(Node()->State(), 6) << c.name;
        // The lowering takes about 721 updates for 4.0 units. After 360 of them RunState below
        // counts only the remaining 361.
        Ticks(360);
        // Half-way through the lowering: 2.0 down, cables 3.5.
        EXPECT_NEAR(BoatAt().y, held - 2.0f, 0.05f) << c.name;
        EXPECT_NEAR(Node()->CableLength(), 3.5f, 0.02f) << c.name;
        EXPECT_NEAR(RunState(6), 361, 1) << c.name;
        EXPECT_NEAR(BoatAt().y, held - 4.0f, 0.05f) << c.name;
        // The boat is released as soon as it is down, before the cables are drawn in during state
        // 7.
        EXPECT_FALSE(boat->parked) << c.name;
        EXPECT_NEAR(RunState(7), 241, 1) << c.name;
        ASSERT_EQ(Node()->State(), 8) << c.name;
        EXPECT_EQ(Node()->CableLength(), 0.0f) << c.name;
        run->Tick();
        // Stops the test here if no play was recorded, as back() on an empty list is undefined.
        ASSERT_FALSE(kit.ActorAt(1).plays.empty());
        EXPECT_TRUE(kit.ActorAt(1).plays.back().second) << c.name;
        kit.ActorAt(1).progress = 0.0f;
        run->Tick();
        EXPECT_EQ(Node()->State(), 1) << c.name;
        EXPECT_FALSE(Node()->IsRunning()) << c.name;
        // Finished: no cables drawn.
        kit.meshes = 0;
        Node()->Draw(nullptr);
        EXPECT_EQ(kit.meshes, 0) << c.name;
        // Load builds the new script before it lets go of an old one, so the old node is destroyed
        // here first.
        run.reset();
    }
}

TEST_F(BoatLiftTest, DropBoatReleasesAfterTwoSecondsWithShortCables) {
    Load(true, true);
    OpenEverything();
    // The drop skips the lowering: state 5 leads to 8 at once, and the cables keep their length of
    // 1.5.
    EXPECT_NEAR(RunState(5), 241, 1);
    EXPECT_FALSE(boat->parked);
    EXPECT_EQ(Node()->State(), 8);
    EXPECT_EQ(Node()->CableLength(), 1.5f);
    Node()->Draw(nullptr);
    EXPECT_EQ(kit.meshes, 2);
    // Each cable is its kind, a strip: four quads 0.03 wide and as long as the cable, two
    // triangles each, and between them only triangles without area.
    const testkit::KitDrawnMesh drawn = testkit::KitDrawMesh(kit.meshKind, kit.meshVertices);
    EXPECT_EQ(std::make_tuple(kit.meshKind, drawn.primitive, drawn.count),
              std::make_tuple(BoatLiftNode::kCableKind, uint32_t(platform::PrimTriangleStrip), 20u));
    int shown = 0;
    float area = 0.0f;
    for (const std::array<Vec4, 3>& tri : drawn.triangles) {
        const float twice = testkit::KitTwiceArea(tri);
        // Triangles without area only join one quad to the next in the strip and are not counted.
        if (twice == 0.0f) continue;
        ++shown;
        area += twice / 2.0f;
        // In the plane of one quad: z = 0 or x = 0 at all three corners.
        const bool across = tri[0].z == 0.0f && tri[1].z == 0.0f && tri[2].z == 0.0f;
        const bool along = tri[0].x == 0.0f && tri[1].x == 0.0f && tri[2].x == 0.0f;
        // A visible triangle outside both planes would mean that the strip runs from one quad to
        // another without a proper join.
        EXPECT_TRUE(across || along) << "a triangle lies between the quads: " << shown;
    }
    EXPECT_EQ(shown, 8);
    // Four quads of 0.03 x 1.5 come to 0.18.
    EXPECT_NEAR(area, 4.0f * 0.03f * 1.5f, 1e-5f);
}

TEST_F(BoatLiftTest, ThirdStartIsIgnoredAndMissingActorsLeaveItUnloaded) {
    Load(false, true);
    Node()->Start();
    Node()->Start();
    EXPECT_EQ(Node()->State(), 3);
    // The state alone would not show a repeated lift animation, so the number of plays is compared
    // too.
    const size_t plays = kit.ActorAt(2).plays.size();
    Node()->Start();
    EXPECT_EQ(Node()->State(), 3);
    EXPECT_EQ(kit.ActorAt(2).plays.size(), plays);
    run.reset();
    Load(false, true, false);
    Node()->Start();
    // The node stays in state 0 without its lift, and the boat, although present, is not parked.
    EXPECT_EQ(Node()->State(), 0);
    EXPECT_FALSE(boat->parked);
}

}  // namespace
