// Condition, timer, input and watch nodes, one table of cases per class on the stage driver.
#include <cstring>
#include <limits>

#include "NodeStage.h"
#include "core/GameClock.h"
#include "input/InputRecorder.h"
#include "input/InputStream.h"
#include "script/ConditionNodes.h"
#include "script/WatchNodes.h"
#include "session/MissionRandom.h"
#include "session/WorldSession.h"
#include "cameras/PlayerControlHook.h"

namespace {

using testkit::LeldWriter;
using testkit::PropertyBlock;

// A button of the script's channel maps, held or not; maps made and released are counted.
bool g_conditionButtons[64] = {};
// A running balance, so zero means each map made was also handed back. SetUp leaves it alone, so a
// map kept past the end of one test would shift the count the button press test checks.
int g_conditionMaps = 0;

class ConditionChannelMap : public InputChannelMap {
public:
    // The range test comes first, so an action outside 0 to 63 reads as not held and never indexes
    // past the array.
    bool IsActive(int action) override { return action >= 0 && action < 64 && g_conditionButtons[action]; }
};

class ConditionRecorder : public InputRecorder {
public:
    // Both arguments are ignored: whatever channel a node asks for, its map reads the same global
    // buttons. The caller holds the map until it passes it to ReleaseChannelMap, which deletes it.
    InputChannelMap* CreateChannelMap(int, ObjectId) override {
        ++g_conditionMaps;
        return new ConditionChannelMap();
    }
    void ReleaseChannelMap(InputChannelMap* map) override {
        --g_conditionMaps;
        delete map;
    }

protected:
    void BeginStream(InputStream*) override {}
};

// By default the player stands at the origin and looks along +z. The switch cases overwrite
// position and forward before attaching it; the null subject and context are enough for the nodes
// tested here.
class ConditionPlayer : public PlayerControlHook {
public:
    Vec4 position{0.0f, 0.0f, 0.0f, 1.0f};
    Vec4 forward{0.0f, 0.0f, 1.0f, 0.0f};
    void GetPosition(Vec4* out) override { *out = position; }
    void GetMatrix(Mat44* out) override { *out = Mat44(); }
    void GetDirection(Vec4* out) override { *out = forward; }
    void UpdateControl() override {}
    AiPositionedObject* GetSubject() override { return nullptr; }
    CameraControlContext* GetControlContext() override { return nullptr; }
    void ReleaseControl() override {}
    void SetCameraAimProvider(CameraAimProvider*) override {}
};

// Returns the same word on each call until a test changes it, so a random choice can be worked out
// in advance.
class ConditionRandom : public MissionRandom {
public:
    uint32_t word = 0;
    uint32_t NextWord() override { return word; }
};

class ConditionNodesTest : public NodeStageTest {
protected:
    // The buttons are globals that outlive the fixture. Without this reset, a button left down by
    // one test would already be held when the next one starts its node.
    void SetUp() override {
        NodeStageTest::SetUp();
        std::memset(g_conditionButtons, 0, sizeof(g_conditionButtons));
    }
};

TEST_F(ConditionNodesTest, IntervalTimerFiresInTheFirstTickAfterEachInterval) {
    Make(3, [](LeldWriter&, PropertyBlock& b, uint32_t wires) { b.Wires("pWireCollection", wires).Float("pInterval", 2.0f); });
    // The clock begins well away from zero. A timer that measured from zero instead of from its
    // own start would find the 2.0 s long past and fire too early.
    ServiceTable::Get<GameClock>(ServiceId::GameClock)->SetTicks(1200);  // 10.0 s
    node->Start();
    // 12.0 s is tick 2640 (1440 ticks on); "after" means the first tick past it.
    const int first = TicksUntilFired(2000);
    // 1200 ticks for 10.0 s makes 120 ticks a second, so 2.0 s is 240 ticks. Reaching the limit
    // exactly does not fire; the 241st tick is the first one past it.
    EXPECT_EQ(first, 241);
    // Again the first tick past 2.0 s after the firing tick.
    EXPECT_EQ(TicksUntilFired(2000), 241);
    EXPECT_TRUE(node->IsRunning());
}

TEST_F(ConditionNodesTest, IntervalTimerOnceStopsAndAStartOnceTimerRefusesASecondStart) {
    // The four rows are the combinations of two flag bits. Bit 0 stops the timer after its first
    // firing, and bit 1 allows another Start after a stop; neither bit affects the other.
    struct Case {
        uint32_t flags;
        bool runsAfterFiring;
        bool restarts;
    } cases[] = {{1, false, false}, {0, true, false}, {2, true, true}, {3, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        Make(3, [&](LeldWriter&, PropertyBlock& b, uint32_t wires) {
            b.Wires("pWireCollection", wires).Float("pInterval", 0.05f).Word("pFlags", c.flags);
        });
        node->Start();
        // 0.05 s is 6 ticks at 120 a second, well inside the 100 allowed.
        EXPECT_GT(TicksUntilFired(100), 0);
        // The running state is read one tick after the firing, which gives a stop the time to take
        // effect.
        Tick();
        EXPECT_EQ(node->IsRunning(), c.runsAfterFiring);
        // Stopped by hand in each case, so the second Start always meets a stopped node, whether
        // or not bit 0 had stopped it already.
        node->Stop();
        Tick();
        node->Start();
        EXPECT_EQ(node->IsRunning(), c.restarts);
    }
}

TEST_F(ConditionNodesTest, RandomWirePicksOneCandidateByTheWordShiftedFour) {
    // Every wire of kinds 1, 3, 1 is a candidate; one of them starts its node.
    Make(10, [](LeldWriter& w, PropertyBlock& b, uint32_t) {
        // Each pair is a wire kind and a target node. Targets 1, 2 and 3 write to the log as r0,
        // r1 and r2, so the candidate number is also the number in the name.
        b.Wires("pWireCollection", w.WireBlock({{1, 1}, {3, 2}, {1, 3}}));
    });
    auto* random = new ConditionRandom();
    // The node already exists when the service is swapped, so the test passes only if the node
    // looks the service up at Start and keeps no pointer from its construction.
    ServiceTable::Destroy(ServiceId::MissionRandom);
    ServiceTable::Set(ServiceId::MissionRandom, random);
    // Shifted by four, the words give 0, 1, 2, 1 and 3. 0x1F picks the same target as 0x10 because
    // the low four bits drop out, and 0x30 wraps round to candidate 0.
    const uint32_t words[] = {0x00u, 0x10u, 0x20u, 0x1Fu, 0x30u};
    for (uint32_t word : words) {
        SCOPED_TRACE(word);
        random->word = word;
        node->Start();
        // Exactly one target started: candidate (word >> 4) mod 3.
        ASSERT_EQ(stage.lines.size(), 1u);
        EXPECT_EQ(stage.lines[0], "r" + std::to_string((word >> 4) % 3) + " start");
        // Emptied for each word, since the size check above expects a single line per Start.
        stage.Clear();
    }
    ServiceTable::Destroy(ServiceId::MissionRandom);
}

TEST_F(ConditionNodesTest, VehicleWatchCases) {
    // Kind 3 is true below a speed: the limit of 30 lies between 13.3 and 13.5 units per second,
    // as 30 miles per hour does at about 13.41 metres per second. Kind 1 is true once damage
    // reaches the value, equality included. Kind 2 follows the wrecked flag, and an unknown kind
    // such as 9 is false.
    struct Case {
        int kind;
        float value;
        void (*set)(testkit::StageEntity&);
        bool expected;
    } cases[] = {
        {3, 30.0f, [](testkit::StageEntity& e) { e.velocity = Vec4(13.3f, 0, 0, 0); }, true},
        {3, 30.0f, [](testkit::StageEntity& e) { e.velocity = Vec4(13.5f, 0, 0, 0); }, false},
        {1, 0.5f, [](testkit::StageEntity& e) { e.damage = 0.5f; }, true},
        {1, 0.5f, [](testkit::StageEntity& e) { e.damage = 0.4f; }, false},
        {2, 0.0f, [](testkit::StageEntity& e) { e.wrecked = true; }, true},
        {9, 0.0f, [](testkit::StageEntity&) {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Make(16, [&](LeldWriter&, PropertyBlock& b, uint32_t wires) {
            b.Actor("pVehicle", 0).Word("pWatchOver", uint32_t(c.kind)).Float("pValue", c.value);
            // Bit 2 reports a true state found at Start and bit 3 a false one, so with both set
            // each case gets an answer without a tick. Bit 0 then stops the node.
            b.Wires("pWireCollection", wires).Word("pFlags", 4 | 8 | 1);
        });
        // The state has to be in place before Start, because the answer is taken there.
        c.set(Actor(0)->stage);
        node->Start();
        EXPECT_EQ(Fired(), c.expected ? "On True" : "Off False");
        EXPECT_FALSE(node->IsRunning());
    }
}

TEST_F(ConditionNodesTest, VehicleWatchFiresOnAChangeAndAnUnspawnedVehicleIsFalse) {
    Make(16, [](LeldWriter&, PropertyBlock& b, uint32_t wires) {
        b.Actor("pVehicle", 0).Word("pWatchOver", 3).Float("pValue", 30.0f).Wires("pWireCollection", wires);
    });
    node->Start();
    Tick(2);
    // The standing vehicle already counts as under the limit, but with no start flags that opening
    // state is only remembered, not fired.
    EXPECT_EQ(Fired(), "");
    Actor(0)->stage.velocity = Vec4(20.0f, 0, 0, 0);
    Tick(2);
    EXPECT_EQ(Fired(), "Off False");
    Actor(0)->stage.velocity = Vec4(0, 0, 0, 0);
    Tick(2);
    EXPECT_EQ(Fired(), "On True");
    // The vehicle was standing still, which had just counted as true, so only the despawn can
    // explain the change to false.
    Actor(0)->Despawn();
    Tick(2);
    EXPECT_EQ(Fired(), "Off False");
}

TEST_F(ConditionNodesTest, ProximityCases) {
    // Type 1 holds strictly below the threshold and type 2 from the threshold upwards, so a
    // distance of 10.0 belongs to type 2 alone. Type 3 is not true even at distance zero. A start
    // flag speaks only for its own result: bit 3 stays silent when the condition is true, and bit
    // 2 when it is false.
    struct Case {
        int check;
        float distance;
        uint32_t flags;
        const char* atStart;
        bool runs;
    } cases[] = {
        {1, 10.0f, 4, "", true},        // exactly at the threshold: not within
        {1, 9.99f, 4, "On True", true},
        {1, 9.99f, 5, "On True", false},
        {2, 10.0f, 4, "On True", true},
        {2, 10.0f, 8, "", true},
        {1, 20.0f, 9, "Off False", false},
        {3, 0.0f, 4, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.check) + " " + std::to_string(c.distance));
        Make(30, [&](LeldWriter&, PropertyBlock& b, uint32_t wires) {
            b.Actor("pActor1", 0).Actor("pActor2", 1).Float("pThreshold", 10.0f).Word("pFlags", c.flags);
            b.Word("pCheckType", uint32_t(c.check)).Wires("pWireCollection", wires);
        });
        Actor(1)->stage.position = Vec4(c.distance, 0, 0, 1);
        node->Start();
        EXPECT_EQ(Fired(), c.atStart);
        EXPECT_EQ(node->IsRunning(), c.runs);
    }
}

TEST_F(ConditionNodesTest, ProximityWatchesEveryTenTicksAndRefusesASecondStartWithoutBitOne) {
    Make(30, [](LeldWriter&, PropertyBlock& b, uint32_t wires) {
        b.Actor("pActor1", 0).Actor("pActor2", 1).Float("pThreshold", 10.0f).Word("pFlags", 0);
        b.Word("pCheckType", 1).Wires("pWireCollection", wires);
    });
    Actor(1)->stage.position = Vec4(50, 0, 0, 1);
    node->Start();
    Tick();
    Actor(1)->stage.position = Vec4(5, 0, 0, 1);
    // The move can fall anywhere in the ten-tick watch period, so the wait is checked as a range
    // from 1 to 10 and not as an exact count.
    const int t = TicksUntilFired(30);
    EXPECT_GE(t, 1);
    EXPECT_LE(t, 10);
    node->Stop();
    Tick();
    node->Start();
    EXPECT_FALSE(node->IsRunning());
    // Missing properties leave it unloaded: Start does nothing.
    Make(30, [](LeldWriter&, PropertyBlock& b, uint32_t) { b.Actor("pActor1", 0).Actor("pActor2", 1); });
    node->Start();
    EXPECT_FALSE(node->IsRunning());
    // A refused restart also leaves the node not running, so the state is checked as well to tell
    // the two apart.
    EXPECT_EQ(static_cast<ActorProximityNode*>(node)->State(), ActorProximityNode::kUnloaded);
}

TEST_F(ConditionNodesTest, ButtonPressNeedsAFreshPressAndHandsItsMapBack) {
    auto* recorder = new ConditionRecorder();
    // The recorder has to be registered before Make, because the node asks for its map while it is
    // being built: the count is 1 before any Start.
    ServiceTable::Set(ServiceId::InputRecorder, recorder);
    Make(131, [](LeldWriter&, PropertyBlock& b, uint32_t wires) { b.Wires("pWireCollection", wires).Word("pFlags", 2); });
    EXPECT_EQ(g_conditionMaps, 1);
    g_conditionButtons[ButtonPressNode::kAction] = true;  // held when started
    node->Start();
    Tick(3);
    EXPECT_EQ(Fired(), "");
    g_conditionButtons[ButtonPressNode::kAction] = false;
    // The node needs a tick in which it sees the button up. Without it, the release and the new
    // press would look like one long hold and nothing would fire.
    Tick();
    g_conditionButtons[ButtonPressNode::kAction] = true;
    Tick();
    EXPECT_EQ(Fired(), "On");
    Tick();
    EXPECT_FALSE(node->IsRunning());
    // Destroying the script makes the node hand its map back through the recorder, so this must
    // come before the recorder service is destroyed.
    run.reset();
    EXPECT_EQ(g_conditionMaps, 0);
    ServiceTable::Destroy(ServiceId::InputRecorder);
}

TEST_F(ConditionNodesTest, OptionQueryCases) {
    // Queries of 0 and below fire nothing, while an unknown positive one such as 12 fires Off.
    // Query 9 follows the game options flag, On when set and Off when clear. The node ends in each
    // case, even when nothing fired.
    struct Case {
        int query;
        bool options;
        const char* fired;
    } cases[] = {
        {9, true, "On"}, {0, true, ""}, {-1, true, ""}, {9, false, "Off"}, {3, true, "Off"}, {4, true, "On"},
        {5, true, "On"}, {6, true, "Off"}, {1, true, "Off"}, {2, true, "On"}, {7, true, "Off"}, {12, true, "Off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        Make(143, [&](LeldWriter&, PropertyBlock& b, uint32_t wires) {
            // The cast stores -1 as 0xFFFFFFFF. The node must not take it for a large unknown
            // query, since that would fire Off as 12 does.
            b.Wires("pWireCollection", wires).Word("pQuery", uint32_t(c.query));
        });
        port->gameOptions = c.options;
        node->Start();
        EXPECT_EQ(Fired(), c.fired);
        EXPECT_FALSE(node->IsRunning());
    }
}

// ---- watch nodes ----

TEST_F(ConditionNodesTest, ActorAreaStartFlagsAndCooldown) {
    // The flags work as in the proximity cases: bit 2 reports true at Start, bit 3 reports false
    // and bit 0 stops the node after firing. With a zone radius of 10, the actor at 5 is inside
    // and the one at 60 is outside.
    struct Case {
        uint32_t flags;
        bool inside;
        const char* atStart;
        bool runs;
    } cases[] = {
        {4, true, "On True", true}, {5, true, "On True", false}, {8, false, "Off False", true},
        {4, false, "", true},       {9, false, "Off False", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        Make(12, [&](LeldWriter&, PropertyBlock& b, uint32_t wires) {
            b.Word("pArea", 0).Word("pActor", 1).Wires("pWireCollection", wires).Word("pFlags", c.flags);
        });
        Actor(0)->stage.zoneRadius = 10.0f;
        Actor(1)->stage.position = Vec4(c.inside ? 5.0f : 60.0f, 0, 0, 1);
        node->Start();
        EXPECT_EQ(Fired(), c.atStart);
        EXPECT_EQ(node->IsRunning(), c.runs);
    }
}

TEST_F(ConditionNodesTest, ActorAreaTestsAgainAfterTheWholeDistanceCappedAt120) {
    // The distance outside becomes the number of updates to skip, cut to a whole number: 50.0
    // gives 50, 0.5 gives 0, and 500.0 is held at 120. Not-a-number must give 0 by a test of its
    // own, because converting it to an integer is undefined in C++.
    struct Case {
        float outside;
        int skipped;
    } cases[] = {{50.0f, 50}, {500.0f, 120}, {0.5f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outside);
        Make(12, [](LeldWriter&, PropertyBlock& b, uint32_t wires) {
            b.Word("pArea", 0).Word("pActor", 1).Wires("pWireCollection", wires);
        });
        // The stage entity now reports the distance set here and does not work it out from
        // positions, which is how a case can feed in a value that is not a number.
        Actor(0)->stage.useZoneDistance = true;
        Actor(0)->stage.zoneDistance = c.outside;
        node->Start();
        auto* area = static_cast<ActorAreaNode*>(node);
        // Start runs the first area test itself, so the skip count is already set before any tick.
        EXPECT_EQ(area->Cooldown(), c.skipped);
        // The actor walks in at once; the change shows after the skipped updates.
        Actor(0)->stage.zoneDistance = -1.0f;
        Tick(c.skipped);
        EXPECT_EQ(Fired(), "");
        // During the skipped updates the node must not notice the actor, and after them the change
        // has to show within two ticks.
        Tick(2);
        EXPECT_EQ(Fired(), "On True");
    }
}

TEST_F(ConditionNodesTest, ObjectWatchKinds) {
    // Kind 1 looks only at the collected flag and kind 2 only at propOn, so the third row sets the
    // wrong flag for its kind. Kind 5 stays silent even with both set.
    struct Case {
        int kind;
        void (*set)(testkit::StageEntity&);
        const char* fired;
    } cases[] = {
        {1, [](testkit::StageEntity& e) { e.collected = true; }, "On True"},
        {2, [](testkit::StageEntity& e) { e.propOn = true; }, "On True"},
        {2, [](testkit::StageEntity& e) { e.collected = true; }, ""},
        {5, [](testkit::StageEntity& e) { e.collected = e.propOn = true; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Make(21, [&](LeldWriter&, PropertyBlock& b, uint32_t wires) {
            b.Wires("pWireCollection", wires).Actor("pObject", 0).Word("pWatchOver", uint32_t(c.kind)).Word("pFlags", 1);
        });
        node->Start();
        // Set after Start, so the node sees a change. No start flag is given here, so a state that
        // was already true would have stayed silent.
        c.set(Actor(0)->stage);
        Tick(12);
        EXPECT_EQ(Fired(), c.fired);
        EXPECT_EQ(node->IsRunning(), std::string(c.fired).empty());
    }
}

TEST_F(ConditionNodesTest, CharacterWatchKinds) {
    // Kind 2 reads the first felony entry and kind 10 the second. Kind 4 accepts control state 4,
    // and also state 6 when the exit may still be cancelled. Kinds 7 and 11 need a vehicle and
    // give false without one, though kind 7 has the same control state that makes kind 6 true.
    struct Case {
        int kind;
        float value;
        bool withObject;
        void (*set)(testkit::StagePort&, testkit::StageEntity&);
        bool expected;
    } cases[] = {
        {1, 0.25f, false, [](testkit::StagePort&, testkit::StageEntity&) {}, true},  // health 0.25
        {2, 0.5f, false, [](testkit::StagePort&, testkit::StageEntity& e) { e.felony[0] = 0.5f; }, true},
        {10, 0.5f, false, [](testkit::StagePort&, testkit::StageEntity& e) { e.felony[1] = 0.4f; }, false},
        {9, 0.0f, false, [](testkit::StagePort&, testkit::StageEntity& e) { e.sideFlag[1] = true; }, true},
        {8, 0.0f, false, [](testkit::StagePort& p, testkit::StageEntity&) { p.controlState = 1; }, true},
        {8, 0.0f, false, [](testkit::StagePort& p, testkit::StageEntity&) { p.controlState = 4; }, false},
        {4, 0.0f, false, [](testkit::StagePort& p, testkit::StageEntity&) { p.controlState = 4; }, true},
        {4, 0.0f, false,
         [](testkit::StagePort& p, testkit::StageEntity&) { p.controlState = 6, p.mayCancelExit = true; }, true},
        {6, 0.0f, false, [](testkit::StagePort& p, testkit::StageEntity&) { p.controlState = 5; }, true},
        {7, 0.0f, true, [](testkit::StagePort& p, testkit::StageEntity&) { p.controlState = 5; }, false},  // no vehicle
        {11, 5.0f, false, [](testkit::StagePort&, testkit::StageEntity&) {}, false},  // no vehicle
        {12, 0.0f, false, [](testkit::StagePort& p, testkit::StageEntity&) { p.animCondition = 5; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Make(19, [&](LeldWriter&, PropertyBlock& b, uint32_t wires) {
            b.Wires("pWireCollection", wires).Word("pWatchOver", uint32_t(c.kind)).Actor("pCharacter", 0);
            if (c.withObject) b.Actor("pObject", 1);
            b.Float("pValue", c.value).Word("pFlags", 4 | 8);
        });
        // Equal to the value of the kind 1 case, so that row shows the health limit is inclusive.
        port->health[Actor(0)] = 0.25f;
        c.set(*port, Actor(0)->stage);
        node->Start();
        EXPECT_EQ(Fired(), c.expected ? "On True" : "Off False");
    }
}

TEST_F(ConditionNodesTest, CharacterWatchFiresOnHealthFallingAndStopsWithBitZero) {
    Make(19, [](LeldWriter&, PropertyBlock& b, uint32_t wires) {
        b.Wires("pWireCollection", wires).Word("pWatchOver", 1).Actor("pCharacter", 0).Float("pValue", 0.25f).Word("pFlags", 1);
    });
    port->health[Actor(0)] = 1.0f;
    node->Start();
    EXPECT_EQ(Fired(), "");
    // Health drops exactly to the limit, which is enough. Starting at 1.0 made the condition false
    // first, so this is a change and fires without a start flag.
    port->health[Actor(0)] = 0.25f;
    const int t = TicksUntilFired(25);
    EXPECT_GT(t, 0);
    EXPECT_LE(t, 11);
    Tick();
    EXPECT_FALSE(node->IsRunning());
}

TEST_F(ConditionNodesTest, ImpactWatchNeedsMoreThanTheForceFromTheSecondActor) {
    // The force must be above 5.0, so 5.0 itself does nothing and 5.01 fires. The last row is
    // strong enough but comes from body 300, while the second actor is body 200.
    struct Case {
        float force;
        int64_t other;
        bool fires;
    } cases[] = {{5.0f, 200, false}, {5.01f, 200, true}, {9.0f, 300, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.force);
        Make(22, [](LeldWriter&, PropertyBlock& b, uint32_t wires) {
            b.Wires("pWireCollection", wires).Actor("pActor", 0).Actor("pSecondActor", 1).Float("pImpactForce", 5.0f).Word("pFlags", 1);
        });
        // The body ids are set after the node is built but before Start, which is when the
        // listener takes the id it watches.
        Actor(0)->stage.bodyId = 100;
        Actor(1)->stage.bodyId = 200;
        node->Start();
        ASSERT_EQ(port->impactListeners.size(), 1u);
        EXPECT_EQ(port->impactListeners[0]->WatchedId(), 100);
        // The test plays the part of the physics and calls the listener itself; the wire fires
        // within this call, with no tick. After a firing the listener is gone from the list, so
        // its entry must not be used again.
        port->impactListeners[0]->OnImpact(c.other, c.force);
        EXPECT_EQ(Fired(), c.fires ? "On" : "");
        // Bit 0: the node stops and its listener goes.
        EXPECT_EQ(port->impactListeners.empty(), c.fires);
    }
    // A start the full signal queue refuses registers no listener.
    Make(22, [](LeldWriter&, PropertyBlock& b, uint32_t wires) {
        b.Wires("pWireCollection", wires).Actor("pActor", 0).Actor("pSecondActor", 1).Word("pFlags", 2);
    });
    auto* queue = ServiceTable::Get<ScriptSignalQueue>(ServiceId::ScriptSignalQueue);
    // Post returns false once the queue is full, which ends the loop and leaves no room for the
    // signal Start needs.
    while (queue->Post(ScriptSignalQueue::kStart, nullptr)) {
    }
    node->Start();
    EXPECT_FALSE(node->IsRunning());
    EXPECT_TRUE(port->impactListeners.empty());
    // A tick empties the queue, so the same node can now start and register its listener.
    Tick();
    node->Start();
    EXPECT_EQ(port->impactListeners.size(), 1u);
}

TEST_F(ConditionNodesTest, SwitchPressCountsOnlyAFreshPressInFrontWithinRadiusAndAngle) {
    auto* recorder = new ConditionRecorder();
    ServiceTable::Set(ServiceId::InputRecorder, recorder);
    // Each refused case fails a single test. The third player is near enough and looks at the
    // switch but stands on the wrong side; the fourth fails by angle alone, as atan(0.5 / 0.866)
    // is 0.5236, while the fifth comes to about 0.512.
    struct Case {
        Vec4 player;
        Vec4 forward;
        bool fires;
    } cases[] = {
        {Vec4(0, 0, 2, 1), Vec4(0, 0, -1, 0), true},              // in front, facing it
        {Vec4(0, 0, 4, 1), Vec4(0, 0, -1, 0), false},             // beyond the radius 3
        {Vec4(0, 0, -2, 1), Vec4(0, 0, 1, 0), false},             // behind the switch
        {Vec4(0, 0, 2, 1), Vec4(0.5f, 0, -0.866f, 0), false},     // 0.5236 rad off: not below 0.523
        {Vec4(0, 0, 2, 1), Vec4(0.49f, 0, -0.8717f, 0), true},    // just inside the angle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.player.z);
        Make(13, [](LeldWriter&, PropertyBlock& b, uint32_t wires) {
            b.Wires("pWireCollection", wires).Actor("pSwitch", 0).Word("pFlags", 2);
        });
        auto* session = CreateService<WorldSession>(ServiceId::WorldSession);
        ConditionPlayer player;
        player.position = c.player;
        player.forward = c.forward;
        session->AttachPlayer(&player);
        Actor(0)->stage.zoneRadius = 3.0f;
        Actor(0)->stage.direction = Vec4(0, 0, 1, 0);  // faces +z: its front is at +z
        node->Start();
        // Pressed only after Start, so it counts as a fresh press. In a refused case this press is
        // used up where the player stands.
        g_conditionButtons[SwitchPressNode::kAction] = true;
        Tick(2);
        EXPECT_EQ(Fired(), c.fires ? "On" : "");
        if (!c.fires) {
            // Still held while walking up: nothing; release and press again in front: fires.
            player.position = Vec4(0, 0, 2, 1);
            player.forward = Vec4(0, 0, -1, 0);
            Tick(2);
            EXPECT_EQ(Fired(), "");
            g_conditionButtons[SwitchPressNode::kAction] = false;
            Tick();
            g_conditionButtons[SwitchPressNode::kAction] = true;
            Tick();
            EXPECT_EQ(Fired(), "On");
        }
        // A refused press must not move the switch, so the count is one in total, whether the
        // first press fired or the second.
        EXPECT_EQ(stage.Count("pressButton"), 1);
        g_conditionButtons[SwitchPressNode::kAction] = false;
        // The session holds a pointer to the player, a local of this loop pass, so it has to be
        // detached before the pass ends.
        session->DetachPlayer();
        ServiceTable::Destroy(ServiceId::WorldSession);
    }
    // The node still holds a channel map and returns it when destroyed, so the script goes before
    // the recorder.
    run.reset();
    ServiceTable::Destroy(ServiceId::InputRecorder);
}

TEST_F(ConditionNodesTest, SwitchPressWithoutAPlayerOnlyHoldsAndWithoutASwitchFiresAtOnce) {
    ServiceTable::Set(ServiceId::InputRecorder, new ConditionRecorder());
    Make(13, [](LeldWriter&, PropertyBlock& b, uint32_t wires) { b.Wires("pWireCollection", wires).Actor("pSwitch", 0); });
    node->Start();
    g_conditionButtons[SwitchPressNode::kAction] = true;
    Tick(3);
    EXPECT_EQ(Fired(), "");
    EXPECT_TRUE(node->IsRunning());
    Make(13, [](LeldWriter&, PropertyBlock& b, uint32_t wires) { b.Wires("pWireCollection", wires); });
    // The button is still down from the first half of the test and is never released, so without a
    // switch the node fires on a held button and needs no fresh press.
    node->Start();
    Tick(2);
    EXPECT_EQ(Fired(), "On");
    run.reset();
    ServiceTable::Destroy(ServiceId::InputRecorder);
}

}  // namespace
