#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/ImplementationSwitch.h"
#include "script/GateCourseNode.h"
#include "script/kit/LeldWriter.h"
#include "script/kit/ScriptKit.h"
#include "script/kit/SetPieceKit.h"
#include "session/MissionTimer.h"

namespace {

using testkit::KitSetPieces;
using testkit::LeldWriter;
using testkit::ScriptRun;

std::vector<std::string>* g_gateLog = nullptr;
int g_gateMade = 0;
RootObject* CreateGateRecorder() { return new testkit::RecordingNode("r" + std::to_string(g_gateMade++), g_gateLog); }

// The blob: 16-byte header {kind, stop, count} then one (x, y, z, w) record per listed cone.
std::vector<uint8_t> GateBlob(uint16_t kind, uint16_t count, const std::vector<Vec4>& cones, uint16_t stop = 0) {
    std::vector<uint8_t> out(16, 0);
    std::memcpy(&out[0], &kind, 2);
    std::memcpy(&out[2], &stop, 2);
    std::memcpy(&out[4], &count, 2);
    for (const Vec4& c : cones) {
        const float f[4] = {c.x, c.y, c.z, 1.0f};
        const auto* b = reinterpret_cast<const uint8_t*>(f);
        out.insert(out.end(), b, b + 16);
    }
    return out;
}

// Two gates across the z axis at z 10 and 20, cones at x -3 and +3.
const std::vector<Vec4> kTwoGates = {Vec4(-3, 0, 10, 1), Vec4(3, 0, 10, 1), Vec4(-3, 0, 20, 1), Vec4(3, 0, 20, 1)};

class GateCourseTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_gateLog = &log;
        g_gateMade = 0;
    }
    void TearDown() override {
        run.reset();
        g_gateLog = nullptr;
    }
    // Node 0 the course (on-wires start node 1, off-wires node 2), actor 0 the vehicle.
    void Load(const std::vector<uint8_t>& blob, uint32_t action = 1) {
        g_gateMade = 0;
        LeldWriter w;
        w.Actor(2, 0, 1, 1);
        w.Node(132)
            .Wires("pWireCollection", w.WireBlock({{1, 1}, {3, 2}}))
            .Word("pAction", action)
            .Actor("pVehicle", 0)
            .Word("pLeadTime", 0)
            .Word("pStartTime", 13)
            .Blob("pConeData", blob, 4);
        w.Node(7);
        w.Node(7);
        run = std::make_unique<ScriptRun>(w.Build());
        car = kit.NewVehicle(Vec4(0, 0, 0, 1));
        kit.ActorAt(0).vehicle = car;
        kit.playerVehicle = car;
    }
    GateCourseNode* Node() { return static_cast<GateCourseNode*>(run->Node(0)); }
    void Ticks(int n) { testkit::KitTicks(*run, n); }
    void DriveTo(float x, float z) {
        car->matrix.SetRow(3, Vec4(x, 0, z, 1));
        run->Tick();
    }
    // Start, then run the one-second lead-in and the tick that starts the timer.
    void StartCourse() {
        Node()->Start();
        Ticks(122);
    }
    bool Fired(const char* node) const { return testkit::KitStarts(log, node) > 0; }
    MissionTimer* Timer() { return run->Timer(); }

    std::vector<std::string> log;
    KitSetPieces kit;
    testkit::KitActors actors;
    testkit::BorrowedNodeClass recording{ObjectId::ScriptNode, &CreateGateRecorder};
    std::unique_ptr<ScriptRun> run;
    testkit::KitSetVehicle* car = nullptr;
};

TEST(GateCrossingTest, ParametricSegmentTable) {
    struct Case {
        const char* name;
        Vec4 p0, p1, c0, c1;
        bool crosses;
    };
    const Case cases[] = {
        {"through the middle", {0, 0, 0, 1}, {0, 0, 2, 1}, {-1, 0, 1, 1}, {1, 0, 1, 1}, true},
        {"parallel never", {0, 0, 0, 1}, {2, 0, 0, 1}, {0, 0, 0, 1}, {2, 0, 0, 1}, false},
        {"ends on the line (1)", {0, 0, 0, 1}, {0, 0, 1, 1}, {-1, 0, 1, 1}, {1, 0, 1, 1}, true},
        {"starts on the line (0)", {0, 0, 1, 1}, {0, 0, 2, 1}, {-1, 0, 1, 1}, {1, 0, 1, 1}, true},
        {"touches a cone (u 1)", {1, 0, 0, 1}, {1, 0, 2, 1}, {-1, 0, 1, 1}, {1, 0, 1, 1}, true},
        {"short of the line", {0, 0, 0, 1}, {0, 0, 0.9f, 1}, {-1, 0, 1, 1}, {1, 0, 1, 1}, false},
        {"beside the gate", {2, 0, 0, 1}, {2, 0, 2, 1}, {-1, 0, 1, 1}, {1, 0, 1, 1}, false},
        {"height ignored", {0, 50, 0, 1}, {0, -50, 2, 1}, {-1, 0, 1, 1}, {1, 0, 1, 1}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(GateCourseNode::SegmentsCross(c.p0, c.p1, c.c0, c.c1), c.crosses) << c.name;
}

TEST_F(GateCourseTest, CleanGateAddsASecondAndAPopUpThatFades) {
    Load(GateBlob(4, 2, kTwoGates));
    for (const Vec4& c : kTwoGates) kit.cones.push_back({c});
    StartCourse();
    ASSERT_TRUE(Node()->IsRunning());
    EXPECT_FALSE(Timer()->IsPaused());
    Timer()->SetValue(12.4f);
    DriveTo(0, 9);
    DriveTo(0, 11);
    EXPECT_NEAR(Timer()->GetValue(), 13.4f, 0.02f);
    EXPECT_EQ(Node()->PassedCount(), 1);
    EXPECT_EQ(Node()->PopupAt(0).ticksLeft, 200 - 1);
    EXPECT_NEAR(Node()->PopupAt(0).alpha, 1.0f - 0.005f, 1e-5f);
    Ticks(10);
    EXPECT_NEAR(Node()->PopupAt(0).alpha, 1.0f - 11 * 0.005f, 1e-4f);
    // The gate just passed stays in sight until the next pass retires it.
    EXPECT_FALSE(kit.cones[0].retired || kit.cones[1].retired);
    EXPECT_FALSE(kit.cones[2].retired);
    // The last gate ends the run in success.
    DriveTo(0, 19);
    DriveTo(0, 21);
    EXPECT_TRUE(kit.cones[0].retired && kit.cones[1].retired);
    EXPECT_FALSE(kit.cones[2].retired || kit.cones[3].retired);
    EXPECT_TRUE(Fired("r0"));
    EXPECT_FALSE(Fired("r1"));
    EXPECT_EQ(car->clearedInputs, 1);
    // After the result display the node stops itself, firing nothing more.
    Ticks(361);
    EXPECT_FALSE(Node()->IsRunning());
}

TEST_F(GateCourseTest, KnockedConeOrLowPassGivesNoBonus) {
    Load(GateBlob(4, 2, kTwoGates));
    for (const Vec4& c : kTwoGates) kit.cones.push_back({c});
    kit.cones[1].knocked = true;
    StartCourse();
    Timer()->SetValue(12.4f);
    DriveTo(0, 9);
    DriveTo(0, 11);
    EXPECT_EQ(Node()->PassedCount(), 0);
    EXPECT_EQ(Node()->NextSlot(), 2);
    EXPECT_NEAR(Timer()->GetValue(), 12.4f, 0.05f);
    EXPECT_LE(Node()->PopupAt(0).ticksLeft, 0);
    // Passing the second gate 0.6 below its lower cone does not count.
    car->matrix.SetRow(3, Vec4(0, -0.6f, 19, 1));
    run->Tick();
    car->matrix.SetRow(3, Vec4(0, -0.6f, 21, 1));
    run->Tick();
    EXPECT_EQ(Node()->NextSlot(), 2);
}

TEST_F(GateCourseTest, SixthPopUpDropsTheOldest) {
    std::vector<Vec4> points;
    for (int i = 0; i < 7; ++i) points.push_back(Vec4(0, 0, 10.0f * float(i + 1), 1));
    Load(GateBlob(3, 7, points));
    StartCourse();
    for (int i = 0; i < 6; ++i) {
        DriveTo(0, 10.0f * float(i + 1) - 1);
        DriveTo(0, 10.0f * float(i + 1) + 1);
    }
    EXPECT_EQ(Node()->PassedCount(), 6);
    // Newest first, two updates apart; the first pop-up has been pushed out.
    EXPECT_GT(Node()->PopupAt(0).ticksLeft, 190);
    EXPECT_EQ(Node()->PopupAt(4).ticksLeft, Node()->PopupAt(0).ticksLeft - 8);
}

TEST_F(GateCourseTest, CheckpointsCountOnlyTheNextSlot) {
    const std::vector<Vec4> points = {Vec4(20, 0, 10, 1), Vec4(0, 0, 20, 1), Vec4(0, 0, 30, 1)};
    Load(GateBlob(3, 3, points));
    StartCourse();
    // Passing checkpoint 1 first does not count; checkpoint 0 then does.
    DriveTo(0, 19);
    DriveTo(0, 21);
    EXPECT_EQ(Node()->NextSlot(), 0);
    DriveTo(20, 9);
    DriveTo(20, 11);
    EXPECT_EQ(Node()->NextSlot(), 1);
    EXPECT_EQ(Node()->PassedCount(), 1);
}

TEST_F(GateCourseTest, TimerRunningOutFailsAndClearsTheDriveInput) {
    Load(GateBlob(4, 2, kTwoGates));
    StartCourse();
    Timer()->SetValue(0.02f);
    Ticks(5);
    EXPECT_TRUE(Fired("r1"));
    EXPECT_FALSE(Fired("r0"));
    EXPECT_EQ(car->clearedInputs, 1);
    EXPECT_TRUE(Node()->Failed());
    // An outside stop afterwards fires nothing more.
    log.clear();
    Node()->Stop();
    EXPECT_FALSE(Fired("r0") || Fired("r1"));
}

TEST_F(GateCourseTest, PlainRunStopFiresOnAndNothingDrawsInReplay) {
    Load(GateBlob(4, 2, kTwoGates), 0);
    // A plain run's time comes from the mission's timer commands.
    Timer()->SetValue(20.0f);
    StartCourse();
    Node()->Draw(nullptr);
    EXPECT_FALSE(kit.texts.empty());
    kit.texts.clear();
    const uint32_t mode = ImplementationSwitch::Current(GetGlobalSwitchId());
    ImplementationSwitch::Select(GetGlobalSwitchId(), 1);
    Node()->Draw(nullptr);
    ImplementationSwitch::Select(GetGlobalSwitchId(), mode);
    EXPECT_TRUE(kit.texts.empty());
    Node()->Stop();
    EXPECT_TRUE(Fired("r0"));
}

// Only the first 25 checkpoints (50 gate cones) are shown at the start; the others wait retired
// until the window reaches them: at once after a checkpoint, after the 0.7 s hold after a gate.
TEST_F(GateCourseTest, OnlyAWindowOfConesIsShownAhead) {
    struct Case {
        uint16_t kind;
        int32_t count;   // checkpoints or gates
        int32_t window;  // slots shown at the start
        int32_t passTo;  // the z the car drives through to pass the first one
        int32_t holdTicks;
    };
    const Case cases[] = {{3, 30, 25, 10, 0}, {4, 30, 50, 10, 86}};
    for (const Case& c : cases) {
        std::vector<Vec4> points;
        for (int32_t i = 0; i < c.count; ++i) {
            const float z = 10.0f * float(i + 1);
            if (c.kind == 3) {
                points.push_back(Vec4(0, 0, z, 1));
            } else {
                points.push_back(Vec4(-3, 0, z, 1));
                points.push_back(Vec4(3, 0, z, 1));
            }
        }
        kit.cones.clear();
        for (const Vec4& p : points) kit.cones.push_back({p});
        Load(GateBlob(c.kind, uint16_t(c.count), points));
        StartCourse();
        const int32_t slots = int32_t(points.size());
        for (int32_t i = 0; i < slots; ++i) {
            EXPECT_EQ(Node()->SlotShown(i), i < c.window) << c.kind << " slot " << i;
            EXPECT_EQ(kit.cones[size_t(i)].retired, i >= c.window) << c.kind << " slot " << i;
        }
        DriveTo(0, float(c.passTo) - 1);
        DriveTo(0, float(c.passTo) + 1);
        ASSERT_EQ(Node()->PassedCount(), 1) << c.kind;
        const int32_t first = c.kind == 4 ? 2 : 1;  // slots passed
        const size_t newest = size_t(c.window + first - 1);
        if (c.holdTicks > 0) {
            EXPECT_TRUE(kit.cones[newest].retired) << "still held";
            Ticks(c.holdTicks);
        }
        EXPECT_FALSE(kit.cones[newest].retired) << c.kind;
        EXPECT_TRUE(kit.cones[newest + 1].retired) << c.kind;
        run.reset();  // every cone goes back to the world but the ones passed before the last pass
        for (size_t i = 0; i < kit.cones.size(); ++i) EXPECT_FALSE(kit.cones[i].retired) << c.kind << " " << i;
    }
}

// Driving away until every cone is beyond its draw distance fails the run.
TEST_F(GateCourseTest, LeavingTheCourseAreaFails) {
    const std::vector<Vec4> points = {Vec4(0, 0, 10, 1), Vec4(0, 0, 20, 1)};
    Load(GateBlob(3, 2, points));
    StartCourse();
    DriveTo(140, 0);  // 140.4 from the nearest cone
    EXPECT_TRUE(Node()->IsRunning());
    EXPECT_FALSE(Node()->Failed());
    DriveTo(160, 0);  // 160.3
    EXPECT_TRUE(Node()->Failed());
    EXPECT_TRUE(Fired("r1"));
    EXPECT_FALSE(Fired("r0"));
    EXPECT_EQ(car->clearedInputs, 1);
}

TEST_F(GateCourseTest, BadConeBlobsRefuseStart) {
    struct Case {
        const char* name;
        std::vector<uint8_t> blob;
    };
    std::vector<Vec4> many(70, Vec4(0, 0, 5, 1));
    const Case cases[] = {
        {"kind 4 short of its doubled count", GateBlob(4, 2, {kTwoGates[0], kTwoGates[1], kTwoGates[2]})},
        {"kind 3 overcounted", GateBlob(3, 9, {kTwoGates[0]})},
        {"unknown kind", GateBlob(5, 1, {kTwoGates[0]})},
        {"header only", GateBlob(3, 0, {}).size() ? std::vector<uint8_t>(8, 0) : std::vector<uint8_t>()},
        {"stop value set", GateBlob(3, 1, {kTwoGates[0]}, 1)},
        {"over the node's slots", GateBlob(3, 70, many)},
    };
    for (const Case& c : cases) {
        Load(c.blob);
        Node()->Start();
        EXPECT_FALSE(Node()->IsRunning()) << c.name;
        run.reset();
    }
}

}  // namespace
