/*
 * Runs a container crane node inside small scripts, with fake vehicles, models and player, and
 * checks its grid moves, timings, truck handling and signals. Build writes a script with the crane
 * as node 0 and recording nodes behind its wires, so what the crane fires is read back from the
 * log as r0, r1 or r2. Most tests then bring the player into the cab with Operate and send
 * numbered commands through Do, which runs each one to its end. The log pointer and name counter
 * are globals because the node factory is a plain function, so both must be set before a script is
 * built.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "physics/kit/PhysKit.h"
#include "script/ContainerCraneNode.h"
#include "script/kit/LeldWriter.h"
#include "script/kit/ScriptKit.h"
#include "script/kit/SetPieceFixtures.h"
#include "script/kit/SetPieceKit.h"

namespace {

using testkit::KitSetPieces;
using testkit::LeldWriter;
using testkit::ScriptRun;

std::vector<std::string>* g_craneLog = nullptr;
// Numbers the recorders in creation order. It must return to zero before a script is rebuilt, or
// the new nodes would no longer be r0 to r2.
int g_craneMade = 0;
RootObject* CreateCraneRecorder() { return new testkit::RecordingNode("r" + std::to_string(g_craneMade++), g_craneLog); }

class ContainerCraneTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_craneLog = &log;
        g_craneMade = 0;
        // World, models and player go into the kit before Build, because the crane fetches its
        // truck while the script is being created.
        kit.world = world.world;
        testkit::KitCraneModels(kit, shapes);
        kit.hasPlayer = true;
        kit.playerPosition = Vec4(3190, 4, 1070, 1);
        Build();
    }
    void Build() {
        // The old script goes first, since its crane still refers to the vehicles and actors
        // cleared below.
        run.reset();
        g_craneMade = 0;
        kit.vehicles.clear();
        LeldWriter w;
        w.Actor(2, 0, 1, 1);
        // Kind 1 leads to r0, fired when the target container is delivered; kind 3 to r1, for
        // another container on the truck; kind 11 to r2, for a wrecked truck.
        w.Node(113).Wires("pWireCollection", w.WireBlock({{1, 1}, {3, 2}, {11, 3}})).Actor("pCameraMarker", 0);
        for (int i = 0; i < 3; ++i) w.Node(7);
        kit.actors.clear();
        run = std::make_unique<ScriptRun>(w.Build(), testkit::KitPropRecords({{{60, 3, 0}}, {{61, 3, 0}}}));
        kit.ActorAt(0).hasMatrix = true;
        // Clearing the vehicles made the old pointer useless, so it is fetched again after each
        // build.
        truck = KitSetPieces::Of(Node()->Truck());
    }
    void TearDown() override {
        run.reset();
        g_craneLog = nullptr;
    }
    ContainerCraneNode* Node() { return static_cast<ContainerCraneNode*>(run->Node(0)); }
    void Ticks(int n) { testkit::KitTicks(*run, n); }
    // Started with the player in the cab and operating.
    void Operate() {
        Node()->Start();
        run->Tick();
        // A fatal check inside a helper ends only the helper, so the calling test carries on after
        // a failure here.
        ASSERT_EQ(Node()->NodeState(), 3);
    }
    // Issues the command and runs it to its end; the updates it took, or -1 when refused.
    int Do(int command) {
        Node()->IssueCommand(command);
        // A refused command leaves the operation at 0 straight away, so refusal is known before
        // any update runs.
        if (Node()->Operation() == 0) return -1;
        int n = 0;
        // A pick-up or set-down passes from its lowering operation to its raising one without
        // touching 0, so one call covers both. The limit keeps an operation that never ends from
        // hanging the test.
        while (Node()->Operation() != 0 && n < 5000) {
            run->Tick();
            ++n;
        }
        return n;
    }
    int Fired(const char* node) const { return testkit::KitStarts(log, node); }

    std::vector<std::string> log;
    KitWorld world;
    KitShapes shapes;
    KitSetPieces kit;
    testkit::KitActors actors;
    testkit::BorrowedNodeClass recording{ObjectId::ScriptNode, &CreateCraneRecorder};
    std::unique_ptr<ScriptRun> run;
    testkit::KitSetVehicle* truck = nullptr;
};

TEST_F(ContainerCraneTest, YardCommandTable) {
    Operate();
    // Commands 1 and 2 lower and raise the column, 3 and 4 the row, 5 picks up and 7 sets down.
    // Row and column are those expected afterwards, so a refused command repeats the cell of the
    // row before it.
    struct Case {
        const char* name;
        int command;
        bool accepted;
        int row, column;
    };
    // Walked in order from the start cell (0, 1).
    const Case cases[] = {
        {"row 0 is the first row", 3, false, 0, 1},
        {"set down refused in column 1", 7, false, 0, 1},
        {"nothing to pick in an empty cell", 5, false, 0, 1},
        {"next row", 4, true, 1, 1},
        {"back to row 0", 3, true, 0, 1},
        {"to the stack yard", 1, true, 0, 0},
        {"no row change outside column 1", 4, false, 0, 0},
        {"no column past 0", 1, false, 0, 0},
        {"pick container 0", 5, true, 0, 0},
        {"back to the lane", 2, true, 0, 1},
        {"into the truck cell carrying", 2, true, 0, 2},
        {"row changes refused in column 2", 3, false, 0, 2},
        {"set down on the truck", 7, true, 0, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Do(c.command) >= 0, c.accepted) << c.name;
        EXPECT_EQ(Node()->Row(), c.row) << c.name;
        EXPECT_EQ(Node()->Column(), c.column) << c.name;
        EXPECT_EQ(Node()->Operation(), 0) << c.name;
    }
    // Another container on the truck: FireOff once the spreader is back up.
    EXPECT_EQ(Fired("r1"), 1);
    EXPECT_EQ(Fired("r0"), 0);
    // Carrying, neither a cell of two containers nor the loaded truck can be entered.
    ASSERT_GE(Do(1), 0);
    ASSERT_GE(Do(4), 0);
    ASSERT_GE(Do(4), 0);
    ASSERT_GE(Do(1), 0);
    ASSERT_GE(Do(5), 0);  // the top of row 2
    EXPECT_EQ(Node()->ContainerIndex(Node()->Carried()), 2);
    EXPECT_FALSE(Node()->CanMoveTo(3, 0));
    EXPECT_FALSE(Node()->CanMoveTo(0, 2));
    EXPECT_TRUE(Node()->CanMoveTo(1, 0));
}

TEST_F(ContainerCraneTest, GantryAndSpreaderTimings) {
    Operate();
    const Vec4 start = Node()->Gantry().TranslationRow();
    const Vec4 rowStep = Node()->CellBase(1, 1);
    // A row step is 3.394 long: 122 updates of 3.25 / 120, then the snap.
    EXPECT_EQ(Do(4), 123);
    EXPECT_NEAR(Node()->Gantry().TranslationRow().z, rowStep.z, 1e-3f);
    ASSERT_GE(Do(3), 0);
    EXPECT_NEAR(Node()->Gantry().TranslationRow().x, start.x, 1e-3f);
    // One column is 14.07 long: about 4.33 s at 3.25 per second, then a snap onto the cell.
    const int took = Do(1);
    EXPECT_NEAR(float(took) / 120.0f, 4.33f, 0.02f);
    const Vec4 cell = Node()->CellBase(0, 0);
    EXPECT_NEAR(Node()->Gantry().TranslationRow().x, cell.x, 1e-3f);
    EXPECT_NEAR(Node()->Gantry().TranslationRow().z, cell.z, 1e-3f);
    // Down to a level-0 container and back up: about 552 updates each way.
    Node()->IssueCommand(5);
    EXPECT_NEAR(Node()->LiftTarget(), Node()->Gantry().TranslationRow().y + 2.292f, 1e-4f);
    // Operation 5 is the way down and 6 the way up. They are counted separately here, which Do
    // cannot do because it returns one total.
    int down = 0;
    while (Node()->Operation() == 5 && down < 2000) run->Tick(), ++down;
    int up = 0;
    while (Node()->Operation() == 6 && up < 2000) run->Tick(), ++up;
    EXPECT_NEAR(down, 552, 2);
    EXPECT_NEAR(up, 552, 2);
}

TEST_F(ContainerCraneTest, CrushCheckWrecksCarsUnderTheLoadButNotTheTruck) {
    const Vec4 base = Node()->CellBase(0, 2);
    const float c = std::cos(ContainerCraneNode::kTurn), s = std::sin(ContainerCraneNode::kTurn);
    // The yard is turned by kTurn, so (s, c) points along the load and (c, -s) across it. A car
    // 5.0 along is still under the load, while one only 2.0 to the side is clear of it.
    testkit::KitSetVehicle* under = kit.NewVehicle(Vec4(base.x + s * 5.0f, base.y, base.z + c * 5.0f, 1));
    testkit::KitSetVehicle* beside = kit.NewVehicle(Vec4(base.x + c * 2.0f, base.y, base.z - s * 2.0f, 1));
    Operate();
    // Fetches container 0 and brings it over the truck cell. Carrying it there wrecks nothing; the
    // crush check acts when the load is set down.
    for (int command : {1, 5, 2, 2}) ASSERT_GE(Do(command), 0) << command;
    EXPECT_EQ(under->wrecks, 0);
    ASSERT_GE(Do(7), 0);
    EXPECT_EQ(under->wrecks, 1);
    EXPECT_EQ(beside->wrecks, 0);
    EXPECT_EQ(truck->wrecks, 0);
}

TEST_F(ContainerCraneTest, DeliveringTheTargetFiresTwiceAndGivesThePlayerBack) {
    ASSERT_NE(truck, nullptr);
    EXPECT_EQ(truck->model, 20);
    EXPECT_TRUE(truck->parked);
    EXPECT_EQ(truck->collisionClass, 4);
    Operate();
    // Container 4 off the target to the empty row 1, then the target onto the truck.
    for (int command : {4, 4, 4, 1, 5, 2, 3, 3, 1, 7, 2, 4, 4, 1, 5, 2, 3, 3, 3, 2}) ASSERT_GE(Do(command), 0) << command;
    EXPECT_EQ(Node()->ContainerIndex(Node()->Carried()), 3);
    // Issued without Do, because after a delivery the crane starts operation 1 by itself and Do
    // would run on through it. The loop stops at the moment of delivery instead.
    Node()->IssueCommand(7);
    while (Node()->Operation() == 7 || Node()->Operation() == 8) run->Tick();
    EXPECT_EQ(truck->colourResets, 1);
    EXPECT_TRUE(truck->loadShown);
    EXPECT_EQ(truck->colour, 6);
    EXPECT_FALSE(Node()->Container(3).visible);
    // The truck now shows its own load, so the delivered container is hidden and its physics body
    // removed; otherwise there would be two of it.
    EXPECT_EQ(Node()->Container(3).body, nullptr);
    EXPECT_EQ(Fired("r0"), 1);
    EXPECT_EQ(Node()->NodeState(), 4);
    EXPECT_EQ(Node()->Operation(), 1);
    // The column already names the destination while the gantry is still on its way there.
    EXPECT_EQ(Node()->Column(), 1);
    // Enough for the column step back, which takes about 520 updates; the second firing and the
    // release of the player follow it.
    Ticks(600);
    EXPECT_EQ(Fired("r0"), 2);
    EXPECT_EQ(Node()->NodeState(), 5);
    EXPECT_EQ(kit.Count("detach"), 1);
    EXPECT_EQ(truck->collisionClass, 1);
    EXPECT_EQ(Fired("r1"), 0);
}

TEST_F(ContainerCraneTest, PlayerHookUpCameraAndTruckStates) {
    // While the player is switching weapons the node waits in state 2, and halts the player only
    // once that is over.
    kit.switchingWeapon = true;
    Node()->Start();
    Ticks(5);
    EXPECT_EQ(Node()->NodeState(), 2);
    EXPECT_EQ(kit.Count("halt"), 0);
    // The character rides at its offset from the gantry.
    const Vec4 gantry = Node()->Gantry().TranslationRow();
    EXPECT_EQ(kit.attachedTo, static_cast<SetPieceAnchor*>(Node()));
    EXPECT_NEAR(kit.attachOffset.x, 3196.99f - gantry.x, 1e-3f);
    EXPECT_NEAR(kit.attachOffset.y, 11.88f - gantry.y, 1e-3f);
    EXPECT_EQ(kit.attachOffset.w, 1.0f);
    kit.switchingWeapon = false;
    run->Tick();
    EXPECT_EQ(Node()->NodeState(), 3);
    EXPECT_EQ(kit.Count("halt"), 1);
    // The look camera eases towards the stick and snaps past 135 degrees.
    EXPECT_EQ(kit.cameraAnchor, &Node()->Rig());
    kit.lookHeading = 1.0f;
    run->Tick();
    // One update covers only a small part of the way to 1.0, whereas the 2.6 below, about 149
    // degrees, is taken over at once.
    EXPECT_NEAR(Node()->Rig().heading, 0.052f, 1e-5f);
    kit.lookHeading = 2.6f;
    run->Tick();
    EXPECT_EQ(Node()->Rig().heading, 2.6f);
    // A coupled trailer unparks the truck.
    truck->attachment = true;
    run->Tick();
    EXPECT_FALSE(truck->parked);
    // Stop leaves the player in the cab.
    Node()->Stop();
    run->Tick();
    EXPECT_EQ(kit.Count("detach"), 0);
    EXPECT_FALSE(Node()->IsRunning());
}

TEST_F(ContainerCraneTest, WreckedTruckFiresTrueEveryUpdateAndReleases) {
    Operate();
    truck->wrecked = true;
    Ticks(3);
    // One firing for each of the three updates: the signal repeats for as long as the truck is
    // wrecked.
    EXPECT_EQ(Fired("r2"), 3);
    EXPECT_GE(kit.Count("detach"), 1);
    EXPECT_EQ(kit.cameraAnchor, nullptr);
}

TEST_F(ContainerCraneTest, TruckRefusedTwiceLeavesTheYardWithoutOne) {
    kit.refuseVehicles = true;
    LeldWriter w;
    w.Node(113).Wires("pWireCollection", w.WireBlock({}));
    run.reset();
    run = std::make_unique<ScriptRun>(w.Build());
    // After the first refusal the crane has the farthest vehicle removed and tries once more; the
    // second refusal leaves it without a truck.
    EXPECT_EQ(kit.Count("despawn farthest"), 1);
    EXPECT_EQ(Node()->Truck(), nullptr);
    EXPECT_EQ(Node()->NodeState(), 1);
    kit.draws.clear();
    Node()->Draw(nullptr);
    // Seven containers; no gantry or spreader without prop records.
    EXPECT_EQ(kit.draws.size(), 7u);
}

TEST_F(ContainerCraneTest, DeliveryRunsAlikeTwice) {
    auto deliver = [&]() {
        Build();
        Operate();
        for (int command : {4, 4, 4, 1, 5, 2, 3, 3, 1, 7, 2, 4, 4, 1, 5, 2, 3, 3, 3, 2, 7}) Do(command);
        Ticks(600);
        KitHasher hash;
        hash.Matrix(Node()->Gantry());
        hash.Matrix(Node()->Spreader());
        for (int i = 0; i < ContainerCraneNode::kContainers; ++i) hash.Matrix(Node()->Container(i).placement);
        hash.Int(Fired("r0"));
        hash.Int(Node()->NodeState());
        return hash.Value();
    };
    const uint64_t first = deliver();
    // The firings of r0 are part of the hash and are counted from the log, so lines left from the
    // first run would make the second differ.
    log.clear();
    EXPECT_EQ(deliver(), first);
    // Two runs that both got stuck could also match, so the end state is checked too.
    EXPECT_EQ(Node()->NodeState(), 5);
}

}  // namespace
